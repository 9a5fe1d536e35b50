// The logic of the Trade Settings dialog, without a window: the entries of its four pages as the
// user typed them, their checks in tab order, what the dialog shows when it opens and what OK
// writes into the numbered settings of the Results Database.
//
// The checks read the entries as texts, the way they stand in the edit fields: "not a number"
// means that a decimal number does not take up the whole text (an empty text is 0 and a
// number). Every number is read and written with "." as the decimal point whatever the locale.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "db/ColumnCatalogues.h"
#include "db/SettingCatalogue.h"
#include "db/TableHandle.h"
#include "formula/TradeSettingsBlock.h"
#include "prices/DialogCheck.h"

namespace mv {

// The tabs of the dialog, in the order their checks run.
enum TradeSettingsTab : int {
  TRADE_TAB_GENERAL = 0,
  TRADE_TAB_FILTERS = 1,
  TRADE_TAB_AMOUNTS = 2,
  TRADE_TAB_PORTFOLIO = 3,
};
constexpr int kTradeSettingsTabs = 4;
constexpr const char* kTradeSettingsTabNames[kTradeSettingsTabs] = {
    "General", "Combination Filters", "Trade Amounts", "Detailed Analysis Trades"};
// The entries of the "Settings By Product" list, by security kind.
constexpr const char* kTradeProductNames[kSecurityKinds] = {"Stocks", "Mutual Funds", "Futures", "Forex"};

// The fields a refusal can put the focus on.
enum TradeSettingsField : int {
  TRADE_FIELD_NONE = 0,
  // General
  TRADE_FIELD_START_DATE,
  TRADE_FIELD_END_DATE,
  TRADE_FIELD_LEAD_UP_DAYS,
  TRADE_FIELD_INDEX1,
  TRADE_FIELD_INDEX2,
  TRADE_FIELD_INDEX3,
  TRADE_FIELD_REMOVE_BEST_WORST,
  // Combination Filters: the value of filter row i is TRADE_FIELD_FILTER_VALUE + i
  TRADE_FIELD_FILTER_VALUE,
  TRADE_FIELD_MIN_SYMBOL_COUNT = TRADE_FIELD_FILTER_VALUE + 6,
  TRADE_FIELD_MAX_SYMBOL_COUNT,
  // Trade Amounts
  TRADE_FIELD_BEGINNING_EQUITY,
  TRADE_FIELD_TRADE_AMOUNT,
  TRADE_FIELD_PERCENT_OF_EQUITY,
  TRADE_FIELD_MONEY_MARKET_RATE,
  // product pages (the refusal's product says which)
  TRADE_FIELD_SPREAD,
  TRADE_FIELD_SLIPPAGE,
  TRADE_FIELD_ENTRY_COMMISSION,
  TRADE_FIELD_EXIT_COMMISSION,
  TRADE_FIELD_LONG_INITIAL,
  TRADE_FIELD_LONG_MAINTENANCE,
  TRADE_FIELD_SHORT_INITIAL,
  TRADE_FIELD_SHORT_MAINTENANCE,
  TRADE_FIELD_DEBIT_INTEREST,
  TRADE_FIELD_MARGIN_CREDIT_INTEREST,
  TRADE_FIELD_OTE_CREDIT_INTEREST,
  TRADE_FIELD_OTE_DEBIT_INTEREST,
  TRADE_FIELD_ACCOUNT_CURRENCY,
  TRADE_FIELD_SYMBOL_LAYOUT,
  TRADE_FIELD_FOREX_MARGIN,
  TRADE_FIELD_LOT_SIZE,
  // Detailed Analysis Trades
  TRADE_FIELD_PORTSIZE1,
  TRADE_FIELD_CUSTOM_SIZE,
  TRADE_FIELD_ITERATIONS,
  TRADE_FIELD_BENCHMARK,
};

// A refused entry: the message box (text and caption, information icon), the tab and product
// (a security kind, or -1) to select and the field to focus. An empty text: every check passed.
struct TradeSettingsRefusal : DialogCheck {
  int tab = -1;
  int product = -1;
  // The entries passed their checks but one could not be stored (a warning, not a refusal).
  bool writeFailed = false;
};

// --- The entries of the pages ---

struct GeneralEntries {
  std::string startDate, endDate;  // a date in the user's order or a TODAY form
  std::string leadUpDays;
  std::string indexSymbol[3];
  std::string removeBestWorst;
  bool limitOrdersWithinRange = false;
  bool closeOnLastDay = false;
  bool disableDecimalQuantities = false;
  bool adjustGapOpenings = false;      // hidden box, kept as loaded
  bool adjustStopLimitExitOnly = false;  // hidden box, kept as loaded
};

constexpr int kFilterRows = 6;  // 0..2 "Save Results…", 3..5 "Bypass Results…"
struct FilterRowEntries {
  int32_t field = 0;  // the measure's itr field number; 0 "(none)"
  int32_t comparison = 0;  // 0 "Greater Than", 1 "Less Than", 2 "Equal To"
  std::string value;
};

struct FilterEntries {
  int32_t positionTypes = 0;  // POSITION_TYPES_LONG, _SHORT or _BOTH
  bool enabled = false;
  bool useOnSectors = false;  // hidden box, kept as loaded
  std::array<FilterRowEntries, kFilterRows> rows;
  std::string minimumSymbols, maximumSymbols;
};

struct ProductEntries {
  std::string spread, slippage, entryCommission, exitCommission;
  bool perTrade = true;  // "Commissions Per Trade"; else per share or lot
  bool longMargin = false;  // "Enable Margins on Long Positions" (stocks and mutual funds)
  bool longFullLeverage = false;
  bool shortFullLeverage = false;
  bool leverageOnTradesReport = false;
  // Stocks
  std::string longInitial, longMaintenance, shortInitial, shortMaintenance, debitInterest;
  // Futures
  std::string marginCreditInterest, oteCreditInterest, oteDebitInterest;
  // Forex
  std::string accountCurrency, symbolLayout, margin, lotSize;
};

struct AmountEntries {
  bool maintainBeginningEquity = false;
  std::string beginningEquity, tradeAmount, percentOfEquity, moneyMarketRate;
  std::array<ProductEntries, kSecurityKinds> products;
};

struct PortfolioEntries {
  // PortSize 1..20, the custom size, "All Trades (Trades Report Only)".
  std::array<bool, kPortfolioSizeFlagCount> sizes{};
  std::string customSize;
  std::string iterations;
  bool portfolioTradesOnly = false;
  std::array<bool, 5> shiftSteps{};
  bool upAndDown = false;
  std::string benchmark;
};

struct TradeSettingsEntries {
  GeneralEntries general;
  FilterEntries filters;
  AmountEntries amounts;
  PortfolioEntries portfolio;
};

// --- The checks ---

// 1 when a symbol (upper case, at most 25 characters) is in the securities' table sym.
using SymbolLookup = std::function<bool(std::string_view symbol)>;
// Looks the symbol up in table sym of the securities database under the database lock.
bool SymbolInSecurities(std::string_view symbol);

// 1 when the text is not a decimal number from its first to its last character (leading blanks
// and a sign allowed; an empty text is 0 and a number; infinities, NaN and numbers too wide for
// a setting's text with six decimals are no numbers).
int IsNotANumber(std::string_view text);
// The decimal number of the text, 0 when it is not one.
double NumberOfText(std::string_view text);

TradeSettingsRefusal ValidateEvaluationPeriod(const GeneralEntries& page, const SymbolLookup& lookup);
TradeSettingsRefusal ValidateFilterSettings(const FilterEntries& page);
TradeSettingsRefusal ValidateTradeAmounts(const AmountEntries& page);
TradeSettingsRefusal ValidatePortfolioSettings(const PortfolioEntries& page, const SymbolLookup& lookup);
// The four checks in tab order; the first refusal.
TradeSettingsRefusal ValidateTradeSettingsEntries(const TradeSettingsEntries& entries, const SymbolLookup& lookup);

// The negative Exit Commission message of a product ("Stocks", …, "Currency").
std::string NegativeExitCommissionText(std::string_view product);

// --- Opening and saving ---

// The measures of the filter combo boxes: result columns whose field code is the itr field
// number the results loop's filter test reads, in the order the combo boxes list them after
// "(none)".
using FilterMeasure = ResultColumn;
std::span<const FilterMeasure> FilterMeasures();
// The itr field number a stored filter row stands for: the automatic Database Filter stores
// 22, 26, 30, 34 or 38 for the 1..20 position portfolio returns, which the list holds as 90..94.
int32_t FilterMeasureField(int32_t storedField);

// The entries the pages show when the dialog opens: the Results Database's settings and the
// block `current`; numbers in the formats of the edit fields. Filter rows are read under the
// database lock; a row stored without its enabled flag opens at "(none)".
TradeSettingsEntries ReadTradeSettingsEntries(TableHandle* resultsDb, const TradeSettings& current);

// The entries a block of Trade Settings stands for on the "Trade Amounts" and "Detailed Analysis
// Trades" pages, so that a block not made by the dialog can be put through the same checks.
AmountEntries AmountEntriesOfBlock(const TradeSettings& block);
PortfolioEntries PortfolioEntriesOfBlock(const TradeSettings& block);

// What a save changed beyond the settings.
struct TradeSettingsSaved {
  int32_t filtersActive = 0;       // filtering enabled and at least one row chosen
  bool currencyRatesReloaded = false;
};

// Checks every page; when all pass writes every entry into the numbered settings of
// `resultsDb` (money amounts cut to two decimals, rates and costs to six, never rounded),
// rebuilds the currency rates when the account currency or symbol layout differs from
// `current`'s, puts the new block in `current` and sets ResultFiltersChanged. A refusal writes
// nothing and leaves `current` as it was. A write that fails stops the save: the values written
// before it are put back, nothing is taken into use (`current`, the currency rates, the sector
// limits and ResultFiltersChanged stay), and the refusal (writeFailed set) names the entry that
// was not stored, with its tab, product and field.
TradeSettingsRefusal SaveTradeSettingsEntries(TableHandle* resultsDb, const TradeSettingsEntries& entries,
                                              const SymbolLookup& lookup, TradeSettings& current,
                                              TradeSettingsSaved* saved = nullptr);

// The values of the Position Types, in the order of the page's radio buttons; the runs read
// the same values (BuilderSideOfPositionTypes, run/SearchRun.h).
constexpr int32_t POSITION_TYPES_LONG = 0;   // "Search for Long Positions Only"
constexpr int32_t POSITION_TYPES_SHORT = 1;  // "Search for Short Positions Only"
constexpr int32_t POSITION_TYPES_BOTH = 2;   // "Search for Both Long and Short Positions"

}  // namespace mv
