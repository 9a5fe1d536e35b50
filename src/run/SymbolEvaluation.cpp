#include "run/SymbolEvaluation.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <random>

#include "core/EventSink.h"
#include "core/FixedText.h"
#include "core/Folders.h"
#include "core/Fundamentals.h"
#include "core/JobControl.h"
#include "core/Numbers.h"
#include "core/RandomSeed.h"
#include "core/Strings.h"
#include "db/CacheLoaders.h"
#include "formula/Compile.h"
#include "formula/EvalContext.h"
#include "formula/Evaluate.h"
#include "formula/PriceSwitches.h"
#include "prices/PriceFile.h"
#include "run/CurrencyRates.h"
#include "run/FillPrices.h"
#include "run/PositionSizing.h"
#include "run/TradeExtremes.h"
#include "run/TradeRecords.h"
#include "run/TradeReturns.h"

namespace mv {
namespace {

// The controller's error text holds at most this many bytes.
constexpr size_t kEvaluationErrorBytes = 249;

enum FormulaIndex { kEntry = 0, kExit, kRank, kEntryPrice, kExitPrice, kFormulaCount };

// What the market's own one-bar moves of a symbol depend on besides its bars: the side, the
// security's values that go into the move's record and the Trade Settings.
struct MoveInputs {
  uint64_t load = 0;  // the held-prices load of the bars (never 0 for a kept table)
  int32_t isShort = 0;
  int32_t kind = 0;
  double spread = 0, pointValue = 0, margin = 0, minTick = 0, lotSize = 0, carry = 0;
  TradeSettings settings{};
};

bool SameMoveInputs(const MoveInputs& a, const MoveInputs& b) {
  return a.load == b.load && a.isShort == b.isShort && a.kind == b.kind && a.spread == b.spread &&
         a.pointValue == b.pointValue && a.margin == b.margin && a.minTick == b.minTick && a.lotSize == b.lotSize &&
         a.carry == b.carry && std::memcmp(&a.settings, &b.settings, sizeof a.settings) == 0;
}

// The one-bar moves of a held symbol that walks have worked out, per set of inputs, shared by
// the workers that walk the symbol for the combinations of a run. A table is never changed once
// it is here, and a deque never moves its entries: the walks read a table in place, unlocked.
struct SharedMoves {
  std::mutex lock;
  std::deque<std::pair<MoveInputs, std::vector<double>>> tables;
};

// The one-bar moves a walk reads, and where it keeps the ones it works out (null: it reads a
// shared table, whose missing moves it works out again wherever it needs them).
struct MovesTable {
  const double* read = nullptr;
  double* write = nullptr;
};

// A worker's private evaluation state, made on its thread and kept for the life of the pool.
struct SymbolWorkerState {
  EvalContext* context = nullptr;
  std::vector<Prices> bars;  // bars read from the drive, sized for each symbol
  std::vector<DayNumber> dayNumbers;  // the DayNumber of each bar (0 for a date that is not valid)
  // The symbol's bars and day numbers being walked: the held ones of the symbol, read where they
  // are held (every combination over every symbol would copy them otherwise), or the two
  // buffers above. Formulas only read the bars; a user library is handed a copy of its own.
  const Prices* barData = nullptr;
  const DayNumber* dayData = nullptr;
  // The held-prices load whose bars and day numbers barData and dayData give (0: none, or bars
  // read from the drive).
  uint64_t barsOfLoad = 0;
  // The trades of a symbol walked in a pass without filing, handed over when the walk ends.
  SymbolTrades own;
  // The one-bar move of bar u to u + 1 (the absolute percent return of the close-to-close
  // trade) for the symbol and inputs of movesOf, NaN where not computed yet: every combination
  // over the same held bars needs the same moves. They are read where the symbol's shared moves
  // hold them (sharedMoves), not copied for every walk; else this worker works them out in
  // ownMoves, which go to the shared moves when its walk ends.
  std::vector<double> ownMoves;
  const double* sharedMoves = nullptr;
  size_t movesCount = 0;
  MoveInputs movesOf;
  FundamentalSeries fundamentals;
  RunSymbol runSymbol;
  ConditionNode* roots[kFormulaCount] = {};
  CombinationResult counts;  // one trade's counts
  // The entry and exit trees and the entry and exit price formulas over the symbol's whole
  // range, where their operands read only the bar (EvaluateConditionTreeOverBars).
  BarRangeScratch rangeScratch;
  std::vector<uint8_t> entryResults, exitResults;
  std::vector<double> entryPrices, exitPrices;
  std::vector<uint8_t> entryPriceErrors, exitPriceErrors;
  std::vector<uint8_t> entryPriceWorked, exitPriceWorked;  // the bars worked out so far
  int32_t leadUpBars = 0;
  const EvaluationPass* compiledFor = nullptr;  // whose formulas the context holds in this pass
  uint64_t compiledSerial = 0;                  // and that pass's Serial then
  // The work series from this slot on hold zeros in every cell: a call writes its output into
  // the slot of its ordinal (below the context's call counter) and leaves its scratch series
  // (the slots above it) cleared when it returns, so only slots below the highest call counter
  // of a call that wrote its series since the last clearing (EvalContext::seriesWrittenEnd) may
  // hold values. All slots while not known.
  int32_t writtenSlots = kWorkGlobalSlots;

  SymbolWorkerState() { std::memset(static_cast<void*>(&counts), 0, sizeof counts); }
  ~SymbolWorkerState() {
    FreeHashTableOfLists(fundamentals);
    FreeEvalContext(context);
  }
  SymbolWorkerState(const SymbolWorkerState&) = delete;
  SymbolWorkerState& operator=(const SymbolWorkerState&) = delete;
};

// The compiled expression of a price or ranking formula; null when the formula is empty.
ExpressionNode* ValueNode(const ConditionNode* root) { return root ? root->left : nullptr; }

// A price formula's values over the symbol's whole range: computed before the walk, or bar by
// bar as the walk reads them (`worked`).
struct RangeValues {
  ExpressionNode* list = nullptr;  // null: none
  double* values = nullptr;
  uint8_t* errors = nullptr;
  uint8_t* worked = nullptr;  // per bar: 1 once values and errors hold it; null: all bars do
};

// Marks a day of the shared day map. Every worker marks the same days, so a day already marked is
// only read: writing it again would move its cache line between the processors on every bar.
void MarkDay(char& day) {
  std::atomic_ref<char> flag(day);
  if (flag.load(std::memory_order_relaxed) != '1') flag.store('1', std::memory_order_relaxed);
}

// The open position and the per-symbol flags of the walk.
struct Position {
  int32_t inPosition = 0;
  int32_t signalSinceStart = 1;
  int32_t exitedAtDataEnd = 0;
  int32_t entryBar = 0;
  double entryPrice = 0;
  int32_t entryNoAdjust = 0;
  TradeExtremes extremes;  // of the open trade
};

// Everything one symbol's walk reads.
struct Walk {
  EvaluationPass& run;
  RunWorker& worker;
  SymbolWork& symbol;
  SymbolWorkerState& state;
  SymbolTrades& out;  // where the walk's trades go
  const TradeSettings& settings;
  // The side and the security's values the trade's moves are measured with, read once: the walk
  // measures several moves on every bar of an open trade.
  const int32_t shortSide;
  const int32_t kindIndex;
  const double margin;
  const double pointValue;
  FillContext fill;
  int32_t exitPriceSet = 0;
  double exitPrice = 0;
  int32_t exitNoAdjust = 0;
  Position p;
  int32_t tradesOfSymbol = 0;
  int32_t barsHeldOfSymbol = 0;
  std::string detailSymbol;  // the trades' detail symbol: the symbol, a tab and the run's identity
  bool failed = false;  // an evaluation error ended the walk
  // Whole-range results of the entry and exit trees (null: evaluated bar by bar) and of the
  // entry and exit price formulas.
  const uint8_t* entryResults = nullptr;
  const uint8_t* exitResults = nullptr;
  // A tree that is one comparison of two series is compared only at the bars the walk reads it
  // (the entry on bars without a position, the exit on bars with one): null otherwise.
  const SingleComparison* entryCompare = nullptr;
  const SingleComparison* exitCompare = nullptr;
  SingleComparison comparisons[2];
  RangeValues priceRanges[2];
  bool exitPriceRanged = false;  // the exit price formula has whole-range values (PrepareRanges)
  // Which of the ranking and price formulas have had a value on a bar so far.
  struct FormulasPrimed {
    bool rank = false, entryPrice = false, exitPrice = false;
    bool all = false;  // every formula above has had a value: nothing more to look at
  };

