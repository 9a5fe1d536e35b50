// The symbol-list refresh against pyftpdlib on 127.0.0.1, on a test data folder: lists replaced
// only when their content differs, one dated backup a day, nothing replaced after a failure or a
// cancel.
#include <gtest/gtest.h>
#include <atomic>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>

#include "core/Folders.h"
#include "core/StatusDialog.h"
#include "net/SymbolListDownload.h"
#include "support/PeerProcess.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

std::string ListsReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void ListsWriteFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The backups beside the installed lists.
std::vector<std::string> Backups(const std::string& data) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(data)) {
    if (entry.path().filename().string().find("_backup_") != std::string::npos) {
      found.push_back(fs::relative(entry.path(), data).string());
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

class SymbolListDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    served_ = servedDir_.str() + "ftp/pub/download/lists/";
    clock_.SetDate(20090615);
    // What the server offers: the five lists under their server names.
    lists_ = {{"UnitedStates.csv", "AA,Alcoa\nIBM,International\n"},
              {"UnitedStatesAlternate.csv", "Alt,1\n"},
              {"Canada.csv", "RY,Royal\nTD,Dominion\n"},
              {"Symbols.csv", "AA\nIBM\nMSFT\n"},
              {"Symbols_Canada.csv", "RY.TO\n"}};
    for (const auto& [name, bytes] : lists_) ListsWriteFile(served_ + name, bytes);
  }
  MakerServers Ftp(const test::PeerProcess& server) {
    MakerServers servers;
    servers.ftpHost = "127.0.0.1";
    servers.ftpPort = server.Port();
    return servers;
  }

  test::TestDataFolder data_;
  test::TempDir servedDir_;
  test::FakeClock clock_;
  std::string served_;
  std::map<std::string, std::string> lists_;
};

TEST_F(SymbolListDownloadTest, ListsAreReplacedOnlyWhenTheirContentDiffersWithOneBackupADay) {
  test::PeerProcess server("ftp_peer.py", {servedDir_.str()});
  ASSERT_GT(server.Port(), 0);
  const std::string data = data_.Path();
  const std::string canada = data + "Sectors/Canada.txt";
  const std::string symbols = data + "Symbols/United States/Stock/Symbols.csv";
  ASSERT_EQ(MakeSectorListPath("Canada.txt"), canada);
  ASSERT_EQ(MakeSymbolListPath("", "United States", 0, "Symbols.csv"), symbols);
  EXPECT_EQ(SymbolListBackupPath(canada, 20090615), data + "Sectors/Canada_backup_20090615.txt");

  // Canada is installed already with the server's content; the rest are missing and are
  // installed (a missing list counts as empty), without backups.
  ListsWriteFile(canada, lists_["Canada.csv"]);
  SymbolListOutcome outcome = DownloadSymbolLists(Ftp(server), false);
  EXPECT_EQ(outcome.error, "");
  EXPECT_EQ(outcome.changed, 4);
  EXPECT_EQ(outcome.text, kSymbolListsRefreshedText);
  EXPECT_EQ(outcome.title, "Complete");
  EXPECT_EQ(ListsReadFile(symbols), lists_["Symbols.csv"]);
  EXPECT_EQ(ListsReadFile(data + "Sectors/United States Alternate.txt"), lists_["UnitedStatesAlternate.csv"]);
  EXPECT_EQ(ListsReadFile(data + "Symbols/Canada/Stock/Symbols_Canada.csv"), lists_["Symbols_Canada.csv"]);
  EXPECT_TRUE(Backups(data).empty());
  EXPECT_FALSE(fs::exists(data + "templists"));

  // The same files again: nothing changes.
  outcome = DownloadSymbolLists(Ftp(server), false);
  EXPECT_EQ(outcome.changed, 0);
  EXPECT_EQ(outcome.text, kSymbolListsUpToDateText);
  EXPECT_EQ(outcome.title, "No Changes");
  EXPECT_TRUE(Backups(data).empty());

  // The server's Canada list has its lines swapped: the same bytes in another order, which a sum
  // of the bytes would not tell apart. It is replaced, the old one kept as the day's backup.
  ListsWriteFile(served_ + "Canada.csv", "TD,Dominion\nRY,Royal\n");
  outcome = DownloadSymbolLists(Ftp(server), false);
  EXPECT_EQ(outcome.changed, 1);
  EXPECT_EQ(ListsReadFile(canada), "TD,Dominion\nRY,Royal\n");
  EXPECT_EQ(Backups(data), std::vector<std::string>{"Sectors/Canada_backup_20090615.txt"});
  EXPECT_EQ(ListsReadFile(data + "Sectors/Canada_backup_20090615.txt"), lists_["Canada.csv"]);

  // A second change on the same day keeps the first backup of the day; the next day makes its own.
  ListsWriteFile(served_ + "Canada.csv", "BNS,Scotia\n");
  outcome = DownloadSymbolLists(Ftp(server), false);
  EXPECT_EQ(outcome.changed, 1);
  EXPECT_EQ(ListsReadFile(data + "Sectors/Canada_backup_20090615.txt"), lists_["Canada.csv"]);
  clock_.SetDate(20090616);
  ListsWriteFile(served_ + "Canada.csv", "CM,Imperial\n");
  outcome = DownloadSymbolLists(Ftp(server), false);
  EXPECT_EQ(ListsReadFile(data + "Sectors/Canada_backup_20090616.txt"), "BNS,Scotia\n");
  EXPECT_EQ(ListsReadFile(canada), "CM,Imperial\n");
}

