#include "net/InstanceProtocol.h"

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

#include "core/AppState.h"
#include "core/Folders.h"
#include "core/Numbers.h"
#include "core/Strings.h"
#include "db/LocalHandle.h"
#include "db/RecordOps.h"
#include "db/SettingCatalogue.h"
#include "db/Settings.h"
#include "net/NetworkSettings.h"

namespace mv {
namespace {

std::mutex g_hookMutex;
InstanceLogFiles g_logs;
NetLogSink g_serverSink, g_clientSink;
std::function<void(const std::string&)> g_statusSink;
std::function<void()> g_flagSink;
DatabaseIdentityLookup g_identityLookup;
std::atomic<int32_t> g_failedLogonDelayMs{2000};
ServerLimits g_serverLimits;  // under g_hookMutex

// When the refusals of each address still being waited out are answered: one after another,
// a delay apart, so parallel connections from one address gain nothing.
using DelayClock = std::chrono::steady_clock;
std::mutex g_refusalMutex;
std::condition_variable g_refusalCv;
std::map<std::string, DelayClock::time_point> g_refusalsUntil;
bool g_serverStopping = false;  // wakes every refusal still waiting

// Serialises every read, change and write-back of a registered connection record made here, so
// that two threads never write back stale copies over each other.
std::mutex g_recordMutex;

// The server's state of each accepted connection, by key text.
struct ServerPeerState {
  bool LoggedOn = false;
  bool Pulling = false;
  bool Closing = false;  // its close is asked for: the lines still queued are not handled
  int32_t LogonRequests = 0;  // key and logon requests (1001, 1002) answered or refused
};
// Key and logon requests a connection may make; the next one closes it.
std::atomic<int32_t> g_maxLogonRequests{ServerLimits{}.MaxLogonRequests};
std::mutex g_serverMutex;
std::map<std::string, ServerPeerState> g_peers;
std::unique_ptr<SocketConnection> g_listener;
std::mutex g_listenerMutex;
// Update pulls still running.
std::mutex g_pullMutex;
std::condition_variable g_pullCv;
int g_pullsRunning = 0;

// The client's state.
std::atomic<bool> g_clientFlag{false};
std::mutex g_clientMutex;
// Stops the client's current connection, its connect included; replaced at each connect.
std::shared_ptr<SocketConnectStop> g_clientStop;
std::thread g_connectThread;
// The update pulls a client waits for, by connection key: 0 waiting, 1 end of data, 2 closed.
std::mutex g_dataDoneMutex;
std::condition_variable g_dataDoneCv;
std::map<std::string, int> g_dataDone;

void MarkDataDone(const std::string& key, int how) {
  std::lock_guard lock(g_dataDoneMutex);
  auto it = g_dataDone.find(key);
  if (it != g_dataDone.end() && it->second == 0) it->second = how;
  g_dataDoneCv.notify_all();
}

std::string Format(const char* format, std::string_view a) {
  char text[600];
  std::snprintf(text, sizeof text, format, std::string(a.substr(0, 500)).c_str());
  return text;
}

// A failure's cause put into a sentence that ends with its own full stop: the cause's final
// full stop is dropped so the message never ends in two.
std::string FormatCause(const char* format, std::string_view cause) {
  while (!cause.empty() && (cause.back() == '.' || cause.back() == ' ')) cause.remove_suffix(1);
  return Format(format, cause);
}

std::string Format2(const char* format, std::string_view a, std::string_view b) {
  char text[1100];
  std::snprintf(text, sizeof text, format, std::string(a.substr(0, 500)).c_str(),
                std::string(b.substr(0, 500)).c_str());
  return text;
}

std::string FormatCount(const char* format, int32_t count, std::string_view name) {
  char text[600];
  std::snprintf(text, sizeof text, format, count, std::string(name.substr(0, 500)).c_str());
  return text;
}

void WriteLog(LogFile* InstanceLogFiles::*which, std::string_view text) {
  LogFile* log;
  {
    std::lock_guard lock(g_hookMutex);
    log = g_logs.*which;
  }
  if (log) LogFileWriteAt(*log, nullptr, text);
}

void LogLine(LogFile* InstanceLogFiles::*which, const NetLogSink& sink, std::string_view text) {
  const LocalTime now = LocalNow();
  LogFile* log;
  {
    std::lock_guard lock(g_hookMutex);
    log = g_logs.*which;
  }
  if (log) LogFileWriteAt(*log, &now, text);
  if (sink) sink(now, std::string(text.substr(0, 255)));
}

void NotifyFlag() {
  std::function<void()> sink;
  {
    std::lock_guard lock(g_hookMutex);
    sink = g_flagSink;
  }
  if (sink) sink();
}

// A line as the logs show it: the enciphered records of the key and logon exchange (fields "7"
// and "8" of 1001 and 1002), from which the program's own decoder recovers the password, are
// masked.
std::string LineForLog(std::string_view line) {
  const int32_t type = ParseClampedInt(NetMessageFieldOf(line, "3", 12));
  if (type != NET_CONNECT && type != NET_LOGON) return std::string(line);
  std::string out;
  bool quoted = false, masking = false, tokenStart = true;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\r' || c == '\n') {
      masking = false;
    } else if (c == ' ' && !quoted) {
      masking = false;
      tokenStart = true;
    } else if (tokenStart) {
      tokenStart = false;
      if ((c == '7' || c == '8') && i + 1 < line.size() && line[i + 1] == '=') {
        out += c;
        out += "=********";
        masking = true;
        quoted = false;
        ++i;
        continue;
      }
    }
    if (c == '"') quoted = !quoted;
    if (!masking) out += c;
  }
  return out;
}

