/*
 * Turns the portfolio's transactions, positions and ledger rows into the cell texts and sort keys
 * of the window's three listings, orders rows by those keys, places the window's controls for a
 * view and writes a listing out as CSV. A sortable listing is built by making one key per item for
 * the sort column, ordering the item indices with SortedRowOrder, then making the cells in that
 * order, so `source` maps each shown row back to its item. Debit and credit cells follow rules
 * that differ for futures and forex, while the debit and credit sort keys always use the stock
 * rules. The export turns formatted number cells back into plain numbers before quoting.
 */
#include "signals/PortfolioListings.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "core/Files.h"
#include "core/Keywords.h"
#include "core/Numbers.h"
#include "core/Strings.h"
#include "results/TempCsvExport.h"

namespace mv {

namespace {

// Every kind except futures and forex takes the stock debit and credit rules.
bool IsListedStockKind(int32_t kind) { return kind != kPortfolioFuture && kind != kPortfolioForex; }

std::string Fixed(double value, int decimals) { return FormatFixed(value, decimals); }

std::string Compact(double value) {
  std::string text;
  FormatDoubleCompact(value, text);
  return text;
}

// Money: 2 decimals, thousands separators, the currency in front.
std::string Money(double value, const PortfolioCellStyle& style) {
  std::string text;
  FormatNumber(value, text, 0, 2);
  return style.currency + text;
}

std::string Date(DateInt date, const PortfolioCellStyle& style) { return FormatDateInt(style.dayFirst ? 1 : 0, date); }

std::string KindName(int32_t kind) {
  std::string name;
  SecurityKindName(kind, name);
  return name;
}

std::string Key6(double value) {
  std::string key;
  MakeSortKey6(key, value, 0);
  return key;
}

// One long and one string in at most 127 characters; snprintf cuts longer output short.
std::string Printf(const char* format, long a, const char* text) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, format, a, text);
  return buffer;
}

// The debit and credit amounts of a transaction as the stock rules give them (the sort keys use
// these for every kind); `has` tells whether the cell shows one.
struct Amount {
  bool has = false;
  double value = 0;
};
// A long entry (ls not 1) and a short cover (exit with ls 1) pay out the trade amount; a negative
// cash amount is a debit that keeps its sign, so a withdrawal of 500 gives -500.
Amount StockDebit(const PortfolioActivity& t) {
  if (t.type == kPortfolioEntry && t.ls != 1) return {true, t.trdamt};
  if (t.type == kPortfolioExit && t.ls == 1) return {true, t.trdamt};
  if (t.type == kPortfolioCash && t.amt < 0) return {true, t.amt};
  return {};
}
// The mirror of StockDebit; a cash amount of exactly 0 counts as a credit, so it shows in the
// credit column.
Amount StockCredit(const PortfolioActivity& t) {
  if (t.type == kPortfolioEntry && t.ls == 1) return {true, t.trdamt};
  if (t.type == kPortfolioExit && t.ls != 1) return {true, t.trdamt};
  if (t.type == kPortfolioCash && t.amt >= 0) return {true, t.amt};
  return {};
}
// For futures and forex an entry debits its trade amount on either side, and an exit debits the
// size of a negative trade amount: trdamt -120 shows 120.
Amount Debit(const PortfolioActivity& t) {
  if (t.type == kPortfolioCash || IsListedStockKind(t.securityKind)) return StockDebit(t);
  if (t.type == kPortfolioEntry) return {true, t.trdamt};
  if (t.trdamt < 0) return {true, -t.trdamt};
  return {};
}
// Futures and forex entries never credit; an exit with a trade amount of 0 shows in neither
// column.
Amount Credit(const PortfolioActivity& t) {
  if (t.type == kPortfolioCash || IsListedStockKind(t.securityKind)) return StockCredit(t);
  if (t.type == kPortfolioExit && t.trdamt > 0) return {true, t.trdamt};
  return {};
}

