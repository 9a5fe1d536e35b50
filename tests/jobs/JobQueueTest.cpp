// Queueing jobs: records in table que, their keys and order, names and default priorities,
// reloading the keys at start and refusing what cannot be stored.
#include <filesystem>

#include "db/Settings.h"
#include "jobs/JobsFixture.h"

namespace mv::test {
namespace {

// The key is three zero-padded nine-digit fields, priority then ident then type, 27 characters in
// all, so comparing keys as strings orders jobs by priority first and by ident second; for example
// 5, 1234 and 8 give "000000005", "000001234" and "000000008" joined.
TEST(JobQueueKey, IsPriorityIdentAndTypeInNineDigitsEach) {
  EXPECT_EQ(MakeJobQueueKey(5, 1234, 8), "000000005000001234000000008");
  JobKeyParts parts;
  ASSERT_EQ(ParseJobQueueKey("000000005000001234000000008", parts), 0);
  EXPECT_EQ(parts.priority, 5);
  EXPECT_EQ(parts.ident, 1234);
  EXPECT_EQ(parts.type, 8);
  // A text one digit short and one with a minus sign in place of a digit both fail to parse, with
  // 1.
  EXPECT_EQ(ParseJobQueueKey("00000000500000123400000000", parts), 1);
  EXPECT_EQ(ParseJobQueueKey("-00000005000001234000000008", parts), 1);
}

// Without a priority of its own, a strategy run gets 45 when lastField is 1 and 50 when it is 0; a
// set priority, here 7, is used as it is.
TEST(JobQueuePriority, StrategyRunsDefaultByTheirLastField) {
  StrategyJobRequest request;
  request.lastField = 1;
  EXPECT_EQ(StrategyJobPriority(request), 45);
  request.lastField = 0;
  EXPECT_EQ(StrategyJobPriority(request), 50);
  request.priority = 7;
  EXPECT_EQ(StrategyJobPriority(request), 7);
}

// The strategy request carries its own priority 50; every other queue function below supplies the
// default priority and type of its job kind unless the request sets one (commandline 33, sleep
// 44).
TEST_F(JobsTest, EachQueueFunctionStoresItsNamePriorityTypeAndText) {
  StrategyJobRequest strategy{"Breakout", 2, 1000003, 0, -1, "", 50, 0, 0, 0};
  ASSERT_EQ(QueueStrategyJob(nullptr, strategy), 0);
  AnalysisJobRequest analysis;
  analysis.combinationIdent = 812;
  ASSERT_EQ(QueueDetailedAnalysisJob(nullptr, analysis), 0);
  ASSERT_EQ(QueueSignalsJob(nullptr, SignalsJobRequest{4}, "Daily"), 0);
  ASSERT_EQ(QueueImportPricesJob(nullptr, ImportPricesJobRequest{}), 0);
  ASSERT_EQ(QueueImportSectorsJob(nullptr, ImportSectorsJobRequest{}), 0);
  ASSERT_EQ(QueueRebuildIndexesJob(nullptr), 0);
  ASSERT_EQ(QueueCommandlineJob(nullptr, CommandlineJobRequest{"true", 0, 0, 0, 0, 0, 0, 0, 0, 33}), 0);
  ASSERT_EQ(QueueProcessorSleepJob(nullptr, SleepJobRequest{2, 0, 44}), 0);
  ASSERT_EQ(QueueDialupConnectJob(nullptr), 0);
  ASSERT_EQ(QueueDialupDisconnectJob(nullptr), 0);
  ASSERT_EQ(QueueImportFundamentalsJob(nullptr, ImportFundamentalsJobRequest{}), 0);
  ASSERT_EQ(QueueBackupJob(nullptr, BackupJobRequest{"/b/x.mvb", 3}), 0);
  ASSERT_EQ(QueueScreenerJob(nullptr, ScreenerJobRequest{}, "Movers"), 0);

  struct Expected {
    int32_t priority, type;
    const char* name;
  };
  // In key order: by priority, then by ident (the order of queueing).
  const Expected expected[] = {
      {10, 9, "Dial-up Connect"},   {10, 12, "Backup"},         {20, 4, "Import Prices"},
      {25, 5, "Import Sectors"},    {25, 11, "Import Fundamentals"}, {27, 14, "Screener: Movers"},
      {30, 6, "Rebuild Indexes"},   {33, 7, "Commandline"},     {35, 3, "Signals: Daily"},
      {40, 10, "Dial-up Disconnect"}, {44, 8, "Processor Sleep"}, {45, 2, "Combination 812 Detailed Analysis"},
      {50, 1, "Breakout"},
  };
  // Records reads table que in key order, so index i lines up with expected[i], and the key list
  // must hold one key per record built from that record's own priority, ident and type.
  std::vector<QueueJob> jobs = Records();
  ASSERT_EQ(jobs.size(), std::size(expected));
  std::vector<std::string> keys = ListJobQueueKeys();
  ASSERT_EQ(keys.size(), jobs.size());
  for (size_t i = 0; i < jobs.size(); ++i) {
    EXPECT_EQ(jobs[i].priority, expected[i].priority) << i;
    EXPECT_EQ(jobs[i].type, expected[i].type) << i;
    EXPECT_STREQ(jobs[i].name, expected[i].name) << i;
    EXPECT_EQ(jobs[i].hold, 0);
    EXPECT_EQ(keys[i], MakeJobQueueKey(jobs[i].priority, jobs[i].ident, jobs[i].type));
  }
  // Index 1 is the Backup job: it ties with Dial-up Connect at priority 10 and sorts after it by
  // its later ident. Its text is the path and the number joined by a tab.
  EXPECT_STREQ(jobs[1].string, "/b/x.mvb\t3");
  // Nine fields for a ten-value request: the last value of the request is not written, and the
  // empty sixth field shows as two tabs in a row.
  EXPECT_STREQ(jobs[12].string, "Breakout\t2\t1000003\t0\t-1\t\t50\t0\t0");
  // Idents come from counter 50 of the system database.
  EXPECT_EQ(GetSettingInt(&SystemDb, COUNTER_QUEUED_JOBS, 0), 13);
  // Each successful queue call sets the controller's wake event.
  EXPECT_TRUE(ControllerWakeEvent.IsSet());
}

// Two sleep jobs at 45 get idents 1 and 2, then one at 20 gets ident 3; the smaller priority
// number sorts first even though it was queued last.
TEST_F(JobsTest, SamePriorityRunsInQueueOrderAndASmallerNumberFirst) {
  SleepJobRequest sleep{1, 0, 45};
  ASSERT_EQ(QueueProcessorSleepJob(nullptr, sleep), 0);
  ASSERT_EQ(QueueProcessorSleepJob(nullptr, sleep), 0);
  sleep.priority = 20;
  ASSERT_EQ(QueueProcessorSleepJob(nullptr, sleep), 0);
  std::vector<std::string> keys = ListJobQueueKeys();
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[0], MakeJobQueueKey(20, 3, 8));
  EXPECT_EQ(keys[1], MakeJobQueueKey(45, 1, 8));
  EXPECT_EQ(keys[2], MakeJobQueueKey(45, 2, 8));
  // A second key of the same priority and ident is not added.
  InsertJobQueueKey(MakeJobQueueKey(45, 1, 8));
  EXPECT_EQ(ListJobQueueKeys().size(), 3u);
}

// On an empty table nothing is loaded and the controller is not woken.
TEST_F(JobsTest, LoadingTheKeysSkipsHeldJobsAndWakesOnlyForWork) {
  EXPECT_EQ(LoadQueueKeys(), 0);
  EXPECT_FALSE(ControllerWakeEvent.IsSet());

  ASSERT_EQ(QueueRebuildIndexesJob(nullptr), 0);
  ASSERT_EQ(QueueDialupConnectJob(nullptr), 0);
  ASSERT_EQ(QueueBackupJob(nullptr, BackupJobRequest{"/b", 1}), 0);
  std::vector<QueueJob> jobs = Records();
  // The records sort as Dial-up Connect, Backup, then Rebuild Indexes. Holding the first and
  // clearing the list makes LoadQueueKeys rebuild the list from the table alone, so it finds 2
  // unheld jobs.
  Hold(jobs[0]);
  ClearJobQueueKeys();
  ControllerWakeEvent.Reset();
  EXPECT_EQ(LoadQueueKeys(), 2);
  EXPECT_TRUE(ControllerWakeEvent.IsSet());
  std::vector<std::string> keys = ListJobQueueKeys();
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0], MakeJobQueueKey(jobs[1].priority, jobs[1].ident, jobs[1].type));
  EXPECT_EQ(keys[1], MakeJobQueueKey(jobs[2].priority, jobs[2].ident, jobs[2].type));

  // The Processor lists held jobs too, but not the running one.
  CurrentJobKey.Set(keys[0]);
  // Backup is marked as running, so the rows are the held Dial-up Connect and Rebuild Indexes.
  std::vector<QueueRow> rows = ListQueueRecords();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].job.hold, 1);
  EXPECT_EQ(rows[1].key, keys[1]);
}

