// The Test Values window's work over a real securities database and real price files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "SymbolTablesSupport.h"
#include "support/TestSeams.h"
#include "core/Fundamentals.h"
#include "core/LookupCache.h"
#include "formula/EvalContext.h"
#include "formula/TestValues.h"

namespace mv::test {
namespace {

// MonthlyBars on the 1st to 28th of each month from January 2024 (or from 1970 for long series).
std::vector<Prices> MonthlyBars(int count, int32_t firstYear = 2024) {
  std::vector<Prices> bars(count);
  for (int i = 0; i < count; ++i) {
    Prices& b = bars[i];
    // Each year takes 336 bars (12 months of 28 days), so the index splits into year, month and
    // day. For example, i = 30 gives year 2024, month 30 / 28 % 12 + 1 = 2 and day 30 % 28 + 1 =
    // 3, which is 20240203. No day goes past the 28th, so every date is valid.
    b.date = (firstYear + i / 336) * 10000 + (i / 28 % 12 + 1) * 100 + i % 28 + 1;
    // Closes rise by one a bar from 10, so 30 bars close from 10 to 39. The open always sits half
    // a point below the close.
    b.close = 10 + i;
    b.open = b.close - 0.5;
    b.high = b.close + 1;
    b.low = b.close - 1;
    b.volume = 1000 + i;
    b.openInterest = i;
  }
  return bars;
}

// The cases show the wrap: stepping past either end lands on the other end. A position of -1 steps
// onto the first or last entry, and an empty list gives -1.
TEST(TestValuesLists, PrevAndNextWrap) {
  const struct {
    int current, count, step, expected;
  } cases[] = {
      {4, 5, 1, 0}, {0, 5, -1, 4},  {2, 5, 1, 3},  {2, 5, -1, 1},
      {0, 1, 1, 0}, {-1, 5, -1, 4}, {-1, 5, 1, 0}, {0, 0, 1, -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.expected, WrapListPosition(c.current, c.count, c.step)) << c.current;
}

TEST(TestValuesLists, SectorAndSymbolEntries) {
  // The three bracketed entries with idents 0, -1 and -2 lead, ahead of the sectors in the order
  // given.
  const auto sectors = TestValuesSectorEntries({{"Tech", 7}, {"Energy/Oil", 9}});
  EXPECT_EQ((std::vector<TestValuesEntry>{{"[All Securities]", 0},
                                          {"[All Indexes]", -1},
                                          {"[All Sectors]", -2},
                                          {"Tech", 7},
                                          {"Energy/Oil", 9}}),
            sectors);
  const std::vector<TestValuesSymbol> symbols{
      {1, 1, "MSFT", "Microsoft"}, {3, 2, "SPX", "S&P 500"}, {2, 1, "AAPL", "Apple"}};
  // A symbol's second field decides which pseudo-entry lists it: 1 under ident 0, 2 under -1. Each
  // entry joins symbol and name with a tab, and the table's order is kept.
  EXPECT_EQ((std::vector<TestValuesEntry>{{"MSFT\tMicrosoft", 1}, {"AAPL\tApple", 2}}),
            TestValuesSymbolEntries(0, symbols, {}, sectors, {}));
  EXPECT_EQ((std::vector<TestValuesEntry>{{"SPX\tS&P 500", 3}}),
            TestValuesSymbolEntries(-1, symbols, {}, sectors, {}));
  // Ident -2 numbers its list afresh from 0: All Securities, then the exchange names, then the
  // sectors. So Tech becomes 2 here, though its own ident is 7.
  EXPECT_EQ(
      (std::vector<TestValuesEntry>{{"All Securities", 0}, {"NYSE", 1}, {"Tech", 2}, {"Energy/Oil", 3}}),
      TestValuesSymbolEntries(-2, symbols, {"NYSE"}, sectors, {}));
  // Members that are not in the symbol table are left out.
  EXPECT_EQ((std::vector<TestValuesEntry>{{"AAPL\tApple", 2}, {"MSFT\tMicrosoft", 1}}),
            TestValuesSymbolEntries(7, symbols, {}, sectors, {2, 99, 1}));
}

TEST(TestValuesTexts, RowsAndCsv) {
  Prices bar{};
  bar.date = 20050307;
  bar.open = 1.5;
  bar.high = 2;
  bar.low = 1.25;
  bar.close = 1.75;
  bar.volume = 120;
  bar.openInterest = 7;
  // The row texts begin with the position plus one (2 gives "3") and show the date as MM/DD/YY.
  // Prices have five decimals, open interest comes before volume, and volume is multiplied by the
  // third argument (120 × 10 = 1200). The last cell is the value when the flag is set.
  EXPECT_EQ((std::vector<std::string>{"3", "03/07/05", "1.50000", "2.00000", "1.25000", "1.75000", "7",
                                      "1200", "0.333333"}),
            TestValuesRowTexts(2, bar, 10, true, 1.0 / 3));
  // With the flag clear, the value cell is empty whatever value is passed.
  EXPECT_EQ("", TestValuesRowTexts(0, bar, 1, false, 5).back());
  bar.date = 19991231;
  // The year keeps two digits: 1999 shows as 99.
  EXPECT_EQ("12/31/99", TestValuesRowTexts(0, bar, 1, false, 0)[1]);
  // The CSV row keeps the eight-digit date and gives prices six decimals. Volume comes before open
  // interest, and the value has eight decimals. With the flag clear, the row ends in an empty
  // field.
  EXPECT_EQ("19991231,1.500000,2.000000,1.250000,1.750000,1200,7,0.33333333\n",
            TestValuesCsvRow(bar, 10, true, 1.0 / 3));
  EXPECT_EQ("19991231,1.500000,2.000000,1.250000,1.750000,120,7,\n", TestValuesCsvRow(bar, 1, false, 2));
}

// Each test starts from symbol tables that hold the interpreter's names, a running interpreter,
// and a 30-bar MSFT price file for ident 1. TearDown stops the interpreter before the tables go.
class TestValuesFiles : public SymbolTablesTest {
 protected:
  void SetUp() override {
    SymbolTablesTest::SetUp();
    LoadPriceNames();
    LoadReservedVariables();
    LoadFunctionNames({});
    ASSERT_EQ(0, InitInterpreter());
    const auto bars = MonthlyBars(30);
    ASSERT_EQ(0, WritePriceFile(nullptr, 1, "MSFT", bars.data(), static_cast<int>(bars.size()), 0));
  }
  void TearDown() override {
    ShutdownInterpreter();
    SymbolTablesTest::TearDown();
  }
  // Only the ident and the formula vary between requests; the name is the same for all.
  TestValuesRequest Request(int32_t ident, const std::string& formula) {
    TestValuesRequest r;
    r.ident = ident;
    r.name = "All Securities";
    r.formula = formula;
    return r;
  }
  // Loads and calculations within a test share this: each load replaces the bars, and each
  // calculation fills flags and values for them.
  TestValuesData data;
};

TEST_F(TestValuesFiles, LoadsAndCalculatesEveryBar) {
  ASSERT_EQ(30, LoadTestValuesPrices(data, Request(1, "")));
  EXPECT_EQ(1, data.exchange);
  EXPECT_DOUBLE_EQ(10, data.lowClose);
  EXPECT_DOUBLE_EQ(39, data.highClose);
  // ref with -1 reads the previous bar, so bar i gives (9 + i) - (9.5 + i) = -0.5. The trailing //
  // comment and the CRLF are accepted.
  EXPECT_EQ("", CalculateTestValues(data, Request(1, "ref(close, -1) - open // previous close\r\n")));
  EXPECT_EQ(0, data.flags[0]);  // no bar before the first
  for (int i = 1; i < 30; ++i) {
    ASSERT_EQ('Y', data.flags[i]) << i;
    EXPECT_DOUBLE_EQ(-0.5, data.values[i]) << i;
  }
  // A compile error keeps the prices and leaves every value empty.
  const std::string error = CalculateTestValues(data, Request(1, "close + (open"));
  // Count stays at 30 while no flag is 'Y', so a failed compile wipes the earlier results rather
  // than keeping them.
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(30, data.count);
  EXPECT_EQ(0, std::count(data.flags.begin(), data.flags.end(), 'Y'));
  // A symbol without a price file gives no bars.
  EXPECT_EQ(0, LoadTestValuesPrices(data, Request(2, "")));
}

TEST_F(TestValuesFiles, CalculationsReadTheSymbolsFundamentals) {
  ClearFundamentalNames();
  CacheFundamentalName(40, "EPS");
  // Two EPS reports, on 10 and 20 January; each value holds from its own date until the next
  // report.
  const FundamentalRecord records[] = {{20240110, 40, 1.5}, {20240120, 40, 2.5}};
  ASSERT_EQ(0, WriteFundamentalFile(FundamentalFilePath(SecuritiesDb.folder, 1), records, 2));
  ASSERT_EQ(30, LoadTestValuesPrices(data, Request(1, "")));
  EXPECT_EQ("", CalculateTestValues(data, Request(1, "fund(\"EPS\", 0) * 10")));
  EXPECT_EQ(0, data.flags[8]);  // 9 January: before the first report
  // Bar 9 is 10 January, so it reads 1.5 × 10 = 15, and so does bar 18 (19 January). Bar 19 (20
  // January) onwards reads 2.5 × 10 = 25.
  EXPECT_DOUBLE_EQ(15, data.values[9]);
  EXPECT_DOUBLE_EQ(15, data.values[18]);
  EXPECT_DOUBLE_EQ(25, data.values[19]);
  EXPECT_DOUBLE_EQ(25, data.values[27]);
  // Another symbol has none of them.
  const auto bars = MonthlyBars(30);
  // Ident 2 gets a price file with the same bars but no fundamental file, so the formula gives no
  // value on any bar.
  ASSERT_EQ(0, WritePriceFile(nullptr, 2, "AAPL", bars.data(), static_cast<int>(bars.size()), 0));
  ASSERT_EQ(30, LoadTestValuesPrices(data, Request(2, "")));
  EXPECT_EQ("", CalculateTestValues(data, Request(2, "fund(\"EPS\", 0) * 10")));
  EXPECT_EQ(0, std::count(data.flags.begin(), data.flags.end(), 'Y'));
  // Cleared again so the cached EPS name does not reach later tests.
  ClearFundamentalNames();
}

TEST_F(TestValuesFiles, VerifyRefusesTheMarkerCharacters) {
  const struct {
    const char* formula;
    bool ok;
    const char* text;
  } cases[] = {
      {"close /# 2", false, "Invalid formula characters: /#"},
      {"close\r\n/#1234#/\r\n", false, "Invalid formula characters: /#"},
      {"close / 2", true, "No errors were found."},
      {"close // halved /# later\r\n/ 2", true, "No errors were found."},
      {"close /* /# */ / 2", true, "No errors were found."},
  };
  for (const auto& c : cases) {
    const CalculationCheck check = CheckTestValuesCalculation(c.formula);
    EXPECT_EQ(c.ok, check.ok) << c.formula;
    EXPECT_EQ(c.text, check.text) << c.formula;
    // The title follows the outcome alone.
    EXPECT_EQ(c.ok ? "Calculation Verified" : "Error in Calculation", check.title) << c.formula;
  }
}

TEST_F(TestValuesFiles, BuffersGrowForLongHistories) {
  // At 336 bars a year, 12000 bars run from 1970 into 2005, far beyond the 30 of the other tests.
  const auto bars = MonthlyBars(12000, 1970);
  ASSERT_EQ(0, WritePriceFile(nullptr, 2, "AAPL", bars.data(), static_cast<int>(bars.size()), 0));
  EXPECT_EQ(12000, LoadTestValuesPrices(data, Request(2, "")));
  EXPECT_EQ("", CalculateTestValues(data, Request(2, "close * 2")));
  // The last close is 10 + 11999 = 12009, doubled.
  EXPECT_DOUBLE_EQ(2 * 12009.0, data.values[11999]);
  EXPECT_EQ('Y', data.flags[11999]);
}

TEST_F(TestValuesFiles, ExportPassesOverALockedFile) {
  ASSERT_EQ(30, LoadTestValuesPrices(data, Request(1, "")));
  ASSERT_EQ("", CalculateTestValues(data, Request(1, "ref(close, -1)")));
  const std::string folder = SecuritiesDb.folder;
  // Another program holds temp1.csv locked.
  const int held = ::open((folder + "temp1.csv").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(held, 0);
  struct flock lk {};
  lk.l_type = F_WRLCK;
  ASSERT_EQ(0, ::fcntl(held, F_OFD_SETLK, &lk));
  std::string path;
  // When temp1.csv is locked, export returns 0 and writes the next numbered name instead.
  ASSERT_EQ(0, ExportTestValues(data, folder, &path));
  EXPECT_EQ(folder + "temp2.csv", path);
  ::close(held);
  std::ifstream in(path);
  std::string header, first, second;
  std::getline(in, header);
  std::getline(in, first);
  std::getline(in, second);
  EXPECT_EQ("Date,Open,High,Low,Close,Volume,Open_Int,Calculation", header);
  // Bar 0 has no previous close, so its Calculation field is empty; bar 1 reads bar 0's close of
  // 10.
  EXPECT_EQ("20240101,9.500000,11.000000,9.000000,10.000000,1000,0,", first);
  EXPECT_EQ("20240102,10.500000,12.000000,10.000000,11.000000,1001,1,10.00000000", second);
  // With no folder to write to, nothing opens.
  EXPECT_EQ(1, ExportTestValues(data, folder + "missing/", &path));
}

// A link planted in the place of temp1.csv is passed over: the file it points to stays whole.
TEST_F(TestValuesFiles, ExportPassesOverALinkInItsPlace) {
  ASSERT_EQ(30, LoadTestValuesPrices(data, Request(1, "")));
  ASSERT_EQ("", CalculateTestValues(data, Request(1, "ref(close, -1)")));
  const std::string folder = SecuritiesDb.folder;
  TempDir outside;
  const std::string target = outside.str() + "keep.txt";
  std::ofstream(target) << "not to be cut";
  // temp1.csv becomes a symbolic link to a file outside the database folder.
  ASSERT_EQ(0, ::symlink(target.c_str(), (folder + "temp1.csv").c_str()));
  std::string path;
  ASSERT_EQ(0, ExportTestValues(data, folder, &path));
  EXPECT_EQ(folder + "temp2.csv", path);
  std::ifstream in(target);
  std::string text;
  std::getline(in, text);
  // The target keeps its text, so export neither wrote through the link nor truncated its target.
  EXPECT_EQ("not to be cut", text);
}

TEST_F(TestValuesFiles, WorkerServesOnlyTheLatestChoice) {
  std::mutex m;
  std::vector<std::string> results;
  // The callback runs on the worker thread, so it collects each result under the mutex.
  TestValuesWorker worker(data, {nullptr, [&](const std::string& e) {
                                   std::lock_guard lock(m);
                                   results.push_back(e);
                                 }});
  // Fast clicks queue a load and a calculation for each symbol before the worker runs.
  for (int32_t ident : {2, 3, 2, 1}) {
    // Posted before Start, all eight messages wait in the queue; idents 2 and 3 have no price file
    // in this test.
    worker.Post(MsgTestValuesLoadPrices, std::make_unique<TestValuesRequest>(Request(ident, "")));
    worker.Post(MsgTestValuesCalculate, std::make_unique<TestValuesRequest>(Request(ident, "close")));
  }
  ASSERT_EQ(0, worker.Start());
  // Polls for the first result for up to ten seconds (1000 × 10 ms) before stopping.
  for (int i = 0; i < 1000; ++i) {
    {
      std::lock_guard lock(m);
      if (!results.empty()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  worker.Stop();
  // Only the last load and calculation, for ident 1, are served, and the earlier ones are passed
  // over. With the formula close, the last value is that bar's close of 39.
  EXPECT_EQ((std::vector<int>{MsgTestValuesLoadPrices, MsgTestValuesCalculate}), worker.Served());
  EXPECT_EQ(30, data.count);
  EXPECT_EQ((std::vector<std::string>{""}), results);
  EXPECT_DOUBLE_EQ(39, data.values[29]);
}

TEST_F(TestValuesFiles, AWorkerThatDoesNotStopInTimeIsLeftRunning) {
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  // The callback blocks the worker thread inside a calculation until it is released.
  TestValuesWorker worker(data, {nullptr, [&](const std::string&) {
                                   entered.set_value();
                                   released.wait();
                                 }});
  ASSERT_EQ(0, worker.Start());
  worker.Post(MsgTestValuesCalculate, std::make_unique<TestValuesRequest>(Request(1, "close")));
  // Waiting here makes sure the worker is inside the callback before the timed stop.
  entered.get_future().wait();
  // Stop returns 1 when the thread does not end within 50 ms.
  EXPECT_EQ(1, worker.Stop(std::chrono::milliseconds(50)));
  // The thread goes on with the worker and its data, and ends at the stop it was sent.
  release.set_value();
  // Once released, the thread ends, and a second Stop returns 0.
  EXPECT_EQ(0, worker.Stop());
  EXPECT_EQ((std::vector<int>{MsgTestValuesCalculate}), worker.Served());
}

// A set second argument gives 1 whatever the message. Otherwise a waiting load gives 0 for any
// message; with none waiting, Stop gives 1 and Calculate gives 2.
TEST(TestValuesWorkerSteps, StopFlagFirstThenSkipWhileALoadWaits) {
  EXPECT_EQ(1, TestValuesWorker::NextStep(MsgTestValuesCalculate, true, true));
  EXPECT_EQ(0, TestValuesWorker::NextStep(MsgTestValuesStop, false, true));
  EXPECT_EQ(0, TestValuesWorker::NextStep(MsgTestValuesLoadPrices, false, true));
  EXPECT_EQ(1, TestValuesWorker::NextStep(MsgTestValuesStop, false, false));
  EXPECT_EQ(2, TestValuesWorker::NextStep(MsgTestValuesCalculate, false, false));
}

}  // namespace
}  // namespace mv::test
