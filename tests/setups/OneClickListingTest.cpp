// What the OneClick Setups Listing does to the tables: deleting a setup with everything of its
// search (and a walk-forward setup's associated setups on request), renaming a setup with its
// Multi-Systems and generated strategies, and clearing a setup's search from the listing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "OneClickFixture.h"
#include "core/Keywords.h"
#include "db/Settings.h"
#include "oneclick/OneClickForm.h"
#include "oneclick/OneClickListing.h"
#include "oneclick/OneClickSetups.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

// Adds the COM and CFG tables to the system database, which the rule and AutoSearch helpers and
// the listing actions need.
class OneClickListingTest : public test::OneClickFixture {
 protected:
  void SetUp() override {
    OneClickFixture::SetUp();
    for (TableType t : {TABLE_COM, TABLE_CFG}) ASSERT_EQ(EnsureTable(&SystemDb, t), 0);
  }
  // A failed read is reported through EXPECT, but the default setup is still returned, so the test
  // goes on.
  std::unique_ptr<OneClickSetup> Setup(const char* name) {
    auto setup = std::make_unique<OneClickSetup>();
    std::string error;
    EXPECT_EQ(ReadOneClickSetupByName(nullptr, name, setup.get(), &error), 0) << name;
    return setup;
  }
  // The record is zeroed first so that fields the test does not set hold nothing.
  void AddRule(const char* name, int32_t ident) {
    auto rule = std::make_unique<TradingRule>();
    std::memset(rule.get(), 0, sizeof *rule);
    std::snprintf(rule->name, sizeof rule->name, "%s", name);
    rule->ident = ident;
    ASSERT_EQ(cbinsert(nullptr, &SystemDb, rule.get(), nullptr), 0);
  }
  // cbchain returns 0 when a rule with this name is found.
  bool HasRule(const char* name) {
    auto rule = std::make_unique<TradingRule>();
    std::memset(rule.get(), 0, sizeof *rule);
    std::snprintf(rule->name, sizeof rule->name, "%s", name);
    std::string error;
    return cbchain(nullptr, &SystemDb, rule.get(), nullptr, 0, &error) == 0;
  }
  bool HasAutoSearch(const char* name) {
    auto setup = std::make_unique<AutoSearchSetup>();
    std::memset(setup.get(), 0, sizeof *setup);
    std::snprintf(setup->grp_name, sizeof setup->grp_name, "%s", name);
    std::string error;
    return cbchain(nullptr, &SystemDb, setup.get(), nullptr, 0, &error) == 0;
  }
  // The name carries the type and reject count, so each field in a test gets a distinct name.
  static OneClickField Field(int32_t type, int32_t rejects) {
    OneClickField f = NewOneClickField(type);
    std::snprintf(f.name, sizeof f.name, "Field %d-%d", type, rejects);
    f.rejcount = rejects;
    return f;
  }
};

