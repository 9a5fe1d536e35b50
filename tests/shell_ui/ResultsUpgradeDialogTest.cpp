// The "Results Database Upgrade" window over real Results Databases of an older layout: it shows
// its texts and ends by itself with the upgrade; its Cancel button asks, then lets the database
// in hand keep its old table.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTimer>
#include <QProgressBar>
#include <QPushButton>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/AppState.h"
#include "core/DataTableHooks.h"
#include "db/TableEngine.h"
#include "db/TableHandle.h"
#include "db/xbase/Engine.h"
#include "shell/ui/ResultsUpgradeDialog.h"
#include "UpgradeTestSupport.h"
#include "support/QtModalDriver.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

int ItrFields(const std::string& folder) { return test::TableFieldCount(folder + "itr.dbf"); }

// A move of the upgrade that says it has been reached and waits until the test lets it go on.
ResultsUpgradeMove WaitingMove(const std::atomic<bool>& go, std::atomic<bool>* reached = nullptr) {
  return [&go, reached](const std::string& from, const std::string& to) {
    if (reached) *reached = true;
    while (!go) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::remove(to.c_str());
    return std::rename(from.c_str(), to.c_str()) == 0;
  };
}

class ResultsUpgradeWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    StartTableEngine();
    savedResults_ = ResultsPath;
    ResultsPath = folder_.Path() + "results/";
    savedHooks_ = GetDataTableHooks();
    DataTableHooks hooks = savedHooks_;
    hooks.backup = [](BackupRequest& request) { std::ofstream(request.backupFile) << "backup"; };
    SetDataTableHooks(hooks);
  }
  void TearDown() override {
    SetResultsUpgradeMoveForTesting(nullptr);
    SetDataTableHooks(savedHooks_);
    EndTableEngine();
    ResultsPath = savedResults_;
  }
  // A complete Results Database whose itr has the first 85 fields of today's layout.
  std::string MakeDatabase(const std::string& name, int rows) {
    const std::string folder = ResultsPath + name + "/";
    fs::create_directories(folder);
    EXPECT_EQ(CreateCatalogueTable(folder + "cfg.dbf", TABLE_CFG), 0);
    EXPECT_EQ(CreateCatalogueTable(folder + "que.dbf", TABLE_QUE), 0);
    test::MakeOldTable(folder, TABLE_ITR, 85);
    xbase::DATA4* data = xbase::d4open(&TableEngineContext(), (folder + "itr.dbf").c_str());
    for (int i = 1; data && i <= rows; ++i) {
      EXPECT_EQ(xbase::d4appendStart(data, 0), 0);
      EXPECT_EQ(xbase::f4assignLong(xbase::d4field(data, "ident"), i), 0);
      EXPECT_EQ(xbase::d4append(data), 0);
    }
    if (data) {
      EXPECT_EQ(xbase::d4close(data), 0);
    }
    return folder;
  }

  test::TestDataFolder folder_;
  std::string savedResults_;
  DataTableHooks savedHooks_;
};

TEST_F(ResultsUpgradeWindow, ShowsItsTextsAndEndsWithTheUpgrade) {
  const std::string folder = MakeDatabase("A", 50);
  // The upgrade waits at its first move until the window was looked at.
  std::atomic<bool> seen{false};
  std::atomic<bool> reached{false};
  SetResultsUpgradeMoveForTesting(WaitingMove(seen, &reached));
  QString title, object, status, percent;
  QStringList texts;
  test::WhenModalShown([&](QWidget* window) {
    title = window->windowTitle();
    object = window->objectName();
    for (QLabel* label : window->findChildren<QLabel*>()) texts << label->text();
    // Once the copy is over, a poll of the window shows its end before it is looked at.
    auto* poll = new QTimer(window);
    QObject::connect(poll, &QTimer::timeout, window, [&, window, poll] {
      if (!reached) return;
      poll->stop();
      QTimer::singleShot(2 * ResultsUpgradeDialogLogic::kTimerMs, window, [&, window] {
        status = window->findChild<QLabel*>("status")->text();
        percent = window->findChild<QLabel*>("percent")->text();
        if (const QByteArray out = qgetenv("MV_UPGRADE_PICTURE"); !out.isEmpty()) {
          window->grab().save(QString::fromUtf8(out));
        }
        seen = true;
      });
    });
    poll->start(5);
  });
  test::RecordingMessageBox boxes;
  ResultsUpgradeDialog dialog(ResultsUpgradeVariant::V2, nullptr);
  EXPECT_EQ(dialog.Run(), 0);
  EXPECT_EQ(boxes.Count(), 0u);
  EXPECT_EQ(title, "Results Database Upgrade");
  EXPECT_EQ(object, "results-upgrade");
  EXPECT_TRUE(texts.contains(
      "A table upgrade is required to accomodate the enhanced Version 4.0 processing.  This upgrade is required to "
      "continue processing."));
  EXPECT_TRUE(texts.contains("Please Wait . . ."));
  EXPECT_EQ(status, "Processing Results Database 1 of 1 . . .");
  EXPECT_EQ(percent, "100%");
  EXPECT_EQ(ItrFields(folder), 118);
}

TEST_F(ResultsUpgradeWindow, CancelAsksAndTheDatabaseInHandKeepsItsTable) {
  const std::string first = MakeDatabase("A", 5);
  const std::string second = MakeDatabase("B", 5);
  // Cancel is pressed once the first database is copied and its files are about to move.
  std::atomic<bool> cancelled{false};
  std::atomic<bool> reached{false};
  SetResultsUpgradeMoveForTesting(WaitingMove(cancelled, &reached));
  test::WhenModalShown([&](QWidget* window) {
    auto* poll = new QTimer(window);
    QObject::connect(poll, &QTimer::timeout, window, [&, window, poll] {
      if (!reached) return;
      poll->stop();
      window->findChild<QPushButton*>("cancelButton")->click();
      cancelled = true;
    });
    poll->start(5);
  });
  test::RecordingMessageBox boxes;
  boxes.Answer(IDYES);
  ResultsUpgradeDialog dialog(ResultsUpgradeVariant::V2, nullptr);
  EXPECT_EQ(dialog.Run(), 1);
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].title, "Confirm Cancel");
  EXPECT_EQ(dialog.findChild<QLabel*>("status")->text(), "Cancelling . . .");
  EXPECT_EQ(ItrFields(first), 118);
  EXPECT_EQ(ItrFields(second), 85);
  EXPECT_FALSE(fs::exists(second + "temp"));
}

}  // namespace
}  // namespace mv
