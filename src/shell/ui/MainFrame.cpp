#include "shell/ui/MainFrame.h"
#include "shell/ui/ProgramEnd.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDockWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QMenuBar>
#include <QPainter>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <atomic>
#include <mutex>

#include "analysis/DetailedAnalysisRun.h"
#include "core/AppState.h"
#include "core/EventSink.h"
#include "core/EventViewerLayout.h"
#include "core/Folders.h"
#include "core/HelpTopic.h"
#include "core/JobControl.h"
#include "core/MessageBox.h"
#include "core/ui/DialogHelpers.h"
#include "core/ui/EventViewer.h"
#include "db/Settings.h"
#include "db/TableHandle.h"
#include "formula/FormulaEditorText.h"
#include "formula/ui/CustomFormulaDialogs.h"
#include "formula/ui/TestValuesWindow.h"
#include "import/ui/FundamentalsImportDialog.h"
#include "import/ui/ImportPricesDialog.h"
#include "import/ui/SectorImportDialog.h"
#include "jobs/JobQueue.h"
#include "jobs/ProcessorHooks.h"
#include "jobs/Schedules.h"
#include "jobs/ui/ProcessorWindow.h"
#include "jobs/ui/SchedulesDialogs.h"
#include "net/ui/NetworkWindows.h"
#include "oneclick/ui/OneClickListingDialogs.h"
#include "prices/ui/ExchangeFuturesDialogs.h"
#include "prices/ui/SectorDialogs.h"
#include "prices/ui/SymbolDialogs.h"
#include "run/ui/TradeSettingsDialog.h"
#include "setups/ResultsDeletion.h"
#include "setups/ui/AutoSearchDialogs.h"
#include "setups/ui/GroupDialogs.h"
#include "setups/ui/MultiSystemDialogs.h"
#include "setups/ui/StrategyDialogs.h"
#include "shell/Startup.h"
#include "shell/SystemValues.h"
#include "shell/Tips.h"
#include "shell/WalkThrough.h"
#include "shell/ui/AnnouncementsWindow.h"
#include "shell/ui/ChildWindows.h"
#include "shell/ui/ClearResultsDialog.h"
#include "shell/ui/DatabaseMaintenanceDialog.h"
#include "shell/ui/FramePictures.h"
#include "shell/ui/InfoDialogs.h"
#include "shell/ui/ProgramUpdateWindows.h"
#include "shell/ui/ResultsDatabaseDialog.h"
#include "shell/ui/RunCombinationsDialog.h"
#include "shell/ui/SystemSettingsDialog.h"
#include "shell/ui/VerifyScriptsDialog.h"
#include "shell/ui/WalkThroughWindow.h"

namespace mv {
namespace {

// Set and cleared on the GUI thread; used there only.
std::atomic<MainFrame*> g_mainWindow{nullptr};

std::mutex g_hookLock;
CommandGate g_commandGate;
DetailedAnalysisOpener g_analysisOpener;
ChartSectorListReloader g_sectorListReloader;
WindowLayoutSaver g_layoutSaver;
StartupHelpDialog g_startupHelpDialog;
WebAddressOpener g_webOpener;

template <typename Hook>
Hook Swap(Hook& slot, Hook hook) {
  std::lock_guard lock(g_hookLock);
  std::swap(slot, hook);
  return hook;
}

template <typename Hook>
Hook Read(const Hook& slot) {
  std::lock_guard lock(g_hookLock);
  return slot;
}

// The menu texts without "&" and a trailing "...", as the title of the box of a command not
// available yet.
QString CommandTitle(const char* text) {
  QString title = QString::fromLatin1(text);
  title.remove('&');
  if (title.endsWith("...")) title.chop(3);
  return title;
}

// The panel that holds the toolbar. Its close box hides the toolbar through "Show &Toolbar",
// so that the menu's check mark follows.
class ToolbarDock : public QDockWidget {
 public:
  using QDockWidget::QDockWidget;

 protected:
  void closeEvent(QCloseEvent* event) override {
    event->ignore();
    PostMainCommand(CMD_SHOW_TOOLBAR);
  }
};

// The grip by which the docked toolbar is dragged (a double click floats it): a narrow strip
// along its leading edge. A floating toolbar has the usual title with its close box.
class ToolbarGrip : public QWidget {
 public:
  explicit ToolbarGrip(QWidget* parent) : QWidget(parent) { setObjectName("toolbarGrip"); }
  QSize sizeHint() const override { return {8, 8}; }
  QSize minimumSizeHint() const override { return {8, 8}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QColor light = palette().color(QPalette::Light);
    const QColor dark = palette().color(QPalette::Dark);
    // Two raised bars along the longer side.
    const bool upright = height() >= width();
    for (int bar = 0; bar < 2; ++bar) {
      const int at = 2 + bar * 3;
      const QRect line = upright ? QRect(at, 3, 2, height() - 6) : QRect(3, at, width() - 6, 2);
      painter.fillRect(line, dark);
      painter.fillRect(line.adjusted(0, 0, -1, -1), light);
    }
  }
  void mousePressEvent(QMouseEvent* event) override { event->ignore(); }
  void mouseMoveEvent(QMouseEvent* event) override { event->ignore(); }
  void mouseReleaseEvent(QMouseEvent* event) override { event->ignore(); }
  void mouseDoubleClickEvent(QMouseEvent* event) override { event->ignore(); }
};

// The activity indicator on the toolbar.
class IndicatorWidget : public QWidget {
 public:
  explicit IndicatorWidget(QWidget* parent) : QWidget(parent) {
    setObjectName("activityIndicator");
    setFixedSize(23 + 8, 23);
  }
  void Show(IndicatorPicture picture) {
    if (picture == picture_ && painted_) return;
    picture_ = picture;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.drawPixmap(8, 0, IndicatorImage(picture_));
    painted_ = true;
  }

