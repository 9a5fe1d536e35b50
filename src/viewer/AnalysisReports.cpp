/*
 * Lays out the Performance page of a Detailed Analysis window as a list of report items.
 * LoadPerformanceData reads the page's report record, the Monte Carlo summary of the equity kinds
 * and the run settings from the folder's dta table, and BuildAnalysisReport turns that data into
 * text and numbers drawn on a ReportCanvas. Both layouts stack pairs of sections, a left and a
 * right ReportColumn starting at one y, each new pair starting below the longer column of the
 * last, and a settings block closes the right side. Positions are written in 96-dpi units and
 * scaled through the canvas scale; scrolling shifts the page up on screen but not in print.
 */
#include "viewer/AnalysisReports.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "analysis/ReportRows.h"
#include "core/Dates.h"
#include "core/Numbers.h"
#include "db/ColumnCatalogues.h"
#include "db/LocalHandle.h"
#include "db/ResultsRecords.h"
#include "db/TableCatalogue.h"

namespace mv {

namespace {

// Columns of the reports in 96-dpi units.
constexpr int kLeftLabel = 8, kLeftValue = 280, kRightLabel = 403, kRightValue = 663;
// The x places of the drawdown dates and of the title, scaled like every constant here before
// drawing.
constexpr int kDateX = 290, kTitleX = 190;
// kRow is one line, kGap the extra space of Gap(), kHeadingAdvance what a heading moves down and
// kPairGap the space between section pairs.
constexpr int kRow = 15, kGap = 7, kHeadingAdvance = 26, kPairGap = 14;
// The page width and height; the shorter height is used only when a trades report is saved.
constexpr int kImageWidth = 680, kImageHeight = 965, kTradesImageHeight = 705;

std::string DateText(int32_t dayNumber, int order) {
  // Day number 0 means no date and gives empty text, which callers use to leave a place blank.
  if (dayNumber == 0) return "";
  return FormatDateInt(order, DayNumberToDateInt(dayNumber));
}

// One column of a section pair: its label and value places and the y it has reached.
class ReportColumn {
 public:
  ReportColumn(ReportCanvas& canvas, int labelX, int valueX, int y)
      : canvas_(&canvas), labelX_(canvas.scale.X(labelX)), valueX_(canvas.scale.X(valueX)), y_(y) {}
  int y() const { return y_; }
  int ValueX() const { return valueX_; }
  void Heading(const std::string& text) {
    // The heading draws with y_ itself and the heading advance, so it is what moves the column
    // below its title.
    DrawReportText(*canvas_, text, ReportFont::Heading, labelX_, y_, canvas_->scale.U(kHeadingAdvance), false, false);
  }
  void Gap() { y_ += canvas_->scale.U(kGap); }
  void Label(const std::string& text) {
    // Drawn on a copy of y_ with no advance, so a label never moves the column; the value drawn
    // after it does.
    int y = y_;
    DrawReportText(*canvas_, text, ReportFont::Body, labelX_, y, 0, false, false);
  }
  // `red`: drawn red when below 0; `always`: drawn red whatever the value.
  void Number(const std::string& label, double value, int flags, int decimals, bool red, bool always = false) {
    Label(label);
    // The value draws on y_ with a one-row advance, so each Number takes exactly one row. `always`
    // makes a positive figure red too, as the loss and drawdown rows need.
    DrawReportNumber(*canvas_, value, ReportFont::Body, valueX_, y_, canvas_->scale.U(kRow), always || (red && value < 0),
                     flags, decimals, false);
  }
  void Title(int32_t statistic, double value, int flags, int decimals, bool red, bool always = false) {
    Number(GetStatisticTitle(statistic), value, flags, decimals, red, always);
  }
  // Money, Percent, Integer and Ratio only fix the format flags and decimals; Integer and Ratio
  // are never drawn red.
  void Money(int32_t statistic, double value, bool red) { Title(statistic, value, 6, 2, red); }
  void Percent(int32_t statistic, double value, bool red) { Title(statistic, value, kReportPercent, 2, red); }
  void Integer(int32_t statistic, double value) { Title(statistic, value, 0, 0, false); }
  void Ratio(int32_t statistic, double value, int decimals) { Title(statistic, value, 0, decimals, false); }
  // The label and "N/A" at the value's place.
  void NotAvailable(int32_t statistic) {
    Label(GetStatisticTitle(statistic));
    // N/A takes the value's place and its one-row advance, so the rows below stay aligned with a
    // drawn figure.
    DrawReportText(*canvas_, "N/A", ReportFont::Body, valueX_, y_, canvas_->scale.U(kRow), false, true);
  }
  // Text written left-aligned on the current row at x, without moving down.
  void Beside(int x, const std::string& text) {
    // Empty text draws nothing, so a missing drawdown date leaves its place blank; the copy of y_
    // leaves the row for the figure that follows.
    if (text.empty()) return;
    int y = y_;
    DrawReportText(*canvas_, text, ReportFont::Body, canvas_->scale.X(x), y, 0, false, false);
  }

