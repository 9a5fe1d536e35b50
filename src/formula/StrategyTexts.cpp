// Strategy and rule texts: markers to comments, the rule finders, order types, system lists
// and the current-sector check of an AutoSearch setup.
#include "formula/StrategyTexts.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/AppState.h"
#include "core/FixedText.h"
#include "core/Keywords.h"
#include "core/LookupCache.h"
#include "core/Strings.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/TableHandle.h"
#include "db/TableRows.h"
#include "formula/EvalContext.h"
#include "formula/ParameterShifts.h"

namespace mv {

namespace {

// Indexed by role 0 to 3: BuildRuleListText appends the label of a marker's role after the rule
// name, and RuleNameOfComment cuts a comment's name at any of these four labels, so the two stay
// inverse to each other.
constexpr std::string_view kCommentLabels[] = {" (Primary)", " (Supporting Entry)", " (Supporting Exit)",
                                               " (Supporting Entry and Exit)"};
// Indexed by role; FindCurSectorRule puts the label of the matching rule's role in front of its
// name.
constexpr std::string_view kRoleLabels[] = {"Primary: ", "Supporting Entry: ", "Supporting Exit: ",
                                            "Supporting Entry and Exit: "};

// The tags are handed to cbchain as the key to search by: ReadTradingRuleByName fills in only the
// name of a zeroed record and uses kComNameTag, while the other three lookups fill in only an
// ident field.
constexpr int kComNameTag = 0;     // "key": UPPER(name)
constexpr int kStrIdentTag = 1;    // "key1": ident
constexpr int kGrpIdentTag = 1;    // "key1": grp_ident
constexpr int kComIdentTag = 1;    // "key1": ident

// The rules a finder has listed so far, with the repeat and primary bookkeeping both finders
// share.
class RuleCollector {
 public:
  // Lists `rule` (read under the name `name`): a name met before marks the rule repeated, and
  // a repeated rule of role 3 is dropped.
  void Add(const std::string& name, TradingRule& rule) {
    // Names are compared without regard to case, so "RSI Cross" and "rsi cross" count as one rule;
    // the scan is linear over every name listed so far.
    bool seen = false;
    for (const std::string& known : names_) {
      if (EqualsNoCase(known, name)) {
        seen = true;
        break;
      }
    }
    // A repeated rule of role 3 is left out before the primary count and before it is copied; a
    // repeat of any other role is still listed, marked repeated.
    if (seen) {
      if (rule.type == kRoleSupportingBoth) return;
      rule.repeated = 1;
    } else {
      rule.repeated = 0;
      names_.push_back(name);
    }
    // Primaries are counted each time the primary ident changes, not per distinct ident: the order
    // A, A, B counts 2 and so sets the flag, and A, B, A counts 3.
    if (rule.type == kRolePrimary && rule.ident != lastPrimary_) {
      lastPrimary_ = rule.ident;
      if (++primaries_ > 1) multiplePrimaries_ = 1;
    }
    // The finders reuse one TradingRule buffer for every read, so the list keeps its own byte copy
    // of each rule.
    auto copy = std::make_unique<TradingRule>();
    std::memcpy(copy.get(), &rule, sizeof rule);
    found_.push_back(std::move(copy));
  }

  // Appends the listed rules to `rules` and gives the primary count's verdict: 0, or 1 with
  // "No trading rules could be extracted." when none was listed.
  int Finish(LinkList& rules, int32_t& multiplePrimaries, std::string& error) const {
    // On this path multiplePrimaries is not written and nothing is appended, so a caller's list
    // stays as it was.
    if (found_.empty()) {
      error = "No trading rules could be extracted.";
      return 1;
    }
    multiplePrimaries = multiplePrimaries_;
    // Fails only when out of memory, which the program does not survive anyway.
    for (const auto& rule : found_)
      (void)LinkListAppend(rules, rule.get(), static_cast<int32_t>(sizeof(TradingRule)));
    return 0;
  }

