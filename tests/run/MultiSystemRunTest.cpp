// The Multi-System run: its member order, its memos, the OneClick setup of a stored row, and
// whole runs over price files of generated symbols in a temporary data folder with real tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "GeneratedSymbols.h"
#include "ResultsTestSupport.h"
#include "core/AppState.h"
#include "core/FixedText.h"
#include "core/JobControl.h"
#include "core/TrackedAlloc.h"
#include "db/CombinationCounts.h"
#include "db/DatabaseLock.h"
#include "db/LocalHandle.h"
#include "db/RecordHelpers.h"
#include "db/RecordOps.h"
#include "db/ScopedDatabases.h"
#include "db/SecuritiesRecords.h"
#include "db/Settings.h"
#include "db/SystemRecords.h"
#include "db/TableCatalogue.h"
#include "db/TableRows.h"
#include "prices/PriceFile.h"
#include "run/CombinationBuilder.h"
#include "run/MultiSystemRun.h"
#include "run/NestedRun.h"
#include "run/OneClickTradeFiles.h"
#include "run/ResultsLoop.h"
#include "run/SearchRun.h"
#include "run/SymbolLists.h"
#include "run/TradeSettings.h"
#include "run/TradeSettingsForm.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

using test::Put;
using test::Text;

constexpr int32_t kMultiFirstDate = 20150102;
constexpr int kMultiBars = 600;
// Stored results of this setup carry strategy ident kSetupIdent + 1000000, that is 1000004.
constexpr int32_t kSetupIdent = 4;
// The long strategy trades sector 30 (Tech) and the short strategy trades sector 31 (Energy/Oil),
// both in PairSetup.
constexpr int32_t kLongIdent = 7;
constexpr int32_t kShortIdent = 9;
// Simple moving-average crossings: 5 over 20 bars for the long strategy, 3 over 15 for the short
// one.
constexpr const char* kLongEntry = "mov(close,5,s) > mov(close,20,s)";
constexpr const char* kLongExit = "mov(close,5,s) < mov(close,20,s)";
constexpr const char* kShortEntry = "mov(close,3,s) < mov(close,15,s)";
constexpr const char* kShortExit = "mov(close,3,s) > mov(close,15,s)";

// One trade as the tests compare them: everything but the sort key's priority and the return's sign.
struct TradeView {
  // The trade's detail symbol text. TradesOf selects by its ending, a tab followed by the strategy
  // ident.
  std::string Detail;
  // The sort key without its first three characters, which hold the member's priority.
  std::string KeyRest;
  int32_t Buy = 0, Sell = 0;
  double BuyPrice = 0, SellPrice = 0;
  // Equality also compares prices and the rest of the key, so two matching lists mean the same
  // trades at the same prices.
  bool operator==(const TradeView&) const = default;
  // Only the detail and the two dates order the trades, so two lists of the same trades sort into
  // the same order whatever order the store gave them.
  bool operator<(const TradeView& o) const {
    return std::tie(Detail, Buy, Sell) < std::tie(o.Detail, o.Buy, o.Sell);
  }
};

