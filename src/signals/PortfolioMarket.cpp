/*
 * Supplies a portfolio's market from stored data. FindSecurity looks up the upper-cased symbol
 * under the database lock. It then takes point value, lot size and margin by kind, from the
 * futures or forex lookups and from the settings. The other methods read price bars and the
 * settings copied at construction.
 */
#include "signals/PortfolioMarket.h"

#include "core/Keywords.h"
#include "core/Strings.h"
#include "db/CacheLoaders.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/SecuritiesRecords.h"
#include "db/TableRows.h"
#include "run/CurrencyRates.h"
#include "run/TradeSettings.h"

namespace mv {

namespace {
constexpr int kSymSymbolTag = 1;  // "key1": UPPER(symbol)
}

StoredPortfolioMarket::StoredPortfolioMarket() : settings_(CurrentTradeSettings) {}

StoredPortfolioMarket::StoredPortfolioMarket(const TradeSettings& settings) : settings_(settings) {}

bool StoredPortfolioMarket::FindSecurity(const std::string& symbol, PortfolioSecurity& out) {
  SecurityRecord row{};
  const std::string key = ToUpperAscii(std::string_view(symbol));
  // The row is value-initialized and copy writes no terminator, so the key must be shorter than
  // the field: with an 8-byte field, keys of 1 to 7 characters pass.
  if (key.empty() || key.size() >= sizeof row.symbol) return false;
  key.copy(row.symbol, key.size());
  {
    // The lock lasts only for this block, so the futures and forex lookups below run without it.
    DatabaseLockGuard lock;
    LocalTableHandle local(&SecuritiesDb);
    std::string ignored;
    if (cbchain(nullptr, &local.handle, &row, nullptr, kSymSymbolTag, &ignored) != 0) return false;
  }
  out = PortfolioSecurity{};
  out.ident = row.ident;
  out.kind = SecurityKindOfCategory(row.category);
  if (out.kind == kPortfolioFuture) {
    FuturesProduct product{};
    LookupFuturesProduct(row.exchange, row.symbol, product);
    out.pointValue = product.pointval;
    out.lotSize = product.lotsize;
    out.margin = product.margin;
  } else if (out.kind == kPortfolioForex) {
    out.lotSize = settings_.ForexLotSize;
    out.margin = settings_.ForexLeverage;
    CachedForexPair pair{};
    LookupForexPair(row.symbol, pair);
    // A pair's own nonzero leverage overrides the settings' default leverage.
    if (pair.leverage != 0) out.margin = pair.leverage;
  }
  return true;
}

void StoredPortfolioMarket::ReadBars(int32_t ident, DateInt from, DateInt to, std::vector<Prices>& bars) {
  bars.clear();
  const int32_t count = CountPriceBars(ident);
  if (count <= 0) return;
  bars.resize(static_cast<size_t>(count));
  const int n = ReadPriceBarsInRange(nullptr, ident, nullptr, bars.data(), count, from, to);
  // Keeps just the bars read in the range; a zero or negative count leaves the vector empty.
  bars.resize(n > 0 ? static_cast<size_t>(n) : 0);
}

double StoredPortfolioMarket::ConversionRate(const std::string& symbol, DayNumber day, int32_t side, double price) {
  return GetConversionRate(symbol, settings_.AccountCurrency, day, settings_.ForexSymbolLayout, side, price);
}

double StoredPortfolioMarket::ShortMaintenance() { return settings_.ShortMaintenanceMargin; }

}  // namespace mv
