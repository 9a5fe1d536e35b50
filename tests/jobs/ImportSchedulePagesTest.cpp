// The import pages of the Schedules Setup dialog on real cfg, pgp and sch tables: what each page
// and sub-page loads, its checks in order, the settings text it builds and the settings it
// remembers, the folder rows of the MetaStock Format source, the symbol-list and sector file
// templates byte by byte, and each accepted text turned into its job request by
// BuildScheduledJob.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/Dates.h"
#include "core/FixedText.h"
#include "core/JobControl.h"
#include "db/xbase/PagedFile.h"
#include "jobs/ImportSchedulePages.h"
#include "jobs/SchedulesFixture.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

// Reads in binary mode so CR LF pairs reach the byte-for-byte template comparisons unchanged.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// TearDown unsets the MetaStock reader factory and resets CurrentJobType, both global, so the next
// test starts without them.
class ImportSchedulePagesTest : public test::SchedulesTest {
 protected:
  void TearDown() override {
    SetMetaStockReaderFactory(nullptr);
    CurrentJobType = 0;
    test::SchedulesTest::TearDown();
  }
  // An Import Prices schedule row with the given settings text, ident 7 unless given.
  static Schedule PriceRow(const std::string& settings, int32_t ident = 7) {
    return MakeRow("prices", SCHEDULE_IMPORT_PRICES, settings, ident);
  }
  // The request the scheduler would queue for this Import Prices settings text.
  static ImportPricesJobRequest PriceRequest(const std::string& settings, int32_t ident = 7) {
    // std::get throws std::bad_variant_access if BuildScheduledJob produced another kind of
    // request, which fails the test.
    return std::get<ImportPricesJobRequest>(BuildScheduledJob(PriceRow(settings, ident), TodayDayNumber()).request);
  }
  // The 29 fields a sub-page reads of a stored Import Prices schedule.
  static std::vector<std::string> StoredFields(const std::string& settings) {
    // StoredPriceFields takes the row's address, so the row is built into a local first.
    const Schedule row = PriceRow(settings);
    return *StoredPriceFields(&row);
  }
  // The head fields of a new settings text with only the source filled in; field 0 holds the
  // source number. Each Build*Source call below then fills its own fields of the same vector.
  static std::vector<std::string> Head(int32_t source) {
    PricesPageState state;
    state.source = source;
    return PricesPageFields(state);
  }
  // Reads a cfg string setting by ident and seq. The return code is not checked, so a missing
  // setting reads as empty.
  static std::string Setting(int32_t ident, int32_t seq) {
    std::string text;
    GetSettingString(&SystemDb, ident, seq, &text);
    return text;
  }
};

// --- The Import Prices page --------------------------------------------------------------------

TEST_F(ImportSchedulePagesTest, PricesPageLoadsSourceClearingAndOptionalDates) {
  struct Case {
    const char* what;
    const Schedule* record;
    int32_t source;
    bool clear, useFirst;
    int32_t first;
    bool useLast;
  };
  // offset has source 1, clear on, a first date of TODAY-5 stored as -5, and an empty last date.
  // fixed has source 0 with both dates. other is a sleep row, which loads as a new page does.
  const Schedule offset = PriceRow("1\t1\t-5\t\t");
  const Schedule fixed = PriceRow("0\t0\t19990105\t20200101");
  const Schedule other = MakeRow("sleep", SCHEDULE_PROCESSOR_SLEEP, "5\t0\t5");
  const int32_t today = DayNumberToDateInt(TodayDayNumber());
  const Case cases[] = {
      {"new", nullptr, PRICE_SOURCE_YAHOO, false, false, 19800101, false},
      {"another type", &other, PRICE_SOURCE_YAHOO, false, false, 19800101, false},
      {"TODAY-5 and no last date", &offset, PRICE_SOURCE_METASTOCK, true, true, -5, false},
      {"fixed dates", &fixed, PRICE_SOURCE_TELECHART, false, true, 19990105, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PricesPageState s = LoadPricesPage(c.record);
    EXPECT_EQ(s.source, c.source);
    EXPECT_EQ(s.clearPrevious, c.clear);
    EXPECT_EQ(s.useFirstDate, c.useFirst);
    EXPECT_EQ(s.firstDate, c.first);
    EXPECT_EQ(s.useLastDate, c.useLast);
    // Only the fixed row stores a last date; every other case shows today.
    EXPECT_EQ(s.lastDate, c.record == &fixed ? 20200101 : today);
  }
  // A source change resets the first date: MSN Money to its history start.
  EXPECT_EQ(FirstDateForSource(PRICE_SOURCE_TELECHART), 19800101);
  // The source sets the first date: TeleChart's is 19800101, while MSN's is the default history
  // start.
  EXPECT_EQ(FirstDateForSource(PRICE_SOURCE_MSN), GetDefaultHistoryStart());

  PricesPageState state;
  state.source = PRICE_SOURCE_TELECHART;
  state.clearPrevious = true;
  state.useFirstDate = true;
  state.firstDate = -5;
  state.lastDate = 20200101;  // its box is clear: not written
  // Fields 0 to 3 hold the source, the clear flag, the first date and the last date. The last date
  // is written empty because useLastDate is false.
  const std::vector<std::string> fields = PricesPageFields(state);
  ASSERT_EQ(fields.size(), kImportPriceFieldCount);
  EXPECT_EQ(fields[0], "0");
  EXPECT_EQ(fields[1], "1");
  EXPECT_EQ(fields[2], "-5");
  EXPECT_EQ(fields[3], "");
}

TEST_F(ImportSchedulePagesTest, VolumeMultiplierShownRememberedAndWrittenAsTyped) {
  const struct {
    double value;
    const char* shown;
  } shown[] = {{0, ""}, {1, "1"}, {2.5, "2.5"}, {0.0000004, "0"}, {1.1234567, "1.123457"}, {100, "100"}};
  // The multiplier shows with at most six decimals and trailing zeros cut. So 1.1234567 becomes
  // 1.123457, 0.0000004 rounds to "0", and exactly 0 shows empty.
  for (const auto& c : shown) EXPECT_EQ(VolumeMultiplierText(c.value), c.shown) << c.value;
  // Setting 373 per source; a stored schedule shows its field 28 instead.
  ASSERT_EQ(PutSettingDouble(&SystemDb, SETTING_VOLUME_MULTIPLIER, PRICE_SOURCE_QUOTES_PLUS, 100), 0);
  // The seq of the setting is the source number. Quotes Plus was stored; TeleChart was not, so it
  // shows empty.
  EXPECT_EQ(LoadVolumeMultiplier(PRICE_SOURCE_QUOTES_PLUS, nullptr), "100");
  EXPECT_EQ(LoadVolumeMultiplier(PRICE_SOURCE_TELECHART, nullptr), "");
  std::vector<std::string> stored(kImportPriceFieldCount);
  stored[28] = "0.25";
  EXPECT_EQ(LoadVolumeMultiplier(PRICE_SOURCE_QUOTES_PLUS, &stored), "0.25");

  std::vector<std::string> fields = Head(PRICE_SOURCE_TELECHART);
  // Field 28 keeps the text as typed, "10.50", while the setting and the queued request hold the
  // number 10.5.
  ASSERT_TRUE(BuildTeleChartSource({}, "10.50", fields).Passed());
  EXPECT_EQ(fields[28], "10.50");
  EXPECT_DOUBLE_EQ(GetSettingDouble(&SystemDb, SETTING_VOLUME_MULTIPLIER, PRICE_SOURCE_TELECHART), 10.5);
  EXPECT_DOUBLE_EQ(PriceRequest(JoinPriceSettings(fields)).volumeMultiplier, 10.5);
  // A TAB would shift the fields after it.
  fields = Head(PRICE_SOURCE_TELECHART);
  // The refusal points at the multiplier box.
  EXPECT_EQ(BuildTeleChartSource({}, "1\t2", fields).field, kVolumeMultiplierEdit);
}

// --- TeleChart 2007 and Quotes Plus --------------------------------------------------------------

TEST_F(ImportSchedulePagesTest, QuotesPlusMaskFromBoxesAndBack) {
  // Stock's bit 0x02 is inverted: it is set when the box is clear. The other boxes in order take
  // 0x01, 0x04, 0x08 and 0x10. The third and fifth boxes without stock give 0x02 | 0x04 | 0x10 =
  // 0x16; all five give 0x01 | 0x04 | 0x08 | 0x10 = 0x1D.
  struct Case {
    QuotesPlusBoxes boxes;
    int32_t mask;
  };
  const Case cases[] = {
      {{true, false, false, false, false}, 0},   // only "Import Stock Data"
      {{false, false, false, false, false}, 2},  // nothing
      {{false, true, false, false, false}, 0x03},
      {{true, true, true, true, true}, 0x1D},
      {{true, false, false, true, false}, 0x08},
      {{false, false, true, false, true}, 0x16},
  };
  // Each mask goes to boxes and back to the same mask. Only the first two box fields are compared
  // directly.
  for (const Case& c : cases) {
    EXPECT_EQ(QuotesPlusMaskOf(c.boxes), c.mask);
    const QuotesPlusBoxes back = QuotesPlusBoxesOf(c.mask);
    EXPECT_EQ(QuotesPlusMaskOf(back), c.mask);
    EXPECT_EQ(back.stock, c.boxes.stock);
    EXPECT_EQ(back.cashContracts, c.boxes.cashContracts);
  }
}

// Setting 255 is inverted (1 means no fundamentals), and setting 330 holds a new page's Quotes
// Plus mask, here 0x0B.
TEST_F(ImportSchedulePagesTest, FundamentalFlagIsSetting255InvertedAndQuotesPlusRemembersItsMask) {
  // New schedules: 255 = 0 imports fundamentals; the Quotes Plus boxes come from 330.
  EXPECT_TRUE(LoadTeleChartSource(nullptr).importFundamentals);
  ASSERT_EQ(PutSettingInt(&SystemDb, SETTING_NO_FUNDAMENTALS, 0, 1), 0);
  ASSERT_EQ(PutSettingInt(&SystemDb, SETTING_QUOTES_PLUS_OPTIONS, 0, 0x0B), 0);
  EXPECT_FALSE(LoadTeleChartSource(nullptr).importFundamentals);
  const FundamentalsSourceState fresh = LoadQuotesPlusSource(nullptr);
  EXPECT_FALSE(fresh.importFundamentals);
  EXPECT_EQ(QuotesPlusMaskOf(fresh.boxes), 0x0B);

  // Saving Quotes Plus with fundamentals and only stock data.
  FundamentalsSourceState state;
  state.importFundamentals = true;
  std::vector<std::string> fields = Head(PRICE_SOURCE_QUOTES_PLUS);
  ASSERT_TRUE(BuildQuotesPlusSource(state, "2", fields).Passed());
  const std::string text = JoinPriceSettings(fields);
  // The 29 fields are traced here. Field 0 is "3" (Quotes Plus), 1 is the clear flag "0", and 2 to
  // 19 are empty. Field 20 is the fundamentals flag "1", 21 is empty, and 22 is the mask "0".
  // Fields 23 to 27 are empty, and 28 is the multiplier "2".
  EXPECT_EQ(text, "3\t0\t\t" + std::string(17, '\t') + "1\t\t0" + std::string(6, '\t') + "2");
  // Saving wrote 255 = 0 for fundamentals on, and 330 = 0 for the mask.
  EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_NO_FUNDAMENTALS, 0), 0);
  EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_QUOTES_PLUS_OPTIONS, 0), 0);
  EXPECT_DOUBLE_EQ(GetSettingDouble(&SystemDb, SETTING_VOLUME_MULTIPLIER, PRICE_SOURCE_QUOTES_PLUS), 2);
  const ImportPricesJobRequest request = PriceRequest(text, 12);
  EXPECT_EQ(request.source, PRICE_SOURCE_QUOTES_PLUS);
  EXPECT_EQ(request.scheduleIdent, 12);
  EXPECT_EQ(request.importFundamentals, 1);
  EXPECT_EQ(request.quotesPlusOptions, 0);

  // A stored schedule of another source: its empty field 20 clears the box.
  const std::vector<std::string> stored = StoredFields("1\t0\t\t\tX\t");
  // The stored text has only six fields, padded to 29, so field 20 is empty. The box is therefore
  // clear, even though setting 255 now says import.
  EXPECT_FALSE(LoadTeleChartSource(&stored).importFundamentals);
  std::vector<std::string> back = SplitScheduleSettings(text);
  back.resize(kImportPriceFieldCount);
  // Reopening the saved text reads field 20 as on and mask 0 as stock only.
  const FundamentalsSourceState reopened = LoadQuotesPlusSource(&back);
  EXPECT_TRUE(reopened.importFundamentals);
  EXPECT_TRUE(reopened.boxes.stock);
  EXPECT_FALSE(reopened.boxes.mutualFunds);
}

