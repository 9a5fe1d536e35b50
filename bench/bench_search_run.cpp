// links: mv_run mv_formula mv_prices mv_db mv_core
// A strategy run end to end, each figure beside its reference in the same run.
//
// The 200-combination grid: a simple-average crossover (long when mov(close, fast) lies above
// mov(close, slow)) over one symbol of 5,036 bars of a seeded random walk, fast 10..29 by slow
// 30..300 step 30, from the start of the job body to the written itr rows; with each symbol's
// series kept for the combinations that share them (as the program runs) and with none kept.
// The bars are also written as a CSV file (Date as YYYYMMDD, Open, High, Low, Close, Volume)
// into the build folder's temp/, and vectorbt times its warm grid on that very file; the trades
// of (10, 30) are compared with vectorbt's.
//
// The large search: 1,000 combinations (fast 10.. against slow 50) over 200 symbols of 2,520
// bars, once for each thread count given, with the speed-up over the first; vectorbt runs the
// same size of search (large_vectorbt.py, its own seeded walks of the same statistics).
//
// Beside each thread count of the large search, as many busy loops are run right after it: the
// processors they are given show what the machine gave at that moment, so that a gain held back
// by other work on the machine can be told from workers that wait.
//
// Per core: the 200-combination grid is also run with one worker thread, and the processor time
// of that whole run (the job thread and its one worker) is set beside vectorbt's warm grid, which
// runs pinned to one processor, and beside a plain loop over the same bars (PlainGrid): the
// floor of the arithmetic the grid needs, against which the rest of the run's work is read. The heap allocations of that run are counted (every operator new
// of the process), per combination and per trade of the walk, on a run after a first one, as a
// search goes on from combination to combination.
//
// The workers run at normal priority here (the program runs them at idle priority): on a machine
// busy with other work, idle workers would time the other work.
//
// vectorbt is optional: MV_VECTORBT names the folder that holds it (setup-vectorbt.sh's target)
// and MV_VECTORBT_SCRIPTS the folder of grid_vectorbt.py and large_vectorbt.py; without them its
// figures are left out.
//
// Arguments: [repeats of the 200-grid, default 5; 0 leaves the grid out] [combinations of the
// large search, default 1000; 0 leaves it out] [thread counts of the large search, default 1 2 4
// 8]. With --one-worker (anywhere) only the one-worker grid runs, for a profiler; --rounds N runs
// the large search's thread counts N times in turns (default once) and prints the least and the
// median of each.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <sched.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "Interleaved.h"
#include "ProcessTime.h"
#include "SyntheticPrices.h"
#include "core/AppState.h"
#include "core/FixedText.h"
#include "core/JobControl.h"
#include "core/ThreadPriority.h"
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
#include "run/TradeTestSupport.h"

// Every heap allocation of the process through operator new, counted (array and nothrow forms
// come through this one; aligned ones are not counted), and those of the calling thread.
std::atomic<uint64_t> HeapAllocations{0};
thread_local uint64_t ThreadHeapAllocations = 0;

