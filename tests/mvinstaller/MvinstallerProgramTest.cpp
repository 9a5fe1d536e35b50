// mvinstaller run as a child process, from a copy in a program folder the test makes, on a data
// folder of the test's: signed update zips made here (Python's zipfile, signatures by libsodium
// with a key the test writes into Common.ini), the folders read back afterwards.
#include <fcntl.h>
#include <signal.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shell/ProgramUpdate.h"
#include "support/TestSeams.h"

// Used by StartProcess only when it is given an empty environment, which is the case for the
// Python zip run in MakeUpdate.
extern char** environ;

namespace mv {
namespace {

namespace fs = std::filesystem;

// A missing file reads as an empty string; the tests use this both for absent files and for error
// text.
std::string InstallerReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void InstallerWriteFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// exitCode stays -1 when the child could not be started or did not exit normally. errorText holds
// its whole standard error.
struct InstallerRun {
  int exitCode = -1;
  std::string errorText;
};

class MvinstallerProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test makes a fresh key pair. The public key is written in hex into Common.ini, and the
    // hex buffer has room for the terminating NUL that sodium_bin2hex writes.
    ASSERT_GE(sodium_init(), 0);
    crypto_sign_keypair(publicKey_, secretKey_);
    char hex[2 * crypto_sign_PUBLICKEYBYTES + 1];
    sodium_bin2hex(hex, sizeof hex, publicKey_, sizeof publicKey_);
    prog_ = root_.str() + "prog/";
    base_ = root_.str() + "data/Morvelandium Data/";
    common_ = base_ + "Common/";
    updates_ = common_ + "Updates/";
    fs::create_directories(prog_);
    fs::copy_file(MV_INSTALLER_PROGRAM, prog_ + "mvinstaller");
    // version.txt ("old") and obsolete.txt are the program-folder files that the scripts replace
    // or delete. Tests check them to see whether an update reached the real program folder.
    InstallerWriteFile(prog_ + "version.txt", "old");
    InstallerWriteFile(prog_ + "obsolete.txt", "obsolete");
    InstallerWriteFile(common_ + "Common.ini", std::string("[Morvelandium]\nUpdatePublicKey=") + hex + "\n");
    // Status=1 makes the installer act on the update folder. Tests that run the installer again
    // rewrite this file, because a run removes the whole folder.
    InstallerWriteFile(updates_ + "status.ini", "[Main]\nStatus=1\n");
    fs::create_directories(root_.str() + "run");
    // Owner-only permissions on the folder given as XDG_RUNTIME_DIR.
    fs::permissions(root_.str() + "run", fs::perms::owner_all);
  }

  // Zips the entries (name -> content) into the update folder and signs the zip.
  void MakeUpdate(const std::string& name, const std::map<std::string, std::string>& entries, bool sign = true) {
    // Each entry's content goes to a numbered staging file, so the name inside the zip is free,
    // including names such as "../../escaped.txt" that could not be written as plain files.
    const fs::path staging = root_.path() / "zipping";
    fs::remove_all(staging);
    // The Python script takes the zip path, then pairs of (name in zip, file on disk); z.write
    // stores each file under its given name.
    std::vector<std::string> args = {"/usr/bin/python3", "-c",
                                     "import sys, zipfile\n"
                                     "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                     "    for i in range(2, len(sys.argv), 2):\n"
                                     "        z.write(sys.argv[i + 1], sys.argv[i])\n",
                                     updates_ + name};
    int index = 0;
    for (const auto& [entry, content] : entries) {
      const std::string file = (staging / std::to_string(index++)).string();
      InstallerWriteFile(file, content);
      args.push_back(entry);
      args.push_back(file);
    }
    // An empty environment means the child inherits the test's own, which python3 needs.
    ASSERT_EQ(Spawn(args, {}, nullptr), 0);
    // With sign false the zip has no .sig file. The tampering cases add or replace the signature
    // afterwards.
    if (sign) SignFile(updates_ + name, secretKey_);
  }

