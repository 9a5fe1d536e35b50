// A calculator for plain arithmetic texts: numbers, + - * / ^ and parentheses, nothing of
// prices or series. Score formulas, custom columns and rating thresholds are computed with it
// once their variables have been replaced by values.
#pragma once

#include <string_view>

namespace mv {

// Result codes of EvaluateArithmetic.
constexpr int CALC_DONE = 0;
// An operand was expected and the next token cannot begin one (also a text too long to read).
constexpr int CALC_OPERAND_EXPECTED = 2;
constexpr int CALC_MISSING_CLOSE = 7;
// A result out of range, or a power of a negative base.
constexpr int CALC_OVERFLOW = 8;
constexpr int CALC_DIVIDE_BY_ZERO = 9;

// Texts longer than this are refused with CALC_OPERAND_EXPECTED.
constexpr size_t kCalculatorMaxText = 499;

// Computes the text. Returns one of the codes above; `result` receives the value, or 0 when
// the code is not CALC_DONE. Safe to call from several threads at once.
int EvaluateArithmetic(std::string_view text, double& result);

}  // namespace mv
