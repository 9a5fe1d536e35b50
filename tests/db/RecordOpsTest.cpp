// The cb record operations on real tables: query and key texts, walks and what they leave open,
// keyed reads, updates, deletes, the maintenance operations and the failure reports.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "DbFixture.h"
#include "db/DatabaseLock.h"
#include "db/SecuritiesRecords.h"
#include "db/SystemRecords.h"
#include "db/xbase/PagedFile.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

class RecordOps : public test::DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    // Each of the five tables these tests use is ensured before every test, and EnsureTable must
    // return 0. The ASSERT stops SetUp at the first table that cannot be made.
    for (TableType t : {TABLE_CFG, TABLE_STG, TABLE_STR, TABLE_LNK, TABLE_SYM}) ASSERT_EQ(EnsureTable(&handle, t), 0);
  }
  int InsertSetting(int32_t ident, int32_t seq, int32_t ivalue, const char* text = "") {
    SettingRecord r{};
    r.ident = ident;
    r.seq = seq;
    r.ivalue = ivalue;
    // The record is value-initialised and strncpy copies at most one byte less than the field, so
    // an overlong text is cut and still ends in a zero byte.
    std::strncpy(r.svalue, text, sizeof r.svalue - 1);
    // Gives cbinsert's code: 0 when the row is added, 1 when it is refused. With no error buffer a
    // refusal shows a box, as DuplicateKeyIsRefusedWithItsKeyAndPath checks.
    return cbinsert(nullptr, &handle, &r, nullptr);
  }
  int InsertGroup(const char* name, int32_t ident) {
    StrategyGroup g{};
    // The same cut-and-terminate rule as in InsertSetting: the zeroed last byte of name is never
    // overwritten.
    std::strncpy(g.name, name, sizeof g.name - 1);
    g.ident = ident;
    return cbinsert(nullptr, &handle, &g, nullptr);
  }
  int InsertLink(int32_t group, int32_t rule, int32_t usage) {
    AutoSearchRuleLink l{};
    l.grp_ident = group;
    l.com_ident = rule;
    l.usage = usage;
    return cbinsert(nullptr, &handle, &l, nullptr);
  }
  // Every setting (ident, seq, ivalue) in key order, through a key-order walk.
  std::vector<std::vector<int32_t>> Settings() {
    std::vector<std::vector<int32_t>> rows;
    SettingRecord r{};
    // The sixth argument picks the direction: 1 walks tag 0 ascending, and 0 walks it descending,
    // as PhysicalAndKeyWalks shows. Any nonzero code ends the loop, and by then the walk has
    // closed the table.
    for (int rc = cbselectfirstsortkey(nullptr, &handle, &r, 0, nullptr, 1, nullptr); rc == 0;
         rc = cbselectnextsortkey(nullptr, &handle, &r, nullptr, 1, nullptr)) {
      rows.push_back({r.ident, r.seq, r.ivalue});
    }
    return rows;
  }
};

TEST_F(RecordOps, QueryAndSortTexts) {
  auto s = Zeroed<StrategySetup>();
  s->ident = 7;
  const int whereIdent[] = {1, -1};
  // The where list holds field indices ended by -1. Field 1 of str is ident, and a number is
  // written bare after the deleted filter.
  EXPECT_EQ(BuildSelectQuery(TABLE_STR, s.get(), whereIdent), ".NOT. DELETED() .AND. ident = 7");
  StrategyGroup g{};
  std::strcpy(g.name, "Trend");
  const int whereName[] = {0, -1};
  // A text field is upper-cased and padded to its width inside single quotes: "Trend" becomes
  // TREND followed by 45 spaces.
  EXPECT_EQ(BuildSelectQuery(TABLE_STG, &g, whereName), ".NOT. DELETED() .AND. name = 'TREND" + std::string(45, ' ') + "'");
  // With no where list, only the deleted filter remains.
  EXPECT_EQ(BuildSelectQuery(TABLE_STG, &g, nullptr), ".NOT. DELETED()");
  const int sort[] = {0, 1, -1};
  // A text field sorts as UPPER(name), and a number is turned into text with STR(ident, 9, 0) so
  // it can be joined with + into one key.
  EXPECT_EQ(BuildSelectSort(TABLE_STR, sort), "UPPER(name) + STR(ident, 9, 0)");
  const int lnkSort[] = {6, 0, -1};  // apr has decimals: bare
  EXPECT_EQ(BuildSelectSort(TABLE_LNK, lnkSort), "apr + STR(grp_ident, 9, 0)");
  // With no sort list, the sort expression is empty.
  EXPECT_EQ(BuildSelectSort(TABLE_STR, nullptr), "");
}

