#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/TestSeams.h"

namespace mv {
namespace {

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the built program from a program folder of its own, whose redirect.ini points the data
// into a temporary folder.
TEST(Program, OpensTheNamedInstallationLogsItsStartAndEndAndTakesAScreenshot) {
  std::filesystem::path built = MV_BINARY_DIR "/apps/morvelandium/morvelandium";
  if (!std::filesystem::exists(built)) GTEST_SKIP() << "the program is not built";
  test::TempDir dir;
  std::filesystem::create_directories(dir.path() / "program");
  std::filesystem::copy_file(built, dir.path() / "program" / "morvelandium");
  std::ofstream(dir.path() / "program" / "redirect.ini") << "[Morvelandium]\nRedirectPath=" << dir.str() << "base\n";

  QProcess program;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("MV_SCREENSHOT", QString::fromStdString(dir.str() + "shot.png"));
  program.setProcessEnvironment(env);
  // The command line "Trading 2" in double quotes, as a shell passes it in two words.
  program.start(QString::fromStdString((dir.path() / "program" / "morvelandium").string()),
                {"\"Trading", "2\""});
  ASSERT_TRUE(program.waitForFinished(60000)) << program.readAllStandardError().toStdString();
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();

  QImage shot(QString::fromStdString(dir.str() + "shot.png"));
  EXPECT_GT(shot.width(), 400);
  EXPECT_GT(shot.height(), 300);

  std::string log = ReadText(dir.path() / "base" / "Morvelandium Data" / "Trading 2" / "logs" / "Events.txt");
  EXPECT_NE(log.find(" 1 Program Started: Version 3.0.0\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" 1 Program Ended. Exit Code:\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace mv
