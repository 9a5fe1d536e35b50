// Parser, type checker, evaluator and canonical writer of the dBASE expression language.
// The parser is a recursive descent over a small lexer; every node's type and declared length
// are fixed when it is built, so evaluation dispatches on the node kind only and reads fields
// by the index resolved at parse time.
#include "db/xbase/Expression.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "db/xbase/DbfFile.h"
#include "db/xbase/ExpressionNode.h"

namespace mv::xbase {

namespace {

// Texts longer than this are refused in Run before any lexing.
constexpr size_t kMaxTextLength = 8192;
constexpr int kMaxDepth = 256;    // height of a tree; bounds the evaluator's recursion
constexpr int kMaxNesting = 100;  // parentheses, unary operators and function calls in a row
// Upper bound for STR() width and decimals, both at parse time and when formatting.
constexpr int kMaxStrWidth = 255;

using NodePtr = std::shared_ptr<const ExprNode>;

// Returns an upper-cased copy of the name, used for function names and for the field names kept
// for canonical text.
std::string UpperCopy(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = UpperAscii(c);
  return out;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  // Lengths must match first, so "ab" and "ABC" differ before any character is looked at.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

// Strips blanks and nul bytes from both ends, since fixed-width fields may be padded with either.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\0')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
  return s;
}

double ParseStoredDate(std::string_view raw) {
  // Reads eight digits as year, month and day. A value shorter than 8 bytes, or a non-digit
  // anywhere in its first 8 (a blank field, for example), gives 0, the empty date. DayNumber also
  // gives 0 for an impossible combination such as month 13.
  if (raw.size() < 8) return 0;
  int parts[3] = {0, 0, 0};
  const int lengths[3] = {4, 2, 2};
  size_t at = 0;
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < lengths[k]; ++i, ++at) {
      char c = raw[at];
      if (c < '0' || c > '9') return 0;
      parts[k] = parts[k] * 10 + (c - '0');
    }
  }
  return DayNumber(parts[0], parts[1], parts[2]);
}

// Padded comparison of texts: the shorter counts as blank padded. Bytes compare unsigned.
int CompareText(std::string_view a, std::string_view b) {
  // "ab" against "ab  " compares equal, because only blanks follow the common part. "ab" against
  // "ab\t" gives 1: the tab sorts below a blank, and it lies on the right-hand side.
  size_t n = std::min(a.size(), b.size());
  if (n > 0) {
    int c = std::memcmp(a.data(), b.data(), n);
    if (c != 0) return c < 0 ? -1 : 1;
  }
  std::string_view rest = a.size() > n ? a.substr(n) : b.substr(n);
  int sign = a.size() > n ? 1 : -1;
  for (char ch : rest) {
    auto u = static_cast<unsigned char>(ch);
    if (u != ' ') return u < ' ' ? -sign : sign;
  }
  return 0;
}

// Maps a stored field type letter to a value type. Every letter other than N, F, L and D, memo
// included, is treated as character.
ValueType FieldValueType(char type) {
  switch (type) {
    case 'N':
    case 'F':
      return ValueType::Numeric;
    case 'L':
      return ValueType::Logical;
    case 'D':
      return ValueType::Date;
    default:
      return ValueType::Character;
  }
}

// Used in type-mismatch messages and, for binary operators, in canonical text. Upper and Str give
// their function form for the messages.
const char* OpSymbol(NodeKind k) {
  switch (k) {
    case NodeKind::And: return ".AND.";
    case NodeKind::Or: return ".OR.";
    case NodeKind::Not: return ".NOT.";
    case NodeKind::Negate: return "-";
    case NodeKind::Add: return "+";
    case NodeKind::Subtract: return "-";
    case NodeKind::Multiply: return "*";
    case NodeKind::Divide: return "/";
    case NodeKind::Equal: return "=";
    case NodeKind::NotEqual: return "<>";
    case NodeKind::Less: return "<";
    case NodeKind::LessEqual: return "<=";
    case NodeKind::Greater: return ">";
    case NodeKind::GreaterEqual: return ">=";
    case NodeKind::Contains: return "$";
    case NodeKind::Upper: return "UPPER()";
    case NodeKind::Str: return "STR()";
    default: return "?";
  }
}

bool IsComparison(NodeKind k) {
  return k == NodeKind::Equal || k == NodeKind::NotEqual || k == NodeKind::Less ||
         k == NodeKind::LessEqual || k == NodeKind::Greater || k == NodeKind::GreaterEqual ||
         k == NodeKind::Contains;
}

// -1 means unknown length, as for a memo. Any unknown part makes the sum unknown.
int AddLengths(int a, int b) { return (a < 0 || b < 0) ? -1 : a + b; }

// The operand types each operator takes and the type it gives. Comparisons want two
// operands of one type; only = and <> take logicals.
struct TypeRule {
  NodeKind kind;
  ValueType left;
  ValueType right;  // the same as left for unary operators (unused)
  ValueType result;
};

// One-letter aliases keep the rule table below readable.
constexpr ValueType C = ValueType::Character;
constexpr ValueType N = ValueType::Numeric;
constexpr ValueType L = ValueType::Logical;
constexpr ValueType D = ValueType::Date;

// Build takes the first row that matches the kind and both operand types; no two rows overlap.
// Subtracting two dates gives a number, the days between them, while adding a number to a date in
// either order gives a date.
constexpr TypeRule kTypeRules[] = {
    {NodeKind::And, L, L, L},          {NodeKind::Or, L, L, L},
    {NodeKind::Not, L, L, L},          {NodeKind::Negate, N, N, N},
    {NodeKind::Upper, C, C, C},        {NodeKind::Str, N, N, C},
    {NodeKind::Add, C, C, C},          {NodeKind::Add, N, N, N},
    {NodeKind::Add, D, N, D},          {NodeKind::Add, N, D, D},
    {NodeKind::Subtract, C, C, C},     {NodeKind::Subtract, N, N, N},
    {NodeKind::Subtract, D, N, D},     {NodeKind::Subtract, D, D, N},
    {NodeKind::Multiply, N, N, N},     {NodeKind::Divide, N, N, N},
    {NodeKind::Contains, C, C, L},
    {NodeKind::Equal, C, C, L},        {NodeKind::Equal, N, N, L},
    {NodeKind::Equal, D, D, L},        {NodeKind::Equal, L, L, L},
    {NodeKind::NotEqual, C, C, L},     {NodeKind::NotEqual, N, N, L},
    {NodeKind::NotEqual, D, D, L},     {NodeKind::NotEqual, L, L, L},
    {NodeKind::Less, C, C, L},         {NodeKind::Less, N, N, L},
    {NodeKind::Less, D, D, L},         {NodeKind::LessEqual, C, C, L},
    {NodeKind::LessEqual, N, N, L},    {NodeKind::LessEqual, D, D, L},
    {NodeKind::Greater, C, C, L},      {NodeKind::Greater, N, N, L},
    {NodeKind::Greater, D, D, L},      {NodeKind::GreaterEqual, C, C, L},
    {NodeKind::GreaterEqual, N, N, L}, {NodeKind::GreaterEqual, D, D, L},
};

