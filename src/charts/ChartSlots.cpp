/*
 * Reads one chart-settings slot out of the in-memory system values and pushes it onto a chart
 * surface. AnalysisChartSlot copies the slot's sixteen integers by position, and ApplySlotSettings
 * then sets the surface's colours, switches and scale side, so a slot is read first and applied
 * after.
 */
#include "charts/ChartSlots.h"

#include "charts/ChartSurface.h"
#include "shell/SystemValues.h"

namespace mv {

ChartSlotSettings AnalysisChartSlot(int32_t slot) {
  // A slot outside 0 to 18 is read as slot 0, so the table is never indexed past its end.
  if (slot < 0 || slot >= kChartSlotCount) slot = 0;
  const auto values = CurrentSystemValues();
  const int32_t* v = values->AnalysisCharts[slot].value;
  // The order of kAnalysisChartSettingIds: 222 to 229, 256, 230 to 236.
  ChartSlotSettings s;
  s.background = v[0];
  s.foreground = v[1];
  s.grid = v[2];
  s.gradientTop = v[3];
  s.gradientBottom = v[4];
  s.zoom = v[5];
  s.value[0] = v[6];
  s.value[1] = v[7];
  s.value[2] = v[8];
  s.value[3] = v[9];
  s.titles = v[10] != 0;
  s.separators = v[11] != 0;
  s.borders = v[12] != 0;
  s.xGrid = v[13] != 0;
  s.yGrid = v[14] != 0;
  s.alignment = v[15];
  return s;
}

void ApplySlotSettings(ChartSurface& surface, const ChartSlotSettings& s) {
  surface.setBackgroundColor(s.background);
  surface.setForegroundColor(s.foreground);
  surface.setGridColor(s.grid);
  surface.setGradientTopColor(s.gradientTop);
  surface.setGradientBottomColor(s.gradientBottom);
  surface.setPanelSeparators(s.separators);
  surface.setDisplayTitles(s.titles);
  surface.setPanelBorders(s.borders);
  surface.setXGrid(s.xGrid);
  surface.setYGrid(s.yGrid);
  surface.setProp54(0);
  // Stored 1 ("Left") becomes surface side 1; 0 and any other value become side 2, the right.
  surface.setScaleAlignment(s.alignment == 1 ? 1 : 2);
}

}  // namespace mv
