// Optimisation variables put into formula texts. Each combination of a search gives every
// variable of its formulas one value; before a pass the search run, the Multi-System run and the
// combination builder replace each variable name in the formula texts by that value, and the
// builder records a combination's values as one comma-separated text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mv {

constexpr int32_t VARIABLE_INTEGER = 1;
constexpr int32_t VARIABLE_REAL = 2;

// One variable of the evaluation context's variable table with its current value.
struct FormulaVariable {
  std::string name;
  int32_t type = 0;  // 1 integer, 2 real
  double value = 0;
};

// The source text with every variable name (found without regard to case) replaced by the
// variable's value. Longer names go first, names of equal length in name order, so a name that
// contains a shorter name is replaced before it. Integers are written whole (a value a hair
// below a whole number counts as that number), reals with up to six decimals and no trailing
// zeros or point; a variable of any other type is left in the text. Returns 0.
int CreateWorkingListbox(const std::vector<FormulaVariable>& variables, std::string_view source,
                         std::string& destination);

// The values of all variables in name order, joined by ",": integers cut to whole numbers,
// reals with up to six decimals (trailing zeros and a bare point removed), other types empty.
// Returns 0.
int CreateSecondWorkingListbox(const std::vector<FormulaVariable>& variables, std::string& result);

}  // namespace mv
