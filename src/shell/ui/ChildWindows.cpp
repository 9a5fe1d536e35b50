/*
 * Maps MDI children and the main window to and from stored placement texts, sends close, minimise,
 * restore, repaint and refresh broadcasts over the area's sub-windows, and saves and restores the
 * window layout slot by slot. Each child's last normal rectangle is kept in a dynamic property:
 * the placement tracker writes it, ReadWindowPlacement falls back on it for minimised or maximised
 * children, and ApplyWindowPlacement sets it directly. The layout walks LayoutSlots in order, and
 * the kind registered under each slot's window class supplies saveRow and restoreRow. ReadSlotRows
 * and WriteSlotRows hide which settings store holds a slot's rows. The shell registers three
 * kinds: two whose row is only a placement, and the Calculations window, whose row also carries
 * its sector, symbol and formula.
 */
#include "shell/ui/ChildWindows.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>

#include "core/AppState.h"
#include "core/EventViewerLayout.h"
#include "core/Folders.h"
#include "core/ui/DialogHelpers.h"
#include "db/LocalHandle.h"
#include "db/RecordOps.h"
#include "db/Settings.h"
#include "db/TableHandle.h"
#include "formula/ui/FormulaEdit.h"
#include "formula/ui/TestValuesWindow.h"
#include "shell/MainFrameLogic.h"
#include "shell/Startup.h"
#include "shell/SystemValues.h"
#include "shell/ui/FrameWindow.h"

namespace mv {
namespace {

// The property that keeps a child's last rectangle in the normal state.
constexpr const char* kNormalRectProperty = "mvNormalRect";

// Only a normal-state geometry is kept, so a minimised or maximised child's own geometry never
// replaces the rectangle it returns to.
void RememberNormalRect(QMdiSubWindow* child) {
  if (child->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)) return;
  child->setProperty(kNormalRectProperty, child->geometry());
}

// Watches the children of an MDI area's viewport: each new child is watched in turn, and its
// normal rectangle recorded whenever it moves or changes size while in the normal state.
class PlacementTracker : public QObject {
 public:
  using QObject::QObject;

 protected:
  // Sub-windows are children of the viewport, so ChildAdded on the viewport catches each later
  // window and puts the same filter on it; existing windows get it from TrackChildPlacements.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::ChildAdded) {
      auto* added = static_cast<QChildEvent*>(event)->child();
      if (auto* child = qobject_cast<QMdiSubWindow*>(added)) child->installEventFilter(this);
    } else if (event->type() == QEvent::Move || event->type() == QEvent::Resize) {
      if (auto* child = qobject_cast<QMdiSubWindow*>(watched)) RememberNormalRect(child);
    }
    // Returning false lets every event reach its target as usual; the filter only observes.
    return false;
  }
};

// Right and bottom are exclusive edges: left 10 and right 110 give a width of 100, the inverse of
// SetRect.
QRect RectOf(const WindowPlacement& p) { return QRect(p.left, p.top, p.right - p.left, p.bottom - p.top); }

// A rectangle at x 10 with width 100 is stored as left 10, right 110, so RectOf reads back the
// same rectangle.
void SetRect(WindowPlacement& p, const QRect& rect) {
  p.left = rect.x();
  p.top = rect.y();
  p.right = rect.x() + rect.width();
  p.bottom = rect.y() + rect.height();
}

// The stored rows of a layout slot, whatever its store.
std::vector<std::string> ReadSlotRows(const LayoutSlot& slot) {
  // A plain Setting slot holds at most one row; SettingRows and LongRows slots hold any number.
  switch (slot.store) {
    case LayoutStore::Setting: {
      std::string text;
      GetSettingString(&SystemDb, slot.ident, 0, &text);
      // An empty text yields no rows, which makes RestoreWindowLayout skip the slot.
      if (text.empty()) return {};
      return {text};
    }
    case LayoutStore::SettingRows: return GetSettingRows(&SystemDb, slot.ident);
    case LayoutStore::LongRows: return GetLongSettingRows(&SystemDb, slot.ident);
  }
  // Reached only for a store value that matches none of the cases; it restores nothing.
  return {};
}

