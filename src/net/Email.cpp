#include "net/Email.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/EventSink.h"
#include "core/Folders.h"
#include "core/JobControl.h"
#include "core/SecretStore.h"
#include "core/Sleep.h"
#include "core/StatusDialog.h"
#include "db/SettingCatalogue.h"
#include "db/Settings.h"
#include "db/TableHandle.h"
#include "net/CurlShared.h"

namespace mv {

std::mutex EmailSendMutex;

namespace {

// Without a time-out in the request, an attempt whose connect (the server's greeting included)
// or conversation stalls this long ends.
constexpr long kDefaultStallSeconds = 60;

std::string SettingText(int32_t ident) {
  std::string text;
  (void)GetSettingString(&SystemDb, ident, 0, &text);
  return text;
}

// The stored login password: an encrypted secret, or the scrambled text an older data folder
// holds (the user name is its key). Empty when it cannot be read.
std::string StoredMailPassword(const std::string& user) {
  return RevealStoredSecret(SettingText(SETTING_MAIL_PASSWORD), user);
}

// One recipient entry: its address and how form feeds of the body are shown to it.
struct Recipient {
  std::string Address;
  const char* Filler = " ";
};

// The entries of the list: trailing blanks go, an empty entry is skipped, an entry of blanks only
// ends the list, a form feed or vertical tab marks the filler and is removed; an entry keeps at
// most its first 19,999 characters.
std::vector<Recipient> SplitRecipients(const std::string& list) {
  std::vector<Recipient> out;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    std::string entry = list.substr(start, std::min<size_t>(end - start, 19999));
    start = end + 1;
    if (!entry.empty() && entry.find_first_not_of(' ') == std::string::npos) break;
    while (!entry.empty() && entry.back() == ' ') entry.pop_back();
    if (entry.empty()) {
      if (end == list.size()) break;
      continue;
    }
    Recipient r;
    if (entry.find('\f') != std::string::npos) {
      r.Filler = ".";
    } else if (entry.find('\v') != std::string::npos) {
      r.Filler = "&nbsp;";
    }
    entry.erase(std::remove_if(entry.begin(), entry.end(), [](char c) { return c == '\f' || c == '\v'; }),
                entry.end());
    // An address never holds line ends: they would start new header lines or commands.
    entry.erase(std::remove_if(entry.begin(), entry.end(), [](char c) { return c == '\r' || c == '\n'; }),
                entry.end());
    r.Address = entry;
    out.push_back(std::move(r));
    if (end == list.size()) break;
  }
  return out;
}

// A header value on one line.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return text;
}

std::string DateHeader() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  static const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d +0000", kDays[utc.tm_wday], utc.tm_mday,
                kMonths[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

struct Upload {
  std::string Data;
  size_t Offset = 0;
};

size_t ReadUpload(char* buffer, size_t size, size_t count, void* user) {
  auto* upload = static_cast<Upload*>(user);
  const size_t n = std::min(size * count, upload->Data.size() - upload->Offset);
  std::memcpy(buffer, upload->Data.data() + upload->Offset, n);
  upload->Offset += n;
  return n;
}

// The body as quoted-printable: lines of at most 76 characters with CR LF ends, 7-bit only, so
// that no server refuses a long line (a report line can be far longer than SMTP's 998) or an
// 8-bit byte.
std::string QuotedPrintable(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() + text.size() / 8 + 16);
  size_t column = 0;
  auto put = [&](const std::string& piece) {
    if (column + piece.size() > 75) {
      out += "=\r\n";
      column = 0;
    }
    out += piece;
    column += piece.size();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (c == '\n') {
      out += "\r\n";
      column = 0;
      continue;
    }
    const bool lineEnd = i + 1 == text.size() || text[i + 1] == '\n' ||
                         (text[i + 1] == '\r' && i + 2 < text.size() && text[i + 2] == '\n');
    const bool literal = (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !lineEnd);
    if (literal) {
      put(std::string(1, static_cast<char>(c)));
    } else {
      put(std::string{'=', kHex[c >> 4], kHex[c & 15]});
    }
  }
  return out;
}

