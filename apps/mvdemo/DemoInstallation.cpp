#include "DemoInstallation.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "analysis/DetailedAnalysisRun.h"
#include "core/AppState.h"
#include "core/Dates.h"
#include "core/Folders.h"
#include "core/JobControl.h"
#include "core/JobRequests.h"
#include "core/Keywords.h"
#include "db/CombinationCounts.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/SecuritiesRecords.h"
#include "db/Settings.h"
#include "db/SignalRecords.h"
#include "db/TableEngine.h"
#include "db/TableLayout.h"
#include "db/TableRows.h"
#include "db/xbase/Engine.h"
#include "formula/CustomFormulaSetup.h"
#include "jobs/SchedulePages.h"
#include "jobs/ScheduleSetup.h"
#include "jobs/Schedules.h"
#include "oneclick/OneClickForm.h"
#include "oneclick/OneClickSetups.h"
#include "prices/SectorSetup.h"
#include "prices/SymbolSetup.h"
#include "results/ResultsListing.h"
#include "results/ScreenerPanel.h"
#include "results/ScreenerSetups.h"
#include "run/CombinationBuilder.h"
#include "run/MultiSystemRun.h"
#include "run/SearchRun.h"
#include "run/StrategyRunJob.h"
#include "run/SymbolLists.h"
#include "run/TradeSettings.h"
#include "setups/AutoSearchSetups.h"
#include "setups/Groups.h"
#include "setups/MultiSystems.h"
#include "setups/Strategies.h"
#include "setups/StrategySetupForm.h"
#include "setups/TradingRules.h"
#include "shell/ProgramServices.h"
#include "shell/Startup.h"
#include "shell/SystemValues.h"

