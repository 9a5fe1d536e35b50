// The Screener's list without its window: the order of the rows by a column, the direction a
// header click gives and the texts of a row (results/TempCsvExport writes them to a CSV file).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "results/ScreenRun.h"

namespace mv {

// Columns of the list: Symbol, Description, Close Price, then one per rank formula.
constexpr int kScreenerSymbolColumn = 0;
constexpr int kScreenerDescriptionColumn = 1;
constexpr int kScreenerCloseColumn = 2;
constexpr int kScreenerFirstRankColumn = 3;

// The column the rows are ordered by and the direction (3 descending for a new window).
struct ScreenerSortOrder {
  int column = kScreenerFirstRankColumn;
  bool ascending = false;
  // A click on a header: the current column reverses; another column starts ascending for
  // Symbol and Description and descending for the number columns.
  void Click(int clicked);
};

// The sort key of a result by a column: the symbol or the description; for a number column the
// sortable text of the value (MakeGroupSortKey6, group 0) followed by the symbol, so equal values
// fall in symbol order.
std::string ScreenerSortKey(const ScreenResult& result, int column);
// Indexes into `results` in display order: ascending by key (letter case ignored), reversed
// when descending.
std::vector<size_t> SortScreenResults(const std::vector<ScreenResult>& results, const ScreenerSortOrder& order);

// The texts of one row: symbol, description, the close with 4 decimals and each of the
// `rankCount` rank values with 6.
std::vector<std::string> ScreenerRowTexts(const ScreenResult& result, int rankCount);

}  // namespace mv
