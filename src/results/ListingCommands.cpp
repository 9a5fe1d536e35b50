/*
 * Builds the Results Listing's context menu as plain data and carries out its commands on the
 * current Results Database. BuildListingMenu starts from a full, all-enabled item list and grays
 * items in steps by selection size, row kind and whether strategies yield variables. It adds
 * numbered submenus for combined results whose member systems ReadResultSystems reads from the itr
 * memos. Submenu command ids are an item's base plus a system number, which
 * ParseListingSubmenuCommand turns back into item and system. The other commands queue rerun and
 * Detailed Analysis jobs, read and write comments and flags, and delete analyses or results.
 */
#include "results/ListingCommands.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "core/AppState.h"
#include "core/FixedText.h"
#include "core/JobControl.h"
#include "core/Keywords.h"
#include "core/Strings.h"
#include "core/LinkList.h"
#include "core/TrackedAlloc.h"
#include "db/ColumnCatalogues.h"
#include "db/DatabaseLock.h"
#include "db/LocalHandle.h"
#include "db/RecordHelpers.h"
#include "db/RecordOps.h"
#include "db/SignalRecords.h"
#include "db/TableCatalogue.h"
#include "db/TableHandle.h"
#include "db/TableRows.h"
#include "formula/StrategyTexts.h"
#include "jobs/JobQueue.h"
#include "results/ListingColumns.h"
#include "setups/ResultsDeletion.h"

