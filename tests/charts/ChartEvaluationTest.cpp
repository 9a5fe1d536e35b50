// Chart calculations and indicators worked out through the real formula language and the run
// engine's fill functions: where the entry and exit marks stand (trade dates, all dates, empty
// exit strings, fills inside the bar, the first day to show), what a compile error shows, the
// marker codes, the cut of a flat tail and the alignment of another symbol's bars; and a strategy
// run through the run engine over a price file, whose trades the chart marks bar for bar.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "charts/ChartEvaluation.h"
#include "core/Dates.h"
#include "formula/StrategyTexts.h"
#include "prices/PriceFile.h"
#include "run/EvaluationPassTestSupport.h"
#include "run/TradeSettings.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

// Bars from 2 January 2024 given by their closes: open = close, high and low half a point away.
std::vector<Prices> EvaluationBars(const std::vector<double>& closes) { return test::MakeCloses(closes); }

std::set<int> MarkedBars(const std::vector<uint8_t>& marks) {
  std::set<int> bars;
  for (size_t i = 0; i < marks.size(); ++i) {
    if (marks[i] == kChartMark) bars.insert(static_cast<int>(i));
    else EXPECT_EQ(marks[i], 0) << "bar " << i;
  }
  return bars;
}

std::string MarketOrders(const std::string& entryPrice, const std::string& exitPrice, int32_t exitKind = kOrderMarket) {
  std::string text;
  FormatOrderTypes(text, entryPrice, exitPrice, kOrderMarket, exitKind);
  return text;
}

struct IndicatorMarks {
  std::set<int> entries, exits;
};

IndicatorMarks RunIndicator(const ChartWindow& window, const ChartValue& value, const std::vector<Prices>& bars) {
  std::vector<uint8_t> entries(bars.size() + 10, 0), exits(bars.size() + 10, 0);
  EXPECT_EQ(EvaluateChartIndicator(window, value, nullptr, bars.data(), static_cast<int32_t>(bars.size()),
                                   entries.data(), exits.data(), 0, nullptr),
            0);
  return {MarkedBars(entries), MarkedBars(exits)};
}

ChartValue Indicator(const std::string& entry, const std::string& exit) {
  ChartValue value;
  value.kind = 3;
  value.entry = entry;
  value.exit = exit;
  value.orderTypes = MarketOrders("close", "close");
  return value;
}

// Where marks stand, by the entry and exit strings and the two flags.
TEST(ChartIndicatorMarks, FlagsDecideTheMarkedBars) {
  struct Case {
    const char* label;
    std::vector<double> closes;
    const char* entry;
    const char* exit;
    int tradeDates;
    int allDates;
    std::set<int> entries, exits;
  };
  const std::vector<double> swings = {10, 12, 10, 8, 10, 12, 10, 8, 12};
  const Case cases[] = {
      // Without an exit string no position is held: every bar whose entry is true is marked.
      {"entries only", {10, 12, 12, 10, 12}, "close > 11", "", 0, 0, {1, 2, 4}, {}},
      {"entries only, trade dates", {10, 12, 12, 10, 12}, "close > 11", "", 1, 0, {2, 3}, {}},
      // One position at a time; the entry of the last bar is marked on that bar.
      {"one position", swings, "close > 11", "close < 9", 0, 0, {1, 5, 8}, {3, 7}},
      // Trade dates: marks on the next bar; the last bar's entry signal marks nothing.
      {"trade dates", swings, "close > 11", "close < 9", 1, 0, {2, 6}, {4, 8}},
      // All dates: entries are marked while a position is open, and an exit removes the entry
      // mark of its own bar.
      {"one position, entries while held", {10, 12, 12, 14, 10}, "close > 11", "close > 13", 0, 0, {1}, {3}},
      {"all dates", {10, 12, 12, 14, 10}, "close > 11", "close > 13", 0, 1, {1, 2}, {3}},
      {"all dates, exit bar reopens", {10, 12, 14, 12, 10}, "close > 11", "close > 13", 0, 1, {1, 3}, {2}},
  };
  ChartWindow window;
  for (const Case& c : cases) {
    ChartValue value = Indicator(c.entry, c.exit);
    value.tradeDates = c.tradeDates;
    value.allDates = c.allDates;
    const IndicatorMarks marks = RunIndicator(window, value, EvaluationBars(c.closes));
    EXPECT_EQ(marks.entries, c.entries) << c.label;
    EXPECT_EQ(marks.exits, c.exits) << c.label;
  }
}

