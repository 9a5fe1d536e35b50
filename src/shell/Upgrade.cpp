#include "shell/Upgrade.h"

#include <fcntl.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>

#include "core/DataFolder.h"
#include "core/EventSink.h"
#include "core/Files.h"
#include "core/Folders.h"
#include "core/IniFile.h"
#include "core/Sleep.h"
#include "core/Zip.h"
#include "shell/InstanceLock.h"
#include "shell/ProgramUpdate.h"

extern char** environ;

namespace fs = std::filesystem;

namespace mv {
namespace {

constexpr char kDeleteFailed[] =
    "Unable to delete specified file in the script.  Please reboot your computer before trying again.";
constexpr char kReplaceFailed[] =
    "Failed replacement of file in the script.  Please reboot your computer before trying again.";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string TrimLeft(std::string text) {
  size_t start = 0;
  while (start < text.size() && IsBlank(text[start])) ++start;
  return text.substr(start);
}

void ReplaceAll(std::string& text, std::string_view macro, std::string_view value) {
  for (size_t at = text.find(macro); at != std::string::npos; at = text.find(macro, at + value.size())) {
    text.replace(at, macro.size(), value);
  }
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

// A path of a script line: "\" read as "/".
std::string ScriptPath(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

// The path with its existing part's links resolved, or empty when it cannot be worked out.
std::string ResolvedPath(const std::string& path) {
  std::error_code error;
  const fs::path resolved = fs::weakly_canonical(fs::path(path), error);
  return error ? std::string() : resolved.string();
}

// 0 when the file is missing or becomes writable; 1 when it is still not writable after 60
// tests a second apart.
[[nodiscard]] int WaitForFileFree(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return 0;
  for (int wait = 0; wait < 60; ++wait) {
    if (::access(path.c_str(), W_OK) == 0) return 0;
    SleepMs(1000);
  }
  return ::access(path.c_str(), W_OK) == 0 ? 0 : 1;
}

// Copies the source (its permissions too) to a new file beside the target, then renames it
// over the target: the target is the old file or the whole new one.
bool CopyOverTarget(const std::string& source, const std::string& target) {
  const std::string temporary = target + ".mvnew";
  std::error_code error;
  fs::remove(temporary, error);
  if (!fs::copy_file(source, temporary, fs::copy_options::overwrite_existing, error) || error) {
    fs::remove(temporary, error);
    return false;
  }
  if (std::rename(temporary.c_str(), target.c_str()) != 0) {
    fs::remove(temporary, error);
    return false;
  }
  return true;
}

// Copies with up to 20 tries a second apart. Without `overwrite` an existing target stays and
// the answer is true at once. True when a copy succeeded.
[[nodiscard]] bool CopyFileWithRetriesSucceeded(const std::string& source, const std::string& target,
                                                bool overwrite) {
  struct stat info {};
  if (!overwrite && ::lstat(target.c_str(), &info) == 0) return true;
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (attempt > 0) SleepMs(1000);
    if (CopyOverTarget(source, target)) return true;
  }
  return false;
}

// Copies a folder tree keeping links as links and the files' permissions.
bool CopyTree(const std::string& source, const std::string& target) {
  std::error_code error;
  fs::copy(source, target, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
  return !error;
}

// Puts the staging folder in the program folder's place and removes the old program folder.
// The two names are exchanged in one step where the file system can; otherwise the program
// folder is renamed aside first.
bool SwapIntoPlace(const std::string& staging, const std::string& program) {
  const std::string stagingPath = fs::path(staging).parent_path().string();
  const std::string programPath = fs::path(program).parent_path().string();
  if (::renameat2(AT_FDCWD, stagingPath.c_str(), AT_FDCWD, programPath.c_str(), RENAME_EXCHANGE) == 0) {
    // Best effort: what cannot be deleted now stays until the next clean-up.
    (void)DeleteFolderTree(staging);
    return true;
  }
  const std::string old = programPath + ".old";
  // Best effort: what cannot be deleted now stays until the next clean-up.
  (void)DeleteFolderTree(old + "/");
  if (std::rename(programPath.c_str(), old.c_str()) != 0) return false;
  if (std::rename(stagingPath.c_str(), programPath.c_str()) != 0) {
    std::rename(old.c_str(), programPath.c_str());
    return false;
  }
  (void)DeleteFolderTree(old + "/");
  return true;
}

// A version number as "a.b.c".
std::string VersionText(int32_t number) {
  return std::to_string(number / 100000) + "." + std::to_string(number / 1000 % 100) + "." +
         std::to_string(number % 1000);
}

// Reads a whole file; false when it cannot be read.
bool ReadFileBytes(const std::string& path, std::vector<unsigned char>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), {});
  return !in.bad();
}

// One script run: its folders and the macro values.
class ScriptRunner {
 public:
  ScriptRunner(UpgradeRun& run, const std::string& programFolder) : run_(run), program_(programFolder) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    date_ = text;
    std::snprintf(text, sizeof text, "%02d%02d%02d", local.tm_hour, local.tm_min, local.tm_sec);
    time_ = text;
  }

