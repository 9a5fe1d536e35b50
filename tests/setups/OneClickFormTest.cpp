// The OneClick Setup dialog's work without a window, on real tables in a temporary data folder:
// OK's checks in their order, storing a new and an edited setup, the Curve-Fit Protection list,
// the estimates of the Dynamic Strategies page and the General page's Clear Results.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "OneClickFixture.h"
#include "core/JobControl.h"
#include "core/Keywords.h"
#include "db/Settings.h"
#include "oneclick/OneClickForm.h"
#include "oneclick/OneClickSetups.h"
#include "run/OneClickPeriods.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

// kFirst and kLast bound the price range that Limits() reports, so the date cases below probe one
// day outside each end and ValidForm's 2000-day period sits well inside it.
constexpr DayNumber kFirst = 730000;
constexpr DayNumber kLast = 745000;

// Adds a securities table holding one symbol and configuration tables in both the system and
// results databases, so benchmark lookups and storing run against real tables in the fixture's
// data folder.
class OneClickFormTest : public test::OneClickFixture {
 protected:
  // Any failed ASSERT here stops the test before its body runs, so no case runs against a
  // half-built table set.
  void SetUp() override {
    OneClickFixture::SetUp();
    ASSERT_EQ(SetTableDirectory(&SecuritiesDb, data.Path() + "securities"), 0);
    ASSERT_EQ(EnsureTable(&SecuritiesDb, TABLE_SYM), 0);
    SecurityRecord ibm{};
    std::snprintf(ibm.symbol, sizeof ibm.symbol, "IBM");
    ibm.ident = 1;
    // The single symbol, ident 1, lets the benchmark cases tell a known symbol from an unknown
    // one.
    ASSERT_EQ(cbinsert(nullptr, &SecuritiesDb, &ibm, nullptr), 0);
    ASSERT_EQ(SetTableDirectory(&ResultsDb, Db("DB1")), 0);
    ASSERT_EQ(EnsureTable(&SystemDb, TABLE_CFG), 0);
    ASSERT_EQ(EnsureTable(&ResultsDb, TABLE_CFG), 0);
  }
  // Both table handles and their folders are reset and RunningOneClickIdent is cleared, so the
  // next test starts with no folder set and no search marked as running, even after a failed test.
  void TearDown() override {
    ResetTableHandle(&SecuritiesDb);
    SecuritiesDb.folder.clear();
    ResetTableHandle(&ResultsDb);
    ResultsDb.folder.clear();
    RunningOneClickIdent = 0;
    OneClickFixture::TearDown();
  }

  // A form every check passes: a new setup as the dialog starts it, with two sectors.
  static OneClickForm ValidForm() {
    // Starts from the values NewOneClickSetup gives for the price range, then narrows the
    // evaluation period to 731000 to 733000, a 2000-day span inside the range.
    OneClickForm form;
    form.name = "Alpha";
    form.values = *NewOneClickSetup(kFirst, kLast, 0, 0);
    form.values.begdate = 731000;
    form.values.enddate = 733000;
    // Every alternate row gets the whole price range, so an unchecked row passes any date check
    // and each case only sets the fields it means to break.
    for (OneClickAlternateRow& row : form.alternate) {
      row.start = kFirst;
      row.end = kLast;
    }
    // Tech is the only checked sector, which is what the "none checked" case removes; the middle
    // value is the per-sector number the estimate functions average.
    form.sectors = {{std::string(kOneClickAllSecurities), 0, false}, {"Tech", 300, true}, {"Banks", 100, false}};
    // One field on each tab satisfies the two "at least one Evaluation" checks, which the clearing
    // cases then break.
    form.strategyFields = {NewOneClickField(kStrategyPerformanceField)};
    form.multiSystemFields = {NewOneClickField(kMultiSystemPerformanceField)};
    return form;
  }
  static OneClickLimits Limits() { return {kFirst, kLast, 30}; }

  // Every call writes the setup that CheckOneClickForm builds into checked_, and a null stored
  // setup means a new one. The field row starts at -1 and is only copied out when the caller asks,
  // so a later call overwrites both.
  VerifyResult Check(const OneClickForm& form, const OneClickSetup* stored = nullptr, int* row = nullptr) {
    int fieldRow = -1;
    VerifyResult r = CheckOneClickForm(form, stored, Limits(), &checked_, &fieldRow);
    if (row) *row = fieldRow;
    return r;
  }
  // The snprintf calls cut the name and definition to their buffers, so an over-long text is
  // stored shortened rather than overrunning.
  static OneClickField Field(const char* name, const char* def) {
    OneClickField f = NewOneClickField(kStrategyPerformanceField);
    std::snprintf(f.name, sizeof f.name, "%s", name);
    std::snprintf(f.def, sizeof f.def, "%s", def);
    return f;
  }

  // Filled by each Check and handed to StoreOneClickForm, so the storing tests always run a
  // passing Check first and then read its ident and name.
  OneClickSetup checked_{};
};