// A limit exit that fills inside a bar is marked on that bar, trade dates or not; a market exit
// with trade dates is marked on the next bar.
TEST(ChartIndicatorMarks, ExitFilledInsideTheBarIsMarkedOnIt) {
  // Bar 1 signals the entry; the sell limit of bar 2 is bar 1's close + 0.5 = 12.5, which bar 2's
  // high of 12.7 reaches.
  const std::vector<Prices> bars = test::MakeBars({{10, 10.5, 9.5, 10}, {12, 12.2, 11.8, 12}, {12, 12.7, 11.9, 12.2},
                                                   {12, 12.3, 11.9, 12}, {12, 12.3, 11.9, 12}});
  ChartValue value = Indicator("close > 11 and close < 12.1", "close < 0");
  value.orderTypes = MarketOrders("close", "close + 0.5", kOrderLimit);
  value.tradeDates = 1;
  ChartWindow window;
  IndicatorMarks marks = RunIndicator(window, value, bars);
  EXPECT_EQ(marks.entries, (std::set<int>{2, 4}));
  EXPECT_EQ(marks.exits, (std::set<int>{2}));

  value.tradeDates = 0;
  marks = RunIndicator(window, value, bars);
  EXPECT_EQ(marks.entries, (std::set<int>{1, 3}));
  EXPECT_EQ(marks.exits, (std::set<int>{2}));
}

// Bars before the first day to show are not evaluated: no mark stands before it.
TEST(ChartIndicatorMarks, FirstDayToShowSkipsEarlierBars) {
  const std::vector<Prices> bars = EvaluationBars({12, 12, 12, 12, 12});
  ChartWindow window;
  window.focusFirstDay = DateIntToDayNumber(bars[3].date);
  const IndicatorMarks marks = RunIndicator(window, Indicator("close > 11", ""), bars);
  EXPECT_EQ(marks.entries, (std::set<int>{2, 3, 4}));
}

// A price formula without a value yet (too little history) holds the walk back until it has one.
TEST(ChartIndicatorMarks, PriceFormulaWithoutHistoryWaits) {
  ChartValue value = Indicator("close > 11", "");
  value.orderTypes = MarketOrders("mov(close, 3, s)", "close");
  ChartWindow window;
  const IndicatorMarks marks = RunIndicator(window, value, EvaluationBars({12, 12, 12, 12, 12}));
  EXPECT_EQ(marks.entries, (std::set<int>{2, 3, 4}));
}

// A formula that does not compile shows its message in a box titled "Error" owned by the host
// window, and nothing is marked.
TEST(ChartIndicatorMarks, CompileErrorShowsTheBoxAndMarksNothing) {
  test::RecordingMessageBox boxes;
  ChartWindow window;
  window.hostWindow = reinterpret_cast<WindowHandle>(0x1234);
  for (const auto& [entry, exit] : {std::pair{"close >", "close < 9"}, std::pair{"close > 11", "nosuchthing(3) > 1"}}) {
    const IndicatorMarks marks = RunIndicator(window, Indicator(entry, exit), EvaluationBars({10, 12, 8, 12}));
    EXPECT_TRUE(marks.entries.empty()) << entry;
    EXPECT_TRUE(marks.exits.empty()) << entry;
  }
  const auto shown = boxes.Boxes();
  ASSERT_EQ(shown.size(), 2u);
  for (const auto& box : shown) {
    EXPECT_EQ(box.title, "Error");
    EXPECT_EQ(box.flags & MB_ICONMASK, MB_ICONWARNING);
    EXPECT_FALSE(box.text.empty());
  }
}

