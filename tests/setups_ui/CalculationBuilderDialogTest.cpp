// The Calculation Builder driven offscreen from a formula edit: a Moving Average built into the
// edit and undone, a refusal that keeps the dialog open, a nested builder with its state kept,
// Help For Selection, the walk-through's gate and Cancel, the one-time tip; Set Parameter Shifts
// over a stored strategy and View Custom Formula.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <cstring>
#include <memory>

#include "core/FixedText.h"
#include "core/HelpTopic.h"
#include "core/LookupCache.h"
#include "core/MessageBox.h"
#include "db/CacheLoaders.h"
#include "db/RecordOps.h"
#include "db/SystemRecords.h"
#include "db/TableEngine.h"
#include "db/TableOpen.h"
#include "formula/ui/FormulaEdit.h"
#include "setups/SetupWalkThrough.h"
#include "setups/ui/CalculationBuilderDialog.h"
#include "support/QtModalDriver.h"
#include "support/StoredStrategy.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

// Fixture for the Calculation Builder tests. Each test builds the dialog over a fresh data folder
// and a formula edit whose selection the builder replaces.
class CalculationBuilderDialogTest : public ::testing::Test {
 protected:
  // Order matters here: the tables must exist before the custom formula is inserted, and the cache
  // is loaded only after the insert so that "MyScript" shows among the builder's formulas.
  void SetUp() override {
    StartTableEngine();
    ASSERT_EQ(SetTableDirectory(&SystemDb, data.Path() + "system"), 0);
    for (TableType t : {TABLE_USR, TABLE_STR, TABLE_COM}) ASSERT_EQ(EnsureTable(&SystemDb, t), 0);
    CustomFormulaRecord script{};
    std::snprintf(script.name, sizeof script.name, "MyScript");
    // HelpForSelection later selects this record and reads this script back through View Custom
    // Formula.
    script.type = 1;
    std::snprintf(script.script, sizeof script.script, "return close * 2;");
    ASSERT_EQ(cbinsert(nullptr, &SystemDb, &script, nullptr), 0);
    ASSERT_EQ(LoadCustomFormulaCache(), 0);
    CacheClear(EmbeddedValueCache);
    // The handler only records topic numbers. The previous one is kept so TearDown can restore it.
    previousHelp_ = SetHelpHandler([this](WindowHandle, HelpBook, int topic) { topics.push_back(topic); });
    edit.setPlainText("close > AAA");
    QTextCursor cursor = edit.textCursor();
    // Positions 8 to 11 of "close > AAA" select exactly "AAA". That selection is what the built
    // calculation replaces, giving "close > mov(close, 5, Simple)".
    cursor.setPosition(8);
    cursor.setPosition(11, QTextCursor::KeepAnchor);
    edit.setTextCursor(cursor);
  }
  // This undoes what the tests install: the help handler, the walk-through callbacks set by
  // WalkThroughGateCancelAndTip, and the custom formula cache. It also releases the system table
  // so the next test starts clean.
  void TearDown() override {
    SetHelpHandler(previousHelp_);
    SetSetupWalkThroughCalls({});
    CacheClear(CustomFormulaCache);
    ResetTableHandle(&SystemDb);
    SystemDb.folder.clear();
  }

