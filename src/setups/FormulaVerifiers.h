// The checks of the formulas a user types into a setup dialog. Each compiles the text once (a
// strategy string twice: every variable at its From value, then at its To value) in an
// evaluation context of its own, made and freed inside the call, and says what the dialog is
// to show: the message box, the tab page to bring forward and the edit to focus. The edit's
// text is never changed. The window layer shows the result (setups/ui/FormulaVerifierBox.h).
#pragma once

#include <string>

#include "setups/SetupVariables.h"

namespace mv {

// Edits whose number decides the formula kind.
constexpr int kEntryStringItem = 1019;
constexpr int kExitStringItem = 1020;
constexpr int kExitPriceItem = 1702;

// Modes of the string verifiers: 0 and 2 report success, any other is silent on success.
constexpr int kVerifyReport = 0;
constexpr int kVerifySilent = 1;

struct VerifyResult {
  int result = 0;       // 0 when the formula compiled, 1 when an error is reported
  std::string text;     // the message; empty when nothing is shown
  std::string caption;
  unsigned icon = 0;    // MB_ICON... of core/MessageBox.h, 0 for a plain box
  int tab = -1;         // the tab page to bring to the front, -1 none
  int focus = 0;        // the edit to focus, 0 none

  bool Shown() const { return !text.empty(); }
};

// An entry (item 1019), exit (1020) or other string, compiled with the variables of the text.
VerifyResult VerifyStrategyStringWithVars(const std::string& formula, int item, int mode, int tab,
                                          const std::string& variablesText);
// The same with the variables of the dialog's list.
VerifyResult VerifyStrategyString(const std::string& formula, int item, int mode, int tab,
                                  const VariablesModel& variables);
// A calculation (no comparisons, no "or"): an exit price for item 1702, else an entry
// calculation, every used variable at one random value of its grid. quiet 0 reports success.
VerifyResult VerifyCalculationWithVars(const std::string& formula, int item, int quiet, int tab,
                                       const std::string& variablesText);
VerifyResult VerifyCalculation(const std::string& formula, int item, int quiet, int tab,
                               const VariablesModel& variables);
// An evaluation formula: no kind, no variables.
VerifyResult VerifyEvaluationFormula(const std::string& formula, int item, int mode);

// Diagnostics of the entry string: compiled with the variables at random values of their grids
// and evaluated once in an empty context ("Its a match." / "No match."), or written back from
// its compiled conditions.
VerifyResult EvaluateStrategyString(const std::string& formula, const VariablesModel& variables);
VerifyResult ShowFormulaEssence(const std::string& formula, const VariablesModel& variables);

}  // namespace mv
