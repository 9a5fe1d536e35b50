// The chart dialogs and commands of the Detailed Analysis window: "Chart Settings" for the slot
// of the chart last drawn, "Default Charts" (the main window's De&fault Charts...), the chart's
// context menu with its image saving, and a trade of a trades page shown on its symbol's chart.
//
// Main thread only.
#pragma once

#include <QDialog>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "viewer/AnalysisChartSettings.h"
#include "viewer/AnalysisTradeChart.h"

class QAbstractItemModel;
class QCheckBox;
class QComboBox;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QWidget;

namespace mv {

class AnalysisWindow;
class ChartColourButton;
class ChartWidget;

// "Chart Settings": the colours and switches of one chart-settings slot. OK stores the whole
// slot (database and memory); the caller draws its chart again afterwards.
class AnalysisChartSettingsDialog : public QDialog {
  Q_OBJECT

 public:
  AnalysisChartSettingsDialog(int32_t slot, QWidget* parent = nullptr);
  void accept() override;

  // The controls, for the tests and the pictures: the six chart colours (background,
  // foreground, grid, gradient top and bottom, zoom), the four value buttons and their labels,
  // the five switches (titles, separators, borders, X grid, Y grid) and "Scale Alignment:".
  std::array<ChartColourButton*, 6> ChartColours() const { return chartColours_; }
  std::array<ChartColourButton*, 4> ValueButtons() const { return valueButtons_; }
  std::array<QLabel*, 4> ValueLabels() const { return valueLabels_; }
  std::array<QCheckBox*, 5> Switches() const { return switches_; }
  QComboBox* Alignment() const { return alignment_; }

 private:
  int32_t slot_;
  std::array<ChartColourButton*, 6> chartColours_{};
  std::array<ChartColourButton*, 4> valueButtons_{};
  std::array<QLabel*, 4> valueLabels_{};
  std::array<QCheckBox*, 5> switches_{};
  QComboBox* alignment_ = nullptr;
};

// "Default Charts": the stored chart each of six places opens its charts with.
class DefaultChartsDialog : public QDialog {
  Q_OBJECT

 public:
  explicit DefaultChartsDialog(QWidget* parent = nullptr);
  void accept() override;
  // The combos in the order of DefaultChartPlaces().
  const std::vector<QComboBox*>& Combos() const { return combos_; }

 private:
  std::vector<QComboBox*> combos_;
};

// Writes the chart's picture to `path` by its extension (PNG, JPEG, BMP, GIF; any other gets
// ".png" added). The path written, "" on failure.
std::string SaveAnalysisChartImageTo(ChartWidget* chart, const std::string& path);
// "&Save Image To File...": asks the name ("Save Chart To File...") and writes the picture;
// "Error creating file." when it cannot be written.
void SaveAnalysisChartImage(QWidget* owner, ChartWidget* chart);

// Gives the analysis window's chart its context menu: "Zoom &In", "Zoom &Out", "&Settings",
// "&Save Image To File..." and "&Print Chart...".
void InstallAnalysisChartMenu(AnalysisWindow* window, ChartWidget* chart);
// The menu's "&Settings": the dialog on the slot of the chart last drawn, then the chart drawn
// again when the dialog ended with OK.
void EditAnalysisChartSettings(AnalysisWindow* window);

// A trade of the window's page shown on its chart, in `mdi` (null: the MDI area the window
// sits in). On the Settings report the combination's view dialog opens instead. Nothing on a
// page that lists no trades or without a row. The chart window opened, else null.
QMdiSubWindow* ShowAnalysisTrade(AnalysisWindow* window, const TradeListRow* row, QMdiArea* mdi = nullptr);
// The row values of line `row` of a trades list (columns 1, 2, 3 and 5 and the "Strategy"
// column found by its title) with the row's component setup ident.
TradeListRow TradeListRowOf(const QAbstractItemModel& model, int row, int64_t component);

// Installs the main window's "De&fault Charts..." command.
void InstallDefaultChartsCommand();

}  // namespace mv
