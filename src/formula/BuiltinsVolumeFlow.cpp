// Volume flow, price averages and the mass index: built-ins that read the bars' prices and
// volumes directly (no series parameter). Declared with the volume family in BuiltinsVolume.h.
#include <cstdint>

#include "core/CompareDoubles.h"
#include "core/Numbers.h"
#include "formula/BuiltinSupport.h"
#include "formula/BuiltinsVolume.h"
#include "formula/FormulaIds.h"
#include "formula/SeriesReaders.h"

namespace mv {

using namespace builtin;

namespace {

// One value at every bar from the bar alone. First bar with a value: 0.
template <class F>
int RunBarAverage(FormulaCall& call, F f) {
  if (!Begin(call, 0, kTypeNumber)) return 0;
  const Prices* p = call.prices;
  Values* out = OutputSeries(call);
  for (int32_t i = 0, bars = call.barCount; i < bars; ++i) Put(out[i], true, f(p[i]));
  return 0;
}

// A running total from bar 1 on of `step(bar before, bar)`; cell 0 has no value.
template <class F>
int RunRunningTotal(FormulaCall& call, F step) {
  if (!Begin(call, 0, kTypeNumber)) return 0;
  const Prices* p = call.prices;
  Values* out = OutputSeries(call);
  double total = 0;
  for (int32_t i = 0, bars = call.barCount; i < bars; ++i) {
    if (i == 0) {
      SetNoValue(out[i]);
      continue;
    }
    total += step(p[i - 1], p[i]);
    Put(out[i], true, total);
  }
  return 0;
}

// nvi and pvi: from 1000, compounded by the close's change on bars whose volume fell (nvi) or
// rose (pvi). Every cell has a value.
int RunVolumeIndex(FormulaCall& call, int direction) {
  if (!Begin(call, 0, kTypeNumber)) return 0;
  const Prices* p = call.prices;
  Values* out = OutputSeries(call);
  double index = 1000;
  for (int32_t i = 0, bars = call.barCount; i < bars; ++i) {
    if (i > 0) {
      const bool moves = direction < 0 ? p[i].volume < p[i - 1].volume : p[i].volume > p[i - 1].volume;
      if (moves) index += SafeDivide(p[i].close - p[i - 1].close, p[i - 1].close) * index;
    }
    Put(out[i], true, index);
  }
  return 0;
}

// The typical price (H + L + C) / 3: the cell of tp and what mfi compares. T is a double, or a
// pair of doubles (two bars at once: each lane is divided as a double is).
template <class T>
T TypicalPrice(T high, T low, T close) {
  return (high + low + close) / 3;
}
double TypicalPrice(const Prices& bar) { return TypicalPrice(bar.high, bar.low, bar.close); }

}  // namespace

// mfi(iDays): the money flow index over the flows of the last n bars. First bar with a value: n.
int FormulaMfi(FormulaCall& call) {
  int32_t n;
  if (!BeginOneLength(call, "iDays", n)) return 0;
  const Prices* p = call.prices;
  const double factor = GetVolumeFactor();
  Values* out = OutputSeries(call);
  CompensatedSum positive, negative;
  // The flow of bar i into the sum its typical price's move selects (sign -1 takes it out).
  auto apply = [&](int32_t i, double sign) {
    const double tp = TypicalPrice(p[i]);
    const int move = CompareDoubles(tp, TypicalPrice(p[i - 1]));
    const double flow = sign * factor * p[i].volume * tp;
    if (move == 1) positive.Add(flow);
    if (move == -1) negative.Add(flow);
  };
  for (int32_t i = 0, bars = call.barCount; i < bars; ++i) {
    if (i == 0) {
      SetNoValue(out[i]);
      continue;
    }
    apply(i, 1);
    if (i >= n + 1) apply(i - n, -1);
    const double pos = positive.Value();
    const double neg = negative.Value();
    const double r = IsNonZero(pos) && IsZero(neg) ? 100 : 100 - SafeDivide(100, SafeDivide(pos, neg) + 1);
    Put(out[i], i >= n, r);
  }
  return 0;
}

// mfidx(): the range per unit of volume. Every cell has a value.
int FormulaMfidx(FormulaCall& call) {
  const double factor = GetVolumeFactor();
  return RunBarAverage(call, [factor](const Prices& b) { return SafeDivide(b.high - b.low, factor * b.volume); });
}

int FormulaNvi(FormulaCall& call) { return RunVolumeIndex(call, -1); }
int FormulaPvi(FormulaCall& call) { return RunVolumeIndex(call, 1); }

// obv(): the running total of the volume, added on up closes and taken away on down closes.
// First bar with a value: 1.
int FormulaObv(FormulaCall& call) {
  const double factor = GetVolumeFactor();
  return RunRunningTotal(call, [factor](const Prices& before, const Prices& bar) {
    return CompareDoubles(bar.close, before.close) * factor * bar.volume;
  });
}

// pvt(): the running total of the volume weighted by the close's relative change.
int FormulaPvt(FormulaCall& call) {
  const double factor = GetVolumeFactor();
  return RunRunningTotal(call, [factor](const Prices& before, const Prices& bar) {
    return factor * bar.volume * SafeDivide(bar.close - before.close, before.close);
  });
}

// wad(): Williams' accumulation/distribution against the true high and low.
int FormulaWad(FormulaCall& call) {
  return RunRunningTotal(call, [](const Prices& before, const Prices& bar) {
    const double cp = before.close;
    const double trueHigh = CompareDoubles(bar.high, cp) != 1 ? cp : bar.high;
    const double trueLow = CompareDoubles(bar.low, cp) == -1 ? bar.low : cp;
    const int move = CompareDoubles(bar.close, cp);
    return move == 1 ? bar.close - trueLow : move == -1 ? bar.close - trueHigh : 0.0;
  });
}

// vroc(iDays): the volume's percentage change over n bars (stored volumes). First bar: n.
int FormulaVroc(FormulaCall& call) {
  int32_t n;
  if (!BeginOneLength(call, "iDays", n)) return 0;
  const bool failed = call.context->errorFlag != 0;
  const Prices* p = call.prices;
  Values* out = OutputSeries(call);
  for (int32_t i = 0, bars = call.barCount; i < bars; ++i) {
    const bool has = !failed && i >= n;
    const double v = has ? SafeDivide(static_cast<double>(p[i].volume) - p[i - n].volume, p[i - n].volume) * 100 : 0;
    Put(out[i], has, v);
  }
  return 0;
}

// mi(iDays): the mass index, the sum of the last n ratios of the 9-bar exponential average of
// the range to its own 9-bar exponential average. First bar with a value: n + 15.
int FormulaMi(FormulaCall& call) {
  int32_t n;
  if (!BeginOneLength(call, "iDays", n)) return 0;
  const Prices* p = call.prices;
  const int32_t bars = call.barCount;
  Values* range = ScratchSeries(call, 1);
  for (int32_t i = 0; i < bars; ++i) SetValue(range[i], p[i].high - p[i].low);
  ExpressionNode exponential = MakePriceFieldNode(kNodeExponential);
  ExpressionNode nine = MakePriceFieldNode(kNodeInteger);
  nine.dataType = kTypeInteger;
  nine.integerValue = 9;
  ExpressionNode series1 = ScratchReader(call, 1);
  ExpressionNode series2 = ScratchReader(call, 2);
  RunSubCall(call, kFormulaMov, 2, &series1, &nine, &exponential);
  RunSubCall(call, kFormulaMov, 3, &series2, &nine, &exponential);
  const Values* e1 = ScratchSeries(call, 2);
  const Values* e2 = ScratchSeries(call, 3);
  Values* out = OutputSeries(call);
  CompensatedSum sum;
  for (int32_t i = 0; i < bars; ++i) {
    const double ratio = SafeDivide(e1[i].value, e2[i].value);
    if (i >= n) {
      sum.AddDifference(ratio, SafeDivide(e1[i - n].value, e2[i - n].value));
    } else {
      sum.Add(ratio);
    }
    Put(out[i], static_cast<int64_t>(i) >= static_cast<int64_t>(n) + 15, sum.Value());
  }
  for (int k = 1; k <= 3; ++k) ClearFormulaOutput(call, call.ordinal + k);
  return 0;
}

// mp(), tp() and wc(): the median price, the typical price and the weighted close.
int FormulaMp(FormulaCall& call) {
  return RunBarAverage(call, [](const Prices& b) { return (b.high + b.low) * 0.5; });
}
// tp runs two bars at a time: the division is what each bar costs.
int FormulaTp(FormulaCall& call) {
  if (!Begin(call, 0, kTypeNumber)) return 0;
  using Pair = double __attribute__((vector_size(16)));
  const Prices* p = call.prices;
  Values* out = OutputSeries(call);
  const int32_t bars = call.barCount;
  int32_t i = 0;
  for (; i + 1 < bars; i += 2) {
    const Pair tp = TypicalPrice(Pair{p[i].high, p[i + 1].high}, Pair{p[i].low, p[i + 1].low},
                                 Pair{p[i].close, p[i + 1].close});
    Put(out[i], true, tp[0]);
    Put(out[i + 1], true, tp[1]);
  }
  if (i < bars) Put(out[i], true, TypicalPrice(p[i]));
  return 0;
}
int FormulaWc(FormulaCall& call) {
  return RunBarAverage(call, [](const Prices& b) { return (b.high + b.low + 2 * b.close) / 4; });
}

}  // namespace mv
