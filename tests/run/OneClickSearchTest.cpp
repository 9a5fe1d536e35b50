// The OneClick search run end to end over generated prices in a temporary data folder with real
// tables: the run dates of a rerun and of a period run, the search clock and its time limit, the
// optimisation series and their candidate rows, the scoring of candidates and the enhancement of
// the setup's Multi-System, and the end of a search through the terminate flag set by another
// thread. Candidates come from a builder that hands out a fixed list of texts; the scoring is the
// program's own or, where a test needs chosen scores, a scripted one.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "GeneratedSymbols.h"
#include "ResultsTestSupport.h"
#include "core/AppState.h"
#include "core/Event.h"
#include "core/EventSink.h"
#include "core/FixedText.h"
#include "core/Folders.h"
#include "core/JobControl.h"
#include "core/Keywords.h"
#include "db/DatabaseLock.h"
#include "db/LocalHandle.h"
#include "db/RecordOps.h"
#include "db/ScopedDatabases.h"
#include "db/Settings.h"
#include "db/SignalRecords.h"
#include "db/SystemRecords.h"
#include "db/TableRows.h"
#include "jobs/JobQueue.h"
#include "jobs/JobRequestText.h"
#include "oneclick/MultiSystemScoring.h"
#include "oneclick/OneClickSearchServices.h"
#include "oneclick/OneClickSetups.h"
#include "run/CombinationBuilder.h"
#include "run/MultiSystemScorer.h"
#include "run/OneClickSearchHooks.h"
#include "run/RunController.h"
#include "run/SearchRun.h"
#include "setups/OneClickRunFixture.h"
#include "support/TestDataFolder.h"

namespace mv {
namespace {

using test::Put;
using test::Text;

constexpr int32_t kOneClickFirstDate = 20150102;
constexpr int kOneClickBars = 400;
constexpr int32_t kSetup = 8;  // the fixture's setup "Growth"
constexpr int32_t kOptimisationAutoSearch = 77;

// What the builder was told at each start.
struct BuilderStart {
  int32_t mode = 0;  // the run kind of a plain start, else 100 or 101
  int32_t ident = 0;
  int32_t sector = 0;
  std::string rowEntry;  // the optimisation row's entry text
  double rowGrade = 0;
  int32_t series = 0;
  int32_t slotThreeCount = -1;  // setting 215 of slot 3 when the start came
};

// The candidates: "close > ref(close,N)" for N = 1, 2, ... up to `limit` in all (0: no end).
struct BuilderLog {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<BuilderStart> starts;
  std::vector<std::string> setupEntries;  // the working strategy each request brought, or ""
  std::vector<std::string> sectorNames;   // the sectors the first request offered
  int32_t given = 0;
  int32_t limit = 0;
  std::atomic<int> alive{0};
  // Milliseconds each candidate adds to the job's run time (standing in for the controller).
  int64_t msPerCandidate = 0;
  // Non-zero: the request that gives this candidate returns only once `released` is set, so
  // that another thread acts before the search goes on, however the threads are scheduled.
  int32_t holdAt = 0;
  bool released = false;
  // When not empty: the entry texts of the candidates in turn, in place of the numbered ones.
  std::vector<std::string> entries;
};

class FixedListBuilder : public CombinationBuilder {
 public:
  explicit FixedListBuilder(BuilderLog& log) : log_(log) { ++log_.alive; }
  ~FixedListBuilder() override { --log_.alive; }
  int Start(int32_t runKind, int32_t setupIdent, int32_t sectorIdent, int32_t, std::string&) override {
    std::lock_guard<std::mutex> lock(log_.lock);
    log_.starts.push_back({runKind, setupIdent, sectorIdent, "", 0, 0, -1});
    return 0;
  }
  int StartOptimisation(int32_t mode, int32_t ident, int32_t sectorIdent, int32_t, const OneClickResult* row,
                        int32_t series, std::string&) override {
    TableHandle runDb;
    (void)SetTableDirectory(&runDb, GetOneClickFolder(kSetup));
    const int32_t slotThree = GetSettingInt(&runDb, SETTING_ONECLICK_SLOT1_COUNTER, 3);
    std::lock_guard<std::mutex> lock(log_.lock);
    log_.starts.push_back(
        {mode, ident, sectorIdent, std::string(FixedText(row->entry_str)), row->grade, series, slotThree});
    return 0;
  }
  int Next(BuilderRequest& request) override {
    std::unique_lock<std::mutex> lock(log_.lock);
    if (log_.limit > 0 && log_.given >= log_.limit) return BUILDER_NONE_LEFT;
    ++log_.given;
    if (log_.given == 1 && request.Sectors) {
      for (const BuilderSectorEntry& e : *request.Sectors) log_.sectorNames.push_back(e.Name);
    }
    log_.setupEntries.push_back(request.Setup ? std::string(FixedText(request.Setup->entry_str)) : "");
    request.Entry = log_.entries.empty() ? "close > ref(close," + std::to_string(log_.given) + ")"
                                         : log_.entries[static_cast<size_t>(log_.given - 1) % log_.entries.size()];
    request.Exit = "close < ref(close,1)";
    request.Rank = "";
    request.Conditions = "";
    request.Variables.clear();
    request.IsShort = 0;
    if (log_.msPerCandidate > 0) {
      std::lock_guard<std::mutex> elapsed(RunElapsedLock);
      RunElapsedMs += log_.msPerCandidate;
    }
    log_.changed.notify_all();
    if (log_.given == log_.holdAt) log_.changed.wait(lock, [&] { return log_.released; });
    return 0;
  }

