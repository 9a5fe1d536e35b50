// links: mv_analysis mv_run mv_prices mv_db mv_core
// The Monte Carlo simulation alone over portfolios of 500 and 5,000 trades (long stocks of
// seeded random returns, 10 positions, fixed amounts, a commission of 10 a trade), the pool
// being the portfolio's trades, beside montecarlo_numpy.py: the very same resampling of the very
// same pool onto the very same timeline in numpy, written as a numpy user writes it when speed
// matters (short per-simulation vectors, one draw vector per exit). Each case runs ours and
// numpy in turns and prints the least and the median time of each and of their ratios, and both
// programs' averages, which must agree within the spread of their random draws (each side draws
// its own numbers; the average trade is also set beside its expected value, the pool's mean,
// in standard errors). On one core our simulation runs on one thread and numpy in one process; on
// all cores ours on one thread per processor the process may run on (at most 8) and numpy in as
// many processes. Our one-core case is also timed in processor time; beside each case of more
// than one thread, how many processors the run used, how many as many busy loops were given
// right after, and how much longer reading a table of the simulation's size at random takes per
// thread with as many threads doing it at once (what the machine lets cached work gain). Goal: at
// least twice as fast as numpy in every case, 50,000 x 5,000 within 2 s on all cores, and at
// least 5 times as fast on six threads as on one.
//
// Arguments: [runs of each case, default 5]. MV_BENCH_NO_PEER=1 times our side alone.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Interleaved.h"
#include "MonteCarloPeer.h"
#include "PeerProcess.h"
#include "ProcessTime.h"
#include "analysis/MonteCarlo.h"
#include "core/Dates.h"
#include "core/StartThread.h"
#include "run/DayTradeStore.h"
#include "run/TradeSettings.h"
#include "SyntheticPrices.h"