// A line longer than this reaches the send and receive logs cut, with its length: no line of an
// honest peer comes near it, and a peer's long lines cannot fill the logs.
constexpr size_t kLoggedLineMax = 1000;

void WriteLineLog(LogFile* InstanceLogFiles::*which, std::string_view line) {
  std::string text = LineForLog(line);
  if (text.size() > kLoggedLineMax) {
    const size_t whole = text.size();
    text = std::string(CutUtf8(text, kLoggedLineMax));
    text += "... (" + std::to_string(whole) + " characters)";
  }
  WriteLog(which, text);
}

// The message's text with CR LF, written to the send log of the connection's kind.
std::string TakeLine(NetMessage& message, char kind) {
  std::string line;
  NetMessageTake(message, line);
  line += "\r\n";
  WriteLineLog(kind == 'C' ? &InstanceLogFiles::ClientSend : &InstanceLogFiles::ServerSend, line);
  return line;
}

[[nodiscard]] int SendReply(std::string_view key, char kind, NetMessage& message) {
  const std::string line = TakeLine(message, kind);
  return SocketSendToAddress(key, line.data(), static_cast<int32_t>(line.size()));
}

// Asks the connection's thread to end it as if the peer had closed it.
void CloseConnection(const SocketConnection& connection) {
  if (connection.Kind == 'S') {
    std::lock_guard lock(g_serverMutex);
    auto it = g_peers.find(connection.KeyText);
    if (it != g_peers.end()) it->second.Closing = true;
  }
  // A connection that has gone away is cleaned up by its own thread.
  (void)SocketPost(connection, MsgSocketEvent, SocketEventClose);
}

// Runs `change` on the registered record of `key` and writes it back. False when none is.
template <class Change>
[[nodiscard]] bool ChangeRecord(std::string_view key, Change change) {
  std::lock_guard lock(g_recordMutex);
  std::unique_ptr<SocketConnection> record = SocketFindByAddress(key);
  if (!record) return false;
  change(*record);
  return SocketWriteBack(key, *record) == 0;
}

// The received line of a data callback as a message, written to the receive log.
NetMessage ReceivedMessage(const SocketConnection& connection) {
  std::string text(connection.CurrentText);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (!text.empty() && text.back() == '\r') text.pop_back();
  WriteLineLog(connection.Kind == 'C' ? &InstanceLogFiles::ClientReceive : &InstanceLogFiles::ServerReceive,
              text);
  NetMessage message;
  NetMessageSetText(message, text);
  return message;
}

int32_t MessageType(const NetMessage& message) {
  int32_t type = 0;
  NetMessageGetInt(message, "3", type);
  return type;
}

// The handling of 1005 (which has no effect): reads field "76".
int GetDataRequestRecord(const NetMessage& received, std::string& out, int32_t /*descriptions*/,
                         int32_t /*results*/) {
  out.clear();
  int32_t table = 0;
  NetMessageGetInt(received, "76", table);
  return 0;
}

