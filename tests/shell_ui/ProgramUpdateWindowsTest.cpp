// Help > Check for Updates, Help > Announcements and File > Refresh Symbol and Sector Lists
// from the main window, over a real data folder: without server addresses they say so; with a
// local HTTP and FTP server the update sequence lists the updates, downloads them and stops at
// the restart question, and a cancel in "Download Status" ends the transfer and keeps nothing.
#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProgressBar>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include "core/AppState.h"
#include "core/Folders.h"
#include "core/IniFile.h"
#include "core/JobControl.h"
#include "net/ProgramUpdates.h"
#include "shell/ProgramServices.h"
#include "shell/Startup.h"
#include "shell/SystemValues.h"
#include "shell/UpdateHandOff.h"
#include "shell/ui/MainFrame.h"
#include "shell/ui/ProgramUpdateWindows.h"
#include "support/HttpPeer.h"
#include "support/PeerProcess.h"
#include "support/QtModalDriver.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

// Throttle passed to the FTP peer as "--limit" in the cancel test. That test's file is 30 times
// this size, 30 * 65536 = 1966080 bytes, so it takes about 30 seconds to arrive and the progress
// bar can be seen moving before Cancel.
constexpr int kUpdateThrottle = 65536;

// Each test gets its own data folder, an empty served directory for the FTP peer and a recorder
// for message boxes. The main window is built only when first asked for.
class ProgramUpdateWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    // Program services are installed before the databases are opened and the system values are
    // loaded, and the open must succeed or the test stops.
    InstallProgramServices();
    ASSERT_EQ(OpenProgramDatabases(), 0);
    LoadSystemValues();
    StartupInProgress = 0;
    // The FTP peer is started with servedDir_ as its root, so update files are written under its
    // ftp/pub/download/ subfolder.
    served_ = servedDir_.str() + "ftp/pub/download/";
    fs::create_directories(served_);
  }
  void TearDown() override {
    // The frame is destroyed first, and pending deferred deletes are flushed, so no window of this
    // test outlives ShutDownProgram.
    frame_.reset();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ShutDownProgram();
    // ProgramClosing and JobStopRequested are globals; clearing them keeps one test's shutdown or
    // cancel from reaching the next.
    ProgramClosing = 0;
    JobStopRequested = 0;
  }
  MainFrame& Frame() {
    // Built lazily so a test can name servers and serve files before the main window exists;
    // processEvents lets the show and first layout finish.
    if (!frame_) {
      frame_ = std::make_unique<MainFrame>("Morvelandium");
      frame_->resize(1000, 700);
      frame_->show();
      QApplication::processEvents();
    }
    return *frame_;
  }
  void NameServers(const test::HttpPeer& http, const test::PeerProcess& ftp) {
    // Server addresses go into Common.ini in the common folder, and each write must return 0. The
    // FTP port is the one the peer process reports.
    const std::string ini = GetCommonFolder() + "Common.ini";
    EXPECT_EQ(WriteIniValue(ini, "Morvelandium", "UpdateWebSite", http.Base()), 0);
    EXPECT_EQ(WriteIniValue(ini, "Morvelandium", "UpdateFtpHost", "127.0.0.1"), 0);
    EXPECT_EQ(WriteIniValue(ini, "Morvelandium", "UpdateFtpPort", std::to_string(ftp.Port())), 0);
  }
  void Serve(const std::string& name, const std::string& bytes) {
    // Truncates any earlier file of the same name and writes the bytes unchanged.
    std::ofstream(served_ + name, std::ios::binary | std::ios::trunc) << bytes;
  }
  // Texts of the recorded message boxes, in the order they were shown.
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto& box : boxes_.Boxes()) texts.push_back(box.text);
    return texts;
  }

  test::TestDataFolder folder_;
  test::TempDir servedDir_;
  std::string served_;
  test::RecordingMessageBox boxes_;
  std::unique_ptr<MainFrame> frame_;
};

