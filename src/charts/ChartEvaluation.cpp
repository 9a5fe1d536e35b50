#include "charts/ChartEvaluation.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "core/Dates.h"
#include "core/Fundamentals.h"
#include "core/MessageBox.h"
#include "db/CacheLoaders.h"
#include "db/RecordHelpers.h"
#include "formula/Compile.h"
#include "formula/EvalContext.h"
#include "formula/Evaluate.h"
#include "formula/PriceSwitches.h"
#include "formula/RunSymbol.h"
#include "formula/StrategyTexts.h"
#include "run/FillPrices.h"
#include "run/TradeSettings.h"

namespace mv {
namespace {

// Replaces every occurrence of `macro` (with case) by `replacement`; a replacement is not
// searched again.
void ReplaceWithCase(std::string& text, std::string_view macro, std::string_view replacement) {
  size_t at = 0;
  while ((at = text.find(macro, at)) != std::string::npos) {
    text.replace(at, macro.size(), replacement);
    at += replacement.size();
  }
}

// The evaluation context kept between chart evaluations. Making a context afresh allocates its
// pools, work series and buffers again, which costs more than a whole chart's evaluation; so an
// evaluation takes the kept one when it is free and puts it back afterwards with nothing kept of
// the data it read (as the run engine keeps its workers' contexts). Each evaluation still has the
// context to itself: one taken is not kept for another until it is put back.
std::atomic<EvalContext*> KeptContext{nullptr};

EvalContext* TakeEvalContext() {
  EvalContext* c = KeptContext.exchange(nullptr);
  if (!c) {
    c = CreateEvalContext();
    // The work series are made as long as the chart's bars rather than the default length.
    if (c) c->workGlobalLength = 0;
    return c;
  }
  ManageEvalContext(c, kPoolRewind);
  ManageExpressionNodes(c, kPoolRewind);
  ManagePriceSourceItems(c, kPoolRewind);
  return c;
}

void PutBackEvalContext(EvalContext* c) {
  ReleaseContextData(c);
  FreeSectorSeriesCache(c);
  c->symbol = nullptr;
  c->prices = nullptr;
  c->dateList = nullptr;
  c->tradeSettings = nullptr;
  c->periodicity = 0;
  c->stringKind = 0;
  c->errorFlag = 0;
  c->currentBar = 0;
  c->entryPrice = c->highPrice = c->trailHigh = c->lowPrice = c->trailLow = 0;
  c->daysHeld = 0;
  c->shortTrade = 0;
  c->gtcPrice = 0;
  c->gtcFilled = 0;
  c->gtcState = 0;
  c->prevAllowed = 0;
  c->prevValue = 0;
  FreeEvalContext(KeptContext.exchange(c));
}

// One evaluation's context over the chart's bars, set up as both evaluations need it and put
// back with everything it read released when it goes.
class ChartEvaluationContext {
 public:
  ChartEvaluationContext(const ChartWindow& window, const Prices* bars, int32_t count, int32_t fundamentalsOf,
                         LinkList* dates) {
    context_ = TakeEvalContext();
    if (!context_) return;
    EvalContext* c = context_;
    if (ResizeWorkGlobal(c, std::max(count, 1)) != 0) {
      FreeEvalContext(c);
      context_ = nullptr;
      return;
    }
    // The formula calls compiled next may leave cells unwritten that an earlier chart wrote.
    for (int slot = 0; slot < kWorkGlobalSlots && c->workGlobal[slot]; ++slot) {
      std::memset(static_cast<void*>(c->workGlobal[slot]), 0, sizeof(Values) * static_cast<size_t>(std::max(count, 1)));
    }
    c->periodicity = window.settings.periodicity;
    c->dateList = dates;
    symbol_.ident = fundamentalsOf;
    std::strncpy(symbol_.symbolText, window.symbolName.c_str(), sizeof symbol_.symbolText - 1);
    symbol_.exchange = window.exchangeId;
    symbol_.prices = const_cast<Prices*>(bars);
    symbol_.barCount = count;
    symbol_.fundamentals = &fundamentals_;
    c->symbol = &symbol_;
    c->prices = const_cast<Prices*>(bars);
    c->tradeSettings = &CurrentTradeSettings;
    for (int i = 0; i < 3; ++i) GetIndexSymbol(i + 1, &indexSymbols_[i]);
    sector_ = ChartSectorText(window.sectorName);
    if (fundamentalsOf > 0) LoadFundamentalFile(fundamentals_, fundamentalsOf);
  }
  ~ChartEvaluationContext() {
    if (context_) PutBackEvalContext(context_);
    FreeHashTableOfLists(fundamentals_);
  }
  ChartEvaluationContext(const ChartEvaluationContext&) = delete;
  ChartEvaluationContext& operator=(const ChartEvaluationContext&) = delete;

