// A synthetic universe of securities for the benchmarks that walk table sym: a data folder whose
// securities database holds the given tables, and `symbols` random-walk securities SYM1 ...
// on the given dates, each with its price file and its sym row. Header-only.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "SyntheticPrices.h"
#include "core/Folders.h"
#include "db/RecordOps.h"
#include "db/SecuritiesRecords.h"
#include "db/TableEngine.h"
#include "db/TableLayerHooks.h"
#include "db/TableRows.h"

namespace mv::bench {

inline void CreateBenchTable(TableHandle& db, TableType type) {
  std::string path;
  RequireDone(BuildTablePath(&db, type, &path), "BuildTablePath");
  RequireDone(CreateCatalogueTable(path, type), "CreateCatalogueTable");
}

// The data folder made (removed by the caller).
inline std::string MakeSecuritiesUniverse(const std::string& prefix, std::initializer_list<TableType> tables,
                                          int symbols, const std::vector<int32_t>& dates) {
  const std::string folder = MakeDataFolder(prefix);
  StartTableEngine();
  RequireDone(SetTableDirectory(&SecuritiesDb, PricesPath), "SetTableDirectory");
  RequireDone(SetTableDirectory(&SystemDb, GetDataFolder() + "system"), "SetTableDirectory");
  RequireDone(SetTableDirectory(&ResultsDb, GetDataFolder() + "results"), "SetTableDirectory");
  for (TableType type : tables) CreateBenchTable(SecuritiesDb, type);
  CreateBenchTable(SystemDb, TABLE_CFG);
  CreateBenchTable(ResultsDb, TABLE_CFG);
  RegisterTableLayerHooks();
  const int count = static_cast<int>(dates.size());
  LocalTableHandle local(&SecuritiesDb);
  for (int i = 1; i <= symbols; ++i) {
    std::vector<Prices> bars = RandomWalk(static_cast<uint32_t>(i), dates);
    RequireDone(RewritePriceFile(nullptr, i, "SYM" + std::to_string(i), bars.data(), count), "price file");
    SecurityRecord row{};
    row.ident = i;
    std::snprintf(row.symbol, sizeof row.symbol, "SYM%d", i);
    row.exchange = 1;
    row.firstdate = dates.front();
    row.lastdate = dates.back();
    std::string error;
    RequireDone(cbinsert(nullptr, &local.handle, &row, &error), "symbol row");
  }
  return folder;
}

}  // namespace mv::bench
