// The Trading Rule Setup and Rename Trading Rule dialogs over a real data folder: the pages of
// a category, a category-3 rule saved through the dialog, a refusal that keeps it open, and a
// rename.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <cstring>

#include "SetupsFixture.h"
#include "core/AppState.h"
#include "formula/ui/FormulaEdit.h"
#include "setups/ui/SetupPages.h"
#include "setups/ui/TradingRuleDialogs.h"

namespace mv {
namespace {

// The rule, group, CFG and EMB tables must exist before any rule dialog saves.
class TradingRuleDialogsTest : public test::SetupsFixture {
 protected:
  void SetUp() override {
    SetupsFixture::SetUp();
    for (TableType t : {TABLE_COM, TABLE_CGR, TABLE_CFG, TABLE_EMB}) ASSERT_EQ(EnsureTable(&SystemDb, t), 0);
  }
  // Returns null when no rule has that name.
  std::unique_ptr<TradingRule> Find(const char* name) { return FindTradingRule(name); }
};

TEST_F(TradingRuleDialogsTest, SupportingRuleIsSavedThroughTheDialog) {
  TradingRuleSetupRequest request;
  request.category = kRuleSupportingBoth;
  // A supporting rule for both sides has one page, no rank page and a two-choice exit join.
  TradingRuleSetupDialog dialog(nullptr, &request);
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), "Trading Rule Setup");
  EXPECT_EQ(dialog.tabs->count(), 1);
  EXPECT_EQ(dialog.pages->rank, nullptr);
  EXPECT_EQ(dialog.pages->general->exitJoin->count(), 2);
  EXPECT_FALSE(dialog.pages->general->entry->isReadOnly());

  dialog.name->setText("Volume Filter");
  dialog.pages->general->entry->setPlainText("volume > 1000");
  // The exit string is still empty, so accept refuses and the dialog stays open.
  dialog.accept();
  EXPECT_TRUE(dialog.isVisible());
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Boxes().front().text, "An entry is required in the Exit String.");

  dialog.pages->general->exit->setPlainText("volume < 500");
  dialog.pages->general->exitJoin->setCurrentIndex(1);
  dialog.pages->general->objective->setCurrentIndex(2);
  dialog.pages->general->groups[0]->setCurrentText("Volume");
  dialog.accept();
  EXPECT_FALSE(dialog.isVisible());
  auto row = Find("Volume Filter");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->type, kRuleSupportingBoth);
  EXPECT_EQ(row->exit_join, 1);
  EXPECT_EQ(row->objective, 2);
  // The group typed as "Volume" is stored as a non-zero entry in cgr[0].
  EXPECT_NE(row->cgr[0], 0);
  // The request's rule receives the saved record, so the caller can read what was stored.
  EXPECT_STREQ(request.rule.name, "Volume Filter");
}

TEST_F(TradingRuleDialogsTest, CategoriesShapeThePages) {
  struct Case {
    int32_t category;
    int tabs;
    bool entryWritable, exitWritable, exitJoin;
  };
  // Category 0 has three tabs and the others one. Category 1 makes the exit read-only, category 2
  // makes the entry read-only, and only 2 and 3 enable the exit join.
  for (const Case& c : {Case{0, 3, true, true, false}, Case{1, 1, true, false, false}, Case{2, 1, false, true, true},
                        Case{3, 1, true, true, true}}) {
    TradingRuleSetupRequest request;
    request.category = c.category;
    TradingRuleSetupDialog dialog(nullptr, &request);
    EXPECT_EQ(dialog.tabs->count(), c.tabs) << c.category;
    EXPECT_EQ(dialog.pages->general->entry->isReadOnly(), !c.entryWritable) << c.category;
    EXPECT_EQ(dialog.pages->general->exit->isReadOnly(), !c.exitWritable) << c.category;
    // The second exit button follows whether the exit formula can be written.
    EXPECT_EQ(dialog.pages->general->exitButtons[1]->isEnabled(), c.exitWritable) << c.category;
    EXPECT_EQ(dialog.pages->general->exitJoin->isEnabled(), c.exitJoin) << c.category;
    EXPECT_EQ(dialog.EntryFormulaWritable(), c.entryWritable) << c.category;
  }
}

TEST_F(TradingRuleDialogsTest, RenameDialogRenamesOrRefuses) {
  TradingRuleSetupRequest request;
  request.category = kRulePrimary;
  {
    TradingRuleSetupDialog dialog(nullptr, &request);
    dialog.name->setText("Cross");
    dialog.pages->general->entry->setPlainText("close > 1");
    dialog.pages->general->exit->setPlainText("close < 1");
    dialog.accept();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
  }
  request.mode = kRuleModeCopy;
  RenameTradingRuleDialog rename(nullptr, &request);
  rename.show();
  // The rename dialog opens with the request's rule name, left there by the save above.
  EXPECT_EQ(rename.newName->text(), "Cross");
  // "CROSS" clashes with "Cross" except for letter case, so the dialog refuses it and stays open.
  rename.newName->setText("CROSS");
  rename.accept();
  EXPECT_TRUE(rename.isVisible());
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Boxes().front().text, "The new Trading Rule Name is already used by another Trading Rule.");
  rename.newName->setText("Crossing");
  rename.accept();
  EXPECT_FALSE(rename.isVisible());
  EXPECT_TRUE(rename.renamed);
  EXPECT_NE(Find("Crossing"), nullptr);
  // After the rename, the request's rule carries the new name.
  EXPECT_STREQ(request.rule.name, "Crossing");
}

}  // namespace
}  // namespace mv
