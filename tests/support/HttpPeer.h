// The scripted HTTP server of tests/support/http_peer.py, from C++: a folder of its own, the
// answers it gives (written to answers.json by a rename, so the server never reads half a
// script) and the log of the requests it received.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/PeerProcess.h"
#include "support/TestSeams.h"

namespace mv::test {

struct HttpAnswer {
  HttpAnswer(int status = 200, std::string body = "", double delaySeconds = 0, std::string mode = "",
             std::map<std::string, std::string> headers = {})
      : status(status), body(std::move(body)), delaySeconds(delaySeconds), mode(std::move(mode)),
        headers(std::move(headers)) {}
  int status = 200;
  std::string body;
  double delaySeconds = 0;
  std::string mode;  // "", "stall" or "close"
  std::map<std::string, std::string> headers;
};

class HttpPeer {
 public:
  // `tlsFolder`: serve HTTPS with its cert.pem and key.pem.
  explicit HttpPeer(const std::string& tlsFolder = "") {
    Answer({}, HttpAnswer{404, "", 0, "", {}});
    std::vector<std::string> arguments = {folder_.str()};
    if (!tlsFolder.empty()) arguments.insert(arguments.end(), {"--tls", tlsFolder});
    process_ = std::make_unique<PeerProcess>("http_peer.py", arguments);
  }

  int Port() const { return process_->Port(); }
  std::string Base(const std::string& scheme = "http") const {
    return scheme + "://127.0.0.1:" + std::to_string(Port());
  }
  std::string Folder() const { return folder_.str(); }

  // Replaces the script: each path (with its query) and its answers in turn, and the answer to
  // any other path.
  void Answer(const std::map<std::string, std::vector<HttpAnswer>>& routes, const HttpAnswer& fallback) {
    std::ostringstream out;
    out << "{\"routes\": {";
    bool first = true;
    for (const auto& [path, answers] : routes) {
      out << (first ? "" : ", ") << Quote(path) << ": [";
      for (size_t i = 0; i < answers.size(); ++i) out << (i ? ", " : "") << Json(answers[i]);
      out << "]";
      first = false;
    }
    out << "}, \"default\": " << Json(fallback) << "}";
    const std::string temporary = folder_.str() + "answers.tmp";
    std::ofstream(temporary, std::ios::binary | std::ios::trunc) << out.str();
    std::filesystem::rename(temporary, folder_.str() + "answers.json");
  }

  // The paths requested so far, in order.
  std::vector<std::string> Log() const {
    std::vector<std::string> paths;
    std::ifstream in(folder_.str() + "log");
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("GET ", 0) == 0) paths.push_back(line.substr(4));
    }
    return paths;
  }

 private:
  static std::string Quote(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
      if (c == '"' || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
      } else if (c < 0x20) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
        out += escaped;
      } else {
        out += static_cast<char>(c);
      }
    }
    return out + "\"";
  }
  static std::string Json(const HttpAnswer& a) {
    std::ostringstream out;
    out << "{\"status\": " << a.status << ", \"body\": " << Quote(a.body) << ", \"delay\": " << a.delaySeconds
        << ", \"mode\": " << Quote(a.mode) << ", \"headers\": {";
    bool first = true;
    for (const auto& [name, value] : a.headers) {
      out << (first ? "" : ", ") << Quote(name) << ": " << Quote(value);
      first = false;
    }
    return out.str() + "}}";
  }

  TempDir folder_;
  std::unique_ptr<PeerProcess> process_;
};

}  // namespace mv::test
