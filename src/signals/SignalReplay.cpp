#include "signals/SignalReplay.h"

#include <algorithm>
#include <cstring>

#include "core/FixedText.h"
#include "core/JobControl.h"
#include "core/Keywords.h"
#include "formula/Compile.h"
#include "formula/EvalContext.h"
#include "formula/Evaluate.h"
#include "formula/PriceSwitches.h"
#include "run/CurrencyRates.h"
#include "run/FillPrices.h"
#include "run/PositionSizing.h"
#include "run/TradeReturns.h"

namespace mv {

void SymbolSignals::Clear() {
  lines.clear();
  trades.clear();
  hasRunDateBar = false;
  heldAtEnd = false;
  lastDate = 0;
}

namespace {

enum ReplayFormula { kEntryTree = 0, kExitTree, kRankTree, kEntryPriceTree, kExitPriceTree, kReplayFormulas };

ExpressionNode* ValueOf(const ConditionNode* root) { return root ? root->left : nullptr; }

double EvaluatePriceAtBar(void* evaluator, ExpressionNode* formula, void* /*evalData*/, int32_t bar) {
  return EvaluateParameterAtBar(bar, formula, static_cast<EvalContext*>(evaluator));
}

}  // namespace

struct SignalReplayer::State {
  EvalContext* context = nullptr;
  SignalReplaySystem system;
  TradeSettings settings{};
  bool compiled = false;
  ConditionNode* roots[kReplayFormulas] = {};
  RunSymbol runSymbol;
  std::vector<DayNumber> days;  // the day of each bar, reused from symbol to symbol

  // The fill test's view of the bar being replayed.
  FillContext fill;
  int32_t exitPriceSet = 0;
  double exitPrice = 0;
  int32_t exitNoAdjust = 0;

  // The open position.
  bool inPosition = false;
  bool atStart = true;
  int32_t entryBar = 0;
  double entryPrice = 0;
  int32_t entryNoAdjust = 0;
  double entryRank = 0;
  double highestHigh = 0, highestClose = 0, lowestLow = 0, lowestClose = 0;

  ~State() { FreeEvalContext(context); }

  struct Pass;

