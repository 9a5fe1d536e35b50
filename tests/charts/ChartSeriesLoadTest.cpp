// Loading a chart window into the recording chart control over real price files: what is
// selected, the saved panel edges and the height layout, price series by display type, volume
// gaps, calculations with zero lines and down colours, indicator markers with their labels and
// places, alternate symbols on the chart's dates, the focus period and the visible count, and how
// the load ends (repaint, update or a request to the charts thread).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ChartsFixture.h"
#include "charts/ChartEvaluation.h"
#include "charts/ChartRefresh.h"
#include "charts/ChartSeriesLoad.h"
#include "charts/RecordingChart.h"
#include "core/AppState.h"
#include "core/Dates.h"
#include "formula/StrategyTexts.h"
#include "prices/PriceFile.h"
#include "shell/Startup.h"

namespace mv {
namespace {

// A recording control whose last panel, when no edge was set for it, ends at a fixed height, as
// a laid-out control reports.
class LoadRecordingControl : public RecordingChartControl {
 public:
  int height = 400;
  int addPanel() override {
    ++panels_;
    return RecordingChartControl::addPanel();
  }
  void removeAll() override {
    panels_ = 0;
    RecordingChartControl::removeAll();
  }
  int panelBottom(int panel) const override {
    const int bottom = RecordingChartControl::panelBottom(panel);
    return bottom == -1 && panels_ > 0 && panel == panels_ - 1 ? height - 1 : bottom;
  }

  // The logged calls that begin with `prefix`.
  std::vector<std::string> With(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& call : calls) {
      if (call.rfind(prefix, 0) == 0) found.push_back(call);
    }
    return found;
  }

 private:
  int panels_ = 0;
};

// Bars from 1 March 2024 on consecutive days: close 20 + i, open close - 1, high close + 2, low
// close - 3, volume 1000 + i.
std::vector<Prices> LoadBars(int count) {
  std::vector<Prices> bars(static_cast<size_t>(count));
  const DayNumber first = DateIntToDayNumber(20240301);
  for (int i = 0; i < count; ++i) {
    Prices& b = bars[static_cast<size_t>(i)];
    b.date = DayNumberToDateInt(first + i);
    b.close = 20 + i;
    b.open = b.close - 1;
    b.high = b.close + 2;
    b.low = b.close - 3;
    b.volume = 1000 + i;
  }
  return bars;
}

std::string DateArg(const Prices& bar) {
  return ChartArg(ChartDateValue(bar.date / 10000, bar.date / 100 % 100, bar.date % 100, 12, 30, 0));
}

ChartValue PriceValue(int displayType, int32_t colour = 0x00FF00, int weight = 1) {
  ChartValue v;
  v.kind = 0;
  v.displayType = displayType;
  v.lineColour = colour;
  v.lineWeight = weight;
  return v;
}

ChartPanel PanelOf(std::vector<ChartValue> values, double height = 50) {
  ChartPanel panel;
  panel.height = height;
  panel.values = std::move(values);
  return panel;
}

class ChartLoadTest : public test::ChartsFixture {
 protected:
  void SetUp() override {
    test::ChartsFixture::SetUp();
    savedPrices_ = PricesPath;
    PricesPath = data.Path() + "prices/";
    std::filesystem::create_directories(PricesPath);
    savedMethod_ = NewChartsMethod.load();
    window.settings.visibleBars = 100;
    selection.symbolId = 5;
    selection.symbolText = "ab.c";
    selection.sectorText = "Tech/Media";
  }
  void TearDown() override {
    PricesPath = savedPrices_;
    NewChartsMethod = savedMethod_;
    test::ChartsFixture::TearDown();
  }
  void WriteBars(int32_t ident, const std::string& symbol, const std::vector<Prices>& bars) {
    ASSERT_EQ(WritePriceFile(nullptr, ident, symbol, bars.data(), static_cast<int>(bars.size()), 0), 0);
  }
  ChartLoadOutcome Load() { return LoadChartSeries(window, control, selection); }

  ChartWindow window;
  ChartSymbolSelection selection;
  LoadRecordingControl control;

