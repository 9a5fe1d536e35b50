// The restore of a data folder from a backup file, whole or not at all.
//
// The backup is extracted into the data folder's restore_staging/ and checked there: the
// backup comment, the system database's entries, every table of the system database and of each
// Results Database opening, the folders named by the restored Morvelandium.ini lying inside
// the data folder, and every top-level entry being one the swap can put in place. Library files
// the data folder lacks or holds in another version are put in place only when the user says
// so. A results folder is replaced only when the backup brings it back. Only then, with the job controller stopped and the database lock held, the
// staged folders replace the live ones (shell/RestoreSwap.h), the old ones going last. Anything
// that fails before the swap leaves the installation untouched; an interruption during the swap
// is finished at the next start. After the swap the start-up's table upgrades and cache
// reloads run on the restored data, and the program closes.
#pragma once

#include <functional>
#include <string>

#include "core/MessageBox.h"
#include "core/StatusDialog.h"

namespace mv {

// A backup's comment begins with this text.
inline constexpr const char* kBackupCommentPrefix = "Morvelandium Backup File: 9457612";
inline constexpr const char* kNotABackupText = "The selected file is not a valid Morvelandium Backup File.";
// The entry every backup holds and an export file never does.
inline constexpr const char* kBackupSystemEntry = "system/cfg.dbf";

// The answer of the Restore System dialog's checks of the chosen file: `text` empty when the
// restore may start, else the box to show.
struct RestoreFileCheck {
  std::string text;
  std::string caption;
  unsigned flags = 0;
  bool Passed() const { return text.empty(); }
};
// The name (trailing blanks removed) is not empty, the file exists, its comment reads, begins
// with the backup prefix, and it holds the system database.
RestoreFileCheck CheckRestoreFile(std::string path);

// The folder that `key` of the settings file at `ini` names, which must lie inside the data
// folder: directly inside it, or at any depth with `anyDepth`. 0 with its name there (its path
// below the data folder with `anyDepth`; empty when the key is not set), 1 with the reason when
// it lies anywhere else.
int SettingFolderInDataFolder(const std::string& ini, const char* key, const std::string& data, bool anyDepth,
                              std::string& name, std::string& error);

struct RestoreOrder {
  std::string backupFile;
  std::string dataFolder;  // ends with "/"
  // The status box (lines), or null.
  StatusRequest* status = nullptr;
  // The owner of the question about the backup's library files.
  WindowHandle owner = nullptr;
  std::string error;  // the failure's text, empty on success
};

// Extracts, verifies and swaps, without the controller's stop or the upgrades: 0 when the data
// folder now holds the restored installation, 1 when it failed with `error` (the installation
// is unchanged unless the swap itself failed, which the next start then finishes). The caller
// holds no database lock; the swap takes it.
[[nodiscard]] int RestoreDataFolder(RestoreOrder& order);

enum class RestoreOutcome {
  Restored,  // the program must now close
  Failed,    // the error and the warning were shown; the controller stays stopped
  ShutDown,  // a Results Database upgrade was refused: the program ends through its shut-down
};

// The whole restore of the running program's data folder: the event, the status box, the
// controller stopped, RestoreDataFolder, the upgrades and reloads, the controller restarted and
// the closing message. `closeProgram` is called after a successful restore (and when an
// upgrade was refused); the dialog owner is `owner`.
RestoreOutcome RestoreThread(RestoreOrder& order, WindowHandle owner, const std::function<void()>& closeProgram = {});

inline constexpr const char* kRestoreDoneText =
    "The backup file has been restored successfully. You will now need to close and restart Morvelandium to "
    "reinitialize all settings.  Click OK to close Morvelandium.";
inline constexpr const char* kRestoreFailedWarning =
    "A failed restore is a very serious error.  Results and other information may be incorrect or invalid, or "
    "Morvelandium may be inoperable.  It is highly recommended you complete a successful System Restore, or "
    "consider reinstalling Morvelandium.";

}  // namespace mv
