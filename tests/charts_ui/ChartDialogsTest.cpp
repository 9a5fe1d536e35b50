// The chart dialogs on the program's own databases: the Charts Listing renames (refusals
// included), deletes and opens stored charts; Chart Settings changes what the chart window draws
// and its "Save Settings As Default" is what a new window takes; a calculation added through
// Chart Value Setup is drawn by the window, stored with the chart and drawn again when the chart
// is opened; the value dialog's refusals; notes and Switch Chart; the colour choosers' Cancel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <map>
#include <memory>

#include "charts/ChartManagement.h"
#include "charts/ChartMenu.h"
#include "charts/ChartOpen.h"
#include "charts/ChartPanels.h"
#include "charts/ui/ChartDialogs.h"
#include "charts/ui/ChartViewMenu.h"
#include "charts/ui/ChartWidget.h"
#include "charts/ui/ChartWindowWidget.h"
#include "core/AppState.h"
#include "core/Dates.h"
#include "core/ui/DialogHelpers.h"
#include "db/ScopedDatabases.h"
#include "db/SecuritiesRecords.h"
#include "formula/ui/FormulaEdit.h"
#include "prices/PriceFile.h"
#include "shell/ProgramServices.h"
#include "shell/Startup.h"
#include "shell/SystemValues.h"
#include "shell/ui/MainFrame.h"
#include "support/QtModalDriver.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

constexpr int kDialogBars = 300;

// The close of bar i (from 0) of AAA, BBB and CCC.
double DialogsClose(int32_t ident, int i) { return 10.0 * ident + i % 17; }

class ChartDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallProgramServices();
    ASSERT_EQ(OpenProgramDatabases(), 0);
    LoadSystemValues();
    InstallChartWindows();
    const char* symbols[] = {"AAA", "BBB", "CCC"};
    for (int32_t ident = 1; ident <= 3; ++ident) {
      std::vector<Prices> bars(kDialogBars);
      for (int i = 0; i < kDialogBars; ++i) {
        Prices& b = bars[static_cast<size_t>(i)];
        b.date = DayNumberToDateInt(DateIntToDayNumber(20230102) + i);
        b.close = DialogsClose(ident, i);
        b.open = b.close - 0.5;
        b.high = b.close + 1;
        b.low = b.close - 1;
        b.volume = 1000 + i;
      }
      ASSERT_EQ(WritePriceFile(nullptr, ident, symbols[ident - 1], bars.data(), kDialogBars, 0), 0);
      SecurityRecord row{};
      row.ident = ident;
      test::Text(row.symbol, symbols[ident - 1]);
      row.category = 1;
      row.exchange = 1;
      row.firstdate = bars.front().date;
      row.lastdate = bars.back().date;
      test::Put(SecuritiesDb, row);
    }
    frame_ = std::make_unique<MainFrame>("Morvelandium");
    frame_->resize(1100, 760);
    frame_->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    frame_.reset();
    UnregisterWindows("Charts");
    SetChartMenuDialogs({});
    ShutDownProgram();
    ProgramClosing = 0;
    StartupInProgress = 0;
  }
  // A new chart window (the default chart of AAA) in the main window.
  ChartWindowWidget* OpenNewChart(std::unique_ptr<ChartOpenRequest> request = nullptr) {
    QMdiSubWindow* sub = OpenChartWindow(frame_->MdiClient(), std::move(request));
    return sub ? dynamic_cast<ChartWindowWidget*>(sub->widget()) : nullptr;
  }
  static void StoreNamedChart(const std::string& name) {
    ChartWindow window;
    ASSERT_EQ(InitChartWindow(nullptr, window), 0);
    BuildDefaultChartLayout(window, {});
    window.name = name;
    ASSERT_EQ(SaveChart(nullptr, window, nullptr), 0);
  }
  static std::vector<std::string> ListTexts(QListWidget* list) {
    std::vector<std::string> texts;
    for (int i = 0; i < list->count(); ++i) texts.push_back(list->item(i)->text().toStdString());
    return texts;
  }
  // The calculation of that formula among the window's values, or null.
  static const ChartValue* CalculationOf(const ChartWindow& chart, const std::string& formula) {
    for (const ChartPanel& panel : chart.panels)
      for (const ChartValue& v : panel.values)
        if (v.kind == 2 && v.formula == formula) return &v;
    return nullptr;
  }

  test::TestDataFolder folder_;
  test::RecordingMessageBox boxes_;
  std::unique_ptr<MainFrame> frame_;
};

