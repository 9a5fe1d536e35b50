/*
 * Checks, loads and saves the entries of the trade settings dialog's four tabs.
 * ReadTradeSettingsEntries builds the dialog's text entries from the settings table and a
 * TradeSettings block. The Validate functions check those entries tab by tab and return the first
 * refusal, naming the tab, product page and field to focus. SaveTradeSettingsEntries validates
 * again, then writes every tab through one SaveWriter batch under the database lock, filling a
 * fresh TradeSettings block as it goes. Only when every write succeeds does that block replace the
 * caller's, with sector limits reloaded and, if the account currency or symbol layout changed,
 * currency prices too; a failed write is undone where it can be and reported like a refused entry.
 */
#include "run/TradeSettingsForm.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

#include "core/Dates.h"
#include "core/FixedText.h"
#include "core/Numbers.h"
#include "core/Strings.h"
#include "db/CombinationCounts.h"
#include "db/LocalHandle.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/SecuritiesRecords.h"
#include "db/Settings.h"
#include "db/SettingsBatch.h"
#include "run/CurrencyRates.h"
#include "run/ResultsLoop.h"
#include "run/SearchRun.h"
#include "run/SymbolLists.h"
#include "run/TradeSettings.h"

namespace mv {

// Builds the list of filterable measures once, on first call, from the fixed number list. Every
// later call returns a view of that same static vector. ReadTradeSettingsEntries keeps a stored
// filter row only if its translated field is among these codes.
std::span<const FilterMeasure> FilterMeasures() {
  static constexpr int32_t kNumbers[] = {1,  2,  3,  4,  5,  6,  8,  9,  7,  10, 28, 17, 22,
                                         23, 25, 26, 24, 33, 14, 15, 16, 32, 34, 35, 36, 47};
  static const std::vector<FilterMeasure> measures = ResultColumnsOf(kNumbers);
  return measures;
}

// Translates a field code read from a stored filter row before it is matched against
// FilterMeasures. Five stored codes are replaced by others and every other code passes through
// unchanged, so 22 comes back as 90 while 5 comes back as 5.
int32_t FilterMeasureField(int32_t storedField) {
  switch (storedField) {
    case 22: return 90;
    case 26: return 91;
    case 30: return 92;
    case 34: return 93;
    case 38: return 94;
    default: return storedField;
  }
}

namespace {

// A setting's text (svalue of table cfg) and the most decimals the dialog writes into it.
constexpr int kSettingTextWidth = 254;
constexpr int kSettingDecimals = 6;

constexpr int kSymSymbolTag = 1;  // table sym's tag on UPPER(symbol)

// The messages name the forex kind "Currency".
constexpr const char* kMessageProductNames[kSecurityKinds] = {"Stocks", "Mutual Funds", "Futures", "Currency"};

// Takes the text by value, so the caller's string is untouched. Only spaces are removed: a
// trailing tab stays, and it still makes a number text fail IsNotANumber.
std::string TrimTrailingBlanks(std::string text) {
  TrimTrailingChar(text, ' ');
  return text;
}

// A refusal in the making: the first Refuse wins, later ones are ignored.
struct Checker {
  // The refusal being built; it stays in its passing state until the first Refuse.
  TradeSettingsRefusal result;
  // The tab every refusal of this checker names; it is set when the checker is made.
  int tab;
  // The product page a refusal names, -1 for checks outside the product pages; CheckProduct sets
  // it before checking each page.
  int product = -1;

  // Always returns true, so callers can write `return c.Refuse(...)` to stop. Once result no
  // longer passes, later calls change nothing, so the first refused field stays the one that is
  // focused.
  bool Refuse(int field, std::string text, const char* caption) {
    if (!result.Passed()) return true;
    result.text = std::move(text);
    result.title = caption;
    result.field = field;
    result.tab = tab;
    result.product = product;
    return true;
  }
  bool Failed() const { return !result.Passed(); }
};

// Puts the product name in place of the first "%s" only. A text without "%s" comes back unchanged,
// which lets the rules that name no product use the same path with an empty name.
std::string Replace(std::string text, std::string_view product) {
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, product);
  return text;
}

// A number field with its three tests: empty (only where an entry is required), not a number,
// and outside [low, high]. The texts say "%s" where the product's name goes.
struct NumberRule {
  // The dialog field that is focused when this rule refuses.
  int field;
  const char* missingText;  // null: an empty text is 0
  const char* missingCaption;
  const char* invalidText;
  const char* rangeText;
  const char* caption;
  // The bounds are inclusive: a value equal to low or high passes.
  double low;
  double high;
};

// Returns true when it refused. The tests run in a fixed order: required-but-empty, then not a
// number or too many decimals, then range. An empty optional entry therefore reads as 0 and meets
// the range test as 0: an empty Spread gives 0, which lies inside [0, kNoLimit] and passes.
bool CheckNumber(Checker& c, std::string_view text, const NumberRule& rule, std::string_view product = {}) {
  if (rule.missingText && text.empty()) {
    return c.Refuse(rule.field, Replace(rule.missingText, product), rule.missingCaption);
  }
  // The numbers of these pages are stored with at most six decimals: a value those would turn
  // into 0 is refused as one that does not fit, not stored as 0 without a word.
  if (IsNotANumber(text) || !KeepsItsDecimals(NumberOfText(text), kSettingDecimals)) {
    return c.Refuse(rule.field, Replace(rule.invalidText, product), rule.caption);
  }
  // IsNotANumber has already passed, so this is the typed value, with a '+' sign allowed.
  const double value = NumberOfText(text);
  if (value < rule.low || value > rule.high) {
    return c.Refuse(rule.field, Replace(rule.rangeText, product), rule.caption);
  }
  return false;
}

// Tests the bounds inclusively against the value ParseInt64 gives for the text, so "10000" against
// 0..9999 is outside.
bool OutsideInt(std::string_view text, int64_t low, int64_t high) {
  const int64_t value = ParseInt64(text);
  return value < low || value > high;
}

// An entry that must name a security: at most 25 characters read, upper case, trailing blanks
// removed; an empty entry names none and passes.
bool SymbolMissing(std::string_view entry, const SymbolLookup& lookup) {
  // The entry is cut to 25 characters before trimming, so a longer entry is looked up by its first
  // 25 characters.
  std::string symbol(entry.substr(0, 25));
  TrimTrailingChar(symbol, ' ');
  if (symbol.empty()) return false;
  // The lookup receives the upper-case symbol; a symbol it cannot find counts as missing.
  return !lookup(ToUpperAscii(symbol));
}

// The upper bound for rules that set only a lower limit. It is close to the largest double, so in
// practice only the low bound can refuse.
constexpr double kNoLimit = 1e308;

}  // namespace

// Returns 1 when the text is not a number and 0 when it is. Leading blanks and tabs are skipped,
// and std::from_chars must use up the rest, so trailing blanks or letters fail. Empty text counts
// as a number, while text of only blanks does not.
int IsNotANumber(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  if (at == text.size()) return text.empty() ? 0 : 1;
  // std::from_chars accepts no leading '+', so one '+' is stepped over here. It is kept when a '-'
  // follows, so "+-5" fails, and a lone "+" fails too.
  if (text[at] == '+' && at + 1 < text.size() && text[at + 1] != '-') ++at;
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data() + at, text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return 1;
  // Every number of the dialog is kept as text in a setting: one that text cannot hold (1e308
  // written with its decimals) is no number for it.
  return FitsFieldWidth(value, kSettingTextWidth, kSettingDecimals) ? 0 : 1;
}

