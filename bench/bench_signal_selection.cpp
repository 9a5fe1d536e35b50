// links: mv_signals mv_core
// The position selection of a signal run: 200,000 trades spread over 50,000 days (2,000 symbols,
// five systems, holding periods of 1 to 60 days, some still held), a portfolio of 20. Timed with
// and without the symbol and per-system limits; the goal is at most 20 ms. Prints the best and
// the median of 25 runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "signals/SignalSelection.h"

namespace {

using namespace mv;

constexpr int kTrades = 200000;
constexpr int kRuns = 25;

// The fixed seed gives the same lists on every run. Each trade goes into the list of its entry
// day's index (0 to 49,999), then 30 undated trades go into the next-day list, and every list is
// sorted.
SignalDayLists MakeDays(DayNumber firstDay) {
  std::mt19937 random(20240105);
  std::vector<std::string> symbols;
  for (int i = 0; i < 2000; ++i) symbols.push_back("SYM" + std::to_string(i));
  const char* systems[] = {"Breakout", "Pullback", "Momentum", "Gap Fade", "Trend"};
  SignalDayLists days(kSignalDayListCount);
  for (int n = 0; n < kTrades; ++n) {
    SignalTrade t;
    const int32_t entryIndex = static_cast<int32_t>(random() % 50000);
    const int32_t hold = 1 + static_cast<int32_t>(random() % 60);
    t.symbol = symbols[random() % symbols.size()];
    t.system = systems[random() % 5];
    t.sector = "All Securities";
    const int32_t priority = 1 + static_cast<int32_t>(random() % 3);
    const bool ranked = random() % 2 == 0;
    t.sortKey = MakeSignalSortKey(priority, t.symbol, ranked, (random() % 100000) / 100.0, true);
    t.entryDate = DayNumberToDateInt(firstDay + entryIndex);
    // A trade whose exit would pass index 49,999 is still held. For example, entry 49,980 with a
    // hold of 30 reaches 50,010. A quarter of held trades get kSignalExitNextDay and the rest get
    // 0.
    if (entryIndex + hold > 49999) {
      t.exitDate = random() % 4 == 0 ? kSignalExitNextDay : 0;
      t.held = 1;
    } else {
      // Closed trades exit hold days after entry, and about one in ten of them exits intraday.
      t.exitDate = DayNumberToDateInt(firstDay + entryIndex + hold);
      t.intradayExit = random() % 10 == 0 ? 1 : 0;
    }
    days[static_cast<size_t>(entryIndex)].push_back(std::move(t));
  }
  for (int n = 0; n < 30; ++n) {
    SignalTrade t;
    t.symbol = symbols[random() % symbols.size()];
    t.system = systems[random() % 5];
    t.sector = "All Securities";
    t.sortKey = MakeSignalSortKey(1, t.symbol, false, 0, true);
    days[kSignalNextDayIndex].push_back(std::move(t));
  }
  for (auto& list : days) SortSignalDayList(list);
  return days;
}

// Only the SelectSignalPositions call is inside the clock. The key count printed comes from the
// last run.
void Time(const char* what, const SignalDayLists& days, const SelectionSettings& settings) {
  std::vector<double> ms;
  size_t keys = 0;
  for (int run = 0; run < kRuns; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const std::set<SelectionKey> selected = SelectSignalPositions(days, settings);
    const auto stop = std::chrono::steady_clock::now();
    keys = selected.size();
    ms.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
  }
  std::sort(ms.begin(), ms.end());
  // After sorting, the front is the best run and index 12 of 25 is the median.
  std::printf("%-40s best %7.2f ms, median %7.2f ms (%d runs), %zu keys\n", what, ms.front(), ms[ms.size() / 2],
              kRuns, keys);
}

}  // namespace

int main() {
  const DayNumber runDay = DateIntToDayNumber(20240105);
  SelectionSettings settings;
  // Starting 49,999 days back makes day index 49,999 land exactly on runDay.
  settings.firstDay = runDay - 49999;
  settings.runDay = runDay;
  settings.portfolioSize = 20;
  const SignalDayLists days = MakeDays(settings.firstDay);
  std::printf("%d trades over 50,000 days, portfolio of 20\n", kTrades);
  Time("symbols reused, no maximum per system", days, settings);
  // The second timing keeps the first timing's settings and adds the symbol, per-system and
  // version-day limits.
  settings.noSymbolReuse = true;
  settings.maxPerSystem = 5;
  settings.versionDay = runDay - 20000;
  Time("no symbol reuse, at most 5 per system", days, settings);
  std::printf("  goal: at most 20 ms\n");
  return 0;
}
