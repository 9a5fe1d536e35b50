// The logic of the Calculation Builder, the dialog that composes one piece of formula text (a call
// of a built-in or custom formula with its parameters, a standard value or an operator) from
// lists. Everything here is free of windows: the lists a builder shows, the description of the
// selected formula, the layout of its parameter rows, the text the preview shows, the checks of
// OK in their order with their messages, and the state a builder keeps between openings. The
// dialog (setups/ui/CalculationBuilderDialog.h) is a view over these functions.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/SystemRecords.h"
#include "setups/FormulaVerifiers.h"

namespace mv {

// The walk-through lesson whose steps pass through the builder.
constexpr int32_t kCalculationBuilderLesson = 32844;
// The one-time tip shown when a builder opens.
constexpr int32_t kCalculationBuilderTip = 10;

// Help topics of the dialog.
constexpr int kBuilderHelpTopic = 10223;
constexpr int kStandardValuesHelpTopic = 10308;
constexpr int kOperatorsHelpTopic = 10016;
constexpr int kCustomFormulaHelpTopic = 10184;

constexpr int kBuilderRows = 10;
// Rows 1 to 4 are the only ones with lists.
constexpr int kBuilderListRows = 4;
// The longest text a builder delivers (its state keeps 5,000 bytes with the terminator).
constexpr size_t kBuiltTextLimit = 4999;
// The longest entry read from a parameter field.
constexpr size_t kBuilderEntryLimit = 259;
// The longest text a row keeps for the next opening.
constexpr size_t kBuilderRowTextLimit = 99;

enum BuilderDisplay : int32_t { kDisplayFormulas = 0, kDisplayStandardValues = 1, kDisplayOperators = 2 };

struct BuilderChoice {
  const char* text;   // the list's text
  const char* value;  // what is written
};
extern const std::array<BuilderChoice, 14> kBuilderStandardValues;
extern const std::array<BuilderChoice, 8> kBuilderOperators;

// "Formulas", "Standard Values", and "Operators" when operators are allowed.
std::vector<std::string> BuilderDisplayChoices(bool allowOperators);

struct BuilderListEntry {
  std::string text;
  // A built-in formula: its formula id; a custom formula: its parameter count minus 1000;
  // standard values and operators: the position in their table.
  int32_t itemData = 0;
};

// The main list for a display: the formulas sorted by text (the catalogue's rows the program
// offers now, then every cached custom formula), or the standard values (the first six in a
// nested builder, all fourteen in the top-level one) or operators in table order.
std::vector<BuilderListEntry> BuilderListEntries(int32_t display, bool topLevel);

struct BuilderParameter {
  std::string fullName;  // with its type prefix: "iDays", "dValue", "qsSector"
  double minimum = 0;    // infinity: no minimum
  double maximum = 0;    // infinity: no maximum
};

struct BuilderFormula {
  std::string callName;
  std::vector<BuilderParameter> params;  // at most ten
  bool custom = false;
};

// Describes the formula of a main-list entry: a built-in through its describe mode (in a private
// evaluation context), a custom formula from the custom formula cache (every parameter a number
// without limits). 0, or 1 when the formula cannot be described.
int DescribeBuilderFormula(const BuilderListEntry& entry, BuilderFormula& formula);

// The parameter name without its leading lower-case letters ("iDays" -> "Days").
std::string StripTypePrefix(std::string_view fullName);
// The first letter of the type prefix: 'd', 'i', 'e', 's', 'q' (0 for a name without a prefix).
char ParameterTypeLetter(std::string_view fullName);
// The parameter as the checks see it: custom formulas' parameters are all "dValue".
BuilderParameter CheckedParameter(const BuilderFormula& formula, size_t index);

// The "Format:" text: call name, " (", the display names (" Value, Days, SWE"), " )".
std::string BuilderFormatText(const BuilderFormula& formula);

// What a parameter row shows.
enum class BuilderRowKind : int32_t { None = 0, ShortList = 1, WideList = 2, TextField = 3 };
enum class WideListKind { None, Sectors, Symbols, Fundamentals };

struct BuilderRowLayout {
  BuilderRowKind kind = BuilderRowKind::None;
  std::string label;                 // display name and ":"
  std::vector<std::string> choices;  // a short list's fixed entries
  WideListKind wideList = WideListKind::None;
  bool builderButton = false;        // text fields only
  bool wideField = false;            // an evaluation: the field is as wide as the row's wide list
};

// The layout of parameter row `row` (0-based) for the formula; rows past the parameters are None.
BuilderRowLayout BuilderRowFor(const BuilderFormula& formula, int row);

// The wide lists' entries, each read under the database lock from the securities database.
// Sectors: "All Securities", the two current-security entries, the exchanges by name, then the
// sectors by name. Symbols: symbol, a tab and the description, by symbol. Fundamentals: the
// fundamental field names by name.
std::vector<std::string> BuilderWideListEntries(WideListKind kind);

// The value of one shown row, as the dialog holds it.
struct BuilderRowValue {
  BuilderRowKind kind = BuilderRowKind::None;
  std::string text;              // the field's text or the list's selected entry
  bool hasSelection = true;      // wide lists: false when nothing is selected
  bool builderButton = false;    // text fields: whether the row shows a "Builder" button
  const std::string* nested = nullptr;  // text fields: the attached nested builder's full text
};

struct BuilderOptions {
  bool allowVariables = false;
  bool skipValueChecks = false;
};

// The outcome of OK: the text to deliver, or the message to show and the row (0-based) whose
// field takes the focus (-1 none). A message reported by a formula verifier keeps its caption
// and icon.
struct BuilderOutcome {
  std::string text;
  VerifyResult message;
  int row = -1;

