/*
 * Serves the sector index build's reads of the securities tables sym, pgp, grs and exc. Each table
 * read takes the database lock itself and walks rows with ForEachTableRow, passing a field list
 * ended by -1 and copying the wanted fields of the one record buffer into plain rows, so nothing
 * refers to the buffer or needs the lock after the call. GetPriceDateRange only reads the shared
 * first and last price dates, refreshed first when asked.
 */
#include "prices/SectorDataTables.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include "db/CombinationCounts.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/SecuritiesRecords.h"
#include "db/TableHandle.h"
#include "db/TableRows.h"

namespace mv {

namespace {

// Field numbers of the columns read here.
constexpr int kSymIdent = 0;
constexpr int kSymExchange = 5;
constexpr int kSymExclude = 9;
constexpr int kPgpName = 0;
constexpr int kPgpIdent = 1;
constexpr int kGrsIdent = 0;
constexpr int kGrsSeq = 1;
constexpr int kGrsMembers = 2;
constexpr int kExcIdent = 0;
constexpr int kExcName = 1;

// Tag "key" of pgp: UPPER(grp_name).
constexpr int kPgpNameTag = 0;

// Ident and name of every row of a table of named groups, in table order.
template <class Record, size_t N>
void ListGroups(TableType type, const int* fields, int32_t Record::*ident, char (Record::*name)[N],
                std::vector<SectorGroupRow>& rows) {
  // Cleared first, so the result holds only this call's rows.
  rows.clear();
  DatabaseLockGuard lock;
  Record record{};
  // The same record is refilled for each row, so its fields are copied out before the next row
  // overwrites them.
  ForEachTableRow(&SecuritiesDb, type, &record, [&] {
    rows.push_back({record.*ident, record.*name});
    return true;
  }, fields);
}

}  // namespace

void TableSectorDataSource::ListSymbols(std::vector<SectorSymbolRow>& rows) {
  rows.clear();
  DatabaseLockGuard lock;
  SecurityRecord security{};
  const int fields[] = {kSymIdent, kSymExchange, kSymExclude, -1};
  ForEachTableRow(&SecuritiesDb, TABLE_SYM, &security, [&] {
    // The flag must be exactly "Y"; "y" or "Y " count as not excluded.
    rows.push_back({security.ident, security.exchange, std::string_view(security.exclude) == "Y"});
    return true;
  }, fields);
}

void TableSectorDataSource::ListSectors(std::vector<SectorGroupRow>& rows) {
  const int fields[] = {kPgpName, kPgpIdent, -1};
  ListGroups(TABLE_PGP, fields, &SectorRecord::grp_ident, &SectorRecord::grp_name, rows);
}

void TableSectorDataSource::ListExchanges(std::vector<SectorGroupRow>& rows) {
  const int fields[] = {kExcIdent, kExcName, -1};
  ListGroups(TABLE_EXC, fields, &ExchangeRecord::ident, &ExchangeRecord::name, rows);
}

void TableSectorDataSource::ListSectorMemberTexts(int32_t sectorIdent, std::vector<std::string>& texts) {
  texts.clear();
  // The blocks are kept in the order of their numbers, whatever order the rows were written in.
  std::vector<std::pair<int32_t, std::string>> blocks;
  {
    DatabaseLockGuard lock;
    auto block = std::make_unique<SectorMemberBlock>();
    // Zeroed so that only the ident, the field named in `where`, selects the sector's rows.
    std::memset(block.get(), 0, sizeof *block);
    block->ident = sectorIdent;
    const int where[] = {kGrsIdent, -1};
    const int fields[] = {kGrsSeq, kGrsMembers, -1};
    ForEachTableRow(&SecuritiesDb, TABLE_GRS, block.get(), [&] {
      blocks.emplace_back(block->ident_seq, block->sym_idents);
      return true;
    }, fields, where);
  }
  // Stable, so blocks with equal numbers keep table order; rows numbered 2 then 1 give the texts
  // of block 1 first.
  std::stable_sort(blocks.begin(), blocks.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  texts.reserve(blocks.size());
  for (auto& block : blocks) texts.push_back(std::move(block.second));
}

bool TableSectorDataSource::FindSector(const std::string& name, SectorGroupRow& row) {
  SectorRecord sector{};
  // A longer name would be cut to the field's width and could match another sector.
  if (name.empty() || name.size() >= sizeof sector.grp_name) return false;
  std::memcpy(sector.grp_name, name.data(), name.size());
  const int fields[] = {kPgpName, kPgpIdent, -1};
  DatabaseLockGuard lock;
  LocalTableHandle local(&SecuritiesDb);
  std::string error;
  // Non-zero, whether no row matched or the read failed, gives false; the key tag makes the match
  // ignore letter case.
  if (cbchain(nullptr, &local.handle, &sector, fields, kPgpNameTag, &error) != 0) return false;
  row.ident = sector.grp_ident;
  // The stored name, whose case may differ from the one asked for.
  row.name = sector.grp_name;
  return true;
}

void TableSectorDataSource::GetPriceDateRange(bool refresh, DateInt& earliestFirst, DateInt& latestLast) {
  if (refresh) AdjustEvaluationDates();
  earliestFirst = FirstPriceDateAll.load();
  latestLast = LastPriceDateAll.load();
}

// Replaces whatever source was installed before.
void InstallTableSectorDataSource() { SetSectorDataSource(std::make_shared<TableSectorDataSource>()); }

}  // namespace mv
