// The Daily Signals Listing's logic on real tables and signal files: the Display choices and
// the choice selected, the days of a setup folder, the cells of E, P and X lines (O lines give
// no row), the colour class, the sector and "All Securities" rows, the stored column widths,
// the splitter band and the CSV export read back by Python's csv module.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ExternalTool.h"
#include "core/AppState.h"
#include "core/LookupCache.h"
#include "db/CacheLoaders.h"
#include "db/ScopedDatabases.h"
#include "db/SignalRecords.h"
#include "signals/SignalFile.h"
#include "signals/SignalFolders.h"
#include "signals/SignalSetups.h"
#include "signals/SignalsListing.h"
#include "support/TestDataFolder.h"

namespace mv::test {
namespace {

namespace fs = std::filesystem;

class SignalsListingFixture : public ::testing::Test {
 protected:
  // Every table the listing reads is created empty first. The column-width cache is reloaded so
  // that it starts from the empty table. DayFirstDates is set to 0, so an entry date of 20240305
  // is written month first, as "03/05/2024".
  void SetUp() override {
    for (TableType t : {TABLE_CFG, TABLE_SIG, TABLE_VEW}) Create(SystemDb, t);
    for (TableType t : {TABLE_SYM, TABLE_PGP, TABLE_GRS}) Create(SecuritiesDb, t);
    RegisterCacheLoaders();
    (void)ReloadCache(ColumnWidthCache);
    DayFirstDates = 0;
  }
  // Creates a setup with buy_sell "7", portsize 3 and daystokeep 5. It returns setup->ident as it
  // stands after InsertSignalSetup. The memset zeroes every field the helper does not set, so
  // usetopnet and the rest start at 0.
  int32_t AddSetup(const char* name, int32_t usetopnet = 0) {
    auto setup = std::make_unique<SignalSetup>();
    std::memset(setup.get(), 0, sizeof *setup);
    Text(setup->name, name);
    Text(setup->buy_sell, "7");
    setup->portsize = 3;
    setup->daystokeep = 5;
    setup->usetopnet = usetopnet;
    EXPECT_TRUE(InsertSignalSetup(*setup).Passed());
    return setup->ident;
  }
  // Leaves an empty file named file in the setup's folder. The ASSERT returns only from Touch when
  // the folder cannot be made, so the test goes on and fails later.
  void Touch(const std::string& setup, const std::string& file) {
    ASSERT_EQ(CreateSignalFolder(setup), 0);
    // The temporary stream creates or truncates the file and closes it at the end of the
    // statement.
    std::ofstream(SignalsRootFolder() / setup / file) << "";
  }
  // In SectorAndAllSecuritiesRows, the securities with category 1 appear under "All Securities"
  // and the one with category 2 does not.
  void AddSecurity(int32_t ident, const char* symbol, const char* desc, int32_t category) {
    SecurityRecord r{};
    r.ident = ident;
    Text(r.symbol, symbol);
    Text(r.desc, desc);
    r.category = category;
    Put(SecuritiesDb, r);
  }
  // Writes the sector's name record and its member block under the same ident. members is the text
  // of security idents separated by commas, for example "4, 1,99,2,4".
  void AddSector(int32_t ident, const char* name, const char* members) {
    SectorRecord s{};
    s.grp_ident = ident;
    Text(s.grp_name, name);
    Put(SecuritiesDb, s);
    auto block = std::make_unique<SectorMemberBlock>();
    std::memset(block.get(), 0, sizeof *block);
    block->ident = ident;
    Text(block->sym_idents, members);
    Put(SecuritiesDb, *block);
  }

