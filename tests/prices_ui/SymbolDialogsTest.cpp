// The symbol dialogs driven offscreen over real tables and price files.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QCheckBox>
#include <QTableView>
#include <filesystem>

#include "SymbolTablesSupport.h"
#include "core/AppState.h"
#include "core/Fundamentals.h"
#include "db/Settings.h"
#include "prices/PriceValidation.h"
#include "prices/ui/SymbolDialogs.h"

namespace mv::test {
namespace {

namespace fs = std::filesystem;

// Fixture over the symbol tables; boxes_ records every message box the dialogs raise and hands out
// the answers queued with Answer.
class SymbolDialogs : public SymbolTablesTest {
 protected:
  void TearDown() override {
    // CheckZeroClosePrices is global and one test turns it on, so it is switched off again before
    // the base fixture tears down.
    CheckZeroClosePrices = 0;
    SymbolTablesTest::TearDown();
  }
  // Open, high, low and close all get the same text, so one value stands for the whole bar;
  // accept() is what adds the bar to the model or raises a box.
  void EnterBar(PriceSetupDialog& dialog, const char* date, const char* close, const char* volume) {
    dialog.date->setText(date);
    for (QLineEdit* price : {dialog.open, dialog.high, dialog.low, dialog.close}) price->setText(close);
    dialog.volume->setText(volume);
    dialog.accept();
  }
};

TEST_F(SymbolDialogs, ANewSymbolGetsPricesAndFundamentalsThroughItsPages) {
  SymbolSetupDialog setup(nullptr, nullptr, "100");
  ASSERT_TRUE(setup.Loaded());
  // The semicolon makes the name invalid, so the dialog raises the first box instead of saving.
  setup.symbolEdit->setText("AB;C");
  setup.accept();
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].title, "Invalid Name");
  // Lower case still collides with the stored MSFT, so the in-use check ignores case.
  setup.symbolEdit->setText("msft");
  setup.accept();
  EXPECT_EQ(boxes_.Boxes().at(1).text, "The entered symbol is already in use.");

  // Two bars entered one after the other; the volume typed is divided by the factor.
  PriceSetupDialog price(&setup, setup.prices, -1, 100);
  // The factor is 100, so the typed 250000 is stored as 2500 and shown multiplied back as 250000.
  EnterBar(price, "01/02/2020", "10", "250000");
  EnterBar(price, "01/03/2020", "11", "1000");
  // This date already has a bar, so the box appears and the model keeps two rows.
  EnterBar(price, "01/03/2020", "12", "1000");
  EXPECT_EQ(boxes_.Boxes().at(2).title, "Date In Use");
  ASSERT_EQ(setup.prices->rowCount(), 2);
  EXPECT_EQ(setup.prices->Bars()[0].volume, 2500);
  // Descending: the first row is the later bar.
  EXPECT_EQ(setup.prices->index(1, 5).data().toString(), "250000");
  EXPECT_EQ(setup.prices->index(0, 0).data().toString(), "01/03/2020");
  // Index 0 here names Bars()[0], the 01/02 bar with a stored volume of 2500, not view row 0. An
  // existing bar cannot change its date.
  PriceSetupDialog edit(&setup, setup.prices, 0, 100);
  EXPECT_EQ(edit.volume->text(), "250000");
  EXPECT_FALSE(edit.date->isEnabled());

  FundamentalValueDialog value(&setup, setup.fundamentals, -1);
  value.date->setText("current");
  value.name->setEditText("EPS");
  value.value->setText("1.5");
  value.accept();
  // This duplicates the first value in letter case only, so it is refused and the 1.5 entered
  // first stays. The date is stored upper-cased.
  value.date->setText("CURRENT");
  value.name->setEditText("eps");
  value.value->setText("2");
  value.accept();
  EXPECT_EQ(boxes_.Boxes().at(3).text, "The Fundamental Value for the entered date already exists.");
  ASSERT_EQ(setup.fundamentals->rowCount(), 1);
  EXPECT_EQ(setup.fundamentals->index(0, 0).data().toString(), "CURRENT");

  setup.symbolEdit->setText("IBM");
  setup.nameEdit->setText("International Business Machines");
  setup.accept();
  // On failure, the text of the last box explains why the save was refused.
  ASSERT_EQ(setup.result(), QDialog::Accepted) << boxes_.Boxes().back().text;
  const SecurityRecord saved = setup.Saved();
  // firstdate is the earliest bar and totdays counts the bars: two.
  EXPECT_EQ(saved.firstdate, 20200102);
  EXPECT_EQ(saved.totdays, 2);
  std::vector<Prices> bars;
  ASSERT_EQ(ReadSymbolBars(saved.ident, bars, nullptr), 0);
  ASSERT_EQ(bars.size(), 2u);
  EXPECT_EQ(bars[0].volume, 2500);
  const std::vector<FundamentalRecord> values = ReadFundamentalRecords(FundamentalFilePath(PricesPath, saved.ident));
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].date, kCurrentFundamentalDate);
  EXPECT_EQ(values[0].value, 1.5);

  // Reopened from the listing, the symbol shows its bars and values.
  SymbolSetupDialog again(nullptr, &saved, "100");
  EXPECT_EQ(again.prices->rowCount(), 2);
  EXPECT_EQ(again.fundamentals->rowCount(), 1);
  EXPECT_TRUE(again.symbolEdit->isReadOnly());
}

