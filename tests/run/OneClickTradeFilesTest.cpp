// The OneClick trade files on a temporary data folder: an empty store, the member filter, the
// day slots written and read, the period files and what they change in the store, a one-trade
// file checked byte by byte by a python3 struct reader, the size test, and writes that fail or
// are killed part way, which must leave the old file whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "ExternalTool.h"
#include "core/Dates.h"
#include "core/FixedText.h"
#include "core/Folders.h"
#include "run/DayTradeStore.h"
#include "run/OneClickTradeFiles.h"
#include "support/KilledChild.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

// The setup ident under whose OneClick folder every test here writes its files.
constexpr int32_t kTradeFilesSetup = 42;
// The day that slot 0 stands for: Trade gives slot s a buy date of kBase + s, and Read counts file
// days from kBase unless given another base.
constexpr DayNumber kBase = 738000;

// Reads the whole file as raw bytes; a missing file gives an empty string, which tests compare
// against the expected contents.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Makes the parent folders first, so a test can plant a file where the code under test has not yet
// made a folder.
void WriteBytes(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// The file names of a folder, sorted.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  // A folder that does not exist yet gives no names instead of making directory_iterator throw.
  if (!fs::exists(folder)) return names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  // directory_iterator has no fixed order, so sorting lets tests compare against an expected
  // vector.
  std::sort(names.begin(), names.end());
  return names;
}

class OneClickTradeFilesTest : public ::testing::Test {
 protected:
  // RunDayTradeStore is shared by every test, so it is emptied before and after each one to keep
  // trades from leaking between tests.
  void SetUp() override { ClearDayTradeStore(); }
  void TearDown() override { ClearDayTradeStore(); }

  // A trade entered `slot` days after kBase, its detail symbol text `symbolText`, with every
  // portfolio flag set.
  static TradeRecord Trade(int32_t slot, const std::string& symbol, const std::string& symbolText,
                           float ret = 1.5f) {
    TradeRecord r = ZeroedTradeRecord();
    SetTradeSortKey(r, 7, symbol);
    SetTradeSymbol(r, symbol);
    // A made-up ident that differs per symbol and slot, e.g. "AAA" in slot 1 gives 3 * 100 + 1 =
    // 301.
    r.SymbolIdent = static_cast<int32_t>(symbol.size()) * 100 + slot % 97;
    r.TradeReturn = ret;
    r.BarsHeld = 5;
    r.ExitDayIndex = slot + 5;
    CopyFixedText(r.Detail.symbol, symbolText);
    r.Detail.buydate = DayNumberToDateInt(kBase + slot);
    r.Detail.selldate = DayNumberToDateInt(kBase + slot + 5);
    r.Detail.buyprice = 10;
    r.Detail.sellprice = 12;
    // Sets the first byte of each of the 60 portfolio flags (20 port, 20 fport, 20 vport), so a
    // test can see which writes blank them.
    for (int i = 0; i < 20; ++i) r.Detail.port[i][0] = r.Detail.fport[i][0] = r.Detail.vport[i][0] = '1';
    r.Detail.port00[0] = '1';
    return r;
  }
  static void Store(int32_t slot, const std::string& symbol, const std::string& symbolText,
                    float ret = 1.5f) {
    // A fatal assertion here returns only from Store, not from the calling test; StoreTrade must
    // give 0 for the trade to count as stored.
    ASSERT_EQ(RunDayTradeStore.StoreTrade(slot, Trade(slot, symbol, symbolText, ret)), 0);
  }

  // One entry as ReadTradeFile hands it over: its slot counted from the read's base, and a copy of
  // the record.
  struct Entry {
    int32_t slot;
    TradeRecord record;
  };
  // Every entry of a trade file within the slots after `base`, and the file's header.
  static TradeFileRead Read(const std::string& path, std::vector<Entry>& entries, TradeFileHeader& totals,
                            DayNumber base = kBase) {
    // Each record arrives as a unique_ptr; the lambda copies it into `entries` and the pointer
    // frees the original when the call ends.
    return ReadTradeFile(path, base, totals, [&](int32_t slot, std::unique_ptr<TradeRecord> r) {
      entries.push_back({slot, *r});
    });
  }

  // The temporary data folder that GetOneClickFolder and GetDataFolder resolve under for each
  // test.
  test::TestDataFolder data;
};

