// The "Results Database Upgrade" window: the explanation, the step in hand, "Please Wait . . .",
// a progress bar with its percentage and Cancel. A thin view over ResultsUpgradeDialogLogic,
// which runs the upgrade thread; the window polls it every 250 ms. Closing the window is the
// same as Cancel, which only asks the thread to stop: the window stays until the thread ends.
#pragma once

#include <QDialog>

#include "shell/ResultsUpgrade.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace mv {

class ResultsUpgradeDialog : public QDialog {
  Q_OBJECT

 public:
  ResultsUpgradeDialog(ResultsUpgradeVariant variant, QWidget* owner);
  ~ResultsUpgradeDialog() override;

  // Starts the upgrade and runs the window modally; the end code (0 done, 1 cancelled or failed).
  int Run();

 protected:
  void reject() override;

 private:
  void OnTick();
  void Show(const ResultsUpgradeDialogLogic::View& view);

  ResultsUpgradeDialogLogic logic_;
  QLabel* status_ = nullptr;
  QProgressBar* bar_ = nullptr;
  QLabel* percent_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QTimer* timer_ = nullptr;
  bool ending_ = false;
};

// Installs the window as the upgrade's window (the program calls it with its window services).
void InstallResultsUpgradeWindow();

}  // namespace mv
