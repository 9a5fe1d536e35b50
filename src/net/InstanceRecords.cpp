/*
 * Builds and reads the two fixed-layout 250-character records of the logon between instances:
 * fields are cut, padded or randomly filled to fixed widths and joined, then the whole text is
 * reordered by a fixed permutation and passed to the scrambler with a key. The connect record uses
 * the built-in connect key, and its last 100 characters before enciphering become the session key
 * that enciphers the logon record. Reading undoes the steps in reverse order (unscramble, then
 * undo the permutation) and slices the fields back out at fixed offsets. The permutation table and
 * the scrambler's alphabet are each built once, on first use, and then shared by every call.
 */
#include "net/InstanceRecords.h"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>

#include "core/Scrambler.h"

namespace mv {
namespace {

// The built-in number whose decimal digits encipher the connect record.
constexpr uint32_t kConnectKeyNumber = 1597334677u;
// The seed of the fixed permutation (a Fisher-Yates shuffle driven by a 32-bit xorshift).
constexpr uint32_t kPermutationSeed = 0x5EED8250u;

// Built once, on the first call: a Fisher-Yates shuffle from the last index down, swapping each
// slot with slot x % (i + 1). The result is a permutation of 0..249, and the fixed seed gives the
// same table in every instance.
const std::array<uint8_t, INSTANCE_RECORD_LENGTH>& PermutationTable() {
  static const std::array<uint8_t, INSTANCE_RECORD_LENGTH> table = [] {
    std::array<uint8_t, INSTANCE_RECORD_LENGTH> p{};
    for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i);
    uint32_t x = kPermutationSeed;
    for (size_t i = p.size() - 1; i > 0; --i) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      std::swap(p[i], p[x % (i + 1)]);
    }
    return p;
  }();
  return table;
}

// The alphabet of INSTANCE_SCRAMBLE_TYPE, fetched once on the first call and reused after that.
const std::string& Alphabet() {
  static const std::string alphabet = [] {
    std::string a;
    GetScrambleAlphabet(INSTANCE_SCRAMBLE_TYPE, a);
    return a;
  }();
  return alphabet;
}

// Fills `buffer` from the kernel's random source.
void RandomBytes(uint8_t* buffer, size_t length) {
  // getrandom may return fewer bytes than were asked for, so the loop continues until `length`
  // bytes are filled. A call interrupted by a signal is simply retried.
  size_t done = 0;
  while (done < length) {
    const ssize_t got = getrandom(buffer + done, length - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      std::abort();  // no random source: nothing safe can be sent
    }
    done += static_cast<size_t>(got);
  }
}

// A character of a user's text that the scrambler cannot carry becomes "_"; blanks stay (the
// scrambler turns them into "_" itself).
std::string Carried(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c != ' ' && Alphabet().find(c) == std::string::npos) c = '_';
  }
  return out;
}

std::string PadRight(std::string_view text, size_t width) {
  // Cut to `width`, then padded with blanks on the right: "SMITH" at width 15 becomes "SMITH"
  // followed by 10 blanks.
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

std::string PadLeftNumber(int32_t number, size_t width) {
  std::string digits = std::to_string(number);
  // Too many digits keeps the last ones: 12345 at width 3 gives "345". A fitting number is
  // right-aligned: -5 at width 9 gives seven blanks then "-5".
  if (digits.size() > width) digits = digits.substr(digits.size() - width);
  return std::string(width - digits.size(), ' ') + digits;
}

// Skips leading blanks and underscores (padding after scrambling), takes an optional "-", and
// stops at the first non-digit. "_______42" reads 42; a field without digits reads 0.
int32_t ReadPaddedNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '_')) ++i;
  int64_t value = 0;
  bool negative = false;
  if (i < text.size() && text[i] == '-') {
    negative = true;
    ++i;
  }
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10 + (text[i] - '0');
  return static_cast<int32_t>(negative ? -value : value);
}