// --- MetaStock Format --------------------------------------------------------------------------------

TEST_F(ImportSchedulePagesTest, MetaStockSaveReplacesTheFolderRowsInListOrder) {
  // The three folders are listed out of alphabetical order, and they must be written in this
  // order.
  MetaStockSourceState state;
  state.folders = {"/data/ms/c", "/data/ms/a", "/data/ms/b"};
  state.exchange = "NYSE";
  state.indexPrefix = "$";
  state.product = 0;
  std::vector<std::string> fields = Head(PRICE_SOURCE_METASTOCK);
  ASSERT_TRUE(BuildMetaStockSource(state, "1", 42, fields).Passed());
  const std::string text = JoinPriceSettings(fields);
  EXPECT_EQ(text, "1\t0\t\t\t$" + std::string(17, '\t') + "NYSE\t\t\t0\t\t\t\t1\t");
  // Folder rows go to the folders setting at seq ident x 1000 + position: 42000, 42001 and 42002
  // for schedule 42.
  for (int i = 0; i < 3; ++i) {
    std::string row;
    EXPECT_EQ(GetSettingString(&SystemDb, SETTING_SCHEDULE_PRICE_FOLDERS, 42000 + i, &row), 0);
    EXPECT_EQ(row, state.folders[static_cast<size_t>(i)]);
  }
  EXPECT_DOUBLE_EQ(GetSettingDouble(&SystemDb, SETTING_VOLUME_MULTIPLIER, PRICE_SOURCE_METASTOCK), 1);
  const ImportPricesJobRequest request = PriceRequest(text, 42);
  EXPECT_EQ(request.metaStockExchange, "NYSE");
  EXPECT_EQ(request.indexPrefix, "$");
  EXPECT_EQ(request.scheduleIdent, 42);

  // The stored schedule reopens with its folders; a second save with one folder fewer leaves two
  // rows, and the rows of another schedule stay.
  ASSERT_EQ(PutSettingString(&SystemDb, SETTING_SCHEDULE_PRICE_FOLDERS, 43000, "/other"), 0);
  std::vector<std::string> stored = SplitScheduleSettings(text);
  stored.resize(kImportPriceFieldCount);
  // A stored MetaStock schedule reads its folders back from the rows of ident 42.
  MetaStockSourceState reopened = LoadMetaStockSource(&stored, 42);
  EXPECT_EQ(reopened.folders, state.folders);
  EXPECT_EQ(reopened.exchange, "NYSE");
  EXPECT_EQ(reopened.indexPrefix, "$");
  reopened.folders.erase(reopened.folders.begin() + 1);
  fields = Head(PRICE_SOURCE_METASTOCK);
  // Saving two folders leaves only rows 42000 and 42001; the old third row is gone. Schedule 43's
  // row at 43000 is untouched.
  ASSERT_TRUE(BuildMetaStockSource(reopened, "", 42, fields).Passed());
  EXPECT_EQ(ReadScheduleFolderRows(SETTING_SCHEDULE_PRICE_FOLDERS, 42),
            (std::vector<std::string>{"/data/ms/c", "/data/ms/b"}));
  EXPECT_EQ(ReadScheduleFolderRows(SETTING_SCHEDULE_PRICE_FOLDERS, 43), (std::vector<std::string>{"/other"}));
  // Deleting the schedule removes them.
  DeleteScheduleFolderRows(nullptr, SETTING_SCHEDULE_PRICE_FOLDERS, 42);
  // After the delete, no row of schedule 42 is left.
  EXPECT_TRUE(ReadScheduleFolderRows(SETTING_SCHEDULE_PRICE_FOLDERS, 42).empty());
}

