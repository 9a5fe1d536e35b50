// The debug file for the maker's support (".dbg"): a zip, without comment, of the settings
// table cfg of the system database and of the current Results Database and of the event log,
// gathered in the data folder's temp_debugfile/ (system/cfg.*, results/cfg.*, logs/Events.txt).
// The copy of the system database's cfg has the client password (setting 9), the e-mail user
// (328) and the e-mail password (329) blanked before it is zipped: the file leaves the machine.
#pragma once

#include <cstdint>
#include <string>

#include "core/MessageBox.h"

namespace mv {

// The settings blanked in the debug copy.
inline constexpr int32_t kDebugBlankedSettings[] = {9, 328, 329};
// The debug file's default name in the data folder.
inline constexpr const char* kDefaultDebugFileName = "DebugFile.dbg";

// Builds the debug file at `path` (its folders are made). 0, or 1 with "Create Failed: ..." in
// `error`. The copies of the three source files are made as far as they exist; a missing one is
// not a failure. Holds the database lock throughout.
int CreateDebugFile(WindowHandle owner, const std::string& path, std::string& error);

}  // namespace mv