TEST_F(ChartDialogsTest, ListingRenamesDeletesAndOpens) {
  StoreNamedChart("Alpha");
  StoreNamedChart("Beta");
  ChartsListingDialog listing(frame_->MdiClient(), frame_.get());
  QListWidget* list = listing.List();
  EXPECT_EQ(ListTexts(list), (std::vector<std::string>{"Alpha", "Beta"}));

  // Nothing selected: every button that needs a row says so.
  for (const char* button : {"rename", "delete", "open"}) listing.findChild<QPushButton*>(button)->click();
  ASSERT_EQ(boxes_.Count(), 3u);
  for (const auto& box : boxes_.Boxes()) {
    EXPECT_EQ(box.text, "No items are currently selected.");
    EXPECT_EQ(box.title, "No Items");
  }

  // Rename Alpha: its own name in capitals is refused and the dialog stays; then "alpha2",
  // which sorts before "Beta" without case.
  list->setCurrentRow(0);
  bool stayedOpen = false;
  test::WhenModalShown([&](QWidget* modal) {
    auto* dialog = qobject_cast<RenameChartDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLineEdit*>("currentName")->text(), "Alpha");
    dialog->findChild<QLineEdit*>("newName")->setText("ALPHA");
    dialog->accept();
    stayedOpen = dialog->isVisible();
    dialog->findChild<QLineEdit*>("newName")->setText("alpha2 ");
    dialog->accept();
  });
  listing.findChild<QPushButton*>("rename")->click();
  EXPECT_TRUE(stayedOpen);
  ASSERT_EQ(boxes_.Count(), 4u);
  EXPECT_EQ(boxes_.Boxes()[3].text, "The new name is already used by another chart.");
  EXPECT_EQ(boxes_.Boxes()[3].title, "Field Validation");
  // The row takes its sorted place and stays selected; the table holds the new name only.
  EXPECT_EQ(ListTexts(list), (std::vector<std::string>{"alpha2", "Beta"}));
  EXPECT_EQ(list->currentItem()->text(), "alpha2");
  EXPECT_TRUE(list->currentItem()->isSelected());
  EXPECT_EQ(StoredChartNames(), (std::vector<std::string>{"alpha2", "Beta"}));

  // Delete Beta: No keeps it, Yes deletes the row and the chart.
  list->setCurrentRow(1);
  boxes_.Answer(IDNO);
  listing.findChild<QPushButton*>("delete")->click();
  EXPECT_EQ(StoredChartNames().size(), 2u);
  boxes_.Answer(IDYES);
  listing.findChild<QPushButton*>("delete")->click();
  EXPECT_EQ(boxes_.Boxes().back().text, "Are you sure you want to delete the selected chart?");
  EXPECT_EQ(boxes_.Boxes().back().title, "Confirm Delete");
  EXPECT_EQ(ListTexts(list), (std::vector<std::string>{"alpha2"}));
  EXPECT_EQ(StoredChartNames(), (std::vector<std::string>{"alpha2"}));

  // Open the renamed chart.
  list->setCurrentRow(0);
  listing.findChild<QPushButton*>("open")->click();
  ASSERT_NE(listing.Opened(), nullptr);
  EXPECT_EQ(listing.Opened()->windowTitle().toStdString(), "Chart - alpha2");
}

