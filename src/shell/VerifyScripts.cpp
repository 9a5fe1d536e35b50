/*
 * Checks the stored formulas, sector references and chart symbols of the system database, the
 * OneClick storage folders and the results databases. Rows whose texts a check corrected are
 * written back, and the user is asked through the CorrectionAnswerer for a replacement when a
 * sector or symbol no longer exists. RunVerifyScripts pauses the processor and builds a VerifyRun,
 * whose Run loads name lookups once under the database lock and then runs the steps in the order
 * of kStepTables. Each step hands a visitor to Walk, which selects each row for update, writes,
 * deletes or keeps it, and reports progress through AfterRow. Corrections gathered in
 * outcome.corrections are shared by all later steps, and the first step that returns false ends
 * the run.
 */
#include "shell/VerifyScripts.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

#include "core/AppState.h"
#include "core/EventSink.h"
#include "core/Files.h"
#include "core/Folders.h"
#include "core/JobControl.h"
#include "core/Keywords.h"
#include "core/LinkList.h"
#include "core/LookupCache.h"
#include "core/MessageBox.h"
#include "core/Strings.h"
#include "core/TrackedAlloc.h"
#include "db/CacheLoaders.h"
#include "db/DatabaseLock.h"
#include "db/LocalHandle.h"
#include "db/RecordOps.h"
#include "db/ResultsRecords.h"
#include "db/SecuritiesRecords.h"
#include "db/SignalRecords.h"
#include "db/SystemRecords.h"
#include "db/TableCatalogue.h"
#include "db/TableEngine.h"
#include "db/TableRows.h"
#include "formula/StrategyTexts.h"
#include "jobs/ProcessorHooks.h"
#include "oneclick/OneClickSetups.h"
#include "setups/ChartValues.h"
#include "setups/ResultsDeletion.h"

namespace mv {

// The text and title of the notice recommending a backup before a run; the steps write and delete
// rows in place as they go, and nothing a run writes is put back.
const char* const kVerifyBackupNotice =
    "Script verification may make extensive changes to your data.  These changes are not reversable.  For this "
    "reason, it is highly recommended that you run a backup from the File > Backup System before using this "
    "feature.";
const char* const kVerifyBackupTitle = "Backup Recommended";

namespace {

// One verification step: the label shown for it, its table type, and the database whose folder
// holds the table. The database is nullptr for the two steps whose tables lie in several folders
// (OneClick storage and results), which CountVerifyScriptsItems counts on their own.
struct StepTable {
  const char* label;
  TableType type;
  TableHandle* database;
};

// Indexed by step number, so the order must match the kVerify step constants that VerifyStepLabel,
// CountVerifyScriptsItems and the progress arrays use; VerifyRun::Run calls the steps in this same
// order.
const StepTable kStepTables[kVerifyStepCount] = {
    {"Custom Formulas:", TABLE_USR, &SystemDb},  {"Signal Systems:", TABLE_SGS, &SystemDb},
    {"Strategies:", TABLE_STR, &SystemDb},       {"Dynamic Strategies:", TABLE_DYN, &SystemDb},
    {"Multi-Systems:", TABLE_MU2, &SystemDb},    {"Charts:", TABLE_CHT, &SystemDb},
    {"AutoSearch:", TABLE_GRP, &SystemDb},       {"Trading Rules:", TABLE_COM, &SystemDb},
    {"OneClick Setups:", TABLE_OCS, &SystemDb},  {"OneClick Sectors:", TABLE_OCP, &SystemDb},
    {"OneClick Storage:", TABLE_OCR, nullptr},   {"Screener Setups:", TABLE_SCR, &SystemDb},
    {"OneClick Fields:", TABLE_OCF, &SystemDb},  {"Custom Columns:", TABLE_VW2, &SystemDb},
    {"Results:", TABLE_ITR, nullptr},
};

// The folders under the data folder's oneclick/ that hold an ocr table, in name order.
std::vector<std::string> OneClickStorageFolders() {
  std::vector<std::string> folders;
  const std::string root = GetDataFolder() + "oneclick/";
  FileFind find;
  // Only subfolders that hold an "ocr.dbf" are taken; other entries of oneclick/ are passed over.
  for (int r = FileFindFirst(root + "*", find, FIND_FOLDERS_NO_DOTS); r == 0; r = FileFindNext(find)) {
    const std::string folder = root + find.name + "/";
    if (PathExists(folder + "ocr.dbf")) folders.push_back(folder);
  }
  FileFindClose(find);
  // Sorting makes the count and the walk visit the folders in the same name order, whatever order
  // the find returns.
  std::sort(folders.begin(), folders.end());
  return folders;
}

// Rows of one table in one folder; 0 when the folder has no such table. The record buffer, sized
// from the table's definition, is the scratch row the counter reads into.
int32_t CountRows(const std::string& folder, TableType type) {
  LockedLocalHandle local(folder);
  if (!local.Has(type)) return 0;
  std::vector<char> record(FindTableDefinition(type)->recordSize);
  return CountMatchingRecords(nullptr, local.get(), type, record.data(), nullptr);
}

// Copies text into a fixed char array, cutting it to N - 1 characters and always ending it with a
// null. For example, a ten-character text stored in a char[8] field keeps its first 7 characters.
template <size_t N>
void Store(char (&field)[N], const std::string& text) {
  std::snprintf(field, N, "%s", text.c_str());
}

// Sets a long memo's heap text (the binder writes it and frees it).
void SetHeapText(char*& heap, const std::string& text) {
  // The old text is freed first. When the allocation gives null, the pointer stays null and the
  // new text is not stored.
  FreeTracked(heap);
  heap = static_cast<char*>(AllocTracked(text.size() + 1));
  if (heap) std::memcpy(heap, text.c_str(), text.size() + 1);
}

// Frees the four heap texts of a result row and nulls them, so the next row that Walk reads into
// the same record neither shows nor frees them again.
void FreeResultMemos(CombinationResult& r) {
  for (char** heap : {&r.entryText, &r.exitText, &r.rankText, &r.conditionsText}) {
    FreeTracked(*heap);
    *heap = nullptr;
  }
}

// What a visitor asks Walk to do with the current row. Stop ends the walk, and with it the run,
// without counting the row as done.
enum class RowAction { Keep, Write, Delete, Stop };

// One verification run. It holds the lookups read at the start, the evaluation context, the cache
// of verified formulas and the progress counters; each step method walks one table.
class VerifyRun {
 public:
  VerifyRun(CorrectionAnswerer* answerer, VerifyScriptsObserver* observer, const VerifyScriptsCounts& counts,
            VerifyResultsChoice choice, VerifyScriptsOutcome& outcome)
      : answerer_(answerer), observer_(observer), counts_(counts), choice_(choice), outcome_(outcome) {}
  // Frees the evaluation context that Run created.
  ~VerifyRun() { FreeEvalContext(context_); }

