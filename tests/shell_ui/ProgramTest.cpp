// The built program as real processes (offscreen): it opens the named installation, keeps one
// copy per installation (a second start hands over), runs beside another installation, starts
// again after a kill -9, and on SIGTERM during a long job ends in order, leaving every table
// whole for an independent reader.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <chrono>
#include <functional>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "core/AppState.h"
#include "core/Dates.h"
#include "core/Folders.h"
#include "core/IniFile.h"
#include "core/JobControl.h"
#include "core/JobRequests.h"
#include "core/MessageBox.h"
#include "db/LocalHandle.h"
#include "db/RecordHelpers.h"
#include "db/RecordOps.h"
#include "db/ResultsRecords.h"
#include "db/Settings.h"
#include "db/SystemRecords.h"
#include "db/TableCatalogue.h"
#include "db/TableEngine.h"
#include "db/xbase/Engine.h"
#include "exchange/ComponentImport.h"
#include "jobs/JobQueue.h"
#include "run/ResultsTestSupport.h"
#include "shell/Startup.h"
#include "shell/WindowLayout.h"
#include "support/QtModalDriver.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"
#include "UpgradeTestSupport.h"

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
                if name == 'cfg.dbf' and root.endswith('system') and record.ident == 144:
                    print('setting144=%s' % record.svalue.strip())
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
  void MakeInstallation(const std::string& name, bool queueLongJob = false, bool saveSettingsOnExit = false) {
    const std::string saved = InstallationName;
    InstallationName = name;
    ASSERT_EQ(OpenProgramDatabases(), 0);
    if (saveSettingsOnExit) {
      ASSERT_EQ(PutSettingInt(&SystemDb, 137, 0, 1), 0);
    }
    if (queueLongJob) {
      SleepJobRequest sleep;
      sleep.minutes = 30;
      sleep.returnToQueue = 1;
      ASSERT_EQ(QueueProcessorSleepJob(nullptr, sleep), 0);
    }
    ClearJobQueueKeys();
    CloseProgramDatabases();
    InstallationName = saved;
  }

  // Runs `work` with the installation's databases open, as the program opens them.
  void WithDatabases(const std::string& name, const std::function<void()>& work) {
    const std::string saved = InstallationName;
    InstallationName = name;
    ASSERT_EQ(OpenProgramDatabases(), 0);
    work();
    CloseProgramDatabases();
    InstallationName = saved;
  }

  std::string Data(const std::string& name) const { return base_ + name + "/"; }
  std::string Events(const std::string& name) const { return ReadText(Data(name) + "logs/Events.txt"); }

  // Starts the program with the arguments; with a wrapper, the wrapper's command line starts it
  // (its own arguments name the program).
  QProcess& Start(const QStringList& arguments, const QString& screenshot = {}, int answer = 0,
                  const QString& window = {}, const QStringList& wrapper = {},
                  const std::vector<std::pair<QString, QString>>& environment = {}) {
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : environment) env.insert(name, value);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime_.str()));
    if (!screenshot.isEmpty()) env.insert("MV_SCREENSHOT", screenshot);
    if (answer != 0) env.insert("MV_SCREENSHOT_ANSWER", QString::number(answer));
    if (!window.isEmpty()) env.insert("MV_SCREENSHOT_WINDOW", window);
    process->setProcessEnvironment(env);
    if (wrapper.isEmpty()) {
      process->start(QString::fromStdString(exe_), arguments);
    } else {
      process->start(wrapper.front(), wrapper.mid(1) + arguments);
    }
    EXPECT_TRUE(process->waitForStarted(10000));
    processes_.push_back(std::move(process));
    return *processes_.back();
  }

  // Starts the installation and waits until its start-up is over.
  QProcess& StartReady(const std::string& name, const std::vector<std::pair<QString, QString>>& environment = {}) {
    fs::remove(Data(name) + "logs/startup.txt");
    QProcess& process = Start({QString::fromStdString(name)}, {}, 0, {}, {}, environment);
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

  // After an end during the long job of MakeInstallation: every table whole for an independent
  // reader, the job back in the queue (once), the clean-exit mark and the start's marker
  // cleared. The reader's output.
  std::string ExpectRequeuedJobAndCleanEnd(const std::string& name) {
    QProcess check;
    check.start("/usr/bin/python3", {"-c", kTableCheck, QString::fromStdString(Data(name))});
    EXPECT_TRUE(check.waitForFinished(60000));
    const std::string output = check.readAllStandardOutput().toStdString();
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardError().toStdString();
    EXPECT_EQ(CountOf(output, "job hold=0 name=Processor Sleep"), 1u) << output;
    EXPECT_EQ(CountOf(output, "job "), 1u) << output;
    EXPECT_NE(output.find("setting394=0\n"), std::string::npos) << output;
    EXPECT_EQ(output.find("problem"), std::string::npos) << output;
    EXPECT_EQ(ReadIniValue(Data(name) + "Morvelandium.ini", "Main", "Startup"), "0");
    return output;
  }

  static int Terminate(QProcess& process, int signal = SIGTERM, int timeoutMs = 35000) {
    // A process that has ended has no id (0): kill(0, ...) would signal this whole process
    // group, the test runner with it.
    const auto pid = static_cast<pid_t>(process.processId());
    if (pid > 0) ::kill(pid, signal);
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
  // The picture is of the main window, not of the help that the first starts open.
  EXPECT_EQ(WriteCommonIniValue("Morvelandium", "HelpCount", "6"), 0);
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
  EXPECT_NE(log.find(" 1 Program Ended. Exit Code: 0 (screenshot)\n"), std::string::npos) << log;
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
  EXPECT_EQ(WriteCommonIniValue("Morvelandium", "MultipleInstances", "1"), 0);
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
  QProcess& second = Start({"Main"});
  ASSERT_TRUE(second.waitForFinished(10000));
  // A second copy that went on with its own start would still be running after ten seconds.
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_TRUE(WaitForEvent("Main", "A new start of this installation was handed over to the running copy.", 1, 10000))
      << Events("Main");
  EXPECT_EQ(CountOf(Events("Main"), "Program Started"), 1u);

  EXPECT_EQ(Terminate(first), 0);
  EXPECT_EQ(CountOf(Events("Main"), " 1 Program Ended. Exit Code: 0 (SIGTERM)\n"), 1u);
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

TEST_F(ProgramProcesses, WindowsOpenAtTheEndOfARunOpenAgainAtTheirPlacesAtTheNextStart) {
  MakeInstallation("Main", false, true);
  const std::vector<std::string> values = {"44,0,1,-1,-1,-1,-1,10,20,610,420,;;;C > 1",
                                           "44,0,2,-1,-1,-1,-1,300,40,900,500,;;;C < 2"};
  const std::string viewer = "44,0,1,-1,-1,-1,-1,0,250,800,550,";
  WithDatabases("Main", [&] {
    ASSERT_EQ(ReplaceLongSettingRows(&SystemDb, LAYOUT_ROWS_TEST_VALUES, values), 0);
    ASSERT_EQ(PutSettingString(&SystemDb, SETTING_LAYOUT_EVENT_VIEWER, 0, viewer), 0);
  });
  // Two runs: the first opens the windows written above and leaves them as it found them, the
  // second opens what the first saved at its end.
  std::vector<std::string> savedValues;
  std::string savedViewer;
  for (int run = 0; run < 2; ++run) {
    QProcess& program = StartReady("Main");
    const std::string steps = ReadText(Data("Main") + "logs/startup.txt");
    EXPECT_NE(steps.find("Opening Event Viewer . . .\n"), std::string::npos) << steps;
    EXPECT_NE(steps.find("Opening Calculations . . .\n"), std::string::npos) << steps;
    EXPECT_LT(steps.find("Opening Calculations"), steps.find("Opening Main Window . . .\n")) << steps;
    EXPECT_EQ(Terminate(program), 0);
    std::vector<std::string> rows;
    std::string viewerRow;
    WithDatabases("Main", [&] {
      rows = GetLongSettingRows(&SystemDb, LAYOUT_ROWS_TEST_VALUES);
      GetSettingString(&SystemDb, SETTING_LAYOUT_EVENT_VIEWER, 0, &viewerRow);
    });
    ASSERT_EQ(rows.size(), 2u) << run;
    for (size_t i = 0; i < rows.size(); ++i) {
      const TestValuesLayoutRow row = ParseTestValuesLayoutRow(rows[i]);
      EXPECT_EQ(row.placement, ParseTestValuesLayoutRow(values[i]).placement) << run;
      EXPECT_EQ(row.formula, ParseTestValuesLayoutRow(values[i]).formula) << run;
      // Written by a window that was open: its sector list has its entry selected.
      EXPECT_FALSE(row.sector.empty()) << run;
    }
    EXPECT_EQ(viewerRow, viewer) << run;
    if (run == 1) {
      EXPECT_EQ(rows, savedValues);
      EXPECT_EQ(viewerRow, savedViewer);
    }
    savedValues = rows;
    savedViewer = viewerRow;
  }
  EXPECT_FALSE(ReadIniValue(Data("Main") + "Morvelandium.ini", "Windows", "Main").empty());
}

// A component file of many charts, so that Kitloader's import takes a while.
std::string MakeChartKit(const std::string& folder) {
  const std::string kit = folder + "charts.zip";
  const std::string script =
      "import sys, zipfile\n"
      "lines = ['1\\tMorvelandium597131H\\t' + ' ' * 100 + '\\tKit\\t20240304\\t05:06:07\\t\\r\\n']\n"
      "lines += ['11\\tChart %d\\tD%d\\tdesc\\t\\r\\n' % (i, i) for i in range(4000)]\n"
      "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
      "    z.writestr('Morvelandium.dat', ''.join(lines))\n";
  QProcess python;
  python.start("/usr/bin/python3", {"-c", QString::fromStdString(script), QString::fromStdString(kit)});
  EXPECT_TRUE(python.waitForFinished(60000));
  EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
  return kit;
}

TEST_F(ProgramProcesses, KitloaderAndTheProgramRefuseWhileTheOtherHoldsTheDataFolderAndAKilledRunLeavesNothing) {
  const fs::path kitloader = MV_BINARY_DIR "/apps/kitloader/kitloader";
  if (!fs::exists(kitloader)) GTEST_SKIP() << "Kitloader is not built";
  MakeInstallation("Main");
  const std::string kit = MakeChartKit(runtime_.str());
  const std::string staging = Data("Main") + "kitloader_staging";
  // Kitloader as cron starts it: none of the session's variables, the program's runtime folder
  // among them.
  auto startKitloader = [&] {
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("XDG_RUNTIME_DIR");
    process->setProcessEnvironment(env);
    process->start(QString::fromStdString(kitloader.string()),
                   {QString::fromStdString(std::string(kKitloaderLaunchCode) + "," + kit + "," + Data("Main"))});
    EXPECT_TRUE(process->waitForStarted(10000));
    processes_.push_back(std::move(process));
    return processes_.back().get();
  };

  // The program runs: Kitloader refuses and says so, and installs nothing.
  QProcess& program = StartReady("Main");
  QProcess* refused = startKitloader();
  ASSERT_TRUE(refused->waitForFinished(60000));
  EXPECT_EQ(refused->exitCode(), 255);
  EXPECT_EQ(refused->readAllStandardError().toStdString(),
            "File Error: The installation " + Data("Main") +
                " is open in Morvelandium. Close Morvelandium and run Kitloader again.\n");
  EXPECT_FALSE(fs::exists(staging));
  EXPECT_EQ(Terminate(program), 0);

  // Kitloader runs (held still while it imports into its copy): the program refuses and names it.
  QProcess* running = nullptr;
  for (int attempt = 0; attempt < 5 && !running; ++attempt) {
    QProcess* candidate = startKitloader();
    const auto pid = static_cast<pid_t>(candidate->processId());
    QElapsedTimer timer;
    timer.start();
    while (!fs::exists(staging) && ::kill(pid, 0) == 0 && timer.elapsed() < 60000) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    if (fs::exists(staging) && ::kill(pid, SIGSTOP) == 0 && fs::exists(staging)) {
      running = candidate;
    } else {
      ::kill(pid, SIGCONT);
      candidate->waitForFinished(60000);
    }
  }
  ASSERT_NE(running, nullptr) << "Kitloader never seen importing";
  const size_t startsBefore = CountOf(Events("Main"), "Program Started");
  QProcess& second = Start({"Main"}, {}, 1);
  ASSERT_TRUE(second.waitForFinished(60000));
  EXPECT_EQ(second.exitCode(), 0);
  const std::string told = second.readAllStandardError().toStdString();
  EXPECT_NE(told.find("Installation in Use: Kitloader is installing a component into the installation Main. "
                      "Start Morvelandium again when Kitloader has finished."),
            std::string::npos)
      << told;
  EXPECT_EQ(CountOf(Events("Main"), "Program Started"), startsBefore);

  // Killed part way, Kitloader leaves its copy; the next start removes it and runs.
  ::kill(static_cast<pid_t>(running->processId()), SIGKILL);
  EXPECT_TRUE(running->waitForFinished(30000));
  EXPECT_TRUE(fs::exists(staging));
  QProcess& third = StartReady("Main");
  EXPECT_FALSE(fs::exists(staging));
  EXPECT_TRUE(fs::exists(Data("Main") + "system/cfg.dbf"));
  EXPECT_EQ(Terminate(third), 0);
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
  // With Save Settings on Exit the main window's half of the shut-down stores the toolbar.
  MakeInstallation("Main", true, true);
  QProcess& program = StartReady("Main");
  ASSERT_TRUE(WaitForEvent("Main", "Processing initiated for:")) << Events("Main");
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(Terminate(program), 0);
  EXPECT_LT(clock.elapsed(), 30000);

  const std::string output = ExpectRequeuedJobAndCleanEnd("Main");
  EXPECT_NE(output.find("setting144=1,1,262144\n"), std::string::npos) << output;
  EXPECT_EQ(CountOf(Events("Main"), "Program Ended. Exit Code:"), 1u);
}

// A signal while a dialog or a box is open (some on the stack of a window that the end closes,
// one opened from another dialog): the open windows close first, then the usual end runs while a
// long job runs: exit code 0, the job back in the queue, the clean-exit mark written, every table
// whole, and the closing line names the signal. The next start finds a clean end.
TEST_F(ProgramProcesses, ASignalWithADialogOpenEndsTheProgramCleanly) {
  struct Case {
    const char* name;
    std::vector<std::pair<QString, QString>> environment;
    std::vector<const char*> shown;  // the modal windows, in the order they come to the front
    int signal;
  };
  const Case cases[] = {
      {"chart value", {{"MV_SCREENSHOT_CHART_DIALOG", "value"}}, {": Chart Value Setup"}, SIGTERM},
      {"trade settings", {{"MV_SCREENSHOT_COMMAND", "32835"}}, {": Trade Settings"}, SIGINT},
      {"message box", {{"MV_SCREENSHOT_COMMAND", "32832"}}, {": Confirm Rebuild"}, SIGHUP},
      {"file dialog",
       {{"MV_SCREENSHOT_COMMAND", "32851"}, {"MV_SCREENSHOT_CLICK", "button1008"}},
       {": Backup System", ": Identify Backup File"},
       SIGTERM},
      {"dialog from a dialog",
       {{"MV_SCREENSHOT_COMMAND", "32774"}, {"MV_SCREENSHOT_CLICK", "addButton"}},
       {"strategies: Strategies Listing", ": Strategy Setup"},
       SIGTERM},
  };
  MakeInstallation("Main", true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto environment = c.environment;
    environment.emplace_back("MV_SCREENSHOT", "-");
    QProcess& program = StartReady("Main", environment);
    ASSERT_TRUE(WaitForEvent("Main", "Processing initiated for:", CountOf(Events("Main"), "Program Started")))
        << Events("Main");
    std::string told;
    const bool allShown = test::ProcessEventsUntil(
        [&] {
          told += program.readAllStandardError().toStdString();
          size_t at = 0;
          for (const char* window : c.shown) {
            at = told.find(window, at);
            if (at == std::string::npos) return false;
          }
          return true;
        },
        60000);
    ASSERT_TRUE(allShown) << told;
    EXPECT_EQ(Terminate(program, c.signal, 60000), 0) << told << program.readAllStandardError().toStdString();
    const std::string ended = std::string(" 1 Program Ended. Exit Code: 0 (") +
                              (c.signal == SIGTERM ? "SIGTERM" : c.signal == SIGINT ? "SIGINT" : "SIGHUP") + ")\n";
    EXPECT_NE(Events("Main").find(ended), std::string::npos) << Events("Main");

    ExpectRequeuedJobAndCleanEnd("Main");
  }
  // Every end was clean: no start noticed an abnormal exit, nor does the next.
  QProcess& next = StartReady("Main");
  EXPECT_TRUE(WaitForEvent("Main", "Processing initiated for:", CountOf(Events("Main"), "Program Started")));
  EXPECT_EQ(Terminate(next), 0);
  EXPECT_EQ(Events("Main").find("Recovering from abnormal exit."), std::string::npos) << Events("Main");
  EXPECT_EQ(CountOf(Events("Main"), "Program Ended. Exit Code: 0 (SIG"), std::size(cases) + 1);
}

TEST_F(ProgramProcesses, AKillDuringALongJobIsRecoveredAndTheJobRunsAgain) {
  MakeInstallation("Main", true);
  QProcess& first = StartReady("Main");
  ASSERT_TRUE(WaitForEvent("Main", "Processing initiated for:")) << Events("Main");
  EXPECT_EQ(Terminate(first, SIGKILL), -1);
  // The Processor was running a job, so the next start finds it paused; the user resumes it.
  EXPECT_EQ(WriteIniValue(Data("Main") + "Morvelandium.ini", "Morvelandium", "PauseProcessor", "N"), 0);

  QProcess& second = StartReady("Main");
  EXPECT_TRUE(WaitForEvent("Main", "Recovering from abnormal exit.", 1, 10000));
  EXPECT_TRUE(WaitForEvent("Main", "Processing initiated for:", 2)) << Events("Main");
  EXPECT_EQ(Terminate(second), 0);
}

// A data folder that cannot be used, in the ways that hold for root too: the program says so
// once, naming the folder and the cause, and ends with 1, instead of waiting for every table and
// showing a box for each (or offering the folder for selection). The bound on the wait only
// guards against a hang.
TEST_F(ProgramProcesses, AFolderThatCannotBeUsedIsToldOnceAndEndsTheStart) {
  const std::string data = Data("Main");
  const std::string fifo = runtime_.str() + "system";
  const struct {
    const char* name;
    std::function<void()> spoil;
    std::string folder;  // the folder told
    std::string cause;
    bool readOnly;       // the program runs with its data folder mounted read-only
    bool rootIgnores;    // a permission that root does not feel: left out when run as root
  } cases[] = {
      {"system folder a pipe",
       [&] {
         ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
         ASSERT_EQ(WriteIniValue(data + "Morvelandium.ini", "Morvelandium", "SystemPath", fifo), 0);
       },
       fifo + "/", "\"" + fifo + "\" is a file, not a folder.", false, false},
      {"data folder a file",
       [&] {
         fs::remove_all(data);
         std::ofstream(data.substr(0, data.size() - 1)) << "x";
       },
       data, "\"" + data.substr(0, data.size() - 1) + "\" is a file, not a folder.", false, false},
      {"table a folder",
       [&] {
         fs::remove(data + "results/Default/itr.dbf");
         fs::create_directory(data + "results/Default/itr.dbf");
       },
       data + "results/Default/", "\"" + data + "results/Default/itr.dbf\" is a folder, not a file.", false, false},
      {"read-only file system", [] {}, data,
       "\"" + data.substr(0, data.size() - 1) + "\" lies on a read-only file system.", true, false},
      {"common folder a file",
       [&] {
         fs::rename(base_ + "Common", base_ + "Common.saved");
         std::ofstream(base_ + "Common") << "x";
       },
       base_ + "Common/", "\"" + base_ + "Common\" is a file, not a folder.", false, false},
      {"no permission to write", [&] { ::chmod(data.c_str(), 0555); }, data,
       "Permission denied: this user may not create, write or read \"" + data.substr(0, data.size() - 1) + "\".",
       false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.rootIgnores && ::geteuid() == 0) continue;
    std::error_code ec;
    fs::remove(data.substr(0, data.size() - 1), ec);
    MakeInstallation("Main");
    c.spoil();
    QStringList wrapper;
    if (c.readOnly) {
      // A mount namespace of its own in which the data folder is mounted read-only (which binds
      // root as well); where the system allows none, the case is left out.
      if (QProcess::execute("unshare", {"-rm", "true"}) != 0) continue;
      wrapper = {"unshare", "-rm", "sh", "-c",
                 "mount --bind \"$1\" \"$1\" && mount -o remount,ro,bind \"$1\" \"$1\" && shift && exec \"$@\"",
                 "sh", QString::fromStdString(data), QString::fromStdString(exe_)};
    }
    QProcess& program = Start({"Main"}, {}, 1, {}, wrapper);
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    const std::string told = program.readAllStandardError().toStdString();
    // Every box of the run is written to standard error by the answering seam.
    EXPECT_EQ(CountOf(told, "(answered 1)"), 1u) << told;
    EXPECT_NE(told.find("Data Folder Error: Morvelandium cannot use the folder below, and the program will close.\n\n" +
                        c.folder + "\n\n" + c.cause + " (answered 1)"),
              std::string::npos)
        << told;
    if (fs::is_directory(data + "logs")) {
      EXPECT_EQ(Events("Main").find("Program Started"), std::string::npos);
    }
    ::chmod(data.c_str(), 0755);
    fs::remove_all(data, ec);
    if (fs::exists(base_ + "Common.saved")) {
      fs::remove(base_ + "Common");
      fs::rename(base_ + "Common.saved", base_ + "Common");
    }
  }
}

// The start waits while another process holds the writer's lock of the system database's
// settings table (a real lock: the wait can help, so it stays), and says so in the event log.
// SIGTERM or SIGINT during that wait, before any event loop runs, ends the program with nothing
// written. The bound on the end only guards against a start that keeps waiting.
TEST_F(ProgramProcesses, ASignalDuringAWaitForALockedTableEndsTheStart) {
  MakeInstallation("Main");
  const std::string table = Data("Main") + "system/cfg.dbf";
  const std::string before = ReadText(table);
  const int fd = ::open(table.c_str(), O_RDWR | O_CLOEXEC);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);

  const int endingSignals[] = {SIGTERM, SIGINT};
  for (size_t i = 0; i < std::size(endingSignals); ++i) {
    SCOPED_TRACE(endingSignals[i]);
    QProcess& program = Start({"Main"});
    EXPECT_TRUE(WaitForEvent("Main", "Waiting for " + table + ", which another program is writing.", i + 1, 60000))
        << Events("Main");
    EXPECT_EQ(program.state(), QProcess::Running);
    EXPECT_EQ(Terminate(program, endingSignals[i], 60000), 0);
    EXPECT_EQ(ReadText(table), before);
    EXPECT_EQ(ReadText(Data("Main") + "logs/startup.txt").find("Ready."), std::string::npos);
    EXPECT_EQ(Events("Main").find("Program Started"), std::string::npos);
  }
  ::close(fd);
}

// The same wait ends when the other process lets the table go: the start goes on to the end.
TEST_F(ProgramProcesses, AStartThatWaitsForALockedTableGoesOnOnceItIsFree) {
  MakeInstallation("Main");
  const std::string table = Data("Main") + "system/cfg.dbf";
  const int fd = ::open(table.c_str(), O_RDWR | O_CLOEXEC);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
  fs::remove(Data("Main") + "logs/startup.txt");
  QProcess& program = Start({"Main"});
  EXPECT_TRUE(WaitForEvent("Main", "Waiting for " + table, 1, 30000)) << Events("Main");
  ::close(fd);
  EXPECT_TRUE(test::ProcessEventsUntil(
      [&] { return ReadText(Data("Main") + "logs/startup.txt").find(" Ready.\n") != std::string::npos; }, 60000));
  EXPECT_EQ(Terminate(program), 0);
}

// SIGTERM while the Results Database conversion copies the results table: the conversion stops
// as a cancel does, the table keeps its old layout whole, and the start ends (before, the
// window's loop ended by the signal was taken for a finished conversion and the program went on
// with the old layout). The program is held with SIGSTOP while the signal is sent, so that the
// signal arrives while the copy runs.
TEST_F(ProgramProcesses, SigtermDuringTheResultsDatabaseConversionEndsTheStartWithTheOldTable) {
  MakeInstallation("Main");
  constexpr int kRows = 50000;
  const std::string results = Data("Main") + "results/Default/";
  WithDatabases("Main", [&] {
    for (const char* ext : {".dbf", ".cdx", ".fpt"}) fs::remove(results + "itr" + ext);
    test::MakeOldTable(results, TABLE_ITR, 100);
    xbase::DATA4* data = xbase::d4open(&TableEngineContext(), (results + "itr.dbf").c_str());
    ASSERT_NE(data, nullptr);
    for (int i = 1; i <= kRows; ++i) {
      EXPECT_EQ(xbase::d4appendStart(data, 0), 0);
      EXPECT_EQ(xbase::f4assignLong(xbase::d4field(data, "ident"), i), 0);
      ASSERT_EQ(xbase::d4append(data), 0);
    }
    EXPECT_EQ(xbase::d4close(data), 0);
  });
  for (const char* file : {"cfg.cdx", "itr.cdx", "itr.fpt", "que.cdx", "que.fpt"}) ASSERT_TRUE(fs::exists(results + file)) << file;
  const std::string before = ReadText(results + "itr.dbf");

  // "Database Upgrade Required" (and "Backup Failed", should the backup fail) answered Yes.
  QProcess& program = Start({"Main"}, {}, IDYES);
  const auto pid = static_cast<pid_t>(program.processId());
  ASSERT_GT(pid, 0) << program.readAllStandardError().toStdString();
  QElapsedTimer waited;
  waited.start();
  while (!fs::exists(results + "temp/itr.dbf") && program.state() == QProcess::Running && waited.elapsed() < 60000) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(::kill(pid, SIGSTOP), 0);
  // Held: the copy is under way (the new table is being filled, the old one not yet moved).
  const bool copying = fs::exists(results + "temp/itr.dbf") && !fs::exists(results + "itr_save.dbf");
  ::kill(pid, SIGTERM);
  ::kill(pid, SIGCONT);
  ASSERT_TRUE(copying) << program.readAllStandardError().toStdString();
  // The bound only guards against a conversion that goes on to its end (minutes under ASAN).
  ASSERT_TRUE(program.waitForFinished(60000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);
  EXPECT_EQ(ReadText(results + "itr.dbf"), before);
  EXPECT_FALSE(fs::exists(results + "temp"));
  for (const char* ext : {".dbf", ".cdx", ".fpt"}) EXPECT_FALSE(fs::exists(results + "itr_save" + ext)) << ext;
  EXPECT_EQ(ReadText(Data("Main") + "logs/startup.txt").find("Ready."), std::string::npos);
  EXPECT_EQ(Events("Main").find("Program Started"), std::string::npos);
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

  int32_t crossIdent = 0;
  {
    UsingInstallation main(folder);
    ASSERT_EQ(OpenProgramDatabases(), 0);
    auto strategy = std::make_unique<StrategySetup>();
    std::memset(strategy.get(), 0, sizeof *strategy);
    std::snprintf(strategy->name, sizeof strategy->name, "Demo Cross");
    // The demo has strategies of its own.
    strategy->ident = NextFreeStrategyIdent(&SystemDb);
    crossIdent = strategy->ident;
    std::snprintf(strategy->entry_str, sizeof strategy->entry_str, "mov(close,5,s) > mov(close,20,s)");
    std::snprintf(strategy->exit_str, sizeof strategy->exit_str, "mov(close,5,s) < mov(close,20,s)");
    {
      LockedLocalHandle sys(&SystemDb);
      std::string error;
      ASSERT_EQ(cbinsert(nullptr, sys.get(), strategy.get(), &error), 0) << error;
    }
    StrategyJobRequest run;
    run.name = "Demo Cross";
    run.setupKind = 1;
    run.setupIdent = strategy->ident;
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
  // The demo comes with results of its own strategy: the run's row is the one of "Demo Cross".
  std::vector<CombinationResult> rows = test::StoredResultRows();
  std::erase_if(rows, [&](const CombinationResult& r) { return r.str_ident != crossIdent; });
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

// A base data folder that cannot be made (redirect.ini points it under a regular file): one box
// that names the folder and the cause, and the program ends with 1 at once.
TEST(Program, ABaseDataFolderThatCannotBeMadeIsToldOnceAndEndsTheProgram) {
  ProgramFolder folder;
  if (!folder.Add("apps/morvelandium/morvelandium")) GTEST_SKIP() << "the program is not built";
  std::ofstream(folder.Str() + "file") << "not a folder";
  std::ofstream(folder.ProgramDir() + "/redirect.ini") << "[Morvelandium]\nRedirectPath=" << folder.Str() << "file/base\n";
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("MV_SCREENSHOT_ANSWER", "1");
  QProcess program;
  program.setProcessEnvironment(env);
  program.start(QString::fromStdString(folder.Program("morvelandium").string()), {});
  ASSERT_TRUE(program.waitForFinished(60000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 1);
  const std::string told = program.readAllStandardError().toStdString();
  EXPECT_EQ(CountOf(told, "(answered 1)"), 1u) << told;
  EXPECT_NE(told.find("Data Folder Error: Morvelandium cannot use the folder below, and the program will close.\n\n" +
                      folder.Str() + "file/base/Morvelandium Data/\n\n\"" + folder.Str() +
                      "file\" is a file, not a folder. (answered 1)"),
            std::string::npos)
      << told;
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
  // The start after the crash reports it before its own "Program Started".
  const size_t crashedStart = log.find("Program Started");
  ASSERT_NE(crashedStart, std::string::npos) << log;
  const size_t recovered = log.find("Recovering from abnormal exit.", crashedStart);
  ASSERT_NE(recovered, std::string::npos) << log;
  EXPECT_NE(log.find("Program Started", recovered), std::string::npos) << log;
}

}  // namespace
}  // namespace mv
