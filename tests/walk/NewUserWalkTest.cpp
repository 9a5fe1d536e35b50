// A new user's walk through the whole program, started in this process as the program's main()
// starts it, over a fresh demo installation: prices imported from a folder of ASCII files, a new
// strategy set up and run, its row read in the Results Listing, its chart and its Detailed
// Analysis opened and the analysis printed to a PDF file, a signal setup of the strategy run for
// the last day of prices, a position recorded in the Portfolio Manager, and a backup restored
// after the strategy was deleted. Every step goes through the real menu commands, windows and
// dialogs (filled through their widgets' object names, OK clicked) and waits for each queued job
// on its condition; message boxes are answered through the program's message-box handler.
//
// Each step saves a picture of its window into the folder MV_WALK_PICTURES names (a temporary
// folder without it) and checks that it is not blank.
//
// The clock is the test's own: a fixed Friday, so that the demo's generated prices and the
// imported files end on the same trading day whatever day the test runs.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPrintDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QTabBar>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "DemoInstallation.h"
#include "analysis/ReportDisplay.h"
#include "charts/ChartRecord.h"
#include "charts/ChartRefresh.h"
#include "charts/ui/ChartWindowWidget.h"
#include "core/AppState.h"
#include "core/Clock.h"
#include "core/Dates.h"
#include "core/FixedText.h"
#include "core/JobControl.h"
#include "core/MessageBox.h"
#include "core/ui/DateEdit.h"
#include "db/DatabaseLock.h"
#include "db/ResultsRecords.h"
#include "db/SecuritiesRecords.h"
#include "db/TableRows.h"
#include "exchange/BackupRestore.h"
#include "jobs/JobQueue.h"
#include "jobs/JobsFixture.h"
#include "prices/PriceFile.h"
#include "program/ui/ProgramParts.h"
#include "results/ListingCommands.h"
#include "results/ui/ResultsListingMenu.h"
#include "results/ui/ResultsListingWindow.h"
#include "setups/Strategies.h"
#include "shell/MainFrameLogic.h"
#include "shell/Startup.h"
#include "shell/ui/MainFrame.h"
#include "signals/PortfolioListings.h"
#include "signals/ui/DailySignalsWindow.h"
#include "signals/ui/PortfolioManagerWindow.h"
#include "support/QtModalDriver.h"
#include "support/QtTestMain.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"
#include "viewer/AnalysisReports.h"
#include "viewer/ui/AnalysisReportPrint.h"
#include "viewer/ui/AnalysisWindow.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

// A Friday afternoon, and a tick that runs with the real one.
class WalkClock final : public Clock {
 public:
  WalkClock() { SetClock(this); }
  ~WalkClock() override { SetClock(nullptr); }
  LocalTime Now() override { return {2024, 3, 15, 14, 2, 7, 0, 5}; }
  uint32_t TickMs() override {
    const auto real =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_);
    return 1000 + static_cast<uint32_t>(real.count());
  }

 private:
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

constexpr DateInt kWalkLastDay = 20240315;
const char* const kWalkSymbols[] = {"WLKA", "WLKB", "WLKC"};
constexpr int kWalkBars = 320;
const char* const kWalkStrategy = "Walk Crossover";
const char* const kWalkEntry = "mov(close, 5, s) > mov(close, 20, s)";
const char* const kWalkExit = "mov(close, 5, s) < mov(close, 20, s)";
const char* const kWalkSignals = "Walk Signals";
const char* const kWalkPortfolio = "Walk Portfolio";

// The bound of every wait: it only catches a step that never ends. A job takes seconds, several
// times that under a sanitizer on a busy machine.
constexpr int kWalkBoundMs = 240000;

// One bar of the ASCII files.
struct WalkBar {
  DateInt date = 0;
  double open = 0, high = 0, low = 0, close = 0;
  long volume = 0;
};

// `count` weekdays ending on `last`, oldest first.
std::vector<DateInt> WalkWeekdays(DateInt last, int count) {
  std::vector<DateInt> days;
  DayNumber day = DateIntToDayNumber(last);
  while (static_cast<int>(days.size()) < count) {
    const DateInt date = DayNumberToDateInt(day);
    const std::chrono::year_month_day ymd{std::chrono::year{date / 10000},
                                          std::chrono::month{static_cast<unsigned>(date / 100 % 100)},
                                          std::chrono::day{static_cast<unsigned>(date % 100)}};
    const unsigned weekday = std::chrono::weekday{std::chrono::sys_days{ymd}}.c_encoding();
    if (weekday != 0 && weekday != 6) days.insert(days.begin(), date);
    --day;
  }
  return days;
}

