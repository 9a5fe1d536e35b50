// The Quotes Plus reader over the stand-in library, loaded with dlopen: loading and opening with
// their failures (a missing library, a missing entry point, a fault inside the library), the
// enumeration of every kind, the bars, the name changes and the sector groups.
#include <gtest/gtest.h>

#include <cmath>

#include "QuotesPlusFixture.h"
#include "core/Folders.h"
#include "import/QuotesPlusReader.h"
#include "support/TestDataFolder.h"

namespace mv::test {
namespace {

class QuotesPlusReaderTest : public ::testing::Test {
 protected:
  // The library path and the data folder; withoutEec picks the library that lacks R2_QP_ReadEEC.
  QuotesPlusSettings Settings(bool withoutEec = false) { return {QpStubLibrary(withoutEec), data_.Path()}; }
  // Loads and opens; the texts of any failure in the assertion.
  void LoadAndOpen(QuotesPlusReader& reader) {
    std::string error;
    ASSERT_EQ(0, reader.Load(&error)) << error;
    ASSERT_EQ(0, reader.Open(&error)) << error;
  }
  // Walks until FirstSymbol or NextSymbol returns nonzero. The counter starts at -5, so a reader
  // that never sets it fails the counter checks.
  std::vector<std::string> Walk(QuotesPlusReader& reader, std::vector<int32_t>* counters = nullptr) {
    std::vector<std::string> symbols;
    int32_t counter = -5;
    for (int r = reader.FirstSymbol(&counter); r == 0; r = reader.NextSymbol(&counter)) {
      symbols.push_back(reader.CurrentSymbol());
      if (counters) counters->push_back(counter);
    }
    return symbols;
  }