// Every test starts with empty tables in the three databases and generated securities S1 to S12 of
// 600 bars. There are two strategies: "Up" (long) and "Down" (short). There are two sectors: Tech,
// holding S1 to S6, and Energy/Oil, holding S7 to S12.
class MultiSystemRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetJobFlags();
    // The tables are created before Make, because Make writes rows of table sym and evaluation
    // settings into the Results Database.
    for (TableType t : {TABLE_SYM, TABLE_GRS, TABLE_EXC, TABLE_FPM, TABLE_PGP, TABLE_CFG})
      test::Create(SecuritiesDb, t);
    for (TableType t : {TABLE_STR, TABLE_PGP, TABLE_CFG, TABLE_MUL, TABLE_MU2, TABLE_OCS, TABLE_OCF})
      test::Create(SystemDb, t);
    for (TableType t : {TABLE_CFG, TABLE_ITR}) test::Create(ResultsDb, t);
    // The securities are held in an optional so that TearDown can run their destructor, which
    // restores the prices folder and the Trade Settings, before the store and the flags are
    // cleared.
    securities_.emplace();
    securities_->Make(databases_, 12, kMultiBars, kMultiFirstDate);
    // Idents above 1, so that a queued rerun can name its row in the job's last field.
    char digits[16];
    // Writes "000000041" as the combination ident setting.
    std::snprintf(digits, sizeof digits, "%09d", 41);
    (void)PutSetting(&ResultsDb, SETTING_COMBINATION_IDENT, 0, 0, 0.0, digits);
    Strategy("Up", kLongIdent, kLongEntry, kLongExit, "", "");
    Strategy("Down", kShortIdent, kShortEntry, kShortExit, "", "");
    Sector(30, "Tech", "1,2,3,4,5,6");
    Sector(31, "Energy/Oil", "7,8,9,10,11,12");
  }
  // Clears every global hook and pointer the tests set. CurrentJobRequest may point at a local of
  // a finished test.
  void TearDown() override {
    SetSearchRunTradeListener({});
    SetAllocFaultHook(nullptr);
    CurrentJobRequest = nullptr;
    securities_.reset();
    RunDayTradeStore.Clear();
    ResetJobFlags();
  }

  // Adds a security beyond the twelve from SetUp; `excluded` marks its row with exclude "Y".
  void AddSymbol(int32_t ident, bool excluded = false) {
    test::AddGeneratedSymbol(ident, kMultiBars, kMultiFirstDate, excluded);
  }
  // The strategies have no variables; the rank and condition texts are passed through as given.
  void Strategy(const char* name, int32_t ident, const char* entry, const char* exit, const char* rank,
                const char* conditions) {
    test::PutStrategy(name, ident, entry, exit, "", rank, conditions);
  }
  void Sector(int32_t ident, const char* name, const char* members) { test::PutSector(ident, name, members); }
  // A row of table mul, the Multi-System setup.
  void Setup(const char* name, int32_t ident, int32_t symreuse, int32_t maxpos) {
    MultiSystemSetup r{};
    Text(r.name, name);
    r.ident = ident;
    r.symreuse = symreuse;
    r.maxpos = maxpos;
    Put(SystemDb, r);
  }
  // A row of table mu2, one member of setup `setup`. In these tests ls is 0 for a long member and
  // 1 for a short one.
  void Member(int32_t setup, int32_t seq, int32_t strategy, int32_t group, int32_t priority, int32_t ls) {
    MultiSystemMember m{};
    m.ident = setup;
    m.seq = seq;
    m.str_ident = strategy;
    m.pgp_ident = group;
    m.priority = priority;
    m.ls = ls;
    Put(SystemDb, m);
  }
  // The setup of the end-to-end tests: "Pair", the long member on Tech at priority 10, the short
  // member on Energy/Oil at priority 5.
  void PairSetup() {
    Setup("Pair", kSetupIdent, 1, 10);
    Member(kSetupIdent, 1, kLongIdent, 30, 10, 0);
    Member(kSetupIdent, 2, kShortIdent, 31, 5, 1);
  }

  // A direct run of the Pair setup over all securities as one sector at 100 % utilization. Each
  // test adds what it needs, such as a store-keeping mode or lists to fill.
  MultiSystemJob FreshJob() {
    MultiSystemJob job;
    job.Job.name = "Pair";
    job.Job.setupKind = RUN_MULTI_SYSTEM;
    job.Job.setupIdent = kSetupIdent;
    job.Job.sectorIdent = kSectorAllAsOne;
    job.Job.utilization = 100;
    job.Nested = 1;
    return job;
  }

  // Runs a queued job through its body, as the controller does.
  void RunQueued(int32_t lastField) {
    ResetJobFlags();
    JobDoneEvent.Reset();
    StrategyJobRequest request;
    request.name = "Pair";
    request.setupKind = RUN_MULTI_SYSTEM;
    request.setupIdent = kSetupIdent;
    request.sectorIdent = kSectorAllAsOne;
    request.utilization = 100;
    request.lastField = lastField;
    // The request is a local, so the pointer is cleared again before returning.
    CurrentJobRequest = &request;
    RunMultiSystemJob();
    CurrentJobRequest = nullptr;
    EXPECT_TRUE(JobDoneEvent.IsSet());
  }

  // The trades of RunDayTradeStore whose detail names the strategy, with their sort keys' first
  // three characters.
  static std::vector<TradeView> TradesOf(const DayTradeStore& store, int32_t strategy,
                                         std::string* priorities) {
    std::vector<TradeView> trades;
    // The tab keeps ident 7 from matching a detail that ends in "\t17".
    const std::string tail = "\t" + std::to_string(strategy);
    // NextSlot returns kDaySlotCount once no occupied slot is left, which ends the walk.
    for (int32_t slot = store.NextSlot(0); slot < kDaySlotCount; slot = store.NextSlot(slot + 1)) {
      const DaySlot* day = store.Slot(slot);
      if (!day) continue;
      for (const auto& t : day->trades) {
        const std::string detail(FixedText(t->Detail.symbol));
        if (detail.size() < tail.size() ||
            detail.compare(detail.size() - tail.size(), tail.size(), tail) != 0)
          continue;
        const std::string key(FixedText(t->SortKey));
        // Each key adds four characters, for example "010 ", so trade i's priority sits at i * 4
        // in the string.
        if (priorities) priorities->append(key.substr(0, 3)).append(" ");
        trades.push_back({detail, key.substr(3), t->Detail.buydate, t->Detail.selldate, t->Detail.buyprice,
                          t->Detail.sellprice});
      }
    }
    // Sorting makes the list independent of slot order.
    std::sort(trades.begin(), trades.end());
    return trades;
  }

  // The trades of the strategy run alone over one sector on one side.
  std::vector<TradeView> StrategyAlone(const char* name, int32_t ident, int32_t sector, int32_t side) {
    // The position side is set for the lone run and reset to long before returning, so later runs
    // see the default.
    EXPECT_EQ(PutSettingInt(&ResultsDb, SETTING_POSITION_SIDE, 0, side), 0);
    std::vector<TradeView> trades;
    // The listener copies the trades while the run still holds them in its store.
    SetSearchRunTradeListener([&](const DayTradeStore& store, const CombinationWorkList&) {
      std::string priorities;
      trades = TradesOf(store, ident, &priorities);
      // A strategy run alone gives every trade the priority "000".
      for (size_t i = 0; i < trades.size(); ++i) EXPECT_EQ(priorities.substr(i * 4, 3), "000");
    });
    ResetJobFlags();
    SearchRequest request;
    request.Job.name = name;
    request.Job.setupKind = RUN_STRATEGY;
    request.Job.setupIdent = ident;
    request.Job.sectorIdent = sector;
    request.Job.utilization = 100;
    // NoCompletion is set on the lone run, unlike the Multi-System runs below.
    request.NoCompletion = 1;
    EXPECT_EQ(RunSearch(request), 0) << JobErrorText.Get();
    SetSearchRunTradeListener({});
    EXPECT_EQ(PutSettingInt(&ResultsDb, SETTING_POSITION_SIDE, 0, POSITION_TYPES_LONG), 0);
    return trades;
  }

  std::vector<CombinationResult> Rows() { return test::StoredResultRows(); }

  // The four memos of a stored row.
  static std::vector<std::string> MemosOf(int32_t ident) {
    auto row = std::make_unique<CombinationResult>();
    std::memset(static_cast<void*>(row.get()), 0, sizeof *row);
    row->ident = ident;
    // The lock is held for the whole read.
    DatabaseLockGuard lock;
    EXPECT_EQ(ReadResultMemos(&ResultsDb, row.get(), 0), 0);
    std::vector<std::string> memos;
    for (char* text : {row->entryText, row->exitText, row->rankText, row->conditionsText}) {
      memos.emplace_back(text ? text : "");
      FreeTracked(text);
    }
    return memos;
  }

  // Members are built in declaration order, so the data folder comes before the databases and the
  // databases before the securities; they are destroyed in reverse order.
  test::TestDataFolder dataFolder_;
  test::ScopedDatabases databases_;
  std::optional<test::GeneratedSecurities> securities_;
};

