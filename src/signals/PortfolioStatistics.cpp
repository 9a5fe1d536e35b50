#include "signals/PortfolioStatistics.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "analysis/TradeStatistics.h"
#include "core/CompareDoubles.h"
#include "core/LinkList.h"
#include "core/Numbers.h"

namespace mv {

namespace {

bool IsWeekday(DayNumber day) {
  const int weekday = WeekdayOfDayNumber(day);
  return weekday != 0 && weekday != 6;
}

// The fall from a peak in percent of the peak; 0 from a peak of zero or below.
double FallPercent(double peak, double value) { return peak > 0 ? (peak - value) * 100 / peak : 0; }

// The returns of one kind of period (months or years), realized and unrealized.
struct PeriodWalk {
  double previousRealized = 0;
  double previousUnrealized = 0;
  RunningStats realized;
  RunningStats unrealized;
  bool seen = false;
  int32_t key = 0;
  bool inMarket = false;

  // Closes the period with the last end-of-day row inside it.
  template <class Sink>
  void Close(const PortfolioDayRow& last, Sink&& sink) {
    const double r = SafeDivide((last.RealizedEquityExDeposits - previousRealized) * 100, previousRealized);
    const double u = SafeDivide((last.UnrealizedEquityExDeposits - previousUnrealized) * 100, previousUnrealized);
    const bool first = realized.count == 0;
    RunningStatsAdd(realized, r);
    RunningStatsAdd(unrealized, u);
    sink(first, r, u, last.RealizedEquityExDeposits > previousRealized,
         last.UnrealizedEquityExDeposits > previousUnrealized, inMarket);
    previousRealized = last.RealizedEquityExDeposits;
    previousUnrealized = last.UnrealizedEquityExDeposits;
  }
};

using PortfolioDeposits = std::vector<std::pair<DayNumber, double>>;

// The cash transactions and the trades' costs: deposits and withdrawals (kept by day),
// cash gains, commissions and fees. The ending equity without the deposits and withdrawals.
double TallyPortfolioCash(const std::vector<PortfolioActivity>& transactions, double lastEquity, PortfolioReport& out,
                          PortfolioDeposits& deposits) {
  double end = lastEquity;
  for (const PortfolioActivity& t : transactions) {
    if (t.type == kPortfolioCash) {
      if (t.includegl) {
        out.CashGains += t.amt;
        continue;
      }
      end -= t.amt;
      if (t.amt >= 0) out.Deposits += t.amt;
      else out.Withdrawals -= t.amt;
      deposits.emplace_back(DateIntToDayNumber(t.date), t.amt);
    } else {
      out.TotalCommissions += t.comm;
      out.TotalFees += t.fees;
    }
  }
  return end;
}

// The gain and the average and compound annual returns over `days`.
void PortfolioAnnualReturns(ReportRecord& r, double begin, double end, double days) {
  r.GainLoss = SafeDivide((end - begin) * 100, begin);
  r.AvgAnnReturn = r.GainLoss * 365 / days;
  if (days <= 364) r.CpdAnnReturn = r.AvgAnnReturn;
  else if (end < 0) r.CpdAnnReturn = -101;
  else r.CpdAnnReturn = (std::pow(end / begin, 1 / (days / 365)) - 1) * 100;
}

// The trades: positions with an exit date, in exit-date order.
std::vector<const PortfolioPosition*> PortfolioClosedTrades(const std::vector<PortfolioPosition>& positions) {
  std::vector<const PortfolioPosition*> trades;
  for (const PortfolioPosition& p : positions)
    if (p.ExitDate != 0) trades.push_back(&p);
  std::stable_sort(trades.begin(), trades.end(),
                   [](const PortfolioPosition* a, const PortfolioPosition* b) { return a->ExitDate < b->ExitDate; });
  return trades;
}

// The trades' counts, averages, extremes, runs and spread; their percents kept in `percents`.
void PortfolioTradeFigures(const std::vector<const PortfolioPosition*>& trades, ReportRecord& r, LinkList& percents) {
  RunningStats tradeStats;
  int64_t allDays = 0, winDays = 0, lossDays = 0;
  int32_t winRun = 0, lossRun = 0;
  for (const PortfolioPosition* p : trades) {
    const double pct = p->GainLossPct;
    const double amt = p->GainLossAmt;
    // Fails only when out of memory, which the program does not survive anyway.
    (void)LinkListAppend(percents, &pct, sizeof pct);
    RunningStatsAdd(tradeStats, pct);
    if (r.NumTrades == 0) r.BestTrade = r.WorstTrade = pct;
    r.BestTrade = std::max(r.BestTrade, pct);
    r.WorstTrade = std::min(r.WorstTrade, pct);
    ++r.NumTrades;
    r.AvgTrade += amt;
    r.AvgTradePct += pct;
    allDays += p->daysheld;
    if (pct >= 0) {
      ++r.NumWin;
      r.AvgWin += amt;
      r.AvgWinPct += pct;
      winDays += p->daysheld;
      r.TotalProfit += amt;
      r.ConsecWins = std::max(r.ConsecWins, ++winRun);
      lossRun = 0;
    } else {
      ++r.NumLoss;
      r.AvgLoss -= amt;
      r.AvgLossPct -= pct;
      lossDays += p->daysheld;
      r.TotalLoss -= amt;
      r.ConsecLosses = std::max(r.ConsecLosses, ++lossRun);
      winRun = 0;
    }
  }
  if (r.NumTrades) {
    r.AvgTrade /= r.NumTrades;
    r.AvgTradePct /= r.NumTrades;
    r.AvgDays = static_cast<int32_t>(allDays / r.NumTrades);
    r.PctProfitable = static_cast<double>(r.NumWin) * 100 / r.NumTrades;
  }
  if (r.NumWin) {
    r.AvgWin /= r.NumWin;
    r.AvgWinPct /= r.NumWin;
    r.WinDays = static_cast<int32_t>(winDays / r.NumWin);
  }
  if (r.NumLoss) {
    r.AvgLoss /= r.NumLoss;
    r.AvgLossPct /= r.NumLoss;
    r.LossDays = static_cast<int32_t>(lossDays / r.NumLoss);
  }
  r.DailyROR = SafeDivide(r.AvgTradePct, r.AvgDays);
  r.SDevTrade = RunningStatsStdDev(tradeStats);
}

// The positions valued at today's close, which the open count at the period's end adds back.
int32_t CountValuedAtClose(const std::vector<PortfolioPosition>& positions) {
  int32_t count = 0;
  for (const PortfolioPosition& p : positions)
    if (p.ValuedAtClose) ++count;
  return count;
}

// The day walk over the end-of-day rows: the month and year returns, the exposure, and the
// month-end and weekday equity the later figures read.
struct PortfolioDayWalk {
  ReportRecord& r;
  PeriodWalk month, year;
  std::vector<double> monthEnds;  // unrealized equity without deposits at each month's end
  std::vector<double> kSeries;
  double exposure = 0, capacity = 0;
  int32_t open = 0;
  const PortfolioDayRow* previous = nullptr;