 private:
  std::vector<std::string> names_;
  std::vector<std::unique_ptr<TradingRule>> found_;
  int32_t lastPrimary_ = 0;
  int primaries_ = 0;
  int32_t multiplePrimaries_ = 0;
};

// The marker text between "/#" and "#/" read from `text` at `from` (just after "/#"). Sets
// `end` to the position after "#/". False when the marker is never closed or is longer than
// its limit.
bool ReadMarker(std::string_view text, size_t from, std::string& marker, size_t& end) {
  // close - from is the length of the marker text. Example: in "/#1 42#/" with from = 2, close is
  // 6, the marker is "1 42" (4 characters) and end becomes 8.
  const size_t close = text.find("#/", from);
  if (close == std::string_view::npos || close - from > kMarkerTextLimit) return false;
  marker.assign(text.substr(from, close - from));
  end = close + 2;
  return true;
}

}  // namespace

std::string_view RoleCommentLabel(int32_t role) {
  return role >= 0 && role <= 3 ? kCommentLabels[role] : std::string_view();
}

std::string_view RoleLabel(int32_t role) { return role >= 0 && role <= 3 ? kRoleLabels[role] : std::string_view(); }

int32_t MarkerRole(std::string_view marker) {
  // Only the first character is read: "3 17" gives 3, while "x1" or "" gives -1.
  return marker.empty() || marker[0] < '0' || marker[0] > '9' ? -1 : marker[0] - '0';
}

bool MarkerRuleName(std::string_view marker, std::string& name) {
  // The name is cleared first, so every failure leaves it empty; BuildRuleListText ignores the
  // result and writes that empty name.
  name.clear();
  if (marker.size() < 2) return false;
  // The role digit is skipped along with any spaces after it, and from_chars must consume every
  // remaining character. Example: "1 42" gives ident 42, while "1 42 " or "1 4x" fails.
  std::string_view digits = marker.substr(1);
  while (!digits.empty() && digits.front() == ' ') digits.remove_prefix(1);
  int32_t ident = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), ident);
  if (ec != std::errc() || end != digits.data() + digits.size()) return false;
  return GetEmbeddedValue(ident, name);
}

int ReadTradingRuleByName(std::string_view name, TradingRule& rule) {
  // The record is zeroed so that the name is its only filled field when cbchain searches by name.
  std::memset(&rule, 0, sizeof rule);
  CopyFixedText(rule.name, name);
  LocalTableHandle local(&SystemDb);
  std::string error;
  // cbchain's error text is discarded, and any nonzero result is reported as 1.
  return cbchain(nullptr, &local.handle, &rule, nullptr, kComNameTag, &error) == 0 ? 0 : 1;
}

int BuildRuleListText(std::string& text) {
  std::string out;
  out.reserve(text.size());
  std::string marker;
  std::string name;
  size_t i = 0;
  while (i < text.size()) {
    size_t end = 0;
    // compare clamps the count near the end of the text. When ReadMarker fails, the "/#" is copied
    // one character at a time by the line below, so the marker stays as it stands.
    if (text.compare(i, 2, "/#") == 0 && ReadMarker(text, i + 2, marker, end)) {
      MarkerRuleName(marker, name);
      out += "// ";
      out += name;
      out += RoleCommentLabel(MarkerRole(marker));
      i = end;
      continue;
    }
    out += text[i++];
  }
  // The limit is tested on the expanded text; when it is exceeded, the original text is stripped
  // instead.
  if (out.size() <= kFormulaTextLimit) {
    text = std::move(out);
    return 0;
  }
  std::string stripped;
  StripFormulaComments(text, stripped, 0, 0);
  // Stripping comments and markers leaves the lines they stood on empty; this replacement shortens
  // runs of three line ends to two.
  strmacro(stripped, "\r\n\r\n\r\n", "\r\n\r\n");
  text = std::move(stripped);
  return 0;
}

std::string RuleNameOfComment(std::string_view afterSlashes) {
  // substr clamps the 100-character limit, so a shorter text is taken whole.
  std::string name(afterSlashes.substr(0, 100));
  const size_t lineEnd = name.find_first_of("\r\n");
  if (lineEnd != std::string::npos) name.resize(lineEnd);
  // Each label cuts the name at its first occurrence, so whichever label comes first ends the
  // name. Example: "RSI Cross (Primary)" gives "RSI Cross".
  for (std::string_view label : kCommentLabels) {
    const size_t at = name.find(label);
    if (at != std::string::npos) name.resize(at);
  }
  return name;
}

