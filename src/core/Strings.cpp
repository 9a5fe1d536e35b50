/*
 * Text helpers for delimiter-separated records, macro substitution in formula texts, formula
 * comments and ASCII case-insensitive comparison. The field readers share a cursor that starts at
 * -1 and moves from the character that ended one field onto the first character of the next.
 * BeginField classifies what stands there and CopyField copies the field under the reader's
 * options, so each reader differs only in its options and its result rule. Positions past the end
 * and any embedded NUL read as the end of the text, as in a terminated C string.
 */
#include "core/Strings.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/AppState.h"
#include "core/EventSink.h"

namespace mv {
namespace {

// The character at a position; 0 past the end, so that a std::string behaves like a
// terminated C text (an embedded NUL ends it as well).
char CharAt(std::string_view text, int64_t pos) {
  // Negative positions and positions at or past the size both read as 0, the end marker.
  if (pos < 0 || static_cast<uint64_t>(pos) >= text.size()) return 0;
  return text[static_cast<size_t>(pos)];
}

// The text up to its first NUL.
std::string_view CText(std::string_view text) {
  size_t nul = text.find('\0');
  return nul == std::string_view::npos ? text : text.substr(0, nul);
}

// Moves the cursor onto the first character of the next field. False when the cursor already
// stands on the end of the text: the previous field ended it and nothing more may be read.
bool StepCursor(std::string_view text, FieldCursor& cursor) {
  // Any cursor below -1 is treated as -1, the position before the first field.
  if (cursor < -1) cursor = -1;
  // Trace of "a,b" with ',': from -1 the cursor reaches 0, "a" is copied, and it stops on the
  // comma at 1. The next call steps to 2, copies "b" and stops at 3, the end. A third call finds
  // the end under the cursor and reports no field.
  if (cursor >= 0 && CharAt(text, cursor) == 0) return false;
  // At the largest cursor value the step is refused instead of overflowing.
  if (cursor == std::numeric_limits<FieldCursor>::max()) return false;
  ++cursor;
  return true;
}

bool IsLineBlank(char c) { return c == ' ' || c == '\r' || c == '\n'; }

// How a field was ended, for the readers' own result rules.
enum class FieldStart { End, Delimiter, LineFeed, Text };

// Common start of every reader: steps the cursor and tells what stands there.
FieldStart BeginField(std::string_view text, std::string& out, FieldCursor& cursor, char delimiter,
                      bool stopsAtLf) {
  // The output is emptied even when no field follows, so a failed read never leaves the previous
  // field behind.
  out.clear();
  if (!StepCursor(text, cursor)) return FieldStart::End;
  char c = CharAt(text, cursor);
  if (c == 0) return FieldStart::End;
  if (c == delimiter) return FieldStart::Delimiter;
  if (stopsAtLf && c == '\n') return FieldStart::LineFeed;
  return FieldStart::Text;
}

// Copies up to the delimiter, an LF (when stopsAtLf) or the end; with quotes/nesting the
// delimiter counts only outside double quotes (and outside parentheses). Copies at most
// `limit` characters but moves the cursor over the whole field. Returns whether every copied
// character was a blank.
struct CopyOptions {
  bool stopsAtLf = true;
  bool quotes = false;
  bool copyQuotes = true;
  bool nested = false;
  size_t limit = std::string::npos;
};

bool CopyField(std::string_view text, std::string& out, FieldCursor& cursor, char delimiter,
               const CopyOptions& opt) {
  bool allBlank = true;
  bool inQuotes = false;
  int depth = 0;
  for (;;) {
    char c = CharAt(text, cursor);
    if (c == 0) break;
    if (opt.stopsAtLf && c == '\n') break;
    // The delimiter ends the field only outside quotes and, for nested reads, only at parenthesis
    // depth 0.
    if (c == delimiter && !inQuotes && depth == 0) break;
    bool copy = true;
    // Nested reads also track quotes even without the quotes option; copyQuotes defaults to true,
    // so those quotes are kept.
    if (c == '"' && (opt.quotes || opt.nested)) {
      inQuotes = !inQuotes;
      copy = opt.copyQuotes;
    } else if (opt.nested && !inQuotes) {
      if (c == '(') ++depth;
      else if (c == ')' && depth > 0) --depth;
    }
    // Characters beyond the limit are skipped but still walked over, so the cursor always ends at
    // the field's end; only copied characters decide the blank result, and only ' ' counts as
    // blank.
    if (copy && out.size() < opt.limit) {
      out += c;
      if (c != ' ') allBlank = false;
    }
    if (cursor == std::numeric_limits<FieldCursor>::max()) break;
    ++cursor;
  }
  return allBlank;
}

// Sizes count a terminating byte as a C buffer does: size 10 allows 9 characters, and size 0
// allows none.
size_t LimitOf(size_t size) { return size == 0 ? 0 : size - 1; }

// The result rule shared by the bounded and the escaped readers.
int BoundedResult(FieldStart start, bool allBlank) {
  // An empty field before a delimiter is a valid read (0); the end or an LF gives 1, and so does a
  // field of only blanks, e.g. "  ," yields 1 with out = "  ".
  if (start == FieldStart::Delimiter) return 0;
  if (start != FieldStart::Text) return 1;
  return allBlank ? 1 : 0;
}

int ReadBounded(std::string_view text, std::string& out, FieldCursor& cursor, char delimiter,
                const CopyOptions& opt) {
  FieldStart start = BeginField(text, out, cursor, delimiter, opt.stopsAtLf);
  bool allBlank = true;
  if (start == FieldStart::Text) allBlank = CopyField(text, out, cursor, delimiter, opt);
  return BoundedResult(start, allBlank);
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  size_t pos = 0;
  // The search resumes after the inserted text, so a replacement that contains `from` is not
  // replaced again: "a" → "aa" on "a" gives "aa".
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    pos += to.size();
  }
}

// The shared body of strmacro and ReplaceMacroExceptSymbol.
int ReplaceMacro(std::string& text, std::string_view macro, std::string_view replacement,
                 bool skipSymbolArgument) {
  // An empty macro would match everywhere, so it replaces nothing.
  if (macro.empty()) return 0;
  int count = 0;
  size_t from = 0;
  size_t pos;
  while ((pos = FindTextNoCase(text, macro, from)) != std::string::npos) {
    // A hit is skipped when blanks, "(", blanks and "symbol" in any case come before it, so
    // "Symbol( $X" keeps its $X.
    if (skipSymbolArgument) {
      int64_t q = static_cast<int64_t>(pos) - 1;
      while (q >= 0 && IsLineBlank(text[q])) --q;
      if (q >= 0 && text[q] == '(') {
        --q;
        while (q >= 0 && IsLineBlank(text[q])) --q;
        if (q >= 5 && EqualsNoCase(std::string_view(text).substr(q - 5, 6), "symbol")) {
          from = pos + macro.size();
          continue;
        }
      }
    }
    text.replace(pos, macro.size(), replacement);
    ++count;
    // The search continues behind the replacement, so a replacement containing the macro is not
    // expanded again.
    from = pos + replacement.size();
  }
  return count;
}

}  // namespace

