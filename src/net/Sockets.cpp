#include "net/Sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>

#include "core/StartThread.h"
#include "net/NetMessage.h"

namespace mv {

// A request of SocketSendAndWait waiting for its reply.
struct SocketWaiter {
  bool Signaled = false;
  bool HasReply = false;
  std::string Reply;
};

constexpr const char* kTooManyConnections = "accept: Too many connections.";

// A listener's count of the accepted connections alive, in all and by peer address.
struct SocketSlots {
  std::mutex Mutex;
  int Total = 0;
  std::map<in_addr_t, int> ByAddress;

  // Takes a place for a connection from `address`: empty, or why there is none.
  std::string Take(in_addr_t address, const SocketLimits& limits) {
    std::lock_guard lock(Mutex);
    // The address's own limit first: a newcomer refused for it must not make a connection of
    // another address give way to it.
    const auto it = ByAddress.find(address);
    if (limits.MaxPerAddress > 0 && it != ByAddress.end() && it->second >= limits.MaxPerAddress)
      return "accept: Too many connections from this address.";
    if (Total >= limits.MaxConnections) return kTooManyConnections;
    ++ByAddress[address];
    ++Total;
    return {};
  }
  void Give(in_addr_t address) {
    std::lock_guard lock(Mutex);
    --Total;
    auto it = ByAddress.find(address);
    if (it != ByAddress.end() && --it->second <= 0) ByAddress.erase(it);
  }
};

// Where an accepted connection stands with its admission.
constexpr int kAdmissionPending = 0;
constexpr int kAdmissionAdmitted = 1;
constexpr int kAdmissionGaveWay = 2;  // gave its place to a newer connection before admission

struct SocketLink {
  SocketLink() : WakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~SocketLink() {
    if (WakeFd >= 0) close(WakeFd);
    if (Fd >= 0) close(Fd);
  }
  SocketLink(const SocketLink&) = delete;
  SocketLink& operator=(const SocketLink&) = delete;

  void Wake() {
    const uint64_t one = 1;
    if (WakeFd >= 0) (void)!write(WakeFd, &one, sizeof one);
  }

  // The socket; closed (and set to -1) only by the connection's thread, under SendMutex.
  int Fd = -1;
  const int WakeFd;
  std::mutex SendMutex;
  std::atomic<bool> StopAsked{false};
  std::atomic<bool> CloseAsked{false};

  // Set-up and end, and the ownership units of SocketSendAndWait.
  std::mutex StateMutex;
  std::condition_variable StateCv;
  bool Ready = false;
  bool Ended = false;
  int Units = 100;
  std::string SetupError;
  std::string Key;
  int ReadySocket = -1;
  sockaddr_in Local{};
  sockaddr_in Remote{};

  // Waiting requests by their field "6" value.
  std::mutex WaiterMutex;
  std::condition_variable WaiterCv;
  std::map<std::string, std::shared_ptr<SocketWaiter>, std::less<>> Waiters;
  bool Closing = false;     // every waiter woken; no reply can come any more
  bool PeerClosed = false;  // the peer ended the connection: what a waiter is told

