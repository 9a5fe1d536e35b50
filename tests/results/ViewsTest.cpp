/*
 * Tests the view functions end to end. They cover loading view names and stored field lists by
 * kind, building the lists of available fields for Results Listing and detail views, and turning
 * shown names back into stored numbers. They also cover editing the selected list, the checks
 * SaveView makes before writing, and deleting views. Rows of kind 2 hold column widths such as
 * "38=60,", which are not views but share a view's name.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ResultsFixture.h"
#include "results/Views.h"

namespace mv {
namespace {

using test::ResultsFixture;

// Keeps only what ViewFieldName takes from each item's text, so "1PortAPR\tAnnual Percentage Rate
// - Portfolio Size: 1" compares as "1PortAPR".
std::vector<std::string> Names(const std::vector<ViewFieldItem>& items) {
  std::vector<std::string> names;
  for (const ViewFieldItem& item : items) names.emplace_back(ViewFieldName(item.text));
  return names;
}

// Comma-joins the items, with a comma only before each item after a non-empty start: {"a","b"}
// gives "a,b", and an empty vector gives "".
std::string Joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ",") + item;
  return text;
}

class Views : public ResultsFixture {};

// The kind 2 width row named "Alpha" must not appear among the kind 0 names, and "Beta" of kind 1
// must not either.
TEST_F(Views, NamesOfOneKindSortedWithoutRegardToCase) {
  AddViewRow(0, "zeta", "38");
  AddViewRow(0, "Alpha", "38");
  AddViewRow(1, "Beta", "1");
  AddViewRow(2, "Alpha", "38=60,");  // widths: not a view
  std::vector<std::string> names;
  EXPECT_EQ(LoadViewNames(&SystemDb, 0, names), 0);
  EXPECT_EQ(Joined(names), "Alpha,zeta");
  // The same vector is reused, and the result is "Beta" alone, so the loader replaces its contents
  // rather than appending.
  EXPECT_EQ(LoadViewNames(&SystemDb, 1, names), 0);
  EXPECT_EQ(Joined(names), "Beta");
}

TEST_F(Views, AvailableFieldsOfResultsListingViews) {
  const std::vector<ViewFieldItem> items = BuildAvailableFields(kResultsListingView);
  const std::vector<std::string> names = Names(items);
  ASSERT_EQ(names.size(), 67u);
  // The portfolio sizes run 1, 5, 10, 15, 20, not in character order, which would put 10 before 5.
  EXPECT_EQ(Joined({names.begin(), names.begin() + 6}), "1PortAPR,5PortAPR,10PortAPR,15PortAPR,20PortAPR,AvgDays");
  EXPECT_EQ(items[0].text, "1PortAPR\tAnnual Percentage Rate - Portfolio Size: 1");
  EXPECT_EQ(names.back(), "ZRatio");
  // Listing views hold no custom columns, so every ident is 0.
  for (const ViewFieldItem& item : items) EXPECT_EQ(item.ident, 0);
}

TEST_F(Views, AvailableFieldsOfDetailViewsGroupTheSetsAndHoldCustomColumns) {
  AddCustomColumnRow(7, "MyRatio", "Profit over drawdown", "$F_NetProfit / $F_MaxDrawD");
  const std::vector<ViewFieldItem> items = BuildAvailableFields(kDetailAnalysisView);
  const std::vector<std::string> names = Names(items);
  ASSERT_EQ(names.size(), 217u);
  // A name that is absent yields names.size(), which is past the end of items.
  auto at = [&](const char* name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
  // Plain statistics and custom columns first, sorted together.
  EXPECT_EQ(names[0], "AvgAnnReturn");
  // The custom column sorts among the plain statistics, between MCAvgTradePct and NetProfit.
  EXPECT_LT(at("MyRatio"), at("NetProfit"));
  EXPECT_GT(at("MyRatio"), at("MCAvgTradePct"));
  EXPECT_EQ(items[at("MyRatio")].ident, 7);
  EXPECT_EQ(items[at("MyRatio")].text, "MyRatio\tProfit over drawdown");
  // Then the sets 1 to 9, then set 10 after the ninth.
  EXPECT_LT(at("WorstYearU"), at("1SAvgAnnReturn"));
  EXPECT_LT(at("A9SharpeRatio"), at("A10AvgAnnReturn"));
  EXPECT_GT(at("A10AvgAnnReturn"), at("A1Sector"));
  // Set 10's block starts at 217 - 9 = 208, so it holds the final nine entries.
  EXPECT_EQ(names[217 - 9], "A10AvgAnnReturn");
  EXPECT_EQ(FindCustomColumnItem(items, "MyRatio"), 7);
  // The lookup matches the name exactly with case, and gives 0 for a plain statistic.
  EXPECT_EQ(FindCustomColumnItem(items, "myratio"), 0);  // with case
  EXPECT_EQ(FindCustomColumnItem(items, "NetProfit"), 0);
}

TEST_F(Views, StoredListsBecomeSelectedFieldsAndBack) {
  AddCustomColumnRow(3, "Edge", "Edge", "1");
  struct Case {
    int32_t kind;
    const char* stored;
    const char* shown;
    const char* saved;
  };
  // In kind 0, 11, 13 and 42 give no shown field, and "38=60" is read as 38. In kind 1, 5003 shows
  // custom column 3, "Edge".
  const Case cases[] = {
      {0, "38,11,31", "Identity,Strategy", "38,31"},
      {0, "38=60,13,42,27", "Identity,Sector", "38,27"},
      {0, "38,999,1", "Identity,999,1PortAPR", "38,1"},  // unknown kept as its text, dropped when saved
      {1, "1,5003,5007,216", "GainLoss,Edge,PctOfPerfect", "1,5003,216"},  // 5007: a deleted column
      {1, "207,44", "A10Sector,KRatio", "207,44"},
      {1, "", "", ""},
  };
  for (const Case& c : cases) {
    AddViewRow(c.kind, "V", c.stored);
    // The row is stored as "V" but looked up as "v", so the name match ignores case.
    const std::vector<std::string> shown = LoadViewSelectedFields(&SystemDb, c.kind, "v");
    EXPECT_EQ(Joined(shown), c.shown) << c.stored;
    EXPECT_EQ(BuildViewFieldList(c.kind, shown, BuildAvailableFields(c.kind)), c.saved) << c.stored;
    // Each case reuses the name "V", so it is deleted before the next row is added.
    ASSERT_EQ(DeleteView(&SystemDb, c.kind, "V"), 0);
  }
  EXPECT_TRUE(LoadViewSelectedFields(&SystemDb, 0, "missing").empty());
}

TEST_F(Views, MovesBetweenTheLists) {
  std::vector<std::string> selected;
  // Index -1 appends. Any other index inserts just after it, and the return is the new item's
  // index. Only the name before the tab is kept.
  EXPECT_EQ(AddSelectedField(selected, -1, "Identity\tCombination Identity"), 0);
  EXPECT_EQ(AddSelectedField(selected, -1, "Sector\tSector"), 1);
  EXPECT_EQ(AddSelectedField(selected, 0, "Strategy\tStrategy"), 1);  // after the selected item
  EXPECT_EQ(AddSelectedField(selected, 2, "Sector\tSector"), 3);      // the same field twice
  EXPECT_EQ(Joined(selected), "Identity,Strategy,Sector,Sector");
  // A move past either end leaves the list unchanged and returns the same index.
  EXPECT_EQ(MoveSelectedField(selected, 0, -1), 0);  // at the top: nothing
  EXPECT_EQ(MoveSelectedField(selected, 3, +1), 3);  // at the bottom: nothing
  EXPECT_EQ(MoveSelectedField(selected, 1, -1), 0);
  EXPECT_EQ(Joined(selected), "Strategy,Identity,Sector,Sector");
  EXPECT_EQ(MoveSelectedField(selected, 0, +1), 1);
  // The index to select next is the removed one, or the one before it when the last item went.
  // Removing with -1, or removing the only item, gives -1.
  EXPECT_EQ(RemoveSelectedField(selected, 3), 2);  // the last goes: the new last is selected
  EXPECT_EQ(RemoveSelectedField(selected, 0), 0);
  EXPECT_EQ(Joined(selected), "Strategy,Sector");
  EXPECT_EQ(RemoveSelectedField(selected, -1), -1);
  EXPECT_EQ(RemoveSelectedField(selected, 1), 0);
  EXPECT_EQ(RemoveSelectedField(selected, 0), -1);
}

TEST_F(Views, OkChecksInOrder) {
  AddViewRow(0, "Main", "38");
  const std::vector<std::string> listed = {"Main"};
  const auto available = BuildAvailableFields(0);
  struct Case {
    const char* name;
    bool isNew;
    const char* text;
    const char* title;
    int field;
  };
  // The checks run in order. A blank name fails first. A new name is trimmed and compared with the
  // listed names without case, and the quoted name is the trimmed "MAIN". An update skips the
  // in-use check.
  const Case cases[] = {
      {"   ", true, "An entry is required in the View Name field.", "Entry Required", kViewNameField},
      {"MAIN  ", true, "The View Name \"MAIN\" is already in use.  Please select a unique name.", "Name In Use",
       kViewNameField},
      {"Main", false, "", "", 0},  // an update keeps its name
  };
  for (const Case& c : cases) {
    const DialogCheck check = SaveView(&SystemDb, {0, c.name, c.isNew, {"Sector"}}, listed, available);
    EXPECT_EQ(check.text, c.text) << c.name;
    EXPECT_EQ(check.title, c.title) << c.name;
    EXPECT_EQ(check.field, c.field) << c.name;
  }
  // The update replaced "38" with the number for Sector.
  EXPECT_EQ(ViewRow(0, "Main"), "27");
}

TEST_F(Views, ListsThatDoNotFitAreRefusedWhole) {
  const auto available = BuildAvailableFields(1);
  // 250 items of three digits and a comma: 999 characters fit, one more does not.
  std::vector<std::string> selected(250, "A10Sector");
  EXPECT_TRUE(SaveView(&SystemDb, {1, "Wide", true, selected}, {}, available).Passed());
  EXPECT_EQ(ViewRow(1, "Wide").size(), 999u);
  selected.push_back("GainLoss");
  const DialogCheck refused = SaveView(&SystemDb, {1, "Wider", true, selected}, {}, available);
  EXPECT_EQ(refused.text, "The selected fields do not fit in one view.  Please remove some fields.");
  EXPECT_EQ(refused.title, "Too Many Fields");
  EXPECT_EQ(refused.field, kSelectedFieldsList);
  // A refused list writes no row at all.
  EXPECT_EQ(ViewRow(1, "Wider"), "(none)");
}

TEST_F(Views, DeletingAViewKeepsItsWidthsForAViewMadeAgain) {
  const auto available = BuildAvailableFields(0);
  ASSERT_TRUE(SaveView(&SystemDb, {0, "Mine", true, {"Identity", "Strategy"}}, {}, available).Passed());
  AddViewRow(2, "Mine", "38=60,31=120,");
  // The delete matches "MINE" without case and removes only the kind 0 row, so the kind 2 widths
  // survive.
  EXPECT_EQ(DeleteView(&SystemDb, 0, "MINE"), 0);
  EXPECT_EQ(ViewRow(0, "Mine"), "(none)");
  ASSERT_TRUE(SaveView(&SystemDb, {0, "Mine", true, {"Identity"}}, {}, available).Passed());
  EXPECT_EQ(ViewRow(0, "Mine"), "38");
  EXPECT_EQ(ViewRow(2, "Mine"), "38=60,31=120,");
}

TEST_F(Views, ReloadHookGetsTheKind) {
  std::vector<int32_t> kinds;
  ReloadViewCombos(0);  // no hook: nothing
  // SetViewsReloadHook returns the previous hook, which is restored afterwards so other tests see
  // no hook.
  const ViewsReloadHook before = SetViewsReloadHook([&](int32_t kind) { kinds.push_back(kind); });
  ReloadViewCombos(1);
  ReloadViewCombos(0);
  SetViewsReloadHook(before);
  EXPECT_EQ(kinds, (std::vector<int32_t>{1, 0}));
}

}  // namespace
}  // namespace mv