// --- Field readers ---

int NextField(std::string_view text, std::string& out, FieldCursor& cursor, char delimiter) {
  // An LF or the end in the first position gives 1; a delimiter there gives 0 with an empty field.
  FieldStart start = BeginField(text, out, cursor, delimiter, true);
  if (start == FieldStart::End || start == FieldStart::LineFeed) return 1;
  if (start == FieldStart::Text) CopyField(text, out, cursor, delimiter, CopyOptions{});
  return 0;
}

int NextFieldRaw(std::string_view text, std::string& out, FieldCursor& cursor, char delimiter) {
  // LF is an ordinary character here, so the result is 1 only at the end of the text.
  FieldStart start = BeginField(text, out, cursor, delimiter, false);
  if (start == FieldStart::End) return 1;
  CopyOptions opt;
  opt.stopsAtLf = false;
  if (start == FieldStart::Text) CopyField(text, out, cursor, delimiter, opt);
  return 0;
}

int NextFieldBounded(std::string_view text, std::string& out, FieldCursor& cursor, char delimiter,
                     size_t size) {
  CopyOptions opt;
  // The copy is cut to size - 1 characters, and the result follows BoundedResult.
  opt.limit = LimitOf(size);
  return ReadBounded(text, out, cursor, delimiter, opt);
}

