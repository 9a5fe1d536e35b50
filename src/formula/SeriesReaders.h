// Reading the parameters of a built-in bar by bar, and the small parts that the built-in
// routines share: the common description, storing a cell, compensated running sums, synthetic
// nodes for sub-calls. Everything here is inline: the loops are compiled for each reader.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/CompareDoubles.h"
#include "core/Numbers.h"
#include "formula/BuiltinSupport.h"
#include "formula/Evaluate.h"
#include "formula/FormulaIds.h"

namespace mv::builtin {

// ---- Reading a series parameter ----

// The ways a parameter is read at bar j: x(j) into v (0 without a value), true when it has a
// value there. The plain operands (a price field, the volume, a formula's cells, a constant)
// are read straight from their arrays, which gives what the expression walk gives without the
// walk; anything else goes through the walk with the error flag cleared before and tested
// after.
struct PriceRead {
  const Prices* prices;
  double Prices::*field;
  double sign;
  bool At(int32_t j, double& v) const {
    const double p = prices[j].*field;
    v = p != 0 ? p * sign : 0;
    return p != 0;
  }
};
struct VolumeRead {
  const Prices* prices;
  double factor;  // the volume multiplication factor times the sign
  bool At(int32_t j, double& v) const {
    v = prices[j].volume * factor;
    return true;
  }
};
struct ConstantRead {
  double value;
  bool At(int32_t, double& v) const {
    v = value;
    return true;
  }
};
struct CellRead {
  const Values* cells;
  double sign;
  bool At(int32_t j, double& v) const {
    const bool has = HasValue(cells[j]);
    v = has ? cells[j].value * sign : 0;
    return has;
  }
};
struct WalkRead {
  EvalContext* context;
  ExpressionNode* list;
  bool At(int32_t j, double& v) const {
    context->errorFlag = 0;
    v = EvaluateParameterAtBar(j, list, context);
    if (!context->errorFlag) return true;
    v = 0;
    return false;
  }
};

// The loops read the bar count and the readers from locals: a cell's valid byte is a character
// store, which the compiler must otherwise assume may change anything it reads through a
// pointer or reference.
//
// A parameter read bar by bar, by the fastest of the ways above that gives the walk's result.
// Visit hands the chosen way to a routine's loop, so that the loop is compiled for it.
class SeriesParam {
 public:
  SeriesParam(const FormulaCall& call, int index) : walk_{call.context, call.params[index]} {
    EvalContext* c = call.context;
    ExpressionNode* node = call.params[index];
    if (!node || node->next || node->isGroup || node->operation != kOperatorAdd || !c->prices) return;
    const double sign = node->negate ? -1.0 : 1.0;
    switch (node->kind) {
      case kNodeOpen: price_ = {c->prices, &Prices::open, sign}; kind_ = Kind::kPrice; break;
      case kNodeHigh: price_ = {c->prices, &Prices::high, sign}; kind_ = Kind::kPrice; break;
      case kNodeLow: price_ = {c->prices, &Prices::low, sign}; kind_ = Kind::kPrice; break;
      case kNodeClose: price_ = {c->prices, &Prices::close, sign}; kind_ = Kind::kPrice; break;
      case kNodeVolume:
        volume_ = {c->prices, GetVolumeFactor() * sign};
        kind_ = Kind::kVolume;
        break;
      case kNodeInteger:
        constant_ = {static_cast<double>(node->integerValue) * sign};
        kind_ = Kind::kConstant;
        break;
      case kNodeReal:
        constant_ = {node->realValue * sign};
        kind_ = Kind::kConstant;
        break;
      case kNodeFormula:
        if (node->seriesSlot >= 0 && node->seriesSlot < kWorkGlobalSlots && c->workGlobal[node->seriesSlot]) {
          cells_ = {c->workGlobal[node->seriesSlot], sign};
          kind_ = Kind::kCells;
        }
        break;
      default: break;
    }
  }

  bool At(int32_t j, double& v) const {
    switch (kind_) {
      case Kind::kPrice: return price_.At(j, v);
      case Kind::kVolume: return volume_.At(j, v);
      case Kind::kConstant: return constant_.At(j, v);
      case Kind::kCells: return cells_.At(j, v);
      case Kind::kWalk: break;
    }
    return walk_.At(j, v);
  }

  template <class F>
  void Visit(F&& f) const {
    switch (kind_) {
      case Kind::kPrice: f(price_); return;
      case Kind::kVolume: f(volume_); return;
      case Kind::kConstant: f(constant_); return;
      case Kind::kCells: f(cells_); return;
      case Kind::kWalk: break;
    }
    f(walk_);
  }

  // x(j) as the walk returns it whatever the flag says (the parameters that never consult it).
  double Raw(int32_t j) const {
    double v;
    if (kind_ != Kind::kWalk) {
      At(j, v);
      return v;
    }
    walk_.context->errorFlag = 0;
    return EvaluateParameterAtBar(j, walk_.list, walk_.context);
  }

