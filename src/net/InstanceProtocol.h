// The conversation between program instances on top of the socket layer: a client connects to a
// server, asks for a session key (1001), logs on with a user of the server's table clt (1002),
// and the server pulls the client's records table by table when a logged-on peer asks it to
// (1004), with data requests (1003) answered by data replies (1006). In this program no records
// travel: every data request is answered at once with the end mark, so an update pull is four
// requests and four empty answers.
//
// A server connection answers nothing but 1001 and 1002 until its logon succeeded, and only a
// few of those; any other message before then closes it, and so does a logon that has not
// succeeded within a short deadline. The server keeps a bounded number of connections, fewer
// from any one address, so a single peer cannot take every place, and a connection that has not
// logged on gives its place to a newcomer when all are taken; each refusal and each close on a
// limit is logged with its reason. Lines reach the send and receive logs cut to a bounded
// length. At most one update pull runs per connection; a 1004 that comes while one runs is
// ignored. A refused logon is answered only after a delay, which grows with the refusals of one
// address still being waited out, so passwords cannot be tried quickly, not even over many
// connections at once. The logon records are obfuscated, not protected
// (net/InstanceRecords.h): the protocol is meant for a trusted local network.
//
// Every line sent or received is written to the send and receive logs of its side, with the
// enciphered key and logon records masked; the events go to the server's and the client's log
// (LogServerLine, LogClientLine), which also reach the log windows when they are open.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/Clock.h"
#include "core/LogFile.h"
#include "db/TableHandle.h"
#include "net/InstanceRecords.h"
#include "net/NetMessage.h"
#include "net/Sockets.h"

