// The import of a folder of price text files into real tables and price files: queued as the
// Import Prices dialog queues it, run by the job controller through the body registered for the
// source, and read back through the price-file reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>

#include "ImportFixture.h"
#include "core/Dates.h"
#include "core/Folders.h"
#include "import/AsciiPriceImport.h"
#include "core/EventLog.h"
#include "jobs/Controller.h"
#include "jobs/ImportSchedulePages.h"
#include "jobs/JobQueue.h"
#include "prices/PriceValidation.h"
#include "support/FileSizeLimit.h"
#include "support/TestDataFolder.h"

namespace mv::test {
namespace {

namespace fs = std::filesystem;

void WriteText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A bar as a file line writes it. The daily reader rounds the stored single-precision prices
// back to their decimals, so the bars read back equal the texts' values.
Prices FileBar(int32_t date, const char* open, const char* high, const char* low, const char* close, int32_t volume) {
  Prices b{};
  b.date = date;
  b.open = std::strtod(open, nullptr);
  b.high = std::strtod(high, nullptr);
  b.low = std::strtod(low, nullptr);
  b.close = std::strtod(close, nullptr);
  b.volume = volume;
  return b;
}

void ExpectSameBars(const std::vector<Prices>& got, const std::vector<Prices>& want, const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].date, want[i].date) << what << " " << i;
    EXPECT_EQ(got[i].open, want[i].open) << what << " " << i;
    EXPECT_EQ(got[i].high, want[i].high) << what << " " << i;
    EXPECT_EQ(got[i].low, want[i].low) << what << " " << i;
    EXPECT_EQ(got[i].close, want[i].close) << what << " " << i;
    EXPECT_EQ(got[i].volume, want[i].volume) << what << " " << i;
  }
}

class AsciiImportJobTest : public ImportTablesTest {
 protected:
  void SetUp() override {
    ImportTablesTest::SetUp();
    SetPriceImportIndexRebuild({});  // the real rebuild ends the queued jobs
    ClearJobQueueKeys();
    ResetProcessorStatus();
    StartupInProgress = 0;
    RegisterAsciiPriceImport();
  }
  void TearDown() override {
    EXPECT_EQ(RegisterPriceImportSource(PRICE_SOURCE_ASCII, {}), 0);
    ClearJobQueueKeys();
    CurrentJobRequest = nullptr;
    ImportTablesTest::TearDown();
  }
  size_t CountEvents(const std::string& text) const {
    size_t n = 0;
    for (const std::string& e : EventTexts()) n += e == text;
    return n;
  }
  bool HasEventStartingWith(const std::string& start) const {
    for (const std::string& e : EventTexts())
      if (e.rfind(start, 0) == 0) return true;
    return false;
  }

  TempDir files_;
};