  // data_ is declared before databases_, so it is constructed first and destroyed last.
  TestDataFolder data_;
  ScopedDatabases databases_;
};

// The cells of a line as the listing's rules give them, written out per case.
struct RowCase {
  const char* what;
  SignalFileRecord record;
  // True selects the adjusted entry price and adjusted gain for the BuyPrice and GainLoss cells.
  bool useToPNet;
  std::vector<std::string> cells;  // empty: no row
  SignalRowClass rowClass;
};

// Every case starts from this line: symbol "ABC", a name holding a comma and quotes, and close
// 12.3456789. An E line keeps priority 7 and rank 1.25, which only E rows show in their last two
// cells. Any other kind gets the entry date, the prices and the gains, with priority and rank
// zeroed.
SignalFileRecord ListingLine(char kind, const char* side, const char* order, double orderPrice, int32_t portfolio) {
  SignalFileRecord r;
  r.kind = kind;
  r.symbol = "ABC";
  r.securityName = "Abc, \"Big\" Corp";
  r.sector = "Tech, Media";
  r.system = "Trend";
  r.side = side;
  r.orderType = order;
  r.orderPrice = orderPrice;
  r.closePrice = 12.3456789;
  r.portfolio = portfolio;
  r.priority = 7;
  r.rankValue = 1.25;
  if (kind != 'E') {
    r.entryDate = 20240305;
    r.entryPrice = 10.5;
    // Shown as "-1,234.57%": two decimals, a comma every three digits and a percent sign.
    r.gainPercent = -1234.567;
    r.adjustedEntryPrice = 10.25;
    r.adjustedGainPercent = 3.456;
    r.priority = 0;
    r.rankValue = 0;
  }
  return r;
}

// Each case is checked against BuildSignalRow. Cell 3 is the order text: "Market" only for an E
// line at market, "Limit: " or "Stop: " with the price for L or S orders, and "SOLD INTRADAY" for
// an X line with order I. Cell 4 is the product, or "Stock" when it is empty.
TEST(SignalsListingRows, CellsOfEachKindFollowTheLine) {
  SignalFileRecord noProduct = ListingLine('E', "L", "M", 0, 0);
  noProduct.product = "";
  SignalFileRecord futures = ListingLine('X', "S", "", 0, 3);
  futures.product = "Futures";
  const std::vector<RowCase> cases = {
      {"long entry at market", ListingLine('E', "L", "M", 0, 3), false,
       {"Long", "Buy", "3", "Market", "Stock", "ABC", "Abc, \"Big\" Corp", "", "", "12.3457", "", "Trend",
        "Tech, Media", "7", "1.250000"},
       SignalRowClass::Entry},
      {"short entry at a limit, not in the portfolio", ListingLine('E', "S", "L", 12.5, 0), false,
       {"Short", "Short-Sell", "", "Limit: 12.5", "Stock", "ABC", "Abc, \"Big\" Corp", "", "", "12.3457", "",
        "Trend", "Tech, Media", "7", "1.250000"},
       SignalRowClass::Entry},
      {"entry on a stop, product empty", [&] {
         // 9.1250001 comes out as "Stop: 9.125". Past six decimals it rounds to 9.125000, and the
         // trailing zeros are dropped.
         SignalFileRecord r = noProduct;
         r.orderType = "S";
         r.orderPrice = 9.1250001;
         return r;
       }(),
       false,
       {"Long", "Buy", "", "Stop: 9.125", "Stock", "ABC", "Abc, \"Big\" Corp", "", "", "12.3457", "", "Trend",
        "Tech, Media", "7", "1.250000"},
       SignalRowClass::Entry},
      {"held with a standing limit, raw prices", ListingLine('P', "L", "L", 14, 3), false,
       {"Long", "Hold", "3", "Limit: 14", "Stock", "ABC", "Abc, \"Big\" Corp", "03/05/2024", "10.5000", "12.3457",
        "-1,234.57%", "Trend", "Tech, Media", "", ""},
       SignalRowClass::Held},
      {"held at market with the adjusted figures", ListingLine('P', "S", "M", 0, 0), true,
       {"Short", "Hold", "", "", "Stock", "ABC", "Abc, \"Big\" Corp", "03/05/2024", "10.2500", "12.3457", "3.46%",
        "Trend", "Tech, Media", "", ""},
       SignalRowClass::Held},
      {"long exit closed intraday", ListingLine('X', "L", "I", 0, 3), false,
       {"Long", "Sell", "3", "SOLD INTRADAY", "Stock", "ABC", "Abc, \"Big\" Corp", "03/05/2024", "10.5000",
        "12.3457", "-1,234.57%", "Trend", "Tech, Media", "", ""},
       SignalRowClass::Exit},
      {"short exit of futures", futures, false,
       {"Short", "Buy-Cover", "3", "", "Futures", "ABC", "Abc, \"Big\" Corp", "03/05/2024", "10.5000", "12.3457",
        "-1,234.57%", "Trend", "Tech, Media", "", ""},
       SignalRowClass::Exit},
      {"a closed trade gives no row", ListingLine('O', "L", "", 0, 3), false, {}, SignalRowClass::Held},
  };
  // SCOPED_TRACE names the failing case. BuildSignalRow must return false exactly for the cases
  // with no cells (the O line), and then nothing more of the row is checked.
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.what);
    SignalListingRow row;
    const bool built = BuildSignalRow(c.record, c.useToPNet, row);
    EXPECT_EQ(built, !c.cells.empty());
    if (!built) continue;
    EXPECT_EQ(row.cells, c.cells);
    EXPECT_EQ(row.rowClass, c.rowClass);
  }
  // Dates follow the user's order.
  DayFirstDates = 1;
  // With DayFirstDates at 1, the same 20240305 becomes "05/03/2024". The flag is set back to 0
  // afterwards, because tests that do not use the fixture do not reset it.
  SignalListingRow row;
  ASSERT_TRUE(BuildSignalRow(ListingLine('P', "L", "", 0, 0), false, row));
  EXPECT_EQ(row.cells[7], "05/03/2024");
  DayFirstDates = 0;
}

