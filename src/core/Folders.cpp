/*
 * Resolves where the program and its data live, reads and writes the two settings files, and
 * builds version numbers and data paths from them. GetProgramFolder gives a test override when one
 * is set, else the executable's folder. GetBaseDataFolder computes its folder once and caches it;
 * the data and common folders and both ini paths are built on it on every call. One mutex guards
 * both the override and the cache.
 */
#include "core/Folders.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "core/AppState.h"
#include "core/Files.h"
#include "core/IniFile.h"
#include "core/Numbers.h"
#include "core/Strings.h"

#define MV_STRINGIFY2(x) #x
#define MV_STRINGIFY(x) MV_STRINGIFY2(x)
// The program's own version "a.b.c", from the build.
#define MV_PROGRAM_VERSION MV_STRINGIFY(MV_VERSION_MAJOR) "." MV_STRINGIFY(MV_VERSION_MINOR) "." MV_STRINGIFY(MV_VERSION_PATCH)

namespace mv {
namespace {

constexpr char kProductName[] = "Morvelandium";
constexpr char kDataFolderName[] = "Morvelandium Data/";
constexpr char kSection[] = "Morvelandium";

// Guards g_programFolderOverride and g_baseDataFolder; an empty g_baseDataFolder means "not
// computed yet", and an empty override means "use the executable".
std::mutex g_folderMutex;
std::string g_programFolderOverride;
std::string g_baseDataFolder;

std::string TrimTrailingBlanks(std::string s) {
  TrimTrailingChar(s, ' ');
  return s;
}

// The leading decimal number (as ParseInt64 reads it); 0 when there are no digits or the
// number does not fit 32 bits.
int32_t LeadingInt(std::string_view s) {
  int64_t v = ParseInt64(s);
  // A value out of range gives 0 rather than a wrapped number: "3000000000" reads as 0.
  return v > INT32_MAX || v < INT32_MIN ? 0 : static_cast<int32_t>(v);
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  // Falls back to the password database when HOME is unset or empty, and to "/tmp" when that
  // lookup fails too.
  struct passwd pw {}, *result = nullptr;
  char buf[4096];
  if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &result) == 0 && result && result->pw_dir) return result->pw_dir;
  return "/tmp";
}

std::string ComputeBaseDataFolder(const std::string& programFolder) {
  std::string redirect = ReadIniValue(programFolder + "redirect.ini", kSection, "RedirectPath");
  // The redirect path is cut to 260 bytes before the separator and folder name are added.
  if (redirect.size() > 260) redirect.resize(260);
  // A redirected base folder is returned without being created; only the default location below is
  // made.
  if (!redirect.empty()) {
    EnsureTrailingSeparator(redirect);
    return redirect + kDataFolderName;
  }

  std::string parent;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored, as the XDG base directory rules require, and the default
  // under the home folder is used.
  if (xdg && xdg[0] == '/') {
    parent = xdg;
  } else {
    parent = HomeFolder() + "/.local/share";
  }
  EnsureTrailingSeparator(parent);
  std::string base = parent + kDataFolderName;
  // A folder that cannot be made fails the first file written into it, which reports it.
  (void)CreateFolderPath(base);
  return base;
}

std::string ProgramIniPath() { return GetDataFolder() + "Morvelandium.ini"; }
std::string CommonIniPath() { return GetCommonFolder() + "Common.ini"; }

}  // namespace

std::string GetProgramFolder() {
  {
    std::lock_guard<std::mutex> lock(g_folderMutex);
    if (!g_programFolderOverride.empty()) return g_programFolderOverride;
  }
  std::string exe(4096, '\0');
  // readlink writes no terminating zero; n is the length, so the string is cut to it. The result
  // keeps its trailing "/": "/opt/mv/bin/app" gives "/opt/mv/bin/".
  ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size());
  // When the link cannot be read, the current folder stands in.
  if (n <= 0) return "./";
  exe.resize(static_cast<size_t>(n));
  return exe.substr(0, exe.rfind('/') + 1);
}

void SetProgramFolderForTesting(const std::string& folder) {
  std::lock_guard<std::mutex> lock(g_folderMutex);
  g_programFolderOverride = folder;
  EnsureTrailingSeparator(g_programFolderOverride);
}

