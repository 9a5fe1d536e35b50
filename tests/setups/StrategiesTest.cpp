// Strategy idents, the rows of the Strategies Listing, renaming and deleting a strategy.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "SetupsFixture.h"
#include "db/RecordHelpers.h"
#include "setups/Strategies.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

class StrategiesTest : public test::SetupsFixture {};

// The confirmation callback answering Yes, used by the deletions.
bool Confirmed() { return true; }

// The free ident is the lowest positive ident not in use. With 1, 2 and 4 taken it is 3; with 1 to
// 4 taken it is 5; after deleting "Two" it is 2 again.
TEST_F(StrategiesTest, FreeIdentIsTheLowestGap) {
  EXPECT_EQ(GetFreeStrategyIdent(nullptr, &SystemDb), 1);
  AddStrategy("One", 1);
  AddStrategy("Two", 2);
  AddStrategy("Four", 4);
  EXPECT_EQ(GetFreeStrategyIdent(nullptr, &SystemDb), 3);
  AddStrategy("Three", 3);
  EXPECT_EQ(GetFreeStrategyIdent(nullptr, &SystemDb), 5);
  bool deleted = false;
  EXPECT_TRUE(DeleteStrategy(nullptr, "Two", Confirmed, &deleted).Passed());
  EXPECT_TRUE(deleted);
  EXPECT_EQ(GetFreeStrategyIdent(nullptr, &SystemDb), 2);
  EXPECT_EQ(NextFreeStrategyIdent(&SystemDb), 2);
}

// Hidden rows appear only when asked for. Names beginning "TM:" in upper case never appear, while
// "tm:" in lower case does. Idents of zero or below never appear. Sorting ignores case, so "beta"
// comes before "Hidden One" and "OC: Search #1", which plain byte order would reverse.
TEST_F(StrategiesTest, ListingShowsVisibleStrategiesInNameOrder) {
  AddStrategy("beta", 2);
  AddStrategy("Alpha", 1);
  AddStrategy("Hidden One", 3, 1);
  AddStrategy("TM: Trade Managed", 4);
  AddStrategy("TM: Hidden Managed", 5, 1);
  AddStrategy("tm: lower case prefix", 6);
  AddStrategy("Zero Ident", 0);
  AddStrategy("Negative Ident", -4);
  AddStrategy("OC: Search #1", 7);
  const auto names = [](bool showHidden) {
    std::vector<std::string> out;
    for (const auto& row : ListStrategies(showHidden)) out.push_back(row->name);
    return out;
  };
  EXPECT_EQ(names(false),
            (std::vector<std::string>{"Alpha", "beta", "OC: Search #1", "tm: lower case prefix"}));
  EXPECT_EQ(names(true), (std::vector<std::string>{"Alpha", "beta", "Hidden One", "OC: Search #1",
                                                   "tm: lower case prefix"}));
  // Each row carries the whole record.
  const auto rows = ListStrategies(false);
  EXPECT_EQ(rows.front()->ident, 1);
  EXPECT_STREQ(rows.front()->entry_str, "close > ref(close, 1)");
}

TEST_F(StrategiesTest, RenameChecksInOrder) {
  AddStrategy("Alpha", 1);
  AddStrategy("Beta", 2, 1);
  struct Case {
    const char* from;
    const char* to;
    const char* text;  // "" when the rename passes
    const char* title;
  };
  const Case cases[] = {
      {"Alpha", "   ", "A new Strategy Name is required.", "Field Validation"},
      {"Alpha", "Alpha", "", ""},
      {"Alpha", "ALPHA", "The new name is already used by another Strategy.", "Field Validation"},
      {"Alpha", "beta ", "The new name is already used by another Strategy.", "Field Validation"},
      {"Alpha", "a\\b", "The character \\ is not allowed in the 'Strategy Name'.", "Invalid Character"},
      {"Alpha", "it's", "The character ' is not allowed in the 'Strategy Name'.", "Invalid Character"},
      {"Alpha", "say \"hi\"", "The character \" is not allowed in the 'Strategy Name'.", "Invalid Character"},
      {"Alpha", "[Random Sectors]", "The entered Strategy Name is reserved.", "Reserved Name"},
      {"Alpha", "all securities", "The entered Strategy Name is reserved.", "Reserved Name"},
      {"Alpha", "oc:x",
       "Strategy Names cannot begin with \"OC:\".  This prefix is reserved for OneClick processing.",
       "Reserved Prefix"},
      {"Alpha", "TM: Mine",
       "Strategy Names cannot begin with \"TM:\".  This prefix is reserved for OneClick processing.",
       "Reserved Prefix"},
      {"Alpha", "Ar:chive",
       "Strategy Names cannot begin with \"AR:\".  This prefix is reserved for OneClick processing.",
       "Reserved Prefix"},
      {"Gone", "Gamma", "The Strategy could not be located in the database.", "Error"},
  };
  for (const Case& c : cases) {
    std::string stored;
    bool renamed = true;
    const DialogCheck check = RenameStrategy(nullptr, c.from, c.to, &stored, &renamed);
    EXPECT_EQ(check.text, c.text) << c.to;
    EXPECT_EQ(check.title, c.title) << c.to;
    // None of these cases renames, including the one that passes.
    EXPECT_FALSE(renamed) << c.to;
    if (!check.Passed()) {
      EXPECT_EQ(check.field, kNewStrategyNameItem);
    }
  }
  // A refusal titled "Error" gets the warning icon, and one titled "Field Validation" gets the
  // information icon.
  EXPECT_EQ(StrategyRefusalIcon({"x", "Error", 0}), MB_ICONWARNING);
  EXPECT_EQ(StrategyRefusalIcon({"x", "Field Validation", 0}), MB_ICONINFORMATION);
  // Refusals are only returned, never shown as message boxes, and "Alpha" keeps its name.
  EXPECT_EQ(boxes.Count(), 0u);
  EXPECT_STREQ(FindStrategy("Alpha")->name, "Alpha");
}

