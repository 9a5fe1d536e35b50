#include "shell/Startup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <mutex>
#include <thread>

#include "analysis/TempReportFolders.h"
#include "core/AppState.h"
#include "core/Clock.h"
#include "core/EventSink.h"
#include "core/Files.h"
#include "core/Folders.h"
#include "core/DataFolder.h"
#include "core/LogFile.h"
#include "core/JobControl.h"
#include "core/LookupCache.h"
#include "db/CacheLoaders.h"
#include "db/CombinationCounts.h"
#include "db/DatabaseLock.h"
#include "db/Settings.h"
#include "db/TableEngine.h"
#include "db/TableHandle.h"
#include "db/TableOpen.h"
#include "db/TableSets.h"
#include "db/LocalHandle.h"
#include "db/xbase/Engine.h"
#include "core/Maintenance.h"
#include "core/MessageBox.h"
#include "jobs/Controller.h"
#include "jobs/JobQueue.h"
#include "jobs/Schedules.h"
#include "run/TradeSettings.h"
#include "shell/ResultsUpgrade.h"
#include "shell/BackupLeftovers.h"
#include "shell/InstanceLock.h"
#include "shell/KitloaderLeftovers.h"
#include "shell/RestoreSwap.h"
#include "shell/SystemValues.h"

namespace mv {

int PreviousStartupUnfinished = 0;
std::atomic<int32_t> ScriptFontPoints{8};
std::atomic<int32_t> NewChartsMethod{1};
std::atomic<int32_t> UseTolvSettingsValue{0};
std::atomic<int32_t> ShowZRatioValue{0};
std::atomic<int32_t> ZRatioCountValue{0};
std::atomic<int32_t> ShowGradeProgressValue{0};
LogFile ServerLog, ClientLog, ServerSendLog, ServerReceiveLog, ClientSendLog, ClientReceiveLog, DebugLog;
std::atomic<int32_t> RunWorkerCount{1};
std::atomic<int32_t> DetailOnWeekends{0};

namespace {

std::function<int()> g_hooks[static_cast<size_t>(StartupHook::Count)];
StartupSplash* g_splash = nullptr;
std::function<void(const StartupPrompts&)> g_promptSink;
// Set once RunStartupSteps has run in this start.
bool g_stepsDone = false;

constexpr int kLogKeepDays = 5;

// The six network logs lie in the data folder itself and start empty at each start; the debug
// log (off) and the event log lie in logs/.
}  // namespace

void OpenProgramLogs() {
  const std::string data = GetDataFolder();
  // A folder that cannot be made fails the first file written into it, which reports it.
  (void)CreateFolderPath(data + "logs/");
  const struct {
    LogFile* log;
    const char* name;
  } network[] = {{&ServerLog, "ServerLog.txt"},       {&ClientLog, "ClientLog.txt"},
                 {&ServerSendLog, "ServerSend.txt"},  {&ServerReceiveLog, "ServerReceive.txt"},
                 {&ClientSendLog, "ClientSend.txt"},  {&ClientReceiveLog, "ClientReceive.txt"}};
  for (const auto& n : network) {
    const std::string path = data + n.name;
    std::remove(path.c_str());
    if (FILE* file = std::fopen(path.c_str(), "w")) std::fclose(file);
    LogFileOpenNoTrim(*n.log, path, 1, 1, kLogKeepDays);
  }
  LogFileOpenNoTrim(DebugLog, data + "logs/Debug.txt", 0, 1, kLogKeepDays);
}

namespace {

[[nodiscard]] int RunHook(StartupHook hook) {
  const auto& work = g_hooks[static_cast<size_t>(hook)];
  return work ? work() : 0;
}

// Shows a step and runs its hook. 1 when the start-up must end: a termination signal arrived
// (the hooks' own results are reported by the hooks and do not end the start).
int Step(const char* text, StartupHook hook) {
  if (StartupInterrupted()) return 1;
  ShowStartupStep(text);
  // A hook reports its own failure; it does not end the start-up.
  (void)RunHook(hook);
  return StartupInterrupted() ? 1 : 0;
}

// The results table of the Results Database is of an older layout (117 fields or fewer). A
// table that does not open is taken as current.
bool ResultsTableNeedsUpgrade() {
  // The data file is read as it stands: an old layout does not bind to today's record.
  LockedLocalHandle local(&ResultsDb);
  std::string path;
  // The table type is in the catalogue, so the path is always made.
  (void)BuildTablePath(local.get(), TABLE_ITR, &path);
  if (!PathExists(path)) return false;
  xbase::DATA4* data = xbase::d4open(&TableEngineContext(), path.c_str());
  if (!data) return false;
  const int fields = xbase::d4numFields(data);
  // Nothing was written through this table, so its close has nothing to lose.
  (void)xbase::d4close(data);
  return fields <= kOldResultsTableFields;
}

constexpr size_t kMaxFolderText = 259;
constexpr size_t kMaxDatabaseName = 149;

// Set once the threads were started, so that the shut-down stops only what the start began.
bool g_threadsStarted = false;
bool g_databasesOpen = false;

// Reads a folder key of section "Morvelandium", falls back to `sub` under the data folder,
// creates the folder and gives it; `unusable` is set when the folder cannot be used (told).
std::string ReadFolderKey(const char* key, const char* sub, bool* unusable) {
  std::string folder = ProgramFolderSetting(ReadProgramIniKey(key), GetDataFolder() + sub);
  *unusable = SayIfFolderUnusable(folder) != 0;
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

std::string UnusableFolderText(const std::string& folder, const std::string& cause) {
  return "Morvelandium cannot use the folder below, and the program will close.\n\n" + folder + "\n\n" + cause;
}

namespace {

// True for the files of a folder that the program opens for writing: its tables and settings.
bool IsWrittenFile(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == "dbf" || ext == "cdx" || ext == "fpt" || ext == "ini";
}

// The cause, in words, why the tables and settings files of a folder cannot be used, or empty
// when each of them opens for reading and writing as a regular file. The files are opened
// without waiting (a pipe in a table's place would otherwise block the open).
std::string FolderFilesCause(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return "";
  std::string cause;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (!IsWrittenFile(name)) continue;
    const std::string path = folder + name;
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT) continue;  // gone meanwhile
      cause = errno == EISDIR ? "\"" + path + "\" is a folder, not a file." : FolderProblemCause({errno, path});
      break;
    }
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    if (!regular) {
      cause = "\"" + path + "\" is not a regular file.";
      break;
    }
  }
  ::closedir(dir);
  return cause;
}

}  // namespace