  Walk(EvaluationPass& r, RunWorker& w, SymbolWork& s, SymbolWorkerState& st, SymbolTrades& o)
      : run(r),
        worker(w),
        symbol(s),
        state(st),
        out(o),
        settings(*r.Settings),
        shortSide(r.IsShort ? 1 : 0),
        kindIndex(SecurityKindIndex(s.SecurityKind)),
        margin(s.Margin),
        pointValue(s.PointValue) {}

  int32_t BarCount() const { return symbol.BarCount; }
  const Prices& Bar(int32_t i) const { return state.barData[i]; }
  DayNumber Day(int32_t i) const { return state.dayData[i]; }
  void Run();
  void PrepareFill();
  bool Primed(int32_t u, FormulasPrimed& primed);
  bool PrepareRanges();
  double ValueAt(ExpressionNode* formula, int32_t bar);
  bool ExitPriceIsRead(int32_t u) const;
  // Inlined into the bar loop: it runs on every bar.
  [[gnu::always_inline]] inline int ConditionAt(const SingleComparison* compare, const uint8_t* results,
                                                ConditionNode* root, int32_t u);
  MovesTable KeptMoves();
  void PublishMoves();
  void EntryStep(int32_t u);
  void ExitStep(int32_t u);
  void Track(double high, double low, double close);
  void PublishTradeValues();
  void FillKindValues(TradeDetailRecord& d, int32_t isShort) const;
  void FillRates(TradeDetailRecord& d, DayNumber entryDay, DayNumber exitDay, double entryPrice, double exitPrice) const;
  void Record(int32_t exitBar, double exitPrice, int32_t exitNoAdjust);
  std::string DetailSymbol() const;
  BestWorstEntry BestWorstOf(const TradeRecord& r, double ret, bool winner, DayNumber exitDay,
                             int32_t noAdjustFills) const;
  void Fail(const char* message);
};

void Walk::FillRates(TradeDetailRecord& d, DayNumber entryDay, DayNumber exitDay, double entryPrice,
                     double exitPrice) const {
  if (SecurityKindIndex(symbol.SecurityKind) != SECURITY_KIND_FOREX) return;
  const std::string account(FixedText(settings.AccountCurrency));
  const std::string layout(FixedText(settings.ForexSymbolLayout));
  d.entryrate = GetConversionRate(symbol.Symbol, account, entryDay, layout, run.IsShort, entryPrice);
  d.exitrate = GetConversionRate(symbol.Symbol, account, exitDay, layout, run.IsShort, exitPrice);
}

void Walk::FillKindValues(TradeDetailRecord& d, int32_t isShort) const {
  const int32_t k = SecurityKindIndex(symbol.SecurityKind);
  d.product = k;
  d.ls[0] = isShort ? 'S' : 'L';
  d.spread = symbol.Spread;
  if (k == SECURITY_KIND_FUTURE) {
    d.pointval = symbol.PointValue;
    d.margin = symbol.Margin;
    d.mintick = symbol.MinTick;
    d.lotsize = symbol.LotSize;
  } else if (k == SECURITY_KIND_FOREX) {
    d.margin = symbol.Margin;
    d.mintick = symbol.MinTick;
    d.lotsize = symbol.LotSize;
    d.ctc = symbol.CarryValue;
  } else if (!isShort) {
    if (!settings.LongMarginDisabled[k] && !settings.LongFullLeverageDisabled[k]) d.margin = settings.LongInitialMargin;
  } else if (settings.ShortFullLeverage[k]) {
    d.margin = settings.ShortInitialMargin;
  }
}

void Walk::PublishTradeValues() {
  EvalContext* c = state.context;
  c->entryPrice = p.entryPrice;
  c->highPrice = p.extremes.highestHigh;
  c->trailHigh = p.extremes.highestClose;
  c->lowPrice = p.extremes.lowestLow;
  c->trailLow = p.extremes.lowestClose;
}

void Walk::Track(double high, double low, double close) {
  p.extremes.Track(high, low, close);
  PublishTradeValues();
}

void Walk::Fail(const char* message) {
  char inner[kErrorTextSize + 64];
  std::snprintf(inner, sizeof inner, kEvaluationErrorText, message);
  char outer[sizeof inner + 64];
  std::snprintf(outer, sizeof outer, kEntryEvaluationFailedText, inner);
  RunController& c = *worker.Controller;
  std::lock_guard<std::mutex> lock(c.Lock);
  if (c.ErrorCode == 0) {
    c.ErrorCode = -1;
    c.ErrorText = std::string(CutUtf8(outer, kEvaluationErrorBytes));
    c.ErrorInFormulas = true;
  }
  failed = true;
}

double EvaluatePriceFormula(void* evaluator, ExpressionNode* formula, void* /*evalData*/, int32_t bar) {
  return static_cast<Walk*>(evaluator)->ValueAt(formula, bar);
}

// A price formula at a bar: from its whole-range values when it has them, else walked at the bar.
double Walk::ValueAt(ExpressionNode* formula, int32_t bar) {
  EvalContext* c = state.context;
  if (formula && bar >= 0 && bar < BarCount()) {
    for (const RangeValues& range : priceRanges) {
      if (range.list != formula) continue;
      if (range.worked && !range.worked[bar]) {
        EvaluateListAtBars(range.list, c, bar, bar + 1, range.values, range.errors, state.rangeScratch);
        range.worked[bar] = 1;
      }
      if (range.errors[bar]) c->errorFlag = 1;
      return range.values[bar];
    }
  }
  return EvaluateParameterAtBar(bar, formula, c);
}

// Whether the exit price at bar u is only read, not evaluated: the formula is empty (no price)
// or its whole-range values hold the bar (ValueAt reads them and touches nothing else).
bool Walk::ExitPriceIsRead(int32_t u) const {
  if (!ValueNode(state.roots[kExitPrice])) return true;
  return exitPriceRanged && u >= 0 && u < BarCount();
}

// A condition tree at bar u: its comparison at the bar or its whole-range result, with the error
// flag it sets, or walked.
inline int Walk::ConditionAt(const SingleComparison* compare, const uint8_t* results, ConditionNode* root,
                              int32_t u) {
  EvalContext* c = state.context;
  if (!compare && !results) return EvaluateConditionTree(root, c);
  const uint8_t bits = compare ? compare->At(u) : results[u];
  if (bits & 2) c->errorFlag = 1;
  return bits & 1;
}

// Computes the trees and price formulas that only read their bar over the whole range; a tree
// that is one comparison of two series is left to be compared at the bars the loop reads it (the
// loop reads the entry or the exit at a bar, never both). True when everything the bar loop
// evaluates is covered, so that no per-bar state of the context (cached condition results, GTC
// fills) is read in the loop. The price formulas are then read at a few bars only (entries,
// exits, the first bars): each bar is worked out when it is first read, with the same values,
// since nothing else in the loop evaluates a formula (nor writes the series compared).
bool Walk::PrepareRanges() {
  EvalContext* c = state.context;
  const size_t n = static_cast<size_t>(BarCount());
  SymbolWorkerState& s = state;
  const SingleComparison** compares[2] = {&entryCompare, &exitCompare};
  const uint8_t** results[2] = {&entryResults, &exitResults};
  std::vector<uint8_t>* resultBuffers[2] = {&s.entryResults, &s.exitResults};
  auto overRange = [&](int i) {
    *compares[i] = nullptr;
    *results[i] = nullptr;
    resultBuffers[i]->resize(n);
    if (EvaluateConditionTreeOverBars(s.roots[i == 0 ? kEntry : kExit], c, resultBuffers[i]->data(), s.rangeScratch)) {
      *results[i] = resultBuffers[i]->data();
    }
  };
  for (int i = 0; i < 2; ++i) {
    *compares[i] = SingleComparisonOf(s.roots[i == 0 ? kEntry : kExit], c, comparisons[i]) ? &comparisons[i] : nullptr;
    if (!*compares[i]) overRange(i);
  }
  ExpressionNode* lists[2] = {ValueNode(s.roots[kEntryPrice]), ValueNode(s.roots[kExitPrice])};
  ExpressionNode* rank = ValueNode(s.roots[kRank]);
  bool barwise = !rank || IsBarwiseList(rank);
  for (ExpressionNode* list : lists) {
    if (list && !IsBarwiseList(list)) barwise = false;
  }
  const bool covered = barwise && (entryCompare || entryResults) && (exitCompare || exitResults);
  if (!covered) {
    // The loop evaluates something at its bars: the comparisons are made before it, as the
    // other trees are.
    for (int i = 0; i < 2; ++i) {
      if (*compares[i]) overRange(i);
    }
  }
  std::vector<double>* values[2] = {&s.entryPrices, &s.exitPrices};
  std::vector<uint8_t>* errors[2] = {&s.entryPriceErrors, &s.exitPriceErrors};
  std::vector<uint8_t>* worked[2] = {&s.entryPriceWorked, &s.exitPriceWorked};
  for (int i = 0; i < 2; ++i) {
    priceRanges[i] = RangeValues{};
    ExpressionNode* list = lists[i];
    if (!list || !IsBarwiseList(list)) continue;
    if (i == 1 && priceRanges[0].list && SameBarwiseLists(list, priceRanges[0].list)) {
      // The exit price is the entry price's formula: its values are the entry price's.
      priceRanges[1] = priceRanges[0];
      priceRanges[1].list = list;
      continue;
    }
    values[i]->resize(n);
    errors[i]->resize(n);
    priceRanges[i] = RangeValues{list, values[i]->data(), errors[i]->data(), nullptr};
    if (covered) {
      worked[i]->assign(n, 0);
      priceRanges[i].worked = worked[i]->data();
    } else {
      EvaluateListOverBars(list, c, values[i]->data(), errors[i]->data(), s.rangeScratch);
    }
  }
  const ExpressionNode* exitPrice = lists[1];
  exitPriceRanged = exitPrice && (priceRanges[0].list == exitPrice || priceRanges[1].list == exitPrice);
  return covered;
}

void Walk::EntryStep(int32_t u) {
  EvalContext* c = state.context;
  c->errorFlag = 0;
  const int result = ConditionAt(entryCompare, entryResults, state.roots[kEntry], u);
  if (result < 0) return Fail(c->errorText);
  if (!run.AcceptSignalAtStart && p.signalSinceStart && !c->errorFlag) {
    if (result == 0) {
      p.signalSinceStart = 0;
      return;
    }
  } else if (result == 0 || c->errorFlag) {
    return;
  }
  double price = 0;
  int32_t noAdjust = 0;
  fill.currentBar = u;
  if (ComputeEntryFillPrice(&price, fill, ValueNode(state.roots[kEntryPrice]), nullptr, run.EntryOrderKind, &noAdjust,
                            &settings, run.IsShort) != 0) {
    return;
  }
  p.inPosition = 1;
  p.entryBar = u + 1;
  p.entryPrice = price;
  p.entryNoAdjust = noAdjust;
  p.extremes.Start(price, shortSide, kindIndex, margin, pointValue);
  c->shortTrade = run.IsShort;
  PublishTradeValues();
}

void Walk::ExitStep(int32_t u) {
  EvalContext* c = state.context;
  const int32_t n = BarCount();
  const Prices& next = Bar(u + 1);
  double price = 0;
  c->daysHeld = u - p.entryBar + 1;
  exitPriceSet = 0;
  exitPrice = 0;
  exitNoAdjust = 0;

  c->errorFlag = 0;
  int32_t decision = ConditionAt(exitCompare, exitResults, state.roots[kExit], u);
  if (decision < 0) return Fail(c->errorText);
  if (decision == 0 && run.CloseAtDay && Day(u + 1) > run.CloseDay) decision = 1;

  const bool lastPair = run.ExitAtDataEnd && u == n - 2;
  if (decision == 0 && !lastPair && run.ExitOrderKind == ORDER_MARKET && ExitPriceIsRead(u)) {
    // A market exit not taken on this bar: whether its price has a value or not, the trade is
    // held through the bar. The price is only read (from its whole-range values, or none), so
    // leaving it unread changes nothing but the error flag, which every step sets before use.
    const Prices& bar = Bar(u);
    Track(bar.high, bar.low, bar.close);
    return;
  }
  int32_t noAdjust = 0;
  fill.currentBar = u;
  c->errorFlag = 0;
  const int priced = ComputeExitFillPrice(&price, fill, ValueNode(state.roots[kExitPrice]), nullptr,
                                          run.ExitOrderKind, &noAdjust, &settings, run.IsShort, 0, &decision);
  const bool filledOnBar = run.ExitOrderKind != ORDER_MARKET && exitPriceSet;
  const Prices& bar = Bar(u);
  if (priced != 0) {
    if (!lastPair) {
      // No exit on this bar (a limit or stop order that did not fill): the trade is held through
      // it, so its high, low and close belong to the trade's extremes all the same.
      Track(bar.high, bar.low, bar.close);
      return;
    }
    c->errorFlag = 0;
    if (run.ExitOrderKind == ORDER_MARKET) price = ValueAt(ValueNode(state.roots[kExitPrice]), u);
    if (run.ExitOrderKind != ORDER_MARKET || c->errorFlag || !ValueNode(state.roots[kExitPrice])) {
      price = settings.CloseOnLastDay ? next.close : next.open;
    }
    noAdjust = 0;
  }
  if (run.ExitOrderKind != ORDER_MARKET && !filledOnBar) price = next.open;
  if (!filledOnBar) Track(bar.high, bar.low, bar.close);

  if (lastPair) {
    if (!settings.CloseOnLastDay) {
      if (price == 0) price = next.open;
      if (decision == 0) {
        decision = 1;
        p.exitedAtDataEnd = 1;
      }
    } else if (decision == 0) {
      price = next.close;
      Track(next.high, next.low, next.close);
      decision = 1;
      p.exitedAtDataEnd = 1;
    }
  }
  if (decision == 0) return;

  if (!run.AcceptSignalAtStart && p.signalSinceStart) {
    // The trade opened on a signal that was already there when the data began.
    p.signalSinceStart = 0;
    p.inPosition = 0;
    return;
  }
  Track(price, price, price);
  Record(filledOnBar ? u : u + 1, price, noAdjust);
  p.inPosition = 0;
}

void Walk::Record(int32_t exitBar, double exitPrice, int32_t exitNoAdjust) {
  EvalContext* c = state.context;
  const Prices& entry = Bar(p.entryBar);
  const Prices& exit = Bar(exitBar);
  const int32_t isShort = run.IsShort ? 1 : 0;

  // Written in place at the end of the symbol's list (whose room is kept from walk to walk),
  // zeroed there (emplace_back value-initialises it); the store copies it when the trades are
  // handed over.
  WalkedTrade& walked = out.records.emplace_back();
  TradeRecord& r = walked.record;
  r.EntryNoAdjust = p.entryNoAdjust ? '1' : 0;
  r.ExitNoAdjust = exitNoAdjust ? '1' : 0;

  if (!run.RankFormula.empty()) {
    c->errorFlag = 0;
    const double rank = EvaluateParameterAtBar(p.entryBar - 1, ValueNode(state.roots[kRank]), c);
    SetTradeRankSortKey(r, run.EntryPriority, rank, run.RankDescending);
  } else {
    SetTradeSortKey(r, run.EntryPriority, symbol.Symbol);
  }
  SetTradeSymbol(r, symbol.Symbol);
  r.SymbolIdent = symbol.SymbolIdent;
  r.SecurityKind = static_cast<uint8_t>(SecurityKindIndex(symbol.SecurityKind));
  r.BarsHeld = exitBar - p.entryBar;
  const DayNumber exitDay = Day(exitBar);
  r.ExitDayIndex = exitDay - run.FirstDay;

  TradeDetailRecord& d = r.Detail;
  // The same for every trade of the walk: made at its first trade.
  if (detailSymbol.empty()) detailSymbol = DetailSymbol();
  CopyFixedText(d.symbol, detailSymbol);
  d.buydate = entry.date;
  d.selldate = exit.date;
  SetTradePrices(d, p.entryPrice, exitPrice);
  d.daysheld = r.BarsHeld;
  d.lowprice = p.extremes.lowestLow;
  d.highprice = p.extremes.highestHigh;
  d.maxrange = p.extremes.MaxRange();
  FillKindValues(d, isShort);
  FillRates(d, Day(p.entryBar), exitDay, p.entryPrice, exitPrice);

  d.gainloss = ComputeTradeReturnPercent(settings, d, 0, 1, 1, RETURN_RAW_PERCENT, LEVERAGE_ON, 0);
  const double ret = ComputeTradeReturnPercent(settings, d, 0, 1, 1, RETURN_RAW_PERCENT, LEVERAGE_BY_KIND, 0);
  r.TradeReturn = static_cast<float>(ret);

  // A long trade wins when it exits above its entry; a short one when it exits at or below it.
  const bool winner = isShort ? exitPrice <= p.entryPrice : exitPrice > p.entryPrice;
  const int32_t noAdjustFills = (p.entryNoAdjust ? 1 : 0) + (exitNoAdjust ? 1 : 0);
  r.SpreadEffect = static_cast<float>(kTradeSpreadValue);
  r.RawSpreadValue = static_cast<float>(kTradeSpreadValue);
  if (p.extremes.retracement != 0) {
    r.PeakPrice = p.extremes.peakPrice;
    r.TroughPrice = p.extremes.troughPrice;
  }
  r.ExitedAtDataEnd = static_cast<uint8_t>(p.exitedAtDataEnd);
  if (p.entryNoAdjust) d.no_en_adj[0] = '1';
  if (exitNoAdjust) d.no_ex_adj[0] = '1';
  ApplySlippageAndSpread(&d, settings, r.EntryNoAdjust, r.ExitNoAdjust, 0);

  // The returns with slippage alone, and with slippage and spread, give the two cost effects.
  // The raw measure reads the unadjusted prices only: the return of Detail before the slippage
  // and spread (ret) is its return after them.
  ComputeTradeCostEffects(settings, d, r.SecurityKind, isShort, ret, r.SlippageEffect, r.SpreadEffect);
  r.IsShort = static_cast<uint8_t>(isShort);

  worker.Measure2Sum += ComputeTradeReturnPercent(settings, d, 0, 1, 1, RETURN_NET_PERCENT, LEVERAGE_ON, 0);

  const BestWorstEntry best = BestWorstOf(r, ret, winner, exitDay, noAdjustFills);
  walked.slot = best.StoreSlot;
  const double gainloss = d.gainloss;
  const int32_t barsHeld = r.BarsHeld;

  // The store, the combinations and the totals take the trade when the symbol's trades are
  // handed over (HandOver), in the order of the walk.
  out.trades.push_back(PendingTrade{best, gainloss});
  ++tradesOfSymbol;
  barsHeldOfSymbol += barsHeld;
}

// The trades' detail symbol: the symbol, a tab and the run's identity (a Dynamic System's
// period, else the combination and, with the Tolv settings, its sector).
std::string Walk::DetailSymbol() const {
  std::string identity;
  if (run.DynamicPeriod) {
    const size_t hash = run.RunLabel.rfind('#');
    const std::string number = hash == std::string::npos ? run.RunLabel : run.RunLabel.substr(hash + 1);
    char text[48];
    std::snprintf(text, sizeof text, "D%06d\t%d", run.FirstEntryDay, static_cast<int>(ParseInt64(number)));
    identity = text;
  } else {
    identity = std::to_string(run.CombinationIdent);
    if (run.UseTolvSettings) identity += "\t" + std::to_string(run.ResultSectorIdent);
  }
  return std::string(FixedText(symbol.Symbol)) + "\t" + identity;
}

// The trade as the best and worst trades and the combinations count it.
BestWorstEntry Walk::BestWorstOf(const TradeRecord& r, double ret, bool winner, DayNumber exitDay,
                                 int32_t noAdjustFills) const {
  BestWorstEntry best;
  best.Key = static_cast<int32_t>(ret * 10000);
  best.Return = ret;
  best.BarsHeld = r.BarsHeld;
  best.SpreadValue = kTradeSpreadValue;
  best.IsWinner = winner ? 1 : 0;
  best.EntryDay = Day(p.entryBar);
  best.ExitDay = exitDay;
  best.ExitedAtDataEnd = p.exitedAtDataEnd;
  best.SymbolIdent = r.SymbolIdent;
  std::memcpy(best.SortKey, r.SortKey, sizeof best.SortKey);
  std::memcpy(best.Symbol, r.Symbol, sizeof best.Symbol);
  best.NoAdjustFillCount = noAdjustFills;
  const int32_t slot = best.EntryDay - run.FirstDay;
  best.StoreSlot = slot;
  return best;
}

}  // namespace

void SetTradeCounts(CombinationResult& k, const BestWorstEntry& e) {
  const bool winner = e.IsWinner != 0;
  k.numtrades = 1;
  k.numgain = winner ? 1 : 0;
  k.numloss = winner ? 0 : 1;
  k.avggain = winner ? e.Return : 0;
  k.avgloss = winner ? 0 : e.Return;
  k.avgtrade = e.Return;
  k.gaindays = winner ? e.BarsHeld : 0;
  k.lossdays = winner ? 0 : e.BarsHeld;
  k.days = e.BarsHeld;
  k.gainend = winner && e.ExitedAtDataEnd ? 1 : 0;
  k.lossend = !winner && e.ExitedAtDataEnd ? 1 : 0;
  k.totend = e.ExitedAtDataEnd ? 1 : 0;
  k.raw_spd = e.SpreadValue;
  k.numlimit = e.NoAdjustFillCount;
}

namespace {

MovesTable Walk::KeptMoves() {
  // Held bars only (bars read from the drive are read again for every combination); not for
  // forex, whose moves read conversion rates, nor with commissions per unit, whose share count
  // may report a failure that each combination must report itself.
  const int32_t k = SecurityKindIndex(symbol.SecurityKind);
  if (state.barsOfLoad == 0 || k == SECURITY_KIND_FOREX || settings.CommissionPerUnit[k] == 1) return {};
  MoveInputs inputs;
  inputs.load = state.barsOfLoad;
  inputs.isShort = run.IsShort;
  inputs.kind = symbol.SecurityKind;
  inputs.spread = symbol.Spread;
  inputs.pointValue = symbol.PointValue;
  inputs.margin = symbol.Margin;
  inputs.minTick = symbol.MinTick;
  inputs.lotSize = symbol.LotSize;
  inputs.carry = symbol.CarryValue;
  std::memcpy(&inputs.settings, &settings, sizeof inputs.settings);
  const size_t n = static_cast<size_t>(BarCount());
  if (!SameMoveInputs(inputs, state.movesOf) || state.movesCount != n) {
    state.movesOf = inputs;
    state.movesCount = n;
    state.sharedMoves = nullptr;
    // The moves another walk of the symbol worked out for the same inputs, when there are some.
    if (auto* shared = static_cast<SharedMoves*>(symbol.HeldMoves.get()); shared && inputs.load == symbol.HeldLoad) {
      std::lock_guard<std::mutex> hold(shared->lock);
      for (const auto& [of, table] : shared->tables) {
        if (SameMoveInputs(of, inputs) && table.size() == n) {
          state.sharedMoves = table.data();
          break;
        }
      }
    }
    if (!state.sharedMoves) state.ownMoves.assign(n, std::numeric_limits<double>::quiet_NaN());
  }
  // A shared table lives as long as the symbol holds the load of movesOf, which it does while
  // it is walked.
  if (state.sharedMoves) return {state.sharedMoves, nullptr};
  return {state.ownMoves.data(), state.ownMoves.data()};
}

void Walk::PublishMoves() {
  auto* shared = static_cast<SharedMoves*>(symbol.HeldMoves.get());
  if (!shared || state.sharedMoves || state.movesOf.load != symbol.HeldLoad) return;
  std::lock_guard<std::mutex> hold(shared->lock);
  for (const auto& entry : shared->tables) {
    // Another worker published the inputs' moves first: the next walks read its table.
    if (SameMoveInputs(entry.first, state.movesOf) && entry.second.size() == state.movesCount) {
      state.sharedMoves = entry.second.data();
      return;
    }
  }
  // The worker's table goes over whole (no copy); the next inputs' table is made anew.
  state.sharedMoves = shared->tables.emplace_back(state.movesOf, std::move(state.ownMoves)).second.data();
  state.ownMoves.clear();
}

// The fill test's view of the symbol's bars, and the day of its last bar marked as one with
// data.
void Walk::PrepareFill() {
  EvalContext* c = state.context;
  const int32_t n = BarCount();
  fill.prices = state.barData;
  fill.barCount = n;
  fill.securityKind = SecurityKindIndex(symbol.SecurityKind);
  fill.tick = symbol.MinTick;
  fill.errorFlag = &c->errorFlag;
  fill.exitPriceSet = &exitPriceSet;
  fill.exitPrice = &exitPrice;
  fill.exitNoAdjust = &exitNoAdjust;
  fill.evaluate = EvaluatePriceFormula;
  fill.evaluator = this;

  if (n >= 2) {
    const int32_t last = Day(n - 1) - run.FirstDay;
    if (run.DaysWithData && last >= 0 && last < run.DaysWithDataLength) {
      MarkDay(run.DaysWithData[last]);
    }
  }
}

// Whether the ranking and price formulas have each had a value by bar u (those that had one
// are not asked again); `primed.all` once every one has.
bool Walk::Primed(int32_t u, FormulasPrimed& primed) {
  EvalContext* c = state.context;
  bool answer = true;
  for (auto [index, flag] : {std::pair{kRank, &primed.rank}, std::pair{kEntryPrice, &primed.entryPrice},
                             std::pair{kExitPrice, &primed.exitPrice}}) {
    if (*flag || !ValueNode(state.roots[index])) continue;
    c->errorFlag = 0;
    ValueAt(ValueNode(state.roots[index]), u);
    if (c->errorFlag) {
      answer = false;
      break;
    }
    *flag = true;
  }
  primed.all = answer;
  return answer;
}

void Walk::Run() {
  EvalContext* c = state.context;
  const int32_t n = BarCount();
  PrepareFill();
  state.leadUpBars = 0;
  FormulasPrimed primed;
  const bool reportsProgress = worker.Controller->ReportsProgress != 0;
  double movementSum = 0;

  TradeDetailRecord move;
  std::memset(&move, 0, sizeof move);
  FillKindValues(move, run.IsShort);
  const MovesTable moves = KeptMoves();
  // With every tree and price formula computed over the range, the per-bar reset of the
  // context's condition state is done once here instead of on every bar.
  const bool barStateUnread = PrepareRanges();
  if (barStateUnread) ManageEvalContext(c, kConditionsRestore);

  // What the loop reads on every bar and nothing in it changes, held here rather than read
  // again through the pass after each store the walk makes.
  const Prices* const bars = state.barData;
  const DayNumber* const days = state.dayData;
  const int32_t evaluationStart = run.EvaluationStartDate;
  const DayNumber firstDay = run.FirstDay;
  const int32_t dayCount = run.DaysWithDataLength;
  char* const daysWithData = run.DaysWithData;
  const DayNumber firstEntryDay = run.FirstEntryDay;
  const DayNumber lastEntryDay = run.LastEntryDay;
  for (int32_t u = 0; u + 1 < n; ++u) {
    const Prices& bar = bars[u];
    const Prices& next = bars[u + 1];
    if (bar.date < evaluationStart) {
      ++state.leadUpBars;
      continue;
    }
    const DayNumber day = days[u];
    const DayNumber nextDay = days[u + 1];
    const int32_t dayIndex = day - firstDay;
    if (dayIndex < 0 || dayIndex >= dayCount) continue;

    // The market's own one-bar move, the measure that the perfect-trading share is taken of.
    double oneBar = moves.read ? moves.read[u] : std::numeric_limits<double>::quiet_NaN();
    if (std::isnan(oneBar)) {
      SetTradePrices(move, bar.close, next.close);
      FillRates(move, day, nextDay, bar.close, next.close);
      oneBar = std::fabs(ComputeTradeReturnPercent(settings, move, 0, 1, 1, RETURN_RAW_PERCENT, LEVERAGE_ON, 0));
      if (moves.write) moves.write[u] = oneBar;
    }
    movementSum += oneBar;
    if (daysWithData) MarkDay(daysWithData[dayIndex]);

    if (firstEntryDay && nextDay < firstEntryDay) continue;
    if (lastEntryDay && !p.inPosition && nextDay > lastEntryDay) continue;

    if (reportsProgress) {
      if (ProcessorPaused.load()) WaitWhileProcessorPaused();
      if (JobStopRequested.load()) {
        ReportProcessorProgress(PROGRESS_STATUS_LINE, "Stopping...", 0);
        break;
      }
    }

    // A bar on which a ranking or price formula has no value yet is not evaluated.
    c->currentBar = u;
    if (!primed.all && !Primed(u, primed)) continue;

    if (!barStateUnread) ManageEvalContext(c, kConditionsRestore);
    c->currentBar = u;
    if (!p.inPosition) {
      EntryStep(u);
    } else {
      ExitStep(u);
    }
    if (failed) break;
  }
  if (moves.write && !failed) PublishMoves();
  worker.MovementSum += movementSum;
}

void FillDayNumbers(SymbolWorkerState& state) {
  state.dayNumbers.resize(state.bars.size());
  for (size_t i = 0; i < state.bars.size(); ++i) state.dayNumbers[i] = DateIntToDayNumber(state.bars[i].date);
}

// The day numbers of held records, made once with them for every pass and worker.
std::vector<DayNumber>* HeldDayNumbers(const std::vector<PriceRecord>& records) {
  auto days = std::make_unique<std::vector<DayNumber>>(records.size());
  for (size_t i = 0; i < records.size(); ++i) (*days)[i] = DateIntToDayNumber(records[i].date);
  return days.release();
}

// Loads the symbol's bars and their day numbers into the worker's buffers; the count, 0 without
// bars, -1 on failure.
int32_t LoadBars(EvaluationPass& run, SymbolWork& symbol, SymbolWorkerState& state) {
  if (run.PricesInMemory) {
    if (LoadHeldPrices(run, symbol) != 0) return -1;
    state.barData = symbol.HeldBars->data();
    state.dayData = static_cast<const std::vector<DayNumber>*>(symbol.HeldExtra)->data();
    state.barsOfLoad = symbol.HeldLoad;
    return symbol.BarCount;
  }
  // The buffer takes every bar of the file, so a long range is never cut.
  state.barsOfLoad = 0;
  const int32_t capacity = std::max(CountPriceBars(symbol.SymbolIdent), 1);
  state.bars.assign(static_cast<size_t>(capacity), Prices{});
  const int count = ReadPriceBarsInRange(nullptr, symbol.SymbolIdent, nullptr, state.bars.data(), capacity,
                                         run.LoadStartDate, run.LoadEndDate);
  symbol.BarCount = count;
  if (count < 0) return -1;
  state.bars.resize(static_cast<size_t>(count));
  FillDayNumbers(state);
  state.barData = state.bars.data();
  state.dayData = state.dayNumbers.data();
  FreeHashTableOfLists(state.fundamentals);
  symbol.Fundamentals = &state.fundamentals;
  symbol.OwnsFundamentals = 0;
  LoadFundamentalFile(state.fundamentals, symbol.SymbolIdent);
  return count;
}

// Clears every cell of the work series that may hold values (see writtenSlots).
void ClearWrittenSeries(SymbolWorkerState& state) {
  EvalContext* c = state.context;
  const auto cells = static_cast<size_t>(std::max(c->workGlobalLength, 0));
  for (int slot = 0; slot < state.writtenSlots && slot < kWorkGlobalSlots && c->workGlobal[slot]; ++slot) {
    std::memset(static_cast<void*>(c->workGlobal[slot]), 0, sizeof(Values) * cells);
  }
  state.writtenSlots = 0;
  c->seriesWrittenEnd = 0;
}

// Takes in the slots the calls made since the last clearing wrote: those below the call counter
// of the last call that wrote its series (a call read from the kept series in place writes
// none, so a grid whose calls are all kept clears nothing).
void NoteWrittenSeries(SymbolWorkerState& state) {
  state.writtenSlots =
      std::max(state.writtenSlots, std::min(state.context->seriesWrittenEnd, kWorkGlobalSlots));
}

int CompileFormulas(EvaluationPass& run, SymbolWorkerState& state, std::string& errorText) {
  EvalContext* c = state.context;
  FreeSectorSeriesCache(c);
  ManageEvalContext(c, kPoolRewind);
  ManageExpressionNodes(c, kPoolRewind);
  ManagePriceSourceItems(c, kPoolRewind);
  const std::string* texts[kFormulaCount] = {&run.EntryFormula, &run.ExitFormula, &run.RankFormula,
                                             &run.EntryPriceFormula, &run.ExitPriceFormula};
  for (int i = 0; i < kFormulaCount; ++i) {
    state.roots[i] = ManageEvalContext(c, kPoolNext);
    if (!state.roots[i]) {
      errorText = "Unable to allocate a condition node.";
      return 1;
    }
    if (texts[i]->empty()) continue;
    c->stringKind = i == kEntry ? 1 : i == kExit ? 2 : 0;
    char message[kErrorTextSize] = {};
    if (CompileFormula(*texts[i], kCompileRun, message, state.roots[i], c, i == 0 ? 1 : 0) != 0) {
      errorText = message;
      return 1;
    }
  }
  c->stringKind = 0;
  ManageEvalContext(c, kConditionsSave);
  return 0;
}

// Worker states kept between pools. A run job makes its pool anew, and a state made afresh
// allocates its context's pools, work series and buffers again, every page of them faulted in
// by the first symbol; the workers of the next job take the states the last ones left instead.
// A state put back keeps nothing of the data it read (ReleaseContextData); its held-bars marks
// name loads that are never made again. Kept for the life of the process (reachable, not freed
// at exit), at most one per possible worker.
std::mutex KeptStatesLock;
std::vector<SymbolWorkerState*>& KeptStates() {
  static auto* kept = new std::vector<SymbolWorkerState*>();
  return *kept;
}

void KeepWorkerState(SymbolWorkerState* state) {
  ReleaseContextData(state->context);
  FreeHashTableOfLists(state->fundamentals);
  state->compiledFor = nullptr;
  // The shared moves are the job's symbols', freed with them.
  state->sharedMoves = nullptr;
  state->movesCount = 0;
  {
    std::lock_guard<std::mutex> hold(KeptStatesLock);
    if (KeptStates().size() < static_cast<size_t>(kMaxRunWorkers)) {
      KeptStates().push_back(state);
      return;
    }
  }
  delete state;
}

std::shared_ptr<void> MakeWorkerState(RunWorker&) {
  SymbolWorkerState* state = nullptr;
  {
    std::lock_guard<std::mutex> hold(KeptStatesLock);
    if (!KeptStates().empty()) {
      state = KeptStates().back();
      KeptStates().pop_back();
    }
  }
  if (!state) {
    auto made = std::make_unique<SymbolWorkerState>();
    made->context = CreateEvalContext();
    if (!made->context) return nullptr;
    // The work series are made as long as the first symbol's bars and grow with a longer one
    // (ResizeWorkGlobal before each symbol), instead of the context's default length: shorter
    // series are cleared faster.
    made->context->workGlobalLength = 0;
    // The walk reads the work series through WorkSeries() alone: kept calls are read in place.
    made->context->readKeptInPlace = true;
    state = made.release();
  }
  return std::shared_ptr<void>(state, [](void* kept) { KeepWorkerState(static_cast<SymbolWorkerState*>(kept)); });
}

// A symbol without bars counts as done; the event log names it the first time in its run.
void ReportSymbolWithoutPrices(RunController& controller, SymbolWork& symbol) {
  {
    std::lock_guard<std::mutex> lock(controller.Lock);
    if (symbol.NoPricesReported) return;
    symbol.NoPricesReported = 1;
  }
  char text[200];
  std::snprintf(text, sizeof text, kSymbolWithoutPricesText, std::string(FixedText(symbol.Symbol)).c_str());
  LogEvent(EVENT_INFO, text);
}

std::mt19937 SampleGenerator(uint32_t seed, int32_t symbolIdent) {
  std::seed_seq sequence{seed, static_cast<uint32_t>(symbolIdent), 0x5a17u};
  return std::mt19937(sequence);
}

// The returns of the random samples of the symbol, for each combination that takes it in list
// order; the combinations take them when the symbol's trades are handed over.
void DrawRandomTradeSamples(const EvaluationPass& run, const SymbolWork& symbol, const SymbolWorkerState& state,
                            int32_t barsHeldSum, int32_t tradeCount, const TradeDetailRecord& base,
                            std::vector<double>& returns) {
  returns.clear();
  if (!run.Combinations) return;
  const int32_t n = symbol.BarCount;
  const int32_t samples = run.ZRatioCount != 0 ? run.ZRatioCount : run.SymbolCount > 30 ? 20 : 100;
  const int32_t holding = RandomSampleHolding(barsHeldSum, tradeCount, n);
  const int32_t first = state.leadUpBars;
  const int32_t last = n - holding - 1;
  // A symbol too short for the holding period after its lead-up gives no samples.
  if (last < first || samples <= 0) return;
  // The generator as seeded for the symbol: made once with held prices, else here.
  std::mt19937 random = symbol.SampleStart && symbol.SampleSeed == run.RandomSeed
                            ? *symbol.SampleStart
                            : SampleGenerator(run.RandomSeed, symbol.SymbolIdent);
  std::uniform_int_distribution<int32_t> draw(first, last);
  TradeDetailRecord sample = base;
  for (auto& work : *run.Combinations) {
    if (run.OnlyCombination && work.get() != run.OnlyCombination) continue;
    if (!CombinationTakesSymbol(*work, symbol.SymbolIdent)) continue;
    for (int32_t i = 0; i < samples; ++i) {
      const int32_t start = draw(random);
      SetTradePrices(sample, state.barData[start].open, state.barData[start + holding].open);
      returns.push_back(
          ComputeTradeReturnPercent(*run.Settings, sample, 0, 1, 1, RETURN_RAW_PERCENT, LEVERAGE_ON, 0));
    }
  }
}

// Hands one symbol's trades over: the records to the store, the counts to the combinations and
// the totals, the samples to the combinations, in the order the walk made them. `counts` is
// scratch. Called under the controller's Lock, or by the worker that hands a whole pass over.
void HandOver(EvaluationPass& run, RunController& ctl, const SymbolWork& symbol, SymbolTrades& trades,
              CombinationResult& counts, bool stopped) {
  if (!trades.evaluated) return;
  if (run.ResultTemplate) run.ResultTemplate->sym_count += 1;
  // The day index comes from the run's own span, so it is inside the store.
  for (const WalkedTrade& walked : trades.records) (void)run.Store->StoreTrade(walked.slot, walked.record);
  for (const PendingTrade& trade : trades.trades) {
    if (run.Combinations) {
      SetTradeCounts(counts, trade.entry);
      // An invalid exit day has stopped the job with a logged error.
      (void)AccumulateTradeIntoCombinations(*run.Combinations, symbol.SymbolIdent, symbol.Symbol, counts,
                                            trade.entry.ExitDay, run.OnlyCombination);
      RecordBestWorstTrade(*run.Combinations, run.OnlyCombination, run.Settings->RemoveBestWorstTrades, trade.entry);
    }
    PassTotals* t = run.Totals;
    (t ? t->BarsHeldSum : ctl.BarsHeldSum) += trade.entry.BarsHeld;
    (t ? t->TradeCount2 : ctl.TradeCount2) += 1;
    (t ? t->TradeCount : ctl.TradeCount) += 1;
    (t ? t->ReturnSum : ctl.ReturnSum) += trade.gainloss;
    (t ? t->ReturnSquareSum : ctl.ReturnSquareSum) += trade.gainloss * trade.gainloss;
  }
  if (!stopped && !trades.trades.empty() && run.Combinations && !trades.samples.empty()) {
    const size_t per = trades.samples.size();
    size_t taking = 0;
    for (auto& work : *run.Combinations) {
      if (run.OnlyCombination && work.get() != run.OnlyCombination) continue;
      if (CombinationTakesSymbol(*work, symbol.SymbolIdent)) ++taking;
    }
    const size_t each = taking ? per / taking : 0;
    size_t at = 0;
    for (auto& work : *run.Combinations) {
      if (run.OnlyCombination && work.get() != run.OnlyCombination) continue;
      if (!CombinationTakesSymbol(*work, symbol.SymbolIdent)) continue;
      for (size_t i = 0; i < each; ++i) {
        const double ret = trades.samples[at++];
        work->RandomSum += ret;
        work->RandomSumSquares += ret * ret;
        work->RandomCount += 1;
      }
    }
  }
  trades.Clear();
}

// Counts one symbol of a filed pass; the worker that files the last one hands every symbol's
// trades over in the pass's order. Nobody else touches the pass's store, combinations or totals
// until its symbols are all finished.
void FileSymbol(EvaluationPass& run, RunController& ctl, SymbolWorkerState& state) {
  if (!run.Filing->Filed()) return;
  bool stopped = false;
  {
    std::lock_guard<std::mutex> lock(ctl.Lock);
    stopped = ctl.StopRequested != 0;
  }
  std::vector<SymbolTrades>& all = run.Filing->Symbols();
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i].symbol) HandOver(run, ctl, *all[i].symbol, all[i], state.counts, stopped);
  }
}