// Members are ordered by ascending priority, and equal priorities by descending seq. The member of
// setup 6 is left out.
TEST_F(MultiSystemRunTest, MembersRunInAscendingPriorityAndEqualPrioritiesInDescendingSeq) {
  Setup("Three", 5, 1, 0);
  Member(5, 1, kLongIdent, 0, 300, 0);
  Member(5, 2, kLongIdent, 30, 50, 0);
  Member(5, 3, kShortIdent, 31, 50, 1);
  Member(6, 1, kShortIdent, 31, 1, 1);  // another setup's member
  const auto members = ReadMultiSystemMembers(5);
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0].seq, 3);
  EXPECT_EQ(members[1].seq, 2);
  EXPECT_EQ(members[2].seq, 1);
  // The record text is the eight numbers joined by commas, in the order given.
  EXPECT_EQ(MultiSystemMemberRecord(7, 30, 1, 50, 1, 0, 1, 12), "7,30,1,50,1,0,1,12");
}

// Builds the four memos of a result from a OneClick setup and two members, without running
// anything.
TEST_F(MultiSystemRunTest, BuildTextsGivesOneRecordPerMemberWithTheOneClickSetupsRulesAndKeys) {
  Strategy("Ranked", 11, "// up\nclose > ref(close,1)", "close < ref(close,1)", ">rsi(close,14)",
           "00\f1ref(low,1)\f0ref(open,1)");
  Strategy("Plain", 12, "close > 10", "close < 10", "xroc(close,5)", "");
  OneClickSetup setup{};
  setup.use_first = 1;
  setup.use_last = 0;
  setup.symreuse = 0;
  setup.maxpos = 7;
  std::vector<MultiSystemMember> members(2);
  members[0] = {kSetupIdent, 1, 11, 30, 10, 0, 0};
  members[1] = {kSetupIdent, 2, 12, 0, 20, 1, 0};
  auto row = std::make_unique<CombinationResult>();
  std::memset(static_cast<void*>(row.get()), 0, sizeof *row);
  std::string error;
  ASSERT_EQ(BuildMultiSystemTexts(*row, setup, members, error), 0);
  // Each member adds a record and then its entry formula, each closed by '\v'. The first four
  // numbers are the member's strategy, group, ls and priority, and the last is the setup's maxpos
  // of 7.
  EXPECT_EQ(std::string(row->entryText),
            "\v11,30,0,10,1,0,1,7\v// up\nclose > ref(close,1)\v12,0,1,20,1,0,1,7\vclose > 10\v");
  EXPECT_EQ(std::string(row->exitText), "\vclose < ref(close,1)\vclose < 10\v");
  // '>' stays '>'; any other first character becomes '<' and is dropped.
  EXPECT_EQ(std::string(row->rankText), "\v>rsi(close,14)\v<roc(close,5)\v");
  // Member 12 has no conditions, so its field is empty.
  EXPECT_EQ(std::string(row->conditionsText), "\v00\f1ref(low,1)\f0ref(open,1)\v\v");
  // The keys are fixed-size prefixes of the texts. The entry key's formula part shows nothing of
  // the "// up" line.
  EXPECT_STREQ(row->entry_key, "\v11,30,0,10,1,0,1,7\v clos");
  EXPECT_STREQ(row->exit_key, "\vclose < ref(close,1)\vclo");
  // The texts are tracked allocations that belong to the caller.
  for (char* text : {row->entryText, row->exitText, row->rankText, row->conditionsText}) FreeTracked(text);

  // Without memory nothing is kept.
  auto again = std::make_unique<CombinationResult>();
  std::memset(static_cast<void*>(again.get()), 0, sizeof *again);
  // Allocations of at least twice kMemberExitBytes fail, so the build fails after it has started
  // making texts.
  SetAllocFaultHook([](AllocKind, size_t size) { return size >= 2 * kMemberExitBytes; });
  EXPECT_EQ(BuildMultiSystemTexts(*again, setup, members, error), 1);
  SetAllocFaultHook(nullptr);
  EXPECT_EQ(error, kMultiSystemMemoryText);
  EXPECT_EQ(again->entryText, nullptr);
  EXPECT_EQ(again->exitText, nullptr);
}

// Resolves the strategy ident of a stored row. 1000000 + n names Multi-System setup n, and it
// counts as OneClick when that setup's "OC: " name matches a OneClick setup. 4000000 + n names an
// archived OneClick setup n. Any other ident resolves to nothing.
TEST_F(MultiSystemRunTest, ResolveFindsTheOneClickSetupOfAStoredRow) {
  Setup("OC: Alpha", 8, 1, 5);
  Setup("Plain", 9, 1, 5);
  auto oc = std::make_unique<OneClickSetup>();
  std::memset(oc.get(), 0, sizeof *oc);
  Text(oc->name, "Alpha");
  oc->ident = 21;
  oc->begdate = DateIntToDayNumber(20150601);
  oc->enddate = DateIntToDayNumber(20160601);
  Put(SystemDb, *oc);

  struct Case {
    int32_t strategyIdent;
    int32_t setupIdent;
    int32_t archive;
    bool oneClick;
  };
  // Cases: 1000008 gives setup "OC: Alpha", found as OneClick 21. 1000009 gives "Plain", not
  // OneClick. 4000021 is archived OneClick 21. 4000022 is archived but has no such setup. 7 and
  // 1000099 name no setup.
  for (const Case& c : {Case{1000008, 8, 0, true}, Case{1000009, 0, 0, false}, Case{4000021, -1, 1, true},
                        Case{4000022, 0, 1, false}, Case{7, 0, 0, false}, Case{1000099, 0, 0, false}}) {
    SCOPED_TRACE(c.strategyIdent);
    MultiSystemJob job;
    OneClickSetup found{};
    // The 99s show that every path writes both outputs.
    int32_t setupIdent = 99, archive = 99;
    EXPECT_EQ(ResolveMultiSystemIdent(job, c.strategyIdent, setupIdent, found, archive), 0);
    EXPECT_EQ(setupIdent, c.setupIdent);
    EXPECT_EQ(archive, c.archive);
    EXPECT_EQ(job.OneClick, c.oneClick ? 1 : 0);
    if (c.oneClick) {
      EXPECT_EQ(found.ident, 21);
      // A OneClick job takes the setup's period and points at the caller's `found`, so `found`
      // must outlive the job.
      EXPECT_EQ(job.FirstDay, oc->begdate);
      EXPECT_EQ(job.LastDay, oc->enddate);
      EXPECT_EQ(job.Setup, &found);
    } else {
      EXPECT_EQ(job.FirstDay, 0);
      EXPECT_EQ(job.Setup, nullptr);
    }
  }
}

