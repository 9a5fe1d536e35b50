// The program's notices to its user, without windows: the tips (their text layout, when they
// show, turning them off and on), the formula notice over real screener, strategy and signal
// tables, the announcement pages, the update and new-version questions, and the walk-through's
// lessons, queue clearing, gate, text and placement.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/AppState.h"
#include "core/Folders.h"
#include "core/JobControl.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/ResultsRecords.h"
#include "db/SecuritiesRecords.h"
#include "db/ScopedDatabases.h"
#include "db/Settings.h"
#include "db/SignalRecords.h"
#include "db/SystemRecords.h"
#include "db/TableRows.h"
#include "jobs/JobQueue.h"
#include "shell/FormulaNotice.h"
#include "shell/InfoNotices.h"
#include "shell/MainFrameLogic.h"
#include "shell/Startup.h"
#include "shell/SystemValues.h"
#include "shell/Tips.h"
#include "shell/WalkThrough.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

namespace fs = std::filesystem;
using test::Text;

// A data folder with the system, securities and Results databases' tables the notices read.
class UserNotices : public ::testing::Test {
 protected:
  // Creates every table the notices read in the three databases and turns the tips on.
  // StartupInProgress is cleared because ShowTipOnce shows nothing while the start-up runs.
  void SetUp() override {
    for (TableType type : {TABLE_CFG, TABLE_STR, TABLE_SCR, TABLE_SIG, TABLE_SGS, TABLE_GRP, TABLE_LNK}) {
      test::Create(SystemDb, type);
    }
    test::Create(SecuritiesDb, TABLE_SYM);
    for (TableType type : {TABLE_CFG, TABLE_ITR, TABLE_QUE}) test::Create(ResultsDb, type);
    ChangeSystemValues([](SystemValues& values) { values.ShowTipsEnabled = 1; });
    StartupInProgress = 0;
  }
  // Puts back the empty dialog, notice and desktop seams, the tips setting and the process-wide
  // job and walk-through flags, so no test inherits another's answers or state.
  void TearDown() override {
    SetTipsDialog({});
    SetFormulaNoticeDialog({});
    SetDesktopOpener({});
    ChangeSystemValues([](SystemValues& values) { values.ShowTipsEnabled = 0; });
    ClearJobQueueKeys();
    JobStopRequested = 0;
    TerminateRequested = 0;
    ProcessorPaused = 0;
    WalkThroughType = 0;
    WalkThroughStep = 0;
  }
  // The titles of the boxes recorded so far, in the order they were shown.
  std::vector<std::string> Titles() const {
    std::vector<std::string> titles;
    for (const test::RecordedBox& box : boxes_.Boxes()) titles.push_back(box.title);
    return titles;
  }

  // Declared before dbs_ and boxes_, so it is constructed first and destroyed last.
  test::TestDataFolder folder_;
  test::ScopedDatabases dbs_;
  test::RecordingMessageBox boxes_;
};

// ---- Tips ----

TEST(TipText, BreaksLinesAtCaretsAndBeforeWordsThatWouldPassTheWidth) {
  // Sixty characters bring a line close to the 70-character limit the cases below measure against.
  const std::string sixty(60, 'a');
  // Only the first lines are listed; every line BreakTipText gives beyond them must be empty.
  struct Case {
    std::string text;
    std::vector<std::string> lines;  // the first lines; the rest empty
  } cases[] = {
      {"one^two", {"one", "two"}},
      {"one^^two", {"one", "", "two"}},
      // 60 + 1 blank; "bcdefg" (6): 61 + 6 + 3 = 70 stays; "bcdefgh" (7) would pass 70.
      {sixty + " bcdefg", {sixty + " bcdefg"}},
      {sixty + " bcdefgh", {sixty + " ", "bcdefgh"}},
      // The word after a caret is not measured, however long.
      {"x^" + std::string(75, 'b'), {"x", std::string(69, 'b')}},
  };
  // Every returned line is checked, so a stray line after the expected ones fails too.
  for (const Case& c : cases) {
    const auto lines = BreakTipText(c.text);
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i], i < c.lines.size() ? c.lines[i] : std::string()) << c.text << " line " << i;
    }
  }
  // Text beyond the twentieth line is dropped.
  std::string many;
  // Twenty-five caret-ended lines "l0" to "l24". Only twenty are kept, so index 19 holds "l19".
  for (int i = 0; i < 25; ++i) many += "l" + std::to_string(i) + "^";
  const auto lines = BreakTipText(many);
  EXPECT_EQ(lines[19], "l19");
}