TEST_F(RecordOps, TagKeys) {
  SecurityRecord sym{};
  sym.ident = 42;
  std::string key;
  bool byNumber = false;
  // Tag 0 of sym is by number. The key is the plain decimal text of ident, and byNumber is set.
  ASSERT_EQ(BuildTagKey(TABLE_SYM, &sym, 0, false, &key, &byNumber), 0);
  EXPECT_TRUE(byNumber);
  EXPECT_EQ(key, "42");
  std::strcpy(sym.symbol, "ibm");
  ASSERT_EQ(BuildTagKey(TABLE_SYM, &sym, 1, false, &key, &byNumber), 0);
  EXPECT_FALSE(byNumber);
  // Tag 1 is by symbol. The text is upper-cased and padded to 25 characters.
  EXPECT_EQ(key, "IBM" + std::string(22, ' '));
  SettingRecord cfg{};
  cfg.ident = 5;
  ASSERT_EQ(BuildTagKey(TABLE_CFG, &cfg, 0, false, &key, &byNumber), 0);
  EXPECT_FALSE(byNumber);
  // The cfg tag 0 key puts ident and seq side by side, each right-aligned in 9 characters: 5 and 0
  // give eight spaces, 5, eight spaces, 0.
  EXPECT_EQ(key, "        5        0");
  // cfg has no tag 1, so building that key gives 1.
  EXPECT_EQ(BuildTagKey(TABLE_CFG, &cfg, 1, false, &key, &byNumber), 1);
}

