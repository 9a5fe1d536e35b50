// The ground of a run queued end to end: the tables of the combination builder's tests, the
// Processor Queue, generated securities, the program's combination builder and one job body,
// and a controller that runs the queued job to its end.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "BuilderFixture.h"
#include "core/JobControl.h"
#include "jobs/JobBodies.h"
#include "jobs/JobsFixture.h"
#include "run/CombinationBuilder.h"
#include "run/GeneratedSymbols.h"
#include "setups/StrategyBuilder.h"
#include "support/TestDataFolder.h"

namespace mv::test {

class QueuedRunFixture : public BuilderFixture {
 protected:
  // `symbols` securities of `bars` bars from `firstDate`; `bodyName` runs the queued jobs.
  void SetUpQueuedRuns(int32_t symbols, int bars, int32_t firstDate, const std::string& bodyName, JobBody body) {
    BuilderFixture::SetUp();
    Create(ResultsDb, TABLE_QUE);
    ClearJobState();
    StartupInProgress = 0;
    ProgramClosing = 0;
    securities_.emplace();
    securities_->Make(databases_, symbols, bars, firstDate);
    bodyName_ = bodyName;
    RegisterJobBody(bodyName_, std::move(body));
    previousFactory_ = SetCombinationBuilderFactory(MakeStrategyBuilderFactory());
  }
  void TearDown() override {
    StopController();
    SetCombinationBuilderFactory(previousFactory_);
    RegisterJobBody(bodyName_, {});
    ClearJobState();
    securities_.reset();
    BuilderFixture::TearDown();
  }

  // Queues the job and lets the controller run it to its end.
  void RunQueued(const StrategyJobRequest& job) {
    ASSERT_EQ(QueueStrategyJob(nullptr, job), 0);
    ASSERT_EQ(StartController(), 0);
    ASSERT_TRUE(WaitUntil([] { return ListJobQueueKeys().empty() && JobRunning.load() == 0; }, 120));
    StopController();
  }
  // How often the job of that name completed successfully.
  size_t Completions(const std::string& name) {
    size_t n = 0;
    for (const auto& e : events_.Events()) n += e.text == "Processing completed successfully for " + name;
    return n;
  }

  TestDataFolder dataFolder_;
  std::optional<GeneratedSecurities> securities_;
  CombinationBuilderFactory previousFactory_;
  std::string bodyName_;
};

}  // namespace mv::test
