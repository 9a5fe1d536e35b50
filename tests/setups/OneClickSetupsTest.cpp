// The stored form of OneClick setups: the 92 fields and the defaults of a new setup, names unique
// in any letter case, the evaluation fields and sectors, the reserved Multi-Systems, the run
// folder and the alternate-data sector rows of the system database.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "ExternalTool.h"
#include "OneClickFixture.h"
#include "core/AppState.h"
#include "core/Strings.h"
#include "db/Settings.h"
#include "db/TableCatalogue.h"
#include "oneclick/OneClickSetups.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

// The tests share the fixture's system database, data folder and `boxes` counter. `TearDown`
// resets the two globals that single tests change, so no later test inherits them.
class OneClickSetupsTest : public test::OneClickFixture {
 protected:
  void TearDown() override {
    // The result-upgrade hook installed by the run-folder test and the 4242 identity set by the
    // sector test are cleared here, before the base fixture tears down its own state.
    SetOneClickResultUpgrade({});
    CurrentDatabaseIdentity = 0;
    OneClickFixture::TearDown();
  }

  // A stored setup with every member of the catalogue at a value of its own: int field i holds
  // 1000 + i, text field i the text "T<i>".
  static std::unique_ptr<OneClickSetup> DistinctSetup(int32_t ident) {
    auto s = std::make_unique<OneClickSetup>();
    // Zeroing the whole record first leaves the unused bytes after each short text at zero. The
    // byte-by-byte comparison of the round-trip test relies on this, since it compares each
    // member's full size, not only up to the terminator.
    std::memset(s.get(), 0, sizeof *s);
    // The catalogue gives each stored member its offset, size and kind. Members are addressed
    // through these raw byte offsets rather than by name.
    const TableDefinition* def = FindTableDefinition(TABLE_OCS);
    auto* bytes = reinterpret_cast<char*>(s.get());
    for (int i = 0; i < def->fieldCount; ++i) {
      const MemberDesc& m = def->members[i];
      // Member index i decides the value. For example, int member 5 holds 1005 and text member 6
      // holds "T6"; `snprintf` cuts the text to `m.size - 1` characters and terminates it.
      if (m.kind == MemberKind::Int32) {
        const int32_t value = 1000 + i;
        std::memcpy(bytes + m.offset, &value, sizeof value);
      } else {
        std::snprintf(bytes + m.offset, m.size, "T%d", i);
      }
    }
    // The ident is set after the loop, so member 0 holds the record's ident rather than 1000. The
    // expected row in the round-trip test starts with it and skips i = 0.
    s->ident = ident;
    return s;
  }
  static int32_t IntField(const OneClickSetup& s, const char* name) {
    // The name must be a catalogued Int32 member. The field number from `FindFieldNumber` is used
    // as an index without a check, and four bytes are copied out with `memcpy`, which stays valid
    // whatever the alignment of the offset.
    const MemberDesc& m = FindTableDefinition(TABLE_OCS)->members[FindFieldNumber(TABLE_OCS, name)];
    int32_t value = 0;
    std::memcpy(&value, reinterpret_cast<const char*>(&s) + m.offset, sizeof value);
    return value;
  }
  static std::unique_ptr<OneClickSetup> Named(int32_t ident, const char* name) {
    // Begin and end day 730120 and 730500 are passed, with both autosearch idents 0, so the named
    // setups differ only in ident and name.
    auto s = NewOneClickSetup(730120, 730500, 0, 0);
    s->ident = ident;
    std::snprintf(s->name, sizeof s->name, "%s", name);
    return s;
  }
};

