// The Import Fundamentals dialog of File > "Import &Fundamentals...": the folder of text files,
// where the symbol and date come from (subfolder and file names), the delimiter, the header
// line, "Keep Existing Fundamentals When Possible" and the record layout. OK queues the
// fundamentals import job.
#pragma once

#include <QDialog>
#include <functional>

#include "import/FundamentalsImportChoices.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace mv {

class LayoutEditorWidget;

class FundamentalsImportDialog : public QDialog {
  Q_OBJECT
 public:
  // `showProcessor` runs before the job is queued (the command asks for the Processor window).
  FundamentalsImportDialog(QWidget* parent, std::function<void()> showProcessor = {});

  // The choices as the controls hold them.
  FundamentalsPageState Choices() const;
  // OK: a refusal is shown with the focus on its control; otherwise the job is queued and the
  // dialog closes.
  void accept() override;

  QLineEdit* directory = nullptr;
  QComboBox* subDirectories = nullptr;
  QComboBox* fileNames = nullptr;
  QComboBox* delimiter = nullptr;
  QComboBox* bypassHeader = nullptr;
  QCheckBox* keep = nullptr;
  LayoutEditorWidget* layout = nullptr;

 private:
  std::function<void()> showProcessor_;
};

}  // namespace mv
