// The signal web page written to its local file and uploaded to a real FTP server on 127.0.0.1
// (pyftpdlib, started by the test, with explicit TLS where the host asks for it): the bytes that
// arrive, the remote path's folder and name, the local file replaced whole and only under an
// .htm or .html name, an upload refused after the login that the Reload outcome reports as
// "Upload Error", and no temporary file or password left behind.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/AppState.h"
#include "core/SecretStore.h"
#include "net/CurlShared.h"
#include "signals/SignalDocuments.h"
#include "signals/SignalReport.h"
#include "signals/SignalSending.h"
#include "signals/SignalWebpage.h"
#include "support/PeerProcess.h"
#include "SignalSendingFixture.h"

namespace mv::test {
namespace {

// Tests publishing the signal web page to a local file and to an FTP peer process on 127.0.0.1.
// The fixture stores the host, user and encrypted password settings; each test sets the port once
// the server has picked it, then builds a setup with PageSetup. An upload runs either at once
// through Publish, which returns the error message or an empty string, or on a job started by
// StartSignalWebpage, waited on through done, read with WebpageReloadOutcome and freed with
// FreeSignalWebpageJob. ExpectedPage builds the same document from the same inputs, so the bytes
// that arrive can be compared exactly.
constexpr const char* kFtpUser = "trader";
// ExpectNoPasswordIn searches event and message texts for this value.
constexpr const char* kFtpPassword = "s3cret-Pa55";

// Reads the whole file in binary, so CR LF pairs are compared unchanged.
std::string ReadPage(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class SignalWebpageTest : public SignalSendingFixture {
 protected:
  // Setting 104 holds the host, 106 the user and 107 the encrypted password. served_ is the folder
  // the FTP peer serves, and uploads land in its pages subfolder.
  void SetUp() override {
    SignalSendingFixture::SetUp();
    served_ = data_.Path() + "served/";
    std::filesystem::create_directories(served_ + "pages");
    EXPECT_EQ(PutSettingString(&SystemDb, 104, 0, "127.0.0.1"), 0);
    EXPECT_EQ(PutSettingString(&SystemDb, 106, 0, kFtpUser), 0);
    StorePassword(kFtpPassword);
  }
  // Clears the TLS trust file that TrustedCertificate may have set, so a later test does not trust
  // the test certificate.
  void TearDown() override {
    SetTlsTrustFile("");
    SignalSendingFixture::TearDown();
  }
  // Only the EncryptSecret form of the password is stored, in setting 107.
  void StorePassword(const std::string& password) {
    std::string stored;
    ASSERT_EQ(EncryptSecret(password, &stored), 0);
    EXPECT_EQ(PutSettingString(&SystemDb, 107, 0, stored), 0);
  }
  // Setting 105 holds the port; each test sets it after its server has chosen one.
  void UseFtpPort(int port) { EXPECT_EQ(PutSettingString(&SystemDb, 105, 0, std::to_string(port)), 0); }

  // A setup that uploads to `ftpPath` (and writes `localPath` when given), with its day's file.
  std::shared_ptr<const SignalSetup> PageSetup(const char* name, const std::string& ftpPath,
                                               const std::string& localPath = {}) {
    // FTP and the local file are switched on only when their path is given. Web notes are on, and
    // their text contains markup that ExpectedPage repeats.
    const int32_t ident = PutSendingSetup(name, [&](SignalSetup& s) {
      s.use_ftp = ftpPath.empty() ? 0 : 1;
      Text(s.ftp_path, ftpPath.c_str());
      s.use_loc = localPath.empty() ? 0 : 1;
      Text(s.loc_path, localPath.c_str());
      s.notesweb = 1;
      Text(s.notes, "Tomorrow: <b>flat</b>");
    });
    WriteSendingDay(name);
    // The shared pointer takes ownership of the released setup, so the request can hold it.
    return std::shared_ptr<const SignalSetup>(LoadSignalSetup(ident).release());
  }
  // Runs the upload at once with no status target and returns its message, which is empty on
  // success.
  std::string Publish(const std::shared_ptr<const SignalSetup>& setup) {
    SignalWebpageRequest request;
    request.setup = setup;
    request.signalName = setup->name;
    request.date = kSendingDate;
    return RunSignalWebpage(request, nullptr);
  }
  // The page the setup should publish.
  std::string ExpectedPage(const std::string& name, const std::optional<std::string>& header = {}) {
    SignalDocumentInput input;
    EXPECT_TRUE(FormatSignalReport(name, kSendingDate, false, input.reportLines));
    input.name = name;
    // The date text follows the same day-first flag the page writer reads.
    input.dateText = FormatDateInt(DayFirstDates.load() ? 1 : 0, kSendingDate);
    input.notes = "Tomorrow: <b>flat</b>";
    input.notesOn = true;
    input.productAddress = kSendingAddress;
    input.header = header;
    return BuildSignalWebpageDocument(input);
  }
  // A certificate for 127.0.0.1 that TLS connections then trust; its folder ("" when not made).
  std::string TrustedCertificate() {
    const std::string folder = data_.Path() + "certificates";
    std::filesystem::create_directories(folder);
    // Trust is set only after the certificate was made; otherwise the empty string tells the
    // caller to stop.
    if (!MakeTestCertificate(folder)) return {};
    SetTlsTrustFile(folder + "/cert.pem");
    return folder;
  }
  void ExpectNoPasswordIn(const std::string& text) { EXPECT_EQ(text.find(kFtpPassword), std::string::npos) << text; }

  std::string served_;
};

TEST(SignalWebpagePaths, TheRemotePathAndTheHostAreSplitAsStored) {
  const struct {
    const char* stored;
    const char* folder;
    const char* file;
  } paths[] = {{"www\\pages\\signals.htm", "www/pages/", "signals.htm"},
               {"/abs/dir/file.html  ", "/abs/dir/", "file.html"},
               {"file.htm", "", "file.htm"},
               {"pages/", "pages/", ""},
               {"", "", ""}};
  for (const auto& p : paths) {
    SCOPED_TRACE(p.stored);
    const SignalRemotePath split = SplitSignalRemotePath(p.stored);
    EXPECT_EQ(split.folder, p.folder);
    EXPECT_EQ(split.file, p.file);
  }
  const struct {
    const char* stored;
    const char* host;
    bool tls;
  } hosts[] = {{"ftp.example.org", "ftp.example.org", false},
               {" FTPS://secure.example.org/ ", "secure.example.org", true},
               {"ftp://plain.example.org", "plain.example.org", false}};
  for (const auto& h : hosts) {
    SCOPED_TRACE(h.stored);
    const SignalUploadHost host = ParseSignalUploadHost(h.stored);
    EXPECT_EQ(host.host, h.host);
    EXPECT_EQ(host.tls, h.tls);
  }
}

TEST_F(SignalWebpageTest, ThePageGoesToTheLocalFileAndIntoTheRemoteFolderUnderItsName) {
  PeerProcess server("ftp_peer.py", {served_});
  ASSERT_GT(server.Port(), 0) << "the FTP server did not start";
  UseFtpPort(server.Port());
  const std::string local = data_.Path() + "site/sub/Signals.HTML";
  const std::string header = data_.Path() + "header.htm";
  std::ofstream(header, std::ios::binary) << "<html><title>#TITLE</title>\r\n";
  // A name with "<" and ">" shows the escaping. The header's #TITLE is replaced with the escaped
  // name, as the prefix check below confirms.
  const int32_t ident = PageSetup("Evening <Picks>", "pages\\signals.html", local)->ident;
  {
    auto setup = LoadSignalSetup(ident);
    setup->use_htp_hd = 1;
    Text(setup->htp_header, header.c_str());
    ASSERT_TRUE(UpdateSignalSetup(*setup, "Evening <Picks>").Passed());
  }
  const std::string expected = ExpectedPage("Evening <Picks>", "<html><title>#TITLE</title>\r\n");
  ASSERT_EQ(expected.substr(0, 50), "<html><title>Evening &lt;Picks&gt;</title>\r\n\nSide ");

  // As the Reload dialog starts it: its own thread and Status dialog.
  auto* job = new SignalDistributionJob;
  job->status.title = "Upload Status";
  StartSignalWebpage(job, *LoadSignalSetup(ident), "Evening <Picks>", kSendingDate);
  ASSERT_TRUE(job->done.WaitFor(60000));
  EXPECT_EQ(job->message, "");
  EXPECT_EQ(job->status.Line(0), "Disconnected.");
  const SignalJobOutcome outcome = WebpageReloadOutcome(*job);
  EXPECT_EQ(outcome.title, "Complete");
  EXPECT_EQ(outcome.text, "The webpage has been successfully loaded.");
  FreeSignalWebpageJob(job);

  EXPECT_EQ(ReadPage(served_ + "pages/signals.html"), expected);
  EXPECT_EQ(ReadPage(local), expected);
  // A web page is for others to read.
  struct stat st {};
  ASSERT_EQ(stat(local.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0044, 0044u);
  EXPECT_TRUE(EventsHold("Uploading Evening <Picks> to local directory: " + local));
  EXPECT_TRUE(EventsHold("Uploading Evening <Picks> to website pages\\signals.html"));
  for (const auto& e : events_.Events()) ExpectNoPasswordIn(e.text);
  EXPECT_TRUE(TempLeftovers().empty()) << ::testing::PrintToString(TempLeftovers());

  // A link at the local name is replaced, not written through.
  const std::string victim = data_.Path() + "victim.html";
  std::ofstream(victim) << "keep";
  std::filesystem::remove(local);
  // A link to another file now sits at the local name. The victim must keep its text, and the link
  // must be replaced by a plain file.
  std::filesystem::create_symlink(victim, local);
  EXPECT_EQ(Publish(std::shared_ptr<const SignalSetup>(LoadSignalSetup(ident).release())), "");
  EXPECT_EQ(ReadPage(victim), "keep");
  EXPECT_FALSE(std::filesystem::is_symlink(local));
  EXPECT_EQ(ReadPage(local), expected);
}

TEST_F(SignalWebpageTest, AnFtpsHostUploadsOverTlsAndAPlainHostIsRefusedByATlsServer) {
  const std::string certificates = TrustedCertificate();
  ASSERT_FALSE(certificates.empty());
  PeerProcess server("ftp_peer.py", {served_, "--tls", certificates});
  ASSERT_GT(server.Port(), 0);
  UseFtpPort(server.Port());
  const auto setup = PageSetup("Secure", "/pages/secure.htm");

  EXPECT_EQ(PutSettingString(&SystemDb, 104, 0, "ftps://127.0.0.1"), 0);
  EXPECT_EQ(Publish(setup), "");
  EXPECT_EQ(ReadPage(served_ + "pages/secure.htm"), ExpectedPage("Secure"));

  std::filesystem::remove(served_ + "pages/secure.htm");
  EXPECT_EQ(PutSettingString(&SystemDb, 104, 0, "127.0.0.1"), 0);
  const std::string message = Publish(setup);
  EXPECT_FALSE(message.empty());
  ExpectNoPasswordIn(message);
  EXPECT_FALSE(std::filesystem::exists(served_ + "pages/secure.htm"));
  EXPECT_TRUE(TempLeftovers().empty());
}

TEST_F(SignalWebpageTest, AnUploadRefusedAfterTheLoginIsAnUploadErrorNotASuccess) {
  PeerProcess server("ftp_peer.py", {served_});
  ASSERT_GT(server.Port(), 0);
  UseFtpPort(server.Port());
  // The anonymous login may read but not write: the connection stands, the upload is refused.
  EXPECT_EQ(PutSettingString(&SystemDb, 106, 0, "anonymous"), 0);
  StorePassword("guest@example.org");
  const auto setup = PageSetup("Refused", "pages/refused.htm");

  auto* job = new SignalDistributionJob;
  StartSignalWebpage(job, *setup, "Refused", kSendingDate);
  ASSERT_TRUE(job->done.WaitFor(60000));
  // The message must start with the server's 550 reply; rfind at position 0 is a prefix test.
  ASSERT_EQ(job->message.rfind("Error uploading file to website: 550 ", 0), 0u) << job->message;
  const SignalJobOutcome outcome = WebpageReloadOutcome(*job);
  EXPECT_TRUE(outcome.failed);
  EXPECT_EQ(outcome.title, "Upload Error");
  EXPECT_EQ(outcome.text, job->message);
  bool logged = false;
  // The failure is also logged as an event with the upload-error flag and the same text.
  for (const auto& e : events_.Events()) logged |= e.flags == kSignalUploadErrorEvent && e.text == job->message;
  EXPECT_TRUE(logged);
  FreeSignalWebpageJob(job);
  EXPECT_FALSE(std::filesystem::exists(served_ + "pages/refused.htm"));
  EXPECT_TRUE(TempLeftovers().empty()) << ::testing::PrintToString(TempLeftovers());
}

TEST_F(SignalWebpageTest, AServerThatRefusesTheRenameKeepsThePublicPageAndTheReloadFails) {
  // The server forbids every rename: the page that is public now must stay so.
  PeerProcess server("ftp_peer.py", {served_, "--refuse-rnto"});
  ASSERT_GT(server.Port(), 0);
  UseFtpPort(server.Port());
  std::ofstream(served_ + "pages/public.htm", std::ios::binary) << "yesterday's page";
  const auto setup = PageSetup("Kept", "pages/public.htm");

  auto* job = new SignalDistributionJob;
  StartSignalWebpage(job, *setup, "Kept", kSendingDate);
  ASSERT_TRUE(job->done.WaitFor(60000));
  // A 553 reply is reported. The old public page keeps its bytes, and no ".part" file is left on
  // the server.
  EXPECT_EQ(job->message.rfind("Error uploading file to website: 553 ", 0), 0u) << job->message;
  EXPECT_EQ(WebpageReloadOutcome(*job).title, "Upload Error");
  FreeSignalWebpageJob(job);
  EXPECT_EQ(ReadPage(served_ + "pages/public.htm"), "yesterday's page");
  EXPECT_FALSE(std::filesystem::exists(served_ + "pages/public.htm.part"));
  EXPECT_TRUE(TempLeftovers().empty()) << ::testing::PrintToString(TempLeftovers());
}

TEST_F(SignalWebpageTest, TheOtherUploadFailuresGiveTheirMessages) {
  PeerProcess server("ftp_peer.py", {served_});
  ASSERT_GT(server.Port(), 0);
  UseFtpPort(server.Port());

  // A remote path without a file name.
  EXPECT_EQ(Publish(PageSetup("No name", "pages/")), kRemoteFileNameMissingText);
  // A folder the server does not have: its refusal.
  EXPECT_EQ(Publish(PageSetup("No folder", "nowhere/page.htm")).substr(0, 4), "550 ");
  // A wrong password: the refused login, without the password.
  StorePassword("not-the-password");
  const std::string refused = Publish(PageSetup("Wrong login", "pages/page.htm"));
  EXPECT_EQ(refused.substr(0, 4), "530 ") << refused;
  EXPECT_EQ(refused.find("not-the-password"), std::string::npos);
  EXPECT_TRUE(TempLeftovers().empty()) << ::testing::PrintToString(TempLeftovers());
}

TEST_F(SignalWebpageTest, TheLocalPageIsWrittenOnlyByAFullPathToAnHtmOrHtmlFile) {
  const std::string folder = data_.Path();
  // A directory named taken.html stands where a page would be written, so that case must be
  // refused.
  std::filesystem::create_directories(folder + "taken.html");
  const struct {
    std::string stored;
    bool written;
  } cases[] = {{"relative/page.html", false},
               {folder + "page.txt", false},
               {folder + "signals.htm.sh", false},
               {folder + "sub/", false},
               {folder + ".html", false},
               {folder + "taken.html", false},
               {folder + "bad\nname.html", false},
               {folder + "page.htm", true},
               {"~/home-page.html", true}};
  const char* home = std::getenv("HOME");
  const std::string savedHome = home != nullptr ? home : "";
  // HOME points into the data folder so "~/home-page.html" is written there, and it is restored
  // after the loop.
  setenv("HOME", (folder + "home").c_str(), 1);
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    const auto setup = PageSetup(("Local " + std::to_string(++n)).c_str(), "", c.stored);
    const std::string message = Publish(setup);
    if (c.written) {
      EXPECT_EQ(message, "");
    } else {
      EXPECT_EQ(message, "The local webpage path must be a full path to an .htm or .html file: " + c.stored);
    }
  }
  setenv("HOME", savedHome.c_str(), 1);
  // The refused cases leave no files behind, and the directory stays a directory.
  EXPECT_TRUE(std::filesystem::is_directory(folder + "taken.html"));
  EXPECT_FALSE(std::filesystem::exists(folder + "page.txt"));
  EXPECT_FALSE(std::filesystem::exists(folder + "signals.htm.sh"));
  // The counter n numbers the setups, so case 8 is page.htm and case 9 is the page under HOME.
  EXPECT_EQ(ReadPage(folder + "page.htm"), ExpectedPage("Local 8"));
  EXPECT_EQ(ReadPage(folder + "home/home-page.html"), ExpectedPage("Local 9"));
  EXPECT_TRUE(TempLeftovers().empty());
}

}  // namespace
}  // namespace mv::test
