// The dBASE expression language of the table engine. One evaluator serves tag keys, tag
// filters, relation queries and relation sorts: a text is parsed once, against a table's
// fields, into an immutable tree; the tree is then evaluated per record through RecordSource
// without looking at the text again. A parsed Expression may be shared between threads.
//
// Language
//   values      character, numeric (double), logical, date
//   fields      names of the table's fields (any case); C and M fields give character values
//               (C as stored, blank padded), N and F numeric (read as the table reads them,
//               a blank field is 0),
//               L logical (T, t, Y, y are true), D dates (stored YYYYMMDD; blank = empty date)
//   literals    numbers (7, 0.5, .5), texts between '..' or "..", .T. and .F., dates {^YYYY-MM-DD}
//   functions   UPPER(c)            c with ASCII letters upper-cased
//               STR(n [, w [, d]])  n rounded (half away from zero) to d decimals and right
//                                   aligned in w characters (defaults 10 and 0); when it does
//                                   not fit, fewer decimals are shown; when even the integer
//                                   part does not fit, w asterisks. w and d are constant
//                                   numbers (the width of a key must be known before any row).
//               DELETED()           whether the record carries the deletion flag
//   operators, loosest first
//               .OR.   .AND.   .NOT.
//               =  <>  #  <  <=  >  >=  $        (one comparison per operand pair)
//               +  -                              (binary)
//               *  /                              (numeric)
//               -  +                              (unary, numeric)
//   Parentheses group. Keywords, functions and field names are case-insensitive.
//
// Comparison rules
//   Texts compare byte by byte, case as stored, the shorter padded with blanks. So "=" on
//   texts is an exact comparison after trailing blanks are dropped from both sides:
//   'TREND' = 'TREND   ' is true, 'TRE' = 'TREND' and 'TREND' = 'TRE' are both false (no
//   prefix match), 'Trend' = 'TREND' is false. A where on a text field built from an
//   upper-cased value therefore finds only rows stored in upper case.
//   a $ b: text a occurs in text b (an empty a occurs nowhere).
//   Numbers compare exactly; dates by day; logicals only with = and <> (#).
//   + joins texts; a - b joins texts with a's trailing blanks moved to the end. Dates: date + n,
//   n + date, date - n give dates, date - date gives days.
//   x / 0 gives 0, so a ratio over an empty count is 0 rather than a failure per row.
//
// Values from outside (a name typed by a user) must enter a query as a literal node
// (Expression::Literal combined with Expression::Combine), never by pasting them into a text;
// where a text cannot be avoided, QuoteText writes the literal so that it reads back exactly.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "db/xbase/RecordSource.h"

namespace mv::xbase {

enum class ValueType : char { Character = 'C', Numeric = 'N', Logical = 'L', Date = 'D' };

struct Value {
  ValueType type = ValueType::Logical;
  std::string text;     // Character
  double number = 0;    // Numeric; Date as its day number (0 = empty date)
  bool logical = false; // Logical

  static Value Character(std::string text);
  static Value Numeric(double number);
  static Value Logical(bool logical);
  // A date from year, month and day; an impossible date gives the empty date.
  static Value Date(int year, int month, int day);
  static Value DateFromDay(double day);
};

// Result codes of parsing and building (0 = done). The text of a code: ExpressionErrorText.
inline constexpr int kExprSyntax = -400;          // malformed text
inline constexpr int kExprUnknownField = -401;
inline constexpr int kExprUnknownFunction = -402;
inline constexpr int kExprTypeMismatch = -403;
inline constexpr int kExprBadArgument = -404;     // wrong argument count or non-constant STR size
inline constexpr int kExprTooComplex = -405;      // too long or nested too deeply
inline constexpr int kExprEmpty = -406;           // an empty Expression was combined

const char* ExpressionErrorText(int code);

// Operators for building trees from parts (Expression::Combine).
enum class ExprOp {
  And, Or, Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual, Contains,
  Add, Subtract, Multiply, Divide
};

struct ExprNode;  // the tree, private to the engine (ExpressionNode.h)

class Expression {
 public:
  Expression() = default;

  // Parses `text` against the fields of `fields` (only its field list is read). Gives 0, or
  // an error code with a message in `error` (when given) naming what is wrong and where.
  [[nodiscard]] static int Parse(std::string_view text, const RecordSource& fields, Expression& out,
                                 std::string* error = nullptr);
  [[nodiscard]] static int Parse(std::string_view text, std::span<const FieldInfo> fields, Expression& out,
                                 std::string* error = nullptr);

  // Builders: a literal value, a field, and operators over parts. Combine checks the types as
  // Parse does. These are how values from outside enter a query.
  static Expression Literal(Value value);
  static int Field(const RecordSource& fields, std::string_view name, Expression& out,
                   std::string* error = nullptr);
  static int Combine(ExprOp op, const Expression& left, const Expression& right, Expression& out,
                     std::string* error = nullptr);
  static int Not(const Expression& operand, Expression& out, std::string* error = nullptr);

  bool valid() const { return root_ != nullptr; }
  ValueType type() const;
  // Bytes of this expression's index key. For character expressions the declared length: a
  // C field's width, a text literal's length, STR's width, UPPER's operand, the sum over + and
  // -; -1 when it depends on a memo (no fixed length, cannot be a key). 8 for numbers and
  // dates, 1 for logicals.
  int KeyLength() const;

  Value Evaluate(const RecordSource& record) const;
  // The value of a logical expression; false for any other type.
  bool IsTrue(const RecordSource& record) const;

  // The index key of the current record: a character value blank-padded (or cut) to
  // KeyLength(); numbers and dates as EncodeNumericKey; logicals "T" or "F".
  std::string Key(const RecordSource& record) const;
  void Key(const RecordSource& record, std::string& out) const;

  // A canonical text of the tree (upper-case names, single blanks, minimal parentheses).
  // Parsing it gives the same tree; two expressions that differ only in spelling, case or
  // spacing give the same text. Texts holding both quote characters are written as joined
  // pieces. A non-finite number literal is written as 0.
  std::string Text() const;

  const std::shared_ptr<const ExprNode>& root() const { return root_; }
  explicit Expression(std::shared_ptr<const ExprNode> root) : root_(std::move(root)) {}

 private:
  std::shared_ptr<const ExprNode> root_;
};

// A dBASE text literal that reads back as exactly `text`, whatever quotes it holds: 'text',
// "text", or joined pieces ('it' + "'" + 's') when it holds both quote characters. For texts
// that must be written into an expression text; a tree with Expression::Literal is preferred.
std::string QuoteText(std::string_view text);

// An 8-byte key whose byte order (memcmp) is the numeric order of `value`: the IEEE double
// big-endian, with the sign bit set for values >= 0 and every bit inverted for negatives.
std::string EncodeNumericKey(double value);

// dBASE STR(value, width, decimals) as described above.
std::string FormatStr(double value, int width, int decimals);

// Day number (Julian day) of a calendar date, 0 when the date is impossible; and back.
double DayNumber(int year, int month, int day);
void DayToDate(double day, int& year, int& month, int& day_of_month);

}  // namespace mv::xbase