double NumberOfText(std::string_view text) {
  // Invalid text yields 0. So does empty text, because from_chars finds nothing and value stays 0.
  if (IsNotANumber(text)) return 0;
  size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  // Unlike IsNotANumber, this steps over '+' without looking ahead; "+-" was already refused
  // above.
  if (at < text.size() && text[at] == '+') ++at;
  double value = 0;
  std::from_chars(text.data() + at, text.data() + text.size(), value);
  return value;
}

// The same text as the range message of kExitCommissionRule, for callers that refuse a negative
// exit commission themselves.
std::string NegativeExitCommissionText(std::string_view product) {
  return Replace("The Exit Commission for %s cannot be a negative value.", product);
}

// Returns true only when table sym holds the symbol. Empty symbols, and symbols too long to fit
// the record's symbol field with its terminator, are refused before any database access.
bool SymbolInSecurities(std::string_view symbol) {
  SecurityRecord security{};
  if (symbol.empty() || symbol.size() >= sizeof security.symbol) return false;
  CopyFixedText(security.symbol, ToUpperAscii(symbol));
  LockedLocalHandle local(&SecuritiesDb);
  // A securities database without table sym finds nothing.
  if (!local.Has(TABLE_SYM)) return false;
  std::string error;
  // A 0 result from cbchain with the UPPER(symbol) tag is taken as found; the error text is not
  // used.
  return cbchain(nullptr, local.get(), &security, nullptr, kSymSymbolTag, &error) == 0;
}

// Checks the General tab in its on-screen order and stops at the first problem. Dates parse to day
// numbers, where 0 means missing or invalid.
TradeSettingsRefusal ValidateEvaluationPeriod(const GeneralEntries& page, const SymbolLookup& lookup) {
  Checker c{{}, TRADE_TAB_GENERAL};
  const DayNumber start = ParseDateTextToDayNumber(TrimTrailingBlanks(page.startDate));
  if (start == 0) {
    c.Refuse(TRADE_FIELD_START_DATE, "The entered 'Start Date' is missing or invalid.", "Invalid Date");
    return c.result;
  }
  const DayNumber end = ParseDateTextToDayNumber(TrimTrailingBlanks(page.endDate));
  if (end == 0) {
    c.Refuse(TRADE_FIELD_END_DATE, "The entered 'End Date' is missing or invalid.", "Invalid Date");
    return c.result;
  }
  // Equal dates pass, giving a one-day period.
  if (end < start) {
    c.Refuse(TRADE_FIELD_END_DATE, "The End Date must be after the Start Date", "Invalid Date");
    return c.result;
  }
  const std::string leadUpText = TrimTrailingBlanks(page.leadUpDays);
  if (OutsideInt(leadUpText, 0, 9999)) {
    c.Refuse(TRADE_FIELD_LEAD_UP_DAYS, "The Lead-Up Days must be between 0 and 9999.", "Invalid Lead-Up Days");
    return c.result;
  }
  const int64_t leadUp = ParseInt64(leadUpText);
  // Counts the days inclusively and adds the lead-up days. Start day 1000, end day 1009 and 5
  // lead-up days give 5 + 1009 - 1000 + 1 = 15, which is compared with kLongestEvaluationDays. The
  // sum is widened to int64 before adding, and the refusal focuses Start Date.
  if (leadUp + static_cast<int64_t>(end) - start + 1 > kLongestEvaluationDays) {
    c.Refuse(TRADE_FIELD_START_DATE, "The Evaluation Period, including Lead-Up Days, cannot exceed 25 years.",
             "Invalid Evaluation Period");
    return c.result;
  }
  // Each of the three index symbols is optional. The first one the lookup cannot find is refused,
  // with its number in both the text and the caption.
  for (int i = 0; i < 3; ++i) {
    if (SymbolMissing(page.indexSymbol[i], lookup)) {
      const std::string n = std::to_string(i + 1);
      c.Refuse(TRADE_FIELD_INDEX1 + i,
               "The symbol for the $Index" + n + " macro was not found in the Symbols database.",
               ("Invalid $Index" + n + " Macro").c_str());
      return c.result;
    }
  }
  // This is the last check, so it needs no early return.
  if (OutsideInt(TrimTrailingBlanks(page.removeBestWorst), 0, 999)) {
    c.Refuse(TRADE_FIELD_REMOVE_BEST_WORST, "The Remove Best/Worst Trades entry must be between 0 and 999.",
             "Invalid Remove Best/Worst");
  }
  return c.result;
}

// A row whose field is 0 is unused, and its value is not checked. A chosen row's value must be a
// number, and empty counts as 0.
TradeSettingsRefusal ValidateFilterSettings(const FilterEntries& page) {
  Checker c{{}, TRADE_TAB_FILTERS};
  for (int row = 0; row < kFilterRows; ++row) {
    if (page.rows[row].field != 0 && IsNotANumber(page.rows[row].value)) {
      c.Refuse(TRADE_FIELD_FILTER_VALUE + row, "The Filter Value contains an invalid number.", "Invalid Number");
      return c.result;
    }
  }
  // At most one of the two counts is refused: the maximum is checked only once the minimum passes.
  if (OutsideInt(page.minimumSymbols, 0, 9999)) {
    c.Refuse(TRADE_FIELD_MIN_SYMBOL_COUNT, "The Minimum Symbol Count must be between 0 and 9999.",
             "Invalid Minimum Symbol Count");
  } else if (OutsideInt(page.maximumSymbols, 0, 9999)) {
    c.Refuse(TRADE_FIELD_MAX_SYMBOL_COUNT, "The Maximum Symbol Count must be between 0 and 9999.",
             "Invalid Maximum Symbol Count");
  }
  return c.result;
}

