// The operations on a chart window's panels and values, the names under which series and drawing
// objects are registered in the chart control, and the arithmetic of the chart view's scroll bar.
//
// Panels are kept in ascending number, 0 for the top panel, without gaps after every operation.
// A panel's values are kept in the order of (kind, sequence), compared as numbers: Price, Volume,
// Calculation, Indicator, line study, user text, and within one kind in the order added. The
// sequence is one process-wide counter, so the order holds however many values the process adds.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include "charts/ChartRecord.h"

namespace mv {

// Frees every panel's values and empties the panel list.
void FreeChartItems(ChartWindow& window);
// Adds `panel` (its height set by the caller) as the last panel, with the window's control host
// as its window and an empty value list. With `halve`, the new panel's height becomes 50 and
// every other panel's height is halved.
void AddChartPanel(ChartWindow& window, ChartPanel panel, bool halve);
// Gives the new panel half of panel n's height, which keeps the other half, and puts it
// directly above (`above`) or below panel n. 1 when panel n does not exist, else 0.
[[nodiscard]] int SplitChartPanel(ChartWindow& window, ChartPanel panel, int32_t n, bool above);
// Exchanges panel n with the one above (`up`) or below; the values go with their panels and
// every saved top becomes -1. Moving the top panel up or the bottom one down changes nothing.
void MoveChartPanel(ChartWindow& window, int32_t n, bool up);
// Removes panel n and gives its height to the others in equal parts.
void RemoveChartPanel(ChartWindow& window, int32_t n);
// Sets every panel's height to 100 divided by the panel count, in whole percent.
void EqualizeChartPanels(ChartWindow& window);

// Gives the value the next sequence number and adds it to the panel of that number. 1 when there
// is no such panel (nothing added), else 0.
[[nodiscard]] int AddChartValue(ChartWindow& window, int32_t panelNumber, ChartValue value);
// Removes the first value, panel by panel, whose series name equals `seriesName` (with case).
// 0 when a value was removed, 1 when none has that name.
[[nodiscard]] int RemoveChartValue(ChartWindow& window, std::string_view seriesName);
// Whether value a is drawn and stored before value b of the same panel.
bool ChartValueBefore(const ChartValue& a, const ChartValue& b);

// The series name of a symbol's price field with the given number (1 for the plain name), in
// capitals: the symbol with "." turned to blanks, then ".CLOSE" for the fields open, high, low
// and close, " VOLUME" for volume unless `dottedVolume` (then ".VOLUME"), ".<field>" for any other
// field and nothing for an empty one; numbers above 1 come as " (k)" after the symbol.
std::string FormatSeriesName(std::string_view symbol, std::string_view priceField, int number, bool dottedVolume);
// The first of FormatSeriesName's names (numbers 1, 2, ...) not yet in `used`, which it adds to
// `used`. Writes the name to `out` and returns its number.
int MakeUniqueSeriesName(std::unordered_set<std::string>& used, std::string_view symbol,
                         std::string_view priceField, std::string& out, bool dottedVolume);
// "<prefix> YYYYMMDDhhmmssmmm" of the local time, in capitals: the names of drawing objects.
std::string MakeTimestampName(std::string_view prefix);

// The chart view's horizontal scroll bar (control 1224) beside the chart control's record counts:
// records in view, all records and the first record in view (from 1).
struct ChartScrollBar {
  int minimum = 0;
  int maximum = 0;
  int position = 0;
  bool operator==(const ChartScrollBar&) const = default;
};
// Range 0 to (all - in view); position min(all - in view, first in view) - 1.
ChartScrollBar ResetChartScrollBar(int inView, int all, int firstInView);
// Range 0 to (all - in view); the thumb keeps its distance from the right end.
ChartScrollBar ResyncChartScrollBar(const ChartScrollBar& current, int inView, int all);

}  // namespace mv
