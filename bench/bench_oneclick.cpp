// links: mv_oneclick mv_setups mv_analysis mv_run mv_formula mv_prices mv_db mv_core
// The OneClick search: how many candidates a OneClick setup scores per second over 200 symbols of
// 2,520 bars, portfolio size 10, with five evaluation fields that read "$F_", "$V_", "$T_", "$C_"
// and "$F_MC" (1,000 Monte Carlo iterations), and the time split between the candidates' passes
// over the symbols and their scoring. Beside it the same candidates run unscored (every
// candidate rejected at once, so only the passes remain), and once more with every accepted
// candidate offered to the setup's Multi-System (the enhancement, which a setup's reject limits
// leave to few candidates; here none is rejected). Then the same with a sixth field that reads
// "$F_1S" (one parameter shift: two more passes and their reports per candidate).
//
// The search is the program's own (RunSearch with the program's scoring and Multi-System upkeep
// installed); its candidates come from a builder that hands out a fixed list of crossovers, each
// behind a comment naming the trading rule whose variables a parameter shift moves.
//
// Each search runs a few times, the scored and unscored runs in turns (the offers, about a second
// a candidate, once, in the first turn); a search's rate is printed as the least and the median
// time of its runs (and the candidates per second of each), its split as the medians. Processor
// time of the whole process is printed beside the wall time: the machine may be busy with other
// work, and the load average is printed at the start and the end.
//
// The workers run at normal priority here (the program runs them at idle priority): on a busy
// machine idle workers would time the other work.
//
// Arguments: [worker threads, default 8] [candidates per run, default 40] [runs, default 3]
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Interleaved.h"
#include "ProcessTime.h"
#include "SecuritiesUniverse.h"
#include "SyntheticPrices.h"
#include "core/AppState.h"
#include "core/Event.h"
#include "core/EventSink.h"
#include "core/FixedText.h"
#include "core/JobControl.h"
#include "core/ThreadPriority.h"
#include "db/CombinationCounts.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/Settings.h"
#include "db/SignalRecords.h"
#include "db/SystemRecords.h"
#include "db/TableOpen.h"
#include "oneclick/MultiSystemScoring.h"
#include "oneclick/OneClickClear.h"
#include "oneclick/OneClickSearchServices.h"
#include "oneclick/OneClickSetups.h"
#include "run/CombinationBuilder.h"
#include "run/OneClickSearchHooks.h"
#include "run/SearchRun.h"
#include "run/SymbolLists.h"
#include "run/TradeTestSupport.h"
#include "setups/StrategyBuilder.h"