  // A listener: the links of the connections it accepted.
  std::mutex ChildMutex;
  std::vector<std::shared_ptr<SocketLink>> Children;
  // An accepted connection: its place in the listener's count of connections alive, given back
  // once: when the connection stops running (before its closed callback), or when it gives way.
  std::shared_ptr<SocketSlots> Slots;
  in_addr_t SlotAddress = 0;
  std::atomic<bool> SlotGiven{false};
  // Pending until SocketAdmit for a connection of a listener with an admission deadline, which
  // falls at AdmitBy.
  std::atomic<int> Admission{kAdmissionAdmitted};
  std::chrono::steady_clock::time_point AdmitBy{};
};

namespace {

std::atomic<int32_t> g_connectTimeoutMs{SOCKET_CONNECT_TIMEOUT_MS};

// Gives the connection's place back, once (the connection's thread and the listener may both try).
void GiveSlot(SocketLink& link) {
  if (!link.Slots || link.SlotGiven.exchange(true)) return;
  link.Slots->Give(link.SlotAddress);
}

bool IsAdmitted(const SocketLink& link) { return link.Admission.load() == kAdmissionAdmitted; }

// True once the connection's thread is asked to end what it does (a stop, or its place given to
// a newer connection): received lines are no longer delivered and sends give up.
bool Ending(const SocketLink& link) { return link.StopAsked || link.Admission.load() == kAdmissionGaveWay; }

// The connection table. Never destroyed, so a thread still ending at program exit finds it.
struct SocketTable {
  std::mutex Mutex;
  std::map<std::string, std::unique_ptr<SocketConnection>, std::less<>> Records;
};

SocketTable& Table() {
  static SocketTable* table = new SocketTable;
  return *table;
}

// 1 when the key is taken.
int SocketRegister(const std::string& key, const SocketConnection& record) {
  SocketTable& t = Table();
  std::lock_guard lock(t.Mutex);
  if (t.Records.count(key) != 0) return 1;
  t.Records.emplace(key, std::make_unique<SocketConnection>(record));
  return 0;
}

// Removes the key when it is still this connection's (a later connection may have taken it over).
void SocketUnregister(std::string_view key, const std::shared_ptr<SocketLink>& link) {
  SocketTable& t = Table();
  std::lock_guard lock(t.Mutex);
  auto it = t.Records.find(key);
  if (it != t.Records.end() && it->second->Link == link) t.Records.erase(it);
}

// Copies the session fields of the registered record into the thread's record.
void SocketRefreshSession(SocketConnection& record) {
  SocketTable& t = Table();
  std::lock_guard lock(t.Mutex);
  auto it = t.Records.find(record.KeyText);
  if (it == t.Records.end() || it->second->Link != record.Link) return;
  const SocketConnection& r = *it->second;
  record.OwnerText = r.OwnerText;
  record.ServerId = r.ServerId;
  record.ClientId = r.ClientId;
  record.ClientCode = r.ClientCode;
  record.SessionKey = r.SessionKey;
  record.PeerDatabaseName = r.PeerDatabaseName;
  record.PeerDatabaseNumber = r.PeerDatabaseNumber;
  record.PeerDatabaseIdentity = r.PeerDatabaseIdentity;
  record.PeerVersion = r.PeerVersion;
  record.RequestCounter = r.RequestCounter;
  record.StrategyGroupUpdates = r.StrategyGroupUpdates;
  record.StrategyUpdates = r.StrategyUpdates;
  record.IterationUpdates = r.IterationUpdates;
}

void SocketSetRegisteredError(const SocketConnection& record) {
  SocketTable& t = Table();
  std::lock_guard lock(t.Mutex);
  auto it = t.Records.find(record.KeyText);
  if (it != t.Records.end() && it->second->Link == record.Link) it->second->ErrorText = record.ErrorText;
}

void Call(SocketConnection& record, int code) {
  if (!record.Callback) return;
  if (code != SocketCodeError) SocketRefreshSession(record);
  record.Callback(record, code);
}

std::string DottedText(const in_addr& address) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

std::string KeyFor(int32_t tag, const sockaddr_in& peer) {
  return std::to_string(tag) + ":" + DottedText(peer.sin_addr) + ":" + std::to_string(ntohs(peer.sin_port));
}

void SetNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL, 0);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

void MarkReady(SocketLink& link, bool ended) {
  std::lock_guard lock(link.StateMutex);
  link.Ready = true;
  if (ended) link.Ended = true;
  link.StateCv.notify_all();
}

void WaitReady(SocketLink& link) {
  std::unique_lock lock(link.StateMutex);
  link.StateCv.wait(lock, [&] { return link.Ready; });
}

void WaitEnded(SocketLink& link) {
  std::unique_lock lock(link.StateMutex);
  link.StateCv.wait(lock, [&] { return link.Ended; });
}

// Closes the socket under the send mutex, so that no send uses the number after it.
void CloseLinkSocket(SocketLink& link) {
  std::lock_guard lock(link.SendMutex);
  if (link.Fd >= 0) close(link.Fd);
  link.Fd = -1;
}

// Hands a completed text to its waiter or to the owner.
void SocketDeliverText(SocketConnection& record, std::string_view text) {
  if (Ending(*record.Link)) return;
  std::string copy(text);
  if (record.Framing == -1) {
    if (!copy.empty() && copy.back() == '\n') copy.pop_back();
    if (!copy.empty() && copy.back() == '\r') copy.pop_back();
  }
  const std::string value = NetMessageFieldOf(copy, "6", 15);
  // Before its admission a connection has asked nothing, so what looks like a reply goes to the
  // owner, which judges every line of a peer that has not logged on.
  if (!value.empty() && value.front() == record.Kind && IsAdmitted(*record.Link)) {
    SocketLink& link = *record.Link;
    std::lock_guard lock(link.WaiterMutex);
    auto it = link.Waiters.find(value);
    if (it != link.Waiters.end()) {
      it->second->Reply = std::move(copy);
      it->second->HasReply = true;
      it->second->Signaled = true;
      link.WaiterCv.notify_all();
    }
    return;  // a reply that nobody waits for is dropped
  }
  record.CurrentText = text;
  Call(record, SocketCodeData);
  record.CurrentText = {};
}

// What the connection's thread keeps between reads.
struct SocketReader {
  SocketLineFramer Lines;
  std::string Records;  // fixed-size records being gathered
};

// Delivers one received chunk. False when the connection must be closed (a line too long).
bool SocketDeliverChunk(SocketConnection& record, SocketReader& reader, const char* bytes, size_t n) {
  if (Ending(*record.Link)) return true;
  if (record.RawOption != 0) {
    record.RawChunk = reinterpret_cast<const uint8_t*>(bytes);
    record.RawChunkLength = static_cast<int32_t>(n);
    Call(record, SocketCodeData);
    record.RawChunk = nullptr;
    record.RawChunkLength = 0;
    return true;
  }
  if (record.Framing > 0) {
    reader.Records.append(bytes, n);
    const size_t size = static_cast<size_t>(record.Framing);
    size_t at = 0;
    for (; reader.Records.size() - at >= size && !record.Link->StopAsked; at += size) {
      record.RawChunk = reinterpret_cast<const uint8_t*>(reader.Records.data() + at);
      record.RawChunkLength = record.Framing;
      Call(record, SocketCodeData);
    }
    record.RawChunk = nullptr;
    record.RawChunkLength = 0;
    reader.Records.erase(0, at);
    return true;
  }
  const std::string_view chunk(bytes, n);
  if (record.Framing == 0) {
    SocketDeliverText(record, chunk.substr(0, chunk.find('\0')));
    return true;
  }
  return reader.Lines.Feed(chunk, [&](std::string_view line) { SocketDeliverText(record, line); });
}

size_t ReadSize(const SocketConnection& record, const SocketReader& reader) {
  if (record.Framing > 0)
    return std::min<size_t>(4095, static_cast<size_t>(record.Framing) - reader.Records.size() % record.Framing);
  return 4095;
}

// Reads what the peer left queued, delivering it, until nothing more comes.
void SocketDrain(SocketConnection& record, SocketReader& reader, int fd) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = recv(fd, buffer, ReadSize(record, reader), MSG_DONTWAIT);
    if (n <= 0) return;
    if (!SocketDeliverChunk(record, reader, buffer, static_cast<size_t>(n))) return;
  }
}

