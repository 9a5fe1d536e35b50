// The Test Values window ("Calculations"): a sector and a symbol list, a calculation formula,
// and the formula's value at every bar beside the prices. A worker loads and evaluates; the
// value list is a model over the worker's buffers, painted only while they are not being
// written.
#pragma once

#include <QAbstractTableModel>
#include <QWidget>
#include <memory>

#include "formula/TestValues.h"

class QComboBox;
class QGroupBox;
class QMdiArea;
class QMdiSubWindow;
class QPushButton;
class QTableView;

namespace mv {

class FormulaEdit;

// The value list: one row per loaded bar; a row's cells are read from the buffers on paint,
// and stay empty while the worker holds them.
class TestValuesModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TestValuesModel(TestValuesData& data, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  // Makes the list hold `rows` rows.
  void SetRowCount(int rows);
  // Repaints every row.
  void Refresh();

 private:
  TestValuesData& data_;
  int rows_ = 0;
};

class TestValuesWindow : public QWidget {
  Q_OBJECT
 public:
  explicit TestValuesWindow(QWidget* parent = nullptr);
  ~TestValuesWindow() override;

  // Fills a request from the lists and the formula and posts it to the worker.
  void RequestPrices();
  void RequestCalculation();
  void StepSector(int step);
  void StepSymbol(int step);
  void Calculate();
  void Verify();
  void Export();
  // Saves the sector, symbol and formula in long settings 6, 4 and 5.
  void SaveState();

  QComboBox* sectorCombo;
  QComboBox* symbolCombo;
  FormulaEdit* formulaEdit;
  QTableView* valueList;
  TestValuesModel* model;
 private:
  QGroupBox* BuildResultsBox();
  void LoadChoices();
  void StartWorker();
  // The buffers live on the heap: a worker that does not stop in time keeps them.
  std::unique_ptr<TestValuesData> dataHolder_ = std::make_unique<TestValuesData>();
 public:
  TestValuesData& data = *dataHolder_;
  // The export's file, once written.
  std::string exportedPath;

 signals:
  // A calculation's results are in the list (after the compile error, if any, was shown).
  void ResultsShown();

 private:
  void FillSymbols();
  void OnPricesLoaded(int32_t bars);
  void OnResults(const std::string& error);

  std::vector<TestValuesEntry> sectors_;
  std::vector<TestValuesSymbol> symbols_;
  std::unique_ptr<TestValuesWorker> worker_;
};

// Opens a new window in the MDI area.
QMdiSubWindow* ShowTestValuesWindow(QMdiArea* mdi);

}  // namespace mv
