// The Detailed Analysis window: an MDI child (window class "Morvelandium_L2") that shows one
// result's analysis for one side. Its body carries the "Report:" combo, the tabs of the report
// kind, the page and report descriptions, the "View:" and "Portfolio Size:" selectors, the
// buttons and the page surfaces (the list, the chart area, the report view with its scroll bar,
// the review list); viewer/AnalysisPages.h says which page shows what and viewer/AnalysisLayout.h
// where everything goes. At most one window is open per result and side.
#pragma once

#include <QWidget>
#include <cstdint>
#include <memory>

#include "shell/ui/ChildWindows.h"
#include "viewer/AnalysisPageFill.h"
#include "viewer/AnalysisReports.h"
#include "viewer/AnalysisRunSettings.h"
#include "viewer/AnalysisWindowState.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QListWidget;
class QMdiArea;
class QMdiSubWindow;
class QPushButton;
class QScrollBar;
class QTabBar;

namespace mv {

class AnalysisBody;
class AnalysisListModel;
class AnalysisListView;
class ChartWidget;

class AnalysisWindow : public QWidget, public ChildRefreshTarget {
  Q_OBJECT

 public:
  // Opens on the result and side; the client height gives the first split.
  AnalysisWindow(const AnalysisWindowKey& key, const QSize& clientSize, QWidget* parent = nullptr);
  ~AnalysisWindow() override;

  const AnalysisWindowState& State() const { return state_; }
  AnalysisWindowKey Key() const { return state_.key; }
  // The report kind of the selected "Report:" entry (its item data).
  int32_t ReportKind() const;
  int CurrentTab() const;

  // Chooses a report kind or a tab as the user would.
  void SelectReport(int index);
  void SelectTab(int tab);
  // Selects the entries of these texts where the combos hold them; false when none was found.
  // When one was, the page is built again as a report change builds it.
  bool SelectTexts(const std::string& report, const std::string& view, const std::string& size);
  // Refills the "View:" list of saved views keeping the selected name where it remains.
  void ReloadViews();

  // The controls, for the tests and the pictures.
  QComboBox* ReportCombo() const { return reportCombo_; }
  QLabel* ReportDescription() const { return reportDescription_; }
  QTabBar* Tabs() const { return tabs_; }
  QLabel* PageDescription() const { return pageDescription_; }
  QComboBox* ViewCombo() const { return viewCombo_; }
  QComboBox* SizeCombo() const { return sizeCombo_; }          // the right-hand one
  QComboBox* LeftSizeCombo() const { return leftSizeCombo_; }
  QCheckBox* AdjustedCheck() const { return adjustedCheck_; }
  QPushButton* ViewsButton() const { return viewsButton_; }
  QPushButton* ExportButton() const { return exportButton_; }
  QPushButton* HelpButton() const { return helpButton_; }
  AnalysisListView* List() const { return list_; }
  AnalysisListModel* ListModel() const;
  QFrame* ChartArea() const { return chart_; }
  ChartWidget* Chart() const { return chartWidget_; }
  QWidget* ReportView() const { return reportView_; }
  QScrollBar* ReportScroll() const { return reportScroll_; }
  QListWidget* ReviewList() const { return reviewList_; }
  QLabel* HorizontalCaption() const { return horizontalCaption_; }
  QLabel* VerticalCaption() const { return verticalCaption_; }
  QLabel* ReviewNote() const { return reviewNote_; }
  // ---- The page list ----
  // The request the shown list page was built from.
  AnalysisPageRequest ListRequest(int32_t code) const;
  // The "&Export": the shown list to the first free "temp<n>.csv" of the data folder, opened with
  // the desktop's program for it unless `open` is false. The file's path; empty when none could
  // be created ("Unable to create temporary csv file.", "File Error").
  std::string ExportList(bool open = true);
  // A click on a header of the list: sorts a trades page.
  void ListHeaderClicked(int column);
  // The help id of the list column under a point of the list's viewport and its header text; 0
  // below the last row, on a column without a title or with a name no table knows.
  int32_t ListColumnHelpAt(const QPoint& viewportPoint, std::string* header) const;

