// The formula editor's text rules without a widget: the colouring scan over the real name
// tables, stored line ends, sample formulas and the strategy copy text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/LookupCache.h"
#include "formula/FormulaEditorText.h"

namespace mv {
namespace {

class FormulaScan : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    LoadPriceNames();
    LoadReservedVariables();
    LoadFunctionNames({"myavg"});
  }
  // The ranges as (text, kind) pairs, easier to read than positions.
  static std::vector<std::pair<std::string, int>> Scan(const std::string& text) {
    std::vector<std::pair<std::string, int>> out;
    for (const FormulaTextRange& r : ScanFormulaText(text, ClassifyFormulaWord)) {
      out.emplace_back(text.substr(r.first, r.last - r.first + 1), r.kind);
    }
    return out;
  }
};

using Ranges = std::vector<std::pair<std::string, int>>;

TEST_F(FormulaScan, HighAndLowAreFunctionsOnlyBeforeAParenthesis) {
  EXPECT_EQ((Ranges{{"high", FORMULA_PRICE}, {"ref", FORMULA_FUNCTION}, {"high", FORMULA_PRICE}}),
            Scan("high > ref(high, 1)"));
  // Blanks and line ends may stand between the name and "("; a tab may not.
  EXPECT_EQ((Ranges{{"HIGH", FORMULA_FUNCTION}}), Scan("HIGH \r\n (20)"));
  EXPECT_EQ((Ranges{{"low", FORMULA_PRICE}}), Scan("low\t(20)"));
  EXPECT_EQ((Ranges{{"Low", FORMULA_FUNCTION}, {"close", FORMULA_PRICE}}), Scan("Low(close,5)"));
}

TEST_F(FormulaScan, ClassesWordsByTheNameTables) {
  EXPECT_EQ((Ranges{{"mov", FORMULA_FUNCTION}, {"close", FORMULA_PRICE}, {"$entryprice", FORMULA_MACRO},
                    {"MyAvg", FORMULA_FUNCTION}}),
            Scan("mov(close,20,s) < $entryprice*MyAvg(x)"));
  // Words end at each listed separator, not at others such as "." or "&".
  EXPECT_EQ((Ranges{{"close", FORMULA_PRICE}, {"open", FORMULA_PRICE}}), Scan("close;open>close.x"));
}

