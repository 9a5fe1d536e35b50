/*
 * Converts each qualifying Results Database's itr table to the catalogue's current layout on a
 * worker thread. RunResultsUpgrade first settles interrupted swaps and looks for a qualifying
 * folder under the database lock; only then does a window runner, or RunWithoutWindow, drive
 * ResultsUpgradeDialogLogic. The worker backs up the data folder, asks through the shared
 * ResultsUpgradeJob when the backup fails, copies each itr into temp/ and swaps it in through
 * itr_save files. Status, bar and answers pass through the job under its mutex, and Tick turns the
 * end into 0 or 1.
 */
#include "shell/ResultsUpgrade.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "core/AppState.h"
#include "core/Clock.h"
#include "core/DataFolder.h"
#include "core/EventSink.h"
#include "core/Files.h"
#include "core/Folders.h"
#include "core/StartThread.h"
#include "core/TrackedAlloc.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/ResultsRecords.h"
#include "db/Settings.h"
#include "db/TableEngine.h"
#include "db/TableLayout.h"
#include "db/TableOpen.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

// Guards both hooks; each is copied under it and called outside it.
std::mutex g_upgradeHookMutex;
ResultsUpgradeMove g_move;
ResultsUpgradeWindowRunner g_runner;

// The order in which every loop here handles a table's files, which also sets the step numbers in
// SwapIn's messages.
const char* const kExtensions[] = {"cdx", "dbf", "fpt"};

// Deletes the destination first; a destination that does not exist (ENOENT) is not an error.
// Returns false when either step fails.
bool RealMove(const std::string& from, const std::string& to) {
  if (::unlink(to.c_str()) != 0 && errno != ENOENT) return false;
  return ::rename(from.c_str(), to.c_str()) == 0;
}

// Every rename in this file goes through here, so the hook set by SetResultsUpgradeMoveForTesting
// replaces each of them.
bool Move(const std::string& from, const std::string& to) {
  ResultsUpgradeMove move;
  {
    std::lock_guard guard(g_upgradeHookMutex);
    move = g_move;
  }
  return move ? move(from, to) : RealMove(from, to);
}

// Uses symlink_status, so a link, even one to a file, does not count, and neither does a path
// whose status cannot be read.
bool IsFile(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(path, ec));
}

// The Results Database folders under the results folder, by name (links are not followed).
std::vector<std::string> ResultsFolders() {
  std::vector<std::string> folders;
  std::error_code ec;
  // A results folder that cannot be read yields an empty list, because the error code ends the
  // iteration.
  for (const fs::directory_entry& entry : fs::directory_iterator(ResultsPath, ec)) {
    if (entry.is_symlink(ec) || !entry.is_directory(ec)) continue;
    // Each entry ends in "/", so file names can be appended directly.
    folders.push_back(entry.path().string() + "/");
  }
  // Sorted, so folders are counted and converted in the same order.
  std::sort(folders.begin(), folders.end());
  return folders;
}

// The field count of the folder's itr, or -1 when it does not open (a missing table is not
// waited for).
int ItrFieldCount(const std::string& folder, bool once) {
  TableHandle handle;
  handle.folder = folder;
  std::string path;
  // The table type is in the catalogue, so the path is always made.
  (void)BuildTablePath(&handle, TABLE_ITR, &path);
  // Checked before the open, so a missing itr.dbf returns -1 at once instead of being waited for.
  if (!IsFile(path)) return -1;
  const int rc = once ? OpenTableOnce(&handle, TABLE_ITR) : OpenTable(&handle, TABLE_ITR);
  if (rc != 0) return -1;
  const int fields = handle.fieldCount;
  CloseTable(&handle);
  return fields;
}

bool FolderQualifies(ResultsUpgradeVariant variant, const std::string& folder, bool once) {
  // V3 also needs all eight table files before itr is even opened.
  if (variant == ResultsUpgradeVariant::V3 && !IsCompleteResultsFolder(folder)) return false;
  const int fields = ItrFieldCount(folder, once);
  return fields >= 0 && QualifiesForUpgrade(variant, fields);
}