  int Compile(std::string& error);
  void Publish() {
    context->entryPrice = entryPrice;
    context->highPrice = highestHigh;
    context->trailHigh = highestClose;
    context->lowPrice = lowestLow;
    context->trailLow = lowestClose;
  }
  void Track(const Prices& bar) {
    highestHigh = std::max(highestHigh, bar.high);
    highestClose = std::max(highestClose, bar.close);
    lowestLow = std::min(lowestLow, bar.low);
    lowestClose = std::min(lowestClose, bar.close);
    Publish();
  }
};

int SignalReplayer::State::Compile(std::string& error) {
  EvalContext* c = context;
  FreeSectorSeriesCache(c);
  ManageEvalContext(c, kPoolRewind);
  ManageExpressionNodes(c, kPoolRewind);
  ManagePriceSourceItems(c, kPoolRewind);
  const std::string* texts[kReplayFormulas] = {&system.entryFormula, &system.exitFormula, &system.rankFormula,
                                               &system.entryPriceFormula, &system.exitPriceFormula};
  for (int i = 0; i < kReplayFormulas; ++i) {
    roots[i] = ManageEvalContext(c, kPoolNext);
    if (!roots[i]) {
      error = "Unable to allocate a condition node.";
      return 1;
    }
    if (texts[i]->empty()) continue;
    c->stringKind = i == kEntryTree ? 1 : i == kExitTree ? 2 : 0;
    char message[kErrorTextSize] = {};
    if (CompileFormula(*texts[i], kCompileRun, message, roots[i], c, i == kEntryTree ? 1 : 0) != 0) {
      c->stringKind = 0;
      error = message;
      return 1;
    }
  }
  c->stringKind = 0;
  ManageEvalContext(c, kConditionsSave);
  return 0;
}

SignalReplayer::SignalReplayer() : state_(std::make_unique<State>()) {
  state_->context = CreateEvalContext();
  // The work series grow to the longest symbol's bars instead of the context's default length.
  if (state_->context) state_->context->workGlobalLength = 0;
}

SignalReplayer::~SignalReplayer() = default;

void SignalReplayer::StartSystem(const SignalReplaySystem& system, const TradeSettings& settings) {
  state_->system = system;
  state_->settings = settings;
  state_->compiled = false;
}

namespace {

// The kind, contract values and margin of a trade detail record, as the run's trades get them.
void FillTradeKind(TradeDetailRecord& d, const SymbolWork& s, const TradeSettings& settings, int32_t isShort) {
  const int32_t k = SecurityKindIndex(s.SecurityKind);
  d.product = k;
  d.ls[0] = isShort ? 'S' : 'L';
  d.spread = s.Spread;
  if (k == SECURITY_KIND_FUTURE) {
    d.pointval = s.PointValue;
    d.margin = s.Margin;
    d.mintick = s.MinTick;
    d.lotsize = s.LotSize;
  } else if (k == SECURITY_KIND_FOREX) {
    d.margin = s.Margin;
    d.mintick = s.MinTick;
    d.lotsize = s.LotSize;
    d.ctc = s.CarryValue;
  } else if (!isShort) {
    if (!settings.LongMarginDisabled[k] && !settings.LongFullLeverageDisabled[k]) d.margin = settings.LongInitialMargin;
  } else if (settings.ShortFullLeverage[k]) {
    d.margin = settings.ShortInitialMargin;
  }
}

// Fields 6, 7 and 21 to 23 (and the raw exit price) of a line from the trade's prices: the
// returns on raw prices and on prices moved by slippage and spread.
void PriceTrade(SignalFileRecord& r, const SymbolWork& s, const TradeSettings& settings, int32_t isShort,
                DayNumber entryDay, DayNumber exitDay, double entry, double exit, int32_t entryNoAdjust,
                int32_t exitNoAdjust) {
  TradeDetailRecord d;
  std::memset(&d, 0, sizeof d);
  FillTradeKind(d, s, settings, isShort);
  SetTradePrices(d, entry, exit);
  const int32_t k = SecurityKindIndex(s.SecurityKind);
  if (k == SECURITY_KIND_FOREX) {
    const std::string account(FixedText(settings.AccountCurrency));
    const std::string layout(FixedText(settings.ForexSymbolLayout));
    d.entryrate = GetConversionRate(s.Symbol, account, entryDay, layout, isShort, entry);
    d.exitrate = GetConversionRate(s.Symbol, account, exitDay, layout, isShort, exit);
  }
  r.entryPrice = entry;
  // Where the Trade Settings size a position at nothing, the gains are measured on a position of
  // one share, contract or lot at the entry price: a percent of its entry value, not of 0.
  const double oneUnit = ComputePositionAmount(0, 1, 1, settings) > 0
                            ? 0
                            : ComputePositionCost(0, 1, 1, isShort, entry, settings, k, d.margin, d.entryrate,
                                                  d.lotsize, 1, 1);
  const TradeSettings sized = SettingsSizedAtEntryValue(settings, oneUnit);
  r.gainPercent = ComputeTradeReturnPercent(sized, d, 0, 1, 1, RETURN_RAW_PERCENT, LEVERAGE_ON, 0);
  if (entryNoAdjust) d.no_en_adj[0] = '1';
  if (exitNoAdjust) d.no_ex_adj[0] = '1';
  ApplySlippageAndSpread(&d, settings, entryNoAdjust ? '1' : 0, exitNoAdjust ? '1' : 0, 0);
  r.adjustedGainPercent = ComputeTradeReturnPercent(sized, d, 0, 1, 1, RETURN_ADJUSTED_PERCENT, LEVERAGE_ON, 0);
  r.adjustedEntryPrice = d.adjentry;
  r.adjustedExitPrice = d.adjexit;
}

const char* OrderLetter(int32_t order) { return order == ORDER_LIMIT ? "L" : order == ORDER_STOP ? "S" : "M"; }

}  // namespace

// One symbol's replay: the symbol, its bars and what the replay writes, with the values every
// bar's step reads.
struct SignalReplayer::State::Pass {
  State& s;
  EvalContext* c;
  const SymbolWork& security;
  const std::string& description;
  const Prices* bars;
  int32_t n;
  const SignalReplayDays& days;
  SymbolSignals& out;
  std::string& error;
  const SignalReplaySystem& sys;
  const TradeSettings& settings;
  const int32_t isShort;
  const bool tracksPositions;
  const bool hasRank;
  const DayNumber* day = nullptr;
  ExpressionNode* rankNode = nullptr;
  ExpressionNode* entryPriceNode = nullptr;
  ExpressionNode* exitPriceNode = nullptr;
  bool rankPrimed = false, entryPricePrimed = false, exitPricePrimed = false;
  std::string symbol;
  std::string product;

