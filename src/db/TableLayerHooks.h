// The table layer's side of the hooks through which core code (data-folder copies and moves,
// maintenance scripts) reaches tables: the database lock, the library file names of table usr,
// emptying table cdn and reading and writing numbered int settings. Called once at start-up,
// after the three database handles have their folders.
#pragma once

namespace mv {

// Registers the table layer's hooks, keeping any hook another layer registered (the backup).
void RegisterTableLayerHooks();

}  // namespace mv