  bool Run();

 private:
  // ---- Lookups read once at the start ----
  void LoadNames();
  // Sector names are compared in lower case, as securitySectors_ stores them.
  bool SectorNameDefined(const std::string& name) const {
    return securitySectors_.count(ToLowerAscii(name)) != 0;
  }
  // An ident counts as defined when the system database's sector table names it and that name also
  // exists among the securities database's sectors. Only positive answers are kept in
  // definedIdents_; a negative one is worked out again on each call.
  bool SectorIdentDefined(int32_t ident) {
    if (definedIdents_.count(ident)) return true;
    const auto it = systemSectors_.find(ident);
    const bool defined = it != systemSectors_.end() && SectorNameDefined(it->second);
    if (defined) definedIdents_.insert(ident);
    return defined;
  }

  // ---- Checks; false stops the run ----
  bool Formula(std::string& text, const std::string& variables, int32_t kind, bool& changed, int32_t table,
               int32_t ident, const std::string& name, bool noDialog = false, bool* failed = nullptr);
  // Copies the fixed field into a string, checks it, and stores it back (cut to the field's size)
  // only when the check changed it. `changed` is only ever set, never cleared, so one flag can
  // collect the result of all the fields of a row.
  template <size_t N>
  bool FormulaField(char (&field)[N], const std::string& variables, int32_t kind, bool& changed, int32_t table,
                    int32_t ident, const std::string& name, bool noDialog = false, bool* failed = nullptr) {
    std::string text = field;
    bool mine = false;
    if (!Formula(text, variables, kind, mine, table, ident, name, noDialog, failed)) return false;
    if (mine) {
      Store(field, text);
      changed = true;
    }
    return true;
  }
  bool Rank(std::string& rank, const std::string& variables, bool& changed, int32_t table, int32_t ident,
            const std::string& name, bool noDialog = false, bool* failed = nullptr);
  bool OrderTypes(std::string& conditions, const std::string& variables, bool& changed, int32_t table,
                  int32_t ident, const std::string& name, bool noDialog = false, bool* failed = nullptr);
  // The same pattern as FormulaField for a rank text (isRank) or an order-type condition text.
  template <size_t N>
  bool TextField(char (&field)[N], bool isRank, const std::string& variables, bool& changed, int32_t table,
                 int32_t ident, const std::string& name, bool noDialog = false, bool* failed = nullptr) {
    std::string text = field;
    bool mine = false;
    const bool go = isRank ? Rank(text, variables, mine, table, ident, name, noDialog, failed)
                           : OrderTypes(text, variables, mine, table, ident, name, noDialog, failed);
    if (!go) return false;
    if (mine) {
      Store(field, text);
      changed = true;
    }
    return true;
  }
  bool SectorReference(int32_t& ident, const char* sourceType, const std::string& sourceName, bool& changed);
  bool SectorChoice(const std::string& oldName, const char* sourceType, const std::string& sourceName,
                    std::string& chosen);
  // A sector name with the run's sector corrections applied (quotes removed).
  std::string CorrectedSectorName(const std::string& name) const;

  // ---- Walking ----
  template <class Record>
  bool Walk(const std::string& folder, TableType type, int step, const std::vector<int>& written,
            const std::function<RowAction(Record&)>& visit, bool dynamicMemos = false);
  bool AfterRow(int step);

  bool CustomFormulas();
  bool SignalSystems();
  template <class Record>
  bool Setups(TableType type, int step, int32_t sourceTable, const char* (*nameOf)(const Record&));
  bool Strategies();
  bool DynamicStrategies();
  bool MultiSystems();
  bool Charts();
  bool AutoSearch();
  bool TradingRules();
  bool OneClickSetups();
  bool OneClickSectors();
  bool OneClickStorage();
  bool ScreenerSetups();
  bool OneClickFields();
  bool CustomColumns();
  bool Results();