  QpDataFolder data_;
};

TEST_F(QuotesPlusReaderTest, LoadFailuresGiveTheirTextsAndHoldNoLibrary) {
  struct Case {
    const char* what;
    std::string library;
    std::string folder;
    const char* crash;
    bool deny;
    std::string text;
  };
  const std::string support = "support@morvelandium.com";
  // A data folder of 521 characters gives the same text as an empty one. A "deny" file makes the
  // library refuse the folder.
  const std::vector<Case> cases = {
      {"no library", data_.Path() + "/nothing.so", data_.Path(), "", false,
       std::string("The Quotes Plus interace (DLL) could not be found. If you have Quotes Plus installed on your "
                   "computer, please contact Technical Support at ") +
           support + " for a solution to this problem."},
      {"no data folder", QpStubLibrary(), "", "", false, "Unable to locate a valid Quotes Plus data directory."},
      {"data folder too long", QpStubLibrary(), "/" + std::string(520, 'x'), "", false,
       "Unable to locate a valid Quotes Plus data directory."},
      {"entry point missing", QpStubLibrary(true), data_.Path(), "", false,
       "The Quotes Plus interface is not compatible: R2_QP_ReadEEC"},
      {"data folder refused", QpStubLibrary(), data_.Path(), "", true,
       "Unable to access the Quotes Plus data directory."},
      {"fault while starting", QpStubLibrary(), data_.Path(), "R2_InitReadStock", false,
       "Exception error initializing the Quotes Plus interface."},
  };
  for (const Case& c : cases) {
    // Both markers are removed so that each case sees only its own.
    std::filesystem::remove(data_.Path() + "/crash");
    std::filesystem::remove(data_.Path() + "/deny");
    if (*c.crash) data_.CrashIn(c.crash);
    if (c.deny) data_.Write("deny", "");
    // A fresh reader for each case, so no state from an earlier failure is carried over.
    QuotesPlusReader reader({c.library, c.folder});
    std::string error;
    EXPECT_EQ(1, reader.Load(&error)) << c.what;
    EXPECT_EQ(c.text, error) << c.what;
    EXPECT_FALSE(reader.Loaded()) << c.what;
    // Nothing is held: a later load of a sound library works.
    if (*c.crash) {
      std::filesystem::remove(data_.Path() + "/crash");
      EXPECT_EQ(0, reader.Load(&error)) << c.what << ": " << error;
    }
  }
}

TEST_F(QuotesPlusReaderTest, OpenFailuresNameTheFirstFileThatDidNotOpen) {
  // Each code the library's open can return maps to a text naming a directory; codes 3 and 4 share
  // one text.
  const std::vector<std::pair<int, std::string>> cases = {
      {3, "Unable to open Quotes Plus data directory"},
      {4, "Unable to open Quotes Plus data directory"},
      {38, "Unable to open Quotes Plus Zacks Data directory"},
      {33, "Unable to open Quotes Plus Analyst Recommendations directory"},
      {36, "Unable to open Quotes Plus Earnings Estimates directory"},
      {12, "Unable to open Futures Master directory"},
      {18, "Unable to open Quotes Plus Futures Data directory"},
  };
  for (const auto& [code, text] : cases) {
    // Sets a marker that makes the library's open return this code; the "closed" file is removed
    // after the loop.
    data_.CloseCode(code);
    QuotesPlusReader reader(Settings());
    std::string error;
    // Loading still works; only the open fails.
    ASSERT_EQ(0, reader.Load(&error)) << error;
    EXPECT_EQ(1, reader.Open(&error)) << code;
    EXPECT_EQ(text, error) << code;
  }
  // Removed so that only the fault inside R2_Open_Files applies.
  std::filesystem::remove(data_.Path() + "/closed");
  data_.CrashIn("R2_Open_Files");
  QuotesPlusReader reader(Settings());
  std::string error;
  ASSERT_EQ(0, reader.Load(&error)) << error;
  EXPECT_EQ(1, reader.Open(&error));
  EXPECT_EQ("Exception error opening Quotes Plus data directory.", error);
  // A fault while opening drops the library.
  EXPECT_FALSE(reader.Loaded());
}

TEST_F(QuotesPlusReaderTest, SettingsComeFromTheProgramsIniFile) {
  TestDataFolder folder;
  // With no values written to the ini, the library name defaults to libqpdll.so and the data
  // folder to empty.
  EXPECT_EQ("libqpdll.so", ReadQuotesPlusSettings().library);
  EXPECT_EQ("", ReadQuotesPlusSettings().dataFolder);
  ASSERT_EQ(0, WriteProgramIniValue("QuotesPlus", "Library", QpStubLibrary()));
  ASSERT_EQ(0, WriteProgramIniValue("QuotesPlus", "DataDir", data_.Path()));
  data_.Master("01", "AAA", "ALPHA", "");
  // The reader built from the ini values finds the master record written to the folder.
  QuotesPlusReader reader(ReadQuotesPlusSettings());
  LoadAndOpen(reader);
  EXPECT_EQ(std::vector<std::string>{"AAA"}, Walk(reader));
}

TEST_F(QuotesPlusReaderTest, OptionBitsChooseTheStagesOfTheEnumeration) {
  data_.Master("01", "AAA", "ALPHA INC", "");
  data_.Master("00", "DJI", "DOW JONES", "");
  data_.Fund("40", "FFF", "FIDELITY FUND");
  data_.Commodity("SP", "SP", "S&P 500", "CME");
  data_.Contract("SP", 3, 2012);
  data_.Cash("GC", "GOLD CASH");
  struct Case {
    int32_t bits;
    std::vector<std::string> symbols;
  };
  // Option 0 lists stocks and indexes but not funds, and NO_STOCKS alone lists nothing. The
  // futures bits add, in order, contracts (root, two-digit month, two-digit year: SP 3/2012 gives
  // SP0312), continuous series 1600 to 1602 per commodity, and cash as root plus 1599.
  const std::vector<Case> cases = {
      {0, {"AAA", "DJI"}},
      {QP_OPTION_NO_STOCKS, {}},
      {QP_OPTION_FUNDS, {"AAA", "DJI", "FFF"}},
      {QP_OPTION_FUNDS | QP_OPTION_NO_STOCKS, {"FFF"}},
      {QP_OPTION_NO_STOCKS | QP_OPTION_CONTRACTS | QP_OPTION_CONTINUOUS | QP_OPTION_CASH,
       {"SP0312", "SP1600", "SP1601", "SP1602", "GC1599"}},
  };
  for (const Case& c : cases) {
    QuotesPlusReader reader(Settings());
    reader.optionBits = c.bits;
    LoadAndOpen(reader);
    std::vector<int32_t> counters;
    EXPECT_EQ(c.symbols, Walk(reader, &counters)) << c.bits;
    // Counters run 1, 2, 3 across all stages together, without restarting per stage.
    for (size_t i = 0; i < counters.size(); ++i) EXPECT_EQ(static_cast<int32_t>(i + 1), counters[i]);
    // Restartable: a second walk gives the same.
    EXPECT_EQ(c.symbols, Walk(reader)) << c.bits;
  }
}

TEST_F(QuotesPlusReaderTest, FuturesEntriesCarryTheirSymbolNameExchangeAndKind) {
  // A name of exactly 30 characters, to show that a contract name keeps only 26 of them before the
  // month and year.
  const std::string thirty = "EMINI STANDARD AND POORS 500 X";  // 30 characters
  ASSERT_EQ(30u, thirty.size());
  data_.Commodity("ES", "ES", thirty, "CME");
  data_.Commodity("SP", "SP", "S&P 500", "CME");
  // A root of blanks: its contract is not listed, nor is ZZ's, which has no commodity record, and
  // the stock ES1209 is not listed under NO_STOCKS.
  data_.Commodity("XX", "  ", "BLANK ROOT", "CBOT");
  data_.Contract("ES", 12, 2009);
  data_.Contract("ES", 3, 2010);
  data_.Contract("SP", 3, 2012);
  data_.Contract("XX", 6, 2011);
  data_.Contract("ZZ", 6, 2011);  // no commodity record
  data_.Cash("  ", "NO ROOT");
  data_.Cash("SI", "SILVER CASH");
  data_.Master("01", "ES1209", "MASTER OF ES1209", "");

  QuotesPlusReader reader(Settings());
  reader.optionBits = QP_OPTION_NO_STOCKS | QP_OPTION_CONTRACTS;
  LoadAndOpen(reader);
  struct Seen {
    std::string symbol, raw, name, exchange;
    int32_t kind;
  };
  std::vector<Seen> seen;
  int32_t counter = 0;
  for (int r = reader.FirstSymbol(&counter); r == 0; r = reader.NextSymbol(&counter))
    seen.push_back({reader.CurrentSymbol(), reader.CurrentRawSymbol(), reader.CurrentName(), reader.ExchangeText(),
                    reader.Master().kind});
  ASSERT_EQ(3u, seen.size());
  EXPECT_EQ("ES1209", seen[0].symbol);
  EXPECT_EQ("ES1209", seen[0].raw);
  // 26 characters plus " Dec 2009" makes 35.
  EXPECT_EQ(thirty.substr(0, 26) + " Dec 2009", seen[0].name);
  EXPECT_EQ(35u, seen[0].name.size());
  EXPECT_EQ("CME", seen[0].exchange);
  EXPECT_EQ(QP_KIND_CONTRACT, seen[0].kind);
  EXPECT_EQ("ES0310", seen[1].symbol);
  EXPECT_EQ("SP0312", seen[2].symbol);
  EXPECT_EQ("S&P 500 Mar 2012", seen[2].name);

  // The bits change on the open reader, and FirstSymbol starts over with them without reopening.
  reader.optionBits = QP_OPTION_NO_STOCKS | QP_OPTION_CONTINUOUS;
  std::vector<std::string> names;
  std::vector<int32_t> kinds;
  // The series number is the outer loop and the commodities the inner one, so ES and SP alternate.
  // XX, with its blank root, is left out.
  for (int r = reader.FirstSymbol(&counter); r == 0; r = reader.NextSymbol(&counter)) {
    names.push_back(reader.CurrentSymbol() + "/" + reader.CurrentName());
    kinds.push_back(reader.Master().kind);
  }
  // One entry per commodity and series.
  EXPECT_EQ((std::vector<std::string>{"ES1600/" + thirty, "SP1600/S&P 500", "ES1601/" + thirty, "SP1601/S&P 500",
                                      "ES1602/" + thirty, "SP1602/S&P 500"}),
            names);
  // Continuous entries keep the commodity name with no month and year appended.
  EXPECT_EQ(std::vector<int32_t>(6, QP_KIND_CONTINUOUS), kinds);

  reader.optionBits = QP_OPTION_NO_STOCKS | QP_OPTION_CASH;
  // The blank-root cash entry is passed over, so SI is first and only, and it has no exchange
  // text.
  ASSERT_EQ(0, reader.FirstSymbol(&counter));
  EXPECT_EQ("SI1599", reader.CurrentSymbol());
  EXPECT_EQ("SILVER CASH", reader.CurrentName());
  EXPECT_EQ("", reader.ExchangeText());
  EXPECT_EQ(QP_KIND_CASH, reader.Master().kind);
  EXPECT_EQ(1, reader.NextSymbol(&counter));
}

// The expected record of a bar, from the fixture's values.
PriceRecord QpExpected(const QpBarRow& b, double factor) {
  PriceRecord p;
  p.date = b.date;
  p.open = b.open;
  p.high = b.high;
  p.low = b.low;
  p.close = b.close;
  // Factor 0 leaves the volume as it is; any other factor multiplies and rounds half up. 1235 ×
  // 0.5 = 617.5 gives 618, and 1235 × 0.01 = 12.35 gives 12.
  p.volume = factor == 0 ? b.volume : static_cast<int32_t>(std::floor(factor * b.volume + 0.5));
  // Truncated, so 99.9 becomes 99.
  p.openInterest = static_cast<int32_t>(b.openInterest);
  return p;
}

TEST_F(QuotesPlusReaderTest, BarsComeFromTheEndOfTheBufferWithinTheDateRange) {
  std::vector<QpBarRow> bars = QpBars(1, 4, 10.0f);
  bars[2].volume = 1235;  // x 0.01 = 12.35 -> 12; x 0.5 = 617.5 -> 618
  bars[3].openInterest = 99.9f;
  data_.Bars("AAA", bars);
  std::vector<QpBarRow> many = QpBars(1, 25, 50.0f);
  data_.Bars("BIG", many);
  QuotesPlusReader reader(Settings());
  LoadAndOpen(reader);

  struct Case {
    const char* symbol;
    int32_t from, to;
    int32_t capacity;
    double factor;
    std::vector<QpBarRow> want;
  };
  // Zero dates mean no bound. BIG has 25 bars against a capacity of 10, and NONE has no bars at
  // all.
  const std::vector<Case> cases = {
      {"AAA", 0, 0, 10, 0, bars},
      {"AAA", 20210102, 0, 10, 0, {bars[1], bars[2], bars[3]}},  // the day before the from date dropped
      {"AAA", 0, 20210103, 10, 0.5, {bars[0], bars[1], bars[2]}},
      {"AAA", 0, 0, 10, 0.01, bars},
      {"BIG", 0, 0, 10, 0, many},  // a full buffer grows: no bar is left out
      {"NONE", 0, 0, 10, 0, {}},
  };
  for (const Case& c : cases) {
    std::vector<PriceRecord> got;
    int32_t count = -1;
    // Both the return value and *count give the number of bars kept.
    EXPECT_EQ(static_cast<int32_t>(c.want.size()),
              reader.LoadPrices(c.symbol, &count, c.from, c.to, got, c.capacity, false, c.factor));
    EXPECT_EQ(static_cast<int32_t>(c.want.size()), count);
    ASSERT_EQ(c.want.size(), got.size()) << c.symbol << " " << c.from << " " << c.to;
    for (size_t i = 0; i < got.size(); ++i) {
      const PriceRecord w = QpExpected(c.want[i], c.factor);
      EXPECT_EQ(w.date, got[i].date);
      EXPECT_EQ(w.open, got[i].open);
      EXPECT_EQ(w.high, got[i].high);
      EXPECT_EQ(w.low, got[i].low);
      EXPECT_EQ(w.close, got[i].close);
      EXPECT_EQ(w.volume, got[i].volume) << c.factor;
      EXPECT_EQ(w.openInterest, got[i].openInterest);
    }
  }
  // Without growing, a buffer of 10 holds the newest 10 bars.
  std::vector<PriceRecord> newest;
  // The final false stops the buffer from growing, so of 25 bars only the newest 10 are kept:
  // many[15] through many[24].
  ASSERT_EQ(10, reader.LoadPrices("BIG", nullptr, 0, 0, newest, 10, false, 0, false));
  EXPECT_EQ(many[15].date, newest.front().date);
  EXPECT_EQ(many[24].date, newest.back().date);
}

TEST_F(QuotesPlusReaderTest, AFaultInAPriceLoadGivesNoBarsAndIsReported) {
  data_.Bars("AAA", QpBars(1, 4, 10.0f));
  data_.CrashIn("R2_QP_LoadSymbol");
  QuotesPlusReader reader(Settings());
  LoadAndOpen(reader);
  std::vector<PriceRecord> got;
  // A lasting fault gives 0 bars, an empty vector and Faulted true.
  EXPECT_EQ(0, reader.LoadPrices("AAA", nullptr, 0, 0, got, 10, false, 0));
  EXPECT_TRUE(got.empty());
  EXPECT_TRUE(reader.Faulted());
  // After the last fault the library is dropped, never called in its broken state again.
  EXPECT_FALSE(reader.Loaded());
  // Once the library is dropped, the reader returns 0 bars without calling it.
  EXPECT_EQ(0, reader.LoadPrices("AAA", nullptr, 0, 0, got, 10, true, 0));
  // A fault that does not repeat is got over by loading the library afresh and trying again.
  std::filesystem::remove(data_.Path() + "/crash");
  // This marker faults a single call and is then deleted, so the retry after reloading succeeds.
  data_.Write("crash_once", "R2_QP_LoadSymbol");
  QuotesPlusReader again(Settings());
  LoadAndOpen(again);
  EXPECT_EQ(4, again.LoadPrices("AAA", nullptr, 0, 0, got, 10, false, 0));
  EXPECT_FALSE(again.Faulted());
  EXPECT_FALSE(std::filesystem::exists(data_.Path() + "/crash_once"));  // the fault did happen
}

TEST_F(QuotesPlusReaderTest, NameChangesUpToTodayInDateOrder) {
  data_.NameChange(20240502, "AAA", "ALPHA", "AAB", "ALPHA B");
  data_.NameChange(20240503, "TOM", "TOMORROW", "TOX", "TOMORROW X");  // after today
  data_.NameChange(20240301, "OLD", "OLDER", "OLE", "OLDER E");
  data_.NameChange(20240502, "BBB", "BETA", "BBC", "BETA C");
  QuotesPlusReader reader(Settings());
  LoadAndOpen(reader);
  std::vector<QuotesPlusNameChange> changes;
  // 20240502 is passed as today: the 20240503 change is left out and the rest come in date order.
  ASSERT_EQ(0, reader.ReadNameChanges(changes, 20240502));
  ASSERT_EQ(3u, changes.size());
  EXPECT_EQ("OLD", changes[0].oldSymbol);
  // Changes of one date in the reverse of the order read.
  EXPECT_EQ("BBB", changes[1].oldSymbol);
  EXPECT_EQ("BBC", changes[1].newSymbol);
  EXPECT_EQ("BETA", changes[1].oldName);
  EXPECT_EQ("BETA C", changes[1].newName);
  EXPECT_EQ(20240502, changes[1].date);
  // AAA, written before BBB, comes after it.
  EXPECT_EQ("AAA", changes[2].oldSymbol);
}

TEST_F(QuotesPlusReaderTest, SectorGroupsFromTheIndustryFileAndIndexComponents) {
  data_.Industry("IND1", "technology", "Software");
  data_.Master("00", "IDX1", "TECH INDEX", "IND1");
  data_.Master("00", "IDX2", "Index Two", "IND9");  // a code the industry file lacks
  data_.Component("AAA", "IDX1");
  data_.Component("BBB", "IDX1");
  data_.Component("AAA", "IDX1");  // a member once only
  data_.Component("CCC", "IDX2");
  data_.Component("ZZZ", "IDX1");  // not among the securities
  data_.Component("DDD", "NOIDX");  // an index the master file lacks
  QuotesPlusReader reader(Settings());
  LoadAndOpen(reader);
  // ZZZ is absent from the map, so its component is dropped. DDD is present, but its index has no
  // master record, so it joins no group.
  const std::unordered_map<std::string, int32_t> symbols = {{"AAA", 12}, {"BBB", 7}, {"CCC", 30}, {"DDD", 40}};
  std::vector<QuotesPlusSectorGroup> groups;
  int32_t count = -1;
  ASSERT_EQ(0, reader.ReadSectors(symbols, groups, &count));
  // The count matches the number of groups returned.
  ASSERT_EQ(3, count);
  ASSERT_EQ(3u, groups.size());
  // IND1 gives two groups, its sector in upper case and its industry, and each holds IDX1's
  // members. AAA, listed twice, appears once, and members are sorted, 7 before 12.
  EXPECT_EQ("TECHNOLOGY", groups[0].name);
  EXPECT_EQ((std::vector<int32_t>{7, 12}), groups[0].members);
  EXPECT_EQ("Software", groups[1].name);
  EXPECT_EQ((std::vector<int32_t>{7, 12}), groups[1].members);
  // IDX2's code is not in the industry file, so its group takes the index name plus the code.
  EXPECT_EQ("Index Two IND9", groups[2].name);
  EXPECT_EQ((std::vector<int32_t>{30}), groups[2].members);
}

}  // namespace
}  // namespace mv::test
