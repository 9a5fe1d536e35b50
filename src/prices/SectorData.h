// What the sector index build needs of the securities tables, behind a small interface: the
// table layer installs its implementation at start-up, and tests install a fake, so that the
// build itself runs and is tested without a database. Every call reads the tables under the
// program-wide database lock on its own; none is called while the build holds a lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Dates.h"

namespace mv {

// One row of the securities table as far as the build needs it.
struct SectorSymbolRow {
  int32_t ident = 0;
  int32_t exchange = 0;   // the exchange's ident
  bool excluded = false;  // the row's exclude flag is "Y"
};

// One sector or exchange.
struct SectorGroupRow {
  int32_t ident = 0;
  std::string name;
};

class SectorDataSource {
 public:
  virtual ~SectorDataSource() = default;
  // Every security, in table order.
  virtual void ListSymbols(std::vector<SectorSymbolRow>& rows) = 0;
  // Every sector (pgp) and every exchange (exc), in table order.
  virtual void ListSectors(std::vector<SectorGroupRow>& rows) = 0;
  virtual void ListExchanges(std::vector<SectorGroupRow>& rows) = 0;
  // The member texts of the sector's grs rows: decimal idents, each followed by ",".
  virtual void ListSectorMemberTexts(int32_t sectorIdent, std::vector<std::string>& texts) = 0;
  // The sector of that name (letter case ignored); false when there is none.
  virtual bool FindSector(const std::string& name, SectorGroupRow& row) = 0;
  // The earliest first and the latest last price date over all securities (0 when none). With
  // `refresh` the dates are worked out from the table again first (and the evaluation dates
  // adjusted to them); otherwise the values of the last refresh are given.
  virtual void GetPriceDateRange(bool refresh, DateInt& earliestFirst, DateInt& latestLast) = 0;
};

// Installs the source (null removes it); returns the previous one.
std::shared_ptr<SectorDataSource> SetSectorDataSource(std::shared_ptr<SectorDataSource> source);
// The installed source, or null.
std::shared_ptr<SectorDataSource> GetSectorDataSource();

}  // namespace mv