int SayIfFolderUnusable(const std::string& folder) {
  const FolderProblem problem = CheckFolderUsable(folder);
  std::string cause = problem.error != 0 ? FolderProblemCause(problem) : FolderFilesCause(folder);
  if (cause.empty()) return 0;
  std::fprintf(stderr, "Morvelandium: %s cannot be used: %s\n", folder.c_str(), cause.c_str());
  ShowMessageBox(nullptr, UnusableFolderText(folder, cause), kDataFolderErrorTitle, MB_OK | MB_ICONERROR);
  return 1;
}

int SayIfDataFolderUnusable(const std::string& folder) {
  struct stat st {};
  // A missing folder is made (or chosen) by the installation's own steps.
  if (::lstat(folder.c_str(), &st) != 0 && errno == ENOENT) return 0;
  if (SayIfFolderUnusable(folder) != 0) return 1;
  // The folders every data folder has by default, where they exist (Morvelandium.ini may point
  // elsewhere: those are checked once it is read).
  for (const char* sub : {"system", "results", "prices", "logs"}) {
    if (::lstat((folder + sub).c_str(), &st) == 0 && SayIfFolderUnusable(folder + sub + "/") != 0) return 1;
  }
  return 0;
}

void SetStartupHook(StartupHook hook, std::function<int()> work) {
  g_hooks[static_cast<size_t>(hook)] = std::move(work);
}

