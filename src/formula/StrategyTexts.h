// The texts that describe a strategy built from trading rules, and the operations on them.
//
// The combination builder marks each rule's part of an entry or exit formula with an embedded
// marker "/#" role ident "#/" on a line of its own; texts a user sees or copies show each rule
// as a comment line "// " name label instead. This file turns markers into comment lines, finds
// the trading rules behind a result again (from its markers, or from its comment lines), reads
// and writes the conditions text of order types, splits the member lists of a Multi-System
// result and tells whether an AutoSearch setup has a rule that uses the current sector.
//
// Formula texts keep the CR LF line ends they are stored with; every reader here also accepts
// lines that end in a bare LF.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/LinkList.h"
#include "db/SystemRecords.h"

namespace mv {

// Roles of a trading rule inside a strategy (the `type` of a TradingRule).
constexpr int32_t kRolePrimary = 0;
constexpr int32_t kRoleSupportingEntry = 1;
constexpr int32_t kRoleSupportingExit = 2;
constexpr int32_t kRoleSupportingBoth = 3;

// " (Primary)" ... for roles 0 to 3; an empty text for any other role.
std::string_view RoleCommentLabel(int32_t role);
// "Primary: " ... for roles 0 to 3; an empty text for any other role.
std::string_view RoleLabel(int32_t role);

// The text between "/#" and "#/" of an embedded marker holds at most this many characters.
constexpr size_t kMarkerTextLimit = 99;
// Formula texts of a strategy hold at most this many characters.
constexpr size_t kFormulaTextLimit = 4096;
// The longest name a rule comment may give before it is taken for something else.
constexpr size_t kRuleNameLimit = 50;

// The role digit of a marker's text (the text between "/#" and "#/"), -1 when it has none.
int32_t MarkerRole(std::string_view marker);
// The rule name of a marker's text: the cached embedded-value text of the ident after its role
// digit. False when the ident is not a number or is not cached.
bool MarkerRuleName(std::string_view marker, std::string& name);

// Reads the trading rule of that name (without regard to case) from `com` of the system
// database. The caller holds the database lock. 0, or 1 when there is none.
int ReadTradingRuleByName(std::string_view name, TradingRule& rule);

// Replaces every embedded marker by a rule comment: "// ", the cached embedded-value text of the
// marker's ident (nothing when it is not cached) and the comment label of its role. When the
// expanded text would exceed 4,096 characters nothing is expanded: the text loses its comments
// and markers instead, and each CR LF CR LF CR LF becomes CR LF CR LF. A marker longer than 99
// characters, or one that is never closed, is not a marker and stays as it stands. Returns 0.
int BuildRuleListText(std::string& text);

// The rule name a comment gives: the text after "// " (at most 100 characters), cut at the
// first line end and at the first occurrence of each of the four comment labels.
std::string RuleNameOfComment(std::string_view afterSlashes);

// Reads the trading rules named by the comment lines of the entry and then the exit text,
// under the database lock. A comment whose name is longer than 50 characters names no rule. A
// rule met a second time gets `repeated` 1 (a rule of role 3 is skipped then); a second
// primary rule sets `multiplePrimaries`. The rules are appended to `rules` in the order found.
// 0, or 1 with "Unable to locate trading rule: %s" or "No trading rules could be extracted.".
[[nodiscard]] int ExtractTradingRules(std::string_view entry, std::string_view exit, LinkList& rules,
                                      int32_t& multiplePrimaries, std::string& error);

// The trading rules behind a result. For a strategy ident: the strategy's own variables as one
// record (or "The Strategy Setup for this result does not contain any variables." unless its
// name begins with "OC: "). Otherwise the rules named by the embedded markers of the entry and
// exit texts ("Comment not found." for an ident not cached, "Unable to locate trading rule: %s",
// "No trading rules could be extracted."); with `commentFallback` set those failures give the
// result of ExtractTradingRules instead. 0 or 1.
int ListResultVariables(std::string_view entry, std::string_view exit, LinkList& rules, int32_t& multiplePrimaries,
                        std::string& error, int commentFallback, int32_t setupIdent);

// Order kinds of the conditions text.
constexpr int32_t kOrderMarket = 0;
constexpr int32_t kOrderLimit = 1;
constexpr int32_t kOrderStop = 2;
// The price formula of an order when the conditions text gives none.
inline constexpr std::string_view kDefaultOrderPrice = "ref(open, 1)";

// "00" FF entry kind, entry price, FF, exit kind, exit price. Returns 0.
int FormatOrderTypes(std::string& text, std::string_view entryPrice, std::string_view exitPrice, int32_t entryKind,
                     int32_t exitKind);
// The order kinds and prices of a conditions text; a text with fewer than two form feeds gives
// kind 0 and "ref(open, 1)" for both. Returns 0.
int ParseOrderTypes(std::string_view text, std::string& entryPrice, std::string& exitPrice, int32_t& entryKind,
                    int32_t& exitKind);

// One member system of a Multi-System result, as its system lists give it: the eight values of
// the member's header field in their order (strategy, sector, side, priority, use first trade,
// use last trade, the no-symbol-reuse flag, the maximum positions), then its four texts.
struct SystemListEntry {
  int32_t strategyIdent;
  int32_t sectorIdent;
  int32_t shortSide;
  int32_t priority;
  int32_t useFirst;
  int32_t useLast;
  int32_t noSymbolReuse;
  int32_t maxPositions;
  char entry[4097];
  char exit[4097];
  char rank[1002];
  char conditions[8300];
};

// Appends one SystemListEntry per member of the four vertical-tab lists to `systems`. Returns 0.
int ParseSystemListText(std::string_view entryList, std::string_view exitList, std::string_view rankList,
                        std::string_view conditionsList, LinkList& systems);

// 1 when a trading rule of the AutoSearch setup that a run could use refers to "$cursector":
// `text` then holds the rule's role label and name. 0 otherwise, and at once while sector
// indexes are turned off.
int FindCurSectorRule(int32_t autoSearchIdent, std::string& text);

}  // namespace mv
