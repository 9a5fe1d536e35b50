#include "net/FtpSession.h"

#include <curl/curl.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "core/AppState.h"
#include "core/SecretStore.h"
#include "net/CurlShared.h"

namespace mv {

namespace {

// A connect that takes longer, or a transfer that moves nothing for longer, fails.
constexpr long kConnectSeconds = 30;
constexpr long kStallSeconds = 60;
constexpr size_t kErrorTextLimit = 4999;
constexpr size_t kErrorLineLimit = 259;

CURL* Handle(FtpSession& session) { return static_cast<CURL*>(session.Curl); }

// The folder parts of a remote path, "." dropped and ".." taking back the part before it.
void AddParts(std::vector<std::string>& parts, const std::string& path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else {
        parts.push_back(part);
      }
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
}

// The current folder joined with `folder`: an absolute folder replaces it.
std::string JoinFolder(const std::string& current, const std::string& folder) {
  const bool absolute = !folder.empty() && folder[0] == '/';
  const bool fromRoot = absolute || (!current.empty() && current[0] == '/');
  std::vector<std::string> parts;
  if (!absolute) AddParts(parts, current);
  AddParts(parts, folder);
  std::string joined = fromRoot ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) joined += (i ? "/" : "") + parts[i];
  return joined;
}

std::string Escape(CURL* curl, const std::string& part) {
  char* escaped = curl_easy_escape(curl, part.c_str(), static_cast<int>(part.size()));
  std::string out = escaped != nullptr ? escaped : part;
  curl_free(escaped);
  return out;
}

// The URL of a folder (ending with "/") or of a file in it. libcurl takes a URL path as relative
// to the login folder; "%2F" as its first part makes it absolute.
std::string RemoteUrl(FtpSession& session, const std::string& folder, const std::string& file) {
  CURL* curl = Handle(session);
  std::string url = "ftp://" + session.Host + ":" + std::to_string(session.Port) + "/";
  if (!folder.empty() && folder[0] == '/') url += "%2F";
  std::vector<std::string> parts;
  AddParts(parts, folder);
  for (const std::string& part : parts) url += Escape(curl, part) + "/";
  if (!file.empty()) url += Escape(curl, file);
  return url;
}

// What one operation collects: libcurl's error text and the server's last refusal.
struct Operation {
  char curlError[CURL_ERROR_SIZE] = {};
  std::string refusal;
  FILE* file = nullptr;
  const FtpProgress* progress = nullptr;
  std::atomic<int64_t>* received = nullptr;
  const std::atomic<int32_t>* cancel = nullptr;
  const std::atomic<int32_t>* stop = nullptr;  // the session's owner's stop
  int64_t shownKilobytes = -1;
  bool cancelled = false;
  bool quoteFailed = false;  // a QUOTE or POSTQUOTE command was refused
};

// Server replies: the final line of each. A refusal (4xx or 5xx) is kept until a later reply
// accepts something, so that a refusal libcurl recovered from (EPSV, then PASV) is not taken for
// the cause of a later failure.
size_t KeepReply(char* data, size_t size, size_t count, void* user) {
  auto* op = static_cast<Operation*>(user);
  const size_t n = size * count;
  const auto digit = [&](size_t i) { return data[i] >= '0' && data[i] <= '9'; };
  // "230-" opens a reply of several lines; only its last line ("230 ") counts.
  if (n < 4 || !digit(0) || !digit(1) || !digit(2) || data[3] == '-') return n;
  if (data[0] == '4' || data[0] == '5') {
    std::string line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    op->refusal = line;
  } else {
    op->refusal.clear();
  }
  return n;
}

size_t WriteFile(char* data, size_t size, size_t count, void* user) {
  return std::fwrite(data, size, count, static_cast<Operation*>(user)->file) * size;
}

size_t ReadFile(char* data, size_t size, size_t count, void* user) {
  return std::fread(data, size, count, static_cast<Operation*>(user)->file) * size;
}

int Progress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t) {
  auto* op = static_cast<Operation*>(user);
  if (op->received != nullptr) op->received->store(static_cast<int64_t>(downloaded));
  const int64_t kilobytes = static_cast<int64_t>(downloaded) / 1000;
  if (op->progress != nullptr && *op->progress && kilobytes != op->shownKilobytes) {
    op->shownKilobytes = kilobytes;
    (*op->progress)(kilobytes);
  }
  if ((op->cancel != nullptr && op->cancel->load() != 0) || (op->stop != nullptr && op->stop->load() != 0) ||
      ProgramClosing.load() != 0) {
    op->cancelled = true;
    return 1;
  }
  return 0;
}

