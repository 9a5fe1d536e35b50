// An AutoSearch end to end: queued as a type-1 job, run by the controller through the search
// run and the combination builder over generated price files of one sector, until the builder
// finds every combination of its rules stored.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QueuedRunFixture.h"
#include "core/JobControl.h"
#include "db/CombinationCounts.h"
#include "db/Settings.h"
#include "jobs/JobBodies.h"
#include "jobs/JobsFixture.h"
#include "run/GeneratedSymbols.h"
#include "run/ResultsTestSupport.h"
#include "run/SymbolLists.h"
#include "run/SearchRun.h"
#include "run/StrategyRunJob.h"
#include "run/TradeSettings.h"
#include "run/TradeSettingsForm.h"
#include "setups/CombinationStrings.h"
#include "setups/StrategyBuilder.h"
#include "support/TestDataFolder.h"

namespace mv {
namespace {

using test::Text;

constexpr int32_t kFirstDate = 20150102;
constexpr int kBars = 750;
constexpr int32_t kSector = 30;

class AutoSearchJobTest : public test::QueuedRunFixture {
 protected:
  void SetUp() override {
    SetUpQueuedRuns(20, kBars, kFirstDate, "RunStrategyJob", RunStrategyJob);
    std::string members;
    for (int32_t i = 1; i <= 20; ++i) members += (i > 1 ? "," : "") + std::to_string(i);
    AddSector(SecuritiesDb, kSector, "Tech");
    AddSector(SystemDb, kSector, "Tech");
    SectorMemberBlock block{};
    block.ident = kSector;
    block.ident_seq = 1;
    Text(block.sym_idents, members.c_str());
    test::Put(SecuritiesDb, block);
    EXPECT_EQ(PutSettingInt(&ResultsDb, SETTING_POSITION_SIDE, 0, POSITION_TYPES_LONG), 0);
  }

  // Queues the AutoSearch and lets the controller run it to its end.
  void RunQueuedSearch() {
    StrategyJobRequest job;
    job.name = "Trend";
    job.setupKind = RUN_AUTOSEARCH;
    job.setupIdent = 5;
    job.autoSearchIdent = 5;
    job.sectorIdent = kSector;
    job.sectorName = "Tech";
    job.utilization = 100;
    job.lastField = 1;
    RunQueued(job);
  }
  size_t Completions() { return QueuedRunFixture::Completions("Trend"); }
};

TEST_F(AutoSearchJobTest, AQueuedAutoSearchStoresEveryCombinationOnceAndASecondRunAddsNone) {
  AutoSearchSetup& s = AutoSearch(5, "Trend");
  s.entry_min = 0;
  s.entry_max = 2;
  StoreAutoSearch();
  AddRuleLinked(5, {.ident = 1, .name = "Above Average", .type = 0, .entry = "close > mov(close,@len,s)",
                    .exit = "close < mov(close,@len,s)", .variables = "@len,10,30,10"},
                2);
  const char* supporting[][2] = {{"Rising", "close > ref(close,1)"}, {"Busy", "volume > 1500"}, {"Wide", "high > low"}};
  for (int32_t i = 0; i < 3; ++i) {
    AddRuleLinked(5, {.ident = 2 + i, .name = supporting[i][0], .type = 1, .entry = supporting[i][1]}, 1);
  }

  RunQueuedSearch();
  ASSERT_EQ(Completions(), 1u);

  // The combinations the rules allow: each value of @len, with no, one or two of the three
  // supporting entries, joined in the order of their texts.
  const std::string primary = RuleMarker(0, NameIdentOf("Above Average"));
  std::vector<std::string> parts;  // in text order: "(close > ...", "(high > ...", "(volume > ..."
  for (int i : {0, 2, 1}) parts.push_back(RuleMarker(1, NameIdentOf(supporting[i][0])) + "(" + supporting[i][1] + ")");
  std::set<std::string> expected;
  for (int len : {10, 20, 30}) {
    const std::string head = primary + "(close > mov(close," + std::to_string(len) + ",s))";
    const std::string sep = " and\r\n\r\n";
    expected.insert(head);
    for (size_t a = 0; a < 3; ++a) {
      expected.insert(head + sep + parts[a]);
      for (size_t b = a + 1; b < 3; ++b) expected.insert(head + sep + parts[a] + sep + parts[b]);
    }
  }
  ASSERT_EQ(expected.size(), 21u);

  const auto rows = test::StoredResultRows();
  std::set<std::string> entries;
  for (const CombinationResult& row : rows) {
    EXPECT_EQ(row.str_ident, -5);
    EXPECT_EQ(row.pgp_ident, kSector);
    EXPECT_STREQ(row.ls, "L");
    const std::string len(row.variables);
    EXPECT_EQ(std::string(row.exit_string), primary + "(close < mov(close," + len + ",s))");
    EXPECT_NE(std::string(row.entry_string).find("mov(close," + len + ",s)"), std::string::npos);
    EXPECT_EQ(std::string(row.conditions), "00\f0ref(open, 1)\f0ref(open, 1)");
    entries.insert(row.entry_string);
  }
  EXPECT_EQ(rows.size(), 21u);
  EXPECT_EQ(entries, expected);

  // Run again: every combination is found stored, the job ends complete and adds no row.
  RunQueuedSearch();
  EXPECT_EQ(Completions(), 2u);
  EXPECT_EQ(test::StoredResultRows().size(), 21u);
}

}  // namespace
}  // namespace mv
