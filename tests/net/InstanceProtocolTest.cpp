// The instance protocol's server and client in one process on 127.0.0.1: the logon, its
// refusals and the update pull, seen in the six logs.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "RawPeer.h"
#include "core/Folders.h"
#include "core/LogFile.h"
#include "db/ScopedDatabases.h"
#include "db/Settings.h"
#include "net/InstanceProtocol.h"
#include "net/NetworkSettings.h"
#include "support/ConfigHome.h"
#include "support/TestDataFolder.h"

namespace mv {
namespace {

// The lines of a log file without their date and time.
std::vector<std::string> ProtocolLogTexts(const std::string& path) {
  std::vector<std::string> texts;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) texts.push_back(line.size() > 18 ? line.substr(18) : "");
  return texts;
}

bool ProtocolHas(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& l : lines)
    if (l == text) return true;
  return false;
}

class InstanceProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::Create(SystemDb, TABLE_CFG);
    test::Create(SystemDb, TABLE_CLT);
    test::Create(SystemDb, TABLE_LST);
    test::Create(ResultsDb, TABLE_CFG);
    EXPECT_EQ(PutSettingInt(&ResultsDb, 18, 0, 12345), 0);
    EXPECT_EQ(WriteProgramIniKey("Database", "ClientDb"), 0);
    ASSERT_FALSE(StoreClientEntry(&SystemDb, true, "alice", "secret1").has_value());
    const std::string data = GetDataFolder();
    LogFile* all[] = {&logs_[0], &logs_[1], &logs_[2], &logs_[3], &logs_[4], &logs_[5]};
    const char* names[] = {"ServerLog.txt",     "ClientLog.txt",  "ServerSend.txt",
                           "ServerReceive.txt", "ClientSend.txt", "ClientReceive.txt"};
    for (int i = 0; i < 6; ++i) LogFileOpenNoTrim(*all[i], data + names[i], 1, 1, 5);
    SetInstanceLogFiles({&logs_[0], &logs_[1], &logs_[2], &logs_[3], &logs_[4], &logs_[5]});
    SetServerLogSink([this](const LocalTime&, const std::string& text) {
      std::lock_guard lock(mutex_);
      serverLines_.push_back(text);
      cv_.notify_all();
    });
    SetDatabaseIdentityLookup([this](const std::string& name, int32_t random) {
      std::lock_guard lock(mutex_);
      lookups_.push_back(name + "/" + std::to_string(random));
      return name == "ClientDb" ? 41 : 7;
    });
    SetFailedLogonDelayMs(0);
    std::string error;
    ASSERT_EQ(ServerListen(0, "127.0.0.1", error), 0) << error;
    port_ = ServerListeningPort();
  }
  void TearDown() override {
    ServerStopListening();
    SetServerLogSink({});
    SetDatabaseIdentityLookup({});
    SetInstanceLogFiles({});
    SetFailedLogonDelayMs(2000);
  }
  // Waits (up to 10 s, for a slow machine) until the server has logged the text.
  bool WaitServerLine(const std::string& text) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return ProtocolHas(serverLines_, text); });
  }
  std::vector<std::string> Log(const char* name) { return ProtocolLogTexts(GetDataFolder() + name); }

  test::TestDataFolder folder_;
  test::ScopedDatabases databases_;
  // The key file of the encrypted logon passwords.
  test::ScopedConfigHome configHome_{folder_.Path() + "config"};
  LogFile logs_[6];
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> serverLines_;
  std::vector<std::string> lookups_;
};

