#include "core/Maintenance.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/AppState.h"
#include "core/Clock.h"
#include "core/DataFolder.h"
#include "core/DataTableHooks.h"
#include "core/EventSink.h"
#include "core/Files.h"
#include "core/Folders.h"
#include "core/Sleep.h"
#include "core/Strings.h"
#include "core/Zip.h"

namespace mv {
namespace {

constexpr size_t kMaxLineLength = 999;

// True when the path is a real folder (or, with `file`, a regular file) that only its owner
// can write and whose owner is the user running the program or root.
bool IsProtected(const std::string& path, bool file, std::string& why) {
  std::string name = path;
  if (name.size() > 1) TrimTrailingChar(name, '/');
  struct stat st {};
  if (::lstat(name.c_str(), &st) != 0) {
    why = path + " cannot be read";
    return false;
  }
  if (file ? !S_ISREG(st.st_mode) : !S_ISDIR(st.st_mode)) {
    why = path + (file ? " is not a regular file" : " is not a folder");
    return false;
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    why = path + " may be written by other users";
    return false;
  }
  if (st.st_uid != 0 && st.st_uid != ::geteuid()) {
    why = path + " belongs to another user";
    return false;
  }
  return true;
}

// Resolves a path: links in every part that exists are resolved (with `followLast` unset, a
// link at the end is kept as it is), the parts that do not exist yet are appended. False with
// a reason when the path is not absolute or contains "..".
bool ResolvePath(std::string path, bool followLast, std::string& resolved, std::string& why) {
  ReplaceChar(path, '\\', '/');
  if (path.empty() || path[0] != '/') {
    why = "not an absolute path";
    return false;
  }
  std::vector<std::string> parts;
  for (size_t pos = 1; pos <= path.size();) {
    size_t end = path.find('/', pos);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(pos, end - pos);
    if (part == "..") {
      why = "\"..\" in the path";
      return false;
    }
    if (!part.empty() && part != ".") parts.push_back(part);
    pos = end + 1;
  }
  // The longest leading part that exists.
  size_t existing = 0;
  std::string prefix;
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string next = prefix + "/" + parts[i];
    struct stat st {};
    if (::lstat(next.c_str(), &st) != 0) break;
    if (i + 1 == parts.size() && !followLast && S_ISLNK(st.st_mode)) break;
    prefix = next;
    existing = i + 1;
  }
  if (existing == 0) {
    resolved = "";
  } else {
    char* real = ::realpath(prefix.c_str(), nullptr);
    if (!real) {
      why = "the path cannot be resolved";
      return false;
    }
    resolved = real;
    std::free(real);
    if (resolved == "/") resolved.clear();
  }
  for (size_t i = existing; i < parts.size(); ++i) resolved += "/" + parts[i];
  if (resolved.empty()) resolved = "/";
  return true;
}

struct ScriptRun {
  std::string name;      // script folder name
  std::string maintDir;  // its folder, ending with "/"
  std::vector<std::string> roots;  // resolved allowed folders, without trailing "/"

  void Log(const std::string& text) const { LogEvent(EVENT_INFO, "Maintenance script " + name + ": " + text); }
  void Refuse(const std::string& path, const std::string& why) const {
    LogEvent(EVENT_ERROR, "Maintenance script " + name + ": refused \"" + path + "\": " + why);
  }

