/*
 * Tests the text helpers of core/Strings.h: field readers that walk a text with a FieldCursor,
 * macro and symbol substitution in formulas, comment stripping and detection, call-name matching,
 * and small edits, searches and copies. The field readers share one protocol. The cursor starts
 * before the text. Each call copies the next field into the output and leaves the cursor on the
 * character that ended it. A result of 1 marks the end of the text or an immediate LF, and for
 * some readers a field of blanks only. ReadAll drives one reader repeatedly and records what each
 * call gave.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/AppState.h"
#include "core/Strings.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

// A snapshot of one reader call: the output text, the returned result and the cursor after the
// call.
struct Field {
  std::string text;
  int result;
  FieldCursor cursor;
};

// The lambda adapts each reader's extra arguments (delimiter, size) to a common call shape. The
// output starts as "garbage", so a record shows what the reader wrote rather than leftover text.
template <typename Reader>
std::vector<Field> ReadAll(std::string_view text, Reader reader, int calls) {
  std::vector<Field> fields;
  FieldCursor cursor = -1;
  std::string out = "garbage";
  for (int i = 0; i < calls; ++i) {
    int r = reader(text, out, cursor);
    fields.push_back({out, r, cursor});
  }
  return fields;
}

// After the last field each call returns 1 with an empty output, and the cursor stays at 6, the
// text's length. Calling again past the end is therefore harmless.
TEST(FieldReaders, NextFieldWalksFieldsAndStaysAtTheEnd) {
  auto fields = ReadAll("a,b,,c",
                        [](auto t, auto& o, auto& c) { return NextField(t, o, c, ','); }, 6);
  const std::vector<std::pair<std::string, int>> expected = {
      {"a", 0}, {"b", 0}, {"", 0}, {"c", 0}, {"", 1}, {"", 1}};
  ASSERT_EQ(fields.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(fields[i].text, expected[i].first) << i;
    EXPECT_EQ(fields[i].result, expected[i].second) << i;
  }
  // The cursor stands on the character that ended each field and never passes the end.
  EXPECT_EQ(fields[0].cursor, 1);
  EXPECT_EQ(fields[3].cursor, 6);
  EXPECT_EQ(fields[5].cursor, 6);
}

// NextField stops at an LF as it does at a delimiter: the cursor rests on the LF at 2, and the
// next read resumes behind it. NextFieldRaw treats the LF as ordinary text.
TEST(FieldReaders, LineFeedEndsFieldsExceptInRawReader) {
  auto lf = ReadAll("ab\ncd", [](auto t, auto& o, auto& c) { return NextField(t, o, c, ','); }, 2);
  EXPECT_EQ(lf[0].text, "ab");
  EXPECT_EQ(lf[0].result, 0);
  EXPECT_EQ(lf[0].cursor, 2);
  // The next read starts on the character behind the LF.
  EXPECT_EQ(lf[1].text, "cd");

  FieldCursor cursor = -1;
  std::string out;
  EXPECT_EQ(NextField("\nx", out, cursor, ','), 1);  // an LF at once ends with 1
  EXPECT_EQ(out, "");

  auto raw = ReadAll("ab\ncd,e", [](auto t, auto& o, auto& c) { return NextFieldRaw(t, o, c, ','); }, 3);
  EXPECT_EQ(raw[0].text, "ab\ncd");
  EXPECT_EQ(raw[0].result, 0);
  EXPECT_EQ(raw[1].text, "e");
  EXPECT_EQ(raw[2].result, 1);
}

// The string holds 7 bytes, but the NUL at index 3 ends the text for the reader. The third read
// returns 1 with an empty field, and the cursor stays at 3.
TEST(FieldReaders, EmbeddedNulEndsTheText) {
  std::string text("a,b\0c,d", 7);
  auto fields = ReadAll(text, [](auto t, auto& o, auto& c) { return NextField(t, o, c, ','); }, 4);
  EXPECT_EQ(fields[1].text, "b");
  EXPECT_EQ(fields[2].result, 1);
  EXPECT_EQ(fields[2].text, "");
  EXPECT_EQ(fields[3].cursor, 3);
}

// A cursor past the end returns 1, empties the output and is left unchanged. A negative cursor
// reads from the start.
TEST(FieldReaders, CursorOutsideTheTextReadsNothing) {
  std::string out = "x";
  FieldCursor cursor = 100;
  EXPECT_EQ(NextField("abc", out, cursor, ','), 1);
  EXPECT_EQ(out, "");
  EXPECT_EQ(cursor, 100);
  cursor = -7;  // before the start: read from the first character
  EXPECT_EQ(NextFieldNested("ab,c", out, cursor, ','), 0);
  EXPECT_EQ(out, "ab");
}

// The size counts room for a terminator, so a size of 4 copies 3 characters. The cursor still
// moves to the ';' at 6, so the next read yields "g" and not the rest of the field.
TEST(FieldReaders, BoundedCutsButMovesOverTheWholeField) {
  FieldCursor cursor = -1;
  std::string out;
  EXPECT_EQ(NextFieldBounded("abcdef;g", out, cursor, ';', 4), 0);
  EXPECT_EQ(out, "abc");
  EXPECT_EQ(cursor, 6);
  EXPECT_EQ(NextFieldBounded("abcdef;g", out, cursor, ';', 4), 0);
  EXPECT_EQ(out, "g");
}

// The result is 1 whenever only blanks were copied, even when a delimiter ended the field. "  xyz"
// with size 3 copies two blanks and gets 1. Sizes 0 and 1 leave no room, so nothing is copied and
// the result is 1. An empty field at a delimiter gives 0.
TEST(FieldReaders, BoundedResultRules) {
  struct Case {
    const char* text;
    size_t size;
    std::string out;
    int result;
  } cases[] = {
      {";x", 10, "", 0},      // empty field at a delimiter
      {"", 10, "", 1},        // end of the text
      {"\nx", 10, "", 1},     // LF at once: nothing copied
      {"   ;x", 10, "   ", 1},  // all blanks
      {"  x;", 10, "  x", 0},
      {"  xyz", 3, "  ", 1},   // only blanks were copied
      {"abc", 1, "", 1},       // size 1 copies nothing
      {"abc", 0, "", 1},
  };
  for (const Case& c : cases) {
    FieldCursor cursor = -1;
    std::string out;
    EXPECT_EQ(NextFieldBounded(c.text, out, cursor, ';', c.size), c.result) << c.text;
    EXPECT_EQ(out, c.out) << c.text;
  }
}

// NextFieldQuoted keeps the quotes and the comma between them. NextFieldUnquoted drops the quotes.
// With size 4, the unquoted reader copies "abc" yet moves the cursor to 8, the comma behind the
// closing quote.
TEST(FieldReaders, QuotedAndUnquotedKeepDelimitersInsideQuotes) {
  const std::string text = "x,\"a,b\",y";
  auto quoted = ReadAll(text, [](auto t, auto& o, auto& c) { return NextFieldQuoted(t, o, c, ',', 100); }, 4);
  EXPECT_EQ(quoted[0].text, "x");
  EXPECT_EQ(quoted[1].text, "\"a,b\"");
  EXPECT_EQ(quoted[2].text, "y");
  EXPECT_EQ(quoted[3].result, 1);

  auto unquoted = ReadAll(text, [](auto t, auto& o, auto& c) { return NextFieldUnquoted(t, o, c, ',', 100); }, 3);
  EXPECT_EQ(unquoted[1].text, "a,b");
  EXPECT_EQ(unquoted[2].text, "y");

  // The size bound counts copied characters only; the quotes are still passed over.
  FieldCursor cursor = -1;
  std::string out;
  NextFieldUnquoted("\"abcdef\",z", out, cursor, ',', 4);
  EXPECT_EQ(out, "abc");
  EXPECT_EQ(cursor, 8);
}

// A depth count keeps commas inside parentheses from splitting a field, and parentheses inside
// quotes are not counted. Unlike NextField, which gives 0 for an empty field, this reader gives 1
// for an empty or blank-only field ended by a delimiter.
TEST(FieldReaders, NestedIgnoresDelimitersInParenthesesAndQuotes) {
  auto fields = ReadAll("f(a,b),c", [](auto t, auto& o, auto& c) { return NextFieldNested(t, o, c, ','); }, 3);
  EXPECT_EQ(fields[0].text, "f(a,b)");
  EXPECT_EQ(fields[0].result, 0);
  EXPECT_EQ(fields[1].text, "c");
  EXPECT_EQ(fields[2].result, 1);

  auto quoted = ReadAll("g(\"(\",1),h", [](auto t, auto& o, auto& c) { return NextFieldNested(t, o, c, ','); }, 2);
  EXPECT_EQ(quoted[0].text, "g(\"(\",1)");
  EXPECT_EQ(quoted[1].text, "h");

  // A stray ")" does not push the depth below zero.
  auto stray = ReadAll("a),b", [](auto t, auto& o, auto& c) { return NextFieldNested(t, o, c, ','); }, 2);
  EXPECT_EQ(stray[0].text, "a)");
  EXPECT_EQ(stray[1].text, "b");

  FieldCursor cursor = -1;
  std::string out;
  EXPECT_EQ(NextFieldNested(",x", out, cursor, ','), 1);  // empty at a delimiter gives 1
  cursor = -1;
  EXPECT_EQ(NextFieldNested("  ,x", out, cursor, ','), 1);
}

// NextFieldEscaped turns each multi-character escape in the field into a single character, as the
// expected string shows. NextFieldEscapedBasic handles only the first six kinds and keeps the last
// two sequences as written. Both follow the bounded reader's results: an empty field gives 0, a
// blank-only field gives 1.
TEST(FieldReaders, EscapesAreUndoneInOrder) {
  const std::string field = std::string("A\x07") + "B\x08" + "C\x0C" + "D(&^*%#!)E[%&`?>|]F{&)!>$~}G" +
                            "$%(@!*&#H%)**@&$(I";
  FieldCursor cursor = -1;
  std::string out;
  EXPECT_EQ(NextFieldEscaped(field + ",next", out, cursor, ','), 0);
  EXPECT_EQ(out, "A\rB\nC\tD\x07" "E\x08" "F\x0C" "G^H~I");

  cursor = -1;
  EXPECT_EQ(NextFieldEscapedBasic(field, out, cursor, ','), 0);
  EXPECT_EQ(out, "A\rB\nC\tD\x07" "E\x08" "F\x0C" "G$%(@!*&#H%)**@&$(I");

  // The result follows the bounded reader's rules.
  cursor = -1;
  EXPECT_EQ(NextFieldEscaped("|x", out, cursor, '|'), 0);
  cursor = -1;
  EXPECT_EQ(NextFieldEscaped("  |x", out, cursor, '|'), 1);
}

// The capacity grows in steps of 1000. A 3-character field takes 1000, a 991-character field
// already takes 2000, and 2500 characters plus one escape take 3000. The steps therefore leave
// slack above the field's length.
TEST(FieldReaders, EscapedAllocGrowsItsCapacityInSteps) {
  size_t capacity = 0;
  FieldCursor cursor = -1;
  std::string out;
  std::string text(2500, 'x');
  text += "(&^*%#!)";
  EXPECT_EQ(NextFieldEscapedAlloc(text, out, capacity, cursor, ','), 0);
  EXPECT_EQ(out, std::string(2500, 'x') + "\x07");
  EXPECT_EQ(capacity, 3000u);

  capacity = 0;
  cursor = -1;
  NextFieldEscapedAlloc("abc", out, capacity, cursor, ',');
  EXPECT_EQ(capacity, 1000u);
  capacity = 0;
  cursor = -1;
  NextFieldEscapedAlloc(std::string(991, 'y'), out, capacity, cursor, ',');
  EXPECT_EQ(capacity, 2000u);
}

// Matching ignores case and the count of replacements is returned. The inserted text is not
// scanned again, so a replacement holding the macro cannot loop. An empty macro replaces nothing.
TEST(Macros, StrmacroIgnoresCaseAndNeverReexpands) {
  std::string text = "$Price + $PRICE * $price";
  EXPECT_EQ(strmacro(text, "$price", "close"), 3);
  EXPECT_EQ(text, "close + close * close");

  text = "$x and $X";
  EXPECT_EQ(strmacro(text, "$x", "$x$x"), 2);
  EXPECT_EQ(text, "$x$x and $x$x");

  text = "abc";
  EXPECT_EQ(strmacro(text, "", "zzz"), 0);
  EXPECT_EQ(text, "abc");
}

// The check runs only when DebugCode starts with an upper-case H. It reports with flags 1 when the
// macro remains in the text in its exact case after replacement. DebugCode is restored at the end.
TEST(Macros, StrmacroDebugCheckReportsAMacroLeftInExactCase) {
  test::EventCapture events;
  std::string saved = DebugCode;
  DebugCode = "H1";
  std::string text = "$a + 1";
  EXPECT_EQ(strmacro(text, "$a", "$a"), 1);  // the replacement brings the macro back
  ASSERT_EQ(events.Count(), 1u);
  EXPECT_EQ(events.Events()[0].flags, 1);
  EXPECT_EQ(events.Events()[0].text, "Failure in strmacro - macro still existing in string");

  events.Clear();
  text = "$a + 1";
  strmacro(text, "$a", "$A");  // other case: not the exact macro
  EXPECT_EQ(events.Count(), 0u);

  DebugCode = "h1";  // only an upper-case H enables the check
  text = "$a";
  strmacro(text, "$a", "$a");
  EXPECT_EQ(events.Count(), 0u);
  DebugCode = saved;
}

// The macro is replaced everywhere except as the argument of symbol(), whatever that call's case,
// blanks or line break. Only one replacement is counted here. In "ol($a)" there is no room for
// "symbol" before the parenthesis, so the macro is replaced.
TEST(Macros, ReplaceMacroExceptSymbolSkipsTheSymbolArgument) {
  std::string text = "Symbol ( $idx ) + mov(c,$IDX,e) + symbol(\n$idx,c)";
  EXPECT_EQ(ReplaceMacroExceptSymbol(text, "$idx", "SPY"), 1);
  EXPECT_EQ(text, "Symbol ( $idx ) + mov(c,SPY,e) + symbol(\n$idx,c)");

  text = "ol($a)";  // too short to hold "symbol" before the parenthesis
  EXPECT_EQ(ReplaceMacroExceptSymbol(text, "$a", "1"), 1);
  EXPECT_EQ(text, "ol(1)");
}

// A first argument of symbol() is renamed only when it equals the old name, ignoring case and
// trailing blanks, and a comma follows it. "ibmx" and the argument of "symbol(ibm)", which has no
// comma, stay as they are.
TEST(Macros, ReplaceSymbolArgumentRenamesMatchingFirstArguments) {
  std::string text = "symbol(ibm,c) > SYMBOL ( IBM  ,o) and symbol(ibmx,c) and symbol(ibm)";
  EXPECT_EQ(ReplaceSymbolArgument(text, "ibm", "MSFT"), 2);
  EXPECT_EQ(text, "symbol(MSFT,c) > SYMBOL ( MSFT  ,o) and symbol(ibmx,c) and symbol(ibm)");

  // The comma must lie within 35 characters of the argument's start.
  std::string longArg = "symbol(" + std::string(40, 'a') + ",c)";
  std::string copy = longArg;
  EXPECT_EQ(ReplaceSymbolArgument(copy, std::string(40, 'a'), "x"), 0);
  EXPECT_EQ(copy, longArg);

  // A new name that holds the old one is not replaced again.
  text = "symbol(a,c)";
  EXPECT_EQ(ReplaceSymbolArgument(text, "a", "a"), 1);
  EXPECT_EQ(text, "symbol(a,c)");
}

TEST(Comments, StripFormulaComments) {
  struct Case {
    const char* source;
    int fold;
    size_t maximum;
    const char* expected;
  } cases[] = {
      {"a // note\r\nb", 0, 0, "a \r\nb"},
      {"a // note\nb", 1, 0, "a b"},
      {"/*/rest", 0, 0, "rest"},
      {"/#/rest", 0, 0, "rest"},
      {"a/* x */b/# y #/c", 0, 0, "abc"},
      {"a/**/b", 0, 0, "ab"},
      {"\"//not\" // yes", 0, 0, "\"//not\" "},
      {"x\ty", 0, 0, "x y"},
      {"\tx", 0, 0, "x"},
      {"x \ty", 0, 0, "x y"},
      {"x/*\t*/y", 0, 0, "x y"},          // a TAB inside a comment still writes its blank
      {"  a   b\r\n\r\nc", 1, 0, "a b c"},
      {"\"a   b\"  c", 1, 0, "\"a   b\" c"},  // runs of blanks survive inside quotes
      {"abcdef", 0, 3, "abc"},
      {"a /* unterminated", 0, 0, "a "},
  };
  for (const Case& c : cases) {
    std::string out = "old";
    EXPECT_EQ(StripFormulaComments(c.source, out, c.fold, c.maximum), 0);
    EXPECT_EQ(out, c.expected) << c.source;
  }
}