TEST_F(InstanceProtocolTest, ALoggedOnClientsUpdatePullIsFourEmptyRequestsAndAnEndOfData) {
  // The server knows counters of two of the client database's tables.
  DatabaseTableCounter counters[] = {{41, 1, 15}, {41, 3, 4}, {7, 2, 99}};
  for (auto& c : counters) test::Put(SystemDb, c);

  int pulled = -1;
  ASSERT_EQ(RunClientConnection("127.0.0.1", port_, "ALICE", "secret1",
                                [&](SocketConnection& c) { pulled = ClientPullUpdate(c, 10000); }),
            0);
  EXPECT_EQ(pulled, 0);
  // The same user in other letter case is accepted, and logged as it logged on.
  ASSERT_TRUE(WaitServerLine("Client ALICE has logged on."));
  ASSERT_TRUE(WaitServerLine("Received 0 Iteration updates from ClientDb."));

  const std::vector<std::string> client = Log("ClientLog.txt");
  EXPECT_EQ(client, (std::vector<std::string>{"Client connection to 127.0.0.1 successfully established.",
                                              "Logon to server successful.",
                                              "Client connection to 127.0.0.1 has closed."}));
  const std::vector<std::string> sent = Log("ClientSend.txt");
  ASSERT_GE(sent.size(), 7u);
  EXPECT_EQ(sent[0], "3=1001 6=C1");
  EXPECT_EQ(sent[1].substr(0, 9), "3=1002 8=");
  EXPECT_EQ(sent[1].substr(sent[1].size() - 5), " 6=C2");
  EXPECT_EQ(sent[2], "3=1004");
  const std::vector<std::string> replies(sent.begin() + 3, sent.begin() + 7);
  EXPECT_EQ(replies, (std::vector<std::string>{"3=1006 75=1 6=S1", "3=1006 75=1 6=S2", "3=1006 75=1 6=S3",
                                               "3=1006 75=1 6=S4"}));
  // Tables 2, 1, 12 and 3 in that order, each with the server's counter for the client's
  // database when it has one.
  EXPECT_EQ(Log("ClientReceive.txt"),
            (std::vector<std::string>{"3=1003 76=2 6=S1", "3=1003 76=1 77=15 6=S2", "3=1003 76=12 6=S3",
                                      "3=1003 76=3 77=4 6=S4", "3=1004"}));

  const std::vector<std::string> server = Log("ServerLog.txt");
  for (const char* line :
       {"Sent 0 Strategy Group updates to ClientDb.", "Sent 0 Strategy updates to ClientDb.",
        "Sent 0 Iteration updates to ClientDb.", "Received 0 Strategy Group updates from ClientDb.",
        "Received 0 Strategy updates from ClientDb.", "Received 0 Iteration updates from ClientDb."})
    EXPECT_TRUE(ProtocolHas(server, line)) << line;
  // The server's reply to the connect request is the request with the record added.
  const std::vector<std::string> serverSent = Log("ServerSend.txt");
  ASSERT_GE(serverSent.size(), 2u);
  EXPECT_EQ(serverSent[0], "3=1001 6=C1");
  EXPECT_EQ(serverSent[1].substr(0, 14), "3=1001 6=C1 7=");
  EXPECT_TRUE(ProtocolHas(serverSent, "3=1002 6=C2"));
  std::lock_guard lock(mutex_);
  // Each side looked up the other's database: both are ClientDb/12345 in this one process.
  EXPECT_EQ(lookups_, (std::vector<std::string>{"ClientDb/12345", "ClientDb/12345"}));
}

TEST_F(InstanceProtocolTest, ARefusedLogonIsAnsweredInvalidLogonAndEndsTheConnection) {
  const struct {
    const char* user;
    const char* password;
  } cases[] = {{"alice", "wrong99"}, {"nobody", "secret1"}, {"alice", ""}};
  for (const auto& c : cases) {
    ASSERT_EQ(RunClientConnection("127.0.0.1", port_, c.user, c.password), 1) << c.user;
    const std::vector<std::string> client = Log("ClientLog.txt");
    ASSERT_GE(client.size(), 2u);
    EXPECT_EQ(client[client.size() - 2], "Logon to server failed: Invalid Logon.");
    EXPECT_EQ(Log("ClientReceive.txt").size(), 0u);  // the replies went to the waiting requests
  }
  const std::vector<std::string> serverSent = Log("ServerSend.txt");
  EXPECT_TRUE(ProtocolHas(serverSent, "3=1002 6=C2 9=1 10=\"Invalid Logon.\"")) << serverSent.back();
  // The server logs each refusal after its answer: wait for the three lines.
  const auto refusals = [&] {
    int refused = 0;
    for (const std::string& line : serverLines_)
      if (line.rfind("Invalid logon from 0:127.0.0.1:", 0) == 0 &&
          line.find(".  Connection terminated.") != std::string::npos)
        ++refused;
    return refused;
  };
  std::unique_lock lock(mutex_);
  EXPECT_TRUE(cv_.wait_for(lock, std::chrono::seconds(10), [&] { return refusals() >= 3; }));
  EXPECT_EQ(refusals(), 3);
  EXPECT_FALSE(ProtocolHas(serverLines_, "Client alice has logged on."));
}

