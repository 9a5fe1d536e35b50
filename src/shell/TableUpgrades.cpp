/*
 * Keeps the catalogue of table layout upgrades and runs them. Each step is either an append step,
 * which fires only when a table has exactly its old field count, or a widen step, which fires only
 * when one field still has its old width. RunFieldUpgradeStep checks the layout under the database
 * lock, changes it through AddTableFields or RebuildTableLayout, and then lets an append step fill
 * its new fields in every row through WriteEveryRow. The public run functions pick which steps
 * run: the named ones, all but the securities ones, the queue widening, or the step for the ocr
 * table.
 */
#include "shell/TableUpgrades.h"

#include <cstdlib>
#include <filesystem>

#include "core/Dates.h"
#include "core/EventSink.h"
#include "core/Folders.h"
#include "core/MessageBox.h"
#include "db/DatabaseLock.h"
#include "db/LocalHandle.h"
#include "db/TableEngine.h"
#include "db/TableLayout.h"
#include "db/TableOpen.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

// Gives stem + i + tail for i from first to last inclusive, so ("rank", 2, 10) gives rank2 to
// rank10, nine names. If first is greater than last, the list is empty.
std::vector<std::string> Numbered(const char* stem, int first, int last, const char* tail = "") {
  std::vector<std::string> names;
  for (int i = first; i <= last; ++i) names.push_back(stem + std::to_string(i) + tail);
  return names;
}

// Keeps the parts' order, which becomes the order in which a step asks the catalogue for its
// fields.
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Gives four names per number in the order use, beg, end, pgp, so AltFields(1, 3) gives twelve
// names, alt1use to alt3pgp.
std::vector<std::string> AltFields(int first, int last) {
  std::vector<std::string> names;
  for (int i = first; i <= last; ++i) {
    for (const char* part : {"use", "beg", "end", "pgp"}) names.push_back("alt" + std::to_string(i) + part);
  }
  return names;
}

// widenField stays -1, so RunFieldUpgradeStep takes the field-count path for this step.
FieldUpgradeStep Add(const char* name, TableType table, UpgradeDatabase db, int oldCount,
                     std::vector<std::string> added, UpgradeRowAction action = UpgradeRowAction::None) {
  FieldUpgradeStep step;
  step.name = name;
  step.table = table;
  step.database = db;
  step.oldCount = oldCount;
  step.added = std::move(added);
  step.action = action;
  return step;
}

// A widenField of 0 or more is what sends RunFieldUpgradeStep down the widen path; added stays
// empty and oldCount stays 0.
FieldUpgradeStep Widen(const char* name, TableType table, UpgradeDatabase db, int field, int width,
                       const char* failure) {
  FieldUpgradeStep step;
  step.name = name;
  step.table = table;
  step.database = db;
  step.widenField = field;
  step.oldWidth = width;
  step.failureText = failure;
  return step;
}

constexpr auto kSys = UpgradeDatabase::System;
constexpr auto kSec = UpgradeDatabase::Securities;

// System, and any value not listed, falls through to SystemDb.
TableHandle* DatabaseOf(UpgradeDatabase db) {
  switch (db) {
    case UpgradeDatabase::Securities:
      return &SecuritiesDb;
    case UpgradeDatabase::Results:
      return &ResultsDb;
    case UpgradeDatabase::System:
      break;
  }
  return &SystemDb;
}

// A field the table does not have is skipped, and the assign's result is dropped. A failed write
// shows up only when WriteEveryRow moves to the next row or closes the table.
void AssignLong(xbase::DATA4* data, const char* name, long value) {
  if (xbase::FIELD4* f = xbase::d4field(data, name)) (void)xbase::f4assignLong(f, value);
}

