// The OneClick job over generated prices in a temporary data folder with real tables, in
// simulated time: the period loop of a setup with dynamic systems (each period's search on a
// second thread, timed by the minute budget, then the period's "TM: " Multi-System run nested
// and stored), its pause, stop and error paths, the periods it skips, the run-date errors and
// the search of a setup without dynamic systems.
//
// The search is a stand-in that behaves as the real one towards the loop: it runs on the thread
// it is given, ends when its terminate flag (or a stop) is set, sets the completion event, and
// leaves the "TM: " Multi-System with two member strategies that a search would have built.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "OneClickRunFixture.h"
#include "core/AppState.h"
#include "core/FixedText.h"
#include "core/Folders.h"
#include "core/JobControl.h"
#include "core/JobRequests.h"
#include "db/DatabaseLock.h"
#include "db/LocalHandle.h"
#include "db/ScopedDatabases.h"
#include "db/Settings.h"
#include "oneclick/OneClickPeriodLoop.h"
#include "oneclick/OneClickSetups.h"
#include "oneclick/OneClickUpkeep.h"
#include "run/CombinationBuilder.h"
#include "run/GeneratedSymbols.h"
#include "run/MultiSystemRun.h"
#include "run/OneClickTradeFiles.h"
#include "run/ResultsTestSupport.h"
#include "run/SearchRun.h"
#include "setups/StrategyBuilder.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

using test::Put;
using test::Text;

constexpr int32_t kLoopFirstDate = 20150102;
constexpr int kLoopBars = 400;
constexpr int32_t kTermSystem = 5;
constexpr int32_t kMemberStrategies[] = {21, 22};
// The members' formulas read 10 and 14 bars back: a period's system has values in its period only
// when its run loads that history before the period.
const char* const kMemberEntries[] = {"close > mov(close,10,simple)", "rsi(14) < 55"};
const char* const kMemberExits[] = {"close < mov(close,10,simple)", "rsi(14) > 60"};
constexpr int32_t kRangeStart = test::kWeeklyRangeStart;
constexpr int32_t kRangeEnd = test::kWeeklyRangeEnd;
constexpr const int32_t (&kPeriodStarts)[3] = test::kWeeklyPeriodStarts;
constexpr const int32_t (&kPeriodEnds)[3] = test::kWeeklyPeriodEnds;

DayNumber PeriodDay(int32_t date) { return DateIntToDayNumber(date); }

// What the stand-in search saw of one call.
struct SearchCall {
  DayNumber start = 0, end = 0;
  int32_t periodRun = 0, rolling = 0, rollDays = 0, rollBuff = 0;
  bool ownThread = false;
  bool terminated = false;   // ended by its terminate flag
  bool systemThere = false;  // the "TM: " system existed when it started
  uint32_t activeMs = 0;     // simulated time it ran, paused time left out
};

class OneClickPeriodLoopTest : public test::OneClickRunFixture {
 protected:
  void SetUp() override {
    JobDoneEvent.Reset();
    SetUpRun(kLoopBars, kLoopFirstDate, {TABLE_DYN, TABLE_GRP, TABLE_COM, TABLE_LNK, TABLE_EMB});
    previousFactory_ = SetCombinationBuilderFactory(MakeStrategyBuilderFactory());
    setup_->usedynamic = 1;
    setup_->freq = 1;  // weekly
    setup_->begdate = PeriodDay(kRangeStart);
    setup_->enddate = PeriodDay(kRangeEnd);
    setup_->initmin = 3;
    setup_->searchmin = 2;
    setup_->rolling = 1;
    setup_->rolldays = 40;
    setup_->rollbuff = 2;

    SetOneClickSearchFunction([this](SearchRequest& request) { return Search(request); });
    SetPeriodWaitFunction([this](Event& completion, uint32_t ms) {
      if (completion.IsSet()) return true;
      std::this_thread::sleep_for(std::chrono::microseconds(50));
      // Simulated time passes while the search runs (not while its thread is being started).
      if (searching_.load()) clock_.AdvanceTick(ms);
      if (onWait_) onWait_();
      return completion.IsSet();
    });
    sleep_.OnSleep([this](uint32_t ms) {
      clock_.AdvanceTick(ms);
      if (!ProcessorPaused.load()) return;
      pausedMs_ += ms;
      if (pausedMs_ >= pauseMs_) ProcessorPaused = 0;
    });
    SetProgressListener([this](int kind, const std::string&, int32_t number) {
      if (kind != PROGRESS_MINUTES_LEFT) return;
      std::lock_guard<std::mutex> lock(mutex_);
      minutesLeft_.push_back(number);
    });
  }
  void TearDown() override {
    SetProgressListener({});
    SetPeriodWaitFunction({});
    SetOneClickSearchFunction({});
    SetCombinationBuilderFactory(previousFactory_);
    ProcessorPaused = 0;
    OneClickRunFixture::TearDown();
  }