  // The detached signature covers the zip's full bytes and is written raw, crypto_sign_BYTES long,
  // as "<zip>.sig".
  static void SignFile(const std::string& path, const unsigned char* secretKey) {
    const std::string content = InstallerReadFile(path);
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(content.data()), content.size(),
                         secretKey);
    InstallerWriteFile(path + ".sig", std::string(reinterpret_cast<char*>(signature), sizeof signature));
  }

  std::vector<std::string> Environment() const {
    // A minimal environment: the installer sees only the test's data, runtime and home folders,
    // and a PATH that lets the "run" command find /bin/sh.
    std::vector<std::string> env = {"XDG_DATA_HOME=" + root_.str() + "data", "XDG_RUNTIME_DIR=" + root_.str() + "run",
                                    "HOME=" + root_.str() + "home", "PATH=/usr/bin:/bin"};
    return env;
  }

  // Starts the program; its standard error goes to a file. The child's id, or -1.
  pid_t Start(const std::vector<std::string>& args, const std::string& errorFile) const {
    return StartProcess(args, Environment(), errorFile);
  }

  static pid_t StartProcess(const std::vector<std::string>& args, const std::vector<std::string>& env,
                            const std::string& errorFile) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!errorFile.empty()) {
      // Standard error is reopened on the named file in the child, truncated each time. With no
      // file name, the child keeps the parent's standard error.
      posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    // posix_spawn takes non-const char pointers, so it is given copies whose data() is writable;
    // the copies live until the spawn returns.
    std::vector<std::string> argsCopy = args, envCopy = env;
    std::vector<char*> argv, envp;
    for (std::string& a : argsCopy) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : envCopy) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    // Only an empty env falls back to the parent's environ. Start always passes the Environment()
    // list.
    const int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.empty() ? environ : envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return started == 0 ? pid : -1;
  }

  // Retries the wait while a signal interrupts it. A child killed by a signal gives -1, which the
  // killed-upgrade test relies on.
  static int Wait(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  int Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, std::string* errorText) const {
    // Every run shares this file and truncates it, so errorText holds only the latest run's
    // output.
    const std::string errorFile = root_.str() + "stderr.txt";
    const pid_t pid = StartProcess(args, env, errorFile);
    if (pid < 0) return -1;
    const int code = Wait(pid);
    if (errorText) *errorText = InstallerReadFile(errorFile);
    return code;
  }

  InstallerRun RunInstaller(const std::vector<std::string>& arguments) const {
    std::vector<std::string> args = {prog_ + "mvinstaller"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    InstallerRun run;
    run.exitCode = Spawn(args, Environment(), &run.errorText);
    return run;
  }

  // root_.str() ends in a separator, since names are appended to it directly.
  test::TempDir root_;
  unsigned char publicKey_[crypto_sign_PUBLICKEYBYTES];
  unsigned char secretKey_[crypto_sign_SECRETKEYBYTES];
  std::string prog_, base_, common_, updates_;
};

TEST_F(MvinstallerProgramTest, WithoutTheLaunchCodeNothingIsTouched) {
  MakeUpdate("mvupdate0709001.zip", {{"mvscript0709001.dat", "delete [programdir]version.txt\n"}});
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, {"12345"}, {std::string("x") + kUpgradeLaunchCode}}) {
    const InstallerRun run = RunInstaller(arguments);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.errorText, "");
  }
  EXPECT_TRUE(fs::exists(updates_ + "mvupdate0709001.zip"));
  EXPECT_EQ(InstallerReadFile(prog_ + "version.txt"), "old");
}

