// The update information, the update download and the announcements download against real
// servers on 127.0.0.1: the scripted HTTP server and pyftpdlib (throttled for the cancel).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/Folders.h"
#include "core/IniFile.h"
#include "net/ProgramUpdates.h"
#include "support/HttpPeer.h"
#include "support/PeerProcess.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, because a failed stream yields an empty
// iterator range.
std::string UpdatesReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The parent folders are created first, and an existing file is truncated, so a write always
// replaces the whole content.
void UpdatesWriteFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Matches a substring anywhere in any captured event's text.
bool AnyEventHas(const test::EventCapture& events, const std::string& part) {
  for (const test::CapturedEvent& e : events.Events()) {
    if (e.text.find(part) != std::string::npos) return true;
  }
  return false;
}

// 3.2.1 as the program numbers versions.
constexpr int32_t kRunning = 3 * 100000 + 2 * 1000 + 1;

// Both "###" and "$$$" start a section, and a blank after the marker or a CRLF line end is
// tolerated. Only sections newer than 3.2.1 are kept, so 3.2.1 and 3.1.9 drop out. The total is
// 1048576 + 524288 = 1572864, which FormatDownloadSize shows as 1572864/1024 = 1536k and
// 1572864/1048576 = 1.50mb.
TEST(UpgradeInfoText, SectionsNewerThanTheRunningVersionAreListedAndRecorded) {
  const std::string twoNew =
      "### 3.2.2\r\n"
      "@@@1048576   \n"
      "Faster charts  \n"
      "\n"
      "@@@999\n"  // a second size line of a section records nothing more
      "$$$3.3.0\n"
      "@@@524288\n"
      "New scan\n"
      "###3.2.1\n"
      "@@@77\n"
      "Running version\n"
      "###3.1.9\n"
      "@@@5\n"
      "Old\n";
  UpgradeInfo info = ReadUpgradeInfo(twoNew, kRunning, false);
  EXPECT_EQ(info.versions, (std::vector<std::string>{"3.2.2", "3.3.0"}));
  EXPECT_EQ(info.descriptions, (std::vector<std::string>{"Faster charts", "New scan"}));
  EXPECT_EQ(info.totalSize, 1048576 + 524288);
  EXPECT_TRUE(info.anyNewer);
  EXPECT_EQ(FormatDownloadSize(info.totalSize), "Download Size: 1536k (1.50mb)");

  // Only the running version: nothing new, unless the early updates offer it again.
  const std::string onlyRunning = "###3.2.1\n@@@2048\nRunning version\n";
  info = ReadUpgradeInfo(onlyRunning, kRunning, false);
  EXPECT_TRUE(info.versions.empty());
  EXPECT_TRUE(info.descriptions.empty());
  EXPECT_FALSE(info.anyNewer);
  // With the early flag, the running version's section is listed again, yet anyNewer stays false
  // because nothing is newer. For 2048 bytes the size shows 2k and 2048/1048576 rounds to 0.00mb.
  info = ReadUpgradeInfo(onlyRunning, kRunning, true);
  EXPECT_EQ(info.versions, std::vector<std::string>{"3.2.1"});
  EXPECT_EQ(info.descriptions, std::vector<std::string>{"Running version"});
  EXPECT_FALSE(info.anyNewer);
  EXPECT_EQ(FormatDownloadSize(2048), "Download Size: 2k (0.00mb)");
}

