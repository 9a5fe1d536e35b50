// Compiled into every test program (not into mv_testsupport, whose unreferenced objects the
// linker would drop): puts the program-wide state of core/AppState.h back after each test case.
//
// A test program runs many cases in one process. A case that loads the system values or opens an
// installation changes this state, and the next case must not inherit it: each case starts from
// what the suite's own set-up left, as it would alone in its own process.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/AppState.h"

namespace {

struct ProgramWideState {
  std::string installationName, systemPath, pricesPath, resultsPath, database, debugCode;
  int startupInProgress = 0, programClosing = 0, terminationSignal = 0, screenDpiX = 0,
      screenDpiY = 0, dayFirstDates = 0, sectorIndexesOff = 0, numSymbolsLimit = 0, helpBoxOpen = 0;
  int32_t databaseIdentity = 0;
  double volumeMultiplier = 0;
  mv::SyntaxColours colours;

  static ProgramWideState Take() {
    ProgramWideState s;
    s.installationName = mv::InstallationName;
    s.systemPath = mv::SystemPath;
    s.pricesPath = mv::PricesPath;
    s.resultsPath = mv::ResultsPath;
    s.database = mv::Database;
    s.debugCode = mv::DebugCode;
    s.startupInProgress = mv::StartupInProgress.load();
    s.programClosing = mv::ProgramClosing.load();
    s.terminationSignal = mv::TerminationSignal.load();
    s.screenDpiX = mv::ScreenDpiX.load();
    s.screenDpiY = mv::ScreenDpiY.load();
    s.dayFirstDates = mv::DayFirstDates.load();
    s.sectorIndexesOff = mv::SectorIndexesOff.load();
    s.numSymbolsLimit = mv::NumSymbolsLimit.load();
    s.helpBoxOpen = mv::HelpBoxOpen.load();
    s.databaseIdentity = mv::CurrentDatabaseIdentity.load();
    s.volumeMultiplier = mv::VolumeMultiplier.load();
    s.colours = mv::FormulaSyntaxColours;
    return s;
  }

  void Put() const {
    mv::InstallationName = installationName;
    mv::SystemPath = systemPath;
    mv::PricesPath = pricesPath;
    mv::ResultsPath = resultsPath;
    mv::Database = database;
    mv::DebugCode = debugCode;
    mv::StartupInProgress = startupInProgress;
    mv::ProgramClosing = programClosing;
    mv::TerminationSignal = terminationSignal;
    mv::ScreenDpiX = screenDpiX;
    mv::ScreenDpiY = screenDpiY;
    mv::DayFirstDates = dayFirstDates;
    mv::SectorIndexesOff = sectorIndexesOff;
    mv::NumSymbolsLimit = numSymbolsLimit;
    mv::HelpBoxOpen = helpBoxOpen;
    mv::CurrentDatabaseIdentity = databaseIdentity;
    mv::VolumeMultiplier = volumeMultiplier;
    mv::FormulaSyntaxColours = colours;
  }
};

// Before a suite: the program's state. Before a case: the state the suite's set-up left.
class CaseIsolation : public ::testing::EmptyTestEventListener {
  // GoogleTest has chosen this shard's cases by now; a case that starts this program again as a
  // child (to kill it, say) names the one case the child runs, which must not be sharded away.
  void OnTestProgramStart(const ::testing::UnitTest&) override {
    unsetenv("GTEST_TOTAL_SHARDS");
    unsetenv("GTEST_SHARD_INDEX");
  }
  void OnTestSuiteStart(const ::testing::TestSuite&) override { beforeSuite_ = ProgramWideState::Take(); }
  void OnTestStart(const ::testing::TestInfo&) override { beforeCase_ = ProgramWideState::Take(); }
  void OnTestEnd(const ::testing::TestInfo&) override { beforeCase_.Put(); }
  void OnTestSuiteEnd(const ::testing::TestSuite&) override { beforeSuite_.Put(); }

  ProgramWideState beforeSuite_, beforeCase_;
};

const bool caseIsolationInstalled = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new CaseIsolation);
  return true;
}();

}  // namespace
