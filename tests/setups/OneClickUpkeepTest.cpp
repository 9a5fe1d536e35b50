// The upkeep of a OneClick Multi-System: the small helpers (member seq and priority, strategy
// names), and whole runs over generated prices in a temporary data folder with real tables: a
// rerun that stores the system's row and member files, an enhancement that replaces the member
// whose replacement scores best and mails the notice to a real SMTP server, and a refresh over
// the next period.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "OneClickRunFixture.h"
#include "core/AppState.h"
#include "core/EventSink.h"
#include "core/FixedText.h"
#include "core/Folders.h"
#include "core/JobControl.h"
#include "core/LinkList.h"
#include "core/TrackedAlloc.h"
#include "db/DatabaseLock.h"
#include "db/RecordHelpers.h"
#include "db/ScopedDatabases.h"
#include "db/Settings.h"
#include "db/xbase/PagedFile.h"
#include "net/Email.h"
#include "oneclick/MultiSystemScoring.h"
#include "oneclick/OneClickSetups.h"
#include "oneclick/OneClickUpkeep.h"
#include "run/CombinationBuilder.h"
#include "run/GeneratedSymbols.h"
#include "run/MultiSystemRun.h"
#include "run/OneClickTradeFiles.h"
#include "run/ResultsLoop.h"
#include "run/ResultsTestSupport.h"
#include "run/SearchRun.h"
#include "support/SmtpPeer.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

using test::Put;
using test::Text;

constexpr int32_t kUpkeepFirstDate = 20150102;
constexpr int kUpkeepBars = 400;
constexpr int32_t kSystem = 4;
constexpr int32_t kUpIdent = 7;
constexpr int32_t kDownIdent = 9;
constexpr int32_t kBusyIdent = 11;
constexpr const char* kBusyEntry = "close > ref(close,1)";
constexpr const char* kBusyExit = "close < ref(close,1)";

TEST(OneClickUpkeepHelpers, NextMemberPriorityTakesTheFirstGapOfFives) {
  struct Case {
    std::vector<int32_t> priorities;
    int32_t next;
  };
  for (const Case& c : std::vector<Case>{
           {{5, 10, 20}, 15}, {{5, 10}, 15}, {{}, 5}, {{10}, 5}, {{20, 5, 10}, 15}, {{5, 5}, 10}}) {
    EXPECT_EQ(NextMemberPriority(c.priorities), c.next) << ::testing::PrintToString(c.priorities);
  }
}

TEST(OneClickUpkeepHelpers, TheRefreshWindowLiesBeforeThePeriodByTheBufferAndOnePeriodLength) {
  struct Case {
    int32_t rolling, rolldays, rollbuff, freq, freqdays;
    DayNumber first, last;
  };
  // Period 1000 to 1030; the setup begins on day 500.
  for (const Case& c : std::vector<Case>{{1, 100, 2, 2, 0, 897, 997},
                                         {0, 100, 2, 1, 0, 490, 1021},
                                         {0, 100, 2, 2, 0, 467, 998},
                                         {0, 100, 0, 3, 0, 134, 665},
                                         {0, 100, 3, 4, 14, 482, 1013},
                                         {0, 100, 3, 0, 0, 495, 1026}}) {
    OneClickSetup setup{};
    setup.rolling = c.rolling;
    setup.rolldays = c.rolldays;
    setup.rollbuff = c.rollbuff;
    setup.freq = c.freq;
    setup.freqdays = c.freqdays;
    setup.begdate = 500;
    DayNumber first = 0, last = 0;
    RefreshWindow(setup, 1000, 1030, first, last);
    EXPECT_EQ(first, c.first) << "rolling " << c.rolling << " freq " << c.freq;
    EXPECT_EQ(last, c.last) << "rolling " << c.rolling << " freq " << c.freq;
  }
}

TEST(OneClickUpkeepHelpers, StrategyNamesAndMemberSeqsTakeTheFirstFreeOne) {
  test::ScopedDatabases databases;
  for (TableType t : {TABLE_STR, TABLE_MU2}) test::Create(SystemDb, t);
  EXPECT_EQ(MakeSystemStrategyName("Growth", 0), "OC: Growth #1");
  test::PutStrategy("oc: growth #1", 3, "close > 1", "close < 1", "");
  EXPECT_EQ(MakeSystemStrategyName("Growth", 0), "OC: Growth #2");
  EXPECT_EQ(MakeSystemStrategyName("Growth", 1), "TM: Growth #1");
  EXPECT_EQ(NextFreeMemberSeq(kSystem), 0);
  for (int32_t seq : {0, 1, 3}) {
    MultiSystemMember m{};
    m.ident = kSystem;
    m.seq = seq;
    m.priority = seq == 3 ? 20 : 5 + 5 * seq;
    Put(SystemDb, m);
  }
  EXPECT_EQ(NextFreeMemberSeq(kSystem), 2);
  EXPECT_EQ(NextMemberPriority(kSystem), 15);
}

