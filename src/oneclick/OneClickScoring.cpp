#include "oneclick/OneClickScoring.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "analysis/EquityReports.h"
#include "analysis/MonteCarlo.h"
#include "analysis/PerformanceVariables.h"
#include "analysis/PositionValues.h"
#include "analysis/ReportRows.h"
#include "analysis/TradeReports.h"
#include "core/AppState.h"
#include "core/Calculator.h"
#include "core/Clock.h"
#include "core/DataFolder.h"
#include "core/EventSink.h"
#include "core/FixedText.h"
#include "core/Folders.h"
#include "core/HashTable.h"
#include "core/JobControl.h"
#include "core/Keywords.h"
#include "core/Numbers.h"
#include "core/Strings.h"
#include "db/CombinationCounts.h"
#include "db/DatabaseLock.h"
#include "db/LocalHandle.h"
#include "db/RecordOps.h"
#include "db/SecuritiesRecords.h"
#include "db/TableCatalogue.h"
#include "db/TableOpen.h"
#include "formula/ParameterShifts.h"
#include "oneclick/OneClickFields.h"
#include "run/CombinationWork.h"
#include "run/DayTradeStore.h"
#include "run/PortfolioReturns.h"
#include "run/ResultsLoop.h"
#include "run/TradeReturns.h"
#include "run/TradeSettings.h"

