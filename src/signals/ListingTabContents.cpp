/*
 * Computes what the Daily Signals Listing's tabs show, apart from their widgets, so every function
 * returns strings, rows or small structs. Recent trades go from the day's signal file through a
 * filter (O lines, date window, portfolio) and a case-blind key sort into rows of fourteen cells.
 * The web tab fills an address template and checks the result. The fundamentals report joins the
 * latest value of each named fundamental in a security's file with the layout rows stored for the
 * tab. FundamentalsLayoutBuffer is the editor's in-memory copy, which SaveFundamentalsLayout
 * writes back. Notes are read from, and written to, a signal setup's row.
 */
#include "signals/ListingTabContents.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/AppState.h"
#include "core/Files.h"
#include "core/LookupCache.h"
#include "core/Numbers.h"
#include "core/Strings.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/SecuritiesRecords.h"
#include "db/SignalRecords.h"
#include "db/SystemRecords.h"
#include "db/TableCatalogue.h"
#include "db/TableRows.h"
#include "signals/SignalFolders.h"

namespace mv {

namespace {

std::string PriceText(double value) {
  std::string text;
  FormatDecimal(value, text, 0, 4);
  return text;
}

std::string GainText(double value) {
  std::string text;
  FormatNumber(RoundToDecimals(value, 2), text, 0, 2);
  return text + "%";
}

// Numeric columns sort by the key from MakeSortKey6 rather than by the shown text, which for gains
// ends in "%".
std::string NumberKey(double value) {
  std::string key;
  MakeSortKey6(key, value, 0);
  return key;
}

// Walks of a table that is not there would wait in the open's retries: a missing table has no
// rows.
bool HasTable(TableHandle* database, TableType type) {
  // The path is built first. A non-zero result from BuildTablePath counts as no table, and so does
  // a path that is not on disk.
  std::string path;
  return BuildTablePath(database, type, &path) == 0 && PathExists(path);
}

// DayFirstDates is read with load() at each call, so a change of the setting shows in the next
// text produced.
std::string DateText(DateInt date) { return FormatDateInt(DayFirstDates.load(), date); }

void ReplaceAll(std::string& text, std::string_view tag, std::string_view by) {
  // Each search resumes just after the inserted text, so the loop ends and an inserted text is
  // never scanned again. For example, "#MM" replaced by "05" in "a#MMb#MM" gives "a05b05".
  for (size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at + by.size())) {
    text.replace(at, tag.size(), by);
  }
}

// 7 gives "07". Values of 100 or more keep all their digits.
std::string TwoDigits(int value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d", value);
  return buffer;
}

}  // namespace

// ---- Recent trades ----

const std::vector<SignalListingColumn>& RecentTradesColumns() {
  // The order of the entries matches the cell order of RecentTradeCells: entry 0 is the product,
  // entry 1 the symbol, and so on up to the sector.
  static const std::vector<SignalListingColumn> columns = {
      {"Product", 13, 80, false},     {"Symbol", 0, 80, false},     {"L/S", 1, 50, false},
      {"PF", 2, 30, false},           {"Description", 3, 150, false}, {"EntryDate", 4, 80, false},
      {"EntryPrice", 5, 120, true},   {"ExitDate", 6, 80, false},   {"ExitPrice", 7, 120, true},
      {"GrossTrade", 8, 80, true},    {"NetTrade", 9, 80, true},    {"DaysHeld", 10, 60, true},
      {"SystemName", 11, 175, false}, {"Sector", 12, 175, false},
  };
  return columns;
}

// An empty product reads "Stock", any side other than "L" reads "Short", and portfolio 0 leaves
// the PF cell empty. rawPrices picks the unadjusted entry and exit prices; otherwise the adjusted
// ones are shown.
std::vector<std::string> RecentTradeCells(const SignalFileRecord& r, bool rawPrices) {
  std::vector<std::string> c(14);
  c[0] = r.product.empty() ? "Stock" : r.product;
  c[1] = r.symbol;
  c[2] = r.side == "L" ? "Long" : "Short";
  if (r.portfolio != 0) c[3] = std::to_string(r.portfolio);
  c[4] = r.securityName;
  c[5] = DateText(r.entryDate);
  c[6] = PriceText(rawPrices ? r.entryPrice : r.adjustedEntryPrice);
  c[7] = DateText(r.exitDate);
  c[8] = PriceText(rawPrices ? r.exitPrice : r.adjustedExitPrice);
  c[9] = GainText(r.gainPercent);
  c[10] = GainText(r.adjustedGainPercent);
  c[11] = std::to_string(r.barsHeld);
  c[12] = r.system;
  c[13] = r.sector;
  return c;
}

