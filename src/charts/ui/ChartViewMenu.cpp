/*
 * Builds a chart window's right-click menu and its vertical drawing-tool bar, and runs the
 * commands chosen from either. Menu entries come from BuildChartMenu for the context under the
 * click. Entries whose dialog has not been installed through SetChartMenuDialogs are disabled, and
 * RunMenuCommand checks the disabled list again before acting. Tool and menu commands report what
 * they changed in an outcome, which AfterOutcome applies to the chart, the window and the
 * cross-hairs button. Saving the chart as an image and printing it are free functions taking the
 * parent and the control.
 */
#include "charts/ui/ChartViewMenu.h"

#include "charts/ui/ChartDialogs.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include "charts/ChartOpen.h"
#include "charts/ChartPanels.h"
#include "charts/ChartRefresh.h"
#include "charts/ChartStore.h"
#include "charts/ui/ChartDrawingPaint.h"
#include "charts/ui/ChartWidget.h"
#include "charts/ui/ChartWindowWidget.h"
#include "core/MessageBox.h"
#include "core/WindowHelpers.h"

namespace mv {

namespace {

// One set of dialogs for the whole program, held in a function-local static that exists from first
// use; every view reads this same set.
ChartMenuDialogs& InstalledDialogs() {
  static ChartMenuDialogs dialogs;
  return dialogs;
}


// The drawing toolbar's buttons in order (0: a separator) and their tips.
struct ToolButton {
  int command;
  const char* tip;
};
// The order here is the toolbar's order; each 0 entry becomes a separator and is never run as a
// command.
constexpr ToolButton kToolButtons[] = {
    {kToolZoomIn, "Zoom In"},
    {kToolZoomOut, "Zoom Out"},
    {kToolZoomSelect, "Zoom Selection"},
    {kToolZoomAll, "Zoom Display All"},
    {0, nullptr},
    {kToolCrossHairs, "Display Cross Hairs"},
    {0, nullptr},
    {50001, "Draw an Ellipse"},
    {50002, "Draw a Rectangle"},
    {50003, "Draw a Trend Line"},
    {kToolText, "Add User Text"},
    {50004, "Draw Speed Lines"},
    {50005, "Draw a Gann Fan"},
    {50006, "Draw a Fibonacci Arc"},
    {50007, "Draw a Fibonacci Fan"},
    {50008, "Draw Fibonacci Retracements"},
    {50009, "Draw Fibonacci Time Zones"},
    {50010, "Draw Tirone Levels"},
    {50011, "Draw Quadrant Lines"},
    {50012, "Draw a Raff Regression"},
    {50013, "Draw Standard Error Channels"},
    {0, nullptr},
    {kToolClearDrawings, "Remove all Drawings and Text"},
};

// A 16 x 16 picture of a tool: the line studies drawn by their own rules, simple marks for the
// others.
QIcon ToolIcon(int command) {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(QPen(QColor(20, 40, 120), 1));
  // A tool with a study type is drawn with the primitives StudyPrimitives gives for its study,
  // painted by DrawChartPrimitive and clipped to the 16 x 16 icon.
  if (const ChartDrawingTool* tool = ChartDrawingToolFor(command); tool && tool->studyType >= 0) {
    p.setClipRect(0, 0, 16, 16);
    for (const DrawPrimitive& d : StudyPrimitives(tool->studyType, {2, 13}, {12, 4}, {1, 1, 15, 15})) DrawChartPrimitive(p, d);
  } else if (command == kToolText) {
    QFont font = p.font();
    font.setPixelSize(13);
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, "A");
  } else if (command == kToolZoomIn || command == kToolZoomOut) {
    p.drawEllipse(QRectF(1.5, 1.5, 10, 10));
    p.drawLine(QPointF(10, 10), QPointF(14.5, 14.5));
    p.drawLine(QPointF(4, 6.5), QPointF(9, 6.5));
    // Zoom In adds the vertical bar that turns the minus into a plus.
    if (command == kToolZoomIn) p.drawLine(QPointF(6.5, 4), QPointF(6.5, 9));
  } else if (command == kToolZoomSelect) {
    p.setPen(QPen(QColor(20, 40, 120), 1, Qt::DashLine));
    p.drawRect(QRectF(2.5, 3.5, 11, 9));
  } else if (command == kToolZoomAll) {
    p.drawRect(QRectF(1.5, 3.5, 13, 9));
    p.drawLine(QPointF(4, 8), QPointF(12, 8));
  } else if (command == kToolCrossHairs) {
    p.drawLine(QPointF(8, 1), QPointF(8, 15));
    p.drawLine(QPointF(1, 8), QPointF(15, 8));
  } else if (command == kToolClearDrawings) {
    p.setPen(QPen(QColor(190, 30, 30), 2));
    p.drawLine(QPointF(3, 3), QPointF(13, 13));
    p.drawLine(QPointF(13, 3), QPointF(3, 13));
  }
  return QIcon(pixmap);
}

// Recurses into submenus. Each action carries its command in its data, which Popup reads back; a
// disabled submenu cannot be opened.
void AddEntries(QMenu* menu, const std::vector<ChartMenuEntry>& entries) {
  for (const ChartMenuEntry& e : entries) {
    if (e.separator) {
      menu->addSeparator();
    } else if (!e.submenu.empty()) {
      QMenu* sub = menu->addMenu(QString::fromStdString(e.text));
      sub->setEnabled(e.enabled);
      AddEntries(sub, e.submenu);
    } else {
      QAction* action = menu->addAction(QString::fromStdString(e.text));
      action->setData(e.command);
      action->setEnabled(e.enabled);
    }
  }
}

}  // namespace

