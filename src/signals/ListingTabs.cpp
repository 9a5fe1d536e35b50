/*
 * Reads and writes the tab rows of the system database's tab table, converting between the
 * fixed-width SignalsWindowTab record and the string-based ListingTab. Each database step runs
 * under a DatabaseLockGuard with a LocalTableHandle on SystemDb. Look-ups, updates and deletes
 * build the key from the upper-cased name, while an insert stores the name as given. The file also
 * formats and parses the Recent Trades settings text, keeps the last stripe colour in a system
 * setting, runs the Tab Setup checks, and finds or creates the fd1 and pm1 rows of Fundamental
 * Data and Portfolio Manager tabs.
 */
#include "signals/ListingTabs.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/Strings.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/Settings.h"
#include "db/SystemRecords.h"
#include "db/TableCatalogue.h"
#include "db/TableRows.h"
#include "signals/PortfolioTables.h"

namespace mv {

namespace {

template <size_t N>
void CopyText(char (&to)[N], std::string_view from) {
  // Cutting to N - 1 leaves the last element for the terminator written below.
  const std::string_view cut = CutUtf8(from, N - 1);
  std::memcpy(to, cut.data(), cut.size());
  to[cut.size()] = '\0';
}

std::unique_ptr<SignalsWindowTab> ToRecord(const ListingTab& tab, bool keyName) {
  auto row = std::make_unique<SignalsWindowTab>();
  // Zeroing the whole record leaves every unset field and the bytes after each terminator at zero.
  std::memset(row.get(), 0, sizeof *row);
  // A keyed look-up finds the row by the upper-cased name, the text the key holds.
  CopyText(row->name, keyName ? ToUpperAscii(tab.name) : tab.name);
  row->seq = tab.seq;
  row->type = tab.type;
  row->disabled = tab.disabled;
  CopyText(row->settings, tab.settings);
  return row;
}

ListingTab FromRecord(const SignalsWindowTab& row) {
  ListingTab tab;
  // strnlen bounds the read by the array, so a name that fills the array without a terminator
  // still reads correctly.
  tab.name.assign(row.name, strnlen(row.name, sizeof row.name));
  tab.seq = row.seq;
  tab.type = row.type;
  tab.disabled = row.disabled;
  tab.settings.assign(row.settings, strnlen(row.settings, sizeof row.settings));
  return tab;
}

// Only the first "%s" is replaced, and the text never goes through printf, so a '%' in the error
// text is copied as it is.
DialogCheck DatabaseFailure(const char* format, const std::string& error) {
  std::string text = format;
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, error);
  return {text, "Error", 0};
}

// Maps a column name of TABLE_TAB to the number that cbupdate's field lists take.
int32_t FieldNumber(const char* name) { return FindFieldNumber(TABLE_TAB, name); }

}  // namespace

const std::vector<ListingTabKind>& ListingTabKinds() {
  static const std::vector<ListingTabKind> kinds = {
      {kChartTab, "Chart", "DisplaySignalsTab"},
      {kNotesTab, "Notes", "DisplaySignalsNotes"},
      {kWebPageTab, "Web Page", "DisplaySignalsWebpage"},
      {kRecentTradesTab, "Recent Trades", "DisplaySignalsOldTrades"},
      {kFundamentalsTab, "Fundamental Data", "DisplaySignalsFund"},
      {kPortfolioTab, "Portfolio Manager", "DisplaySignalsPort"},
  };
  return kinds;
}

const ListingTabKind* FindListingTabKind(int32_t type) {
  for (const ListingTabKind& kind : ListingTabKinds()) {
    if (kind.type == type) return &kind;
  }
  return nullptr;
}

// ---- Recent Trades settings ----

std::string FormatRecentTradesSettings(const RecentTradesSettings& s) {
  // Example: days 90, exit 0, colour 0xF8F8F8 and raw 0 give "90,0,16316664,0,".
  return std::to_string(s.days) + "," + std::to_string(s.useExitDate) + "," + std::to_string(s.gridColour) + "," +
         std::to_string(s.rawPrices) + ",";
}

