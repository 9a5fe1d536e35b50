/*
 * Runs the charts thread behind a mutex-guarded queue and maps refresh events to actions for each
 * method. Queue, StartChartsThread and PostChartsThreadQuit change the queue and the running flag
 * under one lock. The thread waits on the condition variable, takes one message at a time and
 * calls the poster outside the lock, so callers that queue requests never wait out its sleeps. The
 * poster is held in an atomic so the main thread can swap it while the thread reads it.
 */
#include "charts/ChartRefresh.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "core/Sleep.h"

namespace mv {
namespace {

// The thread's messages: a repaint request for a window, or the end of the thread.
struct ChartsThreadMessage {
  bool quit = false;
  intptr_t window = 0;
};

struct ChartsThreadState {
  std::mutex lock;
  std::condition_variable wake;
  std::deque<ChartsThreadMessage> queue;
  std::thread thread;
  bool running = false;  // started and not yet stopped (requests are queued)
};

ChartsThreadState& State() {
  // A single function-local instance, built on first use and shared by the thread and every
  // caller.
  static ChartsThreadState state;
  return state;
}

std::atomic<ChartResizePoster> Poster{nullptr};

void ChartsThread() {
  ChartsThreadState& s = State();
  for (;;) {
    ChartsThreadMessage message;
    {
      std::unique_lock<std::mutex> hold(s.lock);
      // The predicate covers spurious wake-ups, so a message is always present once the wait
      // returns.
      s.wake.wait(hold, [&] { return !s.queue.empty(); });
      message = s.queue.front();
      s.queue.pop_front();
      if (message.quit) {
        // Requests queued behind the quit are dropped here, and StartChartsThread also clears the
        // queue before a new thread starts.
        s.queue.clear();
        return;
      }
    }
    // Two notices, each after 100 ms, sent with the lock released. The poster is loaded again each
    // time, so removing it between the two notices drops the second one.
    for (int i = 0; i < 2; ++i) {
      SleepMs(100);
      if (const ChartResizePoster poster = Poster.load()) poster(message.window);
    }
  }
}

void Queue(const ChartsThreadMessage& message) {
  ChartsThreadState& s = State();
  {
    std::lock_guard<std::mutex> hold(s.lock);
    // Once a quit has been posted, running is false, so no request can be queued behind the quit
    // message.
    if (!s.running) return;
    s.queue.push_back(message);
  }
  s.wake.notify_one();
}

}  // namespace

ChartResizePoster SetChartResizePoster(ChartResizePoster poster) { return Poster.exchange(poster); }

int StartChartsThread() {
  ChartsThreadState& s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  // A thread that was told to quit but not yet joined still blocks a new start until
  // StopChartsThread joins it.
  if (s.running || s.thread.joinable()) return 1;
  s.queue.clear();
  s.running = true;
  s.thread = std::thread(ChartsThread);
  return 0;
}

void PostChartsThreadQuit() {
  ChartsThreadState& s = State();
  {
    std::lock_guard<std::mutex> hold(s.lock);
    if (!s.running) return;
    s.queue.push_back(ChartsThreadMessage{true, 0});
    s.running = false;
  }
  s.wake.notify_one();
}

void StopChartsThread() {
  PostChartsThreadQuit();
  ChartsThreadState& s = State();
  std::thread ending;
  {
    std::lock_guard<std::mutex> hold(s.lock);
    // The thread is moved out under the lock and joined only after the lock is released, because
    // the ending thread needs that lock to read the queue.
    ending = std::move(s.thread);
  }
  if (ending.joinable()) ending.join();
}

bool ChartsThreadRunning() {
  ChartsThreadState& s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.running;
}

int PostChartRefresh(ChartControl* control) {
  if (!control) return kChartInvalidPointer;
  Queue(ChartsThreadMessage{false, control->nativeHandle()});
  return 0;
}

int UpdateChartControl(ChartControl* control) {
  if (!control) return kChartInvalidPointer;
  control->applyAndRedraw();
  return 0;
}

ChartRefreshAction ChartRefreshFor(ChartRefreshEvent event, bool newMethod) {
  switch (event) {
    case ChartRefreshEvent::WindowCreated:
      return newMethod ? ChartRefreshAction::PostRefresh : ChartRefreshAction::None;
    case ChartRefreshEvent::KeyForwarded:
      return newMethod ? ChartRefreshAction::Repaint : ChartRefreshAction::None;
    case ChartRefreshEvent::SeriesLoadedWithIndicator:
      return newMethod ? ChartRefreshAction::PostRefresh : ChartRefreshAction::Update;
    case ChartRefreshEvent::ContextMenuClosed:
      return newMethod ? ChartRefreshAction::RepaintView : ChartRefreshAction::UpdateAndTimer;
    case ChartRefreshEvent::ToolbarCommand:
      return ChartRefreshAction::Update;
    case ChartRefreshEvent::UpdateMessage:
      return newMethod ? ChartRefreshAction::Update : ChartRefreshAction::None;
  }
  return ChartRefreshAction::None;
}

}  // namespace mv
