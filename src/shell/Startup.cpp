#include "shell/Startup.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "core/AppState.h"
#include "core/Clock.h"
#include "core/EventSink.h"
#include "core/Files.h"
#include "core/Folders.h"
#include "core/JobControl.h"
#include "core/LookupCache.h"
#include "db/CacheLoaders.h"
#include "db/CombinationCounts.h"
#include "db/DatabaseLock.h"
#include "db/Settings.h"
#include "db/TableEngine.h"
#include "db/TableHandle.h"
#include "db/TableSets.h"
#include "jobs/Controller.h"
#include "jobs/JobBodies.h"
#include "jobs/JobQueue.h"
#include "jobs/Schedules.h"
#include "run/StrategyRunJob.h"
#include "run/TradeSettings.h"
#include "shell/SystemValues.h"

namespace mv {

int PreviousStartupUnfinished = 0;

namespace {

constexpr size_t kMaxFolderText = 259;
constexpr size_t kMaxDatabaseName = 149;

// Set once the threads were started, so that the shut-down stops only what the start began.
bool g_threadsStarted = false;
bool g_databasesOpen = false;

// Reads a folder key of section "Morvelandium", falls back to `sub` under the data folder,
// creates the folder and gives it.
std::string ReadFolderKey(const char* key, const char* sub) {
  std::string folder = ProgramFolderSetting(ReadProgramIniKey(key), GetDataFolder() + sub);
  CreateFolderPath(folder);
  return folder;
}

// The loaders of the cached names that formulas, listings and dialogs look up, with their step
// texts, after the system and Results Database values.
void LoadNameCaches() {
  ShowStartupStep("Loading Exchanges . . .");
  LoadExchangeNameCache();
  ShowStartupStep("Loading Reserved Strings . . .");
  LoadPriceFieldAliases();
  ShowStartupStep("Loading Reserved Names . . .");
  LoadReservedNames();
  ShowStartupStep("Loading Embedded Values . . .");
  LoadEmbeddedValueCache();
  ShowStartupStep("Loading User Formulas . . .");
  LoadCustomFormulaCache();
  ShowStartupStep("Loading Views . . .");
  LoadColumnWidths();
  ShowStartupStep("Loading Sectors . . .");
  LoadResultSectorCache();
  ShowStartupStep("Loading Fundamental Values . . .");
  LoadFundamentalNameCache();
  ShowStartupStep("Loading Formula Names . . .");
  LoadFunctionNameTable();
  ShowStartupStep("Loading Macro Names . . .");
  LoadReservedVariables();
  ShowStartupStep("Loading Price Names . . .");
  LoadPriceNames();
}

}  // namespace

std::string ProgramFolderSetting(std::string value, const std::string& fallback) {
  if (value.size() > kMaxFolderText) value.resize(kMaxFolderText);
  for (char& c : value) {
    if (c == '\\') c = '/';
  }
  while (!value.empty() && value.back() == ' ') value.pop_back();
  if (value.empty()) return fallback;
  while (value.size() > 1 && value.back() == '/') value.pop_back();
  return value == "/" ? value : value + "/";
}

void ShowStartupStep(const std::string& text) {
  static std::once_flag first;
  const std::string path = GetDataFolder() + "logs/startup.txt";
  std::call_once(first, [&path] { std::remove(path.c_str()); });
  CreateFolderPath(GetDataFolder() + "logs/");
  if (FILE* file = std::fopen(path.c_str(), "a")) {
    const LocalTime now = LocalNow();
    std::fprintf(file, "%04d%02d%02d %02d:%02d:%02d %s\n", now.year, now.month, now.day, now.hour, now.minute,
                 now.second, text.c_str());
    std::fclose(file);
  }
}

int OpenProgramDatabases() {
  PreviousStartupUnfinished = ReadProgramIniInt("Main", "Startup") != 0 ? 1 : 0;
  WriteProgramIniInt("Main", "Startup", 1);
  StartupInProgress = 1;
  StartTableEngine();

  ResultsPath = ReadFolderKey("ResultsPath", "results/");
  std::string name = ReadProgramIniKey("Database");
  if (name.size() > kMaxDatabaseName) name.resize(kMaxDatabaseName);
  if (name.empty()) {
    // A fresh data folder names no Results Database yet: it gets one, remembered for later starts.
    name = DEFAULT_RESULTS_DATABASE;
    WriteProgramIniKey("Database", name);
  } else if (!IsSafeDatabaseName(name)) {
    // The name becomes a folder under the results folder: one that would lead elsewhere is
    // refused, and the program keeps to the default database without changing the setting.
    LogEvent(EVENT_ERROR, "Results Database name refused: " + name);
    name = DEFAULT_RESULTS_DATABASE;
  }
  Database = name;
  SetTableDirectory(&ResultsDb, ResultsPath + Database);
  if (OpenResultsDatabase(nullptr, Database) != 0) return 1;

  PricesPath = ReadFolderKey("PricesPath", "prices/");
  SetTableDirectory(&SecuritiesDb, PricesPath);
  if (EnsureSecuritiesTables() != 0) return 1;

  SystemPath = ReadFolderKey("SystemPath", "system/");
  SetTableDirectory(&SystemDb, SystemPath);
  if (EnsureSystemTables() != 0) return 1;
  g_databasesOpen = true;

  SectorIndexesOff = GetSettingInt(&SystemDb, SETTING_SECTOR_INDEXES_OFF, 0);
  EnsureTemplateTables();
  return 0;
}

int StartProgramThreads(bool* unheldJob) {
  if (GetSettingInt(&SystemDb, SETTING_CLEAN_EXIT, 0) != 0) {
    LogEvent(EVENT_INFO, "Recovering from abnormal exit.");
  } else {
    PutSettingInt(&SystemDb, SETTING_CLEAN_EXIT, 0, 1);
  }
  WriteProgramIniKey("DebugStartup", "1");

  LoadCustomColumnCache();
  LoadCurrencyPairCache();
  ShowStartupStep("Loading System Values . . .");
  LoadSystemValues();
  // The open Results Database's values: its identity, its Trade Settings (which every run job
  // copies when it starts) with the currency rates of its account currency, and the evaluation
  // dates kept inside the prices' date range, which the runs check.
  ShowStartupStep("Loading Results Database Values . . .");
  LoadResultsDatabaseValues();
  LoadNameCaches();

  LoadProcessorStartState();
  if (SchedulingEnabled != 0) {
    ShowStartupStep("Initializing Scheduler . . .");
    StartScheduler();
  }
  ShowStartupStep("Initializing Processor Queue . . .");
  bool found = false;
  for (const QueueRow& row : ListQueueRecords()) {
    if (row.job.hold == 0) found = true;
  }
  if (unheldJob) *unheldJob = found;
  ShowStartupStep("Initializing Processor . . .");
  RegisterJobBody("RunStrategyJob", RunStrategyJob);
  g_threadsStarted = true;
  return StartController();
}

void FinishStartup() {
  ShowStartupStep("Ready.");
  WriteProgramIniKey("DebugStartup", "0");
  StartupInProgress = 0;
  WriteProgramIniInt("Main", "Startup", 0);
}

void ShutDownProgram() {
  ProgramClosing = 1;
  JobStopRequested = 1;
  if (g_threadsStarted) {
    StopScheduler();
    StopController();
    g_threadsStarted = false;
  }
  if (g_databasesOpen) {
    PutSettingInt(&SystemDb, SETTING_CLEAN_EXIT, 0, 0);
    g_databasesOpen = false;
  }
  EndTableEngine();
}

void CloseProgramDatabases() {
  if (g_databasesOpen) {
    WriteProgramIniInt("Main", "Startup", PreviousStartupUnfinished);
    StartupInProgress = 0;
    g_databasesOpen = false;
  }
  EndTableEngine();
}

}  // namespace mv