// Unary kinds have no right operand, so Build ignores the right type of their rule.
bool IsUnary(NodeKind k) {
  return k == NodeKind::Not || k == NodeKind::Negate || k == NodeKind::Upper ||
         k == NodeKind::Str;
}

// Builds a node after checking its operand types. Folds unary minus of a number and the
// joining of two texts, so that literals stay single nodes.
int Build(NodeKind kind, NodePtr left, NodePtr right, NodePtr& out, std::string& why) {
  const bool unary = IsUnary(kind);
  // A missing left operand, or a missing right operand for a binary kind, fails as kExprEmpty.
  if (!left || (!unary && !right)) {
    why = "missing operand";
    return kExprEmpty;
  }
  const TypeRule* rule = nullptr;
  for (const TypeRule& r : kTypeRules) {
    if (r.kind == kind && r.left == left->type && (unary || r.right == right->type)) {
      rule = &r;
      break;
    }
  }
  if (!rule) {
    why = std::string("Type mismatch for '") + OpSymbol(kind) + "'";
    return kExprTypeMismatch;
  }
  // -5 parses as Negate over the literal 5 and is folded here into the single literal -5.
  if (kind == NodeKind::Negate && left->kind == NodeKind::Literal) {
    out = Expression::Literal(Value::Numeric(-left->literal.number)).root();
    return 0;
  }
  // 'ab' + 'cd' becomes the literal 'abcd'. Only character addition of two literals is folded, not
  // numeric sums.
  if (kind == NodeKind::Add && rule->result == C && left->kind == NodeKind::Literal &&
      right->kind == NodeKind::Literal) {
    out = Expression::Literal(Value::Character(left->literal.text + right->literal.text)).root();
    return 0;
  }
  auto node = std::make_shared<ExprNode>();
  node->kind = kind;
  node->type = rule->result;
  // UPPER keeps its operand's length, and joined texts add their lengths: a 10-wide character
  // field + 'xy' has length 12. Logical results carry no length.
  if (kind == NodeKind::Upper) node->length = left->length;
  if (rule->result == C && !unary) node->length = AddLengths(left->length, right->length);
  // A node is one level deeper than its deeper operand. Past kMaxDepth the build is refused, which
  // keeps evaluation recursion bounded.
  node->depth = 1 + std::max(left->depth, right ? right->depth : 0);
  if (node->depth > kMaxDepth) {
    why = "Expression nested too deeply";
    return kExprTooComplex;
  }
  node->left = std::move(left);
  node->right = std::move(right);
  out = std::move(node);
  return 0;
}

// --- Field lookup over either a RecordSource or a plain field list ---

class FieldLookup {
 public:
  explicit FieldLookup(const RecordSource& source) : source_(&source) {}
  explicit FieldLookup(std::span<const FieldInfo> fields) : fields_(fields) {}
  // With a record source, that source's FieldIndex decides. Otherwise the first list entry whose
  // name matches, ignoring case, wins, and -1 means no match.
  int Index(std::string_view name) const {
    if (source_) return source_->FieldIndex(name);
    for (size_t i = 0; i < fields_.size(); ++i) {
      if (EqualNoCase(fields_[i].name, name)) return static_cast<int>(i);
    }
    return -1;
  }
  const FieldInfo& Info(int i) const { return source_ ? source_->Field(i) : fields_[i]; }

 private:
  const RecordSource* source_ = nullptr;
  std::span<const FieldInfo> fields_;
};

NodePtr MakeFieldNode(const FieldInfo& info, int index) {
  auto node = std::make_shared<ExprNode>();
  node->kind = NodeKind::Field;
  node->field = index;
  node->fieldType = info.type;
  node->fieldName = UpperCopy(info.name);
  node->type = FieldValueType(info.type);
  // A memo field gets length -1, so any key built from it has no fixed length. The name is stored
  // upper-cased for canonical text.
  node->length = info.type == 'M' ? -1 : info.width;
  return node;
}

// --- Lexer and parser ---

enum class Tok { End, Number, Text, Date, Ident, And, Or, Not, True, False, Op, LParen, RParen,
                 Comma, Bad };

struct Token {
  Tok kind = Tok::End;
  size_t pos = 0;           // offset in the text
  std::string_view text;    // identifier, operator or the raw token
  std::string value;        // text literal contents
  // The value of a number token, or the day number of a date token.
  double number = 0;
};

// Keeps one token of lookahead in tok_. Each parse function starts on its first token and leaves
// tok_ on the first token it did not use. Errors flow back as return codes, with the message kept
// in message_.
class Parser {
 public:
  Parser(std::string_view text, const FieldLookup& fields) : text_(text), fields_(fields) {}

  int Run(NodePtr& out, std::string& message) {
    if (text_.size() > kMaxTextLength) {
      return Fail(kExprTooComplex, "Expression too long", 0, message);
    }
    Next();
    NodePtr root;
    int rc = ParseOr(root);
    // Anything left over after a complete expression, such as the ')' in "a)", is a syntax error.
    if (rc == 0 && tok_.kind != Tok::End) {
      rc = Error(kExprSyntax, "Unexpected '" + std::string(tok_.text) + "'", tok_.pos);
    }
    if (rc == 0 && !root) rc = Error(kExprSyntax, "Empty expression", 0);
    if (rc != 0) {
      message = message_;
      return rc;
    }
    out = std::move(root);
    return 0;
  }

 private:
  // Reports an error raised before parsing begins, and copies its message out straight away.
  int Fail(int code, const std::string& what, size_t pos, std::string& message) {
    Error(code, what, pos);
    message = message_;
    return code;
  }