// Wakes every waiter and ends the ownership units.
void SocketEndLink(SocketLink& link) {
  {
    std::lock_guard lock(link.WaiterMutex);
    link.Closing = true;
    for (auto& [value, waiter] : link.Waiters) waiter->Signaled = true;
    link.WaiterCv.notify_all();
  }
  std::unique_lock lock(link.StateMutex);
  link.StateCv.wait(lock, [&] { return link.Units == 100; });
  link.Units = 0;
  link.Ended = true;
  link.StateCv.notify_all();
}

std::string SecondsText(const char* format, int32_t ms) {
  char text[100];
  std::snprintf(text, sizeof text, format, ms / 1000.0);
  return text;
}

// The running connection until it stops, the peer closes, it idles past the time-out, it is
// not admitted by its deadline or a line grows too long; then the close.
void SocketRun(SocketConnection& record, const SocketLimits& limits) {
  SocketLink& link = *record.Link;
  const int fd = link.Fd;
  SocketReader reader;
  using Clock = std::chrono::steady_clock;
  Clock::time_point lastReceived = Clock::now();
  char buffer[4096];
  auto msLeft = [](Clock::time_point from, int32_t ms) {
    return (std::chrono::milliseconds(ms) -
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - from))
        .count();
  };
  while (!link.StopAsked) {
    int timeout = -1;
    if (limits.IdleTimeoutMs > 0) {
      const auto left = msLeft(lastReceived, limits.IdleTimeoutMs);
      if (left <= 0) {
        record.CloseReason = SecondsText("Nothing received for %g seconds.", limits.IdleTimeoutMs);
        break;
      }
      timeout = static_cast<int>(left);
    }
    if (link.Admission.load() == kAdmissionGaveWay) {
      record.CloseReason = "Gave its place to a newer connection before logging on.";
      break;
    }
    if (limits.AdmitDeadlineMs > 0 && !IsAdmitted(link)) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(link.AdmitBy - Clock::now()).count();
      if (left <= 0) {
        record.CloseReason = SecondsText("No logon within %g seconds.", limits.AdmitDeadlineMs);
        break;
      }
      if (timeout < 0 || left < timeout) timeout = static_cast<int>(left);
    }
    pollfd fds[2] = {{fd, POLLIN, 0}, {link.WakeFd, POLLIN, 0}};
    const int ready = poll(fds, 2, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents != 0) {
      uint64_t count = 0;
      (void)!read(link.WakeFd, &count, sizeof count);
      if (link.StopAsked) break;
      if (link.Admission.load() == kAdmissionGaveWay) continue;  // the loop's head closes it
      if (link.CloseAsked) {
        SocketDrain(record, reader, fd);
        record.ErrorText = "Connection closed by remote host.";
        SocketSetRegisteredError(record);
        break;
      }
    }
    if (fds[0].revents == 0) continue;
    const ssize_t n = recv(fd, buffer, ReadSize(record, reader), MSG_DONTWAIT);
    if (n > 0) {
      lastReceived = Clock::now();
      if (!SocketDeliverChunk(record, reader, buffer, static_cast<size_t>(n))) {
        record.CloseReason = "A line longer than " + std::to_string(SOCKET_MAX_LINE) + " characters.";
        break;
      }
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    // The peer closed (or reset) the connection. A last line without its CR LF stays undelivered.
    record.ErrorText = "Connection closed by remote host.";
    {
      std::lock_guard lock(link.WaiterMutex);
      link.PeerClosed = true;
    }
    SocketSetRegisteredError(record);
    break;
  }
  GiveSlot(link);
  Call(record, SocketCodeClosed);
  CloseLinkSocket(link);
  SocketUnregister(record.KeyText, record.Link);
  SocketEndLink(link);
}

