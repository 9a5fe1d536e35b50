// What the mail and FTP clients share of libcurl: its one-time start, the certificates a TLS
// connection trusts and how a failure is put into words.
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

// The text that tells why a transfer failed with `code`: "Connection closed by remote host." when
// the server ended the link (libcurl's own words there name a meaningless errno), otherwise
// libcurl's error buffer, or the code's general text when the buffer is empty.
std::string CurlFailureText(CURLcode code, const char* buffer);

}  // namespace mv