TEST_F(RecordOps, SelectWalksInOrderAndClosesAtTheEnd) {
  ASSERT_EQ(InsertGroup("BETA", 4), 0);
  ASSERT_EQ(InsertGroup("ALPHA", 5), 0);
  ASSERT_EQ(InsertGroup("GAMMA", 6), 0);
  StrategyGroup g{};
  const int sort[] = {0, -1};
  std::vector<std::string> names;
  // The walk is sorted by field 0 (name), and each step fills g. The relation stays open for as
  // long as rows keep coming.
  for (int rc = cbselectfirstasc(nullptr, &handle, &g, nullptr, sort, nullptr); rc == 0;
       rc = cbselectnextasc(nullptr, &handle, &g, nullptr)) {
    names.push_back(g.name);
    EXPECT_NE(handle.relation, nullptr);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"ALPHA", "BETA", "GAMMA"}));
  // Running off the end closes both the table and the relation. A later next call then finds
  // nothing and gives 1.
  EXPECT_EQ(handle.table, nullptr);
  EXPECT_EQ(handle.relation, nullptr);
  EXPECT_EQ(cbselectnextasc(nullptr, &handle, &g, nullptr), 1);

  // Descending, and a walk stopped early is closed by the guard.
  {
    // The guard closes the walk at the end of the scope, although only two of the three rows are
    // read.
    TableWalkGuard guard(&handle);
    // The seventh argument 0 sorts descending, so GAMMA comes first.
    ASSERT_EQ(cbselectfirst(nullptr, &handle, &g, nullptr, sort, nullptr, 0, nullptr), 0);
    EXPECT_STREQ(g.name, "GAMMA");
    ASSERT_EQ(cbselectnext(nullptr, &handle, &g, nullptr, 0, nullptr), 0);
    EXPECT_STREQ(g.name, "BETA");
  }
  EXPECT_EQ(handle.table, nullptr);
  EXPECT_EQ(handle.relation, nullptr);
  // No table stays open anywhere in the engine, not just on this handle.
  EXPECT_EQ(OpenTableCount(), 0);

  // Where on a text field; none found gives 1 silently and closes.
  std::strcpy(g.name, "beta");
  const int where[] = {0, -1};
  ASSERT_EQ(cbselectfirstasc(nullptr, &handle, &g, where, nullptr, nullptr), 0);
  EXPECT_EQ(g.ident, 4);
  // The walk stopped after one match, so it is closed by hand before the next search.
  CloseTable(&handle);
  std::strcpy(g.name, "delta");
  // No match gives 1, shows no box and closes the table.
  EXPECT_EQ(cbselectfirstasc(nullptr, &handle, &g, where, nullptr, nullptr), 1);
  EXPECT_EQ(handle.table, nullptr);
  EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(RecordOps, WhereValuesAreLiteralsNeverQuerySyntax) {
  // The names hold both quote marks and text shaped like .OR. clauses. Each must select only its
  // own row, so the built query never widens the filter.
  const char* names[] = {"O'BRIEN", "A\" .OR. \"B", "X' .OR. 'Y", "PLAIN", "X", "Y", "IT'S \"Q\""};
  int32_t ident = 1;
  for (const char* name : names) {
    ASSERT_EQ(InsertGroup(name, ident++), 0) << name;
  }
  const int where[] = {0, -1};
  ident = 1;
  for (const char* name : names) {
    StrategyGroup g{};
    std::strcpy(g.name, name);
    std::vector<int32_t> found;
    for (int rc = cbselectfirstasc(nullptr, &handle, &g, where, nullptr, nullptr); rc == 0;
         rc = cbselectnextasc(nullptr, &handle, &g, nullptr)) {
      found.push_back(g.ident);
    }
    // Exactly one ident per name: its own, in insertion order.
    EXPECT_EQ(found, std::vector<int32_t>{ident}) << name;
    ++ident;
  }
  EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(RecordOps, DuplicateKeyIsRefusedWithItsKeyAndPath) {
  ASSERT_EQ(InsertSetting(5, 0, 1), 0);
  std::string error;
  SettingRecord r{};
  r.ident = 5;
  // The key of cfg is (ident, seq), and r has seq 0 like the row already stored, so the append is
  // refused.
  EXPECT_EQ(cbinsert(nullptr, &handle, &r, &error), 1);
  // The text names the operation and its step, the table, the engine's message, the key as
  // BuildTagKey writes it, and the table path.
  EXPECT_EQ(error, "Database error in cbinsert-d4append on table cfg: Attempt to add duplicate key.: "
                   "        5        0:" + PathOf(TABLE_CFG));
  EXPECT_EQ(boxes.Count(), 0u);
  ASSERT_FALSE(events.Events().empty());
  EXPECT_EQ(events.Events().back().flags, 18);
  EXPECT_EQ(events.Events().back().text, error);
  // Without a buffer the user sees the box.
  EXPECT_EQ(cbinsert(nullptr, &handle, &r, nullptr), 1);
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].title, "Database Error");
  EXPECT_EQ(boxes.Boxes()[0].text, error);
  EXPECT_EQ(boxes.Boxes()[0].flags & MB_ICONMASK, MB_ICONWARNING);
  // The refused inserts leave the first row as it was.
  EXPECT_EQ(Settings(), (std::vector<std::vector<int32_t>>{{5, 0, 1}}));
  EXPECT_EQ(handle.table, nullptr);
}

