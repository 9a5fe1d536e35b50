/*
 * Supports the OneClick evaluation-fields editor. It orders loaded and inserted fields, putting
 * robustness fields after the others for strategy-performance fields, and computes each field's
 * points and its share of the total. It converts between stored fields and their shown texts and
 * checks a name and definition before BuildEvalField turns them into a field. It stores the field
 * finder's source and lists the finder's items. It resets reject counts in the table, in memory
 * and in the atomic request.
 */
#include "oneclick/OneClickEvalFields.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "analysis/FieldFinder.h"
#include "analysis/PerformanceVariables.h"
#include "core/FixedText.h"
#include "core/Numbers.h"
#include "core/Strings.h"
#include "db/ColumnCatalogues.h"
#include "db/LocalHandle.h"
#include "db/RecordOps.h"
#include "db/Settings.h"
#include "db/TableCatalogue.h"
#include "oneclick/OneClickFields.h"
#include "oneclick/OneClickSetups.h"

namespace mv {

namespace {

// Removes trailing blanks only; leading blanks stay.
std::string WithoutTrailingBlanks(std::string_view text) {
  std::string out(text);
  TrimTrailingChar(out, ' ');
  return out;
}

// A definition without the blanks, tabs and line breaks at either end.
std::string TrimmedDefinition(std::string_view text) {
  // Example: "  a+b \r\n" becomes "a+b"; a text made only of blanks gives an empty string.
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1));
}

std::string_view SkipBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

// The key of the ordering: the name padded with blanks to 50 characters.
std::string PaddedName(const OneClickField& field) {
  // Blank padding makes names compare as fixed-width fields in a plain byte comparison, which is
  // case-sensitive.
  std::string key(FixedText(field.name));
  if (key.size() < kEvalFieldNameLength) key.resize(kEvalFieldNameLength, ' ');
  return key;
}

bool NameOrder(const OneClickField& a, const OneClickField& b) {
  return ListBoxOrder(std::string(FixedText(a.name)), std::string(FixedText(b.name)));
}

// Result columns a field cannot use: the setup's own figures and the texts.
bool ExcludedCombinationColumn(int32_t number) {
  // The numbered result columns that EvalFinderItems leaves out of the combination list.
  return number == 11 || number == 12 || number == 13 || (number >= 18 && number <= 21) || number == 27 ||
         (number >= 29 && number <= 32) || (number >= 37 && number <= 46);
}

}  // namespace

// Example: importance 3 and weight 2 give 3 × 3 × 3 = 27 points.
int32_t FieldPoints(const OneClickField& field) { return field.importance * field.importance * (1 + field.weight); }

int32_t SumFieldPoints(const std::vector<OneClickField>& rows) {
  int32_t total = 0;
  for (const OneClickField& field : rows) total += FieldPoints(field);
  return total;
}

PointsTexts FieldPointsTexts(const std::vector<OneClickField>& rows, int selected) {
  const int32_t total = SumFieldPoints(rows);
  // An out-of-range selection counts as 0 points.
  const int32_t points = selected >= 0 && selected < static_cast<int>(rows.size()) ? FieldPoints(rows[selected]) : 0;
  // Example: 27 of 108 points gives 25.00; a total of 0 gives 0 instead of dividing.
  const double impact = total == 0 ? 0.0 : RoundToDecimals(static_cast<double>(points) / total * 100.0, 2);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%d of %d", points, total);
  PointsTexts texts{buffer, {}};
  std::snprintf(buffer, sizeof buffer, "%.2f%%", impact);
  texts.impact = buffer;
  return texts;
}

std::string RatedValueText(double value) {
  std::string out;
  FormatDecimal(value, out, 1, 6);
  return out;
}

bool IsRobustnessField(const OneClickField& field) { return UsesRobustnessSet(FixedText(field.def)); }

std::vector<OneClickField> LoadedEvalFields(std::vector<OneClickField> stored, int32_t type, bool isTemplate) {
  // Fields are sorted by name; only strategy-performance fields are then reordered.
  std::stable_sort(stored.begin(), stored.end(), NameOrder);
  if (type != kStrategyPerformanceField) return stored;
  // The stable partition moves robustness fields last and keeps the name order within each group.
  std::stable_partition(stored.begin(), stored.end(), [](const OneClickField& f) { return !IsRobustnessField(f); });
  if (isTemplate) {
    // A template never carries reject counts, so they are cleared in the returned copy.
    for (OneClickField& field : stored) field.rejcount = 0;
  }
  return stored;
}