namespace {

using namespace mv;
using Clock = std::chrono::steady_clock;

constexpr int32_t kSetup = 8;
constexpr int32_t kFirstDate = 20000103;
constexpr int kSymbols = 200;
constexpr int kBars = 2520;
constexpr const char* kRuleName = "SMA Cross";

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

template <TableRecord T>
void Insert(TableHandle& db, T& record) {
  DatabaseLockGuard lock;
  LocalTableHandle local(&db);
  std::string error;
  bench::RequireDone(cbinsert(nullptr, &local.handle, &record, &error), "row");
}

// The candidates: fast and slow simple averages crossing, fast 5, 7, ... against slow 40, 60,
// ..., each text behind the comment that names its trading rule.
std::vector<std::string> CandidateEntries(int count) {
  std::vector<std::string> entries;
  for (int i = 0; static_cast<int>(entries.size()) < count; ++i) {
    const int fast = 5 + 2 * (i % 10);
    const int slow = 40 + 20 * (i / 10 % 10);
    entries.push_back(std::string("// ") + kRuleName + "\nmov(close," + std::to_string(fast) + ",s) > mov(close," +
                      std::to_string(slow) + ",s)");
  }
  return entries;
}
std::string ExitOf(const std::string& entry) {
  std::string exit = entry;
  exit.replace(exit.find(" > "), 3, " < ");
  return exit;
}

// What one run measured.
struct Timings {
  int candidates = 0;
  double firstCandidateMs = 0;  // from the run's start to the first candidate
  double wallMs = 0, cpuMs = 0;  // from the first candidate to the end of the run
  double scoreWallMs = 0, scoreCpuMs = 0;
  double enhanceWallMs = 0, enhanceCpuMs = 0;
  int accepted = 0;
  std::vector<std::string> errors;  // the events of failed shift passes
};

class FixedCandidates : public CombinationBuilder {
 public:
  FixedCandidates(const std::vector<std::string>& entries, Timings& timings, Clock::time_point& first,
                  double& firstCpu)
      : entries_(entries), timings_(timings), first_(first), firstCpu_(firstCpu) {}
  int Start(int32_t, int32_t, int32_t, int32_t, std::string&) override { return 0; }
  int StartOptimisation(int32_t, int32_t, int32_t, int32_t, const OneClickResult*, int32_t,
                        std::string&) override {
    return 0;
  }
  int Next(BuilderRequest& request) override {
    if (next_ >= entries_.size()) return BUILDER_NONE_LEFT;
    if (next_ == 0) {
      first_ = Clock::now();
      firstCpu_ = bench::ProcessCpuMs();
    }
    request.Entry = entries_[next_++];
    request.Exit = ExitOf(request.Entry);
    request.Rank = "";
    request.Conditions = "";
    request.Variables.clear();
    request.IsShort = 0;
    ++timings_.candidates;
    return 0;
  }