TEST_F(RecordOps, ChainFindsByNumberAndByText) {
  SecurityRecord sym{};
  for (int32_t id : {3, 30, 300}) {
    sym.ident = id;
    std::snprintf(sym.symbol, sizeof sym.symbol, "S%d", id);
    ASSERT_EQ(cbinsert(nullptr, &handle, &sym, nullptr), 0);
  }
  SecurityRecord found{};
  found.ident = 30;
  // Tag 0 finds by number. The chain closes the table after the read.
  EXPECT_EQ(cbchain(nullptr, &handle, &found, nullptr, 0, nullptr), 0);
  EXPECT_STREQ(found.symbol, "S30");
  EXPECT_EQ(handle.table, nullptr);
  found.ident = 31;
  // No row has ident 31, so the chain gives 1.
  EXPECT_EQ(cbchain(nullptr, &handle, &found, nullptr, 0, nullptr), 1);
  std::strcpy(found.symbol, "s300");
  // Tag 1 finds by symbol, and "s300" matches S300 because the key is upper-cased.
  EXPECT_EQ(cbchain(nullptr, &handle, &found, nullptr, 1, nullptr), 0);
  EXPECT_EQ(found.ident, 300);

  ASSERT_EQ(InsertSetting(12, 3, 77), 0);
  SettingRecord r{};
  r.ident = 12;
  r.seq = 3;
  // Both ident and seq form the key. Changing seq alone to 4 misses the row.
  EXPECT_EQ(cbchain(nullptr, &handle, &r, nullptr, 0, nullptr), 0);
  EXPECT_EQ(r.ivalue, 77);
  r.seq = 4;
  EXPECT_EQ(cbchain(nullptr, &handle, &r, nullptr, 0, nullptr), 1);

  // A missing tag is named.
  std::string error;
  // A tag the table lacks is reported by its number as key4.
  EXPECT_EQ(cbchain(nullptr, &handle, &r, nullptr, 4, &error), 1);
  EXPECT_EQ(error, "Database error in cbchain-d4tag on table cfg: Requested index key4 not found.");
  EXPECT_EQ(handle.table, nullptr);
}

TEST_F(RecordOps, UpdateRewritesEveryMatchAndUpsertInserts) {
  for (int32_t rule : {1, 2, 3}) ASSERT_EQ(InsertLink(9, rule, 0), 0);
  ASSERT_EQ(InsertLink(8, 1, 0), 0);
  AutoSearchRuleLink l{};
  l.grp_ident = 9;
  l.usage = 5;
  const int usage[] = {3, -1};
  // Tag 1 is the grp_ident key. Every row of group 9 gets only field 3 (usage) rewritten, and the
  // group 8 row is left alone.
  EXPECT_EQ(cbupdate(nullptr, &handle, &l, usage, 1, nullptr), 0);
  std::vector<int32_t> usages;
  const int sort[] = {0, 1, -1};
  for (int rc = cbselectfirstasc(nullptr, &handle, &l, nullptr, sort, nullptr); rc == 0;
       rc = cbselectnextasc(nullptr, &handle, &l, nullptr)) {
    usages.push_back(l.usage);
  }
  // The rows are sorted by grp_ident then com_ident: group 8's untouched 0 comes first, then the
  // three rewritten group-9 rows.
  EXPECT_EQ(usages, (std::vector<int32_t>{0, 5, 5, 5}));
  l.grp_ident = 99;
  // An update that matches no row gives 1, and shows no box.
  EXPECT_EQ(cbupdate(nullptr, &handle, &l, usage, 1, nullptr), 1);
  EXPECT_EQ(boxes.Count(), 0u);

  SettingRecord r{};
  r.ident = 20;
  r.ivalue = 1;
  // The first upsert inserts key (20, 0). The second finds that key and rewrites it, so one row
  // holds ivalue 2.
  EXPECT_EQ(cbupsert(nullptr, &handle, &r, nullptr), 0);
  r.ivalue = 2;
  EXPECT_EQ(cbupsert(nullptr, &handle, &r, nullptr), 0);
  EXPECT_EQ(Settings(), (std::vector<std::vector<int32_t>>{{20, 0, 2}}));
}

