/*
 * Supplies the Daily Signals Listing with everything it shows except the widgets: the Display
 * choices read from the setup table sig and the sector table pgp, the dates found in a setup's
 * signal folder, the cells of a day's signal file or of a sector's securities, the two column
 * tables with their stored widths, the splitter band and the CSV export text. The window calls
 * ListDisplayChoices and then ChooseDisplayIndex to fill its combo. For a setup it calls
 * ListSignalDays and LoadSignalDayRows, which builds each row through BuildSignalRow and
 * ClassifySignalRow; for the securities choices it calls LoadSecurityRows. Database reads run
 * under DatabaseLockGuard, while folder scans run without it.
 */
#include "signals/SignalsListing.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>
#include <unordered_map>

#include "core/AppState.h"
#include "core/LookupCache.h"
#include "core/Numbers.h"
#include "core/Strings.h"
#include "db/CacheLoaders.h"
#include "db/DatabaseLock.h"
#include "db/SecuritiesRecords.h"
#include "db/SignalRecords.h"
#include "db/TableCatalogue.h"
#include "db/TableRows.h"
#include "signals/SignalFolders.h"

namespace mv {

namespace {

// The width kind both views store their column widths under; the list name (signal view or sector
// view) tells the two sets apart.
constexpr int32_t kColumnWidthKind = 1;

// Finds ".csv" anywhere in the lower-cased name, not only at its end, so "A.CSV.old" counts. When
// `at` is given it receives the offset of the first match, or npos when there is none.
bool HoldsCsvName(std::string_view name, size_t* at = nullptr) {
  const std::string lower = ToLowerAscii(name);
  const size_t found = lower.find(".csv");
  if (at) *at = found;
  return found != std::string::npos;
}

// Whether the folder holds an entry whose name holds ".csv".
bool FolderHoldsSignals(const std::string& setupName) {
  std::filesystem::path folder;
  // A setup name the folder lookup refuses gives false, so the setup is left out of the Display
  // choices.
  if (!ResolveSignalFolder(setupName, folder)) return false;
  std::error_code ec;
  // The error_code form stops the scan at the first error instead of throwing, so an unreadable
  // folder counts as holding no signals. Any entry, folders included, may match.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (HoldsCsvName(it->path().filename().string())) return true;
  }
  return false;
}

// Fixed-size record fields need not end in a NUL; strnlen stops at the field's size, so a full
// field gives all `size` characters and nothing beyond.
std::string FieldText(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

// Formats `value` with `decimals` places through FormatDecimal, passing `trim` to it as the flag 1
// or 0.
std::string Decimals(double value, int decimals, bool trim) {
  std::string out;
  FormatDecimal(value, out, trim ? 1 : 0, decimals);
  return out;
}

// Gives the Order Type text of a line. Type "L" gives "Limit: " and "S" gives "Stop: ", each
// followed by the order price to six places. Any other type gives "", which BuildSignalRow shows
// as "Market" for entries and leaves blank for holds.
std::string EntryOrderText(const SignalFileRecord& r) {
  if (r.orderType == "L") return "Limit: " + Decimals(r.orderPrice, 6, true);
  if (r.orderType == "S") return "Stop: " + Decimals(r.orderPrice, 6, true);
  return {};
}

// Tells whether a cell reads as a number once one trailing '%' and every comma are dropped: strtod
// must consume the whole rest. For example, "-1,234.5%" becomes "-1234.5" and counts as a number.
// "-" does not, since strtod consumes none of it, and "%" does not either, because it leaves an
// empty text.
bool IsNumber(std::string_view text) {
  if (!text.empty() && text.back() == '%') text.remove_suffix(1);
  if (text.empty()) return false;
  std::string copy;
  for (char ch : text) {
    if (ch != ',') copy.push_back(ch);
  }
  char* end = nullptr;
  std::strtod(copy.c_str(), &end);
  return end && *end == 0;
}

}  // namespace

// ---- Display choices ----

std::vector<DisplayChoice> ListDisplayChoices() {
  std::vector<DisplayChoice> choices;
  std::vector<DisplayChoice> setups;
  std::vector<std::string> sectors;
  {
    // The lock covers only the two table reads; the folder scans further down run after this block
    // has released it.
    DatabaseLockGuard lock;
    // The record is zeroed and only its ident and name fields are read into it; the -1 ends the
    // field list.
    auto row = std::make_unique<SignalSetup>();
    std::memset(row.get(), 0, sizeof *row);
    const int read[] = {FindFieldNumber(TABLE_SIG, "ident"), FindFieldNumber(TABLE_SIG, "name"), -1};
    ForEachTableRow(
        &SystemDb, TABLE_SIG, row.get(),
        [&] {
          setups.push_back({FieldText(row->name, sizeof row->name), kDisplaySignalSetup, row->ident});
          return true;
        },
        read);
    SectorRecord sector{};
    const int readName[] = {FindFieldNumber(TABLE_PGP, "grp_name"), -1};
    ForEachTableRow(
        &SecuritiesDb, TABLE_PGP, &sector,
        [&] {
          sectors.push_back(FieldText(sector.grp_name, sizeof sector.grp_name));
          return true;
        },
        readName);
  }
  // Setups are ordered by name with letter case ignored; stable_sort keeps equal names in table
  // order.
  std::stable_sort(setups.begin(), setups.end(),
                   [](const DisplayChoice& a, const DisplayChoice& b) { return NameLessNoCase(a.name, b.name); });
  for (DisplayChoice& setup : setups) {
    // Only setups whose folder holds a ".csv" entry are offered. Each kept entry is moved out, and
    // `setups` is not read again.
    if (FolderHoldsSignals(setup.name)) choices.push_back(std::move(setup));
  }
  // "All Securities" follows the setups whatever they are, with ident 0, so the returned list is
  // never empty.
  choices.push_back({kDisplayAllSecurities, kDisplaySecurities, 0});
  // NameLessNoCase orders the sectors the same way it orders the setups.
  std::stable_sort(sectors.begin(), sectors.end(), NameLessNoCase);
  for (std::string& name : sectors) choices.push_back({std::move(name), kDisplaySecurities, 0});
  return choices;
}

int ChooseDisplayIndex(const std::vector<DisplayChoice>& choices, int previousIndex, int32_t preselectIdent,
                       std::string_view lastChoice) {
  if (choices.empty()) return -1;
  // A previous index still in range wins, even when the refilled list now holds a different choice
  // at that index. For example, take the choices setup "A" (ident 7), "All Securities" and sector
  // "Energy". With previous -1, preselect 0 and last choice "Energy", the setup loop is skipped
  // and the name loop returns 2.
  if (previousIndex >= 0 && previousIndex < static_cast<int>(choices.size())) return previousIndex;
  if (preselectIdent != 0) {
    for (size_t i = 0; i < choices.size(); ++i) {
      // Only setup choices can match the preselected ident; securities choices all carry ident 0.
      if (choices[i].itemData == kDisplaySignalSetup && choices[i].signalIdent == preselectIdent) {
        return static_cast<int>(i);
      }
    }
  }
  for (size_t i = 0; i < choices.size(); ++i) {
    // The last choice must match a name exactly, letter case included; when nothing matches, the
    // first choice is selected.
    if (choices[i].name == lastChoice) return static_cast<int>(i);
  }
  return 0;
}

// ---- Days ----

std::vector<DateInt> ListSignalDays(std::string_view setupName) {
  std::vector<DateInt> days;
  std::filesystem::path folder;
  if (!ResolveSignalFolder(setupName, folder)) return days;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    // Entries that are not regular files, or whose type cannot be read, are skipped.
    if (!it->is_regular_file(typeError)) continue;
    const std::string name = it->path().filename().string();
    size_t at = 0;
    if (!HoldsCsvName(name, &at)) continue;
    // The stem is the part before the first ".csv": "12345678.csv" gives "12345678", which passes
    // the eight-digit test, while "1234567.csv" and "x2345678.csv" fail it.
    const std::string stem = name.substr(0, at);
    if (stem.size() != 8 || stem.find_first_not_of("0123456789") != std::string::npos) continue;
    const DateInt date = std::atoi(stem.c_str());
    // A stem whose date gives day number 0 is dropped rather than listed.
    if (DateIntToDayNumber(date) != 0) days.push_back(date);
  }
  // Sorts newest first. unique then drops repeats, such as a date that appears twice from files
  // named with ".csv" and ".CSV".
  std::sort(days.begin(), days.end(), std::greater<>());
  days.erase(std::unique(days.begin(), days.end()), days.end());
  return days;
}