RecentTradesSettings ParseRecentTradesSettings(std::string_view text) {
  int64_t values[4] = {0, 0, 0, 0};
  size_t start = 0;
  // The trailing comma moves start past the end after the fourth field. A short text such as "30"
  // sets days to 30, then start becomes 3, which is beyond size 2, so the other values stay 0.
  for (int i = 0; i < 4 && start <= text.size(); ++i) {
    size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    const std::string field(text.substr(start, comma - start));
    values[i] = std::strtoll(field.c_str(), nullptr, 10);
    start = comma + 1;
  }
  RecentTradesSettings s;
  s.days = static_cast<int32_t>(values[0]);
  s.useExitDate = static_cast<int32_t>(values[1]);
  // The colour is parsed as int64 and then cast, so values above INT32_MAX survive.
  s.gridColour = static_cast<uint32_t>(values[2]);
  s.rawPrices = static_cast<int32_t>(values[3]);
  return s;
}

DialogCheck CheckRecentTradesDays(std::string_view text, int32_t& days) {
  const std::string copy(text);
  // atoi reads only leading digits: "12abc" gives 12, while an empty or non-numeric entry gives 0
  // and is refused.
  days = std::atoi(copy.c_str());
  if (days < 1 || days > 365) {
    return {"Recent trades may be displayed from 1 to 365 days prior.", "Invalid Recent Days", 0};
  }
  return {};
}

uint32_t LastRecentStripeColour() {
  int32_t value = 0;
  std::string text;
  // The value is trusted only when the read succeeds and the text is "X". Otherwise the result is
  // the same default as RecentTradesSettings.
  if (GetSetting(&SystemDb, kRecentStripeSetting, 0, &value, nullptr, &text) == 0 && text == "X") {
    return static_cast<uint32_t>(value);
  }
  return 0xF8F8F8;
}

void SaveRecentStripeColour(uint32_t colour) {
  (void)PutSetting(&SystemDb, kRecentStripeSetting, 0, static_cast<int32_t>(colour), 0.0, "X");
}

// ---- Table tab ----

int LoadListingTabs(std::vector<ListingTab>& tabs) {
  tabs.clear();
  auto row = std::make_unique<SignalsWindowTab>();
  std::memset(row.get(), 0, sizeof *row);
  {
    DatabaseLockGuard lock;
    // One row buffer is refilled for each table row. Returning true keeps the walk going, and the
    // lock is released before sorting.
    ForEachTableRow(&SystemDb, TABLE_TAB, row.get(), [&] {
      tabs.push_back(FromRecord(*row));
      return true;
    });
  }
  // A stable sort keeps rows of equal seq in table order.
  std::stable_sort(tabs.begin(), tabs.end(), [](const ListingTab& a, const ListingTab& b) { return a.seq < b.seq; });
  return 0;
}

std::vector<ListingTab> EnabledListingTabs(const std::vector<ListingTab>& all) {
  std::vector<ListingTab> shown;
  for (const ListingTab& tab : all) {
    if (tab.disabled == 0) shown.push_back(tab);
  }
  return shown;
}

DialogCheck CheckListingTab(std::string& name, int32_t type, bool isNew, const std::vector<ListingTab>& existingTabs) {
  if (isNew) {
    // Trailing spaces and tabs are removed after the cut, but leading blanks stay.
    std::string typed(CutUtf8(name, kTabNameWidth));
    while (!typed.empty() && (typed.back() == ' ' || typed.back() == '\t')) typed.pop_back();
    if (typed.empty()) return {"A Tab Name entry is required.", "Name Required", 1};
    // The table's key decides, so a row the list does not show still counts.
    {
      ListingTab probe;
      probe.name = typed;
      auto key = ToRecord(probe, true);
      DatabaseLockGuard lock;
      LocalTableHandle local(&SystemDb);
      std::string error;
      // cbchain returning 0 means a row with this upper-cased key already exists.
      if (cbchain(nullptr, &local.handle, key.get(), nullptr, 0, &error) == 0) {
        return {"The entered Tab Name is already in use.", "Name in Use", 1};
      }
    }
    // The passed list is also checked, ignoring letter case.
    for (const ListingTab& tab : existingTabs) {
      if (EqualsNoCase(tab.name, typed)) return {"The entered Tab Name is already in use.", "Name in Use", 1};
    }
    // Only a new tab's name is rewritten, so an edited tab keeps its stored name.
    name = typed;
  }
  // This applies only to new tabs, so editing the one existing Notes tab passes.
  if (type == kNotesTab && isNew) {
    for (const ListingTab& tab : existingTabs) {
      if (tab.type == kNotesTab) {
        return {"Notes can be added on only one tab, and they have already been added.", "Notes Already Added", 0};
      }
    }
  }
  return {};
}