  // The first error wins. Later calls return the stored code and keep the first message, so an
  // error raised while unwinding never hides the real one. Positions are shown counting from 1.
  int Error(int code, const std::string& what, size_t pos) {
    if (code_ == 0) {
      code_ = code;
      message_ = what + " at position " + std::to_string(pos + 1);
    }
    return code_;
  }

  // Identifiers start with an ASCII letter or an underscore; IdentToken lets digits follow.
  static bool IsIdentStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  }
  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

  // The next token from pos_, blanks and line ends passed over.
  void Next() {
    size_t n = text_.size();
    while (pos_ < n && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\r' ||
                        text_[pos_] == '\n')) {
      ++pos_;
    }
    tok_ = Token{};
    tok_.pos = pos_;
    if (pos_ >= n) {
      tok_.kind = Tok::End;
      tok_.text = "end of text";
      return;
    }
    char c = text_[pos_];
    size_t start = pos_;
    // A point starts a number only when a digit follows it, so ".5" is a number and ".AND." a
    // dotted word.
    if (IsDigit(c) || (c == '.' && pos_ + 1 < n && IsDigit(text_[pos_ + 1]))) NumberToken(start);
    else if (c == '.') DottedToken(start);
    else if (IsIdentStart(c)) IdentToken(start);
    else if (c == '\'' || c == '"') TextToken(start, c);
    else if (c == '{') DateToken(start);
    else OpToken(start, c);
  }

  // A number: digits, and a decimal point with digits unless a dotted word follows.
  void NumberToken(size_t start) {
    size_t n = text_.size();
    while (pos_ < n && IsDigit(text_[pos_])) ++pos_;
    // "7.AND." is the number 7 followed by .AND.
    if (pos_ < n && text_[pos_] == '.' && !(pos_ + 1 < n && IsIdentStart(text_[pos_ + 1]))) {
      ++pos_;
      while (pos_ < n && IsDigit(text_[pos_])) ++pos_;
    }
    tok_.text = text_.substr(start, pos_ - start);
    // from_chars must consume the whole token and give a finite value. A digit run too large for a
    // double fails here, so the token becomes Bad instead of infinity.
    auto [p, ec] = std::from_chars(tok_.text.data(), tok_.text.data() + tok_.text.size(),
                                   tok_.number);
    tok_.kind = (ec == std::errc() && p == tok_.text.data() + tok_.text.size() &&
                 std::isfinite(tok_.number))
                    ? Tok::Number
                    : Tok::Bad;
  }

  // A dotted word (.AND., .OR., .NOT., .T., .F.); anything else after a point is bad.
  void DottedToken(size_t start) {
    size_t n = text_.size();
    // The word after the point must have at least one letter and a closing point. Otherwise only
    // the point itself is taken, as a Bad token. ".X." is a complete dotted word, but it is still
    // Bad.
    size_t end = pos_ + 1;
    while (end < n && IsIdentStart(text_[end])) ++end;
    if (end < n && text_[end] == '.' && end > pos_ + 1) {
      std::string_view word = text_.substr(pos_ + 1, end - pos_ - 1);
      tok_.text = text_.substr(start, end + 1 - start);
      pos_ = end + 1;
      if (EqualNoCase(word, "AND")) tok_.kind = Tok::And;
      else if (EqualNoCase(word, "OR")) tok_.kind = Tok::Or;
      else if (EqualNoCase(word, "NOT")) tok_.kind = Tok::Not;
      else if (EqualNoCase(word, "T")) tok_.kind = Tok::True;
      else if (EqualNoCase(word, "F")) tok_.kind = Tok::False;
      else tok_.kind = Tok::Bad;
      return;
    }
    tok_.kind = Tok::Bad;
    tok_.text = text_.substr(start, 1);
    ++pos_;
  }

  // A name: letters, digits and underscores.
  void IdentToken(size_t start) {
    size_t n = text_.size();
    while (pos_ < n && (IsIdentStart(text_[pos_]) || IsDigit(text_[pos_]))) ++pos_;
    tok_.kind = Tok::Ident;
    tok_.text = text_.substr(start, pos_ - start);
  }

  // A text in the quotes it began with.
  void TextToken(size_t start, char c) {
    size_t n = text_.size();
    // There are no escapes: the text runs to the next copy of the quote it opened with, so the
    // other quote character may appear inside, as in "it's".
    size_t close = text_.find(c, pos_ + 1);
    if (close == std::string_view::npos) {
      tok_.kind = Tok::Bad;
      tok_.text = "unterminated text";
      // An unclosed text consumes the rest of the input, so the parser stops at this Bad token.
      pos_ = n;
      return;
    }
    tok_.kind = Tok::Text;
    tok_.value = std::string(text_.substr(pos_ + 1, close - pos_ - 1));
    tok_.text = text_.substr(start, close + 1 - start);
    pos_ = close + 1;
  }

  // A date in braces: empty, or {^YYYY-MM-DD}; any other is bad.
  void DateToken(size_t start) {
    size_t n = text_.size();
    size_t close = text_.find('}', pos_ + 1);
    tok_.kind = Tok::Bad;
    if (close == std::string_view::npos) {
      tok_.text = "unterminated date";
      pos_ = n;
      return;
    }
    tok_.text = text_.substr(start, close + 1 - start);
    pos_ = close + 1;
    // The braces are dropped and blanks trimmed, so {} and { } both give day 0, the empty date.
    std::string_view body = TrimBlanks(tok_.text.substr(1, tok_.text.size() - 2));
    if (body.empty()) {
      tok_.kind = Tok::Date;
      tok_.number = 0;
      return;
    }
    // {^YYYY-MM-DD}
    if (body.size() == 11 && body[0] == '^' && body[5] == '-' && body[8] == '-') {
      int y = 0, m = 0, d = 0;
      auto num = [&](size_t at, size_t len, int& v) {
        auto [p, ec] = std::from_chars(body.data() + at, body.data() + at + len, v);
        return ec == std::errc() && p == body.data() + at + len;
      };
      if (num(1, 4, y) && num(6, 2, m) && num(9, 2, d)) {
        double day = DayNumber(y, m, d);
        if (day > 0) {
          tok_.kind = Tok::Date;
          tok_.number = day;
        }
      }
    }
  }

  // An operator, a parenthesis or a comma.
  void OpToken(size_t start, char c) {
    size_t n = text_.size();
    ++pos_;
    tok_.kind = Tok::Op;
    // The two-character operators are <=, >= and <>; '#' is a one-character not-equal. A single
    // character not in kOps, such as '!', becomes Bad.
    if ((c == '<' || c == '>') && pos_ < n && text_[pos_] == '=') ++pos_;
    else if (c == '<' && pos_ < n && text_[pos_] == '>') ++pos_;
    tok_.text = text_.substr(start, pos_ - start);
    static constexpr std::string_view kOps[] = {"=", "<>", "#", "<", "<=", ">", ">=", "$",
                                                "+", "-",  "*", "/"};
    if (c == '(') tok_.kind = Tok::LParen;
    else if (c == ')') tok_.kind = Tok::RParen;
    else if (c == ',') tok_.kind = Tok::Comma;
    else if (std::find(std::begin(kOps), std::end(kOps), tok_.text) == std::end(kOps))
      tok_.kind = Tok::Bad;
  }

  bool IsOp(std::string_view op) const { return tok_.kind == Tok::Op && tok_.text == op; }

  // Turns a Build failure into a parser error at the operator's position.
  int Combine(NodeKind kind, NodePtr left, NodePtr right, NodePtr& out, size_t pos) {
    std::string why;
    int rc = Build(kind, std::move(left), std::move(right), out, why);
    return rc == 0 ? 0 : Error(rc, why, pos);
  }

  // Binary levels, loosest first; .NOT. sits between .AND. and the comparisons. All are
  // left-associative except the comparisons, which take one operator per operand pair.
  enum Level { kOr, kAnd, kComparison, kAdditive, kMultiplicative };

  // For the additive and multiplicative levels, kind is set before the token is checked, so kind
  // means something only when true is returned.
  bool LevelOperator(Level level, NodeKind& kind) const {
    switch (level) {
      case kOr:
        kind = NodeKind::Or;
        return tok_.kind == Tok::Or;
      case kAnd:
        kind = NodeKind::And;
        return tok_.kind == Tok::And;
      case kComparison: {
        static constexpr std::pair<std::string_view, NodeKind> kComparisons[] = {
            {"=", NodeKind::Equal},        {"<>", NodeKind::NotEqual},
            {"#", NodeKind::NotEqual},     {"<", NodeKind::Less},
            {"<=", NodeKind::LessEqual},   {">", NodeKind::Greater},
            {">=", NodeKind::GreaterEqual}, {"$", NodeKind::Contains}};
        if (tok_.kind != Tok::Op) return false;
        for (const auto& [text, k] : kComparisons) {
          if (tok_.text == text) {
            kind = k;
            return true;
          }
        }
        return false;
      }
      case kAdditive:
        kind = IsOp("+") ? NodeKind::Add : NodeKind::Subtract;
        return IsOp("+") || IsOp("-");
      case kMultiplicative:
        kind = IsOp("*") ? NodeKind::Multiply : NodeKind::Divide;
        return IsOp("*") || IsOp("/");
    }
    return false;
  }

  int ParseOperand(Level level, NodePtr& out) {
    switch (level) {
      case kOr: return ParseLevel(kAnd, out);
      case kAnd: return ParseNot(out);
      case kComparison: return ParseLevel(kAdditive, out);
      case kAdditive: return ParseLevel(kMultiplicative, out);
      case kMultiplicative: return ParseUnary(out);
    }
    return kExprSyntax;
  }

  int ParseLevel(Level level, NodePtr& out) {
    // "a - b - c" parses as (a - b) - c. At the comparison level one operator is taken and the
    // loop ends, so in "a = b = c" the second '=' is left over and Run reports it as unexpected.
    int rc = ParseOperand(level, out);
    NodeKind kind;
    while (rc == 0 && LevelOperator(level, kind)) {
      size_t at = tok_.pos;
      Next();
      NodePtr right;
      rc = ParseOperand(level, right);
      // out is both the left operand and the result. Build receives its own copy of the left
      // pointer before out is replaced.
      if (rc == 0) rc = Combine(kind, out, right, out, at);
      if (level == kComparison) break;
    }
    return rc;
  }

  int ParseOr(NodePtr& out) { return ParseLevel(kOr, out); }

  struct Nest {
    // Counts open nesting levels for the scope of one parse step. The destructor undoes the count
    // on every return path.
    explicit Nest(int& n) : n_(n) { ++n_; }
    ~Nest() { --n_; }
    int& n_;
  };

  int ParseNot(NodePtr& out) {
    // .NOT. binds looser than comparisons, so ".NOT. a = b" negates the whole comparison. Chains
    // such as ".NOT. .NOT. x" recurse, and each level counts toward kMaxNesting.
    if (tok_.kind != Tok::Not) return ParseLevel(kComparison, out);
    Nest nest(nesting_);
    if (nesting_ > kMaxNesting) return Error(kExprTooComplex, "Expression nested too deeply", tok_.pos);
    size_t at = tok_.pos;
    Next();
    NodePtr operand;
    int rc = ParseNot(operand);
    if (rc == 0) rc = Combine(NodeKind::Not, operand, nullptr, out, at);
    return rc;
  }

  int ParseUnary(NodePtr& out) {
    // A leading '+' only checks that its operand is numeric and returns that operand unchanged. A
    // '-' folds into a literal through Build when it can, so "--3" gives the literal 3.
    if (!IsOp("-") && !IsOp("+")) return ParsePrimary(out);
    Nest nest(nesting_);
    if (nesting_ > kMaxNesting) return Error(kExprTooComplex, "Expression nested too deeply", tok_.pos);
    bool negate = IsOp("-");
    size_t at = tok_.pos;
    Next();
    NodePtr operand;
    int rc = ParseUnary(operand);
    if (rc != 0) return rc;
    if (operand->type != ValueType::Numeric) {
      return Error(kExprTypeMismatch, std::string("Type mismatch for '") + (negate ? "-" : "+") + "'",
                   at);
    }
    if (!negate) {
      out = operand;
      return 0;
    }
    return Combine(NodeKind::Negate, operand, nullptr, out, at);
  }

  int ParseArguments(std::vector<NodePtr>& args) {
    // The current token is "(".
    Next();
    // Empty "()" gives no arguments. Otherwise full expressions follow, separated by commas, up to
    // ')'.
    if (tok_.kind == Tok::RParen) {
      Next();
      return 0;
    }
    for (;;) {
      NodePtr arg;
      int rc = ParseOr(arg);
      if (rc != 0) return rc;
      args.push_back(std::move(arg));
      if (tok_.kind == Tok::Comma) {
        Next();
        continue;
      }
      if (tok_.kind == Tok::RParen) {
        Next();
        return 0;
      }
      return Error(kExprSyntax, "Expected ',' or ')' but found '" + std::string(tok_.text) + "'",
                   tok_.pos);
    }
  }

  // A whole-number constant argument of STR().
  bool ConstantInt(const NodePtr& node, int low, int high, int& value) {
    // Width and decimals must be literal numbers. STR(x, 1+2) is refused, because numeric sums are
    // not folded, and -1 folds to a literal but fails the range check.
    if (node->kind != NodeKind::Literal || node->type != ValueType::Numeric) return false;
    double v = node->literal.number;
    if (v != std::floor(v) || v < low || v > high) return false;
    value = static_cast<int>(v);
    return true;
  }

  int ParseFunction(NodePtr& out) {
    // Function names match ignoring case. The arguments are parsed in full before the name is
    // checked, so a bad argument is reported ahead of an unknown function.
    std::string name = UpperCopy(tok_.text);
    size_t at = tok_.pos;
    Next();  // now at "("
    std::vector<NodePtr> args;
    int rc = ParseArguments(args);
    if (rc != 0) return rc;
    if (name == "DELETED") {
      if (!args.empty()) return Error(kExprBadArgument, "DELETED() takes no argument", at);
      auto node = std::make_shared<ExprNode>();
      node->kind = NodeKind::Deleted;
      node->type = ValueType::Logical;
      out = std::move(node);
      return 0;
    }
    if (name == "UPPER") {
      if (args.size() != 1) return Error(kExprBadArgument, "UPPER() takes one argument", at);
      return Combine(NodeKind::Upper, args[0], nullptr, out, at);
    }
    if (name == "STR") {
      if (args.empty() || args.size() > 3) {
        return Error(kExprBadArgument, "STR() takes one to three arguments", at);
      }
      // Without explicit arguments, STR() uses width 10 and 0 decimals.
      int width = 10;
      int decimals = 0;
      if (args.size() > 1 && !ConstantInt(args[1], 1, kMaxStrWidth, width)) {
        return Error(kExprBadArgument, "STR() width must be a whole number from 1 to 255", at);
      }
      if (args.size() > 2 && !ConstantInt(args[2], 0, kMaxStrWidth, decimals)) {
        return Error(kExprBadArgument, "STR() decimals must be a whole number from 0 to 255", at);
      }
      NodePtr built;
      rc = Combine(NodeKind::Str, args[0], nullptr, built, at);
      if (rc != 0) return rc;
      // Combine's node is const behind NodePtr, so it is copied to set width, decimals and a key
      // length equal to the width.
      auto node = std::make_shared<ExprNode>(*built);
      node->width = width;
      node->decimals = decimals;
      node->length = width;
      out = std::move(node);
      return 0;
    }
    return Error(kExprUnknownFunction, "Unknown function '" + name + "()'", at);
  }

  int ParsePrimary(NodePtr& out) {
    switch (tok_.kind) {
      case Tok::Number:
        out = Expression::Literal(Value::Numeric(tok_.number)).root();
        Next();
        return 0;
      case Tok::Text:
        out = Expression::Literal(Value::Character(std::move(tok_.value))).root();
        Next();
        return 0;
      case Tok::Date:
        out = Expression::Literal(Value::DateFromDay(tok_.number)).root();
        Next();
        return 0;
      case Tok::True:
      case Tok::False:
        out = Expression::Literal(Value::Logical(tok_.kind == Tok::True)).root();
        Next();
        return 0;
      case Tok::LParen: {
        Nest nest(nesting_);
        if (nesting_ > kMaxNesting) {
          return Error(kExprTooComplex, "Expression nested too deeply", tok_.pos);
        }
        size_t open = tok_.pos;
        Next();
        int rc = ParseOr(out);
        if (rc != 0) return rc;
        if (tok_.kind != Tok::RParen) {
          return Error(kExprSyntax, "Missing ')' for '(' at position " + std::to_string(open + 1) +
                                        ", found '" + std::string(tok_.text) + "'",
                       tok_.pos);
        }
        Next();
        return 0;
      }
      case Tok::Ident: {
        // Only blanks or tabs may lie between a name and '(' for it to count as a function call. A
        // name not followed by '(' is looked up as a field, even when it matches a function name.
        size_t p = pos_;
        while (p < text_.size() && (text_[p] == ' ' || text_[p] == '\t')) ++p;
        if (p < text_.size() && text_[p] == '(') {
          Nest nest(nesting_);
          if (nesting_ > kMaxNesting) {
            return Error(kExprTooComplex, "Expression nested too deeply", tok_.pos);
          }
          return ParseFunction(out);
        }
        // Field names resolve to their position once, here; evaluation reads fields only by that
        // index.
        int index = fields_.Index(tok_.text);
        if (index < 0) {
          return Error(kExprUnknownField, "Unknown field '" + std::string(tok_.text) + "'",
                       tok_.pos);
        }
        out = MakeFieldNode(fields_.Info(index), index);
        Next();
        return 0;
      }
      case Tok::End:
        return Error(kExprSyntax, "Unexpected end of expression", tok_.pos);
      default:
        return Error(kExprSyntax, "Unexpected '" + std::string(tok_.text) + "'", tok_.pos);
    }
  }

  std::string_view text_;
  const FieldLookup& fields_;
  size_t pos_ = 0;
  Token tok_;
  int nesting_ = 0;
  int code_ = 0;
  std::string message_;
};

