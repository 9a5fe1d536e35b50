// Parameter shifts of formula texts and the test compilation of formulas.
#include "formula/ParameterShifts.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <vector>

#include "core/FixedText.h"
#include "core/Forex.h"
#include "core/Numbers.h"
#include "core/Strings.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/SystemRecords.h"
#include "db/TableHandle.h"
#include "db/TableRows.h"
#include "formula/Compile.h"
#include "formula/LoadVariables.h"
#include "formula/StrategyTexts.h"

namespace mv {

namespace {

// The key number given to cbchain when a strategy record is looked up by its ident.
constexpr int kStrIdentTag = 1;  // "key1": ident

// One variable of the source: its name as the variables text writes it, and its unit, which is the
// variable's step passed through FloorPowerOfTen.
struct ShiftVariable {
  std::string name;
  double unit = 0;
};

// The reference texts and variables of a shift's source.
struct ShiftSource {
  std::string entry;
  std::string exit;
  std::string variables;

  // The texts of a strategy or trading rule record.
  template <class Record>
  void Take(const Record& record) {
    entry = FixedText(record.entry_str);
    exit = FixedText(record.exit_str);
    variables = FixedText(record.variables);
  }
};

// Reads the source under the database lock. 0, or 1 with the message set.
int ReadShiftSource(std::string_view source, int fromStrategy, ShiftSource& out, std::string& error) {
  // The lock is held for the whole read, in both the strategy and the trading rule branch.
  DatabaseLockGuard lock;
  LocalTableHandle local(&SystemDb);
  std::string ignored;
  if (fromStrategy) {
    auto strategy = std::make_unique<StrategySetup>();
    // The record is zeroed so that only the ident is set before cbchain looks the record up by it.
    std::memset(strategy.get(), 0, sizeof(StrategySetup));
    const auto [end, ec] = std::from_chars(source.data(), source.data() + source.size(), strategy->ident);
    // The whole source must parse as a decimal number; "", "12a" or " 12" give the "could not be
    // located" message without a lookup.
    const bool isNumber = ec == std::errc() && end == source.data() + source.size();
    if (!isNumber || cbchain(nullptr, &local.handle, strategy.get(), nullptr, kStrIdentTag, &ignored) != 0) {
      error = "Strategy could not be located.";
      return 1;
    }
    out.Take(*strategy);
    return 0;
  }
  auto rule = std::make_unique<TradingRule>();
  if (ReadTradingRuleByName(source, *rule) != 0) {
    error = "Trading Rule could not be located.";
    return 1;
  }
  out.Take(*rule);
  return 0;
}

// '\0' counts as an end too, so a token also stops at an embedded NUL.
bool EndsToken(char c) { return c == '\0' || c == '\n' || c == '\r' || c == ' ' || c == '(' || c == ')' || c == ','; }

// The index of the first ending character at or after `at`, or the text's size; for "12.5,3" from
// 0 it is 4.
size_t TokenEnd(std::string_view text, size_t at) {
  while (at < text.size() && !EndsToken(text[at])) ++at;
  return at;
}

// The length of the text at `at` that a shift passes over whole: a quoted text (to its closing
// quote), a symbol call up to and including its first ",", or "$cursector" / "$curexchange".
// `canonical` receives the macro's spelling for the last kind. 0 when none starts there.
size_t OpaqueRunAt(std::string_view text, size_t at, std::string_view& canonical) {
  canonical = {};
  if (at >= text.size()) return 0;
  const std::string_view rest = text.substr(at);
  if (rest[0] == '"') {
    const size_t close = rest.find('"', 1);
    // An unclosed quote passes over the rest of the text.
    return close == std::string_view::npos ? rest.size() : close + 1;
  }
  // A symbol's name is passed over whole so that its letters are never compared against the other
  // text.
  if (MatchCallPrefix(rest, "symbol(", 7) == 0) {
    const size_t comma = rest.find(',');
    return comma == std::string_view::npos ? rest.size() : comma + 1;
  }
  // The macros match in any case, and the formula gets them back in the spelling listed here.
  for (std::string_view macro : {std::string_view("$cursector"), std::string_view("$curexchange")}) {
    if (StartsWithNoCase(rest, macro)) {
      canonical = macro;
      return macro.size();
    }
  }
  return 0;
}

// value + shift units, by adding or subtracting the unit |shift| times.
double ShiftedValue(double value, double unit, int shift) {
  // Only one of the two loops runs; a shift of 0 returns the value unchanged. Value 10, unit 0.1
  // and shift -3 subtract 0.1 three times, giving about 9.7.
  for (int i = 0; i < shift; ++i) value += unit;
  for (int i = 0; i > shift; --i) value -= unit;
  return value;
}

// Test-compiles the entry (kind 1) and the exit (kind 2) without variables, in a context of
// its own. 0, or 1 with the failing compilation's message (the exit's when both fail).
int TestCompileBoth(const std::string& entry, const std::string& exit, std::string& error) {
  // Both formulas are compiled even when the entry fails, so the exit's message overwrites the
  // entry's.
  EvalContext* context = CreateEvalContext();
  if (!context) {
    error = "Not enough memory to check the formulas.";
    return 1;
  }
  int result = 0;
  if (EvaluateFormulaText(context, entry, std::string(), 1, 0) == 0) {
    error = context->errorText;
    result = 1;
  }
  if (EvaluateFormulaText(context, exit, std::string(), 2, 0) == 0) {
    error = context->errorText;
    result = 1;
  }
  FreeEvalContext(context);
  return result;
}

}  // namespace

int ShiftVariableValues(std::string& formula, int side, std::string_view source, int shift, std::string& error,
                        int fromStrategy) {
  ShiftSource found;
  if (ReadShiftSource(source, fromStrategy, found, error) != 0) return 1;
  std::vector<VariableEntry> entries;
  // A text too long is logged and the list keeps what fitted.
  (void)loadvariablestolb(entries, found.variables);
  std::vector<ShiftVariable> variables;
  // The variables only need their names and units; the from, to and step values are not used
  // further.
  for (const VariableEntry& entry : entries) variables.push_back({entry.name, FloorPowerOfTen(entry.by)});
  // A source without variables returns before the reference is chosen, so the formula stays as it
  // came.
  if (variables.empty()) return 0;
  // Any nonzero side takes the exit.
  const std::string_view reference = side == 0 ? found.entry : found.exit;

  std::string out;
  out.reserve(formula.size() + 16);
  size_t f = 0;
  size_t r = 0;
  // Leading blanks and parentheses are copied from the formula but skipped in the reference, so
  // both walks start at their first real character.
  auto leading = [](char c) { return c == '\n' || c == '\r' || c == ' ' || c == '('; };
  while (f < formula.size() && leading(formula[f])) out += formula[f++];
  while (r < reference.size() && leading(reference[r])) ++r;

  std::string number;
  // The walk assumes the two texts match character for character, except where the reference has
  // an "@" name and the formula has that variable's value.
  while (f < formula.size()) {
    std::string_view canonical;
    bool passed = false;
    // Quoted texts, symbol names and macros are passed over in each text separately; both may
    // advance in the same pass before the loop starts again.
    if (const size_t n = OpaqueRunAt(formula, f, canonical); n > 0) {
      out += canonical.empty() ? std::string_view(formula).substr(f, n) : canonical;
      f += n;
      passed = true;
    }
    if (const size_t n = OpaqueRunAt(reference, r, canonical); n > 0) {
      r += n;
      passed = true;
    }
    if (passed) continue;
    // At an "@" the formula's token is the value and the reference's token is the name. The name
    // keeps its "@" and is compared without regard to case.
    if (r < reference.size() && reference[r] == '@') {
      const size_t valueEnd = TokenEnd(formula, f);
      const size_t nameEnd = TokenEnd(reference, r);
      const std::string_view value = std::string_view(formula).substr(f, valueEnd - f);
      const std::string_view name = reference.substr(r, nameEnd - r);
      const ShiftVariable* variable = nullptr;
      for (const ShiftVariable& v : variables) {
        if (EqualsNoCase(v.name, name)) {
          variable = &v;
          break;
        }
      }
      double parsed = 0;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), parsed);
      // Only a known variable whose whole token parses as a number is shifted. With unit 1 and
      // shift 2, the value "14" beside "@len" becomes "16", formatted by FormatDecimal. Any other
      // token is copied as it stands.
      if (variable && !value.empty() && ec == std::errc() && end == value.data() + value.size()) {
        FormatDecimal(ShiftedValue(parsed, variable->unit, shift), number, 1, 6);
        out += number;
      } else {
        out += value;
      }
      f = valueEnd;
      r = nameEnd;
      continue;
    }
    // Other characters are copied one by one while the reference moves on by one. After the
    // reference ends, its checks fail and the rest of the formula is copied unchanged.
    out += formula[f++];
    ++r;
  }
  // The formula is replaced only when the walk ends; the early returns leave it as it came.
  formula = std::move(out);
  return 0;
}

