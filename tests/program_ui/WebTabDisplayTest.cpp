// The whole program on an X display without a GPU (Xvfb, Mesa's software OpenGL): a Web Page tab
// added to an open Daily Signals Listing shows its page, and the main window's menu bar and
// toolbar keep their paint on the screen. The test runs itself again in a child process on a
// virtual display (xvfb-run); without xvfb-run it is skipped.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QGuiApplication>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolBar>
#include <QWebEngineView>
#include <string>

#include "WholeProgram.h"
#include "signals/ListingTabs.h"
#include "signals/ui/DailySignalsWindow.h"
#include "signals/ui/web/WebPageTab.h"
#include "shell/MainFrameLogic.h"
#include "support/HttpPeer.h"
#include "support/QtModalDriver.h"

namespace mv {
namespace {

using program_test::WholeProgram;

// The widget's area as the display shows it (the X server's pixels, not the widget's own paint).
QImage OnScreen(QWidget* widget) {
  const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
  return widget->screen()->grabWindow(0, origin.x(), origin.y(), widget->width(), widget->height()).toImage();
}

// The share of the image's pixels that are nearly black.
double DarkShare(const QImage& image) {
  if (image.isNull() || image.width() == 0 || image.height() == 0) return 1.0;
  int64_t dark = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (qGray(image.pixel(x, y)) < 40) ++dark;
    }
  }
  return static_cast<double>(dark) / (static_cast<double>(image.width()) * image.height());
}

#if defined(__SANITIZE_THREAD__)
// The files joined into one file of `folder`; its path.
QString JoinedFile(const QString& folder, const QString& name, const QStringList& files) {
  QFile joined(folder + "/" + name);
  if (!joined.open(QIODevice::WriteOnly)) return {};
  for (const QString& path : files) {
    QFile part(QString(MV_SOURCE_DIR) + "/" + path);
    if (part.open(QIODevice::ReadOnly)) joined.write(part.readAll() + "\n");
  }
  return joined.fileName();
}
#endif

// The sanitizer build's options for the child on the display: under ThreadSanitizer the
// suppressions of the program's tests with those of the software OpenGL; under AddressSanitizer
// the browser engine's options as its own tests have them.
void AddSanitizerOptions(QProcessEnvironment& environment, const QString& folder) {
#if defined(__SANITIZE_THREAD__)
  const QString tsan = JoinedFile(folder, "tsan.txt", {"tests/tsan-suppressions.txt",
                                                       "tests/program_ui/tsan-display-suppressions.txt"});
  environment.insert("TSAN_OPTIONS", environment.value("TSAN_OPTIONS") + " suppressions=" + tsan);
#endif
#if defined(__SANITIZE_ADDRESS__)
  // No leak check in the child: Mesa's OpenGL drivers are unloaded before it, so what they keep
  // cannot be named (the same windows are checked for leaks in the offscreen tests).
  environment.insert("ASAN_OPTIONS", environment.value("ASAN_OPTIONS") + ":new_delete_type_mismatch=0:detect_leaks=0");
#endif
  (void)environment;
  (void)folder;
}

DailySignalsWindow* OpenListing(MainFrame& frame) {
  frame.OnCommand(CMD_DAILY_SIGNALS);
  DailySignalsWindow* listing = nullptr;
  (void)test::ProcessEventsUntil([&] {
    for (QMdiSubWindow* child : frame.MdiClient()->subWindowList()) {
      if (auto* found = qobject_cast<DailySignalsWindow*>(child->widget())) listing = found;
    }
    return listing != nullptr;
  });
  return listing;
}

