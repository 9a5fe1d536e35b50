// What the commands that build new work from a listed result share: the result's four texts read
// again in full, the check that its formulas compile, and the "Invalid Formula" box each command
// stops with when they do not.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "results/ListingCommands.h"
#include "results/ResultsListing.h"

namespace mv {

// The entry, exit, rank and conditions texts of a result.
struct ResultTexts {
  std::string entry, exit, rank, conditions;
  // False when the itr row could not be read and the listing row's copies stand in.
  bool fromTable = false;
};
// Reads the result's row of itr of the current Results Database again by its ident (under the
// database lock) for its full texts; the row's own copies when the row is not found.
ResultTexts ReadResultTexts(const ListingRow& row);

// Whether an entry and an exit formula both compile in a fresh evaluation context (the entry as
// string kind 1, the exit as kind 2).
bool ResultFormulasCompile(std::string_view entry, std::string_view exit);
// Whether the entry and exit of every member system compile (none: false).
bool ResultFormulasCompile(const std::vector<SystemListEntryPtr>& systems);
// Whether the result's formulas compile: a plain result's entry and exit texts; for a
// Multi-System or OneClick-archive result (its itr texts are member lists, no formulas) the entry
// and exit of every member system. Such a result whose member lists cannot be read passes: the
// command's own reading of the lists reports that.
bool ResultFormulasCompile(const ListingRow& row);

// The caption and the texts of the boxes a command stops with when the result's formulas do not
// compile, by context menu item (a submenu entry takes its item's text); empty for an item that
// makes no such check.
inline constexpr const char* kInvalidFormulaCaption = "Invalid Formula";
std::string_view InvalidFormulaText(int item);

}  // namespace mv