  // ---- Performance report and Review ----
  // The data block the Performance page shows; null before the page was first shown.
  const PerformancePageData* Performance() const { return performance_.get(); }
  // The report view's first line (its scroll bar's position).
  int ReportScrollLine() const;

  void OnChildRefresh(ChildRefresh refresh, intptr_t param) override;
  // Draws the chart again from the state, as its settings now are (AnalysisChartDialogs.cpp).
  void RedrawChart();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  friend class AnalysisBody;
  void BuildControls();
  void BuildSelectors(QWidget* b);
  void BuildPageList(QWidget* b);
  void BuildPanels(QWidget* b);
  void ConnectControls();
  void FillSizeCombos();
  void OnReportChanged();
  void OnTabChanged();
  void RefreshPage();
  void FillListPage(int32_t code);
  void ListColumnResized(int column, int newSize);
  void ListContextMenu(const QPoint& viewportPoint);
  // The trade of a row of the list on its chart (nothing on a page that lists no trades).
  void ShowTradeOfRow(int listRow);
  void LayOut();
  void SetChartCaptions(int32_t previousKind);
  void SizeChanged(QComboBox* from);
  void ReviewCommand(int command);
  void StoreSettings();
  void SplitterPress(const QPoint& point);
  void SplitterMove(const QPoint& point);
  void SplitterRelease();
  bool OnSplitter(const QPoint& point) const;

  AnalysisWindowState state_;
  int shownTab_ = 0;  // the tab shown before a change
  // The analysis lesson's gate holds once the window's own first report and tab are shown.
  bool lessonArmed_ = false;
  AnalysisBody* body_ = nullptr;
  QLabel* reportLabel_ = nullptr;
  QComboBox* reportCombo_ = nullptr;
  QLabel* blank_ = nullptr;
  QLabel* reportDescription_ = nullptr;
  QTabBar* tabs_ = nullptr;
  QLabel* pageDescription_ = nullptr;
  QLabel* viewLabel_ = nullptr;
  QComboBox* viewCombo_ = nullptr;
  QLabel* sizeLabel_ = nullptr;
  QComboBox* sizeCombo_ = nullptr;
  QCheckBox* adjustedCheck_ = nullptr;
  QPushButton* viewsButton_ = nullptr;
  QPushButton* helpButton_ = nullptr;
  QPushButton* exportButton_ = nullptr;
  AnalysisListView* list_ = nullptr;
  QFrame* placeholder_ = nullptr;
  QLabel* leftSizeLabel_ = nullptr;
  QComboBox* leftSizeCombo_ = nullptr;
  QListWidget* reviewList_ = nullptr;
  QPushButton* addButton_ = nullptr;
  QPushButton* updateButton_ = nullptr;
  QPushButton* deleteButton_ = nullptr;
  QLabel* reviewNote_ = nullptr;
  QWidget* reportView_ = nullptr;
  QScrollBar* reportScroll_ = nullptr;
  QLabel* horizontalCaption_ = nullptr;
  QLabel* verticalCaption_ = nullptr;
  QFrame* chart_ = nullptr;
  ChartWidget* chartWidget_ = nullptr;  // fills chart_
  bool listFilling_ = false;  // widths set while filling are not stored
  bool dragging_ = false;  // the splitter is being dragged
  bool settingsStored_ = false;
  std::unique_ptr<PerformancePageData> performance_;
};

// Opens the window of the result and side over the whole MDI client, or brings the open one
// forward (restored when minimised) and returns null.
QMdiSubWindow* OpenDetailedAnalysisListing(QMdiArea* area, int32_t combinationId, int32_t side);
// The open window of the result and side, or null.
AnalysisWindow* FindAnalysisWindow(QMdiArea* area, const AnalysisWindowKey& key);

// Installs the opener of MsgOpenAnalysisListing (and with it the Results Listing's "View
// Detailed Analysis") and the reload of the windows' saved views after the Views Listing of
// kind 1, and registers the layout kind of class "Morvelandium_L2" and "De&fault Charts...".
void InstallDetailedAnalysisWindow();

}  // namespace mv
