// What the listing's tabs show, on real tables and files: the recent trades of a day's signal
// file (window, "Portfolio Only", keys and order), the chart of a trade, the web page address
// (tags, suffixes, percent-encoding, refused schemes), the fundamentals report from .fdm bytes
// written here by hand (cut records, short files, latest dates, layouts with gaps), the layout
// editor's copy saved to fd2 and read back, and the notes kept in a setup's row.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/AppState.h"
#include "core/Fundamentals.h"
#include "db/ScopedDatabases.h"
#include "db/SecuritiesRecords.h"
#include "db/SignalRecords.h"
#include "db/SystemRecords.h"
#include "signals/ListingTabContents.h"
#include "signals/SignalFolders.h"
#include "signals/SignalSetups.h"
#include "support/TestDataFolder.h"

namespace mv::test {
namespace {

namespace fs = std::filesystem;

// The tables each test needs are created fresh in the test data folder. DayFirstDates = 0 gives
// month-first dates such as "03/01/2024". The fundamental name cache is cleared on both ends, so
// names cached by one test never reach another.
class ListingTabContentsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    for (TableType t : {TABLE_CFG, TABLE_SIG, TABLE_FD1, TABLE_FD2}) Create(SystemDb, t);
    for (TableType t : {TABLE_SYM}) Create(SecuritiesDb, t);
    DayFirstDates = 0;
    ClearFundamentalNames();
  }
  void TearDown() override { ClearFundamentalNames(); }
  void AddSecurity(int32_t ident, const char* symbol) {
    SecurityRecord r{};
    r.ident = ident;
    Text(r.symbol, symbol);
    r.category = 1;
    Put(SecuritiesDb, r);
  }
  // The setup is zeroed whole, then given a name, notes and fixed values; the test below later
  // checks that portsize 3 survives a notes save. The function returns the ident the insert left
  // in the setup, and it uses EXPECT because it returns a value.
  int32_t AddSetup(const char* name, const char* notes = "") {
    auto setup = std::make_unique<SignalSetup>();
    std::memset(setup.get(), 0, sizeof *setup);
    Text(setup->name, name);
    Text(setup->notes, notes);
    Text(setup->buy_sell, "7");
    setup->portsize = 3;
    setup->daystokeep = 5;
    EXPECT_TRUE(InsertSignalSetup(*setup).Passed());
    return setup->ident;
  }
  // The path is the securities table directory with a '/' added when missing, then
  // "fund/<ident>.fdm".
  std::string FundFile(int32_t ident) {
    std::string folder = GetTableDirectory(&SecuritiesDb);
    if (folder.back() != '/') folder += '/';
    return folder + "fund/" + std::to_string(ident) + ".fdm";
  }
  // data_ is declared first, so it is built before databases_ and destroyed after it.
  TestDataFolder data_;
  ScopedDatabases databases_;
};

// ---- Recent trades ----

SignalFileRecord Trade(const char* symbol, DateInt entry, DateInt exit, int32_t portfolio = 1, int32_t held = 5) {
  // Builds an 'O' line with fixed prices and gains. Only the symbol, the dates, the portfolio and
  // the days held vary between calls.
  SignalFileRecord r;
  r.kind = 'O';
  r.symbol = symbol;
  r.securityName = std::string(symbol) + " Inc";
  r.sector = "Tech";
  r.system = "Trend";
  r.side = "L";
  r.entryDate = entry;
  r.exitDate = exit;
  r.entryPrice = 10;
  r.exitPrice = 11;
  r.adjustedEntryPrice = 10.05;
  r.adjustedExitPrice = 10.95;
  r.gainPercent = 10;
  r.adjustedGainPercent = 8.95522;
  r.portfolio = portfolio;
  r.barsHeld = held;
  return r;
}

// Keeps only each row's symbol cell, so an order can be compared in one line.
std::vector<std::string> Symbols(const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows) out.push_back(row[kRecentSymbolColumn]);
  return out;
}