int NextFieldQuoted(std::string_view text, std::string& out, FieldCursor& cursor, char delimiter,
                    size_t size) {
  CopyOptions opt;
  opt.limit = LimitOf(size);
  // The delimiter is ignored inside double quotes, and the quotes stay in the output.
  opt.quotes = true;
  return ReadBounded(text, out, cursor, delimiter, opt);
}

int NextFieldUnquoted(std::string_view text, std::string& out, FieldCursor& cursor,
                      char delimiter, size_t size) {
  CopyOptions opt;
  opt.limit = LimitOf(size);
  opt.quotes = true;
  // Quotes still shield the delimiter but are not copied: "\"a,b\",c" with ',' gives a,b.
  opt.copyQuotes = false;
  return ReadBounded(text, out, cursor, delimiter, opt);
}

int NextFieldNested(std::string_view text, std::string& out, FieldCursor& cursor, char delimiter) {
  FieldStart start = BeginField(text, out, cursor, delimiter, true);
  // Anything but a text start gives 1, and so does a field that is all blanks after copying.
  if (start != FieldStart::Text) return 1;
  CopyOptions opt;
  opt.nested = true;
  return CopyField(text, out, cursor, delimiter, opt) ? 1 : 0;
}

// Control bytes already in the text become CR, LF and tab first; the tokens are replaced
// afterwards, so the bytes they produce remain 0x07, 0x08 and 0x0C after this call.
void UndoExchangeEscapes(std::string& text, bool all) {
  ReplaceChar(text, '\x07', '\r');
  ReplaceChar(text, '\x08', '\n');
  ReplaceChar(text, '\x0C', '\t');
  ReplaceAll(text, "(&^*%#!)", "\x07");
  ReplaceAll(text, "[%&`?>|]", "\x08");
  ReplaceAll(text, "{&)!>$~}", "\x0C");
  // The full form also restores "^" and "~" from their tokens.
  if (all) {
    ReplaceAll(text, "$%(@!*&#", "^");
    ReplaceAll(text, "%)**@&$(", "~");
  }
}

int NextFieldEscapedBasic(std::string_view text, std::string& out, FieldCursor& cursor,
                          char delimiter) {
  int result = ReadBounded(text, out, cursor, delimiter, CopyOptions{});
  UndoExchangeEscapes(out, false);
  return result;
}

int NextFieldEscaped(std::string_view text, std::string& out, FieldCursor& cursor,
                     char delimiter) {
  int result = ReadBounded(text, out, cursor, delimiter, CopyOptions{});
  UndoExchangeEscapes(out, true);
  return result;
}

int NextFieldEscapedAlloc(std::string_view text, std::string& out, size_t& capacity,
                          FieldCursor& cursor, char delimiter) {
  // The capacity starts at 1000 and grows by 1000 while fewer than 10 bytes would remain behind
  // the field; capacity 1000 with a 995-character field becomes 2000. It is measured before the
  // escapes shrink the text.
  constexpr size_t kStep = 1000;
  if (capacity == 0) capacity = kStep;
  int result = ReadBounded(text, out, cursor, delimiter, CopyOptions{});
  // The work buffer grows in steps while fewer than 10 bytes are left behind the field.
  while (capacity - std::min(capacity, out.size()) < 10) capacity += kStep;
  out.reserve(capacity);
  UndoExchangeEscapes(out, true);
  return result;
}

