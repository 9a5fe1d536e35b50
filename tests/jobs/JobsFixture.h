// A data folder with a system database (cfg) and a Results Database (que) for the job queue
// tests, captured events, and the job flags and key list cleared before and after each test.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/AppState.h"
#include "core/Folders.h"
#include "core/JobControl.h"
#include "db/LocalHandle.h"
#include "db/RecordOps.h"
#include "db/TableEngine.h"
#include "db/TableHandle.h"
#include "jobs/Controller.h"
#include "jobs/JobQueue.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv::test {

// Clears every flag of the job contract, the key list and the progress store.
inline void ClearJobState() {
  ResetJobFlags();
  ProcessorPaused = 0;
  ControllerShuttingDown = 0;
  JobRunning = 0;
  StrategyJobActive = 0;
  CurrentJobType = 0;
  PauseOnError = 0;
  CurrentJobKey.Clear();
  CurrentJobRequest = nullptr;
  ClearJobQueueKeys();
  ControllerWakeEvent.Reset();
  ResetProcessorStatus();
}

// Points SystemDb and ResultsDb at "system/" and "results/" of the data folder and creates the
// tables cfg and que there.
inline void OpenQueueDatabases(const std::string& dataFolder) {
  StartTableEngine();
  EXPECT_EQ(SetTableDirectory(&SystemDb, dataFolder + "system"), 0);
  EXPECT_EQ(SetTableDirectory(&ResultsDb, dataFolder + "results"), 0);
  for (auto [db, type] : {std::pair{&SystemDb, TABLE_CFG}, std::pair{&ResultsDb, TABLE_QUE}}) {
    std::string path;
    EXPECT_EQ(BuildTablePath(db, type, &path), 0);
    if (!std::filesystem::exists(path)) {
      EXPECT_EQ(CreateCatalogueTable(path, type), 0);
    }
  }
}

class JobsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedSystem_ = SystemDb.folder;
    savedResults_ = ResultsDb.folder;
    OpenQueueDatabases(data_.Path());
    ClearJobState();
    StartupInProgress = 0;
    ProgramClosing = 0;
  }
  void TearDown() override {
    StopController();
    ClearJobState();
    SystemDb.folder = savedSystem_;
    ResultsDb.folder = savedResults_;
  }

  // Every record of table que in key order, the running job's too.
  std::vector<QueueJob> Records() {
    std::vector<QueueJob> out;
    LockedLocalHandle que(&ResultsDb);
    QueueJob job{};
    for (int rc = cbselectfirstsortkey(nullptr, que.get(), &job, 0, nullptr, 1, nullptr); rc == 0;
         rc = cbselectnextsortkey(nullptr, que.get(), &job, nullptr, 1, nullptr)) {
      out.push_back(job);
    }
    return out;
  }

  // Sets the hold field of a record as the Processor's Hold command does, and drops its key.
  void Hold(const QueueJob& job) {
    QueueJob copy = job;
    copy.hold = 1;
    static const int holdField[] = {3, -1};
    LockedLocalHandle que(&ResultsDb);
    std::string error;
    ASSERT_EQ(cbupdate(nullptr, que.get(), &copy, holdField, 0, &error), 0) << error;
    RemoveJobQueueKey(MakeJobQueueKey(job.priority, job.ident, job.type));
  }

  // Queues a five-minute Processor Sleep job of this priority and gives its record.
  QueueJob QueueSleepJob(int32_t priority) {
    SleepJobRequest r;
    r.minutes = 5;
    r.priority = priority;
    EXPECT_EQ(QueueProcessorSleepJob(nullptr, r), 0);
    QueueJob last{};
    for (const QueueJob& j : Records()) {
      if (j.ident > last.ident) last = j;
    }
    return last;
  }

  std::vector<std::string> EventTexts() const {
    std::vector<std::string> out;
    for (const CapturedEvent& e : events_.Events()) out.push_back(e.text);
    return out;
  }

  size_t CountEvent(int32_t flags, const std::string& text) const {
    size_t n = 0;
    for (const CapturedEvent& e : events_.Events()) n += e.flags == flags && e.text == text;
    return n;
  }

  TestDataFolder data_;
  EventCapture events_;
  std::string savedSystem_, savedResults_;
};

// Waits up to `seconds` for the condition; true when it held.
inline bool WaitUntil(const std::function<bool()>& condition, int seconds = 20) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace mv::test