TEST_F(OneClickTradeFilesTest, AnEmptyStoreGivesAHeaderOnlyFile) {
  std::string error;
  ASSERT_EQ(StoreOneClickTrades(kTradeFilesSetup, 12, 3, 0, error, 1.5, 2.25, 7, 0, 9.75), 0) << error;
  const std::string path = MemberTradeFilePath(kTradeFilesSetup, 12, 3);
  // Member and second number are each zero-padded to nine digits and joined by a hyphen, e.g. 12
  // and 3 give 000000012-000000003.trf.
  EXPECT_EQ(path, GetOneClickFolder(kTradeFilesSetup) + "000000012-000000003.trf");
  const std::string bytes = ReadBytes(path);
  // The header is 100 bytes: two doubles, an int and a double packed into 28 bytes, then 72 spaces
  // of padding.
  ASSERT_EQ(bytes.size(), 100u);
  EXPECT_EQ(bytes.substr(28), std::string(72, ' '));
  std::vector<Entry> entries;
  // Reading adds the header to the totals rather than overwriting them: 1 + 1.5 = 2.5, 1 + 2.25 =
  // 3.25, 1 + 7 = 8, 1 + 9.75 = 10.75.
  TradeFileHeader totals{1, 1, 1, 1};
  EXPECT_EQ(Read(path, entries, totals), TradeFileRead::Read);
  EXPECT_TRUE(entries.empty());
  EXPECT_EQ(totals.RandomSum, 2.5);
  EXPECT_EQ(totals.RandomSumSquares, 3.25);
  EXPECT_EQ(totals.RandomCount, 8);
  EXPECT_EQ(totals.MovementSum, 10.75);
}

TEST_F(OneClickTradeFilesTest, TheMemberFilterComparesTheWholeTextAfterTheFirstTab) {
  Store(1, "AAA", "AAA\t12");
  Store(1, "BBB", "BBB\t123");
  Store(2, "CCC", "CCC");
  Store(2, "DDD", "DDD\t12\t5");
  Store(3, "EEE", "EEE\t012");
  Store(3, "FFF", "FFF\t12");
  std::string error;
  // With the filter on (ninth argument 1) only text equal to "12" after the first tab passes:
  // "123", "012", "12\t5" and a text with no tab are all dropped.
  ASSERT_EQ(StoreOneClickTrades(kTradeFilesSetup, 12, 0, 0, error, 0, 0, 0, 1, 0), 0) << error;
  std::vector<Entry> entries;
  TradeFileHeader totals;
  ASSERT_EQ(Read(MemberTradeFilePath(kTradeFilesSetup, 12, 0), entries, totals), TradeFileRead::Read);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_STREQ(entries[0].record.Detail.symbol, "AAA\t12");
  EXPECT_STREQ(entries[1].record.Detail.symbol, "FFF\t12");
  // Only the trades written have lost their portfolio flags.
  EXPECT_EQ(RunDayTradeStore.Slot(1)->trades[0]->Detail.port[0][0], '\0');
  EXPECT_EQ(RunDayTradeStore.Slot(1)->trades[1]->Detail.port[0][0], '1');

  // Without the filter every trade is written, in store order.
  ASSERT_EQ(StoreOneClickTrades(kTradeFilesSetup, 12, 0, 0, error, 0, 0, 0, 0, 0), 0) << error;
  entries.clear();
  ASSERT_EQ(Read(MemberTradeFilePath(kTradeFilesSetup, 12, 0), entries, totals), TradeFileRead::Read);
  std::vector<std::string> symbols;
  for (const Entry& e : entries) symbols.emplace_back(FixedText(e.record.Symbol));
  EXPECT_EQ(symbols, (std::vector<std::string>{"AAA", "BBB", "CCC", "DDD", "EEE", "FFF"}));
}

