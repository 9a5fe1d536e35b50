// The MetaStock-format reader against folders written by an independent Python writer from the
// published layout: the MBF numbers, the three index files, every record size, the bar
// selection of a load and damaged files.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "ExternalTool.h"
#include "MetaStockFolderWriter.h"
#include "import/MetaStockReader.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

using test::MsBar;
using test::MsFolder;
using test::MsSecurity;

// Pairs a float with the four MBF bytes it must decode from and encode to, both ways and bit for
// bit.
struct MbfCase {
  float value;
  unsigned char bytes[4];
};
const MbfCase kMbfCases[] = {
    {1.0f, {0x00, 0x00, 0x00, 0x81}},   {-1.0f, {0x00, 0x00, 0x80, 0x81}}, {0.5f, {0x00, 0x00, 0x00, 0x80}},
    {100.0f, {0x00, 0x00, 0x48, 0x87}}, {0.0f, {0x00, 0x00, 0x00, 0x00}},  {123.456f, {0x79, 0xE9, 0x76, 0x87}},
};

// Each table case is checked both ways, then the fixture's Python encoder must print the same
// bytes as lowercase hex, one group per value in argument order, so the reader and the writer
// agree on the format.
TEST(MetaStockMbfTest, KnownBitPatternsDecodeAndEncodeExactly) {
  for (const MbfCase& c : kMbfCases) {
    EXPECT_EQ(c.value, MbfToFloat(c.bytes)) << c.value;
    unsigned char back[4];
    ASSERT_TRUE(FloatToMbf(c.value, back));
    EXPECT_EQ(0, std::memcmp(back, c.bytes, 4)) << c.value;
  }
  // The fixture writer encodes the same values to the same bytes.
  const auto result = xbase::test::RunTool({"/usr/bin/python3", std::string(MV_FIXTURES_DIR) + "/metastock/make_folder.py",
                                            "mbf", "1.0", "-1.0", "0.5", "100", "0", "123.456"});
  // A nonzero status means the script did not run cleanly; its output is shown to say why.
  ASSERT_EQ(0, result.status) << result.output;
  EXPECT_EQ("00000081 00008081 00000080 00004887 00000000 79e97687\n", result.output);
  // An exponent byte of 0 is zero whatever the mantissa; too small for a single is zero too.
  const unsigned char zero[4] = {0xFF, 0xFF, 0xFF, 0x00}, tiny[4] = {0x12, 0x34, 0x56, 0x02};
  EXPECT_EQ(0.0f, MbfToFloat(zero));
  EXPECT_EQ(0.0f, MbfToFloat(tiny));
  unsigned char out[4];
  // FloatToMbf reports failure by returning false; what it leaves in out is not checked.
  EXPECT_FALSE(FloatToMbf(3.0e38f, out));  // beyond MBF's range
}

// Both dates follow from adding 19000000 to the stored number: 991231 gives 19991231, and 1050103
// gives 20050103. Negative and huge inputs give 0, not a made-up date.
TEST(MetaStockMbfTest, DatesBeforeAndAfter2000) {
  EXPECT_EQ(19991231, MetaStockDate(991231.0f));
  EXPECT_EQ(20050103, MetaStockDate(1050103.0f));
  EXPECT_EQ(0, MetaStockDate(-5.0f));
  EXPECT_EQ(0, MetaStockDate(3.0e38f));
}

// Each test gets a fresh reader and temporary directory, and Folder builds paths under that
// directory by plain concatenation.
class MetaStockReaderTest : public ::testing::Test {
 protected:
  std::string Folder(const std::string& name) { return dir_.str() + name; }
  void Write(const std::vector<MsFolder>& folders) { test::WriteMsFolders(folders, dir_.path().string()); }
  MetaStockFolderReader reader_;
  test::TempDir dir_;
};

