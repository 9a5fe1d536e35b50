#include "setups/ParameterShiftView.h"

#include "core/Keywords.h"
#include "formula/ParameterShifts.h"
#include "formula/StrategyTexts.h"

namespace mv {

namespace {

ShiftedStrings Listings(std::string entry, std::string exit) {
  ShiftedStrings shown;
  shown.show = true;
  (void)BuildRuleListText(entry);  // always 0: a text too long to expand loses its labels instead
  (void)BuildRuleListText(exit);
  shown.entry = std::move(entry);
  shown.exit = std::move(exit);
  return shown;
}

}  // namespace

ShiftedStrings UnshiftedStrings(const ParameterShiftRequest& request) { return Listings(request.entry, request.exit); }

ShiftedStrings ShiftRequestStrings(const ParameterShiftRequest& request, int steps) {
  std::string entry = request.entry;
  std::string exit = request.exit;
  std::string error;
  const int result = IsStrategyIdent(request.ident) ? VerifyStrategyStrings(entry, exit, steps, error, request.ident)
                                                    : VerifyEmbeddedRuleMarkers(entry, exit, steps, error);
  // A value pushed past its parameter's minimum or maximum is no failure: the user sees where the
  // shift leads.
  if (result == 0 || error.find("minimum value") != std::string::npos ||
      error.find("maximum value") != std::string::npos) {
    return Listings(std::move(entry), std::move(exit));
  }
  ShiftedStrings refused;
  refused.message = "Unable to shift values. Original Setups may have changed: " + error;
  refused.caption = "Unable to Create Shifted Strategy";
  return refused;
}

}  // namespace mv
