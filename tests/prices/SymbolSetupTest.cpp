// The symbol dialogs' logic: the entries of the price and fundamental value pages, the
// listing's filter, search and factor, and the Symbol Setup's save over real tables and files.
#include <gtest/gtest.h>

#include <filesystem>

#include "SymbolTablesSupport.h"
#include "core/AppState.h"
#include "core/Fundamentals.h"
#include "prices/PriceFile.h"
#include "prices/SymbolSetup.h"

namespace mv::test {
namespace {

namespace fs = std::filesystem;

// Builds a flat bar: open, high, low and close all take the close, so a test needs only a date and
// one price per day. Volume defaults to 1000.
Prices Bar(int32_t date, double close, int32_t volume = 1000) {
  Prices bar;
  bar.date = date;
  bar.open = bar.high = bar.low = bar.close = close;
  bar.volume = volume;
  return bar;
}

// The fields in the dialog's order; those left out are empty.
PriceEntry Entry(std::vector<std::string> fields) {
  // resize pads the missing trailing fields with empty strings, so Entry({"01/02/2020", "1"})
  // leaves high through open interest empty. The brace list must follow PriceEntry's member order:
  // date, open, high, low, close, volume, open interest.
  fields.resize(7);
  return {fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6]};
}

// The three "Check to Edit" boxes and "Use Custom Currencies", then the texts in field order.
ForexEntry Forex(bool tick, bool spread, bool margin, bool currencies, std::vector<std::string> texts) {
  // Pads to the six texts (tick, spread, margin, cost to carry, base, quote), so a case gives only
  // the texts up to the field it tests.
  texts.resize(6);
  return {tick, spread, margin, currencies, texts[0], texts[1], texts[2], texts[3], texts[4], texts[5]};
}

// Each case makes exactly one field fail, and the message names the first failing field in dialog
// order. The "1e" close case leaves the low empty, so an empty price never stops the check on its
// own.
TEST(PriceEntry, ChecksEachFieldInTheDialogsOrder) {
  const struct {
    PriceEntry entry;
    bool isNew;
    const char* text;
    const char* title;
  } cases[] = {
      {Entry({"13/40/2020", "1"}), true, "The entered date is invalid.", "Invalid Date"},
      {Entry({"12/31/1899", "1"}), true, "The system only accepts dates between 1900 and 2100.", "Invalid Date"},
      {Entry({"01/02/2020", "1"}), true, "The prices for the entered date already exist.", "Date In Use"},
      {Entry({"12/31/2100", "1.5x"}), true, "The Open Price contains invalid characters.", "Invalid Open Price"},
      {Entry({"12/31/2100", "1", "2", "", "1e"}), true, "The Close Price contains invalid characters.", "Invalid Close Price"},
      // Numbers a price file cannot keep: past single precision, or read back as 0.
      {Entry({"12/31/2100", "1e300"}), true, "The Open Price contains invalid characters.", "Invalid Open Price"},
      {Entry({"12/31/2100", "1", "inf"}), true, "The High Price contains invalid characters.", "Invalid High Price"},
      {Entry({"12/31/2100", "1", "2", "nan"}), true, "The Low Price contains invalid characters.", "Invalid Low Price"},
      {Entry({"12/31/2100", "1", "2", "1", "1e-7"}), true, "The Close Price contains invalid characters.",
       "Invalid Close Price"},
      {Entry({"12/31/2100", "1", "2", "1", "1", "-5"}), true, "The Volume contains invalid characters.", "Invalid Volume"},
      {Entry({"12/31/2100", "1", "2", "1", "1", "5", "1.5"}), true, "The Open Interest contains invalid characters.",
       "Invalid Open Interest"},
      {Entry({"", "1", "2", "1", "1", "2147483648"}), false,
       "The entered Volume exceeds the maximum value of 2147483647.  If a Volume Multiplication Factor is used, "
       "verify it is correct also.",
       "Volume Overflow"},
  };
  // Only 20200102 counts as taken, so only the 01/02/2020 case yields "Date In Use". The 0 reads
  // dates month first. The last case passes isNew false with an empty date, so the date is not
  // checked. Its volume is 2147483648, one past the int32 maximum, so it reaches the overflow
  // message.
  for (const auto& c : cases) {
    Prices bar;
    const DialogCheck check =
        CheckPriceEntry(c.entry, c.isNew, 0, 1.0, [](int32_t date) { return date == 20200102; }, bar);
    EXPECT_EQ(check.text, c.text) << c.entry.date << " " << c.entry.open;
    EXPECT_EQ(check.title, c.title);
  }
  // The last day of 2100 is accepted, and an empty price is 0.
  Prices bar;
  // An empty in-use callback is accepted. On success the out bar takes the parsed values, with the
  // date as the integer 21001231.
  EXPECT_TRUE(CheckPriceEntry(Entry({"12/31/2100", "", "2", "1", "1.5", "7", ""}), true, 0, 1.0, {}, bar).Passed());
  EXPECT_EQ(bar.date, 21001231);
  EXPECT_EQ(bar.open, 0);
  EXPECT_EQ(bar.close, 1.5);
}

// Date format 1 reads and shows dates day first, so "31/12/2020" parses as 20201231. With the
// factor 100, the typed volume 250000 is stored as 2500, and FormatPriceEntry multiplies it back
// to "250000". Prices are shown with five decimals.
TEST(PriceEntry, AVolumeFactorDividesTypedVolumesAndMultipliesShownOnes) {
  const double factor = PageVolumeFactor("100");
  Prices bar;
  ASSERT_TRUE(CheckPriceEntry(Entry({"31/12/2020", "1", "1", "1", "1", "250000", "3"}), true, 1, factor, {}, bar).Passed());
  EXPECT_EQ(bar.date, 20201231);
  EXPECT_EQ(bar.volume, 2500);
  const PriceEntry shown = FormatPriceEntry(bar, 1, factor);
  EXPECT_EQ(shown.volume, "250000");
  EXPECT_EQ(shown.date, "31/12/2020");
  EXPECT_EQ(shown.close, "1.00000");
  // The division truncates; a factor that is no number, 0 or negative counts as 1.
  EXPECT_EQ(StoredVolume(250099, factor), 2500);
  for (const char* text : {"", "0", "-3", "abc"}) EXPECT_EQ(PageVolumeFactor(text), 1.0) << text;
  // A new bar whose stored volume would not fit is refused instead of wrapping.
  EXPECT_EQ(CheckPriceEntry(Entry({"01/01/2020", "1", "1", "1", "1", "99999999999"}), true, 0, 1.0, {}, bar).title,
            "Volume Overflow");
}

// Only the pair (20200102, "EPS") is taken. The same name on another date, or another name on that
// date, passes.
TEST(FundamentalEntry, CurrentIsStoredAsTheLastDateAndADateHoldsOneValuePerName) {
  FundamentalEntry entry;
  auto inUse = [](int32_t date, std::string_view name) { return date == 20200102 && name == "EPS"; };
  // The padded lower-case " current " is accepted and stored as kCurrentFundamentalDate.
  // FundamentalDateText turns it back into "CURRENT".
  ASSERT_TRUE(CheckFundamentalEntry(" current ", "EPS", "1.25", true, 0, inUse, entry).Passed());
  EXPECT_EQ(entry.date, kCurrentFundamentalDate);
  EXPECT_EQ(FundamentalDateText(entry.date, 0), "CURRENT");
  EXPECT_EQ(CheckFundamentalEntry("01/02/2020", "EPS", "1", true, 0, inUse, entry).text,
            "The Fundamental Value for the entered date already exists.");
  EXPECT_TRUE(CheckFundamentalEntry("01/03/2020", "EPS", "1", true, 0, inUse, entry).Passed());
  // A name of a single space counts as missing, so the name is checked after blanks are dropped.
  EXPECT_EQ(CheckFundamentalEntry("01/03/2020", " ", "1", true, 0, inUse, entry).title, "Name Required");
  // 1899 is outside the accepted years, as with price dates.
  EXPECT_EQ(CheckFundamentalEntry("01/01/1899", "EPS", "1", true, 0, inUse, entry).title, "Invalid Date");
  // An edited value checks the value only.
  EXPECT_EQ(CheckFundamentalEntry("", "", "1,5", false, 0, inUse, entry).text, "The Value contains invalid characters.");
}

// Only a checked box's text is validated: an empty text gives "Missing …", a bad one "Invalid …".
// The spread takes neither "2.5" nor "2.". The cost to carry is checked with every box unchecked.
// The currency codes are checked only when the fourth flag is set.
TEST(ForexEntry, ChecksTheSettingsInOrder) {
  const struct {
    ForexEntry entry;
    const char* title;
  } cases[] = {
      {Forex(true, false, false, false, {""}), "Missing Minimum Tick"},
      {Forex(true, false, false, false, {"1.5"}), "Invalid Minimum Tick"},
      {Forex(true, false, false, false, {"0"}), "Invalid Minimum Tick"},
      {Forex(false, true, false, false, {"", ""}), "Missing Custom Spread"},
      {Forex(false, true, false, false, {"", "2.5"}), "Invalid Custom Spread"},
      {Forex(false, true, false, false, {"", "2."}), "Invalid Custom Spread"},
      {Forex(false, false, true, false, {"", "", ""}), "Missing Custom Margin"},
      {Forex(false, false, true, false, {"", "", "0"}), "Invalid Custom Margin"},
      // Numbers the pip row cannot keep with its six decimals in 19 characters.
      {Forex(true, false, false, false, {"1e-7"}), "Invalid Minimum Tick"},
      {Forex(true, false, false, false, {"nan"}), "Invalid Minimum Tick"},
      {Forex(false, true, false, false, {"", "1e300"}), "Invalid Custom Spread"},
      {Forex(false, true, false, false, {"", "inf"}), "Invalid Custom Spread"},
      {Forex(false, false, true, false, {"", "", "1e300"}), "Invalid Custom Margin"},
      {Forex(false, false, true, false, {"", "", "1e-300"}), "Invalid Custom Margin"},
      {Forex(false, false, false, false, {"", "", "", "1e300"}), "Invalid Cost To Carry"},
      {Forex(false, false, false, false, {"", "", "", "1e-7"}), "Invalid Cost To Carry"},
      {Forex(false, false, false, false, {"", "", "", "infinity"}), "Invalid Cost To Carry"},
      {Forex(false, false, false, true, {"", "", "", "", "EU", "USD"}), "Invalid Base Currency"},
      {Forex(false, false, false, true, {"", "", "", "", "EUR", "US"}), "Invalid Quote Currency"},
      {Forex(false, false, false, true, {"", "", "", "", "usd", "USD"}), "Invalid Currency Pair"},
  };
  // For the cost-to-carry cases the check also reports kCostToCarryField, the field the dialog
  // returns to.
  for (const auto& c : cases) {
    ForexPair pair;
    const DialogCheck check = CheckForexEntry(c.entry, "EURUSD", pair);
    EXPECT_EQ(check.title, c.title);
    if (std::string_view(c.title) == "Invalid Cost To Carry") {
      EXPECT_EQ(check.text, "The Cost To Carry entry is invalid.");
      EXPECT_EQ(check.field, kCostToCarryField);
    }
  }
  // In this complete entry the padded " EUR " is stored as "EUR" and the pair name is copied from
  // the second argument. A margin text of "2" is stored as leverage 50.
  ForexPair pair;
  const ForexEntry good = Forex(true, true, true, true, {"0.0001", "3", "2", "0.5", " EUR ", "USD"});
  ASSERT_TRUE(CheckForexEntry(good, "EURUSD", pair).Passed());
  EXPECT_STREQ(pair.pair, "EURUSD");
  EXPECT_EQ(pair.pip, 0.0001);
  EXPECT_EQ(pair.spread, 3);
  EXPECT_EQ(pair.leverage, 50);
  EXPECT_EQ(pair.ctc, 0.5);
  EXPECT_EQ(pair.inverse, 1);
  EXPECT_STREQ(pair.basecur, "EUR");
  // Unchecked settings are stored as 0.
  ASSERT_TRUE(CheckForexEntry({}, "EURUSD", pair).Passed());
  EXPECT_EQ(pair.pip, 0);
  EXPECT_EQ(pair.leverage, 0);
}

// Unlike PageVolumeFactor, an empty factor text passes here and yields 0. FormatVolumeFactor turns
// 0 back into an empty text, so the two round-trip.
TEST(SymbolListing, FactorTextAndAppendedCount) {
  double factor = -1;
  EXPECT_EQ(CheckVolumeFactorText("12x", &factor).text,
            "The Multiplication Factor entry is invalid.  Do you want to correct this now?");
  EXPECT_EQ(CheckVolumeFactorText("-2", &factor).text,
            "The Multiplication Factor entry must be a positive value.  Do you want to correct this now?");
  ASSERT_TRUE(CheckVolumeFactorText("", &factor).Passed());
  EXPECT_EQ(factor, 0);
  ASSERT_TRUE(CheckVolumeFactorText("2.5", &factor).Passed());
  EXPECT_EQ(FormatVolumeFactor(2.5), "2.5");
  EXPECT_EQ(FormatVolumeFactor(0), "");

  // Ten bars dated 20200101 to 20200110, each with a close equal to its day. With 3 appended, the
  // first appended date is that of the third bar from the end, 20200108.
  std::vector<Prices> bars;
  for (int32_t day = 1; day <= 10; ++day) bars.push_back(Bar(20200100 + day, day));
  const int32_t first = FirstAppendedDate(bars, 3);
  EXPECT_EQ(first, 20200108);
  // Bar 8 is dated 20200109. The count is taken from the dates on or after the first appended
  // date, so editing a bar's values keeps it at 3, and dropping the last bar leaves 2. A first
  // date of 0 means none are appended.
  bars[8].close = 99;  // an appended bar edited in place
  EXPECT_EQ(AppendedCountForSave(bars, first), 3);
  bars.pop_back();
  EXPECT_EQ(AppendedCountForSave(bars, first), 2);
  EXPECT_EQ(AppendedCountForSave(bars, 0), 0);
  // The first bar never counts as appended.
  EXPECT_EQ(AppendedCountForSave({Bar(20200108, 1)}, first), 0);
}

using SymbolSetup = SymbolTablesTest;

// LoadSymbolListRows gives the three symbols of SymbolTablesTest. FilterSymbolRows returns indices
// into rows, which the lambda maps to symbols. Filters 1 and -1 each leave out a different one of
// the three.
TEST_F(SymbolSetup, ListingFiltersSortsAndFinds) {
  const std::vector<SymbolListRow> rows = LoadSymbolListRows();
  ASSERT_EQ(rows.size(), 3u);
  auto symbols = [&](const std::vector<size_t>& visible) {
    std::string out;
    for (size_t i : visible) out += std::string(rows[i].security.symbol) + " ";
    return out;
  };
  EXPECT_EQ(symbols(FilterSymbolRows(rows, 0, kSortSymbol)), "AAPL MSFT SPX ");
  EXPECT_EQ(symbols(FilterSymbolRows(rows, 0, kSortName)), "AAPL MSFT SPX ");
  EXPECT_EQ(symbols(FilterSymbolRows(rows, 1, kSortSymbol)), "AAPL MSFT ");
  EXPECT_EQ(symbols(FilterSymbolRows(rows, -1, kSortSymbol)), "MSFT SPX ");
  const std::vector<size_t> all = FilterSymbolRows(rows, 0, kSortSymbol);
  int position = -1;
  // Positions are indices into the visible list. "spx" finds SPX at 2 and "MS" finds MSFT at 1,
  // but lower-case "ms" is not found. With the name flag set, "micro" finds Microsoft at 1 and "Q"
  // yields "Name Not Found".
  EXPECT_TRUE(FindSymbolRow(rows, all, "spx", false, &position).Passed());
  EXPECT_EQ(position, 2);
  EXPECT_TRUE(FindSymbolRow(rows, all, "MS", false, &position).Passed());
  EXPECT_EQ(position, 1);
  EXPECT_EQ(FindSymbolRow(rows, all, "ms", false, &position).text, "No Symbols found beginning with ms.");
  EXPECT_TRUE(FindSymbolRow(rows, all, "micro", true, &position).Passed());
  EXPECT_EQ(position, 1);
  EXPECT_EQ(FindSymbolRow(rows, all, "Q", true, &position).title, "Name Not Found");
}

// Only the category is written for the selected rows. The 'X' put into the first copy's
// description never reaches the table, and the middle row, which is not selected, keeps category
// 1.
TEST_F(SymbolSetup, AProductChangeWritesOnlyTheCategory) {
  std::vector<SecurityRecord> selected = {LoadSymbolListRows()[0].security, LoadSymbolListRows()[2].security};
  selected[0].desc[0] = 'X';  // a stale copy's other fields are not written
  ASSERT_EQ(ChangeSymbolsProduct(selected, PRODUCT_FOREX, nullptr), 0);
  const std::vector<SymbolListRow> rows = LoadSymbolListRows();
  EXPECT_EQ(rows[0].security.category, PRODUCT_FOREX);
  EXPECT_STREQ(rows[0].security.desc, "Microsoft");
  EXPECT_EQ(rows[1].security.category, 1);
  EXPECT_EQ(rows[2].security.category, PRODUCT_FOREX);
}

// SymbolInUse ignores case, so "msft" matches MSFT. Semicolon, comma, bar, colon and double quote
// are refused in a new symbol, while a dot is allowed.
TEST_F(SymbolSetup, NewSymbolTextsAreChecked) {
  EXPECT_TRUE(SymbolInUse("msft"));
  EXPECT_FALSE(SymbolInUse("IBM"));
  EXPECT_EQ(CheckNewSymbolText("msft", SymbolInUse("msft")).text, "The entered symbol is already in use.");
  for (const char* bad : {"AB;C", "A,B", "A|B", "A:B", "A\"B"}) {
    EXPECT_EQ(CheckNewSymbolText(bad, false).title, "Invalid Name") << bad;
  }
  EXPECT_TRUE(CheckNewSymbolText("BRK.B", false).Passed());
}

// The confirm lambda answers false on its first call (Cancel) and true after that. The duplicate
// 20200103 bar fails without asking while the symbol is not excluded: errorDate gets the
// duplicate's date and nothing is saved.
TEST_F(SymbolSetup, PricesThatFailTheChecksAreSavedOnlyWhileExcluded) {
  SymbolSave save;
  Text(save.security.symbol, "IBM");
  save.bars = {Bar(20200102, 10), Bar(20200103, 11), Bar(20200103, 12)};
  int32_t errorDate = 0;
  int asked = 0;
  auto confirm = [&](const DialogCheck&) { return ++asked > 1; };
  DialogCheck check = SaveSymbolSetup(save, 0, confirm, &errorDate);
  EXPECT_EQ(check.text, "A duplicate price record was found for date 01/03/2020");
  EXPECT_EQ(check.title, "Price Error");
  EXPECT_EQ(errorDate, 20200103);
  EXPECT_EQ(asked, 0);
  EXPECT_FALSE(SymbolInUse("IBM"));

  // Once excluded, the same failing bars ask for confirmation. The first answer cancels and the
  // second saves all three bars, duplicate included.
  save.security.exclude[0] = 'Y';
  save.bars = {Bar(20200102, 10), Bar(20200103, 11), Bar(20200103, 12)};
  EXPECT_FALSE(SaveSymbolSetup(save, 0, confirm, &errorDate).Passed());  // Cancel
  EXPECT_EQ(asked, 1);
  save.bars = {Bar(20200102, 10), Bar(20200103, 11), Bar(20200103, 12)};
  check = SaveSymbolSetup(save, 0, confirm, &errorDate);  // OK
  ASSERT_TRUE(check.Passed()) << check.text;
  EXPECT_TRUE(SymbolInUse("ibm"));
  // The save assigns an ident and fills the first and last dates and totdays from the bars, here 3
  // counting the duplicate. firstAppendedDate is left unset, so the file records 0 appended.
  EXPECT_GT(save.security.ident, 0);
  EXPECT_EQ(save.security.firstdate, 20200102);
  EXPECT_EQ(save.security.lastdate, 20200103);
  EXPECT_EQ(save.security.totdays, 3);
  std::vector<Prices> read;
  int32_t appended = -1;
  ASSERT_EQ(ReadSymbolBars(save.security.ident, read, &appended), 0);
  EXPECT_EQ(read.size(), 3u);
  EXPECT_EQ(appended, 0);
}

// A bar that CheckPriceEntry accepts on 21001231 also passes the save's checks and reads back
// unchanged. An empty confirm and a null errorDate are enough when nothing fails.
TEST_F(SymbolSetup, ABarTheSetupAcceptsOnTheLastDayOf2100IsSaved) {
  Prices last;
  ASSERT_TRUE(CheckPriceEntry(Entry({"12/31/2100", "5", "5", "5", "5"}), true, 0, 1.0, {}, last).Passed());
  SymbolSave save;
  save.security = LoadSymbolListRows()[0].security;
  save.bars = {Bar(20200102, 5), last};
  ASSERT_TRUE(SaveSymbolSetup(save, 0, {}, nullptr).Passed());
  std::vector<Prices> read;
  ASSERT_EQ(ReadSymbolBars(1, read, nullptr), 0);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[1].date, 21001231);
}