TEST_F(WholeProgram, AWebPageTabLeavesTheMainWindowPaintedOnADisplayWithoutAGpu) {
  if (QGuiApplication::platformName() != "xcb") {
    const QString xvfbRun = QStandardPaths::findExecutable("xvfb-run");
    if (xvfbRun.isEmpty()) GTEST_SKIP() << "xvfb-run is not installed";
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "xcb");
    // The child runs this one test whole, not a shard of it.
    environment.remove("GTEST_TOTAL_SHARDS");
    environment.remove("GTEST_SHARD_INDEX");
    // xvfb-run hands the path of its X authority file, below TMPDIR, to Xvfb unquoted: it gets
    // /tmp, and the test in the child the TMPDIR given (whose path may hold blanks).
    const QString testsTmp = environment.value("TMPDIR", "/tmp");
    environment.insert("TMPDIR", "/tmp");
    // The sanitizer's options are split at blanks: their files go below /tmp too.
    QTemporaryDir scratch("/tmp/mv-display-XXXXXX");
    ASSERT_TRUE(scratch.isValid());
    AddSanitizerOptions(environment, scratch.path());
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    const QString filter = QString("--gtest_filter=%1.%2")
                               .arg(::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name(),
                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    child.start(xvfbRun, {"-a", "-s", "-screen 0 1280x800x24", "env", "TMPDIR=" + testsTmp,
                          QCoreApplication::applicationFilePath(), filter});
    ASSERT_TRUE(child.waitForStarted(30000));
    // Generous: the whole program and the browser engine start in the child, maybe under a
    // sanitizer on a busy machine.
    const bool ended = child.waitForFinished(480000);
    const std::string output = child.readAll().toStdString();
    if (!ended) child.kill();
    ASSERT_TRUE(ended) << output;
    EXPECT_EQ(child.exitCode(), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    return;
  }

  test::HttpPeer server;
  const std::string body = "<html><head><title>Tab page</title></head><body>news</body></html>";
  server.Answer({}, test::HttpAnswer{200, body, 0, "", {{"Content-Type", "text/html"}}});
  DailySignalsWindow* listing = OpenListing(*frame_);
  ASSERT_NE(listing, nullptr);
  QMenuBar* menuBar = frame_->menuBar();
  QToolBar* toolbar = frame_->Toolbar();
  // Painted before the tab exists.
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return DarkShare(OnScreen(menuBar)) < 0.2; }, 30000))
      << DarkShare(OnScreen(menuBar));

  // The tab is added as the user adds it: Tabs..., Add, the Web Page kind and its address, OK,
  // Close.
  const std::string address = server.Base() + "/news?s=#SYMBOL";
  test::WhenModalShown([&](QWidget* settings) {
    test::WhenModalShown([&](QWidget* setup) {
      setup->findChild<QLineEdit*>("nameEdit")->setText("News");
      auto* type = setup->findChild<QComboBox*>("typeCombo");
      type->setCurrentIndex(type->findData(kWebPageTab));
      setup->findChild<QLineEdit*>("addressEdit")->setText(QString::fromStdString(address));
      test::WhenModalShown([](QWidget* back) { back->findChild<QPushButton*>("closeButton")->click(); });
      setup->findChild<QPushButton*>("okButton")->click();
    });
    settings->findChild<QPushButton*>("addButton")->click();
  });
  listing->tabsButton->click();
  WebPageTabWindow* web = nullptr;
  for (QWidget* window : listing->TabWindows()) {
    if (auto* found = qobject_cast<WebPageTabWindow*>(window)) web = found;
  }
  ASSERT_NE(web, nullptr);
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return web->PageTitle() == "Tab page" && !web->Loading(); }, 60000))
      << web->PageTitle().toStdString();
  // The page has been shown: the window has been composed with it a few times.
  test::ProcessEventsUntil([] { return false; }, 1500);
  frame_->update();
  menuBar->update();
  toolbar->update();
  test::ProcessEventsUntil([] { return false; }, 500);
  EXPECT_LT(DarkShare(OnScreen(menuBar)), 0.2);
  EXPECT_LT(DarkShare(OnScreen(toolbar)), 0.2);
}

}  // namespace
}  // namespace mv