namespace mv {
namespace {

constexpr size_t kScoreLineMaximum = 75;
// The best and worst trades are looked for on these slots of the store.
constexpr int32_t kLastRankedSlot = 10000;
constexpr int kPgpIdentTag = 1;  // grp_ident

std::mutex ListenerLock;
RobustnessPassListener PassListener;

void Progress(int kind, const std::string& text) { ReportProcessorProgress(kind, text.c_str(), 0); }

std::string Formatted(const char* format, int32_t number) {
  char text[200];
  std::snprintf(text, sizeof text, format, number);
  return text;
}

std::string Formatted(const char* format, int32_t number, const std::string& detail) {
  char text[400];
  std::snprintf(text, sizeof text, format, number, detail.c_str());
  return text;
}

std::string NumberText(double value) {
  std::string text;
  FormatDecimal(value, text, 1, 6);
  return text;
}

void AddScoreLine(std::vector<std::string>* lines, const std::string& line) {
  if (lines) lines->emplace_back(CutUtf8(line, kScoreLineMaximum));
}


// The held prices of the symbols by decimal ident, for the equity reports.
void AddHeldPrices(HashTable<Etype>& table, const std::vector<SymbolWork*>& symbols) {
  for (const SymbolWork* symbol : symbols) {
    if (!symbol || !symbol->HeldPrices) continue;
    const auto* held = static_cast<const std::vector<PriceRecord>*>(symbol->HeldPrices);
    CachedPriceRecords payload{held->data(), static_cast<int32_t>(held->size())};
    Etype entry;
    EtypeSetKey(entry, std::to_string(symbol->SymbolIdent).c_str());
    EtypeSetPayload(entry, &payload, sizeof payload);
    if (!table.HashTableInsert(entry)) {
      EtypeFreeKey(entry);
      EtypeFreePayload(entry);
    }
  }
}

// From the controller's symbols when they hold prices, else from the run's symbol array.
void BuildSymbolPriceTable(HashTable<Etype>& table, const OneClickRunContext* context) {
  if (!context) return;
  if (context->Controller) AddHeldPrices(table, context->Controller->Symbols);
  if (table.HashTableIsEmpty()) AddHeldPrices(table, context->Symbols);
}

// The raw percent move of a trade for its side.
double RawPercent(const TradeRecord& trade) {
  const double p = SafeDivide(trade.Detail.sellprice - trade.Detail.buyprice, trade.Detail.buyprice) * 100;
  return trade.Detail.ls[0] == 'S' ? -p : p;
}

// One trade kept aside by the scoring's best and worst lists.
struct RankedTrade {
  int32_t key = 0;
  double percent = 0;
  int32_t slot = 0;
  TradeRecord trade{};
};

// Inserts after the entries of an equal key; the position inserted at.
size_t InsertRanked(std::vector<RankedTrade>& list, const RankedTrade& entry) {
  auto at = std::upper_bound(list.begin(), list.end(), entry.key,
                             [](int32_t key, const RankedTrade& r) { return key < r.key; });
  const size_t position = static_cast<size_t>(at - list.begin());
  list.insert(at, entry);
  return position;
}

// The best and worst `keep` trades of slots 0 to 10,000 by raw percent move. A trade enters the
// best list when it is not full or beats its smallest entry; the entry it pushes out (or the trade
// itself when it does not enter) is offered to the worst list, which it enters when that is not
// full or its largest entry lies above it. Ties never displace.
void RankBestAndWorst(int32_t keep, std::vector<RankedTrade>& best, std::vector<RankedTrade>& worst) {
  const size_t limit = static_cast<size_t>(keep);
  for (int32_t slot = RunDayTradeStore.NextSlot(0); slot <= kLastRankedSlot;
       slot = RunDayTradeStore.NextSlot(slot + 1)) {
    const DaySlot* day = RunDayTradeStore.Slot(slot);
    if (!day) continue;
    for (const auto& trade : day->trades) {
      RankedTrade candidate;
      candidate.percent = RawPercent(*trade);
      candidate.key = static_cast<int32_t>(candidate.percent * 10000);
      candidate.slot = slot;
      candidate.trade = *trade;
      RankedTrade offered = candidate;
      bool toWorst = true;
      if (best.size() < limit || best.front().percent < candidate.percent) {
        const RankedTrade smallest = best.empty() ? RankedTrade{} : best.front();
        InsertRanked(best, candidate);
        if (best.size() > limit) {
          // The new entry never goes in front of the smallest one: its key is at least as large.
          best.erase(best.begin());
          offered = smallest;
        } else {
          toWorst = false;
        }
      }
      if (!toWorst) continue;
      if (worst.size() < limit || worst.back().percent > offered.percent) {
        const size_t last = worst.size();  // the index the largest entry will have + 1
        const size_t at = InsertRanked(worst, offered);
        if (worst.size() > limit) worst.erase(worst.begin() + static_cast<std::ptrdiff_t>(at < last ? last : last - 1));
      }
    }
  }
}

// The removed trades, to be put back into their slots.
using TakenTrades = std::vector<std::pair<int32_t, std::unique_ptr<TradeRecord>>>;

void PutTradesBack(TakenTrades& taken) {
  for (auto& [slot, trade] : taken) {
    // The slot existed when the trade was taken out of it, so it is in range.
    (void)RunDayTradeStore.StoreTrade(slot, std::move(trade));
  }
  taken.clear();
}

void ClearDayPrices() { RunDayTradeStore.ClearDayPrices(); }

// The reports one evaluation of a candidate asks for.
struct ReportAsk {
  int32_t trades = 0;
  int32_t fixed = 0;
  int32_t variable = 0;
  int32_t fixedMonteCarlo = 0;
  int32_t variableMonteCarlo = 0;
};

// The reports and their inputs for one evaluation.
struct ReportInputs {
  TableHandle* handle = nullptr;
  DayNumber firstDay = 0;
  DayNumber lastDay = 0;
  int32_t portfolioSize = 1;
  std::string_view dayFlags;
  int32_t noSymbolReuse = 0;
  int32_t maxPositions = 0;
  double pctOfPerfect = 0;
  double randomSum = 0;
  double randomSumSquares = 0;
  int32_t randomCount = 0;
  HashTable<Etype>* prices = nullptr;
};

struct ReportSet {
  ReportRecord trades{};
  ReportRecord fixed{};
  ReportRecord variable{};
  MonteCarloSummary fixedMonteCarlo{};
  MonteCarloSummary variableMonteCarlo{};
};

// 0, or 1 when a report failed.
int BuildTradesAndEquity(const ReportAsk& ask, const ReportInputs& in, ReportSet& out) {
  int failed = 0;
  std::string error;
  if (ask.trades) {
    TradesReportRequest r;
    r.FirstIndex = 0;
    r.LastIndex = in.lastDay - in.firstDay;
    r.PortfolioSize = in.portfolioSize;
    r.Handle = in.handle;
    r.FirstDay = in.firstDay;
    r.LastDay = in.lastDay;
    r.DayFlags = in.dayFlags;
    r.NoSymbolReuse = in.noSymbolReuse;
    r.MaxPerSystem = in.maxPositions;
    r.CandidateSum = in.randomSum;
    r.CandidateSumSquares = in.randomSumSquares;
    r.CandidateCount = in.randomCount;
    r.Rerun = 1;
    r.PctOfPerfect = in.pctOfPerfect;
    if (BuildTradesReport(r, out.trades, &error) != 0) failed = 1;
  }
  for (int fixedSizing : {1, 0}) {
    if (!(fixedSizing ? ask.fixed : ask.variable)) continue;
    EquityReportRequest r;
    r.FirstDayIndex = 0;
    r.LastDayIndex = in.lastDay - in.firstDay;
    r.PortfolioSize = in.portfolioSize;
    r.Handle = in.handle;
    r.FixedSizing = fixedSizing;
    r.FirstDay = in.firstDay;
    r.LastDay = in.lastDay;
    r.DayFlags = in.dayFlags;
    r.OnePositionPerSymbol = in.noSymbolReuse;
    r.PositionsPerSystem = in.maxPositions;
    r.RandomSum = in.randomSum;
    r.RandomSumSquares = in.randomSumSquares;
    r.RandomCount = in.randomCount;
    r.NoOutput = 1;
    r.PctOfPerfect = in.pctOfPerfect;
    r.PriceCache = in.prices;
    if (BuildEquityReports(r, fixedSizing ? out.fixed : out.variable, &error) != 0) failed = 1;
  }
  return failed;
}

// The Monte Carlo summaries asked for. 0, or 1 when a simulation failed.
int RunMonteCarloSummaries(const ReportAsk& ask, const ReportInputs& in, const RunSettingsRecord* settings,
                           ReportSet& out) {
  int failed = 0;
  for (int fixedSizing : {1, 0}) {
    if (!(fixedSizing ? ask.fixedMonteCarlo : ask.variableMonteCarlo)) continue;
    MonteCarloRequest r;
    r.Handle = in.handle;
    r.PortfolioSize = in.portfolioSize;
    r.FixedSizing = fixedSizing;
    r.Settings = &RunTradeSettings;
    r.Summary = fixedSizing ? &out.fixedMonteCarlo : &out.variableMonteCarlo;
    r.NoRows = 1;
    r.Report = &out.trades;
    r.RunSettings = settings;
    r.FromMemory = 1;
    std::string error;
    if (RunMonteCarlo(r, &error) != 0) failed = 1;
  }
  return failed;
}

void TodayAndTime(int32_t& day, int32_t& time) {
  const LocalTime now = LocalNow();
  day = DateIntToDayNumber(now.year * 10000 + now.month * 100 + now.day);
  time = now.hour * 10000 + now.minute * 100 + now.second;
}

// A memo of the row: its heap text when it has one, else its fixed buffer.
template <size_t N>
std::string_view MemoText(const char* heap, const char (&fixed)[N]) {
  return heap ? std::string_view(heap) : FixedText(fixed);
}

}  // namespace

void SetRobustnessPassListener(RobustnessPassListener listener) {
  std::lock_guard<std::mutex> lock(ListenerLock);
  PassListener = std::move(listener);
}


namespace {

// What the store's trades add up to besides the row's own fields: the trade returns' spread,
// the period returns and the gains' sums.
struct StoredTradeSums {
  RunningStats tradeStats;
  PeriodTable periods;
  double gainSum = 0;
  double gainSquares = 0;
  int32_t gainCount = 0;
};

// Every trade in RunDayTradeStore counted into the row (its counts, extremes and totals) and
// into `sums`.
void CountStoredTrades(CombinationResult& row, StoredTradeSums& sums) {
  bool first = true;
  for (int32_t slot = RunDayTradeStore.NextSlot(0); slot < kDaySlotCount; slot = RunDayTradeStore.NextSlot(slot + 1)) {
    const DaySlot* day = RunDayTradeStore.Slot(slot);
    if (!day) continue;
    for (const auto& trade : day->trades) {
      const TradeDetailRecord& d = trade->Detail;
      const double p = RawPercent(*trade);
      if (first || p > row.best_trd) row.best_trd = p;
      if (first || p < row.worst_trd) row.worst_trd = p;
      first = false;
      ++row.numtrades;
      row.avgtrade += p;
      row.days += trade->BarsHeld;
      row.raw_spd += trade->RawSpreadValue;
      if (std::string_view(d.no_en_adj, strnlen(d.no_en_adj, sizeof d.no_en_adj)) == "1") ++row.numlimit;
      if (std::string_view(d.no_ex_adj, strnlen(d.no_ex_adj, sizeof d.no_ex_adj)) == "1") ++row.numlimit;
      const bool winner = trade->IsShort ? d.sellprice <= d.buyprice : d.buyprice < d.sellprice;
      if (winner) {
        ++row.numgain;
        row.avggain += p;
        row.gaindays += trade->BarsHeld;
      } else {
        ++row.numloss;
        row.avgloss += p;
        row.lossdays += trade->BarsHeld;
      }
      if (trade->ExitedAtDataEnd) {
        ++(winner ? row.gainend : row.lossend);
        ++row.totend;
      }
      if (AddPeriodReturn(sums.periods, DateIntToDayNumber(d.selldate), p)) RunningStatsAdd(sums.tradeStats, p);
      sums.gainSum += d.gainloss;
      sums.gainSquares += d.gainloss * d.gainloss;
      ++sums.gainCount;
    }
  }
}

// The row's portfolio figures at each portfolio size over the store's days 0 to `lastSlot`.
void AddPortfolioSizeFigures(CombinationResult& row, int32_t lastSlot, const PortfolioRules& rules) {
  struct Size {
    int32_t size;
    double* apr;
    int32_t* longCount;
    double* longAverage;
    double* spread;
    int32_t* shortCount;
    double* shortAverage;
  };
  const Size sizes[] = {
      {1, &row.portapr1, &row.eff_trd_1, &row.eff_grs_1, &row.eff_spd_1, &row.sh_trd_1, &row.sh_grs_1},
      {5, &row.portapr5, &row.eff_trd_5, &row.eff_grs_5, &row.eff_spd_5, &row.sh_trd_5, &row.sh_grs_5},
      {10, &row.portapr10, &row.eff_trd_10, &row.eff_grs_10, &row.eff_spd_10, &row.sh_trd_10, &row.sh_grs_10},
      {15, &row.portapr15, &row.eff_trd_15, &row.eff_grs_15, &row.eff_spd_15, &row.sh_trd_15, &row.sh_grs_15},
      {20, &row.portapr20, &row.eff_trd_20, &row.eff_grs_20, &row.eff_spd_20, &row.sh_trd_20, &row.sh_grs_20},
  };
  for (const Size& s : sizes) {
    PortfolioTradeStats stats;
    *s.apr = ComputePortfolioTradeStats(0, lastSlot, s.size, 100, rules, 1, stats);
    *s.longCount = stats.longCount;
    *s.longAverage = stats.longAverage;
    *s.spread = stats.averageSpread;
    *s.shortCount = stats.shortCount;
    *s.shortAverage = stats.shortAverage;
  }
}

}  // namespace

int AccumulatePeriodReport(CombinationResult& row, DayNumber firstDay, DayNumber lastDay, double randomSum,
                           double randomSumSquares, int32_t randomCount, int32_t noSymbolReuse, int32_t maxPositions,
                           int32_t shortSide) {
  std::memset(static_cast<void*>(&row), 0, sizeof row);
  StoredTradeSums sums;
  CountStoredTrades(row, sums);
  row.ratio = SafeDivide(row.numgain * 100.0, row.numtrades);
  row.zratio = ComputeZRatio(sums.gainSum, sums.gainSquares, sums.gainCount, randomSum, randomSumSquares, randomCount);
  row.std_trade = RunningStatsStdDev(sums.tradeStats);
  ComputePeriodStdDevs(sums.periods, row.std_month, row.std_year);
  if (row.numtrades > 0) {
    row.days /= row.numtrades;
    row.avgtrade /= row.numtrades;
    row.raw_spd /= row.numtrades;
  }
  if (row.numgain > 0) {
    row.avggain /= row.numgain;
    row.gaindays /= row.numgain;
  }
  if (row.numloss > 0) {
    row.avgloss /= row.numloss;
    row.lossdays /= row.numloss;
  }
  row.first_date = firstDay;
  row.last_date = lastDay;
  row.str_ident = kOneClickOwnRowIdent;

  const PortfolioRules rules{nullptr, 0, noSymbolReuse, maxPositions};
  AddPortfolioSizeFigures(row, lastDay - firstDay, rules);

  if (shortSide) {
    std::swap(row.numgain, row.numloss);
    std::swap(row.gainend, row.lossend);
    std::swap(row.gaindays, row.lossdays);
    const double gain = row.avggain;
    row.avggain = -row.avgloss;
    row.avgloss = -gain;
    row.avgtrade = -row.avgtrade;
  }
  return 0;
}

namespace {

// The best and worst `keep` trades taken out of RunDayTradeStore into `taken`, their returns
// out of `measure2Sum`; the sum left.
double TakeBestAndWorstTrades(int32_t keep, double measure2Sum, TakenTrades& taken) {
  std::vector<RankedTrade> best;
  std::vector<RankedTrade> worst;
  RankBestAndWorst(keep, best, worst);
  for (const auto* list : {&best, &worst}) {
    for (const RankedTrade& entry : *list) {
      measure2Sum -= ComputeTradeReturnPercent(RunTradeSettings, entry.trade.Detail, 0, 1, 1, RETURN_NET_PERCENT,
                                               LEVERAGE_ON, 0);
      auto trade = RunDayTradeStore.TakeTrade(entry.slot, entry.trade.SortKey, entry.trade.SymbolIdent);
      if (trade) taken.emplace_back(entry.slot, std::move(trade));
    }
  }
  return measure2Sum;
}

// The report inputs of a candidate's scoring: its period and days, the portfolio rules, the
// OneClick return, the random-entry sums and the held prices.
void FillScoreReportInputs(ReportInputs& in, const OneClickScoreRequest& request, TableHandle& temp,
                           int32_t portfolioSize, int32_t noSymbolReuse, double oneClickReturn,
                           HashTable<Etype>& prices) {
  const CombinationResult& candidate = *request.Candidate;
  in.handle = &temp;
  in.firstDay = candidate.first_date;
  in.lastDay = candidate.last_date;
  in.portfolioSize = portfolioSize;
  in.dayFlags = request.DayFlags;
  in.noSymbolReuse = noSymbolReuse;
  in.maxPositions = request.MaxPositions;
  in.pctOfPerfect = oneClickReturn;
  in.randomSum = request.RandomSum;
  in.randomSumSquares = request.RandomSumSquares;
  in.randomCount = request.RandomCount;
  in.prices = prices.HashTableIsEmpty() ? nullptr : &prices;
}

// The reports the fields ask for.
void FillScoreReportAsk(ReportAsk& ask, const OneClickFieldUse& use) {
  ask.trades = use.UsesTrades || use.UsesFixedMonteCarlo || use.UsesVariableMonteCarlo;
  ask.fixed = use.UsesFixed;
  ask.variable = use.UsesVariable;
  ask.fixedMonteCarlo = use.UsesFixedMonteCarlo;
  ask.variableMonteCarlo = use.UsesVariableMonteCarlo;
}

// The settings record of the candidate: the trade settings, its side, sector, period, first and
// last trade use and rules ("(multiple)" for a Multi-System), stamped now.
void FillCandidateSettings(RunSettingsRecord* settings, const OneClickScoreRequest& request, int32_t keep,
                           bool multiSystemIdent) {
  const CombinationResult& candidate = *request.Candidate;
  FillRunSettingsRecord(RunTradeSettings, *settings);
  settings->Positions = request.ShortSide ? 0 : 1;
  CopyFixedText(settings->Sector, multiSystemIdent ? std::string("(multiple)") : request.SetupName);
  settings->LeadUpDays = request.SettingsNumber;
  settings->SymbolCount =
      request.Context ? static_cast<int32_t>(request.Context->Symbols.size()) : 0;
  settings->RemoveBestWorstTrades = keep;
  settings->FirstDay = candidate.first_date;
  settings->LastDay = candidate.last_date;
  settings->UseFirstTrade = candidate.use_first[0] == 'Y' ? 1 : 0;
  settings->UseLastTrade = candidate.use_last[0] == 'Y' ? 1 : 0;
  CopyFixedText(settings->EntryFormula, multiSystemIdent ? std::string_view("(multiple)") : MemoText(candidate.entryText, candidate.entry_string));
  CopyFixedText(settings->ExitFormula, multiSystemIdent ? std::string_view("(multiple)") : MemoText(candidate.exitText, candidate.exit_string));
  TodayAndTime(settings->RunDate, settings->RunTime);
}

// The robustness tests' request for a search candidate: its period, portfolio rules, settings,
// own row and reports.
void FillCandidateRobustness(RobustnessRequest& robustness, const OneClickScoreRequest& request,
                             int32_t portfolioSize, int32_t noSymbolReuse, RunSettingsRecord* settings,
                             CombinationResult* ownRow, const ReportSet& reports) {
  const CombinationResult& candidate = *request.Candidate;
  const OneClickSetup& setup = *request.Setup;
  robustness.Context = request.Context;
  robustness.PeriodDays = candidate.last_date - candidate.first_date + 1;
  robustness.PortfolioSize = portfolioSize;
  robustness.CandidateDays = candidate.days;
  robustness.FirstDay = candidate.first_date;
  robustness.LastDay = candidate.last_date;
  robustness.NoSymbolReuse = noSymbolReuse;
  robustness.MaxPositions = request.MaxPositions;
  robustness.Settings = settings;
  robustness.OwnRow = ownRow;
  robustness.ShortSide = request.ShortSide;
  robustness.Setup = &setup;
  robustness.TradesReport = reports.trades;
  robustness.FixedReport = reports.fixed;
  robustness.VariableReport = reports.variable;
  robustness.FixedMonteCarlo = reports.fixedMonteCarlo;
  robustness.VariableMonteCarlo = reports.variableMonteCarlo;
}

// The score lines' last line: the score as a percent of the weights.
void AddScoreResultLine(std::vector<std::string>* scoreLines, double result) {
  if (scoreLines) {
    scoreLines->emplace_back();
    char line[120];
    std::snprintf(line, sizeof line, kScoreLineText, NumberText(result).c_str());
    AddScoreLine(scoreLines, line);
  }
}

}  // namespace

double GetOneClickScore(const OneClickScoreRequest& request, int& error) {
  const CombinationResult& candidate = *request.Candidate;
  const OneClickSetup& setup = *request.Setup;
  const OneClickFieldUse& use = request.Use;
  if (request.ScoreLines) request.ScoreLines->clear();

  // 1. The portfolio size; the reports count from one.
  const int32_t portfolioSize =
      (request.MultiSystem && setup.portsizem != -1 ? setup.portsizem : setup.portsize) + 1;
  const int32_t noSymbolReuse = setup.symreuse == 0 ? 1 : 0;
  const bool multiSystemIdent = IsMultiSystemIdent(candidate.str_ident) != 0;

  // 2. The temporary folder.
  TableHandle temp;
  if (TakeOneClickTempFolder(temp) != 0) {
    error = 1;
    Progress(PROGRESS_STATUS_LINE, "Done.");
    return 0;
  }

  // 3 and 4. The best and worst trades out of the store and out of the measure-2 sum.
  double measure2Sum = request.Measure2Sum;
  TakenTrades taken;
  const int32_t keep = RunTradeSettings.RemoveBestWorstTrades;
  if (keep > 0) measure2Sum = TakeBestAndWorstTrades(keep, measure2Sum, taken);

  // 5. The OneClick return.
  const double oneClickReturn = SafeDivide(measure2Sum, request.MovementSum) * 100;

  // 6. The held prices for the equity reports.
  HashTable<Etype> prices;
  if (use.UsesFixed || use.UsesVariable) BuildSymbolPriceTable(prices, request.Context);

  // 7. The reports the fields ask for.
  ReportInputs in;
  FillScoreReportInputs(in, request, temp, portfolioSize, noSymbolReuse, oneClickReturn, prices);
  ReportAsk ask;
  FillScoreReportAsk(ask, use);
  ReportSet reports;
  if (BuildTradesAndEquity(ask, in, reports) != 0) error = 1;
  auto ownRow = std::make_unique<CombinationResult>();
  std::memset(static_cast<void*>(ownRow.get()), 0, sizeof *ownRow);
  if (use.UsesCombination) {
    AccumulatePeriodReport(*ownRow, candidate.first_date, candidate.last_date, request.RandomSum,
                           request.RandomSumSquares, request.RandomCount, noSymbolReuse, request.MaxPositions,
                           request.ShortSide);
  }

  // 8. The settings record of the candidate.
  prices.HashTableClear();
  auto settings = std::make_unique<RunSettingsRecord>();
  std::memset(settings.get(), 0, sizeof *settings);
  FillCandidateSettings(settings.get(), request, keep, multiSystemIdent);

  // 9. The Monte Carlo summaries read the settings row.
  if (use.UsesFixedMonteCarlo || use.UsesVariableMonteCarlo) {
    std::string text;
    WriteSettingsRow(*settings, text);
    std::string insertError;
    if (InsertReportRow(&temp, {REPORT_RUN_SETTINGS, 0, 0, 0}, text, &insertError) != 0) error = 1;
    if (RunMonteCarloSummaries(ask, in, nullptr, reports) != 0) error = 1;
  }

  // 10 and 11. The folder emptied, the store as it was (less its day prices).
  EmptyOneClickTempFolder(temp);
  PutTradesBack(taken);
  ClearDayPrices();

  // 12. The fields, their counts first set to 0 when "Reset Count" asked for it meanwhile.
  if (!request.MultiSystem) (void)TakeRejectCountReset(*request.Fields, setup.ident);
  int rejected = 0;
  double score = ComputeOneClickScore(*request.Fields, reports.fixed, reports.variable, reports.trades,
                                      reports.fixedMonteCarlo, reports.variableMonteCarlo, request.ScoreLines,
                                      rejected, *ownRow, request.ShortSide, request.MultiSystem);
  if (rejected) error = 1;

  // 13. The robustness fields of a search candidate.
  if (!request.MultiSystem && error == 0) {
    RobustnessRequest robustness;
    FillCandidateRobustness(robustness, request, portfolioSize, noSymbolReuse, settings.get(), ownRow.get(), reports);
    score += RunRobustnessTests(*request.Fields, robustness, error, request.ScoreLines);
  }

  // 14 and 15. The score lines and the score.
  const double result = SafeDivide(score * 100, request.Divisor);
  AddScoreResultLine(request.ScoreLines, result);
  if (JobStopRequested) error = 1;
  return result;
}

// ---- Robustness tests -----------------------------------------------------------------------

namespace {

// Which reports one shift or alternate set is read through.
struct SetUse {
  int32_t fixed = 0;
  int32_t variable = 0;
  int32_t fixedMonteCarlo = 0;
  int32_t variableMonteCarlo = 0;
};

// The sums of one shift or alternate set under one sizing.
struct SetSums {
  double avgAnnReturn = 0;
  double cpdAnnReturn = 0;
  double maxDrawDPctU = 0;
  double mcAvgAnnReturn = 0;
  double sharpeRatio = 0;
  double pctProfitable = 0;
  int32_t runs = 0;

