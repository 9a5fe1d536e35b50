// The list pages of a Detailed Analysis window as tables of strings: what each page code reads
// from the result's analysis folder (the report rows of dta, the trades of dtl, the day and
// trade files "ptd%d.csv", "eqf%d.csv" and "eqv%d.csv") and how it writes every cell. The window
// shows a table as it comes; the export writes it.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "formula/TradeSettingsBlock.h"
#include "viewer/AnalysisLists.h"

namespace mv {

// The most trades a trades page lists.
constexpr size_t kMaxTradeRows = 50000;
inline constexpr const char* kDisplayOverflowText =
    "This evaluation contains more than 50,000 positions, which exceeds the maximum allowed.  Only 50,000 "
    "positions will be displayed.";
inline constexpr const char* kDisplayOverflowTitle = "Display Overflow";

// Strategy ident -> name.
using StrategyNames = std::unordered_map<int32_t, std::string>;

struct AnalysisPageRequest {
  int32_t code = -1;
  std::string folder;      // the result's analysis folder, ending in "/"
  int32_t side = 0;        // 0 long, 1 short, 2 several systems
  std::string setupName;   // the OneClick setup of a dynamic-system result
  int32_t portfolioIndex = 0;  // -1 "[All]", else the size - 1 (20 or more: the custom size)
  bool adjusted = false;       // "Show Adjusted Price and Net Gain/Loss"
  int32_t sortColumn = 0;
  int32_t sortFlag = 1;        // 1 ascending
  std::string viewName;        // the summary pages' saved view
  TradeSettings tradeSettings{};
  CellStyle style;
  size_t maxTradeRows = kMaxTradeRows;  // the most trades listed
};

struct AnalysisPageTable {
  ColumnSet columns;
  std::vector<std::vector<std::string>> cells;
  std::vector<int64_t> rowData;  // per row: the component strategy of a trade, else 0
  bool overflow = false;         // more trades than the request's maxTradeRows
};

// The portfolio index of a "Portfolio Size:" entry: -1 for "[All]" (and for no entry), else the
// size minus one.
int32_t PortfolioIndexOfEntry(const std::string& entry);

// The field list of the saved Detailed Analysis view of that name; empty when there is none.
// `found` tells whether the view exists.
std::string LoadAnalysisViewFields(const std::string& name, bool* found = nullptr);

// The page of the request: its column set and its rows; an empty table for a code that has no
// list or whose data is missing.
AnalysisPageTable BuildAnalysisPage(const AnalysisPageRequest& request);

// The trades of one portfolio size of the detail kind (0 the Trades Report, 19 fixed, 20 variable)
// with their computed figures and sort keys, in the page's order. `strategyNames` maps a
// strategy ident to its name (several systems).
std::vector<TradeRow> LoadTradeRows(const AnalysisPageRequest& request,
                                    const StrategyNames& strategyNames);
// The cells of a trade row on a trades page.
std::vector<std::string> TradeRowCells(const TradeRow& row, const AnalysisPageRequest& request,
                                       const StrategyNames& strategyNames);

}  // namespace mv
