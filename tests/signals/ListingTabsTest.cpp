// The listing's tabs on a real table tab: the Recent Trades settings text, the Tab Setup
// checks, inserting, updating, deleting and renumbering rows, the rows the listing shows, the
// stripe colour setting and the fundamentals layout's fd1 row.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "db/ScopedDatabases.h"
#include "db/Settings.h"
#include "db/SystemRecords.h"
#include "signals/ListingTabs.h"
#include "support/TestSeams.h"

namespace mv::test {
namespace {

class ListingTabsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    for (TableType t : {TABLE_CFG, TABLE_TAB, TABLE_FD1}) Create(SystemDb, t);
  }
  static ListingTab Tab(const char* name, int32_t type, int32_t seq = 0, int32_t disabled = 0,
                        const char* settings = "") {
    ListingTab t;
    t.name = name;
    t.type = type;
    t.seq = seq;
    t.disabled = disabled;
    t.settings = settings;
    return t;
  }
  static std::vector<std::string> Names(const std::vector<ListingTab>& tabs) {
    std::vector<std::string> out;
    for (const auto& t : tabs) out.push_back(t.name + ":" + std::to_string(t.seq));
    return out;
  }
  static std::vector<ListingTab> Stored() {
    std::vector<ListingTab> tabs;
    EXPECT_EQ(LoadListingTabs(tabs), 0);
    return tabs;
  }
  ScopedDatabases databases_;
};

TEST(ListingTabKinds, ComboOrderTypesAndWindowClasses) {
  std::vector<std::string> texts;
  std::vector<int32_t> types;
  for (const auto& k : ListingTabKinds()) {
    texts.push_back(k.text);
    types.push_back(k.type);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"Chart", "Notes", "Web Page", "Recent Trades", "Fundamental Data",
                                             "Portfolio Manager"}));
  EXPECT_EQ(types, (std::vector<int32_t>{1, 3, 2, 4, 5, 6}));
  EXPECT_STREQ(FindListingTabKind(2)->windowClass, "DisplaySignalsWebpage");
  EXPECT_STREQ(FindListingTabKind(6)->windowClass, "DisplaySignalsPort");
  EXPECT_EQ(FindListingTabKind(0), nullptr);
  EXPECT_EQ(FindListingTabKind(7), nullptr);
}

TEST(ListingTabKinds, RecentTradesSettingsText) {
  const struct {
    RecentTradesSettings settings;
    const char* text;
  } cases[] = {
      {{90, 0, 16316664, 0}, "90,0,16316664,0,"},
      {{90, 1, 16316664, 1}, "90,1,16316664,1,"},
      {{1, 0, 0, 0}, "1,0,0,0,"},
      {{365, 1, 0xFFFFFF, 1}, "365,1,16777215,1,"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatRecentTradesSettings(c.settings), c.text);
    EXPECT_EQ(ParseRecentTradesSettings(c.text), c.settings) << c.text;
  }
  // Missing numbers read as 0; a text without the last comma still reads.
  EXPECT_EQ(ParseRecentTradesSettings("30,1"), (RecentTradesSettings{30, 1, 0, 0}));
  EXPECT_EQ(ParseRecentTradesSettings("30,1,255,1"), (RecentTradesSettings{30, 1, 255, 1}));
  EXPECT_EQ(ParseRecentTradesSettings(""), (RecentTradesSettings{0, 0, 0, 0}));

  const struct {
    const char* entry;
    bool accepted;
    int32_t days;
  } days[] = {{"0", false, 0}, {"366", false, 366}, {"1", true, 1}, {"365", true, 365},
              {"", false, 0},  {"abc", false, 0},   {"-5", false, -5}, {"90", true, 90}};
  for (const auto& d : days) {
    int32_t read = -1;
    const DialogCheck check = CheckRecentTradesDays(d.entry, read);
    EXPECT_EQ(check.Passed(), d.accepted) << d.entry;
    EXPECT_EQ(read, d.days) << d.entry;
    if (!d.accepted) {
      EXPECT_EQ(check.text, "Recent trades may be displayed from 1 to 365 days prior.");
      EXPECT_EQ(check.title, "Invalid Recent Days");
    }
  }
}

