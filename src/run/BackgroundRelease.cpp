#include "run/BackgroundRelease.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>

#include "core/PerProcess.h"
#include "core/StartThread.h"

namespace mv {

namespace {

// The release thread's queue (PerProcess: a forked child has not the thread, and starts its own).
// The thread lives as long as the process (waiting, it holds nothing): exit never waits for a
// release, which frees memory only.
struct ReleaseQueue {
  std::mutex lock;
  std::condition_variable changed;
  std::deque<std::function<void()>> waiting;  // under lock
  uint64_t handedOver = 0;                    // under lock
  uint64_t done = 0;                          // under lock
  bool started = false;                       // under lock
};

void ReleaseThreadBody(ReleaseQueue* queue) {
  std::unique_lock<std::mutex> hold(queue->lock);
  for (;;) {
    queue->changed.wait(hold, [&] { return !queue->waiting.empty(); });
    std::function<void()> release = std::move(queue->waiting.front());
    queue->waiting.pop_front();
    hold.unlock();
    release();
    // Freed before the release counts as done.
    release = nullptr;
    hold.lock();
    ++queue->done;
    queue->changed.notify_all();
  }
}

}  // namespace

void ReleaseInBackground(std::function<void()> release) {
  ReleaseQueue* queue = &PerProcess<ReleaseQueue>::Get();
  std::unique_lock<std::mutex> hold(queue->lock);
  if (!queue->started) {
    std::thread thread = StartThread(SourcePlace(), ReleaseThreadBody, queue);
    if (!thread.joinable()) {
      hold.unlock();
      release();
      return;
    }
    thread.detach();
    queue->started = true;
  }
  queue->waiting.push_back(std::move(release));
  ++queue->handedOver;
  queue->changed.notify_all();
}

void WaitForBackgroundReleases() {
  ReleaseQueue* queue = &PerProcess<ReleaseQueue>::Get();
  std::unique_lock<std::mutex> hold(queue->lock);
  const uint64_t wanted = queue->handedOver;
  queue->changed.wait(hold, [&] { return queue->done >= wanted; });
}

}  // namespace mv