// The number of trades a member trade file holds.
size_t TradeCount(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  return ec || size < kTradeFileHeaderBytes ? 0 : (size - kTradeFileHeaderBytes) / kTradeFileEntryBytes;
}

class OneClickUpkeepTest : public test::OneClickRunFixture {
 protected:
  void SetUp() override {
    SetUpRun(kUpkeepBars, kUpkeepFirstDate);
    test::PutStrategy("OC: Growth #1", kUpIdent, "mov(close,5,s) > mov(close,20,s)",
                      "mov(close,5,s) < mov(close,20,s)", "");
    test::PutStrategy("OC: Growth #2", kDownIdent, "mov(close,3,s) < mov(close,40,s)",
                      "mov(close,3,s) > mov(close,40,s)", "");
    test::PutStrategy("Busy", kBusyIdent, kBusyEntry, kBusyExit, "");

    first_ = DateIntToDayNumber(kUpkeepFirstDate);
    last_ = first_ + kUpkeepBars - 1;
    setup_->begdate = first_;
    setup_->enddate = last_;
    Put(SystemDb, *setup_);

    MultiSystemSetup m{};
    Text(m.name, "OC: Growth");
    m.ident = kSystem;
    m.symreuse = 1;
    m.maxpos = 10;
    Put(SystemDb, m);
    Member(0, kUpIdent, 30, 5, 0);
    Member(1, kDownIdent, 31, 10, 1);
  }

  void Member(int32_t seq, int32_t strategy, int32_t sector, int32_t priority, int32_t ls,
              int32_t locked = 0) {
    MultiSystemMember m{};
    m.ident = kSystem;
    m.seq = seq;
    m.str_ident = strategy;
    m.pgp_ident = sector;
    m.priority = priority;
    m.ls = ls;
    m.locked = locked;
    Put(SystemDb, m);
  }

  // The row of a mul or str ident (their tag "key1").
  template <class Record>
  static void ReadByIdent(Record& record) {
    DatabaseLockGuard lock;
    LocalTableHandle local(&SystemDb);
    std::string error;
    EXPECT_EQ(cbchain(nullptr, &local.handle, &record, nullptr, 1, &error), 0) << error;
  }
  MultiSystemSetup System() {
    MultiSystemSetup m{};
    m.ident = kSystem;
    ReadByIdent(m);
    return m;
  }
  // The notices go to the server, from desk@ to trader@.
  void MailTo(const test::SmtpPeer& peer) {
    EXPECT_EQ(PutSettingString(&SystemDb, SETTING_MAIL_SERVER, 0, "127.0.0.1"), 0);
    EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_MAIL_PORT, 0, peer.Port()), 0);
    EXPECT_EQ(PutSettingString(&SystemDb, SETTING_MAIL_RETURN_ADDRESS, 0, "desk@example.org"), 0);
    Text(setup_->address, "trader@example.org");
  }
  // A candidate offered to the system, scored by the setup's Multi-System fields over every day.
  struct Offer {
    Offer(const CombinationResult* candidate, const OneClickSetup* setup)
        : rows(ReadMultiSystemFields(kOneClick)), days(static_cast<size_t>(kUpkeepBars), '1') {
      for (const OneClickField& f : rows)
        EXPECT_FALSE(LinkListAppend(fields, &f, static_cast<int32_t>(sizeof f)));
      request.Candidate = candidate;
      request.Setup = setup;
      request.Fields = &fields;
      request.Use = FindOneClickFieldUse(fields);
      request.Divisor = static_cast<double>(OneClickScoreWeightTotal(rows.data(), rows.size()));
      request.DayFlags = days;
    }
    ~Offer() { LinkListClear(fields); }
    Offer(const Offer&) = delete;
    Offer& operator=(const Offer&) = delete;

    std::vector<OneClickField> rows;
    LinkList fields;
    std::string days;
    EnhanceRequest request;
  };
  std::vector<CombinationResult> RowsOf(int32_t strategyIdent) {
    std::vector<CombinationResult> rows;
    for (const CombinationResult& r : test::StoredResultRows()) {
      if (r.str_ident == strategyIdent) rows.push_back(r);
    }
    return rows;
  }
  static std::string StrategyEntry(int32_t ident) {
    auto s = std::make_unique<StrategySetup>();
    std::memset(static_cast<void*>(s.get()), 0, sizeof *s);
    s->ident = ident;
    ReadByIdent(*s);
    return std::string(FixedText(s->entry_str));
  }
  static int StrategyCount() {
    int n = 0;
    DatabaseLockGuard lock;
    StrategySetup row{};
    ForEachTableRow(&SystemDb, TABLE_STR, &row, [&] {
      ++n;
      return true;
    });
    return n;
  }
  static std::string EntryMemo(int32_t ident) {
    auto row = std::make_unique<CombinationResult>();
    std::memset(static_cast<void*>(row.get()), 0, sizeof *row);
    row->ident = ident;
    DatabaseLockGuard lock;
    EXPECT_EQ(ReadResultMemos(&ResultsDb, row.get(), 0), 0);
    std::string memo = row->entryText ? row->entryText : "";
    for (char* t : {row->entryText, row->exitText, row->rankText, row->conditionsText}) FreeTracked(t);
    return memo;
  }

  // The "Busy" strategy searched alone on Energy: its stored row, and its trades left in
  // RunDayTradeStore as a OneClick search leaves a candidate's.
  std::unique_ptr<CombinationResult> Candidate() {
    std::vector<std::pair<int32_t, TradeRecord>> trades;
    SetSearchRunTradeListener([&](const DayTradeStore& store, const CombinationWorkList&) {
      for (int32_t slot = store.NextSlot(0); slot < kDaySlotCount; slot = store.NextSlot(slot + 1)) {
        for (const auto& t : store.Slot(slot)->trades) trades.emplace_back(slot, *t);
      }
    });
    SearchRequest request;
    request.Job.name = "Busy";
    request.Job.setupKind = RUN_STRATEGY;
    request.Job.setupIdent = kBusyIdent;
    request.Job.sectorIdent = 31;
    request.Job.utilization = 100;
    request.NoCompletion = 1;
    EXPECT_EQ(RunSearch(request), 0) << JobErrorText.Get();
    SetSearchRunTradeListener({});
    const auto rows = RowsOf(kBusyIdent);
    EXPECT_EQ(rows.size(), 1u);
    auto row = std::make_unique<CombinationResult>(rows.front());
    row->entryText = row->exitText = row->rankText = row->conditionsText = nullptr;
    for (auto& [slot, t] : trades) EXPECT_EQ(RunDayTradeStore.StoreTrade(slot, t), 0);
    candidateTrades_ = trades.size();
    return row;
  }

  DayNumber first_ = 0, last_ = 0;
  size_t candidateTrades_ = 0;
};