TEST_F(ImportSchedulePagesTest, MetaStockRefusals) {
  struct Case {
    const char* what;
    std::function<void(MetaStockSourceState&)> change;
    int32_t ident;
    const char* title;
    int field;
  };
  // Each case changes one thing on a state with the single folder "/ms". 1000000 x 1000 + 999 =
  // 1000000999 passes 10^9, and 2147484 x 1000 = 2147484000 passes 2147483647; 999999 x 1000 + 999
  // = 999999999 fits. "/" plus 254 characters is 255 bytes. 1001 folders exceed the 1000 seqs, 0
  // to 999, one schedule has.
  const Case cases[] = {
      {"no folder", [](auto& s) { s.folders.clear(); }, 5, "Missing Directory", kMetaStockFolderList},
      {"exchange of 36", [](auto& s) { s.exchange = std::string(36, 'X'); }, 5, "Entry Too Long", kMetaStockExchangeEdit},
      {"tab in the prefix", [](auto& s) { s.indexPrefix = "a\tb"; }, 5, "Invalid Character", kMetaStockPrefixEdit},
      // cfg's seq holds nine digits: ident x 1000 + 999 must stay below 10^9.
      {"ident past the seq range", [](auto&) {}, 1000000, "Invalid Schedule Number", kMetaStockFolderList},
      {"ident past 32 bits", [](auto&) {}, 2147484, "Invalid Schedule Number", kMetaStockFolderList},
      {"folder over 254 bytes", [](auto& s) { s.folders.push_back("/" + std::string(254, 'd')); }, 5, "Entry Too Long",
       kMetaStockFolderList},
      {"1001 folders", [](auto& s) { s.folders.resize(1001, "/ms"); }, 5, "Too Many Directories", kMetaStockFolderList},
      {"exchange of 35 and the last ident that fits", [](auto& s) { s.exchange = std::string(35, 'X'); }, 999999, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MetaStockSourceState state;
    state.folders = {"/ms"};
    c.change(state);
    std::vector<std::string> fields = Head(PRICE_SOURCE_METASTOCK);
    const DialogCheck check = BuildMetaStockSource(state, "", c.ident, fields);
    EXPECT_EQ(check.title, c.title);
    EXPECT_EQ(check.field, c.field);
  }
  // Nothing was written for a refused save; the accepted one wrote its row at the top of the range.
  EXPECT_TRUE(ReadScheduleFolderRows(SETTING_SCHEDULE_PRICE_FOLDERS, 5).empty());
  EXPECT_EQ(ReadScheduleFolderRows(SETTING_SCHEDULE_PRICE_FOLDERS, 999999), (std::vector<std::string>{"/ms"}));
  std::string top;
  // The accepted save for ident 999999 wrote its one row at seq 999999000.
  EXPECT_EQ(GetSettingString(&SystemDb, SETTING_SCHEDULE_PRICE_FOLDERS, 999999000, &top), 0);
  // A new schedule takes its product from setting 359.
  ASSERT_EQ(PutSettingInt(&SystemDb, SETTING_METASTOCK_PRODUCT, 0, 2), 0);
  // Setting 359 gives a new schedule its product. The index prefix box is enabled for product 0
  // but not for 2.
  EXPECT_EQ(LoadMetaStockSource(nullptr, 0).product, 2);
  EXPECT_TRUE(MetaStockPrefixEnabled(0));
  EXPECT_FALSE(MetaStockPrefixEnabled(2));
}

// A reader that finds MetaStock data where a folder holds a MASTER file.
class MasterFileReader : public MetaStockReader {
 public:
  // Records each folder it is asked about, and says yes only where a MASTER file sits directly in
  // that folder.
  explicit MasterFileReader(std::vector<std::string>* asked) : asked_(asked) {}
  bool HasSymbol(const std::string& folder) override {
    asked_->push_back(folder);
    return fs::exists(fs::path(folder) / "MASTER");
  }

 private:
  std::vector<std::string>* asked_;
};

// Whether folders are checked at all depends on the reader factory.
TEST_F(ImportSchedulePagesTest, MetaStockFolderIsCheckedWithItsSubfoldersThroughTheReader) {
  const std::string root = data_.Path() + "ms";
  fs::create_directories(root + "/empty/deeper");
  fs::create_directories(root + "/nested/a/data");
  std::ofstream(root + "/nested/a/data/MASTER") << "x";

  // Without a reader every folder is accepted.
  std::vector<std::string> folders;
  DialogCheck check;
  // With no factory set, AddMetaStockFolder accepts the folder unchecked and returns 0.
  EXPECT_EQ(AddMetaStockFolder(root + "/empty", folders, &check), 0);
  EXPECT_TRUE(check.Passed());

  std::vector<std::string> asked;
  SetMetaStockReaderFactory([&asked] { return std::make_unique<MasterFileReader>(&asked); });
  // The data two levels down: the chosen folder joins the list, and is remembered in setting 98.
  EXPECT_EQ(AddMetaStockFolder(root + "/nested", folders, &check), 1);
  // The search goes down from the chosen folder until a folder holds data, here nested/a/data, and
  // returns 1. The folder added is the chosen one, not the one with the data.
  EXPECT_EQ(folders, (std::vector<std::string>{root + "/empty", root + "/nested"}));
  EXPECT_EQ(asked.back(), root + "/nested/a/data");
  EXPECT_EQ(MetaStockBrowseStart(), root + "/nested");
  // Chosen again: not listed twice, selected where it stands.
  EXPECT_EQ(AddMetaStockFolder(root + "/nested", folders, &check), 1);
  EXPECT_EQ(folders.size(), 2u);
  // No data anywhere below: refused, the list unchanged; every level was asked.
  asked.clear();
  // Refused with -1 after asking the folder and each folder below it in turn.
  EXPECT_EQ(AddMetaStockFolder(root + "/empty", folders, &check), -1);
  EXPECT_EQ(check.title, "Invalid Directory");
  EXPECT_EQ(check.text, "The selected directory does not contain valid Metastock Format files.");
  EXPECT_EQ(asked, (std::vector<std::string>{root + "/empty", root + "/empty/deeper"}));
  EXPECT_EQ(folders.size(), 2u);
}

// --- Yahoo! Finance and MSN Money -------------------------------------------------------------------

TEST_F(ImportSchedulePagesTest, InternetPagesLoadTheirOwnStoredTextElseTheRememberedSettings) {
  // The sector list starts with "[All Securities]", then the sectors sorted without regard to
  // case, so "airlines" comes before "Banks".
  AddSector("Banks", 3);
  AddSector("airlines", 4);
  EXPECT_EQ(InternetSectorChoices(), (std::vector<std::string>{"[All Securities]", "airlines", "Banks"}));
  EXPECT_EQ(InternetCountries(PRICE_SOURCE_YAHOO).size(), 25u);
  EXPECT_EQ(InternetCountries(PRICE_SOURCE_MSN), (std::vector<std::string>{"United States", "Canada", "Forex", "Other"}));
  const struct {
    int32_t source;
    const char* country;
    const char* suffix;
  } suffixes[] = {{4, "Canada", ".TO"}, {4, "Australia", ".AX"}, {4, "New Zealand", ".NZ"},
                  {4, "Germany", ""},   {5, "Canada", ""},       {4, "United States", ""}};
  // Only Yahoo! Finance (source 4) adds a suffix, and only for some countries: Canada .TO,
  // Australia .AX, New Zealand .NZ.
  for (const auto& c : suffixes) EXPECT_EQ(CountrySuffix(c.source, c.country), c.suffix) << c.country;

  // Remembered Yahoo! Finance values (161 to 165, 342); a time-out outside 10 to 999 shows 30.
  for (auto [ident, text] : {std::pair{161, "us.csv"}, std::pair{162, "idx.csv"}, std::pair{163, "Canada"},
                             std::pair{164, "0"}, std::pair{165, "Banks"}, std::pair{342, "1"}})
    ASSERT_EQ(PutSettingString(&SystemDb, ident, 0, text), 0);
  ASSERT_EQ(PutSettingDouble(&SystemDb, SETTING_VOLUME_MULTIPLIER, PRICE_SOURCE_YAHOO, 3), 0);
  // The MSN fields of this text are traced here. Field 6 is the securities list, 15 the index
  // list, 16 the country and 17 the sector (empty). Field 18 is the time-out, 19 the extension
  // (empty), 23 current prices and 28 the multiplier.
  const std::vector<std::string> msnStored =
      StoredFields("5\t0\t\t\t\t\tm.csv\t\t\t\t\t\t\t\t\tmi.csv\tForex\t\t45\t\t\t\t\t0\t\t\t\t\t7");
  // The Yahoo page gives the same result with no stored text and with MSN's: it ignores another
  // source's text and shows settings 161 to 165 and 342. The remembered time-out of 0 shows as 30,
  // and Canada gives the extension .TO.
  for (const std::vector<std::string>* stored : {static_cast<const std::vector<std::string>*>(nullptr), &msnStored}) {
    const InternetSourceState yahoo = LoadInternetSource(PRICE_SOURCE_YAHOO, stored);
    EXPECT_EQ(yahoo.country, "Canada");
    EXPECT_EQ(yahoo.securitiesList, "us.csv");
    EXPECT_EQ(yahoo.indexesList, "idx.csv");
    EXPECT_EQ(yahoo.sector, "Banks");
    EXPECT_EQ(yahoo.timeout, "30");
    EXPECT_EQ(yahoo.extension, ".TO");
    EXPECT_TRUE(yahoo.currentPrices);
  }
  // MSN Money reads its own stored text.
  const InternetSourceState msn = LoadInternetSource(PRICE_SOURCE_MSN, &msnStored);
  // MSN reads its own text, and the empty sector field shows as all securities.
  EXPECT_EQ(msn.country, "Forex");
  EXPECT_EQ(msn.securitiesList, "m.csv");
  EXPECT_EQ(msn.indexesList, "mi.csv");
  EXPECT_EQ(msn.sector, kAllSecurities);
  EXPECT_EQ(msn.timeout, "45");
  EXPECT_EQ(msn.extension, "");
  EXPECT_FALSE(msn.currentPrices);
}

TEST_F(ImportSchedulePagesTest, InternetSaveChecksTheTimeoutAndRemembersTheChoices) {
  struct Case {
    const char* what;
    std::function<void(InternetSourceState&)> change;
    const char* title;
    int field;
  };
  // The time-out must be a number from 10 to 999, and list names must be bare file names. At least
  // one list is needed after trimming; either list alone is enough.
  const Case cases[] = {
      {"time-out 5", [](auto& s) { s.timeout = "5"; }, "Invalid Timeout Value", kTimeoutEdit},
      {"time-out 1000", [](auto& s) { s.timeout = "1000"; }, "Invalid Timeout Value", kTimeoutEdit},
      {"time-out empty", [](auto& s) { s.timeout = ""; }, "Invalid Timeout Value", kTimeoutEdit},
      {"time-out text", [](auto& s) { s.timeout = "2x"; }, "Invalid Timeout Value", kTimeoutEdit},
      {"list in a folder", [](auto& s) { s.securitiesList = "../x.csv"; }, "Invalid File Name", kSecuritiesListEdit},
      {"index list with a separator", [](auto& s) { s.indexesList = "a\\b.csv"; }, "Invalid File Name",
       kIndexesListEdit},
      {"no list at all", [](auto& s) { s.securitiesList = " "; s.indexesList = ""; }, "No Symbol File Specified",
       kSecuritiesListEdit},
      {"indexes list alone", [](auto& s) { s.securitiesList = ""; }, "", 0},
      {"securities list alone", [](auto& s) { s.indexesList = ""; }, "", 0},
      {"time-out 10", [](auto& s) { s.timeout = "10"; }, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InternetSourceState state;
    state.country = "Australia";
    state.securitiesList = "asx.csv";
    state.indexesList = "asx-idx.csv";
    state.extension = ".AX";
    c.change(state);
    std::vector<std::string> fields = Head(PRICE_SOURCE_YAHOO);
    const DialogCheck check = BuildInternetSource(PRICE_SOURCE_YAHOO, state, "", fields);
    EXPECT_EQ(check.title, c.title);
    EXPECT_EQ(check.field, c.field);
  }
  // The accepted save: "[All Securities]" is stored empty.
  InternetSourceState state;
  // In the accepted MSN save the securities list name is trimmed, and 999 is the highest time-out
  // accepted.
  state.country = "Canada";
  state.securitiesList = " tsx.csv ";
  state.indexesList = "tsx-idx.csv";
  state.timeout = "999";
  state.extension = ".TO";
  state.currentPrices = true;
  std::vector<std::string> fields = Head(PRICE_SOURCE_MSN);
  ASSERT_TRUE(BuildInternetSource(PRICE_SOURCE_MSN, state, "1.5", fields).Passed());
  const std::string text = JoinPriceSettings(fields);
  // Field 6 holds the trimmed securities list, 15 the index list, 16 the country and 17 the sector
  // stored empty. Field 18 is the time-out, 19 the extension, 23 current prices and 28 the
  // multiplier.
  EXPECT_EQ(text, "5\t0\t\t\t\t\ttsx.csv" + std::string(9, '\t') + "tsx-idx.csv\tCanada\t\t999\t.TO\t\t\t\t1\t\t\t\t\t1.5");
  // MSN remembers its choices in settings 167 to 171 and 341, with the sector stored as empty.
  for (auto [ident, want] : {std::pair{167, "tsx.csv"}, std::pair{168, "tsx-idx.csv"}, std::pair{169, "Canada"},
                             std::pair{170, "999"}, std::pair{171, ""}, std::pair{341, "1"}})
    EXPECT_EQ(Setting(ident, 0), want) << ident;
  // The queued request carries the securities list as its folder, the sector empty and the
  // time-out as a number.
  const ImportPricesJobRequest request = PriceRequest(text);
  EXPECT_EQ(request.folder, "tsx.csv");
  EXPECT_EQ(request.indexListFile, "tsx-idx.csv");
  EXPECT_EQ(request.country, "Canada");
  EXPECT_EQ(request.sectorName, "");
  EXPECT_EQ(request.timeoutSeconds, 999);
  EXPECT_EQ(request.symbolExtension, ".TO");
  EXPECT_EQ(request.currentPrices, 1);
  EXPECT_DOUBLE_EQ(request.volumeMultiplier, 1.5);
}

// The disk under the system database's cfg table fails while the page remembers its entries (each
// of them is there already and is rewritten in place with one write): the page names the first
// entry that was not stored, on its field, instead of passing, so the schedule is not saved.
TEST_F(ImportSchedulePagesTest, AnInternetPageWhoseEntriesCannotBeRememberedIsNotSaved) {
  InternetSourceState state;
  state.country = "Canada";
  state.securitiesList = "tsx.csv";
  state.indexesList = "tsx-idx.csv";
  state.timeout = "60";
  state.extension = ".TO";
  std::vector<std::string> fields = Head(PRICE_SOURCE_MSN);
  // This first save creates every entry, so each later save only rewrites them.
  ASSERT_TRUE(BuildInternetSource(PRICE_SOURCE_MSN, state, "1.5", fields).Passed());

  struct Point {
    int64_t allowed;
    const char* name;
    int field;
  };
  // allowed is how many cfg.dbf writes succeed before the next one fails. With 0 the multiplier,
  // written first, fails; with 1 the securities list fails; with 5 the time-out fails.
  for (const Point& p : {Point{0, "Volume Multiplier", kVolumeMultiplierEdit}, Point{1, "Securities List", kSecuritiesListEdit},
                         Point{5, "Timeout", kTimeoutEdit}}) {
    SCOPED_TRACE(p.name);
    state.timeout = "120";
    fields = Head(PRICE_SOURCE_MSN);
    DialogCheck check;
    {
      // Writes fail only while this object lives.
      xbase::WriteFailure failing(p.allowed, "cfg.dbf");
      check = BuildInternetSource(PRICE_SOURCE_MSN, state, "2", fields);
    }
    EXPECT_FALSE(check.Passed());
    EXPECT_EQ(check.title, "Settings Not Saved");
    EXPECT_EQ(check.text.rfind(std::string("The import settings were not saved: '") + p.name +
                                   "' could not be written to the system database (setting ",
                               0),
              0u)
        << check.text;
    EXPECT_EQ(check.field, p.field);
  }
  // None of the saves of 120 stored it, so setting 170 still holds the 60 of the first save.
  EXPECT_EQ(Setting(170, 0), "60");
}

// --- Symbol-list and sector files ----------------------------------------------------------------------

TEST_F(ImportSchedulePagesTest, TemplatesAreTheFixedLinesWithCrLf) {
  // Each line ends in CR LF, including the star lines that open and close each template.
  const std::string stars = "// *********************************************************************\r\n";
  EXPECT_EQ(SymbolListTemplate(false),
            stars +
                "// * UNITED STATES MARKETS STOCK SYMBOL LIST\r\n"
                "// *\r\n"
                "// * Comma Separated Variable (CSV) Format\r\n"
                "// *\r\n"
                "// * Fields:\r\n"
                "// *   1) Symbol\r\n"
                "// *   2) Exchange\r\n"
                "// *   3) Name (Names containing commas must be enclosed in double-quotes\r\n"
                "// *\r\n" +
                stars);
  EXPECT_EQ(SymbolListTemplate(true),
            stars +
                "// * UNITED STATES MARKETS INDEX SYMBOL LIST\r\n"
                "// *\r\n"
                "// * Comma Separated Variable (CSV) Format\r\n"
                "// *\r\n"
                "// * Fields:\r\n"
                "// *   1) Morvelandium Symbol\r\n"
                "// *   2) Pricing Service Symbol\r\n"
                "// *   3) Name (Names containing commas must be enclosed in double-quotes\r\n"
                "// *\r\n" +
                stars);
  EXPECT_EQ(SectorFileTemplate(),
            stars +
                "// * ASCII SECTOR DEFINITIONS\r\n"
                "// *\r\n"
                "// * 1) Sector Names are identified by a line beginning with: ###\r\n"
                "// * 2) Designated Symbols are placed on following lines\r\n"
                "// *\r\n"
                "// * EXAMPLE:\r\n"
                "// *\r\n"
                "// *     ###Dow Jones Industrial Average\r\n"
                "// *     AA\r\n"
                "// *     AIG\r\n"
                "// *     AXP\r\n"
                "// *     ...\r\n"
                "// *\r\n" +
                stars);
}

TEST_F(ImportSchedulePagesTest, EditCreatesAMissingListFromItsTemplateThenOpensIt) {
  std::vector<std::string> opened;
  int answer = 0;
  // Records each path opened and returns answer. The tests treat 0 as opened and 1 as not.
  const FileOpener open = [&](const std::string& path) {
    opened.push_back(path);
    return answer;
  };
  const std::string data = data_.Path();

  // Securities list of Canada on Yahoo! Finance, an index list of MSN Money.
  ASSERT_TRUE(EditSymbolListFile(PRICE_SOURCE_YAHOO, "Canada", false, " tsx.csv ", open).Passed());
  // The securities list for Canada goes under Symbols/Canada/Stock with its name trimmed; an MSN
  // index list goes under Symbols/<country>/Index/MSN. Each is created from its template.
  const std::string stock = data + "Symbols/Canada/Stock/tsx.csv";
  EXPECT_EQ(ReadBytes(stock), SymbolListTemplate(false));
  ASSERT_TRUE(EditSymbolListFile(PRICE_SOURCE_MSN, "United States", true, "dow.csv", open).Passed());
  const std::string index = data + "Symbols/United States/Index/MSN/dow.csv";
  EXPECT_EQ(ReadBytes(index), SymbolListTemplate(true));
  EXPECT_EQ(opened, (std::vector<std::string>{stock, index}));

  // An existing file is only opened.
  std::ofstream(stock, std::ios::binary | std::ios::trunc) << "RY,TSX,Royal Bank\r\n";
  // The existing file keeps its content but is still opened.
  ASSERT_TRUE(EditSymbolListFile(PRICE_SOURCE_YAHOO, "Canada", false, "tsx.csv", open).Passed());
  EXPECT_EQ(ReadBytes(stock), "RY,TSX,Royal Bank\r\n");
  EXPECT_EQ(opened.size(), 3u);

  // The sector file, then a failure to open it that names the path.
  ASSERT_TRUE(EditSectorFile("majors.txt", open).Passed());
  // Sector files are created under Sectors in the data folder.
  EXPECT_EQ(ReadBytes(data + "Sectors/majors.txt"), SectorFileTemplate());
  answer = 1;
  // A failed open is reported with the full path.
  const DialogCheck notOpened = EditSectorFile("majors.txt", open);
  EXPECT_NE(notOpened.text.find(data + "Sectors/majors.txt"), std::string::npos) << notOpened.text;

  // Names are required and bare; nothing is written or opened for a refused one.
  const size_t before = opened.size();
  // Blank names are refused as required. Names with a parent step, an absolute path, a control
  // character, or ".." alone are refused as invalid.
  const struct {
    std::function<DialogCheck()> edit;
    const char* title;
  } refusals[] = {
      {[&] { return EditSymbolListFile(PRICE_SOURCE_YAHOO, "Canada", false, "  ", open); }, "Symbol File Required"},
      {[&] { return EditSymbolListFile(PRICE_SOURCE_YAHOO, "Canada", true, "", open); }, "Index File Required"},
      {[&] { return EditSectorFile("", open); }, "Sector File Required"},
      {[&] { return EditSectorFile("../../escape.txt", open); }, "Invalid File Name"},
      {[&] { return EditSectorFile("/tmp/x.txt", open); }, "Invalid File Name"},
      {[&] { return EditSymbolListFile(PRICE_SOURCE_YAHOO, "Canada", false, "a\x01.csv", open); }, "Invalid File Name"},
      {[&] { return EditSymbolListFile(PRICE_SOURCE_YAHOO, "Canada", false, "..", open); }, "Invalid File Name"},
  };
  for (const auto& r : refusals) EXPECT_EQ(r.edit().title, r.title);
  EXPECT_EQ(opened.size(), before);
  // The "../../escape.txt" name wrote nothing outside the data folder.
  EXPECT_FALSE(fs::exists(fs::path(data).parent_path().parent_path() / "escape.txt"));

  // A template that cannot be written is reported with its path and not opened.
  fs::create_directories(data + "Symbols/Chile");
  // A file named Stock where the folder should be stops the template from being written.
  std::ofstream(data + "Symbols/Chile/Stock") << "a file where the folder should be";
  const DialogCheck unwritable = EditSymbolListFile(PRICE_SOURCE_YAHOO, "Chile", false, "ipsa.csv", open);
  EXPECT_EQ(unwritable.title, "File Not Created");
  EXPECT_NE(unwritable.text.find(data + "Symbols/Chile/Stock/ipsa.csv"), std::string::npos) << unwritable.text;
  EXPECT_EQ(opened.size(), before);
}

// --- The layout editor --------------------------------------------------------------------------------

std::vector<std::string> Labels(const std::vector<LayoutField>& list) {
  std::vector<std::string> labels;
  for (const LayoutField& f : list) labels.push_back(f.label);
  return labels;
}

// Returns the position of the first row with this label, or -1.
int IndexOf(const std::vector<LayoutField>& list, const char* label) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].label == label) return static_cast<int>(i);
  }
  return -1;
}

