// A real SMTP server for the mail tests: /usr/bin/python3 with aiosmtpd (tests/support/
// smtp_peer.py), listening on 127.0.0.1 on a free port, started with an argument vector. The
// messages it received are read back as files.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace mv::test {

class SmtpPeer {
 public:
  explicit SmtpPeer(const std::string& folder) : folder_(folder) {
    std::filesystem::create_directories(folder_);
    int out[2], in[2];
    if (pipe(out) != 0 || pipe(in) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    const std::string script = std::string(MV_SOURCE_DIR) + "/tests/support/smtp_peer.py";
    std::vector<char*> argv = {const_cast<char*>("/usr/bin/python3"), const_cast<char*>(script.c_str()),
                               const_cast<char*>(folder_.c_str()), nullptr};
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(in[0]);
    input_ = in[1];
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    port_ = line.empty() ? 0 : std::stoi(line);
  }
  ~SmtpPeer() {
    if (input_ >= 0) close(input_);
    if (pid_ > 0) {
      int status = 0;
      // The server ends when its input closes; a server that hangs is stopped.
      for (int i = 0; i < 100; ++i) {
        if (waitpid(pid_, &status, WNOHANG) == pid_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
  }
  SmtpPeer(const SmtpPeer&) = delete;
  SmtpPeer& operator=(const SmtpPeer&) = delete;

  int Port() const { return port_; }

  // The messages received so far, in order ("RCPT:" line, then the message).
  std::vector<std::string> Messages() const {
    std::vector<std::string> messages;
    for (int n = 1;; ++n) {
      std::ifstream file(folder_ + "/" + std::to_string(n) + ".eml", std::ios::binary);
      if (!file) break;
      messages.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    return messages;
  }

 private:
  std::string folder_;
  pid_t pid_ = -1;
  int input_ = -1;
  int port_ = 0;
};

// The body of a received message (after the blank line), its CR LF turned into LF.
inline std::string MessageBody(const std::string& message) {
  size_t start = message.find("\r\n\r\n");
  size_t skip = 4;
  if (start == std::string::npos) {
    start = message.find("\n\n");
    skip = 2;
  }
  std::string body = start == std::string::npos ? std::string() : message.substr(start + skip);
  std::string out;
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n') continue;
    out += body[i];
  }
  return out;
}

// The value of a header line of a received message ("" when missing).
inline std::string MessageHeader(const std::string& message, const std::string& name) {
  const std::string key = "\n" + name + ": ";
  const size_t at = message.find(key);
  if (at == std::string::npos) return {};
  const size_t end = message.find_first_of("\r\n", at + key.size());
  return message.substr(at + key.size(), end - at - key.size());
}

}  // namespace mv::test