 private:
  std::string savedPrices_;
  int32_t savedMethod_ = 1;
};

TEST(ChartSelection, WhatTheWindowShows) {
  SecurityRecord ibm{};
  ibm.ident = 31;
  ibm.exchange = 4;
  CopyFixedText(ibm.symbol, "IBM");
  const std::vector<ChartSectorRow> sectors = {
      {kChartAllSecuritiesRow, 0}, {kChartAllIndexesRow, -1}, {kChartAllSectorsRow, -2}, {"Computers", 17}};

  ChartWindow fixed;
  fixed.fixedSymbol = true;
  fixed.fixedSymbolId = 9;
  fixed.fixedExchangeId = 2;
  fixed.fixedSymbolName = "MSFT";
  fixed.view.sectors = sectors;
  fixed.view.sectorIndex = 3;
  EXPECT_EQ(SelectChartSymbol(fixed), (ChartSymbolSelection{false, "", 9, "All Securities", "MSFT", 2}));

  // Rows that are names (under "[All Sectors]") select a sector index of that name.
  ChartWindow names;
  names.view.sectors = sectors;
  names.view.sectorIndex = 2;
  names.view.symbolUserData = 1;
  names.view.symbols = {{nullptr, "All Securities"}, {nullptr, "Oil/Gas"}};
  names.view.symbolIndex = 1;
  EXPECT_EQ(SelectChartSymbol(names), (ChartSymbolSelection{true, "Oil/Gas", -1, "Oil/Gas", "Oil/Gas", 0}));

  struct Case {
    int sectorRow;
    int symbolRow;
    ChartSymbolSelection expected;
  };
  const Case cases[] = {
      {0, 0, {false, "", 31, "All Securities", "IBM", 4}},
      {1, 0, {false, "", 31, "All Securities", "IBM", 4}},
      {2, 0, {false, "", 31, "IBM", "IBM", 4}},
      {3, 0, {false, "", 31, "Computers", "IBM", 4}},
      {-1, 0, {false, "", 31, "", "IBM", 4}},
      {3, -1, {false, "", -1, "Computers", "", 0}},
  };
  for (const Case& c : cases) {
    ChartWindow window;
    window.view.sectors = sectors;
    window.view.sectorIndex = c.sectorRow;
    window.view.symbols = {{&ibm, ""}};
    window.view.symbolIndex = c.symbolRow;
    EXPECT_EQ(SelectChartSymbol(window), c.expected) << c.sectorRow << " " << c.symbolRow;
  }
}

// Each display type gives its series type and its fields, in the value's colour and weight,
// with every bar appended at its date and 12:30; the window takes the selection's texts.
TEST_F(ChartLoadTest, PriceSeriesByDisplayType) {
  const std::vector<Prices> bars = LoadBars(6);
  WriteBars(5, "AB.C", bars);
  struct Case {
    int displayType;
    int type;
    bool low;
  };
  for (const Case& c : {Case{0, 500, true}, Case{1, 502, false}, Case{2, 501, true}, Case{3, 506, true}}) {
    control.calls.clear();
    window.panels = {PanelOf({PriceValue(c.displayType, 0x0000FF, 2)}, 100)};
    Load();
    std::vector<std::string> expected;
    for (const char* field : {"OPEN", "HIGH", "LOW", "CLOSE"}) {
      if (!c.low && std::string(field) == "LOW") continue;
      expected.push_back(FormatChartCall("addSeries", {std::string("AB C.") + field, ChartArg(c.type), "0"}) + " -> 1");
    }
    EXPECT_EQ(control.With("addSeries("), expected) << c.displayType;
    EXPECT_EQ(control.With("setSeriesColour(AB C.CLOSE").front(), "setSeriesColour(AB C.CLOSE, 255)");
    EXPECT_EQ(control.With("setLineWeight(AB C.CLOSE").front(), "setLineWeight(AB C.CLOSE, 3)");
    const auto lows = control.With("appendValue(AB C.LOW");
    EXPECT_EQ(lows.size(), c.low ? bars.size() : 0u);
    const auto closes = control.With("appendValue(AB C.CLOSE");
    ASSERT_EQ(closes.size(), bars.size());
    for (size_t i = 0; i < bars.size(); ++i) {
      EXPECT_EQ(closes[i], FormatChartCall("appendValue", {"AB C.CLOSE", DateArg(bars[i]), ChartArg(bars[i].close)}));
    }
    EXPECT_EQ(window.panels[0].values[0].seriesName, "AB C.CLOSE");
  }
  EXPECT_EQ(window.symbolName, "ab.c");
  EXPECT_EQ(window.sectorName, "Tech/Media");
}

// Two price values of one symbol get the plain and the numbered name; with a non-standard style
// only the first is drawn, as candles, and a hidden volume panel is added for the style.
TEST_F(ChartLoadTest, PriceNamesAndNonStandardStyles) {
  const std::vector<Prices> bars = LoadBars(5);
  WriteBars(5, "AB.C", bars);
  window.panels = {PanelOf({PriceValue(0)}), PanelOf({PriceValue(2)})};
  Load();
  EXPECT_EQ(window.panels[0].values[0].seriesName, "AB C.CLOSE");
  EXPECT_EQ(window.panels[1].values[0].seriesName, "AB C (2).CLOSE");
  EXPECT_EQ(control.With("addSeries(AB C (2).OPEN, 501, 1)").size(), 1u);

  control.calls.clear();
  window.settings.displayStyle = kStyleRenko;
  window.settings.renkoBoxSize = 1.5;
  window.settings.volumeLineColour = 0x123456;
  Load();
  EXPECT_EQ(control.With("setPriceStyle(").front(), "setPriceStyle(2)");
  EXPECT_EQ(control.With("setStyleSize("), (std::vector<std::string>{"setStyleSize(1, 1.5)"}));
  EXPECT_EQ(control.With("addSeries("),
            (std::vector<std::string>{"addSeries(AB C.OPEN, 501, 0) -> 1", "addSeries(AB C.HIGH, 501, 0) -> 1",
                                      "addSeries(AB C.LOW, 501, 0) -> 1", "addSeries(AB C.CLOSE, 501, 0) -> 1",
                                      "addSeries(AB C.VOLUME, 503, 2) -> 1"}));
  EXPECT_EQ(control.With("setSeriesVisible("), (std::vector<std::string>{"setSeriesVisible(AB C.VOLUME, false)"}));
  EXPECT_EQ(control.With("setSeriesColour(AB C.VOLUME").front(), "setSeriesColour(AB C.VOLUME, 1193046)");
  EXPECT_EQ(control.With("appendValue(AB C.VOLUME").size(), bars.size());

  // Point and figure sends both sizes; an unknown style sends 0.
  control.calls.clear();
  window.settings.displayStyle = kStylePointAndFigure;
  window.settings.pfBoxSize = 2;
  window.settings.pfReversal = 3;
  Load();
  EXPECT_EQ(control.With("setStyleSize("), (std::vector<std::string>{"setStyleSize(1, 2)", "setStyleSize(2, 3)"}));
  control.calls.clear();
  window.settings.displayStyle = 9;
  Load();
  EXPECT_EQ(control.With("setPriceStyle(").front(), "setPriceStyle(0)");
}

// A volume of 0 is a gap; display type 1 draws a line, any other a histogram.
TEST_F(ChartLoadTest, VolumeWithGaps) {
  std::vector<Prices> bars = LoadBars(4);
  bars[2].volume = 0;
  WriteBars(5, "AB.C", bars);
  for (auto [displayType, type] : {std::pair{1, 502}, std::pair{0, 503}}) {
    control.calls.clear();
    ChartValue volume;
    volume.kind = 1;
    volume.displayType = displayType;
    window.panels = {PanelOf({volume}, 100)};
    Load();
    EXPECT_EQ(control.With("addSeries("),
              (std::vector<std::string>{FormatChartCall("addSeries", {"AB C VOLUME", ChartArg(type), "0"}) + " -> 1"}));
    std::vector<std::string> expected;
    for (const Prices& b : bars) {
      expected.push_back(FormatChartCall(
          "appendValue", {"AB C VOLUME", DateArg(b), ChartArg(b.volume ? static_cast<double>(b.volume) : kChartNoValue)}));
    }
    EXPECT_EQ(control.With("appendValue("), expected);
  }
}

// A calculation's values (checked against the formula worked out here), gaps where it has no
// value, the oscillator's zero line and the down colour of negative records; none with Renko.
TEST_F(ChartLoadTest, CalculationsWithZeroLinesAndDownColours) {
  const std::vector<Prices> bars = LoadBars(6);
  WriteBars(5, "AB.C", bars);
  ChartValue calc;
  calc.kind = 2;
  calc.formula = "close - \r\nref(close, -1) - 1.5";
  calc.lineColour = 0x00FF00;
  calc.oscillator = 1;
  calc.downColour = 0x0000FF;
  calc.zeroColour = 0x808080;
  window.panels = {PanelOf({PriceValue(0)}), PanelOf({calc})};
  Load();
  const std::string name = "CLOSE - REF(CLOSE, -1) - ";  // the first 25 characters
  EXPECT_EQ(window.panels[1].values[0].seriesName, name);
  EXPECT_EQ(control.With("addSeries(" + name), (std::vector<std::string>{"addSeries(" + name + ", 503, 1) -> 1"}));
  EXPECT_EQ(control.With("addSeries(ZERO1"), (std::vector<std::string>{"addSeries(ZERO1, 502, 1) -> 1"}));
  EXPECT_EQ(control.With("setLineWeight(ZERO1"), (std::vector<std::string>{"setLineWeight(ZERO1, 1)"}));
  EXPECT_EQ(control.With("setSeriesColour(ZERO1"), (std::vector<std::string>{"setSeriesColour(ZERO1, 8421504)"}));
  EXPECT_EQ(control.With("setSelectable("), (std::vector<std::string>{"setSelectable(502, ZERO1, false)"}));
  const auto values = control.With("appendValue(" + name);
  ASSERT_EQ(values.size(), bars.size());
  EXPECT_EQ(values[0], FormatChartCall("appendValue", {name, DateArg(bars[0]), ChartArg(kChartNoValue)}));
  for (size_t i = 1; i < bars.size(); ++i) {
    // Each close is one above the last: the value is -0.5 at every bar but the first.
    EXPECT_EQ(values[i], FormatChartCall("appendValue", {name, DateArg(bars[i]), ChartArg(bars[i].close - bars[i - 1].close - 1.5)}));
  }
  EXPECT_EQ(control.With("appendValue(ZERO1").size(), bars.size());
  std::vector<std::string> colours;
  for (size_t i = 1; i < bars.size(); ++i) colours.push_back(FormatChartCall("setRecordColour", {ChartArg(static_cast<int>(i + 1)), name, "255"}));
  EXPECT_EQ(control.With("setRecordColour("), colours);

  // Without the oscillator flag: a line, no zero line, no record colours; the same down colour
  // as the line colour colours nothing either.
  for (auto [oscillator, down] : {std::pair{0, 0x0000FF}, std::pair{1, 0x00FF00}}) {
    control.calls.clear();
    window.panels[1].values[0].oscillator = oscillator;
    window.panels[1].values[0].downColour = down;
    Load();
    EXPECT_EQ(control.With("addSeries(" + name).front(),
              "addSeries(" + name + (oscillator ? ", 503, 1) -> 1" : ", 502, 1) -> 1"));
    EXPECT_EQ(control.With("addSeries(ZERO").size(), oscillator ? 1u : 0u);
    EXPECT_TRUE(control.With("setRecordColour(").empty());
  }

  control.calls.clear();
  window.settings.displayStyle = kStyleRenko;
  Load();
  EXPECT_TRUE(control.With("addSeries(" + name).empty());
}

// Indicator markers: the "%dSignals" key, labels by side, entries at the low and exits at the
// high (the other way round for a short side with text, at the close on a line), only after a
// price value in the same panel.
TEST_F(ChartLoadTest, IndicatorMarkers) {
  // Closes 20 .. 27: the entry is true at 22 and the exit at 25, 26 and 27.
  const std::vector<Prices> bars = LoadBars(8);
  WriteBars(5, "AB.C", bars);
  ChartValue signals;
  signals.kind = 3;
  signals.entry = "close > 21.5 and close < 22.5";
  signals.exit = "close > 24.5";
  FormatOrderTypes(signals.orderTypes, "close", "close", kOrderMarket, kOrderMarket);
  signals.entryColour = 0x008000;
  signals.exitColour = 0x0000FF;
  struct Case {
    int priceType;
    int32_t text;
    int32_t isShort;
    const char* entryLabel;
    const char* exitLabel;
    char entryAt, exitAt;  // 'L' low, 'H' high, 'C' close
  };
  const Case cases[] = {
      {0, 1, 0, "Buy", "Sell", 'L', 'H'},
      {0, 2, 1, "Sell Short", "Buy To Cover", 'L', 'H'},
      {0, 1, 1, "Sell Short", "Buy To Cover", 'H', 'L'},
      {1, 1, 1, "Sell Short", "Buy To Cover", 'C', 'C'},
  };
  for (const Case& c : cases) {
    control.calls.clear();
    ChartValue value = signals;
    value.buySellText = c.text;
    value.shortSide = c.isShort;
    window.panels = {PanelOf({PriceValue(c.priceType), value}, 100)};
    Load();
    auto place = [&](const Prices& b, char at) { return at == 'L' ? b.low : at == 'H' ? b.high : b.close; };
    const std::vector<std::string> expected = {
        FormatChartCall("addMarker", {"0", ChartArg(place(bars[2], c.entryAt)), "3",
                                      ChartArg(MarkerColorCode(0x008000, 0, c.text, c.isShort)), "0Signals", c.entryLabel}),
        FormatChartCall("addMarker", {"0", ChartArg(place(bars[5], c.exitAt)), "6",
                                      ChartArg(MarkerColorCode(0x0000FF, 1, c.text, c.isShort)), "0Signals", c.exitLabel}),
    };
    EXPECT_EQ(control.With("addMarker("), expected) << c.entryLabel << " " << c.text;
    EXPECT_EQ(window.panels[0].values[1].seriesName, "0Signals");
  }

  // An indicator in a panel without prices, or with a non-standard style, places nothing; a
  // second indicator is "1Signals".
  control.calls.clear();
  window.panels = {PanelOf({PriceValue(0), signals, signals}), PanelOf({signals})};
  Load();
  EXPECT_EQ(window.panels[0].values[2].seriesName, "1Signals");
  EXPECT_TRUE(window.panels[1].values[0].seriesName.empty());
  for (const std::string& call : control.With("addMarker(")) EXPECT_EQ(call.rfind("addMarker(0,", 0), 0u) << call;
  control.calls.clear();
  window.settings.displayStyle = kStyleKagi;
  Load();
  EXPECT_TRUE(control.With("addMarker(").empty());
}

// Saved edges come back but for the top of the first panel and the bottom of the last; an edge
// of -1 lays the panels out by their height shares instead.
TEST_F(ChartLoadTest, PanelEdgesAndHeightLayout) {
  WriteBars(5, "AB.C", LoadBars(5));
  window.panels = {PanelOf({PriceValue(0)}, 50), PanelOf({}, 30), PanelOf({}, 20)};
  for (int i = 0; i < 3; ++i) window.panels[i].number = i;
  control.tops = {0, 120, 250};
  control.bottoms = {119, 249, 399};
  Load();
  EXPECT_EQ(control.With("setPanel"),
            (std::vector<std::string>{"setPanelBottom(0, 119)", "setPanelTop(1, 120)", "setPanelBottom(1, 249)",
                                      "setPanelTop(2, 250)"}));
  // The empty panels get their EMPTY series, with no value at every bar.
  EXPECT_EQ(control.With("addSeries(EMPTY"),
            (std::vector<std::string>{"addSeries(EMPTY, 502, 1) -> 1", "addSeries(EMPTY1, 502, 2) -> 1"}));
  EXPECT_EQ(control.With("appendValue(EMPTY1").size(), 5u);

  control.calls.clear();
  control.tops = {0, -1, 250};
  control.bottoms = {119, -1, 399};
  control.height = 301;
  Load();
  // Height 301: 50 % is 150, 30 % is 90, 20 % is 60.
  EXPECT_EQ(control.With("setPanel"),
            (std::vector<std::string>{"setPanelBottom(0, 119)", "setPanelTop(2, 250)", "setPanelTop(0, 0)",
                                      "setPanelBottom(0, 150)", "setPanelTop(1, 150)", "setPanelBottom(1, 240)",
                                      "setPanelTop(2, 240)", "setPanelBottom(2, 300)"}));
}

// The visible range: the last records by the visible count, all of them for -1 or point and
// figure, or a focus period with at least 20 bars on either side.
TEST_F(ChartLoadTest, VisibleRangeAndFocusPeriod) {
  const std::vector<Prices> bars = LoadBars(200);
  WriteBars(5, "AB.C", bars);
  window.panels = {PanelOf({PriceValue(0)}, 100)};
  struct Case {
    int visible;
    int style;
    const char* last;
  };
  for (const Case& c : {Case{100, 0, "setFirstVisible(101)"}, Case{500, 0, "setFirstVisible(1)"},
                        Case{-1, 0, "showAll()"}, Case{100, kStylePointAndFigure, "showAll()"}}) {
    control.calls.clear();
    window.settings.visibleBars = c.visible;
    window.settings.displayStyle = c.style;
    const ChartLoadOutcome outcome = Load();
    EXPECT_TRUE(outcome.scrollToEnd);
    std::vector<std::string> range;
    for (const std::string& call : control.calls) {
      if (call.rfind("setFirstVisible(", 0) == 0 || call.rfind("setLastVisible(", 0) == 0 || call == "showAll()") {
        range.push_back(call);
      }
    }
    // The first value shows the last two records; the range of the count follows.
    ASSERT_GE(range.size(), 3u);
    EXPECT_EQ(range[0], "setLastVisible(200)");
    EXPECT_EQ(range[1], "setFirstVisible(199)");
    EXPECT_EQ(range.back(), c.last) << c.visible;
  }

  // A 10-bar period in the middle: bars 100 to 109.
  control.calls.clear();
  window.settings.displayStyle = 0;
  window.settings.visibleBars = 100;
  window.focusFirstDay = DateIntToDayNumber(bars[100].date);
  window.focusLastDay = DateIntToDayNumber(bars[109].date);
  const ChartLoadOutcome outcome = Load();
  EXPECT_FALSE(outcome.scrollToEnd);
  EXPECT_TRUE(outcome.scrollBarSet);
  EXPECT_EQ(window.focusFirstDay, 0);
  EXPECT_EQ(window.focusLastDay, 0);
  const int first = std::stoi(control.With("setFirstVisible(").back().substr(16));
  const int last = std::stoi(control.With("setLastVisible(").back().substr(15));
  // Records count from 1: bar 100 is record 101.
  EXPECT_LE(first, 101 - 20);
  EXPECT_GE(last, 110 + 20);
  EXPECT_EQ(outcome.scrollBar, ResetChartScrollBar(last - first + 1, 200, first));

  // Periods at the ends: each shows all its bars and never a record past either end. Records
  // count from 1; the period's days may lie beyond the bars.
  const DayNumber lastDay = DateIntToDayNumber(bars[199].date);
  const DayNumber firstDay = DateIntToDayNumber(bars[0].date);
  struct Period {
    DayNumber from, to;
    int first, last;  // the records in view
    const char* what;
  };
  const Period periods[] = {
      {lastDay - 4, lastDay, 176, 200, "the last five bars"},
      {lastDay - 9, lastDay + 30, 171, 200, "from bar 191 to after the last bar"},
      {DateIntToDayNumber(bars[150].date), lastDay + 400, 126, 200, "half the chart's tail and beyond"},
      {firstDay, firstDay, 1, 21, "an entry on the very first bar"},
      {firstDay - 10, firstDay + 2, 1, 23, "from before the first bar"},
  };
  for (const Period& p : periods) {
    control.calls.clear();
    window.focusFirstDay = p.from;
    window.focusLastDay = p.to;
    const ChartLoadOutcome end = Load();
    EXPECT_TRUE(end.scrollBarSet) << p.what;
    EXPECT_EQ(control.With("setFirstVisible(").back(), "setFirstVisible(" + std::to_string(p.first) + ")") << p.what;
    EXPECT_EQ(control.With("setLastVisible(").back(), "setLastVisible(" + std::to_string(p.last) + ")") << p.what;
  }
}

// A chart of another symbol's prices: the alternate symbol's bars laid onto the chart's dates
// and named after it; a text that is no symbol is read as a sector index.
TEST_F(ChartLoadTest, AlternateSymbolOnChartDates) {
  const std::vector<Prices> bars = LoadBars(5);
  WriteBars(5, "AB.C", bars);
  std::vector<Prices> other = LoadBars(5);
  for (Prices& b : other) b.close += 100;
  other.erase(other.begin() + 2);  // no bar on the chart's third date
  AddSecurity(8, "XYZ", 0);
  WriteBars(8, "XYZ", other);
  ChartValue alt = PriceValue(1);
  alt.alternate = 1;
  alt.alternateText = "XYZ";
  window.panels = {PanelOf({PriceValue(1), alt}, 100)};
  Load();
  const auto closes = control.With("appendValue(XYZ.CLOSE");
  ASSERT_EQ(closes.size(), bars.size());
  const double expected[] = {120, 121, 121, 123, 124};
  for (size_t i = 0; i < bars.size(); ++i) {
    EXPECT_EQ(closes[i], FormatChartCall("appendValue", {"XYZ.CLOSE", DateArg(bars[i]), ChartArg(expected[i])}));
  }

  // A symbol that starts on the chart's fourth date: no prices before it, a gap rather than 0.
  const std::vector<Prices> later(other.begin() + 2, other.end());
  WriteBars(8, "XYZ", later);
  control.calls.clear();
  Load();
  const auto late = control.With("appendValue(XYZ.");
  ASSERT_EQ(late.size(), 3 * bars.size());  // a line: open, high and close
  for (size_t i = 0; i < bars.size(); ++i) {
    for (int field = 0; field < 3; ++field) {
      const std::string& call = late[3 * i + static_cast<size_t>(field)];
      EXPECT_EQ(call.find(ChartArg(kChartNoValue)) != std::string::npos, i < 3) << call;
    }
  }
  EXPECT_EQ(late[3 * 3 + 2], FormatChartCall("appendValue", {"XYZ.CLOSE", DateArg(bars[3]), ChartArg(123)}));

  // Not a symbol: read as a sector index (none here), named after the sector shown: no prices.
  control.calls.clear();
  window.panels[0].values[1].alternateText = "NOSUCH";
  Load();
  const auto sector = control.With("appendValue(TECH/MEDIA.CLOSE");
  ASSERT_EQ(sector.size(), bars.size());
  EXPECT_EQ(sector[0], FormatChartCall("appendValue", {"TECH/MEDIA.CLOSE", DateArg(bars[0]), ChartArg(kChartNoValue)}));
}

// How a load ends: a repaint; with an indicator the update, or a request to the charts thread
// under the new method; a symbol without prices leaves the chart empty without a message.
TEST_F(ChartLoadTest, RefreshAndEmptyCharts) {
  const std::vector<Prices> bars = LoadBars(30);
  WriteBars(5, "AB.C", bars);
  window.panels = {PanelOf({PriceValue(0)}, 100)};
  Load();
  EXPECT_EQ(control.calls.back(), "refresh()");
  EXPECT_TRUE(control.With("applyAndRedraw(").empty());

  ChartValue signals;
  signals.kind = 3;
  signals.entry = "close > 30";
  window.panels[0].values.push_back(signals);
  NewChartsMethod = 0;
  control.calls.clear();
  Load();
  EXPECT_EQ(control.calls.back(), "applyAndRedraw()");
  NewChartsMethod = 1;
  control.calls.clear();
  Load();
  EXPECT_EQ(control.calls.back(), "nativeHandle()");
  EXPECT_TRUE(control.With("applyAndRedraw(").empty());
  EXPECT_TRUE(control.With("refresh(").empty());

  control.calls.clear();
  selection.symbolId = 77;  // no price file
  Load();
  // The saved edges are read and the chart is cleared; nothing more.
  const auto cleared = std::find(control.calls.begin(), control.calls.end(), "removeAll()");
  ASSERT_NE(cleared, control.calls.end());
  EXPECT_EQ(std::vector<std::string>(cleared, control.calls.end()),
            (std::vector<std::string>{"removeAll()", "setPriceStyle(0)"}));
  EXPECT_EQ(boxes.Count(), 0u);
}

// A flat tail of 20 or more bars is cut to 20 before anything is drawn.
TEST_F(ChartLoadTest, FlatTailIsNotDrawn) {
  std::vector<Prices> bars = LoadBars(60);
  for (size_t i = 30; i < bars.size(); ++i) {
    Prices flat = bars[29];
    flat.date = bars[i].date;
    bars[i] = flat;
  }
  WriteBars(5, "AB.C", bars);
  window.panels = {PanelOf({PriceValue(0)}, 100)};
  Load();
  // Bar 29 and the 30 after it are alike: 31 flat bars, of which 20 stay.
  EXPECT_EQ(control.With("appendValue(AB C.CLOSE").size(), 49u);
}

}  // namespace
}  // namespace mv