// --- Evaluation ---

double EvalNumber(const ExprNode& n, const RecordSource& rec);
bool EvalBool(const ExprNode& n, const RecordSource& rec);

void AppendStr(double value, int width, int decimals, std::string& out);

// Appends the value of a character node to `out`. Parts are written straight into `out`, so
// that a key built per record reuses one buffer instead of making a string per part.
void AppendText(const ExprNode& n, const RecordSource& rec, std::string& out) {
  switch (n.kind) {
    case NodeKind::Literal:
      out.append(n.literal.text);
      return;
    case NodeKind::Field:
      // A memo field appends its full text; any other field appends its raw fixed-width bytes,
      // padding included.
      if (n.fieldType == 'M') out.append(rec.MemoText(n.field));
      else out.append(rec.RawField(n.field));
      return;
    case NodeKind::Upper: {
      const size_t from = out.size();
      AppendText(*n.left, rec, out);
      // Only the part this node appended is upper-cased, not what out already held.
      for (size_t i = from; i < out.size(); ++i) out[i] = UpperAscii(out[i]);
      return;
    }
    case NodeKind::Str:
      AppendStr(EvalNumber(*n.left, rec), n.width, n.decimals, out);
      return;
    case NodeKind::Add:
      AppendText(*n.left, rec, out);
      AppendText(*n.right, rec, out);
      return;
    case NodeKind::Subtract: {  // a's trailing blanks move behind b
      const size_t from = out.size();
      AppendText(*n.left, rec, out);
      // "ab  " - "cd" gives "abcd  ". An all-blank left part makes kept fall back to from, so all
      // its blanks move to the end. The kept < from test stops blanks written by earlier nodes
      // from being counted.
      size_t kept = out.find_last_not_of(' ');
      kept = kept == std::string::npos || kept < from ? from : kept + 1;
      const size_t blanks = out.size() - kept;
      out.resize(kept);
      AppendText(*n.right, rec, out);
      out.append(blanks, ' ');
      return;
    }
    default:
      return;
  }
}

