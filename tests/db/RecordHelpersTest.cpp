// Shared row operations: free idents and sequence numbers, sector members and spellings, the
// $index symbols, signals by name, result memos and complete Results Database folders.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DbFixture.h"
#include "core/TrackedAlloc.h"
#include "db/RecordHelpers.h"
#include "db/SecuritiesRecords.h"
#include "db/Settings.h"
#include "db/SystemRecords.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

class RecordHelpersTest : public test::DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    // Each global database gets its own folder under the temporary one, so the helpers, which read
    // the globals rather than a handle passed in, find this fixture's tables.
    EXPECT_EQ(SetTableDirectory(&SystemDb, dir.str() + "system"), 0);
    EXPECT_EQ(SetTableDirectory(&SecuritiesDb, dir.str() + "securities"), 0);
    EXPECT_EQ(SetTableDirectory(&ResultsDb, dir.str() + "results"), 0);
    for (TableType t : {TABLE_CFG, TABLE_STR, TABLE_MUL, TABLE_PGP, TABLE_SIG}) ASSERT_EQ(EnsureTable(&SystemDb, t), 0);
    for (TableType t : {TABLE_PGP, TABLE_GRS, TABLE_SYM}) ASSERT_EQ(EnsureTable(&SecuritiesDb, t), 0);
    for (TableType t : {TABLE_CFG, TABLE_ITR}) ASSERT_EQ(EnsureTable(&ResultsDb, t), 0);
  }
  // Resetting the globals and clearing their folders keeps later tests in the same process from
  // reaching tables in a temporary folder that is about to be removed.
  void TearDown() override {
    for (TableHandle* h : {&SystemDb, &SecuritiesDb, &ResultsDb}) {
      ResetTableHandle(h);
      h->folder.clear();
    }
    DbFixture::TearDown();
  }
  // The record is zero-filled and the copy stops one byte short, so the name always ends in a
  // terminator, even when it is cut short.
  static void AddSector(TableHandle* db, const char* name, int32_t ident) {
    SectorRecord s{};
    std::strncpy(s.grp_name, name, sizeof s.grp_name - 1);
    s.grp_ident = ident;
    ASSERT_EQ(cbinsert(nullptr, db, &s, nullptr), 0);
  }
  static std::string SectorName(TableHandle* db, int32_t ident) {
    SectorRecord s{};
    s.grp_ident = ident;
    EXPECT_EQ(cbchain(nullptr, db, &s, nullptr, 1, nullptr), 0);
    return s.grp_name;
  }
};

TEST_F(RecordHelpersTest, LowestFreeIdentsAndSequenceNumbers) {
  struct Case {
    std::vector<int32_t> used;
    int32_t expected;
  };
  // The answer is the lowest positive ident not in use. Order does not matter, and 0 and negatives
  // are skipped: {0, 1, 2} gives 3, {4, 1, 3, 2} gives 5, and {-3, 1, 12} gives 2.
  const Case cases[] = {{{1, 2, 4}, 3}, {{2, 3}, 1}, {{}, 1}, {{0, 1, 2}, 3}, {{4, 1, 3, 2}, 5}, {{-3, 1, 12}, 2}};
  int n = 0;
  for (const Case& c : cases) {
    TableHandle db;
    // Each case has its own folder, so the rows of earlier cases never fill gaps in later ones.
    EXPECT_EQ(SetTableDirectory(&db, dir.str() + "case" + std::to_string(n++)), 0);
    ASSERT_EQ(EnsureTable(&db, TABLE_STR), 0);
    ASSERT_EQ(EnsureTable(&db, TABLE_MUL), 0);
    // One heap record is reused for every insert; only ident and name change between rows.
    auto s = Zeroed<StrategySetup>();
    MultiSystemSetup m{};
    for (int32_t id : c.used) {
      s->ident = id;
      std::snprintf(s->name, sizeof s->name, "S%d", id);
      ASSERT_EQ(cbinsert(nullptr, &db, s.get(), nullptr), 0);
      m.ident = id;
      std::snprintf(m.name, sizeof m.name, "M%d", id);
      ASSERT_EQ(cbinsert(nullptr, &db, &m, nullptr), 0);
    }
    EXPECT_EQ(NextFreeStrategyIdent(&db), c.expected) << n;
    EXPECT_EQ(NextFreeMultiSystemIdent(&db), c.expected) << n;
    // The helpers close any table they opened on the handle.
    EXPECT_EQ(db.table, nullptr);
  }

  // Sequence numbers start at 0 and are counted per setting number. With 0, 1 and 3 taken under
  // 356, the answer is 2. The entries at seq 2 under 355 and 357 do not fill that gap, and 358,
  // which has no entries, gives 0.
  for (int32_t seq : {0, 1, 3}) ASSERT_EQ(PutSettingInt(&SystemDb, 356, seq, 1), 0);
  ASSERT_EQ(PutSettingInt(&SystemDb, 355, 2, 1), 0);
  ASSERT_EQ(PutSettingInt(&SystemDb, 357, 2, 1), 0);
  EXPECT_EQ(NextFreeSettingSeq(&SystemDb, 356), 2);
  EXPECT_EQ(NextFreeSettingSeq(&SystemDb, 358), 0);
  EXPECT_EQ(OpenTableCount(), 0);
}

