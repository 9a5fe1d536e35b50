#include "net/CurlShared.h"

#include <mutex>

namespace mv {

namespace {

std::mutex trustMutex;
std::string trustFile;

}  // namespace

bool StartCurl() {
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
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
  }
}

void SetTlsTrustFile(const std::string& path) {
  std::lock_guard<std::mutex> hold(trustMutex);
  trustFile = path;
}

}  // namespace mv
