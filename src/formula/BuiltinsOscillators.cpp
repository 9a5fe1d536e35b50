#include "formula/BuiltinsOscillators.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/CpuClones.h"
#if MV_CPU_FEATURES
#include <emmintrin.h>
#endif

#include "core/CompareDoubles.h"
#include "core/Numbers.h"
#include "formula/BuiltinSupport.h"
#include "formula/Evaluate.h"
#include "formula/FormulaIds.h"
#include "formula/SeriesParam.h"
#include "formula/SeriesReaders.h"
#include "formula/kernels/Extremes.h"

// Loops that split products exactly with fma are built twice on x86-64: for processors with the
// fma instruction and without, where the library's fma gives the same correctly rounded results
// in software at many times the cost; the loader picks one. The file is compiled without
// contracting a * b + c into fma, so that both copies give the same numbers.
#if !defined(__FMA__)
#define MV_FMA_CLONES MV_CPU_CLONES("fma", "default")
#else
#define MV_FMA_CLONES
#endif

namespace mv {

namespace {

using namespace extreme_kernels;
using builtin::Abs;
using builtin::Pair;
using builtin::PairMask;

// ---- Parts the routines share ----

// Compare(a, b) == 1, and the lower and higher of a and b as Compare sees them (b when they are
// equal), each with the answer for values apart by more than the tolerance (or equal) formed
// without a branch: which side a lies on changes from bar to bar and would be mispredicted.
inline bool Above(double a, double b) {
  const double d = a - b;
  const double bound = builtin::CompareBound(a);
  if (!(std::fabs(d) > bound) && d != 0) return builtin::Compare(a, b) == 1;
  return d > 0;
}
inline double LowerOf(double a, double b) {
  const double d = a - b;
  const double bound = builtin::CompareBound(a);
  if (!(std::fabs(d) > bound) && d != 0) return builtin::Compare(a, b) == -1 ? a : b;
  return d < 0 ? a : b;
}
inline double HigherOf(double a, double b) { return Above(a, b) ? a : b; }

// IsZero and IsNonZero, asked only for values within 1e-15 of 0 (and NaN): below 1 the tolerance
// of CompareDoubles is 1e-15, and from 1 up it reports above, so anything further out is nonzero.
inline bool Zero(double x) { return !(std::fabs(x) > 1e-15) && IsZero(x); }
inline bool NonZero(double x) { return !Zero(x); }


using builtin::Begin;

void DescribeLength(FormulaCall& call, int index, const char* name) {
  if (call.mode & kModeDescribe) DescribeParam(*call.paramInfo, index, kTypeInteger, name, 1, kNoBound, true);
}

void DescribeValue(FormulaCall& call, int index, const char* name, double minimum = kNoBound, bool isStatic = false) {
  if (call.mode & kModeDescribe) DescribeParam(*call.paramInfo, index, kTypeNumber, name, minimum, kNoBound, isStatic);
}

// Lengths read at bar 0; when one is below 1 (reachable only through an expression the compiler
// cannot check) every output cell is cleared and false returned.
bool ReadLengths(FormulaCall& call, std::initializer_list<std::pair<int, int32_t*>> lengths) {
  bool ok = true;
  for (const auto& [index, n] : lengths) {
    *n = StaticLengthParameter(call, index);
    if (*n < 1) ok = false;
  }
  if (!ok) ClearFormulaOutputs(call);
  return ok;
}

using builtin::BeginOneLength;

// The routines of (dValue, iDays): as BeginOneLength.
bool BeginValueAndLength(FormulaCall& call, int32_t& n) {
  const bool compute = Begin(call, 2);
  DescribeValue(call, 0, "dValue");
  DescribeLength(call, 1, "iDays");
  return compute && ReadLengths(call, {{1, &n}});
}

// dValue at every bar into `into` (value 0 without a value there); returns the first bar with a
// value, or -1 when none has one.
int32_t ReadSeries(FormulaCall& call, int index, Values* into) {
  const SeriesParam x(call, index);
  const int32_t count = call.barCount;
  int32_t first = -1;
  x.Visit([&](const auto& read) {
    for (int32_t i = 0; i < count; ++i) {
      double v;
      if (read.At(i, v)) {
        SetValue(into[i], v);
        if (first < 0) first = i;
      } else {
        SetNoValue(into[i]);
      }
    }
  });
  return first;
}

// A result that is not a finite number is no value.
inline void Put(Values& cell, double value) {
  if (std::isfinite(value)) {
    SetValue(cell, value);
  } else {
    SetNoValue(cell);
  }
}

void NoValues(Values* out, int32_t from, int32_t to) {
  for (int32_t i = std::max<int32_t>(from, 0); i < to; ++i) SetNoValue(out[i]);
}

}  // namespace

// SafeDivide in both lanes, beside SafeDivide of two doubles.
inline Pair SafeDivide(Pair a, Pair b) {
  const Pair zero = {0, 0};
  const Pair q = a / b;
  return b == zero ? zero : q;
}

namespace {


// Hands the reader of series parameter `index` to f. A parameter that only the expression walk
// can read is walked once per bar into scratch series k and read from there, so that routines
// which look back at earlier bars do not walk the expression twice; f returns after which that
// scratch series is cleared again.
template <class F>
void VisitSeries(FormulaCall& call, int index, int k, F&& f) {
  const SeriesParam x(call, index);
  bool walked = false;
  x.Visit([&](const auto& read) {
    if constexpr (std::is_same_v<std::decay_t<decltype(read)>, WalkRead>) {
      walked = true;
    } else {
      f(read);
    }
  });
  if (!walked) return;
  Values* cells = ScratchSeries(call, k);
  ReadSeries(call, index, cells);
  f(CellRead{cells, 1.0});
  ClearFormulaOutput(call, call.ordinal + k);
}

// The up and down move of `value` against `previous` by CompareDoubles (neither when equal).
inline void Moves(double value, double previous, double& up, double& down) {
  const int order = builtin::Compare(value, previous);
  up = order == 1 ? value - previous : 0;
  down = order == -1 ? previous - value : 0;
}

// From this many bars on the price bars no longer fit in the second-level cache (about 1 MB of
// 48-byte bars): mom and proc keep the bars n back in a ring rather than read them again, and
// rsi steps its averages without a branch.
constexpr int32_t kRingFrom = 20000;
// From this many bars on (8 MB of cells, 24 MB of bars) a result series would not stay in the
// caches for its next reader either, and its cells are stored past them.
constexpr int32_t kStreamFrom = 1 << 19;

// rsi's cell from its averages u and d after the seed.
inline double StrengthCell(double u, double d) {
  return NonZero(u) && Zero(d) ? 100.0 : 100.0 - 100.0 / (SafeDivide(u, d) + 1);
}

// The cells of `count` bars from their averages u and d after the seed (lane 0 u, lane 1 d), two
// bars at a time: where both bars' d lie beyond the tolerance of IsZero, the cell is
// 100 - 100 / (u / d + 1) without further tests; elsewhere StrengthCell decides.
MV_CPU_CLONES("avx2", "default")
void StrengthCells(const Pair* ud, int32_t count, Values* out) {
  const Pair tiny = {1e-15, 1e-15};
  const Pair hundred = {100, 100};
  const Pair one = {1, 1};
  int32_t j = 0;
  for (; j + 2 <= count; j += 2) {
    const Pair u = {ud[j][0], ud[j + 1][0]};
    const Pair d = {ud[j][1], ud[j + 1][1]};
    const PairMask far = Abs(d) > tiny;  // false for NaN
    if ((far[0] & far[1]) != 0) {
      builtin::PutTwo(out + j, hundred - hundred / (u / d + one));
    } else {
      Put(out[j], StrengthCell(u[0], d[0]));
      Put(out[j + 1], StrengthCell(u[1], d[1]));
    }
  }
  if (j < count) Put(out[j], StrengthCell(ud[j][0], ud[j][1]));
}

// The relative strength rule of rsi and rsi2 over x(g), x(g + 1), ... (read once each, in
// order): seeded at bar g + n with the mean up and down moves of bars g + 1 to g + n, then
// Wilder's smoothing.
template <class X>
void RelativeStrength(Values* out, int32_t count, int32_t g, int32_t n, X x) {
  const int32_t seed = static_cast<int32_t>(std::min<int64_t>(int64_t{g} + n, count));
  NoValues(out, 0, seed);
  if (seed >= count) return;
  CompensatedSum ups;
  CompensatedSum downs;
  double previous = x(g);
  for (int32_t j = g + 1; j <= seed; ++j) {
    const double value = x(j);
    double up, down;
    Moves(value, previous, up, down);
    ups.Add(up);
    downs.Add(down);
    previous = value;
  }
  const double length = n;
  const double keep = n - 1;
  double u = ups.Value() / length;
  double d = downs.Value() / length;
  Put(out[seed], NonZero(u) && Zero(d) ? 100.0 : 100.0 - 100.0 / ((Zero(d) ? 0 : u / d) + 1));
  if (count < kRingFrom) {
    // The average whose move is 0 this bar only shrinks: its move is left out rather than added,
    // which shortens the chain of steps that wait for one another (adding 0 could change at most
    // the sign of an average of 0, which no cell shows). The processor guesses the way of the
    // branch and runs on along it.
    for (int32_t j = seed + 1; j < count; ++j) {
      const double value = x(j);
      const double change = value - previous;
      const double before = previous;
      previous = value;
      if (Above(value, before)) {
        u = (change + keep * u) / length;
        d = keep * d / length;
      } else {
        u = keep * u / length;
        d = (-change + keep * d) / length;
      }
      Put(out[j], StrengthCell(u, d));
    }
    return;
  }
  // Over bars that do not fit in the caches, a wrong guess of that branch also stops the reads of
  // the bars ahead, which then wait on memory one after the other. There both averages step
  // together in the lanes of one register, one division for both, without a branch: the move
  // that a bar does not make is +0 in its lane, and adding it leaves (n - 1) * average as it is
  // (never -0), so both lanes follow the same steps to the bit. The cells are formed
  // afterwards, a block at a time, off the chain of steps.
  const Pair lengths = {length, length};
  const Pair keeps = {keep, keep};
  Pair ud = {u, d};
  constexpr int32_t kBlock = 64;
  Pair averages[kBlock];
  for (int32_t from = seed + 1; from < count; from += kBlock) {
    const int32_t bars = std::min(kBlock, count - from);
    for (int32_t k = 0; k < bars; ++k) {
      const double value = x(from + k);
      const double change = value - previous;
      const int64_t up = -static_cast<int64_t>(Above(value, previous));
      previous = value;
      const Pair moves =
          reinterpret_cast<Pair>(reinterpret_cast<PairMask>(Pair{change, -change}) & PairMask{up, ~up});
      ud = (moves + keeps * ud) / lengths;
      averages[k] = ud;
    }
    StrengthCells(averages, bars, out + from);
  }
}

// Four doubles side by side: the lanes in which the extremes of one series run.
using ExtremeLanes = double __attribute__((vector_size(32)));

// The extremes of the windows of `length` bars of one series x (x(j) for j from 0 to count - 1,
// read once each, in order within each lane), handed to emit(j, best, bestBar) for every j from
// length - 1 on: four lanes take four stretches of the series side by side, each stretch after
// the first starting length - 1 bars before the one before it ends, so that the first window it
// hands on is whole. Without kBars the bars are not kept, and emit is handed -1 for them.
template <int kDirection, bool kBars = true, class X, class Emit>
void SingleExtremes(int32_t length, int32_t count, X x, Emit emit) {
  if (length > count) return;
  using Window = RunningExtremes<ExtremeLanes, kDirection, kDirection, kBars>;
  constexpr int kLanes = Window::kLanes;
  const int64_t overlap = length - 1;
  const int32_t part = static_cast<int32_t>(
      std::min<int64_t>((int64_t{count} + (kLanes - 1) * overlap + kLanes - 1) / kLanes, count));
  // Each lane's bar 0, and the first of its bars that it hands on: the first after the stretch
  // of the lane before (none when the stretches coincide, on a short series).
  int32_t offset[kLanes];
  int32_t from[kLanes];
  for (int l = 0; l < kLanes; ++l) {
    offset[l] = static_cast<int32_t>(std::min<int64_t>(l * (part - overlap), count - part));
    from[l] = l == 0 ? length - 1 : offset[l - 1] + part - offset[l];
  }
  Window window(length, part);
  for (int32_t start = 0; start < part; start += std::min(length, part - start)) {
    const int32_t bars = std::min(length, part - start);
    ExtremeLanes* values = window.Values();
    for (int32_t t = 0; t < bars; ++t) {
      for (int l = 0; l < kLanes; ++l) values[t][l] = x(offset[l] + start + t);
    }
    window.Block(start, bars);
    for (int l = 0; l < kLanes; ++l) {
      for (int32_t t = std::max(0, from[l] - start); t < bars; ++t) {
        emit(offset[l] + start + t, window.Best(t, l),
             kBars ? offset[l] + static_cast<int32_t>(window.BestBar(t, l)) : -1);
      }
    }
  }
}

// The first bar at which x has a value into `first`; the bars before the first whole window of n
// bars from there get no value. Returns the bar that window ends at, `count` when none is whole.
template <class Read>
int32_t StartFirstWindow(const Read& read, int32_t count, int32_t n, Values* out, int32_t& first) {
  first = 0;
  double v = 0;
  while (first < count && !read.At(first, v)) ++first;
  const int32_t from = static_cast<int32_t>(std::min<int64_t>(int64_t{first} + n - 1, count));
  NoValues(out, 0, from);
  return from;
}

// The extreme of x over the last n bars (or its age) into out from bar f + n - 1 on, f the first
// bar at which x has a value; from f on a bar without a value takes part as 0.
template <int kDirection, bool kAge, class Read>
void Extremes(const Read& read, int32_t count, int32_t n, Values* out) {
  int32_t first = 0;
  const int32_t from = StartFirstWindow(read, count, n, out, first);
  if (from >= count) return;
  SingleExtremes<kDirection, kAge>(
      n, count - first,
      [&](int32_t j) {
        double x;
        read.At(first + j, x);
        return x;
      },
      [&](int32_t j, double best, int32_t bar) {
        SetValue(out[first + j], kAge ? static_cast<double>(j - bar) : best);
      });
}

// high, low, dshigh and dslow: the extreme of dValue over the last n bars, or its age.
// First bar with a value: f + n - 1, f the first bar at which dValue has a value. Bars without
// a value after f take part as 0.
int RunExtreme(FormulaCall& call, int direction, bool showAge) {
  const bool compute = Begin(call, 2, showAge ? kTypeInteger : kTypeNumber);
  DescribeValue(call, 0, "dValue");
  DescribeLength(call, 1, "iDays");
  if (!compute) return 0;
  int32_t n;
  if (!ReadLengths(call, {{1, &n}})) return 0;
  Values* out = OutputSeries(call);
  const int32_t count = call.barCount;
  VisitSeries(call, 0, 1, [&](const auto& read) {
    if (direction > 0) {
      showAge ? Extremes<1, true>(read, count, n, out) : Extremes<1, false>(read, count, n, out);
    } else {
      showAge ? Extremes<-1, true>(read, count, n, out) : Extremes<-1, false>(read, count, n, out);
    }
  });
  return 0;
}

// aroonu and aroond: (n - age of the n + 1-bar extreme high or low) / n * 100, ties to the
// newest bar. First bar with a value: n.
template <int kDirection>
int RunAroon(FormulaCall& call) {
  int32_t n;
  if (!BeginOneLength(call, "iDays", n)) return 0;
  Values* out = OutputSeries(call);
  const Prices* p = call.prices;
  const int32_t count = call.barCount;
  const int32_t from = std::min(count, n);
  NoValues(out, 0, from);
  if (from >= count) return 0;
  // The line for each age from 0 to n, worked out once rather than divided out at every bar.
  std::vector<double> lines(static_cast<size_t>(n) + 1);
  for (int32_t age = 0; age <= n; ++age) {
    lines[static_cast<size_t>(age)] = static_cast<double>(n - age) / n * 100;
  }
  // Windows of n + 1 bars from bar 0 on.
  SingleExtremes<kDirection>(
      n + 1, count, [p](int32_t j) { return kDirection > 0 ? p[j].high : p[j].low; },
      [&](int32_t j, double, int32_t bar) { SetValue(out[j], lines[static_cast<size_t>(j - bar)]); });
  return 0;
}

// PutTwo's two cells stored past the caches, for series too long to stay in them: a plain store
// first reads its line from memory, a third of the traffic of a bar read from a price bar.
// `cells` lies on a 16-byte boundary; the caller fences once after the last.
inline void StreamTwo(Values* cells, Pair value, PairMask has) {
#if MV_CPU_FEATURES
  alignas(16) Values two[2];
  builtin::PutTwo(two, value, has);
  __m128i first, second;
  std::memcpy(&first, &two[0], sizeof first);
  std::memcpy(&second, &two[1], sizeof second);
  _mm_stream_si128(reinterpret_cast<__m128i*>(cells), first);
  _mm_stream_si128(reinterpret_cast<__m128i*>(cells + 1), second);
#else
  builtin::PutTwo(cells, value, has);
#endif
}

// Makes the cells stored past the caches visible to every reader: once, after the last of them.
inline void EndStreams() {
#if MV_CPU_FEATURES
  _mm_sfence();
#endif
}

// Cells out[0] to out[count - 1] from values, as Put writes them, two to a store; past the
// caches (StreamTwo, EndStreams after the last call) where `stream` is set and out lies on a
// 16-byte boundary.
void PutCells(Values* out, const double* values, int32_t count, bool stream) {
  stream = stream && (reinterpret_cast<uintptr_t>(out) & 15) == 0;
  const PairMask all = {-1, -1};
  int32_t j = 0;
  for (; j + 2 <= count; j += 2) {
    const Pair two = {values[j], values[j + 1]};
    if (stream) {
      StreamTwo(out + j, two, all);
    } else {
      builtin::PutTwo(out + j, two, all);
    }
  }
  if (j < count) Put(out[j], values[j]);
}

// mom (difference false: x(i) / x(i - n) * 100) and proc ((x(i) - x(i - n)) / x(i - n) * 100) of
// a price field over the bars from `from` on, where both are not 0 (else no value), four bars to
// an instruction where the processor has AVX. Returns the bar from which fewer than four are
// left.
MV_CPU_CLONES("avx2", "default")
int32_t PriceChanges(const Prices* p, double Prices::*field, double sign, int32_t n, int32_t from, int32_t to,
                     bool difference, Values* out) {
  using Four = double __attribute__((vector_size(32)));
  using FourMask = int64_t __attribute__((vector_size(32)));
  const Four zero = {0, 0, 0, 0};
  const Four hundred = {100, 100, 100, 100};
  const Four signs = {sign, sign, sign, sign};
  const Four largest = {DBL_MAX, DBL_MAX, DBL_MAX, DBL_MAX};
  const FourMask magnitude = {INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX};
  int32_t i = from;
  for (; i + 4 <= to; i += 4) {
    const Prices* q = p + i;
    const Prices* b = q - n;
    const Four now = {q[0].*field, q[1].*field, q[2].*field, q[3].*field};
    const Four before = {b[0].*field, b[1].*field, b[2].*field, b[3].*field};
    const FourMask has = (now != zero) & (before != zero);
    const Four x = now * signs;
    const Four y = before * signs;
    const Four value = (difference ? x - y : x) / y * hundred;
    // The four cells as PutTwo writes them, two to a store.
    const FourMask ok =
        has & (reinterpret_cast<Four>(reinterpret_cast<FourMask>(value) & magnitude) <= largest);
    const FourMask bits = reinterpret_cast<FourMask>(value) & ok;
    const FourMask valid = ok & FourMask{kValueValid, kValueValid, kValueValid, kValueValid};
    const FourMask first = __builtin_shufflevector(bits, valid, 0, 4, 1, 5);
    const FourMask second = __builtin_shufflevector(bits, valid, 2, 6, 3, 7);
    std::memcpy(static_cast<void*>(out + i), &first, sizeof first);
    std::memcpy(static_cast<void*>(out + i + 2), &second, sizeof second);
  }
  return i;
}

// mom and proc: x(i) against x(i - n). First bar with a value: n.
template <class F>
int RunChange(FormulaCall& call, bool difference, F f) {
  int32_t n;
  if (!BeginValueAndLength(call, n)) return 0;
  Values* out = OutputSeries(call);
  const int32_t count = call.barCount;
  NoValues(out, 0, std::min(count, n));
  // Two bars at a time, one division for both (a price field four at a time where the processor
  // has AVX).
  VisitSeries(call, 0, 1, [&](const auto& read) {
    int32_t i = n;
    auto put = [&](int32_t j, Pair now, Pair before, PairMask has) {
      builtin::PutTwo(out + j, f(now, before), has);
    };
    if constexpr (std::is_same_v<std::decay_t<decltype(read)>, PriceRead>) {
      // A price field has a value where it is not 0: both bars' tests in one comparison.
      const Prices* p = read.prices;
      const auto field = read.field;
      const Pair sign = {read.sign, read.sign};
      const Pair zero = {0, 0};
      // A length past the series gives no value at any bar: nothing for the ring to hold.
      if (count < kRingFrom || n >= count) {
        i = PriceChanges(p, field, read.sign, n, i, count, difference, out);
        for (; i + 1 < count; i += 2) {
          const Pair now = {p[i].*field, p[i + 1].*field};
          const Pair before = {p[i - n].*field, p[i + 1 - n].*field};
          put(i, now * sign, before * sign, (now != zero) & (before != zero));
        }
      } else {
        // Over bars that do not fit in the caches, the field of the last n bars waits in a ring,
        // so that the bars are read in one stream: a second stream n bars behind the first
        // costs more the longer n is.
        size_t size = 2;
        while (size < static_cast<size_t>(n) + 2) size <<= 1;
        std::vector<double> ring(size);
        const size_t mask = size - 1;
        for (int32_t j = 0; j < n; ++j) ring[static_cast<size_t>(j) & mask] = p[j].*field;
        const bool stream = count >= kStreamFrom && (reinterpret_cast<uintptr_t>(out + i) & 15) == 0;
        for (; i + 1 < count; i += 2) {
          const Pair now = {p[i].*field, p[i + 1].*field};
          const size_t at = static_cast<size_t>(i);
          const double first = ring[(at - n) & mask];
          ring[at & mask] = now[0];  // the bar before bar i + 1 when n is 1
          const Pair before = {first, ring[(at + 1 - n) & mask]};
          ring[(at + 1) & mask] = now[1];
          const PairMask has = (now != zero) & (before != zero);
          if (stream) {
            StreamTwo(out + i, f(now * sign, before * sign), has);
          } else {
            put(i, now * sign, before * sign, has);
          }
        }
        EndStreams();
      }
    } else {
      for (; i + 1 < count; i += 2) {
        double now0, now1, before0, before1;
        const bool has0 = read.At(i, now0);
        const bool has1 = read.At(i + 1, now1);
        const bool both0 = read.At(i - n, before0) & has0;
        const bool both1 = read.At(i + 1 - n, before1) & has1;
        put(i, Pair{now0, now1}, Pair{before0, before1}, PairMask{-int64_t{both0}, -int64_t{both1}});
      }
    }
    if (i < count) {
      double now, before;
      const bool has = read.At(i, now);
      const bool both = read.At(i - n, before) & has;
      Put(out[i], both ? f(Pair{now, now}, Pair{before, before})[0] : NAN);
    }
  });
  return 0;
}

}  // namespace

// rsi(iDays): Wilder's relative strength index of the closes. First bar with a value: n.
int FormulaRsi(FormulaCall& call) {
  int32_t n;
  if (!BeginOneLength(call, "iDays", n)) return 0;
  const Prices* p = call.prices;
  RelativeStrength(OutputSeries(call), call.barCount, 0, n, [p](int32_t j) { return p[j].close; });
  return 0;
}

// rsi2(dValue, iDays): the same over dValue from its first value g on (a later bar without a
// value counts as 0). First bar with a value: g + n.
int FormulaRsi2(FormulaCall& call) {
  int32_t n;
  if (!BeginValueAndLength(call, n)) return 0;
  const int32_t count = call.barCount;
  // Every bar is read once, in order: the walk of an expression needs no scratch series.
  SeriesParam(call, 0).Visit([&](const auto& read) {
    int32_t g = 0;
    double v;
    while (g < count && !read.At(g, v)) ++g;
    RelativeStrength(OutputSeries(call), count, g, n, [&read](int32_t j) {
      double x;
      read.At(j, x);
      return x;
    });
  });
  return 0;
}

// rmi(iDays, iMomDays): the relative strength of the moves against the close m bars before.
// First bar with a value: m + n - 1.
int FormulaRmi(FormulaCall& call) {
  const bool compute = Begin(call, 2);
  DescribeLength(call, 0, "iDays");
  DescribeLength(call, 1, "iMomDays");
  if (!compute) return 0;
  int32_t n, m;
  if (!ReadLengths(call, {{0, &n}, {1, &m}})) return 0;
  Values* out = OutputSeries(call);
  const Prices* p = call.prices;
  const int32_t h = m + n - 1;
  NoValues(out, 0, std::min(call.barCount, h));
  CompensatedSum ups;
  CompensatedSum downs;
  double u = 0, d = 0;
  for (int32_t c = m; c < call.barCount; ++c) {
    double up, down;
    Moves(p[c].close, p[c - m].close, up, down);
    if (c < h) {
      ups.Add(up);
      downs.Add(down);
      continue;
    }
    if (c == h) {
      u = (ups.Value() + up) / n;
      d = (downs.Value() + down) / n;
    } else {
      u += (up - u) / n;
      d += (down - d) / n;
    }
    const double r = SafeDivide(u, d);
    Put(out[c], d == 0 ? 0 : r / (r + 1) * 100);
  }
  return 0;
}

// mom(dValue, iDays): x(i) / x(i - n) * 100. First bar with a value: n.
int FormulaMom(FormulaCall& call) {
  return RunChange(call, false, [](Pair now, Pair before) {
    return SafeDivide(now, before) * Pair{100, 100};
  });
}

// proc(dValue, iDays): (x(i) - x(i - n)) / x(i - n) * 100. First bar with a value: n.
int FormulaProc(FormulaCall& call) {
  return RunChange(call, true, [](Pair now, Pair before) {
    return SafeDivide(now - before, before) * Pair{100, 100};
  });
}

// pfi: the percentage change of the close since bar 0. First bar with a value: 1.
int FormulaPfi(FormulaCall& call) {
  if (!Begin(call, 0)) return 0;
  Values* out = OutputSeries(call);
  const Prices* p = call.prices;
  NoValues(out, 0, std::min(call.barCount, 1));
  for (int32_t i = 1; i < call.barCount; ++i) Put(out[i], SafeDivide(p[i].close - p[0].close, p[0].close) * 100);
  return 0;
}

// qst(iDays): the mean of C - O over the last n bars. First bar with a value: n - 1.
int FormulaQst(FormulaCall& call) {
  int32_t n;
  if (!BeginOneLength(call, "iDays", n)) return 0;
  Values* out = OutputSeries(call);
  const Prices* p = call.prices;
  CompensatedSum sum;
  for (int32_t i = 0; i < call.barCount; ++i) {
    sum.AddDifference(p[i].close, p[i].open);
    if (i >= n) sum.AddDifference(p[i - n].open, p[i - n].close);
    if (i < n - 1) {
      SetNoValue(out[i]);
    } else {
      Put(out[i], sum.Value() / n);
    }
  }
  return 0;
}

namespace {

// Four doubles side by side: on processors with AVX one instruction for four bars, elsewhere
// two for two each. Each lane is rounded as the same operation on a single double would be.
// Used only inside a function (as a vector argument or result its passing would depend on the
// processor).
using Quad = double __attribute__((vector_size(32)));
using QuadMask = int64_t __attribute__((vector_size(32)));

// Eight doubles side by side, as Quad: one instruction on processors with AVX-512.
using Octet = double __attribute__((vector_size(64)));

// uo's six running sums over the bars 0 to bars - 1 of b (BP) and t (TR), each array preceded by
// the 28 bars before: BP over 7, 14 and 28 bars and TR over the same in six lanes of one
// compensated sum (the steps of CompensatedSumOf::AddDifference written out, as an Octet is kept
// inside a function); each sum's value at every bar into the arrays. `state` holds the sums and
// their compensations, lanes 0 to 7 and 8 to 15.
MV_CPU_CLONES("avx512f", "fma", "default")
void UltimateSums(const double* b, const double* t, int32_t bars, double* state, double* bp7, double* tr7,
                  double* bp14, double* tr14, double* bp28, double* tr28) {
  Octet sum, compensation;
  std::memcpy(&sum, state, sizeof sum);
  std::memcpy(&compensation, state + 8, sizeof compensation);
  const Octet zero = {};
  for (int32_t j = 0; j < bars; ++j) {
    const Octet in = {b[j], b[j], b[j], t[j], t[j], t[j], 0, 0};
    const Octet out = {b[j - 7], b[j - 14], b[j - 28], t[j - 7], t[j - 14], t[j - 28], 0, 0};
    const Octet d = in - out;
    const Octet next = sum + d;
    const Octet dd = d - in;
    const Octet ss = next - sum;
    compensation += (((in - (d - dd)) + (-out - dd)) + ((sum - (next - ss)) + (d - ss))) + zero;
    sum = next;
    const Octet value = sum + compensation;
    bp7[j] = value[0];
    bp14[j] = value[1];
    bp28[j] = value[2];
    tr7[j] = value[3];
    tr14[j] = value[4];
    tr28[j] = value[5];
  }
  std::memcpy(state, &sum, sizeof sum);
  std::memcpy(state + 8, &compensation, sizeof compensation);
}

// uo's buying pressure and true range of `bars` bars from p on into b and t; cp is the close
// before p[0] and is left at the last bar's close. Four bars at a time, the sides of the low and
// the high against the close before picked by masks rather than branches, whose way changes
// from bar to bar unpredictably; a group in which one of them lies within CompareDoubles'
// tolerance of that close, or is not a finite number, takes the comparisons bar by bar.
MV_CPU_CLONES("avx2", "default")
void UltimateRanges(const Prices* p, int32_t bars, double& cp, double* b, double* t) {
  const Quad zero = {0, 0, 0, 0};
  const Quad huge = {1e13, 1e13, 1e13, 1e13};
  const Quad far = {0.1, 0.1, 0.1, 0.1};
  const Quad least = {1e-15, 1e-15, 1e-15, 1e-15};
  const Quad scale = {1e-14, 1e-14, 1e-14, 1e-14};
  const QuadMask magnitude = {INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX};
  double before = cp;
  int32_t j = 0;
  for (; j + 4 <= bars; j += 4) {
    const Prices* q = p + j;
    const Quad low = {q[0].low, q[1].low, q[2].low, q[3].low};
    const Quad high = {q[0].high, q[1].high, q[2].high, q[3].high};
    const Quad close = {q[0].close, q[1].close, q[2].close, q[3].close};
    const Quad previous = {before, close[0], close[1], close[2]};
    const Quad dl = low - previous;
    const Quad dh = high - previous;
    // The sign of each difference is Compare's answer where the difference is 0 or beyond
    // CompareBound of the low (high).
    const Quad lowScaled = low * scale;
    const Quad highScaled = high * scale;
    const Quad lowBound = low >= huge ? far : (least < lowScaled ? lowScaled : least);
    const Quad highBound = high >= huge ? far : (least < highScaled ? highScaled : least);
    const Quad lowSize = reinterpret_cast<Quad>(reinterpret_cast<QuadMask>(dl) & magnitude);
    const Quad highSize = reinterpret_cast<Quad>(reinterpret_cast<QuadMask>(dh) & magnitude);
    const QuadMask sure = ((lowSize > lowBound) | (dl == zero)) & ((highSize > highBound) | (dh == zero));
    if ((sure[0] & sure[1] & sure[2] & sure[3]) != 0) {
      const Quad tl = dl < zero ? low : previous;
      const Quad th = dh > zero ? high : previous;
      const Quad bp = close - tl;
      const Quad tr = th - tl;
      std::memcpy(b + j, &bp, sizeof bp);
      std::memcpy(t + j, &tr, sizeof tr);
      before = close[3];
      continue;
    }
    for (int32_t k = j; k < j + 4; ++k) {
      const double tl = LowerOf(p[k].low, before);
      b[k] = p[k].close - tl;
      t[k] = HigherOf(p[k].high, before) - tl;
      before = p[k].close;
    }
  }
  for (; j < bars; ++j) {
    const double tl = LowerOf(p[j].low, before);
    b[j] = p[j].close - tl;
    t[j] = HigherOf(p[j].high, before) - tl;
    before = p[j].close;
  }
  cp = before;
}

// uo's results of bars from to bars - 1 from its six window sums: four bars to an instruction.
MV_FMA_CLONES void UltimateResults(const double* bp7, const double* tr7, const double* bp14,
                                   const double* tr14, const double* bp28, const double* tr28, int32_t from,
                                   int32_t bars, double* results) {
  const Quad zero = {0, 0, 0, 0};
  const Quad four = {4, 4, 4, 4};
  const Quad two = {2, 2, 2, 2};
  const Quad seven = {7, 7, 7, 7};
  const Quad hundred = {100, 100, 100, 100};
  Quad r[3];
  const double* sums[3][2] = {{bp7, tr7}, {bp14, tr14}, {bp28, tr28}};
  int32_t j = from;
  for (; j + 4 <= bars; j += 4) {
    for (int w = 0; w < 3; ++w) {
      Quad a, b;
      std::memcpy(&a, sums[w][0] + j, sizeof a);
      std::memcpy(&b, sums[w][1] + j, sizeof b);
      const Quad q = a / b;  // SafeDivide
      r[w] = reinterpret_cast<Quad>(reinterpret_cast<QuadMask>(q) & (b != zero));
    }
    const Quad value = (r[2] + four * r[0] + two * r[1]) / seven * hundred;
    std::memcpy(results + j, &value, sizeof value);
  }
  for (; j < bars; ++j) {
    const double r7 = SafeDivide(bp7[j], tr7[j]);
    const double r14 = SafeDivide(bp14[j], tr14[j]);
    results[j] = (SafeDivide(bp28[j], tr28[j]) + 4 * r7 + 2 * r14) / 7 * 100;
  }
}

}  // namespace

// uo: the ultimate oscillator over 7, 14 and 28 bars. First bar with a value: 28.
int FormulaUo(FormulaCall& call) {
  if (!Begin(call, 0)) return 0;
  Values* out = OutputSeries(call);
  const Prices* p = call.prices;
  const int32_t count = call.barCount;
  constexpr int32_t kLongest = 28;
  NoValues(out, 0, std::min(count, kLongest));
  if (count <= kLongest) return 0;
  // In chunks of bars: BP and TR bar by bar; the six running sums, the only serial part; then
  // the ratios and results over plain arrays, a loop the compiler runs several bars to an
  // instruction. The BP and TR of a chunk's bars follow those of the 28 bars before it in one
  // piece, so that each bar finds the values that leave its windows 7, 14 and 28 places back;
  // a bar before bar 1 takes out the initial 0.
  constexpr int32_t kChunk = 64;
  double bps[kLongest + kChunk] = {};
  double trs[kLongest + kChunk] = {};
  double bp7[kChunk], bp14[kChunk], tr7[kChunk], tr14[kChunk], bp28[kChunk], tr28[kChunk];
  double results[kChunk];
  double sums[16] = {};  // the six running sums and their compensations
  double cp = p[0].close;
  for (int32_t chunk = 1; chunk < count; chunk += kChunk) {
    const int32_t bars = std::min(kChunk, count - chunk);
    double* b = bps + kLongest;  // bar chunk + j at j
    double* t = trs + kLongest;
    UltimateRanges(p + chunk, bars, cp, b, t);
    UltimateSums(b, t, bars, sums, bp7, tr7, bp14, tr14, bp28, tr28);
    const int32_t from = std::max(0, kLongest - chunk);
    UltimateResults(bp7, tr7, bp14, tr14, bp28, tr28, from, bars, results);
    PutCells(out + chunk + from, results + from, bars - from, count >= kStreamFrom);
    std::memmove(bps, bps + bars, sizeof(double) * kLongest);
    std::memmove(trs, trs + bars, sizeof(double) * kLongest);
  }
  EndStreams();
  return 0;
}

int FormulaHigh(FormulaCall& call) { return RunExtreme(call, 1, call.formulaId == kFormulaDsHigh); }
int FormulaLow(FormulaCall& call) { return RunExtreme(call, -1, call.formulaId == kFormulaDsLow); }
int FormulaAroonu(FormulaCall& call) { return RunAroon<1>(call); }
int FormulaAroond(FormulaCall& call) { return RunAroon<-1>(call); }

namespace {

// stochk's results at the places from to to - 1 of `above` (C - LL) and `range` (HH - LL), each
// place preceded by the k - 1 bars before it: both sums of the last k places taken oldest first,
// divided by k, and 100 * A / B where both are nonzero (else 0); four places to an instruction.
MV_FMA_CLONES void StochasticResults(const double* above, const double* range, int32_t k, int32_t from,
                                     int32_t to, double* results) {
  const Quad zero = {0, 0, 0, 0};
  const double c = k;
  const Quad length = {c, c, c, c};
  const Quad tiny = {1e-15, 1e-15, 1e-15, 1e-15};
  const Quad hundred = {100, 100, 100, 100};
  const QuadMask magnitude = {INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX};
  int32_t m = from;
  for (; m + 4 <= to; m += 4) {
    Quad a = zero, b = zero;
    for (int32_t j = m - k + 1; j <= m; ++j) {
      Quad x, y;
      std::memcpy(&x, above + j, sizeof x);
      std::memcpy(&y, range + j, sizeof y);
      a += x;
      b += y;
    }
    a /= length;
    b /= length;
    const Quad value = hundred * a / b;
    // Both clearly nonzero (further from 0 than CompareDoubles' tolerance there) in every lane,
    // or the lanes one by one.
    const QuadMask clear = (reinterpret_cast<Quad>(reinterpret_cast<QuadMask>(a) & magnitude) > tiny) &
                           (reinterpret_cast<Quad>(reinterpret_cast<QuadMask>(b) & magnitude) > tiny);
    if (clear[0] & clear[1] & clear[2] & clear[3]) {
      std::memcpy(results + m, &value, sizeof value);
    } else {
      for (int l = 0; l < 4; ++l) results[m + l] = NonZero(a[l]) && NonZero(b[l]) ? value[l] : 0;
    }
  }
  for (; m < to; ++m) {
    double a = 0, b = 0;
    for (int32_t j = m - k + 1; j <= m; ++j) {
      a += above[j];
      b += range[j];
    }
    a /= k;
    b /= k;
    results[m] = NonZero(a) && NonZero(b) ? 100 * a / b : 0;
  }
}

}  // namespace

// stochk(iDays, iSlowingDays): 100 * sum(C - LL) / sum(HH - LL) over the last k bars, HH and LL
// the n-bar extremes of each. First bar with a value: n + k - 2.
int FormulaStochk(FormulaCall& call) {
  const bool compute = Begin(call, 2);
  DescribeLength(call, 0, "iDays");
  DescribeLength(call, 1, "iSlowingDays");
  if (!compute) return 0;
  int32_t n, k;
  if (!ReadLengths(call, {{0, &n}, {1, &k}})) return 0;
  Values* out = OutputSeries(call);
  const Prices* p = call.prices;
  const int32_t count = call.barCount;
  const int32_t first = static_cast<int32_t>(std::min<int64_t>(int64_t{n} + k - 2, count));
  NoValues(out, 0, first);
  if (first >= count) return 0;
  // The n-bar extremes come block by block, all from one running pass over two stretches of the
  // bars side by side (the highs and the lows of each in the lanes of one vector), the second
  // stretch starting n + k - 2 bars before the first ends, so that its first result that the
  // first stretch has not given has its whole history. C - LL and HH - LL of each bar from n - 1
  // on (in its stretch) go into two arrays per stretch, each chunk of bars after the k - 1 bars
  // before it, and the results of a chunk are formed together from those (StochasticResults).
  const int64_t overlap = int64_t{n} + k - 2;
  const int32_t part = static_cast<int32_t>(std::min<int64_t>((count + overlap + 1) / 2, count));
  const int32_t offset = count - part;  // the second stretch's bar 0
  // Lanes: the highs of the first and the second stretch, then their lows; the values alone,
  // not their bars.
  RunningExtremes<ExtremeLanes, 1, -1, false> window(n, part);
  constexpr int32_t kChunk = 256;
  const int32_t history = k - 1;
  const int32_t capacity = history + kChunk;
  struct Stretch {
    std::vector<double> store;
    double* above;
    double* range;
    double* results;
    int32_t base;       // the bar of above[0] and range[0]
    int32_t writeFrom;  // the first bar whose result this stretch gives
    int32_t filled = 0;
  };
  Stretch stretches[2];
  for (int s = 0; s < 2; ++s) {
    Stretch& r = stretches[s];
    r.store.resize(3 * static_cast<size_t>(capacity));
    r.above = r.store.data();
    r.range = r.above + capacity;
    r.results = r.range + capacity;
    r.base = (s == 0 ? 0 : offset) + n - 1;
    r.writeFrom = s == 0 ? 0 : part;  // none when the stretches coincide
  }
  auto flush = [&](Stretch& r) {
    if (r.filled <= history) return;
    StochasticResults(r.above, r.range, k, history, r.filled, r.results);
    for (int32_t m = std::max(history, r.writeFrom - r.base); m < r.filled; ++m) {
      Put(out[r.base + m], r.results[m]);
    }
    std::memmove(r.above, r.above + r.filled - history, sizeof(double) * static_cast<size_t>(history));
    std::memmove(r.range, r.range + r.filled - history, sizeof(double) * static_cast<size_t>(history));
    r.base += r.filled - history;
    r.filled = history;
  };
  const Prices* second = p + offset;
  for (int32_t start = 0; start < part; start += std::min(n, part - start)) {
    const int32_t bars = std::min(n, part - start);
    ExtremeLanes* values = window.Values();
    for (int32_t t = 0; t < bars; ++t) {
      values[t] =
          ExtremeLanes{p[start + t].high, second[start + t].high, p[start + t].low, second[start + t].low};
    }
    window.Block(start, bars);
    for (int s = 0; s < 2; ++s) {
      Stretch& r = stretches[s];
      const Prices* bar = (s == 0 ? p : second) + start;
      for (int32_t t = std::max(0, n - 1 - start); t < bars;) {
        // As many bars as the stretch's arrays still take, in one plain loop.
        const int32_t to = std::min(bars, t + capacity - r.filled);
        double* above = r.above + r.filled - t;
        double* range = r.range + r.filled - t;
        for (int32_t u = t; u < to; ++u) {
          const double lowest = window.Best(u, 2 + s);
          above[u] = bar[u].close - lowest;
          range[u] = window.Best(u, s) - lowest;
        }
        r.filled += to - t;
        t = to;
        if (r.filled == capacity) flush(r);
      }
    }
  }
  flush(stretches[0]);
  flush(stretches[1]);
  return 0;
}

// stochd(iDays, iSlowingDays, iSmoothing, sSWE): the moving average of stochk.
// First bar with a value: n + k + iSmoothing - 3.
int FormulaStochd(FormulaCall& call) {
  const bool compute = Begin(call, 4);
  DescribeLength(call, 0, "iDays");
  DescribeLength(call, 1, "iSlowingDays");
  DescribeLength(call, 2, "iSmoothing");
  if (call.mode & kModeDescribe) DescribeParam(*call.paramInfo, 3, kTypeAveraging, "sSWE", kNoBound, kNoBound, false);
  if (!compute) return 0;
  ExpressionNode stochastic = ScratchReader(call, 1);
  if (const int failed = RunSubCall(call, kFormulaStochk, 1, call.params[0], call.params[1])) return failed;
  if (const int failed = RunSubCall(call, kFormulaMov, 0, &stochastic, call.params[2], call.params[3]))
    return failed;
  ClearFormulaOutput(call, call.ordinal + 1);
  return 0;
}

// smi(iDays, iSmoothDays1, iSmoothDays2): the distance of the close from the middle of the
// n-bar range against half the range, both smoothed twice exponentially.
// First bar with a value: f + s1 + s2 - 2, f the first bar with both extremes.
int FormulaSmi(FormulaCall& call) {
  const bool compute = Begin(call, 3);
  DescribeLength(call, 0, "iDays");
  DescribeLength(call, 1, "iSmoothDays1");
  DescribeLength(call, 2, "iSmoothDays2");
  if (!compute) return 0;
  int32_t n, s1, s2;
  if (!ReadLengths(call, {{0, &n}, {1, &s1}, {2, &s2}})) return 0;
  ExpressionNode highs = MakePriceFieldNode(kNodeHigh);
  ExpressionNode lows = MakePriceFieldNode(kNodeLow);
  if (const int failed = RunSubCall(call, kFormulaHigh, 1, &highs, call.params[0])) return failed;
  if (const int failed = RunSubCall(call, kFormulaLow, 2, &lows, call.params[0])) return failed;
  const Values* hh = ScratchSeries(call, 1);
  const Values* ll = ScratchSeries(call, 2);
  Values* out = OutputSeries(call);
  const Prices* p = call.prices;
  const double a1 = 2.0 / (s1 + 1);
  const double a2 = 2.0 / (s2 + 1);
  int32_t f = 0;
  while (f < call.barCount && !(HasValue(hh[f]) && HasValue(ll[f]))) ++f;
  NoValues(out, 0, std::min(call.barCount, f + s1 + s2 - 2));
  double g = 0, r = 0, v = 0, w = 0;
  for (int32_t i = f; i < call.barCount; ++i) {
    const int32_t j = i - f;
    const double rawG = p[i].close - 0.5 * (hh[i].value + ll[i].value);
    const double rawR = hh[i].value - ll[i].value;
    g = j == 0 ? rawG : a1 * rawG + (1 - a1) * g;
    r = j == 0 ? rawR : a1 * rawR + (1 - a1) * r;
    if (j < s1 - 1) continue;
    if (j == s1 - 1) {
      v = g;
      w = r;
    } else {
      v = v * (1 - a2) + g * a2;
      w = w * (1 - a2) + r * a2;
    }
    if (j >= s1 + s2 - 2) Put(out[i], SafeDivide(v, 0.5 * w) * 100);
  }
  ClearFormulaOutput(call, call.ordinal + 1);
  ClearFormulaOutput(call, call.ordinal + 2);
  return 0;
}

// ri(iDays, iSmoothingDays): the range indicator, an exponential average of where the bar's
// true-range ratio lies in its n-bar range. First bar with a value: n + m - 1.
int FormulaRi(FormulaCall& call) {
  const bool compute = Begin(call, 2);
  DescribeLength(call, 0, "iDays");
  DescribeLength(call, 1, "iSmoothingDays");
  if (!compute) return 0;
  int32_t n;
  if (!ReadLengths(call, {{0, &n}})) return 0;
  Values* s1 = ScratchSeries(call, 1);
  const Prices* p = call.prices;
  if (call.barCount > 0) SetNoValue(s1[0]);
  for (int32_t i = 1; i < call.barCount; ++i) {
    const double cp = p[i - 1].close;
    const double a = p[i].high - p[i].low;
    const double b = p[i].high - cp;
    const double t = builtin::Compare(a, b) != 1 ? b : a;
    const double c = cp - p[i].low;
    const double tr = builtin::Compare(c, t) == 1 ? c : t;
    Put(s1[i], builtin::Compare(p[i].close, cp) != 1 ? tr : SafeDivide(tr, p[i].close - cp));
  }
  ExpressionNode ratio = ScratchReader(call, 1);
  if (const int failed = RunSubCall(call, kFormulaHigh, 2, &ratio, call.params[0])) return failed;
  if (const int failed = RunSubCall(call, kFormulaLow, 3, &ratio, call.params[0])) return failed;
  const Values* hi = ScratchSeries(call, 2);
  const Values* lo = ScratchSeries(call, 3);
  for (int32_t i = 0; i < call.barCount; ++i) {
    if (i < n) {
      SetNoValue(s1[i]);
      continue;
    }
    const double range = hi[i].value - lo[i].value;
    const double above = (s1[i].value - lo[i].value) * 100;
    Put(s1[i], builtin::Compare(range, 0) != 1 ? above : above / range);
  }
  ExpressionNode exponential = MakePriceFieldNode(kNodeExponential);
  if (const int failed = RunSubCall(call, kFormulaMov, 0, &ratio, call.params[1], &exponential))
    return failed;
  for (int s = 1; s <= 3; ++s) ClearFormulaOutput(call, call.ordinal + s);
  return 0;
}

// vhf(iDays): |HCP - LCP| over the sum of the last n close changes, HCP and LCP the n-bar
// extremes of the close. First bar with a value: n.
int FormulaVhf(FormulaCall& call) {
  int32_t n;
  if (!BeginOneLength(call, "iDays", n)) return 0;
  ExpressionNode closes = MakePriceFieldNode(kNodeClose);
  if (const int failed = RunSubCall(call, kFormulaHigh, 1, &closes, call.params[0])) return failed;
  if (const int failed = RunSubCall(call, kFormulaLow, 2, &closes, call.params[0])) return failed;
  const Values* hcp = ScratchSeries(call, 1);
  const Values* lcp = ScratchSeries(call, 2);
  Values* out = OutputSeries(call);
  const Prices* p = call.prices;
  NoValues(out, 0, std::min(call.barCount, n));
  CompensatedSum s;
  for (int32_t j = 1; j < call.barCount; ++j) {
    s.Add(std::fabs(p[j].close - p[j - 1].close));
    if (j >= n + 1) s.Add(-std::fabs(p[j - n].close - p[j - n - 1].close));
    if (j >= n) Put(out[j], SafeDivide(std::fabs(hcp[j].value - lcp[j].value), s.Value()));
  }
  ClearFormulaOutput(call, call.ordinal + 1);
  ClearFormulaOutput(call, call.ordinal + 2);
  return 0;
}

namespace {

// The population deviation of the window of n values that ends at each bar, and its mean,
// without a running sum over the whole series: a running sum keeps the rounding residue of every
// value that ever passed through it, and after prices above 1e13 that residue swamps the
// deviation of cent or smaller prices. Each window is split as blocks of n bars split it (van
// Herk and Gil-Werman): the part in the block before its bar's block, summed backwards there,
// and the part in its own block, summed forwards, so that its sums hold its own values alone.
// The sums are of d = x - r and d * d, with r the value at the start of the bar's block (a value
// of every window that ends in the block), so that a window of equal values gives 0 exactly and
// a narrow window far from 0 keeps its digits; both run side by side in the lanes of a Pair.
// With c = n, c^2 * variance = c * sum(d^2) - sum(d)^2 and mean = r + sum(d) / c. Against each
// window worked out afresh in extended precision, a band lies within 1e-14 of the window's
// largest value, for windows of 1 to 2000 bars, spikes and stretches above 1e13 among them.
class BlockDeviation {
 public:
  explicit BlockDeviation(int32_t n)
      : n_(n), store_(2 * static_cast<size_t>(n)), sums_(2 * (static_cast<size_t>(n) + 1)) {
    values_ = store_.data();
    previous_ = values_ + n;
  }
  // Where the caller puts the values of the next block (n bars, the last block may be shorter).
  double* Values() { return values_; }
  // The bands mean + side * deviation * k of the windows that end at the block's bars 0 to
  // count - 1 into bands (the first block's windows only from its last bar on).
  void Block(int32_t count, double side, double k, double* bands);