// Built-in tips 2 to 11 each break into lines of at most 68 characters, and only the first ten
// lines may carry text.
TEST(TipText, EveryBuiltInTipFitsItsDialog) {
  for (int32_t tip = 2; tip <= 11; ++tip) {
    const auto lines = BreakTipText(TipText(tip));
    EXPECT_FALSE(lines[0].empty()) << tip;
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_LE(lines[i].size(), 68u) << tip << " line " << i;
      if (i >= 10) {
        EXPECT_TRUE(lines[i].empty()) << tip << " line " << i;
      }
    }
  }
  // Tip 4's first line keeps the blank before its break, as in the "sixty + ' '" case above.
  EXPECT_EQ(BreakTipText(TipText(4))[0], "The Processor handles all major system processing, including ");
}

// The seam records each tip it is given and closes it as an OK press. doNotShow picks whether that
// close turns the tip off.
TEST_F(UserNotices, ATipShowsOnceUntilTurnedOffAndTipFiveGivesWayToTipNine) {
  std::vector<TipRecord> shown;
  bool doNotShow = false;
  SetTipsDialog([&](const TipRecord& tip) {
    shown.push_back(tip);
    return CloseTipsDialog(tip, doNotShow, false, IDOK);
  });
  // Silent while the start-up runs, and with the tips off.
  StartupInProgress = 1;
  // Start-up in progress: nothing is shown. Tips turned off, just below: nothing either.
  ShowTipOnce(nullptr, 5);
  StartupInProgress = 0;
  ChangeSystemValues([](SystemValues& values) { values.ShowTipsEnabled = 0; });
  ShowTipOnce(nullptr, 5);
  EXPECT_TRUE(shown.empty());
  ChangeSystemValues([](SystemValues& values) { values.ShowTipsEnabled = 1; });

  // With doNotShow set, showing tip 5 stores 1 under SETTING_TIP_OFF at index 5.
  doNotShow = true;
  ShowTipOnce(nullptr, 5);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].number, 5);
  EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_TIP_OFF, 5), 1);
  // Tip 5 off: the OneClick tip in its place, which the box then turns off.
  ShowTipOnce(nullptr, 5);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].number, 9);
  EXPECT_EQ(shown[1].lines, BreakTipText(TipText(9)));
  EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_TIP_OFF, 9), 1);
  // Tips 5 and 9 are both off now, so neither call reaches the dialog.
  ShowTipOnce(nullptr, 5);
  ShowTipOnce(nullptr, 9);
  EXPECT_EQ(shown.size(), 2u);
  // The test tip.
  doNotShow = false;
  // Tip 1 is the test tip with its fixed two lines. doNotShow is false here, so it stays on.
  ShowTipOnce(nullptr, 1);
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[2].lines[0], "This is a test of line 1");
  EXPECT_EQ(shown[2].lines[1], "This is a test of line 2");

  // Reset: every tip shows again, also one stored with 1 by hand elsewhere.
  EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_TIP_OFF, 7, 1), 0);
  // ResetTips clears every stored tip-off value, including tip 7, which no dialog turned off.
  ResetTips(nullptr);
  for (int32_t tip : {5, 7, 9}) EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_TIP_OFF, tip), 0) << tip;
  ShowTipOnce(nullptr, 5);
  EXPECT_EQ(shown.back().number, 5);
}

// The third CloseTipsDialog argument turns all tips off. ShowTipsEnabled and the common ini go to
// 0, and one "Tips Help" box tells the user how to turn them back on.
TEST_F(UserNotices, TurningOffAllTipsTurnsThemOffAndSaysHowToGetThemBack) {
  SetTipsDialog([](const TipRecord& tip) { return CloseTipsDialog(tip, false, true, IDOK); });
  ShowTipOnce(nullptr, 3);
  EXPECT_EQ(CurrentSystemValues()->ShowTipsEnabled, 0);
  EXPECT_EQ(ReadCommonIniValue("Morvelandium", "ShowTips"), "0");
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].title, "Tips Help");
  EXPECT_EQ(boxes_.Boxes()[0].text,
            "You can turn Morvelandium Tips back on at any time through the Help > Show Tips menu.");
  // Turning all tips off leaves tip 3's own off value unset.
  EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_TIP_OFF, 3), 0);
}

