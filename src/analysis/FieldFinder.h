// What the Field Finders share (the custom column's and the OneClick evaluation field's): the
// performance variables they list, how a chosen variable is appended to a definition, and the
// check of a definition once its variables are replaced by numbers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "prices/DialogCheck.h"

namespace mv {

// The group of a statistic name in the lists that show the catalogue: 1 for the parameter-shift
// sets and the alternate-data sets 1 to 9 (names beginning 1S..5S, A1..A9), 2 for the tenth set
// (A10), 0 for the plain statistics, so that set 10 follows set 9.
int StatisticGroup(std::string_view name);
// The order of the program's sorted lists: without regard to case (then with case, so that the
// order never depends on where items came from).
bool ListBoxOrder(const std::string& a, const std::string& b);

// The statistics of the trade-statistics catalogue as Field Finder items, sorted: each the group
// digit, `prefix`, the name, a tab and the title. `withoutSets` leaves out the set statistics,
// `withoutMonteCarlo` those whose names begin "MC".
std::vector<std::string> StatisticFinderItems(std::string_view prefix, bool withoutSets, bool withoutMonteCarlo);
// The variable of an item: without the group digit, cut at the tab.
std::string FieldFinderVariable(std::string_view item);
// The longest definition either finder's dialog takes.
constexpr size_t kFieldDefinitionLength = 1000;
// Appends the variable to the definition, with a blank between them unless the definition is
// empty or ends in a blank, CR or LF. 1 (nothing changed) when the result would pass 1,000
// characters; else 0.
int AppendFieldVariable(std::string& definition, std::string_view variable);
inline constexpr const char* kOverflowText = "Definition is too large in length.  Unable to add new field";

// The title of every refusal of the definition check; those boxes carry the warning icon.
inline constexpr const char* kDefinitionErrorTitle = "Error in Definition";
// The check of a definition whose variables the caller has replaced by numbers: CR and LF count
// as blanks; only digits, blanks, "+-*/.^()" may remain (else "Undefined value in Definition
// beginning with: " and up to 30 characters from the first other one); the parentheses must
// balance; then the calculator must compute the text or fail only by dividing by zero (every
// variable stood for 0). A blank text passes. Refusals of the calculator's codes name
// `definitionField` for the focus, the others no field.
DialogCheck CheckReplacedDefinition(std::string copy, int definitionField);
// The check of a custom column's definition: its report variables ("$", "$F_", "$V_", "$T_")
// replaced by the values of all-zero reports, then CheckReplacedDefinition.
DialogCheck CheckReportVariableDefinition(std::string_view definition, int definitionField);

}  // namespace mv
