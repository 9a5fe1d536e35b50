// Files, folders and starting other programs.
//
// OpenFileShared is the program's one way to open data files that other threads or other
// programs may hold. The share mode is carried by open-file-description locks (F_OFD_SETLK),
// which conflict between two opens even inside one process: a reader that lets others read
// takes a shared lock, a writer (or anyone denying all) an exclusive one. Files opened for
// writing are opened without truncation, locked, and only then truncated, so a writer never
// destroys a file that someone else is reading. A competing opener waits through the retries
// (21 tries, 500 ms apart) instead of failing at once. The locks are advisory: programs that
// do not take them are not stopped.
//
// Other programs are always started with an argument vector, never through a shell.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace mv {

// ---- Opening files with a share mode ----

enum class ShareMode {
  DenyNone,   // no lock at all
  DenyWrite,  // others may read but not write (readers)
  DenyAll,    // no other reader or writer (writers, appenders)
};

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
// An open stream; closing it releases its lock.
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// An open file descriptor, closed with the object; closing it releases its lock.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.Release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { Reset(); }

  explicit operator bool() const { return fd_ >= 0; }
  int Get() const { return fd_; }
  // Gives up ownership: the caller closes the descriptor.
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the descriptor held (keeping errno) and takes `fd`.
  void Reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Opens a file with a C mode ("r", "r+", "w", "a", "rb", "wb", "r+b" ...) and a share mode.
// A mode beginning with "r" on a missing file gives null at once; "r+" on a missing file
// first creates it empty. When the file is held against us by another open, the open is
// retried every 500 ms, 20 more times; other failures (no such folder, no permission) give
// null at once, since waiting cannot cure them. errno tells why the result is null.
FilePtr OpenFileShared(const std::string& path, const char* mode, ShareMode share);
// OpenFileShared without a stream around the descriptor, for readers that take a whole file
// with one read. Empty when the open failed; errno tells why.
FileDescriptor OpenDescriptorShared(const std::string& path, const char* mode, ShareMode share);

// Creates "<folder><prefix><i><extension>" for the first i from 1 to 999 whose name is free and
// returns it opened for writing (held exclusively), with its path. The file is always new: a
// name already taken, by a file, a folder or a link, is skipped and never opened. Null when
// none can be created.
FilePtr OpenNumberedTempFile(const std::string& folder, std::string_view prefix, std::string_view extension,
                             std::string* path);

// ---- Staying inside a folder ----
//
// The one confinement check of the program: zip extraction, maintenance scripts and the mount
// table all decide "inside or not" here.

// True when `path` is `root` or lies below it, comparing whole components of the two texts;
// nothing is looked up on disk, so resolve links first where they matter. A trailing "/" of
// the root is ignored; the root "/" holds every absolute path.
bool IsPathInside(std::string_view path, std::string_view root);
// Opens the folder `relative` ("a/b/c") below the open folder `rootFd` one level at a time,
// never following a link: a level that is a link or a file fails (ELOOP or ENOTDIR), and ".."
// fails (EINVAL), so what opens always lies inside the root. With `create` each missing level
// is made before it is opened. The folder's descriptor (close-on-exec), or -1 with errno.
int OpenFolderInside(int rootFd, std::string_view relative, bool create);
// The same below a root folder given by its path; the root itself may be reached through links.
int OpenFolderInside(const std::string& root, std::string_view relative, bool create);
// Creates a new file in an open folder (AT_FDCWD: the current folder, or an absolute name) for
// writing: never an existing name and never through a link (O_CREAT | O_EXCL | O_NOFOLLOW).
// The descriptor, or -1 with errno (EEXIST when taken).
int CreateNewFileAt(int folderFd, const std::string& name, mode_t mode);

// ---- Folder listings ----

enum FileFindFilter : int32_t {
  FIND_FILES = 0,             // files only
  FIND_FOLDERS = 1,           // folders only, "." and ".." included
  FIND_FOLDERS_NO_DOTS = 2,   // folders other than "." and ".."
};

// A folder listing in progress and its current entry. Start with FileFindFirst, advance with
// FileFindNext, end with FileFindClose.
struct FileFind {
  int32_t filter = FIND_FILES;
  // Current entry.
  std::string name;
  bool isFolder = false;
  int64_t size = 0;
  std::time_t writeTime = 0;

  FileFind() = default;
  FileFind(const FileFind&) = delete;
  FileFind& operator=(const FileFind&) = delete;
  ~FileFind();

  // Listing state.
  void* handle = nullptr;  // DIR*
  std::string folder;
  std::string pattern;
};

// The pattern is a folder and a wildcard ("*" and "?", matched without regard to case;
// "*.*" means every name). 0 when an entry passing the filter was found, 1 when none.
int FileFindFirst(const std::string& pattern, FileFind& find, int32_t filter);
// 0 and the next entry that passes the filter; 1 when there is none (or no listing started).
int FileFindNext(FileFind& find);
// Ends the listing when it was started; 0.
int FileFindClose(FileFind& find);

// ---- Folders and file facts ----

// Creates every missing folder of an absolute path. 1 when the path is not absolute or a
// folder cannot be created (or a file stands in its way), else 0.
[[nodiscard]] int CreateFolderPath(const std::string& path);