// The 20-character name is accepted and the 21-character one refused. Blanks, slashes and a
// trailing newline are refused.
TEST(UpgradeInfoText, VersionNamesOutsideThePatternAreRefusedAndLogged) {
  const struct {
    const char* name;
    bool accepted;
  } cases[] = {{"3.2.1", true},
               {"10.0.0.1", true},
               {"12345678901234567890", true},
               {"123456789012345678901", false},
               {"", false},
               {"../../etc", false},
               {"3.2.1/x", false},
               {"3 2 1", false},
               {"3.2.1\n", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsAcceptedVersionName(c.name), c.accepted);
  }
  test::EventCapture events;
  // The refused section is dropped whole, its size and description included, while the next valid
  // section is still read. The refusal is logged with the name exactly as found.
  const UpgradeInfo info = ReadUpgradeInfo("###9.9.9/../../x\n@@@100\nHostile\n###4.0.0\n@@@10\nGood\n", kRunning, false);
  EXPECT_EQ(info.versions, std::vector<std::string>{"4.0.0"});
  EXPECT_EQ(info.descriptions, std::vector<std::string>{"Good"});
  EXPECT_TRUE(AnyEventHas(events, "Update version name refused: 9.9.9/../../x"));
  // The update file name drops the dots from the version. With both flags of UpgradeInfoPath set,
  // the page name gets both the "beta_" prefix and the "_early" suffix.
  EXPECT_EQ(UpdateFileName("3.2.1"), "mvupdate321.zip");
  EXPECT_EQ(UpgradeInfoPath(false, false), "/pgminfo7/upgradeinfo7.html");
  EXPECT_EQ(UpgradeInfoPath(true, true), "/pgminfo7/beta_upgradeinfo7_early.html");
}

// A name needs 8 leading digits and a lower-case ".html" ending. Between them it may have up to 20
// characters from letters, "-", "_" and ".": "abcdefghij-_.klmnopq" is 20 and passes, while adding
// "r" makes 21 and fails.
TEST(UpgradeInfoText, AnnouncementNamesOutsideThePatternAreRefused) {
  const struct {
    const char* name;
    bool accepted;
  } cases[] = {{"20240402.html", true},
               {"20240402_x.html", true},
               {"20240402abcdefghij-_.klmnopq.html", true},
               {"20240402abcdefghij-_.klmnopqr.html", false},
               {"2024040.html", false},
               {"2024040a.html", false},
               {"20240402/../x.html", false},
               {"20240402 x.html", false},
               {"20240402.htm", false},
               {"20240402.HTML", false},
               {"20240402.html\n", false},
               {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsAcceptedAnnouncementName(c.name), c.accepted);
  }
}

class ProgramUpdatesTest : public ::testing::Test {
 protected:
  // The common folder must exist before Common.ini or announcement files can be written into it.
  void SetUp() override { fs::create_directories(GetCommonFolder()); }
  // Only webSite is set, pointed at the local HTTP peer, so the FTP fields keep their defaults.
  MakerServers Web(const test::HttpPeer& http) {
    MakerServers servers;
    servers.webSite = http.Base();
    return servers;
  }
  test::TestDataFolder data_;
};

// With no Common.ini, the web site and FTP host are empty and the FTP port and user take their
// defaults. A fetch with no web site fails with 4 and also clears the text it was given.
TEST_F(ProgramUpdatesTest, TheServersAreEmptyUntilCommonIniNamesThem) {
  MakerServers servers = ReadMakerServers();
  EXPECT_EQ(servers.webSite, "");
  EXPECT_EQ(servers.ftpHost, "");
  EXPECT_EQ(servers.ftpPort, 21);
  EXPECT_EQ(servers.ftpUser, "anonymous");
  std::string text = "kept";
  EXPECT_EQ(FetchUpgradeInfo(servers, &text, kPageCapacity, true), 4);
  EXPECT_EQ(text, "");

  const std::string ini = GetCommonFolder() + "Common.ini";
  EXPECT_EQ(WriteIniValue(ini, "Morvelandium", "UpdateWebSite", "updates.example.org:8080/"), 0);
  EXPECT_EQ(WriteIniValue(ini, "Morvelandium", "UpdateFtpHost", "ftp.example.org"), 0);
  EXPECT_EQ(WriteIniValue(ini, "Morvelandium", "UpdateFtpPort", "2121"), 0);
  servers = ReadMakerServers();
  EXPECT_EQ(servers.webSite, "http://updates.example.org:8080");
  EXPECT_EQ(servers.ftpHost, "ftp.example.org");
  EXPECT_EQ(servers.ftpPort, 2121);
  EXPECT_EQ(WriteIniValue(ini, "Morvelandium", "UpdateWebSite", "https://updates.example.org"), 0);
  EXPECT_EQ(ReadMakerServers().webSite, "https://updates.example.org");
}