// Runs each strategy alone first, on its member's sector and side, and then the Pair setup. The
// member trades must match the lone trades and differ only in the priority part of the key.
TEST_F(MultiSystemRunTest, EachMembersTradesAreThoseOfItsStrategyAloneWithTheMembersPriority) {
  PairSetup();
  const auto longAlone = StrategyAlone("Up", kLongIdent, 30, POSITION_TYPES_LONG);
  const auto shortAlone = StrategyAlone("Down", kShortIdent, 31, POSITION_TYPES_SHORT);
  ASSERT_FALSE(longAlone.empty());
  ASSERT_FALSE(shortAlone.empty());

  ResetJobFlags();
  MultiSystemJob job = FreshJob();
  // Mode 1 keeps the trades in RunDayTradeStore after the run, so TradesOf can read them.
  job.KeepTradeStore = 1;
  std::vector<std::string> days;
  job.DayList = &days;
  std::vector<MemberTotals> totals;
  job.MemberTotalsList = &totals;
  EXPECT_EQ(RunMultiSystem(job), 0) << JobErrorText.Get();
  EXPECT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
  std::string longKeys, shortKeys;
  EXPECT_EQ(TradesOf(RunDayTradeStore, kLongIdent, &longKeys), longAlone);
  EXPECT_EQ(TradesOf(RunDayTradeStore, kShortIdent, &shortKeys), shortAlone);
  // Every character in the keys is '0', '1' or a space, as the key "010" of priority 10 requires.
  EXPECT_EQ(longKeys.find_first_not_of("010 "), std::string::npos) << longKeys;
  EXPECT_EQ(shortKeys.find_first_not_of("005 "), std::string::npos) << shortKeys;
  // Mode 1 writes no row and leaves the trades; the days with data are listed.
  for (const CombinationResult& row : Rows()) EXPECT_NE(row.str_ident, kSetupIdent + 1000000);
  // One listed day per bar. The first entry is the first date's day number written as decimal
  // text.
  ASSERT_EQ(days.size(), static_cast<size_t>(kMultiBars));
  EXPECT_EQ(days.front(), std::to_string(DateIntToDayNumber(kMultiFirstDate)));
  // The member totals come in run order (the short member's priority 5 first), and the job's
  // totals are their sums.
  ASSERT_EQ(totals.size(), 2u);
  EXPECT_EQ(totals[0].Text, std::to_string(kShortIdent));
  EXPECT_EQ(totals[1].Text, std::to_string(kLongIdent));
  // Shows that the job's totals are the sums of the member totals.
  EXPECT_EQ(job.RandomCount, totals[0].RandomCount + totals[1].RandomCount);
  EXPECT_DOUBLE_EQ(job.MovementSum, totals[0].MovementSum + totals[1].MovementSum);
}

// A queued fresh run writes the row with its four memos and counts one combination for the setup.
// A rerun from the row rewrites that same row with identical numbers and memos.
TEST_F(MultiSystemRunTest, AFreshRunWritesOneRowWithItsMemosAndARunFromTheRowUpdatesIt) {
  PairSetup();
  RunQueued(0);
  ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
  EXPECT_EQ(JobSucceeded.load(), 1);
  auto rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  const CombinationResult row = rows.front();
  EXPECT_EQ(row.str_ident, kSetupIdent + 1000000);
  EXPECT_GT(row.numtrades, 10);
  const auto memos = MemosOf(row.ident);
  // The short member (priority 5) stands first; "Energy/Oil" has no "$cursector" to replace.
  EXPECT_EQ(memos[0], std::string("\v") + "9,31,1,5,1,0,0,10\v" + kShortEntry + "\v" +
                          "7,30,0,10,1,0,0,10\v" + kLongEntry + "\v");
  EXPECT_EQ(memos[1], std::string("\v") + kShortExit + "\v" + kLongExit + "\v");
  // Neither strategy has a rank, so each member's rank field is empty.
  EXPECT_EQ(memos[2], "\v\v\v");
  // Empty strategy conditions are stored as this default text, once per member.
  EXPECT_EQ(memos[3], "\v00\f0ref(open, 1)\f0ref(open, 1)\v00\f0ref(open, 1)\f0ref(open, 1)\v");
  EXPECT_EQ(GetSetupCombinationCount(kSetupIdent + 1000000), 1);

  // Run again from the row: the same row is rewritten.
  RunQueued(row.ident);
  ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
  EXPECT_EQ(JobSucceeded.load(), 1);
  rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows.front().ident, row.ident);
  EXPECT_EQ(rows.front().numtrades, row.numtrades);
  EXPECT_DOUBLE_EQ(rows.front().portapr10, row.portapr10);
  EXPECT_EQ(MemosOf(row.ident), memos);
}

// Rewrites listed fields of a stored row.
void UpdateRowFields(const CombinationResult& row, std::initializer_list<const char*> names) {
  std::vector<int> fields;
  for (const char* name : names) fields.push_back(FindFieldNumber(TABLE_ITR, name));
  fields.push_back(-1);
  DatabaseLockGuard lock;
  LocalTableHandle local(&ResultsDb);
  auto copy = std::make_unique<CombinationResult>(row);
  std::string error;
  ASSERT_EQ(cbupdate(nullptr, &local.handle, copy.get(), fields.data(), 0, &error), 0) << error;
}

