// The windows that inform the user, over a real data folder: the Tips dialog and its two boxes,
// the formula notice, Technical Support's links, the License Agreement, the update and
// new-version questions, the Announcements window, and the walk-through window with the main
// window's gate and lessons.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPushButton>
#include <QTextBlock>
#include <QTextEdit>
#include <filesystem>
#include <fstream>
#include <memory>

#include "core/AppState.h"
#include "core/Folders.h"
#include "core/HelpTopic.h"
#include "core/JobControl.h"
#include "core/ui/DialogHelpers.h"
#include "db/Settings.h"
#include "db/TableHandle.h"
#include "setups/SetupWalkThrough.h"
#include "shell/FormulaNotice.h"
#include "shell/InfoNotices.h"
#include "shell/ProgramServices.h"
#include "shell/Startup.h"
#include "shell/SystemValues.h"
#include "shell/Tips.h"
#include "shell/WalkThrough.h"
#include "shell/ui/AnnouncementsWindow.h"
#include "shell/ui/InfoDialogs.h"
#include "shell/ui/MainFrame.h"
#include "shell/ui/WalkThroughWindow.h"
#include "support/QtModalDriver.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

// Fixture over a real data folder. Each test opens the program's databases and system values, and
// message boxes are recorded rather than shown. Every desktop-open target is captured in opened_,
// so links are checked as strings and nothing is launched. The main window is built only when a
// test first asks for it.
class UserNoticeWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallProgramServices();
    ASSERT_EQ(OpenProgramDatabases(), 0);
    LoadSystemValues();
    // Cleared so nothing waits on the start-up; the start-up prompts test sets it back to 1 to see
    // prompts held.
    StartupInProgress = 0;
    // The opener only records the target and reports 0, so the data folder and e-mail links
    // succeed without leaving the test.
    SetDesktopOpener([this](const std::string& target) {
      opened_.push_back(target);
      return 0;
    });
  }
  // The walk-through is closed while the frame it was shown over still exists. Then the frame is
  // destroyed and deferred deletions are flushed, so windows scheduled for later deletion are gone
  // before the databases shut down. Seams are reset with empty functions and the global flags
  // zeroed, because the next test reads them.
  void TearDown() override {
    CloseWalkThrough(1);
    frame_.reset();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SetDesktopOpener({});
    SetCommandGate({});
    SetSetupWalkThroughCalls({});
    ShutDownProgram();
    ProgramClosing = 0;
    JobStopRequested = 0;
    TerminateRequested = 0;
    WalkThroughType = 0;
    WalkThroughStep = 0;
  }
  // Lazily builds the main window at 1100 by 760, shows it and processes pending events so its
  // actions and MDI area exist before commands are driven. Later calls return the same window.
  MainFrame& Frame() {
    if (!frame_) {
      frame_ = std::make_unique<MainFrame>("Morvelandium");
      frame_->resize(1100, 760);
      frame_->show();
      QApplication::processEvents();
    }
    return *frame_;
  }
  // Titles in the order the boxes came up, so a test can compare the whole sequence in one check.
  std::vector<std::string> Titles() const {
    std::vector<std::string> titles;
    for (const auto& box : boxes_.Boxes()) titles.push_back(box.title);
    return titles;
  }

  test::TestDataFolder folder_;
  test::RecordingMessageBox boxes_;
  std::unique_ptr<MainFrame> frame_;
  std::vector<std::string> opened_;
};

