/*
 * Works out per-trade efficiency and excursion values from trade detail rows and draws them as
 * markers on a chart panel. An efficiency is a trade's move as a percent of its high-low range,
 * placed on the plotted day of its sell date. An excursion places a trade at its run-up in tenths
 * of a percent, with the trade's final return as the marker's height. BuildExcursionChart checks
 * the settings row, reads only the fields ExcursionReadFields names, feeds each trade to an
 * ExcursionList and hands the list to DrawExcursionChart.
 */
#include "viewer/ExcursionCharts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/Numbers.h"
#include "db/TableCatalogue.h"
#include "run/TradeReturns.h"
#include "viewer/EquityCharts.h"
#include "viewer/TradeReturnCharts.h"

namespace mv {

namespace {

constexpr int32_t kExcursionSlot = 15;
// "Top" point p lies at the date of this day number plus p.
constexpr DayNumber kExcursionBaseDay = 730000;

// A trade with low, high and range all 0 has no recorded range, so both efficiencies and
// excursions skip it.
bool HasPriceRange(const TradeDetailRecord& t) { return t.lowprice != 0 || t.highprice != 0 || t.maxrange != 0; }

// True only when the folder's dta table file exists and its run-settings row reads; the file check
// comes first so no open is tried on a missing table.
bool HasSettingsRow(const std::string& folder) {
  TableHandle handle;
  std::string path;
  if (SetTableDirectory(&handle, folder) != 0 || BuildTablePath(&handle, TABLE_DTA, &path) != 0) return false;
  std::error_code ignored;
  if (!std::filesystem::is_regular_file(path, ignored)) return false;
  DetailSettings settings;
  return ReadDetailSettings(&handle, settings) == 0;
}

std::string MarkerName(int number) {
  char name[32];
  std::snprintf(name, sizeof name, "Signal%d", number);
  return name;
}

// Combines the pair as first * 1000003 + second, e.g. (2, 15) hashes as 2000021.
struct BucketKeyHash {
  size_t operator()(const std::pair<int64_t, int64_t>& k) const {
    return std::hash<int64_t>()(k.first * 1000003 + k.second);
  }
};

}  // namespace

// The trades are stable-sorted by sell date, so trades sharing a date keep their input order and
// marker numbering. Example, a long bought at 10 with high 14, low 8 and sold at 12: entry
// (14-10)/6 gives 66.7, exit (12-8)/6 gives 66.7, total (12-10)/6 gives 33.3. Any other chart kind
// gives 0.
std::vector<TradeEfficiency> ComputeTradeEfficiencies(std::vector<TradeDetailRecord> trades, int32_t chartKind,
                                                      int32_t reportKind, int32_t portfolioSize) {
  std::stable_sort(trades.begin(), trades.end(),
                   [](const TradeDetailRecord& a, const TradeDetailRecord& b) { return a.selldate < b.selldate; });
  std::vector<TradeEfficiency> list;
  list.reserve(trades.size());
  for (const TradeDetailRecord& t : trades) {
    if (!TradeInPortfolio(t, reportKind, portfolioSize) || !HasPriceRange(t)) continue;
    const bool isLong = t.ls[0] == 'L';
    const double buy = t.buyprice, sell = t.sellprice, high = t.highprice, low = t.lowprice;
    double move = 0;
    switch (chartKind) {
      case kChartEntryEfficiency: move = isLong ? high - buy : buy - low; break;
      case kChartExitEfficiency: move = isLong ? sell - low : high - sell; break;
      case kChartTotalEfficiency: move = isLong ? sell - buy : buy - sell; break;
      default: break;
    }
    list.push_back({t.selldate, 100 * SafeDivide(move, high - low)});
  }
  return list;
}

void DrawEfficiencyChart(ChartSurface& surface, const ChartSlotSettings& colours, const std::vector<DateInt>& dates,
                         const std::vector<double>& xs, const std::vector<TradeEfficiency>& efficiencies) {
  const int panel = surface.addPanel();
  const char* name = "EFFICIENCY";
  AddAnalysisSeries(surface, name, kSeriesOhlcBar, panel, colours.value[0], 2, 2);
  surface.setSeriesVisible(name, false);
  surface.setProp15(false);
  // The hidden series alternates 100 and 0 over the plotted days, so both ends of the efficiency
  // range are in it.
  for (size_t p = 0; p < xs.size(); ++p) surface.appendPoint(name, xs[p], p % 2 == 0 ? 100 : 0);
  size_t next = 0;
  // Both lists ascend by date: efficiencies dated before a plotted day are passed over, and each
  // one on day p becomes a marker at record p + 1, named by its place in the list.
  for (size_t p = 0; p < dates.size(); ++p) {
    while (next < efficiencies.size() && efficiencies[next].date < dates[p]) ++next;
    for (; next < efficiencies.size() && efficiencies[next].date == dates[p]; ++next) {
      const std::string marker = MarkerName(static_cast<int>(next + 1));
      surface.addMarker(panel, efficiencies[next].value, static_cast<int>(p + 1), kMarkerDot, marker, "");
      surface.setMarkerFlag(kMarkerDot, marker, false);
    }
  }
}

namespace {

// Works out the excursions of a chart kind one trade at a time.
class ExcursionList {
 public:
  // size_ is at least 1; report kind 1 works without fixed amounts, and report kind 2 takes
  // leverage by kind.
  ExcursionList(int32_t chartKind, int32_t reportKind, int32_t portfolioSize, const TradeSettings& settings)
      : chartKind_(chartKind),
        reportKind_(reportKind),
        portfolioSize_(portfolioSize),
        size_(portfolioSize > 0 ? portfolioSize : 1),
        fixedAmounts_(reportKind == 1 ? 0 : 1),
        leverage_(reportKind == 2 ? LEVERAGE_BY_KIND : LEVERAGE_ON),
        settings_(settings) {}