void SetStartupSplash(StartupSplash* splash) { g_splash = splash; }
StartupSplash* CurrentStartupSplash() { return g_splash; }

void SetStartupPromptSink(std::function<void(const StartupPrompts&)> sink) { g_promptSink = std::move(sink); }

StartupPrompts TakeStartupPrompts() {
  StartupPrompts prompts;
  std::string text = ReadCommonIniValue("Morvelandium", "HelpCount");
  if (text.empty()) {
    text = std::to_string(GetSettingInt(&SystemDb, SETTING_HELP_COUNT, 0));
    // Best effort: a key that cannot be written reads back as its default.
    (void)WriteCommonIniValue("Morvelandium", "HelpCount", text);
  }
  const int32_t count = std::atoi(text.c_str());
  if (count <= 5) {
    prompts.helpCount = count;
    (void)WriteCommonIniValue("Morvelandium", "HelpCount", std::to_string(count + 1));
  }
  prompts.upgradeCheck = GetSettingInt(&SystemDb, SETTING_UPDATE_CHECK, 0) != 0;
  return prompts;
}

std::string DebugCodeFromSetting(const std::string& setting) {
  // The option is documented for support; any other code leaves the traces off.
  return setting == "QZ7" ? setting.substr(2) : std::string();
}

int ClearAnalysisFolders() {
  int failed = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(ResultsPath, ec)) {
    if (!entry.is_directory(ec) || entry.is_symlink(ec)) continue;
    for (const char* name : {"DA_Long", "DA_Short"}) {
      failed |= DeleteFolderTree(entry.path().string() + "/" + name + "/");
    }
  }
  for (const char* name : {"RIVidirav", "oneclick"}) failed |= DeleteFolderTree(GetDataFolder() + name + "/");
  return failed != 0 ? 1 : 0;
}

int32_t ScriptFontPointSize(int32_t setting) {
  return setting < 8 || setting > 20 ? SettingIntDefault(SETTING_SCRIPT_FONT_SIZE) : setting;
}

void WriteChartDefaults() {
  int32_t version = GetSettingInt(&SystemDb, SETTING_CHART_DEFAULTS_VERSION, 0);
  if (version == 0) {
    PutSystemSettings({{187, 1},        {188, 0xFF00},   {189, 0xFF},     {190, 0xFF00},   {191, 0xFF},
                       {192, 0},        {193, 0xFFFFFF}, {194, 0x808080}, {195, 0x800000}, {196, 0},
                       {197, 0xFFFFFF}, {198, 1},        {199, 1},        {200, 1},        {201, 0},
                       {202, 1},        {203, 0},        {305, 0},        {204, 2},        {205, 0xFF00},
                       {206, 0xFFFF},   {207, 0x4080FF}, {208, 1},        {209, 1},        {221, 0xFF0000},
                       {257, 0xFFFFFF}, {268, 0xFF0000}});
    const double doubles[] = {0, 3, 1, 1, 1, 3};
    // Best effort: a setting that cannot be stored reads back as before.
    for (int i = 0; i < 6; ++i) (void)PutSettingDouble(&SystemDb, 271 + i, 0, doubles[i]);
    version = 2;
    (void)PutSettingInt(&SystemDb, SETTING_CHART_DEFAULTS_VERSION, 0, version);
  }
  if (version == 1) {
    (void)PutSettingInt(&SystemDb, 257, 0, 0xFFFFFF);
    version = 2;
    (void)PutSettingInt(&SystemDb, SETTING_CHART_DEFAULTS_VERSION, 0, version);
  }
  if (version == 2) {
    (void)PutSettingInt(&SystemDb, 268, 0, 0xFF0000);
    version = 3;
    (void)PutSettingInt(&SystemDb, SETTING_CHART_DEFAULTS_VERSION, 0, version);
  }
  if (version == 3) {
    // Best effort: a setting that cannot be stored reads back as before.
    (void)PutSettingInt(&SystemDb, 270, 0, 0);
    const double doubles[] = {0, 3, 1, 1, 1, 3};
    for (int i = 0; i < 6; ++i) (void)PutSettingDouble(&SystemDb, 271 + i, 0, doubles[i]);
    (void)PutSettingInt(&SystemDb, SETTING_CHART_DEFAULTS_VERSION, 0, 4);
  }
}

