/*
 * Lists the trade-statistics catalogue as Field Finder items, turns a chosen item back into its
 * variable, appends that variable to a definition within the length limit, and checks a
 * definition. Each item starts with its group digit, so the sort puts plain statistics first, then
 * sets 1 to 9, then set 10; FieldFinderVariable strips the digit again.
 */
#include "analysis/FieldFinder.h"

#include <algorithm>

#include "analysis/PerformanceVariables.h"
#include "core/Calculator.h"
#include "core/Strings.h"
#include "db/ColumnCatalogues.h"

namespace mv {

int StatisticGroup(std::string_view name) {
  // "A10" must be tested before the A1..A9 rule, which would otherwise match its 'A', '1' and put
  // set 10 in group 1.
  if (name.substr(0, 3) == "A10") return 2;
  if (name.size() >= 2 && name[1] == 'S' && name[0] >= '1' && name[0] <= '5') return 1;
  if (name.size() >= 2 && name[0] == 'A' && name[1] >= '1' && name[1] <= '9') return 1;
  return 0;
}

bool ListBoxOrder(const std::string& a, const std::string& b) {
  const std::string ua = ToUpperAscii(a), ub = ToUpperAscii(b);
  // "ABC" and "abc" are equal in upper case, so they fall back to the plain comparison, where
  // "ABC" sorts first.
  return ua != ub ? ua < ub : a < b;
}

std::vector<std::string> StatisticFinderItems(std::string_view prefix, bool withoutSets, bool withoutMonteCarlo) {
  std::vector<std::string> items;
  // Column numbers are read from 1 upward, and the first non-zero return from GetStatisticColumn
  // ends the list.
  for (int32_t number = 1;; ++number) {
    std::string name, title;
    if (GetStatisticColumn(1, number, &name, &title) != 0) break;
    const int group = StatisticGroup(name);
    if (withoutSets && group != 0) continue;
    if (withoutMonteCarlo && name.rfind("MC", 0) == 0) continue;
    items.push_back(std::to_string(group) + std::string(prefix) + name + "\t" + title);
  }
  std::sort(items.begin(), items.end(), ListBoxOrder);
  return items;
}

std::string FieldFinderVariable(std::string_view item) {
  // Drops the group digit; an item without a tab gives everything after that digit.
  if (!item.empty()) item.remove_prefix(1);
  return std::string(item.substr(0, item.find('\t')));
}

int AppendFieldVariable(std::string& definition, std::string_view variable) {
  std::string text = definition;
  // The separating blank counts toward the 1,000-character limit, and on overflow the definition
  // is left untouched.
  if (!text.empty() && text.back() != ' ' && text.back() != '\r' && text.back() != '\n') text += ' ';
  text += variable;
  if (text.size() > kFieldDefinitionLength) return 1;
  definition = std::move(text);
  return 0;
}

DialogCheck CheckReplacedDefinition(std::string copy, int definitionField) {
  auto refusal = [](std::string text, int field = 0) { return DialogCheck{std::move(text), kDefinitionErrorTitle, field}; };
  std::replace(copy.begin(), copy.end(), '\r', ' ');
  std::replace(copy.begin(), copy.end(), '\n', ' ');
  int depth = 0;
  for (size_t i = 0; i < copy.size(); ++i) {
    const char c = copy[i];
    if (c == '(') ++depth;
    // Depth is counted before the character test; parentheses are allowed characters, so they pass
    // through to the next step.
    if (c == ')') --depth;
    if ((c >= '0' && c <= '9') || std::string_view(" +-*/.^()").find(c) != std::string_view::npos) continue;
    return refusal("Undefined value in Definition beginning with: " + copy.substr(i, 30));
  }
  if (depth > 0) return refusal("Missing one or more closing parentheses.");
  if (depth < 0) return refusal("Too many closing parentheses.");
  if (copy.find_first_not_of(' ') == std::string::npos) return {};  // nothing to compute
  double value = 0;
  switch (const int code = EvaluateArithmetic(copy, value)) {
    case CALC_DONE:
    // Every variable stood for 0, so dividing by zero does not make a definition invalid.
    case CALC_DIVIDE_BY_ZERO: return {};
    case CALC_OPERAND_EXPECTED: return refusal("The Definition contains an undefined error.", definitionField);
    case CALC_MISSING_CLOSE: return refusal("Non-matching use of parentheses found.", definitionField);
    default: return refusal("Undefined error in Definition: " + std::to_string(code), definitionField);
  }
}

DialogCheck CheckReportVariableDefinition(std::string_view definition, int definitionField) {
  // Every variable stands for 0 while the text is checked, so a division by zero is expected.
  std::string copy(definition);
  const ReportRecord zero{};
  const MonteCarloSummary zeroMonteCarlo{};
  // The same all-zero record stands in for each of the four reports, and the all-zero summary for
  // both Monte Carlo summaries.
  ReplaceReportVariables(copy, &zero, &zero, &zero, &zero, &zeroMonteCarlo, &zeroMonteCarlo);
  return CheckReplacedDefinition(std::move(copy), definitionField);
}

}  // namespace mv