 private:
  BuilderLog& log_;
};

// A scripted score per candidate, in order: the score and whether the fields accept it.
struct ScriptedScore {
  double score;
  bool accepted;
};

class OneClickSearchTest : public test::OneClickRunFixture {
 protected:
  void SetUp() override {
    SetUpRun(kOneClickBars, kOneClickFirstDate, {TABLE_OCP, TABLE_GRP});
    test::Create(ResultsDb, TABLE_QUE);
    first_ = DateIntToDayNumber(kOneClickFirstDate);
    last_ = first_ + kOneClickBars - 1;
    setup_->begdate = first_;
    setup_->enddate = last_;
    setup_->selsect = 1;
    setup_->autoopt2 = kOptimisationAutoSearch;
    PutAllSecuritiesList();

    previousHooks_ = SetOneClickSearchHooks({});
    InstallOneClickSearchHooks();
    previousFactory_ = SetCombinationBuilderFactory([this](int32_t) -> std::unique_ptr<CombinationBuilder> {
      return std::make_unique<FixedListBuilder>(log_);
    });
    {
      std::lock_guard<std::mutex> lock(RunElapsedLock);
      RunElapsedMs = 0;
    }
  }
  void TearDown() override {
    SetCombinationBuilderFactory(previousFactory_);
    SetOneClickSearchHooks(previousHooks_);
    SetEventSink(previousSink_);
    OneClickRunFixture::TearDown();
  }

  void StoreSetup() {
    DatabaseLockGuard lock;
    LocalTableHandle local(&SystemDb);
    std::string error;
    ASSERT_EQ(cbupsert(nullptr, &local.handle, setup_.get(), &error), 0) << error;
  }

  // The candidates are scored by `scores` in turn (the last one repeated); the offers to the
  // system and the reruns before a search are counted, not made.
  void ScriptScoring(std::vector<ScriptedScore> scores) {
    OneClickSearchHooks hooks = GetOneClickSearchHooks();
    hooks.Score = [this, scores](const OneClickScoreRequest& candidate, int& error) {
      const size_t n = scored_.size();
      const ScriptedScore& s = scores[std::min(n, scores.size() - 1)];
      scored_.push_back(*candidate.Candidate);
      const AlternateSymbolLists* alternates = candidate.Context ? candidate.Context->Alternates : nullptr;
      alternateCounts_.push_back(alternates ? (*alternates)[0].size() : 0);
      {
        std::lock_guard<std::mutex> lock(RunElapsedLock);
        elapsedAtScore_.push_back(RunElapsedMs);
      }
      error = s.accepted ? 0 : 1;
      return s.score;
    };
    hooks.Enhance = [this](const EnhanceRequest& offer, std::string&) {
      offers_.push_back({std::string(FixedText(offer.Candidate->entry_string)), offer.Term});
      return 0;
    };
    hooks.Rerun = [this](const OneClickSetup&, DayNumber firstDay, DayNumber lastDay) {
      reruns_.push_back({firstDay, lastDay});
      return 0;
    };
    SetOneClickSearchHooks(std::move(hooks));
  }

