// The OneClick Setup's performance pages, the OneClick Field Setup and its Field Finder over a
// real data folder: points and impact on screen, values that reach the records on a selection
// change, a slider move or a weight change, a field added through the Field Finder and the
// Field Setup, an edit, a delete and Reset Count on a stored setup.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>

#include "OneClickFixture.h"
#include "core/FixedText.h"
#include "core/MessageBox.h"
#include "db/Settings.h"
#include "oneclick/OneClickEvalFields.h"
#include "oneclick/OneClickFields.h"
#include "oneclick/OneClickSetups.h"
#include "oneclick/ui/OneClickFieldPages.h"
#include "oneclick/ui/OneClickSetupDialog.h"
#include "support/QtModalDriver.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

// An evaluation field of importance `importance`, weight 0.
OneClickField Field(const char* name, const char* def, int32_t importance, int32_t type = 0) {
  return test::EvalField(name, def, importance, 0, type);
}

QStringList Rows(const QListWidget* list) {
  QStringList rows;
  for (int i = 0; i < list->count(); ++i) rows << list->item(i)->text();
  return rows;
}

class OneClickFieldPagesTest : public test::EvalFieldsFixture {
 protected:
  test::RecordingMessageBox boxes;
};

TEST_F(OneClickFieldPagesTest, PointsAndStoredValues) {
  std::vector<OneClickField> rows = {NewOneClickField(kStrategyPerformanceField)};
  EvalFieldsPage page(nullptr, rows, kStrategyPerformanceField);
  page.show();
  EXPECT_EQ(page.points->text(), "100 of 100");
  EXPECT_EQ(page.impact->text(), "100.00%");
  EXPECT_EQ(page.squared->text(), "100");
  EXPECT_EQ(page.best->text(), "50");
  EXPECT_EQ(page.worst->text(), "5");
  EXPECT_TRUE(page.rejectWorst->isChecked());
  EXPECT_FALSE(page.previous->isEnabled());
  EXPECT_FALSE(page.next->isEnabled());
  EXPECT_FALSE(page.resetCount->isEnabled());  // a new setup

  // The slider and the weight reach the record at once.
  page.importance->setValue(0);
  EXPECT_EQ(rows[0].importance, 0);
  EXPECT_EQ(page.points->text(), "0 of 0");
  EXPECT_EQ(page.impact->text(), "0.00%");
  page.importance->setValue(3);
  page.weight->setValue(2);
  EXPECT_EQ(rows[0].weight, 2);
  EXPECT_EQ(page.points->text(), "27 of 27");

  // Typed values reach it on a selection change (or when the host asks).
  page.best->setText("12.125");
  page.rejectBest->setChecked(true);
  EXPECT_DOUBLE_EQ(rows[0].bestval, 50.0);
  page.StoreShown();
  EXPECT_DOUBLE_EQ(rows[0].bestval, 12.125);
  EXPECT_EQ(rows[0].rejbest, 1);

  // No selection: nothing to edit, nothing to update or delete.
  page.list->clearSelection();
  page.list->setCurrentRow(-1);
  EXPECT_FALSE(page.best->isEnabled());
  EXPECT_EQ(page.squared->text(), "0");
  page.UpdateField();
  EXPECT_EQ(boxes.Boxes().back().title, "No Items");
  EXPECT_EQ(boxes.Boxes().back().text, "No items are currently selected.");
  EXPECT_DOUBLE_EQ(rows[0].bestval, 12.125);  // clearing the screen stored nothing
}

