/*
 * Holds the logic behind the Symbols Listing, Price Setup, Fundamental Value Setup and Symbol
 * Setup dialogs: it checks typed text, turns records into dialog text and back, and saves to table
 * sym, table pip, the price files and the fundamental files. Each check returns a DialogCheck
 * whose third value numbers the entry being refused. Table work takes DatabaseLockGuard only for
 * the database calls, and disk probes run outside it. The volume factor links StoredVolume,
 * ShownVolume and CheckPriceEntry: bars keep volume divided by the factor and show it multiplied
 * back. SaveSymbolSetup validates the bars before it writes the sym row, the price file and the
 * fundamentals.
 */
#include "prices/SymbolSetup.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/AppState.h"
#include "core/Dates.h"
#include "core/Files.h"
#include "core/Forex.h"
#include "core/Numbers.h"
#include "core/Strings.h"
#include "db/CacheLoaders.h"
#include "db/CombinationCounts.h"
#include "db/DatabaseLock.h"
#include "db/FreeIdent.h"
#include "db/RecordOps.h"
#include "db/Settings.h"
#include "db/TableRows.h"
#include "prices/PriceValidation.h"

namespace mv {
namespace {

// Tag 0 is what cbdelete, cbupdate and the new-ident search of table sym receive; tag 1 is what
// SymbolInUse chains on with an upper-cased symbol.
constexpr int kSetupSymIdentTag = 0;
constexpr int kSymSymbolTag = 1;
// The field list cbupdate gets when only a security's category changes, ended by -1.
constexpr int kSymCategoryField[] = {3, -1};
// Dates are yyyymmdd integers. Because the lower bound is 19000000, every real day of 1900 passes:
// 19000101 is accepted and 18991231 is refused. 21010101 is refused by the upper bound.
constexpr int32_t kLastEntryDate = 21001231;
constexpr int32_t kFirstEntryDate = 19000000;
// 2147483647, the figure the Volume Overflow text quotes.
constexpr int32_t kMaxVolume = std::numeric_limits<int32_t>::max();

// The number fields of table pip (minimum tick, spread, leverage, cost to carry).
constexpr int kPairFieldWidth = 19;
// Width and decimals handed to FitsNumberField for every pip number except the leverage derived
// from a margin, which is checked separately.
constexpr int kPairFieldDecimals = 6;

// A number the pair's field of table pip keeps as typed.
bool ParsePairNumber(std::string_view text, double& value) {
  // The text must read as a number and must also fit 19 characters with 6 decimals.
  return ReadDialogNumber(text, value) && FitsNumberField(value, kPairFieldWidth, kPairFieldDecimals);
}

// Digits only (an empty text is 0); the value saturates.
bool ParseDigitsText(std::string_view text, int64_t& value) {
  // Trimmed first, so "  12 " gives 12. A minus sign counts as a non-digit, so negative volumes
  // and open interest are refused.
  const std::string trimmed = TrimBlanks(std::string(text));
  value = 0;
  if (trimmed.empty()) return true;
  if (HasNonDigit(trimmed)) return false;
  value = ParseInt64(trimmed);
  return true;
}

// The Price Setup's and the Fundamental Value Setup's date check.
DialogCheck CheckEntryDate(std::string_view text, int dayFirst, int32_t& date) {
  // ParseSlashDate reads the text in the order dayFirst selects and reports failure with a nonzero
  // result.
  if (ParseSlashDate(dayFirst, text, date) != 0) return {"The entered date is invalid.", "Invalid Date", 1};
  if (date < kFirstEntryDate || date > kLastEntryDate) {
    return {"The system only accepts dates between 1900 and 2100.", "Invalid Date", 1};
  }
  return {};
}

// Zero-padding to eight digits makes string order match date order: "19990105" < "20000101". A
// date of 0 becomes "00000000" and sorts first.
std::string DateDigits(int32_t date) {
  char text[16];
  std::snprintf(text, sizeof text, "%08d", date);
  return text;
}

// The date keys append the symbol so that equal dates order by symbol. Excluded securities ('Y')
// get the prefix "0" and so sort ahead of all others.
std::string SymbolSortKey(const SecurityRecord& s, int sort) {
  switch (sort) {
    case kSortName: return s.desc;
    case kSortFirstDate: return DateDigits(s.firstdate) + s.symbol;
    case kSortLastDate: return DateDigits(s.lastdate) + s.symbol;
    case kSortExcluded: return std::string(s.exclude[0] == 'Y' ? "0" : "1") + s.symbol;
    default: return s.symbol;
  }
}

// Truncates to N-1 characters and always ends with a terminator: a char[4] given "ABCDE" holds
// "ABC".
template <size_t N>
void CopyText(char (&to)[N], std::string_view from) {
  const size_t n = std::min(N - 1, from.size());
  std::copy_n(from.data(), n, to);
  to[n] = '\0';
}

}  // namespace

// ---- Symbols Listing ----

std::vector<SymbolListRow> LoadSymbolListRows() {
  // The second member starts false and is filled in below, once the table walk has released the
  // lock.
  std::vector<SymbolListRow> rows;
  {
    DatabaseLockGuard lock;
    SecurityRecord security{};
    // ForEachTableRow reads each row into `security`, and the callback copies it out.
    ForEachTableRow(&SecuritiesDb, TABLE_SYM, &security, [&] {
      rows.push_back({security, false});
      return true;
    });
  }
  // Only the ident's fundamental file is probed on disk, and this runs outside the lock section.
  for (SymbolListRow& row : rows) {
    row.hasFundamentals = PathExists(FundamentalFilePath(PricesPath, row.security.ident));
  }
  return rows;
}

// Filter 0 keeps every row, a positive filter keeps that category and a negative one keeps
// exchange -filter (for example, -3 keeps exchange 3). The stable sort leaves equal keys in table
// order, and the result holds positions in `rows`.
std::vector<size_t> FilterSymbolRows(const std::vector<SymbolListRow>& rows, int32_t filter, int sort) {
  std::vector<std::pair<std::string, size_t>> keyed;
  keyed.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const SecurityRecord& s = rows[i].security;
    const bool pass = filter == 0 || (filter > 0 && s.category == filter) || (filter < 0 && s.exchange == -filter);
    if (pass) keyed.emplace_back(SymbolSortKey(s, sort), i);
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<size_t> visible;
  visible.reserve(keyed.size());
  for (const auto& entry : keyed) visible.push_back(entry.second);
  return visible;
}

// `position` indexes `visible`, not `rows`. An exact match without regard to case wins over any
// prefix match. With visible symbols "ABC" and "AB", the text "ab" finds "AB" at 1, while "A"
// finds nothing exact and then takes "ABC" at 0.
DialogCheck FindSymbolRow(const std::vector<SymbolListRow>& rows, const std::vector<size_t>& visible,
                          std::string_view text, bool byName, int* position) {
  *position = -1;
  auto field = [&](size_t i) { return std::string_view(byName ? rows[visible[i]].security.desc : rows[visible[i]].security.symbol); };
  for (size_t i = 0; i < visible.size() && *position < 0; ++i) {
    if (EqualsNoCase(field(i), text)) *position = static_cast<int>(i);
  }
  for (size_t i = 0; i < visible.size() && *position < 0; ++i) {
    // Symbol prefixes are compared with regard to case, so with symbols "ABC" and "AB" the text
    // "a" finds no row. An empty text matches the first visible row.
    if (byName ? StartsWithNoCase(field(i), text) : field(i).starts_with(text)) *position = static_cast<int>(i);
  }
  if (*position >= 0) return {};
  if (byName) return {"No Names found beginning with " + std::string(text) + ".", "Name Not Found", 0};
  return {"No Symbols found beginning with " + std::string(text) + ".", "Symbol Not Found", 0};
}

// Each security gets its own lock section. The price file removal is not checked, and a failed row
// delete sets the result to 1 but the loop goes on to the remaining securities.
int DeleteSymbols(const std::vector<SecurityRecord>& securities, std::string* error) {
  int result = 0;
  for (SecurityRecord security : securities) {
    std::remove(MakePriceFilePath(security.ident).c_str());
    DatabaseLockGuard lock;
    LocalTableHandle local(&SecuritiesDb);
    if (cbdelete(nullptr, &local.handle, &security, kSetupSymIdentTag, error) != 0) result = 1;
  }
  // Runs once after all deletes, whether or not any of them failed.
  AdjustEvaluationDates();
  return result;
}

// A single lock covers every update. The caller's records take the new category before each write,
// and the first failure returns 1 with the earlier rows already updated.
int ChangeSymbolsProduct(std::vector<SecurityRecord>& securities, int32_t category, std::string* error) {
  DatabaseLockGuard lock;
  for (SecurityRecord& security : securities) {
    security.category = category;
    LocalTableHandle local(&SecuritiesDb);
    if (cbupdate(nullptr, &local.handle, &security, kSymCategoryField, kSetupSymIdentTag, error) != 0) return 1;
  }
  return 0;
}

std::string FormatVolumeFactor(double factor) {
  // A factor of 0 is shown as an empty field.
  if (factor == 0) return "";
  std::string text;
  FormatDecimal(factor, text, 1, 7);
  return text;
}

// Zero is accepted; only unreadable or negative text is refused.
DialogCheck CheckVolumeFactorText(std::string_view text, double* factor) {
  double value = 0;
  if (!ReadDialogNumber(text, value)) {
    return {"The Multiplication Factor entry is invalid.  Do you want to correct this now?",
            "Invalid Multiplication Factor", 1};
  }
  if (value < 0) {
    return {"The Multiplication Factor entry must be a positive value.  Do you want to correct this now?",
            "Invalid Multiplication Factor", 1};
  }
  *factor = value;
  return {};
}

// Returns 1 only when the factor differs from the current VolumeMultiplier, which it then
// replaces; an equal factor returns 0 and writes nothing.
int StoreVolumeFactor(double factor) {
  if (factor == VolumeMultiplier.load()) return 0;
  VolumeMultiplier = factor;
  // Best effort: a setting that cannot be stored reads back as before.
  (void)PutSettingDouble(&SecuritiesDb, SETTING_VOLUME_FACTOR, 0, factor);
  return 1;
}

double PageVolumeFactor(std::string_view text) {
  double value = 0;
  // Unreadable, zero or negative text all give 1.0.
  if (!ReadDialogNumber(text, value) || value <= 0) return 1.0;
  return value;
}

// A factor of 0 or less counts as 1. Typed 2500 with factor 1000 gives trunc(2.5) = 2, and the
// result is clamped to ±2147483647.
int32_t StoredVolume(int64_t typed, double factor) {
  const double stored = std::trunc(static_cast<double>(typed) / (factor > 0 ? factor : 1.0));
  return static_cast<int32_t>(std::clamp(stored, -2147483647.0, 2147483647.0));
}

// Multiplies back and rounds: a stored 2 with factor 1000 shows 2000, so the 500 truncated on
// storing is not recovered.
int64_t ShownVolume(int32_t stored, double factor) {
  return static_cast<int64_t>(std::llround(static_cast<double>(stored) * (factor > 0 ? factor : 1.0)));
}

// ---- Price Setup ----

const char* DateLabel(int dayFirst) { return dayFirst ? "DD/MM/YYYY" : "MM/DD/YYYY"; }

DialogCheck CheckPriceEntry(const PriceEntry& entry, bool isNew, int dayFirst, double factor,
                            const std::function<bool(int32_t)>& dateInUse, Prices& bar) {
  // Only a new bar's date is read and checked against dateInUse; an edited bar keeps the date it
  // already has.
  if (isNew) {
    int32_t date = 0;
    DialogCheck check = CheckEntryDate(entry.date, dayFirst, date);
    if (!check.Passed()) return check;
    if (dateInUse && dateInUse(date)) return {"The prices for the entered date already exist.", "Date In Use", 1};
    bar.date = date;
  }
  // Each text is bound to its bar field so one loop parses all four prices, with the field number
  // counting from 2 (Open) to 5 (Close). A refusal leaves the prices parsed before it already
  // written into `bar`.
  const struct {
    const std::string& text;
    double& value;
    const char* name;
  } prices[] = {{entry.open, bar.open, "Open"}, {entry.high, bar.high, "High"}, {entry.low, bar.low, "Low"},
                {entry.close, bar.close, "Close"}};
  int field = 2;
  for (const auto& price : prices) {
    // A price the price file cannot keep (1e300, 1e-7) is refused as a wrong entry.
    if (!ReadDialogNumber(price.text, price.value) || !FitsPriceRecord(price.value)) {
      return {std::string("The ") + price.name + " Price contains invalid characters.",
              std::string("Invalid ") + price.name + " Price", field};
    }
    ++field;
  }
  int64_t volume = 0;
  int64_t openInterest = 0;
  if (!ParseDigitsText(entry.volume, volume)) return {"The Volume contains invalid characters.", "Invalid Volume", 6};
  if (!ParseDigitsText(entry.openInterest, openInterest)) {
    return {"The Open Interest contains invalid characters.", "Invalid Open Interest", 7};
  }
  // Example: a new volume of 3000000000 with factor 10 stores 300000000 and passes, while the same
  // figure typed into an edited bar is refused because the typed value itself exceeds the limit.
  // Open interest gets no factor.
  const double stored = std::trunc(static_cast<double>(volume) / (factor > 0 ? factor : 1.0));
  // An edited volume is refused above the largest stored value as typed; a new one when what
  // would be stored does not fit, so that no bar is saved with a wrapped volume.
  if ((!isNew && volume > kMaxVolume) || stored > kMaxVolume || openInterest > kMaxVolume) {
    return {"The entered Volume exceeds the maximum value of 2147483647.  If a Volume Multiplication Factor is used, "
            "verify it is correct also.",
            "Volume Overflow", 6};
  }
  bar.volume = StoredVolume(volume, factor);
  bar.openInterest = static_cast<int32_t>(openInterest);
  return {};
}

// The reverse of CheckPriceEntry: prices with 5 decimals, and volume shown multiplied by the
// factor.
PriceEntry FormatPriceEntry(const Prices& bar, int dayFirst, double factor) {
  PriceEntry entry;
  entry.date = FormatDateInt(dayFirst, bar.date);
  entry.open = FormatFixed(bar.open, 5);
  entry.high = FormatFixed(bar.high, 5);
  entry.low = FormatFixed(bar.low, 5);
  entry.close = FormatFixed(bar.close, 5);
  entry.volume = std::to_string(ShownVolume(bar.volume, factor));
  entry.openInterest = std::to_string(bar.openInterest);
  return entry;
}

// ---- Fundamental Value Setup ----

DialogCheck CheckFundamentalEntry(std::string_view dateText, std::string_view name, std::string_view valueText,
                                  bool isNew, int dayFirst,
                                  const std::function<bool(int32_t, std::string_view)>& inUse,
                                  FundamentalEntry& entry) {
  // The date and name are read only for a new entry; an edit re-reads just the value. "CURRENT" in
  // any case stands for kCurrentFundamentalDate, and the name is trimmed before the empty check
  // and the inUse check on date plus name.
  if (isNew) {
    const std::string date = TrimBlanks(std::string(dateText));
    if (EqualsNoCase(date, "CURRENT")) {
      entry.date = kCurrentFundamentalDate;
    } else {
      DialogCheck check = CheckEntryDate(date, dayFirst, entry.date);
      if (!check.Passed()) return check;
    }
    entry.name = TrimBlanks(std::string(name));
    if (entry.name.empty()) return {"A Fundamental Name entry is required.", "Name Required", 2};
    if (inUse && inUse(entry.date, entry.name)) {
      return {"The Fundamental Value for the entered date already exists.", "In Use", 1};
    }
  }
  if (!ReadDialogNumber(valueText, entry.value)) return {"The Value contains invalid characters.", "Invalid Value", 3};
  return {};
}

// An existing ident is reused. Otherwise the name is stored to obtain a new ident, which is then
// added to the name cache. The result is 1 only when storing fails.
int FundamentalIdentForName(const std::string& name, int32_t& ident) {
  if (GetFundamentalIdent(name, ident) == 0) return 0;
  if (StoreFundamentalName(name, ident) != 0) return 1;
  CacheFundamentalName(ident, name);
  return 0;
}

// The names of table fnd in table order, read under one lock section.
std::vector<std::string> ListFundamentalNames() {
  std::vector<std::string> names;
  DatabaseLockGuard lock;
  FundamentalName row{};
  ForEachTableRow(&SecuritiesDb, TABLE_FND, &row, [&] {
    names.emplace_back(row.text);
    return true;
  });
  return names;
}

// Sorted through pointers so entries are not copied. Dates run newest first and names ascend
// within a date: (20210101 EPS), (20200101 PE), (20210101 Div) become Div, EPS, PE.
std::vector<FundamentalRecord> FundamentalRecordsForSave(const std::vector<FundamentalEntry>& entries) {
  std::vector<const FundamentalEntry*> sorted;
  for (const FundamentalEntry& entry : entries) sorted.push_back(&entry);
  std::stable_sort(sorted.begin(), sorted.end(), [](const FundamentalEntry* a, const FundamentalEntry* b) {
    return a->date != b->date ? a->date > b->date : a->name < b->name;
  });
  std::vector<FundamentalRecord> records;
  for (const FundamentalEntry* entry : sorted) records.push_back({entry->date, entry->ident, entry->value});
  return records;
}

std::string FundamentalDateText(int32_t date, int dayFirst) {
  return date == kCurrentFundamentalDate ? "CURRENT" : FormatDateInt(dayFirst, date);
}

// ---- Symbol Setup ----

DialogCheck CheckNewSymbolText(std::string_view symbol, bool inUse) {
  // The in-use refusal comes before the character check. The refused set is comma, semicolon, bar,
  // colon and double quote.
  if (inUse) return {"The entered symbol is already in use.", "Symbol In Use", 1};
  if (symbol.find_first_of(",;|:\"") != std::string_view::npos) {
    return {"Symbol Names cannot contain the following characters:\n\n     , ; | :", "Invalid Name", 1};
  }
  return {};
}

// The probe is upper-cased and truncated to the symbol field. A result of 0 from cbchain is taken
// as "a row with this symbol exists", and its error text is discarded.
bool SymbolInUse(std::string_view symbol) {
  SecurityRecord probe{};
  CopyText(probe.symbol, ToUpperAscii(symbol));
  DatabaseLockGuard lock;
  LocalTableHandle local(&SecuritiesDb);
  std::string ignored;
  return cbchain(nullptr, &local.handle, &probe, nullptr, kSymSymbolTag, &ignored) == 0;
}

DialogCheck CheckForexEntry(const ForexEntry& entry, const std::string& symbol, ForexPair& pair) {
  // Reset on every call, so a refusal leaves a pair holding only the symbol and whatever parsed
  // before it.
  pair = ForexPair{};
  CopyText(pair.pair, symbol);
  if (entry.tickChecked) {
    if (TrimBlanks(entry.tick).empty()) {
      return {"An entry is required in the Minimum Tick field.", "Missing Minimum Tick", 11};
    }
    double tick = 0;
    // The tick must satisfy 0 < tick ≤ 1: 0.0001 passes, 0 and 1.5 are refused.
    if (!ParsePairNumber(entry.tick, tick) || tick <= 0 || tick > 1) {
      return {"The Minimum Tick entry must be between 0 and 1.", "Invalid Minimum Tick", 11};
    }
    pair.pip = tick;
  }
  if (entry.spreadChecked) {
    if (TrimBlanks(entry.spread).empty()) {
      return {"An entry is required in the Custom Spread field.", "Missing Custom Spread", 12};
    }
    double spread = 0;
    // Any '.' is refused even when the value is whole, so "2" passes and "2.0" does not.
    if (!ParsePairNumber(entry.spread, spread) || spread <= 0 ||
        entry.spread.find('.') != std::string::npos) {
      return {"The Custom Spread entry must an integer identifying the number of ticks in the spread.",
              "Invalid Custom Spread", 12};
    }
    pair.spread = spread;
  }
  if (entry.marginChecked) {
    if (TrimBlanks(entry.margin).empty()) {
      return {"An entry is required in the Custom Margin field.", "Missing Custom Margin", 13};
    }
    double margin = 0;
    const bool number = ReadDialogNumber(entry.margin, margin);
    // The margin is a percentage stored as leverage 100 / margin: a margin of 2 stores 50.
    // Unreadable text gives leverage 0 and is therefore refused.
    pair.leverage = number ? SafeDivide(100.0, margin) : 0;
    // The leverage is what is stored: a margin whose leverage the field cannot keep is refused.
    if (pair.leverage <= 0 || !FitsNumberField(pair.leverage, kPairFieldWidth, kPairFieldDecimals)) {
      return {"The Custom Margin entry must greater than 0.", "Invalid Custom Margin", 13};
    }
  }
  // Unlike the three fields above, cost to carry has no checkbox and is always parsed.
  if (!ParsePairNumber(entry.costToCarry, pair.ctc)) {
    return {"The Cost To Carry entry is invalid.", "Invalid Cost To Carry", kCostToCarryField};
  }
  if (entry.customCurrencies) {
    // Custom currencies set inverse to 1 before base and quote are checked. Both must be exactly 3
    // characters after trimming and must differ without regard to case.
    pair.inverse = 1;
    const std::string base = TrimBlanks(entry.base);
    const std::string quote = TrimBlanks(entry.quote);
    if (base.size() != 3) return {"A 3-character currency is required in the Base Currency field.", "Invalid Base Currency", 14};
    if (quote.size() != 3) {
      return {"A 3-character currency is required in the Quote Currency field.", "Invalid Quote Currency", 15};
    }
    if (EqualsNoCase(base, quote)) return {"The Base and Quote currencies cannot be the same.", "Invalid Currency Pair", 14};
    CopyText(pair.basecur, base);
    CopyText(pair.quotecur, quote);
  }
  return {};
}

ForexEntry LoadForexEntry(const std::string& symbol) {
  ForexEntry entry;
  CachedForexPair cached{};
  LookupForexPair(symbol, cached);
  FormatDecimal(cached.pip, entry.tick, 1, 6);
  // The tick box reflects whether the pip came from the table, not merely whether a pip is known.
  entry.tickChecked = cached.pipFromTable != 0;
  entry.spreadChecked = cached.spread != 0;
  FormatDoubleCompact(cached.spread, entry.spread);
  entry.marginChecked = cached.leverage != 0;
  // The margin text is 100 / leverage: leverage 50 shows "2".
  FormatDoubleCompact(SafeDivide(100.0, cached.leverage), entry.margin);
  FormatDoubleCompact(cached.ctc, entry.costToCarry);
  char base[16] = {};
  char quote[16] = {};
  if (LookupCurrencyPair(symbol, base, quote) == 1) {
    entry.customCurrencies = true;
    entry.base = base;
    entry.quote = quote;
  } else {
    // A symbol without the layout leaves both texts empty.
    (void)ExtractForexCurrencies(symbol, entry.base, entry.quote, "", "USD");
  }
  return entry;
}

// The row is written unless the tick box is off and pip, leverage, spread and cost to carry all
// equal the cached values. A failed upsert returns 1 and drops its error text.
int SaveForexPair(const ForexPair& pair, bool tickChecked) {
  CachedForexPair cached{};
  LookupForexPair(pair.pair, cached);
  const bool same = !tickChecked && pair.pip == cached.pip && pair.leverage == cached.leverage &&
                    pair.spread == cached.spread && pair.ctc == cached.ctc;
  if (!same) {
    ForexPair row = pair;
    DatabaseLockGuard lock;
    LocalTableHandle local(&SecuritiesDb);
    std::string error;
    if (cbupsert(nullptr, &local.handle, &row, &error) != 0) return 1;
  }
  // The pair cache is reloaded only after a write, outside the lock section; the currency pair
  // cache is reloaded on every successful call.
  if (!same) LoadForexPairCache();
  LoadCurrencyPairCache();
  return 0;
}

// Codes 1 to 10 print the date in dialog form and only code 8 uses gapDays. Code 11 and unknown
// codes print the raw date digits instead.
std::string PriceErrorText(int32_t code, int32_t date, int32_t gapDays, int dayFirst) {
  const std::string when = FormatDateInt(dayFirst, date);
  switch (code) {
    case 1: return "A date is out-of-sequence on " + when;
    case 2: return "A duplicate price record was found for date " + when;
    case 3: return "A Close Price of zero was found on date " + when;
    case 4: return "There is an Excessive Open Price difference on date " + when;
    case 5: return "There is an Excessive High Price difference on date " + when;
    case 6: return "There is an Excessive Low Price difference on date " + when;
    case 7: return "There is an Excessive Close Price difference on date " + when;
    case 8: return "There is an Excessive number of Missing Days (" + std::to_string(gapDays) + ") on date " + when;
    case 9: return "The Low Price is not at the low on date " + when;
    case 10: return "The High Price is not at the high on date " + when;
    case 11: return "Invalid date encountered: " + std::to_string(date);
    default: return "Undefined error on date " + std::to_string(date);
  }
}

// Counts trailing bars dated on or after firstAppendedDate, never counting the first bar, and caps
// the result at PRICE_MAX_APPENDED. With five bars and the fourth bar's date, the count is 2; a
// date of 0 means none.
int32_t AppendedCountForSave(const std::vector<Prices>& bars, int32_t firstAppendedDate) {
  if (firstAppendedDate == 0) return 0;
  int32_t count = 0;
  for (size_t i = bars.size(); i > 1 && bars[i - 1].date >= firstAppendedDate; --i) ++count;
  return std::min(count, PRICE_MAX_APPENDED);
}

// The reverse of AppendedCountForSave: with five bars and appended 2 it returns the fourth bar's
// date. An appended count larger than the number of bars gives the first bar's date.
int32_t FirstAppendedDate(const std::vector<Prices>& bars, int32_t appended) {
  if (appended <= 0 || bars.empty()) return 0;
  const size_t n = std::min(bars.size(), static_cast<size_t>(appended));
  return bars[bars.size() - n].date;
}

DialogCheck SaveSymbolSetup(SymbolSave& save, int dayFirst, const std::function<bool(const DialogCheck&)>& confirmExcluded,
                            int32_t* errorDate) {
  SecurityRecord& security = save.security;
  const bool excluded = security.exclude[0] == 'Y';
  std::vector<Prices>& bars = save.bars;
  int32_t count = static_cast<int32_t>(bars.size());
  int32_t code = 0, date = 0, gap = 0;
  // ValidatePriceBars may lower `count`, and the bars are cut to match. An empty list is not
  // validated and saves with dates 0.
  if (count > 0) ValidatePriceBars(bars.data(), &count, &code, &date, &gap);
  bars.resize(static_cast<size_t>(std::max(count, 0)));
  if (code != 0) {
    if (errorDate) *errorDate = date;
    DialogCheck finding{PriceErrorText(code, date, gap, dayFirst), "Price Error", 0};
    // A finding stops the save unless the security is excluded and confirmExcluded accepts it;
    // errorDate receives the date of the finding either way.
    if (!excluded || !confirmExcluded || !confirmExcluded(finding)) return finding;
  }
  const bool isNew = security.ident == 0;
  if (isNew) {
    DialogCheck check = CheckNewSymbolText(security.symbol, SymbolInUse(security.symbol));
    if (!check.Passed()) return check;
  }
  security.firstdate = bars.empty() ? 0 : bars.front().date;
  security.lastdate = bars.empty() ? 0 : bars.back().date;
  security.totdays = static_cast<int32_t>(bars.size());
  {
    DatabaseLockGuard lock;
    LocalTableHandle local(&SecuritiesDb);
    std::string error;
    // A new row is inserted before the price file is written, because the file is keyed by the new
    // ident. A failure after the insert returns with that ident still set in `save`.
    if (isNew) {
      security.ident = NextFreeSecuritiesIdent<SecurityRecord>(COUNTER_SYMBOL, kSetupSymIdentTag);
      if (cbinsert(nullptr, &local.handle, &security, &error) != 0) {
        security.ident = 0;
        return {error, "Database Error", 0};
      }
    }
  }
  if (WritePriceFile(nullptr, security.ident, security.symbol, bars.data(), static_cast<int>(bars.size()),
                     AppendedCountForSave(bars, save.firstAppendedDate)) != 0) {
    return {"The price file could not be written.", "File Error", 0};
  }
  // An existing row is updated only after its price file is written, so its first date, last date
  // and day count describe the file on disk.
  if (!isNew) {
    DatabaseLockGuard lock;
    LocalTableHandle local(&SecuritiesDb);
    std::string error;
    if (cbupdate(nullptr, &local.handle, &security, nullptr, kSetupSymIdentTag, &error) != 0) {
      return {error, "Database Error", 0};
    }
  }
  AdjustEvaluationDates();
  const std::string path = FundamentalFilePath(PricesPath, security.ident);
  if (WriteFundamentalFile(path, save.fundamentals.data(), save.fundamentals.size()) != 0) {
    return {"Unable to write fundamentals file: " + path, "File Error", 0};
  }
  return {};
}

int ReadSymbolBars(int32_t ident, std::vector<Prices>& bars, int32_t* appended) {
  // Sized from CountPriceBars and then cut to the number actually read. A negative read clears the
  // bars and returns 1, and an empty file returns 0 without reading, with appended 0.
  bars.assign(static_cast<size_t>(CountPriceBars(ident)), Prices{});
  PriceFileHeader header{};
  if (appended) *appended = 0;
  if (bars.empty()) return 0;
  const int read = ReadPriceFile(nullptr, ident, &header, bars.data(), static_cast<int>(bars.size()), PERIOD_DAILY, nullptr);
  if (read < 0) {
    bars.clear();
    return 1;
  }
  bars.resize(static_cast<size_t>(read));
  if (appended) *appended = PriceFileAppendedCount(header);
  return 0;
}

std::vector<FundamentalEntry> ReadSymbolFundamentals(int32_t ident) {
  std::vector<FundamentalEntry> entries;
  for (const FundamentalRecord& record : ReadFundamentalRecords(FundamentalFilePath(PricesPath, ident))) {
    FundamentalEntry entry;
    // Records whose fundamental ident has no stored name are left out.
    if (GetFundamentalName(record.fundIdent, entry.name) != 0) continue;
    entry.date = record.date;
    entry.ident = record.fundIdent;
    entry.value = record.value;
    entries.push_back(entry);
  }
  return entries;
}

}  // namespace mv
