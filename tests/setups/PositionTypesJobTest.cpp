// The Position Types of the Trade Settings decide the side of the runs: the choice is saved by
// the dialog's own save, the runs are queued and run by the controller, and the rows and trades
// they write are read back. The securities rise every day, so that every long trade gains and
// every short trade loses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "QueuedRunFixture.h"
#include "core/FixedText.h"
#include "core/JobControl.h"
#include "db/RecordOps.h"
#include "db/Settings.h"
#include "db/TableRows.h"
#include "prices/PriceFile.h"
#include "run/ResultsTestSupport.h"
#include "run/SearchRun.h"
#include "run/StrategyRunJob.h"
#include "run/SymbolLists.h"
#include "run/TradeSettings.h"
#include "run/TradeSettingsForm.h"
#include "setups/StrategyBuilder.h"

namespace mv {
namespace {

using test::Text;

constexpr int32_t kPositionsFirstDate = 20180102;
constexpr int kPositionsBars = 160;
constexpr int32_t kPositionsSector = 30;
constexpr int32_t kSymbols = 3;
constexpr int32_t kStrategy = 7;

// Security `ident` rising by `rate` every bar: each bar opens above the close before it.
void AddRisingSymbol(int32_t ident, double rate) {
  std::vector<Prices> bars(kPositionsBars);
  const DayNumber first = DateIntToDayNumber(kPositionsFirstDate);
  for (int i = 0; i < kPositionsBars; ++i) {
    Prices& b = bars[static_cast<size_t>(i)];
    b.date = DayNumberToDateInt(first + i);
    b.open = std::round(40.0 * std::pow(1 + rate, 2 * i) * 100) / 100;
    b.close = std::round(40.0 * std::pow(1 + rate, 2 * i + 1) * 100) / 100;
    b.low = b.open - 0.01;
    b.high = b.close + 0.01;
    b.volume = 10000;
  }
  const std::string name = "R" + std::to_string(ident);
  ASSERT_EQ(WritePriceFile(nullptr, ident, name, bars.data(), kPositionsBars, 0), 0);
  SecurityRecord r{};
  r.ident = ident;
  Text(r.symbol, name.c_str());
  r.category = 1;
  r.exchange = 1;
  r.firstdate = bars.front().date;
  r.lastdate = bars.back().date;
  test::Put(SecuritiesDb, r);
}

// The trades the run handed to the results loop.
struct SeenTrades {
  size_t total = 0;
  size_t flaggedShort = 0;
  size_t againstSide = 0;  // a return or side letter that does not fit the trade's side
};

class PositionTypesJobTest : public test::QueuedRunFixture {
 protected:
  void SetUp() override {
    SetUpQueuedRuns(0, kPositionsBars, kPositionsFirstDate, "RunStrategyJob", RunStrategyJob);
    std::string members;
    for (int32_t i = 1; i <= kSymbols; ++i) {
      AddRisingSymbol(i, 0.002 * i);
      members += (i > 1 ? "," : "") + std::to_string(i);
    }
    AddSector(SecuritiesDb, kPositionsSector, "Risers");
    AddSector(SystemDb, kPositionsSector, "Risers");
    SectorMemberBlock block{};
    block.ident = kPositionsSector;
    block.ident_seq = 1;
    Text(block.sym_idents, members.c_str());
    test::Put(SecuritiesDb, block);
    // The Database Filter that an AutoSearch switches on after 25 combinations would bypass the
    // rows of losing sides: it counts as switched on already.
    EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_FILTER_NOTICE_DONE, 0, 1), 0);
    // Every trade is flagged with its side as the run hands it to the results loop.
    SetSearchRunTradeListener([this](const DayTradeStore& store, const CombinationWorkList&) {
      std::lock_guard<std::mutex> lock(tradesLock_);
      for (int32_t slot = store.NextSlot(0); slot < kDaySlotCount; slot = store.NextSlot(slot + 1)) {
        const DaySlot* day = store.Slot(slot);
        if (!day) continue;
        for (const auto& trade : day->trades) {
          ++trades_.total;
          trades_.flaggedShort += trade->IsShort != 0;
          // On rising prices a long trade gains and a short one loses.
          const bool gained = trade->TradeReturn > 0;
          trades_.againstSide += gained == (trade->IsShort != 0);
          trades_.againstSide +=
              (FixedText(trade->Detail.ls) == std::string_view("S")) != (trade->IsShort != 0);
        }
      }
    });
  }
  void TearDown() override {
    SetSearchRunTradeListener({});
    QueuedRunFixture::TearDown();
  }