void* operator new(std::size_t bytes) {
  HeapAllocations.fetch_add(1, std::memory_order_relaxed);
  ++ThreadHeapAllocations;
  if (void* p = std::malloc(bytes == 0 ? 1 : bytes)) return p;
  throw std::bad_alloc();
}
// The pair of the operator new above: GCC takes a free() inlined at a delete for a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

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
    std::snprintf(line, sizeof line, "%08d,%.2f,%.2f,%.2f,%.2f,%.0f\n", d, b.open, b.high, b.low, b.close,
                  static_cast<double>(b.volume));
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
    mv::bench::RequireDone(SetTableDirectory(&SystemDb, (root_ / "system").string() + "/"),
                           "SetTableDirectory");
    mv::bench::RequireDone(SetTableDirectory(&SecuritiesDb, (root_ / "prices").string() + "/"),
                           "SetTableDirectory");
    mv::bench::RequireDone(SetTableDirectory(&ResultsDb, (root_ / "results").string() + "/"),
                           "SetTableDirectory");
    PricesPath = (root_ / "prices").string() + "/";
    for (TableType t : {TABLE_SYM, TABLE_GRS, TABLE_EXC, TABLE_FPM, TABLE_PGP, TABLE_CFG}) Create(SecuritiesDb, t);
    for (TableType t : {TABLE_STR, TABLE_PGP, TABLE_CFG}) Create(SystemDb, t);
    for (TableType t : {TABLE_CFG, TABLE_ITR}) Create(ResultsDb, t);
    mv::bench::RequireDone(PutSettingInt(&SystemDb, SETTING_EVALUATION_THREADS, 0, 8), "PutSettingInt");
    // A block a run accepts, as the run tests use: fixed amounts of 10,000, nothing charged.
    CurrentTradeSettings = test::RunnableTradeSettings();
  }
  ~BenchData() {
    fs::remove_all(root_);
    FirstPriceDateAll = 0;
    LastPriceDateAll = 0;
  }

  void Symbol(int32_t ident, const std::vector<Prices>& bars) {
    const std::string name = std::string("W").append(std::to_string(ident));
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
    mv::bench::RequireDone(PutSettingInt(&ResultsDb, SETTING_EVALUATION_START, 0, FirstPriceDateAll),
                           "PutSettingInt");
    mv::bench::RequireDone(PutSettingInt(&ResultsDb, SETTING_EVALUATION_END, 0, LastPriceDateAll),
                           "PutSettingInt");
  }
  int32_t RowCount() {
    LocalTableHandle local(&ResultsDb);
    return CountRecords(&local.handle, TABLE_ITR);
  }
  // The trades of every written row.
  int64_t TradeCount() {
    auto row = std::make_unique<CombinationResult>();
    int64_t trades = 0;
    ForEachTableRow(&ResultsDb, TABLE_ITR, row.get(), [&] {
      trades += row->numtrades;
      return true;
    });
    return trades;
  }
  void ClearRows() {
    LocalTableHandle local(&ResultsDb);
    std::string error;
    bench::RequireDone(cbempty(nullptr, &local.handle, TABLE_ITR, &error), "emptying the results rows");
  }

 private:
  static void Create(TableHandle& db, TableType type) {
    std::string path;
    mv::bench::RequireDone(BuildTablePath(&db, type, &path), "BuildTablePath");
    mv::bench::RequireDone(CreateCatalogueTable(path, type), "CreateCatalogueTable");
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

struct Trade {
  int32_t entryDate = 0, exitDate = 0;
  double entryPrice = 0, exitPrice = 0;
};

// The trades of one combination, from one pass of the symbol evaluation into a store of its own.
std::vector<Trade> TradesOf(const std::vector<Prices>& bars, int fast, int slow) {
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
  mv::bench::RequireDone(CreateRunWorkers(controller), "CreateRunWorkers");
  SymbolWork symbol;
  symbol.SymbolIdent = 1;
  CopyFixedText(symbol.Symbol, "W1");
  controller.Symbols = {&symbol};
  controller.PassSymbolCount = 1;
  RunWorkerPass(controller);
  DestroyRunWorkers(controller);
  ReleaseHeldPrices(symbol);
  std::vector<Trade> trades;
  for (int32_t slot = 0; slot < kDaySlotCount; ++slot) {
    const DaySlot* day = store.Slot(slot);
    if (!day) continue;
    for (const auto& t : day->trades) {
      trades.push_back({t->Detail.buydate, t->Detail.selldate, t->Detail.buyprice, t->Detail.sellprice});
    }
  }
  return trades;
}

// The grid as a plain loop: per combination the two simple averages as running sums of the
// closes, a long signal at the close when the fast one lies above the slow one, an exit at the
// close when it lies below, each filled at the next bar's open; a signal already there when
// both averages begin is not taken (its trade is dropped at its exit), and a trade still open at
// the last bar is not counted. Per combination the trade count and the average return, nothing
// else: no trade records, no statistics, no rows.
struct PlainCombination {
  int fast = 0, slow = 0;
  int trades = 0;
  double averageReturn = 0;
};

std::vector<PlainCombination> PlainGrid(const std::vector<Prices>& bars, std::vector<Trade>* tradesOf1030) {
  const int n = static_cast<int>(bars.size());
  std::vector<PlainCombination> out;
  for (int fast = 10; fast <= 29; ++fast) {
    for (int slow = 30; slow <= 300; slow += 30) {
      double fastSum = 0, slowSum = 0;
      for (int i = 0; i < slow - 1; ++i) {
        slowSum += bars[static_cast<size_t>(i)].close;
        if (i >= slow - fast) fastSum += bars[static_cast<size_t>(i)].close;
      }
      bool open = false, fromStart = true;
      int entryBar = 0;
      int trades = 0;
      double returnSum = 0;
      for (int u = slow - 1; u + 1 < n; ++u) {
        const double close = bars[static_cast<size_t>(u)].close;
        fastSum += close - (u >= slow ? bars[static_cast<size_t>(u - fast)].close : 0);
        slowSum += close - (u >= slow ? bars[static_cast<size_t>(u - slow)].close : 0);
        const double fastAverage = fastSum / fast, slowAverage = slowSum / slow;
        if (!open) {
          if (fastAverage > slowAverage) {
            open = true;
            entryBar = u + 1;
          } else {
            fromStart = false;
          }
        } else if (fastAverage < slowAverage) {
          open = false;
          if (!fromStart) {
            const double entry = bars[static_cast<size_t>(entryBar)].open;
            const double exit = bars[static_cast<size_t>(u + 1)].open;
            ++trades;
            returnSum += (exit - entry) / entry * 100;
            if (tradesOf1030 && fast == 10 && slow == 30) {
              tradesOf1030->push_back({bars[static_cast<size_t>(entryBar)].date, bars[static_cast<size_t>(u + 1)].date,
                                       entry, exit});
            }
          }
          fromStart = false;
        }
      }
      out.push_back({fast, slow, trades, trades ? returnSum / trades : 0});
    }
  }
  return out;
}

// The highest-numbered processor this process may run on, or -1.
int LastAllowedProcessor() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return -1;
  for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu) {
    if (CPU_ISSET(cpu, &set)) return cpu;
  }
  return -1;
}