DialogCheck InsertListingTab(const ListingTab& tab) {
  // The stored name keeps its typed letter case.
  auto row = ToRecord(tab, false);
  DatabaseLockGuard lock;
  LocalTableHandle local(&SystemDb);
  std::string error;
  if (cbinsert(nullptr, &local.handle, row.get(), &error) != 0) {
    return DatabaseFailure("Error adding tab to database: %s", error);
  }
  return {};
}

DialogCheck UpdateListingTab(const ListingTab& tab) {
  // The row is found by upper-cased name. The -1-terminated list rewrites seq, type, disabled and
  // settings, never the name.
  auto row = ToRecord(tab, true);
  const int fields[] = {FieldNumber("seq"), FieldNumber("type"), FieldNumber("disabled"), FieldNumber("settings"),
                        -1};
  DatabaseLockGuard lock;
  LocalTableHandle local(&SystemDb);
  std::string error;
  if (cbupdate(nullptr, &local.handle, row.get(), fields, 0, &error) != 0) {
    // An empty error text is reported as "no such tab".
    return DatabaseFailure("Error updating tab in database: %s", error.empty() ? "no such tab" : error);
  }
  return {};
}

DialogCheck DeleteListingTab(std::string_view name) {
  ListingTab probe;
  probe.name = std::string(name);
  auto row = ToRecord(probe, true);
  DatabaseLockGuard lock;
  LocalTableHandle local(&SystemDb);
  std::string error;
  if (cbdelete(nullptr, &local.handle, row.get(), 0, &error) != 0) {
    return DatabaseFailure("Error deleting item from database: %s", error.empty() ? "no such tab" : error);
  }
  return {};
}

DialogCheck RenumberListingTabs(std::vector<ListingTab>& tabs) {
  const int fields[] = {FieldNumber("seq"), -1};
  DialogCheck failure;
  DatabaseLockGuard lock;
  LocalTableHandle local(&SystemDb);
  for (size_t i = 0; i < tabs.size(); ++i) {
    // Seq becomes the list position, so three tabs get 0, 1 and 2.
    tabs[i].seq = static_cast<int32_t>(i);
    auto row = ToRecord(tabs[i], true);
    std::string error;
    // Only the first failure is kept; the remaining tabs are still written, all under the one
    // lock.
    if (cbupdate(nullptr, &local.handle, row.get(), fields, 0, &error) != 0 && failure.Passed()) {
      failure = DatabaseFailure("Error updating tab in database: %s", error.empty() ? "no such tab" : error);
    }
  }
  return failure;
}

int32_t FundamentalsLayoutIdent(std::string_view tabName, bool create, DialogCheck* check) {
  if (check) *check = {};
  Fd1Record row{};
  // The look-up key is upper-cased, but a created row stores the name as given.
  CopyText(row.name, ToUpperAscii(tabName));
  {
    DatabaseLockGuard lock;
    LocalTableHandle local(&SystemDb);
    std::string error;
    if (cbchain(nullptr, &local.handle, &row, nullptr, 0, &error) == 0) return row.ident;
  }
  // Without create, an unknown name yields 0 and check stays passed.
  if (!create) return 0;
  const int32_t ident = NextIdent(nullptr, kFundamentalsLayoutCounter, &SystemDb);
  row = Fd1Record{};
  CopyText(row.name, tabName);
  row.ident = ident;
  // The read's lock has already been released, so the insert takes a fresh one.
  DatabaseLockGuard lock;
  LocalTableHandle local(&SystemDb);
  std::string error;
  if (cbinsert(nullptr, &local.handle, &row, &error) != 0) {
    if (check) *check = DatabaseFailure("Error adding tab to database: %s", error);
    return 0;
  }
  return ident;
}

DialogCheck StorePortfolioTabSettings(std::string_view tabName, PortfolioRecord record) {
  PortfolioRecord stored{};
  // The row of the name, made with a new ident when there is none.
  if (OpenPortfolio(std::string(tabName), stored) != 0) {
    return DatabaseFailure("Error updating tab in database: %s", "the portfolio could not be read");
  }
  // The stored row's ident and name win; every other field comes from the caller's record.
  record.portident = stored.portident;
  CopyText(record.name, stored.name);
  DatabaseLockGuard lock;
  LocalTableHandle local(&SystemDb);
  std::string error;
  // A null field list rewrites the whole record.
  if (cbupdate(nullptr, &local.handle, &record, nullptr, 0, &error) != 0) {
    return DatabaseFailure("Error updating tab in database: %s", error);
  }
  return {};
}

}  // namespace mv
