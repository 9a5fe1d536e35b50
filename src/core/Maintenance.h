// Maintenance scripts: small file operations that an update of the program brings along and
// that run once per computer and data folder, at start-up.
//
// A script is a folder of the program folder's "maint/" named by its phase letter ("A" runs
// before any database is open, "B" after the tables were verified) and seven digits, such as
// "A0000012"; its commands are in "<name>.dat" inside it. The number of the last script that
// ran is kept per phase (phase A: Common.ini [Morvelandium] Maint; phase B: numbered setting
// 401 of the system database, through DataTableHooks), and only scripts with a higher number
// run, in name order.
//
// Each line is one command (mkdir, copy, replace, delete, unzip, removedir, sleep, recognised
// by its first letters in that order, in any case) after the macros [basedir], [commondir],
// [datadir], [maintdir], ##YYMMDD and ##HHMMSS are replaced. Commands report nothing: a
// command that cannot be done is skipped and the script goes on.
//
// Scripts run with the user's rights, so they are held to a few rules:
// - they run only when the program folder, maint/, the script's folder and its .dat file are
//   real folders and files that no one but their owner (the user or root) can write;
// - every path a command names must be absolute, must not contain "..", and must lie, after
//   links are resolved, inside the base data folder, the common folder, the data folder or the
//   script's own folder; a command that names any other path is refused; delete and removedir
//   never remove one of those folders itself and never follow a link at the end of the path;
// - zip entries are extracted only inside the named folder;
// - every command, and every refusal, is written to the event log.
#pragma once

namespace mv {

// Runs the pending scripts of phase 'A' or 'B'. Returns 0.
int RunMaintenanceScripts(char phase);

}  // namespace mv