TEST_F(ChartDialogsTest, SettingsDrawnAndDefaultsTakenByANewWindow) {
  ChartWindowWidget* window = OpenNewChart();
  ASSERT_NE(window, nullptr);
  window->Chart().settings.kagiReversal = 2.25;
  const int32_t oldBackground = window->Chart().settings.backgroundColour;

  // Save Settings As Default, then Cancel: the chart is unchanged, new windows take the values.
  test::WhenModalShown([&](QWidget* modal) {
    auto* dialog = qobject_cast<ChartSettingsDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<ChartColourButton*>("backgroundColour")->SetColour(0x204060);
    dialog->findChild<QCheckBox*>("includeVolume")->setChecked(false);
    boxes_.Answer(IDYES);
    dialog->findChild<QPushButton*>("saveDefault")->click();
    dialog->reject();
  });
  EXPECT_FALSE(RunChartSettings(window));
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text, kSaveDefaultQuestion);
  EXPECT_EQ(boxes_.Boxes()[0].title, kSaveDefaultTitle);
  EXPECT_EQ(window->Chart().settings.backgroundColour, oldBackground);
  EXPECT_FALSE(window->Chart().isChanged);
  ChartWindowWidget* second = OpenNewChart();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->Chart().settings.backgroundColour, 0x204060);
  ASSERT_EQ(second->Chart().panels.size(), 1u);  // no volume panel any more

  // Kagi shows the window's Kagi sizes; the style and a space of -5 are stored by OK.
  bool kagiShown = false;
  test::WhenModalShown([&](QWidget* modal) {
    auto* dialog = qobject_cast<ChartSettingsDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    auto* style = dialog->findChild<QComboBox*>("style");
    auto* first = dialog->findChild<QLineEdit*>("firstSize");
    first->setText("99");
    style->setCurrentIndex(style->findData(3));
    kagiShown = first->text() == "2.25" && !dialog->findChild<QComboBox*>("periodicity")->isVisibleTo(dialog) &&
                dialog->findChild<QLineEdit*>("secondSize")->isVisibleTo(dialog);
    style->setCurrentIndex(style->findData(2));  // Renko
    first->setText("1.5");
    dialog->findChild<QLineEdit*>("rightSpace")->setText("-5");
    dialog->findChild<ChartColourButton*>("backgroundColour")->SetColour(0x0000FF);
    dialog->findChild<ChartColourButton*>("gradientTop")->SetColour(0x00FF00);
    dialog->findChild<ChartColourButton*>("gradientBottom")->SetColour(0x00FF00);
    dialog->accept();
  });
  ASSERT_TRUE(RunChartSettings(window));
  EXPECT_TRUE(kagiShown);
  const ChartSettings& s = window->Chart().settings;
  EXPECT_EQ(s.displayStyle, 2);
  EXPECT_EQ(s.renkoBoxSize, 1.5);
  EXPECT_EQ(s.kagiReversal, 2.25);
  EXPECT_EQ(s.visibleBars, -1);
  EXPECT_EQ(s.rightSpace, 0);
  EXPECT_TRUE(window->Chart().isChanged);
  EXPECT_EQ(s.backgroundColour, 0x0000FF);
  // The control draws its panels with the new gradient colours.
  const QImage image = window->Control()->renderImage(QSize(400, 300));
  EXPECT_EQ(image.pixelColor(2, 2), QColor(0, 255, 0));
}

// A Renko or point-and-figure box that would make more than 20,000 boxes over AAA's closes (10
// to 26) is refused with a message, by OK and by Save Settings As Default, and the dialog stays;
// a box of 0 (the chart's own) and one above the bound are taken.
TEST_F(ChartDialogsTest, ABoxSizeTooSmallForTheChartIsRefused) {
  ChartWindowWidget* window = OpenNewChart();
  ASSERT_NE(window, nullptr);
  const ChartSettings before = window->Chart().settings;
  struct Case {
    int style;
    const char* box;
    bool refused;
  };
  const Case cases[] = {{2, "0.00001", true}, {1, "0.0007", true}, {2, "0", false}, {1, "0.001", false}};
  for (const Case& c : cases) {
    const size_t shown = boxes_.Count();
    bool stayed = false;
    test::WhenModalShown([&](QWidget* modal) {
      auto* dialog = qobject_cast<ChartSettingsDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      auto* style = dialog->findChild<QComboBox*>("style");
      style->setCurrentIndex(style->findData(c.style));
      dialog->findChild<QLineEdit*>("firstSize")->setText(c.box);
      if (c.refused) {
        // Save Settings As Default refuses it too, before asking.
        dialog->findChild<QPushButton*>("saveDefault")->click();
        EXPECT_EQ(boxes_.Count(), shown + 1);
      }
      dialog->accept();
      stayed = dialog->isVisible();
      if (stayed) dialog->reject();
    });
    EXPECT_EQ(RunChartSettings(window), !c.refused) << c.box;
    EXPECT_EQ(stayed, c.refused) << c.box;
    if (c.refused) {
      ASSERT_EQ(boxes_.Count(), shown + 2) << c.box;
      EXPECT_EQ(boxes_.Boxes().back().title, "Chart Settings");
      EXPECT_EQ(boxes_.Boxes().back().text,
                "The Box Size is too small for this chart: it would make more than 20000 boxes over the chart's "
                "prices. Enter a Box Size of at least 0.0008, or 0 to let the chart choose one.");
      EXPECT_EQ(window->Chart().settings.renkoBoxSize, before.renkoBoxSize);
      EXPECT_EQ(window->Chart().settings.pfBoxSize, before.pfBoxSize);
    } else {
      EXPECT_EQ(boxes_.Count(), shown) << c.box;
      EXPECT_EQ(c.style == 2 ? window->Chart().settings.renkoBoxSize : window->Chart().settings.pfBoxSize,
                std::stod(c.box));
      // The chart is drawn in that style at once.
      const QImage image = window->Control()->renderImage(window->Control()->size());
      EXPECT_FALSE(image.isNull());
    }
  }
}

