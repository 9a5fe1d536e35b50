// The rule pools of an AutoSearch and the joining of drawn rules (see the header).
#include "setups/CombinationStrings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "core/AppState.h"
#include "core/FixedText.h"
#include "core/LookupCache.h"
#include "core/Numbers.h"
#include "core/Strings.h"
#include "db/DatabaseLock.h"
#include "db/LocalHandle.h"
#include "db/RecordOps.h"
#include "db/Settings.h"
#include "formula/EvalContext.h"
#include "formula/ParameterShifts.h"
#include "formula/StrategyTexts.h"

namespace mv {
namespace {

constexpr int kGrpIdentTag = 1;  // "key1": grp_ident
constexpr int kLnkSetupTag = 1;  // "key1": grp_ident

// The marker's room: the length of the rule's name plus that of its role label plus 7.
int32_t MarkerAllowance(int32_t category, size_t nameLength) {
  static constexpr int32_t kExtra[] = {16, 25, 24, 34};
  const int32_t name = static_cast<int32_t>(nameLength);
  return category >= 0 && category <= 3 ? name + kExtra[category] : name;
}

// "(" text ")" with trailing blanks removed, the ")" on a line of its own after a line comment.
std::string PrepareRuleText(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty()) return std::string();
  std::string out = "(";
  out += text;
  if (HasTrailingLineComment(out)) out += "\r\n";
  out += ")";
  return out;
}

// True when the text uses, outside its comments, an index symbol that is not set.
bool UsesUnsetIndexSymbol(const std::string (&texts)[4], const std::string (&indexSymbols)[3]) {
  for (const std::string& text : texts) {
    if (FindTextNoCase(text, "$index") == std::string::npos) continue;
    std::string plain;
    StripFormulaComments(text, plain, 0, 0);
    for (int i = 0; i < 3; ++i) {
      if (indexSymbols[i].empty() && FindTextNoCase(plain, "$index" + std::to_string(i + 1)) != std::string::npos) {
        return true;
      }
    }
  }
  return false;
}

// The rules of table com by the decimal text of their ident (ends of entry and exit stripped).
std::unordered_map<int32_t, std::unique_ptr<TradingRule>> ReadRules() {
  std::unordered_map<int32_t, std::unique_ptr<TradingRule>> rules;
  LockedLocalHandle local(&SystemDb);
  if (!local.Has(TABLE_COM)) return rules;
  TableWalkGuard guard(local.get());
  auto rule = std::make_unique<TradingRule>();
  std::memset(rule.get(), 0, sizeof *rule);
  std::string error;
  for (int rc = cbselectfirst(nullptr, local.get(), rule.get(), nullptr, nullptr, nullptr, 1, &error); rc == 0;
       rc = cbselectnext(nullptr, local.get(), rule.get(), nullptr, 1, &error)) {
    auto copy = std::make_unique<TradingRule>(*rule);
    for (char* field : {copy->entry_str, copy->exit_str}) {
      std::string text(field);
      StripLineEnd(text);
      std::memcpy(field, text.c_str(), text.size() + 1);
    }
    rules.try_emplace(copy->ident, std::move(copy));
  }
  return rules;
}

// The rows of table emb: text -> ident, the first row of a text winning.
std::unordered_map<std::string, int32_t> ReadNames() {
  std::unordered_map<std::string, int32_t> names;
  LockedLocalHandle local(&SystemDb);
  if (!local.Has(TABLE_EMB)) return names;
  TableWalkGuard guard(local.get());
  EmbeddedValue row{};
  std::string error;
  for (int rc = cbselectfirst(nullptr, local.get(), TABLE_EMB, &row, nullptr, nullptr, nullptr, 1, &error); rc == 0;
       rc = cbselectnext(nullptr, local.get(), TABLE_EMB, &row, nullptr, 1, &error)) {
    names.try_emplace(std::string(FixedText(row.text)), row.ident);
  }
  return names;
}

// The ident of the name in table emb, adding a row (and a cache entry) when it has none; 0 when
// the row cannot be added.
int32_t NameIdent(std::unordered_map<std::string, int32_t>& names, const std::string& name) {
  if (auto at = names.find(name); at != names.end()) return at->second;
  DatabaseLockGuard lock;
  EmbeddedValue row{};
  row.ident = NextIdent(nullptr, COUNTER_EMBEDDED_VALUE, &SystemDb);
  CopyFixedText(row.text, name);
  LockedLocalHandle local(&SystemDb);
  std::string error;
  if (row.ident == 0 || cbinsert(nullptr, local.get(), TABLE_EMB, &row, &error) != 0) return 0;
  CacheEmbeddedValue(row.ident, name);
  names.emplace(name, row.ident);
  return row.ident;
}

bool PassesSide(const CombinationRule& rule, int32_t side) {
  if (side == 0) return rule.objective == 0 || rule.objective == 2;
  if (side == 1) return rule.objective == 1 || rule.objective == 2;
  return true;
}

// A text's length as it will be after the sector and exchange names are put in.
size_t Measure(std::string_view text) {
  return text.size() + 42 * static_cast<size_t>(CountTextNoCase(text, "$cursector")) +
         40 * static_cast<size_t>(CountTextNoCase(text, "$curexchange"));
}

std::string Renumbered(std::string_view text, int32_t number) {
  std::string out(text);
  char name[16];
  std::snprintf(name, sizeof name, "@%03d", number);
  ReplaceMacroExceptSymbol(out, "@", name);
  return out;
}

// One supporting part waiting to be joined.
struct Part {
  const std::string* text;
  const CombinationRule* rule;
  int32_t number;
};

bool FoldedLess(const Part& a, const Part& b) {
  return std::lexicographical_compare(a.text->begin(), a.text->end(), b.text->begin(), b.text->end(),
                                      [](char x, char y) {
                                        return static_cast<unsigned char>(ToLowerAscii(x)) <
                                               static_cast<unsigned char>(ToLowerAscii(y));
                                      });
}

// The texts being joined and their measured lengths.
class Joiner {
 public:
  Joiner(CombinationStrings& out, std::vector<int32_t>& idents) : out_(out), idents_(idents) {}