void WriteSlotRows(const LayoutSlot& slot, const std::vector<std::string>& rows) {
  switch (slot.store) {
    case LayoutStore::Setting:
      // Best effort: a setting that cannot be stored reads back as before.
      (void)PutSettingString(&SystemDb, slot.ident, 0, rows.empty() ? std::string() : rows.front());
      break;
    // Best effort: a setting that cannot be stored reads back as before.
    case LayoutStore::SettingRows:
      (void)ReplaceSettingRows(&SystemDb, slot.ident, rows);
      break;
    case LayoutStore::LongRows:
      (void)ReplaceLongSettingRows(&SystemDb, slot.ident, rows);
      break;
  }
}

// The children of the area that the command opened (those not in `before`), of the class.
QMdiSubWindow* NewChild(QMdiArea* area, const QList<QMdiSubWindow*>& before, const char* windowClass) {
  // Takes the first match in subWindowList order; null when the command opened nothing of that
  // class.
  for (QMdiSubWindow* child : area->subWindowList()) {
    if (!before.contains(child) && WindowClassOf(child) == QLatin1String(windowClass)) return child;
  }
  return nullptr;
}

// Selects the entry of that text and tells the window, as a user's choice would; a text that is
// no longer in the list selects nothing and tells nothing.
bool ChooseComboText(QComboBox* combo, const std::string& text) {
  const int index = combo->findText(QString::fromStdString(text));
  if (index < 0) return false;
  combo->setCurrentIndex(index);
  // setCurrentIndex alone emits currentIndexChanged but not activated, so activated is emitted
  // here to run the window's user-choice handlers.
  emit combo->activated(index);
  return true;
}

// A window that one command opens (or brings forward) and whose row is its placement alone.
LayoutWindowKind CommandWindow(int command, const char* windowClass) {
  LayoutWindowKind kind;
  kind.saveRow = [](QMdiSubWindow* child) { return FormatWindowPlacement(child); };
  // The startup flag is unused. If the command leaves no child of the class, null is returned and
  // the row is dropped.
  kind.restoreRow = [command, windowClass](FrameWindow& frame, const std::string& row, bool) -> QMdiSubWindow* {
    frame.OnCommand(command);
    QMdiSubWindow* child = FindMdiChild(frame.MdiClient(), windowClass);
    if (child) ApplyWindowPlacement(child, row);
    return child;
  };
  return kind;
}

LayoutWindowKind TestValuesKind() {
  LayoutWindowKind kind;
  // A child whose widget is not a TestValuesWindow yields an empty row, which SaveWindowLayout
  // does not store.
  kind.saveRow = [](QMdiSubWindow* child) -> std::string {
    auto* window = qobject_cast<TestValuesWindow*>(child->widget());
    if (!window) return {};
    TestValuesLayoutRow row;
    row.placement = FormatWindowPlacement(child);
    row.sector = window->sectorCombo->currentText().toStdString();
    row.symbol = window->symbolCombo->currentText().toStdString();
    row.formula = window->formulaEdit->StoredText();
    return FormatTestValuesLayoutRow(row);
  };
  kind.restoreRow = [](FrameWindow& frame, const std::string& text, bool) -> QMdiSubWindow* {
    // The snapshot taken before the command lets NewChild tell the window just opened from
    // Calculations windows already open.
    const QList<QMdiSubWindow*> before = frame.MdiClient()->subWindowList();
    frame.OnCommand(CMD_CALCULATIONS);
    QMdiSubWindow* child = NewChild(frame.MdiClient(), before, kTestValuesClass);
    auto* window = child ? qobject_cast<TestValuesWindow*>(child->widget()) : nullptr;
    if (!window) return nullptr;
    const TestValuesLayoutRow row = ParseTestValuesLayoutRow(text);
    ApplyWindowPlacement(child, row.placement);
    frame.MdiClient()->setActiveSubWindow(child);
    // The sector is chosen first, so its activated handlers have run before the symbol text is
    // looked up.
    ChooseComboText(window->sectorCombo, row.sector);
    ChooseComboText(window->symbolCombo, row.symbol);
    window->formulaEdit->SetStoredText(row.formula);
    // Calculated once the start-up's other windows are open.
    QPointer<TestValuesWindow> calculate(window);
    QMetaObject::invokeMethod(
        window, [calculate] { if (calculate) calculate->RequestCalculation(); }, Qt::QueuedConnection);
    return child;
  };
  return kind;
}

}  // namespace