// --- Macro substitution ---

int strmacro(std::string& text, std::string_view macro, std::string_view replacement) {
  // With debug code H, a macro still found case-sensitively after replacement, e.g. because the
  // replacement contains it, is logged.
  int count = ReplaceMacro(text, macro, replacement, false);
  if (!macro.empty() && !DebugCode.empty() && DebugCode[0] == 'H' &&
      text.find(macro) != std::string::npos) {
    LogEvent(EVENT_INFO, "Failure in strmacro - macro still existing in string");
  }
  return count;
}

int ReplaceMacroExceptSymbol(std::string& text, std::string_view macro,
                             std::string_view replacement) {
  return ReplaceMacro(text, macro, replacement, true);
}

// Only the first 35 characters after "symbol(" and its blanks are searched for the comma that ends
// the first argument; an argument with no comma in that window is left alone.
int ReplaceSymbolArgument(std::string& text, std::string_view oldName, std::string_view newName) {
  constexpr size_t kWindow = 35;
  int count = 0;
  size_t from = 0;
  size_t pos;
  while ((pos = FindTextNoCase(text, "symbol", from)) != std::string::npos) {
    size_t q = pos + 6;
    // The search resumes right after "symbol", so a word not followed by "(" does not stop the
    // scan.
    from = q;
    while (q < text.size() && IsLineBlank(text[q])) ++q;
    if (q >= text.size() || text[q] != '(') continue;
    ++q;
    while (q < text.size() && IsLineBlank(text[q])) ++q;
    const size_t argStart = q;
    from = argStart;
    std::string window = text.substr(argStart, kWindow);
    size_t comma = window.find(',');
    if (comma == std::string::npos) continue;
    window.resize(comma);
    RemoveChar(window, '\r');
    RemoveChar(window, '\n');
    TrimTrailingChar(window, ' ');
    // The candidate is compared case-insensitively after removing CR and LF and trailing blanks,
    // so "symbol( EURUSD , 1)" matches "eurusd".
    if (!EqualsNoCase(window, oldName)) continue;
    // Exactly oldName.size() characters at the argument start are replaced, which keeps any blanks
    // before the comma.
    text.replace(argStart, oldName.size(), newName);
    ++count;
    from = argStart + newName.size();
  }
  return count;
}

// --- Comments of formula texts ---

int StripFormulaComments(std::string_view source, std::string& destination, int fold,
                         size_t maximum) {
  enum class State { Code, Line, Block, Hash, Quote };
  std::string& out = destination;
  out.clear();
  const std::string_view src = CText(source);
  auto endsInBlank = [&] { return !out.empty() && out.back() == ' '; };
  State state = State::Code;
  for (size_t i = 0; i < src.size(); ++i) {
    const char c = src[i];
    const char next = i + 1 < src.size() ? src[i + 1] : '\0';
    // A tab is handled before the state is examined, so in every state it adds at most one blank,
    // never at the start and never after another blank.
    if (c == '\t') {
      if (!out.empty() && !endsInBlank()) out += ' ';
      continue;
    }
    switch (state) {
      case State::Line:
        if (c != '\r' && c != '\n') continue;
        // The CR or LF that ends a line comment drops through and is copied.
        state = State::Code;  // the line end itself is kept
        break;
      case State::Block:
        if (c == '*' && next == '/') {
          state = State::Code;
          ++i;
        }
        continue;
      case State::Hash:
        if (c == '#' && next == '/') {
          state = State::Code;
          ++i;
        }
        continue;
      case State::Code:
        if (c == '/' && next == '/') {
          state = State::Line;
          ++i;
          continue;
        }
        // The "*" (or "#") of the opener is looked at again as a possible closer, so that
        // "/*/" and "/#/" are complete comments.
        if (c == '/' && next == '*') {
          state = State::Block;
          continue;
        }
        if (c == '/' && next == '#') {
          state = State::Hash;
          continue;
        }
        if (c == '"') state = State::Quote;
        break;
      case State::Quote:
        if (c == '"') state = State::Code;
        break;
    }
    char put = c;
    // Folding turns line ends into one blank, drops blanks at the start, and collapses runs of
    // blanks outside quotes: "a  \r\n b" becomes "a b".
    if (fold) {
      if (c == '\r' || c == '\n') {
        if (out.empty() || endsInBlank()) continue;
        put = ' ';
      } else if (c == ' ') {
        if (out.empty()) continue;
        if (state != State::Quote && endsInBlank()) continue;
      }
    }
    out += put;
    // Copying stops once the output reaches `maximum` characters; 0 means no limit.
    if (maximum > 0 && out.size() >= maximum) break;
  }
  return 0;
}

