/*
 * Decides the installation actions of the selection dialogs and the command line: listing the
 * subfolders of the base data folder, checking names, and checking select, remove, rename and
 * create requests. Each check returns a DialogCheck built by Refuse, and an empty one means the
 * action may go on. Every rule checks the name first; checks that can reach the file system then
 * consult the instance locks through IsInstallationInUse, and the create plan finally tests free
 * space through a probe the caller can replace. Rename also keeps Common.ini's DefaultInstall
 * pointing at the renamed folder.
 */
#include "shell/Installations.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "core/Clock.h"
#include "core/DataFolder.h"
#include "core/Files.h"
#include "core/Folders.h"
#include "core/Strings.h"
#include "shell/InstanceLock.h"

namespace mv {

const char* const kTemplateMissingFilesText =
    "One or more files are missing from the Installation Template. Please reinstall Morvelandium and try again.";
const char* const kAlternateInvalidText =
    "The entered Directory is invalid or missing one or more installation files.";

namespace {

// Looked up through a string_view, so the terminating NUL is not part of the set; NUL is still
// refused by the control-character test.
constexpr char kForbiddenCharacters[] = "\\/:*?\"<>|;~^,";
constexpr char kInvalidCharactersText[] =
    "The following characters are not allowed in the name:\n\\ / : * ? \" < > |  ;~ ^ ,";
constexpr char kInUseText[] = "The selected installation is already in use.";
constexpr char kNoSelectionText[] = "No installations are currently selected.";
constexpr char kPathRequiredText[] = "Please enter the path for an existing Morvelandium installation.";

// `field` names the control that takes the focus, and it is 0 when the caller gives none.
DialogCheck Refuse(std::string text, std::string title, int field = 0) {
  DialogCheck check;
  check.text = std::move(text);
  check.title = std::move(title);
  check.field = field;
  return check;
}

// Only trailing spaces are removed; tabs and leading blanks stay.
std::string TrimTrailing(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The path itself when it exists, else its nearest existing parent folder.
std::string ExistingAncestor(std::string path) {
  // Strips one path component per round until `stat` succeeds. For a missing "/a/b/c/", trailing
  // slashes go first, then the path shrinks to "/a/b", then "/a", then "/". A relative name with
  // no slash yields ".".
  while (!path.empty()) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) return path;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    // A slash at index 0 keeps "/" rather than an empty string.
    path.resize(slash == 0 ? 1 : slash);
  }
  return "/";
}

// A file that cannot be opened yields an empty text.
std::string ReadWholeFile(const char* path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// "There is insufficient disk space on your '<drive>' drive to <what>.\n\n..." with the space.
DialogCheck SpaceRefusal(const std::string& target, const char* what, int64_t freeMb, int64_t requiredMb) {
  // `snprintf` cuts a very long mount point at the buffer size instead of overrunning it.
  char text[600];
  std::snprintf(text, sizeof text,
                "There is insufficient disk space on your '%s' drive to %s.\n\nSpace Available: %lldmb\nSpace "
                "Required: %lldmb",
                DriveOfPath(target).c_str(), what, static_cast<long long>(freeMb),
                static_cast<long long>(requiredMb));
  return Refuse(text, "Insufficient Disk Space");
}

// A source folder typed by the user: trailing blanks gone, "\" read as "/", one trailing "/".
std::string SourceFolder(std::string path) {
  path = TrimTrailing(std::move(path));
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

// Integer division rounds down: 1,572,864 bytes gives 1 MB.
int64_t SizeMegabytes(const std::string& dataFolder) { return GetDataFolderSize(dataFolder) / 1024 / 1024; }

}  // namespace

bool SameInstallationName(std::string_view a, std::string_view b) { return EqualsNoCase(a, b); }

bool InstallationNameLess(std::string_view a, std::string_view b) {
  // Compares over the longer length, so a name that is a prefix of another sorts first.
  const int order = CompareNoCaseN(a, b, std::max(a.size(), b.size()));
  // On a case-blind tie, byte order decides, so "Main" sorts before "main" and the order stays
  // stable.
  return order != 0 ? order < 0 : a < b;
}

// `baseFolder` must end with "/" because names are appended directly; a folder that cannot be
// opened gives an empty list.
std::vector<std::string> ListInstallations(const std::string& baseFolder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(baseFolder.c_str());
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || SameInstallationName(name, "Common")) continue;
    if (name.size() > MAX_INSTALLATION_NAME) continue;
    struct stat info {};
    // A link is no installation: what it points to lies outside the base data folder.
    if (::lstat((baseFolder + name).c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
    names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return InstallationNameLess(a, b);
  });
  return names;
}

std::string DefaultInstallationName() {
  std::string name = ReadCommonIniValue("Morvelandium", "DefaultInstall");
  return name.empty() ? std::string("Main") : name;
}

// The checks run in this order: empty, invalid characters or dots, reserved name, length. "a..b"
// is therefore refused as invalid characters.
DialogCheck CheckInstallationNameRules(const std::string& name, bool renaming) {
  const int field = renaming ? ITEM_INSTALLATION_NEW_NAME : ITEM_INSTALLATION_NAME;
  if (name.empty()) {
    return renaming ? Refuse("A New Name entry is required.", "Missing New Name", field)
                    : Refuse("A Name entry is required.", "Missing Name", field);
  }
  bool invalid = name == "." || name.find("..") != std::string::npos;
  // Bytes from 0x80 upward pass, because only control characters and the listed signs are tested.
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F || std::string_view(kForbiddenCharacters).find(static_cast<char>(c)) !=
                                        std::string_view::npos) {
      invalid = true;
    }
  }
  if (invalid) return Refuse(kInvalidCharactersText, "Invalid Characters", field);
  if (SameInstallationName(name, "Common")) {
    return Refuse("The name 'Common' is reserved for internal use.", "Reserved Name", field);
  }
  // The limit counts bytes, so a multibyte character uses more than one of the 25.
  if (name.size() > MAX_INSTALLATION_NAME) {
    return Refuse("An installation name may hold at most 25 characters.", "Name Too Long", field);
  }
  return {};
}