TEST_F(OneClickUpkeepTest, ARerunStoresTheSystemsRowGradeAndMemberFiles) {
  EXPECT_EQ(RerunOneClickSystem(*setup_, first_, last_), 0);
  ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
  const auto rows = RowsOf(kSystem + kMultiSystemRowOffset);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_GT(System().grade, 0);
  EXPECT_DOUBLE_EQ(rows.front().grade, System().grade);
  EXPECT_GT(TradeCount(MemberTradeFilePath(kOneClick, kUpIdent, 30)), 0u);
  EXPECT_GT(TradeCount(MemberTradeFilePath(kOneClick, kDownIdent, 31)), 0u);
  // A second rerun keeps the one row.
  EXPECT_EQ(RerunOneClickSystem(*setup_, first_, last_), 0);
  EXPECT_EQ(RowsOf(kSystem + kMultiSystemRowOffset).size(), 1u);
}

// The enhancement scores the system with the candidate in each place it may take; its nested
// rerun of the changed "OC: " system then takes the best of those scores as the grade and does
// not score the system a second time. The Multi-System scorer counts its calls: a rerun of its
// own scores once, the enhancement's rerun not at all.
TEST_F(OneClickUpkeepTest, TheEnhancementsRerunKeepsTheBestScoreWithoutScoringTheSystemAgain) {
  int scorerCalls = 0;
  const MultiSystemScorer real = SetMultiSystemScorer({});
  SetMultiSystemScorer([&](const OneClickScoreRequest& request, int& error) {
    ++scorerCalls;
    return real(request, error);
  });
  ASSERT_EQ(RerunOneClickSystem(*setup_, first_, last_), 0);
  ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
  EXPECT_EQ(scorerCalls, 1);
  const double former = System().grade;

  auto candidate = Candidate();
  Offer offer(candidate.get(), setup_.get());
  std::vector<std::string> events;
  const EventSink previousSink =
      SetEventSink([&](int32_t, std::string_view text) { events.emplace_back(text); });
  EnhanceOutcome outcome = EnhanceOutcome::Unchanged;
  std::string error;
  EXPECT_EQ(EnhanceMultiSystem(offer.request, &outcome, error), 0);
  SetEventSink(previousSink);
  SetMultiSystemScorer(real);
  ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
  ASSERT_EQ(outcome, EnhanceOutcome::Replaced) << error;
  EXPECT_EQ(scorerCalls, 1);
  // The grade of the system and of its row is the best place's score, which the enhancement
  // logged.
  const double grade = System().grade;
  EXPECT_GT(grade, former);
  const auto rows = RowsOf(kSystem + kMultiSystemRowOffset);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_DOUBLE_EQ(rows.front().grade, grade);
  const auto best = std::find_if(events.begin(), events.end(),
                                 [](const std::string& e) { return e.rfind("New Multi-System Score: ", 0) == 0; });
  ASSERT_NE(best, events.end());
  EXPECT_NEAR(std::stod(best->substr(std::strlen("New Multi-System Score: "))), grade, 1e-5);
}

