#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QMessageBox>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "core/AppState.h"
#include "core/ui/GuiMessageBox.h"
#include "db/DatabaseLock.h"
#include "support/QtModalDriver.h"

namespace mv {
namespace {

class GuiMessageBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = SetMessageBoxHandler({});
    InstallGuiMessageBoxHandler();
  }
  void TearDown() override { SetMessageBoxHandler(previous_); }
  MessageBoxHandler previous_;
};

TEST_F(GuiMessageBoxTest, ShowsTheBoxOnTheGuiThreadWithItsButtonsIconAndDefault) {
  struct Case {
    unsigned flags;
    QMessageBox::StandardButton click;
    int answer;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton;
  } cases[] = {
      {MB_YESNOCANCEL | MB_ICONQUESTION, QMessageBox::No, IDNO, QMessageBox::Question,
       QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes},
      {MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2, QMessageBox::Ok, IDOK, QMessageBox::Warning,
       QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel},
      {MB_ABORTRETRYIGNORE | MB_ICONERROR | MB_DEFBUTTON3, QMessageBox::Retry, IDRETRY, QMessageBox::Critical,
       QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore, QMessageBox::Ignore},
      {MB_ICONINFORMATION, QMessageBox::Ok, IDOK, QMessageBox::Information, QMessageBox::Ok, QMessageBox::Ok},
  };
  for (const Case& c : cases) {
    auto seen = std::make_shared<test::SeenBox>();
    test::AnswerNextMessageBox(c.click, seen);
    int answer = ShowMessageBox(nullptr, "Line one\n<b>not markup</b>", "Title", c.flags);
    EXPECT_EQ(answer, c.answer) << c.flags;
    EXPECT_EQ(seen->title, "Title");
    EXPECT_EQ(seen->text, "Line one\n<b>not markup</b>");
    EXPECT_EQ(seen->icon, c.icon);
    EXPECT_EQ(seen->buttons, c.buttons);
    EXPECT_EQ(seen->defaultButton, c.defaultButton);
  }
}

// A short text under a long title: the box is wide enough for the whole title and the title bar's
// buttons, so that the title is not cut in the middle.
TEST_F(GuiMessageBoxTest, TheBoxIsAsWideAsItsTitle) {
  int width = 0;
  QFont bold;
  test::WhenModalShown([&](QWidget* widget) {
    width = widget->width();
    bold = widget->font();
    bold.setBold(true);
    if (auto* box = qobject_cast<QMessageBox*>(widget)) box->button(QMessageBox::Ok)->click();
  });
  const std::string title = "Calculation Verified by the Formula Compiler";
  ShowMessageBox(nullptr, "OK.", title, MB_OK | MB_ICONINFORMATION);
  EXPECT_GE(width, QFontMetrics(bold).horizontalAdvance(QString::fromStdString(title)) + kTitleBarExtra);
}

TEST_F(GuiMessageBoxTest, AWorkerWaitsForTheAnswerFromTheGuiThread) {
  auto seen = std::make_shared<test::SeenBox>();
  test::AnswerNextMessageBox(QMessageBox::No, seen);
  std::future<int> answer = std::async(std::launch::async, [] {
    return ShowMessageBox(nullptr, "Continue?", "Worker", MB_YESNO | MB_ICONQUESTION);
  });
  ASSERT_TRUE(test::ProcessEventsUntil([&] {
    return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }));
  EXPECT_EQ(answer.get(), IDNO);
  EXPECT_EQ(seen->title, "Worker");
}

