// links: mv_analysis mv_run mv_prices mv_db mv_core
// The equity reports of a Detailed Analysis: 20,000 trades of 500 securities over 10 years
// (2,610 weekdays, price files of seeded random walks, 1 to 30 bars held, a fixed seed).
// BM_EquityReport: one report, sizes 1, 10, 20 and 100, fixed (1) and variable (0) sizing, with
// the detail file and the dta row (output 1) or the record only (output 0); milliseconds per
// report, the prices of held securities already in the day slots after the first round.
// BM_FullAnalysis: the 42 reports of a full analysis (sizes 1 to 20 and a custom 25, both
// sizings, with files and rows) on a freshly filled store, price loading included; the goal is
// 2 s.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "SyntheticPrices.h"
#include "analysis/EquityReports.h"
#include "db/TableEngine.h"
#include "db/TableOpen.h"
#include "run/DayTradeStore.h"
#include "run/TradeSettings.h"

namespace {

using namespace mv;

constexpr int kSymbols = 500;
constexpr int kTrades = 20000;
// 2,610 is ten years at 261 weekdays each.
constexpr int kWeekdays = 2610;

// Shared by both benchmarks. flags holds one character per calendar day from firstDay to the last
// date, '1' on a trading day and '0' otherwise. closes is indexed by ident - 1 and holds the
// rounded closes written to the price files.
struct Data {
  std::string folder;
  std::vector<int32_t> dates;
  std::vector<std::vector<double>> closes;
  DayNumber firstDay = 0;
  std::string flags;
  TableHandle handle;
};

// Built on the first call only: the static data and flag make later calls return the same folder,
// price files and settings without rebuilding them.
Data& Setup() {
  static Data data;
  static bool done = false;
  if (done) return data;
  done = true;
  data.folder = bench::MakeDataFolder("mv_bench_equity");
  data.dates = bench::WeekdaysFrom(20100104, kWeekdays);
  data.firstDay = DateIntToDayNumber(data.dates.front());
  const DayNumber lastDay = DateIntToDayNumber(data.dates.back());
  // The span counts calendar days, so weekends are included and stay '0'. For example, five
  // weekdays starting on a Monday span a single '11111'.
  data.flags.assign(static_cast<size_t>(lastDay - data.firstDay + 1), '0');
  for (int32_t d : data.dates) data.flags[static_cast<size_t>(DateIntToDayNumber(d) - data.firstDay)] = '1';
  std::mt19937_64 random(57);
  std::normal_distribution<double> move(0.0003, 0.02);
  data.closes.resize(kSymbols);
  for (int s = 0; s < kSymbols; ++s) {
    std::vector<Prices> bars(data.dates.size());
    // Starting closes run from 20 to 99. Symbols 0 and 80 both start at 20.
    double close = 20 + s % 80;
    for (size_t i = 0; i < bars.size(); ++i) {
      // Each step is a lognormal move with drift 0.0003 and spread 0.02. The floor of 0.5 keeps
      // every price positive.
      close = std::max(0.5, close * std::exp(move(random)));
      bars[i].date = data.dates[i];
      // Prices are rounded to cents, and all four are equal, so each bar has no range.
      bars[i].open = bars[i].high = bars[i].low = bars[i].close = std::round(close * 100) / 100;
      data.closes[static_cast<size_t>(s)].push_back(bars[i].close);
    }
    // Ident s + 1 and the symbol "S" + ident match what FillStore writes into each trade.
    bench::RequireDone(WritePriceFile(nullptr, s + 1, "S" + std::to_string(s + 1), bars.data(),
                                      static_cast<int>(bars.size()), 0),
                       "price file");
  }
  StartTableEngine();
  bench::RequireDone(SetTableDirectory(&data.handle, data.folder + "DA_Long/1/"), "analysis folder");
  TradeSettings& ts = RunTradeSettings;
  ts = TradeSettings{};
  ts.MaintainBeginningEquity = 1;
  ts.BeginningEquity = 100000;
  ts.TradeAmount = 10000;
  ts.PercentOfEquity = 100;
  ts.EntryCommission[0] = ts.ExitCommission[0] = 10;
  ts.LongInitialMargin = 50;
  ts.LongMaintenanceMargin = 35;
  ts.ShortInitialMargin = 150;
  ts.ShortMaintenanceMargin = 130;
  ts.MoneyMarketRate = 1;
  ts.MarginDebitInterest = 6;
  for (int k = 0; k < kSecurityKinds; ++k) ts.LongFullLeverageDisabled[k] = 1;
  std::strcpy(ts.AccountCurrency, "USD");
  return data;
}

// Seed 7 and the cleared store make every fill hold the same 20,000 trades.
void FillStore(const Data& data) {
  RunDayTradeStore.Clear();
  std::mt19937 random(7);
  for (int i = 0; i < kTrades; ++i) {
    const int s = static_cast<int>(random() % kSymbols);
    // Entry is at most size - 32 and exit at most 30 bars later. With 2,610 dates, that gives
    // entry ≤ 2,578 and exit ≤ 2,608, so both stay inside dates.
    const size_t entry = random() % (data.dates.size() - 31);
    const size_t exit = entry + 1 + random() % 30;
    const std::string symbol = "S" + std::to_string(s + 1);
    TradeRecord t = ZeroedTradeRecord();
    SetTradeSortKey(t, static_cast<int32_t>(random() % 100), symbol);
    SetTradeSymbol(t, symbol);
    std::snprintf(t.Detail.symbol, sizeof t.Detail.symbol, "%s", symbol.c_str());
    t.SymbolIdent = s + 1;
    t.BarsHeld = static_cast<int32_t>(exit - entry);
    const DayNumber entryDay = DateIntToDayNumber(data.dates[entry]);
    const DayNumber exitDay = DateIntToDayNumber(data.dates[exit]);
    t.ExitDayIndex = exitDay - data.firstDay;
    // About one trade in four is short.
    const bool isShort = random() % 4 == 0;
    t.IsShort = isShort;
    t.Detail.ls[0] = isShort ? 'S' : 'L';
    t.Detail.buydate = data.dates[entry];
    t.Detail.selldate = data.dates[exit];
    t.Detail.buyprice = t.Detail.adjentry = data.closes[static_cast<size_t>(s)][entry];
    t.Detail.sellprice = t.Detail.adjexit = data.closes[static_cast<size_t>(s)][exit];
    t.Detail.lotsize = t.Detail.pointval = t.Detail.entryrate = t.Detail.exitrate = 1;
    // Percent gain on the buy price: buying at 20 and selling at 21 gives 5.
    t.Detail.gainloss = (t.Detail.sellprice - t.Detail.buyprice) / t.Detail.buyprice * 100;
    t.PeakPrice = static_cast<float>(t.Detail.buyprice * 1.05);
    t.TroughPrice = static_cast<float>(t.Detail.buyprice * 0.95);
    // The day index comes from the run's own span, so it is inside the store.
    (void)RunDayTradeStore.StoreTrade(entryDay - data.firstDay, t);
  }
}

// An empty dta table in the analysis folder.
void FreshRows(Data& data) {
  // The handle is closed first so the table files can be removed. The companion files are found by
  // swapping the last three characters of the path.
  CloseTable(&data.handle);
  std::string path;
  mv::bench::RequireDone(BuildTablePath(&data.handle, TABLE_DTA, &path), "BuildTablePath");
  std::filesystem::remove(path);
  std::filesystem::remove(path.substr(0, path.size() - 3) + "cdx");
  std::filesystem::remove(path.substr(0, path.size() - 3) + "fpt");
  bench::RequireDone(CreateCatalogueTable(path, TABLE_DTA), "dta table");
}

// Covers the whole flag span. Day index 0 is firstDay, and LastDay works out to the last date's
// day number. output 0 sets NoOutput.
EquityReportRequest Request(Data& data, int32_t size, int32_t fixed, int32_t output) {
  EquityReportRequest r;
  r.FirstDayIndex = 0;
  r.LastDayIndex = static_cast<int32_t>(data.flags.size()) - 1;
  r.PortfolioSize = size;
  r.Handle = &data.handle;
  r.FixedSizing = fixed;
  r.FirstDay = data.firstDay;
  r.LastDay = data.firstDay + r.LastDayIndex;
  r.DayFlags = data.flags;
  r.NoOutput = output ? 0 : 1;
  r.Debug = false;
  r.DetailOnWeekends = false;
  return r;
}

// The store is filled once for all 16 argument sets. With output on, the dta rows are reset
// outside the timing, so every report writes into an empty table.
void BM_EquityReport(benchmark::State& state) {
  Data& data = Setup();
  static bool filled = false;
  if (!filled) {
    FillStore(data);
    filled = true;
  }
  const auto size = static_cast<int32_t>(state.range(0));
  const auto fixed = static_cast<int32_t>(state.range(1));
  const auto output = static_cast<int32_t>(state.range(2));
  int32_t trades = 0;
  for (auto _ : state) {
    if (output) {
      state.PauseTiming();
      FreshRows(data);
      state.ResumeTiming();
    }
    ReportRecord report;
    std::string error;
    bench::RequireDone(BuildEquityReports(Request(data, size, fixed, output), report, &error), "equity report");
    trades = report.NumTrades;
  }
  // This counter reports NumTrades from the last report built.
  state.counters["trades_taken"] = trades;
}
BENCHMARK(BM_EquityReport)
    ->ArgsProduct({{1, 10, 20, 100}, {1, 0}, {1, 0}})
    ->ArgNames({"size", "fixed", "output"})
    ->Unit(benchmark::kMillisecond);

// Each of the three iterations refills the store and empties the dta table outside the timing,
// then times 21 sizes × 2 sizings = 42 reports.
void BM_FullAnalysis(benchmark::State& state) {
  Data& data = Setup();
  for (auto _ : state) {
    state.PauseTiming();
    FillStore(data);
    FreshRows(data);
    state.ResumeTiming();
    for (int32_t size = 1; size <= 21; ++size) {
      for (int32_t fixed : {1, 0}) {
        ReportRecord report;
        std::string error;
        // Loop size 21 requests the custom portfolio size of 25.
        bench::RequireDone(BuildEquityReports(Request(data, size == 21 ? 25 : size, fixed, 1), report, &error),
                           "equity report");
      }
    }
  }
  state.counters["reports"] = 42;
}
BENCHMARK(BM_FullAnalysis)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
