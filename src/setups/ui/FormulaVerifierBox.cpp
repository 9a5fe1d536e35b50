/*
 * Applies a verifier's decision in order: brings its tab forward, shows any message, focuses the
 * edit and returns its result.
 */
#include "setups/ui/FormulaVerifierBox.h"

#include "core/MessageBox.h"
#include "core/ui/DialogHelpers.h"

namespace mv {

int ShowVerifyResult(QWidget* owner, const VerifyResult& result, QTabWidget* tabs, QWidget* edit) {
  if (tabs && result.tab >= 0) SelectTab(tabs, result.tab);
  if (result.Shown()) ShowMessageBox(owner, result.text, result.caption, MB_OK | result.icon);
  if (edit && result.focus != 0) edit->setFocus();
  return result.result;
}

}  // namespace mv