// Replaces the whole set; an entry whose dialog is left empty is disabled in every menu built
// afterwards.
void SetChartMenuDialogs(ChartMenuDialogs dialogs) { InstalledDialogs() = std::move(dialogs); }
const ChartMenuDialogs& GetChartMenuDialogs() { return InstalledDialogs(); }

// The menu is parented to `parent`, so Qt deletes it with the parent unless the caller deletes it
// first, as Popup does.
QMenu* MakeChartQMenu(const std::vector<ChartMenuEntry>& entries, QWidget* parent) {
  auto* menu = new QMenu(parent);
  menu->setObjectName("chartMenu");
  AddEntries(menu, entries);
  return menu;
}

// ---- The view's menu and toolbar ----

ChartViewMenu::ChartViewMenu(ChartWindowWidget& window) : QObject(&window), window_(window) {
  toolbar_ = new QToolBar(&window);
  toolbar_->setObjectName("lineStudyToolbar");
  toolbar_->setOrientation(Qt::Vertical);
  toolbar_->setIconSize(QSize(16, 16));
  toolbar_->setMovable(false);
  toolbar_->setFloatable(false);
  toolbar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
  for (const ToolButton& b : kToolButtons) {
    if (b.command == 0) {
      toolbar_->addSeparator();
      continue;
    }
    QAction* action = toolbar_->addAction(ToolIcon(b.command), b.tip);
    action->setToolTip(b.tip);
    action->setData(b.command);
    // Only the cross-hairs button toggles; the others act once per click.
    action->setCheckable(b.command == kToolCrossHairs);
    const int command = b.command;
    // Each button runs its command through RunToolCommand, the same path that tool entries of the
    // menu take.
    connect(action, &QAction::triggered, this, [this, command] { RunToolCommand(command); });
  }
  // The control may turn its cross hairs off itself: the button follows.
  crossHairsWatch_ = new QTimer(this);
  crossHairsWatch_->setInterval(100);
  connect(crossHairsWatch_, &QTimer::timeout, this, [this] {
    if (window_.Control()->crossHairs()) return;
    if (QAction* action = ToolAction(kToolCrossHairs)) action->setChecked(false);
    crossHairsWatch_->stop();
  });
  // Watching the control's events lets eventFilter open this menu on a right click over the chart.
  window.Control()->installEventFilter(this);
}

// Finds the toolbar button by the command in its data; null when no button carries it.
QAction* ChartViewMenu::ToolAction(int command) const {
  for (QAction* action : toolbar_->actions()) {
    if (action->data().toInt() == command && !action->isSeparator()) return action;
  }
  return nullptr;
}