 private:
  const std::vector<std::string>& entries_;
  Timings& timings_;
  Clock::time_point& first_;
  double& firstCpu_;
  size_t next_ = 0;
};

void PutField(int32_t type, const char* name, const char* def, double best, double worst) {
  OneClickField f{};
  f.ident = kSetup;
  f.type = type;
  CopyFixedText(f.name, name);
  CopyFixedText(f.def, def);
  f.importance = 1;
  f.bestval = best;
  f.worstval = worst;
  Insert(SystemDb, f);
}

void DeleteFields() {
  DatabaseLockGuard lock;
  LocalTableHandle local(&SystemDb);
  std::string error;
  bench::RequireDone(cbempty(nullptr, &local.handle, TABLE_OCF, &error), "emptying the fields");
}

// The setup "Growth": every bar, portfolio size 10, at most ten members, its one sector list
// "[All Securities]" and the Multi-System field its upkeep scores the system by.
void MakeSetup() {
  auto setup = std::make_unique<OneClickSetup>();
  std::memset(static_cast<void*>(setup.get()), 0, sizeof *setup);
  setup->ident = kSetup;
  CopyFixedText(setup->name, "Growth");
  setup->maxstrat = 10;
  setup->maxpos = 10;
  setup->symreuse = 1;
  setup->use_first = 1;
  setup->portsize = 10;
  setup->portsizem = -1;
  setup->selsect = 1;
  setup->begdate = DateIntToDayNumber(FirstPriceDateAll.load());
  setup->enddate = DateIntToDayNumber(LastPriceDateAll.load());
  Insert(SystemDb, *setup);
  OneClickSector all{};
  all.ident = kSetup;
  CopyFixedText(all.text, "[All Securities]");
  {
    DatabaseLockGuard lock;
    std::string error;
    bench::RequireDone(cbinsert(nullptr, &SystemDb, TABLE_OCP, static_cast<void*>(&all), &error), "sector list");
  }
  // The trading rule the candidates name: its variables are what a parameter shift moves.
  auto rule = std::make_unique<TradingRule>();
  std::memset(rule.get(), 0, sizeof *rule);
  rule->ident = 1;
  CopyFixedText(rule->name, kRuleName);
  CopyFixedText(rule->entry_str, "mov(close,@fast,s) > mov(close,@slow,s)");
  CopyFixedText(rule->exit_str, "mov(close,@fast,s) < mov(close,@slow,s)");
  CopyFixedText(rule->variables, "fast,5,25,1,slow,40,220,10");
  Insert(SystemDb, *rule);
}

// One search of the setup over every bar. `scored` false: every candidate is rejected before
// any report is built. `enhance` false: an accepted candidate is not offered to the system.
Timings RunOnce(const std::vector<std::string>& entries, bool scored, bool enhance) {
  Timings t;
  Clock::time_point first;
  double firstCpu = 0;
  const OneClickSearchHooks real = GetOneClickSearchHooks();
  OneClickSearchHooks hooks = real;
  hooks.Score = [&](const OneClickScoreRequest& candidate, int& error) {
    if (!scored) {
      error = 1;
      return 0.0;
    }
    const auto t0 = Clock::now();
    const double c0 = bench::ProcessCpuMs();
    const double score = real.Score(candidate, error);
    t.scoreWallMs += Ms(Clock::now() - t0);
    t.scoreCpuMs += bench::ProcessCpuMs() - c0;
    t.accepted += error == 0;
    return score;
  };
  hooks.Enhance = [&](const EnhanceRequest& offer, std::string& error) {
    if (!enhance) return 0;
    const auto t0 = Clock::now();
    const double c0 = bench::ProcessCpuMs();
    const int result = real.Enhance(offer, error);
    t.enhanceWallMs += Ms(Clock::now() - t0);
    t.enhanceCpuMs += bench::ProcessCpuMs() - c0;
    return result;
  };
  SetOneClickSearchHooks(hooks);
  std::mutex eventLock;
  const EventSink previousSink = SetEventSink([&](int32_t, std::string_view text) {
    if (text.rfind("Error in", 0) != 0) return;
    std::lock_guard<std::mutex> lock(eventLock);
    t.errors.emplace_back(text);
  });
  const CombinationBuilderFactory previous = SetCombinationBuilderFactory(
      [&, program = MakeStrategyBuilderFactory()](int32_t runKind) -> std::unique_ptr<CombinationBuilder> {
        if (runKind != RUN_ONECLICK) return program(runKind);
        return std::make_unique<FixedCandidates>(entries, t, first, firstCpu);
      });

  // A fresh start: no system, no candidate rows, no counters from the run before.
  (void)ClearOneClickSearch(nullptr, kSetup, "Growth", 0, 0, 0);
  Event completion;
  SearchRequest request;
  request.Job.name = "Growth";
  request.Job.setupKind = RUN_ONECLICK;
  request.Job.setupIdent = kSetup;
  request.Job.sectorIdent = kSectorListsOrRandom;
  request.Job.utilization = 100;
  request.StartDay = DateIntToDayNumber(FirstPriceDateAll.load());
  request.EndDay = DateIntToDayNumber(LastPriceDateAll.load());
  request.PricesInMemory = 1;
  request.Completion = &completion;
  ResetJobFlags();
  RunTradeSettings = CurrentTradeSettings;
  const auto start = Clock::now();
  mv::bench::RequireDone(RunSearch(request), "RunSearch");
  const auto end = Clock::now();
  const double endCpu = bench::ProcessCpuMs();
  if (JobFailed) std::fprintf(stderr, "run failed: %s\n", JobErrorText.Get().c_str());
  t.firstCandidateMs = Ms(first - start);
  t.wallMs = Ms(end - first);
  t.cpuMs = endCpu - firstCpu;
  SetCombinationBuilderFactory(previous);
  SetEventSink(previousSink);
  SetOneClickSearchHooks(real);
  return t;
}

// The least and the median of one figure over the runs.
template <typename Figure>
bench::Spread Over(const std::vector<Timings>& runs, Figure figure) {
  std::vector<double> values;
  for (const Timings& t : runs) values.push_back(figure(t));
  return bench::SpreadOf(values);
}

// "wall min A median B ms (processor median C ms): D candidates<what> per second at the least
// time, E at the median".
std::string RateText(const std::vector<Timings>& runs, const char* what) {
  const bench::Spread wall = Over(runs, [](const Timings& t) { return t.wallMs; });
  const bench::Spread cpu = Over(runs, [](const Timings& t) { return t.cpuMs; });
  const double n = runs.front().candidates;
  char text[240];
  std::snprintf(
      text, sizeof text,
      "wall min %.0f median %.0f ms (processor median %.0f ms): %.1f candidates%s per second at the least "
      "time, %.1f at the median",
      wall.min, wall.median, cpu.median, n * 1000.0 / wall.min, what, n * 1000.0 / wall.median);
  return text;
}

void Print(const char* what, const std::vector<Timings>& scored, const std::vector<Timings>& unscored) {
  const double n = std::max(1, scored.front().candidates);
  auto median = [&](auto figure) { return Over(scored, figure).median; };
  const double passWall = median([](const Timings& t) { return t.wallMs - t.scoreWallMs; });
  const double passCpu = median([](const Timings& t) { return t.cpuMs - t.scoreCpuMs; });
  const double scoreWall = median([](const Timings& t) { return t.scoreWallMs; });
  const double scoreCpu = median([](const Timings& t) { return t.scoreCpuMs; });
  std::printf("%s\n", what);
  std::printf(
      "  scored:   %d candidates a run, %zu runs: %s; %d accepted; loading before the first candidate "
      "median %.0f ms\n",
      scored.front().candidates, scored.size(), RateText(scored, " scored").c_str(), scored.front().accepted,
      median([](const Timings& t) { return t.firstCandidateMs; }));
  std::printf(
      "    per candidate (medians): pass %.1f ms (processor %.1f ms), scoring %.1f ms (processor %.1f ms)\n",
      passWall / n, passCpu / n, scoreWall / n, scoreCpu / n);
  std::printf("    scoring / pass (medians of the runs' ratios): %.2f (wall), %.2f (processor)\n",
              median([](const Timings& t) { return t.scoreWallMs / (t.wallMs - t.scoreWallMs); }),
              median([](const Timings& t) { return t.scoreCpuMs / (t.cpuMs - t.scoreCpuMs); }));
  std::printf("  unscored: %s, %.1f ms per candidate (median)\n", RateText(unscored, "").c_str(),
              Over(unscored, [](const Timings& t) { return t.wallMs; }).median /
                  std::max(1, unscored.front().candidates));
  // A shift pass that failed would leave its field unscored and the figures too good.
  for (const Timings& t : scored) {
    if (t.errors.empty()) continue;
    std::printf("  %zu failed robustness passes in a run, the first: %s\n", t.errors.size(),
                t.errors.front().c_str());
    break;
  }
}

// The same search with every accepted candidate offered to the system: what each offer costs
// once the system has its ten members (each of the ten places is scored, and a better system is
// run again).
void PrintOffers(const std::vector<Timings>& offered) {
  const double n = std::max(1, offered.front().candidates);
  const bench::Spread enhance = Over(offered, [](const Timings& t) { return t.enhanceWallMs; });
  std::printf(
      "  offered:  each candidate accepted and offered to the system, %zu run%s: %s; per candidate (medians) "
      "pass and scoring %.1f ms, enhancement %.1f ms (processor %.1f ms)\n",
      offered.size(), offered.size() == 1 ? "" : "s", RateText(offered, "").c_str(),
      Over(offered, [](const Timings& t) { return t.wallMs - t.enhanceWallMs; }).median / n,
      enhance.median / n, Over(offered, [](const Timings& t) { return t.enhanceCpuMs; }).median / n);
}

}  // namespace

