// Variable grids of trading rules: "name,from,to,step" groups, counted and written as text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mv {

struct VariableEntry {
  std::string name;
  double from = 0;
  double to = 0;
  double by = 0;

  bool operator==(const VariableEntry&) const = default;
};

// Product of the grid sizes (CountSteps) of the variables of `variables` ("name,from,to,step,..."
// groups) whose name occurs, exactly as written, in one of the four texts; every variable counts
// when any text is null. Starts at 1; a grid without values makes it 0; the product stops at the
// largest 32-bit number.
int32_t CountVariableCombinations(const char* variables, const char* text1, const char* text2,
                                  const char* text3, const char* text4);

// Joins the entries as "name,from,to,by,..." with numbers at three decimals, trailing zeros
// dropped. Returns 0, or 1 when the next row would take the text past 4,096 characters; the
// output then holds the rows before it.
[[nodiscard]] int BuildVariablesText(const std::vector<VariableEntry>& entries, std::string& output);

// A number with three decimals and its trailing zeros (and a bare point) dropped.
std::string FormatThreeDecimals(double value);

}  // namespace mv
