// The charts lesson of the interactive walk-through, as the chart windows and dialogs take part
// in it: the Charts Listing (step 2, "&New"), the new chart window (step 3, a symbol chosen), its
// "&Add Chart Value" (step 4), the Chart Value Setup (steps 5 to 8: "Calculation", "&Builder",
// the builder's Relative Strength Index of 14, OK) and the chart with its new value (step 9, the
// last, its Close shown). The lesson's start and the main window's gate are the shell's.
#pragma once

#include <cstdint>

class QWidget;

namespace mv {

constexpr int32_t kChartsLesson = 32844;
constexpr int32_t kChartsLessonLastStep = 9;

// Whether the charts lesson runs.
bool ChartsLessonRuns();
// When the charts lesson stands at step `from`: moves it to `to`, shown beside `window` (the last
// step with its Close button). True when it moved.
bool AdvanceChartsLesson(int32_t from, int32_t to, QWidget* window);
// Shows the current step again after an action the step does not ask for.
void RepeatChartsLessonStep();
// Closes the walk-through window while the lesson goes on (the next window shows its step).
void HideChartsLessonWindow();
// Before a window of the lesson closes: unless the program is closing, asks "This will terminate
// the Interactive Walk-Through.  Is this what you want to do?"; Yes (or a closing program) ends
// the lesson. False when the user keeps the window open. True at once when no lesson runs.
bool EndChartsLessonOnClose(QWidget* owner);

}  // namespace mv
