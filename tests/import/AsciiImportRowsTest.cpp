// The sym rows of an ASCII import of many new symbols, which the job makes some at a time:
// another process that makes a row meanwhile, a pause, a second file of a symbol whose row waits,
// and a job killed part way, each over real tables, price files and processes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "ImportFixture.h"
#include "db/RecordOps.h"
#include "db/TableEngine.h"
#include "db/TableRows.h"
#include "import/AsciiPriceImport.h"
#include "import/PriceImportSteps.h"
#include "jobs/ImportSchedulePages.h"
#include "support/KilledChild.h"

namespace mv::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRowsChildPrices = "MV_TEST_ASCII_ROWS_PRICES";
constexpr const char* kRowsChildFiles = "MV_TEST_ASCII_ROWS_FILES";

// A context that hands each progress position (the security about to be imported, from 1) to
// `atPosition`.
class PositionContext : public RecordingContext {
 public:
  void Progress(int kind, const std::string& text, int32_t number) override {
    RecordingContext::Progress(kind, text, number);
    if (kind == PROGRESS_POSITION && atPosition) atPosition(number);
  }
  std::function<void(int32_t)> atPosition;
};

class AsciiImportRowsTest : public ImportTablesTest {
 protected:
  // Writes S00.csv ... one file per symbol, `bars` daily bars each whose closes start at the
  // file's number, and remembers each symbol's bars.
  void WriteSymbolFiles(int files, int bars) {
    for (int f = 0; f < files; ++f) {
      char symbol[16];
      std::snprintf(symbol, sizeof symbol, "S%02d", f);
      WriteSymbolFile(std::string(symbol) + ".csv", symbol, Series(20230102, bars, 10 + f));
    }
  }
  void WriteSymbolFile(const std::string& name, const std::string& symbol, const std::vector<Prices>& bars) {
    std::ofstream out(files_.path() / name, std::ios::binary);
    out << "Date,Open,High,Low,Close,Adj Close,Volume\n";
    for (const Prices& b : bars) {
      char line[128];
      std::snprintf(line, sizeof line, "%04d-%02d-%02d,%.2f,%.2f,%.2f,%.2f,%.2f,%d\n", b.date / 10000,
                    b.date / 100 % 100, b.date % 100, b.open, b.high, b.low, b.close, b.close, b.volume);
      out << line;
    }
    expected_[symbol] = bars;
  }
  ImportPricesJobRequest Request() const {
    ImportPricesJobRequest request;
    request.source = PRICE_SOURCE_ASCII;
    request.folder = files_.path().string();
    request.fieldSequence = "1,4,5,6,7,0,8";
    request.skipHeader = 1;
    return request;
  }
  PriceImportOutcome Import(ImportJobContext& context) {
    const ImportPricesJobRequest request = Request();
    std::unique_ptr<PriceSource> source = MakeAsciiPriceSource(request, &context, 3);
    return RunWorker(request, *source, context);
  }