namespace {

// Required and at least 1; ValidateTradeAmounts checks it only when Maintain Beginning Equity is
// on.
constexpr NumberRule kBeginningEquityRule{TRADE_FIELD_BEGINNING_EQUITY,
                                          "A Beginning Equity entry is required.",
                                          "Missing Beginning Equity",
                                          "The Beginning Equity is invalid.",
                                          "The Beginning Equity must be at least 1.",
                                          "Invalid Beginning Equity",
                                          1,
                                          kNoLimit};
// ValidateTradeAmounts checks this only when Maintain Beginning Equity is off.
constexpr NumberRule kTradeAmountRule{TRADE_FIELD_TRADE_AMOUNT,
                                      "A Trade Amount entry is required.",
                                      "Missing Trade Amount",
                                      "The Trade Amount is invalid.",
                                      "The Trade Amount must be at least 1.",
                                      "Invalid Trade Amount",
                                      1,
                                      kNoLimit};
constexpr NumberRule kPercentRule{TRADE_FIELD_PERCENT_OF_EQUITY,
                                  "A Percentage of Portfolio Equity entry is required.",
                                  "Missing Percentage Amount",
                                  "The Percentage of Portfolio Equity is invalid.",
                                  "The Percentage of Portfolio Equity must be between 1 and 100.",
                                  "Invalid Percentage Amount",
                                  1,
                                  100};
// Optional: an empty entry reads as 0, which passes.
constexpr NumberRule kMoneyMarketRule{TRADE_FIELD_MONEY_MARKET_RATE, nullptr, nullptr,
                                      "The Money Market Rate is invalid.",
                                      "The Money Market Rate must be between 0 and 100.",
                                      "Invalid Money Market Rate", 0, 100};

// The costs of every product page, "%s" the product's name.
constexpr NumberRule kSpreadRule{TRADE_FIELD_SPREAD, nullptr, nullptr, "The Spread Size for %s is invalid.",
                                 "The Spread Size for %s cannot be a negative value.", "Invalid Spread Size",
                                 0, kNoLimit};
constexpr NumberRule kSlippageRule{TRADE_FIELD_SLIPPAGE, nullptr, nullptr, "The Slippage for %s is invalid.",
                                   "The Slippage for %s cannot be a negative value.", "Invalid Slippage",
                                   0, kNoLimit};
constexpr NumberRule kEntryCommissionRule{TRADE_FIELD_ENTRY_COMMISSION, nullptr, nullptr,
                                          "The Entry Commission for %s is invalid.",
                                          "The Entry Commission for %s cannot be a negative value.",
                                          "Invalid Entry Commission", 0, kNoLimit};
constexpr NumberRule kExitCommissionRule{TRADE_FIELD_EXIT_COMMISSION, nullptr, nullptr,
                                         "The Exit Commission for %s is invalid.",
                                         "The Exit Commission for %s cannot be a negative value.",
                                         "Invalid Exit Commission", 0, kNoLimit};

// The order must match the texts array in CheckProduct: long initial, long maintenance, short
// initial, short maintenance, debit interest. The short rates run from 101 to 200, while the long
// rates run from 1 to 100.
constexpr NumberRule kStockMarginRules[] = {
    {TRADE_FIELD_LONG_INITIAL, "A Long Initial Margin Rate for Stocks is required.", "Missing Long Initial",
     "The Long Initial Margin Rate for Stocks is invalid.",
     "The Long Initial Margin Rate for Stocks must be between 1 and 100.", "Invalid Long Initial", 1, 100},
    {TRADE_FIELD_LONG_MAINTENANCE, "A Long Maintenance Margin Rate for Stocks is required.",
     "Missing Long Maintenance", "The Long Maintenance Margin Rate for Stocks is invalid.",
     "The Long Maintenance Margin Rate for Stocks must be between 1 and 100.", "Invalid Long Maintenance", 1, 100},
    {TRADE_FIELD_SHORT_INITIAL, "A Short Initial Margin Rate for Stocks is required.", "Missing Short Initial",
     "The Short Initial Margin Rate for Stocks is invalid.",
     "The Short Initial Margin Rate for Stocks must be between 101 and 200.", "Invalid Short Initial", 101, 200},
    {TRADE_FIELD_SHORT_MAINTENANCE, "A Short Maintenance Margin Rate for Stocks is required.",
     "Missing Short Maintenance", "The Short Maintenance Margin Rate for Stocks is invalid.",
     "The Short Maintenance Margin Rate for Stocks must be between 101 and 200.", "Invalid Short Maintenance", 101,
     200},
    {TRADE_FIELD_DEBIT_INTEREST, nullptr, nullptr, "The Margin Rate for Stocks is invalid.",
     "The Margin Rate for Stocks must be between 0 and 100.", "Invalid Margin Rate", 0, 100},
};

// The order matches the texts array in CheckProduct's futures branch: margin credit, OTE credit,
// OTE debit.
constexpr NumberRule kFuturesRateRules[] = {
    {TRADE_FIELD_MARGIN_CREDIT_INTEREST, nullptr, nullptr, "The Credit Interest on Margin for Futures is invalid.",
     "The Credit Interest on Margin for Futures must be between 0 and 100.", "Invalid Credit Interest on Margin", 0,
     100},
    {TRADE_FIELD_OTE_CREDIT_INTEREST, nullptr, nullptr, "The Credit Interest on OTE for Futures is invalid.",
     "The Credit Interest on OTE for Futures must be between 0 and 100.", "Invalid Credit Interest on OTE", 0, 100},
    {TRADE_FIELD_OTE_DEBIT_INTEREST, nullptr, nullptr, "The Debit Interest on OTE for Futures is invalid.",
     "The Debit Interest on OTE for Futures must be between 0 and 100.", "Invalid Debit Interest on OTE", 0, 100},
};

// The integer tests are textual: any '.' refuses, so "2.0" is refused while "2" passes.
bool HasPoint(std::string_view text) { return text.find('.') != std::string_view::npos; }

// Checks the forex page's own entries after its costs, and returns true on the first refusal.
bool CheckForex(Checker& c, const ProductEntries& p) {
  const std::string currency = TrimTrailingBlanks(p.accountCurrency);
  if (currency.empty()) {
    return c.Refuse(TRADE_FIELD_ACCOUNT_CURRENCY, "An entry is required in the Account Currency.",
                    "Missing Account Currency");
  }
  // The length is counted in bytes after trailing blanks are removed.
  if (currency.size() != 3) {
    return c.Refuse(TRADE_FIELD_ACCOUNT_CURRENCY, "The Account Currency must be 3 characters in length.",
                    "Invalid Account Currency");
  }
  const std::string layout = TrimTrailingBlanks(p.symbolLayout);
  // An empty layout is allowed; a non-empty one must contain "BBB" somewhere.
  if (!layout.empty() && layout.find("BBB") == std::string::npos) {
    return c.Refuse(TRADE_FIELD_SYMBOL_LAYOUT,
                    "The string 'BBB' is required in the layout to identify the placement of the Base Currency.  "
                    "See the Help for more information.",
                    "Missing Base Currency Identifier");
  }
  if (IsNotANumber(p.margin)) {
    return c.Refuse(TRADE_FIELD_FOREX_MARGIN, "The Margin entry for Currency is invalid.", "Invalid Margin");
  }
  const double margin = NumberOfText(p.margin);
  // "50" passes, while "50.5" and "0" are refused. The margin is later stored as the leverage 100
  // / margin.
  if (HasPoint(p.margin) || margin < 1 || margin > 100) {
    return c.Refuse(TRADE_FIELD_FOREX_MARGIN, "The Margin entry for Currency must be an integer between 1 and 100.",
                    "Invalid Margin");
  }
  if (IsNotANumber(p.lotSize)) {
    return c.Refuse(TRADE_FIELD_LOT_SIZE, "The Lot Size entry for Currency is invalid.", "Invalid Lot Size");
  }
  // The lot size must be a whole number of at least 1, so "0" and "1.5" are refused.
  if (HasPoint(p.lotSize) || NumberOfText(p.lotSize) < 1) {
    return c.Refuse(TRADE_FIELD_LOT_SIZE, "The Lot Size entry for Currency must be greater than or equal to 1.",
                    "Invalid Lot Size");
  }
  return false;
}

// Checks one product page, setting c.product first so that any refusal focuses that page. The
// costs shared by all kinds come first, then the kind's own fields; mutual funds have only the
// costs.
bool CheckProduct(Checker& c, int kind, const ProductEntries& p) {
  c.product = kind;
  const std::string_view name = kMessageProductNames[kind];
  if (CheckNumber(c, p.spread, kSpreadRule, name)) return true;
  // The forex spread counts ticks, so beyond the shared test it must carry no decimal point.
  if (kind == SECURITY_KIND_FOREX && HasPoint(p.spread)) {
    return c.Refuse(TRADE_FIELD_SPREAD,
                    "The Spread Size for Currency must an integer identifying the number of ticks in the spread.",
                    "Invalid Spread Size");
  }
  if (CheckNumber(c, p.slippage, kSlippageRule, name)) return true;
  if (CheckNumber(c, p.entryCommission, kEntryCommissionRule, name)) return true;
  if (CheckNumber(c, p.exitCommission, kExitCommissionRule, name)) return true;
  if (kind == SECURITY_KIND_STOCK) {
    // The pointers follow the order of kStockMarginRules, and the loop pairs them by index.
    const std::string* texts[] = {&p.longInitial, &p.longMaintenance, &p.shortInitial, &p.shortMaintenance,
                                  &p.debitInterest};
    for (size_t i = 0; i < std::size(kStockMarginRules); ++i) {
      if (CheckNumber(c, *texts[i], kStockMarginRules[i])) return true;
    }
  } else if (kind == SECURITY_KIND_FUTURE) {
    const std::string* texts[] = {&p.marginCreditInterest, &p.oteCreditInterest, &p.oteDebitInterest};
    for (size_t i = 0; i < std::size(kFuturesRateRules); ++i) {
      if (CheckNumber(c, *texts[i], kFuturesRateRules[i])) return true;
    }
  } else if (kind == SECURITY_KIND_FOREX) {
    return CheckForex(c, p);
  }
  return false;
}

}  // namespace

