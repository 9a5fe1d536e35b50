// The Results Listing's query, rows and cells over a real Results Database of generated itr rows:
// long, short, blank-side, combined and OneClick rows. What each listing must show is worked out
// here by a plain loop over the rows the test wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/AppState.h"
#include "core/Dates.h"
#include "core/FixedText.h"
#include "core/LookupCache.h"
#include "db/CacheLoaders.h"
#include "db/DatabaseLock.h"
#include "db/LocalHandle.h"
#include "db/ResultReader.h"
#include "db/ScopedDatabases.h"
#include "db/SignalRecords.h"
#include "db/SystemRecords.h"
#include "db/TableOpen.h"
#include "formula/StrategyTexts.h"
#include "results/ResultsListing.h"
#include "results/SetupIdents.h"
#include "shell/SystemValues.h"

namespace mv {
namespace {

// kOtherStrategy gets no StrategySetup row in SetUp, while kOwnedMulti is given a Multi-System
// named "OC: " plus the OneClick setup's name. The filter test shows that a OneClick selection
// pulls in 1000000 + kOwnedMulti (1000009).
constexpr int32_t kOtherStrategy = 7, kOwnedMulti = 9;
// These are the setups that generated rows are drawn from: plain strategies, Multi-Systems offset
// by 1000000, and the three OneClick kinds offset by 2, 3 and 4 million. With kOneClick = 2 these
// are 2000002, 3000002 and 4000002.
const int32_t kSetups[] = {
    kStrategy,           kOtherStrategy,      1000000 + kMulti,   1000000 + kOwnedMulti,
    2000000 + kOneClick, 3000000 + kOneClick, 4000000 + kOneClick};
// Sector 0 together with two real sectors; the OneClick listing later narrows to sector 11.
const int32_t kSectors[] = {0, 11, 12};
// A blank side counts as long: the long listing's filter reads (ls = 'L' .OR. ls = ' ').
const char kSides[] = {'L', 'S', ' '};

class ResultsListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The zone is fixed so that run dates and times format the same on every machine.
    setenv("TZ", "America/New_York", 1);
    tzset();
    for (TableType t : {TABLE_ITR}) test::Create(ResultsDb, t);
    for (TableType t :
         {TABLE_CFG, TABLE_VEW, TABLE_STR, TABLE_MUL, TABLE_OCS, TABLE_GRP, TABLE_PGP, TABLE_DBN})
      test::Create(SystemDb, t);
    // The listing reads the itr table under ResultsPath + Database, and the analysis folders below
    // are built from the same two values.
    ResultsPath = databases_.str();
    Database = "results";
    // The loaders are registered before any setup or sector name is looked up while listing.
    RegisterCacheLoaders();
    OneClickSetup oc{};
    oc.ident = kOneClick;
    test::Text(oc.name, "Weekly Swing");
    test::Put(SystemDb, oc);
    MultiSystemSetup owned{};
    owned.ident = kOwnedMulti;
    test::Text(owned.name, "OC: Weekly Swing");
    test::Put(SystemDb, owned);
    MultiSystemSetup plain{};
    plain.ident = kMulti;
    test::Text(plain.name, "Mixed Systems");
    test::Put(SystemDb, plain);
    auto strategy = std::make_unique<StrategySetup>();
    strategy->ident = kStrategy;
    test::Text(strategy->name, "Breakout");
    test::Put(SystemDb, *strategy);