// Keys are built to compare as text. Column 3 joins the two-digit portfolio with the exit date, so
// portfolio 3 with exit date d gives "03" followed by d's digits, and the trades of one portfolio
// group by exit. Days held are padded to five digits, so 7 gives "00007", which sorts before
// "00012". An unknown column gives an empty key.
std::string RecentTradeSortKey(const SignalFileRecord& r, int column, bool rawPrices) {
  switch (column) {
    case 0: return r.product.empty() ? "Stock" : r.product;
    case 1: return r.symbol;
    case 2: return r.side;
    case 3: {
      char buffer[40];
      std::snprintf(buffer, sizeof buffer, "%02d%ld", r.portfolio, static_cast<long>(r.exitDate));
      return buffer;
    }
    case 4: return r.securityName;
    case 5: return std::to_string(r.entryDate);
    case 6: return NumberKey(rawPrices ? r.entryPrice : r.adjustedEntryPrice);
    case 7: return std::to_string(r.exitDate);
    case 8: return NumberKey(rawPrices ? r.exitPrice : r.adjustedExitPrice);
    case 9: return NumberKey(r.gainPercent);
    case 10: return NumberKey(r.adjustedGainPercent);
    case 11: {
      std::string key = std::to_string(r.barsHeld);
      PadLeft(key, 5, '0');
      return key;
    }
    case 12: return r.system;
    case 13: return r.sector;
    default: return {};
  }
}

bool InRecentWindow(const SignalFileRecord& r, DateInt selectedDay, int32_t days, bool useExitDate) {
  const DateInt date = useExitDate ? r.exitDate : r.entryDate;
  // A date of 0 means the trade has no such date, and it is never listed.
  if (date == 0) return false;
  // The window is worked out in day numbers. With days 7 and the selected day at day number N,
  // from is N-7, so days N-6 onward are kept, later days included.
  const int64_t from = static_cast<int64_t>(DateIntToDayNumber(selectedDay)) - days;
  return DateIntToDayNumber(date) > from;
}

// The first order sorts by the date the window uses, newest first.
RecentTradesOrder RecentTradesOrder::Initial(const RecentTradesSettings& settings) {
  RecentTradesOrder order;
  order.sortColumn = settings.useExitDate ? kRecentExitDateColumn : kRecentEntryDateColumn;
  order.lastSortColumn = order.sortColumn;
  order.ascending = false;
  return order;
}

void RecentTradesOrder::Click(int column) {
  // Only a repeated click flips the direction. Descending on column 5, a click on 5 makes it
  // ascending; a following click on 7 sorts by 7, still ascending.
  if (column == lastSortColumn) ascending = !ascending;
  sortColumn = column;
  lastSortColumn = column;
}

