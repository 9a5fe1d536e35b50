// The socket layer on 127.0.0.1: line framing, many clients at once, peers that send too much
// or nothing, sends from several threads, request and reply, listener close and error texts.
// Peers that misbehave are plain sockets of the test, independent of the layer.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RawPeer.h"
#include "net/Sockets.h"

namespace mv {
namespace {

using test::RawConnect;
using test::RawLocalKey;
using test::RawSeesClose;
using test::RawSend;
// Every wait on callback events shares the raw peers' 20-second bound, so a lost event fails the
// test instead of hanging it.
constexpr auto kSocketTestPatience = test::kRawPeerPatience;

// What the owner callbacks of one side saw.
struct SocketEvents {
  // One callback call, copied into owned strings at the moment of the call so the test can read it
  // after the connection has moved on or closed.
  struct Seen {
    std::string key;
    int code = 0;
    std::string text;   // the current text, or the error text for closed and error
    std::string reason; // the close reason, for closed
  };
  // Guards `seen`; `changed` is notified after each push so that WaitFor re-checks its condition.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Seen> seen;
  // Runs before the event is recorded, so by the time a waiter sees an event, whatever `also` did
  // for it (admit, reply, write back) has already happened.
  std::function<void(SocketConnection&, int)> also;  // runs on the connection's thread first

  // The lambda captures `this`, so a SocketEvents must outlive every connection given this
  // callback; ListenerFixture declares `events` before `listener` for that reason.
  SocketCallback Callback() {
    return [this](SocketConnection& c, int code) {
      if (also) also(c, code);
      // Data events keep the line; the others keep ErrorText, which the tests expect empty when
      // this side did the closing.
      Seen s{c.KeyText, code, code == SocketCodeData ? std::string(c.CurrentText) : c.ErrorText,
             c.CloseReason};
      // The lock is taken only for the push, not while `also` runs, so `also` may take its own
      // locks or call into the socket layer without nesting this one.
      std::lock_guard lock(mutex);
      seen.push_back(std::move(s));
      changed.notify_all();
    };
  }
  // Returns false once the patience runs out; `done` is evaluated under the lock at the start and
  // after each notify, never on its own timer.
  bool WaitFor(const std::function<bool(const std::vector<Seen>&)>& done) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, kSocketTestPatience, [&] { return done(seen); });
  }
  // Counts over a snapshot taken under the lock; events may arrive right after it returns.
  size_t Count(int code) {
    std::lock_guard lock(mutex);
    size_t n = 0;
    for (const Seen& s : seen) n += s.code == code ? 1 : 0;
    return n;
  }
  // Returns copies in callback order, so callers may index the result without holding the lock.
  std::vector<Seen> Of(int code) {
    std::lock_guard lock(mutex);
    std::vector<Seen> out;
    for (const Seen& s : seen)
      if (s.code == code) out.push_back(s);
    return out;
  }
  // At least `n`, not exactly `n`: events beyond the count do not make the wait fail.
  bool WaitCount(int code, size_t n) {
    return WaitFor([&](const std::vector<Seen>& all) {
      size_t k = 0;
      for (const Seen& s : all) k += s.code == code ? 1 : 0;
      return k >= n;
    });
  }
};

// The port is stored in network byte order; for a listener bound to port 0 it is the one the
// system chose.
int ListenerPort(const SocketConnection& listener) { return ntohs(listener.LocalAddress.sin_port); }

struct ListenerFixture {
  SocketEvents events;
  std::unique_ptr<SocketConnection> listener;
  explicit ListenerFixture(const SocketLimits& limits = {}) {
    std::string error;
    // SocketListen reports failure through a null result and the text left in `error`, which is
    // then printed by the check below.
    listener = SocketListen(0, "127.0.0.1", -1, events.Callback(), error, limits);
    EXPECT_TRUE(listener) << error;
  }
  // Closing the listener also ends its accepted connections, and it happens before `events`, which
  // their callbacks use, is destroyed.
  ~ListenerFixture() { SocketClose(listener); }
  int Port() const { return ListenerPort(*listener); }
};

// CR LF is the only line end and a line may span chunks; e.g. chunks "x\r" and "\ny" give the line
// "x\r\n" and leave "y" in the carry.
TEST(SocketLineFraming, LinesAreCutAtCrLfAcrossChunks) {
  struct Case {
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
    std::string carry;
  };
  // A bare LF does not end a line ("a\nb\r\n" is one line), and a NUL drops the rest of its chunk:
  // "ab\0c\r\n" leaves carry "ab", which "d\r\n" completes as "abd\r\n".
  const std::vector<Case> cases = {
      {{"a\r\nb\r\n"}, {"a\r\n", "b\r\n"}, ""},
      {{"3=1 ", "6=C", "1\r\n"}, {"3=1 6=C1\r\n"}, ""},
      {{"x\r", "\ny"}, {"x\r\n"}, "y"},
      {{"last line"}, {}, "last line"},
      {{"a\nb\r\n"}, {"a\nb\r\n"}, ""},
      {{std::string("ab\0c\r\n", 6), "d\r\n"}, {"abd\r\n"}, ""},  // a NUL ends the chunk
      {{"\r\n\r\n"}, {"\r\n", "\r\n"}, ""},
  };
  for (const Case& c : cases) {
    SocketLineFramer framer;
    std::vector<std::string> got;
    for (const std::string& chunk : c.chunks)
      EXPECT_TRUE(framer.Feed(chunk, [&](std::string_view line) { got.emplace_back(line); }));
    // The first chunk names the case in a failure message.
    EXPECT_EQ(got, c.lines) << c.chunks.front();
    EXPECT_EQ(framer.Carry(), c.carry);
  }

  // A carry of exactly SOCKET_MAX_LINE bytes is accepted; one more byte without a line end makes
  // Feed return false.
  SocketLineFramer framer;
  auto ignore = [](std::string_view) {};
  EXPECT_TRUE(framer.Feed(std::string(SOCKET_MAX_LINE, 'x'), ignore));
  EXPECT_FALSE(framer.Feed("y", ignore));
  SocketLineFramer ok;
  size_t longest = 0;
  // A line of the maximum length plus its CR LF is still accepted, and the delivered line keeps
  // its CR LF, hence the length SOCKET_MAX_LINE + 2.
  EXPECT_TRUE(ok.Feed(std::string(SOCKET_MAX_LINE, 'x') + "\r\n", [&](std::string_view l) { longest = l.size(); }));
  EXPECT_EQ(longest, SOCKET_MAX_LINE + 2);
}

