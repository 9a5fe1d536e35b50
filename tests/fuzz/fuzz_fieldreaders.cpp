// links: mv_core
// Every field reader walks any text to its end: the cursor stays inside the text, each call
// moves it forward until the end is reached, the end is reported and stays reported, and no
// field holds more than the text (or the size bound) allows. The comment and macro helpers
// get the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/Strings.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const char delimiter = static_cast<char>(data[0]);
  const size_t bound = data[1] % 16;
  const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
  const size_t end = text.find('\0') == std::string::npos ? text.size() : text.find('\0');

  for (int reader = 0; reader < 7; ++reader) {
    mv::FieldCursor cursor = -1;
    std::string out;
    for (size_t calls = 0; calls <= text.size() + 2; ++calls) {
      const mv::FieldCursor before = cursor;
      const bool atEnd = before >= 0 && static_cast<size_t>(before) >= end;
      int r = 0;
      switch (reader) {
        case 0: r = mv::NextField(text, out, cursor, delimiter); break;
        case 1: r = mv::NextFieldRaw(text, out, cursor, delimiter); break;
        case 2: r = mv::NextFieldBounded(text, out, cursor, delimiter, bound); break;
        case 3: r = mv::NextFieldQuoted(text, out, cursor, delimiter, bound); break;
        case 4: r = mv::NextFieldUnquoted(text, out, cursor, delimiter, bound); break;
        case 5: r = mv::NextFieldNested(text, out, cursor, delimiter); break;
        default: r = mv::NextFieldEscaped(text, out, cursor, delimiter); break;
      }
      Check(r == 0 || r == 1);
      Check(cursor >= 0 && static_cast<size_t>(cursor) <= end);
      Check(out.size() <= end);
      if (reader >= 2 && reader <= 4) Check(out.size() <= (bound == 0 ? 0 : bound - 1));
      // Once the end is reached it stays reported; before that every call moves on.
      if (atEnd) Check(cursor == before && out.empty() && r == 1);
      else Check(cursor > before);
    }
    Check(static_cast<size_t>(cursor) == end);
  }

  std::string stripped;
  mv::StripFormulaComments(text, stripped, data[1] & 1, bound);
  Check(stripped.size() <= end);
  mv::HasHashComment(text);
  mv::HasTrailingLineComment(text);
  mv::MatchCallPrefix(text, "mov(", 4);
  mv::MatchCallOpening(text, "mov(", 4);

  std::string macro = text;
  mv::strmacro(macro, "$a", "$a$a");
  std::string except = text;
  mv::ReplaceMacroExceptSymbol(except, "$a", "x");
  std::string renamed = text;
  mv::ReplaceSymbolArgument(renamed, "ibm", "MSFT");
  std::string safe = text;
  mv::MakeSafeFileName(safe);
  return 0;
}
