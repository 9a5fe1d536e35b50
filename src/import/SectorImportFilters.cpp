/*
 * Builds the items of the Filter Import Sectors list and stores the list's result in table pgf of
 * the system database. ListSectorFilterItems asks the source's reader for the names it offers.
 * MarkSectorFilterItems then checks each name against the excluded set that
 * LoadSectorImportFilters fills. SaveSectorImportFilters first turns off every excluding row of
 * the source, then writes one excluding row for each unchecked item, so the excluding rows follow
 * the list's unchecked items.
 */
#include "import/SectorImportFilters.h"

#include <cstring>
#include <unordered_set>

#include "core/FixedText.h"
#include "core/Strings.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/SystemRecords.h"
#include "db/TableHandle.h"
#include "db/TableRows.h"
#include "import/MetaStockSectorImport.h"
#include "import/QuotesPlusImport.h"
#include "import/SectorAsciiImport.h"
#include "import/SectorImportJob.h"
#include "import/TeleChartSectorImport.h"

namespace mv {
namespace {

constexpr int kPgfTypeField = 0;
constexpr int kPgfExcludeField = 2;
constexpr int kPgfKeyTag = 0;  // STR(type, 9, 0) + UPPER(name)

}  // namespace

std::vector<SectorFilterItem> MarkSectorFilterItems(int32_t source, const std::vector<std::string>& names) {
  std::unordered_set<std::string> excluded;
  LoadSectorImportFilters(source, excluded);
  std::vector<SectorFilterItem> items;
  items.reserve(names.size());
  for (const std::string& name : names) items.push_back({name, excluded.count(ToLowerAscii(name)) == 0});
  return items;
}

std::vector<SectorFilterItem> ListSectorFilterItems(const SectorFilterRequest& request) {
  switch (request.source) {
    case SECTOR_SOURCE_ASCII:
      return MarkSectorFilterItems(request.source, ListAsciiFilterSectors(request.sectorFile));
    case SECTOR_SOURCE_METASTOCK:
      return MarkSectorFilterItems(request.source, ListMetaStockFilterSectors(request.directories));
    case SECTOR_SOURCE_QUOTES_PLUS: return MarkSectorFilterItems(request.source, ListQuotesPlusFilterSectors());
    case SECTOR_SOURCE_TELECHART:
      return MarkSectorFilterItems(request.source, ListTeleChartFilterSectors(request.watchLists));
    default:
      // A source number outside the four known ones gives an empty list.
      return {};
  }
}

int SaveSectorImportFilters(int32_t source, const std::vector<SectorFilterItem>& items) {
  DatabaseLockGuard lock;
  std::string error;
  // The rows of the source that exclude, read first and then written back by their keys.
  SectorImportFilter row{};
  row.type = source;
  row.exclude = 1;
  // The -1 ends the field list, so rows are matched on type alone and the exclude test is made in
  // the callback below.
  const int where[] = {kPgfTypeField, -1};
  std::vector<SectorImportFilter> excluding;
  ForEachTableRow(
      &SystemDb, TABLE_PGF, &row,
      [&] {
        if (row.exclude != 0) excluding.push_back(row);
        return true;
      },
      nullptr, where);
  const int excludeOnly[] = {kPgfExcludeField, -1};
  for (SectorImportFilter& old : excluding) {
    // Only the exclude field is written back, and the row is found by key tag 0. A failed update
    // leaves that row excluding.
    old.exclude = 0;
    LocalTableHandle local(&SystemDb);
    (void)cbupdate(nullptr, &local.handle, &old, excludeOnly, kPgfKeyTag, &error);
  }
  for (const SectorFilterItem& item : items) {
    if (item.checked) continue;
    SectorImportFilter filter{};
    filter.type = source;
    // A name longer than 50 characters is cut, so two names that agree in their first 50
    // characters share one row.
    CopyFixedText(filter.name, std::string_view(item.name).substr(0, kSectorNameWidth));
    filter.exclude = 1;
    LocalTableHandle local(&SystemDb);
    (void)cbupsert(nullptr, &local.handle, &filter, &error);
  }
  return 0;
}

}  // namespace mv