// Registers a ready connection and tells its owner. The key of a connection already registered
// under the same key is taken over.
void SocketBecomeReady(SocketConnection& record) {
  SocketLink& link = *record.Link;
  // SocketRegister has just found the key registered, so the write-back finds it too.
  if (SocketRegister(record.KeyText, record) != 0) (void)SocketWriteBack(record.KeyText, record);
  {
    std::lock_guard lock(link.StateMutex);
    link.Key = record.KeyText;
    link.ReadySocket = record.Socket;
    link.Local = record.LocalAddress;
    link.Remote = record.RemoteAddress;
  }
  record.ErrorText.clear();
  MarkReady(link, false);
  Call(record, SocketCodeConnected);
}

// A connection made by SocketConnect; `record` is the thread's own copy. The connect waits up to
// `timeoutMs` and ends at once when the connection is asked to stop.
void SocketConnectThread(const std::shared_ptr<SocketConnection>& record, int32_t timeoutMs) {
  SocketLink& link = *record->Link;
  // The text of errno, or of `code` when it is not 0.
  auto fail = [&](const char* operation, int code = 0) {
    std::string text = code != 0 ? SocketErrorTextForCode(operation, code) : SocketErrorText(operation);
    CloseLinkSocket(link);
    std::lock_guard lock(link.StateMutex);
    link.SetupError = std::move(text);
    link.Ready = true;
    link.Ended = true;
    link.StateCv.notify_all();
  };
  constexpr int kInterrupted = 10004, kTimedOut = 10060;
  auto stopped = [&link] { return link.StopAsked || link.CloseAsked; };
  if (stopped()) return fail("connect", kInterrupted);
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return fail("socket");
  link.Fd = fd;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&record->RemoteAddress), sizeof record->RemoteAddress) != 0) {
    if (errno != EINPROGRESS && errno != EINTR) return fail("connect");
    using Clock = std::chrono::steady_clock;
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
      if (stopped()) return fail("connect", kInterrupted);
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0) return fail("connect", kTimedOut);
      // The wake descriptor is left readable: the running connection sees the same wake.
      pollfd fds[2] = {{fd, POLLOUT, 0}, {link.WakeFd, POLLIN, 0}};
      const int ready = poll(fds, 2, static_cast<int>(std::min<long long>(left, 1000 * 1000)));
      if (ready < 0 && errno != EINTR) return fail("connect");
      if (ready <= 0 || fds[0].revents == 0) continue;
      int err = 0;
      socklen_t size = sizeof err;
      if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &size) != 0) return fail("connect");
      if (err != 0) {
        errno = err;
        return fail("connect");
      }
      break;
    }
  }
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  socklen_t length = sizeof record->RemoteAddress;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&record->RemoteAddress), &length) != 0) return fail("getpeername");
  length = sizeof record->LocalAddress;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&record->LocalAddress), &length) != 0) return fail("getsockname");
  record->Socket = fd;
  record->KeyText = KeyFor(record->Tag, record->RemoteAddress);
  SocketBecomeReady(*record);
  SocketLimits none;
  none.IdleTimeoutMs = 0;
  SocketRun(*record, none);
}

