// The Import Prices dialog's checks and remembered settings, without its window, over real
// settings tables.
#include <gtest/gtest.h>

#include "ImportFixture.h"
#include "core/AppState.h"
#include "core/Dates.h"
#include "db/Settings.h"
#include "import/ImportPricesDialogLogic.h"

namespace mv::test {
namespace {

// Runs the dialog's checks and remembered settings over the real tables the base fixture creates,
// with dates read month first unless a test switches the order.
class ImportPricesDialogLogicTest : public ImportTablesTest {
 protected:
  void SetUp() override {
    ImportTablesTest::SetUp();
    // Saved so TearDown can restore it: the date test sets day-first order, which would otherwise
    // carry into later tests.
    savedDayFirst_ = DayFirstDates.load();
    DayFirstDates = 0;
  }
  void TearDown() override {
    // Restored before the base TearDown so this fixture's global is put back ahead of the shared
    // ones.
    DayFirstDates = savedDayFirst_;
    ImportTablesTest::TearDown();
  }
  // A page that passes every check.
  AsciiPageState GoodPage() const {
    AsciiPageState page;
    // The two trailing spaces check that the directory is trimmed: the request folder and the
    // reloaded directory both equal the bare path.
    page.directory = files_.path().string() + "  ";
    // Going by the cases below, 1 is the date, 4 to 7 the open, high, low and close, and 8 the
    // volume, which may be dropped; 0 is left as it stands.
    page.layout = {1, 4, 5, 6, 7, 0, 8};
    page.bypassHeader = 1;
    return page;
  }
  int savedDayFirst_ = 0;
  // An existing folder, so the good page passes the directory-found check.
  TempDir files_;
};

TEST_F(ImportPricesDialogLogicTest, DateSelectionChecks) {
  // The bounds are the day numbers of 1 January 1900 and 31 December 2100.
  EXPECT_EQ(DateIntToDayNumber(19000101), 693596);
  EXPECT_EQ(DateIntToDayNumber(21001231), 767009);
  // Worked out from the same day number the check uses, so the "TODAY-30" and "today" case can
  // expect exact dates.
  const DateInt today = DayNumberToDateInt(TodayDayNumber());
  const DateInt monthAgo = DayNumberToDateInt(TodayDayNumber() - 30);
  struct Case {
    ImportDateSelection dates;
    std::string text, title;
    int field;
    int32_t first, last;
  };
  const std::string outside =
      "Morvelandium will only allow importing between the years of 1900 and 2100.  The entered Date Selection is not "
      "allowed.";
  // A box left unticked ignores its text and yields 0, as "garbage" shows; field 1214 names the
  // first date and 1215 the last; equal dates fail because the last must be strictly later; a
  // trailing space still parses, and "01/02/2024" reads month first as 20240102.
  const Case cases[] = {
      {{false, "garbage", false, "garbage"}, "", "", 0, 0, 0},
      {{true, "TODAY-30", true, "today"}, "", "", 0, monthAgo, today},
      {{true, "01/02/2024 ", true, ""}, "", "", 0, 20240102, 0},
      {{true, "", true, "12/31/2023"}, "", "", 0, 0, 20231231},
      {{true, "1/1/2150", false, ""}, "", "", 0, 21500101, 0},
      {{false, "", true, "1/1/1850"}, "", "", 0, 0, 18500101},
      {{true, "13/45/2020", false, ""}, "The entered 'First Date' is invalid.", "Invalid Date", 1214, 0, 0},
      {{true, "1/2/2024", true, "x"}, "The entered 'Last Date' is invalid.", "Invalid Date", 1215, 0, 0},
      {{true, "12/31/1899", false, ""}, outside, "Invalid Date Range", 1214, 0, 0},
      {{false, "", true, "1/1/2101"}, outside, "Invalid Date Range", 1215, 0, 0},
      {{true, "3/4/2024", true, "3/4/2024"},
       "The entered 'Last Date' must be after the entered 'First Date'.", "Invalid Date Range", 1215, 0, 0},
  };
  for (const Case& c : cases) {
    // Started at -1 so a value the check never writes shows up; they are compared only when the
    // check passes.
    int32_t first = -1, last = -1;
    const DialogCheck check = CheckImportDates(c.dates, &first, &last);
    const std::string where = c.dates.firstText + " / " + c.dates.lastText;
    EXPECT_EQ(check.text, c.text) << where;
    EXPECT_EQ(check.title, c.title) << where;
    EXPECT_EQ(check.field, c.field) << where;
    if (check.Passed()) {
      EXPECT_EQ(first, c.first) << where;
      EXPECT_EQ(last, c.last) << where;
    }
  }
  // With day-first order "13/01/2024" is 13 January, 20240113; month first, 13 would be an invalid
  // month, as in the "13/45/2020" case.
  DayFirstDates = 1;
  int32_t first = 0, last = 0;
  EXPECT_TRUE(CheckImportDates({true, "13/01/2024", false, ""}, &first, &last).Passed());
  EXPECT_EQ(first, 20240113);
  EXPECT_STREQ(ImportDatePicture(true), "DD/MM/YYYY");
  EXPECT_STREQ(ImportDatePicture(false), "MM/DD/YYYY");
}

TEST_F(ImportPricesDialogLogicTest, TheSourceLastQueuedIsRemembered) {
  // With no stored source, the initial choice is Yahoo.
  EXPECT_EQ(InitialImportSource(), PRICE_SOURCE_YAHOO);  // no setting 148
  RememberImportSource(PRICE_SOURCE_TELECHART, 2.5);
  EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_LAST_PRICE_SOURCE, 0), 1000);
  EXPECT_EQ(InitialImportSource(), PRICE_SOURCE_TELECHART);
  // The multiplier is read with the source as the third argument, so each source keeps its own
  // value.
  EXPECT_DOUBLE_EQ(GetSettingDouble(&SystemDb, SETTING_VOLUME_MULTIPLIER, PRICE_SOURCE_TELECHART), 2.5);
  RememberImportSource(PRICE_SOURCE_ASCII, 0);
  EXPECT_EQ(InitialImportSource(), PRICE_SOURCE_ASCII);
  EXPECT_DOUBLE_EQ(GetSettingDouble(&SystemDb, SETTING_VOLUME_MULTIPLIER, PRICE_SOURCE_ASCII), 0);
}

