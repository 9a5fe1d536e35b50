// The formula ids of the built-ins (1 to 225) and the lookups from call text to id and from id to
// name, both read from the table of the built-ins (formula/BuiltinTable.h).
#pragma once

#include <cstdint>
#include <string_view>

namespace mv {

constexpr int32_t kFirstFormulaId = 1;
constexpr int32_t kLastFormulaId = 225;

// Ids that routines of other ids, the compiler or the tests name, and the custom formulas. The
// table of the built-ins (formula/BuiltinTable.h) checks each against its row's name.
constexpr int32_t kFormulaMov = 2;
constexpr int32_t kFormulaRef = 3;
constexpr int32_t kFormulaSymbol = 4;
constexpr int32_t kFormulaHigh = 6;
constexpr int32_t kFormulaLow = 7;
constexpr int32_t kFormulaStochk = 8;
constexpr int32_t kFormulaBbu = 15;
constexpr int32_t kFormulaBbl = 17;
constexpr int32_t kFormulaAdvdecl = 19;
constexpr int32_t kFormulaAdvdecr = 20;
constexpr int32_t kFormulaArms = 21;
constexpr int32_t kFormulaAbi = 22;
constexpr int32_t kFormulaAdv = 23;
constexpr int32_t kFormulaDec = 24;
constexpr int32_t kFormulaUnc = 25;
constexpr int32_t kFormulaTot = 26;
constexpr int32_t kFormulaBth = 27;
constexpr int32_t kFormulaCvi = 32;
constexpr int32_t kFormulaAdxr = 39;
constexpr int32_t kFormulaLri = 50;
constexpr int32_t kFormulaMco = 54;
constexpr int32_t kFormulaMcsi = 55;
constexpr int32_t kFormulaOti = 60;
constexpr int32_t kFormulaObos = 61;
constexpr int32_t kFormulaPbu = 70;
constexpr int32_t kFormulaPbl = 71;
constexpr int32_t kFormulaSerr = 78;
constexpr int32_t kFormulaStix = 81;
constexpr int32_t kFormulaRvi = 85;
constexpr int32_t kFormulaSi = 88;
constexpr int32_t kFormulaUdr = 91;
constexpr int32_t kFormulaUdv = 92;
constexpr int32_t kFormulaWlr = 99;
constexpr int32_t kFormulaNh = 105;
constexpr int32_t kFormulaNl = 106;
constexpr int32_t kFormulaSector = 107;
constexpr int32_t kFormulaEnvl = 109;
constexpr int32_t kFormulaCrossabove = 110;
constexpr int32_t kFormulaCrossbelow = 111;
constexpr int32_t kFormulaDsHigh = 153;
constexpr int32_t kFormulaDsLow = 154;
constexpr int32_t kFormulaLibraryCustom = 163;
constexpr int32_t kFormulaIf = 166;
constexpr int32_t kFormulaScriptCustom = 167;
constexpr int32_t kFormulaTotsymbols = 210;
constexpr int32_t kFormulaDirRef = 221;
constexpr int32_t kFormulaPeriod = 225;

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