// A connection accepted by a listener, on the accepted socket.
void SocketAcceptedThread(const std::shared_ptr<SocketConnection>& record, const SocketLimits& limits) {
  SocketLink& link = *record->Link;
  const int fd = link.Fd;
  SetNonBlocking(fd);
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  socklen_t length = sizeof record->LocalAddress;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&record->LocalAddress), &length) != 0) {
    record->ErrorText = SocketErrorText("getsockname");
    GiveSlot(link);
    CloseLinkSocket(link);
    Call(*record, SocketCodeError);
    MarkReady(link, true);
    return;
  }
  record->Socket = fd;
  record->KeyText = KeyFor(0, record->RemoteAddress);
  SocketBecomeReady(*record);
  SocketRun(*record, limits);
}

// Makes room when every place of a listener is taken: of the connections not admitted yet, those
// of the address holding most of them are the first to go, the oldest first, so a machine that
// holds many places cannot push out a newcomer from elsewhere. An admitted connection never gives
// way. The connection's place is free at once; its thread closes it. False when none can go.
bool GiveWayToNewcomer(SocketLink& listener) {
  std::lock_guard lock(listener.ChildMutex);
  for (;;) {
    std::map<in_addr_t, int> pending;
    int most = 0;
    for (const auto& c : listener.Children)
      if (c->Admission.load() == kAdmissionPending && !c->SlotGiven) most = std::max(most, ++pending[c->SlotAddress]);
    if (most == 0) return false;
    for (const auto& c : listener.Children) {
      if (c->Admission.load() != kAdmissionPending || c->SlotGiven) continue;
      if (pending[c->SlotAddress] != most) continue;
      int expected = kAdmissionPending;
      // Admitted meanwhile: look again.
      if (!c->Admission.compare_exchange_strong(expected, kAdmissionGaveWay)) break;
      GiveSlot(*c);
      c->Wake();
      return true;
    }
  }
}

// Stops a connection's thread and waits for its end.
void StopLink(SocketLink& link) {
  WaitReady(link);
  link.StopAsked = true;
  link.Wake();
  WaitEnded(link);
}