// HasHashComment ignores "/#" inside quotes and inside other comments, but finds it on a later
// line. HasTrailingLineComment reports 1 only when the last line ends in a comment.
// TerminateTrailingComment appends CRLF when the length plus 2 fits the capacity: 8 fits 100, but
// 8 does not fit 7, so it returns 1, sets overflow and leaves the text unchanged.
TEST(Comments, DetectorsAndTerminator) {
  EXPECT_EQ(HasHashComment("a /# x #/"), 1);
  EXPECT_EQ(HasHashComment("\"/#\" // /#\n/* /# */ b"), 0);
  EXPECT_EQ(HasHashComment("x // c\n/# y"), 1);

  EXPECT_EQ(HasTrailingLineComment("a // c\nb"), 0);
  EXPECT_EQ(HasTrailingLineComment("a\r\nb // c"), 1);
  EXPECT_EQ(HasTrailingLineComment("b \"//\""), 0);

  std::string text = "a // c";
  size_t length = text.size();
  int overflow = -1;
  EXPECT_EQ(TerminateTrailingComment(text, 100, length, overflow), 0);
  EXPECT_EQ(text, "a // c\r\n");
  EXPECT_EQ(length, 8u);
  EXPECT_EQ(overflow, 0);

  text = "a // c";
  length = text.size();
  EXPECT_EQ(TerminateTrailingComment(text, 7, length, overflow), 1);
  EXPECT_EQ(overflow, 1);
  EXPECT_EQ(text, "a // c");
  EXPECT_EQ(length, 6u);

  text = "a";
  length = 1;
  EXPECT_EQ(TerminateTrailingComment(text, 1, length, overflow), 0);
  EXPECT_EQ(text, "a");
}

