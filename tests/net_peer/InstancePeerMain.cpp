// mv_instance_peer serve ROOT [DELAY_MS [PER_ADDRESS [LOGON_MS [LOGON_REQUESTS]]]]
//   Listens on 127.0.0.1 (a free port), prints the port on a line of its own and serves until
//   its standard input closes. A refused logon is answered after DELAY_MS (default 0); at most
//   PER_ADDRESS connections from one address are kept (default the server's); a connection must
//   log on within LOGON_MS and may make LOGON_REQUESTS key and logon requests (defaults the
//   server's).
// mv_instance_peer client ROOT PORT USER PASSWORD [pull | flood N | pulls N | clients N]
//   Connects, logs on and closes; "pull" asks for an update pull and waits for its end; "flood N"
//   sends N pull requests at once and then waits for the end of one; "pulls N" asks for N pulls,
//   each as soon as the one before has ended; "clients N" does the logon and the pull on N
//   connections at once. Exit status 0 when every logon (and pull) succeeded.
//
// ROOT holds program/redirect.ini, whose base data folder holds the installation "Main" with its
// system and results tables; the six network logs are made afresh in its data folder.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "core/AppState.h"
#include "core/Files.h"
#include "core/Folders.h"
#include "db/TableEngine.h"
#include "db/TableHandle.h"
#include "net/InstanceProtocol.h"
#include "net/NetMessage.h"
#include "net/Sockets.h"
#include "shell/Startup.h"
#include "shell/SystemValues.h"

namespace {

using namespace mv;

void UseRoot(const std::string& root) {
  SetProgramFolderForTesting(root + "/program");
  ResetBaseDataFolderForTesting();
  InstallationName = "Main";
  const std::string data = GetDataFolder();
  StartTableEngine();
  // A folder that cannot be made fails the table's open, which reports it.
  (void)SetTableDirectory(&SystemDb, data + "system");
  (void)SetTableDirectory(&ResultsDb, data + "results");
  OpenProgramLogs();
  SetInstanceLogFiles(
      {&ServerLog, &ClientLog, &ServerSendLog, &ServerReceiveLog, &ClientSendLog, &ClientReceiveLog});
  SetDatabaseIdentityLookup(GetDatabaseIdentity);
}

int Serve(const std::vector<std::string>& args) {
  auto number = [&](size_t i, int fallback) { return args.size() > i ? std::atoi(args[i].c_str()) : fallback; };
  SetFailedLogonDelayMs(number(2, 0));
  ServerLimits limits;
  limits.MaxPerAddress = number(3, limits.MaxPerAddress);
  limits.LogonDeadlineMs = number(4, limits.LogonDeadlineMs);
  limits.MaxLogonRequests = number(5, limits.MaxLogonRequests);
  SetServerLimits(limits);
  std::string error;
  if (ServerListen(0, "127.0.0.1", error) != 0) {
    std::cerr << error << "\n";
    return 1;
  }
  std::cout << ServerListeningPort() << std::endl;
  char buffer[64];
  while (read(0, buffer, sizeof buffer) > 0) {
  }
  ServerStopListening();
  return 0;
}

// One connection's logon and pulls (a negative count: that many in turn); 0 when all succeeded.
// Each connection has a tag of its own: the connections to one server would otherwise share
// their key text.
int LogonAndPull(int port, const std::string& user, const std::string& password, int pulls, int32_t tag) {
  std::string host = "127.0.0.1", error;
  auto connection = SocketConnect(port, host, -1, ClientSocketCallback, error, 0, tag);
  if (!connection) return 1;
  int rc = ClientLogon(*connection, user, password);
  if (rc == 0 && pulls > 0) {
    // Every pull request but the last goes out at once; the last one waits for the end of data.
    for (int i = 1; i < pulls; ++i) {
      NetMessage pull;
      // The fields are short and the message far from full.
      (void)NetMessageAddLong(pull, "3", NET_UPDATE_PULL);
      std::string line = pull.Text + "\r\n";
      // A pull that is not sent shows as a missing update in the test that drives this peer.
      (void)SocketSendToAddress(connection->KeyText, line.data(), static_cast<int32_t>(line.size()));
    }
    rc = ClientPullUpdate(*connection, 30000) == 0 ? 0 : 2;
  }
  // Pulls one after another: each is asked for the moment the one before has ended.
  for (int i = 0; rc == 0 && i < -pulls; ++i) rc = ClientPullUpdate(*connection, 30000) == 0 ? 0 : 2;
  SocketClose(connection);
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  MakeCreatedFilesPrivate();
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 2 && args[0] == "serve") {
    UseRoot(args[1]);
    return Serve(args);
  }
  if (args.size() >= 5 && args[0] == "client") {
    UseRoot(args[1]);
    const int port = std::atoi(args[2].c_str());
    const std::string mode = args.size() > 5 ? args[5] : "";
    const int n = args.size() > 6 ? std::atoi(args[6].c_str()) : 1;
    if (mode.empty()) return RunClientConnection("127.0.0.1", port, args[3], args[4]);
    if (mode == "pull") return LogonAndPull(port, args[3], args[4], 1, 0);
    if (mode == "flood") return LogonAndPull(port, args[3], args[4], n, 0);
    if (mode == "pulls") return LogonAndPull(port, args[3], args[4], -n, 0);
    if (mode == "clients") {
      std::atomic<int> failed{0};
      std::vector<std::thread> threads;
      for (int i = 0; i < n; ++i)
        threads.emplace_back([&, i] {
          if (LogonAndPull(port, args[3], args[4], 1, i + 1) != 0) ++failed;
        });
      for (auto& t : threads) t.join();
      std::printf("%d of %d failed\n", failed.load(), n);
      return failed == 0 ? 0 : 1;
    }
  }
  std::fprintf(stderr,
               "usage: mv_instance_peer serve ROOT [DELAY_MS] | client ROOT PORT USER PASSWORD [mode]\n");
  return 64;
}