  EvalContext* get() const { return context_; }
  std::string Resolve(const std::string& text) const { return ResolveChartPlaceholders(text, indexSymbols_, sector_); }

  // Compiles a text into a new root of the context; null with `message` set when it fails. An
  // empty text gives an empty root.
  ConditionNode* Compile(const std::string& text, int stringKind, char* message) {
    ConditionNode* root = ManageEvalContext(context_, kPoolNext);
    if (!root) {
      std::snprintf(message, kErrorTextSize, "Unable to allocate a condition node.");
      return nullptr;
    }
    if (text.empty()) return root;
    context_->stringKind = stringKind;
    context_->errorFlag = 0;
    const int failed = CompileFormula(text, kCompileRun, message, root, context_, 0);
    context_->stringKind = 0;
    return failed != 0 ? nullptr : root;
  }

 private:
  EvalContext* context_ = nullptr;
  RunSymbol symbol_;
  FundamentalSeries fundamentals_;
  std::string indexSymbols_[3];
  std::string sector_;
};

ExpressionNode* ValueNodeOf(const ConditionNode* root) { return root ? root->left : nullptr; }

// How the run engine's fill functions evaluate a price formula at a bar.
double ChartPriceAt(void* evaluator, ExpressionNode* formula, void* /*evalData*/, int32_t bar) {
  return EvaluateParameterAtBar(bar, formula, static_cast<EvalContext*>(evaluator));
}

// The indicator's walk over the bars.
struct IndicatorWalk {
  EvalContext* c = nullptr;
  const Prices* bars = nullptr;
  int32_t count = 0;
  uint8_t* entries = nullptr;
  uint8_t* exits = nullptr;
  ConditionNode* entryRoot = nullptr;  // null: no entry string
  ConditionNode* exitRoot = nullptr;   // null: no exit string
  ExpressionNode* entryPrice = nullptr;
  ExpressionNode* exitPrice = nullptr;
  int32_t entryKind = 0, exitKind = 0;
  int32_t isShort = 0;
  bool tradeDates = false;
  FillContext fill;
  int32_t exitPriceSet = 0;
  double exitPriceValue = 0;
  int32_t exitNoAdjust = 0;

  bool inPosition = false;
  int32_t entryBar = 0;
  int32_t entryCount = 0;
  double highestHigh = 0, highestClose = 0, lowestLow = 0, lowestClose = 0;

  void Publish() {
    c->highPrice = highestHigh;
    c->trailHigh = highestClose;
    c->lowPrice = lowestLow;
    c->trailLow = lowestClose;
  }
  void Track(const Prices& bar) {
    highestHigh = std::max(highestHigh, bar.high);
    highestClose = std::max(highestClose, bar.close);
    lowestLow = std::min(lowestLow, bar.low);
    lowestClose = std::min(lowestClose, bar.close);
    Publish();
  }

  // The entry decided at w: whether it fills (and at which price), and where its mark goes.
  // -1: nothing happens on this bar; otherwise the marked bar, with `price` set.
  int32_t EntryFill(int32_t w, double& price) {
    const bool last = w == count - 1;
    if (last) {
      if (tradeDates) return -1;
      price = bars[w].close;
      return w;
    }
    int32_t noAdjust = 0;
    fill.currentBar = w;
    if (ComputeEntryFillPrice(&price, fill, entryPrice, nullptr, entryKind, &noAdjust, &CurrentTradeSettings,
                              isShort) != 0) {
      return -1;
    }
    return tradeDates ? w + 1 : w;
  }

  void Open(int32_t w, double price) {
    highestHigh = highestClose = lowestLow = lowestClose = price;
    Publish();
    c->entryPrice = price;
    entryBar = w + 1;
    c->shortTrade = isShort;
  }

  // The exit test at w; the marked bar, or -1 when no exit is marked.
  int32_t ExitTest(int32_t w) {
    const bool last = w == count - 1;
    c->daysHeld = w - entryBar + 1;
    exitPriceSet = 0;
    exitPriceValue = 0;
    exitNoAdjust = 0;
    c->errorFlag = 0;
    int32_t decision = EvaluateConditionTree(exitRoot, c);
    if (!c->errorFlag) {
      double price = 0;
      int32_t noAdjust = 0;
      fill.currentBar = w;
      ComputeExitFillPrice(&price, fill, exitPrice, nullptr, exitKind, &noAdjust, &CurrentTradeSettings, isShort, 0,
                           &decision);
      if (last) c->errorFlag = 0;
    }
    if (!decision || c->errorFlag) return -1;
    const bool filledInBar = exitKind != ORDER_MARKET && exitPriceSet;
    if (!last) {
      inPosition = false;
      return filledInBar ? w : tradeDates ? w + 1 : w;
    }
    if (tradeDates && !filledInBar) return -1;
    inPosition = false;
    return w;
  }

