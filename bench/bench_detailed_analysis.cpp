// links: mv_analysis mv_run mv_formula mv_prices mv_db mv_core
// The Detailed Analysis of one combination from the start of the run to its renamed folder, on
// a synthetic data folder: 100 securities of 2,520 weekday bars, and a Dynamic System whose N
// long trades (2,000 or 20,000: seeded entries, 2 to 25 bars held, entered and left at the
// close) are stored as its OneClick period file, so that the analysis reloads them rather than
// evaluating formulas. All 22 portfolio sizes are chosen (the custom one is 25), no shifts.
// Each analysis prints its seconds per phase (reload and set-up, trade reports, by year, by
// month, equity reports, detail trades, Monte Carlo, the rest) and, beside the Monte Carlo
// phase, montecarlo_numpy.py: a numpy resampling of the very same trades (every trade one
// position of 10,000) with the same iterations, times the 42 simulations the phase runs (21
// sizes, fixed and variable sizing).
//
// Goal: 20,000 trades with 1,000 iterations within 5 s on 8 cores; the Monte Carlo phase at
// least twice as fast as numpy.
//
// Arguments: [trade counts, default 2000 20000] -- [iterations, default 1000 50000]
// MV_BENCH_NO_PEER=1 leaves numpy out.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "MonteCarloPeer.h"
#include "PeerProcess.h"
#include "SyntheticPrices.h"
#include "analysis/DetailedAnalysisRun.h"
#include "core/AppState.h"
#include "core/FixedText.h"
#include "core/JobControl.h"
#include "core/Keywords.h"
#include "db/CombinationCounts.h"
#include "db/RecordOps.h"
#include "db/SecuritiesRecords.h"
#include "db/Settings.h"
#include "db/SignalRecords.h"
#include "db/SystemRecords.h"
#include "db/TableCatalogue.h"
#include "db/TableEngine.h"
#include "db/TableHandle.h"
#include "db/TableOpen.h"
#include "db/TableRows.h"
#include "run/DayTradeStore.h"
#include "run/OneClickTradeFiles.h"
#include "run/SearchRun.h"
#include "run/TradeRecords.h"
#include "run/TradeSettings.h"
#include "run/TradeTestSupport.h"

