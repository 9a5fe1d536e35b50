// The chart view's context menu and its drawing toolbar: the menu built at each right click on
// the chart for the panel and the value under it, the commands it runs, the toolbar's zoom,
// cross-hair and drawing-tool buttons, "Line Study Settings", saving the chart as an image file
// and printing it.
//
// Main thread only.
#pragma once

#include <QDialog>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "charts/ChartMenu.h"

class QAction;
class QMenu;
class QPushButton;
class QTimer;
class QToolBar;
class QWidget;

namespace mv {

class ChartWidget;
class ChartWindowWidget;

// The dialogs of the menu's value, settings, notes and switch items, installed by the window
// layer that builds them. An item whose dialog is not installed is greyed.
struct ChartMenuDialogs {
  // "Chart Value Setup" for a new value (null) or the selected one, in the panel of that index;
  // the value to store, or nothing on Cancel.
  std::function<std::optional<ChartValue>(QWidget* parent, ChartWindow& chart, const ChartValue* value, int panel)>
      valueSetup;
  // "Chart Settings"; true on OK (the settings then in `chart`).
  std::function<bool(QWidget* parent, ChartWindow& chart)> settings;
  // "Chart Notes".
  std::function<void(QWidget* parent, ChartWindow& chart)> notes;
  // "Switch Chart": fills `chart.switchChartName` with the chart to show, or leaves it empty.
  std::function<void(QWidget* parent, ChartWindow& chart)> switchChart;
};
void SetChartMenuDialogs(ChartMenuDialogs dialogs);
const ChartMenuDialogs& GetChartMenuDialogs();

// A QMenu of the entries; each action carries its command as data.
QMenu* MakeChartQMenu(const std::vector<ChartMenuEntry>& entries, QWidget* parent);

class ChartViewMenu : public QObject {
  Q_OBJECT

 public:
  explicit ChartViewMenu(ChartWindowWidget& window);

  QToolBar* Toolbar() const { return toolbar_; }
  QAction* ToolAction(int command) const;

  // What a right click at a point of the chart control finds.
  ChartMenuContext ContextAt(QPoint controlPoint, ChartSelection* selection = nullptr) const;
  // The menu for a click at a point of the chart control (the caller owns it).
  QMenu* MenuAt(QPoint controlPoint, QWidget* parent) const;
  // Shows the menu at a point of the chart control and runs the command chosen.
  void Popup(QPoint controlPoint);
  // Runs a menu command as if chosen on a click at a point of the chart control.
  void RunMenuCommand(int command, QPoint controlPoint);
  // Runs a toolbar command 50000 to 50019.
  void RunToolCommand(int command);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void AfterOutcome(const ChartCommandOutcome& outcome);
  void EditSelected(const ChartSelection& selection, int panelNumber);
  void SwitchChart();

  ChartWindowWidget& window_;
  QToolBar* toolbar_ = nullptr;
  QTimer* crossHairsWatch_ = nullptr;
};

// "Save Chart To File...": asks for the file, then writes the chart in the format its name
// chooses. A failed write is reported and leaves no file behind.
void SaveChartToFile(QWidget* parent, ChartWidget& control);
// Writes the chart to `path` as SaveChartToFile does; false (after the message) when it fails.
bool SaveChartImageAs(QWidget* parent, ChartWidget& control, const std::string& path);
// "&Print Chart...": the print dialog, then the chart on one page under the wait cursor.
void PrintChart(QWidget* parent, ChartWidget& control);

}  // namespace mv
