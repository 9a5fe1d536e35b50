// The backup of a data folder into one zip file (".mvb"): the system database, the settings
// file, the custom-formula libraries, the OneClick, signal, symbol-list, sector and log folders,
// and the files of each Results Database (in the results folder Morvelandium.ini names, which
// must lie directly inside the data folder), in that order, under names relative to the data
// folder, closed with the backup comment. Prices, indexes, fundamentals and every other folder
// stay out.
//
// The database lock is held only while the table folders (system/, oneclick/ and each Results
// Database) are copied into a snapshot folder under the data folder's temp/; the compression
// reads the snapshot and the other folders with the lock released, so jobs and windows go on
// working while a large backup is written. A backup that fails, is cancelled or is killed leaves
// the file at its path as it was (an earlier backup of that name stays whole); the temporary
// files of a killed one are removed by the next start (beside the file, by the next backup of
// that name too).
//
// Three starters: the Backup System dialog (origin 0, with its status box), the backup job of
// the Processor (origin 1: dated names, and pruning once the new file is in place) and
// RunBackupRequest (origin 2, on the caller's thread).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "core/StatusDialog.h"
#include "db/SettingCatalogue.h"

namespace mv {

enum class BackupOrigin : int32_t { Dialog = 0, Job = 1, Caller = 2 };

// The default file of the Backup System dialog, below the data folder.
inline constexpr const char* kDefaultBackupName = "backups/MyBackup.mvb";
// What a job's backup path holds in place of the day's date.
inline constexpr const char* kBackupDatePattern = "YYYYMMDD";

struct BackupOrder {
  BackupOrigin origin = BackupOrigin::Caller;
  std::string path;        // the backup file; for a job still holding "YYYYMMDD"
  std::string dataFolder;  // ends with "/"
  int32_t keepCount = 0;   // a job's number of dated backups to keep
  // The dialog's status box: its lines are set and its cancel flag is read (may be null).
  StatusRequest* status = nullptr;
  // Also stops the backup when it becomes non-zero (a job's stop request).
  const std::atomic<int32_t>* stopFlag = nullptr;
  // The share of the compression done, 0 to 1, on the backup's thread (may be empty).
  std::function<void(double)> progress;

  // Results.
  std::string error;       // empty when the backup succeeded
  bool cancelled = false;  // stopped by Cancel (no error text then)
  std::string written;     // the file written (a job's with the date in its name)
  double lockedSeconds = 0;  // how long the database lock was held
};

// Performs one backup (the steps common to every origin): 0 when the file was written, 1 when
// it failed (`error`) or was cancelled (`cancelled`); either way the file at the path
// is as it was before.
int RunBackup(BackupOrder& order);

// One backup with what its origin adds: the dialog's status box and result messages (a
// success or a cancel calls `closeDialog`), the job's progress, pruning, dated name and
// outcome, or nothing for origin 2.
void BackupThread(BackupOrder& order, const std::function<void()>& closeDialog = {});

// Deletes the oldest dated backups next to `path` (whose file name holds "YYYYMMDD") so that,
// with the backup about to be written, `keep` remain; or, given the backup just `written`, so
// that `keep` remain with it (that file is never deleted; a keep of 0 or 1 leaves it alone). 0.
int PruneBackups(const std::string& path, int32_t keep, const std::string& written = {});
// The path with the first "YYYYMMDD" of its file name (else of the path) replaced by the date
// (YYYYMMDD as an integer).
std::string DatedBackupPath(const std::string& path, int32_t date);

// The backup job's body: reads the QueuedBackupRequest of the running job.
void RunBackupJob();

// Registers the backup routine of RunBackupRequest and the "BackupThread" job body.
void RegisterBackupServices();

}  // namespace mv
