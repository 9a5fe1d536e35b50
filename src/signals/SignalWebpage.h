// The web page of a day's signals: the report of the setup's signal file for the date between
// the web-page header and footer (SignalDocuments.h), written to the setup's local file and/or
// uploaded by FTP to its remote path, as the setup asks.
//
// The document goes through a temporary file of the installation's temp folder, removed on
// every path. The local copy is written only to a full path naming an .htm or .html file; it
// replaces that file whole through a temporary file beside it, so a link of that name is
// replaced, never written through. The upload reads the upload settings (104 to 108) when it
// runs; the password is decrypted into memory only for the connection, which uses explicit TLS
// for commands and data when the host is written "ftps://name" (server certificates are
// verified, and the upload fails rather than going on in clear). An upload that fails after the
// connection is logged and also becomes the message, so no caller takes it for a success.
//
// The caller holds SignalUploadMutex while it runs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "signals/SignalDistribution.h"

namespace mv {

struct StatusRequest;

constexpr const char* kWebpageTempFileFailedText = "Unable to create temporary webpage file.";
constexpr const char* kRemoteFileNameMissingText =
    "Error: No filename specified for remote location.  See the Signal Setups, Website tab to verify your settings.";
constexpr const char* kUploadFailedText = "Error uploading file to website: %s";
constexpr const char* kLocalPathRefusedText =
    "The local webpage path must be a full path to an .htm or .html file: %s";
constexpr const char* kLocalWriteFailedText = "Unable to write the webpage to the local directory: %s";
// Event flags of the upload's events.
constexpr int32_t kSignalUploadEvent = 8;
constexpr int32_t kSignalUploadErrorEvent = 2;

// Builds the page of the request and publishes it: "" when every asked copy was written, else
// the failures' texts, one a line. `status`, when given, is the Status dialog whose first line
// shows each step.
std::string RunSignalWebpage(const SignalWebpageRequest& request, StatusRequest* status);

// The remote path of a setup: backslashes become slashes; the file is the part after the last
// slash without trailing blanks, the folder the part up to and including it ("" without one).
struct SignalRemotePath {
  std::string folder;
  std::string file;
};
SignalRemotePath SplitSignalRemotePath(std::string_view ftpPath);

// The upload host of setting 104: "ftps://name" asks for TLS, "ftp://name" and a bare name do
// not; a trailing slash and blanks around go.
struct SignalUploadHost {
  std::string host;
  bool tls = false;
};
SignalUploadHost ParseSignalUploadHost(std::string_view setting);

// The local page's path as stored ("~/" stands for the home folder): true with the full path
// when it names an .htm or .html file (letter case ignored) by a full path, without control
// characters.
bool ResolveSignalLocalPath(std::string_view stored, std::string& path);

}  // namespace mv