  // What a bar's step leaves the bar loop to do.
  enum class Next { Bar, EndSymbol, Failed };

  Pass(State& state, const SymbolWork& sec, const std::string& desc, const Prices* b, int32_t count,
       const SignalReplayDays& d, SymbolSignals& o, std::string& e)
      : s(state), c(state.context), security(sec), description(desc), bars(b), n(count), days(d), out(o), error(e),
        sys(state.system), settings(state.settings), isShort(state.system.isShort ? 1 : 0),
        tracksPositions(!state.system.exitFormula.empty()), hasRank(!state.system.rankFormula.empty()) {}

  // The formula engine's view of the symbol, its work series cleared and the formulas compiled
  // (the first symbol) or their price sources reloaded.
  bool PrepareContext() {
    RunSymbol& rs = s.runSymbol;
    rs.ident = security.SymbolIdent;
    CopyFixedText(rs.symbolText, FixedText(security.Symbol));
    rs.exchange = security.ExchangeIdent;
    rs.prices = const_cast<Prices*>(bars);
    rs.barCount = n;
    rs.fundamentals = security.Fundamentals;
    rs.securityKind = static_cast<uint8_t>(SecurityKindIndex(security.SecurityKind));
    rs.pointValue = security.PointValue;
    rs.margin = security.Margin;
    rs.minTick = security.MinTick;
    rs.lotSize = security.LotSize;
    c->symbol = &rs;
    c->prices = const_cast<Prices*>(bars);
    c->tradeSettings = &s.settings;
    CopyFixedText(c->currentSector, sys.sector);
    c->seriesCache = nullptr;
    c->errorFlag = 0;
    if (ResizeWorkGlobal(c, n) != 0) {
      error = "Unable to allocate the work series.";
      return false;
    }
    for (int slot = 0; slot < kWorkGlobalSlots && c->workGlobal[slot]; ++slot) {
      std::memset(static_cast<void*>(c->workGlobal[slot]), 0, sizeof(Values) * static_cast<size_t>(n));
    }
    if (!s.compiled) {
      if (s.Compile(error) != 0) return false;
      s.compiled = true;
    } else {
      ManagePriceSourceItems(c, kSourcesReload);
      if (c->errorFlag) {
        error = c->errorText;
        return false;
      }
    }
    return true;
  }

  // The bars' days, the fill test's view of the bars, no position, and the ranking and price
  // formulas not yet primed.
  void PrepareBars() {
    s.days.resize(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) s.days[static_cast<size_t>(i)] = DateIntToDayNumber(bars[i].date);
    day = s.days.data();

    s.fill = FillContext{};
    s.fill.prices = bars;
    s.fill.barCount = n;
    s.fill.securityKind = SecurityKindIndex(security.SecurityKind);
    s.fill.tick = security.MinTick;
    s.fill.errorFlag = &c->errorFlag;
    s.fill.exitPriceSet = &s.exitPriceSet;
    s.fill.exitPrice = &s.exitPrice;
    s.fill.exitNoAdjust = &s.exitNoAdjust;
    s.fill.evaluate = EvaluatePriceAtBar;
    s.fill.evaluator = c;
    c->shortTrade = isShort;

    s.inPosition = false;
    s.atStart = true;
    s.entryBar = 0;
    s.entryPrice = 0;
    s.entryNoAdjust = 0;
    s.entryRank = 0;

    rankNode = ValueOf(s.roots[kRankTree]);
    entryPriceNode = ValueOf(s.roots[kEntryPriceTree]);
    exitPriceNode = ValueOf(s.roots[kExitPriceTree]);
    rankPrimed = !rankNode;
    entryPricePrimed = !entryPriceNode;
    exitPricePrimed = !exitPriceNode;
    symbol = std::string(FixedText(security.Symbol));
    SecurityKindName(SecurityKindIndex(security.SecurityKind), product);
  }