TEST_F(RecordOps, DeleteRemovesEveryMatch) {
  for (int32_t rule : {1, 2, 3}) ASSERT_EQ(InsertLink(9, rule, 0), 0);
  ASSERT_EQ(InsertLink(8, 1, 0), 0);
  AutoSearchRuleLink l{};
  l.grp_ident = 9;
  // Tag 1 marks all three group-9 rows deleted.
  EXPECT_EQ(cbdelete(nullptr, &handle, &l, 1, nullptr), 0);
  // With no where list, only the rows not marked deleted are counted: the single group-8 row.
  EXPECT_EQ(CountMatchingRecords(nullptr, &handle, &l, nullptr), 1);
  EXPECT_EQ(CountRecords(&handle, TABLE_LNK), 4);  // deleted records stay until a pack
  l.grp_ident = 77;
  // Unlike cbupdate, a delete that matches nothing still gives 0.
  EXPECT_EQ(cbdelete(nullptr, &handle, &l, 1, nullptr), 0);
  // Packing drops the marked rows, so 4 records become 1.
  EXPECT_EQ(cbpack(nullptr, &handle, TABLE_LNK, nullptr), 0);
  EXPECT_EQ(CountRecords(&handle, TABLE_LNK), 1);
  // After the reindex, tag 1 still finds the group-8 row that survived the pack.
  EXPECT_EQ(cbreindex(nullptr, &handle, TABLE_LNK, nullptr), 0);
  l.grp_ident = 8;
  EXPECT_EQ(cbchain(nullptr, &handle, &l, nullptr, 1, nullptr), 0);
  // cbempty leaves the table with no records and closes it.
  EXPECT_EQ(cbempty(nullptr, &handle, TABLE_LNK, nullptr), 0);
  EXPECT_EQ(CountRecords(&handle, TABLE_LNK), 0);
  EXPECT_EQ(handle.table, nullptr);
  EXPECT_EQ(OpenTableCount(), 0);
}

// The disk fails once the delete starts writing: the flags of the matches never reach the file,
// and cbdelete says so instead of giving 0.
TEST_F(RecordOps, ADeleteWhoseFlagIsNotWrittenIsReported) {
  for (int32_t rule : {1, 2}) ASSERT_EQ(InsertLink(9, rule, 0), 0);
  AutoSearchRuleLink l{};
  l.grp_ident = 9;
  // The delete is run once with each of the two WriteFailure arguments, 0 and 1. Either way the
  // matches have two flags to write.
  for (int64_t allowed : {0, 1}) {
    std::string error;
    {
      xbase::WriteFailure failing(allowed);
      // The scope ends before the checks, so the engine restart below runs with writes working
      // again.
      EXPECT_EQ(cbdelete(nullptr, &handle, &l, 1, &error), 1) << allowed;
    }
    EXPECT_NE(error.find("Database error in cbdelete-d4write on table lnk"), std::string::npos) << error;
    EXPECT_EQ(handle.table, nullptr);
    // A fresh table engine is started before the next pass.
    RestartTableEngine();
  }
}

