// A Multi-System end to end with the program's combination builder: queued as a type-1 job of
// setup kind 2 and run by the controller, its members' texts handed out by the builder as one
// combination until the builder finds it stored.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QueuedRunFixture.h"
#include "core/JobControl.h"
#include "core/TrackedAlloc.h"
#include "db/DatabaseLock.h"
#include "db/RecordHelpers.h"
#include "jobs/JobBodies.h"
#include "jobs/JobsFixture.h"
#include "run/GeneratedSymbols.h"
#include "run/MultiSystemRun.h"
#include "run/ResultsTestSupport.h"
#include "setups/StrategyBuilder.h"
#include "support/TestDataFolder.h"

namespace mv {
namespace {

using test::Text;

constexpr int32_t kMultiFirstDate = 20150102;
constexpr int kMultiBars = 500;

class MultiSystemJobTest : public test::QueuedRunFixture {
 protected:
  void SetUp() override {
    SetUpQueuedRuns(10, kMultiBars, kMultiFirstDate, "RunMultiSystemJob", RunMultiSystemJob);
    for (TableType t : {TABLE_MUL, TABLE_MU2}) test::Create(SystemDb, t);
    test::PutSector(30, "Tech", "1,2,3,4,5");
    test::PutSector(31, "Energy", "6,7,8,9,10");
    test::PutStrategy("Up", 7, "mov(close,5,s) > mov(close,20,s)", "mov(close,5,s) < mov(close,20,s)", "");
    test::PutStrategy("Down", 9, "mov(close,3,s) < mov(close,15,s) and $cursector = \"Energy\"",
                      "mov(close,3,s) > mov(close,15,s)", "");
    MultiSystemSetup setup{};
    Text(setup.name, "Pair");
    setup.ident = 4;
    setup.symreuse = 1;
    setup.maxpos = 10;
    test::Put(SystemDb, setup);
    for (const MultiSystemMember& m :
         {MultiSystemMember{4, 1, 7, 30, 10, 0, 0}, MultiSystemMember{4, 2, 9, 31, 5, 1, 0}}) {
      MultiSystemMember row = m;
      test::Put(SystemDb, row);
    }
  }
  void RunQueued() {
    StrategyJobRequest job;
    job.name = "Pair";
    job.setupKind = RUN_MULTI_SYSTEM;
    job.setupIdent = 4;
    job.sectorIdent = -1;
    job.utilization = 100;
    job.lastField = 1;
    QueuedRunFixture::RunQueued(job);
  }
  size_t Completions() { return QueuedRunFixture::Completions("Pair"); }
};

TEST_F(MultiSystemJobTest, AQueuedMultiSystemStoresItsOneCombinationOnceWithTheMembersTexts) {
  RunQueued();
  ASSERT_EQ(Completions(), 1u);
  auto rows = test::StoredResultRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows.front().str_ident, 1000004);
  EXPECT_GT(rows.front().numtrades, 0);
  auto row = std::make_unique<CombinationResult>(rows.front());
  row->entryText = row->exitText = row->rankText = row->conditionsText = nullptr;
  {
    DatabaseLockGuard lock;
    ASSERT_EQ(ReadResultMemos(&ResultsDb, row.get(), 0), 0);
  }
  // The short member (priority 5) first, its "$cursector" replaced by its sector.
  EXPECT_EQ(std::string(row->entryText),
            "\v9,31,1,5,1,0,0,10\vmov(close,3,s) < mov(close,15,s) and \"Energy\" = \"Energy\"\v"
            "7,30,0,10,1,0,0,10\vmov(close,5,s) > mov(close,20,s)\v");
  for (char* text : {row->entryText, row->exitText, row->rankText, row->conditionsText}) FreeTracked(text);

  // The builder finds the combination stored: a second run adds no row.
  RunQueued();
  EXPECT_EQ(Completions(), 2u);
  EXPECT_EQ(test::StoredResultRows().size(), 1u);
}

}  // namespace
}  // namespace mv