void ResetBaseDataFolderForTesting() {
  std::lock_guard<std::mutex> lock(g_folderMutex);
  g_baseDataFolder.clear();
}

std::string GetBaseDataFolder() {
  // Fetched before taking the lock, because GetProgramFolder locks the same non-recursive mutex
  // and would deadlock inside it.
  std::string programFolder = GetProgramFolder();
  std::lock_guard<std::mutex> lock(g_folderMutex);
  // Only the first caller, or the first after ResetBaseDataFolderForTesting, reads redirect.ini
  // and the environment.
  if (g_baseDataFolder.empty()) g_baseDataFolder = ComputeBaseDataFolder(programFolder);
  return g_baseDataFolder;
}

// InstallationName is read on every call, so a changed installation changes the folder at once.
std::string GetDataFolder() { return GetBaseDataFolder() + InstallationName + "/"; }

std::string GetCommonFolder() {
  std::string common = GetBaseDataFolder() + "Common/";
  // A folder that cannot be made fails the first file written into it, which reports it.
  if (!PathExists(common)) (void)CreateFolderPath(common);
  return common;
}

// ---- Settings files ----

std::string ReadCommonIniValue(std::string_view section, std::string_view key) {
  // Common.ini values lose trailing blanks; ReadProgramIniValue keeps them, and only
  // ReadProgramIniKey trims.
  return TrimTrailingBlanks(ReadIniValue(CommonIniPath(), section, key));
}

int WriteCommonIniValue(std::string_view section, std::string_view key, std::string_view text) {
  return WriteIniValue(CommonIniPath(), section, key, text);
}

std::string ReadProgramIniValue(std::string_view section, std::string_view key) {
  return ReadIniValue(ProgramIniPath(), section, key);
}

int WriteProgramIniValue(std::string_view section, std::string_view key, std::string_view text) {
  return WriteIniValue(ProgramIniPath(), section, key, text);
}

int32_t ReadProgramIniInt(std::string_view section, std::string_view key) {
  std::string value = ReadProgramIniValue(section, key);
  // Only the first 99 characters are parsed.
  if (value.size() > 99) value.resize(99);
  return LeadingInt(value);
}

int WriteProgramIniInt(std::string_view section, std::string_view key, int32_t number) {
  return WriteProgramIniValue(section, key, std::to_string(number));
}

std::string ReadProgramIniKey(std::string_view key) {
  return TrimTrailingBlanks(ReadProgramIniValue(kSection, key));
}

int WriteProgramIniKey(std::string_view key, std::string_view text) { return WriteProgramIniValue(kSection, key, text); }

// ---- Installations ----

int IsDataFolder(const std::string& folder) {
  return PathExists(folder + "system/cfg.dbf") && PathExists(folder + "Morvelandium.ini") ? 1 : 0;
}

int HasBaseData() { return PathExists(GetCommonFolder() + "BaseData/system/cfg.dbf") ? 1 : 0; }

int LocateDataFile(const std::string& fileName, std::string& path) {
  std::string inData = GetDataFolder() + fileName;
  if (PathExists(inData)) {
    path = inData;
    return 0;
  }
  std::string inProgram = GetProgramFolder() + fileName;
  if (PathExists(inProgram)) {
    path = inProgram;
    return 0;
  }
  path = fileName;
  return 1;
}

void MakeInstanceNames(const std::string& installation, std::string* title, std::string* mutexName) {
  if (title) {
    *title = kProductName;
    // Any value beginning with "1" counts, so "10" also adds the installation to the title.
    if (ReadCommonIniValue(kSection, "MultipleInstances").starts_with("1")) *title += " - " + installation;
  }
  if (mutexName) *mutexName = "MVInstance_" + installation;
}

// ---- Version ----

int32_t ParseVersionNumber(std::string_view text) {
  // Blanks are dropped and commas become points: "2, 3,45" becomes "2.3.45", which gives 2 x
  // 100,000 + 3 x 1,000 + 45 = 203045; "7.1" gives 700000.
  std::string s;
  for (char c : text) {
    if (c == ' ') continue;
    s += c == ',' ? '.' : c;
  }
  size_t p1 = s.find('.');
  if (p1 == std::string::npos) return 0;
  int64_t a = LeadingInt(std::string_view(s).substr(0, p1));
  size_t p2 = s.find('.', p1 + 1);
  if (p2 == std::string::npos) return static_cast<int32_t>(a * 100000);
  int64_t b = LeadingInt(std::string_view(s).substr(p1 + 1, p2 - p1 - 1));
  int64_t c = LeadingInt(std::string_view(s).substr(p2 + 1));
  return static_cast<int32_t>(a * 100000 + b * 1000 + c);
}