// Cash keeps its own text; a trade reads as a verb chosen by type and side, then shares, symbol
// and price, and the verb here is "Short Sell" where the Activity cell says "Short Sale".
std::string Description(const PortfolioActivity& t) {
  if (t.type == kPortfolioCash) return t.desc;
  const char* verb = t.type == kPortfolioEntry ? (t.ls == 1 ? "Short Sell" : "Buy") : (t.ls == 1 ? "Buy-To-Cover" : "Sell");
  return std::string(verb) + " " + Compact(t.shares) + " shares " + t.symbol + " @ " + Compact(t.price);
}

// The exit date and price show only once IsNonZero finds no shares left and an exit date is set.
bool ShowsExit(const PortfolioPosition& p) { return !IsNonZero(p.shares) && p.ExitDate != 0; }

// Byte-by-byte comparison after upper-casing ASCII letters, as unsigned bytes; when one key is the
// other's prefix the shorter comes first, so "ab" < "AB1" and "abc" < "ABD".
bool KeyLess(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const char x = ToUpperAscii(a[i]);
    const char y = ToUpperAscii(b[i]);
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  }
  return a.size() < b.size();
}

// Rounds v * dpi / 96 to the nearest pixel: 23 at 120 dpi gives (2760 + 48) / 96 = 29.
int Scale(int v, int dpi) { return (v * dpi + 48) / 96; }

}  // namespace

// The list order is the combo's order, not the view numbers: view 24 (returns by days held)
// follows view 11.
const std::vector<PortfolioView>& PortfolioViews() {
  static const std::vector<PortfolioView> views = {
      {"Performance Report", 3},
      {"Activity Listing", 0},
      {"Positions Listing", 1},
      {"Detailed Equity Listing", 2},
      {"Chart - Unrealized Equity", 4},
      {"Chart - Realized Equity", 5},
      {"Chart - Realized and Unrealized Equity", 6},
      {"Chart - Equity Curve", 7},
      {"Chart - Equity Drawdowns", 8},
      {"Chart - Position Count", 9},
      {"Chart - Trade Returns Over Time", 10},
      {"Chart - Trade Returns Sorted", 11},
      {"Chart - Trade Returns By Days Held", 24},
      {"Chart - Underwater Equity Curve", 12},
      {"Chart - Entry Efficiency", 13},
      {"Chart - Exit Efficiency", 14},
      {"Chart - Total Efficiency", 15},
      {"Chart - Maximum Favorable Excursion", 16},
      {"Chart - Maximum Adverse Excursion", 17},
      {"Chart - Monthly Net Profit - Realized", 18},
      {"Chart - Monthly Net Profit - Unrealized", 19},
      {"Chart - Quarterly Net Profit - Realized", 20},
      {"Chart - Quarterly Net Profit - Unrealized", 21},
      {"Chart - Annual Net Profit - Realized", 22},
      {"Chart - Annual Net Profit - Unrealized", 23},
  };
  return views;
}

// A column's place in this list is its cell index; its widthIndex is a separate number (Product is
// third but saved under 12).
const std::vector<PortfolioColumn>& ActivityColumns() {
  static const std::vector<PortfolioColumn> columns = {
      {"Date", 75, false, 0},        {"Activity", 80, false, 1},  {"Product", 80, false, 12},
      {"Symbol", 80, false, 2},      {"Desc", 200, false, 3},     {"Price", 70, true, 4},
      {"Shares", 70, true, 5},       {"Commission", 70, true, 6}, {"Fees", 70, true, 7},
      {"Leverage", 60, true, 9},     {"Debit", 100, true, 10},    {"Credit", 100, true, 11},
  };
  return columns;
}

