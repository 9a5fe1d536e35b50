// The tabs of the Daily Signals Listing: table tab of the system database (one row per tab,
// keyed by the upper-cased name), the six kinds and their settings texts, the checks of the
// Tab Setup dialog, and the writes of the Tab Settings and Tab Setup dialogs.
//
// A deleted tab's fd1, fd2 and pm1 rows stay where they are, so that a new tab of the same name
// finds its layout or portfolio again.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "prices/DialogCheck.h"
#include "signals/Portfolio.h"

namespace mv {

constexpr int32_t kChartTab = 1;
constexpr int32_t kWebPageTab = 2;
constexpr int32_t kNotesTab = 3;
constexpr int32_t kRecentTradesTab = 4;
constexpr int32_t kFundamentalsTab = 5;
constexpr int32_t kPortfolioTab = 6;

constexpr size_t kTabNameWidth = 25;
constexpr size_t kTabSettingsWidth = 1000;
constexpr size_t kWebAddressWidth = 150;

// Setting 291: the last chosen Recent Trades stripe colour (its text "X" marks it as set).
constexpr int32_t kRecentStripeSetting = 291;
// Identity counter of fd1 rows.
constexpr int32_t kFundamentalsLayoutCounter = 292;

struct ListingTab {
  std::string name;
  int32_t seq = 0;
  int32_t type = kChartTab;
  int32_t disabled = 0;
  std::string settings;
  bool operator==(const ListingTab&) const = default;
};

// One kind: its type, the "Tab Type:" text and the object name (window class) of its window.
struct ListingTabKind {
  int32_t type;
  const char* text;
  const char* windowClass;
};
// The kinds in the order of the "Tab Type:" combo: Chart, Notes, Web Page, Recent Trades,
// Fundamental Data, Portfolio Manager.
const std::vector<ListingTabKind>& ListingTabKinds();
// The kind of a type; null for a type outside 1 to 6.
const ListingTabKind* FindListingTabKind(int32_t type);

// ---- Recent Trades settings ----

struct RecentTradesSettings {
  int32_t days = 90;
  int32_t useExitDate = 0;
  uint32_t gridColour = 0xF8F8F8;  // COLORREF, RGB(248, 248, 248)
  int32_t rawPrices = 0;
  bool operator==(const RecentTradesSettings&) const = default;
};
// "days,exit,colour,raw," (each number followed by a comma).
std::string FormatRecentTradesSettings(const RecentTradesSettings& settings);
// The four numbers of a settings text, in order; a missing or unreadable number reads as 0.
RecentTradesSettings ParseRecentTradesSettings(std::string_view text);
// The days entry: a number from 1 to 365 (as atoi reads it), else the "Invalid Recent Days"
// refusal.
DialogCheck CheckRecentTradesDays(std::string_view text, int32_t& days);
// The stripe colour a new Recent Trades page starts with: setting 291 when its text is "X",
// else RGB(248, 248, 248).
uint32_t LastRecentStripeColour();
// Stores the colour in setting 291 with the text "X".
void SaveRecentStripeColour(uint32_t colour);

// ---- Table tab ----

// Every row ordered by seq (equal seq in table order). 0, or 1 when the table cannot be read.
int LoadListingTabs(std::vector<ListingTab>& tabs);
// The tabs the listing shows: the enabled rows in seq order.
std::vector<ListingTab> EnabledListingTabs(const std::vector<ListingTab>& all);

// The Tab Setup dialog's checks on OK, in order. `name` is the entry as typed (for a new tab);
// `existingTabs` the rows of the Tab Settings list; `isNew` whether the tab is new. The refusals:
// "A Tab Name entry is required." ("Name Required", field 1), "The entered Tab Name is already
// in use." ("Name in Use", field 1; letter case ignored), "Notes can be added on only one tab,
// and they have already been added." ("Notes Already Added"). On success `name` holds the name
// stored (trailing blanks removed, at most 25 characters).
DialogCheck CheckListingTab(std::string& name, int32_t type, bool isNew, const std::vector<ListingTab>& existingTabs);

// Stores a new tab (its seq as given). A failure reads "Error adding tab to database: %s".
DialogCheck InsertListingTab(const ListingTab& tab);
// Rewrites the whole row of the tab's name. A failure reads "Error updating tab in database: %s".
DialogCheck UpdateListingTab(const ListingTab& tab);
// Deletes the row of the name. A failure reads "Error deleting item from database: %s" (title
// "Error").
DialogCheck DeleteListingTab(std::string_view name);
// Sets each tab's seq to its place in the list and writes only the seq field of its row. A
// failure reads "Error updating tab in database: %s".
DialogCheck RenumberListingTabs(std::vector<ListingTab>& tabs);

// The fd1 row of a Fundamental Data tab: its ident, stored under a new ident of counter 292
// when the name has none. 0 when it cannot be read or written (`check` says why).
int32_t FundamentalsLayoutIdent(std::string_view tabName, bool create, DialogCheck* check = nullptr);

// Stores the settings of a Portfolio Manager tab's portfolio: the pm1 row of the tab's name keeps
// its ident and takes the record's settings; without one the record is stored under a new ident
// of counter 296. A failure reads "Error updating tab in database: %s".
DialogCheck StorePortfolioTabSettings(std::string_view tabName, PortfolioRecord record);

}  // namespace mv