  // The user opens the Trade Settings, chooses a Position Types button and presses OK.
  void ChoosePositionTypes(int32_t choice) {
    TradeSettingsEntries entries = ReadTradeSettingsEntries(&ResultsDb, CurrentTradeSettings);
    entries.filters.positionTypes = choice;
    const TradeSettingsRefusal refusal =
        SaveTradeSettingsEntries(&ResultsDb, entries, SymbolInSecurities, CurrentTradeSettings);
    ASSERT_TRUE(refusal.Passed()) << refusal.title << ": " << refusal.text;
    ASSERT_EQ(GetSettingInt(&ResultsDb, SETTING_POSITION_SIDE, 0), choice);
  }

  // A run over the risers queued as Run Combinations queues it: the strategy when `autoSearch`
  // is 0, else that AutoSearch setup.
  void RunQueuedSetup(const char* name, int32_t autoSearch = 0) {
    StrategyJobRequest job;
    job.name = name;
    job.setupKind = autoSearch ? RUN_AUTOSEARCH : RUN_STRATEGY;
    job.setupIdent = autoSearch ? autoSearch : kStrategy;
    job.autoSearchIdent = autoSearch;
    job.sectorIdent = kPositionsSector;
    job.sectorName = "Risers";
    job.utilization = 100;
    job.lastField = 1;
    RunQueued(job);
  }
  void RunQueuedStrategy() { RunQueuedSetup("Rising"); }
  void RunQueuedAutoSearch(int32_t ident, const char* name) { RunQueuedSetup(name, ident); }

  // An AutoSearch of one Always primary rule of `objective` with 28 values of its variable:
  // in on day @k of each month, out the day after.
  void OnePrimaryAutoSearch(int32_t ident, const char* name, int32_t objective) {
    AutoSearch(ident, name);
    StoreAutoSearch();
    AddRuleLinked(ident,
                  {.ident = ident * 10,
                   .name = name,
                   .type = 0,
                   .objective = objective,
                   .entry = "dayofmonth() = @k",
                   .exit = "dayofmonth() <> @k",
                   .variables = "@k,1,28,1"},
                  2);
  }

  void ClearRows() {
    LocalTableHandle local(&ResultsDb);
    std::string error;
    ASSERT_EQ(cbempty(nullptr, &local.handle, TABLE_ITR, &error), 0) << error;
  }
  SeenTrades Trades() {
    std::lock_guard<std::mutex> lock(tradesLock_);
    return trades_;
  }
  void ForgetTrades() {
    std::lock_guard<std::mutex> lock(tradesLock_);
    trades_ = {};
  }

  std::mutex tradesLock_;
  SeenTrades trades_;
};

// The rows written per side. On the rising prices every long trade gains and every short one
// loses; a short row is stored mirrored (the way the listing and the filters read it: its
// winning trades in the loss count, its average trade negated), so every row, long or short,
// holds only "gains" and a positive average.
struct RowSides {
  size_t longRows = 0;
  size_t shortRows = 0;
};
RowSides CheckRows(const std::vector<CombinationResult>& rows) {
  RowSides sides;
  for (const CombinationResult& row : rows) {
    const std::string side(FixedText(row.ls));
    SCOPED_TRACE(side + " " + std::string(FixedText(row.variables)));
    EXPECT_TRUE(side == "L" || side == "S");
    (side == "S" ? sides.shortRows : sides.longRows) += 1;
    EXPECT_GT(row.numtrades, 0);
    EXPECT_EQ(row.numloss, 0);
    EXPECT_EQ(row.numgain, row.numtrades);
    EXPECT_GT(row.avgtrade, 0);
  }
  return sides;
}

TEST_F(PositionTypesJobTest, TheSideChosenInTheTradeSettingsIsTheSideTheStrategyRuns) {
  test::PutStrategy("Rising", kStrategy, "close > 0", "close > 0", "");
  struct Case {
    int32_t choice;
    size_t longRows, shortRows;
  } cases[] = {
      {POSITION_TYPES_SHORT, 0, 1},
      {POSITION_TYPES_BOTH, 1, 1},
      {POSITION_TYPES_LONG, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.choice);
    ClearRows();
    ForgetTrades();
    ChoosePositionTypes(c.choice);
    const size_t before = Completions("Rising");
    RunQueuedStrategy();
    ASSERT_EQ(Completions("Rising"), before + 1);
    const RowSides sides = CheckRows(test::StoredResultRows());
    EXPECT_EQ(sides.longRows, c.longRows);
    EXPECT_EQ(sides.shortRows, c.shortRows);
    const SeenTrades seen = Trades();
    EXPECT_GT(seen.total, 0u);
    EXPECT_EQ(seen.flaggedShort, c.longRows == 0 ? seen.total : c.shortRows == 0 ? 0 : seen.total / 2);
    EXPECT_EQ(seen.againstSide, 0u);
  }
}