TEST_F(InstanceProtocolTest, AClientThatCannotConnectLogsTheFailure) {
  ServerStopListening();
  ASSERT_EQ(RunClientConnection("127.0.0.1", port_, "alice", "secret1"), 1);
  const std::vector<std::string> client = Log("ClientLog.txt");
  ASSERT_EQ(client.size(), 1u);
  EXPECT_EQ(client[0].rfind("Failed to establish client connection to 127.0.0.1: connect: ", 0), 0u)
      << client[0];
  EXPECT_FALSE(ClientConnectionFlag());
}

// A server that closes each connection as soon as it has read the connect request: the client
// names the closed link as the cause, in one sentence with one full stop.
TEST_F(InstanceProtocolTest, AServerThatClosesAtOnceIsNamedAsTheCause) {
  test::UnansweringListener closer;  // its queue is full only once the filler is taken
  ASSERT_GE(closer.filler, 0);
  std::thread acceptor([&] {
    for (int i = 0; i < 2; ++i) {
      const int peer = accept(closer.fd, nullptr, nullptr);
      if (peer < 0) return;
      if (i == 1) {
        char buffer[256];
        (void)!recv(peer, buffer, sizeof buffer, 0);  // the connect request
      }
      close(peer);
    }
  });
  EXPECT_EQ(RunClientConnection("127.0.0.1", closer.port, "alice", "secret1"), 1);
  acceptor.join();
  const std::vector<std::string> client = Log("ClientLog.txt");
  EXPECT_TRUE(ProtocolHas(client, "Failed to logon to server: Connection closed by remote host."))
      << (client.empty() ? std::string() : client.back());
}

// A connect to an address that never answers holds neither the window thread nor the program's
// end: a second Connect and a Disconnect return at once, and the connect thread ends at once.
TEST_F(InstanceProtocolTest, AClientConnectIsStoppedAtOnceAndNeverHoldsTheCaller) {
  test::UnansweringListener quiet;
  ASSERT_GE(quiet.filler, 0);
  const NetworkSettings saved = CurrentNetworkSettings();
  NetworkSettings s = saved;
  s.ClientAddress = "127.0.0.1";
  s.ClientPort = quiet.port;
  s.ClientUser = "alice";
  s.ClientPassword = "secret1";
  SetCurrentNetworkSettings(s);
  using Clock = std::chrono::steady_clock;
  auto since = [](Clock::time_point t) { return Clock::now() - t; };

  auto t = Clock::now();
  EXPECT_EQ(StartClientConnect(), 0);
  EXPECT_LT(since(t), std::chrono::seconds(2));
  EXPECT_TRUE(ClientConnectionFlag());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Connect again while the first connect waits: the first one is stopped, nobody waits for it.
  t = Clock::now();
  EXPECT_EQ(StartClientConnect(), 0);
  EXPECT_LT(since(t), std::chrono::seconds(2));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  t = Clock::now();
  EXPECT_EQ(ClientDisconnect(), 0);
  EXPECT_LT(since(t), std::chrono::seconds(2));
  JoinClientConnect();
  EXPECT_LT(since(t), std::chrono::seconds(5));
  EXPECT_FALSE(ClientConnectionFlag());
  SetCurrentNetworkSettings(saved);

  const std::vector<std::string> client = Log("ClientLog.txt");
  ASSERT_EQ(client.size(), 2u);
  for (const std::string& line : client)
    EXPECT_EQ(line.rfind("Failed to establish client connection to 127.0.0.1: connect: Interrupted function call.", 0),
              0u)
        << line;
}

}  // namespace
}  // namespace mv
