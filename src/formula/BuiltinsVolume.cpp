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

namespace mv {


namespace {

constexpr int32_t kFormulaSi = 88;

// The name and, in describe mode, the common description of a routine with `count` parameters
// of a number result; true when it goes on to compute.
bool Begin(FormulaCall& call, int32_t count) { return BeginBuiltin(call, count, kTypeNumber); }

using builtin::NonZero;

// The money-flow volume of a bar: the close location value ((C - L) - (H - C)) / (H - L) (0 when
// H = L) times the volume and the factor; 0 when the high, low or close is zero.
inline double MoneyFlowVolume(const Prices& p, double factor) {
  if (!NonZero(p.high) || !NonZero(p.low) || !NonZero(p.close)) return 0;
  const double range = p.high - p.low;
  const double clv = range == 0 ? 0 : ((p.close - p.low) - (p.high - p.close)) / range;  // SafeDivide
  return clv * factor * p.volume;
}

using builtin::Abs;
using builtin::Pair;
using builtin::PutCell;

// Bars per block of the routines that take the bars block by block.
constexpr int32_t kBlock = 256;

// The money-flow volumes of four bars into x[0] to x[3], each as MoneyFlowVolume works it out
// (NonZero(x) is |x| > 1e-15, false for a NaN), side by side: one instruction each in the
// copies built for AVX.
__attribute__((always_inline)) inline void MoneyFlowVolumes(const Prices* b0, const Prices* b1, const Prices* b2,
                                                            const Prices* b3, double factor, double* x) {
  using Quad = double __attribute__((vector_size(32)));
  using QuadMask = int64_t __attribute__((vector_size(32)));
  const Quad zero = {}, tiny = {1e-15, 1e-15, 1e-15, 1e-15};
  const QuadMask magnitude = {INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX};
  const Quad h = {b0->high, b1->high, b2->high, b3->high};
  const Quad l = {b0->low, b1->low, b2->low, b3->low};
  const Quad c = {b0->close, b1->close, b2->close, b3->close};
  const Quad volume = {static_cast<double>(b0->volume), static_cast<double>(b1->volume),
                       static_cast<double>(b2->volume), static_cast<double>(b3->volume)};
  const Quad range = h - l;
  const Quad clv = range != zero ? ((c - l) - (h - c)) / range : zero;  // SafeDivide
  const QuadMask priced = (reinterpret_cast<Quad>(reinterpret_cast<QuadMask>(h) & magnitude) > tiny) &
                          (reinterpret_cast<Quad>(reinterpret_cast<QuadMask>(l) & magnitude) > tiny) &
                          (reinterpret_cast<Quad>(reinterpret_cast<QuadMask>(c) & magnitude) > tiny);
  const Quad m = priced ? clv * factor * volume : zero;
  std::memcpy(x, &m, sizeof m);
}

// The rounding errors of the running sums t[0] to t[count - 1] of x (t[-1] is the sum before):
// what CompensatedSum::Add adds to the compensation at each bar.
MV_CPU_CLONES("avx2", "default")
void SumErrors(const double* t, const double* x, int32_t count, double* error) {
  for (int32_t j = 0; j < count; ++j) error[j] = CompensatedSum::RoundingError(t[j - 1], x[j], t[j]);
}

// Keeps x a plain double in a register at this point: the compiler does not pack the steps of
// a chain of additions from bar to bar into vectors, which would add shuffles to the chain.
inline void Scalar(double& x) { asm("" : "+x"(x)); }

// The running total of the money-flow volume from bar 0, added as a CompensatedSum adds it:
// f(i, total) for every bar i in order. The work runs block by block, in one loop that works out
// the money-flow volumes of a block two bars at a time and carries the running sum through them,
// and beside it the running compensation through the block before (its rounding errors worked
// out in a loop of their own after its sums) and f with that block's totals: the chains from bar
// to bar (sum, compensation and f's own) run side by side, with little else on them.
template <class F>
__attribute__((always_inline)) inline void RunningAd(const Prices* p, int32_t bars, double factor, F& f) {
  static_assert(kBlock % 4 == 0);
  double x[kBlock + 3], sums[2][kBlock + 1], error[kBlock];
  double s = 0, c = 0;
  int32_t before = 0, beforeCount = 0;
  int now = 0;
  for (int32_t first = 0; first < bars || beforeCount > 0; first += kBlock) {
    const int32_t count = first < bars ? std::min(bars - first, kBlock) : 0;
    double* t = sums[now] + 1;
    const double* u = sums[now ^ 1] + 1;  // the sums of the block before
    t[-1] = s;
    // f lives in a local while the loop runs, so that its state stays in registers.
    F g = f;
    if (count == kBlock && beforeCount == kBlock) {
      for (int32_t j = 0; j < kBlock; j += 4) {
        const Prices* b = p + first + j;
        MoneyFlowVolumes(b, b + 1, b + 2, b + 3, factor, x + j);
        for (int k = 0; k < 4; ++k) {
          s += x[j + k];
          Scalar(s);
          t[j + k] = s;
        }
        for (int k = 0; k < 4; ++k) {
          c += error[j + k];
          Scalar(c);
          g(before + j + k, u[j + k] + c);
        }
      }
    } else {
      // A partial block: the last bar takes the lanes after it.
      const Prices* b = p + first;
      for (int32_t j = 0; j < count; j += 4) {
        MoneyFlowVolumes(b + j, b + std::min(j + 1, count - 1), b + std::min(j + 2, count - 1),
                         b + std::min(j + 3, count - 1), factor, x + j);
      }
      for (int32_t j = 0, m = std::max(count, beforeCount); j < m; ++j) {
        if (j < count) {
          s += x[j];
          t[j] = s;
        }
        if (j < beforeCount) {
          c += error[j];
          g(before + j, u[j] + c);
        }
      }
    }
    f = g;
    SumErrors(t, x, count, error);
    before = first;
    beforeCount = count;
    now ^= 1;
  }
}

// The two exponential averages mov(x, n2, E) and mov(x, n3, E) of one series side by side:
// Step(i, x) takes the series' value at bar i, for every bar i in order from bar `start` on
// (the series has no value before it). Each average starts with x at bar `start` and follows
// A = (1 - k) A + k x with k = 2 / (n + 1), as mov does, each lane rounded as its own average
// would be. From bar `first` on (where both have a value) the cell is `sign` (A2 - A3); cells
// before `first` have no value.
class AverageDifference {
 public:
  AverageDifference(int32_t n2, int32_t n3, int32_t start, int32_t first, double sign, Values* out)
      : k_{2.0 / (n2 + 1.0), 2.0 / (n3 + 1.0)},
        keep_(Pair{1.0, 1.0} - k_),
        start_(start),
        first_(first),
        sign_(sign),
        out_(out) {}
  void operator()(int32_t i, double x) {
    if (__builtin_expect(i == start_, 0)) {
      a_ = Pair{x, x};
    } else {
      a_ = keep_ * a_ + k_ * x;
    }
    if (__builtin_expect(i < first_, 0)) {
      SetNoValue(out_[i]);
      return;
    }
    // The cell value of each mov(series, n, E): the average itself, or 0 where that is not a
    // finite number (such a cell holds no value and reads as 0).
    const Pair cell = Abs(a_) <= Pair{DBL_MAX, DBL_MAX} ? a_ : Pair{0, 0};
    PutCell(out_[i], sign_ * (cell[0] - cell[1]));
  }

 private:
  Pair k_;
  Pair keep_;
  int32_t start_;
  int32_t first_;
  double sign_;
  Values* out_;
  Pair a_ = {0, 0};
};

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
