// The logic of the OneClick Setup's two performance pages ("Strategy Performance", fields of
// type 0, and "Multi-System Performance", type 1), of the OneClick Field Setup dialog that names
// and defines one evaluation field, and of its Field Finder. The pages keep their rows as a
// vector of OneClickField in the order the list shows them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/MessageBox.h"
#include "db/SettingCatalogue.h"
#include "db/SignalRecords.h"
#include "prices/DialogCheck.h"

namespace mv {

constexpr int kEvalFieldNameItem = 1017;
constexpr int kEvalFieldDefinitionItem = 1657;
constexpr size_t kEvalFieldNameLength = 50;
constexpr int kEvalFieldSetupHelp = 10250;
constexpr int kEvalFieldFinderHelp = 10242;
constexpr int kNewEvalFieldImportance = 5;

inline constexpr const char* kNoItemsText = "No items are currently selected.";
inline constexpr const char* kResetCountQuestion = "Are you sure you wish to reset the rejection counters to zero?";

// Points of a field: importance squared times (1 + weight); of a page, the sum over its rows.
int32_t FieldPoints(const OneClickField& field);
int32_t SumFieldPoints(const std::vector<OneClickField>& rows);
// "Points:" and "Impact:" of the selected row (-1 none): "%d of %d", and the row's share of the
// total in percent with 2 decimals and "%" (0 when the total is 0).
struct PointsTexts {
  std::string points;
  std::string impact;
};
PointsTexts FieldPointsTexts(const std::vector<OneClickField>& rows, int selected);

// A best or worst rated value as the page shows it: up to six decimals, trailing zeros and a
// bare point dropped.
std::string RatedValueText(double value);

// A robustness field's definition holds "_1S".."_5S" or "_A1".."_A10" (with case).
bool IsRobustnessField(const OneClickField& field);

// The rows a page starts with from the stored fields of its type. Strategy Performance: sorted by
// name without regard to case, the plain fields first, then the robustness fields; a template's
// (Copy, walk-forward) rejection counts are 0. Multi-System Performance: sorted by name.
std::vector<OneClickField> LoadedEvalFields(std::vector<OneClickField> stored, int32_t type, bool isTemplate);

// Re-orders the rows with `field` added: the plain fields, then the robustness fields, each
// sorted by the name padded with blanks to 50 characters and compared byte by byte (so with
// case). The Multi-System list then sorts by name as a sorted list does. The row of the added
// field (by its name, trimmed, with case; 0 when none matches).
int InsertEvalFieldSorted(std::vector<OneClickField>& rows, const OneClickField& field);

// The row whose name equals `name` without regard to case; -1 when none.
int FindEvalFieldRow(const std::vector<OneClickField>& rows, std::string_view name);

// What the editing controls of a page show for a field, as typed.
struct ShownEvalField {
  int32_t importance = 0;
  std::string best;
  bool rejectBest = false;
  std::string worst;
  bool rejectWorst = false;
  std::string weight;
};
ShownEvalField ShowEvalField(const OneClickField& field);
// Stores the shown values into the field: the numbers the edits start with (0 when none).
void StoreShownEvalField(OneClickField& field, const ShownEvalField& shown);
// The number a value edit or the weight edit holds, read as the page reads it.
double ReadRatedValue(std::string_view text);
int32_t ReadWeight(std::string_view text);

// The row selected after row `removed` of `count` rows is deleted: the same position, or the
// last row; -1 when none is left.
int RowAfterDelete(int count, int removed);

// The definition check of "&Verify" and OK: every performance variable of the type's families
// replaced by 0 (a Multi-System field has no set variables), then the characters, parentheses and
// arithmetic of analysis/FieldFinder.h. Refusals are titled "Error in Definition".
DialogCheck CheckEvalFieldDefinition(std::string_view definition, int32_t type);
// OK's checks in order: a name (trailing blanks trimmed), not used by another row of the page
// (without regard to case; `editedRow` is the row being edited, -1 when adding), a definition,
// then the definition check.
DialogCheck CheckEvalFieldEntries(std::string_view name, std::string_view definition, int32_t type,
                                  const std::vector<OneClickField>& rows, int editedRow);
// The field OK builds from checked entries: ident 0, the type, the trimmed name and definition;
// importance, values, switches, weight and rejection count from `edited`, or importance 5 and
// the rest 0 for a new field.
OneClickField BuildEvalField(std::string_view name, std::string_view definition, int32_t type,
                             const OneClickField* edited);

// The Field Finder's report sources in radio order, with their prefixes "$F_", "$V_", "$T_",
// "$C_".
enum EvalFinderSource : int32_t { kFixedTradeSource = 0, kVariableTradeSource = 1, kTradesSource = 2, kCombinationSource = 3 };
// Setting 213 (1, 2, 3; anything else the fixed report).
EvalFinderSource ReadEvalFinderSource();
int StoreEvalFinderSource(EvalFinderSource source);
// The Field Finder's rows: a group digit, the variable, a tab and its title. The reports list
// the trade statistics, sorted ("$T_" without Monte Carlo and set statistics, a Multi-System
// field without set statistics); "$C_" the result columns from 6 on without those a field cannot
// use, sorted, under columns 1 to 5 in that order.
std::vector<std::string> EvalFinderItems(EvalFinderSource source, int32_t type);

// Sets every row's rejection count to 0 and writes that column of each row of the setup to
// table ocf, one row at a time, under the database lock (a row not stored yet is skipped).
void WriteZeroRejectCounts(WindowHandle owner, int32_t ident, std::vector<OneClickField>& rows);
// "Reset Count": WriteZeroRejectCounts, then asks a running search of the setup to reset its own
// counts (ResetRejectCountsRequest).
void ResetEvalFieldRejectCounts(WindowHandle owner, int32_t ident, std::vector<OneClickField>& rows);

}  // namespace mv
