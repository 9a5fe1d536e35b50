// What the chart dialogs decide apart from their widgets: renaming a stored chart, its notes,
// the fields of the Chart Settings dialog and its defaults, the values Chart Value Setup builds,
// the calculation pairs of a result's strategy strings, and the colour helpers' tables.
//
// Main thread only; the tables are read and written under the database lock.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "charts/ChartOpen.h"
#include "charts/ChartRecord.h"

namespace mv {

struct ConditionNode;

// ---- Charts Listing and the naming dialogs ----

enum class ChartRenameOutcome { Renamed, Unchanged, Refused };
// "Rename Chart": `newName` without trailing blanks. Empty, or holding one of ", ; | :" (which a
// new chart's name may not hold either), is refused; the same name with the same capitals
// changes nothing; a name a stored chart has (without case, itself included) is refused.
// Otherwise, under the database lock, the row of the new name is inserted with the current row's
// chart text and notes, then the current row is deleted; when that delete fails the new row is
// deleted again, so that the chart is never stored twice nor lost.
ChartRenameOutcome RenameStoredChart(const std::string& current, std::string& newName, ChartNameRefusal& refusal);

inline constexpr size_t kMaxChartNotesLength = 5000;
// "Chart Notes" OK: the text (at most 5,000 characters) becomes the window's notes; a stored
// chart also gets them in its row, whose chart text stays as stored. 0, or 1 when that write
// failed (the record operation showed its box owned by `owner`).
int SetChartNotes(WindowHandle owner, ChartWindow& window, const std::string& text);

// "Switch Chart" OK: the selected name (empty: none selected) becomes the window's
// switchChartName; false with the refusal when nothing is selected.
bool ChooseSwitchChart(ChartWindow& window, const std::string& selected, ChartNameRefusal& refusal);

// ---- Chart Settings ----

// Display styles (position 27) in the order of the "Style:" combo, with their texts.
struct ChartChoice {
  const char* text;
  int32_t data;
};
const std::vector<ChartChoice>& ChartDisplayStyles();
const std::vector<ChartChoice>& ChartPeriodicities();
const std::vector<ChartChoice>& ChartPriceStyles();

// The size edits of a display style: the labels and values of the first and second edit (empty
// label: hidden) and whether the periodicity shows. Values come from `settings`.
struct ChartStyleFields {
  std::string firstLabel, secondLabel;
  double firstValue = 0, secondValue = 0;
  bool periodicity = true;
  bool operator==(const ChartStyleFields&) const = default;
};
ChartStyleFields ChartStyleFieldsOf(int32_t style, const ChartSettings& settings);
// A size as the edits show it: up to six decimals, trailing zeros dropped.
std::string FormatChartSize(double value);

// What the dialog's controls hold: every setting as the controls show it (the style in
// displayStyle, the periodicity combo in periodicity), the two size edits, and the two
// "New Charts" switches.
struct ChartSettingsForm {
  ChartSettings values;
  double firstSize = 0, secondSize = 0;
  bool includeVolume = false, includeAverage = false;
};
// The form as the dialog opens on `settings`, the switches from settings 208 and 209.
ChartSettingsForm ChartSettingsFormOf(const ChartSettings& settings);
// OK: the window's new settings from the form. The sizes go to the selected style's positions
// and the periodicity becomes 0 for the four styles with sizes; a changed style or size shows
// all bars (-1); a negative right-side space becomes 0.
ChartSettings AcceptChartSettings(const ChartSettings& current, const ChartSettingsForm& form);
// "Save Settings As Default": the numbered settings of new chart windows from the form (only
// the selected style's sizes; not the periodicity nor the visible bar count). 0, or 1 when a
// write failed.
int SaveChartSettingsAsDefault(const ChartSettingsForm& form);
// A Renko or point-and-figure box makes at least the price range divided by the box of bricks
// or boxes; a box that would make more than this many is refused.
inline constexpr double kMostBoxesOverTheRange = 20000;
// The message refusing the form's box size over the chart's price range (highest close less
// lowest); empty when the size can be drawn, when the style has no box, for a size of 0 or
// less (the chart then chooses its own) and when the chart has no prices.
std::string ChartBoxSizeRefusal(const ChartSettingsForm& form, double priceRange);
inline constexpr const char* kSaveDefaultQuestion = "Are you sure you want to make the current settings the default?";
inline constexpr const char* kSaveDefaultTitle = "Confirm Default Settings";

// ---- Chart Value Setup ----

inline constexpr const char* kChartValueKinds[] = {"Price", "Volume", "Calculation", "Indicator"};
inline constexpr const char* kLineWeights[] = {"Thin", "Medium", "Thick", "Very Thick"};
inline constexpr const char* kOrderTypes[] = {"Market", "Limit", "Stop"};

// A new value of that kind with the chart's colours: price line colour and price style, volume
// line colour and weight "Medium", calculation line colour, down 0x0000FF, zero the grid colour;
// an indicator's entry 0x00FF00, exit 0x0000FF and Buy/Sell text shown.
ChartValue NewChartValue(int32_t kind, const ChartSettings& settings);
// The alternate symbol of a price or volume value: refused when it holds one of , ; | : or a
// double quote, then looked up (under the database lock) as a symbol of sym, else a sector of
// pgp, both without case.
bool CheckAlternateSymbol(const std::string& text, ChartNameRefusal& refusal);

// An indicator's order types are written and read by FormatOrderTypes and ParseOrderTypes
// (formula/StrategyTexts.h).
// The indicator page's checks, in order: entry string, entry price, exit price (trailing blanks
// removed). `tab` is 1 when the "Order Types" tab is to come forward; `field` names the edit.
struct IndicatorRefusal {
  std::string text, title;
  int tab = 0;
  int field = 0;  // 1019 entry string, 1706 entry price, 1707 exit price
};
bool CheckIndicatorTexts(const std::string& entry, const std::string& entryPrice, const std::string& exitPrice,
                         IndicatorRefusal& refusal);

// ---- Create Chart With Calculations ----

struct CalculationPair {
  std::string first, second;
  bool line1 = true, line2 = true;
  bool entry = false, exit = false;
  bool operator==(const CalculationPair&) const = default;
};
// Whether a calculation text compiles (test seam: the formula compiler by default).
using CalculationEvaluates = std::function<bool(const std::string&)>;
bool CalculationTextEvaluates(const std::string& text);
// Adds the pairs of a compiled condition tree: each node's two sides made tidy (an unbalanced
// outer parenthesis dropped, enclosing parentheses and blanks removed; a crossabove/crossbelow
// call compared with "0" split into its two arguments); a pair already listed (without case)
// only gets its entry or exit flag; a new pair is added when both texts evaluate.
void CollectCalculationPairs(std::vector<CalculationPair>& rows, const ConditionNode* node, bool exit,
                             const CalculationEvaluates& evaluates);
// The same for one condition's two side texts.
void AddCalculationPair(std::vector<CalculationPair>& rows, std::string left, std::string right, bool exit,
                        const CalculationEvaluates& evaluates);
// The pairs of a result's entry and exit strings, each compiled in a context of its own.
std::vector<CalculationPair> ResultCalculationPairs(const std::string& entry, const std::string& exit,
                                                    const CalculationEvaluates& evaluates);

// The dialog's stored choices: the two line colours (settings 379 and 380, used when their text
// begins with "Y") and the trade-date choice (setting 382, 1 = trade date).
struct CalculationChartChoices {
  int32_t colour1 = 0x00FFFF, colour2 = 0xFFFF00;
  bool tradeDate = false;
};
CalculationChartChoices ReadCalculationChartChoices();
int StoreCalculationChartChoices(const CalculationChartChoices& choices);
inline constexpr int32_t kCalculationChartTemplateKey = 6;

// The result chart's arguments for the selected rows: an extra panel per row with a line chosen.
std::vector<ChartRuleItem> CalculationRuleItems(const std::vector<CalculationPair>& rows);

// ---- Colour helpers ----

// The 16 basic colours of the palette chooser, 0x00BBGGRR, in its order.
inline constexpr std::array<int32_t, 16> kBasicColours = {
    0xFFFFFF, 0x808080, 0x0000FF, 0x00FFFF, 0x00FF00, 0xFFFF00, 0xFF0000, 0xFF00FF,
    0x000000, 0xC0C0C0, 0x000080, 0x008080, 0x008000, 0x808000, 0x800000, 0x800080};
// The tip of a drawing-tool toolbar button (50000 to 50019); empty for any other id.
std::string DrawingToolTip(int id);

// The swatch of a colour button of that size: 3 pixels in (pressed: 4 at top and left, 2 at
// bottom and right), less the one-pixel black frame, after the right and bottom edges lost a
// pixel. x, y, width, height.
struct ColourSwatch {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ColourSwatch&) const = default;
};
ColourSwatch ColourButtonSwatch(int width, int height, bool pressed);

}  // namespace mv
