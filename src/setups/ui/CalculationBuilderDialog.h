// The "Calculation Builder" dialog (a view over setups/CalculationBuilder.h), its opening from a
// formula field, and the two read-only dialogs "Set Parameter Shifts" and "View Custom Formula".
#pragma once

#include <QDialog>
#include <array>
#include <string>

#include "db/SystemRecords.h"
#include "setups/CalculationBuilder.h"
#include "setups/ParameterShiftView.h"

class QComboBox;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QStringListModel;
class QTimer;

namespace mv {

class FormulaEdit;

// Opens the builder for a formula field (a QPlainTextEdit or QLineEdit) of `owner`. On OK the
// built text replaces the field's selection (an insertion at the caret when nothing is selected)
// as one undoable edit and the field takes the focus; on Cancel the field is unchanged. Every
// state made while the builder was open is freed before it returns. Returns 0.
int OpenCalculationBuilder(QWidget* owner, QWidget* target, int allowOperators, int allowVariables,
                           int skipValueChecks);
// The same with the flags of a kind of formula field.
int OpenCalculationBuilder(QWidget* owner, QWidget* target, BuilderField field);

class CalculationBuilderDialog : public QDialog {
  Q_OBJECT
 public:
  CalculationBuilderDialog(QWidget* parent, BuilderState* state, BuilderChain* chain);

  struct Row {
    QLabel* label = nullptr;
    QLineEdit* field = nullptr;
    QPushButton* builder = nullptr;
    QComboBox* shortList = nullptr;  // rows 1 to 4 only
    QComboBox* wideList = nullptr;   // rows 1 to 4 only
    QStringListModel* wideModel = nullptr;
    BuilderState* nested = nullptr;  // the nested builder attached to the field
  };

  QComboBox* display = nullptr;  // 1018
  QListWidget* list = nullptr;   // 1044
  QLabel* selection = nullptr;   // 1719
  QLabel* format = nullptr;      // 1453
  QLabel* preview = nullptr;     // 1317
  std::array<Row, kBuilderRows> rows;
  QPushButton* okButton = nullptr;
  QPushButton* cancelButton = nullptr;
  QPushButton* helpButton = nullptr;
  QPushButton* selectionHelpButton = nullptr;

  // Whether the one-time tip is still to come (its timer runs).
  bool TipPending() const;

  void accept() override;
  void reject() override;

 private:
  QGridLayout* BuildCatalogue();
  QGroupBox* BuildParameters();
  QHBoxLayout* BuildButtons();
  void ConnectControls();
  void FillList();
  void ShowSelection();
  void Refresh();
  void ClearFields();
  void RestoreSavedState();
  void OpenNested(int row);
  void HelpForSelection();
  BuilderListEntry SelectedEntry() const;
  std::vector<BuilderRowValue> RowValues() const;
  void Deliver(const std::string& text);

  BuilderState* state_;
  BuilderChain* chain_;
  BuilderFormula formula_;
  std::array<BuilderRowLayout, kBuilderRows> layouts_;
  std::vector<BuilderListEntry> entries_;
  std::array<std::string, kBuilderRows> nestedTexts_;
  QTimer* tipTimer_ = nullptr;
  bool filling_ = false;
};

// "Set Parameter Shifts": the result's strings shifted by the steps; "Continue" (accept) writes
// the shown strings into the request.
class ParameterShiftsDialog : public QDialog {
  Q_OBJECT
 public:
  ParameterShiftsDialog(QWidget* parent, ParameterShiftRequest& request);

  QSpinBox* steps = nullptr;      // 1508 with its up-down control 1639
  FormulaEdit* entry = nullptr;   // 1019
  FormulaEdit* exit = nullptr;    // 1020
  QPushButton* continueButton = nullptr;

  void accept() override;

 private:
  void StepsChanged(int value);
  ParameterShiftRequest& request_;
};

// "View Custom Formula": a custom formula's script, read-only.
class ViewCustomFormulaDialog : public QDialog {
  Q_OBJECT
 public:
  ViewCustomFormulaDialog(QWidget* parent, const CustomFormulaRecord& record);
  FormulaEdit* script = nullptr;  // 1554
};

}  // namespace mv