TEST_F(SymbolDialogs, PricesThatFailTheChecksAreSavedOnlyWhileExcluded) {
  CheckZeroClosePrices = 1;
  SecurityRecord msft = LoadSymbolListRows()[0].security;
  SymbolSetupDialog setup(nullptr, &msft, "");
  // With a factor of 1, volumes are stored exactly as typed.
  PriceSetupDialog price(&setup, setup.prices, -1, 1);
  EnterBar(price, "01/02/2020", "10", "1");
  EnterBar(price, "01/03/2020", "0", "1");
  setup.accept();
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text, "A Close Price of zero was found on date 01/03/2020");
  EXPECT_EQ(boxes_.Boxes()[0].title, "Price Error");
  EXPECT_NE(setup.result(), QDialog::Accepted);
  // The offending bar is selected.
  ASSERT_EQ(setup.priceView->selectionModel()->selectedRows().size(), 1);
  // The view lists newest first, so row 0 is the 01/03 bar with the zero close.
  EXPECT_EQ(setup.priceView->selectionModel()->selectedRows()[0].row(), 0);
  EXPECT_FALSE(fs::exists(MakePriceFilePath(1)));

  // Once the symbol is excluded, the failed check becomes an OK/Cancel question. Cancel keeps the
  // dialog open, and OK writes the prices and stores the exclude flag 'Y'.
  setup.excludeBox->setChecked(true);
  boxes_.Answer(IDCANCEL);
  setup.accept();
  EXPECT_EQ(boxes_.Boxes().at(1).flags & MB_BUTTONMASK, MB_OKCANCEL);
  EXPECT_NE(setup.result(), QDialog::Accepted);
  boxes_.Answer(IDOK);
  setup.accept();
  EXPECT_EQ(setup.result(), QDialog::Accepted);
  EXPECT_TRUE(fs::exists(MakePriceFilePath(1)));
  EXPECT_EQ(LoadSymbolListRows()[0].security.exclude[0], 'Y');
}

TEST_F(SymbolDialogs, ListingFindsDeletesAndChecksTheFactorOnClose) {
  SymbolListDialog listing(nullptr);
  ASSERT_EQ(listing.model->rowCount(), 3);
  EXPECT_EQ(listing.factorEdit->text(), "");
  // Update with no row selected only raises the No Items box.
  listing.Update();
  EXPECT_EQ(boxes_.Boxes().at(0).title, "No Items");
  // The search matches case exactly, unlike the in-use check of the setup dialog.
  listing.symbolSearch->setText("ms");
  listing.Go(false);
  EXPECT_EQ(boxes_.Boxes().at(1).title, "Symbol Not Found");
  listing.symbolSearch->setText("MS");
  listing.Go(false);
  ASSERT_EQ(listing.view->selectionModel()->selectedRows().size(), 1);
  EXPECT_EQ(listing.view->selectionModel()->selectedRows()[0].row(), 1);

  // Filter entry 2 leaves one row. Going back to entry 0 and searching again reselects MS before
  // Delete, which the Yes answer confirms.
  listing.filterCombo->setCurrentIndex(2);  // All Indexes
  EXPECT_EQ(listing.model->rowCount(), 1);
  listing.filterCombo->setCurrentIndex(0);
  listing.Go(false);
  boxes_.Answer(IDYES);
  listing.Delete();
  EXPECT_EQ(listing.model->rowCount(), 2);
  EXPECT_FALSE(SymbolInUse("MSFT"));

  // A factor that is no number asks; Yes keeps the listing open, No closes without storing.
  listing.factorEdit->setText("12x");
  boxes_.Answer(IDYES);
  listing.done(QDialog::Rejected);
  EXPECT_EQ(boxes_.Boxes().back().title, "Invalid Multiplication Factor");
  EXPECT_EQ(VolumeMultiplier.load(), 0);
  listing.factorEdit->setText("100");
  listing.done(QDialog::Rejected);
  EXPECT_EQ(VolumeMultiplier.load(), 100);
  EXPECT_EQ(GetSettingDouble(&SecuritiesDb, SETTING_VOLUME_FACTOR, 0), 100);
}

}  // namespace
}  // namespace mv::test
