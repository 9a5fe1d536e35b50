// The Views Listing, View Setup, Custom Column Setup and Field Finder over a real data folder:
// a Results Listing view of five columns made, changed and deleted through the buttons, and a
// custom column defined with the Field Finder and shown in a Detailed Analysis view.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include "ResultsFixture.h"
#include "db/Settings.h"
#include "results/CustomColumns.h"
#include "results/ui/ViewDialogs.h"
#include "support/QtModalDriver.h"

namespace mv {
namespace {

QStringList Rows(const QListWidget* list) {
  QStringList rows;
  for (int i = 0; i < list->count(); ++i) rows << list->item(i)->text();
  return rows;
}

void Click(QWidget& dialog, const char* name) {
  auto* button = dialog.findChild<QPushButton*>(name);
  ASSERT_NE(button, nullptr) << name;
  button->click();
}

// Selects the first item whose text starts with `head`.
void Pick(QListWidget* list, const QString& head) {
  for (int i = 0; i < list->count(); ++i) {
    if (!list->item(i)->text().startsWith(head)) continue;
    list->setCurrentRow(i);
    return;
  }
  FAIL() << head.toStdString();
}

class ViewDialogsTest : public test::ResultsFixture {
 protected:
  test::RecordingMessageBox boxes;
};

TEST_F(ViewDialogsTest, ResultsListingViewOfFiveColumns) {
  std::vector<int32_t> reloaded;
  const ViewsReloadHook before = SetViewsReloadHook([&](int32_t kind) { reloaded.push_back(kind); });
  AddViewRow(0, "Old", "38");
  {
    ViewsListingDialog listing(nullptr, kResultsListingView);
    listing.show();
    EXPECT_EQ(listing.objectName(), "views");
    EXPECT_EQ(Rows(listing.list), QStringList{"Old"});

    test::WhenModalShown([](QWidget* widget) {
      auto* setup = qobject_cast<ViewSetupDialog*>(widget);
      ASSERT_NE(setup, nullptr);
      EXPECT_EQ(setup->objectName(), "view-setup");
      EXPECT_TRUE(setup->available->item(0)->text().startsWith("1PortAPR\t"));
      EXPECT_TRUE(setup->available->item(1)->text().startsWith("5PortAPR\t"));
      Click(*setup, "rightButton");  // nothing selected: "No Items"
      for (const char* name : {"Identity\t", "Strategy\t", "Sector\t", "1PortAPR\t", "NumTrades\t"}) {
        Pick(setup->available, name);
        Click(*setup, "rightButton");
      }
      setup->selected->setCurrentRow(4);
      Click(*setup, "upButton");  // NumTrades before 1PortAPR
      setup->accept();            // no name: refused
      setup->name->setText("old ");
      setup->accept();  // the name of another view: refused
      setup->name->setText("Five  ");
      setup->accept();
    });
    Click(listing, "addButton");
    EXPECT_EQ(Rows(listing.list), (QStringList{"Five", "Old"}));
    EXPECT_EQ(listing.list->currentRow(), 0);
    EXPECT_EQ(ViewRow(0, "Five"), "38,31,27,26,1");
    const auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].title, "No Items");
    EXPECT_EQ(shown[1].title, "Entry Required");
    EXPECT_EQ(shown[2].text, "The View Name \"old\" is already in use.  Please select a unique name.");

    // Update: the name is fixed, the stored columns are shown; one goes.
    test::WhenModalShown([](QWidget* widget) {
      auto* setup = qobject_cast<ViewSetupDialog*>(widget);
      ASSERT_NE(setup, nullptr);
      EXPECT_FALSE(setup->name->isEnabled());
      EXPECT_EQ(Rows(setup->selected), (QStringList{"Identity", "Strategy", "Sector", "NumTrades", "1PortAPR"}));
      setup->selected->setCurrentRow(1);
      Click(*setup, "leftButton");
      EXPECT_EQ(setup->selected->currentRow(), 1);
      setup->accept();
    });
    Click(listing, "updateButton");
    EXPECT_EQ(ViewRow(0, "Five"), "38,27,26,1");