int HasHashComment(std::string_view text) {
  enum class State { Code, Line, Block, Quote };
  const std::string_view t = CText(text);
  State state = State::Code;
  for (size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    const char next = i + 1 < t.size() ? t[i + 1] : '\0';
    switch (state) {
      case State::Code:
        if (c == '"') {
          state = State::Quote;
        } else if (c == '/' && next == '/') {
          state = State::Line;
          ++i;
        } else if (c == '/' && next == '*') {
          state = State::Block;
          ++i;
        } else if (c == '/' && next == '#') {
          return 1;
        }
        break;
      case State::Line:
        if (c == '\r' || c == '\n') state = State::Code;
        break;
      case State::Block:
        if (c == '*' && next == '/') {
          state = State::Code;
          ++i;
        }
        break;
      case State::Quote:
        if (c == '"') state = State::Code;
        break;
    }
  }
  return 0;
}

int HasTrailingLineComment(std::string_view text) {
  const std::string_view t = CText(text);
  // Only the last line is inspected, from the character after the last CR or LF.
  size_t lineStart = t.find_last_of("\r\n");
  lineStart = lineStart == std::string_view::npos ? 0 : lineStart + 1;
  bool inQuotes = false;
  for (size_t i = lineStart; i < t.size(); ++i) {
    if (t[i] == '"') inQuotes = !inQuotes;
    else if (!inQuotes && t[i] == '/' && i + 1 < t.size() && t[i + 1] == '/') return 1;
  }
  return 0;
}

int TerminateTrailingComment(std::string& text, size_t capacity, size_t& length, int& overflow) {
  overflow = 0;
  if (!HasTrailingLineComment(text)) return 0;
  // Appending CR LF needs two more bytes within `capacity`; when they do not fit, the text stays
  // as it is and overflow is set.
  if (capacity < length + 2) {
    overflow = 1;
    return 1;
  }
  text += "\r\n";
  length += 2;
  return 0;
}

int MatchCallPrefix(std::string_view text, std::string_view name, size_t n) {
  // At most the first 250 characters are used; blanks before a final "(" are dropped, so "abs  ("
  // is compared as "abs(".
  std::string copy(CText(text).substr(0, 250));
  TrimTrailingChar(copy, ' ');
  if (!copy.empty() && copy.back() == '(') {
    copy.pop_back();
    TrimTrailingChar(copy, ' ');
    copy += '(';
  }
  return CompareNoCaseN(copy, name, n);
}

int MatchCallOpening(std::string_view text, std::string_view name, size_t n) {
  const std::string_view t = CText(text);
  // The first n - 1 characters must match the name before any further work.
  if (n == 0 || CompareNoCaseN(t, name, n - 1) != 0) return 1;
  size_t paren = t.find('(');
  if (paren == std::string_view::npos) return 1;
  // Drop the blanks between the name and the parenthesis.
  const size_t nameLen = std::min(n - 1, t.size());
  std::string joined(t);
  // The blanks between the name and the first "(" are removed: "max  (a" with name "max(" and n =
  // 4 becomes "max(a" and matches.
  if (paren > nameLen) {
    joined.assign(t.substr(0, nameLen));
    for (size_t i = nameLen; i < paren; ++i) {
      if (t[i] != ' ') joined += t[i];
    }
    joined += t.substr(paren);
  }
  return CompareNoCaseN(joined, name, n);
}