// Once the user cancelled, the window keeps saying so.
void SetStatus(ResultsUpgradeJob* job, const std::string& text) {
  std::lock_guard guard(job->mutex);
  if (job->cancel) return;
  job->status = text;
  job->steps.push_back(text);
}

void SetBar(ResultsUpgradeJob* job, int64_t max, int64_t pos) {
  std::lock_guard guard(job->mutex);
  job->barMax = max;
  job->barPos = pos;
  // Integer percent: 250 of 1,000 gives "25%", and a max of 0 gives "0%" instead of a division by
  // zero.
  job->percent = std::to_string(max > 0 ? pos * 100 / max : 0) + "%";
}

// The Trade Settings of a Results Database that the newest layout keeps with every result.
struct FolderTradeSettings {
  int32_t maintainEquity = 0;
  double equity = 0;
  double entryCommission = 0;
  double exitCommission = 0;
  double spread = 0;
  double slippage = 0;
};

FolderTradeSettings ReadFolderTradeSettings(const std::string& folder) {
  TableHandle db;
  db.folder = folder;
  // Each setting is read as text; text that is empty or not a number converts to 0 through atoi or
  // atof.
  const auto text = [&db](int32_t ident) {
    std::string value;
    GetSettingString(&db, ident, 0, &value);
    return value;
  };
  FolderTradeSettings s;
  s.maintainEquity = std::atoi(text(67).c_str());
  s.equity = std::atof(text(s.maintainEquity != 0 ? 69 : 68).c_str());
  s.entryCommission = std::atof(text(70).c_str());
  s.exitCommission = std::atof(text(71).c_str());
  s.spread = std::atof(text(72).c_str());
  s.slippage = std::atof(text(73).c_str());
  return s;
}

std::string FolderFile(const std::string& folder, const char* stem, const char* ext) {
  return folder + stem + "." + ext;
}

// Moves every kept old file back over the folder's itr files.
void PutOldFilesBack(const std::string& folder) {
  // Moves only saves that exist, so it can run after any step of a swap; the real move deletes the
  // itr file in the way first.
  for (const char* ext : kExtensions) {
    const std::string save = FolderFile(folder, "itr_save", ext);
    if (IsFile(save) && !Move(save, FolderFile(folder, "itr", ext))) {
      // The save stays where it is, so the next RecoverResultsUpgrades finds it again.
      LogEvent(EVENT_ERROR, "Results Database upgrade: " + save + " could not be put back; it is kept as it is");
    }
  }
}

// Records the text that Tick shows and logs it; each caller then returns Failed, which ends the
// run.
void Fail(ResultsUpgradeJob* job, const std::string& text) {
  job->errorText = text;
  job->error = true;
  LogEvent(EVENT_ERROR, "Results Database upgrade: " + text);
}

// Done advances the "N of total" count, Skipped moves on to the next folder, and Cancelled and
// Failed end the whole run.
enum class FolderResult { Done, Skipped, Cancelled, Failed };