// Why a folder cannot be used: the errno of the first step that failed and the path it failed
// on (the folder itself or a folder of its path). `error` 0: the folder is usable.
struct FolderProblem {
  int error = 0;
  std::string path;
};
// Makes the folder when it is missing (as CreateFolderPath) and checks that a file can be made,
// written, read back and removed in it and that it can be listed. Takes no time worth waiting
// for, and retries nothing: a folder that fails here does not mend by itself.
FolderProblem CheckFolderUsable(const std::string& folder);
// The cause of a problem in words, one sentence: a file where a folder must be, permission
// denied, a read-only file system, a full disk, a link to nothing, else the system's own text.
std::string FolderProblemCause(const FolderProblem& problem);
// True when a file or folder of that name exists.
bool PathExists(const std::string& path);

// Makes every file and folder the process creates from now on private to its user (files 0600,
// folders 0700), whatever mode the creating call asks for: the data folder holds the logon
// users, backups and logs. Programs call it first thing in main.
void MakeCreatedFilesPrivate();
// The size in bytes; 0 when the file cannot be opened.
int64_t GetFileSizeByName(const std::string& path);
// With onlyWhenMissing set and an existing target: 0, nothing copied; the target is then
// created new, so a link of its name is never written through. Otherwise copies the source
// (opened for reading, others may read) to the target (opened exclusively): 1 when every byte
// was copied, 0 when either file could not be opened or the copy failed.
[[nodiscard]] int CopyFileBytes(const std::string& source, const std::string& target, int onlyWhenMissing);
// Replaces the target with a copy of the source: the bytes go to a new temporary file beside
// the target, which is then renamed over it, so the target is either the old file or the whole
// new one, and a link at the target's name is replaced, never written through. 0 when done,
// 1 when the source could not be read or the copy failed (the target is then unchanged).
[[nodiscard]] int ReplaceWithCopy(const std::string& source, const std::string& target);
// 0 when the OneClick trade file exists and its size is not 100 + n x 612 bytes; 1 otherwise
// (also when it cannot be opened: the caller's own open then fails).
int IsTradeFileSizeValid(const std::string& path);

struct FileTimes {
  std::timespec creation{};  // birth time where the file system records it, else the change time
  std::timespec lastAccess{};
  std::timespec lastWrite{};
};
// The three times of a file; all zero when it cannot be opened. Always 0.
int GetFileTimes(const std::string& path, FileTimes& times);

// ---- Starting programs ----

// Splits a stored command line into arguments: blanks separate, double quotes group (and are
// removed), nothing else is interpreted.
std::vector<std::string> SplitCommandLine(std::string_view text);
// Starts a program (looked up on PATH) with the given argument vector, without waiting; the
// child is reaped in the background. 0 when it started, 1 when it could not be started.
[[nodiscard]] int StartProgram(const std::vector<std::string>& argv);
// Lets a started child process run on by itself; it is collected in the background when it
// ends.
void ReapChildInBackground(pid_t pid);
// Opens a document with the desktop's program for it (xdg-open). When xdg-open is missing or
// reports failure, the user's text editor ($VISUAL, else $EDITOR) is started with the path.
// When neither starts, a box (kNoProgramTitle) says so and where the file is, so that the user
// can open it by hand; that happens later, on a thread of its own, when xdg-open ran and found
// no program. 0 when a program was started or xdg-open is trying, 1 when none could be.
[[nodiscard]] int OpenDocument(const std::string& path);
constexpr const char* kNoProgramTitle = "File Not Opened";
// Followed by the path.
constexpr const char* kNoProgramText = "No program could be started to open this file. It is saved at:\n\n";
// Starts a program with its parameters (split as by SplitCommandLine), without waiting.
// There is no elevation here: the program runs with the caller's own rights, and a program
// that needs more must say so itself. 1 when the start failed, else 0.
[[nodiscard]] int RunElevated(const std::string& program, const std::string& parameters);

// ---- Network file systems ----

// The mount point (without a trailing "/", "/" for the root) under which an absolute path
// lies, by the longest matching mount of a /proc/self/mountinfo text, and its file system
// type. Empty when nothing matches. The file system itself is not touched.
std::string FindMountPoint(const std::string& path, std::string_view mountinfo, std::string* fsType);
// True for the types of network file systems (NFS, SMB/CIFS, sshfs and the like).
bool IsNetworkFileSystemType(std::string_view type);
// When the path lies on a network file system that is not in `seen` yet, adds its mount point
// to `seen` (sorted, once) and waits for it to answer: its root folder is listed once a
// second until that works, giving up after the 16th failure or as soon as JobStopRequested is
// set. The first failure logs "Retrying import from network drive for MetaStock import: %s"
// (flags 1). Always 0.
int WaitForNetworkDrive(const std::string& path, std::vector<std::string>& seen);
// The same with a given mount table (for tests).
int WaitForNetworkDriveIn(const std::string& path, std::vector<std::string>& seen, std::string_view mountinfo);

// ---- Registry and dial-up answers ----

// There is no registry of file types: always empty (documents are opened with xdg-open).
std::string GetOpenCommandForExtension(std::string_view extension);
// There is no registry classes root to protect: always 1 (writes are possible).
int TestClassesRootWrite();
// There is no dial-up phone book: every entry is missing (1).
int IsDialupEntryMissing(std::string_view name);

}  // namespace mv
