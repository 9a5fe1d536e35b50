// Recursive descent over the text, all state in one parser object on the caller's stack, so
// evaluations never wait for each other. The first error ends the parse with its code.
#include "core/Calculator.h"

#include <charconv>
#include <cmath>
#include <string>

namespace mv {
namespace {

// Longest number text taken from the input; the rest becomes the next token.
constexpr size_t kMaxNumberText = 498;

struct CalcFailure {
  int code;
};

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int BinaryExponent(double x) {
  int e = 0;
  std::frexp(x, &e);
  return e;
}

// Every operand and every result stays finite: anything that leaves the range of a double is
// an overflow.
double Checked(double value) {
  if (!std::isfinite(value)) throw CalcFailure{CALC_OVERFLOW};
  return value;
}

// Converts a scanned number text without regard to the process locale. A text whose value is
// too large for a double overflows; one too small for it is 0.
double ConvertNumber(std::string_view digits) {
  double value = 0;
  auto res = std::from_chars(digits.data(), digits.data() + digits.size(), value,
                             std::chars_format::general);
  if (res.ec == std::errc()) return Checked(value);
  if (res.ec != std::errc::result_out_of_range) throw CalcFailure{CALC_OPERAND_EXPECTED};
  // Out of range: the decimal magnitude tells overflow from underflow.
  size_t ePos = digits.find_first_of("eE");
  std::string_view mantissa = digits.substr(0, ePos);
  size_t point = mantissa.find('.');
  std::string_view whole = mantissa.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? std::string_view() : mantissa.substr(point + 1);
  long long magnitude = 0;
  size_t firstWhole = whole.find_first_not_of('0');
  if (firstWhole != std::string_view::npos) {
    magnitude = static_cast<long long>(whole.size() - firstWhole);
  } else {
    size_t firstFraction = fraction.find_first_not_of('0');
    if (firstFraction == std::string_view::npos) return 0;
    magnitude = -static_cast<long long>(firstFraction);
  }
  if (ePos != std::string_view::npos) {
    std::string_view exponent = digits.substr(ePos + 1);
    bool negative = !exponent.empty() && exponent[0] == '-';
    if (!exponent.empty() && (exponent[0] == '-' || exponent[0] == '+')) exponent.remove_prefix(1);
    long long e = 0;
    for (char c : exponent) e = std::min(e * 10 + (c - '0'), 100000LL);
    magnitude += negative ? -e : e;
  }
  if (magnitude > 0) throw CalcFailure{CALC_OVERFLOW};
  return 0;
}

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  double Expression() {
    double value = Term();
    for (;;) {
      char c = Peek();
      if (c != '+' && c != '-') return value;
      ++pos_;
      double rhs = Term();
      value = Checked(c == '+' ? value + rhs : value - rhs);
    }
  }

 private:
  double Term() {
    double value = Power();
    for (;;) {
      char c = Peek();
      if (c != '*' && c != '/') return value;
      ++pos_;
      double rhs = Power();
      value = c == '*' ? Multiply(value, rhs) : Divide(value, rhs);
    }
  }

  // "^" groups from the right.
  double Power() {
    double base = Primary();
    if (Peek() != '^') return base;
    ++pos_;
    double exponent = Power();
    if (base < 0) throw CalcFailure{CALC_OVERFLOW};
    if (std::fabs(BinaryExponent(base) * exponent) > 1024) throw CalcFailure{CALC_OVERFLOW};
    return Checked(std::pow(base, exponent));
  }

  // A sign binds tighter than "^", so "-2^2" raises a negative base.
  double Primary() {
    char c = Peek();
    if (c == '+' || c == '-') {
      ++pos_;
      double value = Primary();
      return c == '-' ? -value : value;
    }
    if (c == '(') {
      ++pos_;
      double value = Expression();
      if (Peek() != ')') throw CalcFailure{CALC_MISSING_CLOSE};
      ++pos_;
      return value;
    }
    if (IsDigit(c) || c == '.') return Number();
    throw CalcFailure{CALC_OPERAND_EXPECTED};
  }

  // digits [ "." digits ] [ ("E" | "e") [sign] digits ]; a mantissa without any digit, an "E"
  // without digits or a sign without digits makes the number malformed.
  double Number() {
    const size_t start = pos_;
    const size_t limit = std::min(text_.size(), start + kMaxNumberText);
    size_t p = start;
    size_t mantissaDigits = 0;
    while (p < limit && IsDigit(text_[p])) ++p, ++mantissaDigits;
    if (p < limit && text_[p] == '.') {
      ++p;
      while (p < limit && IsDigit(text_[p])) ++p, ++mantissaDigits;
    }
    if (mantissaDigits == 0) throw CalcFailure{CALC_OPERAND_EXPECTED};
    if (p < limit && (text_[p] == 'e' || text_[p] == 'E')) {
      ++p;
      if (p < limit && (text_[p] == '+' || text_[p] == '-')) ++p;
      size_t exponentDigits = 0;
      while (p < limit && IsDigit(text_[p])) ++p, ++exponentDigits;
      if (exponentDigits == 0) throw CalcFailure{CALC_OPERAND_EXPECTED};
    }
    pos_ = p;
    return ConvertNumber(text_.substr(start, p - start));
  }

  static double Multiply(double a, double b) {
    if (std::abs(BinaryExponent(a) + BinaryExponent(b)) > 1024) throw CalcFailure{CALC_OVERFLOW};
    return Checked(a * b);
  }

  static double Divide(double a, double b) {
    if (b == 0) throw CalcFailure{CALC_DIVIDE_BY_ZERO};
    if (std::abs(BinaryExponent(a) - BinaryExponent(b)) > 1024) throw CalcFailure{CALC_OVERFLOW};
    return Checked(a / b);
  }

  // The first character of the next token (0 at the end), white space skipped.
  char Peek() {
    while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
    return pos_ < text_.size() ? text_[pos_] : '\0';
  }

  std::string_view text_;
  size_t pos_ = 0;
};

// A text without any operator or parenthesis: the blanks are removed and the rest read as a
// number (0 when it is none).
double ConvertPlainNumber(std::string_view text) {
  std::string compact;
  for (char c : text) {
    if (c != ' ') compact += c;
  }
  size_t start = 0;
  while (start < compact.size() && IsSpace(compact[start])) ++start;
  double value = 0;
  auto res = std::from_chars(compact.data() + start, compact.data() + compact.size(), value,
                             std::chars_format::general);
  if (res.ec != std::errc() || !std::isfinite(value)) return 0;
  return value;
}

}  // namespace

int EvaluateArithmetic(std::string_view text, double& result) {
  result = 0;
  size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  if (text.find_first_of("+-*/^()") == std::string_view::npos) {
    result = ConvertPlainNumber(text);
    return CALC_DONE;
  }
  if (text.size() > kCalculatorMaxText) return CALC_OPERAND_EXPECTED;
  try {
    Parser parser(text);
    double value = parser.Expression();
    result = value;
    return CALC_DONE;
  } catch (const CalcFailure& failure) {
    return failure.code;
  }
}

}  // namespace mv
