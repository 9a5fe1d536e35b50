// The Strategies Listing and Rename Strategy windows over a real data folder: renaming and
// deleting through the listing's buttons, the "No Items" box, "Show Hidden".
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <filesystem>

#include "ListingHelpers.h"
#include "SetupsFixture.h"
#include "setups/ui/StrategyDialogs.h"
#include "support/QtModalDriver.h"

namespace mv {
namespace {

class StrategyDialogsTest : public test::SetupsFixture {
 protected:
  static QStringList Rows(const StrategiesListingDialog& dialog) { return test::ListRows(dialog.list); }
  static void Click(QDialog& dialog, const char* name) { test::ClickButton(dialog, name); }
  // Types the name into the Rename Strategy dialog once it is shown and presses OK; the
  // dialog stays open when it refuses the name, and is then cancelled.
  static void RenameTo(const QString& name) {
    test::WhenModalShown([name](QWidget* widget) {
      auto* rename = qobject_cast<RenameStrategyDialog*>(widget);
      if (!rename) return;
      rename->newName->setText(name);
      rename->accept();
      if (rename->isVisible()) rename->reject();
    });
  }
};

TEST_F(StrategyDialogsTest, ListingRenamesAndDeletesThroughItsButtons) {
  AddStrategy("Beta", 2);
  AddStrategy("Alpha", 1);
  AddStrategy("Secret", 3, 1);
  AddStrategy("TM: Managed", 4);
  AddResult(Db("DB1"), 10, 1);
  AddResult(Db("DB2"), 11, 1);
  AddResult(Db("DB2"), 12, 2);
  StrategiesListingDialog dialog(nullptr);
  dialog.show();
  EXPECT_EQ(dialog.objectName(), "strategies");
  EXPECT_EQ(Rows(dialog), (QStringList{"Alpha", "Beta"}));
  dialog.showHidden->setChecked(true);
  EXPECT_EQ(Rows(dialog), (QStringList{"Alpha", "Beta", "Secret"}));
  dialog.showHidden->setChecked(false);

  // Without a selected row.
  Click(dialog, "renameButton");
  Click(dialog, "deleteButton");
  ASSERT_EQ(boxes.Count(), 2u);
  for (const auto& box : boxes.Boxes()) {
    EXPECT_EQ(box.text, "No items are currently selected.");
    EXPECT_EQ(box.title, "No Items");
  }

  // A name in another letter case is refused; the list stays as it was.
  dialog.list->setCurrentRow(0);
  RenameTo("BETA");
  Click(dialog, "renameButton");
  ASSERT_EQ(boxes.Count(), 3u);
  EXPECT_EQ(boxes.Boxes().back().text, "The new name is already used by another Strategy.");
  EXPECT_EQ(Rows(dialog), (QStringList{"Alpha", "Beta"}));

  // "Alpha" becomes "Zeta": the row moves to its place, stays selected and keeps its record.
  dialog.list->setCurrentRow(0);
  RenameTo("Zeta");
  Click(dialog, "renameButton");
  EXPECT_EQ(Rows(dialog), (QStringList{"Beta", "Zeta"}));
  EXPECT_EQ(dialog.list->currentRow(), 1);
  EXPECT_STREQ(dialog.RowRecord(1)->name, "Zeta");
  EXPECT_EQ(dialog.RowRecord(1)->ident, 1);
  ASSERT_NE(FindStrategy("Zeta"), nullptr);
  EXPECT_EQ(FindStrategy("Alpha"), nullptr);

  // Delete: No keeps everything, Yes removes the row, its results in both databases, and
  // selects the row now at that place.
  boxes.Answer(IDNO);
  Click(dialog, "deleteButton");
  EXPECT_EQ(boxes.Boxes().back().title, "Confirm Results Delete");
  EXPECT_EQ(Rows(dialog), (QStringList{"Beta", "Zeta"}));
  boxes.Answer(IDYES);
  Click(dialog, "deleteButton");
  EXPECT_EQ(boxes.Boxes().back().text,
            "Any results created with the selected Strategy will be deleted from ALL Results Databases.  "
            "Are you sure you want to delete the selected Strategy?");
  EXPECT_EQ(Rows(dialog), (QStringList{"Beta"}));
  EXPECT_EQ(dialog.list->currentRow(), 0);
  EXPECT_EQ(FindStrategy("Zeta"), nullptr);
  EXPECT_FALSE(HasResult(Db("DB1"), 10));
  EXPECT_FALSE(HasResult(Db("DB2"), 11));
  EXPECT_TRUE(HasResult(Db("DB2"), 12));
  EXPECT_EQ(DetailFolders(Db("DB2"), 11), 0);
}

TEST_F(StrategyDialogsTest, RenameOfTheSameNameClosesWithoutAChange) {
  AddStrategy("Alpha", 1);
  RenameStrategyDialog dialog(nullptr, "Alpha");
  dialog.newName->setText("Alpha  ");
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_TRUE(dialog.renamedTo.empty());
  EXPECT_EQ(boxes.Count(), 0u);
  RenameStrategyDialog empty(nullptr, "Alpha");
  empty.show();
  empty.newName->setText("  ");
  empty.accept();
  EXPECT_TRUE(empty.isVisible());
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, "A new Strategy Name is required.");
  EXPECT_EQ(boxes.Boxes()[0].flags, MB_OK | MB_ICONINFORMATION);
}

}  // namespace
}  // namespace mv