    // A fixed-seed linear congruential step, so the 300 rows are identical on every run. (seed >>
    // 16) % n yields 0..n-1; for example, next(3) indexes kSectors and kSides.
    uint32_t seed = 777;
    auto next = [&seed](uint32_t n) {
      seed = seed * 1103515245u + 12345u;
      return static_cast<int32_t>((seed >> 16) % n);
    };
    // The local handle and the lock are held across all 300 inserts.
    LocalTableHandle local(&ResultsDb);
    DatabaseLockGuard lock;
    for (int32_t i = 1; i <= 300; ++i) {
      auto row = std::make_unique<CombinationResult>();
      row->ident = i;
      row->str_ident = kSetups[next(std::size(kSetups))];
      row->pgp_ident = kSectors[next(3)];
      row->ls[0] = kSides[next(3)];
      row->numgain = next(40);
      row->numloss = next(40);
      // Every 17th row (17, 34, …) has no trades, which exercises the percent profitable rule that
      // reads 0 without trades.
      row->numtrades = i % 17 == 0 ? 0 : row->numgain + row->numloss;
      row->avggain = next(200) / 10.0;
      row->avgloss = -(next(200) / 10.0);
      row->avgtrade = (next(400) - 200) / 10.0;
      // Distinct values, so the order has no ties.
      row->portapr1 = (i * 37 % 1000) / 10.0 - 20;
      // 53 and 71, like 37, share no factor with 1000, so for i in 1..300 raw_apr and sh_raw_apr
      // are distinct too, and the DailyROR orders have no ties.
      row->raw_apr = (i * 53 % 1000) / 1000.0;
      row->sh_raw_apr = (i * 71 % 1000) / 1000.0;
      row->best_trd = next(500) / 10.0;
      row->worst_trd = -(next(500) / 10.0);
      // The arguments are month, day, year, as the cell test's 3, 9, 2021 showing "03/09/21"
      // confirms.
      row->first_date = YmdToDayNumber(3, 1 + i % 28, 2021);
      // Only row 1 carries a "//" note and a newline; the refill test checks that its cell drops
      // the note while the stored text keeps both.
      if (i == 1) test::Text(row->entry_string, "close > 1 // a note\nand volume > 0");
      // A copy of every inserted row, which the plain loop in Expected works from.
      written_.push_back(*row);
      ASSERT_EQ(cbinsert(nullptr, &local.handle, row.get(), nullptr), 0);
    }
  }
  void TearDown() override { ClearAllCaches(); }

  static bool IsShort(const CombinationResult& r) { return r.ls[0] == 'S'; }
  static bool Combined(const CombinationResult& r) { return IsCombinedResult(r.str_ident); }

  // The idents of the rows that `keep` keeps, best `value` first (reversed: smallest first), at
  // most `maximum`.
  std::vector<int32_t> Expected(const std::function<bool(const CombinationResult&)>& keep,
                                const std::function<double(const CombinationResult&)>& value, bool reversed,
                                size_t maximum = 100000) {
    // Kept rows are collected in ident order. The stable sort then leaves that order only where
    // values tie, which the distinct values above rule out.
    std::vector<const CombinationResult*> kept;
    for (const CombinationResult& r : written_) {
      if (keep(r)) kept.push_back(&r);
    }
    std::stable_sort(kept.begin(), kept.end(), [&](const auto* a, const auto* b) {
      return reversed ? value(*a) < value(*b) : value(*a) > value(*b);
    });
    std::vector<int32_t> idents;
    // The cut to `maximum` happens after sorting, as the listing's maximumResults does. With
    // maximum 10, only the ten best kept rows remain.
    for (size_t i = 0; i < kept.size() && i < maximum; ++i) idents.push_back(kept[i]->ident);
    return idents;
  }
  static std::vector<int32_t> Listed(const ListingRows& rows) {
    std::vector<int32_t> idents;
    for (const auto& row : rows) idents.push_back(row->ident);
    return idents;
  }
  // Selection kind 2 with sector -1 adds no setup or sector clause to the filter (compare the
  // cases below, which show only the side clause). 10000 is above the 300 rows written, so nothing
  // is cut.
  static ListingState AllResults(int side) {
    ListingState state;
    state.selectionKind = 2;
    state.side = side;
    state.sector = -1;
    state.maximumResults = 10000;
    state.description = "All Results";
    return state;
  }
  // Side 0 keeps long and blank-side rows, side 1 only short rows, and any other side (2) keeps
  // every row.
  static bool SideKeeps(int side, const CombinationResult& r) {
    if (side == 1) return r.ls[0] == 'S';
    if (side == 0) return r.ls[0] == 'L' || r.ls[0] == ' ';
    return true;
  }

  test::ScopedDatabases databases_;
  std::vector<CombinationResult> written_;
};

