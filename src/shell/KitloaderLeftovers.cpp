#include "shell/KitloaderLeftovers.h"

#include <cstdio>
#include <filesystem>

namespace mv {

namespace fs = std::filesystem;

std::string KitloaderSystemFolder(const std::string& dataFolder) {
  std::error_code ec;
  fs::path live = fs::path(dataFolder) / "system";
  if (fs::is_symlink(live, ec)) live = fs::canonical(live, ec);
  return live.string();
}

int RemoveKitloaderLeftovers(const std::string& dataFolder) {
  const fs::path live = KitloaderSystemFolder(dataFolder);
  const fs::path staging = live.parent_path() / kKitStagingName;
  const fs::path old = live.parent_path() / kKitOldName;
  int handled = 0;
  std::error_code ec;
  // Killed between its two renames: the live folder is the one set aside.
  if (!fs::exists(fs::symlink_status(live, ec)) && fs::is_directory(fs::symlink_status(old, ec)) &&
      std::rename(old.c_str(), live.c_str()) == 0) {
    ++handled;
  }
  for (const fs::path& folder : {staging, old}) {
    if (!fs::exists(fs::symlink_status(folder, ec))) continue;
    if (fs::remove_all(folder, ec) > 0 && !ec) ++handled;
  }
  return handled;
}

}  // namespace mv
