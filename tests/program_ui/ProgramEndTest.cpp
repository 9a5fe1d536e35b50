// The whole program's end while dialogs are open: Exit, posted while a chart window's Chart Value
// Setup (a dialog on the stack of a window the end deletes) and a question box over it are open,
// closes the box with its declining answer, then the dialog as Cancel would, and only then the
// main window, with its usual end (the clean-exit mark written); the closing line names Exit. The
// session's end (the application's Quit) with Trade Settings open ends the program the same way.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <string>
#include <vector>

#include "WholeProgram.h"
#include "charts/ui/ChartDialogs.h"
#include "charts/ui/ChartWindowWidget.h"
#include "core/AppState.h"
#include "db/Settings.h"
#include "shell/MainFrameLogic.h"
#include "shell/ui/FrameWindow.h"
#include "shell/ui/MainFrame.h"
#include "shell/ui/ProgramEnd.h"
#include "support/QtModalDriver.h"

namespace mv::program_test {
namespace {

TEST_F(WholeProgram, ExitWithADialogAndABoxOpenClosesThemInnermostFirstThenTheProgram) {
  QPointer<QMdiSubWindow> sub = OpenChartWindow(frame_->MdiClient(), nullptr);
  ASSERT_NE(sub, nullptr);
  auto* chart = dynamic_cast<ChartWindowWidget*>(sub->widget());
  ASSERT_NE(chart, nullptr);

  std::vector<std::string> closed;
  test::WhenModalShown([&closed](QWidget* widget) {
    auto* dialog = qobject_cast<QDialog*>(widget);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle().toStdString(), "Chart Value Setup");
    QObject::connect(dialog, &QDialog::finished, [&closed](int result) {
      closed.push_back(result == QDialog::Rejected ? "dialog rejected" : "dialog accepted");
    });
    // A question over the dialog, and Exit posted while it is open.
    QTimer::singleShot(0, dialog, [dialog, &closed] {
      QMessageBox box(QMessageBox::Question, "Keep Value", "Keep the value?", QMessageBox::Yes | QMessageBox::No,
                      dialog);
      QTimer::singleShot(50, [] { PostMainCommand(CMD_EXIT); });
      const int answer = box.exec();
      closed.push_back(answer == QMessageBox::No ? "box No" : "box other");
    });
  });
  EXPECT_FALSE(RunAddChartValue(chart, 0));
  // The dialog's loop ended while the main window was still open.
  EXPECT_EQ(closed, (std::vector<std::string>{"box No", "dialog rejected"}));
  EXPECT_FALSE(sub.isNull());
  EXPECT_TRUE(test::ProcessEventsUntil([&] { return !frame_->isVisible(); }, 30000));
  EXPECT_TRUE(sub.isNull());
  EXPECT_EQ(ProgramClosing.load(), 1);
  EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_CLEAN_EXIT, 0), 0);
  EXPECT_EQ(ProgramEndedText(0), "Program Ended. Exit Code: 0 (Exit)");
}

TEST_F(WholeProgram, TheSessionsEndWithADialogOpenClosesItThenTheProgram) {
  std::string shown;
  int result = -1;
  test::WhenModalShown([&](QWidget* widget) {
    shown = widget->windowTitle().toStdString();
    if (auto* dialog = qobject_cast<QDialog*>(widget)) {
      QObject::connect(dialog, &QDialog::finished, [&result](int r) { result = r; });
    }
    QCoreApplication::postEvent(qApp, new QEvent(QEvent::Quit));
  });
  frame_->OnCommand(CMD_TRADE_SETTINGS);
  EXPECT_EQ(shown, "Trade Settings");
  EXPECT_EQ(result, QDialog::Rejected);
  EXPECT_TRUE(test::ProcessEventsUntil([&] { return !frame_->isVisible(); }, 30000));
  EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_CLEAN_EXIT, 0), 0);
  EXPECT_EQ(ProgramEndedText(0), "Program Ended. Exit Code: 0 (session end)");
}

}  // namespace
}  // namespace mv::program_test
