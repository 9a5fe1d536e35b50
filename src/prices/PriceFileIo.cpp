#include "prices/PriceFileIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "core/MessageBox.h"
#include "core/Sleep.h"

namespace mv::pricefile {
namespace {

// A competing open is retried this many times, this far apart (about ten seconds in all).
constexpr int kOpenRetries = 20;
constexpr uint32_t kOpenRetryMs = 500;

// Takes an open-file-description lock on the whole file without waiting.
bool TryLock(int fd, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Opens an existing file and locks it; retries while another holder's lock is in the way.
// -1 when the file is missing (at once) or stays locked.
int OpenLocked(const std::string& path, bool exclusive, bool& missing) {
  missing = false;
  for (int attempt = 0; attempt <= kOpenRetries; ++attempt) {
    if (attempt > 0) SleepMs(kOpenRetryMs);
    int fd = ::open(path.c_str(), (exclusive ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT || errno == ENOTDIR) {
        missing = true;
        return -1;
      }
      continue;
    }
    if (!TryLock(fd, exclusive ? F_WRLCK : F_RDLCK)) {
      ::close(fd);
      continue;
    }
    // A writer may have renamed a new file over the path while this one waited; the lock
    // then guards a file nobody opens any more, so go on with the new one.
    struct stat held {}, named {};
    int named_result = ::stat(path.c_str(), &named);
    bool same = named_result == 0 && fstat(fd, &held) == 0 && held.st_dev == named.st_dev &&
                held.st_ino == named.st_ino;
    if (same) return fd;
    ::close(fd);
    if (named_result != 0) {
      missing = true;
      return -1;
    }
  }
  return -1;
}

OpenFile FromDescriptor(int fd, const char* mode) {
  if (fd < 0) return OpenFile();
  FILE* file = fdopen(fd, mode);
  if (!file) {
    ::close(fd);
    return OpenFile();
  }
  return OpenFile(file);
}

bool WriteAll(int fd, const unsigned char* data, size_t size) {
  while (size > 0) {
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

std::string TemporaryName(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  return path + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(counter.fetch_add(1));
}

}  // namespace

OpenFile::~OpenFile() { Close(); }

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
  if (this != &other) {
    Close();
    file_ = other.file_;
    other.file_ = nullptr;
  }
  return *this;
}

void OpenFile::Close() {
  if (file_) fclose(file_);
  file_ = nullptr;
}

OpenFile OpenForReading(const std::string& path) {
  bool missing = false;
  return FromDescriptor(OpenLocked(path, false, missing), "rb");
}

OpenFile OpenForUpdate(const std::string& path, bool& missing) {
  return FromDescriptor(OpenLocked(path, true, missing), "rb+");
}

int64_t FileSize(FILE* file) {
  struct stat st {};
  if (fstat(fileno(file), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

int64_t RecordCountFromSize(int64_t size) {
  if (size < static_cast<int64_t>(PRICE_HEADER_SIZE)) return 0;
  return (size - static_cast<int64_t>(PRICE_HEADER_SIZE)) / static_cast<int64_t>(PRICE_RECORD_SIZE);
}

int ReadHeader(FILE* file, PriceFileHeader& header) {
  unsigned char bytes[PRICE_HEADER_SIZE];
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
  out.assign(count, PriceRecord{});
  if (fseek(file, static_cast<long>(PRICE_HEADER_SIZE), SEEK_SET) != 0) return 1;
  if (ReadRecords(file, out.data(), count) != count) return 1;
  return 0;
}

WriteResult ReplaceFile(const std::string& path, const PriceFileHeader& header, const PriceRecord* records,
                        size_t count) {
  std::string temporary = TemporaryName(path);
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return WriteResult::OpenFailed;
  // The new file keeps the permissions of the one it replaces.
  struct stat old {};
  if (::stat(path.c_str(), &old) == 0) fchmod(fd, old.st_mode & 07777);

  auto fail = [&](WriteResult result) {
    ::close(fd);
    ::unlink(temporary.c_str());
    return result;
  };

  unsigned char head[PRICE_HEADER_SIZE];
  EncodePriceFileHeader(header, head);
  if (!WriteAll(fd, head, sizeof head)) return fail(WriteResult::HeaderFailed);

  constexpr size_t kChunk = 1024;
  unsigned char bytes[kChunk * PRICE_RECORD_SIZE];
  for (size_t done = 0; done < count;) {
    size_t n = std::min(kChunk, count - done);
    for (size_t i = 0; i < n; ++i) EncodePriceRecord(records[done + i], bytes + i * PRICE_RECORD_SIZE);
    if (!WriteAll(fd, bytes, n * PRICE_RECORD_SIZE)) return fail(WriteResult::RecordsFailed);
    done += n;
  }
  if (fsync(fd) != 0) return fail(WriteResult::RecordsFailed);
  if (::close(fd) != 0) {
    ::unlink(temporary.c_str());
    return WriteResult::RecordsFailed;
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return WriteResult::RecordsFailed;
  }
  return WriteResult::Done;
}

void ShowFileError(WindowHandle window, const char* format, const std::string& path) {
  std::string text = format;
  size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, path);
  ShowMessageBox(window, text, "File Error", MB_OK | MB_ICONWARNING);
}

int ReportWriteResult(WindowHandle window, WriteResult result, const std::string& path) {
  switch (result) {
    case WriteResult::Done:
      return 0;
    case WriteResult::HeaderFailed:
      ShowFileError(window, "Error writing header to file %s", path);
      return 1;
    case WriteResult::OpenFailed:
    case WriteResult::RecordsFailed:
      break;
  }
  ShowFileError(window, "Unable to write to file %s", path);
  return 1;
}

}  // namespace mv::pricefile
