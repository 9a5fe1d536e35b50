// File access shared by the price file readers, writers and updaters: opening under the
// shared-file locks (readers share, writers exclude everyone), reading the header and records,
// and replacing a file through a temporary file in the same folder, renamed over the old one
// only once everything was written (and flushed to disk, unless the file can be made again).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/Files.h"
#include "prices/PriceFile.h"

namespace mv::pricefile {

// An open price file; closing it releases its lock.
using OpenFile = FilePtr;

// Opens an existing file for reading while others may read but not write; waits through the
// lock retries. Empty when the file is missing or stays locked.
FileDescriptor OpenForReading(const std::string& path);

// Opens an existing file exclusively (no other reader or writer) to replace or update it.
// Empty when it is missing (`missing` set) or stays locked.
OpenFile OpenForUpdate(const std::string& path, bool& missing);

// Reads up to `size` bytes at `offset` with one read (again when interrupted); returns how many
// were read, 0 on an error. A regular file gives everything up to its end at once, so fewer
// bytes than asked for mean the end.
size_t ReadAt(int fd, unsigned char* out, size_t size, int64_t offset);

// Size of an open file in bytes (-1 when it cannot be read).
int64_t FileSize(FILE* file);
// Number of whole records behind the header of a file of `size` bytes.
int64_t RecordCountFromSize(int64_t size);

// Reads the header at the current position: 0, or 1 on a short read.
int ReadHeader(FILE* file, PriceFileHeader& header);
// Reads up to `max` records from the current position; returns how many were read.
size_t ReadRecords(FILE* file, PriceRecord* out, size_t max);
// Reads every record of the file (behind the header); 0, or 1 when a read fails.
int ReadAllRecords(FILE* file, std::vector<PriceRecord>& out);

enum class WriteResult { Done, OpenFailed, HeaderFailed, RecordsFailed };

// Writes all bytes to the descriptor (through interrupted and short writes); false on failure.
[[nodiscard]] bool WriteAll(int fd, const unsigned char* data, size_t size);

// How far a replaced file is safe before the rename: `Flushed` on disk (a power cut leaves the
// old file or the whole new one), `Renamed` only against the end of the process (a crash or a
// stop leaves the old file or the whole new one; a power cut may leave the new one short). The
// second is for files that are made from others and can be made again.
enum class ReplaceSafety { Flushed, Renamed };

// Writes a new file beside `path` through `writeBody`, which gets its descriptor, flushes it
// to disk (as `safety` asks) and renames it over `path`. When the body or any step fails the
// temporary file is removed and `path` is left as it was.
//
// The temporary is "<path>.tmp<pid>_<n>", created new (never through an existing name) and
// locked by its writer until it has been renamed, so a temporary that nobody holds was left by
// a write whose process died. The first write into a folder in a run removes those.
[[nodiscard]] WriteResult ReplaceFileWith(const std::string& path,
                                          const std::function<WriteResult(int fd)>& writeBody,
                                          ReplaceSafety safety = ReplaceSafety::Flushed);

// A replacement in two steps, for writers that flush many files together: Stage writes the new
// file beside `path` (not yet flushed), Finish renames it over `path`. The temporary stays
// locked as being written until then; a replacement never finished removes it on destruction,
// leaving `path` as it was. The caller makes the staged bytes durable (Flush) before Finish when
// a power cut must not leave a short file.
//
// A file may also be staged before its name is known (StageInFolder, on any thread), and named
// by Target before Finish; the temporary then lies in that folder as "new.prc.tmp<pid>_<n>".
class StagedReplacement {
 public:
  StagedReplacement() = default;
  ~StagedReplacement();
  StagedReplacement(const StagedReplacement&) = delete;
  StagedReplacement& operator=(const StagedReplacement&) = delete;
  [[nodiscard]] WriteResult Stage(const std::string& path, const std::function<WriteResult(int fd)>& writeBody);
  [[nodiscard]] WriteResult StageInFolder(const std::string& folder,
                                          const std::function<WriteResult(int fd)>& writeBody);
  // The file the staged one is to replace; `old`, that file as the caller holds it open, gives
  // the staged file its permissions (null when there is no old file).
  void Target(const std::string& path, std::FILE* old);
  // Makes the staged file durable: its bytes and what is needed to read them back. False when
  // the disk refuses.
  [[nodiscard]] bool Flush() const;
  [[nodiscard]] WriteResult Finish();
  // The staged file's descriptor; -1 before Stage succeeded or after Finish.
  int Descriptor() const { return fd_; }

 private:
  void Abandon();
  std::string path_, temporary_;
  int fd_ = -1;
};

// Writes all bytes at the offset (through interrupted and short writes); false on failure.
[[nodiscard]] bool WriteAllAt(int fd, const unsigned char* data, size_t size, int64_t offset);

// Writes a header and its records through a file descriptor: the body of a price-file write.
[[nodiscard]] WriteResult WriteHeaderAndRecords(int fd, const PriceFileHeader& header, const PriceRecord* records,
                                                size_t count);

// Writes header and records to a new file beside `path` and renames it over `path`. On any
// failure the temporary file is removed and `path` is left as it was.
[[nodiscard]] WriteResult ReplaceFile(const std::string& path, const PriceFileHeader& header,
                                      const PriceRecord* records, size_t count);

// Removes the temporaries of unfinished writes from the folder: every "<name>.tmp<pid>_<n>"
// that no writer holds. Returns how many were removed.
int RemoveStaleTemporaries(const std::string& folder);

// The "File Error" box with the format filled with the path.
void ShowFileError(WindowHandle window, const char* format, const std::string& path);
// The text of the box for a failed write ("Unable to write to file %s", or "Error writing
// header to file %s"); empty when the write was done.
std::string WriteResultText(WriteResult result, const std::string& path);
// 0 when the write was done; else the box for the failure ("Unable to write to file %s", or
// "Error writing header to file %s") and 1.
[[nodiscard]] int ReportWriteResult(WindowHandle window, WriteResult result, const std::string& path);

}  // namespace mv::pricefile