  // Every bar in turn: a held position's exit or holding, else an entry.
  ReplayOutcome ReplayBars() {
    for (int32_t u = 0; u < n; ++u) {
      if (ProcessorPaused.load(std::memory_order_relaxed) && WaitWhileProcessorPaused() != 0) {
        return ReplayOutcome::Stopped;
      }
      if (JobStopRequested.load(std::memory_order_relaxed)) return ReplayOutcome::Stopped;
      const bool last = u == n - 1;
      const bool runDateBar = day[u] == days.runDay;
      if (runDateBar) out.hasRunDateBar = true;
      const DayNumber nextDay = last ? day[u] + 1 : day[u + 1];
      if (days.portfolioStartDay && nextDay < days.portfolioStartDay) continue;
      if (!Primed(u, last)) continue;

      ManageEvalContext(c, kConditionsRestore);
      c->currentBar = u;
      const Next next = s.inPosition ? HeldBar(u, last, runDateBar) : FlatBar(u, last, runDateBar);
      if (next == Next::Failed) return ReplayOutcome::Failed;
      if (next == Next::EndSymbol) break;
    }
    c->symbol = nullptr;
    return ReplayOutcome::Done;
  }

  // A bar on which a ranking or price formula has not yet had a value is not replayed; the
  // price formulas are not asked on the last bar, which has no next bar to fill on.
  bool Primed(int32_t u, bool last) {
    c->currentBar = u;
    for (auto [node, flag] : {std::pair{rankNode, &rankPrimed}, std::pair{entryPriceNode, &entryPricePrimed},
                              std::pair{exitPriceNode, &exitPricePrimed}}) {
      if (*flag || (last && node != rankNode)) continue;
      c->errorFlag = 0;
      EvaluateParameterAtBar(u, node, c);
      if (c->errorFlag) return false;
      *flag = true;
    }
    return true;
  }

  // Whether and at what price the held position leaves on this bar.
  struct ExitAnswer {
    bool exits = false;
    bool intraday = false;
    double price = 0;
    int32_t noAdjust = 0;
  };

  // The exit formula asked at bar u, and the exit's fill priced; false when the formula fails.
  bool AskExit(int32_t u, bool last, ExitAnswer& a) {
    c->daysHeld = u - s.entryBar + 1;
    s.exitPriceSet = 0;
    s.exitPrice = 0;
    s.exitNoAdjust = 0;
    c->errorFlag = 0;
    int32_t decision = EvaluateConditionTree(s.roots[kExitTree], c);
    if (decision < 0) {
      error = kExitEvaluationFailureText;
      return false;
    }
    if (decision && c->gtcFilled) {
      // The exit formula's own order filled during the bar.
      a.intraday = a.exits = true;
      a.price = c->gtcPrice;
    } else if (decision || sys.exitOrder != ORDER_MARKET) {
      if (sys.exitOrder == ORDER_MARKET && last) {
        a.exits = true;  // leaves on the next bar at its price
      } else {
        s.fill.currentBar = u;
        c->errorFlag = 0;
        const int priced = ComputeExitFillPrice(&a.price, s.fill, exitPriceNode, nullptr, sys.exitOrder, &a.noAdjust,
                                                &settings, isShort, 0, &decision);
        if (priced == 0) {
          a.exits = true;
          a.intraday = sys.exitOrder != ORDER_MARKET && s.exitPriceSet;
        }
      }
    }
    return true;
  }

  // A bar with a position held: its exit, the run date's lines, or the holding tracked.
  Next HeldBar(int32_t u, bool last, bool runDateBar) {
    const Prices& bar = bars[u];
    ExitAnswer a;
    if (!AskExit(u, last, a)) return Next::Failed;
    if (a.exits && !sys.useFirst && s.atStart) {
      // The trade opened on a signal that was already there when the data began.
      s.atStart = false;
      s.inPosition = false;
      return Next::Bar;
    }
    if (a.exits && (a.intraday || !last)) {
      ClosedTrade(u, runDateBar, a);
      s.inPosition = false;
      return Next::Bar;
    }
    if (last && !runDateBar) {
      // No bar on the run date: neither the exit nor the holding can be priced.
      if (!a.exits) s.Track(bar);
      out.heldAtEnd = true;
      return Next::EndSymbol;
    }
    if (last && !a.exits && !sys.useFirst && s.atStart) {
      // Opened on a signal that was already there when the data began: its exit drops it, so
      // it is no position to hold either.
      return Next::Bar;
    }
    if (last) {
      RunDatePosition(u, a.exits);
      return Next::Bar;
    }
    s.Track(bar);  // held through the bar
    return Next::Bar;
  }

