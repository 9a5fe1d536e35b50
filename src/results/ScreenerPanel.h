// The Screener panel without its window: the rank columns it keeps (a title and a formula
// each), its last state in the long-text settings, the request Calculate builds, the rule that
// enables "&Save...", and the remembered widths of the list's columns.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "results/ScreenRun.h"

namespace mv {

struct TableHandle;

// One rank column: its title (at most 15 characters) and its formula (at most 4,096). Column 0's
// formula is the one shown in the Rank edit.
struct ScreenerColumn {
  std::string title;
  std::string formula;
};

constexpr size_t kScreenerTitleLength = 15;
constexpr size_t kScreenerSetupNameLength = 50;

// Long-text settings of the panel's last state.
constexpr int32_t kScreenerSectorSetting = 8;
constexpr int32_t kScreenerRankSetting = 9;       // sequence 0 to 19: the rank formulas
constexpr int32_t kScreenerSelectionSetting = 10;
constexpr int32_t kScreenerSetupNameSetting = 11;
constexpr int32_t kScreenerTitleSetting = 12;     // sequence 0 to 19: the column titles

// What the panel shows and keeps between windows.
struct ScreenerPanelState {
  std::string sector;
  std::vector<ScreenerColumn> columns;  // never empty once read; column 0 is the Rank edit
  std::string selection;
  std::string setupName;
};

// The panel as a new setup leaves it: no setup name, no formulas, one column "Rank".
ScreenerPanelState NewScreenerPanel(std::string sector);

// The title a column shows: column 0's empty title reads as "Rank".
std::string ScreenerColumnTitle(const std::vector<ScreenerColumn>& columns, size_t index);

// Reads the last state from the long-text settings of `db`: sequence 0 gives column 0 (its title,
// or "Rank" when empty, and the Rank edit's formula); a later sequence adds a column only when
// its title is not empty. A missing setting reads as an empty text.
ScreenerPanelState ReadScreenerPanel(TableHandle* db);
// Writes the state: sequence 0 holds column 0's formula and title as they stand; a later
// sequence holds a column's title and formula when the column exists and has both, two empty
// texts otherwise. 0, or non-zero when a setting could not be written.
[[nodiscard]] int WriteScreenerPanel(TableHandle* db, const ScreenerPanelState& panel);

// The frame's title: "Screener", or "Screener - " and the open setup's name.
std::string ScreenerFrameTitle(std::string_view setupName);

// "&Save..." is greyed while "[All Sectors]" (position 2 of the Sector combo) is selected.
bool ScreenerSaveSymbolsEnabled(int sectorPosition);

// A formula as Calculate takes it from its edit: trailing blanks and line ends removed.
std::string TrimFormulaRight(std::string text);

// The request of Calculate: column 0 takes `rankText` (trimmed) and its title ("Rank" when
// empty), every later column its title and formula; at most 20 columns.
ScreenRequest BuildScreenRequest(DayNumber date, const std::string& sector, const std::vector<ScreenerColumn>& columns,
                                 const std::string& rankText, const std::string& selectionText);

// Where the width of a list column is remembered (list kind 1): Symbol, Description and Close
// Price under "SCREENER" and the character 11 at their position; a rank column under that key
// followed by its title, at index 0.
struct ScreenerWidthSlot {
  std::string listName;
  int32_t index = 0;
};
ScreenerWidthSlot ScreenerColumnWidthSlot(int column, std::string_view title);
// The remembered width in pixels, else the column's default (100, 220, 125; a rank column 125,
// 96-dpi units scaled to the screen).
int32_t ScreenerColumnWidth(int column, std::string_view title);
// Remembers the width a user dragged a column to. 0, or non-zero when it could not be stored.
[[nodiscard]] int SaveScreenerColumnWidth(int column, std::string_view title, int32_t pixels);

}  // namespace mv