// ---- Formula notice ----

class FormulaNoticeTest : public UserNotices {
 protected:
  // Stores a zeroed StrategySetup with the given ident, name and entry and exit formulas in the
  // system database.
  void AddStrategy(int32_t ident, const char* name, const char* entry, const char* exit) {
    auto s = std::make_unique<StrategySetup>();
    *s = {};
    s->ident = ident;
    Text(s->name, name);
    Text(s->entry_str, entry);
    Text(s->exit_str, exit);
    test::Put(SystemDb, *s);
  }
};

// These two formulas differ only in the case of AND. Only the capital form is listed by the
// notice.
constexpr const char* kCapitalAnd = "(close > open AND volume > 1000)";
constexpr const char* kLowerAnd = "(close > open and volume > 1000)";

// Rows are tab-separated: the kind, the setup name, then the part holding the formula. Screener
// rows put N/A before the part. A signal row ends with the system's name.
TEST_F(FormulaNoticeTest, ListsEverySetupWhoseFormulaJoinsConditionsInCapitals) {
  AddStrategy(1, "Breakout", kCapitalAnd, "close < open");
  AddStrategy(2, "Quiet", kLowerAnd, "(close < open OR volume < 5)");
  auto screener = std::make_unique<ScreenerSetup>();
  *screener = {};
  Text(screener->name, "Movers");
  Text(screener->selection, kCapitalAnd);
  Text(screener->rank[2], kCapitalAnd);
  Text(screener->ranktext[2], "Third");
  Text(screener->rank[10], kCapitalAnd);  // the eleventh: not looked at
  Text(screener->ranktext[10], "Eleventh");
  test::Put(SystemDb, *screener);
  auto setup = std::make_unique<SignalSetup>();
  *setup = {};
  setup->ident = 3;
  Text(setup->name, "Daily");
  test::Put(SystemDb, *setup);
  auto system = std::make_unique<SignalSystem>();
  *system = {};
  system->sig_ident = 3;
  Text(system->name, "System #1");
  Text(system->entry_str, kLowerAnd);
  Text(system->exit_str, "(close < open OR volume < 5)");
  test::Put(SystemDb, *system);
  system->sig_ident = 7;  // its signal setup is gone
  Text(system->entry_str, kCapitalAnd);
  test::Put(SystemDb, *system);

  // Quiet is listed for its exit ("OR" in capitals), not its lower-case entry. Of the two signal
  // systems, only "System #1" under setup 3 is listed, and for its exit. The system pointing at
  // setup 7 is left out even though its entry joins with AND.
  EXPECT_EQ(CollectFormulaNoticeRows(),
            (std::vector<std::string>{"Screener\tMovers\tN/A\tSelection Criteria", "Screener\tMovers\tN/A\tThird",
                                      "Strategy\tBreakout\tEntry", "Strategy\tQuiet\tExit",
                                      "Signal\tDaily\tExit\tSystem #1"}));
  // A three-field strategy row is padded with an empty fourth field.
  EXPECT_EQ(SplitNoticeRow("Strategy\tBreakout\tEntry"), (std::vector<std::string>{"Strategy", "Breakout", "Entry", ""}));
}

// The seam counts the notices it is asked to show and checks the one row it is given.
TEST_F(FormulaNoticeTest, TheNoticeRunsOnceNothingFoundOrTheUserSaysSo) {
  int notices = 0;
  SetFormulaNoticeDialog([&](WindowHandle, const std::vector<std::string>& rows) {
    ++notices;
    EXPECT_EQ(rows, std::vector<std::string>{"Strategy\tBreakout\tEntry"});
  });
  AddStrategy(1, "Breakout", kCapitalAnd, "");
  ValidateFormulasAtStartup(nullptr);
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_FORMULA_NOTICE_DONE, 0), 0);  // shown again next start
  // Only closing the notice with its box ticked sets the done flag that ends the check.
  CloseFormulaNotice(true);
  EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_FORMULA_NOTICE_DONE, 0), 1);
  // With the done flag set, start-up validation shows no notice.
  ValidateFormulasAtStartup(nullptr);
  EXPECT_EQ(notices, 1);
}

