#include "net/Email.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "core/EventSink.h"
#include "core/Folders.h"
#include "core/JobControl.h"
#include "core/SecretStore.h"
#include "core/Sleep.h"
#include "db/Settings.h"
#include "db/TableHandle.h"

namespace mv {

std::mutex EmailSendMutex;

namespace {

std::string SettingText(int32_t ident) {
  std::string text;
  (void)GetSettingString(&SystemDb, ident, 0, &text);
  return text;
}

// One recipient entry: its address and how form feeds of the body are shown to it.
struct Recipient {
  std::string Address;
  const char* Filler = " ";
};

// The entries of the list: trailing blanks go, an empty entry is skipped, an entry of blanks only
// ends the list, a form feed or vertical tab marks the filler and is removed.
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
    // An address never holds line ends: they would start new header lines.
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
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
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

struct Login {
  bool Use = false;
  std::string User;
  std::string Password;
};

// One attempt: every recipient in turn. 0, or 1 with the error text.
int SendToAll(const EmailRequest& request, const Login& login, std::string& error) {
  error.clear();
  const std::vector<Recipient> recipients = SplitRecipients(request.Recipients);
  std::string version;
  (void)GetProgramVersion(&version, 1);
  for (const Recipient& to : recipients) {
    std::ifstream file(request.BodyFile, std::ios::binary);
    if (!file) {
      char text[400];
      std::snprintf(text, sizeof text, kMailFileErrorText, request.BodyFile.c_str());
      error = text;
      return 1;
    }
    std::string body((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::string rendered;
    rendered.reserve(body.size());
    for (char c : body) {
      if (c == '\f') {
        rendered += to.Filler;
      } else {
        rendered += c;
      }
    }
    // SMTP wants CR LF line ends.
    std::string crlf;
    crlf.reserve(rendered.size() + 64);
    for (size_t i = 0; i < rendered.size(); ++i) {
      if (rendered[i] == '\n' && (i == 0 || rendered[i - 1] != '\r')) crlf += '\r';
      crlf += rendered[i];
    }
    Upload upload;
    upload.Data = "Date: " + DateHeader() + "\r\n" + "From: " + OneLine(request.SenderName) + " <" +
                  OneLine(request.SenderAddress) + ">\r\n" + "To: <" + to.Address + ">\r\n" +
                  "Subject: " + OneLine(request.Subject) + "\r\n" + "X-Mailer: Morvelandium Version " + version +
                  "\r\n" + "MIME-Version: 1.0\r\n" + "Content-Type: " +
                  (request.PlainText ? "text/plain" : "text/html") + "; charset=UTF-8\r\n\r\n" + crlf;

    CURL* curl = curl_easy_init();
    if (!curl) {
      error = "libcurl could not start";
      return 1;
    }
    const bool smtps = login.Use && request.Ssl && request.Port == 465;
    const std::string url = std::string(smtps ? "smtps://" : "smtp://") + request.Server + ":" +
                            std::to_string(request.Port);
    char curlError[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, curlError);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    const std::string from = "<" + OneLine(request.SenderAddress) + ">";
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
    curl_slist* rcpt = curl_slist_append(nullptr, ("<" + to.Address + ">").c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadUpload);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(upload.Data.size()));
    if (request.Timeout > 0) curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(request.Timeout));
    if (login.Use) {
      curl_easy_setopt(curl, CURLOPT_USERNAME, login.User.c_str());
      curl_easy_setopt(curl, CURLOPT_PASSWORD, login.Password.c_str());
      // A password never crosses the network in clear: without SMTPS the session must turn to
      // TLS (STARTTLS) before the login.
      if (!smtps) curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    }
    const CURLcode code = curl_easy_perform(curl);
    curl_slist_free_all(rcpt);
    curl_easy_cleanup(curl);
    if (code != CURLE_OK) {
      error = curlError[0] ? curlError : curl_easy_strerror(code);
      if (error.size() > 35) error.resize(35);
      return 1;
    }
  }
  return 0;
}

}  // namespace

EmailRequest EmailRequestFromSettings(const std::string& bodyFile, const std::string& subject,
                                      const std::string& recipients) {
  EmailRequest request;
  request.Server = SettingText(SETTING_MAIL_SERVER);
  request.Text101 = SettingText(SETTING_MAIL_TEXT_101);
  request.SenderAddress = SettingText(SETTING_MAIL_RETURN_ADDRESS);
  request.SenderName = SettingText(SETTING_MAIL_RETURN_NAME);
  request.Timeout = GetSettingInt(&SystemDb, SETTING_MAIL_TIMEOUT, 0);
  const int32_t port = GetSettingInt(&SystemDb, SETTING_MAIL_PORT, 0);
  request.Port = static_cast<uint16_t>(port > 0 && port < 65536 ? port : 25);
  request.AuthMethod = GetSettingInt(&SystemDb, SETTING_MAIL_AUTH_TYPE, 0);
  request.Ssl = GetSettingInt(&SystemDb, SETTING_MAIL_SSL, 0);
  request.MessageKind = 2;
  request.PlainText = 1;
  request.BodyFile = bodyFile;
  request.Subject = subject;
  request.Recipients = recipients;
  return request;
}

int SendEmail(EmailRequest& request) {
  static std::once_flag curlStarted;
  std::call_once(curlStarted, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  Login login;
  if (GetSettingInt(&SystemDb, SETTING_MAIL_LOGIN, 0) != 0) {
    login.Use = true;
    login.User = SettingText(SETTING_MAIL_USER);
    if (DecryptSecret(SettingText(SETTING_MAIL_PASSWORD), &login.Password) != 0) login.Password.clear();
  }
  request.Status = "Transmitting...";
  for (int32_t attempt = 0;; ++attempt) {
    std::string error;
    if (SendToAll(request, login, error) == 0) {
      if (attempt > 0) LogEvent(EVENT_INFO, "Email transmission successful.");
      request.Status = "Done.";
      return 0;
    }
    if (attempt + 1 > request.Retries) {
      request.Status = "Error processing...";
      LogEvent(EVENT_ERROR, std::string(kMailTransmissionErrorText) + error);
      return 1;
    }
    LogEvent(EVENT_INFO, std::string(kMailTransmissionErrorText) + error + " Retrying in one minute...");
    for (int second = 0; second < 60; ++second) {
      if (JobStopRequested) return 1;
      SleepMs(1000);
    }
  }
}

}  // namespace mv
