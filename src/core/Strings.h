// Text handling shared by the whole program: the field readers that take delimited records
// apart, the undoing of the exchange-file escapes, macro substitution, the comment handling of
// formula texts and a set of small in-place helpers.
//
// Every routine works on std::string but keeps the classic C semantics the callers rely on:
// a text ends at its first NUL byte (or at its end), and the field readers share one cursor.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace mv {

// Position of a field reader in its text. Starts at -1; every reader first moves it by one,
// then reads, and leaves it on the character that ended the field (the delimiter, the LF or
// the end of the text). Successive calls with the same cursor read successive fields.
using FieldCursor = int32_t;

// Reads up to the delimiter, an LF or the end. 1 at the end of the text or when an LF stands
// at once at the cursor; else 0 (also for an empty field).
int NextField(std::string_view text, std::string& out, FieldCursor& cursor, char delimiter);
// Like NextField but an LF is an ordinary character. 1 at the end; else 0.
int NextFieldRaw(std::string_view text, std::string& out, FieldCursor& cursor, char delimiter);
// Copies at most size - 1 characters (the cursor still moves over the whole field).
// 0 for an empty field at a delimiter; otherwise 1 when every copied character is a blank
// (or none was copied), else 0.
int NextFieldBounded(std::string_view text, std::string& out, FieldCursor& cursor, char delimiter,
                     size_t size);
// As NextFieldBounded, but a delimiter between double quotes belongs to the field; the quotes
// are copied.
int NextFieldQuoted(std::string_view text, std::string& out, FieldCursor& cursor, char delimiter,
                    size_t size);
// As NextFieldQuoted, but the quote characters are not copied.
int NextFieldUnquoted(std::string_view text, std::string& out, FieldCursor& cursor,
                      char delimiter, size_t size);
// A delimiter inside parentheses or double quotes belongs to the field. 1 when the field is
// empty or all blanks, else 0.
int NextFieldNested(std::string_view text, std::string& out, FieldCursor& cursor, char delimiter);
// Read like NextField, then the first six exchange-file escapes are undone. Result as
// NextFieldBounded.
int NextFieldEscapedBasic(std::string_view text, std::string& out, FieldCursor& cursor,
                          char delimiter);
// Read like NextField, then all eight exchange-file escapes are undone. Result as
// NextFieldBounded.
int NextFieldEscaped(std::string_view text, std::string& out, FieldCursor& cursor, char delimiter);
// As NextFieldEscaped for fields of any length. `capacity` is the size of the caller's work
// buffer: 1,000 when it comes in as 0, grown by 1,000 whenever fewer than 10 bytes remain.
int NextFieldEscapedAlloc(std::string_view text, std::string& out, size_t& capacity,
                          FieldCursor& cursor, char delimiter);

// Undoes the exchange-file escapes in their fixed order: bytes 7, 8 and 12 become CR, LF and
// TAB; then the markers of those three bytes become the bytes; with `all` also the markers of
// "^" and "~".
void UndoExchangeEscapes(std::string& text, bool all);

// Replaces every occurrence of the macro (found without regard to case) by the replacement
// and returns the number of replacements. A replacement is never searched again.
int strmacro(std::string& text, std::string_view macro, std::string_view replacement);
// As strmacro, but leaves an occurrence alone that is the first argument of a call of the
// formula function "symbol".
int ReplaceMacroExceptSymbol(std::string& text, std::string_view macro,
                             std::string_view replacement);
// Renames the first argument of every call of "symbol" that equals `oldName` (without regard
// to case). Returns the number of replacements.
int ReplaceSymbolArgument(std::string& text, std::string_view oldName, std::string_view newName);

// Copies `source` into `destination` without its "//", "/* */" and "/# #/" comments. TABs
// become one blank. With `fold` line ends become blanks and runs of blanks outside quotes
// shrink to one; with `maximum` > 0 the copy stops once the output holds that many
// characters. Returns 0.
int StripFormulaComments(std::string_view source, std::string& destination, int fold,
                         size_t maximum);