TEST_F(ResultsListingTest, FilterTextIsWrittenAsTheQueryReadsIt) {
  ListingState state = AllResults(0);
  state.selectionKind = 0;
  state.setupIdent = 2000000 + kOneClick;
  state.sector = 11;
  // Each filter is {on, field, comparison, value}. The comparison 0 gives ">", 1 "<" and 2 "=".
  // Short rows compare the mirrored field, so field 5 reads numgain on long rows and numloss on
  // short ones.
  state.filters[0] = {1, 5, 0, 3};
  state.filters[1] = {1, 73, 1, 55.5};
  state.filters[2] = {1, 8, 2, 0};
  state.filters[3] = {1, 10, 0, 1.25};
  state.filters[4] = {1, 7, 2, 12};
  EXPECT_EQ(BuildListingFilter(state),
            ".NOT. DELETED() .AND. (str_ident = 2000002 .OR. str_ident = 3000002 .OR. str_ident = 4000002 "
            ".OR. str_ident = 1000009 ) .AND. pgp_ident = 11 .AND. (ls = 'L' .OR. ls = ' ') "
            ".AND. ((ls <> 'S' .AND. numgain > 3) .OR. (ls = 'S' .AND. numloss > 3)) "
            ".AND. ((ls <> 'S' .AND. numgain / numtrades * 100 < 55.5) .OR. (ls = 'S' .AND. numloss / "
            "numtrades * 100 "
            "< 55.5)) "
            ".AND. ((ls <> 'S' .AND. avggain = 0) .OR. (ls = 'S' .AND. avgloss = 0)) "
            ".AND. ((ls <> 'S' .AND. avgtrade > 1.25) .OR. (ls = 'S' .AND. avgtrade  * -1> 1.25)) "
            ".AND. numtrades = 12 ");

  // Each case sets only filter 2. The last case is switched off (first value 0) and leaves just
  // the deleted-row clause.
  const struct {
    ListingFilter filter;
    int side;
    const char* text;
  } cases[] = {
      {{1, 9, 1, -2},
       1,
       ".NOT. DELETED() .AND. (ls = 'S') .AND. ((ls <> 'S' .AND. avgloss * -1 < -2) .OR. (ls = 'S' "
       ".AND. avggain < -2)) "},
      {{1, 59, 0, 4.5},
       2,
       ".NOT. DELETED() .AND. ((ls <> 'S' .AND. best_trd > 4.5) .OR. (ls = 'S' .AND. worst_trd * -1 "
       "> 4.5)) "},
      {{1, 17, 0, 0.0001},
       2,
       ".NOT. DELETED() .AND. ((ls <> 'S' .AND. raw_apr > 0.0001) .OR. (ls = 'S' .AND. sh_raw_apr "
       "> 0.0001)) "},
      {{0, 17, 0, 1}, 2, ".NOT. DELETED() "},
  };
  for (const auto& c : cases) {
    ListingState s = AllResults(c.side);
    s.filters[2] = c.filter;
    EXPECT_EQ(BuildListingFilter(s), c.text);
  }
  // A plain strategy setup gives a single str_ident clause, and side 2 adds no ls clause.
  ListingState plainSetup = AllResults(2);
  plainSetup.selectionKind = 0;
  plainSetup.setupIdent = kStrategy;
  EXPECT_EQ(BuildListingFilter(plainSetup), ".NOT. DELETED() .AND. str_ident = 5 ");
}

// A sort request is a listing column index. Indexes 0 to 3 are the fixed columns, so with these
// columns index 4 is DailyROR, 5 NumWin and 6 1PortAPR.
TEST_F(ResultsListingTest, SortRequestsChooseCodesAndToggleTheOrder) {
  ListingState state = AllResults(1);
  state.columns = {28, 24, 1};  // DailyROR, NumWin, 1PortAPR
  // A request of -2 is refused with 1.
  EXPECT_EQ(ApplyListingSortRequest(state, -2), 1);
  ASSERT_EQ(ApplyListingSortRequest(state, 4), 0);
  EXPECT_EQ(state.sortCode, 17);
  EXPECT_EQ(ListingQuerySortCode(state), 48);  // the short side sorts by sh_raw_apr
  // A first request for a column sorts best first. Asking for the same column again flips reverse,
  // and -1 leaves the direction as it was.
  EXPECT_EQ(state.reverse, 0);
  ASSERT_EQ(ApplyListingSortRequest(state, 4), 0);
  EXPECT_EQ(state.reverse, 1);
  ASSERT_EQ(ApplyListingSortRequest(state, -1), 0);
  EXPECT_EQ(state.reverse, 1);
  // Index 3 is the fixed LS column, with code 86. Choosing a new column resets reverse to 0.
  ASSERT_EQ(ApplyListingSortRequest(state, 3), 0);
  EXPECT_EQ(state.sortCode, 86);
  EXPECT_EQ(state.reverse, 0);
  // An index past the seven columns falls back to kListingDefaultSort.
  ASSERT_EQ(ApplyListingSortRequest(state, 9), 0);  // no such column
  EXPECT_EQ(state.sortCode, kListingDefaultSort);
  // On the long side, the query sorts by code 17 unchanged.
  state.side = 0;
  state.sortCode = 17;
  EXPECT_EQ(ListingQuerySortCode(state), 17);
}

