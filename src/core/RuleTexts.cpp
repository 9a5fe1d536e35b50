/*
 * Prepares rule formulas and their messages. Variable calls in a formula are replaced by random
 * grid values, outside comments and quoted strings. A formula can be appended to a message within
 * a size limit. Debug traces are logged only for the letter that the debug code starts with.
 */
#include "core/RuleTexts.h"

#include <charconv>

#include "core/AppState.h"
#include "core/EventSink.h"
#include "core/Numbers.h"
#include "core/Strings.h"

namespace mv {

namespace {

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// A field of the grid: blanks and line ends trimmed, read as far as it forms a number.
double GridField(std::string_view field) {
  size_t b = 0, e = field.size();
  while (b < e && (field[b] == ' ' || IsLineEnd(field[b]) || field[b] == '\t')) ++b;
  while (e > b && (field[e - 1] == ' ' || IsLineEnd(field[e - 1]) || field[e - 1] == '\t')) --e;
  // from_chars takes no leading plus, so one is stepped over. A field that is not a number leaves
  // value at 0, and "1.5x" reads 1.5.
  if (b < e && field[b] == '+') ++b;
  double value = 0;
  std::from_chars(field.data() + b, field.data() + e, value);
  return value;
}

}  // namespace

int ExpandVariableCalls(std::string& formula) {
  static constexpr std::string_view kName = "variable";
  size_t i = 0;
  while (i < formula.size()) {
    const char c = formula[i];
    const char next = i + 1 < formula.size() ? formula[i + 1] : '\0';
    // Line comments, block comments and quoted strings are passed over whole, so a name inside
    // them is not expanded.
    if (c == '/' && next == '/') {
      while (i < formula.size() && !IsLineEnd(formula[i])) ++i;
      continue;
    }
    if (c == '/' && next == '*') {
      size_t end = formula.find("*/", i + 2);
      i = end == std::string::npos ? formula.size() : end + 2;
      continue;
    }
    if (c == '"') {
      size_t end = formula.find('"', i + 1);
      i = end == std::string::npos ? formula.size() : end + 1;
      continue;
    }
    if (CompareNoCaseN(std::string_view(formula).substr(i), kName, kName.size()) != 0 ||
        formula.size() - i < kName.size()) {
      ++i;
      continue;
    }
    const size_t open = formula.find('(', i + kName.size());
    const size_t close = formula.find(')', i + kName.size());
    // Without a ")" there is nothing to replace up to: the rest stays as written.
    if (close == std::string::npos) break;
    std::string value = "0";
    if (open != std::string::npos) {
      double grid[3] = {0, 0, 0};
      size_t from = open + 1;
      const size_t fieldsEnd = close > open ? close : formula.size();
      // Up to three comma-separated fields give start, end and step, and missing ones stay 0.
      // "variable(1, 5, 0.5)" becomes a value such as "3.5".
      for (int k = 0; k < 3 && from <= fieldsEnd; ++k) {
        size_t comma = formula.find(',', from);
        size_t end = comma == std::string::npos || comma > fieldsEnd ? fieldsEnd : comma;
        grid[k] = GridField(std::string_view(formula).substr(from, end - from));
        from = end + 1;
      }
      FormatDecimal(RandomGridValue(grid[0], grid[1], grid[2]), value, 1, 6);
    }
    formula.replace(i, close + 1 - i, value);
    // The scan resumes after the inserted text, so the new number is not scanned again.
    i += value.size();
  }
  return 0;
}

void AppendExpressionText(std::string& message, std::string_view formula, size_t limit) {
  if (formula.empty()) return;
  message += ":\nExpression: ";
  message += formula;
  if (limit == 0) {
    message.clear();
    return;
  }
  // The result keeps limit - 1 characters, and the last three become dots: limit 10 leaves six
  // characters and "...".
  if (message.size() > limit - 1) {
    message.resize(limit - 1);
    for (size_t k = 0; k < 3 && k < message.size(); ++k) message[message.size() - 1 - k] = '.';
  }
}

void LogDebugTrace(char letter, std::string_view message) {
  if (DebugCode.empty() || DebugCode[0] != letter) return;
  std::string text(1, letter);
  // The letter plus at most 258 message characters makes a text of at most 259.
  text += message.substr(0, 258);
  LogEvent(EVENT_INFO, text);
}

}  // namespace mv
