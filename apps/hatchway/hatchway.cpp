// Hatchway: the installer hook library. After the program files are installed, the installer
// loads it (dlopen) and calls, each with two unused arguments and a text:
//
//   SetInstallDir(0, 0, "<installation folder>")   the folder the template data was put in
//   SetSupportDir(0, 0, "<support folder>")        kept, nothing reads it
//   CopyMVFiles(0, 0, "")                          moves the template data and sets up a first
//                                                  installation
//
// CopyMVFiles moves the template folders and "Morvelandium.ini" from the installation folder into
// the common folder's "BaseData/" (the template of every new installation), deletes the example
// signal files that the template no longer holds, and when the base data folder holds no
// installation yet, copies the template to "Main/" (keeping files already there).
//
// The base data folder is read from the installation folder's "redirect.ini" ([Morvelandium]
// RedirectPath, plus "Morvelandium Data/"), else $XDG_DATA_HOME (default ~/.local/share) plus
// "Morvelandium Data/"; it is worked out anew on every call.
//
// A source folder is deleted only once every file of it was copied and read back equal, so a
// failed copy never loses the template; a failure makes CopyMVFiles return 1 (0 when all went
// well). An installation folder that does not exist, or holds no template data while no
// template is in place yet, makes nothing and returns 2. A relative RedirectPath is taken below
// the installation folder. SetInstallDir and SetSupportDir return 0.
#include <strings.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

std::mutex g_mutex;
std::string g_installFolder;
std::string g_supportFolder;

const char* const kTemplateFolders[] = {"system", "Symbols", "Sectors", "results", "Prices",  "RIVidirav",
                                        "api",    "empty",   "oneclick", "announce", "backups"};

std::string WithTrailingSlash(std::string folder) {
  for (char& c : folder) {
    if (c == '\\') c = '/';
  }
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

std::string Trimmed(const std::string& text) {
  const size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return std::string();
  return text.substr(start, text.find_last_not_of(" \t\r\n") - start + 1);
}

// The value of a key of an INI file, empty when the file, section or key is missing.
std::string ReadIni(const std::string& path, const std::string& section, const std::string& key) {
  std::ifstream in(path);
  std::string line;
  bool inSection = false;
  while (std::getline(in, line)) {
    line = Trimmed(line);
    if (!line.empty() && line.front() == '[') {
      inSection = strcasecmp(line.c_str(), ("[" + section + "]").c_str()) == 0;
      continue;
    }
    const size_t equals = line.find('=');
    if (inSection && equals != std::string::npos && strcasecmp(Trimmed(line.substr(0, equals)).c_str(), key.c_str()) == 0) {
      return Trimmed(line.substr(equals + 1));
    }
  }
  return std::string();
}

// The base data folder (not made here).
std::string BaseDataFolder(const std::string& installFolder) {
  std::string root = ReadIni(installFolder + "redirect.ini", "Morvelandium", "RedirectPath");
  for (char& c : root) {
    if (c == '\\') c = '/';
  }
  // A relative folder is one below the installation folder, whatever folder the installer
  // runs in.
  if (!root.empty() && root[0] != '/') root = installFolder + root;
  if (root.empty()) {
    const char* data = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    if (data && data[0] == '/') {
      root = data;
    } else {
      root = std::string(home ? home : "") + "/.local/share";
    }
  }
  return WithTrailingSlash(root) + "Morvelandium Data/";
}

// True when the installation folder holds some of the template data: a template folder or the
// settings file.
bool HoldsTemplateData(const fs::path& installFolder) {
  std::error_code error;
  for (const char* name : kTemplateFolders) {
    if (fs::is_directory(fs::symlink_status(installFolder / name, error))) return true;
  }
  return fs::is_regular_file(fs::symlink_status(installFolder / "Morvelandium.ini", error));
}

bool SameBytes(const fs::path& a, const fs::path& b) {
  std::ifstream first(a, std::ios::binary), second(b, std::ios::binary);
  if (!first || !second) return false;
  return std::equal(std::istreambuf_iterator<char>(first), std::istreambuf_iterator<char>(),
                    std::istreambuf_iterator<char>(second), std::istreambuf_iterator<char>());
}

// Copies the tree file by file (links are not followed). With `overwrite` each file is replaced
// and read back; without, an existing file stays. False when a file could not be copied.
bool CopyFolderTreeFiles(const fs::path& source, const fs::path& target, bool overwrite) {
  std::error_code error;
  fs::create_directories(target, error);
  if (error) return false;
  bool complete = true;
  std::error_code statusError;
  if (!fs::is_directory(fs::symlink_status(source, statusError))) return true;
  std::error_code listError;
  for (const fs::directory_entry& entry : fs::directory_iterator(source, listError)) {
    const fs::file_status status = entry.symlink_status(statusError);
    const fs::path to = target / entry.path().filename();
    if (fs::is_directory(status)) {
      complete = CopyFolderTreeFiles(entry.path(), to, overwrite) && complete;
    } else if (fs::is_regular_file(status)) {
      if (!overwrite && fs::exists(fs::symlink_status(to, statusError))) continue;
      std::error_code copyError;
      fs::copy_file(entry.path(), to, overwrite ? fs::copy_options::overwrite_existing : fs::copy_options::skip_existing,
                    copyError);
      if (copyError || (overwrite && !SameBytes(entry.path(), to))) complete = false;
    }
  }
  if (listError) complete = false;
  return complete;
}

// Moves the template folders and the INI file from the installation folder into the template.
bool MoveBaseDataFolders(const fs::path& source, const fs::path& target) {
  std::error_code error;
  fs::create_directories(target, error);
  if (error) return false;
  bool complete = true;
  for (const char* name : kTemplateFolders) {
    if (CopyFolderTreeFiles(source / name, target / name, true)) {
      fs::remove_all(source / name, error);
    } else {
      complete = false;
    }
  }
  const fs::path ini = source / "Morvelandium.ini";
  if (fs::is_regular_file(fs::symlink_status(ini, error))) {
    std::error_code copyError;
    fs::copy_file(ini, target / "Morvelandium.ini", fs::copy_options::overwrite_existing, copyError);
    if (!copyError && SameBytes(ini, target / "Morvelandium.ini")) {
      fs::remove(ini, error);
    } else {
      complete = false;
    }
  }
  return complete;
}

// True when the base data folder holds no folder besides "Common" (letter case ignored).
bool IsFirstInstallation(const fs::path& base) {
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(base, error)) {
    if (entry.is_directory(error) && strcasecmp(entry.path().filename().c_str(), "Common") != 0) return false;
  }
  return true;
}