int VerifyStrategyStrings(std::string& entry, std::string& exit, int shift, std::string& error,
                          int32_t strategyIdent) {
  error.clear();
  // Both sides read the same strategy, given as its ident in decimal.
  const std::string source = std::to_string(strategyIdent);
  // A failing shift returns before any compilation; the entry may already be shifted when the exit
  // fails.
  if (ShiftVariableValues(entry, 0, source, shift, error, 1) != 0) return 1;
  if (ShiftVariableValues(exit, 1, source, shift, error, 1) != 0) return 1;
  return TestCompileBoth(entry, exit, error);
}

namespace {

// The rule name of a comment's text (the characters after "//"): without its first character,
// cut at the comment labels and at 50 characters.
std::string RuleNameOfCommentText(std::string_view text) {
  // The first character after "//" is dropped, so "// Name" gives "Name".
  std::string name = RuleNameOfComment(text.empty() ? text : text.substr(1));
  if (name.size() > kRuleNameLimit) name.resize(kRuleNameLimit);
  return name;
}

// One side of VerifyStrategyRuleComments.
void ShiftByComments(std::string& text, int side, int shift, std::string& error) {
  std::string out;
  std::string piece;
  std::string ruleName;
  // The part before each comment is shifted with the rule named by the comment before it. When the
  // rule cannot be read, the part is kept unshifted and the message stays in `error`.
  auto flush = [&] {
    if (piece.empty()) return;
    std::string shifted = piece;
    if (ShiftVariableValues(shifted, side, ruleName, shift, error, 0) == 0) piece = std::move(shifted);
    out += piece;
    piece.clear();
  };
  // Before the first comment `ruleName` is empty, and that part's shift is attempted with an empty
  // name.
  size_t i = 0;
  while (i < text.size()) {
    if (text.compare(i, 2, "//") != 0) {
      piece += text[i++];
      continue;
    }
    flush();
    // A comment on the last line runs to the end of the text.
    const size_t lineEnd = std::min(text.find_first_of("\r\n", i), text.size());
    // The comment line is copied unchanged; only the text between comments is shifted.
    out.append(text, i, lineEnd - i);
    ruleName = RuleNameOfCommentText(std::string_view(text).substr(i + 2, lineEnd - i - 2));
    i = lineEnd;
  }
  flush();
  text = std::move(out);
}

// One side of VerifyEmbeddedRuleMarkers. False when a part has no rule to shift it with.
bool ShiftByMarkers(std::string& text, int side, int shift, std::string& error, bool& shiftedAny) {
  std::string out;
  std::string piece;
  std::string ruleName;
  bool haveRule = false;
  // A part fails when no marker has come before it or when its shift fails. On failure `text` is
  // left untouched, because `out` is assigned only at the end.
  auto flush = [&] {
    if (piece.empty()) return true;
    if (!haveRule || ShiftVariableValues(piece, side, ruleName, shift, error, 0) != 0) return false;
    shiftedAny = true;
    out += piece;
    piece.clear();
    return true;
  };
  std::string marker;
  size_t i = 0;
  while (i < text.size()) {
    if (text.compare(i, 2, "/#") != 0) {
      piece += text[i++];
      continue;
    }
    if (!flush()) return false;
    const size_t close = text.find("#/", i + 2);
    // An unclosed marker, or marker text longer than kMarkerTextLimit, makes the whole side fail.
    if (close == std::string::npos || close - i - 2 > kMarkerTextLimit) return false;
    marker.assign(text, i + 2, close - i - 2);
    if (!MarkerRuleName(marker, ruleName)) return false;
    haveRule = true;
    // The marker itself, with its "/#" and "#/", is copied unchanged.
    out.append(text, i, close + 2 - i);
    i = close + 2;
  }
  if (!flush()) return false;
  text = std::move(out);
  return true;
}

}  // namespace