  // 0 to go on, 1 when the script stops on a failure, 2 when it ends without one.
  int Line(std::string line) {
    if (line.find("[winsysdir]") != std::string::npos || line.find("[windowsdir]") != std::string::npos) {
      return Stop("The upgrade script names a Windows system folder, which this system does not have.");
    }
    ReplaceAll(line, "[downloaddir]", run_.TempFolder());
    ReplaceAll(line, "[programdir]", program_);
    ReplaceAll(line, "[basedir]", run_.baseFolder);
    ReplaceAll(line, "[commondir]", run_.commonFolder);
    ReplaceAll(line, "##YYMMDD", date_);
    ReplaceAll(line, "##HHMMSS", time_);

    static constexpr std::string_view kKeywords[] = {"delete",  "sleep", "run",   "register",  "replace",
                                                     "copy",    "mkdir", "removedir", "ask", "msg"};
    for (std::string_view keyword : kKeywords) {
      if (!StartsWithNoCase(line, keyword)) continue;
      std::string argument = line.size() > keyword.size() + 1 ? line.substr(keyword.size() + 1) : std::string();
      if (keyword != "mkdir" && keyword != "removedir") argument = TrimLeft(argument);
      if (keyword == "delete") return Delete(ScriptPath(argument));
      if (keyword == "sleep") return Sleep(argument);
      if (keyword == "run") return Run(argument);
      if (keyword == "register") return Register(ScriptPath(argument));
      if (keyword == "replace") return Copy(line, true);
      if (keyword == "copy") return Copy(line, false);
      if (keyword == "mkdir") return MakeFolder(ScriptPath(argument));
      if (keyword == "removedir") return RemoveFolder(ScriptPath(argument));
      return Box(line, keyword == "ask");
    }
    return 0;
  }

 private:
  int Stop(std::string text) {
    run_.RecordFailure(std::move(text));
    return 1;
  }

  // True when the path lies inside the program folder being upgraded or the base data folder.
  bool Allowed(const std::string& path) const {
    if (path.empty() || path[0] != '/') return false;
    for (const auto& part : fs::path(path)) {
      if (part == "..") return false;
    }
    const std::string resolved = ResolvedPath(path);
    if (resolved.empty()) return false;
    for (const std::string& root : {program_, run_.baseFolder}) {
      const std::string resolvedRoot = ResolvedPath(root);
      if (!resolvedRoot.empty() && IsPathInside(resolved, resolvedRoot)) return true;
    }
    return false;
  }

  int Refuse(const std::string& path) {
    return Stop("The upgrade script names a path outside the program and data folders: " + path);
  }

  // True for a path the script changes directly: outside the program folder copy it works on.
  bool Direct(const std::string& path) const {
    const std::string resolved = ResolvedPath(path);
    const std::string program = ResolvedPath(program_);
    return !resolved.empty() && !(!program.empty() && IsPathInside(resolved, program));
  }

  std::string NextUndoCopy() {
    const std::string folder = run_.UndoFolder();
    // A folder that cannot be made fails the copy into it, which is then not undoable.
    (void)CreateFolderPath(folder);
    return folder + std::to_string(run_.undo.size());
  }

  // Before a file outside the program folder copy changes or goes: keeps how it is now, once.
  void SaveFile(const std::string& path) {
    if (!Direct(path)) return;
    for (const UpgradeRun::UndoStep& step : run_.undo) {
      if (step.kind == UpgradeRun::UndoKind::File && step.path == path) return;
    }
    UpgradeRun::UndoStep step{UpgradeRun::UndoKind::File, path, {}};
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) {
      if (!S_ISREG(info.st_mode)) return;
      step.saved = NextUndoCopy();
      std::error_code error;
      if (!fs::copy_file(path, step.saved, fs::copy_options::overwrite_existing, error)) return;
    }
    run_.undo.push_back(std::move(step));
  }

