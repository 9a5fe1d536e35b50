// What the benchmarks that time our side and a peer in turns share: the least and the median of
// a series of runs, the ratio of each pair of runs, and the machine's load. Header-only.
#pragma once

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace mv::bench {

struct Spread {
  double min = 0;
  double median = 0;
};

// The least and the median of the values (the mean of the middle two of an even count).
inline Spread SpreadOf(std::vector<double> values) {
  Spread s;
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  s.min = values.front();
  s.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return s;
}

// The runs of two sides taken in turns (ours, the peer's, ours, ...), in milliseconds.
struct InterleavedRuns {
  std::vector<double> ours;
  std::vector<double> peer;

  // "ours min A median B ms, <peer> min C median D ms: x E min, x F median" where E and F are
  // the least and the median of the runs' ratios, the peer's time over ours (the runs taken
  // together); when ours is the slower at the median, "; ours takes G-H times as long" follows,
  // the same ratios turned over, so that a large slowness keeps its digits.
  std::string Text(const char* peerName) const {
    std::vector<double> ratios, inverse;
    for (size_t i = 0; i < std::min(ours.size(), peer.size()); ++i) {
      if (ours[i] > 0) ratios.push_back(peer[i] / ours[i]);
      if (peer[i] > 0) inverse.push_back(ours[i] / peer[i]);
    }
    const Spread o = SpreadOf(ours);
    const Spread p = SpreadOf(peer);
    const Spread r = SpreadOf(ratios);
    char text[400];
    int used = std::snprintf(text, sizeof text,
                             "ours min %.1f median %.1f ms, %s min %.1f median %.1f ms: x%.2f min, x%.2f median", o.min,
                             o.median, peerName, p.min, p.median, r.min, r.median);
    if (!ratios.empty() && r.median < 1 && used > 0 && static_cast<size_t>(used) < sizeof text) {
      const Spread v = SpreadOf(inverse);
      std::snprintf(text + used, sizeof text - used, "; ours takes %.2f-%.2f times as long", v.min, v.median);
    }
    return text;
  }
};

// The load averages of the last 1, 5 and 15 minutes as /proc/loadavg gives them.
inline std::string LoadText() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return "load " + one + " " + five + " " + fifteen;
}

}  // namespace mv::bench
