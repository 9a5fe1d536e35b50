/*
 * Builds a setup's signal web page and delivers it to a local file, an FTP server, or both.
 * RunSignalWebpage reloads the setup for the name, report choice and notes, formats the report,
 * and writes the page into a SignalTempFile. The local copy and the upload then both read that
 * temp file. Header, footer and delivery places come from the setup copy in the request. Both
 * delivery paths return "" on success or a message, and the run joins the messages one per line.
 * An empty result means everything asked for was done.
 */
#include "signals/SignalWebpage.h"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "core/AppState.h"
#include "core/Dates.h"
#include "core/EventSink.h"
#include "core/Files.h"
#include "core/FixedText.h"
#include "core/SecretStore.h"
#include "core/StatusDialog.h"
#include "core/Strings.h"
#include "db/Settings.h"
#include "db/TableHandle.h"
#include "net/FtpSession.h"
#include "signals/SignalDocuments.h"
#include "signals/SignalReport.h"
#include "signals/SignalSending.h"
#include "signals/SignalSetups.h"
#include "signals/SignalTempFile.h"

namespace mv {
namespace {

// Numbered settings of the upload.
constexpr int32_t kUploadHost = 104;
constexpr int32_t kUploadPort = 105;
// The user is also passed to RevealStoredSecret as the key for the password.
constexpr int32_t kUploadUser = 106;
constexpr int32_t kUploadPassword = 107;
constexpr int32_t kUploadAccount = 108;

std::string SettingText(int32_t ident) {
  std::string text;
  (void)GetSettingString(&SystemDb, ident, 0, &text);
  return text;
}

// The stored upload password: an encrypted secret, or the scrambled text an older data folder
// holds (the user name is its key). Empty when it cannot be read.
std::string StoredUploadPassword(const std::string& user) {
  return RevealStoredSecret(SettingText(kUploadPassword), user);
}

// The port of setting 105; 0 (taken as 21 by the connect) when it is not a number.
int32_t UploadPort() {
  const std::string text = TrimBlanksRight(SettingText(kUploadPort));
  // A port is kept only if it is one to five digits; blanks before it or any sign make it 0.
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return 0;
  return std::atoi(text.c_str());
}

// For example, ("Uploading %s to website %s", "Alpha", "/www/a.htm") gives "Uploading Alpha to
// website /www/a.htm". A second %s with no `b` becomes empty.
std::string Formatted(const char* pattern, const std::string& a, const std::string& b = {}) {
  std::string text = pattern;
  size_t at = text.find("%s");
  if (at != std::string::npos) {
    text.replace(at, 2, a);
    // The search restarts after the inserted `a`, so a "%s" inside `a` is not replaced.
    at = text.find("%s", at + a.size());
    if (at != std::string::npos) text.replace(at, 2, b);
  }
  return text;
}

void ShowStep(StatusRequest* status, const char* text) {
  if (status != nullptr) SetStatusLine(*status, 0, text);
}

void AddMessage(std::string& message, const std::string& text) {
  if (!message.empty()) message += '\n';
  message += text;
}

// Only `text` is lowered to lowercase, so `end` must be given in lowercase.
bool EndsWithNoCase(std::string_view text, std::string_view end) {
  if (text.size() < end.size()) return false;
  for (size_t i = 0; i < end.size(); ++i) {
    char c = text[text.size() - end.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != end[i]) return false;
  }
  return true;
}

// The local copy; "" when written.
std::string WriteLocalCopy(const SignalSetup& setup, const std::string& name, const std::string& temp,
                           StatusRequest* status) {
  ShowStep(status, "Uploading to Local Directory...");
  const std::string stored(FixedText(setup.loc_path));
  std::string path;
  // The stored path must pass ResolveSignalLocalPath before anything is written.
  if (!ResolveSignalLocalPath(stored, path)) return Formatted(kLocalPathRefusedText, stored);
  struct stat st {};
  // lstat does not follow a link at the path, and an existing directory there is refused.
  if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Formatted(kLocalPathRefusedText, stored);
  // ResolveSignalLocalPath guarantees a leading "/", so the cut keeps the folder with its trailing
  // slash.
  const std::string folder = path.substr(0, path.rfind('/') + 1);
  // Missing folders are created first; the page is then copied over any file at the path.
  if (CreateFolderPath(folder) != 0 || ReplaceWithCopy(temp, path) != 0) return Formatted(kLocalWriteFailedText, path);
  LogEvent(kSignalUploadEvent, Formatted("Uploading %s to local directory: %s", name, stored));
  return {};
}

// The upload; "" when the page arrived.
std::string UploadCopy(const SignalSetup& setup, const std::string& name, const std::string& temp,
                       StatusRequest* status) {
  const std::string ftpPath(FixedText(setup.ftp_path));
  const SignalRemotePath remote = SplitSignalRemotePath(ftpPath);
  // A path ending in "/" or blanks names no file and is refused before any connection.
  if (remote.file.empty()) return kRemoteFileNameMissingText;
  const SignalUploadHost host = ParseSignalUploadHost(SettingText(kUploadHost));
  const std::string user = SettingText(kUploadUser);
  const std::string account = SettingText(kUploadAccount);

  FtpSession session;
  FtpSessionInit(session);
  session.UseTls = host.tls ? 1 : 0;
  ShowStep(status, "Connecting to website...");
  std::string password = StoredUploadPassword(user);
  const int connected = FtpSessionConnect(session, host.host, user, password, account, UploadPort());
  // The password is wiped right after the connect, whether or not it succeeded.
  WipeSecret(password);
  std::string message;
  if (connected != 0) {
    message = FtpSessionLastError(session);
    if (message.empty()) message = "Unable to connect to website.";
    // A failed connect still disconnects, so the session is released on every path.
    FtpSessionDisconnect(session);
    return message;
  }
  ShowStep(status, "Setting proper directory...");
  // An empty folder part means the upload goes to the login's starting directory.
  if (!remote.folder.empty() && FtpSessionChangeDir(session, remote.folder) != 0) {
    message = FtpSessionLastError(session);
    if (message.empty()) message = "Unable to change to the remote directory.";
  } else {
    LogEvent(kSignalUploadEvent, Formatted("Uploading %s to website %s", name, ftpPath));
    ShowStep(status, "Uploading webpage...");
    if (FtpSessionPutFile(session, temp, remote.file) != 0) {
      message = Formatted(kUploadFailedText, FtpSessionLastError(session));
      // Only the put failure is logged here; connect and directory failures are only returned.
      LogEvent(kSignalUploadErrorEvent, message);
    }
  }
  FtpSessionDisconnect(session);
  ShowStep(status, "Disconnected.");
  return message;
}

}  // namespace

SignalRemotePath SplitSignalRemotePath(std::string_view ftpPath) {
  std::string path(ftpPath);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  SignalRemotePath out;
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    // For example, "index.htm" has no folder, and "pub\site\index.htm " splits into "pub/site/"
    // and "index.htm".
    out.file = path;
  } else {
    out.folder = path.substr(0, slash + 1);
    out.file = path.substr(slash + 1);
  }
  while (!out.file.empty() && out.file.back() == ' ') out.file.pop_back();
  return out;
}

