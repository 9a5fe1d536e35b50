// Making a chart control lay itself out and paint again after its series changed, in one of two
// ways chosen at start-up by NewChartsMethod (shell/Startup.h): the new method hands the control
// to the charts thread, which twice, 100 ms apart, has the control's window told to lay itself
// out at its current size; the old method calls the control's update at once.
//
// The charts thread owns no window and never touches a control: it only hands window handles to
// the resize poster, which the window layer installs and which delivers the notice on the main
// thread (a window that is gone by then receives nothing). All control calls, including those of
// PostChartRefresh and UpdateChartControl, run on the main thread.
#pragma once

#include <cstdint>

#include "charts/ChartControl.h"

namespace mv {

// What PostChartRefresh and UpdateChartControl return for a missing control (E_POINTER).
inline constexpr int32_t kChartInvalidPointer = static_cast<int32_t>(0x80004003u);

// Delivers a resize notice for a control window: called on the charts thread, it must only post
// the notice to the window's owner thread, which reads the window's client size when it handles
// it.
using ChartResizePoster = void (*)(intptr_t window);
// Installs the poster (null: notices are dropped). Returns the previous one.
ChartResizePoster SetChartResizePoster(ChartResizePoster poster);

// Starts the charts thread. 0, or 1 when it runs already.
int StartChartsThread();
// Queues the end of the thread: requests queued behind it are never handled. Does not wait.
void PostChartsThreadQuit();
// PostChartsThreadQuit, then waits until the thread has ended. Nothing happens without a thread.
void StopChartsThread();
// Whether a charts thread is started and not yet stopped.
bool ChartsThreadRunning();

// Reads the control's window handle and queues a repaint request for it to the charts thread;
// without a running thread the request is lost without notice. 0, or kChartInvalidPointer.
int PostChartRefresh(ChartControl* control);
// Calls the control's update (lay out and redraw) at once. 0, or kChartInvalidPointer.
int UpdateChartControl(ChartControl* control);

// How a chart is refreshed after each event, by the method in use.
enum class ChartRefreshEvent {
  WindowCreated,
  KeyForwarded,
  SeriesLoadedWithIndicator,
  ContextMenuClosed,
  ToolbarCommand,  // also a thumb scroll in the standard style and the 500 ms timer
  UpdateMessage,   // MsgChartUpdate
};
enum class ChartRefreshAction {
  None,
  PostRefresh,        // PostChartRefresh
  Repaint,            // the control's repaint
  RepaintView,        // repaint the view dialog
  Update,             // the control's update (or UpdateChartControl)
  UpdateAndTimer,     // update now and once more from a 500 ms timer
};
ChartRefreshAction ChartRefreshFor(ChartRefreshEvent event, bool newMethod);

}  // namespace mv
