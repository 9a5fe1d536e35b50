// Layout lengths are written for a screen of 96 pixels per inch; these helpers turn them into
// pixels for the screen the program runs on (ScreenDpiX / ScreenDpiY, recorded at start-up).
#pragma once

namespace mv {

// A length at 96 pixels per inch scaled to `dpi` and rounded to the nearest pixel, the sign
// kept: (|w| x dpi + 48) / 96.
int ScaleLength(int w, int dpi);

// a scaled to `dpi`, plus the allowance b once for every full 24 pixels per inch that the
// vertical resolution `dpiY` lies above 96 (the allowance is scaled too).
int ScaleForDpi(int a, int b, int dpi, int dpiY);

// The same for the recorded screen: across (ScreenDpiX) and down (ScreenDpiY).
int ScaleForDpiX(int a, int b = 0);
int ScaleForDpiY(int a, int b = 0);

}  // namespace mv
