#include "core/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "core/EventSink.h"
#include "core/JobControl.h"
#include "core/MessageBox.h"
#include "core/Sleep.h"
#include "core/Strings.h"

extern char** environ;

namespace mv {
namespace {

constexpr int kOpenRetries = 20;
constexpr uint32_t kOpenRetryMs = 500;

struct ParsedMode {
  bool valid = false;
  bool reads = false;
  bool writes = false;
  bool truncate = false;
  int flags = 0;
};

ParsedMode ParseMode(const char* mode) {
  ParsedMode m;
  if (!mode || !*mode) return m;
  bool plus = std::strchr(mode + 1, '+') != nullptr;
  switch (mode[0]) {
    case 'r':
      m.reads = true;
      m.writes = plus;
      m.flags = plus ? O_RDWR : O_RDONLY;
      break;
    case 'w':
      m.writes = true;
      m.reads = plus;
      m.truncate = true;
      m.flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT;
      break;
    case 'a':
      m.writes = true;
      m.reads = plus;
      m.flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
      break;
    default:
      return m;
  }
  m.valid = true;
  return m;
}

// The mode string for fdopen: the same access without anything fdopen does not know.
std::string FdopenMode(const char* mode) {
  std::string s(1, mode[0]);
  if (std::strchr(mode + 1, '+')) s += '+';
  return s;
}

enum class TryResult { Opened, Held, Replaced, Failed };

// One attempt: open without truncation, lock for the share mode, check that the path still
// names the file we locked (a writer may have renamed a new file over it meanwhile), then
// truncate when the mode asks for it. Price files are opened this way thousands of times a
// run, so one fstat serves both the folder check and the check of the path.
TryResult TryOpen(const std::string& path, const ParsedMode& pm, ShareMode share, FileDescriptor& out) {
  short lockType = F_UNLCK;
  if (share == ShareMode::DenyAll || (share == ShareMode::DenyWrite && pm.writes)) {
    lockType = F_WRLCK;
  } else if (share == ShareMode::DenyWrite) {
    lockType = F_RDLCK;
  }
  int flags = pm.flags | O_CLOEXEC;
  int fd = -1;
  bool missing = false;
  if (lockType == F_WRLCK && !pm.writes) {
    // An exclusive lock needs write access; a reader that denies all opens read-write when
    // it may, and otherwise makes do with a shared lock.
    fd = ::open(path.c_str(), (flags & ~O_ACCMODE) | O_RDWR);
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) lockType = F_RDLCK;
    // A file that is not there is not looked for a second time (a writer holding the file it
    // replaces, which is often new, asks that way).
    missing = fd < 0 && errno == ENOENT;
  }
  if (fd < 0 && !missing) fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) {
    // Out of descriptors or a busy file may pass; a missing folder or a refused permission
    // will not.
    int e = errno;
    return (e == EINTR || e == EMFILE || e == ENFILE || e == EBUSY || e == ETXTBSY) ? TryResult::Held
                                                                                     : TryResult::Failed;
  }
  FileDescriptor file(fd);

  if (lockType != F_UNLCK) {
    struct flock fl {};
    fl.l_type = lockType;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
      int e = errno;
      file.Reset();
      errno = e;
      return (e == EAGAIN || e == EACCES || e == EINTR) ? TryResult::Held : TryResult::Failed;
    }
  }
  // A folder opens for reading here, but it is no file: no stream of bytes to read.
  struct stat opened {};
  bool known = ::fstat(fd, &opened) == 0;
  if (known && S_ISDIR(opened.st_mode)) {
    file.Reset();
    errno = EISDIR;
    return TryResult::Failed;
  }
  if (lockType != F_UNLCK) {
    struct stat byPath {};
    if (!known || ::stat(path.c_str(), &byPath) != 0 || opened.st_dev != byPath.st_dev ||
        opened.st_ino != byPath.st_ino) {
      return TryResult::Replaced;
    }
  }
  // A file that is empty already is not cut again: on ext4 cutting a file to nothing makes its
  // next close push the new bytes to disk at once, which a work file removed seconds later
  // never needs.
  if (pm.truncate && (!known || opened.st_size != 0) && ::ftruncate(fd, 0) != 0) {
    int e = errno;
    file.Reset();
    errno = e;
    return TryResult::Failed;
  }
  out = std::move(file);
  return TryResult::Opened;
}

}  // namespace

