// Plain TCP connections between program instances (and to web servers), over POSIX sockets.
//
// Every connection runs on a thread of its own that polls its socket and an eventfd; the
// eventfd carries the owner's "stop" and "close as if the peer had closed". The thread turns what
// happens into calls of the owner's callback with an event code. Received bytes are cut into
// CR LF lines (the form the instance protocol uses), handed over as raw chunks, or gathered into
// records of a fixed size. Every live connection stands in one program-wide table under its key
// text, so any thread can send on a connection knowing only its key. On top of that: send one
// line and wait, with a time-out, for the line that answers it, matched by its field "6".
//
// Limits that keep a misbehaving peer from holding the program: a line longer than
// SOCKET_MAX_LINE bytes closes the connection; an accepted connection that receives nothing for
// the idle time-out is closed; a listener keeps at most MaxConnections accepted connections, and
// at most MaxPerAddress from one peer address, and closes any further one at once; the backlog
// is SOCKET_BACKLOG. A listener may also ask its connections to be admitted (SocketAdmit, once
// the peer has logged on) within a deadline: until then every line goes to the owner, none is
// taken as a reply, no send to it waits past the deadline, and a connection still not admitted
// at the deadline is closed. When every place is taken, a connection not admitted yet gives its
// place to a newcomer (those of the address holding most such places first, the oldest first), so
// places held by peers that never log on cannot lock others out; an admitted one never does.
// Sends on one connection are serialised by its own mutex, so lines sent from several threads
// never interleave. A connect waits at most the connect time-out and can be stopped from another
// thread while it waits (SocketConnectStop).
//
// Ownership: a record returned by SocketConnect or SocketListen belongs to the caller, who ends
// it with SocketClose. The table holds a record of its own for each key; SocketFindByAddress
// gives a copy of it, SocketWriteBack replaces it. The live parts (socket, eventfd, send mutex,
// waiters) are held jointly by every copy, so a copy stays safe to use after its connection
// ended: sends on it then fail. A connection's thread refreshes the session fields of its own
// record (OwnerText and those after it, up to the update counts) from the table's record before
// each callback, so a callback sees what any thread stored with SocketWriteBack.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace mv {

// Owner callback codes.
constexpr int SocketCodeData = 30003;       // data that answer no waiting request
constexpr int SocketCodeClosed = 30005;     // the thread is about to close the socket
constexpr int SocketCodeConnected = 30006;  // connected or accepted
constexpr int SocketCodeError = 30007;      // an accepted connection could not be set up
// What an owner may post to a connection (SocketPost).
constexpr int MsgSocketAccept = 30001;
constexpr int MsgSocketEvent = 30002;  // with SocketEventClose: close as if the peer had closed
constexpr int MsgSocketStop = 30004;
constexpr int SocketEventRead = 1;
constexpr int SocketEventClose = 32;

// A line (without its CR LF) longer than this closes the connection.
constexpr size_t SOCKET_MAX_LINE = 64 * 1024;
constexpr int SOCKET_BACKLOG = 16;
// How long SocketConnect waits for the peer to answer, unless set (SetSocketConnectTimeoutMs).
constexpr int32_t SOCKET_CONNECT_TIMEOUT_MS = 30 * 1000;

// Limits of a listener's accepted connections. The instance protocol fills them from its
// settings; the defaults are what a listener gets otherwise.
struct SocketLimits {
  int32_t IdleTimeoutMs = 10 * 60 * 1000;  // 0: no idle time-out
  int32_t MaxConnections = 64;             // accepted connections alive at once
  int32_t MaxPerAddress = 0;               // of them from one peer address; 0: no limit of its own
  int32_t AdmitDeadlineMs = 0;             // 0: connections are admitted at once
};

struct SocketLink;  // the live parts, held jointly by every copy of a record
struct SocketConnection;
// Runs on the connection's thread with that thread's own record. What it keeps of the current
// text or raw chunk it copies: they are valid only during the call. It must not call SocketClose
// or SocketStopThread on its own connection (post MsgSocketStop instead).
using SocketCallback = std::function<void(SocketConnection& connection, int code)>;

struct SocketConnection {
  int Socket = -1;              // as it was when the connection became ready
  sockaddr_in LocalAddress{};   // a listener: the address and port bound
  sockaddr_in RemoteAddress{};  // the peer
  std::string KeyText;          // "tag:dotted address:port" of the peer
  char Kind = 0;                // 'C' made by SocketConnect, 'S' accepted, 'L' a listener
  std::string OwnerText;        // the owner's own (an address text)
  int32_t Tag = 0;
  SocketCallback Callback;
  int32_t Framing = -1;         // -1 CR LF lines, 0 raw text chunks, n > 0 records of n bytes
  std::string_view CurrentText; // during a data callback in line or chunk mode
  std::string ErrorText;
  // At the closed callback: why this side ended the connection on a limit (idle time-out, no
  // admission by the deadline, a line too long); empty otherwise.
  std::string CloseReason;
  // Session fields of the instance protocol.
  std::string ServerId;
  std::string ClientId;
  std::string ClientCode;
  std::string SessionKey;
  std::string PeerDatabaseName;
  int32_t PeerDatabaseNumber = 0;
  int32_t PeerDatabaseIdentity = 0;
  double PeerVersion = 0;
  int32_t RequestCounter = 0;
  int32_t StrategyGroupUpdates = 0;
  int32_t StrategyUpdates = 0;
  int32_t IterationUpdates = 0;
  int32_t RawOption = 0;             // every received chunk is handed over as bytes
  const uint8_t* RawChunk = nullptr; // during a data callback with the raw option, or a record
  int32_t RawChunkLength = 0;
  std::vector<uint8_t> OwnerBlock;   // the owner's own (gathered bytes)
  std::shared_ptr<SocketLink> Link;
};