DialogCheck CheckNewInstallationName(std::string& name, const std::vector<std::string>& existing, bool renaming) {
  // The trimmed name is written back, so the caller sees what was actually checked.
  name = TrimTrailing(std::move(name));
  DialogCheck check = CheckInstallationNameRules(name, renaming);
  if (!check.Passed()) return check;
  for (const std::string& other : existing) {
    // Duplicates are found without regard to case, so "main" clashes with an existing "Main".
    if (SameInstallationName(name, other)) {
      return Refuse("The entered Name is already in use.", "Name in Use",
                    renaming ? ITEM_INSTALLATION_NEW_NAME : ITEM_INSTALLATION_NAME);
    }
  }
  return {};
}

DialogCheck CheckCommandLineInstallation(const std::string& name) {
  DialogCheck check = CheckInstallationNameRules(name);
  // The failing name is put before the rule's text; the title and field stay as the rule set them.
  if (!check.Passed()) check.text = "The installation '" + name + "' cannot be opened.\n\n" + check.text;
  return check;
}

DialogCheck CheckSelectInstallation(const std::string& baseFolder, const std::string& name) {
  if (name.empty()) {
    return Refuse("Please select an Installation from the list, or click New to create a new Installation",
                  "No Selection");
  }
  // The checks run in this order: nothing selected, in use, then not a data folder.
  if (IsInstallationInUse(name)) return Refuse(kInUseText, "Installation in Use");
  if (!IsDataFolder(baseFolder + name + "/")) {
    return Refuse(
        "The selected Installation is missing one or more files.  Please select another installation from the list "
        "or click New to create a new installation.",
        "Incomplete Installation");
  }
  return {};
}