// From the table, an intraday record spends one field on the time, so seven intraday fields carry
// the same columns as six daily ones. Five fields drop the open, and five intraday fields drop the
// volume too.
TEST_F(MetaStockReaderTest, EveryRecordSizeGivesItsFieldsAndZerosForTheOthers) {
  struct Case {
    int32_t fields;
    bool intraday;
    bool open, volume, openInterest;
  };
  const Case cases[] = {{5, false, false, true, false}, {6, false, true, true, false}, {7, false, true, true, true},
                        {8, false, true, true, true},   {7, true, true, true, false}, {5, true, false, false, false}};
  MsFolder folder{Folder("fields")};
  for (const Case& c : cases) {
    // The symbol spells out the case, for example S7I for seven intraday fields, so a failure
    // names its layout.
    MsSecurity s{"S" + std::to_string(c.fields) + (c.intraday ? "I" : "D"), "Name", c.fields, c.intraday};
    s.bars = test::MsDailyBars(4, 12.5, 1234, 99.9);
    // Distinct times keep intraday bars apart; daily layouts ignore the time.
    for (size_t i = 0; i < s.bars.size(); ++i) s.bars[i].time = 93000 + static_cast<int32_t>(i);
    folder.securities.push_back(s);
  }
  Write({folder});
  ASSERT_EQ(0, reader_.SetFolder(folder.folder));
  // Securities come back in the order written, so index k pairs each listed entry with its case.
  ASSERT_EQ(static_cast<int32_t>(std::size(cases)), reader_.SecurityCount());
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    const MetaStockSecurity& security = reader_.ListSecurities()[k];
    EXPECT_EQ(folder.securities[k].symbol, security.symbol);
    EXPECT_EQ(c.fields, security.fields);
    EXPECT_EQ(c.intraday, security.intraday);
    std::vector<PriceRecord> bars;
    // Starting at -1 shows that LoadSymbol really set the count.
    int32_t count = -1;
    std::string problem;
    // Zero dates, zero last-N and a zero volume factor load every bar with volume unscaled.
    ASSERT_EQ(0, reader_.LoadSymbol(security, &count, 0, 0, bars, 0, 0, &problem)) << problem;
    ASSERT_EQ(4, count) << security.symbol;
    for (size_t i = 0; i < bars.size(); ++i) {
      const MsBar& want = folder.securities[k].bars[i];
      EXPECT_EQ(want.date, bars[i].date);
      EXPECT_EQ(c.open ? static_cast<float>(want.open) : 0.0f, bars[i].open) << security.symbol;
      EXPECT_EQ(static_cast<float>(want.high), bars[i].high);
      EXPECT_EQ(static_cast<float>(want.low), bars[i].low);
      EXPECT_EQ(static_cast<float>(want.close), bars[i].close);
      EXPECT_EQ(c.volume ? 1234 : 0, bars[i].volume) << security.symbol;
      // Open interest is truncated, so 99.9 becomes 99, unlike the volume, which later tests show
      // rounding half up.
      EXPECT_EQ(c.openInterest ? 99 : 0, bars[i].openInterest) << security.symbol;  // 99.9 truncated
    }
  }
}

// Covers both index files together, MASTER alone with lower set, and EMASTER alone; each folder
// holds the same two securities.
TEST_F(MetaStockReaderTest, IndexFilesOfEveryKindAndCase) {
  const std::string longName = "A Name Of Forty Characters For The Test.";  // 40 characters
  auto one = [&](const std::string& name, std::vector<std::string> indexes, bool lower) {
    MsFolder f{Folder(name), std::move(indexes), lower};
    MsSecurity a{"ABC", longName, 6};
    a.bars = test::MsDailyBars(3, 10);
    // A fourteen-character symbol, which the test expects back whole from every index kind.
    MsSecurity b{"LONGSYMBOL1234", "Short", 7};
    b.bars = test::MsDailyBars(2, 20);
    f.securities = {a, b};
    return f;
  };
  const std::vector<MsFolder> folders = {one("both", {"MASTER", "EMASTER"}, false),
                                         one("master", {"MASTER"}, true), one("emaster", {"EMASTER"}, false)};
  Write(folders);
  struct Case {
    const char* folder;
    std::string firstName;
  };
  // MASTER keeps 16 characters of a name (the sixteenth a blank, trimmed); EMASTER's long name
  // is cut to 35.
  const Case cases[] = {{"both", longName.substr(0, 35)}, {"master", longName.substr(0, 15)},
                        {"emaster", longName.substr(0, 35)}};
  // SCOPED_TRACE labels every failure below with the folder being checked.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(1, reader_.IsDataFolder(Folder(c.folder)));
    ASSERT_EQ(0, reader_.SetFolder(Folder(c.folder)));
    ASSERT_EQ(2, reader_.SecurityCount());
    EXPECT_EQ("ABC", reader_.ListSecurities()[0].symbol);
    EXPECT_EQ(c.firstName, reader_.ListSecurities()[0].name);
    EXPECT_EQ("LONGSYMBOL1234", reader_.ListSecurities()[1].symbol);
    EXPECT_EQ("Short", reader_.ListSecurities()[1].name);
    std::vector<PriceRecord> bars;
    int32_t count = 0;
    // The second security is loaded to prove that its data file number comes through each index
    // kind.
    ASSERT_EQ(0, reader_.LoadSymbol(reader_.ListSecurities()[1], &count, 0, 0, bars, 0, 0, nullptr));
    ASSERT_EQ(2, count);
    EXPECT_EQ(20.25f, bars[1].close);
    // The folder is closed before the next SetFolder.
    EXPECT_EQ(0, reader_.CloseFolder());
  }
}

