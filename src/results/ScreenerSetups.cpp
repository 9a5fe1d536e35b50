/*
 * Stores Screener setups as rows of table scr in the system database and checks the Screener's
 * dialogs. Rows are found, updated, inserted and deleted by name through tag 0, each under a
 * DatabaseLockGuard. BuildScreenerSetup turns the panel's view into a zero-filled row of fixed
 * texts, and OpenScreenerSetup turns a row back into columns and a Sector combo position. A setup
 * stores the system database's sector ident while the combo holds the securities database's, so
 * the two meet only by name. The column checks and MoveScreenerColumn work on the panel's vector
 * alone; SaveScreenerSymbols saves sector members and then two settings.
 */
#include "results/ScreenerSetups.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/FixedText.h"
#include "core/Strings.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/Settings.h"
#include "db/TableHandle.h"
#include "db/TableRows.h"
#include "prices/SectorSetup.h"
#include "setups/FormulaVerifiers.h"

namespace mv {

namespace {

constexpr int kNameTag = 0;     // scr: UPPER(name); pgp: UPPER(grp_name)
constexpr int kPgpIdentTag = 1;  // pgp: grp_ident

// Zero-filling leaves every fixed text empty, so slots that are never filled are stored empty.
std::unique_ptr<ScreenerSetup> EmptySetup() {
  auto setup = std::make_unique<ScreenerSetup>();
  std::memset(setup.get(), 0, sizeof *setup);
  return setup;
}

// The row of that name, or null. The caller holds the lock.
std::unique_ptr<ScreenerSetup> ReadSetup(std::string_view name) {
  auto setup = EmptySetup();
  // An empty name, or one that does not fit the name field with its terminator, counts as not
  // found rather than being cut.
  if (name.empty() || name.size() >= sizeof setup->name) return nullptr;
  CopyFixedText(setup->name, name);
  LocalTableHandle local(&SystemDb);
  std::string ignored;
  // cbchain fills the row from the record keyed by the name; any non-zero return means there is no
  // row.
  if (cbchain(nullptr, &local.handle, setup.get(), nullptr, kNameTag, &ignored) != 0) return nullptr;
  return setup;
}

// The sector row of a database by name or by ident.
bool FindSectorByName(TableHandle* db, std::string_view name, SectorRecord* sector) {
  *sector = SectorRecord{};
  // As in ReadSetup, a name that does not fit grp_name is not found rather than cut.
  if (name.empty() || name.size() >= sizeof sector->grp_name) return false;
  CopyFixedText(sector->grp_name, name);
  LocalTableHandle local(db);
  std::string ignored;
  return cbchain(nullptr, &local.handle, sector, nullptr, kNameTag, &ignored) == 0;
}

bool FindSectorByIdent(TableHandle* db, int32_t ident, SectorRecord* sector) {
  *sector = SectorRecord{};
  // Only grp_ident is set on the cleared record before the lookup by the ident tag.
  sector->grp_ident = ident;
  LocalTableHandle local(db);
  std::string ignored;
  return cbchain(nullptr, &local.handle, sector, nullptr, kPgpIdentTag, &ignored) == 0;
}

DialogCheck Refuse(std::string text, std::string title, int field = 0) {
  return {std::move(text), std::move(title), field};
}

}  // namespace

std::unique_ptr<ScreenerSetup> BuildScreenerSetup(std::string_view name, const ScreenerPanelView& panel) {
  auto setup = EmptySetup();
  CopyFixedText(setup->name, name);
  // Positions 0 to 2 are the fixed combo entries. Any other position resolves the combo's text in
  // the system database's sector table, holding the lock only for that lookup.
  switch (panel.sectorPosition) {
    case 0: setup->pgp_ident = kScreenAllSecurities; break;
    case 1: setup->pgp_ident = kScreenAllIndexes; break;
    case 2: setup->pgp_ident = kScreenAllSectors; break;
    default: {
      DatabaseLockGuard lock;
      SectorRecord sector{};
      // An unknown name stores 0, the same ident as All Securities, so such a setup reopens at
      // position 0.
      setup->pgp_ident = FindSectorByName(&SystemDb, panel.sectorName, &sector) ? sector.grp_ident : 0;
    }
  }
  // Slot 0 takes the Rank edit, not columns[0].formula.
  CopyFixedText(setup->rank[0], TrimFormulaRight(panel.rankText));
  CopyFixedText(setup->ranktext[0], ScreenerColumnTitle(panel.columns, 0));
  // Each column keeps its own slot i. A column with an empty title leaves its slot zeroed, and the
  // ones after it do not move up; OpenScreenerSetup closes such gaps.
  for (size_t i = 1; i < panel.columns.size() && i < kScreenRankColumns; ++i) {
    if (panel.columns[i].title.empty()) continue;
    CopyFixedText(setup->ranktext[i], panel.columns[i].title);
    CopyFixedText(setup->rank[i], panel.columns[i].formula);
  }
  CopyFixedText(setup->selection, TrimFormulaRight(panel.selectionText));
  return setup;
}

int SaveScreenerSetup(const ScreenerSetup& setup, std::string* error) {
  DatabaseLockGuard lock;
  auto row = std::make_unique<ScreenerSetup>(setup);
  LocalTableHandle local(&SystemDb);
  // The existence check and the write run under one lock: an existing name is updated, otherwise
  // the row is inserted, and any database failure becomes 1.
  if (ReadSetup(setup.name)) return cbupdate(nullptr, &local.handle, row.get(), nullptr, kNameTag, error) == 0 ? 0 : 1;
  return cbinsert(nullptr, &local.handle, row.get(), error) == 0 ? 0 : 1;
}

DialogCheck SaveScreenerSetupAs(std::string name, const ScreenerPanelView& panel, std::string* saved) {
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
  if (name.empty()) return Refuse("A Name entry is required.", "Name Required", kScreenerNameField);
  // The name is cut before the duplicate check, so names that differ only past
  // kScreenerSetupNameLength collide.
  if (name.size() > kScreenerSetupNameLength) name.resize(kScreenerSetupNameLength);
  // The row is built before this function takes its lock; BuildScreenerSetup takes its own lock
  // for a named sector.
  const std::unique_ptr<ScreenerSetup> setup = BuildScreenerSetup(name, panel);
  DatabaseLockGuard lock;
  // The duplicate check and the insert share one lock section.
  if (ReadSetup(name)) return Refuse("The entered Name is already in use.", "Name In Use", kScreenerNameField);
  std::string error;
  LocalTableHandle local(&SystemDb);
  if (cbinsert(nullptr, &local.handle, setup.get(), &error) != 0) return Refuse(error, "Database Error");
  if (saved) *saved = name;
  return {};
}

std::vector<std::string> ListScreenerSetupNames() {
  std::vector<std::string> names;
  {
    DatabaseLockGuard lock;
    auto row = EmptySetup();
    // The -1 ends the field list passed to ForEachTableRow.
    const int nameOnly[] = {0, -1};
    ForEachTableRow(&SystemDb, TABLE_SCR, row.get(), [&] {
      names.emplace_back(row->name);
      return true;
    }, nameOnly);
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    // Names are compared without regard to case over the longer length. Names equal apart from
    // case fall back to byte order, so "ABC" sorts before "abc".
    const int c = CompareNoCaseN(a, b, std::max(a.size(), b.size()));
    return c != 0 ? c < 0 : a < b;
  });
  return names;
}