  SearchRequest Request() {
    SearchRequest request;
    request.Job.name = "Growth";
    request.Job.setupKind = RUN_ONECLICK;
    request.Job.setupIdent = kSetup;
    request.Job.sectorIdent = kSectorListsOrRandom;
    request.Job.utilization = 100;
    request.StartDay = setup_->begdate;
    request.EndDay = setup_->enddate;
    request.PricesInMemory = 1;
    request.Completion = &completion_;
    return request;
  }
  int Run(SearchRequest& request) {
    ResetJobFlags();
    completion_.Reset();
    const int rc = RunSearch(request);
    EXPECT_TRUE(completion_.IsSet());
    EXPECT_EQ(log_.alive.load(), 0) << "the builder outlived the run";
    return rc;
  }

  // The setup's own database and its rows of table ocr.
  TableHandle* RunDb() {
    (void)SetTableDirectory(&runDb_, GetOneClickFolder(kSetup));
    return &runDb_;
  }
  std::vector<OneClickResult> CandidateRows() {
    std::vector<OneClickResult> rows;
    auto row = std::make_unique<OneClickResult>();
    DatabaseLockGuard lock;
    ForEachTableRow(RunDb(), TABLE_OCR, row.get(), [&] {
      rows.push_back(*row);
      return true;
    });
    return rows;
  }
  void PutCandidate(int32_t ident, int32_t type, int32_t seq, double grade, const std::string& entry) {
    OneClickResult row{};
    row.ident = ident;
    row.type = type;
    row.seq = seq;
    row.grade = grade;
    Text(row.sect_name, "All Securities");
    Text(row.entry_str, entry.c_str());
    Text(row.exit_str, "close < ref(close,1)");
    Text(row.ls, "L");
    LockedLocalHandle local(RunDb());
    std::string error;
    ASSERT_EQ(cbinsert(nullptr, local.get(), &row, &error), 0) << error;
  }