// The value of a character node. The result views the record, a literal or `buf`.
std::string_view EvalText(const ExprNode& n, const RecordSource& rec, std::string& buf) {
  // Literals and non-memo fields are viewed in place without a copy. Anything else is built into
  // buf, which must outlive the returned view.
  if (n.kind == NodeKind::Literal) return n.literal.text;
  if (n.kind == NodeKind::Field && n.fieldType != 'M') return rec.RawField(n.field);
  buf.clear();
  AppendText(n, rec, buf);
  return buf;
}

double EvalNumber(const ExprNode& n, const RecordSource& rec) {
  switch (n.kind) {
    case NodeKind::Literal:
      return n.literal.number;
    case NodeKind::Field:
      // Date fields give their day number, so dates compare and subtract as plain numbers.
      return n.fieldType == 'D' ? ParseStoredDate(rec.RawField(n.field))
                                : ParseNumber(rec.RawField(n.field));
    case NodeKind::Negate:
      return -EvalNumber(*n.left, rec);
    case NodeKind::Add:
      return EvalNumber(*n.left, rec) + EvalNumber(*n.right, rec);
    case NodeKind::Subtract:
      return EvalNumber(*n.left, rec) - EvalNumber(*n.right, rec);
    case NodeKind::Multiply:
      return EvalNumber(*n.left, rec) * EvalNumber(*n.right, rec);
    case NodeKind::Divide: {
      double a = EvalNumber(*n.left, rec);
      double b = EvalNumber(*n.right, rec);
      // Division by zero gives 0 rather than infinity or NaN.
      return b == 0 ? 0 : a / b;
    }
    default:
      return 0;
  }
}