int main(int argc, char** argv) {
  const int threads = argc > 1 ? std::clamp(std::atoi(argv[1]), 1, 64) : 8;
  const int candidates = argc > 2 ? std::max(1, std::atoi(argv[2])) : 40;
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  SetIdlePriorityEnabled(false);
  std::printf("%s at the start; %d worker threads, %d candidates a run, %d runs of each search\n",
              bench::LoadText().c_str(), threads, candidates, runs);
  std::fflush(stdout);

  const std::string folder = bench::MakeSecuritiesUniverse(
      "mv_bench_oneclick", {TABLE_SYM, TABLE_GRS, TABLE_EXC, TABLE_FPM, TABLE_PGP, TABLE_CFG}, kSymbols,
      bench::WeekdaysFrom(kFirstDate, kBars));
  for (TableType t : {TABLE_STR, TABLE_PGP, TABLE_MUL, TABLE_MU2, TABLE_OCS, TABLE_OCF, TABLE_OCP, TABLE_GRP,
                      TABLE_COM, TABLE_LNK, TABLE_EMB, TABLE_DYN}) {
    bench::CreateBenchTable(SystemDb, t);
  }
  for (TableType t : {TABLE_ITR, TABLE_QUE}) bench::CreateBenchTable(ResultsDb, t);
  ResultsPath = GetDataFolder() + "results/";
  Database = "Default";
  const std::vector<int32_t> dates = bench::WeekdaysFrom(kFirstDate, kBars);
  FirstPriceDateAll = dates.front();
  LastPriceDateAll = dates.back();
  mv::bench::RequireDone(PutSettingInt(&ResultsDb, SETTING_EVALUATION_START, 0, FirstPriceDateAll),
                         "PutSettingInt");
  mv::bench::RequireDone(PutSettingInt(&ResultsDb, SETTING_EVALUATION_END, 0, LastPriceDateAll),
                         "PutSettingInt");
  mv::bench::RequireDone(PutSettingInt(&SystemDb, SETTING_EVALUATION_THREADS, 0, threads), "PutSettingInt");
  CurrentTradeSettings = test::RunnableTradeSettings();  // 1,000 Monte Carlo iterations
  InstallMultiSystemScorer();
  InstallOneClickSearchHooks();
  MakeSetup();

  const std::vector<std::string> entries = CandidateEntries(candidates);
  auto fiveFields = [] {
    PutField(0, "Fixed return", "$F_AvgAnnReturn", 40, -20);
    PutField(0, "Variable drawdown", "$V_MaxDrawDPct", 0, 60);
    PutField(0, "Trades", "$T_NumTrades", 5000, 0);
    PutField(0, "Ratio", "$C_NumTrades", 5000, 0);
    PutField(0, "Monte Carlo return", "$F_MCAvgAnnReturn", 40, -20);
    PutField(1, "System trades", "$C_NumTrades", 100000, 0);
  };
  fiveFields();
  std::vector<Timings> scored, unscored, offered;
  for (int r = 0; r < runs; ++r) {
    scored.push_back(RunOnce(entries, true, false));
    unscored.push_back(RunOnce(entries, false, false));
    // About a second a candidate: one run of the offers in the first turn keeps the benchmark short.
    if (r == 0) offered.push_back(RunOnce(entries, true, true));
  }
  Print("Five fields ($F_, $V_, $T_, $C_, $F_MC), 200 symbols x 2520 bars, portfolio size 10:", scored, unscored);
  std::printf("  goal: at least 20 candidates scored per second on 8 cores, scoring no more than the pass\n");
  PrintOffers(offered);
  std::fflush(stdout);

  DeleteFields();
  fiveFields();
  PutField(0, "Shifted return", "$F_1SAvgAnnReturn", 40, -20);
  std::vector<Timings> shifted, shiftedUnscored;
  for (int r = 0; r < runs; ++r) {
    shifted.push_back(RunOnce(entries, true, false));
    shiftedUnscored.push_back(RunOnce(entries, false, false));
  }
  Print("The same with a sixth field reading $F_1S (parameter shift 1 up and down):", shifted, shiftedUnscored);
  std::printf("  goal: at least 5 candidates scored per second on 8 cores\n");

  std::printf("%s at the end\n", bench::LoadText().c_str());
  std::filesystem::remove_all(folder);
  return 0;
}
