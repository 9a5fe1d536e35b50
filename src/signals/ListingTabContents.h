// What the Daily Signals Listing's tabs show, apart from their windows: the recent trades of
// the day's signal file (filtered, keyed and ordered), the address of the web page tab, the
// fundamentals report of a security laid out by the tab's fd1/fd2 layout (and the layout
// editor's working copy), and the notes kept in a signal setup's row.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/Dates.h"
#include "core/Fundamentals.h"
#include "prices/DialogCheck.h"
#include "signals/ListingTabs.h"
#include "signals/SignalFile.h"
#include "signals/SignalsListing.h"

namespace mv {

// ---- Recent trades ----

inline constexpr std::string_view kRecentTradesListName{"OLDTRADES\x0B", 10};
constexpr int kRecentProductColumn = 0;
constexpr int kRecentSymbolColumn = 1;
constexpr int kRecentSideColumn = 2;
constexpr int kRecentEntryDateColumn = 5;
constexpr int kRecentExitDateColumn = 7;
const std::vector<SignalListingColumn>& RecentTradesColumns();

// The fourteen cells of an O line; `rawPrices` shows fields 6 and 16, else 22 and 23.
std::vector<std::string> RecentTradeCells(const SignalFileRecord& record, bool rawPrices);
// The text that orders the rows by a column (compared without regard to case).
std::string RecentTradeSortKey(const SignalFileRecord& record, int column, bool rawPrices);
// Whether a trade falls inside the window: its entry (or, with `useExitDate`, exit) day is later
// than `days` days before the selected day.
bool InRecentWindow(const SignalFileRecord& record, DateInt selectedDay, int32_t days, bool useExitDate);

// The order of the list: the column whose key sorts it and the direction. A click on the column
// last clicked toggles the direction; a first click on another column keeps it.
struct RecentTradesOrder {
  int sortColumn = kRecentEntryDateColumn;
  int lastSortColumn = kRecentEntryDateColumn;
  bool ascending = false;
  static RecentTradesOrder Initial(const RecentTradesSettings& settings);
  void Click(int column);
};

// The rows of the O lines kept (window, "Portfolio Only"), in the order given.
std::vector<std::vector<std::string>> SelectRecentTrades(const std::vector<SignalFileRecord>& records,
                                                         DateInt selectedDay, const RecentTradesSettings& settings,
                                                         bool portfolioOnly, const RecentTradesOrder& order);
// The same read from the setup's signal file of the day; false (and no rows) when it cannot be
// read.
bool LoadRecentTrades(std::string_view setupName, DateInt selectedDay, const RecentTradesSettings& settings,
                      bool portfolioOnly, const RecentTradesOrder& order,
                      std::vector<std::vector<std::string>>& rows);

// What the chart of a trade row opens: entry and exit formulas, the first and last days and the
// side. An exit date that does not read gives today (`today`) and the formula "0 = 1".
struct RecentTradeChart {
  std::string symbol;
  std::string entry;
  std::string exit;
  DayNumber firstDay = 0;
  DayNumber lastDay = 0;
  bool isShort = false;
};
RecentTradeChart RecentTradeChartFor(const std::vector<std::string>& cells, DayNumber today);

// ---- Web page ----

constexpr size_t kWebAddressTemplateWidth = 150;
constexpr size_t kWebAddressWidth260 = 260;
// The host of the outside finance site whose symbols carry an exchange suffix, and the template
// of the data set's "News" tab.
inline constexpr const char* kFinanceSiteHost = "finance.yahoo.com";
inline constexpr const char* kDefaultNewsTemplate = "https://finance.yahoo.com/quote/#SYMBOL/news";

// The symbol with every byte outside the unreserved characters (letters, digits, "-", ".", "_",
// "~") written as "%XX".
std::string PercentEncodeSymbol(std::string_view symbol);
// The exchange suffix of the finance site: "NZE" ".NZ", "ASX" ".AX", "TSX" ".CA", else none.
std::string ExchangeSuffix(std::string_view exchangeName);
// The address of the template (cut at 150 characters) for a symbol and the local date: the
// (suffixed, encoded) symbol for "#SYMBOL", then "#MM", "#DD", "#YYYY", "#YY". The suffix is
// added only when the template holds the finance site's host. Cut at 260 characters.
std::string ExpandWebAddress(std::string_view addressTemplate, std::string_view symbol,
                             std::string_view exchangeName, int year, int month, int day);
// Whether an address may be navigated: an "http" or "https" address (scheme without regard to
// case) with a host.
bool IsNavigableAddress(std::string_view address);
// The sentence with which the tab and its setup refuse an address that IsNavigableAddress
// refuses, and the setup's title for it.
inline constexpr const char* kRefusedAddressText = "Only http and https addresses are shown here.";
inline constexpr const char* kRefusedAddressTitle = "Invalid Address";
// Whether the addresses a template gives may be navigated: the template filled with a symbol
// and a date passes IsNavigableAddress.
bool IsNavigableTemplate(std::string_view addressTemplate);
// The address "Go" navigates to: the typed text (at most 259 characters) without trailing
// blanks.
std::string GoAddress(std::string_view typed);
// The exchange name of a symbol's sym row; empty when there is none.
std::string SymbolExchangeName(std::string_view symbol);
// The ident and exchange of a symbol's sym row; both 0 when there is none.
struct ListingSecurity {
  int32_t ident = 0;
  int32_t exchange = 0;
};
ListingSecurity FindListingSecurity(std::string_view symbol);

// ---- Fundamentals ----

inline constexpr std::string_view kFundamentalsListName{"FUNDAMENTALS\x0B", 13};
constexpr int kFundamentalsLayoutLines = 1000;
constexpr int kFundamentalsLayoutCells = 5;
constexpr size_t kFundamentalsCellWidth = 50;
const std::vector<SignalListingColumn>& FundamentalsColumns();

struct LatestFundamental {
  int32_t date = 0;
  double value = 0;
};
// Upper-cased name -> the value of the greatest date (equal dates keep the first in the file).
using LatestFundamentals = std::unordered_map<std::string, LatestFundamental>;
// One pass over the records; records whose ident has no name (`nameOf` false) are skipped.
LatestFundamentals LatestFundamentalValues(const std::vector<FundamentalRecord>& records,
                                           const std::function<bool(int32_t, std::string&)>& nameOf);

// The same over a fundamentals file: records after the 100-byte header up to the last whole one;
// a missing file, or one shorter than its header, gives none.
LatestFundamentals ReadLatestFundamentals(const std::string& path,
                                          const std::function<bool(int32_t, std::string&)>& nameOf);

// One stored cell of a layout (an fd2 row).
struct FundamentalsLayoutCell {
  int32_t line = 0;
  int32_t column = 0;  // 0 description, 1 to 4 Column 1 to 4
  int32_t type = 0;    // 0 text, 1 value
  std::string text;
  bool operator==(const FundamentalsLayoutCell&) const = default;
};
// The six cells per line (Description, Date, Column 1 to 4) for the layout (ordered by line,
// then column): one row per line up to the highest; value cells get the value with 6 decimals
// (trailing zeros dropped) and the line's Date ("Current" for 0 and 99999999), or "N/A".
std::vector<std::vector<std::string>> FundamentalsRows(const std::vector<FundamentalsLayoutCell>& layout,
                                                       const LatestFundamentals& values);
// The fd2 rows of a layout ident, by line and column.
std::vector<FundamentalsLayoutCell> LoadFundamentalsLayout(int32_t ident);
// The tab's report for a symbol: nothing for an unknown symbol; the layout's texts (values
// "N/A") when the security has no fundamentals file.
std::vector<std::vector<std::string>> LoadFundamentalsReport(std::string_view tabName, std::string_view symbol);

// The names of the fnd table (the editor's "Available Items"), sorted without regard to case.
std::vector<std::string> AvailableFundamentalNames();

// The layout editor's working copy: one entry per line shown (at most 1,000), five cells each.
class FundamentalsLayoutBuffer {
 public:
  struct Cell {
    std::string text;
    int32_t type = 0;
    bool operator==(const Cell&) const = default;
  };
  using Line = std::array<Cell, kFundamentalsLayoutCells>;