// Only Long with Buy or Short with Short-Sell is an entry, and only Long with Sell or Short with
// Buy-Cover is an exit. Mismatched pairs and empty texts fall to Held.
TEST(SignalsListingRows, ColourClassComesFromSideAndAction) {
  const struct {
    const char* side;
    const char* action;
    SignalRowClass expected;
  } cases[] = {
      {"Long", "Buy", SignalRowClass::Entry},       {"Short", "Short-Sell", SignalRowClass::Entry},
      {"Long", "Sell", SignalRowClass::Exit},       {"Short", "Buy-Cover", SignalRowClass::Exit},
      {"Long", "Hold", SignalRowClass::Held},       {"Short", "Buy", SignalRowClass::Held},
      {"Long", "Short-Sell", SignalRowClass::Held}, {"", "", SignalRowClass::Held},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClassifySignalRow(c.side, c.action), c.expected) << c.side << c.action;
  }
}

// Cell 5 is the symbol. The O1 line gives no row, and the other three keep their order in the
// file.
TEST_F(SignalsListingFixture, ADayFileListsEntriesExitsAndHeldInFileOrder) {
  AddSetup("Evening");
  std::vector<SignalFileRecord> lines = {ListingLine('E', "L", "M", 0, 3), ListingLine('X', "S", "", 0, 0),
                                         ListingLine('P', "L", "", 0, 3), ListingLine('O', "L", "", 0, 3)};
  lines[0].symbol = "E1";
  lines[1].symbol = "X1";
  lines[2].symbol = "P1";
  lines[3].symbol = "O1";
  fs::path file;
  // The path for 20240610 is asked for before the folder exists. The folder is then made, and only
  // then is the file written.
  ASSERT_TRUE(SignalFilePath("Evening", 20240610, file));
  ASSERT_EQ(CreateSignalFolder("Evening"), 0);
  ASSERT_EQ(WriteSignalFile(file, lines), 0);

  std::vector<SignalListingRow> rows;
  ASSERT_TRUE(LoadSignalDayRows("Evening", 20240610, false, false, rows));
  std::vector<std::string> symbols;
  for (const auto& r : rows) symbols.push_back(r.cells[5]);
  EXPECT_EQ(symbols, (std::vector<std::string>{"E1", "X1", "P1"}));
  EXPECT_EQ(rows[0].rowClass, SignalRowClass::Entry);
  EXPECT_EQ(rows[1].rowClass, SignalRowClass::Exit);
  EXPECT_EQ(rows[2].rowClass, SignalRowClass::Held);

  // Portfolio Only leaves out the lines whose portfolio field is 0.
  ASSERT_TRUE(LoadSignalDayRows("Evening", 20240610, false, true, rows));
  symbols.clear();
  for (const auto& r : rows) symbols.push_back(r.cells[5]);
  EXPECT_EQ(symbols, (std::vector<std::string>{"E1", "P1"}));

  // A day without a file, or no day at all: nothing, and the caller is told.
  EXPECT_FALSE(LoadSignalDayRows("Evening", 20240611, false, false, rows));
  EXPECT_TRUE(rows.empty());
  EXPECT_FALSE(LoadSignalDayRows("Evening", 0, false, false, rows));
  EXPECT_FALSE(LoadSignalDayRows("../Evening", 20240610, false, false, rows));
}