// The window's first day is excluded and the selected day included, whether it counts by entry or
// by exit date. A zero date never falls inside, so an open trade (exit 0) is hidden when counting
// by exit, and so is a zero entry.
TEST(RecentTradesWindow, DaysCountFromTheSelectedDayExclusive) {
  // 1 June 2024 less 90 days is 3 March 2024: a trade entered then is out, one a day later in.
  struct Case {
    DateInt entry, exit;
    bool useExit;
    bool shown;
  } cases[] = {
      {20240303, 20240601, false, false}, {20240304, 20240601, false, true}, {20240601, 0, false, true},
      {20240101, 20240304, true, true},   {20240101, 20240303, true, false}, {20240601, 0, true, false},
      {0, 20240520, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InRecentWindow(Trade("A", c.entry, c.exit), 20240601, 90, c.useExit), c.shown)
        << c.entry << " " << c.exit << " exit " << c.useExit;
  }
}

TEST_F(ListingTabContentsFixture, OnlyOLinesOfTheWindowInTheChosenOrder) {
  // OLD lies outside the 90 days, E is a kind 'E' line and is dropped, and B has portfolio 0, so
  // "Portfolio Only" hides it.
  std::vector<SignalFileRecord> lines = {Trade("OLD", 20240101, 20240110), Trade("B", 20240510, 20240520, 0, 9),
                                         Trade("A", 20240505, 20240525, 2, 120), Trade("C", 20240515, 20240516, 1, 10)};
  SignalFileRecord entry = Trade("E", 20240531, 0);
  entry.kind = 'E';
  lines.push_back(entry);
  ASSERT_EQ(CreateSignalFolder("Evening"), 0);
  fs::path file;
  ASSERT_TRUE(SignalFilePath("Evening", 20240601, file));
  ASSERT_EQ(WriteSignalFile(file, lines), 0);

  RecentTradesSettings settings;  // 90 days from entry
  RecentTradesOrder order = RecentTradesOrder::Initial(settings);
  EXPECT_EQ(order.sortColumn, kRecentEntryDateColumn);
  std::vector<std::vector<std::string>> rows;
  ASSERT_TRUE(LoadRecentTrades("Evening", 20240601, settings, false, order, rows));
  // Entries are C 0515, B 0510 and A 0505, so newest first gives C, B, A.
  EXPECT_EQ(Symbols(rows), (std::vector<std::string>{"C", "B", "A"}));  // newest entry first

  // Portfolio Only hides field 14 = 0.
  ASSERT_TRUE(LoadRecentTrades("Evening", 20240601, settings, true, order, rows));
  EXPECT_EQ(Symbols(rows), (std::vector<std::string>{"C", "A"}));

  // With the exit date the initial order is by exit: newest exit first, then a second click
  // on the same column gives the oldest first.
  settings.useExitDate = 1;
  order = RecentTradesOrder::Initial(settings);
  ASSERT_TRUE(LoadRecentTrades("Evening", 20240601, settings, false, order, rows));
  // Exits are A 0525, B 0520 and C 0516, so newest exit first gives A, B, C.
  EXPECT_EQ(Symbols(rows), (std::vector<std::string>{"A", "B", "C"}));
  order.Click(kRecentExitDateColumn);
  ASSERT_TRUE(LoadRecentTrades("Evening", 20240601, settings, false, order, rows));
  EXPECT_EQ(Symbols(rows), (std::vector<std::string>{"C", "B", "A"}));
  // A first click on another column keeps the direction (ascending): DaysHeld 9, 10, 120 sorts
  // as numbers thanks to the padding, not as texts ("10" < "120" < "9").
  order.Click(11);
  EXPECT_TRUE(order.ascending);
  ASSERT_TRUE(LoadRecentTrades("Evening", 20240601, settings, false, order, rows));
  EXPECT_EQ(Symbols(rows), (std::vector<std::string>{"B", "C", "A"}));

  // A day without a file: nothing.
  EXPECT_FALSE(LoadRecentTrades("Evening", 20240602, settings, false, order, rows));
  EXPECT_TRUE(rows.empty());
}

