// The built program as real processes (offscreen): it opens the named installation, keeps one
// copy per installation (a second start hands over), runs beside another installation, starts
// again after a kill -9, and on SIGTERM during a long job ends in order, leaving every table
// whole for an independent reader.
#include <gtest/gtest.h>
#include <signal.h>

#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "core/AppState.h"
#include "core/Folders.h"
#include "core/IniFile.h"
#include "core/JobControl.h"
#include "core/JobRequests.h"
#include "jobs/JobQueue.h"
#include "shell/Startup.h"
#include "support/QtModalDriver.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Reads every table of a data folder with python3-dbf: each header's record count must equal
// the records the file holds and every record must read. Prints the queue's jobs, setting 394
// and the problems found.
constexpr char kTableCheck[] = R"PY(
import dbf, os, struct, sys
problems = []
for root, dirs, files in os.walk(sys.argv[1]):
    for name in files:
        if not name.lower().endswith('.dbf'):
            continue
        path = os.path.join(root, name)
        with open(path, 'rb') as f:
            head = f.read(12)
        count, header, length = struct.unpack('<IHH', head[4:12])
        rows, rest = divmod(os.path.getsize(path) - header, length)
        if rows != count or rest not in (0, 1):
            problems.append('%s: header %d rows, file %d rows and %d bytes' % (path, count, rows, rest))
        table = dbf.Table(path)
        table.open(dbf.READ_ONLY)
        try:
            for record in table:
                if name == 'que.dbf':
                    print('job hold=%d name=%s' % (record.hold, record.name.strip()))
                if name == 'cfg.dbf' and root.endswith('system') and record.ident == 394:
                    print('setting394=%d' % record.ivalue)
        finally:
            table.close()
for p in problems:
    print('problem ' + p)
)PY";

class ProgramProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path built = MV_BINARY_DIR "/apps/morvelandium/morvelandium";
    if (!fs::exists(built)) GTEST_SKIP() << "the program is not built";
    exe_ = GetProgramFolder() + "morvelandium";
    fs::copy_file(built, exe_);
    base_ = GetBaseDataFolder();
  }
  void TearDown() override {
    for (auto& process : processes_) {
      if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(5000);
      }
    }
  }

  // Makes the installation a data folder with the program's own start-up routine, optionally
  // with a long job in the queue that goes back into the queue when it is stopped.
  void MakeInstallation(const std::string& name, bool queueLongJob = false) {
    const std::string saved = InstallationName;
    InstallationName = name;
    ASSERT_EQ(OpenProgramDatabases(), 0);
    if (queueLongJob) {
      SleepJobRequest sleep;
      sleep.minutes = 30;
      sleep.returnToQueue = 1;
      ASSERT_EQ(QueueProcessorSleepJob(nullptr, sleep), 0);
    }
    WriteProgramIniInt("Main", "Startup", 0);
    ShutDownProgram();
    ClearJobQueueKeys();
    ProgramClosing = 0;
    JobStopRequested = 0;
    StartupInProgress = 0;
    InstallationName = saved;
  }

  std::string Data(const std::string& name) const { return base_ + name + "/"; }
  std::string Events(const std::string& name) const { return ReadText(Data(name) + "logs/Events.txt"); }

  QProcess& Start(const QStringList& arguments, const QString& screenshot = {}, int answer = 0,
                  const QString& window = {}) {
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime_.str()));
    if (!screenshot.isEmpty()) env.insert("MV_SCREENSHOT", screenshot);
    if (answer != 0) env.insert("MV_SCREENSHOT_ANSWER", QString::number(answer));
    if (!window.isEmpty()) env.insert("MV_SCREENSHOT_WINDOW", window);
    process->setProcessEnvironment(env);
    process->start(QString::fromStdString(exe_), arguments);
    EXPECT_TRUE(process->waitForStarted(10000));
    processes_.push_back(std::move(process));
    return *processes_.back();
  }

  // Starts the installation and waits until its start-up is over.
  QProcess& StartReady(const std::string& name) {
    fs::remove(Data(name) + "logs/startup.txt");
    QProcess& process = Start({QString::fromStdString(name)});
    const bool ready = test::ProcessEventsUntil(
        [&] { return ReadText(Data(name) + "logs/startup.txt").find(" Ready.\n") != std::string::npos ||
                     process.state() == QProcess::NotRunning; },
        60000);
    EXPECT_TRUE(ready && process.state() == QProcess::Running) << name;
    return process;
  }

  bool WaitForEvent(const std::string& name, const std::string& text, size_t times = 1, int timeoutMs = 60000) {
    return test::ProcessEventsUntil([&] { return CountOf(Events(name), text) >= times; }, timeoutMs);
  }

  static int Terminate(QProcess& process, int signal = SIGTERM, int timeoutMs = 35000) {
    ::kill(static_cast<pid_t>(process.processId()), signal);
    EXPECT_TRUE(process.waitForFinished(timeoutMs));
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  }

  test::TestDataFolder folder_;
  test::TempDir runtime_;
  std::string exe_;
  std::string base_;
  std::vector<std::unique_ptr<QProcess>> processes_;
};