// Both matchers ignore case and allow blanks before and after the parenthesis, returning 0 on a
// match. MatchCallOpening gives 1 for another name or a missing parenthesis, and nonzero when
// other text lies between the name and the parenthesis.
TEST(Comments, CallMatchers) {
  EXPECT_EQ(MatchCallPrefix("MOV   (  ", "mov(", 4), 0);
  EXPECT_EQ(MatchCallPrefix("movx(", "mov(", 4) != 0, true);
  EXPECT_EQ(MatchCallPrefix("mov", "mov", 3), 0);

  EXPECT_EQ(MatchCallOpening("Mov  (c,5)", "mov(", 4), 0);
  EXPECT_EQ(MatchCallOpening("mov(c,5)", "mov(", 4), 0);
  EXPECT_EQ(MatchCallOpening("rsi(c)", "mov(", 4), 1);
  EXPECT_EQ(MatchCallOpening("mov", "mov(", 4), 1);   // no parenthesis
  EXPECT_NE(MatchCallOpening("mov x(", "mov(", 4), 0);  // something other than blanks between
}

// MakeSafeFileName turns every reserved character into '-' and drops trailing blanks. StripLineEnd
// removes only the final line end. EnsureTrailingSeparator also turns backslashes into '/', which
// EnsureTrailingSlash does not do. Both leave an empty text empty. QuoteText does not quote a text
// twice.
TEST(TextHelpers, InPlaceEdits) {
  std::string s = "A/B: C?";
  MakeSafeFileName(s);
  EXPECT_EQ(s, "A-B- C-");
  s = "\\/:*?\"<>|;~^,x  ";
  MakeSafeFileName(s);
  EXPECT_EQ(s, "-------------x");

  s = "line\r\n";
  StripLineEnd(s);
  EXPECT_EQ(s, "line");
  s = "line\n\n";
  StripLineEnd(s);
  EXPECT_EQ(s, "line\n");
  s = "line\n\r";  // the LF is not last: only the CR goes
  StripLineEnd(s);
  EXPECT_EQ(s, "line\n");

  s = "";
  EnsureTrailingSeparator(s);
  EXPECT_EQ(s, "");
  s = "C:\\data\\x";
  EnsureTrailingSeparator(s);
  EXPECT_EQ(s, "C:/data/x/");
  s = "/tmp/";
  EnsureTrailingSeparator(s);
  EXPECT_EQ(s, "/tmp/");
  s = "/data/a\\b";
  EnsureTrailingSlash(s);
  EXPECT_EQ(s, "/data/a\\b/");
  s = "";
  EnsureTrailingSlash(s);
  EXPECT_EQ(s, "");

  s = "";
  QuoteText(s);
  EXPECT_EQ(s, "");
  s = "a b";
  QuoteText(s);
  EXPECT_EQ(s, "\"a b\"");
  QuoteText(s);
  EXPECT_EQ(s, "\"a b\"");
  s = "\"";
  QuoteText(s);
  EXPECT_EQ(s, "\"\"\"");

  s = "abc";
  RotateText(s, 1);
  EXPECT_EQ(s, "bca");
  RotateText(s, 0);
  EXPECT_EQ(s, "abc");

  s = "  xx  ";
  TrimTrailingChar(s, ' ');
  TrimLeadingChar(s, ' ');
  EXPECT_EQ(s, "xx");
  PadLeft(s, 4, '0');
  PadRight(s, 6, '.');
  EXPECT_EQ(s, "00xx..");
  RemoveChar(s, '0');
  ReplaceChar(s, '.', '-');
  AppendChar(s, '!');
  EXPECT_EQ(s, "xx--!");
}