  // Before a folder outside the program folder copy is made: its highest level that is missing.
  void SaveFolderMade(const std::string& path) {
    if (!Direct(path)) return;
    fs::path missing;
    std::error_code error;
    for (fs::path at = fs::path(path).lexically_normal(); !at.empty() && at != at.parent_path(); at = at.parent_path()) {
      if (fs::exists(fs::symlink_status(at, error))) break;
      if (at.has_filename()) missing = at;
    }
    if (!missing.empty()) run_.undo.push_back({UpgradeRun::UndoKind::MadeFolder, missing.string(), {}});
  }

  // Removes a folder outside the program folder copy by moving it aside, so that it can come
  // back; true when done that way.
  bool MoveFolderAside(const std::string& path) {
    if (!Direct(path)) return false;
    std::string folder = path;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    const std::string saved = NextUndoCopy();
    if (std::rename(folder.c_str(), saved.c_str()) != 0) return false;
    run_.undo.push_back({UpgradeRun::UndoKind::RemovedFolder, folder, saved});
    return true;
  }

  int Delete(const std::string& path) {
    if (!Allowed(path)) return Refuse(path);
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return 0;
    // A file still in use is left to the step that follows, which records its failure.
    (void)WaitForFileFree(path);
    if (!S_ISDIR(info.st_mode)) SaveFile(path);
    if (S_ISDIR(info.st_mode) || ::unlink(path.c_str()) != 0) run_.RecordFailure(kDeleteFailed);
    return 0;
  }

  int Sleep(const std::string& argument) {
    long milliseconds = std::strtol(argument.c_str(), nullptr, 10);
    if (milliseconds < 0) milliseconds = 1000;
    SleepMs(static_cast<uint32_t>(std::min<long>(milliseconds, 0x7fffffff)));
    return 0;
  }

  int Run(const std::string& commandLine) {
    std::string error;
    int status = 0;
    if (RunProgramAndWait(commandLine, error, &status) != 0) {
      return Stop("Failed to run executable in the script: " + error);
    }
    if (status != 0) {
      const std::string text = "The program run by the upgrade script ended with exit status " +
                               std::to_string(status) + ": " + commandLine;
      LogEvent(EVENT_ERROR, text);
      std::fprintf(stderr, "%s\n", text.c_str());
    }
    return 0;
  }

  // The library is recorded where the program finds its plug-ins: the path it will have once
  // the staging copy took the program folder's place.
  int Register(const std::string& path) {
    if (!Allowed(path)) return Refuse(path);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
      return Stop("Failed to register library in the script: " + path);
    }
    std::string recorded = path;
    if (recorded.starts_with(program_)) recorded = run_.programFolder + recorded.substr(program_.size());
    SaveFile(run_.commonFolder + "plugins.ini");
    if (WriteIniValue(run_.commonFolder + "plugins.ini", "DataAccess", "Library", recorded) != 0) {
      return Stop("Failed to register library in the script: " + path);
    }
    return 0;
  }

  int Copy(const std::string& line, bool replace) {
    const size_t comma = line.find(',');
    if (comma == std::string::npos) {
      return Stop(replace ? "Corrupted 'replace' statement in script." : "Corrupted 'copy' statement in script.");
    }
    const size_t keywordLength = replace ? 7 : 4;
    const std::string source =
        ScriptPath(TrimLeft(comma > keywordLength + 1 ? line.substr(keywordLength + 1, comma - keywordLength - 1) : ""));
    const std::string target = ScriptPath(line.substr(comma + 1));
    if (!Allowed(source)) return Refuse(source);
    if (!Allowed(target)) return Refuse(target);
    struct stat info {};
    if (::stat(source.c_str(), &info) != 0) return 0;
    SaveFile(target);
    if (replace) {
      // A file still in use is left to the step that follows, which records its failure.
      (void)WaitForFileFree(target);
      if (!CopyFileWithRetriesSucceeded(source, target, true)) run_.RecordFailure(kReplaceFailed);
    } else {
      // Best effort: only a failed replace is one of the failures the run records.
      (void)CopyFileWithRetriesSucceeded(source, target, false);
    }
    return 0;
  }

  int MakeFolder(const std::string& path) {
    if (!Allowed(path)) return Refuse(path);
    SaveFolderMade(path);
    // A folder that cannot be made fails the first file written into it, which reports it.
    (void)CreateFolderPath(path);
    return 0;
  }

  int RemoveFolder(const std::string& path) {
    if (!Allowed(path)) return Refuse(path);
    if (!MoveFolderAside(path)) RemoveFolderRecursive(path);
    return 0;
  }

  // "ask text;caption" and "msg text;caption": the text from the fifth character to the first
  // ";", the caption after it.
  int Box(const std::string& line, bool ask) {
    const size_t cut = line.find(';');
    std::string text = line.size() > 4 ? line.substr(4, cut == std::string::npos ? std::string::npos : cut - 4) : "";
    std::string caption = ask ? "Confirmation" : "Morvelandium";
    if (cut != std::string::npos) caption = line.substr(cut + 1);
    if (ask) return ShowMessageBox(run_.owner, text, caption, MB_YESNO | MB_ICONQUESTION) == IDNO ? 2 : 0;
    ShowMessageBox(run_.owner, text, caption, MB_OK | MB_ICONINFORMATION);
    return 0;
  }

  UpgradeRun& run_;
  std::string program_;
  std::string date_;
  std::string time_;
};

}  // namespace