int VerifyStrategyRuleComments(std::string& entry, std::string& exit, int shift, std::string& error) {
  error.clear();
  {
    DatabaseLockGuard lock;
    ShiftByComments(entry, 0, shift, error);
    ShiftByComments(exit, 1, shift, error);
  }
  return TestCompileBoth(entry, exit, error);
}

int VerifyEmbeddedRuleMarkers(std::string& entry, std::string& exit, int shift, std::string& error) {
  error.clear();
  // Both texts are put back before a fall-back, so that the comment pass shifts each once.
  const std::string originalEntry = entry;
  const std::string originalExit = exit;
  bool complete = false;
  {
    DatabaseLockGuard lock;
    bool shiftedAny = false;
    // The exit is not processed once the entry fails. Texts that shift no part at all, such as two
    // empty texts, also count as incomplete.
    complete = ShiftByMarkers(entry, 0, shift, error, shiftedAny) && ShiftByMarkers(exit, 1, shift, error, shiftedAny) &&
               shiftedAny;
  }
  if (!complete) {
    entry = originalEntry;
    exit = originalExit;
    return VerifyStrategyRuleComments(entry, exit, shift, error);
  }
  return TestCompileBoth(entry, exit, error);
}

int EvaluateFormulaText(EvalContext* context, std::string_view formula, const std::string& variables,
                        int32_t stringKind, int32_t calculationMode) {
  return CompileFormulaText(context, formula, variables, stringKind, calculationMode, 0, nullptr);
}

