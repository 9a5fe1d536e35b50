/*
 * Prices simulated trades and measures what they earned. ApplySlippageAndSpread moves a record's
 * raw prices against the trader and snaps them to the tick grid through RoundToTick, which rests
 * on TickRemainder and TickDecimals. ComputeTradeReturnPercent turns raw or adjusted prices into a
 * money or percent return, with capital and quantity taken from the position-sizing routines.
 * ComputeTradeCostEffects calls it on a re-priced copy and on the record to split a trade's cost
 * into slippage and spread. ComputeZRatio compares two sets of returns from their sums.
 */
#include "run/TradeReturns.h"

#include <cmath>

#include "core/CompareDoubles.h"
#include "core/Numbers.h"
#include "run/PositionSizing.h"
#include "run/TradeErrors.h"

namespace mv {

TradeDetailRecord& SetTradePrices(TradeDetailRecord& record, double buy, double sell) {
  record.buyprice = record.adjentry = buy;
  record.sellprice = record.adjexit = sell;
  return record;
}

void ApplySlippageAndSpread(TradeDetailRecord* r, const TradeSettings& s, char entryFlag, char exitFlag,
                            int32_t writeBack) {
  const int32_t k = SecurityKindIndex(r->product);
  const double slip = s.SlippagePercent[k];
  // Half the spread: added rounded half up, subtracted cut toward zero (forex: on the tick's
  // decimals).
  double halfUp = r->spread * 0.5;
  double halfDown = halfUp;
  // Forex spread counts ticks: spread 3 with tick 1 gives a half of 1.5, added as 2 and subtracted
  // as 1.
  if (k == SECURITY_KIND_FOREX) {
    const double half = r->spread * 0.5 * r->mintick;
    const int decimals = TickDecimals(r->mintick);
    halfUp = RoundToDecimals(half, decimals);
    halfDown = TruncateToDecimals(half, decimals);
  }
  // Starting from the raw prices lets a '1' flag keep its side raw, and keeps repeated calls
  // without writeBack from adding costs twice.
  r->adjentry = r->buyprice;
  r->adjexit = r->sellprice;
  if (!IsShortTrade(*r)) {
    // A long entry rounds up to the grid and its exit down, so rounding also works against the
    // trader: entry 50.02 with no slippage or spread and tick 0.05 becomes 50.05.
    if (entryFlag != '1') r->adjentry = RoundToTick(r->buyprice * (100 + slip) / 100 + halfUp, r->mintick, 1);
    if (exitFlag != '1') r->adjexit = RoundToTick(r->sellprice * (100 - slip) / 100 - halfDown, r->mintick, 0);
  } else {
    if (entryFlag != '1') r->adjentry = RoundToTick(r->buyprice * (100 - slip) / 100 - halfDown, r->mintick, 0);
    if (exitFlag != '1') r->adjexit = RoundToTick(r->sellprice * (100 + slip) / 100 + halfUp, r->mintick, 1);
  }
  // Once written back, the raw-price measures of this record already include the costs.
  if (writeBack) {
    r->buyprice = r->adjentry;
    r->sellprice = r->adjexit;
  }
}

// Tick 0.25 gives 1 and tick 0.0001 gives 4; ticks finer than 0.00001 all give 6.
int TickDecimals(double tick) {
  if (tick >= 1) return 0;
  if (tick >= 0.1) return 1;
  if (tick >= 0.01) return 2;
  if (tick >= 0.001) return 3;
  if (tick >= 0.0001) return 4;
  if (tick >= 0.00001) return 5;
  return 6;
}

double TickRemainder(double price, double tick) {
  if (IsZero(tick)) return 0;
  // The distance above the grid line at or below the price, as a fraction of a tick in [0, 1):
  // taken from the floor, not toward zero, so that a negative price (futures below zero) has
  // its grid below it as a positive price has, and a price a hair under a line counts as on it.
  const double ticks = price / tick;
  const double fraction = ticks - std::floor(ticks);
  // A fraction that rounds to 1 at 8 decimals sits a hair under the next line and counts as on the
  // grid.
  if (CompareDoubles(RoundToDecimals(fraction, 8), 1) == 0) return 0;
  return tick * fraction;
}

double RoundToTick(double price, double tick, int32_t up) {
  if (IsZero(price) || IsZero(tick)) return price;
  // Rounding to 6 decimals lets float noise count as on the grid rather than push the price a
  // whole tick.
  const double r = RoundToDecimals(TickRemainder(price, tick), 6);
  if (r == 0) return price;
  // Price 50.02 with tick 0.05 has remainder 0.02: up gives 50.05 and down gives 50.00.
  return RoundToDecimals(up ? price + (tick - r) : price - r, 5);
}

double ComputeTradeReturnPercent(const TradeSettings& s, const TradeDetailRecord& r, double equity,
                                 int32_t portfolioSize, int32_t fixedAmounts, int32_t measure, int32_t leverageMode,
                                 double quantity) {
  const bool rawPrices = measure == RETURN_RAW_PERCENT || measure == RETURN_RAW_MONEY ||
                         measure == RETURN_PERCENT_WITH_EXCURSION;
  const bool noCommissions = measure != RETURN_NET_PERCENT && measure != RETURN_NET_MONEY;
  // Measures outside 1, 2, 3, 4, 5 and 8 give 0.
  if (!rawPrices && measure != RETURN_NET_PERCENT && measure != RETURN_ADJUSTED_PERCENT &&
      measure != RETURN_NET_MONEY) {
    return 0;
  }
  const int32_t k = SecurityKindIndex(r.product);
  const bool stockLike = k == SECURITY_KIND_STOCK || k == SECURITY_KIND_MUTUAL_FUND;
  const int32_t isShort = IsShortTrade(r);

  // 1. The capital of the trade.
  const double capitalPrice = measure == RETURN_RAW_PERCENT || measure == RETURN_RAW_MONEY ? r.buyprice : r.adjentry;
  const int32_t costNoCommissions =
      measure == RETURN_RAW_PERCENT || measure == RETURN_ADJUSTED_PERCENT || measure == RETURN_RAW_MONEY;
  // With DisableDecimalQuantities at 1 the capital is the cost of the sized position; otherwise it
  // is the amount the equity settings give.
  double capital = s.DisableDecimalQuantities == 1
                       ? ComputePositionCost(equity, portfolioSize, fixedAmounts, isShort, capitalPrice, s, k,
                                             r.margin, r.entryrate, r.lotsize, costNoCommissions, 1)
                       : ComputePositionAmount(equity, portfolioSize, fixedAmounts, s);

  // 2, 3. Leverage.
  if (leverageMode == LEVERAGE_BY_KIND) leverageMode = s.LeverageOnTradesReport[k] ? LEVERAGE_ON : LEVERAGE_OFF;
  // A long stock trade on margin without full leverage puts up only the initial margin percent:
  // 10,000 at 50 becomes 5,000.
  if (stockLike && !isShort && leverageMode == LEVERAGE_ON && s.LongMarginDisabled[k] == 0 &&
      s.LongFullLeverageDisabled[k] != 0) {
    capital = capital * s.LongInitialMargin / 100;
  }

  // 4. The quantity.
  const double entry = rawPrices ? r.buyprice : r.adjentry;
  const double exit = rawPrices ? r.sellprice : r.adjexit;
  const bool usesGiven = measure == RETURN_RAW_MONEY || measure == RETURN_PERCENT_WITH_EXCURSION ||
                         (measure == RETURN_RAW_PERCENT && !(stockLike && leverageMode != LEVERAGE_ON));
  double q = quantity;
  double entryCommission = 0, exitCommission = 0;
  // Commissions come only from ComputeShares; a given quantity is used only by measures 1, 5 and
  // 8, all of which are without commissions.
  if (q == 0 || !usesGiven) {
    const int32_t useLeverage =
        !stockLike || measure == RETURN_PERCENT_WITH_EXCURSION || leverageMode == LEVERAGE_ON ? 1 : 0;
    q = ComputeShares(capital, entry, &entryCommission, &exitCommission, noCommissions ? 1 : 0, isShort, s, k,
                      r.margin, r.entryrate, useLeverage, r.lotsize);
  }

  // 5. The money result.
  double move = isShort ? entry - exit : exit - entry;
  double multiplier = 1;
  if (k == SECURITY_KIND_FUTURE) {
    // The money of a futures point is its point value times the lot size.
    multiplier = r.pointval * r.lotsize;
  } else if (k == SECURITY_KIND_FOREX) {
    multiplier = DivideOrZero(r.lotsize, r.exitrate, "forex exit rate");
    if (measure == RETURN_RAW_PERCENT) move = RoundToDecimals(move, 6);
  }
  const double money = q * move * multiplier - entryCommission - exitCommission;

  // 6. The measure.
  if (measure == RETURN_NET_MONEY || measure == RETURN_RAW_MONEY) return money;
  if (measure == RETURN_PERCENT_WITH_EXCURSION) {
    // Measure 8 spreads the money over the capital plus the value of the distance between the raw
    // price and vareqty[0].
    const double excursion = isShort ? r.vareqty[0] - r.sellprice : r.buyprice - r.vareqty[0];
    return DivideOrZero(money, capital + q * excursion * multiplier, "capital") * 100;
  }
  return DivideOrZero(money, capital, "capital") * 100;
}

double ComputeZRatio(double sum1, double sumSquares1, int32_t count1, double sum2, double sumSquares2,
                     int32_t count2) {
  // Each variance divides by count minus 1, so it needs at least two values.
  if (count1 < 2 || count2 < 2) return 0;
  // The sample variance from sums: values 1 and 3 give (10 - 16/2) / 1 = 2.
  const double variance1 = SafeDivide(sumSquares1 - SafeDivide(sum1 * sum1, count1), count1 - 1);
  const double variance2 = SafeDivide(sumSquares2 - SafeDivide(sum2 * sum2, count2), count2 - 1);
  const double mean1 = SafeDivide(sum1, count1);
  const double mean2 = SafeDivide(sum2, count2);
  // Rounding can make a variance of equal values a hair negative: no root of it.
  return SafeDivide(mean1 - mean2, SafeSqrt(SafeDivide(variance1, count1) + SafeDivide(variance2, count2)));
}

void ComputeTradeCostEffects(const TradeSettings& settings, const TradeDetailRecord& detail, int32_t kind,
                             int32_t isShort, double rawReturn, float& slippageEffect, float& spreadEffect) {
  // The slippage is looked up by the `kind` argument, not by the record's product.
  const double s = settings.SlippagePercent[SecurityKindIndex(kind)];
  TradeDetailRecord slipped = detail;
  if (!isShort) {
    // The copy gets slippage only, with no spread or tick rounding, and its adjusted prices equal
    // its raw ones, so measure 1 prices it with slippage alone.
    SetTradePrices(slipped, detail.buyprice * (1 + s / 100), detail.sellprice * (1 - s / 100));
  } else {
    SetTradePrices(slipped, detail.buyprice * (1 - s / 100), detail.sellprice * (1 + s / 100));
  }
  const double slippedReturn =
      ComputeTradeReturnPercent(settings, slipped, 0, 1, 1, RETURN_RAW_PERCENT, LEVERAGE_BY_KIND, 0);
  const double adjustedReturn =
      ComputeTradeReturnPercent(settings, detail, 0, 1, 1, RETURN_ADJUSTED_PERCENT, LEVERAGE_BY_KIND, 0);
  slippageEffect = static_cast<float>(std::fabs(rawReturn - slippedReturn));
  spreadEffect = static_cast<float>(std::fabs(slippedReturn - adjustedReturn));
}

}  // namespace mv
