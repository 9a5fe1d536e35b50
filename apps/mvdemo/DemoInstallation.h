// The demo installation: what mvdemo puts into an installation whose databases are open, kept in
// a library of its own so that the tests build the same installation and run its setups.
//
// A fresh installation gets six symbols (five stocks and one index) with eight years of
// generated daily prices up to today, a sector of three of them, a first calculation for the
// Calculations window and the Screener's last formulas (three rank columns) with the same screen
// kept as the Screener setup "Above MA 50"; its Results Database gets an evaluation period over
// the whole price history and a trade amount, so that a run is a real back-test. The prices are a
// seeded random walk, so every demo looks the same. Then, each only when the installation has
// none yet: two custom formulas (a script and one from the Sampleplug library, copied into the
// data folder, where the program looks for libraries first), three schedules (scheduling stays
// off), four strategies (one hidden), three strategy groups, the Multi-System "Trend and
// Breakout Blend" of two of them, the default trading rule groups, six trading rules with the
// AutoSearch setup "Long Position Search", the OneClick setup "Momentum Hunt" drawing from it,
// and the results of one more strategy over a few variable values; Run Combinations opens on a
// strategy and sector that give results.
//
// Every setup it stores compiles and trades on the demo prices: a new user's first Start runs.
// It releases nothing: the caller opens and closes the databases.
#pragma once

namespace mv::demo {

// The names a user meets first.
inline constexpr const char* kDemoSector = "Technology";
inline constexpr const char* kDemoRunStrategy = "Moving Average Crossover";
inline constexpr const char* kDemoRunSector = "[All Securities]";
inline constexpr const char* kDemoScreenerSetup = "Above MA 50";
// The sector the "Evening Screen" schedule screens the Screener setup into.
inline constexpr const char* kDemoScreenSector = "Above MA 50 Today";
inline constexpr const char* kDemoOneClickSetup = "Momentum Hunt";

// Fills the open installation as described above. 0 when everything was stored; 1 when anything
// failed (said on stderr; the rest is still made).
int MakeDemoInstallation();

// Run Combinations opens on kDemoRunStrategy over kDemoRunSector at 100 %, as if the user had
// started it there before; choices the user made are kept. (Its own file: the Run Combinations
// header and the run's header name two different texts alike.)
void PreselectRunCombinations();

// Turns the Results Database's results table into one of the first 85 fields of today's layout
// holding `rows` rows more than it held (numbered after its results), which the next start of
// the program offers to upgrade. 1, saying how many rows were added on standard error, when a
// row could not be added.
int MakeOldResultsTable(long rows);
// Adds a strategy whose entry joins its conditions with a capital AND inside parentheses, and
// asks for the formula notice again, so that the next start shows it.
int AddNoticeStrategy();
// Adds a Multi-System of one strategy taken long and short and its result, unless the Results
// Database has a Multi-System result already.
int AddMultiSystemResultOnce();
// Runs a Detailed Analysis of the long result with the most trades of a plain strategy and
// prints its ident.
int AddAnalysedResult();
// Leaves behind a sector the securities database no longer has ("Old Tech", still named in the
// system database), a strategy whose formula uses it and a signal system over it.
int AddRenamedSector();

}  // namespace mv::demo