  // The stand-in search (see the file comment).
  int Search(SearchRequest& request) {
    SearchCall call;
    call.start = request.StartDay;
    call.end = request.EndDay;
    call.periodRun = request.PeriodRun;
    call.rolling = request.Rolling;
    call.rollDays = request.RollDays;
    call.rollBuff = request.RollBuff;
    call.ownThread = std::this_thread::get_id() != jobThread_;
    call.systemThere = HasTermSystem();
    if (request.PeriodRun) {
      if (!noSystem_) MakeTermSystem();
      if (failSearch_) {
        FailJob("The search failed.");
      } else {
        if (pauseMs_ > 0) ProcessorPaused = 1;
        const uint32_t begun = clock_.TickMs();
        const uint64_t pausedBefore = pausedMs_.load();
        searching_ = true;
        while (!SearchTerminated(request) && !JobStopRequested.load()) {
          std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
        searching_ = false;
        call.terminated = SearchTerminated(request);
        call.activeMs = clock_.TickMs() - begun - static_cast<uint32_t>(pausedMs_.load() - pausedBefore);
      }
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      calls_.push_back(call);
    }
    request.Completed = failSearch_ ? 0 : 1;
    if (request.Completion && !request.NoCompletion) request.Completion->Set();
    // A run sets its event as it ends and still unwinds a moment: the job must wait for that.
    if (request.PeriodRun) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    searchEnded_ = true;
    return failSearch_ ? 1 : 0;
  }
  bool HasTermSystem() {
    MultiSystemSetup m{};
    Text(m.name, "TM: Growth");
    LockedLocalHandle local(&SystemDb);
    std::string error;
    return cbchain(nullptr, local.get(), &m, nullptr, 0, &error) == 0;
  }
  // The "TM: " system and its two members as a search builds them (unless there already).
  void MakeTermSystem() {
    if (HasTermSystem()) return;
    DatabaseLockGuard lock;
    test::PutStrategy("TM: Growth #1", kMemberStrategies[0], kMemberEntries[0], kMemberExits[0], "");
    test::PutStrategy("TM: Growth #2", kMemberStrategies[1], kMemberEntries[1], kMemberExits[1], "");
    MultiSystemSetup m{};
    Text(m.name, "TM: Growth");
    m.ident = kTermSystem;
    m.symreuse = 1;
    m.maxpos = 10;
    Put(SystemDb, m);
    for (int32_t seq : {0, 1}) {
      MultiSystemMember member{};
      member.ident = kTermSystem;
      member.seq = seq;
      member.str_ident = kMemberStrategies[seq];
      member.pgp_ident = missingSector_ ? 99 : 30 + seq;
      member.priority = 5 + 5 * seq;
      member.ls = 0;
      Put(SystemDb, member);
    }
  }

  void StoreSetup() { Put(SystemDb, *setup_); }
  // Runs the job body as the controller would, for the setup or the request given.
  void RunJob(std::optional<StrategyJobRequest> given = std::nullopt) {
    StrategyJobRequest request;
    request.name = "Growth";
    request.setupKind = 3;
    request.setupIdent = kOneClick;
    request.sectorIdent = -3;
    request.utilization = 100;
    request.lastField = 1;
    if (given) request = *given;
    jobThread_ = std::this_thread::get_id();
    CurrentJobRequest = &request;
    RunOneClickJob();
    CurrentJobRequest = nullptr;
  }

  int32_t RunSetting(int32_t ident, int32_t date) {
    LockedLocalHandle local(GetOneClickFolder(kOneClick));
    return GetSettingInt(local.get(), ident, PeriodDay(date));
  }
  void PutRunSetting(int32_t ident, int32_t date, int32_t value) {
    ASSERT_EQ(EnsureOneClickRunTables(kOneClick), 0);
    LockedLocalHandle local(GetOneClickFolder(kOneClick));
    ASSERT_EQ(PutSettingInt(local.get(), ident, PeriodDay(date), value), 0);
  }
  std::vector<int32_t> DynamicPeriods() {
    std::vector<int32_t> periods;
    for (const DynamicStrategy& d : DynamicRows()) periods.push_back(DayNumberToDateInt(d.begdate));
    return periods;
  }
  std::vector<int32_t> SearchedPeriods() {
    std::vector<int32_t> periods;
    for (const SearchCall& c : calls_) periods.push_back(DayNumberToDateInt(c.start));
    return periods;
  }
  // The events about periods in which the Dynamic System does not trade.
  static std::vector<std::string> PeriodNotices(const test::EventCapture& events) {
    std::vector<std::string> notices;
    for (const test::CapturedEvent& e : events.Events()) {
      if (e.text.rfind("OneClick Growth: ", 0) == 0) notices.push_back(e.text);
    }
    return notices;
  }
  static std::string Notice(const char* format, int32_t first, int32_t last, int32_t bars = 0) {
    const std::string period = FormatDateInt(0, first) + " to " + FormatDateInt(0, last);
    char text[600];
    std::snprintf(text, sizeof text, format, "Growth", period.c_str(), bars);
    return text;
  }
  std::vector<CombinationResult> DynamicSystemRows() {
    std::vector<CombinationResult> rows;
    for (const CombinationResult& r : test::StoredResultRows()) {
      if (r.str_ident == kOneClick + kDynamicSystemRowOffset) rows.push_back(r);
    }
    return rows;
  }

  test::FakeClock clock_;
  test::InstantSleep sleep_;
  CombinationBuilderFactory previousFactory_;
  std::thread::id jobThread_;
  std::mutex mutex_;
  std::vector<SearchCall> calls_;
  std::vector<int32_t> minutesLeft_;
  std::function<void()> onWait_;
  std::atomic<bool> searchEnded_{false};
  std::atomic<bool> searching_{false};
  bool failSearch_ = false;
  bool missingSector_ = false;
  bool noSystem_ = false;  // the search accepts no strategy
  uint64_t pauseMs_ = 0;
  std::atomic<uint64_t> pausedMs_{0};
};

TEST_F(OneClickPeriodLoopTest,
       ThreeWeeklyPeriodsEachSearchTheirBudgetThenStoreTheirSystemAndAdvanceTheDynamicSystem) {
  setup_->exitprior = 1;
  StoreSetup();
  test::EventCapture events;
  RunJob();
  ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
  EXPECT_EQ(JobSucceeded.load(), 1);
  EXPECT_TRUE(JobDoneEvent.IsSet());
  // Every period traded: none is reported.
  EXPECT_EQ(PeriodNotices(events), std::vector<std::string>{});

  ASSERT_EQ(calls_.size(), 3u);
  for (size_t k = 0; k < 3; ++k) {
    const SearchCall& c = calls_[k];
    EXPECT_EQ(DayNumberToDateInt(c.start), kPeriodStarts[k]);
    EXPECT_EQ(DayNumberToDateInt(c.end), kPeriodEnds[k]);
    EXPECT_EQ(c.periodRun, 1);
    EXPECT_EQ(c.rolling, 1);
    EXPECT_EQ(c.rollDays, 40);
    EXPECT_EQ(c.rollBuff, 2);
    EXPECT_TRUE(c.ownThread);
    EXPECT_TRUE(c.terminated);
    // Cleared for each new period: the system the search builds is its own.
    EXPECT_FALSE(c.systemThere);
    // The first period's budget is initmin (3), the later ones searchmin (2).
    const int32_t budget = k == 0 ? 3 : 2;
    EXPECT_GE(c.activeMs, static_cast<uint32_t>(budget) * 60000u);
    EXPECT_GE(RunSetting(SETTING_ONECLICK_PERIOD_MINUTES, kPeriodStarts[k]), budget);
    EXPECT_EQ(RunSetting(SETTING_ONECLICK_PERIOD_FINISHED, kPeriodStarts[k]), 1);
    EXPECT_EQ(RunSetting(SETTING_ONECLICK_PERIOD_PREPARED, kPeriodStarts[k]), 1);
    EXPECT_TRUE(std::filesystem::exists(PeriodTradeFilePath(kOneClick, PeriodDay(kPeriodStarts[k]))));
    EXPECT_TRUE(std::filesystem::exists(PeriodDayFilePath(kOneClick, PeriodDay(kPeriodStarts[k]))));
    // The period's system entered only within the period and, with exitprior, was closed on its
    // last day (filled on the next bar).
    TradeFileHeader totals;
    size_t trades = 0;
    EXPECT_EQ(ReadTradeFile(PeriodTradeFilePath(kOneClick, PeriodDay(kPeriodStarts[k])),
                            PeriodDay(kLoopFirstDate), totals,
                            [&](int32_t, std::unique_ptr<TradeRecord> trade) {
                              ++trades;
                              EXPECT_GE(trade->Detail.buydate, kPeriodStarts[k]);
                              EXPECT_LE(trade->Detail.buydate, kPeriodEnds[k]);
                              EXPECT_LE(trade->Detail.selldate,
                                        DayNumberToDateInt(PeriodDay(kPeriodEnds[k]) + 1));
                            }),
              TradeFileRead::Read);
    EXPECT_GT(trades, 0u);
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ASSERT_GE(minutesLeft_.size(), 4u);
    EXPECT_EQ(std::vector<int32_t>(minutesLeft_.begin(), minutesLeft_.begin() + 4),
              (std::vector<int32_t>{3, 2, 1, 0}));
    EXPECT_EQ(minutesLeft_.back(), 0);
  }
  // Two dyn rows per period, numbered from 1, with the member's sector and strategy texts.
  const auto rows = DynamicRows();
  ASSERT_EQ(rows.size(), 6u);
  for (size_t k = 0; k < rows.size(); ++k) {
    const DynamicStrategy& d = rows[k];
    EXPECT_EQ(DayNumberToDateInt(d.begdate), kPeriodStarts[k / 2]);
    EXPECT_EQ(DayNumberToDateInt(d.enddate), kPeriodEnds[k / 2]);
    EXPECT_EQ(d.ident, static_cast<int32_t>(k % 2) + 1);
    EXPECT_EQ(d.pgp_ident, 30 + static_cast<int32_t>(k % 2));
    EXPECT_EQ(FixedText(d.entry_str), kMemberEntries[k % 2]);
  }
  // The Dynamic System's one row holds the trades of the three periods, all entered in them.
  auto dynamic = DynamicSystemRows();
  ASSERT_EQ(dynamic.size(), 1u);
  EXPECT_GT(dynamic.front().numtrades, 0);
  EXPECT_EQ(RunDayTradeStore.NextSlot(0), kDaySlotCount);

  // The rerun of that row rebuilds it over the whole range without searching.
  ResetJobFlags();
  StrategyJobRequest rerun;
  rerun.name = "Rerun Combination";
  rerun.setupIdent = kOneClick + kDynamicSystemRowOffset;
  rerun.lastField = dynamic.front().ident;
  RunJob(rerun);
  ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
  EXPECT_EQ(JobSucceeded.load(), 1);
  EXPECT_EQ(calls_.size(), 3u);
  const auto again = DynamicSystemRows();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again.front().ident, dynamic.front().ident);
  EXPECT_EQ(again.front().numtrades, dynamic.front().numtrades);
}