// Sets up the handle for one operation on `url` with the session's login and TLS choice; a
// `transfer` (a download or upload) may last longer than a command.
void Prepare(FtpSession& session, Operation& op, const std::string& url, bool transfer = false) {
  CURL* curl = Handle(session);
  curl_easy_reset(curl);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, op.curlError);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_USERNAME, session.User.c_str());
  curl_easy_setopt(curl, CURLOPT_PASSWORD, session.Password.c_str());
  if (!session.Account.empty()) curl_easy_setopt(curl, CURLOPT_FTP_ACCOUNT, session.Account.c_str());
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  // A server that trickles (a byte just often enough for the low-speed limit) still ends here.
  const int32_t limit = session.TimeLimit > 0 ? session.TimeLimit : transfer ? kFtpTransferSeconds : kFtpCommandSeconds;
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(limit));
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, KeepReply);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &op);
  // Progress, and a stop by the caller's flag, the session's or the program's exit.
  if (op.cancel == nullptr) op.cancel = session.Cancel;
  op.stop = session.Stop;
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, Progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &op);
  if (session.Passive == 0) curl_easy_setopt(curl, CURLOPT_FTPPORT, "-");
  if (session.UseTls != 0) {
    curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    ApplyTlsTrust(curl);
  }
}

// Runs the transfer through the session's multi handle, which keeps the connection between
// operations. The wait for socket activity is capped at 50 ms: libcurl 7.88 can miss the
// server's answer to EPSV or PASV on a reused connection and would then sleep a whole second
// before it opens the data connection.
CURLcode Transfer(FtpSession& session) {
  CURL* curl = Handle(session);
  auto* multi = static_cast<CURLM*>(session.Multi);
  if (curl_multi_add_handle(multi, curl) != CURLM_OK) return CURLE_FAILED_INIT;
  CURLcode code = CURLE_OK;
  int running = 1;
  while (running != 0) {
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      code = CURLE_FAILED_INIT;
      break;
    }
    if (running != 0 && curl_multi_poll(multi, nullptr, 0, 50, nullptr) != CURLM_OK) {
      code = CURLE_FAILED_INIT;
      break;
    }
  }
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == curl) code = message->data.result;
  }
  curl_multi_remove_handle(multi, curl);
  return code;
}

// Runs the prepared operation: 0, or 1 with the session's error text set.
int Perform(FtpSession& session, Operation& op) {
  CURL* curl = Handle(session);
  const CURLcode code = Transfer(session);
  // The handle keeps no pointer into this operation.
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, nullptr);
  curl_easy_setopt(curl, CURLOPT_PASSWORD, nullptr);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 1L);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, nullptr);
  if (code == CURLE_OK) return 0;
  op.quoteFailed = code == CURLE_QUOTE_ERROR;
  session.ErrorText = op.cancelled ? "The operation was cancelled." : CurlFailureText(code, op.curlError);
  // The server's refusal is the cause when it was its last word, unless the operation ran out of
  // time or was stopped after it.
  if (!op.refusal.empty() && code != CURLE_OPERATION_TIMEDOUT && code != CURLE_ABORTED_BY_CALLBACK)
    session.ErrorText += "\n" + op.refusal;
  return 1;
}