TEST_F(OneClickUpkeepTest, ABetterCandidateReplacesTheMemberWhoseReplacementScoresBestAndTheUserIsMailed) {
  ASSERT_EQ(RerunOneClickSystem(*setup_, first_, last_), 0);
  ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
  const double former = System().grade;
  const size_t upTrades = TradeCount(MemberTradeFilePath(kOneClick, kUpIdent, 30));
  const size_t downTrades = TradeCount(MemberTradeFilePath(kOneClick, kDownIdent, 31));
  ASSERT_NE(upTrades, downTrades);
  // The member with fewer trades is the one whose replacement gives the most trades.
  const int32_t replaced = upTrades < downTrades ? kUpIdent : kDownIdent;
  const int32_t kept = replaced == kUpIdent ? kDownIdent : kUpIdent;
  const int32_t keptSector = kept == kUpIdent ? 30 : 31;
  const int32_t oldSector = replaced == kUpIdent ? 30 : 31;

  test::SmtpPeer peer(dataFolder_.Path() + "received");
  ASSERT_GT(peer.Port(), 0);
  MailTo(peer);
  setup_->sendemail = 1;
  setup_->archive = 1;
  const int32_t formerRow = RowsOf(kSystem + kMultiSystemRowOffset).front().ident;

  auto candidate = Candidate();
  ASSERT_GT(candidateTrades_, std::max(upTrades, downTrades));
  Offer offer(candidate.get(), setup_.get());
  // The search has run a while without an enhancement.
  ASSERT_EQ(PrepareOneClickRunFolder(kOneClick), 0);
  TableHandle runDb;
  ASSERT_EQ(SetTableDirectory(&runDb, GetOneClickFolder(kOneClick)), 0);
  EXPECT_EQ(PutSettingInt(&runDb, SETTING_ONECLICK_IDLE_SECONDS, kOneClick, 77), 0);
  offer.request.RunDb = &runDb;
  std::vector<std::string> events;
  const EventSink previousSink =
      SetEventSink([&](int32_t, std::string_view text) { events.emplace_back(text); });
  EnhanceOutcome outcome = EnhanceOutcome::Unchanged;
  std::string error;
  EXPECT_EQ(EnhanceMultiSystem(offer.request, &outcome, error), 0);
  SetEventSink(previousSink);
  ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
  EXPECT_EQ(outcome, EnhanceOutcome::Replaced) << error;
  // Its search clock starts again.
  EXPECT_EQ(GetSettingInt(&runDb, SETTING_ONECLICK_IDLE_SECONDS, kOneClick), 0);
  ResetTableHandle(&runDb);

  // The replaced member now trades the candidate's rules on the candidate's sector.
  const auto members = ReadMultiSystemMembers(kSystem);
  ASSERT_EQ(members.size(), 2u);
  for (const MultiSystemMember& m : members) {
    if (m.str_ident == replaced) {
      EXPECT_EQ(m.pgp_ident, candidate->pgp_ident);
    } else {
      EXPECT_EQ(m.pgp_ident, keptSector);
    }
  }
  EXPECT_EQ(StrategyEntry(replaced), kBusyEntry);
  // Its old file is gone when its sector changed; its new one holds the candidate's trades, and
  // the kept member's file is untouched in count.
  if (oldSector != candidate->pgp_ident) {
    EXPECT_FALSE(std::filesystem::exists(MemberTradeFilePath(kOneClick, replaced, oldSector)));
  }
  EXPECT_EQ(TradeCount(MemberTradeFilePath(kOneClick, replaced, candidate->pgp_ident)), candidateTrades_);
  EXPECT_EQ(TradeCount(MemberTradeFilePath(kOneClick, kept, keptSector)),
            replaced == kUpIdent ? downTrades : upTrades);
  // mul and itr carry the new grade; the row's memos name the candidate's rules.
  const double grade = System().grade;
  EXPECT_GT(grade, former);
  const auto systemRows = RowsOf(kSystem + kMultiSystemRowOffset);
  ASSERT_EQ(systemRows.size(), 1u);
  EXPECT_DOUBLE_EQ(systemRows.front().grade, grade);
  EXPECT_NE(EntryMemo(systemRows.front().ident).find(kBusyEntry), std::string::npos);
  // The former system was archived first: a copy with the setup's first archive number and the
  // old members' rules.
  const auto archived = RowsOf(kOneClick + kArchivedRowOffset);
  ASSERT_EQ(archived.size(), 1u);
  EXPECT_EQ(archived.front().rmv_worst, 1);
  EXPECT_NE(archived.front().ident, formerRow);
  EXPECT_EQ(EntryMemo(archived.front().ident).find(kBusyEntry), std::string::npos);
  EXPECT_NE(std::find_if(events.begin(), events.end(),
                         [](const std::string& e) { return e.rfind("New score for 'Growth': ", 0) == 0; }),
            events.end());
  // The candidate's trades are still in the store for the search.
  size_t left = 0;
  for (int32_t slot = RunDayTradeStore.NextSlot(0); slot < kDaySlotCount;
       slot = RunDayTradeStore.NextSlot(slot + 1))
    left += RunDayTradeStore.Slot(slot)->trades.size();
  EXPECT_EQ(left, candidateTrades_);

  // The notice: the file and one message with its subject and body.
  const auto messages = peer.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(test::MessageHeader(messages[0], "Subject"), "OC: Growth Has Been Enhanced");
  const std::string body = test::MessageBody(messages[0]);
  EXPECT_EQ(
      body.rfind("\nThe Multi-System 'OC: Growth' has been enhanced with a new strategy:\n\nTrades:  ", 0),
      0u)
      << body;

  // With the other member locked, the same rules on another sector (not a member, so offered
  // anew) can only take the new member's place and score exactly the grade: nothing changes and
  // nobody is mailed.
  for (MultiSystemMember m : members) {
    if (m.str_ident != kept) continue;
    m.locked = 1;
    DatabaseLockGuard lock;
    LocalTableHandle local(&SystemDb);
    ASSERT_EQ(cbupdate(nullptr, &local.handle, &m, nullptr, 0, &error), 0) << error;
  }
  RunDayTradeStore.Clear();
  auto again = Candidate();
  again->pgp_ident = candidate->pgp_ident == 32 ? 33 : 32;
  Offer offerAgain(again.get(), setup_.get());
  offerAgain.request.ShowGradeProgress = 1;
  events.clear();
  SetEventSink([&](int32_t, std::string_view text) { events.emplace_back(text); });
  EXPECT_EQ(EnhanceMultiSystem(offerAgain.request, &outcome, error), 0);
  SetEventSink(previousSink);
  EXPECT_EQ(outcome, EnhanceOutcome::Unchanged);
  // Only the unlocked member's place was scored, and the scores were logged.
  const size_t place = replaced == members[0].str_ident ? 1 : 2;
  std::vector<std::string> scored;
  for (const std::string& e : events) {
    if (e.rfind("Score by replacing strategy ", 0) == 0 || e.rfind("Best New Multi-System: ", 0) == 0) {
      scored.push_back(e.substr(0, e.find(':')));
    }
  }
  EXPECT_EQ(scored, (std::vector<std::string>{"Score by replacing strategy " + std::to_string(place),
                                              "Best New Multi-System"}));
  EXPECT_DOUBLE_EQ(System().grade, grade);
  EXPECT_EQ(peer.Messages().size(), 1u);
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A replacement changes the member's rules, its mu2 row, its trade file and the system's grade
// together or not at all: the disk fails under one table at the write that would store one of
// them (or the new trade file cannot take its place), and the system is left as it was, whole;
// the enhancement reports the failure, which ends the search. Without a failure all of them
// change, and no backup file is left behind.
TEST_F(OneClickUpkeepTest,
       AReplacementThatCannotBeStoredWholeLeavesTheRulesTheMemberRowAndTheTradeFileAsTheyWere) {
  ASSERT_EQ(RerunOneClickSystem(*setup_, first_, last_), 0);
  ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
  const size_t upTrades = TradeCount(MemberTradeFilePath(kOneClick, kUpIdent, 30));
  const size_t downTrades = TradeCount(MemberTradeFilePath(kOneClick, kDownIdent, 31));
  ASSERT_NE(upTrades, downTrades);
  // The member with fewer trades is the one whose replacement scores best.
  const int32_t replaced = upTrades < downTrades ? kUpIdent : kDownIdent;
  const int32_t oldSector = replaced == kUpIdent ? 30 : 31;
  const std::string oldFile = MemberTradeFilePath(kOneClick, replaced, oldSector);

  struct Before {
    std::vector<MultiSystemMember> members;
    std::string upEntry, downEntry, upFile, downFile;
    double grade;
  };
  auto now = [&] {
    Before b;
    b.members = ReadMultiSystemMembers(kSystem);
    b.upEntry = StrategyEntry(kUpIdent);
    b.downEntry = StrategyEntry(kDownIdent);
    b.upFile = FileBytes(MemberTradeFilePath(kOneClick, kUpIdent, 30));
    b.downFile = FileBytes(MemberTradeFilePath(kOneClick, kDownIdent, 31));
    b.grade = System().grade;
    return b;
  };
  const Before before = now();
  ASSERT_FALSE(before.upFile.empty());
  ASSERT_FALSE(before.downFile.empty());

  struct Case {
    const char* failingTable;  // the table whose writes fail ("" none)
    bool otherSector;          // the candidate trades another sector: its file has a new name
    bool blockFile;            // a folder stands where the new trade file must go
  };
  const Case cases[] = {
      {"str.dbf", false, false},  // the rules: the trade file written before is put back
      {"mu2.dbf", false, false},  // the member row: the rules and the file are put back
      {"mul.dbf", true, false},   // the grade: the new file is removed, the old one kept
      {"", true, true},           // the trade file itself
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.failingTable) + (c.blockFile ? " blocked file" : ""));
    RunDayTradeStore.Clear();
    auto candidate = Candidate();
    candidate->pgp_ident = c.otherSector ? 32 : oldSector;
    const std::string newFile = MemberTradeFilePath(kOneClick, replaced, candidate->pgp_ident);
    if (c.blockFile) std::filesystem::create_directories(newFile + "/inside");
    Offer offer(candidate.get(), setup_.get());
    EnhanceOutcome outcome = EnhanceOutcome::Replaced;
    std::string error;
    {
      std::optional<xbase::WriteFailure> failing;
      if (*c.failingTable) failing.emplace(0, c.failingTable);
      EXPECT_EQ(EnhanceMultiSystem(offer.request, &outcome, error), 0);
    }
    EXPECT_EQ(outcome, EnhanceOutcome::Unchanged);
    EXPECT_FALSE(error.empty());
    const Before after = now();
    ASSERT_EQ(after.members.size(), before.members.size());
    for (size_t i = 0; i < after.members.size(); ++i) {
      EXPECT_EQ(std::memcmp(&after.members[i], &before.members[i], sizeof after.members[i]), 0) << i;
    }
    EXPECT_EQ(after.upEntry, before.upEntry);
    EXPECT_EQ(after.downEntry, before.downEntry);
    EXPECT_EQ(after.upFile, before.upFile);
    EXPECT_EQ(after.downFile, before.downFile);
    EXPECT_DOUBLE_EQ(after.grade, before.grade);
    if (c.otherSector && !c.blockFile) {
      EXPECT_FALSE(std::filesystem::exists(newFile));
    }
    EXPECT_FALSE(std::filesystem::exists(oldFile + ".old"));
    if (c.blockFile) std::filesystem::remove_all(newFile);
  }

  // Nothing fails: the rules, the member row, the trade file and the grade all change.
  RunDayTradeStore.Clear();
  auto candidate = Candidate();
  candidate->pgp_ident = oldSector;
  Offer offer(candidate.get(), setup_.get());
  EnhanceOutcome outcome = EnhanceOutcome::Unchanged;
  std::string error;
  EXPECT_EQ(EnhanceMultiSystem(offer.request, &outcome, error), 0);
  ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
  EXPECT_EQ(outcome, EnhanceOutcome::Replaced) << error;
  EXPECT_EQ(StrategyEntry(replaced), kBusyEntry);
  EXPECT_EQ(TradeCount(oldFile), candidateTrades_);
  EXPECT_FALSE(std::filesystem::exists(oldFile + ".old"));
  EXPECT_GT(System().grade, before.grade);
  for (const MultiSystemMember& m : ReadMultiSystemMembers(kSystem)) {
    if (m.str_ident == replaced) {
      EXPECT_EQ(m.ls, 0);
    }
  }
}

