// The loaders of the system and Results Database values over a real data folder: the values read
// from stored settings, the clamps, and the factory values that an old or new data folder
// receives exactly once (a second load writes nothing).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "core/AppState.h"
#include "core/FixedText.h"
#include "core/Folders.h"
#include "db/LocalHandle.h"
#include "db/RecordOps.h"
#include "db/Settings.h"
#include "db/SystemRecords.h"
#include "db/TableCatalogue.h"
#include "db/TableSets.h"
#include "run/TradeSettings.h"
#include "shell/Startup.h"
#include "shell/SystemValues.h"
#include "support/TestDataFolder.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

// Reads the file as raw bytes. The load tests compare two reads to show that a second load changed
// nothing in that file.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The members are built before SetUp and destroyed after TearDown, so folder_ outlives the program
// databases that each test opens and closes.
class SystemValuesLoad : public ::testing::Test {
 protected:
  // An open that returns nonzero ends the test before its body runs.
  void SetUp() override { ASSERT_EQ(OpenProgramDatabases(), 0); }
  void TearDown() override { CloseProgramDatabases(); }

  // The fields text of view (type, name), or "-" when there is none.
  static std::string ViewFields(int32_t type, const std::string& name) {
    std::string fields;
    // FindView fills fields only when it returns 0; any other return gives "-", so a missing view
    // fails the comparison instead of matching an empty text.
    return FindView(type, name, &fields) == 0 ? fields : "-";
  }
  static int32_t ViewCount() {
    ResultView view{};
    std::string error;
    // Counts the view records of SystemDb that match a default-constructed ResultView and returns
    // the count itself. The tests expect 18 after every load.
    return CountMatchingRecords(nullptr, &SystemDb, &view, &error);
  }

  test::TestDataFolder folder_;
};

TEST_F(SystemValuesLoad, ANewSystemDatabaseGetsEveryFactoryValueInOneLoadAndASecondLoadWritesNothing) {
  // After one load, each version setting already holds the same value that the old-folder test
  // reaches (colours 3, charts 7). So one load on an empty database runs every group up to the
  // newest.
  ASSERT_EQ(LoadSystemValues(), 0);
  EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_COLOUR_VERSION, 0), 3);
  EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_FORMULA_COLOUR_VERSION, 0), 1);
  EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_ANALYSIS_CHART_VERSION, 0), 7);
  EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_DEFAULT_VIEWS_WRITTEN, 0), 1);
  // Pairs each setting number with the colour it must hold after the first load.
  const struct {
    int32_t setting;
    int32_t value;
  } written[] = {{249, 0xF2F2F2}, {250, 0xE8FFE8}, {251, 0xCAFFFF}, {252, 0xFFFFE8}, {253, 0xFFE8F3},
                 {258, 0xE1FFE1}, {259, 0xE1E1FF}, {260, 0xE1FFFF}, {261, 0xFFFFEB}, {280, 0x008000},
                 {281, 0x000080}, {282, 0x000000}, {262, 0},        {263, 0xFF0000}, {269, 0x000080},
                 {264, 0x000080}, {265, 0x0064C8}, {266, 0x408000}};
  // Streaming w.setting names the failing entry, since many entries share a colour.
  for (const auto& w : written) EXPECT_EQ(GetSettingInt(&SystemDb, w.setting, 0), w.value) << w.setting;

  // The snapshot reflects the stored settings. For example, 249's 0xF2F2F2 appears as
  // ResultsGridColour, 263's 0xFF0000 as the formula colour and 266's 0x408000 as the comment
  // colour.
  const auto values = CurrentSystemValues();
  EXPECT_EQ(values->ResultsGridColour, 0xF2F2F2u);
  EXPECT_EQ(values->MailExitColour, 0x000080u);
  EXPECT_EQ(FormulaSyntaxColours.formulas, 0xFF0000u);
  EXPECT_EQ(FormulaSyntaxColours.comments, 0x408000u);
  // The analysis charts: chart 0 on black, 16 to 18 on white; every chart but 0 at version 2.
  EXPECT_EQ(values->AnalysisCharts[0].value[1], 0xFFFFFF);
  EXPECT_EQ(values->AnalysisCharts[16].value[0], 0xFFFFFF);
  EXPECT_EQ(values->AnalysisCharts[16].value[5], 128);
  EXPECT_EQ(values->AnalysisCharts[18].value[6], 0x008000);
  // Read at sequence 18, the same setting holds chart 18's own version. This is apart from the
  // group version 7 read at sequence 0.
  EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_ANALYSIS_CHART_VERSION, 18), 2);

  // 18 views after the first load. The second load below must leave the count at 18, which shows
  // the views are added only once.
  EXPECT_EQ(ViewCount(), 18);
  EXPECT_EQ(ViewFields(1, "Parm Shifts - SharpeRatio"), "34,96,102,108,114,120");
  EXPECT_EQ(ViewFields(3, "Alternate Data #3"),
            "147=100,150=115,145=73,148=101,151=87,149=104,152=92,146=72,144=187,");

  // A second load (the next start, a restore) writes nothing.
  const std::string cfg = SystemPath + "cfg.dbf";
  const std::string vew = SystemPath + "vew.dbf";
  // Joining both files' bytes lets one comparison catch a change to either file.
  const std::string before = FileBytes(cfg) + FileBytes(vew);
  ASSERT_EQ(LoadSystemValues(), 0);
  EXPECT_EQ(FileBytes(cfg) + FileBytes(vew), before);
  EXPECT_EQ(ViewCount(), 18);
}

