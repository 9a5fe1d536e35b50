// links: mv_core
// Undoing the exchange-file escapes of any field, with either reader, never crashes, and the
// text never grows (every escape is replaced by something shorter or of the same length).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/Strings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  for (bool all : {false, true}) {
    std::string copy = text;
    mv::UndoExchangeEscapes(copy, all);
    if (copy.size() > text.size()) std::abort();
  }
  if (size == 0) return 0;
  const char delimiter = static_cast<char>(data[0]);
  const std::string_view body(text.data() + 1, text.size() - 1);
  std::string out;
  size_t capacity = 0;
  for (int reader = 0; reader < 3; ++reader) {
    mv::FieldCursor cursor = -1;
    for (size_t calls = 0; calls <= body.size() + 2; ++calls) {
      int r = reader == 0   ? mv::NextFieldEscapedBasic(body, out, cursor, delimiter)
              : reader == 1 ? mv::NextFieldEscaped(body, out, cursor, delimiter)
                            : mv::NextFieldEscapedAlloc(body, out, capacity, cursor, delimiter);
      if (out.size() > body.size()) std::abort();
      if (cursor < 0 || static_cast<size_t>(cursor) > body.size()) std::abort();
      if (r != 0 && r != 1) std::abort();
    }
  }
  return 0;
}