// Sends commands one after another in the current remote folder; the first refused ends the
// list. 0 when all were accepted, 1 otherwise (the error text names the refusal).
int Commands(FtpSession& session, const std::vector<std::string>& commands) {
  curl_slist* list = nullptr;
  for (const std::string& command : commands) list = curl_slist_append(list, command.c_str());
  Operation op;
  Prepare(session, op, RemoteUrl(session, session.RemoteDir, ""));
  CURL* curl = Handle(session);
  curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  // After the folder change that the URL brings, so the names are those of the current folder.
  curl_easy_setopt(curl, CURLOPT_POSTQUOTE, list);
  const int result = Perform(session, op);
  curl_easy_setopt(curl, CURLOPT_POSTQUOTE, nullptr);
  curl_slist_free_all(list);
  return result;
}

bool Connected(FtpSession& session) {
  if (session.Curl != nullptr && session.Multi != nullptr) return true;
  session.ErrorText = "Not connected.";
  return false;
}

int Download(FtpSession& session, const std::string& localPath, const std::string& remoteName,
             const FtpProgress* progress, std::atomic<int64_t>* received,
             const std::atomic<int32_t>* cancel) {
  if (!Connected(session)) return 1;
  // The download goes to a file beside the target, which replaces the target only when whole.
  const std::string partial = localPath + ".part";
  Operation op;
  op.file = std::fopen(partial.c_str(), "wb");
  if (op.file == nullptr) {
    session.ErrorText = "Unable to create file " + partial;
    return 1;
  }
  op.progress = progress;
  op.received = received;
  op.cancel = cancel;
  if (received != nullptr) received->store(0);
  Prepare(session, op, RemoteUrl(session, session.RemoteDir, remoteName), true);
  CURL* curl = Handle(session);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteFile);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &op);
  int result = Perform(session, op);
  const bool closed = std::fclose(op.file) == 0;
  if (result == 0 && !closed) {
    session.ErrorText = "Unable to write to file " + localPath;
    result = 1;
  }
  std::error_code ignored;
  if (result == 0) {
    curl_off_t bytes = 0;
    curl_easy_getinfo(curl, CURLINFO_SIZE_DOWNLOAD_T, &bytes);
    if (received != nullptr) received->store(static_cast<int64_t>(bytes));
    if (progress != nullptr && *progress && bytes / 1000 != op.shownKilobytes) (*progress)(bytes / 1000);
    std::filesystem::rename(partial, localPath, ignored);
    if (ignored) {
      session.ErrorText = "Unable to write to file " + localPath;
      std::filesystem::remove(partial, ignored);
      return 1;
    }
    return 0;
  }
  std::filesystem::remove(partial, ignored);
  // A cancel is not a failure.
  return op.cancelled ? 0 : 1;
}

}  // namespace

void FtpSessionInit(FtpSession& session) {
  FtpSessionDisconnect(session);
  session = FtpSession{};
}

int FtpSessionConnect(FtpSession& session, const std::string& host, const std::string& user,
                      const std::string& password, const std::string& account, int32_t port) {
  session.ErrorText.clear();
  FtpSessionDisconnect(session);
  if (!StartCurl() || (session.Curl = curl_easy_init()) == nullptr ||
      (session.Multi = curl_multi_init()) == nullptr) {
    session.ErrorText = "The FTP library could not start.";
    return 1;
  }
  session.Host = host;
  session.User = user;
  WipeSecret(session.Password);
  session.Password = password;
  session.Account = account;
  session.Port = port >= 1 && port <= 65535 ? port : 21;
  session.RemoteDir.clear();
  // Log in and stay: later operations reuse the connection.
  Operation op;
  Prepare(session, op, RemoteUrl(session, "", ""));
  curl_easy_setopt(Handle(session), CURLOPT_NOBODY, 1L);
  return Perform(session, op);
}

int FtpSessionChangeDir(FtpSession& session, const std::string& folder) {
  if (!Connected(session)) return 1;
  const std::string target = JoinFolder(session.RemoteDir, folder);
  Operation op;
  Prepare(session, op, RemoteUrl(session, target, ""));
  curl_easy_setopt(Handle(session), CURLOPT_NOBODY, 1L);
  if (Perform(session, op) != 0) return 1;
  session.RemoteDir = target;
  return 0;
}

