// links: mv_setups
// The AutoSearch Setup dialog's fills over 1,000 and 5,000 trading rules spread over the four
// categories and both sides, 1,000 of them linked to the setup: opening the dialog's form (every
// com row read, the links applied), with sector indexes on and off (off: every entry and exit
// string evaluated once), and one refill of the four rule pages through a group filter and a
// text filter. The lists are models over these rows, so a refill is the whole cost of a filter
// change.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "core/AppState.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/TableEngine.h"
#include "db/TableOpen.h"
#include "setups/AutoSearchSetups.h"
#include "SyntheticPrices.h"

namespace {

using namespace mv;

constexpr int32_t kSetup = 5;

struct Fixture {
  explicit Fixture(int rules) {
    folder = std::filesystem::temp_directory_path() /
             ("bench_autosearch_" + std::to_string(::getpid()) + "_" + std::to_string(rules));
    StartTableEngine();
    mv::bench::RequireDone(SetTableDirectory(&SystemDb, (folder / "system").string()), "SetTableDirectory");
    for (TableType t : {TABLE_COM, TABLE_GRP, TABLE_LNK, TABLE_CGR}) {
      mv::bench::RequireDone(EnsureTable(&SystemDb, t), "EnsureTable");
    }
    DatabaseLockGuard lock;
    auto rule = std::make_unique<TradingRule>();
    for (int32_t i = 1; i <= rules; ++i) {
      std::memset(rule.get(), 0, sizeof *rule);
      std::snprintf(rule->name, sizeof rule->name, "Rule %05d", (i * 7919) % 100000);
      rule->ident = i;
      rule->type = i % 4;
      rule->objective = i % 3;
      rule->cgr[0] = i % 10;
      std::snprintf(rule->entry_str, sizeof rule->entry_str, "close > mov(close, %d, s)", 5 + i % 50);
      std::snprintf(rule->exit_str, sizeof rule->exit_str, "close < mov(close, %d, e)", 5 + i % 30);
      (void)cbinsert(nullptr, &SystemDb, rule.get(), nullptr);
      if (i <= 1000) {
        AutoSearchRuleLink link{kSetup, i, rule->type, 1 + i % 2, 0, 0, 0};
        (void)cbinsert(nullptr, &SystemDb, &link, nullptr);
      }
    }
    std::memset(&setup, 0, sizeof setup);
    std::snprintf(setup.grp_name, sizeof setup.grp_name, "Search");
    setup.grp_ident = kSetup;
    (void)cbinsert(nullptr, &SystemDb, &setup, nullptr);
  }
  ~Fixture() {
    ResetTableHandle(&SystemDb);
    std::filesystem::remove_all(folder);
  }
  std::filesystem::path folder;
  AutoSearchSetup setup{};
};

void BM_OpenAutoSearchForm(benchmark::State& state) {
  Fixture data(static_cast<int>(state.range(0)));
  SectorIndexesOff = static_cast<int>(state.range(1));
  for (auto _ : state) benchmark::DoNotOptimize(OpenAutoSearchForm(&data.setup, false));
  SectorIndexesOff = 0;
  state.counters["rules"] = static_cast<double>(state.range(0));
}

void BM_RefillRulePages(benchmark::State& state) {
  Fixture data(static_cast<int>(state.range(0)));
  const AutoSearchForm form = OpenAutoSearchForm(&data.setup, false);
  const AutoSearchFilters filters[] = {{2, 0, ""}, {0, -2, ""}, {2, 3, ""}, {2, 0, "MOV(CLOSE, 1"}};
  size_t shown = 0;
  for (auto _ : state) {
    for (const AutoSearchFilters& filter : filters) {
      for (int32_t category = 0; category < 4; ++category) shown += AutoSearchPageRows(form, category, filter).size();
    }
  }
  benchmark::DoNotOptimize(shown);
  state.counters["rules"] = static_cast<double>(state.range(0));
  state.counters["refills/s"] =
      benchmark::Counter(static_cast<double>(std::size(filters)) * state.iterations(), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_OpenAutoSearchForm)->Args({1000, 0})->Args({5000, 0})->Args({1000, 1})->Args({5000, 1})
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RefillRulePages)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
