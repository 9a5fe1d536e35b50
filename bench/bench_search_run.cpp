// links: mv_run mv_formula mv_prices mv_db mv_core
// A strategy run end to end: a simple-average crossover (long when mov(close, fast) lies above
// mov(close, slow)) over one symbol of 5,036 bars of a seeded random walk, as a grid of 200
// combinations of its strategy variables (fast 10..29, slow 30..300 step 30), from the start of
// the job body to the written itr rows. The bars are also written as a CSV file
// (Date,Open,High,Low,Close,Volume) into the build folder's temp/ so that other tools can run
// the very same bars; the trades of the combination (10, 30) are printed for comparison.
// Then the throughput of a larger grid: 1,000 combinations over 200 symbols of 2,520 bars (about
// ten seconds here), given as combinations per minute.
//
// Arguments: [repeats of the 200-grid, default 5] [combinations of the large grid, default 1000]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <time.h>
#include <vector>

#include "SyntheticPrices.h"
#include "core/AppState.h"
#include "core/FixedText.h"
#include "core/JobControl.h"
#include "db/CombinationCounts.h"
#include "db/RecordOps.h"
#include "db/SecuritiesRecords.h"
#include "db/Settings.h"
#include "db/SystemRecords.h"
#include "db/TableCatalogue.h"
#include "db/TableEngine.h"
#include "db/TableHandle.h"
#include "db/TableOpen.h"
#include "db/TableRows.h"
#include "prices/PriceFile.h"
#include "run/DayTradeStore.h"
#include "run/FillPrices.h"
#include "run/SearchRun.h"
#include "run/StrategyRunJob.h"
#include "run/SymbolEvaluation.h"
#include "run/TradeSettings.h"

namespace {

using namespace mv;
namespace fs = std::filesystem;

constexpr int32_t kFirstDate = 19900102;

double Cents(double x) { return std::round(x * 100) / 100; }

// Business days from kFirstDate: a seeded random walk on a cent grid.
std::vector<Prices> RandomWalk(uint32_t seed, int count) {
  std::mt19937 random(seed);
  std::normal_distribution<double> move(0.0005, 0.015);
  std::normal_distribution<double> gap(0.0, 0.004);
  std::vector<Prices> bars(static_cast<size_t>(count));
  DayNumber day = DateIntToDayNumber(kFirstDate);
  double close = 50;
  for (int i = 0; i < count; ++i) {
    while (WeekdayOfDayNumber(day) == 0 || WeekdayOfDayNumber(day) == 6) ++day;
    Prices& b = bars[static_cast<size_t>(i)];
    b.date = DayNumberToDateInt(day++);
    b.open = Cents(close * std::exp(gap(random)));
    close = Cents(close * std::exp(move(random)));
    b.close = close;
    b.high = Cents(std::max(b.open, b.close) * (1 + std::fabs(gap(random))));
    b.low = Cents(std::min(b.open, b.close) * (1 - std::fabs(gap(random))));
    b.volume = 100000;
  }
  return bars;
}

void WriteCsv(const fs::path& path, const std::vector<Prices>& bars) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path);
  out << "Date,Open,High,Low,Close,Volume\n";
  char line[160];
  for (const Prices& b : bars) {
    const int32_t d = b.date;
    std::snprintf(line, sizeof line, "%04d-%02d-%02d,%.2f,%.2f,%.2f,%.2f,%.0f\n", d / 10000, d / 100 % 100, d % 100,
                  b.open, b.high, b.low, b.close, static_cast<double>(b.volume));
    out << line;
  }
}

template <TableRecord T>
void Insert(TableHandle& db, T& record) {
  LocalTableHandle local(&db);
  std::string error;
  if (cbinsert(nullptr, &local.handle, &record, &error) != 0) std::fprintf(stderr, "insert: %s\n", error.c_str());
}

// A data folder with the tables a strategy run reads and writes.
class BenchData {
 public:
  explicit BenchData(const fs::path& root) : root_(root) {
    fs::remove_all(root_);
    StartTableEngine();
    SetTableDirectory(&SystemDb, (root_ / "system").string() + "/");
    SetTableDirectory(&SecuritiesDb, (root_ / "prices").string() + "/");
    SetTableDirectory(&ResultsDb, (root_ / "results").string() + "/");
    PricesPath = (root_ / "prices").string() + "/";
    for (TableType t : {TABLE_SYM, TABLE_GRS, TABLE_EXC, TABLE_FPM, TABLE_PGP, TABLE_CFG}) Create(SecuritiesDb, t);
    for (TableType t : {TABLE_STR, TABLE_PGP, TABLE_CFG}) Create(SystemDb, t);
    for (TableType t : {TABLE_CFG, TABLE_ITR}) Create(ResultsDb, t);
    PutSettingInt(&SystemDb, SETTING_EVALUATION_THREADS, 0, 8);
    CurrentTradeSettings = TradeSettings{};
    CurrentTradeSettings.TradeAmount = 10000;
    CurrentTradeSettings.BeginningEquity = 100000;
    CurrentTradeSettings.PercentOfEquity = 100;
    CurrentTradeSettings.LongInitialMargin = 50;
    CurrentTradeSettings.ShortInitialMargin = 150;
    for (int k = 0; k < kSecurityKinds; ++k) CurrentTradeSettings.LongMarginDisabled[k] = 1;
  }
  ~BenchData() {
    fs::remove_all(root_);
    FirstPriceDateAll = 0;
    LastPriceDateAll = 0;
  }

