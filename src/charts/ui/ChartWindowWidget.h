// The chart window: an MDI child of kind "Morvelandium_Charts" whose body is the chart view,
// the sector and symbol combos with their arrows, "=" (Jump To Symbol) and Help above the chart
// control, and the scroll bar below it. It opens from a request (a stored chart, a new chart with
// a value, a result's chart) or as a new default chart, asks before a changed chart is closed,
// and gives the shared symbol lists back when it goes.
//
// Also here: the Charts Listing (open a stored chart, or a new one), the "Save Chart As . . ."
// and "Jump To Symbol" dialogs, and the openers the other windows call.
//
// Main thread only.
#pragma once

#include <QDialog>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "charts/ChartOpen.h"
#include "shell/ui/ChildWindows.h"

class QComboBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMdiArea;
class QMdiSubWindow;
class QPushButton;
class QScrollBar;

namespace mv {

class ChartViewMenu;
class ChartWidget;

class ChartWindowWidget : public QWidget, public ChildRefreshTarget {
  Q_OBJECT

 public:
  // Builds the content from the request (null: a new default chart) at `initialSize`; the request
  // is freed when the constructor returns. `openWindows` names the chart windows open already.
  ChartWindowWidget(std::unique_ptr<ChartOpenRequest> request, const std::vector<OpenWindowTitle>& openWindows,
                    QSize initialSize = QSize(760, 480), QWidget* parent = nullptr);
  ~ChartWindowWidget() override;

  ChartWindow& Chart() { return chart_; }
  ChartWidget* Control() const { return control_; }
  QComboBox* SectorCombo() const { return sectorCombo_; }
  QComboBox* SymbolCombo() const { return symbolCombo_; }
  QScrollBar* ScrollBar() const { return scrollBar_; }

  // An edit of the chart's values, panels or settings (the chart's menus and dialogs make them):
  // applied, the chart marked changed and its series loaded again.
  void EditChart(const std::function<void(ChartWindow&)>& edit);
  // The zoom of the chart changed: the scroll bar follows and the records in view become the
  // chart's visible bar count.
  void ZoomChanged();

  // ---- For the context menu and the drawing toolbar (ChartViewMenu.h) ----
  ChartViewMenu* Menu() const { return menu_; }
  // Loads the series again.
  void Reload();
  // The scroll bar shows the range and position given.
  void SetScrollBar(const ChartScrollBar& bar) { SetBar(bar); }
  // The window takes the chart's title.
  void ApplyTitle();
  // Lays out the view's controls again (the toolbar shown or hidden by the chart's settings).
  void LayoutView();
  // The sectors changed: the sector combo is filled from the shared list again, its chosen
  // sector kept when it is still there.
  void OnChildRefresh(ChildRefresh refresh, intptr_t param) override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  bool forwardingKey_ = false;  // a key is on its way to the chart control
  void ShowCombos();
  void LoadSeries();
  void AfterLoads(const ChartLoads& loads);
  void SetBar(const ChartScrollBar& bar);
  void SectorChosen(int row);
  void SymbolChosen(int row);
  void SectorArrow(bool next);
  void SymbolArrow(bool next);
  void JumpToSymbol();
  void Scrolled(int action);

  ChartWindow chart_;
  ChartWidget* control_ = nullptr;
  ChartViewMenu* menu_ = nullptr;
  QComboBox* sectorCombo_ = nullptr;
  QComboBox* symbolCombo_ = nullptr;
  QScrollBar* scrollBar_ = nullptr;
  std::vector<std::pair<int, QWidget*>> controls_;  // by control id, for the layout
  bool closed_ = false;
};

// "Save Chart As . . .": a new chart name, checked before the dialog ends with OK.
class SaveChartAsDialog : public QDialog {
  Q_OBJECT

 public:
  explicit SaveChartAsDialog(QWidget* parent = nullptr);
  std::string Name() const { return name_; }
  QLineEdit* NameEdit() const { return edit_; }
  void accept() override;

 private:
  QLineEdit* edit_;
  std::string name_;
};

// "Jump To Symbol": selects a symbol of the view's sector by its text.
class JumpToSymbolDialog : public QDialog {
  Q_OBJECT

 public:
  JumpToSymbolDialog(ChartViewCombos& view, QWidget* chartWindow);
  QLineEdit* SymbolEdit() const { return edit_; }
  void accept() override;

 private:
  ChartViewCombos& view_;
  QLineEdit* edit_;
};

// "Charts Listing": the stored charts; "&Open" opens the selected one, "&New" a new chart,
// "&Rename" and "&Delete" rename and delete the selected one.
class ChartsListingDialog : public QDialog {
  Q_OBJECT

 public:
  ChartsListingDialog(QMdiArea* mdi, QWidget* parent = nullptr);
  QListWidget* List() const { return list_; }
  // The chart window the dialog opened, if any.
  QMdiSubWindow* Opened() const { return opened_; }
  // "&Close": during the charts lesson only after the question whether to end it.
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void OpenSelected();
  void OpenNew();
  QListWidgetItem* Selected();
  void RenameSelected();
  void DeleteSelected();

  QMdiArea* mdi_;
  QListWidget* list_;
  QMdiSubWindow* opened_ = nullptr;
};

// Opens a chart window over the whole client area of the MDI area and activates it.
QMdiSubWindow* OpenChartWindow(QMdiArea* mdi, std::unique_ptr<ChartOpenRequest> request);

// What a result's chart shows: its sector and symbol, its entry and exit texts with their order
// types, the period to bring into view, the short flag, the template's setting sub-key (0: none)
// and the calculations of extra panels.
struct ResultChartArgs {
  std::string sector;
  std::string symbol;
  std::string entry;
  std::string exit;
  int32_t firstDay = 0, lastDay = 0, context = 0;
  bool isShort = false;
  std::string orderText;
  int32_t templateKey = 0;
  bool hasRuleList = false;
  std::vector<ChartRuleItem> rules;
  int32_t ruleEntryColour = 0, ruleExitColour = 0, tradeDatesFlag = 0;
};
// Opens the chart of a result (a request of kind 2) in the main window's MDI area.
QMdiSubWindow* OpenResultChart(QMdiArea* mdi, const ResultChartArgs& args);

// Registers the main window's chart commands (the Charts Listing) and the layout kind of the
// chart windows, and installs the chart menu's dialogs.
void InstallChartWindows();

}  // namespace mv