// Inserts `entry` into a list ordered by Key (before older entries with an equal key); returns
// its position.
size_t InsertByKey(std::vector<BestWorstEntry>& list, const BestWorstEntry& entry) {
  auto at = std::lower_bound(list.begin(), list.end(), entry.Key,
                             [](const BestWorstEntry& e, int32_t key) { return e.Key < key; });
  return static_cast<size_t>(list.insert(at, entry) - list.begin());
}

// Offers an entry to a worst list: kept when the list has room or its largest return is above
// the entry's; the list's previous largest then goes when the list holds too many.
bool OfferToWorst(std::vector<BestWorstEntry>& worst, size_t keep, const BestWorstEntry& entry) {
  if (worst.size() >= keep && !(worst.back().Return > entry.Return)) return false;
  const size_t at = InsertByKey(worst, entry);
  if (worst.size() > keep) worst.erase(worst.begin() + static_cast<std::ptrdiff_t>(at + 1 == worst.size() ? at - 1 : worst.size() - 1));
  return true;
}

}  // namespace

namespace {
std::atomic<bool> keepSeries{true};
}  // namespace

void SetSeriesKeeping(bool keep) { keepSeries = keep; }

void SymbolTrades::Clear() {
  evaluated = false;
  records.clear();
  trades.clear();
  samples.clear();
}