std::vector<std::vector<std::string>> SelectRecentTrades(const std::vector<SignalFileRecord>& records,
                                                         DateInt selectedDay, const RecentTradesSettings& settings,
                                                         bool portfolioOnly, const RecentTradesOrder& order) {
  // Each kept record is paired with its upper-cased key, so the sort compares case-blind without
  // upper-casing at every comparison.
  struct Keyed {
    std::string key;
    const SignalFileRecord* record;
  };
  std::vector<Keyed> kept;
  const bool raw = settings.rawPrices != 0;
  for (const SignalFileRecord& record : records) {
    // Only records of kind 'O' are listed. Other records are skipped before any key is built.
    if (record.kind != 'O') continue;
    if (portfolioOnly && record.portfolio == 0) continue;
    if (!InRecentWindow(record, selectedDay, settings.days, settings.useExitDate != 0)) continue;
    kept.push_back({ToUpperAscii(RecentTradeSortKey(record, order.sortColumn, raw)), &record});
  }
  // A stable order of the keys without regard to case; descending is the ascending order read
  // backwards, as the hidden sorted list gives it.
  std::stable_sort(kept.begin(), kept.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
  // Reversing after a stable sort lists records with equal keys in reverse file order when the
  // order is descending.
  if (!order.ascending) std::reverse(kept.begin(), kept.end());
  std::vector<std::vector<std::string>> rows;
  rows.reserve(kept.size());
  for (const Keyed& k : kept) rows.push_back(RecentTradeCells(*k.record, raw));
  return rows;
}

bool LoadRecentTrades(std::string_view setupName, DateInt selectedDay, const RecentTradesSettings& settings,
                      bool portfolioOnly, const RecentTradesOrder& order,
                      std::vector<std::vector<std::string>>& rows) {
  // The rows are emptied first, so every false return leaves the caller with no rows.
  rows.clear();
  std::filesystem::path file;
  // A selected day of 0, or no signal file path for the setup and day, gives false before any file
  // is opened.
  if (selectedDay == 0 || !SignalFilePath(setupName, selectedDay, file)) return false;
  std::vector<SignalFileRecord> records;
  if (ReadSignalFile(file, records) != 0) return false;
  rows = SelectRecentTrades(records, selectedDay, settings, portfolioOnly, order);
  return true;
}

RecentTradeChart RecentTradeChartFor(const std::vector<std::string>& cells, DayNumber today) {
  RecentTradeChart chart;
  // A row shorter than fourteen cells gives the empty chart: no symbol, no formulas and no days.
  if (cells.size() < 14) return chart;
  chart.symbol = cells[kRecentSymbolColumn].substr(0, 100);
  chart.firstDay = ParseDateTextToDayNumber(cells[kRecentEntryDateColumn]);
  // The entry date is parsed from the shown cell text and written into the formula as a DateInt
  // number.
  chart.entry = "ref(date, 1) = " + std::to_string(DayNumberToDateInt(chart.firstDay));
  const DayNumber exitDay = ParseDateTextToDayNumber(cells[kRecentExitDateColumn]);
  // A parsed exit day of 0 means the exit cell did not read as a date.
  if (exitDay != 0) {
    chart.lastDay = exitDay;
    chart.exit = "ref(date, 1) = " + std::to_string(DayNumberToDateInt(exitDay));
  } else {
    chart.lastDay = today;
    // The chart then runs to `today`, and its exit formula is never true.
    chart.exit = "0 = 1";
  }
  // The side comes from the shown cell, which RecentTradeCells writes as "Short" for any side
  // other than "L".
  chart.isShort = cells[kRecentSideColumn] == "Short";
  return chart;
}

// ---- Web page ----

std::string PercentEncodeSymbol(std::string_view symbol) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Bytes are taken as unsigned char, so isalnum gets a valid argument and bytes above 127 give
  // two hex digits. For example, "BRK B" gives "BRK%20B" and "&" gives "%26".
  for (unsigned char c : symbol) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string ExchangeSuffix(std::string_view exchangeName) {
  if (exchangeName == "NZE") return ".NZ";
  if (exchangeName == "ASX") return ".AX";
  if (exchangeName == "TSX") return ".CA";
  return {};
}

std::string ExpandWebAddress(std::string_view addressTemplate, std::string_view symbol,
                             std::string_view exchangeName, int year, int month, int day) {
  // The template is cut to kWebAddressTemplateWidth before expansion and the result to
  // kWebAddressWidth260 after it, so a tag beyond the first cut is never replaced.
  std::string address(addressTemplate.substr(0, kWebAddressTemplateWidth));
  std::string shown(symbol);
  // The suffix is appended before encoding, and its "." is unreserved, so it stays as is. Symbol
  // "ABC" on exchange "ASX" becomes "ABC.AX", but only in templates holding the finance site's
  // host.
  if (address.find(kFinanceSiteHost) != std::string::npos) shown += ExchangeSuffix(exchangeName);
  ReplaceAll(address, "#SYMBOL", PercentEncodeSymbol(shown));
  ReplaceAll(address, "#MM", TwoDigits(month));
  ReplaceAll(address, "#DD", TwoDigits(day));
  char yyyy[16];
  std::snprintf(yyyy, sizeof yyyy, "%04d", year);
  ReplaceAll(address, "#YYYY", yyyy);
  // "#YYYY" has to be replaced before "#YY". Otherwise "#YY" would match the start of every
  // "#YYYY", and for the year 2000 it would leave "00YY".
  ReplaceAll(address, "#YY", TwoDigits(year % 100));
  if (address.size() > kWebAddressWidth260) address.resize(kWebAddressWidth260);
  return address;
}

bool IsNavigableAddress(std::string_view address) {
  const size_t colon = address.find("://");
  if (colon == std::string_view::npos) return false;
  const std::string scheme = ToLowerAscii(address.substr(0, colon));
  if (scheme != "http" && scheme != "https") return false;
  const std::string_view rest = address.substr(colon + 3);
  const size_t end = rest.find_first_of("/?#");
  const std::string_view host = rest.substr(0, end);
  if (host.empty()) return false;
  // The byte check runs over the whole address, scheme and query included, so a blank anywhere
  // refuses it.
  for (unsigned char c : address) {
    if (c < 0x21 || c == 0x7F) return false;  // no blanks or control characters inside
  }
  return true;
}

bool IsNavigableTemplate(std::string_view addressTemplate) {
  // A template is judged by a single expansion with a fixed one-letter symbol, no exchange and a
  // fixed date.
  return IsNavigableAddress(ExpandWebAddress(addressTemplate, "A", "", 2000, 1, 1));
}

std::string GoAddress(std::string_view typed) {
  // The text is cut to 259 characters before trimming, so only blanks at the end of the kept part
  // are removed.
  std::string address(typed.substr(0, 259));
  TrimTrailingChar(address, ' ');
  return address;
}

ListingSecurity FindListingSecurity(std::string_view symbol) {
  ListingSecurity found;
  if (symbol.empty()) return found;
  // The row is zeroed and at most sizeof row.symbol - 1 bytes are copied, so the symbol field
  // always ends in a zero byte.
  SecurityRecord row{};
  const std::string_view cut = symbol.substr(0, sizeof row.symbol - 1);
  std::memcpy(row.symbol, cut.data(), cut.size());
  DatabaseLockGuard lock;
  LocalTableHandle local(&SecuritiesDb);
  // The lock and the local handle last until the function returns. A non-zero return from cbchain
  // leaves both fields of the result at 0.
  if (cbchain(nullptr, &local.handle, &row, nullptr, 1, nullptr) != 0) return found;
  found.ident = row.ident;
  found.exchange = row.exchange;
  return found;
}

std::string SymbolExchangeName(std::string_view symbol) {
  const ListingSecurity security = FindListingSecurity(symbol);
  // Both fields 0 is how FindListingSecurity reports no row. An exchange name that cannot be read
  // also gives the empty string.
  if (security.ident == 0 && security.exchange == 0) return {};
  std::string name;
  if (GetExchangeName(security.exchange, name) != 0) return {};
  return name;
}

// ---- Fundamentals ----

const std::vector<SignalListingColumn>& FundamentalsColumns() {
  // Six headers in the order of the six cells that FundamentalsRows fills per line.
  static const std::vector<SignalListingColumn> columns = {
      {"Description", 0, 200, false}, {"Date", 1, 80, true},      {"Column 1", 2, 100, true},
      {"Column 2", 3, 100, true},     {"Column 3", 4, 100, true}, {"Column 4", 5, 100, true},
  };
  return columns;
}

namespace {

// The latest record of each ident in file order (the record's place breaks ties of equal dates),
// then named and merged by upper-cased name with the same rule.
class LatestByIdent {
 public:
  // try_emplace keeps the first record of an ident, and a later record replaces it only with a
  // strictly greater date, so equal dates keep the earlier one. next_ counts every record, which
  // gives each one its place in the file.
  void Add(const FundamentalRecord& record) {
    auto [kept, added] = byIdent_.try_emplace(record.fundIdent, Kept{record.date, record.value, next_});
    if (!added && record.date > kept->second.date) kept->second = {record.date, record.value, next_};
    ++next_;
  }
  // The hash map is iterated in no set order, so the stored place `at` settles ties between idents
  // with the same name and date, whichever ident is visited first. For example, idents 4 (place
  // 10) and 9 (place 3), both named "EPS" with one date, keep ident 9's value. Idents without a
  // name, or with an empty one, are skipped.
  LatestFundamentals Named(const std::function<bool(int32_t, std::string&)>& nameOf) const {
    LatestFundamentals latest;
    std::unordered_map<std::string, size_t> placeOf;
    for (const auto& [ident, kept] : byIdent_) {
      std::string name;
      if (!nameOf(ident, name) || name.empty()) continue;
      // Names are upper-cased, so "Eps" and "EPS" merge into one entry.
      name = ToUpperAscii(name);
      auto found = latest.find(name);
      if (found == latest.end()) {
        latest.emplace(name, LatestFundamental{kept.date, kept.value});
        // placeOf holds the file place of each kept entry, because LatestFundamental itself has no
        // field for it.
        placeOf[name] = kept.at;
      } else if (kept.date > found->second.date || (kept.date == found->second.date && kept.at < placeOf[name])) {
        found->second = {kept.date, kept.value};
        placeOf[name] = kept.at;
      }
    }
    return latest;
  }

 private:
  struct Kept {
    int32_t date;
    double value;
    size_t at;
  };
  std::unordered_map<int32_t, Kept> byIdent_;
  size_t next_ = 0;
};

}  // namespace

LatestFundamentals LatestFundamentalValues(const std::vector<FundamentalRecord>& records,
                                           const std::function<bool(int32_t, std::string&)>& nameOf) {
  LatestByIdent latest;
  for (const FundamentalRecord& record : records) latest.Add(record);
  return latest.Named(nameOf);
}

LatestFundamentals ReadLatestFundamentals(const std::string& path,
                                          const std::function<bool(int32_t, std::string&)>& nameOf) {
  // The file is read in large blocks; a tail shorter than a record is left unread.
  LatestByIdent latest;
  // The file is opened for reading with writes denied to others. A file that does not open, or
  // whose header does not read whole, gives the empty map through Named.
  FilePtr file = OpenFileShared(path, "rb", ShareMode::DenyWrite);
  if (file) {
    unsigned char header[kFundamentalHeaderBytes];
    if (std::fread(header, 1, sizeof header, file.get()) == sizeof header) {
      // The block holds 65,536 records. Each pass appends to the bytes left over from the last
      // one, decodes the whole records and moves the leftover to the front. With records of R
      // bytes and 2.5R bytes held, two records decode and 0.5R bytes wait for the next read.
      std::vector<unsigned char> block(kFundamentalRecordBytes * 65536);
      size_t held = 0;
      for (;;) {
        const size_t got = std::fread(block.data() + held, 1, block.size() - held, file.get());
        held += got;
        const size_t whole = held / kFundamentalRecordBytes;
        for (size_t i = 0; i < whole; ++i) {
          latest.Add(DecodeFundamentalRecord(block.data() + i * kFundamentalRecordBytes));
        }
        const size_t rest = held - whole * kFundamentalRecordBytes;
        std::memmove(block.data(), block.data() + whole * kFundamentalRecordBytes, rest);
        held = rest;
        // The loop stops only after a read that returns nothing, so a short read in the middle
        // does not end it. A partial record left at the end is dropped.
        if (got == 0) break;
      }
    }
  }
  return latest.Named(nameOf);
}

std::vector<std::vector<std::string>> FundamentalsRows(const std::vector<FundamentalsLayoutCell>& layout,
                                                       const LatestFundamentals& values) {
  std::vector<std::vector<std::string>> rows;
  // Cells outside the kFundamentalsLayoutLines lines or the kFundamentalsLayoutCells columns are
  // skipped.
  for (const FundamentalsLayoutCell& cell : layout) {
    if (cell.line < 0 || cell.line >= kFundamentalsLayoutLines || cell.column < 0 ||
        cell.column >= kFundamentalsLayoutCells) {
      continue;
    }
    while (static_cast<int>(rows.size()) < cell.line + 1) rows.emplace_back(6);
    std::vector<std::string>& row = rows[cell.line];
    std::string text = cell.text;
    // A value cell's text is a fundamental name, looked up upper-cased. When found, the value
    // replaces the text and the line's Date cell is set; when not found, the text becomes "N/A"
    // and Date is left as it is. Several value cells on one line share the Date cell, and the last
    // one found sets it.
    if (cell.type == 1) {
      auto found = values.find(ToUpperAscii(cell.text));
      if (found != values.end()) {
        const int32_t date = found->second.date;
        row[1] = date == 0 || date == kCurrentFundamentalDate ? std::string("Current") : DateText(date);
        text.clear();
        FormatDecimal(found->second.value, text, 1, 6);
      } else {
        text = "N/A";
      }
    }
    // Layout column 0 is the Description cell, and columns 1 to 4 step over the Date cell, so
    // column 2 lands in cell 3, "Column 2".
    row[cell.column == 0 ? 0 : cell.column + 1] = text;
  }
  return rows;
}

std::vector<FundamentalsLayoutCell> LoadFundamentalsLayout(int32_t ident) {
  std::vector<FundamentalsLayoutCell> cells;
  // Ident 0 gives no cells without any read.
  if (ident == 0) return cells;
  Fd2Record key{};
  key.ident = ident;
  // The field list names only ident and ends with -1, so rows are matched on ident alone.
  const int byIdent[] = {FindFieldNumber(TABLE_FD2, "ident"), -1};
  std::vector<Fd2Record> rows;
  // The table's existence is checked before the lock is taken. A missing table gives no cells.
  if (!HasTable(&SystemDb, TABLE_FD2)) return cells;
  {
    DatabaseLockGuard lock;
    rows = CollectTableRows(&SystemDb, TABLE_FD2, key, byIdent);
  }
  for (const Fd2Record& row : rows) {
    // Each text runs to the first zero byte or to the end of the field.
    cells.push_back({row.line, row.column, row.type, std::string(row.value, strnlen(row.value, sizeof row.value))});
  }
  // The sort is stable, so cells with the same line and column keep their stored order, and
  // FundamentalsRows writes them in that order, the later one winning.
  std::stable_sort(cells.begin(), cells.end(), [](const auto& a, const auto& b) {
    return a.line != b.line ? a.line < b.line : a.column < b.column;
  });
  return cells;
}

std::vector<std::vector<std::string>> LoadFundamentalsReport(std::string_view tabName, std::string_view symbol) {
  // An empty symbol gives no rows, and so does an unknown one, through the non-zero cbchain
  // return.
  if (symbol.empty()) return {};
  SecurityRecord row{};
  const std::string_view cut = symbol.substr(0, sizeof row.symbol - 1);
  std::memcpy(row.symbol, cut.data(), cut.size());
  std::string folder;
  {
    DatabaseLockGuard lock;
    LocalTableHandle local(&SecuritiesDb);
    if (cbchain(nullptr, &local.handle, &row, nullptr, 1, nullptr) != 0) return {};
    folder = GetTableDirectory(&SecuritiesDb);
  }
  // The directory gets a trailing '/' before it is passed to FundamentalFilePath.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  // The file is read outside the database lock; a file shorter than its header gives nothing.
  const LatestFundamentals values =
      ReadLatestFundamentals(FundamentalFilePath(folder, row.ident),
                             [](int32_t ident, std::string& name) { return GetFundamentalName(ident, name) == 0; });
  // When the tab's layout ident is 0, LoadFundamentalsLayout gives no cells, so the report is
  // empty.
  const int32_t ident = FundamentalsLayoutIdent(tabName, false);
  return FundamentalsRows(LoadFundamentalsLayout(ident), values);
}

std::vector<std::string> AvailableFundamentalNames() {
  std::vector<std::string> names;
  // A missing fnd table gives an empty list without taking the lock.
  if (!HasTable(&SecuritiesDb, TABLE_FND)) return names;
  FundamentalName row{};
  {
    DatabaseLockGuard lock;
    // The callback returns true, so the walk covers every row. Each name is cut at its first zero
    // byte.
    ForEachTableRow(&SecuritiesDb, TABLE_FND, &row, [&] {
      names.emplace_back(row.text, strnlen(row.text, sizeof row.text));
      return true;
    });
  }
  // The sort compares upper-cased copies. It is stable, so names that differ only in case keep the
  // table's order.
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string& a, const std::string& b) { return ToUpperAscii(a) < ToUpperAscii(b); });
  return names;
}

