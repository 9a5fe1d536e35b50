// The Daily Signals Listing over a real signal run: the queued job writes the day's file on
// real tables and price files, then the listing opens on that setup and day and shows every
// E, P and X line with its cells (checked against the file's fields by rules written out here),
// its colours, Portfolio Only, the sector views, the export read back by Python's csv module,
// and the tabs that Tab Settings and Tab Setup store and the listing builds from table tab.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTableView>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "ExternalTool.h"
#include "core/AppState.h"
#include "core/LookupCache.h"
#include "db/CacheLoaders.h"
#include "db/Settings.h"
#include "jobs/JobBodies.h"
#include "jobs/JobsFixture.h"
#include "jobs/ProcessorHooks.h"
#include "run/GeneratedSymbols.h"
#include "shell/SystemValues.h"
#include "signals/ListingTabContents.h"
#include "signals/ListingTabs.h"
#include "signals/PortfolioTables.h"
#include "signals/SignalDistribution.h"
#include "signals/SignalFile.h"
#include "signals/SignalFolders.h"
#include "signals/SignalRun.h"
#include "signals/SignalSetups.h"
#include "signals/ui/DailySignalsWindow.h"
#include "signals/ui/PortfolioManagerWindow.h"
#include "core/ui/DialogHelpers.h"
#include "shell/MainFrameLogic.h"
#include "shell/ui/MainFrame.h"
#include "support/QtModalDriver.h"
#include "support/TestDataFolder.h"

namespace mv::test {
namespace {

constexpr int32_t kListingFirstDate = 20230102;
constexpr int kListingBars = 300;

struct ListingShellHooks final : ControllerShellHooks {
  void WakeBackgroundPainter() override {}
  void OpenDailySignals(int32_t ident, int32_t day) override {
    std::lock_guard<std::mutex> hold(lock);
    opened.emplace_back(ident, day);
  }
  std::mutex lock;
  std::vector<std::pair<int32_t, int32_t>> opened;
};

std::string Printf(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The cells the listing must show for a line, from the file's fields.
std::vector<std::string> ExpectedCells(const SignalFileRecord& r, bool useToPNet) {
  const bool isLong = r.side == "L";
  std::vector<std::string> c(15);
  c[0] = isLong ? "Long" : "Short";
  c[1] = r.kind == 'E' ? (isLong ? "Buy" : "Short-Sell") : r.kind == 'P' ? "Hold" : (isLong ? "Sell" : "Buy-Cover");
  c[2] = r.portfolio ? std::to_string(r.portfolio) : "";
  std::string price = Printf("%.6f", r.orderPrice);
  while (price.back() == '0') price.pop_back();
  if (price.back() == '.') price.pop_back();
  if (r.kind == 'X') {
    c[3] = r.orderType == "I" ? "SOLD INTRADAY" : "";
  } else if (r.orderType == "L") {
    c[3] = "Limit: " + price;
  } else if (r.orderType == "S") {
    c[3] = "Stop: " + price;
  } else {
    c[3] = r.kind == 'E' ? "Market" : "";
  }
  c[4] = r.product.empty() ? "Stock" : r.product;
  c[5] = r.symbol;
  c[6] = r.securityName;
  if (r.kind != 'E') {
    char date[16];
    std::snprintf(date, sizeof date, "%02d/%02d/%04d", r.entryDate / 100 % 100, r.entryDate % 100,
                  r.entryDate / 10000);
    c[7] = date;
    c[8] = Printf("%.4f", useToPNet ? r.adjustedEntryPrice : r.entryPrice);
    const double gain = useToPNet ? r.adjustedGainPercent : r.gainPercent;
    EXPECT_LT(std::abs(gain), 1000.0);  // no thousands separator to write out
    c[10] = Printf("%.2f", gain + 0.0) + "%";
    if (c[10] == "-0.00%") c[10] = "0.00%";
  }
  c[9] = Printf("%.4f", r.closePrice);
  c[11] = r.system;
  c[12] = r.sector;
  if (r.kind == 'E') {
    c[13] = std::to_string(r.priority);
    c[14] = Printf("%.6f", r.rankValue);
  }
  return c;
}

class DailySignalsWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (TableType t : {TABLE_CFG, TABLE_SIG, TABLE_SGS, TABLE_EML, TABLE_SGE, TABLE_SCH, TABLE_PGP, TABLE_TAB,
                        TABLE_FD1, TABLE_PM1, TABLE_PM2, TABLE_VEW, TABLE_CHT}) {
      Create(SystemDb, t);
    }
    for (TableType t : {TABLE_SYM, TABLE_PGP, TABLE_GRS, TABLE_EXC, TABLE_FPM, TABLE_CFG, TABLE_PIP}) {
      Create(SecuritiesDb, t);
    }
    for (TableType t : {TABLE_CFG, TABLE_QUE}) Create(ResultsDb, t);
    RegisterCacheLoaders();
    ClearJobState();
    StartupInProgress = 0;
    ProgramClosing = 0;
    DayFirstDates = 0;
    ChangeSystemValues([](SystemValues& v) {
      v.SignalEntryColour = 0xE1FFE1;
      v.SignalExitColour = 0xE1E1FF;
      v.SignalHoldingColour = 0xE1FFFF;
      v.SignalSectorColour = 0xFFFFEB;
    });
    securities_.Make(databases_, 6, kListingBars, kListingFirstDate);
    AddGeneratedSymbol(8, kListingBars, kListingFirstDate, true);
    PutSector(40, "Tech/Growth", "3,2,3,8");
    previousShell_ = GetControllerShellHooks();
    SetControllerShellHooks(shell_);
    previousBody_ = RegisterJobBody("RunDailySignals", {});
    RegisterDailySignalsJob();
    lastDay_ = DateIntToDayNumber(kListingFirstDate) + kListingBars - 1;
  }
  void TearDown() override {
    UnregisterWindows("Daily Signals Listing");
    StopController();
    RegisterJobBody("RunDailySignals", previousBody_);
    SetControllerShellHooks(previousShell_);
    SetSignalDistributor(nullptr);
    ClearJobState();
  }

