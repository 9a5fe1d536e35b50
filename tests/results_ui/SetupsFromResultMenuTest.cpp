// The "Create ..." commands of the Results Listing's context menu, driven as a user drives them:
// "Create &Strategy..." opens Strategy Setup on the result's texts and its strategy's groups,
// a result whose formulas do not compile stops with its box, cancelling "Set Parameter Shifts"
// opens no Strategy Setup, and a walk-forward analysis without variables asks first.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/AppState.h"
#include "core/LookupCache.h"
#include "core/MessageBox.h"
#include "db/CacheLoaders.h"
#include "db/ScopedDatabases.h"
#include "db/SecuritiesRecords.h"
#include "db/SignalRecords.h"
#include "db/SystemRecords.h"
#include "formula/ui/FormulaEdit.h"
#include "results/ListingCommands.h"
#include "results/ui/ResultsListingMenu.h"
#include "results/ui/ResultsListingWindow.h"
#include "AllResultsListing.h"
#include "support/QtModalDriver.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

constexpr int32_t kStrategy = 5, kAutoSearch = 3;

class SetupsFromResultMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (TableType t : {TABLE_STR, TABLE_STG, TABLE_COM, TABLE_CGR, TABLE_GRP, TABLE_LNK, TABLE_PGP, TABLE_CFG,
                        TABLE_VEW, TABLE_MUL, TABLE_OCS, TABLE_DBN, TABLE_DYN, TABLE_EMB})
      test::Create(SystemDb, t);
    for (TableType t : {TABLE_CFG, TABLE_ITR, TABLE_QUE}) test::Create(ResultsDb, t);
    test::Create(SecuritiesDb, TABLE_PGP);
    RegisterCacheLoaders();
    ResultsPath = databases_.str();
    Database = "results";
    ASSERT_EQ(CacheEmbeddedValue(12, "Breakout"), 0);
    for (auto [ident, name] : {std::pair{3, "Trend"}, std::pair{4, "Weekly"}}) {
      StrategyGroup group{};
      group.ident = ident;
      test::Text(group.name, name);
      test::Put(SystemDb, group);
    }
    auto s = std::make_unique<StrategySetup>();
    s->ident = kStrategy;
    test::Text(s->name, "Breakout System");
    s->stg[0] = 3;
    s->stg[2] = 4;
    test::Put(SystemDb, *s);
    ResultView view{};
    test::Text(view.name, "Main");
    test::Text(view.fields, "38,1,26");
    test::Put(SystemDb, view);
    AddResult(1, kStrategy, "/#012#/\r\n(close > ref(high, 1))", 10);
    AddResult(2, kStrategy, "close > (", 20);
    // An AutoSearch result whose only rule has no variables.
    ASSERT_EQ(CacheEmbeddedValue(13, "Stop Loss"), 0);
    auto rule = std::make_unique<TradingRule>();
    rule->ident = 2;
    rule->type = 2;
    test::Text(rule->name, "Stop Loss");
    test::Text(rule->exit_str, "close < ref(low, 1)");
    test::Put(SystemDb, *rule);
    AddResult(3, -kAutoSearch, "close > 1", 30, "/#213#/\r\n(close < ref(low, 1))");
  }
  void TearDown() override {
    window_.reset();
    ClearAllCaches();
  }
  void AddResult(int32_t ident, int32_t strIdent, const char* entry, double apr,
                 const char* exit = "close < ref(low, 1)") {
    auto r = std::make_unique<CombinationResult>();
    r->ident = ident;
    r->str_ident = strIdent;
    r->ls[0] = 'L';
    r->portapr1 = apr;
    test::Text(r->use_first, "Y");
    test::Text(r->entry_string, entry);
    test::Text(r->exit_string, exit);
    test::Text(r->rank, "<volume");
    test::Put(ResultsDb, *r);
  }
  ResultsListingWindow& Open() {
    window_ = test::ShowAllResultsListing();
    return *window_;
  }
  // Selects the result's row; its index.
  int Select(int32_t ident) {
    for (size_t i = 0; i < window_->Rows().size(); ++i) {
      if (window_->Rows()[i]->ident != ident) continue;
      window_->Table()->selectRow(static_cast<int>(i));
      return static_cast<int>(i);
    }
    return -1;
  }
  // Runs `action` on the next modal dialog, then rejects it if it is still shown, so that a
  // failed expectation never leaves a test waiting on a dialog.
  static void OnNextDialog(std::function<void(QDialog*)> action) {
    test::WhenModalShown([action](QWidget* widget) {
      auto* dialog = qobject_cast<QDialog*>(widget);
      if (!dialog) return;
      action(dialog);
      if (dialog->isVisible()) dialog->reject();
    });
  }

  test::TestDataFolder dataFolder_;
  test::ScopedDatabases databases_;
  test::RecordingMessageBox boxes_;
  std::unique_ptr<ResultsListingWindow> window_;
};

