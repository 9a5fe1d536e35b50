// Sending e-mail: one request (server, sender, subject, body file, recipients) sent to each
// recipient in turn over SMTP through libcurl. The login (settings 327 to 329 of the system
// database) is read here; its password is kept encrypted (core/SecretStore.h) and is never
// logged. Callers hold EmailSendMutex around SendEmail, so that one send runs at a time.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace mv {

// Numbered settings of the system database that the mail sending reads.
constexpr int32_t SETTING_MAIL_SERVER = 100;
constexpr int32_t SETTING_MAIL_TEXT_101 = 101;
constexpr int32_t SETTING_MAIL_RETURN_ADDRESS = 102;
constexpr int32_t SETTING_MAIL_TIMEOUT = 103;
constexpr int32_t SETTING_MAIL_RETURN_NAME = 132;
constexpr int32_t SETTING_MAIL_LOGIN = 327;     // non-zero: log in
constexpr int32_t SETTING_MAIL_USER = 328;
constexpr int32_t SETTING_MAIL_PASSWORD = 329;  // an encrypted secret
constexpr int32_t SETTING_MAIL_SSL = 376;
constexpr int32_t SETTING_MAIL_AUTH_TYPE = 377;
constexpr int32_t SETTING_MAIL_PORT = 378;

constexpr const char* kMailOpenFailedText = "Failed to initialize the Send Mail Library.  E-mail could not be sent.";
constexpr const char* kMailFileErrorText = "Error opening e-mail file: %s";
constexpr const char* kMailTransmissionErrorText = "Email transmission error: ";

struct EmailRequest {
  std::string Server;          // setting 100
  std::string Text101;         // setting 101, carried with the request
  uint16_t Port = 25;          // setting 378
  int32_t Timeout = 0;         // seconds, setting 103; 0 leaves libcurl's own
  int32_t MessageKind = 2;     // 2: the body comes from BodyFile
  std::string BodyFile;
  std::string Subject;
  std::string SenderAddress;   // setting 102
  std::string SenderName;      // setting 132
  int32_t PlainText = 1;       // 0: the body is HTML
  int32_t Retries = 0;         // further attempts after a failed send, one minute apart
  int32_t AuthMethod = 0;      // setting 377
  int32_t Ssl = 0;             // setting 376
  std::string Recipients;      // separated by ";"
  std::string Status;          // the last status text of the send ("Transmitting...", "Done.")
};

// One send at a time.
extern std::mutex EmailSendMutex;

// A request filled from the system database's mail settings (100, 101, 102, 132, 103, 378, 377,
// 376), kind 2 with `bodyFile` as its plain-text body.
EmailRequest EmailRequestFromSettings(const std::string& bodyFile, const std::string& subject,
                                      const std::string& recipients);

// Sends the body file to every recipient: 0 when every message went, 1 when one failed (the
// failure is logged as an error event). A recipient entry of blanks only ends the list; an empty
// entry is skipped; a form feed or vertical tab in an entry marks how form feeds of the body are
// shown to that recipient ("." or "&nbsp;"; a blank otherwise).
int SendEmail(EmailRequest& request);

}  // namespace mv