void ServeOnCallback(SocketConnection& connection, const NetMessage& received) {
  std::unique_ptr<SocketConnection> copy = SocketFindByAddress(connection.KeyText);
  if (!copy) return;
  std::string out;
  if (ServeDataRequest(*copy, received, out) != 0) {
    if (connection.Kind == 'C') {
      LogClientLine(out);
    } else {
      LogServerLine(out);
    }
    CloseConnection(connection);
  }
}

// --- Server ---

// The connection may start its next pull.
void ClearPulling(const std::string& key) {
  std::lock_guard lock(g_serverMutex);
  auto it = g_peers.find(key);
  if (it != g_peers.end()) it->second.Pulling = false;
}

void EndPull() {
  std::lock_guard lock(g_pullMutex);
  --g_pullsRunning;
  g_pullCv.notify_all();
}

void ServerUpdateThread(std::unique_ptr<SocketConnection> connection) {
  const std::string key = connection->KeyText;
  const std::string name = connection->PeerDatabaseName;
  LogServerLine(FormatCount("Sent %d Strategy Group updates to %s.", connection->StrategyGroupUpdates, name));
  LogServerLine(FormatCount("Sent %d Strategy updates to %s.", connection->StrategyUpdates, name));
  LogServerLine(FormatCount("Sent %d Iteration updates to %s.", connection->IterationUpdates, name));
  // A connection that has gone keeps no record to change.
  (void)ChangeRecord(key, [](SocketConnection& r) {
    r.StrategyGroupUpdates = 0;
    r.StrategyUpdates = 0;
    r.IterationUpdates = 0;
  });
  bool failed = false;
  for (int32_t table : kUpdatePullTables) {
    std::string error;
    int rc;
    while ((rc = RequestData(key, table, error)) == 0) {
    }
    if (rc < 0) {
      LogServerLine(Format("Error: %s", error));
      // A connection that has gone away is cleaned up by its own thread.
      (void)SocketPost(*connection, MsgSocketStop);
      failed = true;
      break;
    }
  }
  if (!failed) {
    std::unique_ptr<SocketConnection> now = SocketFindByAddress(key);
    const SocketConnection& counts = now ? *now : *connection;
    LogServerLine(
        FormatCount("Received %d Strategy Group updates from %s.", counts.StrategyGroupUpdates, name));
    LogServerLine(FormatCount("Received %d Strategy updates from %s.", counts.StrategyUpdates, name));
    LogServerLine(FormatCount("Received %d Iteration updates from %s.", counts.IterationUpdates, name));
    NetMessage end;
    // The fields are short and the message far from full.
    (void)NetMessageAddLong(end, "3", NET_UPDATE_PULL);
    // The client may ask for its next pull as soon as it sees the end of data, so the pull is
    // over before that goes out.
    ClearPulling(key);
    if (SendReply(key, 'S', end) != 0) {
      LogServerLine(Format("Failed end-of-data notification to %s.  Connection terminated.", name));
      // A connection that has gone away is cleaned up by its own thread.
      (void)SocketPost(*connection, MsgSocketStop);
    }
  } else {
    ClearPulling(key);
  }
  EndPull();
}

void ServerConnectRequest(SocketConnection& connection, const NetMessage& received) {
  std::string record, sessionKey;
  const int built = BuildConnectReply(CurrentInstanceIdentity(), record, sessionKey);
  // A connection that has gone keeps no record to change.
  (void)ChangeRecord(connection.KeyText,
                     [&](SocketConnection& r) { r.SessionKey = built == 0 ? sessionKey : ""; });
  connection.SessionKey = built == 0 ? sessionKey : "";
  WriteLineLog(&InstanceLogFiles::ServerSend, received.Text);
  NetMessage reply;
  NetMessageSetText(reply, received.Text);
  // The fields are short and the message far from full.
  if (built == 0) (void)NetMessageAddField(reply, "7", record);
  if (SendReply(connection.KeyText, 'S', reply) != 0) {
    LogServerLine(Format("Failed connection response to %s.  Connection terminated.", connection.KeyText));
    CloseConnection(connection);
  }
}

