// The interactive walk-through: a lesson that runs inside the program while a small window
// tells the user the next step. This is its logic without windows: the lessons' start
// conditions, the clearing of the Processor queue before a lesson, the main window's gate that
// holds back commands the step does not ask for, the text format of a step, the placement of
// the window and its flash. The window itself is shell/ui/WalkThroughWindow.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/MessageBox.h"

namespace mv {

// The running lesson (its command, 0 when none) and its step (from 1). Main thread only.
extern int32_t WalkThroughType;
extern int32_t WalkThroughStep;

// ---- Lessons ----

// The eight lesson commands.
const std::vector<int32_t>& WalkThroughLessons();
// What a lesson needs before it starts.
struct LessonStart {
  bool autoSearchSetup = false;  // "Long Position Search" with a linked trading rule
  bool results = false;          // a combination result in the Results Database
  bool symbolWithPrices = false;
  bool clearQueue = false;
  bool closeWindows = true;
  const char* refusalText = nullptr;
  const char* refusalTitle = nullptr;
};
LessonStart LessonStartOf(int32_t lesson);
// The commands that pass the gate at step 1 (the lesson's first window).
std::vector<int32_t> LessonFirstCommands(int32_t lesson);

// The start conditions that read the databases.
bool LongPositionSearchReady();
bool AnyCombinationResult();
bool AnySymbolWithPrices();

// The queue clearing: when jobs run or wait, asks "Confirm Clear"; on Yes deletes every queued
// job not on hold and stops the running job; the Processor's pause is then cleared. 0 when the
// lesson may go on, 1 when the user declined.
int ClearQueueForWalkThrough(WindowHandle owner);

// Runs the start check of a lesson: the conditions above, then (after its message) refuses a
// lesson whose first window is not part of the program yet (`available` tells which commands
// run), then clears the queue where the lesson asks for it. 0 when the lesson may start; `closeWindows` says whether every program window is to
// be closed first.
int CheckLessonStart(WindowHandle owner, int32_t lesson, const std::function<bool(int32_t)>& available,
                     bool* closeWindows);
constexpr const char* kLessonNotAvailableText =
    "This Interactive Walk-Through leads through windows that are not part of this version of Morvelandium yet, so "
    "it cannot be run.";

// ---- The gate of the main window ----

enum class GateAnswer { Run, CloseThenRun, Hold };
// What the main window does with `command` while `lesson` is at `step` (Exit and Help
// Contents always run; no lesson: everything runs).
GateAnswer WalkThroughGate(int32_t lesson, int32_t step, int32_t command);

// ---- Text ----

constexpr const char* kWalkThroughHint = "No, that wasn't quite right.  Let's try this again:$$$$";
// "~title~$$$$", the hint when asked, then the text; at most 1,999 characters.
std::string ComposeWalkThroughText(const std::string& title, const std::string& text, bool hint);
// A piece of the shown text and whether it is bold.
struct TextRun {
  std::string text;
  bool bold = false;
};
// The composed text as shown: "$$" a line break (a blank, then a new line), "##" a tab, "~"
// switches bold.
std::vector<TextRun> WalkThroughRuns(const std::string& composed);
// The placeholder texts of a lesson's steps (the windows that take part give the real ones).
std::string LessonTitle(int32_t lesson);
std::string LessonStepText(int32_t lesson, int32_t step);

// ---- Placement ----

struct WindowRect {
  int left = 0, top = 0, right = 0, bottom = 0;
};
// The top-left corner of the window (size w x h) in placement mode 1 to 5 (other: beside the
// owner), from the owner's rectangle, the main window's (mode 5) and the screen's dpi and height.
void WalkThroughPosition(int mode, const WindowRect& owner, const WindowRect& main, int w, int h, int dpiX,
                         int dpiY, int screenHeight, int* x, int* y);
// Small screens: the height the window takes for a step (0: unchanged) and whether it goes to
// placement mode 5.
struct SmallScreenFit {
  int height = 0;
  bool mode5 = false;
};
SmallScreenFit WalkThroughSmallScreen(int32_t lesson, int32_t step, int screenHeight);

// ---- Flash ----

constexpr int kFlashTicks = 16;
constexpr int kFlashIntervalMs = 50;
// The text background at a tick: white on even counts, light yellow on odd ones.
bool FlashTickWhite(int tick);

// ---- Ending ----

// Whether the window may close: silently while the program closes or at the last step (Close
// shown), else after "Are you sure you want to cancel the Walk-Through?".
bool ConfirmWalkThroughClose(WindowHandle owner, bool closeShown);

}  // namespace mv