// CountTextNoCase counts matches that do not overlap, so "aaa" holds "aa" once. A start offset
// past the text, or an empty needle, gives npos. FindLastText respects case. The copies count room
// for a terminator, and a range is clamped to the text, giving an empty copy when it starts past
// the end.
TEST(TextHelpers, SearchesAndCopies) {
  EXPECT_EQ(CountTextNoCase("aAaA", "aa"), 2);
  EXPECT_EQ(CountTextNoCase("aaa", "aa"), 1);
  EXPECT_EQ(CountTextNoCase("abc", ""), 0);
  EXPECT_EQ(FindTextNoCase("xxHeLLo", "hello"), 2u);
  EXPECT_EQ(FindTextNoCase("xx", "hello"), std::string::npos);
  // The first character found in either case, or without case, then the rest compared.
  EXPECT_EQ(FindTextNoCase("$f_$F_NetProfit", "$F_NETPROFIT"), 3u);
  EXPECT_EQ(FindTextNoCase("a$b$c", "$C"), 3u);
  EXPECT_EQ(FindTextNoCase("a$b$c", "$c", 4), std::string::npos);
  EXPECT_EQ(FindTextNoCase("a$b$c", "$", 2), 3u);
  EXPECT_EQ(FindTextNoCase("abcABC", "Bc", 2), 4u);
  EXPECT_EQ(FindTextNoCase("abc", "abc", 4), std::string::npos);
  EXPECT_EQ(FindTextNoCase("abc", "", 0), std::string::npos);
  EXPECT_EQ(FindLastText("abAbab", "ab"), 4u);
  EXPECT_EQ(FindLastText("abAbab", "AB"), std::string::npos);
  EXPECT_EQ(FirstNonBlankChar(" \r\n x"), 'x');
  EXPECT_EQ(FirstNonBlankChar(" \r\n"), '\0');
  EXPECT_EQ(FindFirstCharOf("hello, world;", ";,"), ',');
  EXPECT_EQ(FindFirstCharOf("hello", ";,"), '\0');

  std::string out;
  CopyTextBounded(out, "abcdef", 4);
  EXPECT_EQ(out, "abc");
  CopyTextRange(out, "abcdef", 2, 3);
  EXPECT_EQ(out, "cde");
  CopyTextRange(out, "abcdef", 4, 10);
  EXPECT_EQ(out, "ef");
  CopyTextRange(out, "abcdef", 10, 2);
  EXPECT_EQ(out, "");
}