void PassFiling::Start(int32_t firstItem, int32_t count) {
  firstItem_ = firstItem;
  symbols_.resize(static_cast<size_t>(std::max(count, 0)));
  for (SymbolTrades& s : symbols_) {
    s.Clear();
    s.symbol = nullptr;
  }
  left_.store(count, std::memory_order_relaxed);
}

SymbolTrades* PassFiling::Of(int32_t item) {
  const int32_t at = item - firstItem_;
  return at >= 0 && static_cast<size_t>(at) < symbols_.size() ? &symbols_[static_cast<size_t>(at)] : nullptr;
}

void LoadEvaluationPassSettings(EvaluationPass& run) {
  run.UseTolvSettings = ReadProgramIniInt("Morvelandium", "UseTolvSettings");
  run.ZRatioCount = ReadProgramIniInt("Morvelandium", "ZRatioCount");
  run.RandomSeed = NextRandomSeed();
}

bool CombinationTakesSymbol(const CombinationWork& work, int32_t symbolIdent) {
  return work.SectorIdent == 0 || work.htSymbols.contains(symbolIdent);
}

int32_t RandomSampleHolding(int32_t barsHeldSum, int32_t tradeCount, int32_t barCount) {
  double holding = tradeCount != 0 ? RoundToDecimals(SafeDivide(barsHeldSum, tradeCount), 0) : barCount / 3;
  holding = std::min<double>(holding, barCount - 2);
  holding = std::max<double>(holding, 1);
  return static_cast<int32_t>(holding);
}