// Tip 7 accepted with its Do Not Show box checked answers IDOK and stores 1 under SETTING_TIP_OFF
// for number 7.
TEST_F(UserNoticeWindows, TheTipsBoxesTurnOffTheTipOrAllTips) {
  TipRecord tip;
  tip.number = 7;
  tip.lines = BreakTipText(TipText(7));
  {
    TipsDialog dialog(tip, nullptr);
    EXPECT_EQ(dialog.windowTitle(), "Morvelandium Tips");
    dialog.DoNotShowBox()->setChecked(true);
    dialog.accept();
    EXPECT_EQ(dialog.Answer(), IDOK);
  }
  // Read once the dialog's scope has closed.
  EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_TIP_OFF, 7), 1);

  // With the Show Tips action checked and tips enabled, rejecting tip 8 with Turn Off All checked
  // answers kTipsTurnedOff. It unchecks the action and clears the value both in memory and in the
  // common ini file. Tip 8's own setting stays 0, because turning all tips off does not mark the
  // single tip.
  QAction* showTips = Frame().CommandAction(CMD_SHOW_TIPS);
  showTips->setChecked(true);
  ChangeSystemValues([](SystemValues& values) { values.ShowTipsEnabled = 1; });
  tip.number = 8;
  TipsDialog dialog(tip, &Frame());
  dialog.TurnOffAllBox()->setChecked(true);
  dialog.reject();
  EXPECT_EQ(dialog.Answer(), kTipsTurnedOff);
  EXPECT_FALSE(showTips->isChecked());
  EXPECT_EQ(CurrentSystemValues()->ShowTipsEnabled, 0);
  EXPECT_EQ(ReadCommonIniValue("Morvelandium", "ShowTips"), "0");
  EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_TIP_OFF, 8), 0);
}

TEST_F(UserNoticeWindows, TheFormulaNoticeListsItsRowsAndKeepsTheUsersChoice) {
  // Rows are tab-separated fields; the dialog sorts them, so "Screener…" (S-c) is listed before
  // "Strategy…" (S-t).
  const std::vector<std::string> rows = {"Strategy\tBreakout\tEntry", "Screener\tMovers\tN/A\tSelection Criteria"};
  {
    NoticeListDialog dialog(rows, nullptr);
    EXPECT_EQ(dialog.windowTitle(), "Morvelandium Bug Notification");
    ASSERT_EQ(dialog.List()->count(), 2);
    EXPECT_EQ(dialog.List()->item(0)->text().toStdString(), rows[1]);  // sorted
    dialog.accept();
  }
  // Accepting with the box unchecked leaves the setting at 0; only the checked box writes 1.
  EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_FORMULA_NOTICE_DONE, 0), 0);
  NoticeListDialog dialog(rows, nullptr);
  dialog.DoNotDisplayBox()->setChecked(true);
  dialog.accept();
  EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_FORMULA_NOTICE_DONE, 0), 1);
}

