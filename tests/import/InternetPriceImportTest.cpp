// The internet price import end to end: symbols from table sym and the two list files, answers
// from the scripted HTTP server on 127.0.0.1 (slow, failing, stalled and garbled ones among
// them), the real price files and tables, and the job's stop, pause and failure rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/Dates.h"
#include "core/Folders.h"
#include "core/JobControl.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/TableRows.h"
#include "import/DownloadTemplate.h"
#include "import/ImportFixture.h"
#include "import/InternetAnswers.h"
#include "import/InternetPriceImport.h"
#include "jobs/Controller.h"
#include "jobs/ImportSchedulePages.h"
#include "jobs/JobQueue.h"
#include "prices/PriceFile.h"
#include "support/FileSizeLimit.h"
#include "support/HttpPeer.h"
#include "support/TestDataFolder.h"

namespace mv {
namespace {

using test::HttpAnswer;

constexpr int32_t kRunFirst = 20240101;
constexpr int32_t kRunLast = 20240331;

// The path the built-in Yahoo! Finance template asks for, written out from its GET line.
std::string YahooPath(const std::string& symbol, int32_t begin, int32_t end) {
  char path[300];
  std::snprintf(path, sizeof path, "/table.csv?s=%s&d=%d&e=%d&f=%d&g=d&a=%d&b=%d&c=%d&ignore=.csv", symbol.c_str(),
                end / 100 % 100 - 1, end % 100, end / 10000, begin / 100 % 100 - 1, begin % 100, begin / 10000);
  return path;
}

// A symbol's history as the server holds it: consecutive days with two-decimal prices.
std::vector<Prices> ServedBars(int k, int32_t firstDay, int count) {
  std::vector<Prices> bars;
  for (int i = 0; i < count; ++i) {
    Prices bar{};
    bar.date = DayNumberToDateInt(DateIntToDayNumber(firstDay) + i);
    bar.close = 10 + k + i * 0.25;
    bar.open = bar.close - 0.1;
    bar.high = bar.close + 0.5;
    bar.low = bar.close - 0.6;
    bar.volume = 1000 + i;
    bars.push_back(bar);
  }
  return bars;
}

// The answer: header, then the lines (newest first when asked), the adjusted close equal to the
// close, CR LF line ends.
std::string YahooAnswer(const std::vector<Prices>& bars, bool newestFirst) {
  std::string text = "Date,Open,High,Low,Close,Volume,Adj Close\r\n";
  std::vector<Prices> order = bars;
  if (newestFirst) std::reverse(order.begin(), order.end());
  for (const Prices& b : order) {
    char line[200];
    std::snprintf(line, sizeof line, "%04d-%02d-%02d,%.2f,%.2f,%.2f,%.2f,%d,%.2f\r\n", b.date / 10000,
                  b.date / 100 % 100, b.date % 100, b.open, b.high, b.low, b.close, b.volume, b.close);
    text += line;
  }
  return text;
}

class InternetPriceImportTest : public test::ImportTablesTest {
 protected:
  // The price file through the program's reader, with room for the few bars these tests store.
  static std::vector<Prices> StoredBars(int32_t ident) {
    std::vector<Prices> bars(500);
    const int n = ReadPriceFile(nullptr, ident, nullptr, bars.data(), static_cast<int>(bars.size()), PERIOD_DAILY,
                                nullptr);
    bars.resize(static_cast<size_t>(std::max(n, 0)));
    return bars;
  }

  void SetUp() override {
    test::ImportTablesTest::SetUp();
    ASSERT_GT(server_.Port(), 0) << "the HTTP server did not start";
    EXPECT_EQ(WriteCommonIniValue(kDownloadServersSection, kYahooServerKey,
                                  "127.0.0.1:" + std::to_string(server_.Port())),
              0);
    request_.source = SOURCE_YAHOO;
    request_.country = "United States";
    request_.firstDate = kRunFirst;
    request_.lastDate = kRunLast;
    request_.timeoutSeconds = 1;
  }

  void WriteList(const std::string& file, const std::string& lines, bool indexes = false) {
    const std::string path = InternetListPath(SOURCE_YAHOO, "United States", indexes, file);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << SymbolListTemplate(indexes) << lines;
  }

  PriceImportOutcome Run(int32_t threads, test::RecordingContext* context = nullptr) {
    PriceImportOutcome outcome = PriceImportOutcome::Failed;
    test::RecordingContext& used = context != nullptr ? *context : context_;
    std::thread job([&] { outcome = RunInternetPriceImport(request_, used, threads); });
    job.join();
    return outcome;
  }

  // Queues the request as the dialog does and runs it through the job controller.
  void RunThroughQueue() {
    RegisterInternetPriceImports();
    ClearJobQueueKeys();
    ResetProcessorStatus();
    StartupInProgress = 0;
    ASSERT_EQ(QueueImportPricesJob(nullptr, request_), 0);
    RunQueuedJob(ListJobQueueKeys().at(0));
    ClearJobQueueKeys();
    CurrentJobRequest = nullptr;
  }