TEST_F(OneClickPeriodLoopTest, APauseDuringAPeriodSearchUsesNoneOfItsBudget) {
  setup_->enddate = PeriodDay(kPeriodEnds[0]);
  StoreSetup();
  pauseMs_ = 30 * 60000;  // paused for half an hour of a three-minute budget
  RunJob();
  ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
  EXPECT_EQ(JobSucceeded.load(), 1);
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_GE(pausedMs_.load(), pauseMs_);
  EXPECT_TRUE(calls_[0].terminated);
  // The search ran its three minutes after the pause, and no more than a step's worth beyond.
  EXPECT_GE(calls_[0].activeMs, 3u * 60000u);
  EXPECT_LT(calls_[0].activeMs, 5u * 60000u);
  EXPECT_LE(RunSetting(SETTING_ONECLICK_PERIOD_MINUTES, kPeriodStarts[0]), 4);
}

TEST_F(OneClickPeriodLoopTest, AStopOrAnErrorOfTheSearchEndsTheJobOnlyAfterTheSearchThreadHasEnded) {
  StoreSetup();
  // The user presses Stop one simulated minute into the first period.
  uint32_t waited = 0;
  onWait_ = [&] {
    if ((waited += kPeriodWaitStepMs) >= 60000) JobStopRequested = 1;
  };
  RunJob();
  EXPECT_TRUE(searchEnded_.load());
  EXPECT_EQ(JobSucceeded.load(), 0);
  EXPECT_TRUE(JobDoneEvent.IsSet());
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_TRUE(calls_[0].ownThread);
  EXPECT_EQ(RunSetting(SETTING_ONECLICK_PERIOD_FINISHED, kPeriodStarts[0]), 0);
  EXPECT_LE(RunSetting(SETTING_ONECLICK_PERIOD_MINUTES, kPeriodStarts[0]), 2);
  EXPECT_TRUE(DynamicRows().empty());
  EXPECT_FALSE(std::filesystem::exists(PeriodTradeFilePath(kOneClick, PeriodDay(kPeriodStarts[0]))));

  // A failed search stops the loop in the same way, with the search's error.
  ResetJobFlags();
  JobDoneEvent.Reset();
  onWait_ = nullptr;
  searchEnded_ = false;
  failSearch_ = true;
  RunJob();
  EXPECT_TRUE(searchEnded_.load());
  EXPECT_EQ(JobFailed.load(), 1);
  EXPECT_EQ(JobErrorText.Get(), "The search failed.");
  EXPECT_EQ(JobStopRequested.load(), 1);
  EXPECT_EQ(JobSucceeded.load(), 0);
  EXPECT_EQ(calls_.size(), 2u);
  EXPECT_EQ(RunSetting(SETTING_ONECLICK_PERIOD_FINISHED, kPeriodStarts[0]), 0);
  EXPECT_TRUE(DynamicRows().empty());
}

