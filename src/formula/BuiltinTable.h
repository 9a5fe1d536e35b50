// The table of the built-in formulas: one row per formula id from 1 to kLastFormulaId, in id
// order (checked when FormulaDispatch.cpp is compiled). A row gives the id's call texts, the
// name its routine writes, the routine, and the first bar at which the routine's output has a
// value. Adding a built-in is one row here and its routine (DEVELOPING.md says where).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "formula/FormulaCall.h"

namespace mv {

// What decides where a call's output starts: the value of each integer parameter (0 for the
// parameters of other types) and the first bar at which every series parameter has a value
// (0 for a call without series parameters, and for the price fields, which have one at every
// bar).
struct FirstBarInputs {
  int32_t length[kFormulaParams];
  int32_t seriesFrom;
};

// The first bar with a value of a call with those inputs over a series long enough for it, or
// kFirstBarFromValues when it depends on the values themselves (a crossing, a condition, a
// sector's members, a report date, the open trade).
using FirstBarRule = int32_t (*)(const FirstBarInputs& inputs);
constexpr int32_t kFirstBarFromValues = -2;

struct BuiltinRow {
  int32_t id;
  // The texts that call it, each a name and "(" (no text is the beginning of another); empty
  // for the ids reached only by their number: the candle patterns, intratrailup and the custom
  // formulas, and the ids without a routine.
  std::string_view callTexts[2];
  // The name its routine writes; empty for the custom formulas, which take the caller's name,
  // and for the ids without a routine.
  std::string_view name;
  BuiltinRoutine routine;  // null for ids 43 and 108
  FirstBarRule firstBar;   // null where there is no routine
};

// Every row, row i for formula id i + 1.
std::span<const BuiltinRow> BuiltinRows();

// The row of a formula id; null outside 1 to kLastFormulaId.
const BuiltinRow* FindBuiltinRow(int32_t formulaId);

}  // namespace mv