// The Maintain Beginning Equity box decides whether Beginning Equity or Trade Amount is checked;
// the other entry may hold anything. Then come the percent, the money market rate and each product
// page in kind order.
TradeSettingsRefusal ValidateTradeAmounts(const AmountEntries& page) {
  Checker c{{}, TRADE_TAB_AMOUNTS};
  if (page.maintainBeginningEquity) {
    if (CheckNumber(c, page.beginningEquity, kBeginningEquityRule)) return c.result;
  } else if (CheckNumber(c, page.tradeAmount, kTradeAmountRule)) {
    return c.result;
  }
  if (CheckNumber(c, page.percentOfEquity, kPercentRule)) return c.result;
  if (CheckNumber(c, page.moneyMarketRate, kMoneyMarketRule)) return c.result;
  for (int kind = 0; kind < kSecurityKinds; ++kind) {
    if (CheckProduct(c, kind, page.products[kind])) return c.result;
  }
  return c.result;
}

TradeSettingsRefusal ValidatePortfolioSettings(const PortfolioEntries& page, const SymbolLookup& lookup) {
  Checker c{{}, TRADE_TAB_PORTFOLIO};
  bool any = false;
  // Looks at size flags 0 through 20 inclusive; if none of them is set, the entry is refused.
  for (size_t i = 0; i <= 20; ++i) any = any || page.sizes[i];
  if (!any) {
    c.Refuse(TRADE_FIELD_PORTSIZE1,
             "At least one PortSize besides All Trades must be selected in the Portfolio Size Generation section.",
             "PortSize Required");
    return c.result;
  }
  // Flag 20 selects the custom size, which then needs a whole number from 21 to 999.
  if (page.sizes[20]) {
    const std::string custom = TrimTrailingBlanks(page.customSize);
    if (custom.empty()) {
      c.Refuse(TRADE_FIELD_CUSTOM_SIZE, "A Custom Portfolio Size entry is required.", "Custom PortSize Required");
      return c.result;
    }
    if (OutsideInt(custom, 21, 999)) {
      c.Refuse(TRADE_FIELD_CUSTOM_SIZE, "The Custom Portfolio Size must be between 21 and 999.",
               "Invalid Custom PortSize");
      return c.result;
    }
  }
  if (OutsideInt(page.iterations, 100, 50000)) {
    c.Refuse(TRADE_FIELD_ITERATIONS,
             "The Number of Iterations for a Monte Carlo Simulation must be between 100 and 50000.",
             "Invalid Number of Iterations");
    return c.result;
  }
  // An empty benchmark names no security and passes.
  if (SymbolMissing(page.benchmark, lookup)) {
    c.Refuse(TRADE_FIELD_BENCHMARK, "The Benchmark Symbol was not found in the Symbols database.",
             "Invalid Benchmark Symbol");
  }
  return c.result;
}

// The tabs are checked in dialog order. Only the first failing tab's refusal is returned, and the
// tabs after it are not checked.
TradeSettingsRefusal ValidateTradeSettingsEntries(const TradeSettingsEntries& entries, const SymbolLookup& lookup) {
  if (auto r = ValidateEvaluationPeriod(entries.general, lookup); !r.Passed()) return r;
  if (auto r = ValidateFilterSettings(entries.filters); !r.Passed()) return r;
  if (auto r = ValidateTradeAmounts(entries.amounts); !r.Passed()) return r;
  return ValidatePortfolioSettings(entries.portfolio, lookup);
}

// --- Opening ---

namespace {

// Formats value with n decimals, passing trim to FormatDecimal as 1 or 0.
std::string Decimals(double value, int n, bool trim) {
  std::string text;
  FormatDecimal(value, text, trim ? 1 : 0, n);
  return text;
}
// Six asks FormatDecimal to trim; Two does not.
std::string Six(double value) { return Decimals(value, 6, true); }
std::string Two(double value) { return Decimals(value, 2, false); }

// Reads the text setting at seq, which defaults to 0; filter rows pass their row as seq.
std::string SettingText(TableHandle* db, int32_t setting, int32_t seq = 0) {
  std::string text;
  GetSettingString(db, setting, seq, &text);
  return text;
}

}  // namespace

// Turns the block's numbers into entry texts: money amounts with two decimals, rates with up to
// six. Several checkboxes show the inverse of their stored flags.
AmountEntries AmountEntriesOfBlock(const TradeSettings& b) {
  AmountEntries a;
  a.maintainBeginningEquity = b.MaintainBeginningEquity != 0;
  a.beginningEquity = Two(b.BeginningEquity);
  a.tradeAmount = Two(b.TradeAmount);
  a.percentOfEquity = Six(b.PercentOfEquity);
  a.moneyMarketRate = Six(b.MoneyMarketRate);
  for (int k = 0; k < kSecurityKinds; ++k) {
    ProductEntries& p = a.products[k];
    p.spread = Six(b.SpreadSize[k]);
    p.slippage = Six(b.SlippagePercent[k]);
    p.entryCommission = Two(b.EntryCommission[k]);
    p.exitCommission = Two(b.ExitCommission[k]);
    // A stored CommissionPerUnit of 0 means commissions per trade, so that box is checked.
    p.perTrade = b.CommissionPerUnit[k] == 0;
    // The stored flags say "disabled", so a 0 checks the box.
    p.longMargin = b.LongMarginDisabled[k] == 0;
    p.longFullLeverage = b.LongFullLeverageDisabled[k] == 0;
    p.shortFullLeverage = b.ShortFullLeverage[k] != 0;
    p.leverageOnTradesReport = b.LeverageOnTradesReport[k] != 0;
  }
  ProductEntries& stocks = a.products[SECURITY_KIND_STOCK];
  stocks.longInitial = Six(b.LongInitialMargin);
  stocks.longMaintenance = Six(b.LongMaintenanceMargin);
  stocks.shortInitial = Six(b.ShortInitialMargin);
  stocks.shortMaintenance = Six(b.ShortMaintenanceMargin);
  stocks.debitInterest = Six(b.MarginDebitInterest);
  ProductEntries& futures = a.products[SECURITY_KIND_FUTURE];
  futures.marginCreditInterest = Six(b.FuturesMarginCreditInterest);
  futures.oteCreditInterest = Six(b.FuturesOteCreditInterest);
  futures.oteDebitInterest = Six(b.FuturesOteDebitInterest);
  ProductEntries& forex = a.products[SECURITY_KIND_FOREX];
  forex.accountCurrency = std::string(FixedText(b.AccountCurrency));
  forex.symbolLayout = std::string(FixedText(b.ForexSymbolLayout));
  // The margin shown is 100 divided by the stored leverage, so leverage 50 shows as "2".
  // SafeDivide performs the division.
  forex.margin = Decimals(SafeDivide(100, b.ForexLeverage), 2, true);
  forex.lotSize = std::to_string(b.ForexLotSize);
  return a;
}