// A row whose memo the memo file no longer holds (the file cut short, as by a disk that filled
// up) is not reported as found with an empty text: each read says which step failed.
TEST_F(RecordOps, ARowWhoseMemoCannotBeReadIsNotFound) {
  for (int32_t ident : {1, 2}) {
    auto s = Zeroed<StrategySetup>();
    s->ident = ident;
    std::snprintf(s->name, sizeof s->name, "S%d", ident);
    // 600 characters put each row's entry text in the memo file, which the next check needs to be
    // over 1024 bytes.
    std::snprintf(s->entry_str, sizeof s->entry_str, "%s", std::string(600, 'c').c_str());
    ASSERT_EQ(cbinsert(nullptr, &handle, s.get(), nullptr), 0);
  }
  // The memo file path is the table path with its last three characters replaced by fpt.
  const std::string memo = PathOf(TABLE_STR).substr(0, PathOf(TABLE_STR).size() - 3) + "fpt";
  ASSERT_GT(fs::file_size(memo), 1024u);
  fs::resize_file(memo, 512);  // the header alone

  auto s = Zeroed<StrategySetup>();
  s->ident = 2;
  std::snprintf(s->name, sizeof s->name, "S2");
  std::string error;
  // The chain fails at its read step rather than returning the row with an empty memo.
  EXPECT_EQ(cbchain(nullptr, &handle, s.get(), nullptr, 0, &error), 1);
  EXPECT_NE(error.find("Database error in cbchain-read on table str"), std::string::npos) << error;
  EXPECT_EQ(handle.table, nullptr);

  const int whereIdent[] = {1, -1};
  error.clear();
  // The key walk fails the same way and leaves neither table nor relation open.
  EXPECT_EQ(cbselectfirst(nullptr, &handle, s.get(), whereIdent, nullptr, nullptr, 1, &error), 1);
  EXPECT_NE(error.find("cbselectfirst-read"), std::string::npos) << error;
  EXPECT_EQ(handle.table, nullptr);
  EXPECT_EQ(handle.relation, nullptr);

  error.clear();
  // The record-order walk also reports its own read step.
  EXPECT_EQ(cbselectfirstupdate(nullptr, &handle, s.get(), &error), 1);
  EXPECT_NE(error.find("cbselectfirstupdate-read"), std::string::npos) << error;
  EXPECT_EQ(handle.table, nullptr);

  // The rows' other fields are read as before when the memo is not asked for.
  const int nameOnly[] = {0, -1};
  error.clear();
  // The field list {0} asks for name only, so the memo is never read and the walk succeeds.
  EXPECT_EQ(cbselectfirstsortkey(nullptr, &handle, s.get(), 0, nameOnly, 1, &error), 0) << error;
  // The successful walk is still open, so it is closed by hand.
  CloseTable(&handle);
}

TEST_F(RecordOps, PhysicalAndKeyWalks) {
  // The rows are stored in the order seq 2, 0, 1. Record order and key order therefore differ.
  for (int32_t seq : {2, 0, 1}) ASSERT_EQ(InsertSetting(7, seq, seq * 10), 0);
  ASSERT_EQ(InsertSetting(8, 0, 80), 0);
  SettingRecord r{};
  r.ident = 7;
  r.seq = 2;
  // Tag 0 deletes key (7, 2), the first record.
  ASSERT_EQ(cbdelete(nullptr, &handle, &r, 0, nullptr), 0);

  std::vector<int32_t> seen;
  // The update walk goes in record order and skips the row marked deleted, which gives 0, 10, 80.
  for (int rc = cbselectfirstupdate(nullptr, &handle, &r, nullptr); rc == 0;
       rc = cbselectnextupdate(nullptr, &handle, &r, nullptr)) {
    seen.push_back(r.ivalue);
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{0, 10, 80}));  // record order, the deleted one skipped
  EXPECT_EQ(handle.table, nullptr);

  EXPECT_EQ(Settings(), (std::vector<std::vector<int32_t>>{{7, 0, 0}, {7, 1, 10}, {8, 0, 80}}));
  seen.clear();
  // Direction 0 walks tag 0 from the highest key down.
  for (int rc = cbselectfirstsortkey(nullptr, &handle, &r, 0, nullptr, 0, nullptr); rc == 0;
       rc = cbselectnextsortkey(nullptr, &handle, &r, nullptr, 0, nullptr)) {
    seen.push_back(r.ivalue);
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{80, 10, 0}));
  EXPECT_EQ(handle.table, nullptr);

  // By key: the rows of one repeated key.
  for (int32_t rule : {4, 5}) ASSERT_EQ(InsertLink(6, rule, 0), 0);
  ASSERT_EQ(InsertLink(7, 9, 0), 0);
  AutoSearchRuleLink l{};
  l.grp_ident = 6;
  seen.clear();
  // Tag 1 walks only the rows whose group key equals 6, and stops before group 7.
  for (int rc = cbselectfirstbykey(nullptr, &handle, &l, 1, nullptr, nullptr); rc == 0;
       rc = cbselectnextbykey(nullptr, &handle, &l, nullptr, nullptr)) {
    seen.push_back(l.com_ident);
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{4, 5}));
  EXPECT_EQ(handle.table, nullptr);
}