void MakeCreatedFilesPrivate() { ::umask(077); }

bool PathExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// ---- Opening files with a share mode ----

void FileDescriptor::Reset(int fd) {
  if (fd_ >= 0) {
    int e = errno;
    ::close(fd_);
    errno = e;
  }
  fd_ = fd;
}

FileDescriptor OpenDescriptorShared(const std::string& path, const char* mode, ShareMode share) {
  ParsedMode pm = ParseMode(mode);
  if (!pm.valid) {
    errno = EINVAL;
    return FileDescriptor();
  }
  // A reader's open of a missing file fails by itself with ENOENT.
  if (mode[0] == 'r' && pm.writes && !PathExists(path)) {
    // "r+" on a missing file: create it empty first. Appending never cuts a file that
    // someone else created meanwhile.
    if (!OpenDescriptorShared(path, "a", ShareMode::DenyWrite)) return FileDescriptor();
  }
  FileDescriptor file;
  int replacedRounds = 0;
  for (int attempt = 0;;) {
    switch (TryOpen(path, pm, share, file)) {
      case TryResult::Opened:
        return file;
      case TryResult::Failed:
        return FileDescriptor();
      case TryResult::Replaced:
        // The file was swapped under us: open the new one at once (a bounded number of times).
        if (++replacedRounds < 100) continue;
        [[fallthrough]];
      case TryResult::Held:
        if (attempt++ >= kOpenRetries) {
          errno = EAGAIN;
          return FileDescriptor();
        }
        SleepMs(kOpenRetryMs);
        break;
    }
  }
}

FilePtr OpenFileShared(const std::string& path, const char* mode, ShareMode share) {
  FileDescriptor file = OpenDescriptorShared(path, mode, share);
  if (!file) return nullptr;
  std::FILE* f = ::fdopen(file.Get(), FdopenMode(mode).c_str());
  if (!f) return nullptr;  // the descriptor closes, errno stays fdopen's
  file.Release();
  return FilePtr(f);
}

namespace {

// A newly created file as a writing stream, held exclusively like any file being written.
FilePtr NewFileStream(int fd) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  std::FILE* f = ::fcntl(fd, F_OFD_SETLK, &fl) == 0 ? ::fdopen(fd, "w") : nullptr;
  if (!f) {
    int e = errno;
    ::close(fd);
    errno = e;
  }
  return FilePtr(f);
}

// Copies every byte; false when reading or writing failed.
bool CopyStream(std::FILE* in, std::FILE* out) {
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) {
    if (std::fwrite(buf, 1, n, out) != n) return false;
  }
  return !std::ferror(in);
}

}  // namespace

FilePtr OpenNumberedTempFile(const std::string& folder, std::string_view prefix, std::string_view extension,
                             std::string* path) {
  for (int i = 1; i <= 999; ++i) {
    std::string candidate = folder;
    candidate.append(prefix).append(std::to_string(i)).append(extension);
    int fd = CreateNewFileAt(AT_FDCWD, candidate, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return nullptr;  // no such folder, no permission: no other number does better
    }
    FilePtr file = NewFileStream(fd);
    if (!file) {
      ::unlink(candidate.c_str());
      return nullptr;
    }
    if (path) *path = candidate;
    return file;
  }
  errno = EEXIST;
  return nullptr;
}

// ---- Staying inside a folder ----

bool IsPathInside(std::string_view path, std::string_view root) {
  while (!root.empty() && root.back() == '/') root.remove_suffix(1);
  if (root.empty()) return !path.empty() && path[0] == '/';
  return path.substr(0, root.size()) == root && (path.size() == root.size() || path[root.size()] == '/');
}

int OpenFolderInside(int rootFd, std::string_view relative, bool create) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::openat(rootFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  size_t pos = 0;
  while (fd >= 0 && pos < relative.size()) {
    size_t slash = relative.find('/', pos);
    if (slash == std::string_view::npos) slash = relative.size();
    std::string part(relative.substr(pos, slash - pos));
    pos = slash + 1;
    if (part.empty() || part == ".") continue;
    int next = -1;
    if (part == "..") {
      errno = EINVAL;
    } else {
      next = ::openat(fd, part.c_str(), kFlags);
      if (next < 0 && errno == ENOENT && create && (::mkdirat(fd, part.c_str(), 0777) == 0 || errno == EEXIST)) {
        next = ::openat(fd, part.c_str(), kFlags);
      }
    }
    int e = errno;
    ::close(fd);
    errno = e;
    fd = next;
  }
  return fd;
}

