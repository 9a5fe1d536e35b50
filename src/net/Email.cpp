#include "net/Email.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string_view>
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
// most its first 19,999 characters. An entry may hold several addresses separated by commas (a
// recipient's e-mail field does): each gets its own message with the entry's filler.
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
    const char* filler = " ";
    if (entry.find('\f') != std::string::npos) {
      filler = ".";
    } else if (entry.find('\v') != std::string::npos) {
      filler = "&nbsp;";
    }
    // An address never holds line ends: they would start new header lines or commands.
    entry.erase(std::remove_if(entry.begin(), entry.end(),
                               [](char c) { return c == '\f' || c == '\v' || c == '\r' || c == '\n'; }),
                entry.end());
    size_t from = 0;
    while (from <= entry.size()) {
      size_t comma = entry.find(',', from);
      if (comma == std::string::npos) comma = entry.size();
      std::string address = entry.substr(from, comma - from);
      from = comma + 1;
      const size_t first = address.find_first_not_of(" \t");
      if (first == std::string::npos) continue;
      address = address.substr(first, address.find_last_not_of(" \t") - first + 1);
      out.push_back(Recipient{std::move(address), filler});
    }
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

// A header text as RFC 2047 encoded-words when it holds anything but printable ASCII (a name
// with "Ü" goes out as "=?UTF-8?B?...?="): each word carries at most 45 bytes, cut between
// UTF-8 characters, and the words are folded onto lines of their own.
std::string EncodedHeaderText(const std::string& text) {
  const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 32 && u < 127;
  });
  if (plain) return text;
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  auto base64 = [](std::string_view bytes) {
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
      uint32_t n = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
      if (i + 1 < bytes.size()) n |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
      if (i + 2 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 2]);
      out += kDigits[(n >> 18) & 63];
      out += kDigits[(n >> 12) & 63];
      out += i + 1 < bytes.size() ? kDigits[(n >> 6) & 63] : '=';
      out += i + 2 < bytes.size() ? kDigits[n & 63] : '=';
    }
    return out;
  };
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = std::min(start + 45, text.size());
    // Never between the bytes of one character: back up over continuation bytes.
    while (end < text.size() && end > start + 1 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?" + base64(std::string_view(text).substr(start, end - start)) + "?=";
    start = end;
  }
  return out;
}

// The sender's name as one phrase of the From header: encoded-words when it holds anything but
// printable ASCII (as above); a quoted-string, with " and \ escaped, when it holds a character
// that a reader would take for the end of the name or of the mailbox ("Smith, John" would else
// read as two mailboxes).
std::string DisplayName(const std::string& name) {
  const std::string line = OneLine(name);
  const std::string encoded = EncodedHeaderText(line);
  if (encoded != line) return encoded;
  if (line.find_first_of("()<>[]:;@\\,.\"") == std::string::npos) return line;
  std::string quoted = "\"";
  for (const char c : line) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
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
  return "Date: " + DateHeader() + "\r\n" + "From: " + DisplayName(session.SenderName) + " <" +
         OneLine(session.SenderAddress) + ">\r\n" + "To: <" + to.Address + ">\r\n" +
         "Subject: " + EncodedHeaderText(OneLine(session.Subject)) + "\r\n" + "X-Mailer: Morvelandium Version " + version +
         "\r\n" + "MIME-Version: 1.0\r\n" + "Content-Type: " + (html ? "text/html" : "text/plain") +
         "; charset=UTF-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" + QuotedPrintable(rendered);
}

// What the debug stream of one transaction tells: the verb of the last command sent and the last
// line the server answered, before the closing QUIT. Only verbs are kept of what goes out, so no
// login ever lands here.
struct Transcript {
  std::string command;
  std::string reply;
  bool quitting = false;
};

int NoteConversation(CURL*, curl_infotype type, char* data, size_t size, void* user) {
  auto* transcript = static_cast<Transcript*>(user);
  if (transcript == nullptr || transcript->quitting) return 0;
  // The message's bytes and the raw TLS records pass here too: only the command lines count.
  if (type != CURLINFO_HEADER_OUT && type != CURLINFO_HEADER_IN) return 0;
  std::string line(data, size);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (type == CURLINFO_HEADER_OUT) {
    std::string verb = line.substr(0, line.find(' '));
    for (char& c : verb) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // A line of a login's exchange is no command: the verb before it (AUTH) stays.
    static const char* const kVerbs[] = {"EHLO", "HELO", "STARTTLS", "AUTH", "MAIL", "RCPT", "DATA", "RSET", "NOOP"};
    if (verb == "QUIT") {
      transcript->quitting = true;
    } else if (std::find(std::begin(kVerbs), std::end(kVerbs), verb) != std::end(kVerbs)) {
      transcript->command = verb;
    }
  } else {
    const size_t lastLine = line.rfind('\n');
    transcript->reply = lastLine == std::string::npos ? line : line.substr(lastLine + 1);
    while (!transcript->reply.empty() && transcript->reply.back() == '\r') transcript->reply.pop_back();
  }
  return 0;
}