// Runs a program (no shell: the arguments go as they are) with PYTHONPATH set and gives what it
// printed; empty when it could not run or failed. With `processor` 0 or more the program runs on
// that processor alone.
std::string RunPeer(const std::string& pythonPath, const std::vector<std::string>& args, int processor = -1) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid < 0) return {};
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    setenv("PYTHONPATH", pythonPath.c_str(), 1);
    if (processor >= 0) {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(processor, &one);
      sched_setaffinity(0, sizeof one, &one);
    }
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(fds[1]);
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : std::string();
}

// The vectorbt folder and its scripts' folder, or empty texts when not given.
struct Peer {
  std::string path, scripts;
  bool given() const { return !path.empty() && !scripts.empty(); }
};

Peer PeerFromEnvironment() {
  Peer peer;
  if (const char* p = std::getenv("MV_VECTORBT")) peer.path = p;
  if (const char* s = std::getenv("MV_VECTORBT_SCRIPTS")) peer.scripts = s;
  return peer;
}

// The number after `label` in the text, or -1.
double NumberAfter(const std::string& text, const std::string& label) {
  const size_t at = text.find(label);
  if (at == std::string::npos) return -1;
  return std::atof(text.c_str() + at + label.size());
}

// vectorbt's trades of (10, 30) as grid_vectorbt.py prints them (closed ones only).
std::vector<Trade> PeerTrades(const std::string& out) {
  std::vector<Trade> trades;
  const size_t header = out.find("entry_date,exit_date,entry_price,exit_price\n");
  if (header == std::string::npos) return trades;
  std::istringstream lines(out.substr(header));
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    Trade t;
    if (std::sscanf(line.c_str(), "%d,%d,%lf,%lf", &t.entryDate, &t.exitDate, &t.entryPrice, &t.exitPrice) == 4) {
      trades.push_back(t);
    }
  }
  return trades;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<const char*> args;
  bool oneWorkerOnly = false;
  int rounds = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--one-worker") == 0) {
      oneWorkerOnly = true;
    } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else {
      args.push_back(argv[i]);
    }
  }
  const int repeats = args.size() > 0 ? std::max(0, std::atoi(args[0])) : 5;
  const int largeCombinations = oneWorkerOnly ? 0 : args.size() > 1 ? std::max(0, std::atoi(args[1])) : 1000;
  std::vector<int> threadCounts;
  for (size_t i = 2; i < args.size(); ++i) threadCounts.push_back(std::clamp(std::atoi(args[i]), 1, 50));
  if (threadCounts.empty()) threadCounts = {1, 2, 4, 8};
  const fs::path exeFolder = fs::canonical("/proc/self/exe").parent_path();
  const fs::path tempFolder = exeFolder.parent_path() / "temp";
  SetIdlePriorityEnabled(false);
  const Peer peer = oneWorkerOnly ? Peer{} : PeerFromEnvironment();
  if (!peer.given() && !oneWorkerOnly) {
    std::printf("vectorbt: not given (MV_VECTORBT, MV_VECTORBT_SCRIPTS); its figures are left out\n");
  }

  if (repeats > 0) {
    BenchData data(tempFolder / "search_run_data");
    const auto bars = RandomWalk(42, 5036);
    const fs::path csv = tempFolder / "search_run_bars.csv";
    WriteCsv(csv, bars);
    std::printf("bars: %s (%zu bars, %d to %d)\n", csv.string().c_str(), bars.size(), bars.front().date,
                bars.back().date);
    data.Symbol(1, bars);
    data.Strategy(1, "SMA grid", "fast,10,29,1,slow,30,300,30");
    data.Dates();

    // One worker thread: the processor time of the whole run, and its heap allocations.
    mv::bench::RequireDone(PutSettingInt(&SystemDb, SETTING_EVALUATION_THREADS, 0, 1), "PutSettingInt");
    SetSeriesKeeping(true);
    std::vector<double> oneCpu;
    std::vector<double> oneWorkerCpu;
    uint64_t allocations = 0;
    uint64_t workerAllocations = 0;
    int64_t gridTrades = 0;
    for (int r = 0; r < repeats + 1; ++r) {
      data.ClearRows();
      double jobCpu = 0;
      const uint64_t allocations0 = HeapAllocations.load();
      const uint64_t jobAllocations0 = ThreadHeapAllocations;
      const double cpu0 = bench::ProcessCpuMs();
      RunJob("SMA grid", 1, &jobCpu);
      const double cpu = bench::ProcessCpuMs() - cpu0;
      // The first run reads the prices and grows the buffers the others reuse.
      if (r == 0) continue;
      if (r == 1) {
        allocations = HeapAllocations.load() - allocations0;
        workerAllocations = allocations - (ThreadHeapAllocations - jobAllocations0);
        gridTrades = data.TradeCount();
      }
      oneCpu.push_back(cpu);
      oneWorkerCpu.push_back(cpu - jobCpu);
    }
    std::sort(oneCpu.begin(), oneCpu.end());
    std::sort(oneWorkerCpu.begin(), oneWorkerCpu.end());
    const double oneBest = oneCpu.front();
    std::printf("200-combination grid, one worker thread: processor time best %.1f ms, median %.1f ms "
                "(%d runs); of it the worker %.1f ms (median)\n",
                oneBest, oneCpu[oneCpu.size() / 2], repeats, oneWorkerCpu[oneWorkerCpu.size() / 2]);
    // The plain loop on this thread, as many times, in turns with nothing else.
    std::vector<double> plainCpu;
    std::vector<Trade> plainTrades;
    int64_t plainTradeCount = 0;
    for (int r = 0; r < repeats; ++r) {
      const double cpu0 = ThreadCpuMs();
      const std::vector<PlainCombination> grid = PlainGrid(bars, r == 0 ? &plainTrades : nullptr);
      plainCpu.push_back(ThreadCpuMs() - cpu0);
      if (r == 0) {
        for (const PlainCombination& c : grid) plainTradeCount += c.trades;
      }
    }
    std::sort(plainCpu.begin(), plainCpu.end());
    const std::vector<Trade> engineTrades = TradesOf(bars, 10, 30);
    size_t plainSame = 0;
    for (size_t i = 0; i < std::min(plainTrades.size(), engineTrades.size()); ++i) {
      const Trade& a = plainTrades[i];
      const Trade& b = engineTrades[i];
      if (a.entryDate == b.entryDate && a.exitDate == b.exitDate && a.entryPrice == b.entryPrice &&
          a.exitPrice == b.exitPrice) {
        ++plainSame;
      }
    }
    std::printf("  a plain loop over the same bars (two running sums per combination, the crossing at the close, "
                "the fill at the next open, trade count and average return): best %.2f ms, median %.2f ms of "
                "processor time (%d runs), the one-worker run %.1fx as long (best against best); %lld trades "
                "(the run %lld), of (10, 30) %zu, %zu the same as the run's %zu\n",
                plainCpu.front(), plainCpu[plainCpu.size() / 2], repeats, oneBest / plainCpu.front(),
                static_cast<long long>(plainTradeCount), static_cast<long long>(gridTrades), plainTrades.size(),
                plainSame, engineTrades.size());
    const double trades = static_cast<double>(std::max<int64_t>(gridTrades, 1));
    const auto all = static_cast<double>(allocations);
    const auto ofWorker = static_cast<double>(workerAllocations);
    std::printf("  heap allocations of one run: %.0f, %.1f per combination, %.3f per trade (%lld trades); of "
                "them outside the job thread (the worker's) %.0f, %.1f per combination, %.3f per trade, %.5f "
                "per combination and bar\n",
                all, all / 200, all / trades, static_cast<long long>(gridTrades), ofWorker, ofWorker / 200,
                ofWorker / trades, ofWorker / (200.0 * 5036));
    if (oneWorkerOnly) return 0;

    mv::bench::RequireDone(PutSettingInt(&SystemDb, SETTING_EVALUATION_THREADS, 0, 8), "PutSettingInt");
    double best = 0;
    for (bool keep : {true, false}) {
      SetSeriesKeeping(keep);
      std::vector<double> times;
      std::vector<double> jobCpu;
      std::vector<double> allCpu;
      for (int r = 0; r < repeats; ++r) {
        data.ClearRows();
        double cpu = 0;
        const double cpu0 = bench::ProcessCpuMs();
        times.push_back(RunJob("SMA grid", 1, &cpu));
        allCpu.push_back(bench::ProcessCpuMs() - cpu0);
        jobCpu.push_back(cpu);
      }
      std::sort(allCpu.begin(), allCpu.end());
      std::sort(times.begin(), times.end());
      std::sort(jobCpu.begin(), jobCpu.end());
      const int32_t rows = data.RowCount();
      if (keep) best = times.front();
      std::printf("200-combination grid over 1 symbol x 5036 bars, series %s: %d rows; best %.1f ms, median %.1f ms "
                  "(%d runs); processor time %.1f ms, of it the job thread %.1f ms (medians)\n",
                  keep ? "kept" : "not kept", rows, times.front(), times[times.size() / 2], repeats,
                  allCpu[allCpu.size() / 2], jobCpu[jobCpu.size() / 2]);
    }
    SetSeriesKeeping(true);
    std::printf("  goal: at most 20 ms, and 5x vectorbt's warm grid; one worker's processor time at most "
                "vectorbt's on one core\n");
    const std::vector<Trade> ours = TradesOf(bars, 10, 30);
    if (peer.given()) {
      const int processor = LastAllowedProcessor();
      const std::string out =
          RunPeer(peer.path, {"/usr/bin/python3", peer.scripts + "/grid_vectorbt.py", csv.string()}, processor);
      const double peerBest = NumberAfter(out, "grid seconds (200 combos): best ") * 1e3;
      const double peerMedian = NumberAfter(out, "median ") * 1e3;
      if (out.empty() || peerBest <= 0) {
        std::printf("vectorbt grid: did not run\n");
      } else {
        std::printf("vectorbt grid on the same CSV, on processor %d alone: best %.1f ms, median %.1f ms; ours with 8 "
                    "threads %.2fx as fast (best against best)\n",
                    processor, peerBest, peerMedian, peerBest / best);
        std::printf("per core: our one worker's run %.1f ms of processor time against vectorbt's %.1f ms on one core: "
                    "%.2fx as fast (best against best; median %.2fx)\n",
                    oneBest, peerBest, peerBest / oneBest, peerMedian / oneCpu[oneCpu.size() / 2]);
        const std::vector<Trade> theirs = PeerTrades(out);
        size_t same = 0;
        for (size_t i = 0; i < std::min(ours.size(), theirs.size()); ++i) {
          const Trade& a = ours[i];
          const Trade& b = theirs[i];
          if (a.entryDate == b.entryDate && a.exitDate == b.exitDate && std::fabs(a.entryPrice - b.entryPrice) < 5e-3 &&
              std::fabs(a.exitPrice - b.exitPrice) < 5e-3) {
            ++same;
          }
        }
        std::printf("trades of (10, 30): ours %zu, vectorbt %zu closed, %zu the same in dates and prices\n",
                    ours.size(), theirs.size(), same);
      }
    } else {
      std::printf("trades of (10, 30): %zu\n", ours.size());
    }
  }

  if (largeCombinations > 0) {
    BenchData data(tempFolder / "search_run_large");
    for (int32_t i = 1; i <= 200; ++i) data.Symbol(i, RandomWalk(1000 + static_cast<uint32_t>(i), 2520));
    // fast 10.. as many values as asked, slow 50.
    data.Strategy(1, "Large", "fast,10," + std::to_string(9 + largeCombinations) + ",1,slow,50,50,1");
    data.Dates();
    // The thread counts in turns, `rounds` times: each count's least and median time, its
    // processor time (median) and its speed-up over the first count, least over least and
    // median over median, with the machine's load before each round.
    std::vector<std::vector<double>> times(threadCounts.size()), cpus(threadCounts.size()), given(threadCounts.size());
    int32_t rows = 0;
    for (int round = 0; round < rounds; ++round) {
      std::printf("large search, round %d of %d (%s)\n", round + 1, rounds, bench::LoadText().c_str());
      for (size_t t = 0; t < threadCounts.size(); ++t) {
        mv::bench::RequireDone(PutSettingInt(&SystemDb, SETTING_EVALUATION_THREADS, 0, threadCounts[t]),
                               "PutSettingInt");
        data.ClearRows();
        const double cpu0 = bench::ProcessCpuMs();
        times[t].push_back(RunJob("Large", 1));
        cpus[t].push_back(bench::ProcessCpuMs() - cpu0);
        rows = data.RowCount();
        // As many busy loops right after, for at most a second.
        given[t].push_back(bench::BusyLoopProcessors(threadCounts[t], std::min(times[t].back(), 1000.0)));
      }
    }
    const bench::Spread first = bench::SpreadOf(times[0]);
    for (size_t t = 0; t < threadCounts.size(); ++t) {
      const bench::Spread ms = bench::SpreadOf(times[t]);
      std::vector<double> used;
      for (size_t r = 0; r < times[t].size(); ++r) used.push_back(cpus[t][r] / times[t][r]);
      std::printf("%d combinations x 200 symbols x 2520 bars, %d threads: min %.0f median %.0f ms (%d runs), %.0f "
                  "combinations per minute, %.2fx-%.2fx the first (min, median); processor time %.0f ms; "
                  "processors used %.1f, as many busy loops were given %.1f (medians)\n",
                  rows, threadCounts[t], ms.min, ms.median, rounds, rows * 60000.0 / ms.min, first.min / ms.min,
                  first.median / ms.median, bench::SpreadOf(cpus[t]).median, bench::SpreadOf(used).median,
                  bench::SpreadOf(given[t]).median);
    }
    std::printf("  (%s)\n", bench::LoadText().c_str());
    std::printf("  goal: at most 3 s at 8 threads, at least 5x from 1 to 6 threads on free processors\n");
    if (peer.given()) {
      const std::string out = RunPeer(peer.path, {"/usr/bin/python3", peer.scripts + "/large_vectorbt.py",
                                                  std::to_string(largeCombinations)});
      const size_t at = out.find("vectorbt:");
      std::printf("%s", at == std::string::npos ? "vectorbt large search: did not run\n" : out.substr(at).c_str());
    }
  }
  return 0;
}
