// The whole way of a program update: the signed update fetched from a real FTP server on
// 127.0.0.1 into the common folder's "Updates/", then handed to the real upgrade program (a copy
// in the test's program folder, checking with the test's key), which applies it.
#include <sodium.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/Folders.h"
#include "core/IniFile.h"
#include "core/MessageBox.h"
#include "net/ProgramUpdates.h"
#include "shell/UpdateHandOff.h"
#include "support/PeerProcess.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

// Reads the file as raw bytes. A missing file yields an empty string, because the failed stream
// gives an empty iterator range.
std::string HandOffReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The parent folders are made first so a path under a folder that does not exist yet still works,
// and trunc drops any earlier content.
void HandOffWriteFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Waits for the condition itself, giving up after a long time.
template <class Condition>
bool HandOffWaitFor(Condition condition) {
  // Polls every 20 ms against the steady clock and returns false after 60 seconds, so an upgrade
  // program that never finishes fails the case instead of hanging it.
  const auto start = std::chrono::steady_clock::now();
  while (!condition()) {
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(60)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// No display for the upgrade program: its boxes then go to standard error.
class WithoutDisplay {
 public:
  // Each variable's value is saved along with whether it was set at all, and then the variable is
  // removed, so the destructor can tell an empty value from an absent one.
  WithoutDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
      const char* value = std::getenv(name);
      saved_.push_back({name, value ? value : "", value != nullptr});
      unsetenv(name);
    }
  }
  // Only the variables that were set before are put back. Those that were absent stay unset.
  ~WithoutDisplay() {
    for (const auto& s : saved_) {
      if (s.had) setenv(s.name.c_str(), s.value.c_str(), 1);
    }
  }

 private:
  struct Saved {
    std::string name, value;
    bool had;
  };
  std::vector<Saved> saved_;
};

class UpdateHandOffTest : public ::testing::Test {
 protected:
  // Each case makes a fresh key pair. The public key is written into Common.ini in hex, and the
  // upgrade program copy checks signatures against it there.
  void SetUp() override {
    ASSERT_GE(sodium_init(), 0);
    crypto_sign_keypair(publicKey_, secretKey_);
    // The buffer holds two hex digits per key byte plus the terminating zero.
    char hex[2 * crypto_sign_PUBLICKEYBYTES + 1];
    sodium_bin2hex(hex, sizeof hex, publicKey_, sizeof publicKey_);
    fs::create_directories(GetCommonFolder());
    EXPECT_EQ(WriteIniValue(GetCommonFolder() + "Common.ini", "Morvelandium", "UpdatePublicKey", hex), 0);
    program_ = GetProgramFolder();
    // The upgrade program copy sits beside a version.txt reading "old", which the published
    // update's script replaces.
    fs::copy_file(MV_INSTALLER_PROGRAM, program_ + "mvinstaller");
    HandOffWriteFile(program_ + "version.txt", "old");
    // The FTP peer is started on servedDir_, so files placed here are served under pub/download/.
    served_ = servedDir_.str() + "ftp/pub/download/";
  }

  // A zip of the entries on the server (Python's zipfile), with its signature by `key`.
  void Publish(const std::string& name, const std::map<std::string, std::string>& entries,
               const unsigned char* key) {
    fs::create_directories(served_);
    // The script takes the zip's path as its first argument and then entry-name/content pairs,
    // which is why the loop starts at index 2 and steps by 2.
    std::vector<std::string> args = {"/usr/bin/python3", "-c",
                                     "import sys, zipfile\n"
                                     "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                     "    for i in range(2, len(sys.argv), 2):\n"
                                     "        z.writestr(sys.argv[i], sys.argv[i + 1])\n",
                                     served_ + name};
    // The map's order puts the entries into the zip sorted by name.
    for (const auto& [entry, content] : entries) {
      args.push_back(entry);
      args.push_back(content);
    }
    ASSERT_EQ(test::RunProgram(args), 0);
    const std::string content = HandOffReadFile(served_ + name);
    unsigned char signature[crypto_sign_BYTES];
    // The detached signature covers the exact bytes of the finished zip, so it must be made after
    // the zip is written. It is stored raw beside the zip with ".sig" appended.
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(content.data()), content.size(),
                         key);
    HandOffWriteFile(served_ + name + ".sig", std::string(reinterpret_cast<char*>(signature), sizeof signature));
  }

  // Sends the download to the local FTP peer. The hand-off is only tried once the request reports
  // no error and status.ini records Status "1".
  void Download(const test::PeerProcess& server, const std::string& version) {
    MakerServers servers;
    servers.ftpHost = "127.0.0.1";
    servers.ftpPort = server.Port();
    UpdateDownloadRequest request;
    request.versions = {version};
    DownloadUpdates(request, servers, UpdatesFolder());
    ASSERT_EQ(request.error.load(), 0) << request.ErrorText();
    ASSERT_EQ(ReadIniValue(UpdatesFolder() + "status.ini", "Main", "Status"), "1");
  }

  test::TestDataFolder data_;
  test::TempDir servedDir_;
  std::string program_, served_;
  unsigned char publicKey_[crypto_sign_PUBLICKEYBYTES];
  unsigned char secretKey_[crypto_sign_SECRETKEYBYTES];
};

