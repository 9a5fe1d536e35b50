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
  bool Open(const std::string& path, Mode mode);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

  bool Read(uint64_t offset, void* data, size_t size) const;
  bool Write(uint64_t offset, const void* data, size_t size);
  // Two runs of bytes written one after the other at `offset`, in one call (one write).
  bool Write2(uint64_t offset, const void* first, size_t first_size, const void* second,
              size_t second_size);
  // A write inside the first kHeadBytes of the file (a header's counters), made through a
  // shared mapping of the file's first page: the bytes are in the file (the page cache, as
  // after any write) when it returns, without a system call. The file must already be at least
  // kHeadBytes long. Counts as a write for WriteCutter.
  static constexpr uint64_t kHeadBytes = 32;
  bool WriteHead(uint64_t offset, const void* data, size_t size);
  bool Truncate(uint64_t size);
  uint64_t Size() const;
  bool Sync();

  // Exclusive lock on the whole file while the engine writes; waits for readers.
  bool LockForWrite();
  void Unlock();
  bool locked() const { return locked_; }

 private:
  void Unmap();
  // Writes every byte (the write already counted).
  bool WriteAll(uint64_t offset, const char* in, size_t size);

  int fd_ = -1;
  bool locked_ = false;
  unsigned char* head_ = nullptr;  // the mapped first page, once WriteHead needed it
  std::string path_;
};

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
bool RemoveFile(const std::string& path);
bool FileExists(const std::string& path);
// Makes the names in the folder of `path` (creations, renames) durable.
bool SyncFolderOf(const std::string& path);

// Counts the writes (and truncations) issued in this process; tests use it to find the
// write boundaries of one operation.
int64_t WriteCount();

}  // namespace mv::xbase
