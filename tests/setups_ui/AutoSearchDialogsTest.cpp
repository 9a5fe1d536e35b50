// The AutoSearch Setups Listing, Rename AutoSearch and the AutoSearch Setup dialog over a real
// data folder: rules marked by double-clicks and saved, the filters refilling the lists, Check
// All on the shown rows, a refusal that keeps the dialog open, rename and delete through the
// listing.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <cstring>
#include <map>

#include "ListingHelpers.h"
#include "AutoSearchTables.h"
#include "SetupsFixture.h"
#include "core/AppState.h"
#include "core/DpiScale.h"
#include "db/DatabaseLock.h"
#include "db/TableRows.h"
#include "formula/ui/FormulaEdit.h"
#include "setups/ui/AutoSearchDialogs.h"
#include "setups/ui/CalculationBuilderDialog.h"
#include "setups/ui/SetupPages.h"
#include "setups/ui/StrategyDialogs.h"
#include "support/QtModalDriver.h"

namespace mv {
namespace {

// Fixture that creates the six system tables the listing and setup dialogs read and write.
class AutoSearchDialogsTest : public test::SetupsFixture {
 protected:
  void SetUp() override {
    SetupsFixture::SetUp();
    for (TableType t : {TABLE_COM, TABLE_CGR, TABLE_CFG, TABLE_EMB, TABLE_GRP, TABLE_LNK}) {
      ASSERT_EQ(EnsureTable(&SystemDb, t), 0);
    }
  }
  static void AddRule(const char* name, int32_t ident, int32_t type, int32_t objective,
                      const char* entry = "close > 1") {
    test::AddTradingRule(name, ident, type, objective, entry);
  }
  static std::map<int32_t, AutoSearchRuleLink> Links() { return test::RuleLinks(); }
  // Returns the display text of each row in the page's model, in model order.
  static QStringList Rows(const AutoSearchRulePage* page) {
    QStringList rows;
    for (int i = 0; i < page->model->rowCount(); ++i) rows << page->model->index(i).data().toString();
    return rows;
  }
  // A double-click in the mark zone of the usage on the row of that name.
  static void Mark(AutoSearchRulePage* page, const QString& name, int32_t usage) {
    // The pixel offsets pick the mark zone: 20 for always, 60 for random, 100 for anything else.
    // They match the 96 DPI set by the test.
    const int x = usage == kUsageAlways ? 20 : usage == kUsageRandom ? 60 : 100;
    for (int i = 0; i < page->model->rowCount(); ++i) {
      // Every row with that name is double-clicked at the chosen x.
      if (page->model->index(i).data().toString() == name) page->DoubleClickAt(page->model->index(i), x);
    }
  }
};

TEST_F(AutoSearchDialogsTest, RulesMarkedInTheDialogAreSavedWithTheirLinks) {
  // The DPI is fixed so Mark's pixel offsets fall in the right zones.
  ScreenDpiX = 96;
  ScreenDpiY = 96;
  AddRule("Long cross", 1, kRulePrimary, 0);
  AddRule("Short cross", 2, kRulePrimary, 1);
  AddRule("Either cross", 3, kRulePrimary, 2);
  AddRule("Volume", 4, kRuleSupportingEntry, 0, "volume > 1000");
  AddRule("Volume short", 5, kRuleSupportingEntry, 1, "volume > 2000");
  AutoSearchListingDialog listing(nullptr);
  AutoSearchSetupDialog dialog(&listing, nullptr);
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), "AutoSearch Setup");
  EXPECT_EQ(dialog.tabs->count(), 6);
  EXPECT_EQ(dialog.tabs->tabText(3), "Supporting Entry and Exit");
  EXPECT_EQ(dialog.filter->itemText(0), "[All Trading Rules]");
  EXPECT_EQ(dialog.filter->itemText(3), "[Never]");
  AutoSearchRulePage* primary = dialog.rulePages[0];
  AutoSearchRulePage* entry = dialog.rulePages[1];
  // Objective "Long Positions" hides the short-only rules.
  EXPECT_EQ(Rows(primary), (QStringList{"Either cross", "Long cross"}));
  dialog.objective->setCurrentIndex(2);
  EXPECT_EQ(Rows(primary), (QStringList{"Either cross", "Long cross", "Short cross"}));
  EXPECT_EQ(Rows(entry), (QStringList{"Volume", "Volume short"}));
  // includeMin is disabled while nothing is marked, and includeMax on the entry page reads 2 for
  // its two rows.
  EXPECT_FALSE(primary->includeMin->isEnabled());
  EXPECT_EQ(entry->includeMax->text(), "2");

