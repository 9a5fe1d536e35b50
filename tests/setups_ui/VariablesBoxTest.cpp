// The variables box and the Variables Setup dialog driven through their buttons offscreen: a
// variable added, drawn, updated and deleted; the refusals; the walk-through's gate.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>

#include "core/DpiScale.h"
#include "core/HelpTopic.h"
#include "setups/SetupWalkThrough.h"
#include "setups/ui/FormulaVerifierBox.h"
#include "setups/ui/VariablesBox.h"
#include "support/QtModalDriver.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

class VariablesBoxTest : public ::testing::Test {
 protected:
  void TearDown() override { SetSetupWalkThroughCalls({}); }

  // Fills the Variables Setup dialog once it is shown and presses OK; a dialog that stays open
  // (refused entries) is then cancelled. `shown` receives what the fields showed.
  static void Fill(VariableForm entries, VariableForm* shown = nullptr, bool* nameEnabled = nullptr) {
    test::WhenModalShown([entries, shown, nameEnabled](QWidget* widget) {
      auto* dialog = qobject_cast<VariablesSetupDialog*>(widget);
      if (!dialog) return;
      if (shown) {
        *shown = {dialog->name->text().toStdString(), dialog->from->text().toStdString(),
                  dialog->to->text().toStdString(), dialog->by->text().toStdString()};
      }
      if (nameEnabled) *nameEnabled = dialog->name->isEnabled();
      if (dialog->name->isEnabled()) dialog->name->setText(QString::fromStdString(entries.name));
      dialog->from->setText(QString::fromStdString(entries.from));
      dialog->to->setText(QString::fromStdString(entries.to));
      dialog->by->setText(QString::fromStdString(entries.by));
      dialog->okButton->click();
      if (dialog->isVisible()) dialog->cancelButton->click();
    });
  }

  test::RecordingMessageBox boxes;
};

// Whether any pixel of the rectangle differs from the list's background.
bool Drawn(const QImage& image, const QRect& rect, QRgb background) {
  for (int y = rect.top(); y <= rect.bottom(); ++y) {
    for (int x = rect.left(); x <= rect.right(); ++x) {
      if (image.valid(x, y) && image.pixel(x, y) != background) return true;
    }
  }
  return false;
}

TEST_F(VariablesBoxTest, AddsDrawsUpdatesAndDeletes) {
  VariablesBox box;
  box.resize(ScaleForDpiX(360), ScaleForDpiY(200));
  box.show();
  int changes = 0;
  QObject::connect(&box, &VariablesBox::variablesChanged, [&changes] { ++changes; });
  EXPECT_EQ(box.countLabel->text(), "1");

  Fill({"@Days", "10", "90", "5"});
  box.addButton->click();
  ASSERT_EQ(box.list->count(), 1);
  EXPECT_EQ(box.list->item(0)->text(), "@Days");
  EXPECT_EQ(box.SelectedRow(), 0);
  EXPECT_EQ(box.Model().At(0), (VariableEntry{"@Days", 10, 90, 5}));
  EXPECT_EQ(box.countLabel->text(), "17");
  EXPECT_GE(changes, 1);

  // The row is drawn: the name at the left, the three numbers right-aligned before their
  // columns' right edges, and nothing between the name and the From column.
  box.list->clearSelection();
  const QImage image = box.list->viewport()->grab().toImage();
  const QRect row = box.list->visualItemRect(box.list->item(0));
  EXPECT_EQ(row.height(), (15 * 96 + 48) / 96);
  const QRgb background = image.pixel(image.width() - 2, row.center().y());
  auto column = [&](int left, int right) { return QRect(left, row.top(), right - left, row.height()); };
  EXPECT_TRUE(Drawn(image, column(0, ScaleForDpiX(60)), background));
  EXPECT_FALSE(Drawn(image, column(ScaleForDpiX(70), ScaleForDpiX(140)), background));
  EXPECT_TRUE(Drawn(image, column(ScaleForDpiX(140), ScaleForDpiX(170)), background));
  EXPECT_TRUE(Drawn(image, column(ScaleForDpiX(200), ScaleForDpiX(230)), background));
  EXPECT_TRUE(Drawn(image, column(ScaleForDpiX(270), ScaleForDpiX(290)), background));

  // A second variable sorts before the first; the count multiplies.
  Fill({"@bb", "1", "3", "1"});
  box.addButton->click();
  EXPECT_EQ(box.list->item(0)->text(), "@bb");
  EXPECT_EQ(box.countLabel->text(), "51");

  // A refused entry keeps the list as it was.
  Fill({"@DAYS", "1", "2", "1"});
  box.addButton->click();
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, "The Variable Name entry is already in use.");
  EXPECT_EQ(boxes.Boxes()[0].title, "Field Validation");
  EXPECT_EQ(box.list->count(), 2);

  // Update shows the row with its name fixed; a double click opens it too.
  box.list->setCurrentRow(1);
  VariableForm shown;
  bool nameEnabled = true;
  Fill({"", "20.12345", "30", "2"}, &shown, &nameEnabled);
  box.updateButton->click();
  EXPECT_EQ(shown.name, "@Days");
  EXPECT_EQ(shown.from, "10");
  EXPECT_FALSE(nameEnabled);
  EXPECT_EQ(box.Model().At(1), (VariableEntry{"@Days", 20.123, 30, 2}));
  Fill({"", "1", "2", "1"}, &shown);
  emit box.list->itemDoubleClicked(box.list->item(1));
  EXPECT_EQ(shown.from, "20.123");
  EXPECT_EQ(box.countLabel->text(), "6");

  // Delete: Cancel keeps the row, Yes removes it and selects the row in its place.
  boxes.Answer(IDCANCEL);
  box.deleteButton->click();
  EXPECT_EQ(box.list->count(), 2);
  boxes.Answer(IDYES);
  box.deleteButton->click();
  EXPECT_EQ(boxes.Boxes().back().text, "Are you sure you want to delete the selected variable?");
  EXPECT_EQ(boxes.Boxes().back().title, "Confirm Delete");
  ASSERT_EQ(box.list->count(), 1);
  EXPECT_EQ(box.SelectedRow(), 0);
  EXPECT_EQ(box.countLabel->text(), "3");

  // Without a selected row Update and Delete say so.
  box.list->clearSelection();
  const size_t before = boxes.Count();
  box.updateButton->click();
  box.deleteButton->click();
  ASSERT_EQ(boxes.Count(), before + 2);
  EXPECT_EQ(boxes.Boxes().back().title, "No Items");
  EXPECT_EQ(boxes.Boxes().back().text, "No items are currently selected.");
}

