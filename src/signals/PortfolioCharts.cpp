/*
 * Draws the portfolio analysis charts on a ChartSurface from the ledger rows, positions and
 * transactions held in PortfolioChartData. BuildPortfolioChart looks up the view's settings slot,
 * clears and sets up the surface, and usually adds one panel. It then hands a shared Draw bundle
 * (surface, data, slot colours, current panel) to one builder and finally applies and redraws.
 * Date-based views plot only end-of-day rows, each at half past noon of its day. The
 * sorted-return, days-held and excursion views use day numbers as a plain sequence axis instead of
 * calendar dates. The file also reads the benchmark's bars and simulates buying the benchmark with
 * the starting equity and later cash flows.
 */
#include "signals/PortfolioCharts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

#include "charts/ChartRefresh.h"
#include "core/Numbers.h"
#include "run/TradeReturns.h"
#include "shell/Startup.h"

namespace mv {

namespace {

// The x of excursion bucket b is this day plus b, so the buckets fall on consecutive days of the
// axis.
constexpr DayNumber kExcursionFirstDay = 730000;
// Buckets above this are clipped to it, and all of those trades share one record.
constexpr int32_t kExcursionLastBucket = 99999;
// The hidden Top series gets points only up to this bucket. A clipped trade (record 100000)
// therefore has no Top point and never raises one.
constexpr int32_t kExcursionLastTop = 99998;

// Maps a view number to the settings slot whose colours it uses. Several views share a slot, and a
// view not listed here draws nothing.
struct ViewSlot {
  int32_t view;
  int32_t slot;
};
constexpr ViewSlot kViewSlots[] = {{4, 0},   {5, 1},   {6, 2},   {7, 3},   {8, 11},  {9, 4},   {10, 5},
                                   {11, 5},  {12, 10}, {13, 14}, {14, 14}, {15, 14}, {16, 15}, {17, 15},
                                   {18, 8},  {19, 8},  {20, 13}, {21, 13}, {22, 12}, {23, 12}, {24, 17}};

// What a builder draws with.
struct Draw {
  // The surface every builder appends to.
  ChartSurface& surface;
  const PortfolioChartData& data;
  // The slot's settings. AddSeries reads value[colourNumber - 1], so colour numbers count from 1.
  ChartSlotSettings colours;
  // The panel that AddSeries puts new series on. BuildUnderwater replaces it with panels of its
  // own.
  int panel = 0;
};

// A null rows or positions pointer reads as an empty list, so builders need no null checks. The
// static empty vector is returned by reference.
const std::vector<PortfolioDayRow>& Rows(const PortfolioChartData& data) {
  static const std::vector<PortfolioDayRow> none;
  return data.rows ? *data.rows : none;
}
const std::vector<PortfolioPosition>& Positions(const PortfolioChartData& data) {
  static const std::vector<PortfolioPosition> none;
  return data.positions ? *data.positions : none;
}

// The end-of-day rows, the only ones the equity and trade views plot.
std::vector<const PortfolioDayRow*> EndOfDayRows(const PortfolioChartData& data) {
  // The pointers stay valid only while the vector behind data.rows lives and is unchanged.
  std::vector<const PortfolioDayRow*> rows;
  for (const PortfolioDayRow& row : Rows(data))
    if (row.EndOfDay) rows.push_back(&row);
  return rows;
}

// Every point sits at half past noon of its day.
double DayX(const ChartSurface& surface, DayNumber day) {
  int month = 0, dayOfMonth = 0, year = 0;
  // DayNumberToYmd fills month, day and year in that order.
  DayNumberToYmd(day, month, dayOfMonth, year);
  return surface.dateX(year, month, dayOfMonth, 12, 30, 0);
}

void AddSeries(Draw& d, const std::string& name, int type, int colourNumber, int weight, int prop2) {
  d.surface.addSeries(name, type, d.panel);
  d.surface.setSeriesColor(name, d.colours.value[colourNumber - 1]);
  d.surface.setSeriesWeight(name, weight);
  d.surface.setProp2(prop2);
}

// Zero counts as a gain and gets the first colour; only negative values get the second.
int32_t SignColourOf(const Draw& d, double value) { return value >= 0 ? d.colours.value[0] : d.colours.value[1]; }

// Markers are addressed by name, so each marker of a chart needs its own number.
std::string SignalName(int n) {
  char text[32];
  std::snprintf(text, sizeof text, "Signal%d", n);
  return text;
}

// Closed trades (an exit date), in exit-date order; trades of one day keep their list order.
std::vector<const PortfolioPosition*> ClosedByExit(const PortfolioChartData& data, bool needRange) {
  std::vector<const PortfolioPosition*> trades;
  for (const PortfolioPosition& p : Positions(data)) {
    if (p.ExitDate == 0) continue;
    if (needRange && p.lowprice == 0 && p.highprice == 0 && p.maxrange == 0) continue;
    trades.push_back(&p);
  }
  std::stable_sort(trades.begin(), trades.end(),
                   [](const PortfolioPosition* a, const PortfolioPosition* b) {
                     return DateIntToDayNumber(a->ExitDate) < DateIntToDayNumber(b->ExitDate);
                   });
  return trades;
}

// ---- Equity, cash, drawdowns and position count ----

void BenchmarkSeries(Draw& d, const std::vector<const PortfolioDayRow*>& rows, int colourNumber) {
  // With no benchmark symbol or no bars there is no series. Otherwise the values line up index for
  // index with `rows`.
  const std::string name = d.data.portfolio.benchmark;
  if (name.empty() || d.data.benchmarkBars.empty()) return;
  std::vector<DayNumber> days;
  for (const PortfolioDayRow* row : rows) days.push_back(row->Day);
  const std::vector<PortfolioCashFlow> flows =
      d.data.transactions ? PortfolioCashFlows(*d.data.transactions) : std::vector<PortfolioCashFlow>{};
  // Each day before the benchmark is first bought holds kChartNoValue, so those days draw nothing.
  const std::vector<double> values = SimulateBenchmark(d.data.portfolio.begequity, d.data.benchmarkBars, flows, days);
  AddSeries(d, name, kSeriesLine, colourNumber, 1, 2);
  for (size_t i = 0; i < rows.size(); ++i) d.surface.appendPoint(name, DayX(d.surface, rows[i]->Day), values[i]);
}

void EquitySeries(Draw& d, const std::vector<const PortfolioDayRow*>& rows, const std::string& name, bool realized,
                  int type, int colourNumber, int weight) {
  AddSeries(d, name, type, colourNumber, weight, 2);
  for (const PortfolioDayRow* row : rows)
    d.surface.appendPoint(name, DayX(d.surface, row->Day), realized ? row->RealizedEquity : row->UnrealizedEquity);
}

void StartingEquitySeries(Draw& d, const std::vector<const PortfolioDayRow*>& rows) {
  AddSeries(d, "STARTING EQUITY", kSeriesLine, 4, 1, 2);
  for (const PortfolioDayRow* row : rows)
    d.surface.appendPoint("STARTING EQUITY", DayX(d.surface, row->Day), d.data.portfolio.begequity);
}

// View 4 shows unrealized equity, view 5 realized, and view 6 both. The benchmark takes the next
// free colour, and the flat starting-equity line always uses colour 4.
void BuildEquityView(Draw& d, int32_t view) {
  const auto rows = EndOfDayRows(d.data);
  if (view == 4) {
    EquitySeries(d, rows, "UNREALIZED EQUITY", false, kSeriesLine, 1, 1);
    BenchmarkSeries(d, rows, 2);
  } else if (view == 5) {
    EquitySeries(d, rows, "REALIZED EQUITY", true, kSeriesLine, 2, 1);
    BenchmarkSeries(d, rows, 1);
  } else {
    EquitySeries(d, rows, "REALIZED EQUITY", true, kSeriesLine, 1, 1);
    EquitySeries(d, rows, "UNREALIZED EQUITY", false, kSeriesLine, 2, 1);
    BenchmarkSeries(d, rows, 3);
  }
  StartingEquitySeries(d, rows);
}

void BuildEquityCurve(Draw& d) {
  const auto rows = EndOfDayRows(d.data);
  // Unrealized equity and the cash balance are drawn as two histograms over the same days.
  EquitySeries(d, rows, "UNREALIZED EQUITY", false, kSeriesHistogram, 1, 2);
  AddSeries(d, "CASH", kSeriesHistogram, 2, 2, 2);
  for (const PortfolioDayRow* row : rows) d.surface.appendPoint("CASH", DayX(d.surface, row->Day), row->CashBalance);
}

// The peak is the running maximum of unrealized equity and starts at 0.
void BuildDrawdowns(Draw& d) {
  AddSeries(d, "DRAWDOWNS", kSeriesHistogram, 1, 2, 1);
  double peak = 0;
  for (const PortfolioDayRow* row : EndOfDayRows(d.data)) {
    const double value = row->UnrealizedEquity;
    if (value > peak) peak = value;
    // A peak of 0 or below has no percentage to fall from: such days draw no bar.
    double point = value < peak && peak > 0 ? -SafeDivide((peak - value) * 100, peak) : 0;
    // Days at a peak give 0, which is turned into no value so no bar is drawn.
    if (IsZero(point)) point = kChartNoValue;
    d.surface.appendPoint("DRAWDOWNS", DayX(d.surface, row->Day), point);
  }
}

void BuildPositionCount(Draw& d) {
  AddSeries(d, "POSITION COUNT", kSeriesHistogram, 1, 4, 1);
  // The marks come in day order. Each row adds every mark dated on or before it, and marks before
  // the first row all land on that row.
  const auto marks = PortfolioPositionMarks(Positions(d.data));
  size_t next = 0;
  int count = 0;
  for (const PortfolioDayRow* row : EndOfDayRows(d.data)) {
    // For example, with an entry on day 5 and an exit on day 8, rows 5–7 read 1 and row 8 reads 0.
    // A position is not counted on the day it closes.
    for (; next < marks.size() && marks[next].first <= row->Day; ++next) count += marks[next].second;
    d.surface.appendPoint("POSITION COUNT", DayX(d.surface, row->Day), count);
  }
}

// ---- Underwater and periodic profit ----

void BuildUnderwater(Draw& d) {
  struct Month {
    DayNumber day = 0;
    double equity = 0;
    double high = 0;
    bool newHigh = false;
  };
  std::vector<Month> months;
  int current = -1;
  // All rows are walked, not only end-of-day ones. Because each day's end-of-day row comes last,
  // every month keeps the day and equity of its final row.
  for (const PortfolioDayRow& row : Rows(d.data)) {
    const int month = YearOfDayNumber(row.Day) * 12 + MonthOfDayNumber(row.Day);
    if (months.empty() || month != current) {
      months.emplace_back();
      current = month;
    }
    months.back().day = row.Day;
    months.back().equity = row.UnrealizedEquity;
  }
  // The running high starts at the first month's equity, so the first month is never flagged as a
  // new high.
  double high = months.empty() ? 0 : months.front().equity;
  for (size_t i = 0; i < months.size(); ++i) {
    if (months[i].equity > high) {
      high = months[i].equity;
      months[i].newHigh = i > 0;
    }
    months[i].high = high;
  }
  // View 12 gets no panel from the dispatcher. The new-highs panel is added here first, and the
  // underwater panel goes below it.
  const int top = d.surface.addPanel();
  d.panel = top;
  AddSeries(d, "NEW HIGHS", kSeriesHistogram, 1, 4, 0);
  for (const Month& m : months) d.surface.appendPoint("NEW HIGHS", DayX(d.surface, m.day), m.newHigh ? 1 : 0);
  d.panel = d.surface.addPanel();
  AddSeries(d, "UNDERWATER EQUITY", kSeriesLine, 2, 2, 2);
  for (const Month& m : months) {
    // A running high of 0 or below has no percentage: the month reads 0.
    const double value = m.high > 0 ? (m.equity / m.high - 1) * 100 : 0;
    d.surface.appendPoint("UNDERWATER EQUITY", DayX(d.surface, m.day), value);
  }
  // The top panel is 30 units tall at 96 dpi, scaled to the screen's dpiY; the 48 is half the
  // divisor.
  d.surface.setPanelHeight(top, (30 * d.data.dpiY + 48) / 96);
}

enum class Period { Month, Quarter, Year };

DayNumber LastDayOfMonth(int year, int month) {
  DayNumber first = 0, last = 0;
  MonthBounds(YmdToDayNumber(month, 1, year), first, last);
  return last;
}

// The day of the leading zero point before the first period.
DayNumber LeadingDay(Period period, DayNumber firstDay) {
  int month = 0, day = 0, year = 0;
  DayNumberToYmd(firstDay, month, day, year);
  int back = 1;
  if (period == Period::Year) return YmdToDayNumber(12, 31, year - 1);
  if (period == Period::Quarter && (month - 1) % 3 == 0) back = 3;
  month -= back;
  if (month < 1) {
    month += 12;
    year -= 1;
  }
  return LastDayOfMonth(year, month);
}

void BuildPeriodicProfit(Draw& d, int32_t view) {
  // Views 18–19 are monthly, 20–21 quarterly and 22–23 yearly; the dispatcher sends only these to
  // this builder. Odd views use unrealized equity, even views realized.
  const Period period = view <= 19 ? Period::Month : view <= 21 ? Period::Quarter : Period::Year;
  const bool unrealized = view % 2 == 1;
  const char* name = period == Period::Month ? "MONTHLY PROFIT" : period == Period::Quarter ? "QUARTERLY PROFIT"
                                                                                           : "ANNUAL PROFIT";
  struct Span {
    DayNumber last = 0;
    double start = 0;
    double end = 0;
  };
  std::vector<Span> spans;
  int key = 0;
  for (const PortfolioDayRow* row : EndOfDayRows(d.data)) {
    int month = 0, day = 0, year = 0;
    DayNumberToYmd(row->Day, month, day, year);
    // Quarter keys are year * 4 + (month - 1) / 3, so January to March share one key.
    const int rowKey = period == Period::Year ? year : period == Period::Quarter ? year * 4 + (month - 1) / 3
                                                                                : year * 12 + month;
    if (spans.empty()) {
      // The first period starts from the starting equity. Each later period starts from the end of
      // the one before it.
      spans.push_back({0, d.data.portfolio.begequity, 0});
    } else if (rowKey != key) {
      spans.push_back({0, spans.back().end, 0});
    }
    key = rowKey;
    spans.back().last = row->Day;
    spans.back().end = unrealized ? row->UnrealizedEquity : row->RealizedEquity;
  }
  AddSeries(d, name, kSeriesHistogram, 1, 2, 2);
  std::vector<double> xs;
  if (!spans.empty()) {
    const auto rows = EndOfDayRows(d.data);
    xs.push_back(DayX(d.surface, LeadingDay(period, rows.front()->Day)));
    d.surface.appendPoint(name, xs.back(), 0);
  }
  int record = 1;
  for (const Span& s : spans) {
    // For example, a start of 10000 and an end of 10500 give 5 percent.
    const double value = SafeDivide((s.end - s.start) * 100, s.start);
    xs.push_back(DayX(d.surface, s.last));
    d.surface.appendPoint(name, xs.back(), value);
    // Bar records start at 2 because the leading zero point is record 1.
    d.surface.setBarColor(++record, name, SignColourOf(d, value));
  }
  // The zero line spans the same x values, including the leading point.
  AddSeries(d, "ZERO", kSeriesLine, 4, 1, 2);
  for (double x : xs) d.surface.appendPoint("ZERO", x, 0);
}

// ---- Trade returns ----

void BuildReturnsOverTime(Draw& d) {
  AddSeries(d, "TRADE RETURNS", kSeriesHistogram, 1, 1, 2);
  // Both lists are in day order. Each row takes every trade that has not yet been taken and exited
  // on or before that day, so trades exiting before the first row all land on the first row.
  const auto trades = ClosedByExit(d.data, false);
  const auto rows = EndOfDayRows(d.data);
  size_t next = 0;
  int record = 0;
  for (const PortfolioDayRow* row : rows) {
    double sum = 0;
    int count = 0;
    for (; next < trades.size() && DateIntToDayNumber(trades[next]->ExitDate) <= row->Day; ++next) {
      sum += trades[next]->GainLossPct;
      ++count;
    }
    // The bar is the average return of those trades, and 0 on a day with none. The colour uses the
    // sum, which has the same sign as the average.
    d.surface.appendPoint("TRADE RETURNS", DayX(d.surface, row->Day), count > 0 ? sum / count : 0);
    d.surface.setBarColor(++record, "TRADE RETURNS", SignColourOf(d, sum));
  }
  AddSeries(d, "ZERO", kSeriesLine, 4, 1, 2);
  for (const PortfolioDayRow* row : rows) d.surface.appendPoint("ZERO", DayX(d.surface, row->Day), 0);
}

// The sort key of a trade's return: gains first, smallest first, then losses, deepest first.
std::string SortedReturnKey(double percent) {
  char text[64];
  if (percent >= 0) std::snprintf(text, sizeof text, "1%15.6f", percent);
  else std::snprintf(text, sizeof text, "2%15.6f", 999999999.0 - std::fabs(percent));
  return text;
}

void BuildReturnsSorted(Draw& d) {
  std::vector<std::pair<std::string, double>> keyed;
  for (const PortfolioPosition& p : Positions(d.data))
    if (p.ExitDate != 0) keyed.emplace_back(SortedReturnKey(p.GainLossPct), p.GainLossPct);
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  AddSeries(d, "TRADE RETURNS", kSeriesHistogram, 1, 1, 2);
  d.surface.setProp7(true);
  d.surface.setProp15(false);
  std::vector<double> xs;
  for (size_t i = 0; i < keyed.size(); ++i) {
    // The x is the trade's place in the sorted order, taken as day number i, not a date.
    xs.push_back(DayX(d.surface, static_cast<DayNumber>(i)));
    d.surface.appendPoint("TRADE RETURNS", xs.back(), keyed[i].second);
    d.surface.setBarColor(static_cast<int>(i + 1), "TRADE RETURNS", SignColourOf(d, keyed[i].second));
  }
  AddSeries(d, "ZERO", kSeriesLine, 4, 1, 2);
  for (double x : xs) d.surface.appendPoint("ZERO", x, 0);
}

void BuildReturnsByDaysHeld(Draw& d) {
  // Open positions are grouped as well, since nothing here filters on the exit date.
  std::map<int32_t, std::pair<double, int>> groups;  // days held: sum of returns, count
  int32_t longest = 0;
  for (const PortfolioPosition& p : Positions(d.data)) {
    auto& g = groups[p.daysheld];
    g.first += p.GainLossPct;
    g.second += 1;
    longest = std::max(longest, p.daysheld);
  }
  AddSeries(d, "RETURNS", kSeriesHistogram, 1, 1, 2);
  d.surface.setProp7(true);
  d.surface.setProp15(false);
  std::vector<double> xs;
  // Days held from 1 to the longest are plotted, with 0 for a day count no trade has. Groups of 0
  // days or fewer are never drawn.
  for (int32_t days = 1; days <= longest; ++days) {
    const auto found = groups.find(days);
    const double value = found == groups.end() ? 0 : found->second.first / found->second.second;
    xs.push_back(DayX(d.surface, days));
    d.surface.appendPoint("RETURNS", xs.back(), value);
    d.surface.setBarColor(days, "RETURNS", SignColourOf(d, value));
  }
  AddSeries(d, "ZERO", kSeriesLine, 4, 1, 2);
  for (double x : xs) d.surface.appendPoint("ZERO", x, 0);
}

// ---- Efficiency and excursions ----

double Efficiency(const PortfolioPosition& p, int32_t view) {
  // View 13 measures the entry, view 14 the exit and view 15 the whole trade, each as a percent of
  // the high–low range. For a long trade entered at 10 and exited at 14, with low 9 and high 15:
  // 83.3, 83.3 and 66.7.
  const double range = p.highprice - p.lowprice;
  const bool isShort = p.ls == 1;
  double move = 0;
  if (view == 13) move = isShort ? p.EntryPrice - p.lowprice : p.highprice - p.EntryPrice;
  else if (view == 14) move = isShort ? p.highprice - p.ExitPrice : p.ExitPrice - p.lowprice;
  else move = isShort ? p.EntryPrice - p.ExitPrice : p.ExitPrice - p.EntryPrice;
  return SafeDivide(move, range) * 100;
}

void BuildEfficiency(Draw& d, int32_t view) {
  // The hidden series gets points at 0 and 100 for every row. This fixes the scale to 0–100 and
  // gives the markers their records.
  AddSeries(d, "EFFICIENCY", kSeriesOhlcBar, 1, 2, 2);
  d.surface.setSeriesVisible("EFFICIENCY", false);
  d.surface.setProp15(false);
  d.surface.setDisplayTitles(false);
  d.surface.setPanelBorders(false);
  d.surface.setPanelSeparators(false);
  const auto trades = ClosedByExit(d.data, true);
  size_t next = 0;
  int points = 0;
  int number = 0;
  for (const PortfolioDayRow* row : EndOfDayRows(d.data)) {
    const double x = DayX(d.surface, row->Day);
    d.surface.appendPoint("EFFICIENCY", x, 0);
    d.surface.appendPoint("EFFICIENCY", x, 100);
    points += 2;
    // Each trade closed by the day is marked on the day's second point.
    for (; next < trades.size() && DateIntToDayNumber(trades[next]->ExitDate) <= row->Day; ++next) {
      const std::string marker = SignalName(++number);
      d.surface.addMarker(d.panel, Efficiency(*trades[next], view), points, kMarkerDot, marker, "");
      d.surface.setMarkerFlag(kMarkerDot, marker, false);
    }
  }
}

struct Excursion {
  int32_t bucket = 0;
  double result = 0;
};

// The excursion of a trade in tenths of a percent and its return, from a copy whose price range
// is widened to take in its entry and exit.
Excursion ExcursionOf(PortfolioPosition p, bool favourable) {
  const bool isShort = p.ls == 1;
  // A favourable move of a long trade, or an adverse move of a short one, goes to the high.
  const bool useHigh = favourable != isShort;
  double extreme = 0;
  if (useHigh) extreme = p.highprice = std::max({p.highprice, p.EntryPrice, p.ExitPrice});
  else extreme = p.lowprice = std::min({p.lowprice, p.EntryPrice, p.ExitPrice});
  // Measured as the side that profits from the move to the extreme, so that it is positive.
  const double percent = ComputeTradeProfitPercent(p.EntryPrice, extreme, useHigh ? 0 : 1, p.SecurityKind, p.Margin,
                                                   p.PointValue);
  Excursion e;
  // For example, 2.34 percent gives floor(23.4 + 0.5) = 23. Buckets are kept between 0 and 1e9.
  e.bucket = static_cast<int32_t>(std::max(0.0, std::min(std::floor(percent * 10 + 0.5), 1e9)));
  // The result is the trade's real return on its own side, and its sign decides whether the marker
  // points up or down.
  e.result = ComputeTradeProfitPercent(p.EntryPrice, p.ExitPrice, isShort ? 1 : 0, p.SecurityKind, p.Margin,
                                       p.PointValue);
  return e;
}

void BuildExcursion(Draw& d, int32_t view) {
  // View 16 plots favourable excursions and view 17 adverse ones.
  const bool favourable = view == 16;
  std::vector<Excursion> trades;
  int32_t largest = 0;
  for (const PortfolioPosition& p : Positions(d.data)) {
    if (p.ExitDate == 0 || (p.lowprice == 0 && p.highprice == 0 && p.maxrange == 0)) continue;
    trades.push_back(ExcursionOf(p, favourable));
    largest = std::max(largest, trades.back().bucket);
  }
  AddSeries(d, "Top", kSeriesHistogram, 1, 1, 1);
  d.surface.setSeriesVisible("Top", false);
  d.surface.setProp15(false);
  d.surface.setProp7(true);
  d.surface.setProp34(10);
  d.surface.setDisplayTitles(false);
  d.surface.setPanelBorders(false);
  d.surface.setPanelSeparators(false);
  d.surface.setScaleAlignment(2);
  // Bucket b is record b + 1 of Top, one point per bucket up to the largest.
  for (int32_t b = 0; b <= std::min(largest, kExcursionLastTop); ++b)
    d.surface.appendPoint("Top", DayX(d.surface, kExcursionFirstDay + b), 0);
  for (size_t n = 0; n < trades.size(); ++n) {
    const int32_t bucket = std::min(trades[n].bucket, kExcursionLastBucket);
    const int record = bucket + 1;  // records count from 1
    const double height = std::fabs(trades[n].result);
    const std::string marker = SignalName(static_cast<int>(n + 1));
    d.surface.addMarker(d.panel, height, record, trades[n].result >= 0 ? kMarkerUp : kMarkerDown, marker, "");
    d.surface.setMarkerFlag(kMarkerDot, marker, false);
    // Each bucket's Top point is raised to the tallest marker on it, so the hidden series' scale
    // covers every marker.
    if (bucket <= kExcursionLastTop && height > d.surface.pointValue("Top", record))
      d.surface.setPointValue("Top", record, height);
  }
}

}  // namespace

// A linear search; an unlisted view gives -1.
int32_t PortfolioChartSlot(int32_t view) {
  for (const ViewSlot& v : kViewSlots)
    if (v.view == view) return v.slot;
  return -1;
}

std::vector<PortfolioCashFlow> PortfolioCashFlows(const std::vector<PortfolioActivity>& transactions) {
  std::vector<PortfolioCashFlow> flows;
  for (const PortfolioActivity& t : transactions)
    if (t.type == kPortfolioCash && t.includegl == 0) flows.push_back({DateIntToDayNumber(t.date), t.amt});
  std::stable_sort(flows.begin(), flows.end(), [](const auto& a, const auto& b) { return a.day < b.day; });
  return flows;
}

// `days` must ascend. `bar` follows the last bar dated on or before each day, or stays on the
// first bar when there is none yet.
std::vector<double> SimulateBenchmark(double startEquity, const std::vector<Prices>& bars,
                                      const std::vector<PortfolioCashFlow>& flows, const std::vector<DayNumber>& days) {
  std::vector<double> values(days.size(), kChartNoValue);
  if (bars.empty()) return values;
  double capital = startEquity;
  double shares = 0;
  size_t bar = 0;
  size_t flow = 0;
  for (size_t i = 0; i < days.size(); ++i) {
    const DayNumber day = days[i];
    double newMoney = 0;
    // Flows before the purchase add to the capital. Flows after it buy extra shares with that
    // day's net new money.
    for (; flow < flows.size() && flows[flow].day <= day; ++flow) {
      capital += flows[flow].amount;
      newMoney += flows[flow].amount;
    }
    while (bar + 1 < bars.size() && DateIntToDayNumber(bars[bar + 1].date) <= day) ++bar;
    const double close = bars[bar].close;
    // All the capital buys shares on the first day that has a bar of its own. For example, 10000
    // at a close of 50 buys 200 shares, and a later 1000 at a close of 40 adds 25.
    if (shares == 0 && DateIntToDayNumber(bars[bar].date) == day) shares = SafeDivide(capital, close);
    else if (shares != 0 && newMoney != 0) shares += SafeDivide(newMoney, close);
    if (shares != 0) values[i] = shares * close;
  }
  return values;
}

std::vector<Prices> ReadPortfolioBenchmark(const PortfolioRecord& portfolio, const std::vector<PortfolioDayRow>& rows,
                                           PortfolioMarket& market) {
  std::vector<Prices> bars;
  // strnlen bounds the symbol by the size of its array.
  const std::string symbol(portfolio.benchmark, strnlen(portfolio.benchmark, sizeof portfolio.benchmark));
  if (symbol.empty()) return bars;
  DayNumber last = 0;
  for (const PortfolioDayRow& row : rows)
    if (row.EndOfDay) last = row.Day;
  // With no end-of-day rows there is no last day to read bars up to.
  if (last == 0) return bars;
  PortfolioSecurity security;
  if (!market.FindSecurity(symbol, security)) return bars;
  // Bars are read from the start date to the last end-of-day row's day.
  market.ReadBars(security.ident, portfolio.startdate, DayNumberToDateInt(last), bars);
  return bars;
}

void SetUpPortfolioChart(ChartSurface& surface, const ChartSlotSettings& s) {
  surface.clearAll();
  surface.setProp7(false);
  surface.setProp15(true);
  surface.setProp34(0);
  // The surface is cleared and given its base properties before the slot settings are applied
  // last.
  ApplySlotSettings(surface, s);
}

int BuildPortfolioChart(ChartSurface& surface, int32_t view, const PortfolioChartData& data, int32_t& slot,
                        ChartControl* control) {
  // An unknown view returns before the surface or `slot` is touched.
  const int32_t viewSlot = PortfolioChartSlot(view);
  if (viewSlot < 0) return 0;
  slot = viewSlot;
  // Colours come from the data's slot callback when one is given, and otherwise from
  // AnalysisChartSlot.
  Draw d{surface, data, data.slotSettings ? data.slotSettings(viewSlot) : AnalysisChartSlot(viewSlot)};
  SetUpPortfolioChart(surface, d.colours);
  if (view != 12) d.panel = surface.addPanel();
  switch (view) {
    case 4:
    case 5:
    case 6: BuildEquityView(d, view); break;
    case 7: BuildEquityCurve(d); break;
    case 8: BuildDrawdowns(d); break;
    case 9: BuildPositionCount(d); break;
    case 10: BuildReturnsOverTime(d); break;
    case 11: BuildReturnsSorted(d); break;
    case 12: BuildUnderwater(d); break;
    case 13:
    case 14:
    case 15: BuildEfficiency(d, view); break;
    case 16:
    case 17: BuildExcursion(d, view); break;
    case 24: BuildReturnsByDaysHeld(d); break;
    // Views 18–23 are the only listed views that reach this branch.
    default: BuildPeriodicProfit(d, view); break;
  }
  surface.applyAndRedraw();
  // Under the new chart method with a control, the refresh is posted; otherwise the surface
  // refreshes at once. Both paths return 0.
  if (NewChartsMethod.load() != 0 && control) (void)PostChartRefresh(control);
  else surface.refresh();
  return 0;
}

}  // namespace mv