// Swaps the new files of temp/ in: the old ones become itr_save.*, which are deleted once the
// new table is in place with every copied row. Any failure puts the old files back.
FolderResult SwapIn(ResultsUpgradeJob* job, const std::string& folder, int32_t copied) {
  const std::string temp = folder + "temp/";
  char text[600];
  int step = 0;
  // Steps 1 to 3 move the old cdx, dbf and fpt to itr_save, and steps 4 to 6 move temp/'s new ones
  // in. Example: "(5)" means the new itr.dbf failed to move after the old files were already
  // aside.
  for (const char* ext : kExtensions) {
    ++step;
    const std::string from = FolderFile(folder, "itr", ext);
    if (!Move(from, FolderFile(folder, "itr_save", ext))) {
      std::snprintf(text, sizeof text, "Unable to unlock table for upgrade (%d): %s", step, from.c_str());
      // Puts back whatever was already moved aside; after a failure at step 1 there is nothing to
      // put back.
      PutOldFilesBack(folder);
      // Best effort: what cannot be deleted now stays until the next clean-up.
      (void)DeleteFolderTree(temp);
      Fail(job, text);
      return FolderResult::Failed;
    }
  }
  for (const char* ext : kExtensions) {
    ++step;
    const std::string to = FolderFile(folder, "itr", ext);
    if (!Move(temp + "itr." + ext, to)) {
      std::snprintf(text, sizeof text, "Unable to unlock table for upgrade (%d): %s", step, to.c_str());
      // The saves go back over any new files already moved in, so the folder holds the old table
      // again.
      PutOldFilesBack(folder);
      (void)DeleteFolderTree(temp);
      Fail(job, text);
      return FolderResult::Failed;
    }
  }
  // The new table must hold every row before the old files go.
  TableHandle check;
  check.folder = folder;
  // Counted through a fresh handle on the moved-in files and compared with the row count the copy
  // reported.
  const int32_t stored = CountRecords(&check, TABLE_ITR);
  if (stored != copied) {
    std::snprintf(text, sizeof text, "The upgraded table %sitr.dbf holds %d of %d rows", folder.c_str(),
                  static_cast<int>(stored), static_cast<int>(copied));
    PutOldFilesBack(folder);
    // Best effort: what cannot be deleted now stays until the next clean-up.
    (void)DeleteFolderTree(temp);
    Fail(job, text);
    return FolderResult::Failed;
  }
  // Runs only after the counts match; from here the old table is gone.
  for (const char* ext : kExtensions) std::remove(FolderFile(folder, "itr_save", ext).c_str());
  // Best effort: what cannot be deleted now stays until the next clean-up.
  (void)DeleteFolderTree(temp);
  return FolderResult::Done;
}