TEST_F(OneClickSetupsTest, EveryStoredFieldRoundTripsAndTheInMemoryMembersAreNeverStored) {
  auto written = DistinctSetup(7);
  int walkForward = 0;
  // The in-memory members get non-null and non-zero values before the insert. The reads below then
  // show that none of them went into the table.
  written->fieldsPage = &walkForward;
  written->walkForward = reinterpret_cast<const WalkForwardRequest*>(&walkForward);
  written->isTemplate = 1;
  std::string error;
  ASSERT_EQ(InsertOneClickSetup(nullptr, written.get(), &error), 0) << error;

  // The read target starts zeroed, so every compared byte comes from the stored row or stays zero.
  auto read = std::make_unique<OneClickSetup>();
  std::memset(read.get(), 0, sizeof *read);
  ASSERT_EQ(ReadOneClickSetup(nullptr, 7, read.get(), &error), 0) << error;
  const TableDefinition* def = FindTableDefinition(TABLE_OCS);
  // The count is pinned, so adding or removing a catalogue member fails here until this test and
  // the reader's expectations are updated.
  ASSERT_EQ(def->fieldCount, 92);
  for (int i = 0; i < def->fieldCount; ++i) {
    const MemberDesc& m = def->members[i];
    EXPECT_EQ(std::memcmp(reinterpret_cast<char*>(read.get()) + m.offset,
                          reinterpret_cast<char*>(written.get()) + m.offset, m.size),
              0)
        << def->fields[i].name;
  }
  EXPECT_EQ(read->fieldsPage, nullptr);
  EXPECT_EQ(read->walkForward, nullptr);
  EXPECT_EQ(read->isTemplate, 0);

  // An independent reader finds the 92 fields in the catalogue's order with the values written.
  const auto tool = xbase::test::RunTool(
      {"/usr/bin/python3", xbase::test::FixturePath("read_table.py"), SystemDb.folder + "ocs.dbf"});
  // The script reads the table file directly. Its first output line is a header of field
  // descriptions and its second line is the one stored row.
  ASSERT_EQ(tool.status, 0) << tool.output;
  std::istringstream lines(tool.output);
  std::string header, row;
  std::getline(lines, header);
  std::getline(lines, row);
  // Each header entry is "name:type:width:decimals", for example " ident:N:9:0"-style, built from
  // `FieldDef`. The row begins with the ident as the reader prints it, " 7", and the remaining
  // values follow, each after a '|'.
  std::string expectedHeader = "FIELDS";
  std::string expectedRow = " 7";
  for (int i = 0; i < def->fieldCount; ++i) {
    const FieldDef& f = def->fields[i];
    expectedHeader += " " + ToLowerAscii(f.name) + ":" + std::string(1, static_cast<char>(f.type)) + ":" +
                      std::to_string(f.width) + ":" + std::to_string(f.decimals);
    // Member 0 is skipped because its value, the ident, already opens the row. Field 1 adds
    // "|1001" if it is an int, or "|T1" if it is text.
    if (i > 0) expectedRow += "|" + (def->members[i].kind == MemberKind::Int32 ? std::to_string(1000 + i)
                                                                               : "T" + std::to_string(i));
  }
  // Both sides are lowercased, so only the header's letter case may differ; the row must match
  // exactly.
  EXPECT_EQ(ToLowerAscii(header), ToLowerAscii(expectedHeader));
  EXPECT_EQ(row, expectedRow);
}

TEST_F(OneClickSetupsTest, ANewSetupStartsWithTheDefaultsOfTheDialog) {
  // The begin and end days go to `begdate`/`enddate` and to every alternate period. The third
  // argument becomes `autosearch` (11) and the fourth `autoopt2` (12).
  const auto s = NewOneClickSetup(730120, 730500, 11, 12);
  const std::vector<std::pair<const char*, int32_t>> expected = {
      {"ident", 0},         {"ls", 0},          {"autosearch", 11},  {"portsize", 4},    {"domulti", 1},
      {"maxstrat", 5},      {"maxpos", 0},      {"selsect", 0},      {"keepall", 0},     {"symreuse", 0},
      {"refresh", 1},       {"runda", 1},       {"sendemail", 0},    {"doopt", 1},       {"optevery", 1000},
      {"doopt1", 1},        {"numopt1", 3},     {"combopt1", 250},   {"doopt2", 1},      {"autoopt2", 12},
      {"numopt2", 3},       {"combopt2", 250},  {"acconly", 0},      {"accfirst", 1},    {"freq", 2},
      {"freqdays", 14},     {"keepprior", 0},   {"exitprior", 0},    {"rolling", 1},     {"rolldays", 30},
      {"searchday", 0},     {"searchhour", 3},  {"usedynamic", 0},   {"rollbuff", 2},    {"initday", 0},
      {"inithour", 3},      {"searchmin", 0},   {"initmin", 0},      {"use_first", 0},   {"use_last", 1},
      {"begdate", 730120},  {"enddate", 730500}, {"portsizem", 4},   {"archive", 0},     {"useterm", 0},
      {"termhours", 48},    {"termopenda", 0},  {"alt1use", 0},      {"alt1beg", 730120}, {"alt1end", 730500},
      {"alt1pgp", 0},       {"alt10use", 0},    {"alt10beg", 730120}, {"alt10end", 730500}, {"alt10pgp", 0},
      {"protectad", 1},     {"adjustad", 1},
  };
  for (const auto& [name, value] : expected) EXPECT_EQ(IntField(*s, name), value) << name;
  // All ten alternate periods start with the setup's own dates, not with zero.
  for (const AltEvaluation& alt : s->alt) {
    EXPECT_EQ(alt.beg, 730120);
    EXPECT_EQ(alt.end, 730500);
  }
  EXPECT_STREQ(s->name, "");
  EXPECT_STREQ(s->address, "");
  EXPECT_STREQ(s->benchsym, "");
  EXPECT_EQ(s->isTemplate, 0);

  // Both field kinds get the same defaults and differ only in `type`.
  for (const int32_t type : {kStrategyPerformanceField, kMultiSystemPerformanceField}) {
    const OneClickField f = NewOneClickField(type);
    EXPECT_EQ(f.type, type);
    EXPECT_STREQ(f.name, "Average Annual Return");
    EXPECT_STREQ(f.def, "$F_AvgAnnReturn");
    EXPECT_STREQ(f.desc, "");
    EXPECT_EQ(f.importance, 10);
    EXPECT_EQ(f.bestval, 50.0);
    EXPECT_EQ(f.worstval, 5.0);
    EXPECT_EQ(f.rejworst, 1);
    EXPECT_EQ(f.rejbest + f.weight + f.rejcount, 0);
  }
}

