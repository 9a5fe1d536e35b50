// The TeleChart 2007 price import into real tables, price files and fundamentals files: queued
// as the Import Prices dialog queues it, run by the job controller through the body registered
// for source 0, the service reached through the real plug-in that plugins.ini names, read back
// through the price-file reader and the fundamentals file reader.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <map>
#include <memory>

#include "ImportFixture.h"
#include "TeleChartTestSupport.h"
#include "core/Folders.h"
#include "core/Fundamentals.h"
#include "core/IniFile.h"
#include "db/CacheLoaders.h"
#include "db/Settings.h"
#include "db/TableHandle.h"
#include "import/PriceImportSteps.h"
#include "import/SectorImportJob.h"
#include "import/TeleChartPriceImport.h"
#include "jobs/Controller.h"
#include "jobs/ImportSchedulePages.h"
#include "jobs/JobQueue.h"
#include "support/TestDataFolder.h"

namespace mv::test {
namespace {

namespace fs = std::filesystem;

// A symbol of `count` consecutive days from the start, closes in quarters.
TcSymbol TcGenerated(int32_t number, const std::string& symbol, int32_t firstDay, int count) {
  // Stepping in day numbers, not in the YYYYMMDD integer, keeps every date valid across month
  // ends. Weekends are included, so `count` bars span `count` calendar days.
  TcSymbol s;
  s.number = number;
  s.symbol = symbol;
  s.name = symbol + " Corp";
  const DayNumber first = DateIntToDayNumber(firstDay);
  for (int i = 0; i < count; ++i) {
    Prices b{};
    b.date = DayNumberToDateInt(first + i);
    // The close climbs a quarter a day and starts over every 40 days. For number 1003 (1003 % 7 =
    // 2), day 0 closes at 22 and day 41 at 22.25. Every price is a multiple of a quarter, so it
    // survives the text file and the float compare exactly. The volume differs for every bar and
    // every symbol.
    b.close = 20 + number % 7 + (i % 40) * 0.25;
    b.open = b.close - 0.25;
    b.high = b.close + 0.75;
    b.low = b.close - 0.5;
    b.volume = 1000 * (i + 1) + number;
    s.bars.push_back(b);
  }
  return s;
}

class TeleChartPriceImportTest : public ImportTablesTest {
 protected:
  // The base fixture comes first. Clearing the queue keys and the processor status keeps anything
  // left by an earlier test from being run. The cache loaders are registered before the
  // fundamental name cache is loaded. After that, the TeleChart body is registered and plugins.ini
  // is pointed at the working plug-in.
  void SetUp() override {
    ImportTablesTest::SetUp();
    ClearJobQueueKeys();
    ResetProcessorStatus();
    StartupInProgress = 0;
    RegisterCacheLoaders();
    LoadFundamentalNameCache();
    RegisterTeleChartImport();
    UsePlugIn(kTcPlugin);
  }
  void TearDown() override {
    // Registering an empty body for both the price and the sector source takes back what SetUp
    // registered. Each call must return 0.
    EXPECT_EQ(RegisterPriceImportSource(PRICE_SOURCE_TELECHART, {}), 0);
    EXPECT_EQ(RegisterSectorImportSource(SECTOR_SOURCE_TELECHART, {}), 0);
    ClearJobQueueKeys();
    CurrentJobRequest = nullptr;
    ClearFundamentalNames();
    ImportTablesTest::TearDown();
  }
  // The import finds its plug-in through the DataAccess/Library key of plugins.ini in the common
  // folder. A failed ASSERT here leaves only this helper, not the test.
  static void UsePlugIn(const std::string& library) {
    ASSERT_EQ(WriteIniValue(GetCommonFolder() + "plugins.ini", "DataAccess", "Library", library), 0);
  }
  // The source is forced to TeleChart whatever the caller set. The keys are cleared before
  // queuing, so exactly one key afterwards proves one job was queued, and that job is run at once.
  // Callers check JobFailed themselves.
  void RunImport(ImportPricesJobRequest request = {}) {
    request.source = PRICE_SOURCE_TELECHART;
    ClearJobQueueKeys();
    ASSERT_EQ(QueueImportPricesJob(nullptr, request), 0);
    const std::vector<std::string> keys = ListJobQueueKeys();
    ASSERT_EQ(keys.size(), 1u);
    RunQueuedJob(keys[0]);
  }
  // The events about single symbols and tables (not the job's own start and end).
  std::vector<std::string> SymbolEvents() const {
    // This keeps only the texts that start with "Symbol" or "Error".
    std::vector<std::string> out;
    for (const std::string& e : EventTexts()) {
      if (e.starts_with("Symbol") || e.starts_with("Error")) out.push_back(e);
    }
    return out;
  }
  static std::string FundFile(int32_t ident) { return FundamentalFilePath(GetTableDirectory(&SecuritiesDb), ident); }
  // The name text is fixed-width and may fill the field without a terminator, so strnlen bounds
  // it.
  static std::map<int32_t, std::string> FundNames() {
    std::map<int32_t, std::string> names;
    FundamentalName row{};
    ForEachTableRow(&SecuritiesDb, TABLE_FND, &row, [&] {
      names[row.ident] = std::string(row.text, strnlen(row.text, sizeof row.text));
      return true;
    });
    return names;
  }
  // Stored prices are floats, so the wanted doubles are narrowed before the compare. The service
  // file has no open-interest column, so every bar must hold 0.
  static void ExpectBars(const std::vector<Prices>& got, const std::vector<Prices>& want, const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].date, want[i].date) << what << " " << i;
      EXPECT_FLOAT_EQ(got[i].open, static_cast<float>(want[i].open)) << what << " " << i;
      EXPECT_FLOAT_EQ(got[i].high, static_cast<float>(want[i].high)) << what << " " << i;
      EXPECT_FLOAT_EQ(got[i].low, static_cast<float>(want[i].low)) << what << " " << i;
      EXPECT_FLOAT_EQ(got[i].close, static_cast<float>(want[i].close)) << what << " " << i;
      EXPECT_EQ(got[i].volume, want[i].volume) << what << " " << i;
      EXPECT_EQ(got[i].openInterest, 0) << what << " " << i;
    }
  }

  TestDataFolder data_;
  // The tests that build their own service data write it here.
  TempDir service_;
};

