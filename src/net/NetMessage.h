// One message between two program instances: a line of blank-separated name=value fields (the
// names are decimal numbers written as text), sent with CR LF on the wire. A value that holds a
// blank, "=", a double quote or a comma is written between double quotes with each quote inside
// doubled; empty values and integer fields of 0 are left out, so a missing field and a field of
// 0 read the same. Field "3" holds the message type, field "6" the value that pairs a request
// with its reply.
//
// Every function here is a pure function of its arguments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace mv {

// The longest message text, without its CR LF.
constexpr size_t NET_MESSAGE_MAX_TEXT = 4999;

struct NetMessage {
  std::string Text;  // at most NET_MESSAGE_MAX_TEXT characters, without CR LF
};

// The program's one shared empty operation (what a message's destruction amounts to).
void NoOp();

void NetMessageClear(NetMessage& message);
// The text becomes a copy of `text` (a received line with its CR LF already removed), cut to
// NET_MESSAGE_MAX_TEXT characters.
void NetMessageSetText(NetMessage& message, std::string_view text);
// Moves the text into `out` and empties the message. Returns 0.
int NetMessageTake(NetMessage& message, std::string& out);
// Appends the field "name=value" (quoted when needed). Nothing happens for an empty name or value.
// Returns 0; 1 (and the message unchanged) when the field would take the text past
// NET_MESSAGE_MAX_TEXT characters.
[[nodiscard]] int NetMessageAddField(NetMessage& message, std::string_view name, std::string_view value);
// Append the value in decimal; nothing for 0. Same results as NetMessageAddField.
[[nodiscard]] int NetMessageAddLong(NetMessage& message, std::string_view name, int32_t value);
[[nodiscard]] int NetMessageAddInt(NetMessage& message, std::string_view name, int value);
// The value of the named field with its quotes removed, cut to `maxChars` characters; empty when
// the field is absent or the name empty. A name matches only at the start of a field outside
// quotes, so "7" never matches in "77=1" nor inside a quoted value holding "7=". Returns 0.
int NetMessageGetField(const NetMessage& message, std::string_view name, std::string& out,
                       size_t maxChars = NET_MESSAGE_MAX_TEXT);
// The field's leading decimal number (optional sign), limited to the 32-bit range; 0 when the
// field is absent or not a number. Returns 0.
int NetMessageGetInt(const NetMessage& message, std::string_view name, int32_t& out);

// The field rule on any text (what NetMessageGetField does on the message's text).
std::string NetMessageFieldOf(std::string_view text, std::string_view name,
                              size_t maxChars = NET_MESSAGE_MAX_TEXT);

}  // namespace mv
