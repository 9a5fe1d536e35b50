/*
 * Backs the chart dialogs: renaming a stored chart and saving its notes, the Chart Settings
 * choices and how the form becomes window settings or stored defaults, checks on a value's
 * alternate symbol and indicator strings, and the comparison pairs taken from entry and exit
 * strings. Database steps run under a DatabaseLockGuard and open their table through a
 * LocalTableHandle. Chart rows are looked up by a zeroed record that carries only the name.
 * FormSettings places the dialog's two size boxes into the selected style's fields, and both
 * accepting and saving use it. Calculation pairs come from compiling each string and walking its
 * condition tree.
 */
#include "charts/ChartManagement.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "charts/ChartText.h"
#include "core/FixedText.h"
#include "core/Numbers.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/SecuritiesRecords.h"
#include "db/Settings.h"
#include "db/SystemRecords.h"
#include "db/TableCatalogue.h"
#include "db/TableRows.h"
#include "formula/Compile.h"
#include "formula/EvalContext.h"
#include "formula/ParameterShifts.h"
#include "formula/StrategyTexts.h"

namespace mv {

namespace {

// Strips spaces, tabs, carriage returns and line feeds from the end only, so "  a " becomes "  a".
std::string TrimRight(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.pop_back();
  return text;
}

// The start is stripped only of spaces and tabs, so a leading line break stays.
std::string Trim(std::string text) {
  text = TrimRight(std::move(text));
  size_t start = 0;
  while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) ++start;
  return text.substr(start);
}

// Zero-fills the whole row before copying the name, so a lookup keyed by name finds no stale bytes
// in the other fields; the caller owns the row.
std::unique_ptr<ChartRecord> ChartRow(const std::string& name) {
  auto record = std::make_unique<ChartRecord>();
  std::memset(record.get(), 0, sizeof *record);
  CopyFixedText(record->name, name);
  return record;
}

// Compares without case through strcasecmp, so "Avg(C,5)" and "AVG(c,5)" count as the same text.
bool SameText(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

constexpr const char* kInvalidChartName = "Chart Names cannot contain the following characters:\n\n     , ; | :";

}  // namespace

// ---- Charts Listing and the naming dialogs ----

ChartRenameOutcome RenameStoredChart(const std::string& current, std::string& newName, ChartNameRefusal& refusal) {
  // Only trailing blanks are removed, and the trimmed name is written back to the caller; leading
  // blanks stay part of the name.
  newName = TrimRight(newName);
  if (newName.empty()) {
    refusal = {"A new Chart Name is required.", "Field Validation"};
    return ChartRenameOutcome::Refused;
  }
  // This test comes before the character check and the database, so keeping the same name never
  // touches the table. The comparison keeps case.
  if (newName == current) return ChartRenameOutcome::Unchanged;
  // The chart text escapes these in symbols but never in names; Save As refuses them too.
  if (newName.find_first_of(",;|:") != std::string::npos) {
    refusal = {kInvalidChartName, "Invalid Name"};
    return ChartRenameOutcome::Refused;
  }
  DatabaseLockGuard lock;
  LocalTableHandle local(&SystemDb);
  auto probe = ChartRow(newName);
  // A zero return is taken as a row found, which means another chart already has the new name.
  if (cbchain(nullptr, &local.handle, probe.get(), nullptr, 0, nullptr) == 0) {
    refusal = {"The new name is already used by another chart.", "Field Validation"};
    return ChartRenameOutcome::Refused;
  }
  // The old row is read whole so that its data and description can be copied under the new name. A
  // rename is an insert of the copy followed by a delete of the old row.
  auto row = ChartRow(current);
  std::string error;
  if (cbchain(nullptr, &local.handle, row.get(), nullptr, 0, &error) != 0) {
    refusal = {"The chart could not be located in the database.", "Error"};
    return ChartRenameOutcome::Refused;
  }
  auto renamed = ChartRow(newName);
  std::memcpy(renamed->data, row->data, sizeof row->data);
  std::memcpy(renamed->desc, row->desc, sizeof row->desc);
  if (cbinsert(nullptr, &local.handle, renamed.get(), &error) != 0) {
    refusal = {"The new chart name could not be added to the database.", "Error"};
    return ChartRenameOutcome::Refused;
  }
  if (cbdelete(nullptr, &local.handle, row.get(), 0, &error) != 0) {
    // Undo the insert: the chart keeps its old name rather than being stored under both.
    (void)cbdelete(nullptr, &local.handle, renamed.get(), 0, &error);
    refusal = {"Unable to remove old chart name from the database.", "Error"};
    return ChartRenameOutcome::Refused;
  }
  return ChartRenameOutcome::Renamed;
}

// The notes are cut to kMaxChartNotesLength and kept on the window even when the database step
// fails. An unsaved chart stops there with 0. The result is 1 when the stored row is not found or
// its update fails.
int SetChartNotes(WindowHandle owner, ChartWindow& window, const std::string& text) {
  window.notes = text.substr(0, kMaxChartNotesLength);
  if (!window.isStored) return 0;
  DatabaseLockGuard lock;
  LocalTableHandle local(&SystemDb);
  auto row = ChartRow(window.name);
  if (cbchain(owner, &local.handle, row.get(), nullptr, 0, nullptr) != 0) return 1;
  CopyFixedText(row->desc, window.notes);
  // Only the description field is written; the -1 ends the field list.
  const int descField[] = {FindFieldNumber(TABLE_CHT, "desc"), -1};
  return cbupdate(owner, &local.handle, row.get(), descField, 0, nullptr) == 0 ? 0 : 1;
}

bool ChooseSwitchChart(ChartWindow& window, const std::string& selected, ChartNameRefusal& refusal) {
  // The previous choice is cleared first, so an empty selection leaves no switch chart instead of
  // the old one.
  window.switchChartName.clear();
  if (selected.empty()) {
    refusal = {"No chart is currently selected.", "No Selection"};
    return false;
  }
  window.switchChartName = selected;
  return true;
}

// ---- Chart Settings ----

const std::vector<ChartChoice>& ChartDisplayStyles() {
  // The list is in dialog order, and the number is the stored style code: Point and Figure is 1,
  // Renko 2, Kagi 3 and Three Line Break 4. The size code below switches on these codes.
  static const std::vector<ChartChoice> styles = {
      {"Standard", 0}, {"Candle Volume", 7}, {"Equivolume", 5},       {"Equivolume Shadow", 6},
      {"Kagi", 3},     {"Point and Figure", 1}, {"Renko", 2}, {"Three Line Break", 4}};
  return styles;
}

const std::vector<ChartChoice>& ChartPeriodicities() {
  static const std::vector<ChartChoice> periods = {
      {"Daily", 0}, {"Weekly", 1}, {"Monthly", 2}, {"Quarterly", 3}, {"Yearly", 4}, {"2-Day", 5}, {"3-Day", 6},
      {"4-Day", 7}, {"5-Day", 8},  {"6-Day", 9},   {"7-Day", 10},    {"8-Day", 11}, {"9-Day", 12}};
  return periods;
}

const std::vector<ChartChoice>& ChartPriceStyles() {
  // Display order differs from code order here: "Line Chart" is third in the list but has code 1.
  static const std::vector<ChartChoice> styles = {
      {"Bar Chart", 0}, {"Bar Chart (HLC)", 3}, {"Line Chart", 1}, {"Candle Chart", 2}};
  return styles;
}

// Gives the labels and current values of the two size boxes for a style code. Renko and Three Line
// Break fill only the first box. Any other style gets the default-constructed fields.
ChartStyleFields ChartStyleFieldsOf(int32_t style, const ChartSettings& s) {
  ChartStyleFields f;
  switch (style) {
    case 1: f = {"Box Size:", "Reversal Size:", s.pfBoxSize, s.pfReversal, false}; break;
    case 2: f = {"Box Size:", "", s.renkoBoxSize, 0, false}; break;
    case 3: f = {"Reversal Size:", "Points or Pct:", s.kagiReversal, s.kagiPointsOrPercent, false}; break;
    case 4: f = {"Break Size:", "", s.breakSize, 0, false}; break;
    default: break;
  }
  return f;
}

std::string FormatChartSize(double value) {
  std::string out;
  FormatDecimal(value, out, 1, 6);
  return out;
}

// The size boxes come from the window's settings, but the two panel checkboxes are read from the
// stored settings under the database lock.
ChartSettingsForm ChartSettingsFormOf(const ChartSettings& settings) {
  ChartSettingsForm form;
  form.values = settings;
  const ChartStyleFields fields = ChartStyleFieldsOf(settings.displayStyle, settings);
  form.firstSize = fields.firstValue;
  form.secondSize = fields.secondValue;
  DatabaseLockGuard lock;
  HeldSettingsTables held({&SystemDb});
  form.includeVolume = GetSettingInt(&SystemDb, kSettingIncludeVolumePanel, 0) != 0;
  form.includeAverage = GetSettingInt(&SystemDb, kSettingIncludeAverageLine, 0) != 0;
  return form;
}

namespace {

// The form's settings with the sizes in the selected style's positions and the periodicity of
// a style that has sizes cleared.
ChartSettings FormSettings(const ChartSettings& base, const ChartSettingsForm& form) {
  // All six size fields start from `base`, so sizes held in form.values are ignored. Only the
  // selected style's fields take the typed sizes: with style 2 and firstSize 0.5, only
  // renkoBoxSize becomes 0.5.
  ChartSettings s = form.values;
  s.pfBoxSize = base.pfBoxSize;
  s.pfReversal = base.pfReversal;
  s.renkoBoxSize = base.renkoBoxSize;
  s.kagiReversal = base.kagiReversal;
  s.kagiPointsOrPercent = base.kagiPointsOrPercent;
  s.breakSize = base.breakSize;
  switch (s.displayStyle) {
    case 1: s.pfBoxSize = form.firstSize; s.pfReversal = form.secondSize; break;
    case 2: s.renkoBoxSize = form.firstSize; break;
    case 3: s.kagiReversal = form.firstSize; s.kagiPointsOrPercent = form.secondSize; break;
    case 4: s.breakSize = form.firstSize; break;
    default: break;
  }
  // The four sized styles get periodicity 0, which ChartPeriodicities lists as "Daily".
  if (s.displayStyle >= 1 && s.displayStyle <= 4) s.periodicity = 0;
  if (s.rightSpace < 0) s.rightSpace = 0;
  return s;
}

}  // namespace

ChartSettings AcceptChartSettings(const ChartSettings& current, const ChartSettingsForm& form) {
  ChartSettings s = FormSettings(current, form);
  // What the dialog does not show stays as the window has it.
  s.visibleBars = current.visibleBars;
  s.lineStudyToolbarHidden = current.lineStudyToolbarHidden;
  // A change of style or of any style's size sets visibleBars to -1. A change of colour or
  // periodicity alone keeps the window's count.
  const bool resized = s.displayStyle != current.displayStyle || s.pfBoxSize != current.pfBoxSize ||
                       s.pfReversal != current.pfReversal || s.renkoBoxSize != current.renkoBoxSize ||
                       s.kagiReversal != current.kagiReversal ||
                       s.kagiPointsOrPercent != current.kagiPointsOrPercent || s.breakSize != current.breakSize;
  if (resized) s.visibleBars = -1;
  return s;
}

// Only Point and Figure (1) and Renko (2) are checked. The least box is the price range divided by
// kMostBoxesOverTheRange. An empty string means the form is accepted. That also holds for a box or
// range of 0 or below, or NaN, because the tests are written as !(x > 0).
std::string ChartBoxSizeRefusal(const ChartSettingsForm& form, double priceRange) {
  const int style = form.values.displayStyle;
  if (style != 1 && style != 2) return {};
  const double box = form.firstSize;
  const double least = priceRange / kMostBoxesOverTheRange;
  if (!(box > 0) || !(priceRange > 0) || box >= least) return {};
  char text[300];
  std::snprintf(text, sizeof text,
                "The Box Size is too small for this chart: it would make more than %.0f boxes over the chart's "
                "prices. Enter a Box Size of at least %.6g, or 0 to let the chart choose one.",
                kMostBoxesOverTheRange, least);
  return text;
}

int SaveChartSettingsAsDefault(const ChartSettingsForm& form) {
  // The form's own values serve as the base here, so the sizes of styles not selected are taken as
  // the form holds them.
  const ChartSettings s = FormSettings(form.values, form);
  int failed = 0;
  DatabaseLockGuard lock;
  // Every write is attempted even after one fails; `failed` gathers the failures, and the result
  // is 1 if there was any.
  for (const ChartSettingField& field : ChartSettingFields()) {
    if (field.setting == 0) continue;  // toolbar flag, bar count, periodicity: no defaults
    if (field.number) {
      // A number field is saved only when its position belongs to the selected style: 28 and 29
      // for style 1, 30 for style 2, 31 and 32 for style 3, and 33 for style 4. Other positions
      // keep their stored defaults.
      const bool selected = (s.displayStyle == 1 && (field.position == 28 || field.position == 29)) ||
                            (s.displayStyle == 2 && field.position == 30) ||
                            (s.displayStyle == 3 && (field.position == 31 || field.position == 32)) ||
                            (s.displayStyle == 4 && field.position == 33);
      if (selected) failed |= PutSettingDouble(&SystemDb, field.setting, 0, s.*field.number) != 0;
      continue;
    }
    failed |= PutSettingInt(&SystemDb, field.setting, 0, s.*field.integer) != 0;
  }
  failed |= PutSettingInt(&SystemDb, kSettingIncludeVolumePanel, 0, form.includeVolume ? 1 : 0) != 0;
  failed |= PutSettingInt(&SystemDb, kSettingIncludeAverageLine, 0, form.includeAverage ? 1 : 0) != 0;
  return failed ? 1 : 0;
}

// ---- Chart Value Setup ----

ChartValue NewChartValue(int32_t kind, const ChartSettings& settings) {
  // Kind 0 takes the price line colour and price style. Kind 1 takes the volume colour with weight
  // 1. Kind 2 takes the calculation colour, with the grid colour for zero. Kind 3 takes fixed
  // entry and exit colours, shows the text and gets default order types. Any other kind stays a
  // default ChartValue.
  ChartValue v;
  v.kind = kind;
  switch (kind) {
    case 0:
      v.lineColour = settings.priceLineColour;
      v.displayType = settings.priceStyle;
      break;
    case 1:
      v.lineColour = settings.volumeLineColour;
      v.lineWeight = 1;
      break;
    case 2:
      v.lineColour = settings.calculationLineColour;
      v.downColour = 0x0000FF;
      v.zeroColour = settings.gridColour;
      break;
    case 3:
      v.entryColour = 0x00FF00;
      v.exitColour = 0x0000FF;
      v.buySellText = 1;
      (void)FormatOrderTypes(v.orderTypes, kDefaultOrderPrice, kDefaultOrderPrice, 0, 0);
      break;
    default: break;
  }
  return v;
}

bool CheckAlternateSymbol(const std::string& text, ChartNameRefusal& refusal) {
  // A comma, semicolon, bar, colon or double quote is refused before any lookup.
  if (text.find_first_of(",;|:\"") != std::string::npos) {
    refusal = {"Symbols and Sectors cannot contain the following characters:\n\n     , ; | :", "Invalid Name"};
    return false;
  }
  DatabaseLockGuard lock;
  LocalTableHandle local(&SecuritiesDb);
  SecurityRecord symbol{};
  CopyFixedText(symbol.symbol, text);
  // The text is tried first as a security symbol and then as a sector name. An empty text skips
  // both lookups and ends in the not-found refusal.
  if (!text.empty() && cbchain(nullptr, &local.handle, &symbol, nullptr, 1, nullptr) == 0) return true;
  SectorRecord sector{};
  CopyFixedText(sector.grp_name, text);
  if (!text.empty() && cbchain(nullptr, &local.handle, &sector, nullptr, 0, nullptr) == 0) return true;
  refusal = {"The entered Symbol or Sector was not found.", "Invalid Symbol or Sector"};
  return false;
}

bool CheckIndicatorTexts(const std::string& entry, const std::string& entryPrice, const std::string& exitPrice,
                         IndicatorRefusal& refusal) {
  // The checks run in the order entry, entry price, exit price, and only the first missing one is
  // reported. A text of only blanks counts as missing.
  if (TrimRight(entry).empty()) {
    refusal = {"An Entry String is required.", "Missing Entry String", 0, 1019};
    return false;
  }
  if (TrimRight(entryPrice).empty()) {
    refusal = {"An Entry Price is required.", "Missing Entry Price", 1, 1706};
    return false;
  }
  if (TrimRight(exitPrice).empty()) {
    refusal = {"An Exit Price is required.", "Missing Exit Price", 1, 1707};
    return false;
  }
  return true;
}

// ---- Create Chart With Calculations ----

namespace {

// The parentheses outside double quotes balance.
bool Balanced(const std::string& text) {
  // A double quote toggles the quoted flag, so parentheses inside a string literal are ignored.
  // Only the final depth is tested, so "(a" fails while ")(" passes.
  int depth = 0;
  bool quoted = false;
  for (char c : text) {
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '(') ++depth;
    if (c == ')') --depth;
  }
  return depth == 0;
}

}  // namespace

