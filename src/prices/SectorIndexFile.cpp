// Sector index records, the work records of one security, the day sums of a group and the
// writer of a group's file.
#include "prices/SectorIndexFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/AppState.h"
#include "core/CompareDoubles.h"
#include "core/EventSink.h"
#include "core/Files.h"
#include "core/Folders.h"
#include "core/Numbers.h"
#include "core/Strings.h"
#include "prices/LittleEndian.h"
#include "prices/PriceFileIo.h"

namespace mv {
namespace {

// Starts the escape of a character that cannot stand in a file name; being one of those
// characters itself, it never appears in a name that needs no escape.
constexpr char kIndexNameEscape = '^';

// A new high or low must beat this many bars before it.
constexpr int kHighLowBars = 252;

int16_t SaturateInt16(int64_t n) {
  if (n > std::numeric_limits<int16_t>::max()) return std::numeric_limits<int16_t>::max();
  if (n < std::numeric_limits<int16_t>::min()) return std::numeric_limits<int16_t>::min();
  return static_cast<int16_t>(n);
}

int32_t SaturateInt32(int64_t n) {
  if (n > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (n < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(n);
}

// CompareDoubles, answered here when the values lie further apart than its tolerance for a
// can be (at most 1e-10 for a below 100,000, every negative a included; 0.1 above), as
// neighbouring highs and lows nearly always do; the scan for a new extreme makes up to 253
// comparisons per bar.
inline int CompareHighLow(double a, double b) {
  const double largestTolerance = a < 100000 ? 1e-10 : 0.1;
  if (a - b > largestTolerance) return 1;
  if (b - a > largestTolerance) return -1;
  return CompareDoubles(a, b);
}

// Keeps the index of the extreme (highest high or lowest low) of the bars up to the current one
// within the last 253 bars. `beats(a, b)` is positive when a is beyond b. When the kept
// extreme has left the window it is found again by scanning back, and a tie then keeps the
// earliest bar, so a bar that only equals an earlier extreme is never a new one.
//
// The scan back moves its candidate from bar to bar, and where it goes from a candidate
// depends on that candidate alone. So the candidates of the last scan are kept: once a new
// scan's candidate is one of them, the rest of its way is theirs, and the scan ends there. In
// a long fall, where every bar needs a scan, each one then takes a step or two instead of 253.
class RunningExtreme {
 public:
  template <class Value, class Beats>
  bool IsNewExtreme(const Prices* bars, int i, Value value, Beats beats) {
    if (index_ < 0 || i - index_ > kHighLowBars) {
      index_ = ScanBack(bars, i, value, beats);
    } else if (beats(value(bars[i]), value(bars[index_])) > 0) {
      index_ = i;
    }
    return index_ == i && i >= kHighLowBars;
  }

 private:
  // The extreme of bars max(0, i - 252) to i, as the scan from bar i back to the first of them
  // finds it.
  template <class Value, class Beats>
  int ScanBack(const Prices* bars, int i, Value value, Beats beats) {
    const int low = std::max(0, i - kHighLowBars);
    while (first_ < chain_.size() && chain_[first_] < low) ++first_;
    size_t top = chain_.size();  // the kept candidates below `top` lie before the scan
    fresh_.assign(1, i);         // this scan's own candidates, latest bar first
    int candidate = i;
    for (int j = i - 1; j >= low; --j) {
      if (beats(value(bars[j]), value(bars[candidate])) < 0) continue;
      candidate = j;
      while (top > first_ && chain_[top - 1] > j) --top;
      if (top > first_ && chain_[top - 1] == j) {
        // The kept way from bar j down to the window's start, then this scan's candidates.
        chain_.resize(top);
        chain_.insert(chain_.end(), fresh_.rbegin(), fresh_.rend());
        if (first_ > 4 * static_cast<size_t>(kHighLowBars)) {
          chain_.erase(chain_.begin(), chain_.begin() + static_cast<std::ptrdiff_t>(first_));
          first_ = 0;
        }
        return chain_[first_];
      }
      fresh_.push_back(j);
    }
    chain_.assign(fresh_.rbegin(), fresh_.rend());
    first_ = 0;
    return candidate;
  }

  int index_ = -1;
  // The candidates of the last scan back, earliest bar first, from chain_[first_] on.
  std::vector<int> chain_;
  size_t first_ = 0;
  std::vector<int> fresh_;
};

}  // namespace

void EncodeSectorIndexRecord(const SectorIndexRecord& r, unsigned char out[SECTOR_INDEX_RECORD_SIZE]) {
  le::PutInt32(out, r.date);
  le::PutInt16(out + 4, r.advances);
  le::PutInt16(out + 6, r.declines);
  le::PutInt16(out + 8, r.unchanged);
  le::PutInt16(out + 10, 0);
  le::PutInt32(out + 12, r.upVolume);
  le::PutInt32(out + 16, r.downVolume);
  le::PutInt32(out + 20, r.unchangedVolume);
  le::PutFloat(out + 24, r.closeRatio);
  le::PutInt16(out + 28, r.newHighs);
  le::PutInt16(out + 30, r.newLows);
  le::PutFloat(out + 32, r.openOffset);
  le::PutFloat(out + 36, r.highOffset);
  le::PutFloat(out + 40, r.lowOffset);
}

bool WriteSectorIndexRecords(int fd, const SectorIndexRecord* records, size_t count) {
  constexpr size_t kChunk = 1024;
  unsigned char bytes[kChunk * SECTOR_INDEX_RECORD_SIZE];
  for (size_t done = 0; done < count;) {
    size_t n = std::min(kChunk, count - done);
    if constexpr (std::endian::native == std::endian::little) {
      // The record is laid out as in the file; only its padding must be written as zero.
      std::memcpy(bytes, records + done, n * SECTOR_INDEX_RECORD_SIZE);
      for (size_t i = 0; i < n; ++i) std::memset(bytes + i * SECTOR_INDEX_RECORD_SIZE + 10, 0, 2);
    } else {
      for (size_t i = 0; i < n; ++i)
        EncodeSectorIndexRecord(records[done + i], bytes + i * SECTOR_INDEX_RECORD_SIZE);
    }
    if (!pricefile::WriteAll(fd, bytes, n * SECTOR_INDEX_RECORD_SIZE)) return false;
    done += n;
  }
  return true;
}

SectorIndexRecord DecodeSectorIndexRecord(const unsigned char in[SECTOR_INDEX_RECORD_SIZE]) {
  SectorIndexRecord r;
  r.date = le::GetInt32(in);
  r.advances = le::GetInt16(in + 4);
  r.declines = le::GetInt16(in + 6);
  r.unchanged = le::GetInt16(in + 8);
  r.upVolume = le::GetInt32(in + 12);
  r.downVolume = le::GetInt32(in + 16);
  r.unchangedVolume = le::GetInt32(in + 20);
  r.closeRatio = le::GetFloat(in + 24);
  r.newHighs = le::GetInt16(in + 28);
  r.newLows = le::GetInt16(in + 30);
  r.openOffset = le::GetFloat(in + 32);
  r.highOffset = le::GetFloat(in + 36);
  r.lowOffset = le::GetFloat(in + 40);
  return r;
}

std::string SectorIndexFolder() { return PricesPath + "Indexes/"; }

std::string SectorIndexFileName(const std::string& name) {
  // Trailing blanks are escaped too: a file name that ends in blanks is easily lost.
  size_t kept = name.find_last_not_of(' ') + 1;  // 0 when the name is all blanks
  std::string file;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (IsUnsafeFileNameChar(c) || c == '\0' || i >= kept) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      unsigned char u = static_cast<unsigned char>(c);
      file += kIndexNameEscape;
      file += kHex[u >> 4];
      file += kHex[u & 15];
    } else {
      file += c;
    }
  }
  return file + ".idx";
}

std::string MakeSectorIndexPath(const std::string& name) { return SectorIndexFolder() + SectorIndexFileName(name); }

std::string SectorWorkFolder() { return GetDataFolder() + "temp/"; }

std::string MakeSectorWorkPath(const std::string& workFolder, int32_t ident) {
  return workFolder + std::to_string(ident) + ".tmp";
}

namespace {

// Reads up to maxRecords whole records of an open file into `out`: the bytes go straight into
// the records and are decoded where they lie. Returns the number read.
size_t ReadRecordsAt(int fd, SectorIndexRecord* out, size_t maxRecords) {
  auto* bytes = reinterpret_cast<unsigned char*>(out);
  size_t want = maxRecords * SECTOR_INDEX_RECORD_SIZE, got = 0;
  while (got < want) {
    size_t n = pricefile::ReadAt(fd, bytes + got, want - got, static_cast<int64_t>(got));
    if (n == 0) break;
    got += n;
  }
  size_t count = got / SECTOR_INDEX_RECORD_SIZE;
  for (size_t i = 0; i < count; ++i) {
    if constexpr (std::endian::native == std::endian::little) {
      out[i].padding = 0;
    } else {
      unsigned char in[SECTOR_INDEX_RECORD_SIZE];
      std::memcpy(in, &out[i], sizeof in);
      out[i] = DecodeSectorIndexRecord(in);
    }
  }
  return count;
}

FileDescriptor OpenRecordFile(const std::string& path, bool denyAll) {
  return OpenDescriptorShared(path, "rb", denyAll ? ShareMode::DenyAll : ShareMode::DenyWrite);
}

}  // namespace

int ReadSectorIndexRecords(const std::string& path, std::vector<SectorIndexRecord>& out, size_t maxRecords,
                           bool denyAll) {
  out.clear();
  FileDescriptor file = OpenRecordFile(path, denyAll);
  if (!file) return -1;
  struct stat st {};
  size_t count = ::fstat(file.Get(), &st) == 0 && st.st_size > 0
                     ? static_cast<size_t>(st.st_size) / SECTOR_INDEX_RECORD_SIZE
                     : 0;
  out.resize(std::min({count, maxRecords, static_cast<size_t>(std::numeric_limits<int>::max())}));
  out.resize(ReadRecordsAt(file.Get(), out.data(), out.size()));
  return static_cast<int>(out.size());
}

int ReadSectorIndexRecords(const std::string& path, SectorIndexRecord* out, size_t maxRecords, bool denyAll) {
  FileDescriptor file = OpenRecordFile(path, denyAll);
  if (!file) return -1;
  return static_cast<int>(ReadRecordsAt(
      file.Get(), out, std::min(maxRecords, static_cast<size_t>(std::numeric_limits<int>::max()))));
}

SectorIndexSpan MakeSectorIndexSpan(DateInt earliestFirstDate, DateInt latestLastDate) {
  SectorIndexSpan span;
  DayNumber first = DateIntToDayNumber(earliestFirstDate);
  DayNumber last = DateIntToDayNumber(latestLastDate);
  if (first <= 0 || last <= 0 || last < first) return span;
  span.firstDay = first;
  span.days = last - first + 10;
  return span;
}

void MakeSymbolWorkRecords(const Prices* bars, int count, std::vector<SectorIndexRecord>& out) {
  out.resize(count > 1 ? static_cast<size_t>(count - 1) : 0);
  MakeSymbolWorkRecords(bars, count, out.data());
}

size_t MakeSymbolWorkRecords(const Prices* bars, int count, SectorIndexRecord* out) {
  if (count < 2) return 0;
  std::fill(out, out + (count - 1), SectorIndexRecord{});
  RunningExtreme high, low;
  auto highOf = [](const Prices& b) { return b.high; };
  auto lowOf = [](const Prices& b) { return b.low; };
  auto above = [](double a, double b) { return CompareHighLow(a, b); };
  auto below = [](double a, double b) { return -CompareHighLow(a, b); };
  for (int i = 1; i < count; ++i) {
    const Prices& bar = bars[i];
    if (bar.close == 0) continue;
    SectorIndexRecord& r = out[i - 1];
    r.date = bar.date;
    double previous = bars[i - 1].close;
    if (bar.close > previous) {
      r.advances = 1;
      r.upVolume = bar.volume;
    } else if (bar.close < previous) {
      r.declines = 1;
      r.downVolume = bar.volume;
    } else {
      r.unchanged = 1;
      r.unchangedVolume = bar.volume;
    }
    r.closeRatio = static_cast<float>(SafeDivide(bar.close, previous));
    r.openOffset = static_cast<float>(SafeDivide((bar.open - bar.close) * 100, bar.close));
    r.highOffset = static_cast<float>(SafeDivide((bar.high - bar.close) * 100, bar.close));
    r.lowOffset = static_cast<float>(SafeDivide((bar.low - bar.close) * 100, bar.close));
    r.newHighs = high.IsNewExtreme(bars, i, highOf, above) ? 1 : 0;
    r.newLows = low.IsNewExtreme(bars, i, lowOf, below) ? 1 : 0;
  }
  return static_cast<size_t>(count - 1);
}

int32_t WorkRecordSlot(const SectorIndexRecord& r, DayNumber startDay, size_t days) {
  if (r.date == 0) return -1;
  DayNumber day = DateIntToDayNumber(r.date);
  int64_t slot = static_cast<int64_t>(day) - startDay;
  if (day <= 0 || slot < 0 || slot >= static_cast<int64_t>(days)) return -1;
  return static_cast<int32_t>(slot);
}

void AddWorkRecords(DayAccumulators& accumulators, DayNumber startDay, const SectorIndexRecord* records,
                    size_t count) {
  for (size_t i = 0; i < count; ++i) {
    int32_t slot = WorkRecordSlot(records[i], startDay, accumulators.size());
    if (slot >= 0) AddToDay(accumulators[static_cast<size_t>(slot)], records[i]);
  }
}

std::vector<SectorIndexRecord> MakeSectorIndexRecords(std::span<const DayAccumulator> accumulators,
                                                      DayNumber startDay, int32_t* cappedDays) {
  if (cappedDays) *cappedDays = 0;
  std::vector<SectorIndexRecord> out;
  SectorIndexRecord last;
  int64_t lastMembers = 0;
  for (size_t slot = 0; slot < accumulators.size(); ++slot) {
    const DayAccumulator& a = accumulators[slot];
    if (a.advances == 0 && a.declines == 0 && a.unchanged == 0 && a.upVolume == 0 && a.downVolume == 0 &&
        a.unchangedVolume == 0 && a.closeRatio == 0 && a.newHighs == 0 && a.newLows == 0) {
      continue;
    }
    int64_t members = static_cast<int64_t>(a.advances) + a.declines + a.unchanged;
    if (lastMembers == 0 || static_cast<double>(members) / static_cast<double>(lastMembers) >= 0.25) {
      double n = static_cast<double>(members);
      last.advances = SaturateInt16(a.advances);
      last.declines = SaturateInt16(a.declines);
      last.unchanged = SaturateInt16(a.unchanged);
      last.upVolume = SaturateInt32(a.upVolume / 1000);
      last.downVolume = SaturateInt32(a.downVolume / 1000);
      last.unchangedVolume = SaturateInt32(a.unchangedVolume / 1000);
      last.closeRatio = static_cast<float>(SafeDivide(a.closeRatio, n));
      last.newHighs = SaturateInt16(a.newHighs);
      last.newLows = SaturateInt16(a.newLows);
      last.openOffset = static_cast<float>(SafeDivide(a.openOffset, n));
      last.highOffset = static_cast<float>(SafeDivide(a.highOffset, n));
      last.lowOffset = static_cast<float>(SafeDivide(a.lowOffset, n));
      lastMembers = members;
      bool capped = last.advances != a.advances || last.declines != a.declines || last.unchanged != a.unchanged ||
                    last.newHighs != a.newHighs || last.newLows != a.newLows ||
                    last.upVolume != a.upVolume / 1000 || last.downVolume != a.downVolume / 1000 ||
                    last.unchangedVolume != a.unchangedVolume / 1000;
      if (capped && cappedDays) ++*cappedDays;
    }
    // A thin day keeps the values of the last record under its own date.
    last.date = DayNumberToDateInt(startDay + static_cast<DayNumber>(slot));
    out.push_back(last);
  }
  return out;
}

int WriteSectorIndex(std::span<const DayAccumulator> accumulators, const std::string& name,
                     DayNumber startDay) {
  if (CreateFolderPath(SectorIndexFolder()) != 0) return 1;
  int32_t cappedDays = 0;
  std::vector<SectorIndexRecord> records = MakeSectorIndexRecords(accumulators, startDay, &cappedDays);
  if (cappedDays > 0) {
    LogEvent(EVENT_ERROR, "Sector index " + name + ": breadth counts beyond the file's limit (32767 members, " +
                              "2147483647 thousand shares) were capped on " + std::to_string(cappedDays) + " days.");
  }
  std::string path = MakeSectorIndexPath(name);
  // Hold the old file exclusively while it is replaced, so that a reader in progress finishes
  // first; readers that come later get the new file.
  bool missing = false;
  pricefile::OpenFile held = pricefile::OpenForUpdate(path, missing);
  if (!held && !missing) return 1;
  // An index is made from the price files and made again by every rebuild: the rename keeps
  // a stopped or killed build from leaving a short file, and nothing waits for the disk.
  pricefile::WriteResult result = pricefile::ReplaceFileWith(
      path,
      [&](int fd) {
        return WriteSectorIndexRecords(fd, records.data(), records.size())
                   ? pricefile::WriteResult::Done
                   : pricefile::WriteResult::RecordsFailed;
      },
      pricefile::ReplaceSafety::Renamed);
  return result == pricefile::WriteResult::Done ? 0 : 1;
}

const SectorIndexRecord* AlignIndexRecordsToDates(const Prices* bars, int barCount, const SectorIndexRecord* series,
                                                  int seriesCount, SectorIndexRecord* buffer, int* matched) {
  if (matched) *matched = barCount > 0 ? barCount : 0;
  if (barCount <= 0) return buffer;
  if (!series || seriesCount < 0) seriesCount = 0;
  // The record of the last bar's date.
  const SectorIndexRecord* end = series + seriesCount;
  const SectorIndexRecord* at = std::lower_bound(
      series, end, bars[barCount - 1].date, [](const SectorIndexRecord& r, int32_t date) { return r.date < date; });
  if (at != end && at->date == bars[barCount - 1].date && at - series >= barCount - 1) {
    const SectorIndexRecord* begin = at - (barCount - 1);
    // Every date is compared, not only the first: two calendars of the same length can start
    // and end alike and still differ in between.
    bool same = true;
    for (int i = 0; i < barCount && same; ++i) same = begin[i].date == bars[i].date;
    if (same) return begin;
  }
  // Fill from the end, walking back through the series as the bars go back in time.
  int64_t s = (at == end ? seriesCount : at - series + 1) - 1;
  for (int i = barCount - 1; i >= 0; --i) {
    while (s >= 0 && series[s].date > bars[i].date) --s;
    buffer[i] = (s >= 0 && series[s].date == bars[i].date) ? series[s] : SectorIndexRecord{};
  }
  return buffer;
}

}  // namespace mv