TEST_F(ListingTabsFixture, TabSetupRefusesEmptyDuplicateNamesAndASecondNotesTab) {
  ASSERT_TRUE(InsertListingTab(Tab("News", kWebPageTab)).Passed());
  ASSERT_TRUE(InsertListingTab(Tab("Jots", kNotesTab, 1)).Passed());
  const std::vector<ListingTab> list = Stored();

  const struct {
    const char* what;
    const char* name;
    int32_t type;
    bool isNew;
    const char* title;  // empty: accepted
    const char* stored;
  } cases[] = {
      {"blank name", "   ", kChartTab, true, "Name Required", ""},
      {"another case of a stored name", "news", kChartTab, true, "Name in Use", ""},
      {"trailing blanks then stored name", "NEWS  ", kChartTab, true, "Name in Use", ""},
      {"a second Notes tab", "More notes", kNotesTab, true, "Notes Already Added", ""},
      {"editing the Notes tab itself", "Jots", kNotesTab, false, "", "Jots"},
      {"a new name, blanks cut", "Chart One   ", kChartTab, true, "", "Chart One"},
      {"a name cut to 25 characters", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", kChartTab, true, "", "ABCDEFGHIJKLMNOPQRSTUVWXY"},
  };
  for (const auto& c : cases) {
    std::string name = c.name;
    const DialogCheck check = CheckListingTab(name, c.type, c.isNew, list);
    EXPECT_EQ(check.title, c.title) << c.what;
    if (check.Passed()) {
      EXPECT_EQ(name, c.stored) << c.what;
    }
  }
  std::string name = "";
  EXPECT_EQ(CheckListingTab(name, kChartTab, true, list).text, "A Tab Name entry is required.");
  name = "news";
  EXPECT_EQ(CheckListingTab(name, kChartTab, true, list).text, "The entered Tab Name is already in use.");
  name = "x";
  EXPECT_EQ(CheckListingTab(name, kNotesTab, true, list).text,
            "Notes can be added on only one tab, and they have already been added.");
  // The table's unique key refuses what the check lets through.
  EXPECT_FALSE(InsertListingTab(Tab("NEWS", kChartTab)).Passed());
}

TEST_F(ListingTabsFixture, DeletingMovingAndUpdatingKeepTheSequence) {
  ASSERT_TRUE(InsertListingTab(Tab("Chart", kChartTab, 0, 0, "Daily")).Passed());
  ASSERT_TRUE(InsertListingTab(Tab("Trades", kRecentTradesTab, 1, 1, "90,0,16316664,0,")).Passed());
  ASSERT_TRUE(InsertListingTab(Tab("Portfolio", kPortfolioTab, 2)).Passed());
  ASSERT_TRUE(InsertListingTab(Tab("Odd", 9, 3)).Passed());
  std::vector<ListingTab> list = Stored();
  EXPECT_EQ(Names(list), (std::vector<std::string>{"Chart:0", "Trades:1", "Portfolio:2", "Odd:3"}));
  // The listing shows the enabled ones (the unknown type too, with nothing under it).
  EXPECT_EQ(Names(EnabledListingTabs(list)), (std::vector<std::string>{"Chart:0", "Portfolio:2", "Odd:3"}));

  // Delete the second: the rest are renumbered 0, 1, 2.
  ASSERT_TRUE(DeleteListingTab("trades").Passed());
  list.erase(list.begin() + 1);
  ASSERT_TRUE(RenumberListingTabs(list).Passed());
  EXPECT_EQ(Names(Stored()), (std::vector<std::string>{"Chart:0", "Portfolio:1", "Odd:2"}));
  // A row already gone is no failure: nothing else is touched.
  EXPECT_TRUE(DeleteListingTab("Trades").Passed());
  EXPECT_EQ(Stored().size(), 3u);

  // Move the last up: only seq changes; the settings stay.
  std::swap(list[1], list[2]);
  ASSERT_TRUE(RenumberListingTabs(list).Passed());
  const std::vector<ListingTab> moved = Stored();
  EXPECT_EQ(Names(moved), (std::vector<std::string>{"Chart:0", "Odd:1", "Portfolio:2"}));
  EXPECT_EQ(moved[0].settings, "Daily");

  // Update rewrites the row of the name (letter case as stored stays).
  ListingTab edited = moved[0];
  edited.disabled = 1;
  edited.settings = "Weekly";
  ASSERT_TRUE(UpdateListingTab(edited).Passed());
  const std::vector<ListingTab> after = Stored();
  EXPECT_EQ(after[0], edited);
  EXPECT_EQ(Names(EnabledListingTabs(after)), (std::vector<std::string>{"Odd:1", "Portfolio:2"}));
  // An update of a tab that is gone is reported, not passed over.
  EXPECT_FALSE(UpdateListingTab(Tab("Missing", kChartTab)).Passed());

  // A table that cannot be opened: the delete says so with the database's text (after the
  // open's retries, whose waits pass at once here).
  test::InstantSleep instant;
  std::string path;
  EXPECT_EQ(BuildTablePath(&SystemDb, TABLE_TAB, &path), 0);
  std::filesystem::remove(path + ".dbf");
  std::filesystem::remove(path);
  const DialogCheck failed = DeleteListingTab("Chart");
  EXPECT_EQ(failed.title, "Error");
  EXPECT_EQ(failed.text.rfind("Error deleting item from database: ", 0), 0u) << failed.text;
}

TEST_F(ListingTabsFixture, StripeColourSettingAndFundamentalsLayoutRow) {
  EXPECT_EQ(LastRecentStripeColour(), 0xF8F8F8u);
  // A value without the "X" mark is not taken.
  ASSERT_EQ(PutSettingInt(&SystemDb, kRecentStripeSetting, 0, 255), 0);
  EXPECT_EQ(LastRecentStripeColour(), 0xF8F8F8u);
  SaveRecentStripeColour(16316664);
  EXPECT_EQ(LastRecentStripeColour(), 16316664u);
  std::string text;
  int32_t value = 0;
  ASSERT_EQ(GetSetting(&SystemDb, kRecentStripeSetting, 0, &value, nullptr, &text), 0);
  EXPECT_EQ(text, "X");
  EXPECT_EQ(value, 16316664);

  EXPECT_EQ(FundamentalsLayoutIdent("Funds", false), 0);
  const int32_t ident = FundamentalsLayoutIdent("Funds", true);
  EXPECT_GT(ident, 0);
  EXPECT_EQ(FundamentalsLayoutIdent("FUNDS", false), ident);
  EXPECT_EQ(FundamentalsLayoutIdent("funds", true), ident);
  const int32_t other = FundamentalsLayoutIdent("Other", true);
  EXPECT_NE(other, ident);
  EXPECT_GT(other, 0);
}

}  // namespace
}  // namespace mv::test