  void Add(const ReportRecord& report, const MonteCarloSummary& monteCarlo) {
    avgAnnReturn += report.AvgAnnReturn;
    cpdAnnReturn += report.CpdAnnReturn;
    maxDrawDPctU += report.MaxDrawDPctU;
    mcAvgAnnReturn += monteCarlo.AvgAnnReturn;
    sharpeRatio += report.SharpeRatio;
    pctProfitable += report.PctProfitable;
    ++runs;
  }
  void Average() {
    if (runs == 0) return;
    for (double* x : {&avgAnnReturn, &cpdAnnReturn, &maxDrawDPctU, &mcAvgAnnReturn, &sharpeRatio, &pctProfitable}) {
      *x /= runs;
    }
  }
  template <class Result>
  void CopyTo(Result& r) const {
    r.AvgAnnReturn = avgAnnReturn;
    r.CpdAnnReturn = cpdAnnReturn;
    r.MaxDrawDPctU = maxDrawDPctU;
    r.MCAvgAnnReturn = mcAvgAnnReturn;
    r.SharpeRatio = sharpeRatio;
    r.PctProfitable = pctProfitable;
    r.RunCount = runs;
  }
};

std::string TokenText(const char* format, int32_t number) { return Formatted(format, number); }

// The use flags of one set over every field: its fixed and variable families, and their Monte
// Carlo forms only where the family itself is used.
SetUse FindSetUse(LinkList& fields, const char* fixedFormat, const char* variableFormat, const char* fixedMcFormat,
                  const char* variableMcFormat, int32_t k) {
  SetUse use;
  for (void* item = LinkListFirst(fields); item; item = LinkListNext(fields)) {
    const std::string_view def = FixedText(static_cast<const OneClickField*>(item)->def);
    if (UsesVariableSet(def, TokenText(fixedFormat, k))) {
      use.fixed = 1;
      if (UsesVariableSet(def, TokenText(fixedMcFormat, k))) use.fixedMonteCarlo = 1;
    }
    if (UsesVariableSet(def, TokenText(variableFormat, k))) {
      use.variable = 1;
      if (UsesVariableSet(def, TokenText(variableMcFormat, k))) use.variableMonteCarlo = 1;
    }
  }
  return use;
}

// What the tests change of the run and put back after.
struct SavedRunState {
  EvaluationPass pass;
  std::vector<SymbolWork*> symbols;
  int32_t passSymbolCount = 0;
  int32_t itemsPerCombination = 0;
  int32_t progressRange = 0;
  int32_t reportsProgress = 0;
  double movementSum = 0;
  double measure2Sum = 0;
  double returnSum = 0;
  double returnSquareSum = 0;
  int32_t tradeCount = 0;
  int32_t tradeCount2 = 0;
  int32_t barsHeldSum = 0;