int ExtractTradingRules(std::string_view entry, std::string_view exit, LinkList& rules, int32_t& multiplePrimaries,
                        std::string& error) {
  error.clear();
  // The lock is held for the whole walk because ReadTradingRuleByName requires its caller to hold
  // it.
  DatabaseLockGuard lock;
  RuleCollector collector;
  auto rule = std::make_unique<TradingRule>();
  // Entry is read before exit, so a rule named in both texts is marked repeated on its second
  // appearance.
  for (std::string_view text : {entry, exit}) {
    size_t comment = text.find("// ");
    while (comment != std::string_view::npos) {
      // The next comment is the first one after the line this comment stands on; a text that
      // opens with formula lines is thus read from its first comment on, each rule once.
      size_t next = std::string_view::npos;
      // When the last comment has no line end after it, next stays npos and the loop ends after
      // this comment.
      const size_t lineEnd = text.find_first_of("\r\n", comment + 3);
      if (lineEnd != std::string_view::npos) next = text.find("// ", lineEnd);

      const std::string name = RuleNameOfComment(text.substr(comment + 3));
      // Longer "// " lines are taken for ordinary comments and skipped without an error.
      if (name.size() <= kRuleNameLimit) {
        // A single missing rule aborts the whole extraction; rules collected before it are never
        // appended.
        if (ReadTradingRuleByName(name, *rule) != 0) {
          error = "Unable to locate trading rule: " + name;
          return 1;
        }
        collector.Add(name, *rule);
      }
      comment = next;
    }
  }
  return collector.Finish(rules, multiplePrimaries, error);
}

namespace {

// Step 2 of ListResultVariables: the rules named by the markers of both texts. 0 or 1.
int ListMarkedRules(std::string_view entry, std::string_view exit, LinkList& rules, int32_t& multiplePrimaries,
                    std::string& error) {
  DatabaseLockGuard lock;
  RuleCollector collector;
  auto rule = std::make_unique<TradingRule>();
  std::string marker;
  std::string name;
  for (std::string_view text : {entry, exit}) {
    // After each marker, at is moved past its "#/", so the next search starts after the marker
    // just read.
    for (size_t at = text.find("/#"); at != std::string_view::npos; at = text.find("/#", at)) {
      size_t end = 0;
      // Unlike BuildRuleListText, which leaves such a marker as text, this step fails on it.
      if (!ReadMarker(text, at + 2, marker, end)) {
        error = "A rule marker is not closed within 99 characters.";
        return 1;
      }
      at = end;
      if (!MarkerRuleName(marker, name)) {
        error = "Comment not found.";
        return 1;
      }
      if (ReadTradingRuleByName(name, *rule) != 0) {
        error = "Unable to locate trading rule: " + name;
        return 1;
      }
      collector.Add(name, *rule);
    }
  }
  return collector.Finish(rules, multiplePrimaries, error);
}

}  // namespace

int ListResultVariables(std::string_view entry, std::string_view exit, LinkList& rules, int32_t& multiplePrimaries,
                        std::string& error, int commentFallback, int32_t setupIdent) {
  error.clear();
  multiplePrimaries = 0;
  if (IsStrategyIdent(setupIdent)) {
    auto strategy = std::make_unique<StrategySetup>();
    std::memset(strategy.get(), 0, sizeof(StrategySetup));
    strategy->ident = setupIdent;
    int found = 0;
    {
      DatabaseLockGuard lock;
      LocalTableHandle local(&SystemDb);
      std::string ignored;
      found = cbchain(nullptr, &local.handle, strategy.get(), nullptr, kStrIdentTag, &ignored) == 0;
    }
    // A strategy with variables is returned as one record built from its own texts;
    // multiplePrimaries stays 0.
    if (found && strategy->variables[0] != '\0') {
      auto rule = std::make_unique<TradingRule>();
      std::memset(rule.get(), 0, sizeof(TradingRule));
      CopyFixedText(rule->name, FixedText(strategy->name));
      CopyFixedText(rule->entry_str, FixedText(strategy->entry_str));
      CopyFixedText(rule->exit_str, FixedText(strategy->exit_str));
      CopyFixedText(rule->variables, FixedText(strategy->variables));
      // Fails only when out of memory, which the program does not survive anyway.
      (void)LinkListAppend(rules, rule.get(), static_cast<int32_t>(sizeof(TradingRule)));
      return 0;
    }
    // Only a strategy that was found, has no variables and has a name starting with "OC: " falls
    // through to the marker search.
    if (!found || std::strncmp(strategy->name, "OC: ", 4) != 0) {
      error = "The Strategy Setup for this result does not contain any variables.";
      return 1;
    }
  }
  // Every failure of ListMarkedRules appends nothing, so the fallback starts from the same list;
  // ExtractTradingRules clears the marker error before it runs.
  if (ListMarkedRules(entry, exit, rules, multiplePrimaries, error) == 0) return 0;
  if (commentFallback) return ExtractTradingRules(entry, exit, rules, multiplePrimaries, error);
  return 1;
}

