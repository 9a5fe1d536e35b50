// The sector dialogs' checks and table work over real tables: member blocks, new and changed
// sectors, renames, deletes and expansions.
#include <gtest/gtest.h>

#include <sched.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DialogTablesSupport.h"
#include "db/DatabaseLock.h"
#include "db/TableCatalogue.h"
#include "db/TableEngine.h"
#include "db/TableRows.h"
#include "db/xbase/Engine.h"
#include "prices/SectorSetup.h"

namespace mv::test {
namespace {

// Returns count consecutive idents starting at from; Range(10000, 1000) gives 10000 to 10999, all
// five digits, so each member's text is six characters with its comma.
std::vector<int32_t> Range(int32_t from, int count) {
  std::vector<int32_t> idents;
  for (int i = 0; i < count; ++i) idents.push_back(from + i);
  return idents;
}

// The rows of pgp of a database by name.
bool FindSector(TableHandle& db, const std::string& name, SectorRecord* out) {
  // The database lock is held for the whole walk. The name is compared exactly, with no trimming
  // and no case folding, so a lookup of "Big" shows what a dialog stored after it was given "  Big
  // ".
  DatabaseLockGuard lock;
  bool found = false;
  SectorRecord row{};
  // Every row of pgp is visited, and the callback returns true for each of them, matches included;
  // out is written only when a row matches.
  ForEachTableRow(&db, TABLE_PGP, &row, [&] {
    if (name == row.grp_name) {
      *out = row;
      found = true;
    }
    return true;
  });
  return found;
}

// Gives, in table order, the sequence number and the member-text length of each grs block of ident
// in the securities database; an empty result means the sector has no blocks.
std::vector<std::pair<int32_t, size_t>> BlocksOf(int32_t ident) {
  std::vector<std::pair<int32_t, size_t>> blocks;
  DatabaseLockGuard lock;
  auto block = std::make_unique<SectorMemberBlock>();
  *block = SectorMemberBlock{};
  ForEachTableRow(&SecuritiesDb, TABLE_GRS, block.get(), [&] {
    if (block->ident == ident) blocks.emplace_back(block->ident_seq, std::string(block->sym_idents).size());
    return true;
  });
  return blocks;
}

// Each member here is six characters ("10000,"). The first block takes 830 of them, ending with
// "10829,", and that makes 4,980 characters. The remaining 170 members make 1,020 characters.
TEST(SectorMemberTexts, ThousandFiveDigitMembersMakeTwoBlocks) {
  const std::vector<int32_t> members = Range(10000, 1000);
  const std::vector<std::string> texts = BuildSectorMemberTexts(members);
  ASSERT_EQ(2u, texts.size());
  // 829 members make 4,974 characters; the 830th passes 4,975 and ends the block.
  EXPECT_EQ(4980u, texts[0].size());
  EXPECT_EQ("10829,", texts[0].substr(texts[0].size() - 6));
  EXPECT_EQ(170u * 6, texts[1].size());
  EXPECT_EQ(members, ParseSectorMemberTexts(texts));
  EXPECT_TRUE(BuildSectorMemberTexts({}).empty());
  // Parsing skips empty items and empty texts and accepts a space before a number.
  EXPECT_EQ((std::vector<int32_t>{1, 22, 3}), ParseSectorMemberTexts({"1,,22, 3", ""}));
}

// Every forbidden character, "..", and a leading dash all give the same text and title.
TEST(SectorNames, NewSectorChecksInOrder) {
  const std::string badChars = kInvalidSectorNameText;
  for (const char* name : {"A\\B", "A/B", "A:B", "A*B", "A?B", "A\"B", "A<B", "A>B", "A|B", "A;B", "A~B", "A^B",
                           "A,B", "..", "A..B", "-rf"}) {
    const DialogCheck check = CheckNewSector(name, false, 1);
    EXPECT_EQ(badChars, check.text) << name;
    EXPECT_EQ("Invalid Name", check.title);
  }
  EXPECT_TRUE(CheckNewSector("Oil & Gas - 2", false, 1).Passed());
  // An empty name is reported before the in-use flag is looked at.
  EXPECT_EQ("A Sector entry is required.", CheckNewSector("", true, 0).text);
  EXPECT_EQ("Missing Field", CheckNewSector("", true, 0).title);
  // With the second argument true, "Tech" is reported as in use. With it false, the zero member
  // count is reported instead.
  EXPECT_EQ("The entered Sector is already in use.", CheckNewSector("Tech", true, 0).text);
  const DialogCheck none = CheckNewSector("Tech", false, 0);
  EXPECT_EQ("At least 1 symbol must be included in a Sector. Double-click the symbols in the list to include them "
            "in your Sector.",
            none.text);
  EXPECT_EQ("Symbol Selection Required", none.title);
  // The members-only check adds the filter hint to the same text.
  EXPECT_EQ(none.text + "\n\nChange the Filter setting to Show All symbols if needed.", CheckSectorMembers(0).text);
  EXPECT_TRUE(CheckSectorMembers(1).Passed());
}

class SectorSetupTables : public DialogTablesTest {
 protected:
  // Sets the database identity to 77 so that the src_ctr of new rows can be checked. Adds four
  // symbols, one of them with a slash, and gives "Tech" (ident 5) rows in both databases with a
  // stored count of 3 and members 1 to 4.
  void SetUp() override {
    DialogTablesTest::SetUp();
    savedIdentity_ = CurrentDatabaseIdentity.load();
    CurrentDatabaseIdentity = 77;
    PutSymbol(1, "AAA");
    PutSymbol(2, "BBB");
    PutSymbol(3, "CCC");
    PutSymbol(4, "BRK/B");
    PutSector(SecuritiesDb, 5, "Tech", 3);
    PutSector(SystemDb, 5, "Tech", 3);
    ASSERT_EQ(0, WriteSectorMembers(5, {1, 2, 3, 4}, nullptr));
  }
  // Puts back the identity that SetUp saved.
  void TearDown() override { CurrentDatabaseIdentity = savedIdentity_; }

