// The Portfolio Manager window's content without windows: its views, the columns of its three
// listings (activity, positions, detailed equity), the cell texts and sort keys of each row,
// the header-click sort rule, the window's layout and the CSV export of a listing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "signals/Portfolio.h"

namespace mv {

// ---- Views ----

struct PortfolioView {
  const char* text;
  int32_t view;  // 0-2 the listings, 3 the report, 4-24 the charts
};
// The "View:" choices in their order.
const std::vector<PortfolioView>& PortfolioViews();
constexpr int32_t kPortfolioActivityView = 0;
constexpr int32_t kPortfolioPositionsView = 1;
constexpr int32_t kPortfolioEquityView = 2;
constexpr int32_t kPortfolioReportView = 3;
constexpr int32_t kPortfolioLastView = 24;

// ---- Columns ----

struct PortfolioColumn {
  const char* title;
  int32_t width;       // 96-dpi units
  bool right;          // right-aligned
  int32_t widthIndex;  // the index its width is saved under
};
const std::vector<PortfolioColumn>& ActivityColumns();
const std::vector<PortfolioColumn>& PositionColumns();
const std::vector<PortfolioColumn>& EquityColumns();
// The names the widths are saved under: "PORTACTIVITY", "PORTPOSITIONS" and "PORTEQUITY", each
// followed by the byte 0x0B.
extern const std::string kActivityWidthsName;
extern const std::string kPositionWidthsName;
extern const std::string kEquityWidthsName;

// ---- Cells and keys ----

// Cell texts: `currency` is put in front of money amounts; dates in the user's order
// (`dayFirst`).
struct PortfolioCellStyle {
  std::string currency;
  int dayFirst = 0;
};

// The twelve cells of a transaction of the Activity Listing.
std::vector<std::string> ActivityCells(const PortfolioActivity& t, const PortfolioCellStyle& style);
// Its sort key for a column (0-11).
std::string ActivitySortKey(const PortfolioActivity& t, int column);
// The thirteen cells of a position of the Positions Listing and its key for a column (0-12).
std::vector<std::string> PositionCells(const PortfolioPosition& p, const PortfolioCellStyle& style);
std::string PositionSortKey(const PortfolioPosition& p, int column);
// The eight cells of a ledger row of the Detailed Equity Listing.
std::vector<std::string> EquityCells(const PortfolioDayRow& row, const PortfolioCellStyle& style);

// A listing's sort: column and direction (1 ascending). A click on the sort column turns the
// direction round; a click on another column makes it the sort column in the same direction.
struct PortfolioSort {
  int column = 0;
  int direction = 1;
};
void ClickPortfolioSort(PortfolioSort& sort, int column);
// The order of rows for the keys: ascending by key without regard to letter case (equal keys in
// their given order), the whole order reversed when descending.
std::vector<size_t> SortedRowOrder(const std::vector<std::string>& keys, int direction);

// The rows of the two sortable listings in their order, each with its source index.
struct PortfolioListing {
  std::vector<std::vector<std::string>> rows;
  std::vector<size_t> source;  // index into the transactions or positions
};
PortfolioListing BuildActivityListing(const std::vector<PortfolioActivity>& transactions, const PortfolioSort& sort,
                                      const PortfolioCellStyle& style);
PortfolioListing BuildPositionListing(const std::vector<PortfolioPosition>& positions, const PortfolioSort& sort,
                                      const PortfolioCellStyle& style);
PortfolioListing BuildEquityListing(const std::vector<PortfolioDayRow>& rows, const PortfolioCellStyle& style);

// ---- Layout ----

struct PortfolioRect {
  int x = 0, y = 0, width = 0, height = 0;
};
struct PortfolioLayout {
  PortfolioRect shares, cash, exit, enter;  // the buttons, right to left
  PortfolioRect list;                       // each listing
  PortfolioRect chart;
  PortfolioRect horizontalCaption, verticalCaption;  // views 16 and 17 only
  PortfolioRect report;                     // the report pane, beside its scroll bar
  PortfolioRect scrollBar;
};
// The places in a client area of `width` x `height` (width at least 612) for a view; `dpi` the
// screen's dots per inch (96 in logical pixels), `scrollBarWidth` the system's.
PortfolioLayout LayOutPortfolioWindow(int width, int height, int32_t view, int dpi, int scrollBarWidth);
// The report's scroll range: 0 to 60 lines less the lines the pane shows (not below 0).
int PortfolioReportScrollMax(int paneHeight);
// The caption texts of views 16 and 17 (empty for other views).
std::string PortfolioHorizontalCaption(int32_t view);
inline constexpr const char* kPortfolioVerticalCaption = "Gross Profit Percent";

// ---- Export ----

// One CSV cell: a number shown with thousands separators or the currency in front is written as
// the plain number ("$1,234.50" gives 1234.50; a percent keeps its "%"); a text that a
// spreadsheet would take for a formula gets a leading apostrophe; a cell holding a comma, a
// double quote or a line break is quoted with its quotes doubled.
std::string PortfolioCsvCell(const std::string& text, const std::string& currency);
// Writes the titles and rows to the first free "<folder>temp<n>.csv" (n = 1 to 999), lines ended
// by a line feed. 0 with the path; 1 when no file could be written.
int WritePortfolioCsv(const std::vector<std::string>& titles, const std::vector<std::vector<std::string>>& rows,
                      const std::string& folder, const std::string& currency, std::string* path);

}  // namespace mv