void SocketListenThread(const std::shared_ptr<SocketConnection>& listener, SocketLimits limits) {
  SocketLink& link = *listener->Link;
  if (listen(link.Fd, std::max(SOCKET_BACKLOG, 16)) != 0) {
    std::string text = SocketErrorText("listen");
    CloseLinkSocket(link);
    std::lock_guard lock(link.StateMutex);
    link.SetupError = std::move(text);
    link.Ready = true;
    link.Ended = true;
    link.StateCv.notify_all();
    return;
  }
  SetNonBlocking(link.Fd);
  auto slots = std::make_shared<SocketSlots>();
  MarkReady(link, false);
  while (!link.StopAsked) {
    pollfd fds[2] = {{link.Fd, POLLIN, 0}, {link.WakeFd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents != 0) {
      uint64_t count = 0;
      (void)!read(link.WakeFd, &count, sizeof count);
      continue;
    }
    if (fds[0].revents == 0) continue;
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int fd = accept4(link.Fd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (fd < 0) {
      const int err = errno;
      if (err == EAGAIN || err == EWOULDBLOCK || err == EINTR || err == ECONNABORTED) continue;
      SocketConnection failed;
      failed.Kind = 'S';
      failed.Callback = listener->Callback;
      failed.Framing = listener->Framing;
      failed.ErrorText = SocketErrorText("accept");
      Call(failed, SocketCodeError);
      if (err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM) {
        // Out of descriptors or memory: wait for a stop rather than spin.
        pollfd wake = {link.WakeFd, POLLIN, 0};
        poll(&wake, 1, 500);
      }
      continue;
    }
    auto child = std::make_shared<SocketConnection>();
    child->Kind = 'S';
    child->Framing = listener->Framing;
    child->Callback = listener->Callback;
    child->RemoteAddress = peer;
    child->Link = std::make_shared<SocketLink>();
    child->Link->Fd = fd;
    child->KeyText = KeyFor(0, peer);
    const in_addr_t address = peer.sin_addr.s_addr;
    std::string refused = slots->Take(address, limits);
    if (refused == kTooManyConnections && GiveWayToNewcomer(link)) refused = slots->Take(address, limits);
    if (!refused.empty()) {
      child->ErrorText = std::move(refused);
      CloseLinkSocket(*child->Link);
      Call(*child, SocketCodeError);
      continue;
    }
    child->Link->Slots = slots;
    child->Link->SlotAddress = address;
    if (limits.AdmitDeadlineMs > 0) {
      child->Link->Admission = kAdmissionPending;
      child->Link->AdmitBy = std::chrono::steady_clock::now() + std::chrono::milliseconds(limits.AdmitDeadlineMs);
    }
    {
      std::lock_guard lock(link.ChildMutex);
      std::erase_if(link.Children, [](const std::shared_ptr<SocketLink>& c) {
        std::lock_guard state(c->StateMutex);
        return c->Ended;
      });
      link.Children.push_back(child->Link);
    }
    std::shared_ptr<SocketLink> childLink = child->Link;
    std::thread thread = StartThread({}, SocketAcceptedThread, child, limits);
    if (thread.joinable()) {
      thread.detach();
    } else {
      GiveSlot(*childLink);
      CloseLinkSocket(*childLink);
      MarkReady(*childLink, true);
    }
  }
  // Every accepted connection ends before the listening socket closes.
  std::vector<std::shared_ptr<SocketLink>> children;
  {
    std::lock_guard lock(link.ChildMutex);
    children.swap(link.Children);
  }
  for (const auto& child : children) StopLink(*child);
  CloseLinkSocket(link);
  SocketEndLink(link);
}

}  // namespace

bool SocketLineFramer::Feed(std::string_view chunk, const std::function<void(std::string_view)>& line) {
  chunk = chunk.substr(0, chunk.find('\0'));
  carry_.append(chunk);
  for (;;) {
    const size_t from = begin_ + (scanned_ > 0 ? scanned_ - 1 : 0);
    const size_t end = carry_.find("\r\n", from);
    if (end == std::string::npos) break;
    const size_t next = end + 2;
    line(std::string_view(carry_).substr(begin_, next - begin_));
    begin_ = next;
    scanned_ = 0;
  }
  carry_.erase(0, begin_);
  begin_ = 0;
  scanned_ = carry_.size();
  return carry_.size() <= SOCKET_MAX_LINE;
}

int InitSockets(std::string& error) {
  error.clear();
  (void)Table();
  return 0;
}

void CleanupSockets() {}

std::unique_ptr<SocketConnection> SocketConnect(int port, std::string& host, int32_t framing,
                                                SocketCallback callback, std::string& error,
                                                int32_t rawOption, int32_t tag, SocketConnectStop* stop) {
  in_addr address{};
  if (inet_pton(AF_INET, host.c_str(), &address) != 1) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0 || found == nullptr) {
      const int code = rc != 0 ? SocketCodeFromAddressInfo(rc) : 11001;
      error = code != 0 ? SocketErrorTextForCode("gethostbyname", code) : SocketErrorText("gethostbyname");
      if (found != nullptr) freeaddrinfo(found);
      return nullptr;
    }
    address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    host = DottedText(address);
  }
  auto record = std::make_unique<SocketConnection>();
  record->RemoteAddress.sin_family = AF_INET;
  record->RemoteAddress.sin_port = htons(static_cast<uint16_t>(port));
  record->RemoteAddress.sin_addr = address;
  record->Callback = std::move(callback);
  record->Framing = framing;
  record->Kind = 'C';
  record->RawOption = rawOption;
  record->Tag = tag;
  record->Link = std::make_shared<SocketLink>();
  SocketLink& link = *record->Link;
  if (stop != nullptr) stop->Attach(record->Link);

  std::thread thread = StartThread({}, SocketConnectThread, std::make_shared<SocketConnection>(*record),
                                   g_connectTimeoutMs.load());
  if (!thread.joinable()) {
    error = SocketErrorTextForCode("", 10067);
    return nullptr;
  }
  thread.detach();
  WaitReady(link);
  std::lock_guard lock(link.StateMutex);
  if (!link.SetupError.empty()) {
    error = link.SetupError;
    return nullptr;
  }
  record->KeyText = link.Key;
  record->LocalAddress = link.Local;
  record->RemoteAddress = link.Remote;
  record->Socket = link.ReadySocket;
  return record;
}

