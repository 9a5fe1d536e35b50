// links: mv_setups mv_run mv_formula mv_prices mv_db mv_core
// The combination builder beside the search run it feeds.
//
// An AutoSearch of 4 categories x 10 trading rules (each with one "@" variable of 5 values; 0 to
// 3 supporting rules of each supporting category per combination) over a Results Database whose
// itr holds rows of that setup (100,000 by default, made by the builder itself with another
// seed): the combinations built, looked up and handed off per second, and the time of one
// request whose 1,000 attempts all find their candidate stored. Then the builder's share of a
// search, measured: the AutoSearch itself run as a job over 200 symbols of 2,520 bars into the
// same Results Database (at most 45,000 stored rows: a run stops above 50,000), stopped after
// 200 combinations, with the time the run waited for the builder's answers taken from the
// run's own requests.
//
// The two rounds and the search run are each made `passes` times, the builder's record of the
// stored rows forgotten before each pass of the rounds; each figure is printed as the least and
// the median of its passes (a search run adds its rows to the database, a few hundred beside
// the stored tens of thousands), with the machine's load at the start and the end.
//
// Arguments: [itr rows, default 100000] [requests timed, default 5000] [symbols of the search
// run, default 200] [combinations of the search run, default 200] [passes, default 3]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Interleaved.h"
#include "SyntheticPrices.h"
#include "core/AppState.h"
#include "core/FixedText.h"
#include "core/JobControl.h"
#include "core/RandomSeed.h"
#include "db/CombinationCounts.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/SecuritiesRecords.h"
#include "db/Settings.h"
#include "db/SystemRecords.h"
#include "db/TableEngine.h"
#include "db/TableOpen.h"
#include "db/TableRows.h"
#include "formula/StrategyTexts.h"
#include "prices/PriceFile.h"
#include "run/CombinationBuilder.h"
#include "run/SymbolLists.h"
#include "run/ResultsLoop.h"
#include "run/SearchRun.h"
#include "run/StrategyRunJob.h"
#include "run/TradeSettings.h"
#include "setups/StrategyBuilder.h"

namespace fs = std::filesystem;
using namespace mv;

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

template <TableRecord T>
void Insert(TableHandle& db, T& record) {
  LocalTableHandle local(&db);
  std::string error;
  bench::RequireDone(cbinsert(nullptr, &local.handle, &record, &error), "insert");
}

void Create(TableHandle& db, TableType type) {
  std::string path;
  mv::bench::RequireDone(BuildTablePath(&db, type, &path), "BuildTablePath");
  bench::RequireDone(CreateCatalogueTable(path, type), "table");
}

void AddRule(int32_t ident, int32_t type, const std::string& entry, const std::string& exit) {
  auto rule = std::make_unique<TradingRule>();
  std::memset(rule.get(), 0, sizeof *rule);
  rule->ident = ident;
  CopyFixedText(rule->name, "Rule " + std::to_string(ident));
  rule->type = type;
  rule->objective = 2;
  CopyFixedText(rule->entry_str, entry);
  CopyFixedText(rule->exit_str, exit);
  CopyFixedText(rule->variables, "@n,10,50,10");
  rule->exit_join = ident % 2;
  Insert(SystemDb, *rule);
}

void Link(int32_t setup, int32_t rule, int32_t type, int32_t usage) {
  AutoSearchRuleLink link{};
  link.grp_ident = setup;
  link.com_ident = rule;
  link.type = type;
  link.usage = usage;
  Insert(SystemDb, link);
}

void AddAutoSearch(int32_t ident, const char* name, int32_t supportingMax) {
  auto setup = std::make_unique<AutoSearchSetup>();
  std::memset(setup.get(), 0, sizeof *setup);
  CopyFixedText(setup->grp_name, name);
  setup->grp_ident = ident;
  setup->entry_max = setup->exit_max = setup->both_max = supportingMax;
  Insert(SystemDb, *setup);
}

// The row the search run stores for an answer.
void StoreRow(TableHandle* itr, const BuilderRequest& answer, int32_t strIdent, int32_t ident) {
  auto row = std::make_unique<CombinationResult>();
  std::memset(static_cast<void*>(row.get()), 0, sizeof *row);
  row->ident = ident;
  row->str_ident = strIdent;
  row->pgp_ident = answer.ResultSectorIdent;
  CopyFixedText(row->entry_string, answer.Entry);
  CopyFixedText(row->exit_string, answer.Exit);
  CopyFixedText(row->rank, answer.Rank);
  std::string entryPrice, exitPrice, conditions;
  int32_t entryKind = 0, exitKind = 0;
  ParseOrderTypes(answer.Conditions, entryPrice, exitPrice, entryKind, exitKind);
  FormatOrderTypes(conditions, entryPrice, exitPrice, entryKind, exitKind);
  CopyFixedText(row->conditions, conditions);
  CopyFixedText(row->ls, answer.IsShort ? "S" : "L");
  MakeCombinationKeys(*row);
  std::string error;
  bench::RequireDone(cbinsert(nullptr, itr, row.get(), &error), "itr row");
}

