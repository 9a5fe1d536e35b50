/*
 * Computes a OneClick candidate's score from the evaluation fields of its setup.
 * ComputeOneClickScore walks the field list in order and skips robustness fields. For each other
 * field it gets a value from OneClickFieldValue (variables replaced, then the calculator), scores
 * that value with ScoreOneClickField and adds up the scores. Within one ComputeOneClickScore call,
 * only the first field that rejects the candidate raises its rejection count, through
 * CountFieldRejection. ResetRejectCountsRequest is shared between the setup page and the search
 * thread, and TakeRejectCountReset is how the search consumes it.
 */
#include "oneclick/OneClickFields.h"

#include <cstring>
#include <string_view>

#include "analysis/PerformanceVariables.h"
#include "core/Calculator.h"
#include "core/EventSink.h"
#include "core/Numbers.h"
#include "core/Strings.h"
#include "db/LocalHandle.h"
#include "db/RecordOps.h"

namespace mv {
namespace {

// The markers of the robustness sets: a field that uses one is scored by the robustness tests.
constexpr std::string_view kRobustnessMarkers[] = {"_1S", "_2S", "_3S", "_4S", "_5S", "_A1", "_A2", "_A3",
                                                   "_A4", "_A5", "_A6", "_A7", "_A8", "_A9", "_A10"};
// Column rejcount of table ocf, alone.
constexpr int kRejectionCountField[] = {11, -1};
// Longest line, in characters, that a field's "name:  value" line in the list box may reach before
// CutUtf8 cuts it.
constexpr size_t kListLineMaximum = 75;

// Reads a fixed char array as text. It stops at the first NUL, or at the array's full size when
// there is none, so an unterminated name or definition is never read past its array.
template <size_t N>
std::string_view FieldText(const char (&text)[N]) {
  return std::string_view(text, strnlen(text, N));
}

}  // namespace

// 0 means no request is pending. Any other value is the ident of the setup whose search should
// reset its counts.
std::atomic<int32_t> ResetRejectCountsRequest{0};

int TakeRejectCountReset(LinkList& fields, int32_t ident) {
  int32_t expected = ident;
  // The compare-exchange clears the request only when it holds exactly this ident. With request 7,
  // the search of setup 7 takes it and returns 1, while setup 8's search leaves 7 in place for its
  // owner. Ident 0 is refused first because 0 means "no request".
  if (ident == 0 || !ResetRejectCountsRequest.compare_exchange_strong(expected, 0)) return 0;
  for (void* item = LinkListFirst(fields); item; item = LinkListNext(fields))
    static_cast<OneClickField*>(item)->rejcount = 0;
  return 1;
}

bool UsesRobustnessSet(std::string_view definition) {
  // The test is a case-sensitive substring search, so "_a1" does not match.
  for (std::string_view marker : kRobustnessMarkers) {
    if (definition.find(marker) != std::string_view::npos) return true;
  }
  return false;
}

double OneClickFieldValue(const OneClickField& field, const ReportRecord& fixedReport, const ReportRecord& variableReport,
                  const ReportRecord& tradesReport, const MonteCarloSummary& fixedMonteCarlo,
                  const MonteCarloSummary& variableMonteCarlo, const CombinationResult& combination, int shortSide,
                  int withoutSets, OneClickScoreNotices* notices) {
  // The definition is copied because ReplacePerformanceVariables rewrites the text in place; the
  // stored field stays unchanged.
  std::string text(FieldText(field.def));
  ReplacePerformanceVariables(text, fixedReport, variableReport, tradesReport, fixedMonteCarlo, variableMonteCarlo,
                              combination, shortSide, withoutSets);
  if (text.size() > kCalculatorMaxText) {
    const std::string name(FieldText(field.name));
    // insert(...).second is true only the first time a name enters the set, so with notices the
    // event is logged once per field. Without notices the short-circuit logs on every call.
    if (!notices || notices->tooLong.insert(name).second) {
      LogEvent(EVENT_INFO, "The definition of OneClick field '" + name +
                               "' is longer than 499 characters once its values are in place; its value counts as 0.");
    }
    return 0.0;
  }
  double value = 0.0;
  // A text the calculator cannot compute leaves 0 in the value, which is scored like any other.
  (void)EvaluateArithmetic(text, value);
  return value;
}

double ComputeOneClickScore(LinkList& fields, const ReportRecord& fixedReport, const ReportRecord& variableReport,
                            const ReportRecord& tradesReport, const MonteCarloSummary& fixedMonteCarlo,
                            const MonteCarloSummary& variableMonteCarlo, std::vector<std::string>* listBox,
                            int& rejected, const CombinationResult& combination, int shortSide, int withoutSets,
                            OneClickScoreNotices* notices) {
  double total = 0.0;
  // The flag is set up again for each call, so each candidate can count one rejection, in the
  // first field that rejects it.
  int firstRejection = 0;
  for (void* item = LinkListFirst(fields); item; item = LinkListNext(fields)) {
    auto& field = *static_cast<OneClickField*>(item);
    if (UsesRobustnessSet(FieldText(field.def))) continue;
    const double value = OneClickFieldValue(field, fixedReport, variableReport, tradesReport, fixedMonteCarlo,
                                    variableMonteCarlo, combination, shortSide, withoutSets, notices);
    int fieldRejected = 0;
    const double score = ScoreOneClickField(value, field, fieldRejected, firstRejection);
    // Once any field rejects, `rejected` stays 1; this function never sets it back to 0.
    if (fieldRejected) rejected = 1;
    if (listBox) {
      std::string number;
      FormatDecimal(value, number, 1, 6);
      const std::string line = std::string(FieldText(field.name)) + ":  " + number;
      listBox->emplace_back(CutUtf8(line, kListLineMaximum));
    }
    // A rejected field contributes 0 here, and the remaining fields are still valued, scored and
    // listed.
    total += score;
  }
  return total;
}

double ScoreOneClickField(double value, OneClickField& field, int& fieldRejected, int& firstRejection) {
  fieldRejected = 0;
  // A negative weight counts as 0, so the factor is never smaller than importance squared.
  const double weight = field.weight < 0 ? 0.0 : static_cast<double>(field.weight);
  // For example, importance 3 and weight 1 give a factor of 3 * 3 * 2 = 18.
  const double factor = static_cast<double>(field.importance) * field.importance * (weight + 1);
  const double best = field.bestval;
  const double worst = field.worstval;
  bool reject;
  double score;
  if (worst < best) {  // higher values better
    reject = (field.rejbest && value > best) || (field.rejworst && value < worst);
    const double clamped = value > best ? best : value < worst ? worst : value;
    // Here best - worst is positive. With best 100, worst 0 and factor 18: value 50 scores 18 * 50
    // / 100 = 9, and value 150 is clamped to 100 and scores 18.
    score = factor * (clamped - worst) / (best - worst);
  } else {  // lower values better
    reject = (field.rejbest && value < best) || (field.rejworst && value > worst);
    const double clamped = value < best ? best : value > worst ? worst : value;
    // For example, best 10, worst 50 and value 20 score factor * 30 / 40. When best equals worst
    // the divisor is 0, which is why this branch goes through SafeDivide.
    score = factor * SafeDivide(worst - clamped, worst - best);
  }
  // The comparisons are strict, so a value exactly at the best or worst limit is never rejected.
  if (!reject) return score;
  fieldRejected = 1;
  if (firstRejection == 0) {
    firstRejection = 1;
    CountFieldRejection(field);
  }
  return 0.0;
}

void CountFieldRejection(OneClickField& field) {
  // The in-memory count grows first. The write below stores that new value in the single column
  // listed in kRejectionCountField, a list ended by -1.
  ++field.rejcount;
  LockedLocalHandle system(&SystemDb);
  std::string error;
  // The count only informs the user; a row that cannot be written leaves the run going on.
  (void)cbupdate(nullptr, system.get(), &field, kRejectionCountField, 0, &error);
}

}  // namespace mv
