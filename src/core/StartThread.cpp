#include "core/StartThread.h"

#include <pthread.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <system_error>

namespace mv {
namespace {

std::mutex g_mutex;
uint64_t g_nextSerial = 1;
std::map<uint64_t, ThreadOrigin> g_running;

void Forget(uint64_t serial) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_running.erase(serial);
}

// The system keeps at most 15 characters of a thread name: the file's base name and the line,
// cut from the front so the line number survives.
void NameThread(const std::string& file, int line) {
  size_t slash = file.find_last_of('/');
  std::string name = file.substr(slash == std::string::npos ? 0 : slash + 1) + ":" + std::to_string(line);
  if (name.size() > 15) name.erase(0, name.size() - 15);
  pthread_setname_np(pthread_self(), name.c_str());
}

}  // namespace

std::thread StartThreadBody(const char* file, int line, std::function<void()> body) {
  uint64_t serial;
  ThreadOrigin origin{{}, file ? file : "", line};
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    serial = g_nextSerial++;
    g_running[serial] = origin;
  }
  try {
    // Both sides record the id: whichever runs first, the record is complete before the body
    // starts and before StartThread returns.
    std::thread thread([serial, origin, body = std::move(body)]() mutable {
      {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_running.find(serial);
        if (it != g_running.end()) it->second.id = std::this_thread::get_id();
      }
      NameThread(origin.file, origin.line);
      struct Done {
        uint64_t serial;
        ~Done() { Forget(serial); }
      } done{serial};
      body();
    });
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      auto it = g_running.find(serial);
      if (it != g_running.end()) it->second.id = thread.get_id();
    }
    return thread;
  } catch (const std::system_error&) {
    Forget(serial);
    return std::thread();
  }
}

std::vector<ThreadOrigin> RunningThreads() {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::vector<ThreadOrigin> out;
  out.reserve(g_running.size());
  for (const auto& [serial, origin] : g_running) out.push_back(origin);
  return out;
}

}  // namespace mv
