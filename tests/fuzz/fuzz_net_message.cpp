// links: mv_net mv_db mv_core
// Received network lines and message values, whatever their bytes: reading fields never
// crashes and never gives more than the text holds; every value written reads back unchanged
// (except one the caller already put between quotes, which is sent as it is); the line framer
// loses and invents no byte and never keeps an unfinished line past its limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "net/NetMessage.h"
#include "net/Sockets.h"

namespace {

bool PreQuoted(std::string_view v) { return v.size() >= 2 && v.front() == '"' && v.back() == '"'; }

void CheckReading(std::string_view text) {
  mv::NetMessage m;
  mv::NetMessageSetText(m, text);
  if (m.Text.size() > mv::NET_MESSAGE_MAX_TEXT) std::abort();
  for (const char* name : {"3", "6", "7", "10", "75"}) {
    std::string value;
    mv::NetMessageGetField(m, name, value);
    if (value.size() > m.Text.size()) std::abort();
    std::string cut;
    mv::NetMessageGetField(m, name, cut, 15);
    if (cut != value.substr(0, 15)) std::abort();
    int32_t number = 0;
    mv::NetMessageGetInt(m, name, number);
  }
}

void CheckWriting(std::string_view bytes) {
  // Values separated by byte 0x01; field names 1, 2, 3, ...
  std::vector<std::string> values;
  size_t start = 0;
  for (size_t i = 0; i <= bytes.size(); ++i) {
    if (i == bytes.size() || bytes[i] == '\x01') {
      values.emplace_back(bytes.substr(start, i - start));
      start = i + 1;
    }
  }
  mv::NetMessage m;
  std::vector<std::pair<std::string, std::string>> written;
  for (size_t i = 0; i < values.size(); ++i) {
    const std::string& v = values[i];
    if (PreQuoted(v)) continue;
    const std::string name = std::to_string(i + 1);
    const std::string before = m.Text;
    if (mv::NetMessageAddField(m, name, v) != 0) {
      if (m.Text != before) std::abort();  // a refused field leaves the message as it was
      continue;
    }
    if (m.Text.size() > mv::NET_MESSAGE_MAX_TEXT) std::abort();
    if (!v.empty()) written.emplace_back(name, v);
  }
  for (const auto& [name, v] : written) {
    std::string back;
    mv::NetMessageGetField(m, name, back);
    if (back != v) std::abort();
  }
  std::string taken;
  mv::NetMessageTake(m, taken);
  if (!m.Text.empty()) std::abort();
}

void CheckFraming(std::string_view bytes) {
  if (bytes.empty()) return;
  // The first byte sets the chunk size; the rest is the stream.
  const size_t step = 1 + static_cast<uint8_t>(bytes[0]) % 64;
  std::string_view stream = bytes.substr(1);
  mv::SocketLineFramer framer;
  std::string fed;
  std::string delivered;
  for (size_t at = 0; at < stream.size(); at += step) {
    const std::string_view chunk = stream.substr(at, step);
    fed.append(chunk.substr(0, chunk.find('\0')));
    const bool ok = framer.Feed(chunk, [&](std::string_view line) {
      if (line.size() < 2 || line.substr(line.size() - 2) != "\r\n") std::abort();
      if (line.find("\r\n") != line.size() - 2) std::abort();
      delivered.append(line);
    });
    if (delivered + std::string(framer.Carry()) != fed) std::abort();
    if (!ok) {
      if (framer.Carry().size() <= mv::SOCKET_MAX_LINE) std::abort();
      return;
    }
    if (framer.Carry().size() > mv::SOCKET_MAX_LINE) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheckReading(bytes);
  CheckWriting(bytes);
  CheckFraming(bytes);
  return 0;
}