PortfolioEntries PortfolioEntriesOfBlock(const TradeSettings& b) {
  PortfolioEntries p;
  // The flags are stored as a character string, and only '1' checks a box.
  for (size_t i = 0; i < kPortfolioSizeFlagCount; ++i) p.sizes[i] = b.PortfolioSizeFlags[i] == '1';
  p.customSize = std::to_string(b.CustomPortfolioSize);
  p.iterations = std::to_string(b.MonteCarloIterations);
  p.portfolioTradesOnly = b.MonteCarloPortfolioTradesOnly != 0;
  for (size_t i = 0; i < 5; ++i) p.shiftSteps[i] = b.ParameterShiftSteps[i] != 0;
  p.upAndDown = b.ParameterShiftUpAndDown != 0;
  p.benchmark = std::string(FixedText(b.BenchmarkSymbol));
  return p;
}

// The dates, the index symbols and the filter settings come from the settings table; everything
// else comes from block b.
TradeSettingsEntries ReadTradeSettingsEntries(TableHandle* db, const TradeSettings& b) {
  TradeSettingsEntries e;
  GeneralEntries& g = e.general;
  ReadDateSetting(db, SETTING_EVALUATION_START, &g.startDate);
  ReadDateSetting(db, SETTING_EVALUATION_END, &g.endDate);
  g.leadUpDays = std::to_string(b.LeadUpDays);
  for (int i = 0; i < 3; ++i) g.indexSymbol[i] = SettingText(db, SETTING_INDEX_SYMBOL_1 + i);
  g.removeBestWorst = std::to_string(b.RemoveBestWorstTrades);
  g.limitOrdersWithinRange = b.LimitOrdersWithinAdjustedRange != 0;
  g.closeOnLastDay = b.CloseOnLastDay != 0;
  g.disableDecimalQuantities = b.DisableDecimalQuantities != 0;
  g.adjustGapOpenings = b.AdjustGapOpenings != 0;
  g.adjustStopLimitExitOnly = b.AdjustStopLimitExitOnly != 0;

  FilterEntries& f = e.filters;
  f.positionTypes = GetSettingInt(db, SETTING_POSITION_TYPES, 0);
  f.enabled = GetSettingInt(db, SETTING_FILTERS_ENABLED, 0) != 0;
  f.useOnSectors = GetSettingInt(db, SETTING_FILTERS_ON_SECTORS, 0) != 0;
  {
    // The filter rows are read under the database lock, which is released at the end of this
    // block.
    DatabaseLockGuard lock;
    for (int row = 0; row < kFilterRows; ++row) {
      // A disabled row is skipped, so its entries stay as constructed.
      if (GetSettingInt(db, SETTING_FILTER_LINE_ENABLED, row) == 0) continue;
      // The stored code is translated before the membership test below.
      const int32_t field = FilterMeasureField(GetSettingInt(db, SETTING_FILTER_LINE_FIELD, row));
      bool listed = false;
      for (const FilterMeasure& m : FilterMeasures()) listed = listed || m.code == field;
      // A field that is not among FilterMeasures is dropped, as if the row were unused.
      if (!listed) continue;
      f.rows[row].field = field;
      // The comparison is clamped to 0..2, so a stored 7 becomes 2 and a stored -1 becomes 0.
      f.rows[row].comparison = std::clamp(GetSettingInt(db, SETTING_FILTER_LINE_COMPARISON, row), 0, 2);
      f.rows[row].value = SettingText(db, SETTING_FILTER_LINE_VALUE, row);
    }
  }
  f.minimumSymbols = std::to_string(GetSettingInt(db, SETTING_SECTOR_MINIMUM_SYMBOLS, 0));
  f.maximumSymbols = std::to_string(GetSettingInt(db, SETTING_SECTOR_MAXIMUM_SYMBOLS, 0));

  e.amounts = AmountEntriesOfBlock(b);
  e.portfolio = PortfolioEntriesOfBlock(b);
  return e;
}

// --- Saving ---

namespace {

std::string IntText(int64_t value) { return std::to_string(value); }
// Flags are stored as the texts "1" and "0".
const char* Flag(bool on) { return on ? "1" : "0"; }

// A number as typed, cut (not rounded) to n decimals.
double Cut(std::string_view text, int n) { return TruncateToDecimals(NumberOfText(text), n); }

// Trailing blanks removed, then at most `most` bytes, never cutting a UTF-8 character.
std::string Limited(std::string text, size_t most) {
  // Only spaces are trimmed; CutUtf8 then keeps whole characters, so the result can be shorter
  // than most.
  TrimTrailingChar(text, ' ');
  return std::string(CutUtf8(text, most));
}

}  // namespace

namespace {

// The writes of one OK, through a batch that stops at the first failure. Each write names the
// entry it stores and lies on a tab (and product page), so that a failed write is shown and
// focused like a refused entry.
struct SaveWriter {
  explicit SaveWriter(TableHandle* database) : db(database) {}
  // The database every write goes to.
  TableHandle* db;
  // Collects the writes. SaveTradeSettingsEntries asks it afterwards whether it failed, which
  // setting failed, and to undo.
  SettingsBatch batch;
  // The tab and product page stamped on a failed write; At sets both.
  int tab = TRADE_TAB_GENERAL;
  int product = -1;
  bool productInName = true;  // "Slippage for Stocks"; the forex page's own fields need no suffix
  // Set at the first failed write, so later failures do not move where.
  bool noted = false;
  // Where the first failed write lies: tab, product and field only. SaveTradeSettingsEntries adds
  // the text and title.
  TradeSettingsRefusal where;