// When no formula qualifies, the check stores the done flag at once and shows nothing.
TEST_F(FormulaNoticeTest, NothingToListEndsTheCheckForGood) {
  int notices = 0;
  SetFormulaNoticeDialog([&](WindowHandle, const std::vector<std::string>&) { ++notices; });
  AddStrategy(1, "Breakout", kLowerAnd, "");
  ValidateFormulasAtStartup(nullptr);
  EXPECT_EQ(notices, 0);
  EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_FORMULA_NOTICE_DONE, 0), 1);
}

// ---- Announcements ----

TEST_F(UserNotices, AnnouncementsAreValidDatedPagesNewestFirst) {
  // Only names of eight digits plus ".html" that make a real date count. Month 13, 30 February,
  // seven or nine digits, letters, ".htm" and a folder are passed over. Dates come newest first.
  const std::string folder = AnnouncementsFolder();
  fs::create_directories(folder);
  for (const char* name : {"20250315.html", "20250401.html", "20251301.html", "20250230.html", "2025040.html",
                           "abcdefgh.html", "20250402.htm", "120250403.html"}) {
    std::ofstream(folder + name) << "<p>news</p>";
  }
  fs::create_directories(folder + "20250404.html");  // a folder, not a page
  EXPECT_EQ(ListAnnouncementDates(folder), (std::vector<DateInt>{20250401, 20250315}));
  EXPECT_EQ(AnnouncementPagePath(folder, 20250401), folder + "20250401.html");
  // A missing folder gives an empty list.
  EXPECT_TRUE(ListAnnouncementDates(folder + "missing/").empty());

  // The page used when nothing is listed is written as none.html in the data folder, with the
  // fixed text below.
  const std::string none = WriteNoAnnouncementsPage();
  EXPECT_EQ(none, GetDataFolder() + "none.html");
  std::ifstream in(none);
  const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(page, "<FONT FACE=\"Verdana\">No announcements are currently available.</FONT>");
}

// Closing a window the user opened gives no notice. Closing one the download opened gives
// "Re-Opening Announcements" once, and the stored setting keeps it from coming back.
TEST_F(UserNotices, TheReopenNoticeIsShownOnceAndOnlyForAWindowTheDownloadOpened) {
  AnnouncementsClosing(nullptr, false);
  EXPECT_EQ(boxes_.Count(), 0u);
  AnnouncementsClosing(nullptr, true);
  AnnouncementsClosing(nullptr, true);
  EXPECT_EQ(Titles(), std::vector<std::string>{"Re-Opening Announcements"});
  EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_ANNOUNCEMENTS_NOTICE_SHOWN, 0), 1);
}

// ---- Update question, new-version notice, support links ----

TEST_F(UserNotices, TheUpdateQuestionRecordsItsAnswer) {
  // Answering without checking runs no check and leaves the stored check value at 7. It still
  // records the question as answered and shows one box saying where to check later.
  int checks = 0;
  EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_UPDATE_CHECK, 0, 7), 0);  // an old value the answer leaves
  AcceptUpdateQuestion(nullptr, false, false, [&] { ++checks; });
  EXPECT_EQ(checks, 0);
  EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_UPDATE_CHECK, 0), 7);
  EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_UPDATE_QUESTION_ANSWERED, 0), 1);
  ASSERT_EQ(Titles(), std::vector<std::string>{"Check for Updates"});
  EXPECT_EQ(boxes_.Boxes()[0].text, "You can check for program updates anytime through the Help menu, or by visiting " +
                                        ProductWebSite() + ".");

  // Answering with both flags set runs the check callback once and stores 1, with no further box.
  AcceptUpdateQuestion(nullptr, true, true, [&] { ++checks; });
  EXPECT_EQ(checks, 1);
  EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_UPDATE_CHECK, 0), 1);
  EXPECT_EQ(boxes_.Count(), 1u);
}

// Without its box ticked the decline writes nothing, so the 5 stays. With it ticked, 1 is stored.
TEST_F(UserNotices, DecliningTheNewVersionMovieWritesOnlyWithItsBox) {
  EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_NEW_VERSION_HIDDEN, 0, 5), 0);
  DeclineNewInVersion(false);
  EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_NEW_VERSION_HIDDEN, 0), 5);
  DeclineNewInVersion(true);
  EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_NEW_VERSION_HIDDEN, 0), 1);
}