  bool Passed() const { return !message.Shown() && message.result == 0; }
};

// The preview: what OK would produce now, without any check.
std::string BuilderPreviewText(int32_t display, const BuilderListEntry& entry, const BuilderFormula& formula,
                               const std::vector<BuilderRowValue>& rows);
// OK's text with the checks of every parameter in order; the first failure ends it.
BuilderOutcome BuildBuilderText(int32_t display, const BuilderListEntry& entry, const BuilderFormula& formula,
                                const std::vector<BuilderRowValue>& rows, const BuilderOptions& options);

// What a nested builder's target field shows: a formula's call name and " ( ... )", or the text.
std::string NestedFieldText(std::string_view builtText);

// The topic "&Help For Selection" opens: standard values and operators their pages, a built-in
// formula its catalogue row's topic (0: none, nothing is shown), a custom formula -1 (its record
// decides, below).
int BuilderSelectionHelpTopic(int32_t display, int32_t itemData);
// The custom formula's record of table usr by name, read under the database lock. 0, or 1 when
// there is none.
int ReadBuilderCustomFormula(const std::string& name, CustomFormulaRecord& record);

// The walk-through's gate of OK: the lesson asks for Relative Strength Index with 14 days.
bool BuilderGateAllows(int32_t display, int32_t itemData, std::string_view firstField);

// The kinds of formula field that open a builder, and the flags each passes.
enum class BuilderField {
  // Entry and exit strings of a strategy setup, a trading rule, a signal system and a chart
  // value; the formula of the formula correction dialog.
  ConditionString,
  // Rank formula and order prices of a strategy setup, a trading rule and a signal system.
  SetupCalculation,
  // Order prices and rank formula of the AutoSearch pages, a chart value's calculation and order
  // prices, Screener formulas, the Test Values formula.
  PlainCalculation,
  // A custom formula script.
  CustomFormulaScript,
};
struct BuilderFlags {
  int allowOperators;
  int allowVariables;
  int skipValueChecks;
};
BuilderFlags BuilderFlagsFor(BuilderField field);

// The state of one builder dialog. The top-level builder's state heads a chain that owns every
// nested state made while it is open; all of them are freed together when it closes.
struct BuilderState {
  void* owner = nullptr;   // the window that opened the builder (passed through untouched)
  void* target = nullptr;  // the edit that receives the text
  int32_t allowOperators = 0;
  int32_t allowVariables = 0;
  int32_t skipValueChecks = 0;
  int32_t topLevel = 0;
  int32_t hasSavedState = 0;
  int32_t displayIndex = 0;
  int32_t listIndex = 0;
  std::array<int32_t, kBuilderRows> rowKind{};
  std::array<int32_t, kBuilderRows> rowListIndex{};
  std::array<std::string, kBuilderRows> rowText{};
  std::array<BuilderState*, kBuilderRows> rowNested{};
  std::string builtText;
  BuilderState* head = nullptr;
  BuilderState* next = nullptr;
};

// The chain of states of one top-level builder, in creation order.
class BuilderChain {
 public:
  // The first state: the flags, topLevel 1, head itself.
  BuilderState* Start(void* owner, void* target, bool allowOperators, bool allowVariables, bool skipValueChecks);
  // A nested state for a row's field of `parent`'s dialog, appended at the end of the chain.
  BuilderState* AppendNested(const BuilderState& parent, void* owner, void* target);
  size_t size() const { return states_.size(); }

 private:
  std::vector<std::unique_ptr<BuilderState>> states_;
};

}  // namespace mv
