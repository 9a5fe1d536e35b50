// The Screener's stored setups (table scr of the system database), its column list and the save
// of the screened securities as a sector, without their windows: the row built from the panel,
// Save and Save As, the listing's Open and Delete, the checks of the column dialogs and of Save
// Screener Symbols. Every table operation takes the database lock; refusals are the boxes the
// dialogs show.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/SecuritiesRecords.h"
#include "db/SystemRecords.h"
#include "prices/DialogCheck.h"
#include "results/ScreenerPanel.h"

namespace mv {

// Sector idents of a setup for the three fixed entries of the Sector combo (positions 0 to 2).
constexpr int32_t kScreenAllSecurities = 0;
constexpr int32_t kScreenAllIndexes = -1;
constexpr int32_t kScreenAllSectors = -2;

// Fields of the dialogs that take the focus after a refusal.
constexpr int kScreenerNameField = 1017;
constexpr int kScreenerFormulaField = 1561;
constexpr int kScreenerNewSectorField = 1712;

// What the panel holds when a setup is saved.
struct ScreenerPanelView {
  int sectorPosition = 0;          // position in the Sector combo
  std::string sectorName;          // the combo's text
  std::vector<ScreenerColumn> columns;  // the hidden column list (column 0's formula unused)
  std::string rankText;            // the Rank edit
  std::string selectionText;       // the Selection edit
};

// The scr row of the panel: the sector by combo position (0, -1, -2) or the ident the system
// database's sector table gives the name (0 when it has none); column 1 the trimmed Rank edit
// with column 0's title ("Rank" when empty); columns 2 to 20 only where a column with a title
// exists; the trimmed selection.
std::unique_ptr<ScreenerSetup> BuildScreenerSetup(std::string_view name, const ScreenerPanelView& panel);

// Save: updates the row of that name, or inserts it when it is gone. 0, or 1 with `error` set.
int SaveScreenerSetup(const ScreenerSetup& setup, std::string* error);

// OK of Save Screener Settings As: the name trimmed, refused when empty or already in scr, else
// the row inserted. `saved` receives the name stored.
DialogCheck SaveScreenerSetupAs(std::string name, const ScreenerPanelView& panel, std::string* saved);

// The names of all setups in ascending order (without regard to case).
std::vector<std::string> ListScreenerSetupNames();

// A setup as the panel takes it on Open.
struct OpenedScreenerSetup {
  std::string name;
  // 0, 1 or 2 for the fixed entries; -1: the combo item whose data is `sectorIdent`.
  int sectorPosition = 0;
  int32_t sectorIdent = 0;  // an ident of the securities database's sector table
  int32_t storedSectorIdent = 0;  // the row's own pgp_ident (the system database's ident)
  std::string systemSectorName;   // the system database's name for it, empty when not found
  std::vector<ScreenerColumn> columns;  // column 0 holds the Rank edit's formula
  std::string selection;
};

// Open of the listing: the row read by name, its sector mapped from the system database's
// sector table to the securities database's by name (position 0 when either lookup fails).
DialogCheck OpenScreenerSetup(std::string_view name, OpenedScreenerSetup* opened);

// Delete of the listing (after the user's Yes): the row deleted; when it is the open setup
// (names without regard to case) `openName` is emptied and `forgot` set.
DialogCheck DeleteScreenerSetup(std::string_view name, std::string* openName, bool* forgot);

// "No items are currently selected." ("No Items").
DialogCheck CheckScreenerItemSelected(int selected);

// ---- Screener Columns ----

inline constexpr size_t kScreenerMaxColumns = 20;

// Add: refused once the list holds 20 columns.
DialogCheck CheckAddScreenerColumn(size_t count);
// Delete: refused for the only column, then for no selection.
DialogCheck CheckDeleteScreenerColumn(size_t count, int selected);
// Move Up (direction -1) or Down (+1): the column changes places with its neighbour (nothing at
// either end). The new position of the moved column; `firstChanged` is set when the first
// column is another one afterwards.
int MoveScreenerColumn(std::vector<ScreenerColumn>& columns, int selected, int direction, bool* firstChanged);

// OK of Screener Column Setup: the name and formula required, then the formula checked as a
// calculation (only errors reported). An empty result passed.
DialogCheck CheckScreenerColumnSetup(std::string_view title, std::string_view formula);

// "Save column changes to '%s'?" or "Save column changes to a Screener Setup?".
std::string ScreenerColumnsSaveQuestion(std::string_view setupName);

// ---- Save Screener Symbols ----

constexpr int32_t kScreenerClearSectorSetting = 239;
constexpr int32_t kScreenerSymbolsSectorSetting = 240;
constexpr const char* kScreenerChoicesNotStoredText =
    "The symbols were saved to the sector, but the choices of this dialog could not be stored.";

// The choice of dialog 439: an existing sector (`existingName`, empty when none is selected) or
// a new one (`newName`, trimmed here).
struct ScreenerSymbolsTarget {
  bool existing = true;
  std::string existingName;
  std::string newName;
  bool clearOld = false;
};

// OK of Save Screener Symbols: the checks, then the idents saved as the sector's members (one
// lock section), then settings 239 and 240. `saved` receives the sector row. Settings that
// cannot be stored give kScreenerChoicesNotStoredText ("Database Error"); the symbols are saved.
DialogCheck SaveScreenerSymbols(const ScreenerSymbolsTarget& target, const std::vector<int32_t>& idents,
                                SectorRecord* saved);

}  // namespace mv