 private:
  IndicatorPicture picture_ = IndicatorPicture::Idle;
  bool painted_ = false;
};

Qt::DockWidgetArea AreaOfSide(int32_t side) {
  switch (side) {
    case kDockSideLeft: return Qt::LeftDockWidgetArea;
    case kDockSideRight: return Qt::RightDockWidgetArea;
    case kDockSideBottom: return Qt::BottomDockWidgetArea;
    default: return Qt::TopDockWidgetArea;
  }
}

int32_t SideOfArea(Qt::DockWidgetArea area) {
  switch (area) {
    case Qt::LeftDockWidgetArea: return kDockSideLeft;
    case Qt::RightDockWidgetArea: return kDockSideRight;
    case Qt::BottomDockWidgetArea: return kDockSideBottom;
    default: return kDockSideTop;
  }
}

void MarkKind(QMdiSubWindow* child, const char* windowClass) {
  if (!child || !child->widget()) return;
  child->widget()->setObjectName(QString::fromLatin1(windowClass));
  SetWindowClass(child->widget(), windowClass);
}

void Place(QMdiSubWindow* child, const ChildPlacement& place) {
  if (child) child->setGeometry(place.x, place.y, place.width, place.height);
}

}  // namespace

// The job controller's calls into the shell; they post to the GUI thread.
class FrameShellHooks : public ControllerShellHooks {
 public:
  void WakeBackgroundPainter() override { OnFrame(&MainFrame::WakeBackgroundPainter); }
  void OpenDailySignals(int32_t signalIdent, int32_t signalsDate) override {
    auto request = std::make_unique<DailySignalsRequest>();
    request->signal = signalIdent;
    request->date = signalsDate;
    PostMainMessage(MsgOpenDailySignals, signalIdent, signalsDate, std::move(request));
  }
  void AnalysisJobEnded() override { OnFrame(&MainFrame::AnalysisJobEnded); }