// Lines reach the owner whole even when sent in pieces; text after the last CR LF is never
// delivered.
TEST(SocketLayer, LinesOverTheWireAndTheLastLineWithoutItsEnd) {
  ListenerFixture server;
  const int fd = RawConnect(server.Port());
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(server.events.WaitCount(SocketCodeConnected, 1));
  EXPECT_EQ(server.events.Of(SocketCodeConnected)[0].key, RawLocalKey(fd));

  ASSERT_TRUE(RawSend(fd, "3=1 6=C1\r\n3=2\r\n"));
  // Waiting for the first two lines before sending the pieces keeps the third line from arriving
  // in the same chunk as them.
  ASSERT_TRUE(server.events.WaitCount(SocketCodeData, 2));
  for (const char* part : {"3=4 ", "10=\"a b\"", "\r\n"}) {
    ASSERT_TRUE(RawSend(fd, part));
    // Gives the server's reader a chance to receive each piece separately; it makes split reads
    // likely, not certain.
    std::this_thread::yield();
  }
  ASSERT_TRUE(server.events.WaitCount(SocketCodeData, 3));
  // "3=5 no end" has no CR LF, so when the peer closes it stays in the carry and is never
  // delivered; the list below has three lines.
  ASSERT_TRUE(RawSend(fd, "3=5 no end"));
  close(fd);
  ASSERT_TRUE(server.events.WaitCount(SocketCodeClosed, 1));

  std::vector<std::string> texts;
  for (const auto& s : server.events.Of(SocketCodeData)) texts.push_back(s.text);
  // A "6" value of the other side's letter is a request for the owner, not a reply.
  EXPECT_EQ(texts, (std::vector<std::string>{"3=1 6=C1\r\n", "3=2\r\n", "3=4 10=\"a b\"\r\n"}));
  // A close started by the peer carries this text, unlike the empty text of closes started by this
  // side.
  EXPECT_EQ(server.events.Of(SocketCodeClosed)[0].text, "Connection closed by remote host.");
}

// Checks that concurrent connections keep their lines apart and in order: each server key must
// hold exactly one client's 1000 lines, numbered 0 to 999.
TEST(SocketLayer, FiftyClientsAtOnceEachLineOnceAndInOrder) {
  constexpr int kClients = 50;
  constexpr int kLines = 1000;
  ListenerFixture server;
  std::mutex mutex;
  std::map<std::string, std::vector<std::pair<int, int>>> byKey;  // (client, line) per server key
  std::atomic<int> received{0};
  server.events.also = [&](SocketConnection& c, int code) {
    if (code != SocketCodeData) return;
    int client = -1, line = -1;
    // Each line is "1=<client> 2=<line>", so the parsed pair names its sender and position.
    std::sscanf(std::string(c.CurrentText).c_str(), "1=%d 2=%d", &client, &line);
    std::lock_guard lock(mutex);
    byKey[c.KeyText].emplace_back(client, line);
    ++received;
  };
  std::vector<std::unique_ptr<SocketConnection>> clients(kClients);
  for (int i = 0; i < kClients; ++i) {
    std::string host = "127.0.0.1", error;
    // The last argument is the connection's tag; i + 1 keeps the client keys distinct, since equal
    // tags to the same server give equal keys.
    clients[i] = SocketConnect(server.Port(), host, -1, nullptr, error, 0, i + 1);
    ASSERT_TRUE(clients[i]) << error;
  }
  std::vector<std::thread> senders;
  for (int i = 0; i < kClients; ++i) {
    senders.emplace_back([&, i] {
      for (int j = 0; j < kLines; ++j) {
        const std::string line = "1=" + std::to_string(i) + " 2=" + std::to_string(j) + "\r\n";
        int32_t length = static_cast<int32_t>(line.size());
        // SocketSendAll takes the length by reference, hence the local variable.
        EXPECT_GT(SocketSendAll(*clients[i], line.data(), length), 0);
      }
    });
  }
  for (auto& t : senders) t.join();
  // `received` is bumped in `also`, before the event is recorded, so the count is current whenever
  // the condition is re-checked.
  ASSERT_TRUE(server.events.WaitFor([&](const auto&) { return received.load() >= kClients * kLines; }));
  std::lock_guard lock(mutex);
  // One server key per client connection; lines never landed under a key of their own.
  ASSERT_EQ(byKey.size(), static_cast<size_t>(kClients));
  std::vector<bool> clientSeen(kClients, false);
  for (const auto& [key, lines] : byKey) {
    ASSERT_EQ(lines.size(), static_cast<size_t>(kLines)) << key;
    // The first line names the client; the checks below require every line under the key to come
    // from it, and no client to appear under two keys.
    const int client = lines.front().first;
    ASSERT_TRUE(client >= 0 && client < kClients);
    EXPECT_FALSE(clientSeen[client]);
    clientSeen[client] = true;
    // Line j must be the j-th line the server delivered for that connection: order within a
    // connection is kept.
    for (int j = 0; j < kLines; ++j) {
      ASSERT_EQ(lines[j].first, client) << key;
      ASSERT_EQ(lines[j].second, j) << key;
    }
  }
  EXPECT_EQ(received.load(), kClients * kLines);
  for (auto& c : clients) SocketClose(c);
}

