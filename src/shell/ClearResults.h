// Clearing results from the current Results Database: the rows of table itr chosen by a setup
// type and setup, a sector and up to five conditions on result columns. A test counts what a
// clear would delete and touches nothing; a clear marks those rows deleted, removes their
// Detailed Analysis folders and packs the table. Rows marked non-delete, rows of Dynamic
// Systems, of the Multi-Systems that OneClick setups own ("OC: " + the setup's name) and the
// row whose Detailed Analysis is running are never deleted.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/MessageBox.h"
#include "core/StatusDialog.h"
#include "db/ColumnCatalogues.h"
#include "db/ResultsRecords.h"
#include "db/SettingCatalogue.h"

namespace mv {

constexpr int kClearConditionRows = 5;

// The kinds of setup in the order of the dialog's radios and of the stored choice.
enum class ClearSetupType : int32_t { AllResults = 0, OneClick = 1, AutoSearch = 2, MultiSystem = 3, Strategies = 4 };
enum ClearOperator : int32_t { kGreaterThan = 0, kLessThan = 1, kEqualTo = 2 };

// One column the conditions can test: an entry of the result column catalogue.
using ClearResultsColumn = ResultColumn;
const std::vector<ClearResultsColumn>& ClearResultsColumns();
// The column of a field code, or null.
const ClearResultsColumn* FindClearResultsColumn(int32_t code);
// Whether a code's value is a date (a DayNumber): RunDate, FirstDate and LastDate.
bool IsClearDateCode(int32_t code);

// The value of a column's code in a result row, in the long or in the short view (a short
// result is stored from the long side's point of view: the short view mirrors it). Any other
// code gives 0.
long double GetResultFieldValue(int32_t code, const CombinationResult& row, bool shortView);
// The itr field names GetResultFieldValue reads for a code (none for any other code).
std::vector<const char*> ResultFieldNamesOf(int32_t code);

// A condition row as typed: field code 0 stands for "(none)".
struct ConditionRowText {
  int32_t code = 0;
  int32_t op = kGreaterThan;
  std::string value;
};
struct ClearCondition {
  int32_t code = 0;
  int32_t op = kGreaterThan;
  double value = 0;
};
// Why a choice was refused: the box's text and title, and the condition row (0-based) whose
// value field gets the focus (-1 when the refusal is not about a row).
struct ClearRefusal {
  int row = -1;
  std::string text;
  std::string title;
};
// Reads the rows that have a field: an empty value, an invalid date (TODAY forms or a date in
// the user's order) or a text that is not wholly a number is refused. On success `out` holds
// the conditions in row order (dates as DayNumbers).
std::optional<ClearRefusal> ReadConditionRows(const std::vector<ConditionRowText>& rows,
                                              std::vector<ClearCondition>* out);

struct ClearSelection {
  ClearSetupType type = ClearSetupType::AllResults;
  // The chosen setup's ident in its own table; meaningful only when `setupChosen`.
  int32_t setupIdent = 0;
  bool setupChosen = false;
  // -1 all securities and sectors, 0 all securities, else a sector ident.
  int32_t sector = -1;
  std::vector<ClearCondition> conditions;
};
// A setup type other than All Results without a setup chosen would clear the sector's every
// result: refused.
std::optional<ClearRefusal> CheckClearSelection(const ClearSelection& selection);

// The setup filter (0 = any) and the OneClick filter (0 = any) of a selection.
struct ClearSetupFilters {
  int32_t setup = 0;
  int32_t oneClick = 0;
};
ClearSetupFilters SetupFiltersOf(const ClearSelection& selection);

// Whether the row's values meet every condition (none: true). A side that is neither "L" nor
// "S" needs each condition to hold in both views; Score never matches a row without a grade.
bool ResultMeetsConditions(const CombinationResult& row, const std::vector<ClearCondition>& conditions);
// The itr field numbers a clear reads of each row for `selection` (what every row is tested on
// and the fields of its conditions), ended by -1.
std::vector<int> ClearReadFields(const ClearSelection& selection);

// The idents of the Multi-Systems owned by OneClick setups (the Multi-System named "OC: " and
// the setup's name), read under the database lock.
std::vector<int32_t> OneClickOwnedMultiSystems();

struct ClearOutcome {
  // 0 = the walk ran (to its end or a cancel); 1 = refused (`refusal` says why) or the table
  // could not be read.
  int status = 0;
  int32_t count = 0;  // flagged (test) or deleted (clear)
  int32_t total = 0;  // rows not deleted before the walk
  bool cancelled = false;
  std::optional<ClearRefusal> refusal;
};

// What a clear does beyond the table, for windows it must not leave stale: called with the
// ident of each deleted result (the window layer closes its Detailed Analysis windows).
using ClearedResultHook = std::function<void(int32_t ident)>;

// The worker's body: validates, then under the database lock walks every row of itr of
// ResultsDb, counting (test) or deleting (clear) the rows the selection chooses; a clear packs
// the table afterwards, also after a cancel. `status` (may be null) gets the progress lines and
// gives the cancel flag. `owner` owns the box of a failed pack.
ClearOutcome ClearResults(const ClearSelection& selection, bool test, StatusRequest* status, WindowHandle owner,
                          const ClearedResultHook& cleared = {});

// The complete box text after a test or a clear.
std::string ClearOutcomeText(const ClearOutcome& outcome, bool test);

// The setups a type offers (name and ident in its own table), under the database lock:
// strategies not hidden and not named "TM: ...", every AutoSearch setup, Multi-Systems not named
// "TM: ...", every OneClick setup. Sorted by name. None for All Results.
struct NamedIdent {
  std::string name;
  int32_t ident = 0;
};
std::vector<NamedIdent> ClearSetupList(ClearSetupType type);
// The sectors of the system database in key order (upper-case name).
std::vector<NamedIdent> ClearSectorList();

// The dialog's choices as setting 369 keeps them.
struct ClearChoices {
  int32_t type = 0;
  std::string setupText;
  std::string sectorText;
  struct Row {
    std::string fieldText;  // empty for "(none)"
    int32_t op = 0;
    double value = 0;
  } rows[kClearConditionRows];
};
int SaveClearChoices(const ClearChoices& choices);
ClearChoices LoadClearChoices();
// The text of a field item: the column's name, a tab and its title.
std::string ClearColumnItemText(const ClearResultsColumn& column);
// A stored row value as the value field shows it: a number with up to six decimals, trailing
// zeros removed, or for a date code the date in the user's order.
std::string ClearValueText(int32_t code, double value);

}  // namespace mv
