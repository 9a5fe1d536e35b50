// The OK, Cancel and Help buttons of the signal setup and run dialogs.
#pragma once

class QDialog;
class QDialogButtonBox;

namespace mv {

// OK (the default button; `okText` in place of "OK" when given), Cancel and "&Help" (showing the
// topic), wired to the dialog's accept and reject. Object names okButton, cancelButton and
// helpButton.
QDialogButtonBox* OkCancelHelpButtons(QDialog* dialog, int helpTopic, const char* okText = nullptr);

}  // namespace mv
