// A real SMTP server for the mail tests: aiosmtpd (tests/support/smtp_peer.py) on 127.0.0.1 on
// a free port, with or without a login, STARTTLS or SMTPS. The messages it received are read back
// as files.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/PeerProcess.h"

namespace mv::test {

class SmtpPeer {
 public:
  // `options`: "--user U --password P" demands that login; "--starttls DIR" demands STARTTLS with
  // DIR's cert.pem and key.pem; "--smtps DIR" speaks TLS from the first byte; "--offer-starttls
  // DIR" offers STARTTLS without demanding it; "--refuse ADDR" refuses that recipient with 550;
  // "--stall ADDR" keeps the message to ADDR but holds back its answer for a minute.
  explicit SmtpPeer(const std::string& folder, const std::vector<std::string>& options = {})
      : folder_(folder), process_("smtp_peer.py", Arguments(folder, options)) {}

  int Port() const { return process_.Port(); }

  // The messages received so far, in order ("RCPT:" line, "SESSION:" line, then the message).
  std::vector<std::string> Messages() const {
    std::vector<std::string> messages;
    for (int n = 1;; ++n) {
      std::ifstream file(folder_ + "/" + std::to_string(n) + ".eml", std::ios::binary);
      if (!file) break;
      messages.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    return messages;
  }
  // The From and Subject lines of message `n` (from 1) as Python's e-mail package decodes them.
  std::string DecodedHeaders(int n) const {
    std::ifstream file(folder_ + "/" + std::to_string(n) + ".headers", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  // The mailboxes of message `n`'s From header as Python's two address readers find them, one
  // line each ("registry\tname\taddress", "getaddresses\tname\taddress").
  std::string FromMailboxes(int n) const {
    std::ifstream file(folder_ + "/" + std::to_string(n) + ".from", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  // The body of message `n` (from 1) as Python's e-mail package decodes it.
  std::string DecodedBody(int n) const {
    std::ifstream file(folder_ + "/" + std::to_string(n) + ".body", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }

 private:
  static std::vector<std::string> Arguments(const std::string& folder,
                                            const std::vector<std::string>& options) {
    std::filesystem::create_directories(folder);
    std::vector<std::string> arguments = {folder};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return arguments;
  }

  std::string folder_;
  PeerProcess process_;
};

// The value of a "SESSION:" field of a received message ("tls", "auth", "user"); "" when missing.
inline std::string SessionField(const std::string& message, const std::string& name) {
  const size_t line = message.find("\nSESSION:");
  if (line == std::string::npos) return {};
  const size_t lineEnd = message.find('\n', line + 1);
  const std::string fields = " " + message.substr(line + 9, lineEnd - line - 9) + " ";
  const size_t at = fields.find(" " + name + "=");
  if (at == std::string::npos) return {};
  const size_t start = at + name.size() + 2;
  return fields.substr(start, fields.find(' ', start) - start);
}

// The body of a received message (after the blank line), quoted-printable decoded when the
// message says so, its CR LF turned into LF.
inline std::string MessageBody(const std::string& message) {
  size_t start = message.find("\r\n\r\n");
  size_t skip = 4;
  if (start == std::string::npos) {
    start = message.find("\n\n");
    skip = 2;
  }
  std::string body = start == std::string::npos ? std::string() : message.substr(start + skip);
  const std::string head = start == std::string::npos ? message : message.substr(0, start);
  const bool quoted = head.find("Content-Transfer-Encoding: quoted-printable") != std::string::npos;
  std::string out;
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n') continue;
    if (quoted && body[i] == '=') {
      if (body.compare(i + 1, 2, "\r\n") == 0) {
        i += 2;
        continue;
      }
      if (i + 2 < body.size()) {
        out += static_cast<char>(std::stoi(body.substr(i + 1, 2), nullptr, 16));
        i += 2;
        continue;
      }
    }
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