  DayNumber first_ = 0, last_ = 0;
  BuilderLog log_;
  OneClickSearchHooks previousHooks_;
  CombinationBuilderFactory previousFactory_;
  EventSink previousSink_ = SetEventSink({});
  Event completion_;
  TableHandle runDb_;
  std::vector<CombinationResult> scored_;
  std::vector<int64_t> elapsedAtScore_;
  std::vector<size_t> alternateCounts_;
  std::vector<std::pair<std::string, int32_t>> offers_;
  std::vector<std::pair<DayNumber, DayNumber>> reruns_;
};

TEST_F(OneClickSearchTest, AnAcceptedCandidateEnhancesTheSystemAndTheTimeLimitQueuesItsAnalysis) {
  // Two hours allowed; the setup's search has run an hour so far, and each candidate takes an
  // hour of the job's run time.
  setup_->useterm = 1;
  setup_->termhours = 2;
  StoreSetup();
  ASSERT_EQ(PrepareOneClickRunFolder(kSetup), 0);
  ASSERT_EQ(PutSettingInt(RunDb(), SETTING_ONECLICK_IDLE_SECONDS, kSetup, 3600), 0);
  // The program's scoring by the candidate fields, with every candidate after the first one
  // rejected: the first one's enhancement of the system starts the search clock again.
  PutTradesField(0, "$T_NumTrades");
  log_.msPerCandidate = 3600000;
  OneClickSearchHooks hooks = GetOneClickSearchHooks();
  hooks.Score = [real = hooks.Score, this](const OneClickScoreRequest& candidate, int& error) {
    const double score = real(candidate, error);
    scored_.push_back(*candidate.Candidate);
    if (scored_.size() > 1) error = 1;
    return score;
  };
  SetOneClickSearchHooks(std::move(hooks));
  std::vector<std::string> events;
  SetEventSink([&](int32_t, std::string_view text) { events.emplace_back(text); });
  ASSERT_EQ(WriteProgramIniKey("ShowGradeProgress", "1"), 0);

  SearchRequest request = Request();
  EXPECT_EQ(Run(request), 0);
  EXPECT_EQ(WriteProgramIniKey("ShowGradeProgress", "0"), 0);
  ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
  // The first candidate restarted the clock; two rejected ones took it to two hours, checked at
  // the head of the next round.
  EXPECT_EQ(log_.given, 3);
  EXPECT_EQ(request.Completed, 1);
  EXPECT_EQ(GetSettingInt(RunDb(), SETTING_ONECLICK_IDLE_SECONDS, kSetup), 7200);
  EXPECT_NE(std::find(events.begin(), events.end(), "Combination accepted for Growth"), events.end());

  // The "OC: " system took the candidate as its member, and its result row exists.
  MultiSystemSetup system{};
  Text(system.name, "OC: Growth");
  {
    LockedLocalHandle local(&SystemDb);
    std::string error;
    ASSERT_EQ(cbchain(nullptr, local.get(), &system, nullptr, 0, &error), 0) << "no OC: system";
  }
  int32_t systemRow = 0;
  for (const CombinationResult& r : test::StoredResultRows()) {
    if (r.str_ident == system.ident + 1000000) systemRow = r.ident;
    // keepall is clear: the candidate itself is not stored.
    EXPECT_NE(r.str_ident, kSetup + kOneClickIdentBase);
  }
  ASSERT_NE(systemRow, 0);
  // Its Detailed Analysis is queued.
  std::vector<int32_t> analyses;
  for (const QueueRow& q : ListQueueRecords()) {
    AnalysisJobRequest analysis;
    if (q.job.type == 2 && ParseAnalysisJobParams(q.job.string, analysis) == 0) {
      analyses.push_back(analysis.combinationIdent);
    }
  }
  EXPECT_EQ(analyses, std::vector<int32_t>{systemRow});
}

TEST_F(OneClickSearchTest, OptimisationSlotsTakeTheRowAfterTheFirstJAndAnEmptySlotIsUsedUp) {
  setup_->doopt = 1;
  setup_->optevery = 5;
  setup_->doopt1 = 1;
  setup_->numopt1 = 4;  // three rows for four slots
  setup_->combopt1 = 1;
  setup_->doopt2 = 1;
  setup_->numopt2 = 1;
  setup_->combopt2 = 2;
  StoreSetup();
  ASSERT_EQ(PrepareOneClickRunFolder(kSetup), 0);
  PutCandidate(1, 0, 0, 50, "close > 50");
  PutCandidate(2, 0, 0, 70, "close > 70");
  PutCandidate(3, 0, 0, 60, "close > 60");
  ASSERT_EQ(PutSettingInt(RunDb(), SETTING_ONECLICK_CANDIDATE_COUNTER, 0, 3), 0);
  ASSERT_EQ(PutSettingInt(RunDb(), SETTING_ONECLICK_SINCE_OPTIMISATION, 0, 5), 0);
  ScriptScoring({{11, true}, {12, true}, {13, true}, {14, true}, {15, true}, {16, true}});
  log_.limit = 6;

  SearchRequest request = Request();
  EXPECT_EQ(Run(request), 0);
  ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
  EXPECT_EQ(request.Completed, 1);
  ASSERT_EQ(log_.starts.size(), 6u);
  // The normal start, slots 0 to 2 of series 1 on the rows by grade, series 2 on the row the
  // first series-1 candidate left (slot 3 found no row and was used up), and the normal search
  // again once every slot was done.
  EXPECT_EQ(log_.starts[0].mode, RUN_ONECLICK);
  const std::vector<std::pair<std::string, int32_t>> expected = {
      {"close > 70", 100}, {"close > 60", 100}, {"close > 50", 100}};
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(log_.starts[i + 1].mode, expected[i].second);
    EXPECT_EQ(log_.starts[i + 1].rowEntry, expected[i].first);
    EXPECT_EQ(log_.starts[i + 1].ident, kSetup);
    EXPECT_EQ(log_.starts[i + 1].series, 1);
  }
  EXPECT_EQ(log_.starts[4].mode, 101);
  EXPECT_EQ(log_.starts[4].ident, kOptimisationAutoSearch);
  EXPECT_EQ(log_.starts[4].series, 2);
  EXPECT_EQ(log_.starts[4].rowEntry, "close > ref(close,1)");
  EXPECT_DOUBLE_EQ(log_.starts[4].rowGrade, 11);
  EXPECT_EQ(log_.starts[4].slotThreeCount, 1);
  EXPECT_EQ(log_.starts[5].mode, RUN_ONECLICK);
  // Series 1 optimises a strategy made from its row's texts.
  ASSERT_EQ(log_.setupEntries.size(), 6u);
  EXPECT_EQ(log_.setupEntries[0], "close > 70");
  EXPECT_EQ(log_.setupEntries[2], "close > 50");
  EXPECT_EQ(log_.setupEntries[3], "");
  EXPECT_EQ(log_.setupEntries[5], "");