TEST_F(ImportSchedulePagesTest, LayoutEditorKeepsOneDateAndAnyNumberOfFillers) {
  LayoutEditor editor(kFundamentalsLayoutFields);
  // The available fields are listed by label in alphabetical order.
  EXPECT_EQ(Labels(editor.available),
            (std::vector<std::string>{"Date DMY", "Date MDY", "Date YMD", "Filler", "Symbol", "Value", "Value Name"}));
  // Nothing selected on the right: "<----", "Up" and "Down" say so.
  EXPECT_EQ(editor.MoveOut().title, "No Items");
  // With no layout row selected, MoveOut and MoveUp refuse.
  EXPECT_EQ(editor.MoveUp().title, "No Items");

  editor.availableSelection = IndexOf(editor.available, "Date MDY");
  ASSERT_TRUE(editor.MoveIn().Passed());
  EXPECT_EQ(Labels(editor.available), (std::vector<std::string>{"Filler", "Symbol", "Value", "Value Name"}));
  for (int i = 0; i < 2; ++i) {
    editor.availableSelection = IndexOf(editor.available, "Filler");
    ASSERT_TRUE(editor.MoveIn().Passed());
  }
  EXPECT_EQ(IndexOf(editor.available, "Filler"), 0);
  // In codes, Date MDY is 2 and Filler is 0; Symbol, added next, is 4.
  EXPECT_EQ(editor.Codes(), (std::vector<int32_t>{2, 0, 0}));
  // New rows go after the selected one; Up and Down stop at the ends.
  editor.layoutSelection = 0;
  // With row 0 selected, Symbol goes in at row 1 and becomes the selection.
  editor.availableSelection = IndexOf(editor.available, "Symbol");
  ASSERT_TRUE(editor.MoveIn().Passed());
  EXPECT_EQ(editor.Codes(), (std::vector<int32_t>{2, 4, 0, 0}));
  EXPECT_EQ(editor.layoutSelection, 1);
  // The first Up moves Symbol to row 0. The second changes nothing but still passes.
  ASSERT_TRUE(editor.MoveUp().Passed());
  ASSERT_TRUE(editor.MoveUp().Passed());
  EXPECT_EQ(editor.Codes(), (std::vector<int32_t>{4, 2, 0, 0}));
  editor.layoutSelection = 3;
  // Down on the last row passes and stays on row 3.
  ASSERT_TRUE(editor.MoveDown().Passed());
  EXPECT_EQ(editor.layoutSelection, 3);
  // Taking the date back restores all three dates; a filler never returns twice.
  editor.layoutSelection = 1;
  // Taking the date out of {4, 2, 0, 0} leaves {4, 0, 0} and puts all three dates back, keeping
  // row 1 selected.
  ASSERT_TRUE(editor.MoveOut().Passed());
  EXPECT_EQ(Labels(editor.available), (std::vector<std::string>{"Date DMY", "Date MDY", "Date YMD", "Filler", "Value",
                                                                "Value Name"}));
  EXPECT_EQ(editor.layoutSelection, 1);
  // Taking a filler out leaves a single Filler in the available list, and the selection becomes
  // the new last row, 1.
  ASSERT_TRUE(editor.MoveOut().Passed());
  EXPECT_EQ(std::count_if(editor.available.begin(), editor.available.end(),
                          [](const LayoutField& f) { return f.code == 0; }),
            1);
  // Removing the last row selects the row that is last now.
  EXPECT_EQ(editor.layoutSelection, 1);
  EXPECT_EQ(editor.Codes(), (std::vector<int32_t>{4, 0}));
}

