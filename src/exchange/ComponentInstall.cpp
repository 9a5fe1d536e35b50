// Kitloader's run: the command line, the private unpacking of the component file, the copy of
// the system database the import works on and the exchange that puts it in place.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/EventSink.h"
#include "core/Files.h"
#include "core/Folders.h"
#include "core/Strings.h"
#include "db/DatabaseLock.h"
#include "db/TableEngine.h"
#include "db/TableOpen.h"
#include "exchange/ComponentImport.h"
#include "exchange/ImportDatabase.h"
#include "exchange/ZipArchive.h"
#include "shell/InstanceLock.h"
#include "shell/KitloaderLeftovers.h"
#include "shell/TableUpgrades.h"

namespace mv {

namespace fs = std::filesystem;

namespace {

// The tables of the system database the import reads or writes; each is made when missing.
constexpr TableType kKitTables[] = {TABLE_CFG, TABLE_DBN, TABLE_CGR, TABLE_STG, TABLE_COM, TABLE_STR, TABLE_GRP,
                                    TABLE_LNK, TABLE_MUL, TABLE_MU2, TABLE_PGP, TABLE_USR, TABLE_CHT, TABLE_VEW};

// Counts what goes wrong during a run: every box shown (each is a failure in Kitloader) and every
// error event of the table layer (reported with a text of its own when no box showed it). Boxes
// go to standard error as "title: text".
class KitRunWatch {
 public:
  KitRunWatch() {
    previousBox_ = SetMessageBoxHandler([this](const MessageBoxRequest& request) {
      const std::string text = KitloaderTableErrorText(request.text);
      std::fprintf(stderr, "%s: %s\n", request.title.c_str(), text.c_str());
      shown_.insert(request.text);
      ++failures_;
      return DefaultMessageBoxAnswer(request.flags);
    });
    previousSink_ = SetEventSink([this](int32_t flags, std::string_view text) {
      if ((flags & EVENT_ERROR) == 0) return;
      logged_.emplace_back(text);
      ++failures_;
    });
  }
  ~KitRunWatch() {
    for (const std::string& text : logged_) {
      if (shown_.count(text) == 0) std::fprintf(stderr, "%s\n", KitloaderTableErrorText(text).c_str());
    }
    SetMessageBoxHandler(std::move(previousBox_));
    SetEventSink(std::move(previousSink_));
  }
  KitRunWatch(const KitRunWatch&) = delete;
  KitRunWatch& operator=(const KitRunWatch&) = delete;

  int Failures() const { return failures_; }

 private:
  MessageBoxHandler previousBox_;
  EventSink previousSink_;
  std::set<std::string> shown_;
  std::vector<std::string> logged_;
  int failures_ = 0;
};

constexpr const char* kKitTempPrefix = "kitloader-";

std::string KitTempParent() {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/";
}

// A private folder for the unpacked zip (mode 0700), removed with everything in it at the end.
// The run holds a lock on it, so that a later run knows a folder nobody holds was left by a run
// that was killed (RemoveStaleKitTempFolders).
class KitTempFolder {
 public:
  KitTempFolder() {
    std::string pattern = KitTempParent() + kKitTempPrefix + "XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return;
    fd_ = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
      path_ = pattern + "/";
    } else {
      std::error_code ec;
      fs::remove_all(pattern, ec);
    }
  }
  ~KitTempFolder() {
    if (!path_.empty()) {
      std::error_code ec;
      fs::remove_all(path_, ec);
    }
    if (fd_ >= 0) ::close(fd_);
  }
  KitTempFolder(const KitTempFolder&) = delete;
  KitTempFolder& operator=(const KitTempFolder&) = delete;
  // Ends with "/"; empty when the folder could not be made.
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
};

// Removes the unpacking folders of runs that were killed: folders named like ours, not held by
// a running Kitloader and untouched for a minute (a run locks its folder right after making it).
void RemoveStaleKitTempFolders() {
  std::error_code ec;
  std::vector<fs::path> stale;
  const auto now = fs::file_time_type::clock::now();
  for (auto it = fs::directory_iterator(KitTempParent(), ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(kKitTempPrefix) || name.size() != std::strlen(kKitTempPrefix) + 6) continue;
    if (it->symlink_status(ec).type() != fs::file_type::directory) continue;
    if (now - fs::last_write_time(it->path(), ec) < std::chrono::minutes(1) || ec) continue;
    stale.push_back(it->path());
  }
  for (const fs::path& folder : stale) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && info.st_uid == ::getuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      fs::remove_all(folder, ec);
    }
    ::close(fd);
  }
}