FundamentalsLayoutBuffer::FundamentalsLayoutBuffer(int lines)
    : lines_(static_cast<size_t>(std::clamp(lines, 0, kFundamentalsLayoutLines))) {}

void FundamentalsLayoutBuffer::Load(const std::vector<FundamentalsLayoutCell>& cells) {
  for (const FundamentalsLayoutCell& cell : cells) {
    if (cell.line < 0 || cell.line >= kFundamentalsLayoutLines || cell.column < 0 ||
        cell.column >= kFundamentalsLayoutCells) {
      continue;
    }
    // Load only grows the buffer. Lines and cells that no stored cell names keep their contents,
    // so the page's first empty lines remain even for a shorter layout.
    if (cell.line >= LineCount()) lines_.resize(static_cast<size_t>(cell.line) + 1);
    Cell& to = lines_[cell.line][cell.column];
    // The text is cut to kFundamentalsCellWidth by CutUtf8, and any type other than 1 is stored as
    // 0.
    to.text = std::string(CutUtf8(cell.text, kFundamentalsCellWidth));
    to.type = cell.type == 1 ? 1 : 0;
  }
}

std::string FundamentalsLayoutBuffer::Shown(int line, int cell) const {
  const Cell& c = lines_[line][cell];
  if (c.type == 1) return "123.45";
  return c.text;
}

