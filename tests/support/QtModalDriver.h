// Drives modal dialogs from widget tests: before a test calls code that runs a dialog with
// exec(), it arms an action that runs on the dialog as soon as it is the active modal widget
// (for example clicking one of its buttons). Header-only, for test programs that link Qt.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

namespace mv::test {

// What a driven message box showed.
struct SeenBox {
  std::string title;
  std::string text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

// Runs `action` on the next modal widget that becomes active (polled every 10 ms from the
// event loop). The action runs once; after `timeoutMs` without a modal widget it is dropped.
inline void WhenModalShown(std::function<void(QWidget*)> action, int timeoutMs = 10000) {
  auto* timer = new QTimer(qApp);
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, clock, action, timeoutMs] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal->isVisible()) {
      timer->stop();
      timer->deleteLater();
      action(modal);
    } else if (clock->elapsed() > timeoutMs) {
      timer->stop();
      timer->deleteLater();
    }
  });
  timer->start();
}

// Answers the next message box with `button`, recording what it showed into `seen`.
inline void AnswerNextMessageBox(QMessageBox::StandardButton button, std::shared_ptr<SeenBox> seen = nullptr) {
  WhenModalShown([button, seen](QWidget* widget) {
    auto* box = qobject_cast<QMessageBox*>(widget);
    if (!box) return;
    if (seen) {
      seen->title = box->windowTitle().toStdString();
      seen->text = box->text().toStdString();
      seen->icon = box->icon();
      seen->buttons = box->standardButtons();
      seen->defaultButton = box->defaultButton() ? box->standardButton(box->defaultButton())
                                                 : QMessageBox::NoButton;
    }
    if (QAbstractButton* b = box->button(button)) b->click();
  });
}

// Processes events until the condition holds or the time runs out; returns the condition.
inline bool ProcessEventsUntil(const std::function<bool()>& condition, int timeoutMs = 10000) {
  QElapsedTimer clock;
  clock.start();
  while (!condition() && clock.elapsed() < timeoutMs)
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  return condition();
}

}  // namespace mv::test