bool CalculationTextEvaluates(const std::string& text) {
  // Makes a fresh context for each call and frees it before returning. The text counts as
  // evaluating only when EvaluateFormulaText returns 1 and the error flag is clear.
  EvalContext* context = CreateEvalContext();
  if (!context) return false;
  const bool ok = EvaluateFormulaText(context, text, std::string(), 0, 1) == 1 && !context->errorFlag;
  FreeEvalContext(context);
  return ok;
}

void AddCalculationPair(std::vector<CalculationPair>& rows, std::string left, std::string right, bool exit,
                        const CalculationEvaluates& evaluates) {
  // A left side that opens with an unmatched "(" loses it, so "(a" becomes "a". A right side that
  // ends with an unmatched ")" loses it, so "b)" becomes "b".
  if (!left.empty() && left.front() == '(' && !Balanced(left)) left.erase(0, 1);
  if (!right.empty() && right.back() == ')' && !Balanced(right)) right.pop_back();
  for (std::string* side : {&left, &right}) {
    *side = TrimRight(*side);
    StripOuterParentheses(*side);
    *side = Trim(*side);
  }
  // A crossabove or crossbelow call compared with 0 (prefix matched without case) becomes the pair
  // of its two arguments. "CrossAbove(Avg(C,5), Avg(C,20))" against "0" gives "Avg(C,5)" and
  // "Avg(C,20)".
  if (right == "0" && (strncasecmp(left.c_str(), "crossabove", 10) == 0 ||
                       strncasecmp(left.c_str(), "crossbelow", 10) == 0)) {
    const size_t open = left.find('(');
    size_t comma = std::string::npos;
    if (open != std::string::npos) {
      int depth = 0;
      bool quoted = false;
      // Finds the first comma at depth 0 outside quotes; commas inside nested calls such as
      // Avg(C,5) are passed over.
      for (size_t i = open + 1; i < left.size(); ++i) {
        const char c = left[i];
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        if (c == '(') ++depth;
        else if (c == ')') --depth;
        else if (c == ',' && depth == 0) {
          comma = i;
          break;
        }
      }
    }
    if (comma != std::string::npos) {
      std::string first = Trim(left.substr(open + 1, comma - open - 1));
      std::string second = left.substr(comma + 1);
      if (!second.empty()) second.pop_back();  // the call's closing parenthesis
      second = Trim(second);
      // When either argument comes out empty, the call and the 0 stay as they were.
      if (!first.empty() && !second.empty()) {
        left = first;
        right = second;
      }
    }
  }
  if (left.empty() && right.empty()) return;
  // A pair already listed, matched side by side without case, only gains the entry or exit flag
  // and is not evaluated again. The sides must match in order, so "a"/"b" and "b"/"a" make two
  // rows.
  for (CalculationPair& row : rows) {
    if (SameText(row.first, left) && SameText(row.second, right)) {
      (exit ? row.exit : row.entry) = true;
      return;
    }
  }
  // A new pair is kept only when both sides evaluate. The right side is not tried when the left
  // side fails.
  if (!evaluates(left) || !evaluates(right)) return;
  CalculationPair row;
  row.first = left;
  row.second = right;
  (exit ? row.exit : row.entry) = true;
  rows.push_back(std::move(row));
}

