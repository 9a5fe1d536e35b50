/*
 * Runs HTTP GETs over libcurl for the session functions declared in the header. Perform resets the
 * session's one handle, sets up a single request and runs it. Collect sends the body either into a
 * string or into a file, and Watch aborts the transfer once the stop flag or ProgramClosing is
 * set. The public functions turn libcurl's outcome into the program's fixed error texts.
 * HttpSessionGetToMemory writes the body to disk, reads it back with CR LF turned into LF, and
 * always deletes the file.
 */
#include "net/HttpSession.h"

#include <curl/curl.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/AppState.h"
#include "net/CurlShared.h"

namespace mv {

namespace {

// A request that would need a sixth redirect fails instead of following it.
constexpr long kMaxRedirects = 5;

CURL* Handle(HttpSession& session) { return static_cast<CURL*>(session.Curl); }

// What one request collects.
struct Request {
  std::string* body = nullptr;  // the text request's body
  FILE* file = nullptr;         // or the file request's file
  bool tooLong = false;
  bool writeFailed = false;
  const std::atomic<int32_t>* stop = nullptr;
};

// Returning anything other than n makes libcurl abort the transfer. Example: a text body at
// kHttpTextLimit minus 10 bytes that receives a 16-byte chunk sets tooLong and returns 0.
size_t Collect(char* data, size_t size, size_t count, void* user) {
  auto* request = static_cast<Request*>(user);
  const size_t n = size * count;
  if (request->file != nullptr) {
    if (std::fwrite(data, 1, n, request->file) != n) {
      request->writeFailed = true;
      return 0;
    }
    return n;
  }
  if (static_cast<int64_t>(request->body->size() + n) > kHttpTextLimit) {
    request->tooLong = true;
    return 0;
  }
  request->body->append(data, n);
  return n;
}

// A non-zero return aborts the transfer. A stop therefore takes effect at libcurl's next progress
// call, not at once.
int Watch(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* request = static_cast<Request*>(user);
  if (request->stop != nullptr && request->stop->load() != 0) return 1;
  return ProgramClosing.load() != 0 ? 1 : 0;
}

// Runs one GET on the session's handle; true when a whole body with a success status arrived.
// `refused` tells a URL that could not be requested at all.
bool Perform(HttpSession& session, const std::string& url, Request& request, bool* refused) {
  CURL* curl = Handle(session);
  // Clears the options of the previous request, including the write data that still points at that
  // request's Request, before this one is configured.
  curl_easy_reset(curl);
  *refused = false;
  // A URL that cannot even be set counts as refused, like a malformed one.
  if (curl_easy_setopt(curl, CURLOPT_URL, url.c_str()) != CURLE_OK) {
    *refused = true;
    return false;
  }
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(session.ConnectSeconds));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(session.TransferSeconds));
  // Statuses of 400 and above fail the request, so an error page is never taken as the body.
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  // An empty string accepts every encoding libcurl supports and hands over the decoded body.
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  if (session.UseSystemProxy == 0) curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  ApplyTlsTrust(curl);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &request);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, Watch);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &request);
  request.stop = session.Stop;
  const CURLcode code = curl_easy_perform(curl);
  // Only a malformed URL or a scheme other than http and https is marked refused; other failures
  // leave it false.
  if (code == CURLE_URL_MALFORMAT || code == CURLE_UNSUPPORTED_PROTOCOL) *refused = true;
  return code == CURLE_OK;
}

void RemoveFile(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

}  // namespace

int HttpSessionOpen(HttpSession& session) {
  // Closing first releases any handle left by an earlier open, so reopening does not leak it.
  HttpSessionClose(session);
  if (!StartCurl()) return 1;
  session.Curl = curl_easy_init();
  return session.Curl != nullptr ? 0 : 1;
}

void HttpSessionSetOption(HttpSession& session, int32_t value) {
  if (session.Curl == nullptr || (value != 0 && value != 1)) return;
  session.UseSystemProxy = value;
}

void HttpSessionSetTimeouts(HttpSession& session, int32_t connectSeconds, int32_t transferSeconds) {
  if (connectSeconds >= 1) session.ConnectSeconds = connectSeconds;
  if (transferSeconds >= 1) session.TransferSeconds = transferSeconds;
}

int HttpSessionGetText(HttpSession& session, const std::string& url, std::string* text, std::string* error) {
  text->clear();
  if (session.Curl == nullptr) {
    *error = kHttpNotInitialized;
    return 1;
  }
  error->clear();
  Request request;
  request.body = text;
  bool refused = false;
  const bool ok = Perform(session, url, request, &refused);
  // Checked before ok, because Collect's abort also makes ok false, and this case needs its own
  // text.
  if (request.tooLong) {
    text->clear();
    *error = kHttpFileNotFound;
    return 1;
  }
  if (!ok || text->empty()) {
    text->clear();
    *error = kHttpConnectionError;
    return 1;
  }
  return 0;
}

int HttpSessionGetToMemory(HttpSession& session, const std::string& url, const std::string& localPath,
                           std::string* text, std::string* error) {
  text->clear();
  if (session.Curl == nullptr) {
    *error = kHttpNotInitialized;
    return 1;
  }
  error->clear();
  // Removed first so that a stale file from an earlier run is never read back as this answer.
  RemoveFile(localPath);
  Request request;
  request.file = std::fopen(localPath.c_str(), "wb");
  if (request.file == nullptr) {
    *error = kHttpCallError;
    return 1;
  }
  bool refused = false;
  const bool ok = Perform(session, url, request, &refused);
  // The close's result counts, because buffered bytes are written at close and that write can
  // fail.
  const bool closed = std::fclose(request.file) == 0;
  // Only a refused URL gets a text; other failures keep the error cleared above.
  if (refused) *error = kHttpCallError;
  if (!ok || !closed || request.writeFailed) {
    // A partial body is never taken for the whole answer.
    RemoveFile(localPath);
    return 1;
  }
  std::ifstream file(localPath, std::ios::binary);
  if (!file) {
    RemoveFile(localPath);
    return 1;
  }
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  file.close();
  RemoveFile(localPath);
  // As a text-mode read: each CR LF pair becomes LF.
  text->reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Only a CR directly followed by LF is dropped: "a\r\nb\r" becomes "a\nb\r".
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    text->push_back(bytes[i]);
  }
  return 0;
}

void HttpSessionClose(HttpSession& session) {
  if (session.Curl != nullptr) curl_easy_cleanup(Handle(session));
  // Nulling the handle makes a second close do nothing and lets the session be opened again.
  session.Curl = nullptr;
}

}  // namespace mv
