// The symbol list files of the internet import and the reading of quote service answers by
// their download template.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "import/DownloadTemplate.h"
#include "import/InternetAnswers.h"
#include "jobs/ImportSchedulePages.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

// The number is set after parsing, so it holds the requested number whatever the parsed text
// contains.
DownloadTemplate BuiltInTemplate(int32_t number) {
  DownloadTemplate t;
  ParseDownloadTemplate(DefaultDownloadTemplateText(number), t);
  t.number = number;
  return t;
}

// With the default multiplier of 0 the volume is left as read. For example, volume 1000 becomes
// 2000 below only through the adjusted-close ratio.
AnswerReading ReadingFor(int32_t source, int32_t number, double multiplier = 0) {
  AnswerReading r;
  r.source = source;
  r.templateNumber = number;
  // The markers ##SY1## in the template below are replaced by this symbol, which is why the
  // answers contain "IBM".
  r.serviceSymbol = "IBM";
  r.volumeMultiplier = multiplier;
  return r;
}

TEST(InternetListFiles, SecuritiesAndIndexesLists) {
  test::TempDir dir;
  const std::string securities = dir.str() + "stocks.csv";
  std::ofstream(securities, std::ios::binary)
      << SymbolListTemplate(false) << "IBM, NYSE , International Business Machines // a comment\r\n"
      << "\r\n   // only a comment\n"
      << "BRK.A,NYSE,\"Berkshire Hathaway, Inc.\",STOCK\n"
      << "^DJI,,Dow,Index\n"
      << "VFIAX,NASDAQ,Vanguard,mutual fund\n"
      << "ES,CME,S&P future,Future\n"
      << "EURUSD,,Euro,forex\n"
      << "ODD,X,Odd,bond\n"
      << "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123,EX,N\n";
  std::vector<SecuritiesListLine> lines;
  // Eleven lines follow the template, and eight remain: blank lines and lines holding only a
  // comment are dropped, a trailing // comment and the spaces around fields are cut, and a quoted
  // name keeps its comma.
  ASSERT_EQ(ReadSecuritiesList(securities, &lines), 0);
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0].symbol, "IBM");
  EXPECT_EQ(lines[0].exchange, "NYSE");
  EXPECT_EQ(lines[0].name, "International Business Machines");
  EXPECT_EQ(lines[0].type, 1);
  EXPECT_EQ(lines[1].name, "Berkshire Hathaway, Inc.");
  EXPECT_EQ(lines[1].type, 1);
  // The type comes from the fourth column, in any case: none or STOCK gives 1, Index 2, mutual
  // fund 3, Future 4 and forex 5, and an unknown word such as bond falls back to 1.
  const int32_t types[] = {1, 1, 2, 3, 4, 5, 1, 1};
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].type, types[i]) << lines[i].symbol;
  EXPECT_EQ(lines[2].exchange, "");
  EXPECT_EQ(lines[7].symbol, "ABCDEFGHIJKLMNOPQRSTUVWXY");  // 25 characters

  const std::string indexes = dir.str() + "indexes.csv";
  std::ofstream(indexes, std::ios::binary) << SymbolListTemplate(true) << "SPX,^GSPC,S&P 500\nDJI,,\"Dow, Jones\"\n";
  std::vector<IndexesListLine> list;
  ASSERT_EQ(ReadIndexesList(indexes, &list), 0);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].serviceSymbol, "^GSPC");
  // An empty service-symbol column falls back to the program's own symbol.
  EXPECT_EQ(list[1].serviceSymbol, "DJI");  // none: the program's symbol
  EXPECT_EQ(list[1].name, "Dow, Jones");
  // A missing file returns 1, where a file that was read returns 0.
  EXPECT_EQ(ReadIndexesList(dir.str() + "missing.csv", &list), 1);

}