DialogCheck OpenScreenerSetup(std::string_view name, OpenedScreenerSetup* opened) {
  *opened = OpenedScreenerSetup{};
  DatabaseLockGuard lock;
  const std::unique_ptr<ScreenerSetup> setup = ReadSetup(name);
  if (!setup) return Refuse("The selected Screener Setup could not be found.", "Error");
  opened->name = setup->name;
  opened->storedSectorIdent = setup->pgp_ident;
  // storedSectorIdent keeps the row's ident whatever the mapping below finds.
  switch (setup->pgp_ident) {
    case kScreenAllSecurities: opened->sectorPosition = 0; break;
    case kScreenAllIndexes: opened->sectorPosition = 1; break;
    case kScreenAllSectors: opened->sectorPosition = 2; break;
    default: {
      // Setups name their sector by the system database's ident; the combo holds the
      // securities database's sectors: the two meet by name.
      SectorRecord system{};
      SectorRecord securities{};
      if (FindSectorByIdent(&SystemDb, setup->pgp_ident, &system)) opened->systemSectorName = system.grp_name;
      // If either lookup fails, sectorPosition stays 0 (All Securities). Only a name found in both
      // databases gives -1 with the securities database's ident.
      if (!opened->systemSectorName.empty() && FindSectorByName(&SecuritiesDb, system.grp_name, &securities)) {
        opened->sectorPosition = -1;
        opened->sectorIdent = securities.grp_ident;
      }
    }
  }
  // Column 0 is always added, with "Rank" when its stored title is empty. A later slot is added
  // only with a title, so gaps in the row close up on open.
  opened->columns.push_back({setup->ranktext[0][0] ? setup->ranktext[0] : "Rank", setup->rank[0]});
  for (int i = 1; i < kScreenRankColumns; ++i) {
    if (setup->ranktext[i][0]) opened->columns.push_back({setup->ranktext[i], setup->rank[i]});
  }
  opened->selection = setup->selection;
  return {};
}

