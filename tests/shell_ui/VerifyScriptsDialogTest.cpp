// The Verify Scripts window over a real data folder holding a strategy whose sector the
// securities database no longer has: the results boxes, a run with one sector correction
// made in the Sector Correction dialog, and a run cancelled there.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTextCursor>
#include <algorithm>
#include <memory>

#include "core/JobControl.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/SecuritiesRecords.h"
#include "db/SystemRecords.h"
#include "db/TableRows.h"
#include "formula/ui/FormulaEdit.h"
#include "setups/ui/CalculationBuilderDialog.h"
#include "shell/ProgramServices.h"
#include "shell/Startup.h"
#include "shell/ui/VerifyScriptsDialog.h"
#include "support/QtModalDriver.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

// The sector "Old Tech" is stored only in the system database (see SetUp), so the securities
// database cannot resolve this formula's sector and a verify run has to ask for a correction.
constexpr const char* kOldFormula = "sector(\"Old Tech\", close) > 1";

// folder_ and boxes_ are built with the fixture, before gtest calls SetUp, and are destroyed after
// TearDown. Every database call in SetUp and in the tests therefore runs while both are in place.
class VerifyScriptsDialogTest : public ::testing::Test {
 protected:
  // Sector 11 "Tech Leaders" goes into both databases, and sector 12 "Old Tech" into the system
  // one only. Strategy 5 "Swing" keeps kOldFormula as its entry, so each test starts with one
  // strategy and one sector the securities database lacks.
  void SetUp() override {
    InstallProgramServices();
    // If this assertion fails, SetUp returns at once and gtest skips the test body, but TearDown
    // still runs.
    ASSERT_EQ(OpenProgramDatabases(), 0);
    // The guard holds until SetUp returns, so every insert below happens under the lock.
    DatabaseLockGuard lock;
    LocalTableHandle securities(&SecuritiesDb);
    LocalTableHandle system(&SystemDb);
    // The empty braces zero every field that is not set below.
    SectorRecord tech{};
    tech.grp_ident = 11;
    std::snprintf(tech.grp_name, sizeof tech.grp_name, "%s", "Tech Leaders");
    ASSERT_EQ(cbinsert(nullptr, &securities.handle, &tech, nullptr), 0);
    ASSERT_EQ(cbinsert(nullptr, &system.handle, &tech, nullptr), 0);
    SectorRecord old{};
    old.grp_ident = 12;
    std::snprintf(old.grp_name, sizeof old.grp_name, "%s", "Old Tech");
    ASSERT_EQ(cbinsert(nullptr, &system.handle, &old, nullptr), 0);
    auto s = std::make_unique<StrategySetup>();
    s->ident = 5;
    std::snprintf(s->name, sizeof s->name, "%s", "Swing");
    std::snprintf(s->entry_str, sizeof s->entry_str, "%s", kOldFormula);
    ASSERT_EQ(cbinsert(nullptr, &system.handle, s.get(), nullptr), 0);
  }
  // Closes what SetUp opened, so the next test starts from its own fresh program state.
  void TearDown() override { ShutDownProgram(); }

  // Walks every stored strategy row and keeps the entry of ident 5. It returns an empty string
  // when no such row exists, and the last match if several share the ident.
  static std::string StoredEntry() {
    std::string entry;
    ForEachStoredRow<StrategySetup>(&SystemDb, TABLE_STR, [&](const StrategySetup& s) {
      if (s.ident == 5) entry = s.entry_str;
    });
    return entry;
  }

  test::TestDataFolder folder_;
  test::RecordingMessageBox boxes_;
};

// With one strategy and no results, the steps read "0 of 1" and "0 of 0". Checking All Results
// forces Current Results on and disables it. Unchecking All Results enables it again but leaves it
// checked.
TEST_F(VerifyScriptsDialogTest, TheAllDatabasesBoxChecksAndLocksTheCurrentOne) {
  VerifyScriptsDialog dialog;
  EXPECT_EQ(dialog.StatusLabel()->text(), "Click the Verify button to begin.");
  EXPECT_EQ(dialog.StepLabel(kVerifyStrategies)->text(), "0 of 1");
  EXPECT_EQ(dialog.StepLabel(kVerifyResults)->text(), "0 of 0");
  EXPECT_FALSE(dialog.CancelButton()->isEnabled());
  dialog.AllResultsBox()->setChecked(true);
  EXPECT_TRUE(dialog.CurrentResultsBox()->isChecked());
  EXPECT_FALSE(dialog.CurrentResultsBox()->isEnabled());
  dialog.AllResultsBox()->setChecked(false);
  EXPECT_TRUE(dialog.CurrentResultsBox()->isEnabled());
  EXPECT_TRUE(dialog.CurrentResultsBox()->isChecked());
  EXPECT_EQ(dialog.StepLabel(kVerifyResults)->text(), "0 of 0");
}