int32_t LoadRunWorkerCount(int32_t processors) {
  if (processors < 1) processors = 1;
  if (GetSettingInt(&SystemDb, SETTING_RUN_WORKERS_SET, 0) == 0) {
    (void)PutSettingInt(&SystemDb, SETTING_RUN_WORKERS, 0, processors);
    (void)PutSettingInt(&SystemDb, SETTING_RUN_WORKERS_SET, 0, 1);
  }
  const int32_t count = std::max(1, std::min(GetSettingInt(&SystemDb, SETTING_RUN_WORKERS, 0), processors));
  RunWorkerCount = count;
  return count;
}

void ShowStartupStep(const std::string& text) {
  if (g_splash) g_splash->ShowStep(text);
  static std::once_flag first;
  const std::string path = GetDataFolder() + "logs/startup.txt";
  std::call_once(first, [&path] { std::remove(path.c_str()); });
  // A folder that cannot be made fails the first file written into it, which reports it.
  (void)CreateFolderPath(GetDataFolder() + "logs/");
  if (FILE* file = std::fopen(path.c_str(), "a")) {
    const LocalTime now = LocalNow();
    std::fprintf(file, "%04d%02d%02d %02d:%02d:%02d %s\n", now.year, now.month, now.day, now.hour, now.minute,
                 now.second, text.c_str());
    std::fclose(file);
  }
}

