// What the Backup System, Restore System and Create Debug File dialogs do, without the windows:
// the names they open with, the checks of OK with their messages, the setting they write and
// the worker they start. The dialogs (exchange/ui/BackupDialogs.h) are thin views over these.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "core/MessageBox.h"

namespace mv {

// The names the dialogs open with: setting 135 or the data folder's backups/MyBackup.mvb;
// setting 135 alone; setting 320 or the data folder's DebugFile.dbg.
std::string InitialBackupName();
std::string InitialRestoreName();
std::string InitialDebugFileName();

// What a started backup or restore calls back, from its worker thread.
struct BackupDialogCalls {
  std::function<void()> closeDialog;   // the dialog's WM_CLOSE
  std::function<void()> closeProgram;  // the main window's (after a restore)
};

// OK of Backup System: checks the name (empty; an existing file and the overwrite question),
// then starts the backup on `worker` with the dialog's status box and writes setting 135 with
// the name as entered. 0 when started, 1 when not (the dialog stays as it is).
[[nodiscard]] int StartBackup(WindowHandle dialog, std::string name, const BackupDialogCalls& calls,
                              std::thread& worker);
// OK of Restore System: the file's checks, then the restore on `worker` and setting 135.
[[nodiscard]] int StartRestore(WindowHandle dialog, std::string name, const BackupDialogCalls& calls,
                               std::thread& worker);
// OK of Create Debug File: the replace question, the file built, setting 320 and the success
// box. 0 when the dialog is to close, 1 when it stays open.
int CreateDebugFileFromDialog(WindowHandle dialog, std::string name);
// Help of Create Debug File: the old notice when the help file predates the command's page.
void ShowDebugFileHelp(WindowHandle dialog);

}  // namespace mv