TEST_F(RecordHelpersTest, SectorIdentsMembersAndSpellings) {
  EXPECT_EQ(NextSectorIdent(&SecuritiesDb), 1);
  AddSector(&SecuritiesDb, "Tech", 5);
  AddSector(&SecuritiesDb, "Banks", 9);
  // Sector idents come from the highest ident plus one (5 and 9 give 10), not from the lowest gap.
  // An empty table gives 1, and so does a folder that has no sector table.
  EXPECT_EQ(NextSectorIdent(&SecuritiesDb), 10);
  TableHandle none;
  EXPECT_EQ(SetTableDirectory(&none, dir.str() + "none"), 0);
  EXPECT_EQ(NextSectorIdent(&none), 1);

  // Each system sector name takes the spelling of the securities sector it matches regardless of
  // case, so "TECH" becomes "Tech". Names with no match, or already spelled the same, stay as they
  // are.
  AddSector(&SystemDb, "TECH", 1);
  AddSector(&SystemDb, "Other", 2);
  AddSector(&SystemDb, "Banks", 3);
  EXPECT_EQ(SyncSectorNameCase(), 0);
  EXPECT_EQ(SectorName(&SystemDb, 1), "Tech");
  EXPECT_EQ(SectorName(&SystemDb, 2), "Other");
  EXPECT_EQ(SectorName(&SystemDb, 3), "Banks");

  // A block whose member list is only blanks does not count as membership. Only the second block,
  // holding "12,13", makes the answer 1.
  auto block = Zeroed<SectorMemberBlock>();
  block->ident = 5;
  std::strcpy(block->sym_idents, "   ");
  ASSERT_EQ(cbinsert(nullptr, &SecuritiesDb, block.get(), nullptr), 0);
  EXPECT_EQ(HasSectorMembers(), 0);
  block->ident_seq = 1;
  std::strcpy(block->sym_idents, "12,13");
  ASSERT_EQ(cbinsert(nullptr, &SecuritiesDb, block.get(), nullptr), 0);
  EXPECT_EQ(HasSectorMembers(), 1);
  EXPECT_EQ(OpenTableCount(), 0);
}

TEST_F(RecordHelpersTest, IndexSymbols) {
  SecurityRecord sym{};
  sym.ident = 1;
  std::strcpy(sym.symbol, "SPY");
  ASSERT_EQ(cbinsert(nullptr, &SecuritiesDb, &sym, nullptr), 0);
  // Index n is read from setting 241 + n. The stored text is returned as written ("spy", not the
  // security's "SPY"), but only when it names a security.
  ASSERT_EQ(PutSettingString(&ResultsDb, 242, 0, "spy"), 0);
  ASSERT_EQ(PutSettingString(&ResultsDb, 243, 0, "QQQ"), 0);  // not (or no longer) a security
  std::string symbol = "old";
  EXPECT_EQ(GetIndexSymbol(1, &symbol), 0);
  EXPECT_EQ(symbol, "spy");
  EXPECT_EQ(GetIndexSymbol(2, &symbol), 0);
  EXPECT_EQ(symbol, "");
  EXPECT_EQ(GetIndexSymbol(3, &symbol), 0);  // unset
  EXPECT_EQ(symbol, "");
  symbol = "old";
  // Every miss still returns 0 and clears the caller's string.
  EXPECT_EQ(GetIndexSymbol(4, &symbol), 0);
  EXPECT_EQ(symbol, "");
}