// The callback answers the Sector Correction dialog that the run opens. It first presses OK with
// nothing chosen, to record that the choice is refused with a "Selection Required" box while the
// dialog stays open. It then picks "Tech Leaders" and presses OK again.
TEST_F(VerifyScriptsDialogTest, ARunWithOneSectorCorrection) {
  VerifyScriptsDialog dialog;
  dialog.show();
  std::string seenOld;
  bool selectionRefused = false;
  // An ASSERT inside the lambda returns only from the lambda. The checks after the click still run
  // and report their own failures.
  test::WhenModalShown([&](QWidget* modal) {
    auto* correction = qobject_cast<NameCorrectionDialog*>(modal);
    ASSERT_NE(correction, nullptr);
    EXPECT_EQ(correction->objectName(), "sector-correction");
    seenOld = correction->findChild<QLabel*>("oldName")->text().toStdString();
    // OK without a choice is refused and the dialog stays.
    correction->findChild<QPushButton*>("okButton")->click();
    // The refusal is stored as a flag rather than asserted here, and it is checked after the run
    // returns. Count() == 1 makes sure this warning is the only box shown so far.
    selectionRefused = boxes_.Count() == 1 && boxes_.Boxes()[0].title == "Selection Required" && correction->isVisible();
    QListWidget* list = correction->List();
    // The list offers "All Securities" first, ahead of the sector names.
    ASSERT_EQ(list->item(0)->text(), "All Securities");
    list->setCurrentItem(list->findItems("Tech Leaders", Qt::MatchExactly).at(0));
    correction->findChild<QPushButton*>("okButton")->click();
  });
  // The expectations below read the outcome right after click(), so the whole run, modal dialog
  // included, completes inside this call.
  dialog.VerifyButton()->click();
  // The old name is shown with the quotes it has inside the formula.
  EXPECT_EQ(seenOld, "\"Old Tech\"");
  EXPECT_TRUE(selectionRefused);
  EXPECT_EQ(dialog.StatusLabel()->text(), "Complete.");
  EXPECT_EQ(dialog.StepLabel(kVerifyStrategies)->text(), "1 of 1");
  EXPECT_EQ(dialog.Bar()->value(), dialog.Bar()->maximum());
  EXPECT_TRUE(dialog.VerifyButton()->isEnabled());
  EXPECT_FALSE(dialog.CancelButton()->isEnabled());
  // The two boxes are the refused-selection warning and the completion message.
  ASSERT_EQ(boxes_.Count(), 2u);
  EXPECT_EQ(boxes_.Boxes()[1].text, "All formulas within Morvelandium have now been verified.");
  // The chosen sector is written back into the stored strategy formula, not only shown in the
  // dialog.
  EXPECT_EQ(StoredEntry(), "sector(\"Tech Leaders\", close) > 1");
  // The run leaves ProcessorPaused at zero.
  EXPECT_EQ(ProcessorPaused.load(), 0);
}