// A line past the maximum closes only its own connection; 100 KiB with no CR LF is well past the
// 65536 named in the reason.
TEST(SocketLayer, APeerSendingAnEndlessLineIsClosedAndTheOthersGoOn) {
  ListenerFixture server;
  const int good = RawConnect(server.Port());
  const int flood = RawConnect(server.Port());
  ASSERT_GE(good, 0);
  ASSERT_GE(flood, 0);
  ASSERT_TRUE(server.events.WaitCount(SocketCodeConnected, 2));
  const std::string floodKey = RawLocalKey(flood);
  // The return value is ignored because the server may close and reset before every byte is out.
  RawSend(flood, std::string(100 * 1024, 'x'));  // may fail once the server has closed
  EXPECT_TRUE(RawSeesClose(flood));
  close(flood);
  ASSERT_TRUE(server.events.WaitCount(SocketCodeClosed, 1));
  const auto closed = server.events.Of(SocketCodeClosed);
  EXPECT_EQ(closed[0].key, floodKey);
  // Empty text means the close was made by this side; the reason says why.
  EXPECT_EQ(closed[0].text, "");  // closed by this side, not by the peer
  EXPECT_EQ(closed[0].reason, "A line longer than 65536 characters.");
  // Nothing of the oversized line reached the owner.
  EXPECT_EQ(server.events.Count(SocketCodeData), 0u);

  // The other connection still delivers lines after the flood's close.
  ASSERT_TRUE(RawSend(good, "3=7\r\n"));
  ASSERT_TRUE(server.events.WaitCount(SocketCodeData, 1));
  EXPECT_EQ(server.events.Of(SocketCodeData)[0].text, "3=7\r\n");
  EXPECT_EQ(server.events.Count(SocketCodeClosed), 1u);
  close(good);
}

// Connection with no input is closed after IdleTimeoutMs; the reason shows it in seconds, so 150
// ms reads "0.15 seconds".
TEST(SocketLayer, ASilentPeerIsClosedAtTheIdleTimeOut) {
  SocketLimits limits;
  limits.IdleTimeoutMs = 150;
  ListenerFixture server(limits);
  const int fd = RawConnect(server.Port());
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(server.events.WaitCount(SocketCodeClosed, 1));
  EXPECT_TRUE(RawSeesClose(fd));
  EXPECT_EQ(server.events.Of(SocketCodeClosed)[0].text, "");
  EXPECT_EQ(server.events.Of(SocketCodeClosed)[0].reason, "Nothing received for 0.15 seconds.");
  close(fd);
}

// With MaxConnections 2 the third connect still succeeds at the TCP level, then is closed at once
// and reported as an error event, not a connected one.
TEST(SocketLayer, ConnectionsPastTheMaximumAreRefused) {
  SocketLimits limits;
  limits.MaxConnections = 2;
  ListenerFixture server(limits);
  const int a = RawConnect(server.Port());
  const int b = RawConnect(server.Port());
  ASSERT_TRUE(server.events.WaitCount(SocketCodeConnected, 2));
  const int c = RawConnect(server.Port());
  ASSERT_GE(c, 0);
  EXPECT_TRUE(RawSeesClose(c));
  ASSERT_TRUE(server.events.WaitCount(SocketCodeError, 1));
  EXPECT_EQ(server.events.Of(SocketCodeError)[0].text, "accept: Too many connections.");
  close(c);
  // One place frees up when a connection ends.
  close(a);
  // Waiting for the close makes sure the server has freed a's place before d connects, so d
  // becomes the third connected event.
  ASSERT_TRUE(server.events.WaitCount(SocketCodeClosed, 1));
  const int d = RawConnect(server.Port());
  ASSERT_TRUE(server.events.WaitCount(SocketCodeConnected, 3));
  ASSERT_TRUE(RawSend(d, "3=1\r\n"));
  ASSERT_TRUE(RawSend(b, "3=2\r\n"));
  ASSERT_TRUE(server.events.WaitCount(SocketCodeData, 2));
  close(b);
  close(d);
}

TEST(SocketLayer, OneAddressCannotTakeThePlacesOfOthers) {
  SocketLimits limits;
  limits.MaxConnections = 4;
  limits.MaxPerAddress = 2;
  ListenerFixture server(limits);
  std::vector<int> held;
  for (int i = 0; i < 2; ++i) held.push_back(RawConnect(server.Port(), "127.0.0.2"));
  ASSERT_TRUE(server.events.WaitCount(SocketCodeConnected, 2));
  // Further connections from that address are closed at once, with the reason and the key.
  for (int i = 0; i < 3; ++i) {
    const int refused = RawConnect(server.Port(), "127.0.0.2");
    ASSERT_GE(refused, 0);
    EXPECT_TRUE(RawSeesClose(refused));
    close(refused);
  }
  ASSERT_TRUE(server.events.WaitCount(SocketCodeError, 3));
  for (const auto& e : server.events.Of(SocketCodeError)) {
    EXPECT_EQ(e.text, "accept: Too many connections from this address.");
    // Refusal errors carry the refused connection's key, so the key must start with the refusing
    // address.
    EXPECT_EQ(e.key.rfind("0:127.0.0.2:", 0), 0u) << e.key;
  }
  // Another address still gets its places, up to the limit of all connections.
  for (int i = 0; i < 2; ++i) held.push_back(RawConnect(server.Port()));
  ASSERT_TRUE(server.events.WaitCount(SocketCodeConnected, 4));
  const int fifth = RawConnect(server.Port(), "127.0.0.3");
  EXPECT_TRUE(RawSeesClose(fifth));
  ASSERT_TRUE(server.events.WaitCount(SocketCodeError, 4));
  // Index 3 because the three per-address refusals came first; this one is refused for the overall
  // limit instead.
  EXPECT_EQ(server.events.Of(SocketCodeError)[3].text, "accept: Too many connections.");
  close(fifth);
  // A place given back by the first address is that address's again.
  close(held[0]);
  // Waiting for the close ensures the server has given the place back before the reconnect.
  ASSERT_TRUE(server.events.WaitCount(SocketCodeClosed, 1));
  held[0] = RawConnect(server.Port(), "127.0.0.2");
  ASSERT_TRUE(server.events.WaitCount(SocketCodeConnected, 5));
  ASSERT_TRUE(RawSend(held[0], "3=1\r\n"));
  ASSERT_TRUE(server.events.WaitCount(SocketCodeData, 1));
  EXPECT_EQ(server.events.Count(SocketCodeError), 4u);
  for (int fd : held) close(fd);
}

