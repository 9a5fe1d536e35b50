// Shows what a formula verifier decided (setups/FormulaVerifiers.h): brings the tab page with
// the formula to the front, shows the message box and focuses the formula's edit.
#pragma once

#include <QWidget>

#include "setups/FormulaVerifiers.h"

class QTabWidget;

namespace mv {

// `tabs` (may be null) is the dialog's tab control; `edit` (may be null) the formula's edit.
// Returns the verifier's result: 0 compiled, 1 an error was shown.
int ShowVerifyResult(QWidget* owner, const VerifyResult& result, QTabWidget* tabs, QWidget* edit);

}  // namespace mv
