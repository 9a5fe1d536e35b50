// The Import Sectors dialog of File > "I&mport Sectors...": the source, its page (the ASCII
// sector file, the MetaStock sector directories or "Import Watch Lists"), "Keep Existing
// Sectors" and the sector filters. OK queues the sector import job.
#pragma once

#include <QDialog>
#include <functional>

#include "import/SectorImportChoices.h"

class QCheckBox;
class QComboBox;
class QListWidget;

namespace mv {
class MetaStockFolderList;
}

namespace mv {

class SectorImportDialog : public QDialog {
  Q_OBJECT
 public:
  // `showProcessor` runs before the job is queued (the command asks for the Processor window).
  SectorImportDialog(QWidget* parent, std::function<void()> showProcessor = {});

  // The choices as the controls hold them.
  SectorImportChoices Choices() const;
  // OK: a refusal is shown with the focus on its control; otherwise the job is queued and the
  // dialog closes.
  void accept() override;
  // "&Filter...": the Filter Import Sectors list for the chosen source, refused while a sector
  // import runs.
  void OpenFilter();
  // "&Edit" of the ASCII page.
  void EditFile();

  QComboBox* source = nullptr;
  QCheckBox* keep = nullptr;
  QWidget* asciiPage = nullptr;
  QComboBox* sectorFile = nullptr;
  QWidget* metaStockPage = nullptr;
  // "Directories:" with "&Add", "&Delete" and "Delete A&ll"; `folders` is its list.
  MetaStockFolderList* folderList = nullptr;
  QListWidget* folders = nullptr;
  QWidget* teleChartPage = nullptr;
  QCheckBox* watchLists = nullptr;

 private:
  void ShowSourcePage();
  std::function<void()> showProcessor_;
};

}  // namespace mv