namespace {

using namespace mv;
namespace fs = std::filesystem;

constexpr int32_t kSymbols = 100;
constexpr int kBars = 2520;
constexpr int32_t kFirstDate = 20100104;
constexpr int32_t kSetup = 1;
constexpr int32_t kCombination = 1;
constexpr double kAmount = 10000;

template <TableRecord T>
void Insert(TableHandle& db, T& record) {
  LocalTableHandle local(&db);
  std::string error;
  bench::RequireDone(cbinsert(nullptr, &local.handle, &record, &error), "inserting a row");
}

void Create(TableHandle& db, TableType type) {
  std::string path;
  mv::bench::RequireDone(BuildTablePath(&db, type, &path), "BuildTablePath");
  bench::RequireDone(CreateCatalogueTable(path, type), "creating a table");
}

struct Data {
  std::string folder;
  std::vector<std::vector<Prices>> bars;  // by ident - 1
  DayNumber first = 0;
};

// The data folder with its tables, securities and the Dynamic System's combination row.
Data MakeData() {
  Data d;
  d.folder = bench::MakeDataFolder("mv_bench_da");
  StartTableEngine();
  const std::string base = GetDataFolder();
  mv::bench::RequireDone(SetTableDirectory(&SystemDb, base + "system/"), "SetTableDirectory");
  mv::bench::RequireDone(SetTableDirectory(&SecuritiesDb, PricesPath), "SetTableDirectory");
  ResultsPath = base + "results/";
  Database = "Default";
  mv::bench::RequireDone(SetTableDirectory(&ResultsDb, ResultsPath + Database + "/"), "SetTableDirectory");
  for (const std::string& f : {base + "system/", ResultsPath + Database + "/"}) fs::create_directories(f);
  for (TableType t : {TABLE_SYM, TABLE_GRS, TABLE_EXC, TABLE_FPM, TABLE_PGP, TABLE_CFG}) Create(SecuritiesDb, t);
  for (TableType t : {TABLE_STR, TABLE_PGP, TABLE_CFG, TABLE_OCS}) Create(SystemDb, t);
  for (TableType t : {TABLE_CFG, TABLE_ITR}) Create(ResultsDb, t);
  mv::bench::RequireDone(PutSettingInt(&SystemDb, SETTING_EVALUATION_THREADS, 0, 8), "PutSettingInt");

  const std::vector<int32_t> dates = bench::WeekdaysFrom(kFirstDate, kBars);
  for (int32_t ident = 1; ident <= kSymbols; ++ident) {
    d.bars.push_back(bench::RandomWalk(static_cast<uint32_t>(ident), dates));
    const std::string name = "S" + std::to_string(ident);
    bench::RequireDone(WritePriceFile(nullptr, ident, name, d.bars.back().data(), kBars, 0), "price file");
    SecurityRecord r{};
    r.ident = ident;
    CopyFixedText(r.symbol, name);
    r.category = 1;
    r.exchange = 1;
    r.firstdate = dates.front();
    r.lastdate = dates.back();
    Insert(SecuritiesDb, r);
  }
  FirstPriceDateAll = dates.front();
  LastPriceDateAll = dates.back();
  mv::bench::RequireDone(PutSettingInt(&ResultsDb, SETTING_EVALUATION_START, 0, FirstPriceDateAll),
                         "PutSettingInt");
  mv::bench::RequireDone(PutSettingInt(&ResultsDb, SETTING_EVALUATION_END, 0, LastPriceDateAll),
                         "PutSettingInt");
  d.first = DateIntToDayNumber(dates.front());

  auto setup = std::make_unique<OneClickSetup>();
  std::memset(static_cast<void*>(setup.get()), 0, sizeof *setup);
  setup->ident = kSetup;
  CopyFixedText(setup->name, "Bench");
  setup->symreuse = 1;
  Insert(SystemDb, *setup);
  auto row = std::make_unique<CombinationResult>();
  std::memset(static_cast<void*>(row.get()), 0, sizeof *row);
  row->ident = kCombination;
  row->str_ident = kDynamicSystemIdentBase + kSetup;
  CopyFixedText(row->ls, "L");
  Insert(ResultsDb, *row);
  return d;
}

struct Files {
  std::string pool, timeline;
  int32_t days = 0;
};

// The Dynamic System's period file with `count` trades, and the pool and timeline of the same
// trades for numpy.
Files StoreTrades(const Data& d, int32_t count) {
  ClearDayTradeStore();
  std::mt19937_64 random(static_cast<uint64_t>(count));
  std::uniform_int_distribution<int32_t> symbolOf(1, kSymbols);
  std::uniform_int_distribution<int> entryOf(0, kBars - 27);
  std::uniform_int_distribution<int> holdOf(2, 25);
  std::vector<std::pair<int32_t, int32_t>> dates;  // each trade's entry and exit
  Files f;
  f.pool = d.folder + "pool.txt";
  f.timeline = d.folder + "timeline.txt";
  std::ofstream pool(f.pool);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t ident = symbolOf(random);
    const int entry = entryOf(random), exit = entry + holdOf(random);
    const std::vector<Prices>& bars = d.bars[static_cast<size_t>(ident - 1)];
    const std::string symbol = "S" + std::to_string(ident);
    TradeRecord r = ZeroedTradeRecord();
    SetTradeSortKey(r, 0, symbol);
    SetTradeSymbol(r, symbol);
    r.SymbolIdent = ident;
    const DayNumber entryDay = DateIntToDayNumber(bars[static_cast<size_t>(entry)].date);
    const DayNumber exitDay = DateIntToDayNumber(bars[static_cast<size_t>(exit)].date);
    r.BarsHeld = exit - entry;
    r.ExitDayIndex = exitDay - d.first;
    const double buy = bars[static_cast<size_t>(entry)].close, sell = bars[static_cast<size_t>(exit)].close;
    r.TradeReturn = static_cast<float>((sell - buy) / buy * 100);
    TradeDetailRecord& t = r.Detail;
    CopyFixedText(t.symbol, symbol + "\t" + std::to_string(kDynamicSystemIdentBase + kSetup));
    t.buydate = bars[static_cast<size_t>(entry)].date;
    t.selldate = bars[static_cast<size_t>(exit)].date;
    t.buyprice = t.adjentry = buy;
    t.sellprice = t.adjexit = sell;
    t.daysheld = r.BarsHeld;
    t.ls[0] = 'L';
    t.pointval = t.lotsize = t.entryrate = t.exitrate = 1;
    t.mintick = 0.01;
    bench::RequireDone(RunDayTradeStore.StoreTrade(entryDay - d.first, r), "storing a trade");
    char line[80];
    std::snprintf(line, sizeof line, "%.17g %.17g\n", static_cast<double>(static_cast<float>(buy)),
                  static_cast<double>(static_cast<float>(sell)));
    pool << line;
    dates.emplace_back(t.buydate, t.selldate);
    f.days = std::max(f.days, exitDay - d.first + 1);
  }
  bench::WriteTradeTimeline(f.timeline, dates);
  std::vector<std::string> days;
  for (const Prices& b : d.bars.front()) days.push_back(std::to_string(DateIntToDayNumber(b.date)));
  std::string error;
  if (StoreOneClickPeriodTrades(kSetup, d.first, d.first, error, days, 0, 0, 0, 0) != 0) {
    std::fprintf(stderr, "set-up failed: %s\n", error.c_str());
    std::exit(1);
  }
  ClearDayTradeStore();
  return f;
}

