/*
 * Builds the ping e-mail's settings from the system database, formats its one-line body with the
 * current local time, and sends it. SendPingEmail writes that line to a file in the data folder,
 * hands the file to SendEmail as the message body, and removes the file whether or not the send
 * succeeds. The send is the only step that holds EmailSendMutex.
 */
#include "net/PingEmail.h"

#include <cstdio>
#include <mutex>

#include "core/AppState.h"
#include "core/Clock.h"
#include "core/Dates.h"
#include "core/Folders.h"
#include "db/SettingCatalogue.h"
#include "db/Settings.h"
#include "db/TableHandle.h"
#include "net/Email.h"

namespace mv {

PingSettings PingSettingsFromSystemDb(const std::string& recipients) {
  PingSettings settings;
  GetSettingString(&SystemDb, SETTING_MAIL_SERVER, 0, &settings.server);
  GetSettingString(&SystemDb, SETTING_MAIL_RETURN_ADDRESS, 0, &settings.senderAddress);
  GetSettingString(&SystemDb, SETTING_MAIL_RETURN_NAME, 0, &settings.senderName);
  settings.timeout = MailTimeoutSetting();
  // A time-out below 1, including an unread 0, falls back to 60.
  if (settings.timeout < 1) settings.timeout = 60;
  settings.port = ReadSettingInt(&SystemDb, SETTING_MAIL_PORT);
  // A port below 1 falls back to the setting catalogue's default for that setting.
  if (settings.port < 1) settings.port = SettingIntDefault(SETTING_MAIL_PORT);
  settings.ssl = GetSettingInt(&SystemDb, SETTING_MAIL_SSL, 0);
  settings.loginMethod = GetSettingInt(&SystemDb, SETTING_MAIL_AUTH_TYPE, 0);
  settings.recipients = recipients;
  return settings;
}

std::string PingLine() {
  const LocalTime now = LocalNow();
  // Packs the date as year*10000 + month*100 + day, the integer form FormatDateInt takes.
  const DateInt today = now.year * 10000 + now.month * 100 + now.day;
  char line[160];
  // The 160-byte buffer bounds the line; snprintf cuts a longer result rather than overrunning.
  std::snprintf(line, sizeof line, "Ping sent from Morvelandium on %s at %02d:%02d:%02d.\n",
                FormatDateInt(DayFirstDates.load() != 0 ? 1 : 0, today).c_str(), now.hour, now.minute, now.second);
  return line;
}

int SendPingEmail(const PingSettings& settings, std::string* error) {
  if (error) error->clear();
  const std::string file = GetDataFolder() + kPingFileName;
  FILE* out = std::fopen(file.c_str(), "w");
  if (out == nullptr) {
    if (error) *error = kPingFileFailedText;
    return 1;
  }
  const std::string line = PingLine();
  const bool written = std::fputs(line.c_str(), out) >= 0;
  // fclose runs even when fputs failed, so the handle is always released before a partial file is
  // removed.
  const bool closed = std::fclose(out) == 0;
  if (!written || !closed) {
    std::remove(file.c_str());
    if (error) *error = kPingFileFailedText;
    return 1;
  }
  EmailRequest request;
  request.Server = settings.server;
  // A port outside 1..65535 becomes 25, so the cast to uint16_t cannot wrap; 70000 would otherwise
  // become 4464.
  request.Port = static_cast<uint16_t>(settings.port >= 1 && settings.port <= 65535 ? settings.port : 25);
  request.Timeout = settings.timeout;
  request.SenderAddress = settings.senderAddress;
  request.SenderName = settings.senderName;
  request.MessageKind = 2;
  request.BodyFile = file;
  request.PlainText = 1;
  request.Subject = kPingSubject;
  request.Ssl = settings.ssl;
  request.AuthMethod = settings.loginMethod;
  request.Recipients = settings.recipients;
  int result = 0;
  {
    std::lock_guard lock(EmailSendMutex);
    result = SendEmail(request);
  }
  // The body file is removed whatever the send returned.
  std::remove(file.c_str());
  if (result != 0) {
    if (error) *error = kPingFailedText;
    return 1;
  }
  return 0;
}

}  // namespace mv