DialogCheck CheckRemoveSelection(const std::string& name, size_t listCount) {
  if (name.empty()) return Refuse(kNoSelectionText, "No Selection");
  // A count of 0 is refused as well as 1.
  if (listCount <= 1) return Refuse("Removing the last installation is not allowed.", "Last Installation");
  return {};
}

DialogCheck RemoveInstallation(const std::string& baseFolder, const std::string& name) {
  // Re-checking the rules keeps baseFolder + name inside the base folder: a name containing "/" or
  // ".." is refused before any deletion.
  if (!CheckInstallationNameRules(name).Passed()) {
    return Refuse("One or more files in the selected installation could not be removed.",
                  "Error Removing Installation");
  }
  if (IsInstallationInUse(name)) {
    return Refuse("The selected installation is currently in use and cannot be removed.", "Installation in Use");
  }
  if (DeleteFolderTree(baseFolder + name + "/") != 0) {
    return Refuse("One or more files in the selected installation could not be removed.",
                  "Error Removing Installation");
  }
  return {};
}

DialogCheck RenameInstallation(const std::string& baseFolder, const std::string& oldName, std::string& newName,
                               const std::vector<std::string>& existing) {
  // Trims `newName` in place and checks it against `existing`.
  DialogCheck check = CheckNewInstallationName(newName, existing, true);
  if (!check.Passed()) return check;
  const DialogCheck renameError =
      Refuse("The rename could not be completed. One or more files may be in use.", "Rename Error");
  // A running copy keeps writing into its folder: the folder must not move under it.
  if (!CheckInstallationNameRules(oldName).Passed() || IsInstallationInUse(oldName)) return renameError;
  const std::string from = baseFolder + oldName;
  const std::string to = baseFolder + newName;
  // RENAME_NOREPLACE makes the rename fail when the target already exists, instead of replacing
  // it.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) return renameError;
  // The comparison is case-blind, so a DefaultInstall spelled in a different case still follows
  // the rename.
  if (SameInstallationName(DefaultInstallationName(), oldName)) {
    // Best effort: a key that cannot be written reads back as its default.
    (void)WriteCommonIniValue("Morvelandium", "DefaultInstall", newName);
  }
  return {};
}

int64_t FreeMegabytes(const std::string& folder) {
  struct statvfs info {};
  if (::statvfs(ExistingAncestor(folder).c_str(), &info) != 0) return -1;
  // Counts the blocks available to unprivileged users. For example, 2,000,000 blocks of 4096 bytes
  // are 8,192,000,000 bytes, which is 7812 MB after rounding down.
  const unsigned long long bytes = static_cast<unsigned long long>(info.f_bavail) * info.f_frsize;
  return static_cast<int64_t>(bytes / 1024 / 1024);
}

bool SameFileSystem(const std::string& a, const std::string& b) {
  struct stat first {}, second {};
  // Either path failing `stat` counts as different file systems.
  if (::stat(ExistingAncestor(a).c_str(), &first) != 0 || ::stat(ExistingAncestor(b).c_str(), &second) != 0) {
    return false;
  }
  return first.st_dev == second.st_dev;
}

std::string DriveOfPath(const std::string& path) {
  char resolved[PATH_MAX];
  std::string absolute = ExistingAncestor(path);
  // `realpath` resolves links, so the mount point belongs to the real location; when it fails, the
  // unresolved ancestor is used.
  if (::realpath(absolute.c_str(), resolved)) absolute = resolved;
  const std::string mount = FindMountPoint(absolute, ReadWholeFile("/proc/self/mountinfo"), nullptr);
  // When no mount point is found, the message names "/".
  return mount.empty() ? std::string("/") : mount;
}

