/*
 * Keeps one sink for the whole process behind a mutex; LogEvent takes it under the lock but calls
 * it outside, so SetEventSink never waits on a running event.
 */
#include "core/EventSink.h"

#include <memory>
#include <mutex>

namespace mv {
namespace {

std::mutex g_mutex;
std::shared_ptr<EventSink> g_sink;

}  // namespace

void LogEvent(int32_t flags, std::string_view text) {
  std::shared_ptr<EventSink> sink;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // The shared copy keeps this sink alive until the call ends, even after SetEventSink replaces
    // it.
    sink = g_sink;
  }
  if (sink && *sink) (*sink)(flags, text);
}

EventSink SetEventSink(EventSink sink) {
  std::lock_guard<std::mutex> lock(g_mutex);
  EventSink old = g_sink ? *g_sink : EventSink{};
  g_sink = sink ? std::make_shared<EventSink>(std::move(sink)) : nullptr;
  return old;
}

}  // namespace mv