TEST_F(OneClickPeriodLoopTest, ARangeFromTheFirstPriceStartsWithAOneDayPeriodOnItsFriday) {
  // 2 January 2015, the first bar, is a Friday: its week ends the same day.
  setup_->begdate = PeriodDay(kLoopFirstDate);
  setup_->enddate = PeriodDay(20150109);
  StoreSetup();
  test::EventCapture events;
  RunJob();
  ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
  EXPECT_EQ(JobSucceeded.load(), 1);
  // Its members' formulas need 14 bars before a period, and the prices hold 0 and 1 before
  // these two: neither can trade, and an event says so for each.
  EXPECT_EQ(PeriodNotices(events),
            (std::vector<std::string>{Notice(kPeriodWithoutHistoryText, kLoopFirstDate, kLoopFirstDate, 14),
                                      Notice(kPeriodWithoutHistoryText, 20150103, 20150109, 14)}));
  ASSERT_EQ(calls_.size(), 2u);
  EXPECT_EQ(DayNumberToDateInt(calls_[0].start), kLoopFirstDate);
  EXPECT_EQ(DayNumberToDateInt(calls_[0].end), kLoopFirstDate);
  EXPECT_EQ(DayNumberToDateInt(calls_[1].start), 20150103);
  EXPECT_EQ(DayNumberToDateInt(calls_[1].end), 20150109);
  // The first period's system runs although its lead-in days lie before the first price.
  EXPECT_TRUE(std::filesystem::exists(PeriodTradeFilePath(kOneClick, PeriodDay(kLoopFirstDate))));
  EXPECT_EQ(RunSetting(SETTING_ONECLICK_PERIOD_FINISHED, kLoopFirstDate), 1);
}