void FundamentalsLayoutBuffer::Place(int line, int cell, std::string_view item) {
  Cell& c = lines_[line][cell];
  c.text = item == "[blank]" ? std::string() : std::string(CutUtf8(item, kFundamentalsCellWidth));
  // Cell 0 and empty cells become text, and any other cell holding a name becomes a value, so
  // placing "[blank]" into Column 1 makes it text.
  c.type = cell == 0 || c.text.empty() ? 0 : 1;
}

// Any non-zero type is stored as 1.
void FundamentalsLayoutBuffer::SetType(int line, int cell, int32_t type) { lines_[line][cell].type = type ? 1 : 0; }

void FundamentalsLayoutBuffer::SetText(int line, int cell, std::string_view text) {
  lines_[line][cell].text = std::string(CutUtf8(text, kFundamentalsCellWidth));
}

int FundamentalsLayoutBuffer::Insert(int selected) {
  if (LineCount() >= kFundamentalsLayoutLines) return -1;
  // An out-of-range `selected` appends. With 100 lines, selected 4 inserts at 5 and selected -1
  // inserts at 100.
  const int at = selected < 0 || selected >= LineCount() ? LineCount() : selected + 1;
  lines_.insert(lines_.begin() + at, Line{});
  return at;
}

void FundamentalsLayoutBuffer::Delete(int line) {
  // A line outside the buffer is ignored.
  if (line < 0 || line >= LineCount()) return;
  lines_.erase(lines_.begin() + line);
}

