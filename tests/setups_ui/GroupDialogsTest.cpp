// The Strategy Groups and Trading Rule Groups Listings with their setup dialog over a real data
// folder: adding, renaming and deleting a group through the buttons, the refusals of a name.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <cstring>

#include "ListingHelpers.h"
#include "SetupsFixture.h"
#include "core/AppState.h"
#include "setups/ui/GroupDialogs.h"
#include "support/QtModalDriver.h"

namespace mv {
namespace {

class GroupDialogsTest : public test::SetupsFixture {
 protected:
  void SetUp() override {
    SetupsFixture::SetUp();
    for (TableType t : {TABLE_STG, TABLE_CGR, TABLE_COM, TABLE_CFG}) ASSERT_EQ(EnsureTable(&SystemDb, t), 0);
  }
  static QStringList Rows(const GroupsListingDialog& dialog) { return test::ListRows(dialog.list); }
  static void Click(QDialog& dialog, const char* name) { test::ClickButton(dialog, name); }
  // Types the name into the setup dialog once it is shown and presses OK; when the dialog
  // refuses the name it stays open and is then cancelled.
  static void TypeName(const QString& name, QString* shownWith = nullptr) {
    test::WhenModalShown([name, shownWith](QWidget* widget) {
      auto* setup = qobject_cast<GroupSetupDialog*>(widget);
      if (!setup) return;
      if (shownWith) *shownWith = setup->name->text();
      setup->name->setText(name);
      setup->accept();
      if (setup->isVisible()) setup->reject();
    });
  }
  void AddRule(const char* name, int32_t ident, int32_t group) {
    auto r = std::make_unique<TradingRule>();
    std::memset(r.get(), 0, sizeof *r);
    std::snprintf(r->name, sizeof r->name, "%s", name);
    r->ident = ident;
    r->cgr[1] = group;
    ASSERT_EQ(cbinsert(nullptr, &SystemDb, r.get(), nullptr), 0);
  }
  // Adds, renames and deletes through the listing of that kind.
  void AddRenameDelete(GroupKind kind, const char* objectName, const char* title) {
    GroupsListingDialog dialog(nullptr, kind);
    dialog.show();
    EXPECT_EQ(dialog.objectName(), objectName);
    EXPECT_EQ(dialog.windowTitle(), title);
    EXPECT_EQ(Rows(dialog), QStringList());

    for (const char* name : {"Momentum", "breakouts"}) {
      TypeName(name);
      Click(dialog, "addButton");
    }
    EXPECT_EQ(Rows(dialog), (QStringList{"breakouts", "Momentum"}));
    EXPECT_EQ(dialog.list->currentRow(), 0);
    const std::vector<GroupRow> stored = ListGroups(kind);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].name, "breakouts");

    // Refusals leave the list as it was: an empty name and another group's name in any case.
    TypeName("");
    Click(dialog, "addButton");
    TypeName("MOMENTUM");
    Click(dialog, "addButton");
    const auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].title, "Missing Name");
    EXPECT_EQ(shown[1].title, "Name in Use");
    EXPECT_EQ(Rows(dialog), (QStringList{"breakouts", "Momentum"}));

    // Renaming a group to its own name in another case keeps its ident and moves nothing else.
    dialog.list->setCurrentRow(0);
    QString shownWith;
    TypeName("Breakouts", &shownWith);
    Click(dialog, "renameButton");
    EXPECT_EQ(shownWith, "breakouts");
    EXPECT_EQ(Rows(dialog), (QStringList{"Breakouts", "Momentum"}));
    EXPECT_EQ(ListGroups(kind)[0].name, "Breakouts");
    EXPECT_EQ(ListGroups(kind)[0].ident, stored[0].ident);
    EXPECT_EQ(dialog.list->item(0)->data(Qt::UserRole).toInt(), stored[0].ident);

    // Delete: No keeps the group; Yes deletes it and selects the row that takes its place.
    dialog.list->setCurrentRow(0);
    boxes.Answer(IDNO);
    Click(dialog, "deleteButton");
    EXPECT_EQ(Rows(dialog).size(), 2);
    boxes.Answer(IDYES);
    Click(dialog, "deleteButton");
    EXPECT_EQ(Rows(dialog), (QStringList{"Momentum"}));
    EXPECT_EQ(dialog.list->currentRow(), 0);
    ASSERT_EQ(ListGroups(kind).size(), 1u);
    EXPECT_EQ(ListGroups(kind)[0].name, "Momentum");
    EXPECT_EQ(boxes.Boxes().back().title, "Confirm Delete");
  }
};

TEST_F(GroupDialogsTest, StrategyGroupsListingAddsRenamesAndDeletes) {
  AddRenameDelete(GroupKind::Strategy, "strategy-groups", "Strategy Groups Listing");
  EXPECT_EQ(boxes.Boxes().back().text, "Are you sure you want to delete the selected Strategy Group?");
}

TEST_F(GroupDialogsTest, TradingRuleGroupsListingAddsRenamesAndDeletes) {
  AddRenameDelete(GroupKind::TradingRule, "trading-rule-groups", "Trading Rule Groups Listing");
  EXPECT_EQ(boxes.Boxes().back().text,
            "Are you sure you want to delete the selected Trading Rule Group?  The Trading Rule Group is not used "
            "in any Trading Rules.");
}

TEST_F(GroupDialogsTest, DeletingAUsedRuleGroupNamesARuleAndClearsIt) {
  const int32_t ident = FindOrAddTradingRuleGroup(nullptr, "Oscillators", 0, 0);
  AddRule("Rsi Low", 1, ident);
  GroupsListingDialog dialog(nullptr, GroupKind::TradingRule);
  dialog.show();
  // Without a selection.
  Click(dialog, "renameButton");
  Click(dialog, "deleteButton");
  ASSERT_EQ(boxes.Count(), 2u);
  EXPECT_EQ(boxes.Boxes().back().title, "No Items");

  dialog.list->setCurrentRow(0);
  boxes.Answer(IDYES);
  Click(dialog, "deleteButton");
  EXPECT_EQ(boxes.Boxes().back().text,
            "The Trading Rule Group is used in 1 Trading Rules, including \"Rsi Low\".  Are you sure you want to "
            "delete the selected Trading Rule Group?");
  EXPECT_EQ(dialog.list->count(), 0);
  std::string first;
  EXPECT_EQ(CountTradingRulesInGroup(nullptr, ident, &first), 0);
}

}  // namespace
}  // namespace mv