TEST_F(OneClickPeriodLoopTest, APeriodForWhichNoStrategyWasAcceptedIsReportedAndFinished) {
  noSystem_ = true;
  setup_->enddate = PeriodDay(kPeriodEnds[1]);
  StoreSetup();
  test::EventCapture events;
  RunJob();
  ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
  EXPECT_EQ(JobSucceeded.load(), 1);
  EXPECT_EQ(PeriodNotices(events),
            (std::vector<std::string>{Notice(kNoPeriodSystemText, kPeriodStarts[0], kPeriodEnds[0]),
                                      Notice(kNoPeriodSystemText, kPeriodStarts[1], kPeriodEnds[1])}));
  EXPECT_EQ(RunSetting(SETTING_ONECLICK_PERIOD_FINISHED, kPeriodStarts[1]), 1);
  EXPECT_TRUE(DynamicRows().empty());
}

TEST_F(OneClickPeriodLoopTest, APeriodWhoseSystemFailsToRunStaysUnfinishedAndEndsTheJob) {
  StoreSetup();
  missingSector_ = true;
  RunJob();
  EXPECT_EQ(JobFailed.load(), 1);
  EXPECT_EQ(JobErrorText.Get(), kMissingMemberSectorText);
  EXPECT_EQ(JobStopRequested.load(), 1);
  EXPECT_EQ(JobSucceeded.load(), 0);
  EXPECT_EQ(calls_.size(), 1u);
  EXPECT_EQ(RunSetting(SETTING_ONECLICK_PERIOD_FINISHED, kPeriodStarts[0]), 0);
  EXPECT_FALSE(std::filesystem::exists(PeriodTradeFilePath(kOneClick, PeriodDay(kPeriodStarts[0]))));
  EXPECT_TRUE(DynamicSystemRows().empty());
  EXPECT_EQ(RunDayTradeStore.NextSlot(0), kDaySlotCount);
}