int OpenProgramDatabases() {
  g_stepsDone = false;
  // Nothing is written before the data folder is known to take it: a folder that cannot be used
  // ends the start at once, told once, instead of a wait and a box for every table.
  if (SayIfFolderUnusable(GetDataFolder()) != 0 || SayIfFolderUnusable(GetDataFolder() + "logs/") != 0) return 1;
  // A signal that came before (main marks the start as under way from its first steps).
  if (StartupInterrupted()) return 1;
  // A restore that was interrupted is finished (or its unfinished extraction discarded) before
  // Morvelandium.ini or any table is read: the installation is then the old or the restored one.
  // A failed step keeps the journal, so the next start tries again.
  (void)RecoverInterruptedRestore(GetDataFolder());
  // A OneClick run that was killed left its temporary report folders.
  (void)RemoveOneClickTempFolders(GetDataFolder());
  // A backup that was killed left its table snapshot and its unfinished zip; the last whole
  // backup of that name is untouched.
  (void)RemoveBackupLeftovers(GetDataFolder());
  // A Kitloader run that was killed left its copy of the system database (and, killed between
  // its renames, the live folder set aside, which goes back): never while a Kitloader runs.
  if (DataFolderLockHolder(GetDataFolder()) != FolderLockHolder::Kitloader) {
    (void)RemoveKitloaderLeftovers(GetDataFolder());
  }
  PreviousStartupUnfinished = ReadProgramIniInt("Main", "Startup") != 0 ? 1 : 0;
  // Best effort: a key that cannot be written reads back as its default.
  (void)WriteProgramIniInt("Main", "Startup", 1);
  StartupInProgress = 1;
  DebugCode = DebugCodeFromSetting(ReadProgramIniKey("DebugCode"));
  UseTolvSettingsValue = ReadProgramIniInt("Morvelandium", "UseTolvSettings");
  NewChartsMethod = ReadProgramIniInt("Morvelandium", "OldChartsMethod") == 0 ? 1 : 0;
  // A folder that cannot be made fails the first file written into it, which reports it.
  (void)CreateFolderPath(GetDataFolder() + "logs/");
  ShowZRatioValue = ReadProgramIniInt("Morvelandium", "ShowZRatio");
  ZRatioCountValue = ReadProgramIniInt("Morvelandium", "ZRatioCount");
  ShowGradeProgressValue = ReadProgramIniInt("Morvelandium", "ShowGradeProgress");
  StartTableEngine();

  bool unusable = false;
  ResultsPath = ReadFolderKey("ResultsPath", "results/", &unusable);
  if (unusable) return 1;
  std::string name = ReadProgramIniKey("Database");
  if (name.size() > kMaxDatabaseName) name.resize(kMaxDatabaseName);
  if (name.empty()) {
    // A fresh data folder names no Results Database yet: it gets one, remembered for later starts.
    name = DEFAULT_RESULTS_DATABASE;
    // Best effort: a key that cannot be written reads back as its default.
    (void)WriteProgramIniKey("Database", name);
  } else if (!IsSafeDatabaseName(name)) {
    // The name becomes a folder under the results folder: one that would lead elsewhere is
    // refused, and the program keeps to the default database without changing the setting.
    LogEvent(EVENT_ERROR, "Results Database name refused: " + name);
    name = DEFAULT_RESULTS_DATABASE;
  }
  Database = name;
  if (SayIfFolderUnusable(ResultsPath + Database + "/") != 0) return 1;
  // A Results Database upgrade that a crash interrupted is put right before any table is opened.
  RecoverResultsUpgrades();
  // A folder that cannot be made fails the table's open, which reports it.
  (void)SetTableDirectory(&ResultsDb, ResultsPath + Database);
  if (OpenResultsDatabase(nullptr, Database) != 0 || StartupInterrupted()) return 1;

  PricesPath = ReadFolderKey("PricesPath", "prices/", &unusable);
  if (unusable) return 1;
  (void)SetTableDirectory(&SecuritiesDb, PricesPath);
  if (EnsureSecuritiesTables() != 0 || StartupInterrupted()) return 1;

  SystemPath = ReadFolderKey("SystemPath", "system/", &unusable);
  if (unusable) return 1;
  (void)SetTableDirectory(&SystemDb, SystemPath);
  if (EnsureSystemTables() != 0 || StartupInterrupted()) return 1;
  g_databasesOpen = true;

  SectorIndexesOff = GetSettingInt(&SystemDb, SETTING_SECTOR_INDEXES_OFF, 0);
  EnsureTemplateTables();
  return StartupInterrupted() ? 1 : 0;
}

