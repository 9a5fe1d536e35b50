// The sector index record layout, the work records of one security, the day sums of a group
// and the alignment of a series to a security's bars.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "SectorTestSupport.h"
#include "core/CompareDoubles.h"
#include "prices/SectorIndexFile.h"

namespace mv::test {
namespace {

// Two lowercase hex digits per byte, in byte order, so encoded records compare as text.
std::string Hex(const unsigned char* bytes, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

// Runs the Python reader from the source tree on one file and returns all it prints; the path is
// single-quoted for the shell, and an empty string comes back if the pipe cannot be opened.
std::string RunPythonReader(const std::string& path) {
  std::string command = "/usr/bin/python3 " MV_SOURCE_DIR "/tests/prices/read_sector_index.py '" + path + "'";
  // pclose is the deleter, so the pipe is closed however the function returns.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  char buffer[4096];
  while (pipe && fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
  return out;
}

TEST(SectorIndexRecordTest, EncodesFieldsLittleEndianAtFixedOffsets) {
  SectorIndexRecord r;
  r.date = 20240315;
  r.advances = 3;
  r.declines = -2;
  r.unchanged = 1;
  r.padding = 0x5555;  // never written
  r.upVolume = 123456;
  r.downVolume = -7;
  r.unchangedVolume = std::numeric_limits<int32_t>::max();
  r.closeRatio = 1.25f;
  r.newHighs = 32767;
  r.newLows = -32768;
  r.openOffset = -0.5f;
  r.highOffset = 2.0f;
  r.lowOffset = -3.75f;
  // The format in the comment below gives 4 + 3*2 + 2 pad + 3*4 + 4 + 2*2 + 3*4 = 44 bytes.
  unsigned char bytes[SECTOR_INDEX_RECORD_SIZE];
  EncodeSectorIndexRecord(r, bytes);
  // Bytes made by Python's struct.pack("<ihhhxxiiifhhfff", ...).
  EXPECT_EQ("bbd734010300feff0100000040e20100f9ffffffffffff7f0000a03fff7f0080000000bf00000040000070c0",
            Hex(bytes, sizeof bytes));

  // Offset 10 is the first pad byte, after the 4-byte date and three 2-byte counts.
  bytes[10] = 0x12;  // padding from another writer is ignored
  SectorIndexRecord back = DecodeSectorIndexRecord(bytes);
  // Decoding sets padding to 0 whatever the pad bytes hold.
  EXPECT_EQ(0, back.padding);
  EXPECT_EQ(r.date, back.date);
  EXPECT_EQ(r.declines, back.declines);
  EXPECT_EQ(r.unchangedVolume, back.unchangedVolume);
  EXPECT_EQ(r.newLows, back.newLows);
  EXPECT_EQ(r.lowOffset, back.lowOffset);
}

TEST(SectorIndexRecordTest, GroupNamesStayInsideTheIndexFolder) {
  // Saved and restored around the checks; EXPECT rather than ASSERT keeps the restore reachable
  // when one fails.
  std::string saved = PricesPath;
  PricesPath = "/data/Prices/";
  EXPECT_EQ("/data/Prices/Indexes/All Securities.idx", MakeSectorIndexPath("All Securities"));
  // The slashes become ^2F, so the name stays a single file inside Indexes.
  EXPECT_EQ("/data/Prices/Indexes/..^2F..^2Fetc^2Fpasswd.idx", MakeSectorIndexPath("../../etc/passwd"));
  PricesPath = saved;
}

// Every name has a file of its own, and a name that needs no escape keeps the file name that
// index folders already hold.
TEST(SectorIndexRecordTest, GroupFileNamesAreOneToOne) {
  // From the cases: slash, backslash, : * ? " < > | ; ~ , and NUL become a caret and two hex
  // digits; the caret itself is escaped so a name that looks escaped cannot collide; trailing
  // spaces are escaped, leading ones kept; accented letters, %, parentheses and hyphens pass
  // unchanged.
  struct Case {
    std::string name, file;
  } cases[] = {
      {"Tech", "Tech.idx"},
      {"Énergie 100% (US)", "Énergie 100% (US).idx"},
      {"NYSE-ARCA", "NYSE-ARCA.idx"},
      {"NYSE/ARCA", "NYSE^2FARCA.idx"},
      {"NYSE\\ARCA", "NYSE^5CARCA.idx"},
      {"NYSE^2FARCA", "NYSE^5E2FARCA.idx"},
      {"a:b*c?d\"e<f>g|h;i~j,k", "a^3Ab^2Ac^3Fd^22e^3Cf^3Eg^7Ch^3Bi^7Ej^2Ck.idx"},
      {std::string("a\0b", 3), "a^00b.idx"},
      {"Tech ", "Tech^20.idx"},
      {"  ", "^20^20.idx"},
      {" Tech", " Tech.idx"},
      {"", ".idx"},
  };
  std::set<std::string> files;
  for (const Case& c : cases) {
    EXPECT_EQ(c.file, SectorIndexFileName(c.name)) << c.name;
    // The set catches any two names that map to one file.
    EXPECT_TRUE(files.insert(SectorIndexFileName(c.name)).second) << c.name;
  }
}

// --- Work records of one security ---

std::vector<Prices> ClosingBars(const std::vector<double>& closes) {
  // Flat weekday bars from 20200102 with all four prices equal to the close; volume 100 + i lets a
  // work record's volume name its bar.
  std::vector<int32_t> dates = WeekdayDates(20200102, static_cast<int>(closes.size()));
  std::vector<Prices> bars(closes.size());
  for (size_t i = 0; i < closes.size(); ++i) {
    bars[i].date = dates[i];
    bars[i].open = bars[i].high = bars[i].low = bars[i].close = closes[i];
    bars[i].volume = static_cast<int32_t>(100 + i);
  }
  return bars;
}

TEST(SymbolWorkRecordsTest, ClassifiesEachBarAgainstThePreviousClose) {
  std::vector<Prices> bars = ClosingBars({10, 11, 11, 10.5, 0, 12});
  // Bar 1 gets its own open, high and low, showing that offsets are percentages of the bar's own
  // close, 11, not of the previous close, 10.
  bars[1].open = 10.5;
  bars[1].high = 12.1;
  bars[1].low = 9.9;
  std::vector<SectorIndexRecord> work;
  MakeSymbolWorkRecords(bars.data(), static_cast<int>(bars.size()), work);
  // One work record per bar after the first, so six bars give five.
  ASSERT_EQ(5u, work.size());

  // Advance: 11 after 10, with the bar's own volume and offsets.
  EXPECT_EQ(bars[1].date, work[0].date);
  EXPECT_EQ(1, work[0].advances);
  EXPECT_EQ(0, work[0].declines + work[0].unchanged);
  EXPECT_EQ(101, work[0].upVolume);
  EXPECT_EQ(0, work[0].downVolume + work[0].unchangedVolume);
  EXPECT_FLOAT_EQ(1.1f, work[0].closeRatio);
  EXPECT_FLOAT_EQ(static_cast<float>((10.5 - 11) * 100 / 11), work[0].openOffset);
  EXPECT_FLOAT_EQ(static_cast<float>((12.1 - 11) * 100 / 11), work[0].highOffset);
  EXPECT_FLOAT_EQ(static_cast<float>((9.9 - 11) * 100 / 11), work[0].lowOffset);
  // Unchanged and decline.
  EXPECT_EQ(1, work[1].unchanged);
  EXPECT_EQ(102, work[1].unchangedVolume);
  EXPECT_EQ(1, work[2].declines);
  EXPECT_EQ(103, work[2].downVolume);
  // A zero close leaves an all-zero record; the next bar compares with that zero close.
  EXPECT_EQ(0, work[3].date);
  EXPECT_EQ(0, work[3].declines + work[3].advances + work[3].unchanged);
  EXPECT_EQ(1, work[4].advances);
  // A previous close of 0 gives a ratio of 0 rather than a division by it.
  EXPECT_EQ(0.0f, work[4].closeRatio);
}

TEST(SymbolWorkRecordsTest, NewHighsAndLowsNeed252BarsBefore) {
  // Rising closes: every bar is above all before it, but only bars with 252 bars before them
  // count; then a fall below everything counts as a new low.
  std::vector<double> closes;
  // Closes 100 to 359 rise every bar, then bar 260 falls to 50, below every low in its window.
  for (int i = 0; i < 260; ++i) closes.push_back(100 + i);
  closes.push_back(50);
  std::vector<Prices> bars = ClosingBars(closes);
  std::vector<SectorIndexRecord> work;
  MakeSymbolWorkRecords(bars.data(), static_cast<int>(bars.size()), work);
  // Record i-1 belongs to bar i; only bars at index 252 or later can count.
  for (int i = 1; i < 260; ++i) EXPECT_EQ(i >= 252 ? 1 : 0, work[i - 1].newHighs) << "bar " << i;
  EXPECT_EQ(1, work[259].newLows);
  EXPECT_EQ(0, work[259].newHighs);

  // Fewer than 253 bars never count one.
  std::vector<Prices> shortBars(bars.begin(), bars.begin() + 252);
  // Indices 0 to 251: no bar reaches index 252.
  MakeSymbolWorkRecords(shortBars.data(), 252, work);
  for (const SectorIndexRecord& r : work) EXPECT_EQ(0, r.newHighs + r.newLows);
}

TEST(SymbolWorkRecordsTest, ExtremesCompareWithTheWindowAndTolerance) {
  struct Case {
    const char* what;
    // With the last bar at 300, bar 48 is 252 bars back and inside the window, bar 47 at 253 is
    // not, so 150 then beats the flat 100s.
    int peakBar;        // bar of an earlier high
    double laterHigh;   // high of the last bar (300)
    int expected;       // new high at bar 300
    double peak = 200;  // the earlier high
  } cases[] = {
      {"peak 252 bars back still counts", 48, 200, 0},
      {"equal to a peak within the window is no new high", 100, 200, 0},
      {"within the tolerance of the peak is no new high", 100, 200 + 1e-14, 0},
      {"just beyond the tolerance of the peak", 100, 200 + 4e-12, 1},
      {"above the peak within the window", 100, 200.5, 1},
      {"peak 253 bars back has left the window", 47, 150, 1},
      // Larger prices take larger tolerances: 1e-8 below ten million, 0.1 from 1e13.
      {"within the tolerance of a peak of two million", 100, 2e6 + 5e-9, 0, 2e6},
      {"beyond the tolerance of a peak of two million", 100, 2e6 + 2e-8, 1, 2e6},
      {"within the tolerance of a peak of 2e13", 100, 2e13 + 0.05, 0, 2e13},
  };
  for (const Case& c : cases) {
    // 301 flat bars at 100; only the peak bar's high and the last bar's high change, and record
    // 299 belongs to bar 300.
    std::vector<Prices> bars = ClosingBars(std::vector<double>(301, 100));
    bars[static_cast<size_t>(c.peakBar)].high = c.peak;
    bars[300].high = c.laterHigh;
    std::vector<SectorIndexRecord> work;
    MakeSymbolWorkRecords(bars.data(), 301, work);
    EXPECT_EQ(c.expected, work[299].newHighs) << c.what;
  }
}

// New highs and lows by the plain rule: the running extreme, found again by a full scan back
// over 253 bars whenever it has left the window.
std::vector<std::pair<int, int>> PlainNewHighsAndLows(const std::vector<Prices>& bars) {
  std::vector<std::pair<int, int>> out;
  int high = -1, low = -1;
  for (int i = 1; i < static_cast<int>(bars.size()); ++i) {
    if (high < 0 || i - high > 252) {
      high = i;
      for (int j = i - 1; j >= 0 && j >= i - 252; --j) {
        // Scanning backwards with >= moves the choice to the older bar on ties.
        if (CompareDoubles(bars[j].high, bars[high].high) >= 0) high = j;
      }
    } else if (CompareDoubles(bars[i].high, bars[high].high) > 0) {
      high = i;
    }
    if (low < 0 || i - low > 252) {
      low = i;
      for (int j = i - 1; j >= 0 && j >= i - 252; --j) {
        if (CompareDoubles(bars[j].low, bars[low].low) <= 0) low = j;
      }
    } else if (CompareDoubles(bars[i].low, bars[low].low) < 0) {
      low = i;
    }
    // Pair i-1 lines up with work record i-1 for bar i.
    out.emplace_back(high == i && i >= 252 ? 1 : 0, low == i && i >= 252 ? 1 : 0);
  }
  return out;
}

TEST(SymbolWorkRecordsTest, NewHighsAndLowsFollowThePlainRuleOverEveryKindOfSeries) {
  // A fixed seed gives the same series on every run.
  std::mt19937 random(11);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int series = 0; series < 60; ++series) {
    // Stretches of falls, rises, flat runs, steps within the comparison's tolerance and swings,
    // at price levels whose tolerances differ.
    double level = std::vector<double>{0.05, 20, 99999.9, 3e6, 2e13}[static_cast<size_t>(series % 5)];
    std::vector<double> closes;
    double price = level;
    while (closes.size() < 2500) {
      // Kinds 0 to 4 are a steady fall, a steady rise, a flat run, steps of about 1e-14 inside the
      // tolerance, and swings with noise; each stretch lasts 1 to 400 bars until at least 2500
      // closes exist.
      int kind = static_cast<int>(random() % 5);
      int length = 1 + static_cast<int>(random() % 400);
      for (int k = 0; k < length; ++k) {
        double step = kind == 0   ? -0.004
                      : kind == 1 ? 0.004
                      : kind == 2 ? 0
                      : kind == 3 ? (unit(random) - 0.5) * 1e-14
                                  : std::sin(k / (5.0 + series)) * 0.01 + (unit(random) - 0.5) * 0.01;
        price *= 1 + step;
        closes.push_back(price);
      }
    }
    std::vector<Prices> bars = ClosingBars(closes);
    for (Prices& bar : bars) {
      // About 30 percent of bars keep high and low at the close; the rest spread up to 0.2 percent
      // each way.
      double spread = unit(random) < 0.3 ? 0 : bar.close * 0.002 * unit(random);
      bar.high = bar.close + spread;
      bar.low = bar.close - spread;
    }
    std::vector<SectorIndexRecord> work;
    MakeSymbolWorkRecords(bars.data(), static_cast<int>(bars.size()), work);
    std::vector<std::pair<int, int>> plain = PlainNewHighsAndLows(bars);
    ASSERT_EQ(plain.size(), work.size());
    int differing = 0, counted = 0;
    for (size_t i = 0; i < work.size(); ++i) {
      counted += work[i].newHighs + work[i].newLows;
      if (work[i].newHighs != plain[i].first || work[i].newLows != plain[i].second) ++differing;
    }
    // Every record must agree with the reference, for highs and lows alike.
    EXPECT_EQ(0, differing) << "series " << series;
    // At least one extreme per series, so agreement is not just two all-zero lists.
    EXPECT_GT(counted, 0) << "series " << series;
  }
}

// --- Day sums and the index records ---

SectorIndexRecord Work(int32_t date, int dir, int32_t volume, float ratio = 1.0f) {
  // One member's record for one day: the sign of dir picks advance, decline or unchanged and where
  // the volume goes; openOffset is 1 so its average stays 1.
  SectorIndexRecord r;
  r.date = date;
  if (dir > 0) {
    r.advances = 1;
    r.upVolume = volume;
  } else if (dir < 0) {
    r.declines = 1;
    r.downVolume = volume;
  } else {
    r.unchanged = 1;
    r.unchangedVolume = volume;
  }
  r.closeRatio = ratio;
  r.openOffset = 1.0f;
  return r;
}

TEST(SectorSumsTest, SumsMembersDividesVolumesAndAveragesRatios) {
  DayNumber start = DateIntToDayNumber(20240102);
  // Room for ten days from start.
  DayAccumulators sums(10);
  std::vector<SectorIndexRecord> work = {Work(20240102, 1, 1500, 1.02f), Work(20240102, 1, 2600, 1.04f),
                                         Work(20240102, -1, 999, 0.97f), Work(0, 1, 5),
                                         Work(20240101, 1, 5),           Work(20240115, 1, 5)};
  // The record dated 0, the one before start and 20240115, thirteen days on and past the ten-day
  // span, all add nothing.
  AddWorkRecords(sums, start, work.data(), work.size());
  std::vector<SectorIndexRecord> records = MakeSectorIndexRecords(sums, start);
  ASSERT_EQ(1u, records.size());  // undated and out-of-span records add nothing
  EXPECT_EQ(20240102, records[0].date);
  EXPECT_EQ(2, records[0].advances);
  EXPECT_EQ(1, records[0].declines);
  // 1,500 + 2,600 = 4,100 shares give 4.
  EXPECT_EQ(4, records[0].upVolume);    // 4,100 / 1000, truncated
  EXPECT_EQ(0, records[0].downVolume);  // 999 / 1000
  EXPECT_FLOAT_EQ((1.02f + 1.04f + 0.97f) / 3, records[0].closeRatio);
  EXPECT_FLOAT_EQ(1.0f, records[0].openOffset);
}

TEST(SectorSumsTest, ThinDayRepeatsThePreviousValuesUnderItsOwnDate) {
  DayNumber start = DateIntToDayNumber(20240101);
  DayAccumulators sums(10);
  std::vector<SectorIndexRecord> work;
  // Eight members on the first day set the size later days are judged against.
  for (int i = 0; i < 8; ++i) work.push_back(Work(20240102, 1, 1000));   // 8 members
  work.push_back(Work(20240103, -1, 1000));                              // 1 of 8: thin
  for (int i = 0; i < 2; ++i) work.push_back(Work(20240104, -1, 1000));  // 2 of 8: a quarter
  AddWorkRecords(sums, start, work.data(), work.size());
  std::vector<SectorIndexRecord> records = MakeSectorIndexRecords(sums, start);
  ASSERT_EQ(3u, records.size());
  // With one of eight members reporting, the day repeats the first day's counts and volume under
  // its own date.
  EXPECT_EQ(20240103, records[1].date);
  EXPECT_EQ(8, records[1].advances);
  EXPECT_EQ(0, records[1].declines);
  EXPECT_EQ(8, records[1].upVolume);
  EXPECT_EQ(20240104, records[2].date);
  // Two of eight is enough for the day to stand on its own values.
  EXPECT_EQ(2, records[2].declines);
  EXPECT_EQ(0, records[2].advances);
}

TEST(SectorSumsTest, CountsOfAHugeUniverseSaturateInsteadOfWrapping) {
  DayNumber start = DateIntToDayNumber(20240102);
  DayAccumulators sums(1);
  // 40,000 advances of 100,000 shares each; the first 35,000 also report a new high.
  std::vector<SectorIndexRecord> work(40000, Work(20240102, 1, 100000));
  for (size_t i = 0; i < 35000; ++i) work[i].newHighs = 1;
  AddWorkRecords(sums, start, work.data(), work.size());
  std::vector<SectorIndexRecord> records = MakeSectorIndexRecords(sums, start);
  ASSERT_EQ(1u, records.size());
  // Both counts stop at the 16-bit limit, 32767.
  EXPECT_EQ(32767, records[0].advances);
  EXPECT_EQ(32767, records[0].newHighs);
  EXPECT_EQ(4000000, records[0].upVolume);       // summed in 64 bits: 4e9 / 1000
  EXPECT_FLOAT_EQ(1.0f, records[0].closeRatio);  // the mean over all 40,000 members

  // The next day with 10,000 members is no thin day: the members are compared in full.
  DayAccumulators two(2);
  std::vector<SectorIndexRecord> more(10000, Work(20240103, -1, 1000));
  AddWorkRecords(two, start, work.data(), work.size());
  AddWorkRecords(two, start, more.data(), more.size());
  // Starts at -1 to show it is written; it counts the days on which a value was capped.
  int32_t capped = -1;
  records = MakeSectorIndexRecords(two, start, &capped);
  ASSERT_EQ(2u, records.size());
  EXPECT_EQ(10000, records[1].declines);
  EXPECT_EQ(1, capped);  // the first day only
}

// A group whose counts do not fit the file is written capped, and the log says so once.
TEST_F(SectorFolderTest, CappedCountsAreLogged) {
  DayNumber start = DateIntToDayNumber(20240102);
  DayAccumulators sums(3);
  // Both days exceed the 16-bit count limit, so the log line reports 2 days.
  std::vector<SectorIndexRecord> work(40000, Work(20240102, 1, 100));
  std::vector<SectorIndexRecord> next(40000, Work(20240103, -1, 100));
  AddWorkRecords(sums, start, work.data(), work.size());
  AddWorkRecords(sums, start, next.data(), next.size());
  EventCapture events;
  ASSERT_EQ(0, WriteSectorIndex(sums, "Huge", start));
  ASSERT_EQ(1u, events.Count());
  EXPECT_EQ(EVENT_ERROR, events.Events()[0].flags);
  EXPECT_EQ(
      "Sector index Huge: breadth counts beyond the file's limit (32767 members, 2147483647 thousand "
      "shares) were capped on 2 days.",
      events.Events()[0].text);
  // Counts that fit log nothing.
  DayAccumulators small(3);
  // Only 100 records: nothing is capped and no event is added.
  AddWorkRecords(small, start, work.data(), 100);
  ASSERT_EQ(0, WriteSectorIndex(small, "Small", start));
  EXPECT_EQ(1u, events.Count());
}

TEST_F(SectorFolderTest, WrittenFileReadsBackWithAnIndependentReader) {
  DayNumber start = DateIntToDayNumber(20240102);
  DayAccumulators sums(5);
  // On 20240102 one advance of 1,500 shares and one unchanged of 2,600 give upVolume 1,
  // unchangedVolume 2 and a ratio of 1.25; 20240103 has no members and gets no record; 20240104
  // has one decline of 7,000 shares.
  std::vector<SectorIndexRecord> work = {Work(20240102, 1, 1500, 1.5f), Work(20240102, 0, 2600, 1.0f),
                                         Work(20240104, -1, 7000, 0.75f)};
  work[2].newLows = 1;
  AddWorkRecords(sums, start, work.data(), work.size());
  ASSERT_EQ(0, WriteSectorIndex(sums, "NYSE/AMEX", start));
  // The slash in the name is escaped in the file name.
  std::string path = PricesPath + "Indexes/NYSE^2FAMEX.idx";
  ASSERT_TRUE(PathExists(path));
  // Each line gives one record's 13 fields in file order.
  EXPECT_EQ(
      "20240102 1 0 1 1 0 2 1.25 0 0 1 0 0\n"
      "20240104 0 1 0 0 7 0 0.75 0 1 1 0 0\n",
      RunPythonReader(path));
  // No temporary file is left beside it.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(PricesPath + "Indexes")) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(1, files);
}

// Records written and read a block at a time keep the file layout: the padding is written as
// zero and read as zero, a trailing part of a record is not read, and a read stops at the
// room given.
TEST_F(SectorFolderTest, BlockWritesAndReadsKeepTheRecordLayout) {
  std::vector<SectorIndexRecord> records(2500);
  for (size_t i = 0; i < records.size(); ++i) {
    SectorIndexRecord& r = records[i];
    r.date = 20000101 + static_cast<int32_t>(i);
    r.declines = static_cast<int16_t>(-static_cast<int>(i));
    // A nonzero padding must still be written as zero.
    r.padding = 0x5555;
    r.downVolume = static_cast<int32_t>(i * 1000);
    r.closeRatio = 1.0f / static_cast<float>(i + 1);
    r.newLows = 1;
    r.lowOffset = -static_cast<float>(i);
  }
  std::string path = data_.Path() + "records.tmp";
  {
    FileDescriptor file = OpenDescriptorShared(path, "wb", ShareMode::DenyAll);
    ASSERT_TRUE(WriteSectorIndexRecords(file.Get(), records.data(), records.size()));
    const unsigned char tail[20] = {1, 2, 3};
    // Twenty extra bytes, less than one 44-byte record, follow the records.
    ASSERT_EQ(20, ::write(file.Get(), tail, sizeof tail));
  }
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(records.size() * SECTOR_INDEX_RECORD_SIZE + 20, bytes.size());
  // Records at both ends and either side of index 1024 are compared byte for byte with their
  // encoding.
  for (size_t i : {size_t{0}, size_t{1023}, size_t{1024}, records.size() - 1}) {
    unsigned char expected[SECTOR_INDEX_RECORD_SIZE];
    EncodeSectorIndexRecord(records[i], expected);
    EXPECT_EQ(Hex(expected, sizeof expected),
              Hex(reinterpret_cast<const unsigned char*>(bytes.data()) + i * SECTOR_INDEX_RECORD_SIZE,
                  SECTOR_INDEX_RECORD_SIZE))
        << i;
  }

  // a is the record read back and b the one written: padding reads 0 though 0x5555 was set.
  auto same = [](const SectorIndexRecord& a, const SectorIndexRecord& b) {
    return a.date == b.date && a.declines == b.declines && a.padding == 0 && b.padding == 0x5555 &&
           a.downVolume == b.downVolume && a.closeRatio == b.closeRatio && a.newLows == b.newLows &&
           a.lowOffset == b.lowOffset;
  };
  std::vector<SectorIndexRecord> back;
  // The 20-byte tail is not counted as a record.
  ASSERT_EQ(2500, ReadSectorIndexRecords(path, back, 1u << 30));
  for (size_t i = 0; i < back.size(); ++i) ASSERT_TRUE(same(back[i], records[i])) << i;
  // A limit of 1500 stops the read there.
  ASSERT_EQ(1500, ReadSectorIndexRecords(path, back, 1500));
  std::vector<SectorIndexRecord> room(1200);
  room[1100].date = 7;
  // The pointer form fills at most the room given and leaves room[1100] as it was.
  ASSERT_EQ(1100, ReadSectorIndexRecords(path, room.data(), 1100, true));
  EXPECT_TRUE(same(room[1099], records[1099]));
  EXPECT_EQ(7, room[1100].date);
  // A missing file gives -1 in both forms.
  EXPECT_EQ(-1, ReadSectorIndexRecords(data_.Path() + "missing.tmp", room.data(), 10));
  EXPECT_EQ(-1, ReadSectorIndexRecords(data_.Path() + "missing.tmp", back, 10));
}

// --- Alignment ---

std::vector<SectorIndexRecord> Series(const std::vector<int32_t>& dates) {
  std::vector<SectorIndexRecord> s;
  for (int32_t d : dates) {
    SectorIndexRecord r;
    r.date = d;
    // Each record's advances hold the day of the month, so an aligned record shows which series
    // day it came from.
    r.advances = static_cast<int16_t>(d % 100);
    s.push_back(r);
  }
  return s;
}

std::vector<Prices> DatedBars(const std::vector<int32_t>& dates) {
  std::vector<Prices> bars(dates.size());
  for (size_t i = 0; i < dates.size(); ++i) bars[i].date = dates[i];
  return bars;
}

TEST(AlignIndexRecordsTest, PointsIntoTheSeriesWhenTheCalendarsMatch) {
  std::vector<SectorIndexRecord> series = Series({20240101, 20240102, 20240103, 20240104, 20240105});
  std::vector<Prices> bars = DatedBars({20240102, 20240103, 20240104});
  std::array<SectorIndexRecord, 8> buffer{};
  int matched = -1;
  const SectorIndexRecord* got =
      AlignIndexRecordsToDates(bars.data(), 3, series.data(), 5, buffer.data(), &matched);
  // Bar dates match series days 2 to 4 in a row, so no copy is made and the result points at the
  // second series record.
  EXPECT_EQ(series.data() + 1, got);
  EXPECT_EQ(3, matched);
}

TEST(AlignIndexRecordsTest, FillsTheBufferWhereTheCalendarsDiffer) {
  struct Case {
    const char* what;
    std::vector<int32_t> series;
    std::vector<int32_t> bars;
    // The middle case keeps the same first and last dates and length, so those alone cannot decide
    // that the calendars match.
    std::vector<int16_t> expected;  // advances of each aligned record (the day of the month, 0 for none)
  } cases[] = {
      {"a bar day the series lacks",
       {20240101, 20240102, 20240104},
       {20240102, 20240103, 20240104},
       {2, 0, 4}},
      {"same ends and length, different middle",
       {20240101, 20240103, 20240104},
       {20240101, 20240102, 20240104},
       {1, 0, 4}},
      {"last bar after the series", {20240101, 20240102}, {20240102, 20240103}, {2, 0}},
      {"bars before the series", {20240105}, {20240101, 20240102, 20240105}, {0, 0, 5}},
      {"empty series", {}, {20240101, 20240102}, {0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<SectorIndexRecord> series = Series(c.series);
    std::vector<Prices> bars = DatedBars(c.bars);
    // The buffer starts filled with a record dated 20991231, so a zeroed entry proves the function
    // cleared it.
    std::vector<SectorIndexRecord> buffer(bars.size() + 10, Series({20991231})[0]);
    int matched = -1;
    const SectorIndexRecord* got =
        AlignIndexRecordsToDates(bars.data(), static_cast<int>(bars.size()), series.data(),
                                 static_cast<int>(series.size()), buffer.data(), &matched);
    ASSERT_EQ(buffer.data(), got) << c.what;
    EXPECT_EQ(static_cast<int>(bars.size()), matched) << c.what;
    for (size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(c.expected[i], got[i].advances) << c.what << " bar " << i;
      // A bar day the series lacks gets an all-zero record; a matched one carries the bar's date.
      EXPECT_EQ(c.expected[i] ? bars[i].date : 0, got[i].date) << c.what << " bar " << i;
    }
  }
  int matched = -1;
  SectorIndexRecord buffer[1];
  // No bars and no series: the buffer comes back and matched is 0.
  EXPECT_EQ(buffer, AlignIndexRecordsToDates(nullptr, 0, nullptr, 0, buffer, &matched));
  EXPECT_EQ(0, matched);
}

}  // namespace
}  // namespace mv::test