// The data folder's lock, held for the whole run: the program does not start on the folder
// while Kitloader works on it, nor Kitloader while the program has it open (everything the
// program wrote meanwhile would be lost when the copy installed here took the live folder's
// place); a second Kitloader on the same folder waits. So whatever copy a run finds beside the
// system folder was left by a run that died.
class KitFolderLock {
 public:
  explicit KitFolderLock(const std::string& root) {
    for (;;) {
      fd_ = LockDataFolder(root, FolderLockHolder::Kitloader, &holder_);
      if (fd_ != -1 || holder_ != FolderLockHolder::Kitloader) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  ~KitFolderLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  KitFolderLock(const KitFolderLock&) = delete;
  KitFolderLock& operator=(const KitFolderLock&) = delete;
  bool Held() const { return fd_ >= 0; }
  // When not held: true when the program has the folder open, false when the lock file failed.
  bool HeldByProgram() const { return fd_ == -1 && holder_ == FolderLockHolder::Program; }

 private:
  int fd_ = -1;
  FolderLockHolder holder_ = FolderLockHolder::None;
};

void ShowKitFileError(WindowHandle owner, const std::string& text) {
  ShowMessageBox(owner, text, "File Error", MB_OK | MB_ICONWARNING);
}

// The record file among the unpacked entries (its name in any letter case); empty when none.
std::string FindKitRecordFile(const std::string& folder) {
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
    if (entry.is_regular_file(ec) && !entry.is_symlink(ec) &&
        EqualsNoCase(entry.path().filename().string(), kImportRecordFileName)) {
      return entry.path().string();
    }
  }
  return {};
}

// Writes the staged files to disk before they take the live folder's place.
void SyncKitFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::syncfs(fd);
  ::close(fd);
}

// Puts the staged folder in the live one's place: one exchange where the file system offers it,
// else the live folder renamed aside first (and back when the second rename fails). The folder it
// replaced is deleted. 0, or errno.
int SwapKitFolders(const fs::path& staging, const fs::path& live, const fs::path& old) {
  std::error_code ec;
  if (!fs::exists(live, ec)) {
    return ::rename(staging.c_str(), live.c_str()) == 0 ? 0 : errno;
  }
  if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, live.c_str(), RENAME_EXCHANGE) == 0) {
    fs::remove_all(staging, ec);
    return 0;
  }
  if (::rename(live.c_str(), old.c_str()) != 0) return errno;
  if (::rename(staging.c_str(), live.c_str()) != 0) {
    const int error = errno;
    (void)::rename(old.c_str(), live.c_str());
    return error;
  }
  fs::remove_all(old, ec);
  return 0;
}

// Reads the record file into the staged tables; stops at the first failure the watch saw.
void ImportKitRecords(WindowHandle owner, const std::string& recordFile, const KitRunWatch& watch) {
  FilePtr file = OpenFileShared(recordFile, "rb", ShareMode::DenyWrite);
  if (!file) {
    ShowKitFileError(owner, "The selected file is not a Morvelandium component file.");
    return;
  }
  ComponentImportState state;
  state.owner = owner;
  ExportFileReader reader(file.get());
  std::string line;
  while (watch.Failures() == 0 && reader.Next(line)) ImportComponentLine(state, line);
}