std::unique_ptr<SocketConnection> SocketListen(int port, const char* localAddress, int32_t framing,
                                               SocketCallback callback, std::string& error,
                                               const SocketLimits& limits) {
  auto record = std::make_unique<SocketConnection>();
  record->LocalAddress.sin_family = AF_INET;
  record->LocalAddress.sin_port = htons(static_cast<uint16_t>(port));
  record->LocalAddress.sin_addr.s_addr = htonl(INADDR_ANY);
  if (localAddress != nullptr && *localAddress != '\0' &&
      inet_pton(AF_INET, localAddress, &record->LocalAddress.sin_addr) != 1) {
    error = SocketErrorTextForCode("bind", 10049);
    return nullptr;
  }
  record->Framing = framing;
  record->Kind = 'L';
  record->Callback = std::move(callback);
  record->Link = std::make_shared<SocketLink>();
  SocketLink& link = *record->Link;

  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = SocketErrorText("socket");
    return nullptr;
  }
  link.Fd = fd;
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&record->LocalAddress), sizeof record->LocalAddress) != 0) {
    error = SocketErrorText("bind");
    return nullptr;
  }
  socklen_t length = sizeof record->LocalAddress;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&record->LocalAddress), &length) != 0) {
    error = SocketErrorText("getsockname");
    return nullptr;
  }
  record->Socket = fd;
  std::thread thread = StartThread({}, SocketListenThread, std::make_shared<SocketConnection>(*record), limits);
  if (!thread.joinable()) {
    error = SocketErrorTextForCode("", 10067);
    return nullptr;
  }
  thread.detach();
  WaitReady(link);
  std::lock_guard lock(link.StateMutex);
  if (!link.SetupError.empty()) {
    error = link.SetupError;
    return nullptr;
  }
  return record;
}

void SocketStopThread(SocketConnection* connection) {
  if (connection == nullptr || !connection->Link) return;
  StopLink(*connection->Link);
}

void SocketFree(std::unique_ptr<SocketConnection>& connection) { connection.reset(); }

int SocketClose(std::unique_ptr<SocketConnection>& connection) {
  SocketStopThread(connection.get());
  SocketFree(connection);
  return 0;
}

int SocketPost(const SocketConnection& connection, int message, int event) {
  if (!connection.Link) return 1;
  if (message == MsgSocketStop) {
    connection.Link->StopAsked = true;
  } else if (message == MsgSocketEvent && event == SocketEventClose) {
    connection.Link->CloseAsked = true;
  } else {
    return 1;
  }
  connection.Link->Wake();
  return 0;
}

bool SocketAdmit(const SocketConnection& connection) {
  if (!connection.Link) return false;
  int expected = kAdmissionPending;
  return connection.Link->Admission.compare_exchange_strong(expected, kAdmissionAdmitted) ||
         expected == kAdmissionAdmitted;
}

bool SocketEnding(const SocketConnection& connection) {
  return connection.Link && (Ending(*connection.Link) || connection.Link->CloseAsked);
}

void SocketConnectStop::Attach(const std::shared_ptr<SocketLink>& link) {
  std::lock_guard lock(mutex_);
  link_ = link;
  if (stopped_ && link_) {
    link_->StopAsked = true;
    link_->Wake();
  }
}

void SocketConnectStop::Stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  if (link_) {
    link_->StopAsked = true;
    link_->Wake();
  }
}

bool SocketConnectStop::Stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

void SetSocketConnectTimeoutMs(int32_t ms) { g_connectTimeoutMs = ms > 0 ? ms : SOCKET_CONNECT_TIMEOUT_MS; }

