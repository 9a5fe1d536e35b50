// The OneClick Setup's two performance pages ("Strategy Performance" and "Multi-System
// Performance"), the "OneClick Field Setup" dialog that names and defines one evaluation field
// (object name "oneclick-field-setup") and its "Field Finder" ("oneclick-field-finder"). The
// logic lives in oneclick/OneClickEvalFields.h; the pages edit the host's vectors of rows.
#pragma once

#include <QDialog>
#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "db/SignalRecords.h"
#include "setups/ui/FieldFinderDialog.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QSpinBox;
class QVBoxLayout;

namespace mv {

class EvalFieldsPage : public QWidget {
  Q_OBJECT
 public:
  // `rows` is the host's list of the page's fields (type 0 Strategy Performance, 1 Multi-System
  // Performance), which must outlive the page.
  EvalFieldsPage(QWidget* parent, std::vector<OneClickField>& rows, int32_t type);

  // Re-fills the list from the rows and selects row `select` (clamped; none when empty).
  void Fill(int select = 0);
  // Stores the shown values into the field last shown (found by its name), as a selection
  // change does; the host calls it before its checks and before it saves.
  void StoreShown();
  // The stored setup the page belongs to (0 for a new one): "Reset Count" works on it.
  void SetSetupIdent(int32_t ident);

  int32_t Type() const { return type_; }
  std::vector<OneClickField>& Rows() { return rows_; }
  int SelectedRow() const;

  // "Add" (no row) and "Update" (the selected row).
  void AddField();
  void UpdateField();
  void DeleteField();
  void ResetCount();
  // After the Field Setup's OK: places the field (replacing row `editedRow`, -1 when added) and
  // shows it.
  void PlaceField(const OneClickField& field, int editedRow);

  QListWidget* list = nullptr;       // 1014
  QLabel* fieldName = nullptr;       // 1017
  QLabel* points = nullptr;          // 1018
  QLabel* impact = nullptr;          // 1019
  QSlider* importance = nullptr;     // 1649
  QLabel* squared = nullptr;         // 1648
  QSpinBox* weight = nullptr;        // 1637 with its spin 1639
  QLineEdit* best = nullptr;         // 1650
  QCheckBox* rejectBest = nullptr;   // 1651
  QLineEdit* worst = nullptr;        // 1652
  QCheckBox* rejectWorst = nullptr;  // 1653
  QPushButton* previous = nullptr;   // 1654
  QPushButton* next = nullptr;       // 1244
  QPushButton* add = nullptr;        // 1106
  QPushButton* update = nullptr;     // 1107
  QPushButton* remove = nullptr;     // 1108
  QPushButton* resetCount = nullptr; // 1694, Strategy Performance only

 private:
  void CreateControls(bool strategy);
  QVBoxLayout* BuildListColumn(bool strategy);
  QVBoxLayout* BuildFieldColumn(bool strategy);
  void ConnectControls();
  void SelectionChanged();
  void ShowSelected();
  void UpdatePoints();
  void Move(int step);

  std::vector<OneClickField>& rows_;
  int32_t type_;
  int32_t ident_ = 0;
  std::string lastShown_;  // the name of the field last shown
  bool filling_ = false;
};

class OneClickFieldSetupDialog : public QDialog {
  Q_OBJECT
 public:
  // `editedRow` is the page's row being edited, -1 to add a field.
  OneClickFieldSetupDialog(EvalFieldsPage* page, int editedRow);
  void accept() override;
  void Verify();
  void OpenFinder();

  QLineEdit* name = nullptr;             // 1017
  QPlainTextEdit* definition = nullptr;  // 1657
  QPushButton* fields = nullptr;         // 1658
  QPushButton* verify = nullptr;         // 1555

 private:
  EvalFieldsPage* page_;
  int editedRow_;
};

// The Field Finder of a field's definition: the four reports ("$F_", "$V_", "$T_", "$C_"),
// source setting 213.
class OneClickFieldFinderDialog : public FieldFinderDialog {
  Q_OBJECT
 public:
  OneClickFieldFinderDialog(QWidget* parent, QPlainTextEdit* definition, int32_t type);
};

}  // namespace mv