TEST_F(ProgramUpdateWindows, WithoutServerAddressesTheCommandsSaySo) {
  MainFrame& frame = Frame();
  ASSERT_TRUE(MainFrame::CommandAvailable(CMD_CHECK_FOR_UPDATES));
  ASSERT_TRUE(MainFrame::CommandAvailable(CMD_REFRESH_LISTS));
  // The quiet checks of the start-up stay quiet.
  PostMainMessage(MsgStartUpgradeCheck, 0, 1);
  PostMainMessage(MsgStartAnnouncements);
  // A predicate that is never true makes this run the event loop for the full timeout of 50, so
  // both posted start-up messages are handled before the count is checked.
  test::ProcessEventsUntil([] { return false; }, 50);
  EXPECT_EQ(boxes_.Count(), 0u);

  frame.OnCommand(CMD_CHECK_FOR_UPDATES);
  frame.OnCommand(CMD_REFRESH_LISTS);
  frame.OnCommand(CMD_ANNOUNCEMENTS);
  // The boxes arrive in command order: update check, list refresh, then announcements.
  ASSERT_EQ(boxes_.Count(), 3u);
  EXPECT_EQ(Texts()[0], kNoWebSiteText);
  EXPECT_EQ(Texts()[1], std::string("Error refreshing your symbol lists: ") + kNoFtpServerText);
  EXPECT_EQ(Texts()[2], kNoWebSiteText);
  // The Announcements window still shows the pages kept.
  bool open = false;
  for (QMdiSubWindow* child : frame.MdiClient()->subWindowList()) {
    open = open || child->windowTitle() == "Morvelandium Announcements";
  }
  EXPECT_TRUE(open);
}

TEST_F(ProgramUpdateWindows, TheUpdateSequenceListsDownloadsAndAsksToRestart) {
  test::HttpPeer http;
  test::PeerProcess ftp("ftp_peer.py", {servedDir_.str()});
  ASSERT_GT(http.Port(), 0);
  ASSERT_GT(ftp.Port(), 0);
  NameServers(http, ftp);
  // The two listed sizes add up to 1048576 + 524288 = 1572864 bytes. That is 1572864 / 1024 =
  // 1536k, or 1.50mb, the text expected in the size label. Every other path answers 404.
  http.Answer({{"/pgminfo7/upgradeinfo7.html",
                {test::HttpAnswer(200, "###98.0.0\n@@@1048576\nFaster charts\n$$$99.0.0\n@@@524288\nNew scan\n")}}},
              test::HttpAnswer(404, ""));
  // The served files are smaller than the sizes on the page. The size label is taken from the
  // page, not from the files.
  Serve("mvupdate9800.zip", std::string(5000, 'a'));
  Serve("mvupdate9800.zip.sig", std::string(64, 's'));
  Serve("mvupdate9900.zip", std::string(7000, 'b'));
  Serve("mvupdate9900.zip.sig", std::string(64, 't'));
  MainFrame& frame = Frame();

  std::vector<std::string> listed;
  std::string size, statusTitle;
  // The first modal must be the updates dialog. The next handler is registered before accept so
  // the "Download Status" window that follows is also caught.
  test::WhenModalShown([&](QWidget* shown) {
    auto* dialog = qobject_cast<UpdatesDialog*>(shown);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Download and Install Program Updates");
    for (int i = 0; i < dialog->List()->count(); ++i) listed.push_back(dialog->List()->item(i)->text().toStdString());
    size = dialog->SizeLabel()->text().toStdString();
    test::WhenModalShown([&](QWidget* next) { statusTitle = next->windowTitle().toStdString(); });
    dialog->accept();
  });
  // The restart question is declined: the update waits for the next start.
  boxes_.Answer(IDCANCEL);
  // OnCommand returns only after the whole sequence has run, because each dialog runs its own
  // modal loop inside this call.
  frame.OnCommand(CMD_CHECK_FOR_UPDATES);
  EXPECT_EQ(listed, (std::vector<std::string>{"Faster charts", "New scan"}));
  EXPECT_EQ(size, "Download Size: 1536k (1.50mb)");
  EXPECT_EQ(statusTitle, "Download Status");
  EXPECT_EQ(Texts(), (std::vector<std::string>{kRestartToInstallText, kUpdatesPendingText}));
  // After the cancelled restart question, status.ini in the updates folder holds Status 1, and
  // both zip and signature files are kept there.
  EXPECT_EQ(ReadIniValue(UpdatesFolder() + "status.ini", "Main", "Status"), "1");
  EXPECT_TRUE(fs::exists(UpdatesFolder() + "mvupdate9800.zip"));
  EXPECT_TRUE(fs::exists(UpdatesFolder() + "mvupdate9900.zip.sig"));
}