TEST_F(TeleChartPriceImportTest, FiftySymbolsWithTwelveHundredCriteriaEachImportWhole) {
  std::vector<TcSymbol> symbols;
  for (int i = 0; i < 50; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "S%02d", i);
    // Symbol i gets 40 + i bars (40 to 89) and exchange code i % 4. Every fifth symbol is category
    // 2.
    TcSymbol s = TcGenerated(1000 + i, name, 20230102, 40 + i);
    s.exchange = i % 4;
    s.category = i % 5 == 0 ? 2 : 1;
    // Every value k * 0.5 + i is a multiple of a half, so it is exact as a float.
    for (int k = 0; k < 1200; ++k) s.criteria.emplace_back("Crit " + std::to_string(k), static_cast<float>(k * 0.5 + i));
    symbols.push_back(std::move(s));
  }
  WriteTcService(service_.path(), symbols);
  TcServiceFolder service(service_.str());
  ImportPricesJobRequest request;
  request.importFundamentals = 1;
  RunImport(request);

  ASSERT_FALSE(JobFailed.load()) << JobErrorText.Get();
  // Exactly one rebuild for the whole job, not one for each symbol.
  EXPECT_EQ(rebuilds_.load(), 1);
  ASSERT_EQ(Rows().size(), 50u);
  // The exchanges by code: 0 none, 1 to 3 named, each with the code as its external name.
  std::map<int32_t, std::pair<std::string, std::string>> exchanges;
  for (const ExchangeRecord& e : Exchanges()) exchanges[e.ident] = {e.name, e.external};
  // Codes 1 to 3 each get a row; code 0 gets none.
  ASSERT_EQ(exchanges.size(), 3u);
  const std::map<int32_t, std::string> names = FundNames();
  // All 50 symbols use the same names "Crit 0" to "Crit 1199", so they share 1200 names rather
  // than making 60000.
  ASSERT_EQ(names.size(), 1200u);
  // The names were stored in one go: the counter stands at the last ident given.
  EXPECT_EQ(GetSettingInt(&SecuritiesDb, SETTING_FUNDAMENTAL_NAME_COUNTER, 0), names.rbegin()->first);
  for (const TcSymbol& s : symbols) {
    const SecurityRecord row = Row(s.symbol);
    ASSERT_NE(row.ident, 0) << s.symbol;
    EXPECT_EQ(row.category, s.category) << s.symbol;
    EXPECT_STREQ(row.desc, s.name.c_str());
    EXPECT_EQ(row.optionable, 0);
    if (s.exchange == 0) {
      EXPECT_EQ(row.exchange, 0) << s.symbol;
    } else {
      const std::pair<std::string, std::string> want{TeleChartExchangeName(s.exchange), std::to_string(s.exchange)};
      EXPECT_EQ(exchanges[row.exchange], want) << s.symbol;
    }
    EXPECT_EQ(row.totdays, static_cast<int32_t>(s.bars.size()));
    EXPECT_EQ(row.lastdate, s.bars.back().date);
    ExpectBars(ReadBack(row.ident), s.bars, s.symbol);

    const std::vector<FundamentalRecord> records = ReadFundamentalRecords(FundFile(row.ident));
    ASSERT_EQ(records.size(), s.criteria.size()) << s.symbol;
    for (size_t k = 0; k < records.size(); ++k) {
      // Criteria in the service file carry no date, and each stored record gets 99999999.
      EXPECT_EQ(records[k].date, 99999999);
      EXPECT_EQ(names.at(records[k].fundIdent), s.criteria[k].first) << s.symbol << " " << k;
      EXPECT_EQ(records[k].value, static_cast<double>(s.criteria[k].second)) << s.symbol << " " << k;
    }
  }
  EXPECT_EQ(SymbolEvents(), std::vector<std::string>{});
  EXPECT_EQ(boxes_.Count(), 0u);
}

