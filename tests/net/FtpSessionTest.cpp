// The FTP session against real servers on 127.0.0.1: pyftpdlib with and without explicit TLS (a
// certificate made for the test by openssl), refusing renames, trickling its data or refusing
// EPSV, and faulty servers that drop the connection in the middle of a transfer or at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "core/AppState.h"
#include "net/CurlShared.h"
#include "net/FtpSession.h"
#include "support/PeerProcess.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFtpUser = "trader";
constexpr const char* kFtpPassword = "s3cret-Pa55";

std::string ReadAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Every byte value, CR LF and lone LF and CR: what a text-mode transfer would change.
std::string Binary(size_t size) {
  std::string bytes;
  for (size_t i = 0; bytes.size() < size; ++i) {
    bytes += static_cast<char>(i * 7 % 256);
    if (i % 50 == 0) bytes += "\r\n\n\r";
  }
  bytes.resize(size);
  return bytes;
}

class FtpSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    served_ = folder_.str() + "served";
    local_ = folder_.str() + "local/";
    fs::create_directories(served_ + "/in/deeper");
    fs::create_directories(local_);
    FtpSessionInit(session_);
  }
  void TearDown() override {
    FtpSessionDisconnect(session_);
    SetTlsTrustFile("");
    ProgramClosing = 0;
  }

  // A certificate for 127.0.0.1 made by openssl for this test, which TLS connections then trust;
  // its folder, or "" when it could not be made.
  std::string Certificates() {
    const std::string folder = folder_.str() + "certificates";
    std::filesystem::create_directories(folder);
    if (!test::MakeTestCertificate(folder)) return {};
    SetTlsTrustFile(folder + "/cert.pem");
    return folder;
  }

  test::TempDir folder_;
  std::string served_;
  std::string local_;
  FtpSession session_;
};

TEST_F(FtpSessionTest, FilesGoUpAndComeDownByteForByteInTheCurrentFolder) {
  test::PeerProcess server("ftp_peer.py", {served_});
  ASSERT_GT(server.Port(), 0) << "the FTP server did not start";
  const std::string listed = Binary(70000);
  WriteAll(served_ + "/in/United States.txt", listed);
  WriteAll(served_ + "/in/deeper/Canada.txt", "deeper\r\n");
  WriteAll(served_ + "/top.csv", "top");

  // The given port is the one used: the server does not listen on 21.
  ASSERT_EQ(FtpSessionConnect(session_, "127.0.0.1", kFtpUser, kFtpPassword, "", server.Port()), 0)
      << FtpSessionLastError(session_);
  ASSERT_EQ(FtpSessionChangeDir(session_, "in"), 0) << FtpSessionLastError(session_);
  // Passive (the default) and active data connections.
  for (int32_t passive : {1, 0}) {
    SCOPED_TRACE(passive);
    FtpSessionSetOption(session_, passive);
    const std::string target = local_ + "United States " + std::to_string(passive) + ".txt";
    ASSERT_EQ(FtpSessionGetFile(session_, target, "United States.txt"), 0) << FtpSessionLastError(session_);
    EXPECT_EQ(ReadAll(target), listed);
  }
  FtpSessionSetOption(session_, 1);

  // Upload into the current folder, under the remote name.
  const std::string page = Binary(12345);
  WriteAll(local_ + "TempWebpage.txt", page);
  ASSERT_EQ(FtpSessionPutFile(session_, local_ + "TempWebpage.txt", "signals page.html"), 0)
      << FtpSessionLastError(session_);
  EXPECT_EQ(ReadAll(served_ + "/in/signals page.html"), page);
  EXPECT_FALSE(fs::exists(served_ + "/in/signals page.html.part"));

  // Relative, ".." and absolute folder changes.
  ASSERT_EQ(FtpSessionChangeDir(session_, "deeper"), 0);
  ASSERT_EQ(FtpSessionGetFile(session_, local_ + "c.txt", "Canada.txt"), 0) << FtpSessionLastError(session_);
  EXPECT_EQ(ReadAll(local_ + "c.txt"), "deeper\r\n");
  ASSERT_EQ(FtpSessionChangeDir(session_, "../.."), 0);
  ASSERT_EQ(FtpSessionGetFile(session_, local_ + "top.csv", "top.csv"), 0) << FtpSessionLastError(session_);
  EXPECT_EQ(ReadAll(local_ + "top.csv"), "top");
  ASSERT_EQ(FtpSessionChangeDir(session_, "/in/deeper"), 0);
  ASSERT_EQ(FtpSessionGetFile(session_, local_ + "c2.txt", "Canada.txt"), 0) << FtpSessionLastError(session_);
  EXPECT_EQ(ReadAll(local_ + "c2.txt"), "deeper\r\n");

  // A missing folder: 1, the server's refusal as the last error, the current folder kept.
  EXPECT_EQ(FtpSessionChangeDir(session_, "nowhere"), 1);
  EXPECT_EQ(FtpSessionLastError(session_).substr(0, 4), "550 ") << FtpSessionLastError(session_);
  ASSERT_EQ(FtpSessionGetFile(session_, local_ + "c3.txt", "Canada.txt"), 0) << FtpSessionLastError(session_);

  // A missing file: 1, the refusal, and an older local file of that name kept whole.
  WriteAll(local_ + "keep.txt", "older");
  EXPECT_EQ(FtpSessionGetFile(session_, local_ + "keep.txt", "missing.txt"), 1);
  EXPECT_EQ(FtpSessionLastError(session_).substr(0, 4), "550 ") << FtpSessionLastError(session_);
  EXPECT_EQ(ReadAll(local_ + "keep.txt"), "older");
  EXPECT_FALSE(fs::exists(local_ + "keep.txt.part"));

  EXPECT_EQ(FtpSessionDisconnect(session_), 0);
  EXPECT_EQ(session_.Curl, nullptr);
  EXPECT_TRUE(session_.Password.empty());
  EXPECT_EQ(FtpSessionGetFile(session_, local_ + "x", "top.csv"), 1);
}