TEST_F(ResultsListingTest, ListedRowsMatchAPlainLoopForEachSortAndFilter) {
  auto portApr = [](const CombinationResult& r) { return r.portapr1; };
  for (const int side : {0, 1, 2}) {
    ListingState state = AllResults(side);
    state.columns = {1, 28};
    ListingRows rows;
    // The third argument is the same sort request: index 4 here is 1PortAPR, sorted best first.
    ASSERT_EQ(BuildResultsListing(state, rows, 4), 0);
    EXPECT_EQ(Listed(rows), Expected([&](const auto& r) { return SideKeeps(side, r); }, portApr, false))
        << "side " << side;
    ASSERT_EQ(BuildResultsListing(state, rows, 4), 0);  // the same header again: smallest first
    EXPECT_EQ(Listed(rows), Expected([&](const auto& r) { return SideKeeps(side, r); }, portApr, true));
    // DailyROR: the short side (and both sides) sort by sh_raw_apr on short rows that are not combined.
    ASSERT_EQ(BuildResultsListing(state, rows, 5), 0);
    // On sides 1 and 2 every row is ordered by sh_raw_apr. On side 0 no row is short, so the
    // mirror case never applies there and raw_apr decides.
    const bool shortCodes = side != 0;
    EXPECT_EQ(Listed(rows), Expected([&](const auto& r) { return SideKeeps(side, r); },
                                     [&](const CombinationResult& r) {
                                       const bool mirror = IsShort(r) && !Combined(r);
                                       if (shortCodes) return r.sh_raw_apr;
                                       return mirror ? r.sh_raw_apr : r.raw_apr;
                                     },
                                     false))
        << "side " << side;
  }

  // Filters compare the mirrored fields on short rows; a row with a blank side is a long row (the
  // long listing holds it); PctProfitable without trades reads 0.
  const struct {
    ListingFilter filter;
    std::function<bool(const CombinationResult&)> keeps;
  } filters[] = {
      {{1, 5, 0, 20}, [](const auto& r) { return (IsShort(r) ? r.numloss : r.numgain) > 20; }},
      {{1, 73, 0, 55},
       [](const auto& r) {
         // Percent profitable works on the mirrored win count. For example, 12 wins in 20 trades
         // gives 60 and is kept by "> 55"; a row without trades reads 0.
         const double pct = r.numtrades == 0 ? 0 : (IsShort(r) ? r.numloss : r.numgain) * 100.0 / r.numtrades;
         return pct > 55;
       }},
      {{1, 73, 2, 0},
       [](const auto& r) { return r.numtrades == 0 || (IsShort(r) ? r.numloss : r.numgain) == 0; }},
      {{1, 8, 0, 5}, [](const auto& r) { return IsShort(r) ? -r.avgloss > 5 : r.avggain > 5; }},
      {{1, 10, 1, -3}, [](const auto& r) { return IsShort(r) ? -r.avgtrade < -3 : r.avgtrade < -3; }},
      {{1, 7, 0, 50}, [](const auto& r) { return r.numtrades > 50; }},
  };
  // Each filter runs alone on both sides, sorted by 1PortAPR best first.
  for (const auto& f : filters) {
    ListingState state = AllResults(2);
    state.columns = {1};
    state.filters[0] = f.filter;
    ListingRows rows;
    ASSERT_EQ(BuildResultsListing(state, rows, 4), 0);
    const auto expected = Expected(f.keeps, portApr, false);
    // This makes sure the filter selects something, so that equal lists prove more than two empty
    // results.
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(Listed(rows), expected) << BuildListingFilter(state);
  }

  // A OneClick setup lists its own rows, its dynamic systems, archives and "OC: " Multi-System,
  // in one sector, at most ten rows.
  ListingState oneClick = AllResults(2);
  // The OneClick setup expands to its three kinds plus its "OC: " Multi-System, all limited to
  // sector 11.
  oneClick.selectionKind = 0;
  oneClick.setupIdent = 2000000 + kOneClick;
  oneClick.sector = 11;
  // Ten rows at most, which Expected applies after sorting.
  oneClick.maximumResults = 10;
  oneClick.columns = {1};
  ListingRows rows;
  ASSERT_EQ(BuildResultsListing(oneClick, rows, 4), 0);
  EXPECT_EQ(Listed(rows), Expected(
                              [](const auto& r) {
                                return r.pgp_ident == 11 &&
                                       (r.str_ident == 2000002 || r.str_ident == 3000002 ||
                                        r.str_ident == 4000002 || r.str_ident == 1000009);
                              },
                              portApr, false, 10));
  // A maximum of 1: the best, or reversed the worst.
  ListingState one = AllResults(2);
  // With a maximum of 1, the first request gives the best row and the repeated request the worst.
  // The cut follows the sort in both directions.
  one.maximumResults = 1;
  one.columns = {1};
  ASSERT_EQ(BuildResultsListing(one, rows, 4), 0);
  EXPECT_EQ(Listed(rows), Expected([](const auto&) { return true; }, portApr, false, 1));
  ASSERT_EQ(BuildResultsListing(one, rows, 4), 0);
  EXPECT_EQ(Listed(rows), Expected([](const auto&) { return true; }, portApr, true, 1));
}