TEST_F(UserNoticeWindows, TechnicalSupportOpensItsLinksAndTheDataFolder) {
  TechnicalSupportDialog dialog(nullptr);
  EXPECT_EQ(dialog.windowTitle(), "Morvelandium Technical Support");
  SupportLinkLabel* folder = dialog.LinkLabel(SupportDataFolder);
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(folder->text().toStdString(), "Data Folder: " + GetDataFolder());
  // A left-button press on a link label opens its target. The data folder label opens the folder
  // path unchanged; the e-mail label opens a text that starts with "mailto:", as rfind at position
  // 0 checks.
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), folder->mapToGlobal(QPointF(2, 2)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(folder, &press);
  QMouseEvent mail(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(dialog.LinkLabel(SupportEmail), &mail);
  ASSERT_EQ(opened_.size(), 2u);
  EXPECT_EQ(opened_[0], GetDataFolder());
  EXPECT_EQ(opened_[1].rfind("mailto:", 0), 0u);
}

TEST_F(UserNoticeWindows, TheLicenseAgreementShowsItsResourceWithoutTheHtmlLines) {
  // Without html/504.html under the program folder, the text is empty.
  EXPECT_EQ(LicenseAgreementDialog(nullptr).Text()->toPlainText(), "");  // no resource: empty
  fs::create_directories(GetProgramFolder() + "html");
  std::ofstream(GetProgramFolder() + "html/504.html") << "<html>\r\n<p>Use it <b>well</b>.</p>\n</html>";
  // Traced: the line holding <html> (with its \r\n) and the line holding </html> are dropped, and
  // the inner line keeps its \n. The dialog shows it as rich text, so the bold tag vanishes from
  // the plain text.
  EXPECT_EQ(LicenseAgreementText(), "<p>Use it <b>well</b>.</p>\n");
  LicenseAgreementDialog dialog(nullptr);
  EXPECT_EQ(dialog.windowTitle(), "Morvelandium License Agreement");
  EXPECT_EQ(dialog.Text()->toPlainText().trimmed(), "Use it well.");
  EXPECT_TRUE(dialog.Text()->isReadOnly());
}

TEST_F(UserNoticeWindows, TheUpdateQuestionWithoutItsBoxesStillRecordsTheAnswer) {
  {
    CheckForUpdatesDialog dialog(nullptr);
    EXPECT_TRUE(dialog.CheckNowBox()->isChecked());
    EXPECT_TRUE(dialog.CheckEachStartBox()->isChecked());
    dialog.CheckNowBox()->setChecked(false);
    dialog.CheckEachStartBox()->setChecked(false);
    dialog.accept();
  }
  // Even with both boxes cleared, accepting shows one "Check for Updates" box, marks the question
  // answered and turns the start-up check off.
  EXPECT_EQ(Titles(), std::vector<std::string>{"Check for Updates"});
  EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_UPDATE_QUESTION_ANSWERED, 0), 1);
  EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_UPDATE_CHECK, 0), 0);
  // Cancel writes nothing.
  EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_UPDATE_QUESTION_ANSWERED, 0, 0), 0);
  // After the answered flag is reset to 0, rejecting leaves it at 0.
  CheckForUpdatesDialog(nullptr).reject();
  EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_UPDATE_QUESTION_ANSWERED, 0), 0);

  // Stored as 3 beforehand; No leaves that value unchanged.
  EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_NEW_VERSION_HIDDEN, 0, 3), 0);
  NewInVersionDialog notice(nullptr);
  EXPECT_EQ(notice.windowTitle(), "New in Version 2");
  notice.No();
  EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_NEW_VERSION_HIDDEN, 0), 3);
}

TEST_F(UserNoticeWindows, AnnouncementsListNewestFirstAndSayOnceHowToReopenThem) {
  {
    // None: the no-announcements page.
    AnnouncementsWindow window(true);
    EXPECT_EQ(window.List()->count(), 0);
    // With no announcement files, the page shown is none.html from the data folder.
    EXPECT_EQ(window.ShownPage(), GetDataFolder() + "none.html");
    EXPECT_TRUE(window.Browser()->toPlainText().contains("No announcements are currently available."));
  }
  const std::string folder = AnnouncementsFolder();
  fs::create_directories(folder);
  // Files are named by date as yyyymmdd. 20251301 has month 13 and is left out, so two rows
  // remain, newest first.
  std::ofstream(folder + "20250315.html") << "<p>March news</p>";
  std::ofstream(folder + "20250401.html") << "<p>April news <img src=\"../../secret.png\"></p>";
  std::ofstream(folder + "20251301.html") << "<p>never</p>";
  // Zero gives month/day/year text, as the expected "04/01/2025" shows.
  DayFirstDates = 0;
  QMdiArea area;
  area.resize(800, 600);
  QMdiSubWindow* child = ShowAnnouncementsWindow(&area, true);
  auto* window = static_cast<AnnouncementsWindow*>(child->widget());
  ASSERT_EQ(window->List()->count(), 2);
  EXPECT_EQ(window->List()->item(0)->text(), "04/01/2025");
  EXPECT_EQ(window->List()->item(1)->text(), "03/15/2025");
  EXPECT_TRUE(window->Browser()->toPlainText().contains("April news"));
  window->List()->setCurrentRow(1);
  EXPECT_EQ(window->ShownPage(), folder + "20250315.html");
  EXPECT_TRUE(window->Browser()->toPlainText().contains("March news"));
  // Only files of the page's folder are loaded.
  EXPECT_FALSE(window->Browser()->loadResource(QTextDocument::ImageResource, QUrl("../../secret.png")).isValid());
  EXPECT_EQ(ShowAnnouncementsWindow(&area, true), child);  // a second command activates it
  // The first close shows "Re-Opening Announcements". The second close adds no box, so the count
  // stays 1.
  child->close();
  EXPECT_EQ(Titles(), std::vector<std::string>{"Re-Opening Announcements"});
  ShowAnnouncementsWindow(&area, true)->close();
  EXPECT_EQ(boxes_.Count(), 1u);
}