TEST_F(FtpSessionTest, AWrongLoginFailsTheConnect) {
  test::PeerProcess server("ftp_peer.py", {served_});
  ASSERT_GT(server.Port(), 0);
  EXPECT_EQ(FtpSessionConnect(session_, "127.0.0.1", kFtpUser, "wrong", "", server.Port()), 1);
  const std::string error = FtpSessionLastError(session_);
  EXPECT_EQ(error.substr(0, 4), "530 ") << error;
  EXPECT_EQ(error.find("wrong"), std::string::npos);
}

TEST_F(FtpSessionTest, ExplicitTlsCarriesTheLoginAndTheFiles) {
  const std::string certificates = Certificates();
  ASSERT_FALSE(certificates.empty());
  test::PeerProcess server("ftp_peer.py", {served_, "--tls", certificates});
  ASSERT_GT(server.Port(), 0);
  const std::string bytes = Binary(40000);
  WriteAll(served_ + "/in/update.zip", bytes);
  session_.UseTls = 1;
  ASSERT_EQ(FtpSessionConnect(session_, "127.0.0.1", kFtpUser, kFtpPassword, "", server.Port()), 0)
      << FtpSessionLastError(session_);
  ASSERT_EQ(FtpSessionChangeDir(session_, "/in"), 0) << FtpSessionLastError(session_);
  ASSERT_EQ(FtpSessionGetFile(session_, local_ + "update.zip", "update.zip"), 0)
      << FtpSessionLastError(session_);
  EXPECT_EQ(ReadAll(local_ + "update.zip"), bytes);
  WriteAll(local_ + "up.bin", bytes.substr(100));
  ASSERT_EQ(FtpSessionPutFile(session_, local_ + "up.bin", "up.bin"), 0) << FtpSessionLastError(session_);
  EXPECT_EQ(ReadAll(served_ + "/in/up.bin"), bytes.substr(100));
  FtpSessionDisconnect(session_);

  // The same server refuses a session in clear; a certificate nobody vouches for is refused.
  FtpSessionInit(session_);
  EXPECT_EQ(FtpSessionConnect(session_, "127.0.0.1", kFtpUser, kFtpPassword, "", server.Port()), 1);
  EXPECT_FALSE(FtpSessionLastError(session_).empty());
  FtpSessionInit(session_);
  session_.UseTls = 1;
  SetTlsTrustFile("");
  EXPECT_EQ(FtpSessionConnect(session_, "127.0.0.1", kFtpUser, kFtpPassword, "", server.Port()), 1);
  EXPECT_FALSE(FtpSessionLastError(session_).empty());
}