bool ChartViewMenu::eventFilter(QObject* watched, QEvent* event) {
  // The type first: while the window is destroyed its control still sends events here, and the
  // window is then no longer a chart window to ask for its control.
  if (event->type() == QEvent::ContextMenu && watched == window_.Control()) {
    // Returning true keeps the control from handling the context-menu event itself.
    Popup(static_cast<QContextMenuEvent*>(event)->pos());
    return true;
  }
  return QObject::eventFilter(watched, event);
}

// Gathers what BuildChartMenu needs: the panel under the point, the selection found from the
// control's selected series, the panel count and the toolbar state. valuesOfOnlyPanel stays 0
// unless the chart has exactly one panel. The selection is handed back when asked for, so a
// command acts on what the menu was built from.
ChartMenuContext ChartViewMenu::ContextAt(QPoint controlPoint, ChartSelection* selection) const {
  const ChartWidget& control = *window_.Control();
  const ChartWindow& chart = window_.Chart();
  ChartMenuContext context;
  context.panelNumber = ChartPanelAt(control, controlPoint.y());
  const ChartSelection found = FindChartSelection(chart, [&](const std::string& name) { return control.seriesSelected(name); });
  context.selectionState = found.state;
  context.panelCount = static_cast<int>(chart.panels.size());
  context.valuesOfOnlyPanel = chart.panels.size() == 1 ? static_cast<int>(chart.panels[0].values.size()) : 0;
  context.toolbarHidden = chart.settings.lineStudyToolbarHidden != 0;
  if (selection) *selection = found;
  return context;
}

QMenu* ChartViewMenu::MenuAt(QPoint controlPoint, QWidget* parent) const {
  ChartSelection selection;
  std::vector<ChartMenuEntry> entries = BuildChartMenu(ContextAt(controlPoint, &selection));
  const ChartMenuDialogs& d = InstalledDialogs();
  // An entry is disabled when the dialog it would open is not installed, on top of what
  // BuildChartMenu already disabled.
  for (ChartMenuEntry& e : entries) {
    // A line study is edited by "Line Study Settings", which needs no installed dialog.
    const bool missing = (e.command == kMenuAddValue && !d.valueSetup) ||
                         (e.command == kMenuEditValue && selection.state == 1 && !d.valueSetup) ||
                         (e.command == kMenuSettings && !d.settings) || (e.command == kMenuNotes && !d.notes) ||
                         (e.command == kMenuSwitch && !d.switchChart);
    if (missing) e.enabled = false;
  }
  return MakeChartQMenu(entries, parent);
}

// exec blocks until the menu closes and returns null when it is dismissed, giving command 0. The
// menu is destroyed and the control refreshed before the command runs, and the command gets the
// same point, so RunMenuCommand rebuilds the same context.
void ChartViewMenu::Popup(QPoint controlPoint) {
  ChartWidget* control = window_.Control();
  std::unique_ptr<QMenu> menu(MenuAt(controlPoint, &window_));
  QAction* chosen = menu->exec(control->mapToGlobal(controlPoint));
  const int command = chosen ? chosen->data().toInt() : 0;
  menu.reset();
  control->refresh();
  if (command != 0) RunMenuCommand(command, controlPoint);
}

// Applies an outcome in order: marks the chart changed, reloads, moves the scroll bar, then sets
// the cross-hairs button from the control's actual state. When cross hairs came on, the watch
// timer starts so the button follows if the control drops them.
void ChartViewMenu::AfterOutcome(const ChartCommandOutcome& outcome) {
  ChartWindow& chart = window_.Chart();
  if (outcome.changed) chart.isChanged = true;
  if (outcome.reload) window_.Reload();
  if (outcome.zoomChanged) window_.SetScrollBar(outcome.scrollBar);
  if (QAction* action = ToolAction(kToolCrossHairs)) action->setChecked(window_.Control()->crossHairs());
  if (outcome.crossHairsOn) {
    window_.Control()->update();
    crossHairsWatch_->start();
  }
}