// A swinging series with a drift, so that a 5/20 day crossover trades every few weeks.
std::vector<WalkBar> WalkSeries(int which) {
  std::vector<WalkBar> bars;
  double previous = 40.0 + 10 * which;
  int i = 0;
  for (DateInt date : WalkWeekdays(kWalkLastDay, kWalkBars)) {
    WalkBar bar;
    bar.date = date;
    bar.close = std::round((40.0 + 10 * which + 6 * std::sin(i / (7.0 + which)) + 0.03 * i) * 100) / 100;
    bar.open = previous;
    bar.high = std::max(bar.open, bar.close) + 0.4;
    bar.low = std::min(bar.open, bar.close) - 0.4;
    bar.volume = 100000 + 100 * i;
    bars.push_back(bar);
    previous = bar.close;
    ++i;
  }
  return bars;
}

// A folder of one comma-delimited file per symbol: date (YYYYMMDD), open, high, low, close, volume.
void WriteWalkPriceFiles(const fs::path& folder) {
  fs::create_directories(folder);
  for (int s = 0; s < 3; ++s) {
    std::ofstream file(folder / (std::string(kWalkSymbols[s]) + ".csv"));
    char line[160];
    for (const WalkBar& bar : WalkSeries(s)) {
      std::snprintf(line, sizeof line, "%d,%.2f,%.2f,%.2f,%.2f,%ld\n", bar.date, bar.open, bar.high, bar.low,
                    bar.close, bar.volume);
      file << line;
    }
  }
}

// How many colours a picture holds (counting stops at `enough`).
int WalkColours(const QImage& image, int enough) {
  QSet<QRgb> seen;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      seen.insert(image.pixel(x, y));
      if (seen.size() >= enough) return enough;
    }
  }
  return static_cast<int>(seen.size());
}

// How many pixels of a picture are of exactly this colour.
int WalkPixelsOf(const QImage& image, QRgb colour) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) count += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
  }
  return count;
}

