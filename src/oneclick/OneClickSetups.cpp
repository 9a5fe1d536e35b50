/*
 * Stores OneClick setups in the system database and manages the folder each setup runs in. Setup
 * records are read, listed, inserted, updated and deleted through the table layer, by ident (tag
 * 0) or by name (tag 1). A setup's sector and field rows are replaced by deleting every row found
 * by its ident and then inserting the new list. Every setup read from the table passes through
 * ReadAsStored, so a stored portsizem of -1 comes back as portsize. An optional ocr upgrade sits
 * in an installed slot, swapped by SetOneClickResultUpgrade and applied whenever the run tables
 * are ensured.
 */
#include "oneclick/OneClickSetups.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "core/AppState.h"
#include "core/Files.h"
#include "core/Folders.h"
#include "core/InstalledFunction.h"
#include "core/Strings.h"
#include "db/DatabaseLock.h"
#include "db/LocalHandle.h"
#include "db/RecordHelpers.h"
#include "db/RecordOps.h"
#include "db/SecuritiesRecords.h"
#include "db/Settings.h"
#include "db/TableCatalogue.h"
#include "db/TableOpen.h"
#include "db/TableRows.h"
#include "setups/ResultsDeletion.h"

namespace mv {
namespace {

// Tags of ocs: "key" is the ident, "key1" the upper-cased name.
constexpr int kByIdent = 0;
constexpr int kByName = 1;

// Empty until SetOneClickResultUpgrade installs an upgrade; EnsureOneClickRunTables reads it once
// per call.
InstalledFunction<OneClickResultUpgrade> installedUpgrade;

std::unique_ptr<OneClickSetup> BlankSetup() {
  auto setup = std::make_unique<OneClickSetup>();
  // Zero-filled so every member, the in-memory ones included, starts at 0 before a table read or a
  // new setup's defaults fill it in.
  std::memset(setup.get(), 0, sizeof *setup);
  return setup;
}

// Run after each read so callers see the effective size: portsize 4 with portsizem -1 reads as
// portsizem 4, and any other portsizem stays.
void ReadAsStored(OneClickSetup* setup) { setup->portsizem = MultiSystemPortSize(*setup); }

// Deletes each row of `rows` by its key (tag "key") and inserts each of `added`: 1 when any
// operation failed. The caller holds the lock.
// (The sector rows share their record with other tables, so the table is named.)
template <class Record>
int ReplaceRows(WindowHandle owner, TableType type, std::vector<Record>& rows, std::vector<Record>& added,
                std::string* firstError) {
  int failed = 0;
  LockedLocalHandle local(&SystemDb);
  std::string error;
  // `error` is overwritten by every call, so its text is copied only while failed is still 0;
  // later failures only keep failed set.
  auto note = [&](int status) {
    if (status != 0 && failed == 0 && firstError) *firstError = error;
    failed |= status;
  };
  // All deletes run before any insert, so the stored rows are gone before the new list is written;
  // a failure does not stop the remaining operations.
  for (Record& row : rows) note(cbdelete(owner, local.get(), type, static_cast<void*>(&row), 0, &error));
  for (Record& row : added) note(cbinsert(owner, local.get(), type, static_cast<void*>(&row), &error));
  return failed;
}

// Every row of the table whose field `ident` holds `ident`.
template <class Record>
std::vector<Record> RowsOfSetup(TableType type, int32_t ident) {
  Record key{};
  key.ident = ident;
  // The key carries only ident, and the -1-ended field list limits the match to that field, so
  // every row of the setup is collected.
  const int where[] = {FindFieldNumber(type, "ident"), -1};
  return CollectTableRows(&SystemDb, type, key, where);
}

}  // namespace

std::unique_ptr<OneClickSetup> NewOneClickSetup(DayNumber firstDate, DayNumber lastDate, int32_t autosearch,
                                                int32_t optimizationAutoSearch) {
  auto s = BlankSetup();
  s->autosearch = autosearch;
  s->portsize = 4;
  s->domulti = 1;
  s->maxstrat = 5;
  s->refresh = 1;
  s->runda = 1;
  s->doopt = 1;
  s->optevery = 1000;
  s->doopt1 = 1;
  s->numopt1 = 3;
  s->combopt1 = 250;
  s->doopt2 = 1;
  s->autoopt2 = optimizationAutoSearch;
  s->numopt2 = 3;
  s->combopt2 = 250;
  s->accfirst = 1;
  s->freq = 2;
  s->freqdays = 14;
  s->rolling = 1;
  s->rolldays = 30;
  s->searchhour = 3;
  s->rollbuff = 2;
  s->inithour = 3;
  s->use_last = 1;
  s->begdate = firstDate;
  s->enddate = lastDate;
  // Set to the same 4 as portsize rather than -1, so a new setup stores an explicit Multi-System
  // size.
  s->portsizem = 4;
  s->termhours = 48;
  // Every alternate-data period starts with the setup's own date range.
  for (AltEvaluation& alt : s->alt) {
    alt.beg = firstDate;
    alt.end = lastDate;
  }
  s->protectad = 1;
  s->adjustad = 1;
  return s;
}

int32_t DefaultAutoSearchIdent(std::string_view preferred) {
  DatabaseLockGuard lock;
  auto row = std::make_unique<AutoSearchSetup>();
  std::memset(row.get(), 0, sizeof *row);
  const int read[] = {FindFieldNumber(TABLE_GRP, "grp_name"), FindFieldNumber(TABLE_GRP, "grp_ident"), -1};
  std::string first;
  int32_t firstIdent = 0;
  int32_t found = 0;
  ForEachTableRow(
      &SystemDb, TABLE_GRP, row.get(),
      [&] {
        const std::string name = row->grp_name;
        // A match ends the scan at once (returning false stops ForEachTableRow), and its ident
        // wins over any first-by-name candidate.
        if (EqualsNoCase(name, preferred)) {
          found = row->grp_ident;
          return false;
        }
        // The comparison runs over the longer of the two names; a firstIdent of 0 means no
        // candidate yet, so the first row read is always taken.
        const size_t n = std::max(name.size(), first.size());
        if (firstIdent == 0 || CompareNoCaseN(name, first, n) < 0) {
          first = name;
          firstIdent = row->grp_ident;
        }
        return true;
      },
      read);
  // Falls back to the first by name when no row matched `preferred`; 0 when no row was read.
  return found != 0 ? found : firstIdent;
}

OneClickField NewOneClickField(int32_t type) {
  OneClickField field{};
  field.type = type;
  std::snprintf(field.name, sizeof field.name, "%s", "Average Annual Return");
  std::snprintf(field.def, sizeof field.def, "%s", "$F_AvgAnnReturn");
  field.importance = 10;
  field.bestval = 50.0;
  field.worstval = 5.0;
  field.rejworst = 1;
  return field;
}

int32_t MultiSystemPortSize(const OneClickSetup& setup) {
  return setup.portsizem == -1 ? setup.portsize : setup.portsizem;
}

AltEvaluation ShownAlternateData(const OneClickSetup& setup, int index) {
  // Works on a copy, so the zeros in the stored setup stay as they are.
  AltEvaluation alt = setup.alt[index];
  if (alt.beg == 0) alt.beg = setup.begdate;
  if (alt.end == 0) alt.end = setup.enddate;
  return alt;
}

int ReadOneClickSetup(WindowHandle owner, int32_t ident, OneClickSetup* setup, std::string* error) {
  // Set before the lookup because tag kByIdent finds the row by the ident held in the record
  // itself.
  setup->ident = ident;
  LockedLocalHandle local(&SystemDb);
  if (cbchain(owner, local.get(), setup, nullptr, kByIdent, error) != 0) return 1;
  ReadAsStored(setup);
  return 0;
}

int ReadOneClickSetupByName(WindowHandle owner, std::string_view name, OneClickSetup* setup, std::string* error) {
  // %.*s copies exactly name.size() bytes (a string_view need not end in a null), cut to fit the
  // record's name buffer.
  std::snprintf(setup->name, sizeof setup->name, "%.*s", static_cast<int>(name.size()), name.data());
  LockedLocalHandle local(&SystemDb);
  if (cbchain(owner, local.get(), setup, nullptr, kByName, error) != 0) return 1;
  ReadAsStored(setup);
  return 0;
}

std::vector<std::unique_ptr<OneClickSetup>> ListOneClickSetups() {
  std::vector<std::unique_ptr<OneClickSetup>> setups;
  DatabaseLockGuard lock;
  auto row = BlankSetup();
  // The single blank buffer is refilled for each row, so each row is copied into its own
  // allocation before the next read overwrites it, after ReadAsStored has adjusted portsizem.
  ForEachTableRow(&SystemDb, TABLE_OCS, row.get(), [&] {
    ReadAsStored(row.get());
    setups.push_back(std::make_unique<OneClickSetup>(*row));
    return true;
  });
  return setups;
}

int InsertOneClickSetup(WindowHandle owner, OneClickSetup* setup, std::string* error) {
  LockedLocalHandle local(&SystemDb);
  return cbinsert(owner, local.get(), setup, error);
}

int UpdateOneClickSetup(WindowHandle owner, OneClickSetup* setup, std::string* error) {
  LockedLocalHandle local(&SystemDb);
  // Tag kByIdent: the record's ident selects the row that is rewritten.
  return cbupdate(owner, local.get(), setup, nullptr, kByIdent, error);
}

int DeleteOneClickSetupRecord(WindowHandle owner, int32_t ident, std::string* error) {
  auto setup = BlankSetup();
  setup->ident = ident;
  LockedLocalHandle local(&SystemDb);
  return cbdelete(owner, local.get(), setup.get(), kByIdent, error);
}

int ReplaceOneClickSectors(WindowHandle owner, int32_t ident, const std::vector<std::string>& sectorNames,
                           std::string* error) {
  DatabaseLockGuard lock;
  std::vector<OneClickSector> rows = RowsOfSetup<OneClickSector>(TABLE_OCP, ident);
  std::vector<OneClickSector> added;
  for (const std::string& name : sectorNames) {
    OneClickSector row{};
    row.ident = ident;
    // Each name is cut by CutUtf8 to one byte less than row.text before copying, leaving room for
    // the terminating null.
    std::snprintf(row.text, sizeof row.text, "%s", std::string(CutUtf8(name, sizeof row.text - 1)).c_str());
    added.push_back(row);
  }
  return ReplaceRows(owner, TABLE_OCP, rows, added, error);
}

int ReplaceOneClickFields(WindowHandle owner, int32_t ident, const std::vector<OneClickField>& strategyFields,
                          const std::vector<OneClickField>& multiSystemFields, std::string* error) {
  DatabaseLockGuard lock;
  std::vector<OneClickField> rows = RowsOfSetup<OneClickField>(TABLE_OCF, ident);
  std::vector<OneClickField> added;
  // Strategy fields are queued before Multi-System fields; each copy's ident and type are
  // overwritten, so whatever the caller's fields held there is ignored.
  for (const auto& [list, type] : {std::pair{&strategyFields, kStrategyPerformanceField},
                                   std::pair{&multiSystemFields, kMultiSystemPerformanceField}}) {
    for (OneClickField field : *list) {
      field.ident = ident;
      field.type = type;
      added.push_back(field);
    }
  }
  return ReplaceRows(owner, TABLE_OCF, rows, added, error);
}

std::vector<std::string> ReadOneClickSectors(int32_t ident) {
  DatabaseLockGuard lock;
  std::vector<std::string> names;
  for (const OneClickSector& row : RowsOfSetup<OneClickSector>(TABLE_OCP, ident)) names.emplace_back(row.text);
  return names;
}

std::vector<OneClickField> ReadOneClickFields(int32_t ident) {
  DatabaseLockGuard lock;
  return RowsOfSetup<OneClickField>(TABLE_OCF, ident);
}

int HasOneClickMultiSystems(std::string_view setupName) {
  LockedLocalHandle local(&SystemDb);
  // "OC: " is tried before "TM: ", e.g. "OC: Alpha" then "TM: Alpha"; the first found gives 1, and
  // a lookup that fails for any reason counts as absent.
  for (const std::string_view prefix : {kOneClickMultiSystemPrefix, kTradeManagedMultiSystemPrefix}) {
    MultiSystemSetup row{};
    const std::string name = std::string(prefix) + std::string(setupName);
    std::snprintf(row.name, sizeof row.name, "%s", name.c_str());
    std::string error;
    if (cbchain(nullptr, local.get(), &row, nullptr, 0, &error) == 0) return 1;
  }
  return 0;
}

OneClickResultUpgrade SetOneClickResultUpgrade(OneClickResultUpgrade upgrade) {
  return installedUpgrade.Swap(std::move(upgrade));
}

int EnsureOneClickRunTables(int32_t ident) {
  const std::string folder = GetOneClickFolder(ident);
  if (CreateFolderPath(folder) != 0) return 1;
  // Fetched before the folder handle is opened; the upgrade runs only once both tables exist, and
  // its result is not checked.
  const OneClickResultUpgrade upgrade = installedUpgrade.Get();
  LockedLocalHandle local(folder);
  if (EnsureTable(local.get(), TABLE_CFG) != 0 || EnsureTable(local.get(), TABLE_OCR) != 0) return 1;
  if (upgrade) upgrade(local.get());
  return 0;
}

int PrepareOneClickRunFolder(int32_t ident) {
  if (EnsureOneClickRunTables(ident) != 0) return 1;
  LockedLocalHandle local(GetOneClickFolder(ident));
  // A failed write is logged by the settings layer; the folder is ready all the same.
  (void)PutSettingInt(local.get(), SETTING_ONECLICK_IDLE_SECONDS, ident, 0);
  return 0;
}

int RemoveOneClickRunFolder(int32_t ident) {
  // The path is walked from the data folder through "oneclick" and then the ident, e.g. ident 7
  // removes oneclick/7.
  return RemoveBeneath(GetDataFolder(), {"oneclick", std::to_string(ident)});
}

int32_t FindOrAddAlternateDataSector(WindowHandle owner, std::string_view sectorName) {
  LockedLocalHandle local(&SystemDb);
  SectorRecord row{};
  std::snprintf(row.grp_name, sizeof row.grp_name, "%s",
                std::string(CutUtf8(sectorName, sizeof row.grp_name - 1)).c_str());
  std::string error;
  // An existing sector of that name is reused; a new row is made only when the lookup fails.
  if (cbchain(owner, local.get(), &row, nullptr, 0, &error) == 0) return row.grp_ident;
  row.grp_ident = NextSectorIdent(&SystemDb);
  row.src_ctr = CurrentDatabaseIdentity;
  // A failed insert gives 0, which callers read as no sector.
  if (cbinsert(owner, local.get(), &row, &error) != 0) return 0;
  return row.grp_ident;
}

}  // namespace mv