// Gathers received bytes into CR LF lines. A chunk counts up to its first NUL byte.
class SocketLineFramer {
 public:
  // Hands every line completed by `chunk` to `line`, with its CR LF, in order. False when the
  // unfinished line has grown past SOCKET_MAX_LINE bytes (the connection is then closed).
  bool Feed(std::string_view chunk, const std::function<void(std::string_view)>& line);
  // The bytes of the unfinished line.
  std::string_view Carry() const { return std::string_view(carry_).substr(begin_); }

 private:
  std::string carry_;
  size_t begin_ = 0;    // where the unfinished line starts in carry_
  size_t scanned_ = 0;  // bytes of it already searched for CR LF
};

// 0; nothing needs starting on this system (the error text stays empty).
int InitSockets(std::string& error);
void CleanupSockets();

// Lets another thread stop a connection of SocketConnect at any moment, while it connects
// included: a connect then fails at once with the "connect" text of an interrupted call, and a
// connection already made ends as after MsgSocketStop. A stop asked before the connect starts
// makes it fail the same way. Shared between the connecting thread and the one that stops.
class SocketConnectStop {
 public:
  void Stop();
  bool Stopped() const;
  // Called by SocketConnect with the connection's live parts.
  void Attach(const std::shared_ptr<SocketLink>& link);

 private:
  mutable std::mutex mutex_;
  bool stopped_ = false;
  std::shared_ptr<SocketLink> link_;
};

// The connect time-out of later SocketConnect calls (0 or less: SOCKET_CONNECT_TIMEOUT_MS).
void SetSocketConnectTimeoutMs(int32_t ms);

// Connects to `host` (a dotted address or a name; a name is replaced by the dotted form of its
// first address) on `port`, waiting at most the connect time-out ("connect: Connection timed
// out. ..."). The record, or none with the error text. `stop`, when given, can end the connect
// and the connection from another thread.
std::unique_ptr<SocketConnection> SocketConnect(int port, std::string& host, int32_t framing,
                                                SocketCallback callback, std::string& error,
                                                int32_t rawOption, int32_t tag,
                                                SocketConnectStop* stop = nullptr);
// Listens on `port` of `localAddress` (none or empty: every address). Accepted connections get
// the listener's framing and callback. The listener, or none with the error text.
std::unique_ptr<SocketConnection> SocketListen(int port, const char* localAddress, int32_t framing,
                                               SocketCallback callback, std::string& error,
                                               const SocketLimits& limits = {});
// Stops the connection's thread, waits for its end and frees the record (the pointer becomes
// empty). A listener first ends every connection it accepted. None is accepted. Returns 0.
int SocketClose(std::unique_ptr<SocketConnection>& connection);
// The same without freeing.
void SocketStopThread(SocketConnection* connection);
void SocketFree(std::unique_ptr<SocketConnection>& connection);
// Posts MsgSocketStop, or MsgSocketEvent with SocketEventClose, to the connection's thread
// without waiting. 0, or 1 for another message or a record without a thread.
[[nodiscard]] int SocketPost(const SocketConnection& connection, int message, int event = 0);

// Admits an accepted connection of a listener with an admission deadline: its deadline no
// longer applies, it never gives way to a newcomer, and lines whose field "6" begins with its
// kind letter reach their waiters. False when it has already given its place away (it is being
// closed) or has no thread.
bool SocketAdmit(const SocketConnection& connection);
// True once the connection is asked to end (stopped, or its place given to a newcomer).
bool SocketEnding(const SocketConnection& connection);

// Sends on the connection registered under `key`: 0, or -1 when none is or the send fails.
[[nodiscard]] int SocketSendToAddress(std::string_view key, const char* bytes, int32_t length);
// Sends every byte, waiting up to 500 ms at a time on a full send buffer, at most 240 times in a
// row, and never past the admission deadline of a connection not admitted yet (nor once it is
// asked to end). The number of bytes of the last send (also written to `length`), or -1.
[[nodiscard]] int SocketSendAll(const SocketConnection& connection, const char* bytes, int32_t& length);
// Sends `request` (which carries its own CR LF) on the connection registered under `key` and
// waits up to `timeoutMs` for the line whose field "6" is `value6`. 0 with the line (without CR
// LF, cut to replySize - 1 characters) in `reply`, or 1 with the error text.
int SocketSendAndWait(std::string_view key, std::string_view request, std::string& reply, size_t replySize,
                      std::string_view value6, int32_t timeoutMs, std::string& error);
// A copy of the record registered under `key`, or none.
std::unique_ptr<SocketConnection> SocketFindByAddress(std::string_view key);
// Copies `record` over the one registered under `key`: 0, or 1 when the key is not registered.
[[nodiscard]] int SocketWriteBack(std::string_view key, const SocketConnection& record);

// The operation name, ": " (when the name is not empty) and the text for the code: a system
// error number (errno) of the thread's last failure, or one of the socket error codes below.
std::string SocketErrorText(std::string_view operation);
std::string SocketErrorTextForCode(std::string_view operation, int code);
// The socket error code for an errno value, or for a getaddrinfo result; 0 when none matches
// (the text then says "Undefined socket error: " and the errno value).
int SocketCodeFromErrno(int err);
int SocketCodeFromAddressInfo(int gaiResult);

}  // namespace mv