  size_t entryCount = 0;
  size_t exitCount = 0;
  std::string exitMarker;

  bool AddIdent(int32_t ident) {
    if (idents_.size() >= kCombinationRuleLimit) return false;
    idents_.push_back(ident);
    return true;
  }
  bool AddVariables(const std::string& variables) {
    if (!out_.variables.empty() && out_.variables.back() != ',') {
      if (out_.variables.size() + 1 > kCombinationTextLimit) return false;
      out_.variables += ',';
    }
    if (out_.variables.size() + variables.size() > kCombinationTextLimit) return false;
    out_.variables += variables;
    return true;
  }
  // Closes a trailing line comment of `text` with CR LF, counted as 2.
  static bool CloseComment(std::string& text, size_t& count) {
    if (!HasTrailingLineComment(text)) return true;
    if (count + 2 > kCombinationTextLimit) return false;
    text += "\r\n";
    count += 2;
    return true;
  }
  // One part after the others of `text` with the separator: false on an overflow.
  bool Join(std::string& text, size_t& count, const Part& part, std::string_view separator) {
    if (!text.empty()) {
      if (count + separator.size() > kCombinationTextLimit) return false;
      if (!CloseComment(text, count)) return false;
      text += separator;
      count += separator.size();
    }
    const std::string formula = Renumbered(*part.text, part.number);
    const CombinationRule& rule = *part.rule;
    // Measured with the names still to come, so that the text after them fits as well.
    const size_t measured = Measure(formula) + static_cast<size_t>(rule.allowance);
    if (count + measured > kCombinationTextLimit) return false;
    text += RuleMarker(rule.category, rule.nameIdent);
    text += formula;
    count += measured;
    return AddVariables(Renumbered(rule.variablesText, part.number)) && AddIdent(rule.ruleIdent);
  }

 private:
  CombinationStrings& out_;
  std::vector<int32_t>& idents_;
};

// Draws a Random rule of the pool that passes the side, at most 1,000 draws; null when none.
const CombinationRule* DrawPrimary(const RulePool& pool, int32_t side) {
  const int32_t count = static_cast<int32_t>(pool.randomRules.size());
  if (count == 0) return nullptr;
  for (int draw = 0; draw < 1000; ++draw) {
    const CombinationRule& rule = pool.randomRules[static_cast<size_t>(RandomInRange(1, count) - 1)];
    if (PassesSide(rule, side)) return &rule;
  }
  return nullptr;
}

}  // namespace