int FundamentalsLayoutBuffer::Move(int line, int by) {
  const int to = line + by;
  if (line < 0 || line >= LineCount() || to < 0 || to >= LineCount()) return line;
  std::swap(lines_[line], lines_[to]);
  return to;
}

std::vector<FundamentalsLayoutCell> FundamentalsLayoutBuffer::Cells() const {
  std::vector<FundamentalsLayoutCell> cells;
  for (int line = 0; line < LineCount(); ++line) {
    for (int column = 0; column < kFundamentalsLayoutCells; ++column) {
      const Cell& c = lines_[line][column];
      // Cells with empty text are dropped whatever their type. Line numbers are the current
      // indexes, so inserted or deleted lines renumber the stored ones.
      if (!c.text.empty()) cells.push_back({line, column, c.type, c.text});
    }
  }
  return cells;
}

DialogCheck CheckLayoutArrow(bool itemSelected, bool lineSelected) {
  // The first refusal met is returned, the item before the line. An empty DialogCheck lets the
  // action go on.
  if (!itemSelected) return {"An Available Item from the list must first be selected.", "No Item Selected", 0};
  if (!lineSelected) {
    return {"A Line in the layout on the right must first be selected as a destination.  Click Insert Line to "
            "insert a new line.",
            "No Destination Line Selected", 0};
  }
  return {};
}

