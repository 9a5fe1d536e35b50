// The sector dialogs driven offscreen over real tables.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTreeWidget>

#include "DialogTablesSupport.h"
#include "prices/ui/SectorDialogs.h"

namespace mv::test {
namespace {

// Three symbols, all on exchange 1, for the sector dialogs to list.
class SectorDialogs : public DialogTablesTest {
 protected:
  void SetUp() override {
    DialogTablesTest::SetUp();
    PutSymbol(1, "MSFT", 1, 1, "Microsoft");
    PutSymbol(2, "AAPL", 1, 1, "Apple");
    PutSymbol(3, "SPX", 1, 2, "S&P 500");
  }
};

// An ident of -1 opens the dialog for a new sector. accept checks the name first, then that at
// least one symbol is chosen.
TEST_F(SectorDialogs, SetupCreatesASectorFromDoubleClickedRows) {
  SectorSetupDialog dialog(nullptr, -1);
  ASSERT_EQ(3, dialog.model->rowCount());
  dialog.accept();
  ASSERT_EQ(1u, boxes_.Count());
  EXPECT_EQ("A Sector entry is required.", boxes_.Boxes()[0].text);
  EXPECT_NE(QDialog::Accepted, dialog.result());

  dialog.nameEdit->setText(" Tech ");
  dialog.accept();
  EXPECT_EQ("Symbol Selection Required", boxes_.Boxes()[1].title);

  // Sorted by symbol: AAPL, MSFT, SPX. Go finds MSFT by its prefix.
  dialog.symbolSearch->setText("MS");
  // The rows sort as AAPL, MSFT, SPX, so the prefix search selects row 1. MarkSelected includes
  // MSFT and ToggleRow(0) includes AAPL.
  dialog.Go(false);
  ASSERT_EQ(1, dialog.view->selectionModel()->selectedRows().size());
  EXPECT_EQ(1, dialog.view->selectionModel()->selectedRows()[0].row());
  dialog.MarkSelected(true);
  dialog.ToggleRow(0);
  dialog.accept();
  EXPECT_EQ(QDialog::Accepted, dialog.result());
  // The successful save shows no box. The padded " Tech " is stored as "Tech" with members 1 and
  // 2.
  EXPECT_EQ(2u, boxes_.Count());
  EXPECT_STREQ("Tech", dialog.saved.grp_name);
  EXPECT_EQ(2, dialog.saved.sym_count);
  EXPECT_EQ((std::vector<int32_t>{1, 2}), ReadSectorMembers(dialog.saved.grp_ident));

  // An existing sector's name cannot be edited. The kSelected filter shows just its two members,
  // and toggling both off is refused on accept.
  SectorSetupDialog update(nullptr, dialog.saved.grp_ident);
  EXPECT_FALSE(update.nameEdit->isEnabled());
  update.filterCombo->setCurrentIndex(kSelected);
  ASSERT_EQ(2, update.model->rowCount());
  update.ToggleRow(0);
  update.ToggleRow(1);
  update.accept();
  EXPECT_EQ("At least 1 symbol must be included in a Sector. Double-click the symbols in the list to include them "
            "in your Sector.\n\nChange the Filter setting to Show All symbols if needed.",
            boxes_.Boxes()[2].text);
}

TEST_F(SectorDialogs, ListingRenamesExpandsAndDeletes) {
  // Sector 4, "Tech", with members 1 and 2. Update with nothing selected only shows a message.
  PutSector(SecuritiesDb, 4, "Tech", 2);
  ASSERT_EQ(0, WriteSectorMembers(4, {1, 2}, nullptr));
  SectorListDialog listing(nullptr);
  ASSERT_EQ(1, listing.list->topLevelItemCount());
  EXPECT_EQ("2", listing.list->topLevelItem(0)->text(1).toStdString());
  listing.Update();
  EXPECT_EQ("No items are currently selected.", boxes_.Boxes().at(0).text);

  listing.list->topLevelItem(0)->setSelected(true);
  // "TECH" is refused as already used, so names are compared without regard to case against the
  // only sector, "Tech".
  SectorNameDialog rename(&listing, ListSectors()[0]);
  rename.newName->setText("TECH");
  rename.accept();
  EXPECT_EQ("The new name is already used by another Sector.", boxes_.Boxes().at(1).text);
  rename.newName->setText("Technology");
  rename.accept();
  EXPECT_EQ(QDialog::Accepted, rename.result());

  // After the prefix dialog accepts "T" with the clear box ticked, the reloaded listing has three
  // rows.
  SectorPrefixDialog expand(&listing, ListSectors()[0]);
  expand.prefix->setText("T");
  expand.clearBox->setChecked(true);
  expand.accept();
  EXPECT_EQ(QDialog::Accepted, expand.result());
  listing.Reload();
  EXPECT_EQ(3, listing.list->topLevelItemCount());

  // The IDYES answer confirms deleting the row at index 1, which leaves two.
  boxes_.Answer(IDYES);
  listing.list->clearSelection();
  listing.list->topLevelItem(1)->setSelected(true);
  listing.Delete();
  EXPECT_EQ(2, listing.list->topLevelItemCount());
  EXPECT_EQ("Are you sure you want to delete the selected Sector(s)?", boxes_.Boxes().back().text);
}

}  // namespace
}  // namespace mv::test