// The text of a PDF file as pdftotext reads it, lines kept in their layout.
std::string PdfText(const fs::path& pdf) {
  const fs::path out = pdf.string() + ".txt";
  const std::string command = "pdftotext -layout '" + pdf.string() + "' '" + out.string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream file(out);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

template <typename T>
T* WalkChild(QWidget* parent, const char* name) {
  T* child = parent ? parent->findChild<T*>(QString::fromLatin1(name)) : nullptr;
  EXPECT_NE(child, nullptr) << "no " << name << " in "
                            << (parent ? parent->objectName().toStdString() : "nothing");
  return child;
}

// Chooses the entry of that text; false when the combo has none.
bool WalkChoose(QComboBox* combo, const QString& text) {
  const int at = combo ? combo->findText(text) : -1;
  EXPECT_GE(at, 0) << text.toStdString() << " is not offered";
  if (at < 0) return false;
  combo->setCurrentIndex(at);
  return true;
}

// Types a text into an edit as the user does: the edit's textEdited follows.
void WalkType(QLineEdit* edit, const QString& text) {
  if (!edit) return;
  edit->setText(text);
  emit edit->textEdited(text);
}

void WalkClick(QWidget* parent, const char* name) {
  if (auto* button = WalkChild<QAbstractButton>(parent, name)) button->click();
}

class NewUserWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString named = qEnvironmentVariable("MV_WALK_PICTURES");
    pictures_ = named.isEmpty() ? fs::path(scratch_.str()) / "pictures" : fs::path(named.toStdString());
    fs::create_directories(pictures_);
  }
  void TearDown() override {
    // A failed step may leave a dialog open: it is closed so that the program can end.
    CloseModals();
    if (frame_) {
      StopChartsThread();
      ShutDownProgram();
      frame_.reset();
    }
    SetMessageBoxHandler({});
    test::ClearJobState();
    ProgramClosing = 0;
    StartupInProgress = 0;
  }

  // The program's start as main() makes it, over a demo installation made first as mvdemo makes it.
  void StartProgram(bool makeDemo) {
    if (makeDemo) {
      ASSERT_EQ(OpenProgramDatabases(), 0);
      ASSERT_EQ(demo::MakeDemoInstallation(), 0);
      CloseProgramDatabases();
    }
    ASSERT_EQ(OpenProgramDatabases(), 0);
    // The start-up steps start the charts thread (a hook of the program's parts).
    ASSERT_EQ(RunStartupSteps(), 0);
    ASSERT_TRUE(ChartsThreadRunning());
    frame_ = std::make_unique<MainFrame>("Morvelandium - Main");
    frame_->resize(1200, 760);
    bool unheld = false;
    ASSERT_EQ(StartProgramThreads(&unheld), 0);
    frame_->show();
    FinishStartup();
    Settle();
  }

  // The answer the program's message-box handler gives to a box of that title (first text match
  // wins); boxes of other titles get their default answer. Every box is recorded.
  void AnswerBoxes(std::vector<std::pair<std::string, int>> answers) {
    std::lock_guard lock(boxMutex_);
    answers_ = std::move(answers);
  }
  void InstallBoxHandler() {
    SetMessageBoxHandler([this](const MessageBoxRequest& box) {
      std::lock_guard lock(boxMutex_);
      seenBoxes_.push_back(box.title + ": " + box.text);
      for (const auto& [title, answer] : answers_) {
        if (box.title == title) return answer;
      }
      return DefaultMessageBoxAnswer(box.flags);
    });
  }
  std::vector<std::string> SeenBoxes() {
    std::lock_guard lock(boxMutex_);
    return seenBoxes_;
  }

  // Runs `action` on the modal dialog of that object name (any, when empty) once it is shown
  // (polled from the event loop, so also from inside the loop of a dialog that opened it).
  void WhenShown(const char* name, std::function<void(QWidget*)> action) {
    auto* timer = new QTimer(qApp);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    timer->setInterval(10);
    const QString wanted = QString::fromLatin1(name);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, clock, action, wanted] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal && modal->isVisible() && (wanted.isEmpty() || modal->objectName() == wanted)) {
        timer->stop();
        timer->deleteLater();
        action(modal);
      } else if (clock->elapsed() > kWalkBoundMs) {
        timer->stop();
        timer->deleteLater();
        ADD_FAILURE() << wanted.toStdString() << " was never shown";
      }
    });
    timer->start();
  }

  // Posts a menu command to the main window, drives the modal dialog it opens and waits until
  // no dialog is open any more.
  void CommandDialog(int command, const char* name, std::function<void(QWidget*)> action) {
    auto ran = std::make_shared<bool>(false);
    WhenShown(name, [ran, action](QWidget* dialog) {
      action(dialog);
      *ran = true;
    });
    PostMainCommand(command);
    const bool done = test::ProcessEventsUntil(
        [&] { return *ran && QApplication::activeModalWidget() == nullptr; }, kWalkBoundMs);
    EXPECT_TRUE(done) << "the dialog of command " << command
                      << " did not end; message boxes so far: " << ::testing::PrintToString(SeenBoxes());
    if (!done) CloseModals();
  }

  static void CloseModals() {
    for (int i = 0; i < 20 && QApplication::activeModalWidget(); ++i) {
      if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
        dialog->reject();
      else
        QApplication::activeModalWidget()->close();
      QApplication::processEvents();
    }
  }

  // Delivers what is posted to the window thread by now, and what that posts in turn.
  static void Settle() {
    for (int i = 0; i < 3; ++i) {
      QCoreApplication::sendPostedEvents();
      QApplication::processEvents();
    }
  }

  // The controller has run every queued job.
  static bool WaitForJobs() {
    const bool idle = test::ProcessEventsUntil(
        [] { return ListJobQueueKeys().empty() && JobRunning.load() == 0; }, kWalkBoundMs);
    EXPECT_TRUE(idle) << "the queued jobs did not end";
    Settle();  // what the jobs posted before they ended arrives
    return idle;
  }

  template <typename T>
  T* MdiChild() const {
    for (QMdiSubWindow* sub : frame_->MdiClient()->subWindowList()) {
      if (auto* widget = dynamic_cast<T*>(sub->widget())) return widget;
    }
    return nullptr;
  }
  template <typename T>
  T* WaitForMdiChild() const {
    T* found = nullptr;
    EXPECT_TRUE(test::ProcessEventsUntil([&] { return (found = MdiChild<T>()) != nullptr; }, kWalkBoundMs));
    return found;
  }

  // Saves the picture of a step's window and checks it is not blank; returns it.
  QImage Picture(QWidget* window, const std::string& step) {
    if (!window) {
      ADD_FAILURE() << "no window to picture for " << step;
      return {};
    }
    QImage image = window->grab().toImage();
    char number[16];
    std::snprintf(number, sizeof number, "%02d-", ++pictureCount_);
    const fs::path file = pictures_ / (number + step + ".png");
    EXPECT_TRUE(image.save(QString::fromStdString(file.string()), "PNG")) << file;
    EXPECT_GE(WalkColours(image, 8), 8) << step << ": the picture is blank";
    return image;
  }

  // The ident of the strategy of that name; 0 when there is none.
  static int32_t StrategyIdent(const std::string& name) {
    for (const auto& setup : ListStrategies(true)) {
      if (FixedText(setup->name) == name) return setup->ident;
    }
    return 0;
  }

  test::TempDir scratch_;
  test::TestDataFolder folder_;
  WalkClock clock_;
  fs::path pictures_;
  int pictureCount_ = 0;
  std::unique_ptr<MainFrame> frame_;
  std::mutex boxMutex_;
  std::vector<std::pair<std::string, int>> answers_;
  std::vector<std::string> seenBoxes_;
};