 private:
  // Calls a method of the main window on the GUI thread, if the window still exists then.
  static void OnFrame(void (MainFrame::*method)()) {
    if (QCoreApplication* app = QCoreApplication::instance()) {
      QMetaObject::invokeMethod(
          app, [method] {
            if (MainFrame* frame = g_mainWindow.load()) (frame->*method)();
          },
          Qt::QueuedConnection);
    }
  }
};

const std::vector<const char*>& MainFrame::MenuTitles() {
  static const std::vector<const char*> titles = {"&File", "&Setups", "&Run", "&Display", "&Windows", "&Help"};
  return titles;
}

const std::vector<MainFrame::Command>& MainFrame::Commands() {
  constexpr unsigned S = kSeparatorBefore;
  constexpr unsigned C = kCheckable;
  // A row without a handler runs the one a window library registered for its id.
  static const std::vector<Command> commands = {
      // &File
      {CMD_RESULTS_DATABASE, 0, "&Results Database...", 0, &MainFrame::RunResultsDatabase},
      {CMD_DATABASE_MAINTENANCE, 0, "Database &Maintenance...", 0, &MainFrame::RunDatabaseMaintenance},
      {CMD_CLEAR_DATABASE_RESULTS, 0, "&Clear Database Results...", 0, &MainFrame::RunClearDatabaseResults},
      {CMD_VERIFY_SCRIPTS, 0, "&Verify Scripts...", 0, &MainFrame::RunVerifyScripts},
      {CMD_IMPORT_PRICES, 0, "&Import Prices...", S, &MainFrame::RunImportPrices},
      {CMD_IMPORT_SECTORS, 0, "I&mport Sectors...", 0, &MainFrame::RunImportSectors},
      {CMD_IMPORT_FUNDAMENTALS, 0, "Import &Fundamentals...", 0, &MainFrame::RunImportFundamentals},
      {CMD_REBUILD_SECTOR_INDEXES, 0, "&Rebuild Sector Indexes", 0, &MainFrame::RunRebuildSectorIndexes},
      {CMD_REFRESH_LISTS, 0, "Refresh Symbol and Sector &Lists", 0, &MainFrame::RunRefreshLists},
      {CMD_EXPORT_DATABASE, 0, "&Export Database...", S, nullptr},
      {CMD_IMPORT_DATABASE, 0, "Import &Database...", 0, nullptr},
      {CMD_BACKUP_SYSTEM, 0, "Bac&kup System...", 0, nullptr},
      {CMD_RESTORE_SYSTEM, 0, "Re&store System...", 0, nullptr},
      {CMD_CREATE_DEBUG_FILE, 0, "Create Debu&g File...", 0, nullptr},
      {CMD_EVENT_VIEWER, 0, "Event &Viewer", S, &MainFrame::RunEventViewer},
      {CMD_DEBUG_MODE, 0, "Debu&g Mode", kRemovedFromMenu, &MainFrame::RunDebugMode},
      {CMD_EXIT, 0, "E&xit", S, &MainFrame::RunExit},
      // &Setups
      {CMD_ONECLICK_SETUPS, 1, "&OneClick Setups", 0, &MainFrame::RunOneClickSetups},
      {CMD_AUTOSEARCH_SETUPS, 1, "&AutoSearch Setups...", 0, &MainFrame::RunAutoSearchSetups},
      {CMD_STRATEGY_SETUPS, 1, "&Strategy Setups...", 0, &MainFrame::RunStrategySetups},
      {CMD_MULTI_SYSTEM_SETUPS, 1, "&Multi-System Setups...", 0, &MainFrame::RunMultiSystemSetups},
      {CMD_SIGNAL_SETUPS, 1, "Si&gnal Setups...", 0, nullptr},
      {CMD_CUSTOM_FORMULA_SETUPS, 1, "C&ustom Formula Setups...", 0, &MainFrame::RunCustomFormulaSetups},
      {CMD_SCHEDULING, 1, "S&cheduling...", 0, &MainFrame::RunScheduling},
      {CMD_SYMBOLS, 1, "&Price and Symbol Setups...", S, &MainFrame::RunSymbols},
      {CMD_SECTOR_SETUPS, 1, "Se&ctor Setups...", 0, &MainFrame::RunSectorSetups},
      {CMD_EXCHANGE_SETUPS, 1, "&Exchange Setups...", 0, &MainFrame::RunExchangeSetups},
      {CMD_FUTURES_PRODUCT_SETUPS, 1, "&Futures Product Setups...", 0, &MainFrame::RunFuturesProductSetups},
      {CMD_SYSTEM_SETTINGS, 1, "System &Settings...", S, &MainFrame::RunSystemSettings},
      {CMD_TRADE_SETTINGS, 1, "&Trade Settings...", 0, &MainFrame::RunTradeSettings},
      {CMD_DEFAULT_CHARTS, 1, "De&fault Charts...", 0, nullptr},
      {CMD_STRATEGY_GROUPS, 1, "Strategy &Groups...", S, &MainFrame::RunStrategyGroups},
      {CMD_TRADING_RULE_GROUPS, 1, "Trading &Rule Groups...", 0, &MainFrame::RunTradingRuleGroups},
      // &Run
      {CMD_RUN_COMBINATIONS, 2, "Run &Combinations...", 0, &MainFrame::RunRunCombinations},
      {CMD_RUN_SIGNAL, 2, "&Run Signal...", S, nullptr},
      {CMD_EMAIL_RESEND, 2, "&E-mail Resend...", 0, nullptr},
      {CMD_WEBPAGE_RELOAD, 2, "&Webpage Reload...", 0, nullptr},
      // &Display
      {CMD_COMBINATION_RESULTS, 3, "Combination &Results...", 0, nullptr},
      {CMD_CHARTS, 3, "&Charts...", 0, nullptr},
      {CMD_DAILY_SIGNALS, 3, "Daily &Signals", 0, nullptr},
      {CMD_CALCULATIONS, 3, "&Calculations", 0, &MainFrame::RunCalculations},
      {CMD_SCREENER, 3, "&Screener", 0, nullptr},
      {CMD_PROCESSOR, 3, "&Processor", S, &MainFrame::RunProcessor},
      // &Windows
      {CMD_CLOSE_ALL, 4, "&Close All", 0, &MainFrame::RunCloseAll},
      {CMD_MINIMIZE_ALL, 4, "&Minimize All", 0, &MainFrame::RunMinimizeAll},
      {CMD_RESTORE_ALL, 4, "&Restore All", 0, &MainFrame::RunRestoreAll},
      {CMD_SAVE_SETTINGS_ON_EXIT, 4, "&Save Settings on Exit", S | C, &MainFrame::RunSaveSettingsOnExit},
      {CMD_SHOW_TOOLBAR, 4, "Show &Toolbar", C, &MainFrame::RunShowToolbar},
      // The network log windows have a menu item of their own, so that the server can be started.
      {CMD_SERVER_LOG, 4, "Ser&ver Log", S, &MainFrame::RunNetworkLog},
      {CMD_CLIENT_LOG, 4, "C&lient Log", 0, &MainFrame::RunNetworkLog},
      // &Help
      {CMD_HELP_CONTENTS, 5, "&Contents", 0, &MainFrame::RunHelpContents},
      {CMD_PDF_MANUAL, 5, "&PDF Manual", 0, &MainFrame::RunPdfManual},
      {CMD_SHOW_TIPS, 5, "Show &Tips", S | C, &MainFrame::RunShowTips},
      {CMD_RESET_TIPS, 5, "&Reset Tips", 0, &MainFrame::RunResetTips},
      {CMD_CHECK_FOR_UPDATES, 5, "Check for &Updates", S, &MainFrame::RunCheckForUpdates},
      {CMD_ANNOUNCEMENTS, 5, "A&nnouncements", 0, &MainFrame::RunAnnouncements},
      {CMD_LICENSE_AGREEMENT, 5, "&License Agreement", S, &MainFrame::RunLicenseAgreement},
      {CMD_TECHNICAL_SUPPORT, 5, "Technical &Support...", 0, &MainFrame::RunTechnicalSupport},
      {CMD_ABOUT, 5, "&About...", S, &MainFrame::RunAbout},
      // Without a menu item.
      {CMD_DISPLAY_RESULTS, -1, "Display Results", 0, &MainFrame::RunDisplayResults},
      {CMD_CHARTS_LISTING, -1, "Charts", 0, nullptr},
      {CMD_HELP_MOVIES, -1, "Help Movies", 0, &MainFrame::RunHelpMovies},
      {CMD_WEB_PAGE, -1, "Web Page", 0, &MainFrame::RunWebPage},
      {CMD_LESSON_RUN_COMBINATIONS, -1, "Walk-Through", 0, &MainFrame::RunWalkThroughLesson},
      {CMD_LESSON_43, -1, "Walk-Through", 0, &MainFrame::RunWalkThroughLesson},
      {CMD_LESSON_44, -1, "Walk-Through", 0, &MainFrame::RunWalkThroughLesson},
      {CMD_LESSON_45, -1, "Walk-Through", 0, &MainFrame::RunWalkThroughLesson},
      {CMD_LESSON_46, -1, "Walk-Through", 0, &MainFrame::RunWalkThroughLesson},
      {CMD_LESSON_47, -1, "Walk-Through", 0, &MainFrame::RunWalkThroughLesson},
      {CMD_LESSON_49, -1, "Walk-Through", 0, &MainFrame::RunWalkThroughLesson},
      {CMD_LESSON_AUTOSEARCH, -1, "Walk-Through", 0, &MainFrame::RunWalkThroughLesson},
  };
  return commands;
}

const MainFrame::Command* MainFrame::FindCommand(int id) {
  for (const Command& command : Commands()) {
    if (command.id == id) return &command;
  }
  return nullptr;
}

bool MainFrame::CommandAvailable(int id) {
  if (id == CMD_DISPLAY_RESULTS) return CommandAvailable(CMD_COMBINATION_RESULTS);
  const Command* command = FindCommand(id);
  if (!command) return false;
  return command->handler || RegisteredCommand(id);
}

MainFrame::MainFrame(const QString& title, QWidget* parent) : QMainWindow(parent) {
  setObjectName("mainWindow");
  setWindowTitle(title);
  mdi_ = new FrameMdiArea(this);
  mdi_->setObjectName("mdiClient");
  mdi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  mdi_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setCentralWidget(mdi_);
  TrackChildPlacements(mdi_);
  setDockOptions(QMainWindow::AnimatedDocks);
  BuildMenu();
  SetCurrentFormulaColours(ReadFormulaColours(&SystemDb));
  g_mainWindow = this;
  SetEventViewerListener(this);
  shellHooks_ = std::make_shared<FrameShellHooks>();
  SetControllerShellHooks(shellHooks_);
  // A deletion of results closes the Detailed Analysis windows of each deleted result; from
  // another thread the closing is posted to this window.
  auto closeAnalysisWindows = [this](int32_t ident, int closeLong, int closeShort) {
    QMetaObject::invokeMethod(
        this, [this, ident, closeLong, closeShort] { CloseDetailAnalysisWindows(mdi_, ident, closeLong, closeShort); },
        QThread::currentThread() == thread() ? Qt::DirectConnection : Qt::QueuedConnection);
  };
  ResultDeletionHooks deletionHooks = GetResultDeletionHooks();
  deletionHooks.closeDetailAnalysisWindows = [closeAnalysisWindows](int32_t resultIdent) {
    closeAnalysisWindows(resultIdent, 1, 1);
  };
  SetResultDeletionHooks(deletionHooks);
  // A Detailed Analysis tells the listings when an analysis appeared or went, asks for its
  // listing when its request says so, and closes the combination's analysis windows before it
  // replaces their folder; all are posted, as the run is on a job thread.
  DetailedAnalysisNotices analysisNotices;
  analysisNotices.finished = [] { PostMainMessage(MsgAnalysisFinished); };
  analysisNotices.openListing = [](int32_t ident, int32_t kind) { PostMainMessage(MsgOpenAnalysisListing, ident, kind); };
  analysisNotices.closeWindows = closeAnalysisWindows;
  SetDetailedAnalysisNotices(std::move(analysisNotices));
  // The toolbar as the last run left it.
  OnMessage(MsgRestoreToolbar, 0, 0, nullptr);
  // The start-up's prompts wait until the start-up is over and this window's event loop runs
  // (the splash lets events through while the start goes on).
  SetStartupPromptSink([this](const StartupPrompts& prompts) { DeliverStartupPrompts(prompts); });

  pingTimer_ = new QTimer(this);
  pingTimer_->setInterval(60000);
  connect(pingTimer_, &QTimer::timeout, this, &MainFrame::PingTimerTick);
  pingTimer_->start();
  painterTimer_ = new QTimer(this);
  painterTimer_->setInterval(200);
  connect(painterTimer_, &QTimer::timeout, this, [this] { PaintIndicator(); });
  painterTimer_->start();
  PaintIndicator();

  ClearProgramEndCause();
  endTimer_ = new QTimer(this);
  endTimer_->setInterval(10);
  connect(endTimer_, &QTimer::timeout, this, &MainFrame::EndRound);
  qApp->installEventFilter(this);
}

MainFrame::~MainFrame() {
  SetStartupPromptSink(nullptr);
  CloseWalkThrough(1);
  SetEventViewerListener(nullptr);
  if (GetControllerShellHooks() == shellHooks_) SetControllerShellHooks(nullptr);
  ResultDeletionHooks deletionHooks = GetResultDeletionHooks();
  deletionHooks.closeDetailAnalysisWindows = nullptr;
  SetResultDeletionHooks(deletionHooks);
  SetDetailedAnalysisNotices({});
  MainFrame* self = this;
  g_mainWindow.compare_exchange_strong(self, nullptr);
  // The checks and downloads that report to this window end with it.
  StopUpdateThreads();
}

void MainFrame::BuildMenu() {
  std::vector<QMenu*> menus;
  for (const char* title : MenuTitles()) menus.push_back(menuBar()->addMenu(tr(title)));
  windowsMenu_ = menus[4];
  const auto values = CurrentSystemValues();
  for (const Command& command : Commands()) {
    if (command.menu < 0 || (command.flags & kRemovedFromMenu)) continue;
    QMenu* menu = menus[command.menu];
    if (command.flags & kSeparatorBefore) menu->addSeparator();
    QAction* action = menu->addAction(QString::fromLatin1(command.text));
    action->setData(command.id);
    action->setObjectName(QString("command%1").arg(command.id));
    action->setEnabled(CommandAvailable(command.id));
    if (command.flags & kCheckable) action->setCheckable(true);
    // A checkable item keeps its check mark as the handler sets it.
    connect(action, &QAction::triggered, this, [this, id = command.id, action] {
      if (action->isCheckable()) action->setChecked(!action->isChecked());
      OnCommand(id);
    });
  }
  CommandAction(CMD_SAVE_SETTINGS_ON_EXIT)->setChecked(values->SaveSettingsOnExit != 0);
  CommandAction(CMD_SHOW_TOOLBAR)->setChecked(true);
  CommandAction(CMD_SHOW_TIPS)->setChecked(values->ShowTipsEnabled != 0);
  // The list of the MDI children after the fixed items.
  connect(windowsMenu_, &QMenu::aboutToShow, this, &MainFrame::FillWindowsMenu);
}

void MainFrame::FillWindowsMenu() {
  for (QAction* action : windowActions_) {
    windowsMenu_->removeAction(action);
    action->deleteLater();
  }
  windowActions_.clear();
  const QList<QMdiSubWindow*> children = mdi_->subWindowList();
  if (children.isEmpty()) return;
  windowActions_.push_back(windowsMenu_->addSeparator());
  int number = 1;
  for (QMdiSubWindow* child : children) {
    QString text = child->windowTitle();
    text.replace('&', "&&");
    QAction* action = windowsMenu_->addAction(number < 10 ? QString("&%1 %2").arg(number).arg(text) : text);
    action->setCheckable(true);
    action->setChecked(child == mdi_->activeSubWindow());
    connect(action, &QAction::triggered, this, [this, child = QPointer<QMdiSubWindow>(child)] {
      if (!child) return;
      if (child->isMinimized()) child->showNormal();
      mdi_->setActiveSubWindow(child);
    });
    windowActions_.push_back(action);
    ++number;
  }
}

QAction* MainFrame::CommandAction(int id) const {
  for (QAction* action : findChildren<QAction*>()) {
    if (action->data().toInt() == id && !action->isSeparator()) return action;
  }
  return nullptr;
}

void MainFrame::BuildToolbar() {
  toolbarPanel_ = new ToolbarDock(tr("Toolbar"), this);
  toolbarPanel_->setObjectName("toolbarPanel");
  toolbarPanel_->setAllowedAreas(Qt::AllDockWidgetAreas);
  toolbarPanel_->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable |
                             QDockWidget::DockWidgetClosable);
  toolbar_ = new QToolBar(tr("Toolbar"), toolbarPanel_);
  toolbar_->setObjectName("toolbar");
  toolbar_->setIconSize(QSize(24, 24));
  toolbar_->setMovable(false);
  toolbar_->setFloatable(false);
  for (const ToolbarItem& item : MainToolbarItems()) {
    if (item.command == 0) {
      toolbar_->addSeparator();
      continue;
    }
    // A button of a command with a menu item shares the item's action.
    QAction* action = nullptr;
    if (const Command* command = FindCommand(item.command); command && command->menu >= 0) action = CommandAction(item.command);
    if (!action) {
      action = new QAction(this);
      action->setData(item.command);
      action->setEnabled(CommandAvailable(item.command));
      connect(action, &QAction::triggered, this, [this, id = item.command] { OnCommand(id); });
    }
    action->setIcon(QIcon(ToolbarImage(item.image)));
    action->setIconVisibleInMenu(false);
    action->setToolTip(QString::fromStdString(ToolbarTip(item.command)));
    toolbar_->addAction(action);
    toolbar_->widgetForAction(action)->setObjectName(QString("button%1").arg(item.command));
  }
  indicator_ = new IndicatorWidget(toolbar_);
  toolbar_->addWidget(indicator_);
  toolbarPanel_->setWidget(toolbar_);
  // A side panel stands the toolbar upright; a panel at the top or bottom keeps its grip at the
  // left.
  auto orient = [this](Qt::DockWidgetArea area) {
    const bool upright = (area == Qt::LeftDockWidgetArea || area == Qt::RightDockWidgetArea) && !toolbarPanel_->isFloating();
    toolbar_->setOrientation(upright ? Qt::Vertical : Qt::Horizontal);
    QDockWidget::DockWidgetFeatures features = toolbarPanel_->features();
    features.setFlag(QDockWidget::DockWidgetVerticalTitleBar, !upright && !toolbarPanel_->isFloating());
    toolbarPanel_->setFeatures(features);
    if (toolbarPanel_->isFloating()) {
      if (QWidget* grip = toolbarPanel_->titleBarWidget()) {
        toolbarPanel_->setTitleBarWidget(nullptr);
        grip->deleteLater();
      }
    } else if (!toolbarPanel_->titleBarWidget()) {
      toolbarPanel_->setTitleBarWidget(new ToolbarGrip(toolbarPanel_));
    }
    if (area != Qt::NoDockWidgetArea) lastDockSide_ = SideOfArea(area);
  };
  orient(Qt::TopDockWidgetArea);
  connect(toolbarPanel_, &QDockWidget::dockLocationChanged, this, orient);
  connect(toolbarPanel_, &QDockWidget::topLevelChanged, this, [this, orient](bool) {
    orient(toolbarPanel_->isFloating() ? Qt::NoDockWidgetArea : dockWidgetArea(toolbarPanel_));
  });
}

