#include "db/xbase/PagedFile.h"

#include <fcntl.h>
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <cstdio>
#include <cerrno>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace mv::xbase {

namespace {

std::atomic<int64_t> g_writes{0};
std::atomic<bool> g_cutting{false};
std::atomic<int64_t> g_cut_left{0};
std::atomic<int64_t> g_cut_passed{0};
std::atomic<bool> g_failing{false};  // a WriteFailure: writes past the cut fail instead
std::string g_fail_suffix;  // a WriteFailure of the files whose path ends so (empty = all files)

bool Targeted(const std::string& path) {
  return g_fail_suffix.empty() ||
         (path.size() >= g_fail_suffix.size() &&
          path.compare(path.size() - g_fail_suffix.size(), g_fail_suffix.size(), g_fail_suffix) == 0);
}

// True when the next write (to `path`) may reach the file.
bool WriteAllowed(const std::string& path) {
  g_writes.fetch_add(1, std::memory_order_relaxed);
  if (!g_cutting.load(std::memory_order_relaxed)) return true;
  if (!Targeted(path)) return true;
  if (g_cut_left.load() <= 0) return false;
  g_cut_left.fetch_sub(1);
  g_cut_passed.fetch_add(1);
  return true;
}

// True when writes to `path` stop here (a simulated crash or failing disk has taken effect):
// what the process would still do on its way out does not happen either.
bool WritesStopped(const std::string& path) {
  return g_cutting.load(std::memory_order_relaxed) && Targeted(path) && g_cut_left.load() <= 0;
}

// Accesses to a tail mapping under a guard: a file cut behind the engine's back (by another
// program) turns an access past its new end into SIGBUS, which the guard turns into a failed
// access instead of the end of the process. A SIGBUS outside a guard gets the handling it had
// before.
thread_local sigjmp_buf* t_bus_guard = nullptr;
struct sigaction g_previous_bus {};

void OnBus(int, siginfo_t*, void*) {
  if (sigjmp_buf* guard = t_bus_guard) siglongjmp(*guard, 1);
  // Not ours: the faulting access runs again under the handling that was there before.
  sigaction(SIGBUS, &g_previous_bus, nullptr);
}

void InstallBusGuard() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_sigaction = OnBus;
    // SA_NODEFER: the guard leaves the handler by siglongjmp without restoring the signal
    // mask, so SIGBUS must not stay blocked.
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &g_previous_bus);
  });
}

// Runs `access` (stores or loads through a tail mapping); false when it hit SIGBUS.
template <typename Access>
bool Guarded(Access&& access) {
  sigjmp_buf guard;
  if (sigsetjmp(guard, 0) != 0) {
    t_bus_guard = nullptr;
    return false;
  }
  t_bus_guard = &guard;
  std::atomic_signal_fence(std::memory_order_seq_cst);  // the guard is set before the access
  access();
  std::atomic_signal_fence(std::memory_order_seq_cst);
  t_bus_guard = nullptr;
  return true;
}

// The first access to each page of a new mapping is slow on some virtual machines (about 5-9
// microseconds here, where the host builds its own entry for the page), and it is the same cost
// whichever thread of the process pays it. This thread reads one byte of each page of a tail's
// new room ahead of the appends, so that the appending thread finds the pages ready.
class PageToucher {
 public:
  static PageToucher& Get() {
    static PageToucher* toucher = new PageToucher;  // never destroyed: its thread may outlive exit
    return *toucher;
  }

  // Queues [begin, end) of the mapping that starts at `map`.
  void Touch(const unsigned char* map, const unsigned char* begin, const unsigned char* end) {
    if (in_child_.load()) return;
    std::lock_guard lock(mutex_);
    if (!started_) {
      try {
        std::thread(&PageToucher::Run, this).detach();
      } catch (const std::system_error&) {
        return;  // no thread: the appends touch the pages themselves
      }
      started_ = true;
    }
    jobs_.push_back({map, begin, end});
    work_.notify_one();
  }