// ---- Columns ----

const std::vector<SignalListingColumn>& SignalViewColumns() {
  // Each entry holds a title, a stored-width index, a default width and right alignment. The order
  // is the display order and must match the cell order of BuildSignalRow. The width index is
  // separate from that order: Product shows fifth but stores its width under 14, and Symbol, shown
  // sixth, stores it under 4.
  static const std::vector<SignalListingColumn> columns = {
      {"Side", 0, 45, false},        {"Action", 1, 65, false},     {"PF", 2, 30, false},
      {"OrderType", 3, 100, false},  {"Product", 14, 80, false},   {"Symbol", 4, 80, false},
      {"Name", 5, 175, false},       {"BuyDate", 6, 80, false},    {"BuyPrice", 7, 80, true},
      {"ClosePrice", 8, 80, true},   {"GainLoss", 9, 80, true},    {"SystemName", 10, 175, false},
      {"Sector", 11, 175, false},    {"Priority", 12, 50, true},   {"Rank", 13, 80, true},
  };
  return columns;
}

const std::vector<SignalListingColumn>& SectorViewColumns() {
  static const std::vector<SignalListingColumn> columns = {{"Symbol", 0, 100, false}, {"Name", 1, 300, false}};
  return columns;
}

// Must stay the position of "Symbol" in the column tables above; RowToTabs reads each row's symbol
// through it.
int ListingSymbolColumn(bool signalView) { return signalView ? 5 : 0; }

