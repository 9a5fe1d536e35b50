// The chart window's context menu and drawing toolbar on the program's own databases: the menu
// a right click opens and what its items do (zoom, a trend line drawn, edited and deleted, panels
// added and deleted, "&Save Chart" on a new chart, the toolbar hidden), the cross-hair button,
// the chart saved as PNG, JPEG, GIF and bitmap files read back by independent readers, and the
// chart printed to a PDF file turned into a picture by poppler's pdftoppm.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <filesystem>
#include <memory>

#include "charts/ChartOpen.h"
#include "charts/ChartPanels.h"
#include "charts/ChartStore.h"
#include "charts/ui/ChartDialogs.h"
#include "charts/ui/ChartViewMenu.h"
#include "charts/ui/ChartWidget.h"
#include "charts/ui/ChartWindowWidget.h"
#include "core/AppState.h"
#include "core/Dates.h"
#include "db/ScopedDatabases.h"
#include "db/SecuritiesRecords.h"
#include "db/TableHandle.h"
#include "prices/PriceFile.h"
#include "shell/ProgramServices.h"
#include "shell/Startup.h"
#include "shell/SystemValues.h"
#include "support/QtModalDriver.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

class ChartViewMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The menu's dialogs start uninstalled, whatever an earlier case of the program installed.
    SetChartMenuDialogs({});
    StartupInProgress = 1;  // no tip over the window
    InstallProgramServices();
    ASSERT_EQ(OpenProgramDatabases(), 0);
    LoadSystemValues();
    // AAA with 300 daily bars.
    std::vector<Prices> bars(300);
    for (int i = 0; i < 300; ++i) {
      Prices& b = bars[static_cast<size_t>(i)];
      b.date = DayNumberToDateInt(DateIntToDayNumber(20230102) + i);
      b.close = 20 + i % 23;
      b.open = b.close - 0.5;
      b.high = b.close + 1;
      b.low = b.close - 1;
      b.volume = 1000 + i;
    }
    ASSERT_EQ(WritePriceFile(nullptr, 1, "AAA", bars.data(), 300, 0), 0);
    SecurityRecord row{};
    row.ident = 1;
    test::Text(row.symbol, "AAA");
    row.category = 1;
    row.exchange = 1;
    row.firstdate = bars.front().date;
    row.lastdate = bars.back().date;
    test::Put(SecuritiesDb, row);
    window_ = std::make_unique<ChartWindowWidget>(nullptr, std::vector<OpenWindowTitle>{}, QSize(900, 600));
    window_->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    window_.reset();
    SetChartMenuDialogs({});
    ShutDownProgram();
    ProgramClosing = 0;
    StartupInProgress = 0;
  }
  ChartWidget& Control() { return *window_->Control(); }
  ChartViewMenu& Menu() { return *window_->Menu(); }
  // A point in the middle of a panel of the control.
  QPoint InPanel(int panel) {
    return {Control().width() / 3, (Control().panelTop(panel) + Control().panelBottom(panel)) / 2};
  }
  QPoint Outside() { return {Control().width() / 3, Control().height() - 3}; }
  // The enabled state of each command of the menu for a click at a point.
  std::map<int, bool> Enabled(QPoint at) {
    std::unique_ptr<QMenu> menu(Menu().MenuAt(at, window_.get()));
    std::map<int, bool> enabled;
    std::function<void(QMenu*)> walk = [&](QMenu* m) {
      for (QAction* a : m->actions()) {
        if (a->menu()) walk(a->menu());
        else if (!a->isSeparator()) enabled[a->data().toInt()] = a->isEnabled();
      }
    };
    walk(menu.get());
    return enabled;
  }
  void DrawTrendLine(int fromRecord, int toRecord, int fromY, int toY) {
    Menu().RunMenuCommand(17, InPanel(0));  // "&Trend Line"
    const QSize size = Control().size();
    const QPoint from(Control().recordX(fromRecord, size), fromY), to(Control().recordX(toRecord, size), toY);
    QTest::mousePress(&Control(), Qt::LeftButton, {}, from);
    QTest::mouseMove(&Control(), to);
    QTest::mouseRelease(&Control(), Qt::LeftButton, {}, to);
  }

  test::TestDataFolder folder_;
  test::RecordingMessageBox boxes_;
  std::unique_ptr<ChartWindowWidget> window_;
};

