#include "formula/BuiltinsMath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/CompareDoubles.h"
#include "core/EventSink.h"
#include "core/Numbers.h"
#include "formula/BuiltinSupport.h"
#include "formula/Evaluate.h"
#include "formula/FormulaIds.h"
#include "formula/SeriesReaders.h"

namespace mv {

using namespace builtin;

namespace {

// One parameter, a value (or none) at each bar from `f(x, out)` where x has a value.
// First bar with a value: where dValue has one and f gives one.
template <class F>
int RunUnary(FormulaCall& call, int32_t resultType, F f, double minimum = kNoBound, double maximum = kNoBound) {
  const bool compute = Begin(call, 1, resultType);
  DescribeValue(call, 0, "dValue", minimum, maximum);
  if (!compute) return 0;
  Values* out = OutputSeries(call);
  SeriesParam(call, 0).Visit([&](const auto& source) {
    const auto x = source;
    for (int32_t j = 0, bars = call.barCount; j < bars; ++j) {
      double v;
      double r = 0;
      const bool has = x.At(j, v) && f(v, r);
      Put(out[j], has, r);
    }
  });
  return 0;
}

// Two parameters, a value where both have one and `f(x1, x2, out)` gives one.
template <class F>
int RunBinary(FormulaCall& call, const char* name1, const char* name2, F f) {
  const bool compute = Begin(call, 2, kTypeNumber);
  DescribeValue(call, 0, name1);
  DescribeValue(call, 1, name2);
  if (!compute) return 0;
  Values* out = OutputSeries(call);
  const SeriesParam second(call, 1);
  SeriesParam(call, 0).Visit([&](const auto& source1) {
    second.Visit([&](const auto& source2) {
      const auto x1 = source1;
      const auto x2 = source2;
      for (int32_t j = 0, bars = call.barCount; j < bars; ++j) {
        double a;
        double b;
        double r = 0;
        const bool hasA = x1.At(j, a);
        const bool hasB = x2.At(j, b);
        const bool has = hasA && hasB && f(a, b, r);
        Put(out[j], has, r);
      }
    });
  });
  return 0;
}

// The bar against the bar before: cell 0 has no value, later cells 1 or 0.
template <class F>
int RunBarPattern(FormulaCall& call, F test) {
  if (!Begin(call, 0, kTypeInteger)) return 0;
  Values* out = OutputSeries(call);
  const Prices* p = call.prices;
  for (int32_t j = 0, bars = call.barCount; j < bars; ++j) {
    if (j == 0) {
      SetNoValue(out[j]);
    } else {
      SetValue(out[j], test(p[j - 1], p[j]) ? 1.0 : 0.0);
    }
  }
  return 0;
}

// The routines of (dValue, iDays): name and description; true when they go on to compute.
bool BeginValueAndLength(FormulaCall& call) {
  const bool compute = Begin(call, 2, kTypeNumber);
  DescribeValue(call, 0, "dValue");
  DescribeLength(call, 1, "iDays");
  return compute;
}

// The sum of the last n values that exist, shown at bars that have a value once n values have
// been seen, divided by `divisor`. A bar without a value adds nothing, takes nothing away and
// has no value; the window then reaches one bar further back, so it always holds exactly n
// values. The oldest value leaves by reading its bar again (a cursor that only moves forward).
// First bar with a value: g + n - 1 for g leading bars without a value.
template <class X>
void RollingSumOfValues(FormulaCall& call, const X& source, int32_t n, double divisor) {
  const X x = source;  // a local copy: the stores into the cells cannot alias it
  Values* out = OutputSeries(call);
  CompensatedSum sum;
  int32_t count = 0;
  int32_t tail = 0;  // no bar before it is in the window
  for (int32_t j = 0, bars = call.barCount; j < bars; ++j) {
    double v;
    if (!x.At(j, v)) {
      SetNoValue(out[j]);
      continue;
    }
    if (count == n) {
      double old;
      while (!x.At(tail, old)) ++tail;
      sum.AddDifference(v, old);
      ++tail;
    } else {
      sum.Add(v);
      ++count;
    }
    Put(out[j], count == n, sum.Value() / divisor);
  }
}

// ---- The moving averages ----

// Weighted: (n x(j) + (n-1) x(j-1) + ... + x(j-n+1)) / (n(n+1)/2), kept as a running window
// sum S and a running weighted sum T (T(j) = T(j-1) + n x(j) - S(j-1)), so the cost per bar
// does not grow with n. Older bars without a value count as 0.
// First bar with a value: q + n - 1, q the bars without a value so far.
template <class X>
void WeightedAverage(FormulaCall& call, const X& source, int32_t n) {
  const X x = source;  // a local copy: the stores into the cells cannot alias it
  Values* out = OutputSeries(call);
  const double divisor = static_cast<double>(n) * (static_cast<double>(n) + 1) / 2;
  const double weight = n;
  CompensatedSum window;
  CompensatedSum weighted;
  int32_t missing = 0;
  for (int32_t j = 0, bars = call.barCount; j < bars; ++j) {
    double v;
    const bool has = x.At(j, v);
    // Both parts of S leave T: a rounded S would leave its rounding in T for good.
    weighted.AddDifference(weight * v, window.sum, -window.compensation);
    double old = 0;
    if (j >= n) x.At(j - n, old);
    window.AddDifference(v, old);
    if (!has) {
      ++missing;
      SetNoValue(out[j]);
      continue;
    }
    Put(out[j], j >= missing + n - 1, weighted.Value() / divisor);
  }
}

template <class X>
void ExponentialAverage(FormulaCall& call, const X& source, int32_t n) {
  const X x = source;  // a local copy: the stores into the cells cannot alias it
  Values* out = OutputSeries(call);
  ExponentialStep e(n);
  for (int32_t j = 0, bars = call.barCount; j < bars; ++j) {
    double v;
    const bool has = x.At(j, v);
    const bool valued = e.Next(j, v, has);
    Put(out[j], valued, e.a);
  }
}

// The exponential average applied three times over dValue with the caller's iDays, E1, E2 =
// mov(E1) and E3 = mov(E2), in one pass: `f(j, e1, e2, e3, has1, has2, has3)` at every bar with
// the three steps after bar j. The scratch series the averages would fill are left cleared.
template <class F>
void TripleExponential(FormulaCall& call, F f) {
  int32_t n;
  if (!ReadLength(call, 1, n)) return;
  SeriesParam(call, 0).Visit([&](const auto& read) {
    const auto x = read;
    ExponentialStep e1(n);
    ExponentialStep e2(n);
    ExponentialStep e3(n);
    const int32_t bars = call.barCount;
    int32_t j = 0;
    for (; j < bars && !e3.started; ++j) {
      double v;
      const bool has = x.At(j, v);
      const bool has1 = e1.Next(j, v, has);
      const bool has2 = e2.Next(j, e1.Cell(has1), has1);
      const bool has3 = e3.Next(j, e2.Cell(has2), has2);
      f(j, e1, e2, e3, has1, has2, has3);
    }
    // All three have started (the third starts only after the second, the second after the
    // first): from here each is one step a bar.
    for (; j < bars; ++j) {
      double v;
      x.At(j, v);
      const bool has1 = e1.NextStarted(j, v);
      const bool has2 = e2.NextStarted(j, e1.Cell(has1));
      const bool has3 = e3.NextStarted(j, e2.Cell(has2));
      f(j, e1, e2, e3, has1, has2, has3);
    }
  });
}

// The cells of two scratch series joined bar by bar: `f(a, b, out)` where both have a value.
template <class F>
void JoinScratch(FormulaCall& call, int ka, int kb, F f) {
  const Values* sa = ScratchSeries(call, ka);
  const Values* sb = ScratchSeries(call, kb);
  Values* out = OutputSeries(call);
  for (int32_t j = 0, bars = call.barCount; j < bars; ++j) {
    double r = 0;
    const bool has = HasValue(sa[j]) && HasValue(sb[j]) && f(sa[j].value, sb[j].value, r);
    Put(out[j], has, r);
  }
}

// po and vo: the percentage by which the short average of the price node lies above the long
// one. No value where the long average is 0.
// First bar with a value: max(short, long) - 1 on a series that always has a value.
int RunOscillator(FormulaCall& call, int32_t priceKind) {
  const bool compute = Begin(call, 3, kTypeNumber);
  DescribeLength(call, 0, "iShortDays");
  DescribeLength(call, 1, "iLongDays");
  DescribeMethod(call, 2);
  if (!compute) return 0;
  ExpressionNode price = MakePriceFieldNode(priceKind);
  if (call.params[2] && call.params[2]->kind == kNodeExponential) {
    // Both exponential averages in one pass over the prices, with the numbers of mov.
    int32_t shortDays;
    int32_t longDays;
    if (ReadLength(call, 0, shortDays) && ReadLength(call, 1, longDays)) {
      FormulaCall overPrices = call;
      overPrices.params[0] = &price;
      Values* out = OutputSeries(call);
      SeriesParam(overPrices, 0).Visit([&](const auto& read) {
        const auto x = read;
        ExponentialStep fast(shortDays);
        ExponentialStep slow(longDays);
        auto put = [&](int32_t j, bool hasFast, bool hasSlow) {
          const double l = slow.a;
          const bool valued = hasFast && hasSlow && l != 0;
          Put(out[j], valued, valued ? (fast.a - l) / l * 100 : 0);
        };
        const int32_t bars = call.barCount;
        int32_t j = 0;
        for (; j < bars && !slow.started; ++j) {
          double v;
          const bool has = x.At(j, v);
          const bool hasFast = fast.Next(j, v, has);
          put(j, hasFast, slow.Next(j, v, has));
        }
        // Both start at the same bar: from here each is one step a bar.
        for (; j < bars; ++j) {
          double v;
          x.At(j, v);
          const bool hasFast = fast.NextStarted(j, v);
          put(j, hasFast, slow.NextStarted(j, v));
        }
      });
    }
    ClearFormulaOutput(call, call.ordinal + 1);
    ClearFormulaOutput(call, call.ordinal + 2);
    return 0;
  }
  if (const int failed = RunSubCall(call, kFormulaMov, 1, &price, call.params[0], call.params[2]))
    return failed;
  if (const int failed = RunSubCall(call, kFormulaMov, 2, &price, call.params[1], call.params[2]))
    return failed;
  JoinScratch(call, 1, 2, [](double s, double l, double& r) {
    r = (s - l) / l * 100;
    return l != 0;
  });
  ClearFormulaOutput(call, call.ordinal + 1);
  ClearFormulaOutput(call, call.ordinal + 2);
  return 0;
}

// highest and lowest: the running extreme since the first bar with a value; a bar without a
// value repeats it. First bar with a value: the first bar at which dValue has one.
int RunRunningExtreme(FormulaCall& call, int direction) {
  const bool compute = Begin(call, 1, kTypeNumber);
  DescribeValue(call, 0, "dValue");
  if (!compute) return 0;
  const SeriesParam x(call, 0);
  Values* out = OutputSeries(call);
  bool started = false;
  double best = 0;
  for (int32_t j = 0, bars = call.barCount; j < bars; ++j) {
    double v;
    if (x.At(j, v) && (!started || (direction > 0 ? v > best : v < best))) {
      best = v;
      started = true;
    }
    Put(out[j], started, best);
  }
  return 0;
}

}  // namespace

// ---- Moving averages and smoothing ----

// mov(dValue, iDays, sSWE): simple, weighted or exponential moving average.
// First bar with a value: g + n - 1 for every method (g leading bars without a value).
int FormulaMov(FormulaCall& call) {
  const bool compute = Begin(call, 3, kTypeNumber);
  DescribeValue(call, 0, "dValue");
  DescribeLength(call, 1, "iDays");
  DescribeMethod(call, 2);
  if (!compute) return 0;
  int32_t n;
  if (!ReadLength(call, 1, n)) return 0;
  const SeriesParam x(call, 0);
  const int32_t method = call.params[2] ? call.params[2]->kind : 0;
  switch (method) {
    case kNodeSimple: x.Visit([&](const auto& read) { RollingSumOfValues(call, read, n, n); }); break;
    case kNodeWeighted: x.Visit([&](const auto& read) { WeightedAverage(call, read, n); }); break;
    case kNodeExponential: x.Visit([&](const auto& read) { ExponentialAverage(call, read, n); }); break;
    default: ClearFormulaOutputs(call); break;  // the compiler lets nothing else through
  }
  return 0;
}

// wsm(dValue, iDays): Wilder's smoothing, seeded with the mean of the first n values from the
// first bar f with a value; from f on a bar without a value counts as 0.
// First bar with a value: f + n - 1.
int FormulaWsm(FormulaCall& call) {
  if (!BeginValueAndLength(call)) return 0;
  int32_t n;
  if (!ReadLength(call, 1, n)) return 0;
  const SeriesParam x(call, 0);
  Values* out = OutputSeries(call);
  const double step = 1.0 / n;
  double w = 0;
  int32_t seen = -1;  // bars since the first bar with a value
  for (int32_t j = 0, bars = call.barCount; j < bars; ++j) {
    double v;
    const bool has = x.At(j, v);
    if (seen < 0 && !has) {
      SetNoValue(out[j]);
      continue;
    }
    ++seen;
    if (seen < n - 1) {
      w += v;
      SetNoValue(out[j]);
    } else if (seen == n - 1) {
      w = (w + v) / n;
      Put(out[j], true, w);
    } else {
      w = w + (v - w) * step;
      Put(out[j], true, w);
    }
  }
  return 0;
}

// tema(dValue, iDays): 3 E1 - 3 E2 + E3 of the exponential averages applied one after another.
// First bar with a value: g + 3(n - 1).
int FormulaTema(FormulaCall& call) {
  if (!BeginValueAndLength(call)) return 0;
  Values* out = OutputSeries(call);
  TripleExponential(call, [out](int32_t j, const ExponentialStep& e1, const ExponentialStep& e2,
                                const ExponentialStep& e3, bool has1, bool has2, bool has3) {
    Put(out[j], has1 && has2 && has3, 3 * e1.a - 3 * e2.a + e3.a);
  });
  for (int k = 1; k <= 3; ++k) ClearFormulaOutput(call, call.ordinal + k);
  return 0;
}

// trix(dValue, iDays): the one-bar percentage change of the triple exponential average; no
// value where the previous average is 0. First bar with a value: g + 3(n - 1) + 1.
int FormulaTrix(FormulaCall& call) {
  if (!BeginValueAndLength(call)) return 0;
  Values* out = OutputSeries(call);
  double before = 0;  // the average's cell at the bar before (0 without a value)
  bool hadBefore = false;
  TripleExponential(call, [&](int32_t j, const ExponentialStep&, const ExponentialStep&, const ExponentialStep& e3,
                              bool, bool, bool has3) {
    const double now = e3.Cell(has3);
    const bool has = j >= 1 && hadBefore && before != 0;
    Put(out[j], has, has ? (now - before) / before * 100 : 0);
    before = now;
    hadBefore = has3;
  });
  ClearFormulaOutput(call, call.ordinal + 1);
  ClearFormulaOutput(call, call.ordinal + 2);
  return 0;
}

// po(iShortDays, iLongDays, sSWE) over the closes.
int FormulaPo(FormulaCall& call) { return RunOscillator(call, kNodeClose); }
// vo(iShortDays, iLongDays, sSWE) over the volumes (with the volume multiplication factor).
int FormulaVo(FormulaCall& call) { return RunOscillator(call, kNodeVolume); }

// ---- Arithmetic and rounding (first bar with a value: where the parameters have one) ----

int FormulaAbs(FormulaCall& call) {
  return RunUnary(call, kTypeNumber, [](double x, double& r) {
    r = x >= 0 || CompareDoubles(x, 0) >= 0 ? x : -x;
    return true;
  });
}

int FormulaNeg(FormulaCall& call) {
  return RunUnary(call, kTypeNumber, [](double x, double& r) {
    r = -x;
    return true;
  });
}

int FormulaAdd(FormulaCall& call) {
  return RunBinary(call, "dValue1", "dValue2", [](double a, double b, double& r) {
    r = a + b;
    return true;
  });
}

int FormulaSub(FormulaCall& call) {
  return RunBinary(call, "dValue1", "dValue2", [](double a, double b, double& r) {
    r = a - b;
    return true;
  });
}

int FormulaMult(FormulaCall& call) {
  return RunBinary(call, "dValue1", "dValue2", [](double a, double b, double& r) {
    r = a * b;
    return true;
  });
}

// No value where the denominator is 0 within the tolerance of CompareDoubles.
int FormulaDiv(FormulaCall& call) {
  return RunBinary(call, "dNumerator", "dDenominator", [](double a, double b, double& r) {
    r = SafeDivide(a, b);
    return NonZero(b);
  });
}

// x1 - k x2 with k = x1 / x2 truncated toward zero; no value where x2 is 0 within tolerance.
int FormulaMod(FormulaCall& call) {
  return RunBinary(call, "dValue1", "dValue2", [](double a, double b, double& r) {
    r = a - std::trunc(a / b) * b;
    return NonZero(b);
  });
}

int FormulaCeil(FormulaCall& call) {
  return RunUnary(call, kTypeInteger, [](double x, double& r) {
    r = std::ceil(x);
    return true;
  });
}

// The largest integer not above x, one more when x equals that within tolerance.
int FormulaFloor(FormulaCall& call) {
  return RunUnary(call, kTypeInteger, [](double x, double& r) {
    const double f = std::floor(x);
    r = CloseBelow(x, f + 1) ? f + 1 : f;
    return true;
  });
}

// x truncated toward zero, one more when x equals that within tolerance.
int FormulaInt(FormulaCall& call) {
  return RunUnary(call, kTypeInteger, [](double x, double& r) {
    const double t = std::trunc(x);
    r = CloseBelow(x, t + 1) ? t + 1 : t;
    return true;
  });
}

// The fraction after truncation toward zero; 0 when its magnitude is below 1e-14.
int FormulaFrac(FormulaCall& call) {
  return RunUnary(call, kTypeNumber, [](double x, double& r) {
    r = x - std::trunc(x);
    if (std::fabs(r) < 1e-14) r = 0;
    return true;
  });
}

int FormulaSqr(FormulaCall& call) {
  return RunUnary(call, kTypeNumber, [](double x, double& r) {
    r = x * x;
    return true;
  });
}

int FormulaHypot(FormulaCall& call) {
  return RunBinary(call, "dValue1", "dValue2", [](double a, double b, double& r) {
    r = std::sqrt(a * a + b * b);
    return true;
  });
}

// The logarithms have no value for 0 (within tolerance) and for negative numbers.
int FormulaLog(FormulaCall& call) {
  return RunUnary(call, kTypeNumber, [](double x, double& r) {
    r = std::log(x);
    return x > 0 && NonZero(x);
  });
}

int FormulaLog10(FormulaCall& call) {
  return RunUnary(call, kTypeNumber, [](double x, double& r) {
    r = std::log10(x);
    return x > 0 && NonZero(x);
  });
}

// ---- Trigonometric (radians) ----

#define MV_PLAIN_FUNCTION(Routine, fn)                    \
  int Routine(FormulaCall& call) {                        \
    return RunUnary(call, kTypeNumber, [](double x, double& r) { \
      r = fn(x);                                          \
      return true;                                        \
    });                                                   \
  }

MV_PLAIN_FUNCTION(FormulaCos, std::cos)
MV_PLAIN_FUNCTION(FormulaSin, std::sin)
MV_PLAIN_FUNCTION(FormulaTan, std::tan)
MV_PLAIN_FUNCTION(FormulaCosh, std::cosh)
MV_PLAIN_FUNCTION(FormulaSinh, std::sinh)
MV_PLAIN_FUNCTION(FormulaTanh, std::tanh)
MV_PLAIN_FUNCTION(FormulaAtan, std::atan)

#undef MV_PLAIN_FUNCTION

// No value outside -1 ... 1.
int FormulaAcos(FormulaCall& call) {
  return RunUnary(
      call, kTypeNumber,
      [](double x, double& r) {
        r = std::acos(x);
        return x >= -1 && x <= 1;
      },
      -1, 1);
}

int FormulaAsin(FormulaCall& call) {
  return RunUnary(
      call, kTypeNumber,
      [](double x, double& r) {
        r = std::asin(x);
        return x >= -1 && x <= 1;
      },
      -1, 1);
}

// ---- Comparison and running ----

int FormulaHigher(FormulaCall& call) {
  return RunBinary(call, "dValue1", "dValue2", [](double a, double b, double& r) {
    r = a > b ? a : b;
    return true;
  });
}

int FormulaLower(FormulaCall& call) {
  return RunBinary(call, "dValue1", "dValue2", [](double a, double b, double& r) {
    r = a < b ? a : b;
    return true;
  });
}

int FormulaHighest(FormulaCall& call) { return RunRunningExtreme(call, 1); }
int FormulaLowest(FormulaCall& call) { return RunRunningExtreme(call, -1); }

// Running total from 0; a bar without a value has none and leaves the total as it is.
// First bar with a value: the first bar at which dValue has one.
int FormulaAccum(FormulaCall& call) {
  const bool compute = Begin(call, 1, kTypeNumber);
  DescribeValue(call, 0, "dValue");
  if (!compute) return 0;
  const SeriesParam x(call, 0);
  Values* out = OutputSeries(call);
  CompensatedSum total;
  for (int32_t j = 0, bars = call.barCount; j < bars; ++j) {
    double v;
    const bool has = x.At(j, v);
    if (has) total.Add(v);
    Put(out[j], has, total.Value());
  }
  return 0;
}

// sum(dValue, iDays): the sum of the last n values that exist (as the simple average keeps
// its window). First bar with a value: g + n - 1.
int FormulaSum(FormulaCall& call) {
  if (!BeginValueAndLength(call)) return 0;
  int32_t n;
  if (!ReadLength(call, 1, n)) return 0;
  SeriesParam(call, 0).Visit([&](const auto& read) { RollingSumOfValues(call, read, n, 1); });
  return 0;
}

// mid(dValue, iDays): the middle of the n-bar high and low. First bar with a value: as high.
int FormulaMid(FormulaCall& call) {
  if (!BeginValueAndLength(call)) return 0;
  int32_t n;
  if (!ReadLength(call, 1, n)) return 0;
  if (const int failed = RunSubCall(call, kFormulaLow, 1, call.params[0], call.params[1])) return failed;
  if (const int failed = RunSubCall(call, kFormulaHigh, 2, call.params[0], call.params[1])) return failed;
  JoinScratch(call, 1, 2, [](double low, double high, double& r) {
    r = (high + low) * 0.5;
    return true;
  });
  ClearFormulaOutput(call, call.ordinal + 1);
  ClearFormulaOutput(call, call.ordinal + 2);
  return 0;
}

// ---- Utility ----

// The bar number counted from 1; every cell has a value.
int FormulaBarcount(FormulaCall& call) {
  if (!Begin(call, 0, kTypeInteger)) return 0;
  Values* out = OutputSeries(call);
  for (int32_t j = 0, bars = call.barCount; j < bars; ++j) SetValue(out[j], j + 1.0);
  return 0;
}

// 1 where dValue has a value, else 0; every cell has a value.
int FormulaIsvalid(FormulaCall& call) {
  const bool compute = Begin(call, 1, kTypeInteger);
  DescribeValue(call, 0, "dValue");
  if (!compute) return 0;
  const SeriesParam x(call, 0);
  Values* out = OutputSeries(call);
  for (int32_t j = 0, bars = call.barCount; j < bars; ++j) {
    double v;
    SetValue(out[j], x.At(j, v) ? 1.0 : 0.0);
  }
  return 0;
}

// dValue at the last bar in every cell, or no value anywhere when it has none there.
int FormulaLastvalue(FormulaCall& call) {
  const bool compute = Begin(call, 1, kTypeNumber);
  DescribeValue(call, 0, "dValue");
  if (!compute) return 0;
  if (call.barCount < 1) return 0;
  const SeriesParam x(call, 0);
  double v;
  const bool has = x.At(call.barCount - 1, v);
  Values* out = OutputSeries(call);
  for (int32_t j = 0, bars = call.barCount; j < bars; ++j) Put(out[j], has, v);
  return 0;
}

// A uniform random integer from iMinimum to iMaximum at every bar; every cell has a value and
// a parameter without a value counts as 0.
int FormulaRandom(FormulaCall& call) {
  FormulaParamInfo* info = nullptr;
  const bool compute = Begin(call, 2, kTypeInteger, &info);
  if (info) {
    DescribeParam(*info, 0, kTypeInteger, "iMinimum", kNoBound, kNoBound, false);
    DescribeParam(*info, 1, kTypeInteger, "iMaximum", kNoBound, kNoBound, false);
  }
  if (!compute) return 0;
  const SeriesParam low(call, 0);
  const SeriesParam high(call, 1);
  Values* out = OutputSeries(call);
  for (int32_t j = 0, bars = call.barCount; j < bars; ++j) {
    const int32_t a = TruncatedInt(low.Raw(j));
    const int32_t b = TruncatedInt(high.Raw(j));
    SetValue(out[j], RandomInRange(a, b));
  }
  return 0;
}

// variable(From, To, By) is replaced before compiling; when it runs all the same it reports
// that and gives a random value of the grid From, From + By, ... To at every bar.
int FormulaVariable(FormulaCall& call) {
  const bool compute = Begin(call, 3, kTypeNumber);
  DescribeValue(call, 0, "From");
  DescribeValue(call, 1, "To");
  DescribeValue(call, 2, "By");
  if (!compute) return 0;
  LogEvent(EVENT_ERROR, "Variable formula ran when it should not have.");
  const SeriesParam from(call, 0);
  const SeriesParam to(call, 1);
  const SeriesParam by(call, 2);
  Values* out = OutputSeries(call);
  for (int32_t j = 0, bars = call.barCount; j < bars; ++j) {
    Put(out[j], true, RandomGridValue(from.Raw(j), to.Raw(j), by.Raw(j)));
  }
  return 0;
}

int FormulaIsGapUp(FormulaCall& call) {
  return RunBarPattern(call, [](const Prices& before, const Prices& bar) { return before.high < bar.low; });
}

int FormulaIsGapDown(FormulaCall& call) {
  return RunBarPattern(call, [](const Prices& before, const Prices& bar) { return before.low > bar.high; });
}

int FormulaIsInside(FormulaCall& call) {
  return RunBarPattern(call, [](const Prices& before, const Prices& bar) {
    return before.high >= bar.high && before.low <= bar.low;
  });
}

int FormulaIsOutside(FormulaCall& call) {
  return RunBarPattern(call, [](const Prices& before, const Prices& bar) {
    return before.high < bar.high && before.low > bar.low;
  });
}

}  // namespace mv
