/*
 * Keeps a chart window's panel list and each panel's value list in order, and builds the names
 * that the chart control knows series and drawings by. The panel operations rely on a panel's
 * number equalling its position in the vector. Every insert, swap or erase therefore ends with
 * Renumber, which lets MoveChartPanel index the vector by number directly. Values are placed by
 * binary search with ChartValueBefore, which needs each value list to be sorted already. The
 * scroll bar helpers are plain arithmetic on the control's record counts.
 */
#include "charts/ChartPanels.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <utility>

#include "core/Clock.h"
#include "core/Strings.h"

namespace mv {

namespace {

// The process-wide running number of values added to panels.
int64_t nextSequence = 0;

// Restores the rule that each panel's number equals its position, after an insert, swap or erase
// has shifted positions.
void Renumber(ChartWindow& window) {
  for (size_t i = 0; i < window.panels.size(); ++i) window.panels[i].number = static_cast<int32_t>(i);
}

// Searches by the stored number rather than by index, so it also works while numbers and positions
// disagree; null when no panel carries the number.
ChartPanel* FindPanel(ChartWindow& window, int32_t number) {
  for (ChartPanel& panel : window.panels) {
    if (panel.number == number) return &panel;
  }
  return nullptr;
}

}  // namespace

void FreeChartItems(ChartWindow& window) { window.panels.clear(); }

void AddChartPanel(ChartWindow& window, ChartPanel panel, bool halve) {
  // The old size is the position the panel takes after push_back, so the numbering stays gapless
  // without a Renumber.
  panel.number = static_cast<int32_t>(window.panels.size());
  panel.reserved = 0;
  panel.window = window.controlWindow;
  panel.values.clear();
  if (halve) {
    panel.height = 50;
    // Halving runs before the push, so only the existing panels shrink: 60 and 40 become 30 and
    // 20, leaving 50 for the new panel.
    for (ChartPanel& other : window.panels) other.height /= 2;
  }
  window.panels.push_back(std::move(panel));
}

int SplitChartPanel(ChartWindow& window, ChartPanel panel, int32_t n, bool above) {
  ChartPanel* old = FindPanel(window, n);
  if (old == nullptr) return 1;
  old->height /= 2;
  panel.height = old->height;
  // Inserting before the first panel whose number reaches this value puts the new panel before
  // panel n (above), or before panel n+1 or at the end (below). Renumber then removes the
  // duplicate number this creates.
  panel.number = above ? n : n + 1;
  panel.reserved = 0;
  panel.window = window.controlWindow;
  panel.values.clear();
  const auto at = std::find_if(window.panels.begin(), window.panels.end(),
                               [&](const ChartPanel& p) { return p.number >= panel.number; });
  window.panels.insert(at, std::move(panel));
  Renumber(window);
  return 0;
}

void MoveChartPanel(ChartWindow& window, int32_t n, bool up) {
  const int32_t other = up ? n - 1 : n + 1;
  const int32_t count = static_cast<int32_t>(window.panels.size());
  if (n < 0 || n >= count || other < 0 || other >= count) return;
  // Because numbers equal positions, n and other index the vector directly; heights and values
  // move with their panels.
  std::swap(window.panels[n], window.panels[other]);
  Renumber(window);
  // Saved edges no longer match the new order. Marking them unknown makes the next series load lay
  // the panels out from their heights.
  for (ChartPanel& panel : window.panels) panel.savedTop = -1;
}

void RemoveChartPanel(ChartWindow& window, int32_t n) {
  const auto at = std::find_if(window.panels.begin(), window.panels.end(),
                               [&](const ChartPanel& p) { return p.number == n; });
  if (at == window.panels.end()) return;
  const double removed = at->height;
  window.panels.erase(at);
  Renumber(window);
  if (window.panels.empty()) return;
  // Removing a panel of 20 from 50, 30 and 20 gives 10 to each remaining panel, so they become 60
  // and 40.
  const double share = removed / static_cast<double>(window.panels.size());
  for (ChartPanel& panel : window.panels) panel.height += share;
}

void EqualizeChartPanels(ChartWindow& window) {
  if (window.panels.empty()) return;
  // Integer division drops the remainder: with three panels each gets 33, which is 99 in all.
  const int share = 100 / static_cast<int>(window.panels.size());
  for (ChartPanel& panel : window.panels) panel.height = share;
}

bool ChartValueBefore(const ChartValue& a, const ChartValue& b) {
  return a.kind != b.kind ? a.kind < b.kind : a.sequence < b.sequence;
}

int AddChartValue(ChartWindow& window, int32_t panelNumber, ChartValue value) {
  ChartPanel* panel = FindPanel(window, panelNumber);
  if (panel == nullptr) return 1;
  value.sequence = nextSequence++;
  // upper_bound places the value after every value that does not compare greater. Its sequence
  // exceeds every earlier one, so it lands after the last value of its kind and before the first
  // value of a higher kind.
  const auto at = std::upper_bound(panel->values.begin(), panel->values.end(), value, ChartValueBefore);
  panel->values.insert(at, std::move(value));
  return 0;
}

int RemoveChartValue(ChartWindow& window, std::string_view seriesName) {
  for (ChartPanel& panel : window.panels) {
    const auto at = std::find_if(panel.values.begin(), panel.values.end(),
                                 [&](const ChartValue& v) { return v.seriesName == seriesName; });
    if (at != panel.values.end()) {
      panel.values.erase(at);
      return 0;
    }
  }
  return 1;
}

std::string FormatSeriesName(std::string_view symbol, std::string_view priceField, int number, bool dottedVolume) {
  std::string base(symbol);
  std::replace(base.begin(), base.end(), '.', ' ');
  const bool price = priceField == "open" || priceField == "high" || priceField == "low" || priceField == "close";
  const std::string suffix = price ? "close" : std::string(priceField);
  std::string name = base;
  if (number > 1) name += " (" + std::to_string(number) + ")";
  // The symbol "ABC.D" with field "high" and number 2 gives "ABC D (2).CLOSE". With field "volume"
  // and dottedVolume false it gives "ABC D VOLUME".
  if (!suffix.empty()) name += (suffix == "volume" && !dottedVolume ? " " : ".") + suffix;
  return ToUpperAscii(name);
}

int MakeUniqueSeriesName(std::unordered_set<std::string>& used, std::string_view symbol,
                         std::string_view priceField, std::string& out, bool dottedVolume) {
  // Every number above 1 yields a different name, so the loop stops at the first unused one. The
  // insert both tests for the name and claims it.
  for (int number = 1;; ++number) {
    std::string name = FormatSeriesName(symbol, priceField, number, dottedVolume);
    if (used.insert(name).second) {
      out = std::move(name);
      return number;
    }
  }
}

std::string MakeTimestampName(std::string_view prefix) {
  const LocalTime now = LocalNow();
  char stamp[40];
  // The leading blank separates prefix and stamp; the blank plus 18 digits fit well within the
  // 40-byte buffer.
  std::snprintf(stamp, sizeof stamp, " %04d%02d%02d%02d%02d%02d%03d", now.year, now.month, now.day, now.hour,
                now.minute, now.second, now.millisecond);
  return ToUpperAscii(std::string(prefix) + stamp);
}

ChartScrollBar ResetChartScrollBar(int inView, int all, int firstInView) {
  ChartScrollBar bar;
  bar.maximum = all - inView;
  // With 50 records in view out of 200 and the first in view at 101, the maximum is 150 and the
  // position is 100, the first in view counted from 0.
  bar.position = std::min(all - inView, firstInView) - 1;
  return bar;
}

ChartScrollBar ResyncChartScrollBar(const ChartScrollBar& current, int inView, int all) {
  ChartScrollBar bar;
  bar.maximum = all - inView;
  // Keeps the distance maximum minus position: from maximum 150 and position 100 (distance 50), a
  // new total of 210 gives maximum 160 and position 110.
  bar.position = bar.maximum - (current.maximum - current.position);
  return bar;
}

}  // namespace mv
