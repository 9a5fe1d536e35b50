// The main program: a Qt application with the MDI main window.
//
// The command line names the installation to open; without one Common.ini's DefaultInstall,
// else "Main"; "Select Morvelandium Data Folder" chooses when that is no data folder. One copy
// runs per installation: a second start hands over to the running copy and ends. SIGTERM,
// SIGINT and SIGHUP end the program as Exit does, whatever dialog is open (it closes first);
// during the start they end it (every wait of the start gives up). The event log's closing line
// gives the exit code and what ended the program. A data folder that cannot be used is told once and ends the
// program with exit code 1. Environment variables serve screenshots:
//   MV_SCREENSHOT=<file.png>  opens the Event Viewer, saves a picture of the main window to
//                             the file after a moment and ends the program. "-" takes no
//                             picture: the windows asked for stay open (MV_SCREENSHOT_CLICK and
//                             MV_SCREENSHOT_ROWS still act) and each modal window shown is
//                             written to standard error; the program runs until it is ended.
//   MV_SCREENSHOT_COMMAND=<n> carries out menu command n instead (32830 Processor, 32814 Calculations,
//                             32811 Symbols, 32774 Strategy Setups, 32872 Multi-System Setups,
//                             32807 AutoSearch Setups,
//                             32810 Sector Setups, 32839 Exchange Setups, 32901 Futures Product
//                             Setups, 32835 Trade Settings, 32809 Results Database, 32795 Results
//                             Listing, 32775 Run Combinations, 32851 Backup System, 32852 Restore
//                             System, 32897 Create Debug File) and pictures the
//                             dialog it opens; several commands separated by commas run in order.
//   MV_SCREENSHOT_WINDOW=<name> pictures the first window of that object name to be shown
//                             (such as select-installation, the installation dialog) and ends.
//   MV_SCREENSHOT_CLICK=<name>[,<name>...] then clicks the button of that object name in the
//                             dialog the commands opened, and pictures the dialog that opens in
//                             turn; each further name is clicked in the dialog the click before opened.
//   MV_SCREENSHOT_VIEWS=<kind> opens the Views Listing of that kind (0 Results Listing, 1 Detailed
//                             Analysis) in place of a command.
//   MV_SCREENSHOT_VARIABLES=1 opens the Variables Setup dialog of a "@Days" variable (10 to 90
//                             by 5), as a setup page's Update does, in place of a command.
//   MV_SCREENSHOT_RULE=<c>    opens the Trading Rule Setup dialog of a new rule of category c
//                             (1 primary, 2 supporting entry, 3 supporting exit, 4 both), as
//                             the AutoSearch Setup dialog's Add does, in place of a command.
//   MV_SCREENSHOT_IMPORT=<n>  exports every setup of the installation and opens Import Database on
//                             that file, its Strategy Setups box filtered (2: and its filter list).
//   MV_SCREENSHOT_ONECLICK=1  opens the OneClick Setup dialog of a new setup, as the OneClick
//                             Setups Listing's Add does, in place of a command; 2 opens the
//                             Confirm OneClick Settings dialog of the first OneClick setup;
//                             3 the Create Walk-Forward Analysis dialog, 4 its notice, 5 the
//                             OneClick Setup dialog in walk-forward mode from the first setup.
//   MV_SCREENSHOT_ANALYSIS_PROGRESS=1 opens the Detailed Analysis progress window, which no
//                             command opens, and sends it a Detailed Analysis' status line and
//                             two History lines as a run's job thread would, in place of a command.
//   MV_SCREENSHOT_ANALYSIS=<id>,<side>,<tab> opens the Detailed Analysis window of that result
//                             and side as its analysis's message to the main window does, on
//                             that tab, in place of a command.
//   MV_SCREENSHOT_DA=<name>   then, on that window, "settings" opens Chart Settings of its chart
//                             and "trade" shows the first trade of its analysis on its chart.
//   MV_SCREENSHOT_BUILDER=1   opens the Calculation Builder of an entry string with a Moving
//                             Average of close, 5, Simple filled in, in place of a command.
//   MV_SCREENSHOT_TEXT=<edit>=<text>[;...] fills the plain text edits of those object names in
//                             the active MDI child before the clicks (the Screener's formulas).
//   MV_SCREENSHOT_CHOOSE=<combo>=<text>[;...] then chooses the entry of that text in the combo
//                             box of that object name of the dialog shown (the Schedules Setup
//                             dialog's typeCombo picks a schedule type), in the order given.
//   MV_SCREENSHOT_TAB=<n>     then brings tab n (from 0) of the dialog shown to the front.
//   MV_SCREENSHOT_ANSWER=<n>  answers every message box with n (6 Yes, 7 No, 1 OK), writing its
//                             text to standard error, so that a command that asks first goes on.
//   MV_SCREENSHOT_SIGNAL_SETUP=1 stores a sample signal setup with its recipients, the e-mail
//                             settings and a signal file first (once), for the signal dialogs.
//   MV_SCREENSHOT_PLAIN=1     pictures the main window as the start leaves it (no Event Viewer).
//   MV_SCREENSHOT_MENU=<name> opens that menu of the main window ("file", "setups", "run",
//                             "display", "windows" or "help") and pictures the whole screen.
//   MV_SCREENSHOT_LISTING=<id>[,combined] then runs that context menu command (5 Update Comments
//                             and Flags, 9 View Combination, 16 Create Multi-System) of the
//                             active Results Listing on
//                             its first row, or with "combined" on its first Multi-System result
//                             (the listing then shows all results); "menu" opens the context
//                             menu on the first row and pictures the whole screen.
//   MV_SCREENSHOT_ACTIVATE=1  then, once the active Screener lists rows, activates its first row
//                             (as a double click does) and pictures the chart window it opens.
//   MV_SCREENSHOT_CHART_DIALOG=<name> opens a chart dialog in place of a command: "listing" the
//                             Charts Listing with two sample charts stored, "settings" the Chart
//                             Settings and "value" the Chart Value Setup (its Calculation page)
//                             of a new chart window.
//   MV_SCREENSHOT_ROWS=<n>    then opens the first row of the list in the dialog shown (as a
//                             double click does) n times over, so that the dialog a listing
//                             opens for a row is pictured (1 with 32811: Symbol Setup).
#include <QAbstractButton>
#include <QCheckBox>
#include <QAbstractItemView>
#include <QComboBox>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>
#include <cstring>
#include <memory>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QPointer>
#include <QScreen>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "analysis/DetailedAnalysisRun.h"
#include "analysis/ui/AnalysisProgressWindow.h"
#include "charts/ChartOpen.h"
#include "charts/ChartRefresh.h"
#include "charts/ui/ChartDialogs.h"
#include "charts/ui/ChartRefreshPoster.h"
#include "charts/ui/ChartWindowWidget.h"
#include "core/AppState.h"
#include "core/Clock.h"
#include "core/Dates.h"
#include "core/EventLog.h"
#include "core/EventSink.h"
#include "core/EventViewerLayout.h"
#include "core/Files.h"
#include "core/FixedText.h"
#include "core/FixedText.h"
#include "core/Folders.h"
#include "core/HelpTopic.h"
#include "core/Keywords.h"
#include "core/Maintenance.h"
#include "core/MessageBox.h"
#include "db/CombinationCounts.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/ResultsRecords.h"
#include "db/SecuritiesRecords.h"
#include "db/Settings.h"
#include "db/TableHandle.h"
#include "db/TableRows.h"
#include "db/TableRows.h"
#include "exchange/ui/BackupDialogs.h"
#include "exchange/ui/ExportDatabaseDialog.h"
#include "exchange/ui/ImportDatabaseDialog.h"
#include "jobs/JobQueue.h"
#include "net/InstanceProtocol.h"
#include "net/PingEmail.h"
#include "net/ui/NetworkWindows.h"
#include "oneclick/OneClickSetups.h"
#include "oneclick/WalkForward.h"
#include "oneclick/ui/ConfirmOneClickDialog.h"
#include "oneclick/ui/OneClickSetupDialog.h"
#include "oneclick/ui/WalkForwardDialogs.h"
#include "program/ui/ProgramParts.h"
#include "results/ui/ResultsListingMenu.h"
#include "results/ui/ResultsListingWindow.h"
#include "results/ui/ScreenerWindow.h"
#include "results/ui/ViewDialogs.h"
#include "run/TradeSettings.h"
#include "setups/ui/CalculationBuilderDialog.h"
#include "setups/ui/TradingRuleDialogs.h"
#include "setups/ui/VariablesBox.h"
#include "shell/InfoNotices.h"
#include "shell/InstanceLock.h"
#include "shell/ProgramEntry.h"
#include "shell/ProgramUpdate.h"
#include "shell/Startup.h"
#include "shell/SystemValues.h"
#include "shell/ui/InstallationDialogs.h"
#include "shell/ui/MainFrame.h"
#include "shell/ui/ProgramEnd.h"
#include "shell/ui/ProgramInstance.h"
#include "shell/ui/SplashWindow.h"
#include "shell/ui/WindowServices.h"
#include "signals/ListingTabContents.h"
#include "signals/ListingTabs.h"
#include "signals/PortfolioMarket.h"
#include "signals/PortfolioTables.h"
#include "signals/PortfolioTrades.h"
#include "signals/SignalFile.h"
#include "signals/SignalFolders.h"
#include "signals/SignalRun.h"
#include "signals/SignalSending.h"
#include "signals/SignalSetupForms.h"
#include "signals/SignalSetups.h"
#include "signals/ui/DailySignalsWindow.h"
#include "signals/ui/PortfolioManagerWindow.h"
#include "signals/ui/SignalCommands.h"
#include "viewer/ui/AnalysisChartDialogs.h"
#include "viewer/ui/AnalysisWindow.h"