TEST_F(SystemValuesLoad, AnOldSystemDatabaseGetsOnlyTheGroupsItLacksAndKeepsTheUsersValues) {
  // A data folder of a release with the first colour group and the first views only: the user
  // changed the results grid colour and edited a default view.
  EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_COLOUR_VERSION, 0, 1), 0);
  // This user colour for 249 must survive the load, and the snapshot must show it as
  // ResultsGridColour.
  EXPECT_EQ(PutSettingInt(&SystemDb, 249, 0, 0x123456), 0);
  // With the formula colour version already 1, that group is not written again, so 263 keeps
  // 0x00AA00 and 264 stays unset.
  EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_FORMULA_COLOUR_VERSION, 0, 1), 0);
  EXPECT_EQ(PutSettingInt(&SystemDb, 263, 0, 0x00AA00), 0);
  EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_ANALYSIS_CHART_VERSION, 0, 5), 0);
  EXPECT_EQ(PutSettingInt(&SystemDb, 222, 3, 0x0000FF), 0);
  // A shortened field list for a default view. The load must neither overwrite it nor add a second
  // copy.
  ASSERT_EQ(AddDefaultView(1, "Parm Shifts - SharpeRatio", "34,96"), 0);

  ASSERT_EQ(LoadSystemValues(), 0);
  EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_COLOUR_VERSION, 0), 3);
  EXPECT_EQ(GetSettingInt(&SystemDb, 249, 0), 0x123456);
  // 258 was never stored, so colour version 1 being below 3 makes the load write its factory
  // colour.
  EXPECT_EQ(GetSettingInt(&SystemDb, 258, 0), 0xE1FFE1);
  EXPECT_EQ(GetSettingInt(&SystemDb, 263, 0), 0x00AA00);
  // The 0 is the fallback passed here: 264 was not written because the formula colour group
  // counted as done.
  EXPECT_EQ(GetSettingInt(&SystemDb, 264, 0), 0);
  // Charts 17 and 18 are new; chart 3 keeps the user's background.
  EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_ANALYSIS_CHART_VERSION, 0), 7);
  EXPECT_EQ(GetSettingInt(&SystemDb, 222, 3), 0x0000FF);
  // Sequence 17 under setting 222 gets the factory white, while sequence 3 keeps the user's
  // 0x0000FF.
  EXPECT_EQ(GetSettingInt(&SystemDb, 222, 17), 0xFFFFFF);
  // The views are added once; the edited view stays as the user left it.
  EXPECT_EQ(ViewFields(1, "Parm Shifts - SharpeRatio"), "34,96");
  EXPECT_EQ(ViewCount(), 18);
  EXPECT_EQ(CurrentSystemValues()->ResultsGridColour, 0x123456u);
}

