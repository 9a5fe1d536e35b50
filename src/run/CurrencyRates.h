// Forex conversion: the base and quote currency of a forex symbol, and the daily rate that turns
// money in a pair's quote currency into the account currency.
//
// The rates live in CurrencyPriceCache (core/LookupCache.h): one entry per currency, holding a
// table of that currency's units per one unit of the account currency keyed by the decimal
// DayNumber, and the first and last DayNumber with a rate. LoadCurrencyPrices rebuilds the
// cache whole from the forex pairs of the securities database whenever a Results Database is
// opened or its account currency or symbol layout changes; GetConversionRate reads it from
// every run worker at once, each lookup under the cache's mutex.
#pragma once

#include <cstdint>
#include <string>

#include "core/Dates.h"

namespace mv {

// The seven currencies through which a currency without a pair against the account currency
// can still get a rate.
constexpr const char* kBridgeCurrencies[] = {"USD", "EUR", "JPY", "GBP", "CHF", "AUD", "CAD"};

// When the currency-pair cache knows the symbol (a pair with custom currencies), its base and
// quote replace the given ones.
void LookupPairCurrencies(const std::string& symbol, std::string& base, std::string& quote);

// ExtractForexCurrencies (core/Forex.h) with the account currency as the default quote, then
// LookupPairCurrencies. 0, or 1 with both texts empty when the symbol does not fit the layout.
int ExtractPairCurrencies(const std::string& symbol, std::string& base, std::string& quote, const std::string& layout,
                          const std::string& accountCurrency);

// Units of the pair's quote currency per unit of the account currency on `day`: 1 when the
// quote is the account currency; the pair price when the base is the account currency and the
// price is not 0; else the cached rate of the quote currency on the latest day with a rate not
// after `day`. A symbol that does not fit the layout, or a missing rate, is reported to the
// caller's error sink as a failure that stops the job (run/TradeErrors.h) and gives 1. `side`
// plays no part.
double GetConversionRate(const std::string& symbol, const std::string& accountCurrency, DayNumber day,
                         const std::string& layout, int32_t side, double pairPrice);

// Rebuilds the rate cache from the forex securities (category 5) of the securities database and
// their price files: a currency paired with the account currency takes the pair's daily opens
// (or their inverses); then a currency paired with one of the bridge currencies that got rates
// takes the pair's opens times the bridge's rate of that day. A currency reached only through
// other currencies gets no rate. Holds the database lock throughout and the cache's mutex while
// it replaces the cache.
void LoadCurrencyPrices(const std::string& accountCurrency, const std::string& layout);

}  // namespace mv
