// The reading of delimited price files by a record layout: files shaped like the ones traders
// keep (vendor downloads with a header, US dates, bare YYYYMMDD exports, tab files), their line
// ends and byte-order marks, and the lines and files that do not read.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "import/AsciiPriceFiles.h"
#include "support/TestSeams.h"

namespace mv::test {
namespace {

namespace fs = std::filesystem;

// Builds AsciiFormat record layouts and checks how ParseAsciiSymbolFile, the field parsers and
// AsciiRecordCollector turn delimited text into bars, symbol names, categories and problem
// messages. Each test hands text and a path straight to the parser, so no folder or tables are
// involved, except the last test, which writes a file to a temporary folder. The parser reports
// into an AsciiSymbolFile: its bars, its symbol and name from the path, a dropped flag and
// messages naming the file and line. A bad price field loses only its line, while a bad volume,
// open interest or date drops the whole file. A long generated file is checked against Python's
// csv reader, run as a child process.
AsciiFormat LayoutOf(std::vector<int32_t> codes, bool header = false, char delimiter = ',') {
  AsciiFormat f;
  f.codes = std::move(codes);
  f.bypassHeader = header;
  f.delimiter = delimiter;
  return f;
}

// The prices are floats because the parser keeps single-precision values; ExpectBars widens each
// one to double, so 187.15f must equal the parsed value exactly and not the double 187.15.
struct ExpectedBar {
  int32_t date;
  float open, high, low, close;
  int32_t volume;
};

// The size is asserted first so the loop never indexes past either vector; each failure names the
// case and the bar index.
void ExpectBars(const std::vector<Prices>& bars, const std::vector<ExpectedBar>& expected, const std::string& where) {
  ASSERT_EQ(bars.size(), expected.size()) << where;
  for (size_t i = 0; i < bars.size(); ++i) {
    EXPECT_EQ(bars[i].date, expected[i].date) << where << " bar " << i;
    EXPECT_EQ(bars[i].open, static_cast<double>(expected[i].open)) << where << " bar " << i;
    EXPECT_EQ(bars[i].high, static_cast<double>(expected[i].high)) << where << " bar " << i;
    EXPECT_EQ(bars[i].low, static_cast<double>(expected[i].low)) << where << " bar " << i;
    EXPECT_EQ(bars[i].close, static_cast<double>(expected[i].close)) << where << " bar " << i;
    EXPECT_EQ(bars[i].volume, expected[i].volume) << where << " bar " << i;
  }
}

// The same two bars of 2 and 3 January 2024 in every shape below.
const std::vector<ExpectedBar> kTwoBars = {{20240102, 187.15f, 188.44f, 183.89f, 185.64f, 82488700},
                                           {20240103, 184.22f, 185.88f, 183.43f, 184.25f, 58414500}};

// Every case uses the path /data/AAPL.csv, so the symbol and the name both come from the stem
// "AAPL"; each shape must give kTwoBars with no message and the file kept.
TEST(AsciiPriceFileShapes, CommonShapesReadToTheSameBars) {
  struct Case {
    const char* name;
    std::string text;
    AsciiFormat format;
  };
  // The shared layout for headerless six-column files; the other cases build their own layout to
  // skip a column or read another date order.
  const std::vector<int32_t> ohlcv = {ASCII_DATE_YMD, ASCII_OPEN, ASCII_HIGH, ASCII_LOW, ASCII_CLOSE, ASCII_VOLUME};
  const Case cases[] = {
      {"vendor download with Adj Close, ISO dates, CR LF, BOM, trailing blank line",
       "\xEF\xBB\xBF"
       "Date,Open,High,Low,Close,Adj Close,Volume\r\n"
       "2024-01-02,187.15,188.44,183.89,185.64,184.73,82488700\r\n"
       "2024-01-03,184.22,185.88,183.43,184.25,183.35,58414500\r\n"
       "\r\n",
       LayoutOf({ASCII_DATE_YMD, ASCII_OPEN, ASCII_HIGH, ASCII_LOW, ASCII_CLOSE, ASCII_FILLER, ASCII_VOLUME}, true)},
      {"US dates with a header, LF",
       "Date,Open,High,Low,Close,Volume\n01/02/2024,187.15,188.44,183.89,185.64,82488700\n"
       "01/03/2024,184.22,185.88,183.43,184.25,58414500\n",
       LayoutOf({ASCII_DATE_MDY, ASCII_OPEN, ASCII_HIGH, ASCII_LOW, ASCII_CLOSE, ASCII_VOLUME}, true)},
      {"YYYYMMDD without a header, no line end at the end",
       "20240102,187.15,188.44,183.89,185.64,82488700\n20240103,184.22,185.88,183.43,184.25,58414500",
       LayoutOf(ohlcv)},
      {"day first with dashes, blanks around fields",
       " 02-01-2024 , 187.15 ,188.44, 183.89,185.64 , 82488700\n03-01-2024,184.22,185.88,183.43,184.25,58414500  \n",
       LayoutOf({ASCII_DATE_DMY, ASCII_OPEN, ASCII_HIGH, ASCII_LOW, ASCII_CLOSE, ASCII_VOLUME})},
      {"tab separated with a ticker and filler columns",
       "AAPL\t20240102\tx\t187.15\t188.44\t183.89\t185.64\t82488700\n"
       "AAPL\t20240103\ty\t184.22\t185.88\t183.43\t184.25\t58414500\n",
       LayoutOf({ASCII_FILLER, ASCII_DATE_YMD, ASCII_FILLER, ASCII_OPEN, ASCII_HIGH, ASCII_LOW, ASCII_CLOSE,
                 ASCII_VOLUME},
                false, '\t')},
      {"newest first, read in date order",
       "20240103,184.22,185.88,183.43,184.25,58414500\n20240102,187.15,188.44,183.89,185.64,82488700\n",
       LayoutOf(ohlcv)},
      {"two-digit US years, CR LF only on some lines",
       "1/2/24,187.15,188.44,183.89,185.64,82488700\r\n1/3/24,184.22,185.88,183.43,184.25,58414500\n",
       LayoutOf({ASCII_DATE_MDY, ASCII_OPEN, ASCII_HIGH, ASCII_LOW, ASCII_CLOSE, ASCII_VOLUME})},
  };
  // The first case skips the Adj Close column with ASCII_FILLER, and the newest-first case shows
  // that bars come out sorted by date whatever order the lines have.
  for (const Case& c : cases) {
    AsciiSymbolFile file;
    ParseAsciiSymbolFile(c.text, "/data/AAPL.csv", c.format, file);
    EXPECT_FALSE(file.dropped) << c.name;
    EXPECT_TRUE(file.messages.empty()) << c.name << ": " << (file.messages.empty() ? "" : file.messages[0]);
    EXPECT_EQ(file.symbol, "AAPL") << c.name;
    EXPECT_EQ(file.name, "AAPL") << c.name;
    ExpectBars(file.bars, kTwoBars, c.name);
  }
}

// A line whose prices fail loses only that line, so bars 20240103 and 20240105 are missing while
// the other three survive.
TEST(AsciiPriceFileShapes, BadLinesAreNamedByFileAndLineAndTheGoodOnesKept) {
  const AsciiFormat format =
      LayoutOf({ASCII_DATE_YMD, ASCII_OPEN, ASCII_HIGH, ASCII_LOW, ASCII_CLOSE, ASCII_VOLUME}, true);
  // Line 3 lacks its close and volume, line 5 has text in the high.
  const std::string text =
      "Date,Open,High,Low,Close,Volume\n"
      "2024-01-02,187.15,188.44,183.89,185.64,82488700\n"
      "2024-01-03,184.22,185.88,183.43\n"
      "2024-01-04,182.15,183.09,180.88,181.91,71983600\n"
      "2024-01-05,181.99,n/a,180.17,181.18,62303300\n"
      "2024-01-09,183.92,185.15,182.73,185.14,42841800\n";
  AsciiSymbolFile file;
  ParseAsciiSymbolFile(text, "/data/AAPL.txt", format, file);
  EXPECT_FALSE(file.dropped);
  ASSERT_EQ(file.bars.size(), 3u);
  EXPECT_EQ(file.bars[0].date, 20240102);
  EXPECT_EQ(file.bars[1].date, 20240104);
  EXPECT_EQ(file.bars[2].date, 20240109);
  // Only the first bad price line of a file is reported.
  ASSERT_EQ(file.messages.size(), 1u);
  EXPECT_EQ(file.messages[0], "Invalid Close Price found in file: .  Record not added: /data/AAPL.txt, line 3");

  // A bad volume, open interest or date drops the whole file, named with its line (tab files,
  // where "1,200" and "12,5" are one field each).
  for (const auto& [line, message] : std::vector<std::pair<std::string, std::string>>{
           {"20240103\t1\t2\t0.5\t1.5\t1,200\t0",
            "Invalid Volume found in file: 1,200.  Price file not added: /data/X.txt, line 2"},
           {"20240103\t1\t2\t0.5\t1.5\t12.5\t0",
            "Invalid Volume found in file: 12.5.  Price file not added: /data/X.txt, line 2"},
           {"20240103\t1\t2\t0.5\t1.5\t12\t-3",
            "Invalid Open Interest found in file: -3.  Price file not added: /data/X.txt, line 2"},
           {"2024-13\t1\t2\t0.5\t1.5\t12\t0",
            "Invalid Date found in file: 2024-13.  Price file not added: /data/X.txt, line 2"}}) {
    AsciiSymbolFile dropped;
    ParseAsciiSymbolFile("20240102\t1\t2\t0.5\t1.5\t10\t0\n" + line + "\n20240104\t1\t2\t0.5\t1.5\t10\t0\n",
                         "/data/X.txt",
                         LayoutOf({ASCII_DATE_YMD, ASCII_OPEN, ASCII_HIGH, ASCII_LOW, ASCII_CLOSE, ASCII_VOLUME,
                                   ASCII_OPEN_INTEREST},
                                  false, '\t'),
                         dropped);
    EXPECT_TRUE(dropped.dropped) << line;
    EXPECT_TRUE(dropped.bars.empty()) << line;
    ASSERT_EQ(dropped.messages.size(), 1u) << line;
    EXPECT_EQ(dropped.messages[0], message);
  }

  // In a tab file a decimal comma is no number: the line goes, the file stays.
  AsciiSymbolFile comma;
  ParseAsciiSymbolFile("20240102\t12,5\t13\t12\t12.5\n20240103\t12.5\t13\t12\t12.5\n", "/data/C.txt",
                       LayoutOf({ASCII_DATE_YMD, ASCII_OPEN, ASCII_HIGH, ASCII_LOW, ASCII_CLOSE}, false, '\t'), comma);
  ASSERT_EQ(comma.bars.size(), 1u);
  EXPECT_EQ(comma.messages, std::vector<std::string>{
                                "Invalid Open Price found in file: 12,5.  Record not added: /data/C.txt, line 1"});
}

TEST(AsciiPriceFileShapes, FieldRules) {
  struct PriceCase {
    const char* text;
    bool ok;
    float value;
  };
  // Prices take a sign, a decimal point or an exponent; commas, empty text, trailing letters, hex,
  // nan, inf and 1e39 (beyond float range) fail.
  for (const PriceCase& c : {PriceCase{"12.5", true, 12.5f}, {"1e3", true, 1000.0f}, {"+3", true, 3.0f},
                             {"-0.25", true, -0.25f}, {"12,5", false, 0}, {"", false, 0}, {"12.5x", false, 0},
                             {"1e39", false, 0}, {"nan", false, 0}, {"inf", false, 0}, {"0x10", false, 0}}) {
    float value = 0;
    EXPECT_EQ(ParseAsciiPrice(c.text, value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
  struct WholeCase {
    const char* text;
    bool ok;
    int32_t value;
  };
  // Whole numbers treat empty text as 0 and clamp an overflowing value to the int32 maximum, yet
  // refuse commas, decimals and a minus sign.
  for (const WholeCase& c : {WholeCase{"1200", true, 1200}, {"", true, 0}, {"1,200", false, 0}, {"12.5", false, 0},
                             {"-5", false, 0}, {"99999999999", true, 2147483647}}) {
    int32_t value = -1;
    EXPECT_EQ(ParseAsciiWhole(c.text, value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }

  // Volume 3 times 0.5 is 1.5, rounded half up to 2; a date range drops lines silently.
  AsciiFormat format = LayoutOf({ASCII_DATE_YMD, ASCII_OPEN, ASCII_HIGH, ASCII_LOW, ASCII_CLOSE, ASCII_VOLUME});
  format.volumeMultiplier = 0.5;
  format.firstDate = 20240102;
  // The range is inclusive: the lines of 20240101 and 20240104 fall outside it and leave no
  // message.
  format.lastDate = 20240103;
  AsciiSymbolFile file;
  ParseAsciiSymbolFile("20240101,1,1,1,1,9\n20240102,1,1,1,1,3\n20240103,1,1,1,1,5\n20240104,1,1,1,1,7\n",
                       "/d/Q", format, file);
  ASSERT_EQ(file.bars.size(), 2u);
  EXPECT_EQ(file.bars[0].volume, 2);
  // The second kept line has volume 5, and 5 times 0.5 is 2.5, which rounds half up to 3.
  EXPECT_EQ(file.bars[1].volume, 3);
  EXPECT_TRUE(file.messages.empty());

  // "Bypass Header" skips the first line even when it holds prices; a file without extension
  // is its own symbol; a long stem is cut to 25 characters.
  AsciiSymbolFile header;
  // With the header flag set, the 20240102 line is taken as the header, so only the 20240103 bar
  // remains.
  ParseAsciiSymbolFile("20240102,1,1,1,1,3\n20240103,2,2,2,2,3\n", "/d/IBM",
                       LayoutOf({ASCII_DATE_YMD, ASCII_OPEN, ASCII_HIGH, ASCII_LOW, ASCII_CLOSE, ASCII_VOLUME}, true),
                       header);
  ASSERT_EQ(header.bars.size(), 1u);
  EXPECT_EQ(header.bars[0].date, 20240103);
  EXPECT_EQ(header.symbol, "IBM");
  EXPECT_EQ(AsciiSymbolOfFileName("/d/ABCDEFGHIJKLMNOPQRSTUVWXYZ0123.txt"), "ABCDEFGHIJKLMNOPQRSTUVWXY");
}

TEST(AsciiPriceFileShapes, NameExchangeAndProductFromFields) {
  AsciiFormat format = LayoutOf({ASCII_PRODUCT_IDENT, ASCII_SECURITY_NAME, ASCII_EXCHANGE, ASCII_DATE_YMD, ASCII_OPEN,
                                 ASCII_HIGH, ASCII_LOW, ASCII_CLOSE});
  format.category = 0;
  // strings[0] and strings[1] are the product texts; the second line's "I" matches strings[1].
  format.strings[0] = "S";
  format.strings[1] = "I";
  AsciiSymbolFile file;
  // The first matching product decides; the last line's name and exchange stand.
  ParseAsciiSymbolFile("x,Old Name,NYSE,20240102,1,1,1,1\nI,Index Name,NASDAQ,20240103,1,1,1,1\n"
                       "S,Last Name,AMEX,20240104,1,1,1,1\n",
                       "/d/SPX.csv", format, file);
  // Category 2 comes from that "I" line; the third line's "S" arrives after the match and does not
  // change it.
  EXPECT_EQ(file.category, 2);
  EXPECT_EQ(file.name, "Last Name");
  EXPECT_EQ(file.exchange, "AMEX");
  EXPECT_EQ(MatchProductIdent(format, "s"), 0);  // case counts

  ImportPricesJobRequest request;
  request.fieldSequence = "1,4,5,6,7,0,8";
  request.tabSeparated = 1;
  request.skipHeader = 1;
  request.product = 4;
  request.volumeMultiplier = 2;
  // The request's comma list becomes the codes in order, tabSeparated gives the tab delimiter,
  // skipHeader sets bypassHeader, and product becomes the category.
  const AsciiFormat fromRequest = AsciiFormatOf(request);
  EXPECT_EQ(fromRequest.codes, (std::vector<int32_t>{1, 4, 5, 6, 7, 0, 8}));
  EXPECT_EQ(fromRequest.delimiter, '\t');
  EXPECT_TRUE(fromRequest.bypassHeader);
  EXPECT_EQ(fromRequest.category, 4);
  // Products 0 and 1 give categories 1 and 2, product 2 gives 0, and products 3 to 5 keep their
  // number.
  for (auto [product, category] : {std::pair{0, 1}, {1, 2}, {2, 0}, {3, 3}, {4, 4}, {5, 5}})
    EXPECT_EQ(AsciiProductCategory(product), category) << product;
}

TEST(AsciiPriceFileShapes, ManySymbolsPerFileAreFiledBySymbol) {
  AsciiFormat format = LayoutOf({ASCII_SYMBOL, ASCII_DATE_YMD, ASCII_OPEN, ASCII_HIGH, ASCII_LOW, ASCII_CLOSE,
                                 ASCII_VOLUME});
  // The collector gathers lines from several files into one entry per symbol; within each entry
  // the bars are keyed by date.
  AsciiRecordCollector collector(format);
  std::vector<std::string> messages;
  collector.AddFile("msft,20240103,1,1,1,1,10\nAAPL,20240102,2,2,2,2,20\nMSFT,20240102,3,3,3,3,30\n"
                    "MSFT,20240103,4,4,4,4,40\nAAPL,20240103,5,5,5,5,12.5\n,20240104,6,6,6,6,60\n",
                    "/d/a.csv", messages);
  collector.AddFile("AAPL,20240104,7,7,7,7,70\n", "/d/b.csv", messages);
  const auto& symbols = collector.Symbols();
  ASSERT_EQ(symbols.size(), 3u);
  auto it = symbols.begin();
  // The line with an empty symbol still gets an entry, keyed by empty text and remembering the
  // first file that held it.
  EXPECT_EQ(it->first, "");
  EXPECT_EQ(it->second.firstPath, "/d/a.csv");
  ++it;
  EXPECT_EQ(it->second.symbol, "AAPL");
  ASSERT_EQ(it->second.bars.size(), 2u);  // the 12.5 volume line dropped alone
  // AAPL's last bar is the 20240104 line from b.csv, read after a.csv, so its close is 7.
  EXPECT_EQ(it->second.bars.rbegin()->second.close, 7);
  ++it;
  // "msft" and "MSFT" share one entry, which keeps the spelling read first.
  EXPECT_EQ(it->second.symbol, "msft");  // the first spelling stays
  ASSERT_EQ(it->second.bars.size(), 2u);
  // MSFT has two lines for 20240103; the fifth-line values (close 4, volume 40) replace the first
  // line's.
  EXPECT_EQ(it->second.bars.at(20240103).close, 4);  // the later line of a date wins
  EXPECT_EQ(it->second.bars.at(20240103).volume, 40);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0],
            "Symbol: AAPL Invalid Volume found in file: 12.5.  Record not added from file: /d/a.csv, line 5");
}

// A long generated file with US dates, a header and CR LF, checked against Python's csv reader.
TEST(AsciiPriceFileShapes, LongFileAgreesWithPythonsCsvReader) {
  TempDir dir;
  const fs::path path = dir.path() / "SPY.csv";
  {
    std::ofstream out(path, std::ios::binary);
    out << "Date,Open,High,Low,Close,Volume\r\n";
    std::mt19937 random(7);
    std::uniform_real_distribution<double> step(-1.5, 1.5);
    double close = 100;
    int y = 1995, m = 1, d = 1;
    // Days run only from 1 to 28, so every date is valid and dates rise steadily.
    for (int i = 0; i < 30000; ++i) {  // longer than any fixed record array
      const double open = close + step(random) / 2;
      close = std::max(1.0, close + step(random));
      char line[160];
      // High sits 0.5 above the larger of open and close and low 0.25 below the smaller, so each
      // bar stays consistent.
      std::snprintf(line, sizeof line, "%02d/%02d/%04d,%.2f,%.2f,%.2f,%.2f,%d\r\n", m, d, y, open,
                    std::max(open, close) + 0.5, std::min(open, close) - 0.25, close,
                    static_cast<int>(random() % 90000000));
      out << line;
      if (++d > 28) {
        d = 1;
        if (++m > 12) m = 1, ++y;
      }
    }
  }
  std::string text;
  ASSERT_TRUE(ReadWholeFile(path, text));
  AsciiSymbolFile file;
  ParseAsciiSymbolFile(text, path,
                       LayoutOf({ASCII_DATE_MDY, ASCII_OPEN, ASCII_HIGH, ASCII_LOW, ASCII_CLOSE, ASCII_VOLUME}, true),
                       file);
  // The header line is skipped and all 30000 data lines must parse, with none dropped.
  ASSERT_EQ(file.bars.size(), 30000u);

  const fs::path script = dir.path() / "read.py";
  // newline='' lets the csv module handle the CR LF ends; each price is packed and unpacked as a
  // 32-bit float and printed with repr, so the stream reads back exactly the widened
  // single-precision value.
  std::ofstream(script) << "import csv, struct, sys\n"
                           "with open(sys.argv[1], newline='') as f:\n"
                           "    r = csv.reader(f); next(r)\n"
                           "    for row in r:\n"
                           "        m, d, y = (int(x) for x in row[0].split('/'))\n"
                           "        p = [struct.unpack('f', struct.pack('f', float(x)))[0] for x in row[1:5]]\n"
                           "        print(y * 10000 + m * 100 + d, *(repr(v) for v in p), int(row[5]))\n";
  // Quoted for the shell: the temporary folder's path may hold blanks.
  const std::string command = "/usr/bin/python3 '" + script.string() + "' '" + path.string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  // A nonzero status means python3 or the script failed, so the comparison below would be
  // meaningless.
  ASSERT_EQ(pclose(pipe), 0);
  std::istringstream lines(output);
  size_t i = 0, mismatches = 0;
  int32_t date, volume;
  double open, high, low, close;
  // The loop ends when the stream can no longer parse a full row; the ASSERT_LT stops a longer
  // Python output from indexing past the parsed bars.
  while (lines >> date >> open >> high >> low >> close >> volume) {
    ASSERT_LT(i, file.bars.size());
    const Prices& b = file.bars[i++];
    mismatches += b.date != date || b.open != open || b.high != high || b.low != low || b.close != close ||
                  b.volume != volume;
  }
  // Equal counts show Python produced no fewer rows than the parser; together with zero
  // mismatches, the two readers agree bar for bar.
  EXPECT_EQ(i, file.bars.size());
  EXPECT_EQ(mismatches, 0u);
}

}  // namespace
}  // namespace mv::test