  // Sets the location for the writes that follow; product returns to -1 when it is omitted.
  void At(int t, int p = -1) {
    tab = t;
    product = p;
  }
  // Returns stored unchanged, so each write still reads as a success flag.
  bool Note(bool stored, int field) {
    if (!stored && !noted) {
      noted = true;
      where.tab = tab;
      where.product = product;
      where.field = field;
    }
    return stored;
  }
  // With product 0 and productInName on, "Slippage" becomes "Slippage for Stocks". With product
  // -1, or productInName off, the name stays bare.
  std::string Label(std::string_view name) const {
    if (product < 0 || !productInName) return std::string(name);
    return std::string(name) + " for " + kMessageProductNames[product];
  }
  // The typed writers differ only in the batch call; each one labels the name and notes the
  // outcome against field.
  bool Int(int32_t id, int32_t seq, int32_t value, int field, std::string_view name) {
    return Note(batch.PutInt(db, id, seq, value, Label(name)), field);
  }
  bool Double(int32_t id, int32_t seq, double value, int field, std::string_view name) {
    return Note(batch.PutDouble(db, id, seq, value, Label(name)), field);
  }
  bool Text(int32_t id, int32_t seq, std::string_view value, int field, std::string_view name) {
    return Note(batch.PutString(db, id, seq, value, Label(name)), field);
  }
  // Stores an integer and a text in one setting, with its double left at 0.
  bool Record(int32_t id, int32_t seq, int32_t ivalue, const char* text, int field, std::string_view name) {
    return Note(batch.Put(db, id, seq, ivalue, 0.0, text, Label(name)), field);
  }
  bool Date(int32_t id, std::string_view text, int field, std::string_view name) {
    return Note(batch.PutDate(db, id, text, Label(name)), field);
  }
  // Finds the setting id through TradeSettingNumber by field name and stores value as text.
  bool Named(const char* field, int32_t seq, std::string_view value, int focus, std::string_view name) {
    return Text(TradeSettingNumber(field), seq, value, focus, name);
  }
};

}  // namespace