std::string RuleMarker(int32_t category, int32_t nameIdent) {
  char marker[48];
  std::snprintf(marker, sizeof marker, "/#%d%d#/\r\n", category, nameIdent);
  return marker;
}

int LoadBuilderAutoSearch(int32_t setupIdent, const std::string (&indexSymbols)[3], AutoSearchPools& out,
                          std::string& error) {
  for (RulePool& pool : out.pools) {
    pool.alwaysRules.clear();
    pool.randomRules.clear();
  }
  AutoSearchSetup& setup = *out.setup;
  std::memset(&setup, 0, sizeof setup);
  setup.grp_ident = setupIdent;
  {
    LockedLocalHandle local(&SystemDb);
    std::string ignored;
    if (!local.Has(TABLE_GRP) || cbchain(nullptr, local.get(), &setup, nullptr, kGrpIdentTag, &ignored) != 0) {
      error = kNoAutoSearchSetupText;
      return 1;
    }
  }
  std::unordered_map<std::string, int32_t> names = ReadNames();
  const auto rules = ReadRules();

  std::vector<AutoSearchRuleLink> links;
  {
    LockedLocalHandle local(&SystemDb);
    if (local.Has(TABLE_LNK)) {
      TableWalkGuard guard(local.get());
      AutoSearchRuleLink link{};
      link.grp_ident = setupIdent;
      std::string ignored;
      for (int rc = cbselectfirstbykey(nullptr, local.get(), &link, kLnkSetupTag, nullptr, &ignored); rc == 0;
           rc = cbselectnextbykey(nullptr, local.get(), &link, nullptr, &ignored)) {
        links.push_back(link);
      }
    }
  }

  EvalContext* context = SectorIndexesOff.load() ? CreateEvalContext() : nullptr;
  bool primary = false;
  for (const AutoSearchRuleLink& link : links) {
    if (link.usage == 0) continue;
    const auto found = rules.find(link.com_ident);
    if (found == rules.end()) continue;
    const TradingRule& rule = *found->second;
    std::string texts[4] = {std::string(FixedText(rule.entry_str)), std::string(FixedText(rule.exit_str)),
                            std::string(FixedText(rule.rank)), std::string(FixedText(rule.conditions))};
    const std::string variables(FixedText(rule.variables));
    if (context) {
      // Without sector indexes a rule whose formula names a sector function cannot run.
      if (!texts[0].empty() && EvaluateFormulaText(context, texts[0], variables, 1, 0) == 0) continue;
      if (!texts[1].empty() && EvaluateFormulaText(context, texts[1], variables, 2, 0) == 0) continue;
    }
    if (UsesUnsetIndexSymbol(texts, indexSymbols)) continue;
    for (std::string& text : texts) {
      for (int i = 0; i < 3; ++i) {
        if (!indexSymbols[i].empty()) strmacro(text, "$index" + std::to_string(i + 1), indexSymbols[i]);
      }
    }
    CombinationRule prepared;
    prepared.entryText = PrepareRuleText(texts[0]);
    prepared.exitText = PrepareRuleText(texts[1]);
    prepared.rankText = setup.rankuse != 0 || texts[2].empty() ? std::string(FixedText(setup.rank)) : texts[2];
    prepared.conditionsText =
        setup.conduse != 0 || texts[3].empty() ? std::string(FixedText(setup.conditions)) : texts[3];
    prepared.category = rule.type;
    prepared.variablesText = variables;
    prepared.exitJoin = rule.exit_join;
    prepared.ruleIdent = rule.ident;
    prepared.objective = rule.objective;
    const std::string name(FixedText(rule.name));
    prepared.nameIdent = NameIdent(names, name);
    prepared.allowance = MarkerAllowance(rule.type, name.size());

    bool file = false;
    switch (link.type) {
      case 0: file = primary = true; break;
      case 1: file = !prepared.entryText.empty(); break;
      case 2: file = !prepared.exitText.empty(); break;
      case 3: file = true; break;
      default: break;
    }
    if (!file) continue;
    RulePool& pool = out.pools[link.type];
    if (link.usage == 1) {
      pool.randomRules.push_back(std::move(prepared));
    } else {
      prepared.sequence = static_cast<int32_t>(pool.alwaysRules.size()) + 1;
      pool.alwaysRules.push_back(std::move(prepared));
    }
  }
  FreeEvalContext(context);
  if (!primary) {
    char text[512];
    std::snprintf(text, sizeof text, kNoPrimaryComponentsText, setup.grp_name);
    error = text;
    return 1;
  }
  return 0;
}