  Mark(primary, "Long cross", kUsageAlways);
  // Marking "Long cross" always sets includeMin to "1", and marking "Short cross" too changes it
  // to "0".
  EXPECT_EQ(primary->includeMin->text(), "1");
  Mark(primary, "Short cross", kUsageAlways);
  EXPECT_EQ(primary->includeMin->text(), "0");
  Mark(entry, "Volume", kUsageRandom);
  Mark(entry, "Volume short", kUsageRandom);
  // "[Random]" then "Check All Never" on the Supporting Entry page.
  dialog.textFilter->setText("2000");
  dialog.filter->setCurrentIndex(2);
  EXPECT_EQ(Rows(entry), (QStringList{"Volume short"}));
  boxes.Answer(IDYES);
  entry->findChild<QPushButton*>("c1248")->click();
  EXPECT_EQ(boxes.Boxes().back().text, "Are you sure you want to set all Trading Rules to 'Never'?");
  dialog.filter->setCurrentIndex(0);
  dialog.textFilter->setText("");
  // Once the filters are cleared, clicking this button shows both entry rows again.
  dialog.findChild<QPushButton*>("c1159")->click();
  EXPECT_EQ(Rows(entry), (QStringList{"Volume", "Volume short"}));

  // A refusal keeps the dialog open on the name.
  dialog.accept();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(boxes.Boxes().back().text, "A 'Name' entry is required.");
  dialog.name->setText("Both Sides");
  dialog.accept();
  ASSERT_FALSE(dialog.isVisible());
  EXPECT_TRUE(dialog.storedNew);
  EXPECT_STREQ(dialog.stored.grp_name, "Both Sides");
  EXPECT_EQ(dialog.stored.pri_min, 0);
  auto links = Links();
  // Rules 1 and 2 are linked as always and rule 4 as random; rule 5 was set back to Never and rule
  // 3 was never marked.
  ASSERT_EQ(links.size(), 3u);
  EXPECT_EQ(links[1].usage, kUsageAlways);
  EXPECT_EQ(links[2].usage, kUsageAlways);
  EXPECT_EQ(links[4].usage, kUsageRandom);
  EXPECT_EQ(links.count(5), 0u);  // set back to Never before it had a link
}

TEST_F(AutoSearchDialogsTest, ListingRenamesAndDeletes) {
  AddRule("Long cross", 1, kRulePrimary, 0);
  for (auto [name, ident] : {std::pair{"Beta", 8}, std::pair{"alpha", 7}}) {
    AutoSearchSetup s{};
    std::snprintf(s.grp_name, sizeof s.grp_name, "%s", name);
    s.grp_ident = ident;
    ASSERT_EQ(cbinsert(nullptr, &SystemDb, &s, nullptr), 0);
    // Each setup gets one random link to rule 1.
    AutoSearchRuleLink link{ident, 1, 0, kUsageRandom, 0, 0, 0};
    ASSERT_EQ(cbinsert(nullptr, &SystemDb, &link, nullptr), 0);
  }
  // This result is the one that deleting the setup is expected to remove.
  AddResult(Db("DB1"), 1, -8);
  AutoSearchListingDialog listing(nullptr);
  listing.show();
  EXPECT_EQ(listing.windowTitle(), "AutoSearch Setups Listing");
  // The listing sorts ignoring case, so "alpha" comes before "Beta".
  EXPECT_EQ(test::ListRows(listing.list), (QStringList{"alpha", "Beta"}));
  // No row is selected yet, so rename is refused.
  test::ClickButton(listing, "renameButton");
  EXPECT_EQ(boxes.Boxes().back().text, "No items are currently selected.");

  listing.list->setCurrentRow(1);
  // Types the name and accepts; if a refusal keeps the dialog open, it is rejected so the click
  // can return.
  const auto renameTo = [](const QString& name) {
    test::WhenModalShown([name](QWidget* widget) {
      auto* rename = qobject_cast<RenameSetupDialog*>(widget);
      if (!rename) return;
      rename->newName->setText(name);
      rename->accept();
      if (rename->isVisible()) rename->reject();
    });
  };
  // "BETA" is refused even though it differs only in case from the name of the selected setup
  // itself.
  renameTo("BETA");
  test::ClickButton(listing, "renameButton");
  EXPECT_EQ(boxes.Boxes().back().text, "The new name is already used by another AutoSearch.");
  renameTo("Aardvark");
  test::ClickButton(listing, "renameButton");
  // The renamed row moves to its sorted place and stays selected.
  EXPECT_EQ(test::ListRows(listing.list), (QStringList{"Aardvark", "alpha"}));
  EXPECT_EQ(listing.list->currentRow(), 0);
  EXPECT_STREQ(listing.RowItem(0)->setup.grp_name, "Aardvark");

  // IDYES is queued for the confirm box. Deleting "Aardvark" removes its result and its link, but
  // keeps alpha's link and the rule.
  boxes.Answer(IDYES);
  test::ClickButton(listing, "deleteButton");
  EXPECT_EQ(boxes.Boxes().back().title, "Confirm Delete");
  EXPECT_EQ(test::ListRows(listing.list), (QStringList{"alpha"}));
  EXPECT_FALSE(HasResult(Db("DB1"), 1));
  EXPECT_EQ(Links().size(), 1u);
  EXPECT_NE(FindTradingRule("Long cross"), nullptr);
}