// The seam records each target and returns `result`, where 0 means opened.
TEST_F(UserNotices, SupportLinksOpenThroughTheDesktopAndAFailureIsReported) {
  std::vector<std::string> opened;
  int result = 0;
  SetDesktopOpener([&](const std::string& target) {
    opened.push_back(target);
    return result;
  });
  EXPECT_EQ(WriteCommonIniValue("Morvelandium", "SupportEmail", "help@example.org"), 0);
  // The e-mail link is the ini address with "mailto:" in front. The data-folder link opens the
  // folder path itself.
  EXPECT_EQ(OpenSupportLink(nullptr, SupportEmail), 0);
  EXPECT_EQ(OpenSupportLink(nullptr, SupportDataFolder), 0);
  EXPECT_EQ(opened, (std::vector<std::string>{"mailto:help@example.org", GetDataFolder()}));
  EXPECT_EQ(SupportLinkText(SupportEmail), "help@example.org");
  EXPECT_EQ(SupportLinkText(SupportDataFolder), "Data Folder: " + GetDataFolder());
  // A nonzero result from the opener comes back from OpenSupportLink and is reported in one box.
  result = 1;
  EXPECT_EQ(OpenSupportLink(nullptr, SupportForum), 1);
  EXPECT_EQ(boxes_.Count(), 1u);
}

// ---- Walk-through ----

TEST(WalkThroughGateTest, EachLessonPassesItsCommandsByStep) {
  // Run passes the command, CloseThenRun closes the walk-through windows before running it, and
  // Hold refuses it.
  const auto Run = GateAnswer::Run;
  const auto Close = GateAnswer::CloseThenRun;
  const auto Hold = GateAnswer::Hold;
  struct Case {
    int32_t lesson, step, command;
    GateAnswer answer;
  } cases[] = {
      {0, 0, CMD_CHARTS, Run},
      {CMD_LESSON_43, 2, CMD_EXIT, Run},
      {CMD_LESSON_43, 2, CMD_HELP_CONTENTS, Run},
      {CMD_LESSON_43, 2, CMD_CHARTS, Hold},
      {CMD_LESSON_43, 1, CMD_COMBINATION_RESULTS, Run},
      {CMD_LESSON_43, 1, CMD_DISPLAY_RESULTS, Run},
      {CMD_LESSON_43, 1, CMD_CHARTS, Hold},
      {CMD_LESSON_43, 5, CMD_CHARTS, Close},
      {CMD_LESSON_RUN_COMBINATIONS, 1, CMD_RUN_COMBINATIONS, Run},
      {CMD_LESSON_RUN_COMBINATIONS, 1, CMD_CHARTS, Hold},
      {CMD_LESSON_RUN_COMBINATIONS, 2, CMD_CHARTS, Run},
      {CMD_LESSON_RUN_COMBINATIONS, 3, CMD_CHARTS, Hold},
      {CMD_LESSON_RUN_COMBINATIONS, 4, CMD_CHARTS, Close},
      {CMD_LESSON_44, 8, CMD_CHARTS, Hold},
      {CMD_LESSON_44, 9, CMD_CHARTS, Close},
      {CMD_LESSON_45, 3, CMD_CHARTS, Run},
      {CMD_LESSON_45, 6, CMD_CHARTS, Close},
      {CMD_LESSON_46, 11, CMD_CHARTS, Hold},
      {CMD_LESSON_46, 12, CMD_CHARTS, Close},
      {CMD_LESSON_47, 8, CMD_CHARTS, Close},
      {CMD_LESSON_49, 1, CMD_STRATEGY_SETUPS, Run},
      {CMD_LESSON_49, 6, CMD_STRATEGY_SETUPS, Hold},
      {CMD_LESSON_49, 7, CMD_CHARTS, Close},
      {CMD_LESSON_AUTOSEARCH, 1, CMD_AUTOSEARCH_SETUPS, Run},
      {CMD_LESSON_AUTOSEARCH, 10, CMD_CHARTS, Close},
  };
  // Lesson 0 is no walk-through, so any command runs. Otherwise the answer depends on the lesson,
  // its step and the command, as each case lists.
  for (const Case& c : cases) {
    EXPECT_EQ(WalkThroughGate(c.lesson, c.step, c.command), c.answer)
        << c.lesson << " step " << c.step << " command " << c.command;
  }
}