  void Symbol(int32_t ident, const std::vector<Prices>& bars) {
    const std::string name = "W" + std::to_string(ident);
    bench::RequireDone(WritePriceFile(nullptr, ident, name, bars.data(), static_cast<int>(bars.size()), 0),
                       "price file");
    SecurityRecord r{};
    r.ident = ident;
    CopyFixedText(r.symbol, name);
    r.category = 1;
    r.exchange = 1;
    r.firstdate = bars.front().date;
    r.lastdate = bars.back().date;
    Insert(SecuritiesDb, r);
    FirstPriceDateAll = FirstPriceDateAll == 0 ? r.firstdate : std::min<DateInt>(FirstPriceDateAll, r.firstdate);
    LastPriceDateAll = std::max<DateInt>(LastPriceDateAll, r.lastdate);
  }
  void Strategy(int32_t ident, const char* name, const std::string& variables) {
    auto s = std::make_unique<StrategySetup>();
    std::memset(s.get(), 0, sizeof *s);
    CopyFixedText(s->name, name);
    s->ident = ident;
    CopyFixedText(s->entry_str, "mov(close,fast,s) > mov(close,slow,s)");
    CopyFixedText(s->exit_str, "mov(close,fast,s) < mov(close,slow,s)");
    CopyFixedText(s->variables, variables);
    Insert(SystemDb, *s);
  }
  // The evaluation period: every bar.
  void Dates() {
    PutSettingInt(&ResultsDb, SETTING_EVALUATION_START, 0, FirstPriceDateAll);
    PutSettingInt(&ResultsDb, SETTING_EVALUATION_END, 0, LastPriceDateAll);
  }
  int32_t RowCount() {
    LocalTableHandle local(&ResultsDb);
    return CountRecords(&local.handle, TABLE_ITR);
  }
  void ClearRows() {
    LocalTableHandle local(&ResultsDb);
    std::string error;
    bench::RequireDone(cbempty(nullptr, &local.handle, TABLE_ITR, &error), "emptying the results rows");
  }

 private:
  static void Create(TableHandle& db, TableType type) {
    std::string path;
    BuildTablePath(&db, type, &path);
    CreateCatalogueTable(path, type);
  }
  fs::path root_;
};