// The phase a status line begins, or null when the line belongs to the phase under way.
const char* PhaseOf(const std::string& line) {
  static const std::pair<const char*, const char*> kPhases[] = {
      {"Calculating Trades Report By Year", "by year"},
      {"Calculating Trades Report By Month", "by month"},
      {"Calculating Trades Report", "trade reports"},
      {"Calculating Equity Reports", "equity reports"},
      {"Entering Detail Trades", "detail trades"},
      {"Running Monte Carlo", "monte carlo"},
      {"Freeing memory", "the rest"},
  };
  for (const auto& [prefix, phase] : kPhases) {
    if (line.rfind(prefix, 0) == 0) return phase;
  }
  return nullptr;
}

void Analyse(const Files& files, int32_t trades, int32_t iterations) {
  CurrentTradeSettings = test::RunnableTradeSettings();
  std::memcpy(CurrentTradeSettings.PortfolioSizeFlags, "1111111111111111111111", kPortfolioSizeFlagCount + 1);
  CurrentTradeSettings.CustomPortfolioSize = 25;
  CurrentTradeSettings.MonteCarloIterations = iterations;
  for (int step = 0; step < 5; ++step) CurrentTradeSettings.ParameterShiftSteps[step] = 0;

  using Clock = std::chrono::steady_clock;
  std::map<std::string, double> seconds;
  std::vector<std::string> order;
  std::string phase = "reload and set-up";
  Clock::time_point since = Clock::now();
  auto close = [&](Clock::time_point now) {
    if (!seconds.count(phase)) order.push_back(phase);
    seconds[phase] += std::chrono::duration<double>(now - since).count();
    since = now;
  };
  SetProgressListener([&](int kind, const std::string& text, int32_t) {
    if (kind != PROGRESS_STATUS_LINE) return;
    const char* next = PhaseOf(text);
    if (!next || phase == next) return;
    close(Clock::now());
    phase = next;
  });
  ResetJobFlags();
  DetailedAnalysisRequest request;
  request.CombinationIdent = kCombination;
  const Clock::time_point began = Clock::now();
  const int answer = RunDetailedAnalysisRequest(request);
  const Clock::time_point ended = Clock::now();
  close(ended);
  SetProgressListener({});
  const double total = std::chrono::duration<double>(ended - began).count();
  std::printf("%d trades, %d iterations: %.3f s%s\n", trades, iterations, total,
              answer == 0 ? "" : ("  FAILED: " + JobErrorText.Get()).c_str());
  for (const std::string& name : order) std::printf("  %-18s %8.3f s\n", name.c_str(), seconds[name]);
  const char* noPeer = std::getenv("MV_BENCH_NO_PEER");
  if (!noPeer || std::strcmp(noPeer, "1") != 0) {
    const std::string line = bench::RunPeer(
        {"/usr/bin/python3", std::string(MV_SOURCE_DIR) + "/bench/montecarlo_numpy.py", files.pool, files.timeline,
         std::to_string(iterations), std::to_string(kAmount), "0", std::to_string(kAmount * 10),
         std::to_string(files.days)});
    const size_t ms = line.find("ms=");
    const double numpyMs = ms == std::string::npos ? -1 : std::strtod(line.c_str() + ms + 3, nullptr);
    std::printf("  monte carlo: ours %.3f s for 42 simulations; numpy %.3f s for one, %.3f s for 42 (%s)\n",
                seconds["monte carlo"], numpyMs / 1000, numpyMs * 42 / 1000, line.c_str());
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int32_t> counts, iterations;
  bool second = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) {
      second = true;
      continue;
    }
    (second ? iterations : counts).push_back(static_cast<int32_t>(std::atoi(argv[i])));
  }
  if (counts.empty()) counts = {2000, 20000};
  if (iterations.empty()) iterations = {1000, 50000};
  const Data data = MakeData();
  for (int32_t count : counts) {
    const Files files = StoreTrades(data, count);
    for (int32_t n : iterations) Analyse(files, count, n);
  }
  fs::remove_all(data.folder);
  return 0;
}