TEST_F(AsciiImportJobTest, AFolderOfFilesImportsThroughTheQueueAndReadsBackEqual) {
  const fs::path dir = files_.path();
  WriteText(dir / "AAPL.csv",
            "\xEF\xBB\xBF"
            "Date,Open,High,Low,Close,Adj Close,Volume\r\n"
            "2024-01-02,187.15,188.44,183.89,185.64,184.73,82488700\r\n"
            "2024-01-03,184.22,185.88,183.43,184.25,183.35,58414500\r\n"
            "2024-01-04,182.15,183.09,180.88,181.91,181.02,71983600\r\n\r\n");
  // Newest first, with a line that lacks its close: the line goes, the rest import in order.
  WriteText(dir / "MSFT.txt",
            "Date,Open,High,Low,Close,Adj Close,Volume\n"
            "2024-01-04,370.665,373.1,367.17,367.75,366.1,20901500\n"
            "2024-01-03,369.01,373.26,368.51\n"
            "2024-01-02,373.86,375.9,366.77,370.87,369.2,25258600\n");
  WriteText(dir / "IBM", "Date,Open,High,Low,Close,Adj Close,Volume\n2024-01-02,162.83,163.29,160.79,162.33,160,3.5\n");
  fs::create_directory(dir / "sub.d");  // a folder is no file to import
  WriteText(dir / "sub.d" / "ZZZ.csv", "2024-01-02,1,1,1,1,1,1\n");

  ImportPricesJobRequest request;
  request.source = PRICE_SOURCE_ASCII;
  request.folder = dir.string();
  request.fieldSequence = "1,4,5,6,7,0,8";
  request.skipHeader = 1;
  request.product = 0;
  ASSERT_EQ(QueueImportPricesJob(nullptr, request), 0);
  const std::vector<std::string> keys = ListJobQueueKeys();
  ASSERT_EQ(keys.size(), 1u);
  RunQueuedJob(keys[0]);

  EXPECT_EQ(CountEvents("Processing completed successfully for Import Prices"), 1u);
  ASSERT_EQ(Rows().size(), 2u);
  const SecurityRecord aapl = Row("AAPL"), msft = Row("MSFT");
  EXPECT_EQ(aapl.category, SECURITY_STOCK);
  EXPECT_STREQ(aapl.desc, "AAPL");
  EXPECT_EQ(aapl.totdays, 3);
  EXPECT_EQ(aapl.firstdate, 20240102);
  EXPECT_EQ(aapl.lastdate, 20240104);
  ExpectSameBars(ReadBack(aapl.ident),
                 {FileBar(20240102, "187.15", "188.44", "183.89", "185.64", 82488700),
                  FileBar(20240103, "184.22", "185.88", "183.43", "184.25", 58414500),
                  FileBar(20240104, "182.15", "183.09", "180.88", "181.91", 71983600)},
                 "AAPL");
  ExpectSameBars(ReadBack(msft.ident),
                 {FileBar(20240102, "373.86", "375.9", "366.77", "370.87", 25258600),
                  FileBar(20240104, "370.665", "373.1", "367.17", "367.75", 20901500)},
                 "MSFT");
  // IBM's volume 3.5 drops its file; both problems name the file and line.
  EXPECT_EQ(Row("IBM").ident, 0);
  EXPECT_EQ(CountEvents("Invalid Volume found in file: 3.5.  Price file not added: " + (dir / "IBM").string() +
                        ", line 2"),
            1u);
  EXPECT_EQ(CountEvents("Invalid Close Price found in file: .  Record not added: " + (dir / "MSFT.txt").string() +
                        ", line 3"),
            1u);
  EXPECT_EQ(Row("ZZZ").ident, 0);
}