// The toolbar is repainted after each tool command so a button's checked state shows at once.
void ChartViewMenu::RunToolCommand(int command) {
  AfterOutcome(RunChartToolCommand(&window_, window_.Chart(), *window_.Control(), command));
  toolbar_->update();
}

void ChartViewMenu::RunMenuCommand(int command, QPoint controlPoint) {
  ChartWindow& chart = window_.Chart();
  ChartWidget& control = *window_.Control();
  ChartSelection selection;
  const ChartMenuContext context = ContextAt(controlPoint, &selection);
  const std::vector<int> off = ChartMenuDisabled(context);
  // The disabled list comes from a freshly built context, so a command not allowed at this point
  // does nothing.
  if (std::find(off.begin(), off.end(), command) != off.end()) return;
  // The save command is resolved against whether the chart is already stored before it is
  // dispatched.
  command = ResolveChartSaveCommand(command, chart.isStored);
  // A menu entry that stands for a tool runs as that toolbar command.
  if (const int tool = ChartMenuToolCommand(command)) {
    RunToolCommand(tool);
    return;
  }
  const ChartMenuDialogs& dialogs = InstalledDialogs();
  // The dialogs and AddChartValue receive panel - 1.
  const int panel = context.panelNumber;
  switch (command) {
    case kMenuAddValue:
      if (dialogs.valueSetup) {
        if (std::optional<ChartValue> value = dialogs.valueSetup(&window_, chart, nullptr, panel - 1)) {
          // The value goes to the panel the menu was opened on, which exists.
          (void)AddChartValue(chart, panel - 1, std::move(*value));
          AfterOutcome({true, true, false, {}, false});
        }
      }
      break;
    case kMenuEditValue:
      EditSelected(selection, panel);
      break;
    case kMenuDeleteValue:
      AfterOutcome(DeleteChartSelection(&window_, chart, control, selection));
      break;
    case kMenuNotes:
      if (dialogs.notes) dialogs.notes(&window_, chart);
      break;
    case kMenuPanelAbove:
    case kMenuPanelBelow:
    case kMenuPanelUp:
    case kMenuPanelDown:
      AfterOutcome(ChartPanelCommand(chart, command, panel));
      break;
    case kMenuDeletePanel:
      AfterOutcome(DeleteChartPanelCommand(&window_, chart, panel));
      break;
    case kMenuToolbar:
      // Flips the flag between 0 and 1, then lays the view out again so the toolbar shows or
      // hides.
      chart.settings.lineStudyToolbarHidden = chart.settings.lineStudyToolbarHidden != 0 ? 0 : 1;
      window_.LayoutView();
      control.refresh();
      break;
    case kMenuSave:
      // A chart that is refused or cannot be written has shown its box.
      (void)SaveChartFromView(&window_, chart, control);
      break;
    case kMenuSaveAs: {
      SaveChartAsDialog dialog(&window_);
      if (dialog.exec() == QDialog::Accepted) {
        // A chart that is refused or cannot be written has shown its box.
        (void)SaveChartAsFromView(&window_, chart, control, dialog.Name());
        window_.ApplyTitle();
      }
      break;
    }
    case kMenuSaveImage:
      SaveChartToFile(&window_, control);
      break;
    case kMenuPrint:
      PrintChart(&window_, control);
      break;
    case kMenuSettings:
      if (dialogs.settings && dialogs.settings(&window_, chart)) {
        // The control's series are removed before the new settings are applied to it.
        control.removeAll();
        ApplyChartSettings(chart, control);
        AfterOutcome({true, true, false, {}, false});
      }
      break;
    case kMenuSwitch:
      SwitchChart();
      break;
    default:
      break;
  }
}