  // The assertion needs exactly one exact match. If it fails, it returns only from Select, and the
  // calling lambda carries on.
  static void Select(CalculationBuilderDialog* dialog, const QString& text) {
    const QList<QListWidgetItem*> found = dialog->list->findItems(text, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << text.toStdString();
    dialog->list->setCurrentItem(found.front());
  }
  // Fills a Moving Average of close, 5, Simple.
  static void FillMovingAverage(CalculationBuilderDialog* dialog) {
    Select(dialog, "Moving Average");
    dialog->rows[0].field->setText("close");
    dialog->rows[1].field->setText("5");
    dialog->rows[2].shortList->setCurrentText("Simple");
  }
  // This arms the next modal with the action. If the action left the dialog open, Cancel is
  // clicked so the exec that showed it can return and the test goes on.
  static void WhenBuilderShown(std::function<void(CalculationBuilderDialog*)> action) {
    test::WhenModalShown([action](QWidget* widget) {
      auto* dialog = qobject_cast<CalculationBuilderDialog*>(widget);
      ASSERT_NE(dialog, nullptr);
      action(dialog);
      if (dialog->isVisible()) dialog->cancelButton->click();
    });
  }

  test::TestDataFolder data;
  // The message box recorder keeps every box shown and answers with whatever Answer last set.
  test::RecordingMessageBox boxes;
  QWidget owner;
  QPlainTextEdit edit{&owner};
  std::vector<int> topics;
  HelpHandler previousHelp_;
};

// Only the value row offers a nested builder. The fourth row is hidden because Moving Average
// takes three arguments.
TEST_F(CalculationBuilderDialogTest, BuildsAMovingAverageIntoTheEditAndUndoes) {
  std::string format, title, previewText;
  WhenBuilderShown([&](CalculationBuilderDialog* dialog) {
    EXPECT_EQ(dialog->display->count(), 3);
    FillMovingAverage(dialog);
    format = dialog->format->text().toStdString();
    title = dialog->windowTitle().toStdString();
    previewText = dialog->preview->text().toStdString();
    EXPECT_TRUE(dialog->rows[0].builder->isVisible());
    EXPECT_FALSE(dialog->rows[1].builder->isVisible());
    EXPECT_FALSE(dialog->rows[3].field->isVisible());
    dialog->okButton->click();
  });
  EXPECT_EQ(OpenCalculationBuilder(&owner, &edit, BuilderField::ConditionString), 0);
  EXPECT_EQ(format, "mov ( Value, Days, SWE )");
  EXPECT_EQ(title, "Calculation Builder: Moving Average");
  EXPECT_EQ(previewText, "mov(close, 5, Simple)");
  EXPECT_EQ(edit.toPlainText().toStdString(), "close > mov(close, 5, Simple)");
  // A single undo restores the original text, so the builder's insertion counts as one edit step.
  edit.undo();
  EXPECT_EQ(edit.toPlainText().toStdString(), "close > AAA");
}

// A Days entry of 0 is refused with a box, and the dialog stays open. Cancel then closes it, so
// the edit keeps "AAA".
TEST_F(CalculationBuilderDialogTest, ARefusedEntryKeepsTheDialogOpenAndTheEditUnchanged) {
  bool stayedOpen = false;
  WhenBuilderShown([&](CalculationBuilderDialog* dialog) {
    Select(dialog, "Relative Strength Index");
    dialog->rows[0].field->setText("0");
    dialog->okButton->click();
    stayedOpen = dialog->isVisible();
  });
  OpenCalculationBuilder(&owner, &edit, 0, 0, 0);
  EXPECT_TRUE(stayedOpen);
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, "The Days entry cannot be less than 1.");
  EXPECT_EQ(boxes.Boxes()[0].title, "Invalid Entry");
  EXPECT_EQ(edit.toPlainText().toStdString(), "close > AAA");
}

// The outer builder opens a nested one from row 0. The nested result collapses the row to "mov (
// ... )" and disables it, and the preview shows the whole nested call.
TEST_F(CalculationBuilderDialogTest, NestedBuilderKeepsItsStateUntilTheOutermostCloses) {
  std::string rowText, previewText;
  bool rowEnabled = true;
  int nestedDisplays = 0, nestedValues = 0;
  std::string restoredSelection, restoredDays;
  WhenBuilderShown([&](CalculationBuilderDialog* outer) {
    FillMovingAverage(outer);
    outer->rows[1].field->setText("10");
    // This is armed before the click because the click runs the nested dialog modally.
    WhenBuilderShown([&](CalculationBuilderDialog* nested) {
      // The nested builder offers 2 display choices against the outer one's 3.
      nestedDisplays = nested->display->count();
      nested->display->setCurrentIndex(kDisplayStandardValues);
      nestedValues = nested->list->count();
      nested->display->setCurrentIndex(kDisplayFormulas);
      FillMovingAverage(nested);
      nested->okButton->click();
    });
    outer->rows[0].builder->click();
    rowText = outer->rows[0].field->text().toStdString();
    rowEnabled = outer->rows[0].field->isEnabled();
    previewText = outer->preview->text().toStdString();
    // Opening it again restores its selections.
    WhenBuilderShown([&](CalculationBuilderDialog* nested) {
      restoredSelection = nested->selection->text().toStdString();
      restoredDays = nested->rows[1].field->text().toStdString();
    });
    outer->rows[0].builder->click();
    outer->okButton->click();
  });
  OpenCalculationBuilder(&owner, &edit, 1, 1, 0);
  EXPECT_EQ(nestedDisplays, 2);
  EXPECT_EQ(nestedValues, 6);
  EXPECT_EQ(rowText, "mov ( ... )");
  EXPECT_FALSE(rowEnabled);
  EXPECT_EQ(previewText, "mov(mov(close, 5, Simple), 10, Simple)");
  EXPECT_EQ(restoredSelection, "Moving Average");
  EXPECT_EQ(restoredDays, "5");
  EXPECT_EQ(edit.toPlainText().toStdString(), "close > mov(mov(close, 5, Simple), 10, Simple)");
}

