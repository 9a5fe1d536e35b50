// The formula ids of the built-ins (1 to 225) and the call texts that name them.
#pragma once

#include <cstdint>
#include <string_view>

namespace mv {

constexpr int32_t kFirstFormulaId = 1;
constexpr int32_t kLastFormulaId = 225;

// Ids the routines of other ids call, and the custom formulas.
constexpr int32_t kFormulaMov = 2;
constexpr int32_t kFormulaHigh = 6;
constexpr int32_t kFormulaLow = 7;
constexpr int32_t kFormulaStochk = 8;
constexpr int32_t kFormulaBbu = 15;
constexpr int32_t kFormulaBbl = 17;
constexpr int32_t kFormulaWlr = 99;
constexpr int32_t kFormulaDsHigh = 153;
constexpr int32_t kFormulaDsLow = 154;
constexpr int32_t kFormulaLibraryCustom = 163;
constexpr int32_t kFormulaScriptCustom = 167;

// The formula id of the call that begins `callText` (its name and "(", without regard to case;
// only the first 250 characters count, trailing blanks and blanks before a final "(" are
// dropped): a built-in first, then a custom formula of that name (167 script, 163 library
// formula), else 0.
int32_t LookupFormulaId(std::string_view callText);

// The built-in whose call text begins `callText`, 0 when none; custom formulas are not looked
// at.
int32_t LookupBuiltinFormulaId(std::string_view callText);

// The name a routine writes for its id ("rsi", "BigBlackCandle", "isvalid"); empty for ids
// without a routine and for the custom formulas, which take the caller's name.
std::string_view FormulaIdName(int32_t formulaId);


}  // namespace mv