TEST_F(ResultsListingTest, RefillReusesRowsFreesTheSurplusAndMarksAnalyses) {
  ListingState state = AllResults(2);
  state.columns = {1};
  ListingRows rows;
  ASSERT_EQ(BuildResultsListing(state, rows, 4), 0);
  ASSERT_EQ(rows.size(), written_.size());
  // The store hands existing rows back on a refill, so after the shrink below the first row is
  // still the same object.
  const ListingRow* first = rows[0].get();
  state.maximumResults = 5;
  // A finished analysis of the best row, and one still being written for the second.
  const std::string daLong = ResultsPath + Database + "/DA_Long/";
  const std::string daShort = ResultsPath + Database + "/DA_Short/";
  for (const auto& row : {rows[0].get(), rows[1].get()}) {
    const bool shortFolder = row->ls[0] == 'S' && !IsCombinedResult(row->str_ident);
    const std::string folder = (shortFolder ? daShort : daLong) + std::to_string(row->ident) + "/";
    std::filesystem::create_directories(folder);
    // A dtl.dbf file in a result's folder marks its analysis as present.
    std::ofstream(folder + "dtl.dbf") << "x";
  }
  // A "working" file beside the second row's dtl.dbf marks that analysis as unfinished, so its
  // havel2 stays blank.
  const int32_t working = rows[1]->ident;
  std::ofstream(((rows[1]->ls[0] == 'S' && !IsCombinedResult(rows[1]->str_ident)) ? daShort : daLong) +
                std::to_string(working) + "/working")
      << "x";
  // Sort request -1 keeps the current order (1PortAPR, best first), so the five rows kept are the
  // five best and rows[0] stays in place.
  ASSERT_EQ(BuildResultsListing(state, rows, -1), 0);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0].get(), first);
  EXPECT_STREQ(rows[0]->havel2, "Y");
  EXPECT_STREQ(rows[1]->havel2, "");
  // Column 0 is the "D" column, and it shows havel2.
  EXPECT_EQ(GetListingCellText(state, *rows[0], 0), "Y");
  // The memos are read when a cell first needs them.
  state.maximumResults = 10000;
  // Column 18 (the entry string) becomes listing index 5.
  state.columns = {1, 18};
  ASSERT_EQ(BuildResultsListing(state, rows, -1), 0);
  const auto one = std::find_if(rows.begin(), rows.end(), [](const auto& row) { return row->ident == 1; });
  ASSERT_NE(one, rows.end());
  // The fill does not read the memo texts.
  EXPECT_FALSE((*one)->textsRead);
  // The cell shows the entry text with the "//" note dropped and the newline folded into a space.
  // A combined setup shows "(multiple)" instead.
  EXPECT_EQ(GetListingCellText(state, **one, 5),
            IsCombinedResult((*one)->str_ident) ? "(multiple)" : "close > 1 and volume > 0");
  // After an explicit read, the row holds the stored text unchanged, note and newline included.
  ReadListingRowTexts(**one);
  EXPECT_EQ((*one)->entry_string, "close > 1 // a note\nand volume > 0");
  // The setup name comes with the row.
  for (const auto& row : rows) {
    // The fill copies the strategy name into each row of that setup.
    if (row->str_ident == kStrategy) {
      EXPECT_EQ(row->setupName, "Breakout");
    }
  }
}