const std::vector<PortfolioColumn>& PositionColumns() {
  static const std::vector<PortfolioColumn> columns = {
      {"Status", 75, false, 0},         {"Product", 75, false, 12},      {"Symbol", 75, false, 1},
      {"L/S", 75, false, 2},            {"EntryDate", 75, false, 3},     {"EntryPrice", 70, true, 4},
      {"ExitDate", 75, false, 5},       {"ExitPrice", 70, true, 6},      {"ClosePrice", 70, true, 7},
      {"Gain/Loss Amt", 100, true, 8},  {"Gain/Loss Pct", 100, true, 9}, {"DaysHeld", 70, true, 10},
      {"Shares", 70, true, 11},
  };
  return columns;
}

const std::vector<PortfolioColumn>& EquityColumns() {
  static const std::vector<PortfolioColumn> columns = {
      {"Date", 75, false, 0},           {"Description", 250, false, 1},       {"Debit", 80, true, 2},
      {"Credit", 80, true, 3},          {"CashBalance", 100, true, 4},        {"AvailCashBalance", 100, true, 5},
      {"RealizedEquity", 100, true, 7}, {"UnrealizedEquity", 100, true, 8},
  };
  return columns;
}

const std::string kActivityWidthsName = std::string("PORTACTIVITY") + '\x0B';
const std::string kPositionWidthsName = std::string("PORTPOSITIONS") + '\x0B';
const std::string kEquityWidthsName = std::string("PORTEQUITY") + '\x0B';

// Cell indices follow ActivityColumns' order; cash rows leave symbol, price, shares, commission,
// fees and leverage empty, and a leverage of 0 also stays empty.
std::vector<std::string> ActivityCells(const PortfolioActivity& t, const PortfolioCellStyle& style) {
  std::vector<std::string> cells(12);
  const bool cash = t.type == kPortfolioCash;
  cells[0] = Date(t.date, style);
  if (cash) cells[1] = "Cash";
  else if (t.type == kPortfolioEntry) cells[1] = t.ls == 1 ? "Short Sale" : "Buy";
  else cells[1] = t.ls == 1 ? "Buy-To-Cover" : "Sell";
  cells[2] = KindName(t.securityKind);
  cells[4] = Description(t);
  if (!cash) {
    cells[3] = t.symbol;
    cells[5] = Fixed(t.price, 4);
    cells[6] = Compact(t.shares);
    cells[7] = Money(t.comm, style);
    cells[8] = Money(t.fees, style);
    if (t.leverage != 0) cells[9] = Compact(t.leverage);
  }
  if (const Amount debit = Debit(t); debit.has) cells[10] = Money(debit.value, style);
  if (const Amount credit = Credit(t); credit.has) cells[11] = Money(credit.value, style);
  return cells;
}

// `column` is the column's place in ActivityColumns. Date and type keys add the symbol padded to
// at least 15 characters, so rows with equal date or type order by symbol.
std::string ActivitySortKey(const PortfolioActivity& t, int column) {
  switch (column) {
    case 0: return Printf("%ld%-15s", static_cast<long>(t.date), t.symbol);
    case 1: return Printf("%ld%-15s", static_cast<long>(t.type), t.symbol);
    case 2: {
      // Padding the kind name to 25 characters makes symbols start at the same place for names up
      // to that length.
      std::string key = KindName(t.securityKind);
      key.resize(std::max<size_t>(key.size(), 25), ' ');
      return key + t.symbol;
    }
    case 3: {
      char buffer[128];
      std::snprintf(buffer, sizeof buffer, "%-15s%ld%ld", t.symbol, static_cast<long>(t.type), static_cast<long>(t.date));
      return buffer;
    }
    case 4: return Description(t);
    case 5: return Key6(t.price);
    case 6: return Key6(t.shares);
    case 7: return Key6(t.comm);
    case 8: return Key6(t.fees);
    case 9: return Key6(t.leverage);
    // The stock rules are used for every kind, and a transaction with no amount sorts as 0.
    case 10: return Key6(StockDebit(t).value);
    case 11: return Key6(StockCredit(t).value);
    default: return {};
  }
}