namespace {

using namespace mv;

constexpr int32_t kSize = 10;
constexpr double kAmount = 10000;
constexpr double kCommission = 10;
constexpr double kStart = 100000;

struct Portfolio {
  DayNumber firstDay = 0;
  int32_t days = 0;
  std::string poolFile;
  std::string timelineFile;
};

// Fills the store with `trades` portfolio trades of size kSize (positions entered one after the
// other as slots free up) and writes the pool and the timeline for numpy.
Portfolio Fill(int32_t trades) {
  Portfolio p;
  p.firstDay = DateIntToDayNumber(20100104);
  RunDayTradeStore.Clear();
  std::mt19937_64 random(static_cast<uint64_t>(trades));
  std::normal_distribution<double> move(0.004, 0.06);
  std::uniform_int_distribution<int> hold(1, 20);
  std::vector<int32_t> slotFree(kSize, 0);
  std::vector<std::pair<int32_t, int32_t>> dates;  // each trade's entry and exit
  std::ofstream pool(p.poolFile = "/tmp/mv_bench_mc_pool_" + std::to_string(getpid()) + ".txt");
  for (int32_t i = 0; i < trades; ++i) {
    auto slot = std::min_element(slotFree.begin(), slotFree.end());
    const int32_t buy = *slot;
    const int32_t sell = buy + hold(random);
    *slot = sell + 1;
    TradeRecord t = ZeroedTradeRecord();
    const std::string symbol = "S" + std::to_string(i % 700);
    SetTradeSymbol(t, symbol);
    SetTradeSortKey(t, 0, symbol);
    t.Detail.buydate = DayNumberToDateInt(p.firstDay + buy);
    t.Detail.selldate = DayNumberToDateInt(p.firstDay + sell);
    const double entry = std::round((20 + i % 50) * 100) / 100;
    const double exit = std::round(entry * std::exp(move(random)) * 100) / 100;
    t.Detail.buyprice = t.Detail.adjentry = entry;
    t.Detail.sellprice = t.Detail.adjexit = exit;
    t.Detail.ls[0] = 'L';
    t.Detail.lotsize = t.Detail.pointval = t.Detail.entryrate = t.Detail.exitrate = 1;
    t.Detail.port[kSize - 1][0] = '1';
    mv::bench::RequireDone(RunDayTradeStore.StoreTrade(buy, t), "StoreTrade");
    p.days = std::max(p.days, sell + 1);
    dates.emplace_back(t.Detail.buydate, t.Detail.selldate);
  }
  // The pool as the simulation holds it (32-bit prices).
  for (int32_t s = RunDayTradeStore.NextSlot(0); s < kDaySlotCount; s = RunDayTradeStore.NextSlot(s + 1)) {
    for (const auto& t : RunDayTradeStore.Slot(s)->trades) {
      char line[80];
      std::snprintf(line, sizeof line, "%.17g %.17g\n", static_cast<double>(static_cast<float>(t->Detail.adjentry)),
                    static_cast<double>(static_cast<float>(t->Detail.adjexit)));
      pool << line;
    }
  }
  p.timelineFile = "/tmp/mv_bench_mc_timeline_" + std::to_string(getpid()) + ".txt";
  bench::WriteTradeTimeline(p.timelineFile, dates);
  TradeSettings& ts = RunTradeSettings;
  ts = TradeSettings{};
  ts.MaintainBeginningEquity = 0;
  ts.TradeAmount = kAmount;
  ts.BeginningEquity = kStart;
  ts.PercentOfEquity = 100;
  ts.EntryCommission[0] = ts.ExitCommission[0] = kCommission;
  for (int k = 0; k < kSecurityKinds; ++k) ts.LongMarginDisabled[k] = 1;
  return p;
}

// Runs the numpy reference in `workers` processes and gives its line.
std::string RunNumpy(const Portfolio& p, int32_t iterations, int32_t workers) {
  const std::string script = std::string(MV_SOURCE_DIR) + "/bench/montecarlo_numpy.py";
  return bench::RunPeer({"/usr/bin/python3", script, p.poolFile, p.timelineFile, std::to_string(iterations),
                         std::to_string(kAmount), std::to_string(kCommission), std::to_string(kSize * kAmount),
                         std::to_string(p.days), std::to_string(workers)});
}

// The milliseconds the peer's line gives ("ms=..."), -1 when it gives none.
double PeerMs(const std::string& line) {
  const size_t at = line.find("ms=");
  return at == std::string::npos ? -1 : std::strtod(line.c_str() + at + 3, nullptr);
}

struct Case {
  int32_t iterations;
  int32_t trades;
  int32_t threads;  // 0: all cores
};

// A simulation's tables as one thread reads them: per trade of the pool its sums and equity
// changes (40 bytes), per trade drawn its two timeline events and four lanes' draws (24 bytes).
constexpr size_t kSimulationBytesPerTrade = 64;

// Runs the case; gives our median milliseconds, and with more than one worker the median of how
// much longer cached work of the simulation's size took per thread beside as many of itself.
double RunCase(const Case& c, int runs, bool withPeer, int32_t cores, double* slowdown = nullptr) {
  const Portfolio p = Fill(c.trades);
  RunTradeSettings.MonteCarloIterations = c.iterations;
  ReportRecord report{};
  report.InitEquity = kSize * kAmount;
  RunSettingsRecord settings{};
  settings.FirstDay = p.firstDay;
  settings.LastDay = p.firstDay + p.days - 1;
  MonteCarloSummary summary{};
  MonteCarloRequest request;
  request.PortfolioSize = kSize;
  request.FixedSizing = 1;
  request.Summary = &summary;
  request.NoRows = 1;
  request.Report = &report;
  request.RunSettings = &settings;
  request.Seed = 57;
  const int32_t workers = c.threads > 0 ? c.threads : cores;
  request.Threads = workers;
  double cpuMs = 0;
  std::vector<double> used, given;  // processors our runs used, and as many busy loops were given
  std::vector<double> slower;        // cached work per thread beside as many of itself, over alone
  bench::InterleavedRuns runsTaken;
  std::string peerLine;
  for (int r = 0; r < runs; ++r) {
    std::string error;
    const auto t0 = std::chrono::steady_clock::now();
    const double cpu0 = bench::ProcessCpuMs();
    if (RunMonteCarlo(request, &error) != 0) {
      std::fprintf(stderr, "Monte Carlo failed: %s\n", error.c_str());
      std::exit(1);
    }
    runsTaken.ours.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    cpuMs = r == 0 ? bench::ProcessCpuMs() - cpu0 : std::min(cpuMs, bench::ProcessCpuMs() - cpu0);
    used.push_back((bench::ProcessCpuMs() - cpu0) / runsTaken.ours.back());
    if (workers > 1) {
      given.push_back(bench::BusyLoopProcessors(workers, runsTaken.ours.back()));
      slower.push_back(bench::CachedWorkSlowdown(workers, static_cast<size_t>(c.trades) * kSimulationBytesPerTrade));
    }
    if (withPeer) {
      peerLine = RunNumpy(p, c.iterations, workers);
      const double ms = PeerMs(peerLine);
      if (ms < 0) {
        std::printf("  %s\n", peerLine.c_str());
        withPeer = false;
        continue;
      }
      runsTaken.peer.push_back(ms);
    }
  }
  std::printf("%d x %d, %s (%d %s): ", c.iterations, c.trades,
              c.threads == 0 ? "all cores" : c.threads == 1 ? "one core" : "six cores", workers,
              workers == 1 ? "thread/process" : "threads/processes");
  if (withPeer) {
    std::printf("%s (goal x2)\n", runsTaken.Text("numpy").c_str());
  } else {
    const bench::Spread o = bench::SpreadOf(runsTaken.ours);
    std::printf("ours min %.1f median %.1f ms\n", o.min, o.median);
  }
  std::printf("  ours in processor time: min %.1f ms", cpuMs);
  if (workers > 1) {
    std::printf("; processors used %.1f, as many busy loops right after were given %.1f (medians)",
                bench::SpreadOf(used).median, bench::SpreadOf(given).median);
    const double slowed = bench::SpreadOf(slower).median;
    std::printf("; reading a table of the simulation's %zu KB at random took %.2f times as long per thread on %d "
                "threads at once as on one (median)",
                static_cast<size_t>(c.trades) * kSimulationBytesPerTrade / 1024, slowed, workers);
    if (slowdown) *slowdown = slowed;
  }
  std::printf("\n");
  std::printf("  ours  annual=%.4f profitable=%.4f drawdown=%.4f trade=%.4f\n", summary.AvgAnnReturn,
              summary.AvgPctProfitable, summary.AvgDrawdown, summary.AvgTradePct);
  if (withPeer) {
    std::printf("  %s\n", peerLine.c_str());
    // Each side draws its own numbers: the averages agree within a few standard errors of the
    // mean (relative, as each value's spread over the simulations is of the order of the value).
    const double ours[4] = {summary.AvgAnnReturn, summary.AvgPctProfitable, summary.AvgDrawdown, summary.AvgTradePct};
    const char* names[4] = {"annual=", "profitable=", "drawdown=", "trade="};
    const double tolerance = 0.05 + 5.0 / std::sqrt(static_cast<double>(c.iterations));
    bool agree = true;
    for (int i = 0; i < 4; ++i) {
      const size_t at = peerLine.find(names[i]);
      const double theirs = at == std::string::npos ? NAN : std::strtod(peerLine.c_str() + at + std::strlen(names[i]), nullptr);
      agree = agree && std::fabs(ours[i] - theirs) <= tolerance * std::max(1.0, std::fabs(theirs));
    }
    std::printf("  the four averages %s %.1f %% of each other\n", agree ? "agree within" : "differ by more than",
                tolerance * 100);
    // Both sides draw every trade from the pool with equal chances, so the average trade's
    // expected value is the pool's mean, and its spread the pool's over the draws' count.
    std::ifstream pool(p.poolFile);
    double entry = 0, exit = 0, sum = 0, squares = 0;
    int count = 0;
    const double money = kAmount - kCommission;
    while (pool >> entry >> exit) {
      const double percent = (money * exit / entry - money - 2 * kCommission) * 100 / kAmount;
      sum += percent;
      squares += percent * percent;
      ++count;
    }
    if (count > 1) {
      const double mean = sum / count;
      const double spread = std::sqrt(std::max(0.0, squares / count - mean * mean)) /
                            std::sqrt(static_cast<double>(c.trades) * c.iterations);
      const size_t at = peerLine.find("trade=");
      const double theirs = at == std::string::npos ? NAN : std::strtod(peerLine.c_str() + at + 6, nullptr);
      std::printf("  the average trade's expected value %.4f, standard error %.4f: ours off by %.1f, numpy by %.1f "
                  "standard errors\n",
                  mean, spread, (summary.AvgTradePct - mean) / spread, (theirs - mean) / spread);
    }
  }
  std::fflush(stdout);
  std::remove(p.poolFile.c_str());
  std::remove(p.timelineFile.c_str());
  return bench::SpreadOf(runsTaken.ours).median;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const char* noPeer = std::getenv("MV_BENCH_NO_PEER");
  const bool withPeer = !noPeer || std::strcmp(noPeer, "1") != 0;
  const int32_t cores = std::clamp(AllowedProcessorCount(), 1, 8);
  std::printf("Monte Carlo, %d runs of each case in turns with numpy; %s\n", runs, bench::LoadText().c_str());
  const Case cases[] = {{1000, 500, 1}, {10000, 5000, 1}, {10000, 5000, 6}, {10000, 5000, 0}, {50000, 5000, 0}};
  double oneThread = 0;
  for (const Case& c : cases) {
    double slowdown = 1;
    const double ms = RunCase(c, runs, withPeer, cores, &slowdown);
    if (c.iterations == 10000 && c.threads == 1) oneThread = ms;
    if (c.iterations == 10000 && c.threads == 6 && ms > 0) {
      // Six threads cannot gain more than six over how much the machine slows each of them.
      std::printf("  six threads %.2f times as fast as one (medians; goal 5 on six free processors); the machine's "
                  "slowing of cached work per thread leaves at most %.2f\n",
                  oneThread / ms, 6 / std::max(slowdown, 1e-9));
    }
  }
  std::printf("%s\n", bench::LoadText().c_str());
  return 0;
}
