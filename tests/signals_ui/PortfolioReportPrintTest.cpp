// The Portfolio Performance Report of a portfolio stored in real tables, printed by the Portfolio
// Manager window to a PDF and read back with poppler's pdftotext: every figure equals the
// statistics of the ledger the program builds, written the way the report writes numbers.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QImage>
#include <QPageSize>
#include <QPrinter>
#include <QScrollBar>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ExternalTool.h"
#include "PortfolioFixture.h"
#include "analysis/ReportDisplay.h"
#include "analysis/ui/ReportPainter.h"
#include "charts/ui/ChartWidget.h"
#include "core/AppState.h"
#include "run/TradeSettings.h"
#include "shell/SystemValues.h"
#include "signals/PortfolioStatistics.h"
#include "signals/ui/PortfolioManagerWindow.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv::test {
namespace {

// True when the text holds `label`, then blanks, then `value` ending at a blank or the end: the
// value is the next text after its label on the printed line.
bool PrintedLabelThenValue(const std::string& text, const std::string& label, const std::string& value) {
  // The cast to unsigned char keeps std::isspace defined for bytes above 127, which a plain char
  // would pass as negative values.
  auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  // Every occurrence of the label is tried, restarting one past the last hit. "Total Profit" first
  // meets "Total Profit Percent", fails there because "Percent" follows, and the search goes on to
  // the real "Total Profit" line.
  for (size_t at = text.find(label); at != std::string::npos; at = text.find(label, at + 1)) {
    size_t next = at + label.size();
    const size_t start = next;
    while (next < text.size() && blank(text[next])) ++next;
    // At least one blank must separate label and value, so a label that runs straight into other
    // text is not taken as a match.
    if (next == start || text.compare(next, value.size(), value) != 0) continue;
    const size_t end = next + value.size();
    // The value must end at a blank or at the end of the text, so an expected "2" does not match a
    // printed "25".
    if (end == text.size() || blank(text[end])) return true;
  }
  return false;
}

// Money as the report writes it: the currency, a minus sign, thousands separators, 2 decimals.
std::string ReportMoneyText(double v) {
  char digits[64];
  // The sign is handled apart from the digits; -1234567.891 gives "1234567.89" here.
  std::snprintf(digits, sizeof digits, "%.2f", std::fabs(v));
  std::string whole(digits, std::strchr(digits, '.'));
  // Commas go in from the right, at positions that earlier inserts do not shift: "1234567" becomes
  // "1234,567" at 4, then "1,234,567" at 1, and the loop stops at -2.
  for (int at = static_cast<int>(whole.size()) - 3; at > 0; at -= 3) whole.insert(static_cast<size_t>(at), ",");
  // The sign follows the rounded text, so -0.004 prints as "$0.00" and not "$-0.00".
  const bool negative = v < 0 && std::string(digits) != "0.00";
  // The minus sits after the currency: -1234567.891 becomes "$-1,234,567.89".
  return "$" + std::string(negative ? "-" : "") + whole + std::strchr(digits, '.');
}
std::string ReportFixedText(double v, int decimals, const char* tail = "") {
  char text[64];
  // "%.*f" takes its precision from `decimals`, then the tail is appended: (3.14159, 2, "%") gives
  // "3.14%".
  std::snprintf(text, sizeof text, "%.*f%s", decimals, v, tail);
  return text;
}

class PortfolioReportPrintTest : public PortfolioFixture {
 protected:
  void SetUp() override {
    PortfolioFixture::SetUp();
    // Month-first dates match the expected "01/01/2024 to 03/29/2024" evaluation period.
    DayFirstDates = 0;
    // Today is the last priced day, the same date the ledger is built to in the first test.
    clock_.SetDate(20240329);
    ChangeSystemValues([](SystemValues& values) { values.CurrencySymbol = "$"; });
    savedSettings_ = CurrentTradeSettings;
    CurrentTradeSettings = settings_;
    const auto weekdays = DatesBetween(20240101, 20240329, true);
    std::vector<double> abc, xyz;
    for (size_t i = 0; i < weekdays.size(); ++i) {
      // ABC swings around 20 by up to 3, so its trade from day 2 (about 20.98) to day 12 (about
      // 22.73) wins. XYZ falls 0.2 a day, so the long from day 5 to day 30 loses 200 × 25 × 0.2 =
      // 1000 before commissions.
      abc.push_back(20 + 3 * std::sin(static_cast<double>(i) / 6));
      xyz.push_back(50 - 0.2 * static_cast<double>(i));
    }
    AddSecurity(1, "ABC", 1, weekdays, abc);
    AddSecurity(2, "XYZ", 1, weekdays, xyz);
    portfolio_.portsize = 3;
    // A reinvesting portfolio, printed as "Reinvest Profits Yes".
    portfolio_.reinvest = 1;
    Put(SystemDb, portfolio_);
    // A winner, a loser (with fees), a short still open, a deposit, a withdrawal and a dividend.
    auto entry = [&](int32_t ident, const char* symbol, size_t day, int32_t ls, const std::vector<double>& closes,
                     double shares) {
      const double p = closes[day], amount = shares * p;
      // The last figure adds the 7 commission to a long's cost and takes it from a short's
      // proceeds.
      PortfolioTransaction t = Entry(ident, symbol, weekdays[day], ls, p, shares, 7, amount, ls ? amount - 7 : amount + 7);
      // A fee on each entry makes "Total Fees" nonzero.
      t.fees = 1.25;
      return t;
    };
    Store({entry(1, "ABC", 2, 0, abc, 300),
           Exit(1, 0, "ABC", weekdays[12], 0, abc[12], 300, 7, 300 * abc[12] - 7),
           entry(2, "XYZ", 5, 0, xyz, 200),
           Exit(2, 0, "XYZ", weekdays[30], 0, xyz[30], 200, 7, 200 * xyz[30] - 7),
           entry(3, "XYZ", 40, 1, xyz, 100),
           Cash(4, 20240110, 2500, 0, "Deposit"),
           Cash(5, 20240215, -1200, 0, "Withdrawal"),
           Cash(6, 20240220, 40, 1, "Dividend")});
  }
  void TearDown() override {
    CurrentTradeSettings = savedSettings_;
    PortfolioFixture::TearDown();
  }

