// What the mail and FTP clients share of libcurl: its one-time start and the certificates a TLS
// connection trusts.
#pragma once

#include <curl/curl.h>

#include <string>

namespace mv {

// Starts libcurl once for the whole program. False when it could not start.
[[nodiscard]] bool StartCurl();

// Applies the trusted certificates to a handle that may use TLS: the system's store, or the
// file installed by SetTlsTrustFile. Peer and host names are always verified.
void ApplyTlsTrust(CURL* curl);

// Makes TLS connections trust the certificates of a PEM file in place of the system's store
// (an empty path restores the store). Tests trust the certificate of their local servers this
// way.
void SetTlsTrustFile(const std::string& path);

}  // namespace mv
