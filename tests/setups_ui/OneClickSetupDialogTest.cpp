// The OneClick Setup dialog over a real data folder: a new setup stored with the defaults it
// opens with, a refusal that brings its tab forward and keeps the dialog open, an edited setup
// whose name cannot change, the estimates following the Sectors page, and the painters of its
// lists checked at a few pixels.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>

#include "OneClickFixture.h"
#include "core/DpiScale.h"
#include "db/CombinationCounts.h"
#include "oneclick/OneClickSetups.h"
#include "oneclick/ui/OneClickSetupDialog.h"
#include "support/WidgetGeometry.h"

namespace mv {
namespace {

class OneClickSetupDialogTest : public test::OneClickFixture {
 protected:
  void SetUp() override {
    OneClickFixture::SetUp();
    // The AutoSearch setups' rule links and rules, which the combination count reads.
    for (TableType t : {TABLE_CFG, TABLE_LNK, TABLE_COM}) ASSERT_EQ(EnsureTable(&SystemDb, t), 0);
    ASSERT_EQ(SetTableDirectory(&SecuritiesDb, data.Path() + "securities"), 0);
    for (TableType t : {TABLE_SYM, TABLE_PGP}) ASSERT_EQ(EnsureTable(&SecuritiesDb, t), 0);
    for (int i = 1; i <= 3; ++i) {
      SecurityRecord s{};
      std::snprintf(s.symbol, sizeof s.symbol, "S%d", i);
      s.ident = i;
      ASSERT_EQ(cbinsert(nullptr, &SecuritiesDb, &s, nullptr), 0);
    }
    AddSector("Tech", 1, 450);
    AddSector("Banks", 2, 150);
    AddAutoSearch("Other", 5);
    AddAutoSearch("Generic AutoSearch", 6);
    AddAutoSearch("Generic AutoSearch Optimization", 7);
    savedFirst_ = FirstPriceDate.load();
    savedLast_ = LastPriceDate.load();
    FirstPriceDate = 20150102;
    LastPriceDate = 20241231;
  }
  void TearDown() override {
    FirstPriceDate = savedFirst_;
    LastPriceDate = savedLast_;
    ResetTableHandle(&SecuritiesDb);
    SecuritiesDb.folder.clear();
    OneClickFixture::TearDown();
  }
  void AddSector(const char* name, int32_t ident, int32_t symbols) {
    SectorRecord s{};
    std::snprintf(s.grp_name, sizeof s.grp_name, "%s", name);
    s.grp_ident = ident;
    s.sym_count = symbols;
    ASSERT_EQ(cbinsert(nullptr, &SecuritiesDb, &s, nullptr), 0);
  }
  static QStringList Rows(const QListWidget* list) {
    QStringList rows;
    for (int i = 0; i < list->count(); ++i) rows << list->item(i)->text();
    return rows;
  }
  // The colours painted in a rectangle of the list's picture.
  static QSet<QRgb> ColoursIn(QListWidget* list, int row, int fromX, int toX) {
    const QRect rect = list->visualItemRect(list->item(row));
    const QImage image = list->viewport()->grab().toImage();
    QSet<QRgb> colours;
    for (int x = fromX; x < toX && x < image.width(); ++x) {
      for (int y = rect.top(); y <= rect.bottom(); ++y) colours.insert(image.pixel(x, y) & 0xFFFFFF);
    }
    return colours;
  }

  DateInt savedFirst_ = 0;
  DateInt savedLast_ = 0;
};

TEST_F(OneClickSetupDialogTest, ANewSetupIsStoredWithTheDefaultsItOpensWith) {
  OneClickSetupDialog dialog(nullptr, nullptr);
  EXPECT_TRUE(dialog.name->isEnabled());
  EXPECT_FALSE(dialog.clearResults->isEnabled());
  EXPECT_EQ(dialog.autoSearch->currentText(), "Generic AutoSearch");
  EXPECT_EQ(dialog.ruleAutoSearch->currentText(), "Generic AutoSearch Optimization");
  EXPECT_EQ(Rows(dialog.sectors), (QStringList{"[All Securities]", "Banks", "Tech"}));
  EXPECT_EQ(Rows(dialog.strategyFields), QStringList{"Average Annual Return"});
  // The estimate is the mean symbol count of the rows in play over 100: (3 + 150 + 450) / 3.
  EXPECT_EQ(dialog.secondsPerCombination->text(), "2");
  EXPECT_EQ(dialog.tabs->count(), 9);
  EXPECT_EQ(dialog.tabs->tabText(8), "Curve-Fit Protection");

  // OK without a name: the refusal keeps the dialog open on its tab.
  dialog.show();
  dialog.tabs->setCurrentIndex(kOneClickOptimizationTab);
  dialog.accept();
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, "A name entry is required.");
  EXPECT_TRUE(dialog.isVisible());

  dialog.name->setText("Momentum Hunt");
  dialog.optimizeEvery->setText("0");
  dialog.accept();
  ASSERT_EQ(boxes.Count(), 2u);
  EXPECT_EQ(boxes.Boxes()[1].title, "Invalid Optimization Entry");
  EXPECT_EQ(dialog.tabs->currentIndex(), kOneClickOptimizationTab);

  dialog.optimizeEvery->setText("1000");
  dialog.selectedSectors->setChecked(true);
  dialog.sectors->item(2)->setData(kSectorCheckedRole, true);
  dialog.accept();
  EXPECT_EQ(boxes.Count(), 2u);
  EXPECT_FALSE(dialog.isVisible());