void MainFrame::RestoreToolbar() {
  std::string text;
  (void)GetSettingString(&SystemDb, SETTING_TOOLBAR_STATE, 0, &text);  // missing reads as empty
  const ToolbarState state = ParseToolbarState(text);
  if (!toolbarPanel_) BuildToolbar();
  lastDockSide_ = state.side;
  addDockWidget(AreaOfSide(state.side), toolbarPanel_);
  if (state.docked == 0) {
    // Floating at its own place; a double click on its title docks it on its side again.
    toolbarPanel_->setFloating(true);
    toolbarPanel_->move(200, 200);
    toolbarPanel_->resize(toolbarPanel_->sizeHint().expandedTo(QSize(570, 32)));
  }
  QAction* show = CommandAction(CMD_SHOW_TOOLBAR);
  if (state.shown == 0 && show->isChecked()) OnCommand(CMD_SHOW_TOOLBAR);
}

ToolbarState MainFrame::CurrentToolbarState() const {
  ToolbarState state;
  state.shown = CommandAction(CMD_SHOW_TOOLBAR)->isChecked() ? 1 : 0;
  state.docked = toolbarPanel_ && toolbarPanel_->isFloating() ? 0 : 1;
  state.side = lastDockSide_;
  return state;
}

void MainFrame::OnCommand(int id, intptr_t param) {
  CommandCall call;
  call.id = id;
  call.param = param;
  OnCommand(std::move(call));
}