// An empty product shows as "Stock" and side "S" as "Short". The gain gets thousands separators
// and two decimals. The second argument true switches the price cells from adjusted (10.0500) to
// raw (10.0000).
TEST(RecentTradesCells, CellsAndKeysFollowTheLine) {
  SignalFileRecord r = Trade("XYZ", 20240505, 20240525, 0, 7);
  r.side = "S";
  r.product = "";
  r.gainPercent = -1234.567;
  std::vector<std::string> cells = RecentTradeCells(r, false);
  EXPECT_EQ(cells, (std::vector<std::string>{"Stock", "XYZ", "Short", "", "XYZ Inc", "05/05/2024", "10.0500",
                                             "05/25/2024", "10.9500", "-1,234.57%", "8.96%", "7", "Trend", "Tech"}));
  cells = RecentTradeCells(r, true);
  EXPECT_EQ(cells[6], "10.0000");
  EXPECT_EQ(cells[8], "11.0000");
  r.portfolio = 3;
  // Column 3's key is the portfolio padded to two digits followed by the exit date. Column 11's
  // key is days held padded to five digits, and column 5's key is the entry date's digits.
  EXPECT_EQ(RecentTradeSortKey(r, 3, false), "0320240525");
  EXPECT_EQ(RecentTradeSortKey(r, 11, false), "00007");
  EXPECT_EQ(RecentTradeSortKey(r, 5, false), "20240505");
  // Price keys order as numbers.
  SignalFileRecord cheap = r, dear = r;
  cheap.adjustedEntryPrice = 9.5;
  dear.adjustedEntryPrice = 100.25;
  // 9.5 and 100.25 as plain text would sort "100.25" first; the keys keep the numeric order.
  EXPECT_LT(RecentTradeSortKey(cheap, 6, false), RecentTradeSortKey(dear, 6, false));
}

TEST(RecentTradesChart, FormulasAndDaysOfARow) {
  DayFirstDates = 0;
  const DayNumber today = DateIntToDayNumber(20240601);
  std::vector<std::string> cells = RecentTradeCells(Trade("XYZ", 20240505, 20240525), false);
  // Entry and exit become date-equality formulas, and the chart spans from entry day to exit day.
  RecentTradeChart chart = RecentTradeChartFor(cells, today);
  EXPECT_EQ(chart.symbol, "XYZ");
  EXPECT_EQ(chart.entry, "ref(date, 1) = 20240505");
  EXPECT_EQ(chart.exit, "ref(date, 1) = 20240525");
  EXPECT_EQ(chart.firstDay, DateIntToDayNumber(20240505));
  EXPECT_EQ(chart.lastDay, DateIntToDayNumber(20240525));
  EXPECT_FALSE(chart.isShort);
  // With no exit date, the exit formula becomes "0 = 1" and the chart runs to today. "Short" in
  // the side cell sets isShort.
  cells[kRecentExitDateColumn] = "";
  cells[kRecentSideColumn] = "Short";
  chart = RecentTradeChartFor(cells, today);
  EXPECT_EQ(chart.exit, "0 = 1");
  EXPECT_EQ(chart.lastDay, today);
  EXPECT_TRUE(chart.isShort);
}

// ---- Web page ----

TEST(WebPageAddress, TagsSuffixesAndEncoding) {
  // Date tags take the date passed below (2024, 3, 7). "#YY" gives two digits, and an empty symbol
  // leaves its tag empty. '&', '/' and ' ' in a symbol are percent-encoded. An exchange suffix is
  // added only for the finance host, and only for the exchange codes written in capitals.
  const std::string finance = std::string("https://") + kFinanceSiteHost + "/q?s=#SYMBOL";
  struct Case {
    std::string templ;
    const char* symbol;
    const char* exchange;
    std::string address;
  } cases[] = {
      {"http://n.example/#YYYY#MM#DD/#SYMBOL", "IBM", "NYSE", "http://n.example/20240307/IBM"},
      {"http://n.example/y#YY", "IBM", "", "http://n.example/y24"},
      {"http://n.example/?s=#SYMBOL&d=#DD", "", "", "http://n.example/?s=&d=07"},
      {"http://n.example/?s=#SYMBOL", "A&B/C D", "", "http://n.example/?s=A%26B%2FC%20D"},
      {"http://n.example/?s=#SYMBOL", "RY", "TSX", "http://n.example/?s=RY"},
      {finance, "RY", "TSX", "https://" + std::string(kFinanceSiteHost) + "/q?s=RY.CA"},
      {finance, "BHP", "ASX", "https://" + std::string(kFinanceSiteHost) + "/q?s=BHP.AX"},
      {finance, "FPH", "NZE", "https://" + std::string(kFinanceSiteHost) + "/q?s=FPH.NZ"},
      {finance, "RY", "tsx", "https://" + std::string(kFinanceSiteHost) + "/q?s=RY"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExpandWebAddress(c.templ, c.symbol, c.exchange, 2024, 3, 7), c.address) << c.templ;
  }
  // The template is cut at 150 characters before its tags are filled.
  const std::string longTemplate = "http://n.example/" + std::string(140, 'a') + "#SYMBOL";
  EXPECT_EQ(ExpandWebAddress(longTemplate, "IBM", "", 2024, 3, 7), longTemplate.substr(0, 150));
}