TEST_F(ProgramProcesses, OpensTheNamedInstallationLogsItsStartAndEndAndTakesAScreenshot) {
  MakeInstallation("Trading 2");
  const std::string shot = runtime_.str() + "shot.png";
  // The command line "Trading 2" in double quotes, as a shell passes it in two words.
  QProcess& program = Start({"\"Trading", "2\""}, QString::fromStdString(shot));
  ASSERT_TRUE(program.waitForFinished(60000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);

  QImage picture(QString::fromStdString(shot));
  EXPECT_GT(picture.width(), 400);
  EXPECT_GT(picture.height(), 300);
  const std::string log = Events("Trading 2");
  EXPECT_NE(log.find(" 1 Program Started: Version 3.0.0\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" 1 Program Ended. Exit Code:\n"), std::string::npos) << log;
  // The template of new installations was made on the way.
  EXPECT_EQ(IsDataFolder(base_ + "Common/BaseData/"), 1);
}

TEST_F(ProgramProcesses, ARefusedCommandLineNameIsToldAndEndsTheProgram) {
  QProcess& program = Start({"../elsewhere"}, {}, 1);
  ASSERT_TRUE(program.waitForFinished(30000));
  EXPECT_EQ(program.exitCode(), 0);
  const std::string told = program.readAllStandardError().toStdString();
  EXPECT_NE(told.find("Invalid Characters: The installation '../elsewhere' cannot be opened."), std::string::npos)
      << told;
  EXPECT_FALSE(fs::exists(base_ + "../elsewhere"));
}

TEST_F(ProgramProcesses, MultipleInstancesAsksForTheInstallationAtTheStart) {
  MakeInstallation("Main");
  WriteCommonIniValue("Morvelandium", "MultipleInstances", "1");
  const std::string shot = runtime_.str() + "select.png";
  QProcess& program = Start({}, QString::fromStdString(shot), 0, "select-installation");
  ASSERT_TRUE(program.waitForFinished(60000));
  EXPECT_EQ(program.exitCode(), 0);
  QImage picture(QString::fromStdString(shot));
  EXPECT_GT(picture.width(), 300);
  // The dialog was closed without a choice: nothing was opened.
  EXPECT_EQ(Events("Main").find("Program Started"), std::string::npos);
}

TEST_F(ProgramProcesses, ASecondStartOfOneInstallationHandsOverAndEnds) {
  MakeInstallation("Main");
  QProcess& first = StartReady("Main");
  QElapsedTimer clock;
  clock.start();
  QProcess& second = Start({"Main"});
  ASSERT_TRUE(second.waitForFinished(10000));
  EXPECT_LT(clock.elapsed(), 2000);
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_TRUE(WaitForEvent("Main", "A new start of this installation was handed over to the running copy.", 1, 10000))
      << Events("Main");
  EXPECT_EQ(CountOf(Events("Main"), "Program Started"), 1u);

  EXPECT_EQ(Terminate(first), 0);
  EXPECT_EQ(CountOf(Events("Main"), " 1 Program Ended. Exit Code:\n"), 1u);
}

TEST_F(ProgramProcesses, TwoInstallationsRunSideBySide) {
  MakeInstallation("Main");
  MakeInstallation("Other");
  QProcess& main = StartReady("Main");
  QProcess& other = StartReady("Other");
  EXPECT_EQ(main.state(), QProcess::Running);
  EXPECT_EQ(Terminate(other, SIGINT), 0);
  EXPECT_EQ(Terminate(main, SIGHUP), 0);
  EXPECT_EQ(CountOf(Events("Other"), "Program Ended. Exit Code:"), 1u);
  EXPECT_EQ(CountOf(Events("Main"), "Program Ended. Exit Code:"), 1u);
}

TEST_F(ProgramProcesses, AStartRightAfterAKillRunsAndNoticesTheAbnormalExit) {
  MakeInstallation("Main");
  QProcess& first = StartReady("Main");
  EXPECT_EQ(Terminate(first, SIGKILL), -1);
  QProcess& second = StartReady("Main");
  EXPECT_TRUE(WaitForEvent("Main", "Recovering from abnormal exit.", 1, 10000));
  EXPECT_EQ(Terminate(second), 0);
}

TEST_F(ProgramProcesses, SigtermDuringALongJobRequeuesItAndLeavesEveryTableWhole) {
  MakeInstallation("Main", true);
  QProcess& program = StartReady("Main");
  ASSERT_TRUE(WaitForEvent("Main", "Processing initiated for:")) << Events("Main");
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(Terminate(program), 0);
  EXPECT_LT(clock.elapsed(), 30000);

  QProcess check;
  check.start("/usr/bin/python3", {"-c", kTableCheck, QString::fromStdString(Data("Main"))});
  ASSERT_TRUE(check.waitForFinished(60000));
  const std::string output = check.readAllStandardOutput().toStdString();
  EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardError().toStdString();
  EXPECT_EQ(CountOf(output, "job hold=0 name=Processor Sleep"), 1u) << output;
  EXPECT_EQ(CountOf(output, "job "), 1u) << output;
  EXPECT_NE(output.find("setting394=0\n"), std::string::npos) << output;
  EXPECT_EQ(output.find("problem"), std::string::npos) << output;
  EXPECT_EQ(ReadIniValue(Data("Main") + "Morvelandium.ini", "Main", "Startup"), "0");
  EXPECT_EQ(CountOf(Events("Main"), "Program Ended. Exit Code:"), 1u);
}

TEST_F(ProgramProcesses, AKillDuringALongJobIsRecoveredAndTheJobRunsAgain) {
  MakeInstallation("Main", true);
  QProcess& first = StartReady("Main");
  ASSERT_TRUE(WaitForEvent("Main", "Processing initiated for:")) << Events("Main");
  EXPECT_EQ(Terminate(first, SIGKILL), -1);
  // The Processor was running a job, so the next start finds it paused; the user resumes it.
  WriteIniValue(Data("Main") + "Morvelandium.ini", "Morvelandium", "PauseProcessor", "N");

  QProcess& second = StartReady("Main");
  EXPECT_TRUE(WaitForEvent("Main", "Recovering from abnormal exit.", 1, 10000));
  EXPECT_TRUE(WaitForEvent("Main", "Processing initiated for:", 2)) << Events("Main");
  EXPECT_EQ(Terminate(second), 0);
}

}  // namespace
}  // namespace mv