int CompileFormulaText(EvalContext* context, std::string_view formula, const std::string& variables,
                       int32_t stringKind, int32_t calculationMode, int valueChoice, ConditionNode** rootOut) {
  // The pools are rewound and the error state is reset, so one context can compile formula after
  // formula.
  context->stringKind = stringKind;
  ManageEvalContext(context, kPoolRewind);
  ManageExpressionNodes(context, kPoolRewind);
  ManagePriceSourceItems(context, kPoolRewind);
  context->calculationMode = calculationMode;
  context->errorFlag = 0;
  context->errorText[0] = '\0';
  context->verifyFailureKind = 0;
  context->verifyFailureName[0] = '\0';
  // The first node from the rewound pool becomes the root; `rootOut` receives it even when it is
  // null.
  ConditionNode* root = ManageEvalContext(context, kPoolNext);
  if (rootOut) *rootOut = root;
  if (!root) {
    SetInterpreterError("Not enough memory to compile the formula.", context);
    return 0;
  }
  char message[kErrorTextSize] = {};
  // Variables are loaded only when a variables text is given; if the load fails, the formula is
  // not compiled.
  if (!variables.empty()) {
    const std::string text(formula);
    if (LoadFormulaVariables(variables, 0, message, nullptr, context, text, std::string(), std::string(),
                             std::string(), valueChoice) != 0) {
      return 0;
    }
  }
  // CompileFormula gives 0 on success, and that becomes this function's 1.
  return CompileFormula(formula, kCompileVerify, message, root, context, 1) == 0 ? 1 : 0;
}

int EvaluateFormulaResult(EvalContext* context, std::string_view formula, const std::string& variables,
                          int32_t stringKind, int32_t calculationMode) {
  // The flag is cleared first so that an earlier compilation's value is not returned; the
  // compilation's own result is not used.
  context->upperCaseConjunction = 0;
  EvaluateFormulaText(context, formula, variables, stringKind, calculationMode);
  return context->upperCaseConjunction;
}

}  // namespace mv
