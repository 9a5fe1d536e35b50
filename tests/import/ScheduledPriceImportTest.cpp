// An Import Prices schedule as its page stores it, queued by the scheduler's own step and run by
// the job controller: the body registered for the schedule's source receives the page's request,
// the shared worker writes the prices, and the sector index rebuild completes the job.
#include <gtest/gtest.h>

#include <memory>

#include "ImportFixture.h"
#include "core/EventSink.h"
#include "jobs/Controller.h"
#include "jobs/ImportSchedulePages.h"
#include "jobs/JobBodies.h"
#include "jobs/JobQueue.h"
#include "jobs/Schedules.h"

namespace mv::test {
namespace {

class ScheduledPriceImportTest : public ImportTablesTest {
 protected:
  void SetUp() override {
    ImportTablesTest::SetUp();
    SetPriceImportIndexRebuild({});  // the real rebuild ends these jobs
    Create(SystemDb, TABLE_SCH);
    ClearJobQueueKeys();
    ResetProcessorStatus();
    StartupInProgress = 0;
  }
  void TearDown() override {
    EXPECT_EQ(RegisterPriceImportSource(PRICE_SOURCE_TELECHART, {}), 0);
    ClearJobQueueKeys();
    CurrentJobRequest = nullptr;
    ImportTablesTest::TearDown();
  }

  // The schedule the Import Prices page saves for TeleChart 2007 with these page values.
  static Schedule TeleChartSchedule(int32_t ident) {
    PricesPageState page;
    page.source = PRICE_SOURCE_TELECHART;
    page.clearPrevious = true;
    page.useFirstDate = true;
    page.firstDate = 20240101;
    std::vector<std::string> fields = PricesPageFields(page);
    FundamentalsSourceState source;
    source.importFundamentals = true;
    EXPECT_TRUE(BuildTeleChartSource(source, "2.5", fields).Passed());
    Schedule row{};
    Text(row.name, "Nightly prices");
    row.type = SCHEDULE_IMPORT_PRICES;
    row.ident = ident;
    Text(row.settings, JoinPriceSettings(fields).c_str());
    return row;
  }

  size_t Count(const std::string& text) const {
    size_t n = 0;
    for (const CapturedEvent& e : events_.Events()) n += e.text == text;
    return n;
  }
};

TEST_F(ScheduledPriceImportTest, TheSchedulePageQueuesAndTheProcessorRunsTheSourcesWorker) {
  ImportPricesJobRequest received;
  std::unique_ptr<FakePriceSource> made;
  ASSERT_EQ(RegisterPriceImportSource(PRICE_SOURCE_TELECHART,
                                      [&](const ImportPricesJobRequest& request) {
                                        received = request;
                                        auto source = std::make_unique<FakePriceSource>();
                                        source->securities.push_back(Fake("SPY", Series(20240102, 30, 470)));
                                        source->securities.push_back(Fake("QQQ", Series(20240102, 30, 400)));
                                        return std::unique_ptr<PriceSource>(std::move(source));
                                      }),
            0);
  EXPECT_EQ(RegisterPriceImportSource(6, [](const ImportPricesJobRequest&) { return nullptr; }), 1);

  ASSERT_EQ(RunSchedule(TeleChartSchedule(12)), 0);
  const std::vector<std::string> keys = ListJobQueueKeys();
  ASSERT_EQ(keys.size(), 1u);
  RunQueuedJob(keys[0]);

  // The request as the page built it.
  EXPECT_EQ(received.source, PRICE_SOURCE_TELECHART);
  EXPECT_EQ(received.clearPrevious, 1);
  EXPECT_EQ(received.firstDate, 20240101);
  EXPECT_EQ(received.scheduleIdent, 12);
  EXPECT_EQ(received.importFundamentals, 1);
  EXPECT_DOUBLE_EQ(received.volumeMultiplier, 2.5);

  // The worker's work, and the job done and gone from the queue.
  EXPECT_EQ(Row("SPY").totdays, 30);
  EXPECT_EQ(ReadBack(Row("QQQ").ident).size(), 30u);
  EXPECT_EQ(Count("Processing completed successfully for Import Prices"), 1u) << events_.Count();
  EXPECT_TRUE(ListQueueRecords().empty());
  EXPECT_EQ(GetProcessorProgress().detail1, "2 of 2");
}

TEST_F(ScheduledPriceImportTest, AStoppedImportIsRequeuedAndASourceWithoutAWorkerWaitsOnHold) {
  ASSERT_EQ(RegisterPriceImportSource(PRICE_SOURCE_TELECHART,
                                      [&](const ImportPricesJobRequest&) {
                                        auto source = std::make_unique<FakePriceSource>();
                                        for (int i = 0; i < 3; ++i)
                                          source->securities.push_back(
                                              Fake("T" + std::to_string(i), Series(20240102, 5, 9)));
                                        source->onRead = [](int32_t index) {
                                          if (index == 1) JobStopRequested = 1;
                                        };
                                        return std::unique_ptr<PriceSource>(std::move(source));
                                      }),
            0);
  ASSERT_EQ(RunSchedule(TeleChartSchedule(3)), 0);
  RunQueuedJob(ListJobQueueKeys().at(0));
  EXPECT_EQ(Count("Processing stopped and item requeued: Import Prices"), 1u);
  EXPECT_EQ(Rows().size(), 2u);
  ASSERT_EQ(ListQueueRecords().size(), 1u);
  EXPECT_EQ(ListQueueRecords()[0].job.hold, 0);

  // Without a worker for the source the job is held until one is there.
  EXPECT_EQ(RegisterPriceImportSource(PRICE_SOURCE_TELECHART, {}), 0);
  ClearJobQueueKeys();
  LoadQueueKeys();
  RunQueuedJob(ListJobQueueKeys().at(0));
  ASSERT_EQ(ListQueueRecords().size(), 1u);
  EXPECT_EQ(ListQueueRecords()[0].job.hold, 1);
}

}  // namespace
}  // namespace mv::test
