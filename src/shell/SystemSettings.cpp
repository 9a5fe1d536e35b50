/*
 * Loads, checks and saves the values of the System Settings window, using the system database's
 * numbered settings and two INI keys. LoadSystemSettings fills a SystemSettingsValues, and
 * CheckSystemSettings or CheckPingSettings return the first refusal in a fixed order.
 * SaveSystemSettings runs the checks and encrypts the passwords before anything is written. It
 * then writes every value through one SystemSettingsWrites batch in the window's order, undoing
 * the batch when a write fails. Only after all writes succeed does UseSystemSettings update the
 * program's globals and publish a new SystemValues snapshot.
 */
#include "shell/SystemSettings.h"

#include "import/PriceChecks.h"
#include <algorithm>
#include <cstdlib>
#include <functional>

#include "core/AppState.h"
#include "core/Folders.h"
#include "core/Numbers.h"
#include "core/Scrambler.h"
#include "core/SecretStore.h"
#include "db/SettingCatalogue.h"
#include "db/Settings.h"
#include "db/SettingsBatch.h"
#include "import/PriceChecks.h"
#include "shell/Startup.h"
#include "shell/SystemValues.h"

namespace mv {

// The index of each id is the index into SystemSettingsValues::colours that UseSystemSettings
// relies on: 0 to 8 are the grid and signal colours, 9 to 14 the formula syntax colours, 15 to 17
// the mail colours, and 18 the screener grid.
const int32_t kSettingsColourIds[kSettingsColourCount] = {249, 250, 251, 252, 253, 258, 259, 260, 261, 262,
                                                          263, 269, 264, 265, 266, 280, 281, 282, 298};

namespace {

// Reads sequence 0 of a system database setting.
int32_t Int(int32_t id) { return GetSettingInt(&SystemDb, id, 0); }
std::string Text(int32_t id) {
  std::string text;
  GetSettingString(&SystemDb, id, 0, &text);
  return text;
}

// Only trailing spaces and tabs are cut; leading blanks stay, and Number skips them anyway.
std::string TrimRight(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  return text;
}
// The number a text starts with (0 for a text without digits).
int32_t Number(const std::string& text) { return std::atoi(text.c_str()); }
// A stored 0 shows as an empty field, and Number reads an empty field back as 0, so the round trip
// keeps 0.
std::string NumberOrEmpty(int32_t v) { return v == 0 ? std::string() : std::to_string(v); }

// Reads the leading number, so "12x" counts as 12 and "abc" as 0; "abc" therefore fails any range
// that starts at 1.
bool InRange(const std::string& text, int32_t low, int32_t high) {
  const int32_t v = Number(TrimRight(text));
  return v >= low && v <= high;
}

// writeFailed stays false because this is a check refusal, not a failed write.
SettingsRefusal Refuse(int page, const char* field, const char* text, const char* title) {
  return SettingsRefusal{page, field, text, title, false};
}

// The password to store: the typed one, else the stored one (an old scrambled value read once).
int SecretToStore(const std::string& typed, int32_t setting, const std::string& storedUser, std::string* out) {
  // An empty typed field re-encrypts the stored password. An old scrambled value is decoded here,
  // so the next save stores it encrypted.
  const std::string plain = typed.empty() ? StoredPassword(setting, storedUser) : typed;
  return EncryptSecret(plain, out);
}

}  // namespace

std::string StoredPassword(int32_t setting, const std::string& user) {
  const std::string stored = Text(setting);
  // No stored value gives an empty password.
  if (stored.empty()) return {};
  std::string plain;
  // A failed decryption yields an empty password rather than the encrypted text.
  if (IsEncryptedSecret(stored)) return DecryptSecret(stored, &plain) == 0 ? plain : std::string();
  plain = stored;
  // Any other stored text is taken as an old scrambled value, with the stored user name as its
  // key; a failure yields an empty password.
  if (UnscrambleText(0, plain, user) != 0) return {};
  return plain;
}

SystemSettingsValues LoadSystemSettings(int32_t processorCount) {
  SystemSettingsValues v;
  // Read from the common INI file, not the system database.
  v.launchSelection = Number(ReadCommonIniValue("Morvelandium", "MultipleInstances")) != 0;
  v.checkUpdates = Int(173) != 0;
  v.dateOrder = Int(114) != 0 ? 1 : 0;
  v.hideLogo = Int(133) != 0;
  v.currency = Text(134);
  // The value is clamped into 1..20, so a stored 0 shows as 1.
  v.importThreads = std::clamp(Int(351), 1, 20);
  v.dialup = Text(109);
  v.pauseOnError = Int(113) != 0;
  // The count is kept at least 1 so that std::clamp below gets low <= high.
  v.processorCount = std::max(processorCount, 1);
  // Shows the live worker count rather than setting 338; for example, 8 workers on 4 processors
  // shows 4.
  v.processors = std::clamp(RunWorkerCount.load(), 1, v.processorCount);
  v.maxStorage = std::to_string(NumSymbolsLimit.load());
  v.sectorIndexesOff = Int(372) != 0;
  // Cut to 10 characters, the same cut the save applies.
  v.debugCode = ReadProgramIniKey("DebugCode").substr(0, 10);

  for (int i = 0; i < kSettingsColourCount; ++i) v.colours[i] = static_cast<uint32_t>(Int(kSettingsColourIds[i]));
  // A screener colour that was never set shows as 0xF2F2F2, the same fallback the program's colour
  // loading uses.
  if (v.colours[kSettingsColourCount - 1] == 0) v.colours[kSettingsColourCount - 1] = 0xF2F2F2;

  v.priceDifference = NumberOrEmpty(Int(119));
  v.missingDays = NumberOrEmpty(Int(147));
  v.zeroClose = Int(150) != 0;
  v.highNotHigh = Int(151) != 0;
  v.lowNotLow = Int(152) != 0;
  v.allowMissingAlternate = Int(347) != 0;

  v.smtpServer = Text(100);
  v.returnAddress = Text(102);
  v.returnName = Text(132);
  // A stored port of 0 or less shows the setting's default port.
  v.smtpPort = std::to_string(Int(SETTING_MAIL_PORT) > 0 ? Int(SETTING_MAIL_PORT) : SettingIntDefault(SETTING_MAIL_PORT));
  // The stored text is kept when it starts with a positive number, so "abc" or "0" shows as "60".
  v.timeout = Number(Text(103)) > 0 ? Text(103) : "60";
  v.authentication = Int(327) != 0;
  // A type outside 1..5 shows as 1.
  v.authType = Int(377) >= 1 && Int(377) <= 5 ? Int(377) : 1;
  v.user = Text(328);
  // Only the presence of a password is loaded; the password itself never reaches the window.
  v.passwordStored = !Text(329).empty();
  v.tls = Int(376) != 0;
  v.ping = Int(245) != 0;
  v.pingAddress = Text(246);
  v.pingHours = NumberOrEmpty(Int(247));
  v.retry = Int(331) != 0;
  // A stored value of 0 or less shows as 10 minutes.
  v.retryMinutes = std::to_string(Int(332) > 0 ? Int(332) : 10);

  v.ftpHost = Text(104);
  const std::string port = Text(105);
  // The stored text is kept only when it is non-empty, HasNonDigit finds nothing and it lies in
  // 1..65535. Otherwise, for example "0" or "80a", the field shows "21".
  v.ftpPort = !port.empty() && !HasNonDigit(port) && InRange(port, 1, 65535) ? port : "21";
  v.ftpUser = Text(106);
  v.ftpPasswordStored = !Text(107).empty();
  v.ftpAccount = Text(108);
  return v;
}

std::optional<SettingsRefusal> CheckSystemSettings(const SystemSettingsValues& v) {
  // An empty field reads as 0 and is refused.
  if (Number(TrimRight(v.maxStorage)) <= 0)
    return Refuse(kGeneralPage, "maxStorageEdit",
                  "The Maximum Storage of the Number of Symbols Database must be at least 1.",
                  "Invalid Maximum Storage");
  const std::string address = TrimRight(v.returnAddress);
  // An empty return address passes here; only Send Ping Now requires one.
  if (!address.empty() && !IsValidEmailAddress(address))
    return Refuse(kEmailPage, "returnAddressEdit", "The entered Return Address is not a valid e-mail address.",
                  "Invalid Address");
  if (!InRange(v.timeout, 1, 999))
    return Refuse(kEmailPage, "timeoutEdit", "The Timeout Seconds must be a value between 1 and 999.",
                  "Invalid Timeout Seconds");
  if (v.authentication) {
    if (TrimRight(v.user).empty())
      return Refuse(kEmailPage, "userEdit", "A User entry is required with SMTP authentication.", "Missing User Entry");
    // A typed password or one already stored satisfies this check.
    if (v.password.empty() && !v.passwordStored)
      return Refuse(kEmailPage, "passwordEdit", "A Password entry is required with SMTP authentication.",
                    "Missing Password Entry");
  }
  if (v.ping) {
    if (TrimRight(v.pingAddress).empty())
      return Refuse(kEmailPage, "pingAddressEdit", "An e-mail address is required to receive the ping.",
                    "E-Mail Address Required");
    if (!InRange(v.pingHours, 1, 99))
      return Refuse(kEmailPage, "pingHoursEdit", "The Ping Frequency must be between 1 and 99 hours.",
                    "Invalid Ping Frequency");
  }
  // The website check comes before the e-mail retry check, so a bad port is reported first even
  // though retry is on the E-mail page.
  if (!InRange(v.ftpPort, 1, 65535))
    return Refuse(kWebsitePage, "ftpPortEdit", "The Port must a value between 1 and 65535.", "Invalid Port");
  if (v.retry && !InRange(v.retryMinutes, 1, 99))
    return Refuse(kEmailPage, "retryEdit", "The E-Mail Retry must be between 1 and 99 minutes.",
                  "Invalid E-Mail Retry Minutes");
  return std::nullopt;
}

// Checks the page's values as typed, not the stored ones; authentication is not checked here.
std::optional<SettingsRefusal> CheckPingSettings(const SystemSettingsValues& v) {
  if (TrimRight(v.smtpServer).empty())
    return Refuse(kEmailPage, "smtpServerEdit", "An SMTP Server entry is required to send e-mails.",
                  "Missing SMTP Server");
  if (TrimRight(v.returnAddress).empty())
    return Refuse(kEmailPage, "returnAddressEdit", "A Return Address entry is required to send e-mails.",
                  "Missing Return Address");
  if (TrimRight(v.returnName).empty())
    return Refuse(kEmailPage, "returnNameEdit", "A Return Name entry is required to send e-mails.",
                  "Missing Return Name");
  if (!InRange(v.timeout, 1, 999))
    return Refuse(kEmailPage, "timeoutEdit", "The Timeout value must be between 1 and 999.", "Invalid Timeout Value");
  if (Number(TrimRight(v.smtpPort)) <= 0)
    return Refuse(kEmailPage, "smtpPortEdit", "The Port Number must be above 0.", "Invalid Port");
  if (TrimRight(v.pingAddress).empty())
    return Refuse(kEmailPage, "pingAddressEdit", "An E-mail Address is required to receive the ping.",
                  "Missing E-mail Address");
  return std::nullopt;
}

PingSettings PagePingSettings(const SystemSettingsValues& v) {
  PingSettings settings;
  settings.server = v.smtpServer;
  settings.senderAddress = v.returnAddress;
  settings.senderName = v.returnName;
  settings.timeout = std::atoi(v.timeout.c_str());
  // atoi stops at trailing blanks, so no trimming is needed.
  settings.port = std::atoi(v.smtpPort.c_str());
  settings.ssl = v.tls ? 1 : 0;
  // Login method 0 means no login; otherwise it is the chosen type 1..5.
  settings.loginMethod = v.authentication ? v.authType : 0;
  settings.recipients = v.pingAddress;
  return settings;
}

namespace {

// The values as they are stored: cut, clamped or read as numbers, and the passwords made ready.
struct StoredSystemValues {
  std::string currency;
  int32_t processors = 0;
  int32_t storage = 0;
  std::string debug;
  int32_t threads = 0;
  int32_t port = 0;
  int32_t timeout = 0;
  int32_t pingHours = 0;
  // The encrypted SMTP and FTP passwords, written as settings 329 and 107.
  std::string smtpSecret, ftpSecret;
};

// Every value is written first, in the window's order, and the first that cannot be stored
// stops the save: what was written before it is put back and nothing is taken into use. Each
// write names the value and where the window shows it.
struct SystemSettingsWrites {
  // Records each write so that Undo can put it back; Failed reports whether any write failed.
  SettingsBatch batch;
  SettingsRefusal where;

