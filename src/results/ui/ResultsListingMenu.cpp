/*
 * Drives a Results Listing's context menu and its commands. The selected rows are gathered in list
 * order, and the menu from BuildListingMenu is greyed where an item's window is not installed. The
 * chosen id goes to RunListingCommand, which row activation also reaches. Commands that change
 * results broadcast ChildRefresh messages to the open listings through the main frame's MDI area.
 * The results exporter and the signal setup opener live in function-local statics that the setters
 * swap; an empty handler greys its item and stops its command.
 */
#include "results/ui/ResultsListingMenu.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMdiArea>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <algorithm>
#include <memory>

#include "charts/ui/ChartDialogs.h"
#include "charts/ui/ChartWindowWidget.h"
#include "core/HelpTopic.h"
#include "core/Keywords.h"
#include "core/MessageBox.h"
#include "db/SignalRecords.h"
#include "jobs/ui/ProcessorWindow.h"
#include "results/ListingCommands.h"
#include "results/ListingCustomize.h"
#include "results/SetupsFromResult.h"
#include "results/ui/CreateMultiSystemDialog.h"
#include "results/ui/ListingDialogs.h"
#include "results/ui/ResultsListingWindow.h"
#include "results/ui/SetupsFromResultCommands.h"
#include "setups/SetupWalkThrough.h"
#include "shell/ui/ChildWindows.h"
#include "shell/ui/MainFrame.h"