namespace {

// Records the screen's pixels per inch for the layout helpers.
void RecordScreenDpi() {
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    mv::ScreenDpiX = static_cast<int>(screen->logicalDotsPerInchX() + 0.5);
    mv::ScreenDpiY = static_cast<int>(screen->logicalDotsPerInchY() + 0.5);
  }
}

// The program's arguments as the user gave them.
std::vector<std::string> ProgramArguments() {
  QStringList args = QCoreApplication::arguments();
  args.removeFirst();
  std::vector<std::string> arguments;
  for (const QString& arg : args) arguments.push_back(arg.toStdString());
  return arguments;
}

// MV_SCREENSHOT_CHART_DIALOG: the Charts Listing with two sample charts stored (once), or Chart
// Settings or Chart Value Setup of a new chart window.
void OpenScreenshotChartDialog(mv::MainFrame& frame, const QString& which) {
  if (which == "listing") {
    if (mv::StoredChartNames().empty()) {
      for (const char* name : {"Daily Trend", "Weekly Momentum"}) {
        mv::ChartWindow chart;
        (void)mv::InitChartWindow(nullptr, chart);
        mv::BuildDefaultChartLayout(chart, {});
        chart.name = name;
        (void)mv::SaveChart(nullptr, chart, nullptr);
      }
    }
    frame.OnCommand(mv::CMD_CHARTS);
    return;
  }
  QMdiSubWindow* sub = mv::OpenChartWindow(frame.MdiClient(), nullptr);
  auto* window = sub ? dynamic_cast<mv::ChartWindowWidget*>(sub->widget()) : nullptr;
  if (!window) return;
  QTimer::singleShot(300, &frame, [window, which] {
    if (which == "settings") {
      (void)mv::RunChartSettings(window);
      return;
    }
    QTimer::singleShot(200, window, [] {
      QWidget* shown = QApplication::activeModalWidget();
      auto* kind = shown ? shown->findChild<QComboBox*>("valueType") : nullptr;
      auto* formula = shown ? shown->findChild<QPlainTextEdit*>("formula") : nullptr;
      if (!kind || !formula) return;
      kind->setCurrentIndex(2);
      formula->setPlainText("mov(close, 20, simple)");
    });
    (void)mv::RunAddChartValue(window, 0);
  });
}

// MV_SCREENSHOT_DA=trade: the first trade of the window's analysis (table dtl of its folder), as
// the trades page lists it, shown on its chart.
void ShowScreenshotTrade(mv::AnalysisWindow* window) {
  mv::TradeDetailRecord trade{};
  mv::TradeListRow row;
  mv::TableHandle folder;
  if (mv::SetTableDirectory(&folder, window->State().folder) != 0) return;
  mv::ForEachTableRow(&folder, mv::TABLE_DTL, &trade, [&] {
    const std::string symbol(mv::FixedText(trade.symbol));
    row.symbol = symbol.substr(0, symbol.find('\t'));
    return false;
  });
  if (row.symbol.empty()) return;
  auto text = [](int32_t date) { return mv::FormatDateInt(mv::DayFirstDates.load(), date); };
  row.side = std::string(mv::FixedText(trade.ls)) == "S" ? "Short" : "Long";
  row.entryDate = text(trade.buydate);
  row.exitDate = text(trade.selldate);
  (void)mv::ShowAnalysisTrade(window, &row);
}