TEST_F(OneClickTradeFilesTest, WritersAndReadersCoverTheSameDaySlots) {
  Store(0, "FIRST", "FIRST\t1");
  Store(9999, "NEAR", "NEAR\t1");
  Store(10000, "LAST", "LAST\t1");
  // A file covers slots 0 through 10,000, so slot 10001 is left out even though the store holds
  // it.
  Store(10001, "BEYOND", "BEYOND\t1");  // outside the slots a trade file holds
  std::string error;
  ASSERT_EQ(StoreOneClickTrades(kTradeFilesSetup, 1, 2, 0, error, 0, 0, 0, 0, 0), 0) << error;
  const std::string path = MemberTradeFilePath(kTradeFilesSetup, 1, 2);
  // Each entry takes 612 bytes: a 4-byte day number and the 608-byte record, so three entries give
  // 100 + 1836 bytes.
  EXPECT_EQ(ReadBytes(path).size(), 100u + 3 * 612);

  std::vector<Entry> entries;
  TradeFileHeader totals;
  ASSERT_EQ(Read(path, entries, totals), TradeFileRead::Read);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].slot, 0);
  EXPECT_EQ(entries[1].slot, 9999);
  EXPECT_EQ(entries[2].slot, 10000);
  // Read against other base days, entries before the base or beyond slot 10,000 are dropped.
  entries.clear();
  // With base kBase + 1 the slot-0 trade falls before the base, and days kBase + 9999 and kBase +
  // 10000 become slots 9998 and 9999.
  ASSERT_EQ(Read(path, entries, totals, kBase + 1), TradeFileRead::Read);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].slot, 9998);
  entries.clear();
  // With base kBase - 1 the days become slots 1, 10000 and 10001, and the last is dropped as
  // beyond slot 10,000.
  ASSERT_EQ(Read(path, entries, totals, kBase - 1), TradeFileRead::Read);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].slot, 10000);
}

TEST_F(OneClickTradeFilesTest, PeriodFilesSetTheExitIndexAndWriteTheDays) {
  Store(3, "AAA", "AAA\t1");
  Store(8, "BBB", "BBB\t2");
  // The period's date names both period files, as the year, month and day digits with .trf and
  // .vtd.
  const DayNumber period = YmdToDayNumber(12, 15, 2026);
  const DayNumber periodBase = kBase + 2;
  std::string error;
  // The day strings are written one per line as given, even "junk"; the last of the four totals
  // comes back as the header's MovementSum.
  ASSERT_EQ(StoreOneClickPeriodTrades(kTradeFilesSetup, period, periodBase, error,
                                      {"738001", "738002", "junk"}, 1, 2, 3, 4),
            0)
      << error;
  const std::string folder = GetOneClickFolder(kTradeFilesSetup) + "dynamic/";
  EXPECT_EQ(Names(folder), (std::vector<std::string>{"20261215.trf", "20261215.vtd"}));
  EXPECT_EQ(ReadBytes(folder + "20261215.vtd"), "738001\n738002\njunk\n");
  // In the store itself: blank flags and the exit day counted from the period's base.
  const TradeRecord& stored = *RunDayTradeStore.Slot(3)->trades[0];
  // The stored exit index was slot 3 + 5 = 8; counted from a base two days later it becomes 8 - 2
  // = 6.
  EXPECT_EQ(stored.ExitDayIndex, 3 + 5 - 2);
  EXPECT_EQ(stored.Detail.port[19][0], '\0');
  EXPECT_EQ(stored.Detail.fport[0][0], '\0');
  EXPECT_EQ(stored.Detail.vport[7][0], '\0');
  EXPECT_EQ(stored.Detail.port00[0], '1');  // not one of the 60 flags

  std::vector<Entry> entries;
  TradeFileHeader totals;
  ASSERT_EQ(Read(folder + "20261215.trf", entries, totals, periodBase), TradeFileRead::Read);
  ASSERT_EQ(entries.size(), 2u);
  // Slots are counted from periodBase, so store slots 3 and 8 read back as 1 and 6.
  EXPECT_EQ(entries[0].slot, 1);
  EXPECT_EQ(entries[1].slot, 6);
  // The written record matches the changed record in the store byte for byte, blanked flags and
  // new exit index included.
  EXPECT_EQ(std::memcmp(&entries[0].record, &stored, sizeof stored), 0);
  EXPECT_EQ(totals.MovementSum, 4);
}

TEST_F(OneClickTradeFilesTest, ReadersRejectFilesOfAnyOtherSize) {
  const std::string folder = GetOneClickFolder(kTradeFilesSetup);
  // A readable file is 100 + 612 * n bytes (100, 712, 1324); every other size, including 0, is
  // Corrupt, while a missing file is Unreadable.
  const struct {
    size_t size;
    TradeFileRead expected;
  } cases[] = {
      {0, TradeFileRead::Corrupt},   {99, TradeFileRead::Corrupt},   {100, TradeFileRead::Read},
      {101, TradeFileRead::Corrupt}, {711, TradeFileRead::Corrupt},  {712, TradeFileRead::Read},
      {1324, TradeFileRead::Read},   {1323, TradeFileRead::Corrupt},
  };
  for (const auto& c : cases) {
    const std::string path = folder + "size" + std::to_string(c.size) + ".trf";
    WriteBytes(path, std::string(c.size, '\0'));
    std::vector<Entry> entries;
    TradeFileHeader totals;
    // Base 0 is used because each all-zero entry holds day 0, which then falls at slot 0.
    EXPECT_EQ(Read(path, entries, totals, 0), c.expected) << c.size;
  }
  std::vector<Entry> entries;
  TradeFileHeader totals;
  EXPECT_EQ(Read(folder + "missing.trf", entries, totals), TradeFileRead::Unreadable);
}

