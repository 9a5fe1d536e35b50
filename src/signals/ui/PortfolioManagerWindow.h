// The Portfolio Manager: the window of one portfolio (a tab of kind 6 of the Daily Signals
// Listing, named after the portfolio). Its "View:" choice shows one of the three listings
// (activity, positions, detailed equity), the performance report or a chart; its buttons open
// the entry, exit, cash and shares dialogs; right-click menus update and delete transactions
// and export the listings. After every change it rebuilds everything from the tables: the
// positions, the listings, the ledger, the statistics, then the view shown.
#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include "analysis/ReportDisplay.h"
#include "charts/ui/ChartWindowWidget.h"
#include "signals/PortfolioCharts.h"
#include "signals/ui/PortfolioDialogs.h"

class QComboBox;
class QPrinter;
class QLabel;
class QPushButton;
class QScrollBar;
class QTableWidget;

namespace mv {

class ChartWidget;

// The report pane: paints the Portfolio Performance Report, scrolled by whole lines.
class PortfolioReportPane : public QWidget {
 public:
  PortfolioReportPane(QWidget* parent, const PortfolioWindowState& state);
  void SetTopLine(int line);
  int TopLine() const { return topLine_; }
  // The report's display list at the screen's scale: scrolled by the top line, or from the top
  // for a full page (saving and printing).
  std::vector<ReportItem> Items(bool fullPage) const;
  // The page drawn from its top into an image of 680 x 920 (scaled to the screen).
  QImage PageImage() const;
  // The page drawn as text on one page of the printer (a PDF included). False when the printer
  // refused it or there are no figures.
  bool PrintTo(QPrinter& printer) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const PortfolioWindowState& state_;
  int topLine_ = 0;
};

// Opens the "Chart Settings" dialog of a chart-settings slot over the owner; true when the user
// chose OK. The program installs it (the dialog is the Detailed Analysis windows'); without it
// the chart menu's "&Settings" is greyed.
using PortfolioChartSettingsOpener = std::function<bool(QWidget* owner, int32_t slot)>;
void SetPortfolioChartSettingsOpener(PortfolioChartSettingsOpener opener);

// What "Display Chart" of the Positions Listing opens: the position's symbol in sector "All
// Securities" with chart template 4, its side, and the trade marked by formulas true on the bar
// after its entry date and after its exit date; a position without an exit (open, or closed
// without an exit date) gets an exit that never holds and runs to `today`. The day numbers of
// the entry and the end bound the trade.
ResultChartArgs PositionChartArgs(const PortfolioPosition& position, DateInt today);

// Object name and window class "DisplaySignalsPort".
class PortfolioManagerWindow : public QWidget {
  Q_OBJECT

 public:
  PortfolioManagerWindow(QWidget* parent, const std::string& portfolioName);
  ~PortfolioManagerWindow() override;

  PortfolioWindowState& State() { return state_; }
  // The full refresh: positions, activity, positions list, ledger, equity list, statistics, and
  // the view chosen shown again.
  void Rebuild();
  // Shows the view of the combo's selection; a chart view is drawn again.
  void SelectView();
  // Draws the chart view on the chart (the view's slot recorded in the state).
  void DrawChart(int32_t view);
  // The chart-settings slot of the chart last drawn; -1 before any.
  int32_t ChartSlot() const { return chartSlot_; }
  // The chart menu's "&Settings": the Chart Settings dialog of the chart's slot, then the chart
  // drawn again.
  void OpenChartSettings();
  int32_t View() const { return view_; }
  // Writes the listing of a view (0-2) to a temporary CSV file; its path, empty when none was
  // written (the user was told). With `open` the desktop opens it.
  std::string ExportListing(int32_t view, bool open = true);
  // Runs a command of the Activity Listing's menu on a row: 1 update, 2 delete.
  void ActivityCommand(int row, int command);
  // "Display Chart" of a row of the Positions Listing (also the row's activation): the
  // position's chart in a new chart window of the MDI area the window lies in, or of the main
  // window's. Null when there is no such row or area.
  QMdiSubWindow* DisplayPositionChart(int row);

  QPushButton* enterButton;
  QPushButton* exitButton;
  QPushButton* cashButton;
  QPushButton* sharesButton;
  QComboBox* viewCombo;
  QTableWidget* activityList;
  QTableWidget* positionsList;
  QTableWidget* equityList;
  PortfolioReportPane* reportPane;
  QScrollBar* reportScroll;
  ChartWidget* chart;
  QLabel* horizontalCaption;
  QLabel* verticalCaption;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void FillActivity();
  void FillPositions();
  void FillEquity();
  void LayOut();
  void OpenDialog(int which);
  void ActivityMenu(const QPoint& at);
  void ListMenu(QTableWidget* list, int32_t view, const QPoint& at);
  void ReportMenu(const QPoint& at);
  void ChartMenu(const QPoint& at);

  PortfolioWindowState state_;
  int32_t view_ = kPortfolioReportView;
  int32_t chartSlot_ = -1;
};

}  // namespace mv