  int32_t RunSetup(const char* name, int32_t usetopnet, int32_t portonly) {
    auto setup = std::make_unique<SignalSetup>();
    std::memset(setup.get(), 0, sizeof *setup);
    Text(setup->name, name);
    Text(setup->buy_sell, "7");
    setup->portsize = 2;
    setup->daystokeep = 3;
    setup->symreuse = 1;
    setup->usetopnet = usetopnet;
    setup->portonly = portonly;
    EXPECT_TRUE(InsertSignalSetup(*setup).Passed());
    std::vector<SignalSystem> systems;
    for (int32_t sector : {0, 40}) {
      auto s = std::make_unique<SignalSystem>();
      std::memset(s.get(), 0, sizeof *s);
      s->pgp_ident = sector;
      Text(s->name, sector ? "Sector System" : "Broad System");
      Text(s->entry_str, "mov(close,3,s) > mov(close,9,s)");
      Text(s->exit_str, "mov(close,3,s) < mov(close,9,s)");
      Text(s->use_first, "1");
      s->priority = sector ? 2 : 1;
      systems.push_back(*s);
    }
    EXPECT_TRUE(ReplaceSignalSystems(setup->ident, systems).Passed());
    SignalsJobRequest request;
    request.signalIdent = setup->ident;
    request.signalsDate = lastDay_;
    request.showListing = 1;
    EXPECT_EQ(QueueSignalsJob(nullptr, request, name), 0);
    EXPECT_EQ(StartController(), 0);
    EXPECT_TRUE(WaitUntil([] { return ListJobQueueKeys().empty() && JobRunning.load() == 0; }, 60));
    StopController();
    return setup->ident;
  }
  std::vector<SignalFileRecord> Day(const std::string& name) {
    std::filesystem::path file;
    EXPECT_TRUE(SignalFilePath(name, DayNumberToDateInt(lastDay_), file));
    std::vector<SignalFileRecord> records;
    EXPECT_EQ(ReadSignalFile(file, records), 0);
    return records;
  }
  static std::vector<std::vector<std::string>> Shown(const DailySignalsWindow& window) {
    std::vector<std::vector<std::string>> rows;
    for (const auto& row : window.Model()->Rows()) rows.push_back(row.cells);
    return rows;
  }
  static void AddTab(const char* name, int32_t type, int32_t seq, int32_t disabled = 0, const char* settings = "") {
    ListingTab t;
    t.name = name;
    t.type = type;
    t.seq = seq;
    t.disabled = disabled;
    t.settings = settings;
    ASSERT_TRUE(InsertListingTab(t).Passed());
  }
  static std::vector<std::string> TabNames(const DailySignalsWindow& window) {
    std::vector<std::string> names;
    for (int i = 0; i < window.tabBar->count(); ++i) names.push_back(window.tabBar->tabText(i).toStdString());
    return names;
  }