// Each case applies one change to a fresh valid form and compares the whole refusal. The
// reserved-prefix case shows the character check runs before the prefix check.
TEST_F(OneClickFormTest, OkRefusesTheFirstBadEntryInTheDialogsOrder) {
  // The stored "Existing" setup is the name the "name in use" case collides with; that case types
  // it in capitals, so the comparison ignores letter case.
  AddOneClick(3, "Existing");
  struct Case {
    const char* what;
    std::function<void(OneClickForm&)> change;
    const char* text;  // empty: the form passes
    const char* caption;
    int tab;
    int focus;
  };
  // A name exactly kOneClickNameLength characters long is still accepted, which is what the "85
  // characters" case checks.
  const std::string longName(kOneClickNameLength, 'n');
  // Name refusals carry tab -1. The other cases follow tab numbers 0 to 7 in the order the checks
  // run, so a form with several faults is refused at the earliest one.
  const Case cases[] = {
      {"valid", [](OneClickForm&) {}, "", "", 0, 0},
      {"empty name", [](OneClickForm& f) { f.name = "   "; }, "A name entry is required.", "Field Validation", -1,
       kOneClickNameItem},
      {"comma in name", [](OneClickForm& f) { f.name = "a,b"; },
       "OneClick Names cannot contain the following characters:\n\n     , ; | :", "Invalid Name", -1,
       kOneClickNameItem},
      {"tilde in name", [](OneClickForm& f) { f.name = "a~b"; },
       "OneClick Names cannot contain the following characters:\n\n     , ; | :", "Invalid Name", -1,
       kOneClickNameItem},
      // Every reserved prefix ends with a colon, which the character check refuses first.
      {"reserved prefix", [](OneClickForm& f) { f.name = "tm: mine"; },
       "OneClick Names cannot contain the following characters:\n\n     , ; | :", "Invalid Name", -1,
       kOneClickNameItem},
      {"name in use", [](OneClickForm& f) { f.name = "EXISTING"; },
       "The entered name is already in use by another OneClick Setup.", "Field Validation", -1, kOneClickNameItem},
      {"85 characters", [&](OneClickForm& f) { f.name = longName; }, "", "", 0, 0},
      {"start 0", [](OneClickForm& f) { f.values.begdate = 0; }, "The entered 'Start Date' is invalid.",
       "Invalid Date", 0, kOneClickStartItem},
      {"start before prices", [](OneClickForm& f) { f.values.begdate = kFirst - 1; },
       "The entered 'Start Date' is earlier than the first available prices.", "Invalid Date", 0,
       kOneClickStartItem},
      {"end after prices", [](OneClickForm& f) { f.values.enddate = kLast + 1; },
       "The entered 'End Date' is past the last available prices.", "Invalid Date", 0, kOneClickEndItem},
      {"start equals end", [](OneClickForm& f) { f.values.enddate = f.values.begdate; },
       "The entered 'End Date' must be after the entered 'Start Date'.", "Invalid Date", 0, kOneClickEndItem},
      {"9,094 days", [](OneClickForm& f) { f.values.enddate = f.values.begdate + 9094; }, "", "", 0, 0},
      {"9,095 days", [](OneClickForm& f) { f.values.enddate = f.values.begdate + 9095; },
       "The Evaluation Period, including Lead-Up Days, cannot exceed 25 years.", "Invalid Evaluation Period", 0,
       kOneClickEndItem},
      {"0 strategies", [](OneClickForm& f) { f.values.maxstrat = 0; },
       "The 'Maximum Number of Strategies' entry must be a number between 1 and 999.", "Invalid Maximum Strategies",
       0, kOneClickMaxStrategiesItem},
      {"1000 strategies", [](OneClickForm& f) { f.values.maxstrat = 1000; },
       "The 'Maximum Number of Strategies' entry must be a number between 1 and 999.", "Invalid Maximum Strategies",
       0, kOneClickMaxStrategiesItem},
      {"20 positions", [](OneClickForm& f) { f.values.maxpos = 20; }, "", "", 0, 0},
      {"21 positions", [](OneClickForm& f) { f.values.maxpos = 21; },
       "The 'Maximum Open Positions' entry must be a number between 1 and 20, or 0 for 'No Maximum'.",
       "Invalid Maximum Positions", 0, kOneClickMaxPositionsItem},
      {"known benchmark in any case", [](OneClickForm& f) { f.benchmark = "ibm  "; }, "", "", 0, 0},
      {"unknown benchmark", [](OneClickForm& f) { f.benchmark = "XYZ"; },
       "The Benchmark Symbol was not found in the Symbols database.", "Invalid Benchmark Symbol", 0,
       kOneClickBenchmarkItem},
      {"alternate row 2 without a period",
       [](OneClickForm& f) {
         // Start and end are the same day on row 2, which fails the "after" check on that row's
         // end item.
         f.alternate[1] = {true, 732000, 732000, ""};
       },
       "The Alternate Data #2 End Date must be after the entered Start Date.", "Invalid Date", 1,
       AlternateDataEndItem(2)},
      {"alternate row 4 before prices", [](OneClickForm& f) { f.alternate[3] = {true, kFirst - 1, 732000, ""}; },
       "The Alternate Data #4 Start Date is earlier than the first available prices.", "Invalid Date", 1,
       AlternateDataStartItem(4)},
      {"alternate row 5 too long", [](OneClickForm& f) { f.alternate[4] = {true, 731000, 731000 + 9095, ""}; },
       "The Alternate Data Period, including Lead-Up Days, cannot exceed 25 years.",
       "Invalid Alternate Data Period", 1, AlternateDataStartItem(5)},
      {"unchecked row with a bad period", [](OneClickForm& f) { f.alternate[5] = {false, 0, 0, ""}; }, "", "", 0,
       0},
      {"_A3 needs row 3",
       [](OneClickForm& f) { f.strategyFields.push_back(Field("Third", "$F_A3AvgAnnReturn > 1")); },
       "An Evaluation Field on the Strategy Performance tab named 'Third' requires that Alternate Data #3 be "
       "configured.",
       "Alternate Data Required", 1, AlternateDataCheckItem(3)},
      {"_A10 needs row 10, not row 1",
       [](OneClickForm& f) { f.strategyFields.push_back(Field("Tenth", "$F_A10AvgAnnReturn")); },
       "An Evaluation Field on the Strategy Performance tab named 'Tenth' requires that Alternate Data #10 be "
       "configured.",
       "Alternate Data Required", 1, AlternateDataCheckItem(10)},
      {"_A3 with row 3 in use",
       [](OneClickForm& f) {
         // The _A3 field only passes because row 3 is checked with a period of its own.
         f.strategyFields.push_back(Field("Third", "$F_A3AvgAnnReturn"));
         f.alternate[2] = {true, 731000, 732000, ""};
       },
       "", "", 0, 0},
      {"e-mail without address", [](OneClickForm& f) { f.values.sendemail = 1; },
       "A valid email address is required to receive enhancement notifications.", "Email Address Required", 2,
       kOneClickAddressItem},
      {"bad e-mail address",
       [](OneClickForm& f) {
         // Switching notices on with no address hits the "required" text. An address with no @
         // sign gets past that check and is then refused as invalid.
         f.values.sendemail = 1;
         f.address = "trader.example.com";
       },
       "The entered email address is invalid.", "Email Address Invalid", 2, kOneClickAddressItem},
      {"termination hours 0",
       [](OneClickForm& f) {
         // useterm switches the hours check on, so a 0 is refused only while it is set.
         f.values.useterm = 1;
         f.values.termhours = 0;
       },
       "The 'Termination Hours' entry must be a number between 1 and 999.", "Termination Hours", 2,
       kOneClickTermHoursItem},
      {"selected sectors, none checked",
       [](OneClickForm& f) {
         // With selected sectors on and the only checked row unchecked, the refusal points at the
         // Sectors page with focus 0.
         f.selectedSectors = true;
         f.sectors[1].checked = false;
       },
       "At least one Sector must be checked when selecting 'Selected Sectors'.", "Sector Selection Required", 3, 0},
      {"no strategy field", [](OneClickForm& f) { f.strategyFields.clear(); },
       "At least one Evaluation must be entered on the Strategies tab.", "Strategy Evaluation Required", 4, 0},
      {"no Multi-System field", [](OneClickForm& f) { f.multiSystemFields.clear(); },
       "At least one Evaluation must be entered on the Multi-System tab.", "Multi-System Evaluation Required", 5, 0},
      {"equal rated values without importance pass",
       [](OneClickForm& f) {
         // Importance 0 exempts a field from the rated-value check.
         // ARatedValueRefusalSelectsItsField shows the same equal values refused at the default
         // importance.
         f.multiSystemFields[0].importance = 0;
         f.multiSystemFields[0].worstval = f.multiSystemFields[0].bestval;
       },
       "", "", 0, 0},
      {"optimisation every 0", [](OneClickForm& f) { f.values.optevery = 0; },
       "Optimization must be run from a range of 1 to 50000 combinations.", "Invalid Optimization Entry", 6,
       kOneClickOptEveryItem},
      {"optimisation off checks nothing",
       [](OneClickForm& f) {
         // With doopt at 0, none of the optimisation entries are checked, even zero ones.
         f.values.doopt = 0;
         f.values.optevery = 0;
         f.values.numopt1 = 0;
       },
       "", "", 0, 0},
      {"second slot runs 10000", [](OneClickForm& f) { f.values.combopt2 = 10000; },
       "The number of Optimization Combinations to run must be between 1 and 9999.", "Invalid Optimizations to Run",
       6, kOneClickCombOpt2Item},
      {"first slot off is not checked",
       [](OneClickForm& f) {
         // The first slot's count is not looked at while doopt1 is 0.
         f.values.doopt1 = 0;
         f.values.numopt1 = 101;
       },
       "", "", 0, 0},
      {"dynamic off checks nothing",
       [](OneClickForm& f) {
         // usedynamic is left as NewOneClickSetup gives it, and the out-of-range dynamic entries
         // pass, so that page is only checked once usedynamic is set, as in the cases below.
         f.values.inithour = 0;
         f.values.rollbuff = 400;
       },
       "", "", 0, 0},
      {"custom frequency 0 days",
       [](OneClickForm& f) {
         // The frequency-days range is checked only for a custom frequency, and 0 lies below its
         // floor of 1.
         f.values.usedynamic = 1;
         f.values.freq = kPeriodCustom;
         f.values.freqdays = 0;
       },
       "The frequency of new strategies must be between 1 and 9999 days.", "Invalid Frequency Entry", 7,
       kOneClickFreqDaysItem},
      {"no initial search time",
       [](OneClickForm& f) {
         f.values.usedynamic = 1;
         f.values.inithour = 0;
       },
       "An Initial Period Search Time is required.", "Missing Initial Period Search Time", 7, kOneClickInitMinItem},
      {"normal hours 24",
       [](OneClickForm& f) {
         // 24 is one past the 0 to 23 range the message gives.
         f.values.usedynamic = 1;
         f.values.searchhour = 24;
       },
       "The Normal Period Search Hours must be between 0 and 23.", "Invalid Normal Period Search Hours", 7,
       kOneClickSearchHourItem},
      {"rolling 0 days",
       [](OneClickForm& f) {
         f.values.usedynamic = 1;
         f.values.rolldays = 0;
       },
       "The rolling evaluation period must be between 1 and 9999 days.", "Invalid Rolling Period Days", 7,
       kOneClickRollDaysItem},
      {"366 lead-up days excluded",
       [](OneClickForm& f) {
         // 366 is one past the 365 Lead-Up Days allowed.
         f.values.usedynamic = 1;
         f.values.rollbuff = 366;
       },
       "Between 0 and 365 Lead-Up Days may be excluded.", "Invalid Lead-Up Days Excluded", 7, kOneClickRollBuffItem},
  };
  // A new ValidForm per case keeps each change isolated, since the lambdas change the form in
  // place.
  for (const Case& c : cases) {
    OneClickForm form = ValidForm();
    c.change(form);
    int row = -1;
    const VerifyResult r = Check(form, nullptr, &row);
    EXPECT_EQ(r.text, c.text) << c.what;
    // A passing form has an empty text, so its caption, tab and focus are not compared.
    if (!r.Shown()) continue;
    EXPECT_EQ(r.caption, c.caption) << c.what;
    EXPECT_EQ(r.tab, c.tab) << c.what;
    EXPECT_EQ(r.focus, c.focus) << c.what;
    // Every refusal in the list uses the information icon.
    EXPECT_EQ(r.icon, MB_ICONINFORMATION) << c.what;
  }
}

