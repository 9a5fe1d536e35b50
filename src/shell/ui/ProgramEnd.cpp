#include "shell/ui/ProgramEnd.h"

#include <algorithm>
#include <csignal>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <QTimer>

namespace mv {
namespace {

// GUI thread only.
std::string g_cause;
// The modal windows asked to close since none was open.
std::vector<QPointer<QWidget>> g_asked;

bool AskedBefore(QWidget* modal) {
  return std::any_of(g_asked.begin(), g_asked.end(), [modal](const QPointer<QWidget>& w) { return w == modal; });
}

// The button whose answer declines what the box asks, as a box closed without an answer does.
QAbstractButton* DecliningButton(QMessageBox* box) {
  for (QMessageBox::StandardButton button :
       {QMessageBox::Cancel, QMessageBox::No, QMessageBox::Abort, QMessageBox::Ok, QMessageBox::Close}) {
    if (QAbstractButton* found = box->button(button)) return found;
  }
  return box->escapeButton();
}

}  // namespace

std::string ProgramEndCause() { return g_cause; }

void NoteProgramEndCause(const std::string& cause) {
  if (g_cause.empty()) g_cause = cause;
}

void ClearProgramEndCause() { g_cause.clear(); }

std::string ProgramEndedText(int exitCode) {
  const std::string cause = g_cause.empty() ? std::string("event loop ended") : g_cause;
  return "Program Ended. Exit Code: " + std::to_string(exitCode) + " (" + cause + ")";
}

std::string TerminationSignalName(int signal) {
  switch (signal) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "signal " + std::to_string(signal);
  }
}

bool InsideNestedLoop() {
  return QApplication::activeModalWidget() != nullptr || QApplication::activePopupWidget() != nullptr ||
         QThread::currentThread()->loopLevel() > 1;
}

bool CloseInnermostModal() {
  // Each closing is posted to the window: a Cancel that asks something runs the box's loop
  // inside it, and the caller's timer, which does not fire inside its own slot, must be free to
  // answer that box.
  if (QWidget* popup = QApplication::activePopupWidget()) {
    QTimer::singleShot(0, popup, [popup] { popup->close(); });
    return true;
  }
  QWidget* modal = QApplication::activeModalWidget();
  if (!modal) {
    g_asked.clear();
    return false;
  }
  auto* dialog = qobject_cast<QDialog*>(modal);
  if (AskedBefore(modal)) {
    // Asked once already and still open (its Cancel asked something that kept it open, or it
    // ignores its close): it goes without its own handling.
    QTimer::singleShot(0, modal, [modal, dialog] {
      if (dialog) {
        dialog->done(QDialog::Rejected);
      } else {
        modal->hide();
      }
    });
    return true;
  }
  g_asked.emplace_back(modal);
  if (auto* box = qobject_cast<QMessageBox*>(modal)) {
    if (QAbstractButton* button = DecliningButton(box)) {
      QTimer::singleShot(0, button, [button] { button->click(); });
      return true;
    }
  }
  QTimer::singleShot(0, modal, [modal, dialog] {
    if (dialog) {
      dialog->reject();
    } else {
      modal->close();
    }
  });
  return true;
}

}  // namespace mv
