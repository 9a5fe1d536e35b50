// The one-time notice of stored formulas whose meaning changed: a parenthesised group that
// joins its conditions with " AND " or " OR " written in capitals is evaluated differently now,
// so the setups that hold one are listed for the user once ("Morvelandium Bug Notification").
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/MessageBox.h"
#include "db/SettingCatalogue.h"

namespace mv {

// The rows of the notice, each "type\tsetup name\tside\titem": the selection formula and the
// first ten rank formulas of every screener, the entry and exit formulas of every strategy,
// and the entry and exit formulas of every system of an existing signal setup, in that order
// (each table in key order).
std::vector<std::string> CollectFormulaNoticeRows();

// The start-up step: when setting 385 is 0, shows "Validating Formulas . . .", collects the rows
// and either sets 385 (nothing found) or closes the splash, shows the notice and opens the
// splash again. Returns 0.
int ValidateFormulasAtStartup(WindowHandle owner);

// The notice's OK: "Do Not Display This Message Again" sets 385.
void CloseFormulaNotice(bool doNotDisplayAgain);
// The four fields of a row (missing ones empty).
std::vector<std::string> SplitNoticeRow(const std::string& row);

// The notice dialog (modal); the window layer installs it.
using FormulaNoticeDialog = std::function<void(WindowHandle owner, const std::vector<std::string>& rows)>;
FormulaNoticeDialog SetFormulaNoticeDialog(FormulaNoticeDialog dialog);

}  // namespace mv