  // The price file of the ident as stored: its symbol and bars; false when it is missing.
  static bool StoredFile(int32_t ident, std::string& symbol, std::vector<RawRecord>& records) {
    if (!fs::exists(MakePriceFilePath(ident))) return false;
    records = DecodeFile(MakePriceFilePath(ident), &symbol);
    return true;
  }
  void ExpectBarsOf(const std::string& symbol, const std::vector<RawRecord>& records) {
    const std::vector<Prices>& want = expected_.at(symbol);
    ASSERT_EQ(records.size(), want.size()) << symbol;
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(records[i].date, want[i].date) << symbol << " " << i;
      EXPECT_EQ(records[i].close, static_cast<float>(want[i].close)) << symbol << " " << i;
    }
  }
  // Every row has a symbol of its own and a row that counts bars names a complete file of its
  // symbol's bars; every price file in place is complete and has its row. With `complete`,
  // every symbol of the folder has its row and bars.
  void ExpectRowsAndFilesAgree(bool complete) {
    std::set<std::string> symbols;
    std::set<int32_t> idents;
    for (const SecurityRecord& row : Rows()) {
      const std::string symbol = row.symbol;
      EXPECT_TRUE(symbols.insert(symbol).second) << "two rows of " << symbol;
      idents.insert(row.ident);
      ASSERT_EQ(expected_.count(symbol), 1u) << symbol;
      std::string stored;
      std::vector<RawRecord> records;
      const bool hasFile = StoredFile(row.ident, stored, records);
      if (row.totdays == 0 && !complete) continue;
      ASSERT_TRUE(hasFile) << symbol << " counts " << row.totdays << " bars without its file";
      EXPECT_EQ(stored, symbol);
      ExpectBarsOf(symbol, records);
      EXPECT_EQ(row.totdays, static_cast<int32_t>(expected_.at(symbol).size())) << symbol;
      EXPECT_EQ(row.firstdate, expected_.at(symbol).front().date) << symbol;
      EXPECT_EQ(row.lastdate, expected_.at(symbol).back().date) << symbol;
    }
    if (complete) {
      EXPECT_EQ(symbols.size(), expected_.size());
    }
    for (const auto& e : fs::directory_iterator(PricesPath)) {
      if (e.path().extension() != ".prc") continue;
      const std::string stem = e.path().stem().string();
      if (!std::all_of(stem.begin(), stem.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
      const int32_t ident = std::atoi(stem.c_str());
      EXPECT_EQ(idents.count(ident), 1u) << e.path() << " has no row";
      std::string stored;
      std::vector<RawRecord> records;
      ASSERT_TRUE(StoredFile(ident, stored, records));
      ASSERT_EQ(expected_.count(stored), 1u) << e.path() << " names " << stored;
      ExpectBarsOf(stored, records);
    }
  }

  TempDir files_;
  std::map<std::string, std::vector<Prices>> expected_;
};

// Another process makes rows while the job runs: one for a symbol the job has read but whose
// row it has not made yet, one for a symbol still to come. Both rows are used as they are (their
// idents, descriptions and categories), with no second row of either symbol, and get the bars.
TEST_F(AsciiImportRowsTest, RowsAnotherProcessMakesMeanwhileAreUsedAsTheyAre) {
  WriteSymbolFiles(40, 6);
  PositionContext context;
  KilledChildResult child;
  context.atPosition = [&](int32_t position) {
    if (position != 7) return;  // S00 ... S05 read, S06 next
    // A fresh process, not a fork: the job's reader and flushing threads may hold a lock of the
    // allocator or of the database at the moment of a fork, which a forked copy would never see
    // released.
    child = SpawnAndKill("AsciiImportRowsTest.DISABLED_MakesTwoRows", {{kRowsChildPrices, PricesPath}}, 1000);
  };
  ASSERT_EQ(Import(context), PriceImportOutcome::Finished);
  ASSERT_FALSE(child.killed);
  ASSERT_EQ(child.reported, 2) << "the other process found a row the job had made already";

  ExpectRowsAndFilesAgree(true);
  for (const auto& [symbol, ident] : {std::pair<const char*, int32_t>{"S03", 900}, {"S20", 901}}) {
    const SecurityRecord row = Row(symbol);
    EXPECT_EQ(row.ident, ident) << symbol;
    EXPECT_STREQ(row.desc, "Made by another process") << symbol;
    EXPECT_EQ(row.category, SECURITY_FUTURE) << symbol;
  }
}

// A pause finds a row made for every security read before it, and a stop during the pause
// keeps them all with their bars. A symbol's second file, read while the row of its first waits,
// replaces the first's bars in the one row.
TEST_F(AsciiImportRowsTest, APauseFindsTheRowsOfWhatWasReadAndASecondFileOfASymbolReplacesItsFirst) {
  WriteSymbolFiles(12, 5);
  WriteSymbolFile("S04.txt", "S04", Series(20230601, 8, 70));  // read right after S04.csv
  PositionContext context;
  context.atPosition = [&](int32_t position) {
    if (position == 10) context.paused = true;  // the tenth file is read before the pause
  };
  size_t rowsWhilePaused = 0;
  context.onPauseStep = [&](int) {
    rowsWhilePaused = Rows().size();
    context.stop = true;
  };
  ASSERT_EQ(Import(context), PriceImportOutcome::Stopped);
  // S00 ... S08 with S04's second file: nine symbols.
  EXPECT_EQ(rowsWhilePaused, 9u);
  ASSERT_EQ(Rows().size(), 9u);
  for (const char* notRead : {"S09", "S10", "S11"}) expected_.erase(notRead);
  ExpectRowsAndFilesAgree(true);
  EXPECT_EQ(Row("S04").totdays, 8);
}

// The other process of the test above: makes the rows of S03 and S20 unless it finds them,
// and reports how many it has made.
TEST_F(AsciiImportRowsTest, DISABLED_MakesTwoRows) {
  ReportStep report;
  if (!SpawnedChildReport(report)) GTEST_SKIP() << "runs only as the other process of a rows test";
  ASSERT_EQ(SetTableDirectory(&SecuritiesDb, std::getenv(kRowsChildPrices)), 0);
  int made = 0;
  for (const auto& [symbol, ident] : {std::pair<const char*, int32_t>{"S03", 900}, {"S20", 901}}) {
    DatabaseLockGuard lock;
    SecurityRecord row{};
    if (FindSymbolRow(symbol, row)) continue;  // a writer that finds the row leaves it be
    row = SecurityRecord{};
    row.ident = ident;
    std::snprintf(row.symbol, sizeof row.symbol, "%s", symbol);
    std::snprintf(row.desc, sizeof row.desc, "Made by another process");
    row.category = SECURITY_FUTURE;
    LocalTableHandle local(&SecuritiesDb);
    std::string error;
    ASSERT_EQ(cbinsert(nullptr, &local.handle, &row, &error), 0) << error;
    report(++made);
  }
}

// An import killed part way, at several points, leaves no row that counts bars without its
// complete file and no file in place without its row; the next import completes every symbol.
TEST_F(AsciiImportRowsTest, AnImportKilledPartWayLeavesNoRowAheadOfItsFile) {
  WriteSymbolFiles(90, 300);
  TempDir childTemp;
  for (const int64_t killAfter : {2, 40, 75}) {
    SCOPED_TRACE(killAfter);
    const KilledChildResult killed =
        SpawnAndKill("AsciiImportRowsTest.DISABLED_ImportsUntilKilled",
                     {{kRowsChildPrices, PricesPath},
                      {kRowsChildFiles, files_.path().string()},
                      // What the child leaves behind goes with the test's folders.
                      {"TMPDIR", childTemp.str()}},
                     killAfter);
    ASSERT_TRUE(killed.killed);
    ExpectRowsAndFilesAgree(false);
  }
  PositionContext context;
  ASSERT_EQ(Import(context), PriceImportOutcome::Finished);
  ExpectRowsAndFilesAgree(true);
}

// The child of the test above, in a process of its own: imports the parent's folder into the
// parent's tables and reports each security it comes to, until it is killed.
TEST_F(AsciiImportRowsTest, DISABLED_ImportsUntilKilled) {
  ReportStep report;
  if (!SpawnedChildReport(report)) GTEST_SKIP() << "runs only as the child of a killed-import test";
  const std::string prices = std::getenv(kRowsChildPrices);
  ASSERT_EQ(SetTableDirectory(&SecuritiesDb, prices), 0);
  PricesPath = prices;
  ImportPricesJobRequest request = Request();
  request.folder = std::getenv(kRowsChildFiles);
  PositionContext context;
  context.atPosition = [&](int32_t position) { report(position); };
  std::unique_ptr<PriceSource> source = MakeAsciiPriceSource(request, &context, 3);
  (void)RunWorker(request, *source, context);
  for (;;) ::pause();
}

}  // namespace
}  // namespace mv::test