// 1 when the text holds "/#" outside quotes, line comments and block comments.
int HasHashComment(std::string_view text);
// 1 when the last line of the text holds "//" outside double quotes.
int HasTrailingLineComment(std::string_view text);
// Appends CR LF behind a trailing line comment so that text added later is not commented out.
// `length` is the text's length (in and out), `capacity` the room the text may take. Returns 1
// and sets `overflow` when the line end does not fit, else 0.
int TerminateTrailingComment(std::string& text, size_t capacity, size_t& length, int& overflow);
// Compares the first n characters of the text (at most 250 of it, trailing blanks removed and
// blanks before a final "(" removed) with `name`, without regard to case; 0 when equal.
int MatchCallPrefix(std::string_view text, std::string_view name, size_t n);
// 0 when the text opens a call of `name` (given with its "(", n its length), allowing blanks
// before the parenthesis; 1 when it does not begin with the name or has no "(", else the
// comparison result.
int MatchCallOpening(std::string_view text, std::string_view name, size_t n);

// Small helpers, in place unless they return a value.
char FindFirstCharOf(std::string_view text, std::string_view set);
void RemoveChar(std::string& text, char c);
void ReplaceChar(std::string& text, char from, char to);
void TrimTrailingChar(std::string& text, char c);
// The text without its trailing blanks (the padding of a fixed-width field).
std::string TrimBlanksRight(std::string_view text);
void TrimLeadingChar(std::string& text, char c);
// Removes one trailing LF, then one trailing CR.
void StripLineEnd(std::string& text);
// Folder texts: every "\" becomes "/" and a "/" is appended unless the text ends in one; an
// empty text stays empty (it means "no folder").
void EnsureTrailingSeparator(std::string& text);
// The same without touching "\" (a path of the file system, where "\" may be part of a name).
void EnsureTrailingSlash(std::string& text);
// The folder of a file path: the text up to and including its last "/"; "./" when it has none.
std::string FolderOfPath(std::string_view path);
void PadRight(std::string& text, size_t length, char c);
void PadLeft(std::string& text, size_t length, char c);
void AppendChar(std::string& text, char c);
// Copies at most size - 1 characters.
void CopyTextBounded(std::string& out, std::string_view text, size_t size);
// Copies n characters from `offset` (fewer when the text ends first).
void CopyTextRange(std::string& out, std::string_view text, size_t offset, size_t n);
// Wraps the text in double quotes unless it is empty or already begins and ends with one.
void QuoteText(std::string& text);
// Position of the first occurrence without regard to case, or npos.
size_t FindTextNoCase(std::string_view text, std::string_view what, size_t from = 0);
// Non-overlapping occurrences without regard to case (0 for an empty `what`).
int CountTextNoCase(std::string_view text, std::string_view what);
// Position of the last occurrence (case-sensitive), or npos.
size_t FindLastText(std::string_view text, std::string_view what);
// First character that is not a blank, CR or LF; 0 at the end.
char FirstNonBlankChar(std::string_view text);
// With `toEnd` set moves the first character to the end, else the last to the front.
void RotateText(std::string& text, int toEnd);
// True for the characters MakeSafeFileName replaces: \ / : * ? " < > | ; ~ ^ ,
bool IsUnsafeFileNameChar(char c);
// Replaces \ / : * ? " < > | ; ~ ^ , by "-", then removes trailing blanks.
void MakeSafeFileName(std::string& text);
// Reads one whole line (with its LF, when there is one) of any length. Returns its length,
// 0 at the end of the file.
size_t ReadWholeLine(FILE* file, std::string& line);

// At most maxBytes of the text, cut back to the start of a UTF-8 sequence so that a character
// is never split.
std::string_view CutUtf8(std::string_view text, size_t maxBytes);

// ASCII-only case folding and comparison.
char ToLowerAscii(char c);
char ToUpperAscii(char c);
std::string ToLowerAscii(std::string_view text);
std::string ToUpperAscii(std::string_view text);
bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
// strncasecmp over at most n characters, a text ending at its end or first NUL: <0, 0, >0.
int CompareNoCaseN(std::string_view a, std::string_view b, size_t n);
// The order of the setup listings: without regard to letter case, equal names then by their bytes.
bool NameLessNoCase(std::string_view a, std::string_view b);

}  // namespace mv
