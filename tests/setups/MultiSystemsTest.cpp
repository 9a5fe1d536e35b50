// Multi-System setups on real tables: the listing's rows, the order and storing of members, the
// checks of both dialogs, copying, deferred member deletion, saves that fail part way, and the
// deletion of a setup with its results and, for a OneClick setup, its run folder and strategies.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "MultiSystemFixture.h"
#include "core/Folders.h"
#include "setups/MultiSystems.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

// Adds five strategies with idents 1 to 5 and a second securities-database sector, banks with
// ident 4. The choices test below shows that Hidden Edge, added with a third argument of 1, and
// TM: Managed are left out of the strategy choices.
class MultiSystemsTest : public test::MultiSystemFixture {
 protected:
  void SetUp() override {
    MultiSystemFixture::SetUp();
    AddStrategy("Breakout", 1);
    AddStrategy("alpha", 2);
    AddStrategy("Zeta", 3);
    AddStrategy("Hidden Edge", 4, 1);
    AddStrategy("TM: Managed", 5);
    AddSector(&SecuritiesDb, "banks", 4);
  }
  // Builds a member item as the dialog holds it, with the display names; ident and seq keep their
  // defaults.
  static MultiSystemMemberItem Member(int32_t priority, int32_t strategy, const char* strategyName,
                                      int32_t sector, const char* sectorName, int32_t ls = 0) {
    MultiSystemMemberItem item;
    item.member.priority = priority;
    item.member.str_ident = strategy;
    item.member.pgp_ident = sector;
    item.member.ls = ls;
    item.strategyName = strategyName;
    item.sectorName = sectorName;
    return item;
  }
  // Members go in through InsertMemberSorted, so the form holds them in the dialog's order
  // whatever order the arguments give; maxpos is entered as the text "3".
  static MultiSystemForm Form(const char* name, std::vector<MultiSystemMemberItem> members) {
    MultiSystemForm form;
    form.name = name;
    form.maxposText = "3";
    for (auto& m : members) InsertMemberSorted(form.members, m);
    return form;
  }
  // Stores a new setup through the save of the dialog and returns its ident.
  int32_t Save(const MultiSystemForm& form, int32_t updateIdent = 0) {
    int32_t ident = 0;
    const DialogCheck check = SaveMultiSystemSetup(nullptr, form, updateIdent, &ident);
    // EXPECT rather than ASSERT: a failed save is reported, and the ident the call left, which
    // starts at 0, is still returned.
    EXPECT_TRUE(check.Passed()) << check.text;
    return ident;
  }
  void AddSetup(const char* name, int32_t ident, double grade = 0) {
    MultiSystemSetup m{};
    std::snprintf(m.name, sizeof m.name, "%s", name);
    m.ident = ident;
    m.grade = grade;
    ASSERT_EQ(cbinsert(nullptr, &SystemDb, &m, nullptr), 0);
  }
  // The setup row of that ident (ident 0 in the result when missing).
  static MultiSystemSetup Setup(int32_t ident) {
    MultiSystemSetup m{};
    m.ident = ident;
    std::string error;
    // A failed read returns a fresh zeroed row, so the ident reads 0 instead of the value asked
    // for.
    if (cbchain(nullptr, &SystemDb, &m, nullptr, 1, &error) != 0) return MultiSystemSetup{};
    return m;
  }
  // The member rows of a setup as "seq:strategy/sector/priority" in seq order.
  std::vector<std::string> Rows(int32_t ident) {
    std::vector<std::pair<int32_t, std::string>> rows;
    MultiSystemMember m{};
    std::string error;
    // Walks the whole member table and keeps only this setup's rows, then sorts them by seq, so
    // the result does not depend on the table's own order.
    for (int rc = cbselectfirstupdate(nullptr, &SystemDb, &m, &error); rc == 0;
         rc = cbselectnextupdate(nullptr, &SystemDb, &m, &error)) {
      if (m.ident != ident) continue;
      rows.emplace_back(m.seq, std::to_string(m.seq) + ":" + std::to_string(m.str_ident) + "/" +
                                   std::to_string(m.pgp_ident) + "/" + std::to_string(m.priority));
    }
    std::sort(rows.begin(), rows.end());
    std::vector<std::string> out;
    for (auto& r : rows) out.push_back(r.second);
    return out;
  }
};

