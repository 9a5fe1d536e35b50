#include "db/TableSets.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "core/AppState.h"
#include "core/Clock.h"
#include "core/DataFolder.h"
#include "core/EventSink.h"
#include "core/Files.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/SettingCatalogue.h"
#include "db/Settings.h"
#include "db/SystemRecords.h"
#include "db/TableOpen.h"

namespace mv {

const int SystemTableSet[SYSTEM_TABLE_COUNT] = {
    TABLE_CFG, TABLE_CGR, TABLE_CLT, TABLE_COM, TABLE_DBN, TABLE_EML, TABLE_ENT, TABLE_GRP, TABLE_LNK,
    TABLE_LST, TABLE_PGP, TABLE_SGE, TABLE_SGS, TABLE_SIG, TABLE_STG, TABLE_STR, TABLE_SCH, TABLE_VEW,
    TABLE_CHT, TABLE_SAV, TABLE_USR, TABLE_EMB, TABLE_MUL, TABLE_MU2, TABLE_OCF, TABLE_OCS, TABLE_OCP,
    TABLE_DYN, TABLE_TAB, TABLE_FD1, TABLE_FD2, TABLE_PM1, TABLE_PM2, TABLE_SCR, TABLE_PGF, TABLE_VW2,
};

const int SecuritiesTableSet[SECURITIES_TABLE_COUNT] = {
    TABLE_CFG, TABLE_GRS, TABLE_PGP, TABLE_SYM, TABLE_EXC, TABLE_CDN, TABLE_FND, TABLE_FPM, TABLE_PIP,
};

namespace {

namespace fs = std::filesystem;

constexpr int32_t TEMPLATES_VERSION = 2;

void EnsureTables(const std::string& folder, const int* types, int count) {
  DatabaseLockGuard lock;
  TableHandle local;
  // A folder that cannot be made fails the table's open, which reports it.
  (void)SetTableDirectory(&local, folder);
  // A start-up told to end by a termination signal makes no further table.
  for (int i = 0; i < count && !StartupInterrupted(); ++i) {
    // EnsureTable has shown the box of a table it could not make.
    (void)EnsureTable(&local, types[i]);
  }
}


// Renames itr.dbf, itr.cdx and itr.fpt with one time stamp when one of them has outgrown the
// engine's file-size limit, and tells the user.
void ArchiveOversizedResults(const std::string& folder) {
  for (const char* ext : {"dbf", "cdx", "fpt"}) {
    const std::string path = folder + "itr." + ext;
    if (!PathExists(path) || GetFileSizeByName(path) <= RESULTS_TABLE_SIZE_LIMIT) {
      continue;
    }
    const LocalTime now = LocalNow();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "itr_%04d%02d%02d_%02d%02d%02d.", now.year, now.month, now.day, now.hour,
                  now.minute, now.second);
    std::string last;
    for (const char* e : {"dbf", "cdx", "fpt"}) {
      const std::string renamed = folder + stamp + e;
      std::error_code ec;
      fs::rename(folder + "itr." + e, renamed, ec);
      if (!ec) {
        last = renamed;
      }
    }
    ShowMessageBox(nullptr,
                   "WARNING: Results Database Table exceeded maximum size of 1.5GB.  This table has been "
                   "archived:\n\n" + last,
                   "Table Size Overflow", MB_OK | MB_ICONWARNING);
    return;
  }
}

// A new Results Database starts with the current one's settings, without its result counter and
// without the per-setup result flags.
void SeedFromCurrentDatabase(TableHandle* local) {
  DatabaseLockGuard lock;
  if (ResultsDb.folder.empty() || ResultsDb.folder == local->folder) {
    return;
  }
  for (const char* file : {"cfg.dbf", "cfg.cdx"}) {
    // Best effort: a file not copied is missing later, where its reader reports it.
    (void)CopyFileBytes(ResultsDb.folder + file, local->folder + file, 0);
  }
  if (!PathExists(local->folder + "cfg.dbf")) {
    return;
  }
  // Best effort: a setting that cannot be stored reads back as before.
  (void)PutSettingInt(local, SETTING_RESULT_COUNTER, 0, 0);
  std::vector<int32_t> flagged;
  SettingRecord r{};
  r.ident = SETTING_SETUP_RESULT_FLAG;
  const int where[] = {0, -1};
  std::string error;
  for (int rc = cbselectfirstasc(nullptr, local, &r, where, nullptr, &error); rc == 0;
       rc = cbselectnextasc(nullptr, local, &r, &error)) {
    flagged.push_back(r.seq);
  }
  for (const int32_t seq : flagged) {
    SettingRecord zero{};
    zero.ident = SETTING_SETUP_RESULT_FLAG;
    zero.seq = seq;
    // Seeding is best effort, as the copy of cfg and the counter reset above are.
    (void)cbupdate(nullptr, local, &zero, nullptr, 0, &error);
  }
}

}  // namespace

bool IsSafeDatabaseName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

int EnsureSystemTables() {
  EnsureTables(SystemPath, SystemTableSet, SYSTEM_TABLE_COUNT);
  return 0;
}

int EnsureSecuritiesTables() {
  EnsureTables(PricesPath, SecuritiesTableSet, SECURITIES_TABLE_COUNT);
  return 0;
}

int EnsureTemplateTables() {
  const std::string folder = TemplateFolder();
  if (GetSettingInt(&SystemDb, SETTING_TEMPLATES_VERSION, 0) != TEMPLATES_VERSION) {
    // Templates made by an older catalogue are made again once.
    // Best effort: what cannot be deleted now stays until the next clean-up.
    (void)DeleteMatchingFiles(folder, "*.*");
    // Best effort: a setting that cannot be stored reads back as before.
    (void)PutSettingInt(&SystemDb, SETTING_TEMPLATES_VERSION, 0, TEMPLATES_VERSION);
  }
  // A folder that cannot be made fails the first file written into it, which reports it.
  (void)CreateFolderPath(folder);
  const int templates[] = {TABLE_DTA, TABLE_DTL, TABLE_OCR};
  EnsureTables(folder, templates, 3);
  return 0;
}

int OpenResultsDatabase(WindowHandle, const std::string& name) {
  if (!IsSafeDatabaseName(name)) {
    LogEvent(EVENT_ERROR, "Results Database name refused: " + name);
    return 0;
  }
  TableHandle local;
  // A folder that cannot be made fails the table's open, which reports it.
  (void)SetTableDirectory(&local, ResultsPath + name);
  ArchiveOversizedResults(local.folder);
  if (!StartupInProgress && !PathExists(local.folder + "cfg.dbf")) {
    SeedFromCurrentDatabase(&local);
  }
  const int tables[] = {TABLE_CFG, TABLE_ITR, TABLE_QUE};
  EnsureTables(local.folder, tables, 3);
  return 0;
}

}  // namespace mv