TEST(InternetAnswers, YahooLinesAreAdjustedByTheAdjustedClose) {
  const std::string answer =
      "Date,Open,High,Low,Close,Volume,Adj Close\n"
      "2024-01-04,22,23,21,20,1000,10\n"
      "not a date,1,1,1,1,1,1\n"
      "2024-01-03,10,12,9,11,500,11\n";
  std::vector<Prices> bars;
  // Here the close is 20 and the adjusted close 10, so the ratio is 0.5. The open 22 becomes 11,
  // the high 23 becomes 11.5, the low 21 becomes 10.5, and the volume 1000 is divided by 0.5 to
  // give 2000. The line "not a date" is skipped.
  ASSERT_EQ(ReadHistoryAnswer(answer, BuiltInTemplate(1), ReadingFor(SOURCE_YAHOO, 1), &bars), AnswerKind::Prices);
  ASSERT_EQ(bars.size(), 2u);  // newest first in the answer, oldest first here
  EXPECT_EQ(bars[0].date, 20240103);
  EXPECT_EQ(bars[1].date, 20240104);
  EXPECT_DOUBLE_EQ(bars[1].open, 11);
  EXPECT_DOUBLE_EQ(bars[1].close, 10);
  EXPECT_DOUBLE_EQ(bars[1].high, 11.5);
  EXPECT_DOUBLE_EQ(bars[1].low, 10.5);  // template 1: not widened
  EXPECT_EQ(bars[1].volume, 2000);
  EXPECT_DOUBLE_EQ(bars[0].low, 9);

  // Other templates widen the low and high to the open and close.
  ASSERT_EQ(ReadHistoryAnswer(answer, BuiltInTemplate(5), ReadingFor(SOURCE_YAHOO, 5), &bars), AnswerKind::Prices);
  // With template 5 the low is lowered to the smaller of the open and the close, 10. The high of
  // 11.5 is already above both, so it stays.
  EXPECT_DOUBLE_EQ(bars[1].low, 10);
  EXPECT_DOUBLE_EQ(bars[1].high, 11.5);

  // Rounding: to two decimals of the adjusted figure, numbers first rounded to single precision;
  // a close of 0 gives 0; the multiplier applies to the volume as read.
  ASSERT_EQ(ReadHistoryAnswer("Date,Open,High,Low,Close,Volume,Adj Close\n"
                              "2024-01-05,3.333,3.5,3.2,3.3,1001,1.1\n"
                              "2024-01-08,5,6,4,0,100,5\n",
                              BuiltInTemplate(1), ReadingFor(SOURCE_YAHOO, 1, 0.5), &bars),
            AnswerKind::Prices);
  ASSERT_EQ(bars.size(), 2u);
  // The ratio is 1.1 / 3.3, so the open 3.333 becomes 1.111, then 1.11 after rounding to two
  // decimals, stored through a float.
  EXPECT_DOUBLE_EQ(bars[0].open, static_cast<double>(static_cast<float>(1.11)));
  EXPECT_DOUBLE_EQ(bars[0].close, static_cast<double>(static_cast<float>(1.1)));
  EXPECT_EQ(bars[0].volume, 1503);  // round(1001 x 0.5) = 501, then 501 x 3.3 / 1.1
  // With a close of 0 no ratio can be formed: the open comes out 0 and the close takes the
  // adjusted close, 5.
  EXPECT_DOUBLE_EQ(bars[1].open, 0);
  EXPECT_EQ(bars[1].close, 5);
}

