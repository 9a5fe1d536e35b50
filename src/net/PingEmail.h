// The ping e-mail: a short message ("Ping!") that proves the program is alive, sent at the
// interval of the ping settings by the main window and on demand from the e-mail settings. The
// body is the file "TempPing.txt" of the data folder, made for the send and deleted after it in
// every case. The send holds EmailSendMutex, so it waits for any other e-mail send.
#pragma once

#include <cstdint>
#include <string>

namespace mv {

constexpr const char* kPingFileName = "TempPing.txt";
constexpr const char* kPingSubject = "Ping!";
constexpr const char* kPingFileFailedText = "Failed to create temporary file for sending ping.";
constexpr const char* kPingFailedText =
    "E-mail ping failed.  Verify your settings and ensure Morvelandium can pass your firewall.";

struct PingSettings {
  std::string server;
  std::string senderAddress;
  std::string senderName;
  int32_t timeout = 60;
  std::string recipients;  // separated by ";"
  int32_t port = 25;
  int32_t ssl = 0;
  int32_t loginMethod = 0;
};

// The mail settings of the system database with the given recipients: server (100), sender
// address (102) and name (132), time-out (103, 60 when below 1), port (378, 25 when below 1),
// SSL (376) and login method (377).
PingSettings PingSettingsFromSystemDb(const std::string& recipients);

// "Ping sent from Morvelandium on %s at %02d:%02d:%02d.\n" for now (the clock's local time and
// the user's date order).
std::string PingLine();

// Sends the ping: 0, or 1 with the error text set.
[[nodiscard]] int SendPingEmail(const PingSettings& settings, std::string* error);

}  // namespace mv