  TestDataFolder data_;
  ScopedDatabases databases_;
  GeneratedSecurities securities_;
  RecordingMessageBox boxes_;
  std::shared_ptr<ListingShellHooks> shell_ = std::make_shared<ListingShellHooks>();
  std::shared_ptr<ControllerShellHooks> previousShell_;
  JobBody previousBody_;
  DayNumber lastDay_ = 0;
};

TEST_F(DailySignalsWindowTest, ARunsDayIsListedLineByLineWithItsColoursAndTabs) {
  const int32_t ident = RunSetup("Evening", 0, 0);
  RunSetup("Adjusted", 1, 1);
  ASSERT_EQ(shell_->opened.size(), 2u);
  EXPECT_EQ(shell_->opened[0], (std::pair<int32_t, int32_t>{ident, lastDay_}));
  const std::vector<SignalFileRecord> records = Day("Evening");
  AddTab("Daily", kChartTab, 0);
  AddTab("Hidden", kWebPageTab, 1, 1, "http://x/#SYMBOL");
  AddTab("Jots", kNotesTab, 2);
  AddTab("Odd", 9, 3);

  QMdiArea area;
  area.resize(1200, 800);
  QMdiSubWindow* child = OpenDailySignalsListing(&area, shell_->opened[0].first, shell_->opened[0].second);
  ASSERT_NE(child, nullptr);
  auto* window = qobject_cast<DailySignalsWindow*>(child->widget());
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(child->windowTitle(), "Daily Signals Listing");
  EXPECT_EQ(window->objectName(), "Morvelandium_DisplaySignals2");
  // Setups with files by name, then "All Securities" and the sector.
  std::vector<std::string> choices;
  for (int i = 0; i < window->displayCombo->count(); ++i) choices.push_back(window->displayCombo->itemText(i).toStdString());
  EXPECT_EQ(choices, (std::vector<std::string>{"Adjusted", "Evening", "All Securities", "Tech/Growth"}));
  EXPECT_EQ(window->displayCombo->currentText(), "Evening");
  EXPECT_EQ(window->dateCombo->currentText().toStdString(), FormatDateInt(0, DayNumberToDateInt(lastDay_)));
  EXPECT_FALSE(window->portfolioOnly->isChecked());

  // Every E, P and X line in file order with its cells; O lines give no row.
  std::vector<std::vector<std::string>> expected;
  std::vector<uint32_t> colours;
  for (const SignalFileRecord& r : records) {
    if (r.kind == 'O') continue;
    expected.push_back(ExpectedCells(r, false));
    colours.push_back(r.kind == 'E' ? 0xE1FFE1 : r.kind == 'X' ? 0xE1E1FF : 0xE1FFFF);
  }
  ASSERT_FALSE(expected.empty());
  ASSERT_LT(expected.size(), records.size()) << "the run wrote no O line";
  EXPECT_EQ(Shown(*window), expected);
  for (size_t i = 0; i < colours.size(); ++i) EXPECT_EQ(window->Model()->RowColour(static_cast<int>(i)), colours[i]) << i;
  EXPECT_EQ(window->Model()->headerData(4, Qt::Horizontal, Qt::DisplayRole).toString(), "Product");
  // Default widths in logical pixels, scaled once by the toolkit.
  EXPECT_EQ(window->list->columnWidth(0), 45);
  EXPECT_EQ(window->list->columnWidth(6), 175);

  // The enabled tabs in order (an unknown kind gets its tab but no window); the first row's
  // symbol reaches every tab window once the listing's own work is done.
  EXPECT_EQ(TabNames(*window), (std::vector<std::string>{"Daily", "Jots", "Odd"}));
  ASSERT_EQ(window->TabWindows().size(), 3u);
  EXPECT_EQ(window->TabWindows()[2], nullptr);
  auto* chart = qobject_cast<ListingTabWindow*>(window->TabWindows()[0]);
  auto* notes = qobject_cast<ListingTabWindow*>(window->TabWindows()[1]);
  ASSERT_TRUE(chart && notes);
  EXPECT_EQ(chart->objectName(), "DisplaySignalsTab");
  EXPECT_EQ(notes->objectName(), "DisplaySignalsNotes");
  ASSERT_TRUE(ProcessEventsUntil([&] { return notes->SymbolsReceived() > 0; }));
  EXPECT_EQ(chart->Symbol().toStdString(), expected[0][5]);
  EXPECT_EQ(notes->Symbol().toStdString(), expected[0][5]);
  EXPECT_TRUE(chart->isVisibleTo(window));
  EXPECT_FALSE(notes->isVisibleTo(window));
  window->tabBar->setCurrentIndex(1);
  EXPECT_FALSE(chart->isVisibleTo(window));
  EXPECT_TRUE(notes->isVisibleTo(window));

  const int last = static_cast<int>(expected.size()) - 1;
  const int before = notes->SymbolsReceived();
  window->SelectRow(last);
  EXPECT_EQ(window->CurrentRow(), last);
  ASSERT_TRUE(ProcessEventsUntil([&] { return notes->SymbolsReceived() > before; }));
  EXPECT_EQ(notes->Symbol().toStdString(), expected[last][5]);

  // Portfolio Only hides the lines outside the portfolio.
  window->portfolioOnly->click();
  std::vector<std::vector<std::string>> inPortfolio;
  for (const SignalFileRecord& r : records) {
    if (r.kind != 'O' && r.portfolio != 0) inPortfolio.push_back(ExpectedCells(r, false));
  }
  EXPECT_EQ(Shown(*window), inPortfolio);

  // The other setup: its Portfolio Only box comes from the setup, and its prices and gains are
  // the adjusted ones.
  window->displayCombo->setCurrentIndex(0);
  emit window->displayCombo->activated(0);
  EXPECT_TRUE(window->portfolioOnly->isChecked());
  std::vector<std::vector<std::string>> adjusted;
  for (const SignalFileRecord& r : Day("Adjusted")) {
    if (r.kind != 'O' && r.portfolio != 0) adjusted.push_back(ExpectedCells(r, true));
  }
  EXPECT_EQ(Shown(*window), adjusted);

  // A sector: its members by symbol, each once (8 is excluded from the run but is a member); no
  // date.
  window->displayCombo->setCurrentIndex(3);
  emit window->displayCombo->activated(3);
  EXPECT_FALSE(window->Model()->SignalView());
  EXPECT_TRUE(window->dateCombo->isHidden());
  EXPECT_FALSE(window->portfolioOnly->isChecked());
  EXPECT_EQ(Shown(*window), (std::vector<std::vector<std::string>>{{"S2", ""}, {"S3", ""}, {"S8", ""}}));
  EXPECT_EQ(window->list->columnWidth(1), 300);
  EXPECT_EQ(window->Model()->RowColour(0), 0xFFFFFFu);
  EXPECT_EQ(window->Model()->RowColour(1), 0xFFFFEBu);
  ASSERT_TRUE(ProcessEventsUntil([&] { return notes->Symbol() == "S2"; }));
  // All Securities: every stock in table order.
  window->displayCombo->setCurrentIndex(2);
  emit window->displayCombo->activated(2);
  std::vector<std::string> stocks;
  for (const auto& row : Shown(*window)) stocks.push_back(row[0]);
  EXPECT_EQ(stocks, (std::vector<std::string>{"S1", "S2", "S3", "S4", "S5", "S6", "S8"}));

  // The splitter stays inside its band.
  window->DragSplitterTo(3);
  EXPECT_EQ(window->SplitY(), 110);
  EXPECT_EQ(window->list->geometry().bottom() + 1, 110);

  // A second opening only brings the window forward, showing what it showed.
  EXPECT_EQ(OpenDailySignalsListing(&area, ident, lastDay_), nullptr);
  EXPECT_EQ(area.subWindowList().size(), 1);
  EXPECT_EQ(window->displayCombo->currentText(), "All Securities");

  // The Display choice is kept when the window goes, and the next window starts on it.
  child->close();
  ASSERT_TRUE(ProcessEventsUntil([&] {
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return area.subWindowList().isEmpty();
  }));
  std::string last131;
  ASSERT_EQ(GetSettingString(&SystemDb, kLastDisplayChoiceSetting, 0, &last131), 0);
  EXPECT_EQ(last131, "All Securities");
  DailySignalsWindow again(nullptr);
  EXPECT_EQ(again.displayCombo->currentText(), "All Securities");
}

// Prints each row's field count and fields, separated by the unit separator.
const char* kExportReader = R"PY(
import csv, sys
if True:
    with open(sys.argv[1], newline="") as f:
        for row in csv.reader(f, strict=True):
            sys.stdout.write(str(len(row)) + "\x1f" + "\x1f".join(row) + "\n")
)PY";