TEST_F(AsciiImportJobTest, SymbolsFromAFieldMergeAcrossFilesAndKeepStoredHistory) {
  // OLD has stored bars before, inside and after the import's range.
  PutSymbol(7, "OLD");
  std::vector<Prices> stored = {MakeBar(20231229, 10), MakeBar(20240102, 11), MakeBar(20240103, 12),
                                MakeBar(20240110, 13)};
  ASSERT_EQ(RewritePriceFile(nullptr, 7, "OLD", stored.data(), static_cast<int>(stored.size())), 0);

  const fs::path dir = files_.path();
  WriteText(dir / "a.txt",
            "S\tnew\tNew Co\tNASDAQ\t20240102\t5\t6\t4\t5.5\t100\n"
            "S\tOLD\tOld Co\tNYSE\t20240103\t20\t21\t19\t20.5\t200\n"
            "S\tNEW\tNew Co\tNASDAQ\t20240103\t6\t7\t5\t6.5\t1,200\n"
            "S\t\tNo Symbol\tNYSE\t20240104\t1\t1\t1\t1\t1\n");
  WriteText(dir / "b.txt",
            "I\tNEW\tOther\tAMEX\t20240103\t7\t8\t6\t7.5\t300\n");
  // The first matching product string of a file stays for the file: FUT's comes too late.
  WriteText(dir / "c.txt",
            "x\tFUT\tFuture\t\t20240104\t1\t1\t1\t1\t1\n"
            "S\tLATE\tLate\t\t20240201\t1\t1\t1\t1\t1\n");

  ImportPricesJobRequest request;
  request.source = PRICE_SOURCE_ASCII;
  request.folder = dir.string();
  request.fieldSequence = "11,10,12,13,1,4,5,6,7,8";
  request.tabSeparated = 1;
  request.symbolFromField = 1;
  request.product = kAsciiProductFromField;
  request.equityId = "S";
  request.indexId = "I";
  request.firstDate = 20240101;
  request.lastDate = 20240105;
  RecordingContext context;
  std::unique_ptr<PriceSource> source = MakeAsciiPriceSource(request, &context, 1);
  ASSERT_EQ(RunWorker(request, *source, context), PriceImportOutcome::Finished);

  // NEW: its first line names it (stock, "New Co", NASDAQ); b.txt's line of 3 January, read
  // later, replaces a.txt's bad one and is kept although b.txt says "I".
  const SecurityRecord fresh = Row("NEW");
  ASSERT_NE(fresh.ident, 0);
  EXPECT_STREQ(fresh.symbol, "new");
  EXPECT_STREQ(fresh.desc, "New Co");
  EXPECT_EQ(fresh.category, SECURITY_STOCK);
  ASSERT_EQ(ReadBack(fresh.ident).size(), 2u);
  EXPECT_EQ(ReadBack(fresh.ident)[1].close, 7.5);
  ExchangeRecord nasdaq{};
  for (const ExchangeRecord& e : Exchanges())
    if (std::string(e.name) == "NASDAQ") nasdaq = e;
  EXPECT_EQ(fresh.exchange, nasdaq.ident);

  // OLD keeps its stored bars outside the range and inside it where the files give none.
  const std::vector<Prices> old = ReadBack(7);
  ASSERT_EQ(old.size(), 4u);
  EXPECT_EQ(old[0].date, 20231229);
  EXPECT_EQ(old[1].close, 11);
  EXPECT_EQ(old[2].close, 20.5);
  EXPECT_EQ(old[3].date, 20240110);
  EXPECT_EQ(Row("OLD").totdays, 4);

  // FUT's product string matches nothing; LATE lies outside the range; lines without a symbol
  // are named by the first file that held one.
  EXPECT_EQ(Row("FUT").ident, 0);
  EXPECT_EQ(Row("LATE").ident, 0);
  EXPECT_EQ(CountEvents("No Product Identification designation for symbol: FUT"), 1u);
  EXPECT_EQ(CountEvents("No Symbol found in record in import file: " + (dir / "a.txt").string()), 1u);
  EXPECT_EQ(CountEvents("Symbol: NEW Invalid Volume found in file: 1,200.  Record not added from file: " +
                        (dir / "a.txt").string() + ", line 3"),
            1u);

  // Every exchange a symbol's block names gets its row, also OLD's, whose row keeps its own.
  std::vector<std::string> exchangeNames;
  for (const ExchangeRecord& e : Exchanges()) exchangeNames.push_back(e.name);
  std::sort(exchangeNames.begin(), exchangeNames.end());
  EXPECT_EQ(exchangeNames, (std::vector<std::string>{"NASDAQ", "NYSE"}));
  EXPECT_EQ(Row("OLD").exchange, 0);

  // The read phase counts the files in a range of twice their number; the write phase counts
  // the symbols in a range of twice their number, from its middle on.
  const int32_t symbols = source->Count();
  ASSERT_GT(symbols, 0);
  std::vector<int32_t> ranges, positions;
  for (const RecordingContext::Report& r : context.Reports()) {
    if (r.kind == PROGRESS_RANGE) ranges.push_back(r.number);
    if (r.kind == PROGRESS_POSITION) positions.push_back(r.number);
  }
  EXPECT_EQ(ranges, (std::vector<int32_t>{6, 2 * symbols}));
  ASSERT_EQ(positions.size(), static_cast<size_t>(3 + symbols));
  EXPECT_EQ(positions[2], 3);
  EXPECT_EQ(positions[3], symbols + 1);
  EXPECT_EQ(positions.back(), 2 * symbols);
  EXPECT_EQ(source->ExistingSymbolsOnly(), false);
}

// Counts the requests to open the Event Viewer.
class ViewerOpenCounter : public EventViewerListener {
 public:
  void OnEventLine(const EventLogLine&) override {}
  void ShowEventViewer() override { ++opened; }
  int opened = 0;
};

