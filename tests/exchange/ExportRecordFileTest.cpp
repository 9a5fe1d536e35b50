/*
 * Unit tests for the record file's building blocks: number formatting, text escaping and the
 * readers that undo it, the header with its magic and count block, patching counts into a written
 * file, and splitting lines into fields. Most cases write into an in-memory ExportStream and read
 * the result back through ExportLine. The escape tests pin the writer to six replace-all steps,
 * applied in order, and check round trips on random texts. Counts are built in a 100-character
 * block and patched into an existing file, and ExportFileReader is checked on mixed line endings
 * and on a very long line.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <random>
#include <string>

#include "exchange/ExchangeTestTools.h"
#include "exchange/ExportRecordFile.h"
#include "support/TestSeams.h"

namespace mv {
namespace {
namespace fs = std::filesystem;

TEST(ExportNumbers, RoundedToTenDecimalsWithoutTrailingZeros) {
  const struct {
    double value;
    std::string text;
  } cases[] = {
      {7, "7"},
      {0.5, "0.5"},
      {-2.25, "-2.25"},
      {1.0 / 3.0, "0.3333333333"},
      {2.0 / 3.0, "0.6666666667"},
      {0.00000000004, "0"},
      {0.00000000005, "0.0000000001"},
      {2.99999999996, "3"},
      {100, "100"},
      {-1000000, "-1000000"},
      {2147483647, "2147483647"},
      {0.1, "0.1"},
      {12.5000000001, "12.5000000001"},
      {std::numeric_limits<double>::infinity(), "0"},
      {std::numeric_limits<double>::quiet_NaN(), "0"},
  };
  // Each case is checked as bare text and as written to a stream, where a TAB follows: 0.5 gives
  // "0.5\t". 2.99999999996 rounds at the tenth decimal to 3.0000000000 and loses its zeros, and
  // infinity and NaN give "0".
  for (const auto& c : cases) {
    EXPECT_EQ(FormatExportNumber(c.value), c.text) << c.value;
    ExportStream stream;
    EXPECT_EQ(WriteExportNumber(c.value, stream), 0);
    EXPECT_EQ(stream.Text(), std::string(c.text) + "\t");
  }
  // The largest values are written whole, digit by digit, and read back as they were.
  for (double huge : {1e300, -1.7e308}) {
    const std::string text = FormatExportNumber(huge);
    EXPECT_EQ(text.find_first_not_of("-0123456789"), std::string::npos) << text;
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), huge);
  }
}

TEST(ExportTexts, EscapesInTheFormatsOrderAndTheReadersUndoThem) {
  const struct {
    std::string text;
    std::string written;
  } cases[] = {
      {"", ""},
      {"a\r\nb", "a\x07\x08" "b"},
      {"a\tb", "a\x0C" "b"},
      {"x^y", "x$%(@!*&#y"},
      {"x~y", "x%)**@&$(y"},
      {"\x07", "(&^*%#!)"},
      {"\x08", "[%&`?>|]"},
      {"\x0C", "{&)!>$~}"},
      // A strategy's order types are separated by FF.
      {"0\x0C" "1open\x0C" "2close", "0{&)!>$~}1open{&)!>$~}2close"},
      {"^~\x07\r", "$%(@!*&#%)**@&$((&^*%#!)\x07"},
  };
  // Each escaped text is read back as field 1 of a kind 2 line. In the last case "^" and "~"
  // become markers before BEL gets its own marker, and CR turns into BEL only afterwards.
  for (const auto& c : cases) {
    ExportStream stream;
    EXPECT_EQ(WriteExportText(c.text, stream), 0);
    EXPECT_EQ(stream.Text(), c.written + "\t") << c.text;
    ExportLine line("2\t" + stream.Text() + "\r\n");
    EXPECT_EQ(line.Text(1), c.text);
  }
  // The text ends at a NUL.
  EXPECT_EQ(EscapeExportText(std::string("ab\0cd", 5)), "ab");
  // The basic reader leaves the markers of "^" and "~".
  EXPECT_EQ(ExportLine("2\tx$%(@!*&#y%)**@&$(\x07\t").TextBasic(1), "x$%(@!*&#y%)**@&$(\r");
  // A marker typed as text comes back as the character it stands for: the format cannot tell.
  EXPECT_EQ(ExportLine("2\t" + EscapeExportText("a[%&`?>|]") + "\t").Text(1), "a\x08");
}

// The writer's six steps as the format states them, one replace-all after another.
std::string SixSteps(std::string text) {
  // The search resumes after the inserted text, so a replacement is never scanned again.
  auto replaceAll = [&](const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  };
  // The markers go in before CR, LF and TAB turn into BEL, BS and FF; otherwise those written
  // control characters would be escaped again. "^" and "~" come first because the BEL marker holds
  // a "^" and the FF marker a "~".
  replaceAll("^", "$%(@!*&#");
  replaceAll("~", "%)**@&$(");
  replaceAll("\x07", "(&^*%#!)");
  replaceAll("\x08", "[%&`?>|]");
  replaceAll("\x0C", "{&)!>$~}");
  replaceAll("\r", "\x07");
  replaceAll("\n", "\x08");
  replaceAll("\t", "\x0C");
  return text;
}

TEST(ExportTexts, RandomTextsComeBackUnchanged) {
  // Seed 11 makes the 2000 texts the same on every run. They are 0 to 39 characters long, from an
  // alphabet holding every escaped character and every marker character, so a marker can form by
  // chance.
  std::mt19937 random(11);
  const std::string alphabet = std::string("ab ^~$%(@!*&#)[`?>|]{}\r\n\t") + '\x07' + '\x08' + '\x0C';
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const int length = static_cast<int>(random() % 40);
    for (int i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
    const std::string written = EscapeExportText(text);
    // The escaped text must match the six steps and hold no CR, LF or TAB, any of which would
    // split a line or a field.
    ASSERT_EQ(written, SixSteps(text));
    ASSERT_EQ(written.find_first_of("\r\n\t"), std::string::npos) << text;
    // Only a text that happens to hold a marker as typed can come back changed.
    bool holdsMarker = false;
    for (const char* marker : {"$%(@!*&#", "%)**@&$(", "(&^*%#!)", "[%&`?>|]", "{&)!>$~}"}) {
      holdsMarker = holdsMarker || text.find(marker) != std::string::npos;
    }
    if (!holdsMarker) {
      ASSERT_EQ(ExportLine("5\t" + written + "\t").Text(1), text);
    }
  }
}

TEST(ExportHeader, FixedLayoutAndUtcStamp) {
  ExportStream stream;
  LocalTime utc;
  utc.year = 2024;
  utc.month = 12;
  utc.day = 31;
  utc.hour = 23;
  utc.minute = 59;
  utc.second = 59;
  // "My DB^1" is written as typed, and ParseExportHeader returns it unchanged.
  ASSERT_EQ(WriteExportHeader(stream, "My DB^1", utc), 0);
  // The kind "1", the 19-character magic and two TABs take 22 characters, so the blank block spans
  // 22 to 121 and its closing TAB sits at 122.
  const std::string expected =
      "1\tMorvelandium597131H\t" + std::string(100, ' ') + "\tMy DB^1\t20241231\t23:59:59\t\r\n";
  EXPECT_EQ(stream.Text(), expected);
  EXPECT_EQ(stream.Text().substr(22, 100), std::string(100, ' '));
  EXPECT_EQ(stream.Text()[122], '\t');

  ExportHeader header;
  ASSERT_EQ(ParseExportHeader(stream.Text(), header), 0);
  EXPECT_EQ(header.databaseName, "My DB^1");
  EXPECT_EQ(header.date, "20241231");
  EXPECT_EQ(header.time, "23:59:59");

  // The readers take the four versions of the magic, exactly as written.
  for (const char* magic : {"Morvelandium597128H", "Morvelandium597129H", "Morvelandium597130H"}) {
    EXPECT_EQ(ParseExportHeader("1\t" + std::string(magic) + "\t" + std::string(100, ' ') + "\tx\t\r\n", header), 0)
        << magic;
  }
  // Other magics are refused with 1: one number higher or lower, a lowercase first letter, or
  // nothing. So is a first field other than 1.
  for (const char* wrong : {"Morvelandium597132H", "morvelandium597131H", "Morvelandium597127H", ""}) {
    EXPECT_EQ(ParseExportHeader("1\t" + std::string(wrong) + "\t" + std::string(100, ' ') + "\t", header), 1)
        << wrong;
  }
  EXPECT_EQ(ParseExportHeader("2\tMorvelandium597131H\t", header), 1);
}

TEST(ExportCounts, SlotsArePaddedCappedAndPatchedIntoTheFile) {
  // Trading rules at slot 0 take 123456, which is capped at 99999; strategies read 7, then 12
  // after adding 5; results at 15 are nine digits wide, so 1234 becomes "000001234".
  std::string counts = BlankExportCounts();
  EXPECT_EQ(ReadExportCount(counts, COUNT_STRATEGIES), 0);
  SetExportCount(counts, COUNT_TRADING_RULES, 123456);
  SetExportCount(counts, COUNT_RESULTS, 1234);
  SetExportCount(counts, COUNT_STRATEGIES, 7);
  // A writer called twice adds to what its slot holds.
  SetExportCount(counts, COUNT_STRATEGIES, ReadExportCount(counts, COUNT_STRATEGIES) + 5);
  SetExportCount(counts, COUNT_SCREENERS, 3);
  std::string expected(100, ' ');
  expected.replace(0, 5, "99999");
  expected.replace(5, 5, "00012");
  expected.replace(15, 9, "000001234");
  expected.replace(60, 5, "00003");
  EXPECT_EQ(counts, expected);
  std::string results = BlankExportCounts();
  // Five billion does not fit nine digits and is capped at 999999999.
  SetExportCount(results, COUNT_RESULTS, 5000000000LL);
  EXPECT_EQ(results.substr(15, 9), "999999999");

  test::TempDir dir;
  const fs::path file = dir.path() / "Morvelandium.dat";
  {
    std::FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ExportStream stream(f);
    LocalTime utc{2020, 1, 2, 3, 4, 5, 0, 0};
    WriteExportHeader(stream, "DB", utc);
    WriteExportNumber(2, stream);
    stream.EndLine();
    std::fclose(f);
  }
  // The 100-character block is rewritten in place; the header's other fields and the following "2"
  // line stay byte for byte.
  ASSERT_EQ(PatchExportCounts(file.string(), counts), 0);
  EXPECT_EQ(test::ReadWhole(file),
            "1\tMorvelandium597131H\t" + expected + "\tDB\t20200102\t03:04:05\t\r\n2\t\r\n");
  // A missing file fails with 1 and is not created.
  EXPECT_EQ(PatchExportCounts((dir.path() / "missing.dat").string(), counts), 1);
  EXPECT_FALSE(fs::exists(dir.path() / "missing.dat"));
}

TEST(ExportLines, FieldsOfCrLfAndLfLinesAndEmptyTexts) {
  // CR LF, a lone LF or no ending all give four fields; the final TAB closes field 3 rather than
  // opening a fifth.
  for (const char* end : {"\r\n", "\n", ""}) {
    ExportLine line(std::string("2\tname\t\t3.5\t") + end);
    ASSERT_EQ(line.size(), 4u) << end;
    EXPECT_EQ(line.Kind(), 2);
    EXPECT_EQ(line.Text(1), "name");
    EXPECT_EQ(line.Text(2), "");
    EXPECT_EQ(line.Number(3), 3.5);
    // Int rounds 3.5 to 4, and field 9, past the end, reads as empty text.
    EXPECT_EQ(line.Int(3), 4);
    EXPECT_EQ(line.Text(9), "");
  }
  // A kind that is not a number reads as 0, and Int caps 1e300 at 2147483647.
  EXPECT_EQ(ExportLine("x\t").Kind(), 0);
  EXPECT_EQ(ExportLine("2\t1e300\t").Int(1), 2147483647);

  // Lines of any length.
  test::TempDir dir;
  const std::string longText(123457, 'q');
  test::WriteWhole(dir.path() / "f.dat", "1\ta\t\r\n9\t" + longText + "\t\n5\t\r\n");
  std::FILE* f = std::fopen((dir.path() / "f.dat").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  // Next returns each line without its CR LF or LF, handles a line of 123457 characters, and
  // returns false at end of file.
  ExportFileReader reader(f);
  std::string text;
  ASSERT_TRUE(reader.Next(text));
  EXPECT_EQ(text, "1\ta\t");
  ASSERT_TRUE(reader.Next(text));
  EXPECT_EQ(ExportLine(text).Text(1), longText);
  ASSERT_TRUE(reader.Next(text));
  EXPECT_EQ(text, "5\t");
  EXPECT_FALSE(reader.Next(text));
  std::fclose(f);
}

}  // namespace
}  // namespace mv