// Cell indices follow PositionColumns' order; the shares cell shows the entry shares, and a close
// price of 0 leaves its cell empty.
std::vector<std::string> PositionCells(const PortfolioPosition& p, const PortfolioCellStyle& style) {
  std::vector<std::string> cells(13);
  cells[0] = IsNonZero(p.shares) ? "Open" : "Closed";
  cells[1] = KindName(p.SecurityKind);
  cells[2] = p.symbol;
  cells[3] = p.ls == 1 ? "Short" : "Long";
  cells[4] = Date(p.EntryDate, style);
  cells[5] = Fixed(p.EntryPrice, 4);
  if (ShowsExit(p)) {
    cells[6] = Date(p.ExitDate, style);
    cells[7] = Fixed(p.ExitPrice, 4);
  }
  if (p.ClosePrice != 0) cells[8] = Fixed(p.ClosePrice, 4);
  cells[9] = Money(p.GainLossAmt, style);
  std::string pct;
  FormatNumber(p.GainLossPct, pct, 0, 2);
  cells[10] = pct + "%";
  cells[11] = std::to_string(p.daysheld);
  cells[12] = Compact(p.EntryShares);
  return cells;
}

// `column` is the column's place in PositionColumns; both the product and symbol columns sort by
// symbol.
std::string PositionSortKey(const PortfolioPosition& p, int column) {
  switch (column) {
    // "Open  " is padded to the six letters of "Closed" so the symbol starts at the same place in
    // both.
    case 0: return (p.shares == 0 ? "Closed" : "Open  ") + p.symbol;
    case 1:
    case 2: return p.symbol;
    case 3: return p.ls == 1 ? "Short" : "Long";
    case 4: return std::to_string(p.EntryDate);
    case 5: return Key6(p.EntryPrice);
    case 6: return ShowsExit(p) ? std::to_string(p.ExitDate) : "0";
    case 7: return Key6(ShowsExit(p) ? p.ExitPrice : 0);
    case 8: return Key6(p.ClosePrice);
    case 9: return Key6(p.GainLossAmt);
    case 10: return Key6(p.GainLossPct);
    // Zero-padding to nine digits makes text order match numeric order: 45 gives "000000045",
    // before "000000120".
    case 11: {
      std::string days = std::to_string(p.daysheld);
      if (days.size() < 9) days.insert(0, 9 - days.size(), '0');
      return days;
    }
    case 12: return Key6(p.EntryShares);
    default: return {};
  }
}

// Debit and credit cells stay empty at 0, and the four balances show only on end-of-day rows.
std::vector<std::string> EquityCells(const PortfolioDayRow& row, const PortfolioCellStyle& style) {
  std::vector<std::string> cells(8);
  cells[0] = FormatDateInt(style.dayFirst ? 1 : 0, DayNumberToDateInt(row.Day));
  cells[1] = row.Description;
  if (row.Debit != 0) cells[2] = Money(row.Debit, style);
  if (row.Credit != 0) cells[3] = Money(row.Credit, style);
  if (row.EndOfDay) {
    cells[4] = Money(row.CashBalance, style);
    cells[5] = Money(row.AvailCashBalance, style);
    cells[6] = Money(row.RealizedEquity, style);
    cells[7] = Money(row.UnrealizedEquity, style);
  }
  return cells;
}

// A click on the sort column flips direction 1 to 0 and any other value to 1; a click elsewhere
// keeps the direction.
void ClickPortfolioSort(PortfolioSort& sort, int column) {
  if (column == sort.column) sort.direction = sort.direction == 1 ? 0 : 1;
  else sort.column = column;
}