// Symbol 1 gets eight bars, the last three marked appended (20200106 to 20200108), and a
// fundamentals file beside the prices holding one value under name id 7.
TEST_F(SymbolSetup, SavingKeepsTheAppendedCountAndDeletesAnEmptiedFundamentalsFile) {
  std::vector<Prices> bars;
  for (int32_t day = 1; day <= 8; ++day) bars.push_back(Bar(20200100 + day, 10 + day));
  ASSERT_EQ(WritePriceFile(nullptr, 1, "MSFT", bars.data(), 8, 3), 0);
  const std::string fundamentals = FundamentalFilePath(PricesPath, 1);
  const FundamentalRecord value{20200101, 7, 1.5};
  ASSERT_EQ(WriteFundamentalFile(fundamentals, &value, 1), 0);
  // Maps id 7 to "EPS" so that ReadSymbolFundamentals returns the stored value.
  CacheFundamentalName(7, "EPS");
  ASSERT_EQ(ReadSymbolFundamentals(1).size(), 1u);

  // The save's fundamentals list is never filled. Saving therefore deletes the fundamentals file
  // instead of writing it empty.
  SymbolSave save;
  save.security = LoadSymbolListRows()[0].security;
  int32_t appended = 0;
  ASSERT_EQ(ReadSymbolBars(1, save.bars, &appended), 0);
  ASSERT_EQ(appended, 3);
  save.firstAppendedDate = FirstAppendedDate(save.bars, appended);
  // Bar 6 is dated 20200107, an appended bar. Editing it in place still saves three appended bars.
  save.bars[6].close = 20;  // an appended bar edited
  ASSERT_TRUE(SaveSymbolSetup(save, 0, {}, nullptr).Passed());
  ASSERT_EQ(ReadSymbolBars(1, save.bars, &appended), 0);
  EXPECT_EQ(appended, 3);
  EXPECT_EQ(save.bars[6].close, 20);
  EXPECT_FALSE(fs::exists(fundamentals));
  EXPECT_EQ(LoadSymbolListRows()[0].security.totdays, 8);

  // Deleting the symbol removes its price file and its table row.
  ASSERT_EQ(DeleteSymbols({save.security}, nullptr), 0);
  EXPECT_FALSE(fs::exists(MakePriceFilePath(1)));
  EXPECT_FALSE(SymbolInUse("MSFT"));
}

}  // namespace
}  // namespace mv::test
