// The rule pools of an AutoSearch and the joining of drawn rules into a strategy's texts.
//
// LoadBuilderAutoSearch reads an AutoSearch setup, its rule links and the trading rules once per
// builder start, checks each linked rule, prepares its texts and files it into one of four pools
// (Primary, Supporting Entry, Supporting Exit, Supporting Entry and Exit), as an Always rule or
// as a Random one. BuildCombinationStrings draws one combination from the pools: one primary
// part, the Always rules of the supporting categories and a random number of their Random rules,
// and joins their formulas into the entry, exit, variables, rank and conditions texts.
//
// Each rule's part of the entry and exit is preceded by its marker "/#" category nameIdent "#/"
// (a comment of the formula language; table emb maps nameIdent back to the rule's name), and
// every "@" variable of a rule is renamed "@" + its number in three digits, so that rules with
// like-named variables do not clash. Supporting parts are joined in ascending order of their
// formula text with letter case folded (ASCII), ties in the order they were drawn: this order
// fixes the stored texts, and so which combinations count as the same.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/SignalRecords.h"
#include "db/SystemRecords.h"

namespace mv {

constexpr const char* kNoAutoSearchSetupText =
    "Unable to locate requested AutoSearch Setup in database. See the Setups->AutoSearch Setups to verify the "
    "AutoSearch settings.";
constexpr const char* kNoPrimaryComponentsText =
    "No Primary Components were designated for AutoSearch Setup: %s.  See the Setups->AutoSearch Setups to "
    "configure Primary Components.";

// Each joined text (entry, exit, as measured; variables, as written) holds at most this much.
constexpr size_t kCombinationTextLimit = 4096;
// A combination joins at most this many rules.
constexpr size_t kCombinationRuleLimit = 100;
// Identity counter of table emb.
constexpr int32_t COUNTER_EMBEDDED_VALUE = 172;

// One linked trading rule, prepared for joining.
struct CombinationRule {
  int32_t sequence = 0;  // Always rules: the position in the pool, from 1
  std::string entryText;  // "(" formula ")", empty when the rule has no entry
  std::string exitText;
  int32_t category = 0;  // 0 Primary ... 3 Supporting Entry and Exit
  std::string variablesText;
  int32_t exitJoin = 0;  // 1: the exit joins with " and", else with " or"
  int32_t ruleIdent = 0;
  int32_t nameIdent = 0;  // the rule name's ident in table emb
  int32_t allowance = 0;  // room kept for the marker that names the rule
  std::string rankText;
  std::string conditionsText;
  int32_t objective = 0;  // 0 long only, 1 short only, 2 both
};

struct RulePool {
  std::vector<CombinationRule> alwaysRules;  // in sequence order
  std::vector<CombinationRule> randomRules;  // key n is randomRules[n - 1]
};

// An AutoSearch setup with its four pools.
struct AutoSearchPools {
  std::unique_ptr<AutoSearchSetup> setup = std::make_unique<AutoSearchSetup>();
  RulePool pools[4];
};

// Reads the setup `setupIdent` and files its linked rules (see the top of this file), replacing
// "$index1" to "$index3" by `indexSymbols` (an empty symbol is not set: a rule that uses it is
// left out). Rule names that table emb lacks are added to it (counter 172) and to the cache. 0,
// or 1 with the message in `error` when the setup is missing or no primary rule was filed.
int LoadBuilderAutoSearch(int32_t setupIdent, const std::string (&indexSymbols)[3], AutoSearchPools& out,
                          std::string& error);

// The texts of one combination.
struct CombinationStrings {
  std::string entry, exit, variables, rank, conditions;
};

// The marker that names a rule in a joined text.
std::string RuleMarker(int32_t category, int32_t nameIdent);

// Whether the setup's primary rules can begin a combination of `side` (0 long, 1 short): an
// Always primary rule that suits the side, or, when the setup has no Always primary rule, a
// Random one that does.
bool PrimaryServesSide(const AutoSearchPools& pools, int32_t side);

// Draws one combination for `side` (0 long, 1 short, 2 rules of every objective) and joins it.
// With `oneClickRow` the row's texts are the primary part. The joined rules' idents are appended
// to `ruleIdents`. 0 when built; 1 overflow (a text or the rule count would pass its limit; the
// texts are not usable); 2 no primary rule can begin the side (PrimaryServesSide).
int BuildCombinationStrings(const AutoSearchPools& pools, const OneClickResult* oneClickRow, int32_t side,
                            CombinationStrings& out, std::vector<int32_t>& ruleIdents);

}  // namespace mv