// The indices are stably sorted, and the descending case reverses the whole result, so equal keys
// then appear in reverse given order: keys {"b","A","a"} give 1,2,0 ascending and 0,2,1
// descending.
std::vector<size_t> SortedRowOrder(const std::vector<std::string>& keys, int direction) {
  std::vector<size_t> order(keys.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return KeyLess(keys[a], keys[b]); });
  if (direction != 1) std::reverse(order.begin(), order.end());
  return order;
}

// Keys are computed once per item before sorting; an unknown column gives empty keys, leaving the
// given order, reversed when descending.
PortfolioListing BuildActivityListing(const std::vector<PortfolioActivity>& transactions, const PortfolioSort& sort,
                                      const PortfolioCellStyle& style) {
  std::vector<std::string> keys;
  for (const PortfolioActivity& t : transactions) keys.push_back(ActivitySortKey(t, sort.column));
  PortfolioListing listing;
  listing.source = SortedRowOrder(keys, sort.direction);
  for (size_t i : listing.source) listing.rows.push_back(ActivityCells(transactions[i], style));
  return listing;
}

PortfolioListing BuildPositionListing(const std::vector<PortfolioPosition>& positions, const PortfolioSort& sort,
                                      const PortfolioCellStyle& style) {
  std::vector<std::string> keys;
  for (const PortfolioPosition& p : positions) keys.push_back(PositionSortKey(p, sort.column));
  PortfolioListing listing;
  listing.source = SortedRowOrder(keys, sort.direction);
  for (size_t i : listing.source) listing.rows.push_back(PositionCells(positions[i], style));
  return listing;
}

// The ledger rows are never sorted; each row's source is its own index.
PortfolioListing BuildEquityListing(const std::vector<PortfolioDayRow>& rows, const PortfolioCellStyle& style) {
  PortfolioListing listing;
  for (size_t i = 0; i < rows.size(); ++i) {
    listing.source.push_back(i);
    listing.rows.push_back(EquityCells(rows[i], style));
  }
  return listing;
}

// A width below 612 is laid out as 612, so controls can reach past a narrower area. The four
// buttons share the top row, each 64 by 23 scaled, placed leftward from the right edge: at 96 dpi
// and width 800, shares sits at x 736 and enter at x 544. Listings, chart and report start below
// that row.
PortfolioLayout LayOutPortfolioWindow(int width, int height, int32_t view, int dpi, int scrollBarWidth) {
  PortfolioLayout l;
  const int w = std::max(width, 612);
  const int h = height;
  const int buttonWidth = Scale(64, dpi);
  const int buttonHeight = Scale(23, dpi);
  l.shares = {w - Scale(64, dpi), 0, buttonWidth, buttonHeight};
  l.cash = {w - Scale(128, dpi), 0, buttonWidth, buttonHeight};
  l.exit = {w - Scale(192, dpi), 0, buttonWidth, buttonHeight};
  l.enter = {w - Scale(256, dpi), 0, buttonWidth, buttonHeight};
  const int top = Scale(23, dpi);
  l.list = {0, top, w, std::max(0, h - top)};
  // Views 16 and 17 leave 16 pixels at the left and bottom of the chart for the captions.
  const bool captions = view == 16 || view == 17;
  const int m = captions ? 16 : 0;
  l.chart = {m, top, std::max(0, w - m), std::max(0, h - m - top)};
  if (captions) {
    // The caption height: (96 + 3) * 16 / 96 = 16 at 96 dpi, 24 at 144 dpi; an area lower than
    // that gets a zero-height caption at y 0.
    const int g = (dpi + 3) * 16 / 96;
    const int room = std::max(0, h - g);
    l.horizontalCaption = {0, room, std::max(0, w - 16), h - room >= g ? g : 0};
    // The vertical caption is a fixed 13 by 260 pixels, centred on the chart's height.
    l.verticalCaption = {2, top + (l.chart.height - 260) / 2, 13, 260};
  }
  // The report takes the width less the scroll bar, which sits at the right edge over the same
  // height.
  l.report = {0, top, std::max(0, w - scrollBarWidth), std::max(0, h - top)};
  l.scrollBar = {std::max(0, w - scrollBarWidth), top, scrollBarWidth, std::max(0, h - top)};
  return l;
}