TEST_F(OneClickUpkeepTest, ARefreshScoresTheSystemOverTheWindowBeforeThePeriodAndKeepsOtherRowsOfTheRange) {
  ASSERT_EQ(RerunOneClickSystem(*setup_, first_, last_), 0);
  const size_t upWhole = TradeCount(MemberTradeFilePath(kOneClick, kUpIdent, 30));
  // A real result in the range of refresh rows (another system's OneClick result).
  auto other = std::make_unique<CombinationResult>();
  std::memset(static_cast<void*>(other.get()), 0, sizeof *other);
  other->ident = 900;
  other->str_ident = kSystem + kRefreshRowOffset;
  Put(ResultsDb, *other);
  // The short member's file cannot be replaced: a folder stands in its place.
  const std::string blocked = MemberTradeFilePath(kOneClick, kDownIdent, 31);
  std::filesystem::remove(blocked);
  std::filesystem::create_directories(blocked + "/inside");

  setup_->rolling = 1;
  setup_->rolldays = 100;
  setup_->rollbuff = 2;
  std::vector<std::string> events;
  const EventSink previousSink =
      SetEventSink([&](int32_t, std::string_view text) { events.emplace_back(text); });
  std::vector<std::string> periods;
  SetProgressListener([&](int kind, const std::string& text, int32_t) {
    if (kind == PROGRESS_EVALUATION_PERIOD) periods.push_back(text);
  });
  EXPECT_EQ(RefreshOneClickSystem(*setup_, 0, first_ + 300, first_ + 330), 0);
  SetProgressListener({});
  SetEventSink(previousSink);
  ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
  ASSERT_FALSE(periods.empty());
  EXPECT_EQ(periods.front(), FormatDateInt(0, DayNumberToDateInt(first_ + 197)) + " to " +
                                 FormatDateInt(0, DayNumberToDateInt(first_ + 297)));
  // Only the refresh's own row went.
  const auto refreshRows = RowsOf(kSystem + kRefreshRowOffset);
  ASSERT_EQ(refreshRows.size(), 1u);
  EXPECT_EQ(refreshRows.front().ident, 900);
  EXPECT_EQ(RowsOf(kSystem + kMultiSystemRowOffset).size(), 1u);
  // The grade is the window's score, and the member files hold the window's trades only.
  const double grade = System().grade;
  EXPECT_GT(grade, 0);
  EXPECT_NE(std::find(events.begin(), events.end(),
                      "New score for Existing System in next period: " + std::to_string(grade)),
            events.end());
  const size_t upWindow = TradeCount(MemberTradeFilePath(kOneClick, kUpIdent, 30));
  EXPECT_GT(upWindow, 0u);
  EXPECT_LT(upWindow, upWhole);
  EXPECT_EQ(RunDayTradeStore.NextSlot(0), kDaySlotCount);
  // The member whose file could not be written is reported and skipped; the other one was kept.
  EXPECT_NE(std::find(events.begin(), events.end(), "Unable to write to file " + blocked), events.end());
  EXPECT_TRUE(std::filesystem::is_directory(blocked));

  // A setup without its system: nothing happens.
  Text(setup_->name, "Nobody");
  EXPECT_EQ(RefreshOneClickSystem(*setup_, 0, first_ + 300, first_ + 330), 0);
  EXPECT_DOUBLE_EQ(System().grade, grade);
}

