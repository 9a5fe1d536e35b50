// The shared steps of a price import over a scripted source and real tables and price files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "ImportFixture.h"
#include "core/Fundamentals.h"
#include "db/Settings.h"
#include "import/PriceImportSteps.h"

namespace mv::test {
namespace {

namespace fs = std::filesystem;

// CLEAN: ten clean bars. DUP: an exact repeat (dropped) and then the same date with another
// close. LEAP: a bar dated 29 February 2001.
void AddThreeSymbols(FakePriceSource& source) {
  source.securities.push_back({{"CLEAN", "Clean Corp", SECURITY_STOCK, 1, "NYSE"}, Series(20240102, 10, 50)});
  std::vector<Prices> dup = Series(20240102, 6, 20);
  dup.insert(dup.begin() + 2, dup[1]);
  dup.insert(dup.begin() + 5, MakeBar(dup[4].date, 99));
  source.securities.push_back({{"DUP", "Duplicate Inc", SECURITY_STOCK, 0, "NYSE"}, dup});
  std::vector<Prices> leap = {MakeBar(20010226, 10), MakeBar(20010227, 10), MakeBar(20010228, 10),
                              MakeBar(20010229, 10), MakeBar(20010301, 10)};
  source.securities.push_back({{"LEAP", "Leap Ltd", SECURITY_INDEX, 0, "AMEX"}, leap});
}

class PriceImportWorkerTest : public ImportTablesTest {};

TEST_F(PriceImportWorkerTest, CleanBarsAreWrittenAndFailingSymbolsReportedAndExcluded) {
  FakePriceSource source;
  AddThreeSymbols(source);
  RecordingContext context;
  ImportPricesJobRequest request;
  request.source = 2;
  ASSERT_EQ(RunWorker(request, source, context), PriceImportOutcome::Finished);
  EXPECT_EQ(JobFailed.load(), 0);
  EXPECT_EQ(rebuilds_.load(), 1);
  EXPECT_EQ(source.callsUnderLock.load(), 0);
  EXPECT_EQ(source.callsNotIdle.load(), 0);

  // The clean symbol: every bar in its file, read back by the program's reader and decoded from
  // the bytes; its row carries the dates, the count and no exclusion.
  const SecurityRecord clean = Row("CLEAN");
  ASSERT_NE(clean.ident, 0);
  EXPECT_STREQ(clean.desc, "Clean Corp");
  EXPECT_EQ(clean.category, SECURITY_STOCK);
  EXPECT_EQ(clean.optionable, 1);
  EXPECT_EQ(clean.firstdate, 20240102);
  EXPECT_EQ(clean.lastdate, 20240111);
  EXPECT_EQ(clean.totdays, 10);
  EXPECT_STREQ(clean.exclude, "");
  const std::vector<Prices> expected = Series(20240102, 10, 50);
  const std::vector<Prices> back = ReadBack(clean.ident);
  ASSERT_EQ(back.size(), expected.size());
  std::string fileSymbol;
  const std::vector<RawRecord> raw = DecodeFile(MakePriceFilePath(clean.ident), &fileSymbol);
  ASSERT_EQ(raw.size(), expected.size());
  EXPECT_EQ(fileSymbol, "CLEAN");
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(back[i].date, expected[i].date);
    EXPECT_DOUBLE_EQ(back[i].close, expected[i].close);
    EXPECT_EQ(raw[i].date, expected[i].date);
    EXPECT_EQ(raw[i].close, static_cast<float>(expected[i].close));
    EXPECT_EQ(raw[i].high, static_cast<float>(expected[i].high));
    EXPECT_EQ(raw[i].volume, expected[i].volume);
  }

  // The failing symbols are imported, marked excluded, and each is named with its reason.
  const SecurityRecord dup = Row("DUP"), leap = Row("LEAP");
  EXPECT_STREQ(dup.exclude, "Y");
  EXPECT_STREQ(leap.exclude, "Y");
  EXPECT_EQ(dup.totdays, 7);  // the exact repeat dropped
  EXPECT_EQ(ReadBack(dup.ident).size(), 7u);
  EXPECT_EQ(leap.totdays, 5);
  EXPECT_EQ(leap.category, SECURITY_INDEX);
  const std::vector<std::string> events = EventTexts();
  EXPECT_EQ(std::count(events.begin(), events.end(),
                       "Excluding symbol DUP due to error: Duplicate price record found for date 20240105"),
            1);
  EXPECT_EQ(std::count(events.begin(), events.end(),
                       "Excluding symbol LEAP due to error: Invalid Date of 20010229"),
            1);