// The first 255 securities are plain and the rest are marked extended, so the writer must add an
// XMASTER and .MWD data files; the last, file 300, is F300.MWD.
TEST_F(MetaStockReaderTest, MoreThan255SecuritiesUseXmasterAndMwdFiles) {
  MsFolder folder{Folder("big")};
  for (int i = 0; i < 300; ++i) {
    MsSecurity s{"SYM" + std::to_string(i), "Security " + std::to_string(i), 7, false, i >= 255};
    s.bars = test::MsDailyBars(3, 1 + i);
    folder.securities.push_back(s);
  }
  Write({folder});
  ASSERT_TRUE(std::filesystem::exists(Folder("big/XMASTER")));
  ASSERT_TRUE(std::filesystem::exists(Folder("big/F300.MWD")));
  ASSERT_EQ(0, reader_.SetFolder(folder.folder));
  ASSERT_EQ(300, reader_.SecurityCount());
  // The indexes 254 and 255 sit on either side of the split between plain and extended entries.
  for (int i : {0, 254, 255, 299}) {
    const MetaStockSecurity& s = reader_.ListSecurities()[static_cast<size_t>(i)];
    EXPECT_EQ("SYM" + std::to_string(i), s.symbol);
    EXPECT_EQ("Security " + std::to_string(i), s.name);
    EXPECT_EQ(i >= 255, s.extended);
    std::vector<PriceRecord> bars;
    int32_t count = 0;
    ASSERT_EQ(0, reader_.LoadSymbol(s, &count, 0, 0, bars, 0, 0, nullptr)) << i;
    ASSERT_EQ(3, count);
    // The expectation is computed in double and then narrowed, the same rounding a float close of
    // the written value gets.
    EXPECT_EQ(static_cast<float>(1 + i + 0.5), bars[2].close) << i;
  }
  // XMASTER alone is a data folder too.
  MsFolder only{Folder("xonly"), {"XMASTER"}};
  MsSecurity s{"X", "X Only", 6, false, true};
  s.bars = test::MsDailyBars(2, 5);
  only.securities = {s};
  Write({only});
  ASSERT_EQ(0, reader_.SetFolder(only.folder));
  ASSERT_EQ(1, reader_.SecurityCount());
  // With no plain entries before it, the only extended security still has file number 256, the
  // first number after the 255 plain ones.
  EXPECT_EQ(256, reader_.ListSecurities()[0].fileNumber);
}

// There are 3000 bars with a volume of 1234 and an open interest of 7.5, which exercises last-N,
// the date bounds and the volume factor.
TEST_F(MetaStockReaderTest, LastBarsDateRangeAndVolumeFactor) {
  MsFolder folder{Folder("sel")};
  MsSecurity s{"IBM", "Ibm", 7};
  s.bars = test::MsDailyBars(3000, 10, 1234, 7.5);
  folder.securities = {s};
  Write({folder});
  ASSERT_EQ(0, reader_.SetFolder(folder.folder));
  const MetaStockSecurity& security = reader_.ListSecurities()[0];
  std::vector<PriceRecord> bars;
  int32_t count = 0;
  // The last ten of 3000 are bars 2990 to 2999.
  ASSERT_EQ(0, reader_.LoadSymbol(security, &count, 0, 0, bars, 10, 0, nullptr));
  ASSERT_EQ(10, count);
  EXPECT_EQ(s.bars[2990].date, bars.front().date);
  EXPECT_EQ(s.bars[2999].date, bars.back().date);
  ASSERT_EQ(0, reader_.LoadSymbol(security, &count, 0, 0, bars, 0, 0, nullptr));
  EXPECT_EQ(3000, count);
  EXPECT_EQ(1234, bars[0].volume);
  // The open interest of 7.5 is truncated to 7.
  EXPECT_EQ(7, bars[0].openInterest);

  // From 2 January 2015 on: the count is what was written, not what was read.
  ASSERT_EQ(0, reader_.LoadSymbol(security, &count, 20150102, 0, bars, 0, 0.01, nullptr));
  size_t expected = 0;
  for (const MsBar& b : s.bars) expected += b.date >= 20150102 ? 1 : 0;
  ASSERT_EQ(expected, bars.size());
  EXPECT_EQ(static_cast<int32_t>(expected), count);
  EXPECT_EQ(20150102, bars.front().date);
  // 1234 × 0.01 = 12.34, which rounds to 12.
  EXPECT_EQ(12, bars.front().volume);  // 12.34 rounded half up
  // A date range and the last N together: the last ten, then the range.
  ASSERT_EQ(0, reader_.LoadSymbol(security, &count, 0, s.bars[2994].date, bars, 10, 0.5, nullptr));
  EXPECT_EQ(5, count);
  EXPECT_EQ(617, bars.front().volume);  // 617.0
}