// Deleting removes the setup row, its sectors and fields, its three kinds of result rows, both
// Multi-Systems and their generated strategies, its dynamic rows and its run folder. "Hunter",
// whose name only starts with "Hunt", stays whole.
TEST_F(OneClickListingTest, DeleteTakesTheSetupItsRowsResultsAndSearch) {
  AddOneClick(5, "Hunt");
  AddOneClick(6, "Hunter");
  ASSERT_EQ(ReplaceOneClickSectors(nullptr, 5, {"Tech"}), 0);
  ASSERT_EQ(ReplaceOneClickSectors(nullptr, 6, {"Banks"}), 0);
  ASSERT_EQ(ReplaceOneClickFields(nullptr, 5, {Field(0, 1)}, {Field(1, 1)}), 0);
  AddMultiSystem("OC: Hunt", 2);
  AddMultiSystem("TM: Hunt", 3);
  AddStrategy("OC: Hunt #1", 11);
  AddStrategy("TM: Hunt #1", 12);
  AddMember(2, 0, 11, 0);
  AddMember(3, 0, 12, 0);
  AddDynamic(5, 730120, 1);
  ASSERT_EQ(PrepareOneClickRunFolder(5), 0);
  int32_t result = 1;
  // One result row for each ident base used for the setup, all in DB1, while Hunter's result sits
  // in DB2.
  for (const int32_t base : {kOneClickIdentBase, kDynamicSystemIdentBase, kOneClickArchiveIdentBase}) {
    AddResult(Db("DB1"), result++, 5 + base, "Y");
  }
  AddResult(Db("DB2"), 9, 6 + kOneClickIdentBase);

  bool ask = true;
  ASSERT_TRUE(DeleteOneClickSetup(nullptr, *Setup("Hunt"), &ask).Passed());
  // "Hunt" is not a walk-forward name, so the flag is cleared even though it came in true.
  EXPECT_FALSE(ask);
  auto gone = std::make_unique<OneClickSetup>();
  std::string error;
  EXPECT_NE(ReadOneClickSetupByName(nullptr, "Hunt", gone.get(), &error), 0);
  EXPECT_TRUE(ReadOneClickSectors(5).empty());
  EXPECT_TRUE(ReadOneClickFields(5).empty());
  for (int32_t r = 1; r <= 3; ++r) EXPECT_FALSE(HasResult(Db("DB1"), r)) << r;
  // A new setup of the same name starts from nothing.
  EXPECT_FALSE(HasMultiSystem("OC: Hunt"));
  EXPECT_FALSE(HasMultiSystem("TM: Hunt"));
  EXPECT_EQ(FindStrategy("OC: Hunt #1"), nullptr);
  EXPECT_EQ(FindStrategy("TM: Hunt #1"), nullptr);
  EXPECT_EQ(CountDynamic(5), 0);
  EXPECT_FALSE(fs::exists(RunFolder(5)));
  // The neighbour whose name only begins the same stays whole.
  EXPECT_EQ(ReadOneClickSectors(6), std::vector<std::string>{"Banks"});
  EXPECT_TRUE(HasResult(Db("DB2"), 9));
  // The delete raised no message box.
  EXPECT_EQ(boxes.Count(), 0u);
}

// The flag is set only for a name starting "WFA", in any letter case, when both a rule and an
// AutoSearch exist. The rule is looked up by the first 50 characters of a longer name.
TEST_F(OneClickListingTest, AWalkForwardSetupAsksForItsAssociatedSetupsOnlyWhenBothExist) {
  const std::string longName = "WFA " + std::string(60, 'x');
  struct Case {
    const char* what;
    std::string name;
    bool rule;
    bool search;
    bool asks;
  };
  const Case cases[] = {
      {"rule and AutoSearch", "WFA Trend", true, true, true},
      {"rule only", "WFA Rule Only", true, false, false},
      {"small letters", "wfa small", true, true, true},
      {"not a walk-forward name", "Trend WFA", true, true, false},
      {"a 64-character name and its 50-character rule", longName, true, true, true},
  };
  int32_t ident = 20;
  for (const Case& c : cases) {
    ++ident;
    AddOneClick(ident, c.name.c_str());
    // Rules are added under the first 50 characters of the name, which is all the 64-character
    // case keeps.
    if (c.rule) AddRule(c.name.substr(0, 50).c_str(), ident);
    if (c.search) AddAutoSearch(c.name.c_str(), ident);
    bool ask = false;
    ASSERT_TRUE(DeleteOneClickSetup(nullptr, *Setup(c.name.c_str()), &ask).Passed()) << c.what;
    EXPECT_EQ(ask, c.asks) << c.what;
    if (ask) {
      // DeleteWalkForwardSetups is called only when asked, and it removes both the rule and the
      // AutoSearch.
      DeleteWalkForwardSetups(nullptr, c.name);
      EXPECT_FALSE(HasRule(c.name.substr(0, 50).c_str())) << c.what;
      EXPECT_FALSE(HasAutoSearch(c.name.c_str())) << c.what;
    } else {
      EXPECT_EQ(HasRule(c.name.substr(0, 50).c_str()), c.rule) << c.what;
    }
  }
}

