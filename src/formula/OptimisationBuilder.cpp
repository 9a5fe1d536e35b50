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

// The field's text with the renames applied; false with `message` as the error when it reaches
// `limit` characters.
template <size_t N>
bool Renamed(const char (&field)[N], LinkList& renames, size_t limit, const char* message, std::string& text,
             std::string& error) {
  text = FixedText(field);
  SubstituteListValues(text, renames);
  if (text.size() < limit) return true;
  error = message;
  return false;
}

// The renames applied to a formula or variables field in place; it must stay below 4,096
// characters.
template <size_t N>
bool RenameInPlace(char (&field)[N], LinkList& renames, const char* message, std::string& error) {
  std::string text;
  if (!Renamed(field, renames, N - 1, message, text, error)) return false;
  CopyFixedText(field, text);
  return true;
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

// The separator and the messages of one group of exits.
struct ExitGroupTexts {
  const char* separator;
  const char* commentError;
  const char* lengthError;
  const char* variablesError;
};

// Appends the pieces of a group of exits to the output exit; a rule without an entry formula
// brings its variables along. A bracketed group opens one more "(" before its first piece and
// closes it after its last.
bool AppendExitGroup(std::string& exit, std::string& variables, const std::vector<TradingRule*>& group, int useNames,
                     bool bracketed, const ExitGroupTexts& texts, std::string& error) {
  for (size_t i = 0; i < group.size(); ++i) {
    const TradingRule& rule = *group[i];
    if (!AppendPiece(exit, texts.separator, RuleComment(rule, useNames), FixedText(rule.exit_str), bracketed && i == 0,
                     texts.commentError, texts.lengthError, error)) {
      return false;
    }
    if (rule.entry_str[0] == '\0' && !AppendVariables(variables, FixedText(rule.variables), texts.variablesError, error)) {
      return false;
    }
  }
  if (bracketed && !group.empty()) {
    if (exit.size() + 1 > kTextLimit) {
      error = texts.lengthError;
      return false;
    }
    exit += ')';
  }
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
    // Fails only when out of memory, which the program does not survive anyway.
    (void)LinkListInsertSorted(renames, &rename, sizeof rename, sizeof rename, 1);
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

namespace {

// What the primary rules pass on to the next: whether the first is still to come, the order
// prices and kinds of the first (entry) and later (exit) ones, and the last renamed text.
struct PrimaryOrders {
  bool firstPrimary = true;
  std::string entryPrice, exitPrice, text;
  int32_t entryKind = 0, exitKind = 0;
};

// A rule's entry and exit strings with its variables renamed; with several primaries the first
// primary gives only the entry and the others only the exit.
bool RenameRuleStrings(TradingRule* rule, LinkList& renames, bool primary, int32_t multiplePrimaries,
                       bool firstPrimary, std::string& error) {
  if (!multiplePrimaries || !primary) {
    if (!RenameInPlace(rule->entry_str, renames, "The entry string is too large after including variables.", error) ||
        !RenameInPlace(rule->exit_str, renames, "The exit string is too large after including variables.", error)) {
      return false;
    }
  } else if (firstPrimary) {
    if (!RenameInPlace(rule->entry_str, renames, "The entry string is too large after including variables (2)",
                       error)) {
      return false;
    }
    rule->exit_str[0] = '\0';
  } else {
    if (!RenameInPlace(rule->exit_str, renames, "The exit string is too large after including variables (2).",
                       error)) {
      return false;
    }
    rule->entry_str[0] = '\0';
  }
  return true;
}

// A primary rule's rank (the first's) and conditions: its own with one primary; with several,
// the first's entry order and a later one's exit order made into one.
bool TakePrimaryOrders(TradingRule* rule, LinkList& renames, int32_t multiplePrimaries, PrimaryOrders& o,
                       std::string& rank, std::string& conditions, std::string& error) {
  if (o.firstPrimary && rule->rank[0] != '\0') {
    if (!Renamed(rule->rank, renames, kRankLimit + 1, "The rank string is too large after including variables.",
                 o.text, error)) {
      return false;
    }
    rank = o.text;
  }
  if (!multiplePrimaries) {
    if (rule->conditions[0] != '\0') {
      if (!Renamed(rule->conditions, renames, kConditionsLimit + 1,
                   "The conditions string is too large after including variables.", o.text, error)) {
        return false;
      }
      conditions = o.text;
    }
  } else if (o.firstPrimary) {
    if (!Renamed(rule->conditions, renames, kConditionsLimit + 1,
                 "The conditions string is too large after including variables (2).", o.text, error)) {
      return false;
    }
    int32_t unusedKind = 0;
    std::string unusedPrice;
    ParseOrderTypes(o.text, o.entryPrice, unusedPrice, o.entryKind, unusedKind);
  } else {
    if (!Renamed(rule->conditions, renames, kConditionsLimit + 1,
                 "The conditions string is too large after including variables (3).", o.text, error)) {
      return false;
    }
    int32_t unusedKind = 0;
    std::string unusedPrice;
    ParseOrderTypes(o.text, unusedPrice, o.exitPrice, unusedKind, o.exitKind);
    FormatOrderTypes(conditions, o.entryPrice.empty() ? kDefaultOrderPrice : std::string_view(o.entryPrice),
                     o.exitPrice.empty() ? kDefaultOrderPrice : std::string_view(o.exitPrice), o.entryKind,
                     o.exitKind);
  }
  return true;
}

}  // namespace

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
  PrimaryOrders orders;
  int32_t number = 0;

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
    if (!RenameInPlace(rule->variables, renames, "Too many variables in the optimization strategy.", error)) return 1;

    const bool primary = rule->type == kRolePrimary;
    if (!RenameRuleStrings(rule, renames, primary, multiplePrimaries, orders.firstPrimary, error)) return 1;

    if (primary) {
      if (!TakePrimaryOrders(rule, renames, multiplePrimaries, orders, rank, conditions, error)) return 1;
      orders.firstPrimary = false;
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

  // Exits joined by "and" come first, in brackets of their own when "or" exits follow.
  const bool bracketed = andExits.size() >= 2 && !orExits.empty();
  if (!AppendExitGroup(exit, variables, andExits, useNames, bracketed,
                       {" and\r\n\r\n", "Ending comment not found in exit (2).", kExitTooLarge,
                        "The variable string is too large after including variables (3)."},
                       error) ||
      !AppendExitGroup(exit, variables, orExits, useNames, false,
                       {" or\r\n\r\n", "Ending comment not found in exit(4).",
                        "The exit string is too large after including variables (6).",
                        "The variable string is too large after including variables (4)."},
                       error)) {
    return 1;
  }

  if (setup.rankuse) rank = FixedText(setup.rank);
  if (setup.conduse) conditions = FixedText(setup.conditions);
  return 0;
}

}  // namespace mv
