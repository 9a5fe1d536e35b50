// The memo file of a table: a FoxPro `.fpt` with a 512-byte header (next free block and
// block size, both big-endian) and memos stored in runs of 64-byte blocks, each run starting
// with its type (1 = text) and length, big-endian.
//
// What this layer guarantees:
// - A new memo is written into blocks past the last one in use, and the header's next free
//   block moves only after the memo's bytes are written: a crash leaves the header pointing
//   at or before free space, never into a memo that a record still references.
// - A memo whose block or length points outside the file is reported as damaged (kErrData),
//   never read past the file's end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/xbase/PagedFile.h"

namespace mv::xbase {

inline constexpr uint32_t kMemoBlockSize = 64;
inline constexpr uint32_t kMemoHeaderSize = 512;

class MemoFile {
 public:
  int Open(const std::string& path, bool writable);  // kDone, kNoOpen, kErrData
  int Create(const std::string& path);
  void Close() { file_.Close(); }
  bool IsOpen() const { return file_.IsOpen(); }

  // Reads the text of the memo at `block` (0 = no memo, an empty text).
  int Read(uint32_t block, std::string& text) const;
  // Writes a new memo and gives its first block (0 for an empty text).
  int Append(const std::string& text, uint32_t& block);
  // Writes several new memos one after the other in one write (then the header once) and
  // gives their first blocks (0 for each empty text).
  int AppendMany(const std::vector<const std::string*>& texts, std::vector<uint32_t>& blocks);
  PagedFile& file() { return file_; }

 private:
  PagedFile file_;
  uint32_t next_free_ = 0;
  uint32_t block_size_ = kMemoBlockSize;
  std::string buffer_;  // the bytes of the memos being written
};

}  // namespace mv::xbase