int SocketSendAll(const SocketConnection& connection, const char* bytes, int32_t& length) {
  if (!connection.Link || length < 0) return -1;
  SocketLink& link = *connection.Link;
  std::lock_guard lock(link.SendMutex);
  if (link.Fd < 0) return -1;
  size_t sent = 0;
  const size_t total = static_cast<size_t>(length);
  ssize_t last = 0;
  int stalls = 0;
  while (sent < total) {
    const ssize_t n = send(link.Fd, bytes + sent, total - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) {
      sent += static_cast<size_t>(n);
      last = n;
      stalls = 0;
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    if (++stalls > 240 || Ending(link)) return -1;
    int wait = 500;
    // A connection not admitted yet is closed at its deadline: no send outlasts it.
    if (link.Admission.load() == kAdmissionPending && link.AdmitBy != std::chrono::steady_clock::time_point{}) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(link.AdmitBy -
                                                                              std::chrono::steady_clock::now())
                            .count();
      if (left <= 0) return -1;
      wait = static_cast<int>(std::min<long long>(wait, left));
    }
    pollfd out = {link.Fd, POLLOUT, 0};
    poll(&out, 1, wait);
  }
  length = static_cast<int32_t>(last);
  return static_cast<int>(last);
}

int SocketSendToAddress(std::string_view key, const char* bytes, int32_t length) {
  const std::unique_ptr<SocketConnection> copy = SocketFindByAddress(key);
  if (!copy) return -1;
  int32_t n = length;
  return SocketSendAll(*copy, bytes, n) < 0 ? -1 : 0;
}

int SocketSendAndWait(std::string_view key, std::string_view request, std::string& reply, size_t replySize,
                      std::string_view value6, int32_t timeoutMs, std::string& error) {
  reply.clear();
  const std::unique_ptr<SocketConnection> copy = SocketFindByAddress(key);
  if (!copy || !copy->Link) {
    error = "The specified address is not currently connected.";
    return 1;
  }
  SocketLink& link = *copy->Link;
  {
    std::lock_guard lock(link.StateMutex);
    if (link.Units <= 0) {
      error = "Unable to obtain socket interface ownership.";
      return 1;
    }
    --link.Units;
  }
  auto release = [&link] {
    std::lock_guard lock(link.StateMutex);
    ++link.Units;
    link.StateCv.notify_all();
  };
  const std::string value(value6.substr(0, 15));
  auto waiter = std::make_shared<SocketWaiter>();
  {
    std::lock_guard lock(link.WaiterMutex);
    if (!link.Waiters.emplace(value, waiter).second) {
      error = "Unable to create a receive event.";
      release();
      return 1;
    }
  }
  int32_t length = static_cast<int32_t>(request.size());
  (void)SocketSendAll(*copy, request.data(), length);  // a failed send ends in the time-out
  bool answered = false;
  bool peerClosed = false;
  {
    std::unique_lock lock(link.WaiterMutex);
    link.WaiterCv.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                           [&] { return waiter->Signaled || link.Closing; });
    link.Waiters.erase(value);
    peerClosed = link.PeerClosed;
    if (waiter->HasReply) {
      answered = true;
      reply = std::move(waiter->Reply);
      if (replySize == 0) {
        reply.clear();
      } else if (reply.size() > replySize - 1) {
        reply.resize(replySize - 1);
      }
    }
  }
  release();
  if (!answered) {
    // A peer that ended the link is named as the cause, not a time-out that never ran out.
    error = peerClosed ? "Connection closed by remote host." : "The receive failed on a timeout.";
    return 1;
  }
  return 0;
}

std::unique_ptr<SocketConnection> SocketFindByAddress(std::string_view key) {
  SocketTable& t = Table();
  std::lock_guard lock(t.Mutex);
  auto it = t.Records.find(key);
  if (it == t.Records.end()) return nullptr;
  return std::make_unique<SocketConnection>(*it->second);
}

int SocketWriteBack(std::string_view key, const SocketConnection& record) {
  SocketTable& t = Table();
  std::lock_guard lock(t.Mutex);
  auto it = t.Records.find(key);
  if (it == t.Records.end()) return 1;
  *it->second = record;
  it->second->CurrentText = {};
  it->second->RawChunk = nullptr;
  it->second->RawChunkLength = 0;
  return 0;
}

}  // namespace mv