DialogCheck PlanCreateInstallation(const std::string& baseFolder, CreateInstallationRequest& request,
                                   const std::vector<std::string>& existing, CreatePlan* plan,
                                   const FreeSpaceProbe& freeSpace) {
  // Trims `request.name` in place; a failing name ends planning before anything else is examined.
  DialogCheck check = CheckNewInstallationName(request.name, existing, false);
  if (!check.Passed()) return check;
  CreatePlan made;
  made.target = baseFolder + request.name + "/";
  // Whatever already stands under the name (a file, a link, a folder the list leaves out) is
  // never copied into.
  struct stat info {};
  // Anything at the name, even a dangling link, makes `lstat` succeed and so refuses the name.
  if (::lstat((baseFolder + request.name).c_str(), &info) == 0) {
    return Refuse("The entered Name is already in use.", "Name in Use", ITEM_INSTALLATION_NAME);
  }
  // The probe runs once, before the mode checks. A result of -1 from FreeMegabytes is below every
  // requirement, so unreadable space refuses the request.
  const int64_t freeMb = freeSpace(made.target);
  switch (request.mode) {
    case CreateMode::New:
      // A new folder needs only the 500 MB reserve, and this is tested before the template is
      // checked.
      if (freeMb < INSTALLATION_SPACE_RESERVE_MB) {
        return SpaceRefusal(made.target, "create a new Data Folder", freeMb, INSTALLATION_SPACE_RESERVE_MB);
      }
      made.source = GetCommonFolder() + "BaseData/";
      // The focus goes to Cancel, because no field of the dialog can repair a missing template.
      if (!IsDataFolder(made.source)) return Refuse(kTemplateMissingFilesText, "Missing Files", ITEM_INSTALLATION_CANCEL);
      break;
    case CreateMode::CopyExisting: {
      if (request.existing.empty()) {
        return Refuse("Please select an Existing Installation from the list.", "Selection Required");
      }
      if (IsInstallationInUse(request.existing)) {
        return Refuse(
            "The selected installation is currently in use and cannot be copied.  Please close that installation and "
            "try again.",
            "Installation in Use");
      }
      made.source = baseFolder + request.existing + "/";
      if (!IsDataFolder(made.source)) {
        return Refuse(
            "The selected Existing Installation is missing one or more files.  Please select another installation "
            "from the list.",
            "Incomplete Installation");
      }
      // Room for the source plus the reserve: a 1,200 MB source needs 1,700 MB free.
      const int64_t required = SizeMegabytes(made.source) + INSTALLATION_SPACE_RESERVE_MB;
      if (freeMb < required) return SpaceRefusal(made.target, "copy this Data Folder", freeMb, required);
      break;
    }
    case CreateMode::MoveAlternate:
    case CreateMode::CopyAlternate: {
      const bool move = request.mode == CreateMode::MoveAlternate;
      // The trimmed path is written back into the request.
      request.path = TrimTrailing(std::move(request.path));
      if (request.path.empty()) return Refuse(kPathRequiredText, "Path Required");
      made.source = SourceFolder(request.path);
      if (!IsDataFolder(made.source)) return Refuse(kAlternateInvalidText, "Incomplete Installation");
      // A move within one file system renames and needs no room; a copy always does.
      if (!move || !SameFileSystem(made.source, made.target)) {
        const int64_t required = SizeMegabytes(made.source) + INSTALLATION_SPACE_RESERVE_MB;
        if (freeMb < required) {
          return SpaceRefusal(made.target, move ? "move this Data Folder" : "copy this Data Folder", freeMb, required);
        }
      }
      if (move) {
        made.move = true;
        const LocalTime now = LocalNow();
        char name[40];
        // The backup name follows the pattern YYYYMMDD_hhmmss.mvb, taken from the local time, in a
        // backups folder under the common folder.
        std::snprintf(name, sizeof name, "%04d%02d%02d_%02d%02d%02d.mvb", now.year, now.month, now.day, now.hour,
                      now.minute, now.second);
        made.backupFile = GetCommonFolder() + "backups/" + name;
      }
      break;
    }
  }
  // `plan` may be null to run the checks alone, and it is written only when every check passes.
  if (plan) *plan = made;
  return {};
}

}  // namespace mv
