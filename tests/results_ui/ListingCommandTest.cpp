// Command 32795 of the main window, with the Results Listing installed as the program installs
// it: a listing opened from the menu shows the Customize dialog first, on a fresh block's
// presets from the Results Database's defaults; Cancel opens nothing; command 32805 does the same.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMdiArea>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <memory>

#include "ProgramFrameTest.h"
#include "core/AppState.h"
#include "core/JobControl.h"
#include "core/ui/DialogHelpers.h"
#include "db/Settings.h"
#include "db/TableHandle.h"
#include "jobs/ProcessorHooks.h"
#include "results/Views.h"
#include "results/ui/ResultsListingWindow.h"
#include "run/SearchRun.h"
#include "setups/ResultsDeletion.h"
#include "shell/ProgramServices.h"
#include "shell/Startup.h"
#include "shell/SystemValues.h"
#include "shell/ui/MainFrame.h"
#include "support/QtModalDriver.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

class ListingCommandTest : public test::ProgramFrameTest {
 protected:
  void SetUp() override {
    ProgramFrameTest::SetUp();
    InstallResultsListing();
  }
  void Uninstall() override {
    SetResultsListingOpener({});
    SetRunResultsOpener({});
    SetViewsReloadHook({});
    SetSearchRunWindowHooks(nullptr, nullptr);
    SetResultDeletionHooks({});
    RegisterLayoutWindow(QLatin1String(kListingClass), {});
  }
};

TEST_F(ListingCommandTest, TheMenuOpensAListingWithTheCustomizeDefaults) {
  // "All Results", short positions only, at most 3 rows, a filter on NumTrades.
  PutSettingString(&ResultsDb, 55, 0, "3");
  PutSettingString(&ResultsDb, 58, 0, "1");
  PutSettingString(&ResultsDb, 59, 0, "3");
  PutSettingInt(&ResultsDb, 125, 1, 1);
  PutSettingInt(&ResultsDb, 126, 1, 7);
  PutSettingInt(&ResultsDb, 127, 1, 0);
  PutSettingDouble(&ResultsDb, 128, 1, 50);
  MainFrame& frame = Frame();
  ASSERT_TRUE(MainFrame::CommandAvailable(CMD_COMBINATION_RESULTS));
  ASSERT_TRUE(MainFrame::CommandAvailable(CMD_DISPLAY_RESULTS));
  bool customized = false;
  test::WhenModalShown([&](QWidget* dialog) {
    customized = dialog->objectName() == "customizeListing";
    if (auto* ok = dialog->findChild<QPushButton*>("okButton")) ok->click();
  });
  frame.OnCommand(CMD_COMBINATION_RESULTS);
  EXPECT_TRUE(customized);
  QApplication::processEvents();
  QMdiSubWindow* child = FindMdiChild(frame.MdiClient(), kListingClass);
  ASSERT_NE(child, nullptr);
  auto* window = dynamic_cast<ResultsListingWindow*>(child->widget());
  ASSERT_NE(window, nullptr);
  const ListingState& state = window->State();
  EXPECT_EQ(state.selectionKind, 2);
  EXPECT_EQ(state.side, 1);
  EXPECT_EQ(state.maximumResults, 3);
  EXPECT_EQ(state.filters[1].on, 1);
  EXPECT_EQ(state.filters[1].field, 7);
  EXPECT_DOUBLE_EQ(state.filters[1].value, 50);
  EXPECT_EQ(child->windowTitle().toStdString(), "Short Positions: All Results");
  // It fills the whole client area.
  EXPECT_EQ(child->geometry().size(), frame.MdiClient()->viewport()->size());
  EXPECT_EQ(OpenListings().size(), 1u);

  test::WhenModalShown([](QWidget* dialog) { dialog->findChild<QPushButton*>("okButton")->click(); });
  frame.OnCommand(CMD_DISPLAY_RESULTS);
  QApplication::processEvents();
  EXPECT_EQ(OpenListings().size(), 2u);
  EXPECT_TRUE(boxes_.Boxes().empty());
}

TEST_F(ListingCommandTest, CancellingTheCustomizeDialogOpensNoListingButKeepsItsChoices) {
  MainFrame& frame = Frame();
  test::WhenModalShown([](QWidget* dialog) {
    dialog->findChild<QRadioButton*>("bothButton")->setChecked(true);
    dialog->findChild<QLineEdit*>("maximumEdit")->setText("77");
    dialog->findChild<QPushButton*>("cancelButton")->click();
  });
  frame.OnCommand(CMD_COMBINATION_RESULTS);
  QApplication::processEvents();
  EXPECT_EQ(FindMdiChild(frame.MdiClient(), kListingClass), nullptr);
  EXPECT_TRUE(OpenListings().empty());
  std::string text;
  ASSERT_EQ(GetSettingString(&ResultsDb, 58, 0, &text), 0);
  EXPECT_EQ(text, "2");
  ASSERT_EQ(GetSettingString(&ResultsDb, 59, 0, &text), 0);
  EXPECT_EQ(text, "77");
}

TEST_F(ListingCommandTest, TheProcessorsResultsButtonOpensTheRunsListingOnceAndThenBringsItForward) {
  MainFrame& frame = Frame();
  StrategyJobRequest run;
  run.name = "Cross";
  run.setupKind = 1;
  run.setupIdent = 7;
  run.sectorIdent = -1;
  StrategyJobActive = 1;
  CurrentJobRequest = &run;
  const RunResultsOpener open = GetRunResultsOpener();
  ASSERT_TRUE(open);
  open();
  QApplication::processEvents();
  ASSERT_EQ(OpenListings().size(), 1u);
  const ListingState& state = OpenListings()[0]->State();
  EXPECT_EQ(state.selectionKind, 0);
  EXPECT_EQ(state.setupIdent, 7);
  EXPECT_EQ(state.sector, 0);  // all securities
  EXPECT_EQ(state.side, 2);
  EXPECT_EQ(state.description, "Cross");
  QMdiSubWindow* child = FindMdiChild(frame.MdiClient(), kListingClass);
  ASSERT_NE(child, nullptr);
  child->showMinimized();
  open();
  QApplication::processEvents();
  EXPECT_EQ(OpenListings().size(), 1u);
  EXPECT_FALSE(child->isMinimized());
  CurrentJobRequest = nullptr;
  StrategyJobActive = 0;
}

}  // namespace
}  // namespace mv