TEST_F(MultiSystemsTest, MembersAreStoredInPriorityThenStrategyOrderAndLoadAgain) {
  // The members are passed out of order; the stored order comes from priority and strategy name,
  // not from this list.
  MultiSystemForm form =
      Form("Blend", {Member(20, 1, "Breakout", 0, kMemberAllSecurities), Member(5, 3, "Zeta", 7, "Tech", 1),
                     Member(5, 2, "alpha", 0, kMemberAllSecurities)});
  form.symreuse = 1;
  const int32_t ident = Save(form);
  // The first setup in an empty table takes ident 1.
  EXPECT_EQ(ident, 1);
  // The two priority-5 members by strategy name without regard to case, then priority 20.
  EXPECT_EQ(Rows(ident), (std::vector<std::string>{"0:2/0/5", "1:3/7/5", "2:1/0/20"}));
  const MultiSystemSetup stored = Setup(ident);
  EXPECT_STREQ(stored.name, "Blend");
  EXPECT_EQ(stored.symreuse, 1);
  EXPECT_EQ(stored.maxpos, 3);
  EXPECT_EQ(stored.grade, 0);

  MultiSystemForm loaded;
  int32_t updateIdent = -1;
  // A positive ident opens the setup for update, so updateIdent becomes that ident; the copy test
  // shows what a negative one does.
  ASSERT_TRUE(LoadMultiSystemForm(ident, &loaded, &updateIdent).Passed());
  EXPECT_EQ(updateIdent, ident);
  EXPECT_EQ(loaded.name, "Blend");
  EXPECT_EQ(loaded.maxposText, "3");
  ASSERT_EQ(loaded.members.size(), 3u);
  EXPECT_EQ(loaded.members[0].strategyName, "alpha");
  EXPECT_EQ(loaded.members[0].sectorName, "[All Securities]");
  EXPECT_EQ(loaded.members[1].sectorName, "Tech");
  EXPECT_EQ(loaded.members[1].member.ls, 1);
  EXPECT_EQ(loaded.members[1].member.ident, ident);
  EXPECT_EQ(loaded.members[1].member.seq, 1);
  // Worked: priority 5 is zero-padded to ten digits and the strategy name is padded out to column
  // 110, so "Zeta" is followed by 110 - 14 = 96 blanks, and then the sector name follows.
  EXPECT_EQ(MultiSystemMemberRowText(loaded.members[1]),
            "0000000005Zeta" + std::string(110 - 14, ' ') + "Tech");

  // A member whose strategy and sector are gone still loads, with empty names.
  AddMember(ident, 3, 99, 55);
  // The added member, seq 3 of strategy 99 on sector 55, names neither an existing strategy nor an
  // existing sector; it loads first, with both names empty.
  ASSERT_TRUE(LoadMultiSystemForm(ident, &loaded, &updateIdent).Passed());
  ASSERT_EQ(loaded.members.size(), 4u);
  EXPECT_EQ(loaded.members[0].strategyName, "");
  EXPECT_EQ(loaded.members[0].sectorName, "");

  // Opening a setup that is not there.
  const DialogCheck missing = LoadMultiSystemForm(42, &loaded, &updateIdent);
  EXPECT_EQ(missing.text, "Unable to locate the specified Multi-System Setups.");
  EXPECT_EQ(missing.title, "Setups Not Found");
  // -42, the copy form of the same missing ident, is not found either.
  EXPECT_EQ(LoadMultiSystemForm(-42, &loaded, &updateIdent).title, "Setups Not Found");
}