// --- Small helpers ---

char FindFirstCharOf(std::string_view text, std::string_view set) {
  // The scan stops at the first NUL; 0 means no character of the set occurs.
  for (char c : CText(text)) {
    if (set.find(c) != std::string_view::npos) return c;
  }
  return 0;
}

void RemoveChar(std::string& text, char c) { std::erase(text, c); }

void ReplaceChar(std::string& text, char from, char to) {
  for (char& ch : text) {
    if (ch == from) ch = to;
  }
}

std::string TrimBlanksRight(std::string_view text) {
  // Only ' ' is trimmed; a text of only blanks gives an empty string.
  const size_t end = text.find_last_not_of(' ');
  return std::string(end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1));
}

void TrimTrailingChar(std::string& text, char c) {
  while (!text.empty() && text.back() == c) text.pop_back();
}

void TrimLeadingChar(std::string& text, char c) {
  size_t n = 0;
  while (n < text.size() && text[n] == c) ++n;
  text.erase(0, n);
}

void StripLineEnd(std::string& text) {
  // One LF and then one CR are removed, which handles CRLF, a lone LF and a lone CR.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (!text.empty() && text.back() == '\r') text.pop_back();
}

void EnsureTrailingSeparator(std::string& text) {
  // Backslashes become slashes first; an empty text stays empty and gets no slash.
  ReplaceChar(text, '\\', '/');
  EnsureTrailingSlash(text);
}

void EnsureTrailingSlash(std::string& text) {
  if (!text.empty() && text.back() != '/') text += '/';
}

std::string FolderOfPath(std::string_view path) {
  // The folder keeps its trailing slash; a path without any slash yields "./".
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string("./") : std::string(path.substr(0, slash + 1));
}

void PadRight(std::string& text, size_t length, char c) {
  if (text.size() < length) text.append(length - text.size(), c);
}

void PadLeft(std::string& text, size_t length, char c) {
  if (text.size() < length) text.insert(0, length - text.size(), c);
}

void AppendChar(std::string& text, char c) { text += c; }

void CopyTextBounded(std::string& out, std::string_view text, size_t size) {
  // The copy stops at a NUL and at size - 1 characters.
  out.assign(CText(text).substr(0, LimitOf(size)));
}

void CopyTextRange(std::string& out, std::string_view text, size_t offset, size_t n) {
  if (offset >= text.size()) {
    out.clear();
    return;
  }
  // substr clamps n to the text's end, and the copy stops at a NUL.
  out.assign(CText(text.substr(offset, n)));
}

void QuoteText(std::string& text) {
  if (text.empty()) return;
  // A text that already starts and ends with a double quote stays as it is; a lone quote character
  // is 1 long, so it gets wrapped.
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return;
  text.insert(text.begin(), '"');
  text += '"';
}

size_t FindTextNoCase(std::string_view text, std::string_view what, size_t from) {
  // The range check keeps `last` below from going negative.
  if (what.empty() || from > text.size() || what.size() > text.size()) return std::string_view::npos;
  // Only places that begin with the first character (in either case) are compared further; a
  // first character without case ("$" of the variable names) is found with memchr.
  const char lower = ToLowerAscii(what[0]);
  const char upper = ToUpperAscii(what[0]);
  const std::string_view rest = what.substr(1);
  const size_t last = text.size() - what.size();
  for (size_t i = from; i <= last; ++i) {
    // For a first character with no case, memchr jumps straight to the next candidate within the
    // positions that still leave room for a match.
    if (lower == upper) {
      const void* hit = std::memchr(text.data() + i, lower, last - i + 1);
      if (!hit) break;
      i = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
    } else if (text[i] != lower && text[i] != upper) {
      continue;
    }
    if (EqualsNoCase(text.substr(i + 1, rest.size()), rest)) return i;
  }
  return std::string_view::npos;
}

