// A temporary folder for the file-reading fuzz targets, made once per run, with message boxes
// answered at once.
#pragma once

#include <stdlib.h>

#include <string>

#include "core/MessageBox.h"

namespace mv::fuzz {

// "/tmp/<prefix>_XXXXXX/" made on first use (or "/tmp/" when it cannot be made).
inline std::string Folder(const char* prefix) {
  static std::string folder = [prefix] {
    std::string pattern = std::string("/tmp/") + prefix + "_XXXXXX";
    std::string made = mkdtemp(pattern.data()) ? pattern + "/" : std::string("/tmp/");
    SetMessageBoxHandler([](const MessageBoxRequest&) { return IDOK; });
    return made;
  }();
  return folder;
}

}  // namespace mv::fuzz