TEST_F(MultiSystemsTest, ListingLeavesOutTradeManagedSetups) {
  AddSetup("zebra", 1);
  AddSetup("TM: Search", 2);
  AddSetup("OC: Search", 3);
  AddSetup("Apple", 4);
  AddSetup("tm: typed lower", 5);
  std::vector<std::string> names;
  for (const MultiSystemRow& row : ListMultiSystems())
    names.push_back(row.name + "=" + std::to_string(row.ident));
  // "TM: Search" is left out but "tm: typed lower" stays, so the left-out prefix matches only in
  // upper case; "OC: Search" is listed.
  EXPECT_EQ(names, (std::vector<std::string>{"Apple=4", "OC: Search=3", "tm: typed lower=5", "zebra=1"}));
}

TEST_F(MultiSystemsTest, SetupChecksInOrder) {
  AddSetup("Blend", 1);
  AddSetup("TM: Search", 2);
  const MultiSystemMemberItem one = Member(5, 1, "Breakout", 0, kMemberAllSecurities);
  struct Case {
    const char* name;
    bool isNew;
    bool withMember;
    const char* title;  // "" when the checks pass
  };
  // Trace: a name of blanks alone counts as missing; a trailing blank still clashes with Blend;
  // "oc: " and "tm: " are refused in any case, and "AR:" even without a following space; an update
  // skips the name checks but still needs one System.
  const Case cases[] = {
      {"   ", true, true, "Missing Name"},
      {"BLEND", true, true, "Name in Use"},
      {"blend  ", true, true, "Name in Use"},
      {"oc: mine", true, true, "Reserved Prefix"},
      {"tm: search", true, true, "Reserved Prefix"},  // a "TM: " setup is no row of the listing
      {"AR:x", true, true, "Reserved Prefix"},
      {"Fresh", true, false, "System Required"},
      {"", false, true, ""},  // an update checks no name
      {"Blend", false, false, "System Required"},
      {"Fresh", true, true, ""},
  };
  for (const Case& c : cases) {
    MultiSystemForm form =
        Form(c.name, c.withMember ? std::vector{one} : std::vector<MultiSystemMemberItem>{});
    const DialogCheck check = CheckMultiSystemForm(form, c.isNew);
    EXPECT_EQ(check.title, c.title) << c.name;
  }
  // The reserved-prefix check gives its own text and points its field at the name item.
  MultiSystemForm form = Form("oc: mine", {one});
  const DialogCheck check = CheckMultiSystemForm(form, true);
  EXPECT_EQ(
      check.text,
      "Multi-System Names cannot begin with \"OC:\".  This prefix is reserved for OneClick processing.");
  EXPECT_EQ(check.field, kMultiSystemNameItem);
  form = Form("Fresh", {});
  EXPECT_EQ(CheckMultiSystemForm(form, true).text,
            "At least one System is required.  Click the Add button in the Systems section to add a System.");
  EXPECT_EQ(CheckMultiSystemForm(Form("", {one}), true).text, "A Name entry is required.");
  EXPECT_EQ(CheckMultiSystemForm(Form("Blend", {one}), true).text, "The entered Name is already in use.");
}

TEST_F(MultiSystemsTest, UpdateKeepsGradeAndRewritesMembersWithoutGaps) {
  // The stored grade 17.25 is not part of the form, so the update must carry it over from the row.
  AddSetup("Blend", 2, 17.25);
  // Rows left with gaps (a deleted strategy took its member rows with it).
  AddMember(2, 1, 1, 0);
  AddMember(2, 4, 2, 7);
  AddMember(2, 6, 3, 0);
  MultiSystemForm form;
  int32_t updateIdent = 0;
  ASSERT_TRUE(LoadMultiSystemForm(2, &form, &updateIdent).Passed());
  form.symreuse = 1;
  form.maxposText = "abc";
  // One of the three rows, which sit at seq 1, 4 and 6, is removed; the two left are rewritten as
  // seq 0 and 1.
  RemoveMultiSystemMember(&form, 0);
  EXPECT_EQ(Save(form, updateIdent), 2);
  const MultiSystemSetup stored = Setup(2);
  EXPECT_EQ(stored.grade, 17.25);
  EXPECT_EQ(stored.symreuse, 1);
  // The text "abc" is stored as maxpos 0.
  EXPECT_EQ(stored.maxpos, 0);
  EXPECT_EQ(Rows(2).size(), 2u);
  EXPECT_EQ(Rows(2)[0].substr(0, 2), "0:");
  EXPECT_EQ(Rows(2)[1].substr(0, 2), "1:");

  // A new setup takes the lowest free ident and grade 0.
  EXPECT_EQ(Save(Form("Other", {Member(1, 1, "Breakout", 0, kMemberAllSecurities)})), 1);
  // The first new setup filled the gap at 1, since 2 was taken; this one gets 3.
  EXPECT_EQ(Save(Form("Third", {Member(1, 1, "Breakout", 0, kMemberAllSecurities)})), 3);
}

