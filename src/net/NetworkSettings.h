// The network settings of the instance server and client (numbered settings of the system
// database) and the users that may log on to the server (table clt).
//
// The client's password (setting 9) is kept encrypted like the other stored passwords
// (core/SecretStore.h, marker "sb1:"); a plain value an older data folder holds is read as it
// stands and written encrypted at the next save. The clt passwords are kept encrypted the same
// way; the scrambled form (the user as key) that older tables hold is still read, and
// ConvertClientPasswords rewrites it encrypted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/SettingCatalogue.h"
#include "db/TableHandle.h"

namespace mv {

struct NetworkSettings {
  int32_t ServerPort = 0;           // 4
  int32_t ClientAddressStatic = 0;  // 5
  std::string ClientAddress;        // 6, up to 150 characters
  int32_t ClientPort = 0;           // 7
  std::string ClientUser;           // 8, up to 20 characters
  std::string ClientPassword;       // 9, up to 20 characters (plain here, encrypted when stored)
  int32_t ConnectionTimes = 0;      // 10: 0 manual, 1 before each process, 2 timed
  int32_t TimedMinutes = 0;         // 11
  int32_t Descriptions = 0;         // 12: 0 keep own, 1 the server's
  int32_t Results = 0;              // 13: 0 own, 1 the server's when it has more, 2 the server's
  int32_t ClientProcessing = 0;     // 14
  int32_t ServerAddressStatic = 0;  // 15
  std::string ServerAddress;        // 16, a dotted address, up to 150 characters
  int32_t ClientType = 0;           // 28
  int32_t MaskPassword = 0;         // 112
};

NetworkSettings LoadNetworkSettings(TableHandle* db);
// Settings 14, 5 to 13 and 28 (the Client Settings dialog's). 0, or 1 when one could not be
// stored or the password could not be encrypted (nothing is written then).
[[nodiscard]] int SaveClientSettings(TableHandle* db, const NetworkSettings& settings);
// Settings 15, 16 and 4 (the Server Settings dialog's).
int SaveServerSettings(TableHandle* db, const NetworkSettings& settings);
[[nodiscard]] int SaveMaskPassword(TableHandle* db, int32_t mask);

// The settings in force (read from the system database at the first use, replaced by the dialogs; the
// windows' address dialogs change them for the current run only). Safe from any thread.
NetworkSettings CurrentNetworkSettings();
void SetCurrentNetworkSettings(const NetworkSettings& settings);

// The machine's addresses as "%d.%d.%d.%d", at most 50.
std::vector<std::string> LocalAddressTexts();

// --- Users of table clt ---

// Every user, sorted (letter case ignored).
std::vector<std::string> ListClientLogins(TableHandle* db);
// 1 when the table holds the user (letter case ignored).
int ClientLoginExists(TableHandle* db, std::string_view user);
// The stored password of the user unscrambled; none when the user cannot be read.
std::optional<std::string> ReadClientPassword(TableHandle* db, std::string_view user);
// 0, or 1 with the database layer's text.
[[nodiscard]] int DeleteClientLogin(TableHandle* db, std::string_view user, std::string* error);

// Rewrites every clt password still held scrambled (an older table's form) encrypted, once the
// table's password field is wide enough for it (the start-up widens it first). A row that cannot
// be read or encrypted keeps its form. Returns 0.
int ConvertClientPasswords(TableHandle* db);

// 1 when the table holds the user (letter case ignored; "_" and blanks count alike, since a
// logon record carries "_" for a blank) with that password. The passwords are compared in a
// time that does not depend on where they differ.
int CheckClientLogon(TableHandle* db, std::string_view user, std::string_view password);

// What Client Maintenance refuses: the message, its title and the edit that keeps the focus
// ("user" or "password").
struct ClientEntryRefusal {
  std::string Text;
  std::string Title;
  std::string Field;
};
// Checks a new user (isNew) or a new password of an existing one, encrypts the password (or
// scrambles it while the table still has its older, narrow password field) and inserts or
// updates the row. None when stored; a refusal (nothing stored) otherwise. A failure
// of the database layer is a refusal with an empty text (the layer has reported it).
std::optional<ClientEntryRefusal> StoreClientEntry(TableHandle* db, bool isNew, std::string_view user,
                                                   std::string_view password);

}  // namespace mv

namespace mv {

// Where the Server button listens, from the settings and the machine's addresses: a static
// address is used as stored (the first local address when none is stored); with a dynamic one,
// exactly one local address and a port is used at once, else the user is asked. NoAddress when
// the machine has no address to offer. Never "every address": listening on 0.0.0.0 happens only
// when the user stores it.
enum class ListeningChoice { NoAddress, Use, Ask };
ListeningChoice ChooseListeningAddress(const NetworkSettings& settings, const std::vector<std::string>& local,
                                       std::string& address);

}  // namespace mv
