#include "core/DataFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <utility>

#include "core/AppState.h"
#include "core/DataTableHooks.h"
#include "core/EventSink.h"
#include "core/Files.h"
#include "core/Folders.h"
#include "core/Sleep.h"
#include "core/StartThread.h"
#include "core/Strings.h"

namespace mv {

const std::array<const char*, 12> kStandardSubfolders = {
    "system", "Symbols", "Sectors", "results", "prices", "RIVidirav",
    "api",    "logs",    "empty",   "oneclick", "announce", "backups",
};

const char* const kCopyCancelQuestion = "The copy is not complete.  Are you sure you wish to cancel?";
const char* const kCopyCancelTitle = "Confirm Cancel";

namespace {

constexpr const char* kProgramIni = "Morvelandium.ini";

enum class EntryKind { File, Folder, Link, Other };

struct Entry {
  std::string name;
  EntryKind kind = EntryKind::Other;
  int64_t size = 0;
};

// The folder without its trailing "/", so that lstat looks at the folder itself and not
// through a link of that name.
std::string WithoutSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// An empty text stays empty: no folder, never the root.
std::string WithSlash(std::string path) {
  EnsureTrailingSlash(path);
  return path;
}

bool IsRealFolder(const std::string& path) {
  struct stat st {};
  return ::lstat(WithoutSlash(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool EntryExists(const std::string& path) {
  struct stat st {};
  return ::lstat(WithoutSlash(path).c_str(), &st) == 0;
}

// The entries of a folder other than "." and "..", sorted by name, without following links
// (neither the folder itself when it is a link, nor its entries).
// False when the folder cannot be listed.
bool ListEntries(const std::string& folder, std::vector<Entry>& out) {
  out.clear();
  int fd = ::open(WithoutSlash(folder).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return false;
  }
  while (dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    Entry entry;
    entry.name = e->d_name;
    struct stat st {};
    if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISDIR(st.st_mode)) {
        entry.kind = EntryKind::Folder;
      } else if (S_ISLNK(st.st_mode)) {
        entry.kind = EntryKind::Link;
      } else if (S_ISREG(st.st_mode)) {
        entry.kind = EntryKind::File;
        entry.size = static_cast<int64_t>(st.st_size);
      }
    }
    out.push_back(std::move(entry));
  }
  ::closedir(dir);
  std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return true;
}

// Creates the missing folders of the path; those it created are appended (outermost first) to
// `created` when given. 0 when the folder exists afterwards.
[[nodiscard]] int CreateFolderPathRecorded(const std::string& folder, std::vector<std::string>* created) {
  std::vector<std::string> missing;
  std::string path = WithoutSlash(folder);
  while (!path.empty() && path != "/" && !EntryExists(path)) {
    missing.push_back(path + "/");
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) break;
    path.erase(slash == 0 ? 1 : slash);
  }
  if (CreateFolderPath(WithoutSlash(folder)) != 0) return 1;
  if (created) created->insert(created->end(), missing.rbegin(), missing.rend());
  return 0;
}

// Copies a regular file to a target that must not exist yet (it is never replaced). With
// `keep` the mode bits and times go along and the data is synced to disk. On failure a partly
// written target is removed. 0 when copied, else errno.
int CopyNewFile(const std::string& source, const std::string& target, bool keep) {
  FilePtr in = OpenFileShared(source, "rb", ShareMode::DenyWrite);
  if (!in) return errno ? errno : EIO;
  struct stat st {};
  if (::fstat(::fileno(in.get()), &st) != 0) return errno;
  mode_t mode = keep ? (st.st_mode & 07777) : 0666;
  int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
  if (out < 0) return errno;
  int err = 0;
  char buf[65536];
  size_t n;
  while (err == 0 && (n = std::fread(buf, 1, sizeof buf, in.get())) > 0) {
    for (size_t done = 0; done < n;) {
      ssize_t w = ::write(out, buf + done, n - done);
      if (w < 0) {
        if (errno == EINTR) continue;
        err = errno;
        break;
      }
      done += static_cast<size_t>(w);
    }
  }
  if (err == 0 && std::ferror(in.get())) err = EIO;
  if (err == 0 && keep) {
    if (::fchmod(out, mode) != 0) err = errno;
    timespec times[2] = {st.st_atim, st.st_mtim};
    if (err == 0 && ::futimens(out, times) != 0) err = errno;
    if (err == 0 && ::fsync(out) != 0) err = errno;
  }
  if (::close(out) != 0 && err == 0) err = errno;
  if (err != 0) ::unlink(target.c_str());
  return err;
}

void SyncFolder(const std::string& folder) {
  int fd = ::open(WithoutSlash(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// Copies a file, a link (as a link) or a whole tree to a target that does not exist yet,
// failing at the first problem. 0 when copied, else errno (what was created stays; the caller
// removes it).
int CopyExact(const std::string& from, const std::string& to) {
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) return errno;
  if (S_ISREG(st.st_mode)) return CopyNewFile(from, to, true);
  if (S_ISLNK(st.st_mode)) {
    std::string link(static_cast<size_t>(st.st_size) + 1, '\0');
    ssize_t n = ::readlink(from.c_str(), link.data(), link.size());
    if (n < 0) return errno;
    link.resize(static_cast<size_t>(n));
    return ::symlink(link.c_str(), to.c_str()) == 0 ? 0 : errno;
  }
  if (!S_ISDIR(st.st_mode)) return ENOTSUP;
  if (::mkdir(to.c_str(), st.st_mode & 07777) != 0) return errno;
  std::vector<Entry> entries;
  if (!ListEntries(from, entries)) return errno ? errno : EIO;
  for (const Entry& e : entries) {
    if (int err = CopyExact(from + "/" + e.name, to + "/" + e.name)) return err;
  }
  SyncFolder(to);
  return 0;
}

// Deletes the files (and links, never what they point to) directly in the folder. Returns the
// number deleted and sets `failed` when one could not be deleted.
int DeleteFilesIn(const std::string& folder, const std::vector<Entry>& entries, bool& failed) {
  int deleted = 0;
  for (const Entry& e : entries) {
    if (e.kind == EntryKind::Folder) continue;
    if (::unlink((WithSlash(folder) + e.name).c_str()) == 0) {
      ++deleted;
    } else {
      failed = true;
    }
  }
  return deleted;
}

// Deletes a file or link, or a folder with everything in it.
int DeletePath(const std::string& path) {
  if (IsRealFolder(path)) return DeleteFolderTree(WithSlash(path));
  return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

bool SameFolder(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

std::string ErrorText(int err) { return std::system_category().message(err); }

// Takes back what a cancelled copy added: its files, then its folders (deepest first; a folder
// that holds anything else stays).
void RemoveAddedByCopy(CopyJob& job) {
  for (auto it = job.addedFiles.rbegin(); it != job.addedFiles.rend(); ++it) ::unlink(it->c_str());
  for (auto it = job.addedFolders.rbegin(); it != job.addedFolders.rend(); ++it) {
    ::rmdir(WithoutSlash(*it).c_str());
  }
  job.addedFiles.clear();
  job.addedFolders.clear();
}

// A library file name from table usr, when it is a plain file name.
bool IsPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// The library file names of the data folder's library formulas (plain names only, sorted, each
// once), read under the database lock.
std::vector<std::string> LibraryFileNames(const std::string& dataFolder) {
  DataTableHooks hooks = GetDataTableHooks();
  std::vector<std::string> names;
  if (!hooks.libraryFileNames) return names;
  {
    HookDatabaseLock lock;
    names = hooks.libraryFileNames(dataFolder);
  }
  std::vector<std::string> plain;
  for (std::string& name : names) {
    if (IsPlainFileName(name)) {
      plain.push_back(std::move(name));
    } else {
      LogEvent(EVENT_ERROR, "Library file name refused (not a plain file name): " + name);
    }
  }
  std::sort(plain.begin(), plain.end());
  plain.erase(std::unique(plain.begin(), plain.end()), plain.end());
  return plain;
}

void SetCopyTexts(CopyJob& job, std::string fileText, std::string percentText) {
  {
    std::lock_guard<std::mutex> lock(job.mutex);
    job.progress.fileText = std::move(fileText);
    job.progress.percentText = std::move(percentText);
  }
  if (job.onProgress) job.onProgress(job);
}

int64_t SumTree(const std::string& folder, bool recurse, bool count) {
  std::vector<Entry> entries;
  if (!ListEntries(folder, entries)) return 0;
  int64_t sum = 0;
  for (const Entry& e : entries) {
    if (e.kind == EntryKind::Folder) {
      if (recurse) sum += SumTree(WithSlash(folder) + e.name + "/", recurse, count);
    } else {
      sum += count ? 1 : e.size;
    }
  }
  return sum;
}

}  // namespace

CopyProgress CopyJob::Progress() {
  std::lock_guard<std::mutex> lock(mutex);
  return progress;
}

void ShowCopyProgress(CopyJob& job) {
  int32_t total = job.total.load();
  int32_t k = std::min(job.copied.load() + 1, total);
  int64_t percent = total > 0 ? static_cast<int64_t>(k) * 100 / total : 100;
  char fileText[64];
  std::snprintf(fileText, sizeof fileText, "Copying file %d of %d", k, total);
  {
    std::lock_guard<std::mutex> lock(job.mutex);
    job.progress.fileText = fileText;
    job.progress.percentText = std::to_string(percent) + "% Complete";
    if (k == total) {
      job.progress.barMinimum = 0;
      job.progress.barMaximum = 100000;
      job.progress.barPosition = 100000;
    } else {
      job.progress.barPosition = k + 1;
    }
  }
  if (job.onProgress) job.onProgress(job);
}

int CopyFolderTree(const std::string& source, const std::string& target, CopyJob* job) {
  std::string from = WithSlash(source);
  std::string to = WithSlash(target);
  // A folder that cannot be made fails the first file written into it, which reports it.
  (void)CreateFolderPathRecorded(to, job ? &job->addedFolders : nullptr);
  std::vector<Entry> entries;
  if (!ListEntries(from, entries)) return 0;
  for (const Entry& e : entries) {
    if (e.kind != EntryKind::File) continue;
    if (job && job->cancel.load()) return 0;
    if (job) ShowCopyProgress(*job);
    if (!EntryExists(to + e.name) && CopyNewFile(from + e.name, to + e.name, false) == 0 && job) {
      job->addedFiles.push_back(to + e.name);
    }
    if (job) job->copied.fetch_add(1);
  }
  for (const Entry& e : entries) {
    if (e.kind != EntryKind::Folder) continue;
    if (job && job->cancel.load()) return 0;
    // A target inside the source is not copied into itself.
    if (job && SameFolder(from + e.name, job->target)) continue;
    CopyFolderTree(from + e.name + "/", to + e.name + "/", job);
  }
  return 0;
}

void CopyDataFolderThread(CopyJob& job) {
  std::string source = WithSlash(job.source);
  std::string target = WithSlash(job.target);
  SetCopyTexts(job, "Calculating Number of Files ...", "0% Complete");
  job.total = CountTreeFiles(source);
  {
    std::lock_guard<std::mutex> lock(job.mutex);
    job.progress.barMinimum = 0;
    job.progress.barMaximum = job.total.load();
  }
  // A folder that cannot be made fails the first file written into it, which reports it.
  (void)CreateFolderPathRecorded(target, &job.addedFolders);
  for (const char* sub : kStandardSubfolders) {
    if (job.cancel.load()) break;
    CopyFolderTree(source + sub + "/", target + sub + "/", &job);
  }
  if (!job.cancel.load()) {
    for (const std::string& name : LibraryFileNames(source)) {
      if (job.cancel.load()) break;
      // Replaced through a new temporary file: a link at the target's name is replaced, not
      // written through.
      bool existed = EntryExists(target + name);
      if (ReplaceWithCopy(source + name, target + name) == 0 && !existed) job.addedFiles.push_back(target + name);
    }
  }
  if (!job.cancel.load() && !EntryExists(target + kProgramIni) &&
      CopyNewFile(source + kProgramIni, target + kProgramIni, false) == 0) {
    job.addedFiles.push_back(target + kProgramIni);
  }
  if (job.cancel.load()) RemoveAddedByCopy(job);
  job.done = 1;
}

std::thread StartCopyDataFolderThread(CopyJob& job) {
  return StartThread(SourcePlace(), CopyDataFolderThread, std::ref(job));
}

int MovePath(const std::string& from, const std::string& to) {
  std::string source = WithoutSlash(from);
  std::string target = WithoutSlash(to);
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
  int err = errno;
  if (err == EINVAL || err == ENOSYS) {
    // A file system without "no replace": look first, then rename.
    if (EntryExists(target)) return EEXIST;
    if (::rename(source.c_str(), target.c_str()) == 0) return 0;
    err = errno;
  }
  if (err != EXDEV) return err;
  // Another file system: copy everything, sync, then delete the source.
  if (EntryExists(target)) return EEXIST;
  err = CopyExact(source, target);
  if (err != 0) {
    if (EntryExists(target)) DeletePath(target);
    return err;
  }
  size_t slash = target.find_last_of('/');
  if (slash != std::string::npos) SyncFolder(slash == 0 ? "/" : target.substr(0, slash));
  if (DeletePath(source) != 0) {
    LogEvent(EVENT_ERROR, "Moved by copying, but not all of the source could be deleted: " + source);
  }
  return 0;
}

int MoveDataFolder(const std::string& source, const std::string& target, int quiet) {
  std::string from = WithSlash(source);
  std::string to = WithSlash(target);
  if (!IsDataFolder(from)) return 1;
  std::vector<std::string> created;
  if (CreateFolderPathRecorded(to, &created) != 0) {
    if (!quiet) {
      ShowMessageBox(nullptr,
                     "Unable to move directory: " + WithoutSlash(from) + ". You may wish to try a Copy instead.\n\n" +
                         ErrorText(errno ? errno : EIO),
                     "Error Moving Directory", MB_OK | MB_ICONWARNING);
    }
    return 1;
  }

  struct Part {
    std::string name;
    bool folder;
  };
  std::vector<Part> parts;
  for (const char* sub : kStandardSubfolders) {
    if (IsRealFolder(from + sub)) parts.push_back({sub, true});
  }
  for (const std::string& name : LibraryFileNames(from)) {
    // A library file that is not there has nothing to move.
    if (EntryExists(from + name)) parts.push_back({name, false});
  }
  parts.push_back({kProgramIni, false});

  std::vector<std::pair<std::string, std::string>> moved;
  for (const Part& part : parts) {
    std::string oldPath = from + part.name;
    std::string newPath = to + part.name;
    int err = MovePath(oldPath, newPath);
    if (err == 0) {
      moved.emplace_back(oldPath, newPath);
      continue;
    }
    if (!quiet) {
      std::string text = std::string(part.folder ? "Unable to move directory: " : "Unable to move file: ") + oldPath +
                         ". You may wish to try a Copy instead.\n\n" + ErrorText(err);
      ShowMessageBox(nullptr, text, part.folder ? "Error Moving Directory" : "Error Moving File",
                     MB_OK | MB_ICONWARNING);
    }
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
      if (int back = MovePath(it->second, it->first)) {
        LogEvent(EVENT_ERROR, "Unable to move " + it->second + " back to " + it->first + ": " + ErrorText(back));
      }
    }
    for (auto it = created.rbegin(); it != created.rend(); ++it) ::rmdir(WithoutSlash(*it).c_str());
    return 1;
  }
  return 0;
}

int64_t GetDataFolderSize(const std::string& dataFolder) {
  int64_t sum = 0;
  for (const char* sub : kStandardSubfolders) sum += GetTreeSize(WithSlash(dataFolder) + sub + "/");
  return sum;
}

int64_t GetTreeSize(const std::string& folder) { return SumTree(folder, true, false); }
int64_t GetFolderSize(const std::string& folder) { return SumTree(folder, false, false); }
int32_t CountFolderFiles(const std::string& folder) { return static_cast<int32_t>(SumTree(folder, false, true)); }
int32_t CountTreeFiles(const std::string& folder) { return static_cast<int32_t>(SumTree(folder, true, true)); }

int DeleteFolderAndFiles(const std::string& folder) {
  if (!EntryExists(folder)) return 0;
  if (!IsRealFolder(folder)) return 1;
  std::vector<Entry> entries;
  if (ListEntries(folder, entries)) {
    bool failed = false;
    DeleteFilesIn(folder, entries, failed);
  }
  return ::rmdir(WithoutSlash(folder).c_str()) == 0 ? 0 : 1;
}

int DeleteMatchingFiles(const std::string& folder, std::string_view pattern) {
  if (!IsRealFolder(folder)) return 0;
  std::string base = WithSlash(folder);
  int failed = 0;
  FileFind find;
  for (int r = FileFindFirst(base + std::string(pattern), find, FIND_FILES); r == 0; r = FileFindNext(find)) {
    if (::unlink((base + find.name).c_str()) != 0) failed = 1;
  }
  FileFindClose(find);
  return failed;
}

int DeleteFolderTree(const std::string& folder) {
  if (!EntryExists(folder)) return 0;
  if (!IsRealFolder(folder)) return 1;
  std::vector<std::string> folders{WithSlash(folder)};
  std::vector<Entry> entries;
  for (size_t i = 0; i < folders.size(); ++i) {
    if (!ListEntries(folders[i], entries)) continue;
    for (const Entry& e : entries) {
      if (e.kind == EntryKind::Folder) folders.push_back(folders[i] + e.name + "/");
    }
  }
  // A folder's path is a prefix of its subfolders' paths, so in reverse text order every
  // folder comes after all of its subfolders.
  std::sort(folders.begin(), folders.end());
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    if (DeleteFolderAndFiles(*it) != 0) return 1;
  }
  return 0;
}

int RemoveFolderRecursive(const std::string& folder) {
  std::string base = WithSlash(folder);
  std::vector<Entry> entries;
  if (!IsRealFolder(base) || !ListEntries(base, entries)) return 0;
  bool failed = false;
  if (DeleteFilesIn(base, entries, failed) > 0) SleepMs(10);
  for (const Entry& e : entries) {
    if (e.kind == EntryKind::Folder) RemoveFolderRecursive(base + e.name + "/");
  }
  ::rmdir(WithoutSlash(base).c_str());
  SleepMs(10);
  return 0;
}

std::string GetConditionsFolder() {
  std::string prices = PricesPath;
  if (prices.empty()) prices = GetDataFolder() + "prices/";
  EnsureTrailingSeparator(prices);
  return prices + "Conditions/";
}

namespace {

// Empties table cdn and sets its counter to 0.
void ResetConditionsTable() {
  DataTableHooks hooks = GetDataTableHooks();
  if (hooks.emptyConditionsTable) hooks.emptyConditionsTable();
  // A counter that is 0 already is not written again (each write is flushed to the disk).
  int32_t counter = -1;
  if (hooks.readSettingInt &&
      hooks.readSettingInt(SettingsDatabase::Securities, SETTING_CONDITIONS_COUNTER, counter) == 0 && counter == 0)
    return;
  if (hooks.writeSettingInt) hooks.writeSettingInt(SettingsDatabase::Securities, SETTING_CONDITIONS_COUNTER, 0);
}

}  // namespace

int DeleteSectorIndexFiles(const std::string& indexFolder) {
  int failed = DeleteMatchingFiles(indexFolder, "*.idx");
  ResetConditionsTable();
  if (DeleteFolderAndFiles(GetConditionsFolder()) != 0) failed = 1;
  return failed;
}

int DeleteConditionFiles() {
  HookDatabaseLock lock;
  ResetConditionsTable();
  return DeleteMatchingFiles(GetConditionsFolder(), "*");
}

int ListSignalDateFiles(const std::string& signalSetup, LinkList& list) {
  LinkListClear(list);
  list.compareMode = LINKLIST_COMPARE_INT32;
  if (!IsPlainFileName(signalSetup)) return 1;
  std::string folder = GetDataFolder() + "RIVidirav/" + signalSetup + "/";
  FileFind find;
  for (int r = FileFindFirst(folder + "*.csv", find, FIND_FILES); r == 0; r = FileFindNext(find)) {
    std::string_view stem(find.name.data(), find.name.size() - 4);
    DateInt date = 0;
    auto [end, ec] = std::from_chars(stem.data(), stem.data() + stem.size(), date);
    if (ec != std::errc() || end != stem.data() + stem.size() || stem.size() != 8 || DateIntToDayNumber(date) == 0) {
      continue;
    }
    std::string path = folder + find.name;
    if (path.size() >= sizeof(SignalDateFile::path)) continue;
    SignalDateFile entry;
    entry.date = date;
    std::string text = FormatDateInt(DayFirstDates.load(), date);
    std::memcpy(entry.dateText, text.data(), std::min(text.size(), sizeof entry.dateText - 1));
    std::memcpy(entry.path, path.data(), path.size());
    // Fails only when out of memory, which the program does not survive anyway.
    (void)LinkListInsertSorted(list, &entry, sizeof entry, sizeof entry.date, 1);
  }
  FileFindClose(find);
  return 0;
}

int RunBackupRequest(const std::string& dataFolder, const std::string& backupFile, std::string& message) {
  BackupRequest request;
  request.kind = 2;
  request.backupFile = backupFile;
  request.dataFolder = dataFolder;
  DataTableHooks hooks = GetDataTableHooks();
  if (hooks.backup) {
    hooks.backup(request);
  } else {
    request.message = "Backup Failed: the backup is not available";
  }
  message = request.message;
  return 0;
}

}  // namespace mv
