// The OneClick job end to end over generated prices in a temporary data folder with real tables:
// the program's own search, scoring and Multi-System upkeep, with candidates from a builder that
// hands out a fixed list of texts. A setup with dynamic systems walks three weekly periods in
// simulated time (the loop's wait step advances the clock): each period's search scores its
// candidates until its budget ends it, the accepted ones build the period's "TM: " system, and
// the loop stores its dyn rows, its trade files and the Dynamic System's row. A setup without
// dynamic systems searches once through the list and builds its "OC: " system.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "OneClickRunFixture.h"
#include "core/AppState.h"
#include "core/FixedText.h"
#include "core/JobControl.h"
#include "core/JobRequests.h"
#include "core/Keywords.h"
#include "db/DatabaseLock.h"
#include "db/LocalHandle.h"
#include "db/RecordOps.h"
#include "db/Settings.h"
#include "db/TableRows.h"
#include "run/CombinationBuilder.h"
#include "run/OneClickSearchHooks.h"
#include "run/OneClickTradeFiles.h"
#include "run/ResultsTestSupport.h"
#include "setups/OneClickPeriodLoop.h"
#include "setups/OneClickSearchServices.h"
#include "setups/OneClickSetups.h"
#include "setups/OneClickUpkeep.h"
#include "setups/StrategyBuilder.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

using test::Put;
using test::Text;

constexpr int32_t kFirstDate = 20150102;
constexpr int kBars = 400;
using test::kWeeklyPeriodEnds;
using test::kWeeklyPeriodStarts;
const char* const kCandidates[] = {"close > ref(close,1)", "close > ref(close,3)", "close < ref(close,2)"};

DayNumber Day(int32_t date) { return DateIntToDayNumber(date); }

// Each search gets a builder of its own that hands out the fixed candidates once, or over and
// over when `endless` (the search then ends only through its terminate flag).
class FixedCandidates : public CombinationBuilder {
 public:
  FixedCandidates(std::mutex& lock, int& given, bool endless, std::atomic<int>& alive)
      : lock_(lock), given_(given), endless_(endless), alive_(alive) {
    ++alive_;
  }
  ~FixedCandidates() override { --alive_; }
  int Start(int32_t, int32_t, int32_t, int32_t, std::string&) override { return 0; }
  int StartOptimisation(int32_t, int32_t, int32_t, int32_t, const OneClickResult*, int32_t,
                        std::string&) override {
    return 0;
  }
  int Next(BuilderRequest& request) override {
    if (next_ >= std::size(kCandidates)) {
      if (!endless_) return BUILDER_NONE_LEFT;
      next_ = 0;
    }
    request.Entry = kCandidates[next_++];
    request.Exit = "close < ref(close,1)";
    request.Rank = "";
    request.Conditions = "";
    request.Variables.clear();
    request.IsShort = 0;
    std::lock_guard<std::mutex> guard(lock_);
    ++given_;
    return 0;
  }

 private:
  std::mutex& lock_;
  int& given_;
  const bool endless_;
  std::atomic<int>& alive_;
  size_t next_ = 0;
};

class OneClickEndToEndTest : public test::OneClickRunFixture {
 protected:
  void SetUp() override {
    JobDoneEvent.Reset();
    SetUpRun(kBars, kFirstDate, {TABLE_DYN, TABLE_GRP, TABLE_COM, TABLE_LNK, TABLE_EMB, TABLE_OCP});
    test::Create(ResultsDb, TABLE_QUE);
    // Candidates are scored by their trades and accepted from the first one on.
    PutTradesField(0, "$T_NumTrades");
    setup_->selsect = 1;
    PutAllSecuritiesList();
    previousHooks_ = SetOneClickSearchHooks({});
    InstallOneClickSearchHooks();
    // The searches take the fixed candidates; the nested runs of the Multi-Systems get the
    // program's own builder.
    previousFactory_ = SetCombinationBuilderFactory(
        [this, program = MakeStrategyBuilderFactory()](int32_t runKind) -> std::unique_ptr<CombinationBuilder> {
          if (runKind != RUN_ONECLICK) return program(runKind);
          return std::make_unique<FixedCandidates>(mutex_, given_, endless_, alive_);
        });
    // Simulated time passes only in the loop's wait steps: a period's budget of minutes ends
    // after that many steps, however long the search takes on this machine.
    SetPeriodWaitFunction([this](Event& completion, uint32_t ms) {
      if (completion.IsSet()) return true;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      clock_.AdvanceTick(ms);
      if (onWait_) onWait_();
      return completion.IsSet();
    });
  }
  void TearDown() override {
    SetPeriodWaitFunction({});
    SetCombinationBuilderFactory(previousFactory_);
    SetOneClickSearchHooks(previousHooks_);
    OneClickRunFixture::TearDown();
  }