  SectorRecord Tech() {
    SectorRecord tech{};
    EXPECT_TRUE(FindSector(SecuritiesDb, "Tech", &tech));
    return tech;
  }

  int32_t savedIdentity_ = 0;
};

TEST_F(SectorSetupTables, NewSectorIsWrittenWithItsBlocksAndCopiedToTheSystemDatabase) {
  // The in-use check trims and ignores case, so "  tECH " collides with "Tech".
  EXPECT_EQ("The entered Sector is already in use.", CreateSector("  tECH ", false, {1}, nullptr).text);
  EXPECT_EQ("Symbol Selection Required", CreateSector("Big", false, {}, nullptr).title);

  SectorRecord created{};
  ASSERT_TRUE(CreateSector("  Big ", true, Range(10000, 1000), &created).Passed());
  SectorRecord stored{};
  ASSERT_TRUE(FindSector(SecuritiesDb, "Big", &stored));
  // The new ident is one above the highest existing ident, 5.
  EXPECT_EQ(6, stored.grp_ident);
  EXPECT_EQ(1000, stored.sym_count);
  EXPECT_EQ(77, stored.src_ctr);
  EXPECT_EQ(1, stored.manual);
  EXPECT_EQ(1, stored.ex_random);
  EXPECT_EQ(stored.grp_ident, created.grp_ident);
  // The blocks split as in the member-text test: 830 members in block 0 and 170 in block 1.
  EXPECT_EQ((std::vector<std::pair<int32_t, size_t>>{{0, 4980}, {1, 1020}}), BlocksOf(6));
  EXPECT_EQ(Range(10000, 1000), ReadSectorMembers(6));

  SectorRecord copy{};
  ASSERT_TRUE(FindSector(SystemDb, "Big", &copy));
  EXPECT_EQ(6, copy.grp_ident);
  // No message box was shown along the way.
  EXPECT_EQ(0u, boxes_.Count());
}

TEST_F(SectorSetupTables, ChangedMembersRewriteBlocksAndOnlyCountAndExclusion) {
  EXPECT_EQ("Symbol Selection Required", UpdateSector(5, false, {}, nullptr).title);
  SectorRecord updated{};
  // Members are stored in the order given, not sorted.
  ASSERT_TRUE(UpdateSector(5, true, {3, 1}, &updated).Passed());
  EXPECT_EQ((std::vector<int32_t>{3, 1}), ReadSectorMembers(5));
  const SectorRecord tech = Tech();
  EXPECT_EQ(2, tech.sym_count);
  EXPECT_EQ(1, tech.ex_random);
  // manual keeps the value the fixture wrote, while sym_count and ex_random change.
  EXPECT_EQ(0, tech.manual);
  EXPECT_EQ(2, updated.sym_count);
}

TEST_F(SectorSetupTables, DeleteKeepsTheSystemDatabaseRow) {
  std::string error;
  // Deleting removes the pgp row and every grs block from the securities database only.
  ASSERT_EQ(0, DeleteSector(Tech(), &error)) << error;
  SectorRecord row{};
  EXPECT_FALSE(FindSector(SecuritiesDb, "Tech", &row));
  EXPECT_TRUE(BlocksOf(5).empty());
  EXPECT_TRUE(FindSector(SystemDb, "Tech", &row));
}

// Makes grs of the securities database again with every index tag but the ident tag "key1"
// (as a damaged or foreign index file would leave it), holding the blocks it held.
void RemakeMembersTableWithoutIdentTag() {
  // The blocks are copied out under the lock first, because the table's files are removed next and
  // the blocks are written back only after the new table exists.
  std::vector<SectorMemberBlock> blocks;
  {
    DatabaseLockGuard lock;
    auto block = std::make_unique<SectorMemberBlock>();
    *block = SectorMemberBlock{};
    ForEachTableRow(&SecuritiesDb, TABLE_GRS, block.get(), [&] {
      blocks.push_back(*block);
      return true;
    });
  }
  std::string path;
  EXPECT_EQ(BuildTablePath(&SecuritiesDb, TABLE_GRS, &path), 0);
  std::filesystem::remove(path);
  std::filesystem::remove(ChangeTableExtension(path, "cdx"));
  // Fields and tags are rebuilt from the table's own definition, so only the ident tag "key1"
  // differs from a normal table.
  const TableDefinition* def = FindTableDefinition(TABLE_GRS);
  std::vector<xbase::FIELD4INFO> fields;
  for (int f = 0; f < def->fieldCount; ++f) {
    const FieldDef& d = def->fields[f];
    fields.push_back({d.name, static_cast<short>(d.type), static_cast<unsigned short>(d.width),
                      static_cast<unsigned short>(d.decimals), static_cast<unsigned short>(d.nulls)});
  }
  // An all-null entry ends the field array for d4create, and the same holds for the tag array.
  fields.push_back({nullptr, 0, 0, 0, 0});
  std::vector<xbase::TAG4INFO> tags;
  for (int t = 0; t < def->tagCount; ++t) {
    const TagDef& d = def->tags[t];
    if (std::string(d.name) == "key1") continue;
    tags.push_back({d.name, d.expression, d.filter, static_cast<short>(d.unique),
                    static_cast<unsigned short>(d.descending)});
  }
  tags.push_back({nullptr, nullptr, nullptr, 0, 0});
  xbase::DATA4* data = xbase::d4create(&TableEngineContext(), path.c_str(), fields.data(), tags.data());
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(xbase::d4close(data), 0);
  // The saved blocks go back in the order they were read.
  for (SectorMemberBlock& block : blocks) Put(SecuritiesDb, block);
}

// Old blocks that cannot be deleted would be read back beside the new ones, and a deleted
// sector would leave its blocks: the change and the delete are refused with the table's error.
TEST_F(SectorSetupTables, BlocksThatCannotBeDeletedRefuseTheChangeAndTheDelete) {
  RemakeMembersTableWithoutIdentTag();
  const std::vector<std::pair<int32_t, size_t>> before = BlocksOf(5);
  // Four members fit in a single block.
  ASSERT_EQ(before.size(), 1u);
  const std::string missing =
      "Database error in cbdelete-d4tag on table grs: Requested index key1 not found.";

  // The update is refused as a whole. Its blocks and the stored count of 3 stay as they were.
  const DialogCheck update = UpdateSector(5, false, {3, 1}, nullptr);
  EXPECT_FALSE(update.Passed());
  EXPECT_EQ(update.text, missing);
  EXPECT_EQ(BlocksOf(5), before);
  EXPECT_EQ(Tech().sym_count, 3);

  std::string error;
  // Deleting returns 1 and the same error, and both the pgp row and the blocks remain.
  EXPECT_EQ(DeleteSector(Tech(), &error), 1);
  EXPECT_EQ(error, missing);
  SectorRecord row{};
  EXPECT_TRUE(FindSector(SecuritiesDb, "Tech", &row));
  EXPECT_EQ(BlocksOf(5), before);
}

TEST_F(SectorSetupTables, RenameRefusalsAndBothDatabasesRenamed) {
  // "Old Results" exists only in the system database, so it stands for a name used before.
  PutSector(SystemDb, 9, "Old Results");
  bool changed = true;
  // A name of only spaces counts as empty after trimming.
  EXPECT_EQ("A new Sector Name is required.", RenameSector(Tech(), "   ", &changed).text);
  EXPECT_EQ("Field Validation", RenameSector(Tech(), "", &changed).title);
  // The unchanged test respects case, the in-use test does not.
  EXPECT_TRUE(RenameSector(Tech(), " Tech ", &changed).Passed());
  EXPECT_FALSE(changed);
  // "TECH" is not unchanged because the case differs. The in-use test ignores case, so it finds
  // Tech's own row.
  EXPECT_EQ("The new name is already used by another Sector.", RenameSector(Tech(), "TECH", &changed).text);
  EXPECT_EQ("The entered name has previously been used and may contain results.  Merging of sectors is not "
            "allowed.  Please select an alternate name.",
            RenameSector(Tech(), "old results", &changed).text);
  EXPECT_FALSE(changed);

  // The rename keeps ident 5 and changes the row in both databases.
  ASSERT_TRUE(RenameSector(Tech(), "Technology", &changed).Passed());
  EXPECT_TRUE(changed);
  SectorRecord row{};
  EXPECT_TRUE(FindSector(SecuritiesDb, "Technology", &row));
  EXPECT_EQ(5, row.grp_ident);
  EXPECT_TRUE(FindSector(SystemDb, "Technology", &row));
  EXPECT_FALSE(FindSector(SystemDb, "Tech", &row));
}

TEST_F(SectorSetupTables, ExpandWithClearingRefusesOnlyTheSectorItself) {
  int created = 0;
  // The prefix is trimmed before the empty check, and ";" makes it invalid.
  EXPECT_EQ("A Prefix entry is required.", ExpandSector(Tech(), "  ", true, nullptr, &created).text);
  EXPECT_EQ(kInvalidSectorPrefixText,
            ExpandSector(Tech(), "T;", true, nullptr, &created).text);

  // "Tech" does not begin with "T - ".
  ASSERT_TRUE(ExpandSector(Tech(), "T", true, nullptr, &created).Passed());
  // BRK/B would make a name with a path separator: no sector for it.
  EXPECT_EQ(3, created);
  SectorRecord aaa{};
  ASSERT_TRUE(FindSector(SecuritiesDb, "T - AAA", &aaa));
  EXPECT_EQ(6, aaa.grp_ident);
  EXPECT_EQ(1, aaa.sym_count);
  EXPECT_EQ(1, aaa.manual);
  EXPECT_EQ(77, aaa.src_ctr);
  EXPECT_EQ((std::vector<int32_t>{1}), ReadSectorMembers(6));
  SectorRecord row{};
  EXPECT_TRUE(FindSector(SecuritiesDb, "T - CCC", &row));
  EXPECT_EQ(8, row.grp_ident);
  EXPECT_TRUE(FindSector(SystemDb, "T - CCC", &row));

  // "T - AAA" begins with "t - " when case is ignored, so it cannot be expanded with that prefix.
  const DialogCheck again = ExpandSector(aaa, "t", true, nullptr, &created);
  EXPECT_EQ("The Prefix cannot be the same a subset of the Sector you're expanding.", again.text);
  EXPECT_EQ("Prefix In Use", again.title);

  // Clearing deletes the old expansion first and creates it anew.
  ASSERT_TRUE(ExpandSector(Tech(), "T", true, nullptr, &created).Passed());
  EXPECT_EQ(3, created);
  EXPECT_TRUE(FindSector(SecuritiesDb, "T - AAA", &row));
  // After the old three are deleted, the highest ident left is Tech's 5, so AAA gets 6 again.
  EXPECT_EQ(6, row.grp_ident);
}

TEST_F(SectorSetupTables, ExpandWithoutClearingCreatesOnlyMissingSectorsAfterYes) {
  int created = 0;
  ASSERT_TRUE(ExpandSector(Tech(), "X", false, nullptr, &created).Passed());
  EXPECT_EQ(3, created);
  std::string error;
  SectorRecord bbb{};
  ASSERT_TRUE(FindSector(SecuritiesDb, "X - BBB", &bbb));
  ASSERT_EQ(0, DeleteSector(bbb, &error));

  int asked = 0;
  // Some "X - " sectors already exist, so the callback is asked once. Answering false creates
  // nothing and reports -1.
  ASSERT_TRUE(ExpandSector(Tech(), "X", false, [&] { ++asked; return false; }, &created).Passed());
  EXPECT_EQ(1, asked);
  EXPECT_EQ(-1, created);
  EXPECT_FALSE(FindSector(SecuritiesDb, "X - BBB", &bbb));

  // Answering yes creates only the missing "X - BBB". It gets 9, one above the highest remaining
  // ident, 8.
  ASSERT_TRUE(ExpandSector(Tech(), "X", false, [&] { ++asked; return true; }, &created).Passed());
  EXPECT_EQ(1, created);
  EXPECT_TRUE(FindSector(SecuritiesDb, "X - BBB", &bbb));
  EXPECT_EQ(9, bbb.grp_ident);
}

}  // namespace
}  // namespace mv::test