void MainFrame::OnCommand(CommandCall call) {
  if (call.id != CMD_EXIT && call.id != CMD_HELP_CONTENTS) {
    if (CommandGate gate = Read(g_commandGate); gate && !gate(call.id)) return;
  }
  const Command* command = FindCommand(call.id);
  if (!CommandAvailable(call.id)) {
    ShowMessageBox(this, kCommandNotAvailableText,
                   command ? CommandTitle(command->text).toStdString() : std::string("Morvelandium"),
                   MB_OK | MB_ICONINFORMATION);
    return;
  }
  if (command->handler) {
    (this->*(command->handler))(call);
  } else if (CommandHandler handler = RegisteredCommand(call.id)) {
    handler(*this, call);
  }
}

void MainFrame::OnMessage(MainMessage message, intptr_t w, intptr_t l, std::unique_ptr<MainPayload> payload) {
  switch (message) {
    case MsgShowHelp:
      if (l == 5) {
        ShowMessageBox(this,
                       "The Help will no longer be displayed at startup, but you can open it any time through the "
                       "Help > Contents menu.",
                       "Help Contents", MB_OK | MB_ICONINFORMATION);
        break;
      }
      // The notice that the help has been opened only when a page did open.
      if (ShowHelpTopic(this, kHelpContentsTopic) && l == 0) {
        if (StartupHelpDialog dialog = Read(g_startupHelpDialog)) dialog(this);
      }
      break;
    case MsgRestoreToolbar: RestoreToolbar(); break;
    case MsgDatabaseFilterNotice:
      ShowMessageBox(this,
                     "Since you've now run over 25 combinations, a Database Filter will now be turned on to save only "
                     "the better results and prevent your database from filling too rapidly.  You can update this "
                     "Filter at any time from the Setups > Trade Settings menu.",
                     "Turning On Filters", MB_OK | MB_ICONINFORMATION);
      break;
    case MsgOpenDailySignals: {
      // Opened (or brought forward) as command 32883 does, the request handed to a new window.
      CommandCall call;
      call.id = CMD_DAILY_SIGNALS;
      call.payload = std::move(payload);
      if (CommandAvailable(CMD_DAILY_SIGNALS)) OnCommand(std::move(call));
      break;
    }
    case MsgAnalysisFinished:
      // A finished analysis marks its row in every open Results Listing.
      BroadcastChildRefresh(mdi_, ChildRefresh::ListingMarkAnalyses);
      BroadcastChildRefresh(mdi_, ChildRefresh::ListingRepaint);
      break;
    case MsgResultsChanged: BroadcastChildRefresh(mdi_, ChildRefresh::ListingReloadRows); break;
    case MsgSectorsChanged:
      // The chart windows' sector combos show the new list, each keeping its chosen sector.
      if (ChartSectorListReloader reload = Read(g_sectorListReloader); reload && reload(this))
        BroadcastChildRefresh(mdi_, ChildRefresh::ChartSectors);
      break;
    case MsgRepaintAll:
      for (QWidget* window : QApplication::topLevelWidgets()) window->update();
      break;
    case MsgAskProgramUpdates: CheckForUpdatesDialog(this).exec(); break;
    case MsgShowNewInVersion: NewInVersionDialog(this).exec(); break;
    case MsgOpenAnalysisListing:
      if (DetailedAnalysisOpener open = Read(g_analysisOpener))
        (void)open(mdi_, static_cast<int32_t>(w), static_cast<int32_t>(l));
      break;
    case MsgStartUpgradeCheck: StartUpgradeInfoThread(l != 0); break;
    case MsgStartAnnouncements: StartAnnouncementsThread(true); break;
  }
}

