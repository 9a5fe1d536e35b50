// What the formula editors show and exchange, apart from any widget: the colouring scan of a
// formula text (ranges and their colour classes), the colour settings, stored line ends, the
// commented sample formulas and the strategy copy format of the clipboard.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "db/TableHandle.h"

namespace mv {

// Colour classes of formula text.
enum FormulaTextKind : int {
  FORMULA_PLAIN = 0,
  FORMULA_QUOTED = 1,
  FORMULA_COMMENT = 2,
  FORMULA_FUNCTION = 3,
  FORMULA_ALL_PLAIN = 4,  // the whole text in the plain colour
  FORMULA_MACRO = 5,
  FORMULA_PRICE = 6,
};

// One coloured range: characters first to last, both included.
struct FormulaTextRange {
  size_t first;
  size_t last;
  int kind;
  bool operator==(const FormulaTextRange&) const = default;
};

// Classes a word (lower-cased ASCII): FORMULA_FUNCTION, FORMULA_MACRO, FORMULA_PRICE or
// FORMULA_PLAIN. `beforeParen` tells whether the next character that is not a blank, CR or LF
// is "(".
using FormulaWordClassifier = std::function<int(const std::string& word, bool beforeParen)>;

// The classifier over the program's name tables: function names (with "high" and "low" only
// before "("), then macros, then price fields; each lookup under its table's mutex.
int ClassifyFormulaWord(const std::string& word, bool beforeParen);

// Scans a formula once and returns the ranges that are not plain, in text order: line comments
// (up to the character before the ending CR or LF), block comments ("*/" included), quoted
// texts (both quotes included), and classed words. An open comment or quote runs to the end.
// Positions count the string's code units (bytes for UTF-8, UTF-16 units for QString data).
std::vector<FormulaTextRange> ScanFormulaText(std::string_view text, const FormulaWordClassifier& classify);
std::vector<FormulaTextRange> ScanFormulaText(std::u16string_view text, const FormulaWordClassifier& classify);

// Numbered settings of the system database that hold each class's colour (0x00BBGGRR); 0 for
// a class without a setting.
int32_t FormulaColourSetting(int kind);
// The six colours, indexed by kind (kinds 0..6; kind 4 is the plain colour too).
using FormulaColours = std::array<uint32_t, 7>;
FormulaColours ReadFormulaColours(TableHandle* db);
// The colours the editors use; set at start-up and by the System Settings dialog.
FormulaColours CurrentFormulaColours();
void SetCurrentFormulaColours(const FormulaColours& colours);

// Editor text ("\n" line ends) to stored text (CR LF), and back. CR LF already present is kept.
std::string ToStoredLineEnds(std::string_view text);
std::string FromStoredLineEnds(std::string_view text);

// The commented sample formulas for combo positions 0 to 2; null for another position.
const char* SampleEntryFormula(int position);
const char* SampleExitFormula(int position);

// ---- Strategy copy ----

// The clipboard type of a whole strategy setup copied from one strategy dialog to another.
inline constexpr const char* kStrategyCopyMimeType = "application/x-morvelandium-strategycopy";

// The 21 fields in their clipboard order. A control a dialog lacks gives an empty text or 0.
struct StrategyCopy {
  std::string entryFormula;         // 1, up to 4,096, trailing blanks removed
  std::string exitFormula;          // 2
  int32_t useFirstTrade = 0;        // 3
  int32_t useLastTrade = 0;         // 4
  std::string group1, group2, group3;  // 5-7, up to 100
  int32_t hideStrategy = 0;         // 8
  std::string variables;            // 9
  int32_t rankByCustomFormula = 0;  // 10
  int32_t rankOrder = 0;            // 11
  std::string rankFormula;          // 12, up to 5,000
  int32_t entryOrderType = 0;       // 13
  std::string entryPriceFormula;    // 14, up to 5,000
  int32_t exitOrderType = 0;        // 15
  std::string exitPriceFormula;     // 16, up to 5,000
  int32_t exitRule = 0;             // 17
  int32_t longShort = 0;            // 18
  std::string ruleGroup1, ruleGroup2, ruleGroup3;  // 19-21, up to 100
  bool operator==(const StrategyCopy&) const = default;
};

// Field 10: 1 when "Select Symbols Using Custom Formula" is checked, or when the rank page has no
// such control and the rank formula is not empty.
int32_t RankByCustomFormulaField(bool hasChoice, bool checked, std::string_view rankFormula);

// Cuts every field to its limit (and the two formulas' trailing blanks).
void LimitStrategyCopy(StrategyCopy& copy);
// The clipboard text: the 21 fields joined by vertical tabs.
std::string BuildStrategyCopyText(const StrategyCopy& copy);
// Reads the fields back; missing fields stay empty or 0.
StrategyCopy ParseStrategyCopyText(std::string_view text);
// What a paste writes into a dialog: the entry and exit formulas are emptied when their edit
// is disabled or read-only.
StrategyCopy PreparedStrategyPaste(StrategyCopy copy, bool entryWritable, bool exitWritable);
// Field 17 is applied only when it is 0 or 1.
inline bool AppliesExitRule(int32_t field) { return field == 0 || field == 1; }

// Control numbers of the formula edits that offer the strategy copy items.
bool OffersStrategyCopy(int controlId);

}  // namespace mv