  // Drops every range of the mapping at `map` and waits while one is being read, so that the
  // mapping can go (or the file be cut) afterwards.
  void Forget(const unsigned char* map) {
    if (in_child_.load()) return;
    std::unique_lock lock(mutex_);
    std::erase_if(jobs_, [map](const Job& job) { return job.map == map; });
    if (busy_ != map) return;
    cancel_ = true;
    idle_.wait(lock, [&] { return busy_ != map; });
    cancel_ = false;
  }

 private:
  struct Job {
    const unsigned char* map;
    const unsigned char* begin;
    const unsigned char* end;
  };

  PageToucher() {
    // A forked child has no such thread (and its mutex may have been held at the fork): there
    // the appends touch the pages themselves.
    pthread_atfork(nullptr, nullptr, [] { Get().in_child_ = true; });
  }

  void Run() {
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    std::unique_lock lock(mutex_);
    for (;;) {
      work_.wait(lock, [&] { return !jobs_.empty(); });
      const Job job = jobs_.front();
      jobs_.pop_front();
      busy_ = job.map;
      lock.unlock();
      Guarded([&] { TouchPages(job.begin, job.end, page, cancel_); });
      lock.lock();
      busy_ = nullptr;
      idle_.notify_all();
    }
  }

  // Reads a byte of each page until `end` or until cancelled. The appending thread may store
  // to the same bytes meanwhile; the value read does not matter, only that the page was reached
  // (so the race detector is told not to look here).
  __attribute__((no_sanitize("thread"))) static void TouchPages(const unsigned char* begin,
                                                                const unsigned char* end, size_t page,
                                                                const std::atomic<bool>& cancel) {
    for (const unsigned char* at = begin; at < end && !cancel.load(std::memory_order_relaxed); at += page)
      (void)*static_cast<const volatile unsigned char*>(at);
  }

  std::mutex mutex_;
  std::condition_variable work_, idle_;
  std::deque<Job> jobs_;
  const unsigned char* busy_ = nullptr;  // the mapping whose range is being read
  std::atomic<bool> cancel_{false};
  bool started_ = false;
  std::atomic<bool> in_child_{false};
};

// How far a tail mapping reaches from where it starts.
constexpr uint64_t kTailWindow = 16 * 1024 * 1024;

size_t PageSize() {
  static const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  return page;
}

// Fills [from, to) of the file with zeros by writes, not by ftruncate: the file system takes
// room for the blocks now, so a full disk fails this write instead of killing the process with
// a bus error when a store through the mapping first reaches a block it cannot place.
bool WriteZeros(int fd, uint64_t from, uint64_t to) {
  static const char zeros[64 * 1024] = {};
  constexpr int kRuns = 64;  // 4 MB a call
  struct iovec runs[kRuns];
  while (from < to) {
    int n = 0;
    uint64_t bytes = 0;
    for (; n < kRuns && from + bytes < to; ++n) {
      const size_t part = static_cast<size_t>(std::min<uint64_t>(sizeof zeros, to - from - bytes));
      runs[n] = {const_cast<char*>(zeros), part};
      bytes += part;
    }
    const ssize_t w = ::pwritev(fd, runs, n, static_cast<off_t>(from));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    from += static_cast<uint64_t>(w);
  }
  return true;
}

// What a write that WriteAllowed stopped gives its caller: success after a simulated crash (the
// process is gone and nobody looks), failure on a failing disk.
bool StoppedWriteResult() {
  if (!g_failing.load()) return true;
  errno = EIO;
  return false;
}

std::atomic<bool (*)()> g_lock_stop{nullptr};
std::atomic<void (*)(const std::string&)> g_lock_waiting{nullptr};

enum class LockResult { kLocked, kFailed, kGivenUp };