TEST_F(FormulaScan, CommentsAndQuotes) {
  const struct {
    const char* text;
    Ranges ranges;
  } cases[] = {
      // A line comment stops before its line end; words inside it are not classed.
      {"close // high open\r\nopen", {{"close", FORMULA_PRICE}, {"// high open", FORMULA_COMMENT}, {"open", FORMULA_PRICE}}},
      // A block comment keeps its "*/"; a word touching it is classed.
      {"close/* high\n */open", {{"close", FORMULA_PRICE}, {"/* high\n */", FORMULA_COMMENT}, {"open", FORMULA_PRICE}}},
      // Quotes include both marks and may hold comment starts.
      {"symbol(\"IBM // x\") close", {{"symbol", FORMULA_FUNCTION}, {"\"IBM // x\"", FORMULA_QUOTED}, {"close", FORMULA_PRICE}}},
      // Open ones run to the end of the text.
      {"open /* close", {{"open", FORMULA_PRICE}, {"/* close", FORMULA_COMMENT}}},
      {"open \"close", {{"open", FORMULA_PRICE}, {"\"close", FORMULA_QUOTED}}},
      {"open // close", {{"open", FORMULA_PRICE}, {"// close", FORMULA_COMMENT}}},
      // "/*" inside a line comment does not open a block comment.
      {"// a /* b\nclose", {{"// a /* b", FORMULA_COMMENT}, {"close", FORMULA_PRICE}}},
      {"", {}},
      {"/", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.ranges, Scan(c.text)) << c.text;
}

TEST_F(FormulaScan, Utf16PositionsMatchTheWidgetText) {
  // A non-ASCII word takes one unit per character and is never a name.
  const std::u16string text = u"\u00e9t\u00e9 close";
  const auto ranges = ScanFormulaText(text, ClassifyFormulaWord);
  ASSERT_EQ(1u, ranges.size());
  EXPECT_EQ((FormulaTextRange{4, 8, FORMULA_PRICE}), ranges[0]);
}

TEST(FormulaEditorText, StoredTextsKeepCrLf) {
  EXPECT_EQ("a\r\nb\r\n\r\nc", ToStoredLineEnds("a\nb\r\n\nc"));
  EXPECT_EQ("\r\n", ToStoredLineEnds("\n"));
  EXPECT_EQ("a\nb\n", FromStoredLineEnds("a\r\nb\n"));
  EXPECT_EQ("x\ry", FromStoredLineEnds("x\ry"));
}

TEST(FormulaEditorText, SampleFormulas) {
  EXPECT_STREQ("// enter at next day's opening price\nref(open, 1)", SampleEntryFormula(0));
  EXPECT_STREQ("// exit if price drops 5% below entry price (for long positions)\n$entryprice * 0.95",
               SampleExitFormula(2));
  EXPECT_EQ(nullptr, SampleEntryFormula(3));
  EXPECT_EQ(nullptr, SampleExitFormula(-1));
}

TEST(FormulaEditorText, ColourSettings) {
  EXPECT_EQ((std::vector<int32_t>{262, 265, 266, 263, 262, 264, 269}),
            (std::vector<int32_t>{FormulaColourSetting(0), FormulaColourSetting(1), FormulaColourSetting(2),
                                  FormulaColourSetting(3), FormulaColourSetting(4), FormulaColourSetting(5),
                                  FormulaColourSetting(6)}));
}

StrategyCopy FullCopy() {
  StrategyCopy c;
  c.entryFormula = "cross(close, mov(close, %len%, s))\r\n// long";
  c.exitFormula = "$entryprice * 1.1";
  c.useFirstTrade = 1;
  c.useLastTrade = 0;
  c.group1 = "Trend";
  c.group3 = "G3";
  c.hideStrategy = 1;
  c.variables = "len,10,50,5";
  c.rankByCustomFormula = 1;
  c.rankOrder = 2;
  c.rankFormula = "rsi(14)";
  c.entryOrderType = 3;
  c.entryPriceFormula = "open";
  c.exitOrderType = 1;
  c.exitPriceFormula = "close";
  c.exitRule = 1;
  c.longShort = 2;
  c.ruleGroup1 = "R1";
  c.ruleGroup2 = "R2";
  c.ruleGroup3 = "R3";
  return c;
}

TEST(StrategyCopyText, RoundTripsAllFields) {
  const StrategyCopy c = FullCopy();
  const std::string text = BuildStrategyCopyText(c);
  EXPECT_EQ(
      "cross(close, mov(close, %len%, s))\r\n// long\v$entryprice * 1.1\v1\v0\vTrend\v\vG3\v1\vlen,10,50,5\v1\v2\v"
      "rsi(14)\v3\vopen\v1\vclose\v1\v2\vR1\vR2\vR3",
      text);
  EXPECT_EQ(c, ParseStrategyCopyText(text));
}

TEST(StrategyCopyText, LimitsAndMissingControls) {
  StrategyCopy c;
  c.entryFormula = std::string(4100, 'a');
  c.exitFormula = "close   ";
  c.group1 = std::string(120, 'g');
  c.rankFormula = std::string(5001, 'r');
  const StrategyCopy back = ParseStrategyCopyText(BuildStrategyCopyText(c));
  EXPECT_EQ(4096u, back.entryFormula.size());
  EXPECT_EQ("close", back.exitFormula);
  EXPECT_EQ(100u, back.group1.size());
  EXPECT_EQ(5000u, back.rankFormula.size());

  // A dialog without a rank page gives 0, 0 and an empty text in fields 10 to 12.
  StrategyCopy noRank = FullCopy();
  noRank.rankByCustomFormula = RankByCustomFormulaField(false, false, "");
  noRank.rankOrder = 0;
  noRank.rankFormula.clear();
  EXPECT_NE(std::string::npos, BuildStrategyCopyText(noRank).find("\vlen,10,50,5\v0\v0\v\v3\v"));
  // Without the choice control, a rank formula alone decides.
  EXPECT_EQ(1, RankByCustomFormulaField(false, false, "rsi(14)"));
  EXPECT_EQ(0, RankByCustomFormulaField(true, false, "rsi(14)"));
  EXPECT_EQ(1, RankByCustomFormulaField(true, true, ""));

  // A short or foreign text leaves the missing fields empty.
  const StrategyCopy partial = ParseStrategyCopyText("open\vclose\v1");
  EXPECT_EQ("close", partial.exitFormula);
  EXPECT_EQ(1, partial.useFirstTrade);
  EXPECT_EQ("", partial.ruleGroup3);
}

TEST(StrategyCopyText, PasteEmptiesReadOnlyFormulas) {
  const StrategyCopy pasted = PreparedStrategyPaste(FullCopy(), false, true);
  EXPECT_EQ("", pasted.entryFormula);
  EXPECT_EQ("$entryprice * 1.1", pasted.exitFormula);
  EXPECT_EQ("", PreparedStrategyPaste(FullCopy(), true, false).exitFormula);
  EXPECT_TRUE(AppliesExitRule(0));
  EXPECT_TRUE(AppliesExitRule(1));
  EXPECT_FALSE(AppliesExitRule(2));
  EXPECT_TRUE(OffersStrategyCopy(1317));
  EXPECT_FALSE(OffersStrategyCopy(1193));
}

}  // namespace
}  // namespace mv