std::string UpgradeRun::StagingFolder() const {
  std::string folder = programFolder;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder + ".upgrading/";
}

void UpgradeRun::RecordFailure(std::string text) {
  if (text.size() > kUpgradeFailureLimit) text.resize(kUpgradeFailureLimit);
  failureText = std::move(text);
  failed = true;
}

void UndoBaseFolderChanges(UpgradeRun& run) {
  std::error_code error;
  for (auto step = run.undo.rbegin(); step != run.undo.rend(); ++step) {
    switch (step->kind) {
      case UpgradeRun::UndoKind::File:
        if (step->saved.empty()) {
          if (fs::symlink_status(step->path, error).type() != fs::file_type::directory) fs::remove(step->path, error);
        } else {
          fs::create_directories(fs::path(step->path).parent_path(), error);
          if (std::rename(step->saved.c_str(), step->path.c_str()) != 0) {
            LogEvent(EVENT_ERROR, "The upgrade could not put back " + step->path);
          }
        }
        break;
      case UpgradeRun::UndoKind::MadeFolder:
        fs::remove_all(step->path, error);
        break;
      case UpgradeRun::UndoKind::RemovedFolder:
        fs::remove_all(step->path, error);
        if (std::rename(step->saved.c_str(), step->path.c_str()) != 0) {
          LogEvent(EVENT_ERROR, "The upgrade could not put back " + step->path);
        }
        break;
    }
  }
  KeepBaseFolderChanges(run);
}

void KeepBaseFolderChanges(UpgradeRun& run) {
  run.undo.clear();
  RemoveFolderRecursive(run.UndoFolder());
}

