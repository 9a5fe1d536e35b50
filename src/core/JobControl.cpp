#include "core/JobControl.h"

#include <cstdio>
#include <mutex>

#include "core/Sleep.h"

namespace mv {

std::atomic<int32_t> JobStopRequested{0};
std::atomic<int32_t> ProcessorPaused{0};
std::atomic<int32_t> JobCompleted{0};
std::atomic<int32_t> RunningJobType{0};

namespace {

std::mutex g_mutex;
ProcessorProgressState g_state;
ProgressListener g_listener;

}  // namespace

int ReportProcessorProgress(int kind, const char* text, int32_t number) {
  std::string t = text ? text : "";
  ProgressListener listener;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    switch (kind) {
      case PROGRESS_STATUS_LINE: g_state.statusLine = t; break;
      case PROGRESS_DETAIL1: g_state.detail1 = t; break;
      case PROGRESS_DETAIL2: g_state.detail2 = t; break;
      case PROGRESS_RANGE: g_state.range = number; break;
      case PROGRESS_POSITION: g_state.position = number; break;
      default: break;
    }
    listener = g_listener;
  }
  if (listener) listener(kind, t, number);
  return 0;
}

ProcessorProgressState GetProcessorProgress() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_state;
}

void SetProgressListener(ProgressListener listener) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_listener = std::move(listener);
}

int WaitWhileProcessorPaused() {
  while (ProcessorPaused.load() && !JobStopRequested.load()) SleepMs(250);
  return JobStopRequested.load() ? 1 : 0;
}

std::string MakeJobQueueKey(int32_t priority, int32_t ident, int32_t jobType) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%09d%09d%09d", priority, ident, jobType);
  return buf;
}

LinkList& JobQueueKeys() {
  static LinkList keys;
  return keys;
}

}  // namespace mv
