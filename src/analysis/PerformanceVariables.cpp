#include "analysis/PerformanceVariables.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "core/Numbers.h"
#include "core/Strings.h"

namespace mv {
namespace {

// The 81 measures of the main block in descending order of their names compared without regard
// to case, which puts every name after all the names it begins (MaxDrawD after MaxDrawDPctU,
// NumWin after NumWinMonths, AvgWin after AvgWinPct); then the 13 later measures, none of which
// begins or is begun by another measure.
constexpr const char* kMeasureNames[] = {
    "WorstYearU", "WorstYear", "WorstTrade", "WorstMonthU", "WorstMonth", "WinDays", "TotSpread",
    "TotSlippage", "TotMarginInt", "TotInterest", "TotComm", "TotalProfit", "TotalLoss", "SharpeRatio",
    "SelNetProfit", "SelGrsProfit", "SelGrsLoss", "SDevYearU", "SDevYear", "SDevTrade", "SDevMonthU",
    "SDevMonth", "RRRatio", "RINAIndex", "ProfitFactor", "PctProfitable", "PctInMkt", "NumYears",
    "NumWinYearsU", "NumWinYears", "NumWinMonthsU", "NumWinMonths", "NumWin", "NumTrades", "NumMonths",
    "NumLossYearsU", "NumLossYears", "NumLossMonthsU", "NumLossMonths", "NumLoss", "NumActiveYears",
    "NumActiveMonths", "NetProfit", "MinEquityU", "MinEquity", "MaxPos", "MaxMarginDef", "MaxEquityU",
    "MaxEquity", "MaxDrawDU", "MaxDrawDPctU", "MaxDrawDPct", "MaxDrawD", "MarginDefDays", "LossDays",
    "KRatio", "InitTradeAmt", "InitEquity", "GainLoss", "EndEquity", "CpdAnnReturn", "ConsecWins",
    "ConsecLosses", "Bypassed", "BestYearU", "BestYear", "BestTrade", "BestMonthU", "BestMonth",
    "BchCpdAnnRtn", "BchAvgAnnRtn", "AvgWinPct", "AvgWin", "AvgTradePct", "AvgTrade", "AvgPosDrawDPct",
    "AvgPosDrawD", "AvgLossPct", "AvgLoss", "AvgDays", "AvgAnnReturn",
    // The later measures.
    "DailyROR", "MCAvgAnnReturn", "MCAvgTradePct", "MCAvgDrawdown", "MCAvgPctProfitable", "ZRatio", "Skew",
    "Kurtosis", "PayoffRatio", "LongestFlatPd", "RecoveryFactor", "WaveCount", "PctOfPerfect",
};
constexpr size_t kMainBlockCount = 81;
static_assert(std::size(kMeasureNames) == 94);

// The four "MC" measures read the Monte Carlo summary field named without the "MC".
constexpr const char* kMonteCarloMeasures[] = {"MCAvgAnnReturn", "MCAvgTradePct", "MCAvgDrawdown",
                                               "MCAvgPctProfitable"};
// The later measures of the current report after its "MC" measures.
constexpr const char* kCurrentLaterMeasures[] = {"DailyROR",       "ZRatio",         "Skew",
                                                 "Kurtosis",       "PayoffRatio",    "LongestFlatPd",
                                                 "RecoveryFactor", "WaveCount",      "PctOfPerfect"};
// Measures the trades report does not have.
constexpr const char* kNotInTradesReport[] = {"MCAvgAnnReturn", "MCAvgTradePct", "MCAvgDrawdown",
                                              "MCAvgPctProfitable", "LongestFlatPd", "RecoveryFactor"};

constexpr const char* kSetMeasures[] = {"AvgAnnReturn",   "CpdAnnReturn", "MaxDrawDPctU",
                                        "MCAvgAnnReturn", "SharpeRatio",  "PctProfitable"};
constexpr const char* kSetMarkers[] = {"1S", "2S", "3S", "4S", "5S", "A1", "A2", "A3", "A4", "A5", "A6", "A7", "A8", "A9", "A10"};
constexpr int kShiftSets = 5;

// --- The "$C_" variables ---

using CombinationReader = double (*)(const CombinationResult&);

struct CombinationVariable {
  const char* name;
  CombinationReader longReading;
  CombinationReader shortReading;
};

double PercentOf(int32_t part, int32_t whole) {
  // The product in integer arithmetic, wide enough that it cannot overflow.
  return whole == 0 ? 0.0 : static_cast<double>(static_cast<int64_t>(part) * 100) / whole;
}

#define MV_C(field) [](const CombinationResult& c) { return static_cast<double>(c.field); }
#define MV_C_NEG(field) [](const CombinationResult& c) { return -static_cast<double>(c.field); }
constexpr CombinationVariable kCombinationVariables[] = {
    {"1PortAPR", MV_C(portapr1), MV_C(portapr1)},
    {"5PortAPR", MV_C(portapr5), MV_C(portapr5)},
    {"10PortAPR", MV_C(portapr10), MV_C(portapr10)},
    {"15PortAPR", MV_C(portapr15), MV_C(portapr15)},
    {"20PortAPR", MV_C(portapr20), MV_C(portapr20)},
    {"AvgWinPct", MV_C(avggain), MV_C_NEG(avgloss)},
    {"AvgLossPct", MV_C_NEG(avgloss), MV_C(avggain)},
    {"AvgTradePct", MV_C(avgtrade), MV_C_NEG(avgtrade)},
    {"WinDays", MV_C(gaindays), MV_C(lossdays)},
    {"LossDays", MV_C(lossdays), MV_C(gaindays)},
    {"WinEndTrades", MV_C(gainend), MV_C(lossend)},
    {"LossEndTrades", MV_C(lossend), MV_C(gainend)},
    {"NumWin", MV_C(numgain), MV_C(numloss)},
    {"NumLoss", MV_C(numloss), MV_C(numgain)},
    {"DailyROR", MV_C(raw_apr), MV_C(sh_raw_apr)},
    {"PctProfitable", [](const CombinationResult& c) { return PercentOf(c.numgain, c.numtrades); },
     [](const CombinationResult& c) { return PercentOf(c.numloss, c.numtrades); }},
    {"BestTrade", MV_C(best_trd), MV_C(worst_trd)},
    {"WorstTrade", MV_C(worst_trd), MV_C(best_trd)},
    {"AvgDays", MV_C(days), MV_C(days)},
    {"EndTrades", MV_C(totend), MV_C(totend)},
    {"NumTrades", MV_C(numtrades), MV_C(numtrades)},
    {"SDevMonth", MV_C(std_month), MV_C(std_month)},
    {"SDevTrade", MV_C(std_trade), MV_C(std_trade)},
    {"SDevYear", MV_C(std_year), MV_C(std_year)},
    {"ZRatio", MV_C(zratio), MV_C(zratio)},
};
#undef MV_C
#undef MV_C_NEG
static_assert(std::size(kCombinationVariables) == 25);

// --- The report variables ---

// Where a variable's value lives: a field of the family's report, of its Monte Carlo summary, or
// of one parameter-shift or alternate-data entry of the report.
enum class Source : uint8_t { Report, MonteCarlo, Shift, Alternate };

struct Variable {
  std::string name;  // with its "$", family prefix and set marker
  Source source;
  int set;           // the entry of ShiftResults or AlternateResults
  const CommaField* field;
};

const CommaField& FindField(std::span<const CommaField> fields, std::string_view name) {
  for (const CommaField& field : fields) {
    if (name == field.name) return field;
  }
  // Every name above is a member of its record; the tests walk them all.
  std::abort();
}

bool Contains(std::span<const char* const> names, std::string_view name) {
  return std::any_of(names.begin(), names.end(), [&](const char* n) { return name == n; });
}

Variable MeasureVariable(std::string_view prefix, std::string_view measure) {
  const bool monteCarlo = Contains(kMonteCarloMeasures, measure);
  return Variable{std::string(prefix) + std::string(measure), monteCarlo ? Source::MonteCarlo : Source::Report, 0,
                  monteCarlo ? &FindField(MonteCarloSummaryTextFields(), measure.substr(2))
                             : &FindField(ReportRecordTextFields(), measure)};
}

// `prefix` followed by the measures of `names`, in their order, less those of `without`.
void AddMeasures(std::vector<Variable>& out, std::string_view prefix, std::span<const char* const> names,
                 std::span<const char* const> without = {}) {
  for (const char* measure : names) {
    if (!Contains(without, measure)) out.push_back(MeasureVariable(prefix, measure));
  }
}

// `prefix` followed by every set marker and each of its six measures.
void AddSets(std::vector<Variable>& out, std::string_view prefix) {
  for (int marker = 0; marker < static_cast<int>(std::size(kSetMarkers)); ++marker) {
    const bool shift = marker < kShiftSets;
    for (const char* measure : kSetMeasures) {
      out.push_back(Variable{std::string(prefix) + kSetMarkers[marker] + measure,
                             shift ? Source::Shift : Source::Alternate, shift ? marker : marker - kShiftSets,
                             &FindField(shift ? ShiftResultTextFields() : AlternateResultTextFields(), measure)});
    }
  }
}

// The name lists of every family, in their order of replacement, built once.
struct VariableLists {
  std::vector<Variable> fixed, variable, trades;      // "$F_", "$V_", "$T_" measures
  std::vector<Variable> fixedSets, variableSets;      // "$F_", "$V_" sets
  std::vector<Variable> current;                      // "$": sets, "MC", main block, later
  std::vector<std::string> combination;               // "$C_" names

