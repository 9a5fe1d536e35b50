// The Screener panel's state in the long-text settings of a real system database, the request
// Calculate builds from the rank columns, the "&Save..." rule, and the remembered column widths
// read back from the vew table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ResultsFixture.h"
#include "core/AppState.h"
#include "db/Settings.h"
#include "results/ScreenerPanel.h"

namespace mv::test {
namespace {

class ScreenerPanelTest : public ResultsFixture {
 protected:
  void SetUp() override {
    ResultsFixture::SetUp();
    ASSERT_EQ(EnsureTable(&SystemDb, TABLE_SAV), 0);
  }
  std::string Long(int32_t ident, int32_t seq) {
    std::string text;
    if (GetLongSetting(&SystemDb, ident, seq, &text) != 0) return "(none)";
    return text;
  }
};

TEST_F(ScreenerPanelTest, NothingStoredReadsAsOneRankColumn) {
  const ScreenerPanelState panel = ReadScreenerPanel(&SystemDb);
  ASSERT_EQ(1u, panel.columns.size());
  EXPECT_EQ("Rank", panel.columns[0].title);
  EXPECT_EQ("", panel.columns[0].formula);
  EXPECT_EQ("", panel.sector);
  EXPECT_EQ("", panel.selection);
  EXPECT_EQ("", panel.setupName);
}

TEST_F(ScreenerPanelTest, WrittenStateReadsBackWithEveryColumnThatHasATitleAndAFormula) {
  ScreenerPanelState panel;
  panel.sector = "Tech";
  panel.selection = "close > mov(close, 50, s)";
  panel.setupName = "Momentum";
  panel.columns = {{"", "proc(close, 20)"},         // column 0: its empty title reads "Rank"
                   {"Ratio", "close / mov(close, 50, s)"},
                   {"No formula", ""},                // written as two empty texts
                   {"", "rsi(14)"},                   // no title: the same
                   {"RSI", "rsi(14)"}};
  ASSERT_EQ(0, WriteScreenerPanel(&SystemDb, panel));
  EXPECT_EQ("", Long(kScreenerTitleSetting, 0));
  EXPECT_EQ("proc(close, 20)", Long(kScreenerRankSetting, 0));
  EXPECT_EQ("", Long(kScreenerTitleSetting, 2));
  EXPECT_EQ("", Long(kScreenerRankSetting, 3));
  EXPECT_EQ("RSI", Long(kScreenerTitleSetting, 4));
  EXPECT_EQ("", Long(kScreenerTitleSetting, 19));  // every sequence is written
  EXPECT_EQ("Momentum", Long(kScreenerSetupNameSetting, 0));

  const ScreenerPanelState back = ReadScreenerPanel(&SystemDb);
  EXPECT_EQ("Tech", back.sector);
  EXPECT_EQ("close > mov(close, 50, s)", back.selection);
  EXPECT_EQ("Momentum", back.setupName);
  ASSERT_EQ(3u, back.columns.size());
  EXPECT_EQ("Rank", back.columns[0].title);
  EXPECT_EQ("proc(close, 20)", back.columns[0].formula);
  EXPECT_EQ("Ratio", back.columns[1].title);
  EXPECT_EQ("close / mov(close, 50, s)", back.columns[1].formula);
  EXPECT_EQ("RSI", back.columns[2].title);

  // A shorter list written later clears the sequences the longer one used.
  panel.columns.resize(1);
  ASSERT_EQ(0, WriteScreenerPanel(&SystemDb, panel));
  EXPECT_EQ(1u, ReadScreenerPanel(&SystemDb).columns.size());
}

TEST_F(ScreenerPanelTest, TwentyColumnsAreKeptAndAFailedWriteIsReported) {
  ScreenerPanelState panel = NewScreenerPanel("[All Securities]");
  for (int i = 1; i < kScreenRankColumns; ++i) {
    panel.columns.push_back({"C" + std::to_string(i), "mov(close, " + std::to_string(i + 1) + ", s)"});
  }
  ASSERT_EQ(0, WriteScreenerPanel(&SystemDb, panel));
  const ScreenerPanelState back = ReadScreenerPanel(&SystemDb);
  ASSERT_EQ(20u, back.columns.size());
  EXPECT_EQ("C19", back.columns[19].title);
  EXPECT_EQ("mov(close, 20, s)", back.columns[19].formula);

  // A system database without its long settings table cannot keep the state.
  TableHandle other;
  ASSERT_EQ(SetTableDirectory(&other, data.Path() + "other"), 0);
  EXPECT_NE(0, WriteScreenerPanel(&other, panel));
  ResetTableHandle(&other);
}

TEST(ScreenerPanelRules, RequestTitlesFrameAndSaveButton) {
  std::vector<ScreenerColumn> columns = {{"", "stale text"}, {"Ratio", "close / mov(close, 50, s)"}, {"RSI", "rsi(14)"}};
  const ScreenRequest request =
      BuildScreenRequest(12345, "Tech", columns, "proc(close, 20)  \r\n\t", "close > 10 \r\n");
  EXPECT_EQ(12345, request.date);
  EXPECT_EQ("Tech", request.sector);
  EXPECT_EQ(3, request.rankCount);
  // Column 0 takes the Rank edit's text, trimmed at its end, and reads "Rank" without a title.
  EXPECT_EQ("proc(close, 20)", request.rankFormulas[0]);
  EXPECT_EQ("Rank", request.columnTitles[0]);
  EXPECT_EQ("close / mov(close, 50, s)", request.rankFormulas[1]);
  EXPECT_EQ("RSI", request.columnTitles[2]);
  EXPECT_EQ("", request.rankFormulas[3]);
  EXPECT_EQ("close > 10", request.selection);

  // At most 20 columns go to the run; with none the Rank edit still makes one.
  columns.resize(25, {"X", "close"});
  EXPECT_EQ(20, BuildScreenRequest(1, "Tech", columns, "close", "").rankCount);
  const ScreenRequest none = BuildScreenRequest(1, "Tech", {}, "close", "");
  EXPECT_EQ(1, none.rankCount);
  EXPECT_EQ("Rank", none.columnTitles[0]);
  EXPECT_EQ("close", none.rankFormulas[0]);

  EXPECT_EQ("Screener", ScreenerFrameTitle(""));
  EXPECT_EQ("Screener - Momentum", ScreenerFrameTitle("Momentum"));

  // Position 2 of the Sector combo is "[All Sectors]".
  const struct {
    int position;
    bool enabled;
  } saves[] = {{0, true}, {1, true}, {2, false}, {3, true}};
  for (const auto& c : saves) EXPECT_EQ(c.enabled, ScreenerSaveSymbolsEnabled(c.position)) << c.position;

  const ScreenerPanelState fresh = NewScreenerPanel("Tech");
  ASSERT_EQ(1u, fresh.columns.size());
  EXPECT_EQ("Rank", fresh.columns[0].title);
  EXPECT_EQ("Tech", fresh.sector);
  EXPECT_EQ("", fresh.setupName);
}

TEST_F(ScreenerPanelTest, ColumnWidthsAreRememberedUnderTheScreenersKeys) {
  const std::string key = std::string("SCREENER") + '\x0b';
  EXPECT_EQ(key, ScreenerColumnWidthSlot(1, "ignored").listName);
  EXPECT_EQ(1, ScreenerColumnWidthSlot(1, "ignored").index);
  EXPECT_EQ(key + "Ratio", ScreenerColumnWidthSlot(4, "Ratio").listName);
  EXPECT_EQ(0, ScreenerColumnWidthSlot(4, "Ratio").index);

  // Defaults are 96-dpi units scaled to the screen.
  ScreenDpiX = 144;
  EXPECT_EQ(150, ScreenerColumnWidth(0, "Symbol"));
  EXPECT_EQ(330, ScreenerColumnWidth(1, "Description"));
  EXPECT_EQ(188, ScreenerColumnWidth(5, "RSI"));
  ScreenDpiX = 96;

  ASSERT_EQ(0, SaveScreenerColumnWidth(1, "Description", 300));
  ASSERT_EQ(0, SaveScreenerColumnWidth(4, "Ratio", 90));
  ASSERT_EQ(0, SaveScreenerColumnWidth(5, "RSI", 2));  // below 3 reads as 5 scaled
  EXPECT_EQ("1=300,", ViewRow(3, key.c_str()));
  EXPECT_EQ("=90,", ViewRow(3, (key + "Ratio").c_str()));  // column 0 keeps no digits

  // Read again from the table: a rank column's width follows its title, not its position.
  ClearAllCaches();
  ASSERT_EQ(0, LoadColumnWidths());
  EXPECT_EQ(300, ScreenerColumnWidth(1, "Description"));
  EXPECT_EQ(100, ScreenerColumnWidth(0, "Symbol"));
  EXPECT_EQ(90, ScreenerColumnWidth(3, "Ratio"));
  EXPECT_EQ(5, ScreenerColumnWidth(3, "RSI"));
  EXPECT_EQ(125, ScreenerColumnWidth(4, "Other"));
}

}  // namespace
}  // namespace mv::test
