// The upward hooks of the program, installed in one place. A lower library that must call into
// a higher one declares a small hook and the higher one installs its implementation at start-up;
// this function installs every such hook that needs no window:
//   the table layer's hooks of the core (database lock, library names, numbered settings),
//   the loaders of the core's lookup caches (tables, through db),
//   the sector index build's source of securities and prices (the tables),
//   the fill test of GTC orders inside exit formulas (run, for the formula evaluation),
//   the body of the strategy run job (run, for the job controller),
//   the work of the start-up's upgrade and revision steps (shell/StartupUpgrades.h),
//   the layout upgrade of a OneClick run folder's table ocr (setups, when a run folder is prepared).
// The program (through InstallWindowServices, which adds the window hooks), mvdemo and the tests
// that start the whole program call it before the databases are opened. Calling it again
// installs the same hooks again.
#pragma once

namespace mv {

void InstallProgramServices();

}  // namespace mv
