// The OneClick job end to end over generated prices in a temporary data folder with real tables:
// the program's own search, scoring and Multi-System upkeep, with candidates from a builder that
// hands out a fixed list of texts whose indicators read 10 to 20 bars back. A setup with dynamic
// systems walks three weekly periods in simulated time: a minute of a period's budget passes with
// each candidate the search is given, so the budget ends after that many candidates however long
// each takes on this machine. Each period's search scores its candidates until its budget ends
// it, the accepted ones build the period's "TM: " system, and the loop stores its dyn rows, its
// trade files and the Dynamic System's row. A setup without dynamic systems searches once
// through the list and builds its "OC: " system.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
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
#include "core/Folders.h"
#include "core/JobControl.h"
#include "core/JobRequests.h"
#include "core/Keywords.h"
#include "db/DatabaseLock.h"
#include "db/LocalHandle.h"
#include "db/RecordOps.h"
#include "db/Settings.h"
#include "db/TableRows.h"
#include "oneclick/OneClickPeriodLoop.h"
#include "oneclick/OneClickSearchServices.h"
#include "oneclick/OneClickSetups.h"
#include "oneclick/OneClickUpkeep.h"
#include "run/CombinationBuilder.h"
#include "run/OneClickSearchHooks.h"
#include "run/OneClickTradeFiles.h"
#include "run/ResultsTestSupport.h"
#include "setups/StrategyBuilder.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

using test::Put;
using test::Text;

constexpr int32_t kEndToEndFirstDate = 20150102;
constexpr int kEndToEndBars = 400;
using test::kWeeklyPeriodEnds;
using test::kWeeklyPeriodStarts;
struct Candidate {
  const char* entry;
  const char* exit;
};
const std::vector<Candidate> kCandidates = {{"close > mov(close,10,simple)", "close < mov(close,10,simple)"},
                                            {"rsi(14) < 55", "rsi(14) > 60"},
                                            {"close < mov(close,20,simple)", "close > mov(close,20,simple)"}};

DayNumber Day(int32_t date) { return DateIntToDayNumber(date); }

// Each search gets a builder of its own that hands out the fixed candidates once, or over and
// over when `endless` (the search then ends only through its terminate flag).
class FixedCandidates : public CombinationBuilder {
 public:
  FixedCandidates(std::vector<Candidate> candidates, std::mutex& lock, std::condition_variable& changed,
                  int& given, bool endless, std::atomic<int>& alive)
      : candidates_(std::move(candidates)),
        lock_(lock),
        changed_(changed),
        given_(given),
        endless_(endless),
        alive_(alive) {
    ++alive_;
  }
  ~FixedCandidates() override { --alive_; }
  int Start(int32_t, int32_t, int32_t, int32_t, std::string&) override { return 0; }
  int StartOptimisation(int32_t, int32_t, int32_t, int32_t, const OneClickResult*, int32_t,
                        std::string&) override {
    return 0;
  }
  int Next(BuilderRequest& request) override {
    if (next_ >= candidates_.size()) {
      if (!endless_) return BUILDER_NONE_LEFT;
      next_ = 0;
    }
    request.Entry = candidates_[next_].entry;
    request.Exit = candidates_[next_++].exit;
    request.Rank = "";
    request.Conditions = "";
    request.Variables.clear();
    request.IsShort = 0;
    std::lock_guard<std::mutex> guard(lock_);
    ++given_;
    changed_.notify_all();
    return 0;
  }

 private:
  const std::vector<Candidate> candidates_;
  std::mutex& lock_;
  std::condition_variable& changed_;
  int& given_;
  const bool endless_;
  std::atomic<int>& alive_;
  size_t next_ = 0;
};