TEST_F(ImportSchedulePagesTest, LayoutLoadsStoredCodesAndRefusesMoreThan99Characters) {
  // Load keeps known codes in order and drops any code that is unknown or already used, fillers
  // excepted. So "3,0,10,99,7,0,10" loads as 3, 0, 10, 7, 0.
  LayoutEditor loaded(kAsciiLayoutFields);
  loaded.Load("3,0,10,99,7,0,10");  // 99 is unknown, the second 10 is no longer available
  EXPECT_EQ(loaded.Codes(), (std::vector<int32_t>{3, 0, 10, 7, 0}));
  std::string text;
  ASSERT_TRUE(loaded.Text(&text).Passed());
  EXPECT_EQ(text, "3,0,10,7,0");

  LayoutEditor fillers(kFundamentalsLayoutFields);
  fillers.availableSelection = IndexOf(fillers.available, "Filler");
  // 50 fillers give 50 zeros and 49 commas, 99 characters, the most Text accepts. A 51st filler
  // makes 101.
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(fillers.MoveIn().Passed());
  ASSERT_TRUE(fillers.Text(&text).Passed());
  EXPECT_EQ(text.size(), 99u);
  // MoveIn accepts the 51st filler; only Text refuses the overflow.
  ASSERT_TRUE(fillers.MoveIn().Passed());
  const DialogCheck overflow = fillers.Text(&text);
  EXPECT_EQ(overflow.title, "Record Overflow");
  EXPECT_EQ(overflow.text, "Too many fields are specified in the record layout.");
}