TEST_F(FtpSessionTest, ProgressCountsWholeKilobytes) {
  test::PeerProcess server("ftp_peer.py", {served_});
  ASSERT_GT(server.Port(), 0);
  ASSERT_EQ(FtpSessionConnect(session_, "127.0.0.1", "anonymous", "guest@example.org", "", server.Port()), 0)
      << FtpSessionLastError(session_);
  const struct {
    size_t bytes;
    int64_t kilobytes;
  } cases[] = {{2500, 2}, {999, 0}, {0, 0}, {123456, 123}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    const std::string name = "f" + std::to_string(c.bytes) + ".bin";
    WriteAll(served_ + "/" + name, Binary(c.bytes));
    std::vector<int64_t> shown;
    std::atomic<int64_t> received{-1};
    std::atomic<int32_t> cancel{0};
    ASSERT_EQ(
        FtpSessionGetFileWithProgress(
            session_, local_ + name, name, [&](int64_t kb) { shown.push_back(kb); }, &received, &cancel),
        0)
        << FtpSessionLastError(session_);
    EXPECT_EQ(ReadAll(local_ + name), Binary(c.bytes));
    EXPECT_EQ(received.load(), static_cast<int64_t>(c.bytes));
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), c.kilobytes);
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
  }
}

TEST_F(FtpSessionTest, ACancelOrTheProgramClosingAbortsTheDownloadWithResultZero) {
  // A slow server, so that the transfer is still running when the progress first moves.
  test::PeerProcess server("ftp_peer.py", {served_, "--limit", "65536"});
  ASSERT_GT(server.Port(), 0);
  const std::string bytes = Binary(1000000);
  WriteAll(served_ + "/big.zip", bytes);
  ASSERT_EQ(FtpSessionConnect(session_, "127.0.0.1", kFtpUser, kFtpPassword, "", server.Port()), 0);
  for (bool closing : {false, true}) {
    SCOPED_TRACE(closing);
    std::atomic<int64_t> received{0};
    std::atomic<int32_t> cancel{0};
    auto stopOnFirstKilobyte = [&](int64_t kb) {
      if (kb < 1) return;
      if (closing) {
        ProgramClosing = 1;
      } else {
        cancel = 1;
      }
    };
    EXPECT_EQ(FtpSessionGetFileWithProgress(session_, local_ + "big.zip", "big.zip", stopOnFirstKilobyte,
                                            &received, &cancel),
              0);
    EXPECT_GT(received.load(), 0);
    EXPECT_LT(received.load(), static_cast<int64_t>(bytes.size()));
    EXPECT_FALSE(fs::exists(local_ + "big.zip"));
    EXPECT_FALSE(fs::exists(local_ + "big.zip.part"));
    ProgramClosing = 0;
    // The session stays usable after an abort.
    FtpSessionDisconnect(session_);
    ASSERT_EQ(FtpSessionConnect(session_, "127.0.0.1", kFtpUser, kFtpPassword, "", server.Port()), 0);
  }
}

TEST_F(FtpSessionTest, AServerThatDropsTheConnectionMidTransferFailsIt) {
  const std::string record = folder_.str() + "record";
  fs::create_directories(record);
  test::PeerProcess drop("drop_peer.py", {"ftp-drop", record});
  ASSERT_GT(drop.Port(), 0);
  std::atomic<int64_t> received{0};
  std::atomic<int32_t> cancel{0};
  WriteAll(local_ + "mvupdate321.zip", "older");
  ASSERT_EQ(FtpSessionConnect(session_, "127.0.0.1", "anonymous", "guest@example.org", "", drop.Port()), 0)
      << FtpSessionLastError(session_);
  EXPECT_EQ(FtpSessionGetFileWithProgress(session_, local_ + "mvupdate321.zip", "mvupdate321.zip",
                                          FtpProgress(), &received, &cancel),
            1);
  const std::string error = FtpSessionLastError(session_);
  EXPECT_FALSE(error.empty());
  EXPECT_LE(error.size(), 259u);
  EXPECT_EQ(error.find('\n'), std::string::npos);
  EXPECT_EQ(ReadAll(local_ + "mvupdate321.zip"), "older");
  EXPECT_FALSE(fs::exists(local_ + "mvupdate321.zip.part"));
  FtpSessionDisconnect(session_);

  // An upload cut off the same way fails too.
  WriteAll(local_ + "page.html", Binary(200000));
  ASSERT_EQ(FtpSessionConnect(session_, "127.0.0.1", "anonymous", "guest@example.org", "", drop.Port()), 0);
  EXPECT_EQ(FtpSessionPutFile(session_, local_ + "page.html", "page.html"), 1);
  EXPECT_FALSE(FtpSessionLastError(session_).empty());
}