// A refusal on an evaluation row also reports that row, zero-based, through the out-parameter,
// along with the page it lies on.
TEST_F(OneClickFormTest, ARatedValueRefusalSelectsItsField) {
  OneClickForm form = ValidForm();
  form.strategyFields.push_back(Field("Second", "$F_NumTrades"));
  // The added field keeps the default importance from NewOneClickField, so equal best and worst
  // values are refused here, on row 1.
  form.strategyFields[1].worstval = form.strategyFields[1].bestval;
  int row = -1;
  VerifyResult r = Check(form, nullptr, &row);
  EXPECT_EQ(r.text, "The Best and Worst Rated Values cannot be the same.");
  EXPECT_EQ(r.caption, "Rated Values");
  EXPECT_EQ(r.tab, kOneClickStrategyTab);
  EXPECT_EQ(r.focus, kOneClickRatedValueItem);
  EXPECT_EQ(row, 1);

  form = ValidForm();
  form.multiSystemFields[0].worstval = form.multiSystemFields[0].bestval;
  // row is reused from the first call, and Check overwrites it with 0 for the single Multi-System
  // row.
  r = Check(form, nullptr, &row);
  EXPECT_EQ(r.tab, kOneClickMultiSystemTab);
  EXPECT_EQ(row, 0);
}