// Each case changes one thing on an otherwise passing page, and the expected message is the first
// check that fails, so the order of the cases is the order of the checks.
TEST_F(ImportPricesDialogLogicTest, AsciiPageChecksInOrder) {
  struct Case {
    const char* what;
    std::function<void(AsciiPageState&)> change;
    const char* text;
    const char* title;
    int field;
  };
  const Case cases[] = {
      {"blank folder", [](AsciiPageState& p) { p.directory = "   "; }, "A directory entry is required.",
       "Missing Directory", 1479},
      {"missing folder", [](AsciiPageState& p) { p.directory += "/nowhere"; },
       "The entered directory could not be found or accessed.", "Directory Error", 1479},
      {"layout over 99 characters", [](AsciiPageState& p) { p.layout.insert(p.layout.end(), 40, 12); },
       "Too many fields are specified in the record layout.", "Record Overflow", 1477},
      {"symbol from a field without one", [](AsciiPageState& p) { p.symbolSource = 1; },
       "The location of the Symbol field in the import has not been specified.", "Missing Symbol Definition", 1477},
      {"symbol field with the file name", [](AsciiPageState& p) { p.layout.push_back(10); },
       "The Symbol cannot be specified as an import field since it is identified as coming from the Filename.",
       "Multiple Symbol Definitions", 1477},
      {"product from a field without one", [](AsciiPageState& p) { p.product = 2; },
       "The location of the Product Ident in the import has not been specified.", "Missing Product Ident Location",
       1477},
      {"product field with a fixed product", [](AsciiPageState& p) { p.layout.push_back(11); },
       "The Product Identification is not specified as coming from an import field.", "Multiple Product Definitions",
       1477},
      {"no date", [](AsciiPageState& p) { p.layout.erase(p.layout.begin()); },
       "The Date is required but has not been specified in the import definitions.", "Missing Date", 1477},
      {"no open", [](AsciiPageState& p) { std::erase(p.layout, 4); },
       "The Open Price is required but has not been specified in the import definitions.", "Missing Open Price", 1477},
      {"no high", [](AsciiPageState& p) { std::erase(p.layout, 5); },
       "The High Price is required but has not been specified in the import definitions.", "Missing High Price", 1477},
      {"no low", [](AsciiPageState& p) { std::erase(p.layout, 6); },
       "The Low Price is required but has not been specified in the import definitions.", "Missing Low Price", 1477},
      {"no close", [](AsciiPageState& p) { std::erase(p.layout, 7); },
       "The Close Price is required but has not been specified in the import definitions.", "Missing Close Price",
       1477},
      {"no strings",
       [](AsciiPageState& p) {
         // Product from field 11 gets past both product-location checks, so the strings check is
         // reached; every string is blank, the three spaces included, once trimmed.
         p.product = 2;
         p.layout.push_back(11);
         p.strings[2] = "   ";
       },
       "At least one Product Identification String must be configured.", "Missing Identification Strings", 1481},
      {"S and s",
       [](AsciiPageState& p) {
         // "S" and "s " clash: after trimming they differ only in case, and that is enough to fail
         // uniqueness.
         p.product = 2;
         p.layout.push_back(11);
         p.strings[0] = "S";
         p.strings[3] = "s ";
       },
       "The Product Identification Strings must be unique across products.", "Invalid Identification Strings", 1484},
      {"no volume is fine", [](AsciiPageState& p) { std::erase(p.layout, 8); }, "", "", 0},
  };
  for (const Case& c : cases) {
    // A fresh good page per case, so no change leaks into the next.
    AsciiPageState page = GoodPage();
    c.change(page);
    ImportPricesJobRequest request;
    const DialogCheck check = CheckAsciiPage(page, request);
    EXPECT_EQ(check.text, c.text) << c.what;
    EXPECT_EQ(check.title, c.title) << c.what;
    EXPECT_EQ(check.field, c.field) << c.what;
  }

  // A good page fills the request; the page comes back as stored.
  AsciiPageState page = GoodPage();
  page.delimiter = 1;
  page.product = 2;
  page.layout.push_back(11);
  // The trailing space is trimmed: the request and the reloaded page both hold "IDX".
  page.strings[1] = "IDX ";
  page.strings[4] = "FX";
  ImportPricesJobRequest request;
  ASSERT_TRUE(CheckAsciiPage(page, request).Passed());
  EXPECT_EQ(request.folder, files_.path().string());
  // The layout is written back as its codes joined by commas, the added 11 last.
  EXPECT_EQ(request.fieldSequence, "1,4,5,6,7,0,8,11");
  // Delimiter 1 on the page becomes the tab-separated flag in the request.
  EXPECT_EQ(request.tabSeparated, 1);
  EXPECT_EQ(request.skipHeader, 1);
  EXPECT_EQ(request.product, 2);
  EXPECT_EQ(request.indexId, "IDX");
  EXPECT_EQ(request.forexId, "FX");
  StoreAsciiPage(page);
  std::string stored;
  GetSettingString(&SystemDb, SETTING_ASCII_PRICE_LAYOUT, 1, &stored);
  // The layout setting is one tab-separated string that opens with the field sequence and carries
  // the index and forex strings trimmed.
  EXPECT_EQ(stored, "1,4,5,6,7,0,8,11\t\tIDX\t1\t0\t2\t1\t0.000000\t\t\tFX");
  const AsciiPageState back = LoadAsciiPage();
  EXPECT_EQ(back.directory, files_.path().string());
  EXPECT_EQ(back.layout, page.layout);
  EXPECT_EQ(back.delimiter, 1);
  EXPECT_EQ(back.product, 2);
  EXPECT_EQ(back.bypassHeader, 1);
  EXPECT_EQ(back.strings[1], "IDX");
  EXPECT_EQ(back.strings[4], "FX");

  // The available fields are the fourteen, sorted.
  ASSERT_EQ(kAsciiPageFields.size(), 14u);
  EXPECT_TRUE(std::is_sorted(kAsciiPageFields.begin(), kAsciiPageFields.end(),
                             [](const LayoutField& a, const LayoutField& b) { return a.label < b.label; }));
}