  VariableLists() {
    AddMeasures(fixed, "$F_", kMeasureNames);
    AddMeasures(variable, "$V_", kMeasureNames);
    AddMeasures(trades, "$T_", kMeasureNames, kNotInTradesReport);
    AddSets(fixedSets, "$F_");
    AddSets(variableSets, "$V_");
    AddSets(current, "$");
    AddMeasures(current, "$", kMonteCarloMeasures);
    AddMeasures(current, "$", std::span(kMeasureNames, kMainBlockCount));
    AddMeasures(current, "$", kCurrentLaterMeasures);
    for (const CombinationVariable& v : kCombinationVariables) combination.push_back(std::string("$C_") + v.name);
  }
};

const VariableLists& Lists() {
  static const VariableLists lists;
  return lists;
}

double VariableValue(const Variable& v, const ReportRecord& report, const MonteCarloSummary* monteCarlo) {
  switch (v.source) {
    case Source::Report: return CommaFieldNumber(&report, *v.field);
    case Source::MonteCarlo: return monteCarlo ? CommaFieldNumber(monteCarlo, *v.field) : 0.0;
    case Source::Shift: return CommaFieldNumber(&report.ShiftResults[v.set], *v.field);
    case Source::Alternate: return CommaFieldNumber(&report.AlternateResults[v.set], *v.field);
  }
  return 0.0;
}

// The running count of ReplacePerformanceVariables: replacing ends once every "$" of the text
// has been consumed. A limit below 0 never ends it early.
struct Progress {
  int replaced = 0;
  int limit = -1;
  bool Done() const { return limit >= 0 && replaced >= limit; }
};

// True when the text holds the family's prefix anywhere: a family none of whose names can match
// is passed over. Values never hold a "$", so a family absent at the start stays absent.
bool MayHold(const std::string& text, std::string_view prefix) {
  return FindTextNoCase(text, prefix, 0) != std::string::npos;
}

void ReplaceList(std::string& text, std::string_view prefix, const std::vector<Variable>& list,
                 const ReportRecord& report, const MonteCarloSummary* monteCarlo, Progress& progress) {
  if (progress.Done() || !MayHold(text, prefix)) return;
  for (const Variable& v : list) {
    progress.replaced += ReplaceVariableValue(text, v.name, VariableValue(v, report, monteCarlo));
    if (progress.Done()) return;
  }
}

void ReplaceCombination(std::string& text, const CombinationResult& combination, int shortSide,
                        Progress& progress) {
  if (progress.Done() || !MayHold(text, "$C_")) return;
  const std::vector<std::string>& names = Lists().combination;
  for (size_t i = 0; i < names.size(); ++i) {
    const CombinationVariable& v = kCombinationVariables[i];
    progress.replaced +=
        ReplaceVariableValue(text, names[i], shortSide ? v.shortReading(combination) : v.longReading(combination));
    if (progress.Done()) return;
  }
}

}  // namespace

int ReplaceVariableValue(std::string& text, std::string_view name, double value) {
  return strmacro(text, name, FormatFixed(value, 6));
}

void ReplacePerformanceVariables(std::string& text, const ReportRecord& fixedReport,
                                 const ReportRecord& variableReport, const ReportRecord& tradesReport,
                                 const MonteCarloSummary& fixedMonteCarlo,
                                 const MonteCarloSummary& variableMonteCarlo, const CombinationResult& combination,
                                 int shortSide, int withoutSets) {
  Progress progress;
  progress.limit = static_cast<int>(std::count(text.begin(), text.end(), '$'));
  if (progress.Done()) return;
  const VariableLists& lists = Lists();
  ReplaceList(text, "$F_", lists.fixed, fixedReport, &fixedMonteCarlo, progress);
  ReplaceList(text, "$V_", lists.variable, variableReport, &variableMonteCarlo, progress);
  ReplaceList(text, "$T_", lists.trades, tradesReport, nullptr, progress);
  ReplaceCombination(text, combination, shortSide, progress);
  if (!withoutSets) {
    ReplaceList(text, "$F_", lists.fixedSets, fixedReport, nullptr, progress);
    ReplaceList(text, "$V_", lists.variableSets, variableReport, nullptr, progress);
  }
}

void ReplaceReportVariables(std::string& text, const ReportRecord* currentReport, const ReportRecord* fixedReport,
                            const ReportRecord* variableReport, const ReportRecord* tradesReport,
                            const MonteCarloSummary* fixedMonteCarlo, const MonteCarloSummary* variableMonteCarlo) {
  Progress progress;  // never stops early
  const VariableLists& lists = Lists();
  if (fixedReport) ReplaceList(text, "$F_", lists.fixed, *fixedReport, fixedMonteCarlo, progress);
  if (variableReport) ReplaceList(text, "$V_", lists.variable, *variableReport, variableMonteCarlo, progress);
  if (tradesReport) ReplaceList(text, "$T_", lists.trades, *tradesReport, nullptr, progress);
  if (fixedReport) ReplaceList(text, "$F_", lists.fixedSets, *fixedReport, nullptr, progress);
  if (variableReport) ReplaceList(text, "$V_", lists.variableSets, *variableReport, nullptr, progress);
  if (currentReport) ReplaceList(text, "$", lists.current, *currentReport, &currentReport->MonteCarlo, progress);
}

int UsesVariableSet(std::string_view text, std::string_view token) {
  if (token.empty()) return 0;
  const bool markerOne = token.find('1') != std::string_view::npos && token.find("10") == std::string_view::npos;
  for (size_t pos = text.find(token); pos != std::string_view::npos; pos = text.find(token, pos + 1)) {
    const size_t after = pos + token.size();
    if (markerOne && after < text.size() && text[after] == '0') continue;
    return 1;
  }
  return 0;
}

std::span<const char* const> ReportMeasureNames() { return kMeasureNames; }
std::span<const char* const> SetMeasureNames() { return kSetMeasures; }
std::span<const char* const> SetMarkers() { return kSetMarkers; }

std::span<const char* const> CombinationVariableNames() {
  static const std::array<const char*, std::size(kCombinationVariables)> names = [] {
    std::array<const char*, std::size(kCombinationVariables)> out{};
    for (size_t i = 0; i < out.size(); ++i) out[i] = kCombinationVariables[i].name;
    return out;
  }();
  return names;
}

}  // namespace mv
