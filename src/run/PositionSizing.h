// Position sizing and costs: the Trade Settings turned into money and quantities for one
// position. The run workers, the Detailed Analysis reports and equity curves, the Monte Carlo
// simulation, the viewer and the Portfolio Manager all size positions here, so that they get
// the same quantities and costs as the run that made the trades.
//
// Security kinds: 0 stock (and index), 1 mutual fund, 2 future, 3 forex. For futures and forex
// the caller passes the contract data of the trade: the margin (futures: money per contract;
// forex: the leverage), the conversion rate (forex: units of the quote currency per unit of the
// account currency) and the lot size.
//
// A zero divisor (a price, margin, lot size or rate of 0) gives a quantity or cost of 0
// (run/TradeErrors.h). The only error path is a per-unit commission iteration that does not
// converge: it is reported to the caller's error sink and gives 0 units.
#pragma once

#include <cstdint>

#include "run/TradeSettings.h"

namespace mv {

// The kind as an index of the per-kind settings: a kind outside 0..3 (a damaged record) counts
// as a stock.
inline int32_t SecurityKindIndex(int32_t kind) { return kind >= 0 && kind < kSecurityKinds ? kind : SECURITY_KIND_STOCK; }

// The money put into one position: the trade amount (fixed amounts while the trade amount is
// kept), the beginning equity shared by the portfolio size (fixed amounts while the beginning
// equity is kept), or PercentOfEquity percent of the equity's share per position. Never
// negative.
double ComputePositionAmount(double equity, int32_t portfolioSize, int32_t fixedAmounts, const TradeSettings& settings);

// The settings to measure one trade's return by when they size a fixed-amount position at
// nothing (a Trade Amount of 0, as installations made before it had a default store it): the
// same settings with the fixed amount set to `entryValue`, the value the trade was entered with,
// so that its percent is taken over that value and not over 0. Otherwise the settings as given.
TradeSettings SettingsSizedAtEntryValue(const TradeSettings& settings, double entryValue);

// The borrowed money that goes with the trader's own amount on a margin position (50 % initial
// margin long, 150 % short: as much again). With wholeUnits the result is cut to a whole number
// of units of unitPrice.
double ComputeMarginAmount(double amount, int32_t wholeUnits, int32_t isShort, double unitPrice,
                           const TradeSettings& settings);

// value * factor when flag is non-zero, else value.
double ApplyFactorIfSet(int32_t flag, double value, double factor);

// The quantity (shares, contracts or lots) that `amount` buys at `price`, with the entry and
// exit commissions in money. Commissions per trade or per unit follow CommissionPerUnit of the
// kind; per unit the quantity solves "cost of q units + commission of q units = amount".
double ComputeShares(double amount, double price, double* entryCommission, double* exitCommission,
                     int32_t noCommissions, int32_t isShort, const TradeSettings& settings, int32_t kind,
                     double margin, double rate, int32_t useLeverage, double lotSize);

// The money a position really ties up, its entry commission included: the quantity of the
// position amount (without leverage) at its cost. With atLeastOne a quantity of 0 counts as 1.
double ComputePositionCost(double equity, int32_t portfolioSize, int32_t fixedAmounts, int32_t isShort, double price,
                           const TradeSettings& settings, int32_t kind, double margin, double rate, double lotSize,
                           int32_t noCommissions, int32_t atLeastOne);

}  // namespace mv