TEST_F(MvinstallerProgramTest, ASignedUpdateWithEveryCommandAppliesFully) {
  InstallerWriteFile(base_ + "Old/inner/file.txt", "old data");
  // One update using every script command, with CRLF line endings.
  MakeUpdate("mvupdate0709001.zip",
             {{"mvscript0709001.dat",
               "replace [downloaddir]version.txt,[programdir]version.txt\r\n"
               "copy [downloaddir]libdata.so,[programdir]libdata.so\r\n"
               "copy [downloaddir]version.txt,[programdir]obsolete.txt\r\n"
               "mkdir [basedir]Main/new/folder\r\n"
               "removedir [basedir]Old\r\n"
               "delete [programdir]obsolete.txt\r\n"
               "sleep 1\r\n"
               "run /bin/sh -c \"echo ran > '[basedir]ran.txt'\"\r\n"
               "register [programdir]libdata.so\r\n"
               "ask Apply the update now?\r\n"
               "msg The update is in place.;Update\r\n"},
              {"version.txt", "new"},
              {"libdata.so", "library"}});
  const InstallerRun run = RunInstaller({std::string(kUpgradeLaunchCode) + ",more"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(InstallerReadFile(prog_ + "version.txt"), "new");
  EXPECT_EQ(InstallerReadFile(prog_ + "libdata.so"), "library");
  EXPECT_FALSE(fs::exists(prog_ + "obsolete.txt"));
  EXPECT_TRUE(fs::exists(prog_ + "mvinstaller"));
  EXPECT_TRUE(fs::is_directory(base_ + "Main/new/folder"));
  EXPECT_FALSE(fs::exists(base_ + "Old"));
  EXPECT_EQ(InstallerReadFile(base_ + "ran.txt"), "ran\n");
  // "register" records the library as a Library= line in Common's plugins.ini.
  EXPECT_NE(InstallerReadFile(common_ + "plugins.ini").find("Library=" + prog_ + "libdata.so"), std::string::npos);
  EXPECT_FALSE(fs::exists(updates_)) << "the update folder is removed";
  EXPECT_FALSE(fs::exists(root_.str() + "prog.upgrading"));
  // ask, msg and the final result all reach standard error in order. In "msg" the text before ';'
  // is the message and the text after it is the title. The digits 0709001 in the file name give
  // version 7.9.1.
  EXPECT_EQ(run.errorText,
            "Confirmation: Apply the update now?\n"
            "Update: The update is in place.\n"
            "Successful Upgrade: Congratuations! The upgrade to version 7.9.1 was successful. You may now restart "
            "Morvelandium.\n");
}

TEST_F(MvinstallerProgramTest, UpdatesApplyInNameOrderAndCapitalNamesAreNoUpdates) {
  // 0709002 is made first, yet 0709001 is applied first, so version.txt ends as "second". The
  // upper-case name is ignored, not refused, and the message names the last version applied.
  MakeUpdate("mvupdate0709002.zip", {{"mvscript0709002.dat", "replace [downloaddir]v.txt,[programdir]version.txt\n"},
                                     {"v.txt", "second"}});
  MakeUpdate("mvupdate0709001.zip", {{"mvscript0709001.dat", "replace [downloaddir]v.txt,[programdir]version.txt\n"
                                                             "copy [downloaddir]v.txt,[programdir]first.txt\n"},
                                     {"v.txt", "first"}});
  InstallerWriteFile(updates_ + "MVUPDATE0709009.zip", "not an update at all");
  const InstallerRun run = RunInstaller({kUpgradeLaunchCode});
  EXPECT_EQ(InstallerReadFile(prog_ + "version.txt"), "second");
  EXPECT_EQ(InstallerReadFile(prog_ + "first.txt"), "first");
  EXPECT_EQ(run.errorText,
            "Successful Upgrade: Congratuations! The upgrade to version 7.9.2 was successful. You may now restart "
            "Morvelandium.\n");
}

TEST_F(MvinstallerProgramTest, AnUpdateWithoutAValidSignatureIsRefusedBeforeItIsOpened) {
  unsigned char otherPublic[crypto_sign_PUBLICKEYBYTES], otherSecret[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(otherPublic, otherSecret);
  const std::string script = "replace [downloaddir]v.txt,[programdir]version.txt\n";
  const std::vector<std::string> cases = {"unsigned", "altered", "other key", "not a zip"};
  for (const std::string& kind : cases) {
    // Reset on each pass, because a refused run also removes the update folder.
    InstallerWriteFile(updates_ + "status.ini", "[Main]\nStatus=1\n");
    if (kind == "not a zip") {
      InstallerWriteFile(updates_ + "mvupdate0709001.zip", "garbage that no zip reader opens");
    } else {
      MakeUpdate("mvupdate0709001.zip", {{"mvscript0709001.dat", script}, {"v.txt", "new"}}, kind == "altered");
    }
    // "altered" was signed by MakeUpdate; appending one byte breaks the signature. "other key" was
    // left unsigned and is signed here with a key not in Common.ini. "not a zip" has no signature
    // at all.
    if (kind == "altered") std::ofstream(updates_ + "mvupdate0709001.zip", std::ios::app) << "x";
    if (kind == "other key") SignFile(updates_ + "mvupdate0709001.zip", otherSecret);
    const InstallerRun run = RunInstaller({kUpgradeLaunchCode});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.errorText,
              "Upgrade Failed: The Morvelandium upgrade failed with the following message: The upgrade file "
              "mvupdate0709001.zip does not carry a valid signature of the maker.\n")
        << kind;
    EXPECT_EQ(InstallerReadFile(prog_ + "version.txt"), "old") << kind;
    EXPECT_FALSE(fs::exists(updates_)) << kind;
  }
}

// The first update fails on its third line. Its earlier replace and delete must not show in the
// program folder, and the second update must not run.
TEST_F(MvinstallerProgramTest, AScriptThatFailsMidwayLeavesTheProgramFolderWholeAndStopsLaterUpdates) {
  InstallerWriteFile(root_.str() + "outside.txt", "outside");
  MakeUpdate("mvupdate0709001.zip", {{"mvscript0709001.dat", "replace [downloaddir]v.txt,[programdir]version.txt\n"
                                                             "delete [programdir]obsolete.txt\n"
                                                             "delete " + root_.str() + "outside.txt\n"},
                                     {"v.txt", "new"}});
  MakeUpdate("mvupdate0709002.zip",
             {{"mvscript0709002.dat", "copy [downloaddir]v.txt,[programdir]later.txt\n"}, {"v.txt", "later"}});
  const InstallerRun run = RunInstaller({kUpgradeLaunchCode});
  EXPECT_EQ(run.errorText,
            "Upgrade Failed: The Morvelandium upgrade failed with the following message: The upgrade script names a "
            "path outside the program and data folders: " + root_.str() + "outside.txt\n");
  EXPECT_EQ(InstallerReadFile(prog_ + "version.txt"), "old");
  EXPECT_EQ(InstallerReadFile(prog_ + "obsolete.txt"), "obsolete");
  EXPECT_FALSE(fs::exists(prog_ + "later.txt"));
  EXPECT_EQ(InstallerReadFile(root_.str() + "outside.txt"), "outside");
  EXPECT_FALSE(fs::exists(root_.str() + "prog.upgrading"));
  EXPECT_FALSE(fs::exists(updates_));
}

TEST_F(MvinstallerProgramTest, ZipEntriesLeavingTheFolderAreRefused) {
  MakeUpdate("mvupdate0709001.zip",
             {{"mvscript0709001.dat", "replace [downloaddir]v.txt,[programdir]version.txt\n"},
              {"v.txt", "new"},
              {"../../escaped.txt", "escaped"}});
  // The entry escaping the folder makes the extraction fail. The whole temporary root is searched
  // afterwards to prove no file was written anywhere.
  const InstallerRun run = RunInstaller({kUpgradeLaunchCode});
  EXPECT_EQ(run.errorText,
            "Upgrade Failed: The Morvelandium upgrade failed with the following message: Unable to extract upgrade "
            "file.\n");
  EXPECT_EQ(InstallerReadFile(prog_ + "version.txt"), "old");
  for (const auto& entry : fs::recursive_directory_iterator(root_.path())) {
    EXPECT_NE(entry.path().filename(), "escaped.txt") << entry.path();
  }
}

TEST_F(MvinstallerProgramTest, StatusAndEmptyUpdateFolder) {
  // Status 0: the folder goes, nothing is shown.
  MakeUpdate("mvupdate0709001.zip", {{"mvscript0709001.dat", "delete [programdir]version.txt\n"}});
  // With Status=0 the update folder is removed and nothing is applied or shown.
  InstallerWriteFile(updates_ + "status.ini", "[Main]\nStatus=0\n");
  InstallerRun run = RunInstaller({kUpgradeLaunchCode});
  EXPECT_EQ(run.errorText, "");
  EXPECT_FALSE(fs::exists(updates_));
  EXPECT_EQ(InstallerReadFile(prog_ + "version.txt"), "old");
  // Status 1 and no update file.
  InstallerWriteFile(updates_ + "status.ini", "[Main]\nStatus=1\n");
  // Status=1 with no zip gives the general success text, which names no version.
  run = RunInstaller({kUpgradeLaunchCode});
  EXPECT_EQ(run.errorText,
            "Successful Upgrade: Congratulations! The upgrade was successful. You may now restart Morvelandium.\n");
  EXPECT_FALSE(fs::exists(updates_));
}

TEST_F(MvinstallerProgramTest, AKilledUpgradeLeavesAProgramFolderThatStillStarts) {
  MakeUpdate("mvupdate0709001.zip", {{"mvscript0709001.dat", "replace [downloaddir]v.txt,[programdir]version.txt\n"
                                                             "delete [programdir]mvinstaller\n"
                                                             "sleep 600000\n"},
                                     {"v.txt", "new"}});
  // Runs in the background so the test can kill the installer during its long sleep.
  const pid_t pid = Start({prog_ + "mvinstaller", kUpgradeLaunchCode}, root_.str() + "killed.txt");
  ASSERT_GT(pid, 0);
  // Killed once the script has changed the copy it works on.
  const std::string staged = root_.str() + "prog.upgrading/";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Polls every 5 ms, for up to 60 s, until the staged copy in prog.upgrading shows both script
  // changes. The ASSERT after the loop catches a timeout.
  while (!(InstallerReadFile(staged + "version.txt") == "new" && !fs::exists(staged + "mvinstaller")) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(InstallerReadFile(staged + "version.txt"), "new");
  kill(pid, SIGKILL);
  Wait(pid);
  // The kill came after the staged copy changed, yet the real program folder is untouched.
  EXPECT_EQ(InstallerReadFile(prog_ + "version.txt"), "old");
  EXPECT_EQ(InstallerReadFile(prog_ + "obsolete.txt"), "obsolete");
  // Without the launch code the installer only starts and exits; the zip is still waiting in the
  // update folder.
  const InstallerRun started = RunInstaller({});
  EXPECT_EQ(started.exitCode, 0) << "the program in the folder still starts";
  EXPECT_TRUE(fs::exists(updates_ + "mvupdate0709001.zip")) << "the update waits to be applied again";
}

// Every file and folder below a folder, with the files' contents.
std::map<std::string, std::string> TreeBelow(const fs::path& folder) {
  // Keys are paths relative to the folder, and folders are marked "(folder)", so two trees compare
  // entry by entry.
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).string();
    tree[name] = entry.is_directory() ? "(folder)" : InstallerReadFile(entry.path());
  }
  return tree;
}

// Every change the failed script made in the data folder must be undone: files planted, replaced,
// made or deleted, the removed folder, and the plugins.ini entry.
TEST_F(MvinstallerProgramTest, AFailedScriptPutsBackWhatItChangedInTheDataFolderAndLogsAProgramThatFailed) {
  InstallerWriteFile(base_ + "Main/settings.txt", "the trader's settings");
  InstallerWriteFile(base_ + "Old/inner/file.txt", "old data");
  InstallerWriteFile(base_ + "gone.txt", "still wanted");
  InstallerWriteFile(common_ + "plugins.ini", "[DataAccess]\nLibrary=/old/lib.so\n");
  InstallerWriteFile(root_.str() + "outside.txt", "outside");
  const auto before = TreeBelow(base_);
  // The same file is replaced twice, so putting it back must give the content from before the
  // first replace.
  MakeUpdate("mvupdate0709001.zip",
             {{"mvscript0709001.dat",
               "copy [downloaddir]p.txt,[basedir]planted_by_failed_update.txt\n"
               "replace [downloaddir]p.txt,[basedir]Main/settings.txt\n"
               "replace [downloaddir]p.txt,[basedir]Main/settings.txt\n"
               "mkdir [basedir]made/deep/er\n"
               "copy [downloaddir]p.txt,[basedir]made/deep/file.txt\n"
               "removedir [basedir]Old\n"
               "delete [basedir]gone.txt\n"
               "copy [downloaddir]lib.so,[programdir]lib.so\n"
               "register [programdir]lib.so\n"
               "run /bin/sh -c \"exit 3\"\n"
               "delete " + root_.str() + "outside.txt\n"},
              {"p.txt", "planted"},
              {"lib.so", "library"}});
  const InstallerRun run = RunInstaller({kUpgradeLaunchCode});
  // The run's exit status 3 is reported, and the later path outside both folders ends the upgrade
  // as failed.
  EXPECT_NE(run.errorText.find("The program run by the upgrade script ended with exit status 3: /bin/sh -c \"exit 3\"\n"),
            std::string::npos)
      << run.errorText;
  EXPECT_NE(run.errorText.find("Upgrade Failed: The Morvelandium upgrade failed with the following message: The upgrade "
                               "script names a path outside the program and data folders: "),
            std::string::npos)
      << run.errorText;
  // The data folder as it was (the update folder is removed in any case).
  auto after = TreeBelow(base_);
  auto expected = before;
  // Common/Updates is dropped from both trees, because the update folder is removed whether the
  // script succeeds or not.
  for (auto* tree : {&after, &expected}) {
    for (auto it = tree->begin(); it != tree->end();) {
      it = it->first.starts_with("Common/Updates") ? tree->erase(it) : std::next(it);
    }
  }
  EXPECT_EQ(after, expected);
  EXPECT_EQ(InstallerReadFile(prog_ + "version.txt"), "old");
}

TEST_F(MvinstallerProgramTest, AnUpdateNoNewerThanTheInstalledVersionIsRefused) {
  // Older than this program's own version (3.0.0).
  MakeUpdate("mvupdate0200001.zip",
             {{"mvscript0200001.dat", "replace [downloaddir]v.txt,[programdir]version.txt\n"}, {"v.txt", "older"}});
  InstallerRun run = RunInstaller({kUpgradeLaunchCode});
  EXPECT_EQ(run.errorText,
            "Upgrade Failed: The Morvelandium upgrade failed with the following message: The upgrade file "
            "mvupdate0200001.zip is not newer than the installed version 3.0.0.\n");
  EXPECT_EQ(InstallerReadFile(prog_ + "version.txt"), "old");

  // Version 7.9.2 applied; then 7.9.1 and 7.9.2 offered again, and 7.9.1 under the name of 7.9.5.
  InstallerWriteFile(updates_ + "status.ini", "[Main]\nStatus=1\n");
  // After 7.9.2 is applied, the same version, an older one, and a zip whose script carries other
  // digits than its own name must each be refused, leaving version.txt at "7.9.2".
  MakeUpdate("mvupdate0709002.zip",
             {{"mvscript0709002.dat", "replace [downloaddir]v.txt,[programdir]version.txt\n"}, {"v.txt", "7.9.2"}});
  run = RunInstaller({kUpgradeLaunchCode});
  ASSERT_EQ(InstallerReadFile(prog_ + "version.txt"), "7.9.2") << run.errorText;
  struct Case {
    std::string file, version, text;
  };
  // The third case: the zip named 0709005 holds only mvscript0709001.dat, so no script matching
  // the file name is found.
  const Case cases[] = {
      {"mvupdate0709001.zip", "0709001", "The upgrade file mvupdate0709001.zip is not newer than the installed version 7.9.2."},
      {"mvupdate0709002.zip", "0709002", "The upgrade file mvupdate0709002.zip is not newer than the installed version 7.9.2."},
      {"mvupdate0709005.zip", "0709001", "Unable to open upgrade script."},
  };
  for (const Case& c : cases) {
    InstallerWriteFile(updates_ + "status.ini", "[Main]\nStatus=1\n");
    MakeUpdate(c.file, {{"mvscript" + c.version + ".dat", "replace [downloaddir]v.txt,[programdir]version.txt\n"},
                        {"v.txt", "replayed"}});
    run = RunInstaller({kUpgradeLaunchCode});
    EXPECT_EQ(run.errorText, "Upgrade Failed: The Morvelandium upgrade failed with the following message: " + c.text + "\n")
        << c.file;
    EXPECT_EQ(InstallerReadFile(prog_ + "version.txt"), "7.9.2") << c.file;
  }
}

}  // namespace
}  // namespace mv