  // After the reset only the last (normal) candidate is left, numbered from 1 again.
  const auto rows = CandidateRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].ident, 1);
  EXPECT_EQ(rows[0].type, 0);
  EXPECT_EQ(rows[0].seq, 0);
  EXPECT_DOUBLE_EQ(rows[0].grade, 16);
  EXPECT_EQ(GetSettingInt(RunDb(), SETTING_ONECLICK_SINCE_OPTIMISATION, 0), 1);
  for (int32_t j = 0; j < 4; ++j)
    EXPECT_EQ(GetSettingInt(RunDb(), SETTING_ONECLICK_SLOT1_COUNTER, j), 0) << j;
  EXPECT_EQ(GetSettingInt(RunDb(), SETTING_ONECLICK_SLOT2_COUNTER, 0), 0);
  // Every accepted candidate was offered to the "OC: " system.
  EXPECT_EQ(offers_.size(), 6u);
}

TEST_F(OneClickSearchTest, CandidateRowsCarryTheCandidateAndItsGradeAndCountTheCombinations) {
  struct Case {
    int32_t acconly, accfirst;
    std::vector<double> grades;  // of the rows written, in order
  };
  // Scores: 30 accepted, 20 rejected, 40 accepted.
  for (const Case& c : std::vector<Case>{{1, 1, {130, 140}}, {0, 1, {130, 20, 140}}, {0, 0, {30, 20, 40}}}) {
    SCOPED_TRACE("acconly " + std::to_string(c.acconly) + " accfirst " + std::to_string(c.accfirst));
    setup_->doopt = 1;
    setup_->doopt1 = 1;
    setup_->optevery = 1000;
    setup_->acconly = c.acconly;
    setup_->accfirst = c.accfirst;
    StoreSetup();
    ASSERT_EQ(RemoveOneClickRunFolder(kSetup), 0);
    scored_.clear();
    offers_.clear();
    ScriptScoring({{30, true}, {20, false}, {40, true}});
    log_.given = 0;
    log_.limit = 3;
    const int32_t completedBefore = GetSetupCombinationCount(kSetup + kOneClickIdentBase);
    SearchRequest request = Request();
    EXPECT_EQ(Run(request), 0);
    ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
    const auto rows = CandidateRows();
    ASSERT_EQ(rows.size(), c.grades.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].ident, static_cast<int32_t>(i) + 1);
      EXPECT_EQ(rows[i].type, 0);
      EXPECT_EQ(rows[i].seq, 0);
      EXPECT_DOUBLE_EQ(rows[i].grade, c.grades[i]);
      EXPECT_STREQ(rows[i].sect_name, "All Securities");
      EXPECT_STREQ(rows[i].exit_str, "close < ref(close,1)");
      EXPECT_STREQ(rows[i].ls, "L");
      EXPECT_NE(rows[i].conditions[0], '\0');
    }
    EXPECT_STREQ(rows.back().entry_str, "close > ref(close,3)");
    EXPECT_EQ(GetSettingInt(RunDb(), SETTING_ONECLICK_SINCE_OPTIMISATION, 0), 3);
    // The candidates were scored as OneClick results over the run dates, and only the accepted
    // ones were offered to the system.
    ASSERT_EQ(scored_.size(), 3u);
    EXPECT_EQ(scored_[0].str_ident, kSetup + kOneClickIdentBase);
    EXPECT_EQ(scored_[0].first_date, first_);
    EXPECT_EQ(scored_[0].last_date, last_);
    ASSERT_EQ(offers_.size(), 2u);
    EXPECT_EQ(offers_[1].first, "close > ref(close,3)");
    EXPECT_EQ(offers_[1].second, 0);
    // The completed count counts every candidate, though none was stored (keepall clear).
    EXPECT_EQ(GetSetupCombinationCount(kSetup + kOneClickIdentBase), completedBefore + 3);
    EXPECT_TRUE(test::StoredResultRows().empty());
  }
}

