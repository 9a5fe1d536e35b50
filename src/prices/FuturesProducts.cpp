/*
 * Builds the rows of the futures product listing and checks and stores its entries.
 * LoadFuturesRows reads the fpm and sym tables under the lock and hands them to BuildFuturesRows.
 * BuildFuturesRows groups the exchange's futures by the code CutProductCode cuts out, attaches the
 * stored product for that code and derives a description from the words every contract name
 * shares. The two Check functions parse dialog text with ParseEntry into a DialogCheck. The Save
 * functions write and then reload the matching cache.
 */
#include "prices/FuturesProducts.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "core/FixedText.h"
#include "core/Numbers.h"
#include "core/Strings.h"
#include "db/CacheLoaders.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/TableHandle.h"
#include "db/TableRows.h"

namespace mv {

namespace {

// A number entry: empty = missing; text that is not a number reads as 0.
bool ParseEntry(std::string_view text, double* value) {
  // Commas are dropped ("1,250.5" reads 1250.5) and a leading '+' is skipped, since from_chars
  // does not accept it. from_chars stops at the first character that is not part of a number
  // ("12x" reads 12), and it leaves the preset 0 when nothing parses ("abc").
  const std::string trimmed = TrimBlanks(std::string(text));
  *value = 0;
  if (trimmed.empty()) return false;
  std::string digits;
  for (char c : trimmed) {
    if (c != ',') digits += c;
  }
  const char* begin = digits.data();
  if (*begin == '+') ++begin;
  std::from_chars(begin, digits.data() + digits.size(), *value);
  return true;
}

// The number fields of table fpm (point value, margin, minimum tick).
bool FitsProductNumber(double value) { return FitsNumberField(value, 19, 6); }

}  // namespace

std::string CutProductCode(std::string_view symbol, int32_t first, int32_t last) {
  // A reversed range gives width 0 and an empty code.
  const size_t width = last >= first ? static_cast<size_t>(last - first + 1) : 0;
  std::string code;
  // first is 1-based and substr stops at the symbol's end. With positions 1 to 3, "CL" gives "CL "
  // after padding, and a start past the end gives only blanks.
  if (first >= 1 && static_cast<size_t>(first - 1) < symbol.size()) {
    code = std::string(symbol.substr(static_cast<size_t>(first - 1), width));
  }
  code.resize(width, ' ');
  return code;
}

std::vector<FuturesRow> BuildFuturesRows(std::string_view exchangeName, const std::vector<SecurityRecord>& futures,
                                         const std::vector<FuturesProduct>& stored, int32_t first, int32_t last) {
  const size_t width = last >= first ? static_cast<size_t>(last - first + 1) : 0;
  std::unordered_map<std::string, const FuturesProduct*> products;
  for (const FuturesProduct& product : stored) {
    if (!EqualsNoCase(product.exchange, exchangeName)) continue;
    std::string key = product.product;
    // Stored codes are padded to the cut width, so a stored "CL" matches the cut code "CL ".
    key.resize(std::max(width, key.size()), ' ');
    // When two stored products share a key, emplace keeps the first.
    products.emplace(key, &product);
  }
  std::vector<FuturesRow> rows;
  std::unordered_map<std::string, size_t> rowOf;
  for (const SecurityRecord& security : futures) {
    const std::string code = CutProductCode(security.symbol, first, last);
    // The first symbol of each code creates that code's row; rowOf then maps every later symbol
    // with the same code to the same row.
    auto [it, isNew] = rowOf.emplace(code, rows.size());
    if (isNew) {
      FuturesRow row;
      auto found = products.find(code);
      if (found != products.end()) {
        row.product = *found->second;
      } else {
        CopyFixedText(row.product.exchange, exchangeName);
        // A product with nothing stored takes its code without the padding blanks.
        CopyFixedText(row.product.product, TrimBlanks(code));
      }
      rows.push_back(std::move(row));
    }
    FuturesRow& row = rows[it->second];
    ++row.symbolCount;
    // The words of the name, up to the first empty field (two blanks in a row).
    std::string_view name = security.desc;
    // A word repeated within one name is counted once, so each count is the number of names
    // containing the word.
    std::vector<std::string_view> seen;
    while (true) {
      const size_t blank = name.find(' ');
      const std::string_view word = name.substr(0, blank);
      if (word.empty()) break;
      if (std::find(seen.begin(), seen.end(), word) == seen.end()) {
        seen.push_back(word);
        auto w = std::find_if(row.words.begin(), row.words.end(), [&](const auto& p) { return p.first == word; });
        if (w == row.words.end()) {
          row.words.emplace_back(std::string(word), 1);
        } else {
          ++w->second;
        }
      }
      if (blank == std::string_view::npos) break;
      name.remove_prefix(blank + 1);
    }
  }
  for (FuturesRow& row : rows) {
    for (const auto& [word, count] : row.words) {
      // Only words found in every name are kept. "CRUDE OIL JAN" and "CRUDE OIL FEB" give "CRUDE
      // OIL".
      if (count != row.symbolCount) continue;
      if (!row.description.empty()) row.description += ' ';
      row.description += word;
    }
  }
  // Rows are sorted by the product field, which is the stored code or the trimmed cut code.
  std::sort(rows.begin(), rows.end(), [](const FuturesRow& a, const FuturesRow& b) {
    return std::strcmp(a.product.product, b.product.product) < 0;
  });
  return rows;
}

bool IsUndefinedProduct(const FuturesProduct& product) {
  return product.pointval == 0 && product.margin == 0 && product.mintick == 0 && product.lotsize == 0;
}

DialogCheck CheckProductPositions(std::string_view fromText, std::string_view toText, int32_t* first,
                                  int32_t* last) {
  double from = 0;
  double to = 0;
  if (!ParseEntry(fromText, &from)) {
    return {"An entry is required in the From Identification entry.", "Missing From Entry", 1};
  }
  // Written so that "nan", which compares false with everything, is refused too.
  if (!(from >= 1 && from <= 15)) {
    return {"The From entry must be between 1 and 15.", "Invalid From Entry", 1};
  }
  if (!ParseEntry(toText, &to)) {
    return {"An entry is required in the To Identification entry.", "Missing To Entry", 2};
  }
  if (!(to >= 1 && to <= 15)) return {"The To entry must be between 1 and 15.", "Invalid To Entry", 2};
  *first = static_cast<int32_t>(from);
  *last = static_cast<int32_t>(to);
  if (*last < *first) {
    return {"The To entry must be greater than or equal to the From entry.", "Invalid Product Identification", 2};
  }
  return {};
}

DialogCheck CheckFuturesProduct(std::string_view pointText, std::string_view marginText, std::string_view tickText,
                                std::string_view lotText, FuturesProduct* product) {
  double point = 0;
  double margin = 0;
  double tick = 0;
  double lot = 0;
  if (!ParseEntry(pointText, &point)) {
    return {"An entry is required in the Point Value field.", "Point Value Required", 1};
  }
  // Each number must also fit its field of table fpm ("inf", "nan" and 1e308 do not): a row the
  // table refuses would leave OK doing nothing without a word.
  if (point < 1 || !FitsProductNumber(point)) {
    return {"The Point Value entry must be at least 1.", "Invalid Point Value", 1};
  }
  if (!ParseEntry(marginText, &margin)) return {"An entry is required in the Margin field.", "Margin Required", 2};
  if (margin < 1 || !FitsProductNumber(margin)) {
    return {"The Margin entry must be at least 1.", "Invalid Margin", 2};
  }
  // The tick is optional: an empty entry reads 0 and passes.
  ParseEntry(tickText, &tick);
  if (tick < 0 || !FitsProductNumber(tick)) {
    return {"The Minimum Tick entry must be greater than or equal to 0.", "Invalid Minimum Tick", 3};
  }
  if (!ParseEntry(lotText, &lot)) return {"An entry is required in the Lot Size field.", "Lot Size Required", 4};
  // The upper bound keeps the later cast to int32 in range, and the negated form also refuses nan.
  if (!(lot >= 1 && lot <= std::numeric_limits<int32_t>::max())) {
    return {"The Lot Size entry must be at least 1.", "Invalid Lot Size", 4};
  }
  // The product is written only when all four entries pass.
  product->pointval = point;
  product->margin = margin;
  product->mintick = tick;
  product->lotsize = static_cast<int32_t>(lot);
  return {};
}

std::vector<FuturesRow> LoadFuturesRows(std::string_view exchangeName, int32_t exchangeIdent, int32_t first,
                                        int32_t last) {
  std::vector<SecurityRecord> futures;
  std::vector<FuturesProduct> stored;
  {
    DatabaseLockGuard lock;
    FuturesProduct product{};
    ForEachTableRow(&SecuritiesDb, TABLE_FPM, &product, [&] {
      stored.push_back(product);
      return true;
    });
    SecurityRecord security{};
    ForEachTableRow(&SecuritiesDb, TABLE_SYM, &security, [&] {
      // Only futures of this exchange are kept; ident 0 selects the securities without an
      // exchange.
      if (security.category == kFuturesCategory && security.exchange == exchangeIdent) futures.push_back(security);
      return true;
    });
  }
  // The rows are built after the lock is released.
  return BuildFuturesRows(exchangeName, futures, stored, first, last);
}

int SaveFuturesPositions(std::string_view exchangeName, int32_t first, int32_t last) {
  SaveProductCodePositions(exchangeName, first, last);
  LoadProductCodePositions();
  return 0;
}

int SaveFuturesProduct(FuturesProduct& product, std::string* error) {
  {
    DatabaseLockGuard lock;
    LocalTableHandle local(&SecuritiesDb);
    // cbupsert inserts a new row or updates the row with the same exchange and product.
    if (cbupsert(nullptr, &local.handle, &product, error) != 0) return 1;
  }
  LoadFuturesProductCache();
  return 0;
}

}  // namespace mv
