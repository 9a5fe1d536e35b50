// The Clear Database Results window over a real data folder: the main path of Test and Clear
// with their boxes, the refusals, and the choices kept across a Close and a reopening.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <memory>
#include <set>

#include "core/JobControl.h"
#include "core/ui/StatusDialog.h"
#include "db/DatabaseLock.h"
#include "db/TableRows.h"
#include "db/RecordOps.h"
#include "db/SystemRecords.h"
#include "db/TableOpen.h"
#include "shell/ProgramServices.h"
#include "shell/Startup.h"
#include "shell/ui/ClearResultsDialog.h"
#include "support/QtModalDriver.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

class ClearResultsDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallProgramServices();
    ASSERT_EQ(OpenProgramDatabases(), 0);
    // The handler that was in place is kept so TearDown can restore it after InstallStatusDialog
    // replaces it for the dialog's worker.
    previousStatus_ = SetStatusDialogHandler({});
    InstallStatusDialog();
    // The guard is held until SetUp returns, so every insert below runs under the database lock.
    DatabaseLockGuard lock;
    LocalTableHandle system(&SystemDb);
    // Ident 5 is named Breakout and ident 6 Crossover; the results below point at these two idents
    // through str_ident.
    for (int32_t ident : {5, 6}) {
      StrategySetup s{};
      s.ident = ident;
      std::snprintf(s.name, sizeof s.name, "%s", ident == 5 ? "Breakout" : "Crossover");
      ASSERT_EQ(cbinsert(nullptr, &system.handle, &s, nullptr), 0);
    }
    LocalTableHandle results(&ResultsDb);
    // One heap row is reused, and each pass resets it to a default record first, so no field from
    // the previous row carries over.
    auto row = std::make_unique<CombinationResult>();
    for (int32_t i = 1; i <= 20; ++i) {
      *row = CombinationResult{};
      row->ident = i;
      // Even idents (2, 4, ..., 20) belong to Breakout and odd ones to Crossover, ten rows each.
      row->str_ident = i % 2 == 0 ? 5 : 6;
      // numgain and numtrades equal the ident, so a value condition selects a known run of rows.
      row->numgain = i;
      row->numtrades = i;
      row->ls[0] = 'L';
      ASSERT_EQ(cbinsert(nullptr, &results.handle, row.get(), nullptr), 0);
    }
  }
  void TearDown() override {
    SetStatusDialogHandler(previousStatus_);
    ShutDownProgram();
  }
  // Counts ResultsDb rows against a default-initialised template; the tests read the result as the
  // table's size, 20 after SetUp.
  static int32_t Results() {
    CombinationResult r{};
    return CountMatchingRecords(nullptr, &ResultsDb, &r, nullptr);
  }
  // Clicks and waits for the worker to end.
  static void Run(ClearResultsDialog& dialog, QPushButton* button) {
    button->click();
    // An ASSERT failure here returns only from Run, not from the calling test, which then goes on
    // with its next step.
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return !dialog.Running(); }));
  }

  test::TestDataFolder folder_;
  // Each box shown is recorded, and each one takes the next answer queued with Answer.
  test::RecordingMessageBox boxes_;
  StatusDialogHandler previousStatus_;
};

