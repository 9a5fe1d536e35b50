// Message boxes shown with QMessageBox. The handler installed here may be called from any
// thread: on the GUI thread the box is shown at once; a worker thread waits for the GUI thread
// to show the box and answer, except while it holds the database lock, when the default answer
// is returned at once (the GUI thread may be waiting for that lock) and the box is posted as a
// notice with an OK button only that says which answer was taken, and once the program is
// closing, when it gets the default answer without a box.
#pragma once

#include "core/MessageBox.h"

class QWidget;

namespace mv {

// Installs the handler. Call on the GUI thread once the QApplication exists.
void InstallGuiMessageBoxHandler();

// The button name of an answer ("Yes", "No", "OK" ...); empty for an unknown answer.
const char* MessageBoxAnswerName(int answer);
// The notice that stands for a box whose answer was taken without asking: the same title and
// text, followed by a paragraph naming the answer taken, with an OK button only (a question
// icon becomes the information icon). A box that had only OK is left as it is.
MessageBoxRequest TakenAnswerNotice(const MessageBoxRequest& request, int answer);

// Shows the box on the calling thread, which must be the GUI thread, and returns the answer. The
// box is at least as wide as its title in bold and kTitleBarExtra pixels more, so that the title
// bar shows the whole title.
int ShowQtMessageBox(const MessageBoxRequest& request);
constexpr int kTitleBarExtra = 140;

}  // namespace mv