template <typename T>
bool Compare(NodeKind kind, const T& a, const T& b) {
  switch (kind) {
    case NodeKind::Equal: return a == b;
    case NodeKind::NotEqual: return !(a == b);
    case NodeKind::Less: return a < b;
    case NodeKind::LessEqual: return a <= b;
    case NodeKind::Greater: return a > b;
    case NodeKind::GreaterEqual: return a >= b;
    default: return false;
  }
}

bool EvalBool(const ExprNode& n, const RecordSource& rec) {
  switch (n.kind) {
    case NodeKind::Literal:
      return n.literal.logical;
    case NodeKind::Field: {
      std::string_view raw = rec.RawField(n.field);
      // A logical field is true only when its first byte is T, t, Y or y. Any other first byte, or
      // an empty field, counts as false.
      return !raw.empty() && (raw[0] == 'T' || raw[0] == 't' || raw[0] == 'Y' || raw[0] == 'y');
    }
    case NodeKind::Deleted:
      return rec.Deleted();
    case NodeKind::Not:
      return !EvalBool(*n.left, rec);
    case NodeKind::And:
      return EvalBool(*n.left, rec) && EvalBool(*n.right, rec);
    case NodeKind::Or:
      return EvalBool(*n.left, rec) || EvalBool(*n.right, rec);
    case NodeKind::Contains: {
      std::string ba, bb;
      std::string_view a = EvalText(*n.left, rec, ba);
      std::string_view b = EvalText(*n.right, rec, bb);
      // $ tests whether the left text occurs in the right one; an empty left text is never
      // contained. Blanks are not trimmed, so a padded field must match with its padding.
      return !a.empty() && b.find(a) != std::string_view::npos;
    }
    default:
      break;
  }
  if (!IsComparison(n.kind)) return false;
  // Build made both sides one type, so the left type chooses the comparison. Dates fall through to
  // the numeric branch.
  switch (n.left->type) {
    case ValueType::Character: {
      std::string ba, bb;
      std::string_view a = EvalText(*n.left, rec, ba);
      std::string_view b = EvalText(*n.right, rec, bb);
      return Compare(n.kind, CompareText(a, b), 0);
    }
    case ValueType::Logical:
      return Compare(n.kind, EvalBool(*n.left, rec), EvalBool(*n.right, rec));
    default:
      return Compare(n.kind, EvalNumber(*n.left, rec), EvalNumber(*n.right, rec));
  }
}

// --- Canonical text ---

int Precedence(const ExprNode& n) {
  // Follows the parser's levels, with higher numbers binding tighter. Literals, fields and
  // function calls get 8 and never need parentheses.
  switch (n.kind) {
    case NodeKind::Or: return 1;
    case NodeKind::And: return 2;
    case NodeKind::Not: return 3;
    case NodeKind::Add:
    case NodeKind::Subtract: return 5;
    case NodeKind::Multiply:
    case NodeKind::Divide: return 6;
    case NodeKind::Negate: return 7;
    default: return IsComparison(n.kind) ? 4 : 8;
  }
}

void AppendNumber(std::string& out, double v) {
  // Non-finite values and -0 are written as 0. Fixed notation without a precision gives the
  // shortest text that reads back as the same double, and 400 bytes holds the longest such text.
  if (!std::isfinite(v) || v == 0) v = 0;
  char buf[400];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (ec != std::errc()) {
    out += "0";
    return;
  }
  out.append(buf, p);
}

