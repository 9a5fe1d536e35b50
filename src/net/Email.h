// Sending e-mail: one request (server, sender, subject, body file, recipients) sent to each
// recipient in turn over SMTP through libcurl, with retries one minute apart. The login
// (settings 327 to 329 of the system database) is read here; its password is kept encrypted
// (core/SecretStore.h), lives in memory only for the length of one send and is never logged.
// Callers hold EmailSendMutex around SendEmail, so that one send runs at a time.
//
// Transport: with the SSL flag on (with or without the login), a server on port 465 is reached
// by SMTPS (TLS from the first byte) and any other port must turn to TLS by STARTTLS before
// anything else is sent; a send fails rather than going on in clear, and the server's certificate
// is verified. With the flag off the session turns to TLS by STARTTLS when the server offers it
// (without asking for a certificate it can prove) and stays plain otherwise; the settings dialog
// warns about a login without the flag.
//
// Authentication methods (setting 377) as the settings dialog offers them: 1 PLAIN, 2 LOGIN,
// 3 CRAM-MD5, 4 NTLM, 5 MSN (Microsoft's password authentication, NTLM on the wire). Any other
// number is sent as 1.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "db/SettingCatalogue.h"

namespace mv {

struct StatusRequest;

constexpr const char* kMailOpenFailedText =
    "Failed to initialize the Send Mail Library.  E-mail could not be sent.";
constexpr const char* kMailFileErrorText = "Error opening e-mail file: %s";
constexpr const char* kMailTransmissionErrorText = "Email transmission error: ";
constexpr const char* kMailRetryingText = " Retrying in one minute...";
constexpr const char* kMailRetrySucceededText = "Email transmission successful.";

struct EmailRequest {
  std::string Server;       // setting 100
  std::string Text101;      // setting 101, carried with the request
  uint16_t Port = 25;       // setting 378
  int32_t Timeout = 0;      // seconds a connect or a stall may last (setting 103); 0: 60
  int32_t MessageKind = 2;  // 2: the body comes from BodyFile
  std::string BodyFile;
  std::string Subject;
  std::string SenderAddress;  // setting 102
  std::string SenderName;     // setting 132
  int32_t PlainText = 1;      // 0: the body is HTML
  int32_t Retries = 0;        // further attempts after a failed send, one minute apart (<0 is 0)
  int32_t AuthMethod = 0;     // setting 377, used only with the login on
  int32_t Ssl = 0;            // setting 376
  std::string Recipients;     // separated by ";"
  // The status box whose first line shows "Transmitting...", "Error processing..." and "Done.";
  // a box without owner window (or none) shows nothing.
  StatusRequest* StatusBox = nullptr;
  std::string Status;  // the last status text of the send, kept with or without a box
  // Addresses that have the message: those given are not sent to again (a second send of the
  // same mail reaches only the rest), those served by this send are added.
  std::vector<std::string> Served;
  // Addresses whose message went out but whose answer never came: it may have arrived. They are
  // not sent to again by the retries of this send.
  std::vector<std::string> Unknown;
  // Why the send failed, whole (each refused address named); empty after success.
  std::string Error;
};

// One send at a time.
extern std::mutex EmailSendMutex;

// The mail timeout in seconds (setting 103). System Settings keeps it as the text of its edit
// box; a whole number stored in the setting's number field counts first. 0 when neither holds
// a value from 1 to 999 (each sender then uses its own default).
int32_t MailTimeoutSetting();

// A request filled from the system database's mail settings (100, 101, 102, 132, 103, 378, 377,
// 376), kind 2 with `bodyFile` as its plain-text body.
EmailRequest EmailRequestFromSettings(const std::string& bodyFile, const std::string& subject,
                                      const std::string& recipients);

// Sends the body file to every recipient, one SMTP transaction each: 0 when every message went,
// 1 when one failed after the retries (the failure is logged as an error event and kept in
// Error) or a stop request of the running job ended a retry wait. A recipient refused by the
// server does not keep the others from their messages; a retry sends only to the recipients not
// yet served. A recipient entry of blanks only ends the list; an empty entry is skipped; an entry
// may hold several addresses separated by commas; a form feed or vertical tab in an entry marks
// how form feeds of the body are shown to its addresses ("." or "&nbsp;"; a blank otherwise). The
// body file is read anew for every recipient.
[[nodiscard]] int SendEmail(EmailRequest& request);

// --- The session behind SendEmail (exposed for its tests) -----------------------------------

// One send's connection settings and state. The password is wiped when the session is freed.
struct MailSession {
  void* Curl = nullptr;  // the libcurl handle while open
  std::string Server;
  std::string SenderAddress;
  std::string SenderName;
  std::string User;
  std::string Password;
  std::string Subject;
  int32_t Timeout = 0;
  int32_t UseLogin = 0;
  int32_t AuthMethod = 0;
  int32_t Ssl = 0;
  int32_t Port = 25;
  std::string Recipients;
  std::string HtmlBodyFile;  // at most one of the two body files is set
  std::string TextBodyFile;
  std::vector<std::string> Served;   // addresses that have the message: skipped by a send
  std::vector<std::string> Unknown;  // addresses whose message may have arrived: skipped too
  std::string UnknownText;           // why each of them is unknown
};

// The libcurl login option of an authentication method: 2 "AUTH=LOGIN", 3 "AUTH=CRAM-MD5",
// 4 and 5 "AUTH=NTLM", anything else "AUTH=PLAIN".
const char* MailLoginOption(int32_t authMethod);

void MailSessionInit(MailSession& session);
// 0 when the mail library is ready, 1 otherwise.
[[nodiscard]] int MailSessionOpen(MailSession& session);
// Sends the message to every recipient not yet served or unknown: 0 when they all have it, or 1
// with `error` naming each failure. A refusal of one recipient goes on with the next; a failure
// of the connection, the login or the body file ends the pass, and the recipients it did not
// come to are counted in `error`. A message whose answer is lost after its data is "delivery
// unknown": listed in Unknown, not sent again.
[[nodiscard]] int MailSessionSend(MailSession& session, std::string& error);
void MailSessionClose(MailSession& session);
// Closes what is open and wipes the password.
void MailSessionFree(MailSession& session);

}  // namespace mv