  // May be null; every correction request then counts as refused, which stops the run at the first
  // sector or symbol that needs a replacement.
  CorrectionAnswerer* answerer_;
  // May be null: no progress is reported, and the run cannot be cancelled.
  VerifyScriptsObserver* observer_;
  // Row counts taken before the run; they are the progress totals, not limits on the walk.
  const VerifyScriptsCounts& counts_;
  VerifyResultsChoice choice_;
  VerifyScriptsOutcome& outcome_;
  EvalContext* context_ = nullptr;
  // Shared by every VerifyFormula call of the run.
  VerifiedFormulaCache cache_;
  // Sector ident to name, from the system database's sector table.
  std::unordered_map<int32_t, std::string> systemSectors_;
  // Sector names of the securities database, in lower case.
  std::unordered_set<std::string> securitySectors_;
  // Symbols of the securities database, in lower case; charts check their alternate securities
  // against it.
  std::unordered_set<std::string> symbols_;
  std::unordered_set<int32_t> definedIdents_;
  // Ident to name of signals, OneClick setups and multi-systems, used only to name the source
  // shown in a correction dialog.
  std::unordered_map<int32_t, std::string> signalNames_, oneClickNames_, multiNames_;
  // Per-step totals and done counts; runDone_ and runTotal_ are the same summed over all steps.
  std::array<int32_t, kVerifyStepCount> totals_{};
  std::array<int32_t, kVerifyStepCount> done_{};
  int64_t runDone_ = 0;
  int64_t runTotal_ = 0;
};

// Read once, before the first step, and not read again during the run.
void VerifyRun::LoadNames() {
  ForEachStoredRow<SectorRecord>(&SystemDb, TABLE_PGP,
                                 [&](const SectorRecord& s) { systemSectors_[s.grp_ident] = s.grp_name; });
  ForEachStoredRow<SectorRecord>(&SecuritiesDb, TABLE_PGP,
                                 [&](const SectorRecord& s) { securitySectors_.insert(ToLowerAscii(s.grp_name)); });
  // The trailing -1 ends the list of field numbers passed with the read.
  const int symbolField[] = {FindFieldNumber(TABLE_SYM, "symbol"), -1};
  ForEachStoredRow<SecurityRecord>(
      &SecuritiesDb, TABLE_SYM, [&](const SecurityRecord& s) { symbols_.insert(ToLowerAscii(s.symbol)); },
      symbolField);
  const int signalFields[] = {FindFieldNumber(TABLE_SIG, "ident"), FindFieldNumber(TABLE_SIG, "name"), -1};
  ForEachStoredRow<SignalSetup>(
      &SystemDb, TABLE_SIG, [&](const SignalSetup& s) { signalNames_[s.ident] = s.name; }, signalFields);
  ForEachStoredRow<OneClickSetup>(&SystemDb, TABLE_OCS,
                                  [&](const OneClickSetup& s) { oneClickNames_[s.ident] = s.name; });
  ForEachStoredRow<MultiSystemSetup>(&SystemDb, TABLE_MUL,
                                     [&](const MultiSystemSetup& s) { multiNames_[s.ident] = s.name; });
}

// An empty text is not checked at all. VerifyFormula may rewrite `text` in place and sets
// `altered`, which marks `changed` even when the check then fails. On a failure with noDialog, the
// failure goes into *failed and the run goes on; without noDialog, false stops the run.
bool VerifyRun::Formula(std::string& text, const std::string& variables, int32_t kind, bool& changed,
                        int32_t table, int32_t ident, const std::string& name, bool noDialog, bool* failed) {
  if (text.empty()) return true;
  int altered = 0;
  const int rc = VerifyFormula(answerer_, cache_, outcome_.corrections, context_, text, variables, kind, altered,
                               table, ident, name, noDialog ? 1 : 0);
  if (altered) changed = true;
  if (rc != 0) {
    if (noDialog) {
      if (failed) *failed = true;
      return true;
    }
    return false;
  }
  return true;
}

// The first character of a rank text is kept apart and only the rest is checked as a rank formula.
// For example, "Xabc" checks "abc"; if that becomes "abd", the text is rewritten as "Xabd". A text
// shorter than 2 characters holds no formula and passes unchecked.
bool VerifyRun::Rank(std::string& rank, const std::string& variables, bool& changed, int32_t table, int32_t ident,
                     const std::string& name, bool noDialog, bool* failed) {
  if (rank.size() < 2) return true;
  std::string formula = rank.substr(1);
  bool mine = false;
  if (!Formula(formula, variables, kRankString, mine, table, ident, name, noDialog, failed)) return false;
  if (mine) {
    rank = rank.substr(0, 1) + formula;
    changed = true;
  }
  return true;
}

// ParseOrderTypes splits the condition text into an entry and an exit order-price formula with
// their kinds. Both are checked, the exit only when the entry check did not stop the run. The text
// is rebuilt with FormatOrderTypes, kinds unchanged, only when either formula changed.
bool VerifyRun::OrderTypes(std::string& conditions, const std::string& variables, bool& changed, int32_t table,
                           int32_t ident, const std::string& name, bool noDialog, bool* failed) {
  if (conditions.empty()) return true;
  std::string entryPrice, exitPrice;
  int32_t entryKind = 0, exitKind = 0;
  ParseOrderTypes(conditions, entryPrice, exitPrice, entryKind, exitKind);
  bool mine = false;
  if (!Formula(entryPrice, variables, kEntryOrderPrice, mine, table, ident, name, noDialog, failed)) return false;
  if (!Formula(exitPrice, variables, kExitOrderPrice, mine, table, ident, name, noDialog, failed)) return false;
  if (mine) {
    FormatOrderTypes(conditions, entryPrice, exitPrice, entryKind, exitKind);
    changed = true;
  }
  return true;
}

// Applies each sector correction (kind 1) in the order it was recorded, comparing without quotes
// and ignoring letter case. Because the result is reassigned and compared again against later
// entries, corrections chain: with "A" to "B" recorded first and "B" to "C" later, the name A
// becomes C.
std::string VerifyRun::CorrectedSectorName(const std::string& name) const {
  std::string plain = name;
  RemoveChar(plain, '"');
  for (const Correction& c : outcome_.corrections) {
    if (c.kind != 1) continue;
    std::string oldText = c.oldText, newText = c.newText;
    RemoveChar(oldText, '"');
    RemoveChar(newText, '"');
    if (EqualsNoCase(plain, oldText)) plain = newText;
  }
  return plain;
}

// Asks the answerer for a replacement sector. On OK, it records a kind-1 correction (the texts
// quoted, the idents the request filled in) so later references reuse it, and returns the chosen
// name. With no answerer or any answer other than OK it returns false, which stops the run for
// every caller.
bool VerifyRun::SectorChoice(const std::string& oldName, const char* sourceType, const std::string& sourceName,
                             std::string& chosen) {
  CorrectionRequest request;
  request.oldName = oldName;
  request.sourceType = sourceType;
  request.sourceName = sourceName;
  if (!answerer_ || answerer_->SectorCorrection(request) != IDOK) return false;
  Correction correction;
  correction.kind = 1;
  correction.oldText = oldName;
  correction.newText = request.chosenName;
  QuoteText(correction.oldText);
  QuoteText(correction.newText);
  correction.oldIdent = request.oldIdent;
  correction.newIdent = request.newIdent;
  outcome_.corrections.push_back(correction);
  chosen = request.chosenName;
  return true;
}

// Recorded corrections are applied by ident first, so a sector replaced earlier is never asked
// about again. For example, ident 12 with a recorded 12-to-30 correction becomes 30, marked
// changed, without a dialog. Ident 0 (no sector) is accepted as it is. An ident still undefined is
// asked about, and a sector the system table does not name goes to the dialog with an empty old
// name.
bool VerifyRun::SectorReference(int32_t& ident, const char* sourceType, const std::string& sourceName,
                                bool& changed) {
  for (const Correction& c : outcome_.corrections) {
    if (c.kind == 1 && c.oldIdent == ident && c.newIdent != ident) {
      ident = c.newIdent;
      changed = true;
    }
  }
  if (ident == 0 || SectorIdentDefined(ident)) return true;
  const auto it = systemSectors_.find(ident);
  const std::string oldName = it == systemSectors_.end() ? std::string() : it->second;
  std::string chosen;
  if (!SectorChoice(oldName, sourceType, sourceName, chosen)) return false;
  // back() is the correction that SectorChoice has just appended.
  ident = outcome_.corrections.back().newIdent;
  changed = true;
  return true;
}

// Counts the row in its step and in the run, reports both, and checks for a cancel. Only a Yes to
// the confirmation ends the walk (false); a No goes on. Without an observer the run cannot be
// cancelled.
bool VerifyRun::AfterRow(int step) {
  ++done_[static_cast<size_t>(step)];
  ++runDone_;
  if (!observer_) return true;
  observer_->StepProgress(step, done_[static_cast<size_t>(step)], totals_[static_cast<size_t>(step)]);
  observer_->RunProgress(runDone_, runTotal_);
  if (observer_->CancelPressed() &&
      ShowMessageBox(nullptr, "The verification is not yet complete.  Are you sure you wish to Cancel?",
                     "Confirm Cancel", MB_YESNO | MB_ICONQUESTION) == IDYES) {
    return false;
  }
  return true;
}

template <class Record>
bool VerifyRun::Walk(const std::string& folder, TableType type, int step, const std::vector<int>& written,
                     const std::function<RowAction(Record&)>& visit, bool dynamicMemos) {
  // A folder without this table counts as a finished step.
  LockedLocalHandle local(folder);
  if (!local.Has(type)) return true;
  TableHandle* handle = local.get();
  // Set only for this walk and cleared at its end; the results step asks for it so long texts
  // arrive as heap memos.
  handle->dynamicMemos = dynamicMemos ? 1 : 0;
  // The written field numbers, ended by -1 for the binder; fields not listed are not written.
  std::vector<int> fields = written;
  fields.push_back(-1);
  const RecordBinder binder = GetTableBinder(type);
  auto row = std::make_unique<Record>();
  // Zeroed once and reused for every row, so the heap memo pointers of a result row start null:
  // text() in Results and FreeTracked in SetHeapText read those pointers.
  std::memset(static_cast<void*>(row.get()), 0, sizeof(Record));
  std::string error;
  bool go = true;
  TableWalkGuard guard(handle);
  void* bytes = static_cast<void*>(row.get());
  for (int rc = cbselectfirstupdate(nullptr, handle, type, bytes, &error); rc == 0;
       rc = cbselectnextupdate(nullptr, handle, type, bytes, &error)) {
    const RowAction action = visit(*row);
    if (action == RowAction::Write) {
      // rowsWritten and rowsDeleted count only writes and deletes that return 0.
      if (binder(handle, BINDER_WRITE, bytes, fields.data(), nullptr) == 0) ++outcome_.rowsWritten;
    } else if (action == RowAction::Delete) {
      if (DeleteCurrentRecord(handle) == 0) ++outcome_.rowsDeleted;
    }
    // Result rows carry heap texts; they are freed after each row, whatever the action.
    if constexpr (std::is_same_v<Record, CombinationResult>) FreeResultMemos(*row);
    // Stop is tested first, so a stopping row is not counted as done, and a cancel in AfterRow
    // stops after the row was written.
    if (action == RowAction::Stop || !AfterRow(step)) {
      go = false;
      break;
    }
  }
  handle->dynamicMemos = 0;
  return go;
}

// Looks up each field number by its name, in the order given.
std::vector<int> Fields(TableType type, std::initializer_list<const char*> names) {
  std::vector<int> fields;
  for (const char* name : names) fields.push_back(FindFieldNumber(type, name));
  return fields;
}

bool VerifyRun::CustomFormulas() {
  return Walk<CustomFormulaRecord>(SystemDb.folder, TABLE_USR, kVerifyCustomFormulas, Fields(TABLE_USR, {"script"}),
                                   [&](CustomFormulaRecord& r) {
    // Rows of type 0 and rows with an empty script are left as they are.
    if (r.type == 0 || r.script[0] == '\0') return RowAction::Keep;
    bool changed = false;
    if (!FormulaField(r.script, "", kCustomFormulaScript, changed, kSourceCustomFormula, 0, r.name)) {
      return RowAction::Stop;
    }
    if (!changed) return RowAction::Keep;
    // Later formulas of the run that call this one see the corrected script.
    CachedCustomFormula entry{};
    const std::string key = ToLowerAscii(r.name);
    // Only an entry already in the cache is replaced; a formula not cached is not added. The
    // cached copy holds the script with its comments stripped.
    if (CacheFindCopy(CustomFormulaCache, key, &entry, sizeof entry)) {
      std::string stripped;
      StripFormulaComments(r.script, stripped, 1, 0);
      Store(entry.record.script, stripped);
      CacheHold hold(CustomFormulaCache);
      // Out of memory only leaves the old entry in the cache.
      (void)CacheReplaceHeld(hold.table(), key, &entry, sizeof entry);
    }
    // Clears the context's cache of script formulas, so later checks evaluate calls to this
    // formula again.
    if (context_->scriptFormulaCache) context_->scriptFormulaCache->HashTableClear();
    return RowAction::Write;
  });
}

bool VerifyRun::SignalSystems() {
  return Walk<SignalSystem>(SystemDb.folder, TABLE_SGS, kVerifySignalSystems,
      Fields(TABLE_SGS, {"pgp_ident", "entry_str", "exit_str", "rank", "cond"}), [&](SignalSystem& r) {
        // The sector is checked first, then the four texts; the && chain stops at the first check
        // that returns false, and the row is not written. The signal's name (from sig_ident) is
        // the source shown in a sector dialog.
        bool changed = false;
        const std::string signal = signalNames_.count(r.sig_ident) ? signalNames_[r.sig_ident] : std::string();
        const std::string name = r.name;
        const bool go = SectorReference(r.pgp_ident, "Signal Setup", signal, changed) &&
                        FormulaField(r.entry_str, "", kEntryString, changed, kSourceSignalSystem, r.sig_ident, name) &&
                        FormulaField(r.exit_str, "", kExitString, changed, kSourceSignalSystem, r.sig_ident, name) &&
                        TextField(r.rank, true, "", changed, kSourceSignalSystem, r.sig_ident, name) &&
                        TextField(r.cond, false, "", changed, kSourceSignalSystem, r.sig_ident, name);
        return !go ? RowAction::Stop : changed ? RowAction::Write : RowAction::Keep;
      });
}

// Strategies and trading rules: the same four formulas, checked with the row's variables.
template <class Record>
bool VerifyRun::Setups(TableType type, int step, int32_t sourceTable, const char* (*nameOf)(const Record&)) {
  return Walk<Record>(SystemDb.folder, type, step, Fields(type, {"entry_str", "exit_str", "rank", "conditions"}),
                      [&](Record& r) {
    bool changed = false;
    // The row's own variables go to every check, unlike the other steps, which pass none.
    const std::string vars = r.variables, name = nameOf(r);
    const bool go = FormulaField(r.entry_str, vars, kEntryString, changed, sourceTable, 0, name) &&
                    FormulaField(r.exit_str, vars, kExitString, changed, sourceTable, 0, name) &&
                    TextField(r.rank, true, vars, changed, sourceTable, 0, name) &&
                    TextField(r.conditions, false, vars, changed, sourceTable, 0, name);
    return !go ? RowAction::Stop : changed ? RowAction::Write : RowAction::Keep;
  });
}

bool VerifyRun::Strategies() {
  return Setups<StrategySetup>(TABLE_STR, kVerifyStrategies, kSourceStrategy,
                               [](const StrategySetup& r) -> const char* { return r.name; });
}

bool VerifyRun::TradingRules() {
  return Setups<TradingRule>(TABLE_COM, kVerifyTradingRules, kSourceTradingRule,
                             [](const TradingRule& r) -> const char* { return r.name; });
}

bool VerifyRun::DynamicStrategies() {
  return Walk<DynamicStrategy>(SystemDb.folder, TABLE_DYN, kVerifyDynamicStrategies,
      Fields(TABLE_DYN, {"pgp_ident", "entry_str", "exit_str", "rank", "conditions"}), [&](DynamicStrategy& r) {
        bool changed = false;
        // The OneClick setup ident is the source ident of each check, and its name is the source
        // of a sector dialog.
        const int32_t oc = r.ocs_ident;
        const std::string setup = oneClickNames_.count(oc) ? oneClickNames_[oc] : std::string();
        const bool go = SectorReference(r.pgp_ident, "OneClick Setup", setup, changed) &&
                        FormulaField(r.entry_str, "", kEntryString, changed, kSourceDynamicStrategy, oc, "") &&
                        FormulaField(r.exit_str, "", kExitString, changed, kSourceDynamicStrategy, oc, "") &&
                        TextField(r.rank, true, "", changed, kSourceDynamicStrategy, oc, "") &&
                        TextField(r.conditions, false, "", changed, kSourceDynamicStrategy, oc, "");
        return !go ? RowAction::Stop : changed ? RowAction::Write : RowAction::Keep;
      });
}

bool VerifyRun::MultiSystems() {
  return Walk<MultiSystemMember>(SystemDb.folder, TABLE_MU2, kVerifyMultiSystems, Fields(TABLE_MU2, {"pgp_ident"}),
                                 [&](MultiSystemMember& r) {
    bool changed = false;
    // A sector ident of -1 is written back as 0, meaning no sector. The second test below covers a
    // -1 that a recorded correction's new ident gave.
    if (r.pgp_ident == -1) {
      r.pgp_ident = 0;
      changed = true;
    }
    const std::string name = multiNames_.count(r.ident) ? multiNames_[r.ident] : std::string();
    if (!SectorReference(r.pgp_ident, "Multi-System Setup", name, changed)) return RowAction::Stop;
    if (r.pgp_ident == -1) r.pgp_ident = 0;
    return changed ? RowAction::Write : RowAction::Keep;
  });
}

bool VerifyRun::Charts() {
  return Walk<ChartRecord>(SystemDb.folder, TABLE_CHT, kVerifyCharts, Fields(TABLE_CHT, {"data"}), [&](ChartRecord& r) {
    const std::string name = r.name;
    // Kind 2 items are calculations; kind 3 items hold an entry, an exit and order types. Kinds 0
    // and 1 with an alternate text are checked as a security or sector unless the text is
    // "$cursector", "$curexchange", a known symbol or a defined sector.
    std::vector<ChartItem> items = ParseChartValues(r.data);
    bool changed = false;
    for (ChartItem& item : items) {
      if (!item.value) continue;
      ChartValue& v = *item.value;
      bool go = true;
      if (v.kind == 2) {
        go = Formula(v.formula, "", kChartCalculation, changed, kSourceChart, 0, name);
      } else if (v.kind == 3) {
        go = Formula(v.entry, "", kEntryString, changed, kSourceChart, 0, name) &&
             Formula(v.exit, "", kExitString, changed, kSourceChart, 0, name) &&
             OrderTypes(v.orderTypes, "", changed, kSourceChart, 0, name);
      } else if ((v.kind == 0 || v.kind == 1) && v.alternate && !v.alternateText.empty() &&
                 !EqualsNoCase(v.alternateText, "$cursector") && !EqualsNoCase(v.alternateText, "$curexchange") &&
                 !symbols_.count(ToLowerAscii(v.alternateText)) && !SectorNameDefined(v.alternateText)) {
        // A correction of this run may already name the replacement.
        const std::string corrected = CorrectedSectorName(v.alternateText);
        // Symbol corrections (kind 2) are applied in the order recorded, so they chain as sector
        // names do.
        std::string symbol = v.alternateText;
        for (const Correction& c : outcome_.corrections) {
          if (c.kind == 2 && EqualsNoCase(symbol, c.oldText)) symbol = c.newText;
        }
        // The replacement is taken in this order: a sector correction that names a defined sector,
        // then a recorded symbol correction that names a known symbol. Otherwise the user is
        // asked: a text with a blank as a sector (for example "Gold Miners"), a text without one
        // as a symbol (for example "XYZ").
        if (!EqualsNoCase(corrected, v.alternateText) && SectorNameDefined(corrected)) {
          v.alternateText = corrected;
          changed = true;
        } else if (!EqualsNoCase(symbol, v.alternateText) && symbols_.count(ToLowerAscii(symbol))) {
          v.alternateText = symbol;
          changed = true;
        } else if (v.alternateText.find(' ') != std::string::npos) {
          std::string chosen;
          go = SectorChoice(v.alternateText, "Chart", name, chosen);
          if (go) {
            v.alternateText = chosen;
            changed = true;
          }
        } else {
          CorrectionRequest request;
          request.oldName = v.alternateText;
          request.sourceType = "Chart";
          request.sourceName = name;
          go = answerer_ && answerer_->SymbolCorrection(request) == IDOK;
          if (go) {
            // Recorded as kind 2 with idents -1, since a symbol has no sector ident;
            // SectorReference and CorrectedSectorName look only at kind 1.
            outcome_.corrections.push_back({2, v.alternateText, request.chosenName, -1, -1});
            v.alternateText = request.chosenName;
            changed = true;
          }
        }
      }
      if (!go) return RowAction::Stop;
    }
    if (!changed) return RowAction::Keep;
    // Rebuilt from all items, changed or not, and cut to the field's size.
    Store(r.data, BuildChartText(items));
    return RowAction::Write;
  });
}

bool VerifyRun::AutoSearch() {
  return Walk<AutoSearchSetup>(SystemDb.folder, TABLE_GRP, kVerifyAutoSearch, Fields(TABLE_GRP, {"rank", "conditions"}),
                               [&](AutoSearchSetup& r) {
    bool changed = false;
    const std::string name = r.grp_name;
    // Only the rank and the conditions are checked for an AutoSearch setup.
    const bool go = TextField(r.rank, true, "", changed, kSourceAutoSearch, 0, name) &&
                    TextField(r.conditions, false, "", changed, kSourceAutoSearch, 0, name);
    return !go ? RowAction::Stop : changed ? RowAction::Write : RowAction::Keep;
  });
}

bool VerifyRun::OneClickSetups() {
  return Walk<OneClickSetup>(SystemDb.folder, TABLE_OCS, kVerifyOneClickSetups,
                             Fields(TABLE_OCS, {"alt1pgp", "alt2pgp", "alt3pgp"}), [&](OneClickSetup& r) {
    bool changed = false;
    // Each of the three alternate evaluations: one in use goes through SectorReference and may ask
    // the user. One not in use has the recorded corrections applied by ident, and an ident still
    // undefined is cleared to 0 without a dialog.
    for (int n = 0; n < 3; ++n) {
      AltEvaluation& alt = r.alt[n];
      if (alt.use) {
        if (!SectorReference(alt.pgp, "OneClick Setup", r.name, changed)) return RowAction::Stop;
        continue;
      }
      for (const Correction& c : outcome_.corrections) {
        if (c.kind == 1 && c.oldIdent == alt.pgp && c.newIdent != alt.pgp) {
          alt.pgp = c.newIdent;
          changed = true;
        }
      }
      if (alt.pgp != 0 && !SectorIdentDefined(alt.pgp)) {
        alt.pgp = 0;
        changed = true;
      }
    }
    return changed ? RowAction::Write : RowAction::Keep;
  });
}

bool VerifyRun::OneClickSectors() {
  return Walk<OneClickSector>(SystemDb.folder, TABLE_OCP, kVerifyOneClickSectors, Fields(TABLE_OCP, {"sect_name"}),
                              [&](OneClickSector& r) {
    // The stored name has the run's corrections applied and quotes removed. The row is rewritten
    // when the result differs at all from the stored text, so a quoted name is written back
    // unquoted. "All Securities" (any case) is the fixed entry and is never asked about.
    const std::string original = r.text;
    std::string name = CorrectedSectorName(original);
    bool changed = name != original;
    if (!EqualsNoCase(name, "All Securities") && !SectorNameDefined(name)) {
      const std::string setup = oneClickNames_.count(r.ident) ? oneClickNames_[r.ident] : std::string();
      std::string chosen;
      if (!SectorChoice(name, "OneClick Setup", setup, chosen)) return RowAction::Stop;
      name = chosen;
      changed = true;
    }
    if (!changed) return RowAction::Keep;
    Store(r.text, name);
    return RowAction::Write;
  });
}

bool VerifyRun::OneClickStorage() {
  for (const std::string& folder : OneClickStorageFolders()) {
    // The folder name after dropping its trailing "/", e.g. ".../oneclick/42/" gives "42", read as
    // setup 42. A name that is not a number gives 0 from strtol.
    std::string last = folder.substr(0, folder.size() - 1);
    last = last.substr(last.rfind('/') + 1);
    const int32_t setup = static_cast<int32_t>(std::strtol(last.c_str(), nullptr, 10));
    const bool go = Walk<OneClickResult>(folder, TABLE_OCR, kVerifyOneClickStorage,
        Fields(TABLE_OCR, {"sect_name", "entry_str", "exit_str", "rank", "conditions"}), [&](OneClickResult& r) {
          // Storage rows are checked without dialogs. A row whose sector is undefined after
          // corrections, or with any formula that fails, is logged and deleted instead of asked
          // about. Once one check fails the later ones are skipped; the corrected sector name
          // stored before them does not matter then, as the row is deleted.
          const std::string original = r.sect_name;
          const std::string name = CorrectedSectorName(original);
          bool failed = !EqualsNoCase(name, "All Securities") && !SectorNameDefined(name);
          bool changed = name != original;
          if (!failed) {
            Store(r.sect_name, name);
            FormulaField(r.entry_str, "", kEntryString, changed, kSourceOneClickStorage, setup, "", true, &failed);
            if (!failed) {
              FormulaField(r.exit_str, "", kExitString, changed, kSourceOneClickStorage, setup, "", true, &failed);
            }
            if (!failed) TextField(r.rank, true, "", changed, kSourceOneClickStorage, setup, "", true, &failed);
            if (!failed) TextField(r.conditions, false, "", changed, kSourceOneClickStorage, setup, "", true, &failed);
          }
          if (failed) {
            LogEvent(EVENT_INFO, "Verify Scripts deleted OneClick storage row " + std::to_string(r.ident) +
                                     " of " + folder + ": its sector or a formula no longer verifies.");
            return RowAction::Delete;
          }
          return changed ? RowAction::Write : RowAction::Keep;
        });
    if (!go) return false;
  }
  return true;
}

// The Screener's setups: the sector (the fixed entries All Securities, All Indexes and All
// Sectors are 0, -1 and -2), the selection (a condition) and the rank columns (calculations).
bool VerifyRun::ScreenerSetups() {
  constexpr size_t kRankColumns = sizeof(ScreenerSetup::rank) / sizeof(ScreenerSetup::rank[0]);
  std::vector<int> written = Fields(TABLE_SCR, {"pgp_ident", "selection", "rank"});
  // Rank columns after the first are named "rank2" to "rankN"; with 5 rank columns the fields are
  // "rank", "rank2", "rank3", "rank4" and "rank5".
  for (size_t i = 2; i <= kRankColumns; ++i) written.push_back(FindFieldNumber(TABLE_SCR, ("rank" + std::to_string(i)).c_str()));
  return Walk<ScreenerSetup>(SystemDb.folder, TABLE_SCR, kVerifyScreenerSetups, written, [&](ScreenerSetup& r) {
    bool changed = false;
    const std::string name = r.name;
    // Only positive idents are checked; 0, -1 and -2 are the fixed entries. The selection is
    // checked as an entry-string condition.
    if (r.pgp_ident > 0 && !SectorReference(r.pgp_ident, "Screener Setup", name, changed)) return RowAction::Stop;
    if (!FormulaField(r.selection, "", kEntryString, changed, kSourceScreener, 0, name)) return RowAction::Stop;
    for (auto& rank : r.rank) {
      if (!FormulaField(rank, "", kRankString, changed, kSourceScreener, 0, name)) return RowAction::Stop;
    }
    return changed ? RowAction::Write : RowAction::Keep;
  });
}

// The evaluation fields of the OneClick setups: each definition is checked as the field's page
// checks it (a Multi-System Performance field has no set variables).
bool VerifyRun::OneClickFields() {
  return Walk<OneClickField>(SystemDb.folder, TABLE_OCF, kVerifyOneClickFields, Fields(TABLE_OCF, {"def"}),
                             [&](OneClickField& r) {
    bool changed = false;
    // A Multi-System Performance field is checked with its own definition kind; every other field
    // uses the evaluation-field kind.
    const int32_t kind = r.type == kMultiSystemPerformanceField ? kMultiSystemFieldDefinition : kEvalFieldDefinition;
    if (!FormulaField(r.def, "", kind, changed, kSourceOneClickField, r.ident, r.name)) return RowAction::Stop;
    return changed ? RowAction::Write : RowAction::Keep;
  });
}

// The custom columns of the Detailed Analysis views. The custom-column cache is read again once a
// definition was rewritten, so the windows compute the corrected one.
bool VerifyRun::CustomColumns() {
  // Comparing rowsWritten before and after the walk tells whether this step rewrote any row.
  const int32_t before = outcome_.rowsWritten;
  const bool go = Walk<CustomColumn>(SystemDb.folder, TABLE_VW2, kVerifyCustomColumns, Fields(TABLE_VW2, {"def"}),
                                     [&](CustomColumn& r) {
    bool changed = false;
    if (!FormulaField(r.def, "", kCustomColumnDefinition, changed, kSourceCustomColumn, r.ident, r.name)) {
      return RowAction::Stop;
    }
    return changed ? RowAction::Write : RowAction::Keep;
  });
  if (outcome_.rowsWritten != before) LoadCustomColumnCache();
  return go;
}

// Ends each element with a "\v" after a leading one: {"a", "b"} gives "\va\vb\v", and no elements
// give "\v".
std::string MemberList(const std::vector<std::string>& elements) {
  std::string out = "\v";
  for (const std::string& e : elements) out += e + "\v";
  return out;
}

bool VerifyRun::Results() {
  // With neither choice set the step is skipped; its total was already 0 through ResultsCountFor.
  if (!choice_.current && !choice_.all) return true;
  std::vector<std::string> folders;
  if (choice_.all) {
    folders = ListResultsDatabaseFolders();
  } else {
    folders.push_back(ResultsDb.folder);
  }
  const std::vector<int> written =
      Fields(TABLE_ITR, {"pgp_ident", "entry_string", "exit_string", "rank", "conditions"});
  for (const std::string& folder : folders) {
    const bool go = Walk<CombinationResult>(folder, TABLE_ITR, kVerifyResults, written, [&](CombinationResult& r) {
      // Rows of dynamic systems are kept unchecked. The row's ident, as text, is the source name
      // in every dialog.
      if (IsDynamicSystemIdent(r.str_ident)) return RowAction::Keep;
      const std::string ident = std::to_string(r.ident);
      bool changed = false;
      // A long text lives in its heap memo when one was read; otherwise the fixed buffer holds it.
      auto text = [](char* heap, const char* buffer) { return std::string(heap ? heap : buffer); };
      // Multi-system and OneClick archive rows hold member lists. Each member is checked in turn
      // until one stops the run, and all four lists are rebuilt from every member, changed or not.
      // Each entry begins with a header of eight comma-separated member settings and "\v". An
      // empty member condition is written as a fixed default text.
      if (IsMultiSystemIdent(r.str_ident) || IsOneClickArchiveIdent(r.str_ident)) {
        LinkList members;
        ParseSystemListText(text(r.entryText, r.entry_string), text(r.exitText, r.exit_string),
                            text(r.rankText, r.rank), text(r.conditionsText, r.conditions), members);
        std::vector<std::string> entries, exits, ranks, conditions;
        bool go = true;
        for (auto* m = static_cast<SystemListEntry*>(LinkListFirst(members)); m && go;
             m = static_cast<SystemListEntry*>(LinkListNext(members))) {
          bool mine = false;
          go = SectorReference(m->sectorIdent, "Result", ident, mine) &&
               FormulaField(m->entry, "", kEntryString, mine, kSourceResult, 0, ident) &&
               FormulaField(m->exit, "", kExitString, mine, kSourceResult, 0, ident) &&
               TextField(m->rank, true, "", mine, kSourceResult, 0, ident) &&
               TextField(m->conditions, false, "", mine, kSourceResult, 0, ident);
          if (mine) changed = true;
          char header[128];
          std::snprintf(header, sizeof header, "%d,%d,%d,%d,%d,%d,%d,%d", m->strategyIdent, m->sectorIdent,
                        m->shortSide, m->priority, m->useFirst, m->useLast, m->noSymbolReuse, m->maxPositions);
          entries.push_back(std::string(header) + "\v" + m->entry);
          exits.emplace_back(m->exit);
          ranks.emplace_back(m->rank);
          conditions.emplace_back(m->conditions[0] ? std::string(m->conditions)
                                                   : std::string("00\f0ref(open, 1)\f0ref(open, 1)"));
        }
        // The parsed members are released before any return.
        LinkListClear(members);
        if (!go) return RowAction::Stop;
        if (!changed) return RowAction::Keep;
        SetHeapText(r.entryText, MemberList(entries));
        SetHeapText(r.exitText, MemberList(exits));
        SetHeapText(r.rankText, MemberList(ranks));
        SetHeapText(r.conditionsText, MemberList(conditions));
        return RowAction::Write;
      }
      // A single system's four texts are checked as strings and, when any changed, all four are
      // stored as heap memos for the binder to write.
      std::string entry = text(r.entryText, r.entry_string), exit = text(r.exitText, r.exit_string);
      std::string rank = text(r.rankText, r.rank), conditions = text(r.conditionsText, r.conditions);
      const bool go = SectorReference(r.pgp_ident, "Result", ident, changed) &&
                      Formula(entry, "", kEntryString, changed, kSourceResult, 0, ident) &&
                      Formula(exit, "", kExitString, changed, kSourceResult, 0, ident) &&
                      Rank(rank, "", changed, kSourceResult, 0, ident) &&
                      OrderTypes(conditions, "", changed, kSourceResult, 0, ident);
      if (!go) return RowAction::Stop;
      if (!changed) return RowAction::Keep;
      SetHeapText(r.entryText, entry);
      SetHeapText(r.exitText, exit);
      SetHeapText(r.rankText, rank);
      SetHeapText(r.conditionsText, conditions);
      return RowAction::Write;
    }, true);
    if (!go) return false;
  }
  return true;
}

bool VerifyRun::Run() {
  context_ = CreateEvalContext();
  // Without a context no step runs and the run counts as not completed.
  if (!context_) return false;
  context_->verifyMode = 1;
  // Totals come from the counts taken before the run; the results total depends on the choice
  // (all, current or none).
  for (int step = 0; step < kVerifyResults; ++step) totals_[static_cast<size_t>(step)] = counts_.rows[static_cast<size_t>(step)];
  totals_[kVerifyResults] = ResultsCountFor(counts_, choice_);
  for (int32_t n : totals_) runTotal_ += n;
  if (observer_) {
    // Every step is shown at 0 of its total before the first one starts.
    for (int step = 0; step < kVerifyStepCount; ++step) observer_->StepProgress(step, 0, totals_[static_cast<size_t>(step)]);
    observer_->RunProgress(0, runTotal_);
  }
  // The lock is held for the whole run, the name lookups included.
  DatabaseLockGuard lock;
  LoadNames();
  // Chained with &&, so the first step that returns false skips all later ones.
  return CustomFormulas() && SignalSystems() && Strategies() && DynamicStrategies() && MultiSystems() && Charts() &&
         AutoSearch() && TradingRules() && OneClickSetups() && OneClickSectors() && OneClickStorage() &&
         ScreenerSetups() && OneClickFields() && CustomColumns() && Results();
}

}  // namespace

// The label of a step, or "" for a step number out of range.
const char* VerifyStepLabel(int step) {
  return step >= 0 && step < kVerifyStepCount ? kStepTables[step].label : "";
}

// Steps before Results that name a database are counted from its folder. OneClick storage is
// summed over its folders, and both the current and all results are counted so the choice can be
// made after counting.
VerifyScriptsCounts CountVerifyScriptsItems() {
  VerifyScriptsCounts counts;
  for (int step = 0; step < kVerifyResults; ++step) {
    if (!kStepTables[step].database) continue;
    counts.rows[static_cast<size_t>(step)] = CountRows(kStepTables[step].database->folder, kStepTables[step].type);
  }
  for (const std::string& folder : OneClickStorageFolders()) counts.rows[kVerifyOneClickStorage] += CountRows(folder, TABLE_OCR);
  counts.currentResults = CountRows(ResultsDb.folder, TABLE_ITR);
  for (const std::string& folder : ListResultsDatabaseFolders()) counts.allResults += CountRows(folder, TABLE_ITR);
  return counts;
}

int32_t ResultsCountFor(const VerifyScriptsCounts& counts, VerifyResultsChoice choice) {
  // "All" wins over "current"; neither gives 0.
  return choice.all ? counts.allResults : choice.current ? counts.currentResults : 0;
}

// E.g. 3 and 10 give "3 of 10".
std::string VerifyProgressText(int32_t done, int32_t total) {
  return std::to_string(done) + " of " + std::to_string(total);
}

int RunVerifyScripts(CorrectionAnswerer* answerer, VerifyScriptsObserver* observer, const VerifyScriptsCounts& counts,
                     VerifyResultsChoice choice, VerifyScriptsOutcome& outcome) {
  // The processor's pause flag and the sector-index switch are saved, set for the run, and put
  // back afterwards whether or not the run completed.
  const int32_t savedPause = ProcessorPaused.load();
  const int savedSectorIndexes = SectorIndexesOff.load();
  ProcessorPaused = 1;
  SectorIndexesOff = 0;
  bool completed = false;
  {
    // The run lives in its own scope, so its destructor frees the evaluation context before the
    // saved states are put back.
    VerifyRun run(answerer, observer, counts, choice, outcome);
    completed = run.Run();
  }
  ProcessorPaused = savedPause;
  SectorIndexesOff = savedSectorIndexes;
  // The Processor window shows the pause state put back.
  if (const auto processor = GetProcessorWindowHooks()) processor->PauseStateChanged(savedPause != 0);
  outcome.completed = completed;
  // The status text goes both into the outcome and to the observer. The completion box is shown
  // only for a completed run, and the return is 0 for completed, 1 otherwise.
  outcome.status = completed ? "Complete." : "Processing terminated.";
  if (observer) observer->RunFinished(outcome.status);
  if (completed) {
    ShowMessageBox(nullptr, "All formulas within Morvelandium have now been verified.", "Complete",
                   MB_OK | MB_ICONINFORMATION);
  }
  return completed ? 0 : 1;
}

}  // namespace mv
