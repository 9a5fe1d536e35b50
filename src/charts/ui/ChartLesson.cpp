/*
 * Connects the chart windows to the walk-through's charts lesson. Each call first checks that the
 * lesson runs and, where a step matters, that it stands at the expected step before moving it,
 * showing it again or ending it.
 */
#include "charts/ui/ChartLesson.h"

#include "core/AppState.h"
#include "core/MessageBox.h"
#include "setups/SetupWalkThrough.h"
#include "shell/ui/WalkThroughWindow.h"

namespace mv {

bool ChartsLessonRuns() { return SetupLessonRuns(kChartsLesson); }

bool AdvanceChartsLesson(int32_t from, int32_t to, QWidget* window) {
  // A stale or repeated event finds the lesson at another step and moves nothing.
  if (!ChartsLessonRuns() || SetupWalkThroughStep() != from) return false;
  SetupWalkThroughShowStep(to, window);
  if (to == kChartsLessonLastStep) ShowWalkThroughCloseButton();
  return true;
}

void RepeatChartsLessonStep() { SetupWalkThroughReshowStep(); }

void HideChartsLessonWindow() { CloseWalkThrough(0); }

bool EndChartsLessonOnClose(QWidget* owner) {
  if (!ChartsLessonRuns()) return true;
  // Only a running program asks; while it is closing, the lesson ends without a question.
  if (ProgramClosing.load() == 0 &&
      ShowMessageBox(owner, "This will terminate the Interactive Walk-Through.  Is this what you want to do?",
                     "Confirm Cancel", MB_YESNO | MB_ICONQUESTION) != IDYES)
    return false;
  SetupWalkThroughEnd();
  return true;
}

}  // namespace mv
