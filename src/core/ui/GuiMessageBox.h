// Message boxes shown with QMessageBox. The handler installed here may be called from any
// thread: on the GUI thread the box is shown at once; a worker thread waits for the GUI thread
// to show the box and answer, except while it holds the database lock, when the box is only
// posted and the default answer returned at once (the GUI thread may be waiting for that lock),
// and once the program is closing, when it gets the default answer without a box.
#pragma once

#include "core/MessageBox.h"

class QWidget;

namespace mv {

// Installs the handler. Call on the GUI thread once the QApplication exists.
void InstallGuiMessageBoxHandler();

// Shows the box on the calling thread, which must be the GUI thread, and returns the answer.
int ShowQtMessageBox(const MessageBoxRequest& request);

}  // namespace mv