  PortfolioDayWalk(ReportRecord& report, double begin) : r(report) {
    month.previousRealized = month.previousUnrealized = begin;
    year.previousRealized = year.previousUnrealized = begin;
  }

  void Walk(const std::vector<PortfolioDayRow>& rows, const std::vector<std::pair<DayNumber, int>>& marks,
            int32_t portsize) {
    size_t nextMark = 0;
    kSeries.reserve(rows.size());
    for (const PortfolioDayRow& row : rows) {
      if (!row.EndOfDay) continue;
      const int32_t y = YearOfDayNumber(row.Day);
      const int32_t monthKey = y * 100 + MonthOfDayNumber(row.Day);
      if (!month.seen || month.key != monthKey) {
        if (month.seen) CloseMonth(*previous);
        month.seen = true;
        month.key = monthKey;
        month.inMarket = false;
      }
      if (!year.seen || year.key != y) {
        if (year.seen) CloseYear(*previous);
        year.seen = true;
        year.key = y;
        year.inMarket = false;
      }
      for (; nextMark < marks.size() && marks[nextMark].first <= row.Day; ++nextMark) open += marks[nextMark].second;
      if (open != 0) month.inMarket = year.inMarket = true;
      if (IsWeekday(row.Day)) {
        exposure += open;
        capacity += portsize + 1;
        kSeries.push_back(row.UnrealizedEquityExDeposits);
      }
      previous = &row;
    }
  }

  // After the walk: the last month and year closed, the exposure and the periods' spreads.
  void Finish() {
    if (previous) {
      CloseMonth(*previous);
      CloseYear(*previous);
    }
    r.PctInMkt = SafeDivide(exposure * 100, capacity);
    r.SDevMonth = RunningStatsStdDev(month.realized);
    r.SDevYear = RunningStatsStdDev(year.realized);
    r.SDevMonthU = RunningStatsStdDev(month.unrealized);
    r.SDevYearU = RunningStatsStdDev(year.unrealized);
  }