TEST_F(UpdateHandOffTest, ADownloadedSignedUpdateIsAppliedByTheUpgradeProgram) {
  Publish("mvupdate791.zip",
          {{"mvscript791.dat", "replace [downloaddir]version.txt,[programdir]version.txt\r\n"}, {"version.txt", "new"}},
          secretKey_);
  test::PeerProcess server("ftp_peer.py", {servedDir_.str()});
  ASSERT_GT(server.Port(), 0);
  Download(server, "7.9.1");

  // Cancel keeps the update for the next start.
  {
    test::RecordingMessageBox boxes;
    boxes.Answer(IDCANCEL);
    // With Cancel, the hand-off returns 0 after two boxes and leaves the zip in the Updates
    // folder.
    EXPECT_EQ(HandDownloadedUpdateToInstaller(), 0);
    ASSERT_EQ(boxes.Count(), 2u);
    EXPECT_EQ(boxes.Boxes()[0].text, kRestartToInstallText);
    EXPECT_EQ(boxes.Boxes()[1].title, "Updates Pending");
    EXPECT_TRUE(fs::exists(UpdatesFolder() + "mvupdate791.zip"));
  }
  // Made before the OK run so the upgrade program it starts inherits an environment with no
  // display.
  WithoutDisplay noDisplay;
  test::RecordingMessageBox boxes;
  boxes.Answer(IDOK);
  // The upgrade program runs on its own, which is why the result is awaited by polling for the
  // folder to vanish.
  ASSERT_EQ(HandDownloadedUpdateToInstaller(), 1);
  EXPECT_EQ(boxes.Count(), 1u);
  // The upgrade program applies the update and removes the folder.
  ASSERT_TRUE(HandOffWaitFor([&] { return !fs::exists(UpdatesFolder()); }));
  EXPECT_EQ(HandOffReadFile(program_ + "version.txt"), "new");
}

TEST_F(UpdateHandOffTest, AnUpdateSignedByAnotherKeyIsNeverOpenedAndIsRemoved) {
  unsigned char otherPublic[crypto_sign_PUBLICKEYBYTES], otherSecret[crypto_sign_SECRETKEYBYTES];
  // The update is signed with a second key that is not the one recorded in Common.ini.
  crypto_sign_keypair(otherPublic, otherSecret);
  Publish("mvupdate791.zip",
          {{"mvscript791.dat", "replace [downloaddir]version.txt,[programdir]version.txt\r\n"}, {"version.txt", "new"}},
          otherSecret);
  test::PeerProcess server("ftp_peer.py", {servedDir_.str()});
  ASSERT_GT(server.Port(), 0);
  Download(server, "7.9.1");
  test::RecordingMessageBox boxes;
  test::EventCapture events;
  boxes.Answer(IDOK);
  EXPECT_EQ(HandDownloadedUpdateToInstaller(), 0);
  ASSERT_EQ(boxes.Count(), 2u);
  EXPECT_EQ(boxes.Boxes()[1].text, kUpgradeLaunchFailedText);
  ASSERT_EQ(events.Count(), 1u);
  EXPECT_EQ(events.Events()[0].text, "Program update refused: mvupdate791.zip is not signed by the update key");
  // The refused update takes the whole Updates folder with it, while the program's version.txt
  // stays "old".
  EXPECT_FALSE(fs::exists(UpdatesFolder()));
  EXPECT_EQ(HandOffReadFile(program_ + "version.txt"), "old");
}

}  // namespace
}  // namespace mv