TEST_F(MultiSystemsTest, CopyLeavesTheSourceUntouched) {
  const int32_t source = Save(
      Form("Blend", {Member(5, 1, "Breakout", 0, kMemberAllSecurities), Member(9, 2, "alpha", 7, "Tech")}));
  const std::vector<std::string> before = Rows(source);
  MultiSystemForm copy;
  int32_t updateIdent = -1;
  // A negative ident loads the setup as a copy: updateIdent 0 marks a new save, and every member's
  // ident is cleared.
  ASSERT_TRUE(LoadMultiSystemForm(-source, &copy, &updateIdent).Passed());
  EXPECT_EQ(updateIdent, 0);
  EXPECT_EQ(copy.name, "Blend");
  ASSERT_EQ(copy.members.size(), 2u);
  for (const auto& m : copy.members) EXPECT_EQ(m.member.ident, 0);
  // The copy needs a name of its own.
  EXPECT_EQ(CheckMultiSystemForm(copy, true).title, "Name in Use");
  copy.name = "Blend Copy";
  RemoveMultiSystemMember(&copy, 0);
  // Removing a member of a copy queues nothing in removed, so the source's rows stay.
  EXPECT_TRUE(copy.removed.empty());
  ASSERT_TRUE(CheckMultiSystemForm(copy, true).Passed());
  const int32_t copied = Save(copy);
  EXPECT_NE(copied, source);
  EXPECT_EQ(Rows(source), before);
  // Breakout, at priority 5, was first and was removed, which leaves alpha on Tech at priority 9.
  EXPECT_EQ(Rows(copied), (std::vector<std::string>{"0:2/7/9"}));
}

TEST_F(MultiSystemsTest, RemovedMembersGoOnlyWhenSaved) {
  AddStrategy("OC: Hunt #1", 11);
  AddStrategy("OC: Hunt #2", 12);
  AddStrategy("OC: Hunt #3", 13);
  AddStrategy("OC: Hunter #1", 14);
  AddSetup("OC: Hunt", 1);
  AddMember(1, 0, 11, 0);
  AddMember(1, 1, 12, 0);
  AddMember(1, 2, 13, 0);
  AddMember(1, 3, 14, 0);
  AddMember(1, 4, 1, 0);
  // Another setup uses "OC: Hunt #2" too.
  AddSetup("Mine", 2);
  AddMember(2, 0, 12, 0);

  MultiSystemForm form;
  int32_t updateIdent = 0;
  ASSERT_TRUE(LoadMultiSystemForm(1, &form, &updateIdent).Passed());
  ASSERT_EQ(form.members.size(), 5u);
  // Every member but #3: the form is ordered by strategy name (all priority 0).
  for (int i = 0; i < 4; ++i) {
    // Worked: the form reads Breakout, OC: Hunt #1, #2, #3, OC: Hunter #1. Index 0 is taken three
    // times, removing Breakout, #1 and #2; then, with #3 at the front, index 1 removes OC: Hunter
    // #1.
    const size_t at = form.members[0].member.str_ident == 13 ? 1 : 0;
    RemoveMultiSystemMember(&form, at);
  }
  ASSERT_EQ(form.members.size(), 1u);
  EXPECT_EQ(form.members[0].member.str_ident, 13);
  // Nothing has changed in the tables yet: a Cancel here leaves everything as it was.
  EXPECT_EQ(Rows(1).size(), 5u);
  ASSERT_TRUE(FindStrategy("OC: Hunt #1"));

  // Saving applies the queued removals: the member rows go, and some strategies are deleted with
  // them.
  ASSERT_EQ(Save(form, updateIdent), 1);
  EXPECT_EQ(Rows(1), (std::vector<std::string>{"0:13/0/0"}));
  // Of the strategies that lost their member, only those named for this search and used by no
  // other setup are deleted; OC: Hunter #1 survives even though its name begins with "OC: Hunt".
  EXPECT_FALSE(FindStrategy("OC: Hunt #1"));   // its own, used by no other member
  EXPECT_TRUE(FindStrategy("OC: Hunt #2"));    // still a member of "Mine"
  EXPECT_TRUE(FindStrategy("OC: Hunter #1"));  // another search's
  EXPECT_TRUE(FindStrategy("Breakout"));       // the user's own
  EXPECT_TRUE(FindStrategy("OC: Hunt #3"));
}

