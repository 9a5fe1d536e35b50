/*
 * Answers the Detailed Analysis window's questions without touching a window: the title and folder
 * of a result's window, the report kinds, tabs and chart lists of its combos, the page each kind
 * and tab shows, the gates of the analysis lesson, and the portfolio size flags and combo entries.
 * The lists are function-local statics returned by reference, so a combo index means the same
 * entry on every call. AnalysisPageOf builds each page through a few local helpers that set the
 * shared defaults, and the window reads the surface, fill and code from the result. Nothing here
 * keeps state between calls.
 */
#include "viewer/AnalysisPages.h"

#include <algorithm>
#include <cstdlib>

#include "core/Folders.h"
#include "core/Keywords.h"

namespace mv {

std::string AnalysisWindowTitle(const AnalysisWindowKey& key) {
  // The combination id comes first, so id 42 on side 1 gives "Detailed Analysis Listing: 42
  // Short"; an unknown side leaves the title with no suffix.
  std::string title = "Detailed Analysis Listing: " + std::to_string(key.combinationId);
  switch (key.side) {
    case kAnalysisLong: title += " Long"; break;
    case kAnalysisShort: title += " Short"; break;
    case kAnalysisMultiSystem: title += " Multi-System"; break;
    default: break;
  }
  return title;
}

int32_t AnalysisSideOf(int32_t setupIdent, bool shortRow) {
  // A setup that runs several systems takes precedence over the row's side, so a short row of a
  // Multi-System result still opens side 2.
  if (IsMultiSystemIdent(setupIdent) || IsDynamicSystemIdent(setupIdent) || IsOneClickArchiveIdent(setupIdent))
    return kAnalysisMultiSystem;
  return shortRow ? kAnalysisShort : kAnalysisLong;
}

std::string AnalysisFolderOf(const AnalysisWindowKey& key) {
  // Only side 1 picks the short folder; side 2 reads the same folder as the long side.
  return GetDetailFolder(key.combinationId, key.side == kAnalysisShort ? 1 : 0);
}

const std::vector<ReportKindEntry>& AnalysisReportKinds() {
  // Listed in kind order 0 to 3, so a "Report:" combo index is the report kind itself.
  static const std::vector<ReportKindEntry> kinds = {
      {kReportFixed, "Fixed Trade Equity",
       "Fixed Trade Equity: All trades are entered using the same trade amount.  Money management and margins are "
       "included."},
      {kReportVariable, "Variable Trade Equity",
       "Variable Trade Equity: Trade Amounts are determined as a percentage of equity.  Money management and margins "
       "are included."},
      {kReportTrades, "Trades Report",
       "Trades Report: Individual trades are totalled based on net returns.  Money management and margins are not "
       "included."},
      {kReportSettings, "Settings", "Settings: Display settings used to create and run the combination."},
  };
  return kinds;
}

std::vector<std::string> AnalysisTabs(int32_t kind) {
  switch (kind) {
    case kReportFixed:
    case kReportVariable: return {"Charts", "Performance", "Summary", "Detail", "Trades", "Monte Carlo", "Review"};
    case kReportTrades:
      return {"Charts", "Performance", "Summary", "Summary By Year", "Summary By Month", "Detail", "Trades"};
    case kReportSettings: return {"Run Settings"};
    default: return {};
  }
}

const std::vector<ChartViewEntry>& EquityChartViews() {
  // Each entry pairs a combo text with the chart kind handed to the chart; a stored view index is
  // a position in this list, so reordering entries changes what saved indexes select.
  static const std::vector<ChartViewEntry> views = {
      {"Unrealized Equity", 1},
      {"Realized Equity", 2},
      {"Realized and Unrealized Equity", 6},
      {"Equity Curve", 16},
      {"Equity Drawdowns", 17},
      {"Position Count", 3},
      {"Trade Returns Over Time", 4},
      {"Trade Returns Sorted", 5},
      {"Trade Returns By Days Held", 30},
      {"Trade Returns - All Versus Portfolio", 29},
      {"Underwater Equity Curve", 12},
      {"Entry Efficiency", 24},
      {"Exit Efficiency", 25},
      {"Total Efficiency", 26},
      {"Maximum Favorable Excursion", 27},
      {"Maximum Adverse Excursion", 28},
      {"Parm Shifts - Average Annual Return", 31},
      {"Parm Shifts - Monte Carlo Returns", 32},
      {"Monthly Net Profit - Realized", 13},
      {"Monthly Net Profit - Unrealized", 14},
      {"Quarterly Net Profit - Realized", 21},
      {"Quarterly Net Profit - Unrealized", 22},
      {"Annual Net Profit - Realized", 18},
      {"Annual Net Profit - Unrealized", 19},
  };
  return views;
}

const std::vector<ChartViewEntry>& TradesChartViews() {
  static const std::vector<ChartViewEntry> views = {
      {"Accrued Returns", 7},
      {"Position Count", 3},
      {"Trade Returns Over Time", 4},
      {"Trade Returns Sorted", 5},
      {"Trade Returns By Days Held", 30},
      {"Trade Returns - All Versus Portfolio", 29},
      {"Entry Efficiency", 24},
      {"Exit Efficiency", 25},
      {"Total Efficiency", 26},
      {"Maximum Favorable Excursion", 27},
      {"Maximum Adverse Excursion", 28},
      {"Monthly Net Profit", 15},
      {"Quarterly Net Profit", 23},
      {"Annual Net Profit", 20},
  };
  return views;
}

const std::vector<ChartViewEntry>& MonteCarloViews() {
  static const std::vector<ChartViewEntry> views = {
      {"Monte Carlo Annual Returns", 8},
      {"Monte Carlo Maximum Drawdowns", 10},
      {"Monte Carlo Trade Returns", 11},
      {"Monte Carlo Percent Profitable", 9},
  };
  return views;
}

namespace {

constexpr const char* kChartsText = "Charts: Display account and trade information in a graphical format.";
constexpr const char* kPerformanceText = "Performance: Display account and trade information in a basic summary format.";
constexpr const char* kSummaryText = "Summary: Display summarized numbers for each Portfolio Size.";
constexpr const char* kTradesText =
    "Trades: Display sortable trades selected by the portfolio along with gross returns and holding periods.";

// Every page built here is marked defined; the callers then switch on their own selectors.
AnalysisPage Page(const char* description, bool views, bool exportOn, PageSurface surface, PageFill fill, int32_t code) {
  AnalysisPage page;
  page.defined = true;
  page.description = description;
  page.viewsEnabled = views;
  page.exportEnabled = exportOn;
  page.surface = surface;
  page.fill = fill;
  page.code = code;
  return page;
}

AnalysisPage ChartsPage(ViewContent content) {
  // Charts pages never export or offer saved views and carry no page code (-1).
  AnalysisPage page = Page(kChartsText, false, false, PageSurface::Chart, PageFill::Chart, -1);
  page.viewSelector = page.rightSizes = true;
  page.view = content;
  return page;
}

AnalysisPage PerformancePage(int32_t code) {
  AnalysisPage page = Page(kPerformanceText, false, false, PageSurface::Report, PageFill::Performance, code);
  page.leftSizes = true;
  return page;
}

AnalysisPage SummaryPage(const char* description, int32_t code, bool rightSizes) {
  AnalysisPage page = Page(description, true, true, PageSurface::List, PageFill::List, code);
  page.viewSelector = true;
  page.rightSizes = rightSizes;
  page.view = ViewContent::SavedViews;
  return page;
}

AnalysisPage ListPage(const char* description, int32_t code, bool adjusted) {
  AnalysisPage page = Page(description, false, true, PageSurface::List, PageFill::List, code);
  page.leftSizes = true;
  page.adjustedCheck = adjusted;
  return page;
}

}  // namespace

// A default AnalysisPage (defined false) comes back for any kind and tab without a case, such as
// kind 2 tab 7 or kind 3 tab 1.
AnalysisPage AnalysisPageOf(int32_t kind, int32_t tab) {
  AnalysisPage page;
  if (kind == kReportFixed || kind == kReportVariable) {
    const bool fixed = kind == kReportFixed;
    switch (tab) {
      case 0: page = ChartsPage(ViewContent::EquityCharts); page.lessonStep = 7; break;
      // Performance and Summary of one equity kind share a page code (16 fixed, 17 variable); only
      // their surface and fill differ.
      case 1: page = PerformancePage(fixed ? 16 : 17); break;
      case 2:
        page = SummaryPage(kSummaryText, fixed ? 16 : 17, false);
        page.lessonStep = 8;
        break;
      case 3:
        page = ListPage("Detail: Display account activity and balances over time.", fixed ? 14 : 15, false);
        page.lessonStep = 9;
        break;
      case 4:
        page = ListPage(kTradesText, fixed ? 19 : 20, true);
        page.lessonStep = 10;
        break;
      case 5:
        page = Page("Monte Carlo: Display charted returns of Monte Carlo simulations.", false, true,
                    PageSurface::ChartAndList, PageFill::MonteCarlo, fixed ? 29 : 30);
        page.viewSelector = page.rightSizes = true;
        page.view = ViewContent::MonteCarlo;
        page.lessonStep = 11;
        break;
      case 6:
        page = Page("Review: Display performance evaluation of specific items.", false, false, PageSurface::Review,
                    PageFill::Review, -1);
        page.leftSizes = true;
        page.lessonStep = 12;
        break;
      default: break;
    }
  } else if (kind == kReportTrades) {
    switch (tab) {
      case 0: page = ChartsPage(ViewContent::TradesCharts); break;
      case 1: page = PerformancePage(10); break;
      case 2: page = SummaryPage(kSummaryText, 10, false); break;
      case 3:
        page = SummaryPage("Summary By Year: Display summarized numbers separated by year for each Portfolio Size.", 11,
                           true);
        break;
      case 4:
        page = SummaryPage(
            "Summary By Month: Display summarized numbers separated by month for each Portfolio Size.", 12, true);
        break;
      case 5:
        page = ListPage("Detail: Display trades selected by the portfolio along with their gross and net returns.", 13,
                        false);
        break;
      case 6: page = ListPage(kTradesText, 0, true); break;
      default: break;
    }
  } else if (kind == kReportSettings && tab == 0) {
    page = Page("Run Settings: Display settings used to create and run the combination.", false, true,
                PageSurface::List, PageFill::List, 18);
    page.view = ViewContent::Unchanged;
  }
  return page;
}

// Going from kind 0 to 2 or from 2 to 1 resets; 0 to 1, or any move to or from Settings (3), does
// not.
bool ReportChangeResetsViews(int32_t previousKind, int32_t newKind) {
  const auto equity = [](int32_t k) { return k == kReportFixed || k == kReportVariable; };
  return (equity(previousKind) && newKind == kReportTrades) || (previousKind == kReportTrades && equity(newKind));
}

LessonChange AnalysisLessonReportChange(int32_t step, bool armed, int32_t kind) {
  LessonChange change;
  // At the last step any report change ends the lesson, armed or not.
  if (step == kAnalysisLessonLastStep) {
    change.answer = LessonAnswer::EndLesson;
    return change;
  }
  if (!armed) return change;
  // Past the opening step the report must stay Fixed Trade Equity; at the opening step only a move
  // to Fixed passes and anything else is put back to Settings.
  if (step != kAnalysisLessonOpenStep) {
    change.answer = LessonAnswer::Refuse;
    change.back = kReportFixed;
  } else if (kind != kReportFixed) {
    change.answer = LessonAnswer::Refuse;
    change.back = kReportSettings;
  }
  return change;
}

LessonChange AnalysisLessonTabChange(int32_t step, bool armed, int from, int to) {
  LessonChange change;
  if (step == kAnalysisLessonLastStep) {
    if (to != 5) change.answer = LessonAnswer::EndLesson;
    return change;
  }
  // Steps before 7 and step 12 aside, no tab change is held back.
  if (step < 7 || step > 11) return change;
  // The page after the step's own: Summary (2) after the Charts (step 7), then one tab on.
  const int next = step - 5;
  // At step 7 the Summary tab (2) passes and so does Performance (1); at step 9 only tab 4,
  // Trades, passes.
  if (to == next || (step == 7 && to == 1)) return change;
  // Before arming, a wrong tab at step 7 arms the gate instead of being refused, and that change
  // goes on.
  if (step == 7 && !armed) {
    change.arm = true;
    return change;
  }
  change.answer = LessonAnswer::Refuse;
  change.back = from;
  return change;
}

int32_t ChartViewIndexFor(int32_t kind, int32_t index, bool* reset) {
  // Every kind other than 2, Settings included, is checked against the 24 equity entries.
  const auto size = static_cast<int32_t>(kind == kReportTrades ? TradesChartViews().size() : EquityChartViews().size());
  const bool out = index < 0 || index >= size;
  if (reset) *reset = out;
  return out ? 0 : index;
}

std::string NormalizeSizeFlags(const std::string& stored) {
  // Example: an empty string becomes 22 '1's with position 21 set to '0', so sizes 1 to 20 and
  // "[All]" on and the custom size off. A stored string of exactly 21 characters is kept as it is.
  std::string flags = stored.substr(0, 22);
  if (flags.size() <= 20) {
    flags.resize(22, '1');
    flags[20] = '0';
  }
  return flags;
}

int32_t CountSizes(const std::string& flags) {
  // Position 22 ("[All]") is left out, so the count covers sizes 1 to 20 and the custom size.
  const std::string head = flags.substr(0, 21);
  return static_cast<int32_t>(std::count(head.begin(), head.end(), '1'));
}

std::vector<std::string> PortfolioSizeEntries(const AnalysisSizes& sizes, int32_t kind) {
  std::vector<std::string> entries;
  // Positions are 1-based; a position past the end of a short flag string counts as off.
  const auto flag = [&](size_t position) { return position <= sizes.flags.size() && sizes.flags[position - 1] == '1'; };
  for (int i = 1; i <= 20; ++i) {
    if (flag(static_cast<size_t>(i))) entries.push_back(std::to_string(i));
  }
  if (flag(21)) entries.push_back(std::to_string(sizes.customSize));
  // "[All]" is offered only on the Trades Report, even when flag 22 is set.
  if (kind == kReportTrades && flag(22)) entries.emplace_back("[All]");
  return entries;
}

int32_t PortfolioSizeOfEntry(const std::string& entry) {
  if (entry.empty()) return -1;
  if (entry == "[All]") return 0;
  // strtol reads the leading digits, so "12" gives 12; a text starting with no digits gives 0, the
  // same as "[All]".
  return static_cast<int32_t>(std::strtol(entry.c_str(), nullptr, 10));
}

}  // namespace mv
