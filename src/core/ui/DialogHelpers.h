// Helpers that the program's dialogs and windows share: file and folder choosers bound to
// edit fields, centring, clamped list selection, combo box and tab helpers, a cross-thread
// call with a time limit, the symbol-list and sector-list combos, finding MDI children by
// their window class, and painting lines, resource icons and bitmaps.
#pragma once

#include <QColor>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

class QAbstractItemView;
class QComboBox;
class QFont;
class QHeaderView;
class QIcon;
class QImage;
class QKeyEvent;
class QPainter;
class QPoint;
class QTabWidget;
class QLineEdit;
class QListWidget;
class QMdiArea;
class QMdiSubWindow;
class QObject;
class QWidget;

namespace mv {

// Lets the user choose a folder and writes it into the field (unchanged when cancelled).
void BrowseFolderIntoItem(QWidget* dialog, const QString& title, QLineEdit* item);
// The open dialog for an existing file, started from `path` (empty when it begins with "*").
// Returns 1 when cancelled, else 0 with the chosen full path in `path`.
int ChooseOpenFile(QWidget* owner, const QString& title, const QString& filter, std::string& path);
// The same, returning only the file-name part of the choice in `name`.
int ChooseOpenFileName(QWidget* owner, const QString& title, const QString& filter, std::string& name);
// The save dialog, started from the field's text (trailing blanks removed) or, when that is
// empty, from the default name; the chosen path goes back into the field.
void ChooseSaveFile(QWidget* dialog, const QString& title, QLineEdit* item, const QString& filter,
                    const QString& defaultName);

// Moves the window (size kept) so that its centre lies on the centre of the reference window,
// or of the whole screen when the reference is null.
void CenterWindow(QWidget* reference, QWidget* window);

// Selects the entry, or the last one when the index lies beyond the list; nothing on an empty
// list. The multi-selection form also marks the entry selected.
void ListSelectClamped(QListWidget* list, int index);
void ListMultiSelectClamped(QListWidget* list, int index);

// Selects the first entry whose item data equals the value, else the first entry.
void SelectComboByData(QComboBox* combo, int value);
// The text of the selected entry; empty when none is selected.
std::string GetComboText(QComboBox* combo);

// A colour stored in the settings as 0x00BBGGRR.
QColor ColourFromSetting(uint32_t bgr);

// Report lists: rows alternate white and the stripe colour (0x00BBGGRR), the first row white.
void SetListStripes(QAbstractItemView* view, uint32_t stripeColour);

// Calls `settled(section, size)` once a column of `header` has kept a new width for 300 ms, as
// at the end of a drag of its divider; of several columns resized meanwhile the last is told.
// The watch lasts as long as `context`.
void OnColumnWidthSettled(QHeaderView* header, QObject* context, std::function<void(int, int)> settled);
// Height in pixels of one row of a report list in the list font, measured at start-up by
// MeasureListRowHeight (0 until then).
extern std::atomic<int> ListRowHeight;
void MeasureListRowHeight(const QFont& listFont);
// Selects (flag non-zero) or deselects a row of a list; 1 when the row is selected.
void SetListViewSelected(QAbstractItemView* view, int row, int flag);
int IsListViewItemSelected(QAbstractItemView* view, int row);
int IsListViewSelected(QAbstractItemView* view, int row);
// The height of the font's characters without the space above them; 30 without a font.
int GetTextHeight(const QFont* font);

// Selects the tab and tells the tab widget's listeners (currentChanged) once, also when the
// tab was already selected, so that the host shows that tab's page. Nothing for an index that
// names no tab.
void SelectTab(QTabWidget* tabs, int index);
// 1 when the widget is meant to be shown: it was shown, or it is a child that shows with its
// window and was not hidden, whether or not its window is on screen now; else 0.
int IsWindowVisibleStyle(const QWidget* widget);
// Draws a line from the first point to the second with the painter's pen.
void DrawLine(QPainter* painter, int x1, int y1, int x2, int y2);

// The program's resource bitmaps and icons (see ProgramResourcePath): a null image or icon
// when the resource is missing.
QImage LoadResourceBitmap(int number);
QIcon LoadResourceIcon(int number);
// Draws the image with its top-left corner at the point, leaving out every pixel of the
// transparent colour (0x00BBGGRR).
void DrawTransparentBitmap(QPainter* painter, const QImage& image, const QPoint& at, uint32_t transparentColour);
// Draws the check-box bitmap of the kind (1 checked, 2 third state, else unchecked) at (x, y)
// with the colour transparent.
void DrawResourceBitmap(QPainter* painter, int kind, int x, int y, uint32_t transparentColour);
// The same with the disabled check box, checked when the flag is set.
void DrawToggleBitmap(QPainter* painter, int flag, int x, int y, uint32_t transparentColour);
// To be called from the dialog's paintEvent: paints the icon resource at 48 x 48 pixels,
// centred on the control (a child of the dialog, such as the group box it decorates). An icon
// the program has no picture for is drawn as the style's standard information icon.
void PaintDialogIcon(QWidget* dialog, QWidget* control, int iconResource);
// The same for a dialog shown inside another window; the control's place in the dialog is
// found the same way, so it paints alike.
void PaintDialogIconClient(QWidget* dialog, QWidget* control, int iconResource);

// Runs `call` on the thread of `target` and returns its result, waiting at most `timeoutMs`;
// returns `defaultValue` when the call did not finish in time. On that thread itself the call
// runs at once.
int SendMessageWithTimeout(QObject* target, std::function<int()> call, int defaultValue,
                           int timeoutMs = 10000);

// Fills the combo with the symbol-list files ("*.csv") of the data folder's
// "Symbols/<region>/Index/<group>/" (index flag) or "Symbols/<region>/Stock/", selects the
// first entry and then the one equal to `name` when present.
void FillSymbolListCombo(QComboBox* combo, const std::string& group, const std::string& region,
                         int indexFlag, const std::string& name);
// The same with the data folder's sector lists "Sectors/*.txt".
void FillSectorListCombo(QComboBox* combo, const std::string& name);

// Hands a copy of the key press to `target`, a child that may leave it. A key the child leaves
// travels back up through its parents; when it reaches the sender again `forwarding` is still
// set, and the call returns false at once so that the sender keeps the key rather than handing
// it down once more. `forwarding` belongs to the sender and is false between calls.
bool ForwardKeyPress(QObject* target, const QKeyEvent* event, bool& forwarding);

// MDI children carry their window class as a property of the widget they show.
void SetWindowClass(QWidget* widget, const char* windowClass);
QString WindowClassOf(const QMdiSubWindow* child);
// The first child of the class (and with the title, when one is given); null when none.
QMdiSubWindow* FindMdiChild(QMdiArea* area, const char* windowClass, const QString& title = {});

// Closes the Detailed Analysis windows of listing n (short, long and Multi-System); returns 0.
int CloseDetailAnalysisWindows(QMdiArea* area, int listing, int longFlag, int shortFlag);

}  // namespace mv