TEST_F(VariablesBoxTest, DialogFocusLimitsAndHelp) {
  VariablesModel model;
  VariablesSetupDialog dialog(nullptr, model, -1);
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), "Variables Setup");
  EXPECT_EQ(dialog.name->maxLength(), 15);
  EXPECT_EQ(dialog.from->maxLength(), 25);
  dialog.name->setText("@ab");
  dialog.from->setText("5");
  dialog.to->setText("1");
  dialog.by->setText("1");
  dialog.okButton->click();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(boxes.Boxes().back().text, "The To entry cannot be less than the From entry.");
  EXPECT_EQ(dialog.focusWidget(), dialog.to);

  int topic = 0;
  const HelpHandler previous = SetHelpHandler([&topic](WindowHandle, HelpBook, int t) { topic = t; });
  dialog.findChild<QPushButton*>("helpButton")->click();
  SetHelpHandler(previous);
  EXPECT_EQ(topic, 10211);
}

TEST_F(VariablesBoxTest, WalkThroughLessonGatesTheEntries) {
  std::vector<int32_t> steps;
  int reshown = 0, ended = 0;
  int32_t lesson = kStrategyLesson;
  SetupWalkThroughCalls calls;
  calls.lesson = [&lesson] { return lesson; };
  calls.showStep = [&steps](int32_t step, void*) { steps.push_back(step); };
  calls.reshowStep = [&reshown] { ++reshown; };
  calls.endLesson = [&ended, &lesson] {
    ++ended;
    lesson = 0;
  };
  SetSetupWalkThroughCalls(calls);

  VariablesBox box;
  box.show();
  // Entries other than the lesson's re-show the step and leave the dialog open (then cancelled:
  // No keeps it open, so the dialog is closed with Yes, which ends the lesson).
  test::WhenModalShown([](QWidget* widget) {
    auto* dialog = qobject_cast<VariablesSetupDialog*>(widget);
    if (!dialog) return;
    dialog->name->setText("@Days");
    dialog->from->setText("10");
    dialog->to->setText("90");
    dialog->by->setText("6");
    dialog->okButton->click();
    EXPECT_TRUE(dialog->isVisible());
    dialog->by->setText("5 ");
    dialog->okButton->click();
  });
  box.addButton->click();
  EXPECT_EQ(reshown, 1);
  EXPECT_EQ(steps, (std::vector<int32_t>{4, 5}));
  ASSERT_EQ(box.list->count(), 1);
  EXPECT_EQ(box.Model().At(0), (VariableEntry{"@Days", 10, 90, 5}));
  EXPECT_EQ(boxes.Count(), 0u);

  boxes.Answer(IDNO);
  boxes.Answer(IDYES);
  test::WhenModalShown([](QWidget* widget) {
    auto* dialog = qobject_cast<VariablesSetupDialog*>(widget);
    if (!dialog) return;
    dialog->cancelButton->click();
    EXPECT_TRUE(dialog->isVisible());
    dialog->cancelButton->click();
  });
  box.addButton->click();
  ASSERT_EQ(boxes.Count(), 2u);
  EXPECT_EQ(boxes.Boxes()[0].text, "This will terminate the Interactive Walk-Through.  Is this what you want to do?");
  EXPECT_EQ(boxes.Boxes()[0].title, "Confirm Close");
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(box.list->count(), 1);
}

TEST_F(VariablesBoxTest, VerifierResultBringsTabAndFocus) {
  QWidget page;
  QTabWidget tabs(&page);
  tabs.addTab(new QWidget, "General");
  auto* second = new QLineEdit;
  tabs.addTab(second, "Order Types");
  page.show();
  const VerifyResult failed = VerifyCalculationWithVars("close > open", kExitPriceItem, 1, 1, "");
  EXPECT_EQ(ShowVerifyResult(&page, failed, &tabs, second), 1);
  EXPECT_EQ(tabs.currentIndex(), 1);
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].title, "Error in Calculation");
  EXPECT_EQ(boxes.Boxes()[0].flags & MB_ICONMASK, MB_ICONWARNING);
  EXPECT_EQ(ShowVerifyResult(&page, VerifyCalculationWithVars("close", 1701, 1, 0, ""), &tabs, second), 0);
  EXPECT_EQ(boxes.Count(), 1u);
}

}  // namespace
}  // namespace mv