int RunStartupSteps() {
  g_stepsDone = true;
  if (StartupInterrupted()) return 1;
  if (GetSettingInt(&SystemDb, SETTING_CLEAN_EXIT, 0) != 0) {
    LogEvent(EVENT_INFO, "Recovering from abnormal exit.");
  } else {
    // Best effort: a setting that cannot be stored reads back as before.
    (void)PutSettingInt(&SystemDb, SETTING_CLEAN_EXIT, 0, 1);
  }
  // Best effort: a key that cannot be written reads back as its default.
  (void)WriteProgramIniKey("DebugStartup", "1");
  if (StartupInterrupted()) return 1;
  if (g_splash) g_splash->Open();
  LoadCustomColumnCache();
  // The charts thread runs from here on (its owner stops it at the end of the program).
  // A hook reports its own failure; it does not end the start-up.
  (void)RunHook(StartupHook::ChartsThread);

  ShowStartupStep("Verifying Results Database . . .");
  const bool upgrade = ResultsTableNeedsUpgrade();
  if (upgrade) {
    // The question and the upgrade run without the splash.
    if (g_splash) g_splash->Close();
    // Best effort: a setting that cannot be stored reads back as before.
    (void)PutSettingInt(&SystemDb, SETTING_CLEAR_ANALYSIS_FOLDERS, 0, 1);
    const int answer = ShowMessageBox(nullptr,
                                      "Your Results Database will need to be upgraded before you can run Morvelandium "
                                      "Version 4.\nThis could be a lengthy process depending on the size of your "
                                      "database.\n\nDo you wish to continue now?",
                                      "Database Upgrade Required", MB_YESNOCANCEL | MB_ICONQUESTION);
    if (answer != IDYES || StartupInterrupted()) return 1;
  }
  if (GetSettingInt(&SystemDb, SETTING_CLEAR_ANALYSIS_FOLDERS, 0) != 0) {
    ClearAnalysisFolders();
    (void)PutSettingInt(&SystemDb, SETTING_CLEAR_ANALYSIS_FOLDERS, 0, 0);
  }
  RunMaintenanceScripts('B');
  if (StartupInterrupted()) return 1;
  if (Step("Clearing Temporary Files . . .", StartupHook::ClearTemporaryFiles) != 0) return 1;
  if (Step("Verifying Stop Configurations . . .", StartupHook::StopConfigurations) != 0) return 1;
  // Best effort: a setting that cannot be stored reads back as before.
  if (GetSettingInt(&SystemDb, SETTING_SIGNAL_COUNTER, 0) == 0)
    (void)PutSettingInt(&SystemDb, SETTING_SIGNAL_COUNTER, 0, 1);
  if (Step("Verifying Screener Table...", StartupHook::ScreenerTable) != 0) return 1;
  if (Step("Verifying User Table . . .", StartupHook::UserTable) != 0) return 1;
  if (Step("Verifying Strategies Table . . .", StartupHook::StrategiesTable) != 0) return 1;
  if (Step("Verifying Trading Rules Table . . .", StartupHook::TradingRulesTable) != 0) return 1;
  if (Step("Verifying Pips Table...", StartupHook::PipsTable) != 0) return 1;
  LoadCurrencyPairCache();
  if (Step("Verifying Signals Table . . .", StartupHook::SignalsTable) != 0) return 1;
  if (Step("Verifying Portfolio Manager Tables . . .", StartupHook::PortfolioTables) != 0) return 1;
  if (Step("Verifying Sectors Table . . .", StartupHook::SectorsTable) != 0) return 1;
  if (Step("Verifying Multi-System Table . . .", StartupHook::MultiSystemTable) != 0) return 1;
  if (Step("Verifying OneClick Tables . . .", StartupHook::OneClickRejectField) != 0) return 1;
  if (Step("Verifying Dynamic Strategies Tables . . .", StartupHook::DynamicStrategiesTables) != 0) return 1;
  if (Step("Verifying AutoSearch Setups Table . . .", StartupHook::AutoSearchTable) != 0) return 1;
  if (Step("Verifying OneClick Tables . . .", StartupHook::OneClickTables) != 0) return 1;
  if (Step("Verifying Signal Systems . . .", StartupHook::SignalSystems) != 0) return 1;
  if (Step("Verifying Trading Rule Groups . . .", StartupHook::TradingRuleGroups) != 0) return 1;
  if (Step("Verifying E-mail Table...", StartupHook::EmailTable) != 0) return 1;
  ShowStartupStep("Verifying Results Database Tables . . .");
  if (upgrade) {
    // A conversion that was cancelled, failed or was interrupted by a signal ends the start:
    // the program never goes on with a results table of the old layout.
    if (RunHook(StartupHook::ResultsDatabaseUpgrade) != 0 || StartupInterrupted()) return 1;
    if (ResultsTableNeedsUpgrade()) {
      // The conversion found nothing it could convert here (a Results Database folder that lacks
      // some of its table files is not converted): the start ends rather than go on with it.
      ShowMessageBox(nullptr,
                     "Error during table upgrade: The results table of " + ResultsPath + Database +
                         "/ could not be upgraded: the folder must hold all of cfg, itr and que with their index "
                         "and memo files.\n\nThis error must be corrected and the upgrade must complete "
                         "successfully before processing can continue.",
                     "Upgrade Error", MB_OK | MB_ICONWARNING);
      return 1;
    }
    if (g_splash) g_splash->Open();
  }
  // A hook reports its own failure; it does not end the start-up.
  (void)RunHook(StartupHook::WidenQueueName);
  if (StartupInterrupted()) return 1;

  std::string version;
  GetProgramVersion(&version, 0);
  LogEvent(EVENT_INFO, "Program Started: Version " + version);
  ShowStartupStep("Loading System Values . . .");
  LoadSystemValues();
  // The open Results Database's values: its identity, its Trade Settings (which every run job
  // copies when it starts) with the currency rates of its account currency, and the evaluation
  // dates kept inside the prices' date range, which the runs check.
  ShowStartupStep("Loading Results Database Values . . .");
  LoadResultsDatabaseValues();
  if (StartupInterrupted()) return 1;
  LoadNameCaches();
  if (StartupInterrupted()) return 1;

  ShowStartupStep("Loading Fonts . . .");
  ScriptFontPoints = ScriptFontPointSize(ReadSettingInt(&SystemDb, SETTING_SCRIPT_FONT_SIZE));
  ShowStartupStep("Loading Chart Defaults . . .");
  WriteChartDefaults();
  LoadRunWorkerCount(static_cast<int32_t>(std::thread::hardware_concurrency()));
  DetailOnWeekends = ReadProgramIniInt("Morvelandium", "DetailOnWeekends");
  // Sockets and the script editor need no start of their own here.
  ShowStartupStep("Initializing Sockets . . .");
  ShowStartupStep("Initializing Rich Edit Library . . .");
  LoadProcessorStartState();
  return StartupInterrupted() ? 1 : 0;
}