namespace mv::test {
namespace {

// The security record is zeroed first, so only ident, symbol, name and category are set.
SectorSetupRow Row(int32_t ident, const char* symbol, const char* name, int32_t category, bool member) {
  SectorSetupRow row;
  row.security = SecurityRecord{};
  row.security.ident = ident;
  Text(row.security.symbol, symbol);
  Text(row.security.desc, name);
  row.security.category = category;
  row.member = member;
  return row;
}

TEST(SectorSetupList, FilterSortAndGo) {
  const std::vector<SectorSetupRow> rows = {Row(1, "MSFT", "Microsoft", 1, true), Row(2, "ABC", "zeta fund", 3, false),
                                            Row(3, "Msx", "Alpha", 1, false), Row(4, "CLH9", "Crude", 4, true)};
  // Sorting by symbol puts "MSFT" before "Msx", because 'S' comes before 's'.
  EXPECT_EQ((std::vector<size_t>{1, 3, 0, 2}), FilterSectorSetupRows(rows, kShowAll, false));
  EXPECT_EQ((std::vector<size_t>{2, 3, 0, 1}), FilterSectorSetupRows(rows, kShowAll, true));
  // Filters keep the sorted order. Selected gives the members, CLH9 then MSFT.
  EXPECT_EQ((std::vector<size_t>{3, 0}), FilterSectorSetupRows(rows, kSelected, false));
  EXPECT_EQ((std::vector<size_t>{1, 2}), FilterSectorSetupRows(rows, kUnselected, false));
  // Category 1 counts as equities here and category 4 as futures.
  EXPECT_EQ((std::vector<size_t>{0, 2}), FilterSectorSetupRows(rows, kEquities, false));
  EXPECT_EQ((std::vector<size_t>{3}), FilterSectorSetupRows(rows, kFutures, false));
  // Member idents come back in row order, not sorted order.
  EXPECT_EQ((std::vector<int32_t>{1, 4}), SectorSetupMembers(rows));

  const std::vector<size_t> visible = FilterSectorSetupRows(rows, kShowAll, false);
  int position = -1;
  // Positions index into visible, so 3 is rows[2], "Msx". The whole symbol "msx" is found even
  // though its case differs.
  EXPECT_TRUE(FindSectorSetupRow(rows, visible, "msx", false, &position).Passed());
  EXPECT_EQ(3, position);
  EXPECT_TRUE(FindSectorSetupRow(rows, visible, "MS", false, &position).Passed());
  // "MS" finds the first visible symbol with that prefix, MSFT, at position 2.
  EXPECT_EQ(2, position);
  // The symbol prefix test respects case.
  const DialogCheck miss = FindSectorSetupRow(rows, visible, "ms", false, &position);
  EXPECT_EQ("No Symbols found beginning with ms.", miss.text);
  EXPECT_EQ("Symbol Not Found", miss.title);
  // A miss sets the position to -1.
  EXPECT_EQ(-1, position);
  // The name search ignores case, and "zeta fund" is at visible position 0.
  EXPECT_TRUE(FindSectorSetupRow(rows, visible, "ZETA", true, &position).Passed());
  EXPECT_EQ(0, position);
  EXPECT_EQ("No Names found beginning with Q.", FindSectorSetupRow(rows, visible, "Q", true, &position).text);
}

TEST(SectorSetupList, CopiesAreFreedOnAnIdlePriorityThread) {
  std::vector<SectorSetupRow> copies(20000);
  // The promise is shared with the callback so that it outlives whichever thread runs the
  // callback.
  auto seen = std::make_shared<std::promise<std::pair<int, bool>>>();
  auto future = seen->get_future();
  const auto caller = std::this_thread::get_id();
  // The copies are moved in. The callback reports the running thread's scheduling policy and
  // whether it differs from the caller's thread.
  FreeRecordCopies(std::move(copies), [seen, caller] {
    seen->set_value({sched_getscheduler(0), std::this_thread::get_id() != caller});
  });
  // The callback has ten seconds to run before the test fails.
  ASSERT_EQ(std::future_status::ready, future.wait_for(std::chrono::seconds(10)));
  const auto [policy, otherThread] = future.get();
  EXPECT_EQ(SCHED_IDLE, policy);
  EXPECT_TRUE(otherThread);
}

}  // namespace
}  // namespace mv::test