  // A stored symbol: its sym row and its price file of the bars.
  static void PutStored(int32_t ident, const char* symbol, const std::vector<Prices>& bars) {
    SecurityRecord row{};
    row.ident = ident;
    test::Text(row.symbol, symbol);
    row.category = SECURITY_STOCK;
    row.firstdate = bars.front().date;
    row.lastdate = bars.back().date;
    row.totdays = static_cast<int32_t>(bars.size());
    test::Put(SecuritiesDb, row);
    ASSERT_EQ(RewritePriceFile(nullptr, ident, symbol, bars.data(), static_cast<int>(bars.size())), 0);
  }

  static std::string FileBytes(int32_t ident) {
    std::ifstream in(MakePriceFilePath(ident), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }

  int RebuildJobs() {
    int n = 0;
    for (const QueueRow& row : ListQueueRecords()) n += row.job.type == JOB_REBUILD_INDEXES;
    return n;
  }

  int Count(const std::string& text) {
    const std::vector<std::string> events = EventTexts();
    return static_cast<int>(std::count(events.begin(), events.end(), text));
  }

  test::TestDataFolder data_;
  test::HttpPeer server_;
  test::RecordingContext context_;
  ImportPricesJobRequest request_;
};

TEST_F(InternetPriceImportTest, TwoAndTwentyThreadsStoreTheSameFilesAndGiveUpOnBadSymbols) {
  constexpr int kSymbols = 200;
  std::map<std::string, std::vector<HttpAnswer>> routes;
  std::map<std::string, std::vector<Prices>> expected;
  std::string list;
  for (int k = 0; k < kSymbols; ++k) {
    const std::string symbol = "S" + std::to_string(k);
    const std::vector<Prices> bars = ServedBars(k, 20240105, 40 + k % 7);
    HttpAnswer answer(200, YahooAnswer(bars, k % 2 == 0), k % 10 == 0 ? 0.05 : 0);
    if (k % 100 == 7) {
      // Stalls mid-body once (ended by the one-second time-out), then answers.
      routes[YahooPath(symbol, kRunFirst, kRunLast)] = {HttpAnswer(200, answer.body, 0, "stall"), answer};
    } else if (k % 50 == 9) {
      // Fails twice, then answers.
      routes[YahooPath(symbol, kRunFirst, kRunLast)] = {HttpAnswer(500, "busy"), HttpAnswer(503, ""), answer};
    } else {
      routes[YahooPath(symbol, kRunFirst, kRunLast)] = {answer};
    }
    expected[symbol] = bars;
    list += symbol + ",NYSE,Company " + std::to_string(k) + "\n";
  }
  routes[YahooPath("DOWN", kRunFirst, kRunLast)] = {HttpAnswer(500, "down")};
  routes[YahooPath("JUNK", kRunFirst, kRunLast)] = {HttpAnswer(200, "\x01\x02 garbage without a table\n")};
  routes[YahooPath("NONE", kRunFirst, kRunLast)] = {HttpAnswer(200, "<html>No such symbol</html>")};
  list += "DOWN,NYSE,Down\nJUNK,NYSE,Junk\nNONE,NYSE,None\n";
  server_.Answer(routes, HttpAnswer(404, ""));
  WriteList("all.csv", list);
  request_.folder = "all.csv";

  std::map<std::string, std::vector<Prices>> stored[2];
  const int32_t threadCounts[] = {2, 20};
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(threadCounts[pass]);
    request_.clearPrevious = pass == 0 ? 0 : 2;  // the second run starts from empty tables
    ResetJobFlags();
    events_.Clear();
    if (pass == 1) server_.Answer(routes, HttpAnswer(404, ""));  // the answers start over
    test::RecordingContext context;
    ASSERT_EQ(Run(threadCounts[pass], &context), PriceImportOutcome::Finished) << JobErrorText.Get();
    EXPECT_EQ(JobCompleted.load(), 1);
    std::map<std::string, SecurityRecord> rows;
    for (const SecurityRecord& row : Rows()) rows[row.symbol] = row;
    for (const auto& [symbol, bars] : expected) {
      const SecurityRecord row = rows[symbol];
      ASSERT_NE(row.ident, 0) << symbol;
      stored[pass][symbol] = StoredBars(row.ident);
      EXPECT_EQ(row.firstdate, bars.front().date);
      EXPECT_EQ(row.lastdate, bars.back().date);
      EXPECT_EQ(row.totdays, static_cast<int32_t>(bars.size()));
      EXPECT_EQ(std::string(row.desc), "Company " + symbol.substr(1));
    }
    EXPECT_EQ(rows.size(), expected.size());  // none for DOWN, JUNK and NONE
    // One exchange for every symbol of the list.
    ASSERT_EQ(Exchanges().size(), 1u);
    EXPECT_EQ(rows["S0"].exchange, Exchanges()[0].ident);
    EXPECT_EQ(rows["S199"].exchange, Exchanges()[0].ident);
    EXPECT_EQ(Count("Unable to obtain prices for DOWN after 3 attempts."), 1);
    EXPECT_EQ(Count("Unable to obtain prices for JUNK after 3 attempts."), 1);
    EXPECT_EQ(Count("No prices available for symbol NONE from 01/01/2024 to 03/31/2024."), 1);
    const std::vector<std::string> detail = context.Texts(PROGRESS_DETAIL1);
    ASSERT_FALSE(detail.empty());
    EXPECT_EQ(detail.back(), std::to_string(kSymbols + 3) + " of " + std::to_string(kSymbols + 3));
  }
  // Every stored file holds the served bars, oldest first, in single precision.
  for (const auto& [symbol, bars] : expected) {
    SCOPED_TRACE(symbol);
    ASSERT_EQ(stored[0][symbol].size(), bars.size());
    for (size_t i = 0; i < bars.size(); ++i) {
      const Prices& got = stored[0][symbol][i];
      EXPECT_EQ(got.date, bars[i].date);
      EXPECT_FLOAT_EQ(static_cast<float>(got.close), static_cast<float>(bars[i].close));
      EXPECT_FLOAT_EQ(static_cast<float>(got.open), static_cast<float>(bars[i].open));
      EXPECT_FLOAT_EQ(static_cast<float>(got.high), static_cast<float>(bars[i].high));
      EXPECT_FLOAT_EQ(static_cast<float>(got.low), static_cast<float>(bars[i].low));
      EXPECT_EQ(got.volume, bars[i].volume);
    }
    ASSERT_EQ(stored[1][symbol].size(), stored[0][symbol].size());
    EXPECT_EQ(0, std::memcmp(stored[1][symbol].data(), stored[0][symbol].data(),
                             stored[0][symbol].size() * sizeof(Prices)));
  }
  // The answer that failed is asked three times, the error answer once.
  const std::vector<std::string> log = server_.Log();
  EXPECT_EQ(std::count(log.begin(), log.end(), YahooPath("NONE", kRunFirst, kRunLast)), 2);  // once a run
  EXPECT_EQ(std::count(log.begin(), log.end(), YahooPath("DOWN", kRunFirst, kRunLast)), 6);
  EXPECT_GE(RebuildJobs(), 1);
  EXPECT_FALSE(std::filesystem::exists(data_.Path() + "temp/yahoo100.txt"));
}

TEST_F(InternetPriceImportTest, TwentyOneFailuresInARowEndTheJob) {
  std::string list;
  for (int k = 0; k < 30; ++k) list += "F" + std::to_string(k) + ",,\n";
  WriteList("failing.csv", list);
  request_.folder = "failing.csv";
  server_.Answer({}, HttpAnswer(500, "down"));
  EXPECT_EQ(Run(4), PriceImportOutcome::Failed);
  EXPECT_EQ(JobFailed.load(), 1);
  EXPECT_EQ(JobErrorText.Get(), kExcessiveFailures);
  EXPECT_EQ(RebuildJobs(), 0);
  EXPECT_EQ(Rows().size(), 0u);
}

TEST_F(InternetPriceImportTest, AMissingListEndsTheJobBeforeAnythingIsRemoved) {
  PutSymbol(5, "KEEP", 31);
  request_.clearPrevious = 2;
  request_.folder = "missing.csv";
  EXPECT_EQ(Run(2), PriceImportOutcome::Failed);
  EXPECT_EQ(JobErrorText.Get(),
            "Unable to open specified Securities File: " + InternetListPath(SOURCE_YAHOO, "United States", false,
                                                                            "missing.csv"));
  EXPECT_EQ(Row("KEEP").ident, 5);
  // A list name that leaves the list folder is not opened.
  WriteList("real.csv", "IBM,,\n");
  ResetJobFlags();
  request_.folder = "../Stock/real.csv";
  EXPECT_EQ(Run(2), PriceImportOutcome::Failed);
  EXPECT_EQ(JobErrorText.Get().rfind("Unable to open specified Securities File: ", 0), 0u);
  EXPECT_EQ(Row("KEEP").ident, 5);
  EXPECT_TRUE(server_.Log().empty());
}

TEST_F(InternetPriceImportTest, APauseAtTheStartHoldsDownloadsBackAndAStopEndsThoseUnderWay) {
  std::string list;
  for (int k = 0; k < 10; ++k) list += "W" + std::to_string(k) + ",,\n";
  WriteList("slow.csv", list);
  request_.folder = "slow.csv";
  request_.timeoutSeconds = 120;
  server_.Answer({}, HttpAnswer(200, "late", 60));
  // Paused at the start: nothing is asked for until the pause ends.
  context_.paused = true;
  context_.onPauseStep = [&](int step) {
    if (step < 3) return;
    EXPECT_TRUE(server_.Log().empty());
    context_.paused = false;
  };
  std::thread stopper([&] {
    while (server_.Log().size() < 4) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    context_.stop = true;
  });
  EXPECT_EQ(Run(4), PriceImportOutcome::Stopped);
  stopper.join();
  EXPECT_EQ(context_.Texts(PROGRESS_STATUS_LINE).back(), "Stopping...");
  EXPECT_EQ(RebuildJobs(), 0);
  // Cut short by the stop, the downloads under way are no failures of the server.
  for (const std::string& text : EventTexts()) EXPECT_EQ(text.find("Unable to"), std::string::npos) << text;
}

TEST_F(InternetPriceImportTest, APauseDuringTheRunHoldsTheDownloadThreadsBack) {
  std::string list;
  for (int k = 0; k < 16; ++k) list += "P" + std::to_string(k) + ",,\n";
  WriteList("paused.csv", list);
  request_.folder = "paused.csv";
  server_.Answer({}, HttpAnswer(200, YahooAnswer(ServedBars(2, 20240105, 10), false), 0.02));
  std::thread pauser([&] {
    while (server_.Log().size() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    context_.paused = true;
    const size_t atPause = server_.Log().size();
    // A window to see requests that should not come: each of the two threads may still send the
    // one it took before the pause, and nothing more.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LE(server_.Log().size(), atPause + 2);
    context_.paused = false;
  });
  EXPECT_EQ(Run(2), PriceImportOutcome::Finished) << JobErrorText.Get();
  pauser.join();
  EXPECT_EQ(Rows().size(), 16u);
}

TEST_F(InternetPriceImportTest, StoredSymbolsAreUpdatedFromTheirLastDaysOrFetchedWhole) {
  // Three symbols in table sym with prices up to 31 January 2024.
  const std::vector<Prices> history = ServedBars(1, 20240101, 31);
  const std::vector<Prices> more = ServedBars(1, 20240101, 45);
  struct Stored {
    int32_t ident;
    const char* symbol;
  } symbols[] = {{11, "AAA"}, {12, "BBB"}, {13, "CUR"}};
  for (const Stored& s : symbols) {
    SecurityRecord row{};
    row.ident = s.ident;
    test::Text(row.symbol, s.symbol);
    row.category = SECURITY_STOCK;
    row.firstdate = 20240101;
    // CUR is up to date already and is not asked for.
    row.lastdate = std::string(s.symbol) == "CUR" ? kRunLast : 20240131;
    row.totdays = 31;
    test::Put(SecuritiesDb, row);
    ASSERT_EQ(RewritePriceFile(nullptr, s.ident, s.symbol, history.data(), static_cast<int>(history.size())), 0);
  }

  const int32_t updateBegin = 20240121;  // ten days before the last stored date
  std::vector<Prices> changed(more.begin() + 20, more.end());
  changed[8].close += 1;  // 28 January differs from the stored day
  changed[8].high += 1;
  server_.Answer({{YahooPath("AAA", updateBegin, kRunLast),
                   {HttpAnswer(200, YahooAnswer(std::vector<Prices>(more.begin() + 20, more.end()), true))}},
                  {YahooPath("BBB", updateBegin, kRunLast), {HttpAnswer(200, YahooAnswer(changed, false))}},
                  {YahooPath("BBB", kRunFirst, kRunLast), {HttpAnswer(200, YahooAnswer(more, false))}}},
                 HttpAnswer(404, ""));
  ASSERT_EQ(Run(2), PriceImportOutcome::Finished) << JobErrorText.Get();

  const std::vector<Prices> aaa = StoredBars(11);
  ASSERT_EQ(aaa.size(), more.size());
  EXPECT_EQ(aaa.back().date, 20240214);
  EXPECT_EQ(Row("AAA").lastdate, 20240214);
  // BBB's last days did not line up: fetched again from the run's first date.
  EXPECT_EQ(Count("Price change detected in last 5 days for symbol BBB. Adding to end of queue for full import."), 1);
  const std::vector<Prices> bbb = StoredBars(12);
  ASSERT_EQ(bbb.size(), more.size());
  EXPECT_FLOAT_EQ(static_cast<float>(bbb[27].close), static_cast<float>(more[27].close));
  EXPECT_EQ(Row("BBB").firstdate, 20240101);
  EXPECT_EQ(Row("BBB").totdays, 45);
  const std::vector<std::string> log = server_.Log();
  EXPECT_EQ(std::count(log.begin(), log.end(), YahooPath("BBB", kRunFirst, kRunLast)), 1);
  for (const std::string& path : log) EXPECT_EQ(path.find("s=CUR"), std::string::npos);
}

// A context that lets another writer change table sym once the run has read the rows and queued
// the symbols, before the first download.
class WriterDuringRunContext : public test::RecordingContext {
 public:
  void Progress(int kind, const std::string& text, int32_t number) override {
    test::RecordingContext::Progress(kind, text, number);
    if (kind == PROGRESS_STATUS_LINE && text == "Import Prices..." && meanwhile) std::exchange(meanwhile, nullptr)();
  }
  std::function<void()> meanwhile;
};

// Rows that someone else makes or changes during the run: a row made for a listed symbol is used
// as it is (its file written under its ident, no second row); one made with prices up to the
// run's last date is passed over; a stored symbol renamed meanwhile keeps its new name and
// exchange while the run writes its dates.
TEST_F(InternetPriceImportTest, RowsThatAnotherWriterMakesOrChangesDuringTheRunAreKept) {
  SecurityRecord old{};
  old.ident = 11;
  test::Text(old.symbol, "OLDX");
  test::Text(old.desc, "Old name");
  test::Text(old.exclude, "Y");  // excluded: fetched whole
  old.category = SECURITY_STOCK;
  old.firstdate = 20240101;
  old.lastdate = 20240110;
  old.totdays = 10;
  test::Put(SecuritiesDb, old);
  const std::vector<Prices> stored = ServedBars(1, 20240101, 10);
  ASSERT_EQ(RewritePriceFile(nullptr, 11, "OLDX", stored.data(), static_cast<int>(stored.size())), 0);

  std::map<std::string, std::vector<HttpAnswer>> routes;
  const std::vector<Prices> served = ServedBars(2, 20240105, 30);
  for (const char* symbol : {"OLDX", "FIRST", "LATE", "DONE"})
    routes[YahooPath(symbol, kRunFirst, kRunLast)] = {HttpAnswer(200, YahooAnswer(served, true))};
  server_.Answer(routes, HttpAnswer(404, ""));
  WriteList("meanwhile.csv", "FIRST,NYSE,First\nLATE,NYSE,Late\nDONE,NYSE,Done\n");
  request_.folder = "meanwhile.csv";

  WriterDuringRunContext context;
  context.meanwhile = [] {
    DatabaseLockGuard lock;
    SecurityRecord late{};
    late.ident = 77;
    test::Text(late.symbol, "LATE");
    test::Text(late.desc, "Made meanwhile");
    late.category = SECURITY_FUTURE;
    test::Put(SecuritiesDb, late);
    SecurityRecord done{};
    done.ident = 78;
    test::Text(done.symbol, "DONE");
    done.category = SECURITY_STOCK;
    done.firstdate = 20240301;
    done.lastdate = kRunLast;
    done.totdays = 5;
    test::Put(SecuritiesDb, done);
    SecurityRecord renamed = Row("OLDX");
    test::Text(renamed.desc, "Renamed meanwhile");
    renamed.exchange = 9;
    LocalTableHandle local(&SecuritiesDb);
    std::string error;
    ASSERT_EQ(cbupdate(nullptr, &local.handle, &renamed, nullptr, 0, &error), 0) << error;
  };
  ASSERT_EQ(Run(1, &context), PriceImportOutcome::Finished) << JobErrorText.Get();
  EXPECT_FALSE(context.meanwhile);  // the other writer came in
  ASSERT_EQ(Rows().size(), 4u);

  const SecurityRecord late = Row("LATE");
  EXPECT_EQ(late.ident, 77);
  EXPECT_STREQ(late.desc, "Made meanwhile");
  EXPECT_EQ(late.category, SECURITY_FUTURE);
  EXPECT_EQ(late.totdays, 30);
  EXPECT_EQ(late.lastdate, served.back().date);
  EXPECT_EQ(StoredBars(77).size(), 30u);

  const SecurityRecord done = Row("DONE");
  EXPECT_EQ(done.ident, 78);
  EXPECT_EQ(done.totdays, 5);
  EXPECT_EQ(done.lastdate, kRunLast);
  EXPECT_FALSE(std::filesystem::exists(MakePriceFilePath(78)));

  const SecurityRecord renamed = Row("OLDX");
  EXPECT_STREQ(renamed.desc, "Renamed meanwhile");
  EXPECT_EQ(renamed.exchange, 9);
  EXPECT_STREQ(renamed.exclude, "");
  EXPECT_EQ(renamed.lastdate, served.back().date);
  EXPECT_EQ(renamed.totdays, static_cast<int32_t>(StoredBars(11).size()));

  const SecurityRecord first = Row("FIRST");
  EXPECT_NE(first.ident, 0);
  EXPECT_EQ(first.totdays, 30);
  EXPECT_EQ(StoredBars(first.ident).size(), 30u);
}

TEST_F(InternetPriceImportTest, IndexesComeFromTheirListUnderTheServicesSymbol) {
  WriteList("idx.csv", "SPX,^GSPC,S&P 500\nDJI,,Dow Jones\nBAD\"X,,Bad\nCTL\x01Z,,Control\n", true);
  request_.indexListFile = "idx.csv";
  const std::vector<Prices> bars = ServedBars(3, 20240110, 20);
  server_.Answer({{YahooPath("%5EGSPC", kRunFirst, kRunLast), {HttpAnswer(200, YahooAnswer(bars, false))}},
                  {YahooPath("DJI", kRunFirst, kRunLast), {HttpAnswer(200, YahooAnswer(bars, true))}}},
                 HttpAnswer(404, ""));
  ASSERT_EQ(Run(3), PriceImportOutcome::Finished) << JobErrorText.Get();
  const SecurityRecord spx = Row("SPX");
  ASSERT_NE(spx.ident, 0);
  EXPECT_EQ(spx.category, SECURITY_INDEX);
  EXPECT_EQ(std::string(spx.desc), "S&P 500");
  EXPECT_EQ(spx.totdays, 20);
  EXPECT_EQ(StoredBars(spx.ident).size(), 20u);
  EXPECT_NE(Row("DJI").ident, 0);
  EXPECT_EQ(Count("Symbol BAD\"X contains invalid character: \""), 1);
  EXPECT_EQ(Count("Symbol CTL\\x01Z contains invalid character: \\x01"), 1);
  EXPECT_EQ(Rows().size(), 2u);
}

// Answers cut inside a line or holding "null" lines, through the job the dialog queues: a cut
// answer is asked for again and, cut every time, given up with the stored history untouched; a
// null line is left out and named in the event log while the rest is stored.
TEST_F(InternetPriceImportTest, CutAndNullAnswersStoreNothingFalse) {
  const std::vector<Prices> history = ServedBars(1, 20240101, 31);
  const std::vector<Prices> more = ServedBars(1, 20240101, 45);
  for (const auto& [ident, symbol] : {std::pair<int32_t, const char*>{11, "CUT"}, {12, "NUL"}}) {
    SecurityRecord row{};
    row.ident = ident;
    test::Text(row.symbol, symbol);
    row.category = SECURITY_STOCK;
    row.firstdate = 20240101;
    row.lastdate = 20240131;
    row.totdays = 31;
    test::Put(SecuritiesDb, row);
    ASSERT_EQ(RewritePriceFile(nullptr, ident, symbol, history.data(), static_cast<int>(history.size())), 0);
  }
  const int32_t updateBegin = 20240121;
  const std::vector<Prices> recent(more.begin() + 20, more.end());
  // Newest first and cut inside the line of 21 January: the answer's oldest lines are lost.
  std::string cut = YahooAnswer(recent, true);
  cut = cut.substr(0, cut.rfind("2024-01-21,") + std::string("2024-01-21,10.0").size());
  std::string nulled = YahooAnswer(recent, false);
  const size_t at = nulled.find("2024-02-05,");
  nulled.replace(at, nulled.find("\r\n", at) - at, "2024-02-05,null,null,null,null,null,null");
  server_.Answer({{YahooPath("CUT", updateBegin, kRunLast), {HttpAnswer(200, cut)}},
                  {YahooPath("CUT", kRunFirst, kRunLast), {HttpAnswer(200, cut)}},
                  {YahooPath("NUL", updateBegin, kRunLast), {HttpAnswer(200, nulled)}}},
                 HttpAnswer(404, ""));
  RunThroughQueue();

  // CUT: the history as it was, byte for byte in its records.
  std::string symbol;
  const std::vector<test::RawRecord> cutFile = test::DecodeFile(MakePriceFilePath(11), &symbol);
  ASSERT_EQ(cutFile.size(), history.size());
  for (size_t i = 0; i < history.size(); ++i) {
    EXPECT_EQ(cutFile[i].date, history[i].date) << i;
    EXPECT_FLOAT_EQ(cutFile[i].close, static_cast<float>(history[i].close)) << i;
  }
  EXPECT_EQ(Row("CUT").totdays, 31);
  EXPECT_EQ(Row("CUT").lastdate, 20240131);
  // NUL: every bar but 5 February, none of them zero.
  const std::vector<test::RawRecord> nulFile = test::DecodeFile(MakePriceFilePath(12), &symbol);
  ASSERT_EQ(nulFile.size(), more.size() - 1);
  for (const test::RawRecord& r : nulFile) {
    EXPECT_NE(r.date, 20240205);
    EXPECT_GT(r.close, 0.0f) << r.date;
    EXPECT_GT(r.low, 0.0f) << r.date;
  }
  EXPECT_EQ(nulFile.back().date, 20240214);
  EXPECT_EQ(Count("Invalid Open Price found in the answer for symbol NUL.  Record not added: "
                  "2024-02-05,null,null,null,null,null,null"),
            1)
      << ::testing::PrintToString(EventTexts());
}

// Days from the first with one-digit prices, so that an answer line (23 bytes) is shorter than
// the price record it becomes (28 bytes): a download fits where its price file does not.
std::vector<Prices> DigitBars(int32_t firstDay, int32_t lastDay) {
  std::vector<Prices> bars;
  const DayNumber first = DateIntToDayNumber(firstDay);
  for (DayNumber d = first; d <= DateIntToDayNumber(lastDay); ++d) {
    Prices bar{};
    bar.date = DayNumberToDateInt(d);
    bar.open = bar.high = bar.low = bar.close = 1 + static_cast<int>(d - first) % 9;
    bar.volume = 1;
    bars.push_back(bar);
  }
  return bars;
}

std::string DigitAnswer(const std::vector<Prices>& bars) {
  std::string text = "Date,Open,High,Low,Close,Volume,Adj Close\n";
  for (const Prices& b : bars) {
    char line[64];
    const int v = static_cast<int>(b.close);
    std::snprintf(line, sizeof line, "%04d-%02d-%02d,%d,%d,%d,%d,1,%d\n", b.date / 10000, b.date / 100 % 100,
                  b.date % 100, v, v, v, v, v);
    text += line;
  }
  return text;
}

// An update on a full disk (the file size limit stands in for it: the downloads fit, no price
// file does): the days appended to two stored files, the full rewrite after a price change and
// a new symbol's file all fail. The job ends failed naming the four, one event-log line names
// each file, no message box comes, and the stored files and rows stay byte for byte. Once the
// disk has room again the same job updates them.
TEST_F(InternetPriceImportTest, AFullDiskFailsTheUpdateOnceAndKeepsTheStoredFiles) {
  constexpr int32_t kFirst = 20180101, kStoredLast = 20240131, kServedLast = 20240214;
  constexpr rlim_t kLimit = 58000;
  request_.firstDate = kFirst;
  const std::vector<Prices> stored = DigitBars(kFirst, kStoredLast);
  const std::vector<Prices> served = DigitBars(kFirst, kServedLast);
  ASSERT_GT(PRICE_HEADER_SIZE + stored.size() * PRICE_RECORD_SIZE, kLimit);
  ASSERT_LT(DigitAnswer(served).size(), kLimit);
  const std::vector<std::pair<int32_t, const char*>> symbols = {{11, "AP1"}, {12, "AP2"}, {13, "CHG"}};
  for (const auto& [ident, symbol] : symbols) PutStored(ident, symbol, stored);
  WriteList("new.csv", "NEW,,New one\n");
  request_.folder = "new.csv";

  const int32_t updateBegin = 20240121;
  const std::vector<Prices> recent(served.end() - 25, served.end());
  std::vector<Prices> changed = recent;
  changed[7].close = changed[7].open = changed[7].high = changed[7].low =
      static_cast<int>(changed[7].close) % 9 + 1;
  server_.Answer({{YahooPath("AP1", updateBegin, kRunLast), {HttpAnswer(200, DigitAnswer(recent))}},
                  {YahooPath("AP2", updateBegin, kRunLast), {HttpAnswer(200, DigitAnswer(recent))}},
                  {YahooPath("CHG", updateBegin, kRunLast), {HttpAnswer(200, DigitAnswer(changed))}},
                  {YahooPath("CHG", kFirst, kRunLast), {HttpAnswer(200, DigitAnswer(served))}},
                  {YahooPath("NEW", kFirst, kRunLast), {HttpAnswer(200, DigitAnswer(served))}}},
                 HttpAnswer(404, ""));
  std::map<int32_t, std::string> before;
  for (const auto& [ident, symbol] : symbols) before[ident] = FileBytes(ident);
  {
    test::FileSizeLimit full(kLimit);
    RunThroughQueue();
  }
  EXPECT_TRUE(JobFailed.load());
  EXPECT_EQ(JobErrorText.Get(),
            "Unable to write the prices of 4 securities (see the event log); their stored prices are kept.");
  EXPECT_EQ(Count("Processing completed successfully for Import Prices"), 0);
  EXPECT_EQ(boxes_.Count(), 0u);
  EXPECT_EQ(
      Count("Price change detected in last 5 days for symbol CHG. Adding to end of queue for full import."),
      1);
  for (const auto& [ident, symbol] : symbols) {
    EXPECT_EQ(Count("Unable to write to file " + MakePriceFilePath(ident)), 1) << symbol;
    EXPECT_EQ(FileBytes(ident), before[ident]) << symbol;
    EXPECT_EQ(Row(symbol).lastdate, kStoredLast) << symbol;
    EXPECT_EQ(Row(symbol).totdays, static_cast<int32_t>(stored.size())) << symbol;
  }
  const SecurityRecord added = Row("NEW");
  EXPECT_EQ(Count("Unable to write to file " + MakePriceFilePath(added.ident)), 1);
  EXPECT_FALSE(std::filesystem::exists(MakePriceFilePath(added.ident)));
  EXPECT_EQ(added.totdays, 0);
  for (const auto& e : std::filesystem::directory_iterator(PricesPath))
    EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();

  ResetJobFlags();
  RunThroughQueue();
  ASSERT_FALSE(JobFailed.load()) << JobErrorText.Get();
  for (const char* symbol : {"AP1", "AP2", "CHG", "NEW"}) {
    const SecurityRecord row = Row(symbol);
    EXPECT_EQ(row.lastdate, kServedLast) << symbol;
    const std::vector<test::RawRecord> file = [&] {
      std::string name;
      return test::DecodeFile(MakePriceFilePath(row.ident), &name);
    }();
    ASSERT_EQ(file.size(), served.size()) << symbol;
    EXPECT_EQ(file.back().date, kServedLast) << symbol;
  }
}

// Clear Previous Prices through the job the dialog queues, with `failing` of four stored
// symbols' downloads failing: every stored symbol is fetched whole from the run's first date;
// one whose download fails keeps its history byte for byte and is named in the event log, the
// others hold their new bars alone, and a new symbol's file stays. When most downloads fail
// the job fails and nothing is removed.
class InternetClearingTest : public InternetPriceImportTest {
 protected:
  void RunClearing(int failing) {
    request_.clearPrevious = 1;
    const std::vector<Prices> old = ServedBars(1, 20231101, 40);
    const std::vector<Prices> fresh = ServedBars(5, 20240110, 20);
    const std::vector<std::pair<int32_t, std::string>> symbols = {
        {11, "S1"}, {12, "S2"}, {13, "S3"}, {14, "S4"}};
    const auto fails = [&](int32_t ident) { return ident - 10 > 4 - failing; };
    std::map<std::string, std::vector<HttpAnswer>> routes;
    for (const auto& [ident, symbol] : symbols) {
      PutStored(ident, symbol.c_str(), old);
      routes[YahooPath(symbol, kRunFirst, kRunLast)] = {
          fails(ident) ? HttpAnswer(500, "down") : HttpAnswer(200, YahooAnswer(fresh, false))};
    }
    // A price file that no row names: cleared as before.
    ASSERT_EQ(RewritePriceFile(nullptr, 77, "ORPH", old.data(), static_cast<int>(old.size())), 0);
    WriteList("new.csv", "NEWL,,New one\n");
    request_.folder = "new.csv";
    routes[YahooPath("NEWL", kRunFirst, kRunLast)] = {HttpAnswer(200, YahooAnswer(fresh, false))};
    server_.Answer(routes, HttpAnswer(404, ""));
    std::map<int32_t, std::string> before;
    for (const auto& [ident, symbol] : symbols) before[ident] = FileBytes(ident);

    RunThroughQueue();
    const bool failed = failing * 2 > 5;
    EXPECT_EQ(JobFailed.load() != 0, failed) << JobErrorText.Get();
    if (failed) {
      EXPECT_EQ(JobErrorText.Get(),
                "No prices could be read for " + std::to_string(failing) +
                    " of the 5 securities listed (see the event log); their stored prices are "
                    "kept and the prior prices were not removed.");
    }
    EXPECT_EQ(Count("Processing completed successfully for Import Prices"), failed ? 0 : 1);
    // No update of the last days: every stored symbol is asked for whole.
    for (const std::string& path : server_.Log()) EXPECT_EQ(path.find("&c=2023"), std::string::npos) << path;
    for (const auto& [ident, symbol] : symbols) {
      SCOPED_TRACE(symbol);
      if (fails(ident)) {
        EXPECT_EQ(FileBytes(ident), before[ident]);
        EXPECT_EQ(Row(symbol).lastdate, old.back().date);
        EXPECT_EQ(Row(symbol).totdays, 40);
        EXPECT_EQ(Count("Unable to obtain prices for " + symbol + " after 3 attempts."), 1);
      } else {
        const std::vector<Prices> bars = StoredBars(ident);
        ASSERT_EQ(bars.size(), fresh.size());
        EXPECT_EQ(bars.front().date, fresh.front().date);
        EXPECT_EQ(Row(symbol).firstdate, fresh.front().date);
        EXPECT_EQ(Row(symbol).totdays, 20);
      }
    }
    EXPECT_EQ(StoredBars(Row("NEWL").ident).size(), fresh.size());
    EXPECT_EQ(std::filesystem::exists(MakePriceFilePath(77)), failed);
  }
};

TEST_F(InternetClearingTest, AFailedDownloadKeepsItsHistoryAndTheRestIsReplaced) { RunClearing(1); }

TEST_F(InternetClearingTest, MostDownloadsFailingFailTheJobAndRemoveNothing) { RunClearing(3); }

// A clearing import stopped part way removes nothing: every stored symbol holds its old history
// or its new one, and a price file no row names is still there.
TEST_F(InternetPriceImportTest, AClearingImportStoppedPartWayRemovesNothing) {
  request_.clearPrevious = 1;
  request_.timeoutSeconds = 120;
  const std::vector<Prices> old = ServedBars(1, 20231101, 40);
  const std::vector<Prices> fresh = ServedBars(5, 20240110, 20);
  std::map<int32_t, std::string> before;
  for (int32_t ident = 11; ident <= 16; ++ident) {
    PutStored(ident, ("S" + std::to_string(ident)).c_str(), old);
    before[ident] = FileBytes(ident);
  }
  ASSERT_EQ(RewritePriceFile(nullptr, 77, "ORPH", old.data(), static_cast<int>(old.size())), 0);
  // Two answers come at once, the others only after the stop.
  server_.Answer({{YahooPath("S11", kRunFirst, kRunLast), {HttpAnswer(200, YahooAnswer(fresh, false))}},
                  {YahooPath("S12", kRunFirst, kRunLast), {HttpAnswer(200, YahooAnswer(fresh, false))}}},
                 HttpAnswer(200, YahooAnswer(fresh, false), 60));
  std::thread stopper([&] {
    while (server_.Log().size() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    context_.stop = true;
  });
  EXPECT_EQ(Run(1), PriceImportOutcome::Stopped);
  stopper.join();
  EXPECT_TRUE(std::filesystem::exists(MakePriceFilePath(77)));
  for (const auto& [ident, bytes] : before) {
    SCOPED_TRACE(ident);
    const std::vector<Prices> bars = StoredBars(ident);
    if (FileBytes(ident) != bytes) {
      ASSERT_EQ(bars.size(), fresh.size());
      EXPECT_EQ(bars.front().date, fresh.front().date);
    }
    EXPECT_NE(Row("S" + std::to_string(ident)).totdays, 0);
  }
}

}  // namespace
}  // namespace mv