// A record here is six fields of four bytes, 24 bytes. A cut of 10 leaves part of a record and
// 24*3 is three whole records, yet both fail. A header's last record number is one more than its
// bar count, so 6 announces five bars, 40 announces 39 of only 20, and 0 makes the reader take
// every bar present.
TEST_F(MetaStockReaderTest, DamagedAndMissingFilesAreReportedNotRead) {
  MsFolder folder{Folder("bad")};
  auto sec = [](const std::string& symbol) {
    MsSecurity s{symbol, symbol, 6};
    s.bars = test::MsDailyBars(20, 10);
    return s;
  };
  MsSecurity cutPart = sec("CUTPART"), cutRecord = sec("CUTREC"), fewer = sec("FEWER"), none = sec("NOCOUNT"),
             more = sec("MORE"), fine = sec("FINE"), gone = sec("GONE");
  cutPart.cut = 10;
  cutRecord.cut = 24 * 3;
  fewer.headerLast = 6;  // five bars announced, twenty present
  none.headerLast = 0;
  more.headerLast = 40;
  folder.securities = {cutPart, cutRecord, fewer, none, more, fine, gone};
  Write({folder});
  // GONE is the seventh security written, so its data file is F7.DAT.
  std::filesystem::remove(Folder("bad/F7.DAT"));
  ASSERT_EQ(0, reader_.SetFolder(folder.folder));
  struct Case {
    const char* symbol;
    int result;
    int32_t bars;
  };
  const Case cases[] = {{"CUTPART", 1, 0}, {"CUTREC", 1, 0}, {"FEWER", 0, 5},
                        {"NOCOUNT", 0, 20}, {"MORE", 1, 0},   {"FINE", 0, 20}};
  // The entry whose data file is gone is not listed, and the reader says why.
  ASSERT_EQ(std::size(cases), reader_.ListSecurities().size());
  EXPECT_EQ(std::vector<std::string>{"The MetaStock data file F7.DAT of symbol GONE is missing from " + folder.folder + "."},
            reader_.Problems());
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    const MetaStockSecurity& security = reader_.ListSecurities()[k];
    ASSERT_EQ(c.symbol, security.symbol);
    std::vector<PriceRecord> bars;
    // The count starts at -1, so the expected 0 for failures proves LoadSymbol writes it on
    // failure too.
    int32_t count = -1;
    std::string problem;
    EXPECT_EQ(c.result, reader_.LoadSymbol(security, &count, 0, 0, bars, 0, 0, &problem)) << c.symbol;
    EXPECT_EQ(c.bars, count) << c.symbol;
    // A problem text is filled in exactly when LoadSymbol returns nonzero.
    EXPECT_EQ(c.result != 0, !problem.empty()) << c.symbol << ": " << problem;
  }
}

// The header's 16-bit count of a file of more than 65,534 bars wraps; the bars are all read.
TEST(MetaStockDataTest, ACountBeyondSixteenBitsWraps) {
  // The header record is 20 bytes, one five-field record, holding a 16-bit last-record number at
  // offset 2. Here that number is 70001 % 65536 = 4465, which the parser must read as a wrap of
  // the 70000 bars present.
  const size_t n = 70000;
  std::string bytes(20, '\0');
  const uint16_t last = static_cast<uint16_t>((n + 1) % 65536);
  // memcpy stores the count in host byte order.
  std::memcpy(&bytes[2], &last, 2);
  unsigned char b[4];
  for (size_t i = 0; i < n; ++i) {
    // Each bar stores date, high, low, close and volume as MBF, and 1050103 decodes to 20050103.
    for (float f : {1050103.0f, 1.0f, 2.0f, 0.5f, 1.5f}) {
      ASSERT_TRUE(FloatToMbf(f, b));
      bytes.append(reinterpret_cast<const char*>(b), 4);
    }
  }
  MetaStockSecurity layout;
  layout.fields = 5;
  std::vector<PriceRecord> bars;
  ASSERT_TRUE(ParseMetaStockData(bytes, layout, bars, nullptr));
  ASSERT_EQ(n, bars.size());
  EXPECT_EQ(20050103, bars.back().date);
  EXPECT_EQ(0.5f, bars.back().close);  // five fields: date, high, low, close, volume
  EXPECT_EQ(2, bars.back().volume);  // 1.5 rounded half up
  // A smaller count that is not a wrap of the file's: only the announced bars.
  const uint16_t few = 11;
  // A last record of 11 announces ten bars, and since 11 is not 70001 modulo 65536 the parser
  // trusts it.
  std::memcpy(&bytes[2], &few, 2);
  ASSERT_TRUE(ParseMetaStockData(bytes, layout, bars, nullptr));
  EXPECT_EQ(10u, bars.size());
}