// The rows of a fill share the texts of their names; each row still shows its own setup, sector
// and creator database, as a read of that row alone gives them.
TEST_F(ResultsListingTest, EveryRowOfAFillShowsTheNamesOfItsOwnResult) {
  ListingState state = AllResults(2);
  ListingRows rows;
  ASSERT_EQ(BuildResultsListing(state, rows, -1), 0);
  ASSERT_EQ(rows.size(), written_.size());
  std::set<std::string> setups, sectors;
  // One reader under one lock reads each result on its own, as a single-row read would.
  ResultReader reader;
  DatabaseLockGuard lock;
  auto alone = std::make_unique<CombinationResult>();
  for (const auto& row : rows) {
    *alone = CombinationResult{};
    alone->ident = row->ident;
    ASSERT_EQ(ReadResultRow(nullptr, reader, *alone, nullptr), 0);
    EXPECT_EQ(row->setupName, FixedText(alone->setupName)) << row->ident;
    EXPECT_EQ(row->sectorName, FixedText(alone->sectorName)) << row->ident;
    EXPECT_EQ(row->creatorName, FixedText(alone->databaseName)) << row->ident;
    setups.insert(row->setupName.str());
    sectors.insert(row->sectorName.str());
  }
  // The reader is closed only after the loop, while the lock is still held.
  CloseResultReader(nullptr, reader, nullptr);
  // The fill met several names of each kind.
  EXPECT_GE(setups.size(), 4u);
  EXPECT_GE(sectors.size(), 2u);
}

TEST_F(ResultsListingTest, FilterLongerThanTheOldCutStillSelects) {
  ListingState state = AllResults(2);
  state.columns = {1};
  // Filters 0 to 3 require percent profitable above a tiny value, which amounts to at least one
  // win. Filter 4 is then replaced by wins < 3.
  for (int i = 0; i < 5; ++i) state.filters[static_cast<size_t>(i)] = {1, 73, 0, 0.000001 * (i + 1)};
  state.filters[4] = {1, 5, 1, 3};
  // The assertion makes sure the filter text really exceeds 499 characters before it is used in
  // the query.
  ASSERT_GT(BuildListingFilter(state).size(), 499u);
  ListingRows rows;
  ASSERT_EQ(BuildResultsListing(state, rows, 4), 0);
  EXPECT_EQ(Listed(rows), Expected(
                              [](const auto& r) {
                                // Rows without trades fail the percent filters and are left out.
                                if (r.numtrades == 0) return false;  // a blank side is long
                                const int32_t wins = IsShort(r) ? r.numloss : r.numgain;
                                return wins > 0 && wins < 3;
                              },
                              [](const auto& r) { return r.portapr1; }, false));
}

// ---- Cells ----