TEST_F(OneClickSearchTest, TheSearchClockGoesOnFromTheSetupsElapsedSecondsAndTheSystemIsRerunFirst) {
  StoreSetup();
  ASSERT_EQ(PrepareOneClickRunFolder(kSetup), 0);
  ASSERT_EQ(PutSettingInt(RunDb(), SETTING_ONECLICK_IDLE_SECONDS, kSetup, 3600), 0);
  ScriptScoring({{5, false}});
  log_.limit = 1;
  std::vector<std::string> titles;
  SetProgressListener([&](int kind, const std::string& text, int32_t) {
    if (kind == PROGRESS_STATUS_AREA) titles.push_back(text);
  });
  SearchRequest request = Request();
  EXPECT_EQ(Run(request), 0);
  SetProgressListener({});
  ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
  EXPECT_EQ(titles, std::vector<std::string>{"OneClick: Growth"});
  ASSERT_EQ(elapsedAtScore_.size(), 1u);
  EXPECT_EQ(elapsedAtScore_[0], 3600000);
  EXPECT_EQ(reruns_, (std::vector<std::pair<DayNumber, DayNumber>>{{first_, last_}}));
  EXPECT_TRUE(offers_.empty());
}

TEST_F(OneClickSearchTest, APeriodRunSearchesTheWindowBeforeItsPeriodForTheTermSystem) {
  setup_->freq = 1;  // weekly: 7 days a period
  setup_->keepall = 1;
  StoreSetup();
  ScriptScoring({{5, true}});
  struct Case {
    int32_t rolling, rolldays, rollbuff;
    DayNumber start, end;
  };
  const DayNumber h = first_ + 300, t = first_ + 306;
  for (const Case& c : std::vector<Case>{{1, 100, 2, h - 103, h - 3}, {0, 0, 2, first_ + 50 - 10, t - 9}}) {
    SCOPED_TRACE("rolling " + std::to_string(c.rolling));
    setup_->begdate = first_ + 50;
    scored_.clear();
    offers_.clear();
    reruns_.clear();
    log_.given = 0;
    log_.limit = 1;
    SearchRequest request = Request();
    request.StartDay = h;
    request.EndDay = t;
    request.PeriodRun = 1;
    request.Rolling = c.rolling;
    request.RollDays = c.rolldays;
    request.RollBuff = c.rollbuff;
    request.OneClickRecord = setup_.get();
    EXPECT_EQ(Run(request), 0);
    ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
    ASSERT_EQ(scored_.size(), 1u);
    EXPECT_EQ(scored_[0].first_date, c.start);
    EXPECT_EQ(scored_[0].last_date, c.end);
    EXPECT_STREQ(scored_[0].setupName, "TM: Growth");
    // The period's system is the term system; the "OC: " system is not rerun first, and no
    // candidate of a period run is stored.
    ASSERT_EQ(offers_.size(), 1u);
    EXPECT_EQ(offers_[0].second, 1);
    EXPECT_TRUE(reruns_.empty());
    EXPECT_TRUE(test::StoredResultRows().empty());
  }
}

