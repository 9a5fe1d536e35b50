// The Processor window's layout choices that depend on the screen and the window's width: the
// compact layout of a screen less than 768 pixels high (shorter status area and formula views)
// and the buttons of the button row that a narrow window leaves out.
#pragma once

namespace mv {

struct ProcessorLayout {
  bool compact = false;
  int formulaHeight = 0;      // pixels, each of the entry and exit views
  bool showResults = true;
  bool showHelp = true;
};

// For a screen `screenHeight` pixels high and a client area `clientWidth` pixels wide, with
// the screen's resolution `dpiX` x `dpiY`.
ProcessorLayout ChooseProcessorLayout(int screenHeight, int clientWidth, int dpiX, int dpiY);

}  // namespace mv
