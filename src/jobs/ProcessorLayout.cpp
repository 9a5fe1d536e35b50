#include "jobs/ProcessorLayout.h"

#include <algorithm>

#include "core/DpiScale.h"

namespace mv {

ProcessorLayout ChooseProcessorLayout(int screenHeight, int clientWidth, int dpiX, int dpiY) {
  ProcessorLayout layout;
  layout.compact = screenHeight < 768;
  layout.formulaHeight = ScaleLength(layout.compact ? 65 : 130, dpiY);
  // The client area counts at least as wide as the narrowest layout.
  const int width = std::max(clientWidth, ScaleForDpi(264, 10, dpiX, dpiY));
  layout.showResults = width >= ScaleForDpi(423, 20, dpiX, dpiY);
  layout.showHelp = width >= ScaleForDpi(343, 20, dpiX, dpiY);
  return layout;
}

}  // namespace mv