    // Delete, answered No and then Yes.
    listing.list->setCurrentRow(1);
    boxes.Answer(IDNO);
    Click(listing, "deleteButton");
    EXPECT_EQ(Rows(listing.list), (QStringList{"Five", "Old"}));
    boxes.Answer(IDYES);
    Click(listing, "deleteButton");
    EXPECT_EQ(Rows(listing.list), QStringList{"Five"});
    EXPECT_EQ(listing.list->currentRow(), 0);
    EXPECT_EQ(ViewRow(0, "Old"), "(none)");
    EXPECT_TRUE(reloaded.empty());
    Click(listing, "closeButton");
  }
  EXPECT_EQ(reloaded, std::vector<int32_t>{0});
  SetViewsReloadHook(before);
}

TEST_F(ViewDialogsTest, CustomColumnThroughTheDetailViewSetup) {
  ASSERT_EQ(PutSettingInt(&SystemDb, SETTING_FIELD_FINDER_SOURCE, 0, 1), 0);
  ViewsListingDialog listing(nullptr, kDetailAnalysisView);
  ViewSetupDialog setup(&listing, {});
  setup.show();
  EXPECT_EQ(setup.objectName(), "view-setup-detail");
  auto* update = setup.findChild<QPushButton*>("updateColumnButton");
  ASSERT_NE(update, nullptr);
  EXPECT_FALSE(update->isEnabled());

  {
    CustomColumnSetupDialog column(&setup, std::nullopt);
    column.show();
    EXPECT_EQ(column.objectName(), "custom-column-setup");
    // The sign rule.
    column.percent->click();
    EXPECT_FALSE(column.dollars->isEnabled());
    column.percent->click();
    EXPECT_TRUE(column.dollars->isEnabled());

    // The Field Finder opens at the stored source and appends the variable.
    column.definition->setPlainText("2 *");
    {
      CustomColumnFinderDialog finder(&column);
      EXPECT_TRUE(finder.sources[1]->isChecked());
      finder.accept();  // nothing selected
      EXPECT_EQ(boxes.Boxes().back().title, "No Selection");
      finder.sources[3]->click();
      for (int i = 0; i < finder.list->count(); ++i)
        EXPECT_FALSE(finder.list->item(i)->text().contains("$T_MC")) << finder.list->item(i)->text().toStdString();
      Pick(finder.list, "0$T_NetProfit\t");
      finder.accept();
    }
    EXPECT_EQ(column.definition->toPlainText(), "2 * $T_NetProfit");
    EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_FIELD_FINDER_SOURCE, 0), 3);

    column.Verify();
    EXPECT_EQ(boxes.Boxes().back().title, "String Verified");
    column.name->setText("NetProfit");
    column.description->setText("Twice the profit");
    column.accept();  // a statistic's name
    EXPECT_EQ(boxes.Boxes().back().title, "Name in Use");
    column.name->setText("Twice");
    column.accept();
  }
  // The new column is listed among the plain statistics and selected.
  ASSERT_GE(setup.available->currentRow(), 0);
  EXPECT_EQ(setup.available->currentItem()->text(), "Twice\tTwice the profit");
  EXPECT_TRUE(update->isEnabled());
  const int32_t ident = setup.Available()[setup.available->currentRow()].ident;
  EXPECT_EQ(ident, 1);
  Click(setup, "rightButton");
  Pick(setup.available, "GainLoss\t");
  EXPECT_FALSE(update->isEnabled());
  Click(setup, "rightButton");

  // Renaming it renames the Selected Fields item.
  {
    CustomColumn cached{};
    ASSERT_EQ(GetCustomColumn(ident, cached), 0);
    CustomColumnSetupDialog column(&setup, cached);
    EXPECT_EQ(column.definition->toPlainText(), "2 * $T_NetProfit");
    column.name->setText("Double");
    column.accept();
  }
  EXPECT_EQ(Rows(setup.selected), (QStringList{"Double", "GainLoss"}));
  setup.name->setText("Detail");
  setup.accept();
  EXPECT_EQ(ViewRow(1, "Detail"), "5001,1");

  // Deleting the column removes it from both lists.
  Pick(setup.available, "Double\t");
  boxes.Answer(IDYES);
  Click(setup, "deleteColumnButton");
  EXPECT_EQ(Rows(setup.selected), QStringList{"GainLoss"});
  EXPECT_TRUE(setup.available->findItems("Double", Qt::MatchStartsWith).isEmpty());
  CustomColumn gone{};
  EXPECT_EQ(GetCustomColumn(ident, gone), 1);
}

}  // namespace
}  // namespace mv
