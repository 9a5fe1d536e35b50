// The Run Combinations dialog's logic over real tables in a temporary folder: the price-size
// estimates against figures worked out here from what was written, the lists, the remembered
// choices, the figures and recommendation, Start's checks in order and the job Start queues.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Dates.h"
#include "core/EventSink.h"
#include "core/FixedText.h"
#include "core/JobControl.h"
#include "db/DatabaseLock.h"
#include "db/ResultsRecords.h"
#include "db/ScopedDatabases.h"
#include "db/SecuritiesRecords.h"
#include "db/Settings.h"
#include "db/xbase/PagedFile.h"
#include "db/SignalRecords.h"
#include "db/SystemRecords.h"
#include "formula/StrategyTexts.h"
#include "jobs/JobQueue.h"
#include "jobs/JobRequestText.h"
#include "prices/SectorSetup.h"
#include "run/PriceMemoryEstimate.h"
#include "run/TradeSettings.h"
#include "core/EventSink.h"
#include "db/xbase/PagedFile.h"
#include "shell/RunCombinations.h"

namespace mv {
namespace {

// Bytes added once for the all-securities set and once for each sector the estimators admit. The
// expectations below count these units to tell how many sectors were taken.
constexpr int64_t kUnit = kPriceBytesPerSectorUnit;
// Bytes of a security whose `bars` all lie in the period.
constexpr int64_t Whole(int64_t bars) { return bars * kPriceBytesPerBar + kPriceBytesPerSecurity; }

// The estimators and load periods take day numbers, while security rows and the setup tables hold
// DateInt values such as 20200101. Every date in these tests passes through this helper.
DayNumber Day(DateInt date) { return DateIntToDayNumber(date); }

// The defaults make an ordinary security that the estimators load: category 1, exchange 1 and
// exclude "N". The tests change category to 2 to make an index, exchange to 7 to place it on the
// closed exchange, and exclude to "Y" to drop it.
SecurityRecord Security(int32_t ident, DateInt first, DateInt last, int32_t bars, int32_t category = 1,
                        int32_t exchange = 1, const char* exclude = "N") {
  SecurityRecord row{};
  row.ident = ident;
  // Symbols are "S" plus the ident, so every row inserted in one test gets a distinct symbol.
  std::snprintf(row.symbol, sizeof row.symbol, "S%d", ident);
  row.category = category;
  row.exchange = exchange;
  row.firstdate = first;
  row.lastdate = last;
  row.totdays = bars;
  test::Text(row.exclude, exclude);
  return row;
}

class RunCombinationsTest : public ::testing::Test {
 protected:
  // Each test gets fresh databases in a temporary folder, so rows, settings and queue entries from
  // one test never reach another. Every estimator, list and Start check below reads the tables
  // created here.
  void SetUp() override {
    databases_ = std::make_unique<test::ScopedDatabases>();
    // Only the tables these tests touch are created, in each of the three databases.
    for (TableType t : {TABLE_SYM, TABLE_PGP, TABLE_GRS, TABLE_EXC, TABLE_CFG}) test::Create(SecuritiesDb, t);
    for (TableType t : {TABLE_CFG, TABLE_STR, TABLE_GRP, TABLE_LNK, TABLE_COM, TABLE_MUL, TABLE_MU2, TABLE_OCS,
                        TABLE_OCP, TABLE_PGP})
      test::Create(SystemDb, t);
    for (TableType t : {TABLE_CFG, TABLE_QUE}) test::Create(ResultsDb, t);
    // Evaluation over 2020; no lead-up days unless a test sets them.
    ASSERT_EQ(PutSettingInt(&ResultsDb, 32, 0, 20200101), 0);
    ASSERT_EQ(PutSettingInt(&ResultsDb, 39, 0, 20201231), 0);
    // The Trade Settings of the new Results Database, as its opening loads them.
    {
      // The lock is held only while the settings load. StartChecksInOrder edits
      // CurrentTradeSettings without restoring it, which is safe because the next test loads it
      // again here.
      DatabaseLockGuard lock;
      LoadTradeSettings(&ResultsDb, CurrentTradeSettings);
    }
    // Clearing the job queue keys on both set-up and tear-down keeps ListJobQueueKeys in the
    // queueing test down to that test's own four jobs.
    ClearJobQueueKeys();
  }
  void TearDown() override {
    ClearJobQueueKeys();
    databases_.reset();
  }