// An admit deadline of 1000 ms closes a connection that the owner has not admitted, however much
// it sends.
TEST(SocketLayer, ConnectionsNotAdmittedByTheDeadlineAreClosedWhateverTheySend) {
  SocketLimits limits;
  limits.AdmitDeadlineMs = 1000;
  ListenerFixture server(limits);
  // The owner admits a connection when it says "3=admit".
  server.events.also = [](SocketConnection& c, int code) {
    // SocketAdmit is called from within the callback, on the connection's thread.
    if (code == SocketCodeData && c.CurrentText == "3=admit\r\n") SocketAdmit(c);
  };
  const int chatty = RawConnect(server.Port());
  const int admitted = RawConnect(server.Port());
  ASSERT_TRUE(server.events.WaitCount(SocketCodeConnected, 2));
  const std::string chattyKey = RawLocalKey(chatty);
  ASSERT_TRUE(RawSend(admitted, "3=admit\r\n"));
  // Before admission a line that looks like a reply to this side reaches the owner; the bytes
  // keep the idle time-out away but not the deadline.
  ASSERT_TRUE(RawSend(chatty, "3=1006 75=1 6=S1\r\n"));
  ASSERT_TRUE(server.events.WaitCount(SocketCodeData, 2));
  const auto start = std::chrono::steady_clock::now();
  bool closed = false;
  // Sending every 50 ms keeps the connection busy past the 1-second deadline; the loop ends when
  // the close is recorded or the patience runs out.
  while (!closed && std::chrono::steady_clock::now() - start < kSocketTestPatience) {
    RawSend(chatty, "3=1006 75=1 6=S2\r\n");  // fails once the server has closed
    closed = server.events.Count(SocketCodeClosed) > 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(closed);
  EXPECT_TRUE(RawSeesClose(chatty));
  close(chatty);
  const auto closedOnes = server.events.Of(SocketCodeClosed);
  // Exactly one close: the admitted connection outlived the deadline that closed the chatty one.
  ASSERT_EQ(closedOnes.size(), 1u);
  EXPECT_EQ(closedOnes[0].key, chattyKey);
  // The deadline of 1000 ms is written in seconds as "1 seconds".
  EXPECT_EQ(closedOnes[0].reason, "No logon within 1 seconds.");
  // The admitted connection outlives the deadline, and a reply-like line no longer reaches the
  // owner once it is admitted.
  const size_t data = server.events.Count(SocketCodeData);
  // After admission the reply-like line does not reach the owner; only "3=7" is awaited.
  ASSERT_TRUE(RawSend(admitted, "3=1006 75=1 6=S9\r\n3=7\r\n"));
  ASSERT_TRUE(server.events.WaitCount(SocketCodeData, data + 1));
  EXPECT_EQ(server.events.Of(SocketCodeData).back().text, "3=7\r\n");
  EXPECT_EQ(server.events.Count(SocketCodeClosed), 1u);
  close(admitted);
}

// When every place is taken, a newcomer is let in by closing a connection not yet admitted rather
// than being refused.
TEST(SocketLayer, WhenAllPlacesAreTakenOneNotAdmittedGivesWayBusiestAddressAndOldestFirst) {
  SocketLimits limits;
  limits.MaxConnections = 4;
  limits.MaxPerAddress = 3;
  // A deadline of a minute keeps the admit deadline out of this test's timing.
  limits.AdmitDeadlineMs = 60 * 1000;  // never reached here
  ListenerFixture server(limits);
  server.events.also = [](SocketConnection& c, int code) {
    if (code == SocketCodeData && c.CurrentText == "3=admit\r\n") SocketAdmit(c);
  };
  const int admitted = RawConnect(server.Port());
  ASSERT_TRUE(RawSend(admitted, "3=admit\r\n"));
  // The admit line must be handled before the others connect, so `admitted` is the only admitted
  // connection.
  ASSERT_TRUE(server.events.WaitCount(SocketCodeData, 1));
  const int a1 = RawConnect(server.Port(), "127.0.0.2");
  // Waiting here makes a1 older than a2 on the server side.
  ASSERT_TRUE(server.events.WaitCount(SocketCodeConnected, 2));
  const int a2 = RawConnect(server.Port(), "127.0.0.2");
  const int b1 = RawConnect(server.Port(), "127.0.0.3");
  ASSERT_TRUE(server.events.WaitCount(SocketCodeConnected, 4));

  // Every place is taken. A newcomer gets one: the older connection of the address holding most
  // places not admitted gives way; then, with one each left, the oldest of all goes.
  const int n1 = RawConnect(server.Port(), "127.0.0.4");
  EXPECT_TRUE(RawSeesClose(a1));
  const int n2 = RawConnect(server.Port(), "127.0.0.5");
  EXPECT_TRUE(RawSeesClose(a2));
  ASSERT_TRUE(server.events.WaitCount(SocketCodeClosed, 2));
  const auto closed = server.events.Of(SocketCodeClosed);
  EXPECT_EQ(closed[0].key, RawLocalKey(a1));
  EXPECT_EQ(closed[1].key, RawLocalKey(a2));
  for (const auto& c : closed) EXPECT_EQ(c.reason, "Gave its place to a newer connection before logging on.");
  // Giving way is reported as a close with a reason, never as an error event.
  EXPECT_EQ(server.events.Count(SocketCodeError), 0u);

  // Once every connection is admitted none gives way: the next newcomer is refused.
  for (int fd : {b1, n1, n2}) ASSERT_TRUE(RawSend(fd, "3=admit\r\n"));
  // Four data events: the first admit line plus the three just sent.
  ASSERT_TRUE(server.events.WaitCount(SocketCodeData, 4));
  const int refused = RawConnect(server.Port(), "127.0.0.2");
  EXPECT_TRUE(RawSeesClose(refused));
  ASSERT_TRUE(server.events.WaitCount(SocketCodeError, 1));
  EXPECT_EQ(server.events.Of(SocketCodeError)[0].text, "accept: Too many connections.");
  for (int fd : {admitted, b1, n1, n2}) ASSERT_TRUE(RawSend(fd, "3=still here\r\n"));
  // Eight data events: four admit lines and four "still here" lines.
  ASSERT_TRUE(server.events.WaitCount(SocketCodeData, 8));
  EXPECT_EQ(server.events.Count(SocketCodeClosed), 2u);
  // a1 and a2 were closed by the server but their local descriptors still need closing.
  for (int fd : {admitted, a1, a2, b1, n1, n2, refused}) close(fd);
}

// A newcomer refused for its own address's limit makes no other connection give way.
TEST(SocketLayer, ANewcomerOverItsAddressLimitTakesNoOtherPlace) {
  SocketLimits limits;
  limits.MaxConnections = 2;
  limits.MaxPerAddress = 1;
  limits.AdmitDeadlineMs = 60 * 1000;  // never reached here
  ListenerFixture server(limits);
  // The other address's connection is the oldest: it would be the one to give way.
  const int b1 = RawConnect(server.Port(), "127.0.0.3");
  ASSERT_TRUE(server.events.WaitCount(SocketCodeConnected, 1));
  const int a1 = RawConnect(server.Port(), "127.0.0.2");
  ASSERT_TRUE(server.events.WaitCount(SocketCodeConnected, 2));
  // a2 is refused for its address's limit, so b1, the oldest, keeps its place even though it would
  // be the one to give way.
  const int a2 = RawConnect(server.Port(), "127.0.0.2");
  EXPECT_TRUE(RawSeesClose(a2));
  ASSERT_TRUE(server.events.WaitCount(SocketCodeError, 1));
  EXPECT_EQ(server.events.Of(SocketCodeError)[0].text, "accept: Too many connections from this address.");
  for (int fd : {a1, b1}) ASSERT_TRUE(RawSend(fd, "3=still here\r\n"));
  ASSERT_TRUE(server.events.WaitCount(SocketCodeData, 2));
  EXPECT_EQ(server.events.Count(SocketCodeClosed), 0u);
  for (int fd : {a1, b1, a2}) close(fd);
}

// A send blocked on a peer that stops reading is ended by the connection's admit deadline, and the
// send reports failure.
TEST(SocketLayer, ASendToAPeerThatStopsReadingEndsAtItsAdmissionDeadline) {
  SocketLimits limits;
  limits.AdmitDeadlineMs = 1500;
  ListenerFixture server(limits);
  std::atomic<int> sendResult{1};
  std::atomic<long long> sendMs{-1};
  // The owner answers "3=flood" with more than the two socket buffers hold.
  server.events.also = [&](SocketConnection& c, int code) {
    if (code != SocketCodeData || c.CurrentText != "3=flood\r\n") return;
    // 32 MiB, far more than the two socket buffers hold, so the send blocks; it runs inside the
    // callback, on the connection's thread.
    const std::string big(32 << 20, 'x');
    const auto start = std::chrono::steady_clock::now();
    sendResult = SocketSendToAddress(c.KeyText, big.data(), static_cast<int32_t>(big.size()));
    sendMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  };
  // A peer with a small receive buffer that never reads.
  const int peer = test::RawConnectNotReading(server.Port());
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(RawSend(peer, "3=flood\r\n"));
  ASSERT_TRUE(server.events.WaitCount(SocketCodeClosed, 1));
  // -1 is the result of a send cut off by the close.
  EXPECT_EQ(sendResult, -1);
  // The deadline, not 240 waits of half a second; the margin is for a loaded machine.
  EXPECT_LT(sendMs, 10000);
  // 1500 ms is written as "1.5 seconds".
  EXPECT_EQ(server.events.Of(SocketCodeClosed)[0].reason, "No logon within 1.5 seconds.");
  close(peer);
}

// The listener never answers, so a connect to it can only end by its time-out or by a stop.
TEST(SocketLayer, AConnectEndsAtItsTimeOutOrAtOnceWhenStopped) {
  test::UnansweringListener quiet;
  // A valid filler means the listener's queue of one is full and further connects get no answer.
  ASSERT_GE(quiet.filler, 0);
  using Clock = std::chrono::steady_clock;
  const std::string interrupted = "connect: Interrupted function call.  ";
  const std::string timedOut = "connect: Connection timed out.  ";
  struct Case {
    const char* name;
    int32_t timeoutMs;
    int stopAfterMs;  // -1: never; 0: before the connect
    const std::string& error;
    long long atLeastMs, belowMs;
  };
  const std::vector<Case> cases = {
      {"time-out", 400, -1, timedOut, 350, 10000},
      {"stopped while waiting", 60000, 300, interrupted, 250, 10000},
      {"stopped before", 60000, 0, interrupted, 0, 5000},
  };
  for (const Case& c : cases) {
    // The connect time-out is a setting shared by later connects, so it is set per case and put
    // back to 0 after the loop.
    SetSocketConnectTimeoutMs(c.timeoutMs);
    SocketConnectStop stop;
    // A stop made before the connect starts must end it at once, hence a lower bound of 0.
    if (c.stopAfterMs == 0) stop.Stop();
    std::thread stopper;
    if (c.stopAfterMs > 0)
      stopper = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(c.stopAfterMs));
        stop.Stop();
      });
    std::string host = "127.0.0.1", error;
    const auto start = Clock::now();
    // The stop object goes in as the last argument; the connect must fail in every case here.
    EXPECT_FALSE(SocketConnect(quiet.port, host, -1, nullptr, error, 0, 0, &stop)) << c.name;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    if (stopper.joinable()) stopper.join();
    // rfind at position 0 tests for a prefix; the error texts go on after the two spaces.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.name << ": " << error;
    EXPECT_GE(ms, c.atLeastMs) << c.name;
    EXPECT_LT(ms, c.belowMs) << c.name;
  }
  SetSocketConnectTimeoutMs(0);

  // A stop after the connect ends the connection.
  ListenerFixture server;
  SocketConnectStop stop;
  std::string host = "127.0.0.1", error;
  auto client = SocketConnect(server.Port(), host, -1, nullptr, error, 0, 0, &stop);
  ASSERT_TRUE(client) << error;
  ASSERT_TRUE(server.events.WaitCount(SocketCodeConnected, 1));
  stop.Stop();
  EXPECT_TRUE(server.events.WaitCount(SocketCodeClosed, 1));
  SocketClose(client);
}

