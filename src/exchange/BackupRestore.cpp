#include "exchange/BackupRestore.h"

#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <vector>

#include "core/AppState.h"
#include "core/DataFolder.h"
#include "core/EventSink.h"
#include "core/Files.h"
#include "core/Folders.h"
#include "core/IniFile.h"
#include "core/LookupCache.h"
#include "db/CacheLoaders.h"
#include "db/DatabaseLock.h"
#include "db/TableCatalogue.h"
#include "db/TableEngine.h"
#include "db/TableHandle.h"
#include "db/TableOpen.h"
#include "db/TableSets.h"
#include "exchange/ZipArchive.h"
#include "jobs/Controller.h"
#include "shell/RestoreSwap.h"
#include "shell/ResultsUpgrade.h"
#include "shell/Startup.h"
#include "shell/StartupUpgrades.h"
#include "shell/SystemValues.h"
#include "shell/TableUpgrades.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

// The folders a restore replaces whole; logs/, the settings file and the libraries are
// overwritten file by file instead.
const char* const kReplacedFolders[] = {"system", "oneclick", "RIVidirav", "Symbols", "Sectors", "results"};

std::string FolderWithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

bool ZipHoldsEntry(const std::string& path, const char* entry) {
  int code = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (!za) return false;
  const bool found = zip_name_locate(za, entry, 0) >= 0;
  zip_discard(za);
  return found;
}

bool StartsWithPrefix(const std::string& comment) {
  const std::string prefix = kBackupCommentPrefix;
  return comment.compare(0, prefix.size(), prefix) == 0;
}

// The folder named by a key of the settings file at `ini` when the key is set: it must be a
// folder directly inside the data folder. 0 with its name there (empty when the key is not
// set), 1 with the reason when it lies anywhere else.
int FolderKeyInside(const std::string& ini, const char* key, const std::string& data, std::string& name,
                    std::string& error) {
  name.clear();
  std::string value = ReadIniValue(ini, "Morvelandium", key);
  while (!value.empty() && value.back() == ' ') value.pop_back();
  if (value.empty()) return 0;
  const std::string folder = ProgramFolderSetting(value, "");
  std::error_code ec;
  const fs::path resolved = fs::weakly_canonical(fs::path(folder).lexically_normal(), ec);
  fs::path root = fs::weakly_canonical(fs::path(data), ec);
  if (!root.has_filename()) root = root.parent_path();
  fs::path inside = resolved;
  if (!inside.has_filename()) inside = inside.parent_path();
  if (!fs::path(folder).is_absolute() || inside.parent_path() != root ||
      inside.filename().empty() || inside.filename() == "." || inside.filename() == "..") {
    error = std::string(key) + " of Morvelandium.ini names a folder outside the data folder: " + value;
    return 1;
  }
  name = inside.filename().string();
  return 0;
}

// The table type of each catalogue table by its file name.
std::map<std::string, TableType> TablesByFileName() {
  std::map<std::string, TableType> tables;
  for (TableType type = 0; type < 1000; ++type) {
    if (const TableDefinition* definition = FindTableDefinition(type)) tables.emplace(definition->name, type);
  }
  return tables;
}

// Opens every table of the folder that the catalogue knows; 0, or 1 naming the one that failed.
int OpenEveryTable(const std::string& folder, std::string& error) {
  static const std::map<std::string, TableType> tables = TablesByFileName();
  std::error_code ec;
  std::vector<std::string> names;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (it->path().extension() == ".dbf") names.push_back(it->path().stem().string());
  }
  DatabaseLockGuard lock;
  for (const std::string& name : names) {
    auto found = tables.find(name);
    if (found == tables.end()) continue;
    TableHandle handle;
    InitTableHandle(&handle);
    handle.folder = FolderWithSlash(folder);
    if (OpenTable(&handle, found->second) != 0) {
      error = "the table " + FolderWithSlash(folder) + name + ".dbf of the backup does not open: " + handle.errorText;
      return 1;
    }
    (void)CloseTable(&handle);
  }
  return 0;
}

}  // namespace

RestoreFileCheck CheckRestoreFile(std::string path) {
  while (!path.empty() && path.back() == ' ') path.pop_back();
  if (path.empty()) return {"A valid filename is required.", "Field Validation", MB_OK | MB_ICONINFORMATION};
  if (!PathExists(path)) return {"The selected file was not found.", "File Not Found", MB_OK | MB_ICONINFORMATION};
  ZipReader reader;
  std::string comment, error;
  if (reader.ReadComment(path, comment, error) != 0) {
    return {"Restore Failed: " + error, "Error", MB_OK | MB_ICONWARNING};
  }
  // An export file carries the same comment; only a backup holds the system database.
  if (!StartsWithPrefix(comment) || !ZipHoldsEntry(path, kBackupSystemEntry)) {
    return {kNotABackupText, "Invalid Backup", MB_OK | MB_ICONINFORMATION};
  }
  return {};
}

