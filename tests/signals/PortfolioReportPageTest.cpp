// The Portfolio Performance Report's display list: where each section and figure sits at a
// screen's scale, which figures are red, and the page scrolled by whole lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "signals/PortfolioReportPage.h"

namespace mv::test {
namespace {

// The item of a label, and the value drawn on its line (the next item right-aligned at the
// label's value column).
struct ReportLine {
  const ReportItem* label = nullptr;
  const ReportItem* value = nullptr;
};
ReportLine FindReportLine(const std::vector<ReportItem>& items, const std::string& label, size_t nth = 0) {
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].text != label || items[i].right) continue;
    if (nth-- > 0) continue;
    for (size_t j = i + 1; j < items.size(); ++j)
      if (items[j].right && items[j].y == items[i].y) return {&items[i], &items[j]};
    return {&items[i], nullptr};
  }
  return {};
}

TEST(PortfolioReportPageTest, RedFiguresFollowTheirRules) {
  PortfolioRecord portfolio{};
  PortfolioReport empty;  // no trades at all
  empty.record.InitEquity = empty.record.EndEquity = 5000;
  empty.Deposits = 250;
  const auto items = BuildPortfolioReport(&empty, portfolio, {});
  struct Case {
    std::string label;
    std::string value;
    bool red;
  };
  const std::vector<Case> noTrades = {
      {GetStatisticTitle(3), "0", false},        {GetStatisticTitle(8), "$0.00", false},
      {GetStatisticTitle(7), "$0.00", true},     {GetStatisticTitle(42), "0.00%", true},
      {GetStatisticTitle(22), "$0.00", true},    {GetStatisticTitle(24), "$0.00", true},
      {GetStatisticTitle(87), "0.00%", true},    {"Withdrawals", "$0.00", false},
      {"Deposits", "$250.00", false},           {"Total Commissions", "$0.00", false},
      {GetStatisticTitle(26), "$5,000.00", false}, {GetStatisticTitle(29), "$5,250.00", false},
  };
  for (const Case& c : noTrades) {
    SCOPED_TRACE(c.label);
    const ReportLine line = FindReportLine(items, c.label);
    ASSERT_NE(nullptr, line.value);
    EXPECT_EQ(c.value, line.value->text);
    EXPECT_EQ(c.red, line.value->red);
    EXPECT_FALSE(line.label->red);
  }

  PortfolioReport r;
  r.record.InitEquity = 10000;
  r.record.EndEquity = 9000;
  r.record.GainLoss = -10;
  r.record.AvgPosDrawD = -321.5;
  r.record.AvgPosDrawDPct = -4.25;
  r.record.MaxDrawDDate = DateIntToDayNumber(20240305);
  r.CashGains = 150;
  r.Deposits = 2000;
  r.Withdrawals = 500;
  r.TotalFees = 3;
  portfolio.portsize = 4;
  const auto figures = BuildPortfolioReport(&r, portfolio, {});
  const std::vector<Case> some = {
      {"Withdrawals", "$500.00", true},
      {"Deposits", "$2,000.00", false},
      {"Total Profit", "$-1,000.00", true},
      {"Cash Gains", "$150.00", false},
      {"Total Gain/Loss", "$-1,150.00", true},  // Total Profit less the cash gains
      {"Total Profit Percent", "-10.00%", true},
      {"Total Fees", "$3.00", true},
      {GetStatisticTitle(29), "$10,500.00", false},  // the end equity with the deposits and withdrawals
      {GetStatisticTitle(51), "$321.50", true},      // average position drawdowns as absolute values
      {GetStatisticTitle(87), "4.25%", true},
      {"Portfolio Size", "5", false},
      {"Reinvest Profits", "No", false},
  };
  for (const Case& c : some) {
    SCOPED_TRACE(c.label);
    const ReportLine line = FindReportLine(figures, c.label);
    ASSERT_NE(nullptr, line.value);
    EXPECT_EQ(c.value, line.value->text);
    EXPECT_EQ(c.red, line.value->red);
  }
  // The date of the largest drawdown stands beside its figure.
  const ReportLine maxDrawdown = FindReportLine(figures, GetStatisticTitle(24));
  bool dated = false;
  for (const ReportItem& item : figures)
    dated |= item.text == "03/05/2024" && item.y == maxDrawdown.label->y && item.x == 290 && !item.right;
  EXPECT_TRUE(dated);
  EXPECT_TRUE(BuildPortfolioReport(nullptr, portfolio, {}).empty());
}

TEST(PortfolioReportPageTest, PlacesScaleWithTheScreenAndTheScrollMovesWholeLines) {
  PortfolioRecord portfolio{};
  PortfolioReport r;
  r.EvaluationFirstDay = DateIntToDayNumber(20240102);
  r.EvaluationLastDay = DateIntToDayNumber(20240329);
  PortfolioReportContext context;
  context.scale = {120, 144};
  context.dateOrder = 1;
  const auto page = BuildPortfolioReport(&r, portfolio, context);
  ASSERT_FALSE(page.empty());
  // Title at x 220, y 5; the first pair's headings one line and one gap below it.
  EXPECT_EQ((ReportItem{"Portfolio Performance Report", 275, 8, ReportFont::Title, false, false}), page.front());
  const int firstPair = 8 + 12 + 23;  // u(5) + u(8) + u(15) at 144 dpi
  const ReportLine left = FindReportLine(page, "Equity Performance");
  const ReportLine right = FindReportLine(page, "Trade Performance");
  ASSERT_NE(nullptr, left.label);
  ASSERT_NE(nullptr, right.label);
  EXPECT_EQ(firstPair, left.label->y);
  EXPECT_EQ(firstPair, right.label->y);
  EXPECT_EQ(10, left.label->x);   // x(8)
  EXPECT_EQ(504, right.label->x);  // x(403)
  const ReportLine trades = FindReportLine(page, GetStatisticTitle(3));
  EXPECT_EQ(firstPair + 39, trades.label->y);  // the heading's advance u(26)
  EXPECT_EQ(829, trades.value->x);              // x(663)
  const ReportLine avg = FindReportLine(page, GetStatisticTitle(2));
  EXPECT_EQ(350, avg.value->x);  // x(280)
  // The next pair starts two gaps below the end of the right section.
  const ReportLine fees = FindReportLine(page, "Total Fees");
  EXPECT_EQ(fees.label->y + 23 + 2 * 12, FindReportLine(page, "Winning Trades").label->y);
  EXPECT_EQ(fees.label->y + 23 + 2 * 12, FindReportLine(page, "Losing Trades").label->y);
  EXPECT_EQ("02/01/2024 to 29/03/2024", FindReportLine(page, "Evaluation Period").value->text);

  context.scrollLine = 3;
  const auto scrolled = BuildPortfolioReport(&r, portfolio, context);
  ASSERT_EQ(page.size(), scrolled.size());
  for (size_t i = 0; i < page.size(); ++i) EXPECT_EQ(page[i].y - 3 * 23, scrolled[i].y) << page[i].text;
  context.fullPage = true;
  EXPECT_EQ(page, BuildPortfolioReport(&r, portfolio, context));
  EXPECT_EQ(850, PortfolioReportImageWidth(context.scale));
  EXPECT_EQ(1380, PortfolioReportImageHeight(context.scale));
}

}  // namespace
}  // namespace mv::test