// Three members: strategy 13 at priority 300 on sector 0, and the long and short strategies both
// at priority 50. The test checks run order, the securities a sector-0 member trades, and how the
// memos keep the rank.
TEST_F(
    MultiSystemRunTest,
    EqualPrioritiesRunInDescendingSeqAMemberOnSectorZeroTakesEverySecurityAndRankingLosesItsFirstCharacter) {
  // S13 belongs to no sector and S14 is excluded. The trades below include S13 but not S14.
  AddSymbol(13);  // in no sector
  AddSymbol(14, true);
  Strategy("Any", 13, "close > ref(close,1)", "close < ref(close,1)", "xmov(close,5,s)", "");
  Setup("Three", kSetupIdent, 1, 0);
  Member(kSetupIdent, 1, 13, 0, 300, 0);
  Member(kSetupIdent, 2, kLongIdent, 30, 50, 0);
  Member(kSetupIdent, 3, kShortIdent, 31, 50, 1);

  MultiSystemJob job = FreshJob();
  job.KeepTradeStore = 1;
  std::vector<MemberTotals> totals;
  job.MemberTotalsList = &totals;
  ASSERT_EQ(RunMultiSystem(job), 0) << JobErrorText.Get();
  ASSERT_EQ(totals.size(), 3u);
  EXPECT_EQ(totals[0].Text, std::to_string(kShortIdent));
  EXPECT_EQ(totals[1].Text, std::to_string(kLongIdent));
  EXPECT_EQ(totals[2].Text, "13");
  std::vector<std::string> symbols;
  for (const TradeView& t : TradesOf(RunDayTradeStore, 13, nullptr)) {
    const std::string symbol = t.Detail.substr(0, t.Detail.find('\t'));
    if (std::find(symbols.begin(), symbols.end(), symbol) == symbols.end()) symbols.push_back(symbol);
  }
  std::sort(symbols.begin(), symbols.end());
  // The names are sorted as text, so "S10" comes before "S2".
  EXPECT_EQ(symbols, (std::vector<std::string>{"S1", "S10", "S11", "S12", "S13", "S2", "S3", "S4", "S5", "S6",
                                               "S7", "S8", "S9"}));
  RunDayTradeStore.Clear();

  RunQueued(0);
  ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  const auto memos = MemosOf(rows.front().ident);
  // The short member, seq 3, stands first, and its entry formula starts with "m".
  EXPECT_EQ(memos[0].substr(0, 20), "\v9,31,1,50,1,0,0,0\vm");
  EXPECT_NE(memos[0].find("\v7,30,0,50,1,0,0,0\v"), std::string::npos);
  EXPECT_LT(memos[0].find("\v7,30,0,50,"), memos[0].find("\v13,0,0,300,1,0,0,0\v"));
  // Only member 13 has a rank. Its "xmov(close,5,s)" is stored as "<mov(close,5,s)".
  EXPECT_EQ(memos[2], "\v\v\v<mov(close,5,s)\v");
  // The stored row runs again with the same texts.
  RunQueued(rows.front().ident);
  ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
  EXPECT_EQ(MemosOf(rows.front().ident), memos);
}

// A fake of the scoring layer: a fixed score, and the calls it was asked for.
struct FakeScorer {
  int Calls = 0;
  // The input of the last call; its pointers live only as long as the run, so the setup's ident
  // is taken while the call lasts.
  OneClickScoreRequest Last;
  int32_t LastSetupIdent = 0;
};

// Adds the setup "OC: Pair", whose members match PairSetup, and OneClick setup "Pair" (ident 21)
// over day numbers first + 100 to first + 400. It installs the fake scorer and makes a first row
// by a fresh run, which the tests then rerun as OneClick.
class OneClickMultiSystemTest : public MultiSystemRunTest {
 protected:
  void SetUp() override {
    MultiSystemRunTest::SetUp();
    Setup("OC: Pair", kSetupIdent, 1, 10);
    Member(kSetupIdent, 1, kLongIdent, 30, 10, 0);
    Member(kSetupIdent, 2, kShortIdent, 31, 5, 1);
    oc_ = std::make_unique<OneClickSetup>();
    std::memset(oc_.get(), 0, sizeof *oc_);
    Text(oc_->name, "Pair");
    oc_->ident = 21;
    oc_->begdate = DateIntToDayNumber(kMultiFirstDate) + 100;
    oc_->enddate = DateIntToDayNumber(kMultiFirstDate) + 400;
    Put(SystemDb, *oc_);
    SetMultiSystemScorer([this](const OneClickScoreRequest& input, int&) {
      ++fake_.Calls;
      fake_.Last = input;
      fake_.LastSetupIdent = input.Setup != nullptr ? input.Setup->ident : -1;
      // The score line reaches the job's GradeList when one is given.
      if (input.ScoreLines) input.ScoreLines->push_back("Field 1: 42.5");
      return 42.5;
    });
    RunQueued(0);
    ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    row_ = rows.front();
    ASSERT_EQ(fake_.Calls, 0);  // a fresh run of the setup is no OneClick run
  }
  void TearDown() override {
    SetMultiSystemScorer({});
    MultiSystemRunTest::TearDown();
  }
  // A rerun of the stored row, which ResolveMultiSystemIdent finds as OneClick through the "OC: "
  // name.
  MultiSystemJob RerunJob() {
    MultiSystemJob job = FreshJob();
    job.RerunIdent = row_.ident;
    return job;
  }
  // Reads the setup's mul row by ident under the lock and returns its grade.
  static double MulGrade() {
    MultiSystemSetup mul{};
    mul.ident = kSetupIdent;
    DatabaseLockGuard lock;
    LocalTableHandle local(&SystemDb);
    std::string error;
    EXPECT_EQ(cbchain(nullptr, &local.handle, &mul, nullptr, 1, &error), 0);
    return mul.grade;
  }
  static std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::unique_ptr<OneClickSetup> oc_;
  FakeScorer fake_;
  CombinationResult row_{};
};

