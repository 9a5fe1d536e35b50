// Optimisation variables of a trading rule read into an evaluation context. The setup keeps
// its variables as one text of "name,from,to,by" groups; before formulas are checked, the
// variables that the formulas use get one value each in the context's `variables` table (under
// the lower-case name), and the number of value combinations they span is counted without
// enumerating them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Variables.h"
#include "formula/EvalContext.h"

namespace mv {

// The variables text may not grow past this many characters with a variable's name added.
constexpr size_t kVariablesTextLimit = 4096;
// A variable's name keeps at most this many characters.
constexpr size_t kVariableNameLength = 23;

// Parses the variables text into `list`, sorted by name without regard to case; groups with an
// empty name are skipped. 0, or 1 (with "Variables buffer exceeded." in the event log) when the
// text is too long.
[[nodiscard]] int loadvariablestolb(std::vector<VariableEntry>& list, const std::string& variablesText);

// Fills the context's `variables` with the variables that occur (as a substring, any case) in
// one of the four formula texts, comments stripped. valueChoice: 0 a random value of the
// variable's grid, 1 its from value, 2 its to value. `combinations` (may be null) receives the
// product of their step counts, 0 when none is used. 0, or 1 with "variables buffer overflow"
// in errorText (kErrorTextSize bytes) and the context's errorText, errorFlag set.
[[nodiscard]] int LoadFormulaVariables(const std::string& variablesText, int mode, char* errorText,
                                       int32_t* combinations, EvalContext* context,
                                       const std::string& entryText, const std::string& exitText,
                                       const std::string& rankText, const std::string& conditionsText,
                                       int valueChoice);

}  // namespace mv