// Three threads send 30000-byte lines on the same connection; every line must arrive whole, with
// no bytes from another thread inside it.
TEST(SocketLayer, SendsFromThreeThreadsNeverInterleave) {
  constexpr int kThreads = 3;
  constexpr int kLines = 40;
  constexpr size_t kBody = 30000;
  ListenerFixture server;
  std::atomic<int> good{0}, bad{0};
  server.events.also = [&](SocketConnection& c, int code) {
    if (code != SocketCodeData) return;
    const std::string_view line = c.CurrentText;
    // "T<t> " then kBody copies of the thread's letter, then CR LF.
    const bool ok = line.size() == 3 + kBody + 2 && line[0] == 'T' && line[2] == ' ' &&
                    line.substr(3, kBody).find_first_not_of(static_cast<char>('a' + (line[1] - '0'))) ==
                        std::string_view::npos &&
                    line.substr(3 + kBody) == "\r\n";
    (ok ? good : bad)++;
  };
  std::string host = "127.0.0.1", error;
  auto client = SocketConnect(server.Port(), host, -1, nullptr, error, 0, 7);
  ASSERT_TRUE(client) << error;
  // A made connection's key starts with its tag, 7 here.
  EXPECT_EQ(client->KeyText.rfind("7:127.0.0.1:", 0), 0u);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string line = "T" + std::to_string(t) + " " + std::string(kBody, static_cast<char>('a' + t)) + "\r\n";
      for (int k = 0; k < kLines; ++k)
        EXPECT_EQ(SocketSendToAddress(client->KeyText, line.data(), static_cast<int32_t>(line.size())), 0);
    });
  }
  for (auto& t : threads) t.join();
  ASSERT_TRUE(server.events.WaitFor([&](const auto&) { return good + bad >= kThreads * kLines; }));
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(good.load(), kThreads * kLines);
  SocketClose(client);
}