// Editing a dynamic setup is refused only when its search has results and the change moves the
// start or frequency or pulls the end earlier. Moving the end later, or turning dynamic off,
// passes.
TEST_F(OneClickFormTest, ChangingADynamicSearchThatRanNeedsItsResultsClearedFirst) {
  AddOneClick(3, "Dyn");
  auto stored = std::make_unique<OneClickSetup>();
  std::string error;
  ASSERT_EQ(ReadOneClickSetup(nullptr, 3, stored.get(), &error), 0);
  // The stored dates and frequency match what each case form starts with, so "nothing changed"
  // really compares equal.
  stored->begdate = 731000;
  stored->enddate = 733000;
  stored->freq = kPeriodMonthly;
  stored->usedynamic = 1;

  struct Case {
    const char* what;
    std::function<void(OneClickForm&)> change;
    bool refused;
  };
  const Case cases[] = {
      {"nothing changed", [](OneClickForm&) {}, false},
      {"end moved later", [](OneClickForm& f) { f.values.enddate += 10; }, false},
      {"end moved earlier", [](OneClickForm& f) { f.values.enddate -= 10; }, true},
      {"start changed", [](OneClickForm& f) { f.values.begdate += 1; }, true},
      {"frequency changed", [](OneClickForm& f) { f.values.freq = kPeriodWeekly; }, true},
      {"dynamic off", [](OneClickForm& f) {
         f.values.usedynamic = 0;
         f.values.begdate += 1;
       }, false},
  };
  // The first pass runs with no results. The second adds a Multi-System named "TM: " plus the
  // setup's name, and only then do the refused cases get the clearing message.
  for (const bool searched : {false, true}) {
    if (searched) AddMultiSystem("TM: Dyn", 9);
    for (const Case& c : cases) {
      OneClickForm form = ValidForm();
      // When a stored setup is given, the typed name is not used: checked_ keeps ident 3 and the
      // name "Dyn", as checked below.
      form.name = "ignored while editing";
      form.values.usedynamic = 1;
      form.values.freq = kPeriodMonthly;
      c.change(form);
      const VerifyResult r = Check(form, stored.get());
      if (searched && c.refused) {
        EXPECT_EQ(r.text,
                  "Changing Dates or Strategy Frequency when using Dynamic Strategies requires you to first clear "
                  "all prior results.  Click the Clear Results button to clear prior results.")
            << c.what;
        EXPECT_EQ(r.caption, "Results Clearing Required");
        EXPECT_EQ(r.tab, kOneClickGeneralTab);
        EXPECT_EQ(r.focus, kOneClickClearResultsItem);
      } else {
        EXPECT_FALSE(r.Shown()) << c.what << (searched ? " after a search: " : ": ") << r.text;
        EXPECT_EQ(checked_.ident, 3);
        EXPECT_STREQ(checked_.name, "Dyn");
      }
    }
  }
}

