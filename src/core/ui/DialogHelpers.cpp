/*
 * Qt side of helpers the dialogs share. Most functions read widget values, hand them to core
 * functions (FileDialogStart, CenteredPosition, ClampListIndex, ComboEntryToSelect) and apply the
 * result back to the widgets. Two pieces of state are shared: ListRowHeight, written by
 * MeasureListRowHeight, and the window-class property that SetWindowClass writes and FindMdiChild
 * reads. SendMessageWithTimeout posts a call to another thread's event loop and waits on a
 * condition variable for its result.
 */
#include "core/ui/DialogHelpers.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFontInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableWidget>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QTabWidget>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QVariant>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "core/Folders.h"
#include "core/WindowHelpers.h"

namespace mv {
namespace {

// SetWindowClass writes under this property name and WindowClassOf reads it, so both must use the
// same name.
constexpr const char* kWindowClassProperty = "mvWindowClass";

// Entries are added in the vector's order, so the index ComboEntryToSelect returns matches the
// combo's rows.
void FillComboWithFiles(QComboBox* combo, const std::vector<std::string>& files,
                        const std::string& name) {
  combo->clear();
  for (const std::string& file : files) combo->addItem(QString::fromStdString(file));
  combo->setCurrentIndex(ComboEntryToSelect(files, name));
}

}  // namespace

// With a null item the dialog still opens from FileDialogStart(""), but nothing is written. A
// cancel returns an empty folder and leaves the field unchanged.
void BrowseFolderIntoItem(QWidget* dialog, const QString& title, QLineEdit* item) {
  const std::string shown = item ? item->text().toStdString() : std::string();
  QString folder = QFileDialog::getExistingDirectory(dialog, title, QString::fromStdString(FileDialogStart(shown)));
  if (!folder.isEmpty() && item) item->setText(folder);
}

// `path` is changed only on success, and then to at most the first 250 characters of the chosen
// path.
int ChooseOpenFile(QWidget* owner, const QString& title, const QString& filter, std::string& path) {
  QString start = QString::fromStdString(OpenDialogStartName(path));
  QString chosen = QFileDialog::getOpenFileName(owner, title, start, filter);
  if (chosen.isEmpty()) return 1;
  path = chosen.left(250).toStdString();
  return 0;
}

// Works on a copy, so `name` keeps its value on cancel. On success only the last part is kept, so
// "C:/Data/list.csv" gives "list.csv".
int ChooseOpenFileName(QWidget* owner, const QString& title, const QString& filter, std::string& name) {
  std::string path = name;
  if (ChooseOpenFile(owner, title, filter, path)) return 1;
  name = QFileInfo(QString::fromStdString(path)).fileName().toStdString();
  return 0;
}

// The text is cut to 250 characters before trailing blanks go, so "report.txt   " starts the
// dialog at "report.txt".
void ChooseSaveFile(QWidget* dialog, const QString& title, QLineEdit* item, const QString& filter,
                    const QString& defaultName) {
  QString start = item->text().left(250);
  while (start.endsWith(' ')) start.chop(1);
  if (start.isEmpty()) start = defaultName;
  start = QString::fromStdString(FileDialogStart(start.toStdString()));
  QString chosen = QFileDialog::getSaveFileName(dialog, title, start, filter);
  if (!chosen.isEmpty()) item->setText(chosen);
}

// A window reference is measured by its frame, title bar included; a child widget is measured by
// its geometry in its parent. Without a reference or a screen, `area` stays an empty QRect.
void CenterWindow(QWidget* reference, QWidget* window) {
  QRect area;
  if (reference) {
    area = reference->isWindow() ? reference->frameGeometry() : reference->geometry();
  } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
    area = QRect(QPoint(0, 0), screen->size());
  }
  QSize size = window->isWindow() ? window->frameGeometry().size() : window->size();
  WindowPoint p = CenteredPosition(area.left(), area.top(), area.width(), area.height(),
                                   size.width(), size.height());
  window->move(p.x, p.y);
}

// ClampListIndex gives a negative row for an empty list, which selects nothing.
void ListSelectClamped(QListWidget* list, int index) {
  int row = ClampListIndex(list->count(), index);
  if (row >= 0) list->setCurrentRow(row);
}

// The Select flag adds the row to the existing selection instead of replacing it.
void ListMultiSelectClamped(QListWidget* list, int index) {
  int row = ClampListIndex(list->count(), index);
  if (row < 0) return;
  list->setCurrentRow(row, QItemSelectionModel::Select);
  list->item(row)->setSelected(true);
}

// findData gives -1 when no item matches; an empty combo then gets -1, which means no selection.
void SelectComboByData(QComboBox* combo, int value) {
  int index = combo->findData(value);
  combo->setCurrentIndex(index >= 0 ? index : (combo->count() > 0 ? 0 : -1));
}

std::string GetComboText(QComboBox* combo) {
  if (combo->currentIndex() < 0) return {};
  return combo->itemText(combo->currentIndex()).toStdString();
}