// MV_SCREENSHOT_SIGNAL_SETUP: a sample signal setup of two systems that mails one recipient and
// writes a local page, with the e-mail settings filled in and yesterday's signal file, stored
// once, so that the signal dialogs have something to show.
void PrepareScreenshotSignals() {
  if (!mv::ListSignalSetups().empty()) return;
  for (auto [id, text] : {std::pair{100, "mail.example.org"}, std::pair{102, "desk@example.org"},
                          std::pair{132, "Trading Desk"}, std::pair{103, "60"}}) {
    // Best effort: a setting that cannot be stored reads back as before.
    (void)mv::PutSettingString(&mv::SystemDb, id, 0, text);
  }
  mv::EmailRecipient desk{};
  mv::CopyFixedText(desk.name, "Trading Desk");
  mv::CopyFixedText(desk.email, "desk@example.org");
  desk.altfiller = 1;
  mv::EmailRecipient home{};
  mv::CopyFixedText(home.name, "Home");
  mv::CopyFixedText(home.email, "me@example.org");
  for (mv::EmailRecipient* r : {&desk, &home}) (void)mv::SaveEmailRecipient(*r);
  auto setup = std::make_unique<mv::SignalSetup>();
  mv::DefaultSignalSetup(*setup);
  mv::CopyFixedText(setup->name, "Demo Signals");
  setup->use_eml = 1;
  setup->use_loc = 1;
  mv::CopyFixedText(setup->loc_path, "~/signals.html");
  mv::CopyFixedText(setup->notes, "Orders go in at the open.");
  std::vector<mv::SignalSystem> systems(2);
  const char* names[] = {"Moving Average Cross", "Breakout"};
  for (int i = 0; i < 2; ++i) {
    mv::SignalSystem& s = systems[static_cast<size_t>(i)];
    s = {};
    mv::CopyFixedText(s.name, names[i]);
    mv::CopyFixedText(s.entry_str, i == 0 ? "mov(close, 5, s) > mov(close, 20, s)" : "close > hhv(high, 20)");
    mv::CopyFixedText(s.exit_str, i == 0 ? "mov(close, 5, s) < mov(close, 20, s)" : "close < llv(low, 10)");
    mv::CopyFixedText(s.use_first, "1");
    s.priority = i + 1;
    s.shortpos = 0;
  }
  if (!mv::SaveSignalSetupForm(*setup, "", systems, {desk.ident}).error.Passed()) return;
  std::filesystem::path file;
  if (mv::CreateSignalFolder("Demo Signals") != 0) return;
  const mv::DateInt day = mv::DayNumberToDateInt(mv::DateIntToDayNumber(mv::TodayDate()) - 1);
  if (!mv::SignalFilePath("Demo Signals", day, file)) return;
  mv::SignalFileRecord entry;
  entry.symbol = "DEMO";
  entry.securityName = "Demo Security";
  entry.sector = "All Securities";
  entry.system = names[0];
  entry.closePrice = 25.5;
  entry.priority = 1;
  (void)mv::WriteSignalFile(file, {entry});
}

// MV_SCREENSHOT_PORTFOLIO: the Portfolio Manager of a sample portfolio of the demo's symbols (a
// closed and an open position and a deposit, stored once), on its Activity Listing; 2 to 5 open
// its Enter, Exit, Cash or Shares dialog as well, 6 shows its Performance Report and 7 a chart.
void OpenScreenshotPortfolio(mv::MainFrame& frame, int which) {
  mv::PortfolioRecord portfolio{};
  if (mv::OpenPortfolio("Demo Portfolio", portfolio) != 0) return;
  if (mv::LoadPortfolioTransactions(portfolio.portident).empty()) {
    mv::StoredPortfolioMarket market;
    const mv::DateInt today = mv::TodayDate();
    const mv::DayNumber day = mv::DateIntToDayNumber(today);
    portfolio.startdate = mv::DayNumberToDateInt(day - 120);
    portfolio.begequity = 100000;
    std::snprintf(portfolio.benchmark, sizeof portfolio.benchmark, "%s", "CALD");
    {
      mv::DatabaseLockGuard lock;
      mv::LocalTableHandle local(&mv::SystemDb);
      std::string error;
      (void)mv::cbupdate(nullptr, &local.handle, &portfolio, nullptr, 0, &error);
    }
    // The first bar on or after a day, so that the prices are the symbol's own.
    auto barOn = [&](const char* symbol, mv::DayNumber from, mv::Prices& bar) {
      mv::PortfolioSecurity security;
      std::vector<mv::Prices> bars;
      if (!market.FindSecurity(symbol, security)) return false;
      market.ReadBars(security.ident, mv::DayNumberToDateInt(from), today, bars);
      if (bars.empty()) return false;
      bar = bars.front();
      return true;
    };
    auto enter = [&](const char* symbol, mv::DayNumber from, double shares, mv::PortfolioTransaction& row) {
      mv::Prices bar{};
      if (!barOn(symbol, from, bar)) return false;
      row = mv::PortfolioTransaction{};
      row.portident = portfolio.portident;
      std::snprintf(row.symbol, sizeof row.symbol, "%s", symbol);
      row.date = bar.date;
      row.price = bar.close;
      row.shares = shares;
      row.comm = 9.95;
      row.posamt = shares * bar.close;
      row.trdamt = row.posamt + row.comm;
      return mv::SavePortfolioEntry(row) == 0;
    };
    mv::PortfolioTransaction deposit{};
    deposit.portident = portfolio.portident;
    deposit.date = mv::DayNumberToDateInt(day - 100);
    deposit.amt = 5000;
    std::snprintf(deposit.desc, sizeof deposit.desc, "Deposit");
    (void)mv::SavePortfolioCash(deposit);
    mv::PortfolioTransaction first, second;
    mv::Prices out{};
    if (enter("NRTH", day - 90, 200, first) && barOn("NRTH", day - 40, out)) {
      mv::PortfolioTransaction exit = first;
      exit.ident = first.ident;
      exit.date = out.date;
      exit.price = out.close;
      exit.posamt = first.shares * out.close;
      exit.trdamt = exit.posamt - exit.comm;
      (void)mv::SavePortfolioExit(exit, false, market, mv::CurrentTradeSettings);
    }
    (void)enter("CALD", day - 60, 500, second);
  }
  auto* window = new mv::PortfolioManagerWindow(nullptr, "Demo Portfolio");
  QMdiSubWindow* child = frame.MdiClient()->addSubWindow(window);
  child->resize(1100, 560);
  child->show();
  // 6 shows the Performance Report, 7 the chart of realized and unrealized equity.
  const char* view = which == 6 ? "Performance Report" : which == 7 ? "Chart - Realized and Unrealized Equity"
                                                                    : "Activity Listing";
  window->viewCombo->setCurrentIndex(window->viewCombo->findText(view));
  if (which >= 2 && which <= 5) {
    QPushButton* buttons[] = {window->enterButton, window->exitButton, window->cashButton, window->sharesButton};
    QTimer::singleShot(300, window, [button = buttons[which - 2]] { button->click(); });
  }
}