int AccumulateTradeIntoCombinations(CombinationWorkList& list, int32_t symbolIdent, const char* symbol,
                                    const CombinationResult& k, DayNumber exitDay, CombinationWork* only) {
  std::string monthKey, yearKey;
  if (!MakePeriodKeys(exitDay, monthKey, yearKey)) {
    char text[320];
    std::snprintf(text, sizeof text, kInvalidDateText, exitDay, symbol);
    LogEvent(EVENT_INFO | EVENT_ERROR, text);
    JobFailed = 1;
    JobErrorText.Set(text);
    JobStopRequested = 1;
    return 1;
  }
  for (auto& work : list) {
    if (only && work.get() != only) continue;
    if (!CombinationTakesSymbol(*work, symbolIdent)) continue;
    CombinationResult& row = *work->Result;
    row.numtrades += k.numtrades;
    row.numgain += k.numgain;
    row.numloss += k.numloss;
    row.avggain += k.avggain;
    row.avgloss += k.avgloss;
    row.avgtrade += k.avgtrade;
    row.gaindays += k.gaindays;
    row.lossdays += k.lossdays;
    row.days += k.days;
    row.gainend += k.gainend;
    row.lossend += k.lossend;
    row.totend += k.totend;
    row.raw_spd += k.raw_spd;
    row.numlimit += k.numlimit;
    RunningStatsAdd(work->TradeStats, k.avgtrade);
    AddTradePeriodReturn(*work, monthKey, yearKey, k.avgtrade);
  }
  return 0;
}

