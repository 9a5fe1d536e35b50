#include "exchange/BackupDebugFile.h"

#include <filesystem>

#include "core/AppState.h"
#include "core/DataFolder.h"
#include "core/Files.h"
#include "core/Folders.h"
#include "db/DatabaseLock.h"
#include "db/LocalHandle.h"
#include "db/Settings.h"
#include "db/TableHandle.h"
#include "exchange/ZipArchive.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

void CopyIfThere(const std::string& from, const std::string& to) {
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
}

// Blanks the settings that carry a password or a login in the copied table; the rows stay.
void BlankSecrets(const std::string& folder) {
  if (!PathExists(folder + "cfg.dbf")) return;
  LockedLocalHandle copy(folder);
  for (int32_t ident : kDebugBlankedSettings) {
    if (GetSetting(copy.get(), ident, 0, nullptr, nullptr, nullptr) == 0) {
      (void)PutSetting(copy.get(), ident, 0, 0, 0.0, "");
    }
  }
}

}  // namespace

int CreateDebugFile(WindowHandle, const std::string& path, std::string& error) {
  error.clear();
  const std::string data = GetDataFolder();
  const std::string temp = data + "temp_debugfile/";
  int result = 0;
  {
    DatabaseLockGuard lock;
    // Best effort: what cannot be deleted now stays until the next clean-up.
    (void)DeleteFolderTree(temp);
    // A folder that cannot be made fails the first file written into it, which reports it.
    (void)CreateFolderPath(temp + "system/");
    const std::string system = GetTableDirectory(&SystemDb);
    for (const char* file : {"cfg.dbf", "cfg.cdx"}) CopyIfThere(system + file, temp + "system/" + file);
    BlankSecrets(temp + "system/");
    (void)CreateFolderPath(temp + "results/");
    const std::string results = GetTableDirectory(&ResultsDb);
    for (const char* file : {"cfg.dbf", "cfg.cdx"}) CopyIfThere(results + file, temp + "results/" + file);
    (void)CreateFolderPath(temp + "logs/");
    CopyIfThere(data + "logs/Events.txt", temp + "logs/Events.txt");

    (void)CreateFolderPath(fs::path(path).parent_path().string() + "/");
    ZipWriter zip;
    std::string zipError;
    if (zip.Create(path, zipError) != 0 || zip.AddWildcard(temp + "*.*", temp, zipError, 1) != 0 ||
        zip.Close(zipError) != 0) {
      error = "Create Failed: " + zipError;
      std::remove(path.c_str());
      result = 1;
    }
  }
  // Best effort: what cannot be deleted now stays until the next clean-up.
  (void)DeleteFolderTree(temp);
  return result;
}

}  // namespace mv