TEST_F(TeleChartPriceImportTest, TheFixtureServiceGivesKindsExchangesAndPassesOverWhatItCannotImport) {
  // No plugins.ini: the plug-in beside the program is used.
  fs::remove(GetCommonFolder() + "plugins.ini");
  // Under this name, beside the program, the plug-in is found without plugins.ini.
  fs::copy_file(kTcPlugin, GetProgramFolder() + "MorvelTC2000.so");
  TcServiceFolder service(kTcFixture);
  ImportPricesJobRequest request;
  request.volumeMultiplier = 0.01;
  RunImport(request);

  ASSERT_FALSE(JobFailed.load()) << JobErrorText.Get();
  EXPECT_EQ(rebuilds_.load(), 1);
  std::map<std::string, SecurityRecord> rows;
  for (const SecurityRecord& r : Rows()) rows[r.symbol] = r;
  // SKIP (category 3) is not listed, BAD,1 holds a comma, NOBAR has no bars.
  ASSERT_EQ(rows.size(), 4u);
  std::map<int32_t, std::pair<std::string, std::string>> exchanges;
  for (const ExchangeRecord& e : Exchanges()) exchanges[e.ident] = {e.name, e.external};
  struct Case {
    const char* symbol;
    int32_t category;
    const char* exchange;
    const char* external;
  };
  for (const Case& c : {Case{"IBM", 1, "NYSE", "1"}, Case{"$SPX", 2, "", ""}, Case{"XYZ", 2, "OTC", "3"},
                        Case{"ACME", 1, "Exch 7", "7"}}) {
    ASSERT_EQ(rows.count(c.symbol), 1u) << c.symbol;
    const SecurityRecord& row = rows[c.symbol];
    EXPECT_EQ(row.category, c.category) << c.symbol;
    // Exchange 0 has no row, so it is compared as an empty pair.
    const auto exchange = row.exchange == 0 ? std::pair<std::string, std::string>{} : exchanges[row.exchange];
    EXPECT_EQ(exchange.first, c.exchange) << c.symbol;
    EXPECT_EQ(exchange.second, c.external) << c.symbol;
  }
  EXPECT_EQ(exchanges.size(), 3u);  // no row for NOBAR's code 9
  // The bars as the fixture file holds them, with the volume multiplier applied (half up).
  std::vector<Prices> want;
  for (auto [date, open, high, low, close, volume] :
       {std::tuple{20240102, 100.5, 101.25, 99.75, 101.0, 10}, std::tuple{20240103, 101.0, 102.5, 100.5, 102.0, 25},
        std::tuple{20240104, 102.0, 103.0, 101.0, 102.75, 15}, std::tuple{20240105, 102.75, 104.0, 102.5, 103.5, 30}}) {
    Prices b{};
    // The comma operator sets all six fields in one statement.
    b.date = date, b.open = open, b.high = high, b.low = low, b.close = close, b.volume = volume;
    want.push_back(b);
  }
  ExpectBars(ReadBack(rows["IBM"].ident), want, "IBM");
  const std::vector<Prices> acme = ReadBack(rows["ACME"].ident);
  ASSERT_EQ(acme.size(), 1u);
  // 12.3456 is not a quarter, so this checks that the finer price digits are kept.
  EXPECT_FLOAT_EQ(acme[0].open, 12.3456f);
  EXPECT_EQ(acme[0].volume, 1235);
  // The service's own message for a symbol with an invalid character.
  EXPECT_EQ(SymbolEvents(), std::vector<std::string>{"Symbol BAD,1 contains invalid character: ,"});
}

