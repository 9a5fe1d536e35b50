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
#include "jobs/JobQueue.h"
#include "jobs/Schedules.h"
#include "run/TradeSettings.h"

namespace mv {

int PreviousStartupUnfinished = 0;

namespace {

constexpr size_t kMaxFolderText = 259;
constexpr size_t kMaxDatabaseName = 149;
constexpr int32_t kSettingDateOrder = 114;
constexpr int32_t kSettingVolumeFactor = 29;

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

// Setting 110 is a text that holds an integer.
int32_t ReadSchedulingSetting() {
  int32_t number = 0;
  std::string text;
  GetSetting(&SystemDb, SETTING_SCHEDULING_ENABLED, 0, &number, nullptr, &text);
  return text.empty() ? number : std::atoi(text.c_str());
}

// The caches of names and settings that formulas, listings and dialogs look up.
void LoadLookupCaches() {
  LoadCustomColumnCache();
  LoadCurrencyPairCache();
  LoadExchangeNameCache();
  LoadProductCodePositions();
  LoadFuturesProductCache();
  LoadForexPairCache();
  LoadPriceFieldAliases();
  LoadReservedNames();
  LoadEmbeddedValueCache();
  LoadCustomFormulaCache();
  LoadColumnWidths();
  LoadResultSectorCache();
  LoadFundamentalNameCache();
  LoadFunctionNameTable();
  LoadReservedVariables();
  LoadPriceNames();
}

// The evaluation-date adjustment of the Results Database's values: works out the price-date
// range from the securities and keeps the evaluation dates inside it. The runs check their
// dates against that range, which nothing else works out until a price changes, so without it
// every queued run (a run requeued after a crash too) would fail at once after a start.
void AdjustEvaluationDatesToPrices() { AdjustEvaluationDates(); }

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

  ShowStartupStep("Loading System Values . . .");
  DayFirstDates = GetSettingInt(&SystemDb, kSettingDateOrder, 0) != 0 ? 1 : 0;
  // 0 means no factor; GetVolumeFactor reads it as 1.
  VolumeMultiplier = GetSettingDouble(&SecuritiesDb, kSettingVolumeFactor, 0);
  SchedulingEnabled = ReadSchedulingSetting();
  AdjustEvaluationDatesToPrices();
  ShowStartupStep("Loading Exchanges . . .");
  LoadLookupCaches();
  // The open Results Database's Trade Settings, which every run job copies when it starts, and
  // the currency rates of its account currency (after the currency-pair cache they read).
  ShowStartupStep("Loading Results Database Values . . .");
  LoadCurrentTradeSettings();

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