LockResult SetLock(int fd, short type, const std::string& path, bool may_give_up) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
  bool (*const stop)() = may_give_up ? g_lock_stop.load() : nullptr;
  void (*const waiting)(const std::string&) = g_lock_waiting.load();
  if (type == F_UNLCK || (!stop && !waiting)) {
    while (fcntl(fd, F_OFD_SETLKW, &lock) != 0) {
      if (errno != EINTR) return LockResult::kFailed;
    }
    return LockResult::kLocked;
  }
  // Polled, so that the wait can be given up: the pauses grow from 1 ms to 10 ms.
  uint32_t waited_ms = 0;
  uint32_t pause_ms = 1;
  bool told = false;
  for (;;) {
    if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return LockResult::kLocked;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EACCES) return LockResult::kFailed;
    if (stop && stop()) return LockResult::kGivenUp;
    if (!told && waited_ms >= 500) {
      told = true;
      if (waiting) waiting(path);
    }
    const timespec pause{0, static_cast<long>(pause_ms) * 1000000L};
    nanosleep(&pause, nullptr);
    waited_ms += pause_ms;
    pause_ms = std::min<uint32_t>(pause_ms * 2, 10);
  }
}

}  // namespace

WriteCutter::WriteCutter(int64_t allowed) {
  g_cut_left = allowed;
  g_cut_passed = 0;
  g_cutting = true;
}
WriteCutter::~WriteCutter() { g_cutting = false; }
WriteFailure::WriteFailure(int64_t allowed, std::string path_suffix) : cutter_(allowed) {
  g_fail_suffix = std::move(path_suffix);
  g_failing = true;
}
WriteFailure::~WriteFailure() {
  g_failing = false;
  g_fail_suffix.clear();
}
int64_t WriteCutter::Passed() const { return g_cut_passed.load(); }
int64_t WriteCount() { return g_writes.load(); }

bool RenameFile(const std::string& from, const std::string& to) {
  if (!WriteAllowed(to)) return StoppedWriteResult();
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool RemoveFile(const std::string& path) {
  if (!WriteAllowed(path)) return StoppedWriteResult();
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

bool SyncFolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

PagedFile::~PagedFile() { Close(); }

PagedFile::PagedFile(PagedFile&& other) noexcept { *this = std::move(other); }

PagedFile& PagedFile::operator=(PagedFile&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    locked_ = std::exchange(other.locked_, false);
    lock_given_up_ = std::exchange(other.lock_given_up_, false);
    head_ = std::exchange(other.head_, nullptr);
    path_ = std::move(other.path_);
    map_appends_ = std::exchange(other.map_appends_, false);
    end_ = std::exchange(other.end_, 0);
    reserved_ = std::exchange(other.reserved_, 0);
    tail_ = std::exchange(other.tail_, nullptr);
    tail_from_ = std::exchange(other.tail_from_, 0);
    tail_size_ = std::exchange(other.tail_size_, 0);
  }
  return *this;
}

bool PagedFile::Open(const std::string& path, Mode mode) {
  Close();
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::kRead: flags |= O_RDONLY; break;
    case Mode::kReadWrite: flags |= O_RDWR; break;
    case Mode::kCreate: flags |= O_RDWR | O_CREAT; break;
  }
  if (mode == Mode::kCreate && !FileExists(path) && !WriteAllowed(path)) {
    return false;  // a simulated crash before the file was made
  }
  int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  path_ = path;
  if (mode == Mode::kCreate) {
    // Open without truncating, lock, then empty: a reader never sees a file cut under it.
    if (!LockForWrite() || !Truncate(0)) {
      Close();
      return false;
    }
    Unlock();
  }
  return true;
}

void PagedFile::Unmap() {
  if (head_) ::munmap(head_, PageSize());
  head_ = nullptr;
}

void PagedFile::UnmapTail() {
  if (tail_) {
    PageToucher::Get().Forget(tail_);
    ::munmap(tail_, tail_size_);
  }
  tail_ = nullptr;
  tail_from_ = 0;
  tail_size_ = 0;
}

void PagedFile::CutReserve() {
  UnmapTail();
  if (fd_ < 0 || reserved_ <= end_) return;
  // Only the room this file reserved, still as it was: a file another program cut meanwhile,
  // or wrote into the room of, is left as it is.
  struct stat st {};
  if (fstat(fd_, &st) != 0 || static_cast<uint64_t>(st.st_size) != reserved_) return;
  char bytes[64 * 1024];
  for (uint64_t at = end_; at < reserved_;) {
    const size_t size = static_cast<size_t>(std::min<uint64_t>(sizeof bytes, reserved_ - at));
    if (!Read(at, bytes, size)) return;
    for (size_t i = 0; i < size; ++i)
      if (bytes[i] != 0) return;
    at += size;
  }
  if (::ftruncate(fd_, static_cast<off_t>(end_)) == 0) reserved_ = end_;
}

