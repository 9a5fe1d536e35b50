// The Trade Settings block that every run reads: the money-management, cost, margin, forex,
// portfolio-size and report options of a back-test. The run engine loads, stores and copies it
// (run/TradeSettings.h); it is defined here, below the run engine, because the stop and GTC
// formulas read it through their evaluation context. A plain value: no pointers, copied whole.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mv {

// Security kinds that index the per-kind fields.
constexpr int32_t SECURITY_KIND_STOCK = 0;  // indexes are traded as stocks
constexpr int32_t SECURITY_KIND_MUTUAL_FUND = 1;
constexpr int32_t SECURITY_KIND_FUTURE = 2;
constexpr int32_t SECURITY_KIND_FOREX = 3;
constexpr int32_t kSecurityKinds = 4;

// Portfolio sizes 1 to 20, the custom size, then "All Trades (Trades Report Only)".
constexpr size_t kPortfolioSizeFlagCount = 22;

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
