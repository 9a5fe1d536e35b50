// The program's entry without windows: the template of new installations, the choice of the
// installation, the instance locks between real processes and the waiting update.
#include <gtest/gtest.h>
#include <signal.h>
#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <thread>

#include "core/AppState.h"
#include "core/Folders.h"
#include "core/MessageBox.h"
#include "shell/InstanceLock.h"
#include "shell/ProgramEntry.h"
#include "shell/ProgramUpdate.h"
#include "support/InstallationBase.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty string, which
// StartedWith returns when the upgrade program never ran.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

using test::MakeTestDataFolder;
using test::WriteTestFile;

// The tests use the base_ installations folder and the runtime_ session folder that the
// installation base provides, and each test has its own event capture.
class ProgramEntry : public test::InstallationBase {
 protected:
  test::EventCapture events_;
};

// Starts from a common folder without a template: HasBaseData is 0 before EnsureBaseData and 1
// after it has built BaseData with the four listed tables.
TEST_F(ProgramEntry, ANewUserGetsTheTemplateMadeFromTheEmptyTables) {
  ASSERT_EQ(HasBaseData(), 0);
  // The program's start is under way while the template is made, and stays so.
  StartupInProgress = 1;
  ASSERT_EQ(EnsureBaseData(), 0);
  EXPECT_EQ(StartupInProgress.load(), 1);
  StartupInProgress = 0;
  EXPECT_EQ(HasBaseData(), 1);
  EXPECT_EQ(IsDataFolder(GetCommonFolder() + "BaseData/"), 1);
  for (const char* table : {"system/cfg.dbf", "prices/sym.dbf", "results/Default/que.dbf", "results/Default/itr.dbf"}) {
    EXPECT_TRUE(fs::exists(GetCommonFolder() + "BaseData/" + table)) << table;
  }
  // Nothing of the build is left beside it, and the program's own installation is untouched.
  for (const auto& entry : fs::directory_iterator(GetCommonFolder())) {
    // Every entry of the common folder is searched for the text "BaseData.new", so a leftover
    // build folder with any suffix fails the test.
    EXPECT_EQ(entry.path().filename().string().find("BaseData.new"), std::string::npos);
  }
  EXPECT_EQ(InstallationName, "Main");
  // The template lives only in the common folder; the Main installation gets no system folder from
  // it and stays the chosen one.
  EXPECT_FALSE(fs::exists(base_ + "Main/system"));

  // A template that lost its tables is left for "Missing Data" to report.
  fs::remove(GetCommonFolder() + "BaseData/system/cfg.dbf");
  // With one table gone, EnsureBaseData still returns 0 and does not rebuild, while HasBaseData
  // reports 0 because the folder is incomplete.
  EXPECT_EQ(EnsureBaseData(), 0);
  EXPECT_EQ(HasBaseData(), 0);
  EXPECT_EQ(MissingDataText("/b/"),
            "The necessary Morvelandium Data could not be found at the path below. If you are unable to restore the "
            "data at this location, you may need to reinstall Morvelandium.\n\n/b/");
}

TEST_F(ProgramEntry, TheInstallationComesFromTheCommandLineTheDefaultOrMain) {
  // The words are joined with one blank and the surrounding quotes dropped, so {"\"Trading",
  // "2\""} gives "Trading 2"; no words give an empty name.
  EXPECT_EQ(CommandLineInstallationName({"\"Trading", "2\""}), "Trading 2");
  EXPECT_EQ(CommandLineInstallationName({}), "");

  MakeTestDataFolder(base_ + "Main");
  MakeTestDataFolder(base_ + "Trading 2");
  WriteTestFile(base_ + "Half/system/cfg.dbf");
  // Each row sets the DefaultInstall and MultipleInstances values and gives the expected name and
  // whether the user must still be asked. A stored default of 29 characters is cut to its first
  // 25, "Trading 2 and a name too ", which names no folder and so is asked for.
  const struct {
    const char* commandLine;
    const char* defaultInstall;
    const char* multiple;
    const char* name;
    bool select;
  } cases[] = {
      {"", "", "", "Main", false},
      {"", "Trading 2", "", "Trading 2", false},
      {"", "", "1", "Main", true},  // asks at every start
      {"Trading 2", "", "1", "Trading 2", false},  // a named installation is not asked for
      {"Half", "", "", "Half", true},  // system/cfg.dbf without Morvelandium.ini
      {"Nowhere", "", "", "Nowhere", true},
      {"", "Trading 2 and a name too long", "", "Trading 2 and a name too ", true},
      {"", "../up", "", "../up", true},  // a stored default that names no folder is chosen anew
  };
  for (const auto& c : cases) {
    // Both values are written in every row, an empty string included, so no row inherits the
    // previous row's setting.
    EXPECT_EQ(WriteCommonIniValue("Morvelandium", "DefaultInstall", c.defaultInstall), 0);
    EXPECT_EQ(WriteCommonIniValue("Morvelandium", "MultipleInstances", c.multiple), 0);
    InstallationChoice choice;
    ASSERT_TRUE(ChooseInstallation(c.commandLine, &choice).Passed()) << c.commandLine;
    EXPECT_EQ(choice.name, c.name) << c.commandLine << "|" << c.defaultInstall;
    EXPECT_EQ(choice.select, c.select) << c.commandLine << "|" << c.defaultInstall;
  }
  // Names given on the command line are refused outright, not corrected: a parent step, a slash,
  // the reserved "Common", and a name of 26 characters, one more than the 25 a stored default is
  // cut to.
  for (const char* refused : {"../Main", "a/b", "Common", "twenty-six characters long"}) {
    InstallationChoice choice;
    EXPECT_FALSE(ChooseInstallation(refused, &choice).Passed()) << refused;
  }
}

