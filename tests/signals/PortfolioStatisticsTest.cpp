// The performance figures of a portfolio. A portfolio of two and a half years, built through the
// program's own road (pm2 rows, real price files, positions, ledger), is checked against numpy
// and pandas computing each figure from its usual definition over the ledger the program built;
// the edge cases run on small hand-made ledgers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ExternalTool.h"
#include "PortfolioFixture.h"
#include "signals/PortfolioStatistics.h"

namespace mv::test {
namespace {

// numpy and pandas over the ledger, positions and cash: the figures from their definitions.
const char* kReference = R"PY(
import sys
import numpy as np
import pandas as pd

folder = sys.argv[1]
beg, portsize, reinvest, includeop, mmr = (float(x) for x in sys.argv[2:7])
rows = pd.read_csv(folder + "rows.csv")
pos = pd.read_csv(folder + "positions.csv")
cash = pd.read_csv(folder + "cash.csv")
eod = rows[rows.eod == 1].reset_index(drop=True)
out = {}

days = rows.day.iloc[-1] - rows.day.iloc[0] + 1
moves = cash[cash.includegl == 0]
# The last day's equity with open positions at its close, less deposits plus withdrawals.
end = eod.U.iloc[-1] - moves.amt.sum()
out["EndEquity"] = end
out["GainLoss"] = (end - beg) * 100 / beg
out["AvgAnnReturn"] = out["GainLoss"] * 365 / days
# Compound annual return over calendar days (365-day years); the simple one below a year.
cagr = out["AvgAnnReturn"] if days <= 364 else ((end / beg) ** (365 / days) - 1) * 100
out["CpdAnnReturn"] = cagr

trades = pos[pos.exit != 0].sort_values("exit", kind="stable")
pct = trades.pct.to_numpy()
amt = trades.amt.to_numpy()
win = pct >= 0  # a 0 % trade is a win, as backtrader counts it (quantstats would leave it out)
out["NumTrades"] = len(pct)
out["NumWin"] = int(win.sum())
out["TotalProfit"] = amt[win].sum()
out["TotalLoss"] = -amt[~win].sum()
out["ProfitFactor"] = out["TotalProfit"] / out["TotalLoss"]
out["PayoffRatio"] = amt[win].mean() / -amt[~win].mean()
out["PctProfitable"] = win.mean() * 100
out["AvgDays"] = int(trades.daysheld.sum() // len(pct))
sd = pct.std(ddof=0)  # population deviation, numpy's default
out["SDevTrade"] = sd
# Skew and kurtosis as the statistics report computes them: the sample adjustments of pandas'
# skew() and kurt(), but fed the population deviation, so pandas' own values differ slightly.
n = len(pct)
z = (pct - pct.mean()) / sd
out["Skew"] = n / ((n - 1) * (n - 2)) * (z ** 3).sum()
out["Kurtosis"] = n * (n + 1) / ((n - 1) * (n - 2) * (n - 3)) * (z ** 4).sum() - 3 * (n - 1) ** 2 / ((n - 2) * (n - 3))
inside = (amt != 0) & (pct >= pct.mean() - 3 * sd) & (pct <= pct.mean() + 3 * sd)
out["SelNetProfit"] = amt[inside].sum()

# Monthly and yearly returns from the equity without deposits at each period's end.
eod["month"] = eod.date // 100
eod["year"] = eod.date // 10000
for name, key in (("Month", "month"), ("Year", "year")):
    ends = eod.groupby(key).UX.last().to_numpy()
    prev = np.concatenate([[beg], ends[:-1]])
    ret = (ends - prev) * 100 / prev
    out["SDev" + name + "U"] = ret.std(ddof=0)
    out["Best" + name + "U"] = ret.max()
    out["Worst" + name + "U"] = ret.min()
    ends_r = eod.groupby(key).RX.last().to_numpy()
    prev_r = np.concatenate([[beg], ends_r[:-1]])
    out["SDev" + name] = ((ends_r - prev_r) * 100 / prev_r).std(ddof=0)
    if key == "month":
        monthly = ret
        month_ends = ends
out["NumMonths"] = len(month_ends)
# Monthly Sharpe ratio: backtrader's SharpeRatio(timeframe=Months, annualize=False,
# stddev_sample=False) with the money-market rate; pyfolio would annualise daily returns.
out["SharpeRatio"] = (monthly.mean() - mmr / 12) / monthly.std(ddof=0)

# Open positions on each day: entered on or before it, not yet exited (a position still held
# whose exit date is that of a partial exit is never exited).
day = eod.day.to_numpy()
entry = pos.entry.to_numpy()
exit_ = np.where(pos.held == 1, 0, pos.exit.to_numpy())
opened = (entry[None, :] <= day[:, None]).sum(axis=1) - ((exit_[None, :] != 0) & (exit_[None, :] <= day[:, None])).sum(axis=1)
weekday = (pd.to_datetime(eod.date.astype(str)).dt.dayofweek < 5).to_numpy()
out["PctInMkt"] = opened[weekday].sum() * 100 / (weekday.sum() * (portsize + 1))
active = pd.Series(opened != 0).groupby(eod.month).any()
out["NumActiveMonths"] = int(active.sum())

# Drawdowns on the running peak adjusted for deposits: in money without deposits the peak is the
# running maximum (from the beginning equity), and the deposits made so far are added back.
moved = np.array([moves.amt[moves.day <= d].sum() for d in day])
for suffix, column in (("", "R"), ("U", "U")):
    value = eod[column].to_numpy()
    peak = np.maximum.accumulate(np.concatenate([[beg], value - moved]))[1:] + moved
    fall = np.where(peak > 0, (peak - value) * 100 / peak, 0)
    worst = int(np.argmax(fall))  # the first of equal depths
    out["MaxDrawDPct" + suffix] = fall[worst]
    out["MaxDrawD" + suffix] = peak[worst] - value[worst]
    out["MaxDrawDDate" + suffix] = day[worst]
    if suffix == "U":
        before = np.concatenate([[beg], peak[:-1] - moved[:-1]]) + moved
        run, longest = 0, 0
        for i in range(len(value)):
            if value[i] > before[i]:
                run = 0
            elif weekday[i]:
                run += 1
                longest = max(longest, run)
        out["LongestFlatPd"] = longest
out["RecoveryFactor"] = abs((out["TotalProfit"] - out["TotalLoss"]) / out["MaxDrawDU"])

# Return retracement ratio (Schwager): the compound annual return over the mean, across months,
# of the larger of the fall from the highest month-end so far and the decline to the lowest later one.
v = month_ends
retrace = [max((v[:i + 1].max() - v[i]) * 100 / v[:i + 1].max(), (v[i] - v[i:].min()) * 100 / v[i]) for i in range(len(v))]
out["RRRatio"] = cagr / np.mean(retrace)

# K-ratio on the weekday equity without deposits: the least-squares slope over the standard
# error of the estimate, scaled by the spread of the x values and the count.
if reinvest == 0:
    y = eod.UX.to_numpy()[weekday]
    x = np.arange(1, len(y) + 1, dtype=float)
    slope, intercept = np.polyfit(x, y, 1)
    err = np.sqrt(((y - (slope * x + intercept)) ** 2).sum() / (len(y) - 2))
    out["KRatio"] = slope * np.sqrt(((x - x.mean()) ** 2).sum()) / err / np.sqrt(len(y))
for key, value in out.items():
    print(key, repr(float(value)))
)PY";

// The fixture supplies portfolio_, the security and row helpers, Store and Build, and the built
// tables transactions_, positions_ and rows_ that the checks below read back.
class PortfolioStatisticsTest : public PortfolioFixture {};

// A deterministic random walk of closes on the dates.
std::vector<double> Walk(size_t n, uint32_t seed, double start) {
  std::vector<double> closes;
  double price = start;
  for (size_t i = 0; i < n; ++i) {
    // The 32-bit seed wraps on overflow, so the same seed always yields the same series; the three
    // calls below give each security its own walk.
    seed = seed * 1664525u + 1013904223u;
    // seed >> 8 keeps 24 bits, and dividing by 2^24 gives a fraction in [0, 1). Less 0.49 and
    // times 0.04, each day moves the price between -1.96 % and +2.04 %, with a slight upward
    // drift; a fraction of exactly 0.49 leaves it unchanged.
    price *= 1 + (static_cast<double>(seed >> 8) / 16777216.0 - 0.49) * 0.04;
    // Closes are rounded to cents, like real price files, so trade amounts built from them stay
    // exact to two decimals.
    closes.push_back(std::round(price * 100) / 100);
  }
  return closes;
}

TEST_F(PortfolioStatisticsTest, MatchesNumpyAndPandasOverTheBuiltLedger) {
  const DateInt today = 20240614;
  portfolio_.startdate = 20220103;
  // With two slots the reference divides PctInMkt by weekdays times portsize + 1, that is 3.
  portfolio_.portsize = 2;
  const std::vector<DateInt> dates = DatesBetween(20220103, today, true);
  // Every close series is built over the same dates, so closes[i] is the price on dates[i] for
  // each security.
  const std::vector<double> abc = Walk(dates.size(), 7, 40);
  const std::vector<double> xyz = Walk(dates.size(), 99, 25);
  const std::vector<double> es = Walk(dates.size(), 12345, 4000);
  AddSecurity(1, "ABC", 1, dates, abc);
  AddSecurity(2, "XYZ", 1, dates, xyz);
  // 50 a point, lot 1 and 5,000 of margin a contract: the future below posts 10,000 for two
  // contracts.
  AddFuturesProduct("ES", 50, 1, 5000);
  AddSecurity(3, "ESH4", 4, dates, es);

  std::vector<PortfolioTransaction> rows;
  int32_t ident = 1;
  // The same 4.5 is charged on each entry and each exit.
  const double c = 4.5;
  // Fourteen stock trades of 15 to 44 weekdays, alternating long and short, every third one
  // left half open for a while; the last two still open today.
  for (size_t k = 0; k < 14; ++k) {
    const bool isShort = k % 2 == 1;
    const char* symbol = k % 3 == 0 ? "XYZ" : "ABC";
    const std::vector<double>& closes = k % 3 == 0 ? xyz : abc;
    // Trade k enters at weekday 10 + 43k and holds 15 to 44 weekdays. For k = 3: in 139, out 139 +
    // 15 + 21 = 175, short XYZ, 130 shares. The latest exit, k = 11, is at 515, inside the dates.
    const size_t in = 10 + k * 43;
    const size_t out = in + 15 + (k * 7) % 30;
    const double shares = 100 + 10 * static_cast<double>(k);
    const double price = closes[in];
    const double posamt = shares * price;
    PortfolioTransaction entry = Entry(ident, symbol, dates[in], isShort, price, shares, c, posamt,
                                       isShort ? posamt - c : posamt + c);
    // Only trades 0 to 11 get exits; trades 12 and 13 stay open to today.
    if (k < 12) {
      // The held span is counted in weekday indexes, since the dates are weekdays.
      entry.daysheld = static_cast<int32_t>(out - in);
      entry.lowprice = price * 0.95;
      entry.drawdpct = 1 + static_cast<double>(k % 5);
      entry.drawdamt = entry.drawdpct * posamt / 100;
      const double exitPrice = k == 4 ? price : closes[out];  // a trade of exactly 0 after costs
      const double proceeds = shares * exitPrice;
      double trdamt = isShort ? proceeds + c : proceeds - c;
      // Trade 4 is a long ABC trade exited in full at its entry price, with the amount back set
      // equal to the amount paid. Its result is exactly 0, which both sides must count as a win.
      if (k == 4) trdamt = entry.trdamt;
      // Trades 2, 5, 8 and 11 close in two halves five weekdays apart, the second exit row
      // numbered 1. This tests that a position's result gathers both exits.
      if (k % 3 == 2) {
        const double half = shares / 2;
        rows.push_back(Exit(ident, 0, symbol, dates[out - 5], isShort, closes[out - 5], half, c,
                            isShort ? half * closes[out - 5] + c : half * closes[out - 5] - c));
        rows.push_back(Exit(ident, 1, symbol, dates[out], isShort, exitPrice, half, c,
                            isShort ? half * exitPrice + c : half * exitPrice - c));
      } else {
        rows.push_back(Exit(ident, 0, symbol, dates[out], isShort, exitPrice, shares, c, trdamt));
      }
    }
    rows.push_back(entry);
    ++ident;
  }
  // Half of a position sold three weeks ago, the rest still held.
  rows.push_back(Entry(ident, "ABC", dates[600], 0, abc[600], 200, c, 200 * abc[600], 200 * abc[600] + c));
  rows.push_back(Exit(ident, 0, "ABC", dates[620], 0, abc[620], 100, c, 100 * abc[620] - c));
  ++ident;
  // A future held for two months.
  rows.push_back(Entry(ident, "ESH4", dates[300], 0, es[300], 2, 6, 10000, 10006));
  // Two contracts at 50 a point gain 100 per point. The exit returns the 10,000 margin plus that
  // gain, less 6 of costs.
  rows.push_back(Exit(ident, 0, "ESH4", dates[340], 0, es[340], 2, 6, 10000 + (es[340] - es[300]) * 100 - 6));
  ++ident;
  // Deposits and withdrawals (last argument 0) are new money that the reference takes out of end
  // equity. The dividend (1) counts as a gain and shows only in CashGains.
  rows.push_back(Cash(ident++, 20220610, 10000, 0, "Deposit"));
  rows.push_back(Cash(ident++, 20230315, -3000, 0, "Withdrawal"));
  rows.push_back(Cash(ident++, 20230901, 250, 1, "Dividend"));
  Store(rows);
  // Without and with the open positions counted as if closed at the last close.
  for (int32_t includeop : {0, 1}) {
    SCOPED_TRACE(includeop);
    portfolio_.includeop = includeop;
    Build(today);
    ASSERT_TRUE(warning_.Passed()) << warning_.text;

    PortfolioReport report;
    // The 2.4 money-market rate is passed to the reference too, where the Sharpe ratio takes a
    // twelfth of it from each monthly return.
    ComputePortfolioStatistics({portfolio_, &transactions_, &positions_, &rows_, 2.4}, report);
    const ReportRecord& r = report.record;
    ASSERT_GT(r.NumTrades, 10);
    // More than 10 trades and at least one loss keep the profit factor, payoff ratio, skew and
    // kurtosis (which divides by n - 3) finite.
    ASSERT_GT(r.NumLoss, 0);

    TempDir dir;
    {
      std::ofstream out(dir.str() + "rows.csv");
      // 17 significant digits let each double be read back unchanged by pandas, as the 1e-9
      // tolerance needs.
      out.precision(17);
      out << "day,date,eod,R,U,RX,UX\n";
      // Every day row is written, including the rows not at end of day. The reference keeps only
      // the rows with eod 1 for period returns and drawdowns.
      for (const PortfolioDayRow& row : rows_)
        out << row.Day << "," << DayNumberToDateInt(row.Day) << "," << int(row.EndOfDay) << ","
            << row.RealizedEquity << "," << row.UnrealizedEquity << "," << row.RealizedEquityExDeposits << ","
            << row.UnrealizedEquityExDeposits << "\n";
      std::ofstream positions(dir.str() + "positions.csv");
      positions.precision(17);
      positions << "entry,exit,amt,pct,daysheld,held\n";
      for (const PortfolioPosition& p : positions_)
        positions << DateIntToDayNumber(p.EntryDate) << ","
                  << (p.ExitDate ? DateIntToDayNumber(p.ExitDate) : 0) << "," << p.GainLossAmt << ","
                  << p.GainLossPct << "," << p.daysheld << ","
                  << (p.shares > 0 && !p.ValuedAtClose ? 1 : 0) << "\n";
      std::ofstream cash(dir.str() + "cash.csv");
      cash.precision(17);
      cash << "day,amt,includegl\n";
      for (const PortfolioActivity& t : transactions_)
        if (t.type == kPortfolioCash)
          cash << DateIntToDayNumber(t.date) << "," << t.amt << "," << t.includegl << "\n";
    }
    // The arguments, in order: folder, beginning equity, portfolio size, reinvest, includeop and
    // money-market rate. With reinvest 0 the reference also computes the K-ratio. The folder path
    // is joined to the file names the same way on both sides.
    const auto result = xbase::test::RunTool({"/usr/bin/python3", "-c", kReference, dir.str(), "100000", "2",
                                              "0", std::to_string(includeop), "2.4"});
    ASSERT_EQ(0, result.status) << result.output;
    std::map<std::string, double> expected;
    std::istringstream lines(result.output);
    std::string name;
    double value = 0;
    while (lines >> name >> value) expected[name] = value;

    const std::map<std::string, double> got = {
        {"EndEquity", r.EndEquity},
        {"GainLoss", r.GainLoss},
        {"AvgAnnReturn", r.AvgAnnReturn},
        {"CpdAnnReturn", r.CpdAnnReturn},
        {"NumTrades", r.NumTrades},
        {"NumWin", r.NumWin},
        {"TotalProfit", r.TotalProfit},
        {"TotalLoss", r.TotalLoss},
        {"ProfitFactor", r.ProfitFactor},
        {"PayoffRatio", r.PayoffRatio},
        {"PctProfitable", r.PctProfitable},
        {"AvgDays", r.AvgDays},
        {"SDevTrade", r.SDevTrade},
        {"Skew", r.Skew},
        {"Kurtosis", r.Kurtosis},
        {"SelNetProfit", r.SelNetProfit},
        {"SDevMonthU", r.SDevMonthU},
        {"BestMonthU", r.BestMonthU},
        {"WorstMonthU", r.WorstMonthU},
        {"SDevMonth", r.SDevMonth},
        {"SDevYearU", r.SDevYearU},
        {"BestYearU", r.BestYearU},
        {"WorstYearU", r.WorstYearU},
        {"SDevYear", r.SDevYear},
        {"NumMonths", r.NumMonths},
        {"SharpeRatio", r.SharpeRatio},
        {"PctInMkt", r.PctInMkt},
        {"NumActiveMonths", r.NumActiveMonths},
        {"MaxDrawDPct", r.MaxDrawDPct},
        {"MaxDrawD", r.MaxDrawD},
        {"MaxDrawDDate", r.MaxDrawDDate},
        {"MaxDrawDPctU", r.MaxDrawDPctU},
        {"MaxDrawDU", r.MaxDrawDU},
        {"MaxDrawDDateU", r.MaxDrawDDateU},
        {"LongestFlatPd", r.LongestFlatPd},
        {"RecoveryFactor", r.RecoveryFactor},
        {"RRRatio", r.RRRatio},
        {"KRatio", r.KRatio},
    };
    for (const auto& [key, mine] : got) {
      SCOPED_TRACE(key);
      // A figure the reference did not print fails here with its whole output, not as a silent 0.
      ASSERT_TRUE(expected.count(key)) << result.output;
      // The tolerance is relative for large figures and absolute 1e-9 for those below 1. EndEquity
      // near 100,000, for example, may differ by 1e-4.
      EXPECT_NEAR(expected.at(key), mine, 1e-9 * std::max(1.0, std::fabs(mine)));
    }
    EXPECT_EQ(10000, report.Deposits);
    // A withdrawal is stored as -3000 but reported as a positive total.
    EXPECT_EQ(3000, report.Withdrawals);
    EXPECT_EQ(250, report.CashGains);
    EXPECT_EQ(3, report.OpenPositionCount);
    // The evaluation span runs from the start date to today, in day numbers, for both passes.
    EXPECT_EQ(DateIntToDayNumber(20220103), report.EvaluationFirstDay);
    EXPECT_EQ(DateIntToDayNumber(today), report.EvaluationLastDay);
  }
}

}  // namespace
}  // namespace mv::test
