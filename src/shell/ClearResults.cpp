/*
 * Validates the Clear Results choices, walks the results table testing or deleting rows, and
 * supplies the setup, sector and stored-choice lists the dialog shows. Typed condition rows become
 * ClearCondition values through ReadConditionRows. ClearResults then checks the selection and
 * turns it into setup filters. It reads only the fields ClearReadFields names and tests each row
 * with ResultMeetsConditions, which gets its values through GetResultFieldValue.
 * ResultFieldNamesOf must stay in step with GetResultFieldValue, since a field it omits is never
 * read into the row. The database lock is held across the whole walk and the pack that follows a
 * clear.
 */
#include "shell/ClearResults.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_set>

#include "core/AppState.h"
#include "core/JobControl.h"
#include "core/DataFolder.h"
#include "core/Dates.h"
#include "core/EventSink.h"
#include "core/Keywords.h"
#include "core/Numbers.h"
#include "core/Strings.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/Settings.h"
#include "db/SettingsBatch.h"
#include "db/SecuritiesRecords.h"
#include "db/SignalRecords.h"
#include "db/SystemRecords.h"
#include "db/TableCatalogue.h"
#include "db/TableEngine.h"
#include "db/TableOpen.h"
#include "db/TableRows.h"

namespace mv {
namespace {

// Only blanks and tabs at the end are removed; leading spaces stay, and strtod skips them in
// ReadWholeNumber.
std::string TrimBlanksAndTabsRight(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  return text;
}

// The whole text reads as a finite number.
bool ReadWholeNumber(const std::string& text, double* value) {
  if (text.empty()) return false;
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(begin, &end);
  // Trailing text ("12abc"), an overflow ("1e999", ERANGE) and "nan" or "inf" are all refused;
  // *value is written only on success.
  if (end == begin || *end != '\0' || errno == ERANGE || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

// Any operator other than greater or less, kEqualTo included, compares for exact equality of the
// long double values.
bool Compare(long double v, int32_t op, long double value) {
  switch (op) {
    case kGreaterThan: return v > value;
    case kLessThan: return v < value;
    default: return v == value;
  }
}

constexpr int32_t kMultiSystemOffset = 1000000;
constexpr int32_t kOneClickOffset = 2000000;

}  // namespace

const std::vector<ClearResultsColumn>& ClearResultsColumns() {
  // The result columns a condition can test, in the order of the dialog's combos.
  static constexpr int32_t kNumbers[] = {1,  2,  3,  4,  5,  6,  8,  9,  7,  10, 28, 17, 20, 21, 22,
                                         23, 25, 26, 24, 33, 44, 14, 15, 16, 32, 29, 34, 35, 36, 47};
  // Built once on first use and shared by every later call; the order of kNumbers is the order the
  // combos show.
  static const std::vector<ClearResultsColumn> columns = ResultColumnsOf(kNumbers);
  return columns;
}

const ClearResultsColumn* FindClearResultsColumn(int32_t code) {
  // A linear search in which the first column with the code wins.
  for (const ClearResultsColumn& c : ClearResultsColumns())
    if (c.code == code) return &c;
  return nullptr;
}

// These are the three codes whose values GetResultFieldValue reads from run_date, first_date and
// last_date.
bool IsClearDateCode(int32_t code) { return code == 57 || code == 61 || code == 62; }

// The short view mirrors the long side: paired fields swap (gains become losses) and money values
// change sign, so for a short row code 8 gives -avgloss. Any code not listed gives 0.
long double GetResultFieldValue(int32_t code, const CombinationResult& r, bool shortView) {
  using L = long double;
  switch (code) {
    case 90: return r.portapr1;
    case 91: return r.portapr5;
    case 92: return r.portapr10;
    case 93: return r.portapr15;
    case 94: return r.portapr20;
    case 13: return r.days;
    case 9: return shortView ? -L(r.avggain) : L(r.avgloss);
    case 10: return shortView ? -L(r.avgtrade) : L(r.avgtrade);
    case 8: return shortView ? -L(r.avgloss) : L(r.avggain);
    case 59: return shortView ? -L(r.worst_trd) : L(r.best_trd);
    case 17: return shortView ? r.sh_raw_apr : r.raw_apr;
    case 16: return r.totend;
    case 61: return r.first_date;
    case 62: return r.last_date;
    case 12: return shortView ? r.gaindays : r.lossdays;
    case 15: return shortView ? r.gainend : r.lossend;
    case 6: return shortView ? r.numgain : r.numloss;
    case 7: return r.numtrades;
    case 5: return shortView ? r.numloss : r.numgain;
    // Gives the percentage of winning trades: 3 gains in 4 trades gives 75, and no trades gives 0
    // rather than a division by zero. The short view counts numloss as the wins.
    case 73:
      if (r.numtrades == 0) return 0;
      return L(shortView ? r.numloss : r.numgain) * 100 / L(r.numtrades);
    case 85: return r.grade;
    case 46: return r.std_month;
    case 45: return r.std_trade;
    case 47: return r.std_year;
    case 54: return r.sym_count;
    case 57: return r.run_date;
    case 11: return shortView ? r.lossdays : r.gaindays;
    case 14: return shortView ? r.lossend : r.gainend;
    case 60: return shortView ? -L(r.best_trd) : L(r.worst_trd);
    case 89: return r.zratio;
    default: return 0;
  }
}

// The itr fields GetResultFieldValue reads for a column code, in both views.
std::vector<const char*> ResultFieldNamesOf(int32_t code) {
  // Both fields of a swapped pair are named, since the row's side decides at test time which one
  // GetResultFieldValue reads.
  switch (code) {
    case 90: return {"portapr1"};
    case 91: return {"portapr5"};
    case 92: return {"portapr10"};
    case 93: return {"portapr15"};
    case 94: return {"portapr20"};
    case 13: return {"days"};
    case 8:
    case 9: return {"avggain", "avgloss"};
    case 10: return {"avgtrade"};
    case 59:
    case 60: return {"best_trd", "worst_trd"};
    case 17: return {"raw_apr", "sh_raw_apr"};
    case 16: return {"totend"};
    case 61: return {"first_date"};
    case 62: return {"last_date"};
    case 11:
    case 12: return {"gaindays", "lossdays"};
    case 14:
    case 15: return {"gainend", "lossend"};
    case 5:
    case 6: return {"numgain", "numloss"};
    case 7: return {"numtrades"};
    case 73: return {"numgain", "numloss", "numtrades"};
    case 85: return {"grade"};
    case 46: return {"std_month"};
    case 45: return {"std_trade"};
    case 47: return {"std_year"};
    case 54: return {"sym_count"};
    case 57: return {"run_date"};
    case 89: return {"zratio"};
    default: return {};
  }
}

std::vector<int> ClearReadFields(const ClearSelection& selection) {
  // What every row is tested on, then the fields of the conditions; nothing else of the row
  // (about a hundred fields and the memos) is read.
  std::vector<const char*> names = {"ident", "str_ident", "pgp_ident", "nondelete", "ls"};
  for (const ClearCondition& c : selection.conditions) {
    const std::vector<const char*> more = ResultFieldNamesOf(c.code);
    names.insert(names.end(), more.begin(), more.end());
  }
  std::vector<int> fields;
  const TableDefinition* definition = FindTableDefinition(TABLE_ITR);
  // With no definition for itr, the list holds just the -1 end mark.
  for (int i = 0; definition && i < definition->fieldCount; ++i)
    for (const char* name : names)
      if (std::strcmp(definition->fields[i].name, name) == 0) {
        // Each table field is pushed at most once, so names repeated by several conditions
        // collapse. The numbers follow the table's field order, not the order of the names.
        fields.push_back(i);
        break;
      }
  // The -1 marks the end for the select calls, which receive only a bare pointer.
  fields.push_back(-1);
  return fields;
}

std::optional<ClearRefusal> ReadConditionRows(const std::vector<ConditionRowText>& rows,
                                              std::vector<ClearCondition>* out) {
  std::vector<ClearCondition> conditions;
  for (size_t i = 0; i < rows.size(); ++i) {
    const ConditionRowText& row = rows[i];
    // Rows set to "(none)" are skipped but keep their position: a refusal names the typed row i,
    // so an error in the third row reports row 2 even when row 1 was empty.
    if (row.code == 0) continue;
    // Trailing blanks are trimmed first, so a value of only spaces counts as empty.
    const std::string value = TrimBlanksAndTabsRight(row.value);
    const int index = static_cast<int>(i);
    if (value.empty()) return ClearRefusal{index, "An entry is required in the value field.", "Field Validation"};
    ClearCondition c{row.code, row.op, 0};
    if (IsClearDateCode(row.code)) {
      const DayNumber day = ParseDateTextToDayNumber(value);
      // A DayNumber of 0 is refused as an invalid date.
      if (day == 0) return ClearRefusal{index, "The entered date is invalid.", "Field Validation"};
      c.value = day;
    } else if (!ReadWholeNumber(value, &c.value)) {
      return ClearRefusal{index, "The entered number is invalid.", "Field Validation"};
    }
    conditions.push_back(c);
  }
  // On any refusal `out` is left as it was; with a null `out` the call only validates.
  if (out) *out = std::move(conditions);
  return std::nullopt;
}

std::optional<ClearRefusal> CheckClearSelection(const ClearSelection& selection) {
  // All Results needs no setup; any other type without one is refused before any table is opened.
  if (selection.type != ClearSetupType::AllResults && !selection.setupChosen)
    return ClearRefusal{-1, "No setup of the chosen type is selected.  Select a setup, or choose All Results.",
                        "Missing Setup"};
  return std::nullopt;
}

ClearSetupFilters SetupFiltersOf(const ClearSelection& s) {
  ClearSetupFilters f;
  if (!s.setupChosen) return f;
  // Each type's ident is moved into its own range of str_ident values: setup 7 gives 7 for a
  // strategy, -7 for AutoSearch, 1000007 for a Multi-System and 2000007 as the OneClick filter.
  // Without a chosen setup both filters stay 0, which the walk treats as any.
  switch (s.type) {
    case ClearSetupType::Strategies: f.setup = s.setupIdent; break;
    case ClearSetupType::AutoSearch: f.setup = -s.setupIdent; break;
    case ClearSetupType::MultiSystem: f.setup = s.setupIdent + kMultiSystemOffset; break;
    case ClearSetupType::OneClick: f.oneClick = s.setupIdent + kOneClickOffset; break;
    case ClearSetupType::AllResults: break;
  }
  return f;
}

bool ResultMeetsConditions(const CombinationResult& row, const std::vector<ClearCondition>& conditions) {
  // A side of 'L' is tested only in the long view and 'S' only in the short view; any other side
  // must pass in both.
  const bool longView = row.ls[0] != 'S';
  const bool shortView = row.ls[0] != 'L';
  for (const ClearCondition& c : conditions) {
    // A Score condition (code 85) fails an ungraded row outright, whatever the operator, so "Score
    // = 0" matches no row.
    if (c.code == 85 && row.grade == 0) return false;
    if (longView && !Compare(GetResultFieldValue(c.code, row, false), c.op, c.value)) return false;
    if (shortView && !Compare(GetResultFieldValue(c.code, row, true), c.op, c.value)) return false;
  }
  return true;
}

std::vector<int32_t> OneClickOwnedMultiSystems() {
  DatabaseLockGuard lock;
  std::vector<std::string> names;
  OneClickSetup setup{};
  ForEachTableRow(&SystemDb, TABLE_OCS, &setup, [&] {
    std::string name = TrimBlanksAndTabsRight(setup.name);
    // Names over 96 characters are skipped, so each wanted name is at most 100 characters with its
    // "OC: " prefix.
    if (name.size() <= 96) names.push_back("OC: " + name);
    return true;
  });
  std::vector<int32_t> idents;
  // With no OneClick setups, the Multi-System table is not read.
  if (names.empty()) return idents;
  std::unordered_set<std::string> wanted(names.begin(), names.end());
  MultiSystemSetup mul{};
  ForEachTableRow(&SystemDb, TABLE_MUL, &mul, [&] {
    // Names are compared after trimming trailing blanks, exactly and case-sensitively.
    if (wanted.count(TrimBlanksAndTabsRight(mul.name))) idents.push_back(mul.ident);
    return true;
  });
  return idents;
}

ClearOutcome ClearResults(const ClearSelection& selection, bool test, StatusRequest* status, WindowHandle owner,
                          const ClearedResultHook& cleared) {
  ClearOutcome outcome;
  auto line = [&](int index, std::string text) {
    if (status) SetStatusLine(*status, index, std::move(text));
  };
  // A refused selection returns status 1 before any lock is taken or any table is opened.
  if (auto refusal = CheckClearSelection(selection)) {
    outcome.status = 1;
    outcome.refusal = refusal;
    return outcome;
  }
  // Read before this function takes the lock for the walk; the set lets each row be checked in
  // constant time.
  const std::vector<int32_t> owned = OneClickOwnedMultiSystems();
  const std::unordered_set<int32_t> ownedSet(owned.begin(), owned.end());
  line(0, test ? "Testing Results.  Please wait..." : "Clearing Results.  Please wait...");
  const ClearSetupFilters filters = SetupFiltersOf(selection);

  DatabaseLockGuard lock;
  LocalTableHandle local(&ResultsDb);
  TableHandle* handle = &local.handle;
  std::string error;
  outcome.total = CountMatchingRecords(owner, handle, TABLE_ITR, nullptr, &error);
  // Loaded once before the walk; 0 means no analysis is running, and then no row is spared for it.
  const int32_t analysed = AnalysisCombinationIdent.load();
  auto row = std::make_unique<CombinationResult>();
  *row = CombinationResult{};
  int32_t position = 0;
  const char* word = test ? "Flagged" : "Deleted";
  // Keeps the field numbers alive for the whole walk, since the select calls receive only the raw
  // pointer.
  const std::vector<int> readFields = ClearReadFields(selection);
  const int* fields = readFields.data();
  for (int found = cbselectfirstupdateex(owner, handle, row.get(), fields, &error); found == 0;
       found = cbselectnextupdateex(owner, handle, TABLE_ITR, row.get(), fields, &error)) {
    if (status && status->cancelled.load()) {
      CloseTable(handle);
      outcome.cancelled = true;
      break;
    }
    ++position;
    // Progress is shown for rows 1, 257, 513 and so on, and for the last row. It counts every row,
    // spared or not, since it comes before the skips.
    if (status && ((position & 255) == 1 || position == outcome.total))
      line(1, "Evaluating " + std::to_string(position) + " of " + std::to_string(outcome.total) + " results.  " +
                  word + ": " + std::to_string(outcome.count));
    const int32_t setup = row->str_ident;
    if (row->nondelete[0] == 'Y') continue;
    if (IsDynamicSystemIdent(setup)) continue;
    // A Multi-System result's str_ident is the setup ident plus 1000000, so 1000012 is spared when
    // Multi-System 12 belongs to a OneClick setup.
    if (IsMultiSystemIdent(setup) && ownedSet.count(setup - kMultiSystemOffset)) continue;
    if (filters.setup != 0 && filters.setup != setup) continue;
    // A sector of -1 matches every row; 0 matches only rows whose pgp_ident is 0.
    if (selection.sector != -1 && selection.sector != row->pgp_ident) continue;
    if (filters.oneClick != 0 && filters.oneClick != setup) continue;
    if (analysed != 0 && row->ident == analysed) continue;
    if (!ResultMeetsConditions(*row, selection.conditions)) continue;
    if (!test) {
      // A row whose deletion fails is not counted, and the hook and folder removal are not run for
      // it.
      if (DeleteCurrentRecord(handle) != 0) continue;
      // The hook runs before the Detailed Analysis folders are removed.
      if (cleared) cleared(row->ident);
      const std::string base = GetTableDirectory(&ResultsDb);
      // Best effort: what cannot be deleted now stays until the next clean-up.
      (void)DeleteFolderAndFiles(base + "DA_Long/" + std::to_string(row->ident) + "/");
      (void)DeleteFolderAndFiles(base + "DA_Short/" + std::to_string(row->ident) + "/");
    }
    // Reached only by rows that pass every test; a test run counts them without changing anything.
    ++outcome.count;
  }
  if (handle->table) CloseTable(handle);
  // Packing follows every clear, a cancelled one included. A failed pack is only logged, and the
  // outcome still reports the deletions made.
  if (!test) {
    line(1, "Packing Results Database...");
    if (cbpack(owner, handle, TABLE_ITR, nullptr) != 0) LogEvent(0, "Clear Database Results: the results table could not be packed.");
  }
  return outcome;
}

std::vector<NamedIdent> ClearSetupList(ClearSetupType type) {
  std::vector<NamedIdent> list;
  DatabaseLockGuard lock;
  switch (type) {
    case ClearSetupType::Strategies: {
      StrategySetup r{};
      ForEachTableRow(&SystemDb, TABLE_STR, &r, [&] {
        std::string name = TrimBlanksAndTabsRight(r.name);
        if (r.hidden == 0 && name.rfind("TM: ", 0) != 0) list.push_back({name, r.ident});
        return true;
      });
      break;
    }
    case ClearSetupType::AutoSearch: {
      AutoSearchSetup r{};
      ForEachTableRow(&SystemDb, TABLE_GRP, &r, [&] {
        list.push_back({TrimBlanksAndTabsRight(r.grp_name), r.grp_ident});
        return true;
      });
      break;
    }
    case ClearSetupType::MultiSystem: {
      MultiSystemSetup r{};
      ForEachTableRow(&SystemDb, TABLE_MUL, &r, [&] {
        std::string name = TrimBlanksAndTabsRight(r.name);
        if (name.rfind("TM: ", 0) != 0) list.push_back({name, r.ident});
        return true;
      });
      break;
    }
    case ClearSetupType::OneClick: {
      OneClickSetup r{};
      ForEachTableRow(&SystemDb, TABLE_OCS, &r, [&] {
        list.push_back({TrimBlanksAndTabsRight(r.name), r.ident});
        return true;
      });
      break;
    }
    case ClearSetupType::AllResults: break;
  }
  // Names are sorted in byte order, so capitals come before lower case; equal names keep their
  // table order.
  std::stable_sort(list.begin(), list.end(), [](const NamedIdent& a, const NamedIdent& b) { return a.name < b.name; });
  return list;
}

std::vector<NamedIdent> ClearSectorList() {
  std::vector<NamedIdent> list;
  {
    DatabaseLockGuard lock;
    SectorRecord r{};
    ForEachTableRow(&SystemDb, TABLE_PGP, &r, [&] {
      list.push_back({TrimBlanksAndTabsRight(r.grp_name), r.grp_ident});
      return true;
    });
  }
  auto upper = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  };
  // Upper-cased copies make the sort case-insensitive, so "alpha" comes before "Beta".
  std::stable_sort(list.begin(), list.end(),
                   [&](const NamedIdent& a, const NamedIdent& b) { return upper(a.name) < upper(b.name); });
  return list;
}

std::string ClearOutcomeText(const ClearOutcome& outcome, bool test) {
  if (test)
    return std::to_string(outcome.count) + " of " + std::to_string(outcome.total) +
           " results will be deleted from the database with the current settings.";
  // With 3 of 10 deleted, this reads "3 results deleted from the database successfully." followed
  // by "7 results remaining."
  return std::to_string(outcome.count) + " results deleted from the database successfully.\n" +
         std::to_string(outcome.total - outcome.count) + " results remaining.";
}

std::string ClearColumnItemText(const ClearResultsColumn& column) {
  return std::string(column.name) + "\t" + column.title;
}

std::string ClearValueText(int32_t code, double value) {
  // The stored double is cast back to a DayNumber and shown in the day-first or month-first order
  // set at the time of the call.
  if (IsClearDateCode(code)) return FormatDateInt(DayFirstDates.load(), DayNumberToDateInt(static_cast<DayNumber>(value)));
  std::string text;
  FormatDecimal(value, text, 1, 6);
  return text;
}

int SaveClearChoices(const ClearChoices& c) {
  // Remembered together or not at all; a failure goes to the event log.
  SettingsBatch batch;
  // Slot 0 keeps the type and setup text, slot 1 the sector text, and slots 2 to 6 the five
  // condition rows.
  batch.Put(&SystemDb, SETTING_CLEAR_RESULTS_CHOICES, 0, c.type, 0, c.setupText, "Setup");
  batch.Put(&SystemDb, SETTING_CLEAR_RESULTS_CHOICES, 1, 0, 0, c.sectorText, "Sector");
  for (int i = 0; i < kClearConditionRows; ++i) {
    const ClearChoices::Row& r = c.rows[i];
    const std::string name = "Condition " + std::to_string(i + 1);
    if (r.fieldText.empty()) {
      // An empty row is still written with zeros, so an older condition in that slot does not come
      // back on load.
      batch.Put(&SystemDb, SETTING_CLEAR_RESULTS_CHOICES, 2 + i, 0, 0, "", name);
    } else {
      batch.Put(&SystemDb, SETTING_CLEAR_RESULTS_CHOICES, 2 + i, r.op, r.value, r.fieldText, name);
    }
  }
  return FinishRemembered(batch, "The Clear Results choices", "the system database");
}

ClearChoices LoadClearChoices() {
  ClearChoices c;
  // Uses the same slots as SaveClearChoices; null pointers skip the parts a slot does not use.
  GetSetting(&SystemDb, SETTING_CLEAR_RESULTS_CHOICES, 0, &c.type, nullptr, &c.setupText);
  GetSetting(&SystemDb, SETTING_CLEAR_RESULTS_CHOICES, 1, nullptr, nullptr, &c.sectorText);
  for (int i = 0; i < kClearConditionRows; ++i)
    GetSetting(&SystemDb, SETTING_CLEAR_RESULTS_CHOICES, 2 + i, &c.rows[i].op, &c.rows[i].value, &c.rows[i].fieldText);
  return c;
}

}  // namespace mv