int RestoreDataFolder(RestoreOrder& order) {
  order.error.clear();
  const std::string data = FolderWithSlash(order.dataFolder);
  const std::string staging = data + kRestoreStagingFolder;
  auto fail = [&](const std::string& text) {
    order.error = "Restore Failed: " + text;
    // Best effort: what cannot be deleted now stays until the next clean-up.
    (void)DeleteFolderTree(staging);
    return 1;
  };
  if (const RestoreFileCheck check = CheckRestoreFile(order.backupFile); !check.Passed()) {
    order.error = check.text;
    return 1;
  }
  // The folders the live settings name are replaced too: they must lie inside the data folder.
  std::vector<std::string> folders(std::begin(kReplacedFolders), std::end(kReplacedFolders));
  std::string error;
  for (const char* key : {"SystemPath", "ResultsPath"}) {
    std::string name;
    if (FolderKeyInside(data + "Morvelandium.ini", key, data, name, error) != 0) return fail(error);
    if (!name.empty() && std::find(folders.begin(), folders.end(), name) == folders.end()) folders.push_back(name);
  }

  // A staging folder left by an earlier attempt is not ours to reuse.
  // A failed step keeps the journal, so the next start tries again.
  (void)RecoverInterruptedRestore(data);
  if (DeleteFolderTree(staging) != 0) return fail("could not empty " + staging);
  if (CreateFolderPath(staging) != 0) return fail("could not create " + staging);
  ZipReader reader;
  double next = 0.1;
  reader.SetProgress([&](double done) {
    static const char* const kPoints[] = {"extract10", "extract20", "extract30", "extract40", "extract50",
                                          "extract60", "extract70", "extract80", "extract90"};
    while (next < 0.95 && done >= next) {
      PassRestorePoint(kPoints[static_cast<int>(next * 10 + 0.5) - 1]);
      next += 0.1;
    }
  });
  if (reader.Extract(order.backupFile, staging, error) != 0) return fail(error);

  // The staged installation must stand on its own before it replaces anything.
  if (!PathExists(staging + kBackupSystemEntry)) {
    order.error = kNotABackupText;
    // Best effort: what cannot be deleted now stays until the next clean-up.
    (void)DeleteFolderTree(staging);
    return 1;
  }
  for (const char* key : {"SystemPath", "ResultsPath"}) {
    std::string name;
    if (FolderKeyInside(staging + "Morvelandium.ini", key, data, name, error) != 0) return fail(error);
  }
  if (OpenEveryTable(staging + "system", error) != 0) return fail(error);
  std::error_code ec;
  for (auto it = fs::directory_iterator(staging + "results", ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    if (it->is_directory(ec) && OpenEveryTable(it->path().string(), error) != 0) return fail(error);
  }
  PassRestorePoint("verified");

  {
    DatabaseLockGuard lock;
    if (CommitRestoreSwap(data, folders, error) != 0) {
      order.error = "Restore Failed: " + error;
      return 1;
    }
  }
  return 0;
}

RestoreOutcome RestoreThread(RestoreOrder& order, WindowHandle owner, const std::function<void()>& closeProgram) {
  LogEvent(EVENT_INFO, "Restoring system from file: " + order.backupFile);
  if (order.status) {
    order.status->title = "Restore Status";
    // Without a box the task goes on (the failure is logged).
    (void)ShowStatusDialog(*order.status);
    SetStatusLine(*order.status, 0, "Restoring System Files...");
    SetStatusLine(*order.status, 1, "Please Wait...");
  }
  StopController();
  if (RestoreDataFolder(order) != 0) {
    if (order.status) CloseStatusDialog(*order.status);
    ShowMessageBox(owner, order.error, "Error", MB_OK | MB_ICONWARNING);
    // Nothing was replaced unless the swap itself failed part way (it is then finished at the
    // next start); the warning is for that case only.
    if (PathExists(FolderWithSlash(order.dataFolder) + kRestoreJournal)) {
      ShowMessageBox(owner, kRestoreFailedWarning, "Warning", MB_OK | MB_ICONWARNING);
      return RestoreOutcome::Failed;
    }
    // A controller that cannot start leaves the jobs queued.
    (void)StartController();
    return RestoreOutcome::Failed;
  }

  // The restored settings file may name other folders and another Results Database.
  ResultsPath = ProgramFolderSetting(ReadProgramIniKey("ResultsPath"), GetDataFolder() + "results/");
  SystemPath = ProgramFolderSetting(ReadProgramIniKey("SystemPath"), GetDataFolder() + "system/");
  std::string name = ReadProgramIniKey("Database");
  if (name.empty() || !IsSafeDatabaseName(name)) name = DEFAULT_RESULTS_DATABASE;
  Database = name;
  // A folder that cannot be made fails the table's open, which reports it.
  (void)SetTableDirectory(&SystemDb, SystemPath);
  (void)SetTableDirectory(&ResultsDb, ResultsPath + Database);
  EnsureSystemTables();
  OpenResultsDatabase(nullptr, Database);
  EnsureTemplateTables();
  RunUpgradesAfterRestore();
  for (auto upgrade : {RunResultsUpgradeV1, RunResultsUpgradeV2, RunResultsUpgradeV2b, RunResultsUpgradeV3}) {
    if (upgrade(owner, 0) != 0) {
      // The restored Results Database cannot be used without its upgrade: the program ends
      // through its orderly shut-down rather than at once.
      if (order.status) CloseStatusDialog(*order.status);
      if (closeProgram) closeProgram();
      return RestoreOutcome::ShutDown;
    }
  }
  WidenQueueName(&ResultsDb);
  LoadSystemValues();
  LoadResultsDatabaseValues();
  LoadExchangeNameCache();
  LoadPriceFieldAliases();
  LoadReservedNames();
  LoadEmbeddedValueCache();
  LoadCustomFormulaCache();
  LoadFunctionNameTable();
  LoadColumnWidths();
  LoadResultSectorCache();
  // A controller that cannot start leaves the jobs queued.
  (void)StartController();
  if (order.status) CloseStatusDialog(*order.status);
  ShowMessageBox(owner, kRestoreDoneText, "Complete", MB_OK | MB_ICONINFORMATION);
  if (closeProgram) closeProgram();
  return RestoreOutcome::Restored;
}

}  // namespace mv