// MV_SCREENSHOT_SIGNALS: a signal setup of the demo ("Demo Signals": a moving-average system
// over all securities and a short one over the demo sector, with a Chart, a Notes and a Recent
// Trades tab), stored once, and one day's run of it on the last day of prices, queued as the
// Run Signal dialog queues it; when the run ends the job controller opens the Daily Signals
// Listing on that setup and day.
void RunScreenshotSignals() {
  const char* kName = "Demo Signals";
  int32_t ident = 0;
  for (const mv::SignalSetupName& row : mv::ListSignalSetups()) {
    if (row.name == kName) ident = row.ident;
  }
  if (ident == 0) {
    auto setup = std::make_unique<mv::SignalSetup>();
    std::memset(setup.get(), 0, sizeof *setup);
    std::snprintf(setup->name, sizeof setup->name, "%s", kName);
    std::snprintf(setup->buy_sell, sizeof setup->buy_sell, "%s", "7");
    setup->portsize = 5;
    setup->daystokeep = 5;
    setup->symreuse = 1;
    if (!mv::InsertSignalSetup(*setup).Passed()) return;
    ident = setup->ident;
    int32_t sectorIdent = 0;
    {
      mv::DatabaseLockGuard lock;
      mv::SectorRecord sector{};
      mv::ForEachTableRow(&mv::SecuritiesDb, mv::TABLE_PGP, &sector, [&] {
        if (std::strcmp(sector.grp_name, "Technology") == 0) sectorIdent = sector.grp_ident;
        return sectorIdent == 0;
      });
    }
    std::vector<mv::SignalSystem> systems;
    auto system = [&](const char* name, int32_t sector, const char* entry, const char* exit, int32_t shortPos,
                      int32_t priority) {
      auto s = std::make_unique<mv::SignalSystem>();
      std::memset(s.get(), 0, sizeof *s);
      std::snprintf(s->name, sizeof s->name, "%s", name);
      s->pgp_ident = sector;
      std::snprintf(s->entry_str, sizeof s->entry_str, "%s", entry);
      std::snprintf(s->exit_str, sizeof s->exit_str, "%s", exit);
      std::snprintf(s->use_first, sizeof s->use_first, "%s", "1");
      s->shortpos = shortPos;
      s->priority = priority;
      systems.push_back(*s);
    };
    system("MA Crossover", 0, "mov(close,5,s) > mov(close,20,s)", "mov(close,5,s) < mov(close,20,s)", 0, 1);
    if (sectorIdent) {
      system("Tech Fade", sectorIdent, "mov(close,3,s) < mov(close,10,s)", "mov(close,3,s) > mov(close,10,s)", 1, 2);
    }
    (void)mv::ReplaceSignalSystems(ident, systems);
    std::vector<mv::ListingTab> tabs;
    (void)mv::LoadListingTabs(tabs);
    if (tabs.empty()) {
      // A stored chart for the Chart tab: the default layout of a new chart window.
      if (mv::StoredChartNames().empty()) {
        mv::ChartWindow chart;
        if (mv::InitChartWindow(nullptr, chart) == 0) {
          mv::BuildDefaultChartLayout(chart, {});
          chart.name = "Demo Chart";
          (void)mv::SaveChart(nullptr, chart, nullptr);
        }
      }
      const std::vector<std::string> charts = mv::StoredChartNames();
      mv::ListingTab chart{"Chart", 0, mv::kChartTab, 0, charts.empty() ? std::string() : charts.front()};
      mv::ListingTab notes{"Notes", 1, mv::kNotesTab, 0, ""};
      mv::ListingTab recent{"Recent Trades", 2, mv::kRecentTradesTab, 0, "90,0,16316664,0,"};
      for (const mv::ListingTab& tab : {chart, notes, recent}) (void)mv::InsertListingTab(tab);
    }
  }
  // The Fundamental Data and Web Page tabs, added once to the tabs above.
  std::vector<mv::ListingTab> stored;
  (void)mv::LoadListingTabs(stored);
  auto has = [&](const char* name) {
    return std::any_of(stored.begin(), stored.end(), [&](const mv::ListingTab& t) { return t.name == name; });
  };
  if (!has("Fundamentals")) {
    (void)mv::InsertListingTab({"Fundamentals", 3, mv::kFundamentalsTab, 0, ""});
    if (const int32_t layout = mv::FundamentalsLayoutIdent("Fundamentals", true)) {
      std::vector<mv::FundamentalsLayoutCell> cells = {{0, 0, 0, "Fundamentals"}, {0, 1, 0, "Latest"}};
      int32_t line = 1;
      for (const std::string& name : mv::AvailableFundamentalNames()) {
        if (line > 8) break;
        cells.push_back({line, 0, 0, name});
        cells.push_back({line++, 1, 1, name});
      }
      (void)mv::SaveFundamentalsLayout(layout, cells);
    }
  }
  if (!has("News")) (void)mv::InsertListingTab({"News", 4, mv::kWebPageTab, 0, mv::kDefaultNewsTemplate});
  // MV_SCREENSHOT_TAB: the listing shows that tab (from 1) for the picture.
  if (const int shownTab = qEnvironmentVariableIntValue("MV_SCREENSHOT_TAB"); shownTab > 0) {
    auto* poll = new QTimer(qApp);
    poll->setInterval(50);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, shownTab] {
      for (QWidget* widget : QApplication::allWidgets()) {
        auto* listing = qobject_cast<mv::DailySignalsWindow*>(widget);
        if (!listing || listing->tabBar->count() < shownTab) continue;
        listing->tabBar->setCurrentIndex(shownTab - 1);
        poll->deleteLater();
        return;
      }
    });
    poll->start();
  }
  mv::SignalsJobRequest request;
  request.signalIdent = ident;
  request.signalsDate = mv::DateIntToDayNumber(mv::LastPriceDateAll.load());
  request.showListing = 1;
  (void)mv::QueueSignalsJob(nullptr, request, kName);
}
}  // namespace

namespace mv {
// ScreenshotExport.cpp: an export file of every setup of the installation; 0 when written.
[[nodiscard]] int WriteScreenshotExport(const std::string& recordPath, const std::string& zipPath);
}  // namespace mv

namespace {

// MV_SCREENSHOT_WINDOW: waits for a shown window of that object name, saves its picture to
// MV_SCREENSHOT after a moment to settle, and ends the program's event loops.
void ArmWindowScreenshot() {
  const QString name = qEnvironmentVariable("MV_SCREENSHOT_WINDOW");
  const QString file = qEnvironmentVariable("MV_SCREENSHOT");
  if (name.isEmpty() || file.isEmpty()) return;
  auto* timer = new QTimer(qApp);
  timer->setInterval(100);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, name, file] {
    for (QWidget* widget : QApplication::allWidgets()) {
      if (widget->objectName() != name || !widget->isVisible()) continue;
      timer->stop();
      QPointer<QWidget> shown(widget);
      QTimer::singleShot(700, qApp, [shown, file] {
        const bool saved = shown && shown->grab().save(file, "PNG");
        std::fprintf(stderr, saved ? "Saved %s\n" : "Could not save %s\n", file.toLocal8Bit().constData());
        QCoreApplication::exit(saved ? 0 : 1);
      });
      return;
    }
  });
  timer->start();
}

// Sizes the main window to most of the screen, centred.
void PlaceMainWindow(QWidget* window) {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  QRect area = screen->availableGeometry();
  QSize size(area.width() * 9 / 10, area.height() * 9 / 10);
  window->resize(size);
  window->move(area.left() + (area.width() - size.width()) / 2, area.top() + (area.height() - size.height()) / 2);
}

