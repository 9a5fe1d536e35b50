/*
 * Gives the rate that turns a currency pair's values into the account currency, and rebuilds the
 * cache those rates come from. GetConversionRate returns 1 when the pair is quoted in the account
 * currency and the pair's own price when its base is the account currency. Otherwise it looks up
 * the quote currency in CurrencyPriceCache on the latest cached day not after the trade day.
 * LoadCurrencyPrices builds that cache from daily opens of forex securities in two passes. The
 * first pass covers currencies paired directly with the account currency. The second covers
 * currencies paired with a bridge currency that the first pass priced. Failures are reported
 * through ReportTradeError, and a rate of 1 is used in their place.
 */
#include "run/CurrencyRates.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/AppState.h"
#include "core/Forex.h"
#include "core/LookupCache.h"
#include "core/Numbers.h"
#include "core/TrackedAlloc.h"
#include "db/CacheLoaders.h"
#include "db/DatabaseLock.h"
#include "db/SecuritiesRecords.h"
#include "db/TableRows.h"
#include "prices/PriceFile.h"
#include "run/TradeErrors.h"

namespace mv {
namespace {

// Only securities of this category are read as currency pairs.
constexpr int32_t kForexCategory = 5;

// One currency's rates while the cache is being rebuilt.
using DayRates = std::map<DayNumber, double>;

// The cached rate of a currency on the latest day with a rate from `day` back to the currency's
// first day. The caller holds the cache's mutex.
bool FindCachedRate(HashTable<Etype>& cache, const std::string& currency, DayNumber day, double& rate) {
  const void* payload = CacheFindHeld(cache, currency);
  if (!payload) return false;
  CurrencyPriceEntry entry;
  std::memcpy(&entry, payload, sizeof entry);
  // The entry's first and second point to the currency's first and last cached day numbers.
  if (!entry.prices || !entry.first || !entry.second) return false;
  DayNumber first, last;
  std::memcpy(&first, entry.first, sizeof first);
  std::memcpy(&last, entry.second, sizeof last);
  // The walk starts at the trade day, or at the last cached day if that is earlier, and steps back
  // one day at a time. Each step is a hash lookup keyed by the day number's decimal text, so a day
  // far past the last rate costs one lookup per day of gap.
  for (DayNumber d = day < last ? day : last; d >= first; --d) {
    const void* found = CacheFindHeld(*entry.prices, std::to_string(d));
    if (found) {
      std::memcpy(&rate, found, sizeof rate);
      return true;
    }
  }
  return false;
}

// The rate of a rebuilt currency on the latest day with a rate not after `day`.
bool FindBuiltRate(const DayRates& rates, DayNumber day, double& rate) {
  // upper_bound finds the first day after `day`, and the one before it is the latest not after.
  // With rates on days 10 and 12, day 11 gets day 10's rate.
  auto it = rates.upper_bound(day);
  if (it == rates.begin()) return false;
  rate = std::prev(it)->second;
  return true;
}

std::vector<Prices> ReadDailyBars(int32_t ident) {
  std::vector<Prices> bars;
  const int32_t count = CountPriceBars(ident);
  if (count <= 0) return bars;
  bars.resize(count);
  const int read = ReadPriceFile(nullptr, ident, nullptr, bars.data(), count, PERIOD_DAILY, nullptr);
  // The vector is cut to the bars actually read, and a non-positive read leaves it empty.
  bars.resize(read > 0 ? read : 0);
  return bars;
}

// Moves the rebuilt rates into the cache. The caller holds the cache's mutex.
void StoreRates(HashTable<Etype>& cache, const std::map<std::string, DayRates>& currencies) {
  for (const auto& [currency, rates] : currencies) {
    // Empty currencies are skipped, so begin and rbegin below always exist.
    if (rates.empty()) continue;
    CurrencyPriceEntry entry{new HashTable<Etype>(), AllocTracked(sizeof(DayNumber)),
                             AllocTracked(sizeof(DayNumber))};
    if (entry.first) std::memcpy(entry.first, &rates.begin()->first, sizeof(DayNumber));
    if (entry.second) std::memcpy(entry.second, &rates.rbegin()->first, sizeof(DayNumber));
    for (const auto& [day, rate] : rates) CacheInsertHeld(*entry.prices, std::to_string(day), &rate, sizeof rate);
    // When the insert fails the entry's three allocations are freed here; otherwise the cache
    // holds them.
    if (!CacheInsertHeld(cache, currency, &entry, sizeof entry)) {
      entry.prices->HashTableClear();
      delete entry.prices;
      FreeTracked(entry.first);
      FreeTracked(entry.second);
    }
  }
}

}  // namespace

void LookupPairCurrencies(const std::string& symbol, std::string& base, std::string& quote) {
  char cachedBase[16] = {}, cachedQuote[16] = {};
  // base and quote keep their values when the pair is not found.
  if (!LookupCurrencyPair(symbol, cachedBase, cachedQuote)) return;
  base.assign(cachedBase, strnlen(cachedBase, sizeof cachedBase));
  quote.assign(cachedQuote, strnlen(cachedQuote, sizeof cachedQuote));
}

int ExtractPairCurrencies(const std::string& symbol, std::string& base, std::string& quote, const std::string& layout,
                          const std::string& accountCurrency) {
  // A non-zero answer from ExtractForexCurrencies is passed on as 1 with no lookup, and callers
  // take 1 as failure. Otherwise the cached pair may overwrite base and quote.
  if (ExtractForexCurrencies(symbol, base, quote, layout, accountCurrency)) return 1;
  LookupPairCurrencies(symbol, base, quote);
  return 0;
}

double GetConversionRate(const std::string& symbol, const std::string& accountCurrency, DayNumber day,
                         const std::string& layout, int32_t /*side*/, double pairPrice) {
  std::string base, quote;
  if (ExtractPairCurrencies(symbol, base, quote, layout, accountCurrency)) {
    ReportTradeError("Unable to extract Base and Quote currencies from " + symbol + ". Symbol Layout: " + layout, 1);
    return 1;
  }
  if (quote == accountCurrency) return 1;
  // A zero pairPrice falls through to the cached rate of the quote currency.
  if (base == accountCurrency && pairPrice != 0) return pairPrice;
  double rate = 0;
  {
    // The cache is held only for the lookup; the error below is reported after the hold is
    // released.
    CacheHold hold(CurrencyPriceCache);
    if (FindCachedRate(hold.table(), quote, day, rate)) return rate;
  }
  ReportTradeError("Unable to find conversion rate from " + quote + " to " + accountCurrency + " (pair: " + symbol +
                       ") on " + FormatDateInt(DayFirstDates ? 1 : 0, DayNumberToDateInt(day)),
                   1);
  return 1;
}

void LoadCurrencyPrices(const std::string& accountCurrency, const std::string& layout) {
  // The database lock covers both passes and the cache replacement.
  DatabaseLockGuard lock;
  std::map<std::string, DayRates> currencies;

  struct KeptPair {
    int32_t ident;
    std::string base, quote;
  };
  std::vector<KeptPair> kept;
  SecurityRecord security{};
  ForEachTableRow(&SecuritiesDb, TABLE_SYM, &security, [&] {
    if (security.category != kForexCategory) return true;
    const std::string symbol(security.symbol, strnlen(security.symbol, sizeof security.symbol));
    std::string base, quote;
    if (ExtractPairCurrencies(symbol, base, quote, layout, accountCurrency) || base == quote) return true;
    // Pairs with neither side in the account currency are kept for the bridged pass.
    if (base != accountCurrency && quote != accountCurrency) {
      kept.push_back({security.ident, base, quote});
      return true;
    }
    const bool baseIsAccount = base == accountCurrency;
    const std::string& other = baseIsAccount ? quote : base;
    // The first pair read for a currency gives its rates; later pairs for it are skipped.
    if (currencies.count(other)) return true;
    const std::vector<Prices> bars = ReadDailyBars(security.ident);
    if (bars.empty()) return true;
    DayRates& rates = currencies[other];
    for (const Prices& bar : bars) {
      // With a USD account, USD/JPY opening at 150 gives JPY 150 for that day, and EUR/USD opening
      // at 1.1 gives EUR 1/1.1, about 0.909.
      rates[DateIntToDayNumber(bar.date)] = baseIsAccount ? bar.open : SafeDivide(1, bar.open);
    }
    return true;
  });

  // The majors that now have rates bridge the second pass; entries made in it bridge nothing.
  std::map<std::string, const DayRates*> bridges;
  for (const char* major : kBridgeCurrencies) {
    auto found = currencies.find(major);
    // These point into `currencies`; std::map keeps them valid while the second pass adds entries.
    if (found != currencies.end()) bridges.emplace(major, &found->second);
  }
  for (const KeptPair& pair : kept) {
    // Each kept pair is tried both ways, so either side can receive a rate through the other when
    // that other is a bridge and the side has no rate yet.
    for (const bool isQuote : {false, true}) {
      const std::string& currency = isQuote ? pair.quote : pair.base;
      const std::string& other = isQuote ? pair.base : pair.quote;
      auto bridge = bridges.find(other);
      if (currencies.count(currency) || bridge == bridges.end()) continue;
      const std::vector<Prices> bars = ReadDailyBars(pair.ident);
      if (bars.empty()) continue;
      DayRates rates;
      for (const Prices& bar : bars) {
        const DayNumber day = DateIntToDayNumber(bar.date);
        double bridgeRate = 0;
        // A day before the bridge's first rate gets no rate rather than one made with 1.
        if (!FindBuiltRate(*bridge->second, day, bridgeRate)) continue;
        // For a USD account where EUR has 0.9 on that day, EUR/GBP opening at 0.85 gives GBP 0.85
        // × 0.9 = 0.765.
        rates[day] = (isQuote ? bar.open : SafeDivide(1, bar.open)) * bridgeRate;
      }
      if (!rates.empty()) currencies.emplace(currency, std::move(rates));
    }
  }

  CacheHold hold(CurrencyPriceCache);
  // The cache is emptied and refilled under the one hold, so no lookup runs between the two steps.
  ClearCurrencyPriceCache();
  StoreRates(hold.table(), currencies);
}

}  // namespace mv