TEST(ResultsListingCells, EveryRuleOfTheColumnTable) {
  setenv("TZ", "America/New_York", 1);
  tzset();
  // The currency symbol affects cells 49 and 50 and is cleared again at the end of the test.
  ChangeSystemValues([](SystemValues& v) { v.CurrencySymbol = "$"; });
  ListingRow l;
  l.ident = 41;
  l.str_ident = 5;
  CopyFixedText(l.ls, "L");
  l.portapr1 = 12.345;
  l.portapr20 = -3;
  l.days = 7;
  l.avggain = 4.5;
  l.avgloss = -2.25;
  l.avgtrade = 1.5;
  l.best_trd = 9;
  l.worst_trd = -6;
  l.numgain = 3;
  l.numloss = 1;
  l.numtrades = 4;
  l.gaindays = 20;
  l.lossdays = 10;
  l.gainend = 2;
  l.lossend = 1;
  l.raw_apr = 0.12345;
  l.sh_raw_apr = 0.5;
  l.first_date = YmdToDayNumber(3, 9, 2021);
  l.run_date = YmdToDayNumber(7, 4, 2022);
  l.run_time = 3 * 3600 + 5;  // 03:00:05 universal is 23:00:05 the day before in New York
  l.itr_speed = 1500;
  l.setupName = "AR:Breakout";
  l.rmv_worst = 3;
  l.sectorName = "Energy";
  l.creatorName = "results";
  l.entry_string = "close > ma(close, 5) // rising\nand volume > 0";
  l.rank = ">roc(close, 3)";
  // This writes a limit price of ref(open, 1) and a stop price of ref(high,1) into conditions,
  // which cells 45 and 46 show.
  ASSERT_EQ(FormatOrderTypes(l.conditions, "ref(open, 1)", "ref(high,1)", 1, 2), 0);
  l.grade = 55;
  l.zratio = 0;
  l.equityamt = 1234567.5;
  l.entrycomm = 5;
  l.commtype = 1;
  l.spreadsize = 0.01;
  l.crspread = 2.6;
  l.fxmargin = 50;
  l.run_pct = 80;
  CopyFixedText(l.use_first, "Y");
  // The short copy shows mirrored values. For example, cell 7 reads avgloss as 2.25%, cell 9
  // negates avgtrade to -1.50%, and cell 33 gives 1 of 4 trades = 25.00% instead of 3 of 4 =
  // 75.00%.
  ListingRow s = l;
  CopyFixedText(s.ls, "S");
  // 1000004 is a combined setup, so its text cells (18, 27, 39, 40, 43, 45, 46) read "(multiple)".
  ListingRow multi = l;
  multi.str_ident = 1000004;

  // Listing index 4 + k shows numbers[k]. For example, 4 + 10 is column 20 (first date) and 4 + 33
  // is column 47 (zratio).
  const std::vector<int32_t> numbers = {1,  5,  6,  7,  8,  9,  10, 12, 17, 18, 20, 22, 23, 24,
                                        25, 26, 27, 28, 29, 30, 31, 33, 34, 35, 36, 37, 38, 39,
                                        40, 43, 44, 45, 46, 47, 48, 49, 50, 52, 53, 57, 68, 70};
  ListingState state;
  state.columns = numbers;
  const struct {
    int32_t number;
    const char *longText, *shortText, *multiText;
  } cells[] = {
      {1, "12.35%", "12.35%", "12.35%"},
      {5, "-3.00%", "-3.00%", "-3.00%"},
      {6, "7", "7", "7"},
      {7, "4.50%", "2.25%", "4.50%"},
      {8, "2.25%", "4.50%", "2.25%"},
      {9, "1.50%", "-1.50%", "1.50%"},
      {10, "9.00%", "6.00%", "9.00%"},
      {12, "results", "results", "results"},
      {17, "0", "0", "0"},
      {18, "close > ma(close, 5) and volume > 0", "close > ma(close, 5) and volume > 0", "(multiple)"},
      {20, "03/09/21", "03/09/21", "03/09/21"},
      {22, "10", "20", "10"},
      {23, "1", "2", "1"},
      {24, "3", "1", "3"},
      {25, "1", "3", "1"},
      {26, "4", "4", "4"},
      {27, "Energy", "Energy", "(multiple)"},
      {28, "0.1235%", "0.5000%", "0.1235%"},
      {29, "07/03/22 23:00:05", "07/03/22 23:00:05", "07/03/22 23:00:05"},
      {30, "1.50", "1.50", "1.50"},
      {31, "AR3:Breakout", "AR3:Breakout", "AR3:Breakout"},
      {33, "75.00%", "25.00%", "75.00%"},
      {34, "20", "10", "20"},
      {35, "2", "1", "2"},
      {36, "-6.00%", "-9.00%", "-6.00%"},
      {37, "80%", "80%", "80%"},
      {38, "41", "41", "41"},
      {39, "Y", "Y", "(multiple)"},
      {40, "", "", "(multiple)"},
      {43, "roc(close, 3)", "roc(close, 3)", "(multiple)"},
      {44, "55.000000%", "55.000000%", "55.000000%"},
      {45, "Limit: ref(open, 1)", "Limit: ref(open, 1)", "(multiple)"},
      {46, "Stop: ref(high,1)", "Stop: ref(high,1)", "(multiple)"},
      {47, "NA", "NA", "NA"},
      {48, "TradeAmts", "TradeAmts", "TradeAmts"},
      {49, "$1,234,567.50", "$1,234,567.50", "$1,234,567.50"},
      {50, "$5.00", "$5.00", "$5.00"},
      {52, "PerShare", "PerShare", "PerShare"},
      {53, "0.0100", "0.0100", "0.0100"},
      {57, "PerTrade", "PerTrade", "PerTrade"},
      {68, "3", "3", "3"},
      {70, "50%", "50%", "50%"},
  };
  for (const auto& c : cells) {
    // The first four listing columns are fixed, which is why the number's position is offset by 4.
    const int column =
        4 + static_cast<int>(std::find(numbers.begin(), numbers.end(), c.number) - numbers.begin());
    EXPECT_EQ(GetListingCellText(state, l, column), c.longText) << c.number;
    EXPECT_EQ(GetListingCellText(state, s, column), c.shortText) << c.number;
    EXPECT_EQ(GetListingCellText(state, multi, column), c.multiText) << c.number;
  }
  // Column 3 shows the side letter.
  EXPECT_EQ(GetListingCellText(state, l, 3), "L");
  // An index past the last column yields an empty text.
  EXPECT_EQ(GetListingCellText(state, l, 4 + static_cast<int>(numbers.size())), "");

  // Day-first dates; no trades reads 0%; zratio with a value.
  DayFirstDates = 1;
  EXPECT_EQ(GetListingCellText(state, l, 4 + 10), "09/03/21");
  DayFirstDates = 0;
  l.numtrades = 0;
  l.zratio = 1.5;
  // Index 4 + 21 is column 33 (percent profitable), which reads 0.00% with no trades instead of
  // dividing by zero.
  EXPECT_EQ(GetListingCellText(state, l, 4 + 21), "0.00%");
  // Index 4 + 33 is zratio. A zero value showed "NA"; 1.5 shows with six decimals.
  EXPECT_EQ(GetListingCellText(state, l, 4 + 33), "1.500000");
  l.first_date = 0;
  // A first date of 0 shows as empty.
  EXPECT_EQ(GetListingCellText(state, l, 4 + 10), "");

  // A 300-character text shows as 252 characters and "...".
  l.entry_string = std::string(300, 'x');
  // Index 4 + 9 is the entry string: 300 characters are cut to 252, with "..." appended.
  EXPECT_EQ(GetListingCellText(state, l, 4 + 9), std::string(252, 'x') + "...");
  // ListingCellText itself does not cut a 255-character text; it only appends the percent sign.
  EXPECT_EQ(ListingCellText(std::string(255, 'y'), kCellPercent), std::string(255, 'y') + "%");
  // The symbol is cleared so later tests see no "$".
  ChangeSystemValues([](SystemValues& v) { v.CurrencySymbol.clear(); });
}