// Waits until the refusal may be answered: the delay after the later of now and the answer to
// the last refusal of the same address still waiting. A server that stops, or the connection's
// end (its place given to a newcomer), ends the wait.
void WaitOutRefusal(const SocketConnection& connection) {
  char address[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &connection.RemoteAddress.sin_addr, address, sizeof address);
  const auto delay = std::chrono::milliseconds(g_failedLogonDelayMs.load());
  std::unique_lock lock(g_refusalMutex);
  const DelayClock::time_point now = DelayClock::now();
  std::erase_if(g_refusalsUntil, [&](const auto& entry) { return entry.second <= now; });
  DelayClock::time_point& last = g_refusalsUntil[address];
  last = std::max(last, now) + delay;
  const DelayClock::time_point until = last;
  // The connection's end is looked at every tenth of a second.
  while (!g_serverStopping && !SocketEnding(connection) && DelayClock::now() < until)
    g_refusalCv.wait_until(lock, std::min(until, DelayClock::now() + std::chrono::milliseconds(100)));
}

void ServerLogon(SocketConnection& connection, const NetMessage& received) {
  std::string record, value6;
  NetMessageGetField(received, "8", record);
  NetMessageGetField(received, "6", value6, 15);
  LogonRecordFields fields;
  bool accepted = DecodeLogonRecord(record, connection.SessionKey, fields) == 0;
  if (accepted) {
    // A connection that has gone keeps no record to change.
    (void)ChangeRecord(connection.KeyText, [&](SocketConnection& r) {
      r.PeerVersion = fields.Version;
      r.ClientId = fields.ClientId;
      r.ClientCode = fields.ClientCode;
      r.PeerDatabaseName = fields.DatabaseName;
      r.PeerDatabaseNumber = fields.DatabaseNumber;
    });
    accepted = CheckClientLogon(&SystemDb, fields.User, fields.Password) != 0;
  }
  NetMessage reply;
  // The fields are short and the message far from full.
  (void)NetMessageAddLong(reply, "3", NET_LOGON);
  (void)NetMessageAddField(reply, "6", value6);
  if (!accepted) {
    // A refusal is answered late, so that passwords cannot be tried one after another quickly.
    WaitOutRefusal(connection);
    (void)NetMessageAddLong(reply, "9", 1);
    (void)NetMessageAddField(reply, "10", kInvalidLogonText);
    // The peer that does not get a reply times out and asks again.
    (void)SendReply(connection.KeyText, 'S', reply);
    LogServerLine(Format("Invalid logon from %s.  Connection terminated.", connection.KeyText));
    CloseConnection(connection);
    return;
  }
  const int32_t identity = LookUpDatabaseIdentity(fields.DatabaseName, fields.DatabaseNumber);
  // A connection that has gone keeps no record to change.
  (void)ChangeRecord(connection.KeyText, [&](SocketConnection& r) { r.PeerDatabaseIdentity = identity; });
  // A connection that gave its place to a newcomer meanwhile is being closed: it stays unanswered.
  if (!SocketAdmit(connection)) return;
  if (SendReply(connection.KeyText, 'S', reply) != 0) {
    LogServerLine(Format("Failed login response to %s.  Connection terminated.", connection.KeyText));
    CloseConnection(connection);
    return;
  }
  {
    std::lock_guard lock(g_serverMutex);
    g_peers[connection.KeyText].LoggedOn = true;
  }
  LogServerLine(Format("Client %s has logged on.", fields.User));
}

void ServerUpdatePull(SocketConnection& connection) {
  {
    std::lock_guard lock(g_serverMutex);
    ServerPeerState& state = g_peers[connection.KeyText];
    if (state.Pulling) return;  // one pull per connection at a time
    state.Pulling = true;
  }
  std::unique_ptr<SocketConnection> copy = SocketFindByAddress(connection.KeyText);
  if (!copy) {
    std::lock_guard lock(g_serverMutex);
    g_peers[connection.KeyText].Pulling = false;
    return;
  }
  {
    std::lock_guard lock(g_pullMutex);
    ++g_pullsRunning;
  }
  std::thread(ServerUpdateThread, std::move(copy)).detach();
}

}  // namespace

// --- Logs and hooks ---

void SetInstanceLogFiles(const InstanceLogFiles& files) {
  std::lock_guard lock(g_hookMutex);
  g_logs = files;
}

std::string ServerLogPath() {
  std::lock_guard lock(g_hookMutex);
  return g_logs.ServerLog ? g_logs.ServerLog->path : std::string();
}

std::string ClientLogPath() {
  std::lock_guard lock(g_hookMutex);
  return g_logs.ClientLog ? g_logs.ClientLog->path : std::string();
}

void SetServerLogSink(NetLogSink sink) {
  std::lock_guard lock(g_hookMutex);
  g_serverSink = std::move(sink);
}

