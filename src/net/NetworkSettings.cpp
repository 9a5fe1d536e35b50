/*
 * Reads and writes the program's network settings, and keeps the clt table of client logins that
 * the server checks. Each setting goes through the settings store separately; a process-wide copy,
 * guarded by a mutex, is loaded from the system database on the first call of
 * CurrentNetworkSettings or replaced by SetCurrentNetworkSettings. Client logins are clt rows,
 * walked in ascending order through a locked local handle by FindRow. A stored password is
 * encrypted when the table's password field is wide enough, and otherwise scrambled with the user
 * name as key; ConvertClientPasswords rewrites scrambled rows in the encrypted form once the field
 * has been widened.
 */
#include "net/NetworkSettings.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "core/FixedText.h"
#include "core/Scrambler.h"
#include "core/SecretStore.h"
#include "core/Strings.h"
#include "db/LocalHandle.h"
#include "db/RecordOps.h"
#include "db/Settings.h"
#include "db/TableLayout.h"
#include "net/InstanceRecords.h"
#include "net/LocalAddresses.h"

namespace mv {
namespace {

// Guards g_settings and g_settingsLoaded; in this file both are read and written only while it is
// held.
std::mutex g_settingsMutex;
NetworkSettings g_settings;
bool g_settingsLoaded = false;

std::string Text(TableHandle* db, int32_t ident) {
  std::string text;
  GetSettingString(db, ident, 0, &text);
  return text;
}

std::string TrimTrailingBlanks(std::string_view text) {
  size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  return std::string(text.substr(0, end));
}

// A user name as the logon compares it: capitals, "_" for blanks.
std::string LogonForm(std::string_view text) {
  // Trailing blanks are removed, inner blanks become "_", and then trailing underscores are
  // dropped. So "smith jr", "SMITH JR " and "SMITH_JR_" all give "SMITH_JR".
  std::string out = ToUpperAscii(TrimTrailingBlanks(text));
  std::replace(out.begin(), out.end(), ' ', '_');
  while (!out.empty() && out.back() == '_') out.pop_back();
  return out;
}

// Calls `each` with every row of clt until it returns true; the row it stopped at, or none.
template <class Each>
std::optional<ClientLogin> FindRow(TableHandle* db, Each each) {
  // The handle stays locked for the whole walk, and a matching row is returned as a copy.
  LockedLocalHandle local(db);
  if (!local.Has(TABLE_CLT)) return std::nullopt;
  ClientLogin row{};
  std::string error;
  TableWalkGuard guard(local.get());
  // The walk ends at the first nonzero result, whether that is the end of the table or a read
  // error. The error is not reported, so a failed read looks the same as no match.
  for (int rc = cbselectfirstasc(nullptr, local.get(), &row, nullptr, nullptr, &error); rc == 0;
       rc = cbselectnextasc(nullptr, local.get(), &row, &error)) {
    if (each(row)) return row;
  }
  return std::nullopt;
}

// An encrypted password: "sb1:" and the base64 of the nonce, the tag and 15 characters.
constexpr int kEncryptedPasswordWidth = 80;

// Whether the table's password field, as the file stands, holds an encrypted password.
bool HoldsEncryptedPasswords(TableHandle* handle) {
  std::vector<xbase::FieldInfo> fields;
  // The second field is the password; only a field at least 80 wide can hold the encrypted form. A
  // table with a narrower field keeps scrambled passwords.
  return ReadTableFields(handle, TABLE_CLT, &fields) == 0 && fields.size() >= 2 &&
         fields[1].width >= kEncryptedPasswordWidth;
}

// The password of a row in the form the logon compares: encrypted or scrambled as stored.
// Empty when it cannot be read.
std::string RowPassword(const ClientLogin& row) {
  // The user name is passed along because the scrambled form takes it as key.
  return RevealStoredSecret(std::string(FixedText(row.pass)), FixedText(row.user));
}

bool SameText(std::string_view a, std::string_view b) {
  // Every character is looked at, whatever the lengths, so the time says nothing of the place
  // of the first difference.
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  const size_t n = std::max(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    diff |= static_cast<unsigned char>(x ^ y);
  }
  return diff == 0;
}

}  // namespace

NetworkSettings LoadNetworkSettings(TableHandle* db) {
  NetworkSettings s;
  s.ServerPort = GetSettingInt(db, SETTING_SERVER_PORT, 0);
  s.ClientAddressStatic = GetSettingInt(db, SETTING_CLIENT_STATIC, 0);
  s.ClientAddress = Text(db, SETTING_CLIENT_ADDRESS);
  s.ClientPort = GetSettingInt(db, SETTING_CLIENT_PORT, 0);
  s.ClientUser = Text(db, SETTING_CLIENT_USER);
  const std::string stored = Text(db, SETTING_CLIENT_PASSWORD);
  // A value that cannot be decrypted leaves ClientPassword empty.
  if (IsEncryptedSecret(stored)) {
    std::string plain;
    if (DecryptSecret(stored, &plain) == 0) s.ClientPassword = std::move(plain);
  } else {
    s.ClientPassword = stored;  // an older folder's plain value: encrypted at the next save
  }
  s.ConnectionTimes = GetSettingInt(db, SETTING_CONNECTION_TIMES, 0);
  s.TimedMinutes = GetSettingInt(db, SETTING_TIMED_MINUTES, 0);
  s.Descriptions = GetSettingInt(db, SETTING_DESCRIPTIONS, 0);
  s.Results = GetSettingInt(db, SETTING_RESULTS, 0);
  s.ClientProcessing = GetSettingInt(db, SETTING_CLIENT_PROCESSING, 0);
  s.ServerAddressStatic = GetSettingInt(db, SETTING_SERVER_STATIC, 0);
  s.ServerAddress = Text(db, SETTING_SERVER_ADDRESS);
  s.ClientType = GetSettingInt(db, SETTING_CLIENT_TYPE, 0);
  s.MaskPassword = GetSettingInt(db, SETTING_MASK_PASSWORD, 0);
  return s;
}

int SaveClientSettings(TableHandle* db, const NetworkSettings& s) {
  std::string secret;
  // Only the first 20 characters are kept. An empty password encrypts nothing, so an empty text is
  // stored.
  const std::string password = s.ClientPassword.substr(0, 20);
  if (!password.empty() && EncryptSecret(password, &secret) != 0) return 1;
  // Results are ORed together so that every write is attempted even after one fails; the function
  // returns 1 if any write failed.
  int failed = 0;
  failed |= PutSettingInt(db, SETTING_CLIENT_PROCESSING, 0, s.ClientProcessing);
  failed |= PutSettingInt(db, SETTING_CLIENT_STATIC, 0, s.ClientAddressStatic);
  failed |= PutSettingString(db, SETTING_CLIENT_ADDRESS, 0, s.ClientAddress.substr(0, 150));
  failed |= PutSettingInt(db, SETTING_CLIENT_PORT, 0, s.ClientPort);
  failed |= PutSettingString(db, SETTING_CLIENT_USER, 0, s.ClientUser.substr(0, 20));
  failed |= PutSettingString(db, SETTING_CLIENT_PASSWORD, 0, secret);
  failed |= PutSettingInt(db, SETTING_CLIENT_TYPE, 0, s.ClientType);
  failed |= PutSettingInt(db, SETTING_CONNECTION_TIMES, 0, s.ConnectionTimes);
  failed |= PutSettingInt(db, SETTING_TIMED_MINUTES, 0, s.TimedMinutes);
  failed |= PutSettingInt(db, SETTING_DESCRIPTIONS, 0, s.Descriptions);
  failed |= PutSettingInt(db, SETTING_RESULTS, 0, s.Results);
  // The encrypted copy is wiped from memory once it has been written.
  WipeSecret(secret);
  return failed != 0 ? 1 : 0;
}

int SaveServerSettings(TableHandle* db, const NetworkSettings& s) {
  int failed = 0;
  failed |= PutSettingInt(db, SETTING_SERVER_STATIC, 0, s.ServerAddressStatic);
  failed |= PutSettingString(db, SETTING_SERVER_ADDRESS, 0, s.ServerAddress.substr(0, 150));
  failed |= PutSettingInt(db, SETTING_SERVER_PORT, 0, s.ServerPort);
  return failed != 0 ? 1 : 0;
}

int SaveMaskPassword(TableHandle* db, int32_t mask) {
  return PutSettingInt(db, SETTING_MASK_PASSWORD, 0, mask);
}

NetworkSettings CurrentNetworkSettings() {
  std::lock_guard lock(g_settingsMutex);
  // The stored settings are read at the first use in a run.
  if (!g_settingsLoaded) {
    g_settings = LoadNetworkSettings(&SystemDb);
    g_settingsLoaded = true;
  }
  // Returns a copy, so callers never hold a reference into the shared settings.
  return g_settings;
}

void SetCurrentNetworkSettings(const NetworkSettings& settings) {
  std::lock_guard lock(g_settingsMutex);
  g_settings = settings;
  g_settingsLoaded = true;
}

std::vector<std::string> LocalAddressTexts() {
  uint32_t addresses[50];
  // At most 50 addresses; any beyond that are not listed.
  const int count = GetLocalIPAddresses(addresses, 50);
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(IpAddressText(addresses[i]));
  return out;
}

std::vector<std::string> ListClientLogins(TableHandle* db) {
  std::vector<std::string> users;
  FindRow(db, [&](const ClientLogin& row) {
    users.emplace_back(FixedText(row.user));
    return false;
  });
  // Names are ordered by their ToUpperAscii form and kept as stored.
  std::sort(users.begin(), users.end(),
            [](const std::string& a, const std::string& b) { return ToUpperAscii(a) < ToUpperAscii(b); });
  return users;
}

int ClientLoginExists(TableHandle* db, std::string_view user) {
  const std::string wanted = ToUpperAscii(TrimTrailingBlanks(user));
  // Trimmed, upper-cased names are compared. Unlike the logon check, blanks are not turned into
  // "_" here.
  return FindRow(db,
                 [&](const ClientLogin& row) {
                   return ToUpperAscii(TrimTrailingBlanks(FixedText(row.user))) == wanted;
                 })
             ? 1
             : 0;
}

std::optional<std::string> ReadClientPassword(TableHandle* db, std::string_view user) {
  const std::string wanted = ToUpperAscii(TrimTrailingBlanks(user));
  const auto row = FindRow(db, [&](const ClientLogin& r) {
    return ToUpperAscii(TrimTrailingBlanks(FixedText(r.user))) == wanted;
  });
  if (!row) return std::nullopt;
  std::string password = RowPassword(*row);
  // A row whose password cannot be read counts the same as a missing user.
  if (password.empty()) return std::nullopt;
  return password;
}

int DeleteClientLogin(TableHandle* db, std::string_view user, std::string* error) {
  LockedLocalHandle local(db);
  ClientLogin row{};
  // Only the user field of the row is filled before cbdelete, whose result is returned as it
  // stands.
  CopyFixedText(row.user, user);
  return cbdelete(nullptr, local.get(), &row, 0, error);
}

int CheckClientLogon(TableHandle* db, std::string_view user, std::string_view password) {
  const std::string wanted = LogonForm(user);
  // A name that is empty after LogonForm (all blanks or underscores) is refused at once.
  if (wanted.empty()) return 0;
  const auto row = FindRow(db, [&](const ClientLogin& r) { return LogonForm(FixedText(r.user)) == wanted; });
  // A user the table does not hold is compared against an empty text all the same.
  std::string stored = row ? RowPassword(*row) : std::string();
  // Padding is trimmed from the stored password only; the received password is compared as given.
  const bool same = SameText(TrimRecordPadding(stored), password);
  WipeSecret(stored);
  // A missing user fails even when the password matches the empty text: an unknown user with an
  // empty password still returns 0.
  return row && same ? 1 : 0;
}

int ConvertClientPasswords(TableHandle* db) {
  LockedLocalHandle local(db);
  // Nothing is converted when the table is missing or its password field is too narrow for the
  // encrypted form.
  if (!local.Has(TABLE_CLT) || !HoldsEncryptedPasswords(local.get())) return 0;
  std::vector<ClientLogin> rows;
  {
    ClientLogin row{};
    std::string error;
    TableWalkGuard guard(local.get());
    for (int rc = cbselectfirstasc(nullptr, local.get(), &row, nullptr, nullptr, &error); rc == 0;
         rc = cbselectnextasc(nullptr, local.get(), &row, &error)) {
      // Rows that are already encrypted, and rows with an empty password, are skipped. The rest
      // are collected first and updated only after the walk has ended.
      if (!IsEncryptedSecret(FixedText(row.pass)) && !FixedText(row.pass).empty()) rows.push_back(row);
    }
  }
  for (ClientLogin& row : rows) {
    std::string plain = RowPassword(row);
    std::string secret;
    if (!plain.empty() && EncryptSecret(plain, &secret) == 0) {
      CopyFixedText(row.pass, secret);
      std::string error;
      // A row that cannot be written keeps its scrambled form, which the logon still reads.
      (void)cbupdate(nullptr, local.get(), &row, nullptr, 0, &error);
    }
    WipeSecret(plain);
    WipeSecret(secret);
    // The row's own copy of the password is cleared as well.
    std::fill(std::begin(row.pass), std::end(row.pass), '\0');
  }
  return 0;
}

std::optional<ClientEntryRefusal> StoreClientEntry(TableHandle* db, bool isNew, std::string_view userText,
                                                   std::string_view passwordText) {
  // Both texts are cut to the 15 characters that a logon record carries, then trailing blanks are
  // trimmed.
  const std::string user = TrimTrailingBlanks(userText.substr(0, 15));
  std::string password = TrimTrailingBlanks(passwordText.substr(0, 15));
  if (isNew) {
    // The user checks (required, at least 5 characters, not already present) apply only to new
    // entries; the password checks apply to every entry.
    if (user.empty()) return ClientEntryRefusal{"A User entry is required.", "User Required", "user"};
    if (user.size() < 5)
      return ClientEntryRefusal{"User entries must be at least 5 characters in length.", "User Length",
                                "user"};
    if (ClientLoginExists(db, user) != 0)
      return ClientEntryRefusal{"The entered User already exists.", "User Exists", "user"};
  }
  if (password.empty())
    return ClientEntryRefusal{"A Password entry is required.", "Password Required", "password"};
  if (password.size() < 5)
    return ClientEntryRefusal{"Password entries must be at least 5 characters in length.", "Password Length",
                              "password"};
  std::string alphabet;
  GetScrambleAlphabet(0, alphabet);
  // Each non-blank character must be in the scrambler's alphabet, or it would reach the logon
  // record as "_" and never match.
  for (char c : password) {
    if (c != ' ' && alphabet.find(c) == std::string::npos) {
      char text[80];
      std::snprintf(text, sizeof text, "The character '%c' is not allowed in the password entry.", c);
      return ClientEntryRefusal{text, "Invalid Character", "password"};
    }
  }
  LockedLocalHandle local(db);
  ClientLogin row{};
  CopyFixedText(row.user, user);
  std::string error;
  // An existing user keeps the letter case it was stored with (an older table's scrambled form
  // takes it as key).
  if (!isNew && cbchain(nullptr, local.get(), &row, nullptr, 0, &error) != 0) return ClientEntryRefusal{};
  // Stored as the logon compares it: the logon record carries "_" for a blank.
  std::replace(password.begin(), password.end(), ' ', '_');
  std::string stored;
  int failed;
  // A wide field gets the encrypted form; otherwise the password is scrambled with the stored user
  // name as key.
  if (HoldsEncryptedPasswords(local.get())) {
    failed = EncryptSecret(password, &stored);
  } else {
    stored = password;
    failed = ScrambleText(0, stored, FixedText(row.user));
  }
  WipeSecret(password);
  if (failed != 0) {
    WipeSecret(stored);
    // Any failure to encrypt or scramble gives this one refusal.
    return ClientEntryRefusal{"The password could not be stored.", "Invalid Character", "password"};
  }
  CopyFixedText(row.pass, stored);
  WipeSecret(stored);
  // New entries are inserted and existing ones updated. Any failure, like a failed cbchain lookup,
  // returns an empty refusal.
  const int rc = isNew ? cbinsert(nullptr, local.get(), &row, &error)
                       : cbupdate(nullptr, local.get(), &row, nullptr, 0, &error);
  if (rc != 0) return ClientEntryRefusal{};
  return std::nullopt;
}

}  // namespace mv

namespace mv {

// A static stored address is used as it stands. With no local address the result is NoAddress. A
// static setting with an empty address, or exactly one local address with a port set, uses the
// first local address. Anything else asks: two local addresses without the static setting, or one
// address with port 0.
ListeningChoice ChooseListeningAddress(const NetworkSettings& settings, const std::vector<std::string>& local,
                                       std::string& address) {
  if (settings.ServerAddressStatic != 0 && !settings.ServerAddress.empty()) {
    address = settings.ServerAddress;
    return ListeningChoice::Use;
  }
  if (local.empty()) return ListeningChoice::NoAddress;
  if (settings.ServerAddressStatic != 0 || (local.size() == 1 && settings.ServerPort != 0)) {
    address = local.front();
    return ListeningChoice::Use;
  }
  return ListeningChoice::Ask;
}

}  // namespace mv