namespace {

struct DemoSymbol {
  const char* symbol;
  const char* description;
  int32_t category;  // 1 stock, 2 index
  double start;
  double drift;       // yearly
  double volatility;  // yearly
  int32_t volume;
};

const DemoSymbol kSymbols[] = {
    {"NRTH", "Northgate Instruments Inc", 1, 42.10, 0.09, 0.28, 1800000},
    {"CALD", "Caldera Semiconductor Corp", 1, 18.75, 0.14, 0.42, 3200000},
    {"BRKW", "Brookway Software Ltd", 1, 63.40, 0.07, 0.24, 950000},
    {"HLMS", "Holmes Freight & Logistics", 1, 27.90, 0.04, 0.22, 620000},
    {"PENR", "Penrose Energy Partners", 1, 35.20, 0.03, 0.31, 1400000},
    {"MVX", "Morvel Composite Index", 2, 1510.00, 0.06, 0.16, 0},
};

// Weekdays from eight years before today up to today, as YYYYMMDD.
std::vector<int32_t> TradingDays() {
  std::vector<int32_t> days;
  const mv::DayNumber today = mv::TodayDayNumber();
  for (mv::DayNumber n = today - 8 * 365; n <= today; ++n) {
    const int weekday = mv::WeekdayOfDayNumber(n);
    if (weekday != 0 && weekday != 6) days.push_back(mv::DayNumberToDateInt(n));
  }
  return days;
}

std::vector<mv::Prices> Walk(const DemoSymbol& s, const std::vector<int32_t>& days, std::mt19937& random) {
  std::normal_distribution<double> normal(0, 1);
  const double dt = 1.0 / 252;
  std::vector<mv::Prices> bars(days.size());
  double close = s.start;
  for (size_t i = 0; i < days.size(); ++i) {
    const double open = close * (1 + 0.004 * normal(random));
    close = close * std::exp((s.drift - 0.5 * s.volatility * s.volatility) * dt +
                             s.volatility * std::sqrt(dt) * normal(random));
    const double range = close * s.volatility * std::sqrt(dt) * std::fabs(normal(random)) * 0.8;
    mv::Prices& b = bars[i];
    b.date = days[i];
    b.open = std::round(open * 100) / 100;
    b.close = std::round(close * 100) / 100;
    b.high = std::round((std::max(b.open, b.close) + range) * 100) / 100;
    b.low = std::round((std::min(b.open, b.close) - range) * 100) / 100;
    b.volume = s.volume ? static_cast<int32_t>(s.volume * (0.6 + 0.8 * std::uniform_real_distribution<>(0, 1)(random)))
                        : 0;
  }
  return bars;
}

// The Trade Settings of the demo's Results Database: the evaluation period from the first to the
// last day of the generated prices (without it a run evaluates today alone), and a fixed amount
// of 10,000 a trade out of a beginning equity of 100,000, 10 % of it when amounts vary (a run
// refuses Trade Settings that the Trade Settings dialog would refuse).
void SetDemoTradeSettings(int32_t firstDate, int32_t lastDate) {
  // Best effort: a setting that cannot be stored reads back as before.
  (void)mv::PutSettingInt(&mv::ResultsDb, mv::SETTING_EVALUATION_START, 0, firstDate);
  (void)mv::PutSettingInt(&mv::ResultsDb, mv::SETTING_EVALUATION_END, 0, lastDate);
  (void)mv::PutSettingString(&mv::ResultsDb, mv::TradeSettingNumber("MaintainBeginningEquity"), 0, "0");
  (void)mv::PutSettingString(&mv::ResultsDb, mv::TradeSettingNumber("TradeAmount"), 0, "10000.00");
  (void)mv::PutSettingString(&mv::ResultsDb, mv::TradeSettingNumber("BeginningEquity"), 0, "100000.00");
  (void)mv::PutSettingString(&mv::ResultsDb, mv::TradeSettingNumber("PercentOfEquity"), 0, "10");
}

// The sample library into the data folder: a copy beside it, renamed over the old one, so a
// program that has the library loaded keeps a whole file. Only its owner may write it (the
// program refuses a library that others may change).
bool InstallSampleplug() {
  namespace fs = std::filesystem;
  const fs::path target = mv::GetDataFolder() + "sampleplug.so";
  const fs::path temporary = target.string() + ".new";
  std::error_code error;
  fs::copy_file(MV_SAMPLEPLUG_LIBRARY, temporary, fs::copy_options::overwrite_existing, error);
  if (!error) fs::permissions(temporary, fs::perms(0644), error);
  if (!error) fs::rename(temporary, target, error);
  if (error) {
    std::fprintf(stderr, "mvdemo: sampleplug.so: %s\n", error.message().c_str());
    fs::remove(temporary, error);
    return false;
  }
  return true;
}

// A script formula and a library formula, stored as the Custom Formula Setups dialog stores them.
int AddCustomFormulas() {
  mv::CustomFormulaEntry script;
  script.name = "RangePct";
  script.scriptText =
      "// The day's range as a percentage of the close, averaged over Days bars\r\n"
      "Days = parameter(\"Days\");\r\n"
      "r = (high - low) * 100 / close;\r\n"
      "RangePct = mov(r, Days, s);";
  mv::CustomFormulaEntry library;
  library.name = "userMovingAverage";
  library.isScript = false;
  library.dll = "sampleplug.so";
  library.parameters = 1;
  int result = 0;
  for (const mv::CustomFormulaEntry& entry : {script, library}) {
    mv::CustomFormulaRecord record = mv::MakeCustomFormulaRecord(entry);
    if (mv::SaveCustomFormula(record, true) != 0) {
      std::fprintf(stderr, "mvdemo: the custom formula %s could not be stored\n", entry.name.c_str());
      result = 1;
    }
  }
  return result;
}

// A screen of the demo's Screener setup into a sector of its own on weekday evenings, a command
// early each weekday and a disabled weekly index rebuild, saved as the Schedules Setup dialog
// saves them. Each queues a job the program runs (there is no backup job yet, so no backup
// schedule: its job would only wait in the queue).
int AddSchedules() {
  struct Demo {
    const char* name;
    int32_t time, days, type, disable;
    mv::ScheduleSettingsBuilder page;
  };
  mv::CommandPageState command;
  command.command = "/usr/bin/touch \"" + mv::GetDataFolder() + "morning.txt\"";
  mv::ScreenPageState screen = mv::LoadScreenPage(nullptr, mv::ListScreenChoices());
  screen.screener = mv::demo::kDemoScreenerSetup;
  screen.newSector = true;
  screen.newSectorName = mv::demo::kDemoScreenSector;
  screen.clearSector = true;
  const Demo demos[] = {
      {"Evening Screen", 183000, mv::kWeekdaysMask, mv::SCHEDULE_SCREEN_SECTOR, 0,
       [screen](int32_t, std::string* text) { return mv::BuildScreenSettings(screen, text); }},
      {"Morning Marker", 71500, mv::kWeekdaysMask, mv::SCHEDULE_COMMAND_LINE, 0,
       [command](int32_t, std::string* text) { return mv::BuildCommandSettings(command, text); }},
      {"Weekly Index Rebuild", 60000, 0x40, mv::SCHEDULE_REBUILD_INDEXES, 1, nullptr},
  };
  int result = 0;
  for (const Demo& demo : demos) {
    mv::ScheduleSetupFields fields;
    fields.name = demo.name;
    fields.time = demo.time;
    fields.days = demo.days;
    fields.type = demo.type;
    fields.disable = demo.disable != 0;
    if (!mv::SaveScheduleSetup(nullptr, fields, nullptr, {}, demo.page).saved) {
      std::fprintf(stderr, "mvdemo: the schedule %s could not be stored\n", demo.name);
      result = 1;
    }
  }
  return result;
}

int StoreStrategy(const char* name, const char* entry, const char* exit, int32_t hidden) {
  mv::DatabaseLockGuard lock;
  auto s = std::make_unique<mv::StrategySetup>();
  std::memset(s.get(), 0, sizeof *s);
  std::snprintf(s->name, sizeof s->name, "%s", name);
  std::snprintf(s->entry_str, sizeof s->entry_str, "%s", entry);
  std::snprintf(s->exit_str, sizeof s->exit_str, "%s", exit);
  std::snprintf(s->conditions, sizeof s->conditions, "00\f0ref(open, 1)\f0ref(open, 1)");
  s->ident = mv::GetFreeStrategyIdent(nullptr, &mv::SystemDb);
  s->use_last = 1;
  s->hidden = hidden;
  if (mv::cbinsert(nullptr, &mv::SystemDb, s.get(), nullptr) != 0) {
    std::fprintf(stderr, "mvdemo: the strategy %s could not be stored\n", name);
    return 1;
  }
  return 0;
}

// A few strategies for the Strategies Listing and Run Combinations, stored as the Strategy Setup
// dialog stores them: its OK compiles the entry and exit formulas, so a formula the run could not
// compile is refused here and not met by a new user's first Start.
int AddStrategies() {
  struct Demo {
    const char* name;
    const char* entry;
    const char* exit;
    bool hidden;
  };
  const Demo demos[] = {
      {"Moving Average Crossover", "close > mov(close, 20, s)", "close < mov(close, 20, s)", false},
      // The highest high of the 50 bars and the lowest low of the 20 bars before today (an offset
      // of -1 reads the bar before; a positive one would read the days to come).
      {"Breakout 50-Day High", "close > ref(high(high, 50), -1)", "close < ref(low(low, 20), -1)", false},
      {"RSI Oversold Bounce", "rsi(14) < 30", "rsi(14) > 55", false},
      {"Old Momentum Test", "close > ref(close, -10)", "close < ref(close, -10)", true},
  };
  for (const Demo& demo : demos) {
    mv::StrategyForm form = mv::OpenStrategyForm(nullptr, false);
    form.name = demo.name;
    form.entry = demo.entry;
    form.exit = demo.exit;
    form.hidden = demo.hidden;
    auto saved = std::make_unique<mv::StrategySetup>();
    const mv::VerifyResult result = mv::SaveStrategyForm(nullptr, form, nullptr, saved.get());
    if (result.result != 0) {
      std::fprintf(stderr, "mvdemo: the strategy %s could not be stored: %s\n", demo.name, result.text.c_str());
      return 1;
    }
  }
  return 0;
}

// Runs a job body on a request as the Processor runs it; 1 when it failed (said on stderr).
int RunDemoJob(mv::StrategyJobRequest& job, void (*body)()) {
  mv::ResetJobFlags();
  mv::CurrentJobRequest = &job;
  body();
  mv::CurrentJobRequest = nullptr;
  if (mv::JobFailed.load()) {
    std::fprintf(stderr, "mvdemo: the run of %s failed: %s\n", job.name.c_str(), mv::JobErrorText.Get().c_str());
    return 1;
  }
  return 0;
}

// A strategy over a few variable values and its results, so that a Results Listing has rows to
// show: it runs once over all securities as one group, as a queued job would run it.
int AddStrategyResults() {
  mv::LoadSystemValues();
  mv::LoadResultsDatabaseValues();
  auto s = std::make_unique<mv::StrategySetup>();
  std::memset(s.get(), 0, sizeof *s);
  std::snprintf(s->name, sizeof s->name, "%s", "Simple Average Crossover");
  std::snprintf(s->entry_str, sizeof s->entry_str, "%s", "mov(close, fast, s) > mov(close, slow, s)");
  std::snprintf(s->exit_str, sizeof s->exit_str, "%s", "mov(close, fast, s) < mov(close, slow, s)");
  std::snprintf(s->variables, sizeof s->variables, "%s", "fast,3,9,2,slow,15,30,5");
  std::snprintf(s->conditions, sizeof s->conditions, "00\f0ref(open, 1)\f0ref(open, 1)");
  s->ident = mv::GetFreeStrategyIdent(nullptr, &mv::SystemDb);
  s->use_last = 1;
  {
    mv::DatabaseLockGuard lock;
    if (mv::cbinsert(nullptr, &mv::SystemDb, s.get(), nullptr) != 0) {
      std::fprintf(stderr, "mvdemo: the strategy %s could not be stored\n", s->name);
      return 1;
    }
  }
  // A view of the main result columns, and the listing's defaults on this strategy, both sides.
  // Best effort: a setting that cannot be stored reads back as before.
  (void)mv::AddDefaultView(0, "Summary", "31,38,1,5,26,24,25,33,28,9,7,8,10,36,6,32,20,21,29");
  (void)mv::PutSettingString(&mv::ResultsDb, 54, 0, "Summary");
  (void)mv::PutSettingString(&mv::ResultsDb, 55, 0, "0");
  (void)mv::PutSettingString(&mv::ResultsDb, 56, 0, s->name);
  (void)mv::PutSettingString(&mv::ResultsDb, 58, 0, "2");
  mv::StrategyJobRequest job;
  job.name = s->name;
  job.setupKind = 1;
  job.setupIdent = s->ident;
  job.sectorIdent = mv::kSectorAllAsOne;
  job.utilization = 100;
  job.lastField = 1;
  return RunDemoJob(job, mv::RunStrategyJob);
}

int AddMultiSystem(const char* name, const char* first, const char* second);

// A result of a Multi-System setup of the demo's own strategy, run as the Processor runs it, so that the listing
// has a combined result to show.
int AddMultiSystemResult() {
  constexpr const char* kName = "Crossover Long and Short";
  // A strategy without variables, so that the run is one combination.
  constexpr const char* kStrategy = "Five and Twenty Crossover";
  if (StoreStrategy(kStrategy, "mov(close, 5, s) > mov(close, 20, s)", "mov(close, 5, s) < mov(close, 20, s)", 0) != 0 ||
      AddMultiSystem(kName, kStrategy, kStrategy) != 0)
    return 1;
  int32_t ident = 0;
  for (const mv::MultiSystemRow& row : mv::ListMultiSystems()) {
    if (row.name == kName) ident = row.ident;
  }
  mv::StrategyJobRequest job;
  job.name = kName;
  job.setupKind = mv::RUN_MULTI_SYSTEM;
  job.setupIdent = ident;
  job.sectorIdent = mv::kSectorAllAsOne;
  job.utilization = 100;
  return RunDemoJob(job, mv::RunMultiSystemJob);
}

bool HasMultiSystemResult() {
  auto row = std::make_unique<mv::CombinationResult>();
  bool any = false;
  mv::DatabaseLockGuard lock;
  mv::ForEachTableRow(&mv::ResultsDb, mv::TABLE_ITR, row.get(), [&] {
    any = mv::IsMultiSystemIdent(row->str_ident) != 0;
    return !any;
  });
  return any;
}

bool HasResults() {
  auto row = std::make_unique<mv::CombinationResult>();
  bool any = false;
  mv::DatabaseLockGuard lock;
  mv::ForEachTableRow(&mv::ResultsDb, mv::TABLE_ITR, row.get(), [&] {
    any = true;
    return false;
  });
  return any;
}

// A few strategy groups for the Strategy Groups Listing.
int AddStrategyGroups() {
  for (const char* name : {"Trend Following", "Breakouts", "Mean Reversion"}) {
    if (mv::GetOrCreateStrategyGroup(nullptr, name, mv::CurrentDatabaseIdentity.load(), 0) == 0) {
      std::fprintf(stderr, "mvdemo: the strategy group %s could not be stored\n", name);
      return 1;
    }
  }
  return 0;
}

// A Multi-System setup of two demo strategies for the Multi-System Listing: one on every
// security, one short on the demo sector.
int AddMultiSystem(const char* name, const char* first, const char* second) {
  mv::MultiSystemForm form;
  form.name = name;
  form.maxposText = "5";
  // A member's sector is the system database's copy of the demo sector.
  mv::CopyMissingSectors();
  const mv::SystemSetupChoices choices = mv::LoadSystemSetupChoices();
  const auto indexOf = [](const std::vector<mv::MemberChoice>& list, const char* name) {
    for (size_t i = 0; i < list.size(); ++i) {
      if (list[i].name == name) return static_cast<int>(i);
    }
    return -1;
  };
  const mv::SystemMemberEntry entries[] = {
      {"10", 0, indexOf(choices.strategies, first), 0, 0},
      {"20", 1, indexOf(choices.strategies, second), indexOf(choices.sectors, mv::demo::kDemoSector), 0},
  };
  for (const mv::SystemMemberEntry& entry : entries) {
    mv::MultiSystemMemberItem item;
    const mv::DialogCheck check = mv::BuildMultiSystemMember(entry, choices, &item);
    if (!check.Passed()) {
      std::fprintf(stderr, "mvdemo: Multi-System member: %s\n", check.text.c_str());
      return 1;
    }
    mv::InsertMemberSorted(form.members, item);
  }
  int32_t ident = 0;
  const mv::DialogCheck check = mv::SaveMultiSystemSetup(nullptr, form, 0, &ident);
  if (!check.Passed()) std::fprintf(stderr, "mvdemo: Multi-System: %s\n", check.text.c_str());
  return check.Passed() ? 0 : 1;
}

// Trading rules of every category and the AutoSearch setup "Long Position Search" over them
// (the setup the AutoSearch lesson edits), for the AutoSearch Setups Listing.
int AddAutoSearch() {
  const struct {
    const char* name;
    int32_t category;
    int32_t objective;
    const char* entry;
    const char* exit;
    int32_t usage;
  } rules[] = {
      {"Close Above 50-Day Average", mv::kRulePrimary, 0, "close > mov(close, 50, s)", "close < mov(close, 50, s)",
       mv::kUsageAlways},
      {"20-Day Breakout", mv::kRulePrimary, 0, "close > ref(high(high, 20), -1)", "close < ref(low(low, 20), -1)",
       mv::kUsageRandom},
      {"Close Below 50-Day Average", mv::kRulePrimary, 1, "close < mov(close, 50, s)", "close > mov(close, 50, s)",
       mv::kUsageNever},
      {"Volume Above Average", mv::kRuleSupportingEntry, 0, "volume > mov(volume, 20, s)", "", mv::kUsageRandom},
      {"Rising Close", mv::kRuleSupportingEntry, 2, "close > ref(close, -1)", "", mv::kUsageRandom},
      {"Ten-Day Exit", mv::kRuleSupportingExit, 2, "", "close < ref(close, -10)", mv::kUsageNever},
  };
  std::vector<std::pair<int32_t, int32_t>> usages;  // rule ident, usage
  for (const auto& r : rules) {
    mv::TradingRuleForm form = mv::OpenTradingRuleForm(mv::kRuleModeNew, r.category, nullptr);
    form.pages.name = r.name;
    form.pages.entry = r.entry;
    form.pages.exit = r.exit;
    form.objective = r.objective;
    if (mv::RuleHasExitJoin(r.category)) form.exitJoin = 0;
    mv::TradingRule stored{};
    bool written = false;
    const mv::VerifyResult result = mv::SaveTradingRuleForm(nullptr, form, mv::kRuleModeNew, &stored, &written);
    if (result.result != 0) {
      std::fprintf(stderr, "mvdemo: trading rule %s: %s\n", r.name, result.text.c_str());
      return 1;
    }
    usages.emplace_back(stored.ident, r.usage);
  }
  mv::AutoSearchForm form = mv::OpenAutoSearchForm(nullptr, false);
  form.name = mv::kAutoSearchLessonSetup;
  for (const auto& [ident, usage] : usages) {
    const int at = mv::FindCachedRule(form, ident);
    if (at >= 0) {
      mv::SetAutoSearchRuleUsage(&form, static_cast<size_t>(at), form.rules[static_cast<size_t>(at)].type, usage);
    }
  }
  mv::AutoSearchSetup stored{};
  const mv::VerifyResult result = mv::SaveAutoSearchForm(nullptr, form, &stored);
  if (result.result != 0) std::fprintf(stderr, "mvdemo: AutoSearch setup: %s\n", result.text.c_str());
  return result.result;
}

// A OneClick search over the Technology sector, stored as its dialog stores a new setup. It draws
// its candidates from the AutoSearch setup, which must be stored first, and ends by itself after
// an hour without an enhancement, so that a first run comes to an end with its Multi-System.
int AddOneClickSetup() {
  mv::AdjustEvaluationDates();
  const mv::DayNumber first = mv::DateIntToDayNumber(mv::FirstPriceDate.load());
  const mv::DayNumber last = mv::DateIntToDayNumber(mv::LastPriceDate.load());
  mv::OneClickForm form = mv::OpenOneClickForm(nullptr, first, last);
  if (form.values.autosearch == 0 || form.values.autoopt2 == 0) {
    std::fprintf(stderr, "mvdemo: OneClick setup: there is no AutoSearch setup to draw candidates from\n");
    return 1;
  }
  form.name = mv::demo::kDemoOneClickSetup;
  form.selectedSectors = true;
  for (mv::OneClickSectorRow& row : form.sectors) row.checked = row.name == mv::demo::kDemoSector;
  form.values.useterm = 1;
  form.values.termhours = 1;
  mv::OneClickSetup checked{};
  int fieldRow = -1;
  mv::VerifyResult check = mv::CheckOneClickForm(form, nullptr, {first, last, 0}, &checked, &fieldRow);
  mv::VerifyResult notice;
  if (!check.Shown()) check = mv::StoreOneClickForm(nullptr, form, nullptr, &checked, &notice);
  if (check.Shown()) std::fprintf(stderr, "mvdemo: OneClick setup: %s\n", check.text.c_str());
  return check.Shown() ? 1 : 0;
}

}  // namespace