// The install itself, with the watch of the run in place.
int InstallKit(WindowHandle owner, const std::string& componentFile, const std::string& root,
               const KitRunWatch& watch) {
  RemoveStaleKitTempFolders();
  KitTempFolder temp;
  ZipReader zip;
  zip.SetExpansionLimit(kMaxSmallArchiveExpansion);
  std::string error;
  if (temp.Path().empty() || zip.ExtractNoOverwrite(componentFile, temp.Path(), error) != 0) {
    ShowKitFileError(owner, "The selected file could not be decompressed.");
    return 1;
  }
  // A record file cut short, with a line past the reader's limit or a line without the fields
  // of its kind is refused whole before anything is installed.
  const std::string recordFile = FindKitRecordFile(temp.Path());
  if (recordFile.empty() || CheckImportRecordFile(recordFile, false, &IsComponentRecordKind) != 0) {
    ShowKitFileError(owner, "The selected file is not a Morvelandium component file.");
    return 1;
  }

  // Nothing of the data folder is touched before its lock is held.
  if (CreateFolderPath(root) != 0) {
    ShowKitFileError(owner, "Unable to create the database folder " + root + ".");
    return 1;
  }
  KitFolderLock lock(root);
  if (lock.HeldByProgram()) {
    ShowKitFileError(owner, "The installation " + root +
                                " is open in Morvelandium. Close Morvelandium and run Kitloader again.");
    return 1;
  }
  if (!lock.Held()) {
    ShowKitFileError(owner, "Unable to lock the database folder " + root + ".");
    return 1;
  }
  std::error_code ec;
  // Left by a run that was killed: a staged copy is never put in place.
  (void)RemoveKitloaderLeftovers(root);
  const fs::path live = KitloaderSystemFolder(root);
  const fs::path staging = live.parent_path() / kKitStagingName;
  const fs::path old = live.parent_path() / kKitOldName;
  if (fs::exists(live, ec)) {
    fs::copy(live, staging, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  } else {
    fs::create_directories(staging, ec);
  }
  if (ec) {
    fs::remove_all(staging, ec);
    ShowKitFileError(owner, "Unable to copy the system database " + live.string() + ": " + ec.message() + ".");
    return 1;
  }

  {
    DatabaseLockGuard guard;
    // A folder that cannot be made fails the table's open, which reports it.
    (void)SetTableDirectory(&SecuritiesDb, root + "prices/");
    (void)SetTableDirectory(&SystemDb, staging.string());
    for (TableType type : kKitTables) {
      // EnsureTable has shown the box of a table it could not make.
      if (watch.Failures() == 0) (void)EnsureTable(&SystemDb, type);
    }
  }
  if (watch.Failures() == 0) RunFieldUpgradeSteps({"AddUsrScriptFields"});
  if (watch.Failures() == 0) ImportKitRecords(owner, recordFile, watch);
  {
    DatabaseLockGuard guard;
    ResetTableHandle(&SystemDb);
    ResetTableHandle(&SecuritiesDb);
  }

  if (watch.Failures() != 0) {
    fs::remove_all(staging, ec);
    ShowMessageBox(owner, "Nothing of the component file was installed.", "Kitloader", MB_OK | MB_ICONWARNING);
    return 1;
  }
  SyncKitFolder(staging.string());
  if (const int code = SwapKitFolders(staging, live, old); code != 0) {
    fs::remove_all(staging, ec);
    ShowKitFileError(owner, "Unable to put the installed database in place: " + std::string(std::strerror(code)) + ".");
    return 1;
  }
  return 0;
}

}  // namespace

KitloaderCommand ParseKitloaderCommandLine(std::string_view commandLine) {
  KitloaderCommand command;
  const size_t first = commandLine.find(',');
  command.code = std::string(commandLine.substr(0, first));
  if (first == std::string_view::npos) return command;
  const std::string_view rest = commandLine.substr(first + 1);
  const size_t second = rest.find(',');
  command.componentFile = std::string(rest.substr(0, second));
  if (second != std::string_view::npos) command.root = std::string(rest.substr(second + 1));
  return command;
}

bool IsKitloaderLaunchCode(std::string_view field) { return field == kKitloaderLaunchCode; }

std::string KitloaderDatabaseRoot(const KitloaderCommand& command) {
  std::string root = command.root;
  if (root.empty()) {
    const char* variable = std::getenv(kKitloaderRootVariable);
    if (variable != nullptr) root = variable;
  }
  if (root.empty()) root = GetProgramFolder();
  std::error_code ec;
  const fs::path absolute = fs::absolute(root, ec);
  if (!ec) root = absolute.string();
  if (root.empty() || root.back() != '/') root += '/';
  return root;
}

std::string KitloaderTableErrorText(std::string_view text) {
  static constexpr std::string_view kOpen = "Unable to open table: ";
  const size_t at = text.find(kOpen);
  if (at == std::string_view::npos) return std::string(text);
  size_t end = std::string_view::npos;
  for (std::string_view tail : {". Count: ", ". Code: "}) {
    end = std::min(end, text.find(tail, at + kOpen.size()));
  }
  if (end == std::string_view::npos) return std::string(text);
  return std::string(text.substr(0, end)) + ".";
}

int ImportComponentFile(WindowHandle owner, const std::string& componentFile, const std::string& root) {
  KitRunWatch watch;
  const int result = InstallKit(owner, componentFile, root, watch);
  return result != 0 || watch.Failures() != 0 ? 1 : 0;
}

int RunComponentImport(std::string_view commandLine) {
  const KitloaderCommand command = ParseKitloaderCommandLine(commandLine);
  if (!IsKitloaderLaunchCode(command.code)) return 0;
  const std::string root = KitloaderDatabaseRoot(command);
  {
    DatabaseLockGuard guard;
    StartTableEngine();
  }
  const int result = ImportComponentFile(nullptr, command.componentFile, root);
  {
    DatabaseLockGuard guard;
    EndTableEngine();
  }
  return result == 0 ? 0 : kKitloaderFailed;
}

}  // namespace mv