TEST_F(ImportPricesDialogLogicTest, MetaStockQuotesPlusAndTeleChartPages) {
  // MetaStock: ".^" until prefixes are stored; the page's settings come back as stored.
  MetaStockPageState page = LoadMetaStockPage();
  // ".^" is the prefix given while no prefixes are stored.
  EXPECT_EQ(page.indexPrefix, ".^");
  EXPECT_TRUE(page.folders.empty());
  ImportPricesJobRequest request;
  // With no folders the page fails before any other field is looked at.
  const DialogCheck empty = CheckMetaStockPage(page, request);
  EXPECT_EQ(empty.text, "A Metastock Format directory must be entered before importing can take place.");
  EXPECT_EQ(empty.title, "No Directory Specified");
  page.folders = {"/data/ms/a", "/data/ms/b"};
  page.indexPrefix = "$";
  // The exchange is trimmed to "NYSE" in the request.
  page.exchange = "NYSE  ";
  page.product = 2;
  ASSERT_TRUE(CheckMetaStockPage(page, request).Passed());
  EXPECT_EQ(request.indexPrefix, "$");
  EXPECT_EQ(request.metaStockExchange, "NYSE");
  EXPECT_EQ(request.metaStockProduct, 2);
  StoreMetaStockPage(page);
  const MetaStockPageState back = LoadMetaStockPage();
  EXPECT_EQ(back.folders, page.folders);
  EXPECT_EQ(back.indexPrefix, "$");
  EXPECT_EQ(back.product, 2);

  // "Import Fundamental Data" is setting 255 inverted; Quotes Plus flags with stock data off.
  EXPECT_TRUE(ImportFundamentalsTicked());
  FillFundamentals(false, request);
  EXPECT_EQ(request.importFundamentals, 0);
  EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_NO_FUNDAMENTALS, 0), 1);
  EXPECT_FALSE(ImportFundamentalsTicked());
  QuotesPlusBoxes boxes;
  boxes.stock = false;
  boxes.mutualFunds = true;
  boxes.continuousContracts = true;
  FillQuotesPlus(boxes, request);
  // Across this test and the next, stock off gives 2, cash contracts 16, and mutual funds with
  // continuous contracts make up the 1 and 8, so 2 + 1 + 8 = 11 here.
  EXPECT_EQ(request.quotesPlusOptions, 2 + 1 + 8);
  EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_QUOTES_PLUS_OPTIONS, 0), 11);
  EXPECT_FALSE(LoadQuotesPlusPage().stock);
}

// The request is built only from the page's text fields, the path a queued job takes, so each
// value must survive that round trip.
TEST_F(ImportPricesDialogLogicTest, OtherSourcesRequestsComeFromTheirPageFields) {
  PricesPageState state;
  state.source = PRICE_SOURCE_QUOTES_PLUS;
  std::vector<std::string> fields = PricesPageFields(state);
  FundamentalsSourceState source;
  source.importFundamentals = true;
  source.boxes.stock = false;
  source.boxes.cashContracts = true;
  // The multiplier arrives as text and comes back in the request as 1.5.
  ASSERT_TRUE(BuildQuotesPlusSource(source, "1.5", fields).Passed());
  const ImportPricesJobRequest request = RequestFromPriceFields(fields);
  EXPECT_EQ(request.source, PRICE_SOURCE_QUOTES_PLUS);
  EXPECT_EQ(request.importFundamentals, 1);
  EXPECT_EQ(request.quotesPlusOptions, 2 + 16);
  EXPECT_DOUBLE_EQ(request.volumeMultiplier, 1.5);
  // A request built from the dialog carries no schedule, so its schedule ident is 0.
  EXPECT_EQ(request.scheduleIdent, 0);
}

}  // namespace
}  // namespace mv::test
