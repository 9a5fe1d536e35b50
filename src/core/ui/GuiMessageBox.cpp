#include "core/ui/GuiMessageBox.h"

#include <atomic>

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>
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

// Room for the whole title: a box sized to a short text would show a long title cut in the
// middle ("Calcul...erified"). The title bar's own buttons and margins take about as much
// again as the title's bold text at its ends.
void WidenForTitle(QMessageBox& box, const QString& title) {
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (!grid || title.isEmpty()) return;
  QFont bold = box.font();
  bold.setBold(true);
  const int width = QFontMetrics(bold).horizontalAdvance(title) + kTitleBarExtra;
  grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), grid->rowCount(), 0, 1,
                grid->columnCount());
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
    // The worker goes on with the default answer at once; the user learns what was asked
    // and which answer was taken, with no buttons whose choice would be thrown away. The
    // owner may be gone by the time the box is shown: a posted box has none.
    int answer = DefaultMessageBoxAnswer(request.flags);
    MessageBoxRequest posted = TakenAnswerNotice(request, answer);
    posted.owner = nullptr;
    QMetaObject::invokeMethod(app, [posted] { ShowQtMessageBox(posted); }, Qt::QueuedConnection);
    return answer;
  }
  // Once the program is closing the GUI thread may no longer run its events: a worker that
  // waited for it would wait for ever.
  if (ProgramClosing) return DefaultMessageBoxAnswer(request.flags);
  // The GUI thread writes the answer; the blocking call orders that write before this read
  // inside Qt, where ThreadSanitizer cannot see it, so the answer is an atomic as well.
  std::atomic<int> answer{DefaultMessageBoxAnswer(request.flags)};
  QMetaObject::invokeMethod(
      app, [&answer, &request] { answer.store(ShowQtMessageBox(request), std::memory_order_release); },
      Qt::BlockingQueuedConnection);
  return answer.load(std::memory_order_acquire);
}

}  // namespace

const char* MessageBoxAnswerName(int answer) {
  switch (answer) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDABORT: return "Abort";
    case IDRETRY: return "Retry";
    case IDIGNORE: return "Ignore";
    case IDYES: return "Yes";
    case IDNO: return "No";
    default: return "";
  }
}

MessageBoxRequest TakenAnswerNotice(const MessageBoxRequest& request, int answer) {
  MessageBoxRequest notice = request;
  if ((request.flags & MB_BUTTONMASK) == MB_OK) return notice;  // nothing was chosen
  unsigned icon = request.flags & MB_ICONMASK;
  if (icon == MB_ICONQUESTION) icon = MB_ICONINFORMATION;  // nothing is asked any more
  notice.flags = (request.flags & ~(MB_BUTTONMASK | MB_ICONMASK | MB_DEFBUTTON2 | MB_DEFBUTTON3)) | MB_OK | icon;
  notice.text += "\n\nThe program could not wait for a reply here and went on as if \"";
  notice.text += MessageBoxAnswerName(answer);
  notice.text += "\" had been chosen.";
  return notice;
}

int ShowQtMessageBox(const MessageBoxRequest& request) {
  auto* owner = static_cast<QWidget*>(request.owner);
  QMessageBox box(IconFor(request.flags), QString::fromStdString(request.title),
                  QString::fromStdString(request.text), QMessageBox::NoButton, owner);
  box.setTextFormat(Qt::PlainText);
  WidenForTitle(box, QString::fromStdString(request.title));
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