DialogCheck CheckLayoutInsert(int lineCount) {
  // kFundamentalsLayoutLines is the 1000 in the message.
  if (lineCount >= kFundamentalsLayoutLines) {
    return {"The maximum of 1000 lines has been reached.  Unable to add additional lines.", "Maximum Lines", 0};
  }
  return {};
}

DialogCheck CheckLayoutSelection(bool lineSelected) {
  if (!lineSelected) return {"No lines are currently selected.", "No Selection", 0};
  return {};
}

DialogCheck SaveFundamentalsLayout(int32_t ident, const std::vector<FundamentalsLayoutCell>& cells) {
  // failure keeps only the first error text, and later steps still run after a failure.
  std::string failure;
  const int byIdent[] = {FindFieldNumber(TABLE_FD2, "ident"), -1};
  {
    DatabaseLockGuard lock;
    Fd2Record key{};
    key.ident = ident;
    std::vector<Fd2Record> old;
    // Under the first lock, the ident's old rows are collected and deleted one by one, and the
    // table is packed only when there were rows to delete.
    if (HasTable(&SystemDb, TABLE_FD2)) old = CollectTableRows(&SystemDb, TABLE_FD2, key, byIdent);
    LocalTableHandle local(&SystemDb);
    for (Fd2Record& row : old) {
      std::string error;
      if (cbdelete(nullptr, &local.handle, &row, 0, &error) != 0 && failure.empty()) failure = error;
    }
    std::string error;
    if (!old.empty() && cbpack(nullptr, &local.handle, TABLE_FD2, &error) != 0 && failure.empty()) failure = error;
  }
  {
    // The new rows are inserted under a second lock.
    DatabaseLockGuard lock;
    LocalTableHandle local(&SystemDb);
    for (const FundamentalsLayoutCell& cell : cells) {
      if (cell.text.empty()) continue;
      Fd2Record row{};
      row.ident = ident;
      row.line = cell.line;
      row.column = cell.column;
      row.type = cell.type;
      // The text is cut to one byte short of the field, so the zeroed row keeps a final zero byte.
      const std::string_view text = CutUtf8(cell.text, sizeof row.value - 1);
      std::memcpy(row.value, text.data(), text.size());
      std::string error;
      if (cbinsert(nullptr, &local.handle, &row, &error) != 0 && failure.empty()) failure = error;
    }
  }
  // A failure carries the first error text under the title "Database Error".
  if (!failure.empty()) return {failure, "Database Error", 0};
  return {};
}