SignalUploadHost ParseSignalUploadHost(std::string_view setting) {
  std::string text(setting);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  // The setting is trimmed of spaces at both ends before the scheme is tested.
  size_t start = text.find_first_not_of(' ');
  text = start == std::string::npos ? std::string() : text.substr(start);
  SignalUploadHost out;
  auto startsWith = [&](std::string_view scheme) {
    if (text.size() < scheme.size()) return false;
    for (size_t i = 0; i < scheme.size(); ++i) {
      char c = text[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != scheme[i]) return false;
    }
    return true;
  };
  if (startsWith("ftps://")) {
    out.tls = true;
    text = text.substr(7);
  } else if (startsWith("ftp://")) {
    text = text.substr(6);
  }
  while (!text.empty() && text.back() == '/') text.pop_back();
  out.host = text;
  return out;
}

bool ResolveSignalLocalPath(std::string_view stored, std::string& path) {
  path.clear();
  std::string text(stored);
  for (char c : text) {
    // Any control byte refuses the whole path.
    if (static_cast<unsigned char>(c) < 32 || c == 127) return false;
  }
  // Only a leading "~/" is expanded, and only with an absolute HOME. For example, HOME "/home/u"
  // turns "~/pages/a.htm" into "/home/u/pages/a.htm".
  if (text.rfind("~/", 0) == 0) {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') return false;
    text = std::string(home) + text.substr(1);
  }
  // The path must be absolute and must name a file, not end in a folder.
  if (text.empty() || text[0] != '/' || text.back() == '/') return false;
  const std::string file = text.substr(text.rfind('/') + 1);
  if (!(EndsWithNoCase(file, ".htm") || EndsWithNoCase(file, ".html"))) return false;
  // A file name that is only the extension, such as "/site/.html", is refused.
  if (file == ".htm" || file == ".html") return false;
  path = text;
  return true;
}