int32_t UpgradeVersionNumber(std::string_view version) {
  if (version.empty() || version.size() > 7 ||
      !std::all_of(version.begin(), version.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return 0;
  }
  std::string dotted;
  if (version.size() <= 3) {
    std::string padded(3 - version.size(), '0');
    padded += version;
    dotted = std::string(1, padded[0]) + "." + padded[1] + "." + padded[2];
  } else {
    dotted = FormatUpgradeVersion(version);
  }
  return ParseVersionNumber(dotted);
}

std::string FormatUpgradeVersion(std::string_view version) {
  std::string padded(version);
  if (padded.size() < 7) padded.insert(0, 7 - padded.size(), '0');
  const int major = std::atoi(padded.substr(0, 2).c_str());
  const int minor = std::atoi(padded.substr(2, 2).c_str());
  const int patch = std::atoi(padded.substr(4, 3).c_str());
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

std::vector<std::string> ListUpdateFiles(const std::string& updateFolder) {
  std::vector<std::string> names;
  FileFind find;
  for (int r = FileFindFirst(updateFolder + "*.zip", find, FIND_FILES); r == 0; r = FileFindNext(find)) {
    // The prefix is compared with case: "MVUPDATE1.zip" is no update.
    if (std::string_view(find.name).starts_with("mvupdate")) names.push_back(find.name);
  }
  FileFindClose(find);
  std::sort(names.begin(), names.end());
  return names;
}

int VerifyUpdateFile(const std::string& path, const std::string& publicKeyHex) {
  if (sodium_init() < 0) return 1;
  unsigned char key[crypto_sign_PUBLICKEYBYTES];
  size_t keyLength = 0;
  if (publicKeyHex.size() != 2 * sizeof key ||
      sodium_hex2bin(key, sizeof key, publicKeyHex.data(), publicKeyHex.size(), nullptr, &keyLength, nullptr) != 0 ||
      keyLength != sizeof key) {
    return 1;
  }
  std::vector<unsigned char> content, signature;
  if (!ReadFileBytes(path, content) || !ReadFileBytes(path + ".sig", signature)) return 1;
  if (signature.size() != crypto_sign_BYTES) return 1;
  return crypto_sign_verify_detached(signature.data(), content.data(), content.size(), key) == 0 ? 0 : 1;
}

std::vector<std::string> ReadScriptLines(const std::string& path) {
  std::vector<std::string> lines;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return lines;
  char buffer[2000];
  while (std::fgets(buffer, sizeof buffer, file)) {
    std::string line(buffer);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    while (!line.empty() && IsBlank(line.back())) line.pop_back();
    if (line.empty()) continue;
    lines.push_back(TrimLeft(std::move(line)));
  }
  std::fclose(file);
  return lines;
}

int RunUpgradeScript(UpgradeRun& run, const std::string& programFolder, const std::string& updateFileName) {
  const std::string stem = updateFileName.substr(0, updateFileName.find('.'));
  run.lastVersion = stem.size() > 8 ? stem.substr(8) : std::string();
  const std::string scriptPath = run.TempFolder() + "mvscript" + run.lastVersion + ".dat";
  std::FILE* probe = std::fopen(scriptPath.c_str(), "rb");
  if (!probe) {
    run.RecordFailure("Unable to open upgrade script.");
    return 1;
  }
  std::fclose(probe);
  ScriptRunner runner(run, programFolder);
  for (const std::string& line : ReadScriptLines(scriptPath)) {
    const int result = runner.Line(line);
    if (result == 1) return 1;
    if (result == 2) break;
  }
  return 0;
}

int RunProgramAndWait(std::string_view commandLine, std::string& error, int* exitStatus) {
  error.clear();
  if (exitStatus) *exitStatus = 0;
  std::string text(commandLine.substr(0, std::min<size_t>(commandLine.size(), 255)));
  text = TrimLeft(text);
  std::string program, parameters;
  if (!text.empty() && text[0] == '"') {
    const size_t close = text.find('"', 1);
    program = text.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    if (close != std::string::npos && close + 1 < text.size()) parameters = text.substr(close + 2);
  } else {
    const size_t blank = text.find(' ');
    program = text.substr(0, blank);
    if (blank != std::string::npos) parameters = text.substr(blank + 1);
  }
  std::vector<std::string> arguments = SplitCommandLine(parameters);
  arguments.insert(arguments.begin(), ScriptPath(program));
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int started =
      program.empty() ? ENOENT : ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  if (started != 0) {
    error = std::strerror(started);
    if (error.size() > 250) error.resize(250);
    return 1;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (exitStatus) *exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return 0;
}

void ApplyUpdates(UpgradeRun& run) {
  // The installed version: this program's own, or the last update applied when it is newer.
  int32_t installed = GetProgramVersion(nullptr, 0);
  installed = std::max(installed, static_cast<int32_t>(std::atol(
                                      ReadIniValue(run.commonFolder + "Common.ini", "Updates", "Installed").c_str())));
  const std::string updateFolder = run.UpdateFolder();
  const std::string temp = run.TempFolder();
  const std::string staging = run.StagingFolder();
  for (const std::string& name : ListUpdateFiles(updateFolder)) {
    RemoveFolderRecursive(temp);
    ::mkdir(temp.c_str(), 0700);
    if (VerifyUpdateFile(updateFolder + name, run.publicKeyHex) != 0) {
      run.RecordFailure("The upgrade file " + name + " does not carry a valid signature of the maker.");
      break;
    }
    std::string error;
    // An update carries program files: a few hundred megabytes, far below this limit.
    ZipControl control;
    control.maxTotalBytes = uint64_t{4} << 30;
    const int extracted = ExtractZipArchive(updateFolder + name, temp, false, control, error);
    if (extracted != ZIP_OK) {
      run.RecordFailure(extracted == ZIP_ERR_OPEN || extracted == ZIP_ERR_READ_ARCHIVE
                            ? "Unable to open compressed upgrade file."
                            : "Unable to extract upgrade file.");
      break;
    }
    // The version is the one of the script the signed zip holds (its file name may have been
    // changed); an update no newer than what is installed is an old one offered again.
    const std::string stem = name.substr(0, name.find('.'));
    const std::string version = stem.size() > 8 ? stem.substr(8) : std::string();
    const int32_t number = UpgradeVersionNumber(version);
    std::error_code ec;
    if (!fs::is_regular_file(temp + "mvscript" + version + ".dat", ec)) {
      run.RecordFailure("Unable to open upgrade script.");
      break;
    }
    if (number <= installed) {
      run.RecordFailure("The upgrade file " + name + " is not newer than the installed version " +
                        VersionText(installed) + ".");
      break;
    }
    // The script works on a fresh copy of the program folder.
    // Best effort: what cannot be deleted now stays until the next clean-up.
    (void)DeleteFolderTree(staging);
    if (!CopyTree(run.programFolder, staging)) {
      (void)DeleteFolderTree(staging);
      run.RecordFailure("Unable to copy the program folder for the upgrade.");
      break;
    }
    const bool failedBefore = run.failed;
    run.failed = false;
    KeepBaseFolderChanges(run);
    const int result = RunUpgradeScript(run, staging, name);
    if (result != 0 || run.failed) {
      run.failed = true;
      (void)DeleteFolderTree(staging);
      UndoBaseFolderChanges(run);
      break;
    }
    run.failed = failedBefore;
    if (!SwapIntoPlace(staging, run.programFolder)) {
      // Best effort: what cannot be deleted now stays until the next clean-up.
      (void)DeleteFolderTree(staging);
      UndoBaseFolderChanges(run);
      run.RecordFailure("Unable to put the upgraded program folder in place.");
      break;
    }
    KeepBaseFolderChanges(run);
    installed = number;
    // Best effort: without the record the program's own version still bars older updates.
    (void)WriteIniValue(run.commonFolder + "Common.ini", "Updates", "Installed", std::to_string(number));
  }
  RemoveFolderRecursive(temp);
}

int RunUpgradeProgram(std::string_view commandLine, const std::string& publicKeyHex,
                      const UpgradeWorkerRunner& runner) {
  if (!commandLine.starts_with(kUpgradeLaunchCode)) return 0;

  for (int checks = 1; AnyCopyRuns(); ++checks) {
    if (checks >= 5 &&
        ShowMessageBox(nullptr,
                       "A copy of Morvelandium is open. Please close all copies of Morvelandium and then click "
                       "OK to continue.",
                       "Morvelandium Open", MB_OKCANCEL | MB_ICONINFORMATION) == IDCANCEL) {
      ShowMessageBox(nullptr, "The Morvelandium upgrade did not complete successfully.", "Upgrade Failed",
                     MB_OK | MB_ICONWARNING);
      return 0;
    }
    SleepMs(1000);
  }

  UpgradeRun run;
  run.programFolder = GetProgramFolder();
  run.baseFolder = GetBaseDataFolder();
  run.commonFolder = GetCommonFolder();
  run.publicKeyHex = publicKeyHex;
  const std::string updateFolder = run.UpdateFolder();
  if (std::atoi(ReadIniValue(updateFolder + "status.ini", "Main", "Status").c_str()) != 1) {
    RemoveFolderRecursive(updateFolder);
    return 0;
  }

  if (runner) {
    runner(run);
  } else {
    std::thread worker([&run] { ApplyUpdates(run); });
    worker.join();
  }
  RemoveFolderRecursive(updateFolder);

  if (run.failed) {
    ShowMessageBox(nullptr, "The Morvelandium upgrade failed with the following message: " + run.failureText,
                   "Upgrade Failed", MB_OK | MB_ICONWARNING);
  } else if (!run.lastVersion.empty() && std::isdigit(static_cast<unsigned char>(run.lastVersion[0]))) {
    ShowMessageBox(nullptr,
                   "Congratuations! The upgrade to version " + FormatUpgradeVersion(run.lastVersion) +
                       " was successful. You may now restart Morvelandium.",
                   "Successful Upgrade", MB_OK | MB_ICONINFORMATION);
  } else {
    ShowMessageBox(nullptr, "Congratulations! The upgrade was successful. You may now restart Morvelandium.",
                   "Successful Upgrade", MB_OK | MB_ICONINFORMATION);
  }
  return 0;
}

}  // namespace mv
