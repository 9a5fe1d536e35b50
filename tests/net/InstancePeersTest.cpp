// Two processes on 127.0.0.1: the headless peer program (tests/net_peer, the real server and
// client code) as server, and as client or a raw-socket Python script as the peer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ExternalTool.h"
#include "RawPeer.h"
#include "core/FixedText.h"
#include "db/ScopedDatabases.h"
#include "db/Settings.h"
#include "net/NetworkSettings.h"
#include "support/ConfigHome.h"

extern char** environ;

namespace mv {
namespace {

namespace fs = std::filesystem;

const std::string kPeerProgram = std::string(MV_BINARY_DIR) + "/tests/net_peer/mv_instance_peer";

// A process of the given argument vector; its standard output is read through `out` when asked.
pid_t SpawnPeer(const std::vector<std::string>& arguments, int* out, int* in) {
  int outPipe[2] = {-1, -1}, inPipe[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out && pipe(outPipe) == 0) {
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_addclose(&actions, outPipe[0]);
  }
  if (in && pipe(inPipe) == 0) {
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    posix_spawn_file_actions_addclose(&actions, inPipe[1]);
  }
  std::vector<std::string> texts = arguments;
  std::vector<char*> argv;
  for (std::string& t : texts) argv.push_back(t.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  if (out) {
    close(outPipe[1]);
    *out = outPipe[0];
  }
  if (in) {
    close(inPipe[0]);
    *in = inPipe[1];
  }
  return pid;
}

int WaitPeer(pid_t pid) {
  int status = 0;
  if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The server process: started at construction, it prints its port; it ends when its input
// closes (Stop), having ended every connection and pull and written its logs. `limits`: the
// refusal delay, the connections per address and the logon deadline (mv_instance_peer serve).
class InstancePeerServer {
 public:
  explicit InstancePeerServer(const std::string& root, const std::vector<std::string>& limits = {}) {
    int out = -1;
    std::vector<std::string> args = {kPeerProgram, "serve", root};
    args.insert(args.end(), limits.begin(), limits.end());
    pid_ = SpawnPeer(args, &out, &input_);
    std::string line;
    char c;
    while (read(out, &c, 1) == 1 && c != '\n') line += c;
    close(out);
    port_ = std::atoi(line.c_str());
  }
  ~InstancePeerServer() { Stop(); }
  int Stop() {
    if (input_ >= 0) close(input_);
    input_ = -1;
    const int status = pid_ > 0 ? WaitPeer(pid_) : -1;
    pid_ = -1;
    return status;
  }
  int Port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int port_ = 0;
};

std::vector<std::string> PeerLogTexts(const std::string& path) {
  std::vector<std::string> texts;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) texts.push_back(line.size() > 18 ? line.substr(18) : "");
  return texts;
}

std::string LogText(const std::string& path) {
  std::ifstream in(path);
  return path + ":\n" + std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

int CountLines(const std::vector<std::string>& lines, const std::string& prefix) {
  int n = 0;
  for (const std::string& l : lines)
    if (l.rfind(prefix, 0) == 0) ++n;
  return n;
}

class InstancePeersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = databases_.str() + "server";
    client_ = databases_.str() + "client";
    // The server knows the client's database as identity 5 and holds counters for it.
    MakeRoot(server_, "ServerDb", 1111, [](const std::string& system) {
      EXPECT_EQ(SetTableDirectory(&SystemDb, system), 0);
      test::Create(SystemDb, TABLE_CLT);
      test::Create(SystemDb, TABLE_LST);
      ASSERT_FALSE(StoreClientEntry(&SystemDb, true, "alice", "secret1").has_value());
      DatabaseIdentity known{};
      CopyFixedText(known.dbname, "ClientDb");
      known.dbrandom = 424242;
      known.dbidentity = 5;
      test::Put(SystemDb, known);
      EXPECT_EQ(PutSettingInt(&SystemDb, 19, 0, 5), 0);
      DatabaseTableCounter counters[] = {{5, 1, 15}, {5, 12, 3}, {6, 2, 77}, {5, 3, 0}};
      for (auto& c : counters) test::Put(SystemDb, c);
    });
    MakeRoot(client_, "ClientDb", 424242, [](const std::string&) {});
  }

  // ROOT/program/redirect.ini pointing at ROOT/base/, the installation "Main" there with its
  // system tables cfg and dbn, its results table cfg with the database's random number, and the
  // database's name in Morvelandium.ini.
  template <class More>
  void MakeRoot(const std::string& root, const std::string& database, int32_t random, More more) {
    fs::create_directories(root + "/program");
    std::ofstream(root + "/program/redirect.ini") << "[Morvelandium]\nRedirectPath=" << root << "/base/\n";
    const std::string data = root + "/base/Morvelandium Data/Main/";
    fs::create_directories(data + "system");
    fs::create_directories(data + "results");
    std::ofstream(data + "Morvelandium.ini") << "[Morvelandium]\nDatabase=" << database << "\n";
    EXPECT_EQ(SetTableDirectory(&SystemDb, data + "system"), 0);
    EXPECT_EQ(SetTableDirectory(&ResultsDb, data + "results"), 0);
    test::Create(SystemDb, TABLE_CFG);
    test::Create(SystemDb, TABLE_DBN);
    test::Create(ResultsDb, TABLE_CFG);
    EXPECT_EQ(PutSettingInt(&ResultsDb, 18, 0, random), 0);
    more(data + "system");
  }
  static std::string Data(const std::string& root) { return root + "/base/Morvelandium Data/Main/"; }

  int RunClient(int port, const std::string& password, std::vector<std::string> mode = {}) {
    std::vector<std::string> args = {kPeerProgram,         "client", client_,
                                     std::to_string(port), "alice",  password};
    args.insert(args.end(), mode.begin(), mode.end());
    return WaitPeer(SpawnPeer(args, nullptr, nullptr));
  }

  test::ScopedDatabases databases_;
  // The key file of the encrypted logon passwords, for this process and the peers it starts.
  test::ScopedConfigHome configHome_{databases_.str() + "config"};
  std::string server_, client_;
};

TEST_F(InstancePeersTest, AClientLogsOnAndItsPullCarriesTheServersCounters) {
  InstancePeerServer server(server_);
  ASSERT_GT(server.Port(), 0);
  ASSERT_EQ(RunClient(server.Port(), "secret1", {"pull"}), 0);
  ASSERT_EQ(server.Stop(), 0);

  const std::vector<std::string> client = PeerLogTexts(Data(client_) + "ClientLog.txt");
  EXPECT_EQ(CountLines(client, "Logon to server successful."), 1);
  const std::vector<std::string> serverLog = PeerLogTexts(Data(server_) + "ServerLog.txt");
  EXPECT_EQ(CountLines(serverLog, "Client alice has logged on."), 1);
  EXPECT_EQ(CountLines(serverLog, "Received 0 Iteration updates from ClientDb."), 1);
  EXPECT_EQ(CountLines(serverLog, "Client disconnected from address 0:127.0.0.1:"), 1);

  // Every log the two processes made is their user's alone.
  for (const std::string& log : {Data(server_) + "ServerLog.txt", Data(server_) + "ServerSend.txt",
                                 Data(server_) + "ServerReceive.txt", Data(client_) + "ClientLog.txt",
                                 Data(client_) + "ClientSend.txt", Data(client_) + "ClientReceive.txt"}) {
    struct stat st {};
    ASSERT_EQ(::stat(log.c_str(), &st), 0) << log;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << log;
  }

  // The enciphered key and logon records, from which the password can be recovered, are masked
  // in every log that holds the key and logon exchange.
  const std::vector<std::string> clientSend = PeerLogTexts(Data(client_) + "ClientSend.txt");
  EXPECT_EQ(CountLines(clientSend, "3=1001 6=C1"), 1);
  EXPECT_EQ(CountLines(clientSend, "3=1002 8=******** 6=C2"), 1);
  const std::vector<std::string> serverReceive = PeerLogTexts(Data(server_) + "ServerReceive.txt");
  EXPECT_EQ(CountLines(serverReceive, "3=1002 8=******** 6=C2"), 1);
  const std::vector<std::string> serverSend = PeerLogTexts(Data(server_) + "ServerSend.txt");
  EXPECT_EQ(CountLines(serverSend, "3=1001 6=C1 7=********"), 1);
  for (const std::string& line : clientSend) EXPECT_EQ(line.find("8=", 12), std::string::npos) << line;

  // The data requests the client received, against the server's tables read by dbfread: each
  // table's "77" is the lst counter of the client database's identity in dbn, left out when 0.
  const char* script =
      "import sys, dbfread\n"
      "system, name, random, received = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]\n"
      "ident = [int(r['dbidentity']) for r in dbfread.DBF(system + '/dbn.dbf', lowernames=True)\n"
      "         if r['dbname'].strip().upper() == name.upper() and int(r['dbrandom']) == random]\n"
      "assert len(ident) == 1, ident\n"
      "counters = {int(r['table']): int(r['counter']) for r in dbfread.DBF(system + '/lst.dbf', "
      "lowernames=True)\n"
      "            if int(r['dbident']) == ident[0]}\n"
      "expected = []\n"
      "for n, table in enumerate([2, 1, 12, 3], 1):\n"
      "    c = counters.get(table, 0)\n"
      "    expected.append('3=1003 76=%d%s 6=S%d' % (table, ' 77=%d' % c if c else '', n))\n"
      "expected.append('3=1004')\n"
      "got = [l.rstrip('\\n')[18:] for l in open(received)]\n"
      "print(got)\n"
      "sys.exit(0 if got == expected else 1)\n";
  const auto result = xbase::test::RunTool({"/usr/bin/python3", "-c", script, Data(server_) + "system",
                                            "ClientDb", "424242", Data(client_) + "ClientReceive.txt"});
  EXPECT_EQ(result.status, 0) << result.output;
}

TEST_F(InstancePeersTest, AWrongPasswordIsRefusedAndLoggedOnBothSides) {
  InstancePeerServer server(server_);
  ASSERT_EQ(RunClient(server.Port(), "secret2"), 1);
  ASSERT_EQ(server.Stop(), 0);
  const std::vector<std::string> client = PeerLogTexts(Data(client_) + "ClientLog.txt");
  EXPECT_EQ(client, (std::vector<std::string>{"Client connection to 127.0.0.1 successfully established.",
                                              "Logon to server failed: Invalid Logon.",
                                              "Client connection to 127.0.0.1 has closed."}));
  const std::vector<std::string> serverLog = PeerLogTexts(Data(server_) + "ServerLog.txt");
  EXPECT_EQ(CountLines(serverLog, "Invalid logon from 0:127.0.0.1:"), 1);
  EXPECT_EQ(CountLines(serverLog, "Client alice has logged on."), 0);
  // The password is in no log of either side.
  for (const char* name : {"ClientSend.txt", "ClientLog.txt", "ClientReceive.txt"}) {
    std::ifstream in(Data(client_) + name);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("secret"), std::string::npos) << name;
  }
}

TEST_F(InstancePeersTest, HostilePeersGetNothingButTheirConnectionClosed) {
  InstancePeerServer server(server_);
  for (const char* kase : {"before-logon-1003", "before-logon-1004", "before-logon-reply", "key-then-1004",
                           "bad-logon-short", "bad-logon-garbage", "bad-logon-nokey"}) {
    const auto result = xbase::test::RunTool(
        {"/usr/bin/python3", std::string(MV_SOURCE_DIR) + "/tests/net/instance_hostile_peer.py",
         std::to_string(server.Port()), kase});
    EXPECT_EQ(result.status, 0) << kase << ": " << result.output;
  }
  ASSERT_EQ(server.Stop(), 0);
  const std::vector<std::string> serverLog = PeerLogTexts(Data(server_) + "ServerLog.txt");
  EXPECT_EQ(CountLines(serverLog, "Invalid logon from "), 3);
  EXPECT_EQ(CountLines(serverLog, "Message before logon from 0:127.0.0.1:"), 4);
  EXPECT_EQ(CountLines(serverLog, "Sent 0 Strategy Group updates"), 0);  // no pull ever started
}

TEST_F(InstancePeersTest, AFloodOfPullRequestsStartsOnePull) {
  InstancePeerServer server(server_);
  ASSERT_EQ(RunClient(server.Port(), "secret1", {"flood", "25"}), 0);
  ASSERT_EQ(server.Stop(), 0);
  const std::vector<std::string> serverLog = PeerLogTexts(Data(server_) + "ServerLog.txt");
  EXPECT_EQ(CountLines(serverLog, "Sent 0 Strategy Group updates to ClientDb."), 1);
  EXPECT_EQ(CountLines(PeerLogTexts(Data(server_) + "ServerSend.txt"), "3=1003 "), 4);
}

TEST_F(InstancePeersTest, FiftyClientsLogOnTogetherAndEachPullIsComplete) {
  // All fifty come from 127.0.0.1, so that address may hold them all.
  InstancePeerServer server(server_, {"0", "64"});
  const int clients = RunClient(server.Port(), "secret1", {"clients", "50"});
  ASSERT_EQ(server.Stop(), 0);
  const std::vector<std::string> serverLog = PeerLogTexts(Data(server_) + "ServerLog.txt");
  ASSERT_EQ(clients, 0) << LogText(Data(client_) + "ClientLog.txt") << LogText(Data(server_) + "ServerLog.txt");
  EXPECT_EQ(CountLines(serverLog, "Client alice has logged on."), 50);
  EXPECT_EQ(CountLines(serverLog, "Received 0 Iteration updates from ClientDb."), 50);
  const std::vector<std::string> received = PeerLogTexts(Data(client_) + "ClientReceive.txt");
  EXPECT_EQ(CountLines(received, "3=1003 "), 200);
  EXPECT_EQ(CountLines(received, "3=1004"), 50);
}

TEST_F(InstancePeersTest, PullsAskedForOneAfterAnotherAreAllAnswered) {
  InstancePeerServer server(server_);
  ASSERT_EQ(RunClient(server.Port(), "secret1", {"pulls", "40"}), 0);
  ASSERT_EQ(server.Stop(), 0);
  const std::vector<std::string> serverLog = PeerLogTexts(Data(server_) + "ServerLog.txt");
  EXPECT_EQ(CountLines(serverLog, "Received 0 Iteration updates from ClientDb."), 40);
  EXPECT_EQ(CountLines(PeerLogTexts(Data(client_) + "ClientReceive.txt"), "3=1004"), 40);
}

TEST_F(InstancePeersTest, OneAddressHoldingItsPlacesLeavesTheOthersTheirsAndEachRefusalIsLogged) {
  InstancePeerServer server(server_, {"0", "3"});
  // Eight connections from one machine that never log on: three are kept, five refused.
  std::vector<int> idle;
  for (int i = 0; i < 8; ++i) idle.push_back(test::RawConnect(server.Port(), "127.0.0.2"));
  for (int fd : idle) ASSERT_GE(fd, 0);
  // A client of another address logs on and pulls while the three stay.
  ASSERT_EQ(RunClient(server.Port(), "secret1", {"pull"}), 0);
  // The server took the connections in turn, so the refused ones are closed by now; the kept
  // ones would be closed only at the logon deadline.
  int refused = 0;
  for (int fd : idle) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 0) > 0) ++refused;
  }
  EXPECT_EQ(refused, 5);
  for (int fd : idle) close(fd);
  ASSERT_EQ(server.Stop(), 0);
  const std::vector<std::string> serverLog = PeerLogTexts(Data(server_) + "ServerLog.txt");
  EXPECT_EQ(CountLines(serverLog, "Client alice has logged on."), 1);
  int refusals = 0;
  for (const std::string& line : serverLog)
    if (line.rfind("Connection from 0:127.0.0.2:", 0) == 0 &&
        line.find(" refused: Too many connections from this address.") != std::string::npos)
      ++refusals;
  EXPECT_EQ(refusals, 5);
}

