// The Trade Settings block: the money-management, cost, margin, forex, portfolio-size and report
// options that every back-test reads. It lives in the numbered settings of the current Results
// Database; LoadTradeSettings fills a block from there with the one-time defaults and the clamps
// applied, and a copy of the block travels with a Detailed Analysis as a comma text of 71 fields.
//
// The block is a plain value: it holds no pointers and is copied whole between
// CurrentTradeSettings, RunTradeSettings, the saves of nested runs and the dialog.
//
// Numbers in the comma text and in the stored texts are written and read without regard to the
// process locale: the decimal point is always ".".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "db/SettingCatalogue.h"
#include "db/TableHandle.h"
#include "formula/TradeSettingsBlock.h"

namespace mv {

// The block of the current Results Database (filled whenever one is opened) and the block of the
// running job (a copy of the current block taken when the job starts).
extern TradeSettings CurrentTradeSettings;
extern TradeSettings RunTradeSettings;

// Where the block is stored: numbered settings of the Results Database's table cfg, sequence 0
// unless the setting is kept per security kind (sequence = kind). "Text" settings keep their
// number in the setting's text value.
enum class TradeSettingValue { IntText, DoubleText, Text, Int, Double, IntAndText };

struct TradeSettingStorage {
  std::string_view field;
  int32_t setting;
  int32_t perKind;  // 1: one record per security kind, seq = kind
  TradeSettingValue value;
};

constexpr TradeSettingStorage kTradeSettingStorage[] = {
    {"MaintainBeginningEquity", 74, 0, TradeSettingValue::IntText},
    {"TradeAmount", 75, 0, TradeSettingValue::DoubleText},  // two decimals, zeros kept
    {"BeginningEquity", 76, 0, TradeSettingValue::DoubleText},  // two decimals, zeros kept
    {"CommissionPerUnit", 355, 1, TradeSettingValue::Int},
    {"EntryCommission", 77, 1, TradeSettingValue::DoubleText},
    {"ExitCommission", 78, 1, TradeSettingValue::DoubleText},
    {"SpreadSize", 79, 1, TradeSettingValue::DoubleText},
    {"SlippagePercent", 80, 1, TradeSettingValue::DoubleText},
    {"LongMarginDisabled", 85, 1, TradeSettingValue::IntText},
    {"LongFullLeverageDisabled", 178, 1, TradeSettingValue::IntText},
    {"ShortFullLeverage", 179, 1, TradeSettingValue::IntText},
    {"LeverageOnTradesReport", 366, 1, TradeSettingValue::IntText},
    {"LongInitialMargin", 86, 0, TradeSettingValue::DoubleText},
    {"LongMaintenanceMargin", 87, 0, TradeSettingValue::DoubleText},
    {"ShortInitialMargin", 88, 0, TradeSettingValue::DoubleText},
    {"ShortMaintenanceMargin", 89, 0, TradeSettingValue::DoubleText},
    {"MarginDebitInterest", 82, 0, TradeSettingValue::DoubleText},
    {"RemoveBestWorstTrades", 84, 0, TradeSettingValue::IntText},
    {"MoneyMarketRate", 81, 0, TradeSettingValue::DoubleText},
    {"PercentOfEquity", 83, 0, TradeSettingValue::DoubleText},
    {"DisableDecimalQuantities", 149, 0, TradeSettingValue::IntText},
    {"BenchmarkSymbol", 130, 0, TradeSettingValue::Text},
    {"MonteCarloIterations", 158, 0, TradeSettingValue::IntText},
    {"MonteCarloPortfolioTradesOnly", 159, 0, TradeSettingValue::IntText},
    {"LimitOrdersWithinAdjustedRange", 301, 0, TradeSettingValue::Int},
    {"AdjustGapOpenings", 302, 0, TradeSettingValue::Int},
    {"AdjustStopLimitExitOnly", 303, 0, TradeSettingValue::Int},
    {"ParameterShiftSteps", 333, 0, TradeSettingValue::Int},  // five settings, 333 to 337
    {"ParameterShiftUpAndDown", 346, 0, TradeSettingValue::Int},
    {"CloseOnLastDay", 350, 0, TradeSettingValue::Int},
    {"FuturesMarginCreditInterest", 357, 0, TradeSettingValue::DoubleText},
    {"FuturesOteCreditInterest", 364, 0, TradeSettingValue::DoubleText},
    {"FuturesOteDebitInterest", 365, 0, TradeSettingValue::DoubleText},
    {"AccountCurrency", 360, 0, TradeSettingValue::Text},
    {"ForexSymbolLayout", 363, 0, TradeSettingValue::Text},
    {"ForexLeverage", 361, 0, TradeSettingValue::Double},
    {"ForexLotSize", 362, 0, TradeSettingValue::Int},
    {"PortfolioSizeFlags", 367, 0, TradeSettingValue::IntAndText},  // with CustomPortfolioSize
    {"LeadUpDays", 115, 0, TradeSettingValue::Int},
};

// The setting number of a field by its name, -1 for a name the block does not store. Usable at
// compile time, so code that reads or writes a field names it rather than repeating its number.
constexpr int32_t TradeSettingNumber(std::string_view field) {
  for (const TradeSettingStorage& row : kTradeSettingStorage) {
    if (row.field == field) return row.setting;
  }
  return -1;
}

// What a new Results Database stores for the money of a position until the user changes it: a
// Trade Amount of 10,000, a Beginning Equity of 100,000 and 10 % of the portfolio equity, each
// as the Trade Settings dialog writes it. Written with the one-time defaults, only where the
// setting is empty.
struct NewDatabaseAmount {
  std::string_view field;
  const char* text;
};
constexpr NewDatabaseAmount kNewDatabaseAmounts[] = {
    {"TradeAmount", "10000.00"},
    {"BeginningEquity", "100000.00"},
    {"PercentOfEquity", "10"},
};

// Fills `block` from the numbered settings of the Results Database `db`, in the stored order,
// writing the one-time defaults (kNewDatabaseAmounts among them) first when setting 353 is 0
// and applying the load rules (padded portfolio-size flags, "USD", forex leverage 20 and lot
// size 10000, margins 50/35/150/135, Monte Carlo iterations 1000 outside 1000..50000, custom
// size 25 outside 1..999). Never fails: a missing setting reads as 0, 0.0 or an empty text.
// The currency rates that depend on the account currency and the symbol layout are the
// caller's to rebuild afterwards.
void LoadTradeSettings(TableHandle* db, TradeSettings& block);

// Fills CurrentTradeSettings from the current Results Database (ResultsDb) under the database
// lock and rebuilds the currency rates for its account currency and symbol layout. Called
// whenever a Results Database is opened: at start-up, after a switch of Results Database and
// after a restore, each time before the job controller takes a job.
void LoadCurrentTradeSettings();

// Follows a refusal of the Trade Settings outside their dialog: where the user changes them.
constexpr const char* kChangeTradeSettingsText = "  Change it under Setups > Trade Settings.";

// 0 when a run may use the block: it passes the checks of the Trade Settings dialog's "Trade
// Amounts" and "Detailed Analysis Trades" pages, so that settings written by hand or by an older
// copy (a negative commission, no money to measure trades on) never produce results. Else 1
// with `errorText` the first refusal's message followed by kChangeTradeSettingsText, and
// `title` (when given) its caption.
int CheckRunTradeSettings(const TradeSettings& block, std::string& errorText, std::string* title = nullptr);

// The block as 71 comma-terminated fields: integers in decimal, doubles with six decimals
// ("%lf"), texts as they stand; the security kinds as 4 groups of 9 fields. LeadUpDays is not
// carried.
void WriteTradeSettingsText(const TradeSettings& block, std::string& text);

// Zeroes the block and reads the fields of WriteTradeSettingsText back; fields missing at the
// end read as 0 or empty, texts are cut to their fields. A group count above 4 (a damaged text)
// reads the first 4 groups and skips the others so that the later fields stay in place.
// Returns the value read for CustomPortfolioSize.
int32_t ParseTradeSettingsText(std::string_view text, TradeSettings& block);

}  // namespace mv