  void Save(const RunController& c, const EvaluationPass& p) {
    pass = p;
    symbols = c.Symbols;
    passSymbolCount = c.PassSymbolCount;
    itemsPerCombination = c.ItemsPerCombination;
    progressRange = c.ProgressRange;
    reportsProgress = c.ReportsProgress;
    movementSum = c.MovementSum;
    measure2Sum = c.Measure2Sum;
    returnSum = c.ReturnSum;
    returnSquareSum = c.ReturnSquareSum;
    tradeCount = c.TradeCount;
    tradeCount2 = c.TradeCount2;
    barsHeldSum = c.BarsHeldSum;
  }
  void Restore(RunController& c, EvaluationPass& p) const {
    p = pass;
    c.Symbols = symbols;
    c.PassSymbolCount = passSymbolCount;
    c.ItemsPerCombination = itemsPerCombination;
    c.ProgressRange = progressRange;
    c.ReportsProgress = reportsProgress;
    c.MovementSum = movementSum;
    c.Measure2Sum = measure2Sum;
    c.ReturnSum = returnSum;
    c.ReturnSquareSum = returnSquareSum;
    c.TradeCount = tradeCount;
    c.TradeCount2 = tradeCount2;
    c.BarsHeldSum = barsHeldSum;
  }
};

// One evaluation of the tests: the pass over `symbols` with the texts and period set in the
// pass, the best and worst trades out of the totals, and the reports the set's flags ask for.
class RobustnessRun {
 public:
  RobustnessRun(RobustnessRequest& request, CombinationWorkList& results)
      : request_(request), context_(*request.Context), results_(results) {}