  // Inserts every row under one database lock. A failed insert stops this helper only, with the
  // error text in the failure message.
  static void AddSecurities(const std::vector<SecurityRecord>& rows) {
    DatabaseLockGuard lock;
    LocalTableHandle local(&SecuritiesDb);
    // Each row is copied because cbinsert takes a non-const pointer to it.
    for (SecurityRecord row : rows) {
      std::string error;
      ASSERT_EQ(cbinsert(nullptr, &local.handle, &row, &error), 0) << error;
    }
  }
  // `n` securities from ident `from` with `bars` bars inside 2020.
  static void AddWholeYearSecurities(int32_t from, int32_t n, int32_t bars) {
    std::vector<SecurityRecord> rows;
    for (int32_t i = 0; i < n; ++i) rows.push_back(Security(from + i, 20200102, 20201230, bars));
    AddSecurities(rows);
  }
  // A group in the system database carries only its name, which the estimators join by name to a
  // securities-database sector. So member blocks are written only when the target is SecuritiesDb.
  static void AddSector(TableHandle& db, int32_t ident, const char* name, const std::vector<int32_t>& members = {}) {
    SectorRecord sector{};
    sector.grp_ident = ident;
    test::Text(sector.grp_name, name);
    test::Put(db, sector);
    if (&db != &SecuritiesDb) return;
    int32_t seq = 0;
    // BuildSectorMemberTexts packs the member idents into one or more texts. Each becomes a block
    // numbered from 0 under the sector's ident.
    for (const std::string& text : BuildSectorMemberTexts(members)) {
      auto block = std::make_unique<SectorMemberBlock>();
      // The block is zero-filled before its fields are set, so unset fields and the tail of the
      // fixed text are zero.
      std::memset(block.get(), 0, sizeof *block);
      block->ident = ident;
      block->ident_seq = seq++;
      CopyFixedText(block->sym_idents, text);
      test::Put(SecuritiesDb, *block);
    }
  }
  // A Securities row whose exchange is this ident is left out of every estimate, as the estimator
  // tests show with exchange 7.
  static void AddExcludedExchange(int32_t ident) {
    ExchangeRecord exchange{};
    exchange.ident = ident;
    test::Text(exchange.name, "Closed Exchange");
    test::Text(exchange.exclude, "Y");
    test::Put(SecuritiesDb, exchange);
  }
  // A non-zero `hidden` keeps the strategy out of RunSetupItems.
  static void AddStrategy(int32_t ident, const char* name, int32_t hidden = 0) {
    auto s = std::make_unique<StrategySetup>();
    std::memset(s.get(), 0, sizeof *s);
    s->ident = ident;
    s->hidden = hidden;
    test::Text(s->name, name);
    test::Put(SystemDb, *s);
  }
  static void AddAutoSearch(int32_t ident, const char* name) {
    auto a = std::make_unique<AutoSearchSetup>();
    std::memset(a.get(), 0, sizeof *a);
    a->grp_ident = ident;
    test::Text(a->grp_name, name);
    test::Put(SystemDb, *a);
  }
  // Every member row uses strategy 1. Its pgp_ident is a system-database group ident, and group 0
  // makes the estimate equal to the all-securities one.
  static void AddMultiSystem(int32_t ident, const char* name, const std::vector<int32_t>& groups = {}) {
    MultiSystemSetup m{};
    m.ident = ident;
    test::Text(m.name, name);
    test::Put(SystemDb, m);
    int32_t seq = 0;
    for (int32_t group : groups) {
      MultiSystemMember member{};
      member.ident = ident;
      member.seq = seq++;
      // The multi-system estimates below depend only on pgp_ident.
      member.str_ident = 1;
      member.pgp_ident = group;
      test::Put(SystemDb, member);
    }
  }
  // A selsect of 0 estimates every admitted sector over the evaluation dates. A non-zero selsect
  // uses the named sector rows over begin and end, as
  // MultiSystemAndOneClickSetupsEstimateTheirOwnSectors shows.
  static void AddOneClick(int32_t ident, const char* name, int32_t selsect = 0, DayNumber begin = 0,
                          DayNumber end = 0, const std::vector<const char*>& sectors = {}) {
    auto o = std::make_unique<OneClickSetup>();
    std::memset(o.get(), 0, sizeof *o);
    o->ident = ident;
    test::Text(o->name, name);
    o->selsect = selsect;
    o->begdate = begin;
    o->enddate = end;
    test::Put(SystemDb, *o);
    for (const char* sector : sectors) {
      OneClickSector row{};
      row.ident = ident;
      test::Text(row.text, sector);
      // The chosen sectors are stored as text in TABLE_OCP and matched by name. A name that
      // matches nothing, such as "Nowhere", adds nothing.
      test::Put(SystemDb, TABLE_OCP, row);
    }
  }
  static std::vector<std::string> Texts(const std::vector<RunListItem>& items) {
    std::vector<std::string> texts;
    for (const RunListItem& item : items) texts.push_back(item.text);
    return texts;
  }
  // Reads every queued row back in queue order. Each row must be a strategy job whose string
  // parses, so a malformed queue entry fails the test rather than being skipped.
  static std::vector<StrategyJobRequest> QueuedRequests() {
    std::vector<StrategyJobRequest> requests;
    for (const QueueRow& row : ListQueueRecords()) {
      StrategyJobRequest request;
      EXPECT_EQ(row.job.type, JOB_STRATEGY);
      EXPECT_EQ(ParseStrategyJobParams(FixedText(row.job.string), request), 0);
      requests.push_back(request);
    }
    return requests;
  }

