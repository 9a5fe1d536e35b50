// The chart text: the stored form of a whole chart in field data of table cht, which the
// component importer writes too, so every field keeps its place and form.
//
// For each panel, in panel order: a header of ten fields each ended by "|", the panel's values
// (FormatChartValue, each ended by "|"), then ";". The first panel's header is
//   number|height|19 - zoom position|sector|symbol (escaped)|settings text|0|0|0|0|
// and every later one number|height|0|0|0|0|0|0|0|0|, heights with six decimals. The settings
// text holds the 36 ChartSettings positions joined by ":" (27 integers, 6 numbers with six
// decimals, 3 integers).
#pragma once

#include <string>
#include <vector>

#include "charts/ChartRecord.h"

namespace mv {

// The largest chart text field data holds.
constexpr size_t kMaxChartTextLength = 9999;

// One position of the settings text: its member (an integer or a number) and the numbered setting
// of the system database that gives a new window its value (0 for none).
struct ChartSettingField {
  int position;
  int32_t ChartSettings::*integer;
  double ChartSettings::*number;
  int32_t setting;
};
// The 36 positions in stored order.
const std::vector<ChartSettingField>& ChartSettingFields();

// The settings text of the first header.
std::string FormatChartSettings(const ChartSettings& settings);
// Reads a settings text into `settings`: positions 1 to 22, 24, 35 and 36 are always assigned
// (a missing field reads 0, position 24 of 0 becomes 100), positions 23, 25 and 26 only when
// they hold more than blanks, positions 27 to 34 only when not empty. A text of exactly "0"
// changes nothing.
void ParseChartSettings(const std::string& text, ChartSettings& settings);

// The chart text of the window's panels with the heights they hold.
std::string FormatChartText(const ChartWindow& window);

// Adds the panels and values of a chart text to the window (LoadChart's reading): panels are
// numbered in reading order, a height of 0 becomes 5; the first header sets the zoom position,
// the settings (unless "0") and, when no chart switch is under way, selects the stored sector and
// symbol in the view's combos. A value's empty field 23 takes the window's grid colour.
void ReadChartText(WindowHandle owner, const std::string& text, ChartWindow& window);

}  // namespace mv
