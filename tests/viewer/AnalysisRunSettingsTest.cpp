// The loaders a Detailed Analysis window runs when it opens, on real tables: the source label
// from each kind of setup, the size flags and Trade Settings from rows 35 and 36 of dta, and the
// Summary page's rows per portfolio size.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ScopedDatabases.h"
#include "analysis/ReportRecords.h"
#include "analysis/ReportRows.h"
#include "db/ResultsRecords.h"
#include "db/SignalRecords.h"
#include "db/SystemRecords.h"
#include "run/TradeSettings.h"
#include "viewer/AnalysisRunSettings.h"

namespace mv {
namespace {

// Allocates a T and then sets every byte to zero, so the record's char arrays and numeric fields
// start blank whatever T's own initializers say. T is expected to be a plain record whose bytes
// may be overwritten this way.
template <class T>
std::unique_ptr<T> Zeroed() {
  auto record = std::make_unique<T>();
  std::memset(static_cast<void*>(record.get()), 0, sizeof(T));
  return record;
}

// Each test gets its own scoped databases, an "analysis/" folder inside them and an empty dta
// table in that folder. LoadAnalysisRunSettings and LoadSummaryRows read from that folder.
class AnalysisRunSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = databases_.str() + "analysis/";
    std::filesystem::create_directories(folder_);
    // The handle is pointed at the folder before Create, so the dta table is made there and not in
    // another directory.
    EXPECT_EQ(SetTableDirectory(&analysis_, folder_), 0);
    test::Create(analysis_, TABLE_DTA);
  }
  // Inserts one text row under the given report key. A failed insert stops the test and prints the
  // error text that InsertReportRow filled in.
  void PutRow(const ReportRowKey& key, const std::string& text) {
    std::string error;
    ASSERT_EQ(InsertReportRow(&analysis_, key, text, &error), 0) << error;
  }
  test::ScopedDatabases databases_;
  std::string folder_;
  TableHandle analysis_;
};

// As these cases show, positive idents look up a strategy, and zero or negative ones look up an
// auto-search group by absolute value (-3 finds group 3). An offset of 1000000 looks up a
// multi-system, and offsets of 2000000, 3000000 and 4000000 all look up a one-click setup. When
// nothing is found, only the prefix remains.
TEST_F(AnalysisRunSettingsTest, SourceLabelByKindOfSetup) {
  for (TableType t : {TABLE_STR, TABLE_GRP, TABLE_MUL}) test::Create(SystemDb, t);
  test::Create(SystemDb, TABLE_OCS);
  auto strategy = Zeroed<StrategySetup>();
  strategy->ident = 7;
  test::Text(strategy->name, "Cross Over");
  test::Put(SystemDb, *strategy);
  auto group = Zeroed<AutoSearchSetup>();
  group->grp_ident = 3;
  test::Text(group->grp_name, "Breakouts");
  test::Put(SystemDb, *group);
  auto plain = Zeroed<MultiSystemSetup>();
  plain->ident = 4;
  test::Text(plain->name, "Blend");
  test::Put(SystemDb, *plain);
  auto fromOneClick = Zeroed<MultiSystemSetup>();
  fromOneClick->ident = 5;
  // A multi-system whose stored name already begins with "OC: " is shown under that name alone,
  // without an added "MS: ", as the 1000005 case expects.
  test::Text(fromOneClick->name, "OC: Momentum 2");
  test::Put(SystemDb, *fromOneClick);
  auto oneClick = Zeroed<OneClickSetup>();
  oneClick->ident = 9;
  test::Text(oneClick->name, "Momentum");
  test::Put(SystemDb, *oneClick);

  struct Case {
    int32_t ident;
    const char* label;
  };
  for (const Case& c : std::vector<Case>{{7, "ST: Cross Over"},
                                         {8, "ST: "},  // no such strategy
                                         {-3, "AS: Breakouts"},
                                         {0, "AS: "},
                                         {1000004, "MS: Blend"},
                                         {1000005, "OC: Momentum 2"},
                                         {1000006, "MS: "},
                                         {2000009, "OC: Momentum"},
                                         {3000009, "OC: Momentum"},
                                         {4000009, "OC: Momentum"},
                                         {2000010, "OC: "}}) {
    EXPECT_EQ(FormatResultSource(c.ident), c.label) << c.ident;
  }
}

// The stored TradeSettings is written by WritePortfolioSizeRow and WriteTradeSettingsText and read
// back by LoadAnalysisRunSettings, so both directions must agree on the row texts.
TEST_F(AnalysisRunSettingsTest, StoredSizesAndTradeSettingsAreRead) {
  TradeSettings stored{};
  // Copying 23 bytes takes the 22 flag characters plus the terminating NUL, so PortfolioSizeFlags
  // must hold at least 23 chars.
  std::memcpy(stored.PortfolioSizeFlags, "1000100000000000000011", 23);
  stored.CustomPortfolioSize = 30;
  stored.BeginningEquity = 123456.0;
  std::string text;
  ASSERT_EQ(WritePortfolioSizeRow(stored, text), 0);
  PutRow({REPORT_PORTFOLIO_SIZES, 0, 0, 0}, text);
  WriteTradeSettingsText(stored, text);
  PutRow({REPORT_TRADE_SETTINGS, 0, 0, 0}, text);

  const AnalysisRunSettings settings = LoadAnalysisRunSettings(folder_);
  EXPECT_TRUE(settings.sizesStored);
  EXPECT_TRUE(settings.tradeSettingsStored);
  EXPECT_EQ(settings.sizes.flags, "1000100000000000000011");
  EXPECT_EQ(settings.sizes.customSize, 30);
  // The count is 3: sizes 1 and 5, plus the custom size 30 flagged at position 20. The final All
  // flag is not counted, which matches the default's 20.
  EXPECT_EQ(settings.sizes.count, 3);
  EXPECT_DOUBLE_EQ(settings.tradeSettings.BeginningEquity, 123456.0);
}