TEST_F(OneClickUpkeepTest, ASystemBelowItsSizeTakesTheCandidateAsANewHiddenMember) {
  ASSERT_EQ(RerunOneClickSystem(*setup_, first_, last_), 0);
  setup_->maxstrat = 3;
  auto candidate = Candidate();
  Offer offer(candidate.get(), setup_.get());
  offer.request.ShortSide = 1;

  // A stop asked of the job while the system is scored leaves everything as it was.
  JobStopRequested = 1;
  EnhanceOutcome outcome = EnhanceOutcome::Replaced;
  std::string error;
  EXPECT_EQ(EnhanceMultiSystem(offer.request, &outcome, error), 0);
  EXPECT_EQ(outcome, EnhanceOutcome::Unchanged);
  EXPECT_EQ(ReadMultiSystemMembers(kSystem).size(), 2u);
  EXPECT_EQ(StrategyCount(), 3);
  ResetJobFlags();

  // The member row cannot be stored: the new strategy and its trade file go again.
  const auto filesIn = [] {
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(GetOneClickFolder(kOneClick))) {
      n += entry.path().extension() == ".trf" ? 1 : 0;
    }
    return n;
  };
  const size_t files = filesIn();
  {
    xbase::WriteFailure failing(0, "mu2.dbf");
    EXPECT_EQ(EnhanceMultiSystem(offer.request, &outcome, error), 0);
  }
  EXPECT_EQ(outcome, EnhanceOutcome::Unchanged);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(ReadMultiSystemMembers(kSystem).size(), 2u);
  EXPECT_EQ(StrategyCount(), 3);
  EXPECT_EQ(filesIn(), files);
  error.clear();

  EXPECT_EQ(EnhanceMultiSystem(offer.request, &outcome, error), 0);
  ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
  EXPECT_EQ(outcome, EnhanceOutcome::Added) << error;
  const auto members = ReadMultiSystemMembers(kSystem);
  ASSERT_EQ(members.size(), 3u);
  const MultiSystemMember added = members.back();  // priorities 5, 10, then the new 15
  EXPECT_EQ(added.priority, 15);
  EXPECT_EQ(added.seq, 2);
  EXPECT_EQ(added.ls, 1);
  EXPECT_EQ(added.pgp_ident, candidate->pgp_ident);
  EXPECT_EQ(StrategyEntry(added.str_ident), kBusyEntry);
  EXPECT_EQ(StrategyCount(), 4);
  EXPECT_EQ(TradeCount(MemberTradeFilePath(kOneClick, added.str_ident, added.pgp_ident)), candidateTrades_);
  EXPECT_GT(System().grade, 0);
  const auto systemRows = RowsOf(kSystem + kMultiSystemRowOffset);
  ASSERT_EQ(systemRows.size(), 1u);
  EXPECT_NE(EntryMemo(systemRows.front().ident).find(kBusyEntry), std::string::npos);

  // The system, with room for more, never takes a strategy it holds: the same texts on the same
  // sector and side change nothing. The same texts on the other side are another strategy.
  setup_->maxstrat = 5;
  const double grade = System().grade;
  EXPECT_EQ(EnhanceMultiSystem(offer.request, &outcome, error), 0);
  EXPECT_EQ(outcome, EnhanceOutcome::Unchanged);
  EXPECT_EQ(ReadMultiSystemMembers(kSystem).size(), 3u);
  EXPECT_EQ(StrategyCount(), 4);
  EXPECT_EQ(System().grade, grade);
  offer.request.ShortSide = 0;
  EXPECT_EQ(EnhanceMultiSystem(offer.request, &outcome, error), 0);
  EXPECT_EQ(outcome, EnhanceOutcome::Added) << error;
  EXPECT_EQ(ReadMultiSystemMembers(kSystem).size(), 4u);
}