namespace mv {

namespace {

// Walk-through lesson numbers, compared against the lesson passed to ListingMenuCommandAllowed.
constexpr int32_t kLessonCustomize = 32843, kLessonAnalysis = 32846, kLessonSignal = 32847;

// Each item with a per-system submenu owns command ids base+1 to base+99.
struct SubmenuBase {
  int item;
  int base;
};
// Bases are 100 apart, so the ranges do not overlap. For example, 203 is Create Strategy's third
// system and 705 is the walk-forward's fifth.
constexpr SubmenuBase kSubmenuBases[] = {{kMenuCreateStrategy, 200},   {kMenuShiftedStrategy, 600},
                                         {kMenuWalkForward, 700},      {kMenuCreateChart, 300},
                                         {kMenuChartWithCalculations, 800}, {kMenuCreateTradingRule, 400},
                                         {kMenuOptimizationStrategy, 100}, {kMenuOptimizationRule, 500}};

// A row is short when its ls flag starts with 'S'; every other value, empty included, counts as
// long.
bool IsShortRow(const ListingRow& row) { return row.ls[0] == 'S'; }

// Whether a trading strategy's texts yield variables.
bool HasVariables(std::string_view entry, std::string_view exit, int32_t setupIdent) {
  LinkList rules;
  int32_t multiplePrimaries = 0;
  std::string error;
  const int rc = ListResultVariables(entry, exit, rules, multiplePrimaries, error, 0, setupIdent);
  // The parsed rules list is cleared whatever the return code, so nothing it holds outlives the
  // check.
  LinkListClear(rules);
  return rc == 0;
}

// Searches the top level only and returns the first entry with the id, or null; submenu entries
// are never found here.
ListingMenuEntry* FindEntry(std::vector<ListingMenuEntry>& menu, int id) {
  for (ListingMenuEntry& entry : menu) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

// Ids not in the menu are passed over, so one call may name items that a given menu lacks.
void Gray(std::vector<ListingMenuEntry>& menu, std::initializer_list<int> ids) {
  for (const int id : ids) {
    if (ListingMenuEntry* entry = FindEntry(menu, id)) entry->enabled = false;
  }
}

// The "&" marks the following digit as the access key; n of 3 gives "Strategy #&3".
std::string SystemEntryText(int n) {
  char text[32];
  std::snprintf(text, sizeof text, "Strategy #&%d", n);
  return text;
}

// Adds a trailing slash so folder names can follow; an empty directory stays empty rather than
// becoming "/".
std::string DatabaseFolder() {
  std::string folder = GetTableDirectory(&ResultsDb);
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// The close hook is optional; when none is set, the windows are left alone.
void CloseAnalysisWindows(int32_t ident) {
  const ResultDeletionHooks hooks = GetResultDeletionHooks();
  if (hooks.closeDetailAnalysisWindows) hooks.closeDetailAnalysisWindows(ident);
}

}  // namespace

// Reads the combined result's memos under the lock and parses them into a temporary list. Each
// member is copied into an owned entry, so the returned vector keeps no link to the list that is
// then cleared.
std::vector<SystemListEntryPtr> ReadResultSystems(int32_t ident, bool* failed) {
  std::vector<SystemListEntryPtr> systems;
  auto record = std::make_unique<CombinationResult>();
  record->ident = ident;
  // Starts as a failure, so an unreached read still reports one.
  int rc = 1;
  {
    // The lock and handle live only in this block, so parsing runs without holding the database
    // lock.
    DatabaseLockGuard lock;
    LocalTableHandle itr(&ResultsDb);
    rc = ReadResultMemos(&itr.handle, record.get(), 0);
  }
  if (failed) *failed = rc != 0;
  if (rc == 0) {
    // Each memo is taken from its heap text when one was read, otherwise from the record's fixed
    // buffer.
    auto text = [](const char* heap, const char* buffer) { return std::string_view(heap ? heap : buffer); };
    LinkList members;
    ParseSystemListText(text(record->entryText, record->entry_string), text(record->exitText, record->exit_string),
                        text(record->rankText, record->rank), text(record->conditionsText, record->conditions),
                        members);
    for (auto* m = static_cast<SystemListEntry*>(LinkListFirst(members)); m;
         m = static_cast<SystemListEntry*>(LinkListNext(members))) {
      systems.push_back(std::make_unique<SystemListEntry>(*m));
    }
    LinkListClear(members);
  }
  // The heap texts are freed whether or not the read succeeded, and nulled so the record keeps no
  // dangling pointers.
  for (char** heap : {&record->entryText, &record->exitText, &record->rankText, &record->conditionsText}) {
    FreeTracked(*heap);
    *heap = nullptr;
  }
  return systems;
}

// Items without a per-system submenu get 0.
int ListingSubmenuBase(int item) {
  for (const SubmenuBase& b : kSubmenuBases) {
    if (b.item == item) return b.base;
  }
  return 0;
}

bool ParseListingSubmenuCommand(int command, int& item, int& system) {
  for (const SubmenuBase& b : kSubmenuBases) {
    // Both bounds are exclusive: the base itself and base+100 match nothing. So 200 is not a
    // command, while 201 to 299 are.
    if (command > b.base && command < b.base + 100) {
      item = b.item;
      system = command - b.base;
      return true;
    }
  }
  return false;
}

// The order of the graying steps matters. The multi-row case returns early, and the one-row case
// grays the optimization and Multi-System items first so that later steps only ever re-enable
// them.
std::vector<ListingMenuEntry> BuildListingMenu(const std::vector<const ListingRow*>& selected,
                                               const std::string& columnTitle) {
  std::vector<ListingMenuEntry> menu = {
      {kMenuHelpForColumn, "&Help for Column " + columnTitle, true, {}},
      {0, "", true, {}},
      {kMenuViewCombination, "&View Combination", true, {}},
      {kMenuCreateChart, "Create C&hart", true, {}},
      {kMenuChartWithCalculations, "Create Chart With Calc&ulations...", true, {}},
      {kMenuCreateStrategy, "Create &Strategy...", true, {}},
      {kMenuOptimizationStrategy, "Create &Optimization Strategy...", true, {}},
      {kMenuShiftedStrategy, "Create Pa&rameter Shifted Strategy...", true, {}},
      {kMenuWalkForward, "Create &Walk-Forward Analysis...", true, {}},
      {kMenuCreateTradingRule, "Create &Trading Rule...", true, {}},
      {kMenuOptimizationRule, "Create O&ptimization Trading Rule...", true, {}},
      {kMenuCreateMultiSystem, "Create &Multi-System...", true, {}},
      {kMenuCreateSignal, "Create Si&gnal...", true, {}},
      {0, "", true, {}},
      {kMenuRerun, "Rer&un Combination", true, {}},
      {0, "", true, {}},
      {kMenuComments, "Update &Comments and Flags...", true, {}},
      {kMenuExport, "&Export Selected Results...", true, {}},
      {0, "", true, {}},
      {kMenuRunAnalysis, "&Run Detailed Analysis", true, {}},
      {kMenuViewAnalysis, "View &Detailed Analysis", true, {}},
      {kMenuDeleteAnalysis, "De&lete Detailed Analysis", true, {}},
      {0, "", true, {}},
      {kMenuDeleteResult, "Dele&te Result", true, {}},
  };
  // 1. The column and the export.
  if (columnTitle.empty()) Gray(menu, {kMenuHelpForColumn});
  // Any dynamic system in the selection blocks the export of the whole selection.
  if (std::any_of(selected.begin(), selected.end(),
                  [](const ListingRow* row) { return row && IsDynamicSystemIdent(row->str_ident); }))
    Gray(menu, {kMenuExport});
  // 2. Several rows.
  if (selected.size() >= 2) {
    Gray(menu, {kMenuViewCombination, kMenuCreateStrategy, kMenuOptimizationStrategy, kMenuOptimizationRule,
                kMenuCreateMultiSystem, kMenuShiftedStrategy, kMenuWalkForward, kMenuCreateTradingRule,
                kMenuViewAnalysis, kMenuCreateChart, kMenuChartWithCalculations});
    // Several rows stop here; none of the row-kind checks below apply to them.
    return menu;
  }
  // 3. One row.
  Gray(menu, {kMenuOptimizationStrategy, kMenuOptimizationRule, kMenuCreateMultiSystem});
  // An empty selection leaves row null, so the analysis items are grayed and the menu is returned
  // before any row is read.
  const ListingRow* row = selected.empty() ? nullptr : selected.front();
  if (!row || row->havel2[0] != 'Y') Gray(menu, {kMenuViewAnalysis, kMenuDeleteAnalysis});
  if (!row) return menu;
  // Combined results lose every item that creates from a single system's texts. Only Multi-Systems
  // and OneClick archives get them back as per-system submenus, so any other combined row keeps
  // them grayed.
  if (IsCombinedResult(row->str_ident)) {
    Gray(menu, {kMenuCreateChart, kMenuChartWithCalculations, kMenuCreateStrategy, kMenuShiftedStrategy,
                kMenuWalkForward, kMenuOptimizationStrategy, kMenuOptimizationRule, kMenuCreateTradingRule});
    if (!IsMultiSystemIdent(row->str_ident) && !IsOneClickArchiveIdent(row->str_ident)) return menu;
    // FindEntry cannot return null for these ids because every one is in the list built above.
    FindEntry(menu, kMenuCreateMultiSystem)->enabled = true;
    const std::vector<SystemListEntryPtr> systems = ReadResultSystems(row->ident);
    for (const int item : {kMenuCreateStrategy, kMenuShiftedStrategy, kMenuWalkForward, kMenuCreateChart,
                           kMenuChartWithCalculations, kMenuCreateTradingRule}) {
      ListingMenuEntry* entry = FindEntry(menu, item);
      entry->enabled = true;
      // Entry n gets command id base+n; for example, the second system of Create Chart is 302.
      for (size_t n = 1; n <= systems.size(); ++n)
        entry->submenu.push_back({ListingSubmenuBase(item) + static_cast<int>(n), SystemEntryText(static_cast<int>(n)), true, {}});
    }
    // With no systems read, the optimization items stay grayed and the other six stay enabled with
    // empty submenus.
    if (systems.empty()) return menu;
    std::vector<ListingMenuEntry> variables;
    bool any = false;
    // Each system is checked for variables once. The answers go into a scratch list of entries
    // whose id is the system number, reused for both optimization items.
    for (size_t n = 1; n <= systems.size(); ++n) {
      const SystemListEntry& system = *systems[n - 1];
      const bool has = HasVariables(system.entry, system.exit, system.strategyIdent);
      any = any || has;
      variables.push_back({static_cast<int>(n), SystemEntryText(static_cast<int>(n)), has, {}});
    }
    for (const int item : {kMenuOptimizationStrategy, kMenuOptimizationRule}) {
      ListingMenuEntry* entry = FindEntry(menu, item);
      // The parent is enabled when any system has variables, while each submenu entry keeps its
      // own system's answer.
      entry->enabled = any;
      for (const ListingMenuEntry& v : variables)
        entry->submenu.push_back({ListingSubmenuBase(item) + v.id, v.text, v.enabled, {}});
    }
    return menu;
  }
  // The row's memo texts are read before the variable check, which needs the entry and exit
  // formulas.
  ReadListingRowTexts(*row);
  const bool has = HasVariables(row->entry_string, row->exit_string, row->str_ident);
  FindEntry(menu, kMenuOptimizationStrategy)->enabled = has;
  FindEntry(menu, kMenuOptimizationRule)->enabled = has;
  return menu;
}

// Separators (id 0) never match at the top level. A submenu entry counts as enabled only when its
// parent is too, so a grayed parent overrides enabled entries.
bool IsListingMenuItemEnabled(const std::vector<ListingMenuEntry>& menu, int id) {
  for (const ListingMenuEntry& entry : menu) {
    if (entry.id == id && id != 0) return entry.enabled;
    for (const ListingMenuEntry& sub : entry.submenu) {
      if (sub.id == id) return entry.enabled && sub.enabled;
    }
  }
  return false;
}

// Lesson 0 means no lesson is running and lets everything through; an unknown lesson blocks every
// command. For example, during the analysis lesson, Run Detailed Analysis acts only at step 3 and
// View only at step 5.
bool ListingMenuCommandAllowed(int32_t lesson, int32_t step, int command) {
  switch (lesson) {
    case 0: return true;
    case kLessonCustomize: return command == kMenuHelpForColumn;
    case kLessonAnalysis:
      return (step == 3 && command == kMenuRunAnalysis) || (step == 5 && command == kMenuViewAnalysis);
    case kLessonSignal: return command == kMenuCreateSignal;
    default: return false;
  }
}

// The fixed headers are checked first because they have no catalogue number. Any other title is
// resolved through GetResultColumn, and a non-zero return or a number without a row gives 0.
int ListingColumnHelpTopic(const std::string& title) {
  for (const ListingFixedColumn& fixed : ListingFixedColumns()) {
    if (title == fixed.header) return fixed.helpTopic;
  }
  int32_t number = 0;
  std::string name = title;
  if (GetResultColumn(0, number, name) != 0) return 0;
  const ListingColumnRow* row = FindListingColumnRow(number);
  return row ? row->helpTopic : 0;
}

// Multi-Systems and OneClick archives are tested before OneClick setups, so an ident matching both
// would get kind 2. Any other result leaves setupKind at the request's default.
StrategyJobRequest RerunRequestOf(const ListingRow& row) {
  StrategyJobRequest request;
  request.name = "Rerun Combination " + std::to_string(row.ident);
  if (IsMultiSystemIdent(row.str_ident) || IsOneClickArchiveIdent(row.str_ident)) {
    request.setupKind = 2;
  } else if (IsOneClickIdent(row.str_ident)) {
    request.setupKind = 3;
  }
  request.setupIdent = row.str_ident;
  request.lastField = row.ident;
  return request;
}

int QueueListingReruns(const std::vector<const ListingRow*>& rows) {
  int queued = 0;
  for (const ListingRow* row : rows) {
    // Null rows are skipped, and only jobs that QueueStrategyJob accepts with 0 are counted, so
    // the result can be below rows.size().
    if (row && QueueStrategyJob(nullptr, RerunRequestOf(*row)) == 0) ++queued;
  }
  return queued;
}

int QueueListingAnalyses(const std::vector<const ListingRow*>& rows) {
  int queued = 0;
  for (const ListingRow* row : rows) {
    if (!row) continue;
    AnalysisJobRequest request;
    request.combinationIdent = row->ident;
    // shortSide follows the row's ls flag, so the analysis runs on the side the row shows.
    request.shortSide = IsShortRow(*row) ? 1 : 0;
    if (QueueDetailedAnalysisJob(nullptr, request) == 0) ++queued;
  }
  return queued;
}

// ---- Comments and flags ----

CommentsForm OpenCommentsForm(const ListingRow& row) {
  ReadListingRowTexts(row);
  CommentsForm form;
  form.ident = row.ident;
  // These limits are in bytes: the comment keeps its first 255 and each user flag its first
  // character. selectionCount is raised to at least 1, so a single row never asks for
  // confirmation.
  form.comment = row.comments.substr(0, 255);
  form.user1 = std::string(row.user1).substr(0, 1);
  form.user2 = std::string(row.user2).substr(0, 1);
  form.nondelete = row.nondelete[0] == 'Y';
  form.selectionCount = std::max(1, row.selectionCount);
  // Dynamic systems never offer the non-delete flag.
  if (IsDynamicSystemIdent(row.str_ident)) {
    form.nondeleteEnabled = false;
  } else if (IsMultiSystemIdent(row.str_ident) && row.setupName.str().rfind("MS:", 0) == 0) {
    // The Multi-System a OneClick setup keeps is that setup's to protect.
    std::string rest = row.setupName.str().substr(3);
    // Trims leading then trailing spaces. For example, "MS:  Alpha " leaves "Alpha", and a name of
    // only spaces becomes empty because find_first_not_of returns npos.
    rest.erase(0, rest.find_first_not_of(' '));
    while (!rest.empty() && rest.back() == ' ') rest.pop_back();
    // The lock covers the whole scan of the OneClick setup table.
    DatabaseLockGuard lock;
    auto setup = std::make_unique<OneClickSetup>();
    ForEachTableRow(&SystemDb, TABLE_OCS, setup.get(), [&] {
      std::string name(FixedText(setup->name));
      while (!name.empty() && name.back() == ' ') name.pop_back();
      // Trailing spaces of each setup name are dropped before the comparison. A mismatch returns
      // true, while a match disables the flag and returns false.
      if (name != rest) return true;
      form.nondeleteEnabled = false;
      return false;
    });
  }
  // A disabled flag is also cleared, so the dialog never shows a protection it cannot change.
  if (!form.nondeleteEnabled) form.nondelete = false;
  // Focus starts on Cancel when a comment already exists.
  form.focusOnCancel = !form.comment.empty();
  return form;
}

std::string CommentsConfirmText(int32_t selectionCount) {
  // One row, or a count of 0 or less, needs no question.
  if (selectionCount <= 1) return {};
  return "All " + std::to_string(selectionCount) +
         " selected results will be set to these settings.  Are you sure this is what you want to do?";
}

int ApplyCommentsToResults(const CommentsForm& form, const std::vector<ListingRow*>& rows) {
  // The comment is cut through CutUtf8 to 255, and each user flag to one character, before any
  // write.
  const std::string comment = std::string(CutUtf8(form.comment, 255));
  const std::string user1 = form.user1.substr(0, 1), user2 = form.user2.substr(0, 1);
  // Non-delete is written as "Y" only when it is both checked and allowed; otherwise an empty flag
  // is written, which clears any earlier 'Y'.
  const char* nondelete = form.nondelete && form.nondeleteEnabled ? "Y" : "";
  // The field numbers are looked up once per run. The list ends in -1 and names the four fields
  // that cbupdate writes.
  static const int fields[] = {FindFieldNumber(TABLE_ITR, "user1"), FindFieldNumber(TABLE_ITR, "user2"),
                               FindFieldNumber(TABLE_ITR, "nondelete"), FindFieldNumber(TABLE_ITR, "comments"), -1};
  int written = 0;
  auto record = std::make_unique<CombinationResult>();
  // One hold of the lock and one table handle cover every row.
  DatabaseLockGuard lock;
  LocalTableHandle itr(&ResultsDb);
  for (ListingRow* row : rows) {
    if (!row) continue;
    *record = CombinationResult{};
    // The record is reset for each row before filling, so no values of the previous row carry
    // over.
    record->ident = row->ident;
    CopyFixedText(record->user1, user1);
    CopyFixedText(record->user2, user2);
    CopyFixedText(record->nondelete, nondelete);
    CopyFixedText(record->comments, comment);
    // A failure is reported by the table layer; the row keeps what the table holds.
    if (cbupdate(nullptr, &itr.handle, record.get(), fields, 0, nullptr) != 0) continue;
    ++written;
    // The listing row changes only after the table write succeeded, so it never shows values the
    // table lacks.
    CopyFixedText(row->user1, user1);
    CopyFixedText(row->user2, user2);
    CopyFixedText(row->nondelete, nondelete);
    row->comments = comment;
  }
  return written;
}

// ---- Deletions ----

int DeleteListingAnalyses(const std::vector<const ListingRow*>& rows) {
  // Read once, before the loop; nothing in this function takes the database lock.
  const std::string folder = DatabaseFolder();
  int removed = 0;
  for (const ListingRow* row : rows) {
    if (!row) continue;
    // Analysis windows are closed before their folder is removed.
    CloseAnalysisWindows(row->ident);
    // Combined results always use DA_Long, even on a short row.
    const bool shortFolder = IsShortRow(*row) && !IsCombinedResult(row->str_ident);
    // Only the result's own folder below DA_Long or DA_Short goes, never through a link.
    if (RemoveBeneath(folder, {shortFolder ? "DA_Short" : "DA_Long", std::to_string(row->ident)}) == 0) ++removed;
  }
  return removed;
}

ListingDeleteOutcome DeleteListingResults(const std::vector<const ListingRow*>& rows) {
  ListingDeleteOutcome outcome;
  // Read once before the lock, so a Detailed Analysis started during the pass is not seen.
  const int32_t analysed = AnalysisCombinationIdent.load();
  {
    DatabaseLockGuard lock;
    const std::string folder = DatabaseFolder();
    LocalTableHandle itr(&ResultsDb);
    auto record = std::make_unique<CombinationResult>();
    for (const ListingRow* row : rows) {
      if (!row) continue;
      // The running result is skipped and remembered, while the rest of the selection is still
      // processed.
      if (analysed != 0 && row->ident == analysed) {
        outcome.running = row->ident;
        continue;
      }
      // Flagged rows are counted, not deleted.
      if (row->nondelete[0] == 'Y') {
        ++outcome.nondeletable;
        continue;
      }
      *record = CombinationResult{};
      record->ident = row->ident;
      // The first failed delete ends the pass. Results deleted before it stay deleted and are
      // counted.
      if (cbdelete(nullptr, &itr.handle, record.get(), 0, nullptr) != 0) {
        outcome.failed = true;
        break;
      }
      ++outcome.deleted;
      CloseAnalysisWindows(row->ident);
      // Both side folders are removed, whichever side the row shows.
      for (const char* side : {"DA_Long", "DA_Short"}) {
        // A folder that cannot be removed is passed over: the listing no longer shows it.
        (void)RemoveBeneath(folder, {side, std::to_string(row->ident)});
      }
    }
  }
  // Only one box is chosen. The running result comes first, then a mix of deleted and flagged
  // rows, then flagged rows alone; a failure or a clean pass sets no text. For example, three rows
  // with one flagged and two deleted give the "One or more" box.
  if (outcome.running != 0) {
    outcome.text = "Combination " + std::to_string(outcome.running) +
                   " cannot be deleted as it is currently being run with a Detailed Analysis.";
    outcome.caption = "Unable to Delete";
  } else if (outcome.deleted > 0) {
    if (outcome.nondeletable > 0) {
      outcome.text = "One or more results were flagged as non-deletable and could not be deleted.";
      outcome.caption = "Non-Deletable Results";
    }
  } else if (outcome.nondeletable > 0) {
    outcome.text = "The selected result is flagged as non-deletable and cannot be deleted.";
    outcome.caption = "Non-Deletable Result";
  }
  // Whatever box is shown, a listing must not go on showing deleted results.
  outcome.rebuild = outcome.deleted > 0;
  return outcome;
}

}  // namespace mv
