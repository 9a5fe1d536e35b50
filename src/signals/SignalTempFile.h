// A temporary file of the signal e-mail or web page: created new (never an existing name, never
// through a link) under a unique name in the installation's temp folder, readable by its owner
// only, and removed when the object goes, whatever path the sender took.
#pragma once

#include <string>
#include <string_view>

namespace mv {

class SignalTempFile {
 public:
  SignalTempFile() = default;
  ~SignalTempFile();
  SignalTempFile(const SignalTempFile&) = delete;
  SignalTempFile& operator=(const SignalTempFile&) = delete;

  // Creates "<data folder>temp/<prefix>.XXXXXX" (the folder when missing). 0, or 1 when it
  // cannot be created.
  int Create(std::string_view prefix);
  // Writes the whole text through the descriptor opened by Create (the file's earlier bytes go).
  // 0, or 1 when not every byte was written.
  int Write(std::string_view text);
  // The file's path ("" before Create).
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace mv