  std::unique_ptr<test::ScopedDatabases> databases_;
};

// ---- One security's bytes -----------------------------------------------------------------

TEST_F(RunCombinationsTest, ASecurityCountsItsBarsInTheLoadPeriodAt28BytesPlus278) {
  // The evaluation runs over 2020 with no lead-up days. The prices' bounds, 2010-01-04 to
  // 2021-12-31, lie outside it, so the load period is exactly 2020.
  const PriceLoadPeriod year = MakePriceLoadPeriod(Day(20200101), Day(20201231), 0, Day(20100104), Day(20211231));
  ASSERT_EQ(year.start, Day(20200101));
  ASSERT_EQ(year.end, Day(20201231));
  struct Case {
    const char* what;
    DateInt first, last;
    int32_t bars;
    int64_t bytes;
  };
  // The overlap's share of the bars is the days within the period over the security's own span,
  // both measured as day differences and truncated. Here 500 × 365 / 730 gives 250 bars.
  const int64_t before = 500LL * (Day(20201231) - Day(20200101)) / (Day(20201231) - Day(20190101));
  // From 2020-07-01, 183 days fall in the period out of a 364-day span, so 400 × 183 / 364 = 73200
  // / 364 truncates to 201 bars.
  const int64_t after = 400LL * (Day(20201231) - Day(20200701)) / (Day(20210630) - Day(20200701));
  // A security wholly inside keeps every bar, even one whose first and last dates are the same
  // day. A zero-length overlap, no bars or no dates give 0 bytes, with no per-security part
  // either.
  const Case cases[] = {
      {"wholly inside: every bar", 20200201, 20201130, 200, Whole(200)},
      {"on the period's bounds: every bar", 20200101, 20201231, 250, Whole(250)},
      {"one day inside", 20200615, 20200615, 1, Whole(1)},
      {"from before: the overlap's share", 20190101, 20201231, 500, Whole(before)},
      {"past the end: the overlap's share", 20200701, 20210630, 400, Whole(after)},
      {"wholly before: nothing", 20180101, 20191231, 300, 0},
      {"wholly after: nothing", 20210104, 20211231, 300, 0},
      {"ending on the first day: no bar", 20190101, 20200101, 300, 0},
      {"no bars", 20200201, 20201130, 0, 0},
      {"no dates", 0, 0, 100, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SecurityPriceBytes(Security(1, c.first, c.last, c.bars), year), c.bytes) << c.what;
  }
  // The lead-up days move the start back; the evaluation dates stay inside the prices.
  EXPECT_EQ(MakePriceLoadPeriod(Day(20200101), Day(20201231), 30, Day(20100104), Day(20211231)).start,
            Day(20200101) - 30);
  // Evaluation dates wider than the prices are first clamped to the prices' bounds. The lead-up
  // days are then taken from the clamped start, so the start is 2010-01-04 minus 10 while the end
  // stays at 2021-12-31.
  const PriceLoadPeriod inside = MakePriceLoadPeriod(Day(20000101), Day(20301231), 10, Day(20100104), Day(20211231));
  EXPECT_EQ(inside.start, Day(20100104) - 10);
  EXPECT_EQ(inside.end, Day(20211231));
}

// ---- The estimators over real tables --------------------------------------------------------

TEST_F(RunCombinationsTest, AllSecuritiesLeavesOutIndexesExcludedSecuritiesAndExcludedExchanges) {
  AddExcludedExchange(7);
  // Only securities 1 and 2 load. Security 3 is an index, 4 is excluded, 5 is on the closed
  // exchange 7, and 6 ends in 2018, before the period.
  AddSecurities({Security(1, 20200102, 20201230, 250), Security(2, 20200102, 20201230, 100),
                 Security(3, 20200102, 20201230, 250, 2), Security(4, 20200102, 20201230, 250, 1, 1, "Y"),
                 Security(5, 20200102, 20201230, 250, 1, 7), Security(6, 20180102, 20181231, 250)});
  int32_t count = 0;
  EXPECT_EQ(EstimateAllSecuritiesPriceMemory(false, &count), kUnit + Whole(250) + Whole(100));
  EXPECT_EQ(count, 2);
  // The count is added to the caller's.
  EXPECT_EQ(EstimateAllSecuritiesPriceMemory(false, &count), kUnit + Whole(250) + Whole(100));
  EXPECT_EQ(count, 4);

  // With sectors: a unit per sector whose member count the inclusion limits admit.
  AddSector(SecuritiesDb, 10, "Tech", {1, 2, 3});
  AddSector(SecuritiesDb, 11, "Energy", {1, 2, 3, 4, 5});
  AddSector(SecuritiesDb, 12, "Tiny", {1});
  // Four units: one for all securities and one for each of the three sectors. The bytes do not
  // change, because the sectors' members are already counted in the all-securities set.
  EXPECT_EQ(EstimateAllSecuritiesPriceMemory(true, nullptr), 4 * kUnit + Whole(250) + Whole(100));
  // After these two settings, only one sector unit is left. Tech, with three listed members, is
  // the only sector whose count lies from 2 to 3, since Energy has five and Tiny one.
  ASSERT_EQ(PutSettingInt(&ResultsDb, 117, 0, 2), 0);
  ASSERT_EQ(PutSettingInt(&ResultsDb, 118, 0, 3), 0);
  EXPECT_EQ(EstimateAllSecuritiesPriceMemory(true, nullptr), 2 * kUnit + Whole(250) + Whole(100));
}

TEST_F(RunCombinationsTest, SectorsTakeEachMemberOnceAndOnlyTheSectorsTheLimitsAdmit) {
  AddExcludedExchange(7);
  AddSecurities({Security(1, 20200102, 20201230, 10), Security(2, 20200102, 20201230, 20),
                 Security(3, 20200102, 20201230, 30, 2), Security(4, 20200102, 20201230, 40),
                 Security(5, 20200102, 20201230, 50), Security(6, 20200102, 20201230, 60, 1, 7),
                 Security(7, 20200102, 20201230, 70, 1, 1, "Y")});
  // Indexes are taken; missing, excluded and excluded-exchange members add nothing.
  AddSector(SecuritiesDb, 10, "Tech", {1, 2, 3});
  AddSector(SecuritiesDb, 11, "Energy", {3, 4, 99, 6, 7});
  AddSector(SecuritiesDb, 12, "Tiny", {5});
  int32_t count = 0;
  // Three sector units plus securities 1 to 5, each counted once even though 3 sits in both Tech
  // and Energy. Index 3 counts here, unlike in the all-securities estimate, while 99, 6 and 7 add
  // nothing.
  EXPECT_EQ(EstimateSectorsPriceMemory(-1, false, &count),
            3 * kUnit + Whole(10) + Whole(20) + Whole(30) + Whole(40) + Whole(50));
  EXPECT_EQ(count, 5);
  // At least two members: "Tiny" is left out, with its security.
  ASSERT_EQ(PutSettingInt(&ResultsDb, 117, 0, 2), 0);
  // Energy stays in, since its five listed members meet the minimum of two even though only two of
  // them load.
  EXPECT_EQ(EstimateSectorsPriceMemory(-1, false, nullptr), 2 * kUnit + Whole(10) + Whole(20) + Whole(30) + Whole(40));
  // A sector chosen alone always counts; one that does not exist gives 0.
  count = 0;
  // With the chosen-alone flag, sector 12 counts even though its single member is below the
  // minimum of two set above.
  EXPECT_EQ(EstimateSectorsPriceMemory(12, true, &count), kUnit + Whole(50));
  EXPECT_EQ(count, 1);
  EXPECT_EQ(EstimateSectorsPriceMemory(42, true, nullptr), 0);
}

TEST_F(RunCombinationsTest, MultiSystemAndOneClickSetupsEstimateTheirOwnSectors) {
  AddSecurities({Security(1, 20200102, 20201230, 10), Security(2, 20200102, 20201230, 20),
                 Security(3, 20200102, 20201230, 30), Security(4, 20190102, 20201230, 730)});
  AddSector(SecuritiesDb, 10, "Tech", {1, 2});
  AddSector(SecuritiesDb, 11, "Energy", {2, 3, 4});
  // The system database's groups join the securities database's sectors by name, any case.
  AddSector(SystemDb, 201, "TECH");
  AddSector(SystemDb, 202, "Energy");
  AddSector(SystemDb, 203, "Gone");
  // Security 4 spans from 2019, so only its share of bars from 2020-01-01 to 2020-12-30 counts
  // toward Energy.
  const int64_t energy = Whole(30) + SecurityPriceBytes(Security(4, 20190102, 20201230, 730),
                                                         {Day(20200101), Day(20201230)});

  // Group 201 appears twice but adds its sector once. Group 203, "Gone", has no
  // securities-database sector. So there are two units and the four distinct securities 1 to 4.
  AddMultiSystem(1, "Two Sectors", {201, 203, 201, 202});
  // A group of 0 makes the whole setup load all securities, as the next expectation states.
  AddMultiSystem(2, "On All Securities", {201, 0});
  AddMultiSystem(3, "Lost Sectors", {203});
  int32_t count = 0;
  EXPECT_EQ(EstimateMultiSystemPriceMemory(1, &count), 2 * kUnit + Whole(10) + Whole(20) + energy);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(EstimateMultiSystemPriceMemory(2, nullptr), EstimateAllSecuritiesPriceMemory(false, nullptr));
  // A setup whose only group matches no sector, and a setup ident that does not exist, both
  // estimate 0.
  EXPECT_EQ(EstimateMultiSystemPriceMemory(3, nullptr), 0);
  EXPECT_EQ(EstimateMultiSystemPriceMemory(99, nullptr), 0);

  // No chosen sectors: every sector within the limits over the evaluation dates.
  AddOneClick(1, "Any Sector");
  EXPECT_EQ(EstimateOneClickPriceMemory(1, nullptr), EstimateSectorsPriceMemory(-1, false, nullptr));
  // Chosen sectors over the setup's own period: the first half of 2020.
  AddOneClick(2, "Energy Only", 1, Day(20200101), Day(20200630), {"Energy", "Nowhere"});
  // The one-click setup's own dates replace the evaluation dates, so every security here counts
  // only its share of bars within this half year.
  const PriceLoadPeriod half{Day(20200101), Day(20200630)};
  count = 0;
  // Energy gives one unit and members 2, 3 and 4. "Nowhere" adds neither a unit nor a security.
  EXPECT_EQ(EstimateOneClickPriceMemory(2, &count),
            kUnit + SecurityPriceBytes(Security(2, 20200102, 20201230, 20), half) +
                SecurityPriceBytes(Security(3, 20200102, 20201230, 30), half) +
                SecurityPriceBytes(Security(4, 20190102, 20201230, 730), half));
  EXPECT_EQ(count, 3);
  // "[All Securities]" among them: every security, as the run loads them.
  AddOneClick(3, "Everything", 1, Day(20200101), Day(20200630), {"Tech", "[All Securities]"});
  // With "[All Securities]" chosen, every loadable security is counted once over the half year,
  // under a single unit, and Tech's members add nothing more.
  EXPECT_EQ(EstimateOneClickPriceMemory(3, nullptr),
            kUnit + SecurityPriceBytes(Security(1, 20200102, 20201230, 10), half) +
                SecurityPriceBytes(Security(2, 20200102, 20201230, 20), half) +
                SecurityPriceBytes(Security(3, 20200102, 20201230, 30), half) +
                SecurityPriceBytes(Security(4, 20190102, 20201230, 730), half));
  EXPECT_EQ(EstimateOneClickPriceMemory(99, nullptr), 0);
}

TEST_F(RunCombinationsTest, EstimatesAre64BitWellPastTwoGibibytes) {
  // 2,000 securities of 40,000 bars come to more than 2^31 bytes (as 12,500 of 25 years would).
  AddWholeYearSecurities(1, 2000, 40000);
  int32_t count = 0;
  const int64_t bytes = EstimateAllSecuritiesPriceMemory(false, &count);
  EXPECT_EQ(count, 2000);
  EXPECT_EQ(bytes, kUnit + 2000 * Whole(40000));
  EXPECT_GT(bytes, int64_t{1} << 31);
  // The MiB figure is the same byte estimate truncated by two integer divisions by 1024.
  EXPECT_EQ(RunPriceEstimateMiB(kRunTypeStrategy, true, 1, kSectorAllSecuritiesItem), bytes / 1024 / 1024);
}

// ---- Lists and choices ----------------------------------------------------------------------

TEST_F(RunCombinationsTest, TheListsLeaveOutHiddenAndTradeManagedSetups) {
  // The idents are out of name order so that the list's sorting is tested. "zeta" is lower-case to
  // show that the sort ignores case.
  AddStrategy(3, "zeta");
  AddStrategy(1, "Alpha");
  AddStrategy(2, "Hidden One", 1);
  AddStrategy(4, "TM: Managed");
  // A strategy with ident 0 is left out of the list.
  AddStrategy(0, "Template");
  AddAutoSearch(5, "Long Position Search");
  AddAutoSearch(6, "TM: Still Listed");
  AddMultiSystem(7, "Blend");
  AddMultiSystem(8, "TM: Managed Blend");
  AddOneClick(9, "weekly");
  AddOneClick(10, "Daily");
  // Hidden setups, strategies with ident 0, and names starting "TM: " are left out. Each list is
  // sorted by name ignoring case and keeps each setup's ident.
  EXPECT_EQ(Texts(RunSetupItems(kRunTypeStrategy)), (std::vector<std::string>{"Alpha", "zeta"}));
  EXPECT_EQ(RunSetupItems(kRunTypeStrategy)[0].ident, 1);
  // AutoSearch setups are not filtered by the "TM: " prefix.
  EXPECT_EQ(Texts(RunSetupItems(kRunTypeAutoSearch)),
            (std::vector<std::string>{"Long Position Search", "TM: Still Listed"}));
  EXPECT_EQ(Texts(RunSetupItems(kRunTypeMultiSystem)), (std::vector<std::string>{"Blend"}));
  EXPECT_EQ(Texts(RunSetupItems(kRunTypeOneClick)), (std::vector<std::string>{"Daily", "weekly"}));

  AddSector(SecuritiesDb, 12, "Tech");
  AddSector(SecuritiesDb, 11, "Energy");
  const std::vector<RunListItem> sectors = RunSectorItems();
  // Three fixed entries come first, with idents -1, -2 and -3, followed by the sectors sorted by
  // name.
  EXPECT_EQ(Texts(sectors), (std::vector<std::string>{"[All Securities]", "[All Securities / All Sectors]",
                                                      "[Random Sectors]", "Energy", "Tech"}));
  EXPECT_EQ(sectors[0].ident, -1);
  EXPECT_EQ(sectors[1].ident, -2);
  EXPECT_EQ(sectors[2].ident, -3);
  EXPECT_EQ(sectors[3].ident, 11);
  // The lookup ignores case and returns the item's position, or -1 when no item has that text.
  EXPECT_EQ(FindRunListItem(sectors, "TECH"), 4);
  EXPECT_EQ(FindRunListItem(sectors, "Metals"), -1);
}

TEST_F(RunCombinationsTest, TheChoicesAreKeptInTheResultsDatabaseSettings) {
  // An empty stored run type reads as the strategy run type.
  EXPECT_EQ(ReadRunCombinationsSettings().runType, "");
  EXPECT_EQ(RunTypeOfSettingCode(""), kRunTypeStrategy);
  const std::string setup = "Long Position Search";
  const std::string sector = "[Random Sectors]";
  // The run type is stored as its setting code and the utilization as its index. The RAM choice is
  // stored as "1" or "0".
  SaveRunCombinationsChoices(kRunTypeAutoSearch, &setup, &sector, 3, true);
  RunCombinationsSettings stored = ReadRunCombinationsSettings();
  EXPECT_EQ(stored.runType, "1");
  EXPECT_EQ(stored.setup, setup);
  EXPECT_EQ(stored.sector, sector);
  EXPECT_EQ(stored.utilization, "3");
  EXPECT_EQ(stored.pricesInMemory, "1");
  // Nothing chosen: the names stay as they were.
  SaveRunCombinationsChoices(kRunTypeStrategy, nullptr, nullptr, 0, false);
  stored = ReadRunCombinationsSettings();
  EXPECT_EQ(stored.runType, "0");
  EXPECT_EQ(stored.setup, setup);
  EXPECT_EQ(stored.pricesInMemory, "0");
  // The disk under the cfg table fails at the third choice: the rest are not written, and the
  // event log names the choice that was not remembered.
  std::vector<std::string> events;
  // Events are captured only while the failing save runs. The previous sink is put back afterwards
  // so that later tests log as before.
  const EventSink previousSink = SetEventSink([&](int32_t, std::string_view text) { events.emplace_back(text); });
  {
    xbase::WriteFailure failing(2, "cfg.dbf");
    SaveRunCombinationsChoices(kRunTypeOneClick, &setup, &sector, 1, true);
  }
  SetEventSink(previousSink);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().rfind("The Run Combinations choices were not saved: 'Sector' could not be written to the "
                                "Results Database (setting ",
                                0),
            0u)
      << events.back();
  stored = ReadRunCombinationsSettings();
  // The two choices saved after the failing one keep the values from the save before it.
  EXPECT_EQ(stored.utilization, "0");
  EXPECT_EQ(stored.pricesInMemory, "0");
  // The codes differ from the request's run types.
  const std::pair<int32_t, const char*> codes[] = {
      {kRunTypeAutoSearch, "1"}, {kRunTypeStrategy, "0"}, {kRunTypeMultiSystem, "2"}, {kRunTypeOneClick, "3"}};
  // Each code must map both ways, so a stored choice reopens the same run type.
  for (const auto& [type, code] : codes) {
    EXPECT_EQ(RunTypeSettingCode(type), code);
    EXPECT_EQ(RunTypeOfSettingCode(code), type);
  }
}

TEST_F(RunCombinationsTest, TheUtilizationOpensAtTheStoredIndexOrByTheNumberOfSecurities) {
  int asked = 0;
  // Builds a callback that returns a fixed number of securities. InitialUtilizationIndex takes a
  // callback rather than a count, so the count need only be found when it is needed.
  auto securities = [&asked](int32_t n) {
    return [&asked, n] {
      ++asked;
      return n;
    };
  };
  struct Case {
    const char* stored;
    int32_t sector;
    int32_t securities;
    int index;
  };
  // A stored index from 0 to 3 is used as it is. A stored value out of range, negative or not a
  // number falls back: sectors -2 and -3 open at 3, and other sectors at 1 with 5,000 securities
  // or at 3 with 4,000.
  const Case cases[] = {
      {"", -1, 5000, 0},  {"0", -1, 5000, 0},  {"2", 11, 5000, 2},  {"3", -3, 5000, 3},
      {"7", -1, 5000, 1}, {"7", 11, 5000, 1},  {"7", -1, 4000, 3},  {"7", -2, 5000, 3},
      {"7", -3, 5000, 3}, {"-1", -1, 5000, 1}, {"abc", -1, 5000, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InitialUtilizationIndex(c.stored, c.sector, securities(c.securities)), c.index)
        << c.stored << " " << c.sector << " " << c.securities;
  }
  // Over real tables: 5,000 loadable securities in "[All Securities]" open at 50 %.
  AddWholeYearSecurities(1, 5000, 250);
  EXPECT_EQ(LoadableSecurityCount(), 5000);
  // LoadableSecurityCount is passed as the callback itself, so the fallback counts the real
  // tables.
  EXPECT_EQ(InitialUtilizationIndex("7", kSectorAllSecuritiesItem, LoadableSecurityCount), 1);
}

TEST_F(RunCombinationsTest, TheFiguresRecommendRamOnlyWhenThePricesFit) {
  // The size is the estimate times the percentage: 700 × 50 % = 350 MiB. RAM is recommended
  // because 350 is below the 500 MiB free.
  const PriceRetrievalView half = PriceRetrievalOf(700, 50, 500);
  EXPECT_EQ(half.sizeText, "350mb");
  EXPECT_EQ(half.freeText, "500mb");
  EXPECT_TRUE(half.ramRecommended);
  EXPECT_EQ(half.ramText, "Retrieve prices from RAM (recommended)");
  EXPECT_EQ(half.driveText, "Retrieve prices from drive");
  const PriceRetrievalView whole = PriceRetrievalOf(700, 100, 500);
  EXPECT_EQ(whole.sizeText, "700mb");
  EXPECT_FALSE(whole.ramRecommended);
  EXPECT_EQ(whole.ramText, "Retrieve prices from RAM");
  EXPECT_EQ(whole.driveText, "Retrieve prices from drive (required)");
  // At least 1; equal to the free memory is not below it.
  EXPECT_EQ(PriceRetrievalOf(0, 25, 500).sizeText, "1mb");
  EXPECT_EQ(PriceRetrievalOf(3, 25, 500).sizeText, "1mb");
  // RAM is recommended only when the size is strictly below the free memory.
  EXPECT_FALSE(PriceRetrievalOf(500, 100, 500).ramRecommended);
  // Figures of tens of gibibytes stay whole.
  EXPECT_EQ(PriceRetrievalOf(int64_t{40} << 10, 100, 1).sizeText, "40960mb");

  // Only the MemAvailable line is used, in kB divided by 1024: 512000 / 1024 = 500. A text without
  // that line gives 0.
  EXPECT_EQ(ParseMemAvailableMiB("MemTotal:       16303916 kB\nMemFree:          811832 kB\n"
                                 "MemAvailable:     512000 kB\nBuffers:          1 kB\n"),
            500);
  EXPECT_EQ(ParseMemAvailableMiB("MemTotal: 1 kB\n"), 0);
  // This reads the machine's own figure, so the test only checks that it is positive.
  EXPECT_GT(FreeMemoryMiB(), 0);
}

// ---- Start ------------------------------------------------------------------------------------

TEST_F(RunCombinationsTest, StartChecksInOrder) {
  AddAutoSearch(5, "Long Position Search");
  AddAutoSearch(6, "Sector Search");
  // Sector Search's primary rule names the current sector.
  auto rule = std::make_unique<TradingRule>();
  std::memset(rule.get(), 0, sizeof *rule);
  rule->ident = 1;
  rule->type = kRolePrimary;
  test::Text(rule->name, "Sector Strength");
  // The rule's entry text contains $cursector, which makes the AutoSearch that links this rule ask
  // about sectors while no sector has members.
  test::Text(rule->entry_str, "close > 1 // against $cursector");
  test::Put(SystemDb, *rule);
  AutoSearchRuleLink link{};
  link.grp_ident = 6;
  link.com_ident = 1;
  link.usage = 2;
  test::Put(SystemDb, link);

  // Every form chooses random sectors at utilization index 3. This is the combination the lesson's
  // run needs, together with AutoSearch setup 5.
  auto form = [](int32_t type, bool setup, const char* text = "", int32_t ident = 0) {
    RunStartForm f;
    f.runType = type;
    f.hasSetup = setup;
    f.setupText = text;
    f.setupIdent = ident;
    f.hasSector = true;
    f.sectorText = kSectorRandomText;
    f.sectorItem = kSectorRandomItem;
    f.utilizationIndex = 3;
    return f;
  };
  // No prices: refused first, whatever else.
  RunStartDecision d = CheckRunStart(form(kRunTypeStrategy, false), true);
  EXPECT_EQ(d.step, RunStartStep::Refused);
  EXPECT_EQ(d.check.text, kNoPriceDataText);
  EXPECT_EQ(d.check.title, "No Prices");

  AddSecurities({Security(1, 20200102, 20201230, 250)});
  struct Case {
    const char* what;
    RunStartForm form;
    bool lesson;
    RunStartStep step;
    const char* text;
    const char* title;
  };
  RunStartForm lesson = form(kRunTypeAutoSearch, true, "Long Position Search", 5);
  RunStartForm lessonHalf = lesson;
  lessonHalf.utilizationIndex = 1;
  RunStartForm lessonAll = lesson;
  lessonAll.sectorItem = kSectorAllSecuritiesItem;
  // In the lesson only AutoSearch setup 5 at index 3 on random sectors queues. Any other
  // utilization, sector or run type gives WrongLessonStep with no message. Outside the lesson, a
  // missing setup is refused with a text for its run type, a one-click setup asks for
  // confirmation, and the $cursector AutoSearch asks about sectors.
  const Case cases[] = {
      {"the lesson's run", lesson, true, RunStartStep::Queue, "", ""},
      {"the lesson at 50 %", lessonHalf, true, RunStartStep::WrongLessonStep, "", ""},
      {"the lesson on all securities", lessonAll, true, RunStartStep::WrongLessonStep, "", ""},
      {"the lesson with a strategy", form(kRunTypeStrategy, true, "Alpha", 1), true, RunStartStep::WrongLessonStep,
       "", ""},
      {"no AutoSearch", form(kRunTypeAutoSearch, false), false, RunStartStep::Refused,
       "No AutoSearch Setups are currently available for processing.", "No AutoSearch Groups"},
      {"no Multi-System", form(kRunTypeMultiSystem, false), false, RunStartStep::Refused,
       "No Multi-Systems are currently available for processing.", "No Multi-Systems"},
      {"no OneClick", form(kRunTypeOneClick, false), false, RunStartStep::Refused,
       "No OneClick Setups are currently available for processing.", "No One-Click Setups"},
      {"no Strategy", form(kRunTypeStrategy, false), false, RunStartStep::Refused,
       "No Strategies are currently available for processing.", "No Strategies"},
      {"a strategy", form(kRunTypeStrategy, true, "Alpha", 1), false, RunStartStep::Queue, "", ""},
      {"a Multi-System", form(kRunTypeMultiSystem, true, "Blend", 7), false, RunStartStep::Queue, "", ""},
      {"a OneClick setup", form(kRunTypeOneClick, true, "Daily", 9), false, RunStartStep::ConfirmOneClick, "", ""},
      {"an AutoSearch without $cursector", form(kRunTypeAutoSearch, true, "Long Position Search", 5), false,
       RunStartStep::Queue, "", ""},
      {"an AutoSearch with $cursector and no sectors", form(kRunTypeAutoSearch, true, "Sector Search", 6), false,
       RunStartStep::AskCurSector,
       "$cursector found in Primary: Sector Strength\n\nYou've selected an AutoSearch that uses Sectors, although no "
       "Sector definitions are available.  Morvelandium will use 'All Securities' when a sector index is required, "
       "or you can Cancel and select an AutoSearch that does not use Sectors.\n\nDo you wish to continue with the "
       "selected AutoSearch?",
       "Confirm Use of Sectors"},
  };
  for (const Case& c : cases) {
    d = CheckRunStart(c.form, c.lesson);
    EXPECT_EQ(d.step, c.step) << c.what;
    EXPECT_EQ(d.check.text, c.text) << c.what;
    EXPECT_EQ(d.check.title, c.title) << c.what;
    // Every refusal names the setup field, so the dialog can return focus to the setup choice.
    if (c.step == RunStartStep::Refused) {
      EXPECT_EQ(d.check.field, kRunSetupField) << c.what;
    }
  }
  // Once a sector has members the sector index exists: no question.
  AddSector(SecuritiesDb, 10, "Tech", {1});
  // Adding Tech with member 1 is enough to turn the sector question into Queue.
  EXPECT_EQ(CheckRunStart(form(kRunTypeAutoSearch, true, "Sector Search", 6), false).step, RunStartStep::Queue);

  // Trade Settings a run would fail on are refused here, naming the setting and where to change
  // it, after the choice of a setup and before any question.
  const struct {
    const char* what;
    std::function<void(TradeSettings&)> change;
    const char* text;
    const char* title;
  } settings[] = {
      {"no trade amount", [](TradeSettings& s) { s.TradeAmount = 0; },
       "The Trade Amount must be at least 1.  Change it under Setups > Trade Settings.", "Invalid Trade Amount"},
      {"no percentage of equity", [](TradeSettings& s) { s.PercentOfEquity = 0; },
       "The Percentage of Portfolio Equity must be between 1 and 100.  Change it under Setups > Trade Settings.",
       "Invalid Percentage Amount"},
      {"negative slippage", [](TradeSettings& s) { s.SlippagePercent[SECURITY_KIND_STOCK] = -1; },
       "The Slippage for Stocks cannot be a negative value.  Change it under Setups > Trade Settings.",
       "Invalid Slippage"},
  };
  const TradeSettings loaded = CurrentTradeSettings;
  for (const auto& c : settings) {
    // Each case starts from the loaded settings and breaks only one of them.
    CurrentTradeSettings = loaded;
    c.change(CurrentTradeSettings);
    // Sector Search now queues (see above), so a refusal here comes only from the broken setting.
    d = CheckRunStart(form(kRunTypeAutoSearch, true, "Sector Search", 6), false);
    EXPECT_EQ(d.step, RunStartStep::Refused) << c.what;
    EXPECT_EQ(d.check.text, c.text) << c.what;
    EXPECT_EQ(d.check.title, c.title) << c.what;
    // A missing setup is still refused with its own title first, which shows that the Trade
    // Settings check comes after the choice of a setup.
    EXPECT_EQ(CheckRunStart(form(kRunTypeStrategy, false), false).check.title, "No Strategies") << c.what;
  }
}

TEST_F(RunCombinationsTest, StartQueuesTheRunWithTheSectorItsTypeRunsOn) {
  // Every run is queued on Tech, sector 10, and differs only in run type, utilization index and
  // the RAM choice.
  auto form = [](int32_t type, const char* setup, int32_t ident, int utilization, bool ram) {
    RunStartForm f;
    f.runType = type;
    f.hasSetup = true;
    f.setupText = setup;
    f.setupIdent = ident;
    f.hasSector = true;
    f.sectorText = "Tech";
    f.sectorItem = 10;
    f.utilizationIndex = utilization;
    f.pricesInMemory = ram;
    return f;
  };
  // No setup rows exist in this test, so queueing alone is tested, without Start's checks.
  ASSERT_EQ(QueueRunCombinations(nullptr, form(kRunTypeStrategy, "Alpha", 1, 1, true)), 0);
  ASSERT_EQ(QueueRunCombinations(nullptr, form(kRunTypeMultiSystem, "Blend", 7, 3, false)), 0);
  ASSERT_EQ(QueueRunCombinations(nullptr, form(kRunTypeOneClick, "Daily", 9, 3, true)), 0);
  ASSERT_EQ(QueueRunCombinations(nullptr, form(kRunTypeAutoSearch, "Long Position Search", 5, 0, false)), 0);
  const std::vector<StrategyJobRequest> queued = QueuedRequests();
  ASSERT_EQ(queued.size(), 4u);
  struct Expected {
    const char* name;
    int32_t kind, ident, sector, utilization, ram;
  };
  // Utilization index 0 becomes 25, index 1 becomes 50 and index 3 becomes 100. Strategy and
  // AutoSearch runs keep the chosen sector, Multi-System runs get -1 and OneClick runs get -3, but
  // every request keeps the name "Tech".
  const Expected expected[] = {
      {"Alpha", kRunTypeStrategy, 1, 10, 50, 1},
      {"Blend", kRunTypeMultiSystem, 7, -1, 100, 0},
      {"Daily", kRunTypeOneClick, 9, -3, 100, 1},
      {"Long Position Search", kRunTypeAutoSearch, 5, 10, 25, 0},
  };
  // Runs from RAM are queued ahead (priority 45 for a non-zero last field).
  std::vector<std::string> order;
  for (const StrategyJobRequest& q : queued) order.push_back(q.name);
  // Alpha and Daily, both from RAM, come before Blend and Long Position Search. Within each group
  // the jobs stay in the order they were queued.
  EXPECT_EQ(order, (std::vector<std::string>{"Alpha", "Daily", "Blend", "Long Position Search"}));
  for (const Expected& e : expected) {
    const StrategyJobRequest* found = nullptr;
    for (const StrategyJobRequest& q : queued) {
      // Requests are matched by name, since the queue order differs from the order of `expected`.
      if (q.name == e.name) found = &q;
    }
    ASSERT_NE(found, nullptr) << e.name;
    const StrategyJobRequest& q = *found;
    EXPECT_EQ(q.setupKind, e.kind) << e.name;
    EXPECT_EQ(q.setupIdent, e.ident) << e.name;
    EXPECT_EQ(q.autoSearchIdent, 0) << e.name;
    EXPECT_EQ(q.sectorIdent, e.sector) << e.name;
    EXPECT_EQ(q.sectorName, "Tech") << e.name;
    EXPECT_EQ(q.utilization, e.utilization) << e.name;
    EXPECT_EQ(q.lastField, e.ram) << e.name;
  }
  // Each queued run adds exactly one queue key.
  EXPECT_EQ(ListJobQueueKeys().size(), 4u);
  // The last run's choices are kept.
  const RunCombinationsSettings stored = ReadRunCombinationsSettings();
  // Each queueing saves the form's choices, so the AutoSearch run queued last is the one kept:
  // code "1" and utilization index 0.
  EXPECT_EQ(stored.runType, "1");
  EXPECT_EQ(stored.setup, "Long Position Search");
  EXPECT_EQ(stored.sector, "Tech");
  EXPECT_EQ(stored.utilization, "0");
  EXPECT_EQ(stored.pricesInMemory, "0");
}

}  // namespace
}  // namespace mv