void MainFrame::DeliverStartupPrompts(const StartupPrompts& prompts) {
  if (StartupInProgress.load() != 0) {
    QTimer::singleShot(100, this, [this, prompts] { DeliverStartupPrompts(prompts); });
    return;
  }
  if (prompts.helpCount >= 0) PostMainMessage(MsgShowHelp, 0, prompts.helpCount);
  if (prompts.upgradeCheck) PostMainMessage(MsgStartUpgradeCheck, 0, 1);
  if (prompts.announcements) PostMainMessage(MsgStartAnnouncements);
}

void MainFrame::PingTimerTick() {
  const auto values = CurrentSystemValues();
  if (!PingMinuteTick(&pingMinutes_, values->PingEnabled != 0, values->PingHours)) return;
  std::string error;
  if (SendPingEmail(values->PingAddress, &error) != 0) LogEvent(EVENT_INFO | EVENT_ERROR, error);
}

IndicatorPicture MainFrame::PaintIndicator() {
  indicatorShown_ = indicatorState_.NextPicture(ProcessorPaused.load() != 0, JobRunning.load() != 0);
  if (indicator_) static_cast<IndicatorWidget*>(indicator_)->Show(indicatorShown_);
  return indicatorShown_;
}

void MainFrame::WakeBackgroundPainter() {
  if (painterTimer_ && painterTimer_->isActive()) {
    PaintIndicator();
    painterTimer_->start();  // the next round a full period later
  }
}

void MainFrame::AnalysisJobEnded() {
  if (WalkThroughType != CMD_LESSON_46) return;
  QMdiSubWindow* listing = FindMdiChild(MdiClient(), kListingClass);
  if (!listing) {
    CloseWalkThrough(1);
    return;
  }
  listing->showNormal();
  // The Processor goes without its close question, which would end the lesson.
  if (QMdiSubWindow* processor = FindMdiChild(MdiClient(), kProcessorClass)) {
    MdiClient()->removeSubWindow(processor);
    processor->deleteLater();
  }
  MdiClient()->setActiveSubWindow(listing);
  if (auto* target = dynamic_cast<ChildRefreshTarget*>(listing->widget()))
    target->OnChildRefresh(ChildRefresh::ListingWalkThroughNext, 0);
}

void MainFrame::EndProgram(const std::string& cause, bool forced) {
  if (ended_) return;
  NoteProgramEndCause(cause);
  endForced_ = endForced_ || forced;
  // The rounds run from the event loop (a forced end's also while the windows close, to answer
  // what they ask); without a dialog open the window closes at once.
  if ((endForced_ || InsideNestedLoop()) && !endTimer_->isActive()) endTimer_->start();
  if (!InsideNestedLoop()) close();
}

void MainFrame::EndRound() {
  // One window a round, the innermost first; its own loop ends before the next round.
  if (CloseInnermostModal()) return;
  if (InsideNestedLoop() || closePosted_) return;
  // Only the main event loop runs: the usual end. A forced end keeps answering what the
  // closing windows ask; else the user answers.
  if (!endForced_) endTimer_->stop();
  closePosted_ = true;
  QTimer::singleShot(0, this, [this] {
    closePosted_ = false;
    close();
  });
}

bool MainFrame::eventFilter(QObject* watched, QEvent* event) {
  if (watched == qApp && event->type() == QEvent::Quit && !ended_) {
    // The session ends (or the application was told to quit): the program's own end, which
    // closes the open dialogs first, instead of closing every window in no set order.
    EndProgram("session end", true);
    return true;
  }
  return false;
}

void MainFrame::closeEvent(QCloseEvent* event) {
  if (ended_) {
    // The end ran already (a late Quit or close): nothing runs twice.
    event->accept();
    return;
  }
  if (InsideNestedLoop()) {
    // A dialog, a box or a menu runs its own loop, perhaps on the stack of a window that the
    // end deletes: they close first, and the end comes back here once only the main loop runs.
    event->ignore();
    EndProgram(event->spontaneous() ? "window closed" : "Exit", false);
    return;
  }
  NoteProgramEndCause(event->spontaneous() ? "window closed" : "Exit");
  // The window's half of the shut-down; the program's threads and databases follow after the
  // event loop.
  pingTimer_->stop();
  if (CommandAction(CMD_SAVE_SETTINGS_ON_EXIT)->isChecked()) {
    // Best effort: a setting that cannot be stored reads back as before.
    (void)PutSettingString(&SystemDb, SETTING_TOOLBAR_STATE, 0, FormatToolbarState(CurrentToolbarState()));
  }
  if (WindowLayoutSaver saver = Read(g_layoutSaver)) saver(*this);
  for (QMdiSubWindow* child : mdi_->subWindowList()) {
    child->close();
    // Destroyed now, so that nothing of a child outlives the threads' end.
    if (!child->testAttribute(Qt::WA_DeleteOnClose)) delete child;
  }
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ProgramClosing = 1;
  JobStopRequested = 1;
  painterTimer_->stop();
  if (SchedulerRunning()) StopScheduler();
  // Best effort: a setting that cannot be stored reads back as before.
  (void)PutSettingInt(&SystemDb, SETTING_CLEAN_EXIT, 0, 0);
  endTimer_->stop();
  ended_ = true;
  event->accept();
  // Ends the program's event loop even while another top-level window (such as the help) is
  // open. Without a running loop nothing is ended: exit() would end the next loop at once.
  if (QThread::currentThread()->loopLevel() > 0) QCoreApplication::exit(0);
}

void MainFrame::OnEventLine(const EventLogLine& line) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  QMetaObject::invokeMethod(
      app, [line] {
        MainFrame* frame = g_mainWindow.load();
        if (EventViewer* viewer = frame ? FindEventViewer(frame->MdiClient()) : nullptr) viewer->AddLine(line);
      },
      Qt::QueuedConnection);
}

void MainFrame::ShowEventViewer() { PostMainCommand(CMD_EVENT_VIEWER); }

// ---- Command handlers ----

void MainFrame::RunEventViewer(CommandCall&) {
  QMdiSubWindow* child = ShowEventViewerWindow(mdi_);
  MarkKind(child, kEventViewerClass);
}

void MainFrame::RunProcessor(CommandCall&) {
  ShowProcessorWindow(mdi_);
  for (QMdiSubWindow* child : mdi_->subWindowList()) {
    if (child->widget() && child->widget()->objectName() == kProcessorClass) MarkKind(child, kProcessorClass);
  }
  // The tip comes once the window is up.
  QTimer::singleShot(0, this, [this] { ShowTipOnce(this, 4); });
}