 private:
  int32_t n_;
  std::vector<double> store_;
  std::vector<Pair> sums_;
  double* values_;
  double* previous_;
  bool hasPrevious_ = false;
};

MV_FMA_CLONES void BlockDeviation::Block(int32_t count, double side, double k, double* bands) {
  const int32_t n = n_;
  const double* v = values_;
  const double r = v[0];
  // The sums of (d, d * d): of the block before's bars u to n - 1 at u (suffix, none at n), of
  // this block's bars 0 to t at t (prefix). Each is summed in runs of kRun bars whose totals add
  // up in a second sum, so that its rounding error grows with kRun + n / kRun additions rather
  // than with n.
  constexpr int32_t kRun = 32;
  Pair* suffix = sums_.data();
  Pair* prefix = suffix + n + 1;
  suffix[n] = Pair{0, 0};
  Pair outer = {0, 0};
  for (int32_t end = n; end > 1; end -= kRun) {
    Pair inner = {0, 0};
    for (int32_t u = end - 1; u >= std::max(1, end - kRun); --u) {
      const double d = hasPrevious_ ? previous_[u] - r : 0;
      inner += Pair{d, d * d};
      suffix[u] = outer + inner;
    }
    outer += inner;
  }
  outer = Pair{0, 0};
  for (int32_t begin = 0; begin < count; begin += kRun) {
    Pair inner = {0, 0};
    for (int32_t t = begin; t < std::min(count, begin + kRun); ++t) {
      const double d = v[t] - r;
      inner += Pair{d, d * d};
      prefix[t] = outer + inner;
    }
    outer += inner;
  }
  // Each window: its part in the block before starts at that block's bar t + 1. c^2 times the
  // variance is c * sum(d^2) - sum(d)^2, its products split exactly with fma. The loops run
  // several bars to an instruction: the deviation is formed without a condition around the root.
  // The divisions by c are multiplications by its reciprocal: they differ from a division only in
  // the last bit, and leave the root the only slow step of the loop.
  const double c = n;
  const double inverse = 1 / c;
  const int32_t from = hasPrevious_ ? 0 : n - 1;
  if (side == 0) {
    for (int32_t t = from; t < count; ++t) bands[t] = r + (prefix[t][0] + suffix[t + 1][0]) * inverse;
  } else {
    for (int32_t t = from; t < count; ++t) {
      const double a = prefix[t][0] + suffix[t + 1][0];
      const double s = prefix[t][1] + suffix[t + 1][1];
      const double q = c * s;
      const double p = a * a;
      const double spread = (q - p) + (std::fma(c, s, -q) - std::fma(a, a, -p));
      bands[t] = (r + a * inverse) + side * (std::sqrt(spread > 0 ? spread : 0) * inverse) * k;
    }
  }
  hasPrevious_ = true;
  std::swap(values_, previous_);
}

// The bands of x over the last n bars into out: mean + side * deviation * k.
template <class Read>
void Bands(const Read& read, int32_t count, int32_t n, double k, double side, Values* out) {
  int32_t first = 0;
  const int32_t from = StartFirstWindow(read, count, n, out, first);
  if (from >= count) return;
  BlockDeviation windows(n);
  std::vector<double> bands(static_cast<size_t>(n));
  for (int32_t start = first; start < count; start += n) {
    const int32_t bars = std::min<int32_t>(n, count - start);
    double* values = windows.Values();
    for (int32_t t = 0; t < bars; ++t) read.At(start + t, values[t]);
    windows.Block(bars, side, k, bands.data());
    const int32_t t = std::max(0, from - start);
    PutCells(out + start + t, bands.data() + t, bars - t, count >= kStreamFrom);
  }
  EndStreams();
}

}  // namespace

// bbu, bbm, bbl (dValue, iDays, dSpacing): the n-bar mean plus, as it is or minus the population
// deviation times the spacing. From the first value f on a bar without a value counts as 0.
// First bar with a value: f + n - 1.
int FormulaBollinger(FormulaCall& call) {
  const bool compute = Begin(call, 3);
  DescribeValue(call, 0, "dValue");
  DescribeLength(call, 1, "iDays");
  DescribeValue(call, 2, "dSpacing", 0, true);
  if (!compute) return 0;
  int32_t n;
  if (!ReadLengths(call, {{1, &n}})) return 0;
  call.context->errorFlag = 0;
  const double k = EvaluateParameterAtBar(0, call.params[2], call.context);
  Values* out = OutputSeries(call);
  const int32_t count = call.barCount;
  const double side = call.formulaId == kFormulaBbu ? 1 : call.formulaId == kFormulaBbl ? -1 : 0;
  VisitSeries(call, 0, 1, [&](const auto& read) { Bands(read, count, n, k, side, out); });
  return 0;
}

// The typical price of cci: (C + H + L) / 3.
inline double CciTypical(const Prices& bar) { return (bar.close + bar.high + bar.low) / 3; }

// The sum of |mean - x| over a sliding window of values without a rescan: the window is kept
// sorted, with the count b and the compensated sum B of its values below the mean, so the sum is
// (total - B - (n - b) * mean) + (b * mean - B) = total - 2B + (2b - n) * mean. That difference
// of large sums is formed with the rounding errors of its parts (the sums' compensations, the
// product split exactly with fma), so it keeps its digits where it is small against the sums.
// The boundary moves with the mean and passes few values a bar. A window asks for the rescan
// when a value is not a finite number (the order would not hold) and where the deviation is
// next to nothing against the values (a flat window), so that those windows give the rescan's
// figures to the last bit.
// The first of the `size` sorted values that is not below `value` (size when none is), found
// without branches on the values: a branch per step would be mispredicted half of the time.
inline ptrdiff_t LowerBound(const double* s, ptrdiff_t size, double value) {
  if (size <= 0) return 0;
  const double* base = s;
  while (size > 1) {
    const ptrdiff_t half = size / 2;
    base = base[half] < value ? base + half : base;
    size -= half;
  }
  return (base - s) + (*base < value);
}

class DeviationWindow {
 public:
  // The values of the first window (n of them), in any order.
  explicit DeviationWindow(std::vector<double> values) : sorted_(std::move(values)) {
    for (double v : sorted_) {
      if (!std::isfinite(v)) broken_ = true;
    }
    if (!broken_) std::sort(sorted_.begin(), sorted_.end());
  }

