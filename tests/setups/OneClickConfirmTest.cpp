// Before a OneClick run is queued: the continued-run question at the automated-termination
// limit, and the one-time confirmation of the period and sectors, on real tables.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "OneClickFixture.h"
#include "db/LocalHandle.h"
#include "db/Settings.h"
#include "oneclick/OneClickConfirm.h"
#include "oneclick/OneClickSetups.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

// Gives each test a settings table among the system tables and, in a securities folder of its own
// under the temporary data folder, a sector table holding four sectors with idents 1 to 4.
class OneClickConfirmTest : public test::OneClickFixture {
 protected:
  void SetUp() override {
    OneClickFixture::SetUp();
    ASSERT_EQ(EnsureTable(&SystemDb, TABLE_CFG), 0);
    ASSERT_EQ(SetTableDirectory(&SecuritiesDb, data.Path() + "securities"), 0);
    ASSERT_EQ(EnsureTable(&SecuritiesDb, TABLE_PGP), 0);
    int32_t ident = 0;
    // One name is lower case so that the confirmation's list below, which puts "autos" before
    // "Tech", shows the unchecked sectors sorted without regard to letter case.
    for (const char* name : {"Tech", "Banks", "Energy", "autos"}) {
      SectorRecord s{};
      std::snprintf(s.grp_name, sizeof s.grp_name, "%s", name);
      s.grp_ident = ++ident;
      ASSERT_EQ(cbinsert(nullptr, &SecuritiesDb, &s, nullptr), 0);
    }
  }
  // The securities handle is reset before its folder is cleared, so a later test does not open
  // this test's table.
  void TearDown() override {
    ResetTableHandle(&SecuritiesDb);
    SecuritiesDb.folder.clear();
    OneClickFixture::TearDown();
  }
  // Reads the stored setup, changes only its termination fields and its period (731000 to 732000),
  // and writes it back; the confirmation test relies on this start when it checks form.start.
  void Store(int32_t ident, int32_t useterm, int32_t termhours) {
    auto setup = std::make_unique<OneClickSetup>();
    std::string error;
    ASSERT_EQ(ReadOneClickSetup(nullptr, ident, setup.get(), &error), 0);
    setup->useterm = useterm;
    setup->termhours = termhours;
    setup->begdate = 731000;
    setup->enddate = 732000;
    ASSERT_EQ(UpdateOneClickSetup(nullptr, setup.get(), &error), 0);
  }
  // The idle count lives in the setup's own run-folder settings, keyed by the setup ident.
  static int32_t IdleSeconds(int32_t ident) {
    LockedLocalHandle local(GetOneClickFolder(ident));
    return GetSettingInt(local.get(), SETTING_ONECLICK_IDLE_SECONDS, ident);
  }
  static void SetIdleSeconds(int32_t ident, int32_t seconds) {
    LockedLocalHandle local(GetOneClickFolder(ident));
    ASSERT_EQ(PutSettingInt(local.get(), SETTING_ONECLICK_IDLE_SECONDS, ident, seconds), 0);
  }
};

// The limit is 48 hours, or 48 × 3600 = 172800 seconds: at 172799 nothing is asked, and the
// question comes from exactly 172800 on.
TEST_F(OneClickConfirmTest, TheContinuedRunQuestionComesAtTheTerminationLimit) {
  AddOneClick(5, "Hunt");
  Store(5, 1, 48);
  // The run folder does not exist yet: the question's step makes it.
  EXPECT_FALSE(ContinuedRunQuestion(5).Shown());
  EXPECT_TRUE(fs::is_directory(GetOneClickFolder(5)));
  ASSERT_EQ(PrepareOneClickRunFolder(5), 0);
  SetIdleSeconds(5, 172799);
  EXPECT_FALSE(ContinuedRunQuestion(5).Shown());
  SetIdleSeconds(5, 172800);
  const VerifyResult question = ContinuedRunQuestion(5);
  EXPECT_EQ(question.text,
            "The selected OneClick Search has already run 48 hours without an enhancement.  Do you wish to continue "
            "running anyway?");
  EXPECT_EQ(question.caption, "Confirm Continued Run");
  EXPECT_EQ(IdleSeconds(5), 172800);
  // Answering the question sets the count back to 0, so the next check starts from no idle time.
  ResetIdleSeconds(5);
  EXPECT_EQ(IdleSeconds(5), 0);
  // Without automated termination, or for a setup that is not there, nothing is asked.
  Store(5, 0, 48);
  SetIdleSeconds(5, 999999);
  EXPECT_FALSE(ContinuedRunQuestion(5).Shown());
  EXPECT_FALSE(ContinuedRunQuestion(77).Shown());
}

