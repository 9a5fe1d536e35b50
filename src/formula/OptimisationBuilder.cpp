// The optimisation strategy builder.
#include "formula/OptimisationBuilder.h"

#include <cstring>
#include <vector>

#include "core/FixedText.h"
#include "core/Strings.h"
#include "formula/StrategyTexts.h"

namespace mv {

namespace {

// Output limits: the formula and variables texts, the rank and the conditions.
constexpr size_t kTextLimit = 4095;
constexpr size_t kRankLimit = 999;
constexpr size_t kConditionsLimit = 8299;
// A piece keeps room for the CR LF behind a trailing comment within this many characters.
constexpr size_t kPieceCapacity = 4096;
// The output variables and a rule's variables may together hold this many characters.
constexpr size_t kVariablesJoinLimit = 4094;

const char* const kEntryTooLarge = "The entry string of the optimization strategy is too large after including variables.";
const char* const kExitTooLarge = "The exit string of the optimization strategy is too large after including variables.";

std::string RuleComment(const TradingRule& rule, int useNames) {
  if (useNames) return "// " + std::string(FixedText(rule.name));
  return "// " + std::to_string(rule.counter) + ") " + std::string(FixedText(rule.name));
}

// The field's text with the renames applied; false when it reaches `limit` characters.
template <size_t N>
bool Renamed(const char (&field)[N], LinkList& renames, size_t limit, std::string& text) {
  text = FixedText(field);
  SubstituteListValues(text, renames);
  return text.size() < limit;
}

// Appends one rule's part to a formula output: separator (when the output is not empty), the
// rule comment, CR LF, "(", `opens` more "(", the formula without its trailing line end (with a
// CR LF behind a trailing "//" comment) and ")". False with the error text set when it fails.
bool AppendPiece(std::string& out, std::string_view separator, const std::string& comment, std::string_view formula,
                 bool extraOpen, const char* commentError, const char* lengthError, std::string& error) {
  std::string piece;
  if (!out.empty()) piece += separator;
  piece += comment;
  piece += "\r\n(";
  if (extraOpen) piece += '(';
  std::string body(formula);
  StripLineEnd(body);
  piece += body;
  size_t length = piece.size();
  int overflow = 0;
  if (TerminateTrailingComment(piece, kPieceCapacity, length, overflow) != 0) {
    error = commentError;
    return false;
  }
  piece += ')';
  if (out.size() + piece.size() > kTextLimit) {
    error = lengthError;
    return false;
  }
  out += piece;
  return true;
}

// Appends a rule's variables to the output variables after a ",". False with `lengthError`.
bool AppendVariables(std::string& out, std::string_view ruleVariables, const char* lengthError, std::string& error) {
  if (ruleVariables.empty()) return true;
  if (out.size() + ruleVariables.size() > kVariablesJoinLimit) {
    error = lengthError;
    return false;
  }
  if (!out.empty()) out += ',';
  out += ruleVariables;
  return true;
}

}  // namespace

int MakeUniqueVariableNames(std::set<std::string>& usedNames, std::string_view variablesText, LinkList& renames,
                            int32_t ruleNumber) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (start <= variablesText.size()) {
    size_t comma = variablesText.find(',', start);
    if (comma == std::string_view::npos) comma = variablesText.size();
    std::string field(variablesText.substr(start, comma - start));
    while (!field.empty() && (field.front() == ' ' || field.front() == '\r' || field.front() == '\n')) field.erase(0, 1);
    while (!field.empty() && (field.back() == ' ' || field.back() == '\r' || field.back() == '\n')) field.pop_back();
    fields.push_back(std::move(field));
    start = comma + 1;
  }
  for (size_t i = 0; i < fields.size(); i += 4) {
    const std::string& oldName = fields[i];
    if (oldName.empty()) continue;
    const std::string base = "@" + std::to_string(ruleNumber) + "_" + oldName.substr(1);
    std::string chosen;
    if (base.size() <= kOptimisedNameLength && !usedNames.count(ToLowerAscii(base))) {
      chosen = base;
    } else {
      const std::string cut = base.substr(0, kOptimisedNameLength);
      for (int n = 1; n <= 999 && chosen.empty(); ++n) {
        std::string candidate = cut;
        if (n >= 2) {
          const std::string digits = std::to_string(n);
          const size_t at = candidate.size() > digits.size() ? candidate.size() - digits.size() : 0;
          candidate.replace(at, candidate.size() - at, digits);
        }
        if (!usedNames.count(ToLowerAscii(candidate))) chosen = std::move(candidate);
      }
      if (chosen.empty()) return 1;
    }
    VariableRename rename;
    std::memset(&rename, 0, sizeof rename);
    CopyFixedText(rename.oldName, oldName);
    CopyFixedText(rename.newName, chosen);
    LinkListInsertSorted(renames, &rename, sizeof rename, sizeof rename, 1);
    usedNames.insert(ToLowerAscii(chosen));
  }
  return 0;
}

int SubstituteListValues(std::string& text, LinkList& renames) {
  for (auto* rename = static_cast<VariableRename*>(LinkListLast(renames)); rename;
       rename = static_cast<VariableRename*>(LinkListPrev(renames))) {
    strmacro(text, FixedText(rename->oldName), FixedText(rename->newName));
  }
  return 0;
}

