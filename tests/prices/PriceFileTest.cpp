#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "PriceTestSupport.h"
#include "support/RoundByMagnitudeReference.h"

namespace mv::test {
namespace {

const std::string kFixtures = std::string(MV_FIXTURES_DIR) + "/prices/";

// The golden files are made by tests/fixtures/prices/make_golden.py with Python's struct.
std::vector<Prices> GoldenBars() {
  return {Bar(20240314, 10.25, 10.75, 10.0, 10.5, 1000, 7), Bar(20240315, 10.5, 11.125, 10.375, 11.0, 2500, 8),
          Bar(20240318, 11.0, 11.5, 10.875, 11.25, 1750, 9)};
}

using PriceFileLayout = PriceFolderTest;

TEST_F(PriceFileLayout, WritersProduceTheGoldenBytes) {
  std::vector<Prices> bars = GoldenBars();
  ASSERT_EQ(0, WritePriceFile(nullptr, 42, "ABC", bars.data(), 3, 2));
  EXPECT_EQ(Bytes(kFixtures + "basic.prc"), FileBytes(42));

  // A 25-character symbol: its terminator is overwritten by the count's first digit.
  ASSERT_EQ(0, WritePriceFile(nullptr, 7, "ABCDEFGHIJKLMNOPQRSTUVWXY", nullptr, 0, 7));
  EXPECT_EQ(Bytes(kFixtures + "long_symbol.prc"), FileBytes(7));

  // Records are written unchanged and the appended field stays three zero bytes.
  std::vector<PriceRecord> records;
  for (const Prices& b : bars) records.push_back(PriceBarToRecord(b));
  ASSERT_EQ(0, WritePriceRecords(nullptr, 9, "XYZ.TO", records.data(), 3));
  EXPECT_EQ(Bytes(kFixtures + "records_only.prc"), FileBytes(9));
  EXPECT_TRUE(boxes_.Boxes().empty());
}

TEST_F(PriceFileLayout, ReadersDecodeTheGoldenFiles) {
  std::filesystem::copy_file(kFixtures + "basic.prc", MakePriceFilePath(42));
  std::filesystem::copy_file(kFixtures + "long_symbol.prc", MakePriceFilePath(7));
  PriceFileHeader header;
  Prices bars[4];
  ASSERT_EQ(3, ReadPriceFile(nullptr, 42, &header, bars, 4, PERIOD_DAILY, nullptr));
  EXPECT_EQ(PRICE_FILE_MAGIC, header.magic);
  EXPECT_EQ(42, header.ident);
  EXPECT_EQ("ABC", PriceFileSymbol(header));
  EXPECT_EQ(2, PriceFileAppendedCount(header));
  std::vector<Prices> expected = GoldenBars();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(expected[i].date, bars[i].date);
    EXPECT_EQ(expected[i].open, bars[i].open);
    EXPECT_EQ(expected[i].high, bars[i].high);
    EXPECT_EQ(expected[i].low, bars[i].low);
    EXPECT_EQ(expected[i].close, bars[i].close);
    EXPECT_EQ(expected[i].volume, bars[i].volume);
    EXPECT_EQ(expected[i].openInterest, bars[i].openInterest);
  }
  ASSERT_EQ(0, ReadPriceFile(nullptr, 7, &header, bars, 4, PERIOD_DAILY, nullptr));
  EXPECT_EQ("ABCDEFGHIJKLMNOPQRSTUVWXY", PriceFileSymbol(header));
  EXPECT_EQ(7, PriceFileAppendedCount(header));
}

TEST_F(PriceFileLayout, AppendedCountIsClampedAndZeroBytesReadAsZero) {
  ASSERT_EQ(0, WritePriceFile(nullptr, 1, "A", nullptr, 0, 1500));
  EXPECT_EQ("999", FileBytes(1).substr(33, 3));
  ASSERT_EQ(0, RewritePriceFile(nullptr, 2, "A", nullptr, 0));
  EXPECT_EQ("000", FileBytes(2).substr(33, 3));
  ASSERT_EQ(0, WritePriceRecords(nullptr, 3, "A", nullptr, 0));
  EXPECT_EQ(std::string(3, '\0'), FileBytes(3).substr(33, 3));
  PriceFileHeader header;
  Prices bar;
  EXPECT_EQ(0, ReadPriceFile(nullptr, 3, &header, &bar, 1, PERIOD_DAILY, nullptr));
  EXPECT_EQ(0, PriceFileAppendedCount(header));
  // A symbol longer than the field is cut to 25 characters.
  ASSERT_EQ(0, WritePriceFile(nullptr, 4, std::string(40, 'Q'), nullptr, 0, 3));
  ASSERT_EQ(0, ReadPriceFile(nullptr, 4, &header, &bar, 1, PERIOD_DAILY, nullptr));
  EXPECT_EQ(std::string(25, 'Q'), PriceFileSymbol(header));
  // A non-ASCII symbol is cut before a character that does not fit whole ("\xc3\xa9" is one).
  EXPECT_EQ(std::string(24, 'Q'), PriceFileSymbol(MakePriceFileHeader(5, std::string(24, 'Q') + "\xc3\xa9", 0)));
  EXPECT_EQ("Q\xc3\xa9" + std::string(22, 'Q'),
            PriceFileSymbol(MakePriceFileHeader(5, "Q\xc3\xa9" + std::string(30, 'Q'), 0)));
}

// An independent reader: Python's struct decodes what the writer stored.
TEST_F(PriceFileLayout, PythonStructReaderAgrees) {
  std::vector<Prices> bars = {Bar(19991231, 0.123456, 99999.5, -3.25, 1e6, -5, 2147483647),
                              Bar(20000103, 1.5, 2.5, 0.5, 2.0, 123456789, -1)};
  ASSERT_EQ(0, WritePriceFile(nullptr, 123, "MSFT", bars.data(), 2, 1));
  std::string script =
      "import struct,sys\n"
      "d=open(sys.argv[1],'rb').read()\n"
      "m,i=struct.unpack_from('<ii',d,0)\n"
      "print(m,i,d[8:33].split(b'\\0')[0].decode(),d[33:36].decode(),len(d))\n"
      "for k in range((len(d)-104)//28):\n"
      "  print(*struct.unpack_from('<iffffii',d,104+28*k))\n";
  std::string scriptPath = dir_.str() + "read.py";
  PutBytes(scriptPath, script);
  // Quoted for the shell: the temporary folder's path may hold blanks.
  auto quoted = [](const std::string& path) { return "'" + path + "'"; };
  std::string command = "/usr/bin/python3 " + quoted(scriptPath) + " " + quoted(MakePriceFilePath(123));
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(nullptr, pipe);
  std::string output;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
  ASSERT_EQ(0, pclose(pipe));
  EXPECT_EQ(
      "197657 123 MSFT 001 160\n"
      "19991231 0.12345600128173828 99999.5 -3.25 1000000.0 -5 2147483647\n"
      "20000103 1.5 2.5 0.5 2.0 123456789 -1\n",
      output);
}

using PriceFileReading = PriceFolderTest;

TEST_F(PriceFileReading, MissingFileIsNoError) {
  Prices bar;
  EXPECT_EQ(0, ReadPriceFile(nullptr, 5, nullptr, &bar, 1, PERIOD_DAILY, nullptr));
  EXPECT_EQ(0, ReadPriceBarsInRange(nullptr, 5, nullptr, &bar, 1, 0, 99999999));
  std::vector<PriceRecord> records;
  EXPECT_EQ(0, ReadPriceRecordsInRange(nullptr, 5, nullptr, 0, 99999999, records));
  EXPECT_EQ(0, CountPriceBars(5));
  EXPECT_EQ(0u, boxes_.Count());
}

TEST_F(PriceFileReading, ShortOrForeignHeaderIsReported) {
  struct Case {
    std::string bytes;
    const char* message;
  };
  std::string good = Bytes(kFixtures + "basic.prc");
  std::string foreign = good;
  foreign[0] = 0x1A;
  const Case cases[] = {
      {"", "Error reading header from file "},
      {good.substr(0, 1), "Error reading header from file "},
      {good.substr(0, 103), "Error reading header from file "},
      {foreign, "File is corrupt or not readable: "},
  };
  for (const Case& c : cases) {
    RecordingMessageBox boxes;
    PutBytes(MakePriceFilePath(8), c.bytes);
    std::vector<Prices> bars(4, FlatBar(1, 1));
    PriceFileHeader header;
    header.ident = 99;
    EXPECT_EQ(-1, ReadPriceFile(nullptr, 8, &header, bars.data(), 4, PERIOD_WEEKLY, nullptr));
    EXPECT_EQ(1, bars[0].date) << "no bar is written before the header is accepted";
    EXPECT_EQ(0, header.ident) << "the header buffer is zeroed";
    EXPECT_EQ(-1, ReadPriceBarsInRange(nullptr, 8, nullptr, bars.data(), 4, 0, 99999999));
    std::vector<PriceRecord> records(2);
    EXPECT_EQ(-1, ReadPriceRecordsInRange(nullptr, 8, nullptr, 0, 99999999, records));
    EXPECT_TRUE(records.empty());
    ASSERT_EQ(3u, boxes.Count());
    for (const RecordedBox& box : boxes.Boxes()) {
      EXPECT_EQ("File Error", box.title);
      EXPECT_EQ(c.message + MakePriceFilePath(8), box.text);
      EXPECT_EQ(MB_OK | MB_ICONWARNING, box.flags);
    }
    EXPECT_EQ(c.bytes.size() == good.size() ? 3 : 0, CountPriceBars(8));
  }
}

TEST_F(PriceFileReading, RecordCountComesFromTheSize) {
  std::string good = Bytes(kFixtures + "basic.prc");
  const std::pair<size_t, int32_t> cases[] = {{0, 0}, {103, 0}, {104, 0}, {131, 0}, {132, 1}, {187, 2}, {188, 3}};
  for (auto [size, count] : cases) {
    PutBytes(MakePriceFilePath(8), good.substr(0, size));
    EXPECT_EQ(count, CountPriceBars(8)) << size;
    if (size >= 104) {
      // A torn record at the end is not read.
      EXPECT_EQ(static_cast<size_t>(count), ReadAll(8).size()) << size;
    }
  }
}

TEST_F(PriceFileReading, DailyBarsAreRoundedByMagnitudeAndLimited) {
  // Single precision cannot hold these values; daily bars get the decimals that the
  // magnitude allows, aggregated bars the plain widened float.
  PutRecords(1, {Rec(20240102, 1.1f, 12.34567f, 123.4567f, 1234.567f), Rec(20240103, 12345.67f, 123456.7f, 0.1f, 9.999999f),
                 Rec(20240104, 0, 0, -12345.67f, -3.3f)});
  std::vector<Prices> bars = ReadAll(1);
  ASSERT_EQ(3u, bars.size());
  // Negative values take six decimals whatever their size.
  EXPECT_EQ(-12345.669922, bars[2].low);
  EXPECT_EQ(-3.3, bars[2].close);
  EXPECT_EQ(1.1, bars[0].open);
  EXPECT_EQ(12.34567, bars[0].high);
  EXPECT_EQ(123.4567, bars[0].low);
  EXPECT_EQ(1234.567, bars[0].close);
  EXPECT_EQ(12345.67, bars[1].open);
  EXPECT_EQ(static_cast<double>(123456.7f), bars[1].high);  // 100,000 and above: unchanged
  EXPECT_EQ(0.1, bars[1].low);
  EXPECT_EQ(9.999999, bars[1].close);
  std::vector<Prices> weekly = ReadAll(1, PERIOD_WEEKLY);
  ASSERT_EQ(1u, weekly.size());
  EXPECT_EQ(static_cast<double>(1.1f), weekly[0].open);

  // The unused bytes of a daily bar are left alone, those of an aggregated bar are zeroed.
  Prices out[2];
  out[0].unused = 77;
  ASSERT_EQ(1, ReadPriceFile(nullptr, 1, nullptr, out, 1, PERIOD_DAILY, nullptr));
  EXPECT_EQ(77, out[0].unused);
  EXPECT_EQ(0.0, out[1].open) << "nothing beyond maxBars";
  out[0].unused = 77;
  ASSERT_EQ(1, ReadPriceFile(nullptr, 1, nullptr, out, 1, PERIOD_MONTHLY, nullptr));
  EXPECT_EQ(0, out[0].unused);
}

TEST_F(PriceFileReading, DailyRoundingMatchesTheRuleOverEveryBand) {
  // Prices around every band limit and power of ten, one unit in the last place apart, so that
  // bars lie in one band (rounded four at a time) or across a limit (one by one); negative,
  // missing and huge prices among them. Every price of the daily bars must be the rule's,
  // to the last bit, whichever way the reader takes.
  std::vector<float> prices;
  for (float centre : {1e-6f, 0.1f, 1.0f, 9.5f, 10.0f, 100.0f, 1000.0f, 10000.0f, 99999.5f, 100000.0f, 1e6f}) {
    float f = centre;
    for (int i = 0; i < 64; ++i) f = std::nextafter(f, 0.0f);
    for (int i = 0; i < 128; ++i, f = std::nextafter(f, INFINITY)) prices.push_back(f);
  }
  for (float f : {-1.5f, -0.0f, std::numeric_limits<float>::quiet_NaN(), INFINITY, 1e-45f, 3.4028235e38f}) {
    prices.insert(prices.end(), {f, 10.5f, f, 10.25f});
  }
  std::vector<PriceRecord> records;
  for (size_t i = 0; i + 4 <= prices.size(); ++i) {
    records.push_back(Rec(20000101, prices[i], prices[i + 1], prices[i + 2], prices[i + 3]));
  }
  PutRecords(1, records);
  std::vector<Prices> bars = ReadAll(1);
  ASSERT_EQ(records.size(), bars.size());
  auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0 || (a != a && b != b); };
  int bad = 0;
  for (size_t i = 0; i < bars.size(); ++i) {
    const double got[4] = {bars[i].open, bars[i].high, bars[i].low, bars[i].close};
    for (size_t k = 0; k < 4; ++k) {
      if (!same(got[k], RoundByMagnitudeByDivision(prices[i + k])) && bad++ < 5) {
        ADD_FAILURE() << "bar " << i << " price " << k << ": " << std::hexfloat << prices[i + k];
      }
    }
  }
  EXPECT_EQ(0, bad);
}