namespace mv::demo {

// Turns the Results Database's results table into one of the first 85 fields of today's layout
// holding `rows` rows.
int MakeOldResultsTable(long rows) {
  mv::DatabaseLockGuard lock;
  mv::TableHandle handle;
  handle.folder = mv::ResultsDb.folder;
  const mv::TableDefinition* def = mv::FindTableDefinition(mv::TABLE_ITR);
  std::vector<std::string> names;
  std::vector<mv::xbase::FIELD4INFO> fields;
  for (int f = 0; f < 85; ++f) names.push_back(std::string(def->fields[f].name).substr(0, 10));
  for (int f = 0; f < 85; ++f) {
    fields.push_back({names[static_cast<size_t>(f)].c_str(), static_cast<short>(def->fields[f].type),
                      static_cast<unsigned short>(def->fields[f].width),
                      static_cast<unsigned short>(def->fields[f].decimals), 0});
  }
  fields.push_back({nullptr, 0, 0, 0, 0});
  std::string path;
  // The table type is in the catalogue, so the path is always made.
  (void)mv::BuildTablePath(&handle, mv::TABLE_ITR, &path);
  mv::xbase::CODE4& code = mv::TableEngineContext();
  // The new rows are numbered after the results the table holds already (their idents are
  // unique), which the older table keeps.
  long first = 1;
  if (mv::xbase::DATA4* existing = mv::xbase::d4open(&code, path.c_str())) {
    mv::xbase::FIELD4* ident = mv::xbase::d4field(existing, "ident");
    for (int rc = mv::xbase::d4top(existing); ident && rc == 0 && !mv::xbase::d4eof(existing);
         rc = mv::xbase::d4skip(existing, 1)) {
      first = std::max(first, mv::xbase::f4long(ident) + 1);
    }
    (void)mv::xbase::d4close(existing);
  }
  if (mv::xbase::d4changeLayout(&code, path.c_str(), fields.data(), nullptr, 1) != 0) return 1;
  mv::xbase::DATA4* data = mv::xbase::d4open(&code, path.c_str());
  if (!data) return 1;
  long added = 0;
  for (long i = first; i < first + rows; ++i) {
    // The engine keeps the failure and the next write or close reports it.
    (void)mv::xbase::d4appendStart(data, 0);
    (void)mv::xbase::f4assignLong(mv::xbase::d4field(data, "ident"), i);
    (void)mv::xbase::f4assignLong(mv::xbase::d4field(data, "str_ident"), 1 + i % 50);
    (void)mv::xbase::f4memoAssign(mv::xbase::d4field(data, "entry_stri"), "close > mov(close, 20, simple)");
    if (mv::xbase::d4append(data) != 0) break;
    ++added;
  }
  const int closed = mv::xbase::d4close(data);
  // A row refused (a full disk, say) is said, not passed over.
  if (added < rows) std::fprintf(stderr, "mvdemo: %ld of the %ld rows were added\n", added, rows);
  return closed == 0 && added == rows ? 0 : 1;
}

// A sector renamed away from under a strategy: the system database still names "Old Tech",
// the securities database no longer has it.
int AddRenamedSector() {
  mv::DatabaseLockGuard lock;
  mv::SectorRecord sector{};
  std::snprintf(sector.grp_name, sizeof sector.grp_name, "%s", "Old Tech");
  sector.grp_ident = 900;
  if (mv::cbinsert(nullptr, &mv::SystemDb, &sector, nullptr) != 0) return 1;
  auto s = std::make_unique<mv::StrategySetup>();
  std::memset(s.get(), 0, sizeof *s);
  std::snprintf(s->name, sizeof s->name, "%s", "Old Tech Momentum");
  std::snprintf(s->entry_str, sizeof s->entry_str, "%s", "sector(\"Old Tech\", close) > ref(sector(\"Old Tech\", close), -5)");
  std::snprintf(s->exit_str, sizeof s->exit_str, "%s", "close < mov(close, 20, s)");
  s->ident = mv::GetFreeStrategyIdent(nullptr, &mv::SystemDb);
  if (mv::cbinsert(nullptr, &mv::SystemDb, s.get(), nullptr) != 0) return 1;
  // A signal system over the sector: the first reference Verify Scripts meets.
  auto signal = std::make_unique<mv::SignalSetup>();
  std::memset(signal.get(), 0, sizeof *signal);
  signal->ident = 1;
  std::snprintf(signal->name, sizeof signal->name, "%s", "Morning Signals");
  if (mv::cbinsert(nullptr, &mv::SystemDb, signal.get(), nullptr) != 0) return 1;
  auto system = std::make_unique<mv::SignalSystem>();
  std::memset(system.get(), 0, sizeof *system);
  system->sig_ident = 1;
  system->pgp_ident = 900;
  std::snprintf(system->name, sizeof system->name, "%s", "Tech Momentum");
  std::snprintf(system->entry_str, sizeof system->entry_str, "%s", "close > ref(close, -5)");
  return mv::cbinsert(nullptr, &mv::SystemDb, system.get(), nullptr) != 0 ? 1 : 0;
}

// A strategy whose entry joins its conditions with a capital AND inside parentheses, and the
// formula notice asked for again, so that the next start shows it.
int AddNoticeStrategy() {
  if (StoreStrategy("Volume Confirmed Breakout", "(close > ref(high, -1) AND volume > mov(volume, 20, s))",
                    "close < mov(close, 10, s)", 0) != 0) {
    return 1;
  }
  return mv::PutSettingInt(&mv::SystemDb, 385, 0, 0);
}

int AddAnalysedResult() {
  mv::LoadSystemValues();
  mv::LoadResultsDatabaseValues();
  mv::LoadCurrentTradeSettings();
  // The long result of a plain strategy with the most trades.
  auto row = std::make_unique<mv::CombinationResult>();
  int32_t ident = 0, trades = -1;
  {
    mv::DatabaseLockGuard lock;
    mv::ForEachTableRow(&mv::ResultsDb, mv::TABLE_ITR, row.get(), [&] {
      if (!mv::IsCombinedResult(row->str_ident) && row->ls[0] != 'S' && row->numtrades > trades) {
        ident = row->ident;
        trades = row->numtrades;
      }
      return true;
    });
  }
  if (ident == 0) {
    std::fprintf(stderr, "mvdemo: no result to analyse\n");
    return 1;
  }
  mv::ResetJobFlags();
  mv::DetailedAnalysisRequest request;
  request.CombinationIdent = ident;
  if (mv::RunDetailedAnalysisRequest(request) != 0) {
    std::fprintf(stderr, "mvdemo: the analysis of %d failed: %s\n", ident, mv::JobErrorText.Get().c_str());
    return 1;
  }
  std::printf("%d\n", ident);
  return 0;
}

int AddMultiSystemResultOnce() {
  mv::LoadSystemValues();
  mv::LoadResultsDatabaseValues();
  return HasMultiSystemResult() ? 0 : AddMultiSystemResult();
}

int MakeDemoInstallation() {
  int result = 0;
  if (mv::LoadSymbolListRows().empty()) {
    std::mt19937 random(20240607);
    const std::vector<int32_t> days = TradingDays();
    // The evaluation period first: each symbol saved moves an evaluation period that does not
    // fit its prices and says so in the event log, which a new installation would open on six
    // times over.
    SetDemoTradeSettings(days.front(), days.back());
    std::vector<int32_t> members;
    for (const DemoSymbol& s : kSymbols) {
      mv::SymbolSave save;
      std::snprintf(save.security.symbol, sizeof save.security.symbol, "%s", s.symbol);
      std::snprintf(save.security.desc, sizeof save.security.desc, "%s", s.description);
      save.security.category = s.category;
      save.security.exchange = 1;
      save.bars = Walk(s, days, random);
      int32_t errorDate = 0;
      const mv::DialogCheck check = mv::SaveSymbolSetup(save, 0, [](const mv::DialogCheck&) { return true; }, &errorDate);
      if (!check.Passed()) {
        std::fprintf(stderr, "mvdemo: %s: %s\n", s.symbol, check.text.c_str());
        result = 1;
        continue;
      }
      if (members.size() < 3 && s.category == 1) members.push_back(save.security.ident);
    }
    const mv::DialogCheck sector = mv::CreateSector(kDemoSector, false, members, nullptr);
    if (!sector.Passed()) {
      std::fprintf(stderr, "mvdemo: sector: %s\n", sector.text.c_str());
      result = 1;
    }
    // The first calculation uses both custom formulas: how many average daily ranges the close
    // stands above its 20-day average.
    // Best effort: a setting that cannot be stored reads back as before.
    (void)mv::PutLongSetting(&mv::SystemDb, 5, 0,
                             "// Distance of the close from its 20-day average (Sampleplug),\r\n"
                             "// in 10-day average ranges (the RangePct script)\r\n"
                             "(close / userMovingAverage(20) - 1) * 100 / RangePct(10)");
    // The Screener opens with three rank columns over the stocks above their 50-day average.
    mv::ScreenerPanelState screener = mv::NewScreenerPanel("[All Securities]");
    screener.columns = {{"ROC 20", "proc(close, 20)"}, {"ROC 5", "proc(close, 5)"},
                        {"Vs MA 50", "close / mov(close, 50, s)"}};
    screener.selection = "close > mov(close, 50, s)";
    if (mv::WriteScreenerPanel(&mv::SystemDb, screener) != 0) result = 1;
    // The same screen kept as a setup, for the Screener's Open and the Screen Sector schedules.
    mv::ScreenerPanelView view;
    view.sectorName = "[All Securities]";
    view.columns = screener.columns;
    view.rankText = screener.columns[0].formula;
    view.selectionText = screener.selection;
    if (mv::ListScreenerSetupNames().empty() && !mv::SaveScreenerSetupAs(kDemoScreenerSetup, view, nullptr).Passed()) {
      result = 1;
    }
  }
  if (!InstallSampleplug()) result = 1;
  if (mv::ListCustomFormulaNames().empty() && AddCustomFormulas() != 0) result = 1;
  if (mv::ReadSchedules().empty() && AddSchedules() != 0) result = 1;
  if (mv::ListStrategies(true).empty() && AddStrategies() != 0) result = 1;
  if (mv::ListGroups(mv::GroupKind::Strategy).empty() && AddStrategyGroups() != 0) result = 1;
  if (mv::ListMultiSystems().empty() &&
      AddMultiSystem("Trend and Breakout Blend", kDemoRunStrategy, "Breakout 50-Day High") != 0)
    result = 1;
  mv::AddDefaultRuleGroups(nullptr, mv::CurrentDatabaseIdentity.load());
  if (mv::ListAutoSearchSetups().empty() && AddAutoSearch() != 0) result = 1;
  // After the AutoSearch setup: a OneClick setup draws its candidates from one.
  if (mv::ListOneClickSetups().empty() && AddOneClickSetup() != 0) result = 1;
  if (!HasResults() && AddStrategyResults() != 0) result = 1;
  PreselectRunCombinations();
  return result;
}

}  // namespace mv::demo