TEST_F(ChartDialogsTest, CalculationAddedIsDrawnStoredAndDrawnAgain) {
  ChartWindowWidget* window = OpenNewChart();
  ASSERT_NE(window, nullptr);
  const std::string formula = "mov(close, 5, simple)";
  test::WhenModalShown([&](QWidget* modal) {
    auto* dialog = qobject_cast<ChartValueSetupDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QComboBox*>("valueType")->setCurrentIndex(2);
    // A new calculation starts from the chart's calculation colour and grid colour.
    EXPECT_EQ(dialog->findChild<ChartColourButton*>("calculationColour")->Colour(),
              window->Chart().settings.calculationLineColour);
    EXPECT_EQ(dialog->findChild<ChartColourButton*>("zeroColour")->Colour(), window->Chart().settings.gridColour);
    EXPECT_EQ(dialog->findChild<ChartColourButton*>("downColour")->Colour(), 0x0000FF);
    dialog->findChild<FormulaEdit*>("formula")->SetStoredText(formula);
    dialog->findChild<ChartColourButton*>("calculationColour")->SetColour(0x00FFFF);
    dialog->accept();
  });
  ASSERT_TRUE(RunAddChartValue(window, 0));
  const ChartValue* added = CalculationOf(window->Chart(), formula);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->lineColour, 0x00FFFF);
  EXPECT_TRUE(window->Chart().isChanged);
  // The window draws the 5-bar average of AAA's closes.
  auto average = [](int record) {
    double sum = 0;
    for (int i = record - 5; i < record; ++i) sum += DialogsClose(1, i);
    return sum / 5;
  };
  ChartWidget* control = window->Control();
  ASSERT_EQ(control->recordCount(), kDialogBars);
  for (int record : {5, 120, kDialogBars}) {
    EXPECT_NEAR(control->pointValue(added->seriesName, record), average(record), 1e-9) << record;
  }

  // Stored under a name and opened again, the chart draws the same calculation.
  window->Chart().name = "Averages";
  ASSERT_EQ(SaveChart(window, window->Chart(), nullptr), 0);
  auto request = std::make_unique<ChartOpenRequest>();
  request->chartName = "Averages";
  ChartWindowWidget* reopened = OpenNewChart(std::move(request));
  ASSERT_NE(reopened, nullptr);
  const ChartValue* again = CalculationOf(reopened->Chart(), formula);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->lineColour, 0x00FFFF);
  EXPECT_NEAR(reopened->Control()->pointValue(again->seriesName, kDialogBars), average(kDialogBars), 1e-9);

  // Editing it keeps its kind; the new formula is drawn.
  int panel = -1, index = -1;
  for (size_t p = 0; p < reopened->Chart().panels.size(); ++p)
    for (size_t v = 0; v < reopened->Chart().panels[p].values.size(); ++v)
      if (reopened->Chart().panels[p].values[v].kind == 2) {
        panel = static_cast<int>(p);
        index = static_cast<int>(v);
      }
  test::WhenModalShown([&](QWidget* modal) {
    auto* dialog = qobject_cast<ChartValueSetupDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->findChild<QComboBox*>("valueType")->isEnabled());
    EXPECT_EQ(dialog->findChild<FormulaEdit*>("formula")->StoredText(), formula);
    dialog->findChild<FormulaEdit*>("formula")->SetStoredText("close * 2");
    dialog->accept();
  });
  ASSERT_TRUE(RunEditChartValue(reopened, panel, index));
  const ChartValue* edited = CalculationOf(reopened->Chart(), "close * 2");
  ASSERT_NE(edited, nullptr);
  EXPECT_NEAR(reopened->Control()->pointValue(edited->seriesName, 7), 2 * DialogsClose(1, 6), 1e-9);
}