// The windows and dialogs a screenshot asks for by MV_SCREENSHOT_COMMAND and the variables beside
// it, opened once the event loop runs; false when it asks for none.
bool OpenScreenshotWindows(mv::MainFrame& frame) {
  if (qEnvironmentVariableIntValue("MV_SCREENSHOT_SIGNAL_SETUP") != 0) PrepareScreenshotSignals();
  // MV_SCREENSHOT_COMMAND names a menu command whose window is pictured instead.
  bool anyCommand = false;
  for (const QString& item : qEnvironmentVariable("MV_SCREENSHOT_COMMAND").split(',', Qt::SkipEmptyParts)) {
    if (const int command = item.trimmed().toInt(); command != 0) {
      mv::PostMainCommand(command);
      anyCommand = true;
    }
  }
  // The Portfolio Manager is a tab of the Daily Signals Listing; its screenshot opens it alone.
  if (const int portfolio = qEnvironmentVariableIntValue("MV_SCREENSHOT_PORTFOLIO"); portfolio > 0) {
    QTimer::singleShot(200, &frame, [&frame, portfolio] { OpenScreenshotPortfolio(frame, portfolio); });
    anyCommand = true;
  }
  // The Daily Signals Listing opens when a signal run that asks for it ends.
  if (qEnvironmentVariableIntValue("MV_SCREENSHOT_SIGNALS") != 0) {
    QTimer::singleShot(200, &frame, [] { RunScreenshotSignals(); });
    anyCommand = true;
  }
  // The Views Listing is opened by the result windows, not by a command of its own.
  if (const QString views = qEnvironmentVariable("MV_SCREENSHOT_VIEWS"); !views.isEmpty()) {
    QTimer::singleShot(200, &frame, [&frame, kind = views.toInt()] { mv::ViewsListingDialog(&frame, kind).exec(); });
    anyCommand = true;
  }
  // The Variables Setup dialog is opened by the setup pages' variables boxes.
  if (qEnvironmentVariableIntValue("MV_SCREENSHOT_VARIABLES") != 0) {
    QTimer::singleShot(200, &frame, [&frame] {
      mv::VariablesModel model;
      model.Add({"@Days", 10, 90, 5});
      mv::VariablesSetupDialog(&frame, model, 0).exec();
    });
    anyCommand = true;
  }
  // The Trading Rule Setup dialog is opened by the rule pages of the AutoSearch Setup dialog.
  if (const int rule = qEnvironmentVariableIntValue("MV_SCREENSHOT_RULE"); rule > 0) {
    QTimer::singleShot(200, &frame, [&frame, rule] {
      mv::TradingRuleSetupRequest request;
      request.category = rule - 1;
      mv::TradingRuleSetupDialog(&frame, &request).exec();
    });
    anyCommand = true;
  }
  // The OneClick Setup dialog is opened by the OneClick Setups Listing.
  if (qEnvironmentVariableIntValue("MV_SCREENSHOT_ONECLICK") != 0) {
    QTimer::singleShot(200, &frame, [&frame] {
      if (qEnvironmentVariableIntValue("MV_SCREENSHOT_ONECLICK") == 2) {
        const auto setups = mv::ListOneClickSetups();
        if (!setups.empty()) mv::ConfirmOneClickDialog(&frame, setups.front()->ident).exec();
        return;
      }
      if (qEnvironmentVariableIntValue("MV_SCREENSHOT_ONECLICK") == 3) {
        auto buffer = std::make_unique<mv::OneClickSetup>();
        mv::CreateWalkForwardDialog(&frame, buffer.get()).exec();
        return;
      }
      if (qEnvironmentVariableIntValue("MV_SCREENSHOT_ONECLICK") == 4) {
        mv::WalkForwardNoticeDialog(&frame).exec();
        return;
      }
      if (qEnvironmentVariableIntValue("MV_SCREENSHOT_ONECLICK") == 5) {
        // A walk-forward setup from the first setup, for a long result of a "@Days" strategy.
        const auto setups = mv::ListOneClickSetups();
        if (setups.empty()) return;
        auto strategy = std::make_unique<mv::StrategySetup>();
        std::snprintf(strategy->variables, sizeof strategy->variables, "@Days,10,90,5");
        mv::WalkForwardRequest request;
        request.strategy = strategy.get();
        request.start = setups.front()->begdate;
        request.end = setups.front()->enddate;
        request.sectorName = "[All Securities]";
        mv::OneClickSetup buffer = *setups.front();
        buffer.name[0] = '\0';
        buffer.isTemplate = 1;
        buffer.walkForward = &request;
        mv::OneClickSetupDialog(&frame, &buffer).exec();
        return;
      }
      mv::OneClickSetupDialog(&frame, nullptr).exec();
    });
    anyCommand = true;
  }
  // The Detailed Analysis progress window is opened by no command; its texts come from a
  // job thread through the run's notice.
  if (qEnvironmentVariableIntValue("MV_SCREENSHOT_ANALYSIS_PROGRESS") != 0) {
    QTimer::singleShot(200, &frame, [&frame] {
      mv::OpenAnalysisProgressWindow(frame.MdiClient());
      std::thread job([] {
        if (const auto status = mv::GetDetailedAnalysisNotices().progressStatus) status(mv::kAnalysisByYearStatusText);
        mv::PostAnalysisProgressHistory("Calculating Trades Report: Portfolio Size 10");
        mv::PostAnalysisProgressHistory("Calculating Trades Report By Year: Portfolio Size 10");
      });
      job.join();
    });
    anyCommand = true;
  }
  // The Detailed Analysis window opens on the message a finished analysis posts.
  if (const QStringList analysis = qEnvironmentVariable("MV_SCREENSHOT_ANALYSIS").split(',');
      analysis.size() == 3) {
    mv::PostMainMessage(mv::MsgOpenAnalysisListing, analysis[0].toInt(), analysis[1].toInt());
    QTimer::singleShot(700, &frame, [&frame, tab = analysis[2].toInt()] {
      QMdiSubWindow* active = frame.MdiClient()->activeSubWindow();
      if (auto* window = active ? dynamic_cast<mv::AnalysisWindow*>(active->widget()) : nullptr) {
        window->SelectTab(tab);
        const QString da = qEnvironmentVariable("MV_SCREENSHOT_DA");
        if (da == "settings") QTimer::singleShot(300, window, [window] { mv::EditAnalysisChartSettings(window); });
        if (da == "trade") QTimer::singleShot(300, window, [window] { ShowScreenshotTrade(window); });
      }
    });
    anyCommand = true;
  }
  // The Calculation Builder is opened by the formula fields of the setup pages.
  if (qEnvironmentVariableIntValue("MV_SCREENSHOT_BUILDER") != 0) {
    QTimer::singleShot(200, &frame, [&frame] {
      auto* field = new QPlainTextEdit(&frame);
      field->hide();
      QTimer::singleShot(200, &frame, [] {
        auto* dialog = qobject_cast<mv::CalculationBuilderDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        const QList<QListWidgetItem*> found = dialog->list->findItems("Moving Average", Qt::MatchExactly);
        if (!found.isEmpty()) dialog->list->setCurrentItem(found.front());
        dialog->rows[0].field->setText("close");
        dialog->rows[1].field->setText("5");
      });
      mv::OpenCalculationBuilder(&frame, field, mv::BuilderField::ConditionString);
    });
    anyCommand = true;
  }
  // Import Database of an export file of every setup of the demo installation, with the
  // Strategy Setups box filtered (one strategy unmarked); 2 pictures that filter list.
  if (const int import = qEnvironmentVariableIntValue("MV_SCREENSHOT_IMPORT"); import != 0) {
    QTimer::singleShot(200, &frame, [&frame, import] {
      const std::string file = mv::GetDataFolder() + "screenshot-export.mve";
      // A screenshot run: a missing export shows in the picture.
      (void)mv::WriteScreenshotExport(mv::GetDataFolder() + "screenshot-export.dat", file);
      QTimer::singleShot(300, &frame, [import] {
        auto* dialog = qobject_cast<mv::ImportDatabaseDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        auto& strategies = dialog->context.items[mv::EXPORT_STRATEGY];
        if (!strategies.empty()) strategies.begin()->second = "0";
        dialog->boxes[1]->setCheckState(Qt::PartiallyChecked);
        dialog->UpdateLabel(1);
        if (import == 2) dialog->OpenFilter(1);
      });
      mv::ImportDatabaseFile(&frame, file);
    });
    anyCommand = true;
  }
  if (const QString chartDialog = qEnvironmentVariable("MV_SCREENSHOT_CHART_DIALOG"); !chartDialog.isEmpty()) {
    QTimer::singleShot(200, &frame, [&frame, chartDialog] { OpenScreenshotChartDialog(frame, chartDialog); });
    anyCommand = true;
  }
  return anyCommand;
}