namespace mv {

namespace {

// The selected rows in list order (the first is the "first selected row").
std::vector<ListingRow*> SelectedRows(ResultsListingWindow* window) {
  // selectedRows() gives no particular order, so the row numbers are sorted to make the front the
  // topmost selected row; a number past the end of the rows is dropped.
  std::vector<int> indexes;
  for (const QModelIndex& index : window->Table()->selectionModel()->selectedRows()) indexes.push_back(index.row());
  std::sort(indexes.begin(), indexes.end());
  std::vector<ListingRow*> rows;
  ListingRows& all = window->MutableRows();
  for (const int i : indexes) {
    if (i >= 0 && i < static_cast<int>(all.size())) rows.push_back(all[static_cast<size_t>(i)].get());
  }
  return rows;
}

// The same pointers seen as const, for the calls that take const rows.
std::vector<const ListingRow*> Const(const std::vector<ListingRow*>& rows) { return {rows.begin(), rows.end()}; }

// Tells every open listing (or only this one without a main window).
void Broadcast(ResultsListingWindow* window, ChildRefresh refresh, intptr_t param = 0) {
  if (MainFrame* frame = MainWindow()) {
    BroadcastChildRefresh(frame->MdiClient(), refresh, param);
    return;
  }
  window->OnChildRefresh(refresh, param);
}

void ShowProcessor() {
  if (MainFrame* frame = MainWindow()) (void)ShowProcessorWindow(frame->MdiClient());
}

void UpdateComments(ResultsListingWindow* window, const std::vector<ListingRow*>& rows) {
  // rows must not be empty; RunListingCommand returns before this on an empty selection.
  ListingRow& first = *rows.front();
  // The count rides on the first row only while the dialog is open, and is reset to 0 before
  // either outcome is acted on.
  first.selectionCount = static_cast<int32_t>(rows.size());
  ResultCommentsDialog dialog(window, OpenCommentsForm(first));
  const bool accepted = dialog.exec() == QDialog::Accepted;
  first.selectionCount = 0;
  if (!accepted) return;
  (void)ApplyCommentsToResults(dialog.Form(), rows);
  // ListingRefreshResult rereads only the row whose ident matches param, here the last selected
  // one; the repaint that follows redraws every listing's view.
  Broadcast(window, ChildRefresh::ListingRefreshResult, rows.back()->ident);
  Broadcast(window, ChildRefresh::ListingRepaint);
}

void DeleteAnalyses(ResultsListingWindow* window, const std::vector<ListingRow*>& rows) {
  // Only Yes goes on: No and Cancel both leave the analyses in place.
  if (ShowMessageBox(window, "Are you sure you want to delete the Detailed Analysis for the selected item(s)?",
                     "Confirm Delete", MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES)
    return;
  (void)DeleteListingAnalyses(Const(rows));
  Broadcast(window, ChildRefresh::ListingMarkAnalyses);
  Broadcast(window, ChildRefresh::ListingRepaint);
}

void DeleteResults(ResultsListingWindow* window, const std::vector<ListingRow*>& rows) {
  if (ShowMessageBox(window, "Are you sure you want to delete the selected results?", "Confirm Delete",
                     MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES)
    return;
  // The wait cursor covers the deletion and both broadcasts, and is restored only at the end.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The table is not repainted during the deletion, and is turned back on before any message box
  // is shown.
  window->Table()->setUpdatesEnabled(false);
  const ListingDeleteOutcome outcome = DeleteListingResults(Const(rows));
  window->Table()->setUpdatesEnabled(true);
  if (!outcome.text.empty()) ShowMessageBox(window, outcome.text, outcome.caption, MB_OK | MB_ICONINFORMATION);
  // The rows are read again; each listing selects again the idents that remain.
  if (outcome.rebuild) Broadcast(window, ChildRefresh::ListingReloadRows);
  Broadcast(window, ChildRefresh::ListingRepaint);
  QApplication::restoreOverrideCursor();
}

// Entries with id 0 become separators. An entry with a submenu stores no id of its own; its
// children carry theirs. Each action's data is the command id that ShowListingMenu reads back.
QMenu* BuildMenu(QWidget* parent, const std::vector<ListingMenuEntry>& entries) {
  auto* menu = new QMenu(parent);
  menu->setObjectName("listingMenu");
  for (const ListingMenuEntry& entry : entries) {
    if (entry.id == 0) {
      menu->addSeparator();
      continue;
    }
    if (!entry.submenu.empty()) {
      QMenu* sub = menu->addMenu(QString::fromStdString(entry.text));
      sub->setEnabled(entry.enabled);
      for (const ListingMenuEntry& s : entry.submenu) {
        QAction* action = sub->addAction(QString::fromStdString(s.text));
        action->setData(s.id);
        action->setEnabled(s.enabled);
      }
      continue;
    }
    QAction* action = menu->addAction(QString::fromStdString(entry.text));
    action->setData(entry.id);
    action->setEnabled(entry.enabled);
  }
  return menu;
}

}  // namespace

namespace {
// Function-local statics exist on first use whatever the order of static initialisation; both
// handlers start empty.
SelectedResultsExporter& ResultsExporter() {
  static SelectedResultsExporter exporter;
  return exporter;
}
ResultSignalSetupOpener& SignalSetupOpener() {
  static ResultSignalSetupOpener opener;
  return opener;
}
}  // namespace

// Swapping installs the new handler and leaves the old one in the parameter, which is returned so
// a caller can put it back.
SelectedResultsExporter SetSelectedResultsExporter(SelectedResultsExporter exporter) {
  std::swap(ResultsExporter(), exporter);
  return exporter;
}

ResultSignalSetupOpener SetResultSignalSetupOpener(ResultSignalSetupOpener opener) {
  std::swap(SignalSetupOpener(), opener);
  return opener;
}

void CreateSignalFromResults(ResultsListingWindow* window, const std::vector<const ListingRow*>& rows) {
  // Copying the opener keeps it alive for the call even if it is replaced while the message boxes
  // run their event loops.
  const ResultSignalSetupOpener opener = SignalSetupOpener();
  if (rows.empty() || !opener) return;
  // With several results the merge question comes first; only Yes continues.
  if (rows.size() > 1 &&
      ShowMessageBox(window, kMergeSystemsText, kMergeSystemsCaption, MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES)
    return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const ResultSignalRequest request = BuildResultSignalRequest(rows);
  QApplication::restoreOverrideCursor();
  // A non-empty box means a result could not be turned into systems: the box is shown and Signal
  // Setup is not opened.
  if (!request.box.Empty()) {
    ShowMessageBox(window, request.box.text, request.box.caption, MB_OK | request.box.icon);
    return;
  }
  std::vector<SignalSystem> systems;
  systems.reserve(request.systems.size());
  // Each system's record is copied into the vector the opener takes.
  for (const ResultSignalSystem& system : request.systems) systems.push_back(*system.record);
  (void)opener(MainWindow() ? static_cast<QWidget*>(MainWindow()) : window, request.setup->portsize, systems);
}

// Items other than these three need no installed handler and are never greyed here.
bool ListingCommandHasWindow(int item) {
  switch (item) {
    case kMenuViewAnalysis: return HasDetailedAnalysisOpener();
    case kMenuExport: return static_cast<bool>(ResultsExporter());
    case kMenuCreateSignal: return static_cast<bool>(SignalSetupOpener());
    default: return true;
  }
}

// A right-click opens the menu at its point; activation of a row runs View Combination on the
// selection.
void AttachListingMenu(ResultsListingWindow* window) {
  QTableView* table = window->Table();
  table->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(table, &QWidget::customContextMenuRequested, window,
                   [window](const QPoint& point) { ShowListingMenu(window, point); });
  QObject::connect(table, &QAbstractItemView::activated, window,
                   [window](const QModelIndex&) { RunListingCommand(window, kMenuViewCombination); });
}

void ShowListingMenu(ResultsListingWindow* window, const QPoint& point) {
  QTableView* table = window->Table();
  // Only inside the list, and only with a row selected.
  if (!table->viewport()->rect().contains(point)) return;
  const std::vector<ListingRow*> rows = SelectedRows(window);
  if (rows.empty()) return;
  // columnAt gives -1 past the last column, which leaves the title empty.
  const int column = table->columnAt(point.x());
  const std::string title =
      column < 0 ? std::string() : table->model()->headerData(column, Qt::Horizontal).toString().toStdString();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  std::vector<ListingMenuEntry> entries = BuildListingMenu(Const(rows), title);
  QApplication::restoreOverrideCursor();
  // An item whose window is missing is greyed after the menu is built; separators are skipped.
  for (ListingMenuEntry& entry : entries) {
    if (entry.id != 0 && !ListingCommandHasWindow(entry.id)) entry.enabled = false;
  }
  // The menu and its actions live until the function returns, after the command has run, so the
  // chosen action stays valid.
  std::unique_ptr<QMenu> menu(BuildMenu(window, entries));
  // The action chosen in the menu or one of its submenus, however it was triggered.
  QAction* chosen = nullptr;
  // The lambda captures a local by reference, which holds because exec blocks until the menu
  // closes.
  QObject::connect(menu.get(), &QMenu::triggered, menu.get(), [&chosen](QAction* action) { chosen = action; });
  QAction* returned = menu->exec(table->viewport()->mapToGlobal(point));
  if (!chosen) chosen = returned;
  if (!chosen) return;
  // The id is the one BuildMenu stored in the action; the column title goes along for Help for
  // Column.
  RunListingCommand(window, chosen->data().toInt(), title);
}

void CreateResultChart(ResultsListingWindow* window, int32_t system, const ListingRow& row) {
  ResultChartRequest request;
  ResultCommandBox box;
  // A non-zero result stops here, with a box only when the builder filled one; without a main
  // frame nothing opens either.
  if (BuildResultChartRequest(row, system, request, box) != 0) {
    if (!box.Empty()) ShowMessageBox(window, box.text, box.caption, MB_OK | box.icon);
    return;
  }
  MainFrame* frame = MainWindow();
  if (!frame) return;
  ResultChartArgs args;
  args.sector = request.sectorName;
  args.symbol = request.symbol;
  args.entry = request.entry;
  args.exit = request.exit;
  args.isShort = request.shortSide;
  args.orderText = request.conditions;
  args.templateKey = request.chartTemplate;
  OpenResultChart(frame->MdiClient(), args);
}

// "Create Chart With Calc&ulations...": the result's calculation pairs offered for a chart.
void CreateCalculationsChart(ResultsListingWindow* window, int32_t system, const ListingRow& row) {
  ChartCalculationsRequest request;
  // A failed build returns without a box, unlike CreateResultChart.
  if (BuildChartCalculationsRequest(row, system, request) != 0) return;
  MainFrame* frame = MainWindow();
  if (!frame) return;
  CalculationChartSource source;
  source.entry = request.strategy->entry_str;
  source.exit = request.strategy->exit_str;
  source.orderText = request.strategy->conditions;
  source.sector = request.sectorName;
  source.isShort = request.shortSide;
  // The dialog gets the main frame's MDI area and runs modally over the listing.
  CreateChartWithCalculationsDialog dialog(source, frame->MdiClient(), window);
  dialog.exec();
}

void RunListingCommand(ResultsListingWindow* window, int command, const std::string& columnTitle) {
  int item = command, system = 0;
  (void)ParseListingSubmenuCommand(command, item, system);
  const int32_t lesson = SetupWalkThroughLesson();
  // During a walk-through lesson, a command the current step does not allow reshows the step and
  // does nothing else.
  if (lesson != 0 && !ListingMenuCommandAllowed(lesson, SetupWalkThroughStep(), item)) {
    SetupWalkThroughReshowStep();
    return;
  }
  const std::vector<ListingRow*> rows = SelectedRows(window);
  // Help for Column is the only item that runs with no row selected.
  if (item != kMenuHelpForColumn && rows.empty()) return;
  // Checked again here because row activation reaches this without passing through the menu's
  // greying.
  if (!ListingCommandHasWindow(item)) return;
  // Setup-from-result commands act on the first selected row only.
  if (IsSetupFromResultCommand(item)) {
    RunSetupFromResult(window, item, system, *rows.front());
    return;
  }
  switch (item) {
    case kMenuCreateChart: CreateResultChart(window, system, *rows.front()); break;
    case kMenuChartWithCalculations: CreateCalculationsChart(window, system, *rows.front()); break;
    case kMenuHelpForColumn:
      if (const int topic = ListingColumnHelpTopic(columnTitle)) ShowHelpTopic(window, topic);
      break;
    // Views and dialogs are parented to the main window when there is one, else to the listing.
    case kMenuViewCombination: ShowCombinationView(MainWindow() ? static_cast<QWidget*>(MainWindow()) : window, *rows.front()); break;
    case kMenuRerun:
      // Each row is queued in its own call, with the Processor window shown before each.
      for (const ListingRow* row : rows) {
        ShowProcessor();
        (void)QueueListingReruns({row});
      }
      break;
    case kMenuComments: UpdateComments(window, rows); break;
    case kMenuViewAnalysis: {
      // Several systems' analyses are side 2, a plain result's its long or short side.
      const ListingRow& row = *rows.front();
      const bool several = IsMultiSystemIdent(row.str_ident) || IsDynamicSystemIdent(row.str_ident) ||
                           IsOneClickArchiveIdent(row.str_ident);
      // Side is 2 for a Multi-System, dynamic or archive ident; otherwise 1 when ls starts with
      // 'S', else 0. For example, ls "L" sends 0.
      PostMainMessage(MsgOpenAnalysisListing, row.ident, several ? 2 : (row.ls[0] == 'S' ? 1 : 0));
      break;
    }
    case kMenuRunAnalysis:
      // In step 3 of the analysis lesson the listing is hidden before the analyses are queued.
      if (lesson == kAnalysisLesson && SetupWalkThroughStep() == 3) window->hide();
      for (const ListingRow* row : rows) {
        ShowProcessor();
        (void)QueueListingAnalyses({row});
      }
      break;
    case kMenuDeleteAnalysis: DeleteAnalyses(window, rows); break;
    case kMenuDeleteResult: DeleteResults(window, rows); break;
    case kMenuExport: {
      // The set drops duplicate idents and orders them; the exporter is not empty here because
      // ListingCommandHasWindow was checked above.
      std::set<int32_t> idents;
      for (const ListingRow* row : rows) idents.insert(row->ident);
      const SelectedResultsExporter exporter = ResultsExporter();
      exporter(MainWindow() ? static_cast<QWidget*>(MainWindow()) : window, idents);
      break;
    }
    case kMenuCreateSignal: CreateSignalFromResults(window, Const(rows)); break;
    case kMenuCreateMultiSystem:
      (void)CreateMultiSystemFromListedResult(MainWindow() ? static_cast<QWidget*>(MainWindow()) : window,
                                              *rows.front());
      break;
    default: break;
  }
}

bool CustomizeListingState(QWidget* parent, ListingState& state) {
  CustomizeListingDialog dialog(parent, state);
  // The dialog accepts when the block was changed, so false covers Cancel and an unchanged block.
  return dialog.exec() == QDialog::Accepted;
}

void CustomizeOpenListing(ResultsListingWindow* window) {
  // Without a change the rows stay; otherwise only this listing reloads, not the others.
  if (!CustomizeListingState(window, window->MutableState())) return;
  window->OnChildRefresh(ChildRefresh::ListingReloadRows, 0);
  // In the customize lesson the walk-through moves to step 5 on this window.
  if (SetupWalkThroughLesson() == kCustomizeLesson) SetupWalkThroughShowStep(5, window);
}

}  // namespace mv