// SocketSendAndWait pairs a reply with its request by the "6" value passed to it.
TEST(SocketLayer, RequestsAndRepliesPairByField6) {
  ListenerFixture server;
  // The server answers "3=1003" requests, ignores "3=9", and on "3=8" first sends a line that
  // looks like a reply nobody waits for, then a request of its own, then closes the connection.
  server.events.also = [](SocketConnection& c, int code) {
    if (code != SocketCodeData) return;
    const std::string text(c.CurrentText);
    const size_t at = text.find("6=");
    // The "6" value runs to the next space or CR; e.g. in "3=1003 6=C1 76=2\r\n", `at` is 7, the
    // space is at 11, and the length 11 - 7 - 2 = 2 gives "C1".
    const std::string value = at == std::string::npos ? "" : text.substr(at + 2, text.find_first_of(" \r", at) - at - 2);
    std::string answer;
    if (text.rfind("3=1003", 0) == 0) answer = "3=1006 6=" + value + " 75=1\r\n";
    if (text.rfind("3=8", 0) == 0) answer = "3=5 6=C99\r\n3=1003 6=S1\r\n";
    if (!answer.empty()) {
      EXPECT_EQ(SocketSendToAddress(c.KeyText, answer.data(), static_cast<int32_t>(answer.size())), 0);
    }
    if (text.rfind("3=8", 0) == 0) {
      // The close is posted after the send, so the peer receives both lines before the connection
      // ends.
      EXPECT_EQ(SocketPost(c, MsgSocketStop), 0);
    }
  };
  SocketEvents clientEvents;
  // `host` is passed by reference and comes back as the resolved address.
  std::string host = "localhost", error;
  auto client = SocketConnect(server.Port(), host, -1, clientEvents.Callback(), error, 0, 0);
  ASSERT_TRUE(client) << error;
  EXPECT_EQ(host, "127.0.0.1");
  const std::string key = client->KeyText;

  std::string reply;
  // The reply comes back without its CR LF.
  ASSERT_EQ(SocketSendAndWait(key, "3=1003 6=C1 76=2\r\n", reply, 500, "C1", 60000, error), 0) << error;
  EXPECT_EQ(reply, "3=1006 6=C1 75=1");
  // With 5 in place of 500 only the first four characters of the reply come back.
  ASSERT_EQ(SocketSendAndWait(key, "3=1003 6=C2\r\n", reply, 5, "C2", 60000, error), 0) << error;
  EXPECT_EQ(reply, "3=10");

  // "3=9" gets no answer, so the wait ends after its 50 ms with result 1.
  EXPECT_EQ(SocketSendAndWait(key, "3=9 6=C3\r\n", reply, 500, "C3", 50, error), 1);
  EXPECT_EQ(error, "The receive failed on a timeout.");
  // A key with no connection fails at once with the error text below.
  EXPECT_EQ(SocketSendAndWait("0:10.0.0.1:1", "3=9\r\n", reply, 500, "C4", 50, error), 1);
  EXPECT_EQ(error, "The specified address is not currently connected.");

  // While one request waits, a second with the same value is refused; when the peer then
  // closes, the waiting one fails at once instead of after its minute.
  const size_t before = server.events.Count(SocketCodeData);
  std::string firstError;
  int firstResult = -1;
  std::thread first([&] {
    std::string r;
    firstResult = SocketSendAndWait(key, "3=9 6=C5\r\n", r, 500, "C5", 60000, firstError);
  });
  // Waiting until the server has the first request makes sure the first waiter is registered
  // before the second tries the same value.
  ASSERT_TRUE(server.events.WaitCount(SocketCodeData, before + 1));
  EXPECT_EQ(SocketSendAndWait(key, "3=9 6=C5\r\n", reply, 500, "C5", 60000, error), 1);
  EXPECT_EQ(error, "Unable to create a receive event.");
  // "3=8" makes the server send an unawaited reply-like line and a request, then close.
  ASSERT_EQ(SocketSendToAddress(key, "3=8\r\n", 5), 0);
  first.join();
  // The first waiter fails with the close's cause rather than waiting out its 60000 ms.
  EXPECT_EQ(firstResult, 1);
  EXPECT_EQ(firstError, "Connection closed by remote host.");  // the cause, not a time-out

  ASSERT_TRUE(clientEvents.WaitCount(SocketCodeClosed, 1));
  std::vector<std::string> texts;
  for (const auto& s : clientEvents.Of(SocketCodeData)) texts.push_back(s.text);
  // The "C99" line matched no waiting request and was dropped; the request "S1" reached the owner.
  EXPECT_EQ(texts, std::vector<std::string>{"3=1003 6=S1\r\n"});  // the unanswered "reply" was dropped
  EXPECT_EQ(clientEvents.Of(SocketCodeClosed)[0].text, "Connection closed by remote host.");
  EXPECT_EQ(SocketSendAndWait(key, "3=1003 6=C6\r\n", reply, 500, "C6", 50, error), 1);
  EXPECT_EQ(error, "The specified address is not currently connected.");
  int32_t length = 3;
  // The length is passed by reference, hence the variable.
  EXPECT_EQ(SocketSendAll(*client, "x\r\n", length), -1);  // the socket is gone
  SocketClose(client);
  // SocketClose resets the pointer it is given.
  EXPECT_FALSE(client);
}