  // The exchanges named by the source became rows, shared by the symbols that name them.
  ASSERT_EQ(Exchanges().size(), 2u);
  EXPECT_EQ(clean.exchange, dup.exchange);
  EXPECT_NE(clean.exchange, leap.exchange);
  EXPECT_NE(clean.exchange, 0);

  // Progress: the title, the range once, then the running number and "n of total" per item.
  EXPECT_EQ(context.Texts(PROGRESS_STATUS_AREA), std::vector<std::string>{"Import Prices"});
  EXPECT_EQ(context.Texts(PROGRESS_DETAIL1), (std::vector<std::string>{"1 of 3", "2 of 3", "3 of 3"}));
  std::vector<int32_t> positions;
  int ranges = 0;
  for (const auto& r : context.Reports()) {
    if (r.kind == PROGRESS_POSITION) positions.push_back(r.number);
    if (r.kind == PROGRESS_RANGE) {
      ++ranges;
      EXPECT_EQ(r.number, 3);
    }
  }
  EXPECT_EQ(positions, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(ranges, 1);
}

TEST_F(PriceImportWorkerTest, ASecondImportUpdatesTheRowsItMadeAndClearsAnExclusion) {
  FakePriceSource source;
  AddThreeSymbols(source);
  RecordingContext context;
  ImportPricesJobRequest request;
  ASSERT_EQ(RunWorker(request, source, context), PriceImportOutcome::Finished);
  const int32_t leapIdent = Row("LEAP").ident;
  source.securities[2].bars = Series(20010226, 5, 10);  // 26 February to 2 March
  source.securities[2].identity.symbol = "leap";        // the same symbol in another case
  ASSERT_EQ(RunWorker(request, source, context), PriceImportOutcome::Finished);
  EXPECT_EQ(Rows().size(), 3u);
  const SecurityRecord leap = Row("LEAP");
  EXPECT_EQ(leap.ident, leapIdent);
  EXPECT_STREQ(leap.symbol, "LEAP");
  EXPECT_STREQ(leap.exclude, "");
  EXPECT_EQ(leap.lastdate, 20010302);
}

TEST_F(PriceImportWorkerTest, ASymbolWithACommaQuoteOrControlCharacterIsPassedOver) {
  FakePriceSource source;
  source.securities.push_back(Fake("A,B", Series(20240102, 3, 5)));
  source.securities.push_back(Fake("Q\"T", Series(20240102, 3, 5)));
  source.securities.push_back(Fake("S00\x11m", Series(20240102, 3, 5)));
  source.securities.push_back(Fake("DEL\x7F", Series(20240102, 3, 5)));
  source.securities.push_back(Fake(std::string("NU\0L", 4), Series(20240102, 3, 5)));  // not stored as "NU"
  source.securities.push_back(Fake("OK", Series(20240102, 3, 5)));
  RecordingContext context;
  ASSERT_EQ(RunWorker(ImportPricesJobRequest{}, source, context), PriceImportOutcome::Finished);
  ASSERT_EQ(Rows().size(), 1u);
  const std::vector<std::string> events = EventTexts();
  EXPECT_NE(
      std::find(events.begin(), events.end(), "Symbol A,B contains invalid character: ,.  Unable to import."),
      events.end());
  EXPECT_NE(std::find(events.begin(), events.end(),
                      "Symbol Q\"T contains invalid character: \".  Unable to import."),
            events.end());
  EXPECT_NE(std::find(events.begin(), events.end(),
                      "Symbol S00\\x11m contains invalid character: \\x11.  Unable to import."),
            events.end());
  EXPECT_NE(std::find(events.begin(), events.end(),
                      "Symbol DEL\\x7F contains invalid character: \\x7F.  Unable to import."),
            events.end());
  EXPECT_NE(std::find(events.begin(), events.end(),
                      "Symbol NU\\x00L contains invalid character: \\x00.  Unable to import."),
            events.end());
  EXPECT_EQ(source.loads.size(), 1u);  // no prices read for the symbols passed over
}

// A stop between two securities: the worker ends before the next one, runs no index rebuild,
// and every file it wrote is whole.
TEST_F(PriceImportWorkerTest, AStopBetweenSymbolsLeavesEveryWrittenFileWhole) {
  FakePriceSource source;
  for (int i = 0; i < 5; ++i) {
    source.securities.push_back(Fake("S" + std::to_string(i), Series(20230102, 200 + i, 10 + i)));
  }
  RecordingContext context;
  source.onRead = [&](int32_t index) {
    if (index == 2) context.stop = true;  // pressed while the third security is read
  };
  ASSERT_EQ(RunWorker(ImportPricesJobRequest{}, source, context), PriceImportOutcome::Stopped);
  EXPECT_EQ(rebuilds_.load(), 0);
  EXPECT_EQ(JobCompleted.load(), 0);
  EXPECT_EQ(Rows().size(), 3u);
  for (int i = 0; i < 3; ++i) {
    const SecurityRecord row = Row("S" + std::to_string(i));
    const std::vector<Prices> back = ReadBack(row.ident);
    ASSERT_EQ(back.size(), static_cast<size_t>(200 + i)) << i;
    EXPECT_EQ(row.totdays, 200 + i);
    EXPECT_EQ(back.back().date, source.securities[static_cast<size_t>(i)].bars.back().date);
  }
  // Nothing half-written is left beside them.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(PricesPath)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".prc") != std::string::npos || name.find("tmp") != std::string::npos)
      names.push_back(name);
  }
  EXPECT_EQ(names.size(), 3u);
}

// A symbol that comes twice in one job (two files of one name in different case) is written
// twice: the second time reads and replaces the file the first wrote, and the row follows it.
TEST_F(PriceImportWorkerTest, ASymbolGivenTwiceEndsWithTheSecondBarsAndAMatchingRow) {
  FakePriceSource source;
  source.securities.push_back(Fake("DUP", Series(20230102, 30, 10)));
  source.securities.push_back(Fake("OTHER", Series(20230102, 5, 40)));
  source.securities.push_back(Fake("dup", Series(20230301, 12, 20)));
  RecordingContext context;
  ASSERT_EQ(RunWorker(ImportPricesJobRequest{}, source, context), PriceImportOutcome::Finished);
  ASSERT_EQ(Rows().size(), 2u);
  const SecurityRecord row = Row("DUP");
  const std::vector<Prices> back = ReadBack(row.ident);
  ASSERT_EQ(back.size(), 12u);
  EXPECT_EQ(back.front().date, source.securities[2].bars.front().date);
  EXPECT_EQ(row.totdays, 12);
  EXPECT_EQ(row.firstdate, back.front().date);
  EXPECT_EQ(row.lastdate, back.back().date);
  EXPECT_EQ(Row("OTHER").totdays, 5);
}

// The worker reads the rows once at its start. Another writer of table sym during the job: a
// row it makes for a symbol still to come is used (no second row of one symbol), and what it
// changes in an existing row stays, the job writing only the row's dates, count and exclusion.
TEST_F(PriceImportWorkerTest, RowsThatAnotherWriterMakesOrChangesDuringTheJobAreKept) {
  PutSymbol(5, "KEEP", 3);
  FakePriceSource source;
  source.securities.push_back(Fake("FIRST", Series(20230102, 4, 10)));
  source.securities.push_back(Fake("late", Series(20230102, 6, 20)));
  source.securities.push_back(Fake("KEEP", Series(20230102, 8, 30)));
  source.onRead = [&](int32_t index) {
    if (index != 0) return;
    DatabaseLockGuard lock;
    SecurityRecord late{};
    late.ident = 77;
    Text(late.symbol, "LATE");
    Text(late.desc, "Made meanwhile");
    late.category = SECURITY_FUTURE;
    Put(SecuritiesDb, late);
    SecurityRecord keep = Row("KEEP");
    Text(keep.desc, "Renamed meanwhile");
    keep.exchange = 9;
    LocalTableHandle local(&SecuritiesDb);
    std::string error;
    ASSERT_EQ(cbupdate(nullptr, &local.handle, &keep, nullptr, 0, &error), 0) << error;
  };
  RecordingContext context;
  ASSERT_EQ(RunWorker(ImportPricesJobRequest{}, source, context), PriceImportOutcome::Finished);
  ASSERT_EQ(Rows().size(), 3u);

  const SecurityRecord late = Row("LATE");
  EXPECT_EQ(late.ident, 77);
  EXPECT_STREQ(late.desc, "Made meanwhile");
  EXPECT_EQ(late.category, SECURITY_FUTURE);
  EXPECT_EQ(late.totdays, 6);
  EXPECT_EQ(ReadBack(77).size(), 6u);

  const SecurityRecord keep = Row("KEEP");
  EXPECT_EQ(keep.ident, 5);
  EXPECT_STREQ(keep.desc, "Renamed meanwhile");
  EXPECT_EQ(keep.exchange, 9);
  EXPECT_EQ(keep.totdays, 8);
  EXPECT_EQ(keep.firstdate, 20230102);
  EXPECT_EQ(ReadBack(5).size(), 8u);
}

TEST_F(PriceImportWorkerTest, APauseWaitsAndReportsAndAStopDuringItEndsTheJob) {
  FakePriceSource source;
  for (int i = 0; i < 3; ++i)
    source.securities.push_back(Fake("P" + std::to_string(i), Series(20230102, 5, 10)));
  RecordingContext context;
  source.onRead = [&](int32_t index) {
    if (index == 0) context.paused = true;
  };
  context.onPauseStep = [&](int steps) {
    if (steps == 3) context.paused = false;
  };
  ASSERT_EQ(RunWorker(ImportPricesJobRequest{}, source, context), PriceImportOutcome::Finished);
  EXPECT_EQ(context.pauseSteps, 3);
  EXPECT_EQ(context.Texts(PROGRESS_STATUS_LINE), (std::vector<std::string>{"Paused.", "Processing."}));
  EXPECT_EQ(Rows().size(), 3u);

  RecordingContext stopped;
  source.onRead = [&](int32_t index) {
    if (index == 0) stopped.paused = true;
  };
  stopped.onPauseStep = [&](int steps) {
    if (steps == 2) stopped.stop = true;
  };
  ASSERT_EQ(RunWorker(ImportPricesJobRequest{}, source, stopped), PriceImportOutcome::Stopped);
  EXPECT_EQ(stopped.Texts(PROGRESS_STATUS_LINE), std::vector<std::string>{"Paused."});
  EXPECT_EQ(stopped.Texts(PROGRESS_DETAIL1), std::vector<std::string>{"1 of 3"});
}

// The Processor's own flags drive the same worker through the controller's context.
TEST_F(PriceImportWorkerTest, TheProcessorContextFollowsTheJobFlags) {
  FakePriceSource source;
  for (int i = 0; i < 3; ++i)
    source.securities.push_back(Fake("F" + std::to_string(i), Series(20230102, 5, 10)));
  std::vector<std::string> lines;
  std::mutex linesMutex;
  SetProgressListener([&](int kind, const std::string& text, int32_t) {
    std::lock_guard<std::mutex> lock(linesMutex);
    if (kind == PROGRESS_STATUS_LINE || kind == PROGRESS_DETAIL1) lines.push_back(text);
  });
  source.onRead = [](int32_t index) {
    if (index == 0) ProcessorPaused = 1;
  };
  sleep_.OnSleep([](uint32_t ms) {
    if (ms == 250) JobStopRequested = 1;
  });
  ProcessorJobContext context;
  EXPECT_EQ(RunWorker(ImportPricesJobRequest{}, source, context), PriceImportOutcome::Stopped);
  SetProgressListener({});
  ProcessorPaused = 0;
  EXPECT_EQ(lines, (std::vector<std::string>{"1 of 3", "Paused."}));
  EXPECT_EQ(sleep_.Waits(), std::vector<uint32_t>{250});
}

// The source opens before anything is removed: a source that cannot be read leaves the prices,
// symbols and sectors of an import that clears them as they were.
TEST_F(PriceImportWorkerTest, ASourceThatDoesNotOpenRemovesNothing) {
  PutSymbol(7, "KEEP", 3);
  Prices bars[3] = {MakeBar(20200101, 1), MakeBar(20200102, 1), MakeBar(20200103, 1)};
  ASSERT_EQ(RewritePriceFile(nullptr, 7, "KEEP", bars, 3), 0);
  FakePriceSource source;
  source.openFails = true;
  RecordingContext context;
  ImportPricesJobRequest request;
  request.clearPrevious = 2;
  ASSERT_EQ(RunWorker(request, source, context), PriceImportOutcome::Failed);
  EXPECT_EQ(JobFailed.load(), 1);
  EXPECT_EQ(JobErrorText.Get(), "Unable to open the fake price source.");
  EXPECT_EQ(rebuilds_.load(), 0);
  EXPECT_EQ(Row("KEEP").totdays, 3);
  EXPECT_EQ(ReadBack(7).size(), 3u);
}

TEST_F(PriceImportWorkerTest, ASymbolRowThatCannotBeInsertedEndsTheJob) {
  // The symbols table is gone: the row of the first new symbol cannot be inserted.
  std::string path;
  EXPECT_EQ(BuildTablePath(&SecuritiesDb, TABLE_SYM, &path), 0);
  fs::remove(path);
  fs::remove(fs::path(path).replace_extension(".cdx"));
  fs::remove(fs::path(path).replace_extension(".CDX"));
  FakePriceSource source;
  AddThreeSymbols(source);
  RecordingContext context;
  ASSERT_EQ(RunWorker(ImportPricesJobRequest{}, source, context), PriceImportOutcome::Failed);
  EXPECT_EQ(JobFailed.load(), 1);
  EXPECT_EQ(JobErrorText.Get().rfind("Error writing to the symbols table: ", 0), 0u) << JobErrorText.Get();
  EXPECT_EQ(JobErrorText.Get().back(), '.');
  EXPECT_EQ(rebuilds_.load(), 0);
  EXPECT_EQ(source.loads.size(), 1u);  // the job ended at the first symbol
}

TEST_F(PriceImportWorkerTest, ClearingPreviousPricesAndEverything) {
  PutSymbol(1, "OLD", 20);
  PutSymbol(2, "NEW", 20);
  PutExchange(1, "NYSE", "N");
  Prices bars[2] = {MakeBar(20200101, 1), MakeBar(20200102, 1)};
  ASSERT_EQ(RewritePriceFile(nullptr, 1, "OLD", bars, 2), 0);
  ASSERT_EQ(RewritePriceFile(nullptr, 2, "NEW", bars, 2), 0);
  fs::create_directories(PricesPath + "fund");
  std::ofstream(FundamentalFilePath(PricesPath, 1)) << "x";
  SectorRecord sector{};
  Text(sector.grp_name, "TECH");
  sector.grp_ident = 4;
  Put(SecuritiesDb, sector);
  EXPECT_EQ(PutSettingInt(&SecuritiesDb, SETTING_SYMBOL_COUNTER, 0, 2), 0);
  EXPECT_EQ(PutSettingInt(&SecuritiesDb, SETTING_EXCHANGE_COUNTER, 0, 1), 0);

  // Option 1: every price file goes and every row keeps its place with no dates; the import
  // then writes the symbols it brings.
  FakePriceSource source;
  source.securities.push_back(Fake("NEW", Series(20240102, 4, 5)));
  RecordingContext context;
  ImportPricesJobRequest request;
  request.clearPrevious = 1;
  ASSERT_EQ(RunWorker(request, source, context), PriceImportOutcome::Finished);
  EXPECT_EQ(context.Texts(PROGRESS_STATUS_LINE), std::vector<std::string>{"Removing Prior Prices..."});
  EXPECT_FALSE(fs::exists(MakePriceFilePath(1)));
  EXPECT_EQ(Row("OLD").totdays, 0);
  EXPECT_EQ(Row("OLD").firstdate, 0);
  EXPECT_EQ(Row("NEW").ident, 2);
  EXPECT_EQ(Row("NEW").totdays, 4);
  EXPECT_EQ(Exchanges().size(), 1u);
  EXPECT_TRUE(fs::exists(FundamentalFilePath(PricesPath, 1)));

  // Option 2: symbols, exchanges, sectors and fundamentals go too, and the counters restart.
  request.clearPrevious = 2;
  ASSERT_EQ(RunWorker(request, source, context), PriceImportOutcome::Finished);
  EXPECT_FALSE(fs::exists(FundamentalFilePath(PricesPath, 1)));
  EXPECT_FALSE(fs::exists(MakePriceFilePath(2)) && Row("NEW").ident != 2);
  ASSERT_EQ(Rows().size(), 1u);
  EXPECT_EQ(Row("NEW").ident, 1);  // the counter started again
  EXPECT_EQ(Exchanges().size(), 0u);
  std::vector<SectorRecord> sectors;
  ForEachTableRow(&SecuritiesDb, TABLE_PGP, &sector, [&] {
    sectors.push_back(sector);
    return true;
  });
  EXPECT_TRUE(sectors.empty());
  EXPECT_EQ(GetSettingInt(&SecuritiesDb, SETTING_EXCHANGE_COUNTER, 0), 0);
}

// A listed security the source cannot read at all has no name to keep its history by: no prior
// prices are removed, and the event log says why.
TEST_F(PriceImportWorkerTest, ClearingRemovesNothingWhenASecurityCouldNotBeRead) {
  PutSymbol(1, "OLD", 20);
  PutSymbol(2, "NEW", 20);
  Prices bars[2] = {MakeBar(20200101, 1), MakeBar(20200102, 1)};
  ASSERT_EQ(RewritePriceFile(nullptr, 1, "OLD", bars, 2), 0);
  ASSERT_EQ(RewritePriceFile(nullptr, 2, "NEW", bars, 2), 0);
  const auto bytesOf = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };
  const std::string oldBytes = bytesOf(MakePriceFilePath(1));
  FakePriceSource source;
  source.securities.push_back(Fake("NEW", Series(20240102, 4, 5)));
  source.securities.push_back(Fake("OLD", Series(20240102, 4, 5)));
  source.unreadable = 1;
  RecordingContext context;
  ImportPricesJobRequest request;
  request.clearPrevious = 1;
  ASSERT_EQ(RunWorker(request, source, context), PriceImportOutcome::Finished);
  EXPECT_EQ(bytesOf(MakePriceFilePath(1)), oldBytes);
  EXPECT_EQ(Row("OLD").totdays, 20);
  EXPECT_EQ(Row("NEW").totdays, 4);
}