void PagedFile::MapAppends() {
  if (fd_ < 0 || map_appends_) return;
  struct stat st {};
  if (fstat(fd_, &st) != 0) return;
  map_appends_ = true;
  end_ = reserved_ = static_cast<uint64_t>(st.st_size);
}

bool PagedFile::MapTail(uint64_t offset, uint64_t size) {
  const uint64_t last = offset + size;
  if (last <= reserved_ && tail_ && offset >= tail_from_ && last <= tail_from_ + tail_size_) return true;
  const uint64_t page = PageSize();
  if (!tail_ || offset < tail_from_ || last > tail_from_ + tail_size_) {
    // The mapping reaches well past the file's end (pages there become usable as the file
    // grows), so it is made again only every kTailWindow bytes: unmapping costs every
    // processor that ran this process a flush of its address cache.
    UnmapTail();
    tail_from_ = std::min(offset, end_) / page * page;
    tail_size_ = static_cast<size_t>(std::max<uint64_t>(kTailWindow, (last - tail_from_ + page - 1) / page * page));
    void* map = ::mmap(nullptr, tail_size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_,
                       static_cast<off_t>(tail_from_));
    if (map == MAP_FAILED) {
      tail_size_ = 0;
      return false;
    }
    tail_ = static_cast<unsigned char*>(map);
    InstallBusGuard();
  }
  if (last > reserved_) {
    // Room for the next appends: a quarter of what the file holds, from 64 KB to 1 MB, so a
    // small table reserves little and a killed process leaves at most 1 MB of zeros.
    const uint64_t chunk = std::clamp<uint64_t>(end_ / 4, 64 * 1024, 1024 * 1024) / page * page;
    const uint64_t target = (last + page - 1) / page * page + chunk;
    if (!WriteZeros(fd_, reserved_, target)) {
      if (::ftruncate(fd_, static_cast<off_t>(reserved_)) != 0) {
        // The zeros written stay after the written length, where readers look for nothing.
      }
      return false;
    }
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif
    // Fault the new pages in now, all in one call, instead of one fault per page as appends
    // reach them.
    const uint64_t from = std::max(reserved_ / page * page, tail_from_);
    const uint64_t to = std::min(target, tail_from_ + tail_size_);
    if (to > from) {
      unsigned char* begin = tail_ + (from - tail_from_);
      ::madvise(begin, static_cast<size_t>(to - from), MADV_POPULATE_WRITE);
      PageToucher::Get().Touch(tail_, begin, begin + (to - from));
    }
    reserved_ = target;
  }
  return true;
}

bool PagedFile::WriteMapped(uint64_t offset, const void* const* runs, const size_t* sizes, int count) {
  uint64_t total = 0;
  for (int i = 0; i < count; ++i) total += sizes[i];
  if (!MapTail(offset, total)) {
    // This file system cannot take it (or the disk is full): the room reserved goes and writes
    // go the ordinary way from now on, where a full disk is reported as such.
    CutReserve();
    map_appends_ = false;
    return false;
  }
  unsigned char* out = tail_ + (offset - tail_from_);
  const bool stored = Guarded([&] {
    for (int i = 0; i < count; ++i) {
      std::memcpy(out, runs[i], sizes[i]);
      out += sizes[i];
    }
  });
  if (!stored) {
    // The file was cut behind the engine's back: the ordinary way writes it again.
    UnmapTail();
    map_appends_ = false;
    return false;
  }
  end_ = std::max(end_, offset + total);
  return true;
}

void PagedFile::Close() {
  // A simulated crash leaves the reserve as a killed process would.
  if (map_appends_ && !WritesStopped(path_)) CutReserve();
  UnmapTail();
  map_appends_ = false;
  end_ = reserved_ = 0;
  Unmap();
  if (fd_ >= 0) {
    Unlock();
    ::close(fd_);
    fd_ = -1;
  }
}

