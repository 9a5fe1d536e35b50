// The sector import of source 1: one sector for every folder of the MetaStock sector
// directories (setting 124 rows of the request's block) and of every subfolder of them, named
// by the folder's last path component, holding the securities of the folder and of all its
// subfolders. A folder with no MetaStock-format data in it or below it gives no sector, so
// nested folders give nested sectors and a security in two subfolders is a member twice. When
// the directories give no sector at all the job fails before the previous sectors are cleared.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/SettingCatalogue.h"
#include "import/SectorImportJob.h"

namespace mv {

// The sectors the directories give, in folder order: the directories first, then the
// subfolders found below them, breadth first.
std::vector<ImportedSector> ReadMetaStockSectors(const std::vector<std::string>& directories);

// The sector names the Filter Import Sectors list offers for the directories, made safe.
std::vector<std::string> ListMetaStockFilterSectors(const std::vector<std::string>& directories);

// The source over the directories of the request's block; Open reads every folder.
class MetaStockSectorSource : public SectorSource {
 public:
  explicit MetaStockSectorSource(std::vector<std::string> directories) : directories_(std::move(directories)) {}
  int Open(std::string* error) override;
  int32_t Count() override { return static_cast<int32_t>(sectors_.size()); }
  int ReadSector(ImportedSector& sector) override;

 private:
  std::vector<std::string> directories_;
  std::vector<ImportedSector> sectors_;
  size_t next_ = 0;
};

// Registers the job body of MetaStock sector imports (source 1). Returns 0.
int RegisterMetaStockSectorImport();

}  // namespace mv