int RunRowAction(UpgradeRowAction action, TableHandle* handle, TableType type) {
  switch (action) {
    case UpgradeRowAction::None:
      return 0;
    case UpgradeRowAction::ForexInverseZero:
      return WriteEveryRow(handle, type, [](xbase::DATA4* d) { AssignLong(d, "inverse", 0); });
    case UpgradeRowAction::PortSizeMinusOne:
      return WriteEveryRow(handle, type, [](xbase::DATA4* d) { AssignLong(d, "portsizem", -1); });
    case UpgradeRowAction::TermDefaults:
      return WriteEveryRow(handle, type, [](xbase::DATA4* d) {
        AssignLong(d, "useterm", 0);
        AssignLong(d, "termhours", 48);
        AssignLong(d, "termopenda", 1);
      });
    // The folder path is built once and captured by reference. It stays valid because
    // WriteEveryRow finishes before this case returns.
    case UpgradeRowAction::SignalV2Date: {
      const std::string signals = GetDataFolder() + "RIVidirav/";
      return WriteEveryRow(handle, type, [&signals](xbase::DATA4* d) {
        xbase::FIELD4* name = xbase::d4field(d, "name");
        if (!name) return;
        std::string text = xbase::f4str(name);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        // A setup's name is a folder of its own: one that would lead elsewhere has no files.
        if (text.empty() || text.find('/') != std::string::npos || text == "." || text == "..") return;
        // A day of 0 (no dated file, or no usable date) leaves v2date blank for that row.
        const int32_t day = NextDayAfterNewestSignalFile(signals + text + "/");
        if (day != 0) AssignLong(d, "v2date", day);
      });
    }
  }
  return 0;
}

// The fields come back in the order of `names`. A name the catalogue lacks is dropped without
// notice, so the step appends fewer fields.
std::vector<FieldDef> CatalogueFields(TableType type, const std::vector<std::string>& names) {
  std::vector<FieldDef> defs;
  for (const std::string& name : names) {
    if (const FieldDef* f = FindCatalogueField(type, name)) defs.push_back(*f);
  }
  return defs;
}

}  // namespace

const std::vector<FieldUpgradeStep>& FieldUpgradeSteps() {
  static const std::vector<FieldUpgradeStep> steps = [] {
    std::vector<FieldUpgradeStep> s;
    // Each step's oldCount is the count the previous step of the same table leaves behind, so one
    // start can climb several layouts in one pass. Here 4 + 9 + 1 + 9 = 23 feeds the next step,
    // and for OneClick 61 + 28 + 1 = 90 feeds AddOneClickAdjustFields. Reordering the list breaks
    // these chains.
    s.push_back(Add("AddScreenerRanks2To10", TABLE_SCR, kSys, 4,
                    Join({Numbered("rank", 2, 10), {"ranktext"}, Numbered("ranktext", 2, 10)})));
    s.push_back(Add("AddScreenerRanks11To20", TABLE_SCR, kSys, 23,
                    Join({Numbered("rank", 11, 20), Numbered("ranktext", 11, 20)})));
    s.push_back(Add("AddUsrScriptFields", TABLE_USR, kSys, 3, {"type", "script"}));
    s.push_back(Add("AddStrategyRankField", TABLE_STR, kSys, 15, {"rank"}));
    s.push_back(Add("AddStrategyConditionsField", TABLE_STR, kSys, 16, {"conditions"}));
    s.push_back(Widen("WidenStrategyName", TABLE_STR, kSys, 0, 50, "Failed to expand Name field in Strategy Setup."));
    s.push_back(Add("AddTradingRuleRankField", TABLE_COM, kSys, 14, {"rank"}));
    s.push_back(Add("AddTradingRuleConditionsField", TABLE_COM, kSys, 15, {"conditions"}));
    s.push_back(Add("AddForexInverseField", TABLE_PIP, kSec, 5, {"inverse"}));
    s.push_back(Add("AddForexCurrencyFields", TABLE_PIP, kSec, 6, {"basecur", "quotecur"},
                    UpgradeRowAction::ForexInverseZero));
    s.push_back(Add("AddSignalRankField", TABLE_SIG, kSys, 21, {"rank"}));
    s.push_back(Add("AddSignalPortfolioFields", TABLE_SIG, kSys, 22, {"portsize", "maxpos", "symreuse"}));
    s.push_back(Add("AddSignalNotesFields", TABLE_SIG, kSys, 25, {"notesemail", "notesweb", "notes"}));
    s.push_back(Add("AddSignalPortOnlyField", TABLE_SIG, kSys, 28, {"portonly"}));
    s.push_back(Add("AddSignalV2DateField", TABLE_SIG, kSys, 29, {"v2date"}, UpgradeRowAction::SignalV2Date));
    s.push_back(Add("AddSignalPortDateFields", TABLE_SIG, kSys, 30, {"portdate", "usetopnet"}));
    s.push_back(Add("AddPortfolioIncludeOpField", TABLE_PM1, kSys, 10, {"includeop"}));
    s.push_back(Add("AddTransactionDrawdownFields", TABLE_PM2, kSys, 22, {"drawdpct", "drawdamt"}));
    s.push_back(Add("AddSectorManualField", TABLE_PGP, kSec, 6, {"manual"}));
    // Same name as the step above but on the system database, so running this name by
    // RunFieldUpgradeSteps upgrades both databases.
    s.push_back(Add("AddSectorManualField", TABLE_PGP, kSys, 6, {"manual"}));
    s.push_back(Add("AddMultiSystemGradeFields", TABLE_MUL, kSys, 3, {"grade", "maxpos"}));
    s.push_back(Widen("WidenMultiSystemName", TABLE_MUL, kSys, 0, 50, "Failed to expand Name field in Multi-System Setup."));
    s.push_back(Add("AddMultiSystemLockedField", TABLE_MU2, kSys, 6, {"locked"}));
    s.push_back(Add("AddOneClickRejCountField", TABLE_OCF, kSys, 11, {"rejcount"}));
    s.push_back(Add("AddDynamicConditionsField", TABLE_DYN, kSys, 9, {"conditions"}));
    s.push_back(Add("AddAutoSearchRankFields", TABLE_GRP, kSys, 15, {"rank", "conditions", "rankuse", "conduse"}));
    s.push_back(Add("AddAutoSearchUnlockField", TABLE_GRP, kSys, 19, {"unlock"}));
    s.push_back(Widen("WidenAutoSearchName", TABLE_GRP, kSys, 0, 50, "Failed to expand Name field in AutoSearch Setup."));
    s.push_back(Add("AddOneClickPortSizeMField", TABLE_OCS, kSys, 44, {"portsizem"}, UpgradeRowAction::PortSizeMinusOne));
    s.push_back(Add("AddOneClickArchiveField", TABLE_OCS, kSys, 45, {"archive"}));
    s.push_back(Add("AddOneClickTermFields", TABLE_OCS, kSys, 46, {"useterm", "termhours", "termopenda"},
                    UpgradeRowAction::TermDefaults));
    s.push_back(Add("AddOneClickAltFields1To3", TABLE_OCS, kSys, 49, AltFields(1, 3)));
    s.push_back(Add("AddOneClickAltFields4To10", TABLE_OCS, kSys, 61, Join({AltFields(4, 10), {"benchsym"}})));
    s.push_back(Widen("WidenOneClickName", TABLE_OCS, kSys, 1, 50, "Failed to expand Name field in OneClick Setup."));
    s.push_back(Add("AddOneClickAdjustFields", TABLE_OCS, kSys, 90, {"protectad", "adjustad"}));
    s.push_back(Add("AddEmailFillerFields", TABLE_EML, kSys, 6, {"altfiller", "use_nbsp"}));
    s.push_back(Widen("WidenClientPassword", TABLE_CLT, kSys, 1, 15, "Failed to expand Password field in Client Logins table."));
    s.push_back(Widen("WidenQueueName", TABLE_QUE, UpgradeDatabase::Results, 4, 60, "Failed to expand Name field in Queue table."));
    // Derived from the database, so only the steps on the securities database are left out of the
    // run after a restore.
    for (FieldUpgradeStep& step : s) step.securitiesOnly = step.database == kSec;
    return s;
  }();
  return steps;
}