  // Sets the pass's period: the trade store's day 0 is `first`, bars are loaded from the lead-up
  // before it.
  void SetPeriod(DayNumber first, DayNumber last) {
    EvaluationPass& pass = *context_.Pass;
    first_ = first;
    last_ = last;
    pass.FirstDay = first;
    pass.EvaluationStartDate = DayNumberToDateInt(first);
    pass.LoadStartDate = DayNumberToDateInt(first - (RunTradeSettings.LeadUpDays * 7) / 5);
    pass.LoadEndDate = DayNumberToDateInt(last);
    days_.assign(static_cast<size_t>(std::max(0, last - first + 1)), '0');
    pass.DaysWithData = days_.data();
    pass.DaysWithDataLength = static_cast<int32_t>(days_.size());
  }

  // The pass. 0, or 1 with the pass's error text.
  int Pass(const std::vector<SymbolWork*>& symbols, std::string& error) {
    RunController& c = *context_.Controller;
    EvaluationPass& pass = *context_.Pass;
    ResetCombinationWork(results_);
    std::memset(static_cast<void*>(row_.get()), 0, sizeof *row_);
    pass.Combinations = &results_;
    pass.OnlyCombination = nullptr;
    pass.ResultTemplate = row_.get();
    pass.Totals = nullptr;
    pass.Filing = nullptr;
    pass.Store = &RunDayTradeStore;
    c.Symbols = symbols;
    c.PassSymbolCount = static_cast<int32_t>(symbols.size());
    c.ItemsPerCombination = 0;
    c.ProgressRange = c.PassSymbolCount;
    c.ReportsProgress = 1;
    c.SymbolsTaken = c.SymbolsStarted = c.SymbolsDone = 0;
    c.ReturnSum = c.ReturnSquareSum = 0;
    c.TradeCount = c.TradeCount2 = c.BarsHeldSum = 0;
    c.ErrorCode = 0;
    c.ErrorText.clear();
    // The pass returns only when every worker is idle, so nothing below races with a worker,
    // also after an error.
    (void)RunWorkerPass(c);
    if (c.ErrorCode != 0) {
      error = c.ErrorText;
      return 1;
    }
    return 0;
  }

