// Real securities tables and price files for the NumSymbols tests: the sector tests' data
// folder, the tables the generation reads and writes, the table source of the sector data and
// the table layer's hooks, with helpers that add securities, sectors and exchanges and read the
// cdn rows back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "FormulaFixture.h"
#include "SectorTestSupport.h"
#include "core/DataTableHooks.h"
#include "core/LookupCache.h"
#include "core/TrackedAlloc.h"
#include "db/DatabaseLock.h"
#include "db/ScopedDatabases.h"
#include "db/SecuritiesRecords.h"
#include "db/TableLayerHooks.h"
#include "db/TableRows.h"
#include "formula/NumSymbols.h"
#include "prices/SectorDataTables.h"

namespace mv::test {

// Bars with the given (open, close) pairs on the dates; high and low around them.
inline std::vector<Prices> Bars(const std::vector<int32_t>& dates, const std::vector<std::pair<double, double>>& openClose) {
  std::vector<Prices> bars(dates.size());
  for (size_t i = 0; i < dates.size(); ++i) {
    bars[i].date = dates[i];
    bars[i].open = openClose[i].first;
    bars[i].close = openClose[i].second;
    bars[i].high = std::max(bars[i].open, bars[i].close) + 1;
    bars[i].low = std::min(bars[i].open, bars[i].close) - 1;
    bars[i].volume = 1000;
  }
  return bars;
}

// A random walk of prices on the given dates.
inline std::vector<Prices> RandomWalkBarsOn(const std::vector<int32_t>& dates, unsigned seed) {
  std::vector<Prices> bars = RandomWalkBars(static_cast<int>(dates.size()), seed);
  for (size_t i = 0; i < bars.size(); ++i) bars[i].date = dates[i];
  return bars;
}

class NumSymbolsFixture : public SectorFolderTest {
 protected:
  void SetUp() override {
    SectorFolderTest::SetUp();
    for (TableType type : {TABLE_SYM, TABLE_PGP, TABLE_GRS, TABLE_EXC, TABLE_CDN, TABLE_CFG}) Create(SecuritiesDb, type);
    Create(SystemDb, TABLE_CFG);
    Create(ResultsDb, TABLE_CFG);
    InstallTableSectorDataSource();
    savedHooks_ = GetDataTableHooks();
    RegisterTableLayerHooks();
    savedLimit_ = NumSymbolsLimit.load();
    NumSymbolsLimit = 100;
    SetNumSymbolsDialogHook(nullptr);
  }
  void TearDown() override {
    SetNumSymbolsDialogHook(nullptr);
    NumSymbolsLimit = savedLimit_;
    SetDataTableHooks(savedHooks_);
    ClearAllCaches();
    SectorFolderTest::TearDown();
  }

  void PutSymbol(int32_t ident, const std::vector<Prices>& bars, int32_t exchange = 1, const char* exclude = "") {
    ASSERT_EQ(0, WritePriceFile(nullptr, ident, "S" + std::to_string(ident), bars.data(),
                                static_cast<int>(bars.size()), 0));
    SecurityRecord row{};
    row.ident = ident;
    Text(row.symbol, ("S" + std::to_string(ident)).c_str());
    row.exchange = exchange;
    row.firstdate = bars.front().date;
    row.lastdate = bars.back().date;
    Text(row.exclude, exclude);
    Put(SecuritiesDb, row);
  }
  void PutSector(int32_t ident, const char* name, const std::string& members) {
    SectorRecord sector{};
    sector.grp_ident = ident;
    Text(sector.grp_name, name);
    Put(SecuritiesDb, sector);
    auto block = std::make_unique<SectorMemberBlock>();
    *block = SectorMemberBlock{};
    block->ident = ident;
    Text(block->sym_idents, members.c_str());
    Put(SecuritiesDb, *block);
  }
  void PutExchange(int32_t ident, const char* name) {
    ExchangeRecord row{};
    row.ident = ident;
    Text(row.name, name);
    Put(SecuritiesDb, row);
  }

  // The cdn rows as (sector, ident, condition).
  std::vector<std::tuple<std::string, int32_t, std::string>> Rows() {
    std::vector<std::tuple<std::string, int32_t, std::string>> rows;
    DatabaseLockGuard lock;
    auto row = std::make_unique<SectorCondition>();
    ForEachTableRow(&SecuritiesDb, TABLE_CDN, row.get(), [&] {
      rows.emplace_back(row->sector, row->ident, row->condition);
      return true;
    });
    return rows;
  }

  // LoadConditionCounts in mode 0; the records, or none. The result in `result`.
  std::vector<ConditionCount> Load(const std::string& sector, const std::string& condition, int* result = nullptr,
                                   int32_t* cancelled = nullptr, int mode = 0) {
    ConditionCount* counts = nullptr;
    int32_t count = 0;
    int32_t wasCancelled = 0;
    error.clear();
    const int rc = LoadConditionCounts(sector, condition, &counts, &count, error, mode, nullptr, &wasCancelled);
    if (result) *result = rc;
    if (cancelled) *cancelled = wasCancelled;
    std::vector<ConditionCount> out(counts, counts + count);
    FreeTracked(counts);
    return out;
  }

  std::string error;

 private:
  ScopedDatabases databases_;
  DataTableHooks savedHooks_;
  int savedLimit_ = 100;
};

}  // namespace mv::test