TEST_F(DailySignalsWindowTest, TheExportHoldsTheListAsCsv) {
  const int32_t ident = RunSetup("Evening", 0, 0);
  DailySignalsWindow window(nullptr, ident, lastDay_);
  ASSERT_GT(window.Model()->rowCount(), 0);
  // A second export finds temp1.csv taken and writes temp2.csv.
  const std::string first = window.ExportList(false);
  const std::string path = window.ExportList(false);
  EXPECT_EQ(std::filesystem::path(first).filename(), "temp1.csv");
  EXPECT_EQ(std::filesystem::path(path).filename(), "temp2.csv");
  const auto python = xbase::test::RunTool({"/usr/bin/python3", "-c", kExportReader, path});
  ASSERT_EQ(python.status, 0) << python.output;
  std::vector<std::vector<std::string>> read;
  std::istringstream in(python.output);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::stringstream split(line);
    for (std::string field; std::getline(split, field, '\x1f');) fields.push_back(field);
    if (!line.empty() && line.back() == '\x1f') fields.push_back("");
    ASSERT_EQ(std::stoul(fields.front()), fields.size() - 1) << line;
    fields.erase(fields.begin());
    read.push_back(fields);
  }
  ASSERT_EQ(read.size(), static_cast<size_t>(window.Model()->rowCount()) + 1);
  EXPECT_EQ(read[0], (std::vector<std::string>{"Side", "Action", "PF", "OrderType", "Product", "Symbol", "Name",
                                               "BuyDate", "BuyPrice", "ClosePrice", "GainLoss", "SystemName",
                                               "Sector", "Priority", "Rank"}));
  for (size_t i = 1; i < read.size(); ++i) {
    EXPECT_EQ(read[i].size(), 15u);
    EXPECT_EQ(read[i], window.Model()->Rows()[i - 1].cells) << i;
  }
}