TEST_F(OneClickUpkeepTest, ADynamicSystemAdvancedOverTwoPeriodFilesKeepsOneRowAndMailsThePeriod) {
  Candidate();
  ASSERT_GT(candidateTrades_, 10u);
  // The candidate's trades split into two periods, each written as a period trade file.
  std::vector<std::pair<int32_t, TradeRecord>> trades;
  for (int32_t slot = RunDayTradeStore.NextSlot(0); slot < kDaySlotCount;
       slot = RunDayTradeStore.NextSlot(slot + 1)) {
    for (const auto& t : RunDayTradeStore.Slot(slot)->trades) trades.emplace_back(slot, *t);
  }
  const size_t half = trades.size() / 2;
  for (int period = 0; period < 2; ++period) {
    RunDayTradeStore.Clear();
    for (size_t k = period == 0 ? 0 : half; k < (period == 0 ? half : trades.size()); ++k) {
      ASSERT_EQ(RunDayTradeStore.StoreTrade(trades[k].first, trades[k].second), 0);
    }
    std::string error;
    ASSERT_EQ(StoreOneClickPeriodTrades(kOneClick, first_ + 200 * (period + 1), first_, error, {}, 1.5, 2.5,
                                        3, 40.0),
              0)
        << error;
  }
  RunDayTradeStore.Clear();

  test::SmtpPeer peer(dataFolder_.Path() + "received");
  ASSERT_GT(peer.Port(), 0);
  MailTo(peer);
  setup_->usedynamic = 1;

  EXPECT_EQ(AdvanceDynamicSystem(*setup_, first_, last_, 1, 0), 0);
  ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
  auto rows = RowsOf(kOneClick + kDynamicSystemRowOffset);
  ASSERT_EQ(rows.size(), 1u);
  const int32_t ident = rows.front().ident;
  EXPECT_EQ(rows.front().numtrades, static_cast<int32_t>(candidateTrades_));
  EXPECT_EQ(rows.front().run_pct, 100);
  EXPECT_EQ(RunDayTradeStore.NextSlot(0), kDaySlotCount);
  auto messages = peer.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(test::MessageHeader(messages[0], "Subject"), "Growth Has Completed a New Period");
  EXPECT_EQ(test::MessageBody(messages[0])
                .rfind("\nThe Dynamic-System 'Growth' has completed a new period:\n\nTrades:  ", 0),
            0u);
  std::ifstream notice(dataFolder_.Path() + kNoticeFileName);
  EXPECT_TRUE(notice.good());

  // Advanced again (a rerun): the same one row, rewritten, and no further notice.
  EXPECT_EQ(AdvanceDynamicSystem(*setup_, first_, last_, 1, 1), 0);
  rows = RowsOf(kOneClick + kDynamicSystemRowOffset);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows.front().ident, ident);
  EXPECT_EQ(rows.front().numtrades, static_cast<int32_t>(candidateTrades_));
  EXPECT_EQ(peer.Messages().size(), 1u);
}

}  // namespace
}  // namespace mv
