#include "run/FormulaVariables.h"

#include <algorithm>
#include <cmath>

#include "core/Numbers.h"
#include "core/Strings.h"

namespace mv {
namespace {

// Name order without regard to case (ASCII letters).
bool NameBefore(const FormulaVariable* a, const FormulaVariable* b) {
  return std::lexicographical_compare(a->name.begin(), a->name.end(), b->name.begin(), b->name.end(),
                                      [](char x, char y) { return ToLowerAscii(x) < ToLowerAscii(y); });
}

std::vector<const FormulaVariable*> InNameOrder(const std::vector<FormulaVariable>& variables) {
  std::vector<const FormulaVariable*> order;
  for (const FormulaVariable& v : variables) order.push_back(&v);
  std::stable_sort(order.begin(), order.end(), NameBefore);
  return order;
}

// Adding 0 turns a negative zero into 0, so -0.5 is written "0".
std::string WholeNumberText(double x) { return FormatFixed(std::trunc(x) + 0.0, 0); }

}  // namespace

int CreateWorkingListbox(const std::vector<FormulaVariable>& variables, std::string_view source,
                         std::string& destination) {
  destination.assign(source);
  std::vector<const FormulaVariable*> order = InNameOrder(variables);
  std::stable_sort(order.begin(), order.end(),
                   [](const FormulaVariable* a, const FormulaVariable* b) { return a->name.size() > b->name.size(); });
  for (const FormulaVariable* v : order) {
    if (v->name.empty()) continue;
    std::string value;
    if (v->type == VARIABLE_INTEGER) {
      // A millionth toward the value's own sign, so that -2.9999999 is -3 as 2.9999999 is 3.
      value = WholeNumberText(v->value + (v->value < 0 ? -0.000001 : 0.000001));
    } else if (v->type == VARIABLE_REAL) {
      FormatDoubleCompact(v->value, value);
    } else {
      continue;
    }
    strmacro(destination, v->name, value);
  }
  return 0;
}

int CreateSecondWorkingListbox(const std::vector<FormulaVariable>& variables, std::string& result) {
  result.clear();
  bool first = true;
  for (const FormulaVariable* v : InNameOrder(variables)) {
    std::string value;
    if (v->type == VARIABLE_INTEGER) {
      value = WholeNumberText(v->value);
    } else if (v->type == VARIABLE_REAL) {
      FormatDecimal(v->value, value, 1, 6);
    }
    if (!first) result += ',';
    result += value;
    first = false;
  }
  return 0;
}

}  // namespace mv
