// The program's FTP client over libcurl: connect (on the port the caller gives), change the
// remote folder, download (plainly, or with progress, byte count and cancel), upload, read the
// last error as one line, disconnect. One session serves one connection at a time and belongs to
// the thread that connected it.
//
// With UseTls set before connecting, the session demands explicit TLS (AUTH TLS) for the
// commands and the data, and fails rather than going on in clear; server certificates are always
// verified. The password lives in the session only while it is connected and never reaches a log.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace mv {

struct FtpSession {
  void* Curl = nullptr;   // the libcurl handle between a connect and the disconnect
  void* Multi = nullptr;  // the libcurl multi handle that keeps the connection
  std::string Host;
  std::string User;
  std::string Password;
  std::string Account;
  int32_t Port = 21;
  std::string RemoteDir;  // the current remote folder ("" = the login folder; "/" starts an absolute one)
  int32_t Passive = 1;    // 1: passive data connections (the default), 0: active ones
  int32_t UseTls = 0;     // set before connecting: explicit TLS for commands and data
  // Seconds one operation (a connect, a folder change, a transfer) may last in all, however the
  // server trickles; 0: kFtpCommandSeconds for a connect or folder change, kFtpTransferSeconds
  // for a transfer.
  int32_t TimeLimit = 0;
  // When given, a non-zero value stops whatever operation runs at once, as ProgramClosing does:
  // a download then ends as cancelled (0), any other operation fails.
  const std::atomic<int32_t>* Cancel = nullptr;
  // When given, a second flag that stops an operation as Cancel does: the owner's stop (a thread
  // the program's end joins) beside the user's Cancel.
  const std::atomic<int32_t>* Stop = nullptr;
  std::string ErrorText;  // the last failure: libcurl's text, then the server's refusal if any
};

// The bounds of one operation when the session sets none.
constexpr int32_t kFtpCommandSeconds = 120;
constexpr int32_t kFtpTransferSeconds = 3600;

// Whole kilobytes (bytes / 1,000) received so far.
using FtpProgress = std::function<void(int64_t kilobytes)>;

// An empty session; set UseTls after it, before connecting.
void FtpSessionInit(FtpSession& session);
// Logs in to `host` on `port` (21 when outside 1 to 65535) with the user name, the password and,
// when not empty, the account (sent when the server asks for one). 0 when logged in, 1
// otherwise; after a failure the error text says why and FtpSessionDisconnect releases the rest.
[[nodiscard]] int FtpSessionConnect(FtpSession& session, const std::string& host, const std::string& user,
                                    const std::string& password, const std::string& account, int32_t port);
// Changes to a remote folder (relative to the current one, or absolute when it starts with
// "/"). 0 when the server changed to it, 1 otherwise (the current folder stays).
[[nodiscard]] int FtpSessionChangeDir(FtpSession& session, const std::string& folder);
// The data connection mode: non-zero passive (the default), 0 active. Returns 0.
int FtpSessionSetOption(FtpSession& session, int32_t option);
// Downloads a file of the current remote folder to `localPath`, byte for byte. 0 for success,
// 1 otherwise. The file appears only when it arrived whole; an older file of that name stays
// until then.
int FtpSessionGetFile(FtpSession& session, const std::string& localPath, const std::string& remoteName);
// The same with progress: `received` (when given) follows the bytes that arrived and `progress`
// (when given) gets the whole kilobytes each time they change; the download stops when `cancel`
// or ProgramClosing is set. 0 for success or a cancel (the caller tells them apart by its flag),
// 1 for a failure.
int FtpSessionGetFileWithProgress(FtpSession& session, const std::string& localPath,
                                  const std::string& remoteName, const FtpProgress& progress,
                                  std::atomic<int64_t>* received, const std::atomic<int32_t>* cancel);
// Uploads `localPath` under `remoteName` into the current remote folder: to `remoteName` + ".part",
// renamed to `remoteName` once whole. When the server refuses to rename onto the old file, the
// old file is first renamed aside to `remoteName` + ".old" and deleted only once the new one took
// its name; should that fail, it is put back. The old file is never deleted while no new one has
// its name: a transfer or a rename that fails leaves it as it was (after a refused rename the
// ".part" is removed).
// 0 for success, 1 otherwise (the error text names the server's refusal of the rename).
int FtpSessionPutFile(FtpSession& session, const std::string& localPath, const std::string& remoteName);
// Logs out, releases the connection and forgets the password. Returns 0.
int FtpSessionDisconnect(FtpSession& session);
// The last non-empty line of the last error text (the refusal of the command that failed, or why
// the operation ended: its time limit, the link closed by the server), carriage returns removed,
// trailing blanks removed, at most 259 characters ("" when there was no error).
std::string FtpSessionLastError(const FtpSession& session);

}  // namespace mv