// Lines without their prices are refused and named; an answer that ends inside such a line was
// cut and gives nothing.
TEST(InternetAnswers, LinesWithoutPricesAreRefusedAndACutAnswerIsUnusable) {
  const std::string head = "Date,Open,High,Low,Close,Volume,Adj Close\r\n";
  const std::string good = "2023-12-28,40,41,39,40.5,100,40.5\r\n";
  struct Case {
    const char* name;
    std::string text;
    AnswerKind kind;
    size_t bars;
    std::vector<std::string> refusedColumns;
  };
  // Refused lines are reported by column name, in the order they are found. An answer that ends in
  // the middle of a line is unusable as a whole, and even its good line is lost. A last line that
  // holds all seven fields is kept even though it has no line end.
  const Case cases[] = {
      {"null line", head + "2023-12-27,null,null,null,null,null,null\r\n" + good, AnswerKind::Prices, 1, {"Open Price"}},
      {"no adjusted close", head + "2023-12-27,1,2,0.5,1.5,10,\r\n" + good, AnswerKind::Prices, 1, {"Adjusted Close"}},
      {"a word in the close", head + good + "2023-12-29,1,2,0.5,1.5x,10,1.5\r\n", AnswerKind::Prices, 1,
       {"Close Price"}},
      {"cut inside a line", head + good + "2023-01-03,41.2", AnswerKind::Unusable, 0, {"High Price"}},
      {"last line whole without its end", head + good + "2023-12-29,1,2,0.5,1.5,10,1.5", AnswerKind::Prices, 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Prices> bars;
    std::vector<RefusedAnswerLine> refused;
    EXPECT_EQ(ReadHistoryAnswer(c.text, BuiltInTemplate(1), ReadingFor(SOURCE_YAHOO, 1), &bars, &refused), c.kind);
    EXPECT_EQ(bars.size(), c.bars);
    std::vector<std::string> columns;
    for (const RefusedAnswerLine& r : refused) columns.push_back(r.column);
    EXPECT_EQ(columns, c.refusedColumns);
    // No bar that is kept has a close of zero or less.
    for (const Prices& b : bars) EXPECT_GT(b.close, 0) << b.date;
  }
}

TEST(InternetAnswers, ErrorAnswersMissingMarkersAndMsnAnswers) {
  std::vector<Prices> bars;
  const DownloadTemplate yahoo = BuiltInTemplate(1);
  // An HTML page is read as an error answer, while a header that lacks the price columns makes the
  // answer unusable.
  EXPECT_EQ(ReadHistoryAnswer("<html>Not found</html>", yahoo, ReadingFor(SOURCE_YAHOO, 1), &bars), AnswerKind::Error);
  EXPECT_EQ(ReadHistoryAnswer("Date,Open\n2024-01-02,1\n", yahoo, ReadingFor(SOURCE_YAHOO, 1), &bars),
            AnswerKind::Unusable);
  DownloadTemplate framed = yahoo;
  // ##SY1## and EXT become the service symbol and the extension, giving "<pre id=IBM.TO>". Text
  // before this marker and after the end marker is ignored, and without the end marker the answer
  // is unusable.
  framed.beg = "<pre id=##SY1##EXT>";
  framed.end = "</pre>";
  framed.err = "";  // an empty error marker matches nothing
  AnswerReading reading = ReadingFor(SOURCE_YAHOO, 1);
  reading.extension = ".TO";
  EXPECT_EQ(ReadHistoryAnswer("x<pre id=IBM.TO>\n2024-01-02,1,2,0.5,1,10,1\n</pre>tail", framed, reading, &bars),
            AnswerKind::Prices);
  ASSERT_EQ(bars.size(), 1u);
  EXPECT_EQ(bars[0].date, 20240102);
  EXPECT_EQ(ReadHistoryAnswer("x<pre id=IBM.TO>\n2024-01-02,1,2,0.5,1,10,1\n", framed, reading, &bars),
            AnswerKind::Unusable);

  const DownloadTemplate msn = BuiltInTemplate(2);
  // The MSN template reads M/D/YYYY dates and has no adjusted close, so the multiplier of 2 alone
  // turns the volume 500 into 1000.
  ASSERT_EQ(ReadHistoryAnswer("DATE,OPEN,HIGH,LOW,CLOSE,VOLUME\n"
                              "1/3/2024,10,12,9,11,500\n"
                              "1/2/2024,9,10,8,9.5,400\n"
                              "1/1/2024,0,0,0,9.4,0\n",
                              msn, ReadingFor(SOURCE_MSN, 2, 2), &bars),
            AnswerKind::Prices);
  // The all-zero bar is the last one read (the answer's oldest), before the reversal.
  ASSERT_EQ(bars.size(), 2u);
  EXPECT_EQ(bars[0].date, 20240102);
  EXPECT_EQ(bars[1].date, 20240103);
  EXPECT_DOUBLE_EQ(bars[1].close, 11);
  EXPECT_EQ(bars[1].volume, 1000);
  EXPECT_EQ(ReadHistoryAnswer("<HTML>busy", msn, ReadingFor(SOURCE_MSN, 2), &bars), AnswerKind::Error);
  // The last non-empty line is returned with its CR LF removed. The second check shows it is cut
  // to 499 characters.
  EXPECT_EQ(LastAnswerLine("a\r\nlast line\r\n\n"), "last line");
  EXPECT_EQ(LastAnswerLine(std::string(600, 'z')).size(), 499u);
}

TEST(InternetAnswers, TheQuoteLineGivesTheDaysBar) {
  DownloadTemplate t = BuiltInTemplate(1);
  t.dat3 = 1;
  const struct {
    const char* beg3;
    const char* answer;
    int32_t date;
    double open, high, low, close;
    int32_t volume;
  } cases[] = {
      {"", "12.5,\"1/5/2024\",x,y,12,13,11,700\nignored,\"1/6/2024\"\n", 20240105, 12, 13, 11, 12.5, 700},
      {"", "12.5,\"1/5/2024\",x,y,0,0,0,700\n", 20240105, 12.5, 12.5, 12.5, 12.5, 700},
      {"", "12.5,\"1/5/2024\",x,y,13,12.6,12.8,1\n", 20240105, 13, 13, 12.5, 12.5, 1},
      {"", "0,\"1/5/2024\",x,y,13,14,12,1\n", 0, 0, 0, 0, 0, 0},
      {"", "12,\"garbage\",x,y,13,14,12,1\n", 0, 0, 0, 0, 0, 0},
      {"Q:##SY1=", "noise Q:IBM=9,1/5/2024,,,8,10,7,5", 20240105, 8, 10, 7, 9, 5},
      {"Q:##SY1=", "no marker", 0, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    // t is shared by all the cases, so beg3 is set every time, which keeps one case's marker from
    // carrying over into the next.
    t.beg3 = c.beg3;
    const Prices bar = ReadQuoteAnswer(c.answer, t, ReadingFor(SOURCE_YAHOO, 1));
    EXPECT_EQ(bar.date, c.date);
    EXPECT_DOUBLE_EQ(bar.open, c.open);
    EXPECT_DOUBLE_EQ(bar.high, c.high);
    EXPECT_DOUBLE_EQ(bar.low, c.low);
    EXPECT_DOUBLE_EQ(bar.close, c.close);
    EXPECT_EQ(bar.volume, c.volume);
  }
}

}  // namespace
}  // namespace mv