void AppendTextLiteral(std::string& out, std::string_view text) {
  // Uses a quote character the text does not contain, so it's is written as "it's".
  if (text.find('\'') == std::string::npos) {
    out += '\'';
    out += text;
    out += '\'';
    return;
  }
  if (text.find('"') == std::string::npos) {
    out += '"';
    out += text;
    out += '"';
    return;
  }
  // Both quote characters: joined pieces, each between a quote it does not contain.
  out += '(';
  // For a'b"c the output is ('a' + "'b" + '"c'): each time the current quote character appears,
  // the piece is closed and a new one opens with the other quote.
  char quote = text[0] == '\'' ? '"' : '\'';
  out += quote;
  for (char c : text) {
    if (c == quote) {
      out += quote;
      out += " + ";
      quote = quote == '\'' ? '"' : '\'';
      out += quote;
    }
    out += c;
  }
  out += quote;
  out += ')';
}

void Write(const ExprNode& n, std::string& out);

void WriteOperand(const ExprNode& n, bool parens, std::string& out) {
  if (parens) out += '(';
  Write(n, out);
  if (parens) out += ')';
}

void Write(const ExprNode& n, std::string& out) {
  switch (n.kind) {
    case NodeKind::Literal:
      switch (n.type) {
        case ValueType::Character:
          AppendTextLiteral(out, n.literal.text);
          break;
        case ValueType::Numeric:
          AppendNumber(out, n.literal.number);
          break;
        case ValueType::Logical:
          out += n.literal.logical ? ".T." : ".F.";
          break;
        case ValueType::Date: {
          if (n.literal.number <= 0) {
            out += "{}";
            break;
          }
          int y = 0, m = 0, d = 0;
          DayToDate(n.literal.number, y, m, d);
          char buf[32];
          std::snprintf(buf, sizeof buf, "{^%04d-%02d-%02d}", y, m, d);
          out += buf;
          break;
        }
      }
      return;
    case NodeKind::Field:
      out += n.fieldName;
      return;
    case NodeKind::Deleted:
      out += "DELETED()";
      return;
    case NodeKind::Upper:
      out += "UPPER(";
      Write(*n.left, out);
      out += ')';
      return;
    case NodeKind::Str:
      out += "STR(";
      Write(*n.left, out);
      out += ", " + std::to_string(n.width) + ", " + std::to_string(n.decimals) + ")";
      return;
    case NodeKind::Not:
      out += ".NOT. ";
      // .NOT. puts parentheses around operands that bind looser than itself, as in .NOT. (a .AND.
      // b).
      WriteOperand(*n.left, Precedence(*n.left) < 3, out);
      return;
    case NodeKind::Negate:
      out += '-';
      WriteOperand(*n.left, Precedence(*n.left) < 7, out);
      return;
    default:
      break;
  }
  int p = Precedence(n);
  int lp = Precedence(*n.left);
  // A left operand needs parentheses when it binds looser, or when both are comparisons, since the
  // parser takes one comparison per pair. A right operand also gets them at equal precedence, so a
  // - (b - c) stays distinct from a - b - c.
  WriteOperand(*n.left, lp < p || (p == 4 && lp == 4), out);
  out += ' ';
  out += OpSymbol(n.kind);
  out += ' ';
  WriteOperand(*n.right, Precedence(*n.right) <= p, out);
}

}  // namespace

// --- Values ---

Value Value::Character(std::string text) {
  Value v;
  v.type = ValueType::Character;
  v.text = std::move(text);
  return v;
}

Value Value::Numeric(double number) {
  Value v;
  v.type = ValueType::Numeric;
  v.number = number;
  return v;
}

Value Value::Logical(bool logical) {
  Value v;
  v.type = ValueType::Logical;
  v.logical = logical;
  return v;
}

// An impossible date gives day 0, the empty date.
Value Value::Date(int year, int month, int day) { return DateFromDay(DayNumber(year, month, day)); }

Value Value::DateFromDay(double day) {
  Value v;
  v.type = ValueType::Date;
  v.number = day;
  return v;
}

// Texts for the expression codes; ResultText also delegates to this for codes in their range.
const char* ExpressionErrorText(int code) {
  switch (code) {
    case 0: return "No error.";
    case kExprSyntax: return "Expression is malformed.";
    case kExprUnknownField: return "Expression names an unknown field.";
    case kExprUnknownFunction: return "Expression names an unknown function.";
    case kExprTypeMismatch: return "Expression mixes types that do not go together.";
    case kExprBadArgument: return "Expression gives a function wrong arguments.";
    case kExprTooComplex: return "Expression is too long or nested too deeply.";
    case kExprEmpty: return "Expression is empty.";
    default: return "Unknown expression error.";
  }
}

// --- Dates ---

double DayNumber(int year, int month, int day) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // An out-of-range year, month or day gives 0, the empty date.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return 0;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  int days = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  if (day > days) return 0;
  // Julian day number of a Gregorian date.
  long a = (14 - month) / 12;
  long y = year + 4800 - a;
  long m = month + 12 * a - 3;
  long jdn = day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
  return static_cast<double>(jdn);
}

void DayToDate(double dayNumber, int& year, int& month, int& day_of_month) {
  // Inverse of DayNumber after truncating the day number. Day 0 gets no special case here, so
  // callers handle the empty date themselves, as Write does.
  long j = static_cast<long>(dayNumber);
  long a = j + 32044;
  long b = (4 * a + 3) / 146097;
  long c = a - 146097 * b / 4;
  long d = (4 * c + 3) / 1461;
  long e = c - 1461 * d / 4;
  long m = (5 * e + 2) / 153;
  day_of_month = static_cast<int>(e - (153 * m + 2) / 5 + 1);
  month = static_cast<int>(m + 3 - 12 * (m / 10));
  year = static_cast<int>(100 * b + d - 4800 + m / 10);
}

// --- STR() and keys ---

namespace {

void AppendStr(double value, int width, int decimals, std::string& out) {
  // Clamps width to 1 to 255, and decimals to at least 0 and at most the width, then formats in
  // place into the bytes just added. If FormatNumberInto reports failure, the whole width is
  // filled with asterisks.
  if (width < 1) width = 1;
  if (width > kMaxStrWidth) width = kMaxStrWidth;
  if (decimals < 0) decimals = 0;
  const size_t at = out.size();
  out.resize(at + static_cast<size_t>(width));
  if (!FormatNumberInto(value, width, std::min(decimals, width), out.data() + at))
    std::memset(out.data() + at, '*', static_cast<size_t>(width));
}

}  // namespace