TEST_F(SetupsFromResultMenuTest, CreateStrategyOfTheContextMenuOpensStrategySetupOnTheResult) {
  ResultsListingWindow& w = Open();
  const int row = Select(1);
  ASSERT_GE(row, 0);
  // The menu is shown on the row; its "Create &Strategy..." is chosen.
  std::string chosen;
  QTimer::singleShot(50, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    for (QAction* action : menu->actions()) {
      if (action->data().toInt() != kMenuCreateStrategy) continue;
      chosen = action->text().toStdString();
      action->trigger();
    }
    menu->close();
  });
  // Shared with the action, which may outlive a failed test.
  struct Seen {
    std::string title, entry, group1, group3;
    bool useFirst = false, useLast = true, nameEnabled = false;
  };
  auto seen = std::make_shared<Seen>();
  OnNextDialog([seen](QDialog* dialog) {
    seen->title = dialog->windowTitle().toStdString();
    seen->entry = dialog->findChild<FormulaEdit*>("c1019")->toPlainText().toStdString();
    seen->group1 = dialog->findChild<QComboBox*>("c1018")->currentText().toStdString();
    seen->group3 = dialog->findChild<QComboBox*>("c1022")->currentText().toStdString();
    seen->useFirst = dialog->findChild<QCheckBox*>("c1040")->isChecked();
    seen->useLast = dialog->findChild<QCheckBox*>("c1041")->isChecked();
    seen->nameEnabled = dialog->findChild<QWidget*>("c1017")->isEnabled();
    dialog->findChild<QPushButton*>("cancelButton")->click();
  });
  const QRect cell = w.Table()->visualRect(w.Table()->model()->index(row, 1));
  ShowListingMenu(&w, cell.center());
  EXPECT_EQ(chosen, "Create &Strategy...");
  EXPECT_EQ(seen->title, "Strategy Setup");
  EXPECT_EQ(seen->entry, "// Breakout (Primary)\n(close > ref(high, 1))");
  EXPECT_EQ(seen->group1, "Trend");
  EXPECT_EQ(seen->group3, "Weekly");
  EXPECT_TRUE(seen->useFirst);
  EXPECT_FALSE(seen->useLast);
  EXPECT_TRUE(seen->nameEnabled);
  EXPECT_EQ(boxes_.Count(), 0u);
}

TEST_F(SetupsFromResultMenuTest, BadFormulasStopWithTheirBoxAndCancelledShiftsOpenNoStrategySetup) {
  ResultsListingWindow& w = Open();
  Select(2);
  RunListingCommand(&w, kMenuCreateTradingRule);
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].title, "Invalid Formula");
  EXPECT_EQ(boxes_.Boxes()[0].text,
            "The Entry and Exit Strings of the selected result contain one or more errors.  An AutoSearch Trading Rule "
            "cannot be created from this result.");

  Select(1);
  auto dialogs = std::make_shared<std::vector<std::string>>();
  OnNextDialog([dialogs](QDialog* dialog) {
    dialogs->push_back(dialog->objectName().toStdString());
    dialog->findChild<QPushButton*>("cancelButton")->click();
    // A dialog that opened after this one would be recorded and closed.
    test::WhenModalShown(
        [dialogs](QWidget* next) {
          dialogs->push_back(next->objectName().toStdString());
          if (auto* d = qobject_cast<QDialog*>(next)) d->reject();
        },
        300);
  });
  RunListingCommand(&w, kMenuShiftedStrategy);
  // The watch for a second dialog runs out before the test ends.
  (void)test::ProcessEventsUntil([] { return false; }, 400);
  EXPECT_EQ(*dialogs, (std::vector<std::string>{"parameter-shifts"}));
}

TEST_F(SetupsFromResultMenuTest, AWalkForwardWithoutVariablesAsksAndNoStops) {
  ResultsListingWindow& w = Open();
  Select(3);
  boxes_.Answer(IDNO);
  RunListingCommand(&w, kMenuWalkForward);
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].title, "No Optimization Available");
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

  // Yes explains what is needed, then the template chooser opens.
  boxes_.Answer(IDYES);
  boxes_.Answer(IDOK);
  auto chooser = std::make_shared<std::string>();
  OnNextDialog([chooser](QDialog* dialog) { *chooser = dialog->objectName().toStdString(); });
  RunListingCommand(&w, kMenuWalkForward);
  ASSERT_EQ(boxes_.Count(), 3u);
  EXPECT_EQ(boxes_.Boxes()[2].title, "Variables Needed");
  EXPECT_EQ(*chooser, "create-walk-forward");
}

}  // namespace
}  // namespace mv