int FormatOrderTypes(std::string& text, std::string_view entryPrice, std::string_view exitPrice, int32_t entryKind,
                     int32_t exitKind) {
  // Example: kinds 1 and 0 with prices "close" and "ref(open, 1)" give "00", FF, "1close", FF,
  // "0ref(open, 1)".
  text = "00\f";
  text += std::to_string(entryKind);
  text += entryPrice;
  text += '\f';
  text += std::to_string(exitKind);
  text += exitPrice;
  return 0;
}

int ParseOrderTypes(std::string_view text, std::string& entryPrice, std::string& exitPrice, int32_t& entryKind,
                    int32_t& exitKind) {
  entryPrice = kDefaultOrderPrice;
  exitPrice = kDefaultOrderPrice;
  entryKind = kOrderMarket;
  exitKind = kOrderMarket;
  // Whatever comes before the first form feed (the "00" FormatOrderTypes writes) is ignored.
  const size_t first = text.find('\f');
  if (first == std::string_view::npos) return 0;
  const size_t second = text.find('\f', first + 1);
  if (second == std::string_view::npos) return 0;
  // Only the first character decides the kind: '1' is limit, '2' is stop, and anything else, an
  // empty part included, is market.
  auto kindOf = [](std::string_view part) {
    if (part.empty()) return kOrderMarket;
    return part[0] == '1' ? kOrderLimit : part[0] == '2' ? kOrderStop : kOrderMarket;
  };
  const std::string_view entryPart = text.substr(first + 1, second - first - 1);
  std::string_view exitPart = text.substr(second + 1);
  const size_t third = exitPart.find('\f');
  // A third form feed ends the exit part, so anything after it is ignored.
  if (third != std::string_view::npos) exitPart = exitPart.substr(0, third);
  entryKind = kindOf(entryPart);
  exitKind = kindOf(exitPart);
  // Once two form feeds are present, an empty part gives an empty price rather than the default.
  entryPrice.assign(entryPart.empty() ? std::string_view() : entryPart.substr(1));
  exitPrice.assign(exitPart.empty() ? std::string_view() : exitPart.substr(1));
  return 0;
}

int ParseSystemListText(std::string_view entryList, std::string_view exitList, std::string_view rankList,
                        std::string_view conditionsList, LinkList& systems) {
  // The first character of each list is dropped before it is split on vertical tabs.
  auto rest = [](std::string_view list) { return list.empty() ? list : list.substr(1); };
  const std::string_view lists[4] = {rest(entryList), rest(exitList), rest(rankList), rest(conditionsList)};
  FieldCursor cursors[4] = {-1, -1, -1, -1};
  std::string header;
  std::string field;
  auto member = std::make_unique<SystemListEntry>();
  // The entry list alternates a member's header field and its entry text, so each member takes two
  // fields from the entry list and one from each of the other three lists.
  while (NextFieldRaw(lists[0], header, cursors[0], '\v') == 0) {
    std::memset(member.get(), 0, sizeof(SystemListEntry));
    int32_t values[8] = {};
    FieldCursor at = -1;
    std::string number;
    // Up to eight comma-separated numbers are read; missing ones stay 0, and strtol gives 0 for
    // text that is not a number.
    for (int32_t& value : values) {
      if (NextFieldRaw(header, number, at, ',') != 0) break;
      value = static_cast<int32_t>(std::strtol(number.c_str(), nullptr, 10));
    }
    member->strategyIdent = values[0];
    member->sectorIdent = values[1];
    member->shortSide = values[2];
    member->priority = values[3];
    member->useFirst = values[4];
    member->useLast = values[5];
    member->noSymbolReuse = values[6];
    member->maxPositions = values[7];
    // A list that runs out leaves that text empty, because the record was zeroed for this member.
    if (NextFieldRaw(lists[0], field, cursors[0], '\v') == 0) CopyFixedText(member->entry, field);
    if (NextFieldRaw(lists[1], field, cursors[1], '\v') == 0) CopyFixedText(member->exit, field);
    if (NextFieldRaw(lists[2], field, cursors[2], '\v') == 0) CopyFixedText(member->rank, field);
    if (NextFieldRaw(lists[3], field, cursors[3], '\v') == 0) CopyFixedText(member->conditions, field);
    // Fails only when out of memory, which the program does not survive anyway.
    (void)LinkListAppend(systems, member.get(), static_cast<int32_t>(sizeof(SystemListEntry)));
  }
  return 0;
}