TEST_F(UserNoticeWindows, AWrongActionShowsTheStepAgainAndFlashesSixteenTimes) {
  WalkThroughType = CMD_LESSON_45;
  WalkThroughStep = 2;
  // Traced: the title becomes a bold first line followed by a blank line. In the body the tildes
  // are dropped and $$ starts a new line, each line ending in a space.
  ShowWalkThrough(&Frame(), "Two Words", "first ~second~$$last", 1);
  WalkThroughWindow* window = CurrentWalkThroughWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->windowTitle(), "Interactive Walk-Through");
  QTextDocument* text = window->Text()->document();
  EXPECT_EQ(text->toPlainText(), "Two Words \n \nfirst second \nlast");
  EXPECT_TRUE(text->firstBlock().begin().fragment().charFormat().font().bold());
  EXPECT_FALSE(window->FlashWhite());

  // A null argument takes the wrong-action path on the current window: the apology precedes the
  // same step text and flashing starts. Events run until FlashCount reaches kFlashTicks, counting
  // the white ticks on the way.
  ShowWalkThroughStep(nullptr);
  EXPECT_TRUE(text->toPlainText().contains("No, that wasn't quite right.  Let's try this again:"));
  EXPECT_TRUE(text->toPlainText().endsWith("first second \nlast"));
  int whites = 0;
  ASSERT_TRUE(test::ProcessEventsUntil([&] {
    whites += window->FlashWhite() ? 1 : 0;
    return window->FlashCount() >= kFlashTicks;
  }));
  EXPECT_GT(whites, 0);
  EXPECT_FALSE(window->FlashWhite());  // ends light yellow

  // In the middle of a lesson closing asks first.
  boxes_.Answer(IDNO);
  // The answer set just before decides the question: No keeps both the window and the lesson,
  // while Yes closes the window and clears WalkThroughType.
  window->close();
  EXPECT_EQ(CurrentWalkThroughWindow(), window);
  EXPECT_EQ(WalkThroughType, CMD_LESSON_45);
  boxes_.Answer(IDYES);
  window->close();
  EXPECT_EQ(Titles(), (std::vector<std::string>{"Confirm Cancel", "Confirm Cancel"}));
  EXPECT_EQ(CurrentWalkThroughWindow(), nullptr);
  EXPECT_EQ(WalkThroughType, 0);

  // At the last step (Close shown) it closes without a question.
  WalkThroughType = CMD_LESSON_45;
  // At step 4 with the Close button shown, clicking Close ends the lesson without a question, so
  // the box count stays at the two earlier ones.
  ShowWalkThrough(&Frame(), "Done", "", 4);
  ShowWalkThroughCloseButton();
  CurrentWalkThroughWindow()->CloseButton()->click();
  EXPECT_EQ(CurrentWalkThroughWindow(), nullptr);
  EXPECT_EQ(WalkThroughType, 0);
  EXPECT_EQ(boxes_.Count(), 2u);
}

