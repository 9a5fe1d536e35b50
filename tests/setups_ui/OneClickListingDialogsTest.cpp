// The OneClick Setups Listing over a real data folder: its rows, "No Items", Delete after the
// question, Clear Results refused while the search runs and done after Yes, and Rename through
// its dialog.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include "OneClickFixture.h"
#include "core/JobControl.h"
#include "core/MessageBox.h"
#include "db/CombinationCounts.h"
#include "db/LocalHandle.h"
#include "db/Settings.h"
#include "oneclick/OneClickSetups.h"
#include "oneclick/ui/ConfirmOneClickDialog.h"
#include "oneclick/ui/OneClickListingDialogs.h"
#include "support/QtModalDriver.h"

namespace mv {
namespace {

// SetUp leaves two setups, ident 5 "Zeta" and ident 6 "alpha". Setup 6 gets a field with a
// non-zero rejcount and a multi-system named "OC: alpha", so the test can see what Clear Results
// removes.
class OneClickListingDialogsTest : public test::OneClickFixture {
 protected:
  void SetUp() override {
    OneClickFixture::SetUp();
    // The COM and CFG tables must exist before any setup or field is added; the ASSERT stops SetUp
    // if either cannot be made.
    for (TableType t : {TABLE_COM, TABLE_CFG}) ASSERT_EQ(EnsureTable(&SystemDb, t), 0);
    AddOneClick(5, "Zeta");
    AddOneClick(6, "alpha");
    OneClickField field = NewOneClickField(kStrategyPerformanceField);
    field.rejcount = 9;
    // The rejcount of 9 is a marker: after Clear Results is answered Yes, the test expects it back
    // at 0.
    ASSERT_EQ(ReplaceOneClickFields(nullptr, 6, {field}, {}), 0);
    AddMultiSystem("OC: alpha", 2);
  }
  void TearDown() override {
    // RunningOneClickIdent is global, so a test that fails midway must not leave a search marked
    // active for the next test.
    RunningOneClickIdent = 0;
    OneClickFixture::TearDown();
  }
  // The row texts are read in display order, so comparing them checks the sort as well.
  static QStringList Rows(const QListWidget* list) {
    QStringList rows;
    for (int i = 0; i < list->count(); ++i) rows << list->item(i)->text();
    return rows;
  }
  // The titles come in the order the boxes were shown, so back() is always the latest box.
  std::vector<std::string> Titles() {
    std::vector<std::string> titles;
    for (const auto& box : boxes.Boxes()) titles.push_back(box.title);
    return titles;
  }
};

TEST_F(OneClickListingDialogsTest, DeleteAndClearResultsAskFirstAndActOnTheSelectedRow) {
  OneClickListingDialog listing(nullptr);
  // The sort ignores letter case: "alpha" comes before "Zeta" although 'Z' sorts before 'a' in
  // plain character order.
  EXPECT_EQ(Rows(listing.list), (QStringList{"alpha", "Zeta"}));
  // No row is current yet, so Delete shows only the "No Items" box and asks nothing.
  listing.Delete();
  EXPECT_EQ(Titles(), std::vector<std::string>{"No Items"});

  // The search runs in the Processor: nothing is cleared.
  listing.list->setCurrentRow(0);
  // Ident 6 is "alpha", the row at 0. Marking it as the running search makes Clear Results refuse
  // before it asks.
  RunningOneClickIdent = 6;
  listing.ClearResults();
  EXPECT_EQ(Titles().back(), "Search is Active");
  EXPECT_TRUE(HasMultiSystem("OC: alpha"));
  RunningOneClickIdent = 0;
  // Answer sets the reply to the next box. No at the confirmation leaves the multi-system and the
  // rejcount untouched.
  boxes.Answer(IDNO);
  listing.ClearResults();
  EXPECT_EQ(Titles().back(), "Confirm Clear Results");
  EXPECT_TRUE(HasMultiSystem("OC: alpha"));
  boxes.Answer(IDYES);
  listing.ClearResults();
  EXPECT_FALSE(HasMultiSystem("OC: alpha"));
  EXPECT_EQ(ReadOneClickFields(6).front().rejcount, 0);

  // Row 0 ("alpha") is still current. No keeps both rows, and Yes below removes it.
  boxes.Answer(IDNO);
  listing.Delete();
  EXPECT_EQ(Rows(listing.list), (QStringList{"alpha", "Zeta"}));
  boxes.Answer(IDYES);
  listing.Delete();
  EXPECT_EQ(Titles().back(), "Confirm Results Delete");
  EXPECT_EQ(Rows(listing.list), QStringList{"Zeta"});
  // The live count is the records left after subtracting those marked deleted: one of the two
  // setups remains.
  EXPECT_EQ(CountRecords(&SystemDb, TABLE_OCS) - DeletedIn(&SystemDb, TABLE_OCS), 1);
  EXPECT_TRUE(ReadOneClickFields(6).empty());
}

TEST_F(OneClickListingDialogsTest, RenameMovesTheRowToItsNewPlace) {
  OneClickListingDialog listing(nullptr);
  // Row 1 is "Zeta", ident 5.
  listing.list->setCurrentRow(1);
  bool refused = false;
  test::WhenModalShown([&](QWidget* widget) {
    auto* rename = qobject_cast<RenameOneClickDialog*>(widget);
    if (!rename) return;
    // "ALPHA" differs from the other setup's name only in letter case. The dialog refuses it and
    // stays visible, and refused records that before "Beta" is tried.
    rename->newName->setText("ALPHA");
    rename->accept();
    refused = rename->isVisible();
    rename->newName->setText("Beta");
    rename->accept();
  });
  listing.Rename();
  EXPECT_TRUE(refused);
  // The case-only clash is reported in a box titled "Field Validation", the first box of this
  // test.
  EXPECT_EQ(Titles().front(), "Field Validation");
  EXPECT_EQ(Rows(listing.list), (QStringList{"alpha", "Beta"}));
  // The renamed row moves to its sorted place, after "alpha", and stays current.
  EXPECT_EQ(listing.list->currentRow(), 1);
  OneClickSetup stored{};
  std::string error;
  EXPECT_EQ(ReadOneClickSetupByName(nullptr, "Beta", &stored, &error), 0);
  EXPECT_EQ(stored.ident, 5);
}

TEST_F(OneClickListingDialogsTest, ARunIsConfirmedOnceAndStoppedByNoOrCancel) {
  // The price dates are globals. Restore puts them back on every exit, including a failed ASSERT.
  const DateInt first = FirstPriceDate.load();
  const DateInt last = LastPriceDate.load();
  FirstPriceDate = DayNumberToDateInt(730000);
  LastPriceDate = DayNumberToDateInt(740000);
  struct Restore {
    DateInt first, last;
    ~Restore() {
      FirstPriceDate = first;
      LastPriceDate = last;
    }
  } restore{first, last};
  // The search has run its 48 termination hours: No stops the run and keeps the count.
  OneClickSetup setup{};
  std::string error;
  ASSERT_EQ(ReadOneClickSetup(nullptr, 5, &setup, &error), 0);
  setup.useterm = 1;
  setup.termhours = 48;
  // Both dates lie inside the price range set above, so the setup's period itself is not what
  // stops the run.
  setup.begdate = 731000;
  setup.enddate = 732000;
  ASSERT_EQ(UpdateOneClickSetup(nullptr, &setup, &error), 0);
  ASSERT_EQ(PrepareOneClickRunFolder(5), 0);
  {
    LockedLocalHandle local(GetOneClickFolder(5));
    // 48 * 3600 = 172800 idle seconds equals the 48 termination hours, so the search counts as
    // having reached its limit.
    ASSERT_EQ(PutSettingInt(local.get(), SETTING_ONECLICK_IDLE_SECONDS, 5, 48 * 3600), 0);
  }
  boxes.Answer(IDNO);
  // A return of 1 means the run does not go ahead.
  EXPECT_EQ(ConfirmOneClickRun(nullptr, 5), 1);
  EXPECT_EQ(Titles().back(), "Confirm Continued Run");

  // Yes goes on to the confirmation, whose Cancel stops the run unconfirmed.
  boxes.Answer(IDYES);
  test::WhenModalShown([](QWidget* widget) {
    if (auto* confirm = qobject_cast<ConfirmOneClickDialog*>(widget)) confirm->reject();
  });
  EXPECT_EQ(ConfirmOneClickRun(nullptr, 5), 1);
  // After Yes, the idle count is cleared even though the confirmation was cancelled, and the setup
  // stays unconfirmed.
  EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_ONECLICK_RUN_CONFIRMED, 5), 0);
  {
    LockedLocalHandle local(GetOneClickFolder(5));
    EXPECT_EQ(GetSettingInt(local.get(), SETTING_ONECLICK_IDLE_SECONDS, 5), 0);
  }

  // OK stores the sectors and marks the setup confirmed; the next run asks nothing.
  test::WhenModalShown([](QWidget* widget) {
    auto* confirm = qobject_cast<ConfirmOneClickDialog*>(widget);
    if (!confirm) return;
    // "Selected sectors" with Check All marks every row. The only sector the setup stores is "[All
    // Securities]".
    confirm->selectedSectors->setChecked(true);
    confirm->checkAll->click();
    confirm->accept();
    // The dialog is rejected only if accept refused, so the modal loop always ends.
    if (confirm->isVisible()) confirm->reject();
  });
  EXPECT_EQ(ConfirmOneClickRun(nullptr, 5), 0);
  EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_ONECLICK_RUN_CONFIRMED, 5), 1);
  EXPECT_EQ(ReadOneClickSectors(5), std::vector<std::string>{"[All Securities]"});
  // Once the setup is confirmed, a further run shows no box at all.
  const size_t asked = boxes.Count();
  EXPECT_EQ(ConfirmOneClickRun(nullptr, 5), 0);
  EXPECT_EQ(boxes.Count(), asked);
}

}  // namespace
}  // namespace mv
