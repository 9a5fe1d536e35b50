// The systems of the signal setups (table sgs): the upgrade of the table's first layout of two
// fields, whose systems get their formulas from their signal setups, and the one-time removal of
// systems whose signal setup no longer exists.
#pragma once

#include <cstdint>

#include "core/MessageBox.h"
#include "db/SettingCatalogue.h"
#include "db/TableHandle.h"

namespace mv {

// The order types of a system made by the upgrade: market orders at "ref(open, 1)" on both sides.
constexpr const char* kMarketOrderTypes = "00\f0ref(open, 1)\f0ref(open, 1)";

// An sgs of exactly two fields is rebuilt in today's layout: each row whose signal setup exists
// keeps its setup and sector and takes the setup's entry, exit, rank, use-first and short-position
// values, the market order types, priority 5 and the name "System #1"; rows of missing setups
// are dropped. The new table is prepared beside the old one and put in its place whole, so a
// failure keeps the old table. Any other layout is left alone. Returns 0.
int UpgradeSignalSystemsTable(WindowHandle owner, TableHandle* database);
// Once per data folder (setting 343): deletes the systems whose signal setup is missing.
int RemoveOrphanSignalSystems(WindowHandle owner, TableHandle* database);

}  // namespace mv