int32_t ListingWidthIndex(bool signalView, int column) {
  const auto& columns = signalView ? SignalViewColumns() : SectorViewColumns();
  // Negative or too-large column numbers give -1, which SaveListingColumnWidth treats as nothing
  // to store.
  if (column < 0 || column >= static_cast<int>(columns.size())) return -1;
  return columns[column].widthIndex;
}

int32_t ListingColumnWidth(bool signalView, int column) {
  const auto& columns = signalView ? SignalViewColumns() : SectorViewColumns();
  // A column outside the set has width 0.
  if (column < 0 || column >= static_cast<int>(columns.size())) return 0;
  return GetColumnWidth(kColumnWidthKind, signalView ? kSignalViewListName : kSectorViewListName,
                        columns[column].widthIndex, columns[column].defaultWidth);
}

void SaveListingColumnWidth(bool signalView, int column, int32_t width) {
  const int32_t index = ListingWidthIndex(signalView, column);
  if (index < 0) return;
  // The cache keeps the new width; only the next start loses it.
  (void)SaveColumnWidth(kColumnWidthKind, signalView ? kSignalViewListName : kSectorViewListName, index,
                        width);
}

// ---- Rows ----

SignalRowClass ClassifySignalRow(std::string_view side, std::string_view action) {
  // Matches the exact texts BuildSignalRow writes into the Side and Action cells, so renaming
  // those texts changes the row colours. "LongHold" and "ShortHold" fall through to Held.
  const std::string joined = std::string(side) + std::string(action);
  if (joined == "LongBuy" || joined == "ShortShort-Sell") return SignalRowClass::Entry;
  if (joined == "LongSell" || joined == "ShortBuy-Cover") return SignalRowClass::Exit;
  return SignalRowClass::Held;
}