void CollectCalculationPairs(std::vector<CalculationPair>& rows, const ConditionNode* node, bool exit,
                             const CalculationEvaluates& evaluates) {
  if (!node) return;
  // A node's own pair is added before its children's, and the and-list before the or-list, so rows
  // follow a depth-first walk of the tree.
  if (node->leftText[0] != '\0' || node->rightText[0] != '\0') {
    AddCalculationPair(rows, node->leftText, node->rightText, exit, evaluates);
  }
  for (const LinkList* list : {&node->andList, &node->orList}) {
    for (LinkListNode* n = list->first; n; n = n->next) {
      const ConditionNode* child = nullptr;
      // Each list entry's data holds a ConditionNode pointer, which is copied out byte for byte.
      std::memcpy(&child, n->data, sizeof child);
      CollectCalculationPairs(rows, child, exit, evaluates);
    }
  }
}

std::vector<CalculationPair> ResultCalculationPairs(const std::string& entry, const std::string& exit,
                                                    const CalculationEvaluates& evaluates) {
  std::vector<CalculationPair> rows;
  // The entry string is compiled with kind 1 and the exit string with kind 2; an empty string is
  // skipped.
  const std::pair<const std::string*, bool> strings[] = {{&entry, false}, {&exit, true}};
  for (const auto& [text, isExit] : strings) {
    if (text->empty()) continue;
    EvalContext* context = CreateEvalContext();
    // A context that cannot be made stops the loop, so a failure on the entry string also skips
    // the exit string.
    if (!context) break;
    ConditionNode* root = nullptr;
    if (CompileFormulaText(context, *text, std::string(), isExit ? 2 : 1, 0, 0, &root) == 1 && root) {
      // The tree is walked before its context is freed, and the rows keep their own copies of the
      // texts.
      CollectCalculationPairs(rows, root, isExit, evaluates);
    }
    FreeEvalContext(context);
  }
  return rows;
}