// The inner block destroys the first dialog, so the second one can only show the choices that were
// kept.
TEST_F(ClearResultsDialogTest, TestCountsThenClearDeletesTheChosenRowsAndTheChoicesAreKept) {
  {
    ClearResultsDialog dialog;
    dialog.show();
    // With the default type chosen, the setup list is greyed, and so is the first operator until a
    // field is picked.
    EXPECT_FALSE(dialog.SetupCombo()->isEnabled());
    EXPECT_FALSE(dialog.OperatorCombo(0)->isEnabled());
    EXPECT_EQ(dialog.SectorCombo()->itemText(0).toStdString(), "[All Securities / All Sectors]");
    EXPECT_EQ(dialog.FieldCombo(0)->count(), 31);
    dialog.TypeRadio(ClearSetupType::Strategies)->click();
    ASSERT_EQ(dialog.SetupCombo()->count(), 2);
    dialog.SetupCombo()->setCurrentIndex(dialog.SetupCombo()->findText("Breakout"));
    // The field is chosen by its item data (5), not by its position in the list.
    dialog.FieldCombo(0)->setCurrentIndex(dialog.FieldCombo(0)->findData(5));  // NumWin
    EXPECT_TRUE(dialog.ValueEdit(0)->isEnabled());
    dialog.OperatorCombo(0)->setCurrentIndex(0);
    dialog.ValueEdit(0)->setText("12abc");
    // A plain click is used because the number is refused before any worker starts, so there is
    // nothing to wait for.
    dialog.TestButton()->click();
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text, "The entered number is invalid.");
    EXPECT_EQ(boxes_.Boxes()[0].title, "Field Validation");

    dialog.ValueEdit(0)->setText("12");  // Breakout holds 2, 4, ..., 20: 14 to 20 go
    Run(dialog, dialog.TestButton());
    ASSERT_EQ(boxes_.Count(), 2u);
    EXPECT_EQ(boxes_.Boxes()[1].title, "Complete");
    // Breakout rows whose values are above 12 are 14, 16, 18 and 20, which makes 4 of the 20.
    EXPECT_EQ(boxes_.Boxes()[1].text, "4 of 20 results will be deleted from the database with the current settings.");
    // Test only counts the rows; it deletes none.
    EXPECT_EQ(Results(), 20);

    // Answering No to Confirm Clear stops before any worker runs, so the count stays 20.
    boxes_.Answer(IDNO);
    dialog.ClearButton()->click();
    EXPECT_EQ(boxes_.Boxes().back().title, "Confirm Clear");
    EXPECT_EQ(Results(), 20);

    boxes_.Answer(IDYES);
    Run(dialog, dialog.ClearButton());
    // The four Breakout rows are deleted, leaving 20 - 4 = 16.
    EXPECT_EQ(boxes_.Boxes().back().text, "4 results deleted from the database successfully.\n16 results remaining.");
    EXPECT_EQ(Results(), 16);
    // The dialog is closed through reject, and its choices are still kept for the next dialog.
    dialog.reject();
  }
  ClearResultsDialog again;
  EXPECT_TRUE(again.TypeRadio(ClearSetupType::Strategies)->isChecked());
  EXPECT_EQ(again.SetupCombo()->currentText().toStdString(), "Breakout");
  EXPECT_EQ(again.FieldCombo(0)->currentData().toInt(), 5);
  EXPECT_EQ(again.ValueEdit(0)->text().toStdString(), "12");
  // The second condition row was never filled in, so its operator stays greyed.
  EXPECT_FALSE(again.OperatorCombo(1)->isEnabled());
}

TEST_F(ClearResultsDialogTest, WithoutConditionsAClearAsksTwiceAndATypeWithoutSetupsRefuses) {
  ClearResultsDialog dialog;
  dialog.show();
  // Two Yes answers are queued, one for each question asked before a Clear that has no conditions.
  boxes_.Answer(IDYES);
  boxes_.Answer(IDYES);
  Run(dialog, dialog.ClearButton());
  auto boxes = boxes_.Boxes();
  // Three boxes appear: the two questions, then the completion box.
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].text,
            "Without a 'Selection of Results to Delete' specified, all results for the Type and Sector will be "
            "deleted.  Are you sure you want to delete all such results?");
  EXPECT_EQ(boxes[1].text,
            "It is recommended that backups be performed prior clearing the Results Database.  Do you want to "
            "clear the Results Database now?");
  // With no condition and the default type and sector, every row is deleted.
  EXPECT_EQ(Results(), 0);

  dialog.TypeRadio(ClearSetupType::OneClick)->click();  // no OneClick setup exists
  EXPECT_EQ(dialog.SetupCombo()->count(), 0);
  // Test is refused before any worker starts, so Running stays false.
  dialog.TestButton()->click();
  EXPECT_EQ(boxes_.Boxes().back().title, "Missing Setup");
  EXPECT_FALSE(dialog.Running());
}

}  // namespace
}  // namespace mv