  // After a pass that succeeded: the reports of `use` added into the two sums.
  void Reports(const SetUse& use, TableHandle& temp, SetSums& fixedSums, SetSums& variableSums) {
    RunController& c = *context_.Controller;
    double sum = c.ReturnSum;
    double squares = c.ReturnSquareSum;
    int32_t count = c.TradeCount;
    RemoveTradesFromTotals(results_, sum, squares, count);

    HashTable<Etype> prices;
    if (use.fixed || use.variable) BuildSymbolPriceTable(prices, &context_);
    ReportInputs in;
    in.handle = &temp;
    in.firstDay = first_;
    in.lastDay = last_;
    in.portfolioSize = request_.PortfolioSize;
    in.dayFlags = std::string_view(days_.data(), days_.size());
    in.noSymbolReuse = request_.NoSymbolReuse;
    in.maxPositions = request_.MaxPositions;
    in.prices = prices.HashTableIsEmpty() ? nullptr : &prices;
    ReportAsk ask;
    ask.trades = use.fixedMonteCarlo || use.variableMonteCarlo;
    ask.fixed = use.fixed;
    ask.variable = use.variable;
    ask.fixedMonteCarlo = use.fixedMonteCarlo;
    ask.variableMonteCarlo = use.variableMonteCarlo;
    ReportSet reports;
    // A report that cannot be built adds what it holds; the field then reads a weaker set.
    (void)BuildTradesAndEquity(ask, in, reports);
    auto settings = std::make_unique<RunSettingsRecord>();
    if (request_.Settings) {
      *settings = *request_.Settings;
    } else {
      std::memset(settings.get(), 0, sizeof *settings);
    }
    settings->FirstDay = first_;
    settings->LastDay = last_;
    if (RunMonteCarloSummaries(ask, in, settings.get(), reports) != 0) {
      JobErrorText.Set(kMonteCarloRunErrorText);
      JobFailed = 1;
    }
    fixedSums.Add(reports.fixed, reports.fixedMonteCarlo);
    variableSums.Add(reports.variable, reports.variableMonteCarlo);
    prices.HashTableClear();
  }

  // The end of one evaluation: the folder and the store emptied, the items reset.
  void Cleanup(const TableHandle& temp) {
    EmptyOneClickTempFolder(temp);
    RunDayTradeStore.Clear();
    ResetCombinationWork(results_);
  }