CalculationChartChoices ReadCalculationChartChoices() {
  CalculationChartChoices choices;
  DatabaseLockGuard lock;
  HeldSettingsTables held({&SystemDb});
  const std::pair<int32_t, int32_t*> colours[] = {{379, &choices.colour1}, {380, &choices.colour2}};
  for (const auto& [setting, colour] : colours) {
    int32_t value = 0;
    std::string text;
    // A stored colour is used only when its text begins with "Y", the mark that
    // StoreCalculationChartChoices writes. Otherwise the default colour stays.
    if (GetSetting(&SystemDb, setting, 0, &value, nullptr, &text) == 0 && !text.empty() && text[0] == 'Y') {
      *colour = value;
    }
  }
  // Trade dates are on only for a stored value of exactly 1.
  choices.tradeDate = GetSettingInt(&SystemDb, 382, 0) == 1;
  return choices;
}

int StoreCalculationChartChoices(const CalculationChartChoices& choices) {
  DatabaseLockGuard lock;
  int failed = 0;
  // All three writes are attempted, and the result is 1 if any of them failed.
  failed |= PutSetting(&SystemDb, 379, 0, choices.colour1, 0, "Y") != 0;
  failed |= PutSetting(&SystemDb, 380, 0, choices.colour2, 0, "Y") != 0;
  failed |= PutSettingInt(&SystemDb, 382, 0, choices.tradeDate ? 1 : 0) != 0;
  return failed ? 1 : 0;
}