std::string FormatStr(double value, int width, int decimals) {
  std::string text;
  AppendStr(value, width, decimals, text);
  return text;
}

std::string QuoteText(std::string_view text) {
  std::string out;
  AppendTextLiteral(out, text);
  return out;
}

std::string EncodeNumericKey(double value) {
  if (value == 0) value = 0;  // -0 sorts with 0
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  if (bits & (uint64_t{1} << 63)) bits = ~bits;
  else bits |= uint64_t{1} << 63;
  std::string key(8, '\0');
  for (int i = 7; i >= 0; --i) {
    key[i] = static_cast<char>(bits & 0xFF);
    bits >>= 8;
  }
  return key;
}

// --- Expression ---

namespace {

int ParseWith(std::string_view text, const FieldLookup& lookup, Expression& out,
              std::string* error) {
  Parser parser(text, lookup);
  NodePtr root;
  std::string message;
  int rc = parser.Run(root, message);
  // *error is cleared on success. On failure, out is left as it was.
  if (error) *error = rc == 0 ? std::string() : message;
  if (rc == 0) out = Expression(std::move(root));
  return rc;
}

}  // namespace

int Expression::Parse(std::string_view text, const RecordSource& fields, Expression& out,
                      std::string* error) {
  return ParseWith(text, FieldLookup(fields), out, error);
}

int Expression::Parse(std::string_view text, std::span<const FieldInfo> fields, Expression& out,
                      std::string* error) {
  return ParseWith(text, FieldLookup(fields), out, error);
}

Expression Expression::Literal(Value value) {
  auto node = std::make_shared<ExprNode>();
  node->kind = NodeKind::Literal;
  node->type = value.type;
  // Character literals take their text's length as key length.
  if (value.type == ValueType::Character) node->length = static_cast<int>(value.text.size());
  node->literal = std::move(value);
  return Expression(std::move(node));
}

int Expression::Field(const RecordSource& fields, std::string_view name, Expression& out,
                      std::string* error) {
  // Builds a single-field expression without parsing; an unknown name gives kExprUnknownField.
  int index = fields.FieldIndex(name);
  if (index < 0) {
    if (error) *error = "Unknown field '" + std::string(name) + "'";
    return kExprUnknownField;
  }
  if (error) error->clear();
  out = Expression(MakeFieldNode(fields.Field(index), index));
  return 0;
}

int Expression::Combine(ExprOp op, const Expression& left, const Expression& right,
                        Expression& out, std::string* error) {
  // op indexes this list by its numeric value, so ExprOp's order must match the order here.
  static constexpr NodeKind kKinds[] = {
      NodeKind::And,     NodeKind::Or,        NodeKind::Equal,       NodeKind::NotEqual,
      NodeKind::Less,    NodeKind::LessEqual, NodeKind::Greater,     NodeKind::GreaterEqual,
      NodeKind::Contains, NodeKind::Add,      NodeKind::Subtract,    NodeKind::Multiply,
      NodeKind::Divide};
  std::string why;
  NodePtr node;
  int rc = Build(kKinds[static_cast<int>(op)], left.root_, right.root_, node, why);
  if (error) *error = why;
  if (rc == 0) out = Expression(std::move(node));
  return rc;
}

int Expression::Not(const Expression& operand, Expression& out, std::string* error) {
  std::string why;
  NodePtr node;
  int rc = Build(NodeKind::Not, operand.root_, nullptr, node, why);
  if (error) *error = why;
  if (rc == 0) out = Expression(std::move(node));
  return rc;
}

// An empty expression reports logical type.
ValueType Expression::type() const { return root_ ? root_->type : ValueType::Logical; }

int Expression::KeyLength() const {
  if (!root_) return 0;
  // Character keys use the root's length (-1 when a memo is involved), logical keys 1 byte, and
  // numeric and date keys the 8 bytes from EncodeNumericKey.
  switch (root_->type) {
    case ValueType::Character: return root_->length;
    case ValueType::Logical: return 1;
    default: return 8;
  }
}


Value Expression::Evaluate(const RecordSource& record) const {
  if (!root_) return Value{};
  switch (root_->type) {
    case ValueType::Character: {
      std::string buf;
      std::string_view v = EvalText(*root_, record, buf);
      // When EvalText built the text in buf, buf is moved into the result instead of copied.
      if (v.data() == buf.data()) {
        buf.resize(v.size());
        return Value::Character(std::move(buf));
      }
      return Value::Character(std::string(v));
    }
    case ValueType::Numeric:
      return Value::Numeric(EvalNumber(*root_, record));
    case ValueType::Date:
      return Value::DateFromDay(EvalNumber(*root_, record));
    case ValueType::Logical:
      return Value::Logical(EvalBool(*root_, record));
  }
  return Value{};
}

bool Expression::IsTrue(const RecordSource& record) const {
  // Only a non-empty logical expression can be true; any other type gives false.
  return root_ && root_->type == ValueType::Logical && EvalBool(*root_, record);
}

void Expression::Key(const RecordSource& record, std::string& out) const {
  if (!root_) {
    out.clear();
    return;
  }
  switch (root_->type) {
    case ValueType::Character: {
      std::string_view v = EvalText(*root_, record, out);
      // out doubles as the build buffer, which saves an allocation per key. When the view already
      // points into out, it is only resized, since assigning it to itself would alias.
      if (v.data() != out.data()) out.assign(v);
      else out.resize(v.size());
      // A known length pads with blanks or cuts the key: with length 5, "ab" becomes "ab   ".
      if (root_->length >= 0) out.resize(static_cast<size_t>(root_->length), ' ');
      return;
    }
    case ValueType::Numeric:
    case ValueType::Date:
      out = EncodeNumericKey(EvalNumber(*root_, record));
      return;
    case ValueType::Logical:
      out = EvalBool(*root_, record) ? "T" : "F";
      return;
  }
}

std::string Expression::Key(const RecordSource& record) const {
  std::string out;
  Key(record, out);
  return out;
}

std::string Expression::Text() const {
  std::string out;
  if (root_) Write(*root_, out);
  return out;
}

}  // namespace mv::xbase
