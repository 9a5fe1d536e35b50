/*
 * Lays out the Portfolio Performance Report as a list of drawn items. BuildPortfolioReport sets up
 * a canvas from the context, draws the title, then passes a running y through five pair functions.
 * Each pair draws a left and a right Section from the same starting y and returns the y two gaps
 * below its right column. The settings follow in the right column below the deviations. Section
 * moves down one line each time a value is drawn with its row advance, and by a gap on Gap.
 */
#include "signals/PortfolioReportPage.h"

#include <cmath>

#include "core/Dates.h"

namespace mv {

namespace {

// Columns and measures in 96-dpi units.
constexpr int kLeftLabel = 8, kLeftValue = 280, kRightLabel = 403, kRightValue = 663;
constexpr int kDateX = 290, kTitleX = 220;
// kRow is the header's line height, so scrolling the pane by whole lines matches one drawn value
// line.
constexpr int kRow = kPortfolioReportLineHeight, kGap = 8, kHeadingAdvance = 26;
constexpr int kImageWidth = 680, kImageHeight = 920;

// How a value's sign picks red: never, when negative, when nonzero, or always.
enum class Red { Never, BelowZero, UnlessZero, Always };

std::string DateText(int32_t dayNumber, int order) {
  // Day 0 prints as empty text, so an unset date leaves a blank beside a drawdown or in the
  // evaluation period.
  if (dayNumber == 0) return "";
  return FormatDateInt(order, DayNumberToDateInt(dayNumber));
}

// One section: its heading, then a label and a right-aligned value per line.
class Section {
 public:
  Section(ReportCanvas& canvas, int labelX, int valueX, int y, const std::string& heading)
      : canvas_(canvas), labelX_(canvas.scale.X(labelX)), valueX_(canvas.scale.X(valueX)), y_(y) {
    // The heading is drawn at construction with a 26-unit advance, so the first value line starts
    // below it.
    DrawReportText(canvas_, heading, ReportFont::Heading, labelX_, y_, canvas_.scale.U(kHeadingAdvance), false, false);
  }
  int y() const { return y_; }
  void Gap() { y_ += canvas_.scale.U(kGap); }
  void Value(const std::string& label, double value, int flags, int decimals, Red red) {
    Label(label);
    // For example, Withdrawals uses UnlessZero: 2000 withdrawn draws red, 0 draws plain; Deposits
    // uses Never, so it is never red.
    const bool isRed = red == Red::Always || (red == Red::BelowZero && value < 0) || (red == Red::UnlessZero && value != 0);
    DrawReportNumber(canvas_, value, ReportFont::Body, valueX_, y_, canvas_.scale.U(kRow), isRed, flags, decimals, false);
  }
  void Money(const std::string& label, double value, Red red = Red::BelowZero) {
    Value(label, value, kReportSeparators | kReportCurrency, 2, red);
  }
  void Percent(const std::string& label, double value, Red red = Red::BelowZero) {
    Value(label, value, kReportPercent, 2, red);
  }
  void Integer(const std::string& label, double value) { Value(label, value, 0, 0, Red::Never); }
  void Ratio(const std::string& label, double value, int decimals) { Value(label, value, 0, decimals, Red::Never); }
  void Text(const std::string& label, const std::string& value) {
    Label(label);
    DrawReportText(canvas_, value, ReportFont::Body, valueX_, y_, canvas_.scale.U(kRow), false, true);
  }
  // Left-aligned text on the current line at x (96-dpi units), before its value is drawn.
  void Beside(int x, const std::string& text) {
    // A local copy of y_ and an advance of 0 keep the line where it is; only the next value's draw
    // moves down.
    int y = y_;
    DrawReportText(canvas_, text, ReportFont::Body, canvas_.scale.X(x), y, 0, false, false);
  }

