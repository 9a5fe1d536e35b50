// The scores of the evaluation fields of a OneClick setup. Each field (a record of table ocf)
// holds a definition over performance variables and a scoring rule: an importance, a best and a
// worst value with a flag each to reject candidates beyond them, and a weight. A field whose
// worst value is below its best value prefers higher values; otherwise (equal values included)
// lower ones.
//
// A field scores from 0 at (or beyond) its worst value to its full factor, importance squared
// times (weight + 1), at (or beyond) its best value; a value exactly at either limit is never
// rejected. Only the rejection count persists: it grows by one, in the field's row, for each
// candidate that the field rejects first.
#pragma once

#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/ReportRecords.h"
#include "core/LinkList.h"
#include "db/ResultsRecords.h"
#include "db/SignalRecords.h"

namespace mv {

// What a OneClick run has already told the user about its fields, so that each notice is logged
// once per field and run. The run keeps one for its whole length.
struct OneClickScoreNotices {
  std::set<std::string> tooLong;  // fields whose replaced definition the calculator cannot take
};

// The summed score of the fields in `fields` (a LinkList of OneClickField, walked in list order)
// for one candidate. Fields that use a robustness set ("_1S".."_5S", "_A1".."_A10") are left
// out: the robustness tests score them. Each other field's definition gets its variables
// replaced (ReplacePerformanceVariables with the sources and flags given) and is computed by
// the calculator; a text the calculator cannot compute counts as the value 0, and a text longer
// than the calculator takes counts as 0 too, with one information event per field and run when
// `notices` is given (every time when it is not). A field that rejects the candidate scores 0
// and sets `rejected` to 1 (which is never cleared here); only the first rejecting field counts
// the rejection in its row. With `listBox` given, one line per scored field: its name, ":  " and
// the value with six decimals less trailing zeros, cut to 75 characters.
double ComputeOneClickScore(LinkList& fields, const ReportRecord& fixedReport, const ReportRecord& variableReport,
                            const ReportRecord& tradesReport, const MonteCarloSummary& fixedMonteCarlo,
                            const MonteCarloSummary& variableMonteCarlo, std::vector<std::string>* listBox,
                            int& rejected, const CombinationResult& combination, int shortSide, int withoutSets,
                            OneClickScoreNotices* notices = nullptr);

// 0, or the ident of a OneClick setup whose running search is to set its fields' rejection
// counts to 0: "Reset Count" of the Strategy Performance page sets it, the search's thread reads
// and clears it.
extern std::atomic<int32_t> ResetRejectCountsRequest;
// The search's side of that request: when it names `ident`, clears it and sets the count of
// every field in `fields` (a LinkList of OneClickField) to 0, so that the next rejection is
// counted from 0 rather than from the count the run held. 1 when it did, else 0.
int TakeRejectCountReset(LinkList& fields, int32_t ident);

// 1 when the definition uses a robustness set: contains "_1S" .. "_5S" or "_A1" .. "_A10"
// anywhere (a plain substring test, so "_A10" also passes as "_A1").
bool UsesRobustnessSet(std::string_view definition);

// The field's value for a candidate: its definition with the variables replaced
// (ReplacePerformanceVariables), computed by the calculator; 0 for a text the calculator cannot
// compute or one longer than it takes (with the notice described above).
double OneClickFieldValue(const OneClickField& field, const ReportRecord& fixedReport,
                          const ReportRecord& variableReport, const ReportRecord& tradesReport,
                          const MonteCarloSummary& fixedMonteCarlo, const MonteCarloSummary& variableMonteCarlo,
                          const CombinationResult& combination, int shortSide, int withoutSets,
                          OneClickScoreNotices* notices);

// One field's score for `value`. `fieldRejected` becomes 1 when the field rejects the candidate
// (the score is then 0), else 0. `firstRejection` is the candidate's flag, 0 until a field
// rejects it: the first rejecting field sets it and counts the rejection (CountFieldRejection).
double ScoreOneClickField(double value, OneClickField& field, int& fieldRejected, int& firstRejection);

// Adds 1 to the field's rejection count and writes that one column of its row in table ocf of
// the system database (found by the row's key: ident, type and name). A failed write is not
// reported: the count is a hint to the user, and the run goes on.
void CountFieldRejection(OneClickField& field);

}  // namespace mv