TEST_F(ChartViewMenuTest, RightClickOpensTheMenuOfThePanelAndZoomsIn) {
  ASSERT_EQ(Control().panelCount(), 1);  // the prices alone
  ASSERT_EQ(Control().recordsInView(), 100);
  // The price series selected by a click on a close: one panel of one value keeps it.
  const QSize size = Control().size();
  const int record = Control().lastVisible() - 5;
  QTest::mouseClick(&Control(), Qt::LeftButton, {},
                    QPoint(Control().recordX(record, size), Control().valueY(0, Control().pointValue("AAA.CLOSE", record), size)));
  ASSERT_EQ(Menu().ContextAt(InPanel(0)).selectionState, 1);
  auto enabled = Enabled(InPanel(0));
  for (int command : {int(kMenuDeleteValue), int(kMenuPanelUp), int(kMenuPanelDown), int(kMenuDeletePanel)}) {
    EXPECT_FALSE(enabled[command]) << command;
  }
  // Without the value dialogs installed, their items are greyed; installed, offered.
  EXPECT_FALSE(enabled[kMenuEditValue]);
  EXPECT_FALSE(enabled[kMenuAddValue]);
  ChartMenuDialogs dialogs;
  dialogs.valueSetup = [](QWidget*, ChartWindow&, const ChartValue*, int) { return std::optional<ChartValue>(); };
  SetChartMenuDialogs(dialogs);
  EXPECT_TRUE(Enabled(InPanel(0))[kMenuEditValue]);
  EXPECT_TRUE(Enabled(InPanel(0))[kMenuAddValue]);

  // A panel added below: the top panel can go down and be deleted, not go up.
  Menu().RunMenuCommand(kMenuPanelBelow, InPanel(0));
  ASSERT_EQ(Control().panelCount(), 2);
  enabled = Enabled(InPanel(0));
  EXPECT_FALSE(enabled[kMenuPanelUp]);
  EXPECT_TRUE(enabled[kMenuPanelDown]);
  EXPECT_TRUE(enabled[kMenuDeletePanel]);
  EXPECT_TRUE(enabled[kMenuSaveImage]);
  EXPECT_TRUE(enabled[17]);
  enabled = Enabled(InPanel(1));
  EXPECT_TRUE(enabled[kMenuPanelUp]);
  EXPECT_FALSE(enabled[kMenuPanelDown]);
  // Below every panel (the date axis).
  enabled = Enabled(Outside());
  for (int command : {kMenuAddValue, kMenuEditValue, kMenuDeleteValue, kMenuPanelUp, kMenuPanelDown, kMenuDeletePanel}) {
    EXPECT_FALSE(enabled[command]) << command;
  }
  for (int command : {int(kMenuZoomIn), 17, int(kMenuSave), int(kMenuSaveImage), int(kMenuPrint), int(kMenuToolbar)}) {
    EXPECT_TRUE(enabled[command]) << command;
  }

  // A real right click: the menu opens over the chart; "Zoom &In" takes a quarter of the view.
  QTimer::singleShot(0, [] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    for (QAction* a : menu->actions()) {
      if (a->text() == "Zoom &In") menu->setActiveAction(a);
    }
    QTest::keyClick(menu, Qt::Key_Return);
  });
  QContextMenuEvent event(QContextMenuEvent::Mouse, InPanel(0), Control().mapToGlobal(InPanel(0)));
  QApplication::sendEvent(&Control(), &event);
  EXPECT_EQ(Control().recordsInView(), 75);
  EXPECT_EQ(window_->Chart().settings.visibleBars, 75);
  EXPECT_EQ(window_->ScrollBar()->maximum(), 300 - 75);
  // "Zoom Out &Full" shows every record and leaves -1 bars.
  Menu().RunMenuCommand(kMenuZoomAll, InPanel(0));
  EXPECT_EQ(Control().recordsInView(), 300);
  EXPECT_EQ(window_->Chart().settings.visibleBars, -1);
}