void SetClientLogSink(NetLogSink sink) {
  std::lock_guard lock(g_hookMutex);
  g_clientSink = std::move(sink);
}

void SetClientStatusSink(std::function<void(const std::string&)> sink) {
  std::lock_guard lock(g_hookMutex);
  g_statusSink = std::move(sink);
}

void SetClientFlagSink(std::function<void()> sink) {
  std::lock_guard lock(g_hookMutex);
  g_flagSink = std::move(sink);
}

void LogServerLine(std::string_view text) {
  NetLogSink sink;
  {
    std::lock_guard lock(g_hookMutex);
    sink = g_serverSink;
  }
  LogLine(&InstanceLogFiles::ServerLog, sink, text);
}

void LogClientLine(std::string_view text) {
  NetLogSink sink;
  {
    std::lock_guard lock(g_hookMutex);
    sink = g_clientSink;
  }
  LogLine(&InstanceLogFiles::ClientLog, sink, text);
}

void SetClientStatus(std::string_view text) {
  std::function<void(const std::string&)> sink;
  {
    std::lock_guard lock(g_hookMutex);
    sink = g_statusSink;
  }
  if (sink) sink(std::string(text));
}

void SetDatabaseIdentityLookup(DatabaseIdentityLookup lookup) {
  std::lock_guard lock(g_hookMutex);
  g_identityLookup = std::move(lookup);
}

int32_t LookUpDatabaseIdentity(const std::string& name, int32_t random) {
  DatabaseIdentityLookup lookup;
  {
    std::lock_guard lock(g_hookMutex);
    lookup = g_identityLookup;
  }
  return lookup ? lookup(name, random) : 0;
}

InstanceIdentity CurrentInstanceIdentity() {
  // The code is drawn once per run; nothing reads it but the peer's log of connections.
  static const std::string code = InstanceRandomCharacters(20);
  InstanceIdentity self;
  GetProgramVersion(&self.Version, 0);
  self.Id = InstallationName.substr(0, 7);
  self.Code = code;
  self.DatabaseName = ReadProgramIniKey("Database");
  self.DatabaseNumber = GetSettingInt(&ResultsDb, SETTING_DATABASE_RANDOM, 0);
  return self;
}

void SetFailedLogonDelayMs(int32_t ms) { g_failedLogonDelayMs = ms < 0 ? 0 : ms; }

void SetServerLimits(const ServerLimits& limits) {
  std::lock_guard lock(g_hookMutex);
  g_serverLimits = limits;
}

int32_t GetTableCounter(TableHandle* db, int32_t identity, int32_t table) {
  LockedLocalHandle local(db);
  if (!local.Has(TABLE_LST)) return 0;
  DatabaseTableCounter row{};
  row.dbident = identity;
  row.table = table;
  std::string error;
  if (cbchain(nullptr, local.get(), &row, nullptr, 0, &error) != 0) return 0;
  return row.counter;
}

// --- Both sides ---

int SendInstanceRequest(std::string_view key, NetMessage& message, std::string& reply, std::string& error) {
  char kind = 0;
  int32_t counter = 0;
  // A connection that has gone keeps no record to change.
  (void)ChangeRecord(key, [&](SocketConnection& r) {
    kind = r.Kind;
    counter = ++r.RequestCounter;
  });
  if (kind == 0) {
    error = "The specified address is not currently connected.";
    return 1;
  }
  const std::string value6 = std::string(1, kind) + std::to_string(counter);
  // The fields are short and the message far from full.
  (void)NetMessageAddField(message, "6", value6);
  const std::string line = TakeLine(message, kind);
  return SocketSendAndWait(key, line, reply, NET_REPLY_SIZE, value6, NET_REQUEST_TIMEOUT_MS, error);
}

int RequestData(std::string_view key, int32_t table, std::string& error) {
  int32_t identity = 0;
  if (auto record = SocketFindByAddress(key)) identity = record->PeerDatabaseIdentity;
  NetMessage message;
  (void)NetMessageAddLong(message, "3", NET_DATA_REQUEST);
  (void)NetMessageAddLong(message, "76", table);
  (void)NetMessageAddLong(message, "77", GetTableCounter(&SystemDb, identity, table));
  std::string reply, socketError;
  if (SendInstanceRequest(key, message, reply, socketError) != 0) {
    error = FormatCause("Data Request failed: %s.", socketError);
    return -1;
  }
  NetMessage answer;
  NetMessageSetText(answer, reply);
  int32_t end = 0;
  NetMessageGetInt(answer, "75", end);
  return end != 0 ? 1 : 0;
}

