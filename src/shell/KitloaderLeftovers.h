// What a Kitloader run leaves beside a data folder's system database when it is killed: the copy
// it imports into ("kitloader_staging/") and, where the file system cannot exchange two folders
// in one step, the live folder renamed aside ("kitloader_old/") while the copy takes its place.
// Both are handled by the next Kitloader run and by the program's next start, each holding the
// data folder's lock.
#pragma once

#include <string>

namespace mv {

inline constexpr const char* kKitStagingName = "kitloader_staging";
inline constexpr const char* kKitOldName = "kitloader_old";

// The system folder Kitloader replaces: the data folder's system/, or where it links to.
std::string KitloaderSystemFolder(const std::string& dataFolder);

// Puts back a live folder a killed run had renamed aside (when system/ is missing), then removes
// the staged copy and any folder set aside. Never puts a staged copy in place. The number of
// folders removed or put back.
int RemoveKitloaderLeftovers(const std::string& dataFolder);

}  // namespace mv