// The message to one recipient: headers, then the body with its form feeds rendered, as
// quoted-printable (libcurl escapes lines that start with a dot).
std::string BuildMessage(const MailSession& session, const Recipient& to, const std::string& body, bool html,
                         const std::string& version) {
  std::string rendered;
  rendered.reserve(body.size() + 64);
  for (const char c : body) {
    if (c == '\f') {
      rendered += to.Filler;
    } else {
      rendered += c;
    }
  }
  return "Date: " + DateHeader() + "\r\n" + "From: " + OneLine(session.SenderName) + " <" +
         OneLine(session.SenderAddress) + ">\r\n" + "To: <" + to.Address + ">\r\n" +
         "Subject: " + OneLine(session.Subject) + "\r\n" + "X-Mailer: Morvelandium Version " + version +
         "\r\n" + "MIME-Version: 1.0\r\n" + "Content-Type: " + (html ? "text/html" : "text/plain") +
         "; charset=UTF-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" + QuotedPrintable(rendered);
}

void ShowStatus(EmailRequest& request, const char* text) {
  request.Status = text;
  if (request.StatusBox != nullptr && request.StatusBox->owner != nullptr)
    SetStatusLine(*request.StatusBox, 0, text);
}

}  // namespace

const char* MailLoginOption(int32_t authMethod) {
  switch (authMethod) {
    case 2:
      return "AUTH=LOGIN";
    case 3:
      return "AUTH=CRAM-MD5";
    case 4:
    case 5:
      return "AUTH=NTLM";
    default:
      return "AUTH=PLAIN";
  }
}

void MailSessionInit(MailSession& session) {
  MailSessionFree(session);
  session = MailSession{};
}

int MailSessionOpen(MailSession& session) {
  MailSessionClose(session);
  if (!StartCurl()) return 1;
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  bool smtp = false;
  for (const char* const* p = info->protocols; p != nullptr && *p != nullptr; ++p) {
    if (std::strcmp(*p, "smtp") == 0) smtp = true;
  }
  if (!smtp) return 1;
  session.Curl = curl_easy_init();
  return session.Curl != nullptr ? 0 : 1;
}

int MailSessionSend(MailSession& session, std::string& error) {
  error.clear();
  CURL* curl = static_cast<CURL*>(session.Curl);
  if (curl == nullptr) {
    error = "The mail session is not open.";
    return 1;
  }
  const bool smtps = session.Ssl != 0 && session.Port == 465;
  const std::string url =
      std::string(smtps ? "smtps://" : "smtp://") + session.Server + ":" + std::to_string(session.Port);
  const std::string from = "<" + OneLine(session.SenderAddress) + ">";
  std::string version;
  (void)GetProgramVersion(&version, 1);
  const bool html = !session.HtmlBodyFile.empty();
  const std::string& bodyFile = html ? session.HtmlBodyFile : session.TextBodyFile;

  for (const Recipient& to : SplitRecipients(session.Recipients)) {
    std::ifstream file(bodyFile, std::ios::binary);
    if (!file) {
      char text[400];
      std::snprintf(text, sizeof text, kMailFileErrorText, bodyFile.c_str());
      error = text;
      return 1;
    }
    const std::string body((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    Upload upload;
    upload.Data = BuildMessage(session, to, body, html, version);

    curl_easy_reset(curl);
    char curlError[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, curlError);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
    curl_slist* rcpt = curl_slist_append(nullptr, ("<" + to.Address + ">").c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadUpload);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(upload.Data.size()));
    // The time-out bounds the connect and any stall of the conversation, not a long transfer
    // that keeps moving.
    const long seconds = session.Timeout > 0 ? static_cast<long>(session.Timeout) : kDefaultStallSeconds;
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, seconds);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, seconds);
    if (session.Ssl != 0) {
      ApplyTlsTrust(curl);
      if (!smtps) curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    }
    if (session.UseLogin != 0) {
      curl_easy_setopt(curl, CURLOPT_USERNAME, session.User.c_str());
      curl_easy_setopt(curl, CURLOPT_PASSWORD, session.Password.c_str());
      const int32_t method = session.AuthMethod >= 1 && session.AuthMethod <= 5 ? session.AuthMethod : 1;
      curl_easy_setopt(curl, CURLOPT_LOGIN_OPTIONS, MailLoginOption(method));
    }
    const CURLcode code = curl_easy_perform(curl);
    // The handle keeps no pointer to the password, the list or the buffers beyond this call.
    curl_easy_setopt(curl, CURLOPT_PASSWORD, nullptr);
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, nullptr);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_slist_free_all(rcpt);
    if (code != CURLE_OK) {
      error = curlError[0] ? curlError : curl_easy_strerror(code);
      if (error.size() > kMailErrorLength) error.resize(kMailErrorLength);
      MailSessionClose(session);
      return 1;
    }
  }
  MailSessionClose(session);
  return 0;
}

