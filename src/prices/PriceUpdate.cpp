#include "prices/PriceUpdate.h"

#include <algorithm>

#include "core/CompareDoubles.h"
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
                    int32_t* newCount) {
  ZeroOutputs(errorCode, errorDate, gapDays);
  if (newCount) *newCount = static_cast<int32_t>(bars.size());
  std::string path = MakePriceFilePath(ident);

  // The existing file stays locked until it has been replaced, so that no reader sees it
  // half-way and no other update works on the same records.
  bool missing = false;
  pricefile::OpenFile held = pricefile::OpenForUpdate(path, missing);
  if (!held && !missing) return pricefile::ReportWriteResult(window, pricefile::WriteResult::OpenFailed, path);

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

  if (current) {
    if (bars.empty() || current->date > bars.back().date) {
      bars.push_back(*current);
      ++kept;
    } else if (current->date == bars.back().date) {
      bars.back() = *current;
      ++kept;
    }
  }

  int32_t count = static_cast<int32_t>(bars.size());
  ValidatePriceBars(bars.data(), &count, errorCode, errorDate, gapDays);
  bars.resize(static_cast<size_t>(count));

  std::vector<PriceRecord> records(bars.size());
  std::transform(bars.begin(), bars.end(), records.begin(), PriceBarToRecord);
  PriceFileHeader header = MakePriceFileHeader(ident, symbol, std::min(kept, count));
  int result = pricefile::ReportWriteResult(window, pricefile::ReplaceFile(path, header, records.data(),
                                                                           records.size()), path);
  if (result == 0 && newCount) *newCount = count;
  return result;
}

int MergeDownloadedPrices(int32_t ident, const Prices* bars, int count, const Prices* current, int32_t* errorCode,
                          int32_t* errorDate, int32_t* gapDays) {
  ZeroOutputs(errorCode, errorDate, gapDays);
  if (!bars || count <= 0) return 1;
  std::string path = MakePriceFilePath(ident);

  bool missing = false;
  pricefile::OpenFile held = pricefile::OpenForUpdate(path, missing);
  if (!held) return 1;
  PriceFileHeader header;
  if (pricefile::ReadHeader(held.get(), header) != 0 || header.magic != PRICE_FILE_MAGIC) return 1;
  std::vector<PriceRecord> records;
  if (pricefile::ReadAllRecords(held.get(), records) != 0) return 1;
  const int64_t appended = PriceFileAppendedCount(header);
  const int64_t total = static_cast<int64_t>(records.size());
  if (total < appended + kMatchedRecords) return 1;

  // H0..H4, the newest history records, and the appended records behind them.
  const int64_t historyEnd = total - appended;
  const PriceRecord* matched = records.data() + historyEnd - kMatchedRecords;
  std::vector<PriceRecord> tail(records.begin() + historyEnd, records.end());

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

  std::vector<PriceRecord> merged(records.begin(), records.begin() + historyEnd);
  merged.insert(merged.end(), written.begin(), written.end());
  if (kept != appended) SetAppendedCount(header, kept);
  if (pricefile::ReplaceFile(path, header, merged.data(), merged.size()) != pricefile::WriteResult::Done) return 1;
  held.reset();

  if (errorCode && errorDate && gapDays) {
    std::vector<PriceRecord> check(matched, matched + kMatchedRecords);
    check.insert(check.end(), written.begin(), written.end());
    int32_t checked = static_cast<int32_t>(check.size());
    ValidatePriceRecords(check.data(), &checked, errorCode, errorDate, gapDays);
  }
  return 0;
}

}  // namespace mv