TEST(WebPageAddress, OnlyHttpAndHttpsAreNavigated) {
  // The scheme is matched without regard to case, a host is required, and a space anywhere refuses
  // the address.
  for (const char* ok : {"http://a.example/", "HTTPS://a.example/x?y=1", "http://127.0.0.1:8080/p"}) {
    EXPECT_TRUE(IsNavigableAddress(ok)) << ok;
  }
  for (const char* refused : {"javascript:alert(1)", "file:///etc/passwd", "ftp://a.example/", "data:text/html,x",
                              "http://", "http:///path", "a.example", "", "http://a.example/x y"}) {
    EXPECT_FALSE(IsNavigableAddress(refused)) << refused;
  }
  // A template is judged by the addresses it gives: tags may stand in the host.
  for (const char* ok : {kDefaultNewsTemplate, "http://#SYMBOL.example/q", "HTTP://a.example/#YYYY#MM#DD"}) {
    EXPECT_TRUE(IsNavigableTemplate(ok)) << ok;
  }
  for (const char* refused : {"http://", "javascript:x('#SYMBOL')", "file:///#SYMBOL", "ftp://a.example/#SYMBOL",
                              "#SYMBOL", "http://a.example/#SYMBOL x"}) {
    EXPECT_FALSE(IsNavigableTemplate(refused)) << refused;
  }
  // GoAddress drops trailing blanks but keeps leading ones, and it cuts a long address to 259
  // characters.
  EXPECT_EQ(GoAddress("  http://a.example/   "), "  http://a.example/");
  EXPECT_EQ(GoAddress(std::string(300, 'h')).size(), 259u);
}

// ---- Fundamentals ----

// The bytes of an .fdm file as the format gives them, written without the program's codec.
std::string FdmBytes(const std::vector<FundamentalRecord>& records) {
  // A 100-byte header of spaces, then 16 bytes per record: the date and the ident as 4 bytes each,
  // then the double's 8 bytes. Every field is stored least significant byte first whatever the
  // host's byte order.
  std::string bytes(100, ' ');
  for (const FundamentalRecord& r : records) {
    unsigned char b[16];
    for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(static_cast<uint32_t>(r.date) >> (8 * i));
    for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<unsigned char>(static_cast<uint32_t>(r.fundIdent) >> (8 * i));
    uint64_t bits;
    std::memcpy(&bits, &r.value, 8);
    for (int i = 0; i < 8; ++i) b[8 + i] = static_cast<unsigned char>(bits >> (8 * i));
    bytes.append(reinterpret_cast<const char*>(b), 16);
  }
  return bytes;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  // The file is written in binary mode so no newline translation can change the bytes.
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(FundamentalsValues, LatestDateWinsAndEqualDatesKeepTheFirst) {
  // Ident 1 has two records on 20240301, and the first one, 5.0, is kept over 6.0. Ident 9 has no
  // name, so its record is dropped and two names remain. Names are keyed in capitals: "Eps"
  // becomes "EPS".
  std::vector<FundamentalRecord> records = {
      {20240301, 1, 5.0}, {20240101, 1, 4.0}, {20240301, 1, 6.0}, {20231231, 2, 1.5}, {20240101, 9, 7.0},
  };
  const LatestFundamentals latest = LatestFundamentalValues(records, [](int32_t ident, std::string& name) {
    if (ident == 1) name = "Eps";
    else if (ident == 2) name = "Rating";
    else return false;
    return true;
  });
  ASSERT_EQ(latest.size(), 2u);
  EXPECT_EQ(latest.at("EPS").date, 20240301);
  EXPECT_EQ(latest.at("EPS").value, 5.0);
  EXPECT_EQ(latest.at("RATING").value, 1.5);
}

TEST(FundamentalsValues, LayoutRowsWithGapsDatesAndMissingValues) {
  // Both the current-date marker and date 0 display as "Current". A missing name shows "N/A", and
  // 0.000123456789 is rounded to "0.000123".
  LatestFundamentals values = {{"EPS", {20240301, 1.25}}, {"RATING", {kCurrentFundamentalDate, 3.0}},
                               {"YIELD", {0, 0.000123456789}}};
  DayFirstDates = 0;
  std::vector<FundamentalsLayoutCell> layout = {
      {0, 0, 0, "Earnings"}, {0, 1, 1, "eps"},   {0, 2, 0, "per share"},
      {5, 0, 0, "Rating"},   {5, 2, 1, "Rating"}, {5, 4, 1, "Missing"},
  };
  std::vector<std::vector<std::string>> rows = FundamentalsRows(layout, values);
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"Earnings", "03/01/2024", "1.25", "per share", "", ""}));
  for (int i = 1; i < 5; ++i) EXPECT_EQ(rows[i], std::vector<std::string>(6)) << i;
  EXPECT_EQ(rows[5], (std::vector<std::string>{"Rating", "Current", "", "3", "", "N/A"}));
  rows = FundamentalsRows({{0, 1, 1, "Yield"}}, values);
  EXPECT_EQ(rows[0][1], "Current");
  EXPECT_EQ(rows[0][2], "0.000123");
}

