// The import pages of the Schedules Setup dialog: Import Prices with the sub-page of each price
// source, Import Fundamentals and Import Sectors. Their states, checks and settings texts are
// those of jobs/ImportSchedulePages.h; these widgets only show them.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "jobs/ImportSchedulePages.h"
#include "jobs/ui/SchedulesDialogs.h"

class QListWidget;
class QPushButton;

namespace mv {

SchedulePage* CreateImportPricesPage(const Schedule* record, QWidget* parent);
SchedulePage* CreateImportSectorsPage(const Schedule* record, QWidget* parent);
SchedulePage* CreateImportFundamentalsPage(const Schedule* record, QWidget* parent);

// The sub-page of one price source inside the Import Prices page (also shown by the Import
// Prices dialog of the File menu).
class PriceSourcePage : public QWidget {
 public:
  using QWidget::QWidget;
  // Fills the source's fields of the settings text and remembers its settings.
  virtual DialogCheck Save(const std::string& multiplier, int32_t scheduleIdent, std::vector<std::string>& fields) = 0;
  // The volume multiplier the page shows for this source (empty: unchanged).
  std::string multiplier;
  std::map<int, QWidget*> fields;
};
// The sub-page of a source: TeleChart 2007 and Quotes Plus, MetaStock Format (its folders those
// of the schedule, 0 for the dialog's own), Yahoo! Finance and MSN Money, ASCII files.
PriceSourcePage* CreatePriceSourcePage(int32_t source, const std::vector<std::string>* stored, int32_t scheduleIdent,
                                       QWidget* parent);

// How "&Edit" opens a symbol-list or sector file: the desktop's program for it (OpenDocument)
// unless a test sets another.
void SetScheduleFileOpener(FileOpener opener);

// What "&Filter..." of the Import Sectors page opens (the Filter Import Sectors list, installed
// by the import layer): the owner, the source, "Import Watch Lists", the ASCII sector file and
// the MetaStock sector directories. Without one the button says the filters are not available.
using SectorFilterOpener = std::function<void(QWidget* owner, int32_t source, bool watchLists,
                                              const std::string& sectorFile, const std::vector<std::string>& folders)>;
void SetSectorFilterOpener(SectorFilterOpener opener);

// The MetaStock Format folder list of the price and sector sub-pages ("Directories:" with
// "&Add", "&Delete" and the delete-all button).
class MetaStockFolderList : public QWidget {
  Q_OBJECT
 public:
  // `deleteAllNeedsSelection`: the sector page's "Delete A&ll" first needs a selected row.
  // `deleteAllText`: the button's text when it is not the one that goes with that choice;
  // `browseSetting`: the setting that remembers the folder last added (98 unless given).
  MetaStockFolderList(const std::vector<std::string>& folders, bool deleteAllNeedsSelection, QWidget* parent,
                      const char* deleteAllText = nullptr, int32_t browseSetting = SETTING_METASTOCK_BROWSE_FOLDER);

  std::vector<std::string> Folders() const;
  // What "&Add" does with a folder the browser returned.
  void AddFolder(const std::string& folder);
  void DeleteSelected();
  void DeleteAll();

  QListWidget* list = nullptr;

 signals:
  // After "&Add", "&Delete" or "Delete All" changed the list.
  void changed();

 private:
  bool deleteAllNeedsSelection_;
  int32_t browseSetting_;
};

}  // namespace mv