FolderResult ConvertFolder(ResultsUpgradeJob* job, const std::string& folder, int number, int total) {
  TableHandle old;
  old.folder = folder;
  if (job->variant == ResultsUpgradeVariant::V3 && !IsCompleteResultsFolder(folder)) return FolderResult::Skipped;
  std::string oldPath;
  // The table type is in the catalogue, so the path is always made.
  (void)BuildTablePath(&old, TABLE_ITR, &oldPath);
  if (!IsFile(oldPath) || OpenTable(&old, TABLE_ITR) != 0) return FolderResult::Skipped;
  const int fields = old.fieldCount;
  // Checked again on the opened table; a folder that does not qualify is skipped and does not
  // advance the count.
  if (!QualifiesForUpgrade(job->variant, fields)) {
    CloseTable(&old);
    return FolderResult::Skipped;
  }
  char text[200];
  std::snprintf(text, sizeof text, "Processing Results Database %d of %d . . .", number, total);
  SetStatus(job, text);
  // Read for the bar before the old table is closed.
  const int64_t count = xbase::d4recCountDo2(old.table);
  CloseTable(&old);

  const std::string temp = folder + "temp/";
  // Cleared first, so files left by an earlier interrupted copy never mix into the new table.
  if (DeleteFolderTree(temp) != 0 || CreateFolderPath(temp) != 0) {
    Fail(job, "Unable to make the folder " + temp);
    return FolderResult::Failed;
  }
  SetBar(job, count, 0);
  // Every old row goes into the new table with every field of the same name; the newest
  // upgrade also works out the portfolio returns and keeps the database's trade settings.
  xbase::LayoutCopy copy;
  copy.zero_new_numbers = true;  // the fields the old layout lacks hold 0, as a new result's do
  // Called for each row: recno 1 leaves the bar at 0, and recno 11 sets it to 10 of rows.
  // Returning false stops the copy with kStopped.
  copy.proceed = [job](uint32_t recno, uint32_t rows) {
    if (recno > 1) SetBar(job, rows, recno - 1);
    // A termination signal stops the copy as Cancel does, also while the window cannot run.
    if (TerminationSignal.load() != 0) job->cancel = true;
    return !job->cancel;
  };
  if (job->variant == ResultsUpgradeVariant::V3) {
    const FolderTradeSettings settings = ReadFolderTradeSettings(folder);
    struct Pair {
      int target = -1, longSide = -1, shortSide = -1;
    };
    // The field positions are found on the first row and kept for the rest; the lambda's call
    // operator is const, so this state lives behind shared pointers.
    auto pairs = std::make_shared<std::vector<Pair>>();
    auto fixed = std::make_shared<std::vector<std::pair<int, double>>>();
    auto side = std::make_shared<int>(-1);
    copy.fill = [settings, pairs, fixed, side](xbase::LayoutRow& row) {
      if (pairs->empty()) {
        for (const char* k : {"1", "5", "10", "15", "20"}) {
          pairs->push_back({row.NewField(std::string("portapr") + k), row.OldField(std::string("eff_avg_") + k),
                            row.OldField(std::string("sh_avg_") + k)});
        }
        *fixed = {{row.NewField("mainteqty"), settings.maintainEquity}, {row.NewField("equityamt"), settings.equity},
                  {row.NewField("entrycomm"), settings.entryCommission}, {row.NewField("exitcomm"), settings.exitCommission},
                  {row.NewField("spreadsize"), settings.spread},       {row.NewField("slippage"), settings.slippage}};
        *side = row.OldField("ls");
      }
      // Example: a row whose ls is "S" takes portapr10 from sh_avg_10; any other row takes it from
      // eff_avg_10.
      const bool shortSide = row.OldText(*side) == "S";
      for (const Pair& p : *pairs) {
        // The first non-zero code from SetNumber ends the row and is returned to the copy.
        if (const int rc = row.SetNumber(p.target, row.OldNumber(shortSide ? p.shortSide : p.longSide)); rc != 0) return rc;
      }
      for (const auto& [field, value] : *fixed) {
        if (const int rc = row.SetNumber(field, value); rc != 0) return rc;
      }
      return 0;
    };
  }
  int32_t copied = 0;
  const int rc = CopyIntoCatalogueLayout(folder, temp, TABLE_ITR, copy, &copied);
  // A stop from proceed, whether from Cancel or a termination signal, leaves the old table
  // untouched, because nothing has been swapped yet.
  if (rc == xbase::kStopped) {
    // Best effort: what cannot be deleted now stays until the next clean-up.
    (void)DeleteFolderTree(temp);
    return FolderResult::Cancelled;
  }
  if (rc != 0) {
    (void)DeleteFolderTree(temp);
    Fail(job, "The results table " + oldPath + " could not be copied: " + xbase::error4text(&TableEngineContext(), rc));
    return FolderResult::Failed;
  }
  // The bar shows 100% before the swap begins.
  SetBar(job, count, count);
  return SwapIn(job, folder, copied);
}

// Without a window, Tick answers a failed backup with a message box and returns -1 while the
// worker runs; between ticks this waits up to kTimerMs for the end.
int RunWithoutWindow(ResultsUpgradeVariant variant, WindowHandle owner) {
  ResultsUpgradeDialogLogic logic(variant, owner);
  logic.Start();
  for (;;) {
    const int result = logic.Tick();
    if (result >= 0) return result;
    logic.WaitForEnd(ResultsUpgradeDialogLogic::kTimerMs);
  }
}

}  // namespace

// V1, V2 and V2b each match one exact field count; V3 takes any itr with fewer fields than the
// current definition, so a table already at that layout never qualifies.
bool QualifiesForUpgrade(ResultsUpgradeVariant variant, int fields) {
  switch (variant) {
    case ResultsUpgradeVariant::V1:
      return fields == 74;
    case ResultsUpgradeVariant::V2:
      return fields == 85;
    case ResultsUpgradeVariant::V2b:
      return fields == 87;
    case ResultsUpgradeVariant::V3:
      break;
  }
  return fields < FindTableDefinition(TABLE_ITR)->fieldCount;
}