TEST_F(ListingTabContentsFixture, ReportReadsTheFileTheLayoutAndCutFiles) {
  AddSecurity(7, "ABC");
  (void)CacheFundamentalName(1, "Eps");
  (void)CacheFundamentalName(2, "Sales");
  DialogCheck check;
  const int32_t ident = FundamentalsLayoutIdent("Fund", true, &check);
  // On failure the message shows check.text from the layout lookup.
  ASSERT_NE(ident, 0) << check.text;
  ASSERT_TRUE(SaveFundamentalsLayout(ident, {{0, 0, 0, "EPS"}, {0, 1, 1, "eps"}, {1, 0, 0, "Sales"},
                                             {1, 1, 1, "SALES"}})
                  .Passed());

  // Two whole records, then half of a third: the half record is not read.
  std::string bytes = FdmBytes({{20240102, 1, 2.5}, {20240103, 2, 100}, {20240104, 1, 9.75}});
  // 100 + 16 * 2 + 8 bytes is the header, two whole records and half of the third, whose EPS 9.75
  // is therefore never read.
  WriteBytes(FundFile(7), bytes.substr(0, 100 + 16 * 2 + 8));
  std::vector<std::vector<std::string>> rows = LoadFundamentalsReport("Fund", "ABC");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][2], "2.5");
  EXPECT_EQ(rows[0][1], "01/02/2024");
  EXPECT_EQ(rows[1][2], "100");

  // A file shorter than its header counts as missing: only the texts, values "N/A".
  WriteBytes(FundFile(7), bytes.substr(0, 60));
  rows = LoadFundamentalsReport("Fund", "ABC");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"EPS", "", "N/A", "", "", ""}));
  fs::remove(FundFile(7));
  // A removed file gives the same two rows as the short one.
  EXPECT_EQ(LoadFundamentalsReport("Fund", "ABC").size(), 2u);

  // An unknown symbol, or none: nothing.
  EXPECT_TRUE(LoadFundamentalsReport("Fund", "NOPE").empty());
  EXPECT_TRUE(LoadFundamentalsReport("Fund", "").empty());
  // A tab without a layout: no rows.
  EXPECT_TRUE(LoadFundamentalsReport("Other", "ABC").empty());
}