TEST_F(TeleChartPriceImportTest, QuickAppendKeepsTheFundamentalsAndASymbolWithoutCriteriaLosesItsFile) {
  TcSymbol longer = TcGenerated(1, "LONGER", 20230102, 15);
  longer.criteria = {{"Rank", 1.5f}};
  TcSymbol shorter = TcGenerated(2, "SHORT", 20230102, 5);
  shorter.criteria = {{"Rank", 2.5f}};
  WriteTcService(service_.path(), {longer, shorter});
  TcServiceFolder service(service_.str());
  ImportPricesJobRequest request;
  request.importFundamentals = 1;
  RunImport(request);
  ASSERT_FALSE(JobFailed.load()) << JobErrorText.Get();
  const int32_t longIdent = Row("LONGER").ident, shortIdent = Row("SHORT").ident;
  ASSERT_EQ(ReadFundamentalRecords(FundFile(longIdent)).size(), 1u);
  // SHORT's fundamentals file exists after the first run, so its removal later is the import's
  // doing.
  ASSERT_TRUE(fs::exists(FundFile(shortIdent)));

  // A day later: LONGER (more than ten bars stored) takes the quick append and keeps its old
  // values; SHORT is loaded whole and the service has no criteria for it any more.
  TcSymbol longer2 = TcGenerated(1, "LONGER", 20230102, 16);
  longer2.criteria = {{"Rank", 9.5f}};
  TcSymbol shorter2 = TcGenerated(2, "SHORT", 20230102, 6);
  // shorter2 has no criteria, so WriteTcService writes no criteria file for it. Without clearing
  // the folder, the old criteria/2.txt would remain and SHORT would still have criteria.
  fs::remove_all(service_.path());
  WriteTcService(service_.path(), {longer2, shorter2});
  // This clears the first run's flags so the checks below see only the second run.
  ResetJobFlags();
  RunImport(request);
  ASSERT_FALSE(JobFailed.load()) << JobErrorText.Get();
  ExpectBars(ReadBack(longIdent), longer2.bars, "LONGER");
  EXPECT_EQ(Row("LONGER").lastdate, longer2.bars.back().date);
  const std::vector<FundamentalRecord> kept = ReadFundamentalRecords(FundFile(longIdent));
  ASSERT_EQ(kept.size(), 1u);
  // 1.5 rather than the service's new 9.5 shows that the quick append left the fundamentals alone.
  EXPECT_EQ(kept[0].value, 1.5);
  ExpectBars(ReadBack(shortIdent), shorter2.bars, "SHORT");
  EXPECT_FALSE(fs::exists(FundFile(shortIdent)));
}