// --- ASCII price files --------------------------------------------------------------------------------

TEST_F(ImportSchedulePagesTest, AsciiChecksInOrder) {
  // Each case fails at the named check while every check before it passes, so the order of the
  // checks is fixed. In the base layout, code 1 is the date and 4 to 8 are open, high, low, close
  // and volume. Code 10 is the symbol and 11 the product.
  struct Case {
    const char* what;
    std::function<void(AsciiSourceState&)> change;
    const char* title;
    int field;
  };
  const Case cases[] = {
      {"no directory", [](auto& s) { s.directory = "  "; }, "Missing Directory", kLayoutDirectoryEdit},
      {"symbol twice", [](auto& s) { s.layout += ",10"; }, "Multiple Symbol Definitions", kLayoutList},
      {"symbol field missing", [](auto& s) { s.symbolSource = 1; }, "Missing Symbol Definition", kLayoutList},
      {"product field missing", [](auto& s) { s.product = 2; }, "Missing Product Ident Location", kLayoutList},
      {"product field unused", [](auto& s) { s.layout += ",11"; }, "Multiple Product Definitions", kLayoutList},
      {"no date", [](auto& s) { s.layout = "4,5,6,7,8"; }, "Missing Date", kLayoutList},
      {"no open", [](auto& s) { s.layout = "1,5,6,7,8"; }, "Missing Open Price", kLayoutList},
      {"no high", [](auto& s) { s.layout = "1,4,6,7,8"; }, "Missing High Price", kLayoutList},
      {"no low", [](auto& s) { s.layout = "1,4,5,7,8"; }, "Missing Low Price", kLayoutList},
      {"no close", [](auto& s) { s.layout = "1,4,5,6,8"; }, "Missing Close Price", kLayoutList},
      {"no volume", [](auto& s) { s.layout = "1,4,5,6,7"; }, "Missing Volume", kLayoutList},
      {"no strings",
       [](auto& s) {
         s.product = 2;
         s.layout += ",11";
       },
       "Missing Identification Strings", kEquityStringEdit},
      {"strings differ only in case",
       [](auto& s) {
         s.product = 2;
         s.layout += ",11";
         // "eq" and "Eq" match when case is ignored, so the refusal points at string 4, the later
         // of the two.
         s.strings[0] = "eq";
         s.strings[3] = "FU";
         s.strings[4] = "Eq";
       },
       "Invalid Identification Strings", kEquityStringEdit + 4},
      {"field sequence over 99",
       [](auto& s) {
         // The base layout has 11 characters; 45 more ",0" make 101.
         for (int i = 0; i < 45; ++i) s.layout += ",0";
       },
       "Record Overflow", kLayoutList},
      {"string of 6", [](auto& s) { s.strings[1] = "INDEXX"; }, "Entry Too Long", kEquityStringEdit + 1},
      // The accepted case: symbol from the file name, stocks, codes 1, 4 to 8.
      {"accepted", [](auto&) {}, "", 0},
  };
  // With symbolSource 0 the symbol comes from the file name, so a code 10 in the layout is a
  // second definition. Product 2 needs code 11, and code 11 needs product 2. An identification
  // string of six characters is too long.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AsciiSourceState state;
    state.directory = "/prices";
    state.layout = "1,4,5,6,7,8";
    c.change(state);
    std::vector<std::string> fields = Head(PRICE_SOURCE_ASCII);
    const DialogCheck check = BuildAsciiSource(state, "", fields);
    EXPECT_EQ(check.title, c.title);
    EXPECT_EQ(check.field, c.field);
  }
}