// A child process that runs `take` and, when it took its lock, holds it until it is killed.
pid_t HoldInChild(const std::function<bool()>& take) {
  // The pipe makes the parent wait until the child has tried its lock, so the parent's checks
  // never run before the lock exists.
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    // The child writes 'y' or 'n' and then pauses for ever, so it never returns into the test
    // runner and whatever it holds lasts until the parent kills it.
    const char result = take() ? 'y' : 'n';
    [[maybe_unused]] ssize_t n = ::write(ready[1], &result, 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char result = 0;
  // If the child dies before writing, read returns without a byte and result stays 0, which also
  // gives -1.
  [[maybe_unused]] ssize_t n = ::read(ready[0], &result, 1);
  ::close(ready[0]);
  return result == 'y' ? pid : -1;
}

// A child process that holds the locks of an installation as the program does.
pid_t HoldLocksInChild(const std::string& installation) {
  return HoldInChild([&] { return TakeInstanceLocks(installation) == 0; });
}

TEST_F(ProgramEntry, OneCopyPerInstallationAndAKilledCopyLeavesNoLockBehind) {
  GetBaseDataFolder();  // computed before the fork
  EXPECT_EQ(AnyCopyRuns(), 0);
  const pid_t child = HoldLocksInChild("Main");
  ASSERT_GT(child, 0);
  EXPECT_EQ(AnyCopyRuns(), 1);
  EXPECT_EQ(IsInstallationInUse("Main"), 1);
  EXPECT_EQ(IsInstallationInUse("Other"), 0);
  // TakeInstanceLocks returns 1 while another process holds the installation.
  EXPECT_EQ(TakeInstanceLocks("Main"), 1);
  // Another installation runs beside it.
  EXPECT_EQ(TakeInstanceLocks("Other"), 0);
  // The check also reports an installation this process holds itself, until ReleaseInstanceLocks
  // frees it.
  EXPECT_EQ(IsInstallationInUse("Other"), 1);
  ReleaseInstanceLocks();
  EXPECT_EQ(IsInstallationInUse("Other"), 0);

  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // Once the child is killed and reaped, every check reports free and this process takes Main at
  // once, with no cleanup step in between.
  EXPECT_EQ(AnyCopyRuns(), 0);
  EXPECT_EQ(IsInstallationInUse("Main"), 0);
  EXPECT_EQ(TakeInstanceLocks("Main"), 0);
  // The lock folder is the Morvelandium folder under the session's runtime folder, and that folder
  // is open to its owner alone: read, write and search for the owner, nothing for group or others.
  EXPECT_EQ(InstanceLockFolder().rfind(runtime_.str() + "Morvelandium/", 0), 0u) << InstanceLockFolder();
  EXPECT_EQ(fs::status(runtime_.str() + "Morvelandium").permissions() & fs::perms::all, fs::perms::owner_all);
  // Even with a 25-character name the socket path stays under 108 bytes, the size of a Unix socket
  // path on Linux.
  EXPECT_LT(InstanceSocketPath(std::string(25, 'n')).size(), 108u);
}

TEST_F(ProgramEntry, TheDataFolderLockIsSeenWhateverTheSessionVariablesAndSaysWhoHoldsIt) {
  const std::string main = GetBaseDataFolder() + "Main/";
  const pid_t program = HoldLocksInChild("Main");
  ASSERT_GT(program, 0);
  // A caller without the program's session (cron, sudo, ssh) still finds it.
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(IsInstallationInUse("Main"), 1);
  FolderLockHolder holder = FolderLockHolder::None;
  // LockDataFolder returns -1 while the folder is held and reports through its last argument which
  // kind of process holds it.
  EXPECT_EQ(LockDataFolder(main, FolderLockHolder::Kitloader, &holder), -1);
  EXPECT_EQ(holder, FolderLockHolder::Program);
  setenv("XDG_RUNTIME_DIR", runtime_.str().c_str(), 1);
  ::kill(program, SIGKILL);
  ::waitpid(program, nullptr, 0);
  EXPECT_EQ(DataFolderLockHolder(main), FolderLockHolder::None);

  // This child takes only the data folder lock, as Kitloader, and counts as holding it when
  // LockDataFolder returns 0 or more.
  const pid_t kitloader = HoldInChild([&] { return LockDataFolder(main, FolderLockHolder::Kitloader) >= 0; });
  ASSERT_GT(kitloader, 0);
  EXPECT_EQ(DataFolderLockHolder(main), FolderLockHolder::Kitloader);
  // The Kitloader's data folder lock alone makes the installation count as in use, and
  // TakeInstanceLocks refuses with 1 and names the Kitloader as holder.
  EXPECT_EQ(IsInstallationInUse("Main"), 1);
  holder = FolderLockHolder::None;
  EXPECT_EQ(TakeInstanceLocks("Main", &holder), 1);
  EXPECT_EQ(holder, FolderLockHolder::Kitloader);
  EXPECT_EQ(FolderLockHolderName(holder), std::string("Kitloader"));
  ::kill(kitloader, SIGKILL);
  ::waitpid(kitloader, nullptr, 0);
  EXPECT_EQ(TakeInstanceLocks("Main", &holder), 0);
  // Released so that no lock of this process outlasts the test.
  ReleaseInstanceLocks();
}

class ProgramUpdate : public ProgramEntry {
 protected:
  void SetUp() override {
    ProgramEntry::SetUp();
    // sodium_init returns 0, or 1 when already initialised, and -1 on failure.
    ASSERT_GE(sodium_init(), 0);
    // Each test signs with its own fresh key pair; keyHex_ is the public key in hex, two digits
    // per byte plus the buffer's terminating null, and is what the tests store as UpdatePublicKey.
    crypto_sign_keypair(publicKey_, secretKey_);
    char hex[2 * crypto_sign_PUBLICKEYBYTES + 1];
    sodium_bin2hex(hex, sizeof hex, publicKey_, sizeof publicKey_);
    keyHex_ = hex;
    updates_ = GetCommonFolder() + "Updates/";
    // The upgrade program writes down how it was started.
    const std::string installer = GetProgramFolder() + "mvinstaller";
    // The script writes its arguments and a newline into started.txt, and mode 0755 lets it be
    // run.
    WriteTestFile(installer, "#!/bin/sh\necho \"$@\" > \"" + GetProgramFolder() + "started.txt\"\n");
    fs::permissions(installer, fs::perms(0755));
  }
  // Marks an update as waiting with Status=1 and writes the file; when signed, a detached
  // signature over exactly `content` is written beside it as raw bytes, under the name plus
  // ".sig".
  void WriteUpdate(const std::string& name, const std::string& content, bool sign) {
    WriteTestFile(updates_ + "status.ini", "[Main]\nStatus=1\n");
    WriteTestFile(updates_ + name, content);
    if (sign) {
      unsigned char signature[crypto_sign_BYTES];
      crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(content.data()), content.size(),
                           secretKey_);
      WriteTestFile(updates_ + name + ".sig", std::string(reinterpret_cast<char*>(signature), sizeof signature));
    }
  }
  // Polls for started.txt up to 200 times at 10 ms, about two seconds, then waits 50 ms more
  // because the shell creates the file for the redirect before echo writes into it.
  std::string StartedWith() {
    for (int i = 0; i < 200 && !fs::exists(GetProgramFolder() + "started.txt"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return Read(GetProgramFolder() + "started.txt");
  }
  unsigned char publicKey_[crypto_sign_PUBLICKEYBYTES];
  unsigned char secretKey_[crypto_sign_SECRETKEYBYTES];
  std::string keyHex_;
  std::string updates_;
};

// A waiting update needs both Status=1 in the Main section of status.ini and a file named like
// mvupdate7.zip in lower case; Status=0 withdraws it even with the file present.
TEST_F(ProgramUpdate, AnUpdateWaitsOnlyWithAStatusAndAnMvupdateZip) {
  EXPECT_EQ(HasPendingUpdate(), 0);
  WriteTestFile(updates_ + "status.ini", "[Main]\nStatus=1\n");
  EXPECT_EQ(HasPendingUpdate(), 0);
  WriteTestFile(updates_ + "MVUPDATE7.zip");  // compared with case
  WriteTestFile(updates_ + "other.zip");
  EXPECT_EQ(HasPendingUpdate(), 0);
  WriteTestFile(updates_ + "mvupdate7.zip");
  EXPECT_EQ(HasPendingUpdate(), 1);
  WriteTestFile(updates_ + "status.ini", "[Main]\nStatus=0\n");
  EXPECT_EQ(HasPendingUpdate(), 0);
}

TEST_F(ProgramUpdate, ASignedUpdateStartsTheUpgradeProgramWithItsLaunchCode) {
  WriteUpdate("mvupdate301.zip", "update bytes", true);
  EXPECT_EQ(WriteCommonIniValue("Morvelandium", "UpdatePublicKey", keyHex_), 0);
  test::RecordingMessageBox boxes;
  boxes.Answer(IDOK);
  // With OK pressed, OfferPendingUpdate returns 1 after starting the upgrade program.
  EXPECT_EQ(OfferPendingUpdate(), 1);
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].title, "Installing Update");
  EXPECT_EQ(boxes.Boxes()[0].text, "Morvelandium will now close as a program update is installed.");
  EXPECT_EQ(boxes.Boxes()[0].flags, MB_OKCANCEL | MB_ICONINFORMATION);
  // The upgrade program gets the launch code as its only argument; the newline is echo's.
  EXPECT_EQ(StartedWith(), std::string(kUpgradeLaunchCode) + "\n");
  EXPECT_TRUE(fs::exists(updates_ + "mvupdate301.zip"));
}