TEST_F(OneClickTradeFilesTest, OneTradeFileByteByByte) {
  TradeRecord r = Trade(17, "MSFT", "MSFT\t345");
  // The sort key puts the number first as three digits, e.g. 3 and MSFT give "003MSFT", as the
  // script prints it.
  SetTradeSortKey(r, 3, "MSFT");
  r.SymbolIdent = 991;
  r.TradeReturn = 2.5f;
  r.SpreadEffect = 0.25f;
  r.SlippageEffect = 0.125f;
  r.BarsHeld = 9;
  r.ExitDayIndex = 26;
  TradeDetailRecord& d = r.Detail;
  d.buyprice = 101.5;
  d.sellprice = 104.25;
  d.gainloss = 2.75;
  d.daysheld = 9;
  d.ls[0] = 'L';
  d.no_en_adj[0] = '1';
  d.lowprice = 99.5;
  d.highprice = 106.5;
  d.maxrange = 7;
  d.product = 2;
  d.pointval = 50;
  d.margin = 5000;
  d.mintick = 0.25;
  d.adjentry = 101.75;
  d.adjexit = 104;
  d.entryrate = 1.5;
  d.exitrate = 1.25;
  d.spread = 0.5;
  d.ctc = 0.75;
  d.lotsize = 100000;
  for (int i = 0; i < 20; ++i) d.vareqty[i] = 1000 + i;
  d.vareqty00 = 999;
  d.fport00[0] = '1';
  r.SizedReturnPct = 1.75f;
  r.SizedProfit = 175.5f;
  r.PeakPrice = 107.5f;
  r.TroughPrice = 98.5f;
  r.IsShort = 0;
  r.ExitedAtDataEnd = 1;
  // The script reads this byte as a number, so '1' prints as 49.
  r.EntryNoAdjust = '1';
  r.RawSpreadValue = kUnsetTradeValue;
  r.SecurityKind = 2;
  ASSERT_EQ(RunDayTradeStore.StoreTrade(17, r), 0);
  std::string error;
  // These four totals land in the header as two doubles, an int and a double, as the script's
  // header line shows.
  ASSERT_EQ(StoreOneClickTrades(kTradeFilesSetup, 345, 6, 0, error, 12.5, 200.25, 3, 0, 4321.125), 0)
      << error;

  // The script unpacks little-endian at fixed offsets: the header at 0, the first day at 100, the
  // record at 104 and its detail 72 bytes into the record. The 120 zero bytes at detail offset 68
  // are the 60 two-byte flags blanked by the write.
  const char* script = R"(
import struct, sys
b = open(sys.argv[1], 'rb').read()
print('size', len(b))
x, x2, n, mv = struct.unpack_from('<ddid', b, 0)
print('header', x, x2, n, mv, b[28:100] == b' ' * 72)
day, = struct.unpack_from('<i', b, 100)
print('day', day)
r = 104
def s(o, w): return b[r+o:r+o+w].split(b'\0')[0].decode()
def i(o): return struct.unpack_from('<i', b, r+o)[0]
def f(o): return struct.unpack_from('<f', b, r+o)[0]
def d(o): return struct.unpack_from('<d', b, r+o)[0]
def c(o): return b[r+o]
print('key', s(0, 27), s(27, 17), i(44), f(48), f(52), f(56), i(60), i(64), b[r+68:r+72] == b'\0' * 4)
D = 72
print('detail', repr(s(D, 26)), i(D+28), d(D+32), i(D+40), d(D+48), d(D+56), i(D+64))
print('flags', b[r+D+68:r+D+188] == b'\0' * 120, s(D+188, 2), s(D+190, 2), s(D+192, 2))
print('prices', d(D+200), d(D+208), d(D+216), i(D+224), d(D+232), d(D+240), d(D+248))
print('adjusted', d(D+256), d(D+264), d(D+272), d(D+280), d(D+288), d(D+296), d(D+304))
print('vareqty', [d(D+312+8*k) for k in (0, 19)], d(D+472), repr(s(D+480, 2)), repr(s(D+482, 2)), repr(s(D+484, 2)))
print('tail', f(560), f(564), f(568), f(572), c(576), c(577), c(578), c(579), f(580), c(584), b[r+585:r+608] == b'\0' * 23)
)";
  const std::string path = MemberTradeFilePath(kTradeFilesSetup, 345, 6);
  // Runs python3 with the script and the file path as argv[1]; its output is shown if it exits
  // nonzero.
  const auto result = xbase::test::RunTool({"/usr/bin/python3", "-c", script, path});
  ASSERT_EQ(result.status, 0) << result.output;
  // The sell date is slot 17 + 5 = 22 days after kBase, as Trade sets it.
  const std::string expected =
      "size 712\n"
      "header 12.5 200.25 3 4321.125 True\n"
      "day " +
      std::to_string(kBase + 17) +
      "\n"
      "key 003MSFT MSFT 991 2.5 0.25 0.125 9 26 True\n"
      "detail 'MSFT\\t345' " +
      std::to_string(DayNumberToDateInt(kBase + 17)) + " 101.5 " +
      std::to_string(DayNumberToDateInt(kBase + 22)) +
      " 104.25 2.75 9\n"
      "flags True L 1 \n"
      "prices 99.5 106.5 7.0 2 50.0 5000.0 0.25\n"
      "adjusted 101.75 104.0 1.5 1.25 0.5 0.75 100000.0\n"
      "vareqty [1000.0, 1019.0] 999.0 '1' '1' ''\n"
      "tail 1.75 175.5 107.5 98.5 0 1 49 0 9999999.0 2 True\n";
  EXPECT_EQ(result.output, expected);
}