int FindCurSectorRule(int32_t autoSearchIdent, std::string& text) {
  text.clear();
  if (SectorIndexesOff.load()) return 0;
  DatabaseLockGuard lock;
  auto setup = std::make_unique<AutoSearchSetup>();
  std::memset(setup.get(), 0, sizeof(AutoSearchSetup));
  setup->grp_ident = autoSearchIdent;
  {
    LocalTableHandle local(&SystemDb);
    std::string ignored;
    if (cbchain(nullptr, &local.handle, setup.get(), nullptr, kGrpIdentTag, &ignored) != 0) return 0;
  }
  // Indexed by role 1 to 3; slot 0 is never read, because primaries are handled on their own
  // branch.
  const int32_t maximumOf[4] = {0, setup->entry_max, setup->exit_max, setup->both_max};
  std::vector<int32_t> candidates;
  std::vector<int32_t> heldPrimaries;
  bool alwaysPrimarySeen = false;
  AutoSearchRuleLink link{};
  link.grp_ident = autoSearchIdent;
  const int byGroup[] = {0, -1};
  ForEachTableRow(&SystemDb, TABLE_LNK, &link, [&] {
    if (link.usage == 0) return true;
    // A primary with usage 2 becomes a candidate at once and discards any held usage-1 primaries;
    // after it, usage-1 primaries are no longer held. A supporting rule counts when its usage is 2
    // or its role's maximum is nonzero.
    if (link.type == kRolePrimary) {
      if (link.usage == 2) {
        candidates.push_back(link.com_ident);
        heldPrimaries.clear();
        alwaysPrimarySeen = true;
      } else if (link.usage == 1 && !alwaysPrimarySeen) {
        heldPrimaries.push_back(link.com_ident);
      }
    } else if (link.type >= 1 && link.type <= 3 && (link.usage == 2 || maximumOf[link.type] != 0)) {
      candidates.push_back(link.com_ident);
    }
    return true;
  }, nullptr, byGroup);
  // Held primaries are appended after every other candidate. Example: with links P1 (usage 1) and
  // S1, the candidate order is S1, P1.
  candidates.insert(candidates.end(), heldPrimaries.begin(), heldPrimaries.end());

  EvalContext* context = CreateEvalContext();
  if (!context) return 0;
  auto rule = std::make_unique<TradingRule>();
  int result = 0;
  for (int32_t ident : candidates) {
    std::memset(rule.get(), 0, sizeof(TradingRule));
    rule->ident = ident;
    {
      LocalTableHandle local(&SystemDb);
      std::string ignored;
      // A candidate ident with no rule record is skipped.
      if (cbchain(nullptr, &local.handle, rule.get(), nullptr, kComIdentTag, &ignored) != 0) continue;
    }
    const std::string variables(FixedText(rule->variables));
    const std::string_view entry = FixedText(rule->entry_str);
    const std::string_view exit = FixedText(rule->exit_str);
    // A candidate is skipped when EvaluateFormulaText returns 0 for its nonempty entry or exit
    // text; an empty text is not evaluated.
    if (!entry.empty() && EvaluateFormulaText(context, entry, variables, 1, 0) == 0) continue;
    if (!exit.empty() && EvaluateFormulaText(context, exit, variables, 2, 0) == 0) continue;
    // The search ignores case, and the first candidate in order that matches wins.
    if (FindTextNoCase(entry, "$cursector") != std::string::npos ||
        FindTextNoCase(exit, "$cursector") != std::string::npos) {
      text = std::string(RoleLabel(rule->type)).append(FixedText(rule->name));
      result = 1;
      break;
    }
  }
  // The context is freed on every path after it was created, whether the loop ended by break or
  // ran to its end.
  FreeEvalContext(context);
  return result;
}

}  // namespace mv