// IsDataFolder goes by index file names alone, so an empty, lowercase emaster counts while a lone
// F1.DAT or an absent folder does not. Opening that folder still fails, and a failed SetFolder
// leaves no securities.
TEST_F(MetaStockReaderTest, DataFolderTestAndFoldersThatDoNotOpen) {
  std::filesystem::create_directories(Folder("empty"));
  std::filesystem::create_directories(Folder("dataonly"));
  { std::ofstream(Folder("dataonly/F1.DAT")) << "x"; }
  std::filesystem::create_directories(Folder("lower"));
  { std::ofstream(Folder("lower/emaster")) << ""; }
  EXPECT_EQ(0, reader_.IsDataFolder(Folder("empty")));
  EXPECT_EQ(0, reader_.IsDataFolder(Folder("dataonly")));
  EXPECT_EQ(0, reader_.IsDataFolder(Folder("missing")));
  EXPECT_EQ(1, reader_.IsDataFolder(Folder("lower")));
  EXPECT_TRUE(reader_.HasSymbol(Folder("lower")));
  EXPECT_EQ(1, reader_.SetFolder(Folder("empty")));
  EXPECT_EQ(1, reader_.SetFolder(Folder("missing")));
  EXPECT_EQ(0, reader_.SecurityCount());
  EXPECT_EQ(1, reader_.SetFolder(Folder("lower")));  // an empty index has not even its header
  EXPECT_EQ(0, reader_.SecurityCount());
  EXPECT_EQ(0, reader_.Close());
}

// Random and cut bytes as every file of a folder: the reader lists and loads without reading
// outside a file.
TEST_F(MetaStockReaderTest, RandomBytesNeverCrashTheReader) {
  // The fixed seed makes all 40 rounds repeat exactly.
  std::mt19937 random(134);
  std::vector<PriceRecord> bars;
  for (int round = 0; round < 40; ++round) {
    // Each file holds between 0 and 1999 random bytes.
    std::string bytes(random() % 2000, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    // Small file numbers and field counts now and then, so that entries get through.
    for (size_t at = 0; at + 200 < bytes.size(); at += 53) {
      bytes[at] = static_cast<char>(1 + random() % 3);
      bytes[at + 4] = static_cast<char>(5 + random() % 4);
    }
    (void)ParseMasterFile(bytes);
    (void)ParseEmasterFile(bytes);
    (void)ParseXmasterFile(bytes);
    // Field counts from 3 to 10 include layouts outside the range the other tests use.
    for (int32_t fields = 3; fields <= 10; ++fields) {
      MetaStockSecurity layout;
      layout.fields = fields;
      // Odd rounds parse the bytes as intraday records, even ones as daily.
      layout.intraday = (round & 1) != 0;
      (void)ParseMetaStockData(bytes, layout, bars, nullptr);
    }
    // Four folders are reused in turn, so each round overwrites the files of an earlier one.
    const std::string folder = Folder("r" + std::to_string(round % 4));
    std::filesystem::create_directories(folder);
    for (const char* name : {"/MASTER", "/EMASTER", "/XMASTER", "/F1.DAT", "/F2.DAT", "/F3.DAT", "/F256.MWD"}) {
      std::ofstream out(folder + name, std::ios::binary);
      // Each file gets a random-length prefix of the same bytes, anywhere from empty to whole.
      out.write(bytes.data(), static_cast<std::streamsize>(random() % (bytes.size() + 1)));
    }
    // Folders the reader refuses to open are skipped.
    if (reader_.SetFolder(folder) != 0) continue;
    for (const MetaStockSecurity& s : reader_.ListSecurities()) {
      int32_t count = 0;
      (void)reader_.LoadSymbol(s, &count, 0, 0, bars, 0, 0.5, nullptr);
      // Whether a load succeeds or fails, the reported count must match the bars actually
      // returned.
      EXPECT_EQ(count, static_cast<int32_t>(bars.size()));
    }
  }
}

}  // namespace
}  // namespace mv