int IsBetaVersion() {
  std::string_view v = MV_PROGRAM_VERSION;
  size_t p1 = v.find('.');
  // The second point is sought only after a first was found; a version without two points is never
  // beta.
  size_t p2 = p1 == std::string_view::npos ? p1 : v.find('.', p1 + 1);
  if (p2 == std::string_view::npos) return 0;
  // "5.2.901" gives 901, so 1.
  return LeadingInt(v.substr(p2 + 1)) >= 900 ? 1 : 0;
}

int32_t GetProgramVersion(std::string* text, int beta) {
  std::string v;
  for (char c : std::string_view(MV_PROGRAM_VERSION)) {
    if (c == ' ') continue;
    v += c == ',' ? '.' : c;
  }
  // Only a.b.c.
  size_t p = 0;
  for (int dots = 0; (p = v.find('.', p)) != std::string::npos; ++p) {
    if (++dots == 3) {
      v.resize(p);
      break;
    }
  }
  int32_t number = ParseVersionNumber(v);
  if (beta && IsBetaVersion()) v += " BETA";
  if (text) *text = v;
  return number;
}

std::string FindInstallerProgram() {
  std::string folder = GetProgramFolder();
  std::vector<std::string> names;
  FileFind find;
  // Collects every match first so the names can be sorted before choosing.
  for (int r = FileFindFirst(folder + "mvinstaller*", find, FIND_FILES); r == 0; r = FileFindNext(find))
    names.push_back(find.name);
  FileFindClose(find);
  // Sorted so that, with ">=" below, the name sorting last wins among equal numbers.
  std::sort(names.begin(), names.end());
  std::string best;
  int32_t bestNumber = 0;
  for (const auto& name : names) {
    // The listing matches without regard to case; the program's own files are lower case.
    if (!name.starts_with("mvinstaller")) continue;
    // Skips the 11 characters of "mvinstaller": "mvinstaller12" gives 12, and a name without a
    // leading number gives 0.
    int32_t number = LeadingInt(std::string_view(name).substr(11));
    if (best.empty() || number >= bestNumber) {
      best = name;
      bestNumber = number;
    }
  }
  // Without any installer file the bare name in the program folder is returned, whether or not it
  // exists.
  return folder + (best.empty() ? std::string("mvinstaller") : best);
}

// ---- Path builders ----

std::string GetDetailFolderIn(int32_t resultId, int shortFlag, const std::string& database) {
  // Only a shortFlag of exactly 1 picks "DA_Short"; every other value picks "DA_Long".
  return ResultsPath + database + (shortFlag == 1 ? "/DA_Short/" : "/DA_Long/") + std::to_string(resultId) + "/";
}

std::string GetDetailFolder(int32_t resultId, int shortFlag) { return GetDetailFolderIn(resultId, shortFlag, Database); }

int HasDetailAnalysis(const std::string& folder, int32_t resultId) {
  std::string base = folder + std::to_string(resultId) + "/";
  // An existing dtl.dbf does not count while a "working" entry stands beside it.
  return PathExists(base + "dtl.dbf") && !PathExists(base + "working") ? 1 : 0;
}

std::string GetOneClickFolder(int32_t setupId) { return GetDataFolder() + "oneclick/" + std::to_string(setupId) + "/"; }

std::string MakeSymbolListPath(const std::string& group, const std::string& region, int indexFlag,
                               const std::string& fileName) {
  std::string path = GetDataFolder() + "Symbols/" + region;
  // Any nonzero indexFlag selects the group's Index folder; zero ignores the group.
  path += indexFlag ? "/Index/" + group + "/" : std::string("/Stock/");
  return path + fileName;
}

std::string MakeSectorListPath(const std::string& fileName) { return GetDataFolder() + "Sectors/" + fileName; }

}  // namespace mv