// The keyed walk on a table the caller holds open leaves it open at the end of the walk and
// after a missing tag, so that the caller can write through it next; on a handle without a
// table it finds nothing and opens nothing.
TEST_F(RecordOps, KeyedSeeksOnAnOpenTableLeaveItOpen) {
  for (int32_t rule : {4, 5}) ASSERT_EQ(InsertLink(6, rule, 0), 0);
  ASSERT_EQ(InsertLink(7, 9, 0), 0);
  AutoSearchRuleLink l{};
  l.grp_ident = 6;
  std::string error;
  // The handle holds no table, so the seek gives 1 and opens nothing.
  EXPECT_EQ(SeekFirstByKey(nullptr, &handle, &l, 1, nullptr, &error), 1);
  EXPECT_EQ(handle.table, nullptr);

  // The table is opened by the caller, so the walks below must leave it open.
  ASSERT_EQ(OpenTable(&handle, TABLE_LNK), 0);
  std::vector<int32_t> seen;
  for (int rc = SeekFirstByKey(nullptr, &handle, &l, 1, nullptr, &error); rc == 0;
       rc = SeekNextByKey(&handle, &l, nullptr)) {
    seen.push_back(l.com_ident);
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{4, 5}));
  ASSERT_NE(handle.table, nullptr);
  // The same open table takes a new row, and the next walk finds it.
  ASSERT_EQ(InsertLink(6, 3, 0), 0);
  ASSERT_NE(handle.table, nullptr);
  seen.clear();
  for (int rc = SeekFirstByKey(nullptr, &handle, &l, 1, nullptr, &error); rc == 0;
       rc = SeekNextByKey(&handle, &l, nullptr)) {
    seen.push_back(l.com_ident);
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{4, 5, 3}));  // one key: in record order
  l.grp_ident = 99;
  // A group with no rows gives 1, and the table stays open.
  EXPECT_EQ(SeekFirstByKey(nullptr, &handle, &l, 1, nullptr, &error), 1);
  // A missing tag 9 fills the buffer, still without closing the table.
  EXPECT_EQ(SeekFirstByKey(nullptr, &handle, &l, 9, nullptr, &error), 1);
  EXPECT_EQ(error, "Database error in cbselectfirstbykey-d4tag on table lnk: Requested index key9 not found.");
  EXPECT_NE(handle.table, nullptr);
  // An error buffer was given, so no box appears.
  EXPECT_EQ(boxes.Count(), 0u);
}

// A scope opens a table the handle does not hold and closes it at its end; a table the handle
// holds stays open; a table that does not open is reported under the operation's name.
TEST_F(RecordOps, AnOpenScopeClosesOnlyWhatItOpened) {
  ASSERT_EQ(InsertSetting(1, 0, 5), 0);
  const int32_t openBefore = OpenTableCount();
  {
    // The handle holds no table here, so the scope opens cfg and closes it on exit.
    TableOpenScope scope(nullptr, &handle, TABLE_CFG, nullptr, "find");
    EXPECT_TRUE(scope.ok());
    EXPECT_NE(handle.table, nullptr);
  }
  EXPECT_EQ(handle.table, nullptr);
  EXPECT_EQ(OpenTableCount(), openBefore);

  ASSERT_EQ(OpenTable(&handle, TABLE_CFG), 0);
  xbase::DATA4* held = handle.table;
  {
    // The handle already holds cfg. The scope uses that table and leaves the same pointer in
    // place.
    TableOpenScope scope(nullptr, &handle, TABLE_CFG, nullptr, "find");
    EXPECT_TRUE(scope.ok());
  }
  EXPECT_EQ(handle.table, held);
  CloseTable(&handle);

  ProgramClosing = 1;  // the open retries end at once
  std::string error;
  {
    // dbn is not among the tables SetUp ensures, so opening it fails.
    TableOpenScope scope(nullptr, &handle, TABLE_DBN, &error, "find");
    EXPECT_FALSE(scope.ok());
  }
  // rfind at position 0 checks that the text starts with this prefix.
  EXPECT_EQ(error.rfind("Database error in find-opentable on table dbn: Unable to open table: ", 0), 0u) << error;
  EXPECT_EQ(handle.table, nullptr);
}

