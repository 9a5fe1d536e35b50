/*
 * Accumulates an equity report's running figures (EquityFigures) and the sums held in ReportRecord
 * while a simulation steps through its trades and periods, then derives the finished measures from
 * them. StartEquityFigures seeds the figures. CountOpenedTrade and AddClosedTradeReturn add
 * trades, ClosePeriod closes each month and year, and AddMonthEnd keeps the sorted month-end texts
 * made by MonthEndText. FinishEquityMeasures turns the sums left in fields such as AvgWin,
 * AvgTrade and AvgTradePct into averages and derives the ratios, so it runs once per report.
 * Benchmark returns come from the benchmark symbol's bars in the Securities Database.
 */
#include "analysis/EquityMeasures.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "analysis/EquityDetailFile.h"
#include "analysis/TradeStatistics.h"
#include "core/CompareDoubles.h"
#include "core/FixedText.h"
#include "core/LinkList.h"
#include "db/LocalHandle.h"
#include "db/RecordOps.h"
#include "db/SecuritiesRecords.h"
#include "run/TradeReturns.h"

namespace mv {
namespace {

constexpr int kSymSymbolTag = 1;  // "key1", UPPER(symbol)
// At most this many benchmark bars are read; any further bars in the range are ignored.
constexpr int32_t kMaxBenchmarkBars = 10000;
// The month key takes the first six characters of a month-end text.
constexpr size_t kMonthKeyChars = 6;

// The equity follows the six-digit key. Example: "20240310500.000000" yields 10500. A text of six
// characters or fewer, or one that does not parse, yields 0.
double EquityOfMonthEnd(const std::string& text) {
  double value = 0;
  if (text.size() > kMonthKeyChars) std::from_chars(text.data() + kMonthKeyChars, text.data() + text.size(), value);
  return value;
}

// <0, 0 or >0 as the first six characters of the text compare with the key's six digits.
int CompareMonthKey(const std::string& text, const char* key) {
  // Keys are zero-padded to six digits, so comparing the text prefixes orders them the same way as
  // the numbers.
  return std::strncmp(text.c_str(), key, kMonthKeyChars);
}

}  // namespace

// Every peak, every low and the closed equity start at the starting equity. Both periods start at
// it too and are marked inactive.
void StartEquityFigures(EquityFigures& f, double startingEquity) {
  f.PeakClosed = f.LowClosed = f.PeakEquity = f.LowEquity = f.ClosedEquity = startingEquity;
  f.Month = {startingEquity, startingEquity, false};
  f.Year = f.Month;
}

// A return counts as losing only when it is negative and its size exceeds 0.0000001 under
// CompareDoubles. Example: -0.00000005 counts as a win.
bool IsLosingReturn(double percent) { return percent < 0 && CompareDoubles(std::fabs(percent), 0.0000001) > 0; }

// The first return is kept. Any later return that is not the SameReturn of it marks the returns as
// differing, which FinishEquityMeasures needs before it reports SDevTrade.
void AddClosedTradeReturn(EquityFigures& f, double percent) {
  RunningStatsAdd(f.ClosedTradeReturns, percent);
  if (f.ClosedTradeReturns.count == 1) {
    f.FirstClosedReturn = percent;
  } else if (!SameReturn(f.FirstClosedReturn, percent)) {
    f.ClosedReturnsDiffer = true;
  }
}

// Losses are stored as positive sums by subtracting the negative profit and percent. AvgWin,
// AvgLoss, AvgTrade and their percents hold sums here until FinishEquityMeasures divides them. A
// zero return counts as a win.
void CountOpenedTrade(EquityFigures& f, ReportRecord& r, double profit, double percent, int32_t barsHeld) {
  if (IsLosingReturn(percent)) {
    ++r.NumLoss;
    r.AvgLoss -= profit;
    r.AvgLossPct -= percent;
    f.LossDays += barsHeld;
    r.TotalLoss -= profit;
  } else {
    ++r.NumWin;
    r.AvgWin += profit;
    r.AvgWinPct += percent;
    f.WinDays += barsHeld;
    r.TotalProfit += profit;
  }
  // NumTrades is still 0 for the first trade, so best and worst both start from it.
  if (r.NumTrades == 0 || percent > r.BestTrade) r.BestTrade = percent;
  if (r.NumTrades == 0 || percent < r.WorstTrade) r.WorstTrade = percent;
  ++r.NumTrades;
  r.AvgTrade += profit;
  r.AvgTradePct += percent;
  f.TradeReturns.push_back(percent);
  f.AllDays += barsHeld;
}

// Returns are measured against the period's start. Example: ClosedStart 10000 and closedEquity
// 10500 give 5. Every period enters the counts, the deviations and best/worst. Only active periods
// are counted as winning or losing, and an active period that ends flat counts as losing.
void ClosePeriod(EquityFigures& f, ReportRecord& r, bool isMonth, double closedEquity, double equity) {
  EquityPeriod& p = isMonth ? f.Month : f.Year;
  const double closedReturn = SafeDivide((closedEquity - p.ClosedStart) * 100, p.ClosedStart);
  const double equityReturn = SafeDivide((equity - p.EquityStart) * 100, p.EquityStart);
  int32_t& count = isMonth ? r.NumMonths : r.NumYears;
  const bool first = count == 0;
  ++count;
  RunningStatsAdd(isMonth ? f.MonthlyClosed : f.YearlyClosed, closedReturn);
  RunningStatsAdd(isMonth ? f.MonthlyEquity : f.YearlyEquity, equityReturn);
  if (p.Active) {
    ++(isMonth ? r.NumActiveMonths : r.NumActiveYears);
    ++(closedEquity > p.ClosedStart ? (isMonth ? r.NumWinMonths : r.NumWinYears)
                                    : (isMonth ? r.NumLossMonths : r.NumLossYears));
    ++(equity > p.EquityStart ? (isMonth ? r.NumWinMonthsU : r.NumWinYearsU)
                              : (isMonth ? r.NumLossMonthsU : r.NumLossYearsU));
  }
  double& best = isMonth ? r.BestMonth : r.BestYear;
  double& worst = isMonth ? r.WorstMonth : r.WorstYear;
  double& bestU = isMonth ? r.BestMonthU : r.BestYearU;
  double& worstU = isMonth ? r.WorstMonthU : r.WorstYearU;
  if (first || closedReturn > best) best = closedReturn;
  if (first || closedReturn < worst) worst = closedReturn;
  if (first || equityReturn > bestU) bestU = equityReturn;
  if (first || equityReturn < worstU) worstU = equityReturn;
  // The next period starts from the current values and is marked inactive.
  p = {closedEquity, equity, false};
}

std::string MonthEndText(int32_t monthKey, double equity) {
  char text[400];
  std::snprintf(text, sizeof text, "%06d", monthKey);
  // Example: key 202403 with equity 10500 gives "20240310500.000000".
  return std::string(text) + FormatFixed(equity, 6);
}

void AddMonthEnd(EquityFigures& f, const std::string& text) {
  // upper_bound keeps the list sorted, and an equal text is placed after the ones already there.
  f.MonthEnds.insert(std::upper_bound(f.MonthEnds.begin(), f.MonthEnds.end(), text), text);
}

// For each month there are two retracements. The prior-peak one walks the month-ends up to and
// including this month's key, so it needs monthEnds sorted: it is 0 when the last of them is a new
// high, else its fall from the running peak. Example: ends 100, 120, 90 give (120-90)*100/120 =
// 25. The later one is the deepest month-end low from this key on, measured from m.EndEquity. The
// result is the average over the months of the larger of the two, with SafeDivide guarding an
// empty list.
double ComputeMonthRetracements(std::vector<MonthEquityEntry>& months, const std::vector<std::string>& monthEnds) {
  std::vector<double> equities;
  equities.reserve(monthEnds.size());
  for (const std::string& text : monthEnds) equities.push_back(EquityOfMonthEnd(text));
  double sum = 0;
  for (MonthEquityEntry& m : months) {
    char key[16];
    std::snprintf(key, sizeof key, "%06d", m.Key);
    // From the prior peak: the value of the last month-end at or before this month.
    double peak = 0;
    bool seen = false;
    m.PriorPeakRetracement = 0;
    for (size_t i = 0; i < monthEnds.size() && CompareMonthKey(monthEnds[i], key) <= 0; ++i) {
      const double e = equities[i];
      if (!seen || e > peak) {
        peak = e;
        seen = true;
        m.PriorPeakRetracement = 0;
      } else {
        m.PriorPeakRetracement = SafeDivide((peak - e) * 100, peak);
      }
    }
    // The largest fall from this month's end to a later month-end low.
    double low = 0;
    seen = false;
    m.LaterRetracement = 0;
    for (size_t i = 0; i < monthEnds.size(); ++i) {
      if (CompareMonthKey(monthEnds[i], key) < 0) continue;
      if (!seen || equities[i] < low) {
        low = equities[i];
        seen = true;
      }
      const double fall = SafeDivide((m.EndEquity - low) * 100, m.EndEquity);
      // Falls within 0.00000001 of zero are ignored. A later low above the month's end equity
      // gives a negative fall, which never replaces the starting 0.
      if (std::fabs(fall) > 0.00000001 && fall > m.LaterRetracement) m.LaterRetracement = fall;
    }
    sum += std::max(m.PriorPeakRetracement, m.LaterRetracement);
  }
  return SafeDivide(sum, static_cast<double>(months.size()));
}

void FinishEquityMeasures(EquityFigures& f, const EquityFinishInputs& in, ReportRecord& r) {
  // 1. Z-Ratio of the opened trades against the run's random trades.
  r.ZRatio = ComputeZRatio(f.ZSum, f.ZSumSquares, f.ZCount, f.RandomSum, f.RandomSumSquares, f.RandomCount);
  // 2. Month retracements.
  const double averageRetracement = ComputeMonthRetracements(f.Months, f.MonthEnds);
  // The debug test files are written only for fixed sizing, after the retracements are filled in.
  if (in.DebugFiles && in.FixedSizing) {
    std::vector<RetracementMonth> lines;
    for (const MonthEquityEntry& m : f.Months) {
      lines.push_back({m.Key, m.EndEquity, m.PriorPeakRetracement, m.LaterRetracement});
    }
    WriteRetracementTestFile(in.PortfolioSize, lines);
    WriteKRatioTestFile(in.PortfolioSize, f.EquitySeries);
  }
  // 3. Average position drawdown.
  r.AvgPosDrawD = -SafeDivide(f.DrawdownSum, f.DrawdownCount);
  r.AvgPosDrawDPct = -SafeDivide(f.DrawdownPctSum, f.DrawdownCount);
  // 4. Money averages and days held.
  r.AvgWin = SafeDivide(r.AvgWin, r.NumWin);
  r.AvgLoss = SafeDivide(r.AvgLoss, r.NumLoss);
  r.AvgTrade = SafeDivide(r.AvgTrade, r.NumTrades);
  // Average days held are truncated to whole days.
  r.WinDays = static_cast<int32_t>(SafeDivide(static_cast<double>(f.WinDays), r.NumWin));
  r.LossDays = static_cast<int32_t>(SafeDivide(static_cast<double>(f.LossDays), r.NumLoss));
  r.AvgDays = static_cast<int32_t>(SafeDivide(static_cast<double>(f.AllDays), r.NumTrades));
  // 5.-7.
  r.ProfitFactor = SafeDivide(r.TotalProfit, r.TotalLoss);
  r.MaxEquity = f.PeakClosed;
  r.MinEquity = f.LowClosed;
  r.MaxEquityU = f.PeakEquity;
  r.MinEquityU = f.LowEquity;
  r.PctProfitable = SafeDivide(r.NumWin, r.NumTrades) * 100;
  r.EndEquity = f.ClosedEquity;
  // 8. Population deviations.
  // Closed trades that all returned the same (SameReturn) have no deviation, whatever residue
  // the running sums of squares leave (it would reach skew and kurtosis as a spread).
  r.SDevTrade = f.ClosedReturnsDiffer ? RunningStatsStdDev(f.ClosedTradeReturns) : 0;
  r.SDevYear = RunningStatsStdDev(f.YearlyClosed);
  r.SDevMonth = RunningStatsStdDev(f.MonthlyClosed);
  r.SDevYearU = RunningStatsStdDev(f.YearlyEquity);
  r.SDevMonthU = RunningStatsStdDev(f.MonthlyEquity);
  // 9.-11.
  r.NetProfit = r.TotalProfit - r.TotalLoss;
  r.AvgWinPct = SafeDivide(r.AvgWinPct, r.NumWin);
  r.AvgLossPct = SafeDivide(r.AvgLossPct, r.NumLoss);
  r.AvgTradePct = SafeDivide(r.AvgTradePct, r.NumTrades);
  // Example: AvgTradePct 3 and AvgDays 6 give 0.5. With one day or fewer, the trade average is
  // used as it stands.
  r.DailyROR = r.AvgDays > 1 ? r.AvgTradePct / r.AvgDays : r.AvgTradePct;
  // 12. Skew and kurtosis of the opened trades' returns.
  {
    LinkList returns;
    // Fails only when out of memory, which the program does not survive anyway.
    for (double p : f.TradeReturns) (void)LinkListAppend(returns, &p, sizeof p);
    r.Skew = ComputeSkew(returns, r.AvgTradePct, r.SDevTrade);
    r.Kurtosis = ComputeKurtosis(returns, r.AvgTradePct, r.SDevTrade);
  }
  // 13.-17.
  r.PctOfPerfect = in.PctOfPerfect;
  r.PayoffRatio = SafeDivide(r.AvgWin, r.AvgLoss);
  // MaxDrawDU is not set here; it must already be in r before the call.
  r.RecoveryFactor = std::fabs(SafeDivide(r.NetProfit, r.MaxDrawDU));
  r.GainLoss = SafeDivide((r.EndEquity - r.InitEquity) * 100, r.InitEquity);
  // Example: GainLoss 20 over a DayCount of 730 gives 10.
  r.AvgAnnReturn = SafeDivide(r.GainLoss * 365, f.DayCount);
  // Under a year, the compounded return equals the average one. Negative end equity sets it to
  // -101. Example otherwise: 10000 to 12100 over 730 days gives (1.21^0.5 - 1)*100 = 10.
  if (f.DayCount < 365) {
    r.CpdAnnReturn = r.AvgAnnReturn;
  } else if (r.EndEquity < 0) {
    r.CpdAnnReturn = -101;
  } else {
    r.CpdAnnReturn = (std::pow(SafeDivide(r.EndEquity, r.InitEquity), 1 / (f.DayCount / 365.0)) - 1) * 100;
  }
  // 18. Monthly Sharpe ratio on equity.
  r.SharpeRatio = SafeDivide(SafeDivide(f.MonthlyEquity.sum, f.MonthlyEquity.count) - in.MoneyMarketRate / 12,
                             r.SDevMonthU);
  // 19. K-Ratio of the trading days' equity, fixed sizing only.
  if (in.FixedSizing) {
    const int n = static_cast<int>(f.EquitySeries.size());
    const double* values = f.EquitySeries.data();
    r.KRatio = ComputeKRatio(RegressionSlope(values, n), RegressionSlopeError(values, n), n);
  } else {
    r.KRatio = 0;
  }
  // 20. Win/loss ratio.
  if (r.NumWin != 0 && r.NumLoss != 0) {
    r.WinLossRatio = static_cast<double>(r.NumWin) / r.NumLoss;
  } else if (r.NumWin != 0) {
    r.WinLossRatio = 2.0 * r.NumWin;
  } else if (r.NumLoss != 0) {
    r.WinLossRatio = 1 / (2.0 * r.NumLoss);
  } else {
    r.WinLossRatio = 0;
  }
  // 21.-22.
  r.RRRatio = SafeDivide(r.CpdAnnReturn, averageRetracement);
  r.PctInMkt = SafeDivide(f.UsedPositionDays * 100, f.PossiblePositionDays);
  // 23. Select profits: trades within three deviations of the average percent return.
  const double lowBound = r.AvgTradePct - 3 * r.SDevTrade;
  const double highBound = r.AvgTradePct + 3 * r.SDevTrade;
  for (const auto& [profit, percent] : in.PeriodTrades) {
    if (profit == 0 || percent < lowBound || percent > highBound) continue;
    // SelGrsLoss collects losses as a positive amount.
    r.SelNetProfit += profit;
    if (profit > 0) r.SelGrsProfit += profit;
    if (profit < 0) r.SelGrsLoss -= profit;
  }
  // 24. RINA index.
  r.RINAIndex = SafeDivide(r.SelNetProfit, r.PctInMkt / 100 * r.AvgPosDrawD);
  // 25. Benchmark.
  r.BchAvgAnnRtn = in.BenchmarkAvgAnnReturn;
  r.BchCpdAnnRtn = in.BenchmarkCpdAnnReturn;
}

// The symbol is read up to 100 characters. An empty symbol, one too long for the record, a missing
// TABLE_SYM table or a failed lookup all yield no bars. The database lock is held only for the
// lookup.
std::vector<Prices> ReadBenchmarkBars(const char* symbol, DayNumber first, DayNumber last, int32_t* category) {
  std::vector<Prices> bars;
  const std::string text = symbol ? std::string(symbol, strnlen(symbol, 100)) : std::string();
  SecurityRecord security{};
  if (text.empty() || text.size() >= sizeof security.symbol) return bars;
  CopyFixedText(security.symbol, text);
  {
    LockedLocalHandle local(&SecuritiesDb);
    if (!local.Has(TABLE_SYM)) return bars;
    std::string error;
    if (cbchain(nullptr, local.get(), &security, nullptr, kSymSymbolTag, &error) != 0) return bars;
  }
  // The category is set only when the symbol was found.
  if (category) *category = security.category;
  bars.resize(kMaxBenchmarkBars);
  const int n = ReadPriceBarsInRange(nullptr, security.ident, nullptr, bars.data(), kMaxBenchmarkBars,
                                     DayNumberToDateInt(first), DayNumberToDateInt(last));
  // The buffer is sized to the cap, then shrunk to the count read; a negative count leaves it
  // empty.
  bars.resize(static_cast<size_t>(std::max(n, 0)));
  return bars;
}

void ComputeBenchmarkReturns(const char* symbol, DayNumber first, DayNumber last, int32_t dayCount,
                             double& avgAnnReturn, double& cpdAnnReturn) {
  avgAnnReturn = 0;
  cpdAnnReturn = 0;
  const std::vector<Prices> bars = ReadBenchmarkBars(symbol, first, last);
  if (bars.empty()) return;
  const double n = static_cast<double>(bars.size());
  const double c0 = bars.front().close;
  const double cn = bars.back().close;
  // The total percent change is scaled by 253 per bar. Example: 100 to 110 over 506 bars gives
  // 10*253/506 = 5.
  avgAnnReturn = SafeDivide((cn - c0) * 100, c0) * 253 / n;
  // dayCount decides the short case, but the compounding uses the bar count over 253 as years.
  // Example: 100 to 121 over 506 bars gives 10.
  if (dayCount < 365) {
    cpdAnnReturn = avgAnnReturn;
  } else if (cn < 0) {
    cpdAnnReturn = -101;
  } else {
    cpdAnnReturn = (std::pow(SafeDivide(cn, c0), 1 / (n / 253)) - 1) * 100;
  }
}

}  // namespace mv