bool BuildSignalRow(const SignalFileRecord& r, bool useToPNet, SignalListingRow& row) {
  // Only lines of kind E, P or X become rows; any other kind gives false and no row.
  if (r.kind != 'E' && r.kind != 'P' && r.kind != 'X') return false;
  // Any side other than "L" is shown as Short.
  const bool isLong = r.side == "L";
  std::vector<std::string> c(15);
  c[0] = isLong ? "Long" : "Short";
  if (r.kind == 'E') c[1] = isLong ? "Buy" : "Short-Sell";
  if (r.kind == 'P') c[1] = "Hold";
  if (r.kind == 'X') c[1] = isLong ? "Sell" : "Buy-Cover";
  // A portfolio of 0 leaves the PF cell blank.
  if (r.portfolio != 0) c[2] = std::to_string(r.portfolio);
  if (r.kind == 'E') {
    c[3] = EntryOrderText(r);
    if (c[3].empty()) c[3] = "Market";
  } else if (r.kind == 'P') {
    c[3] = EntryOrderText(r);
  } else if (r.orderType == "I") {
    c[3] = "SOLD INTRADAY";
  }
  c[4] = r.product.empty() ? "Stock" : r.product;
  c[5] = r.symbol;
  c[6] = r.securityName;
  // Entry lines get no buy date, buy price or gain, so those cells stay blank. With useToPNet, the
  // adjusted entry price and gain are shown instead of the plain ones.
  if (r.kind != 'E') {
    c[7] = FormatDateInt(DayFirstDates.load(), r.entryDate);
    c[8] = Decimals(useToPNet ? r.adjustedEntryPrice : r.entryPrice, 4, false);
    std::string gain;
    // The gain gets two places from FormatNumber and a "%" suffix, which IsNumber accepts when the
    // list is exported.
    FormatNumber(useToPNet ? r.adjustedGainPercent : r.gainPercent, gain, 0, 2);
    c[10] = gain + "%";
  }
  c[9] = Decimals(r.closePrice, 4, false);
  c[11] = r.system;
  c[12] = r.sector;
  // Priority and rank are shown for entries only.
  if (r.kind == 'E') {
    c[13] = std::to_string(r.priority);
    c[14] = Decimals(r.rankValue, 6, false);
  }
  row.rowClass = ClassifySignalRow(c[0], c[1]);
  row.cells = std::move(c);
  return true;
}

bool LoadSignalDayRows(std::string_view setupName, DateInt date, bool useToPNet, bool portfolioOnly,
                       std::vector<SignalListingRow>& rows) {
  // The rows are cleared first, so every false return leaves the list empty.
  rows.clear();
  std::filesystem::path file;
  // Date 0 means no day is chosen and gives false without touching the disk.
  if (date == 0 || !SignalFilePath(setupName, date, file)) return false;
  std::vector<SignalFileRecord> records;
  if (ReadSignalFile(file, records) != 0) return false;
  for (const SignalFileRecord& record : records) {
    // With portfolioOnly, lines whose portfolio field is 0 are skipped before they are built.
    if (portfolioOnly && record.portfolio == 0) continue;
    SignalListingRow row;
    if (BuildSignalRow(record, useToPNet, row)) rows.push_back(std::move(row));
  }
  return true;
}

std::vector<SignalListingRow> LoadSecurityRows(std::string_view sectorName) {
  std::vector<SignalListingRow> rows;
  const int readSym[] = {FindFieldNumber(TABLE_SYM, "ident"), FindFieldNumber(TABLE_SYM, "symbol"),
                         FindFieldNumber(TABLE_SYM, "desc"), FindFieldNumber(TABLE_SYM, "category"), -1};
  SecurityRecord security{};
  // All Securities gives every sym record of category 1, in table order. This branch returns
  // before the sort at the end.
  if (sectorName == kDisplayAllSecurities) {
    DatabaseLockGuard lock;
    ForEachTableRow(
        &SecuritiesDb, TABLE_SYM, &security,
        [&] {
          if (security.category == 1) {
            SignalListingRow row;
            row.rowClass = SignalRowClass::Sector;
            row.cells = {FieldText(security.symbol, sizeof security.symbol),
                         FieldText(security.desc, sizeof security.desc)};
            rows.push_back(std::move(row));
          }
          return true;
        },
        readSym);
    return rows;
  }
  std::vector<int32_t> members;
  {
    DatabaseLockGuard lock;
    SectorRecord sector{};
    int32_t sectorIdent = 0;
    bool found = false;
    // The sector is found by exact name, and returning false ends the scan at the first match. A
    // name that is not found gives no rows.
    ForEachTableRow(&SecuritiesDb, TABLE_PGP, &sector, [&] {
      if (FieldText(sector.grp_name, sizeof sector.grp_name) == sectorName) {
        sectorIdent = sector.grp_ident;
        found = true;
        return false;
      }
      return true;
    });
    if (!found) return rows;
    // The sector's ident is set as the key, and the ident field is passed as the where list of the
    // grs scan.
    auto block = std::make_unique<SectorMemberBlock>();
    std::memset(block.get(), 0, sizeof *block);
    block->ident = sectorIdent;
    const int where[] = {FindFieldNumber(TABLE_GRS, "ident"), -1};
    ForEachTableRow(
        &SecuritiesDb, TABLE_GRS, block.get(),
        [&] {
          // sym_idents is a comma-separated list. Each part is trimmed and read with atoi, and
          // empty parts are skipped; the `start <= size` test lets the part after the last comma
          // be read. For example, "12, 7,,12" gives 12, 7, 12.
          const std::string text = FieldText(block->sym_idents, sizeof block->sym_idents);
          size_t start = 0;
          while (start <= text.size()) {
            size_t comma = text.find(',', start);
            if (comma == std::string::npos) comma = text.size();
            const std::string part = TrimBlanks(text.substr(start, comma - start));
            if (!part.empty()) members.push_back(std::atoi(part.c_str()));
            start = comma + 1;
          }
          return true;
        },
        nullptr, where);
    // The securities, looked up by ident.
    std::unordered_map<int32_t, std::pair<std::string, std::string>> byIdent;
    // The map is seeded with the members only, so the single pass over sym fills in just their
    // symbol and name.
    for (int32_t ident : members) byIdent.emplace(ident, std::pair<std::string, std::string>{});
    ForEachTableRow(
        &SecuritiesDb, TABLE_SYM, &security,
        [&] {
          auto it = byIdent.find(security.ident);
          if (it != byIdent.end()) {
            it->second = {FieldText(security.symbol, sizeof security.symbol),
                          FieldText(security.desc, sizeof security.desc)};
          }
          return true;
        },
        readSym);
    // A member listed twice is one security: it gets one row.
    std::unordered_map<int32_t, bool> listed;
    for (int32_t ident : members) {
      // A member with no sym record keeps an empty symbol and gets no row.
      const auto& found = byIdent[ident];
      if (found.first.empty() || !listed.emplace(ident, true).second) continue;
      SignalListingRow row;
      row.rowClass = SignalRowClass::Sector;
      row.cells = {found.first, found.second};
      rows.push_back(std::move(row));
    }
  }
  // Rows are sorted by symbol, letter case ignored, comparing up to the longer symbol's length.
  std::stable_sort(rows.begin(), rows.end(), [](const SignalListingRow& a, const SignalListingRow& b) {
    return CompareNoCaseN(a.cells[0], b.cells[0], std::max(a.cells[0].size(), b.cells[0].size())) < 0;
  });
  return rows;
}

