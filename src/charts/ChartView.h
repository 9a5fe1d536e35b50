// What the chart view's window layer applies: the chart control's display properties that a
// chart's settings give, in the order they are set, and the places of the view's controls for a
// client size.
#pragma once

#include <cstdint>
#include <vector>

#include "charts/ChartRecord.h"

namespace mv {

// One property of the chart control: its dispatch id and value, a boolean or a 32-bit integer.
struct ChartControlProperty {
  int dispatchId = 0;
  bool boolean = false;
  int32_t value = 0;
  bool operator==(const ChartControlProperty&) const = default;
};

// The twenty properties that show the settings, in the order they are set.
std::vector<ChartControlProperty> ChartSettingsProperties(const ChartSettings& settings);

// A control's place in the view's client area; for the two combos the height is the height of
// the opened list.
struct ChartViewPlace {
  int controlId = 0;
  bool visible = true;
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ChartViewPlace&) const = default;
};

struct ChartViewMetrics {
  int left = 0, top = 0, right = 0, bottom = 0;  // the client area
  int dpiX = 96, dpiY = 96;
  int scrollBarHeight = 17;  // the system's horizontal scroll bar height
  bool fixedSymbol = false;  // a chart tab showing one fixed symbol
  bool toolbarHidden = false;  // the line-study toolbar flag of the chart's settings
};

// The places of the top row (sector combo 1612, arrows 1245 and 1246, label 1330, symbol combo
// 1196, arrows 1243 and 1244 around "=" 1247, Help 1372), of the scroll bar 1224, the control
// host 1014 and the line-study toolbar 1021. The label "Sector:" (1329) keeps its place and is
// shown or hidden with the top row (hidden for a fixed symbol).
std::vector<ChartViewPlace> LayoutChartView(const ChartViewMetrics& metrics);

}  // namespace mv