TEST_F(DailySignalsWindowTest, TabSettingsAndTabSetupStoreWhatTheListingBuilds) {
  SignalsListingState state;
  TabSettingsDialog settings(nullptr, state);
  EXPECT_EQ(settings.tabList->count(), 0);

  // A new Web Page tab, as the user fills Tab Setup.
  auto fill = [](const char* name, const char* kind, std::function<void(TabSetupDialog*)> more = {}) {
    WhenModalShown([=](QWidget* modal) {
      auto* setup = qobject_cast<TabSetupDialog*>(modal);
      ASSERT_NE(setup, nullptr);
      setup->nameEdit->setText(name);
      setup->typeCombo->setCurrentIndex(setup->typeCombo->findText(kind));
      if (more) more(setup);
      setup->okButton->click();
      if (setup->isVisible()) setup->cancelButton->click();
    });
  };
  fill("News", "Web Page", [](TabSetupDialog* setup) {
    EXPECT_EQ(setup->addressEdit->text(), "http://");
    setup->addressEdit->setText("http://example.com/q?s=#SYMBOL");
  });
  settings.Add();
  ASSERT_EQ(settings.Entries().size(), 1u);
  EXPECT_TRUE(state.tabsChanged);

  // "news" clashes with "News"; the dialog stays open and is cancelled.
  fill("news", "Chart");
  settings.Add();
  ASSERT_FALSE(boxes_.Boxes().empty());
  EXPECT_EQ(boxes_.Boxes().back().title, "Name in Use");
  EXPECT_EQ(settings.Entries().size(), 1u);

  // An address the tab would refuse is refused here, in the tab's own words.
  for (const char* refused : {"javascript:alert('#SYMBOL')", "file:///tmp/#SYMBOL", "http://"}) {
    fill("Page", "Web Page", [refused](TabSetupDialog* setup) { setup->addressEdit->setText(refused); });
    settings.Add();
    EXPECT_EQ(boxes_.Boxes().back().title, kRefusedAddressTitle) << refused;
    EXPECT_EQ(boxes_.Boxes().back().text, kRefusedAddressText) << refused;
    EXPECT_EQ(settings.Entries().size(), 1u) << refused;
  }

  // Recent Trades: 366 days refused, then 90 counted from the exit date.
  fill("Trades", "Recent Trades", [](TabSetupDialog* setup) {
    EXPECT_EQ(setup->daysEdit->text(), "90");
    EXPECT_TRUE(setup->entryDateRadio->isChecked());
    EXPECT_EQ(setup->gridColour, 0xF8F8F8u);
    setup->daysEdit->setText("366");
  });
  settings.Add();
  EXPECT_EQ(boxes_.Boxes().back().title, "Invalid Recent Days");
  fill("Trades", "Recent Trades", [](TabSetupDialog* setup) {
    setup->exitDateRadio->setChecked(true);
    setup->gridColour = 16316664;
  });
  settings.Add();
  // A Notes tab and a Fundamental Data tab; a second Notes tab is refused.
  fill("Jots", "Notes");
  settings.Add();
  fill("More jots", "Notes");
  settings.Add();
  EXPECT_EQ(boxes_.Boxes().back().title, "Notes Already Added");
  fill("Funds", "Fundamental Data");
  settings.Add();
  // A Portfolio Manager tab: its page's settings are checked, then stored in pm1 under the name.
  fill("Mine", "Portfolio Manager", [](TabSetupDialog* setup) {
    EXPECT_EQ(setup->sizeEdit->text(), "5");
    EXPECT_EQ(setup->reinvestCombo->currentText(), "No (Fixed Trade Equity)");
    setup->equityEdit->setText("25000");
    setup->sizeEdit->setText("3");
    setup->benchmarkEdit->setText("NOPE");
  });
  settings.Add();
  EXPECT_EQ(boxes_.Boxes().back().title, "Invalid Benchmark Symbol");
  fill("Mine", "Portfolio Manager", [](TabSetupDialog* setup) {
    setup->equityEdit->setText("25000.5");
    setup->sizeEdit->setText("3");
    setup->benchmarkEdit->setText("S1");
    setup->reinvestCombo->setCurrentIndex(1);
  });
  settings.Add();
  PortfolioRecord mine{};
  ASSERT_EQ(OpenPortfolio("Mine", mine), 0);
  EXPECT_EQ(mine.begequity, 25000.5);
  EXPECT_EQ(mine.portsize, 2);
  EXPECT_EQ(mine.reinvest, 1);
  EXPECT_STREQ(mine.benchmark, "S1");

  // Each new tab went in after the one selected, and the list is numbered in its order.
  std::vector<ListingTab> stored;
  ASSERT_EQ(LoadListingTabs(stored), 0);
  std::vector<std::string> names;
  for (const auto& t : stored) names.push_back(t.name + ":" + std::to_string(t.seq));
  EXPECT_EQ(names, (std::vector<std::string>{"News:0", "Trades:1", "Jots:2", "Funds:3", "Mine:4"}));
  EXPECT_EQ(stored[0].type, kWebPageTab);
  EXPECT_EQ(stored[0].settings, "http://example.com/q?s=#SYMBOL");
  EXPECT_EQ(stored[1].settings, "90,1,16316664,0,");
  EXPECT_EQ(LastRecentStripeColour(), 16316664u);
  EXPECT_GT(FundamentalsLayoutIdent("Funds", false), 0);

  // Update: the name and kind cannot change; the page shows the stored settings.
  settings.tabList->setCurrentRow(1);
  WhenModalShown([](QWidget* modal) {
    auto* setup = qobject_cast<TabSetupDialog*>(modal);
    ASSERT_NE(setup, nullptr);
    EXPECT_FALSE(setup->nameEdit->isEnabled());
    EXPECT_FALSE(setup->typeCombo->isEnabled());
    EXPECT_EQ(setup->typeCombo->currentText(), "Recent Trades");
    EXPECT_TRUE(setup->exitDateRadio->isChecked());
    EXPECT_EQ(setup->gridColour, 16316664u);
    setup->daysEdit->setText("30");
    setup->disableCheck->setChecked(true);
    setup->okButton->click();
  });
  settings.Update();
  ASSERT_EQ(LoadListingTabs(stored), 0);
  EXPECT_EQ(stored[1].settings, "30,1,16316664,0,");
  EXPECT_EQ(stored[1].disabled, 1);

  // The portfolio page shows what was stored.
  settings.tabList->setCurrentRow(4);
  WhenModalShown([](QWidget* modal) {
    auto* setup = qobject_cast<TabSetupDialog*>(modal);
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(setup->equityEdit->text(), "25000.5");
    EXPECT_EQ(setup->sizeEdit->text(), "3");
    EXPECT_EQ(setup->reinvestCombo->currentIndex(), 1);
    EXPECT_EQ(setup->benchmarkEdit->text(), "S1");
    setup->cancelButton->click();
  });
  settings.Update();

  // Move the last up, delete the first.
  settings.tabList->setCurrentRow(4);
  settings.Move(-1);
  settings.tabList->setCurrentRow(0);
  boxes_.Answer(IDYES);
  settings.Delete();
  ASSERT_EQ(LoadListingTabs(stored), 0);
  names.clear();
  for (const auto& t : stored) names.push_back(t.name + ":" + std::to_string(t.seq));
  EXPECT_EQ(names, (std::vector<std::string>{"Trades:0", "Jots:1", "Mine:2", "Funds:3"}));

  // The listing shows the enabled tabs; the portfolio tab is the Portfolio Manager of the
  // portfolio named after it.
  DailySignalsWindow window(nullptr);
  EXPECT_EQ(TabNames(window), (std::vector<std::string>{"Jots", "Mine", "Funds"}));
  auto* portfolio = qobject_cast<PortfolioManagerWindow*>(window.TabWindows()[1]);
  ASSERT_NE(portfolio, nullptr);
  EXPECT_EQ(portfolio->State().name, "Mine");
  EXPECT_EQ(window.TabWindows()[2]->objectName(), "DisplaySignalsFund");
  // No setup has files: the Display choices are "All Securities" and the sector.
  EXPECT_EQ(window.displayCombo->count(), 2);
  EXPECT_EQ(window.displayCombo->currentText(), "All Securities");

  // Tab Settings run from the listing: a change rebuilds the tabs when it closes.
  WhenModalShown([this](QWidget* modal) {
    auto* dialog = qobject_cast<TabSettingsDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    dialog->tabList->setCurrentRow(2);  // Trades, Jots, Mine, Funds
    boxes_.Answer(IDYES);
    dialog->Delete();
    dialog->closeButton->click();
  });
  window.RunTabSettings();
  EXPECT_EQ(TabNames(window), (std::vector<std::string>{"Jots", "Funds"}));
}

