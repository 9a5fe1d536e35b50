// Walk-forward analyses on real tables in a temporary data folder: choosing the template, the
// values a walk-forward setup opens with, its extra name checks and the Trading Rule, AutoSearch
// setup and link stored ahead of the setup, and the notice that can be turned off.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "OneClickFixture.h"
#include "core/Keywords.h"
#include "db/LocalHandle.h"
#include "db/Settings.h"
#include "oneclick/OneClickForm.h"
#include "oneclick/OneClickSetups.h"
#include "oneclick/WalkForward.h"
#include "setups/AutoSearchSetups.h"
#include "setups/TradingRules.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

// The day-number range used as the limits when the form is opened and checked; the request's
// dates, 731000 to 733000, lie inside it.
constexpr DayNumber kWalkFirst = 730000;
constexpr DayNumber kWalkLast = 745000;

// Fixture with the system tables, a securities folder holding the sectors Tech and Banks, and a
// strategy with two variables. Its request asks for side 1 over 731000 to 733000 on Banks.
class WalkForwardTest : public test::OneClickFixture {
 protected:
  void SetUp() override {
    OneClickFixture::SetUp();
    for (TableType t : {TABLE_COM, TABLE_LNK, TABLE_CFG}) ASSERT_EQ(EnsureTable(&SystemDb, t), 0);
    // The securities tables are kept in a subfolder of the temporary data folder.
    ASSERT_EQ(SetTableDirectory(&SecuritiesDb, data.Path() + "securities"), 0);
    for (TableType t : {TABLE_SYM, TABLE_PGP}) ASSERT_EQ(EnsureTable(&SecuritiesDb, t), 0);
    AddSector("Tech", 1, 300);
    AddSector("Banks", 2, 100);
    // The whole struct is zeroed so that every field not set below is empty or zero.
    std::memset(strategy_.get(), 0, sizeof *strategy_);
    std::snprintf(strategy_->name, sizeof strategy_->name, "Breakout");
    std::snprintf(strategy_->entry_str, sizeof strategy_->entry_str, "CLOSE > MAX(HIGH, @Days)");
    std::snprintf(strategy_->exit_str, sizeof strategy_->exit_str, "CLOSE < MIN(LOW, @Exit)");
    // Each variable is a name followed by three numbers; WalkForwardCombinationsText turns this
    // list into "200".
    std::snprintf(strategy_->variables, sizeof strategy_->variables, "@Days,10,100,10,@Exit,1,20,1");
    std::snprintf(strategy_->rank, sizeof strategy_->rank, "VOLUME");
    std::snprintf(strategy_->conditions, sizeof strategy_->conditions, "LIMIT");
    request_.strategy = strategy_.get();
    request_.start = 731000;
    request_.end = 733000;
    request_.side = 1;
    request_.sectorName = "Banks";
  }
  void TearDown() override {
    // The handle and folder set in SetUp are cleared before the base fixture's teardown runs.
    ResetTableHandle(&SecuritiesDb);
    SecuritiesDb.folder.clear();
    OneClickFixture::TearDown();
  }
  static void AddSector(const char* name, int32_t ident, int32_t symbols) {
    SectorRecord s{};
    std::snprintf(s.grp_name, sizeof s.grp_name, "%s", name);
    s.grp_ident = ident;
    s.sym_count = symbols;
    ASSERT_EQ(cbinsert(nullptr, &SecuritiesDb, &s, nullptr), 0);
  }
  // The rule is written straight into the table with cbinsert, without any form checks, only so
  // that its name is taken.
  void AddRule(const std::string& name, int32_t ident) {
    auto rule = std::make_unique<TradingRule>();
    std::memset(rule.get(), 0, sizeof *rule);
    std::snprintf(rule->name, sizeof rule->name, "%s", name.c_str());
    rule->ident = ident;
    ASSERT_EQ(cbinsert(nullptr, &SystemDb, rule.get(), nullptr), 0);
  }
  // A stored template with the walk-forward request, as the Results Listing opens the dialog.
  std::unique_ptr<OneClickSetup> Template() {
    // The template is stored with ident 40, the sector Tech and one field in each list. The name,
    // isTemplate and walkForward are then changed only on the copy returned, not on the stored
    // row.
    auto setup = NewOneClickSetup(kWalkFirst, kWalkLast, 0, 0);
    std::snprintf(setup->name, sizeof setup->name, "Template");
    setup->ident = 40;
    setup->doopt = 1;
    setup->maxstrat = 25;
    EXPECT_EQ(InsertOneClickSetup(nullptr, setup.get(), nullptr), 0);
    EXPECT_EQ(ReplaceOneClickSectors(nullptr, 40, {"Tech"}), 0);
    EXPECT_EQ(ReplaceOneClickFields(nullptr, 40, {NewOneClickField(kStrategyPerformanceField)},
                                    {NewOneClickField(kMultiSystemPerformanceField)}),
              0);
    // This runs after the insert, so the stored row keeps the name "Template".
    setup->name[0] = '\0';
    setup->isTemplate = 1;
    setup->walkForward = &request_;
    return setup;
  }
  // OK of the dialog on the opened walk-forward form with the name typed.
  VerifyResult Ok(OneClickForm form, const std::string& name) {
    form.name = name;
    int fieldRow = -1;
    // fieldRow is filled by the check, but this helper does not read it.
    VerifyResult r = CheckOneClickForm(form, nullptr, {kWalkFirst, kWalkLast, 30}, &checked_, &fieldRow);
    if (r.Shown()) return r;
    VerifyResult notice;
    return StoreOneClickForm(nullptr, form, nullptr, &checked_, &notice);
  }

