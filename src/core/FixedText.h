// Texts in the fixed character fields of plain records. A text longer than its
// field is cut to the field's width less the terminating zero, never inside a UTF-8 sequence, and
// the bytes after it are zeroed, so a record's bytes depend only on its values.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "core/Strings.h"

namespace mv {

template <size_t N>
void CopyFixedText(char (&field)[N], std::string_view text) {
  static_assert(N > 0);
  const size_t end = text.find('\0');
  if (end != std::string_view::npos) text = text.substr(0, end);
  const std::string_view cut = CutUtf8(text, N - 1);
  std::memset(field, 0, N);
  std::memcpy(field, cut.data(), cut.size());
}

// The text of a fixed field: up to its first zero, or the whole field when it holds none.
template <size_t N>
std::string_view FixedText(const char (&field)[N]) {
  const void* zero = std::memchr(field, 0, N);
  return std::string_view(field, zero ? static_cast<const char*>(zero) - field : N);
}

}  // namespace mv