  // The resolved path when the argument names a place inside the allowed folders, and the
  // allowed folder it lies in. A removal (`removal` set) must not follow a link at the end and
  // must not name an allowed folder itself.
  bool Confine(const std::string& argument, bool removal, std::string& path, std::string* within = nullptr) const {
    std::string why;
    if (!ResolvePath(argument, !removal, path, why)) {
      Refuse(argument, why);
      return false;
    }
    if (removal && std::find(roots.begin(), roots.end(), path) != roots.end()) {
      Refuse(argument, "a whole data folder may not be removed");
      return false;
    }
    for (const std::string& root : roots) {
      if (IsPathInside(path, root)) {
        if (within) *within = root;
        return true;
      }
    }
    Refuse(argument, "outside the data folders and the script's folder");
    return false;
  }
};

// Splits "source,target" at the first comma; false without one.
bool SplitPair(const std::string& argument, std::string& first, std::string& second) {
  size_t comma = argument.find(',');
  if (comma == std::string::npos) return false;
  first = argument.substr(0, comma);
  second = argument.substr(comma + 1);
  return true;
}

// Copies the source over the target through a new temporary file in the target's folder, so
// the target is either the old file or the whole new one.
void ReplaceFile(const ScriptRun& run, const std::string& source, const std::string& target) {
  if (ReplaceWithCopy(source, target) != 0) run.Log("replace failed: " + target);
}

// Creates the missing folders of a path inside an allowed folder one level at a time, never
// through a link (a link put in place after the path was resolved stops it).
void MakeFolder(const ScriptRun& run, const std::string& path, const std::string& root) {
  int fd = OpenFolderInside(root, std::string_view(path).substr(root.size()), true);
  if (fd < 0) {
    run.Log("mkdir failed: " + path);
    return;
  }
  ::close(fd);
}

void RunCommand(const ScriptRun& run, const std::string& line) {
  static const char* const kCommands[] = {"mkdir", "copy", "replace", "delete", "unzip", "removedir", "sleep"};
  std::string command;
  for (const char* c : kCommands) {
    if (StartsWithNoCase(line, c)) {
      command = c;
      break;
    }
  }
  if (command.empty()) return;
  run.Log(line);
  std::string argument = line.size() > command.size() + 1 ? line.substr(command.size() + 1) : "";
  if (command != "mkdir") TrimLeadingChar(argument, ' ');

  std::string first, second, a, b, root;
  if (command == "mkdir") {
    if (run.Confine(argument, false, a, &root)) MakeFolder(run, a, root);
  } else if (command == "copy" || command == "replace") {
    if (!SplitPair(argument, first, second)) return;
    if (!run.Confine(first, false, a) || !run.Confine(second, false, b) || !PathExists(a)) return;
    if (command == "copy") {
      // Best effort: a file not copied is missing later, where its reader reports it.
      if (!PathExists(b)) (void)CopyFileBytes(a, b, 1);
    } else {
      ReplaceFile(run, a, b);
    }
  } else if (command == "delete") {
    if (run.Confine(argument, true, a)) ::unlink(a.c_str());
  } else if (command == "unzip") {
    if (!SplitPair(argument, first, second)) return;
    if (!run.Confine(first, false, a) || !run.Confine(second, false, b) || !PathExists(a)) return;
    std::string error;
    if (ExtractZip(a, b, error) != 0) {
      LogEvent(EVENT_ERROR, "Maintenance script " + run.name + ": unzip " + a + " failed: " + error);
    }
  } else if (command == "removedir") {
    if (run.Confine(argument, true, a)) RemoveFolderRecursive(a + "/");
  } else if (command == "sleep") {
    long ms = std::strtol(argument.c_str(), nullptr, 10);
    if (ms < 0) ms = 1000;
    if (ms > 10000) ms = 10000;
    // A termination signal cuts the pause short (the script then stops, see below).
    SleepUnlessStopping(static_cast<uint32_t>(ms));
  }
}

// The number of a script folder name of the phase: the letter and seven digits; -1 otherwise.
int32_t ScriptNumber(const std::string& name, char phase) {
  if (name.size() != 8 || name[0] != phase) return -1;
  int32_t number = 0;
  for (size_t i = 1; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return -1;
    number = number * 10 + (name[i] - '0');
  }
  return number;
}

bool ReadLastNumber(char phase, int32_t& last) {
  last = 0;
  if (phase == 'A') {
    std::string text = ReadCommonIniValue("Morvelandium", "Maint");
    TrimLeadingChar(text, ' ');
    std::from_chars(text.data(), text.data() + text.size(), last);
    return true;
  }
  DataTableHooks hooks = GetDataTableHooks();
  if (!hooks.readSettingInt || !hooks.writeSettingInt) {
    LogEvent(EVENT_ERROR, "Maintenance scripts of phase B not run: the system settings are not available");
    return false;
  }
  if (hooks.readSettingInt(SettingsDatabase::System, SETTING_MAINTENANCE_PHASE_B, last) != 0) last = 0;
  return true;
}

void RecordNumber(char phase, int32_t number) {
  char text[16];
  auto [end, ec] = std::to_chars(text, text + sizeof text, number);
  (void)ec;
  int failed = 0;
  if (phase == 'A') {
    failed = WriteCommonIniValue("Morvelandium", "Maint", std::string_view(text, static_cast<size_t>(end - text)));
  } else {
    DataTableHooks hooks = GetDataTableHooks();
    failed = hooks.writeSettingInt(SettingsDatabase::System, SETTING_MAINTENANCE_PHASE_B, number);
  }
  if (failed) LogEvent(EVENT_ERROR, std::string("The number of maintenance script ") + text + " could not be recorded");
}

std::string ResolvedRoot(const std::string& folder) {
  std::string path, why;
  if (!ResolvePath(folder, true, path, why)) return "";
  return path == "/" ? "" : path;
}

}  // namespace

