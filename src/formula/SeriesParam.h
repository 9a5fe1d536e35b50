// Reading a series parameter of a built-in bar by bar: straight from the array it names where
// the parameter is a plain operand (a price field, the volume, a formula's cells, a constant),
// through the expression walk otherwise.
#pragma once

#include <cstdint>

#include "core/Numbers.h"
#include "formula/EvalContext.h"
#include "formula/Evaluate.h"
#include "formula/FormulaCall.h"
#include "formula/FormulaNodes.h"
#include "prices/PriceFile.h"

namespace mv {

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
    // Without a branch: adding 0 turns the -0 of a price of 0 times a sign of -1 into 0, and
    // leaves every other value as it is (the sign is 1 or -1).
    v = p * sign + 0.0;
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
        if (const Values* cells = WorkSeries(node->seriesSlot, c)) {
          cells_ = {cells, sign};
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

}  // namespace mv
