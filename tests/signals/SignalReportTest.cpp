// The text report of a day's signals, compared line by line with lines written out here: the
// headings, each kind's cells and colour, the "<P>" lines between groups, "portfolio only",
// texts longer than their column, HTML-special characters, and the report of a real file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/AppState.h"
#include "signals/SignalFile.h"
#include "signals/SignalFolders.h"
#include "signals/SignalReport.h"
#include "support/TestDataFolder.h"

namespace mv {
namespace {

// n form feeds.
std::string Ff(size_t n) { return std::string(n, '\f'); }

const std::string kTitleLine = "Side" + Ff(1) + " Action" + Ff(4) + " PF Order Type" + Ff(6) + " Product" + Ff(4) +
                               " Symbol" + Ff(9) + " Name" + Ff(31) + " Buy Date" + Ff(2) + " " + Ff(2) +
                               "Buy Price " + "Close Price " + "GainLoss System Name" + Ff(39) + " Sector" + Ff(44) +
                               " Priority " + Ff(16) + "Rank";
const std::string kDashLine = "----- ---------- -- ---------------- ----------- --------------- " + std::string(35, '-') +
                              " ---------- ----------- ----------- -------- " + std::string(50, '-') + " " +
                              std::string(50, '-') + " -------- " + std::string(20, '-');

SignalFileRecord Line(char kind, const char* symbol, const char* side) {
  SignalFileRecord r;
  r.kind = kind;
  r.symbol = symbol;
  r.securityName = "Acme Corp";
  r.sector = "All Securities";
  r.system = "Swing";
  r.side = side;
  r.closePrice = 12.5;
  r.product = "Stock";
  return r;
}

// The cells after the Name column that every kind shares: the system and the sector.
const std::string kSystemSector = " Swing" + Ff(45) + " All Securities" + Ff(36);

TEST(SignalReport, TheLinesOfEachKindWithTheirColoursAndGroups) {
  std::vector<SignalFileRecord> records;
  SignalFileRecord e1 = Line('E', "AAA", "L");
  e1.priority = 3;
  e1.rankValue = 1.5;
  e1.orderType = "M";
  e1.portfolio = 10;
  SignalFileRecord e2 = Line('E', "BBB", "S");
  e2.priority = 12;
  e2.orderType = "L";
  e2.orderPrice = 12.25;
  SignalFileRecord x1 = Line('X', "CCC", "L");
  x1.orderType = "L";  // a limit exit still reads "Market"
  x1.orderPrice = 14;
  x1.entryDate = 20240305;
  x1.entryPrice = 10;
  x1.gainPercent = 1234.5;
  SignalFileRecord x2 = Line('X', "DDD", "S");
  x2.orderType = "I";
  x2.entryDate = 20240306;
  x2.entryPrice = 13.123456;
  x2.gainPercent = -4.75;
  x2.product = "Future";
  SignalFileRecord p1 = Line('P', "EEE", "L");
  p1.orderType = "S";
  p1.orderPrice = 9.25;
  p1.entryDate = 20240307;
  p1.entryPrice = 11;
  p1.gainPercent = 13.636363;
  p1.priority = 3;
  p1.portfolio = 10;
  SignalFileRecord p2 = Line('P', "FFF", "S");
  p2.orderType = "M";
  p2.entryDate = 20240308;
  p2.entryPrice = 12;
  p2.gainPercent = 0;
  SignalFileRecord o = Line('O', "GGG", "L");
  records = {e1, e2, x1, x2, p1, p2, o};

  SignalReportColours colours;  // the defaults: green, dark red, black
  const std::vector<std::string> lines = FormatSignalReportLines(records, false, colours, false);
  const std::string name = " Acme Corp" + Ff(26);
  const std::vector<std::string> expected = {
      kTitleLine,
      kDashLine,
      "<FONT COLOR=#008000>Long" + Ff(1) + " Buy" + Ff(7) + " 10 Market" + Ff(10) + " Stock" + Ff(6) + " AAA" + Ff(12) +
          name + " " + Ff(10) + " " + Ff(11) + " " + Ff(4) + "12.5000 " + Ff(8) + kSystemSector + " " + Ff(7) + "3 " +
          Ff(12) + "1.500000</FONT>",
      "<FONT COLOR=#008000>Short Short-Sell " + Ff(2) + " Limit: 12.25" + Ff(4) + " Stock" + Ff(6) + " BBB" + Ff(12) +
          name + " " + Ff(10) + " " + Ff(11) + " " + Ff(4) + "12.5000 " + Ff(8) + kSystemSector + " " + Ff(6) + "12 " +
          Ff(12) + "0.000000</FONT>",
      "<P>",
      "<FONT COLOR=#800000>Long" + Ff(1) + " Sell" + Ff(6) + " " + Ff(2) + " Market" + Ff(10) + " Stock" + Ff(6) +
          " CCC" + Ff(12) + name + " 03/05/2024 " + Ff(4) + "10.0000 " + Ff(4) + "12.5000 1,234.50%" + kSystemSector +
          " " + Ff(8) + " " + Ff(20) + "</FONT>",
      "<FONT COLOR=#800000>Short Buy-Cover" + Ff(1) + " " + Ff(2) + " SOLD INTRADAY" + Ff(3) + " Future" + Ff(5) +
          " DDD" + Ff(12) + name + " 03/06/2024 " + Ff(4) + "13.1235 " + Ff(4) + "12.5000 " + Ff(2) + "-4.75%" +
          kSystemSector + " " + Ff(8) + " " + Ff(20) + "</FONT>",
      "<P>",
      "<FONT COLOR=#000000>Long" + Ff(1) + " Hold" + Ff(6) + " 10 Stop: 9.25" + Ff(6) + " Stock" + Ff(6) + " EEE" +
          Ff(12) + name + " 03/07/2024 " + Ff(4) + "11.0000 " + Ff(4) + "12.5000 " + Ff(2) + "13.64%" + kSystemSector +
          " " + Ff(8) + " " + Ff(20) + "</FONT>",
      "<FONT COLOR=#000000>Short Hold" + Ff(6) + " " + Ff(2) + " " + Ff(16) + " Stock" + Ff(6) + " FFF" + Ff(12) + name +
          " 03/08/2024 " + Ff(4) + "12.0000 " + Ff(4) + "12.5000 " + Ff(3) + "0.00%" + kSystemSector + " " + Ff(8) +
          " " + Ff(20) + "</FONT>",
  };
  ASSERT_EQ(lines.size(), expected.size());
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << "line " << i;

  // Day-first dates and other colours (0x00BBGGRR values).
  SignalReportColours other{0x0000FF, 0xFF0000, 0x123456};
  const std::vector<std::string> again = FormatSignalReportLines(records, false, other, true);
  EXPECT_EQ(again[2].substr(0, 20), "<FONT COLOR=#FF0000>");
  EXPECT_EQ(again[5].substr(0, 20), "<FONT COLOR=#0000FF>");
  EXPECT_EQ(again[8].substr(0, 20), "<FONT COLOR=#563412>");
  EXPECT_NE(again[5].find(" 05/03/2024 "), std::string::npos);
}

TEST(SignalReport, PortfolioOnlyAndGroupsThatEmpty) {
  SignalFileRecord e = Line('E', "AAA", "L");
  e.portfolio = 5;
  SignalFileRecord x = Line('X', "BBB", "L");  // not in the portfolio
  SignalFileRecord p = Line('P', "CCC", "L");
  p.portfolio = 5;
  SignalFileRecord p0 = Line('P', "DDD", "L");
  const std::vector<SignalFileRecord> records = {e, x, p, p0};
  auto kinds = [](const std::vector<std::string>& lines) {
    std::string k;
    for (size_t i = 2; i < lines.size(); ++i) k += lines[i] == "<P>" ? '|' : lines[i].find(" Hold") != std::string::npos ? 'P' : lines[i].find(" Buy") != std::string::npos ? 'E' : 'X';
    return k;
  };
  EXPECT_EQ(kinds(FormatSignalReportLines(records, false, {}, false)), "E|X|PP");
  // The exit group is left out whole: one "<P>" between the entries and the held line.
  EXPECT_EQ(kinds(FormatSignalReportLines(records, true, {}, false)), "E|P");
  // No "<P>" before an entry, even after another kind; only O lines give the headings alone.
  EXPECT_EQ(kinds(FormatSignalReportLines({p, e}, false, {}, false)), "PE");
  EXPECT_EQ(FormatSignalReportLines({Line('O', "A", "L"), Line('O', "B", "S")}, false, {}, false),
            (std::vector<std::string>{kTitleLine, kDashLine}));
}

TEST(SignalReport, LongAndHtmlSpecialTextsAreKeptWholeAndEscaped) {
  SignalFileRecord e = Line('E', "ABCDEFGHIJKLMNOPQRST", "L");  // 20 characters in a column of 15
  e.securityName = "AT&T <Preferred>";
  e.orderType = "M";
  const std::vector<std::string> lines = FormatSignalReportLines({e}, false, {}, false);
  ASSERT_EQ(lines.size(), 3u);
  // The symbol overflows its column and pushes the rest along; the name is padded by its shown
  // length (16) and then escaped.
  EXPECT_NE(lines[2].find(" ABCDEFGHIJKLMNOPQRST AT&amp;T &lt;Preferred&gt;" + Ff(19) + " "), std::string::npos)
      << lines[2];
}

TEST(SignalReport, ColumnsArePaddedByCharactersNotBytes) {
  // 18 characters each; the second takes 22 bytes in UTF-8.
  const std::string plain = "Societe Generale U";
  const std::string accented = "Soci\xC3\xA9t\xC3\xA9 G\xC3\xA9n\xC3\xA9rale \xC3\x9C";
  SignalFileRecord a = Line('E', "GLE", "L");
  a.securityName = plain;
  a.orderType = "M";
  SignalFileRecord b = a;
  b.securityName = accented;
  const std::string lineA = FormatSignalReportLines({a}, false, {}, false)[2];
  std::string lineB = FormatSignalReportLines({b}, false, {}, false)[2];
  // With the name put back, the two lines are the same: every later column stays in its place.
  lineB.replace(lineB.find(accented), accented.size(), plain);
  EXPECT_EQ(lineB, lineA);
  EXPECT_NE(lineA.find(plain + Ff(17) + " "), std::string::npos);
}

TEST(SignalReport, TheReportOfAStoredFile) {
  test::TestDataFolder data;
  const int savedOrder = DayFirstDates.load();
  DayFirstDates = 0;
  std::vector<std::string> lines;
  EXPECT_FALSE(FormatSignalReport("Nightly", 20240308, false, lines));
  EXPECT_TRUE(lines.empty());
  ASSERT_EQ(CreateSignalFolder("Nightly"), 0);
  std::filesystem::path file;
  ASSERT_TRUE(SignalFilePath("Nightly", 20240308, file));
  // A line written with an empty product field, as older files may hold.
  std::ofstream(file, std::ios::binary)
      << "P,XYZ,\"X Y Z\",All Securities,\"Swing\",20240301,10.000000,5.000000,L,0.000000,3,M,0.000000,"
         "10.500000,0,0,0.000000,1,0,4,,5.000000,10.000000,10.500000\r\n";
  ASSERT_TRUE(FormatSignalReport("Nightly", 20240308, false, lines));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[2].find(" Stock" + Ff(6) + " XYZ"), std::string::npos) << lines[2];
  EXPECT_NE(lines[2].find(" 03/01/2024 "), std::string::npos) << lines[2];
  DayFirstDates = savedOrder;
}

}  // namespace
}  // namespace mv
