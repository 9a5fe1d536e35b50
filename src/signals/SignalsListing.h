// The Daily Signals Listing's logic: what its "Display:" combo offers, the days of a setup's
// signal folder, the rows and cells of a day's signal file or of a sector's securities, the two
// column sets and their stored widths, the colour class of a row, the splitter's drag band and
// the CSV export of the list. The window (signals/ui/DailySignalsWindow) only shows these.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/Dates.h"
#include "signals/SignalFile.h"

namespace mv {

// ---- Display choices ----

// Item data of a Display choice: a signal setup, or a list of securities ("All Securities" or a
// sector).
constexpr int32_t kDisplaySignalSetup = 0;
constexpr int32_t kDisplaySecurities = 1;
constexpr const char* kDisplayAllSecurities = "All Securities";
// Setting 131 of the system database: the last Display choice's text.
constexpr int32_t kLastDisplayChoiceSetting = 131;

struct DisplayChoice {
  std::string name;
  int32_t itemData = kDisplaySignalSetup;
  int32_t signalIdent = 0;  // of a setup, else 0
  bool operator==(const DisplayChoice&) const = default;
};

// The choices in combo order: every setup (by name, letter case ignored) whose signal folder
// holds at least one ".csv" file (any letter case), then "All Securities", then every sector of
// the securities database by name. Reads tables sig and pgp under the database lock.
std::vector<DisplayChoice> ListDisplayChoices();
// The index to select after the combo was filled: the previous index while one was selected and
// still exists; otherwise the setup whose ident is `preselectIdent`, else the choice named
// `lastChoice` (setting 131), else 0. -1 when there are no choices.
int ChooseDisplayIndex(const std::vector<DisplayChoice>& choices, int previousIndex, int32_t preselectIdent,
                       std::string_view lastChoice);

// ---- Days of a setup ----

// The dates of the setup folder's signal files: every regular file whose name holds ".csv"
// (any letter case) and whose part before it is a valid eight-digit date, newest first. Empty
// when the name is not a safe folder name or the folder is missing.
std::vector<DateInt> ListSignalDays(std::string_view setupName);

// ---- Columns ----

struct SignalListingColumn {
  const char* title;
  int32_t widthIndex;    // the index its width is stored under
  int32_t defaultWidth;  // logical pixels
  bool rightAligned;
};
// The list names of the stored widths; the trailing 0x0B is part of the name.
inline constexpr std::string_view kSignalViewListName{"SIGNALS_SIGNAL\x0B", 15};
inline constexpr std::string_view kSectorViewListName{"SIGNALS_SECTOR\x0B", 15};
// Column view 1, the signal view; 0, the sector view.
const std::vector<SignalListingColumn>& SignalViewColumns();
const std::vector<SignalListingColumn>& SectorViewColumns();
// The column whose cell is the row's symbol: 5 in the signal view, 0 in the sector view.
int ListingSymbolColumn(bool signalView);
// The stored-width index of a display column; -1 for a column beyond the set.
int32_t ListingWidthIndex(bool signalView, int column);
// A column's width as shown: the stored width (kind 1), else the default, in logical pixels
// (scaled once, by the toolkit).
int32_t ListingColumnWidth(bool signalView, int column);
// Stores a column's new width under its index; a column beyond the set is ignored.
void SaveListingColumnWidth(bool signalView, int column, int32_t width);

// ---- Rows ----

// What a row asks the trader to do, which picks its colour (settings 258, 259 and 260).
enum class SignalRowClass { Entry, Exit, Held, Sector };

struct SignalListingRow {
  std::vector<std::string> cells;
  SignalRowClass rowClass = SignalRowClass::Held;
};

// The class of a signal-view row from its Side and Action cells joined: "LongBuy" and
// "ShortShort-Sell" are entries, "LongSell" and "ShortBuy-Cover" exits, anything else held.
SignalRowClass ClassifySignalRow(std::string_view side, std::string_view action);
// The fifteen cells of an E, P or X line (columns of SignalViewColumns); false for any other
// kind, which gives no row. `useToPNet`: the setup's usetopnet (adjusted entry and gain).
bool BuildSignalRow(const SignalFileRecord& record, bool useToPNet, SignalListingRow& row);
// The rows of a day's file in file order; with `portfolioOnly` lines whose portfolio field is
// 0 are left out. False when the file cannot be read (the list then stays empty and the tabs
// keep their symbol).
bool LoadSignalDayRows(std::string_view setupName, DateInt date, bool useToPNet, bool portfolioOnly,
                       std::vector<SignalListingRow>& rows);

// The sector view's rows (Symbol, Name): the securities of the sector named `sectorName`
// (its grs members found among the symbols, sorted by symbol, letter case ignored), or with
// kDisplayAllSecurities every stock (category 1) of sym in the table's order. Reads the
// securities database under the lock.
std::vector<SignalListingRow> LoadSecurityRows(std::string_view sectorName);

// ---- Splitter ----

// The split position a drag to client y `mouseY` gives, kept in the band from 110 logical
// pixels below the window's top to 8 above its bottom (`clientHeight`), and never above the
// top of the list (`listTop`).
int ClampListingSplit(int mouseY, int clientHeight, int listTop);

// ---- Export ----

// One CSV field (RFC 4180): quoted when it holds a comma, a double quote or a line break, with
// inner quotes doubled. A text a spreadsheet would run as a formula ("=", "+", "@", or "-" not
// followed by a number) gets a leading apostrophe.
std::string ListingCsvField(std::string_view text);
// The header (the titles up to the first empty one) and one line per row, fields joined by ","
// with no trailing comma, each line ended by a line feed.
std::string ListingCsvText(const std::vector<std::string>& titles, const std::vector<std::vector<std::string>>& rows);

}  // namespace mv
