// The exchange and futures product dialogs driven offscreen over real tables.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTreeWidget>

#include "DialogTablesSupport.h"
#include "prices/ui/ExchangeFuturesDialogs.h"

namespace mv::test {
namespace {

// Uses the real tables and the recorded message boxes of DialogTablesTest, with no extra set-up.
class ExchangeFuturesDialogs : public DialogTablesTest {};

// IBM sits on exchange 1, so NYSE is in use and NYMEX is not. Delete with nothing selected only
// shows a message. With NYSE selected it refuses with "Cannot Delete".
TEST_F(ExchangeFuturesDialogs, ExchangeListingAddsUpdatesAndDeletesOnlyUnused) {
  PutExchange(1, "NYSE", "N");
  PutExchange(2, "NYMEX", "NYM");
  PutSymbol(1, "IBM", 1);
  ExchangeListDialog listing(nullptr);
  ASSERT_EQ(2, listing.list->topLevelItemCount());

  listing.Delete();
  EXPECT_EQ("No items are currently selected.", boxes_.Boxes().at(0).text);
  listing.list->setCurrentItem(listing.list->topLevelItem(0));
  listing.Delete();
  EXPECT_EQ("The selected Exchange is in use by one or more Symbols and cannot be deleted.", boxes_.Boxes().at(1).text);
  EXPECT_EQ("Cannot Delete", boxes_.Boxes().at(1).title);

  ExchangeRecord nyse = ListExchanges()[0];
  // The update dialog gets the record and the full exchange list. "nym" is refused because it
  // matches NYMEX's "NYM" regardless of case.
  ExchangeSetupDialog update(&listing, &nyse, ListExchanges());
  update.external->setText("nym");
  update.accept();
  EXPECT_EQ("The entered External Identity is already in use by exchange NYMEX.", boxes_.Boxes().at(2).text);
  update.external->setText("N");
  // Ticking exclude asks for confirmation. IDNO leaves the dialog unaccepted, and IDYES accepts it
  // and stores "Y".
  update.exclude->setChecked(true);
  boxes_.Answer(IDNO);
  update.accept();
  EXPECT_EQ("Confirm Exclusion", boxes_.Boxes().at(3).title);
  EXPECT_NE(QDialog::Accepted, update.result());
  boxes_.Answer(IDYES);
  update.accept();
  EXPECT_EQ(QDialog::Accepted, update.result());
  EXPECT_STREQ("Y", ListExchanges()[0].exclude);

  // A null record opens the dialog for a new exchange. Its saved.ident is filled in on accept. The
  // Delete after Reload removes a row, so the selected row is not the in-use NYSE.
  ExchangeSetupDialog add(&listing, nullptr, ListExchanges());
  add.name->setText("LSE");
  add.external->setText("L");
  add.accept();
  EXPECT_EQ(QDialog::Accepted, add.result()) << boxes_.Boxes().back().text;
  EXPECT_GT(add.saved.ident, 0);
  listing.Reload(add.saved.ident);
  ASSERT_EQ(3, listing.list->topLevelItemCount());
  boxes_.Answer(IDYES);
  listing.Delete();
  EXPECT_EQ("Are you sure you want to delete the selected Exchange?", boxes_.Boxes().back().text);
  EXPECT_EQ(2, listing.list->topLevelItemCount());
}

// Three futures symbols on exchange 7. The listing starts on "(none)" with no rows.
TEST_F(ExchangeFuturesDialogs, FuturesListingShowsUndefinedUntilSavedAndChecksPositions) {
  PutExchange(7, "NYMEX", "NYM");
  PutSymbol(1, "CLH9", 7, kFuturesCategory, "Crude Oil Mar 2009");
  PutSymbol(2, "CLJ9", 7, kFuturesCategory, "Crude Oil Apr 2009");
  PutSymbol(3, "NGH9", 7, kFuturesCategory, "Natural Gas Mar 2009");
  {
    FuturesListingDialog listing(nullptr);
    EXPECT_EQ(0, listing.list->topLevelItemCount());  // "(none)" first
    listing.exchange->setCurrentIndex(1);
    // CLH9 and CLJ9 form one row "CL" with the count "2" in column 6 and the name "Crude Oil
    // 2009". The point value column reads "(undefined)" until the product is saved.
    ASSERT_EQ(2, listing.list->topLevelItemCount());
    QTreeWidgetItem* cl = listing.list->topLevelItem(0);
    EXPECT_EQ("CL", cl->text(0).toStdString());
    EXPECT_EQ("Crude Oil 2009", cl->text(1).toStdString());
    EXPECT_EQ("(undefined)", cl->text(2).toStdString());
    EXPECT_EQ("2", cl->text(6).toStdString());

    // A From above To is refused as a product identification, and a From of 16 is outside 1 to 15.
    listing.from->setText("3");
    listing.to->setText("2");
    listing.SavePositions();
    EXPECT_EQ("Invalid Product Identification", boxes_.Boxes().at(0).title);
    listing.from->setText("16");
    listing.SavePositions();
    EXPECT_EQ("The From entry must be between 1 and 15.", boxes_.Boxes().at(1).text);

    // A new product's lot size shows 1. A point value of 0 is refused and focus goes back to it;
    // the dialog may not be visible offscreen.
    FuturesSetupDialog setup(&listing, listing.Rows()[0].product);
    EXPECT_EQ("1", setup.lotSize->text().toStdString());
    setup.pointValue->setText("0");
    setup.accept();
    EXPECT_EQ("The Point Value entry must be at least 1.", boxes_.Boxes().at(2).text);
    EXPECT_TRUE(setup.pointValue->hasFocus() || !setup.isVisible());
    setup.pointValue->setText("1000");
    setup.margin->setText("5000");
    setup.accept();
    EXPECT_EQ(QDialog::Accepted, setup.result()) << boxes_.Boxes().back().text;
    // After the save, the CL row shows its point value with six decimals, while the NG row stays
    // undefined.
    listing.Rebuild();
    EXPECT_EQ("1000.000000", listing.list->topLevelItem(0)->text(2).toStdString());
    EXPECT_EQ("(undefined)", listing.list->topLevelItem(1)->text(2).toStdString());
  }
  // The exchange last shown is remembered.
  FuturesListingDialog again(nullptr);
  // The first listing was destroyed at the end of its block. This new listing opens on NYMEX, the
  // exchange last shown.
  EXPECT_EQ("NYMEX", again.exchange->currentText().toStdString());
}

}  // namespace
}  // namespace mv::test