TEST_F(OneClickFieldPagesTest, AddThroughFinderAndFieldSetupThenEditAndDelete) {
  std::vector<OneClickField> rows = {Field("Return", "$F_AvgAnnReturn", 10), Field("Shift", "$F_2SNetProfit", 0)};
  EvalFieldsPage page(nullptr, rows, kStrategyPerformanceField);
  page.show();
  ASSERT_EQ(StoreEvalFinderSource(kCombinationSource), 0);
  {
    OneClickFieldSetupDialog setup(&page, -1);
    EXPECT_EQ(setup.objectName(), "oneclick-field-setup");
    setup.definition->setPlainText("2 *");
    {
      OneClickFieldFinderDialog finder(&setup, setup.definition, kStrategyPerformanceField);
      EXPECT_EQ(finder.objectName(), "oneclick-field-finder");
      EXPECT_TRUE(finder.sources[kCombinationSource]->isChecked());
      EXPECT_TRUE(finder.list->item(0)->text().startsWith("0$C_1PortAPR\t"));
      finder.accept();
      EXPECT_EQ(boxes.Boxes().back().title, "No Selection");
      finder.sources[kFixedTradeSource]->click();
      int at = -1;
      for (int i = 0; i < finder.list->count(); ++i)
        if (finder.list->item(i)->text().startsWith("0$F_NetProfit\t")) at = i;
      ASSERT_GE(at, 0);
      finder.list->setCurrentRow(at);
      finder.accept();
    }
    EXPECT_EQ(setup.definition->toPlainText(), "2 * $F_NetProfit");
    EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_ONECLICK_FIELD_FINDER, 0), kFixedTradeSource);
    setup.Verify();
    EXPECT_EQ(boxes.Boxes().back().title, "String Verified");
    setup.name->setText("return");
    setup.accept();
    EXPECT_EQ(boxes.Boxes().back().title, "Name in Use");
    setup.name->setText("Profit");
    setup.accept();
  }
  // Plain fields by name, then the robustness field; the new one selected at importance 5.
  EXPECT_EQ(Rows(page.list), (QStringList{"Profit", "Return", "Shift"}));
  EXPECT_EQ(page.list->currentRow(), 0);
  EXPECT_EQ(rows[0].importance, 5);
  EXPECT_EQ(FixedText(rows[0].def), "2 * $F_NetProfit");
  EXPECT_EQ(page.points->text(), "25 of 125");
  EXPECT_EQ(page.impact->text(), "20.00%");
  EXPECT_TRUE(page.next->isEnabled());

  // Next, then an edit that keeps everything but the name and definition.
  page.next->click();
  page.worst->setText("1.5");
  QString shownName;
  test::WhenModalShown([&](QWidget* widget) {
    auto* setup = qobject_cast<OneClickFieldSetupDialog*>(widget);
    if (!setup) return;
    shownName = setup->name->text();
    setup->name->setText("Annual");
    setup->definition->setPlainText("$F_AvgAnnReturn / 2");
    setup->accept();
  });
  page.update->click();
  EXPECT_EQ(shownName, "Return");
  EXPECT_EQ(Rows(page.list), (QStringList{"Annual", "Profit", "Shift"}));
  EXPECT_EQ(page.list->currentRow(), 0);
  EXPECT_EQ(rows[0].importance, 10);
  EXPECT_DOUBLE_EQ(rows[0].worstval, 1.5);  // typed before the edit: not lost
  EXPECT_EQ(page.worst->text(), "1.5");

  // Delete the last row: the new last row is selected.
  page.list->setCurrentRow(2);
  boxes.Answer(IDNO);
  page.DeleteField();
  EXPECT_EQ(boxes.Boxes().back().title, "Confirm Delete");
  EXPECT_EQ(rows.size(), 3u);
  boxes.Answer(IDYES);
  page.DeleteField();
  EXPECT_EQ(Rows(page.list), (QStringList{"Annual", "Profit"}));
  EXPECT_EQ(page.list->currentRow(), 1);
  EXPECT_EQ(page.fieldName->text(), "Profit");
}

TEST_F(OneClickFieldPagesTest, MultiSystemPageSortsAndHidesTheRejectSwitches) {
  std::vector<OneClickField> rows = {Field("beta", "1", 5, 1)};
  EvalFieldsPage page(nullptr, rows, kMultiSystemPerformanceField);
  page.show();
  EXPECT_FALSE(page.rejectBest->isVisible());
  EXPECT_FALSE(page.rejectWorst->isVisible());
  EXPECT_EQ(page.resetCount, nullptr);
  {
    OneClickFieldSetupDialog setup(&page, -1);
    setup.name->setText("Alpha");
    setup.definition->setPlainText("$F_2SNetProfit");  // no set variables for a Multi-System
    setup.accept();
    EXPECT_EQ(boxes.Boxes().back().title, "Error in Definition");
    setup.definition->setPlainText("$V_NetProfit");
    setup.accept();
  }
  EXPECT_EQ(Rows(page.list), (QStringList{"Alpha", "beta"}));
  EXPECT_EQ(rows[0].type, kMultiSystemPerformanceField);
}

TEST_F(OneClickFieldPagesTest, ResetCountOnAStoredSetup) {
  std::vector<OneClickField> stored = {Field("A", "1", 5), Field("B", "2", 5)};
  for (auto& f : stored) f.rejcount = 9;
  ASSERT_EQ(ReplaceOneClickFields(nullptr, 31, stored, {}), 0);
  std::vector<OneClickField> rows = stored;
  EvalFieldsPage page(nullptr, rows, kStrategyPerformanceField);
  page.SetSetupIdent(31);
  page.show();
  ASSERT_TRUE(page.resetCount->isEnabled());
  EXPECT_EQ(page.list->item(0)->data(kRejectCountRole).toInt(), 9);
  boxes.Answer(IDNO);
  page.resetCount->click();
  EXPECT_EQ(boxes.Boxes().back().text, kResetCountQuestion);
  EXPECT_EQ(ResetRejectCountsRequest.load(), 0);
  boxes.Answer(IDYES);
  page.resetCount->click();
  EXPECT_EQ(ResetRejectCountsRequest.load(), 31);
  EXPECT_EQ(page.list->item(1)->data(kRejectCountRole).toInt(), 0);
  for (const OneClickField& f : ReadOneClickFields(31)) EXPECT_EQ(f.rejcount, 0) << f.name;
}

}  // namespace
}  // namespace mv
