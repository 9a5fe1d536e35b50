#include "analysis/MonteCarlo.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <memory>
#include <cstdio>
#include <cstring>
#include <thread>

#include "analysis/ReportRows.h"
#include "core/Dates.h"
#include "core/EventSink.h"
#include "core/JobControl.h"
#include "core/Numbers.h"
#include "core/RandomSeed.h"
#include "core/Sleep.h"
#include "core/StartThread.h"
#include "core/Strings.h"
#include "db/DatabaseLock.h"
#include "db/TableRows.h"
#include "run/DayTradeStore.h"
#include "run/PositionSizing.h"
#include "run/TradeSettings.h"

namespace mv {
namespace {

constexpr size_t kMaxListText = 10999;
constexpr int kRepeatLimit = 50;
constexpr int kDrawRetries = 4;
constexpr int32_t kEventFlags = 128;
// Simulations replayed together under fixed sizing: each one's sums depend on each other, so
// several independent ones keep the processor busy while one waits for an addition.
constexpr int kLanes = 4;

// One pool trade: what a replay needs of it, prices as 32-bit floats.
struct PoolTrade {
  float entry;
  float exit;
  bool isShort;
  int32_t kind;
  double margin;
  double pointval;
  double lotsize;
  double exitrate;
  double entryrate;
};

// An entry or exit of a portfolio trade: key = date * 10 + 1 for an entry, date * 10 for an
// exit, so that on one date the exits come first.
struct TimelineEvent {
  int64_t key;
  int32_t order;  // reading order; among equal keys the later one comes first
  int32_t trade;  // the portfolio trade's number
  bool entry;
};

struct Slot {
  double money;
  double second;
  double c1;
  double c2;
};

struct Values {
  double annual;
  double profitable;
  double drawdown;
  double average;
};

bool BelongsToPortfolio(const TradeDetailRecord& d, int32_t size) {
  const char* flag = size >= 1 && size <= 20 ? d.port[size - 1] : d.port00;
  return flag[0] == '1';
}

uint64_t SplitMix(uint64_t& x) {
  uint64_t z = (x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

bool IsStock(int32_t kind) { return kind == SECURITY_KIND_STOCK || kind == SECURITY_KIND_MUTUAL_FUND; }

class Simulation {
 public:
  Simulation(const MonteCarloRequest& in, const TradeSettings& ts) : in_(in), ts_(ts) {}
  int Run(std::string* error);

 private:
  // One simulation's sums under fixed sizing, of its draws.
  struct FixedSums {
    double cash = 0;
    double percent = 0;
    int32_t wins = 0;
    int32_t losses = 0;
  };
  void AddTrade(const TradeDetailRecord& d, bool fromTable);
  Values Replay(int32_t iteration, std::vector<uint32_t>& draws, std::vector<Slot>& slots) const;
  // Under fixed sizing: simulations first .. first + count - 1 (count at most kLanes) into out.
  void ReplayFixed(int32_t first, int32_t count, std::vector<uint32_t> (&draws)[kLanes], Values* out) const;
  // Opens a position of the pool trade in the slot: its money, second value and commissions,
  // and what the opening does to the cash and the equity (nothing when it does not open).
  void Enter(const PoolTrade& p, Slot& s, double& cash, double& equity) const;
  // Closes the slot's position: the cash and equity change; returns the trade percent.
  double Exit(const PoolTrade& p, const Slot& s, double& cash, double& equity) const;
  void Precompute();
  void DrawTrades(int32_t iteration, std::vector<uint32_t>& draws) const;
  // The draws of simulations first .. first + kLanes - 1, those of each simulation the same as
  // DrawTrades gives it (only the first `count` are kept), and each one's sums under fixed
  // sizing.
  void DrawLanes(int32_t first, int32_t count, std::vector<uint32_t> (&draws)[kLanes], FixedSums* sums) const;
  int ReadRunFigures(std::string* error);
  void ReadPool();
  std::vector<Values> Simulate(int32_t iterations) const;
  MonteCarloSummary Summarise(const std::vector<Values>& values, int32_t iterations) const;
  void StoreLists(const std::vector<Values>& values, int32_t variable) const;

  const MonteCarloRequest& in_;
  const TradeSettings& ts_;
  uint64_t seed_ = 0;
  double start_ = 0;
  int32_t days_ = 0;
  std::vector<PoolTrade> pool_;
  std::vector<TimelineEvent> timeline_;
  int32_t tradeCount_ = 0;
  // Under fixed sizing, what each pool trade does to the account, split by what needs the
  // timeline's order: the equity change of its exit (place 2 * trade) and of its entry (place
  // 2 * trade + 1), walked in order for the drawdown; and its entry and exit together for the
  // sums (as the sums of a simulation of that one trade), which are taken as the trades are
  // drawn. A trade whose position does not open has an exit of zeros that counts neither as a
  // win nor as a loss. Both are empty without fixed sizing.
  std::vector<double> fixedEquity_;
  std::vector<FixedSums> fixedTrades_;
  FixedSums SumsOf(const std::vector<uint32_t>& draws) const;
  // The timeline in replay order, compact: trade number * 2, + 1 for an entry.
  std::vector<int32_t> events_;
  // Repeated-price guard of the table source.
  float lastEntry_ = 0;
  float lastExit_ = 0;
  int samePrices_ = 0;
  bool samePricesLogged_ = false;
};

void Simulation::AddTrade(const TradeDetailRecord& d, bool fromTable) {
  const bool member = BelongsToPortfolio(d, in_.PortfolioSize);
  if (member) {
    const int32_t n = tradeCount_++;
    timeline_.push_back({static_cast<int64_t>(d.buydate) * 10 + 1, static_cast<int32_t>(timeline_.size()), n, true});
    timeline_.push_back({static_cast<int64_t>(d.selldate) * 10, static_cast<int32_t>(timeline_.size()), n, false});
  }
  if (ts_.MonteCarloPortfolioTradesOnly && !member) return;
  PoolTrade p;
  p.entry = static_cast<float>(d.adjentry);
  p.exit = static_cast<float>(d.adjexit);
  p.isShort = d.ls[0] == 'S';
  p.kind = SecurityKindIndex(d.product);
  p.margin = d.margin;
  p.pointval = d.pointval;
  p.lotsize = d.lotsize;
  p.exitrate = d.exitrate;
  p.entryrate = d.entryrate;
  if (fromTable) {
    // Fifty trades in a row at the same prices are logged once; the trades are used as read.
    samePrices_ = p.entry == lastEntry_ && p.exit == lastExit_ ? samePrices_ + 1 : 0;
    if (samePrices_ == kRepeatLimit && !samePricesLogged_) {
      char text[200];
      std::snprintf(text, sizeof text,
                    "Fifty trades in a row contain identical buy and sell prices. PortSize=%d. Retrying %d times...",
                    in_.PortfolioSize, 0);
      LogEvent(kEventFlags, text);
      samePricesLogged_ = true;
    }
    lastEntry_ = p.entry;
    lastExit_ = p.exit;
  }
  pool_.push_back(p);
}

void Simulation::DrawTrades(int32_t iteration, std::vector<uint32_t>& draws) const {
  const auto poolCount = static_cast<uint32_t>(pool_.size());
  for (int retry = 0;; ++retry) {
    // A repeat draws from a stream of its own, so it does not give the same numbers again.
    MonteCarloStream stream(seed_ + static_cast<uint64_t>(retry) * 0x5851F42D4C957F2Dull,
                            static_cast<uint64_t>(iteration));
    int run = 0;
    bool repeated = false;
    for (size_t i = 0; i < draws.size(); ++i) {
      draws[i] = stream.Draw(poolCount);
      run = i > 0 && draws[i] == draws[i - 1] ? run + 1 : 0;
      if (run == kRepeatLimit && poolCount > 10 && iteration % 100 == 0) repeated = true;
    }
    if (!repeated || retry == kDrawRetries) return;
    char text[240];
    std::snprintf(text, sizeof text,
                  "getrandom returns same number fifty times in a row: %u, getrandom(0, %u). PortSize=%d. Retrying "
                  "%d times...",
                  draws.back(), poolCount - 1, in_.PortfolioSize, kDrawRetries - retry);
    LogEvent(kEventFlags, text);
    if (!JobStopRequested.load()) SleepMs(1000);
  }
}

void Simulation::DrawLanes(int32_t first, int32_t count, std::vector<uint32_t> (&draws)[kLanes],
                           FixedSums* sums) const {
  const auto poolCount = static_cast<uint32_t>(pool_.size());
  MonteCarloStream streams[kLanes] = {{seed_, static_cast<uint64_t>(first)},
                                      {seed_, static_cast<uint64_t>(first) + 1},
                                      {seed_, static_cast<uint64_t>(first) + 2},
                                      {seed_, static_cast<uint64_t>(first) + 3}};
  static_assert(kLanes == 4);
  const auto n = static_cast<size_t>(tradeCount_);
  const FixedSums* trades = fixedTrades_.data();
  FixedSums lane[kLanes];
  uint32_t* out[kLanes];
  for (int l = 0; l < kLanes; ++l) out[l] = draws[l].data();
  for (size_t i = 0; i < n; ++i) {
#pragma GCC unroll 4
    for (int l = 0; l < kLanes; ++l) {
      const uint32_t d = streams[l].Draw(poolCount);
      out[l][i] = d;
      const FixedSums& t = trades[d];
      lane[l].cash += t.cash;
      lane[l].percent += t.percent;
      lane[l].wins += t.wins;
      lane[l].losses += t.losses;
    }
  }
  for (int l = 0; l < count; ++l) sums[l] = lane[l];
  // A simulation whose draws DrawTrades would find repeated is drawn again by it, retries,
  // messages and all.
  for (int l = 0; l < count; ++l) {
    const int32_t iteration = first + l;
    if (poolCount <= 10 || iteration % 100 != 0) continue;
    const std::vector<uint32_t>& d = draws[l];
    int run = 0;
    bool repeated = false;
    for (size_t i = 1; i < n && !repeated; ++i) {
      run = d[i] == d[i - 1] ? run + 1 : 0;
      repeated = run == kRepeatLimit;
    }
    if (repeated) {
      DrawTrades(iteration, draws[l]);
      sums[l] = SumsOf(draws[l]);
    }
  }
}

Simulation::FixedSums Simulation::SumsOf(const std::vector<uint32_t>& draws) const {
  FixedSums sums;
  for (const uint32_t d : draws) {
    const FixedSums& t = fixedTrades_[d];
    sums.cash += t.cash;
    sums.percent += t.percent;
    sums.wins += t.wins;
    sums.losses += t.losses;
  }
  return sums;
}

void Simulation::Enter(const PoolTrade& p, Slot& s, double& cash, double& equity) const {
  const double e = p.entry;
  const int32_t k = p.kind;
  const int32_t shortStock = IsStock(k) && p.isShort ? 1 : 0;
  const double a = ts_.DisableDecimalQuantities
                       ? ComputePositionCost(equity, in_.PortfolioSize, in_.FixedSizing, shortStock, e, ts_, k,
                                             p.margin, p.entryrate, p.lotsize, 0, 0)
                       : ComputePositionAmount(equity, in_.PortfolioSize, in_.FixedSizing, ts_);
  s.money = s.second = 0;
  if (a <= ts_.EntryCommission[k]) return;
  double g = 0;
  if (IsStock(k) && p.isShort && ts_.ShortFullLeverage[0]) {
    g = ComputeMarginAmount(a, ts_.DisableDecimalQuantities, 1, e, ts_);
  } else if (IsStock(k) && !p.isShort && ts_.LongMarginDisabled[k] == 0 && ts_.LongFullLeverageDisabled[k] == 0) {
    g = ComputeMarginAmount(a, ts_.DisableDecimalQuantities, 0, e, ts_);
  }
  const double b = a + g;
  const double q =
      ComputeShares(b, e, &s.c1, &s.c2, 0, p.isShort ? 1 : 0, ts_, k, p.margin, p.entryrate, 0, p.lotsize);
  if (IsStock(k) && p.isShort) {
    s.money = b - s.c1;
    s.second = a;
    equity -= s.c1;
  } else if (IsStock(k)) {
    s.money = b - s.c1;
    s.second = a - s.c1;
    cash -= a;
    equity -= s.c1;
  } else if (q > 0) {
    s.money = a - s.c1;
    s.second = q;
    cash -= a;
    equity -= s.c1;
  }
}

double Simulation::Exit(const PoolTrade& p, const Slot& s, double& cash, double& equity) const {
  const double e = p.entry;
  const double x = p.exit;
  const int32_t k = p.kind;
  const double m = s.money;
  const double v = s.second;
  if (IsStock(k) && p.isShort) {
    const double r = m - s.c1 - s.c2 - SafeDivide(x * m, e);
    cash += r;
    equity += r + s.c1;
    return SafeDivide(r * 100, v);
  }
  if (IsStock(k)) {
    const double value = SafeDivide(x * m, e) - s.c2;
    cash += value - m + v;
    equity += value - m;
    return SafeDivide((value - m - s.c1) * 100, s.c1 + v);
  }
  const double move = p.isShort ? e - x : x - e;
  const double u = k == SECURITY_KIND_FUTURE ? v * move * p.pointval * p.lotsize - s.c2
                                             : SafeDivide(v * move * p.lotsize, p.exitrate) - s.c2;
  cash += m + u;
  equity += u;
  return SafeDivide((u - s.c1) * 100, s.c1 + m);
}

void Simulation::Precompute() {
  // Under fixed sizing a position's money does not depend on the equity: what each pool trade
  // does to the cash and the equity is worked out once, by the same steps a replay takes.
  fixedEquity_.clear();
  fixedTrades_.clear();
  if (!in_.FixedSizing) return;
  fixedEquity_.reserve(pool_.size() * 2);
  fixedTrades_.reserve(pool_.size());
  for (const PoolTrade& p : pool_) {
    double entryCash = 0, entryEquity = 0, exitCash = 0, exitEquity = 0;
    FixedSums sums;
    Slot s{};
    Enter(p, s, entryCash, entryEquity);
    if (s.money != 0) {
      sums.percent = Exit(p, s, exitCash, exitEquity);
      sums.wins = sums.percent >= 0 ? 1 : 0;
      sums.losses = 1 - sums.wins;
    }
    sums.cash = entryCash + exitCash;
    fixedEquity_.push_back(exitEquity);
    fixedEquity_.push_back(entryEquity);
    fixedTrades_.push_back(sums);
  }
}

// The sums of cash, percents, wins and losses need no timeline: they are taken as the trades
// are drawn, each trade's entry and exit at once (so they may differ from a replay in timeline
// order in the last bits of a double, never in a shown figure; adding the zeros of an
// exit that does not open changes no sum, none of them is ever -0). Only the drawdown follows
// the timeline: the walk adds each event's equity change, four simulations side by side, each
// one's own replay.
void Simulation::ReplayFixed(int32_t first, int32_t count, std::vector<uint32_t> (&draws)[kLanes],
                             Values* out) const {
  FixedSums sums[kLanes];
  DrawLanes(first, count, draws, sums);
  double equity[kLanes];
  double peak[kLanes];
  double maxDrawdown[kLanes];
  const uint32_t* drawn[kLanes];
  for (int l = 0; l < kLanes; ++l) {
    equity[l] = peak[l] = start_;
    maxDrawdown[l] = 0;
    drawn[l] = draws[l].data();
  }
  const double* table = fixedEquity_.data();
  for (const int32_t event : events_) {
    const auto trade = static_cast<size_t>(event >> 1);
    const auto side = static_cast<uint32_t>(event & 1);
#pragma GCC unroll 4
    for (int l = 0; l < kLanes; ++l) {
      equity[l] += table[drawn[l][trade] * 2 + side];
      // The peak never falls below the positive starting equity, so a deeper drawdown is found
      // by a multiplication and divided only when it is; a rise above the peak is no drawdown.
      const double drop = (peak[l] - equity[l]) * 100;
      if (drop > maxDrawdown[l] * peak[l]) [[unlikely]] maxDrawdown[l] = std::max(maxDrawdown[l], drop / peak[l]);
      peak[l] = std::max(peak[l], equity[l]);
    }
  }
  for (int l = 0; l < count; ++l) {
    Values& v = out[l];
    const FixedSums& sum = sums[l];
    const double cash = start_ + sum.cash;
    v.annual = SafeDivide(SafeDivide((cash - start_) * 100, start_) * 365, days_);
    v.profitable = SafeDivide(sum.wins, sum.wins + sum.losses) * 100;
    v.drawdown = maxDrawdown[l];
    v.average = SafeDivide(sum.percent, sum.wins + sum.losses);
  }
}

Values Simulation::Replay(int32_t iteration, std::vector<uint32_t>& draws, std::vector<Slot>& slots) const {
  Values v{0, 0, 0, 0};
  if (tradeCount_ == 0 || pool_.empty()) return v;
  DrawTrades(iteration, draws);
  double equity = start_;
  double cash = start_;
  double peak = start_;
  double maxDrawdown = 0;
  double percentSum = 0;
  int32_t wins = 0;
  int32_t losses = 0;
  for (const TimelineEvent& ev : timeline_) {
    Slot& s = slots[static_cast<size_t>(ev.trade)];
    const PoolTrade& p = pool_[draws[static_cast<size_t>(ev.trade)]];
    if (ev.entry) {
      Enter(p, s, cash, equity);
    } else if (s.money != 0) {
      const double percent = Exit(p, s, cash, equity);
      percentSum += percent;
      ++(percent >= 0 ? wins : losses);
    }
    if (equity > peak) {
      peak = equity;
    } else if (equity < peak) {
      maxDrawdown = std::max(maxDrawdown, SafeDivide((peak - equity) * 100, peak));
    }
  }
  v.annual = SafeDivide(SafeDivide((cash - start_) * 100, start_) * 365, days_);
  v.profitable = SafeDivide(wins, wins + losses) * 100;
  v.drawdown = maxDrawdown;
  v.average = SafeDivide(percentSum, wins + losses);
  return v;
}

int Simulation::Run(std::string* error) {
  if (ReadRunFigures(error) != 0) return 1;
  ReadPool();
  Precompute();
  events_.clear();
  for (const TimelineEvent& ev : timeline_) events_.push_back(ev.trade * 2 + (ev.entry ? 1 : 0));

  const int32_t iterations = std::max(ts_.MonteCarloIterations, 0);
  const std::vector<Values> values = Simulate(iterations);
  const MonteCarloSummary summary = Summarise(values, iterations);
  if (in_.Summary) *in_.Summary = summary;
  if (in_.NoRows) return 0;

  const int32_t variable = in_.FixedSizing ? 0 : 1;
  StoreLists(values, variable);
  std::string text;
  WriteSummaryRow(summary, text);
  return InsertReportRow(in_.Handle, {REPORT_MC_SUMMARY_FIXED + variable, 0, 0, in_.PortfolioSize}, text, error) == 0
             ? 0
             : 1;
}

// The run's days and starting equity (from the given report and settings, else the report
// table's rows) and the seed. 0, or 1 with the error when a row is missing.
int Simulation::ReadRunFigures(std::string* error) {
  ReportRecord report;
  if (in_.Report) {
    report = *in_.Report;
  } else {
    std::string text;
    if (ReadReportRow(in_.Handle, {REPORT_TRADES, 0, 0, in_.PortfolioSize}, text, error) != 0) {
      if (error && error->empty()) *error = "No trades report of portfolio size " + std::to_string(in_.PortfolioSize);
      return 1;
    }
    ParseReportRecordRow(text, report);
  }
  DayNumber firstDay = 0;
  DayNumber lastDay = 0;
  if (in_.RunSettings) {
    firstDay = in_.RunSettings->FirstDay;
    lastDay = in_.RunSettings->LastDay;
  } else {
    std::string text;
    if (ReadReportRow(in_.Handle, {REPORT_RUN_SETTINGS, 0, 0, 0}, text, error) != 0) {
      if (error && error->empty()) *error = "No run settings row";
      return 1;
    }
    auto settings = std::make_unique<RunSettingsRecord>();
    ParseSettingsRow(text, *settings);
    firstDay = settings->FirstDay;
    lastDay = settings->LastDay;
  }
  days_ = lastDay - firstDay + 1;
  start_ = report.InitEquity;
  seed_ = in_.Seed != 0 ? in_.Seed : NextRandomSeed();
  return 0;
}

// The pool and the timeline, in one reading of the trades.
void Simulation::ReadPool() {
  if (in_.FromMemory) {
    for (int32_t i = RunDayTradeStore.NextSlot(0); i < kDaySlotCount; i = RunDayTradeStore.NextSlot(i + 1)) {
      for (const std::unique_ptr<TradeRecord>& t : RunDayTradeStore.Slot(i)->trades) AddTrade(t->Detail, false);
    }
  } else {
    auto row = std::make_unique<TradeDetailRecord>();
    DatabaseLockGuard lock;
    ForEachTableRow(in_.Handle, TABLE_DTL, row.get(), [&] {
      AddTrade(*row, true);
      return true;
    });
  }
  std::stable_sort(timeline_.begin(), timeline_.end(), [](const TimelineEvent& a, const TimelineEvent& b) {
    return a.key != b.key ? a.key < b.key : a.order > b.order;
  });
}

// The simulations, spread over threads; each value lands in its simulation's place.
std::vector<Values> Simulation::Simulate(int32_t iterations) const {
  std::vector<Values> values(static_cast<size_t>(iterations));
  int32_t threads = in_.Threads > 0 ? in_.Threads : std::min<int32_t>(8, AllowedProcessorCount());
  threads = std::clamp(threads, 1, std::max(iterations, 1));
  const bool fixed = !fixedTrades_.empty() && start_ > 0 && tradeCount_ > 0;
  auto work = [&](int32_t from, int32_t to) {
    if (fixed) {
      std::vector<uint32_t> draws[kLanes];
      for (std::vector<uint32_t>& d : draws) d.resize(static_cast<size_t>(tradeCount_));
      for (int32_t i = from; i < to; i += kLanes) {
        ReplayFixed(i, std::min(kLanes, to - i), draws, &values[static_cast<size_t>(i)]);
      }
      return;
    }
    std::vector<uint32_t> draws(static_cast<size_t>(tradeCount_));
    std::vector<Slot> slots(static_cast<size_t>(tradeCount_));
    for (int32_t i = from; i < to; ++i) values[static_cast<size_t>(i)] = Replay(i, draws, slots);
  };
  if (threads == 1 || static_cast<int64_t>(iterations) * tradeCount_ < 20000) {
    work(0, iterations);
  } else {
    // The simulations are handed out in blocks as the threads free up, so that a thread slowed
    // by other work on its processor holds up no other. A block is at most about a millisecond
    // of work, and smaller as the simulations left run out, so that the threads end together.
    const int64_t largest = std::clamp<int64_t>(250000 / std::max<int64_t>(tradeCount_, 1) / kLanes * kLanes, kLanes, 512);
    std::atomic<int32_t> next{0};
    auto take = [&] {
      int32_t from = next.load(std::memory_order_relaxed);
      for (;;) {
        if (from >= iterations) return;
        const int64_t share = (iterations - from) / (static_cast<int64_t>(threads) * 4) / kLanes * kLanes;
        const auto block = static_cast<int32_t>(std::clamp<int64_t>(share, kLanes, largest));
        if (!next.compare_exchange_weak(from, from + block, std::memory_order_relaxed)) continue;
        work(from, std::min(iterations, from + block));
        from = next.load(std::memory_order_relaxed);
      }
    };
    std::vector<std::thread> pool;
    for (int32_t t = 1; t < threads; ++t) pool.emplace_back(take);
    take();
    for (std::thread& t : pool) t.join();
  }
  return values;
}

// The averages of the simulations' values.
MonteCarloSummary Simulation::Summarise(const std::vector<Values>& values, int32_t iterations) const {
  MonteCarloSummary summary{};
  summary.Iterations = iterations;
  summary.TradeCount = tradeCount_;
  summary.PoolCount = static_cast<int32_t>(pool_.size());
  double sums[4] = {0, 0, 0, 0};
  for (const Values& v : values) {
    sums[0] += v.annual;
    sums[1] += v.drawdown;
    sums[2] += v.profitable;
    sums[3] += v.average;
  }
  summary.AvgAnnReturn = SafeDivide(sums[0], iterations);
  summary.AvgDrawdown = SafeDivide(sums[1], iterations);
  summary.AvgPctProfitable = SafeDivide(sums[2], iterations);
  summary.AvgTradePct = SafeDivide(sums[3], iterations);
  return summary;
}

// Each value's list, sorted, in report rows of the list's kind.
void Simulation::StoreLists(const std::vector<Values>& values, int32_t variable) const {
  const struct {
    int32_t kind;
    double Values::*field;
  } lists[] = {{REPORT_MC_RETURNS_FIXED, &Values::annual},
               {REPORT_MC_PROFITABLE_FIXED, &Values::profitable},
               {REPORT_MC_DRAWDOWN_FIXED, &Values::drawdown},
               {REPORT_MC_TRADE_FIXED, &Values::average}};
  for (const auto& list : lists) {
    std::vector<double> column;
    column.reserve(values.size());
    for (const Values& v : values) column.push_back(v.*(list.field));
    const std::vector<std::string> texts = MonteCarloListTexts(std::move(column));
    for (size_t chunk = 0; chunk < texts.size(); ++chunk) {
      std::string ignored;
      // A list chunk that cannot be stored is left out; the summary row tells of a failure.
      (void)InsertReportRow(in_.Handle, {list.kind + variable, static_cast<int32_t>(chunk), 0, in_.PortfolioSize},
                            texts[chunk], &ignored);
    }
  }}

}  // namespace

MonteCarloStream::MonteCarloStream(uint64_t seed, uint64_t iteration) {
  uint64_t x = seed ^ (iteration * 0xD1B54A32D192ED03ull);
  for (uint64_t& s : state_) s = SplitMix(x);
}

std::string MonteCarloValueText(double value) {
  std::string s = FormatFixed(value, 2);
  TrimLeadingChar(s, '0');
  return s;
}

std::vector<std::string> MonteCarloListTexts(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::vector<std::string> texts;
  std::string current;
  for (double v : values) {
    const std::string item = MonteCarloValueText(v) + ",";
    if (current.size() + item.size() > kMaxListText) {
      texts.push_back(current);
      current.clear();
    }
    current += item;
  }
  if (!current.empty()) texts.push_back(current);
  return texts;
}

int RunMonteCarlo(const MonteCarloRequest& request, std::string* error) {
  if (error) error->clear();
  Simulation simulation(request, request.Settings ? *request.Settings : RunTradeSettings);
  return simulation.Run(error);
}

}  // namespace mv
