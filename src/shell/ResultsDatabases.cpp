/*
 * Lists, checks, prepares, switches to and deletes Results Databases, each one a folder directly
 * under ResultsPath. Before a name becomes a path, PrepareResultsDatabase, SwitchResultsDatabase
 * and DeleteResultsDatabase each run CheckResultsDatabaseName and IsSafeDatabaseName themselves.
 * Switching changes Database, the INI key and ResultsDb's folder together under the database lock.
 * Outside start-up it also stops the controller first and restarts it afterwards.
 */
#include "shell/ResultsDatabases.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "core/AppState.h"
#include "core/DataFolder.h"
#include "core/Files.h"
#include "core/Folders.h"
#include "core/Strings.h"
#include "db/CacheLoaders.h"
#include "db/DatabaseLock.h"
#include "db/TableHandle.h"
#include "db/TableSets.h"
#include "jobs/Controller.h"
#include "shell/SystemValues.h"
#include "shell/TableUpgrades.h"

namespace mv {
namespace {

// Characters of a UTF-8 text (continuation bytes not counted).
size_t CharacterCount(const std::string& text) {
  // Counts every byte that is not of the form 10xxxxxx: "é" (0xC3 0xA9) counts as 1, so the limit
  // of 25 is in characters, not bytes.
  return static_cast<size_t>(std::count_if(text.begin(), text.end(),
                                           [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string ResultsRoot() {
  std::string root = ResultsPath;
  EnsureTrailingSlash(root);
  return root;
}

// Names the offending character; field 1 is the name's entry.
DialogCheck InvalidCharacter(char c) {
  return {std::string("The character ") + c + " is not allowed in a Database Name.", "Invalid Character", 1};
}

}  // namespace

std::vector<ResultsDatabaseItem> ListResultsDatabases() {
  std::vector<ResultsDatabaseItem> items;
  const std::string root = ResultsRoot();
  FileFind find;
  for (int r = FileFindFirst(root + "*", find, FIND_FOLDERS_NO_DOTS); r == 0; r = FileFindNext(find)) {
    if (CharacterCount(find.name) > kResultsDatabaseNameLimit) continue;
    struct stat st {};
    // lstat does not follow links, so a link to a folder fails S_ISDIR and is left out.
    if (::lstat((root + find.name).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    items.push_back({find.name, GetTreeSize(root + find.name + "/")});
  }
  FileFindClose(find);
  // Compared after ASCII lowering, so "alpha" comes before "Beta", which plain byte order would
  // reverse.
  std::sort(items.begin(), items.end(), [](const ResultsDatabaseItem& a, const ResultsDatabaseItem& b) {
    return ToLowerAscii(a.name) < ToLowerAscii(b.name);
  });
  return items;
}

std::string FormatDatabaseSize(int64_t bytes) {
  // Hundredths of a megabyte, rounded half up, in whole numbers: exact at any size.
  const unsigned __int128 hundredths =
      (static_cast<unsigned __int128>(std::max<int64_t>(bytes, 0)) * 100 + 524288) / 1048576;
  // Example: 1,572,864 bytes gives (157,286,400 + 524,288) / 1,048,576 = 150, shown as "1.50 MB".
  // The smallest size shown as "0.01 MB" is 5,243 bytes, and a negative size shows "0.00 MB".
  char text[64];
  std::snprintf(text, sizeof text, "%llu.%02u MB", static_cast<unsigned long long>(hundredths / 100),
                static_cast<unsigned>(hundredths % 100));
  return text;
}

std::string TrimDatabaseName(std::string name) {
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
  return name;
}

DialogCheck CheckResultsDatabaseName(const std::string& name) {
  if (name.empty()) return {"A Database Name is required.", "Missing Entry", 1};
  const size_t bad = name.find_first_of("\\/:*?\"<>|");
  if (bad != std::string::npos) return InvalidCharacter(name[bad]);
  // The name is a folder of its own under the results folder.
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      return {"A Database Name cannot hold control characters.", "Invalid Character", 1};
    }
  }
  // front() and back() are safe here because an empty name already returned at the first check.
  if (name.front() == '.' || name.front() == ' ' || name.back() == '.' || name.back() == ' ') {
    return {"A Database Name cannot begin or end with a dot or a blank.", "Invalid Character", 1};
  }
  return {};
}

bool IsCurrentResultsDatabase(const std::string& name) { return EqualsNoCase(name, Database); }

int PrepareResultsDatabase(WindowHandle owner, const std::string& name) {
  // Checked again here, apart from the dialog, before the name is used in any path.
  if (!CheckResultsDatabaseName(name).Passed() || !IsSafeDatabaseName(name)) return 1;
  if (OpenResultsDatabase(owner, name) != 0) return 1;
  const std::string folder = ResultsRoot() + name + "/";
  for (const char* table : {"cfg.dbf", "itr.dbf", "que.dbf"}) {
    // A name that opened but lacks any of the three tables counts as failed.
    if (!PathExists(folder + table)) return 1;
  }
  return 0;
}

int SwitchResultsDatabase(const std::string& name) {
  if (!CheckResultsDatabaseName(name).Passed() || !IsSafeDatabaseName(name)) return 1;
  // During start-up the controller is neither stopped nor restarted, and no values or caches are
  // loaded.
  const bool starting = StartupInProgress.load() != 0;
  if (!starting) StopController();
  {
    // All three change under the database lock, so code that holds the lock sees the name and
    // ResultsDb's folder change together.
    DatabaseLockGuard lock;
    Database = name;
    // Best effort: a key that cannot be written reads back as its default.
    (void)WriteProgramIniKey("Database", name);
    // A folder that cannot be made fails the table's open, which reports it.
    (void)SetTableDirectory(&ResultsDb, ResultsRoot() + name);
  }
  if (starting) return 0;
  LoadResultsDatabaseValues();
  LoadResultSectorCache();
  WidenQueueName(&ResultsDb);
  // Returns 1 only when the controller fails to start; the loading steps before it report nothing.
  return StartController() == 0 ? 0 : 1;
}

DialogCheck CheckDeleteResultsDatabase(const std::string& selected) {
  if (selected.empty()) return {"No items are currently selected.", "No Items", 0};
  if (IsCurrentResultsDatabase(selected)) {
    return {"You cannnot delete the selected Results Database because it is currently in use by Morvelandium.  To "
            "delete it you must first switch to a different Results Database.",
            "No Items", 0};
  }
  return {};
}

int DeleteResultsDatabase(const std::string& name) {
  // Only a folder directly under the results folder, never the current one.
  if (!IsSafeDatabaseName(name) || !CheckResultsDatabaseName(name).Passed() ||
      !CheckDeleteResultsDatabase(name).Passed()) {
    return 1;
  }
  return DeleteFolderTree(ResultsRoot() + name + "/") == 0 ? 0 : 1;
}

}  // namespace mv
