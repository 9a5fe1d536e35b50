/*
 * Hands out a fixed ring of numbered scratch folders under the data folder and empties or removes
 * them, each step under the database lock. A single file-level counter, advanced only by
 * TakeOneClickTempFolder, picks the next folder and has no locking of its own.
 */
#include "analysis/TempReportFolders.h"

#include <cstdio>
#include <string>

#include "core/DataFolder.h"
#include "core/Folders.h"
#include "core/JobControl.h"
#include "db/DatabaseLock.h"
#include "db/TableCatalogue.h"
#include "db/TableOpen.h"

namespace mv {
namespace {

int32_t TempFolderCounter = 0;

}  // namespace

int TakeOneClickTempFolder(TableHandle& handle) {
  // With five folders, the increment after folder 5 gives 6, which resets the counter to 1.
  if (++TempFolderCounter > kOneClickTempFolders) TempFolderCounter = 1;
  const std::string folder = GetDataFolder() + "ocs_temp" + std::to_string(TempFolderCounter) + "/";
  DatabaseLockGuard lock;
  const bool made = SetTableDirectory(&handle, folder) == 0;
  // A failed SetTableDirectory stops here before any file is deleted.
  if (!made || DeleteMatchingFiles(folder, "*") != 0 || EnsureTable(&handle, TABLE_DTA) != 0 ||
      EnsureTable(&handle, TABLE_DTL) != 0) {
    char text[600];
    std::snprintf(text, sizeof text, kClearTempFolderErrorText, folder.c_str());
    JobErrorText.Set(text);
    JobFailed = 1;
    return 1;
  }
  return 0;
}

void EmptyOneClickTempFolder(const TableHandle& handle) {
  DatabaseLockGuard lock;
  // What is left behind is emptied again before the folder's next use.
  (void)DeleteMatchingFiles(GetTableDirectory(&handle), "*");
}

int RemoveOneClickTempFolders(const std::string& dataFolder) {
  DatabaseLockGuard lock;
  int failed = 0;
  for (int32_t n = 1; n <= kOneClickTempFolders; ++n) {
    if (DeleteFolderTree(dataFolder + "ocs_temp" + std::to_string(n) + "/") != 0) ++failed;
  }
  return failed;
}

int32_t LastOneClickTempFolder() { return TempFolderCounter; }

}  // namespace mv