  FakeClock clock_;
  TestDataFolder folder_;
  RecordingMessageBox boxes_;
  TradeSettings savedSettings_{};
};

TEST_F(PortfolioReportPrintTest, PrintedReportReadsBackWithTheLedgersFigures) {
  PortfolioManagerWindow window(nullptr, "Mine");
  // The ledger's statistics, computed here from the program's own road.
  Build(20240329);
  PortfolioReport stats;
  ComputePortfolioStatistics({portfolio_, &transactions_, &positions_, &rows_, 0}, stats);
  const ReportRecord& r = stats.record;
  // The short entered on day 40 has no exit, so only the ABC and XYZ longs count.
  ASSERT_EQ(2, r.NumTrades);  // the open short is no trade yet
  ASSERT_GT(r.NumLoss, 0);
  // The window computed its own record on opening; it must match the one computed here.
  EXPECT_EQ(0, std::memcmp(&r, &window.State().report.record, sizeof r));

  const std::string pdf = databases_.str() + "portfolio.pdf";
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(pdf));
  printer.setPageSize(QPageSize(QPageSize::A4));
  // PrintTo returns whether printing succeeded, so failing here stops the test before pdftotext
  // reads a missing file.
  ASSERT_TRUE(window.reportPane->PrintTo(printer));
  EXPECT_EQ(kResultsReportDocName, printer.docName().toStdString());
  // "-layout" keeps each label on the same line as its value, and "-" sends the text to standard
  // output.
  const auto text = xbase::test::RunTool({"/usr/bin/pdftotext", "-layout", pdf, "-"});
  ASSERT_EQ(0, text.status) << text.output;

  // Numbered statistic titles come from the program's own table; the other labels are literal
  // report text.
  const auto T = [](int32_t n) { return GetStatisticTitle(n); };
  const auto money = ReportMoneyText;
  const auto pct = [](double v) { return ReportFixedText(v, 2, "%"); };
  const auto whole = [](double v) { return ReportFixedText(v, 0); };
  // Starting equity prints as "$100,000.00". The ending line adds the 2500 deposit and takes off
  // the 1200 withdrawal. "Total Gain/Loss" leaves out the 40 dividend that "Total Profit"
  // includes.
  const std::vector<std::pair<std::string, std::string>> lines = {
      {T(2), pct(r.AvgAnnReturn)},
      {T(46), pct(r.CpdAnnReturn)},
      {T(26), money(100000)},
      {T(29), money(r.EndEquity + 2500 - 1200)},
      {"Total Gain/Loss", money(r.EndEquity - r.InitEquity - 40)},
      {"Cash Gains", money(40)},
      {"Deposits", money(2500)},
      {"Withdrawals", money(1200)},
      {"Total Profit", money(r.EndEquity - r.InitEquity)},
      {"Total Profit Percent", pct(r.GainLoss)},
      {T(3), "2"},
      {T(8), money(r.AvgTrade)},
      {T(43), pct(r.AvgTradePct)},
      {T(28), pct(r.PctProfitable)},
      {T(13), whole(r.AvgDays)},
      {T(17), pct(r.PctInMkt)},
      {T(81), pct(r.DailyROR)},
      {"Total Commissions", money(stats.TotalCommissions)},
      {"Total Fees", money(stats.TotalFees)},
      {T(4), whole(r.NumWin)},
      {T(6), money(r.AvgWin)},
      {T(21), money(r.TotalProfit)},
      {T(5), whole(r.NumLoss)},
      {T(7), money(r.AvgLoss)},
      {T(22), money(r.TotalLoss)},
      {T(61), whole(r.NumMonths)},
      {T(62), whole(r.NumActiveMonths)},
      {T(24), money(r.MaxDrawD)},
      {T(33), pct(r.MaxDrawDPct)},
      {T(69), money(r.MaxDrawDU)},
      {T(70), pct(r.MaxDrawDPctU)},
      {T(9), pct(r.BestTrade)},
      {T(10), pct(r.WorstTrade)},
      {T(39), money(r.NetProfit)},
      {"Percent in Market (Exposure)", pct(r.PctInMkt)},
      {T(23), ReportFixedText(r.ProfitFactor, 2)},
      {T(34), ReportFixedText(r.SharpeRatio, 4)},
      {T(83), ReportFixedText(r.Skew, 4)},
      {T(89), whole(r.LongestFlatPd)},
      {T(30), ReportFixedText(r.SDevTrade, 2)},
      {T(67), ReportFixedText(r.SDevMonthU, 2)},
      {"Evaluation Period", "01/01/2024 to 03/29/2024"},
      {"Portfolio Size", "4"},
      {"Reinvest Profits", "Yes"},
  };
  EXPECT_NE(std::string::npos, text.output.find("Portfolio Performance Report")) << text.output;
  for (const auto& [label, value] : lines) {
    // An empty label would be found at offset 0 of any text.
    ASSERT_FALSE(label.empty());
    EXPECT_TRUE(PrintedLabelThenValue(text.output, label, value)) << label << " " << value << "\n" << text.output;
  }
}