void DeleteSupersededExamples(const fs::path& templateFolder) {
  static const char* const kNames[] = {"Negative Volume Index", "Projection Oscillator", "QStick", "TEMA-DEMA"};
  static const char* const kDates[] = {"20100104", "20100331", "20100430", "20100730", "20101029", "20101201"};
  std::error_code error;
  for (const char* name : kNames) {
    for (const char* date : kDates) {
      fs::remove(templateFolder / "RIVidirav" / (std::string("EXAMPLE - ") + name) / (std::string(date) + ".csv"),
                 error);
    }
  }
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int SetInstallDir(void*, void*, const char* folder) {
  std::lock_guard<std::mutex> guard(g_mutex);
  g_installFolder = WithTrailingSlash(folder ? folder : "");
  return 0;
}

__attribute__((visibility("default"))) int SetSupportDir(void*, void*, const char* folder) {
  std::lock_guard<std::mutex> guard(g_mutex);
  g_supportFolder = WithTrailingSlash(folder ? folder : "");
  return 0;
}

__attribute__((visibility("default"))) int CopyMVFiles(void*, void*, const char*) {
  std::lock_guard<std::mutex> guard(g_mutex);
  if (g_installFolder.size() < 2 || g_installFolder[0] != '/') return 2;
  std::error_code error;
  if (!fs::is_directory(g_installFolder, error)) return 2;
  const fs::path base = BaseDataFolder(g_installFolder);
  const fs::path templateFolder = base / "Common" / "BaseData";
  // An installation folder without template data (a wrong folder given) makes nothing: no empty
  // template and no empty "Main/" that a later run with the right folder would no longer fill.
  // Once the template is in place, a second call finds nothing to move and that is no failure.
  if (!HoldsTemplateData(g_installFolder) && !fs::is_directory(templateFolder, error)) return 2;
  fs::create_directories(base / "Common", error);
  bool complete = MoveBaseDataFolders(g_installFolder, templateFolder);
  const bool first = IsFirstInstallation(base);
  DeleteSupersededExamples(templateFolder);
  if (first) complete = CopyFolderTreeFiles(templateFolder, base / "Main", false) && complete;
  return complete ? 0 : 1;
}

}  // extern "C"
