// The program's start-up and shut-down without the windows: the start-up marker and paths of
// Morvelandium.ini, the three databases (made complete on a fresh data folder), the clean-exit
// marker, the lookup caches, and the scheduler and job controller threads, which the shut-down
// stops and joins again.
//
// main() calls OpenProgramDatabases before the main window exists, StartProgramThreads once it
// exists, FinishStartup when it is shown, and ShutDownProgram after the event loop.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "db/SettingCatalogue.h"

namespace mv {

// A results table itr of this many fields or fewer is of an older layout that must be upgraded.
constexpr int kOldResultsTableFields = 117;
// The Results Database a data folder uses while Morvelandium.ini names none.
constexpr const char* DEFAULT_RESULTS_DATABASE = "Default";

// 1 when [Main] "Startup" of Morvelandium.ini was set when this start began: the previous
// start-up did not finish.
extern int PreviousStartupUnfinished;

// A folder key of Morvelandium.ini as the program uses it: "\" turned into "/", at most 259
// characters, one trailing "/"; an empty value gives `fallback`.
std::string ProgramFolderSetting(std::string value, const std::string& fallback);

// The work of the start-up steps that belongs to other parts of the program, which register it
// before the start-up runs: each returns 0 when the start can go on. The step texts are shown
// whether or not a hook is registered.
enum class StartupHook {
  ChartsThread,            // before "Verifying Results Database . . .": the charts thread starts
  ClearTemporaryFiles,     // "Clearing Temporary Files . . ."
  StopConfigurations,      // "Verifying Stop Configurations . . ."
  ScreenerTable,           // "Verifying Screener Table..."
  UserTable,               // "Verifying User Table . . ."
  StrategiesTable,         // "Verifying Strategies Table . . ."
  TradingRulesTable,       // "Verifying Trading Rules Table . . ."
  PipsTable,               // "Verifying Pips Table..."
  SignalsTable,            // "Verifying Signals Table . . ."
  PortfolioTables,         // "Verifying Portfolio Manager Tables . . ."
  SectorsTable,            // "Verifying Sectors Table . . ."
  MultiSystemTable,        // "Verifying Multi-System Table . . ."
  OneClickRejectField,     // the first "Verifying OneClick Tables . . ."
  DynamicStrategiesTables, // "Verifying Dynamic Strategies Tables . . ."
  AutoSearchTable,         // "Verifying AutoSearch Setups Table . . ."
  OneClickTables,          // the second "Verifying OneClick Tables . . ."
  SignalSystems,           // "Verifying Signal Systems . . ."
  TradingRuleGroups,       // "Verifying Trading Rule Groups . . ."
  EmailTable,              // "Verifying E-mail Table..."
  ResultsDatabaseUpgrade,  // after "Database Upgrade Required" was answered Yes; non-zero ends
  WidenQueueName,          // "Verifying Results Database Tables . . ."
  BackgroundPainter,       // "Initializing Graphics . . ."
  ValidateFormulas,        // the one-time formula notice (shows its own step)
  RestoreWindowLayout,     // the windows of the last run (shows its own steps)
  Count,
};
void SetStartupHook(StartupHook hook, std::function<int()> work);

// The prompts the start-up queues for the main window, which shows them once its event loop
// runs: the help (with how often it was shown at start, 0 to 5; -1: none), the quiet check for
// a program update, and the announcements.
struct StartupPrompts {
  int32_t helpCount = -1;
  bool upgradeCheck = false;
  bool announcements = true;
};
// Works out the prompts: Common.ini "HelpCount" (when empty, setting 307 is taken and written
// there); a count of 5 or less asks for the help and writes the count plus 1 back; setting 173
// asks for the update check.
StartupPrompts TakeStartupPrompts();
// Where the start-up hands the prompts (the main window); without one they are dropped.
void SetStartupPromptSink(std::function<void(const StartupPrompts&)> sink);

// Where the start-up shows its steps: the splash window, which the second pass opens, closes
// before a question and opens again after the Results Database upgrade. Without one the steps
// are only written to logs/startup.txt.
class StartupSplash {
 public:
  virtual ~StartupSplash() = default;
  virtual void Open() = 0;
  virtual void ShowStep(const std::string& text) = 0;
  virtual void Close() = 0;
};
void SetStartupSplash(StartupSplash* splash);
// The splash set, or null (for a step that closes it before a dialog and opens it again).
StartupSplash* CurrentStartupSplash();

// Morvelandium.ini values the first pass keeps for the rest of the program: the chart refresh
// method ("OldChartsMethod" 0 or missing: the new one) and the integers "UseTolvSettings",
// "ShowZRatio", "ZRatioCount" and "ShowGradeProgress" (0 when missing).
extern std::atomic<int32_t> NewChartsMethod;
extern std::atomic<int32_t> UseTolvSettingsValue;
extern std::atomic<int32_t> ShowZRatioValue;
extern std::atomic<int32_t> ZRatioCountValue;
extern std::atomic<int32_t> ShowGradeProgressValue;
// The debug code kept in DebugCode: "DebugCode" of Morvelandium.ini when it is "QZ7" exactly,
// from its third character on; else empty.
std::string DebugCodeFromSetting(const std::string& setting);
// The network logs of the data folder (made afresh at each start) and the debug log (off).
struct LogFile;
extern LogFile ServerLog, ClientLog, ServerSendLog, ServerReceiveLog, ClientSendLog, ClientReceiveLog, DebugLog;
// The last step of the first pass: deletes and makes the six network logs in the data folder and
// opens them, and opens logs/Debug.txt switched off. The shut-down closes them.
void OpenProgramLogs();

// Deletes the Detailed Analysis folders ("DA_Long" and "DA_Short") of every Results Database
// under the results folder, and the data folder's "RIVidirav" and "oneclick" work folders with
// everything in them. Links are not followed. 0, or 1 when a folder could not be removed.
int ClearAnalysisFolders();

// The script editors' font size in points from setting 284: 8 when outside 8..20.
int32_t ScriptFontPointSize(int32_t setting);
// Set by the start-up: the script font size, and the run worker count.
extern std::atomic<int32_t> ScriptFontPoints;
extern std::atomic<int32_t> RunWorkerCount;
// "DetailOnWeekends" of Morvelandium.ini, for the equity reports.
extern std::atomic<int32_t> DetailOnWeekends;
// The chart defaults by version of setting 210 (0 or 1 -> 2 -> 3 -> 4 in one call).
void WriteChartDefaults();
// The run worker count on a machine of `processors` (0 read as 1): setting 338 takes the
// processor count once (guarded by 339); the count is 338 lowered to the processors, at least 1.
int32_t LoadRunWorkerCount(int32_t processors);

// A folder the program cannot create, write or read (a file in its place, permission denied, a
// read-only file system, ...): says so once, in a box titled "Data Folder Error" that names the
// folder and the cause, and gives 1; 0 when the folder can be used (it is made when missing).
// The start-up ends at once on such a folder: no table retry could mend it.
constexpr const char* kDataFolderErrorTitle = "Data Folder Error";
std::string UnusableFolderText(const std::string& folder, const std::string& cause);
// The tables and settings files the folder holds (.dbf, .cdx, .fpt, .ini) count as part of it: each
// must open for reading and writing as a regular file.
int SayIfFolderUnusable(const std::string& folder);
// The same for an installation's data folder before it is chosen or opened: nothing when it does
// not exist; else the folder, its files and the default folders it holds (system/, results/,
// prices/, logs/) where they exist. 1 when told.
int SayIfDataFolderUnusable(const std::string& folder);

// The first pass. Sets the start-up marker and StartupInProgress, reads the values of
// Morvelandium.ini above, starts the table engine, reads ResultsPath,
// Database, PricesPath and SystemPath, creates their folders, points ResultsDb, SecuritiesDb and
// SystemDb at them and makes every missing table of the three databases and of the templates.
// 0 when the program can go on, 1 when it must end: a folder cannot be used (told by
// SayIfFolderUnusable before anything is written), or a termination signal arrived.
int OpenProgramDatabases();

// The second pass up to the main window: the clean-exit marker, the splash, the Results
// Database check (with "Database Upgrade Required" for an old results table), the table
// upgrades and revisions through their hooks, the system and Results Database values, the
// caches, the script font, the chart defaults and workers, and the Processor's start state.
// 0, or 1 when the program must end (the user declined the upgrade, it failed or was cancelled,
// or a termination signal arrived: every step looks for one).
int RunStartupSteps();

// The start-up steps that need the databases and start the threads (after RunStartupSteps,
// which they run first when it has not run): the clean-exit marker, the
// evaluation dates kept inside the prices' date range (which the runs check), the lookup caches,
// the Trade Settings of the Results Database, the Processor's start state, the scheduler (when
// scheduling is on) and the job controller. Sets `unheldJob` when the queue holds a job that is
// not on hold (the Processor window is then opened). 0, or 1 when the controller could not be
// started.
int StartProgramThreads(bool* unheldJob);

// The start-up is over: the formula check and the windows of the last run, "Ready.", then
// `lastStep` (the main window's own last step: the Processor opened for a waiting job) while
// the start-up is still under way, then StartupInProgress cleared (the controller may take
// jobs) and the markers of Morvelandium.ini cleared.
void FinishStartup(const std::function<void()>& lastStep = nullptr);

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