TEST_F(ProgramUpdatesTest, PagesComeFromTheirPathsAndUnusableAnswersFail) {
  test::HttpPeer http;
  ASSERT_GT(http.Port(), 0);
  const MakerServers servers = Web(http);
  // Any path not listed here gets the 404 default answer.
  http.Answer({{"/pgminfo7/upgradeinfo7.html", {test::HttpAnswer(200, "###9.0.0\n@@@10\nNine\n")}},
               {"/announce2/list.html", {test::HttpAnswer(200, "")}},
               {"/announce2/20240101.html", {test::HttpAnswer(200, std::string(kPageCapacity, 'x'))}},
               {"/announce2/20240102.html", {test::HttpAnswer(500, "error page")}}},
              test::HttpAnswer(404, "missing"));
  std::string text;
  EXPECT_EQ(FetchUpgradeInfo(servers, &text, kPageCapacity, true), 0);
  EXPECT_EQ(text, "###9.0.0\n@@@10\nNine\n");
  EXPECT_EQ(FetchAnnouncementList(servers, &text, kPageCapacity, true), 4) << "an empty answer";
  // A body of exactly kPageCapacity bytes already counts as too long, and the failed fetch leaves
  // the text empty.
  EXPECT_EQ(FetchAnnouncement(servers, "20240101.html", &text, kPageCapacity, true), 4) << "an answer too long";
  EXPECT_EQ(text, "");
  EXPECT_EQ(FetchAnnouncement(servers, "20240102.html", &text, kPageCapacity, true), 4) << "an error status";

  // "EarlyUpdates" of the program INI asks for the early pages.
  EXPECT_EQ(WriteProgramIniInt("Morvelandium", "EarlyUpdates", 1), 0);
  EXPECT_EQ(FetchUpgradeInfo(servers, &text, kPageCapacity, true), 4) << "the early page is missing";
  EXPECT_EQ(FetchAnnouncementList(servers, &text, kPageCapacity, true), 4) << "the early list is missing";
  const std::vector<std::string> log = http.Log();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "/pgminfo7/upgradeinfo7_early.html");
  EXPECT_EQ(log.back(), "/announce2/list_early.html");
}

// A page naming the running version itself is built from GetProgramVersion. In quiet mode, a box
// appears only for an upgrade, and a failure is logged instead of shown. When asked, every outcome
// shows exactly one box and nothing is logged.
TEST_F(ProgramUpdatesTest, TheUpgradeCheckTellsWhatItFoundAndQuietlyOnlyAnUpgrade) {
  test::HttpPeer http;
  ASSERT_GT(http.Port(), 0);
  const std::string newer = "###99.0.0\n@@@10\nLater\n";
  std::string runningText;
  GetProgramVersion(&runningText, 0);
  const std::string same = "###" + runningText + "\n@@@10\nSame\n";
  // EarlyUpdates plays no part in this check: the running version is never an upgrade here.
  EXPECT_EQ(WriteProgramIniInt("Morvelandium", "EarlyUpdates", 1), 0);
  const struct {
    std::string body;
    int status;
    bool quiet;
    int result;
    const char* title;  // "" for no box
    bool failureLogged;
  } cases[] = {
      {newer, 200, true, 0, kUpgradeAvailableTitle, false},
      {newer, 200, false, 0, kUpgradeAvailableTitle, false},
      {same, 200, true, 0, "", false},
      {same, 200, false, 0, kNoUpdatesTitle, false},
      {"", 500, true, 4, "", true},
      {"", 500, false, 4, kRequestFailedTitle, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body + (c.quiet ? " quiet" : " asked"));
    // With no paths listed, the default answer serves every request, whatever page the check asks
    // for.
    http.Answer({}, test::HttpAnswer(c.status, c.body));
    test::RecordingMessageBox boxes;
    test::EventCapture events;
    EXPECT_EQ(RunUpgradeInfoCheck(Web(http), c.quiet), c.result);
    const std::vector<test::RecordedBox> shown = boxes.Boxes();
    if (std::string(c.title).empty()) {
      EXPECT_TRUE(shown.empty());
    } else {
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0].title, c.title);
    }
    EXPECT_EQ(AnyEventHas(events, "could not obtain the necessary update information"), c.failureLogged);
  }
}