TEST_F(OneClickSearchTest, ARerunTakesItsSetupsDatesAndKeepsItsScore) {
  // A search of a setup that keeps its results stores its accepted candidate with its score.
  setup_->keepall = 1;
  StoreSetup();
  ScriptScoring({{10, true}, {42.5, true}});
  log_.limit = 1;
  SearchRequest search = Request();
  EXPECT_EQ(Run(search), 0);
  ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
  auto rows = test::StoredResultRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].str_ident, kSetup + kOneClickIdentBase);
  EXPECT_DOUBLE_EQ(rows[0].grade, 10);
  const int32_t ident = rows[0].ident;

  // The setup now covers less; the rerun of the row runs over the setup's dates.
  setup_->begdate = first_ + 100;
  setup_->enddate = first_ + 300;
  StoreSetup();
  offers_.clear();
  reruns_.clear();
  SearchRequest request = Request();
  request.Job.setupIdent = kSetup + kOneClickIdentBase;
  request.Job.sectorIdent = kSectorAllAsOne;
  request.Job.lastField = ident;
  request.RerunIdent = ident;
  request.StartDay = request.EndDay = 0;
  EXPECT_EQ(Run(request), 0);
  ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
  EXPECT_EQ(request.DatesSet, 1);
  EXPECT_EQ(request.StartDay, first_ + 100);
  EXPECT_EQ(request.EndDay, first_ + 300);
  EXPECT_DOUBLE_EQ(request.Score, 42.5);
  ASSERT_EQ(scored_.size(), 2u);
  EXPECT_EQ(scored_[1].first_date, first_ + 100);
  EXPECT_EQ(scored_[1].last_date, first_ + 300);
  EXPECT_STREQ(scored_[1].entry_string, "close > ref(close,1)");
  // The stored row is rewritten with the new score; a rerun neither reruns the system first nor
  // offers the candidate to it.
  rows = test::StoredResultRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].ident, ident);
  EXPECT_DOUBLE_EQ(rows[0].grade, 42.5);
  EXPECT_TRUE(offers_.empty());
  EXPECT_TRUE(reruns_.empty());
  EXPECT_EQ(log_.starts.size(), 1u);  // the search's start only
}

TEST_F(OneClickSearchTest, MissingSetupsAndMissingServicesEndTheRunWithTheirText) {
  struct Case {
    const char* name;
    bool rerun;
    bool hooks;
    const char* text;
  };
  {
    auto row = std::make_unique<CombinationResult>();
    std::memset(static_cast<void*>(row.get()), 0, sizeof *row);
    row->ident = 5;
    row->str_ident = 9 + kOneClickIdentBase;  // a setup that is not there
    Text(row->entry_string, "close > 1");
    Put(ResultsDb, *row);
  }
  StoreSetup();
  for (const Case& c : std::vector<Case>{{"search of a missing setup", false, true, kNoOneClickSetupText},
                                         {"rerun of a missing setup", true, true, kNoOneClickRerunSetupText},
                                         {"no services", false, false, kOneClickUnavailableText}}) {
    SCOPED_TRACE(c.name);
    if (!c.hooks) SetOneClickSearchHooks({});
    SearchRequest request = Request();
    if (c.rerun) {
      request.Job.setupIdent = 9 + kOneClickIdentBase;
      request.RerunIdent = 5;
    } else if (c.hooks) {
      request.Job.setupIdent = 9;
    }
    EXPECT_EQ(Run(request), 1);
    EXPECT_EQ(JobFailed.load(), 1);
    EXPECT_EQ(JobErrorText.Get(), c.text);
    EXPECT_EQ(log_.given, 0);
  }
}

TEST_F(OneClickSearchTest, EachCandidateRunsInEachListedSectorAndAnOptimisationSeriesInItsOwn) {
  {
    DatabaseLockGuard lock;
    std::string error;
    ASSERT_EQ(cbempty(nullptr, &SystemDb, TABLE_OCP, &error), 0) << error;
    for (const char* name : {"Tech", "Energy"}) {
      OneClickSector sector{};
      sector.ident = kSetup;
      Text(sector.text, name);
      ASSERT_EQ(cbinsert(nullptr, &SystemDb, TABLE_OCP, static_cast<void*>(&sector), &error), 0) << error;
    }
  }
  // Alternate Data #1 is the Energy sector.
  setup_->alt[0].use = 1;
  setup_->alt[0].pgp = 31;
  setup_->doopt = 1;
  setup_->optevery = 5;
  setup_->doopt1 = 1;
  setup_->numopt1 = 1;
  setup_->combopt1 = 1;
  StoreSetup();
  ASSERT_EQ(PrepareOneClickRunFolder(kSetup), 0);
  OneClickResult energy{};
  energy.ident = 1;
  Text(energy.sect_name, "Energy");
  Text(energy.entry_str, "close > 60");
  Text(energy.exit_str, "close < 60");
  energy.grade = 50;
  {
    LockedLocalHandle local(RunDb());
    std::string error;
    ASSERT_EQ(cbinsert(nullptr, local.get(), &energy, &error), 0) << error;
  }
  ASSERT_EQ(PutSettingInt(RunDb(), SETTING_ONECLICK_SINCE_OPTIMISATION, 0, 5), 0);
  ScriptScoring({{10, true}});
  log_.limit = 2;
  std::vector<std::string> sectors;
  SetProgressListener([&](int kind, const std::string& text, int32_t) {
    if (kind == PROGRESS_DETAIL2) sectors.push_back(text);
  });
  SearchRequest request = Request();
  EXPECT_EQ(Run(request), 0);
  SetProgressListener({});
  ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
  EXPECT_EQ(log_.sectorNames, (std::vector<std::string>{"Tech", "Energy"}));
  // The series ran its candidate in Energy alone; the next, normal, candidate ran in both.
  ASSERT_EQ(log_.starts.size(), 3u);
  EXPECT_EQ(log_.starts[1].mode, 100);
  EXPECT_EQ(log_.starts[1].sector, 31);
  EXPECT_EQ(sectors, (std::vector<std::string>{"Energy", "Tech", "Energy"}));
  ASSERT_EQ(scored_.size(), 3u);
  EXPECT_EQ(alternateCounts_, (std::vector<size_t>{6, 6, 6}));
  // The normal candidate left one candidate row per sector.
  std::vector<std::string> rowSectors;
  for (const OneClickResult& r : CandidateRows()) rowSectors.emplace_back(FixedText(r.sect_name));
  EXPECT_EQ(rowSectors, (std::vector<std::string>{"Tech", "Energy"}));
}