int Encipher(std::string& record, std::string_view key) {
  // The permutation comes first and the scrambler second, so Decipher must unscramble before it
  // undoes the permutation.
  PermuteLogonRecord(record, 1);
  return ScrambleText(INSTANCE_SCRAMBLE_TYPE, record, key) != 0 ? 1 : 0;
}

int Decipher(std::string& record, std::string_view key, bool checkUnscramble) {
  const int unscrambled = UnscrambleText(INSTANCE_SCRAMBLE_TYPE, record, key);
  // With checkUnscramble false, the unscrambler's result is not looked at and the permutation is
  // undone regardless.
  if (checkUnscramble && unscrambled != 0) return 1;
  PermuteLogonRecord(record, 0);
  return 0;
}

}  // namespace

std::string InstanceVersionField(std::string_view version) {
  std::string digits;
  for (char c : version) {
    if (c != '.') digits += c;
  }
  // "4.0.5" becomes "405", which is filled to " 405". "12.3.45" becomes "12345", which is cut to
  // "1234".
  if (digits.size() >= 4) return digits.substr(0, 4);
  return std::string(4 - digits.size(), ' ') + digits;
}

double ReadInstanceVersionField(std::string_view field) {
  if (field.size() < 4) return 0;
  std::string text;
  // An underscore in the first two characters counts as a blank, so "_405" reads as " 4.05", which
  // is 4.05. A field shorter than 4 characters reads 0.
  for (char c : field.substr(0, 2)) text += (c == '_' ? ' ' : c);
  text += '.';
  text += field.substr(field.size() - 2);
  return std::atof(text.c_str());
}

std::string InstanceRandomCharacters(size_t count) {
  const std::string& alphabet = Alphabet();
  const uint32_t n = static_cast<uint32_t>(alphabet.size());
  // Bytes at or above the largest multiple of n are drawn again, so each character is uniform.
  const uint32_t limit = 256 - (256 % n);
  std::string out;
  out.reserve(count);
  uint8_t buffer[256];
  while (out.size() < count) {
    RandomBytes(buffer, sizeof buffer);
    for (uint8_t b : buffer) {
      if (out.size() == count) break;
      if (b >= limit) continue;
      // With a 90-character alphabet, 256 % 90 is 76, so limit is 180. Bytes 0..179 map through b
      // % 90 with each character reached exactly twice.
      const char c = alphabet[b % n];
      if (c == '~') continue;
      out += c;
    }
  }
  return out;
}

std::string InstanceFilledField(std::string_view text, size_t width) {
  // "AB C" at width 7 becomes "AB_C" followed by 3 random characters. A text longer than `width`
  // is cut and gets no random fill.
  std::string out = Carried(text.substr(0, width));
  for (char& c : out) {
    if (c == ' ') c = '_';
  }
  if (out.size() < width) out += InstanceRandomCharacters(width - out.size());
  return out;
}

void PermuteLogonRecord(std::string& text, int direction) {
  // Only a text of exactly 250 characters is reordered; any other length returns unchanged.
  if (text.size() != INSTANCE_RECORD_LENGTH) return;
  const auto& p = PermutationTable();
  std::string out(INSTANCE_RECORD_LENGTH, ' ');
  for (size_t i = 0; i < INSTANCE_RECORD_LENGTH; ++i) {
    if (direction == 1) {
      // If p[0] is 5, forward puts character 5 at position 0. Backward then puts character 0 back
      // at position 5, so the two directions undo each other.
      out[i] = text[p[i]];
    } else {
      out[p[i]] = text[i];
    }
  }
  text = std::move(out);
}

std::string InstanceConnectKey() { return std::to_string(kConnectKeyNumber); }

std::string TrimRecordPadding(std::string_view text) {
  size_t end = text.size();
  while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '_')) --end;
  return std::string(text.substr(0, end));
}