TEST_F(PriceFileReading, BadValuesReadWithoutHarm) {
  // Dates out of order, NaN and negative prices are data, not reasons to fail a read.
  float nan = std::numeric_limits<float>::quiet_NaN();
  PutRecords(1, {Rec(20240105, nan, nan, nan, nan, 2147483647), Rec(20240102, -5, -1, -9, -2, 2147483647),
                 Rec(0, 1, 1, 1, 1, -2147483647 - 1)});
  EXPECT_EQ(3u, ReadAll(1).size());
  for (int p = PERIOD_WEEKLY; p <= PERIOD_LAST_NDAY; ++p) {
    std::vector<Prices> bars = ReadAll(1, p);
    EXPECT_LE(bars.size(), 3u) << p;
    for (const Prices& b : bars) EXPECT_GE(b.volume, 0) << "summed volume saturates instead of wrapping";
  }
}

TEST_F(PriceFileReading, RangeReaders) {
  PutRecords(1, {Flat(20240102, 1), Flat(20240103, 2), Flat(20240104, 3), Flat(20240105, 4), Flat(20240108, 5)});
  Prices bars[5];
  ASSERT_EQ(3, ReadPriceBarsInRange(nullptr, 1, nullptr, bars, 5, 20240103, 20240105));
  EXPECT_EQ(20240103, bars[0].date);
  EXPECT_EQ(20240105, bars[2].date);
  EXPECT_EQ(2, ReadPriceBarsInRange(nullptr, 1, nullptr, bars, 2, 20240101, 20241231));
  EXPECT_EQ(0, ReadPriceBarsInRange(nullptr, 1, nullptr, bars, 5, 20240109, 20241231));

  std::vector<PriceRecord> records;
  PriceFileHeader header;
  ASSERT_EQ(2, ReadPriceRecordsInRange(nullptr, 1, &header, 20240105, 20240108, records));
  EXPECT_EQ("SYM", PriceFileSymbol(header));
  ASSERT_EQ(2u, records.size());
  EXPECT_EQ(4.0f, records[0].close);
  EXPECT_EQ(20240108, records[1].date);
  EXPECT_EQ(0, ReadPriceRecordsInRange(nullptr, 1, nullptr, 20250101, 20251231, records));
  EXPECT_TRUE(records.empty());
}

