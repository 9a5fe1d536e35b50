// The logic of two small read-only dialogs: "Set Parameter Shifts", which shows a result's entry
// and exit strings with every optimisation value moved a number of grid steps before the Results
// Listing makes a strategy of them, and "View Custom Formula", which shows a custom formula's
// script.
#pragma once

#include <cstdint>
#include <string>

namespace mv {

constexpr int kMinShiftSteps = -99;
constexpr int kMaxShiftSteps = 99;
constexpr int kParameterShiftsHelpTopic = 10342;
constexpr int kViewCustomFormulaHelpTopic = 10221;

// What the Results Listing hands the dialog: the result's setup ident and its unshifted strings
// (at most 4,096 characters each). On "Continue" the dialog writes the strings it shows back.
struct ParameterShiftRequest {
  int32_t ident = 0;
  std::string entry;
  std::string exit;
};

// The outcome of one steps value: the two rule listings to show, or, when the shift failed for a
// reason other than a value leaving its parameter's range, the warning to show instead (the
// edits then keep what they showed).
struct ShiftedStrings {
  bool show = false;
  std::string entry;
  std::string exit;
  std::string message;
  std::string caption;
};

// The request's unshifted strings as the dialog shows them on opening.
ShiftedStrings UnshiftedStrings(const ParameterShiftRequest& request);

// Always from the request's unshifted strings, so `steps` is an absolute shift: a strategy's
// result is rebuilt from the strategy's own trading rules, any other from the rules named by the
// markers embedded in the strings. Both test-compile the shifted strings.
ShiftedStrings ShiftRequestStrings(const ParameterShiftRequest& request, int steps);

}  // namespace mv
