// The Run Combinations window over a real data folder: a strategy run started from it lands in
// the Processor Queue, the type radios change the lists and figures, the recommendation sets the
// radios, Cancel keeps the choices, and the walk-through lesson holds Cancel with its question.
// Every action that clicks inside the modal dialog rejects it when it is still up, so nothing
// waits for a window that stays.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <cstring>
#include <functional>
#include <memory>

#include "core/AppState.h"
#include "core/FixedText.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/SecuritiesRecords.h"
#include "db/SignalRecords.h"
#include "db/SystemRecords.h"
#include "db/TableOpen.h"
#include "db/TableRows.h"
#include "jobs/JobQueue.h"
#include "run/TradeSettings.h"
#include "jobs/JobRequestText.h"
#include "shell/MainFrameLogic.h"
#include "shell/ProgramServices.h"
#include "shell/Startup.h"
#include "shell/WalkThrough.h"
#include "shell/ui/RunCombinationsDialog.h"
#include "support/QtModalDriver.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

class RunCombinationsDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallProgramServices();
    ASSERT_EQ(OpenProgramDatabases(), 0);
    // An earlier test's shut-down leaves the closing flag set; the lesson's Cancel reads it.
    ProgramClosing = 0;
    ClearJobQueueKeys();
    DatabaseLockGuard lock;
    // The Trade Settings of the new Results Database, as its opening loads them.
    LoadTradeSettings(&ResultsDb, CurrentTradeSettings);
    LocalTableHandle system(&SystemDb);
    for (int32_t ident : {5, 6}) {
      auto s = std::make_unique<StrategySetup>();
      std::memset(s.get(), 0, sizeof *s);
      s->ident = ident;
      CopyFixedText(s->name, ident == 5 ? "Breakout" : "Crossover");
      ASSERT_EQ(cbinsert(nullptr, &system.handle, s.get(), nullptr), 0);
    }
    MultiSystemSetup multi{};
    multi.ident = 3;
    CopyFixedText(multi.name, "Blend");
    ASSERT_EQ(cbinsert(nullptr, &system.handle, &multi, nullptr), 0);
    auto oneClick = std::make_unique<OneClickSetup>();
    std::memset(oneClick.get(), 0, sizeof *oneClick);
    oneClick->ident = 4;
    CopyFixedText(oneClick->name, "Weekly");
    ASSERT_EQ(cbinsert(nullptr, &system.handle, oneClick.get(), nullptr), 0);
    LocalTableHandle securities(&SecuritiesDb);
    for (int32_t ident = 1; ident <= 3; ++ident) {
      SecurityRecord row{};
      row.ident = ident;
      std::snprintf(row.symbol, sizeof row.symbol, "S%d", ident);
      row.category = 1;
      row.exchange = 1;
      row.firstdate = 20200102;
      row.lastdate = 20201230;
      row.totdays = 250;
      ASSERT_EQ(cbinsert(nullptr, &securities.handle, &row, nullptr), 0);
    }
  }
  void TearDown() override {
    WalkThroughType = 0;
    ClearJobQueueKeys();
    ShutDownProgram();
  }

  // Runs the dialog modally; `act` runs once it is up, then the dialog is rejected if it is
  // still there. Gives exec()'s result.
  static int RunDialog(const std::function<void(RunCombinationsDialog&)>& act) {
    RunCombinationsDialog dialog;
    test::WhenModalShown([&dialog, act](QWidget*) {
      act(dialog);
      if (dialog.isVisible()) dialog.QDialog::reject();
    });
    return dialog.exec();
  }
  static std::vector<StrategyJobRequest> Queued() {
    std::vector<StrategyJobRequest> requests;
    for (const QueueRow& row : ListQueueRecords()) {
      StrategyJobRequest request;
      EXPECT_EQ(ParseStrategyJobParams(FixedText(row.job.string), request), 0);
      requests.push_back(request);
    }
    return requests;
  }

  test::TestDataFolder folder_;
  test::RecordingMessageBox boxes_;
};