// The low byte is red: 0x00336699 gives red 0x99, green 0x66, blue 0x33.
QColor ColourFromSetting(uint32_t bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

// Even rows use Base (white) and odd rows AlternateBase, so the first row is white.
void SetListStripes(QAbstractItemView* view, uint32_t stripeColour) {
  QPalette palette = view->palette();
  palette.setColor(QPalette::Base, Qt::white);
  palette.setColor(QPalette::AlternateBase, ColourFromSetting(stripeColour));
  view->setPalette(palette);
  view->setAlternatingRowColors(true);
}

// Every resize restarts the single-shot timer, so it fires 300 ms after the last one. `pending` is
// shared by both lambdas and holds -1 until a first resize, so an early timeout calls nothing. The
// timer and both connections belong to `context` and end with it.
void OnColumnWidthSettled(QHeaderView* header, QObject* context, std::function<void(int, int)> settled) {
  auto* timer = new QTimer(context);
  timer->setSingleShot(true);
  timer->setInterval(300);
  auto pending = std::make_shared<std::pair<int, int>>(-1, 0);
  QObject::connect(header, &QHeaderView::sectionResized, context, [timer, pending](int section, int, int size) {
    *pending = {section, size};
    timer->start();
  });
  QObject::connect(timer, &QTimer::timeout, context, [pending, settled = std::move(settled)] {
    if (pending->first >= 0) settled(pending->first, pending->second);
  });
}

std::atomic<int> ListRowHeight{0};

// Lets a throwaway one-cell table with the list font, grid and row selection size its row to a
// text, then keeps that height.
void MeasureListRowHeight(const QFont& listFont) {
  QTableWidget table(1, 1);
  table.setFont(listFont);
  table.setShowGrid(true);
  table.setSelectionBehavior(QAbstractItemView::SelectRows);
  table.setItem(0, 0, new QTableWidgetItem("Test"));
  table.resizeRowsToContents();
  ListRowHeight = table.rowHeight(0);
}

// A row outside the model gives an invalid index and is ignored. The Rows flag acts on the whole
// row rather than one cell.
void SetListViewSelected(QAbstractItemView* view, int row, int flag) {
  QModelIndex index = view->model()->index(row, 0);
  if (!index.isValid()) return;
  view->selectionModel()->select(index, (flag ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                                            QItemSelectionModel::Rows);
}

// The row is tested under the index's parent, the root for a flat list; a row outside the model
// gives 0.
int IsListViewItemSelected(QAbstractItemView* view, int row) {
  QModelIndex index = view->model()->index(row, 0);
  return index.isValid() && view->selectionModel()->isRowSelected(row, index.parent()) ? 1 : 0;
}

int IsListViewSelected(QAbstractItemView* view, int row) { return IsListViewItemSelected(view, row); }

// QFontInfo reports the font actually matched. A size given in points can leave pixelSize not
// positive, which also gives 30.
int GetTextHeight(const QFont* font) {
  if (!font) return 30;
  int height = QFontInfo(*font).pixelSize();
  return height > 0 ? height : 30;
}

// setCurrentIndex emits currentChanged only when the index changes, so for the tab already shown
// the signal is emitted by hand. Either way the listeners hear it once.
void SelectTab(QTabWidget* tabs, int index) {
  if (index < 0 || index >= tabs->count()) return;
  if (tabs->currentIndex() == index)
    emit tabs->currentChanged(index);
  else
    tabs->setCurrentIndex(index);  // tells the listeners itself
}

// isHidden tests only the widget's own flag, not its ancestors', so a child of a window not on
// screen still gives 1. A null widget gives 0.
int IsWindowVisibleStyle(const QWidget* widget) { return widget && !widget->isHidden() ? 1 : 0; }

void DrawLine(QPainter* painter, int x1, int y1, int x2, int y2) { painter->drawLine(x1, y1, x2, y2); }

QImage LoadResourceBitmap(int number) {
  return QImage(QString::fromStdString(ProgramResourcePath("bitmaps", number, ".xpm")));
}

// The existence test makes a missing file give a null QIcon, which PaintDialogIcon checks before
// falling back.
QIcon LoadResourceIcon(int number) {
  QString path = QString::fromStdString(ProgramResourcePath("icons", number, ".png"));
  return QFileInfo::exists(path) ? QIcon(path) : QIcon();
}

// Works on an ARGB32 copy, so the caller's image is unchanged. Pixels whose RGB equals the colour
// become 0, fully transparent; alpha is ignored in the match.
void DrawTransparentBitmap(QPainter* painter, const QImage& image, const QPoint& at, uint32_t transparentColour) {
  if (image.isNull()) return;
  QImage drawn = image.convertToFormat(QImage::Format_ARGB32);
  QRgb transparent = ColourFromSetting(transparentColour).rgb();
  for (int y = 0; y < drawn.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(drawn.scanLine(y));
    for (int x = 0; x < drawn.width(); ++x)
      if ((line[x] & 0xFFFFFF) == (transparent & 0xFFFFFF)) line[x] = 0;
  }
  painter->drawImage(at, drawn);
}

void DrawResourceBitmap(QPainter* painter, int kind, int x, int y, uint32_t transparentColour) {
  DrawTransparentBitmap(painter, LoadResourceBitmap(CheckBitmapResource(kind)), QPoint(x, y), transparentColour);
}

void DrawToggleBitmap(QPainter* painter, int flag, int x, int y, uint32_t transparentColour) {
  DrawTransparentBitmap(painter, LoadResourceBitmap(ToggleBitmapResource(flag)), QPoint(x, y), transparentColour);
}

// The control's corner is mapped into dialog coordinates, so a control nested in group boxes is
// still found at its place on the dialog.
void PaintDialogIcon(QWidget* dialog, QWidget* control, int iconResource) {
  if (!control) return;
  QIcon icon = LoadResourceIcon(iconResource);
  if (icon.isNull()) icon = dialog->style()->standardIcon(QStyle::SP_MessageBoxInformation);
  if (icon.isNull()) return;
  QRect area(control->mapTo(dialog, QPoint(0, 0)), control->size());
  WindowPoint p = CenteredPosition(area.left(), area.top(), area.width(), area.height(), kDialogIconSize,
                                   kDialogIconSize);
  QPainter painter(dialog);
  icon.paint(&painter, QRect(p.x, p.y, kDialogIconSize, kDialogIconSize));
}

void PaintDialogIconClient(QWidget* dialog, QWidget* control, int iconResource) {
  PaintDialogIcon(dialog, control, iconResource);
}

// On the target's own thread the call runs directly. A queued call there would wait on the very
// loop this wait blocks and could only time out. After a timeout the call may still run later; its
// result is then dropped.
int SendMessageWithTimeout(QObject* target, std::function<int()> call, int defaultValue,
                           int timeoutMs) {
  if (QThread::currentThread() == target->thread()) return call();
  // The state is shared with the posted call, so a call that finishes after the time limit
  // writes into memory that is still alive.
  struct Shared {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    int result = 0;
  };
  auto shared = std::make_shared<Shared>();
  QMetaObject::invokeMethod(
      target,
      [shared, call = std::move(call)] {
        int result = call();
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->result = result;
        shared->finished = true;
        shared->done.notify_all();
      },
      Qt::QueuedConnection);
  std::unique_lock<std::mutex> lock(shared->mutex);
  // The predicate covers a call that finished before the wait began and spurious wakeups.
  if (!shared->done.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return shared->finished; }))
    return defaultValue;
  return shared->result;
}