// Appends the field, re-sorts the list, and returns the index of the first row whose name matches
// the trimmed name exactly (case-sensitive), or 0 when none matches.
int InsertEvalFieldSorted(std::vector<OneClickField>& rows, const OneClickField& field) {
  rows.push_back(field);
  std::stable_sort(rows.begin(), rows.end(), [](const OneClickField& a, const OneClickField& b) {
    const bool ra = IsRobustnessField(a), rb = IsRobustnessField(b);
    // When exactly one of the two is a robustness field, the other comes first.
    if (ra != rb) return rb;
    return PaddedName(a) < PaddedName(b);
  });
  // Multi-System lists are sorted again by NameOrder, which undoes the robustness grouping.
  if (field.type == kMultiSystemPerformanceField) std::stable_sort(rows.begin(), rows.end(), NameOrder);
  const std::string name = WithoutTrailingBlanks(FixedText(field.name));
  for (size_t i = 0; i < rows.size(); ++i) {
    if (FixedText(rows[i].name) == name) return static_cast<int>(i);
  }
  return 0;
}

// Case-insensitive; -1 when no row matches.
int FindEvalFieldRow(const std::vector<OneClickField>& rows, std::string_view name) {
  for (size_t i = 0; i < rows.size(); ++i) {
    if (EqualsNoCase(FixedText(rows[i].name), name)) return static_cast<int>(i);
  }
  return -1;
}

ShownEvalField ShowEvalField(const OneClickField& field) {
  return {field.importance,          RatedValueText(field.bestval),  field.rejbest != 0,
          RatedValueText(field.worstval), field.rejworst != 0, std::to_string(field.weight)};
}

