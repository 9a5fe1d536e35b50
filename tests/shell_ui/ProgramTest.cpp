#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "core/AppState.h"
#include "core/Dates.h"
#include "core/Folders.h"
#include "core/JobControl.h"
#include "db/LocalHandle.h"
#include "db/RecordOps.h"
#include "db/ResultsRecords.h"
#include "db/Settings.h"
#include "db/SystemRecords.h"
#include "db/TableCatalogue.h"
#include "jobs/JobQueue.h"
#include "run/ResultsTestSupport.h"
#include "shell/Startup.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A program folder of its own beside a data location in a temporary folder: the built programs
// are copied in with a redirect.ini that points the data into the temporary folder.
class ProgramFolder {
 public:
  ProgramFolder() { std::filesystem::create_directories(dir_.path() / "program"); }
  // Copies a built program in; false when it is not built.
  bool Add(const std::string& built) {
    const std::filesystem::path from = std::string(MV_BINARY_DIR "/") + built;
    if (!std::filesystem::exists(from)) return false;
    std::filesystem::copy_file(from, Program(from.filename().string()));
    std::ofstream(dir_.path() / "program" / "redirect.ini") << "[Morvelandium]\nRedirectPath=" << dir_.str() << "base\n";
    return true;
  }
  std::filesystem::path Program(const std::string& name) const { return dir_.path() / "program" / name; }
  std::string ProgramDir() const { return (dir_.path() / "program").string(); }
  std::filesystem::path Data(const std::string& installation = "Main") const {
    return dir_.path() / "base" / "Morvelandium Data" / installation;
  }
  std::string Str() const { return dir_.str(); }

 private:
  test::TempDir dir_;
};

