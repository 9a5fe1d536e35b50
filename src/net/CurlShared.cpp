/*
 * Keeps the libcurl state shared by the clients: a global start run once, and a trust file path
 * that a mutex guards so SetTlsTrustFile and ApplyTlsTrust may run on different threads.
 */
#include "net/CurlShared.h"

#include <mutex>

namespace mv {

namespace {

std::mutex trustMutex;
std::string trustFile;

}  // namespace

bool StartCurl() {
  // The static is initialised once, so later calls return the first result and a failed start is
  // never retried.
  static const bool started = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return started;
}

void ApplyTlsTrust(CURL* curl) {
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  std::lock_guard<std::mutex> hold(trustMutex);
  if (!trustFile.empty()) {
    // CURLOPT_CAINFO copies the text.
    curl_easy_setopt(curl, CURLOPT_CAINFO, trustFile.c_str());
    // Clearing the directory leaves the file as the only source of trusted certificates.
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
  }
}

void SetTlsTrustFile(const std::string& path) {
  std::lock_guard<std::mutex> hold(trustMutex);
  trustFile = path;
}

std::string CurlFailureText(CURLcode code, const char* buffer) {
  if (code == CURLE_RECV_ERROR || code == CURLE_SEND_ERROR || code == CURLE_GOT_NOTHING) {
    return "Connection closed by remote host.";
  }
  if (buffer != nullptr && buffer[0] != '\0') return buffer;
  return curl_easy_strerror(code);
}

}  // namespace mv