// ---- The update download ----

constexpr int kThrottle = 65536;

class UpdateDownloadTest : public ProgramUpdatesTest {
 protected:
  // served_ is the FTP root with ftp/pub/download under it, where Serve places the files. updates_
  // is the folder the download writes into, and the tests check its existence.
  void SetUp() override {
    ProgramUpdatesTest::SetUp();
    served_ = served_dir_.str();
    fs::create_directories(served_ + "ftp/pub/download");
    updates_ = UpdatesFolder();
  }
  // Only the FTP host and port are set, so no web request can be made.
  MakerServers Ftp(const test::PeerProcess& server) {
    MakerServers servers;
    servers.ftpHost = "127.0.0.1";
    servers.ftpPort = server.Port();
    return servers;
  }
  void Serve(const std::string& name, const std::string& bytes) {
    UpdatesWriteFile(served_ + "ftp/pub/download/" + name, bytes);
  }
  test::TempDir served_dir_;
  std::string served_;
  std::string updates_;
};

// Each version arrives as a zip plus its signature. The stale file is cleared first, and
// status.ini records Status 1 at the end. The byte count covers both zips and both 64-byte
// signatures: 30000 + 45000 + 128 = 75128.
TEST_F(UpdateDownloadTest, EveryVersionArrivesWithItsSignatureAndTheFolderIsMarkedReady) {
  test::PeerProcess server("ftp_peer.py", {served_});
  ASSERT_GT(server.Port(), 0);
  const std::string first(30000, 'a'), second(45000, 'b');
  Serve("mvupdate321.zip", first);
  Serve("mvupdate321.zip.sig", std::string(64, 's'));
  Serve("mvupdate330.zip", second);
  Serve("mvupdate330.zip.sig", std::string(64, 't'));
  // A stale folder from an earlier attempt is cleared first.
  UpdatesWriteFile(updates_ + "mvupdate100.zip", "stale");

  UpdateDownloadRequest request;
  request.versions = {"3.2.1", "3.3.0"};
  DownloadUpdates(request, Ftp(server), updates_);
  ASSERT_TRUE(request.Done());
  EXPECT_EQ(request.error.load(), 0) << request.ErrorText();
  EXPECT_EQ(ReadIniValue(updates_ + "status.ini", "Main", "Status"), "1");
  EXPECT_EQ(UpdatesReadFile(updates_ + "mvupdate321.zip"), first);
  EXPECT_EQ(UpdatesReadFile(updates_ + "mvupdate330.zip"), second);
  EXPECT_EQ(UpdatesReadFile(updates_ + "mvupdate330.zip.sig"), std::string(64, 't'));
  EXPECT_FALSE(fs::exists(updates_ + "mvupdate100.zip"));
  EXPECT_EQ(request.bytes.load(), static_cast<int64_t>(first.size() + second.size() + 128));
}

