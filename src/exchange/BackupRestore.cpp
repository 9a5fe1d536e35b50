#include "exchange/BackupRestore.h"

#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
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

// The folders a restore replaces whole, besides the results folders it brings back; logs/, the
// settings file and the libraries are overwritten file by file instead.
const char* const kReplacedFolders[] = {"system", "oneclick", "RIVidirav", "Symbols", "Sectors"};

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

// The folders whose loss a restore must never cause unless it brings them back: the results
// folders (and a system folder of another name) that either settings file names.
bool BringsBack(const std::string& staging, const std::string& name) {
  std::error_code ec;
  return fs::symlink_status(staging + name, ec).type() == fs::file_type::directory;
}

// True when the path holds something other than a real folder, or has a link or a file
// among the folders that lead to it below `root`.
bool LeadsThroughNonFolder(const fs::path& root, const fs::path& relative) {
  fs::path at = root;
  std::error_code ec;
  for (const fs::path& part : relative.parent_path()) {
    at /= part;
    const fs::file_type type = fs::symlink_status(at, ec).type();
    if (type == fs::file_type::not_found) return false;
    if (type != fs::file_type::directory) return true;
  }
  return false;
}

// Every top-level entry of the staged backup must be one the swap can put in place: a folder it
// replaces, logs/ (merged file by file into a real logs folder), or a file (the settings file,
// a library) whose name in the data folder is free or a plain file. 0, or 1 with the reason.
int CheckStagedEntries(const std::string& data, const std::string& staging, const std::vector<std::string>& folders,
                       std::string& error) {
  std::error_code ec;
  std::vector<fs::directory_entry> entries;
  for (auto it = fs::directory_iterator(staging, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    entries.push_back(*it);
  }
  if (ec) {
    error = "could not read " + staging;
    return 1;
  }
  for (const fs::directory_entry& entry : entries) {
    const std::string name = entry.path().filename().string();
    const fs::file_type type = entry.symlink_status(ec).type();
    const fs::file_type live = fs::symlink_status(data + name, ec).type();
    if (type == fs::file_type::directory) {
      if (std::find(folders.begin(), folders.end(), name) != folders.end()) continue;
      if (name != "logs") {
        error = "the backup holds a folder that is not part of a backup: " + name;
        return 1;
      }
      if (live != fs::file_type::not_found && live != fs::file_type::directory) {
        error = "the backup's logs cannot replace " + data + name + ", which is not a folder";
        return 1;
      }
      for (auto it = fs::recursive_directory_iterator(entry.path(), ec); !ec && it != fs::recursive_directory_iterator();
           it.increment(ec)) {
        if (it->symlink_status(ec).type() != fs::file_type::regular) continue;
        const fs::path relative = it->path().lexically_relative(entry.path());
        const fs::file_type target = fs::symlink_status(fs::path(data + name) / relative, ec).type();
        if (LeadsThroughNonFolder(data + name, relative) ||
            (target != fs::file_type::not_found && target != fs::file_type::regular)) {
          error = "the backup's log " + name + "/" + relative.generic_string() + " cannot replace what the data folder holds there";
          return 1;
        }
      }
      continue;
    }
    const bool reserved = name + "/" == kRestoreStagingFolder || name + "/" == kRestoreOldFolder ||
                          name.starts_with(kRestoreJournal);
    if (type != fs::file_type::regular || reserved ||
        (live != fs::file_type::not_found && live != fs::file_type::regular)) {
      error = "the backup holds a file named like a folder or file of the data folder that it cannot replace: " + name;
      return 1;
    }
  }
  return 0;
}

bool SameContents(const std::string& a, const std::string& b) {
  std::ifstream left(a, std::ios::binary), right(b, std::ios::binary);
  if (!left || !right) return false;
  std::istreambuf_iterator<char> end;
  return std::equal(std::istreambuf_iterator<char>(left), end, std::istreambuf_iterator<char>(right), end);
}

// The library files (every top-level file but the settings file) that the backup would add to
// the data folder or put in place of a different file of the same name.
std::vector<std::string> NewLibraryFiles(const std::string& data, const std::string& staging) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = fs::directory_iterator(staging, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name == "Morvelandium.ini" || it->symlink_status(ec).type() != fs::file_type::regular) continue;
    if (!SameContents(it->path().string(), data + name)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Asks before the backup's new or changed library files go into the data folder (No unless the
// user says Yes); on No they are removed from the staged backup and the rest is restored.
void ConfirmLibraryFiles(const std::string& data, const std::string& staging, WindowHandle owner) {
  const std::vector<std::string> libraries = NewLibraryFiles(data, staging);
  if (libraries.empty()) return;
  std::string text =
      "The backup file holds these library files of custom formulas, which this data folder does not have or "
      "has in another version:\n\n";
  for (const std::string& name : libraries) text += "    " + name + "\n";
  text += "\nA library file is program code that runs inside Morvelandium.  Put them into the data folder, "
          "replacing files of the same name?  Answer No unless you trust the source of this backup file.";
  if (ShowMessageBox(owner, text, "Restore Library Files", MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES) return;
  std::error_code ec;
  for (const std::string& name : libraries) fs::remove(staging + name, ec);
}

}  // namespace

int SettingFolderInDataFolder(const std::string& ini, const char* key, const std::string& data, bool anyDepth,
                              std::string& name, std::string& error) {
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
  const fs::path relative = inside.lexically_relative(root);
  const bool below = !relative.empty() && *relative.begin() != ".." && *relative.begin() != ".";
  if (!fs::path(folder).is_absolute() || !below || (!anyDepth && inside.parent_path() != root)) {
    error = std::string(key) + " of Morvelandium.ini names a folder outside the data folder: " + value;
    return 1;
  }
  name = anyDepth ? relative.generic_string() : inside.filename().string();
  return 0;
}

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
  // The folders the live settings name must lie inside the data folder; they are replaced only
  // when the backup brings them back.
  std::vector<std::string> systemNames = {"system"}, resultsNames = {"results"};
  std::string error;
  auto takeFolderKeys = [&](const std::string& ini) {
    std::string name;
    if (SettingFolderInDataFolder(ini, "SystemPath", data, false, name, error) != 0) return 1;
    if (!name.empty()) systemNames.push_back(name);
    if (SettingFolderInDataFolder(ini, "ResultsPath", data, false, name, error) != 0) return 1;
    if (!name.empty()) resultsNames.push_back(name);
    return 0;
  };
  if (takeFolderKeys(data + "Morvelandium.ini") != 0) return fail(error);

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
  if (takeFolderKeys(staging + "Morvelandium.ini") != 0) return fail(error);
  std::string prices;
  if (SettingFolderInDataFolder(staging + "Morvelandium.ini", "PricesPath", data, true, prices, error) != 0) {
    return fail(error);
  }
  // The folders every backup is made of are replaced whole (one the backup lacks was empty);
  // a results or system folder only when the backup holds it. Every table it brings must open.
  std::vector<std::string> folders(std::begin(kReplacedFolders), std::end(kReplacedFolders));
  for (const auto* names : {&systemNames, &resultsNames}) {
    for (const std::string& name : *names) {
      if (!BringsBack(staging, name) || std::find(folders.begin(), folders.end(), name) != folders.end()) continue;
      folders.push_back(name);
    }
  }
  if (CheckStagedEntries(data, staging, folders, error) != 0) return fail(error);
  for (const std::string& name : systemNames) {
    if (BringsBack(staging, name) && OpenEveryTable(staging + name, error) != 0) return fail(error);
  }
  std::error_code ec;
  for (const std::string& name : resultsNames) {
    if (!BringsBack(staging, name)) continue;
    for (auto it = fs::directory_iterator(staging + name, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec) && OpenEveryTable(it->path().string(), error) != 0) return fail(error);
    }
  }
  ConfirmLibraryFiles(data, staging, order.owner);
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
  if (order.owner == nullptr) order.owner = owner;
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