TEST_F(AnalysisRunSettingsTest, MissingRowsGiveTwentySizesAndTheCurrentTradeSettings) {
  // CurrentTradeSettings is global. It gets a marker equity so the test can see that the fallback
  // copies it, and it is restored before any check runs so later tests see the original.
  const TradeSettings saved = CurrentTradeSettings;
  CurrentTradeSettings.BeginningEquity = 777.0;
  const AnalysisRunSettings settings = LoadAnalysisRunSettings(folder_);
  CurrentTradeSettings = saved;
  EXPECT_FALSE(settings.sizesStored);
  EXPECT_FALSE(settings.tradeSettingsStored);
  // With no stored row, the twenty fixed sizes are flagged, custom is off and All is on. That
  // gives count 20 and customSize 0.
  EXPECT_EQ(settings.sizes.flags, "1111111111111111111101");
  EXPECT_EQ(settings.sizes.count, 20);
  EXPECT_EQ(settings.sizes.customSize, 0);
  EXPECT_DOUBLE_EQ(settings.tradeSettings.BeginningEquity, 777.0);
  // An analysis folder that does not exist reads the same way.
  EXPECT_EQ(LoadAnalysisRunSettings(databases_.str() + "none/").sizes.count, 20);
}

TEST_F(AnalysisRunSettingsTest, AStoredTwentyFlagTextGainsAllButNoCustomSize) {
  // The 20-flag text is widened to 22 flags by appending '0' for custom and '1' for All. The ",25"
  // still sets customSize, but with its flag off, 25 is not offered.
  PutRow({REPORT_PORTFOLIO_SIZES, 0, 0, 0}, "10100000000000000000,25");
  const AnalysisRunSettings settings = LoadAnalysisRunSettings(folder_);
  EXPECT_EQ(settings.sizes.flags, "1010000000000000000001");
  EXPECT_EQ(settings.sizes.customSize, 25);
  EXPECT_EQ(PortfolioSizeEntries(settings.sizes, kReportTrades), (std::vector<std::string>{"1", "3", "[All]"}));
}

// Trades rows are stored for ports 0, 1 and 5, while fixed-equity rows are stored only for 1 and
// 5. LoadSummaryRows follows the combo order (1, 5, custom 30, All) and skips sizes without a row,
// so port 0 comes last.
TEST_F(AnalysisRunSettingsTest, SummaryRowsFollowTheSizeCombo) {
  AnalysisSizes sizes;
  sizes.flags = "1000100000000000000011";
  sizes.customSize = 30;
  ReportRecord record{};
  std::string text;
  for (int32_t port : {0, 1, 5}) {
    record.NumTrades = 100 + port;
    record.NetProfit = 1000.5 * port;
    ASSERT_EQ(WriteReportRecordRow(record, text), 0);
    PutRow({REPORT_TRADES, 0, 0, port}, text);
    if (port != 0) PutRow({REPORT_EQUITY_FIXED, 0, 0, port}, text);
  }
  std::vector<int32_t> ports;
  for (const SummaryRow& row : LoadSummaryRows(folder_, kReportTrades, sizes)) ports.push_back(row.port);
  EXPECT_EQ(ports, (std::vector<int32_t>{1, 5, 0}));  // size 30 has no row
  // The fixed report has rows only for ports 1 and 5, so fixed[1] is port 5, with NumTrades 100 +
  // 5 = 105.
  const auto fixed = LoadSummaryRows(folder_, kReportFixed, sizes);
  ASSERT_EQ(fixed.size(), 2u);
  EXPECT_EQ(fixed[1].record.NumTrades, 105);
  // Nothing is stored for the variable or settings reports, so both come back empty.
  EXPECT_TRUE(LoadSummaryRows(folder_, kReportVariable, sizes).empty());
  EXPECT_TRUE(LoadSummaryRows(folder_, kReportSettings, sizes).empty());
  // The cells: integers as they are, the rest with two decimals.
  const auto& columns = SummaryColumns();
  ASSERT_FALSE(columns.empty());
  // Only two columns are checked. NetProfit is 1000.5 × 5 = 5002.5, which is shown with two
  // decimals as "5002.50".
  for (const SummaryColumn& column : columns) {
    const std::string name = column.field->name;
    if (name == "NumTrades") {
      EXPECT_EQ(SummaryCellText(fixed[1].record, column), "105");
    }
    if (name == "NetProfit") {
      EXPECT_EQ(SummaryCellText(fixed[1].record, column), "5002.50");
    }
  }
}

}  // namespace
}  // namespace mv
