// The Detailed Analysis progress window (window class "Morvelandium_ProcessL2"): an MDI child
// that shows the progress of a Detailed Analysis in a panel of its own: a title line, a progress
// bar with its percent, the status line, the symbol count, the sector and a History list.
//
// There is one panel program-wide. While it exists, the `progressStatus` notice of the Detailed
// Analysis run (analysis/DetailedAnalysisRun.h) is installed and carries the run's status line
// into it; when the window is destroyed the panel is forgotten and the notice removed, so a run
// still under way sends nothing and never writes into a destroyed widget. The job thread never
// touches the widget itself: its texts reach the two slots through the GUI thread's event queue.
//
// Nothing in the program opens the window by itself; the run's progress goes to the Processor
// window whether or not this one is open.
#pragma once

#include <QStyledItemDelegate>
#include <QWidget>
#include <string>

class QLabel;
class QListWidget;
class QMdiArea;
class QMdiSubWindow;
class QProgressBar;

namespace mv {

constexpr const char* kAnalysisProgressClass = "Morvelandium_ProcessL2";
// The window cannot be sized below this (frame included).
constexpr int kAnalysisProgressMinWidth = 473;
constexpr int kAnalysisProgressMinHeight = 447;

// The height of one History line at `dpiY` pixels per inch: 15 pixels at 96, scaled and rounded
// ((15 x dpiY + 48) / 96).
int AnalysisHistoryLineHeight(int dpiY);

// The History list's rows: each as high as AnalysisHistoryLineHeight of the screen the program
// runs on (ScreenDpiY).
class HistoryLineDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class AnalysisProgressWindow : public QWidget {
  Q_OBJECT

 public:
  explicit AnalysisProgressWindow(QWidget* parent = nullptr);
  ~AnalysisProgressWindow() override;

  QListWidget* History() const { return history_; }
  QString StatusText() const;

 public slots:
  // Adds the text as a new last line of the History list.
  void AddHistory(const QString& text);
  // Sets the Status text.
  void SetStatus(const QString& text);

 private:
  QLabel* title_;
  QProgressBar* progress_;
  QLabel* percent_;
  QLabel* status_;
  QLabel* symbolCount_;
  QLabel* sector_;
  QListWidget* history_;
};

// Opens the window in the area as a sub-window of at least 473 x 447 pixels, or brings the open
// one to the front. Returns its sub-window.
QMdiSubWindow* OpenAnalysisProgressWindow(QMdiArea* area);

// From any thread: queue the text for the open window's History list or Status line; nothing
// when no window exists.
void PostAnalysisProgressHistory(const std::string& text);
void PostAnalysisProgressStatus(const std::string& text);

}  // namespace mv