TEST_F(NewUserWalk, FromImportToRestore) {
  InstallProgramParts();
  InstallBoxHandler();
  StartProgram(true);
  ASSERT_TRUE(frame_);
  Picture(frame_.get(), "main");

  // 1. Import Prices: the ASCII source, the folder, the record layout, OK.
  const fs::path asciiFolder = fs::path(scratch_.str()) / "ascii";
  WriteWalkPriceFiles(asciiFolder);
  CommandDialog(CMD_IMPORT_PRICES, "importPricesDialog", [&](QWidget* dialog) {
    if (!WalkChoose(WalkChild<QComboBox>(dialog, "sourceCombo"), "ASCII Format")) return;
    QWidget* page = WalkChild<QWidget>(dialog, "asciiPage");
    if (auto* edit = WalkChild<QLineEdit>(page, "directoryEdit"))
      edit->setText(QString::fromStdString(asciiFolder.string()));
    WalkChoose(WalkChild<QComboBox>(page, "delimiterCombo"), "Comma");
    WalkChoose(WalkChild<QComboBox>(page, "symbolCombo"), "From Filename");
    auto* available = WalkChild<QListWidget>(page, "availableFields");
    for (const char* field : {"Date YMD", "Open Price", "High Price", "Low Price", "Close Price", "Volume"}) {
      const QList<QListWidgetItem*> found =
          available ? available->findItems(field, Qt::MatchExactly) : QList<QListWidgetItem*>{};
      EXPECT_EQ(found.size(), 1) << field;
      if (found.size() != 1) return;
      available->setCurrentItem(found.front());
      WalkClick(page, "moveInButton");
    }
    Picture(dialog, "import-prices");
    WalkClick(dialog, "okButton");
  });
  WaitForJobs();
  {
    // Each file became a security whose price file holds the file's bars.
    std::map<std::string, int32_t> imported;
    {
      DatabaseLockGuard lock;
      SecurityRecord row{};
      ForEachTableRow(&SecuritiesDb, TABLE_SYM, &row, [&] {
        const std::string symbol(FixedText(row.symbol));
        for (const char* walk : kWalkSymbols) {
          if (symbol == walk) imported[symbol] = row.ident;
        }
        return true;
      });
    }
    ASSERT_EQ(imported.size(), 3u);
    for (int s = 0; s < 3; ++s) {
      const std::vector<WalkBar> expected = WalkSeries(s);
      std::vector<Prices> bars(expected.size() + 16);
      const int n = ReadPriceFile(nullptr, imported[kWalkSymbols[s]], nullptr, bars.data(),
                                  static_cast<int>(bars.size()), PERIOD_DAILY, nullptr);
      ASSERT_EQ(n, kWalkBars) << kWalkSymbols[s];
      for (int i = 0; i < n; ++i) {
        const WalkBar& want = expected[static_cast<size_t>(i)];
        const Prices& got = bars[static_cast<size_t>(i)];
        ASSERT_EQ(got.date, want.date) << kWalkSymbols[s] << " bar " << i;
        EXPECT_NEAR(got.open, want.open, 1e-4);
        EXPECT_NEAR(got.high, want.high, 1e-4);
        EXPECT_NEAR(got.low, want.low, 1e-4);
        EXPECT_NEAR(got.close, want.close, 1e-4);
        EXPECT_EQ(got.volume, want.volume);
      }
    }
  }
  ASSERT_FALSE(HasFailure()) << "the import failed; boxes: " << ::testing::PrintToString(SeenBoxes());

  // 2. A new strategy through the Strategies Listing's Add, then Run Combinations of it.
  CommandDialog(CMD_STRATEGY_SETUPS, "strategies", [&](QWidget* listing) {
    WhenShown("strategySetup", [&](QWidget* setup) {
      if (auto* name = WalkChild<QLineEdit>(setup, "c1017")) name->setText(kWalkStrategy);
      if (auto* entry = WalkChild<QPlainTextEdit>(setup, "c1019")) entry->setPlainText(kWalkEntry);
      if (auto* exit = WalkChild<QPlainTextEdit>(setup, "c1020")) exit->setPlainText(kWalkExit);
      Picture(setup, "strategy-setup");
      WalkClick(setup, "okButton");
    });
    WalkClick(listing, "addButton");
    auto* list = WalkChild<QListWidget>(listing, "c1014");
    EXPECT_TRUE(list && !list->findItems(kWalkStrategy, Qt::MatchExactly).isEmpty());
    Picture(listing, "strategies");
    WalkClick(listing, "closeButton");
  });
  const int32_t strategy = StrategyIdent(kWalkStrategy);
  ASSERT_NE(strategy, 0) << ::testing::PrintToString(SeenBoxes());

  CommandDialog(CMD_RUN_COMBINATIONS, "run-combinations", [&](QWidget* dialog) {
    WalkClick(dialog, "typeStrategy");
    WalkChoose(WalkChild<QComboBox>(dialog, "setupCombo"), kWalkStrategy);
    WalkChoose(WalkChild<QComboBox>(dialog, "sectorCombo"), "[All Securities]");
    Picture(dialog, "run-combinations");
    WalkClick(dialog, "startButton");
  });
  WaitForJobs();
  int32_t resultTrades = 0;
  {
    DatabaseLockGuard lock;
    auto row = std::make_unique<CombinationResult>();
    ForEachTableRow(&ResultsDb, TABLE_ITR, row.get(), [&] {
      if (row->str_ident == strategy) resultTrades += row->numtrades;
      return true;
    });
  }
  ASSERT_GT(resultTrades, 0) << ::testing::PrintToString(SeenBoxes());

  // 3. The Results Listing of the strategy's long results, as its Customize dialog chooses them.
  CommandDialog(CMD_COMBINATION_RESULTS, "customizeListing", [&](QWidget* dialog) {
    WalkClick(dialog, "strategiesButton");
    WalkChoose(WalkChild<QComboBox>(dialog, "setupCombo"), kWalkStrategy);
    WalkClick(dialog, "longButton");
    Picture(dialog, "customize-listing");
    WalkClick(dialog, "okButton");
  });
  ResultsListingWindow* listing = WaitForMdiChild<ResultsListingWindow>();
  ASSERT_NE(listing, nullptr);
  int resultRow = -1;
  ASSERT_TRUE(test::ProcessEventsUntil(
      [&] {
        for (size_t i = 0; i < listing->Rows().size(); ++i) {
          if (listing->Rows()[i]->str_ident == strategy) resultRow = static_cast<int>(i);
        }
        return resultRow >= 0;
      },
      kWalkBoundMs))
      << "the listing has no row of the strategy";
  const ListingRow& result = *listing->Rows()[static_cast<size_t>(resultRow)];
  EXPECT_EQ(result.setupName, kWalkStrategy);
  EXPECT_GT(result.numtrades, 0);
  // The table shows the row's trades as the listing read them.
  {
    QAbstractItemModel* model = listing->Table()->model();
    bool shown = false;
    for (int c = 0; c < model->columnCount(); ++c) {
      const QString title = model->headerData(c, Qt::Horizontal).toString();
      if (title.contains("Trades", Qt::CaseInsensitive) && !title.contains("%")) {
        shown |= model->data(model->index(resultRow, c)).toString().remove(',').toInt() == result.numtrades;
      }
    }
    EXPECT_TRUE(shown) << "no Trades column shows " << result.numtrades;
  }
  Picture(listing->parentWidget(), "results-listing");

  // 4. Create Chart of the result: the chart window marks the trades (green entries, red exits).
  listing->Table()->selectRow(resultRow);
  RunListingCommand(listing, kMenuCreateChart);
  ChartWindowWidget* chart = WaitForMdiChild<ChartWindowWidget>();
  ASSERT_NE(chart, nullptr);
  chart->parentWidget()->resize(1000, 600);
  Settle();
  {
    // The result's entry and exit are on the chart as its trade marks; taking them off the chart
    // takes green and red marks off the picture.
    bool marked = false;
    for (const ChartPanel& panel : chart->Chart().panels) {
      for (const ChartValue& value : panel.values)
        marked |= value.kind == 3 && value.entry == kWalkEntry && value.exit == kWalkExit;
    }
    EXPECT_TRUE(marked) << "the chart does not mark the result's trades";
    const QImage withMarks = Picture(chart->parentWidget(), "result-chart");
    const bool changed = chart->Chart().isChanged;
    chart->EditChart([](ChartWindow& window) {
      for (ChartPanel& panel : window.panels)
        std::erase_if(panel.values, [](const ChartValue& v) { return v.kind == 3; });
    });
    chart->Chart().isChanged = changed;
    Settle();
    const QImage withoutMarks = chart->parentWidget()->grab().toImage();
    EXPECT_GT(WalkPixelsOf(withMarks, qRgb(0, 255, 0)), WalkPixelsOf(withoutMarks, qRgb(0, 255, 0)))
        << "no entry marks";
    EXPECT_GT(WalkPixelsOf(withMarks, qRgb(255, 0, 0)), WalkPixelsOf(withoutMarks, qRgb(255, 0, 0)))
        << "no exit marks";
    chart->parentWidget()->close();
  }

  // 5. The result's Detailed Analysis queued from the listing, then viewed; its report printed
  // to a PDF file through the print dialog.
  listing->Table()->selectRow(resultRow);
  RunListingCommand(listing, kMenuRunAnalysis);
  WaitForJobs();
  listing->Table()->selectRow(resultRow);
  RunListingCommand(listing, kMenuViewAnalysis);
  AnalysisWindow* analysis = WaitForMdiChild<AnalysisWindow>();
  ASSERT_NE(analysis, nullptr) << ::testing::PrintToString(SeenBoxes());
  // Its Performance page, whose report the print command prints.
  for (int tab = 0; tab < analysis->Tabs()->count(); ++tab) {
    if (analysis->Tabs()->tabText(tab) == "Performance") analysis->SelectTab(tab);
  }
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return analysis->Performance() != nullptr; }, 5000))
      << "the Performance page shows no report";
  Picture(analysis->parentWidget(), "detailed-analysis");
  const fs::path pdf = fs::path(scratch_.str()) / "analysis.pdf";
  bool printed = false;
  WhenShown("", [&](QWidget* shown) {
    auto* dialog = qobject_cast<QPrintDialog*>(shown);
    EXPECT_NE(dialog, nullptr);
    if (!dialog) return;
    auto* printers = dialog->findChild<QComboBox*>("printers");
    const int toFile = printers ? printers->findText("Print to File (PDF)") : -1;
    EXPECT_GE(toFile, 0) << "the print dialog offers no printing to a file";
    if (toFile >= 0) printers->setCurrentIndex(toFile);
    if (auto* name = dialog->findChild<QLineEdit*>("filename"))
      name->setText(QString::fromStdString(pdf.string()));
    Picture(dialog, "print-analysis");
    printed = true;
    dialog->accept();
  });
  PrintAnalysisReport(analysis);
  EXPECT_TRUE(printed);
  ASSERT_TRUE(fs::exists(pdf)) << "no PDF was printed";
  {
    // The trade count as the window's report shows it, found in the PDF's text.
    const std::vector<ReportItem> items =
        BuildAnalysisReport(analysis->Performance(), AnalysisReportContext(*analysis, true));
    const std::string label = GetStatisticTitle(3);
    std::string value;
    for (const ReportItem& item : items) {
      if (item.text != label) continue;
      for (const ReportItem& other : items) {
        if (other.y == item.y && other.right && other.x > item.x && (value.empty())) value = other.text;
      }
    }
    ASSERT_FALSE(value.empty()) << label << " is not in the report";
    EXPECT_GT(std::atoi(value.c_str()), 0);
    const std::string text = PdfText(pdf);
    bool found = false;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      const size_t at = line.find(label);
      if (at == std::string::npos) continue;
      std::istringstream rest(line.substr(at + label.size()));
      std::string first;
      rest >> first;
      found |= first == value;
    }
    EXPECT_TRUE(found) << "the PDF does not show " << label << " " << value << ":\n" << text;
  }

  // 6. A signal setup of the strategy (Signal Setups > Add, its system added with the strategy's
  // formulas), then Run Signal for the last day of prices: the Daily Signals Listing opens.
  CommandDialog(CMD_SIGNAL_SETUPS, "signals-listing", [&](QWidget* listingDialog) {
    WhenShown("signal-setup", [&](QWidget* setup) {
      if (auto* name = WalkChild<QLineEdit>(setup, "name")) name->setText(kWalkSignals);
      for (const char* show : {"showEntries", "showExits", "showPositions"}) {
        if (auto* box = WalkChild<QAbstractButton>(setup, show)) box->setChecked(true);
      }
      WhenShown("signal-system-setup", [&](QWidget* system) {
        if (auto* name = WalkChild<QLineEdit>(system, "name")) name->setText(kWalkStrategy);
        WalkChoose(WalkChild<QComboBox>(system, "sector"), "[All Securities]");
        if (auto* entry = WalkChild<QPlainTextEdit>(system, "entry")) entry->setPlainText(kWalkEntry);
        if (auto* exit = WalkChild<QPlainTextEdit>(system, "exit")) exit->setPlainText(kWalkExit);
        Picture(system, "signal-system-setup");
        WalkClick(system, "okButton");
      });
      WalkClick(setup, "addSystem");
      auto* systems = WalkChild<QTreeWidget>(setup, "systems");
      EXPECT_TRUE(systems && systems->topLevelItemCount() == 1 &&
                  systems->topLevelItem(0)->text(2) == kWalkStrategy);
      Picture(setup, "signal-setup");
      WalkClick(setup, "okButton");
    });
    WalkClick(listingDialog, "addButton");
    auto* list = WalkChild<QListWidget>(listingDialog, "list");
    EXPECT_TRUE(list && !list->findItems(kWalkSignals, Qt::MatchExactly).isEmpty());
    Picture(listingDialog, "signals-listing");
    WalkClick(listingDialog, "closeButton");
  });
  CommandDialog(CMD_RUN_SIGNAL, "run-signal", [&](QWidget* dialog) {
    WalkChoose(WalkChild<QComboBox>(dialog, "signal"), kWalkSignals);
    if (auto* date = WalkChild<DateEdit>(dialog, "date")) {
      EXPECT_EQ(date->Read(), kWalkLastDay);
    }
    if (auto* show = WalkChild<QAbstractButton>(dialog, "showListing")) {
      EXPECT_TRUE(show->isChecked());
    }
    Picture(dialog, "run-signal");
    WalkClick(dialog, "okButton");
  });
  WaitForJobs();
  DailySignalsWindow* daily = WaitForMdiChild<DailySignalsWindow>();
  ASSERT_NE(daily, nullptr) << ::testing::PrintToString(SeenBoxes());
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return !daily->Model()->Rows().empty(); }, kWalkBoundMs))
      << "the Daily Signals Listing has no rows";
  EXPECT_EQ(daily->displayCombo->currentText(), kWalkSignals);
  {
    // Every row is of the strategy's system; of the imported symbols those are held whose 5-day
    // average of the close is above the 20-day one on the last two days (computed here from the
    // files' bars).
    int symbolColumn = -1;
    for (int c = 0; c < daily->Model()->columnCount(); ++c) {
      if (daily->Model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString() == "Symbol")
        symbolColumn = c;
    }
    ASSERT_GE(symbolColumn, 0);
    std::set<std::string> listed;
    for (int row = 0; row < static_cast<int>(daily->Model()->Rows().size()); ++row) {
      const std::string line =
          ::testing::PrintToString(daily->Model()->Rows()[static_cast<size_t>(row)].cells);
      EXPECT_NE(line.find(kWalkStrategy), std::string::npos) << line;
      const std::string symbol = daily->Model()->Cell(row, symbolColumn);
      for (const char* walk : kWalkSymbols) {
        if (symbol == walk) listed.insert(symbol);
      }
    }
    std::set<std::string> held;
    for (int s = 0; s < 3; ++s) {
      const std::vector<WalkBar> bars = WalkSeries(s);
      auto average = [&](int days, int back) {
        double sum = 0;
        for (int i = 0; i < days; ++i) sum += bars[bars.size() - 1 - static_cast<size_t>(back + i)].close;
        return sum / days;
      };
      const bool above = average(5, 0) > average(20, 0), above1 = average(5, 1) > average(20, 1);
      ASSERT_EQ(above, above1) << "the crossover of " << kWalkSymbols[s] << " falls on the last day";
      if (above) held.insert(kWalkSymbols[s]);
    }
    ASSERT_FALSE(held.empty());
    EXPECT_EQ(listed, held);
  }
  daily->parentWidget()->resize(1100, 640);
  Picture(daily->parentWidget(), "daily-signals");

  // 7. The Portfolio Manager: a tab of the listing added through Tabs..., then a buy recorded
  // through its Enter... dialog; the position is listed.
  bool tabsDone = false;
  WhenShown("tabSettings", [&](QWidget* tabs) {
    WhenShown("tabSetup", [&](QWidget* setup) {
      if (auto* name = WalkChild<QLineEdit>(setup, "nameEdit")) name->setText(kWalkPortfolio);
      WalkChoose(WalkChild<QComboBox>(setup, "typeCombo"), "Portfolio Manager");
      if (auto* equity = WalkChild<QLineEdit>(setup, "equityEdit")) equity->setText("100000");
      Picture(setup, "portfolio-tab-setup");
      WalkClick(setup, "okButton");
    });
    WalkClick(tabs, "addButton");
    auto* list = WalkChild<QListWidget>(tabs, "tabList");
    EXPECT_TRUE(list && !list->findItems(kWalkPortfolio, Qt::MatchExactly).isEmpty());
    Picture(tabs, "tab-settings");
    WalkClick(tabs, "closeButton");
    tabsDone = true;
  });
  daily->tabsButton->click();
  EXPECT_TRUE(tabsDone);
  int portfolioTab = -1;
  for (int tab = 0; tab < daily->tabBar->count(); ++tab) {
    if (daily->tabBar->tabText(tab) == kWalkPortfolio) portfolioTab = tab;
  }
  ASSERT_GE(portfolioTab, 0) << "the listing has no Portfolio Manager tab";
  daily->tabBar->setCurrentIndex(portfolioTab);
  auto* portfolio =
      qobject_cast<PortfolioManagerWindow*>(daily->TabWindows()[static_cast<size_t>(portfolioTab)]);
  ASSERT_NE(portfolio, nullptr);
  const WalkBar lastBar = WalkSeries(0).back();
  bool entered = false;
  WhenShown("portfolio-entry", [&](QWidget* dialog) {
    WalkType(WalkChild<QLineEdit>(dialog, "symbol"), kWalkSymbols[0]);
    if (auto* date = WalkChild<DateEdit>(dialog, "date")) {
      EXPECT_EQ(date->Read(), kWalkLastDay);
    }
    WalkType(WalkChild<QLineEdit>(dialog, "price"), QString::number(lastBar.close, 'f', 2));
    WalkType(WalkChild<QLineEdit>(dialog, "shares"), "100");
    WalkType(WalkChild<QLineEdit>(dialog, "commission"), "9.95");
    if (auto* total = WalkChild<QLineEdit>(dialog, "total")) {
      EXPECT_DOUBLE_EQ(total->text().remove(',').toDouble(),
                       std::round((100 * lastBar.close + 9.95) * 100) / 100);
    }
    Picture(dialog, "portfolio-entry");
    WalkClick(dialog, "okButton");
    entered = true;
  });
  portfolio->enterButton->click();
  EXPECT_TRUE(entered);
  WalkChoose(portfolio->viewCombo,
             portfolio->viewCombo->itemText(portfolio->viewCombo->findData(kPortfolioPositionsView)));
  portfolio->SelectView();
  {
    bool listed = false;
    for (int row = 0; row < portfolio->positionsList->rowCount(); ++row) {
      for (int c = 0; c < portfolio->positionsList->columnCount(); ++c) {
        const QTableWidgetItem* item = portfolio->positionsList->item(row, c);
        listed |= item && item->text() == kWalkSymbols[0];
      }
    }
    EXPECT_TRUE(listed) << "the position is not listed";
  }
  Picture(daily->parentWidget(), "portfolio-manager");

  // 8. Backup System to a file; the strategy deleted through its listing; Restore System from the
  // backup, which closes the program; at the next start the strategy is listed again.
  const fs::path backup = fs::path(scratch_.str()) / "walk.mvb";
  CommandDialog(CMD_BACKUP_SYSTEM, "backupDialog", [&](QWidget* dialog) {
    if (auto* name = WalkChild<QLineEdit>(dialog, "edit1247"))
      name->setText(QString::fromStdString(backup.string()));
    Picture(dialog, "backup-system");
    WalkClick(dialog, "button1");
  });
  ASSERT_TRUE(fs::exists(backup)) << ::testing::PrintToString(SeenBoxes());
  AnswerBoxes({{"Confirm Results Delete", IDYES}, {"Confirm Delete", IDYES}});
  CommandDialog(CMD_STRATEGY_SETUPS, "strategies", [&](QWidget* listing) {
    auto* list = WalkChild<QListWidget>(listing, "c1014");
    const QList<QListWidgetItem*> found =
        list ? list->findItems(kWalkStrategy, Qt::MatchExactly) : QList<QListWidgetItem*>{};
    EXPECT_EQ(found.size(), 1);
    if (found.size() == 1) {
      list->setCurrentItem(found.front());
      WalkClick(listing, "deleteButton");
      EXPECT_TRUE(list->findItems(kWalkStrategy, Qt::MatchExactly).isEmpty());
    }
    WalkClick(listing, "closeButton");
  });
  ASSERT_EQ(StrategyIdent(kWalkStrategy), 0) << ::testing::PrintToString(SeenBoxes());
  // The restore ends the program's event loop by closing the main window, as in the program,
  // whose main() then ends the threads and the databases: it runs inside that loop here.
  bool restoreShown = false;
  WhenShown("restoreDialog", [&](QWidget* dialog) {
    if (auto* name = WalkChild<QLineEdit>(dialog, "edit1247"))
      name->setText(QString::fromStdString(backup.string()));
    Picture(dialog, "restore-system");
    restoreShown = true;
    WalkClick(dialog, "button1");
  });
  PostMainCommand(CMD_RESTORE_SYSTEM);
  {
    auto* bound = new QTimer(frame_.get());
    bound->setSingleShot(true);
    QObject::connect(bound, &QTimer::timeout, [] {
      ADD_FAILURE() << "the restore did not close the program";
      CloseModals();
      QCoreApplication::exit(1);
    });
    bound->start(kWalkBoundMs);
    EXPECT_EQ(QApplication::exec(), 0);
    bound->stop();
  }
  EXPECT_TRUE(restoreShown);
  ASSERT_FALSE(frame_->isVisible()) << ::testing::PrintToString(SeenBoxes());
  {
    const std::vector<std::string> boxes = SeenBoxes();
    EXPECT_NE(
        std::find_if(boxes.begin(), boxes.end(),
                     [](const std::string& box) { return box.find(kRestoreDoneText) != std::string::npos; }),
        boxes.end())
        << ::testing::PrintToString(boxes);
  }
  // The program's end as main() ends it, then its next start.
  StopChartsThread();
  ShutDownProgram();
  frame_.reset();
  test::ClearJobState();
  ProgramClosing = 0;
  JobStopRequested = 0;
  StartProgram(false);
  ASSERT_TRUE(frame_);
  CommandDialog(CMD_STRATEGY_SETUPS, "strategies", [&](QWidget* listing) {
    auto* list = WalkChild<QListWidget>(listing, "c1014");
    EXPECT_TRUE(list && !list->findItems(kWalkStrategy, Qt::MatchExactly).isEmpty())
        << "the strategy is not back";
    Picture(listing, "strategies-restored");
    WalkClick(listing, "closeButton");
  });
  EXPECT_EQ(StrategyIdent(kWalkStrategy), strategy);
}

}  // namespace
}  // namespace mv

int main(int argc, char** argv) { return mv::test::RunQtTests(argc, argv); }