TEST_F(RecordHelpersTest, SignalByName) {
  auto sig = Zeroed<SignalSetup>();
  for (auto [id, name] : {std::pair{3, "Beta"}, std::pair{1, "Alpha"}, std::pair{2, "O'Neil"}}) {
    std::memset(sig.get(), 0, sizeof *sig);
    sig->ident = id;
    std::strcpy(sig->name, name);
    std::snprintf(sig->entry_str, sizeof sig->entry_str, "entry %d", id);
    ASSERT_EQ(cbinsert(nullptr, &SystemDb, sig.get(), nullptr), 0);
  }
  // Names match regardless of case, apostrophes included, and a match fills the whole record,
  // entry text too.
  EXPECT_EQ(FindSignalByName("BETA", sig.get()), 0);
  EXPECT_EQ(sig->ident, 3);
  EXPECT_STREQ(sig->entry_str, "entry 3");
  EXPECT_EQ(FindSignalByName("o'neil", sig.get()), 0);
  EXPECT_EQ(sig->ident, 2);
  // A miss returns 1 and leaves the record zeroed.
  EXPECT_EQ(FindSignalByName("Gamma", sig.get()), 1);
  EXPECT_EQ(sig->ident, 0);
  EXPECT_STREQ(sig->name, "");
  EXPECT_EQ(OpenTableCount(), 0);
}

TEST_F(RecordHelpersTest, ResultMemosArriveWholeInHeapTexts) {
  auto row = Zeroed<CombinationResult>();
  row->ident = 7;
  // 20,000 characters is more than any fixed field holds, which checks that the memo comes back
  // whole.
  const std::string entry(20000, 'E');
  row->entryText = const_cast<char*>(entry.c_str());
  std::strcpy(row->exit_string, "exit ");
  std::strcpy(row->conditions, "cond");
  ResultsDb.dynamicMemos = 0;
  ASSERT_EQ(cbinsert(nullptr, &ResultsDb, row.get(), nullptr), 0);

  for (int clone : {0, 1}) {
    auto read = Zeroed<CombinationResult>();
    read->ident = 7;
    if (clone) {
      // With clone set, the read works on its own handle: the database's table is opened
      // beforehand and is still open afterwards.
      ASSERT_EQ(OpenTable(&ResultsDb, TABLE_ITR), 0);
    }
    ASSERT_EQ(ReadResultMemos(&ResultsDb, read.get(), clone), 0) << clone;
    if (clone) {
      EXPECT_NE(ResultsDb.table, nullptr);  // the database's own table stays open
      CloseTable(&ResultsDb);
    }
    ASSERT_NE(read->entryText, nullptr);
    EXPECT_EQ(std::string(read->entryText), entry);
    // The stored "exit " comes back trimmed, and the unset rank memo arrives as an empty heap
    // string, not as null, so all four can be freed alike.
    EXPECT_STREQ(read->exitText, "exit");
    ASSERT_NE(read->rankText, nullptr);
    EXPECT_STREQ(read->rankText, "");
    EXPECT_STREQ(read->conditionsText, "cond");
    for (char* p : {read->entryText, read->exitText, read->rankText, read->conditionsText}) {
      FreeTracked(p);
    }
    read->ident = 8;
    // With no row for ident 8 the call returns 1 and allocates nothing.
    EXPECT_EQ(ReadResultMemos(&ResultsDb, read.get(), clone), 1);
    EXPECT_EQ(read->entryText, nullptr);
  }
  EXPECT_EQ(OpenTableCount(), 0);
}

TEST_F(RecordHelpersTest, CompleteResultsFolders) {
  const std::string folder = dir.str() + "complete";
  fs::create_directories(folder);
  // The folder counts as complete only when all eight files are present, and a trailing slash on
  // the path makes no difference.
  const char* files[] = {"cfg.dbf", "cfg.cdx", "itr.dbf", "itr.cdx", "itr.fpt", "que.dbf", "que.cdx", "que.fpt"};
  for (const char* f : files) std::ofstream(folder + "/" + f) << "x";
  EXPECT_EQ(IsCompleteResultsFolder(folder), 1);
  EXPECT_EQ(IsCompleteResultsFolder(folder + "/"), 1);
  fs::remove(folder + "/que.fpt");
  EXPECT_EQ(IsCompleteResultsFolder(folder), 0);
}

}  // namespace
}  // namespace mv