int BuildOptimizationStrategy(LinkList& rules, std::string& entry, std::string& exit, std::string& rank,
                              std::string& conditions, std::string& variables, int useNames,
                              int32_t multiplePrimaries, const AutoSearchSetup& setup, std::string& error) {
  entry.clear();
  exit.clear();
  variables.clear();
  error.clear();
  std::set<std::string> usedNames;
  std::vector<TradingRule*> andExits;
  std::vector<TradingRule*> orExits;
  bool firstPrimary = true;
  int32_t number = 0;
  std::string entryPrice, exitPrice, text;
  int32_t entryKind = 0, exitKind = 0;

  std::vector<TradingRule*> ordered;
  for (auto* rule = static_cast<TradingRule*>(LinkListFirst(rules)); rule;
       rule = static_cast<TradingRule*>(LinkListNext(rules))) {
    ordered.push_back(rule);
  }
  for (TradingRule* rule : ordered) {
    if (!multiplePrimaries && rule->repeated == 1) continue;
    rule->counter = ++number;
    LinkList renames;
    if (MakeUniqueVariableNames(usedNames, FixedText(rule->variables), renames, rule->counter) != 0) {
      error = "Unable to load variable names.";
      return 1;
    }
    if (!Renamed(rule->variables, renames, kTextLimit + 1, text)) {
      error = "Too many variables in the optimization strategy.";
      return 1;
    }
    CopyFixedText(rule->variables, text);

    const bool primary = rule->type == kRolePrimary;
    if (!multiplePrimaries || !primary) {
      if (!Renamed(rule->entry_str, renames, kTextLimit + 1, text)) {
        error = "The entry string is too large after including variables.";
        return 1;
      }
      CopyFixedText(rule->entry_str, text);
      if (!Renamed(rule->exit_str, renames, kTextLimit + 1, text)) {
        error = "The exit string is too large after including variables.";
        return 1;
      }
      CopyFixedText(rule->exit_str, text);
    } else if (firstPrimary) {
      if (!Renamed(rule->entry_str, renames, kTextLimit + 1, text)) {
        error = "The entry string is too large after including variables (2)";
        return 1;
      }
      CopyFixedText(rule->entry_str, text);
      rule->exit_str[0] = '\0';
    } else {
      if (!Renamed(rule->exit_str, renames, kTextLimit + 1, text)) {
        error = "The exit string is too large after including variables (2).";
        return 1;
      }
      CopyFixedText(rule->exit_str, text);
      rule->entry_str[0] = '\0';
    }

    if (primary) {
      if (firstPrimary && rule->rank[0] != '\0') {
        if (!Renamed(rule->rank, renames, kRankLimit + 1, text)) {
          error = "The rank string is too large after including variables.";
          return 1;
        }
        rank = text;
      }
      if (!multiplePrimaries) {
        if (rule->conditions[0] != '\0') {
          if (!Renamed(rule->conditions, renames, kConditionsLimit + 1, text)) {
            error = "The conditions string is too large after including variables.";
            return 1;
          }
          conditions = text;
        }
      } else if (firstPrimary) {
        if (!Renamed(rule->conditions, renames, kConditionsLimit + 1, text)) {
          error = "The conditions string is too large after including variables (2).";
          return 1;
        }
        int32_t unusedKind = 0;
        std::string unusedPrice;
        ParseOrderTypes(text, entryPrice, unusedPrice, entryKind, unusedKind);
      } else {
        if (!Renamed(rule->conditions, renames, kConditionsLimit + 1, text)) {
          error = "The conditions string is too large after including variables (3).";
          return 1;
        }
        int32_t unusedKind = 0;
        std::string unusedPrice;
        ParseOrderTypes(text, unusedPrice, exitPrice, unusedKind, exitKind);
        FormatOrderTypes(conditions, entryPrice.empty() ? kDefaultOrderPrice : std::string_view(entryPrice),
                         exitPrice.empty() ? kDefaultOrderPrice : std::string_view(exitPrice), entryKind, exitKind);
      }
      firstPrimary = false;
    }

    const std::string comment = RuleComment(*rule, useNames);
    if (rule->entry_str[0] != '\0') {
      if (!AppendPiece(entry, " and\r\n\r\n", comment, FixedText(rule->entry_str), false,
                       "Ending comment not found in entry (2).", kEntryTooLarge, error) ||
          !AppendVariables(variables, FixedText(rule->variables),
                           "The variable string is too large after including variables (2).", error)) {
        return 1;
      }
    }
    if (rule->exit_str[0] != '\0') (rule->exit_join != 0 ? andExits : orExits).push_back(rule);
  }

  const bool bracketed = andExits.size() >= 2 && !orExits.empty();
  for (size_t i = 0; i < andExits.size(); ++i) {
    const TradingRule& rule = *andExits[i];
    if (!AppendPiece(exit, " and\r\n\r\n", RuleComment(rule, useNames), FixedText(rule.exit_str), bracketed && i == 0,
                     "Ending comment not found in exit (2).", kExitTooLarge, error)) {
      return 1;
    }
    if (rule.entry_str[0] == '\0' &&
        !AppendVariables(variables, FixedText(rule.variables),
                         "The variable string is too large after including variables (3).", error)) {
      return 1;
    }
  }
  if (bracketed) {
    if (exit.size() + 1 > kTextLimit) {
      error = kExitTooLarge;
      return 1;
    }
    exit += ')';
  }
  for (const TradingRule* rule : orExits) {
    if (!AppendPiece(exit, " or\r\n\r\n", RuleComment(*rule, useNames), FixedText(rule->exit_str), false,
                     "Ending comment not found in exit(4).",
                     "The exit string is too large after including variables (6).", error)) {
      return 1;
    }
    if (rule->entry_str[0] == '\0' &&
        !AppendVariables(variables, FixedText(rule->variables),
                         "The variable string is too large after including variables (4).", error)) {
      return 1;
    }
  }

  if (setup.rankuse) rank = FixedText(setup.rank);
  if (setup.conduse) conditions = FixedText(setup.conditions);
  return 0;
}

}  // namespace mv