TEST_F(OneClickFormTest, ANewSetupIsStoredWithItsSectorsFieldsAndRunFolder) {
  // A folder left behind by an earlier setup of the ident the counter gives next.
  const int32_t next = GetSettingInt(&SystemDb, COUNTER_ONECLICK_SETUP, 0) + 1;
  WriteFile(RunFolder(next) + "stale.trf");

  OneClickForm form = ValidForm();
  form.sectors[0].checked = true;  // [All Securities] is stored as a row of its own
  form.benchmark = "ibm";
  // Row 1 is checked and row 2 unchecked but with the same sector, so both store the same pgp
  // value, as compared below.
  form.alternate[0] = {true, 731000, 732000, "Energy"};
  form.alternate[1] = {false, 731500, 732500, "Energy"};
  VerifyResult notice;
  // Store is given the checked_ that this passing Check has just filled.
  ASSERT_FALSE(Check(form).Shown());
  ASSERT_FALSE(StoreOneClickForm(nullptr, form, nullptr, &checked_, &notice).Shown());
  EXPECT_FALSE(notice.Shown());
  // A new setup takes the next counter value as its ident.
  EXPECT_EQ(checked_.ident, next);

  auto stored = std::make_unique<OneClickSetup>();
  std::string error;
  ASSERT_EQ(ReadOneClickSetupByName(nullptr, "Alpha", stored.get(), &error), 0);
  EXPECT_EQ(stored->ident, next);
  EXPECT_EQ(stored->domulti, 1);
  EXPECT_STREQ(stored->benchsym, "ibm");
  EXPECT_EQ(stored->alt[0].use, 1);
  EXPECT_NE(stored->alt[0].pgp, 0);
  // An unchecked row keeps its dates and sector, with its use flag off.
  EXPECT_EQ(stored->alt[1].use, 0);
  EXPECT_EQ(stored->alt[1].beg, 731500);
  EXPECT_EQ(stored->alt[1].pgp, stored->alt[0].pgp);
  // Only the checked sectors are stored, in list order; the unchecked Banks row is dropped.
  EXPECT_EQ(ReadOneClickSectors(next), (std::vector<std::string>{std::string(kOneClickAllSecurities), "Tech"}));
  const std::vector<OneClickField> fields = ReadOneClickFields(next);
  // One field from each tab.
  ASSERT_EQ(fields.size(), 2u);
  // The run-confirmed setting is written for the new ident.
  EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_ONECLICK_RUN_CONFIRMED, next), 1);
  // The stale file is gone and the run folder holds freshly made cfg.dbf and ocr.dbf tables.
  EXPECT_FALSE(fs::exists(RunFolder(next) + "stale.trf"));
  EXPECT_TRUE(fs::exists(RunFolder(next) + "cfg.dbf"));
  EXPECT_TRUE(fs::exists(RunFolder(next) + "ocr.dbf"));

  // Editing: the ident stays, the sector rows are rewritten also with "Any Sectors".
  form.selectedSectors = false;
  form.sectors[0].checked = false;
  form.values.maxstrat = 9;
  // Passing the stored setup makes this an edit, so the row keeps its ident and its maxstrat is
  // updated.
  ASSERT_FALSE(Check(form, stored.get()).Shown());
  ASSERT_FALSE(StoreOneClickForm(nullptr, form, stored.get(), &checked_, &notice).Shown());
  ASSERT_EQ(ReadOneClickSetup(nullptr, next, stored.get(), &error), 0);
  EXPECT_EQ(stored->maxstrat, 9);
  EXPECT_EQ(ReadOneClickSectors(next), (std::vector<std::string>{"Tech"}));
  // The edit updated the existing row instead of adding a second one.
  EXPECT_EQ(CountRecords(&SystemDb, TABLE_OCS), 1);
}