void MainFrame::RunCalculations(CommandCall&) {
  QMdiSubWindow* child = ShowTestValuesWindow(mdi_);
  MarkKind(child, kTestValuesClass);
  child->setWindowTitle("Calculations");
  const QSize client = mdi_->viewport()->size();
  Place(child, CalculationsPlacement(client.width(), client.height(), ScreenDpiX.load()));
  mdi_->setActiveSubWindow(child);
}

void MainFrame::RunImportSectors(CommandCall&) {
  SectorImportDialog(this, [this] { ShowProcessorWindow(mdi_); }).exec();
}

void MainFrame::RunImportFundamentals(CommandCall&) {
  FundamentalsImportDialog(this, [this] { ShowProcessorWindow(mdi_); }).exec();
}

void MainFrame::RunRebuildSectorIndexes(CommandCall&) {
  if (ShowMessageBox(this,
                     "Rebuilding Indexes can take considerable time and should only be done when specifically "
                     "needed.  Are you sure you want to rebuild the sector indexes?",
                     "Confirm Rebuild", MB_YESNOCANCEL | MB_ICONQUESTION) == IDYES) {
    ShowProcessorWindow(mdi_);
    // A job that cannot be queued is logged as such in the event log.
    (void)QueueRebuildIndexesJob(this);
  }
}

void MainFrame::RunExit(CommandCall&) { EndProgram("Exit", false); }

void MainFrame::RunSectorSetups(CommandCall&) { SectorListDialog(this).exec(); }

void MainFrame::RunSymbols(CommandCall&) { SymbolListDialog(this).exec(); }

void MainFrame::RunStrategySetups(CommandCall&) {
  StrategiesListingDialog(this).exec();
  if (WalkThroughType == CMD_LESSON_49) AdvanceWalkThrough(7);
}
void MainFrame::RunMultiSystemSetups(CommandCall&) { MultiSystemListingDialog(this).exec(); }

void MainFrame::RunOneClickSetups(CommandCall&) { OneClickListingDialog(this).exec(); }

void MainFrame::RunAutoSearchSetups(CommandCall&) { AutoSearchListingDialog(this).exec(); }
void MainFrame::RunStrategyGroups(CommandCall&) { GroupsListingDialog(this, GroupKind::Strategy).exec(); }
void MainFrame::RunTradingRuleGroups(CommandCall&) { GroupsListingDialog(this, GroupKind::TradingRule).exec(); }

void MainFrame::RunExchangeSetups(CommandCall&) { ExchangeListDialog(this).exec(); }

void MainFrame::RunFuturesProductSetups(CommandCall&) { FuturesListingDialog(this).exec(); }

void MainFrame::RunCustomFormulaSetups(CommandCall&) { CustomFormulaListDialog(this).exec(); }

void MainFrame::RunScheduling(CommandCall&) { SchedulesListingDialog(this, mdi_).exec(); }
void MainFrame::RunClearDatabaseResults(CommandCall&) { ClearResultsDialog(this).exec(); }
void MainFrame::RunRunCombinations(CommandCall&) { RunCombinationsDialog(this).exec(); }

void MainFrame::RunVerifyScripts(CommandCall&) { RunVerifyScriptsCommand(this); }
void MainFrame::RunImportPrices(CommandCall&) { ImportPricesCommand(mdi_, this); }
void MainFrame::RunDatabaseMaintenance(CommandCall&) { DatabaseMaintenanceDialog(this).exec(); }
void MainFrame::RunSystemSettings(CommandCall&) { SystemSettingsDialog(this).exec(); }

void MainFrame::RunTradeSettings(CommandCall&) {
  TradeSettingsDialog dialog(this);
  const int result = dialog.exec();
  if (WalkThroughType == CMD_LESSON_45 && WalkThroughStep == 5) AdvanceWalkThrough(6);
  if (result != QDialog::Accepted) return;
  // The program's copies of what the dialog saved: the position types and whether result
  // filters are active, which the frame shows.
  const TradeSettingsEntries saved = dialog.Entries();
  const int32_t active = dialog.Saved().filtersActive;
  const bool changed = CurrentResultsDatabaseValues()->CombinationFilterActive != active;
  ChangeResultsDatabaseValues([&](ResultsDatabaseValues& values) {
    values.FilterPageChoice = saved.filters.positionTypes;
    values.CombinationFilterActive = active;
  });
  if (changed) update();
}

void MainFrame::RunCloseAll(CommandCall&) { CloseChildWindows(mdi_); }
void MainFrame::RunMinimizeAll(CommandCall&) { MinimizeChildWindows(mdi_); }
void MainFrame::RunRestoreAll(CommandCall&) { RestoreChildWindows(mdi_); }

void MainFrame::RunResultsDatabase(CommandCall&) {
  if (ResultsDatabaseDialog(this).exec() != QDialog::Accepted) return;
  // The windows that show the old Results Database's contents make way for the layout's.
  mdi_->viewport()->update();
  CloseChildWindows(mdi_);
  raise();
  activateWindow();
  RestoreWindowLayout(*this, false);
}

void MainFrame::RunSaveSettingsOnExit(CommandCall&) {
  QAction* action = CommandAction(CMD_SAVE_SETTINGS_ON_EXIT);
  const int32_t on = action->isChecked() ? 0 : 1;
  action->setChecked(on != 0);
  // Best effort: a setting that cannot be stored reads back as before.
  (void)PutSettingInt(&SystemDb, SETTING_SAVE_SETTINGS_ON_EXIT, 0, on);
  ChangeSystemValues([on](SystemValues& values) { values.SaveSettingsOnExit = on; });
}

void MainFrame::RunShowToolbar(CommandCall&) {
  QAction* action = CommandAction(CMD_SHOW_TOOLBAR);
  if (action->isChecked()) {
    action->setChecked(false);
    if (toolbarPanel_) toolbarPanel_->hide();
  } else {
    action->setChecked(true);
    if (toolbarPanel_) toolbarPanel_->show();
  }
}

void MainFrame::RunHelpContents(CommandCall&) { ShowHelpTopic(this, kHelpContentsTopic); }

namespace {

// Opens the web address kept under `key` of Common.ini; only web addresses are opened.
void OpenAddressSetting(QWidget* owner, const char* key, const std::string& title) {
  const std::string address = ReadCommonIniValue("Morvelandium", key);
  if (address.empty()) {
    ShowMessageBox(owner, "No address is set for the " + title + ".", title, MB_OK | MB_ICONINFORMATION);
    return;
  }
  const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
  if (!url.isValid() || (url.scheme() != "https" && url.scheme() != "http") || url.host().isEmpty()) {
    ShowMessageBox(owner, "The address set for the " + title + " is not a web address:\n\n" + address, title,
                   MB_OK | MB_ICONWARNING);
    return;
  }
  if (WebAddressOpener opener = Read(g_webOpener)) {
    opener(address);
  } else if (!QDesktopServices::openUrl(url)) {
    ShowMessageBox(owner, "The web page could not be opened:\n\n" + address, title, MB_OK | MB_ICONWARNING);
  }
}

}  // namespace

