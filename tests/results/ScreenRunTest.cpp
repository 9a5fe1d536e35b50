// The Screener's run over real securities tables and price files in a temporary data folder:
// 30 generated securities with a holiday gap, an index, an excluded security and a second
// exchange. Selections and ranks are checked against pandas computing the same from the bars
// the program reads back.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ExternalTool.h"
#include "core/JobControl.h"
#include "core/MessageBox.h"
#include "db/CacheLoaders.h"
#include "formula/NumSymbolsFixture.h"
#include "prices/SectorIndexes.h"
#include "results/ScreenRun.h"
#include "results/ScreenerList.h"
#include "results/TempCsvExport.h"

namespace mv::test {
namespace {

constexpr int32_t kIndexIdent = 31;
constexpr int32_t kExcludedIdent = 32;
constexpr int32_t kNoScreenDateIdent = 30;
constexpr int32_t kSecondExchangeFirst = 41;  // 41..43 on exchange 2

// A sink that records what the run reports.
class RecordingSink : public ScreenRunSink {
 public:
  void Start(int32_t items) override { events.push_back("start " + std::to_string(items)); }
  void Progress(int32_t item, int32_t items) override {
    (void)items;
    if (item == 0) events.push_back("progress end");
  }
  void Clear() override { events.push_back("clear"); }
  void ShowResults() override { events.push_back("show"); }
  std::vector<std::string> events;
};

class ScreenRunTest : public NumSymbolsFixture {
 protected:
  void SetUp() override {
    NumSymbolsFixture::SetUp();
    // 140 weekdays from 2 January 2024, without 15 January (a holiday for every security).
    for (DayNumber d = DateIntToDayNumber(20240102); dates_.size() < 140; ++d) {
      const DateInt date = DayNumberToDateInt(d);
      if (WeekdayOfDayNumber(d) == 0 || WeekdayOfDayNumber(d) == 6 || date == 20240115) continue;
      dates_.push_back(date);
    }
    screenDate_ = dates_.back();
    PutExchange(1, "TSX");
    PutExchange(2, "NYSE");
    for (int32_t ident = 1; ident <= 30; ++ident) {
      std::vector<int32_t> dates = dates_;
      if (ident == kNoScreenDateIdent) dates.pop_back();
      Security(ident, RandomWalkBarsOn(dates, 100 + ident), 1, "", 0);
    }
    Security(kIndexIdent, RandomWalkBarsOn(dates_, 131), 1, "", 2);
    Security(kExcludedIdent, RandomWalkBarsOn(dates_, 132), 1, "Y", 0);
    for (int32_t ident = kSecondExchangeFirst; ident < kSecondExchangeFirst + 3; ++ident)
      Security(ident, RandomWalkBarsOn(dates_, 100 + ident), 2, "", 0);
    PutSector(7, "Tech", "1,2,3,4,5,6,7,8,9,10,30,32,");
    RegisterCacheLoaders();
    ClearAllCaches();
    ASSERT_EQ(0, ReloadCache(ExchangeNameCache));
    state_.sink = sink_;
  }

  void Security(int32_t ident, const std::vector<Prices>& bars, int32_t exchange, const char* exclude,
                int32_t category) {
    ASSERT_EQ(0, WritePriceFile(nullptr, ident, "S" + std::to_string(ident), bars.data(),
                                static_cast<int>(bars.size()), 0));
    SecurityRecord row{};
    row.ident = ident;
    Text(row.symbol, ("S" + std::to_string(ident)).c_str());
    Text(row.desc, ("Security " + std::to_string(ident)).c_str());
    row.exchange = exchange;
    row.category = category;
    row.firstdate = bars.front().date;
    row.lastdate = bars.back().date;
    Text(row.exclude, exclude);
    Put(SecuritiesDb, row);
  }

  ScreenRequest Request(const std::string& sector) const {
    ScreenRequest request;
    request.date = DateIntToDayNumber(screenDate_);
    request.sector = sector;
    request.selection = "close > mov(close, 50, s)";
    request.rankFormulas[0] = "proc(close, 20)";
    request.rankFormulas[1] = "close / mov(close, 50, s)";
    request.columnTitles[0] = "Proc";
    request.columnTitles[1] = "Ratio";
    request.rankCount = 2;
    return request;
  }