// When the sector table cannot be opened, storing reports an error on the Sectors page. The setup
// row is already written by then, so the next OK must be treated as an edit.
TEST_F(OneClickFormTest, AFailedSectorWriteIsReportedAndOkStoresTheSetupAgain) {
  // The sector table cannot be opened: a folder stands where its file should be.
  const fs::path table = fs::path(data.Path()) / "system" / "ocp.dbf";
  ASSERT_TRUE(fs::exists(table));
  // The real table is moved aside and a directory is put in its place, so opening it fails until
  // the file is moved back.
  fs::rename(table, table.string() + ".kept");
  fs::create_directory(table);

  OneClickForm form = ValidForm();
  VerifyResult notice;
  ASSERT_FALSE(Check(form).Shown());
  const VerifyResult failure = StoreOneClickForm(nullptr, form, nullptr, &checked_, &notice);
  // rfind with position 0 tests for the prefix only, and the size check below requires some error
  // detail after it.
  EXPECT_EQ(failure.text.rfind("Error updating setup in database: ", 0), 0u) << failure.text;
  EXPECT_GT(failure.text.size(), std::string("Error updating setup in database: ").size());
  EXPECT_EQ(failure.caption, "Error");
  EXPECT_EQ(failure.tab, kOneClickSectorsTab);
  // The setup row is there; OK again stores it as an edit once the table is back.
  auto stored = std::make_unique<OneClickSetup>();
  std::string error;
  // The setup row was written before the sector write failed, so it can be read back by its new
  // ident.
  ASSERT_EQ(ReadOneClickSetup(nullptr, checked_.ident, stored.get(), &error), 0);
  fs::remove(table);
  fs::rename(table.string() + ".kept", table);
  // With the stored setup passed in, this OK updates the row instead of adding one, leaving a
  // single setup row.
  ASSERT_FALSE(Check(form, stored.get()).Shown());
  EXPECT_FALSE(StoreOneClickForm(nullptr, form, stored.get(), &checked_, &notice).Shown());
  EXPECT_EQ(ReadOneClickSectors(stored->ident), std::vector<std::string>{"Tech"});
  EXPECT_EQ(CountRecords(&SystemDb, TABLE_OCS), 1);
}

// Turning notices on without mail server settings still stores the setup; it only fills the
// notice. The notice goes away once the four settings are written and setting 103 holds "60"
// rather than "0".
TEST_F(OneClickFormTest, EmailNoticesWithoutMailSettingsAreStoredWithANotice) {
  OneClickForm form = ValidForm();
  form.values.sendemail = 1;
  form.address = "trader@example.com";
  VerifyResult notice;
  ASSERT_FALSE(Check(form).Shown());
  ASSERT_FALSE(StoreOneClickForm(nullptr, form, nullptr, &checked_, &notice).Shown());
  EXPECT_EQ(notice.text,
            "You must also configure your e-mail server settings on the System Settings dialog (E-mail Settings tab) "
            "before e-mail can be distributed.");
  EXPECT_EQ(notice.caption, "SMTP Settings Required");
  // The setup was stored even though the notice was raised.
  OneClickSetup stored{};
  std::string error;
  EXPECT_EQ(ReadOneClickSetupByName(nullptr, "Alpha", &stored, &error), 0);

  // These four settings alone are not enough while setting 103 holds "0", as the Beta store shows.
  ASSERT_EQ(PutSettingString(&SystemDb, 100, 0, "smtp.example.com"), 0);
  ASSERT_EQ(PutSettingString(&SystemDb, 102, 0, "me@example.com"), 0);
  ASSERT_EQ(PutSettingString(&SystemDb, 132, 0, "Me"), 0);
  ASSERT_EQ(PutSettingString(&SystemDb, 103, 0, "0"), 0);
  // Each store uses a new name so that it adds a new setup rather than colliding with the one
  // before.
  form.name = "Beta";
  ASSERT_FALSE(Check(form).Shown());
  ASSERT_FALSE(StoreOneClickForm(nullptr, form, nullptr, &checked_, &notice).Shown());
  EXPECT_TRUE(notice.Shown()) << "a time-out below 1 second";
  ASSERT_EQ(PutSettingString(&SystemDb, 103, 0, "60"), 0);
  form.name = "Gamma";
  ASSERT_FALSE(Check(form).Shown());
  ASSERT_FALSE(StoreOneClickForm(nullptr, form, nullptr, &checked_, &notice).Shown());
  EXPECT_FALSE(notice.Shown());
}

