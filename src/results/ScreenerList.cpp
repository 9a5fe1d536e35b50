#include "results/ScreenerList.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "core/Files.h"
#include "core/Numbers.h"

namespace mv {

void ScreenerSortOrder::Click(int clicked) {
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

bool IsNumberText(const std::string& text) {
  if (text.empty()) return false;
  char* end = nullptr;
  std::strtod(text.c_str(), &end);
  return end && *end == 0;
}

}  // namespace

std::vector<size_t> SortScreenResults(const std::vector<ScreenResult>& results, const ScreenerSortOrder& order) {
  std::vector<std::string> keys;
  keys.reserve(results.size());
  for (const ScreenResult& r : results) keys.push_back(Lower(ScreenerSortKey(r, order.column)));
  std::vector<size_t> rows(results.size());
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = i;
  std::stable_sort(rows.begin(), rows.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
  if (!order.ascending) std::reverse(rows.begin(), rows.end());
  return rows;
}

std::vector<std::string> ScreenerRowTexts(const ScreenResult& result, int rankCount) {
  std::vector<std::string> texts = {result.symbol, result.description};
  std::string number;
  FormatDecimal(result.close, number, 0, 4);
  texts.push_back(number);
  for (int i = 0; i < std::clamp(rankCount, 0, kScreenRankColumns); ++i) {
    FormatDecimal(result.rankValues[i], number, 0, 6);
    texts.push_back(number);
  }
  return texts;
}

std::string ScreenerCsvCell(std::string_view text, char currency) {
  std::string out;
  if (text.find_first_of("()") != std::string_view::npos) {
    std::string inner(text);
    std::replace(inner.begin(), inner.end(), '"', '\'');
    if (!inner.empty() && std::string_view("=+-@").find(inner[0]) != std::string_view::npos) inner.insert(0, "'");
    return "\"" + inner + "\"";
  }
  for (char c : text) {
    if (c == ',' || (currency != 0 && c == currency)) continue;
    out.push_back(c);
  }
  if (!out.empty() && std::string_view("=+-@").find(out[0]) != std::string_view::npos && !IsNumberText(out)) {
    out.insert(0, "'");
  }
  return out;
}

int ExportScreenerRows(const std::vector<std::string>& titles, const std::vector<std::vector<std::string>>& rows,
                       const std::string& folder, char currency, std::string* path) {
  std::string text;
  for (size_t i = 0; i < titles.size(); ++i) {
    if (i) text += ",";
    // Titles are not quoted, but a title a spreadsheet would run as a formula is defused.
    const std::string& title = titles[i];
    if (!title.empty() && std::string_view("=+-@").find(title[0]) != std::string_view::npos) text += "'";
    text += title;
  }
  text += "\n";
  for (const auto& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) {
      if (i) text += ",";
      text += ScreenerCsvCell(row[i], currency);
    }
    text += "\n";
  }
  std::string created;
  FilePtr file = OpenNumberedTempFile(folder, "temp", ".csv", &created);
  if (!file) return 1;
  const bool written = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
  if (std::fflush(file.get()) != 0 || !written) return 1;
  if (path) *path = created;
  return 0;
}

}  // namespace mv
