// links: mv_signals mv_analysis mv_run mv_prices mv_db mv_core
// The Portfolio Manager's derivations. 20 positions over 20 securities with 7,000 daily bars each
// (seeded random walks, one bar a calendar day), a ledger of 7,000 days:
// BM_Ledger: the daily ledger over bars already in memory; the goal is 50 ms.
// BM_LedgerFromFiles: the same with the securities looked up in sym and the bars read from the
// price files, as the window rebuilds it.
// BM_Statistics: the performance figures over 40 years of daily rows (14,610 days, 480 months)
// with 2,000 closed trades; the goal is 20 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "SyntheticPrices.h"
#include "db/RecordOps.h"
#include "db/TableEngine.h"
#include "db/TableRows.h"
#include "signals/PortfolioMarket.h"
#include "signals/PortfolioStatistics.h"

namespace {

using namespace mv;

// Entry and exit indices below are derived from the symbol number and must stay under kDays: the
// latest exit, for s = 19, is 19*17 + 2000 + 2000 + 19*50 = 5273.
constexpr int kSymbols = 20;
constexpr int kDays = 7000;
constexpr DateInt kStart = 20050103;

// Securities with their bars in memory.
class MemoryMarket : public PortfolioMarket {
 public:
  std::unordered_map<std::string, PortfolioSecurity> securities;
  std::vector<std::vector<Prices>> bars;  // by ident - 1
  // Looks the symbol up and copies its entry into out. An unknown symbol returns false and leaves
  // out untouched.
  bool FindSecurity(const std::string& symbol, PortfolioSecurity& out) override {
    auto it = securities.find(symbol);
    if (it == securities.end()) return false;
    out = it->second;
    return true;
  }
  // Each security's bars are in ascending date order. lower_bound finds the first bar on or after
  // from, and upper_bound then finds the first bar after to, so both ends are included. If from is
  // later than to, the two positions meet and out comes back empty.
  void ReadBars(int32_t ident, DateInt from, DateInt to, std::vector<Prices>& out) override {
    const std::vector<Prices>& all = bars[static_cast<size_t>(ident - 1)];
    auto begin = std::lower_bound(all.begin(), all.end(), from, [](const Prices& b, DateInt d) { return b.date < d; });
    auto end = std::upper_bound(begin, all.end(), to, [](DateInt d, const Prices& b) { return d < b.date; });
    out.assign(begin, end);
  }
  // No currency conversion takes place: every amount keeps its value.
  double ConversionRate(const std::string&, DayNumber, int32_t, double) override { return 1; }
  double ShortMaintenance() override { return 135; }
};

// The fixture that both ledger benchmarks share. Setup builds it once.
struct Data {
  MemoryMarket market;
  PortfolioRecord portfolio{};
  std::vector<PortfolioActivity> transactions;
  DateInt today = 0;
};

// The fixture is built on the first call only; later calls return the same object. Besides the
// in-memory market, it writes each series to a price file and each security to sym, which is where
// BM_LedgerFromFiles finds them.
Data& Setup() {
  static Data data;
  static bool done = false;
  if (done) return data;
  done = true;
  const std::string folder = bench::MakeDataFolder("mv_bench_portfolio");
  StartTableEngine();
  bench::RequireDone(SetTableDirectory(&SecuritiesDb, folder + "securities/"), "securities folder");
  std::string path;
  mv::bench::RequireDone(BuildTablePath(&SecuritiesDb, TABLE_SYM, &path), "BuildTablePath");
  bench::RequireDone(CreateCatalogueTable(path, TABLE_SYM), "sym table");

  // Consecutive day numbers, weekends included, so the 7,000 bars cover 7,000 calendar days from
  // kStart.
  std::vector<DateInt> dates;
  for (DayNumber d = DateIntToDayNumber(kStart); static_cast<int>(dates.size()) < kDays; ++d)
    dates.push_back(DayNumberToDateInt(d));
  data.today = dates.back();
  data.portfolio.portident = 1;
  data.portfolio.begequity = 1000000;
  data.portfolio.startdate = kStart;
  data.portfolio.portsize = 19;
  // A fixed seed makes every run build the same walks.
  std::mt19937_64 random(11);
  std::normal_distribution<double> move(0.0002, 0.015);
  data.market.bars.resize(kSymbols);
  for (int s = 0; s < kSymbols; ++s) {
    std::vector<Prices>& bars = data.market.bars[static_cast<size_t>(s)];
    bars.resize(dates.size());
    // Symbol S1 starts at 20 and S20 at 77. The 0.5 floor keeps every close positive. Each close
    // is rounded to cents; the open equals the close, and the high and low sit 1% above and below
    // it.
    double close = 20 + s * 3;
    for (size_t i = 0; i < bars.size(); ++i) {
      close = std::max(0.5, close * std::exp(move(random)));
      bars[i].date = dates[i];
      bars[i].open = bars[i].close = std::round(close * 100) / 100;
      bars[i].high = bars[i].close * 1.01;
      bars[i].low = bars[i].close * 0.99;
    }
    const std::string symbol = "S" + std::to_string(s + 1);
    bench::RequireDone(WritePriceFile(nullptr, s + 1, symbol, bars.data(), static_cast<int>(bars.size()), 0),
                       "price file");
    SecurityRecord row{};
    row.ident = s + 1;
    symbol.copy(row.symbol, symbol.size());
    row.category = 1;
    LocalTableHandle local(&SecuritiesDb);
    std::string error;
    bench::RequireDone(cbinsert(nullptr, &local.handle, &row, &error), "sym row");
    PortfolioSecurity security;
    security.ident = s + 1;
    data.market.securities[symbol] = security;

    // One position a security, entered in the first year; every other one exited in halves.
    const size_t in = static_cast<size_t>(s) * 17;
    // The entry index is s*17, so the last entry, for s = 19, falls on day 323. Positions with s %
    // 5 == 4 (s = 4, 9, 14, 19) are short. The commission of 10 is added to a long's trade amount
    // and taken off a short's.
    PortfolioActivity entry{};
    entry.ident = s + 1;
    entry.type = kPortfolioEntry;
    symbol.copy(entry.symbol, symbol.size());
    entry.date = dates[in];
    entry.ls = s % 5 == 4;
    entry.price = bars[in].close;
    entry.shares = 1000;
    entry.comm = 10;
    entry.posamt = entry.shares * entry.price;
    entry.trdamt = entry.ls ? entry.posamt - 10 : entry.posamt + 10;
    data.transactions.push_back(entry);
    if (s % 2 == 1) {
      for (int half = 0; half < 2; ++half) {
        // For s = 1, the two halves leave on days 17 + 2000 + 50 = 2067 and 4067.
        const size_t out = in + 2000 + static_cast<size_t>(half) * 2000 + static_cast<size_t>(s) * 50;
        PortfolioActivity exit = entry;
        exit.type = kPortfolioExit;
        exit.seq = half;
        exit.date = dates[out];
        exit.price = bars[out].close;
        exit.shares = 500;
        // Each half sells 500 of the 1,000 shares. As on entry, the commission of 10 moves the
        // amount against the trader: it is added for a short and subtracted for a long.
        exit.trdamt = entry.ls ? 500 * exit.price + 10 : 500 * exit.price - 10;
        data.transactions.push_back(exit);
      }
    }
  }
  return data;
}

// The market here is already in memory, so only the derivation is timed. The rows counter holds
// the ledger length from the last iteration.
void BM_Ledger(benchmark::State& state) {
  Data& data = Setup();
  size_t rows = 0;
  for (auto _ : state) {
    const std::vector<PortfolioDayRow> ledger =
        BuildDailyLedger(data.portfolio, data.transactions, data.market, data.today);
    rows = ledger.size();
    benchmark::DoNotOptimize(ledger.data());
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_Ledger)->Unit(benchmark::kMillisecond);

void BM_LedgerFromFiles(benchmark::State& state) {
  Data& data = Setup();
  size_t rows = 0;
  for (auto _ : state) {
    StoredPortfolioMarket market;
    // Each iteration works on a copy of the list, so the shared fixture stays as Setup built it.
    // The copy's cost is part of the timed work.
    std::vector<PortfolioActivity> transactions = data.transactions;
    const std::vector<PortfolioPosition> positions = DerivePositions(data.portfolio, transactions, market, data.today);
    const std::vector<PortfolioDayRow> ledger = BuildDailyLedger(data.portfolio, transactions, market, data.today);
    rows = ledger.size();
    benchmark::DoNotOptimize(positions.data());
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_LedgerFromFiles)->Unit(benchmark::kMillisecond);

void BM_Statistics(benchmark::State& state) {
  // 40 years of end-of-day rows with a random walk of equity, and 2,000 trades.
  static std::vector<PortfolioDayRow> rows;
  static std::vector<PortfolioPosition> positions;
  static std::vector<PortfolioActivity> transactions;
  // The statics are filled on the first call only, so repeated runs time only the statistics.
  if (rows.empty()) {
    std::mt19937_64 random(5);
    std::normal_distribution<double> move(0.0002, 0.01);
    double equity = 100000;
    const DayNumber first = DateIntToDayNumber(19840101);
    const DayNumber last = DateIntToDayNumber(20231231);
    // One end-of-day row per calendar day over forty years gives 14,610 rows.
    for (DayNumber d = first; d <= last; ++d) {
      equity *= std::exp(move(random));
      PortfolioDayRow row;
      row.Day = d;
      row.EndOfDay = 1;
      // Realized equity is held at 98% of unrealized. The ex-deposit figures equal the plain ones
      // because no deposits occur.
      row.RealizedEquity = row.RealizedEquityExDeposits = equity * 0.98;
      row.UnrealizedEquity = row.UnrealizedEquityExDeposits = equity;
      rows.push_back(row);
    }
    // An exit falls 1 to 29 days after its entry. Since an entry is at most span - 30 days in,
    // every exit lands on or before the day before the last row.
    std::uniform_int_distribution<int> day(0, static_cast<int>(last - first) - 30);
    std::normal_distribution<double> pct(0.5, 4);
    for (int i = 0; i < 2000; ++i) {
      PortfolioPosition p;
      const DayNumber in = first + day(random);
      p.EntryDate = DayNumberToDateInt(in);
      p.ExitDate = DayNumberToDateInt(in + 1 + day(random) % 29);
      p.EntryPrice = 10;
      p.lowprice = 9;
      p.GainLossPct = pct(random);
      p.GainLossAmt = p.GainLossPct * 100;
      p.daysheld = 10;
      positions.push_back(p);
      // One entry transaction per position. Only its type and a commission of 5 are set.
      PortfolioActivity t{};
      t.type = kPortfolioEntry;
      t.comm = 5;
      transactions.push_back(t);
    }
  }
  PortfolioInputs inputs;
  inputs.portfolio.begequity = 100000;
  inputs.portfolio.portsize = 19;
  inputs.transactions = &transactions;
  inputs.positions = &positions;
  inputs.rows = &rows;
  inputs.moneyMarketRate = 2;
  PortfolioReport report;
  for (auto _ : state) {
    ComputePortfolioStatistics(inputs, report);
    benchmark::DoNotOptimize(report.record.RRRatio);
  }
  state.counters["rows"] = static_cast<double>(rows.size());
  // NumMonths comes from the report of the last iteration.
  state.counters["months"] = report.record.NumMonths;
}
BENCHMARK(BM_Statistics)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
