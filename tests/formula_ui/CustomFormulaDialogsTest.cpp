// The Custom Formula windows driven offscreen over a real usr table: the listing's commands,
// the Setups dialog adding, copying and updating formulas through its two pages.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringListModel>
#include <QTimer>

#include "CustomFormulaFixture.h"
#include "core/LookupCache.h"
#include "db/Settings.h"
#include "formula/ui/CustomFormulaDialogs.h"
#include "formula/ui/FormulaEdit.h"
#include "support/TestSeams.h"

namespace mv::test {
namespace {

class CustomFormulaDialogsTest : public CustomFormulaFixture {
 protected:
  void SetUp() override {
    CustomFormulaFixture::SetUp();
    Create(SystemDb, TABLE_CFG);
    LoadReservedNames();
    LoadPriceNames();
    LoadReservedVariables();
    AddScript("Zeta", "Zeta = close;");
    AddScript("Alpha", "Alpha = open;");
    ReloadCustomFormulaCaches();
  }
  static QStringList Names(const CustomFormulaListDialog& listing) { return listing.names->stringList(); }
  static void SelectRow(CustomFormulaListDialog& listing, int row) {
    const QModelIndex index = listing.names->index(row);
    listing.list->setCurrentIndex(index);
    listing.list->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
  }
  // Runs `drive` on the Setups dialog once it is up (it is modal, so the call that opens it
  // returns only after `drive` has closed it).
  template <class F>
  static void WhenSetupOpens(F drive) {
    QTimer::singleShot(0, [drive] {
      for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<CustomFormulaSetupDialog*>(top);
        if (dialog && dialog->isVisible()) {
          drive(*dialog);
          if (dialog->isVisible()) {
            ADD_FAILURE() << "the Setups dialog stayed open";
            dialog->reject();
          }
          return;
        }
      }
      WhenSetupOpens(drive);  // not shown yet
    });
  }
  RecordingMessageBox boxes_;
};

TEST_F(CustomFormulaDialogsTest, ListingAddsCopiesUpdatesAndDeletes) {
  CustomFormulaListDialog listing(nullptr);
  EXPECT_EQ((QStringList{"Alpha", "Zeta"}), Names(listing));

  // Without a selection.
  listing.Update();
  listing.Copy();
  listing.Delete();
  ASSERT_EQ(3u, boxes_.Count());
  EXPECT_EQ("No items are currently selected.", boxes_.Boxes()[0].text);
  EXPECT_EQ("No items are currently selected to copy.", boxes_.Boxes()[1].text);
  EXPECT_EQ("No Items", boxes_.Boxes()[2].title);

  // Add a script formula: a built-in name is refused and the dialog stays; then a good one.
  WhenSetupOpens([](CustomFormulaSetupDialog& dialog) {
    EXPECT_TRUE(dialog.name->isEnabled());
    EXPECT_TRUE(dialog.type->isEnabled());
    EXPECT_EQ("Script", dialog.type->currentText());
    EXPECT_FALSE(dialog.scriptPage->isHidden());
    EXPECT_TRUE(dialog.dllPage->isHidden());
    dialog.name->setText("mov");
    dialog.scriptPage->script->setPlainText("mov = close;");
    dialog.accept();
    EXPECT_TRUE(dialog.isVisible());
    dialog.name->setText("Middle");
    dialog.scriptPage->script->setPlainText("// halfway\nMiddle = (high + low) * 0.5;");
    dialog.accept();
  });
  listing.Add();
  ASSERT_EQ(4u, boxes_.Count());
  EXPECT_EQ("The formula name 'mov' is already being used as a Morvelandium formula.", boxes_.Boxes()[3].text);
  EXPECT_EQ((QStringList{"Alpha", "Middle", "Zeta"}), Names(listing));
  EXPECT_EQ("Middle", listing.SelectedName());
  CustomFormulaRecord stored{};
  ASSERT_EQ(0, ReadCustomFormula("Middle", stored));
  EXPECT_STREQ("// halfway\r\nMiddle = (high + low) * 0.5;", stored.script);
  EXPECT_EQ(1, stored.type);

  // Copy under its own name is refused; under a new name it is added.
  SelectRow(listing, 0);
  WhenSetupOpens([](CustomFormulaSetupDialog& dialog) {
    EXPECT_EQ("Alpha", dialog.name->text());
    EXPECT_TRUE(dialog.name->isEnabled());
    EXPECT_FALSE(dialog.type->isEnabled());
    EXPECT_EQ("Alpha = open;", dialog.scriptPage->script->StoredText());
    dialog.accept();
    dialog.name->setText("Bravo");
    dialog.scriptPage->script->setPlainText("Bravo = open + 1;");
    dialog.accept();
  });
  listing.Copy();
  ASSERT_EQ(5u, boxes_.Count());
  EXPECT_EQ("The entered Formula Name is already in use.", boxes_.Boxes()[4].text);
  EXPECT_EQ((QStringList{"Alpha", "Bravo", "Middle", "Zeta"}), Names(listing));
  EXPECT_EQ("Bravo", listing.SelectedName());

  // Update keeps the name; a script error stays in the dialog until corrected.
  WhenSetupOpens([](CustomFormulaSetupDialog& dialog) {
    EXPECT_FALSE(dialog.name->isEnabled());
    dialog.scriptPage->script->setPlainText("Bravo open + 2;");
    dialog.accept();
    EXPECT_TRUE(dialog.isVisible());
    dialog.scriptPage->script->setPlainText("Bravo = open + 2;");
    dialog.accept();
  });
  listing.Update();
  ASSERT_EQ(6u, boxes_.Count());
  EXPECT_EQ("Script Error", boxes_.Boxes()[5].title);
  ASSERT_EQ(0, ReadCustomFormula("Bravo", stored));
  EXPECT_STREQ("Bravo = open + 2;", stored.script);

  // Delete asks first; No keeps the formula, Yes removes it and selects the next one.
  boxes_.Answer(IDNO);
  listing.Delete();
  EXPECT_EQ(4, listing.names->rowCount());
  boxes_.Answer(IDYES);
  listing.Delete();
  ASSERT_EQ(8u, boxes_.Count());
  EXPECT_EQ("Are you sure you want to delete the selected Custom Formula?", boxes_.Boxes()[7].text);
  EXPECT_EQ("Confirm Delete", boxes_.Boxes()[7].title);
  EXPECT_EQ((QStringList{"Alpha", "Middle", "Zeta"}), Names(listing));
  EXPECT_EQ("Middle", listing.SelectedName());
  EXPECT_NE(0, ReadCustomFormula("Bravo", stored));
  // The last entry deleted: the one before it is selected.
  SelectRow(listing, 2);
  boxes_.Answer(IDYES);
  listing.Delete();
  EXPECT_EQ("Middle", listing.SelectedName());
  // The compiler no longer knows the deleted formulas.
  EXPECT_FALSE(CompileError("Zeta()").empty());
}

TEST_F(CustomFormulaDialogsTest, SetupsDialogPagesAndTheirTexts) {
  // A formula that is not in the table cannot be opened.
  {
    CustomFormulaSetupDialog missing(nullptr, "0Gone");
    EXPECT_TRUE(missing.OpenFailed());
    ASSERT_EQ(1u, boxes_.Count());
    EXPECT_EQ("Unable to open the selected item.", boxes_.Boxes()[0].text);
    EXPECT_EQ("File Error", boxes_.Boxes()[0].title);
  }

  CustomFormulaSetupDialog dialog(nullptr, nullptr);
  // The library page: its prototypes follow the name and the parameter count.
  dialog.type->setCurrentIndex(1);
  EXPECT_TRUE(dialog.scriptPage->isHidden());
  EXPECT_FALSE(dialog.dllPage->isHidden());
  dialog.name->setText("MyAvg  ");
  dialog.dllPage->parameters->setCurrentIndex(2);
  EXPECT_EQ("int MyAvg (\n\tPrices *pPrices,\n\tValues *pResult,\n\tint nTotDays,\n\tValues *pParm1,\n\tValues *pParm2 );",
            dialog.dllPage->cPrototype->toPlainText());
  EXPECT_EQ("decimal MyAvg (\n\tdecimal dParm1,\n\tdecimal dParm2 )", dialog.dllPage->callPrototype->toPlainText());
  dialog.name->clear();
  EXPECT_EQ("", dialog.dllPage->cPrototype->toPlainText());
  EXPECT_EQ(static_cast<int>(kCustomFormulaFileLimit), dialog.dllPage->file->maxLength());
  EXPECT_EQ(static_cast<int>(kCustomFormulaNameLimit), dialog.name->maxLength());

  // A library that is not where the program looks for libraries.
  dialog.name->setText("MyAvg");
  dialog.dllPage->file->setText("nosuch.so");
  dialog.accept();
  ASSERT_EQ(2u, boxes_.Count());
  EXPECT_EQ("DLL Not Found", boxes_.Boxes()[1].title);
  EXPECT_NE(std::string::npos, boxes_.Boxes()[1].text.find(folder_.Path()));
  EXPECT_NE(0, ReadCustomFormula("MyAvg", *std::make_unique<CustomFormulaRecord>()));

  // The script page: Verify, and the font size kept in setting 284.
  dialog.type->setCurrentIndex(0);
  dialog.name->setText("Calc");
  dialog.scriptPage->script->setPlainText("Calc = close * 2;");
  dialog.scriptPage->Verify();
  ASSERT_EQ(3u, boxes_.Count());
  EXPECT_EQ("No errors were found.", boxes_.Boxes()[2].text);
  EXPECT_EQ("Script Verified", boxes_.Boxes()[2].title);
  dialog.scriptPage->fontSize->setCurrentIndex(5);
  dialog.scriptPage->ChangeFontSize(5);
  EXPECT_EQ(14, GetSettingInt(&SystemDb, kFormulaFontSizeSetting, 0));
  EXPECT_EQ(14, dialog.scriptPage->script->font().pointSize());
  EXPECT_EQ("Calc = close * 2;", dialog.scriptPage->script->StoredText());
  CustomFormulaSetupDialog again(nullptr, nullptr);
  EXPECT_EQ("14", again.scriptPage->fontSize->currentText());
}

}  // namespace
}  // namespace mv::test
