// The built program started as a process over an installation filled like the demo, whose last
// run left a window of every kind of the window layout open: its start-up log holds every step of
// the start in order, with its text, and the windows are open again (at its end, with Save
// Settings on Exit on, it stores each of them again at the place it was given).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "DemoInstallation.h"
#include "charts/ChartOpen.h"
#include "charts/ChartStore.h"
#include "core/AppState.h"
#include "core/Folders.h"
#include "db/Settings.h"
#include "shell/Startup.h"
#include "shell/WindowLayout.h"
#include "support/QtModalDriver.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"
#include "support/StartupStepTexts.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

std::string WholeText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The step texts of a start-up log, without the date and time that lead each line.
std::vector<std::string> StepTexts(const std::string& log) {
  std::vector<std::string> steps;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    // "YYYYMMDD HH:MM:SS " then the text.
    steps.push_back(line.size() > 18 ? line.substr(18) : line);
  }
  return steps;
}

// The start of a program whose installation is new to it (the formulas not yet validated) and
// whose last run left open a Daily Signals Listing, the Processor, the Event Viewer, a Screener,
// a chart, a Calculations window, a Results Listing and a Detailed Analysis; scheduling is off.
std::vector<std::string> ExpectedStartupLog() {
  std::vector<std::string> steps = test::StartupStepTexts(false);
  for (const char* text : {
           "Validating Formulas . . .",
           "Opening Signals Listing . . .",
           "Opening Processor . . .",
           "Opening Event Viewer . . .",
           "Opening Screener . . .",
           "Opening Charts . . .",
           "Opening Calculations . . .",
           "Opening Results Listings . . .",
           "Opening Detailed Analysis . . .",
           "Packing Tables . . .",
           "Opening Main Window . . .",
           "Ready.",
       }) {
    steps.push_back(text);
  }
  return steps;
}

// Each window's place as the layout stores it: shown normally at its own rectangle.
std::string PlaceText(int left, int top) {
  WindowPlacement place;
  place.left = left;
  place.top = top;
  place.right = left + 520;
  place.bottom = top + 360;
  return FormatPlacementText(place);
}

// The ident of the analysed long result: its folder under DA_Long holds the analysis.
int32_t AnalysedResult() {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(ResultsPath + Database + "/DA_Long", ec)) {
    if (fs::exists(entry.path() / "dtl.dbf")) return std::atoi(entry.path().filename().c_str());
  }
  return 0;
}

