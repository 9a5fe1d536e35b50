// The finishing steps of an equity report from collected figures: the win/loss ratio and the
// compound return in their special cases, months without positions, the month retracements
// worked by hand, select profits and the RINA index, and the benchmark read from a real
// securities table and price file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ScopedDatabases.h"
#include "analysis/EquityMeasures.h"
#include "core/AppState.h"
#include "db/SecuritiesRecords.h"
#include "prices/PriceFile.h"

namespace mv {
namespace {

ReportRecord Zeroed() {
  ReportRecord r;
  std::memset(&r, 0, sizeof r);
  return r;
}

// A record finished from a list of trade returns (profit = 100 x percent), over `days` days.
ReportRecord Finished(const std::vector<double>& percents, int32_t days = 100, double endEquity = 100000) {
  EquityFigures f;
  ReportRecord r = Zeroed();
  r.InitEquity = 100000;
  StartEquityFigures(f, 100000);
  for (double p : percents) {
    CountOpenedTrade(f, r, p * 100, p, 5);
    AddClosedTradeReturn(f, p);
  }
  f.ClosedEquity = endEquity;
  f.DayCount = days;
  EquityFinishInputs in;
  FinishEquityMeasures(f, in, r);
  return r;
}

TEST(EquityMeasuresTest, WinLossRatioAndZeroReturns) {
  struct Case {
    std::vector<double> percents;
    double ratio;
    int32_t wins;
  };
  const std::vector<Case> cases = {
      {{}, 0, 0},
      {{1, 2, 3}, 6, 3},          // no loser: twice the winners
      {{-1, -2}, 0.25, 0},        // no winner: 1 / (2 x losers)
      {{1, -1, 2, -2, 3}, 1.5, 3},
      {{0, -0.00000001, -1}, 2, 2},  // 0 and a loss within 0.0000001 count as winners
  };
  for (const Case& c : cases) {
    const ReportRecord r = Finished(c.percents);
    EXPECT_DOUBLE_EQ(r.WinLossRatio, c.ratio) << c.percents.size();
    EXPECT_EQ(r.NumWin, c.wins);
  }
  const ReportRecord none = Finished({});
  EXPECT_EQ(none.AvgTrade, 0);
  EXPECT_EQ(none.SDevTrade, 0);
  EXPECT_EQ(none.ProfitFactor, 0);
  EXPECT_EQ(none.SharpeRatio, 0);
  const ReportRecord mixed = Finished({4, -2, 1});
  EXPECT_DOUBLE_EQ(mixed.BestTrade, 4);
  EXPECT_DOUBLE_EQ(mixed.WorstTrade, -2);
  EXPECT_DOUBLE_EQ(mixed.AvgWin, 250);
  EXPECT_DOUBLE_EQ(mixed.AvgLoss, 200);
  EXPECT_DOUBLE_EQ(mixed.PayoffRatio, 1.25);
  EXPECT_DOUBLE_EQ(mixed.ProfitFactor, 2.5);
  EXPECT_EQ(mixed.AvgDays, 5);
}

TEST(EquityMeasuresTest, CompoundAnnualReturn) {
  // Fewer than 365 days: the simple annual return.
  const ReportRecord shortRun = Finished({}, 200, 110000);
  EXPECT_DOUBLE_EQ(shortRun.GainLoss, 10);
  EXPECT_DOUBLE_EQ(shortRun.AvgAnnReturn, 10 * 365.0 / 200);
  EXPECT_DOUBLE_EQ(shortRun.CpdAnnReturn, shortRun.AvgAnnReturn);
  // Two years that double the account: 41.42 % a year.
  EXPECT_NEAR(Finished({}, 730, 200000).CpdAnnReturn, (std::sqrt(2.0) - 1) * 100, 1e-9);
  // An account below zero after more than a year.
  EXPECT_EQ(Finished({}, 400, -5000).CpdAnnReturn, -101);
}

TEST(EquityMeasuresTest, MonthsWithoutPositionsCountButNeitherWinNorLose) {
  EquityFigures f;
  ReportRecord r = Zeroed();
  StartEquityFigures(f, 1000);
  // January: no position, the interest lifts the account 1 %.
  ClosePeriod(f, r, true, 1010, 1010);
  // February: active, a loss of 2 % on closed equity but a gain on equity.
  f.Month.Active = true;
  ClosePeriod(f, r, true, 989.8, 1020.1);
  EXPECT_EQ(r.NumMonths, 2);
  EXPECT_EQ(r.NumActiveMonths, 1);
  EXPECT_EQ(r.NumWinMonths, 0);
  EXPECT_EQ(r.NumLossMonths, 1);
  EXPECT_EQ(r.NumWinMonthsU, 1);
  EXPECT_EQ(r.NumLossMonthsU, 0);
  EXPECT_NEAR(r.BestMonth, 1, 1e-12);
  EXPECT_NEAR(r.WorstMonth, -2, 1e-12);
  EXPECT_NEAR(r.BestMonthU, 1, 1e-12);
  EXPECT_NEAR(r.WorstMonthU, 1, 1e-12);
  EXPECT_EQ(f.MonthlyClosed.count, 2);
  EXPECT_NEAR(RunningStatsStdDev(f.MonthlyClosed), 1.5, 1e-12);
  EXPECT_EQ(r.NumYears, 0);
}

TEST(EquityMeasuresTest, MonthRetracementsWorkedByHand) {
  std::vector<MonthEquityEntry> months(4);
  const double ends[] = {100, 120, 90, 110};
  std::vector<std::string> list;
  EquityFigures f;
  for (int i = 0; i < 4; ++i) {
    months[static_cast<size_t>(i)].Key = 202401 + i;
    months[static_cast<size_t>(i)].EndEquity = ends[i];
    AddMonthEnd(f, MonthEndText(202401 + i, ends[i]));
  }
  EXPECT_EQ(f.MonthEnds.front(), "202401100.000000");
  const double average = ComputeMonthRetracements(months, f.MonthEnds);
  // From the prior peak: 0, 0, 120 -> 90 is 25 %, 120 -> 110 is 8.33 %.
  // Largest later fall: 100 -> 90 is 10 %, 120 -> 90 is 25 %, then none.
  const double prior[] = {0, 0, 25, 100.0 / 12};
  const double later[] = {10, 25, 0, 0};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(months[i].PriorPeakRetracement, prior[i], 1e-9) << i;
    EXPECT_NEAR(months[i].LaterRetracement, later[i], 1e-9) << i;
  }
  EXPECT_NEAR(average, (10 + 25 + 25 + 100.0 / 12) / 4, 1e-9);
}

TEST(EquityMeasuresTest, SelectProfitsLeaveOutliersAndFeedTheRinaIndex) {
  EquityFigures f;
  ReportRecord r = Zeroed();
  r.InitEquity = 100000;
  StartEquityFigures(f, 100000);
  EquityFinishInputs in;
  // Ten trades of 1 % (100 each) and one of 100 % (10,000): the mean is 10 %, the deviation
  // the square root of 810, so 100 % lies beyond three deviations.
  for (int i = 0; i < 11; ++i) {
    const double p = i < 10 ? 1 : 100;
    CountOpenedTrade(f, r, p * 100, p, 3);
    AddClosedTradeReturn(f, p);
    in.PeriodTrades.emplace_back(static_cast<float>(p * 100), static_cast<float>(p));
  }
  in.PeriodTrades.emplace_back(0.0f, 1.0f);  // a trade the portfolio did not take
  f.DrawdownSum = -110;
  f.DrawdownCount = 11;
  f.PossiblePositionDays = 100;
  f.UsedPositionDays = 50;
  f.ClosedEquity = 111000;
  f.DayCount = 30;
  FinishEquityMeasures(f, in, r);
  EXPECT_NEAR(r.SDevTrade, std::sqrt(810.0), 1e-9);
  EXPECT_DOUBLE_EQ(r.SelNetProfit, 1000);
  EXPECT_DOUBLE_EQ(r.SelGrsProfit, 1000);
  EXPECT_DOUBLE_EQ(r.SelGrsLoss, 0);
  EXPECT_DOUBLE_EQ(r.AvgPosDrawD, 10);
  EXPECT_DOUBLE_EQ(r.PctInMkt, 50);
  EXPECT_DOUBLE_EQ(r.RINAIndex, 1000 / (0.5 * 10));
  // Variable sizing has no K-Ratio however long the series.
  EXPECT_EQ(r.KRatio, 0);
}

TEST(EquityMeasuresTest, KRatioUnderVariableSizingIsZero) {
  EquityFigures f;
  ReportRecord r = Zeroed();
  StartEquityFigures(f, 1000);
  for (int i = 0; i < 500; ++i) f.EquitySeries.push_back(1000 + i * 2 + (i % 7));
  EquityFinishInputs in;
  in.FixedSizing = 0;
  FinishEquityMeasures(f, in, r);
  EXPECT_EQ(r.KRatio, 0);
  in.FixedSizing = 1;
  ReportRecord fixed = Zeroed();
  FinishEquityMeasures(f, in, fixed);
  EXPECT_GT(fixed.KRatio, 0);
}

TEST(EquityMeasuresTest, BenchmarkFromTheSecuritiesTable) {
  test::ScopedDatabases databases;
  test::Create(SecuritiesDb, TABLE_SYM);
  const std::string savedPrices = PricesPath;
  PricesPath = SecuritiesDb.folder;
  SecurityRecord row{};
  row.ident = 77;
  test::Text(row.symbol, "SPX");
  test::Put(SecuritiesDb, row);
  std::vector<Prices> bars;
  const double closes[] = {95, 100, 101, 102, 110, 120};
  const DateInt dates[] = {20231229, 20240102, 20240103, 20240104, 20240105, 20240108};
  for (int i = 0; i < 6; ++i) {
    Prices b;
    b.date = dates[i];
    b.open = b.high = b.low = b.close = closes[i];
    bars.push_back(b);
  }
  ASSERT_EQ(WritePriceFile(nullptr, 77, "SPX", bars.data(), 6, 0), 0);
  const DayNumber first = DateIntToDayNumber(20240101);
  const DayNumber last = DateIntToDayNumber(20240105);

  // Four bars from 100 to 110: 10 % over 4 bars of a 253-bar year.
  double avg = 0;
  double cpd = 0;
  ComputeBenchmarkReturns("spx", first, last, 5, avg, cpd);
  EXPECT_NEAR(avg, 10 * 253.0 / 4, 1e-9);
  EXPECT_EQ(cpd, avg);
  ComputeBenchmarkReturns("SPX", first, last, 400, avg, cpd);
  EXPECT_NEAR(cpd, (std::pow(1.1, 253.0 / 4) - 1) * 100, 1e-6 * cpd);
  // A symbol that is not in the table, and no symbol at all.
  ComputeBenchmarkReturns("NONE", first, last, 400, avg, cpd);
  EXPECT_EQ(avg, 0);
  EXPECT_EQ(cpd, 0);
  ComputeBenchmarkReturns("", first, last, 400, avg, cpd);
  EXPECT_EQ(avg, 0);
  PricesPath = savedPrices;
}

}  // namespace
}  // namespace mv