  void Put(int page, const char* field, const std::function<bool()>& write) {
    // Once a write has failed, later writes are skipped, so `where` names the first failure and
    // carries writeFailed = true.
    if (!batch.Failed() && !write()) where = SettingsRefusal{page, field, "", "", true};
  }
  void PutInt(int page, const char* field, const char* name, int32_t id, int32_t value) {
    // The lambda captures by reference, which holds because Put calls it before returning.
    Put(page, field, [&] { return batch.PutInt(&SystemDb, id, 0, value, name); });
  }
  void PutText(int page, const char* field, const char* name, int32_t id, std::string_view value) {
    Put(page, field, [&] { return batch.PutString(&SystemDb, id, 0, value, name); });
  }
};

// The General and Display pages: formats, threads, storage, the debug code, the colours.
void WriteGeneralSettings(SystemSettingsWrites& w, const SystemSettingsValues& v, const StoredSystemValues& k) {
  // 1. General.
  w.PutInt(kGeneralPage, "", "Date Format", 114, v.dateOrder);
  // The currency symbol is already cut to its first character.
  w.PutText(kGeneralPage, "", "Currency Symbol", 134, k.currency);
  w.PutInt(kGeneralPage, "", "Hide Logo", 133, v.hideLogo);
  w.PutInt(kGeneralPage, "", "Pause on Error", 113, v.pauseOnError);
  w.PutInt(kGeneralPage, "processorsCombo", "Evaluation Threads", 338, k.processors);
  w.PutInt(kGeneralPage, "maxStorageEdit", "Maximum Storage", 278, k.storage);
  // 2. The debug code.
  w.Put(kGeneralPage, "", [&] {
    // The INI key is written through the batch with a reader and a writer, so Undo can restore the
    // previous text.
    return w.batch.PutText([] { return ReadProgramIniKey("DebugCode"); },
                           [](std::string_view text) { return WriteProgramIniKey("DebugCode", text); }, k.debug,
                           "Debug Code");
  });
  // 3.
  w.PutInt(kGeneralPage, "", "Import Threads", 351, k.threads);
  w.Put(kGeneralPage, "", [&] {
    // Stored as "1" or "0" in the common INI file.
    return w.batch.PutText(
        [] { return ReadCommonIniValue("Morvelandium", "MultipleInstances"); },
        [](std::string_view text) { return WriteCommonIniValue("Morvelandium", "MultipleInstances", text); },
        v.launchSelection ? "1" : "0", "Launch Selection");
  });
  // 4. Colours.
  for (int i = 0; i < kSettingsColourCount; ++i) {
    // All 19 colours share the name "Colours" and point at the Display page.
    w.PutInt(kDisplayPage, "", "Colours", kSettingsColourIds[i], static_cast<int32_t>(v.colours[i]));
  }
  // 5.
  w.PutInt(kGeneralPage, "", "Check for Updates", 173, v.checkUpdates);
  w.PutText(kGeneralPage, "dialupCombo", "Dial-Up Connection", 109, v.dialup);
}

// The Invalid Prices page.
void WritePriceCheckSettings(SystemSettingsWrites& w, const SystemSettingsValues& v) {
  // 6. Invalid prices.
  w.PutInt(kInvalidPricesPage, "", "Price Difference", 119, Number(v.priceDifference));
  // An empty field stores 0, which LoadSystemSettings shows as empty again.
  w.PutInt(kInvalidPricesPage, "", "Missing Days", 147, Number(v.missingDays));
  w.PutInt(kInvalidPricesPage, "", "Zero Close", 150, v.zeroClose);
  w.PutInt(kInvalidPricesPage, "", "High Not Highest", 151, v.highNotHigh);
  w.PutInt(kInvalidPricesPage, "", "Low Not Lowest", 152, v.lowNotLow);
  w.PutInt(kInvalidPricesPage, "", "Allow Missing Alternate Prices", 347, v.allowMissingAlternate);
}

// The E-mail page: the server, the authentication (turned off, the user and password stay
// stored), ping and retry.
void WriteEmailSettings(SystemSettingsWrites& w, const SystemSettingsValues& v, const StoredSystemValues& k) {
  // 7. E-mail.
  w.PutText(kEmailPage, "smtpServerEdit", "SMTP Server", 100, TrimRight(v.smtpServer));
  w.PutText(kEmailPage, "returnAddressEdit", "Return Address", 102, TrimRight(v.returnAddress));
  w.PutText(kEmailPage, "returnNameEdit", "Return Name", 132, TrimRight(v.returnName));
  w.PutInt(kEmailPage, "smtpPortEdit", "Port Number", SETTING_MAIL_PORT, k.port);
  w.PutText(kEmailPage, "timeoutEdit", "Timeout Seconds", 103, TrimRight(v.timeout));
  // 8. Authentication; turned off, the user and password stay stored. The secure connection is
  // saved with or without it (the sender honours it either way).
  if (v.authentication) {
    // Turning authentication off writes only 327 = 0, so the stored user, password and type (328,
    // 329, 377) survive.
    w.PutInt(kEmailPage, "", "SMTP Authentication", 327, 1);
    w.PutText(kEmailPage, "userEdit", "User", 328, TrimRight(v.user));
    // k.smtpSecret is prepared only when authentication is on, which matches this branch.
    w.PutText(kEmailPage, "passwordEdit", "Password", 329, k.smtpSecret);
    w.PutInt(kEmailPage, "", "Authentication Type", 377, v.authType);
  } else {
    w.PutInt(kEmailPage, "", "SMTP Authentication", 327, 0);
  }
  w.PutInt(kEmailPage, "", "TLS", 376, v.tls);
  // 9. Ping and retry.
  w.PutInt(kEmailPage, "", "Ping", 245, v.ping);
  w.PutText(kEmailPage, "pingAddressEdit", "Ping Address", 246, TrimRight(v.pingAddress));
  w.PutInt(kEmailPage, "pingHoursEdit", "Ping Frequency", 247, k.pingHours);
  w.PutInt(kEmailPage, "", "E-Mail Retry", 331, v.retry);
  // Only the first two characters count: "150" stores 15. The range check runs only with retry on,
  // so retry off with "150" stores 15.
  w.PutInt(kEmailPage, "retryEdit", "E-Mail Retry Minutes", 332, Number(v.retryMinutes.substr(0, 2)));
}

// The Website page.
void WriteWebsiteSettings(SystemSettingsWrites& w, const SystemSettingsValues& v, const StoredSystemValues& k) {
  // 10. Website.
  w.PutText(kWebsitePage, "", "FTP Host", 104, TrimRight(v.ftpHost));
  // Stored untrimmed as text; CheckSystemSettings has already held it to 1..65535.
  w.PutText(kWebsitePage, "ftpPortEdit", "FTP Port", 105, v.ftpPort);
  w.PutText(kWebsitePage, "", "FTP User", 106, TrimRight(v.ftpUser));
  w.PutText(kWebsitePage, "ftpPasswordEdit", "FTP Password", 107, k.ftpSecret);
  w.PutText(kWebsitePage, "", "FTP Account", 108, TrimRight(v.ftpAccount));
}

// Every value stored: the program takes them into use.
void UseSystemSettings(const SystemSettingsValues& v, const StoredSystemValues& k) {
  // Runs only after every write succeeded, so the globals never reflect a half-saved state.
  DayFirstDates = v.dateOrder != 0 ? 1 : 0;
  RunWorkerCount = k.processors;
  SetNumSymbolsLimit(k.storage);
  // An empty result from DebugCodeFromSetting leaves the current DebugCode in place.
  if (std::string code = DebugCodeFromSetting(k.debug); !code.empty()) DebugCode = code;
  SyntaxColours syntax;
  // Indices 9 to 14 follow kSettingsColourIds: 262, 263, 269, 264, 265 and 266.
  syntax.mainText = v.colours[9];
  syntax.formulas = v.colours[10];
  syntax.prices = v.colours[11];
  syntax.macros = v.colours[12];
  syntax.quotedText = v.colours[13];
  syntax.comments = v.colours[14];
  FormulaSyntaxColours = syntax;
  // The change is applied to a copy of the current snapshot, which is then published; readers
  // holding the old snapshot keep it unchanged.
  ChangeSystemValues([&](SystemValues& s) {
    s.CurrencySymbol = k.currency;
    s.HideLogo = v.hideLogo;
    s.PauseOnError = v.pauseOnError;
    s.ImportThreads = k.threads;
    s.ResultsGridColour = v.colours[0];
    s.SummaryGridColour = v.colours[1];
    s.DetailGridColour = v.colours[2];
    s.TradesGridColour = v.colours[3];
    s.MonteCarloGridColour = v.colours[4];
    s.SignalEntryColour = v.colours[5];
    s.SignalExitColour = v.colours[6];
    s.SignalHoldingColour = v.colours[7];
    s.SignalSectorColour = v.colours[8];
    s.MailEntryColour = v.colours[15];
    s.MailExitColour = v.colours[16];
    s.MailHoldingColour = v.colours[17];
    s.ScreenerGridColour = v.colours[18];
    s.InvalidPriceDifference = Number(v.priceDifference);
    s.InvalidMissingDays = Number(v.missingDays);
    s.InvalidZeroClose = v.zeroClose;
    s.InvalidHigh = v.highNotHigh;
    s.InvalidLow = v.lowNotLow;
    s.AllowMissingAlternatePrices = v.allowMissingAlternate;
    s.SmtpServer = TrimRight(v.smtpServer);
    s.ReturnAddress = TrimRight(v.returnAddress);
    s.ReturnName = TrimRight(v.returnName);
    // Guards the snapshot anyway: a port below 1 takes the default, and a timeout outside 0..999
    // becomes 60.
    s.SmtpPort = k.port < 1 ? SettingIntDefault(SETTING_MAIL_PORT) : k.port;
    s.EmailTimeoutSeconds = k.timeout < 0 || k.timeout > 999 ? 60 : k.timeout;
    if (v.authentication) {
      s.SmtpAuthentication = v.authType;
      s.SmtpTls = v.tls;
    }
    s.PingEnabled = v.ping;
    s.PingAddress = TrimRight(v.pingAddress);
    s.PingHours = k.pingHours;
  });
  // The price checks of every later import use the thresholds just stored.
  LoadPriceCheckSettings();
}

}  // namespace

std::optional<SettingsRefusal> SaveSystemSettings(const SystemSettingsValues& v, SettingsSaveEffects* effects) {
  if (auto refusal = CheckSystemSettings(v)) return refusal;
  // The passwords are made ready before anything is written, so a failure writes nothing.
  StoredSystemValues k;
  // The stored user (328), not the typed one, is the key for an old scrambled password, because
  // that was the user it was scrambled with.
  if (v.authentication && SecretToStore(v.password, 329, Text(328), &k.smtpSecret) != 0)
    return Refuse(kEmailPage, "passwordEdit", "The password could not be stored: the key file could not be read or made.",
                  "Password Not Stored");
  // The FTP password is prepared whatever the other settings, so a failure here also writes
  // nothing.
  if (SecretToStore(v.ftpPassword, 107, Text(106), &k.ftpSecret) != 0)
    return Refuse(kWebsitePage, "ftpPasswordEdit",
                  "The password could not be stored: the key file could not be read or made.", "Password Not Stored");

  // Read before any write so the currency change can be reported afterwards.
  const std::string oldCurrency = CurrentSystemValues()->CurrencySymbol;
  k.currency = v.currency.substr(0, 1);
  // For example, 6 chosen on a 4-processor machine stores 4; a count of 0 is treated as 1.
  k.processors = std::clamp(v.processors, 1, std::max(v.processorCount, 1));
  k.storage = Number(TrimRight(v.maxStorage));
  k.debug = TrimRight(v.debugCode).substr(0, 10);
  k.threads = std::clamp(v.importThreads, 1, 20);
  k.port = Number(TrimRight(v.smtpPort));
  k.timeout = Number(TrimRight(v.timeout));
  // Only the first two characters count: "100" would store 10, but with ping on the check already
  // refused it.
  k.pingHours = Number(v.pingHours.substr(0, 2));

  SystemSettingsWrites w;
  WriteGeneralSettings(w, v, k);
  WritePriceCheckSettings(w, v);
  WriteEmailSettings(w, v, k);
  WriteWebsiteSettings(w, v, k);
  // 11. Sector indexes (the change takes effect at the next start).
  w.PutInt(kGeneralPage, "", "Sector Indexes Off", 372, v.sectorIndexesOff);
  if (w.batch.Failed()) {
    // Undo returns how many writes it put back, and the message reports that count.
    const int undone = w.batch.Undo();
    // A FailedSetting of 0 makes the message name the settings file instead of the system
    // database.
    SettingsRefusal where = w.where;
    where.text = SettingsNotSavedText("The System Settings", w.batch.FailedName(), w.batch.FailedSetting(),
                                      w.batch.FailedSetting() != 0 ? "the system database" : "its settings file",
                                      undone);
    where.title = kSettingsNotSavedTitle;
    return where;
  }
  UseSystemSettings(v, k);

  // The sector indexes: the box that asks for a restart.
  SettingsSaveEffects out;
  // SectorIndexesOff is the running state, which this save does not change, so any difference from
  // the saved choice needs a restart.
  if (v.sectorIndexesOff && SectorIndexesOff.load() == 0)
    out.restartText = "Morvelandium must be restarted to complete turning off the Sector Indexes.";
  else if (!v.sectorIndexesOff && SectorIndexesOff.load() != 0)
    out.restartText =
        "Morvelandium must be restarted to complete turning on the Sector Indexes.  You should also run the File > "
        "Rebuild Sector Indexes menu after restarting to refresh the sector data.";
  out.currencyChanged = k.currency != oldCurrency;
  // A null `effects` is allowed; the effects are then dropped.
  if (effects) *effects = out;
  return std::nullopt;
}

}  // namespace mv
