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

// A stable sort that allocates nothing (std::stable_sort takes a buffer on every call, and the
// texts of every combination of a search are made here): a setup has a handful of variables.
template <class Less>
void StableSortSmall(std::vector<const FormulaVariable*>& items, Less less) {
  for (size_t i = 1; i < items.size(); ++i) {
    const FormulaVariable* item = items[i];
    size_t j = i;
    for (; j > 0 && less(item, items[j - 1]); --j) items[j] = items[j - 1];
    items[j] = item;
  }
}

// The variables in name order, in a list of the calling thread's that keeps its room.
std::vector<const FormulaVariable*>& InNameOrder(const std::vector<FormulaVariable>& variables) {
  thread_local std::vector<const FormulaVariable*> order;
  order.clear();
  for (const FormulaVariable& v : variables) order.push_back(&v);
  StableSortSmall(order, NameBefore);
  return order;
}

// Adding 0 turns a negative zero into 0, so -0.5 is written "0".
std::string WholeNumberText(double x) { return FormatFixed(std::trunc(x) + 0.0, 0); }

}  // namespace

int CreateWorkingListbox(const std::vector<FormulaVariable>& variables, std::string_view source,
                         std::string& destination) {
  destination.assign(source);
  // Longest names first, so that no name is replaced inside a longer one.
  std::vector<const FormulaVariable*>& order = InNameOrder(variables);
  StableSortSmall(order,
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