TEST_F(UserNoticeWindows, TheMainWindowsGateHoldsCommandsTheStepDoesNotAskFor) {
  // Hooks the walk-through into the frame's command gate.
  InstallWalkThrough();
  MainFrame& frame = Frame();
  // No results: the lesson does not start.
  frame.OnCommand(CMD_LESSON_43);
  EXPECT_EQ(Titles(), std::vector<std::string>{"Results Required"});
  EXPECT_EQ(WalkThroughType, 0);
  EXPECT_EQ(CurrentWalkThroughWindow(), nullptr);

  frame.OnCommand(CMD_CALCULATIONS);
  ASSERT_EQ(frame.MdiClient()->subWindowList().size(), 1);
  frame.OnCommand(CMD_LESSON_45);
  EXPECT_EQ(WalkThroughType, CMD_LESSON_45);
  EXPECT_EQ(WalkThroughStep, 1);
  ASSERT_NE(CurrentWalkThroughWindow(), nullptr);
  // The program's windows close through deferred deletion, so the queue is flushed before the MDI
  // list is checked.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(frame.MdiClient()->subWindowList().isEmpty());  // the program's windows closed

  // Step 1 asks for Trade Settings: Calculations is held and the step shown again.
  frame.OnCommand(CMD_CALCULATIONS);
  EXPECT_TRUE(frame.MdiClient()->subWindowList().isEmpty());
  EXPECT_TRUE(CurrentWalkThroughWindow()->Text()->toPlainText().contains("No, that wasn't quite right."));
  // The last step: any command ends the lesson and runs.
  WalkThroughStep = 6;
  frame.OnCommand(CMD_CALCULATIONS);
  EXPECT_EQ(frame.MdiClient()->subWindowList().size(), 1);
  EXPECT_EQ(WalkThroughType, 0);
  EXPECT_EQ(CurrentWalkThroughWindow(), nullptr);
}

TEST_F(UserNoticeWindows, TheStrategiesLessonEndsAtItsLastStepAfterTheListing) {
  InstallWalkThrough();
  MainFrame& frame = Frame();
  frame.OnCommand(CMD_LESSON_49);
  ASSERT_EQ(WalkThroughType, CMD_LESSON_49);
  // Closes the setups list as soon as it comes up modally, so the command returns and the lesson
  // moves on.
  test::WhenModalShown([](QWidget* dialog) { dialog->close(); });
  frame.OnCommand(CMD_STRATEGY_SETUPS);
  EXPECT_EQ(WalkThroughStep, 7);
  ASSERT_NE(CurrentWalkThroughWindow(), nullptr);
  // isVisibleTo the walk-through window checks the Close button against its own window's
  // visibility.
  EXPECT_TRUE(CurrentWalkThroughWindow()->CloseButton()->isVisibleTo(CurrentWalkThroughWindow()));
}

TEST_F(UserNoticeWindows, TheStartupPromptsWaitForTheEndOfTheStart) {
  std::vector<int> topics;
  const auto previousHelp = SetHelpHandler([&](WindowHandle, HelpBook, int topic) { topics.push_back(topic); });
  int notices = 0;
  SetStartupHelpDialog([&](QWidget*) { ++notices; });
  MainFrame& frame = Frame();
  StartupInProgress = 1;
  // No help pages and no announcements are asked for, so only the start-up help notice and the
  // contents topic remain.
  StartupPrompts prompts;
  prompts.helpCount = 0;
  prompts.announcements = false;
  frame.DeliverStartupPrompts(prompts);
  // The predicate never holds, so this only lets events run up to its limit of 300 while the
  // start-up is still marked in progress.
  test::ProcessEventsUntil([] { return false; }, 300);
  EXPECT_TRUE(topics.empty());
  StartupInProgress = 0;
  // Once the start-up ends, the held prompts are delivered: the notice hook runs once and the
  // contents topic is requested.
  EXPECT_TRUE(test::ProcessEventsUntil([&] { return notices == 1; }));
  EXPECT_EQ(topics, std::vector<int>{kHelpContentsTopic});
  // Both handlers are restored, the help one to what SetHelpHandler returned, so later tests see
  // the earlier hooks.
  SetStartupHelpDialog({});
  SetHelpHandler(previousHelp);
}

}  // namespace
}  // namespace mv