TEST_F(ChartViewMenuTest, TrendLineFromTheMenuIsDrawnRecolouredAndDeleted) {
  ChartWindow& chart = window_->Chart();
  chart.isChanged = false;
  DrawTrendLine(Control().firstVisible() + 10, Control().firstVisible() + 60, 60, 140);
  ASSERT_EQ(Control().drawings().size(), 1u);
  const ChartValue& value = chart.panels[0].values.back();
  ASSERT_EQ(value.kind, 4);
  const std::string key = value.seriesName;
  EXPECT_EQ(Control().drawings()[0].key, key);
  EXPECT_EQ(Control().drawings()[0].colour, chart.settings.lineStudyColour);
  // Selected by a click, it is the menu's selection (state 2): Edit opens "Line Study Settings".
  const auto shape = Control().drawingShape(Control().drawings()[0], Control().size());
  const QPoint on((shape[0].x1 + shape[0].x2) / 2, (shape[0].y1 + shape[0].y2) / 2);
  QTest::mouseClick(&Control(), Qt::LeftButton, {}, on);
  EXPECT_EQ(Menu().ContextAt(InPanel(0)).selectionState, 2);
  EXPECT_TRUE(Enabled(InPanel(0))[kMenuEditValue]);
  test::WhenModalShown([](QWidget* dialog) {
    EXPECT_EQ(dialog->windowTitle().toStdString(), "Line Study Settings");
    auto* settings = qobject_cast<LineStudySettingsDialog*>(dialog);
    ASSERT_NE(settings, nullptr);
    settings->SetColour(0x0000FFFF);
    settings->accept();
  });
  Menu().RunMenuCommand(kMenuEditValue, InPanel(0));
  EXPECT_EQ(Control().drawingSetting(kDrawingLineStudy, key), 0x0000FFFF);
  EXPECT_EQ(Control().renderImage(Control().size()).pixelColor(on), QColor(255, 255, 0));
  // Reloading the series (another panel added) keeps it.
  Menu().RunMenuCommand(kMenuPanelBelow, InPanel(0));
  EXPECT_EQ(chart.panels.size(), 2u);
  EXPECT_TRUE(chart.isChanged);
  ASSERT_EQ(Control().drawings().size(), 1u);
  chart.isChanged = false;
  // Delete: no question, the drawing and its value go, the chart stays unchanged.
  const auto moved = Control().drawingShape(Control().drawings()[0], Control().size());
  const QPoint onNow((moved[0].x1 + moved[0].x2) / 2, (moved[0].y1 + moved[0].y2) / 2);
  QTest::mouseClick(&Control(), Qt::LeftButton, {}, onNow);
  ASSERT_TRUE(Control().seriesSelected(key));
  const size_t boxes = boxes_.Count();
  Menu().RunMenuCommand(kMenuDeleteValue, InPanel(0));
  EXPECT_TRUE(Control().drawings().empty());
  EXPECT_EQ(boxes_.Count(), boxes);
  for (const ChartValue& v : chart.panels[0].values) EXPECT_NE(v.seriesName, key);
  EXPECT_FALSE(chart.isChanged);
  EXPECT_NE(Control().renderImage(Control().size()).pixelColor(onNow), QColor(255, 255, 0));
}

