// The program's start-up and shut-down without the windows: the start-up marker and paths of
// Morvelandium.ini, the three databases (made complete on a fresh data folder), the clean-exit
// marker, the lookup caches, and the scheduler and job controller threads, which the shut-down
// stops and joins again.
//
// main() calls OpenProgramDatabases before the main window exists, StartProgramThreads once it
// exists, FinishStartup when it is shown, and ShutDownProgram after the event loop.
#pragma once

#include <string>

namespace mv {

// Numbered settings of the system database read or written here.
constexpr int32_t SETTING_SECTOR_INDEXES_OFF = 372;
constexpr int32_t SETTING_CLEAN_EXIT = 394;
// The Results Database a data folder uses while Morvelandium.ini names none.
constexpr const char* DEFAULT_RESULTS_DATABASE = "Default";

// 1 when [Main] "Startup" of Morvelandium.ini was set when this start began: the previous
// start-up did not finish.
extern int PreviousStartupUnfinished;

// A folder key of Morvelandium.ini as the program uses it: "\" turned into "/", at most 259
// characters, one trailing "/"; an empty value gives `fallback`.
std::string ProgramFolderSetting(std::string value, const std::string& fallback);

// Sets the start-up marker and StartupInProgress, starts the table engine, reads ResultsPath,
// Database, PricesPath and SystemPath, creates their folders, points ResultsDb, SecuritiesDb and
// SystemDb at them and makes every missing table of the three databases and of the templates.
// 0 when the program can go on, 1 when it must end.
int OpenProgramDatabases();

// The start-up steps that need the databases and start the threads: the clean-exit marker, the
// evaluation dates kept inside the prices' date range (which the runs check), the lookup caches,
// the Trade Settings of the Results Database, the Processor's start state, the scheduler (when
// scheduling is on) and the job controller. Sets `unheldJob` when the queue holds a job that is
// not on hold (the Processor window is then opened). 0, or 1 when the controller could not be
// started.
int StartProgramThreads(bool* unheldJob);

// The start-up is over: StartupInProgress cleared (the controller may take jobs), the markers
// of Morvelandium.ini cleared.
void FinishStartup();

// Stops and joins the scheduler and the controller (whose running job is requeued), marks the
// exit as clean and releases the three databases. Safe to call when nothing was started.
void ShutDownProgram();

// For a tool that fills the databases outside a run of the program (the demo maker): releases
// the databases and the table engine without the program's markers. The clean-exit setting is
// left as it is, and the start-up marker of Morvelandium.ini is put back as OpenProgramDatabases
// found it, so a crash of the program is still reported at its next start.
void CloseProgramDatabases();

// Appends a step line "YYYYMMDD HH:MM:SS text" to logs/startup.txt of the data folder; the first
// call of the process starts the file afresh.
void ShowStartupStep(const std::string& text);

}  // namespace mv