TEST(WalkThroughTextTest, TitleHintAndTextComposeIntoBoldAndPlainRuns) {
  // The title is wrapped in tildes and joined to the text by "$$$$". The retry flag puts the fixed
  // hint, with its own "$$$$", between them.
  EXPECT_EQ(ComposeWalkThroughText("Two Words", "a ~b~$$c", false), "~Two Words~$$$$a ~b~$$c");
  EXPECT_EQ(ComposeWalkThroughText("T", "x", true),
            "~T~$$$$No, that wasn't quite right.  Let's try this again:$$$$x");
  // Tildes toggle bold, each "$$" becomes a blank and a newline, and "##" becomes a tab, which
  // gives four runs that alternate bold and plain.
  const auto runs = WalkThroughRuns(ComposeWalkThroughText("Two Words", "first ~second~$$last##tab", false));
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[0].text, "Two Words");
  EXPECT_TRUE(runs[0].bold);
  EXPECT_EQ(runs[1].text, " \n \nfirst ");
  EXPECT_FALSE(runs[1].bold);
  EXPECT_EQ(runs[2].text, "second");
  EXPECT_TRUE(runs[2].bold);
  EXPECT_EQ(runs[3].text, " \nlast\ttab");
  EXPECT_FALSE(runs[3].bold);
  // At most 1,999 characters, whatever the parts.
  EXPECT_EQ(ComposeWalkThroughText(std::string(300, 't'), std::string(3000, 'x'), true).size(), 1999u);
}

// Dialog 200 by 150 at 96 by 96. Mode 2 on a 1024-wide screen gives 900 - 200 - 30 = 670 and 650 -
// 150 - 30 = 470. On a 700-wide screen x is the same but y is 485. Mode 5 goes by the main window:
// 1200 - 205, 900 - 155.
TEST(WalkThroughPlacementTest, ModesPlaceByOwnerOrMainWindow) {
  const WindowRect owner{100, 50, 900, 650};
  const WindowRect main{0, 0, 1200, 900};
  struct Case {
    int mode, screen, x, y;
  } cases[] = {
      {1, 1024, 900 - 300, 50 + 100}, {2, 1024, 900 - 200 - 30, 650 - 150 - 30}, {2, 700, 670, 485},
      {3, 1024, 900 - 200 - 100, 650 - 150 - 43}, {4, 1024, 100 + 300, 50 + 225}, {5, 1024, 1200 - 205, 900 - 155},
      {0, 1024, 910, 50},
  };
  for (const Case& c : cases) {
    int x = 0, y = 0;
    WalkThroughPosition(c.mode, owner, main, 200, 150, 96, 96, c.screen, &x, &y);
    EXPECT_EQ(x, c.x) << c.mode;
    EXPECT_EQ(y, c.y) << c.mode << " " << c.screen;
  }
  // Lesson 44 step 5 gets height 300 and mode 5 on a 700 screen, and height 0 on 800. Lesson 49
  // step 3 keeps mode 5 up to 800, with height 200 on 700, and drops it on 900.
  EXPECT_EQ(WalkThroughSmallScreen(CMD_LESSON_44, 5, 700).height, 300);
  EXPECT_TRUE(WalkThroughSmallScreen(CMD_LESSON_44, 5, 700).mode5);
  EXPECT_EQ(WalkThroughSmallScreen(CMD_LESSON_44, 5, 800).height, 0);
  EXPECT_TRUE(WalkThroughSmallScreen(CMD_LESSON_49, 3, 800).mode5);
  EXPECT_EQ(WalkThroughSmallScreen(CMD_LESSON_49, 3, 700).height, 200);
  EXPECT_FALSE(WalkThroughSmallScreen(CMD_LESSON_49, 3, 900).mode5);
  // The flash starts white and alternates on every tick.
  for (int tick = 0; tick < kFlashTicks; ++tick) EXPECT_EQ(FlashTickWhite(tick), tick % 2 == 0);
}