// A calculation's value at every bar, valid where the formula has a value, checked against
// the moving average worked out here.
TEST(ChartCalculation, ValuesAndValidFlags) {
  const std::vector<double> closes = {10, 11, 13, 12, 15, 14};
  const std::vector<Prices> bars = EvaluationBars(closes);
  const int32_t n = static_cast<int32_t>(bars.size());
  ChartWindow window;
  ChartValue value;
  value.kind = 2;
  value.formula = "mov(close, 3, s) - open";
  std::vector<double> values(n + 10, -1);
  std::vector<uint8_t> valid(n + 10, 7);
  ASSERT_EQ(EvaluateChartCalculation(window, value, bars.data(), n, values.data(), valid.data(), 0, nullptr), 0);
  for (int32_t i = 0; i < n; ++i) {
    if (i < 2) {
      EXPECT_EQ(valid[i], 0) << i;
      continue;
    }
    EXPECT_EQ(valid[i], kChartMark) << i;
    const double average = (closes[i] + closes[i - 1] + closes[i - 2]) / 3;
    EXPECT_NEAR(values[i], average - bars[i].open, 1e-9) << i;
  }

  // An empty formula, and one that does not compile (silently), leave no valid bar.
  test::RecordingMessageBox boxes;
  for (const char* formula : {"", "mov(close, 3, s) -"}) {
    value.formula = formula;
    ASSERT_EQ(EvaluateChartCalculation(window, value, bars.data(), n, values.data(), valid.data(), 0, nullptr), 0);
    for (int32_t i = 0; i < n; ++i) {
      EXPECT_EQ(valid[i], 0) << formula << " bar " << i;
      EXPECT_EQ(values[i], 0) << formula << " bar " << i;
    }
  }
  EXPECT_EQ(boxes.Count(), 0u);
}