class OneClickEndToEndTest : public test::OneClickRunFixture {
 protected:
  void SetUp() override {
    JobDoneEvent.Reset();
    SetUpRun(kEndToEndBars, kEndToEndFirstDate,
             {TABLE_DYN, TABLE_GRP, TABLE_COM, TABLE_LNK, TABLE_EMB, TABLE_OCP});
    test::Create(ResultsDb, TABLE_QUE);
    // Candidates are scored by their trades and accepted from the first one on.
    PutTradesField(0, "$T_NumTrades");
    setup_->selsect = 1;
    PutAllSecuritiesList();
    previousHooks_ = SetOneClickSearchHooks({});
    InstallOneClickSearchHooks();
    // The searches take the fixed candidates; the nested runs of the Multi-Systems get the
    // program's own builder.
    previousFactory_ =
        SetCombinationBuilderFactory([this, program = MakeStrategyBuilderFactory()](
                                         int32_t runKind) -> std::unique_ptr<CombinationBuilder> {
          if (runKind != RUN_ONECLICK) return program(runKind);
          return std::make_unique<FixedCandidates>(candidates_, mutex_, givenChanged_, given_, endless_,
                                                   alive_);
        });
    // A wait step of the loop ends when the search is given its next candidate (or ends): then a
    // simulated minute (and a step) has passed. The loop counts a minute per step at most.
    SetPeriodWaitFunction([this](Event& completion, uint32_t ms) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        while (given_ == givenAtTick_ && !completion.IsSet()) {
          givenChanged_.wait_for(lock, std::chrono::milliseconds(1));
        }
        if (given_ != givenAtTick_) {
          givenAtTick_ = given_;
          clock_.AdvanceTick(60000 + ms);
        }
      }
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
  static bool ReadSystem(const std::string& name, MultiSystemSetup& system,
                         std::vector<std::string>& entries) {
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
    return std::any_of(kCandidates.begin(), kCandidates.end(),
                       [&](const Candidate& c) { return entry == c.entry; });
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

  // The OneClick temporary report folders ("ocs_temp1" .. "ocs_temp5") in the data folder.
  static std::vector<std::string> TempReportFolders() {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(GetDataFolder())) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("ocs_temp", 0) == 0) found.push_back(name);
    }
    return found;
  }

  test::FakeClock clock_;
  test::InstantSleep sleep_;
  std::vector<Candidate> candidates_ = kCandidates;
  std::mutex mutex_;
  std::condition_variable givenChanged_;
  int given_ = 0;
  int givenAtTick_ = 0;  // given_ when simulated time last moved on
  bool endless_ = false;
  std::atomic<int> alive_{0};
  std::function<void()> onWait_;
  OneClickSearchHooks previousHooks_;
  CombinationBuilderFactory previousFactory_;
};