int StartProgramThreads(bool* unheldJob) {
  if (!g_stepsDone) {
    if (RunStartupSteps() != 0) return 1;
    ShowStartupStep("Initializing Main Window . . .");
  }
  if (StartupInterrupted()) return 1;
  if (SchedulingEnabled != 0) {
    ShowStartupStep("Initializing Scheduler . . .");
    // A scheduler that cannot start leaves the schedules for the next start.
    (void)StartScheduler();
  }
  // The painter belongs to the main window; the prompts are queued to it for its event loop.
  Step("Initializing Graphics . . .", StartupHook::BackgroundPainter);
  const StartupPrompts prompts = TakeStartupPrompts();
  if (g_promptSink) g_promptSink(prompts);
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

void FinishStartup(const std::function<void()>& lastStep) {
  // A hook reports its own failure; it does not end the start-up.
  (void)RunHook(StartupHook::ValidateFormulas);
  (void)RunHook(StartupHook::RestoreWindowLayout);
  ShowStartupStep("Ready.");
  if (g_splash) g_splash->Close();
  // Best effort: a key that cannot be written reads back as its default.
  (void)WriteProgramIniKey("DebugStartup", "0");
  if (lastStep) lastStep();
  StartupInProgress = 0;
  (void)WriteProgramIniInt("Main", "Startup", 0);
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
    // Best effort: a setting that cannot be stored reads back as before.
    (void)PutSettingInt(&SystemDb, SETTING_CLEAN_EXIT, 0, 0);
    g_databasesOpen = false;
  }
  for (LogFile* log : {&ServerLog, &ClientLog, &ServerSendLog, &ServerReceiveLog, &ClientSendLog, &ClientReceiveLog,
                       &DebugLog}) {
    LogFileClose(*log);
  }
  EndTableEngine();
}

void CloseProgramDatabases() {
  if (g_databasesOpen) {
    // Best effort: a key that cannot be written reads back as its default.
    (void)WriteProgramIniInt("Main", "Startup", PreviousStartupUnfinished);
    StartupInProgress = 0;
    g_databasesOpen = false;
  }
  EndTableEngine();
}

}  // namespace mv