// In the accepted save the directory is trimmed and goes to field 6, the layout to 7, and the
// first two strings to 8 and 9. The four options fill 10 to 13, then field 14 follows. The last
// three strings fill 25 to 27, and the multiplier goes to 28 with six decimals.
TEST_F(ImportSchedulePagesTest, AsciiSaveWritesTheFieldsRemembersSetting136AndReloads) {
  AsciiSourceState state;
  state.directory = " /prices/daily ";
  state.layout = "10,1,4,5,6,7,8,11,0";
  state.symbolSource = 1;
  state.product = 2;
  state.delimiter = 1;
  state.bypassHeader = 1;
  state.strings[0] = "EQ";
  state.strings[2] = "MF";
  state.strings[4] = "FX";
  std::vector<std::string> fields = Head(PRICE_SOURCE_ASCII);
  ASSERT_TRUE(BuildAsciiSource(state, "2.5", fields).Passed());
  const std::string text = JoinPriceSettings(fields);
  EXPECT_EQ(text, "2\t0\t\t\t\t\t/prices/daily\t10,1,4,5,6,7,8,11,0\tEQ\t\t1\t1\t2\t1\t0.000000" +
                      std::string(11, '\t') + "MF\t\tFX\t2.500000");
  // Setting 136 keeps the directory at seq 0, and fields 7 to 14 plus 25 to 28, tab-joined, at seq
  // 1.
  EXPECT_EQ(Setting(SETTING_ASCII_PRICE_LAYOUT, 0), "/prices/daily");
  EXPECT_EQ(Setting(SETTING_ASCII_PRICE_LAYOUT, 1),
            "10,1,4,5,6,7,8,11,0\tEQ\t\t1\t1\t2\t1\t0.000000\tMF\t\tFX\t2.500000");
  const ImportPricesJobRequest request = PriceRequest(text);
  EXPECT_EQ(request.folder, "/prices/daily");
  EXPECT_EQ(request.fieldSequence, "10,1,4,5,6,7,8,11,0");
  EXPECT_EQ(request.equityId, "EQ");
  EXPECT_EQ(request.mutualFundId, "MF");
  EXPECT_EQ(request.forexId, "FX");
  EXPECT_EQ(request.tabSeparated, 1);
  EXPECT_EQ(request.symbolFromField, 1);
  EXPECT_EQ(request.product, 2);
  EXPECT_EQ(request.skipHeader, 1);
  EXPECT_DOUBLE_EQ(request.volumeMultiplier, 2.5);

  // A new schedule opens on setting 136; a stored one on its own fields.
  std::string multiplier;
  // A new schedule reads the same values back from setting 136 as a stored one reads from its
  // fields. In both, the multiplier shows as 2.5.
  for (bool stored : {false, true}) {
    SCOPED_TRACE(stored ? "stored" : "new");
    std::vector<std::string> back = SplitScheduleSettings(text);
    back.resize(kImportPriceFieldCount);
    const AsciiSourceState loaded = LoadAsciiSource(stored ? &back : nullptr, &multiplier);
    EXPECT_EQ(loaded.directory, "/prices/daily");
    EXPECT_EQ(loaded.layout, "10,1,4,5,6,7,8,11,0");
    EXPECT_EQ(loaded.delimiter, 1);
    EXPECT_EQ(loaded.symbolSource, 1);
    EXPECT_EQ(loaded.product, 2);
    EXPECT_EQ(loaded.bypassHeader, 1);
    EXPECT_EQ(loaded.strings[0], "EQ");
    EXPECT_EQ(loaded.strings[2], "MF");
    EXPECT_EQ(loaded.strings[4], "FX");
    EXPECT_EQ(multiplier, "2.5");
  }
  // The identification string boxes are enabled only when the product comes from a field.
  EXPECT_TRUE(AsciiStringsEnabled(kAsciiProductFromField));
  EXPECT_FALSE(AsciiStringsEnabled(0));
}

// --- Import Fundamentals ---------------------------------------------------------------------------------