TEST_F(OneClickConfirmTest, TheConfirmationListsTheSetupsSectorsFirstAndStoresWhatWasConfirmed) {
  AddOneClick(5, "Hunt");
  Store(5, 0, 48);
  // The sectors are stored in no particular order; the form must still list them checked first,
  // each group by name.
  ASSERT_EQ(ReplaceOneClickSectors(nullptr, 5, {"Energy", "[All Securities]", "Banks"}), 0);
  ConfirmOneClickForm form;
  ASSERT_EQ(OpenConfirmOneClickForm(5, &form), 0);
  EXPECT_EQ(OpenConfirmOneClickForm(77, &form), 1);
  ASSERT_EQ(OpenConfirmOneClickForm(5, &form), 0);
  std::vector<std::string> rows;
  for (const OneClickSectorRow& row : form.sectors) rows.push_back((row.checked ? "+" : "-") + row.name);
  EXPECT_EQ(rows, (std::vector<std::string>{"+[All Securities]", "+Banks", "+Energy", "-autos", "-Tech"}));
  EXPECT_EQ(form.start, 731000);

  // 729999 in the first case is one day before the first price day, 730000.
  const OneClickLimits limits{730000, 745000, 30};
  struct Case {
    const char* what;
    DayNumber start, end;
    bool selected;
    bool anyChecked;
    const char* text;
  };
  const Case cases[] = {
      {"start before prices", 729999, 732000, false, true,
       "The entered 'Start Date' is earlier than the first available prices."},
      {"end not after start", 732000, 732000, false, true,
       "The entered 'End Date' must be after the entered 'Start Date'."},
      {"selected without a sector", 731000, 732000, true, false,
       "At least one Sector must be checked when selecting 'Selected Sectors'."},
      // The confirmation has no 25-year limit.
      {"30 years", 730000, 730000 + 30 * 365, true, true, ""},
  };
  // Each case edits a copy of the opened form; when anyChecked is true, only the Tech row is
  // checked.
  for (const Case& c : cases) {
    ConfirmOneClickForm edited = form;
    edited.start = c.start;
    edited.end = c.end;
    edited.selectedSectors = c.selected;
    for (OneClickSectorRow& row : edited.sectors) row.checked = c.anyChecked && row.name == "Tech";
    EXPECT_EQ(StoreConfirmOneClickForm(5, edited, limits).text, c.text) << c.what;
  }
  // The three rejected cases store nothing, so only the last case's values remain: the sector
  // Tech, the period 730000 to 740950 (30 × 365 days on) and selected sectors.
  EXPECT_EQ(ReadOneClickSectors(5), std::vector<std::string>{"Tech"});
  auto setup = std::make_unique<OneClickSetup>();
  std::string error;
  ASSERT_EQ(ReadOneClickSetup(nullptr, 5, setup.get(), &error), 0);
  EXPECT_EQ(setup->begdate, 730000);
  EXPECT_EQ(setup->enddate, 730000 + 30 * 365);
  EXPECT_EQ(setup->selsect, 1);

  // Storing the form does not mark the run settings confirmed; that takes a call of its own.
  EXPECT_FALSE(RunSettingsConfirmed(5));
  MarkRunSettingsConfirmed(5);
  EXPECT_TRUE(RunSettingsConfirmed(5));
}

}  // namespace
}  // namespace mv