// Turns the strategy field definitions into on and off states for each protection item. The checks
// look for terms in any letter case, and one term can switch on more than one item.
TEST_F(OneClickFormTest, CurveFitProtectionFollowsTheStrategyFieldDefinitions) {
  const std::vector<std::string>& items = CurveFitProtectionItems();
  ASSERT_EQ(items.front(), "Alternate Data Evaluation #1");
  ASSERT_EQ(items.back(), "Z-Ratio");
  // Builds one strategy field per definition and returns the items switched on, in the item list's
  // order.
  auto on = [&](std::vector<const char*> defs, int removeBestWorst = 0, bool useLast = false) {
    std::vector<OneClickField> fields;
    for (const char* def : defs) fields.push_back(Field("f", def));
    std::vector<std::string> names;
    const std::vector<int> states = CurveFitProtectionStates(items, fields, removeBestWorst, useLast);
    for (size_t i = 0; i < items.size(); ++i) {
      if (states[i]) names.push_back(items[i]);
    }
    return names;
  };
  using Names = std::vector<std::string>;
  // "_A10" turns on only item #10; the "_A1" inside it does not turn on #1.
  EXPECT_EQ(on({"$F_A10AvgAnnReturn"}), Names{"Alternate Data Evaluation #10"});
  // "_A1A" does turn on #1, since a letter rather than a digit follows the 1.
  EXPECT_EQ(on({"$F_A10AvgAnnReturn + $F_A1AAvgAnn"}),
            (Names{"Alternate Data Evaluation #1", "Alternate Data Evaluation #10"}));
  EXPECT_EQ(on({"$f_a1avgann"}), Names{"Alternate Data Evaluation #1"});
  // One term can switch on two items.
  EXPECT_EQ(on({"$F_NumWinMonths"}), (Names{"Number of Trades", "Number of Winning Months"}));
  // Terms from several fields add up; "kratio" is matched in lower case.
  EXPECT_EQ(on({"$F_LossDays", "$F_kratio + $F_3S"}),
            (Names{"K-Ratio", "Number of Days Held", "Parameter Shift Analysis 3 Steps"}));
  // With no fields, the remove-best/worst count and the use-last flag switch on their own items.
  EXPECT_EQ(on({}, 2, true), (Names{"Remove Best/Worst Trades", "Use Last Trade"}));
  // A row of unknown text stays off.
  EXPECT_EQ(CurveFitProtectionStates({"Something Else"}, {Field("f", "Something Else")}, 1, true),
            std::vector<int>{0});
}

TEST_F(OneClickFormTest, EstimatesOfTheSectorsAndDynamicStrategiesPages) {
  const std::vector<OneClickSectorRow> rows = {
      {std::string(kOneClickAllSecurities), 0, false}, {"Tech", 350, true}, {"Banks", 120, false}};
  // Integer division: (1000 + 350 + 120) / 3 = 490, and 490 / 100 = 4 with the remainder dropped.
  EXPECT_EQ(EstimateSecondsPerCombination(rows, true, 1000), 4);   // (1000 + 350 + 120) / 3 / 100
  EXPECT_EQ(EstimateSecondsPerCombination(rows, false, 1000), 3);  // 350 / 100
  // With no checked sector, the estimate still comes out as 1.
  EXPECT_EQ(EstimateSecondsPerCombination({{"[All Securities]", 0, false}}, false, 1000), 1);
  // An empty list with true still counts one sector; with false only the checked Tech row counts.
  EXPECT_EQ(CountSectorsInPlay({}, true), 1);
  EXPECT_EQ(CountSectorsInPlay(rows, false), 1);
  // -1 is shown as the open-ended text, and other counts get thousands separators.
  EXPECT_EQ(PossibleCombinationsText(-1), "1,000,000,000+");
  EXPECT_EQ(PossibleCombinationsText(1234567), "1,234,567");

  OneClickStatisticsInput in;
  in.secondsText = "2";
  in.combinationsText = "1,000,000,000+";
  in.initDay = "1";
  in.initHour = "2";
  in.initMin = "3";
  in.searchDay = "0";
  in.searchHour = "3";
  in.searchMin = "0";
  in.start = 731000;
  in.end = 731004;
  in.kind = kPeriodDaily;
  // 2 seconds a combination gives 60 / 2 = 30 a minute, and the 3-hour normal search gives 180 ×
  // 30 = 5,400 a period; against 1,000,000,000+ combinations that is shown as "<1%".
  OneClickStatistics s = ComputeOneClickStatistics(in);
  EXPECT_EQ(s.perMinute, "30");
  EXPECT_EQ(s.perPeriod, "5,400");
  EXPECT_EQ(s.sampling, "<1%");
  EXPECT_EQ(s.periods, "4");  // day d to d + 4: the loop runs while the cursor lies before the last day
  // The first period's search time, then three normal ones: 1 d 2 h 3 min + 9 h.
  EXPECT_EQ(s.days + " " + s.hours + " " + s.minutes, "1 Days 11 Hours 3 Minutes");

  // A negative seconds entry gives 60 a minute, the same as one second. Then 180 × 60 = 10,800 a
  // period, and 10,800 / 2,000 = 540%.
  in.secondsText = "-3";
  in.combinationsText = "2,000";
  in.kind = kPeriodCustom;
  in.freqDaysText = "0";
  s = ComputeOneClickStatistics(in);
  EXPECT_EQ(s.perMinute, "60");
  EXPECT_EQ(s.sampling, "540%");
  EXPECT_EQ(s.periods, "0");  // custom with 0 days: the initial time once, then it stops
  EXPECT_EQ(s.days + " " + s.hours + " " + s.minutes, "1 Days 2 Hours 3 Minutes");

  // An empty period gives no periods and no time at all, not even the initial search; an empty
  // combinations text is shown as "<1%".
  in.end = in.start;
  in.combinationsText = "";
  s = ComputeOneClickStatistics(in);
  EXPECT_EQ(s.periods, "0");
  EXPECT_EQ(s.sampling, "<1%");
  EXPECT_EQ(s.days + " " + s.hours + " " + s.minutes, "0 Days 0 Hours 0 Minutes");
}