TEST_F(GuiMessageBoxTest, AWorkerHoldingTheDatabaseLockNeverWaitsForTheGuiThread) {
  // A worker takes the database lock and asks a question; the GUI thread then waits for the
  // lock and so processes no events. A worker that waited for the box would never let go of
  // the lock, and both would stop: the watchdog ends the run with a failure instead of a hang.
  std::promise<void> locked;
  std::future<int> answer = std::async(std::launch::async, [&locked] {
    DatabaseLockGuard lock;
    locked.set_value();
    return ShowMessageBox(nullptr, "Table damaged.", "Posted", MB_YESNO | MB_DEFBUTTON2);
  });
  locked.get_future().wait();
  std::atomic<bool> gotLock{false};
  std::thread watchdog([&gotLock] {
    for (int i = 0; i < 200 && !gotLock; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!gotLock) {
      std::fprintf(stderr, "The GUI thread and a worker holding the database lock wait for each other\n");
      std::_Exit(1);
    }
  });
  {
    DatabaseLockGuard lock;
    gotLock = true;
  }
  watchdog.join();
  EXPECT_EQ(answer.get(), IDNO);  // the default button's answer

  // The box still comes up once the GUI thread runs its events, as a notice that says which
  // answer was taken and offers no choice that would be thrown away.
  auto seen = std::make_shared<test::SeenBox>();
  test::AnswerNextMessageBox(QMessageBox::Ok, seen);
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return !seen->title.empty(); }));
  EXPECT_EQ(seen->title, "Posted");
  EXPECT_EQ(seen->text,
            "Table damaged.\n\nThe program could not wait for a reply here and went on as if \"No\" had been chosen.");
  EXPECT_EQ(seen->buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);  // answered with OK and gone
}

TEST(TakenAnswerNotice, NamesTheAnswerAndKeepsOnlyOk) {
  struct Case {
    unsigned flags;
    int answer;
    unsigned noticeFlags;
    const char* text;
  } cases[] = {
      {MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON3, IDCANCEL, MB_OK | MB_ICONINFORMATION,
       "Save?\n\nThe program could not wait for a reply here and went on as if \"Cancel\" had been chosen."},
      {MB_ABORTRETRYIGNORE | MB_ICONERROR | MB_TOPMOST, IDABORT, MB_OK | MB_ICONERROR | MB_TOPMOST,
       "Save?\n\nThe program could not wait for a reply here and went on as if \"Abort\" had been chosen."},
      {MB_OK | MB_ICONWARNING, IDOK, MB_OK | MB_ICONWARNING, "Save?"},  // nothing was chosen
  };
  for (const Case& c : cases) {
    MessageBoxRequest notice = TakenAnswerNotice({nullptr, "Save?", "Title", c.flags}, c.answer);
    EXPECT_EQ(notice.flags, c.noticeFlags) << c.flags;
    EXPECT_EQ(notice.text, c.text);
    EXPECT_EQ(notice.title, "Title");
  }
}

TEST_F(GuiMessageBoxTest, AWorkerAskingWhileTheProgramClosesGetsTheDefaultAnswer) {
  ProgramClosing = 1;
  std::future<int> answer = std::async(std::launch::async, [] {
    return ShowMessageBox(nullptr, "Save?", "Closing", MB_YESNOCANCEL | MB_DEFBUTTON3);
  });
  bool returned = answer.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  ProgramClosing = 0;
  if (!returned) test::AnswerNextMessageBox(QMessageBox::Cancel);
  if (!returned) test::ProcessEventsUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  ASSERT_TRUE(returned);
  EXPECT_EQ(answer.get(), IDCANCEL);
}

TEST_F(GuiMessageBoxTest, HelpBoxFlagIsSetWhileABoxWithHelpIsOpen) {
  int seenFlag = -1;
  test::WhenModalShown([&seenFlag](QWidget* w) {
    seenFlag = HelpBoxOpen;
    qobject_cast<QMessageBox*>(w)->button(QMessageBox::Ok)->click();
  });
  ShowMessageBox(nullptr, "text", "Help", MB_OK | MB_HELP);
  EXPECT_EQ(seenFlag, 1);
  EXPECT_EQ(HelpBoxOpen, 0);
}

}  // namespace
}  // namespace mv