TEST_F(OneClickPeriodLoopTest, KeptPriorStrategiesAreScoredAgainBeforeEachPeriodAndNeverCleared) {
  setup_->keepprior = 1;
  StoreSetup();
  MakeTermSystem();
  test::EventCapture events;
  RunJob();
  ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
  EXPECT_EQ(JobSucceeded.load(), 1);
  ASSERT_EQ(calls_.size(), 3u);
  for (const SearchCall& c : calls_) EXPECT_TRUE(c.systemThere);
  EXPECT_EQ(DynamicRows().size(), 6u);
  size_t refreshed = 0;
  for (const test::CapturedEvent& e : events.Events()) {
    refreshed += e.text.rfind("New score for Existing System in next period: ", 0) == 0;
  }
  EXPECT_EQ(refreshed, 3u);
  EXPECT_TRUE(HasTermSystem());
}

// A run taken up again: the first period's settings as an earlier run left them.
struct ResumeCase {
  const char* what;
  int32_t setting, value;
  bool systemBefore;    // the "TM: " system is there from the earlier run
  bool firstSearched;   // the first period is searched again
  bool firstBuilt;      // the first period's system is built
  bool firstSawSystem;  // the first search found the earlier system (not cleared)
};

class OneClickPeriodResumeTest : public OneClickPeriodLoopTest,
                                 public ::testing::WithParamInterface<ResumeCase> {};

