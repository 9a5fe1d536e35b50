/*
 * Turns the Trade Settings into one position's money, quantity and cost. ComputePositionAmount
 * picks the money. ComputeShares turns it into units in one of two ways: it takes a flat entry
 * commission off and divides by the unit cost of the kind, or, with per-unit commissions, it hands
 * off to SharesPerUnit. That quantity must be found by iteration, because the commission grows
 * with it. ComputePositionCost chains the two without leverage and prices the quantity back.
 */
#include "run/PositionSizing.h"

#include <cmath>
#include <string>

#include "core/CompareDoubles.h"
#include "core/Numbers.h"
#include "run/TradeErrors.h"

namespace mv {
namespace {

constexpr int kMaxIterationRounds = 1000;
constexpr double kIterationTolerance = 0.001;

double WholeUnits(double quantity) { return TruncateToDecimals(quantity, 0); }

// The per-unit iteration: q with cost(q) + q * c = amount, from a first guess, by
// q = next(q). `cost` and `next` depend on the kind. 0 and the quantity, or 1 when more than
// 1000 rounds did not bring the cost within 0.001 of the amount (a NaN never converges).
template <class Cost, class Next>
int SolveQuantity(double amount, double first, Cost cost, Next next, double& q) {
  q = first;
  int rounds = 0;
  // Each round's error is the previous one times -c / (cost of a unit), so the loop settles only
  // while the per-unit commission is below the cost of a unit.
  while (!(std::fabs(amount - cost(q)) <= kIterationTolerance)) {
    if (++rounds > kMaxIterationRounds) return 1;
    q = next(q);
  }
  return 0;
}

// Per-unit commissions: c per unit (0 without commissions).
double SharesPerUnit(double amount, double price, double* entryCommission, double* exitCommission,
                     int32_t noCommissions, const TradeSettings& s, int32_t k, double margin, double rate,
                     double lotSize) {
  const double c = noCommissions ? 0 : s.EntryCommission[k];
  *entryCommission = 0;
  *exitCommission = 0;
  // With commissions, unless CompareDoubles ranks c + 0.00001 below the price (-1), no unit is
  // bought and both commissions stay 0.
  if (!noCommissions && CompareDoubles(c + 0.00001, price) != -1) return 0;
  // An amount of a cent or less buys nothing.
  if (amount <= 0.01) return 0;

  double q = 0;
  int failed = 0;
  std::string error;
  if (k == SECURITY_KIND_FUTURE) {
    const double perUnit = margin * lotSize;
    if (perUnit == 0) return DivideOrZero(amount, perUnit, "futures margin or lot size");
    // Futures: a contract ties up margin x lotSize. Take amount 10000, margin 2000, lot 1 and c 5.
    // The guess 5 costs 10025, then 4.9875 costs 9999.9375, then 4.98753125 costs 10000.00016,
    // which is within the tolerance after two rounds.
    failed = SolveQuantity(
        amount, amount / margin / lotSize, [&](double x) { return x * margin * lotSize + x * c; },
        [&](double x) { return (amount - x * c) / margin / lotSize; }, q);
    if (failed) {
      error = "Error calculating futures shares when using commissions per lot: Amt:" + FormatFixed(amount, 6) +
              " Prc:" + FormatFixed(price, 6) + " Com:" + FormatFixed(c, 6) + " Mgn:" + FormatFixed(margin, 6) +
              " Lot:" + FormatFixed(lotSize, 6);
    }
  } else if (k == SECURITY_KIND_FOREX) {
    if (price == 0 || lotSize == 0 || rate == 0 || margin == 0) {
      return DivideOrZero(amount, 0, "forex price, rate, leverage or lot size");
    }
    // Forex: a lot costs price / rate x lotSize / margin in account money, margin being the
    // leverage; `next` inverts that cost for the amount left after commissions.
    failed = SolveQuantity(
        amount, amount * rate / price * margin / lotSize,
        [&](double x) { return x * price / rate * lotSize / margin + x * c; },
        [&](double x) { return (amount - x * c) * rate / price * margin / lotSize; }, q);
    if (failed) {
      error = "Error calculating forex shares when using commissions per share: Amt:" + FormatFixed(amount, 6) +
              " Prc:" + FormatFixed(price, 6) + " Com:" + FormatFixed(c, 6) + " Rat:" + FormatFixed(rate, 6) +
              " Mgn:" + FormatFixed(margin, 6) + " Lot:" + FormatFixed(lotSize, 6);
    }
  } else {
    if (price == 0) return DivideOrZero(amount, price, "price");
    // The first guess amount / (c + price) already solves the equation, so this normally returns
    // without a round.
    failed = SolveQuantity(
        amount, amount / (c + price), [&](double x) { return x * price + x * c; },
        [&](double x) { return (amount - x * c) / price; }, q);
    if (failed) {
      error = "Error calculating equity shares when using commissions per share: Amt:" + FormatFixed(amount, 6) +
              " Prc:" + FormatFixed(price, 6) + " Com:" + FormatFixed(c, 6);
    }
  }
  if (failed) {
    ReportTradeError(error, 0);
    return 0;
  }
  if (!noCommissions) {
    *entryCommission = s.EntryCommission[k] * q;
    *exitCommission = s.ExitCommission[k] * q;
  }
  // Whole units: the commissions are worked out again for the cut quantity. CommissionPerUnit is
  // set on this path, so each commission is the per-unit figure times q; 4.9875 contracts become 4
  // and an entry commission of 5 becomes 20.
  if (s.DisableDecimalQuantities == 1) {
    q = WholeUnits(q);
    if (!noCommissions) {
      *entryCommission = ApplyFactorIfSet(s.CommissionPerUnit[k], s.EntryCommission[k], q);
      *exitCommission = ApplyFactorIfSet(s.CommissionPerUnit[k], s.ExitCommission[k], q);
    }
  }
  return q;
}

}  // namespace

// Examples: beginning equity 100000 kept with size 5 gives 20000 each; variable amounts with
// equity 50000, size 10 and PercentOfEquity 50 give 2500. A negative result is clamped to 0.
double ComputePositionAmount(double equity, int32_t portfolioSize, int32_t fixedAmounts, const TradeSettings& s) {
  double amount;
  if (s.MaintainBeginningEquity == 0 && fixedAmounts) {
    amount = s.TradeAmount;
  } else if (fixedAmounts) {
    amount = SafeDivide(s.BeginningEquity, portfolioSize);
  } else {
    amount = SafeDivide(equity, portfolioSize) * s.PercentOfEquity / 100;
  }
  return amount < 0 ? 0 : amount;
}

TradeSettings SettingsSizedAtEntryValue(const TradeSettings& s, double entryValue) {
  TradeSettings sized = s;
  // ComputePositionAmount(0, 1, 1, s) is the fixed amount of a single position: the trade amount,
  // or the whole beginning equity when it is kept. Clearing MaintainBeginningEquity below makes it
  // take the TradeAmount branch.
  if (ComputePositionAmount(0, 1, 1, s) > 0) return sized;
  sized.MaintainBeginningEquity = 0;
  sized.TradeAmount = entryValue;
  return sized;
}

double ComputeMarginAmount(double amount, int32_t wholeUnits, int32_t isShort, double unitPrice,
                           const TradeSettings& s) {
  double borrowed;
  if (!isShort) {
    // Long: with a 50 % initial margin, 1000 of own money gives 1000 x 100 / 50 - 1000 = 1000
    // borrowed.
    borrowed = DivideOrZero(amount * 100, s.LongInitialMargin, "long initial margin") - amount;
  } else {
    // Short: the margin above 100 % is the divisor, so 150 gives 1000 x 100 / 50 - 1000 = 1000.
    borrowed = amount * SafeDivide(100, s.ShortInitialMargin - 100) - amount;
  }
  if (wholeUnits) borrowed = unitPrice * WholeUnits(DivideOrZero(borrowed, unitPrice, "unit price"));
  return borrowed;
}

double ApplyFactorIfSet(int32_t flag, double value, double factor) { return flag ? value * factor : value; }

double ComputeShares(double amount, double price, double* entryCommission, double* exitCommission,
                     int32_t noCommissions, int32_t isShort, const TradeSettings& s, int32_t kind, double margin,
                     double rate, int32_t useLeverage, double lotSize) {
  const int32_t k = SecurityKindIndex(kind);
  // Per-unit commissions depend on the quantity and need the iteration; a per-trade commission is
  // one amount taken off before dividing.
  if (s.CommissionPerUnit[k] == 1) {
    return SharesPerUnit(amount, price, entryCommission, exitCommission, noCommissions, s, k, margin, rate, lotSize);
  }
  *entryCommission = noCommissions ? 0 : s.EntryCommission[k];
  *exitCommission = noCommissions ? 0 : s.ExitCommission[k];
  // Only the entry commission comes off the money put in; the exit commission is returned but not
  // reserved.
  const double net = amount - *entryCommission;
  double q;
  if (k == SECURITY_KIND_FUTURE) {
    q = margin * lotSize == 0 ? DivideOrZero(net, 0, "futures margin or lot size") : net / margin / lotSize;
  } else if (k == SECURITY_KIND_FOREX) {
    q = price * lotSize == 0 ? DivideOrZero(net, 0, "forex price or lot size") : net * rate / price * margin / lotSize;
  } else {
    q = DivideOrZero(net, price, "price");
    // Stock example: amount 1000, entry commission 5, price 10 and LongInitialMargin 50 give 99.5
    // shares from the net amount, plus (2 - 1) x 1000 / 10 = 100 leveraged ones, 199.5 in all.
    if (useLeverage && price != 0) {
      // The added shares are bought with the gross amount.
      if (!isShort && s.LongMarginDisabled[k] == 0) {
        q += (SafeDivide(100, s.LongInitialMargin) - 1) * amount / price;
      } else if (isShort && s.ShortFullLeverage[k] == 1) {
        q += (SafeDivide(100, s.ShortInitialMargin - 100) - 1) * amount / price;
      }
    }
  }
  if (s.DisableDecimalQuantities == 1) q = WholeUnits(q);
  return q;
}

double ComputePositionCost(double equity, int32_t portfolioSize, int32_t fixedAmounts, int32_t isShort, double price,
                           const TradeSettings& s, int32_t kind, double margin, double rate, double lotSize,
                           int32_t noCommissions, int32_t atLeastOne) {
  const int32_t k = SecurityKindIndex(kind);
  const double amount = ComputePositionAmount(equity, portfolioSize, fixedAmounts, s);
  double entryCommission = 0, exitCommission = 0;
  double q = ComputeShares(amount, price, &entryCommission, &exitCommission, noCommissions, isShort, s, k, margin,
                           rate, 0, lotSize);
  if (atLeastOne && q == 0) q = 1;
  // For example, 4 contracts at margin 2000, lot 1 and entry commission 5 cost 8005.
  if (k == SECURITY_KIND_FUTURE) return q * margin * lotSize + entryCommission;
  if (k == SECURITY_KIND_FOREX) {
    if (rate * margin == 0) return DivideOrZero(q, 0, "forex rate or leverage") + entryCommission;
    // The inverse of ComputeShares' forex quantity formula, so the cost comes back in account
    // money.
    return q / rate * price / margin * lotSize + entryCommission;
  }
  return q * price + entryCommission;
}

}  // namespace mv