TEST_F(PositionTypesJobTest, AnAutoSearchDrawsOnlyTheSidesTheTradeSettingsAndItsRulesAllow) {
  OnePrimaryAutoSearch(5, "Either", 2);
  OnePrimaryAutoSearch(6, "Longs", 0);
  // Rows of a side drawn at random: some, but the search may end before it has found them all
  // (a request keeps the side of its first candidate).
  constexpr size_t kSome = SIZE_MAX;
  struct Case {
    int32_t setup;
    const char* name;
    int32_t choice;
    size_t longRows, shortRows;
  } cases[] = {
      // The setup's rule serves both sides: the Trade Settings decide.
      {5, "Either", POSITION_TYPES_LONG, 28, 0},
      {5, "Either", POSITION_TYPES_SHORT, 0, 28},
      {5, "Either", POSITION_TYPES_BOTH, kSome, kSome},
      // Only long rules: both sides chosen, every combination is long, and all are found.
      {6, "Longs", POSITION_TYPES_BOTH, 28, 0},
  };
  const auto expectRows = [](size_t rows, size_t expected) {
    if (expected == kSome) {
      EXPECT_GT(rows, 0u);
      EXPECT_LE(rows, 28u);
    } else {
      EXPECT_EQ(rows, expected);
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.choice));
    ClearRows();
    ForgetTrades();
    ChoosePositionTypes(c.choice);
    const size_t before = Completions(c.name);
    RunQueuedAutoSearch(c.setup, c.name);
    ASSERT_EQ(Completions(c.name), before + 1);
    const RowSides sides = CheckRows(test::StoredResultRows());
    expectRows(sides.longRows, c.longRows);
    expectRows(sides.shortRows, c.shortRows);
    const SeenTrades seen = Trades();
    EXPECT_GT(seen.total, 0u);
    EXPECT_EQ(seen.againstSide, 0u);
    if (c.shortRows == 0) {
      EXPECT_EQ(seen.flaggedShort, 0u);
    }
    if (c.longRows == 0) {
      EXPECT_EQ(seen.flaggedShort, seen.total);
    }
  }
}

// A search that cannot build a single strategy ends its job with an error naming why, and
// writes no row: no primary rule, Always or Random, serves the side the Trade Settings ask for,
// or none of the setup's candidates compiles.
TEST_F(PositionTypesJobTest, AnAutoSearchThatCannotBuildItsStringsEndsTheJobWithAnError) {
  OnePrimaryAutoSearch(6, "Longs", 0);
  AutoSearch(7, "RandomLongs");
  StoreAutoSearch();
  AddRuleLinked(7, {.ident = 71, .name = "RL1", .type = 0, .objective = 0, .entry = "close > 0", .exit = "close > 0"},
                1);
  AddRuleLinked(7, {.ident = 72, .name = "RL2", .type = 0, .objective = 0, .entry = "open > 0", .exit = "open > 0"},
                1);
  AutoSearch(8, "Broken");
  StoreAutoSearch();
  AddRuleLinked(8, {.ident = 81, .name = "Bad", .type = 0, .objective = 2, .entry = "nosuchformula(close) > 0",
                    .exit = "close > 0"},
                2);
  struct Case {
    int32_t setup;
    const char* name;
    int32_t choice;
    std::string errorStart;  // the job's error text begins so
  } cases[] = {
      {6, "Longs", POSITION_TYPES_SHORT, "Failed on create of entry and exit strings: No Primary Trading Rules were "
                                         "found for Short Strategies in AutoSearch 'Longs'. Unable to create Entry "
                                         "and Exit Strings."},
      {7, "RandomLongs", POSITION_TYPES_SHORT,
       "Failed on create of entry and exit strings: No Primary Trading Rules were found for Short Strategies in "
       "AutoSearch 'RandomLongs'. Unable to create Entry and Exit Strings."},
      {8, "Broken", POSITION_TYPES_BOTH, "Failed on create of entry and exit strings: Error found in AutoSearch 'Broken': "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearRows();
    ChoosePositionTypes(c.choice);
    RunQueuedAutoSearch(c.setup, c.name);
    EXPECT_EQ(Completions(c.name), 0u);
    size_t errors = 0;
    const std::string prefix = "Error in processing for " + std::string(c.name) + ": " + c.errorStart;
    for (const auto& e : events_.Events()) {
      if (e.text.rfind(prefix, 0) != 0) continue;
      ++errors;
      // The compiler's own message follows, then where to look.
      if (c.setup == 8) {
        EXPECT_GT(e.text.size(), prefix.size() + 2) << e.text;
        EXPECT_NE(e.text.find("See the Setups->AutoSearch Setups menu to verify its Trading Rules."),
                  std::string::npos)
            << e.text;
      }
    }
    EXPECT_EQ(errors, 1u);
    EXPECT_TRUE(test::StoredResultRows().empty());
  }
}

}  // namespace
}  // namespace mv
