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

// Memo bytes read ahead by a walk over records whose memos lie one after the other, as appends
// write them: bytes [at, at + bytes.size()) of the file, all of them in memos already written,
// and where the memo read last ended (0: none read yet).
struct MemoRun {
  std::string bytes;
  uint64_t at = 0;
  uint64_t last_end = 0;
  void Clear() {
    bytes.clear();
    at = last_end = 0;
  }
};

class MemoFile {
 public:
  int Open(const std::string& path, bool writable);  // kDone, kNoOpen, kErrData
  int Create(const std::string& path);
  void Close() { file_.Close(); }
  bool IsOpen() const { return file_.IsOpen(); }

  // Reads the text of the memo at `block` (0 = no memo, an empty text).
  int Read(uint32_t block, std::string& text) const;
  // The same text, taken from `run` when the run holds the whole memo. A memo that starts a
  // little past the end of the one read before it (the next memo of a walk, at most 16 KB on)
  // first has the next 128 KB of the file read into the run in one go, up to the end of the
  // memos written; any other memo is read on its own. The run stands while no memo it holds is rewritten: a
  // pack or compression (which reopens the files) ends it.
  int Read(uint32_t block, std::string& text, MemoRun& run) const;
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