const char* BackupStepText(ResultsUpgradeVariant variant) {
  switch (variant) {
    case ResultsUpgradeVariant::V1:
      return "Backing Up Version 1 Files . . .";
    case ResultsUpgradeVariant::V2:
    case ResultsUpgradeVariant::V2b:
      return "Backing Up Version 2 Files . . .";
    case ResultsUpgradeVariant::V3:
      break;
  }
  return "Backing Up Version 3 Files . . .";
}

bool IsCompleteResultsFolder(const std::string& folder) {
  // All eight files of cfg, itr and que must be regular files; a link or a missing file makes the
  // folder incomplete.
  for (const char* file : {"cfg.dbf", "cfg.cdx", "itr.dbf", "itr.cdx", "itr.fpt", "que.dbf", "que.cdx", "que.fpt"}) {
    if (!IsFile(folder + file)) return false;
  }
  return true;
}

void UpgradeResultsThread(ResultsUpgradeJob* job) {
  // Sets done on every return path. Because it is declared before the lock guard, it runs after
  // the lock is released, so Tick never sees done while the worker still holds the lock.
  struct Finish {
    ResultsUpgradeJob* job;
    ~Finish() { job->done.Set(); }
  } finish{job};
  DatabaseLockGuard lock;
  // Settles interrupted swaps before the backup, so the backup sees no itr_save files or temp/
  // folders.
  RecoverResultsUpgrades();

  const std::string data = GetDataFolder();
  // A folder that cannot be made fails the first file written into it, which reports it.
  (void)CreateFolderPath(data + "backups/");
  SetStatus(job, BackupStepText(job->variant));
  const LocalTime now = LocalNow();
  char name[64];
  // The file is named by the local time from year to second, zero-padded, with ".mvb".
  std::snprintf(name, sizeof name, "%04d%02d%02d_%02d%02d%02d.mvb", now.year, now.month, now.day, now.hour,
                now.minute, now.second);
  const std::string backup = data + "backups/" + name;
  std::string message;
  RunBackupRequest(data, backup, message);
  // A cancel (or a termination signal) during the backup stops before anything is converted.
  if (job->cancel) return;
  std::error_code ec;
  // The backup counts as made only when it is a regular, non-empty file whose size could be read.
  if (!IsFile(backup) || fs::file_size(backup, ec) == 0 || ec) {
    // Without a backup the user decides; the window asks while this thread waits without the
    // database lock.
    LogEvent(EVENT_ERROR, "The backup before the Results Database upgrade failed: " + message);
    std::unique_lock guard(job->mutex);
    job->backupMessage = message;
    job->backupQuestion = ResultsUpgradeJob::Question::Asked;
    // Releases the lock to whatever depth this thread held and retakes the same depth after the
    // answer, so the lock is free while the question is open.
    const int depth = ReleaseDatabaseLockFully();
    // Wakes when Tick, Stop or the destructor replaces Asked with GoOn or Stop.
    job->answered.wait(guard, [job] { return job->backupQuestion != ResultsUpgradeJob::Question::Asked; });
    const bool goOn = job->backupQuestion == ResultsUpgradeJob::Question::GoOn;
    guard.unlock();
    RetakeDatabaseLock(depth);
    if (!goOn) {
      // A declined backup counts as a cancel, so Tick returns 1.
      job->cancel = true;
      return;
    }
  }

  const std::vector<std::string> folders = ResultsFolders();
  int total = 0;
  for (const std::string& folder : folders) {
    // Counted first so the status can read "N of total"; a folder that has stopped qualifying by
    // the time it is reached is skipped.
    if (FolderQualifies(job->variant, folder, false)) ++total;
  }
  int number = 0;
  for (const std::string& folder : folders) {
    const FolderResult result = ConvertFolder(job, folder, number + 1, total);
    if (result == FolderResult::Skipped) continue;
    // Cancelled or Failed ends the run; later folders keep their old layout, and folders already
    // converted stay converted.
    if (result != FolderResult::Done) return;
    ++number;
    LogEvent(EVENT_INFO, "Results Database " + folder + " upgraded to the current layout");
  }
}