// Session fields set on a connection, in its callback or through a copy, are seen by its later
// callbacks once written back by key.
TEST(SocketLayer, StoredSessionFieldsReachTheCallbacks) {
  ListenerFixture server;
  std::atomic<int> seenCounter{-1};
  server.events.also = [&](SocketConnection& c, int code) {
    if (code == SocketCodeConnected) {
      c.ClientId = "ABC1234";
      // Writing back from the connected callback stores ClientId with the connection itself.
      EXPECT_EQ(SocketWriteBack(c.KeyText, c), 0);
    } else if (code == SocketCodeData) {
      seenCounter = c.ClientId == "ABC1234" ? c.RequestCounter : -2;
    }
  };
  const int fd = RawConnect(server.Port());
  ASSERT_TRUE(server.events.WaitCount(SocketCodeConnected, 1));
  const std::string key = RawLocalKey(fd);
  // The result is a copy: changing it changes nothing until it is written back.
  auto copy = SocketFindByAddress(key);
  ASSERT_TRUE(copy);
  // 'S' is the kind of an accepted connection.
  EXPECT_EQ(copy->Kind, 'S');
  EXPECT_EQ(copy->ClientId, "ABC1234");
  copy->RequestCounter = 42;
  EXPECT_EQ(SocketWriteBack(key, *copy), 0);
  // Writing back to a key with no connection returns 1.
  EXPECT_EQ(SocketWriteBack("0:1.2.3.4:5", *copy), 1);
  ASSERT_TRUE(RawSend(fd, "3=1\r\n"));
  ASSERT_TRUE(server.events.WaitCount(SocketCodeData, 1));
  // 42 shows both write-backs were kept: the callback sees the ClientId set earlier and the
  // counter set through the copy.
  EXPECT_EQ(seenCounter.load(), 42);
  close(fd);
}

// Closing a listener closes every connection it accepted before the close returns, and their keys
// stop being findable.
TEST(SocketLayer, ClosingAListenerEndsItsConnections) {
  auto server = std::make_unique<ListenerFixture>();
  SocketEvents clientEvents;
  std::vector<std::unique_ptr<SocketConnection>> clients;
  for (int i = 0; i < 3; ++i) {
    std::string host = "127.0.0.1", error;
    // Each its own tag: the key of a made connection names the peer, here the same server.
    clients.push_back(SocketConnect(server->Port(), host, -1, clientEvents.Callback(), error, 0, i + 1));
    ASSERT_TRUE(clients.back()) << error;
  }
  ASSERT_TRUE(server->events.WaitCount(SocketCodeConnected, 3));
  std::vector<std::string> keys;
  for (const auto& s : server->events.Of(SocketCodeConnected)) keys.push_back(s.key);
  // Ending one client's connection leaves the others' keys findable.
  const std::string firstKey = clients[0]->KeyText;
  SocketClose(clients[0]);
  EXPECT_FALSE(SocketFindByAddress(firstKey));
  for (int i = 1; i < 3; ++i) EXPECT_TRUE(SocketFindByAddress(clients[i]->KeyText)) << i;
  // Read without waiting: the owner's own close was recorded before SocketClose returned, with
  // empty text.
  EXPECT_EQ(clientEvents.Of(SocketCodeClosed)[0].text, "");  // closed by its owner
  SocketClose(server->listener);
  EXPECT_EQ(server->events.Count(SocketCodeClosed), 3u);  // all before the close returned
  for (const std::string& key : keys) EXPECT_FALSE(SocketFindByAddress(key)) << key;
  ASSERT_TRUE(clientEvents.WaitCount(SocketCodeClosed, 3));
  const auto closed = clientEvents.Of(SocketCodeClosed);
  // From index 1 on, the closes come from the listener's close and read as remote closes; index 0
  // is the owner-closed one.
  for (size_t i = 1; i < closed.size(); ++i) EXPECT_EQ(closed[i].text, "Connection closed by remote host.");
  for (auto& c : clients) SocketClose(c);
}

