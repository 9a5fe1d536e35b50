// Installs the work of the start-up's upgrade and revision steps in their start-up hooks: the
// field upgrades of the small tables, the one-time data revisions, the signal systems, the
// Results Database upgrade after "Database Upgrade Required" was answered Yes, and the queue
// table's name field.
#pragma once

namespace mv {

void RegisterStartupUpgrades();
// What a restore of a backup runs again on the restored data: the field upgrades (without those
// of the securities database), the signal systems and the three value revisions. Returns 0.
int RunUpgradesAfterRestore();

}  // namespace mv