ResultsUpgradeDialogLogic::ResultsUpgradeDialogLogic(ResultsUpgradeVariant variant, WindowHandle owner)
    : owner_(owner) {
  job_.variant = variant;
}

// A worker that is still running is told to cancel and released from a pending backup question
// before the join, so the join cannot wait for an answer no window will give.
ResultsUpgradeDialogLogic::~ResultsUpgradeDialogLogic() {
  if (thread_.joinable()) {
    job_.cancel = true;
    {
      std::lock_guard guard(job_.mutex);
      if (job_.backupQuestion == ResultsUpgradeJob::Question::Asked) job_.backupQuestion = ResultsUpgradeJob::Question::Stop;
    }
    job_.answered.notify_all();
    thread_.join();
  }
}

void ResultsUpgradeDialogLogic::Start() { thread_ = StartThread(SourcePlace(), UpgradeResultsThread, &job_); }

bool ResultsUpgradeDialogLogic::WaitForEnd(uint32_t milliseconds) { return job_.done.WaitFor(milliseconds); }

// Unlike Cancel, this asks nothing and also answers a pending backup question with Stop; Tick
// calls it on a termination signal.
void ResultsUpgradeDialogLogic::Stop() {
  job_.cancel = true;
  {
    std::lock_guard guard(job_.mutex);
    job_.status = "Cancelling . . .";
    if (job_.backupQuestion == ResultsUpgradeJob::Question::Asked) job_.backupQuestion = ResultsUpgradeJob::Question::Stop;
  }
  job_.answered.notify_all();
}

void ResultsUpgradeDialogLogic::Cancel() {
  // Once the worker has ended there is nothing to cancel, so the question is not asked.
  if (job_.done.IsSet()) return;
  const int answer = ShowMessageBox(owner_,
                                    "You will not be able to use Morvelandium until the Database Upgrade has "
                                    "completed.  Are you sure you want to Cancel?",
                                    "Confirm Cancel", MB_YESNO | MB_ICONQUESTION);
  // Only sets the flag; the worker notices it at its next check, such as the copy's next row.
  if (answer != IDYES) return;
  job_.cancel = true;
  std::lock_guard guard(job_.mutex);
  job_.status = "Cancelling . . .";
}

