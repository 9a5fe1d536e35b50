// The Futures Product Listing's rows and the checks of its positions and of the product setup.
// A product's rows come from the futures symbols (category 4) of one exchange: the product code
// is cut out of each symbol at the exchange's positions, and the stored fpm row (if any) gives
// the product's settings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/SecuritiesRecords.h"
#include "prices/DialogCheck.h"

namespace mv {

constexpr int32_t kFuturesCategory = 4;

struct FuturesRow {
  // The stored values, or only exchange and product when nothing is stored.
  FuturesProduct product{};
  int32_t symbolCount = 0;
  // The words every contract name of the product shares, in the order they first appear.
  std::string description;
  // Each blank-separated word of the names with the number of names it occurred in.
  std::vector<std::pair<std::string, int32_t>> words;
};

// The product code of a symbol: characters first to last (1-based), padded with blanks to
// last - first + 1 characters.
std::string CutProductCode(std::string_view symbol, int32_t first, int32_t last);

// The rows of an exchange from its futures symbols and its stored products (the products whose
// exchange equals exchangeName without regard to case), sorted by product code.
std::vector<FuturesRow> BuildFuturesRows(std::string_view exchangeName, const std::vector<SecurityRecord>& futures,
                                         const std::vector<FuturesProduct>& stored, int32_t first, int32_t last);

// true when none of the four values is set: the row shows "(undefined)".
bool IsUndefinedProduct(const FuturesProduct& product);

// Save of the listing: From and To in order. Field 1 = From, 2 = To.
DialogCheck CheckProductPositions(std::string_view fromText, std::string_view toText, int32_t* first,
                                  int32_t* last);

// OK of the Futures Product Setup: point value, margin, minimum tick and lot size in order, the
// values stored into `product` when they pass. Field 1 point value, 2 margin, 3 tick, 4 lot.
DialogCheck CheckFuturesProduct(std::string_view pointText, std::string_view marginText, std::string_view tickText,
                                std::string_view lotText, FuturesProduct* product);

// Table work, each under the database lock.
// The rows of an exchange ("" and ident 0 for "(none)") at the given positions.
std::vector<FuturesRow> LoadFuturesRows(std::string_view exchangeName, int32_t exchangeIdent, int32_t first,
                                        int32_t last);
// Stores the positions of the exchange and reloads every exchange's positions. 0.
int SaveFuturesPositions(std::string_view exchangeName, int32_t first, int32_t last);
// Inserts or updates the product (by exchange and product) and reloads the product cache.
// 0, or 1 with `error` set.
[[nodiscard]] int SaveFuturesProduct(FuturesProduct& product, std::string* error);

}  // namespace mv
