/*
 * Turns column titles and rows of texts into CSV text and writes it to a newly created numbered
 * temp file in a folder. WriteTempCsv builds the header and each line, passing every cell through
 * TempCsvCell, then hands the whole text to WriteTempCsvText. That function creates the file,
 * writes and flushes it, and deletes the file again when either step fails, so a caller gets a
 * path only for a complete file.
 */
#include "results/TempCsvExport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "core/Files.h"

namespace mv {

namespace {

// Whether a spreadsheet reads the text as a number: a decimal number, percentages included.
bool IsNumberText(std::string_view text) {
  // A trailing percent sign is dropped before parsing, so "12.5%" counts as a number, while a lone
  // "%" leaves nothing and does not.
  if (!text.empty() && text.back() == '%') text.remove_suffix(1);
  if (text.empty()) return false;
  const std::string number(text);
  char* end = nullptr;
  std::strtod(number.c_str(), &end);
  // strtod must consume every character: "-3.2" is a number, but "-3x" stops at 'x' and is not.
  return end && *end == 0;
}

bool StartsLikeFormula(std::string_view text) {
  return !text.empty() && std::string_view("=+-@").find(text[0]) != std::string_view::npos;
}

}  // namespace

std::string TempCsvCell(std::string_view text, char currency) {
  if (text.find_first_of("()") != std::string_view::npos) {
    std::string inner(text);
    std::replace(inner.begin(), inner.end(), '"', '\'');
    if (StartsLikeFormula(inner)) inner.insert(0, "'");
    return "\"" + inner + "\"";
  }
  std::string out;
  for (char c : text) {
    if (c == ',' || (currency != 0 && c == currency)) continue;
    out.push_back(c);
  }
  // Commas are already gone here, so "-1,200" becomes "-1200", a number that keeps its minus sign
  // unchanged; "-abc" gets the apostrophe.
  if (StartsLikeFormula(out) && !IsNumberText(out)) out.insert(0, "'");
  return out;
}

int WriteTempCsv(const std::vector<std::string>& titles, const std::vector<std::vector<std::string>>& rows,
                 const std::string& folder, char currency, std::string* path) {
  std::string text;
  for (size_t i = 0; i < titles.size(); ++i) {
    if (i) text += ",";
    // Titles are not quoted, but a title a spreadsheet would run as a formula is defused.
    if (StartsLikeFormula(titles[i])) text += "'";
    text += titles[i];
  }
  text += "\n";
  for (const auto& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) {
      if (i) text += ",";
      text += TempCsvCell(row[i], currency);
    }
    text += "\n";
  }
  return WriteTempCsvText(text, folder, path);
}

int WriteTempCsvText(const std::string& text, const std::string& folder, std::string* path) {
  std::string created;
  FilePtr file = OpenNumberedTempFile(folder, "temp", ".csv", &created);
  if (!file) return 1;
  const bool written = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
  // The flush is checked as well as the write count, because buffered bytes can still fail to
  // reach the file.
  if (std::fflush(file.get()) != 0 || !written) {
    // A half-written export is of no use to anyone.
    file.reset();
    ::unlink(created.c_str());
    return 1;
  }
  if (path) *path = created;
  return 0;
}

}  // namespace mv