  bool entryPricePrimed = false, exitPricePrimed = false;

  // The fill test's view of the bars.
  void PrepareFill() {
    fill.prices = bars;
    fill.barCount = count;
    fill.errorFlag = &c->errorFlag;
    fill.exitPriceSet = &exitPriceSet;
    fill.exitPrice = &exitPriceValue;
    fill.exitNoAdjust = &exitNoAdjust;
    fill.evaluate = ChartPriceAt;
    fill.evaluator = c;
  }

  // Bars on which a price formula has no value yet (too little history) are passed over.
  bool Primed(int32_t w, bool last) {
    for (auto [node, flag] : {std::pair{entryPrice, &entryPricePrimed}, std::pair{exitPrice, &exitPricePrimed}}) {
      if (*flag || !node || last) continue;
      c->errorFlag = 0;
      c->currentBar = w;
      EvaluateParameterAtBar(w, node, c);
      if (c->errorFlag) return false;
      *flag = true;
    }
    return true;
  }

  // Trade by trade: an entry when out of a position, then its exit.
  void TradeBar(int32_t w) {
    if (!inPosition) {
      if (!entryRoot) return;
      c->errorFlag = 0;
      if (!EvaluateConditionTree(entryRoot, c) || c->errorFlag) return;
      double price = 0;
      const int32_t at = EntryFill(w, price);
      if (at < 0) return;
      entries[at] = kChartMark;
      Open(w, price);
      ++entryCount;
      inPosition = exitRoot != nullptr;
    } else {
      const int32_t at = ExitTest(w);
      if (at >= 0) exits[at] = kChartMark;
    }
  }