 private:
  ReportCanvas* canvas_;
  int labelX_, valueX_, y_;
};

// Title and the common start; returns the y of the first pair.
int DrawTitle(ReportCanvas& canvas, const ReportContext& context, const std::string& title) {
  const ReportScale& s = canvas.scale;
  // On screen the page is shifted up by scrollLine rows; printing ignores the scroll.
  int y = s.U(5) - (context.print ? 0 : context.scrollLine * s.U(kRow));
  // An empty title draws nothing but still keeps its row and gap in the returned y.
  if (!title.empty()) {
    int ty = y;
    DrawReportText(canvas, title, ReportFont::Title, s.X(kTitleX), ty, 0, false, false);
  }
  return y + s.U(kRow) + s.U(kGap);
}

int NextPair(const ReportCanvas& canvas, const ReportColumn& left, const ReportColumn& right) {
  // If the left column ended at 400 and the right at 460, the next pair starts at 460 plus the
  // scaled pair gap, so no column runs into the next headings.
  return std::max(left.y(), right.y()) + canvas.scale.U(kPairGap);
}

std::string MarginText(bool disabled, double margin) {
  // A disabled margin shows "none" instead of a figure.
  if (disabled) return "none";
  std::string text;
  FormatDecimal(margin, text, 1, 2);
  return text + "%";
}

void DrawSettingsBlock(ReportCanvas& canvas, const PerformancePageData& data, const ReportContext& context, int y) {
  const ReportScale& s = canvas.scale;
  // The settings block always sits in the right column, starting at the y it is given.
  ReportColumn c(canvas, kRightLabel, kRightValue, y);
  c.Heading("Settings");
  // Without parsed settings, run is null and the period and run time values stay empty while their
  // labels still draw.
  const RunSettingsRecord* run = data.settingsFound ? data.settings.get() : nullptr;
  const int valueX = c.ValueX();
  const int row = s.U(kRow);
  int cy = c.y();
  // Each line draws label and value on copies of cy and then moves one row, so a blank value still
  // takes its row.
  auto line = [&](const std::string& label, const std::string& value) {
    int ly = cy;
    if (!label.empty()) DrawReportText(canvas, label, ReportFont::Body, s.X(kRightLabel), ly, 0, false, false);
    ly = cy;
    if (!value.empty()) DrawReportText(canvas, value, ReportFont::Body, valueX, ly, 0, false, true);
    cy += row;
  };
  std::string period;
  // The period shows when either day is set; a zero day becomes empty text, leaving only one side
  // of " to ".
  if (run && (run->FirstDay != 0 || run->LastDay != 0))
    period = DateText(run->FirstDay, context.dateOrder) + " to " + DateText(run->LastDay, context.dateOrder);
  line("Evaluation Period", period);
  std::string runTime;
  if (run) runTime = DateText(run->RunDate, context.dateOrder) + " " + FormatRunTime(run->RunTime);
  line("Run Time:", runTime);
  char id[32];
  // The combination id prints as "#42" beside the database name.
  std::snprintf(id, sizeof id, "#%ld", static_cast<long>(context.combinationId));
  line("Database: " + context.databaseName, id);
  line(context.sourceLabel, "");
  // The four kind columns.
  const int columnX[4] = {valueX - s.X(150), valueX - s.X(100), valueX - s.X(50), valueX};
  auto cells = [&](const std::string& label, const std::string (&values)[4], const bool (&full)[4]) {
    int ly = cy;
    DrawReportText(canvas, label, ReportFont::Body, s.X(kRightLabel), ly, 0, false, false);
    for (int k = 0; k < 4; ++k) {
      ly = cy;
      DrawReportText(canvas, values[k], ReportFont::Body, columnX[k], ly, 0, false, true);
      if (full[k]) {
        ly = cy;
        // "(F)" marks full leverage at the same place as the value.
        DrawReportText(canvas, "(F)", ReportFont::Body, columnX[k], ly, 0, false, false);
      }
    }
    cy += row;
  };
  // No "(F)" marks for the rows other than the margins.
  const bool none[4] = {};
  {
    int ly = cy;
    const char* captions[4] = {"Stocks", "Funds", "Futures", "Forex"};
    for (int k = 0; k < 4; ++k) {
      ly = cy;
      DrawReportText(canvas, captions[k], ReportFont::Body, columnX[k], ly, 0, false, true);
    }
    cy += row;
  }
  const TradeSettings& t = context.tradeSettings;
  auto decimal = [](double v, int d) {
    std::string text;
    FormatDecimal(v, text, 0, d);
    return text;
  };
  // The fourth, Forex, spread shows without decimals; the others show four.
  const std::string spread[4] = {decimal(t.SpreadSize[0], 4), decimal(t.SpreadSize[1], 4), decimal(t.SpreadSize[2], 4),
                                 decimal(t.SpreadSize[3], 0)};
  cells("Spread", spread, none);
  std::string v[4];
  for (int k = 0; k < 4; ++k) v[k] = decimal(t.SlippagePercent[k], 4);
  cells("Slippage", v, none);
  for (int k = 0; k < 4; ++k) v[k] = decimal(t.EntryCommission[k], 2);
  cells("Entry Comm", v, none);
  for (int k = 0; k < 4; ++k) v[k] = decimal(t.ExitCommission[k], 2);
  cells("Exit Comm", v, none);
  for (int k = 0; k < 4; ++k) v[k] = t.CommissionPerUnit[k] ? "Share" : "Trade";
  cells("Comm Per", v, none);
  // The forex margin is 100 divided by the leverage, so a leverage of 50 shows "2%"; it fills the
  // Forex cell of both margin rows.
  const std::string forex = decimal(SafeDivide(100, t.ForexLeverage), 0) + "%";
  const std::string longMargin = MarginText(t.LongMarginDisabled[0] != 0, t.LongInitialMargin);
  // Stocks and Funds share the long margin text and its mark, both read from index 0; "(F)" needs
  // the margin enabled and full leverage not disabled. Futures shows "NA".
  const bool longFull = t.LongMarginDisabled[0] == 0 && t.LongFullLeverageDisabled[0] == 0;
  const std::string longs[4] = {longMargin, longMargin, "NA", forex};
  const bool longFlags[4] = {longFull, longFull, false, false};
  cells("Long Margin", longs, longFlags);
  // The short margin is never shown as "none"; its "(F)" follows ShortFullLeverage[0] alone.
  const std::string shortMargin = MarginText(false, t.ShortInitialMargin);
  const bool shortFull = t.ShortFullLeverage[0] != 0;
  const std::string shorts[4] = {shortMargin, shortMargin, "NA", forex};
  const bool shortFlags[4] = {shortFull, shortFull, false, false};
  cells("Short Margin", shorts, shortFlags);
}

std::string PortTitle(const char* format, int32_t port) {
  char text[96];
  // The title is formatted into a 96-byte buffer, which snprintf truncates if the text runs
  // longer.
  std::snprintf(text, sizeof text, format, static_cast<int>(port));
  return text;
}

}  // namespace

PerformancePageData LoadPerformanceData(const std::string& folder, int32_t report, int32_t portfolioIndex) {
  PerformancePageData data;
  data.settings = std::make_shared<RunSettingsRecord>();
  // The settings record is zeroed before any read, so a missing or failed settings row leaves all
  // its bytes zero.
  std::memset(static_cast<void*>(data.settings.get()), 0, sizeof(RunSettingsRecord));
  // Index -1 ("[All]") becomes port 0 and any other index i port i + 1; index 4 reads the rows of
  // portfolio size 5.
  data.port = portfolioIndex < 0 ? 0 : portfolioIndex + 1;
  LockedLocalHandle local(folder);
  // Without a dta table the data comes back with recordFound and settingsFound false.
  if (!local.Has(TABLE_DTA)) return data;
  std::string text, error;
  // recordFound needs both the read and the parse to succeed.
  if (ReadReportRow(local.get(), {report, 0, 0, data.port}, text, &error) == 0)
    data.recordFound = ParseReportRecordRow(text, data.record) == 0;
  if (report == REPORT_EQUITY_FIXED || report == REPORT_EQUITY_VARIABLE) {
    // The equity kinds also read their Monte Carlo summary at the same port; a failed read or
    // parse is ignored and monteCarlo stays as it was built.
    const int32_t code = report == REPORT_EQUITY_FIXED ? REPORT_MC_SUMMARY_FIXED : REPORT_MC_SUMMARY_VARIABLE;
    if (ReadReportRow(local.get(), {code, 0, 0, data.port}, text, &error) == 0)
      (void)ParseSummaryRow(text, data.monteCarlo);
  }
  // Run settings sit in one row keyed with port 0, whatever the page's size.
  if (ReadReportRow(local.get(), {REPORT_RUN_SETTINGS, 0, 0, 0}, text, &error) == 0)
    data.settingsFound = ParseSettingsRow(text, *data.settings) == 0;
  // The variable kind takes its percent of equity from the settings, or 100 without them; other
  // kinds leave equityPercent untouched.
  if (report == REPORT_EQUITY_VARIABLE) data.equityPercent = data.settingsFound ? data.settings->PercentOfEquity : 100;
  return data;
}

std::string FormatRunTime(int32_t hhmmss) {
  char digits[16];
  // Only the last six digits count and a negative remainder becomes 0; 143005 gives "02:30:05 PM",
  // and 5 pads to "000005", hour 0, giving "12:00:05 AM".
  std::snprintf(digits, sizeof digits, "%06d", static_cast<int>(hhmmss % 1000000 < 0 ? 0 : hhmmss % 1000000));
  // The hour is built from the first two padded digits, then mapped to the 12-hour clock below.
  int hour = (digits[0] - '0') * 10 + (digits[1] - '0');
  const char* half = hour < 12 ? " AM" : " PM";
  if (hour == 0) hour = 12;
  else if (hour > 12) hour -= 12;
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%c%c:%c%c%s", hour, digits[2], digits[3], digits[4], digits[5], half);
  return text;
}

namespace {

// The benchmark's symbol and its average and compound annual returns, beside the equity
// performance's first rows.
void DrawBenchmarkInset(ReportCanvas& canvas, const ReportRecord& r, const RunSettingsRecord* run,
                        const ReportContext& context, const ReportColumn& left) {
  const ReportScale& s = canvas.scale;
  const std::string symbol(run->BenchmarkSymbol);
  // A symbol of up to five characters gets the "Benchmark: " prefix and a longer one stands alone;
  // the text is then padded to 15 characters.
  std::string inset = symbol.size() <= 5 ? "Benchmark: " + symbol : symbol;
  if (inset.size() < 15) inset.resize(15, ' ');
  const int insetX = s.X(15) + s.X(kLeftValue);
  // The inset goes one row above the left column's first entry, next to the heading.
  int iy = left.y() - s.U(kRow);
  DrawReportText(canvas, inset, ReportFont::Benchmark, insetX, iy, 0, false, false);
  std::string avg, cpd;
  FormatDecimal(r.BchAvgAnnRtn, avg, 0, 2);
  FormatDecimal(r.BchCpdAnnRtn, cpd, 0, 2);
  avg += "%";
  cpd += "%";
  const auto width = [&](const std::string& text) {
    // Without a measuring callback each character counts as 7 scaled units.
    return context.textWidth ? context.textWidth(ReportFont::Body, text)
                             : static_cast<int>(text.size()) * s.X(7);
  };
  // Both returns share one x: the inset's x plus the wider return's width.
  const int x = std::max(width(avg), width(cpd)) + insetX;
  iy = left.y();
  // The average return draws on the first entry's row with a one-row advance, the compound return
  // on the next, beside Average and Compound Annual Return.
  DrawReportText(canvas, avg, ReportFont::Body, x, iy, s.U(kRow), false, true);
  DrawReportText(canvas, cpd, ReportFont::Body, x, iy, 0, false, true);
}

// The equity performance (with the benchmark's inset) beside the trade performance.
int EquityPerformancePair(ReportCanvas& canvas, const PerformancePageData& data, const ReportContext& context, int y) {
  const ReportRecord& r = data.record;
  ReportColumn left(canvas, kLeftLabel, kLeftValue, y), right(canvas, kRightLabel, kRightValue, y);
  left.Heading("Equity Performance");
  const RunSettingsRecord* run = data.settingsFound ? data.settings.get() : nullptr;
  // The inset needs parsed settings and a non-empty symbol; DrawBenchmarkInset dereferences run.
  if (run && run->BenchmarkSymbol[0] != '\0') DrawBenchmarkInset(canvas, r, run, context, left);
  left.Percent(2, r.AvgAnnReturn, true);
  left.Percent(46, r.CpdAnnReturn, true);
  left.Gap();
  left.Money(26, r.InitEquity, true);
  left.Money(29, r.EndEquity, true);
  // Realized gain leaves out interest: initial 100000, end 130000 and interest 2000 give 28000
  // realized and 30000 total profit.
  left.Number("Realized Gain/Loss", r.EndEquity - r.InitEquity - r.TotInterest, 6, 2, true);
  left.Number("Interest", r.TotInterest, 6, 2, true);
  left.Number("Total Profit", r.EndEquity - r.InitEquity, 6, 2, true);
  left.Number("Total Profit Percent", r.GainLoss, kReportPercent, 2, true);
  right.Heading("Trade Performance");
  right.Integer(3, r.NumTrades);
  right.Money(8, r.AvgTrade, true);
  right.Percent(43, r.AvgTradePct, true);
  right.Percent(28, r.PctProfitable, false);
  right.Gap();
  right.Integer(13, r.AvgDays);
  right.Percent(17, r.PctInMkt, false);
  right.Percent(81, r.DailyROR, true);
  return NextPair(canvas, left, right);
}

// The winning trades beside the losing trades.
int EquityTradesPair(ReportCanvas& canvas, const PerformancePageData& data, int y) {
  const ReportRecord& r = data.record;
  ReportColumn left(canvas, kLeftLabel, kLeftValue, y), right(canvas, kRightLabel, kRightValue, y);
  left.Heading("Winning Trades");
  left.Integer(4, r.NumWin);
  left.Money(6, r.AvgWin, true);
  left.Percent(41, r.AvgWinPct, true);
  left.Money(21, r.TotalProfit, true);
  left.Gap();
  left.Integer(11, r.WinDays);
  left.Integer(15, r.ConsecWins);
  right.Heading("Losing Trades");
  right.Integer(5, r.NumLoss);
  // Loss figures pass `always`, so they draw red whatever their sign.
  right.Title(7, r.AvgLoss, 6, 2, true, true);
  right.Title(42, r.AvgLossPct, kReportPercent, 2, true, true);
  right.Title(22, r.TotalLoss, 6, 2, true, true);
  right.Gap();
  right.Integer(12, r.LossDays);
  right.Integer(16, r.ConsecLosses);
  return NextPair(canvas, left, right);
}

// The winning periods beside the losing periods.
int EquityPeriodsPair(ReportCanvas& canvas, const PerformancePageData& data, int y) {
  const ReportRecord& r = data.record;
  ReportColumn left(canvas, kLeftLabel, kLeftValue, y), right(canvas, kRightLabel, kRightValue, y);
  left.Heading("Winning Periods");
  left.Integer(57, r.NumWinYears);
  left.Integer(63, r.NumWinMonths);
  left.Gap();
  left.Integer(58, r.NumWinYearsU);
  left.Integer(64, r.NumWinMonthsU);
  left.Gap();
  left.Integer(55, r.NumYears);
  left.Integer(61, r.NumMonths);
  right.Heading("Losing Periods");
  right.Integer(59, r.NumLossYears);
  right.Integer(65, r.NumLossMonths);
  right.Gap();
  right.Integer(60, r.NumLossYearsU);
  right.Integer(66, r.NumLossMonthsU);
  right.Gap();
  right.Integer(56, r.NumActiveYears);
  right.Integer(62, r.NumActiveMonths);
  return NextPair(canvas, left, right);
}

// The drawdowns beside the best and worst trades and periods.
int EquityDrawdownsPair(ReportCanvas& canvas, const PerformancePageData& data, const ReportContext& context, int y) {
  const ReportRecord& r = data.record;
  ReportColumn left(canvas, kLeftLabel, kLeftValue, y), right(canvas, kRightLabel, kRightValue, y);
  left.Heading("Drawdowns");
  // The date of the largest drawdown goes on the same row as its figure, at kDateX, before Title
  // moves the row.
  left.Beside(kDateX, DateText(r.MaxDrawDDate, context.dateOrder));
  left.Title(24, r.MaxDrawD, 6, 2, true, true);
  left.Title(33, r.MaxDrawDPct, kReportPercent, 2, true, true);
  left.Gap();
  left.Beside(kDateX, DateText(r.MaxDrawDDateU, context.dateOrder));
  left.Title(69, r.MaxDrawDU, 6, 2, true, true);
  left.Title(70, r.MaxDrawDPctU, kReportPercent, 2, true, true);
  left.Gap();
  left.Title(51, r.AvgPosDrawD, 6, 2, true, true);
  left.Title(87, r.AvgPosDrawDPct, kReportPercent, 2, true, true);
  right.Heading("Best and Worst");
  right.Percent(9, r.BestTrade, true);
  right.Percent(10, r.WorstTrade, true);
  right.Gap();
  right.Percent(76, r.BestMonthU, true);
  right.Percent(80, r.WorstMonthU, true);
  right.Gap();
  right.Percent(74, r.BestYearU, true);
  right.Percent(78, r.WorstYearU, true);
  return NextPair(canvas, left, right);
}

// The analysis ratios beside the standard deviations; the y below the deviations.
int EquityAnalysisPair(ReportCanvas& canvas, const PerformancePageData& data, const ReportContext& context, int y) {
  const ReportRecord& r = data.record;
  ReportColumn left(canvas, kLeftLabel, kLeftValue, y), right(canvas, kRightLabel, kRightValue, y);
  left.Heading("Analysis");
  left.Money(39, r.NetProfit, true);
  left.Money(36, r.SelNetProfit, true);
  left.Number("Monte Carlo Average Annual Return", data.monteCarlo.AvgAnnReturn, kReportPercent, 2, true);
  left.Gap();
  left.Number("Percent in Market (Exposure)", r.PctInMkt, kReportPercent, 2, false);
  left.Ratio(23, r.ProfitFactor, 2);
  left.Ratio(88, r.PayoffRatio, 2);
  // A zero recovery factor or reward/risk ratio shows N/A instead of 0.
  if (r.RecoveryFactor == 0) left.NotAvailable(90);
  else left.Ratio(90, r.RecoveryFactor, 2);
  // The K-ratio is shown only for the fixed kind (0); the variable kind shows N/A.
  if (context.reportKind == 0) left.Ratio(44, r.KRatio, 4);
  else left.NotAvailable(44);
  left.Ratio(34, r.SharpeRatio, 4);
  if (r.RRRatio == 0) left.NotAvailable(35);
  else left.Ratio(35, r.RRRatio, 4);
  left.Ratio(82, r.ZRatio, 4);
  left.Ratio(83, r.Skew, 4);
  left.Ratio(84, r.Kurtosis, 4);
  left.Integer(89, r.LongestFlatPd);
  right.Heading("Standard Deviations");
  right.Ratio(30, r.SDevTrade, 2);
  right.Gap();
  right.Ratio(31, r.SDevMonth, 2);
  right.Ratio(32, r.SDevYear, 2);
  right.Gap();
  right.Ratio(67, r.SDevMonthU, 2);
  right.Ratio(68, r.SDevYearU, 2);
  // Returns the right column's bottom rather than NextPair: the settings block that follows sits
  // in the right column under the deviations, beside the longer Analysis column.
  return right.y();
}

}  // namespace

std::vector<ReportItem> BuildEquityReport(const PerformancePageData* data, const ReportContext& context) {
  // No data gives an empty report.
  if (!data) return {};
  ReportCanvas canvas{context.scale, context.currency, {}};
  std::string title;
  // Kinds other than 0 and 1 get no title text, but DrawTitle still keeps the title's row.
  if (context.reportKind == 0) title = PortTitle("Fixed Trade Equity - Portfolio Size %d", data->port);
  else if (context.reportKind == 1) title = PortTitle("Variable Trade Equity - Portfolio Size %d", data->port);
  int y = DrawTitle(canvas, context, title);
  const ReportScale& s = canvas.scale;
  y = EquityPerformancePair(canvas, *data, context, y);
  y = EquityTradesPair(canvas, *data, y);
  y = EquityPeriodsPair(canvas, *data, y);
  y = EquityDrawdownsPair(canvas, *data, context, y);
  y = EquityAnalysisPair(canvas, *data, context, y);
  // The settings block starts one pair gap below the standard deviations.
  DrawSettingsBlock(canvas, *data, context, y + s.U(kPairGap));
  return std::move(canvas.items);
}

std::vector<ReportItem> BuildTradesReport(const PerformancePageData* data, const ReportContext& context) {
  if (!data) return {};
  ReportCanvas canvas{context.scale, context.currency, {}};
  const ReportRecord& r = data->record;
  // Port 0, from the "[All]" entry, is titled "All" rather than 0.
  const std::string title = data->port == 0 ? std::string("Trades Report - Portfolio Size All")
                                            : PortTitle("Trades Report - Portfolio Size %d", data->port);
  int y = DrawTitle(canvas, context, title);

  ReportColumn left(canvas, kLeftLabel, kLeftValue, y), right(canvas, kRightLabel, kRightValue, y);
  left.Heading("Equity Performance");
  left.Percent(2, r.AvgAnnReturn, true);
  left.Percent(46, r.CpdAnnReturn, true);
  left.Gap();
  left.Number("Total Profit Percent", r.GainLoss, kReportPercent, 2, true);
  right.Heading("Trade Performance");
  right.Integer(3, r.NumTrades);
  right.Percent(43, r.AvgTradePct, true);
  right.Percent(28, r.PctProfitable, false);
  right.Gap();
  right.Integer(13, r.AvgDays);
  right.Percent(17, r.PctInMkt, false);
  right.Percent(81, r.DailyROR, true);
  y = NextPair(canvas, left, right);

  // Each new pair rebuilds both columns at the shared y.
  left = ReportColumn(canvas, kLeftLabel, kLeftValue, y);
  right = ReportColumn(canvas, kRightLabel, kRightValue, y);
  left.Heading("Winning Trades");
  left.Integer(4, r.NumWin);
  left.Percent(41, r.AvgWinPct, true);
  left.Gap();
  left.Integer(11, r.WinDays);
  left.Integer(15, r.ConsecWins);
  right.Heading("Losing Trades");
  right.Integer(5, r.NumLoss);
  right.Title(42, r.AvgLossPct, kReportPercent, 2, true, true);
  right.Gap();
  right.Integer(12, r.LossDays);
  right.Integer(16, r.ConsecLosses);
  y = NextPair(canvas, left, right);

  left = ReportColumn(canvas, kLeftLabel, kLeftValue, y);
  right = ReportColumn(canvas, kRightLabel, kRightValue, y);
  left.Heading("Winning Periods");
  left.Integer(57, r.NumWinYears);
  left.Integer(63, r.NumWinMonths);
  left.Gap();
  left.Integer(55, r.NumYears);
  left.Integer(61, r.NumMonths);
  right.Heading("Losing Periods");
  right.Integer(59, r.NumLossYears);
  right.Integer(65, r.NumLossMonths);
  right.Gap();
  right.Integer(56, r.NumActiveYears);
  right.Integer(62, r.NumActiveMonths);
  y = NextPair(canvas, left, right);

  left = ReportColumn(canvas, kLeftLabel, kLeftValue, y);
  right = ReportColumn(canvas, kRightLabel, kRightValue, y);
  left.Heading("Best and Worst");
  left.Percent(9, r.BestTrade, true);
  left.Percent(10, r.WorstTrade, true);
  right.Heading("Standard Deviations");
  right.Ratio(30, r.SDevTrade, 2);
  right.Gap();
  right.Ratio(31, r.SDevMonth, 2);
  right.Ratio(32, r.SDevYear, 2);
  y = NextPair(canvas, left, right);

  // The last section has only a left column; the settings block takes the right side at the same
  // y.
  left = ReportColumn(canvas, kLeftLabel, kLeftValue, y);
  left.Heading("Analysis");
  left.Number("Percent in Market (Exposure)", r.PctInMkt, kReportPercent, 2, false);
  left.Ratio(23, r.ProfitFactor, 2);
  left.Ratio(88, r.PayoffRatio, 2);
  left.Ratio(82, r.ZRatio, 4);
  left.Ratio(83, r.Skew, 4);
  left.Ratio(84, r.Kurtosis, 4);
  DrawSettingsBlock(canvas, *data, context, y);
  return std::move(canvas.items);
}

std::vector<ReportItem> BuildAnalysisReport(const PerformancePageData* data, const ReportContext& context) {
  // Kind 2 gets the trades layout; every other kind, Settings included, gets the equity layout.
  return context.reportKind == 2 ? BuildTradesReport(data, context) : BuildEquityReport(data, context);
}

int ReportImageWidth(const ReportScale& scale) { return scale.X(kImageWidth); }
int ReportImageHeight(const ReportScale& scale, int32_t reportKind, bool saving) {
  // Only a saved trades report uses the shorter height; on screen, and for the other kinds, the
  // full height is used.
  return scale.U(saving && reportKind == 2 ? kTradesImageHeight : kImageHeight);
}

}  // namespace mv