TEST_F(OneClickMultiSystemTest,
       AStoredOneClickSystemRunsOverItsPeriodGradesBothRowsAndWritesEachMembersTradeFile) {
  MultiSystemJob job = RerunJob();
  std::vector<std::string> grades;
  job.GradeList = &grades;
  ASSERT_EQ(RunMultiSystem(job), 0) << JobErrorText.Get();
  ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
  EXPECT_EQ(fake_.Calls, 1);
  EXPECT_EQ(fake_.Last.MaxPositions, 10);
  EXPECT_EQ(fake_.LastSetupIdent, 21);
  // 301 day flags: day 100 through day 400 inclusive.
  EXPECT_EQ(fake_.Last.DayFlags.size(), 301u);
  EXPECT_EQ(grades, (std::vector<std::string>{"Field 1: 42.5"}));
  EXPECT_EQ(job.Score, 42.5);
  EXPECT_EQ(MulGrade(), 42.5);
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows.front().grade, 42.5);
  // The row's dates are the OneClick setup's period, not the whole price range.
  EXPECT_EQ(rows.front().first_date, oc_->begdate);
  EXPECT_EQ(rows.front().last_date, oc_->enddate);
  // The members' trade file headers add up to the system's totals.
  TradeFileHeader sum;
  size_t entries = 0;
  for (const auto& [strategy, group] : {std::pair{kLongIdent, 30}, std::pair{kShortIdent, 31}}) {
    // One trade file per member, named from the OneClick ident, the strategy and the group.
    const std::string bytes = FileBytes(MemberTradeFilePath(21, strategy, group));
    ASSERT_GE(bytes.size(), kTradeFileHeaderBytes);
    // Each file is a header followed by fixed-size entries, so the entry count is (size - header)
    // / entry size.
    entries += (bytes.size() - kTradeFileHeaderBytes) / kTradeFileEntryBytes;
    const TradeFileHeader h = DecodeTradeFileHeader(reinterpret_cast<const unsigned char*>(bytes.data()));
    sum.RandomSum += h.RandomSum;
    sum.RandomSumSquares += h.RandomSumSquares;
    sum.RandomCount += h.RandomCount;
    sum.MovementSum += h.MovementSum;
  }
  EXPECT_GT(entries, 0u);
  EXPECT_DOUBLE_EQ(sum.RandomSum, job.RandomSum);
  EXPECT_DOUBLE_EQ(sum.RandomSumSquares, job.RandomSumSquares);
  EXPECT_EQ(sum.RandomCount, job.RandomCount);
  EXPECT_DOUBLE_EQ(sum.MovementSum, job.MovementSum);

  // A given score is the result's grade, and the run does not score the system again.
  MultiSystemJob given = RerunJob();
  // With ScoreGiven set, the scorer is not called (the call count stays 1). The given 7.25 becomes
  // the row's grade and the setup's grade.
  given.ScoreGiven = 1;
  given.Score = 7.25;
  ASSERT_EQ(RunMultiSystem(given), 0) << JobErrorText.Get();
  EXPECT_EQ(fake_.Calls, 1);
  EXPECT_EQ(given.Score, 7.25);
  EXPECT_EQ(Rows().front().grade, 7.25);
  EXPECT_EQ(MulGrade(), 7.25);
}

TEST_F(OneClickMultiSystemTest, AnArchivedResultUpdatesOnlyItsOwnGrade) {
  // Marks the stored row as an archived result of OneClick 21 (4000000 + 21).
  row_.str_ident = 4000000 + 21;
  UpdateRowFields(row_, {"str_ident"});
  const auto memos = MemosOf(row_.ident);
  MultiSystemJob job = RerunJob();
  ASSERT_EQ(RunMultiSystem(job), 0) << JobErrorText.Get();
  ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
  EXPECT_EQ(fake_.Calls, 1);
  EXPECT_EQ(Rows().front().grade, 42.5);
  // Only the row is graded; the mul row keeps grade 0, and no member trade files are written.
  EXPECT_EQ(MulGrade(), 0);
  // The archived row keeps its members' texts whole.
  EXPECT_EQ(MemosOf(row_.ident), memos);
  EXPECT_FALSE(std::filesystem::exists(MemberTradeFilePath(21, kLongIdent, 30)));
  EXPECT_FALSE(std::filesystem::exists(MemberTradeFilePath(21, kShortIdent, 31)));
}

TEST_F(OneClickMultiSystemTest, KeepModeTwoStopsAfterTheScoringWithTheTradesInTheStore) {
  MultiSystemJob job = RerunJob();
  // Mode 2 scores and then stops. The row keeps grade 0 from the fresh run, and the trades stay in
  // the store.
  job.KeepTradeStore = 2;
  ASSERT_EQ(RunMultiSystem(job), 0) << JobErrorText.Get();
  EXPECT_EQ(fake_.Calls, 1);
  EXPECT_EQ(Rows().front().grade, 0);  // no row written
  EXPECT_FALSE(TradesOf(RunDayTradeStore, kLongIdent, nullptr).empty());
}

TEST_F(MultiSystemRunTest, MoreThanTwentyFiveCombinationsSwitchTheFiltersOnOnce) {
  PairSetup();
  // With 25 combinations already counted, this run makes 26, one more than 25, which switches the
  // filters on in both databases.
  ASSERT_EQ(PutSetupCombinationCount(kSetupIdent + 1000000, 25), 0);
  RunQueued(0);
  ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
  EXPECT_EQ(GetSettingInt(&ResultsDb, SETTING_FILTERS_ENABLED, 0), 1);
  EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_FILTERS_ENABLED, 0), 1);
  EXPECT_EQ(GetSettingInt(&ResultsDb, SETTING_FILTER_LINE_FIELD, 0), 22);
  // The notice-done setting keeps a later run from switching the filters on again after the user
  // has turned them off.
  EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_FILTER_NOTICE_DONE, 0), 1);
  // The user switches them off; later runs leave them so.
  EXPECT_EQ(PutSettingInt(&ResultsDb, SETTING_FILTERS_ENABLED, 0, 0), 0);
  EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_FILTERS_ENABLED, 0, 0), 0);
  RunQueued(0);
  ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
  EXPECT_EQ(GetSettingInt(&ResultsDb, SETTING_FILTERS_ENABLED, 0), 0);
}