  std::vector<ScreenResult> Results() {
    std::lock_guard lock(state_.resultsMutex);
    return state_.results;
  }

  // What pandas makes of the bars the program reads back, for the given idents: ident ->
  // (proc, ratio) of every security whose close on the screen date is above its 50-bar mean.
  std::map<int32_t, std::pair<double, double>> Reference(const std::vector<int32_t>& idents) {
    const std::string csv = dir_.str() + "bars.csv";
    {
      std::ofstream out(csv);
      out.precision(17);
      out << "ident,date,close\n";
      for (int32_t ident : idents) {
        std::vector<Prices> bars(static_cast<size_t>(CountPriceBars(ident)));
        const int n = ReadPriceFile(nullptr, ident, nullptr, bars.data(), static_cast<int>(bars.size()),
                                    PERIOD_DAILY, nullptr);
        for (int i = 0; i < n; ++i) out << ident << "," << bars[i].date << "," << bars[i].close << "\n";
      }
    }
    const char* script =
        "import sys, pandas as pd\n"
        "bars = pd.read_csv(sys.argv[1])\n"
        "for ident, g in bars.groupby('ident'):\n"
        "    c = g['close'].reset_index(drop=True)\n"
        "    d = g['date'].reset_index(drop=True)\n"
        "    sma = c.rolling(50).mean()\n"
        "    proc = (c - c.shift(20)) / c.shift(20) * 100\n"
        "    at = d[d == int(sys.argv[2])].index\n"
        "    if len(at) == 0: continue\n"
        "    i = at[0]\n"
        "    if c[i] > sma[i]: print(ident, repr(proc[i]), repr(c[i] / sma[i]))\n";
    const auto result = xbase::test::RunTool({"/usr/bin/python3", "-c", script, csv, std::to_string(screenDate_)});
    EXPECT_EQ(0, result.status) << result.output;
    std::map<int32_t, std::pair<double, double>> out;
    std::istringstream lines(result.output);
    int32_t ident = 0;
    double proc = 0, ratio = 0;
    while (lines >> ident >> proc >> ratio) out[ident] = {proc, ratio};
    return out;
  }

  void ExpectMatchesReference(const std::vector<int32_t>& idents) {
    const auto expected = Reference(idents);
    const auto results = Results();
    ASSERT_FALSE(expected.empty());
    ASSERT_EQ(expected.size(), results.size());
    for (const ScreenResult& r : results) {
      SCOPED_TRACE(r.symbol);
      ASSERT_TRUE(expected.count(r.securityIdent));
      EXPECT_EQ("S" + std::to_string(r.securityIdent), std::string(r.symbol));
      EXPECT_NEAR(expected.at(r.securityIdent).first, r.rankValues[0], 1e-9);
      EXPECT_NEAR(expected.at(r.securityIdent).second, r.rankValues[1], 1e-12);
      EXPECT_EQ(0.0, r.rankValues[2]);
    }
  }