TEST_F(StrategiesTest, RenameKeepsTheIdentAndEveryOtherField) {
  AddStrategy("Alpha", 7, 1);
  std::string stored;
  bool renamed = false;
  // The stored name is trimmed of trailing blanks, and the row keeps its ident 7, its hidden flag
  // and its entry rule.
  EXPECT_TRUE(RenameStrategy(nullptr, "Alpha", "Gamma Ray   ", &stored, &renamed).Passed());
  EXPECT_TRUE(renamed);
  EXPECT_EQ(stored, "Gamma Ray");
  EXPECT_EQ(FindStrategy("Alpha"), nullptr);
  const auto row = FindStrategy("GAMMA RAY");
  ASSERT_NE(row, nullptr);
  EXPECT_STREQ(row->name, "Gamma Ray");
  EXPECT_EQ(row->ident, 7);
  EXPECT_EQ(row->hidden, 1);
  EXPECT_STREQ(row->entry_str, "close > ref(close, 1)");
  // A long name is stored cut to the field, never inside a UTF-8 sequence.
  const std::string longName = std::string(99, 'x') + "\xC3\xA9";
  EXPECT_TRUE(RenameStrategy(nullptr, "Gamma Ray", longName, &stored, &renamed).Passed());
  EXPECT_EQ(stored, std::string(99, 'x'));
}

// Strategy 3 has Multi-System members with sectors 21 and 22. Trade files are named
// strategy-sector under oneclick/<OneClick ident>/. Deleting strategy 3 must remove 3-21 and 3-22
// in any OneClick folder and keep 4-22, which belongs to another strategy, and 3-99, which matches
// no member's sector.
TEST_F(StrategiesTest, DeleteAsksFirstAndRemovesResultsMembersAndTradeFiles) {
  AddStrategy("OC: Search #3", 3);
  AddStrategy("Plain", 4);
  AddMember(10, 0, 3, 21);
  AddMember(11, 0, 3, 22);
  AddMember(11, 1, 4, 22);
  AddOneClick(1, "Search");
  AddOneClick(2, "Other");
  for (const char* file : {"oneclick/1/000000003-000000021.trf", "oneclick/2/000000003-000000022.trf",
                           "oneclick/1/000000004-000000022.trf", "oneclick/2/000000003-000000099.trf"}) {
    fs::create_directories(fs::path(data.Path() + file).parent_path());
    std::ofstream(data.Path() + file) << "trades";
  }
  AddResult(Db("DB1"), 100, 3);
  AddResult(Db("DB1"), 101, 4);
  AddResult(Db("DB2"), 200, 3);

  // Anything but Yes changes nothing.
  bool deleted = true;
  // A callback answering anything but Yes still passes the check, but nothing is deleted.
  EXPECT_TRUE(DeleteStrategy(
                  nullptr, "OC: Search #3", [] { return false; }, &deleted)
                  .Passed());
  EXPECT_FALSE(deleted);
  EXPECT_NE(FindStrategy("OC: Search #3"), nullptr);
  EXPECT_TRUE(HasResult(Db("DB2"), 200));

  // The strategy is found by name without regard to case.
  EXPECT_TRUE(DeleteStrategy(nullptr, "oc: search #3", Confirmed, &deleted).Passed());
  EXPECT_TRUE(deleted);
  EXPECT_EQ(FindStrategy("OC: Search #3"), nullptr);
  EXPECT_FALSE(HasResult(Db("DB1"), 100));
  EXPECT_FALSE(HasResult(Db("DB2"), 200));
  EXPECT_TRUE(HasResult(Db("DB1"), 101));
  EXPECT_EQ(DetailFolders(Db("DB1"), 100), 0);
  EXPECT_EQ(DetailFolders(Db("DB2"), 200), 0);
  EXPECT_EQ(DetailFolders(Db("DB1"), 101), 2);
  // Both Multi-System places go; the other member stays.
  EXPECT_EQ(CountMembers(), 1);
  EXPECT_FALSE(fs::exists(data.Path() + "oneclick/1/000000003-000000021.trf"));
  EXPECT_FALSE(fs::exists(data.Path() + "oneclick/2/000000003-000000022.trf"));
  EXPECT_TRUE(fs::exists(data.Path() + "oneclick/1/000000004-000000022.trf"));
  EXPECT_TRUE(fs::exists(data.Path() + "oneclick/2/000000003-000000099.trf"));

  // A strategy whose name does not begin with "OC: " leaves the trade files alone.
  EXPECT_TRUE(DeleteStrategy(nullptr, "Plain", Confirmed, &deleted).Passed());
  EXPECT_EQ(CountMembers(), 0);
  EXPECT_TRUE(fs::exists(data.Path() + "oneclick/1/000000004-000000022.trf"));
  EXPECT_FALSE(HasResult(Db("DB1"), 101));
  EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(StrategiesTest, DeleteOfAMissingStrategyIsRefused) {
  bool asked = false, deleted = true;
  const DialogCheck check = DeleteStrategy(
      nullptr, "Nobody", [&] { return asked = true; }, &deleted);
  // The refusal comes before the callback is ever asked, and its text starts with this lookup
  // message.
  EXPECT_EQ(check.text.rfind("Unable to retrieve item from database: ", 0), 0u) << check.text;
  EXPECT_EQ(check.title, "Error");
  EXPECT_FALSE(asked);
  EXPECT_FALSE(deleted);
}

}  // namespace
}  // namespace mv