// The window lists the Screener's stored setups as a step of its own, and a run takes their
// sector and formulas: the Screener setup that uses the vanished sector is offered for
// correction under its own name, and the sector chosen for the strategy before it is applied to
// it without a second question.
TEST_F(VerifyScriptsDialogTest, ARunVisitsTheScreenerSetups) {
  {
    // The lock is scoped to this block, so it is released before the dialog is built and the run
    // starts.
    DatabaseLockGuard lock;
    LocalTableHandle system(&SystemDb);
    auto screen = std::make_unique<ScreenerSetup>();
    std::snprintf(screen->name, sizeof screen->name, "%s", "Movers");
    // Ident 12 is "Old Tech" from SetUp, the same sector the strategy's formula names.
    screen->pgp_ident = 12;
    std::snprintf(screen->selection, sizeof screen->selection, "%s", kOldFormula);
    ASSERT_EQ(cbinsert(nullptr, &system.handle, screen.get(), nullptr), 0);
  }
  VerifyScriptsDialog dialog;
  dialog.show();
  // The Screener step is counted when the dialog is built, before any run.
  EXPECT_EQ(dialog.StepLabel(kVerifyScreenerSetups)->text(), "0 of 1");
  std::vector<std::string> sources;
  test::WhenModalShown([&](QWidget* modal) {
    auto* correction = qobject_cast<NameCorrectionDialog*>(modal);
    ASSERT_NE(correction, nullptr);
    // Every label text of each correction dialog is collected. The count below then shows how many
    // times "Swing" was offered, which tells how many questions were asked.
    for (QLabel* label : correction->findChildren<QLabel*>()) sources.push_back(label->text().toStdString());
    QListWidget* list = correction->List();
    list->setCurrentItem(list->findItems("Tech Leaders", Qt::MatchExactly).at(0));
    correction->findChild<QPushButton*>("okButton")->click();
  });
  dialog.VerifyButton()->click();
  EXPECT_EQ(dialog.StatusLabel()->text(), "Complete.");
  EXPECT_EQ(dialog.StepLabel(kVerifyScreenerSetups)->text(), "1 of 1");
  // The one question was asked for the strategy, which comes first; the Screener setup's
  // reference (ident 12) and formula took the same correction.
  EXPECT_EQ(std::count(sources.begin(), sources.end(), "Swing"), 1);
  // Reads back each stored Screener row as its sector ident and its selection formula.
  std::vector<std::pair<int32_t, std::string>> screens;
  ForEachStoredRow<ScreenerSetup>(&SystemDb, TABLE_SCR, [&](const ScreenerSetup& r) {
    screens.emplace_back(r.pgp_ident, r.selection);
  });
  ASSERT_EQ(screens.size(), 1u);
  // 11 is "Tech Leaders", the sector chosen for the strategy.
  EXPECT_EQ(screens[0].first, 11);
  EXPECT_EQ(screens[0].second, "sector(\"Tech Leaders\", close) > 1");
}

// Cancel in the correction dialog stops the run: the status reads "Processing terminated.", no box
// is shown, and the stored formula is left untouched.
TEST_F(VerifyScriptsDialogTest, CancelInTheCorrectionDialogEndsTheRun) {
  VerifyScriptsDialog dialog;
  dialog.show();
  test::WhenModalShown([](QWidget* modal) { modal->findChild<QPushButton*>("cancelButton")->click(); });
  dialog.VerifyButton()->click();
  EXPECT_EQ(dialog.StatusLabel()->text(), "Processing terminated.");
  EXPECT_EQ(boxes_.Count(), 0u);
  EXPECT_EQ(StoredEntry(), kOldFormula);
}

// No fixture here. The String Correction dialog's Builder button opens the Calculation Builder,
// and the item chosen there is inserted at the editor's caret.
TEST(StringCorrectionDialogTest, BuilderInsertsAtTheCaretOfTheFormula) {
  StringCorrectionRequest request;
  request.formula = "close > ";
  request.editorId = 1019;
  request.stringKind = 1;
  StringCorrectionDialog dialog(nullptr, request);
  // The caret is moved to the end so the inserted text lands after "close > ".
  dialog.Editor()->moveCursor(QTextCursor::End);
  test::WhenModalShown([](QWidget* widget) {
    auto* builder = qobject_cast<CalculationBuilderDialog*>(widget);
    ASSERT_NE(builder, nullptr);
    // A condition string offers the operators.
    EXPECT_EQ(builder->display->count(), 3);
    // The standard values display is chosen; row 1 of its list is the item that inserts "open".
    builder->display->setCurrentIndex(kDisplayStandardValues);
    builder->list->setCurrentRow(1);  // "Open Price"
    builder->okButton->click();
    // If OK left the builder open, reject closes it, so the modal returns and the test cannot hang
    // waiting on it.
    if (builder->isVisible()) builder->reject();
  });
  dialog.findChild<QPushButton*>("builderButton")->click();
  EXPECT_EQ(dialog.Editor()->StoredText(), "close > open");
}

}  // namespace
}  // namespace mv
