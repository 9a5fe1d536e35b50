// The chart-settings slots of the analysis and portfolio charts: each chart kind draws with the
// colours, switches and scale side of one of nineteen slots (settings 222 to 236 and 256 of the
// system database, sequence = slot), which the "Chart Settings" dialog edits.
#pragma once

#include <cstdint>

namespace mv {

class ChartSurface;

constexpr int32_t kChartSlotCount = 19;

// One slot's settings: 222 to 236 and 256 of the system database, sequence = slot.
struct ChartSlotSettings {
  int32_t background = 0, foreground = 0, grid = 0, gradientTop = 0, gradientBottom = 0, zoom = 0;
  int32_t value[4] = {};  // value colours 1 to 4 (the fourth draws the base lines)
  bool titles = false, separators = false, borders = false, xGrid = false, yGrid = false;
  int32_t alignment = 0;  // 0 "Right", 1 "Left"
};
// The slot as the program holds it in memory (a slot outside 0 to 18 reads as slot 0).
ChartSlotSettings AnalysisChartSlot(int32_t slot);
// Gives the chart the slot's colours, switches and scale side.
void ApplySlotSettings(ChartSurface& surface, const ChartSlotSettings& s);

}  // namespace mv