void FillSymbolListCombo(QComboBox* combo, const std::string& group, const std::string& region,
                         int indexFlag, const std::string& name) {
  FillComboWithFiles(combo, ListComboFiles(MakeSymbolListPath(group, region, indexFlag, "*.csv")), name);
}

void FillSectorListCombo(QComboBox* combo, const std::string& name) {
  FillComboWithFiles(combo, ListComboFiles(MakeSectorListPath("*.txt")), name);
}

void SetWindowClass(QWidget* widget, const char* windowClass) {
  widget->setProperty(kWindowClassProperty, QString::fromLatin1(windowClass));
}

QString WindowClassOf(const QMdiSubWindow* child) {
  QWidget* widget = child->widget();
  return widget ? widget->property(kWindowClassProperty).toString() : QString();
}

// A null title, the default {}, matches any title. An empty but non-null title matches only
// untitled children.
QMdiSubWindow* FindMdiChild(QMdiArea* area, const char* windowClass, const QString& title) {
  QString wanted = QString::fromLatin1(windowClass);
  for (QMdiSubWindow* child : area->subWindowList()) {
    if (WindowClassOf(child) != wanted) continue;
    if (title.isNull() || child->windowTitle() == title) return child;
  }
  return nullptr;
}

// Only the first child matching each title is closed.
int CloseDetailAnalysisWindows(QMdiArea* area, int listing, int longFlag, int shortFlag) {
  for (const std::string& title : DetailAnalysisWindowTitles(listing, longFlag, shortFlag)) {
    if (QMdiSubWindow* child = FindMdiChild(area, kDetailAnalysisWindowClass, QString::fromStdString(title))) {
      // Destroyed without the close questions a user's close would ask.
      child->hide();
      // Removed from the area first and destroyed later, after control returns to the event loop,
      // so the list being searched for the next title no longer holds it.
      area->removeSubWindow(child);
      child->deleteLater();
    }
  }
  return 0;
}

// Reset clears `forwarding` on every exit once it is set. A key that climbs back during sendEvent,
// which runs at once, therefore finds it still true. The copy has its own accept flag, so the
// child cannot mark the caller's event. True means the copy was sent, whether or not the child
// took it.
bool ForwardKeyPress(QObject* target, const QKeyEvent* event, bool& forwarding) {
  if (forwarding) return false;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{forwarding};
  forwarding = true;
  QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->nativeScanCode(), event->nativeVirtualKey(),
                 event->nativeModifiers(), event->text(), event->isAutoRepeat(), static_cast<quint16>(event->count()));
  QCoreApplication::sendEvent(target, &copy);
  return true;
}

}  // namespace mv