TEST_F(ProgramUpdate, AnUpdateThatDoesNotVerifyOrIsCancelledIsRemovedAndTheStartGoesOn) {
  const std::string upgradeError =
      "Morvelandium could not properly launch the upgrade program. To complete the upgrade, please download and run "
      "a manual upgrade from the Morvelandium website.";
  // Each row breaks verification in another way: no public key stored, no signature file, or
  // update bytes that no longer match their signature.
  const struct {
    const char* what;
    bool sign;
    bool setKey;
    std::string content;
  } cases[] = {
      {"no key set", true, false, "bytes"},
      {"no signature", false, true, "bytes"},
      {"changed after signing", true, true, "bytes"},
  };
  for (const auto& c : cases) {
    WriteUpdate("mvupdate301.zip", "bytes", c.sign);
    // The signature was made over "bytes", so rewriting the file afterwards leaves a valid
    // signature of other content.
    if (std::string(c.what) == "changed after signing") WriteTestFile(updates_ + "mvupdate301.zip", "other bytes");
    EXPECT_EQ(WriteCommonIniValue("Morvelandium", "UpdatePublicKey", c.setKey ? keyHex_ : ""), 0);
    test::RecordingMessageBox boxes;
    boxes.Answer(IDOK);
    EXPECT_EQ(OfferPendingUpdate(), 0) << c.what;
    // The error is the second of two boxes, after the one answered OK.
    ASSERT_EQ(boxes.Count(), 2u) << c.what;
    EXPECT_EQ(boxes.Boxes()[1].title, "Upgrade Error");
    EXPECT_EQ(boxes.Boxes()[1].text, upgradeError);
    EXPECT_EQ(boxes.Boxes()[1].flags, MB_OK | MB_ICONWARNING);
    // The whole Updates folder goes, status.ini with it, so the next start finds nothing waiting.
    EXPECT_FALSE(fs::exists(updates_)) << c.what;
  }
  // In no row was the upgrade program started.
  EXPECT_FALSE(fs::exists(GetProgramFolder() + "started.txt"));

  // Cancel removes the update without a word; a link inside it is removed, not followed.
  WriteUpdate("mvupdate301.zip", "bytes", true);
  WriteTestFile(runtime_.str() + "kept/file.txt");
  // The link inside Updates points at a folder outside it, whose file must survive the removal.
  fs::create_directory_symlink(runtime_.str() + "kept", updates_ + "linked");
  test::RecordingMessageBox boxes;
  boxes.Answer(IDCANCEL);
  EXPECT_EQ(OfferPendingUpdate(), 0);
  EXPECT_EQ(boxes.Count(), 1u);
  EXPECT_FALSE(fs::exists(updates_));
  EXPECT_TRUE(fs::exists(runtime_.str() + "kept/file.txt"));
}

}  // namespace
}  // namespace mv
