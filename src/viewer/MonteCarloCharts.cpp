/*
 * Reads what the Detailed Analysis stored in table dta and turns it into analysis charts.
 * ReadMonteCarloValues reads the rows of one Monte Carlo code year by year and splits each row
 * into numbers, which BuildMonteCarloChart plots as one line point per day from a fixed base date.
 * ReadShiftBars fills eleven bars from the shift rows and from the unshifted run's summary row,
 * and BuildShiftChart draws them as sign-coloured histogram bars. Each builder first records its
 * settings slot in the job's state and takes its colours from that slot.
 */
#include "viewer/MonteCarloCharts.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "analysis/ReportRecords.h"
#include "analysis/ReportRows.h"
#include "shell/Tips.h"
#include "viewer/TradeReturnCharts.h"

namespace mv {

namespace {

constexpr int32_t kMonteCarloSlot = 9;
constexpr int32_t kShiftSlot = 18;
constexpr int32_t kShiftTip = 11;
constexpr DateInt kMonteCarloBaseDate = 19900101;

// True only when the folder's dta file exists as a regular file; a failing directory or path step,
// or a filesystem error, gives false.
bool OpenReportTable(const std::string& folder, TableHandle* handle) {
  std::string path;
  if (SetTableDirectory(handle, folder) != 0 || BuildTablePath(handle, TABLE_DTA, &path) != 0) return false;
  std::error_code ignored;
  return std::filesystem::is_regular_file(path, ignored);
}

const char* MonteCarloSeriesName(int32_t kind) {
  switch (kind) {
    case kChartMonteCarloAnnualReturns: return "ANNUAL RETURNS";
    case kChartMonteCarloPercentProfitable: return "PERCENT PROFITABLE";
    case kChartMonteCarloMaximumDrawdowns: return "MAXIMUM DRAWDOWNS";
    default: return "AVERAGE TRADE RETURNS";
  }
}

// The fixed-report row code of each Monte Carlo kind. Variable rows are read at this code plus 1,
// and kind 11 or any unknown kind falls to the trade-return code.
int32_t MonteCarloCode(int32_t kind) {
  switch (kind) {
    case kChartMonteCarloAnnualReturns: return REPORT_MC_RETURNS_FIXED;
    case kChartMonteCarloPercentProfitable: return REPORT_MC_PROFITABLE_FIXED;
    case kChartMonteCarloMaximumDrawdowns: return REPORT_MC_DRAWDOWN_FIXED;
    default: return REPORT_MC_TRADE_FIXED;
  }
}

int BuildShiftChart(const AnalysisChartJob& job, int32_t kind, const char* name) {
  job.state->settingsSlot = kShiftSlot;
  const ShiftBars bars = ReadShiftBars(job.state->folder, kind, job.reportKind, job.portfolioSize);
  ChartSurface& surface = *job.surface;
  const ChartSlotSettings colours = AnalysisChartSlot(kShiftSlot);
  const int panel = surface.addPanel();
  AddAnalysisSeries(surface, name, kSeriesHistogram, panel, colours.value[0], 4, 2);
  surface.setProp7(true);
  surface.setProp15(false);
  surface.setProp34(-1);
  std::vector<double> xs(11);
  for (int k = 0; k < 11; ++k) {
    xs[static_cast<size_t>(k)] = AnalysisChartDayX(surface, k);
    surface.appendPoint(name, xs[static_cast<size_t>(k)], bars.value[k]);
  }
  for (int k = 0; k < 11; ++k) {
    // Bars are numbered from 1 for colouring and markers, so bar k is record k + 1; for example,
    // the unshifted bar 5 is record 6 with marker "Signal6".
    const int record = k + 1;
    surface.setBarColor(record, name, SignColour(bars.value[k], colours));
    // A shift without its row keeps its 0 bar and its sign colour but gets no dot.
    if (!bars.present[k]) continue;
    char marker[32];
    std::snprintf(marker, sizeof marker, "Signal%d", record);
    surface.addMarker(panel, bars.value[k], record, kMarkerDot, marker, "");
    surface.setMarkerFlag(kMarkerDot, marker, false);
  }
  AddZeroLine(surface, panel, xs, colours);
  (void)ShowTipOnce(job.owner, kShiftTip);
  return 0;
}

}  // namespace

std::vector<double> ReadMonteCarloValues(const std::string& folder, int32_t chartKind, int32_t reportKind,
                                         int32_t portfolioSize) {
  std::vector<double> values;
  TableHandle handle;
  if (!OpenReportTable(folder, &handle)) return values;
  // reportKind 1 reads the variable rows at code + 1, and every other value reads the fixed code.
  const int32_t code = MonteCarloCode(chartKind) + (reportKind == 1 ? 1 : 0);
  std::string text, error;
  // The rows of one list are numbered by their year field from 0 upwards.
  for (int32_t year = 0; ReadReportRow(&handle, {code, year, 0, portfolioSize}, text, &error) == 0; ++year) {
    size_t from = 0;
    // Fields are the spans between commas, and empty ones are skipped: "1.5,,+2" gives 1.5 and 2.
    // After the last field, from passes the size and the loop ends.
    while (from <= text.size()) {
      size_t comma = text.find(',', from);
      if (comma == std::string::npos) comma = text.size();
      const std::string_view field(text.data() + from, comma - from);
      if (!field.empty()) {
        double value = 0;
        const char* begin = field.data();
        // from_chars does not take a leading '+', so it is stepped over. A field it cannot parse
        // leaves value at 0, and that 0 is still pushed.
        if (*begin == '+') ++begin;
        (void)std::from_chars(begin, field.data() + field.size(), value);
        values.push_back(value);
      }
      from = comma + 1;
    }
  }
  return values;
}

ShiftBars ReadShiftBars(const std::string& folder, int32_t chartKind, int32_t reportKind, int32_t portfolioSize) {
  ShiftBars bars;
  // The unshifted bar is present even when the table cannot be opened.
  bars.present[5] = true;
  TableHandle handle;
  if (!OpenReportTable(folder, &handle)) return bars;
  const bool monteCarlo = chartKind == kChartShiftMonteCarlo;
  const int32_t variable = reportKind == 1 ? 1 : 0;
  std::string text, error;
  for (int32_t step = 1; step <= 5; ++step) {
    // The direction goes in the year field and the step in the month field. Step s down lands at
    // bar 5 - s and step s up at bar 5 + s; for example, step 2 gives bars 3 and 7.
    for (int32_t direction : {-1, 1}) {
      if (ReadReportRow(&handle, {REPORT_SHIFT_FIXED + variable, direction, step, portfolioSize}, text, &error) != 0)
        continue;
      // The parse result is not checked, so any row that reads is marked present.
      ShiftResult shift{};
      (void)ParseStatsRow(text, shift);
      const int k = direction > 0 ? 5 + step : 5 - step;
      bars.value[k] = monteCarlo ? shift.MCAvgAnnReturn : shift.AvgAnnReturn;
      bars.present[k] = true;
    }
  }
  // Kind 32 takes its centre bar from the Monte Carlo summary row and kind 31 from the equity
  // report row, both at year 0 and month 0.
  if (monteCarlo) {
    if (ReadReportRow(&handle, {REPORT_MC_SUMMARY_FIXED + variable, 0, 0, portfolioSize}, text, &error) == 0) {
      MonteCarloSummary summary{};
      (void)ParseSummaryRow(text, summary);
      bars.value[5] = summary.AvgAnnReturn;
    }
  } else if (ReadReportRow(&handle, {REPORT_EQUITY_FIXED + variable, 0, 0, portfolioSize}, text, &error) == 0) {
    auto record = std::make_unique<ReportRecord>();
    (void)ParseReportRecordRow(text, *record);
    bars.value[5] = record->AvgAnnReturn;
  }
  return bars;
}

int BuildMonteCarloChart(const AnalysisChartJob& job) {
  job.state->settingsSlot = kMonteCarloSlot;
  const int32_t kind = job.state->chartKind;
  const std::vector<double> values = ReadMonteCarloValues(job.state->folder, kind, job.reportKind, job.portfolioSize);
  ChartSurface& surface = *job.surface;
  const ChartSlotSettings colours = AnalysisChartSlot(kMonteCarloSlot);
  const int panel = surface.addPanel();
  const char* name = MonteCarloSeriesName(kind);
  AddAnalysisSeries(surface, name, kSeriesLine, panel, colours.value[0], 1, 2);
  surface.setProp7(true);
  surface.setProp15(false);
  // The n-th simulated value sits n days after the base date, so the values keep their stored
  // order along the axis.
  const DayNumber base = DateIntToDayNumber(kMonteCarloBaseDate);
  std::vector<double> xs(values.size());
  for (size_t n = 0; n < values.size(); ++n) {
    xs[n] = AnalysisChartDayX(surface, base + static_cast<DayNumber>(n));
    surface.appendPoint(name, xs[n], values[n]);
  }
  // Only the annual return and trade return charts get a zero line.
  if (kind == kChartMonteCarloAnnualReturns || kind == kChartMonteCarloTradeReturns) AddZeroLine(surface, panel, xs, colours);
  return 0;
}

int BuildShiftAnnualReturnChart(const AnalysisChartJob& job) {
  return BuildShiftChart(job, kChartShiftAnnualReturn, "AvgAnnualReturn");
}

int BuildShiftMonteCarloChart(const AnalysisChartJob& job) {
  return BuildShiftChart(job, kChartShiftMonteCarlo, "MonteCarloReturns");
}

}  // namespace mv