int ResultsUpgradeDialogLogic::Tick() {
  if (TerminationSignal.load() != 0 && !job_.done.IsSet()) Stop();
  // The question is asked on the caller's thread, and job_.mutex is not held while the message box
  // is open, so the worker's status updates are not blocked.
  if (BackupAsked()) {
    std::string message;
    {
      std::lock_guard guard(job_.mutex);
      message = job_.backupMessage;
    }
    const int answer = ShowMessageBox(owner_,
                                      "The backup of your data folder before the Results Database upgrade could not "
                                      "be made:\n\n" + message +
                                          "\n\nDo you wish to upgrade your Results Databases without a backup?",
                                      "Backup Failed", MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
    {
      std::lock_guard guard(job_.mutex);
      job_.backupQuestion = answer == IDYES ? ResultsUpgradeJob::Question::GoOn : ResultsUpgradeJob::Question::Stop;
    }
    job_.answered.notify_all();
  }
  // Returns -1 while the worker runs, and the caller ticks again.
  if (!job_.done.IsSet()) return -1;
  // Joined here so the error fields read next are final.
  if (thread_.joinable()) thread_.join();
  if (job_.error) {
    ShowMessageBox(owner_,
                   "Error during table upgrade: " + job_.errorText +
                       "\n\nThis error must be corrected and the upgrade must complete successfully before "
                       "processing can continue.",
                   "Upgrade Error", MB_OK | MB_ICONWARNING);
  }
  // A signal during the conversion counts as a cancel: the start-up never takes it as done.
  return job_.cancel || job_.error || TerminationSignal.load() != 0 ? 1 : 0;
}

bool ResultsUpgradeDialogLogic::BackupAsked() {
  std::lock_guard guard(job_.mutex);
  return job_.backupQuestion == ResultsUpgradeJob::Question::Asked;
}

// Copied under the mutex, so the window draws the status, steps and bar as one consistent set.
ResultsUpgradeDialogLogic::View ResultsUpgradeDialogLogic::Current() {
  std::lock_guard guard(job_.mutex);
  return View{job_.status, job_.steps, job_.barMax, job_.barPos, job_.percent};
}

void SetResultsUpgradeWindowRunner(ResultsUpgradeWindowRunner runner) {
  std::lock_guard guard(g_upgradeHookMutex);
  g_runner = std::move(runner);
}

void SetResultsUpgradeMoveForTesting(ResultsUpgradeMove move) {
  std::lock_guard guard(g_upgradeHookMutex);
  g_move = std::move(move);
}

// The search runs under the database lock, which is released before the runner starts because the
// worker thread takes that lock itself.
int RunResultsUpgrade(ResultsUpgradeVariant variant, WindowHandle owner) {
  bool found = false;
  {
    DatabaseLockGuard lock;
    RecoverResultsUpgrades();
    for (const std::string& folder : ResultsFolders()) {
      if (FolderQualifies(variant, folder, variant == ResultsUpgradeVariant::V3)) {
        found = true;
        break;
      }
    }
  }
  // When nothing qualifies, no backup is made and no window is shown.
  if (!found) return 0;
  ResultsUpgradeWindowRunner runner;
  {
    std::lock_guard guard(g_upgradeHookMutex);
    runner = g_runner;
  }
  return runner ? runner(variant, owner) : RunWithoutWindow(variant, owner);
}

// The int argument is ignored.
int RunResultsUpgradeV1(WindowHandle owner, int) { return RunResultsUpgrade(ResultsUpgradeVariant::V1, owner); }
int RunResultsUpgradeV2(WindowHandle owner, int) { return RunResultsUpgrade(ResultsUpgradeVariant::V2, owner); }
int RunResultsUpgradeV2b(WindowHandle owner, int) { return RunResultsUpgrade(ResultsUpgradeVariant::V2b, owner); }
int RunResultsUpgradeV3(WindowHandle owner, int) { return RunResultsUpgrade(ResultsUpgradeVariant::V3, owner); }

// Settles what an interrupted SwapIn left behind, judged by the files present. Saves with all
// three itr files and nothing left in temp/ mean the new table was in place, so only the saves are
// deleted; otherwise the saves go back over itr. Example: stopped after step 4, itr.dbf is
// missing, so the old table returns.
void RecoverResultsUpgrades() {
  for (const std::string& folder : ResultsFolders()) {
    bool saves = false;
    bool inPlace = true;
    bool pending = false;
    for (const char* ext : kExtensions) {
      saves = saves || IsFile(FolderFile(folder, "itr_save", ext));
      inPlace = inPlace && IsFile(FolderFile(folder, "itr", ext));
      pending = pending || IsFile(folder + "temp/itr." + ext);
    }
    if (saves) {
      if (inPlace && !pending) {
        // Every new file moved in: the swap was complete but for removing the old files.
        for (const char* ext : kExtensions) std::remove(FolderFile(folder, "itr_save", ext).c_str());
        LogEvent(EVENT_INFO, "Results Database upgrade of " + folder + " completed after an interruption");
      } else {
        PutOldFilesBack(folder);
        LogEvent(EVENT_ERROR, "Results Database upgrade of " + folder +
                                  " was interrupted; the old results table was put back");
      }
    }
    // The upgrade's own work folder: what an interrupted copy left there is of no use.
    // Best effort: what cannot be deleted now stays until the next clean-up.
    if (PathExists(folder + "temp/")) (void)DeleteFolderTree(folder + "temp/");
  }
}

}  // namespace mv
