// The layout upgrade of whole Results Databases: every Results Database whose results table itr
// is of an older layout is copied row by row into a new table of today's layout, built in its
// temp/ folder, which then replaces the old files. The user watches the progress in the
// "Results Database Upgrade" window and may cancel; databases already converted stay converted,
// the one in hand keeps its old table.
//
// Nothing is lost on the way: the data folder is backed up first (a failed backup is reported
// and the user asked whether to go on without one), the old files are kept as itr_save.* until
// the new table is in place with every row, and a swap that a crash interrupted is put right
// (RecoverResultsUpgrades) before the Results Database is opened again.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/Event.h"
#include "core/MessageBox.h"

namespace mv {

// The four upgrades, one per older layout of itr.
enum class ResultsUpgradeVariant { V1, V2, V2b, V3 };

// Whether an itr of `fields` fields is the variant's work (74, 85, 87 fields; V3 fewer than 118).
bool QualifiesForUpgrade(ResultsUpgradeVariant variant, int fields);
// "Backing Up Version n Files . . ." of the variant.
const char* BackupStepText(ResultsUpgradeVariant variant);
// Whether a Results Database folder holds all eight files of a complete database.
bool IsCompleteResultsFolder(const std::string& folder);

// What the upgrade thread shares with its window.
struct ResultsUpgradeJob {
  ResultsUpgradeVariant variant = ResultsUpgradeVariant::V3;
  Event done;                       // set at every end of the thread
  std::atomic<bool> error{false};
  std::string errorText;            // written before `done` is set
  std::atomic<bool> cancel{false};  // set by the window, read between rows

  // The window's texts and bar, written by the thread under `mutex`.
  std::mutex mutex;
  std::string status = "Initializing . . .";
  std::vector<std::string> steps;  // every status the thread showed, in order
  int64_t barMax = 0;
  int64_t barPos = 0;
  std::string percent;

  // The backup failed: the thread waits, without the database lock, for the user's answer.
  enum class Question { None, Asked, GoOn, Stop };
  Question backupQuestion = Question::None;  // under `mutex`
  std::string backupMessage;
  std::condition_variable answered;
};

// The thread's body: backs up the data folder, then converts every qualifying Results Database
// of the results folder. Holds the database lock (except while it waits for an answer) and sets
// `done` at every exit.
void UpgradeResultsThread(ResultsUpgradeJob* job);

// The window's logic, a plain object the window drives (and the tests without a display): it
// starts the thread, answers the timer and the Cancel button, and gives the end code.
class ResultsUpgradeDialogLogic {
 public:
  explicit ResultsUpgradeDialogLogic(ResultsUpgradeVariant variant, WindowHandle owner = nullptr);
  ~ResultsUpgradeDialogLogic();
  ResultsUpgradeDialogLogic(const ResultsUpgradeDialogLogic&) = delete;
  ResultsUpgradeDialogLogic& operator=(const ResultsUpgradeDialogLogic&) = delete;

  // The fixed texts of the window.
  static constexpr const char* kTitle = "Results Database Upgrade";
  static constexpr const char* kExplanation =
      "A table upgrade is required to accomodate the enhanced Version 4.0 processing.  This upgrade is required "
      "to continue processing.";
  static constexpr const char* kPleaseWait = "Please Wait . . .";
  static constexpr int kTimerMs = 250;

  void Start();
  // Cancel: asks "Confirm Cancel"; Yes asks the thread to stop and shows "Cancelling . . .".
  void Cancel();
  // Asks the thread to stop without a question (a termination signal, or the window's loop was
  // ended from outside); a pending backup question is answered "stop".
  void Stop();
  // One timer tick: asks the pending backup question, and once the thread is done shows an
  // error box when there was an error. Gives -1 while the thread runs, else the end code: 1 when
  // cancelled, failed or interrupted by a termination signal (which stops the thread as Stop
  // does), 0 when done.
  int Tick();
  // Waits at most `milliseconds` for the thread's end; true when it ended.
  bool WaitForEnd(uint32_t milliseconds);

  struct View {
    std::string status;
    std::vector<std::string> steps;
    int64_t barMax = 0;
    int64_t barPos = 0;
    std::string percent;
  };
  View Current();

 private:
  bool BackupAsked();

  ResultsUpgradeJob job_;
  WindowHandle owner_;
  std::thread thread_;
};

// Runs the window (installed by the window layer) until the upgrade ends and gives its end
// code; without a window the same logic runs here, polling every 250 ms.
using ResultsUpgradeWindowRunner = std::function<int(ResultsUpgradeVariant variant, WindowHandle owner)>;
void SetResultsUpgradeWindowRunner(ResultsUpgradeWindowRunner runner);

// Looks for one qualifying Results Database under the results folder and, when there is one,
// runs the upgrade with its window. 0 when nothing needed upgrading or the upgrade completed;
// 1 when the user cancelled or an error stopped it.
int RunResultsUpgradeV1(WindowHandle owner, int ignored = 0);
int RunResultsUpgradeV2(WindowHandle owner, int ignored = 0);
int RunResultsUpgradeV2b(WindowHandle owner, int ignored = 0);
int RunResultsUpgradeV3(WindowHandle owner, int ignored = 0);
int RunResultsUpgrade(ResultsUpgradeVariant variant, WindowHandle owner);

// Puts right every Results Database under the results folder whose swap a crash interrupted:
// when the new table is wholly in place the kept old files go, else the old files are put back;
// a temp/ left behind is removed. Called before the Results Database is opened at start-up and
// before every upgrade.
void RecoverResultsUpgrades();

// How the upgrade moves a file (a rename after removing a file of the target name); tests
// replace it to make a given move fail. An empty function restores the real one.
using ResultsUpgradeMove = std::function<bool(const std::string& from, const std::string& to)>;
void SetResultsUpgradeMoveForTesting(ResultsUpgradeMove move);

}  // namespace mv
