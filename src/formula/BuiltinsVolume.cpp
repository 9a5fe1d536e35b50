#include "formula/BuiltinsVolume.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/CompareDoubles.h"
#include "core/CpuClones.h"
#include "core/Numbers.h"
#include "formula/BuiltinSupport.h"
#include "formula/FormulaIds.h"
#include "formula/SeriesReaders.h"
#include "formula/kernels/VolumeSums.h"

namespace mv {


namespace {


using builtin::Begin;

using builtin::NonZero;

using namespace volume_kernels;

}  // namespace

// ad(): accumulation/distribution, the running total of the money-flow volume from bar 0.
// First bar with a value: 0.
MV_CPU_CLONES("avx2", "default")
int FormulaAd(FormulaCall& call) {
  if (!Begin(call, 0)) return 0;
  struct {
    Values* out;
    void operator()(int32_t i, double total) { PutCell(out[i], total); }
  } cells{OutputSeries(call)};
  RunningAd(call.prices, call.barCount, GetVolumeFactor(), cells);
  return 0;
}

// cmf(iDays): Chaikin money flow, the money-flow volume of the last n bars over their volume
// (0 where that volume is 0). First bar with a value: n - 1.
int FormulaCmf(FormulaCall& call) {
  const bool compute = Begin(call, 1);
  if (call.mode & kModeDescribe) DescribeParam(*call.paramInfo, 0, kTypeInteger, "iDays", 1, kNoBound, true);
  if (!compute) return 0;
  ClearFormulaOutputs(call);
  const int32_t n = StaticLengthParameter(call, 0);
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
// seeded with ad at bar 0). First bar with a value: 9. It writes no scratch series, so it
// leaves them as they are rather than clearing three whole series on every call.
MV_CPU_CLONES("avx2", "default")
int FormulaCho(FormulaCall& call) {
  if (!Begin(call, 0)) return 0;
  // ad runs along with the averages: the running total of the money-flow volume.
  AverageDifference cho(10, 3, 0, 9, -1, OutputSeries(call));
  RunningAd(call.prices, call.barCount, GetVolumeFactor(), cho);
  return 0;
}

// kvo(): the Klinger volume oscillator, the 34-bar exponential average of the volume force less
// its 55-bar one. The volume force has no value at bar 0, so the averages start at bar 1.
// First bar with a value: 55. Like cho it writes no scratch series, so it leaves them as they
// are rather than clearing three whole series on every call.
int FormulaKvo(FormulaCall& call) {
  if (!Begin(call, 0)) return 0;
  const double factor = GetVolumeFactor();
  const Prices* p = call.prices;
  const int32_t bars = call.barCount;
  Values* out = OutputSeries(call);
  if (bars > 0) SetNoValue(out[0]);
  int trend = 0;
  double cm = 0;
  auto force = [&](int32_t i) {
    const Prices& q = p[i - 1];
    const Prices& b = p[i];
    const int t = builtin::Compare(b.high + b.low + b.close, q.high + q.low + q.close) == 1 ? 1 : -1;
    const double dm = b.high - b.low;
    cm = t == trend ? cm + dm : (q.high - q.low) + dm;
    trend = t;
    const double ratio = cm == 0 ? 0 : dm / cm;  // SafeDivide
    return std::fabs(2 * ratio - 1) * factor * b.volume * t * 100;
  };
  // The forces of a block are worked out in the loop that steps the averages through the block
  // before it, so that the two chains from bar to bar run side by side.
  AverageDifference kvo(34, 55, 1, 55, 1, out);
  double forces[2][kBlock];
  int now = 0;
  int32_t before = 1, beforeCount = 0;
  for (int32_t from = 1; from < bars || beforeCount > 0; from += kBlock) {
    const int32_t count = from < bars ? std::min(bars - from, kBlock) : 0;
    double* f = forces[now];
    const double* g = forces[now ^ 1];
    AverageDifference local = kvo;
    for (int32_t j = 0, m = std::max(count, beforeCount); j < m; ++j) {
      if (j < count) f[j] = force(from + j);
      if (j < beforeCount) local(before + j, g[j]);
    }
    kvo = local;
    before = from;
    beforeCount = count;
    now ^= 1;
  }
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
  if (const int failed = RunSubCall(call, kFormulaSi, 1, call.params[0], nullptr)) return failed;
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
