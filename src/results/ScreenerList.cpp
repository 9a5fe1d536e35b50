/*
 * Orders and formats the Screener list's rows without touching a window. ScreenerSortOrder holds
 * the column and direction that header clicks set. SortScreenResults builds one lowercased key per
 * result through ScreenerSortKey, sorts row indexes by those keys and reverses them for descending
 * order, so the results vector itself is never reordered. ScreenerRowTexts gives one row's display
 * texts in the same column order the keys use.
 */
#include "results/ScreenerList.h"

#include <algorithm>
#include <cctype>

#include "core/Numbers.h"

namespace mv {

void ScreenerSortOrder::Click(int clicked) {
  // A second click on the current column only flips the direction; the column stays the same.
  if (clicked == column) {
    ascending = !ascending;
    return;
  }
  column = clicked;
  ascending = clicked == kScreenerSymbolColumn || clicked == kScreenerDescriptionColumn;
}

std::string ScreenerSortKey(const ScreenResult& result, int column) {
  if (column == kScreenerSymbolColumn) return result.symbol;
  if (column == kScreenerDescriptionColumn) return result.description;
  double value = result.close;
  if (column >= kScreenerFirstRankColumn) {
    // Any column past the last rank column is clamped to the last one. Column 3 reads
    // rankValues[0], and a column far beyond the end reads rankValues[kScreenRankColumns - 1]
    // instead of leaving the array.
    const int rank = std::min(column - kScreenerFirstRankColumn, kScreenRankColumns - 1);
    value = result.rankValues[rank];
  }
  std::string key;
  MakeGroupSortKey6(key, 0, value, 0);
  return key + result.symbol;
}

namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

std::vector<size_t> SortScreenResults(const std::vector<ScreenResult>& results, const ScreenerSortOrder& order) {
  std::vector<std::string> keys;
  keys.reserve(results.size());
  // Keys are built once per result rather than in the comparator, and lowercasing makes Symbol and
  // Description ignore letter case.
  for (const ScreenResult& r : results) keys.push_back(Lower(ScreenerSortKey(r, order.column)));
  std::vector<size_t> rows(results.size());
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = i;
  // The stable sort keeps equal keys in input order; in descending order the reverse also turns
  // that tie order around.
  std::stable_sort(rows.begin(), rows.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
  if (!order.ascending) std::reverse(rows.begin(), rows.end());
  return rows;
}

std::vector<std::string> ScreenerRowTexts(const ScreenResult& result, int rankCount) {
  std::vector<std::string> texts = {result.symbol, result.description};
  std::string number;
  FormatDecimal(result.close, number, 0, 4);
  texts.push_back(number);
  // rankCount is clamped to 0..kScreenRankColumns. A negative count gives only the three fixed
  // texts, and a larger one never reads past rankValues.
  for (int i = 0; i < std::clamp(rankCount, 0, kScreenRankColumns); ++i) {
    FormatDecimal(result.rankValues[i], number, 0, 6);
    texts.push_back(number);
  }
  return texts;
}

}  // namespace mv