TEST_F(RecordOps, RemoveAndOpenFailures) {
  // Removing a table that was never made still gives 0.
  EXPECT_EQ(cbremove(nullptr, &handle, TABLE_DBN, nullptr), 0);
  ASSERT_EQ(InsertSetting(1, 0, 1), 0);
  ASSERT_TRUE(fs::exists(PathOf(TABLE_CFG)));
  // Removal deletes both the table file and its cdx index.
  EXPECT_EQ(cbremove(nullptr, &handle, TABLE_CFG, nullptr), 0);
  EXPECT_FALSE(fs::exists(PathOf(TABLE_CFG)));
  EXPECT_FALSE(fs::exists(ChangeTableExtension(PathOf(TABLE_CFG), "cdx")));
  EXPECT_EQ(handle.table, nullptr);
  EXPECT_EQ(OpenTableCount(), 0);
  EXPECT_EQ(boxes.Count(), 0u);

  // A table that is not there: the retries end at once while the program closes.
  ProgramClosing = 1;
  std::string error;
  SettingRecord r{};
  // cfg was removed above, so the chain fails at opentable. The message carries the path, a count
  // and the error.
  EXPECT_EQ(cbchain(nullptr, &handle, &r, nullptr, 0, &error), 1);
  EXPECT_EQ(error.rfind("Database error in cbchain-opentable on table cfg: Unable to open table: " +
                            PathOf(TABLE_CFG) + ". Count: 0 Error: ",
                        0),
            0u)
      << error;
  EXPECT_EQ(cbpack(nullptr, &handle, TABLE_CFG, &error), 1);
  EXPECT_NE(error.find("cbpack-opentable"), std::string::npos);
  // Because the program is closing, the open failures wait no time at all.
  EXPECT_EQ(sleep.Waits().size(), 0u);
}

TEST_F(RecordOps, ErrorTextsAndReports) {
  xbase::CODE4* code = &TableEngineContext();
  const std::pair<int, std::string> cases[] = {
      {20, "Attempt to add duplicate key."},
      {50, "Table is locked and cannot be opened."},
      {60, "Table could not be created."},
      {70, "Table could not be opened."},
      {80, "Table index could not be found."},
      {90, "Complete record not found.  Table is possibly corrupt."},
      {140, "User is not authorized."},
      {33, "Unknown error code: 33"},
      {-200, xbase::error4text(code, -200)},
      {0, xbase::error4text(code, 0)},
  };
  // A code with no known text gives "Unknown error code: N". A negative code and zero give the
  // engine's own error4text.
  for (const auto& [c, text] : cases) EXPECT_EQ(GetDbErrorText(code, c), text) << c;

  std::string error = "old";
  // The old buffer contents are replaced. The 600-character message comes back cut to 483
  // characters, with its prefix kept.
  ReportDbError(nullptr, std::string(600, 'x'), &error, "cbpack-d4pack", TABLE_SYM);
  EXPECT_EQ(error.size(), 483u);
  EXPECT_EQ(error.rfind("Database error in cbpack-d4pack on table sym: xxx", 0), 0u);
  EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(RecordOps, CountMatchingRecordsTakesTheLockItself) {
  for (int32_t i = 1; i <= 3; ++i) ASSERT_EQ(InsertSetting(i, 0, i), 0);
  SettingRecord r{};
  // Another thread uses its own handle on the same directory. CountMatchingRecords takes the
  // database lock itself and has released it by the time it returns.
  std::thread other([&] {
    TableHandle h;
    EXPECT_EQ(SetTableDirectory(&h, dir.str()), 0);
    EXPECT_EQ(CountMatchingRecords(nullptr, &h, &r, nullptr), 3);
    EXPECT_FALSE(DatabaseLockHeldByThisThread());
  });
  other.join();
}

}  // namespace
}  // namespace mv