TEST_F(MultiSystemsTest, MemberChecksAndChoices) {
  SystemSetupChoices choices = LoadSystemSetupChoices();
  std::vector<std::string> strategies, sectors;
  for (const auto& c : choices.strategies) strategies.push_back(c.name);
  for (const auto& c : choices.sectors) sectors.push_back(c.name + "=" + std::to_string(c.ident));
  // Strategies are listed without regard to letter case, with Hidden Edge and TM: Managed left
  // out. Sectors come from the securities database in the same order, with [All Securities] at
  // ident 0 first.
  EXPECT_EQ(strategies, (std::vector<std::string>{"alpha", "Breakout", "Zeta"}));
  EXPECT_EQ(sectors, (std::vector<std::string>{"[All Securities]=0", "banks=4", "Tech=3"}));

  struct Case {
    const char* priority;
    int strategy;
    int sector;
    const char* title;
  };
  // Strategy and sector are indexes into the choices. Sector 1 is banks, which has no row in the
  // system database, and -1 means no choice, so both give Sector Error; sector 2 is Tech. The
  // priority must be a whole number from 1 to 999.
  const Case cases[] = {
      {"0", 0, 0, "Invalid Priority"},
      {"1000", 0, 0, "Invalid Priority"},
      {"abc", 0, 0, "Invalid Priority"},
      {"-3", 0, 0, "Invalid Priority"},
      {"1", 0, 0, ""},
      {"999", 0, 0, ""},
      {"5", -1, 0, "Strategy Required"},
      {"5", 0, 1, "Sector Error"},
      {"5", 0, -1, "Sector Error"},
      {"5", 0, 2, ""},
  };
  for (const Case& c : cases) {
    MultiSystemMemberItem item;
    const DialogCheck check =
        BuildMultiSystemMember({c.priority, 1, c.strategy, c.sector, 1}, choices, &item);
    EXPECT_EQ(check.title, c.title) << c.priority << " " << c.strategy << " " << c.sector;
  }
  MultiSystemMemberItem item;
  EXPECT_EQ(BuildMultiSystemMember({"0", 0, 0, 0, 0}, choices, &item).text,
            "The Priority must be between 1 and 999.");
  EXPECT_EQ(BuildMultiSystemMember({"5", 0, -1, 0, 0}, choices, &item).text,
            "No Strategies are available.  You must set up a Strategy before you can use Multi-Systems.");
  EXPECT_EQ(BuildMultiSystemMember({"5", 0, 0, 1, 0}, choices, &item).text,
            "Unable to configure the entered Sector.");
  // "Tech" takes the system database's ident.
  ASSERT_TRUE(BuildMultiSystemMember({"12", 1, 1, 2, 1}, choices, &item).Passed());
  EXPECT_EQ(item.member.priority, 12);
  EXPECT_EQ(item.member.ls, 1);
  EXPECT_EQ(item.member.locked, 1);
  EXPECT_EQ(item.member.str_ident, 1);
  EXPECT_EQ(item.strategyName, "Breakout");
  // The member stores 7, not the securities ident 3 that the Tech choice holds.
  EXPECT_EQ(item.member.pgp_ident, 7);
  EXPECT_EQ(item.sectorName, "Tech");
  EXPECT_EQ(item.member.ident, 0);
  // Sector index 0 is [All Securities], stored as ident 0.
  ASSERT_TRUE(BuildMultiSystemMember({"12", 0, 1, 0, 0}, choices, &item).Passed());
  EXPECT_EQ(item.member.pgp_ident, 0);
  EXPECT_EQ(item.sectorName, "[All Securities]");

  // Opening a member: a hidden strategy is added to the choices, a missing one refused.
  int index = -1;
  ASSERT_TRUE(FindMemberStrategy(3, &choices, &index).Passed());
  EXPECT_EQ(index, 2);
  // Hidden Edge is inserted into the choices in name order, between Breakout and Zeta, so it takes
  // index 2 and Zeta moves to 3.
  ASSERT_TRUE(FindMemberStrategy(4, &choices, &index).Passed());
  EXPECT_EQ(choices.strategies[static_cast<size_t>(index)].name, "Hidden Edge");
  EXPECT_EQ(index, 2);
  EXPECT_EQ(FindMemberStrategy(99, &choices, &index).title, "Strategy Not Found");
  // A failed lookup sets index to -1.
  EXPECT_EQ(index, -1);
  // Sectors are found by the system ident that a member stores: 0 is index 0 and 7 is Tech.
  ASSERT_TRUE(FindMemberSector(0, choices, &index).Passed());
  EXPECT_EQ(index, 0);
  ASSERT_TRUE(FindMemberSector(7, choices, &index).Passed());
  EXPECT_EQ(choices.sectors[static_cast<size_t>(index)].name, "Tech");
  // Ident 3 is the securities database's: the system database has no sector 3.
  const DialogCheck missing = FindMemberSector(3, choices, &index);
  EXPECT_EQ(missing.text, "The Sector of this system could not be found.  Please specify a valid Sector.");
  EXPECT_EQ(missing.title, "Sector Not Found");
  EXPECT_EQ(index, -1);
  // A system sector the securities database no longer has.
  AddSector(&SystemDb, "Gone", 8);
  // Gone exists only in the system database, so no choice matches it.
  EXPECT_EQ(FindMemberSector(8, choices, &index).title, "Sector Not Found");
}