  // The window moves on by one bar: `old` leaves it and `value` comes in.
  void Replace(double old, double value) {
    if (broken_) return;
    if (!std::isfinite(value)) {
      broken_ = true;
      return;
    }
    double* s = sorted_.data();
    const auto size = static_cast<ptrdiff_t>(sorted_.size());
    // Both places are looked up in the window as it stands, so the two searches overlap.
    const ptrdiff_t at = LowerBound(s, size, old);
    const ptrdiff_t place = LowerBound(s, size, value);
    if (at < below_) {
      below_ -= 1;
      belowSum_.Add(-old);
    }
    // The values between the old one's place and the new one's move down or up by one.
    ptrdiff_t to;
    if (value >= old) {
      to = std::max(at, place - 1);
      std::memmove(s + at, s + at + 1, static_cast<size_t>(to - at) * sizeof(double));
    } else {
      to = place;
      std::memmove(s + to + 1, s + to, static_cast<size_t>(at - to) * sizeof(double));
    }
    s[to] = value;
    if (to < below_) {
      below_ += 1;
      belowSum_.Add(value);
    }
  }

  // The sum of |mean - x| over the window whose values sum to `total`; false when the window
  // asks for the rescan.
  bool Deviations(const CompensatedSum& total, double mean, double& sum) {
    if (broken_) return false;
    const double* s = sorted_.data();
    const auto size = static_cast<int32_t>(sorted_.size());
    while (below_ > 0 && s[below_ - 1] >= mean) {
      below_ -= 1;
      belowSum_.Add(-s[below_]);
    }
    while (below_ < size && s[below_] < mean) {
      belowSum_.Add(s[below_]);
      below_ += 1;
    }
    const double c = 2.0 * below_ - size;
    const double product = c * mean;
    const double productError = std::fma(c, mean, -product);
    const double twiceBelow = 2 * belowSum_.sum;
    const double h1 = total.sum - twiceBelow;
    const double e1 = CompensatedSum::RoundingError(total.sum, -twiceBelow, h1);
    const double h2 = h1 + product;
    const double e2 = CompensatedSum::RoundingError(h1, product, h2);
    sum = h2 + (((e1 + e2) + productError) + (total.compensation - 2 * belowSum_.compensation));
    const double scale = std::max(std::fabs(s[0]), std::fabs(s[size - 1])) * size;
    return sum > 1e-9 * scale;
  }