// The cut keeps only whole characters within maxBytes. Stray continuation bytes are dropped as
// well.
TEST(TextHelpers, CutUtf8NeverSplitsACharacter) {
  const std::string euro = "\xe2\x82\xac";  // three bytes
  struct Case {
    std::string text;
    size_t maxBytes;
    std::string expected;
  };
  const Case cases[] = {
      {"abc", 5, "abc"},          {"abc", 3, "abc"},          {"abc", 2, "ab"},
      {"a" + euro, 4, "a" + euro}, {"a" + euro, 3, "a"},        {"a" + euro, 2, "a"},
      {"a" + euro, 1, "a"},       {euro + "b", 2, ""},        {"\xc3\xa9x", 1, ""},
      {"", 0, ""},                {"\x80\x80", 1, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(CutUtf8(c.text, c.maxBytes), c.expected) << c.text << " " << c.maxBytes;
}

// The folder keeps its trailing slash. A bare file name gives "./".
TEST(TextHelpers, FolderOfPath) {
  EXPECT_EQ(FolderOfPath("/data/logs/Events.txt"), "/data/logs/");
  EXPECT_EQ(FolderOfPath("/Events.txt"), "/");
  EXPECT_EQ(FolderOfPath("Events.txt"), "./");
  EXPECT_EQ(FolderOfPath("/data/logs/"), "/data/logs/");
}

// Each result counts the bytes read, including the line end. The 12000-character line comes back
// whole, the last line without an LF gives 4, and the end of the file gives 0.
TEST(TextHelpers, ReadWholeLineReadsLongLinesInPieces) {
  test::TempDir dir;
  const std::string path = dir.str() + "lines.txt";
  const std::string longLine(12000, 'z');
  {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs((longLine + "\nshort\r\nlast").c_str(), f);
    std::fclose(f);
  }
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::string line;
  EXPECT_EQ(ReadWholeLine(f, line), 12001u);
  EXPECT_EQ(line, longLine + "\n");
  EXPECT_EQ(ReadWholeLine(f, line), 7u);
  EXPECT_EQ(line, "short\r\n");
  EXPECT_EQ(ReadWholeLine(f, line), 4u);
  EXPECT_EQ(ReadWholeLine(f, line), 0u);
  std::fclose(f);
}

}  // namespace
}  // namespace mv