// An existing symbol with more than ten records takes the newest ten when they line up with
// its file; otherwise its whole history is loaded and the file rewritten.
TEST_F(PriceImportWorkerTest, QuickAppendOfTheNewestBars) {
  const std::vector<Prices> history = Series(20240101, 20, 10);
  PutSymbol(5, "QA", 20);
  ASSERT_EQ(RewritePriceFile(nullptr, 5, "QA", history.data(), 20), 0);
  std::vector<Prices> longer = Series(20240101, 25, 10);
  FakePriceSource source;
  source.newest = true;
  source.securities.push_back(Fake("QA", longer));
  RecordingContext context;
  ASSERT_EQ(RunWorker(ImportPricesJobRequest{}, source, context), PriceImportOutcome::Finished);
  ASSERT_EQ(source.loads.size(), 1u);
  EXPECT_EQ(source.loads[0].second, kQuickAppendBars);
  SecurityRecord row = Row("QA");
  EXPECT_EQ(row.lastdate, 20240125);
  EXPECT_EQ(row.totdays, 25);  // the file's records
  EXPECT_EQ(row.firstdate, 20200101);
  EXPECT_EQ(ReadBack(5).size(), 25u);
  std::string symbol;
  EXPECT_EQ(DecodeFile(MakePriceFilePath(5), &symbol).size(), 25u);

  // A changed day among the ten: the merge is refused and the whole history rewritten.
  longer[22].close = 99;
  longer[22].high = 100;
  longer.push_back(MakeBar(20240126, 16));
  source.securities[0].bars = longer;
  source.loads.clear();
  ASSERT_EQ(RunWorker(ImportPricesJobRequest{}, source, context), PriceImportOutcome::Finished);
  ASSERT_EQ(source.loads.size(), 2u);
  EXPECT_EQ(source.loads[1].second, 0);
  row = Row("QA");
  EXPECT_EQ(row.totdays, 26);
  EXPECT_EQ(row.firstdate, 20240101);
  EXPECT_EQ(ReadBack(5).size(), 26u);
  EXPECT_DOUBLE_EQ(ReadBack(5)[22].close, 99);
}

}  // namespace
}  // namespace mv::test
