// The Detailed Analysis window without a window: how a window is named and found again (its
// result and side), the report kinds of its "Report:" combo, the tabs of each kind, the chart
// kinds its "View:" combo offers, the page each report kind and tab shows (surfaces, selectors,
// texts, the code its fillers are given), the entries of the two "Portfolio Size:" combos and the
// view indexes a report change resets. The window (viewer/ui/AnalysisWindow) shows what these
// give.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mv {

// Which analysis of a result a window shows: 0 the long side, 1 the short side, 2 several systems
// (a Multi-System, dynamic-system or OneClick-archive result).
enum AnalysisSide : int32_t { kAnalysisLong = 0, kAnalysisShort = 1, kAnalysisMultiSystem = 2 };

struct AnalysisWindowKey {
  int32_t combinationId = 0;
  int32_t side = 0;
  bool operator==(const AnalysisWindowKey&) const = default;
};

// "Detailed Analysis Listing: %d" and " Long", " Short" or " Multi-System" by side (nothing for
// another side value).
std::string AnalysisWindowTitle(const AnalysisWindowKey& key);
// The side a listed result opens with: 2 when its setup ident is a Multi-System, dynamic-system or
// OneClick-archive ident, else 1 for a short row and 0 for a long one.
int32_t AnalysisSideOf(int32_t setupIdent, bool shortRow);
// The analysis folder of a window (DA_Short for side 1, DA_Long otherwise).
std::string AnalysisFolderOf(const AnalysisWindowKey& key);

// ---- Report kinds and tabs ----

enum AnalysisReportKind : int32_t {
  kReportFixed = 0,
  kReportVariable = 1,
  kReportTrades = 2,
  kReportSettings = 3,
};
struct ReportKindEntry {
  int32_t kind;
  const char* text;
  const char* description;
};
// The four "Report:" entries in combo order (the index is the kind).
const std::vector<ReportKindEntry>& AnalysisReportKinds();
// The tabs of a report kind in order; none for a kind above 3.
std::vector<std::string> AnalysisTabs(int32_t kind);

// ---- Chart kinds of the "View:" combo ----

struct ChartViewEntry {
  const char* text;
  int32_t chartKind;
};
// The Charts page of kinds 0 and 1 (24 entries), of kind 2 (14) and the Monte Carlo page (4).
const std::vector<ChartViewEntry>& EquityChartViews();
const std::vector<ChartViewEntry>& TradesChartViews();
const std::vector<ChartViewEntry>& MonteCarloViews();

// ---- Pages ----

enum class PageSurface { None, Chart, Report, List, ChartAndList, Review };
enum class ViewContent { Empty, EquityCharts, TradesCharts, MonteCarlo, SavedViews, Unchanged };
enum class PageFill { None, Chart, Performance, List, MonteCarlo, Review };

// One row of the page table.
struct AnalysisPage {
  bool defined = false;  // false: a kind and tab that shows nothing
  const char* description = "";
  bool viewsEnabled = false, exportEnabled = false;
  PageSurface surface = PageSurface::None;
  bool viewSelector = false, leftSizes = false, rightSizes = false, adjustedCheck = false;
  ViewContent view = ViewContent::Empty;
  PageFill fill = PageFill::None;
  int32_t code = -1;         // the page code its fillers take; -1 none
  int32_t lessonStep = 0;    // the analysis lesson's step on this page; 0 none
};
AnalysisPage AnalysisPageOf(int32_t kind, int32_t tab);

// Whether going from one report kind to another resets the chart and Monte Carlo view indexes
// (and setting 321): between the equity kinds (0, 1) and the Trades Report (2), either way.
bool ReportChangeResetsViews(int32_t previousKind, int32_t newKind);
// ---- The analysis lesson of the interactive walk-through ----

constexpr int32_t kAnalysisLessonCommand = 32846;
// The step the window opens at, on the Settings report and portfolio size 5; the step that
// ends the lesson (the Review page, its Close shown).
constexpr int32_t kAnalysisLessonOpenStep = 6;
constexpr int32_t kAnalysisLessonLastStep = 12;
enum class LessonAnswer {
  Proceed,     // the change goes on
  Refuse,      // the change is put back (to `back`) and the step shown again
  EndLesson,   // the lesson ends and the change goes on
};
struct LessonChange {
  LessonAnswer answer = LessonAnswer::Proceed;
  int back = 0;      // the report entry or tab put back
  bool arm = false;  // the gate holds from now on
};
// A report change to `kind` at `step` while the lesson runs. At the opening step only the Fixed
// Trade Equity report passes (else back to Settings); once the pages are walked the report
// stays Fixed Trade Equity; at the last step any change ends the lesson. The gate holds only
// once armed (after the window's own first report and tab).
LessonChange AnalysisLessonReportChange(int32_t step, bool armed, int32_t kind);
// A change from tab `from` to tab `to` at `step`: at steps 7 to 11 the lesson goes through the
// pages in order, the step's next page the only one that passes (the Performance page, which
// has no step of its own, also passes at step 7); another tab is put back to `from`. At the last
// step any page but Monte Carlo ends the lesson.
LessonChange AnalysisLessonTabChange(int32_t step, bool armed, int from, int to);

// The chart view index a Charts page selects: the stored index, or 0 when it lies beyond the
// page's list (24 entries for kinds 0 and 1, 14 for kind 2). `reset` tells whether it changed.
int32_t ChartViewIndexFor(int32_t kind, int32_t index, bool* reset = nullptr);

// ---- Portfolio sizes ----

// The size flags, custom size and size count of a run (see LoadAnalysisRunSettings).
struct AnalysisSizes {
  std::string flags;  // 22 characters: sizes 1 to 20, the custom size, "[All]"
  int32_t customSize = 0;
  int32_t count = 0;  // '1' among positions 1 to 21
};
// Stored size flags made whole: at most 22 characters are kept; 20 or fewer (also none) are
// padded with '1' to 22 and the 21st set to '0'.
std::string NormalizeSizeFlags(const std::string& stored);
int32_t CountSizes(const std::string& flags);
// The entries of both "Portfolio Size:" combos: "%d" of each size 1 to 20 whose flag is '1',
// then the custom size when flag 21 is, then "[All]" for the Trades Report when flag 22 is.
std::vector<std::string> PortfolioSizeEntries(const AnalysisSizes& sizes, int32_t kind);
// The portfolio size an entry names: the number, 0 for "[All]", -1 for an empty text.
int32_t PortfolioSizeOfEntry(const std::string& entry);

}  // namespace mv