TEST_F(InstancePeersTest, APeerThatDoesNotLogOnInTimeIsClosedWithItsReason) {
  InstancePeerServer server(server_, {"0", "16", "300"});
  // One says nothing; the other asks for a key and then answers a request nobody made: neither
  // keeps its connection.
  const int silent = test::RawConnect(server.Port());
  const int chatty = test::RawConnect(server.Port());
  ASSERT_GE(silent, 0);
  ASSERT_GE(chatty, 0);
  const std::string silentKey = test::RawLocalKey(silent);
  // The second send fails when the server has already closed (a slow run past the deadline).
  (void)(test::RawSend(chatty, "3=1001 6=C1\r\n") && test::RawSend(chatty, "3=1006 75=1 6=S1\r\n"));
  std::string received;
  EXPECT_TRUE(test::RawSeesClose(silent, &received));
  EXPECT_EQ(received, "");
  EXPECT_TRUE(test::RawSeesClose(chatty, &received));
  // At most the key (a slow run may reach the deadline first), and nothing more.
  if (!received.empty()) {
    EXPECT_EQ(received.rfind("3=1001 6=C1 7=", 0), 0u) << received;
    EXPECT_EQ(received.find("\r\n"), received.size() - 2) << received;
  }
  close(silent);
  close(chatty);
  ASSERT_EQ(server.Stop(), 0);
  const std::vector<std::string> serverLog = PeerLogTexts(Data(server_) + "ServerLog.txt");
  EXPECT_EQ(CountLines(serverLog, "Connection " + silentKey + " closed: No logon within 0.3 seconds."), 1);
  EXPECT_EQ(CountLines(serverLog, "Client disconnected from address "), 2);
}