// Runs `work` in a child process and gives its exit status (-1 when it did not exit).
int RunInChild(const std::function<int()>& work) {
  const pid_t pid = ::fork();
  // _exit leaves the child without running atexit handlers or the parent's test teardown; only the
  // low 8 bits of work's result survive, so tests use small codes.
  if (pid == 0) ::_exit(work());
  int status = 0;
  // waitpid is retried when a signal interrupts it, so the status is the child's real one.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(OneClickTradeFilesTest, AFailedWriteLeavesTheOldFileAsItWas) {
  Store(1, "OLD", "OLD\t1");
  std::string error;
  ASSERT_EQ(StoreOneClickTrades(kTradeFilesSetup, 1, 1, 0, error, 0, 0, 0, 0, 0), 0) << error;
  const std::string path = MemberTradeFilePath(kTradeFilesSetup, 1, 1);
  const std::string before = ReadBytes(path);
  // 41 entries make a file of 100 + 41 * 612 = 25,192 bytes, which a 5000-byte limit cuts off
  // partway through the entries.
  for (int i = 0; i < 40; ++i) Store(2 + i, "NEW" + std::to_string(i), "NEW\t1");

  // A file size limit makes the real writes fail: first within the entries, then in the header.
  const struct {
    rlim_t limit;
    const char* message;
  } cases[] = {{5000, "Unable to write to file "}, {50, "Error writing header to file "}};
  for (const auto& c : cases) {
    const int status = RunInChild([&] {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{c.limit, c.limit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      std::string childError;
      const int result = StoreOneClickTrades(kTradeFilesSetup, 1, 1, 0, childError, 0, 0, 0, 0, 0);
      // Gives 10 only when the call fails with 1 and the exact message naming the target path;
      // anything else gives 20.
      return result == 1 && childError == c.message + path ? 10 : 20;
    });
    EXPECT_EQ(status, 10) << c.message;
    // Both the old bytes and a folder holding only the old file show that the failed write left no
    // partial file or temporary.
    EXPECT_EQ(ReadBytes(path), before) << c.message;
    EXPECT_EQ(Names(GetOneClickFolder(kTradeFilesSetup)),
              (std::vector<std::string>{"000000001-000000001.trf"}));
  }
}

TEST_F(OneClickTradeFilesTest, AFolderThatCannotBeMadeIsReported) {
  // A file stands where the OneClick folder should be.
  WriteBytes(GetDataFolder() + "oneclick/" + std::to_string(kTradeFilesSetup), "x");
  std::string error;
  EXPECT_EQ(StoreOneClickTrades(kTradeFilesSetup, 1, 1, 0, error, 0, 0, 0, 0, 0), 1);
  // The error names the trade file that was to be written, not the folder.
  EXPECT_EQ(error, "Unable to write to file " + MemberTradeFilePath(kTradeFilesSetup, 1, 1));
  EXPECT_EQ(StoreOneClickPeriodTrades(kTradeFilesSetup, kBase, kBase, error, {}, 0, 0, 0, 0), 1);
  EXPECT_EQ(error, "Unable to write to file " + PeriodTradeFilePath(kTradeFilesSetup, kBase));
}

TEST_F(OneClickTradeFilesTest, ADayFileThatCannotBeWrittenKeepsThePeriodTradeFile) {
  Store(1, "AAA", "AAA\t1");
  fs::create_directories(PeriodDayFilePath(kTradeFilesSetup, kBase));  // a folder in the day file's place
  std::string error;
  EXPECT_EQ(StoreOneClickPeriodTrades(kTradeFilesSetup, kBase, kBase, error, {"1"}, 0, 0, 0, 0), 1);
  EXPECT_EQ(error, "Unable to write to file " + PeriodDayFilePath(kTradeFilesSetup, kBase));
  // The call fails, yet the period trade file holding one trade (712 bytes) is still there,
  // written before the day file failed.
  EXPECT_EQ(ReadBytes(PeriodTradeFilePath(kTradeFilesSetup, kBase)).size(), 712u);
}

// A writer killed part way (SIGKILL, no clean-up) leaves the old file or the whole new one;
// the temporary it leaves is never taken for a trade file.
TEST_F(OneClickTradeFilesTest, AWriterKilledPartWayLeavesAWholeFile) {
  const std::string path = MemberTradeFilePath(kTradeFilesSetup, 5, 5);
  std::string error;
  ASSERT_EQ(StoreOneClickTrades(kTradeFilesSetup, 5, 5, 0, error, 0, 0, 0, 0, 0), 0)
      << error;                   // the old file: empty
  // 30,000 entries make 100 + 612 * 30,000 = 18,360,100 bytes. Slots i % 9000 stay below 10,000,
  // so every trade is written.
  constexpr int kTrades = 30000;  // about 18 MB
  for (int i = 0; i < kTrades; ++i) {
    Store(i % 9000, "S" + std::to_string(i), "S\t5");
  }
  bool killedMidWrite = false;
  for (int attempt = 0; attempt < 8 && !killedMidWrite; ++attempt) {
    // The kill comes while a write's temporary file exists, i.e. inside a write.
    const auto writing = [&] {
      for (const std::string& name : Names(GetOneClickFolder(kTradeFilesSetup))) {
        if (name != "000000005-000000005.trf") return true;
      }
      return false;
    };
    const auto result = test::RunAndKillWhen(
        [&](const test::ReportStep& report) {
          // Each pass writes `step` as the header's first total, so each write differs from the
          // last; the loop ends only when a write fails.
          for (int64_t step = 1;; ++step) {
            report(step);
            std::string childError;
            if (StoreOneClickTrades(kTradeFilesSetup, 5, 5, 0, childError, step, 0, 0, 0, 0) != 0) return;
          }
        },
        writing, 20000);
    ASSERT_TRUE(result.killed);
    const int64_t size = static_cast<int64_t>(fs::file_size(path));
    // Only the old header-only file or the complete new file may be found, never a truncated one.
    ASSERT_TRUE(size == 100 || size == 100 + 612LL * kTrades) << size;
    for (const std::string& name : Names(GetOneClickFolder(kTradeFilesSetup))) {
      // A leftover name shows the kill landed while a temporary existed; up to eight attempts are
      // made to get one.
      if (name != "000000005-000000005.trf") killedMidWrite = true;
    }
    // Whatever is there reads whole: the temporary is not a trade file.
    std::vector<Entry> entries;
    TradeFileHeader totals;
    ASSERT_EQ(Read(path, entries, totals), TradeFileRead::Read);
    EXPECT_TRUE(entries.empty() || entries.size() == kTrades);
  }
  EXPECT_TRUE(killedMidWrite) << "no kill landed inside a write";
  // The temporaries left behind are not found as trade or day files.
  for (const std::string& name : Names(GetOneClickFolder(kTradeFilesSetup))) {
    if (name == "000000005-000000005.trf") continue;
    // Leftover temporaries must not end in .trf or .vtd, so a scan for those names never picks
    // them up.
    EXPECT_FALSE(name.ends_with(".trf") || name.ends_with(".vtd")) << name;
  }
}

}  // namespace
}  // namespace mv