  void Add(const TradeDetailRecord& t) {
    // Once kExcursionTradeLimit trades are kept, every later trade is dropped.
    if (static_cast<int32_t>(list.size()) >= kExcursionTradeLimit) return;
    if (!TradeInPortfolio(t, reportKind_, portfolioSize_) || !HasPriceRange(t)) return;
    const double buy = t.buyprice, sell = t.sellprice;
    // High and low are widened to take in the buy and sell prices, so the range always covers
    // both.
    const double high = std::max({t.highprice, buy, sell});
    const double low = std::min({t.lowprice, buy, sell});
    const double amount = TradeAmountOfSize(t, portfolioSize_);
    const bool isLong = t.ls[0] == 'L';
    // One copy of the trade for its three returns: each sets the side and the prices it reads.
    copy_ = t;
    const auto returnAt = [&](double exit, char side) {
      copy_.ls[0] = side;
      return ComputeTradeReturnPercent(settings_, SetTradePrices(copy_, buy, exit), amount, size_, fixedAmounts_,
                                       RETURN_RAW_PERCENT, leverage_, 0);
    };
    double excursion = 0;
    // A favorable excursion runs on the trade's own side to its best price. An adverse one is the
    // return of the opposite side from the buy price to the worst price, e.g. a long bought at 50
    // with a low of 45 is read as a short from 50 to 45.
    if (chartKind_ == kChartFavorableExcursion) {
      excursion = returnAt(isLong ? high : low, t.ls[0]);
    } else {
      excursion = isLong ? returnAt(low, 'S') : returnAt(high, 'L');
    }
    // x is the excursion in tenths of a percent, e.g. 3.46 gives 34.6, rounded to position 35 and
    // capped at kExcursionTradeLimit.
    TradeExcursion e;
    // A trade whose costs outweigh its run-up has an excursion below 0; it stands at position 0.
    e.x = static_cast<int32_t>(std::clamp(RoundToDecimals(excursion * 10, 0), 0.0, double{kExcursionTradeLimit}));
    // The marker's value is the trade's own return, from the buy to the sell price on its own
    // side.
    e.result = returnAt(sell, t.ls[0]);
    list.push_back(e);
  }

  std::vector<TradeExcursion> list;

