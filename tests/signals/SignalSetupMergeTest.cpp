// Merging signal setups and making a Multi-System of a setup, on real tables: the planned rows,
// the rows stored, row by row, and the undo of a write that fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ScopedDatabases.h"
#include "core/FixedText.h"
#include "db/DatabaseLock.h"
#include "db/TableRows.h"
#include "signals/SignalSetupMerge.h"
#include "signals/SignalSetups.h"
#include "support/TestDataFolder.h"

namespace mv::test {
namespace {

// Every text field includes the system's name, so a copied row can be traced to its source. The
// cond text keeps its "\f" separators, so they must come through a copy unchanged.
SignalSystem MergeSystem(const char* name, int32_t sector, int32_t priority, int32_t shortpos, const char* useFirst) {
  SignalSystem s{};
  CopyFixedText(s.name, name);
  s.pgp_ident = sector;
  s.priority = priority;
  s.shortpos = shortpos;
  CopyFixedText(s.use_first, useFirst);
  CopyFixedText(s.entry_str, std::string("entry of ") + name);
  CopyFixedText(s.exit_str, std::string("exit of ") + name);
  CopyFixedText(s.rank, std::string("<rank of ") + name);
  CopyFixedText(s.cond, std::string("00\f1ref(low, 1)\f0ref(open, 1) ") + name);
  return s;
}

// Every row of one system-database table is copied out of a single reused buffer, under the
// database lock.
template <class Record>
std::vector<Record> AllRows(TableType type) {
  auto row = std::make_unique<Record>();
  std::vector<Record> out;
  DatabaseLockGuard lock;
  ForEachTableRow(&SystemDb, type, row.get(), [&] {
    out.push_back(*row);
    return true;
  });
  return out;
}

class SignalSetupMergeTables : public ::testing::Test {
 protected:
  // The strategy and Multi-System tables are created as well, since making a Multi-System writes
  // to them.
  void SetUp() override {
    for (TableType t : {TABLE_CFG, TABLE_SIG, TABLE_SGS, TABLE_EML, TABLE_SGE, TABLE_SCH, TABLE_STR, TABLE_MUL,
                        TABLE_MU2}) {
      Create(SystemDb, t);
    }
  }
  // The setup is zeroed first, so only the fields set here hold values. EXPECT rather than ASSERT
  // lets the ident be returned even when the insert or the systems write fails.
  static int32_t AddMergeSetup(const char* name, const std::vector<SignalSystem>& systems, int32_t symreuse = 0,
                               int32_t maxpos = 0) {
    auto s = std::make_unique<SignalSetup>();
    std::memset(s.get(), 0, sizeof *s);
    CopyFixedText(s->name, name);
    CopyFixedText(s->buy_sell, "7");
    s->daystokeep = 5;
    s->portsize = 10;
    s->symreuse = symreuse;
    s->maxpos = maxpos;
    EXPECT_TRUE(InsertSignalSetup(*s).Passed());
    EXPECT_TRUE(ReplaceSignalSystems(s->ident, systems).Passed());
    return s->ident;
  }
  ScopedDatabases databases_;
};

// The checks run in order: the source choice, then the setup to merge with, then the merge onto
// itself.
TEST_F(SignalSetupMergeTables, MergeChecks) {
  EXPECT_EQ(CheckSignalMerge(0, "", 2, "B").text, "No items are currently selected to merge.");
  EXPECT_EQ(CheckSignalMerge(0, "", 2, "B").field, kMergeSourceItem);
  EXPECT_EQ(CheckSignalMerge(1, "A", 0, "").text, "A Setup to Merge With is required.");
  EXPECT_EQ(CheckSignalMerge(1, "A", 0, "").title, "No Items");
  EXPECT_EQ(CheckSignalMerge(1, "A", 1, "A").text, "A Setup cannot be merged to itself.");
  EXPECT_EQ(CheckSignalMerge(1, "A", 1, "A").title, "Invalid Merge With");
  EXPECT_TRUE(CheckSignalMerge(1, "A", 2, "a").Passed());
}

TEST_F(SignalSetupMergeTables, MergedSystemsJoinTheTargetUnderUniqueNames) {
  TestDataFolder data;
  // The target already holds "Swing" and "Swing #1" in sector 4, so a new name there must start at
  // #2.
  const int32_t target = AddMergeSetup("Target", {MergeSystem("Swing", 4, 5, 0, "1"), MergeSystem("Swing #1", 4, 6, 0, "")});
  const int32_t source =
      AddMergeSetup("Source", {MergeSystem("SWING", 4, 7, 1, "1"), MergeSystem("Swing", 9, 8, 0, ""),
                               MergeSystem("Trend", 4, 9, 0, ""), MergeSystem("swing", 0, 3, 0, "")});
  // Row by row: a name taken in its sector gets the next free number; another sector or a
  // free name keeps its name; every field but the owner and the name is copied.
  const std::vector<SignalSystem> sourceRows = LoadSignalSystems(source);
  // Planning only builds rows and writes nothing; each planned row takes the target's ident as its
  // owner.
  const std::vector<SignalSystem> plan = PlanSignalMerge(sourceRows, LoadSignalSystems(target), target);
  ASSERT_EQ(plan.size(), 4u);
  // "SWING" clashes with "Swing" without case in sector 4, and #1 is taken, so it becomes "SWING
  // #2" and keeps its own case. The same name in sectors 9 and 0 is free.
  const std::vector<std::pair<int32_t, std::string>> expected = {{4, "SWING #2"}, {9, "Swing"}, {4, "Trend"}, {0, "swing"}};
  for (size_t i = 0; i < plan.size(); ++i) {
    EXPECT_EQ(plan[i].sig_ident, target);
    EXPECT_EQ(plan[i].pgp_ident, expected[i].first);
    EXPECT_STREQ(plan[i].name, expected[i].second.c_str());
    EXPECT_EQ(plan[i].priority, sourceRows[i].priority);
    EXPECT_STREQ(plan[i].cond, sourceRows[i].cond);
  }
  // With false the source setup and its four systems stay; only the target gains rows, making six.
  ASSERT_TRUE(MergeSignalSetups(source, target, false).Passed());
  EXPECT_EQ(LoadSignalSystems(target).size(), 6u);
  EXPECT_EQ(LoadSignalSystems(source).size(), 4u);
  // Merging the same setup again numbers on.
  ASSERT_TRUE(MergeSignalSetups(source, target, true).Passed());
  std::vector<std::string> names;
  for (const SignalSystem& s : LoadSignalSystems(target)) {
    if (s.pgp_ident == 4) names.push_back(s.name);
  }
  std::sort(names.begin(), names.end());
  // The second copy of "SWING" skips the taken #2 and gets #3, and "Trend" now clashes and gets
  // #1.
  EXPECT_EQ(names, (std::vector<std::string>{"SWING #2", "SWING #3", "Swing", "Swing #1", "Trend", "Trend #1"}));
  // The merged setup is gone with its systems.
  EXPECT_FALSE(LoadSignalSetup(source));
  EXPECT_TRUE(LoadSignalSystems(source).empty());
}

// The setup's symreuse of 1 and maxpos of 4 are expected on the new Multi-System.
TEST_F(SignalSetupMergeTables, CreateMultiSystemWritesOneStrategyAndMemberPerSystem) {
  const int32_t setup = AddMergeSetup("Daily", {MergeSystem("One", 0, 5, 0, "1"), MergeSystem("Two", 12, 9, 1, ""),
                                                MergeSystem("Three", 3, 1, 0, "0")},
                                      1, 4);
  // Ident 1 is taken in both the Multi-System table and the strategy table, so new rows must take
  // higher idents.
  MultiSystemSetup other{};
  CopyFixedText(other.name, "Existing");
  other.ident = 1;
  Put(SystemDb, other);
  StrategySetup taken{};
  CopyFixedText(taken.name, "Plain");
  taken.ident = 1;
  Put(SystemDb, taken);

  int32_t mul = 0;
  // A name of only spaces counts as empty.
  EXPECT_EQ(CreateMultiSystemFromSetup(setup, "   ", false, &mul).text, "A Name entry is required.");
  // Multi-System names are compared without case.
  EXPECT_EQ(CreateMultiSystemFromSetup(setup, "existing", false, &mul).title, "Name in Use");
  // The "OC:" prefix is refused in any case.
  const DialogCheck prefix = CreateMultiSystemFromSetup(setup, "oc: Mine", false, &mul);
  EXPECT_EQ(prefix.text, "Multi-System Names cannot begin with \"OC:\".  This prefix is reserved for OneClick processing.");
  EXPECT_EQ(prefix.title, "Reserved Prefix");

  // One of the numbered strategy names is taken: nothing is written.
  StrategySetup swing2{};
  // Strategies are named "<name> #n" for n from 1 to the number of systems. A taken "swing #2"
  // blocks the name "Swing" before anything is written.
  CopyFixedText(swing2.name, "swing #2");
  swing2.ident = 2;
  Put(SystemDb, swing2);
  const DialogCheck inUse = CreateMultiSystemFromSetup(setup, "Swing", false, &mul);
  // The message shows the clashing name in the new name's case, not the stored case.
  EXPECT_EQ(inUse.text, "A Strategy with the following name already exists:\nSwing #2");
  EXPECT_EQ(inUse.title, "Name in Use");
  EXPECT_EQ(AllRows<MultiSystemSetup>(TABLE_MUL).size(), 1u);
  EXPECT_EQ(AllRows<StrategySetup>(TABLE_STR).size(), 2u);
  EXPECT_TRUE(AllRows<MultiSystemMember>(TABLE_MU2).empty());

  // The true flag does not get past the strategy name check, and the name is trimmed before it.
  ASSERT_TRUE(CreateMultiSystemFromSetup(setup, "Swing  ", true, &mul).text.find("already") != std::string::npos);
  // Under another name it goes through.
  ASSERT_TRUE(CreateMultiSystemFromSetup(setup, "Breakout  ", true, &mul).Passed());
  EXPECT_EQ(mul, 2);  // the lowest free Multi-System ident
  std::vector<MultiSystemSetup> muls = AllRows<MultiSystemSetup>(TABLE_MUL);
  ASSERT_EQ(muls.size(), 2u);
  const MultiSystemSetup& made = muls[0].ident == 2 ? muls[0] : muls[1];
  // The stored name is trimmed.
  EXPECT_STREQ(made.name, "Breakout");
  EXPECT_EQ(made.symreuse, 1);
  EXPECT_EQ(made.maxpos, 4);
  EXPECT_EQ(made.grade, 0.0);

  const std::vector<SignalSystem> systems = LoadSignalSystems(setup);
  std::vector<MultiSystemMember> members = AllRows<MultiSystemMember>(TABLE_MU2);
  ASSERT_EQ(members.size(), 3u);
  // Members are sorted by seq, so member n lines up with system n in load order.
  std::sort(members.begin(), members.end(), [](auto& a, auto& b) { return a.seq < b.seq; });
  const std::vector<StrategySetup> strategies = AllRows<StrategySetup>(TABLE_STR);
  for (size_t n = 0; n < 3; ++n) {
    const MultiSystemMember& m = members[n];
    EXPECT_EQ(m.ident, 2);
    EXPECT_EQ(m.seq, static_cast<int32_t>(n));
    EXPECT_EQ(m.pgp_ident, systems[n].pgp_ident);
    EXPECT_EQ(m.priority, systems[n].priority);
    // The system's shortpos is copied into the member's ls field.
    EXPECT_EQ(m.ls, systems[n].shortpos);
    EXPECT_EQ(m.locked, 0);
    const StrategySetup* s = nullptr;
    for (const StrategySetup& row : strategies) {
      if (row.ident == m.str_ident) s = &row;
    }
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::string(s->name), "Breakout #" + std::to_string(n + 1));
    EXPECT_STREQ(s->entry_str, systems[n].entry_str);
    EXPECT_STREQ(s->exit_str, systems[n].exit_str);
    EXPECT_STREQ(s->rank, systems[n].rank);
    EXPECT_STREQ(s->conditions, systems[n].cond);
    // use_first becomes 1 only when the system's text starts with '1'. An empty text or "0" gives
    // 0.
    EXPECT_EQ(s->use_first, systems[n].use_first[0] == '1' ? 1 : 0);
    // Each new strategy is stored with use_last and hidden set to 1.
    EXPECT_EQ(s->use_last, 1);
    EXPECT_EQ(s->hidden, 1);
  }
  // Strategy idents are the lowest free ones: 3, 4, 5 after the two taken.
  EXPECT_EQ(members[0].str_ident, 3);
  EXPECT_EQ(members[2].str_ident, 5);
}

TEST_F(SignalSetupMergeTables, CreateMultiSystemUndoesAFailedWrite) {
  const int32_t setup = AddMergeSetup("Daily", {MergeSystem("One", 0, 5, 0, "1"), MergeSystem("Two", 12, 9, 1, ""),
                                                MergeSystem("Three", 3, 1, 0, "")});
  // A member row left behind under the next Multi-System ident and seq 1 makes the second
  // member's insert fail.
  MultiSystemMember orphan{};
  // With the Multi-System table empty, the new Multi-System takes ident 1. A member already at
  // ident 1 and seq 1 therefore collides with the second system's member.
  orphan.ident = 1;
  orphan.seq = 1;
  orphan.str_ident = 99;
  Put(SystemDb, orphan);
  int32_t mul = 0;
  const DialogCheck failed = CreateMultiSystemFromSetup(setup, "Swing", false, &mul);
  ASSERT_FALSE(failed.Passed());
  EXPECT_EQ(failed.title, "Error");
  // On failure the output ident keeps its old value.
  EXPECT_EQ(mul, 0);
  EXPECT_TRUE(AllRows<MultiSystemSetup>(TABLE_MUL).empty());
  EXPECT_TRUE(AllRows<StrategySetup>(TABLE_STR).empty());
  // The rollback removes only what this call wrote: the Multi-System row and the strategies go,
  // and the member that was already there stays.
  const std::vector<MultiSystemMember> left = AllRows<MultiSystemMember>(TABLE_MU2);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].str_ident, 99);
}

}  // namespace
}  // namespace mv::test
