// The records of the run engine that formula evaluation reads: the symbol being evaluated and
// the Trade Settings block. The run engine (or any caller that evaluates,
// such as the NumSymbols worker) owns and fills them; an evaluation context only points to
// them. They live here because the formula code sits below the run engine.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/HashTable.h"
#include "prices/PriceFile.h"

namespace mv {

// RunSymbol: the symbol an evaluation context evaluates, as the formula code reads it. A run
// fills it from an entry of its symbol list (SymbolWork, run/SymbolWork.h) for each symbol.
struct RunSymbol {
  int32_t ident = 0;
  char symbolText[60] = {};
  int32_t exchange = 0;  // exchange ident: "$curexchange" and exchid
  Prices* prices = nullptr;
  // Bars in `prices`. The formula code replaces it while a symbol(), sector() or period()
  // switch is active and puts it back afterwards.
  int32_t barCount = 0;
  // The symbol's fundamentals (null when none are loaded); replaced during a symbol() switch.
  HashTable<Etype>* fundamentals = nullptr;
  uint8_t securityKind = 0;  // SECURITY_KIND_*
  double pointValue = 0;
  double margin = 0;  // for forex: the forex margin setting
  double minTick = 0;
  double lotSize = 0;
};

// Security kinds that index the per-kind fields.
constexpr int32_t SECURITY_KIND_STOCK = 0;  // indexes are traded as stocks
constexpr int32_t SECURITY_KIND_MUTUAL_FUND = 1;
constexpr int32_t SECURITY_KIND_FUTURE = 2;
constexpr int32_t SECURITY_KIND_FOREX = 3;
constexpr int32_t kSecurityKinds = 4;

// Portfolio sizes 1 to 20, the custom size, then "All Trades (Trades Report Only)".
constexpr size_t kPortfolioSizeFlagCount = 22;

// The Trade Settings block that every run reads (loaded and written by the run engine, see
// run/TradeSettings.h). It is defined here because the stop and GTC formulas read it.
struct TradeSettings {
  int32_t MaintainBeginningEquity;  // 1 beginning equity kept across sizes, 0 trade amount kept
  double TradeAmount;
  double BeginningEquity;
  int32_t CommissionPerUnit[kSecurityKinds];  // 0 per trade, 1 per share or lot
  double EntryCommission[kSecurityKinds];
  double ExitCommission[kSecurityKinds];
  double SpreadSize[kSecurityKinds];  // price points; forex: whole ticks
  double SlippagePercent[kSecurityKinds];
  int32_t LongMarginDisabled[kSecurityKinds];
  int32_t LongFullLeverageDisabled[kSecurityKinds];
  int32_t ShortFullLeverage[kSecurityKinds];
  int32_t LeverageOnTradesReport[kSecurityKinds];
  double LongInitialMargin;  // percents
  double LongMaintenanceMargin;
  double ShortInitialMargin;
  double ShortMaintenanceMargin;
  double MarginDebitInterest;  // percent a year
  int32_t RemoveBestWorstTrades;
  double MoneyMarketRate;  // percent a year
  double PercentOfEquity;
  int32_t DisableDecimalQuantities;
  char BenchmarkSymbol[100];
  int32_t MonteCarloIterations;
  int32_t MonteCarloPortfolioTradesOnly;
  int32_t LimitOrdersWithinAdjustedRange;
  int32_t AdjustGapOpenings;
  int32_t AdjustStopLimitExitOnly;
  int32_t ParameterShiftSteps[5];
  int32_t ParameterShiftUpAndDown;
  int32_t CloseOnLastDay;
  double FuturesMarginCreditInterest;  // percents a year
  double FuturesOteCreditInterest;
  double FuturesOteDebitInterest;
  char AccountCurrency[16];
  char ForexSymbolLayout[16];
  double ForexLeverage;  // 100 / margin percent
  int32_t ForexLotSize;
  char PortfolioSizeFlags[kPortfolioSizeFlagCount + 1];  // '1' or '0' each, then a zero
  int32_t CustomPortfolioSize;
  int32_t LeadUpDays;
};

}  // namespace mv
