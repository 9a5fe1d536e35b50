// Entry and exit prices from a strategy's price formulas, and the fill test of limit and stop
// orders: on the bar where an order would be executed, does it fill, at which price, and does
// that price still have to be moved by slippage and spread (ApplySlippageAndSpread)?
//
// Order kinds: 0 market, 1 limit, 2 stop. An order computed on one bar is tested against the
// next bar for an entry and against the current bar for an exit (an exit order's price comes
// from the previous bar). The run workers, the formula evaluation (exit prices and GTC orders
// inside an exit expression), the charts and the daily signals all ask here, so that a chart, a
// signal and a back-test agree on fills.
//
// The functions see an evaluation context through a FillContext: the symbol's bars and the
// current bar, the symbol's security kind and tick, the evaluation error flag, the one-bar
// cache of the exit price, and a way to evaluate a compiled price formula at a bar. The
// functions that take the formula engine's EvalContext itself get its FillContext from the
// binder that the formula engine registers (SetFillContextBinder).
#pragma once

#include <cstdint>

#include "prices/PriceFile.h"
#include "run/TradeSettings.h"

namespace mv {

// The formula engine's evaluation context and a compiled price expression; only pointers to
// them pass through here.
struct EvalContext;
struct ExpressionNode;

constexpr int32_t ORDER_MARKET = 0;
constexpr int32_t ORDER_LIMIT = 1;
constexpr int32_t ORDER_STOP = 2;

// Evaluates `formula` at `bar` in value mode; on failure sets the context's error flag (the
// value returned is then whatever the evaluation left, usually 0).
using PriceFormulaEvaluator = double (*)(void* evaluator, ExpressionNode* formula, void* evalData, int32_t bar);

struct FillContext {
  const Prices* prices = nullptr;  // the symbol's bars
  int32_t barCount = 0;
  int32_t currentBar = 0;
  int32_t securityKind = 0;  // 0 stock, 1 mutual fund, 2 future, 3 forex
  double tick = 0;
  // The context's own state, which the functions read and change.
  int32_t* errorFlag = nullptr;
  int32_t* exitPriceSet = nullptr;  // 1 once an exit price was fixed on the current bar
  double* exitPrice = nullptr;
  int32_t* exitNoAdjust = nullptr;
  PriceFormulaEvaluator evaluate = nullptr;
  void* evaluator = nullptr;
};

// The FillContext of an evaluation context; 0 when made, non-zero when it cannot be.
using FillContextBinder = int (*)(EvalContext* context, FillContext& fill);
// Installs the binder (null removes it). Returns the previous one.
FillContextBinder SetFillContextBinder(FillContextBinder binder);

// The entry price formula at the current bar. A market order returns 0 with that price; a limit
// or stop order, with the fill test on, returns ApplyFillTest for an entry on the next bar.
// Non-zero when the formula failed or the order does not fill. noAdjust: 1 when the price
// already holds every cost. Null settings stand for CurrentTradeSettings.
int EvaluateEntryPriceFormula(double* price, FillContext& context, ExpressionNode* formula, void* evalData,
                              int32_t orderKind, int32_t* noAdjust, const TradeSettings* settings, int32_t isShort,
                              int32_t fillTest);

// The exit price: the price already fixed on this bar when there is one; for a market order the
// formula at the current bar; for a limit or stop order the given price when it is not 0 (or
// when there is no formula), else the formula at the previous bar, and with the fill test on
// ApplyFillTest for an exit on the current bar. exitMarker: the caller's exit decision; a fill
// sets it to 1.
int EvaluateExitPriceFormula(double* price, FillContext& context, ExpressionNode* formula, void* evalData,
                             int32_t orderKind, int32_t* noAdjust, const TradeSettings* settings, int32_t isShort,
                             double givenPrice, int32_t* exitMarker, int32_t fillTest);

// Whether a limit (1) or stop (2) order at *price fills on the fill bar (the next bar for an
// entry, the current bar for an exit), and at which price. 0 when filled. When not filled: 1
// for an entry; for an exit 1 while the caller's exit marker is 0, else 0. A filled exit is kept
// as the current bar's exit price and sets the exit marker. `unused` plays no part.
int ApplyFillTest(double* price, FillContext& context, const TradeSettings* settings, int32_t orderKind,
                  int32_t* noAdjust, int32_t isShort, int32_t exit, int32_t unused, int32_t* exitMarker);

// EvaluateEntryPriceFormula and EvaluateExitPriceFormula with the fill test on.
int ComputeEntryFillPrice(double* price, FillContext& context, ExpressionNode* formula, void* evalData,
                          int32_t orderKind, int32_t* noAdjust, const TradeSettings* settings, int32_t isShort);
int ComputeExitFillPrice(double* price, FillContext& context, ExpressionNode* formula, void* evalData,
                         int32_t orderKind, int32_t* noAdjust, const TradeSettings* settings, int32_t isShort,
                         double givenPrice, int32_t* exitMarker);

// The same on an evaluation context of the formula engine, through the registered binder: the
// calls that the formula evaluation (GTC orders, exit prices inside exit expressions), the
// charts and the signal run make. Without a binder nothing fills (non-zero).
int ComputeEntryFillPrice(double* price, EvalContext* context, ExpressionNode* formula, void* evalData,
                          int32_t orderKind, int32_t* noAdjust, const TradeSettings* settings, int32_t isShort);
int ComputeExitFillPrice(double* price, EvalContext* context, ExpressionNode* formula, void* evalData,
                         int32_t orderKind, int32_t* noAdjust, const TradeSettings* settings, int32_t isShort,
                         double givenPrice, int32_t* exitMarker);

// Registers the fill test of GTC orders inside exit formulas with the formula evaluation
// (SetGtcFillHook): an exit order at the given price tested on the context's current bar with
// ComputeExitFillPrice. Called once at start-up.
void RegisterFormulaFillHook();

}  // namespace mv