 private:
  void Label(const std::string& text) {
    // As in Beside, labels never move y_, so each label shares its line with the value drawn after
    // it.
    int y = y_;
    DrawReportText(canvas_, text, ReportFont::Body, labelX_, y, 0, false, false);
  }
  ReportCanvas& canvas_;
  int labelX_, valueX_, y_;
};

// Column labels come from the statistic titles by number, except those written out as text.
std::string T(int32_t statistic) { return GetStatisticTitle(statistic); }

}  // namespace

namespace {

// The equity performance, with the cash moved in and out, beside the trade performance and its
// costs; the y below.
int PortfolioPerformancePair(ReportCanvas& canvas, const PortfolioReport& report, int y) {
  const ReportRecord& r = report.record;
  const int gap = canvas.scale.U(kGap);
  Section left(canvas, kLeftLabel, kLeftValue, y, "Equity Performance");
  left.Percent(T(2), r.AvgAnnReturn);
  left.Percent(T(46), r.CpdAnnReturn);
  left.Gap();
  left.Money(T(26), r.InitEquity);
  // EndEquity has the deposits and withdrawals taken out, so they are added back for the balance:
  // 110000 with 5000 deposited and 2000 withdrawn shows 113000.
  left.Money(T(29), r.EndEquity + report.Deposits - report.Withdrawals);
  // Leaves out the cash gains, which get their own line; Total Profit below keeps them in.
  left.Money("Total Gain/Loss", r.EndEquity - r.InitEquity - report.CashGains);
  left.Money("Cash Gains", report.CashGains);
  left.Money("Deposits", report.Deposits, Red::Never);
  left.Money("Withdrawals", report.Withdrawals, Red::UnlessZero);
  left.Money("Total Profit", r.EndEquity - r.InitEquity);
  left.Percent("Total Profit Percent", r.GainLoss);
  Section right(canvas, kRightLabel, kRightValue, y, "Trade Performance");
  right.Integer(T(3), r.NumTrades);
  right.Money(T(8), r.AvgTrade);
  right.Percent(T(43), r.AvgTradePct);
  right.Percent(T(28), r.PctProfitable, Red::Never);
  right.Gap();
  right.Integer(T(13), r.AvgDays);
  right.Percent(T(17), r.PctInMkt, Red::Never);
  right.Percent(T(81), r.DailyROR);
  right.Gap();
  right.Money("Total Commissions", report.TotalCommissions, Red::UnlessZero);
  right.Money("Total Fees", report.TotalFees, Red::UnlessZero);
  // The right column has one more gap than the left (9 lines and 2 gaps against 9 lines and 1
  // gap), so its y is the lower one.
  return right.y() + 2 * gap;
}

// The winning trades beside the losing trades; the y below.
int PortfolioTradesPair(ReportCanvas& canvas, const ReportRecord& r, int y) {
  const int gap = canvas.scale.U(kGap);
  Section wins(canvas, kLeftLabel, kLeftValue, y, "Winning Trades");
  wins.Integer(T(4), r.NumWin);
  wins.Money(T(6), r.AvgWin);
  wins.Percent(T(41), r.AvgWinPct);
  wins.Money(T(21), r.TotalProfit);
  wins.Gap();
  wins.Integer(T(11), r.WinDays);
  wins.Integer(T(15), r.ConsecWins);
  Section losses(canvas, kRightLabel, kRightValue, y, "Losing Trades");
  losses.Integer(T(5), r.NumLoss);
  losses.Money(T(7), r.AvgLoss, Red::Always);
  losses.Percent(T(42), r.AvgLossPct, Red::Always);
  losses.Money(T(22), r.TotalLoss, Red::Always);
  losses.Gap();
  losses.Integer(T(12), r.LossDays);
  losses.Integer(T(16), r.ConsecLosses);
  // Both columns have six lines and one gap, so either y would do.
  return losses.y() + 2 * gap;
}

// The winning periods beside the losing periods; the y below.
int PortfolioPeriodsPair(ReportCanvas& canvas, const ReportRecord& r, int y) {
  const int gap = canvas.scale.U(kGap);
  Section winPeriods(canvas, kLeftLabel, kLeftValue, y, "Winning Periods");
  winPeriods.Integer(T(57), r.NumWinYears);
  winPeriods.Integer(T(63), r.NumWinMonths);
  winPeriods.Gap();
  winPeriods.Integer(T(58), r.NumWinYearsU);
  winPeriods.Integer(T(64), r.NumWinMonthsU);
  winPeriods.Gap();
  winPeriods.Integer(T(55), r.NumYears);
  winPeriods.Integer(T(61), r.NumMonths);
  Section lossPeriods(canvas, kRightLabel, kRightValue, y, "Losing Periods");
  lossPeriods.Integer(T(59), r.NumLossYears);
  lossPeriods.Integer(T(65), r.NumLossMonths);
  lossPeriods.Gap();
  lossPeriods.Integer(T(60), r.NumLossYearsU);
  lossPeriods.Integer(T(66), r.NumLossMonthsU);
  lossPeriods.Gap();
  lossPeriods.Integer(T(56), r.NumActiveYears);
  lossPeriods.Integer(T(62), r.NumActiveMonths);
  return lossPeriods.y() + 2 * gap;
}

// The drawdowns beside the best and worst trades and periods; the y below.
int PortfolioDrawdownsPair(ReportCanvas& canvas, const ReportRecord& r, const PortfolioReportContext& context, int y) {
  const int gap = canvas.scale.U(kGap);
  Section drawdowns(canvas, kLeftLabel, kLeftValue, y, "Drawdowns");
  // The date goes on the line of the drawdown drawn next, between the label and value columns at x
  // 290.
  drawdowns.Beside(kDateX, DateText(r.MaxDrawDDate, context.dateOrder));
  drawdowns.Money(T(24), r.MaxDrawD, Red::Always);
  drawdowns.Percent(T(33), r.MaxDrawDPct, Red::Always);
  drawdowns.Gap();
  drawdowns.Beside(kDateX, DateText(r.MaxDrawDDateU, context.dateOrder));
  drawdowns.Money(T(69), r.MaxDrawDU, Red::Always);
  drawdowns.Percent(T(70), r.MaxDrawDPctU, Red::Always);
  drawdowns.Gap();
  // Average drawdowns are shown as magnitudes through fabs, yet always in red.
  drawdowns.Money(T(51), std::fabs(r.AvgPosDrawD), Red::Always);
  drawdowns.Percent(T(87), std::fabs(r.AvgPosDrawDPct), Red::Always);
  Section best(canvas, kRightLabel, kRightValue, y, "Best and Worst");
  best.Percent(T(9), r.BestTrade);
  best.Percent(T(10), r.WorstTrade);
  best.Gap();
  best.Percent(T(76), r.BestMonthU);
  best.Percent(T(80), r.WorstMonthU);
  best.Gap();
  best.Percent(T(74), r.BestYearU);
  best.Percent(T(78), r.WorstYearU);
  return best.y() + 2 * gap;
}

// The analysis ratios beside the standard deviations; the y below the deviations.
int PortfolioAnalysisPair(ReportCanvas& canvas, const ReportRecord& r, int y) {
  const int gap = canvas.scale.U(kGap);
  Section analysis(canvas, kLeftLabel, kLeftValue, y, "Analysis");
  analysis.Money(T(39), r.NetProfit);
  analysis.Money(T(36), r.SelNetProfit);
  analysis.Gap();
  analysis.Percent("Percent in Market (Exposure)", r.PctInMkt, Red::Never);
  analysis.Ratio(T(23), r.ProfitFactor, 2);
  analysis.Ratio(T(88), r.PayoffRatio, 2);
  analysis.Ratio(T(90), r.RecoveryFactor, 2);
  analysis.Ratio(T(44), r.KRatio, 4);
  analysis.Ratio(T(34), r.SharpeRatio, 4);
  analysis.Ratio(T(35), r.RRRatio, 4);
  analysis.Ratio(T(83), r.Skew, 4);
  analysis.Ratio(T(84), r.Kurtosis, 4);
  analysis.Integer(T(89), r.LongestFlatPd);
  Section deviations(canvas, kRightLabel, kRightValue, y, "Standard Deviations");
  deviations.Ratio(T(30), r.SDevTrade, 2);
  deviations.Gap();
  deviations.Ratio(T(31), r.SDevMonth, 2);
  deviations.Ratio(T(32), r.SDevYear, 2);
  deviations.Gap();
  deviations.Ratio(T(67), r.SDevMonthU, 2);
  deviations.Ratio(T(68), r.SDevYearU, 2);
  return deviations.y() + 2 * gap;
}

}  // namespace

std::vector<ReportItem> BuildPortfolioReport(const PortfolioReport* report, const PortfolioRecord& portfolio,
                                             const PortfolioReportContext& context) {
  // A null report gives an empty list and nothing is drawn.
  if (!report) return {};
  ReportCanvas canvas;
  canvas.scale = context.scale;
  canvas.currency = context.currency;
  const ReportScale& s = canvas.scale;
  const int gap = s.U(kGap);

  // Starts 5 units down; on the pane it shifts up by whole lines, e.g. scrollLine 3 at unit scale
  // gives 5 - 45 = -40, while a full page ignores scrollLine.
  int y = s.U(5) - (context.fullPage ? 0 : context.scrollLine * s.U(kRow));
  // The title advances a gap plus a line, so the first pair starts below it.
  DrawReportText(canvas, "Portfolio Performance Report", ReportFont::Title, s.X(kTitleX), y, gap + s.U(kRow), false,
                 false);
  const ReportRecord& r = report->record;
  y = PortfolioPerformancePair(canvas, *report, y);
  y = PortfolioTradesPair(canvas, r, y);
  y = PortfolioPeriodsPair(canvas, r, y);
  y = PortfolioDrawdownsPair(canvas, r, context, y);
  // The analysis column (12 lines) runs well below the deviations (5 lines), so Settings goes in
  // the right column two gaps under the deviations, beside the lower analysis lines.
  const int settingsY = PortfolioAnalysisPair(canvas, r, y);

  Section settings(canvas, kRightLabel, kRightValue, settingsY, "Settings");
  settings.Text("Evaluation Period", DateText(report->EvaluationFirstDay, context.dateOrder) + " to " +
                                         DateText(report->EvaluationLastDay, context.dateOrder));
  // Shows portsize plus one, the same count the exposure capacity adds per weekday; a stored 9
  // prints 10.
  settings.Integer("Portfolio Size", portfolio.portsize + 1);
  settings.Text("Reinvest Profits", portfolio.reinvest ? "Yes" : "No");
  return canvas.items;
}

// Width scales with X and height with U, so both follow the ReportScale passed in.
int PortfolioReportImageWidth(const ReportScale& scale) { return scale.X(kImageWidth); }
int PortfolioReportImageHeight(const ReportScale& scale) { return scale.U(kImageHeight); }

}  // namespace mv
