// The printed equity and trades reports of the Detailed Analysis Performance tab as display
// lists: every text with its place, font, colour and alignment, built by pure functions from the
// data block the tab loads. One painter (viewer/ui/AnalysisReportPrint) draws a list on the
// screen, into an image and onto a printer page.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analysis/ReportDisplay.h"
#include "analysis/ReportRecords.h"
#include "formula/TradeSettingsBlock.h"

namespace mv {

// The data block the Performance tab shows: the report row of the chosen report and size, the
// Monte Carlo summary (equity reports) and the run's settings row.
struct PerformancePageData {
  ReportRecord record{};
  int32_t port = 0;  // 0 all trades
  double equityPercent = 100;
  MonteCarloSummary monteCarlo{};
  bool recordFound = false;
  bool settingsFound = false;
  std::shared_ptr<RunSettingsRecord> settings;  // zeroed when the row is missing
};
// Reads the block of report 16 (fixed), 17 (variable) or 10 (the Trades Report) for the
// portfolio index (-1 "[All]") from the analysis folder, under the database lock.
PerformancePageData LoadPerformanceData(const std::string& folder, int32_t report, int32_t portfolioIndex);

// What a report shows beside the data block.
struct ReportContext {
  int32_t reportKind = 0;      // 0 fixed, 1 variable, 2 the Trades Report
  int32_t combinationId = 0;
  std::string databaseName;    // the current Results Database
  std::string sourceLabel;
  TradeSettings tradeSettings{};  // the run's
  ReportScale scale;
  std::string currency = "$";
  int dateOrder = 0;            // 0 month first
  int scrollLine = 0;           // the report view's first line; ignored when printing
  bool print = false;           // start at the top
  // The width of a text in a font, for the benchmark inset; null: 7 units a character.
  std::function<int(ReportFont, const std::string&)> textWidth;
};

// "hh:mm:ss AM" or "hh:mm:ss PM" of an HHMMSS value; hour 0 reads 12.
std::string FormatRunTime(int32_t hhmmss);

// The equity report (kinds 0 and 1) and the trades report as display lists; empty when the
// block is null.
std::vector<ReportItem> BuildEquityReport(const PerformancePageData* data, const ReportContext& context);
std::vector<ReportItem> BuildTradesReport(const PerformancePageData* data, const ReportContext& context);
// The report of the context's kind: the trades report for kind 2, else the equity report.
std::vector<ReportItem> BuildAnalysisReport(const PerformancePageData* data, const ReportContext& context);

// The size of the report image: x(680) wide, u(965) high, or u(705) for a saved trades report.
int ReportImageWidth(const ReportScale& scale);
int ReportImageHeight(const ReportScale& scale, int32_t reportKind, bool saving);

}  // namespace mv
