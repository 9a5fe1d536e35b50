// The Detailed Analysis as a nested run: whatever the analysis does, the outer job's request,
// store, Trade Settings and title come back, and the Processor shows the outer job again.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "analysis/NestedAnalysis.h"
#include "core/JobControl.h"
#include "core/JobRequests.h"
#include "db/ScopedDatabases.h"
#include "run/DayTradeStore.h"
#include "run/TradeSettings.h"
#include "support/TestDataFolder.h"

namespace mv {
namespace {

TEST(NestedAnalysisTest, AnAnalysisThatFailsGivesTheOuterJobBackAndShowsItAgain) {
  test::TestDataFolder folder;
  test::ScopedDatabases databases;
  for (TableType t : {TABLE_CFG, TABLE_ITR}) test::Create(ResultsDb, t);
  ResetJobFlags();
  StrategyJobRequest outer;
  outer.name = "OneClick: Outer";
  outer.utilization = 50;
  outer.lastField = 0;
  CurrentJobRequest = &outer;
  CurrentJobType = 1;
  ReportProcessorProgress(PROGRESS_STATUS_AREA, "OneClick: Outer", 0);
  RunTradeSettings = CurrentTradeSettings;
  RunTradeSettings.RemoveBestWorstTrades = 4;
  const TradeSettings settings = RunTradeSettings;
  TradeRecord trade = ZeroedTradeRecord();
  std::memcpy(trade.SortKey, "000OUTER", 8);
  ASSERT_EQ(RunDayTradeStore.StoreTrade(12, trade), 0);

  std::vector<std::pair<int, std::string>> reports;
  SetProgressListener([&](int kind, const std::string& text, int32_t number) {
    reports.emplace_back(kind, kind == PROGRESS_PERCENT ? text + " " + std::to_string(number) : text);
  });
  DetailedAnalysisRequest request;
  request.CombinationIdent = 77;  // no such row
  EXPECT_EQ(RunDetailedAnalysisNested(request), 1);
  SetProgressListener({});
  EXPECT_EQ(request.Nested, 1);
  EXPECT_EQ(JobFailed.load(), 1);

  // The analysis' own title, then the outer title, "Processing." and the outer price source.
  ASSERT_GE(reports.size(), 3u);
  const std::vector<std::pair<int, std::string>> tail(reports.end() - 3, reports.end());
  EXPECT_EQ(tail, (std::vector<std::pair<int, std::string>>{{PROGRESS_STATUS_AREA, "OneClick: Outer"},
                                                             {PROGRESS_STATUS_LINE, "Processing."},
                                                             {PROGRESS_PERCENT, "from Drive 50"}}));
  EXPECT_EQ(CurrentJobRequest.load(), &outer);
  EXPECT_EQ(std::memcmp(&RunTradeSettings, &settings, sizeof settings), 0);
  EXPECT_NE(RunDayTradeStore.FindTradeBySortKey(12, "000OUTER"), nullptr);
  EXPECT_EQ(GetProcessorProgress().statusText, "OneClick: Outer");

  CurrentJobRequest = nullptr;
  CurrentJobType = 0;
  RunDayTradeStore.Clear();
  ResetProcessorStatus();
  ResetJobFlags();
}

}  // namespace
}  // namespace mv
