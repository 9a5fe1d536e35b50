/*
 * Implements the OK and Help buttons of the Backup System, Restore System and Create Debug File
 * dialogs, and the names those dialogs open with. Each OK trims the entered name, checks it and
 * asks its question, so a refusal returns 1 and the dialog stays open. Backup and restore run on
 * the dialog's `worker` thread. Their status box and order live in shared pointers that the
 * thread's lambda holds, so both outlive the call. The debug file is built on the caller's thread.
 */
#include "exchange/BackupDialogs.h"

#include "core/DataFolder.h"
#include "core/Files.h"
#include "core/Folders.h"
#include "core/HelpTopic.h"
#include "core/StartThread.h"
#include "core/StatusDialog.h"
#include "db/Settings.h"
#include "db/TableHandle.h"
#include "exchange/Backup.h"
#include "exchange/BackupDebugFile.h"
#include "exchange/BackupRestore.h"

namespace mv {
namespace {

// Only trailing spaces go, so " a.mvb  " becomes " a.mvb"; a name of spaces alone becomes empty.
std::string Trimmed(std::string name) {
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

// The read's result is ignored: the name is whatever `text` holds, trimmed, and an empty one makes
// the callers fall back to their defaults.
std::string SettingText(int32_t ident) {
  std::string text;
  (void)GetSettingString(&SystemDb, ident, 0, &text);
  return Trimmed(text);
}

// Returns true after the message, so the caller returns 1 and the dialog stays as it is.
bool RefuseEmpty(WindowHandle dialog, const std::string& name) {
  if (!name.empty()) return false;
  ShowMessageBox(dialog, "A valid filename is required.", "Field Validation", MB_OK | MB_ICONINFORMATION);
  return true;
}

}  // namespace

std::string InitialBackupName() {
  std::string name = SettingText(SETTING_BACKUP_FILE);
  return name.empty() ? GetDataFolder() + kDefaultBackupName : name;
}

std::string InitialRestoreName() { return SettingText(SETTING_BACKUP_FILE); }

std::string InitialDebugFileName() {
  std::string name = SettingText(SETTING_DEBUG_FILE);
  return name.empty() ? GetDataFolder() + kDefaultDebugFileName : name;
}

int StartBackup(WindowHandle dialog, std::string name, const BackupDialogCalls& calls, std::thread& worker) {
  name = Trimmed(std::move(name));
  if (RefuseEmpty(dialog, name)) return 1;
  // No and Cancel both count as a refusal; only Yes goes on.
  if (PathExists(name) &&
      ShowMessageBox(dialog, "The selected file already exists.  Do you want to overwrite it?", "File Exists",
                     MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES) {
    return 1;
  }
  // The earlier run must finish first, since assigning to a `std::thread` that is still joinable
  // calls `std::terminate`.
  if (worker.joinable()) worker.join();
  auto status = std::make_shared<StatusRequest>();
  status->owner = dialog;
  status->xOffset = 100;
  status->yOffset = 150;
  auto order = std::make_shared<BackupOrder>();
  order->origin = BackupOrigin::Dialog;
  order->path = name;
  order->dataFolder = GetDataFolder();
  // The raw pointer stays valid while the worker runs, because the lambda also holds `status`.
  order->status = status.get();
  worker = StartThread([status, order, calls] { BackupThread(*order, calls.closeDialog); });
  // When no thread started, setting 135 keeps its old value.
  if (!worker.joinable()) return 1;
  (void)PutSettingString(&SystemDb, SETTING_BACKUP_FILE, 0, name);
  return 0;
}

int StartRestore(WindowHandle dialog, std::string name, const BackupDialogCalls& calls, std::thread& worker) {
  name = Trimmed(std::move(name));
  if (const RestoreFileCheck check = CheckRestoreFile(name); !check.Passed()) {
    ShowMessageBox(dialog, check.text, check.caption, check.flags);
    return 1;
  }
  if (worker.joinable()) worker.join();
  auto status = std::make_shared<StatusRequest>();
  status->owner = dialog;
  status->xOffset = 100;
  status->yOffset = 150;
  auto order = std::make_shared<RestoreOrder>();
  order->backupFile = name;
  order->dataFolder = GetDataFolder();
  order->status = status.get();
  (void)PutSettingString(&SystemDb, SETTING_BACKUP_FILE, 0, name);
  worker = StartThread([status, order, calls, dialog] {
    // Failed and ShutDown outcomes leave the dialog open.
    if (RestoreThread(*order, dialog, calls.closeProgram) == RestoreOutcome::Restored && calls.closeDialog) {
      calls.closeDialog();
    }
  });
  return worker.joinable() ? 0 : 1;
}

int CreateDebugFileFromDialog(WindowHandle dialog, std::string name) {
  name = Trimmed(std::move(name));
  if (RefuseEmpty(dialog, name)) return 1;
  if (PathExists(name) &&
      ShowMessageBox(dialog, "The entered filename already exists.  Do you want to replace it?", "Confirm Replace",
                     MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES) {
    return 1;
  }
  std::string error;
  // Runs on this thread and holds the database lock until the zip is written.
  if (CreateDebugFile(dialog, name, error) != 0) {
    ShowMessageBox(dialog, error, "Error", MB_OK | MB_ICONWARNING);
    return 1;
  }
  (void)PutSettingString(&SystemDb, SETTING_DEBUG_FILE, 0, name);
  ShowMessageBox(dialog, "The Debug File has been created successfully.", "Complete", MB_OK | MB_ICONINFORMATION);
  return 0;
}

void ShowDebugFileHelp(WindowHandle dialog) {
  if (GetHelpFileDate() < 20060827) {
    ShowMessageBox(dialog,
                   "Enter a valid filename and click OK to create the Debug File as requested by Technical Support.",
                   "Create Debug File Help", MB_OK | MB_ICONINFORMATION);
  } else {
    ShowHelpTopic(dialog, 10328);
  }
}

}  // namespace mv
