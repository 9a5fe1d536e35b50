#include "core/StartThread.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <system_error>

namespace mv {
namespace {

// The registry of running threads. A detached thread may still be finishing while the process
// exits and the static destructors run, and it removes itself from the registry as it ends, so
// the registry is created on first use and never destroyed.
struct Registry {
  std::mutex mutex;
  uint64_t nextSerial = 1;
  std::map<uint64_t, ThreadOrigin> running;
};

Registry& Threads() {
  static Registry* registry = new Registry;
  return *registry;
}

void Forget(uint64_t serial) {
  Registry& threads = Threads();
  std::lock_guard<std::mutex> lock(threads.mutex);
  threads.running.erase(serial);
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

std::thread StartThread(std::function<void()> body, SourcePlace where) {
  Registry& threads = Threads();
  uint64_t serial;
  ThreadOrigin origin{{}, where.file ? where.file : "", where.line};
  {
    std::lock_guard<std::mutex> lock(threads.mutex);
    serial = threads.nextSerial++;
    threads.running[serial] = origin;
  }
  try {
    // Both sides record the id: whichever runs first, the record is complete before the body
    // starts and before StartThread returns.
    std::thread thread([&threads, serial, origin, body = std::move(body)]() mutable {
      {
        std::lock_guard<std::mutex> lock(threads.mutex);
        auto it = threads.running.find(serial);
        if (it != threads.running.end()) it->second.id = std::this_thread::get_id();
      }
      NameThread(origin.file, origin.line);
      struct Done {
        uint64_t serial;
        ~Done() { Forget(serial); }
      } done{serial};
      body();
    });
    {
      std::lock_guard<std::mutex> lock(threads.mutex);
      auto it = threads.running.find(serial);
      if (it != threads.running.end()) it->second.id = thread.get_id();
    }
    return thread;
  } catch (const std::system_error&) {
    Forget(serial);
    return std::thread();
  }
}

std::vector<ThreadOrigin> RunningThreads() {
  Registry& threads = Threads();
  std::lock_guard<std::mutex> lock(threads.mutex);
  std::vector<ThreadOrigin> out;
  out.reserve(threads.running.size());
  for (const auto& [serial, origin] : threads.running) out.push_back(origin);
  return out;
}

int32_t AllowedProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(CPU_COUNT(&set), 1);
  return std::max(static_cast<int32_t>(std::thread::hardware_concurrency()), 1);
}

}  // namespace mv
