/*
 * Reads and writes a comma list where each variable takes four fields: name, from, to, by.
 * CountVariableCombinations multiplies the step counts of the variables the given texts mention;
 * BuildVariablesText writes entries back in that layout through FormatThreeDecimals.
 */
#include "core/Variables.h"

#include "core/Numbers.h"
#include "core/Strings.h"

#include <cmath>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace mv {
namespace {

// Whether `needle` occurs in `haystack` exactly as written (letter case counts).
bool Contains(const char* haystack, std::string_view needle) {
  return haystack && !needle.empty() && std::string_view(haystack).find(needle) != std::string_view::npos;
}

std::string Trim(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
  return std::string(s.substr(a, b - a));
}

// Locale-free number reading; text that is not a number reads as 0.
double ParseNumber(const std::string& text) {
  const char* first = text.data();
  const char* last = first + text.size();
  // from_chars refuses a leading '+', so it is skipped: "+2.5" reads 2.5, and trailing text is
  // ignored, so "2.5x" also reads 2.5.
  if (first != last && *first == '+') ++first;
  double value = 0;
  auto res = std::from_chars(first, last, value);
  return res.ec == std::errc() ? value : 0.0;
}

}  // namespace

int32_t CountVariableCombinations(const char* variables, const char* text1, const char* text2,
                                  const char* text3, const char* text4) {
  int64_t product = 1;
  if (!variables) return 1;
  // A null text means every named variable counts, not only those mentioned.
  bool all = !text1 || !text2 || !text3 || !text4;
  std::vector<std::string> fields;
  std::string_view v(variables);
  size_t start = 0;
  // The <= also yields the field after a final comma: "a,1,5,1" gives four fields, "a,1,5,1,"
  // five.
  while (start <= v.size()) {
    size_t comma = v.find(',', start);
    if (comma == std::string_view::npos) comma = v.size();
    fields.push_back(Trim(v.substr(start, comma - start)));
    start = comma + 1;
  }
  // A trailing group of fewer than four fields is ignored.
  for (size_t i = 0; i + 3 < fields.size(); i += 4) {
    const std::string& name = fields[i];
    if (name.empty()) continue;
    if (!all && !Contains(text1, name) && !Contains(text2, name) &&
        !Contains(text3, name) && !Contains(text4, name)) {
      continue;
    }
    int64_t n = CountSteps(ParseNumber(fields[i + 1]), ParseNumber(fields[i + 2]), ParseNumber(fields[i + 3]));
    // A grid whose end lies before its start holds no value.
    if (n <= 0) return 0;
    product *= n;
    // The count stays a positive 32-bit number rather than wrapping to a negative one.
    if (product > INT32_MAX) product = INT32_MAX;
  }
  // With no counted variable the product stays 1.
  return static_cast<int32_t>(product);
}

std::string FormatThreeDecimals(double value) {
  char buf[400];
  // Three fixed decimals, then trailing zeros and a bare point go: 2.5 gives "2.5", 3 gives "3",
  // and -0.0004 gives "-0.000", then "-0" and finally "0".
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 3);
  std::string s(buf, res.ptr);
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  if (s == "-0") s.erase(0, 1);
  return s;
}

int BuildVariablesText(const std::vector<VariableEntry>& entries, std::string& output) {
  output.clear();
  for (const VariableEntry& e : entries) {
    std::string piece;
    if (!output.empty()) piece += ',';
    piece += e.name;
    piece += ',';
    piece += FormatThreeDecimals(e.from);
    piece += ',';
    piece += FormatThreeDecimals(e.to);
    piece += ',';
    piece += FormatThreeDecimals(e.by);
    // An entry that would take the text past 4096 characters ends the build with result 1; earlier
    // entries stay in output.
    if (output.size() + piece.size() > 4096) return 1;
    output += piece;
  }
  return 0;
}

}  // namespace mv
