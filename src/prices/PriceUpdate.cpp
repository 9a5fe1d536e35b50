#include "prices/PriceUpdate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "core/CompareDoubles.h"
#include "core/Files.h"
#include "prices/PriceFileIo.h"
#include "prices/PriceValidation.h"

namespace mv {
namespace {

// Number of history records a short download must agree with.
constexpr int kMatchedRecords = 5;

void ZeroOutputs(int32_t* errorCode, int32_t* errorDate, int32_t* gapDays) {
  if (errorCode) *errorCode = 0;
  if (errorDate) *errorDate = 0;
  if (gapDays) *gapDays = 0;
}

void SetAppendedCount(PriceFileHeader& header, int32_t count) {
  PriceFileHeader digits = MakePriceFileHeader(0, "", std::clamp(count, 0, PRICE_MAX_APPENDED));
  std::copy(std::begin(digits.appended), std::end(digits.appended), header.appended);
}

void TakeValues(PriceRecord& record, const Prices& bar) {
  PriceRecord values = PriceBarToRecord(bar);
  values.date = record.date;
  record = values;
}

bool SamePrices(const Prices& bar, const PriceRecord& record) {
  return CompareDoublesCoarse(bar.open, record.open) == 0 && CompareDoublesCoarse(bar.high, record.high) == 0 &&
         CompareDoublesCoarse(bar.low, record.low) == 0 && CompareDoublesCoarse(bar.close, record.close) == 0;
}

}  // namespace

int UpdatePriceFile(WindowHandle window, int32_t ident, const std::string& symbol, std::vector<Prices>& bars,
                    const Prices* current, int32_t* errorCode, int32_t* errorDate, int32_t* gapDays,
                    int32_t* newCount, std::string* writeFailure) {
  ZeroOutputs(errorCode, errorDate, gapDays);
  if (newCount) *newCount = static_cast<int32_t>(bars.size());
  std::string path = MakePriceFilePath(ident);
  const auto report = [&](pricefile::WriteResult result) {
    if (writeFailure == nullptr) return pricefile::ReportWriteResult(window, result, path);
    *writeFailure = pricefile::WriteResultText(result, path);
    return writeFailure->empty() ? 0 : 1;
  };

  // The existing file stays locked until it has been replaced, so that no reader sees it
  // half-way and no other update works on the same records.
  bool missing = false;
  pricefile::OpenFile held = pricefile::OpenForUpdate(path, missing);
  if (!held && !missing) return report(pricefile::WriteResult::OpenFailed);

  int32_t kept = 0;
  if (held) {
    PriceFileHeader old;
    if (pricefile::ReadHeader(held.get(), old) != 0) return 1;
    // A file that is not a price file has no appended records worth keeping.
    int32_t appended = old.magic == PRICE_FILE_MAGIC ? PriceFileAppendedCount(old) : 0;
    if (appended > 0) {
      int64_t records = pricefile::RecordCountFromSize(pricefile::FileSize(held.get()));
      if (records < appended) return 1;
      std::vector<PriceRecord> tail(static_cast<size_t>(appended));
      long offset = static_cast<long>(PRICE_HEADER_SIZE + (records - appended) * PRICE_RECORD_SIZE);
      if (fseek(held.get(), offset, SEEK_SET) != 0) return 1;
      if (pricefile::ReadRecords(held.get(), tail.data(), tail.size()) != tail.size()) return 1;
      int32_t lastDate = bars.empty() ? 0 : bars.back().date;
      for (const PriceRecord& record : tail) {
        if (record.date <= lastDate) continue;
        // Widened exactly, so that the record is written back unchanged.
        bars.push_back(PriceRecordToWideBar(record));
        ++kept;
      }
    }
  }

  if (current && AddCurrentBar(bars, *current)) ++kept;

  int32_t count = static_cast<int32_t>(bars.size());
  ValidatePriceBars(bars.data(), &count, errorCode, errorDate, gapDays);
  bars.resize(static_cast<size_t>(count));

  std::vector<PriceRecord> records(bars.size());
  std::transform(bars.begin(), bars.end(), records.begin(), PriceBarToRecord);
  PriceFileHeader header = MakePriceFileHeader(ident, symbol, std::min(kept, count));
  int result = report(pricefile::ReplaceFile(path, header, records.data(), records.size()));
  if (result == 0 && newCount) *newCount = count;
  return result;
}

bool AddCurrentBar(std::vector<Prices>& bars, const Prices& current) {
  if (bars.empty() || current.date > bars.back().date) {
    bars.push_back(current);
    return true;
  }
  if (current.date != bars.back().date) return false;
  bars.back() = current;
  return true;
}

PriceAppendBatch::~PriceAppendBatch() {
  if (fd_ >= 0) ::close(fd_);
}

bool PriceAppendBatch::Sync() {
  if (fd_ < 0) return true;
  const bool synced = ::syncfs(fd_) == 0;
  ::close(fd_);
  fd_ = -1;
  count_ = 0;
  return synced;
}

// Adds an appended file to a batch.
class PriceAppendAccess {
 public:
  static bool Add(PriceAppendBatch& batch, int fd) {
    if (batch.fd_ < 0) {
      batch.fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
      if (batch.fd_ < 0) return false;
    }
    ++batch.count_;
    return true;
  }
};

namespace {

bool SameRecord(const PriceRecord& a, const PriceRecord& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Writes the records at the record position `at` of the open file and cuts the file behind
// them. A stop half-way leaves the records before `at` as they were and at most a part of a
// record behind them, which readers do not count.
bool WriteRecordsAt(int fd, int64_t at, const PriceRecord* records, size_t count) {
  std::vector<unsigned char> bytes(count * PRICE_RECORD_SIZE);
  for (size_t i = 0; i < count; ++i) EncodePriceRecord(records[i], bytes.data() + i * PRICE_RECORD_SIZE);
  const int64_t offset = static_cast<int64_t>(PRICE_HEADER_SIZE) + at * static_cast<int64_t>(PRICE_RECORD_SIZE);
  if (!pricefile::WriteAllAt(fd, bytes.data(), bytes.size(), offset)) return false;
  return ::ftruncate(fd, static_cast<off_t>(offset + static_cast<int64_t>(bytes.size()))) == 0;
}

}  // namespace

int MergeDownloadedPrices(int32_t ident, const Prices* bars, int count, const Prices* current, int32_t* errorCode,
                          int32_t* errorDate, int32_t* gapDays, int32_t* records, PriceAppendBatch* batch) {
  ZeroOutputs(errorCode, errorDate, gapDays);
  if (!bars || count <= 0) return 1;
  std::string path = MakePriceFilePath(ident);

  bool missing = false;
  pricefile::OpenFile held = pricefile::OpenForUpdate(path, missing);
  if (!held) return 1;
  const int fd = fileno(held.get());
  unsigned char head[PRICE_HEADER_SIZE];
  if (pricefile::ReadAt(fd, head, sizeof head, 0) != sizeof head) return 1;
  PriceFileHeader header = DecodePriceFileHeader(head);
  if (header.magic != PRICE_FILE_MAGIC) return 1;
  const int64_t total = pricefile::RecordCountFromSize(pricefile::FileSize(held.get()));
  const int64_t appended = PriceFileAppendedCount(header);
  if (total < appended + kMatchedRecords) return 1;

  // Only the end of the file matters: H0..H4, the newest history records, and the appended
  // records behind them.
  const int64_t historyEnd = total - appended;
  const int64_t readFrom = historyEnd - kMatchedRecords;
  std::vector<unsigned char> bytes(static_cast<size_t>(total - readFrom) * PRICE_RECORD_SIZE);
  if (pricefile::ReadAt(fd, bytes.data(), bytes.size(),
                        static_cast<int64_t>(PRICE_HEADER_SIZE) + readFrom * static_cast<int64_t>(PRICE_RECORD_SIZE)) !=
      bytes.size())
    return 1;
  std::vector<PriceRecord> end(static_cast<size_t>(total - readFrom));
  for (size_t i = 0; i < end.size(); ++i) end[i] = DecodePriceRecord(bytes.data() + i * PRICE_RECORD_SIZE);
  const PriceRecord* matched = end.data();
  std::vector<PriceRecord> tail(end.begin() + kMatchedRecords, end.end());

  int at = -1;
  for (int i = 0; i < count; ++i) {
    if (bars[i].date == matched[kMatchedRecords - 1].date) {
      at = i;
      break;
    }
  }
  if (at < kMatchedRecords - 1) return 1;
  for (int j = 0; j < kMatchedRecords; ++j) {
    if (!SamePrices(bars[at - j], matched[kMatchedRecords - 1 - j])) return 1;
  }

  // Everything from the first appended record on is written anew: the download behind the
  // matched bar, then the appended records newer than the download, then the current bar.
  const std::vector<PriceRecord> storedTail = tail;
  std::vector<PriceRecord> written;
  for (int i = at + 1; i < count; ++i) written.push_back(PriceBarToRecord(bars[i]));
  if (current && current->date != 0 && !tail.empty() && current->date == tail.back().date) {
    TakeValues(tail.back(), *current);
  }
  int32_t latest = bars[count - 1].date;
  int32_t kept = 0;
  for (const PriceRecord& record : tail) {
    if (record.date > latest) {
      written.push_back(record);
      latest = record.date;
      ++kept;
    }
  }
  if (current && current->date != 0 && current->date > latest) {
    written.push_back(PriceBarToRecord(*current));
    ++kept;
  }

  // The stored tail as it is, with only records added behind it and the same appended count:
  // those are appended in place (nothing at all when none are new). Any other change is a
  // rewrite through a new file, so that no stored record is ever overwritten in place.
  const bool onlyAdded = kept == appended && written.size() >= storedTail.size() &&
                         std::equal(storedTail.begin(), storedTail.end(), written.begin(), SameRecord);
  const int64_t newTotal = historyEnd + static_cast<int64_t>(written.size());
  if (onlyAdded) {
    const size_t stored = storedTail.size();
    if (written.size() > stored) {
      // Written through a second descriptor of the same file while the first holds it
      // exclusively; a file replaced in between is not this one and is left alone. A link in
      // the file's place is never written through (the merge is refused and the caller
      // rewrites the file, which replaces the link).
      FileDescriptor out(::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
      struct stat heldStat {}, outStat {};
      if (!out || ::fstat(fd, &heldStat) != 0 || ::fstat(out.Get(), &outStat) != 0 ||
          heldStat.st_ino != outStat.st_ino || heldStat.st_dev != outStat.st_dev)
        return 1;
      if (!WriteRecordsAt(out.Get(), total, written.data() + stored, written.size() - stored)) {
        // Whatever part was written lies behind the records the file had: cut it off again.
        (void)::ftruncate(out.Get(), static_cast<off_t>(PRICE_HEADER_SIZE + total * PRICE_RECORD_SIZE));
        return 2;
      }
      if (batch != nullptr ? !PriceAppendAccess::Add(*batch, out.Get()) : ::fdatasync(out.Get()) != 0)
        return 2;
    }
  } else {
    std::vector<PriceRecord> merged(static_cast<size_t>(historyEnd));
    if (historyEnd > 0) {
      FILE* file = held.get();
      if (fseek(file, static_cast<long>(PRICE_HEADER_SIZE), SEEK_SET) != 0) return 1;
      if (pricefile::ReadRecords(file, merged.data(), merged.size()) != merged.size()) return 1;
    }
    merged.insert(merged.end(), written.begin(), written.end());
    if (kept != appended) SetAppendedCount(header, kept);
    if (pricefile::ReplaceFile(path, header, merged.data(), merged.size()) != pricefile::WriteResult::Done)
      return 2;
  }
  held.reset();
  if (records) *records = static_cast<int32_t>(newTotal);

  if (errorCode && errorDate && gapDays) {
    std::vector<PriceRecord> check(matched, matched + kMatchedRecords);
    check.insert(check.end(), written.begin(), written.end());
    int32_t checked = static_cast<int32_t>(check.size());
    ValidatePriceRecords(check.data(), &checked, errorCode, errorDate, gapDays);
  }
  return 0;
}

}  // namespace mv