// Runs the built program from a program folder of its own, whose redirect.ini points the data
// into a temporary folder.
TEST(Program, OpensTheNamedInstallationLogsItsStartAndEndAndTakesAScreenshot) {
  ProgramFolder folder;
  if (!folder.Add("apps/morvelandium/morvelandium")) GTEST_SKIP() << "the program is not built";

  QProcess program;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("MV_SCREENSHOT", QString::fromStdString(folder.Str() + "shot.png"));
  program.setProcessEnvironment(env);
  // The command line "Trading 2" in double quotes, as a shell passes it in two words.
  program.start(QString::fromStdString(folder.Program("morvelandium").string()), {"\"Trading", "2\""});
  ASSERT_TRUE(program.waitForFinished(60000)) << program.readAllStandardError().toStdString();
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();

  QImage shot(QString::fromStdString(folder.Str() + "shot.png"));
  EXPECT_GT(shot.width(), 400);
  EXPECT_GT(shot.height(), 300);

  std::string log = ReadText(folder.Data("Trading 2") / "logs" / "Events.txt");
  EXPECT_NE(log.find(" 1 Program Started: Version 3.0.0\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" 1 Program Ended. Exit Code:\n"), std::string::npos) << log;
}

// Points this test process at the folder's installation "Main" and back again.
class UsingInstallation {
 public:
  explicit UsingInstallation(const ProgramFolder& folder) {
    SetProgramFolderForTesting(folder.ProgramDir());
    ResetBaseDataFolderForTesting();
    saved_ = InstallationName;
    InstallationName = "Main";
  }
  ~UsingInstallation() {
    SetProgramFolderForTesting("");
    ResetBaseDataFolderForTesting();
    InstallationName = saved_;
  }

 private:
  std::string saved_;
};

// The demo installation, a strategy queued over all of its securities before the program
// starts, and the program started: the run completes (its dates come from the prices, which no
// one has changed since the start) and writes a row with trades and returns.
TEST(Program, ARunQueuedBeforeTheStartIsARealBackTestOfTheDemo) {
  ProgramFolder folder;
  if (!folder.Add("apps/morvelandium/morvelandium") || !folder.Add("apps/mvdemo/mvdemo")) {
    GTEST_SKIP() << "the programs are not built";
  }
  QProcess demo;
  demo.start(QString::fromStdString(folder.Program("mvdemo").string()), {});
  ASSERT_TRUE(demo.waitForFinished(120000));
  ASSERT_EQ(demo.exitCode(), 0) << demo.readAllStandardError().toStdString();

  {
    UsingInstallation main(folder);
    ASSERT_EQ(OpenProgramDatabases(), 0);
    auto strategy = std::make_unique<StrategySetup>();
    std::memset(strategy.get(), 0, sizeof *strategy);
    std::snprintf(strategy->name, sizeof strategy->name, "Demo Cross");
    strategy->ident = 1;
    std::snprintf(strategy->entry_str, sizeof strategy->entry_str, "mov(close,5,s) > mov(close,20,s)");
    std::snprintf(strategy->exit_str, sizeof strategy->exit_str, "mov(close,5,s) < mov(close,20,s)");
    {
      LockedLocalHandle sys(&SystemDb);
      std::string error;
      ASSERT_EQ(cbinsert(nullptr, sys.get(), TABLE_STR, strategy.get(), &error), 0) << error;
    }
    StrategyJobRequest run;
    run.name = "Demo Cross";
    run.setupKind = 1;
    run.setupIdent = 1;
    run.sectorIdent = -1;
    run.utilization = 100;
    run.lastField = 1;
    ASSERT_EQ(QueueStrategyJob(nullptr, run), 0);
    ClearJobQueueKeys();
    CloseProgramDatabases();
  }

  QProcess program;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  program.setProcessEnvironment(env);
  program.start(QString::fromStdString(folder.Program("morvelandium").string()), {});
  ASSERT_TRUE(program.waitForStarted(30000));
  const std::filesystem::path events = folder.Data() / "logs" / "Events.txt";
  std::string log;
  for (int i = 0; i < 1200; ++i) {
    log = ReadText(events);
    if (log.find("Processing completed successfully for Demo Cross") != std::string::npos ||
        log.find("Error in processing for Demo Cross") != std::string::npos) {
      break;
    }
    program.waitForFinished(100);
  }
  program.kill();
  program.waitForFinished(30000);
  ASSERT_NE(log.find("Processing completed successfully for Demo Cross"), std::string::npos) << log;

  UsingInstallation main(folder);
  ASSERT_EQ(OpenProgramDatabases(), 0);
  const std::vector<CombinationResult> rows = test::StoredResultRows();
  // The demo's Trade Settings: the evaluation period over the eight years of prices, and a
  // fixed trade amount.
  const DateInt start = ReadDateSetting(&ResultsDb, 32, nullptr);
  const DateInt end = ReadDateSetting(&ResultsDb, 39, nullptr);
  std::string amount, maintain;
  GetSettingString(&ResultsDb, 75, 0, &amount);
  GetSettingString(&ResultsDb, 74, 0, &maintain);
  CloseProgramDatabases();
  EXPECT_GT(DateIntToDayNumber(end) - DateIntToDayNumber(start), 7 * 365);
  EXPECT_EQ(amount, "10000.00");
  EXPECT_EQ(maintain, "0");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_STREQ(rows[0].entry_string, "mov(close,5,s) > mov(close,20,s)");
  EXPECT_GT(rows[0].numtrades, 20);
  EXPECT_GT(rows[0].sym_count, 3);
  // The run measured its trades with the demo's trade amount: returns are not all zero.
  EXPECT_NE(rows[0].avgtrade, 0.0);
  EXPECT_NE(rows[0].best_trd, 0.0);
}

// The program killed once it has started, then the demo maker run over its installation (as
// scripts/run did on every start): the next start still reports the crash.
TEST(Program, TheDemoMakerLeavesTheCrashOfTheProgramToBeReported) {
  ProgramFolder folder;
  if (!folder.Add("apps/morvelandium/morvelandium") || !folder.Add("apps/mvdemo/mvdemo")) {
    GTEST_SKIP() << "the programs are not built";
  }
  auto runDemo = [&] {
    QProcess demo;
    demo.start(QString::fromStdString(folder.Program("mvdemo").string()), {});
    ASSERT_TRUE(demo.waitForFinished(120000));
    ASSERT_EQ(demo.exitCode(), 0) << demo.readAllStandardError().toStdString();
  };
  runDemo();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  {
    QProcess crashing;
    crashing.setProcessEnvironment(env);
    crashing.start(QString::fromStdString(folder.Program("morvelandium").string()), {});
    ASSERT_TRUE(crashing.waitForStarted(30000));
    bool ready = false;
    for (int i = 0; i < 600 && !ready; ++i) {
      ready = ReadText(folder.Data() / "logs" / "startup.txt").find(" Ready.\n") != std::string::npos;
      if (!ready) crashing.waitForFinished(100);
    }
    crashing.kill();
    crashing.waitForFinished(30000);
    ASSERT_TRUE(ready);
  }
  runDemo();

  QProcess program;
  env.insert("MV_SCREENSHOT", QString::fromStdString(folder.Str() + "shot.png"));
  program.setProcessEnvironment(env);
  program.start(QString::fromStdString(folder.Program("morvelandium").string()), {});
  ASSERT_TRUE(program.waitForFinished(60000));
  const std::string log = ReadText(folder.Data() / "logs" / "Events.txt");
  const size_t secondStart = log.rfind("Program Started");
  ASSERT_NE(secondStart, std::string::npos) << log;
  EXPECT_NE(log.find("Recovering from abnormal exit.", secondStart), std::string::npos) << log;
}

}  // namespace
}  // namespace mv