namespace mv {

// Message types (field "3").
constexpr int32_t NET_CONNECT = 1001;
constexpr int32_t NET_LOGON = 1002;
constexpr int32_t NET_DATA_REQUEST = 1003;
constexpr int32_t NET_UPDATE_PULL = 1004;  // client to server: pull; server to client: end of data
constexpr int32_t NET_DATA_RECORD = 1005;
constexpr int32_t NET_DATA_REPLY = 1006;

// The tables an update pull asks for, in order: stg, str, ent, itr.
constexpr int32_t kUpdatePullTables[4] = {2, 1, 12, 3};

constexpr int32_t NET_REQUEST_TIMEOUT_MS = 60000;
constexpr size_t NET_REPLY_SIZE = 500;
constexpr const char* kInvalidLogonText = "Invalid Logon.";

// --- Logs ---

// The six log files (any may be null: nothing is written to it).
struct InstanceLogFiles {
  LogFile* ServerLog = nullptr;
  LogFile* ClientLog = nullptr;
  LogFile* ServerSend = nullptr;
  LogFile* ServerReceive = nullptr;
  LogFile* ClientSend = nullptr;
  LogFile* ClientReceive = nullptr;
};
void SetInstanceLogFiles(const InstanceLogFiles& files);
// The paths of the server's and the client's event logs; empty when none is set.
std::string ServerLogPath();
std::string ClientLogPath();

// Receives an event line (its time, its text) for a log window; called on any thread. None: the
// line goes to the file only.
using NetLogSink = std::function<void(const LocalTime& time, const std::string& text)>;
void SetServerLogSink(NetLogSink sink);
void SetClientLogSink(NetLogSink sink);
// The client window's status text; called on any thread.
void SetClientStatusSink(std::function<void(const std::string&)> sink);
// Told whenever the client connection flag changes (the main window repaints).
void SetClientFlagSink(std::function<void()> sink);

void LogServerLine(std::string_view text);
void LogClientLine(std::string_view text);
void SetClientStatus(std::string_view text);

// --- What the protocol needs from above ---

// The local identity of a Results Database (name, random number); without one installed every
// database is identity 0.
using DatabaseIdentityLookup = std::function<int32_t(const std::string& name, int32_t random)>;
void SetDatabaseIdentityLookup(DatabaseIdentityLookup lookup);
int32_t LookUpDatabaseIdentity(const std::string& name, int32_t random);

// What this instance says of itself: the program version, the open Results Database (the INI
// value "Database" and setting 18 of the Results Database), an id and a code.
InstanceIdentity CurrentInstanceIdentity();

// The wait before a refused logon is answered (milliseconds; 2,000 unless set).
void SetFailedLogonDelayMs(int32_t ms);

// The limits of the server's connections: a connection must log on within LogonDeadlineMs,
// is closed after IdleTimeoutMs without a received byte, and the server keeps at most
// MaxConnections of them, at most MaxPerAddress from one address; when all are taken, one that
// has not logged on gives way to a newcomer (Sockets.h). A connection is answered at most
// MaxLogonRequests key and logon requests (1001 and 1002 together); the next closes it. They
// apply to the next ServerListen.
struct ServerLimits {
  int32_t LogonDeadlineMs = 30 * 1000;
  int32_t IdleTimeoutMs = 10 * 60 * 1000;
  int32_t MaxConnections = 64;
  int32_t MaxPerAddress = 16;
  int32_t MaxLogonRequests = 4;
};
void SetServerLimits(const ServerLimits& limits);

// The counter of table lst for a database identity and table; 0 when there is none.
int32_t GetTableCounter(TableHandle* db, int32_t identity, int32_t table);

// --- Both sides ---

// Sends a request on the connection registered under `key` with the next "C%d"/"S%d" value and
// waits for its reply. 0 with the reply text, or 1 with the socket layer's text.
int SendInstanceRequest(std::string_view key, NetMessage& message, std::string& reply, std::string& error);
// Requests the next records of a table: 0 when the peer has more, 1 at its end mark, -1 with
// "Data Request failed: %s." in `error`.
int RequestData(std::string_view key, int32_t table, std::string& error);
// Answers a received 1003 with 1006, "75" = 1 and "6" echoed. 0, or 1 with "Failed send of data
// to %s." in `out`.
[[nodiscard]] int ServeDataRequest(const SocketConnection& connection, const NetMessage& received,
                                   std::string& out);

// --- Server ---

void ServerSocketCallback(SocketConnection& connection, int code);
// Listens on the address (which must not be empty) and port. 0, or 1 with the socket layer's
// text; logs "Server activated and listening at IPAddress: %s and Port: %ld." on success.
[[nodiscard]] int ServerListen(int port, const std::string& address, std::string& error);
// Closes the listener and every connection, waits for every update pull to end and logs
// "Server has been deactivated.". Nothing when the server is not listening. Returns 0.
int ServerStopListening();
bool ServerIsListening();
// The port the listener is bound to (0 when none), so a listener on port 0 can be found.
int ServerListeningPort();

// --- Client ---

void ClientSocketCallback(SocketConnection& connection, int code);
// Asks for the session key and logs on with the user and password. 0 when the logon succeeded,
// 1 otherwise (each outcome logged).
[[nodiscard]] int ClientLogon(SocketConnection& connection, const std::string& user,
                              const std::string& password);
// The client's whole connection: connect to the address and port, log on, close (the connect
// thread's work). `afterLogon`, when given, runs on the logged-on connection before it closes.
// 0 when the logon succeeded.
[[nodiscard]] int RunClientConnection(const std::string& address, int port, const std::string& user,
                                      const std::string& password,
                                      const std::function<void(SocketConnection&)>& afterLogon = {});
// Sends 1004 on a logged-on client connection and waits for the server's end of data (or the end
// of the connection) up to `timeoutMs`. 0 when the end of data came.
[[nodiscard]] int ClientPullUpdate(SocketConnection& connection, int32_t timeoutMs);

// The client connection flag: set from the moment the user asks to connect until the connection
// ends.
bool ClientConnectionFlag();
void SetClientConnectionFlag(bool set);
// Starts the connect thread on the current network settings without waiting for anything: a
// connection still ending is stopped, and the new thread waits for it. 0.
int StartClientConnect();
// Ends the client's connection at once, whatever it is doing: its connect fails, its waiting
// request fails, the connection closes. Never waits. 0.
int ClientDisconnect();
// Waits for a running connect thread to end (program exit, tests).
void JoinClientConnect();

}  // namespace mv