void RecordBestWorstTrade(CombinationWorkList& list, CombinationWork* only, int32_t keep, const BestWorstEntry& trade) {
  if (keep <= 0) return;
  const size_t n = static_cast<size_t>(keep);
  for (auto& work : list) {
    if (only && work.get() != only) continue;
    if (!CombinationTakesSymbol(*work, trade.SymbolIdent)) continue;
    std::vector<BestWorstEntry>& best = work->BestTrades;
    if (best.size() < n || best.front().Return < trade.Return) {
      const size_t at = InsertByKey(best, trade);
      if (best.size() > n) {
        // The entry that was smallest before the insertion moves on to the worst list.
        const size_t previous = at == 0 ? 1 : 0;
        const BestWorstEntry out = best[previous];
        best.erase(best.begin() + static_cast<std::ptrdiff_t>(previous));
        OfferToWorst(work->WorstTrades, n, out);
      }
      continue;
    }
    OfferToWorst(work->WorstTrades, n, trade);
  }
}

int SymbolHasPricesInPeriod(const EvaluationPass& run, SymbolWork& symbol, int32_t holdPrices) {
  if (holdPrices) {
    if (LoadHeldPrices(run, symbol) != 0) return -1;
    const auto* held = static_cast<const std::vector<PriceRecord>*>(symbol.HeldPrices);
    return !held->empty() && held->back().date >= run.EvaluationStartDate ? 1 : 0;
  }
  std::vector<PriceRecord> records;
  const int count =
      ReadPriceRecordsInRange(nullptr, symbol.SymbolIdent, nullptr, run.EvaluationStartDate, run.LoadEndDate, records);
  return count < 0 ? -1 : count > 0 ? 1 : 0;
}