TEST_F(JobsTest, WhatCannotBeStoredIsNotQueued) {
  // A tab in the command line, a line break in the name and a negative priority are each refused
  // with 1, and each refusal logs one event.
  EXPECT_EQ(QueueCommandlineJob(nullptr, CommandlineJobRequest{"rm -rf /tmp/x\t1", 0, 0, 0, 0, 0, 0, 0, 0, 5}), 1);
  EXPECT_EQ(QueueSignalsJob(nullptr, SignalsJobRequest{}, "two\nlines"), 1);
  EXPECT_EQ(QueueProcessorSleepJob(nullptr, SleepJobRequest{1, 0, -5}), 1);
  EXPECT_EQ(events_.Count(), 3u);
  EXPECT_TRUE(Records().empty());
  EXPECT_TRUE(ListJobQueueKeys().empty());

  // A table that cannot be written: no key, no wake-up.
  InstantSleep noWaits;  // the table layer's open retries
  std::string path;
  EXPECT_EQ(BuildTablePath(&ResultsDb, TABLE_QUE, &path), 0);
  // Replacing the table file with a directory of the same name makes the record write fail, so the
  // call returns 1.
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);
  EXPECT_EQ(QueueRebuildIndexesJob(nullptr), 1);
  EXPECT_TRUE(ListJobQueueKeys().empty());
  EXPECT_FALSE(ControllerWakeEvent.IsSet());
}

}  // namespace
}  // namespace mv::test