TEST_F(MultiSystemsTest, DeleteQuestions) {
  EXPECT_EQ(MultiSystemDeleteQuestion("OC: Hunt").title, "Confirm OneClick Reset");
  EXPECT_EQ(
      MultiSystemDeleteQuestion("OC: Hunt").text,
      "WARNING:\n\nDeleting a Multi-System derived from a OneClick Search resets the search back to the "
      "beginning.  Are you sure this is what you want to do?");
  // Only the upper-case prefix "OC:" brings the OneClick warning; "oc: Hunt" gets the ordinary
  // results question.
  EXPECT_EQ(MultiSystemDeleteQuestion("oc: Hunt").title, "Confirm Results Delete");
  EXPECT_EQ(MultiSystemDeleteQuestion("Blend").text,
            "Any results created with the selected Multi-System Setups will be deleted from ALL Results "
            "Databases.  "
            "Are you sure you want to delete the selected Multi-System Setup?");
}

TEST_F(MultiSystemsTest, DeletingASetupTakesItsResultsAndMembers) {
  AddSetup("Blend", 1);
  AddSetup("Other", 2);
  AddMember(1, 0, 1, 0);
  AddMember(1, 1, 2, 7);
  AddMember(2, 0, 1, 0);
  // Results of setup 1 are stored under 1000001 and those of setup 2 under 1000002, while 1 is
  // strategy 1's own.
  AddResult(Db("DB1"), 10, 1000001);
  AddResult(Db("DB2"), 11, 1000001);
  AddResult(Db("DB1"), 12, 1000002);
  AddResult(Db("DB1"), 13, 1);  // of strategy 1
  // The lower-case name still finds Blend.
  ASSERT_TRUE(DeleteMultiSystemSetup(nullptr, "blend").Passed());
  EXPECT_EQ(Setup(1).ident, 0);
  EXPECT_TRUE(Rows(1).empty());
  EXPECT_EQ(Rows(2).size(), 1u);
  EXPECT_FALSE(HasResult(Db("DB1"), 10));
  EXPECT_FALSE(HasResult(Db("DB2"), 11));
  // The deleted result's detail folders in DB2 are gone too.
  EXPECT_EQ(DetailFolders(Db("DB2"), 11), 0);
  EXPECT_TRUE(HasResult(Db("DB1"), 12));
  EXPECT_TRUE(HasResult(Db("DB1"), 13));
  EXPECT_TRUE(FindStrategy("Breakout"));
  // A setup without the OC: prefix deletes no strategies.
  EXPECT_TRUE(FindStrategy("alpha"));
  // A name no setup has changes nothing.
  EXPECT_TRUE(DeleteMultiSystemSetup(nullptr, "Blend").Passed());
  EXPECT_EQ(Setup(2).ident, 2);
}

