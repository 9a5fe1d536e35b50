// The sector and symbol lists shared by chart windows, and the symbol combo filled from them for
// each kind of sector row, on real securities tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ChartsFixture.h"

namespace mv {
namespace {

using Rows = std::vector<std::string>;

class ChartSymbolListsTest : public test::ChartsFixture {
 protected:
  void SetUp() override {
    ChartsFixture::SetUp();
    AddSecurity(5, "msft", 1, "Microsoft");
    AddSecurity(3, "AAPL", 1, "Apple");
    AddSecurity(9, "$SPX", 2, "S&P 500");
    AddSecurity(4, "IBM", 0, "IBM");
    AddSecurity(7, "$DJI", 2, "Dow");
    AddSecurity(8, "BRK.B", 1, "Berkshire");
    AddSector(30, "tech");
    AddSector(10, "Banks");
    AddSector(20, "auto");
  }
};

TEST_F(ChartSymbolListsTest, TheListsAreBuiltOnceForAllWindowsAndFreedAfterTheLast) {
  ASSERT_EQ(LoadChartSymbolLists(nullptr), 0);
  const auto first = ChartSymbolList();
  EXPECT_EQ(first->records.size(), 6u);
  // A symbol added while a chart window is open is not read again for the second window.
  AddSecurity(11, "NEW", 1);
  ASSERT_EQ(LoadChartSymbolLists(nullptr), 0);
  EXPECT_EQ(ChartSymbolListsUseCount(), 2);
  EXPECT_EQ(ChartSymbolList(), first);
  EXPECT_EQ(ChartSymbolList()->records.size(), 6u);

  ChartViewCombos view;
  FillSectorCombo(view);
  ChooseSector(view, "[All Securities]");
  ASSERT_EQ(FreeChartSymbolLists(), 0);
  EXPECT_EQ(ChartSymbolListsUseCount(), 1);
  EXPECT_EQ(ChartSymbolList(), first);
  ASSERT_EQ(FreeChartSymbolLists(), 0);
  EXPECT_EQ(ChartSymbolListsUseCount(), 0);
  EXPECT_TRUE(ChartSymbolList()->records.empty());
  EXPECT_EQ(ChartSectorList()->size(), 0u);
  // A view filled before the last window closed still reads its rows.
  EXPECT_EQ(SymbolRows(view), (Rows{"AAPL", "BRK.B", "IBM", "msft"}));
  ClearSymbolCombo(view);

  ASSERT_EQ(FreeChartSymbolLists(), 0);  // one free too many changes nothing
  EXPECT_EQ(ChartSymbolListsUseCount(), 0);
  ASSERT_EQ(LoadChartSymbolLists(nullptr), 0);
  EXPECT_EQ(ChartSymbolList()->records.size(), 7u);
  EXPECT_EQ(ChartSymbolListsUseCount(), 1);
}

TEST_F(ChartSymbolListsTest, SectorRowsStartWithTheThreeFixedRows) {
  ASSERT_EQ(LoadChartSymbolLists(nullptr), 0);
  const std::vector<ChartSectorRow> expected = {
      {"[All Securities]", 0}, {"[All Indexes]", -1}, {"[All Sectors]", -2},
      {"auto", 20},            {"Banks", 10},         {"tech", 30},
  };
  EXPECT_EQ(*ChartSectorList(), expected);
  ChartViewCombos view;
  FillSectorCombo(view);
  EXPECT_EQ(view.sectors, expected);
  EXPECT_EQ(view.sectorIndex, -1);
}

TEST_F(ChartSymbolListsTest, EachKindOfSectorRowListsItsSymbols) {
  CacheInsertText(ExchangeNameCache, "1", "NYSE");
  CacheInsertText(ExchangeNameCache, "2", "amex");
  CacheInsertText(ExchangeNameCache, "3", "Nasdaq");
  AddMembers(30, 1, "5,99,3");  // 99 is not in sym
  AddMembers(30, 0, "8,4");
  ASSERT_EQ(LoadChartSymbolLists(nullptr), 0);
  struct Case {
    const char* sector;
    Rows rows;
    bool equalsEnabled;
    int userData;
  };
  const std::vector<Case> cases = {
      {"[All Indexes]", {"$DJI", "$SPX"}, true, 0},
      {"[All Securities]", {"AAPL", "BRK.B", "IBM", "msft"}, true, 0},
      {"[All Sectors]", {"All Securities", "amex", "Nasdaq", "NYSE", "auto", "Banks", "tech"}, false, 1},
      {"tech", {"AAPL", "BRK.B", "IBM", "msft"}, true, 0},
      {"Banks", {}, true, 0},  // no membership rows
  };
  ChartViewCombos view;
  FillSectorCombo(view);
  for (const Case& c : cases) {
    ChooseSector(view, c.sector);
    EXPECT_EQ(SymbolRows(view), c.rows) << c.sector;
    EXPECT_EQ(view.symbolIndex, c.rows.empty() ? -1 : 0) << c.sector;
    EXPECT_EQ(view.equalsEnabled, c.equalsEnabled) << c.sector;
    EXPECT_EQ(view.symbolUserData, c.userData) << c.sector;
  }
  // A record row shows its symbol and description; a name row only its name.
  ChooseSector(view, "[All Indexes]");
  std::string first, second;
  SymbolComboRowTexts(view, 1, first, second);
  EXPECT_EQ(first, "$SPX");
  EXPECT_EQ(second, "S&P 500");
  EXPECT_EQ(SelectedChartSymbol(view), "$DJI");
  ChooseSector(view, "[All Sectors]");
  SymbolComboRowTexts(view, 2, first, second);
  EXPECT_EQ(first, "Nasdaq");
  EXPECT_EQ(second, "");
  EXPECT_EQ(SelectedChartSymbol(view), "All Securities");
  EXPECT_EQ(SelectedChartSector(view), "[All Sectors]");
}

TEST_F(ChartSymbolListsTest, ReloadingTheSectorListShowsNewSectors) {
  AddMembers(40, 0, "3,7");
  ASSERT_EQ(LoadChartSymbolLists(nullptr), 0);
  AddSector(40, "Dividend");
  ChartViewCombos before;
  FillSectorCombo(before);
  EXPECT_EQ(before.sectors.size(), 6u);
  ChartViewCombos onTech;
  FillSectorCombo(onTech);
  onTech.sectorIndex = 5;
  ASSERT_EQ(SelectedChartSector(onTech), "tech");

  ASSERT_EQ(ReloadChartSectorList(nullptr), 0);
  ChartViewCombos after;
  FillSectorCombo(after);
  ASSERT_EQ(after.sectors.size(), 7u);
  EXPECT_EQ(after.sectors[5], (ChartSectorRow{"Dividend", 40}));
  ChooseSector(after, "Dividend");
  EXPECT_EQ(SymbolRows(after), (Rows{"$DJI", "AAPL"}));
  ChooseSector(after, "[All Sectors]");
  EXPECT_EQ(SymbolRows(after), (Rows{"All Securities", "auto", "Banks", "Dividend", "tech"}));

  // A view still holding a sector row that the reloaded list no longer has shows no symbols.
  before.sectors.push_back({"Gone", 77});
  AddMembers(77, 0, "3");
  ChooseSector(before, "Gone");
  EXPECT_TRUE(before.symbols.empty());
  EXPECT_EQ(before.symbolIndex, -1);

  // Refilled from the reloaded list, a view keeps its chosen sector where it now stands, and
  // chooses none when its sector is gone.
  RefillSectorCombo(onTech);
  EXPECT_EQ(onTech.sectors, after.sectors);
  EXPECT_EQ(onTech.sectorIndex, 6);
  EXPECT_EQ(SelectedChartSector(onTech), "tech");
  RefillSectorCombo(before);
  EXPECT_EQ(before.sectors.size(), 7u);
  EXPECT_EQ(before.sectorIndex, -1);
}

}  // namespace
}  // namespace mv