TEST_F(ChartViewMenuTest, PanelsToolbarCrossHairsAndSavingTheChart) {
  ChartWindow& chart = window_->Chart();
  Menu().RunMenuCommand(kMenuPanelAbove, InPanel(0));
  ASSERT_EQ(chart.panels.size(), 2u);
  EXPECT_TRUE(chart.panels[0].values.empty());
  // Delete Panel asks; the last panel cannot go.
  boxes_.Answer(IDYES);
  Menu().RunMenuCommand(kMenuDeletePanel, InPanel(1));
  ASSERT_EQ(chart.panels.size(), 1u);
  EXPECT_EQ(Control().panelCount(), 1);
  EXPECT_FALSE(Enabled(InPanel(0))[kMenuDeletePanel]);
  Menu().RunMenuCommand(kMenuDeletePanel, InPanel(0));  // greyed: nothing happens
  EXPECT_EQ(boxes_.Boxes().back().text, "Are you sure you want to delete the selected panel?");

  // The toolbar: shown left of the chart; the menu item hides it and the chart takes its place.
  QToolBar* toolbar = Menu().Toolbar();
  EXPECT_TRUE(toolbar->isVisible());
  EXPECT_GT(Control().x(), toolbar->x());
  Menu().RunMenuCommand(kMenuToolbar, InPanel(0));
  EXPECT_FALSE(toolbar->isVisible());
  EXPECT_EQ(Control().x(), 0);
  std::unique_ptr<QMenu> menu(Menu().MenuAt(InPanel(0), window_.get()));
  bool show = false;
  for (QAction* a : menu->actions()) show = show || a->text() == "Show Line Study Toolbar";
  EXPECT_TRUE(show);
  Menu().RunMenuCommand(kMenuToolbar, InPanel(0));
  EXPECT_TRUE(toolbar->isVisible());
  // The cross-hair button turns them on and off and shows their state.
  QAction* cross = Menu().ToolAction(kToolCrossHairs);
  ASSERT_NE(cross, nullptr);
  EXPECT_EQ(cross->toolTip().toStdString(), "Display Cross Hairs");
  cross->trigger();
  EXPECT_TRUE(Control().crossHairs());
  EXPECT_TRUE(cross->isChecked());
  // Turned off by the control itself: the button follows.
  Control().setCrossHairs(false);
  QTRY_VERIFY_WITH_TIMEOUT(!cross->isChecked(), 5000);
  EXPECT_EQ(Menu().ToolAction(50013)->toolTip().toStdString(), "Draw Standard Error Channels");

  // "&Save Chart" on a chart never saved asks for a name as "&Save Chart As..." does.
  ASSERT_FALSE(chart.isStored);
  test::WhenModalShown([](QWidget* dialog) {
    EXPECT_EQ(dialog->windowTitle().toStdString(), "Save Chart As . . .");
    dialog->findChild<QLineEdit*>("chartName")->setText("Menu Saved");
    QMetaObject::invokeMethod(dialog, "accept");
  });
  chart.isChanged = true;
  Menu().RunMenuCommand(kMenuSave, InPanel(0));
  EXPECT_TRUE(chart.isStored);
  EXPECT_FALSE(chart.isChanged);
  EXPECT_EQ(window_->windowTitle().toStdString(), "Chart - Menu Saved");
  ChartWindow stored;
  LoadChart(nullptr, "Menu Saved", stored);
  EXPECT_EQ(stored.panels.size(), 1u);
}

// The width and height a GIF file's screen descriptor gives, read by giflib.
QSize ViewMenuGifSize(const QString& path) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.toLocal8Bit().constData(), &error);
  if (!gif) return {};
  const QSize size(gif->SWidth, gif->SHeight);
  DGifCloseFile(gif, &error);
  return size;
}