TEST_F(SymbolListDownloadTest, AFailureReplacesNothingRemovesTheScratchFolderAndSaysWhy) {
  test::PeerProcess server("ftp_peer.py", {servedDir_.str()});
  ASSERT_GT(server.Port(), 0);
  const std::string data = data_.Path();
  const std::string us = data + "Sectors/United States.txt";
  ListsWriteFile(us, "installed\n");
  // The third file is missing on the server: the first two arrived, and still nothing changes.
  fs::remove(served_ + "Canada.csv");
  SymbolListOutcome outcome = DownloadSymbolLists(Ftp(server), false);
  EXPECT_EQ(outcome.changed, 0);
  EXPECT_EQ(outcome.error.substr(0, 4), "550 ") << outcome.error;
  EXPECT_LE(outcome.error.size(), 230u);
  EXPECT_EQ(outcome.text, kSymbolRefreshErrorText + outcome.error);
  EXPECT_EQ(outcome.title, kSymbolRefreshErrorTitle);
  EXPECT_EQ(ListsReadFile(us), "installed\n");
  EXPECT_FALSE(fs::exists(data + "Sectors/United States Alternate.txt"));
  EXPECT_FALSE(fs::exists(data + "templists"));
  EXPECT_TRUE(Backups(data).empty());

  // Nobody listening, and no server set.
  MakerServers closed = Ftp(server);
  closed.ftpPort = 1;
  outcome = DownloadSymbolLists(closed, false);
  EXPECT_EQ(outcome.text, std::string(kSymbolRefreshErrorText) + kSymbolConnectFailedText);
  outcome = DownloadSymbolLists(MakerServers{}, false);
  EXPECT_EQ(outcome.error, kNoFtpServerText);
  EXPECT_FALSE(fs::exists(data + "templists"));
  EXPECT_EQ(ListsReadFile(us), "installed\n");

  // The report box of a whole run.
  test::RecordingMessageBox boxes;
  RunSymbolListDownload(closed);
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].title, kSymbolRefreshErrorTitle);
}

// The thread the program's end joins: its stop flag ends a stuck refresh as Cancel does, in the
// places it was given when it started, with no report.
TEST_F(SymbolListDownloadTest, TheOwnersStopEndsAStuckRefreshInThePlacesItWasGiven) {
  const std::string data = data_.Path();
  const std::string us = data + "Sectors/United States.txt";
  ListsWriteFile(us, "installed\n");
  const SymbolListPlaces places = CurrentSymbolListPlaces();
  EXPECT_EQ(places.scratch, data + "templists/");
  test::PeerProcess server("ftp_peer.py", {servedDir_.str(), "--trickle"});
  ASSERT_GT(server.Port(), 0);
  std::atomic<int32_t> stop{0};
  std::thread owner([&stop] {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    stop.store(1);
  });
  test::RecordingMessageBox boxes;
  const auto began = std::chrono::steady_clock::now();
  const SymbolListOutcome outcome = RunSymbolListDownload(Ftp(server), places, &stop);
  const auto took = std::chrono::steady_clock::now() - began;
  owner.join();
  EXPECT_TRUE(outcome.cancelled);
  EXPECT_EQ(outcome.error, "");
  EXPECT_LT(took, std::chrono::seconds(30));
  EXPECT_EQ(boxes.Count(), 0u);
  EXPECT_EQ(ListsReadFile(us), "installed\n");
  EXPECT_FALSE(fs::exists(data + "templists"));
}

}  // namespace
}  // namespace mv

namespace mv {
namespace {

TEST_F(SymbolListDownloadTest, TheStatusBoxCancelStopsAStuckRefreshAndReplacesNothing) {
  const std::string data = data_.Path();
  const std::string us = data + "Sectors/United States.txt";
  ListsWriteFile(us, "installed\n");
  const std::string record = servedDir_.str() + "record";
  fs::create_directories(record);
  // A server that sends a byte every 0.9 s (the first list would take many minutes), and one that
  // greets and then answers nothing (the login would wait for minutes).
  const struct {
    const char* script;
    std::vector<std::string> arguments;
  } servers[] = {{"ftp_peer.py", {servedDir_.str(), "--trickle"}}, {"drop_peer.py", {"smtp-stall", record}}};
  for (const auto& s : servers) {
    SCOPED_TRACE(s.arguments.front() + " " + s.arguments.back());
    test::PeerProcess server(s.script, s.arguments);
    ASSERT_GT(server.Port(), 0);
    // The box the user sees: its Cancel is pressed a second after it appears; closing the box
    // waits for that user.
    std::thread user;
    const StatusDialogHandler previous = SetStatusDialogHandler(
        {[&](StatusRequest& request) {
           request.window = std::make_shared<int>(0);
           user = std::thread([&request] {
             std::this_thread::sleep_for(std::chrono::seconds(1));
             ConfirmStatusCancel(request);
           });
           return 0;
         },
         [](StatusRequest&) {}, [&](StatusRequest&) {
           if (user.joinable()) user.join();
         }});
    test::RecordingMessageBox boxes;
    const auto began = std::chrono::steady_clock::now();
    const SymbolListOutcome outcome = RunSymbolListDownload(Ftp(server));
    const auto took = std::chrono::steady_clock::now() - began;
    SetStatusDialogHandler(previous);
    if (user.joinable()) user.join();
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.changed, 0);
    EXPECT_LT(took, std::chrono::seconds(30));
    // No report after a cancel; nothing installed or replaced, no scratch folder left.
    EXPECT_EQ(boxes.Count(), 0u);
    EXPECT_EQ(ListsReadFile(us), "installed\n");
    EXPECT_FALSE(fs::exists(data + "Sectors/Canada.txt"));
    EXPECT_FALSE(fs::exists(data + "templists"));
  }
}

}  // namespace
}  // namespace mv