int LoadHeldPrices(const EvaluationPass& run, SymbolWork& symbol) {
  if (symbol.HeldPrices) return 0;
  auto records = std::make_unique<std::vector<PriceRecord>>();
  const int count =
      ReadPriceRecordsInRange(nullptr, symbol.SymbolIdent, nullptr, run.LoadStartDate, run.LoadEndDate, *records);
  if (count < 0) return 1;
  static std::atomic<uint64_t> loads{0};
  symbol.BarCount = static_cast<int32_t>(records->size());
  symbol.HeldExtra = HeldDayNumbers(*records);
  symbol.HeldPrices = records.release();
  symbol.HeldLoad = ++loads;
  const auto* held = static_cast<const std::vector<PriceRecord>*>(symbol.HeldPrices);
  auto bars = std::make_shared<std::vector<Prices>>(held->size());
  for (size_t i = 0; i < held->size(); ++i) PriceRecordToDailyBar((*held)[i], (*bars)[i]);
  symbol.HeldBars = std::move(bars);
  symbol.KeptSeries = std::make_shared<SeriesCache>();
  symbol.HeldMoves = std::make_shared<SharedMoves>();
  symbol.SampleStart = std::make_shared<const std::mt19937>(SampleGenerator(run.RandomSeed, symbol.SymbolIdent));
  symbol.SampleSeed = run.RandomSeed;
  if (!symbol.Fundamentals) {
    auto* table = new FundamentalSeries();
    LoadFundamentalFile(*table, symbol.SymbolIdent);
    symbol.Fundamentals = table;
    symbol.OwnsFundamentals = 1;
  }
  return 0;
}