// The AutoSearch builder as the run meets it, timed: the wall time of every answer it gives the
// run, and a stop of the job after `limit` answers.
class TimedBuilder : public CombinationBuilder {
 public:
  TimedBuilder(double& seconds, int32_t& answers, int32_t limit) : seconds_(seconds), answers_(answers), limit_(limit) {}
  int Start(int32_t runKind, int32_t setupIdent, int32_t resultSectorIdent, int32_t utilization,
            std::string& error) override {
    const auto t0 = Clock::now();
    const int rc = inner_.Start(runKind, setupIdent, resultSectorIdent, utilization, error);
    seconds_ += SecondsSince(t0);
    return rc;
  }
  int Next(BuilderRequest& request) override {
    const auto t0 = Clock::now();
    const int rc = inner_.Next(request);
    seconds_ += SecondsSince(t0);
    if (rc == 0 && ++answers_ >= limit_) JobStopRequested = 1;
    return rc;
  }

 private:
  StrategyBuilder inner_;
  double& seconds_;
  int32_t& answers_;
  int32_t limit_;
};

}  // namespace

int main(int argc, char** argv) {
  const int32_t rows = argc > 1 ? std::max(0, std::atoi(argv[1])) : 100000;
  const int32_t requests = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5000;
  const int32_t symbols = argc > 3 ? std::max(1, std::atoi(argv[3])) : 200;
  const int32_t searched = argc > 4 ? std::max(1, std::atoi(argv[4])) : 200;
  const int passes = argc > 5 ? std::max(1, std::atoi(argv[5])) : 3;

  const std::string folder = bench::MakeDataFolder("mvbench_builder");
  StartTableEngine();
  mv::bench::RequireDone(SetTableDirectory(&SystemDb, GetDataFolder() + "system/"), "SetTableDirectory");
  mv::bench::RequireDone(SetTableDirectory(&SecuritiesDb, GetDataFolder() + "prices/"), "SetTableDirectory");
  mv::bench::RequireDone(SetTableDirectory(&ResultsDb, GetDataFolder() + "results/"), "SetTableDirectory");
  for (TableType t : {TABLE_GRP, TABLE_COM, TABLE_LNK, TABLE_EMB, TABLE_PGP, TABLE_STR, TABLE_CFG}) Create(SystemDb, t);
  for (TableType t : {TABLE_SYM, TABLE_GRS, TABLE_EXC, TABLE_FPM, TABLE_PGP, TABLE_CFG}) Create(SecuritiesDb, t);
  for (TableType t : {TABLE_CFG, TABLE_ITR}) Create(ResultsDb, t);

  // The AutoSearch: 10 Random rules in each category, primaries and supporting parts alike.
  AddAutoSearch(1, "Forty rules", 3);
  for (int32_t category = 0; category < 4; ++category) {
    for (int32_t i = 0; i < 10; ++i) {
      const int32_t ident = 100 * (category + 1) + i;
      const std::string k = std::to_string(i + 2);
      AddRule(ident, category, "ref(close," + k + ") < mov(close,@n,s)", "ref(close," + k + ") > mov(close,@n,e)");
      Link(1, ident, category, 1);
    }
  }
  // The AutoSearch of one combination, for the request that finds everything stored.
  AddAutoSearch(2, "One rule", 0);
  AddRule(900, 0, "close > ref(close,1)", "close < ref(close,1)");
  Link(2, 900, 0, 2);

  std::printf("combination builder: %d itr rows of the setup, %d requests timed; %s\n", rows, requests,
              bench::LoadText().c_str());
  StrategyBuilder builder;
  std::string error;
  {
    // The one combination of the small setup, stored first: the request timed last finds it
    // on every attempt.
    bench::RequireDone(builder.Start(RUN_AUTOSEARCH, 2, 0, 100, error), "builder start");
    BuilderRequest first;
    first.SideWanted = 1;
    first.Single = 1;
    bench::RequireDone(builder.Next(first), "the one combination");
    DatabaseLockGuard lock;
    LocalTableHandle itr(&ResultsDb);
    StoreRow(&itr.handle, first, -2, rows + 1);
  }
  // The stored rows: `count` combinations of another seed, written as the run writes them.
  const auto storeRows = [&](int32_t count) {
    SetFixedRandomSeed(1);
    bench::RequireDone(builder.Start(RUN_AUTOSEARCH, 1, 0, 100, error), "builder start");
    const auto t0 = Clock::now();
    // The builder takes the database lock on its thread: it is not held across a request.
    LocalTableHandle itr(&ResultsDb);
    {
      DatabaseLockGuard lock;
      bench::RequireDone(OpenTable(&itr.handle, TABLE_ITR), "itr open");
    }
    for (int32_t n = 1; n <= count; ++n) {
      BuilderRequest request;
      request.SideWanted = 1;
      request.Single = 1;
      bench::RequireDone(builder.Next(request), "a stored row's combination");
      DatabaseLockGuard lock;
      StoreRow(&itr.handle, request, -1, n);
    }
    DatabaseLockGuard lock;
    CloseTable(&itr.handle);
    std::printf("  set-up: %d rows in %.1f s\n", count, SecondsSince(t0));
  };
  storeRows(rows);

  // Two rounds: the first reads the stored rows of each key it meets once, the second finds
  // them known.
  // The builder looks through the run's itr handle and its record of the rows, as in a run.
  TableHandle runTable;
  KnownCombinations known;
  std::vector<double> perSecond[2];
  for (int pass = 0; pass < passes; ++pass) {
    known.Forget();
    SetFixedRandomSeed(2);
    bench::RequireDone(builder.Start(RUN_AUTOSEARCH, 1, 0, 100, error), "builder start");
    for (int round = 0; round < 2; ++round) {
      int32_t handed = 0;
      const auto t0 = Clock::now();
      for (int32_t n = 0; n < requests; ++n) {
        BuilderRequest request;
        request.SideWanted = 1;
        request.Known = &known;
        request.RowTable = &runTable;
        if (builder.Next(request) == 0) ++handed;
      }
      perSecond[round].push_back(handed / SecondsSince(t0));
    }
  }
  for (int round = 0; round < 2; ++round) {
    const bench::Spread rate = bench::SpreadOf(perSecond[round]);
    std::printf("  built and handed off, %s %d, %d passes: least %.0f, median %.0f per second (%.3f ms each at the "
                "median; goal 2,000 per second)\n",
                round == 0 ? "first" : "second", requests, passes, rate.min, rate.median,
                rate.median > 0 ? 1e3 / rate.median : 0.0);
  }

  bench::RequireDone(builder.Start(RUN_AUTOSEARCH, 2, 0, 100, error), "builder start");
  BuilderRequest rejecting;
  rejecting.SideWanted = 1;
  rejecting.Known = &known;
  rejecting.RowTable = &runTable;
  const auto r0 = Clock::now();
  const int answer = builder.Next(rejecting);
  const double rejectSeconds = SecondsSince(r0);
  std::printf("  request rejecting 1,000 attempts: %.3f s (answer %d, \"%s\"; goal 0.5 s)\n", rejectSeconds, answer,
              rejecting.Message.c_str());
  builder.Stop();
  {
    DatabaseLockGuard lock;
    CloseTable(&runTable);
  }

  // The AutoSearch run as a job over the symbols: its first look for a stored combination
  // reads the stored rows, as a search's first pass does. A run stops when the Results
  // Database holds more than kMaxResultRows rows, so it runs over fewer stored rows then.
  const int32_t searchRows = std::min(rows, kMaxResultRows - 5000);
  if (searchRows < rows) {
    {
      DatabaseLockGuard lock;
      LocalTableHandle itr(&ResultsDb);
      std::string emptied;
      bench::RequireDone(cbempty(nullptr, &itr.handle, TABLE_ITR, &emptied), "emptying itr");
    }
    storeRows(searchRows);
  }
  const std::vector<int32_t> dates = bench::WeekdaysFrom(20100104, 2520);
  for (int32_t ident = 1; ident <= symbols; ++ident) {
    const auto bars = bench::RandomWalk(static_cast<uint32_t>(ident), dates);
    bench::RequireDone(WritePriceFile(nullptr, ident, "W" + std::to_string(ident), bars.data(), 2520, 0), "prices");
    SecurityRecord r{};
    r.ident = ident;
    CopyFixedText(r.symbol, "W" + std::to_string(ident));
    r.category = 1;
    r.exchange = 1;
    r.firstdate = bars.front().date;
    r.lastdate = bars.back().date;
    Insert(SecuritiesDb, r);
  }
  FirstPriceDateAll = dates.front();
  LastPriceDateAll = dates.back();
  mv::bench::RequireDone(PutSettingInt(&ResultsDb, SETTING_EVALUATION_START, 0, dates.front()),
                         "PutSettingInt");
  mv::bench::RequireDone(PutSettingInt(&ResultsDb, SETTING_EVALUATION_END, 0, dates.back()), "PutSettingInt");
  mv::bench::RequireDone(PutSettingInt(&SystemDb, SETTING_EVALUATION_THREADS, 0, 8), "PutSettingInt");
  CurrentTradeSettings = TradeSettings{};
  CurrentTradeSettings.TradeAmount = 10000;
  CurrentTradeSettings.BeginningEquity = 100000;
  CurrentTradeSettings.PercentOfEquity = 100;
  CurrentTradeSettings.LongInitialMargin = 50;
  CurrentTradeSettings.ShortInitialMargin = 150;
  for (int k = 0; k < kSecurityKinds; ++k) CurrentTradeSettings.LongMarginDisabled[k] = 1;
  CurrentTradeSettings.LongMaintenanceMargin = 35;
  CurrentTradeSettings.ShortMaintenanceMargin = 135;
  std::memcpy(CurrentTradeSettings.PortfolioSizeFlags, "1111111111111111111101", kPortfolioSizeFlagCount + 1);
  CurrentTradeSettings.CustomPortfolioSize = 25;
  CurrentTradeSettings.MonteCarloIterations = 1000;
  std::memcpy(CurrentTradeSettings.AccountCurrency, "USD", 4);
  CurrentTradeSettings.ForexLeverage = 20;
  CurrentTradeSettings.ForexLotSize = 10000;
  // The run's rows take idents above the stored ones.
  char lastIdent[16];
  std::snprintf(lastIdent, sizeof lastIdent, "%09d", rows + 1);  // above the first row too
  mv::bench::RequireDone(PutSetting(&ResultsDb, SETTING_COMBINATION_IDENT, 0, 0, 0.0, lastIdent),
                         "PutSetting");
  double builderSeconds = 0;
  int32_t answers = 0;
  const CombinationBuilderFactory previous = SetCombinationBuilderFactory([&](int32_t) {
    return std::make_unique<TimedBuilder>(builderSeconds, answers, searched);
  });
  StrategyJobRequest job;
  job.name = "Forty rules";
  job.setupKind = RUN_AUTOSEARCH;
  job.setupIdent = 1;
  job.autoSearchIdent = 1;
  job.sectorIdent = kSectorAllAsOne;
  job.utilization = 100;
  job.lastField = 1;
  std::vector<double> shares, waits, runs;
  int32_t storedRows = searchRows;
  for (int pass = 0; pass < passes; ++pass) {
    builderSeconds = 0;
    answers = 0;
    ResetJobFlags();
    CurrentJobRequest = &job;
    SetFixedRandomSeed(3 + pass);
    const auto s0 = Clock::now();
    RunStrategyJob();
    const double runSeconds = SecondsSince(s0);
    CurrentJobRequest = nullptr;
    if (JobFailed) std::fprintf(stderr, "run failed: %s\n", JobErrorText.Get().c_str());
    runs.push_back(runSeconds);
    waits.push_back(builderSeconds);
    shares.push_back(runSeconds > 0 ? 100.0 * builderSeconds / runSeconds : 0.0);
    std::printf("search run %d: the AutoSearch over %d symbols x 2,520 bars and %d stored rows, %d combinations in "
                "%.2f s (%.1f ms each), %.3f s of it waiting for the builder\n",
                pass + 1, symbols, storedRows, answers, runSeconds, answers > 0 ? runSeconds * 1e3 / answers : 0.0,
                builderSeconds);
    storedRows += answers;
  }
  SetCombinationBuilderFactory(previous);
  const bench::Spread share = bench::SpreadOf(shares);
  const bench::Spread wait = bench::SpreadOf(waits);
  const bench::Spread run = bench::SpreadOf(runs);
  std::printf("builder's share of a search, %d runs: least %.2f %%, median %.2f %% (median %.3f s of the run's %.2f s "
              "waiting for the builder's answers; goal under 5 %%)\n",
              passes, share.min, share.median, wait.median, run.median);
  std::printf("%s at the end\n", bench::LoadText().c_str());
  fs::remove_all(folder);
  return 0;
}