TEST_F(UpdateDownloadTest, AFailureLeavesNoUpdateFolderAndSaysWhy) {
  test::PeerProcess server("ftp_peer.py", {served_});
  ASSERT_GT(server.Port(), 0);
  Serve("mvupdate321.zip", "zip");
  Serve("mvupdate321.zip.sig", std::string(64, 's'));

  // A missing file on the server, a missing signature, no server set, nobody listening.
  const std::string missing = std::string("Error pulling update file: 550 ");
  const struct {
    const char* label;
    std::vector<std::string> versions;
    bool withServer;
    int port;  // 0: the running server
    std::string errorStart;
  } cases[] = {
      {"missing file", {"3.2.1", "4.0.0"}, true, 0, missing},
      {"hostile name", {"3.2.1", "../4"}, true, 0, "Error pulling update file: "},
      {"no server", {"3.2.1"}, false, 0, kNoFtpServerText},
      {"nobody there", {"3.2.1"}, true, 1, kUpdateServerUnreachableText},
  };
  // After every kind of failure, request.Done() is true, the error flag is 1, and the update
  // folder is gone, even when the first version was fetched before a later one failed. "../4"
  // fails with the generic file error prefix.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    UpdateDownloadRequest request;
    request.versions = c.versions;
    MakerServers servers = Ftp(server);
    if (!c.withServer) servers.ftpHost.clear();
    if (c.port != 0) servers.ftpPort = c.port;
    DownloadUpdates(request, servers, updates_);
    EXPECT_TRUE(request.Done());
    EXPECT_EQ(request.error.load(), 1);
    EXPECT_EQ(request.ErrorText().substr(0, c.errorStart.size()), c.errorStart) << request.ErrorText();
    EXPECT_FALSE(fs::exists(updates_));
  }
  // The signature of the first version is missing.
  fs::remove(served_ + "ftp/pub/download/mvupdate321.zip.sig");
  UpdateDownloadRequest request;
  request.versions = {"3.2.1"};
  DownloadUpdates(request, Ftp(server), updates_);
  EXPECT_EQ(request.error.load(), 1);
  EXPECT_EQ(request.ErrorText().substr(0, missing.size()), missing) << request.ErrorText();
  EXPECT_FALSE(fs::exists(updates_));

  // An update folder that cannot be cleared (a link, which is never followed).
  const test::TempDir elsewhere;
  UpdatesWriteFile(elsewhere.str() + "keep.txt", "keep");
  // The updates folder's parent is replaced by a link to another folder. The download then refuses
  // with kClearDownloadFolderText and leaves the linked folder's file untouched.
  fs::create_directory_symlink(elsewhere.path(), fs::path(updates_).parent_path());
  UpdateDownloadRequest blocked;
  blocked.versions = {"3.2.1"};
  DownloadUpdates(blocked, Ftp(server), updates_);
  EXPECT_EQ(blocked.ErrorText(), kClearDownloadFolderText);
  EXPECT_EQ(UpdatesReadFile(elsewhere.str() + "keep.txt"), "keep");
}

// At 65536 bytes per pass of the limit, the 30 * 65536 = 1966080-byte file arrives slowly. The
// request is shared so that this thread can watch bytes and set cancel while StartUpdateDownload's
// thread runs.
TEST_F(UpdateDownloadTest, ACancelEndsTheTransferThroughItsProgressAndRemovesTheFolder) {
  // At this rate the file would take about 30 seconds to arrive.
  test::PeerProcess server("ftp_peer.py", {served_, "--limit", std::to_string(kThrottle)});
  ASSERT_GT(server.Port(), 0);
  Serve("mvupdate321.zip", std::string(30 * kThrottle, 'z'));
  Serve("mvupdate321.zip.sig", std::string(64, 's'));
  auto request = std::make_shared<UpdateDownloadRequest>();
  request->versions = {"3.2.1"};
  std::thread thread = StartUpdateDownload(request, Ftp(server), updates_);
  // Wait until the transfer is under way.
  const auto started = std::chrono::steady_clock::now();
  // This polls in short WaitDone steps for up to 20 seconds, until the first bytes arrive or the
  // request ends.
  while (request->bytes.load() == 0 && !request->Done() &&
         std::chrono::steady_clock::now() - started < std::chrono::seconds(20)) {
    request->WaitDone(10);
  }
  ASSERT_GT(request->bytes.load(), 0);
  ASSERT_FALSE(request->Done());
  // Cancel is requested only once bytes are flowing and the request is not yet done, so it
  // interrupts a transfer that is actually under way.
  request->cancel = 1;
  // Far less than the rest of the transfer would take: the cancel cut it short.
  EXPECT_TRUE(request->WaitDone(10000));
  thread.join();
  // A cancel is not reported as an error, yet the partial folder is still removed.
  EXPECT_EQ(request->error.load(), 0) << request->ErrorText();
  EXPECT_LT(request->bytes.load(), static_cast<int64_t>(30 * kThrottle));
  EXPECT_FALSE(fs::exists(updates_));
}