// MV_SCREENSHOT_ROWS: opens the first row of the list in the dialog shown, as a double click does.
void OpenFirstRowOfShownDialog() {
  QWidget* shown = QApplication::activeModalWidget();
  QAbstractItemView* list = shown ? shown->findChild<QAbstractItemView*>() : nullptr;
  if (!list || !list->model() || list->model()->rowCount() == 0) return;
  const QModelIndex first = list->model()->index(0, 0);
  list->setCurrentIndex(first);
  emit list->doubleClicked(first);
}

// MV_SCREENSHOT=-: the windows asked for are opened and left open, no picture is taken and the
// program runs on until it is ended; each modal window that comes to the front is written to
// standard error as "Modal shown: <object name>: <title>", after the clicks and rows asked for.
void ReportShownModals(mv::MainFrame& frame) {
  const QStringList clicks = qEnvironmentVariable("MV_SCREENSHOT_CLICK").split(',', Qt::SkipEmptyParts);
  for (int i = 0; i < clicks.size(); ++i) {
    QTimer::singleShot(700 + 500 * i, &frame, [click = clicks[i]] {
      QWidget* shown = QApplication::activeModalWidget();
      if (auto* button = shown ? shown->findChild<QAbstractButton*>(click) : nullptr) button->click();
    });
  }
  const int rows = std::max(0, qEnvironmentVariableIntValue("MV_SCREENSHOT_ROWS"));
  for (int i = 0; i < rows; ++i) {
    QTimer::singleShot(700 + 500 * (static_cast<int>(clicks.size()) + i), &frame, OpenFirstRowOfShownDialog);
  }
  auto* poll = new QTimer(&frame);
  auto last = std::make_shared<QPointer<QWidget>>();
  QObject::connect(poll, &QTimer::timeout, &frame, [last] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible() || modal == *last) return;
    *last = modal;
    std::fprintf(stderr, "Modal shown: %s: %s\n", modal->objectName().toLocal8Bit().constData(),
                 modal->windowTitle().toLocal8Bit().constData());
  });
  poll->start(50);
}

