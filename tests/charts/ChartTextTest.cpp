// The chart text: escapes, the settings text, the headers and the values as they are written and
// read, with the defaults that reading applies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "charts/ChartPanels.h"
#include "charts/ChartText.h"

namespace mv {
namespace {

// A settings text whose 36 positions hold distinct values: integers 1001 + i, numbers 2.5 + i.
ChartSettings DistinctSettings() {
  ChartSettings s;
  for (const ChartSettingField& f : ChartSettingFields()) {
    if (f.integer) s.*f.integer = 1000 + f.position;
    else s.*f.number = 0.5 + f.position;
  }
  return s;
}

TEST(ChartTextTest, EscapesAreWrittenAndReadInTheirOrder) {
  struct Case {
    const char* plain;
    const char* stored;
  };
  const std::vector<Case> cases = {
      {"a;b", "a#$7$#b"},
      {"a:b", "a%&3&%b"},
      {"a|b", "a*@5@*b"},
      {"x;:|y;", "x#$7$#%&3&%*@5@*y#$7$#"},
      {"plain text", "plain text"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapeChartText(c.plain), c.stored) << c.plain;
    EXPECT_EQ(UnescapeChartText(c.stored), c.plain) << c.stored;
  }
  // A stored text that already held an escape reads back as the character it stands for.
  EXPECT_EQ(UnescapeChartText("a #$7$# b %&3&% c *@5@* d"), "a ; b : c | d");
}

TEST(ChartTextTest, SettingsTextHasTwentySevenIntegersSixNumbersAndThreeIntegers) {
  ChartSettings s = DistinctSettings();
  std::string expected;
  for (int p = 1; p <= 36; ++p) {
    if (p > 1) expected += ":";
    expected += (p >= 28 && p <= 33) ? std::to_string(p) + ".500000" : std::to_string(1000 + p);
  }
  EXPECT_EQ(FormatChartSettings(s), expected);
  ChartSettings read;
  ParseChartSettings(expected, read);
  EXPECT_EQ(read, s);
}

TEST(ChartTextTest, SettingsTextIsReadByTheRulesOfEachPosition) {
  const ChartSettings before = DistinctSettings();
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::pair<int, double>> expected;  // position, value after reading
  };
  // 36 fields, all "7" except the ones a case changes.
  auto with = [](std::vector<std::pair<int, std::string>> changes, int count = 36) {
    std::vector<std::string> f(count, "7");
    for (auto& [p, v] : changes) f[p - 1] = v;
    std::string out;
    for (size_t i = 0; i < f.size(); ++i) out += (i ? ":" : "") + f[i];
    return out;
  };
  const std::vector<Case> cases = {
      {"bar count before user text colour", with({{24, "250"}, {25, "16777215"}}), {{24, 250}, {25, 16777215}}},
      {"bar count 0 becomes 100", with({{24, "0"}}), {{24, 100}}},
      {"bar count -1 is all bars", with({{24, "-1"}}), {{24, -1}}},
      {"blank 23, 25, 26 keep their values", with({{23, "  "}, {25, ""}, {26, " "}}),
       {{23, 1023}, {25, 1025}, {26, 1026}}},
      {"empty 27 to 34 keep their values", with({{27, ""}, {28, ""}, {33, ""}, {34, ""}}),
       {{27, 1027}, {28, 28.5}, {33, 33.5}, {34, 1034}}},
      {"a blank 27 reads as 0", with({{27, " "}}), {{27, 0}}},
      {"empty 1 to 22 read as 0", with({{1, ""}, {8, ""}, {22, ""}}), {{1, 0}, {8, 0}, {22, 0}}},
      {"numbers with decimals", with({{28, "0.250000"}, {33, "3.000000"}}), {{28, 0.25}, {33, 3}}},
      // A short text (an older chart) assigns 1-22, 24, 35 and 36 and keeps the rest.
      {"short text", with({}, 22),
       {{1, 7}, {22, 7}, {23, 1023}, {24, 100}, {25, 1025}, {27, 1027}, {30, 30.5}, {34, 1034}, {35, 0}, {36, 0}}},
      {"negative right space reads as 0", with({{35, "-4"}}), {{35, 0}}},
  };
  for (const Case& c : cases) {
    ChartSettings s = before;
    ParseChartSettings(c.text, s);
    for (auto [position, value] : c.expected) {
      const ChartSettingField& f = ChartSettingFields()[position - 1];
      const double got = f.integer ? s.*f.integer : s.*f.number;
      EXPECT_EQ(got, value) << c.name << ", position " << position;
    }
  }
  ChartSettings kept = before;
  ParseChartSettings("0", kept);
  EXPECT_EQ(kept, before);
}

ChartValue Calculation(const char* formula) {
  ChartValue v;
  v.kind = 2;
  v.displayType = 1;
  v.lineColour = 0x4080FF;
  v.formula = formula;
  return v;
}

TEST(ChartTextTest, OnePanelWithoutValuesIsItsHeaderAndASemicolon) {
  ChartWindow w;
  w.zoomPosition = 4;
  w.settings = DistinctSettings();
  ChartPanel p;
  p.height = 100.0 / 3.0;
  AddChartPanel(w, p, false);
  const std::string text = FormatChartText(w);
  EXPECT_EQ(text, "0|33.333333|15|||" + FormatChartSettings(w.settings) + "|0|0|0|0|;");

  ChartWindow read;
  ReadChartText(nullptr, text, read);
  ASSERT_EQ(read.panels.size(), 1u);
  EXPECT_DOUBLE_EQ(read.panels[0].height, 33.333333);
  EXPECT_TRUE(read.panels[0].values.empty());
  EXPECT_EQ(read.zoomPosition, 4);
  EXPECT_EQ(read.settings, w.settings);
}

TEST(ChartTextTest, AStoredTwoPanelTextIsReadFieldByField) {
  // First header, the first panel's values, ";", the second header, its values, ";". The panel
  // numbers stored (7 and 3) are ignored; a height of 0 reads as 5.
  const std::string settings = "1:1:1:0:1:0:16777215:8421504:8388608:0:16777215:65280:255:65280:65535:4227327:"
                               "65280:255:2:1:0:0:16711680:100:16777215:16711680:0:0.000000:3.000000:1.000000:"
                               "1.000000:1.000000:3.000000:0:0:0";
  const std::string text =
      "7|60.000000|14|Tech|BRK#$7$#B|" + settings + "|0|0|0|0|" +
      "0:0::Price Grid:2:0:65280::::0:0::1:0:0::0:1:0:0:255:8421504|" +
      "2:0:::1:0:4227327:Mov(C%&3&%20#$7$#E):::0:0::0:0:1::0:0:0:1::|" + ";" +
      "3|0.000000|0|0|0|0|0|0|0|0|" +
      "3:1:IDX*@5@*1::0:0:0::Cross(C,Mov(C,10,S)):C<1:32768:255:Close:0:1:2:00\f0\f1\f:1:2:1:0:0:5:extra|" + ";";
  ChartWindow w;
  ReadChartText(nullptr, text, w);
  EXPECT_EQ(w.zoomPosition, 5);
  EXPECT_EQ(w.settings.gridColour, 8421504);
  EXPECT_EQ(w.settings.priceStyle, 2);
  EXPECT_EQ(w.settings.pfReversal, 3.0);
  ASSERT_EQ(w.panels.size(), 2u);
  EXPECT_EQ(w.panels[0].number, 0);
  EXPECT_EQ(w.panels[1].number, 1);
  EXPECT_DOUBLE_EQ(w.panels[0].height, 60.0);
  EXPECT_DOUBLE_EQ(w.panels[1].height, 5.0);

  ASSERT_EQ(w.panels[0].values.size(), 2u);
  const ChartValue& price = w.panels[0].values[0];
  EXPECT_EQ(price.kind, 0);
  EXPECT_EQ(price.title, "Price Grid");
  EXPECT_EQ(price.displayType, 2);
  EXPECT_EQ(price.lineColour, 65280);
  EXPECT_EQ(price.reservedFlag, 1);
  EXPECT_EQ(price.buySellText, 1);  // stored 1
  EXPECT_EQ(price.zeroColour, 8421504);
  const ChartValue& calc = w.panels[0].values[1];
  EXPECT_EQ(calc.kind, 2);
  EXPECT_EQ(calc.formula, "Mov(C:20;E)");
  EXPECT_EQ(calc.oscillator, 1);
  EXPECT_EQ(calc.buySellText, 1);  // stored 0 reads as 1
  EXPECT_EQ(calc.downColour, 255);  // empty field 22
  EXPECT_EQ(calc.zeroColour, 8421504);  // empty field 23: the chart's grid colour

  ASSERT_EQ(w.panels[1].values.size(), 1u);
  const ChartValue& ind = w.panels[1].values[0];
  EXPECT_EQ(ind.kind, 3);
  EXPECT_EQ(ind.alternate, 1);
  EXPECT_EQ(ind.alternateText, "IDX|1");
  EXPECT_EQ(ind.entry, "Cross(C,Mov(C,10,S))");
  EXPECT_EQ(ind.exit, "C<1");
  EXPECT_EQ(ind.entryColour, 32768);
  EXPECT_EQ(ind.exitColour, 255);
  EXPECT_EQ(ind.snapText, "Close");
  EXPECT_EQ(ind.allDates, 1);
  EXPECT_EQ(ind.lineWeight, 2);
  EXPECT_EQ(ind.orderTypes, "00\f0\f1\f");
  EXPECT_EQ(ind.tradeDates, 1);
  EXPECT_EQ(ind.buySellText, 2);
  EXPECT_EQ(ind.shortSide, 1);
  EXPECT_EQ(ind.downColour, 0);
  EXPECT_EQ(ind.zeroColour, 5);  // the field after the 23rd is ignored
}

TEST(ChartTextTest, ValuesWithoutTheirLastFieldsTakeTheDefaults) {
  // A calculation value's 23 fields with field 19 (buy/sell text), 22 and 23 given per case, cut
  // to `count` fields.
  auto value = [](int count, const char* f19, const char* f22, const char* f23) {
    const std::vector<std::string> f = {"2", "0", "", "", "1", "0", "255", "C", "", "", "0", "0",
                                        "", "0", "0", "0", "", "0", f19, "0", "0", f22, f23};
    std::string out;
    for (int i = 0; i < count; ++i) out += (i ? ":" : "") + f[i];
    return out;
  };
  struct Case {
    std::string value;
    int32_t buySellText, downColour, zeroColour;
  };
  // The chart's grid colour is 0x808080.
  const std::vector<Case> cases = {
      {value(21, "0", "", ""), 1, 255, 0x808080},     // field 19 of 0 reads as 1
      {value(22, "2", "77", ""), 2, 77, 0x808080},    // no field 23: the grid colour
      {value(23, "0", "", "0"), 1, 255, 0},           // empty 22; a zero colour of 0 stays 0
      {value(23, "1", "77", ""), 1, 77, 0x808080},    // an empty field 23
      {"2", 1, 255, 0x808080},                        // the kind alone
  };
  for (const Case& c : cases) {
    ChartWindow w;
    w.settings.gridColour = 0x808080;
    ReadChartText(nullptr, "0|100.000000|19|||0|0|0|0|0|" + c.value + "|;", w);
    ASSERT_EQ(w.panels.size(), 1u);
    ASSERT_EQ(w.panels[0].values.size(), 1u) << c.value;
    const ChartValue& v = w.panels[0].values[0];
    EXPECT_EQ(v.kind, 2) << c.value;
    EXPECT_EQ(v.buySellText, c.buySellText) << c.value;
    EXPECT_EQ(v.downColour, c.downColour) << c.value;
    EXPECT_EQ(v.zeroColour, c.zeroColour) << c.value;
    // A settings text of "0" leaves the window's settings as they were.
    EXPECT_EQ(w.settings.gridColour, 0x808080);
    EXPECT_EQ(w.settings.visibleBars, 0);
  }
  // ParseChartValues (the correction dialog's reading) leaves an empty field 23 at 0.
  const auto items = ParseChartValues("0|100.000000|19|||0|0|0|0|0|" + value(22, "0", "", "") + "|;");
  ASSERT_EQ(items.size(), 12u);
  ASSERT_TRUE(items[10].value);
  EXPECT_EQ(items[10].value->zeroColour, 0);
  EXPECT_EQ(items[10].value->downColour, 255);
  EXPECT_EQ(items[10].value->buySellText, 1);
}

TEST(ChartTextTest, FormulasWithSeparatorsAreEscapedAndReadBackUnchanged) {
  ChartWindow w;
  ChartPanel panel;
  panel.height = 100;
  AddChartPanel(w, panel, false);
  const ChartValue calc = Calculation("If(C>O;1:2)|X");
  ASSERT_EQ(AddChartValue(w, 0, calc), 0);
  const std::string text = FormatChartText(w);
  EXPECT_NE(text.find("If(C>O#$7$#1%&3&%2)*@5@*X"), std::string::npos) << text;
  ChartWindow read;
  ReadChartText(nullptr, text, read);
  ASSERT_EQ(read.panels.size(), 1u);
  ASSERT_EQ(read.panels[0].values.size(), 1u);
  EXPECT_EQ(read.panels[0].values[0].formula, calc.formula);
}

}  // namespace
}  // namespace mv
