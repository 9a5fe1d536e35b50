/*
 * Keeps the optimisation variables of a setup as rows sorted by name without regard to ASCII
 * letter case. Stored text is parsed by loadvariablestolb, and each parsed row is inserted through
 * Add, which restores that order. The combination count multiplies each row's number of values and
 * is clamped above kCombinationCap. The dialog check tests the name first and then the three
 * number entries, each number cut three digits after the point before it is read. The first
 * failing check is returned together with the field it concerns.
 */
#include "setups/SetupVariables.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "core/Numbers.h"
#include "core/Strings.h"
#include "formula/LoadVariables.h"

namespace mv {
namespace {

// Compares lower-cased copies, so "@abc" and "@ABC" are equal names.
bool NameLess(const std::string& a, const std::string& b) { return ToLowerAscii(a) < ToLowerAscii(b); }

std::string TrimTrailing(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  return text;
}

DialogCheck Refuse(const char* text, int field) { return DialogCheck{text, "Field Validation", field}; }

}  // namespace

VariablesModel VariablesModel::FromText(const std::string& variablesText) {
  VariablesModel model;
  std::vector<VariableEntry> rows;
  // A text too long is logged and the list keeps what fitted.
  (void)loadvariablestolb(rows, variablesText);
  for (const VariableEntry& row : rows) model.Add(row);
  return model;
}

int VariablesModel::Add(const VariableEntry& entry) {
  // upper_bound places the new row after any rows whose names compare equal: with @a and @c
  // present, adding @B returns index 1.
  auto at = std::upper_bound(rows_.begin(), rows_.end(), entry,
                             [](const VariableEntry& a, const VariableEntry& b) { return NameLess(a.name, b.name); });
  const auto index = at - rows_.begin();
  rows_.insert(at, entry);
  return static_cast<int>(index);
}

// Linear scan that returns the first case-insensitive match.
int VariablesModel::Find(const std::string& name) const {
  const std::string key = ToLowerAscii(name);
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (ToLowerAscii(rows_[i].name) == key) return static_cast<int>(i);
  }
  return -1;
}

void VariablesModel::Update(int index, const VariableEntry& entry) {
  // at() throws std::out_of_range for a bad index. The name is left untouched, so the sort order
  // stays valid.
  VariableEntry& row = rows_.at(static_cast<size_t>(index));
  row.from = entry.from;
  row.to = entry.to;
  row.by = entry.by;
}

// Precondition: index lies in [0, Size()).
void VariablesModel::Remove(int index) { rows_.erase(rows_.begin() + index); }

int64_t VariableCombinationCount(const std::vector<VariableEntry>& rows) {
  int64_t product = 1;
  for (const VariableEntry& row : rows) {
    // A step of 0 or less counts as one value. A negative CountSteps is clamped to 0, so such a
    // row makes the whole product 0, and a later 0 also brings a clamped product down to 0.
    const int64_t values = row.by > 0 ? std::max<int64_t>(0, CountSteps(row.from, row.to, row.by)) : 1;
    product *= values;
    // Past the largest count shown the exact figure no longer matters, and stopping here keeps
    // the product inside 64 bits.
    if (product > kCombinationCap) product = kCombinationCap + 1;
  }
  return product;
}

std::string CombinationCountText(int64_t count) {
  // Every count above kCombinationCap, including the cap+1 that VariableCombinationCount returns,
  // shows the same fixed text.
  if (count > kCombinationCap) return "1,000,000,000+";
  std::string text;
  FormatThousands(count, text);
  return text;
}

std::string CutVariableNumber(const std::string& text) {
  std::string cut = text;
  const size_t point = cut.find('.');
  // "12.34567" has its point at 2 and 8 characters, more than 6, so it is cut to "12.345"; "12.3"
  // is left as it is.
  if (point != std::string::npos && cut.size() > point + 4) cut.resize(point + 4);
  return TrimBlanks(cut);
}

double ReadVariableNumber(const std::string& text) {
  const std::string cut = CutVariableNumber(text);
  const char* first = cut.data();
  const char* last = first + cut.size();
  // from_chars accepts no leading '+', so it is stepped over here; a '-' is left for from_chars to
  // read.
  if (first != last && *first == '+') ++first;
  double value = 0;
  // from_chars stops at the first character it cannot use and still succeeds, so "12abc" reads as
  // 12.
  const auto res = std::from_chars(first, last, value);
  // "inf" and "nan" read as no number, as any other word does: a range needs finite ends.
  return res.ec == std::errc() && std::isfinite(value) ? value : 0.0;
}

DialogCheck CheckVariableForm(const VariableForm& form, const VariablesModel& model, const VariableEntry* editing,
                              VariableEntry& entry) {
  // When editing, the row's own name is checked, the typed name is ignored and the duplicate test
  // below is skipped.
  const std::string name = editing ? editing->name : TrimTrailing(form.name);
  if (name.empty()) return Refuse("The Variable Name entry cannot be blank.", kVariableNameField);
  if (name[0] != '@') return Refuse("The Variable Name entry must begin with '@'.", kVariableNameField);
  if (name.find_first_of(" \t") != std::string::npos) {
    return Refuse("The Variable Name entry cannot contain blanks.", kVariableNameField);
  }
  if (name.find(',') != std::string::npos) {
    return Refuse("The Variable Name entry cannot contain commas.", kVariableNameField);
  }
  if (name.find('@', 1) != std::string::npos) {
    return Refuse("The Variable Name entry cannot contain '@' signs apart from the starting character.",
                  kVariableNameField);
  }
  // Counts bytes including '@': "@ab" passes, while "@a" is refused.
  if (name.size() <= 2) {
    return Refuse("The Variable Name entry must be at least 3 characters in length.", kVariableNameField);
  }
  for (size_t i = 1; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    // The cast to unsigned char keeps isalnum defined for bytes above 127. The earlier checks come
    // first so blanks, commas and '@' get their own messages.
    if (!std::isalnum(c) && c != '_') {
      return Refuse("The Variable Name entry cannot contain special characters apart from the starting '@'.",
                    kVariableNameField);
    }
  }
  if (!editing && model.Find(name) >= 0) {
    return Refuse("The Variable Name entry is already in use.", kVariableNameField);
  }
  // Emptiness is tested after cutting and trimming, so "   " counts as blank. A word such as "abc"
  // is not blank and reads as 0.
  if (CutVariableNumber(form.from).empty()) return Refuse("The From entry cannot be blank.", kVariableFromField);
  if (CutVariableNumber(form.to).empty()) return Refuse("The To entry cannot be blank.", kVariableToField);
  if (CutVariableNumber(form.by).empty()) return Refuse("The By entry cannot be blank.", kVariableByField);
  const double from = ReadVariableNumber(form.from);
  const double to = ReadVariableNumber(form.to);
  const double by = ReadVariableNumber(form.by);
  // Equal ends are accepted, so a From of 5 and a To of 5 give a one-value range.
  if (from > to) return Refuse("The To entry cannot be less than the From entry.", kVariableToField);
  if (by <= 0) return Refuse("The By entry must be a positive value.", kVariableByField);
  entry = VariableEntry{name, from, to, by};
  return {};
}

bool LessonVariableForm(const VariableForm& form) {
  // Exact text after trailing blanks only: "@days", "10.0" or " 10" fail.
  return TrimTrailing(form.name) == "@Days" && TrimTrailing(form.from) == "10" && TrimTrailing(form.to) == "90" &&
         TrimTrailing(form.by) == "5";
}

}  // namespace mv