TEST_F(TeleChartPriceImportTest, WithoutAUsablePlugInNothingIsImportedAndTheJobCompletes) {
  TcServiceFolder service(kTcFixture);
  struct Case {
    const char* what;
    std::string library;
    std::string folder;
  };
  // The cases are: a library path that does not exist; a library without the factory; a plug-in
  // whose members fail; and the working plug-in with the service folder unset (an empty folder
  // unsets it).
  const Case cases[] = {
      {"missing plug-in", std::string(kTcFixture) + "/NoSuchPlugIn.so", kTcFixture},
      {"no factory", kTcNoFactoryPlugin, kTcFixture},
      {"failing members", kTcFailingPlugin, kTcFixture},
      {"no service", kTcPlugin, ""},
  };
  for (const Case& c : cases) {
    UsePlugIn(c.library);
    // This inner scope overrides the outer fixture folder for one case only. Its destructor puts
    // kTcFixture back.
    TcServiceFolder folder(c.folder);
    ResetJobFlags();
    const int before = rebuilds_.load();
    RunImport();
    EXPECT_FALSE(JobFailed.load()) << c.what << ": " << JobErrorText.Get();
    // Even when nothing is imported, the job completes and still rebuilds once.
    EXPECT_EQ(rebuilds_.load(), before + 1) << c.what;
    EXPECT_TRUE(Rows().empty()) << c.what;
  }
  EXPECT_EQ(boxes_.Count(), 0u);

  // With the prior prices to be removed the job fails before anything is removed.
  UsePlugIn(kTcPlugin);
  ResetJobFlags();
  RunImport();
  ASSERT_FALSE(JobFailed.load()) << JobErrorText.Get();
  const int32_t ibm = Row("IBM").ident;
  ASSERT_EQ(ReadBack(ibm).size(), 4u);
  UsePlugIn(kTcNoFactoryPlugin);
  ResetJobFlags();
  ImportPricesJobRequest request;
  // Without clearPrevious the same plug-in lets the job complete. With it, the job fails with
  // kTeleChartNotReachable, and IBM's bars and totdays are untouched.
  request.clearPrevious = 1;
  RunImport(request);
  EXPECT_TRUE(JobFailed.load());
  EXPECT_EQ(JobErrorText.Get(), kTeleChartNotReachable);
  EXPECT_EQ(ReadBack(ibm).size(), 4u);
  EXPECT_EQ(Row("IBM").totdays, 4);
}

TEST_F(TeleChartPriceImportTest, AFundamentalsFileThatCannotBeWrittenFailsTheJobWithoutAMessageBox) {
  TcSymbol one = TcGenerated(1, "ONE", 20230102, 5);
  one.criteria = {{"Rank", 1.5f}};
  TcSymbol two = TcGenerated(2, "TWO", 20230102, 5);
  two.criteria = {{"Rank", 2.5f}};
  WriteTcService(service_.path(), {one, two});
  TcServiceFolder service(service_.str());
  // A file where the fundamentals folder should be.
  std::ofstream(GetTableDirectory(&SecuritiesDb) + "fund") << "not a folder";
  ImportPricesJobRequest request;
  request.importFundamentals = 1;
  RunImport(request);

  EXPECT_TRUE(JobFailed.load());
  // ONE is stored before its fundamentals file fails, which gives the ident named in the error
  // text.
  const int32_t ident = Row("ONE").ident;
  ASSERT_NE(ident, 0);
  EXPECT_EQ(JobErrorText.Get(), "Unable to write to file " + FundFile(ident));
  EXPECT_EQ(boxes_.Count(), 0u);
  // A failed job does no rebuild.
  EXPECT_EQ(rebuilds_.load(), 0);
  // The job ended at the first symbol.
  EXPECT_EQ(Row("TWO").ident, 0);
}

TEST_F(TeleChartPriceImportTest, TheWorkerReportsItsStepsAndAStopBeforeConnectingEndsTheJob) {
  TcServiceFolder service(kTcFixture);
  const std::vector<std::string> steps = {"Initializing TeleChart 2007...", "Loading Symbols...", "Import Prices..."};
  for (const bool stop : {true, false}) {
    RecordingContext context;
    context.stop = stop;
    ResetJobFlags();
    ImportPricesJobRequest request;
    // The source gets the plug-in path directly, and the worker is run without the queue or
    // plugins.ini.
    std::unique_ptr<PriceSource> source = MakeTeleChartPriceSource(request, kTcPlugin, &context);
    const PriceImportOutcome outcome = RunWorker(request, *source, context);
    std::vector<std::string> reported;
    // Other status-line texts may appear, so only the three step texts are kept, in the order they
    // came.
    for (const std::string& text : context.Texts(PROGRESS_STATUS_LINE)) {
      if (std::find(steps.begin(), steps.end(), text) != steps.end()) reported.push_back(text);
    }
    if (stop) {
      // A stop asked for before connecting ends the worker before the first step is reported and
      // before any row is written.
      EXPECT_EQ(outcome, PriceImportOutcome::Stopped);
      EXPECT_TRUE(reported.empty());
      EXPECT_TRUE(Rows().empty());
    } else {
      EXPECT_EQ(outcome, PriceImportOutcome::Finished);
      EXPECT_EQ(reported, steps);
      // These are the fixture's four importable symbols, as in the fixture test above.
      EXPECT_EQ(Rows().size(), 4u);
    }
  }
}

}  // namespace
}  // namespace mv::test
