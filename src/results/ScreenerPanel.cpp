/*
 * Keeps the Screener panel's state apart from its window: the rank columns, their round trip
 * through numbered long-text settings, the Calculate request and the list's remembered column
 * widths. ReadScreenerPanel and WriteScreenerPanel share one layout. The sector, selection and
 * setup name each sit at sequence 0, and each column has a title and a formula setting at
 * sequences 0 up to kScreenRankColumns - 1. Column 0 falls back to kDefaultTitle wherever it is
 * read or shown. Width slots are found by position for the three fixed columns and by title for
 * rank columns.
 */
#include "results/ScreenerPanel.h"

#include <algorithm>

#include "core/DpiScale.h"
#include "core/LookupCache.h"
#include "core/Strings.h"
#include "db/CacheLoaders.h"
#include "db/Settings.h"

namespace mv {

namespace {

constexpr const char* kDefaultTitle = "Rank";

std::string LongSetting(TableHandle* db, int32_t ident, int32_t seq) {
  std::string text;
  // Any non-zero return from GetLongSetting gives an empty text, so a missing or unreadable
  // setting never leaves partial content behind.
  if (GetLongSetting(db, ident, seq, &text) != 0) text.clear();
  return text;
}

}  // namespace

ScreenerPanelState NewScreenerPanel(std::string sector) {
  ScreenerPanelState panel;
  panel.sector = std::move(sector);
  // The single column has the default title and an empty formula.
  panel.columns.push_back({kDefaultTitle, {}});
  return panel;
}

std::string ScreenerColumnTitle(const std::vector<ScreenerColumn>& columns, size_t index) {
  // Index 0 gets the default title even when the vector is empty; any other index past the end
  // gives an empty title.
  if (index == 0 && (columns.empty() || columns[0].title.empty())) return kDefaultTitle;
  return index < columns.size() ? columns[index].title : std::string();
}

ScreenerPanelState ReadScreenerPanel(TableHandle* db) {
  ScreenerPanelState panel;
  panel.sector = LongSetting(db, kScreenerSectorSetting, 0);
  for (int32_t seq = 0; seq < kScreenRankColumns; ++seq) {
    std::string title = LongSetting(db, kScreenerTitleSetting, seq);
    std::string formula = LongSetting(db, kScreenerRankSetting, seq);
    // A later sequence with an empty title is skipped rather than kept as a gap, so the columns
    // after it move up. For example, titles at sequences 0, 2 and 5 give three columns.
    if (seq == 0) {
      panel.columns.push_back({title.empty() ? kDefaultTitle : std::move(title), std::move(formula)});
    } else if (!title.empty()) {
      panel.columns.push_back({std::move(title), std::move(formula)});
    }
  }
  panel.selection = LongSetting(db, kScreenerSelectionSetting, 0);
  panel.setupName = LongSetting(db, kScreenerSetupNameSetting, 0);
  return panel;
}

int WriteScreenerPanel(TableHandle* db, const ScreenerPanelState& panel) {
  // Failure codes are OR-ed together, so every setting is still written after one fails, and the
  // result is non-zero if any write failed.
  int failed = PutLongSetting(db, kScreenerSectorSetting, 0, panel.sector);
  for (int32_t seq = 0; seq < kScreenRankColumns; ++seq) {
    const size_t index = static_cast<size_t>(seq);
    std::string_view title;
    std::string_view formula;
    if (index < panel.columns.size()) {
      const ScreenerColumn& column = panel.columns[index];
      // A sequence past the vector, or a later column lacking a title or a formula, is written as
      // two empty texts. This clears values left by an earlier, longer state.
      if (seq == 0 || (!column.title.empty() && !column.formula.empty())) {
        title = column.title;
        formula = column.formula;
      }
    }
    failed |= PutLongSetting(db, kScreenerRankSetting, seq, formula);
    failed |= PutLongSetting(db, kScreenerTitleSetting, seq, title);
  }
  failed |= PutLongSetting(db, kScreenerSelectionSetting, 0, panel.selection);
  failed |= PutLongSetting(db, kScreenerSetupNameSetting, 0, panel.setupName);
  return failed;
}

std::string ScreenerFrameTitle(std::string_view setupName) {
  std::string title = "Screener";
  if (!setupName.empty()) title.append(" - ").append(setupName);
  return title;
}

bool ScreenerSaveSymbolsEnabled(int sectorPosition) { return sectorPosition != 2; }

std::string TrimFormulaRight(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r')) {
    text.pop_back();
  }
  return text;
}

ScreenRequest BuildScreenRequest(DayNumber date, const std::string& sector, const std::vector<ScreenerColumn>& columns,
                                 const std::string& rankText, const std::string& selectionText) {
  ScreenRequest request;
  request.date = date;
  request.sector = sector;
  // At least one column is always sent, even for an empty vector. Index 0 reads only
  // ScreenerColumnTitle and rankText, never columns[0].
  const size_t count = std::clamp<size_t>(columns.size(), 1, kScreenRankColumns);
  for (size_t i = 0; i < count; ++i) {
    request.columnTitles[i] = ScreenerColumnTitle(columns, i);
    // Column 0's stored formula is not used; the Rank edit's trimmed text replaces it.
    request.rankFormulas[i] = i == 0 ? TrimFormulaRight(rankText) : columns[i].formula;
  }
  request.rankCount = static_cast<int32_t>(count);
  request.selection = TrimFormulaRight(selectionText);
  return request;
}

ScreenerWidthSlot ScreenerColumnWidthSlot(int column, std::string_view title) {
  std::string key = "SCREENER";
  key += '\x0b';
  // Columns 0 to 2 share one list name and differ by index. A rank column's title becomes part of
  // the name at index 0, so its width follows the title when the column moves.
  if (column < 3) return {key, column};
  key.append(title);
  return {key, 0};
}

int32_t ScreenerColumnWidth(int column, std::string_view title) {
  const int defaults[] = {100, 220, 125};
  const ScreenerWidthSlot slot = ScreenerColumnWidthSlot(column, title);
  // A column outside 0..2 defaults to 125 units, and the default is DPI-scaled before
  // GetColumnWidth falls back to it.
  const int units = column >= 0 && column < 3 ? defaults[column] : 125;
  return GetColumnWidth(1, slot.listName, slot.index, ScaleForDpiX(units));
}

int SaveScreenerColumnWidth(int column, std::string_view title, int32_t pixels) {
  const ScreenerWidthSlot slot = ScreenerColumnWidthSlot(column, title);
  return SaveColumnWidth(1, slot.listName, slot.index, pixels);
}

}  // namespace mv