// Leading blanks and one '+' are skipped, because from_chars accepts no plus sign. Unreadable text
// gives 0 and trailing text is ignored, so " +2.5x" gives 2.5.
double ReadRatedValue(std::string_view text) {
  text = SkipBlanks(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  (void)std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// Only leading blanks are skipped, so text that does not start with a digit or '-' gives 0.
int32_t ReadWeight(std::string_view text) {
  text = SkipBlanks(text);
  int32_t value = 0;
  (void)std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

void StoreShownEvalField(OneClickField& field, const ShownEvalField& shown) {
  field.importance = shown.importance;
  field.bestval = ReadRatedValue(shown.best);
  field.rejbest = shown.rejectBest ? 1 : 0;
  field.worstval = ReadRatedValue(shown.worst);
  field.rejworst = shown.rejectWorst ? 1 : 0;
  field.weight = ReadWeight(shown.weight);
}

// The count is taken before the deletion. With 5 rows, removing row 4 selects row 3 and removing
// row 1 selects row 1; with one row, nothing is selected.
int RowAfterDelete(int count, int removed) {
  if (count <= 1) return -1;
  return std::min(removed, count - 2);
}

DialogCheck CheckEvalFieldDefinition(std::string_view definition, int32_t type) {
  // Every variable stands for 0 while the text is checked, so a division by zero is expected.
  std::string copy(definition);
  const ReportRecord zero{};
  const MonteCarloSummary zeroMonteCarlo{};
  const CombinationResult zeroCombination{};
  ReplacePerformanceVariables(copy, zero, zero, zero, zeroMonteCarlo, zeroMonteCarlo, zeroCombination, 0,
                              type == kMultiSystemPerformanceField ? 1 : 0);
  return CheckReplacedDefinition(std::move(copy), kEvalFieldDefinitionItem);
}

DialogCheck CheckEvalFieldEntries(std::string_view name, std::string_view definition, int32_t type,
                                  const std::vector<OneClickField>& rows, int editedRow) {
  // The name is required once trailing blanks are removed. It must differ, ignoring letter case,
  // from every row except the one being edited.
  const std::string trimmedName = WithoutTrailingBlanks(name);
  if (trimmedName.empty()) return {"A Name entry is required.", "Name Required", kEvalFieldNameItem};
  for (size_t i = 0; i < rows.size(); ++i) {
    if (static_cast<int>(i) == editedRow) continue;
    if (EqualsNoCase(FixedText(rows[i].name), trimmedName))
      return {"The entered name is already in use.", "Name in Use", kEvalFieldNameItem};
  }
  const std::string trimmedDefinition = TrimmedDefinition(definition);
  if (trimmedDefinition.empty())
    return {"A Definition entry is required.", "Definition Required", kEvalFieldDefinitionItem};
  DialogCheck check = CheckEvalFieldDefinition(trimmedDefinition, type);
  // Any failed definition check points the dialog at the definition entry.
  if (!check.Passed()) check.field = kEvalFieldDefinitionItem;
  return check;
}

OneClickField BuildEvalField(std::string_view name, std::string_view definition, int32_t type,
                             const OneClickField* edited) {
  OneClickField field{};
  if (edited) {
    field.importance = edited->importance;
    field.bestval = edited->bestval;
    field.rejbest = edited->rejbest;
    field.worstval = edited->worstval;
    field.rejworst = edited->rejworst;
    field.weight = edited->weight;
    field.rejcount = edited->rejcount;
  } else {
    field.importance = kNewEvalFieldImportance;
  }
  field.ident = 0;
  field.type = type;
  CopyFixedText(field.name, WithoutTrailingBlanks(name));
  CopyFixedText(field.def, TrimmedDefinition(definition));
  return field;
}

EvalFinderSource ReadEvalFinderSource() {
  // A stored 0, or any unknown value, means the fixed-trade source.
  switch (GetSettingInt(&SystemDb, SETTING_ONECLICK_FIELD_FINDER, 0)) {
    case 1: return kVariableTradeSource;
    case 2: return kTradesSource;
    case 3: return kCombinationSource;
    default: return kFixedTradeSource;
  }
}

int StoreEvalFinderSource(EvalFinderSource source) {
  return PutSettingInt(&SystemDb, SETTING_ONECLICK_FIELD_FINDER, 0, source);
}

// The combination source lists result columns from 6 upward until GetResultColumn returns a
// negative value. It skips the excluded numbers and any other nonzero result, sorts the list, and
// then puts columns 1 to 5 on top in number order.
std::vector<std::string> EvalFinderItems(EvalFinderSource source, int32_t type) {
  const bool multiSystem = type == kMultiSystemPerformanceField;
  switch (source) {
    case kVariableTradeSource: return StatisticFinderItems("$V_", multiSystem, false);
    case kTradesSource: return StatisticFinderItems("$T_", true, true);
    case kCombinationSource: break;
    default: return StatisticFinderItems("$F_", multiSystem, false);
  }
  std::vector<std::string> items;
  auto item = [](int32_t number) -> std::string {
    std::string name, title;
    // Each item is "0$C_" + column name + a tab + title; an empty string when the lookup fails.
    return GetResultColumn(1, number, name, nullptr, &title) == 0 ? "0$C_" + name + "\t" + title : std::string();
  };
  for (int32_t number = 6;; ++number) {
    std::string name;
    int32_t probe = number;
    const int found = GetResultColumn(1, probe, name);
    if (found < 0) break;
    if (found != 0 || ExcludedCombinationColumn(number)) continue;
    items.push_back(item(number));
  }
  std::sort(items.begin(), items.end(), ListBoxOrder);
  std::vector<std::string> top;
  for (int32_t number = 1; number <= 5; ++number) {
    std::string text = item(number);
    if (!text.empty()) top.push_back(std::move(text));
  }
  items.insert(items.begin(), top.begin(), top.end());
  return items;
}

void WriteZeroRejectCounts(WindowHandle owner, int32_t ident, std::vector<OneClickField>& rows) {
  LockedLocalHandle local(&SystemDb);
  // Only the rejcount column is written.
  const int only[] = {FindFieldNumber(TABLE_OCF, "rejcount"), -1};
  for (OneClickField& field : rows) {
    // The in-memory count is cleared even if the table write fails.
    field.rejcount = 0;
    OneClickField row = field;
    // Each row is written under the ident passed in, not the field's own ident.
    row.ident = ident;
    std::string error;
    // A field not stored yet has no row to write; the table layer logs other failures.
    (void)cbupdate(owner, local.get(), &row, only, 0, &error);
  }
}

void ResetEvalFieldRejectCounts(WindowHandle owner, int32_t ident, std::vector<OneClickField>& rows) {
  WriteZeroRejectCounts(owner, ident, rows);
  // The ident is stored in ResetRejectCountsRequest only after every row has been written.
  ResetRejectCountsRequest.store(ident);
}

}  // namespace mv
