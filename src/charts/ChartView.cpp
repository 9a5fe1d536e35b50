/*
 * Turns a chart's settings and the view's client metrics into what the window layer applies.
 * ChartSettingsProperties maps settings to chart-control properties in a fixed order, and
 * LayoutChartView places each control from the client area, scaling lengths by the window's DPI.
 */
#include "charts/ChartView.h"

#include <algorithm>

#include "core/DpiScale.h"

namespace mv {

std::vector<ChartControlProperty> ChartSettingsProperties(const ChartSettings& s) {
  // flag turns any non-zero setting into 1; number passes the value through unchanged.
  auto flag = [](int id, int32_t on) { return ChartControlProperty{id, true, on != 0 ? 1 : 0}; };
  auto number = [](int id, int32_t value) { return ChartControlProperty{id, false, value}; };
  // The control draws candle outlines in the body colours when told -1: with three-dimensional
  // candles, or when the outline colours are the body colours anyway.
  const bool plainOutlines = s.threeDCandles != 0 ||
                             (s.outlineUpColour == s.upColour && s.downColour == s.outlineDownColour);
  // A non-zero scale alignment or scale type gives 1 and zero gives 2; the last property is always
  // 4.
  return {
      flag(11, s.threeDCandles),
      flag(8, s.displayTitles),
      flag(14, s.displayXGrid),
      flag(12, s.displayYGrid),
      flag(9, s.panelBorders),
      flag(5, s.panelSeparators),
      number(36, s.backgroundColour),
      number(37, s.foregroundColour),
      number(38, s.gridColour),
      number(21, s.gradientTopColour),
      number(22, s.gradientBottomColour),
      number(41, s.upColour),
      number(42, s.downColour),
      number(25, plainOutlines ? -1 : s.outlineUpColour),
      number(24, plainOutlines ? -1 : s.outlineDownColour),
      number(6, s.separatorColour),
      number(59, s.scaleAlignment != 0 ? 1 : 2),
      number(54, s.rightSpace),
      number(39, s.scaleType != 0 ? 1 : 2),
      number(2, 4),
  };
}

std::vector<ChartViewPlace> LayoutChartView(const ChartViewMetrics& m) {
  auto sx = [&](int v) { return ScaleLength(v, m.dpiX); };
  auto sy = [&](int v) { return ScaleLength(v, m.dpiY); };
  const int margin = sx(40), controlHeight = sy(20), top = m.top + sy(5);
  const int arrow = sx(28), equals = sx(18), minCombo = sx(50);
  // The two combos share what the row leaves after four arrows, the "=" button and fixed lengths,
  // each at least minCombo wide. If sx leaves 28, 18, 137 and 18 unchanged, a client 600 wide
  // gives (600 - 112 - 137 - 18 - 18) / 2 = 157.
  const int combo = std::max(minCombo, (m.right - 4 * arrow - sx(137) - m.left - equals - sx(18)) / 2);
  const bool row = !m.fixedSymbol;
  std::vector<ChartViewPlace> places;
  int x = m.left + margin;
  auto next = [&](int id, int width, int height) {
    places.push_back({id, row, x, top, width, height});
    x += width + 3;
  };
  next(1612, combo, sy(300));
  next(1245, arrow, controlHeight);
  next(1246, arrow, controlHeight);
  // The label sits lower than the other controls and is followed by its width only, with no
  // 3-pixel gap.
  places.push_back({1330, row, x, m.top + sy(7), sx(45), sy(14)});
  x += sx(45);
  next(1196, combo, sy(300));
  next(1243, arrow, controlHeight);
  next(1247, equals, controlHeight);
  next(1244, arrow, controlHeight);
  next(1372, sx(48), controlHeight);

  const int width = m.right - m.left;
  // The layout uses a height of at least 132 even when the client is smaller.
  const int height = std::max(m.bottom - m.top, 132);
  const int toolbar = m.toolbarHidden ? 0 : 26;
  // The scroll bar starts where the control host starts, so that it ends at the client's right
  // edge whether the toolbar is shown or not.
  places.push_back({1224, true, m.left + toolbar, m.top + height - m.scrollBarHeight, width - sx(toolbar),
                    m.scrollBarHeight});
  // For a fixed symbol the drawing area starts at the client's top, else below the top row.
  const int drawingTop = m.fixedSymbol ? m.top : m.top + sy(30);
  // The control host fills the height between the top row and the scroll bar.
  const int hostHeight = height - (drawingTop - m.top) - m.scrollBarHeight;
  places.push_back({1014, true, m.left + toolbar, drawingTop, width - sx(toolbar), hostHeight});
  // The toolbar is 24 wide at 2 from the left with the host's top and height, visible only when
  // the settings do not hide it.
  places.push_back({1021, !m.toolbarHidden, m.left + 2, drawingTop, 24, hostHeight});
  return places;
}

}  // namespace mv
