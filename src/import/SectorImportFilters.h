// The sector import filters: per source, the sector names that imports leave out, kept in table
// pgf of the system database (type = source, name, exclude). The Filter Import Sectors list
// shows every sector a source offers, checked unless excluded; its OK stores the unchecked
// ones. Names compare lower-cased everywhere, as the import workers compare them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mv {

// What the Filter Import Sectors list is opened with.
struct SectorFilterRequest {
  int32_t source = 0;           // sector import source, 0 to 3
  int32_t watchLists = 0;       // "Import Watch Lists" (TeleChart 2007)
  std::string sectorFile;       // the ASCII sector file's name
  std::vector<std::string> directories;  // the MetaStock sector directories
};

// One item of the list: the sector's name and whether it is imported.
struct SectorFilterItem {
  std::string name;
  bool checked = true;
};

// The items for names a source offers: each checked unless its name, lower-cased, is among the
// source's excluded names. Reads table pgf under the database lock.
std::vector<SectorFilterItem> MarkSectorFilterItems(int32_t source, const std::vector<std::string>& names);

// The items of the request's source. The ASCII source lists its file's sector lines; a source
// that cannot be read, and a source whose reader this program does not have, gives none.
std::vector<SectorFilterItem> ListSectorFilterItems(const SectorFilterRequest& request);

// OK of the list: every row of the source that excludes is set to exclude 0, then every
// unchecked item is written (inserted, or updated by its key) with its name cut to 50
// characters and exclude 1. Failures are passed over. Takes the database lock. 0.
int SaveSectorImportFilters(int32_t source, const std::vector<SectorFilterItem>& items);

}  // namespace mv
