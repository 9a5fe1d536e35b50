#include "core/ui/GuiMessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <QWidget>

#include "core/AppState.h"
#include "core/DatabaseLockState.h"

namespace mv {
namespace {

struct ButtonAnswer {
  QMessageBox::StandardButton button;
  int answer;
};

// The buttons of a box, in the order the flags name them.
std::vector<ButtonAnswer> ButtonsFor(unsigned flags) {
  switch (flags & MB_BUTTONMASK) {
    case MB_OKCANCEL: return {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_ABORTRETRYIGNORE:
      return {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
    case MB_YESNOCANCEL:
      return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_YESNO: return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
    case MB_RETRYCANCEL: return {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
    default: return {{QMessageBox::Ok, IDOK}};
  }
}

QMessageBox::Icon IconFor(unsigned flags) {
  switch (flags & MB_ICONMASK) {
    case MB_ICONERROR: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONWARNING: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

bool OnGuiThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

int GuiMessageBoxHandler(const MessageBoxRequest& request) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return DefaultMessageBoxAnswer(request.flags);
  if (OnGuiThread()) return ShowQtMessageBox(request);
  if (ThreadHoldsDatabaseLock()) {
    // The owner may be gone by the time the box is shown: a posted box has none.
    MessageBoxRequest posted = request;
    posted.owner = nullptr;
    QMetaObject::invokeMethod(app, [posted] { ShowQtMessageBox(posted); }, Qt::QueuedConnection);
    return DefaultMessageBoxAnswer(request.flags);
  }
  // Once the program is closing the GUI thread may no longer run its events: a worker that
  // waited for it would wait for ever.
  if (ProgramClosing) return DefaultMessageBoxAnswer(request.flags);
  int answer = DefaultMessageBoxAnswer(request.flags);
  QMetaObject::invokeMethod(app, [&answer, &request] { answer = ShowQtMessageBox(request); },
                            Qt::BlockingQueuedConnection);
  return answer;
}

}  // namespace

int ShowQtMessageBox(const MessageBoxRequest& request) {
  auto* owner = static_cast<QWidget*>(request.owner);
  QMessageBox box(IconFor(request.flags), QString::fromStdString(request.title),
                  QString::fromStdString(request.text), QMessageBox::NoButton, owner);
  box.setTextFormat(Qt::PlainText);
  if (request.flags & MB_TOPMOST) box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  std::vector<ButtonAnswer> buttons = ButtonsFor(request.flags);
  for (const ButtonAnswer& b : buttons) box.addButton(b.button);
  int defaultAnswer = DefaultMessageBoxAnswer(request.flags);
  for (const ButtonAnswer& b : buttons)
    if (b.answer == defaultAnswer) box.setDefaultButton(b.button);
  bool help = (request.flags & MB_HELP) != 0;
  if (help) HelpBoxOpen = 1;
  box.exec();
  if (help) HelpBoxOpen = 0;
  QMessageBox::StandardButton clicked = box.standardButton(box.clickedButton());
  for (const ButtonAnswer& b : buttons)
    if (b.button == clicked) return b.answer;
  // Closed without a button (only possible where a Cancel exists or there is one button).
  for (const ButtonAnswer& b : buttons)
    if (b.answer == IDCANCEL) return IDCANCEL;
  return buttons.size() == 1 ? buttons[0].answer : defaultAnswer;
}

void InstallGuiMessageBoxHandler() { SetMessageBoxHandler(GuiMessageBoxHandler); }

}  // namespace mv