// Four topics are recorded. Aroon Up and Aroon Down share one, the operators display and the Help
// button each add their own, and Symbol Reference adds none. A custom formula selection opens its
// script read-only instead of giving a topic.
TEST_F(CalculationBuilderDialogTest, HelpForSelection) {
  std::string script;
  bool scriptReadOnly = false;
  WhenBuilderShown([&](CalculationBuilderDialog* dialog) {
    Select(dialog, "Symbol Reference");
    dialog->selectionHelpButton->click();
    Select(dialog, "Aroon Up");
    dialog->selectionHelpButton->click();
    Select(dialog, "Aroon Down");
    dialog->selectionHelpButton->click();
    dialog->display->setCurrentIndex(kDisplayOperators);
    dialog->selectionHelpButton->click();
    dialog->helpButton->click();
    dialog->display->setCurrentIndex(kDisplayFormulas);
    Select(dialog, "MyScript");
    // This is armed inside the builder's callback, because the view dialog opens modally on top of
    // the builder.
    test::WhenModalShown([&](QWidget* widget) {
      auto* view = qobject_cast<ViewCustomFormulaDialog*>(widget);
      ASSERT_NE(view, nullptr);
      script = view->script->StoredText();
      scriptReadOnly = view->script->isReadOnly();
      view->reject();
    });
    dialog->selectionHelpButton->click();
  });
  OpenCalculationBuilder(&owner, &edit, 1, 1, 0);
  ASSERT_EQ(topics.size(), 4u);  // nothing for Symbol Reference
  EXPECT_EQ(topics[0], topics[1]);
  EXPECT_EQ(topics[2], kOperatorsHelpTopic);
  EXPECT_EQ(topics[3], kBuilderHelpTopic);
  EXPECT_EQ(script, "return close * 2;");
  EXPECT_TRUE(scriptReadOnly);
}