TEST(PriceArrays, ReverseInPlace) {
  Prices bars[3] = {FlatBar(1, 1), FlatBar(2, 2), FlatBar(3, 3)};
  ReversePriceBars(bars, 3);
  EXPECT_EQ(3, bars[0].date);
  EXPECT_EQ(1, bars[2].date);
  PriceRecord records[2] = {Flat(1, 1), Flat(2, 2)};
  ReversePriceRecords(records, 2);
  EXPECT_EQ(2, records[0].date);
}

using PriceFileWriting = PriceFolderTest;

// Write failures: the old file stays exactly as it was and no temporary file is left behind.
TEST_F(PriceFileWriting, FailedWriteKeepsTheOldFile) {
  std::vector<Prices> bars(100, FlatBar(20240102, 5));
  ASSERT_EQ(0, RewritePriceFile(nullptr, 1, "OLD", bars.data(), 3));
  std::string before = FileBytes(1);

  // The file size limit makes the write fail part-way, as a full disk would.
  int result, headerResult;
  {
    FileSizeLimit limit(1000);
    result = RewritePriceFile(nullptr, 1, "NEW", bars.data(), 100);
    limit.Set(50);
    headerResult = RewritePriceFile(nullptr, 1, "NEW", bars.data(), 100);
  }

  EXPECT_EQ(1, result);
  EXPECT_EQ(1, headerResult);
  EXPECT_EQ(before, FileBytes(1));
  ASSERT_EQ(2u, boxes_.Count());
  EXPECT_EQ("Unable to write to file " + MakePriceFilePath(1), boxes_.Boxes()[0].text);
  EXPECT_EQ("Error writing header to file " + MakePriceFilePath(1), boxes_.Boxes()[1].text);
  EXPECT_EQ("File Error", boxes_.Boxes()[1].title);
  size_t files = 0;
  for (auto& entry : std::filesystem::directory_iterator(dir_.path())) files += entry.is_regular_file();
  EXPECT_EQ(1u, files);
}

