/*
 * Works out the price at which a limit, stop or market order fills on a bar, and whether it fills
 * at all. The entry and exit paths evaluate the order's price formula through the FillContext's
 * evaluator, then pass limit and stop orders to ApplyFillTest, which checks the price against the
 * fill bar's range and adjusts it for slippage and spread. The overloads taking an EvalContext
 * first turn it into a FillContext with the registered binder. An exit fill is written to the
 * context's exit-price fields, and a later exit on that context returns that price unchanged. GTC
 * orders reach this code through the hook that RegisterFormulaFillHook installs.
 */
#include "run/FillPrices.h"

#include <algorithm>
#include <atomic>

#include "core/CompareDoubles.h"
#include "formula/EvalContext.h"
#include "formula/Evaluate.h"
#include "run/PositionSizing.h"
#include "run/TradeReturns.h"

namespace mv {
namespace {

// The function that fills a FillContext from an EvalContext; null until SetFillContextBinder is
// called, which also returns the previous binder.
std::atomic<FillContextBinder> Binder{nullptr};

// With no evaluator or no formula the error flag is raised and 0 is returned, so callers fail
// through ErrorSet.
double Evaluate(FillContext& c, ExpressionNode* formula, void* evalData, int32_t bar) {
  if (!c.evaluate || !formula) {
    if (c.errorFlag) *c.errorFlag = 1;
    return 0;
  }
  return c.evaluate(c.evaluator, formula, evalData, bar);
}

int ErrorSet(const FillContext& c) { return c.errorFlag && *c.errorFlag; }

// a at or below b, and at or above, with the tolerance of CompareDoubles.
bool AtOrBelow(double a, double b) { return CompareDoubles(a, b) != 1; }
bool AtOrAbove(double a, double b) { return CompareDoubles(a, b) != -1; }

}  // namespace

FillContextBinder SetFillContextBinder(FillContextBinder binder) { return Binder.exchange(binder); }

int ApplyFillTest(double* price, FillContext& c, const TradeSettings* settings, int32_t orderKind, int32_t* noAdjust,
                  int32_t isShort, int32_t exit, int32_t /*unused*/, int32_t* exitMarker) {
  const TradeSettings& s = settings ? *settings : CurrentTradeSettings;
  // An exit is tested on the current bar, an entry on the next one; a fill bar outside
  // 0..barCount-1 fills nothing.
  const int32_t fillBar = exit ? c.currentBar : c.currentBar + 1;
  const bool limit = orderKind == ORDER_LIMIT;
  bool filled = false;
  double fill = 0;
  int32_t fillNoAdjust = 0;

  // A bar the context does not hold fills nothing.
  if (c.prices && fillBar >= 0 && fillBar < c.barCount) {
    const Prices& bar = c.prices[fillBar];
    const double p = *price;
    // A price of 0 means the order fills at the bar's open, with no range test.
    if (CompareDoubles(p, 0) == 0) {
      filled = true;
      fill = bar.open;
    } else {
      // A long entry and a short exit buy. So a buy limit and a sell stop fill when the market
      // falls to the price, and a buy stop and a sell limit when it rises to it.
      const bool buys = exit ? isShort != 0 : isShort == 0;
      // Buy limits and sell stops fill when the market trades down to P, the others when it
      // trades up to it.
      const bool fillsDown = buys == limit;
      const int32_t k = SecurityKindIndex(c.securityKind);
      const double slip = s.SlippagePercent[k];
      // The spread is split in half for each side; for forex it is counted in ticks.
      double half = s.SpreadSize[k] / 2;
      if (k == SECURITY_KIND_FOREX) half *= c.tick;
      filled = fillsDown ? AtOrBelow(bar.low, p) : AtOrAbove(bar.high, p);
      // Here a limit must also be reached after slippage and spread. For example, a buy limit at
      // 100 with 1% slippage and a half spread of 0.05 needs a low at or below 98.95, rounded to
      // the tick.
      if (filled && limit && s.LimitOrdersWithinAdjustedRange == 1) {
        filled = buys ? AtOrBelow(bar.low, RoundToTick(p * (100 - slip) / 100 - half, c.tick, 0))
                      : AtOrAbove(bar.high, RoundToTick(p * (100 + slip) / 100 + half, c.tick, 1));
      }
      if (filled) {
        // When the open lies on the far side of the price, the market only reaches the price
        // during the bar, so the order fills exactly at the price.
        const bool gapAway = fillsDown ? bar.open > p : bar.open < p;
        if (gapAway) {
          fill = p;
          fillNoAdjust = limit ? 1 : 0;
        } else if (!limit) {
          fill = bar.open;
        } else {
          // The open moved against the trader, within the bar and never worse than the limit.
          fill = buys ? RoundToTick(bar.open * (100 + slip) / 100 + half, c.tick, 1)
                      : RoundToTick(bar.open * (100 - slip) / 100 - half, c.tick, 0);
          // std::max keeps the clamp's upper bound at or above the lower one even when high is
          // below low.
          fill = std::clamp(fill, bar.low, std::max(bar.low, bar.high));
          fill = buys ? std::min(fill, p) : std::max(fill, p);
          fillNoAdjust = 1;
        }
      }
    }
  }

  if (filled) {
    *price = fill;
    *noAdjust = fillNoAdjust;
    if (exit) {
      if (c.exitPriceSet) *c.exitPriceSet = 1;
      if (c.exitPrice) *c.exitPrice = fill;
      if (c.exitNoAdjust) *c.exitNoAdjust = fillNoAdjust;
      if (exitMarker) *exitMarker = 1;
    }
    return 0;
  }
  // A missed entry fails. A missed exit still succeeds when an earlier fill has already set the
  // exit marker.
  if (!exit) return 1;
  return exitMarker && *exitMarker != 0 ? 0 : 1;
}

int EvaluateEntryPriceFormula(double* price, FillContext& c, ExpressionNode* formula, void* evalData,
                              int32_t orderKind, int32_t* noAdjust, const TradeSettings* settings, int32_t isShort,
                              int32_t fillTest) {
  *noAdjust = 0;
  if (c.errorFlag) *c.errorFlag = 0;
  *price = Evaluate(c, formula, evalData, c.currentBar);
  if (ErrorSet(c)) return 1;
  if (orderKind != ORDER_LIMIT && orderKind != ORDER_STOP) return 0;
  if (!fillTest) return 0;
  return ApplyFillTest(price, c, settings, orderKind, noAdjust, isShort, 0, 0, nullptr);
}

int EvaluateExitPriceFormula(double* price, FillContext& c, ExpressionNode* formula, void* evalData,
                             int32_t orderKind, int32_t* noAdjust, const TradeSettings* settings, int32_t isShort,
                             double givenPrice, int32_t* exitMarker, int32_t fillTest) {
  *noAdjust = 0;
  // Once this context holds an exit fill, that fill is returned without evaluating the formula
  // again.
  if (c.exitPriceSet && *c.exitPriceSet) {
    *price = c.exitPrice ? *c.exitPrice : 0;
    *noAdjust = c.exitNoAdjust ? *c.exitNoAdjust : 0;
    return 0;
  }
  if (orderKind != ORDER_LIMIT && orderKind != ORDER_STOP) {
    *price = Evaluate(c, formula, evalData, c.currentBar);
    return ErrorSet(c) ? 1 : 0;
  }
  // A limit or stop exit takes the given price when it is not 0 or there is no formula; otherwise
  // the formula is evaluated on the previous bar, where the order was placed.
  if (givenPrice != 0 || !formula) {
    *price = givenPrice;
  } else {
    *price = Evaluate(c, formula, evalData, c.currentBar - 1);
    if (ErrorSet(c)) return 1;
  }
  if (!fillTest) return 0;
  return ApplyFillTest(price, c, settings, orderKind, noAdjust, isShort, 1, 0, exitMarker);
}

int ComputeEntryFillPrice(double* price, FillContext& c, ExpressionNode* formula, void* evalData, int32_t orderKind,
                          int32_t* noAdjust, const TradeSettings* settings, int32_t isShort) {
  return EvaluateEntryPriceFormula(price, c, formula, evalData, orderKind, noAdjust, settings, isShort, 1);
}

int ComputeExitFillPrice(double* price, FillContext& c, ExpressionNode* formula, void* evalData, int32_t orderKind,
                         int32_t* noAdjust, const TradeSettings* settings, int32_t isShort, double givenPrice,
                         int32_t* exitMarker) {
  return EvaluateExitPriceFormula(price, c, formula, evalData, orderKind, noAdjust, settings, isShort, givenPrice,
                                  exitMarker, 1);
}

// Returns 1 when no binder is registered or the binder returns nonzero.
int ComputeEntryFillPrice(double* price, EvalContext* context, ExpressionNode* formula, void* evalData,
                          int32_t orderKind, int32_t* noAdjust, const TradeSettings* settings, int32_t isShort) {
  FillContext fill;
  const FillContextBinder binder = Binder.load();
  if (!binder || binder(context, fill)) return 1;
  return ComputeEntryFillPrice(price, fill, formula, evalData, orderKind, noAdjust, settings, isShort);
}

int ComputeExitFillPrice(double* price, EvalContext* context, ExpressionNode* formula, void* evalData,
                         int32_t orderKind, int32_t* noAdjust, const TradeSettings* settings, int32_t isShort,
                         double givenPrice, int32_t* exitMarker) {
  FillContext fill;
  const FillContextBinder binder = Binder.load();
  if (!binder || binder(context, fill)) return 1;
  return ComputeExitFillPrice(price, fill, formula, evalData, orderKind, noAdjust, settings, isShort, givenPrice,
                              exitMarker);
}

namespace {

// A GTC order of an exit formula: its price is given, so no price formula is evaluated; the
// one-bar exit-price cache is the order's own (the formula side keeps the first fill of a bar).
int FillGtcOrder(EvalContext* c, double orderPrice, int32_t orderType, double* fillPrice) {
  if (!c->symbol || !c->prices) return 1;
  FillContext fill;
  fill.prices = c->prices;
  fill.barCount = c->symbol->barCount;
  fill.currentBar = c->currentBar;
  fill.securityKind = c->symbol->securityKind;
  fill.tick = c->symbol->minTick;
  fill.errorFlag = &c->errorFlag;
  // The exit fields are local to this call, so a GTC fill never reads or overwrites the exit fill
  // cached for the formula.
  int32_t exitPriceSet = 0;
  double exitPrice = 0;
  int32_t exitNoAdjust = 0;
  fill.exitPriceSet = &exitPriceSet;
  fill.exitPrice = &exitPrice;
  fill.exitNoAdjust = &exitNoAdjust;
  double price = orderPrice;
  int32_t noAdjust = 0;
  int32_t exitMarker = 0;
  const int result = ComputeExitFillPrice(&price, fill, nullptr, nullptr, orderType, &noAdjust, c->tradeSettings,
                                          c->shortTrade, orderPrice, &exitMarker);
  // fillPrice is written only when the order fills.
  if (result == 0) *fillPrice = price;
  return result;
}

}  // namespace

void RegisterFormulaFillHook() { SetGtcFillHook(FillGtcOrder); }

}  // namespace mv