// Two made connections with the same tag to the same server share a key; closing one leaves the
// key to the other.
TEST(SocketLayer, ASecondConnectionUnderTheSameKeyTakesItOver) {
  ListenerFixture server;
  std::string host = "127.0.0.1", error;
  auto first = SocketConnect(server.Port(), host, -1, nullptr, error, 0, 3);
  auto second = SocketConnect(server.Port(), host, -1, nullptr, error, 0, 3);
  ASSERT_TRUE(first && second) << error;
  // Same tag, same host and port, so the keys are equal.
  ASSERT_EQ(first->KeyText, second->KeyText);
  ASSERT_TRUE(server.events.WaitCount(SocketCodeConnected, 2));
  // The first one ending leaves the key to the second, whose peer then gets what is sent.
  SocketClose(first);
  ASSERT_TRUE(SocketFindByAddress(second->KeyText));
  ASSERT_EQ(SocketSendToAddress(second->KeyText, "3=5\r\n", 5), 0);
  ASSERT_TRUE(server.events.WaitCount(SocketCodeData, 1));
  const auto data = server.events.Of(SocketCodeData);
  EXPECT_EQ(data[0].text, "3=5\r\n");
  // The server's data key ends in the client's local port, so the line went over the second
  // connection.
  EXPECT_EQ(second->LocalAddress.sin_port, htons(static_cast<uint16_t>(std::stoi(data[0].key.substr(data[0].key.rfind(':') + 1)))));
  SocketClose(second);
  EXPECT_FALSE(SocketFindByAddress("3:127.0.0.1:" + std::to_string(server.Port())));
}

// With the raw option (1 in the sixth argument) the owner gets each received chunk as bytes, not
// as lines.
TEST(SocketLayer, RawOptionHandsOverEveryByte) {
  // A plain server of the test that answers like a web server and closes.
  const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  ASSERT_EQ(listen(server, 1), 0);
  socklen_t length = sizeof at;
  getsockname(server, reinterpret_cast<sockaddr*>(&at), &length);
  std::string answer = "HTTP/1.0 200 OK\r\n\r\n";
  // The bytes 0 to 250 repeat, so NULs occur; line framing would cut a chunk at a NUL, raw mode
  // must not.
  for (int i = 0; i < 3000; ++i) answer += static_cast<char>(i % 251);  // NUL bytes included
  std::thread peer([&] {
    const int fd = accept(server, nullptr, nullptr);
    RawSend(fd, answer);
    close(fd);
  });
  std::mutex mutex;
  std::vector<uint8_t> gathered;
  SocketEvents events;
  events.also = [&](SocketConnection& c, int code) {
    if (code != SocketCodeData) return;
    std::lock_guard lock(mutex);
    // Bytes are gathered under a lock and compared once the close arrives.
    gathered.insert(gathered.end(), c.RawChunk, c.RawChunk + c.RawChunkLength);
  };
  std::string host = "127.0.0.1", error;
  auto client = SocketConnect(ntohs(at.sin_port), host, -1, events.Callback(), error, 1, 0);
  ASSERT_TRUE(client) << error;
  // The close follows the last data event, so all bytes are in once it is seen.
  ASSERT_TRUE(events.WaitCount(SocketCodeClosed, 1));
  peer.join();
  close(server);
  std::lock_guard lock(mutex);
  EXPECT_EQ(std::string(gathered.begin(), gathered.end()), answer);
  SocketClose(client);
}

TEST(SocketLayer, FailuresGiveTheOperationAndTheErrorText) {
  // A port nobody listens on: bind one, note it, close it.
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  socklen_t length = sizeof at;
  getsockname(probe, reinterpret_cast<sockaddr*>(&at), &length);
  // The port was just free; with nothing listening, a connect to it is refused.
  const int freePort = ntohs(at.sin_port);
  close(probe);

  std::string host = "127.0.0.1", error;
  EXPECT_FALSE(SocketConnect(freePort, host, -1, nullptr, error, 0, 0));
  EXPECT_EQ(error, "connect: Connection refused.  No connection could be made because the target machine actively refused it.");

  host = "no-such-host.invalid";
  EXPECT_FALSE(SocketConnect(freePort, host, -1, nullptr, error, 0, 0));
  // Only the prefix is checked; the text after it comes from the resolver.
  EXPECT_EQ(error.rfind("gethostbyname: ", 0), 0u) << error;

  ListenerFixture busy;
  // Binding the port an open listener uses must fail with this text.
  EXPECT_FALSE(SocketListen(busy.Port(), "127.0.0.1", -1, nullptr, error));
  EXPECT_EQ(error, "bind: Address already in use.  Only one usage of each socket address (protocol/IP address/port) is normally permitted.");

  struct Case {
    int err;
    const char* text;
  };
  const std::vector<Case> cases = {
      {ECONNRESET, "recv: Connection reset by peer.  A existing connection was forcibly closed by the remote host."},
      {ETIMEDOUT, "recv: Connection timed out.  A connection attempt failed because the connected party did not properly respond after a period of time, or the established connection failed because the connected host has failed to respond."},
      {EALREADY, "recv: Operation already in progress. An operation was attempted on a nonblocking socket with an operation already in progress"},
      {EDOM, "recv: Undefined socket error: 33"},
  };
  for (const Case& c : cases) {
    // SocketErrorText reads the current errno, so it is set just before the call.
    errno = c.err;
    EXPECT_EQ(SocketErrorText("recv"), c.text);
  }
  // A code with no text of its own gives "Undefined socket error" and the number.
  EXPECT_EQ(SocketErrorTextForCode("connect", 12345), "connect: Undefined socket error: 12345");
  // With an empty operation the text has no prefix and no colon.
  EXPECT_EQ(SocketErrorTextForCode("", 11001), "Host not found.  No such host is known.");
  std::unique_ptr<SocketConnection> none;
  // Closing an empty pointer is accepted and returns 0.
  EXPECT_EQ(SocketClose(none), 0);
  EXPECT_EQ(InitSockets(error), 0);
  // `error` held the bind failure text; a successful InitSockets leaves it empty.
  EXPECT_EQ(error, "");
}

}  // namespace
}  // namespace mv