// The Builders of the AutoSearch Setup's Rank and Order Types pages take no variable name as a
// parameter (the setup has no variables); those of a trading rule's pages take one.
TEST_F(AutoSearchDialogsTest, TheRankAndOrderBuildersTakeVariablesOnlyWhereThePageHasThem) {
  AutoSearchListingDialog listing(nullptr);
  AutoSearchSetupDialog dialog(&listing, nullptr);
  RankPage ruleRank(nullptr);
  OrderTypesPage ruleOrders(nullptr);
  struct Case {
    const char* name;
    QWidget* page;
    FormulaEdit* edit;
    const char* button;
    bool takesVariables;
  };
  const Case cases[] = {
      {"AutoSearch rank", dialog.rank, dialog.rank->formula, "c1467", false},
      {"AutoSearch entry price", dialog.orders, dialog.orders->entryPrice, "c1467", false},
      {"AutoSearch exit price", dialog.orders, dialog.orders->exitPrice, "c1468", false},
      {"trading rule rank", &ruleRank, ruleRank.formula, "c1467", true},
      {"trading rule exit price", &ruleOrders, ruleOrders.exitPrice, "c1468", true},
  };
  dialog.rank->byFormula->setChecked(true);
  ruleRank.byFormula->setChecked(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The edit is emptied so any text found afterwards comes from the builder.
    c.edit->SetStoredText("");
    const size_t boxesBefore = boxes.Count();
    bool stayedOpen = false;
    // The handler picks Moving Average with "@ab" as a parameter. Where variables are not allowed,
    // OK shows a box and leaves the builder open, so it is cancelled.
    test::WhenModalShown([&stayedOpen](QWidget* widget) {
      auto* builder = qobject_cast<CalculationBuilderDialog*>(widget);
      ASSERT_NE(builder, nullptr);
      const QList<QListWidgetItem*> found = builder->list->findItems("Moving Average", Qt::MatchExactly);
      ASSERT_EQ(found.size(), 1);
      builder->list->setCurrentItem(found.front());
      builder->rows[0].field->setText("close");
      builder->rows[1].field->setText("@ab");
      builder->okButton->click();
      stayedOpen = builder->isVisible();
      if (stayedOpen) builder->cancelButton->click();
    });
    auto* open = c.page->findChild<QPushButton*>(c.button);
    ASSERT_NE(open, nullptr);
    ASSERT_TRUE(open->isEnabled());
    open->click();
    if (c.takesVariables) {
      EXPECT_FALSE(stayedOpen);
      // The builder's text starts with the call it built, using the variable.
      EXPECT_EQ(c.edit->StoredText().find("mov(close, @ab"), 0u) << c.edit->StoredText();
      EXPECT_EQ(boxes.Count(), boxesBefore);
    } else {
      EXPECT_TRUE(stayedOpen);
      EXPECT_EQ(c.edit->StoredText(), "");
      // Exactly one box was added, the refusal, and the edit stays empty.
      EXPECT_EQ(boxes.Count(), boxesBefore + 1);
    }
  }
}

}  // namespace
}  // namespace mv
