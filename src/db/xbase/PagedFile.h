// The file layer of the table engine: one open file with positioned reads and writes.
//
// What this layer guarantees:
// - Every read is exact: a read that would run past the end of the file fails instead of
//   returning fewer bytes, so callers never act on half a header or half a page.
// - Every write reaches the operating system in the order the engine issues it. The engine
//   orders its writes so that a crash after any of them leaves files that open (see
//   Table.cpp); this layer never reorders or merges them.
// - Offsets are 64-bit; nothing here depends on `long` being 32 bits.
// - A writer can hold an exclusive advisory lock (open-file-description lock) on the file, so
//   other processes that read our tables with a shared lock never see a write in progress.
// - Tests can stop writes after a given number of them ("crash" the process at that point)
//   through `WriteCutter`, and so check that every prefix of a write sequence opens.
// - A file that grows by appends (a table's records, its memos) can take them through a shared
//   mapping of its tail (MapAppends): the bytes are in the file (the page cache) when the write
//   returns, as after pwrite, but without a system call per append. The file is grown ahead of
//   the appends in chunks of zeros and cut back to the written length when it is closed; a
//   process killed in between leaves those zeros after the last written byte, where readers
//   look for nothing (a table's header counts its records; a memo file its next free block).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace mv::xbase {

class PagedFile {
 public:
  enum class Mode { kRead, kReadWrite, kCreate };

  PagedFile() = default;
  ~PagedFile();
  PagedFile(const PagedFile&) = delete;
  PagedFile& operator=(const PagedFile&) = delete;
  PagedFile(PagedFile&& other) noexcept;
  PagedFile& operator=(PagedFile&& other) noexcept;

  // Opens (kCreate: creates or empties) the file. False when it cannot be opened.
  [[nodiscard]] bool Open(const std::string& path, Mode mode);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

  [[nodiscard]] bool Read(uint64_t offset, void* data, size_t size) const;
  [[nodiscard]] bool Write(uint64_t offset, const void* data, size_t size);
  // Two runs of bytes written one after the other at `offset`, in one call (one write).
  [[nodiscard]] bool Write2(uint64_t offset, const void* first, size_t first_size, const void* second,
                            size_t second_size);
  // A write inside the first kHeadBytes of the file (a header's counters), made through a
  // shared mapping of the file's first page: the bytes are in the file (the page cache, as
  // after any write) when it returns, without a system call. The file must already be at least
  // kHeadBytes long. Counts as a write for WriteCutter.
  static constexpr uint64_t kHeadBytes = 32;
  [[nodiscard]] bool WriteHead(uint64_t offset, const void* data, size_t size);
  [[nodiscard]] bool Truncate(uint64_t size);
  // The file's length; with MapAppends, the length written so far (without the room reserved
  // ahead of the appends).
  uint64_t Size() const;
  // From now on, writes that reach past the written length go through a shared mapping of the
  // file's tail (see above). Only for a file this process alone writes: the engine's single
  // writer. Without the mapping (a file system that cannot map or grow the file) writes go the
  // ordinary way.
  void MapAppends();
  [[nodiscard]] bool Sync();

  // Exclusive lock on the whole file while the engine writes; waits for readers. With
  // `may_give_up` the wait ends when the lock-wait hooks' stop says so (see SetLockWaitHooks):
  // the result is then false and lock_given_up() true.
  [[nodiscard]] bool LockForWrite(bool may_give_up = true);
  void Unlock();
  bool locked() const { return locked_; }
  bool lock_given_up() const { return lock_given_up_; }

 private:
  void Unmap();
  // Writes every byte (the write already counted).
  [[nodiscard]] bool WriteAll(uint64_t offset, const char* in, size_t size);
  // A write that reaches past end_ with MapAppends: the runs of bytes go one after the other
  // into the tail mapping at `offset`. False when the file could not be grown or mapped: then
  // nothing is written, MapAppends is off and the caller writes the ordinary way.
  [[nodiscard]] bool WriteMapped(uint64_t offset, const void* const* runs, const size_t* sizes, int count);
  // Makes the tail mapping cover [offset, offset + size), growing the file when needed.
  bool MapTail(uint64_t offset, uint64_t size);
  void UnmapTail();
  // Cuts the room reserved ahead of the appends (on close).
  void CutReserve();

  int fd_ = -1;
  bool locked_ = false;
  bool lock_given_up_ = false;
  unsigned char* head_ = nullptr;  // the mapped first page, once WriteHead needed it
  std::string path_;
  // MapAppends: the length written so far, the file's real length (written + reserved), and the
  // shared mapping of [tail_from_, reserved_).
  bool map_appends_ = false;
  uint64_t end_ = 0;
  uint64_t reserved_ = 0;
  unsigned char* tail_ = nullptr;
  uint64_t tail_from_ = 0;
  size_t tail_size_ = 0;
};

// A writer's lock that another process (or another open of the same file) holds is waited for.
// With hooks installed the wait polls: every few milliseconds it asks `stop`, and true gives the
// wait up (the write then fails with kStopped, having written nothing); once the wait has lasted
// half a second `waiting` is told the file's path, once per wait. Without hooks (both null) the
// wait blocks until the lock is free. The hooks are called on the waiting thread.
struct LockWaitHooks {
  bool (*stop)() = nullptr;
  void (*waiting)(const std::string& path) = nullptr;
};
void SetLockWaitHooks(LockWaitHooks hooks);

// Test seam: after `allowed` more writes (and truncations), further writes are silently
// dropped, as if the process had died at that point. One cutter at a time.
class WriteCutter {
 public:
  explicit WriteCutter(int64_t allowed);
  ~WriteCutter();
  // Writes that went through since the cutter was installed.
  int64_t Passed() const;
};

// Test seam: after `allowed` more writes, every further write (truncation, rename, removal,
// creation) fails as on a broken or full disk; with a path suffix (".cdx") only the writes to
// the files whose path ends so count and fail. One cutter or failure at a time.
class WriteFailure {
 public:
  explicit WriteFailure(int64_t allowed, std::string path_suffix = "");
  ~WriteFailure();

 private:
  WriteCutter cutter_;
};

// Renames and removes files; both count as writes for WriteCutter, and so does the creation of
// a file that did not exist (PagedFile::Open with kCreate): a cut there leaves no file.
bool RenameFile(const std::string& from, const std::string& to);
[[nodiscard]] bool RemoveFile(const std::string& path);
bool FileExists(const std::string& path);
// Makes the names in the folder of `path` (creations, renames) durable.
[[nodiscard]] bool SyncFolderOf(const std::string& path);

// Counts the writes (and truncations) issued in this process; tests use it to find the
// write boundaries of one operation.
int64_t WriteCount();

}  // namespace mv::xbase