TEST_F(FtpSessionTest, TheAccountIsSentOnlyWhenGiven) {
  const std::string record = folder_.str() + "record";
  fs::create_directories(record);
  test::PeerProcess server("drop_peer.py", {"ftp-drop", record});
  ASSERT_GT(server.Port(), 0);
  // This server asks the user "ledger" for an account.
  EXPECT_EQ(FtpSessionConnect(session_, "127.0.0.1", "ledger", "pw", "", server.Port()), 1);
  EXPECT_FALSE(fs::exists(record + "/account"));
  FtpSessionDisconnect(session_);
  EXPECT_EQ(FtpSessionConnect(session_, "127.0.0.1", "ledger", "pw", "Books 7", server.Port()), 0)
      << FtpSessionLastError(session_);
  EXPECT_EQ(ReadAll(record + "/account"), "Books 7");
}

TEST_F(FtpSessionTest, TheLastErrorIsTheLastLineWithText) {
  const struct {
    const char* text;
    std::string expected;
  } cases[] = {
      {"", ""},
      {"first\r\nsecond line  \r\n\r\n   \n", "second line"},
      {"only\r", "only"},
      {"a\n\n\nb\t\n", "b"},
  };
  for (const auto& c : cases) {
    session_.ErrorText = c.text;
    EXPECT_EQ(FtpSessionLastError(session_), c.expected) << c.text;
  }
  session_.ErrorText = "short\n" + std::string(300, 'L');
  EXPECT_EQ(FtpSessionLastError(session_), std::string(259, 'L'));
  // Only the first 4,999 characters count.
  session_.ErrorText = std::string(4993, ' ') + "\nkept\n" + "lost";
  EXPECT_EQ(FtpSessionLastError(session_), "kept");
}

TEST_F(FtpSessionTest, AnUploadReplacesTheOldFileOnlyWhenWhole) {
  WriteAll(served_ + "/in/page.html", "yesterday");
  // A server that renames onto no existing file: the new page still takes the name.
  {
    test::PeerProcess server("ftp_peer.py", {served_, "--no-rename-over"});
    ASSERT_GT(server.Port(), 0);
    ASSERT_EQ(FtpSessionConnect(session_, "127.0.0.1", kFtpUser, kFtpPassword, "", server.Port()), 0);
    ASSERT_EQ(FtpSessionChangeDir(session_, "in"), 0);
    WriteAll(local_ + "page.html", "today");
    ASSERT_EQ(FtpSessionPutFile(session_, local_ + "page.html", "page.html"), 0) << FtpSessionLastError(session_);
    EXPECT_EQ(ReadAll(served_ + "/in/page.html"), "today");
    EXPECT_FALSE(fs::exists(served_ + "/in/page.html.part"));
    EXPECT_FALSE(fs::exists(served_ + "/in/page.html.old"));
    FtpSessionDisconnect(session_);
  }

  // The server dies in the middle of the transfer: the page of the day before stays whole.
  test::PeerProcess server("ftp_peer.py", {served_, "--limit", "20000"});
  ASSERT_GT(server.Port(), 0);
  ASSERT_EQ(FtpSessionConnect(session_, "127.0.0.1", kFtpUser, kFtpPassword, "", server.Port()), 0);
  ASSERT_EQ(FtpSessionChangeDir(session_, "in"), 0);
  WriteAll(local_ + "page.html", Binary(400000));
  std::atomic<bool> uploading{true};
  std::thread killer([&] {
    // Once part of the page has arrived, the server is killed.
    std::error_code ignored;
    while (uploading.load() && fs::file_size(served_ + "/in/page.html.part", ignored) < 20000) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    server.Kill();
  });
  const int result = FtpSessionPutFile(session_, local_ + "page.html", "page.html");
  uploading = false;
  killer.join();
  EXPECT_EQ(result, 1);
  EXPECT_FALSE(FtpSessionLastError(session_).empty());
  EXPECT_EQ(ReadAll(served_ + "/in/page.html"), "today");
}