int ServeDataRequest(const SocketConnection& connection, const NetMessage& received, std::string& out) {
  out.clear();
  int32_t table = 0, counter = 0;
  std::string value6;
  NetMessageGetInt(received, "76", table);
  NetMessageGetInt(received, "77", counter);
  NetMessageGetField(received, "6", value6, 15);
  NetMessage reply;
  // The fields are short and the message far from full.
  (void)NetMessageAddLong(reply, "3", NET_DATA_REPLY);
  (void)NetMessageAddLong(reply, "75", 1);
  (void)NetMessageAddField(reply, "6", value6);
  if (SendReply(connection.KeyText, connection.Kind, reply) != 0) {
    out = Format("Failed send of data to %s.", connection.KeyText);
    return 1;
  }
  return 0;
}

// --- Server ---

void ServerSocketCallback(SocketConnection& connection, int code) {
  if (code == SocketCodeConnected) {
    {
      std::lock_guard lock(g_serverMutex);
      g_peers[connection.KeyText] = ServerPeerState{};
    }
    LogServerLine(Format("Client connected from address %s", connection.KeyText));
    return;
  }
  if (code == SocketCodeClosed) {
    {
      std::lock_guard lock(g_serverMutex);
      g_peers.erase(connection.KeyText);
    }
    if (!connection.CloseReason.empty())
      LogServerLine(Format2("Connection %s closed: %s", connection.KeyText, connection.CloseReason));
    LogServerLine(Format("Client disconnected from address %s", connection.KeyText));
    return;
  }
  if (code == SocketCodeError) {
    std::string reason = connection.ErrorText;
    if (reason.rfind("accept: ", 0) == 0) reason.erase(0, 8);
    if (connection.KeyText.empty()) {
      LogServerLine(Format("Error: %s", connection.ErrorText));
    } else {
      LogServerLine(Format2("Connection from %s refused: %s", connection.KeyText, reason));
    }
    return;
  }
  if (code != SocketCodeData) return;
  bool loggedOn = false;
  {
    std::lock_guard lock(g_serverMutex);
    auto it = g_peers.find(connection.KeyText);
    if (it != g_peers.end() && it->second.Closing) return;
    loggedOn = it != g_peers.end() && it->second.LoggedOn;
  }
  const NetMessage received = ReceivedMessage(connection);
  const int32_t type = MessageType(received);
  if (type == NET_CONNECT || type == NET_LOGON) {
    // An honest client asks once for a key and logs on once; a peer asking again and again
    // gets a bounded number of answers.
    bool tooMany = false;
    {
      std::lock_guard lock(g_serverMutex);
      auto it = g_peers.find(connection.KeyText);
      tooMany = it != g_peers.end() && ++it->second.LogonRequests > g_maxLogonRequests.load();
    }
    if (tooMany) {
      LogServerLine(Format("Too many logon requests from %s.  Connection terminated.", connection.KeyText));
      CloseConnection(connection);
      return;
    }
  }
  if (type == NET_CONNECT) {
    ServerConnectRequest(connection, received);
    return;
  }
  if (type == NET_LOGON) {
    ServerLogon(connection, received);
    return;
  }
  // A peer that has not logged on gets no answer: its connection ends.
  if (!loggedOn) {
    LogServerLine(Format("Message before logon from %s.  Connection terminated.", connection.KeyText));
    CloseConnection(connection);
    return;
  }
  if (type == NET_DATA_REQUEST) {
    ServeOnCallback(connection, received);
  } else if (type == NET_UPDATE_PULL) {
    ServerUpdatePull(connection);
  } else if (type == NET_DATA_RECORD) {
    std::string out;
    GetDataRequestRecord(received, out, 0, 1);
  }
}