  void RunJob() {
    StrategyJobRequest request;
    request.name = "Growth";
    request.setupKind = 3;
    request.setupIdent = kOneClick;
    request.sectorIdent = -3;
    request.utilization = 100;
    request.lastField = 1;
    CurrentJobRequest = &request;
    RunOneClickJob();
    CurrentJobRequest = nullptr;
  }
  // The Multi-System `name` and the entry texts of its members; false when it is not there.
  static bool ReadSystem(const std::string& name, MultiSystemSetup& system, std::vector<std::string>& entries) {
    std::memset(&system, 0, sizeof system);
    Text(system.name, name.c_str());
    LockedLocalHandle local(&SystemDb);
    std::string error;
    if (cbchain(nullptr, local.get(), &system, nullptr, 0, &error) != 0) return false;
    entries.clear();
    for (const MultiSystemMember& member : ReadMultiSystemMembers(system.ident)) {
      auto strategy = std::make_unique<StrategySetup>();
      std::memset(strategy.get(), 0, sizeof *strategy);
      strategy->ident = member.str_ident;
      if (cbchain(nullptr, local.get(), strategy.get(), nullptr, 1, &error) == 0) {
        entries.emplace_back(FixedText(strategy->entry_str));
      }
    }
    return true;
  }
  static bool IsCandidate(const std::string& entry) {
    return std::find(std::begin(kCandidates), std::end(kCandidates), entry) != std::end(kCandidates);
  }

  // The weekly periods with budgets of 3 minutes for the first and 2 for the others, each
  // searching the 40 days before it.
  void StoreWeeklySetup() {
    setup_->usedynamic = 1;
    setup_->freq = 1;  // weekly
    setup_->begdate = Day(test::kWeeklyRangeStart);
    setup_->enddate = Day(test::kWeeklyRangeEnd);
    setup_->initmin = 3;
    setup_->searchmin = 2;
    setup_->rolling = 1;
    setup_->rolldays = 40;
    setup_->rollbuff = 2;
    Put(SystemDb, *setup_);
  }

  test::FakeClock clock_;
  test::InstantSleep sleep_;
  std::mutex mutex_;
  int given_ = 0;
  bool endless_ = false;
  std::atomic<int> alive_{0};
  std::function<void()> onWait_;
  OneClickSearchHooks previousHooks_;
  CombinationBuilderFactory previousFactory_;
};

