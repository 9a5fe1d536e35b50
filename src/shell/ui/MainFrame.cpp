#include "shell/ui/MainFrame.h"

#include <QAction>
#include <QMdiArea>
#include <QMenuBar>
#include <QCoreApplication>
#include <atomic>

#include "core/EventViewerLayout.h"
#include "core/ui/EventViewer.h"
#include "core/MessageBox.h"
#include "db/TableHandle.h"
#include "formula/FormulaEditorText.h"
#include "formula/ui/CustomFormulaDialogs.h"
#include "formula/ui/TestValuesWindow.h"
#include "jobs/JobQueue.h"
#include "jobs/ui/ProcessorWindow.h"
#include "jobs/ui/SchedulesDialogs.h"
#include "prices/ui/ExchangeFuturesDialogs.h"
#include "prices/ui/SectorDialogs.h"
#include "prices/ui/SymbolDialogs.h"

namespace mv {
namespace {

// Set and cleared on the GUI thread; used there only.
std::atomic<MainFrame*> g_mainWindow{nullptr};

}  // namespace

MainFrame::MainFrame(const QString& title, QWidget* parent) : QMainWindow(parent) {
  setObjectName("mainWindow");
  setWindowTitle(title);
  mdi_ = new QMdiArea(this);
  mdi_->setObjectName("mdiClient");
  mdi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  mdi_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setCentralWidget(mdi_);
  BuildMenu();
  SetCurrentFormulaColours(ReadFormulaColours(&SystemDb));
  g_mainWindow = this;
  SetEventViewerListener(this);
}

MainFrame::~MainFrame() {
  SetEventViewerListener(nullptr);
  MainFrame* self = this;
  g_mainWindow.compare_exchange_strong(self, nullptr);
}

void MainFrame::BuildMenu() {
  QMenu* file = menuBar()->addMenu(tr("&File"));
  QAction* viewer = file->addAction(tr("Event &Viewer"));
  connect(viewer, &QAction::triggered, this, [this] { OnCommand(CMD_EVENT_VIEWER); });
  QAction* processor = file->addAction(tr("&Processor"));
  connect(processor, &QAction::triggered, this, [this] { OnCommand(CMD_PROCESSOR); });
  QAction* calculations = file->addAction(tr("&Calculations"));
  connect(calculations, &QAction::triggered, this, [this] { OnCommand(CMD_CALCULATIONS); });
  QAction* rebuild = file->addAction(tr("&Rebuild Sector Indexes"));
  connect(rebuild, &QAction::triggered, this, [this] { OnCommand(CMD_REBUILD_SECTOR_INDEXES); });
  file->addSeparator();
  QAction* exit = file->addAction(tr("E&xit"));
  connect(exit, &QAction::triggered, this, [this] { OnCommand(CMD_EXIT); });

  QMenu* setups = menuBar()->addMenu(tr("&Setups"));
  const std::pair<const char*, int> items[] = {{"S&ymbols...", CMD_SYMBOLS},
                                               {"Se&ctor Setups...", CMD_SECTOR_SETUPS},
                                               {"&Exchange Setups...", CMD_EXCHANGE_SETUPS},
                                               {"&Futures Product Setups...", CMD_FUTURES_PRODUCT_SETUPS},
                                               {"C&ustom Formula Setups...", CMD_CUSTOM_FORMULA_SETUPS},
                                               {"S&cheduling...", CMD_SCHEDULING}};
  for (const auto& [text, id] : items) {
    connect(setups->addAction(tr(text)), &QAction::triggered, this, [this, id = id] { OnCommand(id); });
  }
}

void MainFrame::OnCommand(int id, intptr_t) {
  switch (id) {
    case CMD_EVENT_VIEWER: ShowEventViewerWindow(mdi_); break;
    case CMD_PROCESSOR: ShowProcessorWindow(mdi_); break;
    case CMD_CALCULATIONS: ShowTestValuesWindow(mdi_); break;
    case CMD_REBUILD_SECTOR_INDEXES:
      if (ShowMessageBox(this,
                         "Rebuilding Indexes can take considerable time and should only be done when specifically "
                         "needed.  Are you sure you want to rebuild the sector indexes?",
                         "Confirm Rebuild", MB_YESNOCANCEL | MB_ICONQUESTION) == IDYES) {
        ShowProcessorWindow(mdi_);
        QueueRebuildIndexesJob(this);
      }
      break;
    case CMD_EXIT: close(); break;
    case CMD_SECTOR_SETUPS: SectorListDialog(this).exec(); break;
    case CMD_SYMBOLS: SymbolListDialog(this).exec(); break;
    case CMD_EXCHANGE_SETUPS: ExchangeListDialog(this).exec(); break;
    case CMD_FUTURES_PRODUCT_SETUPS: FuturesListingDialog(this).exec(); break;
    case CMD_CUSTOM_FORMULA_SETUPS: CustomFormulaListDialog(this).exec(); break;
    case CMD_SCHEDULING: SchedulesListingDialog(this, mdi_).exec(); break;
    default: break;
  }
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

MainFrame* MainWindow() { return g_mainWindow.load(); }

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

}  // namespace mv
