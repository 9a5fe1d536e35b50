/*
 * Turns dpi, font measurements and window sizes into Event Viewer pixel positions; the line
 * columns also place the bar's column titles.
 */
#include "core/EventViewerLayout.h"

#include <algorithm>

#include "core/DpiScale.h"

namespace mv {

EventLineColumns LayoutEventLineColumns(int dpiX, int dateTextWidth, int timeTextWidth) {
  EventLineColumns c;
  c.dateRight = std::max(ScaleLength(50, dpiX), ScaleLength(3, dpiX) + dateTextWidth);
  c.timeLeft = std::max(ScaleLength(55, dpiX), c.dateRight + ScaleLength(5, dpiX));
  c.textLeft = std::max(ScaleLength(105, dpiX), c.timeLeft + timeTextWidth + ScaleLength(10, dpiX));
  return c;
}

int EventViewerItemHeight(int dpiY, int fontLineHeight) {
  return std::max(ScaleLength(15, dpiY), fontLineHeight + 2);
}

EventViewerBarLayout LayoutEventViewerBar(int width, int buttonWidth, int buttonHeight, int dpiX,
                                          int dpiY, const EventLineColumns& columns) {
  EventViewerBarLayout bar;
  bar.height = std::max(ScaleLength(25, dpiY), buttonHeight + 2);
  bar.titleDateX = ScaleLength(3, dpiX);
  bar.titleTimeX = columns.timeLeft;
  bar.titleTextX = columns.textLeft;
  // Buttons are laid out against at least ScaleForDpi(325, 45, dpiX, dpiY), so in a narrower
  // window they run off the right edge rather than the left.
  int right = std::max(width, ScaleForDpi(325, 45, dpiX, dpiY));
  bar.helpX = right - buttonWidth - 3;
  bar.clearX = bar.helpX - buttonWidth;
  bar.exportX = bar.clearX - buttonWidth;
  return bar;
}

ChildPlacement EventViewerPlacement(int clientWidth, int clientHeight) {
  // An odd height gives the extra pixel to the viewer: height 301 opens it at y 150, 151 high.
  return {0, clientHeight / 2, clientWidth, clientHeight - clientHeight / 2};
}

bool FollowNewEventLine(int newIndex, int topIndex, int visibleLines, bool minimised) {
  // With top 10 and 20 visible lines, new index 30 is followed and 31 is not.
  return minimised || newIndex - topIndex < visibleLines + 1;
}

}  // namespace mv
