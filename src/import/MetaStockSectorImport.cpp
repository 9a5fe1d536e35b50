#include "import/MetaStockSectorImport.h"

#include <filesystem>
#include <utility>

#include "core/EventSink.h"
#include "import/MetaStockReader.h"
#include "import/PriceImportSteps.h"
#include "jobs/Schedules.h"

namespace mv {
namespace {

// The folder and every folder below it, in list order.
std::vector<FolderListItem> FolderAndBelow(const std::string& folder) {
  std::vector<FolderListItem> list{{folder, 0}};
  AddSubdirectoriesToList(list);
  return list;
}

std::string LastPathComponentOf(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return std::filesystem::path(folder).filename().string();
}

// Calls `sector` for every folder of the expanded directories that holds data in it or below it,
// with the folder and its own expanded list.
template <typename F>
void ForEachSectorFolder(const std::vector<std::string>& directories, MetaStockFolderReader& reader, F&& sector) {
  std::vector<FolderListItem> all;
  for (const std::string& d : directories) all.push_back({d, 0});
  AddSubdirectoriesToList(all);
  for (const FolderListItem& f : all) {
    const std::vector<FolderListItem> below = FolderAndBelow(f.path);
    bool data = false;
    for (const FolderListItem& b : below) {
      if (reader.IsDataFolder(b.path)) {
        data = true;
        break;
      }
    }
    if (data) sector(f.path, below);
  }
}

}  // namespace

std::vector<ImportedSector> ReadMetaStockSectors(const std::vector<std::string>& directories) {
  MetaStockFolderReader reader;
  std::vector<ImportedSector> sectors;
  ForEachSectorFolder(directories, reader, [&](const std::string& folder, const std::vector<FolderListItem>& below) {
    ImportedSector sector;
    sector.name = LastPathComponentOf(folder);
    bool readable = false;
    for (const FolderListItem& b : below) {
      const int opened = reader.SetFolder(b.path);
      for (const std::string& problem : reader.Problems()) LogEvent(1, problem);
      if (opened != 0) continue;
      readable = true;
      for (const MetaStockSecurity& s : reader.ListSecurities()) sector.symbols.push_back(s.symbol);
      reader.CloseFolder();
    }
    // A folder whose index files are all damaged says nothing about its sector: an empty
    // sector in its place would take the stored sector's members.
    if (readable) sectors.push_back(std::move(sector));
  });
  return sectors;
}

std::vector<std::string> ListMetaStockFilterSectors(const std::vector<std::string>& directories) {
  MetaStockFolderReader reader;
  std::vector<std::string> names;
  ForEachSectorFolder(directories, reader, [&](const std::string& folder, const std::vector<FolderListItem>&) {
    names.push_back(SafeSectorName(LastPathComponentOf(folder)));
  });
  return names;
}

int MetaStockSectorSource::Open(std::string* error) {
  // Everything is read before the worker clears a sector: a folder that cannot be read
  // contributes no securities, and when no folder gives a sector the job fails with the
  // previous sectors left as they were.
  sectors_ = ReadMetaStockSectors(directories_);
  next_ = 0;
  if (sectors_.empty()) {
    *error = kMetaStockNoFolder;
    return 1;
  }
  return 0;
}

int MetaStockSectorSource::ReadSector(ImportedSector& sector) {
  if (next_ >= sectors_.size()) return 1;
  sector = std::move(sectors_[next_++]);
  return 0;
}

int RegisterMetaStockSectorImport() {
  return RegisterSectorImportSource(SECTOR_SOURCE_METASTOCK, [](const ImportSectorsJobRequest& request) {
    return std::make_unique<MetaStockSectorSource>(
        ReadScheduleFolderRows(SETTING_METASTOCK_SECTOR_FOLDERS, request.scheduleIdent));
  });
}

}  // namespace mv