bool PagedFile::Read(uint64_t offset, void* data, size_t size) const {
  if (fd_ < 0) return false;
  auto* out = static_cast<char*>(data);
  while (size > 0) {
    ssize_t n = ::pread(fd_, out, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    offset += static_cast<uint64_t>(n);
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool PagedFile::Write(uint64_t offset, const void* data, size_t size) {
  if (fd_ < 0) return false;
  if (!WriteAllowed(path_)) return StoppedWriteResult();  // the write never happened
  if (map_appends_ && offset + size > end_ && WriteMapped(offset, &data, &size, 1)) return true;
  return WriteAll(offset, static_cast<const char*>(data), size);
}

bool PagedFile::WriteAll(uint64_t offset, const char* in, size_t size) {
  while (size > 0) {
    ssize_t n = ::pwrite(fd_, in, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    in += n;
    offset += static_cast<uint64_t>(n);
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool PagedFile::Write2(uint64_t offset, const void* first, size_t first_size, const void* second,
                       size_t second_size) {
  if (fd_ < 0) return false;
  if (!WriteAllowed(path_)) return StoppedWriteResult();
  if (map_appends_ && offset + first_size + second_size > end_) {
    const void* runs[2] = {first, second};
    const size_t sizes[2] = {first_size, second_size};
    if (WriteMapped(offset, runs, sizes, 2)) return true;
  }
  struct iovec parts[2] = {{const_cast<void*>(first), first_size}, {const_cast<void*>(second), second_size}};
  ssize_t n = ::pwritev(fd_, parts, 2, static_cast<off_t>(offset));
  while (n < 0 && errno == EINTR) n = ::pwritev(fd_, parts, 2, static_cast<off_t>(offset));
  if (n < 0) return false;
  // After a short write the rest goes the ordinary way.
  const size_t done = static_cast<size_t>(n);
  if (done < first_size &&
      !WriteAll(offset + done, static_cast<const char*>(first) + done, first_size - done))
    return false;
  const size_t second_done = done > first_size ? done - first_size : 0;
  return WriteAll(offset + first_size + second_done, static_cast<const char*>(second) + second_done,
                  second_size - second_done);
}

bool PagedFile::WriteHead(uint64_t offset, const void* data, size_t size) {
  if (offset + size > kHeadBytes) return Write(offset, data, size);
  if (fd_ < 0) return false;
  if (!head_) {
    void* map = ::mmap(nullptr, static_cast<size_t>(::sysconf(_SC_PAGESIZE)), PROT_READ | PROT_WRITE, MAP_SHARED,
                       fd_, 0);
    if (map == MAP_FAILED) return Write(offset, data, size);
    head_ = static_cast<unsigned char*>(map);
  }
  if (!WriteAllowed(path_)) return StoppedWriteResult();
  std::memcpy(head_ + offset, data, size);
  return true;
}

bool PagedFile::Truncate(uint64_t size) {
  if (fd_ < 0) return false;
  if (size < kHeadBytes) Unmap();
  if (!WriteAllowed(path_)) return StoppedWriteResult();
  UnmapTail();
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return false;
  end_ = reserved_ = size;
  return true;
}

uint64_t PagedFile::Size() const {
  if (map_appends_) return end_;
  struct stat st {};
  if (fd_ < 0 || fstat(fd_, &st) != 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

bool PagedFile::Sync() { return fd_ >= 0 && ::fdatasync(fd_) == 0; }

bool PagedFile::LockForWrite(bool may_give_up) {
  lock_given_up_ = false;
  if (fd_ < 0) return false;
  if (locked_) return true;
  const LockResult result = SetLock(fd_, F_WRLCK, path_, may_give_up);
  locked_ = result == LockResult::kLocked;
  lock_given_up_ = result == LockResult::kGivenUp;
  return locked_;
}

void PagedFile::Unlock() {
  if (fd_ >= 0 && locked_) SetLock(fd_, F_UNLCK, path_, false);
  locked_ = false;
}

void SetLockWaitHooks(LockWaitHooks hooks) {
  g_lock_stop = hooks.stop;
  g_lock_waiting = hooks.waiting;
}

}  // namespace mv::xbase