// ---- Notes ----

SignalNotes LoadSignalNotes(std::string_view displayName) {
  SignalNotes notes;
  auto row = std::make_unique<SignalSetup>();
  // The row is zeroed, so fields the reads do not fill stay zero.
  std::memset(row.get(), 0, sizeof *row);
  // The first pass reads only ident and name, and the callback returns false at the first
  // case-blind match to stop the walk.
  const int readName[] = {FindFieldNumber(TABLE_SIG, "ident"), FindFieldNumber(TABLE_SIG, "name"), -1};
  if (!HasTable(&SystemDb, TABLE_SIG)) return notes;
  DatabaseLockGuard lock;
  ForEachTableRow(
      &SystemDb, TABLE_SIG, row.get(),
      [&] {
        if (!EqualsNoCase(std::string_view(row->name, strnlen(row->name, sizeof row->name)), displayName)) {
          return true;
        }
        notes.ident = row->ident;
        return false;
      },
      readName);
  // When no name matches, the notes come back with ident 0 and empty text.
  if (notes.ident == 0) return notes;
  row->ident = notes.ident;
  LocalTableHandle local(&SystemDb);
  // The second read fetches the whole row by ident. A failure returns default notes with ident 0,
  // the same result as no match.
  if (cbchain(nullptr, &local.handle, row.get(), nullptr, 0, nullptr) != 0) return {};
  // The notes run to the first zero byte or to the end of the field.
  notes.text.assign(row->notes, strnlen(row->notes, sizeof row->notes));
  return notes;
}

bool SaveSignalNotes(int32_t ident, std::string_view text) {
  // Ident 0 is refused without touching the database.
  if (ident == 0) return false;
  auto row = std::make_unique<SignalSetup>();
  std::memset(row.get(), 0, sizeof *row);
  row->ident = ident;
  // The notes are cut and trimmed before the lock is taken.
  std::string notes(CutUtf8(text, kSignalNotesWidth));
  TrimTrailingChar(notes, ' ');
  DatabaseLockGuard lock;
  LocalTableHandle local(&SystemDb);
  const int readKey[] = {FindFieldNumber(TABLE_SIG, "ident"), -1};
  // The row is read by its ident first, so the update writes the notes into the existing row.
  if (cbchain(nullptr, &local.handle, row.get(), readKey, 0, nullptr) != 0) return false;
  std::memcpy(row->notes, notes.data(), notes.size());
  // The zero byte ends the new text, so shorter notes leave none of the old tail visible to
  // strnlen readers.
  row->notes[notes.size()] = '\0';
  const int writeNotes[] = {FindFieldNumber(TABLE_SIG, "notes"), -1};
  // Only the notes field is listed, so the update writes no other field of the row.
  return cbupdate(nullptr, &local.handle, row.get(), writeNotes, 0, nullptr) == 0;
}

}  // namespace mv