TEST_F(PriceFileWriting, MissingFolderCannotBeWritten) {
  PricesPath = dir_.str() + "nowhere/";
  Prices bar = FlatBar(20240102, 1);
  EXPECT_EQ(1, WritePriceFile(nullptr, 1, "A", &bar, 1, 0));
  ASSERT_EQ(1u, boxes_.Count());
  EXPECT_EQ("Unable to write to file " + dir_.str() + "nowhere/1.prc", boxes_.Boxes()[0].text);
}

// Readers and writers keep out of each other through the shared-file locks: a writer waits
// for a reader (and gives up after its retries), a reader waits for a writer.
TEST_F(PriceFileWriting, LocksKeepReadersAndWritersApart) {
  Prices bar = FlatBar(20240102, 1);
  ASSERT_EQ(0, RewritePriceFile(nullptr, 1, "A", &bar, 1));
  std::string path = MakePriceFilePath(1);
  std::string before = FileBytes(1);

  auto holdLock = [&](short type) {
    int fd = open(path.c_str(), type == F_RDLCK ? O_RDONLY : O_RDWR);
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    EXPECT_EQ(0, fcntl(fd, F_OFD_SETLK, &lock));
    return fd;
  };

  int reader = holdLock(F_RDLCK);
  Prices other = FlatBar(20240103, 2);
  EXPECT_EQ(1, RewritePriceFile(nullptr, 1, "A", &other, 1));
  EXPECT_EQ(before, FileBytes(1));
  ASSERT_EQ(1u, boxes_.Count());
  EXPECT_EQ("Unable to write to file " + path, boxes_.Boxes()[0].text);
  EXPECT_EQ(20u, sleep_.Waits().size());
  EXPECT_EQ(10000u, sleep_.TotalMs());
  Prices read;
  EXPECT_EQ(1, ReadPriceFile(nullptr, 1, nullptr, &read, 1, PERIOD_DAILY, nullptr)) << "readers share";
  close(reader);

  int writer = holdLock(F_WRLCK);
  EXPECT_EQ(0, ReadPriceFile(nullptr, 1, nullptr, &read, 1, PERIOD_DAILY, nullptr));
  EXPECT_EQ(1u, boxes_.Count()) << "a reader that cannot open says nothing";
  // The writer lets go while the reader waits: the reader then gets the file.
  sleep_.OnSleep([&](uint32_t) {
    if (writer >= 0) close(writer);
    writer = -1;
  });
  EXPECT_EQ(1, ReadPriceFile(nullptr, 1, nullptr, &read, 1, PERIOD_DAILY, nullptr));
  sleep_.OnSleep(nullptr);
}

}  // namespace
}  // namespace mv::test

