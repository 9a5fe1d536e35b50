#include "prices/PriceFileIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "core/MessageBox.h"

namespace mv::pricefile {
namespace {

std::string TemporaryName(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  return path + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(counter.fetch_add(1));
}

}  // namespace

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

OpenFile OpenForReading(const std::string& path) { return OpenFileShared(path, "rb", ShareMode::DenyWrite); }

OpenFile OpenForUpdate(const std::string& path, bool& missing) {
  OpenFile file = OpenFileShared(path, "rb", ShareMode::DenyAll);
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

WriteResult ReplaceFileWith(const std::string& path, const std::function<WriteResult(int fd)>& writeBody) {
  std::string temporary = TemporaryName(path);
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return WriteResult::OpenFailed;
  // The new file keeps the permissions of the one it replaces.
  struct stat old {};
  if (::stat(path.c_str(), &old) == 0) fchmod(fd, old.st_mode & 07777);

  WriteResult result = writeBody(fd);
  if (result == WriteResult::Done && fsync(fd) != 0) result = WriteResult::RecordsFailed;
  if (::close(fd) != 0 && result == WriteResult::Done) result = WriteResult::RecordsFailed;
  if (result == WriteResult::Done && ::rename(temporary.c_str(), path.c_str()) != 0) {
    result = WriteResult::RecordsFailed;
  }
  if (result != WriteResult::Done) ::unlink(temporary.c_str());
  return result;
}

WriteResult ReplaceFile(const std::string& path, const PriceFileHeader& header, const PriceRecord* records,
                        size_t count) {
  return ReplaceFileWith(path, [&](int fd) {
    unsigned char head[PRICE_HEADER_SIZE];
    EncodePriceFileHeader(header, head);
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
  });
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
