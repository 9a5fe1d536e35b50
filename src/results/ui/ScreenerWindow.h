// The Screener window: an MDI child of class "Morvelandium_Screener" with the sector, the screen
// date, the rank and selection formulas (each with Builder, Verify and Help), Calculate, Cancel,
// Export, Save... and New, a progress bar and the list of the selected securities with one
// column per rank formula. The run goes on the window's worker (results/ScreenRun.h); the list's
// order comes from results/ScreenerList.h, the export from results/TempCsvExport.h, the panel's
// columns, settings and request from results/ScreenerPanel.h.
#pragma once

#include <QWidget>
#include <memory>

#include "results/ScreenRun.h"
#include "results/ScreenerList.h"
#include "results/ScreenerPanel.h"
#include "results/ScreenerSetups.h"

class QComboBox;
class QDateEdit;
class QMdiArea;
class QMdiSubWindow;
class QProgressBar;
class QPushButton;
class QTreeWidget;

namespace mv {

class FormulaEdit;

class ScreenerWindow : public QWidget {
 public:
  explicit ScreenerWindow(QWidget* parent = nullptr);
  ~ScreenerWindow() override;

  // What the run reports, on the GUI thread.
  void OnStart(int32_t items);
  void OnProgress(int32_t item, int32_t items);
  void OnClear();
  void OnShowResults();

  // Calculate: the request from the panel, posted to the worker (nothing when a formula does
  // not verify).
  void Calculate();
  void Cancel();
  // Export: the rows as shown to the first free temporary CSV file, then opened. The file's
  // path, or empty when none could be created ("File Error").
  std::string Export(bool open = true);
  void SortBy(int column);
  // New: no setup, empty formulas, one rank column "Rank".
  void NewSetup();
  // The rank columns (column 0's formula as it was last taken from the Rank edit).
  const std::vector<ScreenerColumn>& Columns() const { return columns_; }
  std::vector<ScreenerColumn>& MutableColumns() { return columns_; }

  // The stored setups: Open (the listing), Save (Save As without an open setup), Save As.
  void OpenSetups();
  void SaveSetup();
  void SaveSetupAs();
  // More: the column list; after a change the Rank edit takes column 0's formula, the list's
  // columns are rebuilt and the user is asked whether to save.
  void EditColumns();
  // Save...: the listed securities saved as a sector's members.
  void SaveSymbols();
  // Activating a row (double click or Enter) opens the chart of its symbol in the sector shown.
  void ChartSelectedRow();

  // What a setup stores of the panel.
  ScreenerPanelView PanelView() const;
  const std::string& SetupName() const { return setupName_; }
  // The open setup's name and the frame's title.
  void SetSetupName(std::string name);
  // Open of the listing: the sector, the formulas and the columns of a setup.
  void ApplySetup(const OpenedScreenerSetup& setup);
  void SetRankText(const std::string& text);
  void RebuildColumns() { BuildColumns(); }
  // The security idents of every row of the list.
  std::vector<int32_t> ListedIdents() const;

  QTreeWidget* List() const { return list_; }
  const ScreenerRunState& State() const { return *state_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void BuildColumns();
  void FillResults();
  void RestorePanel();
  void SavePanel();
  void SetFrameTitle();
  void ColumnDragged(int column, int width);

  std::shared_ptr<ScreenerRunState> state_;
  std::unique_ptr<ScreenerWorker> worker_;
  ScreenerSortOrder order_;
  std::vector<ScreenerColumn> columns_;
  std::string setupName_;
  QComboBox* sector_ = nullptr;
  QDateEdit* date_ = nullptr;
  FormulaEdit* rank_ = nullptr;
  FormulaEdit* selection_ = nullptr;
  QPushButton* calculate_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* export_ = nullptr;
  QPushButton* save_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QTreeWidget* list_ = nullptr;
};

// Opens a Screener in the MDI area.
QMdiSubWindow* OpenScreener(QMdiArea* mdi);
// The chart of one screened security (or sector index): a result chart of that sector and
// symbol, laid out as the stored chart that text setting 368 sub-key 5 names while it exists.
inline constexpr int32_t kScreenerChartTemplate = 5;
QMdiSubWindow* OpenScreenerChart(const std::string& sector, const std::string& symbol);
// Registers command 32878 and the layout kind of class "Morvelandium_Screener" with the main
// window.
void InstallScreener();

}  // namespace mv
