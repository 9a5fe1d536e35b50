// The program-wide copies of the numbered settings of the system database and of the current
// Results Database. The program does not read these settings where it needs them: the two loaders
// copy them once (at start-up, after a restore, after a switch of Results Database) and the rest
// of the program reads the copies. Both loaders also write the factory values of settings that
// were never set, each group guarded by a version setting that only grows, so an old data folder
// receives new defaults exactly once.
//
// Each loader builds a whole new snapshot and then replaces the old one in one step, so a worker
// that reads the values while a loader runs sees either the old or the new snapshot, never half
// of each.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include "db/SettingCatalogue.h"

namespace mv {

// The system database's counter of Results Database identities.
constexpr int32_t COUNTER_DATABASE_IDENTITY = 19;

constexpr int kAnalysisCharts = 19;
constexpr int kAnalysisChartSettings = 16;

// One analysis chart's settings: 222 to 236 and 256, in the order of kAnalysisChartSettingIds.
struct AnalysisChartColours {
  int32_t value[kAnalysisChartSettings];
};
// The setting numbers of AnalysisChartColours::value, in order.
extern const int32_t kAnalysisChartSettingIds[kAnalysisChartSettings];
// The factory values of a chart-settings slot (0 to 18; any other reads as 0), as the start-up
// writes them.
const AnalysisChartColours& AnalysisChartDefaults(int slot);

struct SystemValues {
  int32_t ShowTipsEnabled = 0;
  // The instance server (15, 16, 4) and client (14, 5 to 13, 28) settings, and the client's type.
  int32_t ServerEnabled = 0;
  std::string ServerName;
  int32_t ServerPort = 0;
  int32_t ClientEnabled = 0;
  int32_t ClientPort = 0;
  std::string ClientAddress;
  int32_t ClientOption7 = 0;
  std::string ClientUser;
  std::string ClientPassword;
  int32_t ClientOption10 = 0, ClientOption11 = 0, ClientOption12 = 0, ClientOption13 = 0, ClientOption28 = 0;
  int32_t ClientType = 0;
  // Setting 51 of the securities database: the combination counter the Processor shows.
  int32_t CombinationCounter = 0;
  int32_t HideLogo = 0;
  int32_t PauseOnError = 0;
  std::string CurrencySymbol;
  int32_t SaveSettingsOnExit = 0;
  // The invalid-price exclusions: price difference percent, missing days, zero close, high not
  // at high, low not at low.
  int32_t InvalidPriceDifference = 0, InvalidMissingDays = 0, InvalidZeroClose = 0, InvalidHigh = 0, InvalidLow = 0;
  int32_t AllowMissingAlternatePrices = 0;
  // E-mail.
  std::string SmtpServer;
  std::string ReturnAddress;
  std::string ReturnName;
  int32_t EmailTimeoutSeconds = 60;
  int32_t SmtpPort = SettingIntDefault(SETTING_MAIL_PORT);
  int32_t SmtpAuthentication = 0;
  int32_t SmtpTls = 0;
  // The periodic ping e-mail.
  int32_t PingEnabled = 0;
  std::string PingAddress;
  int32_t PingHours = 0;
  // Grid colours: Results, Detailed Analysis summary and detail, Screener, trades and Monte Carlo.
  uint32_t ResultsGridColour = 0, SummaryGridColour = 0, DetailGridColour = 0, ScreenerGridColour = 0,
           TradesGridColour = 0, MonteCarloGridColour = 0;
  // Daily Signals grid colours and the signal e-mail and web-page colours.
  uint32_t SignalEntryColour = 0, SignalExitColour = 0, SignalHoldingColour = 0, SignalSectorColour = 0;
  uint32_t MailEntryColour = 0, MailExitColour = 0, MailHoldingColour = 0;
  int32_t ImportThreads = 1;
  // Portfolio Manager percentages (settings 300 and 299).
  double PortfolioPercent300 = 5.0;
  double PortfolioPercent299 = 5.0;
  AnalysisChartColours AnalysisCharts[kAnalysisCharts] = {};
};

struct ResultsDatabaseValues {
  int32_t DatabaseRandom = 0;
  int32_t DatabaseIdentity = 0;
  // The filter page's three-way choice (304): 0, 1 or 2.
  int32_t FilterPageChoice = 0;
  // Whether the combination filter counts as active (any of setting 33, sequences 0 to 5, set
  // and setting 37 on).
  int32_t CombinationFilterActive = 0;
};

// Writes integer settings (sequence 0) of the system database, in order.
struct SystemSetting {
  int32_t setting;
  int32_t value;
};
void PutSystemSettings(std::initializer_list<SystemSetting> values);

// The current snapshots (never null; empty values before the first load).
std::shared_ptr<const SystemValues> CurrentSystemValues();
std::shared_ptr<const ResultsDatabaseValues> CurrentResultsDatabaseValues();
// Replaces the system values' snapshot by a copy with the change made: how a window that
// writes a setting keeps the program's copy of it in step.
void ChangeSystemValues(const std::function<void(SystemValues&)>& change);
// The same for the Results Database's values.
void ChangeResultsDatabaseValues(const std::function<void(ResultsDatabaseValues&)>& change);

// Loads the system database's values (also the formula colours, the date order, the volume
// factor, scheduling and the NumSymbols limit kept elsewhere), writing the once-only factory
// values first. Returns 0.
int LoadSystemValues();
// Loads the current Results Database's values: its random number (drawn once), its identity,
// the combination filters, the Trade Settings and the evaluation dates. Returns 0.
int LoadResultsDatabaseValues();

// Finds view (type, name) in table vew of the system database (the name in any case): 0 with
// its fields text, or 1 when there is none.
int FindView(int32_t type, const std::string& name, std::string* fields);
// Adds a Detailed Analysis view to table vew of the system database unless one of the same type
// and name exists. 0 when added or already there, 1 when it could not be written.
[[nodiscard]] int AddDefaultView(int32_t type, const std::string& name, const std::string& fields);

// The identity number of a Results Database (name, random number) in table dbn of the system
// database (the name in any letter case); a pair not yet there is added with the next number of
// counter 19. 0 when the table cannot be read or written; a pair that cannot be added leaves the
// counter as it was (the table layer logs the failure).
int32_t GetDatabaseIdentity(const std::string& name, int32_t random);

}  // namespace mv
