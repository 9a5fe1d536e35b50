// The Verify Scripts dialog and the three correction dialogs it opens while a run goes on
// (Sector Correction, Symbol Correction, String Correction). The run itself and the logic of
// each dialog are those of shell/VerifyScripts.h and shell/FormulaVerification.h; these windows
// show them. The run works on the GUI thread: between rows the window repaints and the Cancel
// button is the one control that answers.
#pragma once

#include <QDialog>
#include <array>
#include <chrono>

#include "shell/VerifyScripts.h"

class QCheckBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace mv {

class FormulaEdit;

// Dialog 516 (sectors) or 519 (symbols) over a correction request.
class NameCorrectionDialog : public QDialog {
  Q_OBJECT
 public:
  NameCorrectionDialog(QWidget* owner, CorrectionRequest& request, bool symbols);
  QListWidget* List() const { return list_; }
  void accept() override;

 private:
  CorrectionRequest& request_;
  bool symbols_;
  QListWidget* list_;
};

// Dialog 518 over a string correction request. Ends with QDialog::Accepted (IDOK),
// kStringCorrectionIgnore or QDialog::Rejected.
class StringCorrectionDialog : public QDialog {
  Q_OBJECT
 public:
  StringCorrectionDialog(QWidget* owner, StringCorrectionRequest& request);
  FormulaEdit* Editor() const { return editor_; }
  void accept() override;
  // Verify: the check without closing.
  void VerifyText();

 private:
  StringCorrectionRequest& request_;
  FormulaEdit* editor_;
};

// The correction dialogs shown modal to `owner`.
class DialogCorrectionAnswerer : public CorrectionAnswerer {
 public:
  explicit DialogCorrectionAnswerer(QWidget* owner) : owner_(owner) {}
  int SectorCorrection(CorrectionRequest& request) override;
  int SymbolCorrection(CorrectionRequest& request) override;
  int StringCorrection(StringCorrectionRequest& request) override;

 private:
  QWidget* owner_;
};

// Dialog 517.
class VerifyScriptsDialog : public QDialog, private VerifyScriptsObserver {
  Q_OBJECT
 public:
  explicit VerifyScriptsDialog(QWidget* owner = nullptr);

  QCheckBox* CurrentResultsBox() const { return current_; }
  QCheckBox* AllResultsBox() const { return all_; }
  QPushButton* VerifyButton() const { return verify_; }
  QPushButton* CancelButton() const { return cancel_; }
  QLabel* StatusLabel() const { return status_; }
  QLabel* StepLabel(int step) const { return steps_[static_cast<size_t>(step)]; }
  QProgressBar* Bar() const { return bar_; }
  bool Running() const { return running_; }

  // Runs the verification (the Verify button).
  void Verify();
  // Nothing closes while a run goes on.
  void reject() override;

 private:
  void ShowResultsCount();
  void StepProgress(int step, int32_t done, int32_t total) override;
  void RunProgress(int64_t done, int64_t total) override;
  bool CancelPressed() override;
  void RunFinished(const std::string& status) override;

  VerifyScriptsCounts counts_;
  QCheckBox* current_;
  QCheckBox* all_;
  QProgressBar* bar_;
  QLabel* status_;
  std::array<QLabel*, kVerifyStepCount> steps_{};
  QPushButton* verify_;
  QPushButton* cancel_;
  QPushButton* help_;
  QPushButton* close_;
  bool running_ = false;
  bool cancelPressed_ = false;
  std::chrono::steady_clock::time_point lastRepaint_{};
};

// The menu command: the backup notice, then the dialog.
void RunVerifyScriptsCommand(QWidget* owner);

}  // namespace mv