  void CloseMonth(const PortfolioDayRow& last) {
    monthEnds.push_back(last.UnrealizedEquityExDeposits);
    month.Close(last, [&](bool first, double ret, double retU, bool rose, bool roseU, bool active) {
      ++r.NumMonths;
      if (first) r.BestMonth = r.WorstMonth = ret, r.BestMonthU = r.WorstMonthU = retU;
      r.BestMonth = std::max(r.BestMonth, ret);
      r.WorstMonth = std::min(r.WorstMonth, ret);
      r.BestMonthU = std::max(r.BestMonthU, retU);
      r.WorstMonthU = std::min(r.WorstMonthU, retU);
      if (!active) return;
      ++r.NumActiveMonths;
      ++(rose ? r.NumWinMonths : r.NumLossMonths);
      ++(roseU ? r.NumWinMonthsU : r.NumLossMonthsU);
    });
  }

  void CloseYear(const PortfolioDayRow& last) {
    year.Close(last, [&](bool first, double ret, double retU, bool rose, bool roseU, bool active) {
      ++r.NumYears;
      if (first) r.BestYear = r.WorstYear = ret, r.BestYearU = r.WorstYearU = retU;
      r.BestYear = std::max(r.BestYear, ret);
      r.WorstYear = std::min(r.WorstYear, ret);
      r.BestYearU = std::max(r.BestYearU, retU);
      r.WorstYearU = std::min(r.WorstYearU, retU);
      if (!active) return;
      ++r.NumActiveYears;
      ++(rose ? r.NumWinYears : r.NumLossYears);
      ++(roseU ? r.NumWinYearsU : r.NumLossYearsU);
    });
  }
};

// Drawdowns from peaks that move with every deposit and withdrawal, and the longest flat period.
void PortfolioDrawdowns(const std::vector<PortfolioDayRow>& rows, PortfolioDeposits& deposits, double begin,
                        ReportRecord& r) {
  std::stable_sort(deposits.begin(), deposits.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  double peak = begin, peakU = begin;
  int32_t flatRun = 0;
  size_t nextDeposit = 0;
  for (const PortfolioDayRow& row : rows) {
    if (!row.EndOfDay) continue;
    for (; nextDeposit < deposits.size() && deposits[nextDeposit].first <= row.Day; ++nextDeposit) {
      peak += deposits[nextDeposit].second;
      peakU += deposits[nextDeposit].second;
    }
    if (row.RealizedEquity > peak) {
      peak = row.RealizedEquity;
    } else if (row.RealizedEquity < peak) {
      const double pct = FallPercent(peak, row.RealizedEquity);
      if (pct > r.MaxDrawDPct) {
        r.MaxDrawD = peak - row.RealizedEquity;
        r.MaxDrawDPct = pct;
        r.MaxDrawDDate = row.Day;
      }
    }
    if (row.UnrealizedEquity > peakU) {
      peakU = row.UnrealizedEquity;
      flatRun = 0;
    } else {
      if (IsWeekday(row.Day)) r.LongestFlatPd = std::max(r.LongestFlatPd, ++flatRun);
      if (row.UnrealizedEquity < peakU) {
        const double pct = FallPercent(peakU, row.UnrealizedEquity);
        if (pct > r.MaxDrawDPctU) {
          r.MaxDrawDU = peakU - row.UnrealizedEquity;
          r.MaxDrawDPctU = pct;
          r.MaxDrawDDateU = row.Day;
        }
      }
    }
  }
}

// Trade quality: net profit and its ratios, the positions' average drawdown, the net profit
// of the trades within three deviations, and the Sharpe ratio of the monthly returns.
void PortfolioTradeQuality(const PortfolioInputs& in, const std::vector<PortfolioPosition>& positions,
                           const std::vector<const PortfolioPosition*>& trades, const RunningStats& monthsUnrealized,
                           ReportRecord& r) {
  r.NetProfit = r.TotalProfit - r.TotalLoss;
  r.ProfitFactor = SafeDivide(r.TotalProfit, r.TotalLoss);
  r.PayoffRatio = SafeDivide(r.AvgWin, r.AvgLoss);
  r.RecoveryFactor = std::fabs(SafeDivide(r.NetProfit, r.MaxDrawDU));
  double drawdownPct = 0, drawdownAmt = 0;
  int32_t drawdowns = 0;
  for (const PortfolioPosition& p : positions) {
    if (!in.portfolio.includeop && CompareDoubles(p.shares, 0) != 0) continue;
    if (p.EntryPrice == 0 || p.lowprice == 0) continue;
    drawdownPct += p.drawdpct;
    drawdownAmt += p.drawdamt;
    ++drawdowns;
  }
  r.AvgPosDrawDPct = SafeDivide(drawdownPct, drawdowns);
  r.AvgPosDrawD = SafeDivide(drawdownAmt, drawdowns);
  const double low = r.AvgTradePct - 3 * r.SDevTrade;
  const double high = r.AvgTradePct + 3 * r.SDevTrade;
  for (const PortfolioPosition* p : trades)
    if (p->GainLossAmt != 0 && p->GainLossPct >= low && p->GainLossPct <= high) r.SelNetProfit += p->GainLossAmt;
  const double meanMonthU = SafeDivide(monthsUnrealized.sum, monthsUnrealized.count);
  r.SharpeRatio = SafeDivide(meanMonthU - in.moneyMarketRate / 12, r.SDevMonthU);
}

// Return-retracement: each month's larger of the fall from the running high up to it and the
// decline from its own value to the lowest month-end after it, in one pass each way.
void PortfolioReturnRetracement(const std::vector<double>& monthEnds, ReportRecord& r) {
  const size_t months = monthEnds.size();
  if (!months) return;
  std::vector<double> laterLow(months);
  laterLow[months - 1] = monthEnds[months - 1];
  for (size_t i = months - 1; i-- > 0;) laterLow[i] = std::min(monthEnds[i], laterLow[i + 1]);
  double runningHigh = monthEnds[0];
  double sum = 0;
  for (size_t i = 0; i < months; ++i) {
    runningHigh = std::max(runningHigh, monthEnds[i]);
    const double fall = FallPercent(runningHigh, monthEnds[i]);
    double decline = FallPercent(monthEnds[i], laterLow[i]);
    if (std::fabs(decline) <= 1e-8) decline = 0;
    sum += std::max(fall, decline);
  }
  r.RRRatio = SafeDivide(r.CpdAnnReturn, sum / static_cast<double>(months));
}

}  // namespace

void ComputePortfolioStatistics(const PortfolioInputs& in, PortfolioReport& out) {
  out = PortfolioReport{};
  ReportRecord& r = out.record;
  if (!in.rows || in.rows->empty()) return;
  const std::vector<PortfolioDayRow>& rows = *in.rows;
  static const std::vector<PortfolioActivity> kNoTransactions;
  static const std::vector<PortfolioPosition> kNoPositions;
  const std::vector<PortfolioActivity>& transactions = in.transactions ? *in.transactions : kNoTransactions;
  const std::vector<PortfolioPosition>& positions = in.positions ? *in.positions : kNoPositions;
  const PortfolioRecord& portfolio = in.portfolio;
  const double begin = portfolio.begequity;

  // Period, cash and returns.
  out.EvaluationFirstDay = rows.front().Day;
  out.EvaluationLastDay = rows.back().Day;
  const double days = static_cast<double>(out.EvaluationLastDay) - out.EvaluationFirstDay + 1;
  PortfolioDeposits deposits;  // deposits and withdrawals by day
  // The end equity: the last day's equity with the open positions marked at its close, whether
  // or not the report includes them as trades, less the deposits and withdrawals.
  const double end = TallyPortfolioCash(transactions, rows.back().UnrealizedEquity, out, deposits);
  r.InitEquity = begin;
  r.EndEquity = end;
  PortfolioAnnualReturns(r, begin, end, days);

  // The trades, then the days walked with the positions' exposure.
  const std::vector<const PortfolioPosition*> trades = PortfolioClosedTrades(positions);
  LinkList percents;
  PortfolioTradeFigures(trades, r, percents);
  const auto marks = PortfolioPositionMarks(positions);
  PortfolioDayWalk walk(r, begin);
  walk.Walk(rows, marks, portfolio.portsize);
  out.OpenPositionCount = walk.open + CountValuedAtClose(positions);
  walk.Finish();

  PortfolioDrawdowns(rows, deposits, begin, r);
  PortfolioTradeQuality(in, positions, trades, walk.month.unrealized, r);

  // K-ratio over the weekday equity, when profits are not reinvested.
  if (!portfolio.reinvest) {
    const int n = static_cast<int>(walk.kSeries.size());
    r.KRatio = ComputeKRatio(RegressionSlope(walk.kSeries.data(), n), RegressionSlopeError(walk.kSeries.data(), n), n);
  }
  PortfolioReturnRetracement(walk.monthEnds, r);

  // Shape of the trade returns.
  r.Skew = ComputeSkew(percents, r.AvgTradePct, r.SDevTrade);
  r.Kurtosis = ComputeKurtosis(percents, r.AvgTradePct, r.SDevTrade);
  LinkListClear(percents);
}

}  // namespace mv