WindowPlacement ReadWindowPlacement(const QMdiSubWindow* child) {
  WindowPlacement p;
  const Qt::WindowStates state = child->windowState();
  // Minimised wins over maximised when both state bits are set.
  p.showCmd = state & Qt::WindowMinimized ? kShowMinimized : state & Qt::WindowMaximized ? kShowMaximized : kShowNormal;
  QRect normal = child->geometry();
  if (p.showCmd != kShowNormal) {
    const QVariant kept = child->property(kNormalRectProperty);
    // Without a kept rectangle (a child the tracker never saw in the normal state), the current
    // geometry is used.
    if (kept.isValid()) normal = kept.toRect();
  }
  SetRect(p, normal);
  return p;
}

std::string FormatWindowPlacement(const QMdiSubWindow* child) { return FormatPlacementText(ReadWindowPlacement(child)); }

void ApplyWindowPlacement(QMdiSubWindow* child, const std::string& text) {
  WindowPlacement p;
  if (!child || !ParsePlacementText(text, &p)) return;
  // The child is brought back to the normal state first, so setGeometry sets the normal rectangle
  // rather than the maximised or minimised one.
  if (child->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)) child->showNormal();
  const QRect normal = RectOf(p);
  child->setGeometry(normal);
  // Set directly so the kept rectangle is right even where no tracker is installed.
  child->setProperty(kNormalRectProperty, normal);
  switch (p.showCmd) {
    case kShowMinimized: child->showMinimized(); break;
    case kShowMaximized: child->showMaximized(); break;
    // Any other show command, including an unknown one, shows the child in the normal state.
    default: child->show(); break;
  }
}

WindowPlacement ReadMainWindowPlacement(const QMainWindow* window) {
  WindowPlacement p;
  p.showCmd = window->isMaximized() ? kShowMaximized : kShowDefault;
  // A maximised window reports normalGeometry, the rectangle it returns to; any other state
  // reports its current geometry with kShowDefault.
  SetRect(p, window->isMaximized() ? window->normalGeometry() : window->geometry());
  return p;
}

void ApplyMainWindowPlacement(QMainWindow* window, const WindowPlacement& placement) {
  // Leaving the maximised state first makes setGeometry set the normal geometry that showMaximized
  // later returns to.
  if (window->isMaximized()) window->showNormal();
  window->setGeometry(RectOf(placement));
  if (placement.showCmd == kShowMaximized) {
    window->showMaximized();
  } else {
    window->show();
  }
}

void TrackChildPlacements(QMdiArea* area) {
  // Parented to the area, so the tracker is destroyed with it.
  auto* tracker = new PlacementTracker(area);
  area->viewport()->installEventFilter(tracker);
  for (QMdiSubWindow* child : area->subWindowList()) child->installEventFilter(tracker);
}

bool IsProgramWindow(const QMdiSubWindow* child) {
  const QString kind = WindowClassOf(child);
  // A child counts only if its window class matches some slot of LayoutSlots.
  for (const LayoutSlot& slot : LayoutSlots()) {
    if (kind == QLatin1String(slot.windowClass)) return true;
  }
  return false;
}

void CloseChildWindows(QMdiArea* area) {
  for (QMdiSubWindow* child : area->subWindowList()) {
    if (!IsProgramWindow(child)) continue;
    // close() may be refused, and then the window stays. A closed window without WA_DeleteOnClose
    // is scheduled for deletion here.
    if (child->close() && !child->testAttribute(Qt::WA_DeleteOnClose)) child->deleteLater();
  }
  // Runs the pending deferred deletions now, so subWindowList no longer lists the closed windows
  // when the caller continues.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void MinimizeChildWindows(QMdiArea* area) {
  for (QMdiSubWindow* child : area->subWindowList()) {
    if (IsProgramWindow(child)) child->showMinimized();
  }
}

void RestoreChildWindows(QMdiArea* area) {
  for (QMdiSubWindow* child : area->subWindowList()) {
    if (IsProgramWindow(child)) child->showNormal();
  }
}

void InvalidateChildWindows(QMdiArea* area) {
  for (QMdiSubWindow* child : area->subWindowList()) {
    child->update();
    // Schedules a repaint for every descendant widget as well as the sub-window itself, for all
    // children, not only program windows.
    for (QWidget* inner : child->findChildren<QWidget*>()) inner->update();
  }
}

const char* ChildRefreshClass(ChildRefresh refresh) {
  switch (refresh) {
    case ChildRefresh::AnalysisReloadViews: return kAnalysisClass;
    case ChildRefresh::ChartSectors: return kChartsClass;
    // The six Listing refreshes all go to the Results Listings.
    default: return kListingClass;
  }
}