TEST_F(MultiSystemsTest, DeletingAOneClickSetupTakesItsRunFolderAndStrategies) {
  // OneClick searches 6 and 8 are named Hunt and Hunter; only folder 6 belongs to the setup
  // deleted here.
  AddOneClick(6, "Hunt");
  AddOneClick(8, "Hunter");
  AddStrategy("OC: Hunt #1", 11);
  AddStrategy("OC: Hunt #2", 12);
  AddStrategy("OC: Hunter #1", 14);
  AddSetup("OC: Hunt", 1);
  AddMember(1, 0, 11, 0);
  AddMember(1, 1, 12, 7);
  AddMember(1, 2, 12, 0);  // the same strategy on a second sector
  AddMember(1, 3, 1, 0);   // a strategy of the user's
  AddSetup("OC: Hunter", 2);
  AddMember(2, 0, 14, 0);
  // Files go in search 6's folder, including its dynamic subfolder, and one goes in search 8's
  // folder, to show which folder is removed.
  for (const char* file : {"oneclick/6/cfg.dbf", "oneclick/6/000000011-000000000.trf",
                           "oneclick/6/dynamic/00000011.vtd", "oneclick/8/cfg.dbf"}) {
    fs::create_directories(fs::path(data.Path() + file).parent_path());
    std::ofstream(data.Path() + file) << "x";
  }
  AddResult(Db("DB1"), 20, 1000001);
  AddResult(Db("DB1"), 21, 11);
  AddResult(Db("DB2"), 22, 12);
  AddResult(Db("DB2"), 23, 1);
  AddResult(Db("DB2"), 24, 14);

  // The delete goes beyond the setup's own results: the results of strategies 11 and 12 go with
  // them, while the results of strategy 1 and of Hunter's strategy 14 stay.
  ASSERT_TRUE(DeleteMultiSystemSetup(nullptr, "OC: Hunt").Passed());
  EXPECT_FALSE(fs::exists(GetOneClickFolder(6)));
  EXPECT_TRUE(fs::exists(data.Path() + "oneclick/8/cfg.dbf"));
  EXPECT_FALSE(FindStrategy("OC: Hunt #1"));
  EXPECT_FALSE(FindStrategy("OC: Hunt #2"));
  EXPECT_TRUE(FindStrategy("OC: Hunter #1"));
  EXPECT_TRUE(FindStrategy("Breakout"));
  for (const int32_t result : {20, 21, 22})
    EXPECT_FALSE(HasResult(result == 22 ? Db("DB2") : Db("DB1"), result));
  EXPECT_TRUE(HasResult(Db("DB2"), 23));
  EXPECT_TRUE(HasResult(Db("DB2"), 24));
  EXPECT_TRUE(Rows(1).empty());
  EXPECT_EQ(Rows(2).size(), 1u);
}

