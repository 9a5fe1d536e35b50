// The sector import of source 0, TeleChart 2007: one sector for every chart list of the data
// service, holding the securities of the list that the program knows. Only chart lists of types
// 4, 5 and 8 are imported unless the job imports watch lists too. A list symbol is matched with
// the service's symbol of the same text, and that one with the sym row of its symbol without
// regard to case.
//
// Without the plug-in or the service no sector is written. When the job was to clear the
// previous sectors it fails instead, before they are cleared.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "import/SectorImportJob.h"
#include "import/TeleChartClient.h"

namespace mv {

// The job's error when the service cannot be reached and the previous sectors were to be
// cleared.
inline constexpr const char* kTeleChartSectorsNotReachable =
    "Unable to connect to TeleChart 2007. The previous sectors were not cleared.";

// True when a chart list of that type is imported.
bool TeleChartListImported(int32_t type, int32_t watchLists);

// The source for one job; `library` empty: the plug-in TeleChartLibraryPath() names.
class TeleChartSectorSource : public SectorSource {
 public:
  TeleChartSectorSource(const ImportSectorsJobRequest& request, std::string library = {});
  int Open(std::string* error) override;
  int32_t Count() override { return static_cast<int32_t>(lists_.size()); }
  int ReadSector(ImportedSector& sector) override;

 private:
  struct List {
    int32_t position;  // 1-based among the service's chart lists
    std::string name;
  };
  ImportSectorsJobRequest request_;
  TeleChartClient client_;
  // The service's symbols that have a sym row: service symbol -> the row's symbol.
  std::unordered_map<std::string, std::string> known_;
  std::vector<List> lists_;
  size_t next_ = 0;
};

// The sector names the Filter Import Sectors list offers: the imported chart lists' names, made
// safe, reserved names left out.
std::vector<std::string> ListTeleChartFilterSectors(int32_t watchLists, const std::string& library = {});

// Registers the job body of TeleChart sector imports (source 0). Returns 0.
int RegisterTeleChartSectorImport();

}  // namespace mv