TEST(StartupProcess, RunsEveryStepInOrderAndOpensTheLastRunsWindowsAgain) {
  const fs::path built = MV_BINARY_DIR "/apps/morvelandium/morvelandium";
  if (!fs::exists(built)) GTEST_SKIP() << "the program is not built";
  test::TestDataFolder folder;
  test::TempDir runtime;
  const std::string exe = GetProgramFolder() + "morvelandium";
  fs::copy_file(built, exe);
  // The help is not opened at the start; no server is reached.
  EXPECT_EQ(WriteCommonIniValue("Morvelandium", "HelpCount", "6"), 0);

  // The layout rows as the windows store them, each window at its own place.
  const std::string signalsPlace = PlaceText(10, 10), processor = PlaceText(20, 20), viewer = PlaceText(30, 30),
                    screener = PlaceText(40, 40), chart = PlaceText(50, 50), values = PlaceText(60, 60),
                    listing = PlaceText(70, 70), analysis = PlaceText(80, 80);
  int32_t analysed = 0;
  {
    ASSERT_EQ(OpenProgramDatabases(), 0);
    ASSERT_EQ(demo::MakeDemoInstallation(), 0);
    ASSERT_EQ(demo::AddAnalysedResult(), 0);
    analysed = AnalysedResult();
    ASSERT_NE(analysed, 0);
    ChartWindow stored;
    ASSERT_EQ(InitChartWindow(nullptr, stored), 0);
    BuildDefaultChartLayout(stored, {});
    stored.name = "Startup Chart";
    ASSERT_EQ(SaveChart(nullptr, stored, nullptr), 0);

    ASSERT_EQ(PutSettingInt(&SystemDb, 137, 0, 1), 0);  // Save Settings on Exit
    ASSERT_EQ(PutSettingString(&SystemDb, SETTING_LAYOUT_DAILY_SIGNALS, 0, FormatSignalsLayoutRow({signalsPlace, "", ""})), 0);
    ASSERT_EQ(PutSettingString(&SystemDb, SETTING_LAYOUT_PROCESSOR, 0, processor), 0);
    ASSERT_EQ(PutSettingString(&SystemDb, SETTING_LAYOUT_EVENT_VIEWER, 0, viewer), 0);
    ASSERT_EQ(PutSettingString(&SystemDb, SETTING_LAYOUT_SCREENER, 0, screener), 0);
    // Beside the stored chart, one deleted since: not opened, so not stored again.
    ASSERT_EQ(ReplaceSettingRows(&SystemDb, SETTING_LAYOUT_CHARTS,
                                 {FormatChartLayoutRow({chart, "Startup Chart"}),
                                  FormatChartLayoutRow({PlaceText(90, 90), "Deleted Chart"})}),
              0);
    TestValuesLayoutRow valuesRow;
    valuesRow.placement = values;
    valuesRow.formula = "C * 2";
    ASSERT_EQ(ReplaceLongSettingRows(&SystemDb, LAYOUT_ROWS_TEST_VALUES, {FormatTestValuesLayoutRow(valuesRow)}), 0);
    ListingLayoutRow listingRow;
    listingRow.placement = listing;
    listingRow.selectionKind = 2;
    listingRow.description = "All Results";
    ASSERT_EQ(ReplaceLongSettingRows(&SystemDb, LAYOUT_ROWS_LISTINGS, {FormatListingLayoutRow(listingRow)}), 0);
    AnalysisLayoutRow analysisRow;
    analysisRow.placement = analysis;
    analysisRow.resultIdent = analysed;
    ASSERT_EQ(ReplaceLongSettingRows(&SystemDb, LAYOUT_ROWS_ANALYSES, {FormatAnalysisLayoutRow(analysisRow)}), 0);
    CloseProgramDatabases();
  }

  const std::string data = GetDataFolder();
  QProcess program;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.str()));
  program.setProcessEnvironment(env);
  program.start(QString::fromStdString(exe), {"Main"});
  ASSERT_TRUE(program.waitForStarted(10000));
  const bool ready = test::ProcessEventsUntil(
      [&] {
        return WholeText(data + "logs/startup.txt").find(" Ready.\n") != std::string::npos ||
               program.state() == QProcess::NotRunning;
      },
      60000);
  if (!ready || program.state() != QProcess::Running) {
    program.kill();
    program.waitForFinished(5000);
    FAIL() << WholeText(data + "logs/startup.txt") << program.readAllStandardError().toStdString();
  }
  EXPECT_EQ(StepTexts(WholeText(data + "logs/startup.txt")), ExpectedStartupLog());

  if (const auto pid = static_cast<pid_t>(program.processId()); pid > 0) ::kill(pid, SIGTERM);
  ASSERT_TRUE(program.waitForFinished(30000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);

  // Every window was open at the end: each stored itself again, at its place.
  ASSERT_EQ(OpenProgramDatabases(), 0);
  auto setting = [](int32_t ident) {
    std::string text;
    (void)GetSettingString(&SystemDb, ident, 0, &text);
    return text;
  };
  // The Daily Signals Listing keeps what it showed as well as its place.
  const SignalsLayoutRow signalsAfter = ParseSignalsLayoutRow(setting(SETTING_LAYOUT_DAILY_SIGNALS));
  EXPECT_EQ(signalsAfter.placement, signalsPlace);
  EXPECT_FALSE(signalsAfter.signal.empty());
  // The Processor keeps the client area's height.
  WindowPlacement processorAfter;
  ASSERT_TRUE(ParsePlacementText(setting(SETTING_LAYOUT_PROCESSOR), &processorAfter));
  EXPECT_EQ(processorAfter.left, 20);
  EXPECT_EQ(processorAfter.top, 20);
  EXPECT_EQ(setting(SETTING_LAYOUT_EVENT_VIEWER), viewer);
  EXPECT_EQ(setting(SETTING_LAYOUT_SCREENER), screener);
  EXPECT_EQ(GetSettingRows(&SystemDb, SETTING_LAYOUT_CHARTS),
            std::vector<std::string>{FormatChartLayoutRow({chart, "Startup Chart"})});
  const std::vector<std::string> valuesRows = GetLongSettingRows(&SystemDb, LAYOUT_ROWS_TEST_VALUES);
  ASSERT_EQ(valuesRows.size(), 1u);
  EXPECT_EQ(ParseTestValuesLayoutRow(valuesRows[0]).placement, values);
  const std::vector<std::string> listingRows = GetLongSettingRows(&SystemDb, LAYOUT_ROWS_LISTINGS);
  ASSERT_EQ(listingRows.size(), 1u);
  ListingLayoutRow listingAfter;
  ASSERT_TRUE(ParseListingLayoutRow(listingRows[0], &listingAfter));
  EXPECT_EQ(listingAfter.placement, listing);
  EXPECT_EQ(listingAfter.selectionKind, 2);
  const std::vector<std::string> analysisRows = GetLongSettingRows(&SystemDb, LAYOUT_ROWS_ANALYSES);
  ASSERT_EQ(analysisRows.size(), 1u);
  AnalysisLayoutRow analysisAfter;
  ASSERT_TRUE(ParseAnalysisLayoutRow(analysisRows[0], &analysisAfter));
  EXPECT_EQ(analysisAfter.placement, analysis);
  EXPECT_EQ(analysisAfter.resultIdent, analysed);
  CloseProgramDatabases();
}

}  // namespace
}  // namespace mv