int ServerListen(int port, const std::string& address, std::string& error) {
  std::lock_guard lock(g_listenerMutex);
  if (g_listener) return 0;
  if (address.empty()) {
    // An empty address would listen on every address of the machine; that is never the default.
    error = "Unable to identify a valid network connection.";
    return 1;
  }
  SocketLimits limits;
  {
    std::lock_guard hooks(g_hookMutex);
    limits.AdmitDeadlineMs = g_serverLimits.LogonDeadlineMs;
    limits.IdleTimeoutMs = g_serverLimits.IdleTimeoutMs;
    limits.MaxConnections = g_serverLimits.MaxConnections;
    limits.MaxPerAddress = g_serverLimits.MaxPerAddress;
    g_maxLogonRequests = g_serverLimits.MaxLogonRequests;
  }
  {
    std::lock_guard refusals(g_refusalMutex);
    g_serverStopping = false;
  }
  g_listener = SocketListen(port, address.c_str(), -1, ServerSocketCallback, error, limits);
  if (!g_listener) return 1;
  char text[300];
  std::snprintf(text, sizeof text, "Server activated and listening at IPAddress: %s and Port: %ld.",
                address.substr(0, 150).c_str(), static_cast<long>(ntohs(g_listener->LocalAddress.sin_port)));
  LogServerLine(text);
  return 0;
}

int ServerStopListening() {
  {
    std::lock_guard lock(g_listenerMutex);
    if (!g_listener) return 0;
    {
      std::lock_guard refusals(g_refusalMutex);
      g_serverStopping = true;
      g_refusalCv.notify_all();
    }
    SocketClose(g_listener);
  }
  {
    std::unique_lock lock(g_pullMutex);
    g_pullCv.wait(lock, [] { return g_pullsRunning == 0; });
  }
  LogServerLine("Server has been deactivated.");
  return 0;
}

bool ServerIsListening() {
  std::lock_guard lock(g_listenerMutex);
  return g_listener != nullptr;
}

int ServerListeningPort() {
  std::lock_guard lock(g_listenerMutex);
  return g_listener ? ntohs(g_listener->LocalAddress.sin_port) : 0;
}

// --- Client ---

void ClientSocketCallback(SocketConnection& connection, int code) {
  if (code == SocketCodeClosed) {
    MarkDataDone(connection.KeyText, 2);
    SetClientConnectionFlag(false);
    return;
  }
  if (code != SocketCodeData) return;
  const NetMessage received = ReceivedMessage(connection);
  const int32_t type = MessageType(received);
  if (type == NET_DATA_REQUEST) {
    ServeOnCallback(connection, received);
  } else if (type == NET_UPDATE_PULL) {
    MarkDataDone(connection.KeyText, 1);
  } else if (type == NET_DATA_RECORD) {
    const NetworkSettings settings = CurrentNetworkSettings();
    std::string out;
    GetDataRequestRecord(received, out, settings.Descriptions, settings.Results);
  }
}

int ClientLogon(SocketConnection& connection, const std::string& user, const std::string& password) {
  const std::string key = connection.KeyText;
  NetMessage connect;
  // The fields are short and the message far from full.
  (void)NetMessageAddLong(connect, "3", NET_CONNECT);
  std::string reply, error;
  if (SendInstanceRequest(key, connect, reply, error) != 0) {
    LogClientLine(FormatCause("Failed to logon to server: %s.", error));
    return 1;
  }
  NetMessage answer;
  NetMessageSetText(answer, reply);
  std::string record;
  NetMessageGetField(answer, "7", record);
  // A reply that does not decode leaves the session key empty; the server then refuses the logon.
  ConnectReplyFields server;
  // The fields stay empty when the reply does not decode.
  (void)DecodeConnectReply(record, server);
  const int32_t identity = LookUpDatabaseIdentity(server.DatabaseName, server.DatabaseNumber);
  // A connection that has gone keeps no record to change.
  (void)ChangeRecord(key, [&](SocketConnection& r) {
    r.SessionKey = server.SessionKey;
    r.ServerId = server.ServerId;
    r.PeerVersion = server.Version;
    r.PeerDatabaseName = server.DatabaseName;
    r.PeerDatabaseNumber = server.DatabaseNumber;
    r.PeerDatabaseIdentity = identity;
  });
  connection.SessionKey = server.SessionKey;
  connection.PeerDatabaseIdentity = identity;

  NetMessage logon;
  // The fields are short and the message far from full.
  (void)NetMessageAddLong(logon, "3", NET_LOGON);
  std::string logonRecord;
  if (BuildLogonRecord(CurrentInstanceIdentity(), user, password, server.SessionKey, logonRecord) == 0)
    (void)NetMessageAddField(logon, "8", logonRecord);
  if (SendInstanceRequest(key, logon, reply, error) != 0) {
    LogClientLine(FormatCause("Failed to logon to server: %s.", error));
    return 1;
  }
  NetMessageSetText(answer, reply);
  int32_t refused = 0;
  NetMessageGetInt(answer, "9", refused);
  if (refused == 0) {
    LogClientLine("Logon to server successful.");
    return 0;
  }
  std::string text;
  NetMessageGetField(answer, "10", text);
  LogClientLine(Format("Logon to server failed: %s", text));
  return 1;
}