  // `lines` empty lines (a new page shows 100).
  explicit FundamentalsLayoutBuffer(int lines = 100);
  int LineCount() const { return static_cast<int>(lines_.size()); }
  const Line& At(int line) const { return lines_[line]; }
  // The stored layout: its lines, and at least the page's first lines.
  void Load(const std::vector<FundamentalsLayoutCell>& cells);
  // The text shown in the editor's list: "123.45" for a value cell, else the text.
  std::string Shown(int line, int cell) const;
  // An available item put into a cell by an arrow button: "[blank]" gives the empty text; the
  // type becomes text for the description or an empty text, else value.
  void Place(int line, int cell, std::string_view item);
  void SetType(int line, int cell, int32_t type);
  void SetText(int line, int cell, std::string_view text);
  // Inserts an empty line after `selected` (at the end when -1); the new line's index, or -1 at
  // 1,000 lines.
  int Insert(int selected);
  void Delete(int line);
  // Swaps a line with its neighbour; the moved line's new index (unchanged at either end).
  int Move(int line, int by);
  // The cells to store: every non-empty cell, by line and column.
  std::vector<FundamentalsLayoutCell> Cells() const;

 private:
  std::vector<Line> lines_;
};
// The refusals of the editor.
DialogCheck CheckLayoutArrow(bool itemSelected, bool lineSelected);
DialogCheck CheckLayoutInsert(int lineCount);
DialogCheck CheckLayoutSelection(bool lineSelected);
// Replaces the ident's fd2 rows by the cells. A failure reads "Database error ...".
DialogCheck SaveFundamentalsLayout(int32_t ident, const std::vector<FundamentalsLayoutCell>& cells);

// ---- Notes ----

constexpr size_t kSignalNotesWidth = 99999;
struct SignalNotes {
  int32_t ident = 0;  // the setup's ident, 0 when no setup has the name
  std::string text;
};
// The notes of the setup whose name equals `displayName` without regard to case.
SignalNotes LoadSignalNotes(std::string_view displayName);
// Stores the notes (cut at 99,999 characters, without trailing blanks) in the setup's row;
// false when the row cannot be read or written.
bool SaveSignalNotes(int32_t ident, std::string_view text);

}  // namespace mv