TEST_F(AsciiImportJobTest, AFailedPriceCheckIsTheFirstProblemAndKeepsTheEventViewerClosed) {
  // B.csv has a bad price line, a problem that opens the viewer; A.csv, imported first when
  // present, has a zero close that the price checks refuse.
  struct Case {
    bool withFailedCheck;
    int viewerOpened;
  };
  for (const Case& c : {Case{false, 1}, Case{true, 0}}) {
    TempDir dir;
    if (c.withFailedCheck) WriteText(dir.path() / "A.csv", "20240102,1,2,0.5,1.5,10\n20240103,1,2,0.5,0,10\n");
    WriteText(dir.path() / "B.csv", "20240102,1,2,0.5,1.5,10\n20240103,x,2,0.5,1.5,10\n");
    WriteText(dir.path() / "C.csv", "20240102,1,2,0.5,1.5,10\n20240103,y,2,0.5,1.5,10\n");
    ImportPricesJobRequest request;
    request.source = PRICE_SOURCE_ASCII;
    request.folder = dir.path().string();
    request.fieldSequence = "1,4,5,6,7,8";
    ViewerOpenCounter viewer;
    SetEventViewerListener(&viewer);
    CheckZeroClosePrices = 1;
    RecordingContext context;
    std::unique_ptr<PriceSource> source = MakeAsciiPriceSource(request, &context, 1);
    const PriceImportOutcome outcome = RunWorker(request, *source, context);
    CheckZeroClosePrices = 0;
    SetEventViewerListener(nullptr);
    ASSERT_EQ(outcome, PriceImportOutcome::Finished);
    EXPECT_EQ(viewer.opened, c.viewerOpened) << c.withFailedCheck;
    EXPECT_TRUE(HasEventStartingWith("Invalid Open Price found in file: y")) << c.withFailedCheck;
    if (c.withFailedCheck) {
      EXPECT_TRUE(HasEventStartingWith("Excluding symbol A due to error: "));
    }
  }
}

TEST_F(AsciiImportJobTest, ExistingSymbolsOnlyAndAMissingFolder) {
  TestDataFolder data;
  ASSERT_EQ(WriteProgramIniInt(kExistingSymbolsOnlySection, kExistingSymbolsOnlyKey, 1), 0);
  PutSymbol(3, "KNOWN");
  const fs::path dir = files_.path();
  WriteText(dir / "KNOWN.csv", "20240102,1,2,0.5,1.5,10\n20240103,1,2,0.5,1.5,10\n");
  WriteText(dir / "UNKNOWN.csv", "20240102,1,2,0.5,1.5,10\n");
  WriteText(dir / "A,B.csv", "20240102,1,2,0.5,1.5,10\n");

  ImportPricesJobRequest request;
  request.source = PRICE_SOURCE_ASCII;
  request.folder = dir.string();
  request.fieldSequence = "1,4,5,6,7,8";
  RecordingContext context;
  std::unique_ptr<PriceSource> source = MakeAsciiPriceSource(request, &context, 2);
  ASSERT_EQ(RunWorker(request, *source, context), PriceImportOutcome::Finished);
  EXPECT_EQ(Rows().size(), 1u);
  EXPECT_EQ(ReadBack(3).size(), 2u);
  EXPECT_EQ(CountEvents("Symbol A,B contains invalid character: ,.  Unable to import."), 1u);

  // A folder that is not there fails the job before anything is removed.
  request.folder = (dir / "missing").string();
  request.clearPrevious = 1;
  std::unique_ptr<PriceSource> none = MakeAsciiPriceSource(request, &context, 1);
  EXPECT_EQ(RunWorker(request, *none, context), PriceImportOutcome::Failed);
  EXPECT_EQ(ReadBack(3).size(), 2u);
}