namespace {

// The General tab's entries into `b` and stored.
void WriteGeneralTab(SaveWriter& w, const GeneralEntries& g, TradeSettings& b) {
  w.At(TRADE_TAB_GENERAL);
  // The dates go to the batch as trimmed text.
  w.Date(SETTING_EVALUATION_START, TrimTrailingBlanks(g.startDate), TRADE_FIELD_START_DATE, "Start Date");
  w.Date(SETTING_EVALUATION_END, TrimTrailingBlanks(g.endDate), TRADE_FIELD_END_DATE, "End Date");
  // Each value is put into b first, so the block and the stored setting carry the same number.
  b.LeadUpDays = static_cast<int32_t>(ParseInt64(g.leadUpDays));
  w.Int(TradeSettingNumber("LeadUpDays"), 0, b.LeadUpDays, TRADE_FIELD_LEAD_UP_DAYS, "Lead-Up Days");
  for (int i = 0; i < 3; ++i) {
    // The index symbols are stored cut to 15 bytes after their trailing blanks are removed.
    w.Text(SETTING_INDEX_SYMBOL_1 + i, 0, Limited(g.indexSymbol[i], 15), TRADE_FIELD_INDEX1 + i,
           "$Index" + std::to_string(i + 1) + " Symbol");
  }
  b.LimitOrdersWithinAdjustedRange = g.limitOrdersWithinRange;
  b.CloseOnLastDay = g.closeOnLastDay;
  b.AdjustGapOpenings = g.adjustGapOpenings;
  b.AdjustStopLimitExitOnly = g.adjustStopLimitExitOnly;
  w.Int(TradeSettingNumber("LimitOrdersWithinAdjustedRange"), 0, b.LimitOrdersWithinAdjustedRange, TRADE_FIELD_NONE,
        "Execute Limit Orders Only If Within Spread & Slippage Adjusted Range");
  w.Int(TradeSettingNumber("CloseOnLastDay"), 0, b.CloseOnLastDay, TRADE_FIELD_NONE,
        "Use Close Price When Positions are Exited on Last Day of Data");
  w.Int(TradeSettingNumber("AdjustGapOpenings"), 0, b.AdjustGapOpenings, TRADE_FIELD_NONE, "Adjust Gap Openings");
  w.Int(TradeSettingNumber("AdjustStopLimitExitOnly"), 0, b.AdjustStopLimitExitOnly, TRADE_FIELD_NONE,
        "Adjust Stop and Limit Exits Only");
  b.RemoveBestWorstTrades = static_cast<int32_t>(ParseInt64(g.removeBestWorst));
  // Stored as the text of the integer, unlike Lead-Up Days, which is stored as an integer.
  w.Named("RemoveBestWorstTrades", 0, IntText(b.RemoveBestWorstTrades), TRADE_FIELD_REMOVE_BEST_WORST,
          "Remove Best/Worst Trades");
  b.DisableDecimalQuantities = g.disableDecimalQuantities;
  w.Named("DisableDecimalQuantities", 0, Flag(g.disableDecimalQuantities), TRADE_FIELD_NONE,
          "Disable Decimal Quantities");
}

// The Combination Filters tab's entries stored; `anyRow` tells whether a filter row has a field.
void WriteFiltersTab(SaveWriter& w, const FilterEntries& f, bool& anyRow) {
  w.At(TRADE_TAB_FILTERS);
  w.Int(SETTING_FILTERS_ENABLED, 0, f.enabled, TRADE_FIELD_NONE, "Enable Filtering of Combination Results");
  w.Int(SETTING_FILTERS_ON_SECTORS, 0, f.useOnSectors, TRADE_FIELD_NONE, "Use Filters on Sectors");
  for (int row = 0; row < kFilterRows; ++row) {
    const FilterRowEntries& r = f.rows[row];
    // A row counts as chosen when its field is non-zero.
    const bool chosen = r.field != 0;
    anyRow = anyRow || chosen;
    const int focus = TRADE_FIELD_FILTER_VALUE + row;
    const std::string name = "Filter row " + std::to_string(row + 1);
    // An unchosen row is stored as disabled, with field and comparison 0 and an empty value, so no
    // earlier filter survives in that row.
    w.Int(SETTING_FILTER_LINE_ENABLED, row, chosen ? 1 : 0, focus, name);
    w.Int(SETTING_FILTER_LINE_FIELD, row, chosen ? r.field : 0, focus, name);
    w.Int(SETTING_FILTER_LINE_COMPARISON, row, chosen ? r.comparison : 0, focus, name);
    // The value is cut to its first 255 bytes.
    w.Text(SETTING_FILTER_LINE_VALUE, row, chosen ? r.value.substr(0, 255) : std::string(), focus, name);
  }
  // The side is stored as 0 on every save.
  w.Int(SETTING_FILTER_SIDE, 0, 0, TRADE_FIELD_NONE, "Side of Results to Filter");
  w.Int(SETTING_SECTOR_MINIMUM_SYMBOLS, 0, static_cast<int32_t>(ParseInt64(f.minimumSymbols)),
        TRADE_FIELD_MIN_SYMBOL_COUNT, "Minimum Symbol Count");
  w.Int(SETTING_SECTOR_MAXIMUM_SYMBOLS, 0, static_cast<int32_t>(ParseInt64(f.maximumSymbols)),
        TRADE_FIELD_MAX_SYMBOL_COUNT, "Maximum Symbol Count");
  w.Int(SETTING_POSITION_TYPES, 0, f.positionTypes, TRADE_FIELD_NONE, "Position Types");
}

// The forex page's own fields: the account currency and symbol layout (named without the
// product), the margin as leverage and the lot size.
void WriteForexPage(SaveWriter& w, const ProductEntries& forex, TradeSettings& b) {
  // The texts are first cut into the block's fixed fields and then stored from those fields, so
  // the setting and the block hold the same characters.
  CopyFixedText(b.AccountCurrency, Limited(forex.accountCurrency, 15));
  CopyFixedText(b.ForexSymbolLayout, Limited(forex.symbolLayout, 15));
  w.At(TRADE_TAB_AMOUNTS, SECURITY_KIND_FOREX);
  // The product suffix is turned off for these two names and turned back on below, so the later
  // writes on product pages keep it.
  w.productInName = false;
  w.Named("AccountCurrency", 0, FixedText(b.AccountCurrency), TRADE_FIELD_ACCOUNT_CURRENCY, "Account Currency");
  w.Named("ForexSymbolLayout", 0, FixedText(b.ForexSymbolLayout), TRADE_FIELD_SYMBOL_LAYOUT, "Symbol Layout");
  w.productInName = true;
  // A margin of "4" becomes leverage 25.
  b.ForexLeverage = SafeDivide(100, NumberOfText(forex.margin));
  w.Double(TradeSettingNumber("ForexLeverage"), 0, b.ForexLeverage, TRADE_FIELD_FOREX_MARGIN, "Margin");
  b.ForexLotSize = static_cast<int32_t>(ParseInt64(forex.lotSize));
  w.Int(TradeSettingNumber("ForexLotSize"), 0, b.ForexLotSize, TRADE_FIELD_LOT_SIZE, "Lot Size");
}

// Each product page's commissions, spread, slippage and leverage flags, then the futures
// page's interest rates.
void WriteProductPages(SaveWriter& w, const TradeSettings& b) {
  // Reads from b, so it must run after WriteAmountsTab has filled b. Each product's settings use
  // the product kind as seq.
  for (int k = 0; k < kSecurityKinds; ++k) {
    w.At(TRADE_TAB_AMOUNTS, k);
    w.Int(TradeSettingNumber("CommissionPerUnit"), k, b.CommissionPerUnit[k], TRADE_FIELD_NONE,
          "Commissions Per Trade");
    w.Named("EntryCommission", k, Six(b.EntryCommission[k]), TRADE_FIELD_ENTRY_COMMISSION, "Entry Commission");
    w.Named("ExitCommission", k, Six(b.ExitCommission[k]), TRADE_FIELD_EXIT_COMMISSION, "Exit Commission");
    w.Named("SpreadSize", k, Six(b.SpreadSize[k]), TRADE_FIELD_SPREAD, "Spread Size");
    w.Named("SlippagePercent", k, Six(b.SlippagePercent[k]), TRADE_FIELD_SLIPPAGE, "Slippage");
    // The flags are stored as integer text through Named.
    w.Named("LongMarginDisabled", k, IntText(b.LongMarginDisabled[k]), TRADE_FIELD_NONE,
            "Enable Margins on Long Positions");
    w.Named("LongFullLeverageDisabled", k, IntText(b.LongFullLeverageDisabled[k]), TRADE_FIELD_NONE,
            "Full Leverage on Long Positions");
    w.Named("ShortFullLeverage", k, IntText(b.ShortFullLeverage[k]), TRADE_FIELD_NONE,
            "Full Leverage on Short Positions");
    w.Named("LeverageOnTradesReport", k, IntText(b.LeverageOnTradesReport[k]), TRADE_FIELD_NONE,
            "Use Leverage on Trades Report Values");
  }
  // The futures rates are written once, at seq 0, on the futures page.
  w.At(TRADE_TAB_AMOUNTS, SECURITY_KIND_FUTURE);
  w.Named("FuturesMarginCreditInterest", 0, Six(b.FuturesMarginCreditInterest), TRADE_FIELD_MARGIN_CREDIT_INTEREST,
          "Credit Interest on Margin");
  w.Named("FuturesOteCreditInterest", 0, Six(b.FuturesOteCreditInterest), TRADE_FIELD_OTE_CREDIT_INTEREST,
          "Credit Interest on OTE");
  w.Named("FuturesOteDebitInterest", 0, Six(b.FuturesOteDebitInterest), TRADE_FIELD_OTE_DEBIT_INTEREST,
          "Debit Interest on OTE");
}

// The Trade Amounts tab's entries into `b` and stored: the amounts, each product's figures,
// the stock margins, the forex page and the product pages.
void WriteAmountsTab(SaveWriter& w, const AmountEntries& a, TradeSettings& b) {
  w.At(TRADE_TAB_AMOUNTS);
  b.MaintainBeginningEquity = a.maintainBeginningEquity;
  // Cut truncates rather than rounds: "1234.567" becomes 1234.56, which is then stored as Two's
  // text of that value.
  b.TradeAmount = Cut(a.tradeAmount, 2);
  b.BeginningEquity = Cut(a.beginningEquity, 2);
  b.PercentOfEquity = Cut(a.percentOfEquity, 6);
  b.MoneyMarketRate = Cut(a.moneyMarketRate, 6);
  w.Named("MaintainBeginningEquity", 0, IntText(b.MaintainBeginningEquity), TRADE_FIELD_NONE,
          "Maintain Beginning Equity");
  w.Named("TradeAmount", 0, Two(b.TradeAmount), TRADE_FIELD_TRADE_AMOUNT, "Trade Amount");
  w.Named("BeginningEquity", 0, Two(b.BeginningEquity), TRADE_FIELD_BEGINNING_EQUITY, "Beginning Equity");
  w.Named("PercentOfEquity", 0, Six(b.PercentOfEquity), TRADE_FIELD_PERCENT_OF_EQUITY,
          "Percentage of Portfolio Equity");
  w.Named("MoneyMarketRate", 0, Six(b.MoneyMarketRate), TRADE_FIELD_MONEY_MARKET_RATE, "Money Market Rate");
  for (int k = 0; k < kSecurityKinds; ++k) {
    const ProductEntries& p = a.products[k];
    // This is the inverse of AmountEntriesOfBlock: a checked Per Trade box stores 0.
    b.CommissionPerUnit[k] = p.perTrade ? 0 : 1;
    b.EntryCommission[k] = Cut(p.entryCommission, 2);
    b.ExitCommission[k] = Cut(p.exitCommission, 2);
    b.SpreadSize[k] = Cut(p.spread, 6);
    b.SlippagePercent[k] = Cut(p.slippage, 6);
    // The margin and leverage flags are taken only for stocks and mutual funds. For futures and
    // forex they stay as b held them, which is zero when SaveTradeSettingsEntries calls this.
    if (k == SECURITY_KIND_STOCK || k == SECURITY_KIND_MUTUAL_FUND) {
      b.LongMarginDisabled[k] = p.longMargin ? 0 : 1;
      b.LongFullLeverageDisabled[k] = p.longFullLeverage ? 0 : 1;
      b.ShortFullLeverage[k] = p.shortFullLeverage ? 1 : 0;
    }
    b.LeverageOnTradesReport[k] = p.leverageOnTradesReport ? 1 : 0;
  }
  // The stock margins and the futures rates: cut to six decimals, stored as six-decimal text.
  const ProductEntries& stocks = a.products[SECURITY_KIND_STOCK];
  const ProductEntries& futures = a.products[SECURITY_KIND_FUTURE];
  // Pairs each block field with the entry text it is cut from.
  const std::pair<double*, const std::string*> rates[] = {
      {&b.LongInitialMargin, &stocks.longInitial},
      {&b.LongMaintenanceMargin, &stocks.longMaintenance},
      {&b.ShortInitialMargin, &stocks.shortInitial},
      {&b.ShortMaintenanceMargin, &stocks.shortMaintenance},
      {&b.MarginDebitInterest, &stocks.debitInterest},
      {&b.FuturesMarginCreditInterest, &futures.marginCreditInterest},
      {&b.FuturesOteCreditInterest, &futures.oteCreditInterest},
      {&b.FuturesOteDebitInterest, &futures.oteDebitInterest},
  };
  // Every rate is cut to six decimals before any of them is written.
  for (const auto& [value, text] : rates) *value = Cut(*text, 6);
  // The stock margins are written on the stocks page, so their names carry "for Stocks".
  w.At(TRADE_TAB_AMOUNTS, SECURITY_KIND_STOCK);
  w.Named("LongInitialMargin", 0, Six(b.LongInitialMargin), TRADE_FIELD_LONG_INITIAL, "Long Initial Margin Rate");
  w.Named("LongMaintenanceMargin", 0, Six(b.LongMaintenanceMargin), TRADE_FIELD_LONG_MAINTENANCE,
          "Long Maintenance Margin Rate");
  w.Named("ShortInitialMargin", 0, Six(b.ShortInitialMargin), TRADE_FIELD_SHORT_INITIAL, "Short Initial Margin Rate");
  w.Named("ShortMaintenanceMargin", 0, Six(b.ShortMaintenanceMargin), TRADE_FIELD_SHORT_MAINTENANCE,
          "Short Maintenance Margin Rate");
  w.Named("MarginDebitInterest", 0, Six(b.MarginDebitInterest), TRADE_FIELD_DEBIT_INTEREST,
          "Debit Interest on Margin");
  // WriteProductPages reads the costs filled in above, so it comes last.
  WriteForexPage(w, a.products[SECURITY_KIND_FOREX], b);
  WriteProductPages(w, b);
}

// The Detailed Analysis Trades tab's entries into `b` and stored.
void WritePortfolioTab(SaveWriter& w, const PortfolioEntries& p, TradeSettings& b) {
  w.At(TRADE_TAB_PORTFOLIO);
  b.MonteCarloIterations = static_cast<int32_t>(ParseInt64(p.iterations));
  b.MonteCarloPortfolioTradesOnly = p.portfolioTradesOnly;
  w.Named("MonteCarloIterations", 0, IntText(b.MonteCarloIterations), TRADE_FIELD_ITERATIONS,
          "Number of Iterations");
  w.Named("MonteCarloPortfolioTradesOnly", 0, Flag(p.portfolioTradesOnly), TRADE_FIELD_NONE,
          "Portfolio Trades Only");
  for (size_t i = 0; i < kPortfolioSizeFlagCount; ++i) b.PortfolioSizeFlags[i] = p.sizes[i] ? '1' : '0';
  // The flags are null-terminated at kPortfolioSizeFlagCount, so the block's array holds one more
  // character than there are flags.
  b.PortfolioSizeFlags[kPortfolioSizeFlagCount] = '\0';
  b.CustomPortfolioSize = static_cast<int32_t>(ParseInt64(p.customSize));
  // The custom size and the size flags are stored together as one record.
  w.Record(TradeSettingNumber("PortfolioSizeFlags"), 0, b.CustomPortfolioSize, b.PortfolioSizeFlags,
           TRADE_FIELD_PORTSIZE1, "Portfolio Size Generation");
  for (int i = 0; i < 5; ++i) {
    b.ParameterShiftSteps[i] = p.shiftSteps[i];
    // Each step flag goes to the next setting id after the ParameterShiftSteps id, so step i uses
    // that id plus i.
    w.Int(TradeSettingNumber("ParameterShiftSteps") + i, 0, b.ParameterShiftSteps[i], TRADE_FIELD_NONE,
          "Parameter Shift Analysis");
  }
  b.ParameterShiftUpAndDown = p.upAndDown;
  w.Int(TradeSettingNumber("ParameterShiftUpAndDown"), 0, b.ParameterShiftUpAndDown, TRADE_FIELD_NONE,
        "Up and Down Required");
  // The benchmark is cut to 99 bytes into the block, then stored from the block.
  CopyFixedText(b.BenchmarkSymbol, Limited(p.benchmark, 99));
  w.Named("BenchmarkSymbol", 0, FixedText(b.BenchmarkSymbol), TRADE_FIELD_BENCHMARK, "Benchmark Symbol");
}

}  // namespace