  // Every date: each entry signal marked (the first opens the position), and the exit tested
  // once an entry was seen; an exit's bar is no entry unless it is the last.
  void EveryDateBar(int32_t w, bool last) {
    if (entryRoot) {
      c->errorFlag = 0;
      if (EvaluateConditionTree(entryRoot, c) && !c->errorFlag) {
        ++entryCount;
        double price = 0;
        const int32_t at = EntryFill(w, price);
        if (at < 0) return;
        entries[at] = kChartMark;
        if (!inPosition) {
          Open(w, price);
          inPosition = true;
          return;
        }
      }
    }
    if (exitRoot && entryCount > 0) {
      const int32_t at = ExitTest(w);
      if (at >= 0) {
        exits[at] = kChartMark;
        if (!last) entries[at] = 0;
      }
    }
  }
};

}  // namespace

std::string ChartSectorText(const std::string& sectorName) {
  std::string text = "\"" + sectorName + "\"";
  std::replace(text.begin(), text.end(), '/', ' ');
  return text;
}

std::string ResolveChartPlaceholders(std::string text, const std::string indexSymbols[3], const std::string& sector) {
  static const char* const kIndexes[3] = {"$index1", "$index2", "$index3"};
  for (int i = 0; i < 3; ++i) {
    if (!indexSymbols[i].empty()) ReplaceWithCase(text, kIndexes[i], indexSymbols[i]);
  }
  ReplaceWithCase(text, "$cursector", sector);
  return text;
}

int EvaluateChartCalculation(const ChartWindow& window, const ChartValue& value, const Prices* bars, int32_t count,
                             double* values, uint8_t* valid, int32_t fundamentalsOf, LinkList* dates) {
  if (count <= 0) return 0;
  std::fill(values, values + count, 0.0);
  std::fill(valid, valid + count, uint8_t{0});
  if (value.formula.empty()) return 0;
  ChartEvaluationContext context(window, bars, count, fundamentalsOf, dates);
  EvalContext* c = context.get();
  if (!c) return 0;
  char message[kErrorTextSize] = {};
  ConditionNode* root = context.Compile(context.Resolve(value.formula), 0, message);
  ExpressionNode* node = ValueNodeOf(root);
  if (!node) return 0;
  for (int32_t i = 0; i < count; ++i) {
    c->errorFlag = 0;
    c->currentBar = i;
    values[i] = EvaluateParameterAtBar(i, node, c);
    valid[i] = c->errorFlag ? 0 : kChartMark;
  }
  return 0;
}

int EvaluateChartIndicator(const ChartWindow& window, const ChartValue& value, const void* /*unused*/,
                           const Prices* bars, int32_t count, uint8_t* entries, uint8_t* exits, int32_t fundamentalsOf,
                           LinkList* dates) {
  if (count <= 0) return 0;
  ChartEvaluationContext context(window, bars, count, fundamentalsOf, dates);
  EvalContext* c = context.get();
  if (!c) return 0;

  std::string entryPriceText, exitPriceText;
  int32_t entryKind = 0, exitKind = 0;
  ParseOrderTypes(value.orderTypes, entryPriceText, exitPriceText, entryKind, exitKind);
  const std::string texts[4] = {context.Resolve(value.entry), context.Resolve(value.exit),
                                context.Resolve(entryPriceText), context.Resolve(exitPriceText)};
  const int kinds[4] = {1, 2, 0, 0};
  ConditionNode* roots[4] = {};
  for (int i = 0; i < 4; ++i) {
    char message[kErrorTextSize] = {};
    roots[i] = context.Compile(texts[i], kinds[i], message);
    if (!roots[i]) {
      ShowMessageBox(window.hostWindow, message, "Error", MB_OK | MB_ICONWARNING);
      return 0;
    }
  }
  ManageEvalContext(c, kConditionsSave);

  IndicatorWalk walk;
  walk.c = c;
  walk.bars = bars;
  walk.count = count;
  walk.entries = entries;
  walk.exits = exits;
  walk.entryRoot = texts[0].empty() ? nullptr : roots[0];
  walk.exitRoot = texts[1].empty() ? nullptr : roots[1];
  walk.entryPrice = ValueNodeOf(roots[2]);
  walk.exitPrice = ValueNodeOf(roots[3]);
  walk.entryKind = entryKind;
  walk.exitKind = exitKind;
  walk.isShort = value.shortSide ? 1 : 0;
  walk.tradeDates = value.tradeDates != 0;
  walk.PrepareFill();

  const bool allDates = value.allDates != 0;
  for (int32_t w = 0; w < count; ++w) {
    const bool last = w == count - 1;
    if (window.focusFirstDay && !last && DateIntToDayNumber(bars[w + 1].date) < window.focusFirstDay) continue;
    if (!walk.Primed(w, last)) continue;
    ManageEvalContext(c, kConditionsRestore);
    c->currentBar = w;
    walk.Track(bars[w]);
    if (allDates) {
      walk.EveryDateBar(w, last);
    } else {
      walk.TradeBar(w);
    }
  }
  return 0;
}

int MarkerColorCode(int32_t colour, int exit, int32_t buySellText, int32_t isShort) {
  static const std::pair<int32_t, int> kIndexes[] = {
      {0x000000, 16}, {0x000080, 7},  {0x0000FF, 11}, {0x008000, 3}, {0x008080, 9},  {0x00FF00, 5},
      {0x00FFFF, 13}, {0x800000, 1},  {0x800080, 8},  {0x808000, 4}, {0x808080, 15}, {0xC0C0C0, 10},
      {0xFF0000, 2},  {0xFF00FF, 12}, {0xFFFF00, 6},  {0xFFFFFF, 14},
  };
  const int down = exit ? 1 : 0;
  int index = down;
  for (const auto& [known, number] : kIndexes) {
    if (known == colour) {
      index = number;
      break;
    }
  }
  const bool text = buySellText == 1;
  const int pointsDown = text && isShort ? 1 - down : down;
  int code = index + 100 + (pointsDown ? 20 : 0);
  if (text) code += isShort ? 200 : 100;
  return code;
}

void TrimRepeatedTrailingBars(const Prices* bars, int32_t& count) {
  if (count <= 0) return;
  const Prices& last = bars[count - 1];
  int32_t k = 0;
  for (int32_t i = count - 1; i >= 0; --i) {
    const Prices& b = bars[i];
    if (b.open != last.open || b.high != last.high || b.low != last.low || b.close != last.close) break;
    ++k;
  }
  // A flat tail is a symbol that stopped trading while its file went on; a series flat from
  // its first bar is simply a price that never moved, and is charted whole like any other.
  if (k >= 20 && k < count) count = count - k + 20;
}

void AlignSeriesToDates(const Prices* chart, int32_t chartCount, const Prices* other, int32_t otherCount, Prices* out) {
  if (chartCount <= 0) return;
  int32_t j = otherCount - 1;
  const int32_t lastDate = chart[chartCount - 1].date;
  while (j >= 0 && other[j].date > lastDate) --j;
  int32_t waitingFrom = -1;  // the newest chart bar still waiting for a match, -1 for none
  for (int32_t i = chartCount - 1; i >= 0;) {
    if (j < 0) {
      out[i] = Prices{};
      --i;
      continue;
    }
    if (chart[i].date == other[j].date) {
      out[i] = other[j];
      --j;
      if (waitingFrom >= 0) {
        for (int32_t k = i + 1; k <= waitingFrom; ++k) out[k] = out[i];
        waitingFrom = -1;
      }
      --i;
    } else if (chart[i].date > other[j].date) {
      out[i] = Prices{};
      if (waitingFrom < 0) waitingFrom = i;
      --i;
    } else {
      --j;
    }
  }
}

}  // namespace mv
