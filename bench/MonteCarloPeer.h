// What the Monte Carlo benchmarks hand their numpy peer (montecarlo_numpy.py) besides the
// pool of trades. Header-only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace mv::bench {

// The timeline the peer replays: each trade's entry and exit (DateInts, by trade number) as
// events in date order, an exit before an entry of the same day and otherwise the later-made
// event first; one "trade entry-flag" line each.
inline void WriteTradeTimeline(const std::string& path, const std::vector<std::pair<int32_t, int32_t>>& trades) {
  struct Event {
    int64_t key;
    int32_t order;
    int32_t trade;
    int entry;
  };
  std::vector<Event> events;
  for (size_t i = 0; i < trades.size(); ++i) {
    const auto trade = static_cast<int32_t>(i);
    events.push_back({static_cast<int64_t>(trades[i].first) * 10 + 1, static_cast<int32_t>(events.size()), trade, 1});
    events.push_back({static_cast<int64_t>(trades[i].second) * 10, static_cast<int32_t>(events.size()), trade, 0});
  }
  std::stable_sort(events.begin(), events.end(),
                   [](const Event& a, const Event& b) { return a.key != b.key ? a.key < b.key : a.order > b.order; });
  std::ofstream timeline(path);
  for (const Event& e : events) timeline << e.trade << ' ' << e.entry << '\n';
}

}  // namespace mv::bench
