// The values of the System Settings window: loaded from the system database's numbered settings
// and two INI keys, checked in a fixed order (the first failure names its page and field), then
// saved, each setting together with the program's copy of it. Nothing is written unless every
// value passed its check, the passwords included. The SMTP and FTP passwords (settings 329 and
// 107) are stored encrypted (core/SecretStore.h); a value the old text scrambler left is read
// once and written back encrypted at the next save. A password is never put back into the
// window: an empty password field keeps the stored password.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "net/PingEmail.h"

namespace mv {

constexpr int kSettingsColourCount = 19;
// The setting numbers of the Display page's colours, in the page's order.
extern const int32_t kSettingsColourIds[kSettingsColourCount];

struct SystemSettingsValues {
  // General.
  bool launchSelection = false;  // Common.ini MultipleInstances
  bool checkUpdates = false;     // 173
  int32_t dateOrder = 0;         // 114
  bool hideLogo = false;         // 133
  std::string currency;          // 134
  int32_t importThreads = 1;     // 351, 1..20
  std::string dialup;            // 109, empty for "(none)"
  bool pauseOnError = false;     // 113
  int32_t processors = 1;        // 338, 1..processorCount
  int32_t processorCount = 1;
  std::string maxStorage;        // 278, as typed
  bool sectorIndexesOff = false; // 372
  std::string debugCode;         // program INI DebugCode
  // Display.
  uint32_t colours[kSettingsColourCount] = {};
  // Invalid prices.
  std::string priceDifference, missingDays;  // 119, 147 ("" for 0)
  bool zeroClose = false, highNotHigh = false, lowNotLow = false, allowMissingAlternate = false;
  // E-mail.
  std::string smtpServer, returnAddress, returnName;  // 100, 102, 132
  std::string smtpPort;                               // 378
  std::string timeout;                                // 103
  bool authentication = false;                        // 327
  int32_t authType = 1;                               // 377: 1 Plain .. 5 MSN
  std::string user;                                   // 328
  std::string password;                               // typed; empty keeps the stored one
  bool passwordStored = false;                        // 329 holds a password
  bool tls = false;                                   // 376
  bool ping = false;                                  // 245
  std::string pingAddress;                            // 246
  std::string pingHours;                              // 247
  bool retry = false;                                 // 331
  std::string retryMinutes;                           // 332
  // Website.
  std::string ftpHost, ftpPort, ftpUser;              // 104, 105, 106
  std::string ftpPassword;                            // typed; empty keeps the stored one
  bool ftpPasswordStored = false;                     // 107 holds a password
  std::string ftpAccount;                             // 108
};

// The window's pages.
enum SettingsPage { kGeneralPage = 0, kDisplayPage = 1, kInvalidPricesPage = 2, kEmailPage = 3, kWebsitePage = 4 };

// A refused value: its page, the object name of its field, and the box.
struct SettingsRefusal {
  int page = 0;
  std::string field;
  std::string text;
  std::string title;
  // Every value passed its check but one could not be stored (a warning box, not a refusal).
  bool writeFailed = false;
};

// Reads every value as the window shows it on a machine of `processorCount` processors.
SystemSettingsValues LoadSystemSettings(int32_t processorCount);
// The checks of OK in their order; the first failure.
std::optional<SettingsRefusal> CheckSystemSettings(const SystemSettingsValues& values);
// The checks of Send Ping Now.
std::optional<SettingsRefusal> CheckPingSettings(const SystemSettingsValues& values);
// What Send Ping Now sends with once its checks pass: the page's values, not the stored ones, so
// that the settings can be tried before OK. The login, when the server asks for one, is the
// stored one.
PingSettings PagePingSettings(const SystemSettingsValues& values);

// What the window does after a save.
struct SettingsSaveEffects {
  // The box to show about the sector indexes ("" none) and its title.
  std::string restartText;
  bool currencyChanged = false;
};
// Checks, encrypts the passwords, then writes every value and, once all are stored, updates the
// program's copies of them. A refusal (a check, or a password that could not be encrypted)
// writes nothing. A value that cannot be stored stops the save: the values written before it are
// put back, the program's copies stay, and the refusal (writeFailed set) names the value.
std::optional<SettingsRefusal> SaveSystemSettings(const SystemSettingsValues& values, SettingsSaveEffects* effects);

// The stored password of setting 329 or 107 as a secret (decrypted, or unscrambled from an old
// value with the user name as key); empty when none. For the program's senders, never shown.
std::string StoredPassword(int32_t setting, const std::string& user);

}  // namespace mv