// Returns a passing refusal when everything was stored and taken into use. Validation runs first,
// so nothing is written for entries that would be refused.
TradeSettingsRefusal SaveTradeSettingsEntries(TableHandle* db, const TradeSettingsEntries& e,
                                              const SymbolLookup& lookup, TradeSettings& current,
                                              TradeSettingsSaved* saved) {
  TradeSettingsRefusal refusal = ValidateTradeSettingsEntries(e, lookup);
  if (!refusal.Passed()) return refusal;

  // The block starts zeroed: only the fields the tab writers set carry values, and current is
  // replaced by this block as a whole.
  TradeSettings b{};
  // The lock is held through the writes, the undo and the reloads, until return.
  DatabaseLockGuard lock;
  SaveWriter w(db);
  WriteGeneralTab(w, e.general, b);
  bool anyRow = false;
  WriteFiltersTab(w, e.filters, anyRow);
  WriteAmountsTab(w, e.amounts, b);
  WritePortfolioTab(w, e.portfolio, b);

  if (w.batch.Failed()) {
    // Nothing of the save is taken into use; what it stored is put back where it can be.
    const int undone = w.batch.Undo();
    // The refusal takes the first failed write's tab, page and field, so the dialog can show and
    // focus it.
    refusal = w.where;
    refusal.text = SettingsNotSavedText("The Trade Settings", w.batch.FailedName(), w.batch.FailedSetting(),
                                        "the Results Database", undone);
    refusal.title = kSettingsNotSavedTitle;
    refusal.writeFailed = true;
    return refusal;
  }

  // Every value is stored: the program takes them into use.
  LoadSectorInclusionLimits(db);
  // Compares the new fixed texts with the caller's previous block; prices are reloaded only when
  // either text changed.
  const bool currencyChanged = FixedText(b.AccountCurrency) != FixedText(current.AccountCurrency) ||
                               FixedText(b.ForexSymbolLayout) != FixedText(current.ForexSymbolLayout);
  if (currencyChanged) {
    LoadCurrencyPrices(std::string(FixedText(b.AccountCurrency)), std::string(FixedText(b.ForexSymbolLayout)));
  }
  current = b;
  // Set to 1 on every successful save, whether or not the filters changed.
  ResultFiltersChanged = 1;
  if (saved) {
    // Filters count as active only when filtering is enabled and at least one row has a field.
    saved->filtersActive = (e.filters.enabled && anyRow) ? 1 : 0;
    saved->currencyRatesReloaded = currencyChanged;
  }
  return refusal;
}

}  // namespace mv