 private:
  RobustnessRequest& request_;
  OneClickRunContext& context_;
  CombinationWorkList& results_;
  std::unique_ptr<CombinationResult> row_ = std::make_unique<CombinationResult>();
  std::string days_;
  DayNumber first_ = 0;
  DayNumber last_ = 0;
};

void NotifyPass(int32_t shift, int32_t direction, int32_t alternate) {
  std::lock_guard<std::mutex> lock(ListenerLock);
  if (PassListener) PassListener(shift, direction, alternate);
}

// The name of a system-database group (the securities database when the system database has
// none of that ident); "All Securities" for 0.
std::string AlternateSectorName(int32_t ident) {
  if (ident == 0) return "All Securities";
  for (TableHandle* db : {&SystemDb, &SecuritiesDb}) {
    SectorRecord row{};
    row.grp_ident = ident;
    LockedLocalHandle local(db);
    std::string error;
    if (cbchain(nullptr, local.get(), &row, nullptr, kPgpIdentTag, &error) == 0) return std::string(FixedText(row.grp_name));
  }
  return "";
}

void ReplaceSectorNames(std::string& text, const std::string& ownQuoted, const std::string& newQuoted) {
  strmacro(text, "$cursector", newQuoted);
  if (!ownQuoted.empty() && ownQuoted != "\"\"") strmacro(text, ownQuoted, newQuoted);
}

// The robustness sets of one scoring: which reports each set's fields read, the sums of the
// sets evaluated so far (each set runs once, for the first field that reads it), and the run's
// state to put back after each pass.
class RobustnessSets {
 public:
  RobustnessSets(LinkList& fields, RobustnessRequest& request) : request_(request), context_(request.Context) {
    canRun_ = context_ && context_->Controller && context_->Pass;
    if (canRun_) saved_.Save(*context_->Controller, *context_->Pass);
    // The use flags of every set, over all fields, before any run.
    for (int32_t k = 1; k <= 5; ++k) shiftUse_[k - 1] = FindSetUse(fields, "$F_%dS", "$V_%dS", "$F_%dSMC", "$V_%dSMC", k);
    for (int32_t k = 1; k <= kAlternateDataSets; ++k) {
      alternateUse_[k - 1] = FindSetUse(fields, "$F_A%d", "$V_A%d", "$F_A%dMC", "$V_A%dMC", k);
    }
  }

  // One field that reads the sets: the sets it reads evaluated (the candidate's trades put aside
  // meanwhile), then its value and score; its score line added.
  double ScoreField(OneClickField& field, const std::string& definition, int& error,
                    std::vector<std::string>* scoreLines) {
    DayTradeStore parked;
    parked.Swap(RunDayTradeStore);
    CombinationWorkList results;
    BuildSectorSymbolLists(kSectorAllAsOne, results, context_ ? static_cast<int32_t>(context_->Symbols.size()) : 0, {},
                           0);
    if (canRun_) {
      RobustnessRun run(request_, results);
      ShiftSets(run, definition);
      AlternateSets(run, definition);
    }
    const double value = FieldValue(field);
    double score = 0;
    if (!JobStopRequested) {
      int fieldRejected = 0;
      int firstRejection = 0;
      score = ScoreOneClickField(value, field, fieldRejected, firstRejection);
      if (fieldRejected) error = 1;
    }
    AddScoreLine(scoreLines, std::string(FixedText(field.name)) + ":  " + NumberText(value));
    FreeCombinationWork(results);
    RunDayTradeStore.Clear();
    RunDayTradeStore.Swap(parked);
    return score;
  }

  // The run as it was.
  void Restore() {
    if (canRun_) saved_.Restore(*context_->Controller, *context_->Pass);
  }

 private:
  // The parameter shifts the field reads, each up and then down; a shift whose pass failed in a
  // direction is not used when the settings require both.
  void ShiftSets(RobustnessRun& run, const std::string& definition) {
    EvaluationPass& pass = *context_->Pass;
    for (int32_t k = 1; k <= 5 && !JobStopRequested; ++k) {
      if (!UsesVariableSet(definition, TokenText("_%dS", k)) || shiftDone_[k - 1]) continue;
      bool abandoned = false;
      for (int32_t direction : {1, -1}) {
        if (JobStopRequested) break;
        if (!ShiftPass(run, k, direction)) {
          abandoned = true;
          break;
        }
      }
      saved_.Restore(*context_->Controller, pass);
      if (abandoned) continue;
      shiftFixed_[k - 1].Average();
      shiftVariable_[k - 1].Average();
      shiftDone_[k - 1] = true;
    }
  }

  // One direction of shift k: the rules' embedded markers shifted, the pass and its reports.
  // False when the pass failed and the settings require both directions.
  bool ShiftPass(RobustnessRun& run, int32_t k, int32_t direction) {
    EvaluationPass& pass = *context_->Pass;
    const bool up = direction > 0;
    Progress(PROGRESS_STATUS_LINE, Formatted(up ? kShiftUpProgressText : kShiftDownProgressText, k));
    TableHandle temp;
    if (TakeOneClickTempFolder(temp) != 0) return true;
    saved_.Restore(*context_->Controller, pass);
    std::string entry = saved_.pass.EntryFormula;
    std::string exit = saved_.pass.ExitFormula;
    std::string shiftError;
    int failed = VerifyEmbeddedRuleMarkers(entry, exit, direction * k, shiftError);
    Progress(PROGRESS_ENTRY_TEXT, entry);
    Progress(PROGRESS_EXIT_TEXT, exit);
    if (!failed) {
      pass.EntryFormula = entry;
      pass.ExitFormula = exit;
      run.SetPeriod(request_.FirstDay, request_.LastDay);
      failed = run.Pass(context_->Controller->Symbols, shiftError);
      NotifyPass(k, direction, 0);
    }
    if (failed) {
      LogEvent(EVENT_INFO, Formatted(up ? kShiftUpErrorText : kShiftDownErrorText, k, shiftError));
      run.Cleanup(temp);
      return !RunTradeSettings.ParameterShiftUpAndDown;
    }
    run.Reports(shiftUse_[k - 1], temp, shiftFixed_[k - 1], shiftVariable_[k - 1]);
    run.Cleanup(temp);
    return true;
  }

