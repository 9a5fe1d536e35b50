// The values of a stored chart text (field data of table cht) as a list of items, and the
// chart text built again from them, so that a value's formulas and alternate symbol can be
// corrected without changing anything else of the chart. A chart text is a run of panels,
// each ended by ";": ten header fields each ended by "|", then the panel's values, each 23
// fields joined by ":" and ended by "|".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mv {

// One plotted value of a chart (the 23 fields of its text in order).
struct ChartValue {
  int32_t kind = 0;  // 0 Price, 1 Volume, 2 Calculation, 3 Indicator, 4 line study, 5 user text
  int32_t alternate = 0;
  std::string alternateText;
  std::string title;
  int32_t displayType = 0;
  int32_t reserved = 0;
  int32_t lineColour = 0;
  std::string formula;
  std::string entry;
  std::string exit;
  int32_t entryColour = 0;
  int32_t exitColour = 0;
  std::string snapText;
  int32_t reservedFlag = 0;
  int32_t allDates = 0;
  int32_t lineWeight = 0;
  std::string orderTypes;
  int32_t tradeDates = 0;
  int32_t buySellText = 1;
  int32_t shortSide = 0;
  int32_t oscillator = 0;
  int32_t downColour = 255;
  int32_t zeroColour = 0;
  // Kept in memory only, never stored: the running number given when the value is added to a
  // panel (it orders the values of one kind), and the value's series name in the chart control.
  int64_t sequence = 0;
  std::string seriesName;
};

// One item of a parsed chart text: a header field (its raw text), "VALUE" with its value, or
// "SEPARATOR" at the end of a panel.
struct ChartItem {
  std::string text;
  std::unique_ptr<ChartValue> value;
};

// Splits a chart text into items. Field 19 read as 0 becomes 1, an empty field 22 becomes 255,
// an empty field 23 stays 0.
std::vector<ChartItem> ParseChartValues(const std::string& chartText);
// The escapes of the texts a chart text carries inside its fields (the symbol shown and value
// fields 3, 8, 9, 10 and 17): ";" becomes "#$7$#", then ":" becomes "%&3&%", then "|" becomes
// "*@5@*". Unescaping undoes them in the same order.
std::string EscapeChartText(std::string text);
std::string UnescapeChartText(std::string text);
// One value text (its fields at ":"; fields after the 23rd are ignored) with the defaults of
// ParseChartValues. `zeroColourGiven`, when given, tells whether field 23 held any text.
ChartValue ParseChartValue(const std::string& text, bool* zeroColourGiven = nullptr);
// One value in the chart text form, escapes included, ended by "|".
std::string FormatChartValue(const ChartValue& value);
// The chart text of the items: ";" for a separator, the formatted value for a value and the
// header field's text followed by "|" for every other item.
std::string BuildChartText(const std::vector<ChartItem>& items);

}  // namespace mv
