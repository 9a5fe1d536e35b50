/*
 * Parses the setup's variables text into a list sorted by name, then gives each variable that
 * occurs in one of the rule's formula texts one value in the context's `variables` table. The step
 * counts of those variables are multiplied into the number of combinations. Each bound is first
 * formatted as text and read back, so both the stored value and the choice between integer and
 * number follow that formatted form.
 */
#include "formula/LoadVariables.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/AppState.h"
#include "core/EventSink.h"
#include "core/Numbers.h"
#include "core/RuleTexts.h"
#include "core/Strings.h"

namespace mv {
namespace {

// Orders names without regard to case; with upper_bound, a name equal to earlier ones is placed
// after them, so duplicates keep the order of the text.
bool NameBefore(const VariableEntry& a, const VariableEntry& b) {
  return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                      [](char x, char y) { return ToLowerAscii(x) < ToLowerAscii(y); });
}

bool ContainsNoCase(const std::string& haystack, const std::string& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(), [](char x, char y) {
           return ToLowerAscii(x) == ToLowerAscii(y);
         }) != haystack.end();
}

std::string ThreeDecimals(double x) {
  std::string out;
  FormatDecimal(x, out, 1, 3);
  return out;
}

std::string Stripped(const std::string& text) {
  std::string out;
  StripFormulaComments(text, out, 1, 0);
  return out;
}

}  // namespace

// Each pass reads four comma-separated fields; a group whose name is empty still uses up its other
// three fields before it is skipped.
int loadvariablestolb(std::vector<VariableEntry>& list, const std::string& variablesText) {
  list.clear();
  FieldCursor cursor = -1;
  std::string name, from, to, by;
  while (cursor < static_cast<int32_t>(variablesText.size())) {
    NextField(variablesText, name, cursor, ',');
    NextField(variablesText, from, cursor, ',');
    NextField(variablesText, to, cursor, ',');
    NextField(variablesText, by, cursor, ',');
    if (name.empty()) continue;
    // The whole text's length plus this name's is tested, so an over-long text fails at its first
    // named group: a 4090-character text with a 7-character name gives 4097, which is past 4096.
    if (variablesText.size() + name.size() > kVariablesTextLimit) {
      LogEvent(EVENT_INFO, "Variables buffer exceeded.");
      return 1;
    }
    VariableEntry entry;
    // Names are cut to 23 characters, so two names that share their first 23 characters become
    // equal.
    entry.name = name.substr(0, kVariableNameLength);
    // A bound whose text does not parse as a number reads as 0.
    entry.from = std::strtod(from.c_str(), nullptr);
    entry.to = std::strtod(to.c_str(), nullptr);
    entry.by = std::strtod(by.c_str(), nullptr);
    list.insert(std::upper_bound(list.begin(), list.end(), entry, NameBefore), entry);
  }
  return 0;
}

int LoadFormulaVariables(const std::string& variablesText, int /*mode*/, char* errorText, int32_t* combinations,
                         EvalContext* context, const std::string& entryText, const std::string& exitText,
                         const std::string& rankText, const std::string& conditionsText, int valueChoice) {
  // The table is emptied and the count zeroed before anything can fail, so a failed call leaves no
  // values from an earlier call behind.
  context->variables.HashTableClear();
  if (combinations) *combinations = 0;

  std::vector<VariableEntry> list;
  if (loadvariablestolb(list, variablesText)) {
    const char* text = "variables buffer overflow";
    if (errorText) std::snprintf(errorText, kErrorTextSize, "%s", text);
    SetInterpreterError(text, context);
    LogEvent(EVENT_INFO, text);
    return 1;
  }
  // A non-empty text that yields no entries (every name empty) is only traced, not treated as an
  // error.
  if (list.empty() && !variablesText.empty()) LogDebugTrace('H', "failure in loadvariablestolb");

  const std::string texts[] = {Stripped(entryText), Stripped(exitText), Stripped(rankText),
                               Stripped(conditionsText)};
  bool first = true;
  for (const VariableEntry& v : list) {
    // A name counts as used wherever it occurs as a substring, so a name that is part of a longer
    // word in a formula is also loaded.
    if (std::none_of(std::begin(texts), std::end(texts),
                     [&](const std::string& t) { return ContainsNoCase(t, v.name); })) {
      continue;
    }
    // Reading the formatted texts back gives the bounds exactly as the formatted form shows them.
    const std::string fromText = ThreeDecimals(v.from);
    const std::string toText = ThreeDecimals(v.to);
    const std::string byText = ThreeDecimals(v.by);
    const double from = std::strtod(fromText.c_str(), nullptr);
    const double to = std::strtod(toText.c_str(), nullptr);
    const double by = std::strtod(byText.c_str(), nullptr);
    VariableValue value;
    // Only the from and by texts decide the type; the to text is not looked at.
    value.dataType = fromText.find('.') != std::string::npos || byText.find('.') != std::string::npos
                         ? kTypeNumber
                         : kTypeInteger;
    if (combinations) {
      // The first used variable sets the product and each later one multiplies it: step counts 5
      // and 4 give 20 combinations.
      const int32_t steps = CountSteps(from, to, by);
      *combinations = first ? steps : *combinations * steps;
    }
    first = false;
    value.value = valueChoice == 0 ? RandomGridValue(from, to, by) : valueChoice == 1 ? from : to;
    Etype entry;
    EtypeSetKeyLower(entry, v.name.c_str());
    EtypeSetPayload(entry, &value, sizeof value);
    // When the key or payload could not be made, or the insert fails, whatever was allocated for
    // the entry is freed and the variable gets no value.
    if (!entry.key || !entry.payload || !context->variables.HashTableInsert(entry)) {
      EtypeFreeKey(entry);
      EtypeFreePayload(entry);
    }
  }
  return 0;
}

}  // namespace mv
