// The chart values that need the formula language, worked out over a chart's bars: a
// calculation (one formula at every bar) and an indicator (entry and exit strings with their
// order types, walked as a one-position trading simulation whose fills come from the run
// engine's own fill functions, so a chart marks the bars a back-test trades on). Beside them
// three helpers of series loading: the marker code of an indicator marker, the cutting of a
// flat tail of bars and the alignment of another symbol's bars to the chart's dates.
//
// Placeholders in chart formulas: "$index1" to "$index3" become the Results Database's index
// symbols (a placeholder whose symbol is not set stays as written) and "$cursector" the sector
// the chart shows, in double quotes with "/" turned to blanks. Both are matched with case.
//
// Main thread (each call makes its own evaluation context).
#pragma once

#include <cstdint>
#include <string>

#include "charts/ChartRecord.h"
#include "core/LinkList.h"
#include "prices/PriceFile.h"

namespace mv {

// The mark bytes of the mark arrays and the valid flags.
inline constexpr uint8_t kChartMark = 'Y';

// The formula text with the index and sector placeholders resolved. `indexSymbols` holds the
// symbols of $index1 to $index3 (empty when not set).
std::string ResolveChartPlaceholders(std::string text, const std::string indexSymbols[3], const std::string& sector);
// The sector text "$cursector" stands for: the name in double quotes, every "/" a blank.
std::string ChartSectorText(const std::string& sectorName);

// Evaluates the value's formula at every bar: values[i] its result, valid[i] kChartMark when the
// bar's evaluation flagged no error, else 0. An empty formula, or one that does not compile,
// gives 0 and no valid bar. `fundamentalsOf` names the security whose fundamentals are read;
// `dates` is handed to the formula evaluation (its date list). Returns 0.
int EvaluateChartCalculation(const ChartWindow& window, const ChartValue& value, const Prices* bars, int32_t count,
                             double* values, uint8_t* valid, int32_t fundamentalsOf, LinkList* dates);

// Marks with kChartMark the bars on which the indicator's entries and exits stand, in arrays of
// at least `count` bytes that the caller cleared. A formula that does not compile shows its
// error text in a box titled "Error" (owner: the chart's host window) and marks nothing. The
// fills use CurrentTradeSettings. `unused` plays no part. Returns 0.
int EvaluateChartIndicator(const ChartWindow& window, const ChartValue& value, const void* unused, const Prices* bars,
                           int32_t count, uint8_t* entries, uint8_t* exits, int32_t fundamentalsOf, LinkList* dates);

// The code of an indicator marker's image: 100-136 without text, 200-236 with text on the long
// side, 300-336 with text on the short side. `buySellText` 1 shows the text.
int MarkerColorCode(int32_t colour, int exit, int32_t buySellText, int32_t isShort);

// Cuts a flat tail: when the last k >= 20 bars all have the open, high, low and close of the
// last bar, the count becomes count - k + 20. A series that is flat from its first bar keeps
// every bar.
void TrimRepeatedTrailingBars(const Prices* bars, int32_t& count);

// Lays the other series onto the chart's dates, from the newest chart bar back: out[i] is the
// other bar of chart bar i's date; a chart date the other series lacks carries the next earlier
// bar of the other series that does fall on a chart date (its date included); a chart date with
// no such bar before it gives a zero bar. Other bars on dates the chart lacks are passed over.
// `out` holds `chartCount` bars. Both series are in ascending date order.
void AlignSeriesToDates(const Prices* chart, int32_t chartCount, const Prices* other, int32_t otherCount, Prices* out);

}  // namespace mv