// The walk-through reports the Calculation Builder lesson at step 6. The tip is shown once while
// the builder opens. A wrong OK reshows the step without a box, and Cancel asks for confirmation:
// No keeps the dialog, Yes ends the lesson.
TEST_F(CalculationBuilderDialogTest, WalkThroughGateCancelAndTip) {
  int step = 6, reshown = 0, ended = 0;
  std::vector<int> tips;
  SetupWalkThroughCalls calls;
  calls.lesson = [] { return kCalculationBuilderLesson; };
  calls.step = [&] { return step; };
  calls.showStep = [&](int32_t s, void*) { step = s; };
  calls.reshowStep = [&] { ++reshown; };
  calls.endLesson = [&] { ++ended; };
  calls.showTip = [&](int32_t tip, void*) { tips.push_back(tip); };
  SetSetupWalkThroughCalls(calls);

  bool openAfterWrongOk = false, openAfterNo = false, tipShown = false;
  WhenBuilderShown([&](CalculationBuilderDialog* dialog) {
    // The tip arrives through the event loop, so events are processed until it appears or the
    // limit runs out.
    tipShown = test::ProcessEventsUntil([&] { return !tips.empty(); }, 3000);
    FillMovingAverage(dialog);
    dialog->okButton->click();
    openAfterWrongOk = dialog->isVisible();
    // Answer sets the reply for the Confirm Cancel box that the next click raises.
    boxes.Answer(IDNO);
    dialog->cancelButton->click();
    openAfterNo = dialog->isVisible();
    boxes.Answer(IDYES);
    dialog->cancelButton->click();
  });
  OpenCalculationBuilder(&owner, &edit, 1, 1, 0);
  EXPECT_EQ(step, 7);
  EXPECT_TRUE(tipShown);
  EXPECT_EQ(tips, std::vector<int>{kCalculationBuilderTip});
  EXPECT_TRUE(openAfterWrongOk);
  EXPECT_EQ(reshown, 1);
  EXPECT_TRUE(openAfterNo);
  EXPECT_EQ(ended, 1);
  ASSERT_EQ(boxes.Count(), 2u);
  EXPECT_EQ(boxes.Boxes()[0].title, "Confirm Cancel");
  EXPECT_EQ(edit.toPlainText().toStdString(), "close > AAA");
}

// Stores strategy 40, whose entry and exit use @len with the parameter line "@len,5,50,1". The
// request starts from the strings at len 5.
class ParameterShiftsDialogTest : public CalculationBuilderDialogTest {
 protected:
  void SetUp() override {
    CalculationBuilderDialogTest::SetUp();
    test::StoreStrategy(40, "Trend", "mov(close, @len, s) > 1", "close < mov(close, @len, s)", "@len,5,50,1");
    request.ident = 40;
    request.entry = "mov(close, 5, s) > 1";
    request.exit = "close < mov(close, 5, s)";
  }
  ParameterShiftRequest request;
};

// Each step adds the parameter's increment of 1 to 5. At 3 steps it shows 8, and at -10 it shows
// -5, below the range's 5 without a warning. Continue writes the strings for 1 step, len 6, back
// into the request.
TEST_F(ParameterShiftsDialogTest, StepsShowShiftedStringsAndContinueHandsThemBack) {
  ParameterShiftsDialog dialog(&owner, request);
  EXPECT_EQ(dialog.steps->minimum(), -99);
  EXPECT_EQ(dialog.steps->maximum(), 99);
  EXPECT_EQ(dialog.entry->StoredText(), "mov(close, 5, s) > 1");
  dialog.steps->setValue(3);
  EXPECT_EQ(dialog.entry->StoredText(), "mov(close, 8, s) > 1");
  dialog.steps->setValue(-10);  // past the minimum of Days: still shown
  EXPECT_EQ(dialog.exit->StoredText(), "close < mov(close, -5, s)");
  EXPECT_EQ(boxes.Count(), 0u);
  dialog.steps->setValue(1);
  dialog.continueButton->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(request.entry, "mov(close, 6, s) > 1");
  EXPECT_EQ(request.exit, "close < mov(close, 6, s)");
}

// At 2 steps the entry shows len 7. The strategy lookup then fails, so a warning is shown and the
// last good texts stay. Reject leaves the request's strings as they were.
TEST_F(ParameterShiftsDialogTest, AFailureWarnsKeepsTheLastTextsAndCancelChangesNothing) {
  ParameterShiftsDialog dialog(&owner, request);
  dialog.steps->setValue(2);
  // Changing the ident after construction makes the next step change fail, which shows the
  // request's ident is read again on each change.
  request.ident = 77;  // the strategy is gone
  dialog.steps->setValue(4);
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, "Unable to shift values. Original Setups may have changed: Strategy could not be located.");
  EXPECT_EQ(boxes.Boxes()[0].title, "Unable to Create Shifted Strategy");
  EXPECT_EQ(boxes.Boxes()[0].flags & MB_ICONMASK, MB_ICONWARNING);
  EXPECT_EQ(dialog.entry->StoredText(), "mov(close, 7, s) > 1");
  dialog.reject();
  EXPECT_EQ(request.entry, "mov(close, 5, s) > 1");
}

}  // namespace
}  // namespace mv