TEST_F(DailySignalsWindowTest, TheMainWindowOpensTheListingWhenARunEndsAndOnItsCommand) {
  UnregisterWindows("Daily Signals Listing");
  EXPECT_FALSE(MainFrame::CommandAvailable(CMD_DAILY_SIGNALS));
  InstallDailySignalsListing();
  ASSERT_TRUE(MainFrame::CommandAvailable(CMD_DAILY_SIGNALS));
  MainFrame frame("Morvelandium");
  frame.resize(1100, 760);
  frame.show();
  EXPECT_TRUE(frame.CommandAction(CMD_DAILY_SIGNALS)->isEnabled());

  // The run asks for the listing: the controller tells the main window, which opens it on the
  // run's setup and day.
  const int32_t ident = RunSetup("Evening", 0, 0);
  ASSERT_TRUE(ProcessEventsUntil([&] { return FindMdiChild(frame.MdiClient(), kDailySignalsClass) != nullptr; }));
  QMdiSubWindow* child = FindMdiChild(frame.MdiClient(), kDailySignalsClass);
  auto* window = qobject_cast<DailySignalsWindow*>(child->widget());
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->displayCombo->currentText(), "Evening");
  EXPECT_EQ(window->dateCombo->currentData().toInt(), DayNumberToDateInt(lastDay_));
  EXPECT_GT(window->Model()->rowCount(), 0);
  EXPECT_GT(ident, 0);

  // The menu command brings the same window forward without changing what it shows.
  window->displayCombo->setCurrentIndex(1);
  emit window->displayCombo->activated(1);
  frame.OnCommand(CMD_DAILY_SIGNALS);
  EXPECT_EQ(frame.MdiClient()->subWindowList().size(), 1);
  EXPECT_EQ(window->displayCombo->currentText(), "All Securities");
  EXPECT_EQ(frame.MdiClient()->activeSubWindow(), child);
}

}  // namespace
}  // namespace mv::test
