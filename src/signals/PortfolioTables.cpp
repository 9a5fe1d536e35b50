/*
 * Reads and writes pm1 portfolio rows of the system database, and reads a portfolio's pm2
 * transactions, each table access under the database lock. When a lookup by name (case-folded
 * through the name key) or by ident fails, a portfolio with default settings is stored under a
 * fresh ident, and an optional notice tells the caller so. CheckPortfolioSettings runs the
 * settings page's checks in a fixed order and writes into the record only after every check has
 * passed.
 */
#include "signals/PortfolioTables.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "core/AppState.h"
#include "core/Numbers.h"
#include "core/Strings.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/SecuritiesRecords.h"
#include "db/Settings.h"
#include "db/TableRows.h"

namespace mv {

namespace {

constexpr int kPortfolioNameTag = 1;  // pm1 "key1": UPPER(name)
constexpr int kSymSymbolTag = 1;      // sym "key1": UPPER(symbol)

// Packs red into the low byte, green into the next and blue above it, so Rgb(232, 255, 232) puts
// 232 in bits 0 to 7 and 255 in bits 8 to 15.
int32_t Rgb(int red, int green, int blue) { return red | green << 8 | blue << 16; }

template <size_t N>
void CopyField(char (&to)[N], const std::string& from) {
  // Cuts the text to N - 1 characters and always writes the terminator, so a long name is
  // shortened rather than overrunning the field.
  const size_t n = std::min(N - 1, from.size());
  from.copy(to, n);
  to[n] = '\0';
}

// Stores a new portfolio with the default settings and a new ident.
int InsertDefaultPortfolio(const std::string& name, PortfolioRecord& out) {
  // The ident is drawn before the lock is taken; only the insert runs under it.
  const int32_t ident = NextIdent(nullptr, COUNTER_PORTFOLIO, &SystemDb);
  out = DefaultPortfolio(ident, name);
  DatabaseLockGuard lock;
  LocalTableHandle local(&SystemDb);
  std::string error;
  // 0 on success and 1 on any insert failure; out already holds the default settings either way.
  return cbinsert(nullptr, &local.handle, &out, &error) == 0 ? 0 : 1;
}

DialogCheck ResetNotice(const std::string& name, const char* tail) {
  return {"Portfolio '" + name + "' has been reset to default settings.  " + tail, "Settings Revised", 0};
}

// The number at the start of the text, as atof reads it: 0 without one.
double LeadingNumber(const std::string& text) {
  const std::string trimmed = TrimBlanks(text);
  const char* begin = trimmed.c_str();
  // from_chars does not accept a leading '+', so it is stepped over. When no number starts the
  // text, value stays 0, and text after the digits is ignored, so "12 abc" reads as 12.
  if (*begin == '+') ++begin;
  double value = 0;
  std::from_chars(begin, trimmed.c_str() + trimmed.size(), value);
  return value;
}

}  // namespace

PortfolioRecord DefaultPortfolio(int32_t portident, const std::string& name) {
  PortfolioRecord record{};
  record.portident = portident;
  CopyField(record.name, name);
  record.begequity = 50000;
  record.startdate = 20060101;
  // The size is stored less one, so 4 means five slots; CheckPortfolioSettings subtracts the one
  // and ComputeTradeAmountFigures adds it back.
  record.portsize = 4;
  record.reinvest = 0;
  record.actcolor = Rgb(232, 255, 232);
  record.poscolor = Rgb(232, 255, 255);
  record.eqcolor = Rgb(255, 255, 202);
  record.includeop = 0;
  return record;
}

int OpenPortfolio(const std::string& name, PortfolioRecord& out, DialogCheck* notice) {
  if (notice) *notice = DialogCheck{};
  {
    PortfolioRecord probe{};
    CopyField(probe.name, ToUpperAscii(std::string_view(name)));
    DatabaseLockGuard lock;
    LocalTableHandle local(&SystemDb);
    std::string error;
    // A nonzero result from cbchain, whatever its cause, falls through to storing a default
    // portfolio.
    if (cbchain(nullptr, &local.handle, &probe, nullptr, kPortfolioNameTag, &error) == 0) {
      out = probe;
      return 0;
    }
  }
  if (InsertDefaultPortfolio(name, out) != 0) return 1;
  if (notice)
    *notice = ResetNotice(name, "Click the Tabs... button on the Daily Signals Listing to update or verify these "
                                "settings as needed.");
  return 0;
}

int LoadPortfolioSettings(int32_t portident, const std::string& name, PortfolioRecord& out, DialogCheck* notice) {
  if (notice) *notice = DialogCheck{};
  {
    PortfolioRecord probe{};
    // Only portident is set on the probe, so this lookup is by ident.
    probe.portident = portident;
    DatabaseLockGuard lock;
    LocalTableHandle local(&SystemDb);
    std::string error;
    if (cbchain(nullptr, &local.handle, &probe, nullptr, 0, &error) == 0) {
      out = probe;
      return 0;
    }
  }
  // The stored row gets a fresh ident, not portident, so out.portident can differ from the ident
  // asked for.
  if (InsertDefaultPortfolio(name, out) != 0) return 1;
  if (notice) *notice = ResetNotice(name, "Please verify these settings as needed.");
  return 0;
}

std::vector<PortfolioActivity> LoadPortfolioTransactions(int32_t portident) {
  PortfolioTransaction key{};
  key.portident = portident;
  const int byPortfolio[] = {0, -1};
  std::vector<PortfolioTransaction> rows;
  {
    DatabaseLockGuard lock;
    // The lock covers only the table read; the sort and copy below work on local rows.
    rows = CollectTableRows(&SystemDb, TABLE_PM2, key, byPortfolio);
  }
  // The stable sort puts each position's rows in (ident, type, seq) order, whatever order the
  // table returned them in.
  std::stable_sort(rows.begin(), rows.end(), [](const PortfolioTransaction& a, const PortfolioTransaction& b) {
    if (a.ident != b.ident) return a.ident < b.ident;
    if (a.type != b.type) return a.type < b.type;
    return a.seq < b.seq;
  });
  std::vector<PortfolioActivity> out(rows.size());
  // Only the PortfolioTransaction part of each item is assigned; the remaining PortfolioActivity
  // fields keep their defaults.
  for (size_t i = 0; i < rows.size(); ++i) static_cast<PortfolioTransaction&>(out[i]) = rows[i];
  return out;
}

DialogCheck CheckPortfolioSettings(const PortfolioSettingsEntry& entry, DateInt firstPriceDate,
                                   PortfolioRecord& record) {
  const double equity = LeadingNumber(entry.beginningEquity);
  // The negated test also rejects NaN, and text with no leading number reads as 0 and fails here.
  if (!(equity > 0)) return {"Beginning Equity must be a positive numeric value.", "Invalid Beginning Equity", 1036};
  if (entry.startDate < firstPriceDate)
    return {"The Start Date cannot be before the first date of prices: " + FormatDateInt(DayFirstDates ? 1 : 0, firstPriceDate),
            "Date Not in Range", 1200};
  const std::string size = TrimBlanks(entry.portfolioSize);
  const int64_t typed = ParseInt64(size);
  // HasNonDigit rejects signs and decimals such as "-3" or "2.5", so ParseInt64 only has to be
  // bounded to 1 to 999.
  if (size.empty() || HasNonDigit(size) || typed < 1 || typed > 999)
    return {"The Portfolio Size must be a valid number between 1 and 999.", "Invalid Portfolio Size", 1642};
  std::string benchmark = entry.benchmark;
  while (!benchmark.empty() && benchmark.back() == ' ') benchmark.pop_back();
  if (!benchmark.empty()) {
    SecurityRecord probe{};
    CopyField(probe.symbol, ToUpperAscii(std::string_view(benchmark)));
    DatabaseLockGuard lock;
    LocalTableHandle local(&SecuritiesDb);
    std::string error;
    // A symbol longer than the field would be cut by CopyField and could match a shorter symbol,
    // so it is rejected without a lookup.
    if (benchmark.size() >= sizeof probe.symbol ||
        cbchain(nullptr, &local.handle, &probe, nullptr, kSymSymbolTag, &error) != 0)
      return {"The Benchmark Symbol was not found in the Symbols database.", "Invalid Benchmark Symbol", 1909};
  }
  // The record is written only from here on, after every check has passed, so a failed check
  // leaves it unchanged.
  record.begequity = equity;
  record.startdate = entry.startDate;
  // A typed size of 5 is stored as 4.
  record.portsize = static_cast<int32_t>(typed - 1);
  record.reinvest = entry.reinvest;
  record.actcolor = entry.activityColor;
  record.poscolor = entry.positionsColor;
  record.eqcolor = entry.equityColor;
  record.includeop = entry.includeOpen;
  // An empty benchmark clears the field.
  CopyField(record.benchmark, benchmark);
  return {};
}

}  // namespace mv