// Each case writes one setting, then reloads and reads one value. For example, setting 351 at 25
// is clamped to 20 import threads, 0 becomes 1, and 7 stays 7.
TEST_F(SystemValuesLoad, StoredSettingsLoadWithTheirClamps) {
  const struct {
    int32_t setting;
    int32_t number;
    double value;
    const char* text;
    int (*read)();
    int expected;
  } cases[] = {
      {298, 0, 0, "", [] { return static_cast<int>(CurrentSystemValues()->ScreenerGridColour); }, 0xF2F2F2},
      {298, 0xABCDEF, 0, "", [] { return static_cast<int>(CurrentSystemValues()->ScreenerGridColour); }, 0xABCDEF},
      {103, 0, 0, "0", [] { return CurrentSystemValues()->EmailTimeoutSeconds; }, 60},
      {103, 0, 0, "", [] { return CurrentSystemValues()->EmailTimeoutSeconds; }, 60},
      {103, 0, 0, "30", [] { return CurrentSystemValues()->EmailTimeoutSeconds; }, 30},
      {378, 0, 0, "", [] { return CurrentSystemValues()->SmtpPort; }, 25},
      {378, -4, 0, "", [] { return CurrentSystemValues()->SmtpPort; }, 25},
      {378, 587, 0, "", [] { return CurrentSystemValues()->SmtpPort; }, 587},
      {278, 0, 0, "", [] { return NumSymbolsLimit.load(); }, 100},
      {278, 1, 0, "", [] { return NumSymbolsLimit.load(); }, 100},
      {278, 250, 0, "", [] { return NumSymbolsLimit.load(); }, 250},
      {351, 0, 0, "", [] { return CurrentSystemValues()->ImportThreads; }, 1},
      {351, 25, 0, "", [] { return CurrentSystemValues()->ImportThreads; }, 20},
      {351, 7, 0, "", [] { return CurrentSystemValues()->ImportThreads; }, 7},
      {300, 0, 0, "", [] { return static_cast<int>(CurrentSystemValues()->PortfolioPercent300 * 10); }, 50},
      {300, 0, 7.5, "7.5", [] { return static_cast<int>(CurrentSystemValues()->PortfolioPercent300 * 10); }, 75},
      {299, 0, 0, "0", [] { return static_cast<int>(CurrentSystemValues()->PortfolioPercent299 * 10); }, 0},
      {114, 1, 0, "", [] { return DayFirstDates.load(); }, 1},
  };
  // Cases run in order on one database, so later loads also see the settings written by earlier
  // cases; each case checks only its own reading.
  for (const auto& c : cases) {
    // Number, value and text are written together. Cases for 103 vary only the text ("0" and ""
    // both give 60), while cases for 378 and 278 vary only the number.
    EXPECT_EQ(PutSetting(&SystemDb, c.setting, 0, c.number, c.value, c.text), 0);
    ASSERT_EQ(LoadSystemValues(), 0);
    // The message shows all three stored inputs, because the reading may come from any of them.
    EXPECT_EQ(c.read(), c.expected) << "setting " << c.setting << " = " << c.number << " / \"" << c.text << "\"";
  }
  // Setting 114 goes back to 0 after the loop.
  EXPECT_EQ(PutSettingInt(&SystemDb, 114, 0, 0), 0);
}

TEST_F(SystemValuesLoad, AnEmptyShowTipsTakesTheSettingAndZeroTurnsTipsOff) {
  EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_SHOW_TIPS, 0, 1), 0);
  // With an empty ini value, database setting 1 decides, and the load writes "1" back to the ini.
  EXPECT_EQ(WriteCommonIniValue("Morvelandium", "ShowTips", ""), 0);
  ASSERT_EQ(LoadSystemValues(), 0);
  EXPECT_EQ(CurrentSystemValues()->ShowTipsEnabled, 1);
  EXPECT_EQ(ReadCommonIniValue("Morvelandium", "ShowTips"), "1");

  // A "0" in the ini wins over database setting 1 and stays "0".
  EXPECT_EQ(WriteCommonIniValue("Morvelandium", "ShowTips", "0"), 0);
  ASSERT_EQ(LoadSystemValues(), 0);
  EXPECT_EQ(CurrentSystemValues()->ShowTipsEnabled, 0);
  EXPECT_EQ(ReadCommonIniValue("Morvelandium", "ShowTips"), "0");
}

TEST_F(SystemValuesLoad, ANewResultsDatabaseDrawsItsNumberOnceAndKeepsItsIdentity) {
  ASSERT_EQ(LoadResultsDatabaseValues(), 0);
  // The first load draws the number and stores it, within 1 to 999999999.
  const int32_t random = GetSettingInt(&ResultsDb, SETTING_DATABASE_RANDOM, 0);
  EXPECT_GE(random, 1);
  EXPECT_LE(random, 999999999);
  const auto first = CurrentResultsDatabaseValues();
  EXPECT_EQ(first->DatabaseRandom, random);
  EXPECT_GE(first->DatabaseIdentity, 1);
  // The identity is also published in the global CurrentDatabaseIdentity, which must match the
  // snapshot.
  EXPECT_EQ(CurrentDatabaseIdentity.load(), first->DatabaseIdentity);
  // The once-only position-type defaults and the report choices.
  EXPECT_EQ(GetSettingInt(&ResultsDb, SETTING_TRADE_DEFAULTS_WRITTEN, 0), 1);
  std::string text;
  GetSettingString(&ResultsDb, 79, 3, &text);
  EXPECT_EQ(text, "3");
  GetSettingString(&ResultsDb, 367, 0, &text);
  // This 22-character default is also what the clamp test gets from texts of 20 or 3 characters.
  EXPECT_EQ(text, "1111111111111111111101");

  const std::string cfg = ResultsDb.folder + "cfg.dbf";
  const std::string dbn = SystemPath + "dbn.dbf";
  // A second load must leave both the results settings file and dbn.dbf byte for byte the same, so
  // the number is drawn only once.
  const std::string before = FileBytes(cfg) + FileBytes(dbn);
  ASSERT_EQ(LoadResultsDatabaseValues(), 0);
  EXPECT_EQ(FileBytes(cfg) + FileBytes(dbn), before);
  const auto second = CurrentResultsDatabaseValues();
  // Compares pointers: every load installs a new snapshot object, even when its values are
  // unchanged.
  EXPECT_NE(second, first);  // a new snapshot, replaced whole
  EXPECT_EQ(second->DatabaseRandom, random);
  EXPECT_EQ(second->DatabaseIdentity, first->DatabaseIdentity);

  // Another database (or the same name with another number) is another identity.
  EXPECT_NE(GetDatabaseIdentity(Database, random == 1 ? 2 : random - 1), first->DatabaseIdentity);
  EXPECT_EQ(GetDatabaseIdentity(Database, random), first->DatabaseIdentity);
}