TEST_F(ChartViewMenuTest, ChartImagesAreWrittenInTheFormatOfTheirName) {
  QTemporaryDir dir;
  const QSize size = Control().outputSize();
  ASSERT_EQ(size, Control().size());
  struct ImageCase {
    const char* name;
    const char* reader;  // the format QImage must recognise, by content
    QByteArray magic;
  };
  const ImageCase cases[] = {{"chart.png", "png", QByteArray("\x89PNG", 4)},
                             {"chart.JPG", "jpeg", QByteArray("\xFF\xD8\xFF", 3)},
                             {"chart.gif", "gif", QByteArray("GIF8")},
                             {"chart.bmp", "bmp", QByteArray("BM")},
                             {"chart.jpeg", "bmp", QByteArray("BM")}};
  for (const ImageCase& c : cases) {
    const QString path = dir.filePath(c.name);
    // Through "Save Chart To File..."; the GIF twice, the second time over the first.
    const int rounds = std::string(c.reader) == "gif" ? 2 : 1;
    for (int round = 0; round < rounds; ++round) {
      test::WhenModalShown([path, round](QWidget* dialog) {
        auto* files = qobject_cast<QFileDialog*>(dialog);
        ASSERT_NE(files, nullptr);
        EXPECT_EQ(files->windowTitle().toStdString(), "Save Chart To File...");
        EXPECT_EQ(files->nameFilters(),
                  QStringList({"JPEG (*.jpg)", "GIF (*.gif)", "Bitmap (*.bmp)", "All Files (*.*)"}));
        // The name typed into the dialog's name box.
        auto* nameEdit = files->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(nameEdit, nullptr);
        nameEdit->setText(path);
        // It asks before overwriting a file (the question is Qt's own; the test answers it by
        // turning it off).
        EXPECT_FALSE(files->testOption(QFileDialog::DontConfirmOverwrite));
        EXPECT_EQ(files->acceptMode(), QFileDialog::AcceptSave);
        if (round == 1) files->setOption(QFileDialog::DontConfirmOverwrite);
        QMetaObject::invokeMethod(files, "accept");
      });
      Menu().RunMenuCommand(kMenuSaveImage, Outside());
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.name;
    EXPECT_TRUE(file.read(8).startsWith(c.magic)) << c.name;
    file.close();
    QImage image;
    ASSERT_TRUE(image.load(path, c.reader)) << c.name;
    EXPECT_EQ(image.size(), size) << c.name;
    if (std::string(c.reader) == "gif") {
      EXPECT_EQ(ViewMenuGifSize(path), size);
    }
  }
  // Only the files chosen: no temporary file left in their folder or in the data folder.
  QStringList names = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
  EXPECT_EQ(names, QStringList({"chart.JPG", "chart.bmp", "chart.gif", "chart.jpeg", "chart.png"}));
  EXPECT_FALSE(std::filesystem::exists(folder_.Path() + "~temp1.bmp"));
  EXPECT_EQ(boxes_.Count(), 0u);

  // A folder that does not exist: the failure is told and nothing is written.
  const QString missing = dir.filePath("missing/chart.gif");
  EXPECT_FALSE(SaveChartImageAs(window_.get(), Control(), missing.toStdString()));
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].title, "Save Chart To File...");
  EXPECT_EQ(boxes_.Boxes()[0].text, "The chart image could not be saved to \"" + missing.toStdString() + "\".");
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 5);
}

TEST_F(ChartViewMenuTest, PrintedChartIsAPageWithTheChartOnIt) {
  QTemporaryDir dir;
  const QString pdf = dir.filePath("chart.pdf");
  test::WhenModalShown([pdf](QWidget* dialog) {
    auto* print = qobject_cast<QPrintDialog*>(dialog);
    ASSERT_NE(print, nullptr);
    // The dialog's own choice of printer: a PDF file of that name.
    auto* printers = print->findChild<QComboBox*>("printers");
    auto* fileName = print->findChild<QLineEdit*>("filename");
    ASSERT_NE(printers, nullptr);
    ASSERT_NE(fileName, nullptr);
    const int pdfRow = printers->findText("PDF", Qt::MatchContains);
    ASSERT_GE(pdfRow, 0);
    printers->setCurrentIndex(pdfRow);
    fileName->setText(pdf);
    print->accept();
  });
  Menu().RunMenuCommand(kMenuPrint, InPanel(0));
  ASSERT_TRUE(QFile::exists(pdf));
  QProcess render;
  render.start("pdftoppm", {"-r", "40", "-png", "-singlefile", pdf, dir.filePath("page")});
  ASSERT_TRUE(render.waitForFinished(20000));
  ASSERT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();
  QImage page(dir.filePath("page.png"));
  ASSERT_FALSE(page.isNull());
  // One landscape page; the chart (dark background) fills most of it in the chart's proportions.
  EXPECT_GT(page.width(), page.height());
  QRect dark;
  for (int y = 0; y < page.height(); ++y) {
    for (int x = 0; x < page.width(); ++x) {
      if (qGray(page.pixel(x, y)) < 64) dark |= QRect(x, y, 1, 1);
    }
  }
  ASSERT_FALSE(dark.isEmpty());
  EXPECT_GT(dark.width(), page.width() * 3 / 5);
  const double chartRatio = double(Control().width()) / Control().height();
  EXPECT_NEAR(double(dark.width()) / dark.height(), chartRatio, 0.1);
}

}  // namespace
}  // namespace mv
