// "Run Combinations" (object name "run-combinations"): starts a run of a OneClick, AutoSearch,
// Strategy or Multi-System setup over a sector and utilization, showing the size of its prices
// against the free memory and offering RAM or drive retrieval. The lists, figures, checks and
// the queued request are shell/RunCombinations.h; this window only shows them.
#pragma once

#include <QDialog>
#include <cstdint>
#include <utility>

#include "shell/RunCombinations.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QVBoxLayout;

namespace mv {

class RunCombinationsDialog : public QDialog {
  Q_OBJECT

 public:
  explicit RunCombinationsDialog(QWidget* owner = nullptr);

  // The run type radios by the request's setup kind (0 AutoSearch .. 3 OneClick).
  QRadioButton* TypeRadio(int32_t runType) const { return types_[runType]; }
  QComboBox* SetupCombo() const { return setup_; }
  QComboBox* SectorCombo() const { return sector_; }
  QComboBox* UtilizationCombo() const { return utilization_; }
  QRadioButton* RamRadio() const { return ram_; }
  QRadioButton* DriveRadio() const { return drive_; }
  QLabel* SizeLabel() const { return size_; }
  QLabel* FreeLabel() const { return free_; }
  QPushButton* StartButton() const { return start_; }
  // The stored estimate in MiB.
  int64_t EstimateMiB() const { return estimateMiB_; }
  // The free memory the figures compare with (tests set it; the dialog reads MemAvailable).
  void SetFreeMemoryMiB(int64_t freeMiB);

  // Cancel saves the choices; during the Run Combinations lesson it asks first.
  void reject() override;

 private:
  QButtonGroup* BuildSetupBox(QVBoxLayout* layout);
  void BuildRunBox(QVBoxLayout* layout);
  void BuildPricesBox(QVBoxLayout* layout);
  std::pair<QPushButton*, QPushButton*> BuildButtons(QVBoxLayout* layout);
  void ShowStoredChoices();
  void ConnectControls(QButtonGroup* group, QPushButton* help, QPushButton* cancel);
  int32_t CheckedType() const;
  void FillSetups(int32_t runType);
  void Estimate();
  void UpdatePriceRetrieval(bool setRadios);
  RunStartForm Form() const;
  void SaveChoices();
  void Start();

  QRadioButton* types_[4];
  QComboBox* setup_;
  QComboBox* sector_;
  QComboBox* utilization_;
  QRadioButton* ram_;
  QRadioButton* drive_;
  QLabel* size_;
  QLabel* free_;
  QPushButton* start_;
  int32_t listedType_ = -1;
  int64_t estimateMiB_ = 0;
  int64_t freeMiB_ = 0;
};

}  // namespace mv