// The builders mark the rules they join with comments of their own: a strategy built again under
// other comments, line ends or blanks is the one already accepted and is not taken twice.
TEST_F(OneClickSearchTest, AStrategyAcceptedOnceIsNotTakenAgainUnderOtherComments) {
  StoreSetup();
  ScriptScoring({{5, true}});
  log_.entries = {
      "// 1) Close Above 50-Day Average\r\n(close > mov(close, 50, s)) and\r\n\r\n// 2) Up\r\n(close > open)",
      "/#01#/ (close > mov(close, 50, s)) and /#02#/ (close>open)",
      "(CLOSE > MOV( close,50,s )) AND\t(close > open) // the same once more",
      "(close > mov(close, 50, s)) and (close > open) and close > 1",
  };
  log_.limit = static_cast<int32_t>(log_.entries.size());
  SearchRequest request = Request();
  ResetJobFlags();
  ASSERT_EQ(RunSearch(request), 0);
  ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
  std::vector<std::string> entries;
  for (const CombinationResult& r : scored_) entries.emplace_back(FixedText(r.entry_string));
  EXPECT_EQ(entries, (std::vector<std::string>{log_.entries[0], log_.entries[3]}));
  EXPECT_EQ(offers_.size(), 2u);
}

// The number of threads of this process that do something: the worker threads parked for a
// later pool, which an earlier case may have left or the search may leave, do not count.
size_t BusyThreadCount() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n - ParkedRunThreadCount();
}

TEST_F(OneClickSearchTest, AnotherThreadEndsTheSearchThroughTheTerminateFlag) {
  StoreSetup();
  ScriptScoring({{5, false}});
  log_.limit = 0;  // candidates without end
  // The third candidate is handed out once the flag is set: the search sees it at the head of
  // the next round.
  log_.holdAt = 3;
  SearchRequest request = Request();
  const size_t threadsBefore = BusyThreadCount();
  ResetJobFlags();
  completion_.Reset();
  std::thread loop([&] {
    std::unique_lock<std::mutex> lock(log_.lock);
    log_.changed.wait(lock, [&] { return log_.given >= 3; });
    RequestSearchTerminate(request);
    log_.released = true;
    log_.changed.notify_all();
  });
  int rc = -1;
  std::thread search([&] { rc = RunSearch(request); });
  // A search that does not see the flag is stopped as the Processor would stop it.
  const bool ended = completion_.WaitFor(20000);
  if (!ended) JobStopRequested = 1;
  search.join();
  loop.join();
  ASSERT_TRUE(ended) << "the search did not end at the terminate flag";
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
  EXPECT_EQ(request.Completed, 0);
  // It ended at the head of the round after the flag was set: no candidate was asked for after.
  EXPECT_EQ(log_.given, 3);
  EXPECT_EQ(scored_.size(), static_cast<size_t>(log_.given));
  EXPECT_EQ(log_.alive.load(), 0);
  EXPECT_EQ(BusyThreadCount(), threadsBefore);
}

}  // namespace
}  // namespace mv