std::string RunSignalWebpage(const SignalWebpageRequest& request, StatusRequest* status) {
  // A request without a setup copy fails before anything is read or written.
  if (!request.setup) return kSignalSetupUnreadableText;
  const SignalSetup& copy = *request.setup;
  // The name, the report's choice and the notes come from the setup as it is now; the header,
  // footer and the two places from the copy the request was made with.
  const std::unique_ptr<SignalSetup> setup = LoadSignalSetup(copy.ident);
  if (!setup) return kSignalSetupUnreadableText;
  const std::string name(FixedText(setup->name));

  SignalDocumentInput input;
  // The report is formatted before the temp file exists, so an unreadable listing leaves nothing
  // to remove.
  if (!FormatSignalReport(name, request.date, setup->portonly != 0, input.reportLines)) {
    return kSignalListingUnreadableText;
  }
  SignalTempFile temp;
  // From here on, the temp file is removed on every return when `temp` goes out of scope.
  if (temp.Create("TempWebpage") != 0) return kWebpageTempFileFailedText;

  input.name = name;
  // The date text is day-first when the DayFirstDates setting is on.
  input.dateText = FormatDateInt(DayFirstDates.load() ? 1 : 0, request.date);
  input.notes = std::string(FixedText(setup->notes));
  input.notesOn = setup->notesweb != 0;
  input.productAddress = SignalProductAddress();
  if (copy.use_htp_hd != 0) {
    std::string text;
    // A header or footer that cannot be read ends the run before anything is delivered.
    if (ReadSignalTemplate(std::string(FixedText(copy.htp_header)), text) != 0) return kWebpageHeaderUnreadableText;
    input.header = std::move(text);
  }
  if (copy.use_htp_ft != 0) {
    std::string text;
    if (ReadSignalTemplate(std::string(FixedText(copy.htp_footer)), text) != 0) return kWebpageFooterUnreadableText;
    input.footer = std::move(text);
  }
  // The whole page is written once; both deliveries below read the same file by its path.
  if (temp.Write(BuildSignalWebpageDocument(input)) != 0) return kWebpageTempFileFailedText;

  std::string message;
  if (copy.use_loc != 0) {
    // A failed local copy does not stop the upload; both messages are collected.
    const std::string failed = WriteLocalCopy(copy, name, temp.Path(), status);
    if (!failed.empty()) AddMessage(message, failed);
  }
  // The upload runs after the local copy, and its message follows on a new line.
  if (copy.use_ftp != 0) {
    const std::string failed = UploadCopy(copy, name, temp.Path(), status);
    if (!failed.empty()) AddMessage(message, failed);
  }
  return message;
}

}  // namespace mv
