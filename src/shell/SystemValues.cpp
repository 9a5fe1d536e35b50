#include "shell/SystemValues.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "core/AppState.h"
#include "core/FixedText.h"
#include "core/Folders.h"
#include "core/Numbers.h"
#include "db/CacheLoaders.h"
#include "db/CombinationCounts.h"
#include "db/DatabaseLock.h"
#include "db/LocalHandle.h"
#include "db/RecordOps.h"
#include "db/SettingCatalogue.h"
#include "db/Settings.h"
#include "db/SystemRecords.h"
#include "db/TableCatalogue.h"
#include "db/TableSets.h"
#include "import/PriceChecks.h"
#include "jobs/Schedules.h"
#include "run/SymbolLists.h"
#include "run/TradeSettings.h"

namespace mv {

const int32_t kAnalysisChartSettingIds[kAnalysisChartSettings] = {222, 223, 224, 225, 226, 227, 228, 229,
                                                                  256, 230, 231, 232, 233, 234, 235, 236};

namespace {

std::mutex g_snapshotLock;
std::shared_ptr<const SystemValues> g_systemValues = std::make_shared<SystemValues>();
std::shared_ptr<const ResultsDatabaseValues> g_resultsValues = std::make_shared<ResultsDatabaseValues>();

// The analysis charts' factory values, one row per chart-settings slot 0 to 18, in the order of
// kAnalysisChartSettingIds (colours 0xBBGGRR, then the five switches and the scale side).
// clang-format off
constexpr AnalysisChartColours kFactoryCharts[kAnalysisCharts] = {
    {{0x000000, 0xFFFFFF, 0x808080, 0xFF8000, 0x804000, 0x00FF00, 0x00FFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFF00, 1, 0, 1, 1, 1, 0}},
    {{0x000000, 0xFFFFFF, 0x808080, 0xFF8000, 0x804000, 0x40FF00, 0xFFFFFF, 0x00FF00, 0xFFFFFF, 0xFFFF00, 1, 0, 1, 1, 1, 0}},
    {{0x000000, 0xFFFFFF, 0x808080, 0xFF8000, 0x804000, 0x40FF00, 0x00FF00, 0x00FFFF, 0xFFFFFF, 0xFFFF00, 1, 0, 1, 1, 1, 0}},
    {{0xFFFFFF, 0x000000, 0x808080, 0xFFFFFF, 0xFFFFFF, 0x40FF00, 0x00BF00, 0x008000, 0x008000, 0xC0C0C0, 1, 0, 1, 1, 0, 0}},
    {{0xFFFFFF, 0x000000, 0x808080, 0xFFFFFF, 0xFFFFFF, 0x40FF00, 0x4080FF, 0x00FF00, 0xC0C0C0, 0xC0C0C0, 1, 0, 1, 1, 0, 0}},
    {{0xFFFFFF, 0x000000, 0xC0C0C0, 0xFFFFFF, 0xFFFFFF, 0x000080, 0x008000, 0x0000FF, 0xC0C0C0, 0x808080, 1, 0, 1, 1, 1, 0}},
    {{0xFFFFFF, 0x000000, 0xC0C0C0, 0xFFFFFF, 0xFFFFFF, 0x000080, 0x008000, 0x0000FF, 0xC0C0C0, 0x969696, 0, 0, 1, 0, 1, 0}},
    {{0x000000, 0xFFFFFF, 0x808080, 0xFF8000, 0x804000, 0x40FF00, 0x00FFFF, 0x00FF00, 0xC0C0C0, 0xFFFF00, 1, 0, 1, 1, 1, 0}},
    {{0xFFFFFF, 0x000000, 0xC0C0C0, 0xFFFFFF, 0xE1E1E1, 0x00FFFF, 0x008000, 0x0000FF, 0xC0C0C0, 0x808080, 0, 0, 1, 0, 1, 0}},
    {{0x000000, 0xFFFFFF, 0x808080, 0x808000, 0x804000, 0x40FF00, 0x00FFFF, 0x00FF00, 0xC0C0C0, 0xFFFF80, 1, 0, 1, 1, 1, 0}},
    {{0x000000, 0xFFFFFF, 0x808080, 0x808000, 0xFF0000, 0x40FF00, 0x00FFFF, 0x00FFFF, 0xC0C0C0, 0xC0C0C0, 1, 0, 1, 1, 1, 0}},
    {{0xFFFFFF, 0x000000, 0x808080, 0xFFFFFF, 0xFFFFFF, 0x00FFFF, 0x0000D5, 0x00FF00, 0xC0C0C0, 0xC0C0C0, 1, 0, 1, 1, 1, 0}},
    {{0xFFFFFF, 0x000000, 0xC0C0C0, 0xFFFFFF, 0xE1E1E1, 0x00C1C1, 0x008000, 0x0000FF, 0xC0C0C0, 0x808080, 1, 0, 1, 0, 1, 0}},
    {{0xFFFFFF, 0x000000, 0x808080, 0xFFFFFF, 0xE1E1E1, 0x804000, 0x008000, 0x0000FF, 0xC0C0C0, 0x808080, 1, 0, 1, 0, 1, 0}},
    {{0x000000, 0xFFFFFF, 0x808080, 0x808000, 0x800000, 0x40FF00, 0x00FFFF, 0x00FF00, 0xC0C0C0, 0xC0C0C0, 0, 0, 0, 1, 1, 0}},
    {{0x000000, 0xFFFFFF, 0x808080, 0xC08000, 0x804000, 0x40FF00, 0x00FFFF, 0x00FF00, 0xC0C0C0, 0xC0C0C0, 0, 0, 0, 1, 1, 0}},
    {{0xFFFFFF, 0x000000, 0xC0C0C0, 0xFFFFFF, 0xFFFFFF, 0x000080, 0x00D200, 0xE4E4E4, 0x000000, 0x808080, 1, 0, 1, 0, 1, 0}},
    {{0xFFFFFF, 0x000000, 0xC0C0C0, 0xFFFFFF, 0xFFFFFF, 0x000080, 0x008000, 0x0000FF, 0xC0C0C0, 0x969696, 0, 0, 1, 0, 1, 0}},
    {{0xFFFFFF, 0x000000, 0xC0C0C0, 0xFFFFFF, 0xFFFFFF, 0x000080, 0x008000, 0x0000FF, 0xC0C0C0, 0x969696, 1, 0, 1, 1, 1, 0}},
};
// clang-format on

void WriteFactoryChart(int chart) {
  const AnalysisChartColours& values = AnalysisChartDefaults(chart);
  for (int i = 0; i < kAnalysisChartSettings; ++i) {
    // Best effort: a setting that cannot be stored reads back as before.
    (void)PutSettingInt(&SystemDb, kAnalysisChartSettingIds[i], chart, values.value[i]);
  }
  // Best effort: a setting that cannot be stored reads back as before.
  if (chart != 0) (void)PutSettingInt(&SystemDb, SETTING_ANALYSIS_CHART_VERSION, chart, 2);
}

// The analysis charts' factory values, by version: 4 writes charts 0 to 16, 5 chart 16 again,
// 6 chart 17, 7 chart 18.
void WriteAnalysisChartDefaults() {
  const int32_t version = GetSettingInt(&SystemDb, SETTING_ANALYSIS_CHART_VERSION, 0);
  if (version < 4) {
    for (int chart = 0; chart <= 16; ++chart) WriteFactoryChart(chart);
    (void)PutSettingInt(&SystemDb, SETTING_ANALYSIS_CHART_VERSION, 0, 4);
  }
  if (version < 5) {
    WriteFactoryChart(16);
    // Best effort: a setting that cannot be stored reads back as before.
    (void)PutSettingInt(&SystemDb, SETTING_ANALYSIS_CHART_VERSION, 0, 5);
  }
  if (version < 6) {
    WriteFactoryChart(17);
    (void)PutSettingInt(&SystemDb, SETTING_ANALYSIS_CHART_VERSION, 0, 6);
  }
  if (version < 7) {
    WriteFactoryChart(18);
    (void)PutSettingInt(&SystemDb, SETTING_ANALYSIS_CHART_VERSION, 0, 7);
  }
}

struct DefaultView {
  int32_t type;
  const char* name;
  const char* fields;
};

constexpr DefaultView kDefaultViews[] = {
    {1, "Parm Shifts - AvgAnnReturn", "2,92,98,104,110,116"},
    {1, "Parm Shifts - CpdAnnReturn", "46,93,99,105,111,117"},
    {1, "Parm Shifts - MaxDrawDPctU", "70,94,100,106,112,118"},
    {1, "Parm Shifts - SharpeRatio", "34,96,102,108,114,120"},
    {1, "Parm Shifts - PctProfitable", "28,97,103,109,115,121"},
    {1, "Parm Shifts - MCAvgAnnReturn", "122,95,101,107,113,119"},
    {3, "Parm Shifts - AvgAnnReturn", "116=102,104=101,2=89,110=99,92=100,98=102,"},
    {3, "Parm Shifts - CpdAnnReturn", "99=102,105=101,93=100,111=105,46=89,117=100,"},
    {3, "Parm Shifts - MaxDrawDPctU", "94=103,112=103,118=103,100=106,106=105,70=93,"},
    {3, "Parm Shifts - SharpeRatio", "34=85,108=92,102=93,120=89,114=88,96=91,"},
    {3, "Parm Shifts - PctProfitable", "97=92,109=95,121=90,115=88,103=96,"},
    {3, "Parm Shifts - MCAvgAnnReturn", "113=115,101=114,122=105,119=114,107=114,95=116,"},
    {1, "Alternate Data #1", "126,127,128,129,130,131,134,133,132"},
    {1, "Alternate Data #2", "135,136,137,138,139,140,143,142,141"},
    {1, "Alternate Data #3", "144,145,146,147,148,149,152,151,150"},
    {3, "Alternate Data #1", "128=73,131=102,129=101,132=116,133=90,126=187,134=90,127=72,130=101,"},
    {3, "Alternate Data #2", "140=103,138=102,141=115,139=101,135=186,142=91,143=91,136=74,137=71,"},
    {3, "Alternate Data #3", "147=100,150=115,145=73,148=101,151=87,149=104,152=92,146=72,144=187,"},
};

// The colour groups' factory values, by version: setting 254 goes 0 -> 1 -> 2 -> 3 in one run,
// setting 267 0 -> 1.
struct ColourGroup {
  int32_t versionSetting;
  int32_t version;  // the group is written while the version setting holds this value
  std::initializer_list<SystemSetting> values;
};

void WriteColourDefaults() {
  const ColourGroup groups[] = {
      {SETTING_COLOUR_VERSION, 0, {{249, 0xF2F2F2}, {250, 0xE8FFE8}, {251, 0xCAFFFF}, {252, 0xFFFFE8}, {253, 0xFFE8F3}}},
      {SETTING_COLOUR_VERSION, 1, {{258, 0xE1FFE1}, {259, 0xE1E1FF}, {260, 0xE1FFFF}, {261, 0xFFFFEB}}},
      {SETTING_COLOUR_VERSION, 2, {{280, 0x008000}, {281, 0x000080}, {282, 0x000000}}},
      {SETTING_FORMULA_COLOUR_VERSION,
       0,
       {{262, 0}, {263, 0xFF0000}, {269, 0x000080}, {264, 0x000080}, {265, 0x0064C8}, {266, 0x408000}}},
  };
  for (const ColourGroup& group : groups) {
    if (GetSettingInt(&SystemDb, group.versionSetting, 0) != group.version) continue;
    PutSystemSettings(group.values);
    // Best effort: a setting that cannot be stored reads back as before.
    (void)PutSettingInt(&SystemDb, group.versionSetting, 0, group.version + 1);
  }
}

int32_t SystemInt(int32_t id) { return GetSettingInt(&SystemDb, id, 0); }
uint32_t Colour(int32_t id) { return static_cast<uint32_t>(GetSettingInt(&SystemDb, id, 0)); }
std::string Text(TableHandle* db, int32_t id, int32_t seq = 0) {
  std::string text;
  GetSettingString(db, id, seq, &text);
  return text;
}
// A text setting that holds an integer (0 for an empty text).
int32_t IntText(TableHandle* db, int32_t id) { return std::atoi(Text(db, id).c_str()); }

// A Portfolio Manager percentage: the setting's double, or 5 when it is 0 and its text empty.
double PortfolioPercent(int32_t id) {
  int32_t number = 0;
  double value = 0;
  std::string text;
  GetSetting(&SystemDb, id, 0, &number, &value, &text);
  if (value == 0.0 && text.empty()) return 5.0;
  if (value == 0.0) return std::strtod(text.c_str(), nullptr);
  return value;
}

}  // namespace

const AnalysisChartColours& AnalysisChartDefaults(int slot) {
  return kFactoryCharts[slot >= 0 && slot < kAnalysisCharts ? slot : 0];
}

void PutSystemSettings(std::initializer_list<SystemSetting> values) {
  // Best effort: a setting that cannot be stored reads back as before.
  for (const SystemSetting& v : values) (void)PutSettingInt(&SystemDb, v.setting, 0, v.value);
}

std::shared_ptr<const SystemValues> CurrentSystemValues() {
  std::lock_guard lock(g_snapshotLock);
  return g_systemValues;
}

void ChangeSystemValues(const std::function<void(SystemValues&)>& change) {
  std::lock_guard lock(g_snapshotLock);
  auto values = std::make_shared<SystemValues>(*g_systemValues);
  change(*values);
  g_systemValues = std::move(values);
}

void ChangeResultsDatabaseValues(const std::function<void(ResultsDatabaseValues&)>& change) {
  std::lock_guard lock(g_snapshotLock);
  auto values = std::make_shared<ResultsDatabaseValues>(*g_resultsValues);
  change(*values);
  g_resultsValues = std::move(values);
}

std::shared_ptr<const ResultsDatabaseValues> CurrentResultsDatabaseValues() {
  std::lock_guard lock(g_snapshotLock);
  return g_resultsValues;
}

int FindView(int32_t type, const std::string& name, std::string* fields) {
  LockedLocalHandle local(&SystemDb);
  auto view = std::make_unique<ResultView>();
  view->type = type;
  CopyFixedText(view->name, name);
  std::string error;
  // Tag 0 is the unique key of type and name (in any case).
  TableWalkGuard guard(local.get());
  if (cbselectfirstbykey(nullptr, local.get(), view.get(), 0, nullptr, &error) != 0) return 1;
  if (fields) *fields = std::string(FixedText(view->fields));
  return 0;
}

int AddDefaultView(int32_t type, const std::string& name, const std::string& fields) {
  if (FindView(type, name, nullptr) == 0) return 0;
  LockedLocalHandle local(&SystemDb);
  auto view = std::make_unique<ResultView>();
  view->type = type;
  CopyFixedText(view->name, name);
  CopyFixedText(view->fields, fields);
  std::string error;
  return cbinsert(nullptr, local.get(), view.get(), &error) == 0 ? 0 : 1;
}

int32_t GetDatabaseIdentity(const std::string& name, int32_t random) {
  LockedLocalHandle local(&SystemDb);
  DatabaseIdentity row{};
  CopyFixedText(row.dbname, name);
  row.dbrandom = random;
  std::string error;
  {
    // Tag 0 is the unique key of name (in any case) and number.
    TableWalkGuard guard(local.get());
    if (cbselectfirstbykey(nullptr, local.get(), &row, 0, nullptr, &error) == 0) {
      return row.dbidentity;
    }
  }
  // The counter is raised and the row inserted under one holding of the lock; when the insert
  // fails the counter goes back, so no identity is handed out that dbn does not hold.
  const int32_t before = GetSettingInt(&SystemDb, COUNTER_DATABASE_IDENTITY, 0);
  DatabaseIdentity added{};
  CopyFixedText(added.dbname, name);
  added.dbrandom = random;
  added.dbidentity = NextIdent(nullptr, COUNTER_DATABASE_IDENTITY, &SystemDb);
  if (added.dbidentity <= 0) return 0;
  if (cbinsert(nullptr, local.get(), &added, &error) == 0) return added.dbidentity;
  // The table layer has logged the failure (its text is in `error`).
  // Best effort: a setting that cannot be stored reads back as before.
  (void)PutSettingInt(&SystemDb, COUNTER_DATABASE_IDENTITY, 0, before);
  return 0;
}

namespace {

// The server's and the client's connection settings.
void LoadConnectionValues(SystemValues& v) {
  v.ServerEnabled = SystemInt(15);
  v.ServerName = Text(&SystemDb, 16);
  v.ServerPort = SystemInt(4);
  v.ClientEnabled = SystemInt(14);
  v.ClientPort = SystemInt(5);
  v.ClientAddress = Text(&SystemDb, 6);
  v.ClientOption7 = SystemInt(7);
  v.ClientUser = Text(&SystemDb, 8);
  v.ClientPassword = Text(&SystemDb, 9);
  v.ClientOption10 = SystemInt(10);
  v.ClientOption11 = SystemInt(11);
  v.ClientOption12 = SystemInt(12);
  v.ClientOption13 = SystemInt(13);
  v.ClientOption28 = SystemInt(28);
  v.ClientType = SystemInt(112);
}

// The volume factor, the combination counter, the display and scheduling switches and the
// invalid price checks.
void LoadGeneralValues(SystemValues& v) {
  // 0 means no factor; GetVolumeFactor reads it as 1.
  VolumeMultiplier = GetSettingDouble(&SecuritiesDb, 29, 0);
  v.CombinationCounter = GetSettingInt(&SecuritiesDb, 51, 0);
  v.HideLogo = SystemInt(133);
  v.PauseOnError = SystemInt(113);
  DayFirstDates = SystemInt(114) != 0 ? 1 : 0;
  SchedulingEnabled = IntText(&SystemDb, SETTING_SCHEDULING_ENABLED);
  v.CurrencySymbol = Text(&SystemDb, 134);
  v.SaveSettingsOnExit = SystemInt(137);
  v.InvalidPriceDifference = SystemInt(119);
  v.InvalidMissingDays = SystemInt(147);
  v.InvalidZeroClose = SystemInt(150);
  v.InvalidHigh = SystemInt(151);
  v.InvalidLow = SystemInt(152);
  LoadPriceCheckSettings();
  v.AllowMissingAlternatePrices = SystemInt(347);

}

// The analysis chart defaults and the default views (written the first time), the portfolio
// percents and each analysis chart's settings.
void LoadAnalysisValues(SystemValues& v) {
  WriteAnalysisChartDefaults();
  if (SystemInt(SETTING_DEFAULT_VIEWS_WRITTEN) == 0) {
    // Best effort: a view that cannot be written is left out; the user can make it again.
    for (const DefaultView& view : kDefaultViews) (void)AddDefaultView(view.type, view.name, view.fields);
    // Best effort: a setting that cannot be stored reads back as before.
    (void)PutSettingInt(&SystemDb, SETTING_DEFAULT_VIEWS_WRITTEN, 0, 1);
  }
  v.PortfolioPercent300 = PortfolioPercent(300);
  v.PortfolioPercent299 = PortfolioPercent(299);
  for (int chart = 0; chart < kAnalysisCharts; ++chart) {
    for (int i = 0; i < kAnalysisChartSettings; ++i) {
      v.AnalysisCharts[chart].value[i] = GetSettingInt(&SystemDb, kAnalysisChartSettingIds[i], chart);
    }
  }

}

// The e-mail server, its port, timeout and authentication, and the ping.
void LoadEmailValues(SystemValues& v) {
  v.SmtpServer = Text(&SystemDb, 100);
  v.ReturnAddress = Text(&SystemDb, 102);
  v.ReturnName = Text(&SystemDb, 132);
  v.EmailTimeoutSeconds = IntText(&SystemDb, 103);
  if (v.EmailTimeoutSeconds < 1) v.EmailTimeoutSeconds = 60;
  v.SmtpPort = SystemInt(SETTING_MAIL_PORT);
  if (v.SmtpPort < 1) v.SmtpPort = SettingIntDefault(SETTING_MAIL_PORT);
  v.SmtpAuthentication = SystemInt(377);
  v.SmtpTls = SystemInt(376);
  v.PingEnabled = SystemInt(245);
  v.PingAddress = Text(&SystemDb, 246);
  v.PingHours = SystemInt(247);

}

// The grids', signals' and mails' colours and the formula syntax colours (their defaults written
// first).
void LoadColourValues(SystemValues& v) {
  WriteColourDefaults();
  v.ResultsGridColour = Colour(249);
  v.SummaryGridColour = Colour(250);
  v.DetailGridColour = Colour(251);
  v.ScreenerGridColour = Colour(298);
  if (v.ScreenerGridColour == 0) v.ScreenerGridColour = 0xF2F2F2;
  v.TradesGridColour = Colour(252);
  v.MonteCarloGridColour = Colour(253);
  v.SignalEntryColour = Colour(258);
  v.SignalExitColour = Colour(259);
  v.SignalHoldingColour = Colour(260);
  v.SignalSectorColour = Colour(261);
  v.MailEntryColour = Colour(280);
  v.MailExitColour = Colour(281);
  v.MailHoldingColour = Colour(282);
  SyntaxColours syntax;
  syntax.mainText = Colour(262);
  syntax.formulas = Colour(263);
  syntax.prices = Colour(269);
  syntax.macros = Colour(264);
  syntax.quotedText = Colour(265);
  syntax.comments = Colour(266);
  FormulaSyntaxColours = syntax;
}

}  // namespace

int LoadSystemValues() {
  LoadProductCodePositions();
  LoadFuturesProductCache();
  LoadForexPairCache();

  DatabaseLockGuard lock;
  auto values = std::make_shared<SystemValues>();
  SystemValues& v = *values;

  std::string tips = ReadCommonIniValue("Morvelandium", "ShowTips");
  if (tips.empty()) {
    tips = std::to_string(SystemInt(SETTING_SHOW_TIPS));
    // Best effort: a key that cannot be written reads back as its default.
    (void)WriteCommonIniValue("Morvelandium", "ShowTips", tips);
  }
  v.ShowTipsEnabled = std::atoi(tips.c_str());

  LoadConnectionValues(v);
  LoadGeneralValues(v);
  LoadAnalysisValues(v);
  LoadEmailValues(v);
  LoadColourValues(v);
  SetNumSymbolsLimit(SystemInt(278));
  v.ImportThreads = std::clamp(SystemInt(351), 1, 20);

  std::lock_guard snapshot(g_snapshotLock);
  g_systemValues = std::move(values);
  return 0;
}

int LoadResultsDatabaseValues() {
  DatabaseLockGuard lock;
  auto values = std::make_shared<ResultsDatabaseValues>();
  ResultsDatabaseValues& v = *values;

  v.DatabaseRandom = GetSettingInt(&ResultsDb, SETTING_DATABASE_RANDOM, 0);
  if (v.DatabaseRandom == 0) {
    v.DatabaseRandom = RandomInRange(1, 999999999);
    // Best effort: a setting that cannot be stored reads back as before.
    (void)PutSettingInt(&ResultsDb, SETTING_DATABASE_RANDOM, 0, v.DatabaseRandom);
  }
  v.DatabaseIdentity = GetDatabaseIdentity(Database, v.DatabaseRandom);
  CurrentDatabaseIdentity = v.DatabaseIdentity;

  v.FilterPageChoice = GetSettingInt(&ResultsDb, 304, 0);
  LoadSectorInclusionLimits(&ResultsDb);
  // The Trade Settings: money values, position types with their once-only defaults, report
  // choices, forex values with the currency rates, order switches, portfolio sizes, margins and
  // the Monte Carlo values.
  LoadCurrentTradeSettings();
  AdjustEvaluationDates();

  for (int32_t seq = 0; seq <= 5; ++seq) {
    if (GetSettingInt(&ResultsDb, 33, seq) != 0) v.CombinationFilterActive = 1;
  }
  if (GetSettingInt(&ResultsDb, 37, 0) == 0) v.CombinationFilterActive = 0;

  std::lock_guard snapshot(g_snapshotLock);
  g_resultsValues = std::move(values);
  return 0;
}

}  // namespace mv