// A file that gives no bars for a stored symbol leaves its price file and row as they were,
// and the event log names the file; the job still ends as finished.
TEST_F(AsciiImportJobTest, AFileWithoutBarsKeepsTheStoredHistory) {
  const fs::path dir = files_.path();
  const std::string header = "Date,Open,High,Low,Close,Volume\n";
  const std::string good = header + "2024-01-02,10,11,9,10.5,100\n2024-01-03,10.5,12,10,11,200\n2024-01-04,11,12,10,11.5,300\n";
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"header only", header},
      {"empty", ""},
      {"every line refused", header + "2024-01-05,n/a,n/a,n/a,n/a,0\n2024-01-08,,,,,\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    WriteText(dir / "KEEP.csv", good);
    ImportPricesJobRequest request;
    request.source = PRICE_SOURCE_ASCII;
    request.folder = dir.string();
    request.fieldSequence = "1,4,5,6,7,8";
    request.skipHeader = 1;
    ClearJobQueueKeys();
    ASSERT_EQ(QueueImportPricesJob(nullptr, request), 0);
    RunQueuedJob(ListJobQueueKeys().at(0));
    const SecurityRecord before = Row("KEEP");
    ASSERT_EQ(before.totdays, 3);

    WriteText(dir / "KEEP.csv", c.text);
    events_.Clear();
    ClearJobQueueKeys();
    ASSERT_EQ(QueueImportPricesJob(nullptr, request), 0);
    RunQueuedJob(ListJobQueueKeys().at(0));
    EXPECT_EQ(CountEvents("Processing completed successfully for Import Prices"), 1u);
    const SecurityRecord after = Row("KEEP");
    EXPECT_EQ(after.totdays, 3);
    EXPECT_EQ(after.firstdate, 20240102);
    EXPECT_EQ(after.lastdate, 20240104);
    std::string symbol;
    const std::vector<RawRecord> raw = DecodeFile(MakePriceFilePath(after.ident), &symbol);
    ASSERT_EQ(raw.size(), 3u);
    EXPECT_EQ(symbol, "KEEP");
    EXPECT_EQ(raw[0].date, 20240102);
    EXPECT_EQ(raw[2].date, 20240104);
    EXPECT_FLOAT_EQ(raw[2].close, 11.5f);
    EXPECT_EQ(CountEvents("No prices found for symbol KEEP in " + (dir / "KEEP.csv").string() +
                          ".  The stored prices are kept."),
              1u)
        << ::testing::PrintToString(EventTexts());
  }
}

