/*
 * Backs SignalTempFile with POSIX descriptors. Create makes the temp folder and opens a new file
 * through mkostemp. Write replaces the file's contents through that descriptor. The destructor
 * closes the descriptor and unlinks the path. Create must come before Write, and a second Create
 * is refused.
 */
#include "signals/SignalTempFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "core/Files.h"
#include "core/Folders.h"

namespace mv {

SignalTempFile::~SignalTempFile() {
  // Closing comes before unlinking; the path is removed only if Create stored one.
  if (fd_ >= 0) ::close(fd_);
  if (!path_.empty()) ::unlink(path_.c_str());
}

int SignalTempFile::Create(std::string_view prefix) {
  // A second Create returns 1 and keeps the first file.
  if (!path_.empty()) return 1;
  const std::string folder = GetDataFolder() + "temp/";
  if (CreateFolderPath(folder) != 0) return 1;
  std::string name = folder + std::string(prefix) + ".XXXXXX";
  // mkostemp opens with O_CREAT | O_EXCL and mode 0600.
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return 1;
  fd_ = fd;
  path_ = name;
  return 0;
}

int SignalTempFile::Write(std::string_view text) {
  if (fd_ < 0) return 1;
  // The file is truncated and rewound, so each Write leaves exactly the given text.
  if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) return 1;
  size_t done = 0;
  bool ok = true;
  while (done < text.size()) {
    const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
    // An interrupted write is retried; a write of 0 bytes counts as failure, so the loop cannot
    // spin.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  return ok ? 0 : 1;
}

}  // namespace mv