void MainFrame::RunPdfManual(CommandCall&) { OpenAddressSetting(this, kManualAddressKey, "PDF Manual"); }

void MainFrame::RunWebPage(CommandCall&) { OpenAddressSetting(this, kWebPageAddressKey, "Morvelandium web page"); }

void MainFrame::RunShowTips(CommandCall&) {
  QAction* action = CommandAction(CMD_SHOW_TIPS);
  const int32_t on = action->isChecked() ? 0 : 1;
  action->setChecked(on != 0);
  // Best effort: a key that cannot be written reads back as its default.
  (void)WriteCommonIniValue("Morvelandium", "ShowTips", on ? "1" : "0");
  ChangeSystemValues([on](SystemValues& values) { values.ShowTipsEnabled = on; });
}

void MainFrame::RunHelpMovies(CommandCall&) { ShowMoviesHelp(this); }

void MainFrame::RunDebugMode(CommandCall&) {
  if (debugMode_) {
    debugMode_ = 0;
    LogEvent(EVENT_INFO, "Debug mode turned Off.");
    (void)WriteProgramIniKey("Debug", "0");
    ShowMessageBox(this, "Debug Mode is now Off.", "Debug Off", MB_OK | MB_ICONINFORMATION);
  } else {
    debugMode_ = 1;
    LogEvent(EVENT_INFO, "Debug mode turned On.");
    // Best effort: a key that cannot be written reads back as its default.
    (void)WriteProgramIniKey("Debug", "1");
    ShowMessageBox(this, "Debug Mode is now On.", "Debug On", MB_OK | MB_ICONINFORMATION);
  }
}

void MainFrame::RunDisplayResults(CommandCall&) { OnCommand(CMD_COMBINATION_RESULTS); }

void MainFrame::RunResetTips(CommandCall&) {
  if (ShowMessageBox(this, "This will reset all Morvelandium Tips to display.  Are you sure this is what you want to do?",
                     "Confirm Reset", MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES) {
    return;
  }
  ResetTips(this);
  ShowMessageBox(this, "The Morvelandium Tips have been reset.", "Complete", MB_OK | MB_ICONINFORMATION);
}

void MainFrame::RunNetworkLog(CommandCall& call) {
  if (call.id == CMD_SERVER_LOG) {
    ShowServerLogWindow(mdi_);
  } else {
    ShowClientLogWindow(mdi_);
  }
}

void MainFrame::RunAnnouncements(CommandCall& call) {
  if (OpenAnnouncementsNow(static_cast<int>(call.param))) ShowAnnouncementsWindow(mdi_, call.param == 1);
}
void MainFrame::RunCheckForUpdates(CommandCall&) { RunProgramUpdateCommand(this); }
void MainFrame::RunRefreshLists(CommandCall&) { StartSymbolListDownload(); }
void MainFrame::RunLicenseAgreement(CommandCall&) { LicenseAgreementDialog(this).exec(); }
void MainFrame::RunTechnicalSupport(CommandCall&) { TechnicalSupportDialog(this).exec(); }
void MainFrame::RunAbout(CommandCall&) { AboutDialog(this).exec(); }

void MainFrame::RunWalkThroughLesson(CommandCall& call) {
  // A lesson that does not start leaves the main window as it was.
  (void)StartWalkThroughLesson(
      this, call.id, [](int command) { return CommandAvailable(command); },
      [this] {
        CommandCall none;
        RunCloseAll(none);
      });
}

void MainFrame::AdvanceWalkThrough(int32_t step) {
  // The lesson's last step: over the main window, centred, with its Close button.
  WalkThroughStep = step;
  ShowWalkThrough(this, LessonTitle(WalkThroughType), LessonStepText(WalkThroughType, step), 4);
  ShowWalkThroughCloseButton();
}

// ---- Posting ----

MainFrame* MainWindow() { return g_mainWindow.load(); }
FrameWindow* CurrentFrameWindow() { return g_mainWindow.load(); }
QWidget* MainWindowWidget() { return g_mainWindow.load(); }

void PostMainCommand(int id, intptr_t param) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  // The window is looked up on the GUI thread, where it cannot go away meanwhile.
  QMetaObject::invokeMethod(
      app, [id, param] {
        if (MainFrame* frame = g_mainWindow.load()) frame->OnCommand(id, param);
      },
      Qt::QueuedConnection);
}

void PostMainCommand(int id, std::unique_ptr<MainPayload> payload) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  auto shared = std::make_shared<std::unique_ptr<MainPayload>>(std::move(payload));
  QMetaObject::invokeMethod(
      app, [id, shared] {
        MainFrame* frame = g_mainWindow.load();
        if (!frame) return;
        CommandCall call;
        call.id = id;
        call.payload = std::move(*shared);
        frame->OnCommand(std::move(call));
      },
      Qt::QueuedConnection);
}

void PostMainMessage(MainMessage message, intptr_t w, intptr_t l, std::unique_ptr<MainPayload> payload) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  auto shared = std::make_shared<std::unique_ptr<MainPayload>>(std::move(payload));
  QMetaObject::invokeMethod(
      app, [message, w, l, shared] {
        if (MainFrame* frame = g_mainWindow.load()) frame->OnMessage(message, w, l, std::move(*shared));
      },
      Qt::QueuedConnection);
}

CommandGate SetCommandGate(CommandGate gate) { return Swap(g_commandGate, std::move(gate)); }

DetailedAnalysisOpener SetDetailedAnalysisOpener(DetailedAnalysisOpener opener) {
  return Swap(g_analysisOpener, std::move(opener));
}
bool HasDetailedAnalysisOpener() { return Read(g_analysisOpener) != nullptr; }
ChartSectorListReloader SetChartSectorListReloader(ChartSectorListReloader reloader) {
  return Swap(g_sectorListReloader, std::move(reloader));
}

WindowLayoutSaver SetWindowLayoutSaver(WindowLayoutSaver saver) { return Swap(g_layoutSaver, std::move(saver)); }
StartupHelpDialog SetStartupHelpDialog(StartupHelpDialog dialog) { return Swap(g_startupHelpDialog, std::move(dialog)); }
WebAddressOpener SetWebAddressOpener(WebAddressOpener opener) { return Swap(g_webOpener, std::move(opener)); }

}  // namespace mv