TEST_F(ProgramUpdateWindows, ACancelledDownloadEndsTheDialogAndLeavesNoUpdateFolder) {
  test::HttpPeer http;
  // At this rate the file would take about 30 seconds to arrive.
  test::PeerProcess ftp("ftp_peer.py", {servedDir_.str(), "--limit", std::to_string(kUpdateThrottle)});
  ASSERT_GT(http.Port(), 0);
  ASSERT_GT(ftp.Port(), 0);
  NameServers(http, ftp);
  // The advertised size equals the served file size, so progress runs against the real length.
  const int64_t bytes = 30 * kUpdateThrottle;
  http.Answer({{"/pgminfo7/upgradeinfo7.html", {test::HttpAnswer(200, "###99.0.0\n@@@" + std::to_string(bytes) + "\nBig\n")}}},
              test::HttpAnswer(404, ""));
  Serve("mvupdate9900.zip", std::string(static_cast<size_t>(bytes), 'z'));
  Serve("mvupdate9900.zip.sig", std::string(64, 's'));
  MainFrame& frame = Frame();

  std::string cancelText;
  bool moved = false;
  test::WhenModalShown([&](QWidget* shown) {
    // The updates list is accepted without inspection; only the second modal, the status dialog,
    // is checked here.
    static_cast<QDialog*>(shown)->accept();
    test::WhenModalShown([&](QWidget* next) {
      auto* dialog = qobject_cast<DownloadStatusDialog*>(next);
      ASSERT_NE(dialog, nullptr);
      // Once the progress moves, Cancel is confirmed.
      moved = test::ProcessEventsUntil([&] { return dialog->Progress()->value() > 0; }, 20000);
      // The answer is set before reject, so the "Confirm Cancel" box that reject raises gets
      // IDYES.
      boxes_.Answer(IDYES);
      dialog->reject();
      // Read at once after reject, while the dialog still shows its cancelling text.
      cancelText = dialog->StatusText()->text().toStdString();
    });
  });
  frame.OnCommand(CMD_CHECK_FOR_UPDATES);
  EXPECT_TRUE(moved);
  EXPECT_EQ(cancelText, "Cancelling download.  Please wait...");
  ASSERT_EQ(boxes_.Count(), 1u) << "no failure is reported for a cancel";
  EXPECT_EQ(boxes_.Boxes()[0].title, "Confirm Cancel");
  // A confirmed cancel leaves no updates folder at all, not even a partial file.
  EXPECT_FALSE(fs::exists(UpdatesFolder()));
}

TEST_F(ProgramUpdateWindows, NewAnnouncementsFetchedAtTheStartOpenTheirWindow) {
  test::HttpPeer http;
  test::PeerProcess ftp("ftp_peer.py", {servedDir_.str()});
  ASSERT_GT(http.Port(), 0);
  NameServers(http, ftp);
  // list.html names two pages, and each has its own answer.
  http.Answer({{"/announce2/list.html", {test::HttpAnswer(200, "20240401.html\n20240402.html\n")}},
               {"/announce2/20240401.html", {test::HttpAnswer(200, "<p>April</p>")}},
               {"/announce2/20240402.html", {test::HttpAnswer(200, "<p>Second</p>")}}},
              test::HttpAnswer(404, ""));
  MainFrame& frame = Frame();
  // Looks up the announcements child by window title each time, since the window is closed and
  // reopened later.
  auto announcements = [&]() -> QMdiSubWindow* {
    for (QMdiSubWindow* child : frame.MdiClient()->subWindowList()) {
      if (child->windowTitle() == "Morvelandium Announcements") return child;
    }
    return nullptr;
  };
  PostMainMessage(MsgStartAnnouncements);
  // The window opens by itself once the start-up fetch has stored new pages, without any message
  // box.
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return announcements() != nullptr; }));
  EXPECT_EQ(boxes_.Count(), 0u);
  const std::string folder = GetCommonFolder() + "announce/";
  EXPECT_TRUE(fs::exists(folder + "20240401.html"));
  EXPECT_TRUE(fs::exists(folder + "20240402.html"));
  auto* list = announcements()->widget()->findChild<QListWidget*>("announcementDates");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->count(), 2);
  // Closed and flushed so the menu command below must open a fresh window.
  announcements()->close();
  QApplication::processEvents();

  // From the menu, the window opens once the download has run; nothing new this time.
  frame.OnCommand(CMD_ANNOUNCEMENTS);
  // The menu command does not open the window at once; it appears only after the download step has
  // run.
  EXPECT_EQ(announcements(), nullptr);
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return announcements() != nullptr; }));
  std::vector<std::string> fetched;
  for (const std::string& path : http.Log()) fetched.push_back(path);
  // The page already stored at start-up is fetched exactly once over both runs, so the second run
  // downloads nothing again.
  EXPECT_EQ(std::count(fetched.begin(), fetched.end(), "/announce2/20240401.html"), 1);
}

}  // namespace
}  // namespace mv
