// Readers and writers of price files. Readers stream the records in blocks and turn them into
// daily bars or aggregate them (weeks, months, quarters, years, N-day bars); writers build the
// whole new file beside the old one and rename it into place.
#include "prices/PriceFile.h"

#include <sys/stat.h>

#include <cstring>
#include <limits>
#include <new>

#include "core/AppState.h"
#include "core/Dates.h"
#include "prices/BarAggregator.h"
#include "prices/PriceFileIo.h"

namespace mv {
namespace {

constexpr const char* kHeaderReadError = "Error reading header from file %s";
constexpr const char* kCorruptFile = "File is corrupt or not readable: %s";

// Opens the file and checks its header. Returns 1 with the file open, 0 when it is missing
// or cannot be opened, -1 after the message of a short or foreign header.
int OpenAndCheck(WindowHandle window, int32_t ident, PriceFileHeader* header, pricefile::OpenFile& file) {
  if (header) *header = PriceFileHeader{};
  std::string path = MakePriceFilePath(ident);
  file = pricefile::OpenForReading(path);
  if (!file) return 0;
  PriceFileHeader read;
  if (pricefile::ReadHeader(file.get(), read) != 0) {
    pricefile::ShowFileError(window, kHeaderReadError, path);
    return -1;
  }
  if (read.magic != PRICE_FILE_MAGIC) {
    pricefile::ShowFileError(window, kCorruptFile, path);
    return -1;
  }
  if (header) *header = read;
  return 1;
}

// Calls `visit` for every record of the open file in order until it returns false.
template <typename Visit>
void ForEachRecord(FILE* file, Visit visit) {
  constexpr size_t kBlock = 1024;
  PriceRecord block[kBlock];
  for (;;) {
    size_t got = pricefile::ReadRecords(file, block, kBlock);
    for (size_t i = 0; i < got; ++i) {
      if (!visit(block[i])) return;
    }
    if (got < kBlock) return;
  }
}

int WriteReplacing(WindowHandle window, int32_t ident, const PriceFileHeader& header, const PriceRecord* records,
                   size_t count) {
  std::string path = MakePriceFilePath(ident);
  // Hold the old file exclusively while it is replaced, so that a reader or an update in
  // progress finishes first and no other writer replaces it at the same time.
  bool missing = false;
  pricefile::OpenFile held = pricefile::OpenForUpdate(path, missing);
  if (!held && !missing) return pricefile::ReportWriteResult(window, pricefile::WriteResult::OpenFailed, path);
  return pricefile::ReportWriteResult(window, pricefile::ReplaceFile(path, header, records, count), path);
}

}  // namespace

std::string MakePriceFilePath(int32_t ident) { return PricesPath + std::to_string(ident) + ".prc"; }

int32_t CountPriceBars(int32_t ident) {
  struct stat st {};
  if (::stat(MakePriceFilePath(ident).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  int64_t count = pricefile::RecordCountFromSize(st.st_size);
  return count > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                      : static_cast<int32_t>(count);
}

int ReadPriceFile(WindowHandle window, int32_t ident, PriceFileHeader* header, Prices* bars, int maxBars,
                  int periodicity, LinkList* dates) {
  pricefile::OpenFile file;
  int opened = OpenAndCheck(window, ident, header, file);
  if (opened <= 0) return opened;
  if (!bars || maxBars <= 0) return 0;

  if (periodicity < PERIOD_WEEKLY || periodicity > PERIOD_LAST_NDAY) {
    int count = 0;
    ForEachRecord(file.get(), [&](const PriceRecord& r) {
      PriceRecordToDailyBar(r, bars[count++]);
      return count < maxBars;
    });
    return count;
  }

  LinkList ownList;  // N-day bars without a caller's list cut their own
  BarAggregator aggregator(periodicity, bars, maxBars, dates ? dates : &ownList);
  // Aggregated bars take the prices widened from single precision without rounding.
  ForEachRecord(file.get(), [&](const PriceRecord& r) { return aggregator.Add(PriceRecordToWideBar(r)); });
  return aggregator.Finish();
}

int ReadPriceBarsInRange(WindowHandle window, int32_t ident, PriceFileHeader* header, Prices* bars, int maxBars,
                         int32_t fromDate, int32_t toDate) {
  pricefile::OpenFile file;
  int opened = OpenAndCheck(window, ident, header, file);
  if (opened <= 0) return opened;
  if (!bars || maxBars <= 0) return 0;
  int count = 0;
  ForEachRecord(file.get(), [&](const PriceRecord& r) {
    if (r.date >= fromDate && r.date <= toDate) PriceRecordToDailyBar(r, bars[count++]);
    return count < maxBars;
  });
  return count;
}

int ReadPriceRecordsInRange(WindowHandle window, int32_t ident, PriceFileHeader* header, int32_t fromDate,
                            int32_t toDate, std::vector<PriceRecord>& result) {
  result.clear();
  pricefile::OpenFile file;
  int opened = OpenAndCheck(window, ident, header, file);
  if (opened <= 0) return opened;
  try {
    ForEachRecord(file.get(), [&](const PriceRecord& r) {
      if (r.date >= fromDate && r.date <= toDate) result.push_back(r);
      return true;
    });
    result.shrink_to_fit();
  } catch (const std::bad_alloc&) {
    result = std::vector<PriceRecord>();
    ShowMessageBox(window, "Memory allocation error.", "Error", MB_OK | MB_ICONWARNING);
    return -1;
  }
  if (result.size() > static_cast<size_t>(std::numeric_limits<int>::max())) result.resize(std::numeric_limits<int>::max());
  return static_cast<int>(result.size());
}

int WritePriceFile(WindowHandle window, int32_t ident, const std::string& symbol, const Prices* bars, int count,
                   int32_t appended) {
  if (!bars || count < 0) count = 0;
  std::vector<PriceRecord> records(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) records[i] = PriceBarToRecord(bars[i]);
  return WriteReplacing(window, ident, MakePriceFileHeader(ident, symbol, appended < 0 ? 0 : appended),
                        records.data(), records.size());
}

int RewritePriceFile(WindowHandle window, int32_t ident, const std::string& symbol, const Prices* bars, int count) {
  return WritePriceFile(window, ident, symbol, bars, count, 0);
}

int WritePriceRecords(WindowHandle window, int32_t ident, const std::string& symbol, const PriceRecord* records,
                      int count) {
  if (!records || count < 0) count = 0;
  return WriteReplacing(window, ident, MakePriceFileHeader(ident, symbol, -1), records,
                        static_cast<size_t>(count));
}

}  // namespace mv