// ---- Announcements ----

TEST_F(ProgramUpdatesTest, AnnouncementsOnlyMissingPagesWithAcceptedNamesAreFetched) {
  // Of the files present, only names passing the pattern count, and "20240315.HTML" is listed in
  // lower case. A name with 13 in the month digits is left out, as are the short, non-date and
  // ".htm" names.
  const std::string folder = GetCommonFolder() + "announce/";
  for (const char* name : {"20240301.html", "20241301.html", "2024030.html", "notadate.html", "20240302.htm"}) {
    UpdatesWriteFile(folder + name, "old");
  }
  UpdatesWriteFile(folder + "20240315.HTML", "old");
  std::vector<std::string> present = PresentAnnouncements(folder);
  std::sort(present.begin(), present.end());
  EXPECT_EQ(present, (std::vector<std::string>{"20240301.html", "20240315.html"}));

  test::HttpPeer http;
  ASSERT_GT(http.Port(), 0);
  const std::string list =
      "Announcements\r\n"
      "20080715.html\r\n"
      "20240301.html\r\n"
      "20240315.HTML\r\n"
      "20240401.html   \r\n"
      "20240402_Extra-News.html\n"
      "1../../../evil.html\n"
      "20240403/../../x.html\n"
      "20240404.html.exe\n";
  http.Answer({{"/announce2/list.html", {test::HttpAnswer(200, list)}},
               {"/announce2/20240401.html", {test::HttpAnswer(200, "<p>April</p>")}},
               {"/announce2/20240402_extra-news.html", {test::HttpAnswer(200, "<p>Extra</p>")}}},
              test::HttpAnswer(404, "missing"));
  test::EventCapture events;
  // The list's names are trimmed and lower-cased, and those already present are skipped,
  // "20240315.HTML" among them. The header line and the refused names are skipped too, and each
  // refused name is logged.
  EXPECT_EQ(AnnouncementsToFetch(list, present),
            (std::vector<std::string>{"20240401.html", "20240402_extra-news.html"}));
  for (const char* refused : {"1../../../evil.html", "20240403/../../x.html", "20240404.html.exe"}) {
    EXPECT_TRUE(AnyEventHas(events, std::string("Announcement name refused: ") + refused)) << refused;
  }
  MakerServers servers;
  servers.webSite = http.Base();
  // The result is the number of pages fetched. Existing files are not overwritten, and no request
  // ever contains ".." or asks for 20080715.
  EXPECT_EQ(RunAnnouncementsDownload(servers, true), 2);
  EXPECT_EQ(UpdatesReadFile(folder + "20240401.html"), "<p>April</p>");
  EXPECT_EQ(UpdatesReadFile(folder + "20240402_extra-news.html"), "<p>Extra</p>");
  EXPECT_EQ(UpdatesReadFile(folder + "20240301.html"), "old");
  for (const std::string& path : http.Log()) {
    EXPECT_EQ(path.find(".."), std::string::npos) << path;
    EXPECT_EQ(path.find("20080715"), std::string::npos) << path;
  }
  EXPECT_FALSE(fs::exists(GetCommonFolder() + "evil.html"));
  // A second run finds nothing new.
  EXPECT_EQ(RunAnnouncementsDownload(servers, true), 0);

  // A list that cannot be fetched: quietly nothing, else the box.
  http.Answer({}, test::HttpAnswer(500, "down"));
  test::RecordingMessageBox boxes;
  // A list that cannot be fetched returns -1 and shows a box only when not quiet.
  EXPECT_EQ(RunAnnouncementsDownload(servers, true), -1);
  EXPECT_EQ(boxes.Count(), 0u);
  EXPECT_EQ(RunAnnouncementsDownload(servers, false), -1);
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, kAnnouncementsFailedText);
}

}  // namespace
}  // namespace mv
