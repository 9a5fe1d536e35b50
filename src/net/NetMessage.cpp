#include "net/NetMessage.h"

#include <string>

#include "core/Numbers.h"

namespace mv {

void NoOp() {}

void NetMessageClear(NetMessage& message) { message.Text.clear(); }

void NetMessageSetText(NetMessage& message, std::string_view text) {
  message.Text.assign(text.substr(0, NET_MESSAGE_MAX_TEXT));
}

int NetMessageTake(NetMessage& message, std::string& out) {
  out = std::move(message.Text);
  message.Text.clear();
  return 0;
}

namespace {

// A value that begins and ends with a quote is quoted like any other: the enciphered key and
// logon records draw their characters from an alphabet holding the quote, and one that happened
// to begin and end with it went out bare and reached the peer shorter, failing the logon.
bool NeedsQuotes(std::string_view value) { return value.find_first_of(" =\",") != std::string_view::npos; }

}  // namespace

int NetMessageAddField(NetMessage& message, std::string_view name, std::string_view value) {
  if (name.empty() || value.empty()) return 0;
  std::string field;
  field.reserve(name.size() + value.size() + 4);
  if (!message.Text.empty()) field += ' ';
  field.append(name);
  field += '=';
  if (NeedsQuotes(value)) {
    field += '"';
    for (char c : value) {
      if (c == '"') field += '"';
      field += c;
    }
    field += '"';
  } else {
    field.append(value);
  }
  if (message.Text.size() + field.size() > NET_MESSAGE_MAX_TEXT) return 1;
  message.Text += field;
  return 0;
}

int NetMessageAddLong(NetMessage& message, std::string_view name, int32_t value) {
  if (value == 0) return 0;
  return NetMessageAddField(message, name, std::to_string(value));
}

int NetMessageAddInt(NetMessage& message, std::string_view name, int value) {
  if (value == 0) return 0;
  return NetMessageAddField(message, name, std::to_string(value));
}

std::string NetMessageFieldOf(std::string_view text, std::string_view name, size_t maxChars) {
  std::string out;
  if (name.empty()) return out;
  const size_t n = text.size();
  size_t start = std::string_view::npos;
  bool tokenStart = true;
  bool quoted = false;
  for (size_t i = 0; i < n; ++i) {
    const char c = text[i];
    if (c == '"') {
      tokenStart = false;
      quoted = !quoted;
    } else if (quoted) {
      continue;
    } else if (c == ' ') {
      tokenStart = true;
    } else if (tokenStart) {
      if (text.compare(i, name.size(), name) == 0 && i + name.size() < n && text[i + name.size()] == '=') {
        start = i + name.size() + 1;
        break;
      }
      tokenStart = false;
    }
  }
  if (start == std::string_view::npos) return out;
  // The value: quotes open and close around parts of it; inside quotes a doubled quote stands
  // for one quote, so every value the writer quoted reads back unchanged.
  quoted = false;
  for (size_t i = start; i < n && out.size() < maxChars; ++i) {
    const char c = text[i];
    if (c == '"') {
      if (!quoted) {
        quoted = true;
      } else if (i + 1 < n && text[i + 1] == '"') {
        out += '"';
        ++i;
      } else {
        quoted = false;
      }
    } else if (c == ' ' && !quoted) {
      break;
    } else {
      out += c;
    }
  }
  return out;
}

int NetMessageGetField(const NetMessage& message, std::string_view name, std::string& out, size_t maxChars) {
  out = NetMessageFieldOf(message.Text, name, maxChars);
  return 0;
}

int NetMessageGetInt(const NetMessage& message, std::string_view name, int32_t& out) {
  std::string value;
  NetMessageGetField(message, name, value, 251);
  out = ParseClampedInt(value);
  return 0;
}

}  // namespace mv