int CountTextNoCase(std::string_view text, std::string_view what) {
  if (what.empty()) return 0;
  int count = 0;
  size_t pos = 0;
  while ((pos = FindTextNoCase(text, what, pos)) != std::string_view::npos) {
    ++count;
    // Counting resumes behind each hit, so hits never overlap: "aa" occurs twice in "aaaa".
    pos += what.size();
  }
  return count;
}

size_t FindLastText(std::string_view text, std::string_view what) {
  // An empty needle gives npos, where rfind would return the text's size.
  if (what.empty()) return std::string_view::npos;
  return text.rfind(what);
}

char FirstNonBlankChar(std::string_view text) {
  for (char c : CText(text)) {
    // Only space, CR and LF are skipped; a tab counts as a character.
    if (!IsLineBlank(c)) return c;
  }
  return 0;
}

void RotateText(std::string& text, int toEnd) {
  if (text.size() < 2) return;
  // toEnd moves the first character to the end ("abc" → "bca"); otherwise the last moves to the
  // front ("abc" → "cab").
  if (toEnd) {
    char first = text.front();
    text.erase(0, 1);
    text += first;
  } else {
    char last = text.back();
    text.pop_back();
    text.insert(text.begin(), last);
  }
}

bool IsUnsafeFileNameChar(char c) {
  static constexpr std::string_view kUnsafe = "\\/:*?\"<>|;~^,";
  return kUnsafe.find(c) != std::string_view::npos;
}

void MakeSafeFileName(std::string& text) {
  for (char& c : text) {
    // Each listed character becomes '-', then trailing blanks are dropped: "a:b " becomes "a-b".
    if (IsUnsafeFileNameChar(c)) c = '-';
  }
  TrimTrailingChar(text, ' ');
}

size_t ReadWholeLine(FILE* file, std::string& line) {
  line.clear();
  if (!file) return 0;
  char piece[5000];
  // The line is read in pieces of up to 4999 characters until one ends in LF or the file ends; the
  // LF is kept, and 0 means nothing was read.
  while (std::fgets(piece, sizeof piece, file)) {
    size_t len = std::strlen(piece);
    line.append(piece, len);
    if (len > 0 && piece[len - 1] == '\n') break;
  }
  return line.size();
}

std::string_view CutUtf8(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  size_t n = maxBytes;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

// Only A to Z change; every other byte, including non-ASCII bytes, passes through unchanged.
char ToLowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

char ToUpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

std::string ToLowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = ToLowerAscii(c);
  return lower;
}

std::string ToUpperAscii(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = ToUpperAscii(c);
  return upper;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ToLowerAscii(a[i]) != ToLowerAscii(b[i])) return false;
  }
  return true;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

int CompareNoCaseN(std::string_view a, std::string_view b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    unsigned char ca = static_cast<unsigned char>(ToLowerAscii(CharAt(a, static_cast<int64_t>(i))));
    unsigned char cb = static_cast<unsigned char>(ToLowerAscii(CharAt(b, static_cast<int64_t>(i))));
    // Bytes are compared unsigned; the end of either text reads as 0, so a prefix sorts before the
    // longer text, and matching NULs end the comparison as equal.
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
  return 0;
}

bool NameLessNoCase(std::string_view a, std::string_view b) {
  // Names equal apart from case are ordered by exact bytes, so the order is strict: "ABC" comes
  // before "abc" because 'A' (65) < 'a' (97).
  const int order = CompareNoCaseN(a, b, std::max(a.size(), b.size()));
  return order != 0 ? order < 0 : a < b;
}

}  // namespace mv
