#include "shell/KitloaderLeftovers.h"

#include <cstdio>
#include <filesystem>

namespace mv {

namespace fs = std::filesystem;

std::string KitloaderSystemFolder(const std::string& dataFolder) {
  std::error_code ec;
  fs::path live = fs::path(dataFolder) / "system";
  if (!fs::is_symlink(live, ec)) return live.string();
  const fs::path resolved = fs::canonical(live, ec);
  if (!ec) return resolved.string();
  // A link whose folder is missing (set aside by a killed run): the place it names, which a
  // failed resolution must not turn into a path relative to the working folder.
  const fs::path target = fs::read_symlink(live, ec);
  if (ec || target.empty()) return live.string();
  return (target.is_absolute() ? target : live.parent_path() / target).lexically_normal().string();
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