TEST_F(ChartDialogsTest, ValueSetupRefusalsAndAnAlternateVolume) {
  ChartWindow chart;
  ASSERT_EQ(InitChartWindow(nullptr, chart), 0);
  struct Case {
    std::string symbol;
    std::string text, title;
  } cases[] = {
      {"AA:A", "Symbols and Sectors cannot contain the following characters:\n\n     , ; | :", "Invalid Name"},
      {"ZZZ", "The entered Symbol or Sector was not found.", "Invalid Symbol or Sector"},
  };
  for (const Case& c : cases) {
    ChartValueSetupDialog dialog(chart, nullptr);
    dialog.findChild<QRadioButton*>("priceAlternate")->setChecked(true);
    dialog.findChild<QLineEdit*>("priceSymbol")->setText(QString::fromStdString(c.symbol));
    const size_t before = boxes_.Count();
    dialog.accept();
    EXPECT_NE(dialog.result(), QDialog::Accepted) << c.symbol;
    ASSERT_EQ(boxes_.Count(), before + 1);
    EXPECT_EQ(boxes_.Boxes().back().text, c.text);
    EXPECT_EQ(boxes_.Boxes().back().title, c.title);
  }

  // A volume value of another symbol opens with that symbol and keeps it.
  ChartValue volume = NewChartValue(1, chart.settings);
  volume.alternate = 1;
  volume.alternateText = "bbb";
  {
    ChartValueSetupDialog dialog(chart, &volume);
    EXPECT_TRUE(dialog.findChild<QRadioButton*>("volumeAlternate")->isChecked());
    EXPECT_FALSE(dialog.findChild<QRadioButton*>("volumeCurrent")->isChecked());
    EXPECT_TRUE(dialog.findChild<QLineEdit*>("volumeSymbol")->isEnabled());
    EXPECT_EQ(dialog.findChild<QLineEdit*>("volumeSymbol")->text(), "bbb");
    dialog.accept();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Value().kind, 1);
    EXPECT_EQ(dialog.Value().alternate, 1);
    EXPECT_EQ(dialog.Value().alternateText, "bbb");
  }

  // An indicator: the missing texts in order, the price ones on the Order Types tab.
  ChartValueSetupDialog dialog(chart, nullptr);
  dialog.findChild<QComboBox*>("valueType")->setCurrentIndex(3);
  auto* tabs = dialog.findChild<QTabWidget*>("indicatorTabs");
  dialog.accept();
  EXPECT_EQ(boxes_.Boxes().back().text, "An Entry String is required.");
  EXPECT_EQ(tabs->currentIndex(), 0);
  dialog.findChild<FormulaEdit*>("entryString")->SetStoredText("close > 12");
  dialog.findChild<FormulaEdit*>("exitPrice")->SetStoredText("  ");
  dialog.accept();
  EXPECT_EQ(boxes_.Boxes().back().text, "An Exit Price is required.");
  EXPECT_EQ(boxes_.Boxes().back().title, "Missing Exit Price");
  EXPECT_EQ(tabs->currentIndex(), 1);
  dialog.findChild<QComboBox*>("exitOrderType")->setCurrentIndex(2);
  dialog.findChild<FormulaEdit*>("exitPrice")->SetStoredText("low");
  dialog.accept();
  ASSERT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.Value().orderTypes, std::string("00\f0ref(open, 1)\f2low"));
  EXPECT_EQ(dialog.Value().entryColour, 0x00FF00);
  EXPECT_EQ(dialog.Value().buySellText, 1);
}