TEST_F(PortfolioReportPrintTest, ThePaneScrollsByLinesAndTheImageStartsAtTheTop) {
  PortfolioManagerWindow window(nullptr, "Mine");
  ASSERT_EQ("Performance Report", window.viewCombo->currentText());
  const auto top = window.reportPane->Items(false);
  window.reportScroll->setValue(3);
  EXPECT_EQ(3, window.reportPane->TopLine());
  const auto scrolled = window.reportPane->Items(false);
  ASSERT_EQ(top.size(), scrolled.size());
  // A line is 15 pixels at 96 dpi, scaled to the screen's dpi with rounding through +48. At 144
  // dpi, (2160 + 48) / 96 = 23. A nonpositive dpi falls back to 96, which gives 15.
  const int line = (15 * (ScreenDpiY.load() > 0 ? ScreenDpiY.load() : 96) + 48) / 96;
  for (size_t i = 0; i < top.size(); ++i) EXPECT_EQ(top[i].y - 3 * line, scrolled[i].y) << top[i].text;
  // Items(true) yields the unscrolled positions whatever the pane shows.
  EXPECT_EQ(top, window.reportPane->Items(true));
  // The saved image is drawn from the top whatever the pane shows: the title's row is inked.
  const QImage image = window.reportPane->PageImage();
  // A value equal to the height means no dark pixel has been found; the outer loop stops at the
  // first inked row.
  int inkTop = image.height();
  for (int y = 0; y < image.height() && inkTop == image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixelColor(x, y).lightness() < 128) {
        inkTop = y;
        break;
      }
  // The title is inked near the top even though the pane is scrolled down three lines.
  EXPECT_LT(inkTop, 30);
}

TEST_F(PortfolioReportPrintTest, ChartViewsAreDrawnAndTheSettingsCommandOpensTheChartsSlot) {
  PortfolioManagerWindow window(nullptr, "Mine");
  // The report view has no chart, so there is no slot.
  EXPECT_EQ(-1, window.ChartSlot());
  window.viewCombo->setCurrentIndex(window.viewCombo->findText("Chart - Underwater Equity Curve"));
  EXPECT_EQ(10, window.ChartSlot());
  EXPECT_NE(kChartNoValue, window.chart->pointValue("UNDERWATER EQUITY", 1));
  EXPECT_EQ(2, window.chart->panelCount());
  window.viewCombo->setCurrentIndex(window.viewCombo->findText("Chart - Trade Returns Sorted"));
  // Both values are checked after the switch to another chart.
  EXPECT_EQ(1, window.chart->panelCount());  // nothing of the underwater chart is left
  EXPECT_EQ(5, window.ChartSlot());

  // Without the program's dialog the command does nothing; with it the dialog gets the chart's
  // slot and the chart is drawn again afterwards.
  window.OpenChartSettings();
  std::vector<int32_t> opened;
  // The opener clears the chart, so the check after it shows the window redrew the chart once the
  // opener returned true.
  SetPortfolioChartSettingsOpener([&](QWidget* owner, int32_t slot) {
    EXPECT_EQ(&window, owner);
    opened.push_back(slot);
    window.chart->clearAll();
    return true;
  });
  window.OpenChartSettings();
  // The opener captures `window` and `opened`, so it is removed before they go out of scope.
  SetPortfolioChartSettingsOpener(nullptr);
  // The opener ran exactly once, with the sorted trade returns chart's slot.
  EXPECT_EQ(std::vector<int32_t>{5}, opened);
  EXPECT_NE(kChartNoValue, window.chart->pointValue("TRADE RETURNS", 1));
}

}  // namespace
}  // namespace mv::test