TEST_F(OneClickSetupsTest, TheDefaultAutoSearchIsTheNamedOneElseTheFirstByName) {
  // An empty autosearch table answers 0.
  EXPECT_EQ(DefaultAutoSearchIdent(kGenericAutoSearch), 0);
  AddAutoSearch("Zeta", 1);
  AddAutoSearch("beta", 2);
  AddAutoSearch("Alpha Two", 3);
  // With no named entry, "Alpha Two" (ident 3) comes first by name ahead of "Zeta" and "beta", so
  // its ident is the answer.
  EXPECT_EQ(DefaultAutoSearchIdent(kGenericAutoSearch), 3);
  AddAutoSearch("Generic AutoSearch Optimization", 4);
  AddAutoSearch("GENERIC AUTOSEARCH", 5);
  // The named entry wins over the first by name even though it was added later, and its stored
  // capitals still match.
  EXPECT_EQ(DefaultAutoSearchIdent(kGenericAutoSearch), 5);
  EXPECT_EQ(DefaultAutoSearchIdent(kGenericOptimizationAutoSearch), 4);
}

TEST_F(OneClickSetupsTest, NamesAreUniqueWithoutRegardToLetterCase) {
  std::string error;
  ASSERT_EQ(InsertOneClickSetup(nullptr, Named(1, "Alpha").get(), &error), 0) << error;
  ASSERT_EQ(InsertOneClickSetup(nullptr, Named(2, "Beta").get(), &error), 0) << error;
  // An insert whose name differs from a stored one only in letter case is refused, and the refusal
  // fills `error`.
  EXPECT_NE(InsertOneClickSetup(nullptr, Named(3, "ALPHA").get(), &error), 0);
  EXPECT_FALSE(error.empty());
  // A rename of row 2 to another row's name is refused just as an insert is.
  EXPECT_NE(UpdateOneClickSetup(nullptr, Named(2, "alpha").get(), &error), 0);

  auto found = std::make_unique<OneClickSetup>();
  std::memset(found.get(), 0, sizeof *found);
  // A lookup by name ignores case but returns the stored spelling.
  ASSERT_EQ(ReadOneClickSetupByName(nullptr, "aLpHa", found.get(), &error), 0);
  EXPECT_EQ(found->ident, 1);
  EXPECT_STREQ(found->name, "Alpha");
  ASSERT_EQ(ReadOneClickSetup(nullptr, 2, found.get(), &error), 0);
  EXPECT_STREQ(found->name, "Beta");
  // A name that is not found answers non-zero but leaves `error` empty. This is how a miss is told
  // apart from a failed read.
  EXPECT_NE(ReadOneClickSetupByName(nullptr, "Gamma", found.get(), &error), 0);
  EXPECT_TRUE(error.empty());

  // A rename in letter case only, and a delete that frees the name.
  ASSERT_EQ(UpdateOneClickSetup(nullptr, Named(2, "BETA").get(), &error), 0) << error;
  ASSERT_EQ(DeleteOneClickSetupRecord(nullptr, 1, &error), 0) << error;
  ASSERT_EQ(InsertOneClickSetup(nullptr, Named(3, "ALPHA").get(), &error), 0) << error;
  std::vector<std::string> names;
  for (const auto& s : ListOneClickSetups()) names.emplace_back(s->name);
  // The list is not sorted by name: "BETA" (ident 2) comes before "ALPHA" (ident 3).
  EXPECT_EQ(names, (std::vector<std::string>{"BETA", "ALPHA"}));
  // None of the refused writes above added to the fixture's `boxes` count.
  EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(OneClickSetupsTest, AStoredMultiSystemSizeOfMinusOneReadsAsThePortfolioSize) {
  auto s = Named(4, "Sized");
  s->portsize = 9;
  s->portsizem = -1;
  std::string error;
  ASSERT_EQ(InsertOneClickSetup(nullptr, s.get(), &error), 0);
  // `portsizem` of -1 stands for the portfolio size, so the helper answers `portsize` (9).
  EXPECT_EQ(MultiSystemPortSize(*s), 9);
  auto read = std::make_unique<OneClickSetup>();
  ASSERT_EQ(ReadOneClickSetup(nullptr, 4, read.get(), &error), 0);
  // Every read path (by ident, by name and the list) replaces the stored -1 with 9. A positive
  // size, like 2 below, is stored and read as it is.
  EXPECT_EQ(read->portsizem, 9);
  ASSERT_EQ(ReadOneClickSetupByName(nullptr, "sized", read.get(), &error), 0);
  EXPECT_EQ(read->portsizem, 9);
  ASSERT_EQ(ListOneClickSetups().size(), 1u);
  EXPECT_EQ(ListOneClickSetups()[0]->portsizem, 9);
  s->portsizem = 2;
  ASSERT_EQ(UpdateOneClickSetup(nullptr, s.get(), &error), 0);
  ASSERT_EQ(ReadOneClickSetup(nullptr, 4, read.get(), &error), 0);
  EXPECT_EQ(read->portsizem, 2);
}

TEST_F(OneClickSetupsTest, AnAlternateDataPeriodWithoutDatesShowsTheSetupsOwn) {
  auto s = Named(4, "Dated");
  s->begdate = 730000;
  s->enddate = 731000;
  // The values are in the order {use, beg, end, pgp}. A beg or end of 0 is shown as the setup's
  // begdate or enddate; use and pgp pass through. For example, alt[2] {1, 0, 730900, 0} shows as
  // {1, 730000, 730900, 0}.
  s->alt[0] = {1, 0, 0, 5};
  s->alt[1] = {0, 730100, 0, 0};
  s->alt[2] = {1, 0, 730900, 0};
  s->alt[9] = {1, 730200, 730800, 7};
  const std::vector<std::pair<int, AltEvaluation>> expected = {
      {0, {1, 730000, 731000, 5}}, {1, {0, 730100, 731000, 0}},
      {2, {1, 730000, 730900, 0}}, {9, {1, 730200, 730800, 7}}};
  for (const auto& [index, alt] : expected) {
    const AltEvaluation shown = ShownAlternateData(*s, index);
    EXPECT_EQ(shown.use, alt.use) << index;
    EXPECT_EQ(shown.beg, alt.beg) << index;
    EXPECT_EQ(shown.end, alt.end) << index;
    EXPECT_EQ(shown.pgp, alt.pgp) << index;
  }
}

TEST_F(OneClickSetupsTest, SectorAndFieldRowsAreReplacedStrategyFieldsFirst) {
  ASSERT_EQ(ReplaceOneClickSectors(nullptr, 5, {"Old Sector", "Other"}), 0);
  ASSERT_EQ(ReplaceOneClickSectors(nullptr, 6, {"Kept"}), 0);
  // Only setup 5's rows are replaced; setup 6's row stays. The constant is stored as the text
  // "[All Securities]".
  ASSERT_EQ(ReplaceOneClickSectors(nullptr, 5, {std::string(kOneClickAllSecurities), "Tech"}), 0);
  EXPECT_EQ(ReadOneClickSectors(5), (std::vector<std::string>{"[All Securities]", "Tech"}));
  EXPECT_EQ(ReadOneClickSectors(6), (std::vector<std::string>{"Kept"}));
  // An empty list removes every sector row of the setup.
  ASSERT_EQ(ReplaceOneClickSectors(nullptr, 5, {}), 0);
  EXPECT_TRUE(ReadOneClickSectors(5).empty());

  auto field = [](const char* name, int32_t type) {
    OneClickField f = NewOneClickField(type);
    std::snprintf(f.name, sizeof f.name, "%s", name);
    f.ident = 99;  // replaced by the setup's ident
    return f;
  };
  // The first list holds strategy fields (type 0) and the second holds Multi-System fields (type
  // 1).
  ASSERT_EQ(ReplaceOneClickFields(nullptr, 5, {field("Old", 0)}, {field("Old", 1)}), 0);
  ASSERT_EQ(ReplaceOneClickFields(nullptr, 6, {field("Kept", 0)}, {}), 0);
  // The list a field came from decides its type.
  ASSERT_EQ(ReplaceOneClickFields(nullptr, 5, {field("Zed", 1), field("Alpha", 0)}, {field("Multi", 0)}), 0);
  std::vector<std::tuple<int32_t, int32_t, std::string>> rows;
  // The strategy rows keep the order given, "Zed" before "Alpha". They take type 0 even though
  // "Zed" came in as type 1, and "Multi" takes type 1. Every row takes ident 5.
  for (const OneClickField& f : ReadOneClickFields(5)) rows.emplace_back(f.ident, f.type, f.name);
  EXPECT_EQ(rows, (std::vector<std::tuple<int32_t, int32_t, std::string>>{
                      {5, 0, "Zed"}, {5, 0, "Alpha"}, {5, 1, "Multi"}}));
  ASSERT_EQ(ReadOneClickFields(6).size(), 1u);
  EXPECT_STREQ(ReadOneClickFields(6)[0].name, "Kept");
}

TEST_F(OneClickSetupsTest, HasOneClickMultiSystemsFindsEitherReservedName) {
  struct Case {
    std::vector<const char*> multiSystems;
    int expected;
  };
  // A match needs the prefix "OC: " or "TM: " followed by exactly the given name, ignoring letter
  // case. "Alpha2", "Alph", a bare "Alpha" and another prefix do not count.
  const std::vector<Case> cases = {
      {{}, 0},
      {{"OC: Alpha"}, 1},
      {{"TM: Alpha"}, 1},
      {{"oc: ALPHA"}, 1},
      {{"OC: Alpha2", "TM: Alph", "Alpha", "AR: Alpha"}, 0},
  };
  for (const Case& c : cases) {
    // The Multi-System table is emptied before each case, so only that case's names are present.
    ASSERT_EQ(cbempty(nullptr, &SystemDb, TABLE_MUL, nullptr), 0);
    int32_t ident = 1;
    for (const char* name : c.multiSystems) AddMultiSystem(name, ident++);
    EXPECT_EQ(HasOneClickMultiSystems("Alpha"), c.expected) << (c.multiSystems.empty() ? "" : c.multiSystems[0]);
  }
  // A table that cannot be read answers 0.
  ASSERT_EQ(cbremove(nullptr, &SystemDb, TABLE_MUL, nullptr), 0);
  EXPECT_EQ(HasOneClickMultiSystems("Alpha"), 0);
}

TEST_F(OneClickSetupsTest, PreparingTheRunFolderMakesItsTablesAndResetsTheIdleSeconds) {
  std::vector<std::string> upgraded;
  // The hook records each folder it is called with. Returning 0 lets the preparation go on.
  SetOneClickResultUpgrade([&](TableHandle* runFolder) {
    upgraded.push_back(runFolder->folder);
    return 0;
  });
  const std::string folder = RunFolder(12);
  EXPECT_FALSE(fs::exists(folder));
  ASSERT_EQ(PrepareOneClickRunFolder(12), 0);
  // The first preparation creates the folder with the cfg table, its index and the ocr table.
  for (const char* file : {"cfg.dbf", "cfg.cdx", "ocr.dbf"}) EXPECT_TRUE(fs::exists(folder + file)) << file;
  ASSERT_EQ(upgraded.size(), 1u);
  // The paths are compared after normalising, so a different spelling of the same folder still
  // passes.
  EXPECT_EQ(fs::path(upgraded[0]).lexically_normal(), fs::path(folder).lexically_normal());

  TableHandle run;
  ASSERT_EQ(SetTableDirectory(&run, folder), 0);
  ASSERT_EQ(PutSettingInt(&run, SETTING_ONECLICK_IDLE_SECONDS, 12, 3600), 0);
  ASSERT_EQ(PutSettingInt(&run, SETTING_ONECLICK_IDLE_SECONDS, 13, 60), 0);
  WriteFile(folder + "000000001-000000000.trf");
  // Preparing an existing folder sets setup 12's idle seconds to 0 and leaves setup 13's 60. It
  // keeps the trade file already there and calls the upgrade hook again.
  ASSERT_EQ(PrepareOneClickRunFolder(12), 0);
  EXPECT_EQ(GetSettingInt(&run, SETTING_ONECLICK_IDLE_SECONDS, 12), 0);
  EXPECT_EQ(GetSettingInt(&run, SETTING_ONECLICK_IDLE_SECONDS, 13), 60);
  EXPECT_TRUE(fs::exists(folder + "000000001-000000000.trf"));
  EXPECT_EQ(upgraded.size(), 2u);
  // A file where the folder should be: nothing can be prepared.
  WriteFile(data.Path() + "oneclick/14");
  // A plain file in the folder's place makes the preparation answer 1.
  EXPECT_EQ(PrepareOneClickRunFolder(14), 1);
  EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(OneClickSetupsTest, RemovingTheRunFolderNeverPassesThroughALink) {
  const std::string outside = data.Path() + "outside/";
  WriteFile(outside + "keep.txt");
  ASSERT_EQ(PrepareOneClickRunFolder(3), 0);
  WriteFile(RunFolder(3) + "dynamic/00000001.trf");
  // The link inside the run folder points outside. Removing the folder must drop the link itself
  // and leave the target's files.
  fs::create_directory_symlink(outside, RunFolder(3) + "link");
  EXPECT_EQ(RemoveOneClickRunFolder(3), 0);
  // `symlink_status` is used so that a leftover link to an existing target would still count as
  // present.
  EXPECT_FALSE(fs::exists(fs::symlink_status(RunFolder(3))));
  EXPECT_TRUE(fs::exists(outside + "keep.txt"));

  // A run folder that is itself a link goes as a link.
  fs::create_directory_symlink(outside, data.Path() + "oneclick/4");
  EXPECT_EQ(RemoveOneClickRunFolder(4), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(data.Path() + "oneclick/4")));
  EXPECT_TRUE(fs::exists(outside + "keep.txt"));

  // A oneclick folder that is a link is never entered.
  fs::create_directories(outside + "5");
  WriteFile(outside + "5/keep.txt");
  // The oneclick folder becomes a link to the outside folder, which holds a "5" of its own.
  fs::remove_all(data.Path() + "oneclick");
  fs::create_directory_symlink(outside, data.Path() + "oneclick");
  EXPECT_EQ(RemoveOneClickRunFolder(5), 1);
  EXPECT_TRUE(fs::exists(outside + "5/keep.txt"));
  // A folder that does not exist under the linked oneclick folder also answers 1.
  EXPECT_EQ(RemoveOneClickRunFolder(6), 1);
}

TEST_F(OneClickSetupsTest, AnAlternateDataSectorGetsExactlyOneSystemRow) {
  // The identity set here is written into new sector rows as `src_ctr`.
  CurrentDatabaseIdentity = 4242;
  SectorRecord existing{};
  std::snprintf(existing.grp_name, sizeof existing.grp_name, "Banks");
  existing.grp_ident = 40;
  ASSERT_EQ(cbinsert(nullptr, &SystemDb, &existing, nullptr), 0);

  // A name found ignoring letter case answers the existing row's ident, 40.
  EXPECT_EQ(FindOrAddAlternateDataSector(nullptr, "banks"), 40);
  const int32_t added = FindOrAddAlternateDataSector(nullptr, "Energy");
  // A new name gets ident 41, the one after the existing 40. Later lookups in any case return 41
  // without adding a row, which leaves two rows.
  EXPECT_EQ(added, 41);
  EXPECT_EQ(FindOrAddAlternateDataSector(nullptr, "ENERGY"), 41);
  EXPECT_EQ(FindOrAddAlternateDataSector(nullptr, "Energy"), 41);
  EXPECT_EQ(CountRecords(&SystemDb, TABLE_PGP), 2);

  SectorRecord row{};
  row.grp_ident = 41;
  std::string error;
  // The chained read finds the row by `grp_ident`. It shows the spelling of the first request,
  // "Energy", and zero in every other count.
  ASSERT_EQ(cbchain(nullptr, &SystemDb, &row, nullptr, 1, &error), 0) << error;
  EXPECT_STREQ(row.grp_name, "Energy");
  EXPECT_EQ(row.src_ctr, 4242);
  EXPECT_EQ(row.src_ident + row.sym_count + row.ex_random + row.manual, 0);
}

}  // namespace
}  // namespace mv