const FieldUpgradeStep& OneClickResultConditionsStep() {
  // Not in FieldUpgradeSteps, so it runs only through AddOneClickResultConditions on a run
  // folder's handle.
  static const FieldUpgradeStep step = Add("AddOneClickResultConditions", TABLE_OCR, kSys, 9, {"conditions"});
  return step;
}

int32_t NextDayAfterNewestSignalFile(const std::string& folder) {
  std::string newest;
  std::error_code ec;
  // With the error_code overload, a missing or unreadable folder yields no entries, and the result
  // is 0.
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() != 12 || name.compare(8, 4, ".csv") != 0) continue;
    const std::string date = name.substr(0, 8);
    if (date.find_first_not_of("0123456789") != std::string::npos) continue;
    // All candidates are eight digits, so comparing them as strings orders them the same as
    // comparing them as numbers.
    if (date > newest) newest = date;
  }
  if (newest.empty()) return 0;
  const int value = std::atoi(newest.c_str());
  // For a YYYYMMDD value, value / 100 % 100 gives the month, value % 100 the day and value / 10000
  // the year, passed in that order.
  const DayNumber day = YmdToDayNumber(value / 100 % 100, value % 100, value / 10000);
  // A day number of 0 stays 0 instead of becoming 1.
  return day == 0 ? 0 : day + 1;
}