 private:
  enum class Kind { kWalk, kPrice, kVolume, kConstant, kCells };
  Kind kind_ = Kind::kWalk;
  WalkRead walk_;
  PriceRead price_{};
  VolumeRead volume_{};
  ConstantRead constant_{};
  CellRead cells_{};
};

// A running sum with Neumaier's compensation: values added and taken away again over a long
// series keep the digits that a plain running sum loses once large values have passed through.
struct CompensatedSum {
  double sum = 0;
  double compensation = 0;
  void Add(double x) {
    const double t = sum + x;
    compensation += RoundingError(sum, x, t);
    sum = t;
  }
  // Adds a - b + small, where `small` is a correction of the size of a compensation: the
  // difference and its rounding error are formed beside the running sum, so the sum itself
  // takes one addition a bar, and so does its compensation.
  void AddDifference(double a, double b, double small = 0) {
    const double d = a - b;
    const double t = sum + d;
    compensation += (RoundingError(a, -b, d) + RoundingError(sum, d, t)) + small;
    sum = t;
  }
  double Value() const { return sum + compensation; }

  // The exact rounding error of s = a + b (Knuth's two-sum, without a branch).
  static double RoundingError(double a, double b, double s) {
    const double bb = s - a;
    return (a - (s - bb)) + (b - bb);
  }
};

// ---- Parts every routine shares ----

// Writes the routine's name and, in describe mode, the common part of the description (the
// parameters are added with DescribeParam). True when the routine goes on to compute.
inline bool Begin(FormulaCall& call, int32_t paramCount, int32_t resultType, FormulaParamInfo** info = nullptr) {
  WriteFormulaName(call, FormulaIdName(call.formulaId));
  if (call.mode & kModeDescribe) {
    ResetParamDescription(call.paramInfo);
    call.paramInfo->formulaId = call.formulaId;
    call.paramInfo->paramCount = paramCount;
    call.paramInfo->resultType = resultType;
    call.paramInfo->nodeKind = kNodeFormula;
    if (info) *info = call.paramInfo;
  }
  return (call.mode & kModeCompute) != 0;
}

inline void DescribeValue(FormulaCall& call, int index, const char* name, double minimum = kNoBound,
                   double maximum = kNoBound) {
  if (call.mode & kModeDescribe) DescribeParam(*call.paramInfo, index, kTypeNumber, name, minimum, maximum, false);
}

inline void DescribeLength(FormulaCall& call, int index, const char* name) {
  if (call.mode & kModeDescribe) DescribeParam(*call.paramInfo, index, kTypeInteger, name, 1, kNoBound, true);
}

inline void DescribeMethod(FormulaCall& call, int index) {
  if (call.mode & kModeDescribe) DescribeParam(*call.paramInfo, index, kTypeAveraging, "sSWE", kNoBound, kNoBound, false);
}

// A result that is not a finite number is no value: nothing infinite or NaN is stored as valid.
inline void Put(Values& cell, bool has, double value) {
  if (has && std::isfinite(value)) {
    SetValue(cell, value);
  } else {
    SetNoValue(cell);
  }
}

// An integer read from a per-bar parameter, truncated toward zero and kept within 32 bits.
inline int32_t TruncatedInt(double x) {
  if (!(x > -2147483647.0)) return x < 0 ? -2147483647 : 0;
  if (x > 2147483647.0) return 2147483647;
  return static_cast<int32_t>(std::trunc(x));
}

// CompareDoubles(x, above) == 0 for x below `above`. The tolerance CompareDoubles picks for x
// is at most 1e-15 below 1, at most x * 1e-15 up to 1e13 and 0.1 beyond, so values further
// apart than that need not ask it.
inline bool CloseBelow(double x, double above) {
  const double bound = x >= 1e13 ? 0.1 : std::max(1e-15, x * 1e-14);
  return above - x <= bound && CompareDoubles(x, above) == 0;
}
// IsNonZero(x), with the same shortcut for values far from 0.
inline bool NonZero(double x) { return std::fabs(x) > 0.1 || IsNonZero(x); }

// A synthetic node that reads scratch series k of the call.
inline ExpressionNode ScratchReader(const FormulaCall& call, int k) {
  ExpressionNode node = MakePriceFieldNode(kNodeFormula);
  node.dataType = kTypeNumber;
  node.seriesSlot = call.ordinal + k;
  return node;
}

// A length read at bar 0; when it is below 1 every output cell is cleared and false returned.
inline bool ReadLength(FormulaCall& call, int index, int32_t& n) {
  n = StaticIntegerParameter(call, index);
  if (n >= 1) return true;
  ClearFormulaOutputs(call);
  return false;
}

// The routines of one length parameter (number result): name, description, and the length read
// at bar 0. False when they go no further: not computing, or a length below 1 (output cleared).
inline bool BeginOneLength(FormulaCall& call, const char* name, int32_t& n) {
  const bool compute = Begin(call, 1, kTypeNumber);
  DescribeLength(call, 0, name);
  return compute && ReadLength(call, 0, n);
}

}  // namespace mv::builtin