void ReleaseHeldPrices(SymbolWork& symbol) {
  delete static_cast<std::vector<PriceRecord>*>(symbol.HeldPrices);
  symbol.HeldPrices = nullptr;
  delete static_cast<std::vector<DayNumber>*>(symbol.HeldExtra);
  symbol.HeldExtra = nullptr;
  symbol.HeldLoad = 0;
  symbol.KeptSeries.reset();
  symbol.HeldBars.reset();
  symbol.HeldMoves.reset();
  symbol.SampleStart.reset();
  if (symbol.OwnsFundamentals && symbol.Fundamentals) {
    FreeHashTableOfLists(*symbol.Fundamentals);
    delete symbol.Fundamentals;
  }
  symbol.Fundamentals = nullptr;
  symbol.OwnsFundamentals = 0;
}

SymbolOutcome EvaluateRunSymbol(RunWorker& worker, SymbolWork& symbol, std::string& errorText, EvaluationPass& run) {
  auto* state = static_cast<SymbolWorkerState*>(worker.State.get());
  if (!state || !state->context) {
    errorText = "Unable to create an evaluation context.";
    return SymbolOutcome::Failed;
  }
  RunController& ctl = *worker.Controller;
  // The symbol's trades go to the pass's filing, or to the worker's own list handed over at once.
  SymbolTrades* filed = run.Filing ? run.Filing->Of(worker.Item) : nullptr;
  SymbolTrades& out = filed ? *filed : state->own;
  out.Clear();
  out.symbol = &symbol;
  const int32_t count = LoadBars(run, symbol, *state);
  if (count < 0) return SymbolOutcome::LoadFailed;
  if (count == 0) {
    ReportSymbolWithoutPrices(ctl, symbol);
    if (filed) FileSymbol(run, ctl, *state);
    return SymbolOutcome::NoBars;
  }

  EvalContext* c = state->context;
  RunSymbol& rs = state->runSymbol;
  rs.ident = symbol.SymbolIdent;
  CopyFixedText(rs.symbolText, FixedText(symbol.Symbol));
  rs.exchange = symbol.ExchangeIdent;
  rs.prices = const_cast<Prices*>(state->barData);
  rs.barCount = count;
  rs.fundamentals = symbol.Fundamentals;
  rs.securityKind = static_cast<uint8_t>(SecurityKindIndex(symbol.SecurityKind));
  rs.pointValue = symbol.PointValue;
  rs.margin = symbol.Margin;
  rs.minTick = symbol.MinTick;
  rs.lotSize = symbol.LotSize;
  c->symbol = &rs;
  c->prices = const_cast<Prices*>(state->barData);
  c->tradeSettings = const_cast<TradeSettings*>(run.Settings);
  CopyFixedText(c->currentSector, run.CurrentSector);
  // Bars held for the run are the same for every combination: their series are kept.
  const bool held = state->barsOfLoad != 0 && state->barsOfLoad == symbol.HeldLoad;
  c->seriesCache = held && keepSeries.load(std::memory_order_relaxed) ? symbol.KeptSeries.get() : nullptr;
  struct ForgetCache {
    EvalContext* context;
    ~ForgetCache() { context->seriesCache = nullptr; }
  } forgetCache{c};
  // Kept series shown in the slots belong to the last symbol: every slot is its own series
  // again before anything clears, grows or recomputes them.
  ForgetKeptSlots(c);
  c->errorFlag = 0;
  const int32_t lengthBefore = c->workGlobalLength;
  if (ResizeWorkGlobal(c, count) != 0) {
    errorText = "Unable to allocate the work series.";
    return SymbolOutcome::Failed;
  }
  // Series made anew by the resize hold whatever the allocator left in them.
  if (c->workGlobalLength != lengthBefore) state->writtenSlots = kWorkGlobalSlots;
  const bool compiling = worker.NeedsCompile || state->compiledFor != &run || state->compiledSerial != run.Serial;
  if (c->mayLeaveCellsUnwritten) {
    // The compiled calls rewrite every cell they and the walk read (see mayLeaveCellsUnwritten):
    // the series are cleared only where a call may not.
    for (int slot = 0; slot < kWorkGlobalSlots && c->workGlobal[slot]; ++slot) {
      std::memset(static_cast<void*>(c->workGlobal[slot]), 0, sizeof(Values) * static_cast<size_t>(count));
    }
  } else if (compiling) {
    // A compile starts from cleared series, as a compile that meets a call that does not
    // rewrite its cells needs. Only the series written since they were last cleared are cleared.
    ClearWrittenSeries(*state);
  }

  if (compiling) {
    state->compiledFor = nullptr;
    const int failed = CompileFormulas(run, *state, errorText);
    NoteWrittenSeries(*state);
    if (failed != 0) return SymbolOutcome::FormulaFailed;
    worker.NeedsCompile = 0;
    state->compiledFor = &run;
    state->compiledSerial = run.Serial;
  } else {
    c->errorFlag = 0;
    ManagePriceSourceItems(c, kSourcesReload);
    NoteWrittenSeries(*state);
    if (c->errorFlag) {
      errorText = c->errorText;
      return SymbolOutcome::FormulaFailed;
    }
  }
  out.evaluated = true;
  Walk walk(run, worker, symbol, *state, out);
  walk.Run();
  NoteWrittenSeries(*state);  // calls the walk made at its bars
  if (walk.tradesOfSymbol > 0) {
    // The detail of the walk's last trade, the last record of the symbol's list.
    DrawRandomTradeSamples(run, symbol, *state, walk.barsHeldOfSymbol, walk.tradesOfSymbol,
                           out.records.back().record.Detail, out.samples);
  }

  if (filed) {
    FileSymbol(run, ctl, *state);
  } else {
    // Handed over at once under one hold of the Lock, in the order in which the walk made them.
    std::lock_guard<std::mutex> lock(ctl.Lock);
    HandOver(run, ctl, symbol, out, state->counts, ctl.StopRequested != 0);
  }
  return SymbolOutcome::Done;
}

void AttachSymbolEvaluation(RunController& controller, EvaluationPass& run) {
  controller.MakeWorkerState = MakeWorkerState;
  controller.EvaluateSymbol = [&run](RunWorker& worker, SymbolWork& symbol, std::string& errorText) {
    return EvaluateRunSymbol(worker, symbol, errorText, run);
  };
}

}  // namespace mv
