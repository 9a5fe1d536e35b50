#include "shell/SignalSystems.h"

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/EventSink.h"
#include "db/LocalHandle.h"
#include "db/RecordOps.h"
#include "db/Settings.h"
#include "db/SignalRecords.h"
#include "db/TableEngine.h"
#include "db/TableLayout.h"
#include "db/TableRows.h"

namespace mv {
namespace {

struct SetupFormulas {
  std::string entry, exit, rank, useFirst;
  int32_t shortpos = 0;
};

// The signal setups by ident.
std::map<int32_t, SetupFormulas> ReadSignalSetups(TableHandle* database) {
  std::map<int32_t, SetupFormulas> setups;
  auto setup = std::make_unique<SignalSetup>();
  std::memset(setup.get(), 0, sizeof *setup);
  ForEachTableRow(database, TABLE_SIG, setup.get(), [&] {
    setups[setup->ident] = SetupFormulas{setup->entry_str, setup->exit_str, setup->rank, setup->use_first, setup->shortpos};
    return true;
  });
  return setups;
}

void Assign(xbase::DATA4* data, const char* name, const std::string& text) {
  if (xbase::FIELD4* f = xbase::d4field(data, name)) {
    if (xbase::f4type(f) == 'M') {
      // A value that does not fit makes the append below fail, which keeps the old table.
      (void)xbase::f4memoAssign(f, text.c_str());
    } else {
      (void)xbase::f4assign(f, text.c_str());
    }
  }
}

void AssignSignalLong(xbase::DATA4* data, const char* name, long value) {
  // A value that does not fit makes the append below fail, which keeps the old table.
  if (xbase::FIELD4* f = xbase::d4field(data, name)) (void)xbase::f4assignLong(f, value);
}

}  // namespace

int UpgradeSignalSystemsTable(WindowHandle, TableHandle* database) {
  LockedLocalHandle local(database);
  TableHandle* handle = local.get();
  std::vector<xbase::FieldInfo> fields;
  if (!local.Has(TABLE_SGS) || ReadTableFields(handle, TABLE_SGS, &fields) != 0 || fields.size() != 2) return 0;
  const std::map<int32_t, SetupFormulas> setups = ReadSignalSetups(database);

  std::string path;
  // The table type is in the catalogue, so the path is always made.
  (void)BuildTablePath(handle, TABLE_SGS, &path);
  xbase::CODE4& code = TableEngineContext();
  // The systems of the old table in physical order (deleted ones are packed away).
  std::vector<std::pair<int32_t, int32_t>> kept;
  int dropped = 0;
  xbase::DATA4* old = xbase::d4open(&code, path.c_str());
  if (!old) return 0;
  for (int rc = xbase::d4top(old); rc == 0 && !xbase::d4eof(old); rc = xbase::d4skip(old, 1)) {
    if (xbase::d4deleted(old)) continue;
    const int32_t sig = static_cast<int32_t>(xbase::f4long(xbase::d4fieldJ(old, 1)));
    const int32_t pgp = static_cast<int32_t>(xbase::f4long(xbase::d4fieldJ(old, 2)));
    if (setups.count(sig)) {
      kept.emplace_back(sig, pgp);
    } else {
      ++dropped;
    }
  }
  // Nothing was written through this table, so its close has nothing to lose.
  (void)xbase::d4close(old);

  // The new table is prepared under another name and put in place whole.
  const std::string prepared = xbase::d4layoutPath(path.c_str());
  if (CreateCatalogueTable(prepared, TABLE_SGS) != 0) {
    LogEvent(EVENT_ERROR, "The signal systems table " + path + " could not be upgraded; it is kept as it was");
    return 0;
  }
  xbase::DATA4* fresh = xbase::d4open(&code, prepared.c_str());
  int failed = fresh ? 0 : 1;
  for (size_t i = 0; fresh && !failed && i < kept.size(); ++i) {
    const SetupFormulas& s = setups.at(kept[i].first);
    // A record before this one that could not be written fails here, as it would at the append.
    failed = xbase::d4appendStart(fresh, 0) != 0;
    if (failed) break;
    AssignSignalLong(fresh, "sig_ident", kept[i].first);
    AssignSignalLong(fresh, "pgp_ident", kept[i].second);
    Assign(fresh, "entry_str", s.entry);
    Assign(fresh, "exit_str", s.exit);
    Assign(fresh, "rank", s.rank);
    Assign(fresh, "cond", kMarketOrderTypes);
    Assign(fresh, "use_first", s.useFirst);
    AssignSignalLong(fresh, "shortpos", s.shortpos);
    AssignSignalLong(fresh, "priority", 5);
    Assign(fresh, "name", "System #1");
    failed = xbase::d4append(fresh) != 0;
  }
  if (fresh && xbase::d4close(fresh) != 0) failed = 1;
  if (failed || xbase::d4commitLayout(&code, path.c_str()) != 0) {
    for (const char* ext : {"dbf", "fpt", "cdx"}) std::remove(ChangeTableExtension(prepared, ext).c_str());
    LogEvent(EVENT_ERROR, "The signal systems table " + path + " could not be upgraded; it is kept as it was");
    return 0;
  }
  LogEvent(EVENT_INFO, "Signal systems table upgraded: " + std::to_string(kept.size()) + " systems kept, " +
                           std::to_string(dropped) + " of missing signal setups dropped");
  return 0;
}

int RemoveOrphanSignalSystems(WindowHandle owner, TableHandle* database) {
  if (GetSettingInt(database, SETTING_ORPHAN_SYSTEMS_REMOVED, 0) != 0) return 0;
  {
    LockedLocalHandle local(database);
    if (local.Has(TABLE_SGS)) {
      const std::map<int32_t, SetupFormulas> setups = ReadSignalSetups(database);
      std::vector<SignalSystem> orphans;
      auto system = std::make_unique<SignalSystem>();
      std::memset(system.get(), 0, sizeof *system);
      ForEachTableRow(database, TABLE_SGS, system.get(), [&] {
        if (!setups.count(system->sig_ident)) orphans.push_back(*system);
        return true;
      });
      for (SignalSystem& orphan : orphans) {
        std::string error;
        if (cbdelete(owner, local.get(), &orphan, 0, &error) != 0) {
          LogEvent(EVENT_ERROR, "A signal system of the missing signal setup " + std::to_string(orphan.sig_ident) +
                                    " could not be deleted: " + error);
        }
      }
    }
  }
  // Best effort: a setting that cannot be stored reads back as before.
  (void)PutSettingInt(database, SETTING_ORPHAN_SYSTEMS_REMOVED, 0, 1);
  return 0;
}

}  // namespace mv
