// The Strategy Setup dialog over a real data folder, opened from the Strategies Listing: a new
// strategy saved through the pages, a refusal that keeps the dialog open on its tab, an update
// that keeps the row, and the order-type samples.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTabWidget>

#include "ListingHelpers.h"
#include "SetupsFixture.h"
#include "core/AppState.h"
#include "formula/ui/FormulaEdit.h"
#include "setups/ui/SetupPages.h"
#include "setups/ui/StrategyDialogs.h"
#include "setups/ui/StrategySetupDialog.h"
#include "setups/ui/VariablesBox.h"
#include "support/QtModalDriver.h"

namespace mv {
namespace {

// Adds the strategy and CFG tables to the system database after the base fixture has set up its
// data folder.
class StrategySetupDialogTest : public test::SetupsFixture {
 protected:
  void SetUp() override {
    SetupsFixture::SetUp();
    for (TableType t : {TABLE_STG, TABLE_CFG}) ASSERT_EQ(EnsureTable(&SystemDb, t), 0);
  }
};

TEST_F(StrategySetupDialogTest, AddSavesANewStrategyAndListsIt) {
  AddStrategy("Existing", 1);
  StrategiesListingDialog listing(nullptr);
  listing.show();
  bool sawRefusal = false;
  // The dialog is modal, opened by the listing's Add button. Every check on it runs inside this
  // handler, and other modal widgets, such as message boxes, are skipped by the cast.
  test::WhenModalShown([&](QWidget* widget) {
    auto* setup = qobject_cast<StrategySetupDialog*>(widget);
    if (!setup) return;
    EXPECT_EQ(setup->windowTitle(), "Strategy Setup");
    EXPECT_TRUE(setup->name->isEnabled());
    EXPECT_TRUE(setup->pages->rank->alphabetical->isChecked());
    // Alphabetical ranking is the default, so the rank formula stays disabled until "by formula"
    // is checked.
    EXPECT_FALSE(setup->pages->rank->formula->isEnabled());
    EXPECT_EQ(setup->pages->orders->entryPrice->toPlainText(), "ref(open, 1)");
    setup->name->setText("Breakout");
    setup->pages->general->entry->setPlainText("close > ref(high, 1)");
    setup->pages->general->exit->setPlainText("close < ref(low, 1)");
    setup->pages->general->groups[0]->setCurrentText("Trend");
    setup->pages->rank->byFormula->setChecked(true);
    EXPECT_TRUE(setup->pages->rank->formula->isEnabled());
    setup->pages->rank->order->setCurrentIndex(1);
    // The rank formula is still empty: refused on its own tab.
    setup->accept();
    sawRefusal = setup->isVisible() && setup->tabs->currentIndex() == kStrategyRankTab;
    setup->pages->rank->formula->setPlainText("rsi(14)");
    setup->pages->orders->entryOrder->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, because Qt sends that signal only for user choices.
    // It is emitted here so the entry-order sample is filled in.
    emit setup->pages->orders->entryOrder->activated(1);
    setup->accept();
    // Rejects only a dialog still open after a refusal, so ClickButton returns.
    if (setup->isVisible()) setup->reject();
  });
  test::ClickButton(listing, "addButton");
  EXPECT_TRUE(sawRefusal);
  ASSERT_GE(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Boxes().front().text, "A Custom Formula is required.");
  EXPECT_EQ(test::ListRows(listing.list), (QStringList{"Breakout", "Existing"}));
  // "Breakout" sorts before "Existing", takes the next ident (2) and is selected.
  EXPECT_EQ(listing.list->currentRow(), 0);
  auto row = FindStrategy("Breakout");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->ident, 2);
  // The descending order at index 1 is stored as a leading "<" before the formula.
  EXPECT_STREQ(row->rank, "<rsi(14)");
  // The parts are joined by form feeds. The entry-order sample text chosen above sits inside the
  // stored conditions.
  EXPECT_STREQ(row->conditions,
               "00\f1// enter if price drops 2% below recent close (for long positions)\r\nclose * 0.98"
               "\f0ref(open, 1)");
  // The group typed as "Trend" is stored as a non-zero entry in stg[0].
  EXPECT_NE(row->stg[0], 0);
  EXPECT_EQ(row->use_last, 1);
}

TEST_F(StrategySetupDialogTest, UpdateKeepsTheNameAndRewritesTheRow) {
  auto s = Strategy("Edited", 4);
  std::snprintf(s->exit_str, sizeof s->exit_str, "close < 1");
  ASSERT_EQ(cbinsert(nullptr, &SystemDb, s.get(), nullptr), 0);
  StrategiesListingDialog listing(nullptr);
  listing.show();
  listing.list->setCurrentRow(0);
  // The name field is disabled for an update, so the row keeps ident 4 while the exit string and
  // hidden flag change.
  test::WhenModalShown([&](QWidget* widget) {
    auto* setup = qobject_cast<StrategySetupDialog*>(widget);
    if (!setup) return;
    EXPECT_FALSE(setup->name->isEnabled());
    EXPECT_EQ(setup->name->text(), "Edited");
    setup->pages->general->exit->setPlainText("close < 2");
    setup->pages->general->hidden->setChecked(true);
    setup->accept();
    if (setup->isVisible()) setup->reject();
  });
  test::ClickButton(listing, "updateButton");
  auto row = FindStrategy("Edited");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->ident, 4);
  EXPECT_STREQ(row->exit_str, "close < 2");
  EXPECT_EQ(row->hidden, 1);
  // The listing's own copy of the row is refreshed too, not only the table.
  EXPECT_EQ(listing.RowRecord(0)->hidden, 1);
  EXPECT_EQ(test::ListRows(listing.list), (QStringList{"Edited"}));
}

TEST_F(StrategySetupDialogTest, PagesShareOneVariablesModel) {
  // The dialog is built directly, without a listing.
  StrategySetupDialog dialog(nullptr, nullptr, false);
  VariablesModel model;
  VariableEntry entry{};
  entry.name = "@len";
  entry.from = 5;
  entry.to = 20;
  entry.by = 5;
  model.Add(entry);
  dialog.pages->rank->variables->SetModel(model);
  // One variablesChanged from the rank page spreads the model to the general and orders pages.
  emit dialog.pages->rank->variables->variablesChanged();
  EXPECT_EQ(dialog.pages->general->variables->list->count(), 1);
  EXPECT_EQ(dialog.pages->orders->variables->list->count(), 1);
  EXPECT_EQ(dialog.pages->Variables(), model);
}

}  // namespace
}  // namespace mv