TEST(ResultsListingCells, ColumnsWidthsAndTitle) {
  // Widths scale by dpi / 96 and keep their sign. For example, 22 at 144 gives 33, and -40 at 120
  // gives -50.
  EXPECT_EQ(ListingColumnPixels(-40, 120), -50);
  EXPECT_EQ(ListingColumnPixels(100, 96), 100);
  EXPECT_EQ(ListingColumnPixels(22, 144), 33);
  ListingState state;
  state.side = 2;
  state.description = "All Results";
  // The title prefix depends on the side, followed by the description.
  EXPECT_EQ(ListingTitle(state), "Long and Short Positions: All Results");
  state.side = 1;
  EXPECT_EQ(ListingTitle(state), "Short Positions: All Results");
  state.columns = {1, 31, 28};
  const auto columns = ListingColumnsOf(state);
  // Three chosen columns plus the four fixed ones make seven.
  ASSERT_EQ(columns.size(), 7u);
  EXPECT_EQ(columns[0].header, "D");
  EXPECT_EQ(columns[0].width, 22);
  EXPECT_EQ(columns[3].header, "LS");
  EXPECT_EQ(columns[4].header, "1PortAPR");
  // Numeric columns are right-aligned and text columns such as Strategy are not.
  EXPECT_TRUE(columns[4].rightAligned);
  EXPECT_EQ(columns[5].header, "Strategy");
  EXPECT_FALSE(columns[5].rightAligned);
  // Listing index 6 is the third chosen column (28), and a fixed index such as 3 maps to 0.
  EXPECT_EQ(ListingColumnNumber(state, 6), 28);
  EXPECT_EQ(ListingColumnNumber(state, 3), 0);
}

}  // namespace
}  // namespace mv