// A date the layout reads but the calendar has not drops its line, which the event log names;
// the file's other lines import, in both ways of finding the symbol.
TEST_F(AsciiImportJobTest, ImpossibleDatesDropTheirLine) {
  const fs::path dir = files_.path();
  struct Case {
    const char* name;
    int32_t symbolFromField;
    std::string text;
    std::string event;
  };
  const Case cases[] = {
      {"symbol from the file name", 0, "20230227,1,2,0.5,1.5,10\n20230230,1,2,0.5,1.5,10\n20230301,1,2,0.5,1.5,10\n",
       "Invalid Date found in file: 20230230.  Record not added: "},
      {"symbol from a field", 1,
       "ODD,20230227,1,2,0.5,1.5,10\nODD,20230230,1,2,0.5,1.5,10\nODD,20230301,1,2,0.5,1.5,10\n",
       "Symbol: ODD Invalid Date found in file: 20230230.  Record not added from file: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    WriteText(dir / "ODD.txt", c.text);
    ImportPricesJobRequest request;
    request.source = PRICE_SOURCE_ASCII;
    request.folder = dir.string();
    request.fieldSequence = c.symbolFromField ? "10,1,4,5,6,7,8" : "1,4,5,6,7,8";
    request.symbolFromField = c.symbolFromField;
    request.product = 0;
    events_.Clear();
    ClearJobQueueKeys();
    ASSERT_EQ(QueueImportPricesJob(nullptr, request), 0);
    RunQueuedJob(ListJobQueueKeys().at(0));
    const SecurityRecord row = Row("ODD");
    EXPECT_EQ(row.totdays, 2);
    EXPECT_STREQ(row.exclude, "");
    std::string symbol;
    const std::vector<RawRecord> raw = DecodeFile(MakePriceFilePath(row.ident), &symbol);
    ASSERT_EQ(raw.size(), 2u);
    EXPECT_EQ(raw[0].date, 20230227);
    EXPECT_EQ(raw[1].date, 20230301);
    EXPECT_TRUE(HasEventStartingWith(c.event)) << ::testing::PrintToString(EventTexts());
  }
}

// A symbol taken from a file name is cut to 25 bytes at a character's start, never inside a
// UTF-8 character: the row, the price file's header and a second import all agree on it.
TEST_F(AsciiImportJobTest, ASymbolCutFromAFileNameEndsOnACharacter) {
  const fs::path dir = files_.path();
  const std::string stem = std::string(24, 'N') + "\xC3\xA9X";  // 24 letters, an e acute (2 bytes), X
  WriteText(dir / (stem + ".csv"), "20240102,1,2,0.5,1.5,10\n20240103,1,2,0.5,1.75,10\n");
  ImportPricesJobRequest request;
  request.source = PRICE_SOURCE_ASCII;
  request.folder = dir.string();
  request.fieldSequence = "1,4,5,6,7,8";
  for (int round = 0; round < 2; ++round) {
    ClearJobQueueKeys();
    ASSERT_EQ(QueueImportPricesJob(nullptr, request), 0);
    RunQueuedJob(ListJobQueueKeys().at(0));
  }
  const std::vector<SecurityRecord> rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_STREQ(rows[0].symbol, std::string(24, 'N').c_str());
  std::string symbol;
  EXPECT_EQ(DecodeFile(MakePriceFilePath(rows[0].ident), &symbol).size(), 2u);
  EXPECT_EQ(symbol, std::string(24, 'N'));
}

// A re-import on a full disk (the file size limit stands in for it: no new price file fits):
// the job ends failed with the number of securities not written, one event-log line names each
// file, no message box comes, and every stored file and row stays as it was. Once the disk has
// room again the same job writes them all.
TEST_F(AsciiImportJobTest, AFullDiskFailsTheJobOnceAndKeepsTheStoredFiles) {
  const fs::path dir = files_.path();
  constexpr int kSymbols = 12, kBars = 400;  // each price file 11,304 bytes
  auto writeFiles = [&](double base) {
    for (int s = 0; s < kSymbols; ++s) {
      std::string text;
      for (int i = 0; i < kBars; ++i) {
        const int32_t date = DayNumberToDateInt(DateIntToDayNumber(20100104) + i);
        const double close = base + s + i * 0.25;
        text += std::to_string(date) + "," + std::to_string(close) + "," + std::to_string(close + 1) + "," +
                std::to_string(close - 1) + "," + std::to_string(close) + ",1000\n";
      }
      WriteText(dir / ("FD" + std::to_string(s) + ".csv"), text);
    }
  };
  ImportPricesJobRequest request;
  request.source = PRICE_SOURCE_ASCII;
  request.folder = dir.string();
  request.fieldSequence = "1,4,5,6,7,8";
  auto runJob = [&] {
    ClearJobQueueKeys();
    ResetJobFlags();
    events_.Clear();
    ASSERT_EQ(QueueImportPricesJob(nullptr, request), 0);
    const std::vector<std::string> keys = ListJobQueueKeys();
    ASSERT_EQ(keys.size(), 1u);
    RunQueuedJob(keys[0]);
  };
  writeFiles(20);
  runJob();
  ASSERT_FALSE(JobFailed.load()) << JobErrorText.Get();
  ASSERT_EQ(Rows().size(), static_cast<size_t>(kSymbols));
  std::map<int32_t, std::string> before;
  for (const SecurityRecord& row : Rows()) {
    std::ifstream in(MakePriceFilePath(row.ident), std::ios::binary);
    before[row.ident] = std::string((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(before[row.ident].size(), 104u + 28u * kBars);
  }

  writeFiles(60);
  {
    FileSizeLimit full(6000);
    runJob();
  }
  EXPECT_TRUE(JobFailed.load());
  EXPECT_EQ(JobErrorText.Get(), "Unable to write the prices of " + std::to_string(kSymbols) +
                                    " securities (see the event log); their stored prices are kept.");
  EXPECT_EQ(CountEvents("Processing completed successfully for Import Prices"), 0u);
  EXPECT_EQ(boxes_.Count(), 0u);
  for (const auto& [ident, bytes] : before) {
    EXPECT_EQ(CountEvents("Unable to write to file " + MakePriceFilePath(ident)), 1u) << ident;
    std::ifstream in(MakePriceFilePath(ident), std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), bytes) << ident;
  }
  for (const SecurityRecord& row : Rows()) EXPECT_EQ(row.totdays, kBars) << row.symbol;
  for (const fs::directory_entry& e : fs::directory_iterator(PricesPath))
    EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();

  runJob();
  ASSERT_FALSE(JobFailed.load()) << JobErrorText.Get();
  for (const SecurityRecord& row : Rows()) {
    const std::vector<Prices> bars = ReadBack(row.ident);
    ASSERT_EQ(bars.size(), static_cast<size_t>(kBars));
    EXPECT_NEAR(bars.front().close, 60 + std::atoi(row.symbol + 2), 1e-6) << row.symbol;
  }
}

}  // namespace
}  // namespace mv::test