TEST_F(InstancePeersTest, RefusedLogonsOfOneAddressAreAnsweredADelayApart) {
  InstancePeerServer server(server_, {"300"});
  // Four wrong passwords at once, from four connections of one address: the last refusal comes
  // no sooner than four delays after the first logon arrived.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RunClient(server.Port(), "wrong12", {"clients", "4"}), 1);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, std::chrono::milliseconds(4 * 300));
  ASSERT_EQ(server.Stop(), 0);
  const std::vector<std::string> serverLog = PeerLogTexts(Data(server_) + "ServerLog.txt");
  EXPECT_EQ(CountLines(serverLog, "Invalid logon from 0:127.0.0.1:"), 4);
}

// Four machines (127.0.0.2 to .5) that take every place of the server and take each back the
// moment it is closed, each trying for more than its share: an honest client still logs on.
TEST_F(InstancePeersTest, FourAddressesHoldingEveryPlaceCannotLockAnHonestClientOut) {
  // The holders are closed at a logon deadline that the client does not wait for.
  InstancePeerServer server(server_, {"0", "16", "10000"});
  const char* addresses[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
  std::atomic<bool> done{false};
  std::atomic<int> holding{0};
  std::vector<std::thread> attackers;
  for (const char* from : addresses)
    attackers.emplace_back([&, from] {
      std::vector<int> fds;
      bool counted = false;
      while (!done) {
        // One more than the address may hold: the extra one is refused and tried again at once.
        while (fds.size() < 17 && !done) {
          const int fd = test::RawConnect(server.Port(), from);
          if (fd >= 0) fds.push_back(fd);
        }
        std::vector<pollfd> polls;
        for (int fd : fds) polls.push_back({fd, POLLIN, 0});
        poll(polls.data(), polls.size(), 20);
        std::vector<int> open;
        int alive = 0;
        for (const pollfd& p : polls) {
          char buffer[256];
          if (p.revents != 0 && recv(p.fd, buffer, sizeof buffer, MSG_DONTWAIT) <= 0) {
            close(p.fd);
          } else {
            open.push_back(p.fd);
            ++alive;
          }
        }
        fds.swap(open);
        if (!counted && alive >= 16) {
          counted = true;
          ++holding;
        }
      }
      for (int fd : fds) close(fd);
    });
  // Every place is held (four addresses, sixteen each) before the client comes.
  const auto start = std::chrono::steady_clock::now();
  while (holding < 4 && std::chrono::steady_clock::now() - start < std::chrono::seconds(20))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(holding, 4);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto logon = std::chrono::steady_clock::now();
  const int rc = RunClient(server.Port(), "secret1", {"pull"});
  const auto took = std::chrono::steady_clock::now() - logon;
  done = true;
  for (auto& t : attackers) t.join();
  EXPECT_EQ(rc, 0);
  EXPECT_LT(took, std::chrono::seconds(10));
  ASSERT_EQ(server.Stop(), 0);
  const std::vector<std::string> serverLog = PeerLogTexts(Data(server_) + "ServerLog.txt");
  EXPECT_EQ(CountLines(serverLog, "Client alice has logged on."), 1);
  EXPECT_EQ(CountLines(serverLog, "Received 0 Iteration updates from ClientDb."), 1);
  // A holder gave way to the client (a slow run may also have closed one at its deadline first);
  // the client never gave way.
  for (const std::string& line : serverLog) {
    if (line.find("closed: Gave its place to a newer connection before logging on.") != std::string::npos) {
      EXPECT_EQ(line.rfind("Connection 0:127.0.0.1:", 0), std::string::npos) << line;
    }
  }
}

// A peer that asks for a key again and again with long lines gets a few answers and is closed;
// what it sent reaches the logs cut short.
TEST_F(InstancePeersTest, RepeatedKeyRequestsAreAnsweredAFewTimesAndLoggedCut) {
  InstancePeerServer server(server_);
  const int peer = test::RawConnect(server.Port());
  ASSERT_GE(peer, 0);
  const std::string key = test::RawLocalKey(peer);
  const std::string filler(60000, 'q');
  std::string requests;
  for (int i = 1; i <= 10; ++i) requests += "3=1001 6=C" + std::to_string(i) + " 99=" + filler + "\r\n";
  // The server may close before it has read them all.
  (void)test::RawSend(peer, requests);
  std::string received;
  EXPECT_TRUE(test::RawSeesClose(peer, &received));
  close(peer);
  int answers = 0;
  for (size_t at = received.find("3=1001 6=C"); at != std::string::npos; at = received.find("3=1001 6=C", at + 1))
    ++answers;
  EXPECT_EQ(answers, 4);
  ASSERT_EQ(server.Stop(), 0);
  const std::vector<std::string> serverLog = PeerLogTexts(Data(server_) + "ServerLog.txt");
  EXPECT_EQ(CountLines(serverLog, "Too many logon requests from " + key + ".  Connection terminated."), 1);
  for (const char* name : {"ServerReceive.txt", "ServerSend.txt"}) {
    const std::vector<std::string> lines = PeerLogTexts(Data(server_) + name);
    EXPECT_GE(lines.size(), 4u) << name;
    for (const std::string& line : lines) {
      EXPECT_LE(line.size(), 1100u) << name;
      EXPECT_NE(line.find("... ("), std::string::npos) << name << ": " << line.substr(0, 40);
    }
  }
}

// A peer that asks for keys and never reads what comes back is closed at the logon deadline, not
// after the send's own long wait on a full buffer.
TEST_F(InstancePeersTest, APeerThatStopsReadingIsClosedAtTheLogonDeadline) {
  InstancePeerServer server(server_, {"0", "16", "1500", "100000"});
  const int peer = test::RawConnectNotReading(server.Port());
  ASSERT_GE(peer, 0);
  const auto start = std::chrono::steady_clock::now();
  const std::string key = test::RawLocalKey(peer);
  // Key requests whose answers (each echoes its request, up to the longest message) fill both
  // buffers, until the server stops reading and the send gives up.
  const std::string request = "3=1001 6=C1 99=" + std::string(4500, 'q') + "\r\n";
  for (int i = 0; i < 20000 && send(peer, request.data(), request.size(), MSG_NOSIGNAL) > 0; ++i) {
  }
  const std::string logPath = Data(server_) + "ServerLog.txt";
  const std::string closedLine = "Client disconnected from address " + key;
  bool closed = false;
  while (!closed && std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
    closed = CountLines(PeerLogTexts(logPath), closedLine) == 1;
    if (!closed) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const auto took = std::chrono::steady_clock::now() - start;
  close(peer);
  EXPECT_TRUE(closed);
  // The deadline and a margin for a loaded machine: far from the two minutes of waits.
  EXPECT_LT(took, std::chrono::seconds(12));
  ASSERT_EQ(server.Stop(), 0);
}

}  // namespace
}  // namespace mv