// Daily ends on the day itself. Weekly ends on that week's Friday, or the next Friday when
// starting on a Saturday. Monthly ends on the month's last day, here a leap February 29. Yearly
// ends on 31 December. A custom count of 14 ends 13 days on, and an unknown kind 9 returns the day
// unchanged.
TEST_F(OneClickFormTest, NextPeriodDateEndsEachKindOfPeriod) {
  const DayNumber wednesday = YmdToDayNumber(1, 15, 2025);
  // Weekday 3 is the Wednesday that the weekly cases count from.
  ASSERT_EQ(WeekdayOfDayNumber(wednesday), 3);
  const struct {
    int32_t kind;
    DayNumber day;
    int32_t count;
    DayNumber end;
  } cases[] = {
      {kPeriodDaily, wednesday, 0, wednesday},
      {kPeriodWeekly, wednesday, 0, YmdToDayNumber(1, 17, 2025)},
      {kPeriodWeekly, YmdToDayNumber(1, 17, 2025), 0, YmdToDayNumber(1, 17, 2025)},
      {kPeriodWeekly, YmdToDayNumber(1, 18, 2025), 0, YmdToDayNumber(1, 24, 2025)},
      {kPeriodMonthly, YmdToDayNumber(2, 3, 2024), 0, YmdToDayNumber(2, 29, 2024)},
      {kPeriodYearly, wednesday, 0, YmdToDayNumber(12, 31, 2025)},
      {kPeriodCustom, wednesday, 14, wednesday + 13},
      {9, wednesday, 14, wednesday},
  };
  for (const auto& c : cases) EXPECT_EQ(NextPeriodDate(c.day, c.kind, c.count), c.end) << c.kind;
}

// Clearing is refused only for the setup whose ident is running. A clear resets the strategy-tab
// reject counts in memory and in the table, removes both of the setup's Multi-Systems, zeroes its
// archive counter and result flag, and deletes its run folder.
TEST_F(OneClickFormTest, ClearResultsIsRefusedWhileTheSearchRunsAndResetsTheStrategyRejectCounts) {
  AddOneClick(4, "Hunt");
  auto setup = std::make_unique<OneClickSetup>();
  std::string error;
  ASSERT_EQ(ReadOneClickSetup(nullptr, 4, setup.get(), &error), 0);
  std::vector<OneClickField> strategy = {Field("A", "$F_NumTrades"), Field("B", "$F_Skew")};
  std::vector<OneClickField> multi = {NewOneClickField(kMultiSystemPerformanceField)};
  for (auto& f : strategy) f.rejcount = 7;
  multi[0].rejcount = 5;
  ASSERT_EQ(ReplaceOneClickFields(nullptr, 4, strategy, multi), 0);
  AddMultiSystem("OC: Hunt", 2);
  AddMultiSystem("TM: Hunt", 3);
  ASSERT_EQ(PutSettingInt(&SystemDb, SETTING_ONECLICK_ARCHIVE_COUNTER, 4, 12), 0);
  // The result flag is kept in the results database under the ident plus kOneClickIdentBase.
  ASSERT_EQ(PutSettingInt(&ResultsDb, SETTING_ONECLICK_RESULT_FLAG, 4 + kOneClickIdentBase, 1), 0);

  RunningOneClickIdent = 4;
  const VerifyResult refused = ClearResultsRefusal(4);
  EXPECT_EQ(refused.caption, "Search is Active");
  EXPECT_FALSE(ClearResultsRefusal(5).Shown());
  RunningOneClickIdent = 0;
  EXPECT_FALSE(ClearResultsRefusal(4).Shown());
  EXPECT_EQ(ClearResultsQuestion().caption, "Confirm Clear Results");

  // Passing the in-memory field list resets its counts too. The Multi-System field keeps its
  // stored 5, as the loop below checks.
  ClearOneClickResults(nullptr, *setup, &strategy);
  for (const auto& f : strategy) EXPECT_EQ(f.rejcount, 0);
  for (const OneClickField& f : ReadOneClickFields(4)) {
    EXPECT_EQ(f.rejcount, f.type == kStrategyPerformanceField ? 0 : 5) << f.name;
  }
  EXPECT_FALSE(HasMultiSystem("OC: Hunt"));
  EXPECT_FALSE(HasMultiSystem("TM: Hunt"));
  EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_ONECLICK_ARCHIVE_COUNTER, 4), 0);
  EXPECT_EQ(GetSettingInt(&ResultsDb, SETTING_ONECLICK_RESULT_FLAG, 4 + kOneClickIdentBase), 0);
  // The full clear removed the run folder; the next save prepares it again.
  EXPECT_FALSE(fs::exists(RunFolder(4)));
}

}  // namespace
}  // namespace mv