int ClientPullUpdate(SocketConnection& connection, int32_t timeoutMs) {
  const std::string key = connection.KeyText;
  {
    std::lock_guard lock(g_dataDoneMutex);
    g_dataDone[key] = 0;
  }
  NetMessage pull;
  // The fields are short and the message far from full.
  (void)NetMessageAddLong(pull, "3", NET_UPDATE_PULL);
  int how = 0;
  if (SendReply(key, 'C', pull) == 0) {
    std::unique_lock lock(g_dataDoneMutex);
    g_dataDoneCv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return g_dataDone[key] != 0; });
    how = g_dataDone[key];
  }
  std::lock_guard lock(g_dataDoneMutex);
  g_dataDone.erase(key);
  return how == 1 ? 0 : 1;
}

namespace {

int RunClientConnectionWith(const std::shared_ptr<SocketConnectStop>& stop, const std::string& address, int port,
                            const std::string& user, const std::string& password,
                            const std::function<void(SocketConnection&)>& afterLogon) {
  SetClientStatus("Connecting...");
  SetClientConnectionFlag(true);
  std::string host = address, error;
  std::unique_ptr<SocketConnection> connection =
      SocketConnect(port, host, -1, ClientSocketCallback, error, 0, 0, stop.get());
  auto done = [&stop] {
    std::lock_guard lock(g_clientMutex);
    if (g_clientStop == stop) g_clientStop.reset();
  };
  if (!connection) {
    SetClientConnectionFlag(false);
    LogClientLine(Format2("Failed to establish client connection to %s: %s", address, error));
    SetClientStatus("Idle.");
    done();
    return 1;
  }
  LogClientLine(Format("Client connection to %s successfully established.", address));
  SetClientStatus("Verifying login...");
  const int rc = ClientLogon(*connection, user, password);
  if (rc == 0 && afterLogon) afterLogon(*connection);
  SetClientConnectionFlag(false);
  SocketClose(connection);
  done();
  LogClientLine(Format("Client connection to %s has closed.", address));
  SetClientStatus("Disconnected.");
  return rc;
}

}  // namespace

int RunClientConnection(const std::string& address, int port, const std::string& user,
                        const std::string& password,
                        const std::function<void(SocketConnection&)>& afterLogon) {
  auto stop = std::make_shared<SocketConnectStop>();
  {
    std::lock_guard lock(g_clientMutex);
    g_clientStop = stop;
  }
  return RunClientConnectionWith(stop, address, port, user, password, afterLogon);
}

bool ClientConnectionFlag() { return g_clientFlag.load(); }

void SetClientConnectionFlag(bool set) {
  if (g_clientFlag.exchange(set) != set) NotifyFlag();
}

int StartClientConnect() {
  const NetworkSettings settings = CurrentNetworkSettings();
  SetClientConnectionFlag(true);
  auto stop = std::make_shared<SocketConnectStop>();
  std::lock_guard lock(g_clientMutex);
  // A connection still ending is stopped, and the new thread waits for its end: the caller
  // (the window thread) never does.
  if (g_clientStop) g_clientStop->Stop();
  g_clientStop = stop;
  g_connectThread = std::thread([settings, stop, previous = std::move(g_connectThread)]() mutable {
    if (previous.joinable()) previous.join();
    // The connect thread has no caller to tell; the client log shows each outcome.
    (void)RunClientConnectionWith(stop, settings.ClientAddress, settings.ClientPort, settings.ClientUser,
                                  settings.ClientPassword, {});
  });
  return 0;
}

int ClientDisconnect() {
  std::shared_ptr<SocketConnectStop> stop;
  {
    std::lock_guard lock(g_clientMutex);
    stop = g_clientStop;
  }
  // The connect, the logon's wait and the connection itself all end at once; the connect
  // thread cleans up.
  if (stop) stop->Stop();
  return 0;
}

void JoinClientConnect() {
  std::thread thread;
  {
    std::lock_guard lock(g_clientMutex);
    thread = std::move(g_connectThread);
  }
  if (thread.joinable()) thread.join();
}

}  // namespace mv