// Processor time of the calling thread in milliseconds.
double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Runs one strategy job; gives the milliseconds from the job body's start to its end, and in
// `jobCpuMs` the processor time of the job thread (this thread: the workers are others), which
// is the serial part of the run: setup and the row writes.
double RunJob(const char* name, int32_t ident, double* jobCpuMs = nullptr) {
  StrategyJobRequest job;
  job.name = name;
  job.setupKind = 1;
  job.setupIdent = ident;
  job.sectorIdent = -1;
  job.utilization = 100;
  job.lastField = 1;
  ResetJobFlags();
  JobDoneEvent.Reset();
  CurrentJobRequest = &job;
  const double cpu0 = ThreadCpuMs();
  const auto t0 = std::chrono::steady_clock::now();
  RunStrategyJob();
  const auto t1 = std::chrono::steady_clock::now();
  if (jobCpuMs) *jobCpuMs = ThreadCpuMs() - cpu0;
  CurrentJobRequest = nullptr;
  if (JobFailed) std::fprintf(stderr, "run failed: %s\n", JobErrorText.Get().c_str());
  return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

// The trades of one combination, from one pass of the symbol evaluation into a store of its own.
void PrintTrades(const std::vector<Prices>& bars, int fast, int slow) {
  TradeSettings settings = CurrentTradeSettings;
  DayTradeStore store;
  CombinationWorkList combinations;
  combinations.push_back(std::make_unique<CombinationWork>());
  ResetCombinationWork(combinations);
  auto row = std::make_unique<CombinationResult>();
  std::memset(static_cast<void*>(row.get()), 0, sizeof *row);
  std::vector<char> days(kDaySlotCount, '0');
  EvaluationPass run;
  run.LoadStartDate = bars.front().date;
  run.LoadEndDate = bars.back().date;
  run.EvaluationStartDate = bars.front().date;
  run.FirstDay = DateIntToDayNumber(bars.front().date);
  run.EntryOrderKind = ORDER_MARKET;
  run.ExitOrderKind = ORDER_MARKET;
  run.EntryPriceFormula = "ref(open, 1)";
  run.ExitPriceFormula = "ref(open, 1)";
  char text[128];
  std::snprintf(text, sizeof text, "mov(close,%d,s) > mov(close,%d,s)", fast, slow);
  run.EntryFormula = text;
  std::snprintf(text, sizeof text, "mov(close,%d,s) < mov(close,%d,s)", fast, slow);
  run.ExitFormula = text;
  run.DaysWithData = days.data();
  run.DaysWithDataLength = static_cast<int32_t>(days.size());
  run.Settings = &settings;
  run.Store = &store;
  run.Combinations = &combinations;
  run.ResultTemplate = row.get();
  run.SymbolCount = 1;
  RunController controller;
  controller.RequestedWorkers = 1;
  controller.IdlePriority = 0;
  AttachSymbolEvaluation(controller, run);
  CreateRunWorkers(controller);
  SymbolWork symbol;
  symbol.SymbolIdent = 1;
  CopyFixedText(symbol.Symbol, "W1");
  controller.Symbols = {&symbol};
  controller.PassSymbolCount = 1;
  RunWorkerPass(controller);
  DestroyRunWorkers(controller);
  ReleaseHeldPrices(symbol);
  std::printf("trades of (%d, %d): entry date, entry price, exit date, exit price, return %%\n", fast, slow);
  int n = 0;
  for (int32_t slot = 0; slot < kDaySlotCount; ++slot) {
    const DaySlot* day = store.Slot(slot);
    if (!day) continue;
    for (const auto& t : day->trades) {
      std::printf("  %d %.2f %d %.2f %.4f\n", t->Detail.buydate, t->Detail.buyprice, t->Detail.selldate,
                  t->Detail.sellprice, static_cast<double>(t->TradeReturn));
      ++n;
    }
  }
  std::printf("  %d trades\n", n);
}

}  // namespace

int main(int argc, char** argv) {
  const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const int largeCombinations = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000;
  const fs::path exeFolder = fs::canonical("/proc/self/exe").parent_path();
  const fs::path tempFolder = exeFolder.parent_path() / "temp";

  {
    BenchData data(tempFolder / "search_run_data");
    const auto bars = RandomWalk(42, 5036);
    WriteCsv(tempFolder / "search_run_bars.csv", bars);
    std::printf("bars: %s (%zu bars, %d to %d)\n", (tempFolder / "search_run_bars.csv").string().c_str(),
                bars.size(), bars.front().date, bars.back().date);
    data.Symbol(1, bars);
    data.Strategy(1, "SMA grid", "fast,10,29,1,slow,30,300,30");
    data.Dates();
    std::vector<double> times;
    std::vector<double> jobCpu;
    for (int r = 0; r < repeats; ++r) {
      data.ClearRows();
      double cpu = 0;
      times.push_back(RunJob("SMA grid", 1, &cpu));
      jobCpu.push_back(cpu);
    }
    std::sort(times.begin(), times.end());
    std::sort(jobCpu.begin(), jobCpu.end());
    const int32_t rows = data.RowCount();
    std::printf("200-combination grid over 1 symbol x 5036 bars: %d rows; best %.1f ms, median %.1f ms (%d runs)\n",
                rows, times.front(), times[times.size() / 2], repeats);
    std::printf("  job thread processor time: best %.1f ms, median %.1f ms; %.1f us per row, run setup included (median)\n",
                jobCpu.front(), jobCpu[jobCpu.size() / 2], rows > 0 ? jobCpu[jobCpu.size() / 2] * 1e3 / rows : 0.0);
    PrintTrades(bars, 10, 30);
  }

  {
    BenchData data(tempFolder / "search_run_large");
    for (int32_t i = 1; i <= 200; ++i) data.Symbol(i, RandomWalk(1000 + static_cast<uint32_t>(i), 2520));
    // fast 10.. as many values as asked, slow 50.
    data.Strategy(1, "Large", "fast,10," + std::to_string(9 + largeCombinations) + ",1,slow,50,50,1");
    data.Dates();
    const double ms = RunJob("Large", 1);
    std::printf("%d combinations x 200 symbols x 2520 bars: %.0f ms, %.0f combinations per minute\n",
                data.RowCount(), ms, data.RowCount() * 60000.0 / ms);
  }
  return 0;
}