// ---- Splitter ----

int ClampListingSplit(int mouseY, int clientHeight, int listTop) {
  // The split is never placed above y 110 or above the list's top, whichever lies lower. highest
  // is raised to lowest so that std::clamp always gets a valid band, even in a short window. For
  // example, height 100 and listTop 27 give lowest 110 and highest 110, so any drag yields 110.
  const int lowest = std::max(listTop, 110);
  const int highest = std::max(lowest, clientHeight - 8);
  return std::clamp(mouseY, lowest, highest);
}

// ---- Export ----

std::string ListingCsvField(std::string_view text) {
  std::string cell(text);
  // A field a spreadsheet could run as a formula gets a leading apostrophe, added before quoting
  // so that it ends up inside the quotes. "=A1" becomes "'=A1" and "-x" becomes "'-x", while "-5"
  // and "-1,234%" stay as they are.
  if (!cell.empty() && (cell[0] == '=' || cell[0] == '+' || cell[0] == '@' || (cell[0] == '-' && !IsNumber(cell)))) {
    cell.insert(0, "'");
  }
  if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
  // Quoting doubles each inner quote: a"b,c becomes "a""b,c".
  std::string quoted = "\"";
  for (char ch : cell) {
    if (ch == '"') quoted += '"';
    quoted += ch;
  }
  return quoted + "\"";
}

std::string ListingCsvText(const std::vector<std::string>& titles, const std::vector<std::vector<std::string>>& rows) {
  // The header's columns are the titles up to the first empty one; any titles after it are
  // dropped.
  size_t columns = 0;
  while (columns < titles.size() && !titles[columns].empty()) ++columns;
  std::string text;
  for (size_t i = 0; i < columns; ++i) {
    if (i) text += ",";
    text += ListingCsvField(titles[i]);
  }
  text += "\n";
  for (const auto& row : rows) {
    for (size_t i = 0; i < columns; ++i) {
      if (i) text += ",";
      // A row shorter than the header still gets every comma, with empty fields. Cells beyond the
      // header's columns are not written.
      if (i < row.size()) text += ListingCsvField(row[i]);
    }
    text += "\n";
  }
  return text;
}

}  // namespace mv