  // A closed trade: on this bar when it closed intraday, else at the next bar; its line when it
  // is recent, and an intraday exit's line on the run date.
  void ClosedTrade(int32_t u, bool runDateBar, ExitAnswer& a) {
    const DayNumber entryDay = day[s.entryBar];
    const DateInt entryDate = bars[s.entryBar].date;
    const int32_t entryAdjusted = s.entryNoAdjust ? 0 : 1;
    const int32_t exitBar = a.intraday ? u : u + 1;
    if (!a.intraday && sys.exitOrder != ORDER_MARKET) a.price = bars[exitBar].open;
    if (!a.intraday) a.noAdjust = 0;
    const DateInt exitDate = bars[exitBar].date;
    Trade(entryDay - days.firstDay, entryDate, exitDate, 0, a.intraday ? 1 : 0);
    if (days.runDay - entryDay < kSignalRecentTradeDays) {
      SignalLine& l = Line('O', u);
      SignalFileRecord& r = l.record;
      PriceTrade(r, security, settings, isShort, entryDay, day[exitBar], s.entryPrice, a.price, s.entryNoAdjust,
                 a.noAdjust);
      r.entryDate = entryDate;
      r.priority = sys.priority;
      r.orderType.clear();
      r.exitDate = exitDate;
      r.exitPrice = a.price;
      r.entryAdjusted = entryAdjusted;
      r.exitAdjusted = a.noAdjust ? 0 : 1;
      r.barsHeld = exitBar - s.entryBar;
      l.key = SelectionKey{'O', exitDate, symbol, sys.name, sys.sector};
    }
    if (a.intraday && runDateBar) {
      SignalLine& l = Line('X', u);
      SignalFileRecord& r = l.record;
      PriceTrade(r, security, settings, isShort, entryDay, day[u], s.entryPrice, a.price, s.entryNoAdjust, a.noAdjust);
      r.entryDate = entryDate;
      r.orderType = "I";
      r.entryAdjusted = 0;
      r.barsHeld = u - s.entryBar;
      l.key = SelectionKey{'S', 0, symbol, sys.name, sys.sector};
    }
  }

  // The run date's bar: an exit on the next bar (X), or the position stays (P); both are
  // valued at the run date's close.
  void RunDatePosition(int32_t u, bool exits) {
    const DayNumber entryDay = day[s.entryBar];
    const DateInt entryDate = bars[s.entryBar].date;
    const int32_t entryAdjusted = s.entryNoAdjust ? 0 : 1;
    SignalLine& l = Line(exits ? 'X' : 'P', u);
    SignalFileRecord& r = l.record;
    PriceTrade(r, security, settings, isShort, entryDay, day[u], s.entryPrice, bars[u].close, s.entryNoAdjust, 0);
    r.entryDate = entryDate;
    r.priority = exits ? 0 : sys.priority;
    r.orderType = OrderLetter(sys.exitOrder);
    r.orderPrice = OrderPrice(exitPriceNode, sys.exitOrder, u);
    r.entryAdjusted = entryAdjusted;
    r.barsHeld = u - s.entryBar;
    if (exits) {
      l.key = SelectionKey{'S', 0, symbol, sys.name, sys.sector};
      Trade(entryDay - days.firstDay, entryDate, kSignalExitNextDay, 1, 0);
      s.inPosition = false;
    } else {
      l.key = SelectionKey{'P', entryDate, symbol, sys.name, sys.sector};
      Trade(entryDay - days.firstDay, entryDate, 0, 1, 0);
      out.heldAtEnd = true;
    }
  }

  // A bar without a position: the entry formula asked, and an entry opened or, on the run
  // date's bar, ordered for tomorrow.
  Next FlatBar(int32_t u, bool last, bool runDateBar) {
    c->errorFlag = 0;
    const int result = EvaluateConditionTree(s.roots[kEntryTree], c);
    if (result < 0) {
      error = kEntryEvaluationFailureText;
      return Next::Failed;
    }
    if (!sys.useFirst && s.atStart && !c->errorFlag) {
      if (result == 0) {
        s.atStart = false;
        return Next::Bar;
      }
    } else if (result == 0 || c->errorFlag) {
      return Next::Bar;
    }
    double rank = 0;
    if (hasRank) {
      c->errorFlag = 0;
      rank = EvaluateParameterAtBar(u, rankNode, c);
    }
    if (!last) {
      OpenPosition(u, rank);
      return Next::Bar;
    }
    if (!runDateBar) return Next::Bar;
    // A signal already there when the data began is not taken as an entry (see the exit).
    if (!sys.useFirst && s.atStart) return Next::Bar;
    RunDateEntry(u, rank);
    return Next::Bar;
  }