void MailSessionClose(MailSession& session) {
  if (session.Curl != nullptr) curl_easy_cleanup(static_cast<CURL*>(session.Curl));
  session.Curl = nullptr;
}

void MailSessionFree(MailSession& session) {
  MailSessionClose(session);
  WipeSecret(session.Password);
  session.Recipients.clear();
}

int32_t MailTimeoutSetting() {
  const int32_t stored = GetSettingInt(&SystemDb, SETTING_MAIL_TIMEOUT, 0);
  if (stored > 0 && stored <= 999) return stored;
  std::string text;
  GetSettingString(&SystemDb, SETTING_MAIL_TIMEOUT, 0, &text);
  const long seconds = std::strtol(text.c_str(), nullptr, 10);
  return seconds > 0 && seconds <= 999 ? static_cast<int32_t>(seconds) : 0;
}

EmailRequest EmailRequestFromSettings(const std::string& bodyFile, const std::string& subject,
                                      const std::string& recipients) {
  EmailRequest request;
  request.Server = SettingText(SETTING_MAIL_SERVER);
  request.Text101 = SettingText(SETTING_MAIL_TEXT_101);
  request.SenderAddress = SettingText(SETTING_MAIL_RETURN_ADDRESS);
  request.SenderName = SettingText(SETTING_MAIL_RETURN_NAME);
  request.Timeout = MailTimeoutSetting();
  const int32_t port = ReadSettingInt(&SystemDb, SETTING_MAIL_PORT);
  request.Port = static_cast<uint16_t>(port > 0 && port < 65536 ? port : SettingIntDefault(SETTING_MAIL_PORT));
  request.AuthMethod = GetSettingInt(&SystemDb, SETTING_MAIL_AUTH_TYPE, 0);
  request.Ssl = GetSettingInt(&SystemDb, SETTING_MAIL_SSL, 0);
  request.MessageKind = 2;
  request.PlainText = 1;
  request.BodyFile = bodyFile;
  request.Subject = subject;
  request.Recipients = recipients;
  return request;
}

namespace {

int SendWithSession(EmailRequest& request, MailSession& session) {
  if (MailSessionOpen(session) != 0) {
    LogEvent(EVENT_ERROR, kMailOpenFailedText);
    return 1;
  }
  session.Server = request.Server;
  session.SenderAddress = request.SenderAddress;
  session.SenderName = request.SenderName;
  if (request.Timeout != 0) session.Timeout = request.Timeout;
  session.Port = request.Port;
  // The SSL flag holds with or without the login; the method only means something with it.
  session.Ssl = request.Ssl;
  if (GetSettingInt(&SystemDb, SETTING_MAIL_LOGIN, 0) != 0) {
    session.UseLogin = 1;
    session.User = SettingText(SETTING_MAIL_USER);
    session.Password = StoredMailPassword(session.User);
    session.AuthMethod = request.AuthMethod;
  }
  session.Subject = request.Subject;
  session.Recipients = request.Recipients;
  if (request.PlainText == 0) {
    session.HtmlBodyFile = request.BodyFile;
  } else {
    session.TextBodyFile = request.BodyFile;
  }
  ShowStatus(request, "Transmitting...");

  // A negative count is taken as none: one attempt, its failure reported.
  const int32_t retries = std::max<int32_t>(request.Retries, 0);
  for (int32_t attempt = 0;; ++attempt) {
    std::string error;
    if (MailSessionSend(session, error) == 0) {
      if (attempt > 0) LogEvent(EVENT_INFO, kMailRetrySucceededText);
      break;
    }
    if (attempt + 1 > retries) {
      if (retries == 0) ShowStatus(request, "Error processing...");
      MailSessionClose(session);
      LogEvent(EVENT_ERROR, std::string(kMailTransmissionErrorText) + error);
      return 1;
    }
    LogEvent(EVENT_INFO, std::string(kMailTransmissionErrorText) + error + kMailRetryingText);
    MailSessionClose(session);
    for (int second = 0; second < 60; ++second) {
      if (JobStopRequested) return 1;
      SleepMs(1000);
    }
    if (JobStopRequested) return 1;
    if (MailSessionOpen(session) != 0) {
      LogEvent(EVENT_ERROR, kMailOpenFailedText);
      return 1;
    }
  }
  MailSessionClose(session);
  ShowStatus(request, "Done.");
  return 0;
}

}  // namespace

int SendEmail(EmailRequest& request) {
  MailSession session;
  MailSessionInit(session);
  const int result = SendWithSession(request, session);
  MailSessionFree(session);
  return result;
}

}  // namespace mv