TEST_F(OneClickListingTest, RenameChecksTheNewNameAgainstSetupsMultiSystemsAndStrategies) {
  AddOneClick(5, "Old");
  AddOneClick(6, "Taken");
  AddMultiSystem("OC: Busy", 7);
  AddMultiSystem("TM: Managed", 8);
  AddStrategy("OC: Numbered #10", 30);
  AddStrategy("OC: Eleven #11", 31);
  struct Case {
    const char* typed;
    const char* text;  // empty: renamed (or, for the current name, left alone)
    const char* caption;
  };
  // "OLD" is refused while "Old" is left alone: the check ignores letter case except against the
  // identical current name. The name is also checked against both Multi-System prefixes and
  // against generated strategy names.
  const Case cases[] = {
      {"   ", "A new OneClick Name is required.", "Field Validation"},
      {"taken", "The new name is already used by another OneClick.", "Field Validation"},
      {"OLD", "The new name is already used by another OneClick.", "Field Validation"},
      {"Busy", "The new name is already used by another Multi-System.", "Field Validation"},
      {"Managed", "The new name is already used by another Multi-System.", "Field Validation"},
      {"Numbered", "The new name is already used by another Strategy.", "Field Validation"},
      {"a;b", "OneClick Names cannot contain the following characters:\n\n     , ; | :", "Invalid Name"},
      {"Old", "", ""},
  };
  for (const Case& c : cases) {
    std::string renamed = "unchanged";
    std::vector<DialogCheck> warnings;
    const DialogCheck check = RenameOneClickSetup(nullptr, "Old", c.typed, &renamed, &warnings);
    EXPECT_EQ(check.text, c.text) << c.typed;
    EXPECT_EQ(check.title, c.caption) << c.typed;
    // renamed is cleared on every call that does not rename, including when the name is unchanged.
    EXPECT_TRUE(renamed.empty()) << c.typed;
  }
  EXPECT_EQ(Setup("Old")->ident, 5);
  // A strategy numbered 11 does not block the name.
  std::string renamed;
  std::vector<DialogCheck> warnings;
  // Trailing spaces are trimmed before the checks and the rename.
  EXPECT_TRUE(RenameOneClickSetup(nullptr, "Old", "Eleven  ", &renamed, &warnings).Passed());
  EXPECT_EQ(renamed, "Eleven");
  EXPECT_EQ(Setup("Eleven")->ident, 5);
  EXPECT_TRUE(warnings.empty());
}

// Renaming swaps only the leading "OC: Old" or "TM: Old" of each generated strategy, so a later
// "Old" in a name and the user's "Mine Old" keep their text. Strategy idents and members stay put.
TEST_F(OneClickListingTest, RenameTakesBothMultiSystemsAndOnlyTheGeneratedPrefixOfTheirStrategies) {
  AddOneClick(5, "Old");
  AddMultiSystem("OC: Old", 2);
  AddMultiSystem("TM: Old", 3);
  AddStrategy("OC: Old #1", 11);
  AddStrategy("OC: Old #2 Old", 12);
  AddStrategy("TM: Old #1", 13);
  AddStrategy("Mine Old", 14);  // the user's own member
  AddMember(2, 0, 11, 0);
  AddMember(2, 1, 12, 0);
  AddMember(2, 2, 14, 0);
  AddMember(3, 0, 13, 0);
  AddMember(3, 1, 14, 0);
  std::string renamed;
  std::vector<DialogCheck> warnings;
  ASSERT_TRUE(RenameOneClickSetup(nullptr, "Old", "New", &renamed, &warnings).Passed());
  EXPECT_TRUE(warnings.empty());
  EXPECT_TRUE(HasMultiSystem("OC: New"));
  EXPECT_TRUE(HasMultiSystem("TM: New"));
  EXPECT_FALSE(HasMultiSystem("OC: Old"));
  for (const char* name : {"OC: New #1", "OC: New #2 Old", "TM: New #1", "Mine Old"}) {
    EXPECT_NE(FindStrategy(name), nullptr) << name;
  }
  // The members still name the same strategies.
  EXPECT_TRUE(HasMember(2, 2));
  EXPECT_EQ(FindStrategy("OC: New #1")->ident, 11);
}

// With a null field list, the clear still resets the stored reject counts of the strategy fields
// only, and removes the setup's Multi-System.
TEST_F(OneClickListingTest, ClearingFromTheListingResetsTheStoredStrategyRejectCounts) {
  AddOneClick(5, "Hunt");
  ASSERT_EQ(ReplaceOneClickFields(nullptr, 5, {Field(0, 4), Field(0, 2)}, {Field(1, 6)}), 0);
  AddMultiSystem("OC: Hunt", 2);
  ClearOneClickResults(nullptr, *Setup("Hunt"), nullptr);
  for (const OneClickField& f : ReadOneClickFields(5)) {
    EXPECT_EQ(f.rejcount, f.type == kStrategyPerformanceField ? 0 : 6);
  }
  EXPECT_FALSE(HasMultiSystem("OC: Hunt"));
  EXPECT_EQ(ListingClearResultsQuestion().title, "Confirm Clear Results");
}

}  // namespace
}  // namespace mv