TEST(ChartPlaceholders, IndexSymbolsAndSector) {
  const std::string indexes[3] = {"SPX", "", "NDX"};
  struct Case {
    const char* text;
    const char* sector;
    const char* expected;
  };
  const Case cases[] = {
      {"close > symbol($index1, close)", "", "close > symbol(SPX, close)"},
      // An index symbol that is not set leaves its placeholder as written.
      {"symbol($index2, close) + symbol($index3, close)", "", "symbol($index2, close) + symbol(NDX, close)"},
      {"sector($cursector, close)", "Oil/Gas Drilling", "sector(\"Oil Gas Drilling\", close)"},
      {"$cursector $cursector", "A/B", "\"A B\" \"A B\""},
      // Placeholders are matched with case.
      {"sector($CurSector, close)", "Tech", "sector($CurSector, close)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResolveChartPlaceholders(c.text, indexes, ChartSectorText(c.sector)), c.expected) << c.text;
  }
}

TEST(ChartMarkerCode, ColourIndexAndSides) {
  struct Case {
    int32_t colour;
    int exit;
    int32_t text;
    int32_t isShort;
    int code;
  };
  const Case cases[] = {
      {0x0000FF, 0, 2, 0, 111},  // red entry, no text
      {0x0000FF, 1, 2, 0, 131},  // red exit points down
      {0x0000FF, 1, 2, 1, 131},  // without text the short flag changes nothing
      {0x0000FF, 0, 1, 0, 211},  // with text, long
      {0x0000FF, 0, 1, 1, 331},  // with text, short: the entry (a sale) points down
      {0x0000FF, 1, 1, 1, 311},
      {0x000000, 0, 2, 0, 116},
      {0xFFFFFF, 1, 1, 0, 234},
      {0x800000, 0, 2, 0, 101},
      {0x123456, 0, 2, 0, 100},  // another colour: the exit flag is the index
      {0x123456, 1, 2, 0, 121},
      {0x123456, 0, 1, 1, 320},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MarkerColorCode(c.colour, c.exit, c.text, c.isShort), c.code)
        << std::hex << c.colour << std::dec << " exit " << c.exit << " text " << c.text << " short " << c.isShort;
  }
  // Every colour of the table gets its own index, and codes stay in their ranges.
  const int32_t colours[] = {0x000000, 0x000080, 0x0000FF, 0x008000, 0x008080, 0x00FF00, 0x00FFFF, 0x800000,
                             0x800080, 0x808000, 0x808080, 0xC0C0C0, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
  std::set<int> indexes;
  for (int32_t colour : colours) {
    indexes.insert(MarkerColorCode(colour, 0, 2, 0) - 100);
    for (int exit : {0, 1}) {
      for (auto [text, isShort, low] : {std::tuple{2, 0, 100}, std::tuple{1, 0, 200}, std::tuple{1, 1, 300}}) {
        const int code = MarkerColorCode(colour, exit, text, isShort);
        EXPECT_GE(code, low);
        EXPECT_LE(code, low + 36);
      }
    }
  }
  EXPECT_EQ(indexes.size(), 16u);
  EXPECT_EQ(*indexes.begin(), 1);
  EXPECT_EQ(*indexes.rbegin(), 16);
}

TEST(ChartTrailingBars, FlatTailIsCutToTwenty) {
  struct Case {
    int before;  // bars before the flat run
    int flat;    // bars equal to the last bar, the last included
    int expected;
  };
  // A series flat from its first bar is a price that never moved: it keeps every bar.
  const Case cases[] = {{50, 30, 70}, {50, 19, 69},  {50, 20, 70}, {50, 21, 70},
                        {0, 25, 25},  {0, 249, 249}, {1, 249, 21}, {0, 1, 1}};
  for (const Case& c : cases) {
    std::vector<Prices> bars;
    for (int i = 0; i < c.before; ++i) bars.push_back(Prices{20240101 + i, 0, 10.0 + i, 11.0 + i, 9.0 + i, 10.5 + i, 100, 0});
    for (int i = 0; i < c.flat; ++i) {
      // Only open, high, low and close decide: dates and volumes differ.
      bars.push_back(Prices{20250101 + i, 0, 5, 6, 4, 5.5, 10 + i, 0});
    }
    int32_t count = static_cast<int32_t>(bars.size());
    TrimRepeatedTrailingBars(bars.data(), count);
    EXPECT_EQ(count, c.expected) << c.before << "+" << c.flat;
  }
  int32_t none = 0;
  TrimRepeatedTrailingBars(nullptr, none);
  EXPECT_EQ(none, 0);
}

// The aligned series by date (0 for a zero bar) for chart dates and other dates; each other bar's
// close is its date, so that a carried bar shows where it came from.
std::vector<int32_t> AlignedDates(const std::vector<int32_t>& chartDates, const std::vector<int32_t>& otherDates) {
  std::vector<Prices> chart(chartDates.size()), other(otherDates.size());
  for (size_t i = 0; i < chartDates.size(); ++i) chart[i].date = chartDates[i];
  for (size_t i = 0; i < otherDates.size(); ++i) {
    other[i].date = otherDates[i];
    other[i].close = otherDates[i];
  }
  std::vector<Prices> out(chart.size(), Prices{-1, -1, -1, -1, -1, -1, -1, -1});
  AlignSeriesToDates(chart.data(), static_cast<int32_t>(chart.size()), other.data(), static_cast<int32_t>(other.size()),
                     out.data());
  std::vector<int32_t> dates;
  for (const Prices& p : out) {
    EXPECT_EQ(p.close, p.date);
    dates.push_back(p.date);
  }
  return dates;
}

TEST(ChartAlignment, OtherBarsLaidOntoChartDates) {
  struct Case {
    const char* label;
    std::vector<int32_t> chart, other, expected;
  };
  const Case cases[] = {
      {"same dates", {1, 2, 3}, {1, 2, 3}, {1, 2, 3}},
      // Missing dates carry the previous bar; dates before the first other bar are zero; other
      // bars after the chart's last date are passed over.
      {"gaps and edges", {1, 2, 3, 4, 5, 6}, {2, 3, 5, 7}, {0, 2, 3, 3, 5, 5}},
      // Other bars on dates the chart lacks are dropped: a missing chart date carries the last
      // other bar that falls on a chart date.
      {"other dates between", {1, 3, 5}, {1, 2, 4}, {1, 1, 1}},
      {"no other bars", {1, 2}, {}, {0, 0}},
      {"other all later", {1, 2}, {3, 4}, {0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(AlignedDates(c.chart, c.other), c.expected) << c.label;
}

// A strategy run through the run engine over a price file: every entry and exit of its trades is
// marked by the chart on its fill bar (entries with trade dates), and no other bar is.
TEST(ChartIndicatorMarks, MarksAgreeWithTheBackTest) {
  struct Setup {
    const char* label;
    const char* entry;
    const char* exit;
    int32_t exitKind;
    const char* exitPrice;
  };
  const Setup setups[] = {
      {"market exits", "close > mov(close, 5, s)", "close < mov(close, 5, s)", ORDER_STOP, test::kLongExitStop},
      // A sell limit 2 % above the previous close: exits filled inside their bar, and decided exits
      // whose limit does not fill leave on the next bar.
      {"limit exits", "close > mov(close, 5, s)", "close < mov(close, 5, s)", ORDER_LIMIT, "close * 1.02"},
  };
  // A year of a wavy, drifting price, ended on a falling stretch where no position is open.
  std::vector<double> closes;
  for (int i = 0; i < 260; ++i) closes.push_back(50 + 8 * std::sin(i / 6.0) + 3 * std::sin(i / 2.3) + i * 0.02);
  for (int i = 0; i < 12; ++i) closes.push_back(closes.back() - 0.8);

  for (const Setup& s : setups) {
    test::EvaluationPassHarness h;
    std::vector<test::Ohlc> ohlc;
    for (size_t i = 0; i < closes.size(); ++i) {
      const double c = closes[i];
      const double o = i ? closes[i - 1] + 0.1 : c;
      ohlc.push_back({o, std::max(o, c) + 0.6, std::min(o, c) - 0.6, c});
    }
    const std::vector<Prices> written = test::MakeBars(ohlc);
    h.AddSymbol(7, "WAVE", written);
    h.run.EntryFormula = s.entry;
    h.run.ExitFormula = s.exit;
    h.run.ExitOrderKind = s.exitKind;
    h.run.ExitPriceFormula = s.exitPrice;
    h.Pass();
    const std::vector<TradeRecord> trades = h.Trades();
    ASSERT_GE(trades.size(), 5u) << s.label;

    // The chart reads the same price file.
    const int32_t count = CountPriceBars(7);
    ASSERT_EQ(count, static_cast<int32_t>(written.size()));
    std::vector<Prices> bars(count + 10);
    ASSERT_EQ(ReadPriceFile(nullptr, 7, nullptr, bars.data(), count, 0, nullptr), count);

    const TradeSettings saved = CurrentTradeSettings;
    CurrentTradeSettings = h.settings;
    ChartValue value;
    value.kind = 3;
    value.entry = s.entry;
    value.exit = s.exit;
    FormatOrderTypes(value.orderTypes, h.run.EntryPriceFormula, h.run.ExitPriceFormula, h.run.EntryOrderKind,
                     h.run.ExitOrderKind);
    value.tradeDates = 1;
    ChartWindow window;
    std::vector<uint8_t> entries(count + 10, 0), exits(count + 10, 0);
    EXPECT_EQ(EvaluateChartIndicator(window, value, nullptr, bars.data(), count, entries.data(), exits.data(), 7,
                                     nullptr),
              0);
    CurrentTradeSettings = saved;

    std::set<int32_t> entryDates, exitDates;
    for (const TradeRecord& t : trades) {
      entryDates.insert(t.Detail.buydate);
      exitDates.insert(t.Detail.selldate);
      EXPECT_EQ(t.ExitedAtDataEnd, 0) << s.label;
    }
    std::set<int32_t> markedEntries, markedExits;
    for (int32_t i = 0; i < count; ++i) {
      if (entries[i] == kChartMark) markedEntries.insert(bars[i].date);
      if (exits[i] == kChartMark) markedExits.insert(bars[i].date);
    }
    EXPECT_EQ(markedEntries, entryDates) << s.label;
    EXPECT_EQ(markedExits, exitDates) << s.label;
  }
}

}  // namespace
}  // namespace mv