// With empty tables each lesson is refused with 1 and a box naming what is missing: results for
// lesson 43, a symbol for 44, prerequisites for the tour.
TEST_F(UserNotices, ALessonRefusesWithoutItsPrerequisitesOrItsWindows) {
  const auto all = [](int32_t) { return true; };
  bool close = false;
  EXPECT_EQ(CheckLessonStart(nullptr, CMD_LESSON_43, all, &close), 1);
  EXPECT_EQ(CheckLessonStart(nullptr, CMD_LESSON_44, all, &close), 1);
  EXPECT_EQ(CheckLessonStart(nullptr, CMD_LESSON_AUTOSEARCH, all, &close), 1);
  EXPECT_EQ(Titles(), (std::vector<std::string>{"Results Required", "Symbol Required", "Prerequisites Unavailable"}));
  // A lesson whose first window is not part of the program says so.
  EXPECT_EQ(CheckLessonStart(nullptr, CMD_LESSON_45, [](int32_t) { return false; }, &close), 1);
  EXPECT_EQ(boxes_.Boxes().back().text, kLessonNotAvailableText);

  // The "Long Position Search" group counts as ready only once a rule link with its grp_ident 4
  // exists.
  auto setup = std::make_unique<AutoSearchSetup>();
  *setup = {};
  Text(setup->grp_name, "Long Position Search");
  setup->grp_ident = 4;
  test::Put(SystemDb, *setup);
  EXPECT_FALSE(LongPositionSearchReady());  // no rule linked yet
  AutoSearchRuleLink link{};
  link.grp_ident = 4;
  link.com_ident = 9;
  test::Put(SystemDb, link);
  EXPECT_TRUE(LongPositionSearchReady());
  // close starts true. The tour start clears it so its windows stay open, and lesson 45 sets it
  // again.
  close = true;
  EXPECT_EQ(CheckLessonStart(nullptr, CMD_LESSON_AUTOSEARCH, all, &close), 0);
  EXPECT_FALSE(close);  // the tour keeps the windows open
  EXPECT_EQ(CheckLessonStart(nullptr, CMD_LESSON_45, all, &close), 0);
  EXPECT_TRUE(close);

  // A symbol with no totdays does not count. The second one, with 250, does.
  SecurityRecord security{};
  security.ident = 1;
  Text(security.symbol, "ABC");
  test::Put(SecuritiesDb, security);
  EXPECT_FALSE(AnySymbolWithPrices());
  security.ident = 2;
  Text(security.symbol, "DEF");
  security.totdays = 250;
  test::Put(SecuritiesDb, security);
  EXPECT_TRUE(AnySymbolWithPrices());
}

// Two queued jobs of equal priority, the second held. The processor is paused before the clear.
TEST_F(UserNotices, ClearingTheQueueRemovesTheUnheldJobsAndStopsTheRunningOne) {
  auto job = std::make_unique<QueueJob>();
  *job = {};
  job->priority = 50;
  job->ident = 1;
  job->type = 1;
  Text(job->name, "Waiting");
  test::Put(ResultsDb, *job);
  job->ident = 2;
  job->hold = 1;
  Text(job->name, "Held");
  test::Put(ResultsDb, *job);
  ASSERT_EQ(LoadQueueKeys(), 1);
  ProcessorPaused = 1;

  // Answering No refuses the clear with 1. Both rows stay, and no stop is requested.
  boxes_.Answer(IDNO);
  EXPECT_EQ(ClearQueueForWalkThrough(nullptr), 1);
  EXPECT_EQ(ListQueueRecords().size(), 2u);
  EXPECT_EQ(JobStopRequested.load(), 0);

  // Answering Yes keeps only the held job, empties the queue keys, asks the running job to stop
  // and terminate, and lifts the pause.
  boxes_.Answer(IDYES);
  EXPECT_EQ(ClearQueueForWalkThrough(nullptr), 0);
  EXPECT_EQ(Titles(), (std::vector<std::string>{"Confirm Clear", "Confirm Clear"}));
  const std::vector<QueueRow> left = ListQueueRecords();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_STREQ(left[0].job.name, "Held");
  EXPECT_TRUE(ListJobQueueKeys().empty());
  EXPECT_EQ(JobStopRequested.load(), 1);
  EXPECT_EQ(TerminateRequested.load(), 1);
  EXPECT_EQ(ProcessorPaused.load(), 0);

  // Nothing running or waiting: no question, only the pause cleared.
  JobStopRequested = 0;
  ProcessorPaused = 1;
  EXPECT_EQ(ClearQueueForWalkThrough(nullptr), 0);
  EXPECT_EQ(boxes_.Count(), 2u);
  EXPECT_EQ(ProcessorPaused.load(), 0);
  EXPECT_EQ(JobStopRequested.load(), 0);
}

}  // namespace
}  // namespace mv
