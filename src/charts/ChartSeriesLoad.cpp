/*
 * Loads a chart window's panels and values into the chart control. SelectChartSymbol picks the
 * symbol or sector index from the window's fixed symbol or its view combos. SeriesLoad::Run then
 * saves the panel edges, clears the control, sets the price style and reads the bars, then walks
 * the panels in list order, dispatching each value by kind. For non-standard styles it may add a
 * hidden volume panel, then lays out the panels, chooses the visible range and refreshes. Series
 * names go through used_, so they stay distinct within one load.
 */
#include "charts/ChartSeriesLoad.h"

#include <algorithm>
#include <cstdio>
#include <unordered_set>
#include <vector>

#include "charts/ChartEvaluation.h"
#include "charts/ChartRefresh.h"
#include "core/Dates.h"
#include "core/FixedText.h"
#include "core/Keywords.h"
#include "core/LinkList.h"
#include "db/LocalHandle.h"
#include "db/RecordOps.h"
#include "db/SecuritiesRecords.h"
#include "db/TableHandle.h"
#include "prices/PriceFile.h"
#include "prices/SectorIndexes.h"
#include "shell/Startup.h"

namespace mv {
namespace {

constexpr int kSymSymbolTag = 1;  // "key1", UPPER(symbol)
// The longest alternate symbol text looked up as a symbol.
constexpr size_t kAlternateSymbolLength = 26;

// The ident of the security with that symbol, read under the database lock; false when none.
bool FindChartSecurity(const std::string& symbol, int32_t& ident) {
  SecurityRecord security{};
  // The symbol must be non-empty and must fit the record's fixed field with room left over, else
  // the lookup is skipped.
  if (symbol.empty() || symbol.size() >= sizeof security.symbol) return false;
  CopyFixedText(security.symbol, symbol);
  // The lock is held until local leaves scope, which covers the table check and the cbchain
  // lookup.
  LockedLocalHandle local(&SecuritiesDb);
  if (!local.Has(TABLE_SYM)) return false;
  std::string error;
  if (cbchain(nullptr, local.get(), &security, nullptr, kSymSymbolTag, &error) != 0) return false;
  ident = security.ident;
  return true;
}

// Bars of a symbol's price file or of a sector index at the periodicity; empty when none.
std::vector<Prices> ReadSymbolBars(int32_t ident, int periodicity, LinkList* dates) {
  // An ident of 0 or below means no price file, which gives an empty result without reading.
  const int32_t count = ident > 0 ? CountPriceBars(ident) : 0;
  if (count <= 0) return {};
  // The buffer holds ten records beyond count, and the read asks for count. It is then cut to the
  // records actually read; a negative read leaves it empty.
  std::vector<Prices> bars(static_cast<size_t>(count) + 10);
  const int read = ReadPriceFile(nullptr, ident, nullptr, bars.data(), count, periodicity, dates);
  bars.resize(static_cast<size_t>(std::max(read, 0)));
  return bars;
}

std::vector<Prices> ReadIndexBars(std::string name, int periodicity, LinkList* dates) {
  // Slashes become blanks before the index name is counted and read.
  std::replace(name.begin(), name.end(), '/', ' ');
  const int count = CountSectorIndexRecords(name);
  if (count <= 0) return {};
  std::vector<Prices> bars(static_cast<size_t>(count) + 10);
  const int read = ReadSectorIndexBars(name, bars.data(), count, periodicity, dates);
  bars.resize(static_cast<size_t>(std::max(read, 0)));
  return bars;
}

// Shows records by the visible bar count: -1 all, else the last `visible` records.
void ShowLastRecords(ChartControl& control, int32_t visible) {
  if (visible == -1) {
    control.showAll();
    return;
  }
  const int all = control.recordCount();
  control.setLastVisible(all);
  control.setFirstVisible(std::max(all - visible + 1, 1));
}

// One load: its bars, names, counters and what the steps remember for later ones.
class SeriesLoad {
 public:
  SeriesLoad(ChartWindow& window, ChartControl& control, const ChartSymbolSelection& selection)
      : window_(window), control_(control), selection_(selection), settings_(window.settings) {}