TEST_F(ListingTabContentsFixture, EditorDeletesMovesAndSavesWholeLines) {
  const int32_t ident = FundamentalsLayoutIdent("Fund", true);
  ASSERT_NE(ident, 0);
  FundamentalsLayoutBuffer buffer(5);
  for (int line = 0; line < 5; ++line) {
    buffer.Place(line, 0, "Line " + std::to_string(line));
    buffer.Place(line, line % 4 + 1, "F" + std::to_string(line));
  }
  // Placing "[blank]" over F2 turns that cell back into type 0.
  buffer.Place(2, 3, "[blank]");
  EXPECT_EQ(buffer.At(2).at(3).type, 0);
  EXPECT_EQ(buffer.Shown(0, 1), "123.45");
  EXPECT_EQ(buffer.Shown(0, 0), "Line 0");
  buffer.Delete(2);
  ASSERT_TRUE(SaveFundamentalsLayout(ident, buffer.Cells()).Passed());
  std::vector<FundamentalsLayoutCell> stored = LoadFundamentalsLayout(ident);
  EXPECT_EQ(stored, (std::vector<FundamentalsLayoutCell>{{0, 0, 0, "Line 0"}, {0, 1, 1, "F0"},
                                                          {1, 0, 0, "Line 1"}, {1, 2, 1, "F1"},
                                                          {2, 0, 0, "Line 3"}, {2, 4, 1, "F3"},
                                                          {3, 0, 0, "Line 4"}, {3, 1, 1, "F4"}}));
  // Moving keeps whole lines (texts and types); the ends stay.
  FundamentalsLayoutBuffer loaded(1);
  loaded.Load(stored);
  // Load replaces the one line the buffer was built with, leaving the four stored lines.
  EXPECT_EQ(loaded.LineCount(), 4);
  // Move returns the line's new index. At either end the line stays put, and its own index comes
  // back.
  EXPECT_EQ(loaded.Move(0, 1), 1);
  EXPECT_EQ(loaded.At(1).at(1).text, "F0");
  EXPECT_EQ(loaded.At(1).at(1).type, 1);
  EXPECT_EQ(loaded.Move(3, 1), 3);
  EXPECT_EQ(loaded.Move(0, -1), 0);
  // A second save replaces the rows; an empty layout stores none.
  ASSERT_TRUE(SaveFundamentalsLayout(ident, FundamentalsLayoutBuffer(3).Cells()).Passed());
  EXPECT_TRUE(LoadFundamentalsLayout(ident).empty());
}

TEST(FundamentalsEditor, LimitsAndRefusals) {
  // 999 lines still allow an insert, and Insert(-1) appends at index 999. At 1000 lines the check
  // refuses with "Maximum Lines", and Insert returns -1 without adding a line.
  FundamentalsLayoutBuffer buffer(999);
  EXPECT_TRUE(CheckLayoutInsert(buffer.LineCount()).Passed());
  EXPECT_EQ(buffer.Insert(-1), 999);
  EXPECT_EQ(CheckLayoutInsert(buffer.LineCount()).title, "Maximum Lines");
  EXPECT_EQ(buffer.Insert(3), -1);
  EXPECT_EQ(buffer.LineCount(), 1000);
  FundamentalsLayoutBuffer small(3);
  small.Place(2, 0, "last");
  EXPECT_EQ(small.Insert(0), 1);
  EXPECT_EQ(small.At(3).at(0).text, "last");
  // The item selection is checked before the destination line.
  EXPECT_EQ(CheckLayoutArrow(false, true).title, "No Item Selected");
  EXPECT_EQ(CheckLayoutArrow(true, false).title, "No Destination Line Selected");
  EXPECT_TRUE(CheckLayoutArrow(true, true).Passed());
  EXPECT_EQ(CheckLayoutSelection(false).text, "No lines are currently selected.");
}

// ---- Notes ----

TEST_F(ListingTabContentsFixture, NotesFollowTheSetupByNameAndLoseTrailingBlanks) {
  // Notes are found by setup name regardless of case. Saving drops trailing blanks but keeps inner
  // newlines. An unknown name gives ident 0, and saving to an unknown ident returns false.
  const int32_t a = AddSetup("Evening", "first notes");
  const int32_t b = AddSetup("Morning");
  SignalNotes notes = LoadSignalNotes("EVENING");
  EXPECT_EQ(notes.ident, a);
  EXPECT_EQ(notes.text, "first notes");
  ASSERT_TRUE(SaveSignalNotes(a, "line one\nline two   "));
  ASSERT_TRUE(SaveSignalNotes(b, "morning"));
  EXPECT_EQ(LoadSignalNotes("evening").text, "line one\nline two");
  EXPECT_EQ(LoadSignalNotes("Morning").text, "morning");
  EXPECT_EQ(LoadSignalNotes("All Securities").ident, 0);
  EXPECT_FALSE(SaveSignalNotes(9999, "lost"));
  // The longest notes kept.
  ASSERT_TRUE(SaveSignalNotes(b, std::string(120000, 'n')));
  // 120000 characters are cut to kSignalNotesWidth.
  EXPECT_EQ(LoadSignalNotes("Morning").text.size(), kSignalNotesWidth);
  // The rest of the row is untouched.
  EXPECT_EQ(LoadSignalSetup(a)->portsize, 3);
}

}  // namespace
}  // namespace mv::test
