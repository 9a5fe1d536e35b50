// The two enciphered 250-character records of the logon between program instances: the connect
// record, which carries the server's new session key, and the logon record, which carries the
// client's user and password under that key.
//
// This is obfuscation for a local network, not security: the connect record is enciphered with a
// key every instance knows, so anyone who reads the traffic can recover the session key and then
// the password. The permutation table, the built-in key number and the scrambler's alphabet below
// are shared constants of every instance, not secrets; changing any of them breaks the logon
// with instances built before the change.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mv {

constexpr size_t INSTANCE_RECORD_LENGTH = 250;
constexpr size_t INSTANCE_SESSION_KEY_LENGTH = 100;
constexpr std::string_view kInstanceProtocolNumber = "8250";
// The scrambler type of both records.
constexpr int INSTANCE_SCRAMBLE_TYPE = 0;

// What an instance says of itself in both records.
struct InstanceIdentity {
  std::string Id;            // filled to 7 characters
  std::string Code;          // filled to 20 characters
  std::string Version;       // the program version "a.b.c"
  std::string DatabaseName;  // the open Results Database
  int32_t DatabaseNumber = 0;
};

struct ConnectReplyFields {
  std::string SessionKey;
  std::string ServerId;
  double Version = 0;
  std::string DatabaseName;
  int32_t DatabaseNumber = 0;
};

struct LogonRecordFields {
  std::string User;
  std::string Password;
  double Version = 0;
  std::string ClientId;
  std::string ClientCode;
  std::string DatabaseName;
  int32_t DatabaseNumber = 0;
};

// The program version without its points, filled with blanks on the left to 4 characters (its
// first 4 characters when longer).
std::string InstanceVersionField(std::string_view version);
// The field read as its first two characters, a point and its last two (" 405" reads 4.05).
double ReadInstanceVersionField(std::string_view field);

// `count` characters drawn one by one from the kernel's random source, each uniformly from the
// scrambler's alphabet with "~" drawn again.
std::string InstanceRandomCharacters(size_t count);
// A text filled to `width` characters with random characters of the alphabet (id and code).
std::string InstanceFilledField(std::string_view text, size_t width);

// Reorders a 250-character text in place: forward (1), character i becomes character P(i);
// backward (0), character P(i) becomes character i. Other lengths are left alone.
void PermuteLogonRecord(std::string& text, int direction);

// The key text of the connect record: the decimal digits of the built-in number.
std::string InstanceConnectKey();

// A new connect record enciphered with the connect key, and its session key (the record's last
// 100 characters before enciphering). 0, or 1 when the record cannot be enciphered.
[[nodiscard]] int BuildConnectReply(const InstanceIdentity& self, std::string& record,
                                    std::string& sessionKey);
// 0 with the fields, or 1 (fields untouched) when the text is not 250 characters, does not
// decipher, or lacks the "A" and the protocol number.
[[nodiscard]] int DecodeConnectReply(std::string_view record, ConnectReplyFields& out);

// A logon record of `user` and `password` (each cut to 15 characters) enciphered with the
// session key. 0, or 1 when it cannot be enciphered (an empty key, or a character the scrambler
// does not know).
[[nodiscard]] int BuildLogonRecord(const InstanceIdentity& self, std::string_view user,
                                   std::string_view password, std::string_view sessionKey,
                                   std::string& record);
// 0 with the fields, or 1 (fields untouched) when the text is not 250 characters, the key is
// empty, it does not decipher, or lacks the "A" and the protocol number.
int DecodeLogonRecord(std::string_view record, std::string_view sessionKey, LogonRecordFields& out);

// A padded text field with its padding (trailing blanks and underscores) removed.
std::string TrimRecordPadding(std::string_view text);

}  // namespace mv
