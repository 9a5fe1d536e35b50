// links: mv_prices mv_core
// Feeds arbitrary bytes to the sector index readers as a group's index file: the series
// loaded into a table and aligned to bars made from the file's own dates, the index as price
// bars at every periodicity, and the record count. Every aligned record must carry its bar's
// date or be all zero.
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzFolder.h"
#include "core/AppState.h"
#include "core/Files.h"
#include "core/MessageBox.h"
#include "prices/SectorIndexFile.h"
#include "prices/SectorIndexes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  mv::PricesPath = mv::fuzz::Folder("fuzz_sector_index");
  mv::CreateFolderPath(mv::SectorIndexFolder());
  std::string path = mv::MakeSectorIndexPath("Group");
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return 0;
  fwrite(data, 1, size, f);
  fclose(f);

  int count = mv::CountSectorIndexRecords("Group");
  if (count != static_cast<int>(size / mv::SECTOR_INDEX_RECORD_SIZE)) __builtin_trap();

  std::vector<mv::Prices> bars(static_cast<size_t>(count) + 1);
  for (int p = mv::PERIOD_DAILY; p <= mv::PERIOD_LAST_NDAY; ++p) {
    mv::LinkList list;
    mv::ReadSectorIndexBars("Group", bars.data(), static_cast<int>(bars.size()), p, &list);
    mv::ReadSectorIndexBars("Group", bars.data(), static_cast<int>(bars.size()), p, &list);
  }

  // Bars dated like the file's records (in file order, which may not ascend), then aligned.
  std::vector<mv::SectorIndexRecord> records;
  mv::ReadSectorIndexRecords(path, records, records.max_size());
  std::vector<mv::Prices> dated(records.size());
  for (size_t i = 0; i < records.size(); ++i) dated[i].date = records[i].date;
  mv::SectorIndexes indexes;
  mv::SectorSeriesContext context;
  context.indexes = &indexes;
  int matched = -1;
  const mv::SectorIndexRecord* aligned =
      mv::GetSectorSeries(context, "Group", dated.data(), static_cast<int>(dated.size()), &matched);
  if (aligned) {
    if (matched != static_cast<int>(dated.size())) __builtin_trap();
    for (int i = 0; i < matched; ++i) {
      if (aligned[i].date != dated[static_cast<size_t>(i)].date && aligned[i].date != 0) __builtin_trap();
    }
  }
  return 0;
}
