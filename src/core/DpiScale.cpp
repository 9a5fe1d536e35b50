/*
 * Turns lengths written for 96 pixels per inch into screen pixels: ScaleForDpi(10, 4, 144, 144)
 * gives 15 + ScaleLength(8, 144) = 15 + 12 = 27.
 */
#include "core/DpiScale.h"

#include <cstdlib>

#include "core/AppState.h"

namespace mv {

int ScaleLength(int w, int dpi) {
  int scaled = (std::abs(w) * dpi + 48) / 96;
  return w < 0 ? -scaled : scaled;
}

int ScaleForDpi(int a, int b, int dpi, int dpiY) {
  int steps = (dpiY - 96) / 24;
  return ScaleLength(a, dpi) + ScaleLength(b * steps, dpi);
}

int ScaleForDpiX(int a, int b) { return ScaleForDpi(a, b, ScreenDpiX.load(), ScreenDpiY.load()); }

int ScaleForDpiY(int a, int b) { return ScaleForDpi(a, b, ScreenDpiY.load(), ScreenDpiY.load()); }

}  // namespace mv
