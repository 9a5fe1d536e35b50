// The optimisation strategy builder: one new strategy from the trading rules behind a result,
// whose optimisation variables are those of all its rules together. The rules may share
// variable names, so each rule's variables are renamed "@" number "_" name (at most 15
// characters, unique in the whole strategy) before the rules' texts are joined into the
// strategy's entry, exit, variables, rank and conditions texts.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "core/LinkList.h"
#include "db/SystemRecords.h"

namespace mv {

// One variable's new name. The renames of a rule form a LinkList sorted by the record's bytes.
struct VariableRename {
  char oldName[100];
  char newName[100];
};

// A new variable name keeps at most this many characters.
constexpr size_t kOptimisedNameLength = 15;

// Builds the strategy from `rules` (TradingRule records in strategy order, `repeated` set by the
// rule finders); each processed rule gets its running number in `counter` and its texts renamed
// in place. Entry, exit and variables are rewritten; rank and conditions only when a primary rule
// or the AutoSearch setup (`rankuse`, `conduse`) supplies them. `useNames` chooses the rule
// comments "// name" over "// number) name". 0, or 1 with the error text (the outputs then
// partly built).
[[nodiscard]] int BuildOptimizationStrategy(LinkList& rules, std::string& entry, std::string& exit,
                                            std::string& rank, std::string& conditions,
                                            std::string& variables, int useNames, int32_t multiplePrimaries,
                                            const AutoSearchSetup& setup, std::string& error);

// Gives each variable of the variables text ("name,from,to,step" groups) its new name for rule
// `ruleNumber`, unique among `usedNames` (lower case), and inserts {old, new} into `renames`.
// 0, or 1 when some variable cannot be given a unique name.
int MakeUniqueVariableNames(std::set<std::string>& usedNames, std::string_view variablesText, LinkList& renames,
                            int32_t ruleNumber);

// Replaces every occurrence of each rename's old name (any case) by its new name, walking the
// renames from the last to the first, so that a name that begins with another is replaced first.
// Returns 0.
int SubstituteListValues(std::string& text, LinkList& renames);

}  // namespace mv
