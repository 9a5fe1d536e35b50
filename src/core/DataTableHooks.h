// What the data-folder operations and the maintenance scripts need from the table layer and
// from the backup, which sit above the core utilities. The table layer (and the backup)
// register their functions here at start-up; core code calls them through this table and
// never links against the layers above it. A hook that was never registered is empty: the
// callers then do without it (no lock to take, no library files, no setting) and say so where
// it matters.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mv {

// The databases that keep numbered settings.
enum class SettingsDatabase : int32_t {
  System = 0,
  Securities = 1,
};

// Numbered settings used here.
constexpr int32_t SETTING_CONDITIONS_COUNTER = 238;  // securities database: the cdn counter
constexpr int32_t SETTING_MAINTENANCE_PHASE_B = 401;  // system database: last phase-B script

// A backup of a data folder into a zip file, as the backup routine takes it.
struct BackupRequest {
  int32_t kind = 0;  // 2: run on the calling thread, no status window, no job progress
  std::string backupFile;
  std::string dataFolder;
  std::string message;  // the backup's result text
};

struct DataTableHooks {
  // The program-wide database lock (re-entrant).
  std::function<void()> lockDatabase;
  std::function<void()> unlockDatabase;
  // The library file names of the custom formulas of type 0 (library formulas) in table usr
  // of the given data folder's system database. The caller holds the database lock.
  std::function<std::vector<std::string>(const std::string& dataFolder)> libraryFileNames;
  // Empties table cdn of the securities database; 0 when done.
  std::function<int()> emptyConditionsTable;
  // The int value of a numbered setting: 0 and the value when read, else 1.
  std::function<int(SettingsDatabase database, int32_t ident, int32_t& value)> readSettingInt;
  // Sets the int value of a numbered setting; 0 when written.
  std::function<int(SettingsDatabase database, int32_t ident, int32_t value)> writeSettingInt;
  // The backup routine; leaves its result text in the request's message.
  std::function<void(BackupRequest& request)> backup;
};

// Registers the hooks (an empty set removes them). Returns the previous set.
DataTableHooks SetDataTableHooks(DataTableHooks hooks);
// A copy of the registered hooks.
DataTableHooks GetDataTableHooks();

// Holds the database lock through the hooks for its lifetime (nothing when none is registered).
class HookDatabaseLock {
 public:
  HookDatabaseLock();
  ~HookDatabaseLock();
  HookDatabaseLock(const HookDatabaseLock&) = delete;
  HookDatabaseLock& operator=(const HookDatabaseLock&) = delete;

 private:
  std::function<void()> unlock_;
};

}  // namespace mv