bool Listed(const std::vector<std::string>& list, const std::string& address) {
  return std::find(list.begin(), list.end(), address) != list.end();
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
  const long seconds = session.Timeout > 0 ? static_cast<long>(session.Timeout) : kDefaultStallSeconds;

  std::vector<std::string> failures;
  size_t waiting = 0;  // recipients after a failure that ended the pass
  bool stopped = false;
  for (const Recipient& to : SplitRecipients(session.Recipients)) {
    if (Listed(session.Served, to.Address) || Listed(session.Unknown, to.Address)) continue;
    if (stopped) {
      ++waiting;
      continue;
    }
    std::ifstream file(bodyFile, std::ios::binary);
    if (!file) {
      char text[400];
      std::snprintf(text, sizeof text, kMailFileErrorText, bodyFile.c_str());
      failures.push_back(text);
      stopped = true;
      continue;
    }
    const std::string body((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    Upload upload;
    upload.Data = BuildMessage(session, to, body, html, version);
    Transcript transcript;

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
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, NoteConversation);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &transcript);
    // The time-out bounds the connect, every wait for a reply of the server (the one to the
    // message's end included) and any stall of the transfer; the whole transaction ends after
    // ten times as long, whatever the server does.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, seconds);
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, seconds);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, seconds);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, seconds * 10);
    ApplyTlsTrust(curl);
    if (session.Ssl != 0) {
      if (!smtps) curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    } else {
      // Without the flag the session turns to TLS when the server offers it and stays plain when
      // it does not. The server is not asked to prove who it is (a relay that never needed a
      // certificate must keep working): this only keeps the mail from passing in clear.
      curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
      curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
      curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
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
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, nullptr);
    curl_slist_free_all(rcpt);
    if (code == CURLE_OK) {
      session.Served.push_back(to.Address);
      continue;
    }
    const std::string why = CurlFailureText(code, curlError);
    const bool bodySent = transcript.command == "DATA" && upload.Offset == upload.Data.size();
    const long answered = std::atol(transcript.reply.c_str());
    if (answered >= 400 && (transcript.command == "RCPT" || bodySent)) {
      // The server refused this message: the connection is sound, the next recipient goes on.
      failures.push_back(to.Address + " refused: " + (transcript.reply.empty() ? why : transcript.reply));
    } else if (bodySent) {
      // The message went out but its answer did not come: it may have arrived. It is not sent
      // again (that could deliver it twice); the connection is not to be trusted further.
      session.Unknown.push_back(to.Address);
      const std::string text = "delivery unknown for " + to.Address + ": " + why;
      session.UnknownText += (session.UnknownText.empty() ? "" : "; ") + text;
      failures.push_back(text);
      stopped = true;
    } else {
      failures.push_back(why);
      stopped = true;
    }
  }
  MailSessionClose(session);
  if (failures.empty()) return 0;
  for (const std::string& failure : failures) {
    if (!error.empty()) error += "; ";
    error += failure;
  }
  if (waiting > 0) {
    error += " (" + std::to_string(waiting) + (waiting == 1 ? " further recipient" : " further recipients") +
             " not reached)";
  }
  return 1;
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
  request.Error.clear();
  request.Unknown.clear();
  if (MailSessionOpen(session) != 0) {
    request.Error = kMailOpenFailedText;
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
  session.Served = request.Served;
  if (request.PlainText == 0) {
    session.HtmlBodyFile = request.BodyFile;
  } else {
    session.TextBodyFile = request.BodyFile;
  }
  ShowStatus(request, "Transmitting...");

  // What the attempts achieved goes back to the caller on every return.
  struct Report {
    EmailRequest& request;
    MailSession& session;
    ~Report() {
      request.Served = session.Served;
      request.Unknown = session.Unknown;
    }
  } report{request, session};

  // A negative count is taken as none: one attempt, its failure reported.
  const int32_t retries = std::max<int32_t>(request.Retries, 0);
  for (int32_t attempt = 0;; ++attempt) {
    std::string error;
    if (MailSessionSend(session, error) == 0) {
      if (session.Unknown.empty()) {
        if (attempt > 0) LogEvent(EVENT_INFO, kMailRetrySucceededText);
        break;
      }
      // Everyone else has the mail; whether these have it nobody knows: not a success.
      request.Error = session.UnknownText;
      MailSessionClose(session);
      LogEvent(EVENT_ERROR, std::string(kMailTransmissionErrorText) + request.Error);
      return 1;
    }
    request.Error = error;
    // Another attempt is for the recipients still waiting; a message that may have arrived is
    // not sent again.
    const std::vector<Recipient> all = SplitRecipients(session.Recipients);
    const bool waiting = std::any_of(all.begin(), all.end(), [&](const Recipient& r) {
      return !Listed(session.Served, r.Address) && !Listed(session.Unknown, r.Address);
    });
    if (attempt + 1 > retries || !waiting) {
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
      request.Error = kMailOpenFailedText;
      LogEvent(EVENT_ERROR, kMailOpenFailedText);
      return 1;
    }
  }
  request.Error.clear();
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
