/*
 * Wraps the zip routines of core/Zip.h in objects that each own a cancel test, a progress
 * callback, an expansion limit and the last result code. A writer is opened with Create, collects
 * entries with AddFile or AddWildcard, and writes nothing to disk until one of the Close calls,
 * after which it is closed again. A reader extracts or reads the comment in a single call. Every
 * call ends in Finish, which keeps the code for lastCode() and folds it to 0 or 1.
 */
#include "exchange/ZipArchive.h"

#include <cstdio>
#include <ctime>
#include <filesystem>

#include "core/Folders.h"

namespace mv {
namespace fs = std::filesystem;

bool ZipOperation::Cancelled() const {
  // Either this object's own flag or the watched flag, when one is set, stops the work.
  return cancelled_.load() || (watched_ != nullptr && watched_->load() != 0);
}

ZipControl ZipOperation::Control() const {
  ZipControl control;
  // The callback captures this, so the ZipControl it returns must not outlive this object.
  control.cancelled = [this] { return Cancelled(); };
  control.progress = progress_;
  control.maxTotalBytes = maxTotalBytes_;
  return control;
}

int ZipOperation::Finish(int code) {
  lastCode_ = code;
  // Only ZIP_OK maps to 0; every other code, the -1 of a writer that is not open included, maps to
  // 1.
  return code == ZIP_OK ? 0 : 1;
}

std::string CurrentBackupComment() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  return ComposeBackupComment(utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min,
                              utc.tm_sec, GetProgramVersion(nullptr, 0));
}

int ZipWriter::Create(const std::string& zipPath, std::string& error) {
  // State is reset first, so a failed Create leaves the writer closed with any earlier list
  // dropped.
  open_ = false;
  files_.clear();
  path_ = zipPath;
  // A failure to create the file shows here, where the caller expects it, and not at the end.
  // A file already at the path stays until the new archive replaces it whole.
  if (const int code = ProbeZipTarget(zipPath); code != ZIP_OK) {
    error = ZipErrorText(code);
    return Finish(code);
  }
  open_ = true;
  return Finish(ZIP_OK);
}

int ZipWriter::AddFile(const std::string& filePath, const std::string& entryName, std::string& error) {
  if (!open_) {
    error = ZipErrorText(-1);
    return Finish(-1);
  }
  std::error_code ec;
  if (!fs::is_regular_file(filePath, ec)) {
    error = ZipErrorText(ZIP_ERR_OPEN);
    return Finish(ZIP_ERR_OPEN);
  }
  std::string name = entryName;
  // Backslashes become forward slashes, so "data\a.txt" is stored as "data/a.txt".
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  files_.push_back({filePath, name});
  return Finish(ZIP_OK);
}

int ZipWriter::AddWildcard(const std::string& pattern, const std::string& baseFolder, std::string& error,
                           int recurse) {
  if (!open_) {
    error = ZipErrorText(-1);
    return Finish(-1);
  }
  return Finish(ListZipWildcard(pattern, baseFolder, recurse, files_, error));
}

int ZipWriter::Write(const std::string* comment, std::string& error) {
  if (!open_) {
    error = ZipErrorText(-1);
    return Finish(-1);
  }
  // The writer is closed before writing and the list cleared after it, whatever the result, so a
  // second Close gets the not-open error.
  open_ = false;
  int code = WriteZipArchive(path_, files_, comment, Control(), error);
  files_.clear();
  return Finish(code);
}

int ZipWriter::Close(std::string& error) { return Write(nullptr, error); }

int ZipWriter::CloseWithBackupComment(std::string& error) {
  const std::string comment = CurrentBackupComment();
  return Write(&comment, error);
}

int ZipWriter::CloseWithComment(const std::string& comment, std::string& error) {
  // 65,535 bytes is the most a zip comment's 16-bit length field can hold; longer text is cut
  // there.
  const std::string kept = comment.substr(0, 0xFFFF);
  return Write(&kept, error);
}

int ZipReader::Extract(const std::string& zipPath, const std::string& folder, std::string& error) {
  // true lets existing files be replaced; ExtractNoOverwrite passes false.
  return Finish(ExtractZipArchive(zipPath, folder, true, Control(), error));
}

int ZipReader::ExtractNoOverwrite(const std::string& zipPath, const std::string& folder, std::string& error) {
  return Finish(ExtractZipArchive(zipPath, folder, false, Control(), error));
}

int ZipReader::ReadComment(const std::string& zipPath, std::string& comment, std::string& error) {
  return Finish(ReadZipArchiveComment(zipPath, comment, error));
}

}  // namespace mv
