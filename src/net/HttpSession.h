// The program's HTTP client over libcurl: one session per piece of work and thread, with a text
// request (the body as text) and a file request (the body through a local file, read back the
// way a text-mode read does, CR LF becoming LF). Results follow the program's convention: 0 for
// success, 1 for failure with the failure's text in the caller's buffer; libcurl's own texts never
// reach the caller.
//
// Only http and https are fetched, also across redirects; certificates and host names are always
// verified. Every request is bounded by a connect time-out and a transfer time-out, and ends early
// when the session's stop flag or ProgramClosing is set. With option 1 the system's proxy
// settings (http_proxy, https_proxy, no_proxy) apply; with option 0 every request goes direct.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace mv {

constexpr const char* kHttpNotInitialized = "Failed to initialize the HTTP component.";
constexpr const char* kHttpConnectionError = "Connection error.";
constexpr const char* kHttpCallError = "Error calling the HTTP component.";
constexpr const char* kHttpFileNotFound = "The necessary file was not found on the server.";

// The largest body a text request takes over; a longer one fails with kHttpFileNotFound.
constexpr int64_t kHttpTextLimit = 64 * 1024 * 1024;

struct HttpSession {
  void* Curl = nullptr;           // the libcurl handle while open
  int32_t UseSystemProxy = 0;     // 1: the system's proxy settings apply
  int32_t ConnectSeconds = 10;    // a connection not made in this time fails
  int32_t TransferSeconds = 30;   // a request not finished in this time fails
  const std::atomic<int32_t>* Stop = nullptr;  // when set non-zero, a running request ends
};

// Opens the session. 0, or 1 when libcurl cannot start (the session stays empty).
[[nodiscard]] int HttpSessionOpen(HttpSession& session);
// 1: use the system's proxy settings; 0: never a proxy. Other values, or an empty session,
// change nothing.
void HttpSessionSetOption(HttpSession& session, int32_t value);
// Bounds for the following requests, in seconds (values below 1 keep the current ones).
void HttpSessionSetTimeouts(HttpSession& session, int32_t connectSeconds, int32_t transferSeconds);
// Fetches the URL's body as text. 0 with the body (never empty); 1 with kHttpNotInitialized
// (empty session), kHttpConnectionError (no answer, an HTTP error status, a time-out, a stop or
// an empty body) or kHttpFileNotFound (a body too long to take over); the text is then empty.
int HttpSessionGetText(HttpSession& session, const std::string& url, std::string* text, std::string* error);
// Fetches the URL's body into `localPath` and reads it back with CR LF turned into LF; the file
// is deleted before the request and afterwards, on success and on failure. 0 with the text;
// 1 when no whole body arrived (nothing is read from a partial one): the error text is then
// kHttpNotInitialized for an empty session, kHttpCallError for a URL that cannot be requested,
// and empty otherwise, for the caller to supply its own.
[[nodiscard]] int HttpSessionGetToMemory(HttpSession& session, const std::string& url,
                                         const std::string& localPath, std::string* text, std::string* error);
// Releases the handle; closing an empty session does nothing.
void HttpSessionClose(HttpSession& session);

}  // namespace mv
