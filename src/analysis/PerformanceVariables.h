// Performance variables: the "$" names through which a user formula refers to the measures of a
// back-test result ("$F_NetProfit", "$C_NumTrades", "$A3CpdAnnReturn"). Before such a formula
// goes to the arithmetic calculator, every variable in its text is replaced by the measure's
// value, so that the calculator sees only numbers, operators and parentheses.
//
// A variable is "$", a family prefix, an optional set marker and a measure name, matched without
// regard to case. The families:
//   "$F_"  the fixed-sizing equity report; its "MC" measures from the fixed Monte Carlo summary
//   "$V_"  the same under variable sizing
//   "$T_"  the trades report (no "MC" measures, no LongestFlatPd or RecoveryFactor, no sets)
//   "$C_"  the combination's result row, in a long or a short-side reading
//   "$"    the report row being filled (ReplaceReportVariables only), its "MC" measures from the
//          record's own Monte Carlo summary
// Set variables ("$F_2SSharpeRatio", "$V_A10PctProfitable", "$A3CpdAnnReturn") read one
// parameter-shift run ("1S".."5S") or one alternate-data run ("A1".."A10") kept in the record.
//
// What callers rely on: after a replacement every occurrence of every name of the families whose
// sources were given is gone, each replaced by its value written as "%lf" writes it (six
// decimals, never an exponent, "." whatever the process locale), and nothing else in the text
// has changed. Names that no family knows stay as they are; one that begins with a known name
// ("$F_NetProfits") has the known head replaced and its tail left behind. Names are replaced
// longest first wherever one begins another, so a short name never eats the head of a longer
// one. The text is a std::string and simply grows; the caller decides what a long text means.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "analysis/ReportRecords.h"
#include "db/ResultsRecords.h"

namespace mv {

// One replacement step: every occurrence of `name` (without regard to case) becomes `value`
// written with "%lf". The number of occurrences replaced.
int ReplaceVariableValue(std::string& text, std::string_view name, double value);

// The OneClick side (field scores, robustness tests, the field definition check). Replaces the
// "$F_", "$V_", "$T_" and "$C_" families and, unless `withoutSets`, the "$F_" and "$V_" set
// variables. `shortSide` selects the short-side reading of "$C_". A caller without a real
// result passes zero-filled records. Stops as soon as as many names were replaced as the text
// holds "$" characters.
void ReplacePerformanceVariables(std::string& text, const ReportRecord& fixedReport,
                                 const ReportRecord& variableReport, const ReportRecord& tradesReport,
                                 const MonteCarloSummary& fixedMonteCarlo,
                                 const MonteCarloSummary& variableMonteCarlo, const CombinationResult& combination,
                                 int shortSide, int withoutSets);

// The report side (custom report lines, the custom column check). Each report may be null, which
// leaves its family alone (a null `currentReport` the names without prefix);
// `fixedMonteCarlo` is read only when `fixedReport` is given, `variableMonteCarlo` likewise.
// "$C_" is not replaced here.
void ReplaceReportVariables(std::string& text, const ReportRecord* currentReport, const ReportRecord* fixedReport,
                            const ReportRecord* variableReport, const ReportRecord* tradesReport,
                            const MonteCarloSummary* fixedMonteCarlo, const MonteCarloSummary* variableMonteCarlo);

// 1 when `token` (for example "_A1", "$F_3S", "$V_A2MC") occurs in `text` as a whole set marker,
// comparing letter case: a token holding "1" but not "10" does not count where a "0" follows it,
// so "_A1" is not found in "$F_A10SharpeRatio". 0 otherwise, also for an empty text.
int UsesVariableSet(std::string_view text, std::string_view token);

// The names, for callers that list or check them and for tests.
// The 94 measures of a report in the order in which they are replaced: the 81 of the main block,
// then the 13 later ones.
std::span<const char* const> ReportMeasureNames();
// The six measures of a set, in their order.
std::span<const char* const> SetMeasureNames();
// The 15 set markers, "1S" to "5S", then "A1" to "A10".
std::span<const char* const> SetMarkers();
// The measures of the 25 "$C_" variables (without the prefix) in the order in which they are
// replaced.
std::span<const char* const> CombinationVariableNames();

}  // namespace mv