TEST_F(MultiSystemsTest, ANewSetupWhoseRowCannotBeStoredLeavesNoMembers) {
  // Another copy stored the name between the check and the save: the unique name refuses it.
  AddSetup("Blend", 1);
  int32_t ident = 0;
  // The table's text follows the prefix, so the whole message is longer than the prefix alone.
  const DialogCheck check = SaveMultiSystemSetup(
      nullptr, Form("BLEND", {Member(5, 1, "Breakout", 0, kMemberAllSecurities)}), 0, &ident);
  EXPECT_EQ(check.text.rfind("Error adding item to database: ", 0), 0u) << check.text;
  EXPECT_GT(check.text.size(), std::string("Error adding item to database: ").size());
  EXPECT_EQ(check.title, "Error");
  EXPECT_EQ(ident, 0);
  // Ident 2, which the new setup would have taken, got no members, and the table holds no member
  // rows at all.
  EXPECT_TRUE(Rows(2).empty());
  EXPECT_EQ(CountMembers(), 0);
}

// A file-size limit makes the member table refuse to grow, as a full disk would: an update
// that needs more rows than the setup had fails part way and leaves the old members.
TEST_F(MultiSystemsTest, AnUpdateThatFailsPartWayKeepsTheOldMembers) {
  AddSetup("Blend", 1, 4.5);
  AddMember(1, 0, 1, 0);
  AddMember(1, 1, 2, 7);
  // Rows of other setups, so that the data file is the largest file the save writes in place.
  for (int i = 0; i < 120; ++i) AddMember(2, i, 3, 0);
  const std::vector<std::string> before = Rows(1);
  MultiSystemForm form;
  int32_t updateIdent = 0;
  ASSERT_TRUE(LoadMultiSystemForm(1, &form, &updateIdent).Passed());
  form.maxposText = "9";
  // One of the two members is removed and four Zeta members are added at priorities 1 to 4, so the
  // update needs five rows where the setup had two.
  RemoveMultiSystemMember(&form, 0);
  for (int p = 1; p <= 4; ++p)
    InsertMemberSorted(form.members, Member(p, 3, "Zeta", 0, kMemberAllSecurities));

  // mu2.dbf must be larger than the other three files, so that a limit at its present size stops
  // only its growth.
  const std::string folder = data.Path() + "system/";
  uintmax_t largest = 0;
  for (const char* file : {"mu2.cdx", "mul.dbf", "mul.cdx"}) {
    largest = std::max(largest, fs::file_size(folder + file));
  }
  const uintmax_t members = fs::file_size(folder + "mu2.dbf");
  ASSERT_GT(members, largest);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the
  // process.
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = saved;
  // The soft limit equals the member file's present size.
  limited.rlim_cur = members;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  int32_t ident = 0;
  const DialogCheck check = SaveMultiSystemSetup(nullptr, form, updateIdent, &ident);
  // The limit and the signal handler are restored before any check of the result.
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
  std::signal(SIGXFSZ, previous);

  EXPECT_EQ(check.text.rfind("Error updating item in database: ", 0), 0u) << check.text;
  EXPECT_EQ(ident, 0);
  // The old members are still there in the same seq order, and setup 2's rows are untouched.
  EXPECT_EQ(Rows(1), before);
  EXPECT_EQ(Rows(2).size(), 120u);
  const MultiSystemSetup stored = Setup(1);
  // The setup row keeps maxpos 0 and grade 4.5, so the new maxpos 9 was not written either.
  EXPECT_EQ(stored.maxpos, 0);
  EXPECT_EQ(stored.grade, 4.5);

  // Once the table can grow the same save goes through.
  EXPECT_EQ(Save(form, updateIdent), 1);
  // With the limit lifted, the same form saves: the one member kept plus the four Zeta members
  // make five rows.
  EXPECT_EQ(Rows(1).size(), 5u);
  EXPECT_EQ(Setup(1).maxpos, 9);
}

}  // namespace
}  // namespace mv