int RunMaintenanceScripts(char phase) {
  if (phase != 'A' && phase != 'B') return 0;
  std::string program = GetProgramFolder();
  std::string maint = program + "maint/";
  if (!PathExists(maint)) return 0;
  std::string why;
  if (!IsProtected(program, false, why) || !IsProtected(maint, false, why)) {
    LogEvent(EVENT_ERROR, "Maintenance scripts not run: " + why);
    return 0;
  }
  int32_t last = 0;
  if (!ReadLastNumber(phase, last)) return 0;

  std::set<std::string> pending;
  if (DIR* dir = ::opendir(maint.c_str())) {
    while (dirent* e = ::readdir(dir)) {
      std::string name = e->d_name;
      int32_t number = ScriptNumber(name, phase);
      if (number > last) pending.insert(name);
    }
    ::closedir(dir);
  }
  if (pending.empty()) return 0;

  std::string baseDir = GetBaseDataFolder();
  std::string commonDir = GetCommonFolder();
  std::string dataDir = GetDataFolder();
  LocalTime now = LocalNow();
  char date[16], time[16];
  std::snprintf(date, sizeof date, "%04d%02d%02d", now.year, now.month, now.day);
  std::snprintf(time, sizeof time, "%02d%02d%02d", now.hour, now.minute, now.second);

  for (const std::string& name : pending) {
    ScriptRun run;
    run.name = name;
    run.maintDir = maint + name + "/";
    std::string datFile = run.maintDir + name + ".dat";
    if (!IsProtected(run.maintDir, false, why) || !IsProtected(datFile, true, why)) {
      if (PathExists(datFile)) LogEvent(EVENT_ERROR, "Maintenance script " + name + " not run: " + why);
      continue;
    }
    FilePtr file(std::fopen(datFile.c_str(), "r"));
    if (!file) continue;
    for (const std::string& folder : {baseDir, commonDir, dataDir, run.maintDir}) {
      std::string root = ResolvedRoot(folder);
      if (!root.empty()) run.roots.push_back(root);
    }
    run.Log("started");
    std::string line;
    while (ReadWholeLine(file.get(), line) > 0) {
      StripLineEnd(line);
      if (line.size() > kMaxLineLength) {
        LogEvent(EVENT_ERROR, "Maintenance script " + name + ": a line longer than 999 characters was skipped");
        continue;
      }
      strmacro(line, "[basedir]", baseDir);
      strmacro(line, "[commondir]", commonDir);
      strmacro(line, "[datadir]", dataDir);
      strmacro(line, "[maintdir]", run.maintDir);
      strmacro(line, "##YYMMDD", date);
      strmacro(line, "##HHMMSS", time);
      RunCommand(run, line);
      // A program told to end stops at once; the script is not marked as run, so the next start
      // runs it again.
      if (StopWaiting()) {
        run.Log("stopped");
        return 0;
      }
    }
    file.reset();
    RecordNumber(phase, ScriptNumber(name, phase));
  }
  return 0;
}

}  // namespace mv