// Setting 367 carries the portfolio flags in its text and the custom size in its number. A size of
// 0 or 1000 falls back to 25 while 40 stays; a text that is not 22 characters falls back to the
// default flags.
TEST_F(SystemValuesLoad, ResultsDatabaseValuesLoadWithTheirClamps) {
  const struct {
    int32_t setting;
    int32_t number;
    const char* text;
    std::string (*read)();
    const char* expected;
  } cases[] = {
      {367, 0, "11111111111111111111", [] { return std::string(FixedText(CurrentTradeSettings.PortfolioSizeFlags)); },
       "1111111111111111111101"},
      {367, 0, "111", [] { return std::string(FixedText(CurrentTradeSettings.PortfolioSizeFlags)); },
       "1111111111111111111101"},
      {367, 0, "", [] { return std::to_string(CurrentTradeSettings.CustomPortfolioSize); }, "25"},
      {367, 1000, "", [] { return std::to_string(CurrentTradeSettings.CustomPortfolioSize); }, "25"},
      {367, 40, "", [] { return std::to_string(CurrentTradeSettings.CustomPortfolioSize); }, "40"},
      {158, 0, "500", [] { return std::to_string(CurrentTradeSettings.MonteCarloIterations); }, "1000"},
      {158, 0, "60000", [] { return std::to_string(CurrentTradeSettings.MonteCarloIterations); }, "1000"},
      {158, 0, "25000", [] { return std::to_string(CurrentTradeSettings.MonteCarloIterations); }, "25000"},
      {360, 0, "", [] { return std::string(FixedText(CurrentTradeSettings.AccountCurrency)); }, "USD"},
      {362, 0, "", [] { return std::to_string(CurrentTradeSettings.ForexLotSize); }, "10000"},
      {86, 0, "", [] { return std::to_string(static_cast<int>(CurrentTradeSettings.LongInitialMargin)); }, "50"},
      {89, 0, "", [] { return std::to_string(static_cast<int>(CurrentTradeSettings.ShortMaintenanceMargin)); },
       "135"},
      {304, 2, "", [] { return std::to_string(CurrentResultsDatabaseValues()->FilterPageChoice); }, "2"},
  };
  for (const auto& c : cases) {
    // Every case writes sequence 0 with value 0.0, so only the number and text differ between
    // cases.
    EXPECT_EQ(PutSetting(&ResultsDb, c.setting, 0, c.number, 0.0, c.text), 0);
    ASSERT_EQ(LoadResultsDatabaseValues(), 0);
    EXPECT_EQ(c.read(), c.expected) << "setting " << c.setting << " = " << c.number << " / \"" << c.text << "\"";
  }
}

// The flag is 1 only when one of sequences 0 to 5 of setting 33 is nonzero and setting 37 is 1.
// For example, {-1, 1} gives 0 because no sequence is set, and {5, 0} gives 0 because filtering is
// off.
TEST_F(SystemValuesLoad, TheFilterFlagNeedsAFilterAndFilteringOn) {
  const struct {
    int32_t filterSeq;  // -1: no filter set
    int32_t enabled;
    int32_t active;
  } cases[] = {{-1, 1, 0}, {0, 1, 1}, {5, 1, 1}, {5, 0, 0}, {3, 0, 0}};
  for (const auto& c : cases) {
    // Every sequence is rewritten in each case, so a filter left by the case before does not carry
    // over.
    for (int32_t seq = 0; seq <= 5; ++seq)
      EXPECT_EQ(PutSettingInt(&ResultsDb, 33, seq, seq == c.filterSeq ? 4 : 0), 0);
    EXPECT_EQ(PutSettingInt(&ResultsDb, 37, 0, c.enabled), 0);
    ASSERT_EQ(LoadResultsDatabaseValues(), 0);
    EXPECT_EQ(CurrentResultsDatabaseValues()->CombinationFilterActive, c.active)
        << "filter " << c.filterSeq << " enabled " << c.enabled;
  }
}

}  // namespace
}  // namespace mv
