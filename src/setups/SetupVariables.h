// The optimisation variables of a setup dialog: the rows its pages show (one model, shared by
// value), the combination count beside them, and the checks of the "Variables Setup" dialog
// that adds or edits one variable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Combinations.h"
#include "core/Variables.h"
#include "prices/DialogCheck.h"

namespace mv {

// Fields of the "Variables Setup" dialog.
constexpr int kVariableNameField = 1150;
constexpr int kVariableFromField = 1151;
constexpr int kVariableToField = 1152;
constexpr int kVariableByField = 1153;
constexpr int kVariableNameLimit = 15;
constexpr int kVariableNumberLimit = 25;
constexpr int kVariablesSetupHelpTopic = 10211;

// The variables of one setup, sorted by name without regard to letter case.
class VariablesModel {
 public:
  VariablesModel() = default;
  // Rows read from a stored variables text (groups with an empty name are skipped).
  static VariablesModel FromText(const std::string& variablesText);

  const std::vector<VariableEntry>& Rows() const { return rows_; }
  int Size() const { return static_cast<int>(rows_.size()); }
  const VariableEntry& At(int index) const { return rows_[static_cast<size_t>(index)]; }

  // Adds a row in name order; returns its index.
  int Add(const VariableEntry& entry);
  // The row whose name equals `name` without regard to case, -1 when none.
  int Find(const std::string& name) const;
  // Overwrites the values of a row; its name stays.
  void Update(int index, const VariableEntry& entry);
  void Remove(int index);

  // The stored text; 0, or 1 when it would pass 4,096 characters (then the leading rows only).
  int Text(std::string& out) const { return BuildVariablesText(rows_, out); }

  bool operator==(const VariablesModel&) const = default;

 private:
  std::vector<VariableEntry> rows_;
};

// The number of value combinations of the rows: the product of each row's number of values,
// 1 for no rows. A row whose step is 0 or less counts as one value, one whose end lies before
// its start as none. Counted in 64 bits; stops growing once past kCombinationCap.
int64_t VariableCombinationCount(const std::vector<VariableEntry>& rows);
// A combination count as shown: "1,234", or "1,000,000,000+" above 10^9.
std::string CombinationCountText(int64_t count);

// The entries of the "Variables Setup" dialog as typed.
struct VariableForm {
  std::string name;
  std::string from;
  std::string to;
  std::string by;
};

// A number entry as the dialog reads it: cut three characters after its first point, blanks
// trimmed, converted as a decimal number (text that is no number gives 0).
std::string CutVariableNumber(const std::string& text);
double ReadVariableNumber(const std::string& text);

// OK of the "Variables Setup" dialog. `editing` is the row being updated (its name stays), or
// null when adding to `model`. On success `entry` holds the new values.
DialogCheck CheckVariableForm(const VariableForm& form, const VariablesModel& model, const VariableEntry* editing,
                              VariableEntry& entry);

// While the strategy lesson of the walk-through runs, OK takes only "@Days" from 10 to 90 by 5.
bool LessonVariableForm(const VariableForm& form);

}  // namespace mv