// What is done in the window shown before its picture is taken (a menu opened, buttons clicked,
// texts filled, entries chosen, a tab brought forward, a listing's command), then the picture,
// which ends the program.
void TakeScreenshot(mv::MainFrame& frame, const QString& screenshot, bool namedWindow, bool anyCommand) {
  const QString menuName = qEnvironmentVariable("MV_SCREENSHOT_MENU");
  const bool plain = qEnvironmentVariableIntValue("MV_SCREENSHOT_PLAIN") != 0 || !menuName.isEmpty();
  if (!anyCommand && !namedWindow && !plain) frame.OnCommand(mv::CMD_EVENT_VIEWER);
  if (!menuName.isEmpty()) {
    QTimer::singleShot(700, &frame, [&frame, menuName, screenshot] {
      QMenu* menu = nullptr;
      for (QAction* action : frame.menuBar()->actions()) {
        if (action->text().remove('&').compare(menuName, Qt::CaseInsensitive) == 0) menu = action->menu();
      }
      if (!menu) {
        std::fprintf(stderr, "No menu %s\n", menuName.toLocal8Bit().constData());
        QApplication::exit(1);
        return;
      }
      frame.menuBar()->setActiveAction(menu->menuAction());
      // The open menu is a window of its own: the screen holds both.
      QTimer::singleShot(800, &frame, [screenshot] {
        QScreen* screen = QGuiApplication::primaryScreen();
        const bool saved = screen && screen->grabWindow(0).save(screenshot, "PNG");
        std::fprintf(stderr, saved ? "Saved %s\n" : "Could not save %s\n", screenshot.toLocal8Bit().constData());
        QApplication::exit(saved ? 0 : 1);
      });
    });
  }
  // MV_SCREENSHOT_CLICK names a button of the dialog the commands opened, clicked so that
  // the dialog it opens in turn is pictured.
  const QStringList clicks = qEnvironmentVariable("MV_SCREENSHOT_CLICK").split(',', Qt::SkipEmptyParts);
  for (int i = 0; i < clicks.size(); ++i) {
    QTimer::singleShot(700 + 500 * i, &frame, [&frame, click = clicks[i]] {
      QWidget* shown = QApplication::activeModalWidget();
      // Without a dialog the button is one of the active window's (the Screener's Calculate).
      if (!shown && frame.MdiClient()->activeSubWindow()) shown = frame.MdiClient()->activeSubWindow()->widget();
      if (auto* button = shown ? shown->findChild<QAbstractButton*>(click) : nullptr) button->click();
    });
  }
  const int laterClicks = std::max(0, static_cast<int>(clicks.size()) - 1);
  // MV_SCREENSHOT_TEXT fills formula edits of the active window before the clicks.
  if (const QString texts = qEnvironmentVariable("MV_SCREENSHOT_TEXT"); !texts.isEmpty()) {
    QTimer::singleShot(600, &frame, [&frame, texts] {
      QMdiSubWindow* active = frame.MdiClient()->activeSubWindow();
      QWidget* shown = active ? active->widget() : nullptr;
      for (const QString& item : texts.split(';', Qt::SkipEmptyParts)) {
        auto* edit = shown ? shown->findChild<QPlainTextEdit*>(item.section('=', 0, 0)) : nullptr;
        if (edit) edit->setPlainText(item.section('=', 1));
      }
    });
  }
  // MV_SCREENSHOT_CHOOSE picks combo box entries in the dialog the last click opened.
  if (const QString choose = qEnvironmentVariable("MV_SCREENSHOT_CHOOSE"); !choose.isEmpty()) {
    QTimer::singleShot(1100 + 500 * laterClicks, &frame, [choose] {
      QWidget* shown = QApplication::activeModalWidget();
      for (const QString& item : choose.split(';', Qt::SkipEmptyParts)) {
        const QString name = item.section('=', 0, 0);
        // Each choice may create the next combo box (a type's page, a source's sub-page).
        auto* combo = shown ? shown->findChild<QComboBox*>(name) : nullptr;
        if (combo) combo->setCurrentIndex(combo->findText(item.section('=', 1)));
      }
    });
  }
  // MV_SCREENSHOT_TAB brings a tab of the dialog shown to the front.
  if (const int tab = qEnvironmentVariableIntValue("MV_SCREENSHOT_TAB"); tab > 0) {
    QTimer::singleShot(1200 + 500 * laterClicks, &frame, [tab] {
      QWidget* shown = QApplication::activeModalWidget();
      if (auto* tabs = shown ? shown->findChild<QTabWidget*>() : nullptr) tabs->setCurrentIndex(tab);
    });
  }
  // MV_SCREENSHOT_LISTING runs a context menu command of the listing the clicks opened.
  const QString listingCommand = qEnvironmentVariable("MV_SCREENSHOT_LISTING");
  if (!listingCommand.isEmpty()) {
    QTimer::singleShot(1100, &frame, [&frame, listingCommand, screenshot] {
      QMdiSubWindow* active = frame.MdiClient()->activeSubWindow();
      auto* listing = active ? dynamic_cast<mv::ResultsListingWindow*>(active->widget()) : nullptr;
      if (!listing) return;
      const bool combined = listingCommand.section(',', 1) == "combined";
      if (combined) {
        listing->MutableState().selectionKind = 2;
        listing->MutableState().description = "All Results";
        listing->OnChildRefresh(mv::ChildRefresh::ListingReloadRows, 0);
      }
      int row = combined ? -1 : 0;
      for (size_t i = 0; combined && i < listing->Rows().size(); ++i) {
        if (!mv::IsMultiSystemIdent(listing->Rows()[i]->str_ident)) continue;
        row = static_cast<int>(i);
        break;
      }
      if (row < 0 || row >= static_cast<int>(listing->Rows().size())) return;
      listing->Table()->selectRow(row);
      if (listingCommand == "menu") {
        // The open menu is a window of its own: the screen holds both.
        QTimer::singleShot(600, &frame, [screenshot] {
          QScreen* screen = QGuiApplication::primaryScreen();
          const bool saved = screen && screen->grabWindow(0).save(screenshot, "PNG");
          std::fprintf(stderr, saved ? "Saved %s\n" : "Could not save %s\n", screenshot.toLocal8Bit().constData());
          QApplication::exit(saved ? 0 : 1);
        });
        const QRect cell = listing->Table()->visualRect(listing->Table()->model()->index(row, 4));
        mv::ShowListingMenu(listing, cell.center());
        return;
      }
      mv::RunListingCommand(listing, listingCommand.section(',', 0, 0).toInt());
    });
  }
  // Each opening waits until the dialog before it is shown; the dialog it opens runs its own
  // loop, in which the later timers still fire.
  const int rows = std::max(0, qEnvironmentVariableIntValue("MV_SCREENSHOT_ROWS"));
  for (int i = 0; i < rows; ++i) {
    QTimer::singleShot(700 + 500 * i, &frame, OpenFirstRowOfShownDialog);
  }
  // MV_SCREENSHOT_ACTIVATE opens the chart of the Screener's first row once the screen is done.
  const bool activate = qEnvironmentVariableIntValue("MV_SCREENSHOT_ACTIVATE") != 0;
  if (activate) {
    auto* poll = new QTimer(&frame);
    auto tries = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, &frame, [&frame, poll, tries, screenshot] {
      QMdiSubWindow* active = frame.MdiClient()->activeSubWindow();
      auto* list = active && active->widget() ? active->widget()->findChild<QTreeWidget*>() : nullptr;
      QTreeWidgetItem* first = list ? list->topLevelItem(0) : nullptr;
      // The first row reads "Loading Symbols..." or "Calculating ..." while the screen runs.
      const bool ready = first && !first->text(0).isEmpty();
      if (!ready && ++*tries < 100) return;
      poll->stop();
      if (ready) {
        list->setCurrentItem(first);
        emit list->itemActivated(first, 0);
      }
      QTimer::singleShot(1000, &frame, [&frame, screenshot] {
        const bool saved = frame.grab().save(screenshot, "PNG");
        std::fprintf(stderr, saved ? "Saved %s\n" : "Could not save %s\n", screenshot.toLocal8Bit().constData());
        QApplication::exit(saved ? 0 : 1);
      });
    });
    QTimer::singleShot(1500, poll, [poll] { poll->start(100); });
  }
  if (!namedWindow && menuName.isEmpty() && listingCommand != "menu" && !activate) {
    QTimer::singleShot(1500 + 500 * (rows + laterClicks), &frame, [&frame, screenshot] {
      QWidget* shown = QApplication::activeModalWidget();
      bool saved = (shown ? shown : static_cast<QWidget*>(&frame))->grab().save(screenshot, "PNG");
      std::fprintf(stderr, saved ? "Saved %s\n" : "Could not save %s\n", screenshot.toLocal8Bit().constData());
      QApplication::exit(saved ? 0 : 1);
    });
  }
}

// MV_SCREENSHOT and the variables beside it (see the top of this file): the window, dialog or
// menu to picture is opened once the event loop runs, and its picture ends the program.
void ArmScreenshots(mv::MainFrame& frame) {
  const QString screenshot = qEnvironmentVariable("MV_SCREENSHOT");
  // With MV_SCREENSHOT_WINDOW the window of that name is pictured once shown (ArmWindowScreenshot).
  const bool namedWindow = !qEnvironmentVariable("MV_SCREENSHOT_WINDOW").isEmpty();
  if (screenshot.isEmpty()) return;
  const bool anyCommand = OpenScreenshotWindows(frame);
  if (screenshot == "-") {
    ReportShownModals(frame);
    return;
  }
  mv::NoteProgramEndCause("screenshot");
  TakeScreenshot(frame, screenshot, namedWindow, anyCommand);
}

}  // namespace

