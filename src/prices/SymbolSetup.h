// The logic of the symbol dialogs: the Symbols Listing (filter, sort, search, delete, product
// change, the volume multiplication factor), the Symbol Setup (new-symbol checks, forex
// settings, the price checks before a save, the appended count, the save itself) and the
// entries of the price and fundamental value pages. The dialogs in ui/ only show these.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Fundamentals.h"
#include "db/SecuritiesRecords.h"
#include "db/SettingCatalogue.h"
#include "db/SystemRecords.h"
#include "prices/DialogCheck.h"
#include "prices/PriceFile.h"

namespace mv {

// Identity counters of the securities database.
constexpr int32_t COUNTER_SYMBOL = 24;

// Products (the category of a security).
constexpr const char* kProductTexts[] = {"Stock", "Index", "Mutual Fund", "Future", "Forex"};
constexpr int32_t PRODUCT_FOREX = 5;

// ---- Symbols Listing ----

// One security of the listing with the mark of its fundamentals file.
struct SymbolListRow {
  SecurityRecord security{};
  bool hasFundamentals = false;
};

// Filter values: 0 all, 1 to 5 a category, a negative value minus an exchange ident.
constexpr const char* kSymbolFilterTexts[] = {"Show All",        "All Equities", "All Indexes",
                                              "All Mutual Funds", "All Futures",  "All Forex"};
enum SymbolSort { kSortSymbol = 0, kSortName, kSortFirstDate, kSortLastDate, kSortExcluded };
constexpr const char* kSymbolSortTexts[] = {"Symbol", "Name", "First Date", "Last Date", "Excluded"};

// Every security of the securities database, marked when its fundamentals file exists.
std::vector<SymbolListRow> LoadSymbolListRows();
// The positions of the rows that pass the filter, in the order of the sort's key.
std::vector<size_t> FilterSymbolRows(const std::vector<SymbolListRow>& rows, int32_t filter, int sort);
// "Go": by symbol, the first row equal without regard to case, else the first beginning with the
// text (with regard to case); by name, both without regard to case. A miss gives the refusal.
DialogCheck FindSymbolRow(const std::vector<SymbolListRow>& rows, const std::vector<size_t>& visible,
                          std::string_view text, bool byName, int* position);
// Deletes each security's price file and sym row (its fundamentals and sector memberships stay),
// then refreshes the evaluation dates. 0, or 1 when a row could not be deleted.
[[nodiscard]] int DeleteSymbols(const std::vector<SecurityRecord>& securities, std::string* error);
// Sets the category of each security in its sym row. 0 or 1.
int ChangeSymbolsProduct(std::vector<SecurityRecord>& securities, int32_t category, std::string* error);

// The factor as the listing shows it: up to 7 decimals, empty for 0.
std::string FormatVolumeFactor(double factor);
// The closing check of the factor text: a number not below 0 (empty counts as 0).
DialogCheck CheckVolumeFactorText(std::string_view text, double* factor);
// Stores a changed factor as setting 29 and in VolumeMultiplier. 1 when it changed.
int StoreVolumeFactor(double factor);

// ---- Volumes on the price pages ----

// The factor the pages use: the listing's text, where 0 or less, or no number, counts as 1.
double PageVolumeFactor(std::string_view text);
// The stored volume of a typed one (truncated) and the shown volume of a stored one.
int32_t StoredVolume(int64_t typed, double factor);
int64_t ShownVolume(int32_t stored, double factor);

// ---- Price Setup ----

// The typed fields of a bar.
struct PriceEntry {
  std::string date, open, high, low, close, volume, openInterest;
};
// Checks the fields in the dialog's order and fills `bar`. `isNew` checks the date (and asks
// `dateInUse`); an edited bar keeps `bar.date`. Fields: 1 date ... 7 open interest.
DialogCheck CheckPriceEntry(const PriceEntry& entry, bool isNew, int dayFirst, double factor,
                            const std::function<bool(int32_t)>& dateInUse, Prices& bar);
// The fields of a bar as the Price Setup shows them.
PriceEntry FormatPriceEntry(const Prices& bar, int dayFirst, double factor);
// "MM/DD/YYYY" or "DD/MM/YYYY".
const char* DateLabel(int dayFirst);

// ---- Fundamental Value Setup ----

struct FundamentalEntry {
  int32_t date = 0;  // 99999999 for "CURRENT"
  int32_t ident = 0;  // the fundamental's
  std::string name;
  double value = 0;
};
// Checks a new value (date, name, unique date and name, value) or, with `isNew` false, only the
// value. Fields: 1 date, 2 name, 3 value.
DialogCheck CheckFundamentalEntry(std::string_view dateText, std::string_view name, std::string_view valueText,
                                  bool isNew, int dayFirst,
                                  const std::function<bool(int32_t, std::string_view)>& inUse,
                                  FundamentalEntry& entry);
// The ident of a fundamental name; a name not yet in fnd is stored there with a new ident and
// cached. 0, or 1 when it could not be stored.
[[nodiscard]] int FundamentalIdentForName(const std::string& name, int32_t& ident);
// Every fundamental name of fnd, in table order.
std::vector<std::string> ListFundamentalNames();
// The page's values as the fundamentals file stores them: descending date, then name.
std::vector<FundamentalRecord> FundamentalRecordsForSave(const std::vector<FundamentalEntry>& entries);
// "CURRENT" for 99999999, else the date in the user's order.
std::string FundamentalDateText(int32_t date, int dayFirst);

// ---- Symbol Setup ----

// The check of a new symbol's text. Field 1.
DialogCheck CheckNewSymbolText(std::string_view symbol, bool inUse);
// True when sym has a security of this symbol, without regard to case.
bool SymbolInUse(std::string_view symbol);

// The Forex fields as typed: each "Check to Edit" box and its text.
struct ForexEntry {
  bool tickChecked = false, spreadChecked = false, marginChecked = false, customCurrencies = false;
  std::string tick, spread, margin, costToCarry, base, quote;
};
// Checks the settings in order and fills the pip row (pair = `symbol`). Fields: 11 tick,
// 12 spread, 13 margin, 14 base, 15 quote, 16 cost to carry. A number the row's field cannot
// keep (past its width, or a non-zero value its six decimals would store as 0) is refused.
constexpr int kCostToCarryField = 16;
DialogCheck CheckForexEntry(const ForexEntry& entry, const std::string& symbol, ForexPair& pair);
// The opening values of the Forex fields for a symbol.
ForexEntry LoadForexEntry(const std::string& symbol);
// Writes the pip row unless it matches the cached values, then reloads the forex caches.
int SaveForexPair(const ForexPair& pair, bool tickChecked);

// A finding of the price checks as the Symbol Setup words it.
std::string PriceErrorText(int32_t code, int32_t date, int32_t gapDays, int dayFirst);

// The appended count for the save: the bars at the end, not counting the first bar, dated on or
// after the remembered first appended date (0 when there is none).
int32_t AppendedCountForSave(const std::vector<Prices>& bars, int32_t firstAppendedDate);
// The first date of the last `appended` bars, 0 when none were appended.
int32_t FirstAppendedDate(const std::vector<Prices>& bars, int32_t appended);

// What OK of the Symbol Setup saves.
struct SymbolSave {
  SecurityRecord security{};  // ident 0 for a new symbol
  std::vector<Prices> bars;   // ascending
  int32_t firstAppendedDate = 0;
  std::vector<FundamentalRecord> fundamentals;  // descending date
};
// The save: the price checks (an excluded symbol may be saved after `confirmExcluded`; the date
// of a finding goes to `errorDate`), the new symbol's checks and row, the price file, the sym row,
// the evaluation dates and the fundamentals file. `save.security` receives the stored row.
DialogCheck SaveSymbolSetup(SymbolSave& save, int dayFirst, const std::function<bool(const DialogCheck&)>& confirmExcluded,
                            int32_t* errorDate);
// The symbol's bars read daily; 1 when the price file could not be read.
int ReadSymbolBars(int32_t ident, std::vector<Prices>& bars, int32_t* appended);
// The symbol's fundamental values whose fundamental has a name.
std::vector<FundamentalEntry> ReadSymbolFundamentals(int32_t ident);

}  // namespace mv
