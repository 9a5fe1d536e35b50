// Helpers that the built-in routines share: writing the routine's name, the parameter
// description, reading static parameters, the output and scratch series, sub-calls, and the
// synthetic expression nodes that sub-calls pass as parameters.
#pragma once

#include <cstdint>
#include <string_view>

#include "formula/FormulaCall.h"
#include "formula/FormulaNodes.h"

namespace mv {

// The dispatcher's result for an id without a routine: it answers "Formula is undefined: %d".
constexpr int kFormulaUndefinedResult = -0x7fff;

// Writes the routine's name into the call record.
void WriteFormulaName(FormulaCall& call, std::string_view name);

// Writes the routine's name (its id's name) and, in describe mode, resets the description and
// fills in the id, the parameter count, the result type and node kind 3 (the parameters are
// added with DescribeParam). True when the routine goes on to compute.
bool BeginBuiltin(FormulaCall& call, int32_t paramCount, int32_t resultType);

// Fills one parameter of a description.
void DescribeParam(FormulaParamInfo& info, int index, int32_t type, const char* name, double minimum,
                   double maximum, bool isStatic);

// The call's output series and its scratch series k (1 to 10).
inline Values* OutputSeries(const FormulaCall& call) { return call.series[call.ordinal]; }
inline Values* ScratchSeries(const FormulaCall& call, int k) { return call.series[call.ordinal + k]; }

// An integer read from a number, truncated toward zero and kept within 32 bits: values beyond
// ±2147483647 give that bound and NaN gives 0, so no conversion is ever undefined and the
// result can be negated.
inline int32_t TruncatedInt(double x) {
  if (!(x > -2147483647.0)) return x < 0 ? -2147483647 : 0;
  if (x > 2147483647.0) return 2147483647;
  return static_cast<int32_t>(x);
}

// A length as the routines use it: below 1 (NaN included) it is 0, which every routine answers
// with no value; beyond the bar count it is the bar count + 1, a window that fits nowhere in the
// series, so it still gives no value at any bar and no index arithmetic on it can overflow.
inline int32_t ClampLength(double x, int32_t barCount) {
  const int32_t n = TruncatedInt(x);
  if (n < 1) return 0;
  const int32_t limit = barCount < 0 ? 1 : barCount + 1;
  return n > limit ? limit : n;
}

// A static parameter: read once at bar 0 (errorFlag cleared before) and truncated toward zero
// (TruncatedInt).
int32_t StaticIntegerParameter(FormulaCall& call, int index);
// A static number parameter: read once at bar 0 (errorFlag cleared before), not truncated.
double StaticNumberParameter(FormulaCall& call, int index);
// A static length parameter: read once at bar 0 and kept within 0 ... bar count + 1
// (ClampLength). Every routine reads its lengths through this before any index arithmetic.
int32_t StaticLengthParameter(FormulaCall& call, int index);
// A length read at bar 0 (StaticLengthParameter); when it is below 1 every output cell is
// cleared and false returned.
bool ReadLength(FormulaCall& call, int index, int32_t& n);

// Runs another built-in into scratch series k of the call with the given parameters (the rest
// null). Returns the sub-call's result.
[[nodiscard]] int RunSubCall(const FormulaCall& call, int32_t formulaId, int k, ExpressionNode* param1,
                             ExpressionNode* param2, ExpressionNode* param3 = nullptr);

// A synthetic node that reads scratch series k of the call (a series parameter of a sub-call).
ExpressionNode ScratchReader(const FormulaCall& call, int k);

// A running sum with Neumaier's compensation: values added and taken away again over a long
// series keep the digits that a plain running sum loses once large values have passed through.
// T is double, or a vector of doubles whose lanes are summed side by side, each as a double.
template <class T>
struct CompensatedSumOf {
  T sum = T{};
  T compensation = T{};
  void Add(T x) {
    const T t = sum + x;
    compensation += RoundingError(sum, x, t);
    sum = t;
  }
  // Adds a - b + small, where `small` is a correction of the size of a compensation: the
  // difference and its rounding error are formed beside the running sum, so the sum itself
  // takes one addition a bar, and so does its compensation.
  void AddDifference(T a, T b, T small = T{}) {
    const T d = a - b;
    const T t = sum + d;
    compensation += (RoundingError(a, -b, d) + RoundingError(sum, d, t)) + small;
    sum = t;
  }
  T Value() const { return sum + compensation; }

  // The exact rounding error of s = a + b (Knuth's two-sum, without a branch); also of each lane
  // of vectors of doubles.
  template <class U>
  static U RoundingError(U a, U b, U s) {
    const U bb = s - a;
    return (a - (s - bb)) + (b - bb);
  }
};
using CompensatedSum = CompensatedSumOf<double>;

// An expression node that reads one price field (kNodeOpen ... kNodeDate) of every bar.
ExpressionNode MakePriceFieldNode(int32_t kind);

}  // namespace mv