int WriteEveryRow(TableHandle* handle, TableType type, const std::function<void(xbase::DATA4*)>& write) {
  std::string path;
  if (BuildTablePath(handle, type, &path) != 0) return xbase::kErrOpen;
  xbase::CODE4& code = TableEngineContext();
  // Opens the file directly by path, separately from the handle's own OpenTable.
  xbase::DATA4* data = xbase::d4open(&code, path.c_str());
  if (!data) return xbase::kErrOpen;
  int rc = xbase::d4top(data);
  // A nonzero code from d4top or d4skip ends the walk. Only a negative one is reported; a positive
  // one ends it with 0.
  while (rc == 0 && !xbase::d4eof(data)) {
    write(data);
    rc = xbase::d4skip(data, 1);
  }
  // The table is closed even after a failed move, and the move's error takes precedence over the
  // close's error.
  const int closed = xbase::d4close(data);
  if (rc < 0) return rc;
  return closed < 0 ? closed : 0;
}

namespace {

// Logs an error event naming the step, its table's file, the engine's error and what it left.
void LogStepFailure(const FieldUpgradeStep& step, TableHandle* handle, int rc, const char* outcome) {
  std::string path;
  // The table type is in the catalogue, so the path is always made.
  (void)BuildTablePath(handle, step.table, &path);
  LogEvent(EVENT_ERROR, std::string(step.name) + " on " + path + " failed: " +
                            xbase::error4text(&TableEngineContext(), rc) + "; " + outcome);
}

}  // namespace

int RunFieldUpgradeStep(const FieldUpgradeStep& step, TableHandle* db) {
  // The lock is held for the whole step, including the row action and any failure box.
  LockedLocalHandle local(db);
  TableHandle* handle = local.get();
  if (step.widenField >= 0) {
    std::vector<xbase::FieldInfo> fields;
    // A table whose layout cannot be read is skipped without a log entry.
    if (ReadTableFields(handle, step.table, &fields) != 0) return 0;
    // A name field with any other width counts as already widened or as an unknown layout. The
    // step does nothing, which makes running it again harmless.
    if (static_cast<int>(fields.size()) <= step.widenField ||
        fields[static_cast<size_t>(step.widenField)].width != step.oldWidth) {
      return 0;
    }
    const int rc = RebuildTableLayout(handle, step.table);
    if (rc != 0) {
      LogStepFailure(step, handle, rc, "the table is kept as it was");
      ShowMessageBox(nullptr, step.failureText, "Table Error", MB_OK | MB_ICONWARNING);
    }
    return 0;
  }
  // The count is read while the table is open, and the table is closed again before its layout is
  // changed.
  if (OpenTable(handle, step.table) != 0) return 0;
  const int count = handle->fieldCount;
  CloseTable(handle);
  // For example, a OneClick table with 45 fields matches only AddOneClickArchiveField; every other
  // OneClick step returns here.
  if (count != step.oldCount) return 0;
  const int rc = AddTableFields(handle, step.table, CatalogueFields(step.table, step.added));
  if (rc != 0) {
    LogStepFailure(step, handle, rc, "the table is kept as it was");
    return 0;
  }
  // The fields are in place; rows whose new values could not be written keep the fields' blanks.
  const int written = RunRowAction(step.action, handle, step.table);
  if (written != 0) LogStepFailure(step, handle, written, "the new fields of some rows are left blank");
  return 0;
}

// The outer loop walks the catalogue, so steps run in list order whatever the order of `names`. A
// name given twice runs twice, and an unknown name is ignored.
int RunFieldUpgradeSteps(const std::vector<std::string>& names) {
  for (const FieldUpgradeStep& step : FieldUpgradeSteps()) {
    for (const std::string& name : names) {
      if (name == step.name) RunFieldUpgradeStep(step, DatabaseOf(step.database));
    }
  }
  return 0;
}

// The queue widening is included here and runs on ResultsDb.
int RunFieldUpgradesAfterRestore() {
  for (const FieldUpgradeStep& step : FieldUpgradeSteps()) {
    if (!step.securitiesOnly) {
      RunFieldUpgradeStep(step, DatabaseOf(step.database));
    }
  }
  return 0;
}

// Runs on the given handle rather than ResultsDb, so the handle can be a Results Database other
// than the current one.
int WidenQueueName(TableHandle* resultsDb) {
  for (const FieldUpgradeStep& step : FieldUpgradeSteps()) {
    if (step.table == TABLE_QUE) RunFieldUpgradeStep(step, resultsDb);
  }
  return 0;
}

int AddOneClickResultConditions(TableHandle* runFolder) {
  return RunFieldUpgradeStep(OneClickResultConditionsStep(), runFolder);
}

}  // namespace mv