bool PrimaryServesSide(const AutoSearchPools& pools, int32_t side) {
  const RulePool& primaries = pools.pools[0];
  const auto& rules = primaries.alwaysRules.empty() ? primaries.randomRules : primaries.alwaysRules;
  return std::any_of(rules.begin(), rules.end(), [side](const CombinationRule& r) { return PassesSide(r, side); });
}

namespace {

// A primary rule's entry side (entry, rank, variables), numbered `n`.
void TakePrimaryEntry(const CombinationRule& rule, int32_t n, CombinationStrings& out, Joiner& joiner) {
  const std::string text = Renumbered(rule.entryText, n);
  out.entry = RuleMarker(rule.category, rule.nameIdent) + text;
  joiner.entryCount = static_cast<size_t>(rule.allowance) + Measure(text);
  out.rank = Renumbered(rule.rankText, n);
  out.variables = Renumbered(rule.variablesText, n);
}

// A primary rule's exit side, numbered `n`; the marker of the exit goes in front of the whole
// exit once the supporting parts are known.
void TakePrimaryExit(const CombinationRule& rule, int32_t n, CombinationStrings& out, Joiner& joiner) {
  joiner.exitMarker = RuleMarker(rule.category, rule.nameIdent);
  out.exit = Renumbered(rule.exitText, n);
  joiner.exitCount = static_cast<size_t>(rule.allowance) + Measure(out.exit);
}

// The primary part: the OneClick row's texts, the first Always rule of the side, or Random
// ones (an entry and an exit rule apart when unlocked). 0 to go on, else the build's answer.
int TakePrimaryPart(const AutoSearchPools& pools, const OneClickResult* oneClickRow, int32_t side,
                    CombinationStrings& out, Joiner& joiner, int32_t& number) {
  const AutoSearchSetup& setup = *pools.setup;
  const RulePool& primaries = pools.pools[0];
  if (oneClickRow) {
    out.entry = FixedText(oneClickRow->entry_str);
    out.exit = FixedText(oneClickRow->exit_str);
    out.rank = FixedText(oneClickRow->rank);
    out.conditions = FixedText(oneClickRow->conditions);
    joiner.entryCount = Measure(out.entry);
    joiner.exitCount = Measure(out.exit);
    number = 1;
    joiner.AddIdent(0);
  } else if (!PrimaryServesSide(pools, side)) {
    // No primary rule, Always or Random, begins a combination of this side: none can be built
    // (drawing among Random rules of the other side would only give empty texts).
    return 2;
  } else if (!primaries.alwaysRules.empty()) {
    const CombinationRule* rule = nullptr;
    for (const CombinationRule& r : primaries.alwaysRules) {
      if (PassesSide(r, side)) {
        rule = &r;
        break;
      }
    }
    if (!rule) return 2;
    number = 1;
    TakePrimaryEntry(*rule, number, out, joiner);
    TakePrimaryExit(*rule, number, out, joiner);
    out.conditions = Renumbered(rule->conditionsText, number);
    joiner.AddIdent(rule->ruleIdent);
  } else if (setup.unlock != 0) {
    if (const CombinationRule* entry = DrawPrimary(primaries, side)) {
      TakePrimaryEntry(*entry, ++number, out, joiner);
      joiner.AddIdent(entry->ruleIdent);
      if (const CombinationRule* exit = DrawPrimary(primaries, side)) {
        TakePrimaryExit(*exit, ++number, out, joiner);
        std::string entryPrice, exitPrice, unused;
        int32_t entryKind = 0, exitKind = 0, unusedKind = 0;
        ParseOrderTypes(Renumbered(entry->conditionsText, number - 1), entryPrice, unused, entryKind, unusedKind);
        ParseOrderTypes(Renumbered(exit->conditionsText, number), unused, exitPrice, unusedKind, exitKind);
        FormatOrderTypes(out.conditions, entryPrice, exitPrice, entryKind, exitKind);
        if (!joiner.AddVariables(Renumbered(exit->variablesText, number))) return 1;
        joiner.AddIdent(exit->ruleIdent);
      }
    }
  } else if (const CombinationRule* rule = DrawPrimary(primaries, side)) {
    number = 1;
    TakePrimaryEntry(*rule, number, out, joiner);
    TakePrimaryExit(*rule, number, out, joiner);
    out.conditions = Renumbered(rule->conditionsText, number);
    joiner.AddIdent(rule->ruleIdent);
  }
  return 0;
}

// The supporting parts: the Always rules, then Random ones up to the drawn count, each
// category's entries and its exits joined by "and" or "or"; each list in folded order.
void DrawSupportingParts(const AutoSearchPools& pools, int32_t side, int32_t& number, std::vector<Part>& entries,
                         std::vector<Part>& ands, std::vector<Part>& ors) {
  const AutoSearchSetup& setup = *pools.setup;
  const int32_t minimums[] = {0, setup.entry_min, setup.exit_min, setup.both_min};
  const int32_t maximums[] = {0, setup.entry_max, setup.exit_max, setup.both_max};
  std::vector<char> drawn;
  for (int category = 1; category <= 3; ++category) {
    const RulePool& pool = pools.pools[category];
    const auto take = [&](const CombinationRule& rule) {
      ++number;
      if (category != 2) entries.push_back(Part{&rule.entryText, &rule, number});
      if (category != 1) (rule.exitJoin != 0 ? ands : ors).push_back(Part{&rule.exitText, &rule, number});
    };
    const int32_t low = minimums[category];
    const int32_t high = maximums[category];
    int32_t wanted = high <= low ? low : RandomInRange(low, high);
    for (const CombinationRule& rule : pool.alwaysRules) {
      if (PassesSide(rule, side)) take(rule);
    }
    const int32_t count = static_cast<int32_t>(pool.randomRules.size());
    drawn.assign(static_cast<size_t>(count), 0);
    for (int32_t taken = 0; wanted > 0 && taken < count; ++taken) {
      int32_t key;
      do {
        key = RandomInRange(1, count);
      } while (drawn[static_cast<size_t>(key - 1)]);
      drawn[static_cast<size_t>(key - 1)] = 1;
      const CombinationRule& rule = pool.randomRules[static_cast<size_t>(key - 1)];
      if (!PassesSide(rule, side)) continue;
      take(rule);
      --wanted;
    }
  }
  for (auto* list : {&entries, &ands, &ors}) std::stable_sort(list->begin(), list->end(), FoldedLess);
}

// The supporting parts joined to the entry and the exit; the exit's "and" parts in
// parentheses when "or" parts follow. 1 when a text would grow beyond its limit.
int JoinSupportingParts(CombinationStrings& out, Joiner& joiner, const std::vector<Part>& entries,
                        const std::vector<Part>& ands, const std::vector<Part>& ors) {
  for (const Part& part : entries) {
    if (!joiner.Join(out.entry, joiner.entryCount, part, " and\r\n\r\n")) return 1;
  }
  const bool both = !ands.empty() && !ors.empty();
  if (both) {
    if (joiner.exitCount + 1 > kCombinationTextLimit) return 1;
    out.exit.insert(0, "(");
    joiner.exitCount += 1;
  }
  out.exit.insert(0, joiner.exitMarker);
  for (const Part& part : ands) {
    if (!joiner.Join(out.exit, joiner.exitCount, part, " and\r\n\r\n")) return 1;
  }
  if (both) {
    if (joiner.exitCount + 1 > kCombinationTextLimit) return 1;
    if (!Joiner::CloseComment(out.exit, joiner.exitCount)) return 1;
    out.exit += ")";
    joiner.exitCount += 1;
  }
  for (const Part& part : ors) {
    if (!joiner.Join(out.exit, joiner.exitCount, part, " or\r\n\r\n")) return 1;
  }
  return 0;
}

}  // namespace

int BuildCombinationStrings(const AutoSearchPools& pools, const OneClickResult* oneClickRow, int32_t side,
                            CombinationStrings& out, std::vector<int32_t>& ruleIdents) {
  out = CombinationStrings{};
  Joiner joiner(out, ruleIdents);
  int32_t number = 0;
  if (const int answer = TakePrimaryPart(pools, oneClickRow, side, out, joiner, number); answer != 0) return answer;
  std::vector<Part> entries, ands, ors;
  DrawSupportingParts(pools, side, number, entries, ands, ors);
  return JoinSupportingParts(out, joiner, entries, ands, ors);
}

}  // namespace mv
