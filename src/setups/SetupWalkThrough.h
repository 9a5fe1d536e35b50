// The calls a setup dialog or a results window makes into the interactive walk-through and into the one-time tips,
// which live in the shell. The shell installs them at start-up; without an installation no lesson
// runs and every call does nothing.
#pragma once

#include <cstdint>
#include <functional>

namespace mv {

// The lesson that makes a strategy with a "@Days" variable.
constexpr int32_t kStrategyLesson = 32849;

struct SetupWalkThroughCalls {
  // The running lesson (its command number), 0 when none.
  std::function<int32_t()> lesson;
  // The running lesson's current step, 0 when none.
  std::function<int32_t()> step;
  // Moves the lesson to `step` and shows the walk-through window over `window` (a QWidget* of
  // the window layer, passed through untouched).
  std::function<void(int32_t step, void* window)> showStep;
  // Shows the current step again after an entry the step does not ask for.
  std::function<void()> reshowStep;
  // Ends the lesson and closes the walk-through window.
  std::function<void()> endLesson;
  // Shows a one-time tip (its number) with `owner` (a QWidget* of the window layer) as owner; a
  // tip already shown once is not shown again.
  std::function<void(int32_t tip, void* owner)> showTip;
};

void SetSetupWalkThroughCalls(SetupWalkThroughCalls calls);

// The running lesson, 0 when none or nothing is installed.
int32_t SetupWalkThroughLesson();
// Whether `lesson` runs now.
inline bool SetupLessonRuns(int32_t lesson) { return lesson != 0 && SetupWalkThroughLesson() == lesson; }
// The running lesson's step, 0 when none or nothing is installed.
int32_t SetupWalkThroughStep();
void SetupWalkThroughShowStep(int32_t step, void* window);
void SetupWalkThroughReshowStep();
void SetupWalkThroughEnd();
void SetupShowOneTimeTip(int32_t tip, void* owner);

}  // namespace mv