 private:
  const int32_t chartKind_, reportKind_, portfolioSize_, size_, fixedAmounts_, leverage_;
  // Held by reference: the settings passed in must outlive the list.
  const TradeSettings& settings_;
  TradeDetailRecord copy_{};
};

// The fields of a trade row that its excursions are worked out of (ExcursionList and the trade
// return it takes) for the report kind and portfolio size, ended by -1: a large analysis's rows
// are read several times as fast without the rest.
std::vector<int> ExcursionReadFields(int32_t reportKind, int32_t portfolioSize) {
  // Sizes above 20 read the "00" flag and vareqty columns. Sizes 1 to 20 read their own, e.g.
  // report kind 1 and size 5 give "vport5" and "vareqty5". A size of 0 or less reads no flag
  // column and "vareqty1".
  std::vector<std::string> names = {"ls",       "product",  "margin",    "entryrate", "exitrate",  "lotsize",
                                    "pointval", "buyprice", "sellprice", "adjentry",  "adjexit",   "highprice",
                                    "lowprice", "maxrange", "selldate",  "buydate"};
  const char* flags = reportKind == 0 ? "fport" : reportKind == 1 ? "vport" : "port";
  if (portfolioSize > 20) {
    names.push_back(std::string(flags) + "00");
    names.push_back("vareqty00");
  } else {
    if (portfolioSize > 0) names.push_back(flags + std::to_string(portfolioSize));
    names.push_back("vareqty" + std::to_string(std::max(portfolioSize, 1)));
  }
  std::vector<int> fields;
  for (const std::string& name : names) fields.push_back(FindFieldNumber(TABLE_DTL, name.c_str()));
  fields.push_back(-1);
  return fields;
}

}  // namespace

// The same work as the streaming path of BuildExcursionChart, over trades already in memory and in
// their order.
std::vector<TradeExcursion> ComputeTradeExcursions(const std::vector<TradeDetailRecord>& trades, int32_t chartKind,
                                                   int32_t reportKind, int32_t portfolioSize,
                                                   const TradeSettings& settings) {
  ExcursionList excursions(chartKind, reportKind, portfolioSize, settings);
  for (const TradeDetailRecord& t : trades) excursions.Add(t);
  return std::move(excursions.list);
}

void DrawExcursionChart(ChartSurface& surface, const ChartSlotSettings& colours,
                        const std::vector<TradeExcursion>& trades) {
  // The largest position sets how many points the hidden "Top" series gets.
  int32_t largest = 0;
  for (const TradeExcursion& t : trades) largest = std::max(largest, t.x);
  const int panel = surface.addPanel();
  const char* top = "Top";
  AddAnalysisSeries(surface, top, kSeriesHistogram, panel, colours.value[0], 1, 1);
  surface.setSeriesVisible(top, false);
  surface.setProp15(false);
  surface.setProp7(true);
  surface.setProp34(10);
  // Record x + 1 is position x (records count from 1).
  for (int32_t p = 0; p <= largest; ++p) surface.appendPoint(top, AnalysisChartDayX(surface, kExcursionBaseDay + p), 0);

  const size_t n = trades.size();
  const bool thin = n >= static_cast<size_t>(kExcursionThinningFrom);
  // From kExcursionThinningFrom trades on, one marker is kept per bucket of step positions and
  // result in tenths. With n three times that count, step is 3, so positions 0 to 2 share a
  // bucket; results 4.04 and 3.96 both give key 40 there, and only the first is drawn.
  const int64_t step = std::max<int64_t>(1, static_cast<int64_t>(n) / kExcursionThinningFrom);
  std::unordered_set<std::pair<int64_t, int64_t>, BucketKeyHash> seen;
  for (size_t i = 0; i < n; ++i) {
    const TradeExcursion& t = trades[i];
    if (thin) {
      const auto key = std::make_pair(int64_t{t.x} / step, static_cast<int64_t>(std::llround(RoundToDecimals(t.result, 1) * 10)));
      if (!seen.insert(key).second) continue;
    }
    // Markers stand at record x + 1, the same record as position x on the "Top" series.
    const int record = std::min(t.x, kExcursionTradeLimit) + 1;
    const double height = std::fabs(t.result);
    const std::string marker = MarkerName(static_cast<int>(i + 1));
    surface.addMarker(panel, height, record, t.result >= 0 ? kMarkerUp : kMarkerDown, marker, "");
    surface.setMarkerFlag(kMarkerDot, marker, false);
    // "Top" keeps the tallest marker height at each position.
    if (height > surface.pointValue(top, record)) surface.setPointValue(top, record, height);
  }
}

// The slot is recorded before the check, so a missing settings row still sets it; then 1 is
// returned and nothing is drawn.
int BuildExcursionChart(const AnalysisChartJob& job) {
  job.state->settingsSlot = kExcursionSlot;
  if (!HasSettingsRow(job.state->folder)) return 1;
  // The rows are read field by field as the excursions need them, none kept.
  const std::vector<int> fields = ExcursionReadFields(job.reportKind, job.portfolioSize);
  ExcursionList excursions(job.state->chartKind, job.reportKind, job.portfolioSize, job.state->tradeSettings);
  ForEachAnalysisTrade(job.state->folder, fields.data(), [&](const TradeDetailRecord& t) { excursions.Add(t); });
  DrawExcursionChart(*job.surface, AnalysisChartSlot(kExcursionSlot), excursions.list);
  return 0;
}

}  // namespace mv
