#include "import/TeleChartSectorImport.h"

#include <cstring>
#include <utility>

#include "core/Keywords.h"
#include "db/SecuritiesRecords.h"
#include "import/PriceImportSteps.h"

namespace mv {
namespace {

// Every chart list the job imports, in the service's order.
std::vector<std::pair<int32_t, std::string>> ImportedLists(TeleChartClient& client, int32_t watchLists) {
  std::vector<std::pair<int32_t, std::string>> lists;
  // Without an answer the client's lists stay empty and the import finds nothing.
  (void)client.FetchChartLists();
  int32_t cursor = 0;
  TeleChartChartList list;
  while (client.LoadChartLists(cursor, list) == 0) {
    if (TeleChartListImported(list.type, watchLists)) lists.emplace_back(cursor, std::move(list.name));
  }
  return lists;
}

}  // namespace

bool TeleChartListImported(int32_t type, int32_t watchLists) {
  return watchLists != 0 || type == 4 || type == 5 || type == 8;
}

TeleChartSectorSource::TeleChartSectorSource(const ImportSectorsJobRequest& request, std::string library)
    : request_(request), client_(std::move(library)) {}

int TeleChartSectorSource::Open(std::string* error) {
  if (client_.Connect() != 0 && request_.keepExisting != 1) {
    *error = kTeleChartSectorsNotReachable;
    return 1;
  }
  // Without an answer the client's lists stay empty and the import finds nothing.
  (void)client_.FetchSymbols();
  int32_t cursor = 0;
  TeleChartSymbol symbol;
  while (client_.LoadSymbols(cursor, symbol) == 0) {
    if (known_.count(symbol.symbol) != 0) continue;
    SecurityRecord row{};
    if (FindSymbolRow(symbol.symbol, row))
      known_.emplace(symbol.symbol, std::string(row.symbol, strnlen(row.symbol, sizeof row.symbol)));
  }
  for (auto& [position, name] : ImportedLists(client_, request_.watchLists)) lists_.push_back({position, std::move(name)});
  next_ = 0;
  return 0;
}

int TeleChartSectorSource::ReadSector(ImportedSector& sector) {
  if (next_ >= lists_.size()) {
    client_.Disconnect();
    return 1;
  }
  const List& list = lists_[next_++];
  sector = ImportedSector{};
  sector.name = list.name;
  // A list whose symbols cannot be fetched gives a sector without members.
  if (client_.FetchListSymbols(list.position) != 0) return 0;
  int32_t cursor = 0;
  std::string symbol;
  while (client_.LoadListSymbols(cursor, symbol) == 0) {
    if (auto it = known_.find(symbol); it != known_.end()) sector.symbols.push_back(it->second);
  }
  return 0;
}

std::vector<std::string> ListTeleChartFilterSectors(int32_t watchLists, const std::string& library) {
  TeleChartClient client(library);
  // Without an answer the client's lists stay empty and the import finds nothing.
  (void)client.Connect();
  std::vector<std::string> names;
  for (auto& [position, name] : ImportedLists(client, watchLists)) {
    std::string safe = SafeSectorName(std::move(name));
    if (!IsSpecialSectorName(safe)) names.push_back(std::move(safe));
  }
  return names;
}

int RegisterTeleChartSectorImport() {
  return RegisterSectorImportSource(SECTOR_SOURCE_TELECHART, [](const ImportSectorsJobRequest& request) {
    return std::make_unique<TeleChartSectorSource>(request);
  });
}

}  // namespace mv
