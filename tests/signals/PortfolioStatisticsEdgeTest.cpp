// The statistics' edge cases on small hand-made ledgers, each figure worked out from the rule.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "signals/PortfolioStatistics.h"

namespace mv {
namespace {

// End-of-day rows from `first`, one a day, every equity field set to the value.
std::vector<PortfolioDayRow> Ledger(DateInt first, const std::vector<double>& values) {
  std::vector<PortfolioDayRow> rows;
  DayNumber day = DateIntToDayNumber(first);
  for (double v : values) {
    PortfolioDayRow row;
    row.Day = day++;
    row.EndOfDay = 1;
    row.RealizedEquity = row.UnrealizedEquity = row.RealizedEquityExDeposits = row.UnrealizedEquityExDeposits = v;
    rows.push_back(row);
  }
  return rows;
}

PortfolioReport Compute(const std::vector<PortfolioDayRow>& rows, double begin,
                        const std::vector<PortfolioActivity>& transactions = {},
                        const std::vector<PortfolioPosition>& positions = {}, int32_t reinvest = 0) {
  PortfolioInputs inputs;
  inputs.portfolio.begequity = begin;
  inputs.portfolio.portsize = 4;
  inputs.portfolio.reinvest = reinvest;
  inputs.transactions = &transactions;
  inputs.positions = &positions;
  inputs.rows = &rows;
  PortfolioReport report;
  ComputePortfolioStatistics(inputs, report);
  return report;
}

PortfolioActivity CashRow(DateInt date, double amt, int32_t includegl) {
  PortfolioActivity t;
  static_cast<PortfolioTransaction&>(t) = PortfolioTransaction{};
  t.type = kPortfolioCash;
  t.date = date;
  t.amt = amt;
  t.includegl = includegl;
  return t;
}

TEST(PortfolioStatisticsEdgeTest, DepositOnly) {
  // 5 January: 1,000 deposited; the ex-deposit equity never moves.
  std::vector<PortfolioDayRow> rows = Ledger(20240101, std::vector<double>(10, 100000));
  for (size_t i = 4; i < rows.size(); ++i) rows[i].RealizedEquity = rows[i].UnrealizedEquity = 101000;
  const PortfolioReport report = Compute(rows, 100000, {CashRow(20240105, 1000, 0)});
  EXPECT_EQ(0, report.record.NumTrades);
  EXPECT_EQ(0, report.record.AvgTrade);
  EXPECT_EQ(100000, report.record.EndEquity);
  EXPECT_EQ(0, report.record.GainLoss);
  EXPECT_EQ(1000, report.Deposits);
  EXPECT_EQ(0, report.record.MaxDrawDPctU);  // the peak rose with the deposit
  EXPECT_EQ(8, report.record.LongestFlatPd);  // weekdays without a new high, weekends left out
}

TEST(PortfolioStatisticsEdgeTest, CompoundingStartsAtAYear) {
  auto linear = [](size_t days, double to) {
    std::vector<double> values(days);
    for (size_t i = 0; i < days; ++i) values[i] = 1000 + (to - 1000) * static_cast<double>(i) / (days - 1);
    return Ledger(20230101, values);
  };
  const ReportRecord year364 = Compute(linear(364, 1200), 1000).record;
  EXPECT_DOUBLE_EQ(20.0 * 365 / 364, year364.AvgAnnReturn);
  EXPECT_EQ(year364.AvgAnnReturn, year364.CpdAnnReturn);
  const ReportRecord year400 = Compute(linear(400, 1200), 1000).record;
  EXPECT_NEAR((std::pow(1.2, 365.0 / 400) - 1) * 100, year400.CpdAnnReturn, 1e-12);
  EXPECT_EQ(-101, Compute(linear(400, -50), 1000).record.CpdAnnReturn);
  EXPECT_NE(-101, Compute(linear(364, -50), 1000).record.CpdAnnReturn);
}

TEST(PortfolioStatisticsEdgeTest, DrawdownsKeepTheEarliestOfEqualDepthsAndWeekendsStayFlat) {
  // Monday 1 January 2024: high, down 10 %, back, down 10 % again.
  const ReportRecord r = Compute(Ledger(20240101, {1000, 900, 1000, 900, 1000}), 1000).record;
  EXPECT_EQ(DateIntToDayNumber(20240102), r.MaxDrawDDateU);
  EXPECT_EQ(DateIntToDayNumber(20240102), r.MaxDrawDDate);
  EXPECT_DOUBLE_EQ(10, r.MaxDrawDPctU);
  EXPECT_EQ(100, r.MaxDrawDU);
  // Friday 5 January a new high, then a weekend and a Monday without one: a run of one weekday.
  const ReportRecord weekend = Compute(Ledger(20240105, {1100, 1100, 1100, 1100}), 1000).record;
  EXPECT_EQ(1, weekend.LongestFlatPd);
}

TEST(PortfolioStatisticsEdgeTest, PeakAtZeroOrBelowGivesNoPercentages) {
  // 1,500 withdrawn from 1,000 puts the peak at -500; the falls below it are not percentages.
  const std::vector<PortfolioDayRow> rows = Ledger(20240101, {1000, -500, -600, -700, -650});
  const PortfolioReport report = Compute(rows, 1000, {CashRow(20240102, -1500, 0)});
  EXPECT_EQ(0, report.record.MaxDrawDPctU);
  EXPECT_EQ(0, report.record.MaxDrawDPct);
  EXPECT_TRUE(std::isfinite(report.record.RRRatio));
  EXPECT_TRUE(std::isfinite(report.record.SharpeRatio));
}

TEST(PortfolioStatisticsEdgeTest, TradesExposureAndReinvestment) {
  std::vector<double> values;
  for (int i = 0; i < 60; ++i) values.push_back(1000 + i * 3 + (i % 4) * 5);
  const std::vector<PortfolioDayRow> rows = Ledger(20240101, values);
  std::vector<PortfolioPosition> positions(3);
  // Two trades, one of exactly 0 %, and one open position valued at the close.
  positions[0].EntryDate = 20240102, positions[0].ExitDate = 20240105, positions[0].GainLossPct = 0;
  positions[1].EntryDate = 20240108, positions[1].ExitDate = 20240112, positions[1].GainLossPct = -2;
  positions[1].GainLossAmt = -20;
  positions[2].EntryDate = 20240110, positions[2].ExitDate = 20240229, positions[2].ValuedAtClose = 1;
  positions[2].shares = 5;
  positions[2].GainLossPct = 4, positions[2].GainLossAmt = 40;
  const ReportRecord r = Compute(rows, 1000, {}, positions).record;
  EXPECT_EQ(3, r.NumTrades);
  EXPECT_EQ(2, r.NumWin);  // 0 % is a win
  EXPECT_EQ(1, r.ConsecWins);  // in exit order: win, loss, win
  EXPECT_EQ(1, r.ConsecLosses);
  // 44 weekdays from 1 January to 29 February with 5 slots each. A position counts from its
  // entry day up to the day before its exit: 3, 4 and 36 weekdays.
  EXPECT_NEAR((3.0 + 4 + 36) * 100 / (44 * 5), r.PctInMkt, 1e-12);
  EXPECT_NE(0, r.KRatio);
  EXPECT_EQ(0, Compute(rows, 1000, {}, positions, 1).record.KRatio);
  PortfolioReport report = Compute(rows, 1000, {}, positions);
  EXPECT_EQ(1, report.OpenPositionCount);  // its exit mark fell on the last day; valued at close
}

TEST(PortfolioStatisticsEdgeTest, APositionStillHeldAfterAPartialExitCountsAsOpen) {
  // 1 to 10 January: 8 weekdays with 5 slots each. Every position enters on 2 January (weekday)
  // and has an exit dated 5 January.
  const std::vector<PortfolioDayRow> rows = Ledger(20240101, std::vector<double>(10, 1000));
  const struct {
    const char* name;
    double shares;  // still held
    int32_t valuedAtClose;
    int32_t open;   // positions held at the end
    int32_t weekdays;  // weekdays counted in the market
  } cases[] = {
      {"closed: in the market up to the day before its exit", 0, 0, 0, 3},
      {"half exited, still held: open to the end", 5, 0, 1, 7},
      {"held and valued at the close: its exit mark counts, the count adds it back", 5, 1, 1, 3},
      {"an exit without its entry is never held", -5, 0, 0, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PortfolioPosition> positions(1);
    positions[0].EntryDate = 20240102;
    positions[0].ExitDate = 20240105;
    positions[0].shares = c.shares;
    positions[0].ValuedAtClose = c.valuedAtClose;
    const PortfolioReport report = Compute(rows, 1000, {}, positions);
    EXPECT_EQ(c.open, report.OpenPositionCount);
    EXPECT_NEAR(c.weekdays * 100.0 / (8 * 5), report.record.PctInMkt, 1e-12);
  }
}

TEST(PortfolioStatisticsEdgeTest, SelectedNetProfitIncludesTheBounds) {
  // Nine trades of 0 % and one of 10 %: mean 1, population deviation exactly 3, so the 10 %
  // trade lies exactly on the upper bound of 1 + 3 x 3.
  std::vector<PortfolioPosition> positions(10);
  for (size_t i = 0; i < positions.size(); ++i) positions[i].ExitDate = 20240102 + static_cast<DateInt>(i);
  positions[9].GainLossPct = 10;
  positions[9].GainLossAmt = 500;
  const ReportRecord r = Compute(Ledger(20240101, std::vector<double>(20, 1000)), 1000, {}, positions).record;
  EXPECT_EQ(3, r.SDevTrade);
  EXPECT_EQ(1, r.AvgTradePct);
  EXPECT_EQ(500, r.SelNetProfit);
}

}  // namespace
}  // namespace mv