  // An entry filled on the next bar: the position opened there, when its fill has a price.
  void OpenPosition(int32_t u, double rank) {
    double price = 0;
    int32_t noAdjust = 0;
    s.fill.currentBar = u;
    if (ComputeEntryFillPrice(&price, s.fill, entryPriceNode, nullptr, sys.entryOrder, &noAdjust, &settings,
                              isShort) != 0) {
      return;
    }
    s.entryBar = u + 1;
    s.entryPrice = price;
    s.entryNoAdjust = noAdjust;
    s.entryRank = rank;
    s.highestHigh = s.highestClose = s.lowestLow = s.lowestClose = price;
    s.Publish();
    if (tracksPositions) s.inPosition = true;
  }

  // An entry signalled on the run date's bar: tomorrow's order.
  void RunDateEntry(int32_t u, double rank) {
    double price = 0;
    if (sys.entryOrder != ORDER_MARKET) {
      int32_t noAdjust = 0;
      s.fill.currentBar = u;
      c->errorFlag = 0;
      if (EvaluateEntryPriceFormula(&price, s.fill, entryPriceNode, nullptr, sys.entryOrder, &noAdjust, &settings,
                                    isShort, 0) != 0 ||
          c->errorFlag) {
        return;  // no price for the order: no entry
      }
    }
    s.entryRank = rank;
    SignalLine& l = Line('E', u);
    SignalFileRecord& r = l.record;
    r.rankValue = rank;
    r.priority = sys.priority;
    r.orderType = OrderLetter(sys.entryOrder);
    r.orderPrice = price;
    l.sortText = MakeSignalSortKey(sys.priority, symbol, hasRank, rank, sys.rankDescending);
    if (hasRank) l.sortText += symbol;
    l.key = SelectionKey{'B', 0, symbol, sys.name, sys.sector};
    Trade(kSignalNextDayIndex, 0, 0, 0, 0);
  }

  // A line with what every kind carries.
  SignalLine& Line(char kind, int32_t u) {
    SignalLine& l = out.lines.emplace_back();
    SignalFileRecord& r = l.record;
    r.kind = kind;
    r.symbol = symbol;
    r.securityName = description;
    r.sector = sys.sector;
    r.system = sys.name;
    r.side = isShort ? "S" : "L";
    r.closePrice = bars[u].close;
    r.product = product;
    l.key.symbol = symbol;
    l.key.system = sys.name;
    l.key.sector = sys.sector;
    return l;
  }

  // A trade for the portfolio's day list.
  void Trade(int32_t dayIndex, DateInt entryDate, DateInt exitDate, int held, int intraday) {
    SignalTrade t;
    t.sortKey = MakeSignalSortKey(sys.priority, symbol, hasRank, s.entryRank, sys.rankDescending);
    t.symbol = symbol;
    t.system = sys.name;
    t.sector = sys.sector;
    t.entryDate = entryDate;
    t.exitDate = exitDate;
    t.held = held;
    t.intradayExit = intraday;
    out.trades.emplace_back(dayIndex, std::move(t));
  }

  // A price formula's value at a bar for an order line: 0 for a market order or without a value.
  double OrderPrice(ExpressionNode* formula, int32_t order, int32_t u) {
    if (order == ORDER_MARKET || !formula) return 0.0;
    c->errorFlag = 0;
    const double value = EvaluateParameterAtBar(u, formula, c);
    return c->errorFlag ? 0.0 : value;
  }
};

ReplayOutcome SignalReplayer::Replay(const SymbolWork& security, const std::string& description, const Prices* bars,
                                     int32_t n, const SignalReplayDays& days, SymbolSignals& out, std::string& error) {
  out.Clear();
  State& s = *state_;
  if (!s.context) {
    error = "Unable to create an evaluation context.";
    return ReplayOutcome::Failed;
  }
  if (n <= 0) return ReplayOutcome::Done;
  out.lastDate = bars[n - 1].date;
  State::Pass pass(s, security, description, bars, n, days, out, error);
  if (!pass.PrepareContext()) return ReplayOutcome::Failed;
  pass.PrepareBars();
  return pass.ReplayBars();
}

}  // namespace mv