// State 2 edits a line study's colour in the control. State 1 edits the selected chart value in
// place through the value dialog. Any other state does nothing.
void ChartViewMenu::EditSelected(const ChartSelection& selection, int panelNumber) {
  ChartWindow& chart = window_.Chart();
  ChartWidget& control = *window_.Control();
  if (selection.state == 2) {
    LineStudySettingsDialog dialog(control.drawingSetting(kDrawingLineStudy, selection.seriesName), &window_);
    if (dialog.exec() == QDialog::Accepted) {
      control.setDrawingSetting(kDrawingLineStudy, selection.seriesName, dialog.Colour());
      control.refresh();
    }
    return;
  }
  if (selection.state != 1 || !InstalledDialogs().valueSetup) return;
  ChartValue& value = chart.panels[static_cast<size_t>(selection.panel)].values[static_cast<size_t>(selection.value)];
  if (std::optional<ChartValue> edited = InstalledDialogs().valueSetup(&window_, chart, &value, panelNumber - 1)) {
    // The edited copy is applied to the value held in the chart rather than added as a new one.
    ApplyEditedChartValue(value, *edited);
    AfterOutcome({true, true, false, {}, false});
  }
}

// The dialog leaves the chosen name in chart.switchChartName, and an empty name means nothing was
// chosen. The changed flag and both window handles are kept aside across InitChartWindow and
// LoadChart, then put back. The name field is cleared at the end so a later switch starts empty.
void ChartViewMenu::SwitchChart() {
  const ChartMenuDialogs& dialogs = InstalledDialogs();
  if (!dialogs.switchChart) return;
  ChartWindow& chart = window_.Chart();
  ChartWidget& control = *window_.Control();
  dialogs.switchChart(&window_, chart);
  const std::string name = chart.switchChartName;
  if (name.empty()) return;
  const bool changed = chart.isChanged;
  const WindowHandle host = chart.hostWindow, controlWindow = chart.controlWindow;
  // Items are freed first, and drawings and series leave the control before the chart is
  // initialised and loaded again.
  FreeChartItems(chart);
  // The drawings belonged to the values just freed.
  control.removeDrawings();
  control.removeAll();
  InitChartWindow(host, chart);
  chart.controlWindow = controlWindow;
  LoadChart(host, name, chart);
  ApplyChartSettings(chart, control);
  window_.Reload();
  chart.isStored = true;
  chart.name = name;
  chart.title = "Chart - " + name;
  chart.isChanged = changed;
  chart.switchChartName.clear();
  window_.ApplyTitle();
}

// ---- Line Study Settings ----

// ---- Image files and printing ----

bool SaveChartImageAs(QWidget* parent, ChartWidget& control, const std::string& path) {
  // Renders at the control's output size and encodes by the path's extension, with a wait cursor
  // over rendering and writing.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const bool ok = SaveChartImageFile(control.renderImage(control.outputSize()), path);
  QApplication::restoreOverrideCursor();
  if (!ok) {
    ShowMessageBox(parent, "The chart image could not be saved to \"" + path + "\".", "Save Chart To File...",
                   MB_OK | MB_ICONWARNING);
  }
  return ok;
}

// Cancelling, or accepting no file, does nothing; a name typed without an extension gets .jpg from
// the default suffix.
void SaveChartToFile(QWidget* parent, ChartWidget& control) {
  QFileDialog dialog(parent, "Save Chart To File...");
  dialog.setObjectName("saveChartToFile");
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters({"JPEG (*.jpg)", "GIF (*.gif)", "Bitmap (*.bmp)", "All Files (*.*)"});
  dialog.setDefaultSuffix("jpg");
  dialog.setDirectory(QString::fromStdString(FileDialogStart("")));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  SaveChartImageAs(parent, control, dialog.selectedFiles().first().toStdString());
}

void PrintChart(QWidget* parent, ChartWidget& control) {
  // A high-resolution printer in landscape; the dialog may change both before printing.
  QPrinter printer(QPrinter::HighResolution);
  printer.setPageOrientation(QPageLayout::Landscape);
  QPrintDialog dialog(&printer, parent);
  dialog.setObjectName("printChart");
  if (dialog.exec() != QDialog::Accepted) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // A false result from printTo shows a warning; cancelling the dialog above shows nothing.
  const bool ok = control.printTo(printer);
  QApplication::restoreOverrideCursor();
  if (!ok) ShowMessageBox(parent, "The chart could not be printed.", "Print Chart", MB_OK | MB_ICONWARNING);
}

}  // namespace mv