TEST_F(OneClickEndToEndTest, ThreeWeeklyPeriodsSearchScoreAndBuildTheirSystemsIntoTheDynamicSystem) {
  StoreWeeklySetup();
  endless_ = true;
  RunJob();
  ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
  EXPECT_EQ(JobSucceeded.load(), 1);
  EXPECT_TRUE(JobDoneEvent.IsSet());
  EXPECT_EQ(alive_.load(), 0);
  // Every period's search scored candidates until its budget (3, 2 and 2 minutes) was spent; the
  // accepted ones are the members of the period's system, whose strategies the dyn rows hold.
  EXPECT_GE(given_, 3);

  const auto rows = DynamicRows();
  ASSERT_FALSE(rows.empty());
  for (size_t k = 0; k < 3; ++k) {
    const DayNumber start = Day(kWeeklyPeriodStarts[k]);
    size_t inPeriod = 0;
    for (const DynamicStrategy& d : rows) {
      if (d.begdate != start) continue;
      ++inPeriod;
      EXPECT_EQ(DayNumberToDateInt(d.enddate), kWeeklyPeriodEnds[k]);
      EXPECT_TRUE(IsCandidate(std::string(FixedText(d.entry_str)))) << FixedText(d.entry_str);
    }
    EXPECT_GT(inPeriod, 0u) << kWeeklyPeriodStarts[k];
    EXPECT_TRUE(std::filesystem::exists(PeriodTradeFilePath(kOneClick, start))) << kWeeklyPeriodStarts[k];
    EXPECT_TRUE(std::filesystem::exists(PeriodDayFilePath(kOneClick, start))) << kWeeklyPeriodStarts[k];
    LockedLocalHandle local(GetOneClickFolder(kOneClick));
    EXPECT_EQ(GetSettingInt(local.get(), SETTING_ONECLICK_PERIOD_FINISHED, start), 1) << kWeeklyPeriodStarts[k];
    EXPECT_GE(GetSettingInt(local.get(), SETTING_ONECLICK_PERIOD_MINUTES, start), k == 0 ? 3 : 2);
  }
  // The last period's "TM: " system is cleared once its period is stored.
  MultiSystemSetup term{};
  std::vector<std::string> entries;
  EXPECT_FALSE(ReadSystem("TM: Growth", term, entries));

  size_t dynamicRows = 0;
  for (const CombinationResult& r : test::StoredResultRows()) {
    if (r.str_ident != kOneClick + kDynamicSystemRowOffset) continue;
    ++dynamicRows;
    EXPECT_GT(r.numtrades, 0);
  }
  EXPECT_EQ(dynamicRows, 1u);
}

TEST_F(OneClickEndToEndTest, AStopDuringAPeriodSearchEndsTheSearchAndTheJobWithNothingOfThePeriodStored) {
  StoreWeeklySetup();
  endless_ = true;
  // The user presses Stop one simulated minute into the first period, once candidates are being
  // scored.
  uint32_t waited = 0;
  onWait_ = [&] {
    std::lock_guard<std::mutex> lock(mutex_);
    if ((waited += kPeriodWaitStepMs) >= 60000 && given_ > 0) JobStopRequested = 1;
  };
  RunJob();
  EXPECT_EQ(JobStopRequested.load(), 1);
  EXPECT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
  EXPECT_EQ(JobSucceeded.load(), 0);
  EXPECT_TRUE(JobDoneEvent.IsSet());
  // The search ended before the job did: its builder is gone.
  EXPECT_EQ(alive_.load(), 0);
  EXPECT_GT(given_, 0);
  const DayNumber start = Day(kWeeklyPeriodStarts[0]);
  {
    LockedLocalHandle local(GetOneClickFolder(kOneClick));
    EXPECT_EQ(GetSettingInt(local.get(), SETTING_ONECLICK_PERIOD_FINISHED, start), 0);
  }
  EXPECT_TRUE(DynamicRows().empty());
  EXPECT_FALSE(std::filesystem::exists(PeriodTradeFilePath(kOneClick, start)));
}

TEST_F(OneClickEndToEndTest, ASetupWithoutDynamicSystemsBuildsItsOneClickSystemFromTheAcceptedCandidates) {
  setup_->usedynamic = 0;
  setup_->begdate = Day(20150401);
  setup_->enddate = Day(20150930);
  Put(SystemDb, *setup_);
  RunJob();
  ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
  EXPECT_EQ(JobSucceeded.load(), 1);
  EXPECT_EQ(given_, static_cast<int>(std::size(kCandidates)));

  MultiSystemSetup system{};
  std::vector<std::string> entries;
  ASSERT_TRUE(ReadSystem("OC: Growth", system, entries)) << "no OC: system";
  ASSERT_FALSE(entries.empty());
  EXPECT_LE(entries.size(), static_cast<size_t>(setup_->maxstrat));
  for (const std::string& e : entries) EXPECT_TRUE(IsCandidate(e)) << e;
  size_t systemRows = 0;
  for (const CombinationResult& r : test::StoredResultRows()) {
    if (r.str_ident != system.ident + 1000000) continue;
    ++systemRows;
    EXPECT_EQ(r.first_date, Day(20150401));
    EXPECT_EQ(r.last_date, Day(20150930));
    EXPECT_GT(r.numtrades, 0);
  }
  EXPECT_EQ(systemRows, 1u);
  EXPECT_TRUE(DynamicRows().empty());
}

}  // namespace
}  // namespace mv