// Of these names, only the eight-digit, valid dates ending in .csv count, in either case.
// "20240230.csv" is not a real date, "2024010.csv" has seven digits and "20240104.txt" has the
// wrong extension, so all three are skipped.
TEST_F(SignalsListingFixture, TheDateListHoldsValidDatesNewestFirst) {
  for (const char* name : {"20240105.csv", "20240103.CSV", "20240230.csv", "notes.txt", "abc.csv", "2024010.csv",
                           "20231229.csv.bak", "20240104.txt"}) {
    Touch("Days", name);
  }
  // This directory has a day-like name, yet it does not appear in the list below.
  fs::create_directories(SignalsRootFolder() / "Days" / "20240110.csv");  // a folder, not a file
  // "20231229.csv.bak" holds ".csv": its name is cut there, as the listing always did.
  EXPECT_EQ(ListSignalDays("Days"), (std::vector<DateInt>{20240105, 20240103, 20231229}));
  // A setup with no folder, and the name "..", both give an empty list.
  EXPECT_TRUE(ListSignalDays("Nothing here").empty());
  EXPECT_TRUE(ListSignalDays("..").empty());
}

// Only setups with at least one .csv day file are offered: "Empty" has no files and "Mid" has only
// readme.txt. They are followed by "All Securities" and then the sectors, with Banks before Tech.
// In each choice the second value is 0 for a setup and 1 otherwise, and the third is the setup's
// ident or 0.
TEST_F(SignalsListingFixture, DisplayChoicesAndTheOneSelected) {
  const int32_t zulu = AddSetup("zulu");
  const int32_t alpha = AddSetup("Alpha");
  AddSetup("Empty");  // no files: not offered
  AddSetup("Mid");
  Touch("zulu", "20240105.csv");
  Touch("Alpha", "20240105.CSV");
  Touch("Mid", "readme.txt");
  AddSector(40, "Tech", "");
  AddSector(41, "Banks", "");
  const std::vector<DisplayChoice> choices = ListDisplayChoices();
  const std::vector<DisplayChoice> expected = {{"Alpha", 0, alpha},           {"zulu", 0, zulu},
                                               {"All Securities", 1, 0},      {"Banks", 1, 0},
                                               {"Tech", 1, 0}};
  EXPECT_EQ(choices, expected);

  // The arguments after the choices are the previous index (-1 for none), the ident asked for and
  // the remembered name. The name must match exactly, so "tech" finds nothing and index 0 is
  // chosen. A previous index of 9 is out of range, so "Banks" decides and gives 3. An ident of
  // 9999 matches no setup, so "Tech" gives 4.
  const struct {
    const char* what;
    int previous;
    int32_t ident;
    const char* last;
    int expected;
  } cases[] = {
      {"a selection before is kept", 3, zulu, "Tech", 3},
      {"the ident asked for wins over setting 131", -1, zulu, "Tech", 1},
      {"an unknown ident falls back to setting 131", -1, 9999, "Tech", 4},
      {"setting 131 matches exactly", -1, 0, "tech", 0},
      {"nothing remembered: the first", -1, 0, "", 0},
      {"a previous index no longer there", 9, 0, "Banks", 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChooseDisplayIndex(choices, c.previous, c.ident, c.last), c.expected) << c.what;
  }
  // With no choices at all, the result is -1.
  EXPECT_EQ(ChooseDisplayIndex({}, -1, 0, ""), -1);
}