  // The Alternate Data sets the field reads.
  void AlternateSets(RobustnessRun& run, const std::string& definition) {
    std::string ownQuoted = saved_.pass.CurrentSector;
    QuoteText(ownQuoted);
    for (int32_t k = 1; k <= kAlternateDataSets && !JobStopRequested; ++k) {
      if (!UsesVariableSet(definition, TokenText("_A%d", k)) || alternateDone_[k - 1]) continue;
      if (!AlternatePass(run, k, ownQuoted)) continue;
      alternateFixed_[k - 1].Average();
      alternateVariable_[k - 1].Average();
      alternateDone_[k - 1] = true;
    }
  }

  // Alternate Data set k: the rules moved to the set's sector, its period within the prices,
  // the pass over its symbols and its reports. False when it did not run or failed.
  bool AlternatePass(RobustnessRun& run, int32_t k, const std::string& ownQuoted) {
    EvaluationPass& pass = *context_->Pass;
    const AltEvaluation& set = request_.Setup->alt[k - 1];
    DayNumber first = set.beg;
    DayNumber last = set.end;
    if (request_.Setup->usedynamic) {
      if (request_.Setup->adjustad) {
        first = request_.FirstDay;
        last = request_.LastDay;
      } else if (request_.Setup->protectad && last > request_.LastDay) {
        last = request_.LastDay;
      }
    }
    Progress(PROGRESS_STATUS_LINE, Formatted(kAlternateProgressText, k));
    TableHandle temp;
    if (TakeOneClickTempFolder(temp) != 0) return false;
    saved_.Restore(*context_->Controller, pass);
    const std::string sectorName = AlternateSectorName(set.pgp);
    std::string quoted = sectorName;
    QuoteText(quoted);
    for (std::string* text : {&pass.EntryFormula, &pass.ExitFormula, &pass.RankFormula, &pass.EntryPriceFormula,
                              &pass.ExitPriceFormula}) {
      ReplaceSectorNames(*text, ownQuoted, quoted);
    }
    pass.CurrentSector = sectorName;
    Progress(PROGRESS_DETAIL2, sectorName);
    Progress(PROGRESS_ENTRY_TEXT, pass.EntryFormula);
    Progress(PROGRESS_EXIT_TEXT, pass.ExitFormula);

    const DayNumber firstPrices = DateIntToDayNumber(FirstPriceDateAll.load());
    const DayNumber lastPrices = DateIntToDayNumber(LastPriceDateAll.load());
    if (FirstPriceDateAll.load() != 0 && first < firstPrices) first = firstPrices;
    if (LastPriceDateAll.load() != 0 && last > lastPrices) last = lastPrices;
    LimitToThirtyYears(first, last);
    Progress(PROGRESS_EVALUATION_PERIOD, FormatDateInt(DayFirstDates, DayNumberToDateInt(first)) + " to " +
                                             FormatDateInt(DayFirstDates, DayNumberToDateInt(last)));
    run.SetPeriod(first, last);
    std::vector<SymbolWork*> symbols;
    if (context_->Alternates) {
      for (auto& entry : (*context_->Alternates)[static_cast<size_t>(k - 1)]) symbols.push_back(entry.get());
    }
    std::string passError;
    const int failed = run.Pass(symbols, passError);
    NotifyPass(0, 0, k);
    if (failed) {
      LogEvent(EVENT_INFO, Formatted(kAlternateErrorText, k, passError));
    } else {
      run.Reports(alternateUse_[k - 1], temp, alternateFixed_[k - 1], alternateVariable_[k - 1]);
    }
    run.Cleanup(temp);
    for (SymbolWork* symbol : symbols) ReleaseHeldPrices(*symbol);
    saved_.Restore(*context_->Controller, pass);
    return !failed;
  }

  // The field's value over the sets' sums as they stand.
  double FieldValue(const OneClickField& field) {
    for (int32_t k = 0; k < 5; ++k) {
      shiftFixed_[k].CopyTo(request_.FixedReport.ShiftResults[k]);
      shiftVariable_[k].CopyTo(request_.VariableReport.ShiftResults[k]);
    }
    for (int32_t k = 0; k < kAlternateDataSets; ++k) {
      alternateFixed_[k].CopyTo(request_.FixedReport.AlternateResults[k]);
      alternateVariable_[k].CopyTo(request_.VariableReport.AlternateResults[k]);
    }
    auto ownRow = std::make_unique<CombinationResult>();
    if (request_.OwnRow) {
      *ownRow = *request_.OwnRow;
    } else {
      std::memset(static_cast<void*>(ownRow.get()), 0, sizeof *ownRow);
    }
    return OneClickFieldValue(field, request_.FixedReport, request_.VariableReport, request_.TradesReport,
                              request_.FixedMonteCarlo, request_.VariableMonteCarlo, *ownRow, request_.ShortSide, 0,
                              nullptr);
  }

  RobustnessRequest& request_;
  OneClickRunContext* context_;
  bool canRun_ = false;
  SavedRunState saved_;
  SetUse shiftUse_[5];
  SetUse alternateUse_[kAlternateDataSets];
  SetSums shiftFixed_[5], shiftVariable_[5];
  SetSums alternateFixed_[kAlternateDataSets], alternateVariable_[kAlternateDataSets];
  bool shiftDone_[5] = {};
  bool alternateDone_[kAlternateDataSets] = {};
};

}  // namespace

double RunRobustnessTests(LinkList& fields, RobustnessRequest& request, int& error,
                          std::vector<std::string>* scoreLines) {
  RobustnessSets sets(fields, request);
  double total = 0;
  for (void* item = LinkListFirst(fields); item && error == 0; item = LinkListNext(fields)) {
    // The tests walk the list themselves; the cursor is put back before the next field.
    LinkListNode* cursor = LinkListGetCursor(fields);
    OneClickField& field = *static_cast<OneClickField*>(item);
    const std::string definition(FixedText(field.def));
    if (!UsesRobustnessSet(definition)) continue;
    total += sets.ScoreField(field, definition, error, scoreLines);
    LinkListSetCursor(fields, cursor);
  }
  sets.Restore();
  return total;
}

}  // namespace mv