 private:
  std::vector<double> sorted_;
  int32_t below_ = 0;
  CompensatedSum belowSum_;
  bool broken_ = false;
};

// The sum of |mean - x| over n values, in four partial sums that the processor adds side by
// side: one running sum would make every addition wait for the one before.
inline double Deviations(const double* x, int32_t n, double mean) {
  double s[4] = {0, 0, 0, 0};
  int32_t j = 0;
  for (; j + 4 <= n; j += 4) {
    for (int k = 0; k < 4; ++k) s[k] += std::fabs(mean - x[j + k]);
  }
  for (; j < n; ++j) s[0] += std::fabs(mean - x[j]);
  return (s[0] + s[1]) + (s[2] + s[3]);
}

// From this length on cci keeps its window sorted (DeviationWindow). Below it the rescan in four
// partial sums costs less than the sorted window's dependent searches and moves: over a million
// bars both take about 130 ns a bar at 700 bars, the rescan 52 ns at 200 and the sorted window
// 84 ns there.
constexpr int32_t kCciSortedFrom = 640;

// cci(iDays): (TP - mean) / (0.015 * mean deviation) over the last n typical prices.
// First bar with a value: 2n - 2.
int FormulaCci(FormulaCall& call) {
  int32_t n;
  if (!BeginOneLength(call, "iDays", n)) return 0;
  Values* out = OutputSeries(call);
  const Prices* p = call.prices;
  const int32_t count = call.barCount;
  const int32_t start = static_cast<int32_t>(std::min<int64_t>(2 * int64_t{n} - 2, count));
  NoValues(out, 0, start);
  if (start >= count) return 0;
  // The bars go in chunks, each in passes over its bars, so that the divisions of two bars
  // (typical price, mean, mean deviation per bar, and the result) are taken in one: the typical
  // prices of a chunk's bars follow those of the n bars before it in one piece (`tps`, bar
  // chunk - n + k at k), so that every window lies in one piece too.
  constexpr int32_t kChunk = 256;
  std::vector<double> store(static_cast<size_t>(n) + 5 * kChunk);
  double* tps = store.data();
  double* sums = tps + n + kChunk;           // the window's sum at each bar of the chunk
  double* compensations = sums + kChunk;     // and its compensation
  double* means = compensations + kChunk;
  double* deviations = means + kChunk;
  const Pair three = {3, 3};
  const Pair length = {static_cast<double>(n), static_cast<double>(n)};
  const Pair scale = {0.015, 0.015};
  CompensatedSum window;
  std::unique_ptr<DeviationWindow> sorted;
  for (int32_t chunk = 0; chunk < count; chunk += kChunk) {
    const int32_t bars = std::min(kChunk, count - chunk);
    double* own = tps + n;  // the chunk's typical prices
    int32_t t = 0;
    for (; t + 1 < bars; t += 2) {
      const Prices& a = p[chunk + t];
      const Prices& b = p[chunk + t + 1];
      const Pair tp = (Pair{a.close, b.close} + Pair{a.high, b.high} + Pair{a.low, b.low}) / three;
      own[t] = tp[0];
      own[t + 1] = tp[1];
    }
    if (t < bars) own[t] = CciTypical(p[chunk + t]);
    for (t = 0; t < bars; ++t) {
      window.Add(own[t]);
      if (chunk + t >= n) window.Add(-tps[t]);
      sums[t] = window.sum;
      compensations[t] = window.compensation;
    }
    const int32_t from = std::max(0, start - chunk);  // the chunk's first bar with a value
    for (t = from; t + 1 < bars; t += 2) {
      const Pair mean = (Pair{sums[t], sums[t + 1]} + Pair{compensations[t], compensations[t + 1]}) / length;
      means[t] = mean[0];
      means[t + 1] = mean[1];
    }
    if (t < bars) means[t] = (sums[t] + compensations[t]) / n;
    for (t = from; t < bars; ++t) {
      const double* last = tps + t + 1;  // the window of the chunk's bar t
      double md;
      if (n < kCciSortedFrom) {
        md = Deviations(last, n, means[t]);
      } else {
        if (!sorted) {
          sorted = std::make_unique<DeviationWindow>(std::vector<double>(last, last + n));
        } else {
          sorted->Replace(tps[t], own[t]);
        }
        CompensatedSum total;
        total.sum = sums[t];
        total.compensation = compensations[t];
        if (!sorted->Deviations(total, means[t], md)) md = Deviations(last, n, means[t]);
      }
      deviations[t] = md;
    }
    for (t = from; t + 1 < bars; t += 2) {
      const Pair mean = {means[t], means[t + 1]};
      const Pair cci = SafeDivide(Pair{own[t], own[t + 1]} - mean, Pair{deviations[t], deviations[t + 1]} / length * scale);
      Put(out[chunk + t], cci[0]);
      Put(out[chunk + t + 1], cci[1]);
    }
    if (t < bars) Put(out[chunk + t], SafeDivide(own[t] - means[t], deviations[t] / n * 0.015));
    // The last n typical prices move to the front for the next chunk.
    std::memmove(tps, tps + bars, static_cast<size_t>(n) * sizeof(double));
  }
  return 0;
}

// cmo(iDays): Chande's momentum oscillator, 100 (U - D) / (U + D) over the last n close moves.
// First bar with a value: n.
int FormulaCmo(FormulaCall& call) {
  int32_t n;
  if (!BeginOneLength(call, "iDays", n)) return 0;
  Values* out = OutputSeries(call);
  const Prices* p = call.prices;
  CompensatedSum u, d;
  NoValues(out, 0, std::min(call.barCount, n));
  for (int32_t j = 1; j < call.barCount; ++j) {
    double up, down;
    if (j > n) {
      Moves(p[j - n].close, p[j - n - 1].close, up, down);
      u.Add(-up);
      d.Add(-down);
    }
    Moves(p[j].close, p[j - 1].close, up, down);
    u.Add(up);
    d.Add(down);
    if (j >= n) Put(out[j], 100 * SafeDivide(u.Value() - d.Value(), u.Value() + d.Value()));
  }
  return 0;
}

// imi(iDays): the intraday momentum index, 100 U / (U + D) over the last n open-to-close moves.
// First bar with a value: n - 1.
int FormulaImi(FormulaCall& call) {
  int32_t n;
  if (!BeginOneLength(call, "iDays", n)) return 0;
  Values* out = OutputSeries(call);
  const Prices* p = call.prices;
  CompensatedSum u, d;
  for (int32_t i = 0; i < call.barCount; ++i) {
    double up, down;
    if (i >= n) {
      Moves(p[i - n].close, p[i - n].open, up, down);
      u.Add(-up);
      d.Add(-down);
    }
    Moves(p[i].close, p[i].open, up, down);
    u.Add(up);
    d.Add(down);
    if (i >= n - 1) {
      Put(out[i], 100 * SafeDivide(u.Value(), u.Value() + d.Value()));
    } else {
      SetNoValue(out[i]);
    }
  }
  return 0;
}

// dmi: Chande's dynamic momentum index, an RSI whose period (3 to 30) shortens as the 5-bar
// deviation of the close rises against its 10-bar mean. No value where that deviation is 0 (the
// period ratio has no finite value there). First bar with a value: 30.
int FormulaDmi(FormulaCall& call) {
  if (!Begin(call, 0)) return 0;
  Values* out = OutputSeries(call);
  Values* sds = ScratchSeries(call, 1);
  const Prices* p = call.prices;
  constexpr int32_t kShortest = 3;
  constexpr int32_t kLongest = 30;
  double upAverage[kLongest + 1] = {};
  double downAverage[kLongest + 1] = {};
  RunningStats closes;
  CompensatedSum sdSum;
  NoValues(out, 0, std::min(call.barCount, kLongest));
  for (int32_t i = 0; i < call.barCount; ++i) {
    if (i >= 1) {
      double up, down;
      Moves(p[i].close, p[i - 1].close, up, down);
      for (int32_t l = kShortest; l <= kLongest; ++l) {
        if (i < l) {
          upAverage[l] += up;
          downAverage[l] += down;
        } else if (i == l) {
          upAverage[l] = (upAverage[l] + up) / l;
          downAverage[l] = (downAverage[l] + down) / l;
        } else {
          upAverage[l] += (up - upAverage[l]) / l;
          downAverage[l] += (down - downAverage[l]) / l;
        }
      }
    }
    if (i >= 5) RunningStatsRemove(closes, p[i - 5].close);
    RunningStatsAdd(closes, p[i].close);
    if (i < 4) continue;
    const double sd = RunningStatsStdDev(closes);
    SetValue(sds[i], sd);
    if (i >= 14) sdSum.Add(-sds[i - 10].value);
    sdSum.Add(sd);
    if (i < kLongest) continue;
    if (!(sd > 0)) {
      SetNoValue(out[i]);
      continue;
    }
    const double ratio = 14 / (sd / (sdSum.Value() / 10));
    const int32_t period = std::isfinite(ratio) ? static_cast<int32_t>(std::clamp(std::trunc(ratio), 3.0, 30.0)) : 30;
    Put(out[i], 100 - 100 / (SafeDivide(upAverage[period], downAverage[period]) + 1));
  }
  ClearFormulaOutput(call, call.ordinal + 1);
  return 0;
}

// eom(iDays): the ease of movement, the mean of the last n midpoint moves per volume box.
// First bar with a value: n.
int FormulaEom(FormulaCall& call) {
  int32_t n;
  if (!BeginOneLength(call, "iDays", n)) return 0;
  Values* out = OutputSeries(call);
  Values* emv = ScratchSeries(call, 1);
  const Prices* p = call.prices;
  const double factor = GetVolumeFactor();
  CompensatedSum e;
  NoValues(out, 0, std::min(call.barCount, n));
  for (int32_t i = 1; i < call.barCount; ++i) {
    const double move = (p[i].high + p[i].low) * 0.5 - (p[i - 1].high + p[i - 1].low) * 0.5;
    const double box = SafeDivide(factor * p[i].volume / 10000, p[i].high - p[i].low);
    SetValue(emv[i], SafeDivide(move, box));
    e.Add(emv[i].value);
    if (i > n) e.Add(-emv[i - n].value);
    if (i >= n) Put(out[i], e.Value() / n);
  }
  ClearFormulaOutput(call, call.ordinal + 1);
  return 0;
}

// Williams' %R: -100 (HH - C) / (HH - LL) over the last n bars, 0 when HH = LL.
// First bar with a value: n - 1.
int FormulaWlr(FormulaCall& call) {
  WriteFormulaName(call, "wlr");
  if (call.mode & kModeDescribe) {
    FormulaParamInfo& info = *call.paramInfo;
    ResetParamDescription(&info);
    info.formulaId = call.formulaId;
    info.paramCount = 1;
    info.resultType = kTypeNumber;
    info.nodeKind = kNodeFormula;
    DescribeParam(info, 0, kTypeInteger, "iDays", 1, kNoBound, true);
  }
  if (!(call.mode & kModeCompute)) return 0;

  // A length below 1 (reachable only through an expression the compiler cannot check) gives no
  // value, as it does for every built-in.
  int32_t n;
  if (!ReadLength(call, 0, n)) return 0;
  ExpressionNode highs = MakePriceFieldNode(kNodeHigh);
  ExpressionNode lows = MakePriceFieldNode(kNodeLow);
  if (const int failed = RunSubCall(call, kFormulaHigh, 1, &highs, call.params[0])) return failed;
  if (const int failed = RunSubCall(call, kFormulaLow, 2, &lows, call.params[0])) return failed;
  const Values* hh = ScratchSeries(call, 1);
  const Values* ll = ScratchSeries(call, 2);
  Values* out = OutputSeries(call);
  for (int32_t i = 0; i < call.barCount; ++i) {
    if (i < n - 1) {
      SetNoValue(out[i]);
    } else {
      SetValue(out[i], -100.0 * SafeDivide(hh[i].value - call.prices[i].close, hh[i].value - ll[i].value));
    }
  }
  ClearFormulaOutput(call, call.ordinal + 1);
  ClearFormulaOutput(call, call.ordinal + 2);
  return 0;
}

// svi(dValue, dPercent, iDays): the number of swings of at least p percent (p the whole part of
// dPercent) whose reversal lies within the last n bars. The reversals' bars wait in a queue kept
// in scratch series 1, oldest first. A swing measured against a zero divisor (the value or the
// low at 0) is not counted, and its bar has no value. First bar with a value: n, only after the
// first reversal.
int FormulaSvi(FormulaCall& call) {
  const bool compute = Begin(call, 3);
  DescribeValue(call, 0, "dValue");
  DescribeValue(call, 1, "dPercent", 0, true);
  DescribeLength(call, 2, "iDays");
  if (!compute) return 0;
  ClearFormulaOutputs(call);
  int32_t n;
  if (!ReadLengths(call, {{2, &n}})) return 0;
  call.context->errorFlag = 0;
  const double p = std::trunc(EvaluateParameterAtBar(0, call.params[1], call.context));
  Values* out = OutputSeries(call);
  Values* queue = ScratchSeries(call, 1);
  Values* x = ScratchSeries(call, 2);
  ReadSeries(call, 0, x);
  const int32_t count = call.barCount;
  auto above = [](double a, double b) { return builtin::Compare(a, b) == 1; };
  auto below = [](double a, double b) { return builtin::Compare(a, b) == -1; };
  auto notBelow = [](double a, double b) { return builtin::Compare(a, b) != -1; };
  int32_t head = 0;
  int32_t tail = 0;
  auto finish = [&] {
    ClearFormulaOutput(call, call.ordinal + 1);
    ClearFormulaOutput(call, call.ordinal + 2);
    return 0;
  };

  int32_t f = 0;
  while (f < count && !(HasValue(x[f]) && CompareDoubles(x[f].value, 0) != 0)) ++f;
  if (f >= count) return finish();
  double hi = x[f].value, lo = hi;
  int32_t hiBar = 0, loBar = 0;
  enum { kSearching, kAfterRise, kAfterFall } state = kSearching;
  int32_t b = f + 1;
  for (; b < count && state == kSearching; ++b) {
    const double v = x[b].value;
    if (above(v, hi)) {
      hi = v;
      hiBar = b;
    }
    if (below(v, lo)) {
      lo = v;
      loBar = b;
    }
    if (lo == 0) continue;
    const double w = (hi - lo) * 100 / lo;
    if (notBelow(w, p)) {
      state = loBar < hiBar ? kAfterRise : kAfterFall;
      hi = lo = v;
      queue[tail++].value = b;
    }
  }
  if (state == kSearching) return finish();
  for (; b < count; ++b) {
    if (head < tail && b - static_cast<int32_t>(queue[head].value) >= n) ++head;
    const double v = x[b].value;
    bool measured = true;
    if (state == kAfterRise) {
      if (above(v, hi)) hi = lo = v;
      if (v == 0) {
        measured = false;
      } else if (notBelow((hi - v) * 100 / v, p)) {
        state = kAfterFall;
        hi = lo = v;
        queue[tail++].value = b;
      }
    } else {
      if (below(v, lo)) hi = lo = v;
      if (lo == 0) {
        measured = false;
      } else if (notBelow((v - lo) * 100 / lo, p)) {
        state = kAfterRise;
        hi = lo = v;
        queue[tail++].value = b;
      }
    }
    if (measured && HasValue(x[b]) && b >= n) SetValue(out[b], static_cast<double>(tail - head));
  }
  return finish();
}

}  // namespace mv
