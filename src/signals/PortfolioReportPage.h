// The Portfolio Performance Report: the portfolio's figures (PortfolioStatistics.h) as a
// two-column printed-style page, built as a display list with the drawing routines of the
// printed reports (analysis/ReportDisplay.h). The same list is painted on the report pane
// (scrolled by whole lines), into the saved image and onto the printed page (from the top).
#pragma once

#include <string>
#include <vector>

#include "analysis/ReportDisplay.h"
#include "signals/PortfolioStatistics.h"

namespace mv {

// The page is 60 lines of 15 units; its image 680 x 920 units.
constexpr int kPortfolioReportLines = 60;
constexpr int kPortfolioReportLineHeight = 15;

struct PortfolioReportContext {
  ReportScale scale;
  std::string currency = "$";
  int dateOrder = 0;    // 0 month first
  int scrollLine = 0;   // the pane's first line; ignored for a full page
  bool fullPage = false;  // start at the top (image and print)
};

// The page of the figures and the portfolio's settings; empty when there are no figures.
std::vector<ReportItem> BuildPortfolioReport(const PortfolioReport* report, const PortfolioRecord& portfolio,
                                             const PortfolioReportContext& context);

int PortfolioReportImageWidth(const ReportScale& scale);
int PortfolioReportImageHeight(const ReportScale& scale);

}  // namespace mv