TEST_F(ChartDialogsTest, NotesSwitchAndColourCancel) {
  StoreNamedChart("Other");
  ChartWindowWidget* window = OpenNewChart();
  ASSERT_NE(window, nullptr);
  const std::string before = window->Chart().title;

  // Switch Chart: OK with nothing selected is refused; then the stored chart is loaded.
  test::WhenModalShown([&](QWidget* modal) {
    auto* dialog = qobject_cast<SwitchChartDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    dialog->accept();
    dialog->List()->setCurrentRow(0);
    dialog->accept();
  });
  ASSERT_TRUE(RunSwitchChart(window));
  EXPECT_EQ(boxes_.Boxes().at(0).text, "No chart is currently selected.");
  EXPECT_EQ(boxes_.Boxes().at(0).title, "No Selection");
  EXPECT_NE(before, window->Chart().title);
  EXPECT_EQ(window->windowTitle().toStdString(), "Chart - Other");
  EXPECT_TRUE(window->Chart().isStored);
  EXPECT_FALSE(window->Chart().isChanged);

  // Notes of a stored chart reach its row.
  test::WhenModalShown([&](QWidget* modal) {
    auto* dialog = qobject_cast<ChartNotesDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QPlainTextEdit*>("notes")->setPlainText("watch the gap");
    dialog->accept();
  });
  ASSERT_TRUE(RunChartNotes(window));
  ChartWindow stored;
  ASSERT_EQ(LoadChart(nullptr, "Other", stored), 0);
  EXPECT_EQ(stored.notes, "watch the gap");

  // Either chooser cancelled gives back the colour it was given.
  test::WhenModalShown([](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); });
  EXPECT_EQ(PickColor(window, 0x123456), 0x123456);
  test::WhenModalShown([](QWidget* modal) {
    modal->findChild<QPushButton*>("basic2")->click();
    static_cast<QDialog*>(modal)->reject();
  });
  EXPECT_EQ(PickPaletteColor(window, 0x800080), 0x800080);
  test::WhenModalShown([](QWidget* modal) {
    modal->findChild<QPushButton*>("basic2")->click();
    static_cast<QDialog*>(modal)->accept();
  });
  EXPECT_EQ(PickPaletteColor(window, 0x800080), 0x0000FF);
}

}  // namespace
}  // namespace mv

namespace mv {
namespace {

// The chart's right-click menu opens these dialogs once the chart windows are installed.
TEST_F(ChartDialogsTest, TheChartMenuOpensTheValueSettingsAndNotesDialogs) {
  ChartWindowWidget* window = OpenNewChart();
  ASSERT_NE(window, nullptr);
  ChartWidget* control = window->Control();
  const QPoint inPrices(control->width() / 3, (control->panelTop(0) + control->panelBottom(0)) / 2);
  std::unique_ptr<QMenu> menu(window->Menu()->MenuAt(inPrices, window));
  std::map<int, bool> enabled;
  for (QAction* a : menu->actions())
    if (!a->menu() && !a->isSeparator()) enabled[a->data().toInt()] = a->isEnabled();
  for (int command : {kMenuAddValue, kMenuNotes, kMenuSettings, kMenuSwitch}) EXPECT_TRUE(enabled[command]) << command;

  const std::string formula = "mov(close, 3, simple)";
  test::WhenModalShown([&](QWidget* modal) {
    auto* dialog = qobject_cast<ChartValueSetupDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QComboBox*>("valueType")->setCurrentIndex(2);
    dialog->findChild<FormulaEdit*>("formula")->SetStoredText(formula);
    dialog->accept();
  });
  window->Menu()->RunMenuCommand(kMenuAddValue, inPrices);
  const ChartValue* added = CalculationOf(window->Chart(), formula);
  ASSERT_NE(added, nullptr);
  const double average = (DialogsClose(1, kDialogBars - 3) + DialogsClose(1, kDialogBars - 2) +
                          DialogsClose(1, kDialogBars - 1)) / 3;
  EXPECT_NEAR(control->pointValue(added->seriesName, kDialogBars), average, 1e-9);

  test::WhenModalShown([&](QWidget* modal) {
    auto* dialog = qobject_cast<ChartNotesDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QPlainTextEdit*>("notes")->setPlainText("from the menu");
    dialog->accept();
  });
  window->Menu()->RunMenuCommand(kMenuNotes, inPrices);
  EXPECT_EQ(window->Chart().notes, "from the menu");

  // Chart Settings cancelled changes nothing; OK keeps the chart's values.
  test::WhenModalShown([](QWidget* modal) {
    ASSERT_NE(qobject_cast<ChartSettingsDialog*>(modal), nullptr);
    static_cast<QDialog*>(modal)->reject();
  });
  window->Chart().isChanged = false;
  window->Menu()->RunMenuCommand(kMenuSettings, inPrices);
  EXPECT_FALSE(window->Chart().isChanged);
  test::WhenModalShown([](QWidget* modal) { static_cast<QDialog*>(modal)->accept(); });
  window->Menu()->RunMenuCommand(kMenuSettings, inPrices);
  EXPECT_TRUE(window->Chart().isChanged);
  EXPECT_NEAR(control->pointValue(added->seriesName, kDialogBars), average, 1e-9);
}

}  // namespace
}  // namespace mv
