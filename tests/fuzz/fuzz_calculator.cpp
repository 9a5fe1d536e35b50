// links: mv_core
// Any text given to the calculator ends with a code and a value: no crash, no read past the
// text, and a value of 0 whenever the code is not 0.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/Calculator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy so that any read past the text is caught.
  std::string text(reinterpret_cast<const char*>(data), size);
  double result = -1;
  int code = mv::EvaluateArithmetic(text, result);
  if (code != 0 && code != 2 && code != 7 && code != 8 && code != 9) std::abort();
  if (code != 0 && result != 0) std::abort();
  if (!std::isfinite(result)) std::abort();
  return 0;
}