namespace mv::test {
namespace {

void SleepBriefly(uint32_t) { std::this_thread::sleep_for(std::chrono::microseconds(200)); }

// Readers on other threads while a writer keeps replacing the file: every read that opens the
// file sees one whole version of it, never a torn or empty one.
TEST_F(PriceFileWriting, ReadersNeverSeeAHalfWrittenFile) {
  SleepFunction previous = SetSleepFunction(&SleepBriefly);
  std::vector<Prices> small(100, FlatBar(20240102, 1)), large(3000, FlatBar(20240102, 2));
  ASSERT_EQ(0, RewritePriceFile(nullptr, 1, "A", small.data(), 100));
  std::atomic<bool> done{false};
  std::atomic<int> torn{0}, reads{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      std::vector<Prices> bars(3001);
      while (!done) {
        int n = ReadPriceFile(nullptr, 1, nullptr, bars.data(), 3001, PERIOD_DAILY, nullptr);
        if (n != 0 && n != 100 && n != 3000) ++torn;
        if (n == 3000 && bars[2999].close != 2.0) ++torn;
        ++reads;
      }
    });
  }
  for (int i = 0; i < 60; ++i) {
    const std::vector<Prices>& bars = i % 2 ? small : large;
    // A write that keeps meeting the readers may give up: its box is checked below.
    (void)RewritePriceFile(nullptr, 1, "A", bars.data(), static_cast<int>(bars.size()));
  }
  done = true;
  for (std::thread& t : readers) t.join();
  SetSleepFunction(previous);
  EXPECT_EQ(0, torn.load());
  EXPECT_GT(reads.load(), 0);
  for (const RecordedBox& box : boxes_.Boxes()) EXPECT_EQ(0u, box.text.find("Unable to write")) << box.text;
}

}  // namespace
}  // namespace mv::test