TEST_P(OneClickPeriodResumeTest, FinishedSpentAndPreparedPeriodsAreTakenUpWhereTheyWereLeft) {
  const ResumeCase& c = GetParam();
  StoreSetup();
  PutRunSetting(c.setting, kPeriodStarts[0], c.value);
  if (c.systemBefore) MakeTermSystem();
  RunJob();
  ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
  EXPECT_EQ(JobSucceeded.load(), 1);
  std::vector<int32_t> searched, built;
  for (size_t k = 0; k < 3; ++k) {
    if (k > 0 || c.firstSearched) searched.push_back(kPeriodStarts[k]);
    if (k > 0 || c.firstBuilt) built.insert(built.end(), {kPeriodStarts[k], kPeriodStarts[k]});
  }
  EXPECT_EQ(SearchedPeriods(), searched);
  EXPECT_EQ(DynamicPeriods(), built);
  ASSERT_FALSE(calls_.empty());
  EXPECT_EQ(calls_.front().systemThere, c.firstSawSystem);
}

INSTANTIATE_TEST_SUITE_P(
    Periods, OneClickPeriodResumeTest,
    ::testing::Values(
        ResumeCase{"Finished", SETTING_ONECLICK_PERIOD_FINISHED, 1, false, false, false, false},
        ResumeCase{"BudgetUsedUp", SETTING_ONECLICK_PERIOD_MINUTES, 3, true, false, true, false},
        ResumeCase{"Prepared", SETTING_ONECLICK_PERIOD_PREPARED, 1, true, true, true, true},
        ResumeCase{"NotPrepared", SETTING_ONECLICK_PERIOD_PREPARED, 0, true, true, true, false}),
    [](const ::testing::TestParamInfo<ResumeCase>& info) { return std::string(info.param.what); });

TEST_F(OneClickPeriodLoopTest, RunDatesThatThePricesDoNotCoverEndTheJobWithTheirOwnText) {
  const DayNumber first = DateIntToDayNumber(kLoopFirstDate);
  const DayNumber last = first + kLoopBars - 1;
  struct Case {
    DayNumber begdate, enddate;
    const char* text;
  };
  StoreSetup();
  for (const Case& c : {Case{0, last, kNoRunDatesText}, Case{first, 0, kNoRunDatesText},
                        Case{first - 1, last, kStartBeforePricesOneClickText},
                        Case{first, last + 1, kEndAfterPricesOneClickText},
                        Case{first + 20, first + 19, kRunDatesInvalidText}}) {
    ResetJobFlags();
    JobDoneEvent.Reset();
    setup_->begdate = c.begdate;
    setup_->enddate = c.enddate;
    std::string error;
    ASSERT_EQ(UpdateOneClickSetup(nullptr, setup_.get(), &error), 0) << error;
    RunJob();
    EXPECT_EQ(JobFailed.load(), 1) << c.begdate << " " << c.enddate;
    EXPECT_EQ(JobErrorText.Get(), c.text);
    EXPECT_EQ(JobSucceeded.load(), 0);
    EXPECT_TRUE(JobDoneEvent.IsSet());
  }
  EXPECT_TRUE(calls_.empty());
  EXPECT_FALSE(std::filesystem::exists(GetOneClickFolder(kOneClick) + "cfg.dbf"));

  // A setup that is not there.
  ResetJobFlags();
  StrategyJobRequest missing;
  missing.setupKind = 3;
  missing.setupIdent = kOneClick + 1;
  RunJob(missing);
  EXPECT_EQ(JobErrorText.Get(), kNoOneClickSetupText);
  EXPECT_TRUE(calls_.empty());
}

TEST_F(OneClickPeriodLoopTest, ASetupWithoutDynamicSystemsRunsOneSearchOverItsOwnDates) {
  setup_->usedynamic = 0;
  setup_->begdate = PeriodDay(20150401);
  setup_->enddate = PeriodDay(20150930);
  StoreSetup();
  RunJob();
  ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
  EXPECT_EQ(JobSucceeded.load(), 1);
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(DayNumberToDateInt(calls_[0].start), 20150401);
  EXPECT_EQ(DayNumberToDateInt(calls_[0].end), 20150930);
  EXPECT_EQ(calls_[0].periodRun, 0);
  EXPECT_FALSE(calls_[0].ownThread);
  EXPECT_TRUE(DynamicRows().empty());
}

}  // namespace
}  // namespace mv