// The member text "4, 1,99,2,4" lists 4 twice and 99, which has no security. The rows come out
// once each, sorted by symbol without regard to case: aapl, IBM, MSFT.
TEST_F(SignalsListingFixture, SectorAndAllSecuritiesRows) {
  AddSecurity(1, "MSFT", "Microsoft", 1);
  AddSecurity(2, "aapl", "Apple", 1);
  AddSecurity(3, "SPX", "Index", 2);
  AddSecurity(4, "IBM", "Intl Business", 1);
  AddSector(40, "Tech", "4, 1,99,2,4");
  AddSector(41, "Empty", "");
  // Checks that every row has the Sector class, and joins cell 0 (symbol) and cell 1 (description)
  // with "|".
  const auto texts = [](const std::vector<SignalListingRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) {
      EXPECT_EQ(r.rowClass, SignalRowClass::Sector);
      out.push_back(r.cells.at(0) + "|" + r.cells.at(1));
    }
    return out;
  };
  // Members found among the symbols, each once, by symbol without regard to case; 99 is
  // unknown.
  EXPECT_EQ(texts(LoadSecurityRows("Tech")),
            (std::vector<std::string>{"aapl|Apple", "IBM|Intl Business", "MSFT|Microsoft"}));
  EXPECT_TRUE(LoadSecurityRows("Empty").empty());
  EXPECT_TRUE(LoadSecurityRows("No such sector").empty());
  // Every stock in the table's order; the index is not one.
  EXPECT_EQ(texts(LoadSecurityRows("All Securities")),
            (std::vector<std::string>{"MSFT|Microsoft", "aapl|Apple", "IBM|Intl Business"}));
}

TEST_F(SignalsListingFixture, ColumnWidthsAreStoredUnderTheirIndexes) {
  ASSERT_EQ(SignalViewColumns().size(), 15u);
  ASSERT_EQ(SectorViewColumns().size(), 2u);
  EXPECT_EQ(kSignalViewListName.size(), 15u);
  EXPECT_EQ(kSignalViewListName.back(), '\x0B');
  // Display column 4 (Product) is stored under width index 14. Display columns 5 to 14 are stored
  // one index lower, at 4 to 13. Past the last column the result is -1.
  const int map[] = {0, 1, 2, 3, 14, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
  for (int c = 0; c < 15; ++c) EXPECT_EQ(ListingWidthIndex(true, c), map[c]) << c;
  EXPECT_EQ(ListingWidthIndex(true, 15), -1);
  EXPECT_EQ(ListingWidthIndex(false, 1), 1);
  // Defaults, unscaled: the toolkit scales them once.
  EXPECT_EQ(ListingColumnWidth(true, 6), 175);
  EXPECT_EQ(ListingColumnWidth(false, 1), 300);

  // Product (display column 4) keeps its width under 14; a column beyond the set is ignored.
  SaveListingColumnWidth(true, 4, 123);
  SaveListingColumnWidth(true, 20, 55);
  SaveListingColumnWidth(false, 0, 140);
  EXPECT_EQ(ListingColumnWidth(true, 4), 123);
  // The width 123 is found under index 14. Index 4 returns the caller's default of 77, which shows
  // that nothing was stored there.
  EXPECT_EQ(GetColumnWidth(1, "SIGNALS_SIGNAL\x0B", 14, 0), 123);
  EXPECT_EQ(GetColumnWidth(1, "SIGNALS_SIGNAL\x0B", 4, 77), 77);
  EXPECT_EQ(GetColumnWidth(1, "SIGNALS_SECTOR\x0B", 0, 0), 140);
  // Stored in the table: read again from it.
  ASSERT_EQ(ReloadCache(ColumnWidthCache), 0);
  EXPECT_EQ(ListingColumnWidth(true, 4), 123);
  EXPECT_EQ(ListingColumnWidth(false, 0), 140);
}

// The cases read as mouse, window height, list top and the expected result. With a height of 600
// the band runs from 110 to 592, so 5 and -40 rise to 110 and 599 falls to 592. A list top of 130
// lifts the floor to 130. With a height of 100 the ceiling would fall below 110, and 110 is kept.
TEST(SignalsListingSplitter, TheDragStaysInsideItsBand) {
  const struct {
    int mouse, height, listTop, expected;
  } cases[] = {
      {300, 600, 27, 300}, {5, 600, 27, 110}, {-40, 600, 27, 110}, {599, 600, 27, 592},
      {592, 600, 27, 592}, {110, 600, 27, 110}, {50, 100, 27, 110},  // too short a window: the top limit wins
      {120, 600, 130, 130},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClampListingSplit(c.mouse, c.height, c.listTop), c.expected) << c.mouse << " " << c.height;
  }
}

