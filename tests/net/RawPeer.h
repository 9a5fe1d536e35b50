// Plain client sockets of the tests on 127.0.0.1, independent of the socket layer: peers that
// misbehave, or that hold connections without a word.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

namespace mv::test {

// Generous bound on every wait, so a fault fails the test rather than hanging it.
constexpr auto kRawPeerPatience = std::chrono::seconds(20);

// Connects the socket to `port` of 127.0.0.1: the socket, or -1 (it is closed) when that fails.
inline int RawConnectSocket(int fd, int port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A connection to `port` of 127.0.0.1 from `from` (another loopback address stands for another
// machine) or from whatever address the system picks; -1 when it fails.
inline int RawConnect(int port, const char* from = nullptr) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (from != nullptr) {
    sockaddr_in me{};
    me.sin_family = AF_INET;
    inet_pton(AF_INET, from, &me.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&me), sizeof me) != 0) {
      close(fd);
      return -1;
    }
  }
  return RawConnectSocket(fd, port);
}

// A connection of a peer that means never to read: a small receive buffer, so that what is sent
// to it soon fills both sides' buffers, and sends of its own that give up after a second once
// the other side stops reading. -1 when it fails.
inline int RawConnectNotReading(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int small = 4096;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  timeval patience{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
  return RawConnectSocket(fd, port);
}

inline bool RawSend(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// True when the peer closed the socket (end of stream or reset) within the patience; what it
// sent before goes to `received` when asked.
inline bool RawSeesClose(int fd, std::string* received = nullptr) {
  const auto deadline = std::chrono::steady_clock::now() + kRawPeerPatience;
  char buffer[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
    if (n > 0 && received != nullptr) received->append(buffer, static_cast<size_t>(n));
  }
  return false;
}

// The key text the server gives the connection: "0:127.0.0.1:" and this side's port.
inline std::string RawLocalKey(int fd) {
  sockaddr_in me{};
  socklen_t length = sizeof me;
  getsockname(fd, reinterpret_cast<sockaddr*>(&me), &length);
  char address[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &me.sin_addr, address, sizeof address);
  return std::string("0:") + address + ":" + std::to_string(ntohs(me.sin_port));
}

// A listener that never answers a connect: its accept queue (of one) is full, so the system
// drops every further connect request.
struct UnansweringListener {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int filler = -1;
  int port = 0;
  UnansweringListener() {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
    listen(fd, 0);
    socklen_t length = sizeof at;
    getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length);
    port = ntohs(at.sin_port);
    filler = RawConnect(port);
  }
  ~UnansweringListener() {
    close(filler);
    close(fd);
  }
};

}  // namespace mv::test
