// The sector and symbol lists that every chart window and chart tab offers in its combos. They are
// read from the securities database once, when the first chart window opens, shared by all of
// them and freed when the last one closes: LoadChartSymbolLists and FreeChartSymbolLists keep the
// use count. A view holds a reference to the symbol records its combo rows point into, so a row
// never outlives its record, whatever order windows close in.
//
// Main thread only; the table reads run under the database lock, held for the whole walk of
// pgp, of sym and of one sector's grs rows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/MessageBox.h"
#include "db/SecuritiesRecords.h"

namespace mv {

// The item data of the three fixed rows at the top of the sector list.
constexpr int32_t kChartAllSecurities = 0;
constexpr int32_t kChartAllIndexes = -1;
constexpr int32_t kChartAllSectors = -2;
constexpr const char* kChartAllSecuritiesRow = "[All Securities]";
constexpr const char* kChartAllIndexesRow = "[All Indexes]";
constexpr const char* kChartAllSectorsRow = "[All Sectors]";

// One row of the sector list: its text and item data (a sector's grp_ident, or 0, -1, -2).
struct ChartSectorRow {
  std::string name;
  int32_t ident = 0;
  bool operator==(const ChartSectorRow&) const = default;
};

// ChartSymbolList: the rows of sym in the order of tag "key1" (symbol without case), with
// ChartSymbolIdents, the index of each identity's row.
struct ChartSymbolTable {
  std::vector<SecurityRecord> records;
  std::unordered_map<int32_t, size_t> idents;
};

// Raises the use count; the first use builds the lists. Database failures show the record
// operation's box owned by `owner`; the lists then hold what was read before. Returns 0.
int LoadChartSymbolLists(WindowHandle owner);
// Lowers the use count; at 0 (or below) the lists are freed. Returns 0.
int FreeChartSymbolLists();
// Builds the sector list again from pgp while the lists are in use (new sectors appear in combos
// filled afterwards). Returns 0.
int ReloadChartSectorList(WindowHandle owner);
// The current use count.
int ChartSymbolListsUseCount();
// The shared lists; empty lists while the use count is 0.
std::shared_ptr<const std::vector<ChartSectorRow>> ChartSectorList();
std::shared_ptr<const ChartSymbolTable> ChartSymbolList();

// One row of a view's symbol combo: a symbol record of the shared list, or (under
// "[All Sectors]") a name that the combo owns.
struct ChartSymbolComboRow {
  const SecurityRecord* record = nullptr;
  std::string name;
};

// A chart view's sector combo (control 1612), symbol combo (control 1196) and "=" button.
struct ChartViewCombos {
  std::vector<ChartSectorRow> sectors;
  int sectorIndex = -1;  // selected sector row, -1 for none
  std::vector<ChartSymbolComboRow> symbols;
  int symbolIndex = -1;  // selected symbol row, -1 for none
  int symbolUserData = 0;  // 1 while the rows are names ("[All Sectors]"), else 0
  bool equalsEnabled = true;
  std::shared_ptr<const ChartSymbolTable> held;  // what the record rows point into
};

// Copies the shared sector list into the view's sector combo (nothing selected).
void FillSectorCombo(ChartViewCombos& view);
// Fills the sector combo from the shared list again and selects the row of the text selected
// before, when that sector is still in the list (else nothing is selected).
void RefillSectorCombo(ChartViewCombos& view);
// Empties the symbol combo. Returns 0.
int ClearSymbolCombo(ChartViewCombos& view);
// Fills the symbol combo for the selected sector row and selects its first row. Returns 0.
int FillChartSymbolCombo(WindowHandle owner, ChartViewCombos& view);
// The text of the selected sector row; empty when none is selected.
std::string SelectedChartSector(const ChartViewCombos& view);
// The selected symbol row's text: the name under "[All Sectors]", else the record's symbol;
// empty when none is selected.
std::string SelectedChartSymbol(const ChartViewCombos& view);
// The text a symbol combo row shows: its name, or the record's symbol and description (the
// second text is empty for a name row).
void SymbolComboRowTexts(const ChartViewCombos& view, int row, std::string& first, std::string& second);

}  // namespace mv