TEST_F(OneClickEndToEndTest, ThreeWeeklyPeriodsSearchScoreAndBuildTheirSystemsIntoTheDynamicSystem) {
  // Two candidates handed out over and over, for systems of up to three strategies.
  candidates_ = {kCandidates[0], kCandidates[1]};
  setup_->maxstrat = 3;
  StoreWeeklySetup();
  endless_ = true;
  test::EventCapture events;
  RunJob();
  ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
  EXPECT_EQ(JobSucceeded.load(), 1);
  EXPECT_TRUE(JobDoneEvent.IsSet());
  EXPECT_EQ(alive_.load(), 0);
  // Every period's search scored candidates until its budget (3, 2 and 2 minutes) was spent or only
  // strategies it had taken were left; the accepted ones are the members of the period's system,
  // whose strategies the dyn rows hold.
  EXPECT_GE(given_, 7);
  // No period is reported as one in which the system cannot trade.
  for (const test::CapturedEvent& e : events.Events())
    EXPECT_EQ(e.text.rfind("OneClick Growth: ", 0), std::string::npos) << e.text;

  const auto rows = DynamicRows();
  ASSERT_FALSE(rows.empty());
  for (size_t k = 0; k < 3; ++k) {
    const DayNumber start = Day(kWeeklyPeriodStarts[k]);
    std::vector<std::string> inPeriod;
    for (const DynamicStrategy& d : rows) {
      if (d.begdate != start) continue;
      inPeriod.emplace_back(FixedText(d.entry_str));
      EXPECT_EQ(DayNumberToDateInt(d.enddate), kWeeklyPeriodEnds[k]);
      EXPECT_TRUE(IsCandidate(inPeriod.back())) << inPeriod.back();
    }
    // The system has room for a third strategy, but it takes each of the two only once.
    std::sort(inPeriod.begin(), inPeriod.end());
    std::vector<std::string> expected{kCandidates[0].entry, kCandidates[1].entry};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(inPeriod, expected) << kWeeklyPeriodStarts[k];
    // The period's system traded in its period: its members' indicators had their history.
    TradeFileHeader totals;
    size_t trades = 0;
    EXPECT_EQ(ReadTradeFile(PeriodTradeFilePath(kOneClick, start), Day(kEndToEndFirstDate), totals,
                            [&](int32_t, std::unique_ptr<TradeRecord> trade) {
                              ++trades;
                              EXPECT_GE(trade->Detail.buydate, kWeeklyPeriodStarts[k]);
                              EXPECT_LE(trade->Detail.buydate, kWeeklyPeriodEnds[k]);
                            }),
              TradeFileRead::Read);
    EXPECT_GT(trades, 0u) << kWeeklyPeriodStarts[k];
    EXPECT_TRUE(std::filesystem::exists(PeriodDayFilePath(kOneClick, start))) << kWeeklyPeriodStarts[k];
    LockedLocalHandle local(GetOneClickFolder(kOneClick));
    EXPECT_EQ(GetSettingInt(local.get(), SETTING_ONECLICK_PERIOD_FINISHED, start), 1)
        << kWeeklyPeriodStarts[k];
    // The minutes the period spent are not checked here: the search ends when its budget is spent
    // or when its builder has nothing left but strategies it took already (here, once both
    // candidates are in), whichever comes first, and that order is up to the threads.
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

TEST_F(OneClickEndToEndTest, ASystemKeptFromThePriorPeriodNeverTakesOneOfItsStrategiesAgain) {
  // The "TM: " system keeps its members from one period to the next, and every period's search
  // is given the same two strategies again, with room for a third.
  candidates_ = {kCandidates[0], kCandidates[1]};
  setup_->maxstrat = 3;
  setup_->keepprior = 1;
  StoreWeeklySetup();
  endless_ = true;
  RunJob();
  ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
  EXPECT_EQ(JobSucceeded.load(), 1);
  std::vector<std::string> expected{kCandidates[0].entry, kCandidates[1].entry};
  std::sort(expected.begin(), expected.end());
  const auto rows = DynamicRows();
  for (const int32_t periodStart : kWeeklyPeriodStarts) {
    std::vector<std::string> inPeriod;
    for (const DynamicStrategy& d : rows) {
      if (d.begdate == Day(periodStart)) inPeriod.emplace_back(FixedText(d.entry_str));
    }
    std::sort(inPeriod.begin(), inPeriod.end());
    EXPECT_EQ(inPeriod, expected) << periodStart;
  }
  MultiSystemSetup term{};
  std::vector<std::string> entries;
  ASSERT_TRUE(ReadSystem("TM: Growth", term, entries));
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, expected);
}

TEST_F(OneClickEndToEndTest, AStopDuringAPeriodSearchEndsTheSearchAndTheJobWithNothingOfThePeriodStored) {
  StoreWeeklySetup();
  endless_ = true;
  // The user presses Stop in the first period, once candidates are being scored (a second
  // candidate is handed out when the first was scored in a temporary report folder).
  bool tempFoldersInUse = false;
  onWait_ = [&] {
    std::lock_guard<std::mutex> lock(mutex_);
    tempFoldersInUse = tempFoldersInUse || !TempReportFolders().empty();
    if (given_ > 1) JobStopRequested = 1;
  };
  RunJob();
  EXPECT_EQ(JobStopRequested.load(), 1);
  // The scoring's temporary report folders are gone with the stopped run.
  EXPECT_TRUE(tempFoldersInUse);
  EXPECT_EQ(TempReportFolders(), std::vector<std::string>{});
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
  EXPECT_EQ(given_, static_cast<int>(kCandidates.size()));
  EXPECT_EQ(TempReportFolders(), std::vector<std::string>{});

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

TEST_F(OneClickEndToEndTest, ACandidateThatFailsToCompileIsRejectedWithAnEventNamingItAndTheSearchGoesOn) {
  const Candidate broken{"close > avg(close,10)", "close < mov(close,5,simple)"};
  candidates_ = {kCandidates[0], broken, kCandidates[1]};
  setup_->usedynamic = 0;
  setup_->begdate = Day(20150401);
  setup_->enddate = Day(20150930);
  Put(SystemDb, *setup_);
  test::EventCapture events;
  RunJob();
  ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
  EXPECT_EQ(JobSucceeded.load(), 1);
  EXPECT_EQ(given_, 3);
  std::vector<std::string> rejected;
  for (const test::CapturedEvent& e : events.Events()) {
    if (e.text.find("candidate rejected") != std::string::npos) rejected.push_back(e.text);
  }
  ASSERT_EQ(rejected.size(), 1u);
  EXPECT_EQ(rejected[0].rfind("OneClick Growth: candidate rejected: ", 0), 0u) << rejected[0];
  EXPECT_NE(rejected[0].find(std::string("Entry: ") + broken.entry), std::string::npos) << rejected[0];
  EXPECT_NE(rejected[0].find("avg"), std::string::npos) << rejected[0];
  // The candidates before and after it were scored and make up the system.
  MultiSystemSetup system{};
  std::vector<std::string> entries;
  ASSERT_TRUE(ReadSystem("OC: Growth", system, entries)) << "no OC: system";
  std::sort(entries.begin(), entries.end());
  std::vector<std::string> expected{kCandidates[0].entry, kCandidates[1].entry};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(entries, expected);
}

}  // namespace
}  // namespace mv