TEST_F(ImportSchedulePagesTest, FundamentalsChecksInOrderAndTheQueuedRequest) {
  // The symbol can come from sub-directories (1), file names (1) or layout code 4; a date from
  // sub-directories (2), file names (2) or layout codes 1 and 2. More than one source of either is
  // refused. Codes 5 and 6, the value name and the value, are required, while a date is optional.
  struct Case {
    const char* what;
    std::function<void(FundamentalsPageState&)> change;
    const char* layout;
    const char* title;
  };
  const Case cases[] = {
      {"no directory", [](auto& s) { s.directory = ""; }, "4,5,6", "Missing Directory"},
      {"symbol from sub directories and layout", [](auto& s) { s.subDirectories = 1; }, "4,5,6",
       "Multiple Symbol Definitions"},
      {"symbol from file names and layout", [](auto& s) { s.fileNames = 1; }, "4,5,6", "Multiple Symbol Definitions"},
      {"symbol from both names",
       [](auto& s) {
         s.fileNames = 1;
         s.subDirectories = 1;
       },
       "5,6", "Multiple Symbol Definitions"},
      {"date from sub directories and layout", [](auto& s) { s.subDirectories = 2; }, "1,4,5,6",
       "Multiple Date Definitions"},
      {"date from file names and layout", [](auto& s) { s.fileNames = 2; }, "2,4,5,6", "Multiple Date Definitions"},
      {"date from both names",
       [](auto& s) {
         s.fileNames = 2;
         s.subDirectories = 2;
       },
       "4,5,6", "Multiple Date Definitions"},
      {"no symbol", [](auto&) {}, "5,6", "Undefined Symbol Location"},
      {"no value name", [](auto&) {}, "4,6", "Undefined Value Name Location"},
      {"no value", [](auto&) {}, "4,5", "Undefined Value Location"},
      {"no date anywhere is fine", [](auto&) {}, "4,5,6", ""},
      {"symbol from file names", [](auto& s) { s.fileNames = 1; }, "0,5,6,3", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FundamentalsPageState state;
    state.directory = "/funds";
    c.change(state);
    LayoutEditor layout(kFundamentalsLayoutFields);
    layout.Load(c.layout);
    std::string settings;
    EXPECT_EQ(BuildFundamentalsSettings(state, layout, &settings).title, c.title);
  }

  FundamentalsPageState state;
  state.directory = "/funds ";
  state.subDirectories = 2;
  state.fileNames = 1;
  state.delimiter = 1;
  state.bypassHeader = 1;
  state.keepExisting = true;
  LayoutEditor layout(kFundamentalsLayoutFields);
  layout.Load("6,0,5");
  std::string settings;
  ASSERT_TRUE(BuildFundamentalsSettings(state, layout, &settings).Passed());
  // The text is the trimmed directory, sub-directories 2, three options each 1, the layout and
  // keep 1, ending in a tab.
  EXPECT_EQ(settings, "/funds\t2\t1\t1\t1\t6,0,5\t1\t");
  const Schedule row = MakeRow("funds", SCHEDULE_IMPORT_FUNDAMENTALS, settings);
  const auto request =
      std::get<ImportFundamentalsJobRequest>(BuildScheduledJob(row, TodayDayNumber()).request);
  EXPECT_EQ(request.directory, "/funds");
  EXPECT_EQ(request.includeSubfolders, 2);
  EXPECT_EQ(request.layout, "6,0,5");
  EXPECT_EQ(request.fileNameOption, 1);
  EXPECT_EQ(request.keep, 1);

  // Reopened; values out of range fall back to the first entry; a new schedule starts on the data folder.
  const FundamentalsPageState back = LoadFundamentalsPage(&row);
  EXPECT_EQ(back.directory, "/funds");
  EXPECT_EQ(back.subDirectories, 2);
  EXPECT_EQ(back.layout, "6,0,5");
  EXPECT_TRUE(back.keepExisting);
  // Out-of-range options load as 0.
  const Schedule odd = MakeRow("odd", SCHEDULE_IMPORT_FUNDAMENTALS, "/f\t3\t2\t-1\t0\t4\t9\t");
  const FundamentalsPageState clamped = LoadFundamentalsPage(&odd);
  EXPECT_EQ(clamped.subDirectories, 0);
  EXPECT_EQ(clamped.delimiter, 0);
  EXPECT_EQ(clamped.bypassHeader, 0);
  EXPECT_EQ(clamped.fileNames, 0);
  // A new page starts on the data folder.
  EXPECT_EQ(LoadFundamentalsPage(nullptr).directory, data_.Path());
}

// --- Import Sectors --------------------------------------------------------------------------------------

TEST_F(ImportSchedulePagesTest, SectorsAlwaysStoreFiveFieldsAndTheKeepFlag) {
  struct Case {
    const char* what;
    SectorsPageState state;
    const char* title;
    const char* settings;
  };
  // Builds a sector page state; each case varies the source, the flags, the file and the folders.
  auto state = [](int32_t source, bool keep, bool watch, const char* file, std::vector<std::string> folders) {
    SectorsPageState s;
    s.source = source;
    s.keepExisting = keep;
    s.watchLists = watch;
    s.sectorFile = file;
    s.folders = std::move(folders);
    return s;
  };
  // Every source stores five tab-separated fields: the source, an empty field, the ASCII file
  // (trimmed), the TeleChart watch-list flag and the keep flag. Quotes Plus stores only source and
  // keep. MetaStock keeps its folders as rows rather than in the text.
  const Case cases[] = {
      {"Quotes Plus", state(3, true, true, "x.txt", {"/ms"}), "", "3\t\t\t\t1"},
      {"ASCII", state(2, true, true, " majors.txt ", {}), "", "2\t\tmajors.txt\t\t1"},
      {"TeleChart 2007", state(0, false, true, "x.txt", {}), "", "0\t\t\t1\t0"},
      {"MetaStock Format", state(1, false, true, "x.txt", {"/ms/a", "/ms/b"}), "", "1\t\t\t\t0"},
      {"ASCII without a file", state(2, true, false, "  ", {}), "Missing Sector File", ""},
      {"ASCII file in a folder", state(2, true, false, "../x.txt", {}), "Invalid File Name", ""},
      {"MetaStock without a folder", state(1, true, false, "", {}), "Missing Directory", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Setting 345 is set to 7 before each case, so a refused case can be seen to leave it alone.
    ASSERT_EQ(PutSettingInt(&SystemDb, SETTING_KEEP_SECTORS, 0, 7), 0);
    std::string settings;
    const DialogCheck check = BuildSectorsSettings(c.state, 9, &settings);
    EXPECT_EQ(check.title, c.title);
    if (check.Passed()) {
      EXPECT_EQ(settings, c.settings);
      // A passed save writes the keep flag to setting 345 as 0 or 1.
      EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_KEEP_SECTORS, 0), c.state.keepExisting ? 1 : 0);
      const auto request = std::get<ImportSectorsJobRequest>(
          BuildScheduledJob(MakeRow("sectors", SCHEDULE_IMPORT_SECTORS, settings, 9), TodayDayNumber()).request);
      EXPECT_EQ(request.source, c.state.source);
      EXPECT_EQ(request.scheduleIdent, 9);
      EXPECT_EQ(request.keepExisting, c.state.keepExisting ? 1 : 0);
    } else {
      EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_KEEP_SECTORS, 0), 7);
    }
  }
  // The MetaStock folders became rows 124 of the schedule, and reopen with it.
  EXPECT_EQ(ReadScheduleFolderRows(SETTING_SCHEDULE_SECTOR_FOLDERS, 9), (std::vector<std::string>{"/ms/a", "/ms/b"}));
  // Sector folders use their own setting, so schedule 9 has no price folder rows.
  EXPECT_TRUE(ReadScheduleFolderRows(SETTING_SCHEDULE_PRICE_FOLDERS, 9).empty());
  const Schedule metastock = MakeRow("ms", SCHEDULE_IMPORT_SECTORS, "1\t\t\t\t1", 9);
  const SectorsPageState reopened = LoadSectorsPage(&metastock);
  EXPECT_EQ(reopened.source, 1);
  EXPECT_TRUE(reopened.keepExisting);
  EXPECT_EQ(reopened.folders.size(), 2u);

  // A new schedule: keep from setting 345, the file from 166; a stored TeleChart one its watch lists.
  ASSERT_EQ(PutSettingInt(&SystemDb, SETTING_KEEP_SECTORS, 0, 1), 0);
  ASSERT_EQ(PutSettingString(&SystemDb, SETTING_LAST_SECTOR_FILE, 0, "last.txt"), 0);
  const SectorsPageState fresh = LoadSectorsPage(nullptr);
  EXPECT_EQ(fresh.source, PRICE_SOURCE_ASCII);
  EXPECT_TRUE(fresh.keepExisting);
  EXPECT_EQ(fresh.sectorFile, "last.txt");
  const Schedule telechart = MakeRow("tc", SCHEDULE_IMPORT_SECTORS, "0\t\t\t1\t0", 10);
  // A stored TeleChart row reads its watch-list flag from field 3 and its keep flag from field 4.
  EXPECT_TRUE(LoadSectorsPage(&telechart).watchLists);
  EXPECT_FALSE(LoadSectorsPage(&telechart).keepExisting);
  const Schedule ascii = MakeRow("a", SCHEDULE_IMPORT_SECTORS, "2\t\tmine.txt\t\t0", 11);
  EXPECT_EQ(LoadSectorsPage(&ascii).sectorFile, "mine.txt");
}

TEST_F(ImportSchedulePagesTest, SectorFilterIsRefusedWhileASectorImportRuns) {
  // The filter is refused only while a sector import runs; a price import does not refuse it.
  CurrentJobType = JOB_IMPORT_SECTORS;
  const DialogCheck running = CheckSectorFilter();
  EXPECT_EQ(running.title, "Sector Import in Progress");
  EXPECT_EQ(running.text, "The Sector Filters feature cannot be used while a Sector Import is in progress.");
  CurrentJobType = JOB_IMPORT_PRICES;
  EXPECT_NE(CheckSectorFilter().title, "Sector Import in Progress");
}

}  // namespace
}  // namespace mv
