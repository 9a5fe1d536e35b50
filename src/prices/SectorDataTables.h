// The sector index build's view of the securities database: sym, pgp, grs and exc read through
// the cb record operations, each call under the database lock of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "prices/SectorData.h"

namespace mv {

class TableSectorDataSource : public SectorDataSource {
 public:
  // sym: ident, exchange and the exclude flag of every security, in table order.
  void ListSymbols(std::vector<SectorSymbolRow>& rows) override;
  // pgp: grp_ident and grp_name of every sector, in table order.
  void ListSectors(std::vector<SectorGroupRow>& rows) override;
  // exc: ident and name of every exchange, in table order.
  void ListExchanges(std::vector<SectorGroupRow>& rows) override;
  // grs: the member texts of the sector's blocks, in block order (ident_seq).
  void ListSectorMemberTexts(int32_t sectorIdent, std::vector<std::string>& texts) override;
  // pgp: a keyed read on the upper-cased name (tag "key").
  bool FindSector(const std::string& name, SectorGroupRow& row) override;
  // FirstPriceDateAll and LastPriceDateAll, worked out again by AdjustEvaluationDates when
  // `refresh` is set.
  void GetPriceDateRange(bool refresh, DateInt& earliestFirst, DateInt& latestLast) override;
};

// Installs a TableSectorDataSource as the sector index build's source (at program start).
void InstallTableSectorDataSource();

}  // namespace mv