// Prints the number of fields of every row, then the fields, separated by the unit separator.
const char* kListingCsvReader = R"PY(
import csv, sys
if True:
    with open(sys.argv[1], newline="") as f:
        for row in csv.reader(f, strict=True):
            sys.stdout.write(str(len(row)) + "\x1f" + "\x1f".join(row) + "\n")
)PY";

// The header and every row stop at four fields: the empty fifth title and everything after it are
// not written. A field starting with "=", "@" or a letter-led "-" gets a leading apostrophe.
// "-1,234.57%" is left as it is.
TEST(SignalsListingExport, RfcCsvWithoutATrailingCommaReadsBack) {
  const std::vector<std::string> titles = {"Side", "Name", "GainLoss", "Note", "", "Hidden"};
  const std::vector<std::vector<std::string>> rows = {
      {"Long", "Abc, \"Big\" Corp", "-1,234.57%", "=SUM(A1)", "x", "y"},
      {"Short", "", "3.46%", "-dash", "x", "y"},
      {"Long", "line\nbreak", "", "@home", "x", "y"},
  };
  const std::string text = ListingCsvText(titles, rows);
  EXPECT_EQ(text.substr(0, text.find('\n')), "Side,Name,GainLoss,Note");
  // No line ends in a comma, so no empty last field is written.
  EXPECT_EQ(text.find(",\n"), std::string::npos);

  TempDir dir;
  const fs::path file = dir.path() / "export.csv";
  // The file is written in binary, so the embedded line feed reaches Python unchanged.
  std::ofstream(file, std::ios::binary) << text;
  // Python 3's csv reader in strict mode raises an error on a malformed quote, which makes the
  // exit status nonzero.
  const auto python = xbase::test::RunTool({"/usr/bin/python3", "-c", kListingCsvReader, file.string()});
  ASSERT_EQ(python.status, 0) << python.output;
  // One row a line: its field count, then its fields. A field may hold a line feed, so each
  // row is cut by its count (only the last field ends at a line feed).
  std::vector<std::vector<std::string>> read;
  const std::string& all = python.output;
  size_t start = 0;
  // Each record is its field count, the unit separator, then the fields. Only the last field ends
  // at a line feed. For example, a count of 4 takes "Long", "line\nbreak" and "" up to each unit
  // separator, then "'@home" up to the line feed.
  while (start < all.size()) {
    const size_t sep = all.find('\x1f', start);
    ASSERT_NE(sep, std::string::npos) << all;
    const int count = std::stoi(all.substr(start, sep - start));
    std::vector<std::string> fields;
    size_t at = sep + 1;
    for (int i = 0; i < count; ++i) {
      const size_t end = all.find(i + 1 < count ? '\x1f' : '\n', at);
      fields.push_back(all.substr(at, end - at));
      at = end + 1;
    }
    read.push_back(fields);
    start = at;
  }
  // Four records: the header and the three rows.
  ASSERT_EQ(read.size(), 4u) << python.output;
  for (const auto& r : read) EXPECT_EQ(r.size(), 4u);
  EXPECT_EQ(read[0], (std::vector<std::string>{"Side", "Name", "GainLoss", "Note"}));
  EXPECT_EQ(read[1], (std::vector<std::string>{"Long", "Abc, \"Big\" Corp", "-1,234.57%", "'=SUM(A1)"}));
  EXPECT_EQ(read[2], (std::vector<std::string>{"Short", "", "3.46%", "'-dash"}));
  EXPECT_EQ(read[3], (std::vector<std::string>{"Long", "line\nbreak", "", "'@home"}));
}

}  // namespace
}  // namespace mv::test