int BuildConnectReply(const InstanceIdentity& self, std::string& record, std::string& sessionKey) {
  std::string r = "A";
  r += InstanceFilledField(self.Id, 7);
  r += InstanceVersionField(self.Version);
  r += kInstanceProtocolNumber;
  r += PadRight(Carried(self.DatabaseName), 25);
  r += PadLeftNumber(self.DatabaseNumber, 9);
  r += InstanceRandomCharacters(200);
  // The session key is taken before enciphering: positions 150..249, the last 100 of the 200
  // random characters.
  std::string key = r.substr(150);
  if (Encipher(r, InstanceConnectKey()) != 0) return 1;
  // `record` and `sessionKey` are assigned only after enciphering succeeds; on failure they keep
  // their old values.
  record = std::move(r);
  sessionKey = std::move(key);
  return 0;
}

int DecodeConnectReply(std::string_view record, ConnectReplyFields& out) {
  if (record.size() != INSTANCE_RECORD_LENGTH) return 1;
  std::string r(record);
  Decipher(r, InstanceConnectKey(), false);
  // Connect layout: 0 "A", 1-7 id, 8-11 version, 12-15 protocol number, 16-40 database name, 41-49
  // database number, 50-249 random characters (150-249 the session key).
  if (r[0] != 'A' || r.compare(12, 4, kInstanceProtocolNumber) != 0) return 1;
  out.SessionKey = r.substr(150, INSTANCE_SESSION_KEY_LENGTH);
  // The server id keeps its random fill characters; it is not trimmed.
  out.ServerId = r.substr(1, 7);
  out.Version = ReadInstanceVersionField(std::string_view(r).substr(8, 4));
  out.DatabaseName = TrimRecordPadding(std::string_view(r).substr(16, 25));
  out.DatabaseNumber = ReadPaddedNumber(std::string_view(r).substr(41, 9));
  return 0;
}

int BuildLogonRecord(const InstanceIdentity& self, std::string_view user, std::string_view password,
                     std::string_view sessionKey, std::string& record) {
  if (sessionKey.empty()) return 1;
  std::string r = "A";
  // Logon layout: 0 "A", 1-15 user, 16-30 password, 31-34 version, 35-41 id, 42-61 code, 62-65
  // protocol number, 66-90 database name, 91-99 database number.
  r += PadRight(Carried(user.substr(0, 15)), 15);
  r += PadRight(Carried(password.substr(0, 15)), 15);
  r += InstanceVersionField(self.Version);
  r += InstanceFilledField(self.Id, 7);
  r += InstanceFilledField(self.Code, 20);
  r += kInstanceProtocolNumber;
  r += PadRight(Carried(self.DatabaseName), 25);
  r += PadLeftNumber(self.DatabaseNumber, 9);
  // The fields so far make 100 characters, and these 150 random characters bring the record to
  // 250.
  r += InstanceRandomCharacters(150);
  if (Encipher(r, sessionKey) != 0) return 1;
  record = std::move(r);
  return 0;
}

int DecodeLogonRecord(std::string_view record, std::string_view sessionKey, LogonRecordFields& out) {
  if (record.size() != INSTANCE_RECORD_LENGTH || sessionKey.empty()) return 1;
  std::string r(record);
  if (Decipher(r, sessionKey, true) != 0) return 1;
  if (r[0] != 'A' || r.compare(62, 4, kInstanceProtocolNumber) != 0) return 1;
  const std::string_view v(r);
  out.User = TrimRecordPadding(v.substr(1, 15));
  out.Password = TrimRecordPadding(v.substr(16, 15));
  out.Version = ReadInstanceVersionField(v.substr(31, 4));
  // The client id and code keep their random fill and are copied as they stand.
  out.ClientId = r.substr(35, 7);
  out.ClientCode = r.substr(42, 20);
  out.DatabaseName = TrimRecordPadding(v.substr(66, 25));
  out.DatabaseNumber = ReadPaddedNumber(v.substr(91, 9));
  return 0;
}

}  // namespace mv
