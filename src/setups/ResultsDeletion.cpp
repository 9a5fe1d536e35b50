/*
 * Deletes the result rows of setups from every Results Database folder and removes their Detailed
 * Analysis folders. It also removes entries beneath a root folder without following symbolic
 * links. Each path is walked one component at a time with openat relative to the parent's
 * descriptor, and sub-folders are emptied depth first before they are removed. A deletion lists
 * the database folders and holds the database lock while it walks each itr table. It then removes
 * the matching Detailed Analysis folders and, once all folders are done, asks the installed hook
 * to rebuild the Results Listings.
 */
#include "setups/ResultsDeletion.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <utility>

#include "core/AppState.h"
#include "core/EventSink.h"
#include "core/Files.h"
#include "core/InstalledFunction.h"
#include "core/Strings.h"
#include "db/DatabaseLock.h"
#include "db/LocalHandle.h"
#include "db/RecordOps.h"
#include "db/TableEngine.h"

namespace mv {
namespace {

// One process-wide set of hooks: the setter swaps it out whole, and each deletion reads it through
// GetResultDeletionHooks, which returns a ResultDeletionHooks by value.
InstalledFunction<ResultDeletionHooks> installedHooks;

// Accepts exactly one path component, so no name can climb out of the root: "DA_Long" and "42"
// pass, while "", ".", ".." and "../x" are refused.
bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// The names in the open folder but "." and "..", read before anything in it changes.
std::vector<std::string> EntryNames(DIR* dir) {
  std::vector<std::string> names;
  while (dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  }
  return names;
}

// Empties the folder open as `dirFd` (which this call owns): files and links are unlinked,
// real sub-folders emptied and removed the same way. False when something stayed.
bool EmptyFolder(int dirFd) {
  // On success the DIR takes over dirFd and closedir below closes it; on failure the descriptor is
  // closed here, so ownership always ends in this call.
  DIR* dir = ::fdopendir(dirFd);
  if (!dir) {
    ::close(dirFd);
    return false;
  }
  bool ok = true;
  for (const std::string& name : EntryNames(dir)) {
    struct stat st {};
    if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // An entry that vanished after the listing counts as removed; any other stat error marks
      // failure, and `ok &&` keeps an earlier failure.
      ok = ok && errno == ENOENT;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      // O_NOFOLLOW makes the open fail if the entry became a link after the fstatat, so the
      // recursion never enters a link's target.
      const int sub = ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      // Short-circuit order: nothing is emptied when the open failed, and AT_REMOVEDIR is tried
      // only after emptying succeeded, since it removes only an empty folder.
      if (sub < 0 || !EmptyFolder(sub) || ::unlinkat(::dirfd(dir), name.c_str(), AT_REMOVEDIR) != 0)
        ok = false;
    } else if (::unlinkat(::dirfd(dir), name.c_str(), 0) != 0) {
      ok = false;
    }
  }
  ::closedir(dir);
  return ok;
}

// Removes the entry `last` of the open folder `parent` without following it: a file or link is
// unlinked, a real folder emptied and removed. 0 when removed or absent.
int RemoveEntry(int parent, const char* last) {
  struct stat st {};
  // AT_SYMLINK_NOFOLLOW reports a link as a link, so a link to a folder takes the unlink path
  // below; an absent entry returns 0.
  if (::fstatat(parent, last, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : 1;
  if (!S_ISDIR(st.st_mode)) return ::unlinkat(parent, last, 0) == 0 ? 0 : 1;
  const int folder = ::openat(parent, last, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // EmptyFolder owns `folder` from here and closes it itself.
  if (folder < 0 || !EmptyFolder(folder)) return 1;
  return ::unlinkat(parent, last, AT_REMOVEDIR) == 0 ? 0 : 1;
}

// Removes the two Detailed Analysis folders of each result ident of the database folder.
void RemoveDetailFolders(const std::string& databaseFolder, const std::vector<int32_t>& idents) {
  // For ident 42 this removes <databaseFolder>DA_Long/42 and <databaseFolder>DA_Short/42; the
  // folder name already ends in "/".
  for (const int32_t ident : idents) {
    for (const char* side : {"DA_Long", "DA_Short"}) {
      // A folder that cannot be removed is passed over: the next deletion tries again.
      (void)RemoveBeneath(databaseFolder, {side, std::to_string(ident)});
    }
  }
}

// Opens root/<names[0]>/.../<names[count - 1]> as a folder without following a link below
// root: the descriptor, or -1 with errno set.
int OpenFolderBeneath(const std::string& root, const std::vector<std::string>& names, size_t count) {
  // Only the root itself is opened following links. With count 0 the root's descriptor is returned
  // as it is.
  int parent = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (size_t i = 0; parent >= 0 && i < count; ++i) {
    const int next = ::openat(parent, names[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // errno is saved before close, which may change it, so a caller still sees why the openat
    // failed, for example ENOENT for a missing component.
    const int failure = errno;
    ::close(parent);
    parent = next;
    errno = failure;
  }
  return parent;
}

// The hooks are read again here, so this call uses whatever rebuild hook is installed at the end
// of the deletion.
void RebuildListings() {
  const ResultDeletionHooks hooks = GetResultDeletionHooks();
  if (hooks.rebuildResultsListings) hooks.rebuildResultsListings();
}

}  // namespace

ResultDeletionHooks SetResultDeletionHooks(ResultDeletionHooks hooks) {
  return installedHooks.Swap(std::move(hooks));
}

ResultDeletionHooks GetResultDeletionHooks() { return installedHooks.Get(); }

int RemoveBeneath(const std::string& root, const std::vector<std::string>& names) {
  // Refused names return 1 before any file-system call. For {"DA_Long", "42"} the parent
  // root/DA_Long is opened, then "42" is removed inside it.
  if (names.empty() || !std::all_of(names.begin(), names.end(), IsPlainName)) return 1;
  const int parent = OpenFolderBeneath(root, names, names.size() - 1);
  // A missing root or intermediate folder leaves nothing to remove, so ENOENT gives 0.
  if (parent < 0) return errno == ENOENT ? 0 : 1;
  const int rc = RemoveEntry(parent, names.back().c_str());
  ::close(parent);
  return rc;
}

int RemoveFilesBeneath(const std::string& root, const std::vector<std::string>& names,
                       const std::function<bool(const std::string&)>& keep) {
  if (names.empty() || !std::all_of(names.begin(), names.end(), IsPlainName)) return 1;
  const int folder = OpenFolderBeneath(root, names, names.size());
  if (folder < 0) return errno == ENOENT ? 0 : 1;
  DIR* dir = ::fdopendir(folder);
  if (!dir) {
    ::close(folder);
    return 1;
  }
  int rc = 0;
  for (const std::string& name : EntryNames(dir)) {
    struct stat st {};
    // Any entry that cannot be stat'ed is passed over without changing rc.
    if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // An empty `keep` keeps nothing, so every non-folder entry is unlinked.
    if (S_ISDIR(st.st_mode) || (keep && keep(name))) continue;
    if (::unlinkat(::dirfd(dir), name.c_str(), 0) != 0 && errno != ENOENT) rc = 1;
  }
  ::closedir(dir);
  return rc;
}

std::vector<std::string> ListResultsDatabaseFolders() {
  std::vector<std::string> folders;
  std::string root = ResultsPath;
  EnsureTrailingSlash(root);
  FileFind find;
  for (int r = FileFindFirst(root + "*", find, FIND_FOLDERS_NO_DOTS); r == 0; r = FileFindNext(find)) {
    const std::string folder = root + find.name + "/";
    struct stat st {};
    // lstat does not follow the entry, so a link to a folder fails S_ISDIR and is skipped.
    if (::lstat((root + find.name).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    FileFind table;
    const bool any = FileFindFirst(folder + "itr.dbf", table, FIND_FILES) == 0;
    FileFindClose(table);
    if (!any) continue;
    // The search and this exact-name check can disagree only when the letter case differs; such a
    // folder is logged and left out.
    if (!PathExists(folder + "itr.dbf")) {
      LogEvent(EVENT_ERROR, "Results Database skipped: its table itr is not named in lower case: " + folder);
      continue;
    }
    folders.push_back(folder);
  }
  FileFindClose(find);
  // Byte-wise string order, so the databases are always visited in the same sequence.
  std::sort(folders.begin(), folders.end());
  return folders;
}

int DeleteResultsOfSetup(WindowHandle owner, int32_t setupIdent) {
  // The guard lives until return, so RebuildListings also runs while the lock is held.
  DatabaseLockGuard lock;
  const ResultDeletionHooks hooks = GetResultDeletionHooks();
  const int identField = FindFieldNumber(TABLE_ITR, "ident");
  // The field list ends in -1; the walk reads only the ident of each matching row.
  const int readIdent[] = {identField, -1};
  for (const std::string& folder : ListResultsDatabaseFolders()) {
    LockedLocalHandle local(folder);
    auto row = std::make_unique<CombinationResult>();
    std::memset(row.get(), 0, sizeof *row);
    row->str_ident = setupIdent;
    std::vector<int32_t> idents;
    std::string error;
    {
      TableWalkGuard guard(local.get());
      // The walk selects by key 1 from the zeroed record whose only set field is str_ident,
      // collecting each matching row's ident.
      for (int rc = cbselectfirstbykey(owner, local.get(), row.get(), 1, readIdent, &error); rc == 0;
           rc = cbselectnextbykey(owner, local.get(), row.get(), readIdent, &error)) {
        idents.push_back(row->ident);
      }
    }
    // A database without rows of the setup gets no hook calls and no delete.
    if (idents.empty()) continue;
    for (const int32_t ident : idents) {
      if (hooks.closeDetailAnalysisWindows) hooks.closeDetailAnalysisWindows(ident);
    }
    RemoveDetailFolders(folder, idents);
    // The walk refilled `row`, so the key field is set again before the delete uses it.
    row->str_ident = setupIdent;
    // A failure is reported by the table layer (to `owner`).
    (void)cbdelete(owner, local.get(), row.get(), 1, nullptr);
  }
  RebuildListings();
  return 0;
}

int DeleteStrategyResults(WindowHandle owner, const std::vector<ResultDeletePair>& pairs) {
  // The first pair of each setup decides for its rows.
  std::unordered_map<int32_t, int32_t> decides;
  // emplace never overwrites, so with pairs (7,0) then (7,1), setup 7 maps to 0 and even its
  // protected rows go.
  for (const ResultDeletePair& pair : pairs) decides.emplace(pair.setupIdent, pair.keepProtected);
  DatabaseLockGuard lock;
  const int read[] = {FindFieldNumber(TABLE_ITR, "ident"), FindFieldNumber(TABLE_ITR, "str_ident"),
                      FindFieldNumber(TABLE_ITR, "nondelete"), -1};
  for (const std::string& folder : ListResultsDatabaseFolders()) {
    LockedLocalHandle local(folder);
    auto row = std::make_unique<CombinationResult>();
    std::memset(row.get(), 0, sizeof *row);
    std::vector<int32_t> deleted;
    std::string error;
    {
      TableWalkGuard guard(local.get());
      for (int rc = cbselectfirstupdateex(owner, local.get(), row.get(), read, &error); rc == 0;
           rc = cbselectnextupdateex(owner, local.get(), TABLE_ITR, row.get(), read, &error)) {
        const auto pair = decides.find(row->str_ident);
        if (pair == decides.end()) continue;
        // With keepProtected 1 a row marked 'Y' stays; with 0 it is deleted whatever its mark.
        if (pair->second != 0 && row->nondelete[0] == 'Y') continue;
        // Only rows whose delete succeeded have their folders removed, so a row that stayed keeps
        // its Detailed Analysis.
        if (DeleteCurrentRecord(local.get()) == 0) deleted.push_back(row->ident);
      }
    }
    RemoveDetailFolders(folder, deleted);
  }
  RebuildListings();
  return 0;
}

int DeleteStrategyResults(WindowHandle owner, LinkList* pairs) {
  std::vector<ResultDeletePair> list;
  LinkListLock(*pairs);
  // Each node's data is copied as two int32 values with memcpy, which needs no alignment of the
  // data. The list is unlocked again before the deletion runs.
  for (void* data = LinkListFirst(*pairs); data; data = LinkListNext(*pairs)) {
    int32_t values[2] = {};
    std::memcpy(values, data, sizeof values);
    list.push_back({values[0], values[1]});
  }
  LinkListUnlock(*pairs);
  return DeleteStrategyResults(owner, list);
}

}  // namespace mv
