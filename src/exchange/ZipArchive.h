// The zip files that leave or enter a data folder (export, backup, component and update files),
// one object per operation. A writer lists files and writes the zip when it is closed; a reader
// reads the comment or extracts everything. Each object has its own cancel token and progress
// report, so a scheduled backup and an interactive export never stop or report each other.
//
// Every operation returns 0, or 1 with the user's text of the failure in `error`; lastCode()
// is the result code behind it (ZipErrorText of core/Zip.h gives the texts).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/Zip.h"

namespace mv {

// The share of the work done, 0 to 1, reported on the working thread.
using ZipProgress = std::function<void(double)>;

class ZipOperation {
 public:
  ZipOperation() = default;
  ZipOperation(const ZipOperation&) = delete;
  ZipOperation& operator=(const ZipOperation&) = delete;

  // Stops the running compression or extraction of this object (from any thread); it then
  // fails with code 8, "User break;". A cancel before the work starts stops it at once.
  void Cancel() { cancelled_ = true; }
  bool Cancelled() const;
  // Also stop when this flag (for example a status box's cancel flag) becomes non-zero.
  void WatchCancelFlag(const std::atomic<int32_t>* flag) { watched_ = flag; }
  void SetProgress(ZipProgress progress) { progress_ = std::move(progress); }
  // An extraction stops with ZIP_ERR_TOO_LARGE past this many bytes written (besides the
  // ratio limit of ZipControl).
  void SetExpansionLimit(uint64_t bytes) { maxTotalBytes_ = bytes; }
  int lastCode() const { return lastCode_; }

 protected:
  ZipControl Control() const;
  int Finish(int code);

 private:
  std::atomic<bool> cancelled_{false};
  const std::atomic<int32_t>* watched_ = nullptr;
  ZipProgress progress_;
  uint64_t maxTotalBytes_ = ZipControl{}.maxTotalBytes;
  int lastCode_ = ZIP_OK;
};

class ZipWriter : public ZipOperation {
 public:
  // Makes sure a zip can be written at the path (code 6 when not); the folder is the caller's
  // to make. A file already there is replaced only when the new zip is closed whole.
  int Create(const std::string& zipPath, std::string& error);
  // Lists one file under its entry name ("\" in the name becomes "/").
  int AddFile(const std::string& filePath, const std::string& entryName, std::string& error);
  // Lists the files matching the pattern (a folder plus a mask, "*.*" for all), named by their
  // path below `baseFolder`; with `recurse` those of the subfolders too.
  int AddWildcard(const std::string& pattern, const std::string& baseFolder, std::string& error, int recurse);
  // Writes the listed files into the zip without a comment. A failure or cancel leaves the
  // path as it was (an earlier file of that name included).
  int Close(std::string& error);
  // The same with the backup comment for the current UTC time and the program's version.
  int CloseWithBackupComment(std::string& error);
  // The same with the given comment (at most 65,535 bytes are kept).
  int CloseWithComment(const std::string& comment, std::string& error);

  const std::vector<ZipFileEntry>& Files() const { return files_; }

 private:
  int Write(const std::string* comment, std::string& error);

  std::string path_;
  std::vector<ZipFileEntry> files_;
  bool open_ = false;
};

class ZipReader : public ZipOperation {
 public:
  // Everything below the target folder, replacing existing files. An entry named with "..",
  // an absolute path, a drive letter or a link refuses the whole zip before anything is written;
  // each entry is written through a temporary file and a rename.
  int Extract(const std::string& zipPath, const std::string& folder, std::string& error);
  // The same, leaving existing files alone (not a failure).
  int ExtractNoOverwrite(const std::string& zipPath, const std::string& folder, std::string& error);
  // At most the first 100 characters of the comment; emptied first, also when it fails.
  int ReadComment(const std::string& zipPath, std::string& comment, std::string& error);
};

// The backup comment for the current UTC time and this program's version.
std::string CurrentBackupComment();

}  // namespace mv