int OpenFolderInside(const std::string& root, std::string_view relative, bool create) {
  int rootFd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (rootFd < 0) return -1;
  int fd = OpenFolderInside(rootFd, relative, create);
  int e = errno;
  ::close(rootFd);
  errno = e;
  return fd;
}

int CreateNewFileAt(int folderFd, const std::string& name, mode_t mode) {
  return ::openat(folderFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

// ---- Folder listings ----

namespace {

// fnmatch pattern of a wildcard in which only "*" and "?" are special.
std::string WildcardToFnmatch(std::string_view wildcard) {
  if (wildcard == "*.*") return "*";
  std::string out;
  for (char c : wildcard) {
    if (c == '[' || c == ']' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

bool PassesFilter(const FileFind& find) {
  if (find.filter == FIND_FILES) return !find.isFolder;
  if (find.filter == FIND_FOLDERS) return find.isFolder;
  return find.isFolder && find.name != "." && find.name != "..";
}

// Moves to the next entry that matches the pattern and passes the filter.
int AdvanceListing(FileFind& find) {
  DIR* dir = static_cast<DIR*>(find.handle);
  if (!dir) return 1;
  while (dirent* e = ::readdir(dir)) {
    if (::fnmatch(find.pattern.c_str(), e->d_name, FNM_CASEFOLD) != 0) continue;
    struct stat st {};
    find.name = e->d_name;
    if (::fstatat(::dirfd(dir), e->d_name, &st, 0) == 0) {
      find.isFolder = S_ISDIR(st.st_mode);
      find.size = S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size);
      find.writeTime = st.st_mtime;
    } else {
      // A link to nothing: listed as an empty file.
      find.isFolder = false;
      find.size = 0;
      find.writeTime = 0;
    }
    if (PassesFilter(find)) return 0;
  }
  return 1;
}

}  // namespace

FileFind::~FileFind() { FileFindClose(*this); }

int FileFindFirst(const std::string& pattern, FileFind& find, int32_t filter) {
  FileFindClose(find);
  find.name.clear();
  find.isFolder = false;
  find.size = 0;
  find.writeTime = 0;
  find.filter = filter;
  find.folder = FolderOfPath(pattern);
  size_t slash = pattern.rfind('/');
  find.pattern = WildcardToFnmatch(slash == std::string::npos ? pattern : pattern.substr(slash + 1));
  find.handle = ::opendir(find.folder.c_str());
  if (!find.handle) return 1;
  return AdvanceListing(find);
}

int FileFindNext(FileFind& find) { return AdvanceListing(find); }

int FileFindClose(FileFind& find) {
  if (find.handle) {
    ::closedir(static_cast<DIR*>(find.handle));
    find.handle = nullptr;
  }
  return 0;
}

// ---- Folders and file facts ----

int CreateFolderPath(const std::string& path) {
  if (path.empty() || path[0] != '/') return 1;
  size_t pos = 1;
  for (;;) {
    size_t slash = path.find('/', pos);
    std::string part = path.substr(0, slash);
    if (!part.empty() && part != "/") {
      struct stat st {};
      if (::stat(part.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) return 1;
      } else if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
        return 1;
      }
    }
    if (slash == std::string::npos) return 0;
    pos = slash + 1;
  }
}

FolderProblem CheckFolderUsable(const std::string& folder) {
  if (folder.empty() || folder[0] != '/') return {ENOENT, folder};
  std::string path = folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // Every folder of the path, made when missing.
  for (size_t pos = 1;;) {
    const size_t slash = path.find('/', pos);
    const std::string part = path.substr(0, slash);
    struct stat st {};
    if (::stat(part.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return {ENOTDIR, part};
    } else if (errno != ENOENT) {
      return {errno, part};
    } else if (::lstat(part.c_str(), &st) == 0) {
      return {ENOENT, part};  // a link that leads nowhere
    } else if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
      return {errno, part};
    }
    if (slash == std::string::npos) break;
    pos = slash + 1;
  }
  // A file made, written, read back and removed; then the folder listed.
  const std::string probe = path + "/.mvprobe" + std::to_string(::getpid());
  ::unlink(probe.c_str());
  const int fd = ::open(probe.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return {errno, path};
  int error = 0;
  char byte = 'M';
  if (::pwrite(fd, &byte, 1, 0) != 1) error = errno != 0 ? errno : EIO;
  if (error == 0 && (::pread(fd, &byte, 1, 0) != 1 || byte != 'M')) error = errno != 0 ? errno : EIO;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (::unlink(probe.c_str()) != 0 && error == 0) error = errno;
  if (error != 0) return {error, path};
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return {errno, path};
  errno = 0;
  while (::readdir(dir) != nullptr) {
  }
  error = errno;
  ::closedir(dir);
  if (error != 0) return {error, path};
  return {};
}

std::string FolderProblemCause(const FolderProblem& problem) {
  switch (problem.error) {
    case 0: return "";
    case ENOTDIR:
    case EEXIST: return "\"" + problem.path + "\" is a file, not a folder.";
    case EACCES:
    case EPERM: return "Permission denied: this user may not create, write or read \"" + problem.path + "\".";
    case EROFS: return "\"" + problem.path + "\" lies on a read-only file system.";
    case ENOSPC:
    case EDQUOT: return "The disk that holds \"" + problem.path + "\" is full.";
    case ENOENT: return "\"" + problem.path + "\" does not exist and cannot be made (a link that leads nowhere).";
    case ELOOP: return "The links in the path \"" + problem.path + "\" lead in a circle.";
    case ENAMETOOLONG: return "The path \"" + problem.path + "\" is too long.";
    default: return "\"" + problem.path + "\": " + std::strerror(problem.error) + ".";
  }
}

int64_t GetFileSizeByName(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat st {};
  int64_t size = ::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
  ::close(fd);
  return size;
}

int CopyFileBytes(const std::string& source, const std::string& target, int onlyWhenMissing) {
  FilePtr in = OpenFileShared(source, "rb", ShareMode::DenyWrite);
  if (!in) return 0;
  FilePtr out;
  if (onlyWhenMissing) {
    // Created new: an existing target, or a link of its name (even to nothing), stays as it is.
    int fd = CreateNewFileAt(AT_FDCWD, target, 0666);
    if (fd < 0) return 0;
    out = NewFileStream(fd);
  } else {
    out = OpenFileShared(target, "wb", ShareMode::DenyAll);
  }
  if (!out) return 0;
  if (!CopyStream(in.get(), out.get())) return 0;
  if (std::fclose(out.release()) != 0) return 0;
  return 1;
}

int ReplaceWithCopy(const std::string& source, const std::string& target) {
  FilePtr in = OpenFileShared(source, "rb", ShareMode::DenyWrite);
  if (!in) return 1;
  size_t slash = target.rfind('/');
  std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string tempPath;
  FilePtr out = OpenNumberedTempFile(FolderOfPath(target), name + "~", ".tmp", &tempPath);
  if (!out) return 1;
  bool ok = CopyStream(in.get(), out.get());
  ok = std::fflush(out.get()) == 0 && ok;
  ok = ok && ::fsync(::fileno(out.get())) == 0;
  // Renamed while the temporary is still held, so no one else takes its name meanwhile.
  ok = ok && std::rename(tempPath.c_str(), target.c_str()) == 0;
  if (!ok) ::unlink(tempPath.c_str());
  return ok && std::fclose(out.release()) == 0 ? 0 : 1;
}

int IsTradeFileSizeValid(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 1;
  struct stat st {};
  int ok = ::fstat(fd, &st);
  ::close(fd);
  if (ok != 0 || S_ISDIR(st.st_mode)) return 1;  // a folder cannot be opened as a file
  int64_t size = st.st_size;
  if (size < 100 || (size - 100) % 612 != 0) return 0;
  return 1;
}

int GetFileTimes(const std::string& path, FileTimes& times) {
  times = FileTimes{};
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct statx sx {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0) {
    auto ts = [](const struct statx_timestamp& t) {
      std::timespec s{};
      s.tv_sec = t.tv_sec;
      s.tv_nsec = t.tv_nsec;
      return s;
    };
    times.lastAccess = ts(sx.stx_atime);
    times.lastWrite = ts(sx.stx_mtime);
    times.creation = (sx.stx_mask & STATX_BTIME) ? ts(sx.stx_btime) : ts(sx.stx_ctime);
  }
  ::close(fd);
  return 0;
}

// ---- Starting programs ----

std::vector<std::string> SplitCommandLine(std::string_view text) {
  std::vector<std::string> args;
  std::string current;
  bool inArg = false, quoted = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
      inArg = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (inArg) args.push_back(std::move(current));
      current.clear();
      inArg = false;
    } else {
      current += c;
      inArg = true;
    }
  }
  if (inArg) args.push_back(std::move(current));
  return args;
}

namespace {

// The caller's environment, copied when a start is asked for. A program started later from a
// background thread (the editor after xdg-open failed) gets it from here: reading the process's
// environment there would race with a setenv on another thread.
struct Environment {
  std::vector<std::string> variables;
  std::string path;  // the folders searched for a program named without one
};

Environment CaptureEnvironment() {
  Environment e;
  bool hasPath = false;
  for (char** v = environ; v && *v; ++v) {
    e.variables.emplace_back(*v);
    if (e.variables.back().starts_with("PATH=")) {
      e.path = e.variables.back().substr(5);
      hasPath = true;
    }
  }
  if (!hasPath) e.path = "/bin:/usr/bin";  // what the C library searches without PATH
  return e;
}

// The file that runs for a program name: a name with a "/" as it stands, else the first
// executable file of that name in the folders of `path` (an empty entry is the current folder).
std::string FindProgram(const std::string& name, const std::string& path) {
  if (name.find('/') != std::string::npos) return name;
  size_t begin = 0;
  for (;;) {
    const size_t end = std::min(path.find(':', begin), path.size());
    std::string folder = path.substr(begin, end - begin);
    const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
    struct stat st;
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (end == path.size()) return {};
    begin = end + 1;
  }
}

// Starts the program with the given environment; the pid, or -1 when it could not be started.
pid_t Spawn(const std::vector<std::string>& argv, const Environment& environment) {
  if (argv.empty() || argv[0].empty()) return -1;
  const std::string program = FindProgram(argv[0], environment.path);
  if (program.empty()) return -1;
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> variables;
  for (const auto& v : environment.variables) variables.push_back(const_cast<char*>(v.c_str()));
  variables.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, args.data(), variables.data()) != 0) return -1;
  return pid;
}

// Waits for the child on a background thread; `then` runs there with its exit status
// (-1 when it did not exit normally).
template <class Then>
void ReapInBackground(pid_t pid, Then then) {
  std::thread([pid, then]() {
    int status = 0;
    pid_t r;
    do {
      r = ::waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    then(r == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }).detach();
}

std::vector<std::string> EditorCommand(const std::string& path) {
  for (const char* var : {"VISUAL", "EDITOR"}) {
    const char* v = std::getenv(var);
    if (v && *v) {
      std::vector<std::string> argv = SplitCommandLine(v);
      if (argv.empty()) continue;
      argv.push_back(path);
      return argv;
    }
  }
  return {};
}

}  // namespace

namespace {

[[nodiscard]] int StartProgramWith(const std::vector<std::string>& argv, const Environment& environment) {
  pid_t pid = Spawn(argv, environment);
  if (pid < 0) return 1;
  ReapChildInBackground(pid);
  return 0;
}

}  // namespace

int StartProgram(const std::vector<std::string>& argv) {
  return StartProgramWith(argv, CaptureEnvironment());
}

void ReapChildInBackground(pid_t pid) {
  ReapInBackground(pid, [](int) {});
}

namespace {

// The last resort of OpenDocument: the editor, else the box that says where the file is.
int StartEditorOrSay(const std::vector<std::string>& editor, const Environment& environment, const std::string& path) {
  if (!editor.empty() && StartProgramWith(editor, environment) == 0) return 0;
  ShowMessageBox(nullptr, kNoProgramText + path, kNoProgramTitle, MB_OK | MB_ICONINFORMATION);
  return 1;
}

}  // namespace

int OpenDocument(const std::string& path) {
  std::vector<std::string> editor = EditorCommand(path);
  Environment environment = CaptureEnvironment();
  pid_t pid = Spawn({"xdg-open", path}, environment);
  if (pid < 0) return StartEditorOrSay(editor, environment, path);
  ReapInBackground(pid, [editor = std::move(editor), environment = std::move(environment), path](int status) {
    if (status != 0) (void)StartEditorOrSay(editor, environment, path);
  });
  return 0;
}

int RunElevated(const std::string& program, const std::string& parameters) {
  std::vector<std::string> argv{program};
  for (auto& a : SplitCommandLine(parameters)) argv.push_back(std::move(a));
  return StartProgram(argv);
}

// ---- Network file systems ----

namespace {

// Undoes the octal escapes (\040 for a blank ...) of a mountinfo field.
std::string UnescapeMountField(std::string_view field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      std::string_view oct = field.substr(i + 1, 3);
      if (oct.size() == 3 && oct.find_first_not_of("01234567") == std::string_view::npos) {
        out += static_cast<char>((oct[0] - '0') * 64 + (oct[1] - '0') * 8 + (oct[2] - '0'));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

std::string ReadMountTable() {
  std::string text;
  std::FILE* f = std::fopen("/proc/self/mountinfo", "re");
  if (!f) return text;
  char buf[8192];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  return text;
}

}  // namespace

std::string FindMountPoint(const std::string& path, std::string_view mountinfo, std::string* fsType) {
  std::string best, bestType;
  size_t start = 0;
  while (start < mountinfo.size()) {
    size_t end = mountinfo.find('\n', start);
    std::string_view line = mountinfo.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    start = end == std::string_view::npos ? mountinfo.size() : end + 1;
    // "id parent major:minor root mountpoint options [optional...] - type source superoptions"
    std::vector<std::string_view> fields;
    size_t p = 0;
    while (p < line.size()) {
      size_t q = line.find(' ', p);
      if (q == std::string_view::npos) q = line.size();
      if (q > p) fields.push_back(line.substr(p, q - p));
      p = q + 1;
    }
    if (fields.size() < 5) continue;
    std::string_view type;
    for (size_t i = 5; i + 1 < fields.size(); ++i) {
      if (fields[i] == "-") {
        type = fields[i + 1];
        break;
      }
    }
    std::string mount = UnescapeMountField(fields[4]);
    if (IsPathInside(path, mount) && mount.size() >= best.size()) {
      best = mount;
      bestType = std::string(type);
    }
  }
  if (fsType) *fsType = bestType;
  return best;
}

bool IsNetworkFileSystemType(std::string_view type) {
  static constexpr std::string_view kNetwork[] = {"nfs",   "nfs4",      "cifs",       "smb3",       "smbfs",
                                                  "ncpfs", "afs",       "9p",         "ceph",       "glusterfs",
                                                  "lustre", "fuse.sshfs", "fuse.glusterfs", "fuse.davfs2", "davfs"};
  for (auto t : kNetwork)
    if (type == t) return true;
  return false;
}

int WaitForNetworkDriveIn(const std::string& path, std::vector<std::string>& seen, std::string_view mountinfo) {
  std::string type;
  std::string mount = FindMountPoint(path, mountinfo, &type);
  if (mount.empty() || !IsNetworkFileSystemType(type)) return 0;
  auto at = std::lower_bound(seen.begin(), seen.end(), mount);
  if (at != seen.end() && *at == mount) return 0;
  seen.insert(at, mount);

  std::string pattern = (mount == "/" ? std::string() : mount) + "/*.*";
  for (int failures = 0;;) {
    FileFind find;
    int r = FileFindFirst(pattern, find, FIND_FOLDERS);
    FileFindClose(find);
    if (r == 0) return 0;
    if (++failures == 1) LogEvent(1, "Retrying import from network drive for MetaStock import: " + path);
    if (failures >= 16 || JobStopRequested.load()) return 0;
    SleepMs(1000);
    if (JobStopRequested.load()) return 0;
  }
}

int WaitForNetworkDrive(const std::string& path, std::vector<std::string>& seen) {
  return WaitForNetworkDriveIn(path, seen, ReadMountTable());
}

// ---- Registry and dial-up answers ----

std::string GetOpenCommandForExtension(std::string_view) { return {}; }

int TestClassesRootWrite() { return 1; }

int IsDialupEntryMissing(std::string_view) { return 1; }

}  // namespace mv