std::vector<ChartRuleItem> CalculationRuleItems(const std::vector<CalculationPair>& rows) {
  std::vector<ChartRuleItem> items;
  for (const CalculationPair& row : rows) items.push_back({row.first, row.second, row.line1, row.line2});
  return items;
}

// ---- Colour helpers ----

std::string DrawingToolTip(int id) {
  static const char* const kTips[] = {"Display Cross Hairs",
                                      "Draw an Ellipse",
                                      "Draw a Rectangle",
                                      "Draw a Trend Line",
                                      "Draw Speed Lines",
                                      "Draw a Gann Fan",
                                      "Draw a Fibonacci Arc",
                                      "Draw a Fibonacci Fan",
                                      "Draw Fibonacci Retracements",
                                      "Draw Fibonacci Time Zones",
                                      "Draw Tirone Levels",
                                      "Draw Quadrant Lines",
                                      "Draw a Raff Regression",
                                      "Draw Standard Error Channels",
                                      "Remove all Drawings and Text",
                                      "Add User Text",
                                      "Zoom In",
                                      "Zoom Out",
                                      "Zoom Selection",
                                      "Zoom Display All"};
  // Ids 50000 to 50019 index the twenty tips in order, so 50003 gives "Draw a Trend Line". Any
  // other id gives an empty tip.
  if (id < 50000 || id > 50019) return {};
  return kTips[id - 50000];
}

ColourSwatch ColourButtonSwatch(int width, int height, bool pressed) {
  // The item rectangle less its right and bottom pixel: (0, 0) to (width - 1, height - 1).
  const int right = width - 1, bottom = height - 1;
  // Pressing moves the frame one pixel down and right (4 at the top left and 2 at the bottom
  // right, instead of 3 and 3), so the swatch shifts without changing size. Width 20 and height 10
  // give 4, 4, 11, 1 raised and 5, 5, 11, 1 pressed.
  const int inTopLeft = pressed ? 4 : 3, inBottomRight = pressed ? 2 : 3;
  // The frame, then one pixel more.
  const int left = inTopLeft + 1, top = inTopLeft + 1;
  const int r = right - inBottomRight - 1, b = bottom - inBottomRight - 1;
  return {left, top, r - left, b - top};
}

}  // namespace mv
