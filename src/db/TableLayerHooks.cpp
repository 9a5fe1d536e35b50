#include "db/TableLayerHooks.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/DataTableHooks.h"
#include "db/DatabaseLock.h"
#include "db/LocalHandle.h"
#include "db/RecordOps.h"
#include "db/SecuritiesRecords.h"
#include "db/Settings.h"
#include "db/SystemRecords.h"
#include "db/TableEngine.h"

namespace mv {
namespace {

TableHandle* DatabaseOf(SettingsDatabase database) {
  return database == SettingsDatabase::Securities ? &SecuritiesDb : &SystemDb;
}

// The library file names of the library formulas (type 0) in table usr of the data folder's
// system database.
std::vector<std::string> LibraryFileNamesOf(const std::string& dataFolder) {
  std::vector<std::string> names;
  std::string system = dataFolder;
  if (!system.empty() && system.back() != '/') {
    system += '/';
  }
  LockedLocalHandle local(system + "system/");
  if (!local.Has(TABLE_USR)) {
    return names;
  }
  auto formula = std::make_unique<CustomFormulaRecord>();
  std::memset(formula.get(), 0, sizeof *formula);
  std::string error;
  TableWalkGuard guard(local.get());
  for (int rc = cbselectfirstupdate(nullptr, local.get(), formula.get(), &error); rc == 0;
       rc = cbselectnextupdate(nullptr, local.get(), formula.get(), &error)) {
    if (formula->type == 0 && formula->dll[0] != '\0') {
      names.emplace_back(formula->dll);
    }
  }
  return names;
}

int EmptyConditionsTable() {
  LockedLocalHandle local(&SecuritiesDb);
  std::string error;
  // A table without a row is left alone: emptying it rewrites and flushes its files, which every
  // price import would pay for at its start.
  SectorCondition probe{};
  const int noField[] = {-1};
  if (cbselectfirstupdateex(nullptr, local.get(), TABLE_CDN, static_cast<void*>(&probe), noField, &error) != 0) return 0;
  CloseTable(local.get());
  return cbempty(nullptr, local.get(), TABLE_CDN, &error);
}

}  // namespace

void RegisterTableLayerHooks() {
  DataTableHooks hooks = GetDataTableHooks();
  hooks.lockDatabase = [] { LockDatabase(nullptr); };
  hooks.unlockDatabase = [] { UnlockDatabase(nullptr); };
  hooks.libraryFileNames = LibraryFileNamesOf;
  hooks.emptyConditionsTable = EmptyConditionsTable;
  hooks.readSettingInt = [](SettingsDatabase database, int32_t ident, int32_t& value) {
    return GetSetting(DatabaseOf(database), ident, 0, &value, nullptr, nullptr);
  };
  hooks.writeSettingInt = [](SettingsDatabase database, int32_t ident, int32_t value) {
    return PutSettingInt(DatabaseOf(database), ident, 0, value);
  };
  SetDataTableHooks(std::move(hooks));
}

}  // namespace mv