int BroadcastChildRefresh(QMdiArea* area, ChildRefresh refresh, intptr_t param) {
  const QLatin1String wanted(ChildRefreshClass(refresh));
  int reached = 0;
  for (QMdiSubWindow* child : area->subWindowList()) {
    if (WindowClassOf(child) != wanted) continue;
    // Children of the class whose widget does not implement ChildRefreshTarget are skipped and not
    // counted; two listings and one other-class window give 2.
    if (auto* target = dynamic_cast<ChildRefreshTarget*>(child->widget())) {
      target->OnChildRefresh(refresh, param);
      ++reached;
    }
  }
  return reached;
}

void SaveWindowLayout(FrameWindow& frame) {
  // Best effort: a key that cannot be written reads back as its default.
  (void)WriteProgramIniValue("Windows", "Main", FormatMainPlacement(ReadMainWindowPlacement(frame.Window())));
  // The main placement above is written even when Save Settings on Exit is off; the child rows are
  // not.
  if (CurrentSystemValues()->SaveSettingsOnExit == 0) return;
  const QList<QMdiSubWindow*> children = frame.MdiClient()->subWindowList();
  for (const LayoutSlot& slot : LayoutSlots()) {
    const LayoutWindowKind kind = RegisteredWindowKind(QLatin1String(slot.windowClass));
    // The rows of a kind that no window handles stay as they are.
    if (!kind.saveRow) continue;
    std::vector<std::string> rows;
    for (QMdiSubWindow* child : children) {
      if (WindowClassOf(child) != QLatin1String(slot.windowClass)) continue;
      std::string row = kind.saveRow(child);
      if (!row.empty()) rows.push_back(std::move(row));
      // A single setting holds the first window of its kind.
      if (slot.store == LayoutStore::Setting && !rows.empty()) break;
    }
    // An empty row list is written too, so a registered kind with no open windows clears its slot.
    WriteSlotRows(slot, rows);
  }
}

int RestoreWindowLayout(FrameWindow& frame, bool startup) {
  WindowPlacement mainPlacement;
  // The main placement is read only at start-up, and only a text that parses is applied.
  const bool placeMain = startup && ParseMainPlacement(ReadProgramIniValue("Windows", "Main"), &mainPlacement);
  const auto finish = [&] {
    ShowStartupStep(kLayoutMainWindowStep);
    if (placeMain) ApplyMainWindowPlacement(frame.Window(), mainPlacement);
  };
  // With PreviousStartupUnfinished set, no child window is reopened at start-up; only the main
  // placement is applied.
  if (startup && PreviousStartupUnfinished) {
    // The last start did not finish: perhaps one of its windows was the cause.
    finish();
    return 0;
  }
  for (const LayoutSlot& slot : LayoutSlots()) {
    // startupOnly slots are skipped when the layout is restored after a database switch.
    if (slot.startupOnly && !startup) continue;
    const std::vector<std::string> rows = ReadSlotRows(slot);
    if (rows.empty()) continue;
    // The step text is shown only for slots that have rows.
    ShowStartupStep(slot.stepText);
    const LayoutWindowKind kind = RegisteredWindowKind(QLatin1String(slot.windowClass));
    if (!kind.restoreRow) continue;
    for (const std::string& row : rows) {
      // Each restored window is activated in turn, so the last one restored ends up active.
      if (QMdiSubWindow* child = kind.restoreRow(frame, row, startup)) frame.MdiClient()->setActiveSubWindow(child);
    }
  }
  if (startup) {
    ShowStartupStep(kLayoutPackingStep);
    // The pack runs under the locked handle and only when TABLE_SAV exists.
    LockedLocalHandle access(&SystemDb);
    std::string error;
    // A failed pack leaves the deleted rows in the file, which nothing reads.
    if (access.Has(TABLE_SAV)) (void)cbpack(nullptr, access.get(), TABLE_SAV, &error);
    // The main placement is applied last, after the child windows are open.
    finish();
  }
  return 0;
}

void RegisterShellWindowKinds() {
  WindowRegistration shell;
  shell.owner = "shell";
  shell.kinds.push_back({QLatin1String(kProcessorClass), CommandWindow(CMD_PROCESSOR, kProcessorClass)});
  shell.kinds.push_back({QLatin1String(kEventViewerClass), CommandWindow(CMD_EVENT_VIEWER, kEventViewerClass)});
  shell.kinds.push_back({QLatin1String(kTestValuesClass), TestValuesKind()});
  // The shell's own kinds, which no window library registers.
  (void)RegisterWindows(std::move(shell));
}

}  // namespace mv