  ChartLoadOutcome Run();

 private:
  // Styles 1 to 7 are the non-standard ones; SetPriceStyle maps every unknown style to 0, so this
  // test matches what the control was given.
  bool NonStandard() const { return style_ >= 1 && style_ <= 7; }
  void SetPriceStyle();
  void LoadPanel(ChartPanel& panel, int index, bool lastPanel);
  // The bars a price or volume value draws and the symbol its series are named after.
  const Prices* ValueBars(const ChartValue& value, std::string& symbol);
  // The bar date is an integer of the form yyyymmdd: /10000 gives the year, /100 % 100 the month
  // and % 100 the day. Each bar is placed at 12:30.
  double DateOf(const Prices& bar) const {
    return control_.dateValue(bar.date / 10000, bar.date / 100 % 100, bar.date % 100, 12, 30, 0);
  }
  void AddPrice(ChartValue& value, int panel);
  void AddVolume(ChartValue& value, int panel);
  void AddCalculation(ChartValue& value, int panel);
  void AddIndicator(ChartValue& value, int panel);
  void StyledSeries(const std::string& name, int type, int panel, int32_t colour, int weight);
  void AfterValue();
  void RecalculateLayout();
  ChartLoadOutcome VisibleRange();

  ChartWindow& window_;
  ChartControl& control_;
  const ChartSymbolSelection& selection_;
  const ChartSettings& settings_;
  int style_ = 0;
  LinkList dates_;
  std::vector<Prices> bars_;
  int32_t count_ = 0;
  std::vector<Prices> otherBars_;  // another symbol's bars laid onto the chart's dates
  std::unordered_set<std::string> used_;
  int emptyCount_ = 0;
  int zeroCount_ = 0;
  int signalCount_ = 0;
  bool recalculate_ = false;
  bool anyValue_ = false;
  bool pricesDrawn_ = false;  // a price value was drawn (the only one with a non-standard style)
  bool volumeValue_ = false;
  bool indicatorValue_ = false;
  std::string volumeName_;  // the ".VOLUME" name prepared with the prices
  int32_t focusStart_ = -1, focusEnd_ = -1;  // bar indexes of the focus period; -1 when not met
  // Per control panel: the type of the price series drawn in it (0 for none).
  std::vector<int> priceTypeOfPanel_;
  std::vector<int> panelIndexes_;  // the control panel of each panel of the list
};

// Reads the style from the settings and passes the style's sizes from the matching settings fields
// to the control. Unknown styles fall back to standard in both style_ and the control.
void SeriesLoad::SetPriceStyle() {
  style_ = settings_.displayStyle;
  switch (style_) {
    case kStylePointAndFigure:
      control_.setPriceStyle(style_);
      control_.setStyleSize(1, settings_.pfBoxSize);
      control_.setStyleSize(2, settings_.pfReversal);
      break;
    case kStyleRenko:
      control_.setPriceStyle(style_);
      control_.setStyleSize(1, settings_.renkoBoxSize);
      break;
    case kStyleKagi:
      control_.setPriceStyle(style_);
      control_.setStyleSize(1, settings_.kagiReversal);
      control_.setStyleSize(2, settings_.kagiPointsOrPercent);
      break;
    case kStyleThreeLineBreak:
      control_.setPriceStyle(style_);
      control_.setStyleSize(1, settings_.breakSize);
      break;
    case kStyleEquivolume:
    case kStyleEquivolumeShadow:
    case kStyleCandleVolume:
      control_.setPriceStyle(style_);
      break;
    default:
      style_ = 0;
      control_.setPriceStyle(0);
      break;
  }
}

// A value with an alternate source, in standard style, draws another series aligned to the chart's
// own bars. The alternate text is first tried as a security symbol of at most 26 characters, then
// as a sector index name after its placeholders are resolved. The returned pointer refers to
// otherBars_, which the next call reassigns.
const Prices* SeriesLoad::ValueBars(const ChartValue& value, std::string& symbol) {
  symbol = selection_.symbolText;
  if (value.alternate == 0 || NonStandard()) return bars_.data();
  std::vector<Prices> other;
  int32_t ident = 0;
  if (value.alternateText.size() <= kAlternateSymbolLength && FindChartSecurity(value.alternateText, ident)) {
    other = ReadSymbolBars(ident, settings_.periodicity, &dates_);
    symbol = value.alternateText;
  } else {
    std::string name = value.alternateText;
    ResolveSectorPlaceholders(window_.exchangeId, name, nullptr, window_.sectorName, nullptr);
    other = ReadIndexBars(name, settings_.periodicity, &dates_);
    symbol = window_.sectorName;
  }
  // Sized like bars_ (count_ plus ten spare records), so the aligned series can be read at every
  // index the chart's bars use.
  otherBars_.assign(static_cast<size_t>(count_) + 10, Prices{});
  AlignSeriesToDates(bars_.data(), count_, other.data(), static_cast<int32_t>(other.size()), otherBars_.data());
  return otherBars_.data();
}

void SeriesLoad::StyledSeries(const std::string& name, int type, int panel, int32_t colour, int weight) {
  control_.addSeries(name, type, panel);
  control_.setSeriesColour(name, colour);
  control_.setLineWeight(name, weight);
}

void SeriesLoad::AddPrice(ChartValue& value, int panel) {
  // In a non-standard style only the first price value of the whole load is drawn; later ones are
  // skipped.
  if (NonStandard() && pricesDrawn_) return;
  int type = kSeriesOhlcBar;
  if (NonStandard()) {
    type = kSeriesCandle;
  } else if (value.displayType == 1) {
    type = kSeriesLine;
  } else if (value.displayType == 2) {
    type = kSeriesCandle;
  } else if (value.displayType == 3) {
    type = kSeriesHlcBar;
  }
  std::string symbol;
  const Prices* bars = ValueBars(value, symbol);
  std::string closeName;
  // The "close" field yields names such as "ABC.CLOSE" or "ABC (2).CLOSE". Cutting the last six
  // characters (".CLOSE") gives the base for the OPEN, HIGH and LOW series of the same set.
  MakeUniqueSeriesName(used_, symbol, "close", closeName, false);
  const std::string base = closeName.substr(0, closeName.size() - 6);  // without ".CLOSE"
  value.seriesName = closeName;
  // Only the first price value sets this name. Later, a non-standard volume value or the hidden
  // volume panel reuses it.
  if (volumeName_.empty()) volumeName_ = base + ".VOLUME";
  const bool line = type == kSeriesLine;
  const int weight = value.lineWeight + 1;
  StyledSeries(base + ".OPEN", type, panel, value.lineColour, weight);
  StyledSeries(base + ".HIGH", type, panel, value.lineColour, weight);
  // Line charts get no LOW series; their LOW values are skipped in the loop below as well.
  if (!line) StyledSeries(base + ".LOW", type, panel, value.lineColour, weight);
  StyledSeries(closeName, type, panel, value.lineColour, weight);
  const std::string open = base + ".OPEN", high = base + ".HIGH", low = base + ".LOW";
  for (int32_t i = 0; i < count_; ++i) {
    const Prices& bar = bars[i];
    // At the chart's own date: an aligned bar carries the date of the bar it copies, or none
    // before the other series' first bar, which is a gap rather than prices of 0.
    const double date = DateOf(bars_[i]);
    const bool gap = bar.date == 0;
    control_.appendValue(open, date, gap ? kChartNoValue : bar.open);
    control_.appendValue(high, date, gap ? kChartNoValue : bar.high);
    if (!line) control_.appendValue(low, date, gap ? kChartNoValue : bar.low);
    control_.appendValue(closeName, date, gap ? kChartNoValue : bar.close);
    const DayNumber day = DateIntToDayNumber(bars_[i].date);
    // The first bar on or after the focus day becomes the start. Clearing the window field makes
    // the focus a one-time use and stops later bars, or later price values, from moving it.
    if (window_.focusFirstDay && day >= window_.focusFirstDay) {
      focusStart_ = i;
      window_.focusFirstDay = 0;
    }
    if (window_.focusLastDay && day >= window_.focusLastDay) {
      focusEnd_ = i;
      window_.focusLastDay = 0;
    }
  }
  pricesDrawn_ = true;
  // The first price value in a control panel decides the panel's type; AddIndicator later reads it
  // to place its markers.
  if (panel >= 0 && panel < static_cast<int>(priceTypeOfPanel_.size()) && !priceTypeOfPanel_[panel]) {
    priceTypeOfPanel_[panel] = type;
  }
}

void SeriesLoad::AddVolume(ChartValue& value, int panel) {
  volumeValue_ = true;
  const int type = value.displayType == 1 ? kSeriesLine : kSeriesHistogram;
  std::string symbol;
  const Prices* bars = ValueBars(value, symbol);
  std::string name;
  // In a non-standard style the volume shares the name prepared with the prices. Inserting it into
  // used_ has no effect when the name is already there.
  if (NonStandard() && !volumeName_.empty()) {
    name = volumeName_;
    used_.insert(name);
  } else {
    MakeUniqueSeriesName(used_, symbol, "volume", name, false);
  }
  value.seriesName = name;
  StyledSeries(name, type, panel, value.lineColour, value.lineWeight + 1);
  for (int32_t i = 0; i < count_; ++i) {
    // A volume of 0 is drawn as no value rather than as zero.
    control_.appendValue(name, DateOf(bars_[i]), bars[i].volume == 0 ? kChartNoValue : static_cast<double>(bars[i].volume));
  }
}

void SeriesLoad::AddCalculation(ChartValue& value, int panel) {
  // Calculations are drawn only in the standard and the volume-based styles.
  if (style_ != kStyleStandard && style_ != kStyleEquivolume && style_ != kStyleEquivolumeShadow &&
      style_ != kStyleCandleVolume) {
    return;
  }
  ShowLastRecords(control_, settings_.visibleBars);
  std::vector<double> results(static_cast<size_t>(count_) + 10, 0);
  std::vector<uint8_t> valid(static_cast<size_t>(count_) + 10, 0);
  EvaluateChartCalculation(window_, value, bars_.data(), count_, results.data(), valid.data(), selection_.symbolId,
                           &dates_);
  const bool oscillator = value.oscillator != 0;
  std::string name;
  // The name comes from the first 25 characters of the formula without line breaks. The empty
  // field adds no suffix, so repeats get " (2)", " (3)" and so on.
  MakeUniqueSeriesName(used_, CalculationSeriesText(value.formula), "", name, false);
  value.seriesName = name;
  StyledSeries(name, oscillator ? kSeriesHistogram : kSeriesLine, panel, value.lineColour, value.lineWeight + 1);
  std::string zero;
  if (oscillator) {
    // Each oscillator gets its own zero line, named ZERO1, ZERO2 and so on, which cannot be
    // selected.
    zero = "ZERO" + std::to_string(++zeroCount_);
    used_.insert(zero);
    control_.addSeries(zero, kSeriesLine, panel);
    control_.setLineWeight(zero, 1);
    control_.setSeriesColour(zero, value.zeroColour);
    control_.setSelectable(kSeriesLine, zero, false);
  }
  for (int32_t i = 0; i < count_; ++i) {
    const double date = DateOf(bars_[i]);
    // Only results marked valid are drawn; other records are left without a value.
    control_.appendValue(name, date, valid[i] == kChartMark ? results[i] : kChartNoValue);
    if (oscillator) control_.appendValue(zero, date, 0);
  }
  if (oscillator && value.downColour != value.lineColour) {
    for (int32_t i = 0; i < count_; ++i) {
      // Records are counted from 1, so bar i is record i + 1. Only valid negative results take the
      // down colour.
      if (valid[i] == kChartMark && results[i] < 0) control_.setRecordColour(i + 1, name, value.downColour);
    }
  }
}

void SeriesLoad::AddIndicator(ChartValue& value, int panel) {
  // Indicators need a price series already drawn in the same control panel. Values are stored by
  // kind, so a panel's price values come before its indicators.
  if (NonStandard() || panel < 0 || panel >= static_cast<int>(priceTypeOfPanel_.size()) ||
      !priceTypeOfPanel_[panel]) {
    return;
  }
  indicatorValue_ = true;
  // Marker sets are named 0Signals, 1Signals and so on, in the order they are added during the
  // load.
  const std::string name = std::to_string(signalCount_++) + "Signals";
  used_.insert(name);
  value.seriesName = name;
  ShowLastRecords(control_, settings_.visibleBars);
  std::vector<uint8_t> entries(static_cast<size_t>(count_) + 10, 0), exits(static_cast<size_t>(count_) + 10, 0);
  EvaluateChartIndicator(window_, value, nullptr, bars_.data(), count_, entries.data(), exits.data(),
                         selection_.symbolId, &dates_);
  const bool isShort = value.shortSide != 0;
  const std::string entryLabel = isShort ? "Sell Short" : "Buy";
  const std::string exitLabel = isShort ? "Buy To Cover" : "Sell";
  const bool swapped = value.buySellText == 1 && isShort;
  const bool atClose = priceTypeOfPanel_[panel] == kSeriesLine;
  const int entryCode = MarkerColorCode(value.entryColour, 0, value.buySellText, value.shortSide);
  const int exitCode = MarkerColorCode(value.exitColour, 1, value.buySellText, value.shortSide);
  for (int32_t i = 0; i < count_; ++i) {
    const Prices& bar = bars_[i];
    if (entries[i] == kChartMark) {
      // Over a line chart markers sit at the close. Otherwise entries sit at the low and exits at
      // the high, with the two swapped when buySellText is 1 on the short side.
      const double place = atClose ? bar.close : swapped ? bar.high : bar.low;
      control_.addMarker(panel, place, i + 1, entryCode, name, entryLabel);
    }
    if (exits[i] == kChartMark) {
      const double place = atClose ? bar.close : swapped ? bar.low : bar.high;
      control_.addMarker(panel, place, i + 1, exitCode, name, exitLabel);
    }
  }
}

// Runs once, after the first value of kinds 0 to 3. It shows the last two records: with 200
// records the first shown is 199 and the last is 200.
void SeriesLoad::AfterValue() {
  if (anyValue_) return;
  anyValue_ = true;
  const int all = control_.recordCount();
  control_.setLastVisible(all);
  control_.setFirstVisible(std::max(all - 1, 1));
}

void SeriesLoad::LoadPanel(ChartPanel& panel, int index, bool lastPanel) {
  const int controlPanel = control_.addPanel();
  panelIndexes_.push_back(controlPanel);
  if (controlPanel >= static_cast<int>(priceTypeOfPanel_.size())) priceTypeOfPanel_.resize(controlPanel + 1, 0);
  // The saved edges come from before removeAll. The first panel's top and the last panel's bottom
  // are left to the control. Any panel without both saved edges makes Run lay out every panel from
  // its height.
  if (panel.savedTop == -1 || panel.savedBottom == -1) {
    recalculate_ = true;
  } else {
    if (index != 0) control_.setPanelTop(controlPanel, panel.savedTop);
    if (!lastPanel) control_.setPanelBottom(controlPanel, panel.savedBottom);
  }
  if (panel.values.empty()) {
    // A panel without values still gets a series, named EMPTY, EMPTY1, EMPTY2 and so on, with no
    // value at any record, so that the panel exists in the control.
    const std::string name = emptyCount_ == 0 ? std::string("EMPTY") : "EMPTY" + std::to_string(emptyCount_);
    ++emptyCount_;
    used_.insert(name);
    control_.addSeries(name, kSeriesLine, controlPanel);
    control_.setSeriesColour(name, settings_.calculationLineColour);
    for (int32_t i = 0; i < count_; ++i) control_.appendValue(name, DateOf(bars_[i]), kChartNoValue);
    return;
  }
  for (ChartValue& value : panel.values) {
    switch (value.kind) {
      case 0:
        AddPrice(value, controlPanel);
        break;
      case 1:
        AddVolume(value, controlPanel);
        break;
      case 2:
        AddCalculation(value, controlPanel);
        break;
      case 3:
        AddIndicator(value, controlPanel);
        break;
      default:
        // Skips AfterValue, so drawings never trigger the first-value view.
        continue;  // drawings add no series
    }
    AfterValue();
  }
}

void SeriesLoad::RecalculateLayout() {
  const int panels = control_.panelCount();
  // The full height is taken from the last control panel's bottom. With a height of 400 and list
  // heights 50, 30 and 20, the panels span 0 to 200, 200 to 320 and 320 to 400.
  const int height = panels > 0 ? control_.panelBottom(panels - 1) + 1 : 0;
  int sum = 0;
  for (size_t i = 0; i < window_.panels.size() && i < panelIndexes_.size(); ++i) {
    // Each bottom is computed from the running sum, so each panel starts where the previous one
    // ended.
    const int bottom = sum + static_cast<int>(window_.panels[i].height * height / 100);
    control_.setPanelTop(panelIndexes_[i], sum);
    control_.setPanelBottom(panelIndexes_[i], bottom);
    sum = bottom;
  }
}

ChartLoadOutcome SeriesLoad::VisibleRange() {
  ChartLoadOutcome outcome;
  // Point and figure always shows all records.
  const int32_t visible = style_ == kStylePointAndFigure ? -1 : settings_.visibleBars;
  if (focusStart_ >= 0 || focusEnd_ >= 0) {
    // The period's bars with room either side, as records from 1. A period without a start met
    // starts at the first bar; one whose end lies after the last bar ends at the last bar.
    const int32_t m = control_.recordCount();
    const int32_t k = std::clamp(focusStart_, 0, std::max(m - 1, 0));
    const int32_t l = focusEnd_ < k || focusEnd_ > m - 1 ? std::max(m - 1, k) : focusEnd_;
    // With 300 records, a start of 100 and an end of 140, k is 100, l is 140 and pad is max(41 /
    // 2, 20) = 20. That shows records 81 to 161.
    const int32_t pad = std::max((l - k + 1) / 2, 20);
    control_.setFirstVisible(std::max(k - pad, 0) + 1);
    control_.setLastVisible(std::min(l + pad, m - 1) + 1);
    outcome.scrollBarSet = true;
    outcome.scrollBar = ResetChartScrollBar(control_.recordsInView(), control_.recordCount(), control_.firstVisible());
    return outcome;
  }
  ShowLastRecords(control_, visible);
  outcome.scrollToEnd = true;
  return outcome;
}

ChartLoadOutcome SeriesLoad::Run() {
  for (ChartPanel& panel : window_.panels) {
    // The control forgets panel edges on removeAll, so they are read first by each panel's number.
    panel.savedTop = control_.panelTop(panel.number);
    panel.savedBottom = control_.panelBottom(panel.number);
  }
  control_.removeAll();
  SetPriceStyle();

  // These fields are set before any bars are read, because ValueBars uses the window's exchange
  // and sector names.
  window_.sectorName = selection_.sectorText;
  window_.symbolName = selection_.symbolText;
  window_.exchangeId = selection_.exchangeId;
  bars_ = selection_.isSectorIndex ? ReadIndexBars(selection_.sectorIndexName, settings_.periodicity, &dates_)
                                   : ReadSymbolBars(selection_.symbolId, settings_.periodicity, &dates_);
  count_ = static_cast<int32_t>(bars_.size());
  TrimRepeatedTrailingBars(bars_.data(), count_);
  // Without bars, the default outcome is returned and the control is left empty.
  if (count_ <= 0) return {};
  // Restores ten spare records past count_, like the read buffers and otherBars_.
  bars_.resize(static_cast<size_t>(count_) + 10);

  for (size_t i = 0; i < window_.panels.size(); ++i) {
    LoadPanel(window_.panels[i], static_cast<int>(i), i + 1 == window_.panels.size());
  }

  // Non-standard styles draw from a volume series. When no volume value supplied one, a hidden
  // histogram is added in its own panel, named after the prices or else with a dotted ".VOLUME".
  // The layout is then always recalculated.
  if (NonStandard() && !volumeValue_) {
    const int panel = control_.addPanel();
    std::string name = volumeName_;
    if (name.empty()) MakeUniqueSeriesName(used_, selection_.symbolText, "volume", name, true);
    control_.addSeries(name, kSeriesHistogram, panel);
    control_.setSeriesColour(name, settings_.volumeLineColour);
    control_.setLineWeight(name, 3);
    control_.setSeriesVisible(name, false);
    for (int32_t i = 0; i < count_; ++i) control_.appendValue(name, DateOf(bars_[i]), bars_[i].volume);
    RecalculateLayout();
  } else if (recalculate_) {
    RecalculateLayout();
  }

  const ChartLoadOutcome outcome = VisibleRange();
  // Indicator markers need the refresh path of the chosen method; other loads only refresh.
  if (!indicatorValue_) {
    control_.refresh();
  } else if (ChartRefreshFor(ChartRefreshEvent::SeriesLoadedWithIndicator, NewChartsMethod.load() != 0) ==
             ChartRefreshAction::PostRefresh) {
    PostChartRefresh(&control_);
  } else {
    control_.applyAndRedraw();
  }
  return outcome;
}

}  // namespace

// Drops carriage returns and line feeds, then keeps at most the first 25 characters.
std::string CalculationSeriesText(const std::string& formula) {
  std::string text;
  for (char ch : formula) {
    if (ch != '\r' && ch != '\n') text += ch;
  }
  return text.substr(0, 25);
}

ChartSymbolSelection SelectChartSymbol(const ChartWindow& window) {
  ChartSymbolSelection selection;
  // A fixed-symbol chart ignores the combos and always counts as all securities.
  if (window.fixedSymbol) {
    selection.symbolId = window.fixedSymbolId;
    selection.exchangeId = window.fixedExchangeId;
    selection.symbolText = window.fixedSymbolName;
    selection.sectorText = "All Securities";
    return selection;
  }
  const ChartViewCombos& view = window.view;
  const bool symbolRow = view.symbolIndex >= 0 && view.symbolIndex < static_cast<int>(view.symbols.size());
  // Nonzero user data on the symbol combo marks the selected row as a sector index, read under the
  // selected text.
  if (view.symbolUserData != 0 && symbolRow) {
    const std::string name = SelectedChartSymbol(view);
    selection.isSectorIndex = true;
    selection.sectorIndexName = selection.sectorText = selection.symbolText = name;
    return selection;
  }
  if (symbolRow) {
    const ChartSymbolComboRow& row = view.symbols[static_cast<size_t>(view.symbolIndex)];
    if (row.record) {
      selection.symbolId = row.record->ident;
      selection.exchangeId = row.record->exchange;
    }
    selection.symbolText = SelectedChartSymbol(view);
  }
  const int sector = view.sectorIndex;
  // Sector rows 0 and 1 mean all securities, and row 2 takes the symbol's own text. A negative
  // index leaves the sector text empty.
  if (sector == 0 || sector == 1) {
    selection.sectorText = "All Securities";
  } else if (sector == 2) {
    selection.sectorText = SelectedChartSymbol(view);
  } else if (sector > 2) {
    selection.sectorText = SelectedChartSector(view);
  }
  return selection;
}

ChartLoadOutcome LoadChartSeries(ChartWindow& window, ChartControl& control, const ChartSymbolSelection& selection) {
  SeriesLoad load(window, control, selection);
  return load.Run();
}

ChartLoadOutcome LoadAllChartSeries(ChartWindow& window, ChartControl& control) {
  const ChartSymbolSelection selection = SelectChartSymbol(window);
  const ChartLoadOutcome outcome = LoadChartSeries(window, control, selection);
  // Refreshes once more after the load, whichever refresh the load itself chose.
  control.refresh();
  return outcome;
}

}  // namespace mv