  std::unique_ptr<StrategySetup> strategy_ = std::make_unique<StrategySetup>();
  WalkForwardRequest request_;
  OneClickSetup checked_{};
};

TEST_F(WalkForwardTest, TheTemplateChooserSelectsTheLastChoiceAndReadsTheChosenSetup) {
  // No setups: nothing selected, and OK says so.
  WalkForwardTemplates empty = ListWalkForwardTemplates();
  EXPECT_TRUE(empty.names.empty());
  EXPECT_EQ(empty.selected, -1);
  auto buffer = std::make_unique<OneClickSetup>();
  // With no setups and no name chosen, OK is refused with the No Items box.
  DialogCheck none = ChooseWalkForwardTemplate(nullptr, "", buffer.get());
  EXPECT_EQ(none.text, "No items are currently selected.");
  EXPECT_EQ(none.title, "No Items");

  AddOneClick(1, "Alpha");
  AddOneClick(2, "Beta");
  AddOneClick(3, "Gamma");
  struct Case {
    const char* remembered;
    int selected;
  };
  // A remembered name is matched ignoring case ("beta" selects row 1); an empty or unknown name
  // selects row 0.
  const Case cases[] = {{"", 0}, {"beta", 1}, {"Gamma", 2}, {"Deleted Long Ago", 0}};
  for (const Case& c : cases) {
    // The remembered choice is rewritten before each listing.
    ASSERT_EQ(PutSettingString(&SystemDb, SETTING_WALK_FORWARD_TEMPLATE, 0, c.remembered), 0);
    const WalkForwardTemplates list = ListWalkForwardTemplates();
    EXPECT_EQ(list.names, (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
    EXPECT_EQ(list.selected, c.selected) << c.remembered;
  }

  // The chosen setup is read into the buffer, and its name is remembered for the next time.
  ASSERT_TRUE(ChooseWalkForwardTemplate(nullptr, "Gamma", buffer.get()).Passed());
  EXPECT_EQ(buffer->ident, 3);
  EXPECT_STREQ(buffer->name, "Gamma");
  std::string remembered;
  ASSERT_EQ(GetSettingString(&SystemDb, SETTING_WALK_FORWARD_TEMPLATE, 0, &remembered), 0);
  EXPECT_EQ(remembered, "Gamma");

  // Deleted by another window while the chooser was open: refused, the last choice kept.
  DialogCheck gone = ChooseWalkForwardTemplate(nullptr, "Omega", buffer.get());
  EXPECT_EQ(gone.text, "The selected OneClick Setup could not be found.");
  EXPECT_EQ(gone.title, "Item Not Found");
  ASSERT_EQ(GetSettingString(&SystemDb, SETTING_WALK_FORWARD_TEMPLATE, 0, &remembered), 0);
  EXPECT_EQ(remembered, "Gamma");
}

TEST_F(WalkForwardTest, AWalkForwardSetupOpensWithTheRequestsValues) {
  const auto setup = Template();
  const OneClickForm form = OpenOneClickForm(setup.get(), kWalkFirst, kWalkLast);
  EXPECT_EQ(form.walkForward, &request_);
  // The name opens as "WFA " with a trailing space, ready for the rest to be typed.
  EXPECT_EQ(form.name, "WFA ");
  EXPECT_EQ(form.values.begdate, 731000);
  EXPECT_EQ(form.values.enddate, 733000);
  EXPECT_EQ(form.values.ls, 1);  // short positions only
  // maxstrat is 1 and doopt is 0, although the template stored 25 and 1.
  EXPECT_EQ(form.values.maxstrat, 1);
  EXPECT_EQ(form.values.autosearch, 0);
  EXPECT_EQ(form.values.doopt, 0);
  EXPECT_EQ(form.values.usedynamic, 1);
  EXPECT_EQ(form.values.adjustad, 1);
  EXPECT_EQ(form.values.protectad, 1);
  // The result's sector alone is checked, not the template's.
  EXPECT_TRUE(form.selectedSectors);
  // Only the Banks row, the request's sector, is checked; Tech, the template's sector, is not.
  for (const OneClickSectorRow& row : form.sectors) EXPECT_EQ(row.checked, row.name == "Banks") << row.name;

  request_.side = 0;
  // ls follows the request's side.
  EXPECT_EQ(OpenOneClickForm(setup.get(), kWalkFirst, kWalkLast).values.ls, 0);

  struct Case {
    const char* variables;
    const char* shown;
  };
  // (100-10)/10+1 = 10 values of @Days times (20-1)/1+1 = 20 values of @Exit gives 200; 100 x 100
  // x 1000 gives 10,000,000 with separators; no variables gives 1.
  const Case cases[] = {
      {"@Days,10,100,10,@Exit,1,20,1", "200"},
      {"@A,1,100,1,@B,1,100,1,@C,1,1000,1", "10,000,000"},
      {"", "1"},
  };
  for (const Case& c : cases) {
    std::snprintf(strategy_->variables, sizeof strategy_->variables, "%s", c.variables);
    EXPECT_EQ(WalkForwardCombinationsText(request_), c.shown) << c.variables;
  }
}

TEST_F(WalkForwardTest, NameChecksAndTheStoredRuleAutoSearchAndLink) {
  const auto setup = Template();
  const OneClickForm form = OpenOneClickForm(setup.get(), kWalkFirst, kWalkLast);
  // "WFA " plus 56 letters makes a 60-character name.
  const std::string sixty = "WFA " + std::string(56, 'n');
  AddRule("WFA Taken", 90);
  AddAutoSearch("WFA Searched", 91);
  struct Refusal {
    std::string name;
    std::string text;
  };
  // "wfa taken" passes the prefix check and is refused only for the stored rule, so the rule name
  // is matched ignoring case; the message quotes the name as it was typed.
  const Refusal refusals[] = {
      {"Trend WFA", "For organization, names for Walk-Forward Analyses must begin with 'WFA:'."},
      {"WF", "For organization, names for Walk-Forward Analyses must begin with 'WFA:'."},
      {"wfa taken",
       "A Trading Rule with the name 'wfa taken' is already in use.  Please select a unique name."},
      {"WFA Searched", "An AutoSearch Setup with this name is already in use.  Please select a unique name."},
  };
  for (const Refusal& r : refusals) {
    const VerifyResult refused = Ok(form, r.name);
    EXPECT_EQ(refused.text, r.text) << r.name;
    EXPECT_EQ(refused.caption, "Field Validation") << r.name;
    EXPECT_EQ(refused.focus, kOneClickNameItem) << r.name;
    EXPECT_EQ(refused.tab, -1) << r.name;
  }
  // None of the refusals stored a setup; the one record is the template.
  EXPECT_EQ(CountRecords(&SystemDb, TABLE_OCS), 1);

  // Left as opened, and a name longer than a rule's: both stored, each with its own rule.
  struct Stored {
    std::string typed;
    std::string name;
    std::string rule;
  };
  const std::string lower = "wfa " + sixty.substr(4);
  // "WFA " is stored trimmed as "WFA". The 60-character name is kept whole for the setup, but its
  // rule takes only the first 50 characters.
  const Stored stored[] = {{"WFA ", "WFA", "WFA"}, {lower, lower, lower.substr(0, 50)}};
  for (const Stored& s : stored) {
    ASSERT_FALSE(Ok(form, s.typed).Shown()) << s.typed;
    auto setupRow = std::make_unique<OneClickSetup>();
    std::string error;
    ASSERT_EQ(ReadOneClickSetupByName(nullptr, s.name, setupRow.get(), &error), 0) << s.name;
    ASSERT_NE(setupRow->autosearch, 0);

    auto search = std::make_unique<AutoSearchSetup>();
    std::memset(search.get(), 0, sizeof *search);
    std::snprintf(search->grp_name, sizeof search->grp_name, "%s", s.name.c_str());
    // cbchain looks the AutoSearch setup up by the name set in grp_name.
    ASSERT_EQ(cbchain(nullptr, &SystemDb, search.get(), nullptr, 0, &error), 0);
    EXPECT_EQ(search->grp_ident, setupRow->autosearch);
    EXPECT_EQ(search->pri_min, 1);
    EXPECT_EQ(search->pri_max, 1);
    EXPECT_EQ(search->entry_max, 0);
    EXPECT_EQ(search->objective, 1);  // the request's side
    EXPECT_STREQ(search->rank, "");

    AutoSearchRuleLink link{};
    link.grp_ident = search->grp_ident;
    int links = 0;
    // Every link is scanned and those of other setups are skipped, so the count shows exactly one
    // link for this setup.
    for (int rc = cbselectfirstupdate(nullptr, &SystemDb, &link, &error); rc == 0;
         rc = cbselectnextupdate(nullptr, &SystemDb, &link, &error)) {
      if (link.grp_ident != search->grp_ident) continue;
      ++links;
      EXPECT_EQ(link.type, 0);
      EXPECT_EQ(link.usage, kUsageAlways);
      const auto rule = ReadTradingRuleByIdent(link.com_ident);
      ASSERT_NE(rule, nullptr);
      EXPECT_EQ(std::string(rule->name), s.rule);
      EXPECT_EQ(rule->type, 0);
      EXPECT_EQ(rule->objective, 1);
      EXPECT_STREQ(rule->entry_str, strategy_->entry_str);
      EXPECT_STREQ(rule->exit_str, strategy_->exit_str);
      EXPECT_STREQ(rule->variables, strategy_->variables);
      EXPECT_STREQ(rule->rank, "VOLUME");
      EXPECT_STREQ(rule->conditions, "LIMIT");
      EXPECT_NE(rule->counter, 0);
    }
    EXPECT_EQ(links, 1) << s.name;
    // The setup itself: its sector, not the template's, and a new ident.
    EXPECT_NE(setupRow->ident, 40);
    // The new setup has its own ident and the request's sector, Banks.
    EXPECT_EQ(ReadOneClickSectors(setupRow->ident), std::vector<std::string>{"Banks"});
    // OK again with the same name is refused.
    EXPECT_TRUE(Ok(form, s.typed).Shown()) << s.typed;
  }
  // The template plus the two setups stored above.
  EXPECT_EQ(CountRecords(&SystemDb, TABLE_OCS), 3);
}

TEST_F(WalkForwardTest, AFailedInsertIsReportedAndLeavesWhatCameBefore) {
  const auto setup = Template();
  const OneClickForm form = OpenOneClickForm(setup.get(), kWalkFirst, kWalkLast);
  struct Case {
    const char* table;
    const char* name;
    const char* text;
    bool rule;
    bool search;
  };
  // Each case breaks one table in turn; rule and search say whether the Trading Rule and the
  // AutoSearch setup, stored before the failing step, are still there.
  const Case cases[] = {
      {"com.dbf", "WFA One", "Error adding Trading Rule to database: ", false, false},
      {"grp.dbf", "WFA Two", "Error adding AutoSearch Setup to database: ", true, false},
      {"lnk.dbf", "WFA Three", "Error adding AutoSearch Link to Trading Rule to database: ", true, true},
  };
  for (const Case& c : cases) {
    // The table cannot be opened: a folder stands where its file should be.
    const fs::path table = fs::path(data.Path()) / "system" / c.table;
    ASSERT_TRUE(fs::exists(table)) << c.table;
    // The file is moved aside and replaced by a folder, then put back right after Ok, so the
    // checks below and the next case use the real table.
    fs::rename(table, table.string() + ".kept");
    fs::create_directory(table);
    const VerifyResult failure = Ok(form, c.name);
    fs::remove(table);
    fs::rename(table.string() + ".kept", table);
    // The text starts with the step's prefix and has the error's details added after it.
    EXPECT_EQ(failure.text.rfind(c.text, 0), 0u) << failure.text;
    EXPECT_GT(failure.text.size(), std::string(c.text).size()) << c.table;
    EXPECT_EQ(failure.caption, "Error");
    EXPECT_EQ(failure.icon, static_cast<unsigned>(MB_ICONWARNING));
    // Nothing after the failed step; what came before stays and blocks the name.
    auto row = std::make_unique<OneClickSetup>();
    std::string error;
    EXPECT_NE(ReadOneClickSetupByName(nullptr, c.name, row.get(), &error), 0) << c.table;
    {
      // The scoped local handle is released before Ok runs again below.
      LockedLocalHandle local(&SystemDb);
      EXPECT_EQ(TradingRuleNamed(local.get(), c.name), c.rule) << c.table;
      EXPECT_EQ(AutoSearchNamed(local.get(), c.name), c.search) << c.table;
    }
    // A leftover rule blocks the name on a new OK; when the rule insert itself failed, nothing
    // blocks it.
    EXPECT_EQ(Ok(form, c.name).Shown(), c.rule) << c.table;
  }
}

TEST_F(WalkForwardTest, TheNoticeStopsOnceTurnedOff) {
  // The notice is wanted until it is turned off, and turning it off stores 1 in the setting.
  EXPECT_TRUE(WalkForwardNoticeWanted());
  StopWalkForwardNotice();
  EXPECT_FALSE(WalkForwardNoticeWanted());
  EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_WALK_FORWARD_NOTICE_OFF, 0), 1);
}

}  // namespace
}  // namespace mv
