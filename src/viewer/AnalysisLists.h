// The lists of a Detailed Analysis window without a window: the column set of each list page
// (fixed sets under their own width keys, the summary pages from a saved view), how a cell
// reads (the cell flags, numbers, the statistic cells with their "NA" rules, custom columns),
// the sort keys of the trades pages and the rules of a header click, the colour of a row, the
// help id of a column and the text of the CSV export. The page builders (viewer/AnalysisPageFill)
// and the window (viewer/ui) use them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/ReportRecords.h"
#include "db/ResultsRecords.h"
#include "db/SystemRecords.h"

namespace mv {

// ---- Columns ----

struct ListColumn {
  std::string title;
  int32_t number = 0;  // the id its width is kept under
  int32_t width = 0;   // 96-dpi units, the remembered width where there is one
  bool left = false;   // left-aligned; else right-aligned
};

struct ColumnSet {
  std::string widthKey;  // the name widths are kept under; empty: nothing is kept
  std::vector<ListColumn> columns;
};

// The name a fixed column set keeps its widths under, the vertical tab included; empty for the
// summary pages (their view's name) and for codes that show no list.
std::string FixedColumnSetName(int32_t code, int32_t side);
// The column set of a page code. Summary pages (10, 11, 12, 16, 17) take the view's name and its
// comma-separated field list (statistic numbers, 5000 + ident for a custom column); unknown
// numbers and custom columns that no longer exist are left out. Widths come from the column
// width store (a remembered width, else the default).
ColumnSet PageColumnSet(int32_t code, int32_t side, bool multiSystem, const std::string& viewName,
                        const std::string& fieldList);
bool IsSummaryPage(int32_t code);
// 100 for TotalProfit and TotalLoss (21, 22), 85 for every other number.
int32_t DefaultStatisticWidth(int32_t number);
// 0 for the first alternate-data block (126 to 134) and every other number, 1 for 135 to 143, ...,
// 9 for 207 to 215.
int32_t AlternateDataIndex(int32_t number);

// ---- Cells ----

constexpr int kDetailPercent = 1;   // append "%"
constexpr int kDetailCommas = 2;    // thousands separators
constexpr int kDetailCurrency = 4;  // the currency text in front
constexpr int kDetailRaw = 8;       // no "Interest" for "I", no blank for "B"

struct CellStyle {
  std::string currency = "$";
  int dateOrder = 0;  // 0 month first, 1 day first
};

// A cell's text: "I" reads "Interest" and "B" nothing unless raw; a text of 256 characters or more
// becomes its first 252 and "..."; then the percent sign and the currency.
std::string DetailCellText(std::string_view text, int flags, const CellStyle& style);
// A number rounded half up to `decimals`, exactly that many decimals, separators with kDetailCommas.
std::string DetailCellNumber(double value, int decimals, int flags, const CellStyle& style);

// One row's report figures and what the page gathered beside them: the parameter-shift runs (a
// run with RunCount 0 has no rows), the alternate-data runs (RunCount 1 when present) and the
// Monte Carlo summary (`monteCarlo` when one was read).
struct AnalysisReport {
  ReportRecord record{};
  bool monteCarlo = false;
};

// The records a summary row is written from.
struct SummaryRowSources {
  const AnalysisReport* row = nullptr;
  const AnalysisReport* trades = nullptr;
  const AnalysisReport* fixed = nullptr;
  const AnalysisReport* variable = nullptr;
};

// The cell of statistic `number` (1 to 216) on a summary page (10, 11, 12, 16, 17) of a window of
// `side`; nothing for a number the catalogue does not know.
std::optional<std::string> StatisticCellText(int32_t number, int32_t page, int32_t side, const AnalysisReport& row,
                                             const CellStyle& style);
// The cell of a custom column: "NA" when the formula needs a record, run or figure the row lacks,
// else the formula's value with the column's own format. `labelled` is false on the "All" row.
std::string CustomColumnCellText(const CustomColumn& column, int32_t page, bool labelled,
                                 const SummaryRowSources& sources, const CellStyle& style);
// Whether a custom column's formula shows "NA" on the row (the tests before the evaluation).
bool CustomColumnIsNA(std::string_view formula, int32_t page, bool labelled, const SummaryRowSources& sources);
// The cells of one summary row: the label (the number, or "All" without one), the month name for
// a month 1 to 12, then one cell per field of the list (statistics and custom columns).
std::vector<std::string> SummaryRowCells(int32_t page, int32_t side, const std::string& fieldList,
                                         std::optional<int32_t> label, int32_t month, const SummaryRowSources& sources,
                                         const CellStyle& style);

// ---- Trades ----

// A trade of the trades pages with the figures computed for the shown portfolio size.
struct TradeRow {
  TradeDetailRecord detail{};
  double percent = 0, shares = 0, entryCommission = 0, exitCommission = 0, amount = 0;
  std::string key;  // the sort key
};
// The sort key of a trade for the clicked column (0 to 19); an empty key for any other.
// `strategyName` is the name of a Multi-System trade's component strategy.
std::string TradeSortKey(int32_t column, const TradeRow& row, bool adjusted, const std::string& strategyName);
// Orders trades by their keys (without regard to case, keeping equal keys in their order),
// descending when `ascending` is false.
void SortTradeRows(std::vector<TradeRow>& rows, bool ascending);
// The indexes of the rows in that order.
std::vector<size_t> TradeRowOrder(const std::vector<TradeRow>& rows, bool ascending);

// A click on column `column` of a trades page: false when it is ignored (column 2 unless the
// window shows several systems, column 17); else the new sort column and direction (1 ascending).
bool TradeHeaderClick(int32_t column, int32_t side, int32_t& sortColumn, int32_t& sortFlag);

// ---- Row colours ----

enum class ListColour { Summary, Detail, Trades, Other };
// The colour of a list page by report kind (the window's kinds: 0 fixed, 1 variable, 2 Trades
// Report, 3 settings) and tab.
ListColour PageListColour(int32_t reportKind, int32_t tab);
// The colour value (RGB as 0x00BBGGRR) of the colour for the system's grid colours.
uint32_t ListColourValue(ListColour colour, uint32_t summary, uint32_t detail, uint32_t trades, uint32_t other);
// Even rows take the window colour, odd rows the page colour.
inline bool RowTakesPageColour(int row) { return (row & 1) != 0; }

// ---- Column help ----

// The help id of a column header: the fixed names (exact case), the parameter-shift and
// alternate-data families, else 5000 + the ident of a custom column of that name (any case) among
// `customColumns`; 0 when none.
int32_t ColumnHelpId(std::string_view header, const std::vector<CustomColumn>& customColumns);
// The help ids of the fixed names, for the tests: every name and its id.
std::vector<std::pair<std::string, int32_t>> FixedColumnHelpIds();

// ---- Export ----

// One CSV cell: a number (an optional leading currency sign, a minus, digits with thousands
// separators, decimals, an optional "%") loses its separators and currency sign; a text starting
// with "=", "+", "-" or "@" gets a leading apostrophe; a cell holding a comma, a quote or a line
// break is quoted with its quotes doubled.
std::string AnalysisCsvCell(std::string_view text, const std::string& currency);
// The export text: the titles, then each row, cells joined by commas, lines ended by CR LF.
std::string AnalysisCsvText(const std::vector<std::string>& titles, const std::vector<std::vector<std::string>>& rows,
                            const std::string& currency);

}  // namespace mv
