/*
 * Reads price files and replaces them by writing a temporary beside the target and renaming it
 * over. Temporaries are named "<path>.tmp<pid>_<counter>", created exclusively and held under an
 * open-file write lock while written. The first write into a folder by this process sweeps out
 * temporaries that no writer holds. StagedReplacement owns one temporary: Stage (or StageInFolder
 * plus Target) writes it, Flush makes its data durable, and Finish renames it into place; Abandon
 * or the destructor unlinks it instead. ReplaceFileWith chains these steps, and WriteResult values
 * become "File Error" texts.
 */
#include "prices/PriceFileIo.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/MessageBox.h"

namespace mv::pricefile {
namespace {

std::string TemporaryName(const std::string& path) {
  // The process id keeps names apart across processes and the atomic counter keeps them apart
  // across threads, e.g. "12.prc" gives "12.prc.tmp4321_0", then "12.prc.tmp4321_1".
  static std::atomic<unsigned> counter{0};
  return path + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(counter.fetch_add(1));
}

bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// True for the names TemporaryName makes: "<name>.tmp<digits>_<digits>".
bool IsTemporaryName(std::string_view name) {
  // The last ".tmp" is used, and one at position 0 is refused. For example "12.prc.tmp4321_7"
  // leaves "4321_7", whose two parts are both digits, so it is a temporary; "12.prc.tmp_7" fails
  // because the first part is empty.
  size_t at = name.rfind(".tmp");
  if (at == std::string_view::npos || at == 0) return false;
  std::string_view rest = name.substr(at + 4);
  size_t underscore = rest.find('_');
  return underscore != std::string_view::npos && AllDigits(rest.substr(0, underscore)) &&
         AllDigits(rest.substr(underscore + 1));
}

// Takes a lock over the whole file without waiting; the lock belongs to this open file and
// goes with its process. False when another open file holds a conflicting lock.
bool TryLock(int fd, short type) {
  // l_start and l_len stay zero, which covers the whole file. Open-file-description locks also
  // conflict between two descriptors of one process, so a sweep's read lock fails while any writer
  // holds its write lock.
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

std::string FolderOfPath(const std::string& path) {
  size_t slash = path.rfind('/');
  // With no slash the current folder is used; otherwise the trailing slash is kept, e.g.
  // "data/12.prc" gives "data/".
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

// Removes the stale temporaries of a folder the first time this process writes into it.
void SweepFolderOnce(const std::string& folder) {
  static std::mutex mutex;
  static std::unordered_set<std::string> swept;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // The mutex guards only the set. A second thread asking for the same folder returns at once,
    // possibly before the first thread's sweep has ended.
    if (!swept.insert(folder).second) return;
  }
  RemoveStaleTemporaries(folder);
}

// Creates a new temporary beside `path`, locked as being written; -1 when none can be made.
int CreateTemporary(const std::string& path, std::string& temporary) {
  // O_EXCL fails on an existing name. EEXIST retries with the next counter value, any other error
  // gives up, and 100 tries bound the loop.
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = TemporaryName(path);
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    // Between its creation and the lock another process's sweep may have taken the file for
    // a stale one and removed it; the write then starts again under a new name.
    struct stat st {};
    // A link count of 0 means the name was already unlinked. The descriptor is returned still
    // holding its write lock.
    if (TryLock(fd, F_WRLCK) && ::fstat(fd, &st) == 0 && st.st_nlink > 0) return fd;
    ::close(fd);
  }
  return -1;
}

}  // namespace

int RemoveStaleTemporaries(const std::string& folder) {
  std::string base = folder.empty() ? std::string("./") : folder;
  if (base.back() != '/') base += '/';
  std::vector<std::string> names;
  // Names are gathered first and removed only after closedir, so the directory is not changed
  // while it is being read. A folder that cannot be opened removes nothing.
  if (DIR* dir = ::opendir(base.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      if (IsTemporaryName(entry->d_name)) names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
  }
  int removed = 0;
  for (const std::string& name : names) {
    std::string path = base + name;
    // O_NOFOLLOW refuses symbolic links, and O_NONBLOCK keeps the open from waiting on special
    // files.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    // Only a plain file that no writer holds, and still the file of that name.
    struct stat byFd {}, byPath {};
    // The lstat comparison checks that the name still refers to the locked file, so a file renamed
    // onto that name meanwhile is not removed.
    if (::fstat(fd, &byFd) == 0 && S_ISREG(byFd.st_mode) && TryLock(fd, F_RDLCK) &&
        ::lstat(path.c_str(), &byPath) == 0 && byPath.st_dev == byFd.st_dev && byPath.st_ino == byFd.st_ino &&
        ::unlink(path.c_str()) == 0) {
      ++removed;
    }
    ::close(fd);
  }
  return removed;
}

// Returns the bytes read, which is short at end of file. A failure other than EINTR gives 0, the
// same as end of file.
size_t ReadAt(int fd, unsigned char* out, size_t size, int64_t offset) {
  for (;;) {
    ssize_t got = ::pread(fd, out, size, static_cast<off_t>(offset));
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) return 0;
  }
}

bool WriteAll(int fd, const unsigned char* data, size_t size) {
  while (size > 0) {
    // write may store only part of the buffer, so the loop advances until everything is written.
    ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

bool WriteAllAt(int fd, const unsigned char* data, size_t size, int64_t offset) {
  while (size > 0) {
    ssize_t written = ::pwrite(fd, data, size, static_cast<off_t>(offset));
    // A zero return would otherwise loop forever.
    if (written <= 0) {
      if (written < 0 && errno == EINTR) continue;
      return false;  // an error, or no progress at all
    }
    data += written;
    size -= static_cast<size_t>(written);
    offset += written;
  }
  return true;
}

FileDescriptor OpenForReading(const std::string& path) {
  return OpenDescriptorShared(path, "rb", ShareMode::DenyWrite);
}

OpenFile OpenForUpdate(const std::string& path, bool& missing) {
  OpenFile file = OpenFileShared(path, "rb", ShareMode::DenyAll);
  // errno is read right after the open, so `missing` is true only for a file that does not exist;
  // other failures leave it false.
  missing = !file && errno == ENOENT;
  return file;
}

int64_t FileSize(FILE* file) {
  struct stat st {};
  if (fstat(fileno(file), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

int64_t RecordCountFromSize(int64_t size) {
  if (size < static_cast<int64_t>(PRICE_HEADER_SIZE)) return 0;
  // Trailing partial records are ignored: 198 bytes gives (198 - 104) / 28 = 3 records.
  return (size - static_cast<int64_t>(PRICE_HEADER_SIZE)) / static_cast<int64_t>(PRICE_RECORD_SIZE);
}

int ReadHeader(FILE* file, PriceFileHeader& header) {
  unsigned char bytes[PRICE_HEADER_SIZE];
  // Returns 1 on a short read; after success the position is just past the header.
  if (fread(bytes, 1, sizeof bytes, file) != sizeof bytes) return 1;
  header = DecodePriceFileHeader(bytes);
  return 0;
}

size_t ReadRecords(FILE* file, PriceRecord* out, size_t max) {
  constexpr size_t kChunk = 1024;
  unsigned char bytes[kChunk * PRICE_RECORD_SIZE];
  size_t done = 0;
  while (done < max) {
    size_t want = std::min(kChunk, max - done);
    // Reads 1024 records at a time into a 28,672-byte stack buffer. fread counts whole 28-byte
    // items only, and a short count ends the loop.
    size_t got = fread(bytes, PRICE_RECORD_SIZE, want, file);
    for (size_t i = 0; i < got; ++i) out[done + i] = DecodePriceRecord(bytes + i * PRICE_RECORD_SIZE);
    done += got;
    if (got < want) break;
  }
  return done;
}

int ReadAllRecords(FILE* file, std::vector<PriceRecord>& out) {
  int64_t size = FileSize(file);
  if (size < 0) return 1;
  size_t count = static_cast<size_t>(RecordCountFromSize(size));
  // The count comes from the size, and the seek goes past the header whatever the current position
  // is. If the file has shrunk meanwhile, the short read returns 1.
  out.assign(count, PriceRecord{});
  if (fseek(file, static_cast<long>(PRICE_HEADER_SIZE), SEEK_SET) != 0) return 1;
  if (ReadRecords(file, out.data(), count) != count) return 1;
  return 0;
}

StagedReplacement::~StagedReplacement() { Abandon(); }

void StagedReplacement::Abandon() {
  // Setting fd_ to -1 makes repeated calls harmless, including the destructor's.
  if (fd_ < 0) return;
  ::unlink(temporary_.c_str());
  ::close(fd_);
  fd_ = -1;
}

WriteResult StagedReplacement::Stage(const std::string& path, const std::function<WriteResult(int fd)>& writeBody) {
  // Any earlier temporary is dropped first. A body that fails leaves no temporary behind.
  Abandon();
  SweepFolderOnce(FolderOfPath(path));
  int fd = CreateTemporary(path, temporary_);
  if (fd < 0) return WriteResult::OpenFailed;
  path_ = path;
  fd_ = fd;
  // The new file keeps the permissions of the one it replaces.
  struct stat old {};
  // A target that does not exist leaves the creation mode, 0666 less the umask.
  if (::stat(path.c_str(), &old) == 0) fchmod(fd, old.st_mode & 07777);
  const WriteResult result = writeBody(fd);
  if (result != WriteResult::Done) Abandon();
  return result;
}

WriteResult StagedReplacement::StageInFolder(const std::string& folder,
                                             const std::function<WriteResult(int fd)>& writeBody) {
  Abandon();
  std::string base = folder.empty() ? std::string("./") : folder;
  if (base.back() != '/') base += '/';
  SweepFolderOnce(base);
  // "new.prc" only supplies a base name. The cleared path_ makes Finish refuse the file until
  // Target names it.
  int fd = CreateTemporary(base + "new.prc", temporary_);
  if (fd < 0) return WriteResult::OpenFailed;
  path_.clear();
  fd_ = fd;
  const WriteResult result = writeBody(fd);
  if (result != WriteResult::Done) Abandon();
  return result;
}

void StagedReplacement::Target(const std::string& path, std::FILE* old) {
  path_ = path;
  struct stat held {};
  // Permissions come from the open old file through fstat, not by looking up the path again.
  if (fd_ >= 0 && old && ::fstat(::fileno(old), &held) == 0) fchmod(fd_, held.st_mode & 07777);
}

// fdatasync flushes the data; it is false when there is no temporary.
bool StagedReplacement::Flush() const { return fd_ >= 0 && ::fdatasync(fd_) == 0; }

WriteResult StagedReplacement::Finish() {
  // An empty path_ means StageInFolder ran without Target.
  if (fd_ < 0 || path_.empty()) return WriteResult::OpenFailed;
  // Renamed while still open and locked, so that no sweep takes it for a stale one; its bytes
  // are written already, so closing it can lose nothing.
  if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
    // A failed rename removes the temporary and leaves the old file as it was.
    Abandon();
    return WriteResult::RecordsFailed;
  }
  ::close(fd_);
  fd_ = -1;
  return WriteResult::Done;
}

WriteResult ReplaceFileWith(const std::string& path, const std::function<WriteResult(int fd)>& writeBody,
                            ReplaceSafety safety) {
  StagedReplacement staged;
  const WriteResult result = staged.Stage(path, writeBody);
  if (result != WriteResult::Done) return result;
  // With Flushed, the data reaches the disk before the rename. On failure the local
  // StagedReplacement's destructor removes the temporary.
  if (safety == ReplaceSafety::Flushed && fsync(staged.Descriptor()) != 0) return WriteResult::RecordsFailed;
  return staged.Finish();
}

WriteResult WriteHeaderAndRecords(int fd, const PriceFileHeader& header, const PriceRecord* records, size_t count) {
  unsigned char head[PRICE_HEADER_SIZE];
  EncodePriceFileHeader(header, head);
  // A header failure is reported separately from a record failure so each gets its own text.
  if (!WriteAll(fd, head, sizeof head)) return WriteResult::HeaderFailed;
  constexpr size_t kChunk = 1024;
  unsigned char bytes[kChunk * PRICE_RECORD_SIZE];
  for (size_t done = 0; done < count;) {
    size_t n = std::min(kChunk, count - done);
    for (size_t i = 0; i < n; ++i) EncodePriceRecord(records[done + i], bytes + i * PRICE_RECORD_SIZE);
    if (!WriteAll(fd, bytes, n * PRICE_RECORD_SIZE)) return WriteResult::RecordsFailed;
    done += n;
  }
  return WriteResult::Done;
}

WriteResult ReplaceFile(const std::string& path, const PriceFileHeader& header, const PriceRecord* records,
                        size_t count) {
  // The lambda captures by reference, which holds because ReplaceFileWith calls it before
  // returning.
  return ReplaceFileWith(path, [&](int fd) { return WriteHeaderAndRecords(fd, header, records, count); });
}

void ShowFileError(WindowHandle window, const char* format, const std::string& path) {
  std::string text = format;
  // Only the first "%s" is replaced; a format without one is shown unchanged.
  size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, path);
  ShowMessageBox(window, text, "File Error", MB_OK | MB_ICONWARNING);
}

std::string WriteResultText(WriteResult result, const std::string& path) {
  // OpenFailed and RecordsFailed share the generic text.
  switch (result) {
    case WriteResult::Done:
      return {};
    case WriteResult::HeaderFailed:
      return "Error writing header to file " + path;
    case WriteResult::OpenFailed:
    case WriteResult::RecordsFailed:
      break;
  }
  return "Unable to write to file " + path;
}

int ReportWriteResult(WindowHandle window, WriteResult result, const std::string& path) {
  // Follows the header's convention: 0 when done, 1 after the box.
  if (result == WriteResult::Done) return 0;
  ShowMessageBox(window, WriteResultText(result, path), "File Error", MB_OK | MB_ICONWARNING);
  return 1;
}

}  // namespace mv::pricefile