TEST_F(MultiSystemRunTest, EachRefusalEndsTheRunWithItsTextAndLeavesNothingBehind) {
  struct Case {
    // `arrange` changes the job or the tables so that the run refuses with `text`.
    const char* name;
    std::function<void(MultiSystemJob&)> arrange;
    std::string text;
  };
  const DayNumber first = DateIntToDayNumber(kMultiFirstDate);
  const std::vector<Case> cases = {
      {"no setup", [](MultiSystemJob& j) { j.Job.setupIdent = 77; }, kNoMultiSystemSetupText},
      {"strategy gone", [this](MultiSystemJob&) { Member(kSetupIdent, 3, 55, 30, 1, 0); },
       kMissingMemberStrategyText},
      {"sector gone", [this](MultiSystemJob&) { Member(kSetupIdent, 3, kLongIdent, 66, 1, 0); },
       kMissingMemberSectorText},
      {"start before prices",
       [first](MultiSystemJob& j) {
         // One day before the first bar.
         j.FirstDay = first - 1;
         j.LastDay = first + 10;
       },
       kStartBeforePricesText},
      {"end after prices",
       [first](MultiSystemJob& j) {
         j.FirstDay = first;
         // The last bar is first + 599, so first + 600 is one day past it.
         j.LastDay = first + kMultiBars;
       },
       kEndAfterPricesText},
      {"OneClick end after prices",
       [first](MultiSystemJob& j) {
         // With OneClick set, the same dates give a refusal text of their own.
         j.OneClick = 1;
         j.FirstDay = first;
         j.LastDay = first + kMultiBars;
       },
       kEndAfterPricesOneClickText},
      {"dates reversed",
       [first](MultiSystemJob& j) {
         j.FirstDay = first + 20;
         j.LastDay = first + 10;
       },
       kRunDatesInvalidText},
      {"no stored row", [](MultiSystemJob& j) { j.RerunIdent = 999; },
       "Unable to locate requested combination 999."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Recreating mul and mu2 drops the member that the previous case added.
    test::Create(SystemDb, TABLE_MUL);
    test::Create(SystemDb, TABLE_MU2);
    PairSetup();
    ResetJobFlags();
    MultiSystemJob job = FreshJob();
    c.arrange(job);
    EXPECT_EQ(RunMultiSystem(job), 1);
    EXPECT_EQ(JobFailed.load(), 1);
    EXPECT_EQ(JobErrorText.Get(), c.text);
    EXPECT_TRUE(Rows().empty());
    // NextSlot(0) returning kDaySlotCount means the store holds no slot.
    EXPECT_EQ(RunDayTradeStore.NextSlot(0), kDaySlotCount);
  }
}

TEST_F(MultiSystemRunTest, AStopEndsTheRunBeforeTheNextMemberAndLeavesNothingBehind) {
  PairSetup();
  // Stopped before it starts: only the completion is set.
  {
    // With Nested 0 the run sets the job's completion event itself. The stop is requested before
    // the call, so only that event is set.
    MultiSystemJob job = FreshJob();
    job.Nested = 0;
    Event done;
    job.Completion = &done;
    JobStopRequested = 1;
    EXPECT_EQ(RunMultiSystem(job), 0);
    EXPECT_TRUE(done.IsSet());
    EXPECT_EQ(job.Completed, 0);
  }
  // Stopped while the first member runs: the second never starts, no row is written and the
  // store is emptied.
  ResetJobFlags();
  std::vector<std::string> titles;
  // The first member's title arrives as a detail-2 progress report. A stop requested there ends
  // the run before the second member starts.
  SetProgressListener([&](int kind, const std::string& text, int32_t) {
    if (kind == PROGRESS_DETAIL2) {
      titles.push_back(text);
      JobStopRequested = 1;
    }
  });
  MultiSystemJob job = FreshJob();
  job.Nested = 0;
  Event done;
  job.Completion = &done;
  EXPECT_EQ(RunMultiSystem(job), 0);
  SetProgressListener({});
  // Energy/Oil comes first because the short member's priority is 5.
  EXPECT_EQ(titles, (std::vector<std::string>{"1 of 2 Energy/Oil"}));
  EXPECT_TRUE(done.IsSet());
  EXPECT_EQ(job.Completed, 0);
  EXPECT_TRUE(Rows().empty());
  EXPECT_EQ(RunDayTradeStore.NextSlot(0), kDaySlotCount);
}

// Every trade and price of a store, slot by slot, as bytes.
std::string StoreBytes(const DayTradeStore& store) {
  std::string bytes;
  for (int32_t slot = store.NextSlot(0); slot < kDaySlotCount; slot = store.NextSlot(slot + 1)) {
    const DaySlot* day = store.Slot(slot);
    bytes += "slot " + std::to_string(slot) + ":";
    for (const auto& t : day->trades)
      bytes.append(reinterpret_cast<const char*>(t.get()), sizeof(TradeRecord));
    for (const auto& [ident, close] : store.DayPrices(slot))
      bytes += std::to_string(ident) + "=" + std::to_string(close) + ";";
  }
  return bytes;
}

// An outer job in the middle of its work: its own request, title and Trade Settings (not those of
// the Results Database), a completed flag, and trades of a security no member trades in its store.
class NestedRunTest : public MultiSystemRunTest {
 protected:
  void SetUp() override {
    MultiSystemRunTest::SetUp();
    StartOuterJob();
  }
  // Fills the globals of an outer OneClick job. Its Trade Settings differ from the Results
  // Database's, with 3 best and worst trades removed and an amount of 12345.5, so that a restore
  // from the database would show. It stores trades for ident 999 in slots 4, 4 and 90 and a price
  // in slot 90. JobSucceeded is set so the checks can see the nested run clear it.
  void StartOuterJob() {
    RunDayTradeStore.Clear();
    outer_.name = "OneClick: Outer";
    outer_.setupKind = 3;
    outer_.utilization = 75;
    outer_.lastField = 1;
    // A snapshot that ExpectOuterStateBack compares against after the nested run.
    outerCopy_ = outer_;
    CurrentJobRequest = &outer_;
    CurrentJobType = 1;
    ReportProcessorProgress(PROGRESS_STATUS_AREA, "OneClick: Outer", 0);
    RunTradeSettings = CurrentTradeSettings;
    RunTradeSettings.RemoveBestWorstTrades = 3;
    RunTradeSettings.TradeAmount = 12345.5;
    settings_ = RunTradeSettings;
    for (int32_t slot : {4, 4, 90}) {
      TradeRecord t = ZeroedTradeRecord();
      std::snprintf(t.SortKey, sizeof t.SortKey, "000OUT%d", slot);
      Text(t.Symbol, "OUTER");
      t.SymbolIdent = 999;
      t.TradeReturn = static_cast<float>(slot) / 7;
      ASSERT_EQ(RunDayTradeStore.StoreTrade(slot, t), 0);
    }
    ASSERT_EQ(RunDayTradeStore.SetDayPrice(90, 999, 12.25f), 0);
    // The store before the nested run, for a byte-by-byte comparison afterwards.
    storeBytes_ = StoreBytes(RunDayTradeStore);
    JobSucceeded = 1;
  }
  void TearDown() override {
    CurrentJobType = 0;
    ResetProcessorStatus();
    MultiSystemRunTest::TearDown();
  }

  // The outer job's request, settings and title are back, and the completed flag is cleared.
  void ExpectOuterStateBack() {
    EXPECT_EQ(CurrentJobRequest.load(), &outer_);
    EXPECT_EQ(outer_, outerCopy_);
    // Compares every byte of the settings, not only the fields set above.
    EXPECT_EQ(std::memcmp(&RunTradeSettings, &settings_, sizeof settings_), 0);
    EXPECT_EQ(GetProcessorProgress().statusText, "OneClick: Outer");
    EXPECT_EQ(JobSucceeded.load(), 0);
  }

  SearchRequest NestedSearch() {
    SearchRequest request;
    request.Job.name = "Up";
    request.Job.setupKind = RUN_STRATEGY;
    request.Job.setupIdent = kLongIdent;
    request.Job.sectorIdent = 30;
    request.Job.utilization = 100;
    return request;
  }

  StrategyJobRequest outer_, outerCopy_;
  TradeSettings settings_{};
  std::string storeBytes_;
};

TEST_F(NestedRunTest, ANestedSearchRunsOnItsOwnStoreAndGivesTheOuterStateBackExactly) {
  size_t nestedTrades = 0;
  bool outerVisible = false;
  const void* nestedRequest = nullptr;
  // While it runs, the nested search sees its own trades, no day price in slot 90 and its own
  // request.
  SetSearchRunTradeListener([&](const DayTradeStore& store, const CombinationWorkList&) {
    nestedTrades = TradesOf(store, kLongIdent, nullptr).size();
    outerVisible = !store.DayPrices(90).empty();
    nestedRequest = CurrentJobRequest.load();
  });
  SearchRequest request = NestedSearch();
  EXPECT_EQ(RunNested(request), 0) << JobErrorText.Get();
  EXPECT_EQ(JobFailed.load(), 0) << JobErrorText.Get();
  // RunNested sets NoCompletion on the request.
  EXPECT_EQ(request.NoCompletion, 1);
  EXPECT_GT(nestedTrades, 0u);
  EXPECT_FALSE(outerVisible);
  EXPECT_EQ(nestedRequest, &request.Job);
  // The nested search writes its result row as usual.
  EXPECT_EQ(Rows().size(), 1u);
  EXPECT_EQ(StoreBytes(RunDayTradeStore), storeBytes_);
  ExpectOuterStateBack();
}

TEST_F(NestedRunTest, ANestedRunThatThrowsStillGivesTheOuterStateBack) {
  SetSearchRunTradeListener([&](const DayTradeStore& store, const CombinationWorkList&) {
    ASSERT_FALSE(TradesOf(store, kLongIdent, nullptr).empty());
    // The exception passes through RunNested to the caller, and the outer state is still put back.
    throw std::runtime_error("nested run failed");
  });
  SearchRequest request = NestedSearch();
  EXPECT_THROW((void)RunNested(request), std::runtime_error);
  EXPECT_EQ(StoreBytes(RunDayTradeStore), storeBytes_);
  ExpectOuterStateBack();
}

// The first job keeps its store and works on the caller's store. The second job, without
// keep-store, leaves the caller's store as it was.
TEST_F(NestedRunTest, AKeepStoreMultiSystemLeavesItsTradesInTheCallersStore) {
  PairSetup();
  MultiSystemJob job = FreshJob();
  job.Nested = 0;
  job.KeepTradeStore = 1;
  std::vector<std::string> days;
  job.DayList = &days;
  EXPECT_EQ(RunNested(job), 0) << JobErrorText.Get();
  // RunNested sets Nested to 1 on the job.
  EXPECT_EQ(job.Nested, 1);
  EXPECT_FALSE(TradesOf(RunDayTradeStore, kLongIdent, nullptr).empty());
  EXPECT_FALSE(TradesOf(RunDayTradeStore, kShortIdent, nullptr).empty());
  // The run worked on the caller's store: it starts its combination on an empty store, so the
  // caller's earlier trades are gone and the members' stay for the caller to write out.
  EXPECT_EQ(RunDayTradeStore.FindTradeBySortKey(90, "000OUT90"), nullptr);
  ExpectOuterStateBack();
  // A Multi-System run without keep-store gets an empty store of its own.
  StartOuterJob();
  MultiSystemJob fresh = FreshJob();
  EXPECT_EQ(RunNested(fresh), 0) << JobErrorText.Get();
  EXPECT_EQ(StoreBytes(RunDayTradeStore), storeBytes_);
  ExpectOuterStateBack();
}

}  // namespace
}  // namespace mv