namespace {

// The process before any installation: numbers in text never follow the locale, Qt's names, every
// hook through which a lower library reaches a higher one or a window (with the commands and
// windows of the window libraries), the signals that end a start, and the screenshot hooks.
void PrepareProcess() {
  // Qt sets the process locale from the environment; numbers in text never follow it.
  std::setlocale(LC_NUMERIC, "C");
  QApplication::setApplicationName("Morvelandium");
  QGuiApplication::setDesktopFileName("morvelandium");
  RecordScreenDpi();
  mv::InstallProgramParts();

  mv::InstallTerminationSignals();
  // From here every wait and question of the start gives up once SIGTERM or SIGINT arrived
  // (FinishStartup clears it once the main window is shown).
  mv::StartupInProgress = 1;
  ArmWindowScreenshot();
  // MV_SCREENSHOT_ANSWER answers every box of the run, also those before the main window.
  if (const int answer = qEnvironmentVariableIntValue("MV_SCREENSHOT_ANSWER"); answer != 0) {
    mv::SetMessageBoxHandler([answer](const mv::MessageBoxRequest& box) {
      std::fprintf(stderr, "%s: %s (answered %d)\n", box.title.c_str(), box.text.c_str(), answer);
      return answer;
    });
  }
}

// The installation to open: the base data folder and the common folder usable, the template of
// new installations there, the installation named or chosen and its data folder usable. The exit
// code when the program ends here.
std::optional<int> ChooseTheInstallation() {
  // A base data folder that cannot be used ends the program at once, told once.
  if (mv::SayIfFolderUnusable(mv::GetBaseDataFolder()) != 0) return 1;
  // So does the common folder, which holds the template of new installations and Common.ini.
  if (mv::SayIfFolderUnusable(mv::GetCommonFolder()) != 0) return 1;
  // Before any database: the maintenance scripts of phase A, then the template of new
  // installations, without which nothing can start.
  mv::RunMaintenanceScripts('A');
  // HasBaseData below tells whether the template is there.
  (void)mv::EnsureBaseData();
  if (!mv::HasBaseData()) {
    mv::ShowMessageBox(nullptr, mv::MissingDataText(mv::GetBaseDataFolder()), "Missing Data",
                       mv::MB_OK | mv::MB_ICONWARNING);
    return 0;
  }
  mv::InstallationChoice choice;
  if (mv::DialogCheck check = mv::ChooseInstallation(mv::CommandLineInstallationName(ProgramArguments()), &choice);
      !check.Passed()) {
    mv::ShowMessageBox(nullptr, check.text, check.title, mv::MB_OK | mv::MB_ICONWARNING);
    return 0;
  }
  mv::InstallationName = choice.name;
  // An installation folder that exists but cannot be used (a file in its place, no permission, a
  // read-only disk) is told once and ends the program, instead of being offered for selection.
  if (mv::SayIfDataFolderUnusable(mv::GetDataFolder()) != 0) return 1;
  if (choice.select && mv::RunSelectDataFolderDialog() != 1) return 0;
  if (mv::TerminationRequested()) return 0;
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  return std::nullopt;
}

// One copy per installation: a second start hands over to the running copy and ends; the first
// holds the installation's locks, runs its instance server and applies a waiting update when no
// other copy uses the program's files. The exit code when the program ends here.
std::optional<int> TakeTheInstallation() {
  if (mv::TerminationRequested()) return 0;
  const bool otherCopyRuns = mv::AnyCopyRuns() != 0;
  mv::FolderLockHolder holder = mv::FolderLockHolder::None;
  const int locked = mv::TakeInstanceLocks(mv::InstallationName, &holder);
  if (locked == 1 && holder == mv::FolderLockHolder::Kitloader) {
    // Kitloader puts its own copy of the system database in place when it ends: nothing this
    // copy wrote meanwhile would stay.
    const std::string text = "Kitloader is installing a component into the installation " + mv::InstallationName +
                             ". Start Morvelandium again when Kitloader has finished.";
    mv::ShowMessageBox(nullptr, text, "Installation in Use", mv::MB_OK | mv::MB_ICONWARNING);
    return 0;
  }
  if (locked == 1) {
    const int taken = mv::HandOverToRunningCopy(mv::InstallationName, 1500);
    std::fprintf(stderr, "Morvelandium: the installation %s is open in a running copy%s.\n",
                 mv::InstallationName.c_str(), taken ? ", which was brought to the front" : "");
    return 0;
  }
  if (locked == 2) std::fprintf(stderr, "Morvelandium: the instance lock could not be opened.\n");
  // Best effort: without the server a second copy cannot reach this one.
  if (locked == 0) (void)mv::StartInstanceServer(mv::InstallationName);
  // An update replaces the program's files: only when no other copy uses them.
  if (!otherCopyRuns && mv::OfferPendingUpdate() != 0) {
    mv::StopInstanceServer();
    mv::ReleaseInstanceLocks();
    return 0;
  }

  if (mv::TerminationRequested()) {
    mv::StopInstanceServer();
    mv::ReleaseInstanceLocks();
    return 0;
  }
  return std::nullopt;
}

// The event log, then the three databases, opened (and completed on a fresh data folder) before
// any window, and the program's logs. A folder that cannot be used ends the program with 1 (told
// once); a signal ends it with 0.
std::optional<int> OpenTheDatabases() {
  std::string dataFolder = mv::GetDataFolder();
  // A folder that cannot be made fails the first file written into it, which reports it.
  (void)mv::CreateFolderPath(dataFolder + "logs/");
  mv::OpenEventLog(dataFolder + "logs/Events.txt");
  if (mv::OpenProgramDatabases() != 0) {
    mv::CloseEventLog();
    mv::StopInstanceServer();
    mv::ReleaseInstanceLocks();
    return mv::TerminationRequested() ? 0 : 1;
  }
  mv::OpenProgramLogs();
  return std::nullopt;
}

// The start-up's steps, shown in the splash; a failed step or a signal ends the program with 0
// after what was started stopped.
std::optional<int> RunTheStartupSteps(mv::SplashWindow& splash) {
  mv::SetStartupSplash(&splash);
  if (mv::RunStartupSteps() != 0 || mv::TerminationRequested()) {
    mv::StopChartsThread();
    mv::SetStartupSplash(nullptr);
    mv::CloseEventLog();
    mv::StopInstanceServer();
    mv::ReleaseInstanceLocks();
    return 0;
  }
  return std::nullopt;
}

// The main window made, the threads started, the window shown, the start finished and the event
// loop run; the threads end while the windows they report to still exist. The loop's exit code,
// or none when a signal ended the start before the window was shown (what was started has then
// stopped, the instance released).
std::optional<int> RunMainWindow() {
  std::string title;
  mv::MakeInstanceNames(mv::InstallationName, &title, nullptr);
  mv::ShowStartupStep("Initializing Main Window . . .");
  mv::MainFrame frame(QString::fromStdString(title));
  bool unheldJob = false;
  if (mv::StartProgramThreads(&unheldJob) != 0 && mv::TerminationRequested()) {
    // A signal before the main window was shown: what was started stops, and the program ends.
    mv::StopChartsThread();
    mv::ShutDownProgram();
    mv::SetStartupSplash(nullptr);
    mv::CloseEventLog();
    mv::StopInstanceServer();
    mv::ReleaseInstanceLocks();
    return std::nullopt;
  }
  PlaceMainWindow(&frame);
  frame.show();
  // After the windows of the last run: the Processor for a job waiting in the queue.
  mv::FinishStartup([&frame, unheldJob] {
    if (unheldJob) frame.OnCommand(mv::CMD_PROCESSOR);
  });
  mv::SetStartupSplash(nullptr);
  // A signal the start-up took closes the main window once the event loop runs.
  mv::ForwardTerminationAfterStartup();

  ArmScreenshots(frame);
  const int exitCode = QApplication::exec();
  mv::StopInstanceNetworking();
  mv::StopChartsThread();
  mv::ShutDownProgram();
  return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
  mv::MakeCreatedFilesPrivate();
  // The Web Page tab's browser engine shares the program's OpenGL contexts; Qt asks for this
  // before the application object exists.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  PrepareProcess();
  if (const std::optional<int> end = ChooseTheInstallation()) return *end;
  if (const std::optional<int> end = TakeTheInstallation()) return *end;
  if (const std::optional<int> end = OpenTheDatabases()) return *end;
  // The second pass reports its steps in the splash until the main window is shown.
  mv::SplashWindow splash;
  if (const std::optional<int> end = RunTheStartupSteps(splash)) return *end;
  const std::optional<int> exitCode = RunMainWindow();
  if (!exitCode) return 0;
  mv::LogEvent(mv::EVENT_INFO, mv::ProgramEndedText(*exitCode));
  mv::CloseEventLog();
  mv::StopInstanceServer();
  mv::ReleaseInstanceLocks();
  return *exitCode;
}