DialogCheck DeleteScreenerSetup(std::string_view name, std::string* openName, bool* forgot) {
  *forgot = false;
  {
    DatabaseLockGuard lock;
    auto row = EmptySetup();
    CopyFixedText(row->name, name);
    std::string error;
    LocalTableHandle local(&SystemDb);
    if (cbdelete(nullptr, &local.handle, row.get(), kNameTag, &error) != 0) {
      char text[600];
      // The database's error text goes into the box, cut by snprintf to the 600-byte buffer.
      std::snprintf(text, sizeof text, "Error deleting item from database: %s", error.c_str());
      return Refuse(text, "Error");
    }
  }
  // The comparison ignores case, and an empty open name never matches.
  if (openName && !openName->empty() && EqualsNoCase(*openName, name)) {
    openName->clear();
    *forgot = true;
  }
  return {};
}

DialogCheck CheckScreenerItemSelected(int selected) {
  if (selected < 0) return Refuse("No items are currently selected.", "No Items");
  return {};
}

DialogCheck CheckAddScreenerColumn(size_t count) {
  // count is the size before adding, so 20 existing columns refuse a 21st.
  if (count >= kScreenerMaxColumns) {
    return Refuse("The Screener is limited to a maximum of 20 columns.", "Maximum Columns");
  }
  return {};
}

DialogCheck CheckDeleteScreenerColumn(size_t count, int selected) {
  // The count is checked before the selection, so a single column gives "Column Required" even
  // with nothing selected.
  if (count <= 1) return Refuse("At least one Rank Column must remain in the listing.", "Column Required");
  return CheckScreenerItemSelected(selected);
}

int MoveScreenerColumn(std::vector<ScreenerColumn>& columns, int selected, int direction, bool* firstChanged) {
  *firstChanged = false;
  // With no selection, or a move past either end, nothing is swapped and selected is returned
  // unchanged. For example, selected 0 with direction -1 gives other -1 and returns 0.
  const int other = selected + direction;
  if (selected < 0 || selected >= static_cast<int>(columns.size()) || other < 0 ||
      other >= static_cast<int>(columns.size())) {
    return selected;
  }
  std::swap(columns[static_cast<size_t>(selected)], columns[static_cast<size_t>(other)]);
  *firstChanged = selected == 0 || other == 0;
  // Only a swap that involves index 0 changes which column feeds the Rank edit, and that is what
  // firstChanged reports.
  return other;
}

DialogCheck CheckScreenerColumnSetup(std::string_view title, std::string_view formula) {
  if (title.empty()) return Refuse("A Column Name is required.", "Name Required", kScreenerNameField);
  if (formula.empty()) return Refuse("A Rank Formula is required.", "Formula Required", kScreenerFormulaField);
  // Any non-zero verifier result refuses, with a fallback text when the verifier gives none.
  const VerifyResult check = VerifyCalculationWithVars(std::string(formula), kScreenerFormulaField, 1, -1, {});
  if (check.result != 0) {
    return Refuse(check.text.empty() ? std::string("The Rank Formula contains an error.") : check.text,
                  check.caption, kScreenerFormulaField);
  }
  return {};
}

std::string ScreenerColumnsSaveQuestion(std::string_view setupName) {
  if (setupName.empty()) return "Save column changes to a Screener Setup?";
  return "Save column changes to '" + std::string(setupName) + "'?";
}

DialogCheck SaveScreenerSymbols(const ScreenerSymbolsTarget& target, const std::vector<int32_t>& idents,
                                SectorRecord* saved) {
  std::string name;
  if (target.existing) {
    // An existing target needs only a selected name; the name checks apply only to a new sector.
    if (target.existingName.empty()) return Refuse("No sector is currently selected.", "No Sector Selection");
    name = target.existingName;
  } else {
    name = target.newName;
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    bool inUse = false;
    {
      DatabaseLockGuard lock;
      SectorRecord row{};
      // The lock is held only for the name lookup and is released before CheckNewSector and the
      // member save.
      inUse = FindSectorByName(&SecuritiesDb, name, &row);
    }
    // The sector dialogs' name checks; a screen may save no securities at all.
    DialogCheck check = CheckNewSector(name, inUse, 1);
    if (!check.Passed()) {
      check.field = kScreenerNewSectorField;
      return check;
    }
  }
  std::string error;
  // On failure the error text is shown and settings 239 and 240 are left untouched.
  if (SaveSectorMembersByName(name, idents, target.clearOld, static_cast<int32_t>(idents.size()), saved, &error) !=
      0) {
    return Refuse(error, "Database Error");
  }
  // The symbols are saved; choices that cannot be remembered are said, not passed over (the
  // settings layer has logged the table's error).
  const int clearStored = PutSettingInt(&SystemDb, kScreenerClearSectorSetting, 0, target.clearOld ? 1 : 0);
  // The members are already saved at this point. The sector name is written only after the clear
  // flag was stored, since || skips the second write once the first fails.
  if (clearStored != 0 || PutSettingString(&SystemDb, kScreenerSymbolsSectorSetting, 0, name) != 0) {
    return Refuse(kScreenerChoicesNotStoredText, "Database Error");
  }
  return {};
}

}  // namespace mv