TEST_F(FtpSessionTest, ARefusedRenameLeavesTheOldFileWholeAndFailsTheUpload) {
  const struct {
    const char* option;  // how the server refuses
    const char* user;
    const char* password;
    const char* refusal;  // how the reported refusal begins
  } cases[] = {
      {"--refuse-rnto", kFtpUser, kFtpPassword, "553 "},  // every RNTO refused by policy
      {"", "keeper", "k33p", "550 "},                     // a user without the rename right
      // RNFR of the ".part" refused: the old file, already moved aside, is put back.
      {"--refuse-part-rnfr", kFtpUser, kFtpPassword, "550 "},
  };
  WriteAll(local_ + "page.html", "today");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    SCOPED_TRACE(c.user);
    WriteAll(served_ + "/in/page.html", "yesterday");
    std::vector<std::string> arguments = {served_};
    if (c.option[0] != '\0') arguments.push_back(c.option);
    test::PeerProcess server("ftp_peer.py", arguments);
    ASSERT_GT(server.Port(), 0);
    ASSERT_EQ(FtpSessionConnect(session_, "127.0.0.1", c.user, c.password, "", server.Port()), 0)
        << FtpSessionLastError(session_);
    ASSERT_EQ(FtpSessionChangeDir(session_, "in"), 0);
    EXPECT_EQ(FtpSessionPutFile(session_, local_ + "page.html", "page.html"), 1);
    EXPECT_EQ(FtpSessionLastError(session_).substr(0, 4), c.refusal) << FtpSessionLastError(session_);
    EXPECT_EQ(ReadAll(served_ + "/in/page.html"), "yesterday");
    EXPECT_FALSE(fs::exists(served_ + "/in/page.html.part"));
    EXPECT_FALSE(fs::exists(served_ + "/in/page.html.old"));

    // A first upload, with no old file to move aside, fails the same way and leaves nothing.
    EXPECT_EQ(FtpSessionPutFile(session_, local_ + "page.html", "new.html"), 1);
    EXPECT_EQ(FtpSessionLastError(session_).substr(0, 4), c.refusal) << FtpSessionLastError(session_);
    EXPECT_FALSE(fs::exists(served_ + "/in/new.html"));
    EXPECT_FALSE(fs::exists(served_ + "/in/new.html.part"));
    FtpSessionDisconnect(session_);
  }
}

TEST_F(FtpSessionTest, ATricklingServerEndsAtTheTimeLimitWhichIsNamedAsTheCause) {
  // The data comes a byte every 0.9 s: never slow enough for the low-speed limit. The server also
  // refuses EPSV, which the client gets over by PASV: that refusal is not the cause.
  test::PeerProcess server("ftp_peer.py", {served_, "--trickle", "--refuse-epsv"});
  ASSERT_GT(server.Port(), 0);
  WriteAll(served_ + "/lists.csv", Binary(1000));
  WriteAll(local_ + "lists.csv", "older");
  session_.TimeLimit = 3;
  ASSERT_EQ(FtpSessionConnect(session_, "127.0.0.1", kFtpUser, kFtpPassword, "", server.Port()), 0)
      << FtpSessionLastError(session_);
  for (bool withProgress : {false, true}) {
    SCOPED_TRACE(withProgress);
    std::atomic<int64_t> received{0};
    std::atomic<int32_t> cancel{0};
    const auto began = std::chrono::steady_clock::now();
    const int result = withProgress ? FtpSessionGetFileWithProgress(session_, local_ + "lists.csv", "lists.csv",
                                                                    FtpProgress(), &received, &cancel)
                                    : FtpSessionGetFile(session_, local_ + "lists.csv", "lists.csv");
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_EQ(result, 1);
    EXPECT_GE(took, std::chrono::milliseconds(2500));
    EXPECT_LT(took, std::chrono::seconds(30));
    const std::string error = FtpSessionLastError(session_);
    EXPECT_NE(error.find("timed out"), std::string::npos) << error;
    EXPECT_EQ(error.find("500"), std::string::npos) << error;
    EXPECT_EQ(ReadAll(local_ + "lists.csv"), "older");
    EXPECT_FALSE(fs::exists(local_ + "lists.csv.part"));
  }
}

TEST_F(FtpSessionTest, AServerThatClosesAtOnceIsAClosedConnection) {
  const std::string record = folder_.str() + "record";
  fs::create_directories(record);
  test::PeerProcess server("drop_peer.py", {"close", record});
  ASSERT_GT(server.Port(), 0);
  EXPECT_EQ(FtpSessionConnect(session_, "127.0.0.1", kFtpUser, kFtpPassword, "", server.Port()), 1);
  EXPECT_EQ(FtpSessionLastError(session_), "Connection closed by remote host.");
}

}  // namespace
}  // namespace mv