int FtpSessionSetOption(FtpSession& session, int32_t option) {
  session.Passive = option != 0 ? 1 : 0;
  return 0;
}

int FtpSessionGetFile(FtpSession& session, const std::string& localPath, const std::string& remoteName) {
  return Download(session, localPath, remoteName, nullptr, nullptr, nullptr);
}

int FtpSessionGetFileWithProgress(FtpSession& session, const std::string& localPath,
                                  const std::string& remoteName, const FtpProgress& progress,
                                  std::atomic<int64_t>* received, const std::atomic<int32_t>* cancel) {
  return Download(session, localPath, remoteName, &progress, received, cancel);
}

int FtpSessionPutFile(FtpSession& session, const std::string& localPath, const std::string& remoteName) {
  if (!Connected(session)) return 1;
  Operation op;
  op.file = std::fopen(localPath.c_str(), "rb");
  if (op.file == nullptr) {
    session.ErrorText = "Unable to open file " + localPath;
    return 1;
  }
  // The file goes up under a name of its own and takes the remote name only once it arrived
  // whole: a transfer cut off leaves the file that was there before.
  const std::string partial = remoteName + ".part";
  curl_slist* rename = curl_slist_append(nullptr, ("RNFR " + partial).c_str());
  rename = curl_slist_append(rename, ("RNTO " + remoteName).c_str());
  std::error_code ignored;
  const auto size = std::filesystem::file_size(localPath, ignored);
  Prepare(session, op, RemoteUrl(session, session.RemoteDir, partial), true);
  CURL* curl = Handle(session);
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadFile);
  curl_easy_setopt(curl, CURLOPT_READDATA, &op);
  curl_easy_setopt(curl, CURLOPT_POSTQUOTE, rename);
  if (!ignored) curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
  const int result = Perform(session, op);
  const bool renameRefused = result != 0 && op.quoteFailed;
  curl_easy_setopt(curl, CURLOPT_POSTQUOTE, nullptr);
  curl_slist_free_all(rename);
  std::fclose(op.file);
  if (!renameRefused) return result;

  // Some servers rename onto no existing file. The old file is moved aside, never deleted before
  // the new one has its name, and put back when the new one cannot take it.
  const std::string refused = session.ErrorText;
  const std::string aside = remoteName + ".old";
  // A copy an earlier upload could not delete would refuse the move on such a server: while the
  // old file is there, that copy is stale.
  (void)Commands(session, {"DELE " + aside});
  if (Commands(session, {"RNFR " + remoteName, "RNTO " + aside}) != 0) {
    // No old file to move, or no renaming allowed at all: the old file stays as it was.
    (void)Commands(session, {"DELE " + partial});
    session.ErrorText = refused;
    return 1;
  }
  if (Commands(session, {"RNFR " + partial, "RNTO " + remoteName}) == 0) {
    // Best effort: a copy left behind is deleted by the next upload.
    (void)Commands(session, {"DELE " + aside});
    session.ErrorText.clear();
    return 0;
  }
  std::string failed = session.ErrorText;
  if (Commands(session, {"RNFR " + aside, "RNTO " + remoteName}) != 0) {
    failed += "\nThe old file could not be put back: it is kept as " + aside + ".";
  }
  (void)Commands(session, {"DELE " + partial});
  session.ErrorText = failed;
  return 1;
}

int FtpSessionDisconnect(FtpSession& session) {
  // The multi handle holds the connection: closing it logs out.
  if (session.Multi != nullptr) curl_multi_cleanup(static_cast<CURLM*>(session.Multi));
  if (session.Curl != nullptr) curl_easy_cleanup(Handle(session));
  session.Multi = nullptr;
  session.Curl = nullptr;
  WipeSecret(session.Password);
  return 0;
}

std::string FtpSessionLastError(const FtpSession& session) {
  std::string text = session.ErrorText.substr(0, kErrorTextLimit);
  std::erase(text, '\r');
  std::string last;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    if (!line.empty()) last = line.substr(0, kErrorLineLimit);
    start = end + 1;
  }
  return last;
}

}  // namespace mv
