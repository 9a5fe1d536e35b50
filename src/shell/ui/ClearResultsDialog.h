// "Clear Database Results": chooses results of the current Results Database by setup type and
// setup, sector and up to five conditions, and counts (Test) or deletes (Clear) them on a worker
// thread that reports through the status box. The choosing and the table work are those of
// shell/ClearResults.h; this window only shows them.
#pragma once

#include <QDialog>
#include <atomic>
#include <thread>

#include "shell/ClearResults.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace mv {

class ClearResultsDialog : public QDialog {
  Q_OBJECT

 public:
  explicit ClearResultsDialog(QWidget* owner = nullptr);
  ~ClearResultsDialog() override;

  QRadioButton* TypeRadio(ClearSetupType type) const { return types_[static_cast<int>(type)]; }
  QComboBox* SetupCombo() const { return setup_; }
  QComboBox* SectorCombo() const { return sector_; }
  QComboBox* FieldCombo(int row) const { return fields_[row]; }
  QComboBox* OperatorCombo(int row) const { return operators_[row]; }
  QLineEdit* ValueEdit(int row) const { return values_[row]; }
  QPushButton* TestButton() const { return test_; }
  QPushButton* ClearButton() const { return clear_; }
  // Whether a test or clear is running.
  bool Running() const { return running_.load(); }

  // Close stores the choices; nothing closes while a test or clear runs.
  void reject() override;

 private:
  ClearSetupType CheckedType() const;
  void ApplyType(ClearSetupType type);
  void ApplyField(int row);
  void Restore();
  void Store();
  void Start(bool test);
  void Joined();

  QRadioButton* types_[5];
  QComboBox* setup_;
  QComboBox* sector_;
  QComboBox* fields_[kClearConditionRows];
  QComboBox* operators_[kClearConditionRows];
  QLineEdit* values_[kClearConditionRows];
  QPushButton* test_;
  QPushButton* clear_;
  std::thread worker_;
  std::atomic<bool> running_{false};
};

}  // namespace mv