// Lines are 15 pixels: a 300-pixel pane shows 20 of the 60 lines, so the maximum is 40; a pane of
// 900 pixels or more gives 0.
int PortfolioReportScrollMax(int paneHeight) { return std::max(0, 60 - paneHeight / 15); }

std::string PortfolioHorizontalCaption(int32_t view) {
  if (view == 16) return "Run-Up Percent";
  if (view == 17) return "Drawdown Percent";
  return {};
}

namespace {

// The number the text shows once thousands separators and a currency in front (before or after
// a minus sign) are left out; false when the text is no such number.
bool PlainNumber(const std::string& text, const std::string& currency, std::string& out) {
  // The percent sign, a leading minus and the currency come off in that order, then a minus after
  // the currency: "$-1,234.50" with currency "$" gives "-1234.50".
  std::string s = text;
  std::string suffix;
  if (!s.empty() && s.back() == '%') {
    suffix = "%";
    s.pop_back();
  }
  std::string sign;
  if (!s.empty() && s[0] == '-') {
    sign = "-";
    s.erase(0, 1);
  }
  if (!currency.empty() && s.compare(0, currency.size(), currency) == 0) s.erase(0, currency.size());
  if (sign.empty() && !s.empty() && s[0] == '-') {
    sign = "-";
    s.erase(0, 1);
  }
  // Thousands separators only between digit groups of three.
  std::string digits;
  const size_t point = s.find('.');
  const std::string whole = s.substr(0, point);
  if (whole.empty()) return false;
  // Walking right to left, every comma needs exactly three characters before the next comma or the
  // point, and none may lead: "1,234,567" passes, "12,34" and ",123" fail.
  if (whole.find(',') != std::string::npos) {
    size_t group = whole.size();
    for (size_t i = whole.size(); i-- > 0;) {
      if (whole[i] == ',') {
        if (group - i - 1 != 3 || i == 0) return false;
        group = i;
      }
    }
  }
  for (char c : whole)
    if (c != ',') digits.push_back(c);
  if (point != std::string::npos) digits += s.substr(point);
  if (digits.empty() || digits.find_first_not_of("0123456789.") != std::string::npos) return false;
  double value = 0;
  // from_chars must consume the whole text, so "1.2.3" fails even though "1.2" parses; the text
  // kept is the digits as written, not a reformatted value.
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return false;
  out = sign + digits + suffix;
  return true;
}

}  // namespace

// Non-number texts starting with =, +, @ or - get an apostrophe in front. Plain numbers hold no
// commas, so only texts can need quoting, e.g. say "x" becomes "say ""x""".
std::string PortfolioCsvCell(const std::string& text, const std::string& currency) {
  std::string cell;
  if (!PlainNumber(text, currency, cell)) {
    cell = text;
    if (!cell.empty() && (cell[0] == '=' || cell[0] == '+' || cell[0] == '@' || cell[0] == '-')) cell.insert(0, "'");
  }
  if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
  std::string quoted = "\"";
  for (char c : cell) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// Titles come first, then each row, cells joined by commas and every line ended by a line feed;
// the result is what WriteTempCsvText returns.
int WritePortfolioCsv(const std::vector<std::string>& titles, const std::vector<std::vector<std::string>>& rows,
                      const std::string& folder, const std::string& currency, std::string* path) {
  std::string text;
  auto line = [&](const std::vector<std::string>& cells) {
    for (size_t i = 0; i < cells.size(); ++i) {
      if (i) text += ",";
      text += PortfolioCsvCell(cells[i], currency);
    }
    text += "\n";
  };
  line(titles);
  for (const auto& row : rows) line(row);
  return WriteTempCsvText(text, folder, path);
}

}  // namespace mv