  auto stored = std::make_unique<OneClickSetup>();
  std::string error;
  ASSERT_EQ(ReadOneClickSetupByName(nullptr, "Momentum Hunt", stored.get(), &error), 0);
  EXPECT_EQ(stored->ident, dialog.Stored().ident);
  EXPECT_EQ(stored->autosearch, 6);
  EXPECT_EQ(stored->autoopt2, 7);
  EXPECT_EQ(stored->begdate, DateIntToDayNumber(20150102));
  EXPECT_EQ(stored->enddate, DateIntToDayNumber(20241231));
  EXPECT_EQ(stored->maxstrat, 5);
  EXPECT_EQ(stored->use_last, 1);
  EXPECT_EQ(stored->selsect, 1);
  EXPECT_EQ(stored->optevery, 1000);
  EXPECT_EQ(stored->freq, 2);
  EXPECT_EQ(ReadOneClickSectors(stored->ident), std::vector<std::string>{"Tech"});
  EXPECT_EQ(ReadOneClickFields(stored->ident).size(), 2u);
  EXPECT_TRUE(std::filesystem::exists(RunFolder(stored->ident) + "cfg.dbf"));

  // Opened again for an update: the name is fixed and the stored values come back.
  stored->isTemplate = 0;
  OneClickSetupDialog update(nullptr, stored.get());
  EXPECT_FALSE(update.name->isEnabled());
  EXPECT_TRUE(update.clearResults->isEnabled());
  EXPECT_TRUE(update.selectedSectors->isChecked());
  EXPECT_TRUE(update.sectors->item(2)->data(kSectorCheckedRole).toBool());
  EXPECT_FALSE(update.sectors->item(1)->data(kSectorCheckedRole).toBool());
  update.maxStrategies->setValue(12);
  update.accept();
  ASSERT_EQ(ReadOneClickSetup(nullptr, stored->ident, stored.get(), &error), 0);
  EXPECT_EQ(stored->maxstrat, 12);
  EXPECT_EQ(CountRecords(&SystemDb, TABLE_OCS), 1);
}

TEST_F(OneClickSetupDialogTest, ThePaintersDrawStatesCountsAndTheGreyOfAnySectors) {
  OneClickSetupDialog dialog(nullptr, nullptr);
  dialog.resize(1040, 620);
  dialog.show();
  // "Use Last Trade" is on for a new setup; the curve-fit list shows On in green, Off in red.
  dialog.tabs->setCurrentIndex(kOneClickCurveFitTab);
  QListWidget* list = dialog.curveFit;
  const int useLast = Rows(list).indexOf("Use Last Trade");
  ASSERT_GE(useLast, 0);
  const int word = ScaleForDpiX(265);
  EXPECT_TRUE(ColoursIn(list, useLast, word, word + 30).contains(qRgb(0, 192, 0) & 0xFFFFFF));
  EXPECT_TRUE(ColoursIn(list, 0, word, word + 30).contains(qRgb(192, 0, 0) & 0xFFFFFF));
  // Selected, the word takes the highlight text colour instead.
  list->setCurrentRow(useLast);
  const QSet<QRgb> selected = ColoursIn(list, useLast, word, word + 30);
  EXPECT_FALSE(selected.contains(qRgb(0, 192, 0) & 0xFFFFFF));
  EXPECT_TRUE(selected.contains(list->palette().highlightedText().color().rgb() & 0xFFFFFF));

  // With "Any Sectors" every sector row lies on the button face, selected or not.
  dialog.tabs->setCurrentIndex(kOneClickSectorsTab);
  dialog.sectors->item(1)->setSelected(true);
  const QRgb face = dialog.palette().button().color().rgb() & 0xFFFFFF;
  const QRgb highlight = dialog.sectors->palette().highlight().color().rgb() & 0xFFFFFF;
  QSet<QRgb> any = ColoursIn(dialog.sectors, 1, ScaleForDpiX(500), ScaleForDpiX(520));
  EXPECT_TRUE(any.contains(face));
  EXPECT_FALSE(any.contains(highlight));
  dialog.selectedSectors->setChecked(true);
  dialog.sectors->item(1)->setSelected(true);
  QSet<QRgb> chosen = ColoursIn(dialog.sectors, 1, ScaleForDpiX(500), ScaleForDpiX(520));
  // Selected rows take the selection colour (the style may shade it), never the button face.
  EXPECT_FALSE(chosen.contains(face));
  EXPECT_NE(chosen, any);
  // The check-box column never shows the selection colour.
  EXPECT_EQ(ColoursIn(dialog.sectors, 1, 1, ScaleForDpiX(4)).intersect(chosen).size(), 0);
  // Checking a sector changes the estimate to its own mean.
  dialog.sectors->item(2)->setSelected(true);
  dialog.sectors->item(1)->setSelected(false);
  dialog.sectorButtons[0]->click();
  EXPECT_EQ(dialog.secondsPerCombination->text(), "4");
}

// At the size it opens with, every tab's caption shows without scrolling the tab bar and every
// control of every page lies inside the page.
TEST_F(OneClickSetupDialogTest, EveryTabFitsAtTheSizeTheDialogOpensWith) {
  OneClickSetupDialog dialog(nullptr, nullptr);
  dialog.show();
  QApplication::processEvents();
  QTabBar* bar = dialog.tabs->tabBar();
  for (int i = 0; i < dialog.tabs->count(); ++i) {
    EXPECT_TRUE(bar->rect().contains(bar->tabRect(i))) << dialog.tabs->tabText(i).toStdString();
  }
  for (int i = 0; i < dialog.tabs->count(); ++i) {
    dialog.tabs->setCurrentIndex(i);
    QApplication::processEvents();
    EXPECT_EQ(test::ControlsOutside(dialog.tabs->widget(i)), std::vector<std::string>{})
        << dialog.tabs->tabText(i).toStdString();
  }
  EXPECT_EQ(test::ControlsOutside(&dialog), std::vector<std::string>{});
}

}  // namespace
}  // namespace mv
