#include "formula/BuiltinsVolume.h"

#include <cmath>
#include <cstdint>

#include "core/CompareDoubles.h"
#include "core/Numbers.h"
#include "formula/BuiltinSupport.h"
#include "formula/FormulaIds.h"
#include "formula/SeriesReaders.h"

namespace mv {


namespace {

constexpr int32_t kFormulaAd = 11;
constexpr int32_t kFormulaSi = 88;

// The name and, in describe mode, the common description of a routine with `count` parameters
// of a number result; true when it goes on to compute.
bool Begin(FormulaCall& call, int32_t count) { return BeginBuiltin(call, count, kTypeNumber); }

using builtin::NonZero;

// The money-flow volume of a bar: the close location value ((C - L) - (H - C)) / (H - L) (0 when
// H = L) times the volume and the factor; 0 when the high, low or close is zero.
inline double MoneyFlowVolume(const Prices& p, double factor) {
  if (!NonZero(p.high) || !NonZero(p.low) || !NonZero(p.close)) return 0;
  const double clv = SafeDivide((p.close - p.low) - (p.high - p.close), p.high - p.low);
  return clv * factor * p.volume;
}

// Two exponential averages of scratch series 1: scratch 2 = mov(s1, days2, E) and scratch 3 =
// mov(s1, days3, E); from bar `first` on the cell is `sign` (s2 - s3). The three scratch series
// are cleared at the end.
void ExponentialDifference(FormulaCall& call, int32_t days2, int32_t days3, int32_t first, double sign) {
  ExpressionNode exponential = MakePriceFieldNode(kNodeExponential);
  ExpressionNode source = ScratchReader(call, 1);
  ExpressionNode length2 = MakePriceFieldNode(kNodeInteger);
  length2.dataType = kTypeInteger;
  length2.integerValue = days2;
  ExpressionNode length3 = MakePriceFieldNode(kNodeInteger);
  length3.dataType = kTypeInteger;
  length3.integerValue = days3;
  RunSubCall(call, kFormulaMov, 2, &source, &length2, &exponential);
  RunSubCall(call, kFormulaMov, 3, &source, &length3, &exponential);
  const Values* s2 = ScratchSeries(call, 2);
  const Values* s3 = ScratchSeries(call, 3);
  Values* out = OutputSeries(call);
  for (int32_t i = 0, bars = call.barCount; i < bars; ++i) {
    if (i < first) {
      SetNoValue(out[i]);
    } else {
      SetValue(out[i], sign * (s2[i].value - s3[i].value));
    }
  }
  for (int k = 1; k <= 3; ++k) ClearFormulaOutput(call, call.ordinal + k);
}

}  // namespace

// ad(): accumulation/distribution, the running total of the money-flow volume from bar 0.
// First bar with a value: 0.
int FormulaAd(FormulaCall& call) {
  if (!Begin(call, 0)) return 0;
  const double factor = GetVolumeFactor();
  const Prices* p = call.prices;
  Values* out = OutputSeries(call);
  CompensatedSum total;
  for (int32_t i = 0, bars = call.barCount; i < bars; ++i) {
    total.Add(MoneyFlowVolume(p[i], factor));
    SetValue(out[i], total.Value());
  }
  return 0;
}

// cmf(iDays): Chaikin money flow, the money-flow volume of the last n bars over their volume
// (0 where that volume is 0). First bar with a value: n - 1.
int FormulaCmf(FormulaCall& call) {
  const bool compute = Begin(call, 1);
  if (call.mode & kModeDescribe) DescribeParam(*call.paramInfo, 0, kTypeInteger, "iDays", 1, kNoBound, true);
  if (!compute) return 0;
  ClearFormulaOutputs(call);
  const int32_t n = StaticIntegerParameter(call, 0);
  if (n < 1) return 0;
  const double factor = GetVolumeFactor();
  const Prices* p = call.prices;
  Values* out = OutputSeries(call);
  CompensatedSum flow;
  CompensatedSum volume;
  for (int32_t i = 0, bars = call.barCount; i < bars; ++i) {
    if (i >= n) {
      flow.AddDifference(MoneyFlowVolume(p[i], factor), MoneyFlowVolume(p[i - n], factor));
      volume.AddDifference(factor * p[i].volume, factor * p[i - n].volume);
    } else {
      flow.Add(MoneyFlowVolume(p[i], factor));
      volume.Add(factor * p[i].volume);
    }
    if (i >= n - 1) SetValue(out[i], SafeDivide(flow.Value(), volume.Value()));
  }
  return 0;
}

// cho(): the Chaikin oscillator, the 3-bar exponential average of ad less its 10-bar one (both
// seeded with ad at bar 0). First bar with a value: 9.
int FormulaCho(FormulaCall& call) {
  if (!Begin(call, 0)) return 0;
  RunSubCall(call, kFormulaAd, 1, nullptr, nullptr);
  ExponentialDifference(call, 10, 3, 9, -1);
  return 0;
}

// kvo(): the Klinger volume oscillator, the 34-bar exponential average of the volume force less
// its 55-bar one. The volume force has no value at bar 0, so the averages start at bar 1.
// First bar with a value: 55.
int FormulaKvo(FormulaCall& call) {
  if (!Begin(call, 0)) return 0;
  const double factor = GetVolumeFactor();
  const Prices* p = call.prices;
  Values* force = ScratchSeries(call, 1);
  const int32_t bars = call.barCount;
  if (bars > 0) SetNoValue(force[0]);
  int trend = 0;
  double cm = 0;
  for (int32_t i = 1; i < bars; ++i) {
    const Prices& q = p[i - 1];
    const Prices& b = p[i];
    const int t = CompareDoubles(b.high + b.low + b.close, q.high + q.low + q.close) == 1 ? 1 : -1;
    const double dm = b.high - b.low;
    cm = t == trend ? cm + dm : (q.high - q.low) + dm;
    trend = t;
    SetValue(force[i], std::fabs(2 * SafeDivide(dm, cm) - 1) * factor * b.volume * t * 100);
  }
  ExponentialDifference(call, 34, 55, 55, 1);
  return 0;
}

// asi(dLimitMove): the accumulation swing index, the sum of the swing index from bar 1 on.
// First bar with a value: 1.
int FormulaAsi(FormulaCall& call) {
  const bool compute = Begin(call, 1);
  if (call.mode & kModeDescribe) {
    DescribeParam(*call.paramInfo, 0, kTypeNumber, "dLimitMove", 0.00001, kNoBound, true);
  }
  if (!compute) return 0;
  RunSubCall(call, kFormulaSi, 1, call.params[0], nullptr);
  const Values* si = ScratchSeries(call, 1);
  Values* out = OutputSeries(call);
  CompensatedSum total;
  for (int32_t i = 0, bars = call.barCount; i < bars; ++i) {
    if (i == 0) {
      SetNoValue(out[i]);
      continue;
    }
    total.Add(si[i].value);
    SetValue(out[i], total.Value());
  }
  ClearFormulaOutput(call, call.ordinal + 1);
  return 0;
}

}  // namespace mv