  std::vector<int32_t> dates_;
  DateInt screenDate_ = 0;
  ScreenerRunState state_;
  std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>();
  RecordingMessageBox boxes_;
  TempDir dir_;
};

TEST_F(ScreenRunTest, AllSecuritiesMatchPandasAndSkipIndexesExcludedAndMissingDates) {
  ProcessorPaused = 0;
  ASSERT_EQ(0, RunScreen(state_, Request("[All Securities]")));
  EXPECT_EQ(0, ProcessorPaused.load());
  EXPECT_EQ(0u, boxes_.Count());
  std::vector<int32_t> idents;
  for (int32_t i = 1; i < kNoScreenDateIdent; ++i) idents.push_back(i);
  for (int32_t i = kSecondExchangeFirst; i < kSecondExchangeFirst + 3; ++i) idents.push_back(i);
  ExpectMatchesReference(idents);
  for (const ScreenResult& r : Results()) {
    EXPECT_NE(kIndexIdent, r.securityIdent);
    EXPECT_NE(kExcludedIdent, r.securityIdent);
    EXPECT_NE(kNoScreenDateIdent, r.securityIdent);
  }
  EXPECT_EQ((std::vector<std::string>{"start 0", "start 33", "progress end", "show"}), sink_->events);

  // Spread over four threads, each with its own contexts, the run lists the same rows with the
  // same values in the same order.
  const std::vector<ScreenResult> one = Results();
  state_.threads = 4;
  ASSERT_EQ(0, RunScreen(state_, Request("[All Securities]")));
  const std::vector<ScreenResult> four = Results();
  ASSERT_EQ(one.size(), four.size());
  for (size_t i = 0; i < one.size(); ++i) {
    EXPECT_EQ(one[i].securityIdent, four[i].securityIdent);
    EXPECT_EQ(one[i].close, four[i].close);
    EXPECT_EQ(one[i].rankValues[0], four[i].rankValues[0]);
    EXPECT_EQ(one[i].rankValues[1], four[i].rankValues[1]);
  }
}

TEST_F(ScreenRunTest, SectorsExchangesAndIndexesGatherTheirOwnSecurities) {
  struct Case {
    std::string sector;
    std::vector<int32_t> idents;  // every security that can be listed
  } cases[] = {
      {"Tech", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"NYSE", {41, 42, 43}},
      {"[All Indexes]", {kIndexIdent}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sector);
    // The index is listed whatever its close: its selection is true.
    ScreenRequest request = Request(c.sector);
    request.selection = "close > 0";
    ASSERT_EQ(0, RunScreen(state_, request));
    std::vector<int32_t> got;
    for (const ScreenResult& r : Results()) got.push_back(r.securityIdent);
    EXPECT_EQ(c.idents, got);
  }
  ASSERT_EQ(0, RunScreen(state_, Request("Tech")));
  ExpectMatchesReference({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
}

TEST_F(ScreenRunTest, AllSectorsScreensEachSectorIndexWithItsOwnCursector) {
  // Banks (members 1-10, 30 without the screen date, 32 excluded) and Energy (11-20) count
  // their members; the fixture's Tech counts none and is not screened.
  auto countMembers = [](int32_t ident, const char* name, const std::string& members, int32_t count) {
    SectorRecord sector{};
    sector.grp_ident = ident;
    Text(sector.grp_name, name);
    sector.sym_count = count;
    Put(SecuritiesDb, sector);
    auto block = std::make_unique<SectorMemberBlock>();
    *block = SectorMemberBlock{};
    block->ident = ident;
    Text(block->sym_idents, members.c_str());
    Put(SecuritiesDb, *block);
  };
  countMembers(10, "Banks", "1,2,3,4,5,6,7,8,9,10,30,32,", 12);
  countMembers(11, "Energy", "11,12,13,14,15,16,17,18,19,20,", 10);
  SectorIndexes indexes;
  RebuildSectorIndexes(indexes);
  ASSERT_EQ(1, JobCompleted.load());

  ScreenRequest request = Request("[All Sectors]");
  request.selection = "close > 0";
  request.rankFormulas[0] = "proc(close, 20)";
  request.rankFormulas[1] = "advdecl($cursector)";
  state_.threads = 1;
  ASSERT_EQ(0, RunScreen(state_, request));
  EXPECT_EQ(0u, boxes_.Count());
  const std::vector<ScreenResult> results = Results();
  std::map<std::string, ScreenResult> rows;
  std::vector<std::string> names;
  for (const ScreenResult& r : results) {
    EXPECT_STREQ("", r.symbol);
    EXPECT_EQ(0, r.securityIdent);
    rows[r.description] = r;
    names.push_back(r.description);
  }
  std::sort(names.begin(), names.end());
  ASSERT_EQ((std::vector<std::string>{"All Securities", "Banks", "Energy"}), names);

  // Each row is its sector's index file on the screen date: its close and its change over 20
  // bars as the index bars give them.
  for (const auto& [name, row] : rows) {
    SCOPED_TRACE(name);
    std::vector<Prices> bars(static_cast<size_t>(CountSectorIndexRecords(name)));
    ASSERT_FALSE(bars.empty());
    const int n = ReadSectorIndexBars(name, bars.data(), static_cast<int>(bars.size()), PERIOD_DAILY, nullptr);
    ASSERT_GT(n, 20);
    ASSERT_EQ(screenDate_, bars[static_cast<size_t>(n - 1)].date);
    const double close = bars[static_cast<size_t>(n - 1)].close;
    const double before = bars[static_cast<size_t>(n - 21)].close;
    EXPECT_DOUBLE_EQ(close, row.close);
    EXPECT_NEAR((close - before) / before * 100, row.rankValues[0], 1e-9);
  }

  // "$cursector" is each row's own sector: its advance-decline line on the screen date, counted
  // from the members' price files (an excluded member is not in its sector's index). The line
  // sums from the row's second bar; the index's first bar is the members' second day (the first
  // with a change), so the members' changes count from their third bar.
  auto advanceDeclineLine = [&](const std::vector<int32_t>& members) {
    double line = 0;
    for (int32_t ident : members) {
      std::vector<Prices> bars(static_cast<size_t>(CountPriceBars(ident)));
      const int n = ReadPriceFile(nullptr, ident, nullptr, bars.data(), static_cast<int>(bars.size()),
                                  PERIOD_DAILY, nullptr);
      for (int k = 2; k < n; ++k) {
        const double change = bars[static_cast<size_t>(k)].close - bars[static_cast<size_t>(k - 1)].close;
        line += change > 0 ? 1 : change < 0 ? -1 : 0;
      }
    }
    return line;
  };
  EXPECT_EQ(advanceDeclineLine({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 30}), rows["Banks"].rankValues[1]);
  EXPECT_EQ(advanceDeclineLine({11, 12, 13, 14, 15, 16, 17, 18, 19, 20}), rows["Energy"].rankValues[1]);
  EXPECT_NE(rows["Banks"].rankValues[1], rows["Energy"].rankValues[1]);
}

TEST_F(ScreenRunTest, CursectorReadsTheQuotedSectorName) {
  ScreenRequest request = Request("[All Securities]");
  request.selection = "close > 0";
  request.rankFormulas[0] = "close + nosuchformula($cursector)";
  // A text operand is no number: the compiler refuses it with a message naming what it read,
  // and that message shows the name as the run quoted it.
  ASSERT_EQ(0, RunScreen(state_, request));
  ASSERT_EQ(1u, boxes_.Count());
  EXPECT_NE(std::string::npos, boxes_.Boxes()[0].text.find("\"All Securities\"")) << boxes_.Boxes()[0].text;
}

TEST_F(ScreenRunTest, FailuresShowTheirBoxAndLeaveNoResults) {
  state_.threads = 3;  // a failure on one thread ends the others and is shown once
  struct Case {
    std::string sector;
    std::string selection;
    DateInt date;
    std::string text;  // empty: the compiler's own message, titled "Error"
    std::string title;
    int result;
  } cases[] = {
      {"Nowhere", "close > 0", 0, "Sector definitions not found for: Nowhere", "Error", 1},
      {"[All Securities]", "close > mov(close, 50", 0, "", "Error", 0},
      {"[All Securities]", "close > 0", 20240115, kScreenNoPricesText, kScreenNoPricesTitle, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sector + " / " + c.selection);
    RecordingMessageBox boxes;
    ProcessorPaused = 1;
    {
      std::lock_guard lock(state_.resultsMutex);
      state_.results.assign(3, ScreenResult{});
      state_.hasResults = true;
    }
    ScreenRequest request = Request(c.sector);
    request.selection = c.selection;
    if (c.date) request.date = DateIntToDayNumber(c.date);
    EXPECT_EQ(c.result, RunScreen(state_, request));
    EXPECT_EQ(1, ProcessorPaused.load());
    ASSERT_EQ(1u, boxes.Count());
    EXPECT_EQ(c.title, boxes.Boxes()[0].title);
    if (!c.text.empty()) {
      EXPECT_EQ(c.text, boxes.Boxes()[0].text);
    }
    EXPECT_TRUE(Results().empty());
  }
  ProcessorPaused = 0;
}

TEST_F(ScreenRunTest, ASelectionFalseEverywhereListsNothingWithoutABox) {
  ScreenRequest request = Request("[All Securities]");
  request.selection = "close < 0";
  ASSERT_EQ(0, RunScreen(state_, request));
  EXPECT_EQ(0u, boxes_.Count());
  EXPECT_TRUE(Results().empty());
  EXPECT_TRUE(state_.hasResults);
}

TEST_F(ScreenRunTest, CancelStopsTheGatheringAndTheRun) {
  // Set before the run: the gathering stops at its first row.
  state_.cancel = 1;
  EXPECT_EQ(1, RunScreen(state_, Request("[All Securities]")));
  EXPECT_EQ((std::vector<std::string>{"start 0", "clear"}), sink_->events);
  EXPECT_FALSE(state_.hasResults);
  EXPECT_EQ(0, ProcessorPaused.load());

  // Set at the fifth security: the run stops there, leaves the list empty and shows no box.
  class CancelAt : public RecordingSink {
   public:
    explicit CancelAt(ScreenerRunState& s) : state(s) {}
    void Progress(int32_t item, int32_t items) override {
      RecordingSink::Progress(item, items);
      if (item == 5) state.cancel = 1;
    }
    ScreenerRunState& state;
  };
  auto cancelAt = std::make_shared<CancelAt>(state_);
  state_.sink = cancelAt;
  state_.cancel = 0;
  EXPECT_EQ(0, RunScreen(state_, Request("[All Securities]")));
  EXPECT_EQ((std::vector<std::string>{"start 0", "start 33", "clear"}), cancelAt->events);
  EXPECT_FALSE(state_.hasResults);
  EXPECT_EQ(0u, boxes_.Count());
}

TEST_F(ScreenRunTest, ThreeQuickCalculatesRunTheFirstAndTheLast) {
  // The first run waits in its start until the other two are posted.
  class Gate : public RecordingSink {
   public:
    void Start(int32_t items) override {
      RecordingSink::Start(items);
      if (items != 0) return;
      std::unique_lock lock(mutex);
      ++starts;
      changed.notify_all();
      changed.wait(lock, [&] { return open || starts > 1; });
    }
    void ShowResults() override {
      std::lock_guard lock(mutex);
      ++shows;
      changed.notify_all();
    }
    std::mutex mutex;
    std::condition_variable changed;
    int starts = 0;
    int shows = 0;
    bool open = false;
  };
  auto gate = std::make_shared<Gate>();
  auto state = std::make_shared<ScreenerRunState>();
  state->sink = gate;
  ScreenerWorker worker(state);
  ScreenRequest first = Request("Tech");
  ScreenRequest second = Request("[All Securities]");
  second.selection = "close < 0";
  ScreenRequest third = Request("[All Securities]");
  third.selection = "close > 0";
  worker.Post(first);
  {
    std::unique_lock lock(gate->mutex);
    gate->changed.wait(lock, [&] { return gate->starts == 1; });
  }
  worker.Post(second);
  worker.Post(third);
  {
    std::lock_guard lock(gate->mutex);
    gate->open = true;
    gate->changed.notify_all();
  }
  {
    std::unique_lock lock(gate->mutex);
    ASSERT_TRUE(gate->changed.wait_for(lock, std::chrono::seconds(60), [&] { return gate->shows == 2; }));
  }
  EXPECT_TRUE(worker.Stop());
  EXPECT_EQ(2, worker.RunsStarted());
  std::lock_guard lock(state->resultsMutex);
  EXPECT_EQ(32u, state->results.size());  // every security with a bar on the date
}

TEST(ScreenerListTest, SortingByEachColumnWithTiesInSymbolOrder) {
  std::vector<ScreenResult> results(4);
  const char* symbols[] = {"dd", "BB", "aa", "CC"};
  const char* descriptions[] = {"Zulu", "alpha", "Mike", "Bravo"};
  const double closes[] = {10, 2.5, -3, 100};
  const double ranks[] = {1, 5, 1, -2};
  for (size_t i = 0; i < results.size(); ++i) {
    std::snprintf(results[i].symbol, sizeof results[i].symbol, "%s", symbols[i]);
    std::snprintf(results[i].description, sizeof results[i].description, "%s", descriptions[i]);
    results[i].close = closes[i];
    results[i].rankValues[0] = ranks[i];
    results[i].rankValues[1] = closes[i] * 1000;
  }
  struct Case {
    int column;
    bool ascending;
    std::vector<size_t> rows;
  } cases[] = {
      {0, true, {2, 1, 3, 0}},   // symbols, letter case ignored
      {1, true, {1, 3, 2, 0}},   // descriptions
      {2, true, {2, 1, 0, 3}},   // closes, negative first
      {2, false, {3, 0, 1, 2}},
      {3, true, {3, 2, 0, 1}},   // equal ranks of aa and dd in symbol order
      {3, false, {1, 0, 2, 3}},  // the whole order reversed
      {4, false, {3, 0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.column << (c.ascending ? " up" : " down"));
    EXPECT_EQ(c.rows, SortScreenResults(results, ScreenerSortOrder{c.column, c.ascending}));
  }

  ScreenerSortOrder order;  // a new window: the first rank column, descending
  EXPECT_EQ(3, order.column);
  EXPECT_FALSE(order.ascending);
  order.Click(3);
  EXPECT_TRUE(order.ascending);
  order.Click(0);
  EXPECT_TRUE(order.ascending);
  order.Click(0);
  EXPECT_FALSE(order.ascending);
  order.Click(1);
  EXPECT_TRUE(order.ascending);
  order.Click(2);
  EXPECT_FALSE(order.ascending);
  order.Click(4);
  EXPECT_FALSE(order.ascending);
}

TEST(ScreenerListTest, RowTextsAndCsvCells) {
  ScreenResult r;
  std::snprintf(r.symbol, sizeof r.symbol, "IBM");
  std::snprintf(r.description, sizeof r.description, "Intl. Business");
  r.close = 123.456789;
  r.rankValues[0] = -0.5;
  r.rankValues[1] = 2;
  EXPECT_EQ((std::vector<std::string>{"IBM", "Intl. Business", "123.4568", "-0.500000", "2.000000"}),
            ScreenerRowTexts(r, 2));
  struct Case {
    std::string text;
    std::string cell;
  } cases[] = {
      {"Widgets (\"new\")", "\"Widgets ('new')\""},
      {"1,234.50", "1234.50"},
      {"$1,234.50", "1234.50"},
      {"-12.5", "-12.5"},
      {"-2.50%", "-2.50%"},
      {"-close > 2", "'-close > 2"},
      {"=cmd|' /c calc'!A0", "'=cmd|' /c calc'!A0"},
      {"+A1", "'+A1"},
      {"@SUM(A1)", "\"'@SUM(A1)\""},
      {"Acme, Inc.", "Acme Inc."},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.cell, TempCsvCell(c.text, '$')) << c.text;
}

TEST(ScreenerListTest, ExportTakesTheFirstFreeTemporaryName) {
  TempDir dir;
  const std::string folder = dir.str();
  std::ofstream(folder + "temp1.csv") << "held";
  std::string path;
  ASSERT_EQ(0, WriteTempCsv({"Symbol", "Description", "Close Price", "=Rank"},
                                  {{"IBM", "Big (\"Blue\")", "1,234.50", "-1.000000"}, {"AA", "Alcoa", "5.0000", "2"}},
                                  folder, '$', &path));
  EXPECT_EQ(folder + "temp2.csv", path);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ("Symbol,Description,Close Price,'=Rank\nIBM,\"Big ('Blue')\",1234.50,-1.000000\nAA,Alcoa,5.0000,2\n",
            text.str());
  std::ifstream held(folder + "temp1.csv");
  std::string first;
  held >> first;
  EXPECT_EQ("held", first);

  // Every name taken: the export fails and writes nothing.
  for (int n = 1; n <= 999; ++n) std::ofstream(folder + "temp" + std::to_string(n) + ".csv") << "x";
  EXPECT_EQ(1, WriteTempCsv({"Symbol"}, {{"IBM"}}, folder, '$', &path));
  std::ifstream last(folder + "temp999.csv");
  std::string x;
  last >> x;
  EXPECT_EQ("x", x);
}

}  // namespace
}  // namespace mv::test
