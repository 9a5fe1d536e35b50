// Bringing a price file up to date from an internet download: a full history replaces the
// file while the records that earlier updates appended behind the history are kept; a short
// download of the last days is spliced into the file, provided it agrees with the file's last
// five history records (so that a split or a corrected day is noticed and a full download
// asked for instead).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/MessageBox.h"
#include "prices/PriceFile.h"

namespace mv {

// Rewrites the file from the downloaded history `bars` (ascending; the bars carried over from
// the file and `current` are added to it and the price checks may drop some). `current` may
// be null. The outputs receive the finding of the price checks and the number of bars
// written. Returns 0; 1 when the existing file cannot be read (no message) or after a
// "File Error" box when the new file cannot be written; the old file is then unchanged. With
// `writeFailure` the box's text goes there instead of a box (an import that writes many files
// logs each failure and tells the user once).
[[nodiscard]] int UpdatePriceFile(WindowHandle window, int32_t ident, const std::string& symbol,
                                  std::vector<Prices>& bars, const Prices* current, int32_t* errorCode,
                                  int32_t* errorDate, int32_t* gapDays, int32_t* newCount,
                                  std::string* writeFailure = nullptr);

// Adds the current bar to a history (ascending): behind the last bar when it is newer, in the
// last bar's place when it has the same date, else not at all. True when it was added.
bool AddCurrentBar(std::vector<Prices>& bars, const Prices& current);

// Files that merges appended to in place, waiting to reach the disk with one sync of their file
// system instead of a flush each: a daily update of thousands of files would spend most of its
// time flushing. The price files of a data folder share one folder, so one sync covers them.
class PriceAppendBatch {
 public:
  PriceAppendBatch() = default;
  ~PriceAppendBatch();
  PriceAppendBatch(const PriceAppendBatch&) = delete;
  PriceAppendBatch& operator=(const PriceAppendBatch&) = delete;
  // The files appended to since the last Sync.
  size_t Count() const { return count_; }
  // Makes every file appended to durable; false when the sync failed. The batch is empty after.
  bool Sync();

 private:
  friend class PriceAppendAccess;
  int fd_ = -1;  // a descriptor on the prices' file system, open while files wait
  size_t count_ = 0;
};

// Splices a short download (ascending) into the file. Returns 0 when merged; 1, with the file
// unchanged, when the file is missing or unreadable, too short, the download does not reach
// five bars back from the file's newest history record, or one of those five bars differs; 2,
// with the file unchanged, when the merged records could not be written (a full disk).
// The three outputs may be null; when all are given the merged records are checked.
//
// Only the file's newest records are read. When the merge changes nothing the file is not
// written; when it only adds records behind the ones stored (the usual daily update) they are
// appended in place and the file flushed, or, with `batch`, left for the batch's one sync; any
// other change rewrites the file through a new one. `records`, when given, receives the
// number of records the file holds afterwards.
int MergeDownloadedPrices(int32_t ident, const Prices* bars, int count, const Prices* current, int32_t* errorCode,
                          int32_t* errorDate, int32_t* gapDays, int32_t* records = nullptr,
                          PriceAppendBatch* batch = nullptr);

}  // namespace mv
