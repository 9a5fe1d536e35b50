// The window-independent half of the Event Viewer: its window texts, where the columns, the
// column titles and the buttons go, where the window opens and when the list follows a new
// line. The log behind it, and the colour of a line, are in core/EventLog.h.
#pragma once

#include <cstdint>

namespace mv {

inline constexpr const char* kEventViewerClass = "Morvelandium_EventViewer";
inline constexpr const char* kEventViewerTitle = "Event Viewer";
inline constexpr const char* kEventViewerExportText = "&Export";
inline constexpr const char* kEventViewerClearText = "&Clear";
inline constexpr const char* kEventViewerHelpText = "&Help";
constexpr int kEventViewerHelpTopic = 10209;
// Main-window command that opens the Event Viewer or brings it forward.
constexpr int CMD_EVENT_VIEWER = 32822;
// Width in pixels over which the list scrolls sideways.
constexpr int kEventViewerListExtent = 1500;

// Background of the button bar (RGB 212, 208, 200) as 0x00BBGGRR.
constexpr uint32_t kEventViewerBarColour = 0xC8D0D4;

// Where the parts of a line go, in pixels from the line's left edge. The positions are
// those of a 96 dpi layout scaled to the screen; fonts wider than the layout was made for
// push the columns right so that nothing overlaps.
struct EventLineColumns {
  int dateRight = 0;  // the date is right-aligned here
  int timeLeft = 0;
  int textLeft = 0;
};
EventLineColumns LayoutEventLineColumns(int dpiX, int dateTextWidth, int timeTextWidth);

// Height of one list line: 15 pixels at 96 dpi, or the font's line height plus 2 when taller.
int EventViewerItemHeight(int dpiY, int fontLineHeight);

// The button bar: full width, its height; the titles "Date", "Time" and "Description"; the
// three buttons of equal size one pixel below the top, side by side at the right.
struct EventViewerBarLayout {
  int height = 0;
  int titleDateX = 0;
  int titleTimeX = 0;
  int titleTextX = 0;
  int buttonY = 1;
  int exportX = 0;
  int clearX = 0;
  int helpX = 0;
};
EventViewerBarLayout LayoutEventViewerBar(int width, int buttonWidth, int buttonHeight, int dpiX,
                                          int dpiY, const EventLineColumns& columns);

// Where the viewer opens: the lower half of the MDI area, full width.
struct ChildPlacement {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};
ChildPlacement EventViewerPlacement(int clientWidth, int clientHeight);

// Whether the list scrolls to show a new line: when the viewer is minimised, or when the user
// was looking at the end of the list.
bool FollowNewEventLine(int newIndex, int topIndex, int visibleLines, bool minimised);

}  // namespace mv