TEST_F(RunCombinationsDialogTest, StartQueuesTheChosenStrategyRunAndKeepsTheChoices) {
  const int result = RunDialog([](RunCombinationsDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Run Combinations");
    // A fresh Results Database opens on Strategy, at 25 %, over "[All Securities]".
    EXPECT_TRUE(dialog.TypeRadio(kRunTypeStrategy)->isChecked());
    EXPECT_EQ(dialog.SetupCombo()->count(), 2);
    EXPECT_EQ(dialog.UtilizationCombo()->currentText(), "25%");
    EXPECT_EQ(dialog.SectorCombo()->currentText(), "[All Securities]");
    EXPECT_EQ(dialog.SectorCombo()->itemText(2), "[Random Sectors]");
    dialog.SetupCombo()->setCurrentIndex(1);
    dialog.UtilizationCombo()->setCurrentIndex(2);
    dialog.SetFreeMemoryMiB(500);
    EXPECT_EQ(dialog.SizeLabel()->text(), "1mb");
    EXPECT_EQ(dialog.FreeLabel()->text(), "500mb");
    EXPECT_TRUE(dialog.RamRadio()->isChecked());
    dialog.StartButton()->click();
  });
  EXPECT_EQ(result, QDialog::Accepted);
  EXPECT_EQ(boxes_.Count(), 0u);
  const std::vector<StrategyJobRequest> queued = Queued();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].name, "Crossover");
  EXPECT_EQ(queued[0].setupKind, kRunTypeStrategy);
  EXPECT_EQ(queued[0].setupIdent, 6);
  EXPECT_EQ(queued[0].sectorIdent, -1);
  EXPECT_EQ(queued[0].sectorName, "[All Securities]");
  EXPECT_EQ(queued[0].utilization, 75);
  EXPECT_EQ(queued[0].lastField, 1);
  EXPECT_EQ(ListJobQueueKeys().size(), 1u);

  // Opened again: the same choices.
  RunDialog([](RunCombinationsDialog& dialog) {
    EXPECT_EQ(dialog.SetupCombo()->currentText(), "Crossover");
    EXPECT_EQ(dialog.UtilizationCombo()->currentText(), "75%");
    EXPECT_TRUE(dialog.RamRadio()->isChecked());
  });
}

TEST_F(RunCombinationsDialogTest, TheTypesChangeTheListsAndAMultiSystemRunsAt100PercentOnAllSecurities) {
  RunDialog([](RunCombinationsDialog& dialog) {
    dialog.TypeRadio(kRunTypeMultiSystem)->click();
    EXPECT_EQ(dialog.SetupCombo()->currentText(), "Blend");
    EXPECT_FALSE(dialog.SectorCombo()->isEnabled());
    EXPECT_FALSE(dialog.UtilizationCombo()->isEnabled());
    EXPECT_EQ(dialog.UtilizationCombo()->currentText(), "100%");
    // Nothing fits in no memory: drive is required.
    dialog.SetFreeMemoryMiB(0);
    EXPECT_FALSE(dialog.RamRadio()->isEnabled());
    EXPECT_TRUE(dialog.DriveRadio()->isChecked());
    EXPECT_EQ(dialog.DriveRadio()->text(), "Retrieve prices from drive (required)");
    dialog.TypeRadio(kRunTypeAutoSearch)->click();
    EXPECT_EQ(dialog.SetupCombo()->count(), 0);
    EXPECT_TRUE(dialog.SectorCombo()->isEnabled());
    dialog.StartButton()->click();
    EXPECT_TRUE(dialog.isVisible());
    dialog.TypeRadio(kRunTypeMultiSystem)->click();
    dialog.StartButton()->click();
  });
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].title, "No AutoSearch Groups");
  const std::vector<StrategyJobRequest> queued = Queued();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].setupKind, kRunTypeMultiSystem);
  EXPECT_EQ(queued[0].sectorIdent, -1);
  EXPECT_EQ(queued[0].utilization, 100);
  EXPECT_EQ(queued[0].lastField, 0);
}

TEST_F(RunCombinationsDialogTest, AOneClickRunWaitsForItsConfirmation) {
  RunDialog([](RunCombinationsDialog& dialog) {
    dialog.TypeRadio(kRunTypeOneClick)->click();
    EXPECT_EQ(dialog.SetupCombo()->currentText(), "Weekly");
    // The confirmation of the setup's settings comes up; its Cancel keeps the dialog.
    bool confirmed = false;
    test::WhenModalShown([&confirmed](QWidget* confirm) {
      confirmed = confirm->objectName() == "confirm-oneclick";
      if (auto* box = qobject_cast<QDialog*>(confirm)) box->reject();
    });
    dialog.StartButton()->click();
    EXPECT_TRUE(confirmed);
    EXPECT_TRUE(dialog.isVisible());
  });
  EXPECT_TRUE(Queued().empty());
}

TEST_F(RunCombinationsDialogTest, DuringTheLessonCancelAsksAndOnlyTheLessonsRunStarts) {
  WalkThroughType = CMD_LESSON_RUN_COMBINATIONS;
  WalkThroughStep = 1;
  boxes_.Answer(IDNO);
  int result = RunDialog([](RunCombinationsDialog& dialog) {
    // A strategy is not the lesson's run: the hint, and the dialog stays.
    dialog.StartButton()->click();
    EXPECT_TRUE(dialog.isVisible());
    // Cancel asks; No keeps the dialog.
    dialog.reject();
    EXPECT_TRUE(dialog.isVisible());
  });
  EXPECT_EQ(result, QDialog::Rejected);
  EXPECT_EQ(WalkThroughStep, 2);
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].title, "Confirm Cancel");
  EXPECT_EQ(boxes_.Boxes()[0].text, kCancelLessonQuestion);
  EXPECT_TRUE(Queued().empty());
  // Yes ends the lesson and cancels.
  boxes_.Answer(IDYES);
  result = RunDialog([](RunCombinationsDialog& dialog) {
    dialog.reject();
    EXPECT_FALSE(dialog.isVisible());
  });
  EXPECT_EQ(result, QDialog::Rejected);
  EXPECT_EQ(WalkThroughType, 0);
}

}  // namespace
}  // namespace mv
