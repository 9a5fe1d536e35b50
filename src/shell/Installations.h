// Installations: the named data folders under the base data folder, and the rules by which the
// selection dialogs and the command line list, name, create, copy, move, rename and remove
// them. Every rule is a plain function that works on real folders and answers with a refusal
// record (title and text of the message, the control that takes the focus), empty when the
// action may go on; the dialogs only show what these functions decide.
//
// An installation is a direct subfolder of the base data folder, except "Common" (in any case)
// and names longer than 25 characters. It is in use while another running copy holds its
// instance lock (InstanceLock.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "prices/DialogCheck.h"

namespace mv {

constexpr size_t MAX_INSTALLATION_NAME = 25;
// Free space every new data folder needs beyond its own size, in megabytes.
constexpr int64_t INSTALLATION_SPACE_RESERVE_MB = 500;

// Controls of the selection dialogs that a refusal may give the focus to.
constexpr int ITEM_INSTALLATION_NAME = 1017;
constexpr int ITEM_INSTALLATION_NEW_NAME = 1245;
constexpr int ITEM_INSTALLATION_CANCEL = 2;

// The modes of "Create Data Folder".
enum class CreateMode {
  New = 1509,             // "Create New Data Folder": a copy of the template Common/BaseData/
  CopyExisting = 1510,    // "Copy from Existing Data Folder"
  MoveAlternate = 1511,   // "Move Installation Data from Alternate Source"
  CopyAlternate = 1512,   // "Copy Installation Data from Alternate Source"
};

// The installations of the base data folder (ending with "/"), sorted without regard to case.
std::vector<std::string> ListInstallations(const std::string& baseFolder);
// Common.ini's DefaultInstall, else "Main".
std::string DefaultInstallationName();
// Case-insensitive (ASCII) equality and order of installation names.
bool SameInstallationName(std::string_view a, std::string_view b);
bool InstallationNameLess(std::string_view a, std::string_view b);

// The rules every installation name keeps, wherever it comes from: not empty, at most 25
// characters, none of \ / : * ? " < > | ; ~ ^ , nor a control character, not "." or ".." and
// no "..", not "Common" in any case. `renaming` picks the texts of the rename dialog.
DialogCheck CheckInstallationNameRules(const std::string& name, bool renaming = false);
// The name typed into "Create Data Folder" or "Rename Data Folder": trailing blanks are removed
// from `name`, the rules above apply, and the name must not equal (without case) one of
// `existing` (for a rename that list holds the old name too).
DialogCheck CheckNewInstallationName(std::string& name, const std::vector<std::string>& existing, bool renaming);
// The installation named on the command line: the rules above, with the name in the text.
DialogCheck CheckCommandLineInstallation(const std::string& name);

// "Select": the choice of dialog 575 in order (nothing selected, in use, not a data folder).
DialogCheck CheckSelectInstallation(const std::string& baseFolder, const std::string& name);

// "Remove" before its question: nothing selected, or the last installation of the list.
DialogCheck CheckRemoveSelection(const std::string& name, size_t listCount);
// "Remove" after Yes: refused while the installation is in use; else its folder tree is
// deleted (links are removed, never followed).
DialogCheck RemoveInstallation(const std::string& baseFolder, const std::string& name);

// "Rename Data Folder" OK: the name check, then the folder is renamed (never over an existing
// one, never while in use); when the old name was the default, DefaultInstall follows it.
// `newName` comes back without its trailing blanks.
DialogCheck RenameInstallation(const std::string& baseFolder, const std::string& oldName, std::string& newName,
                               const std::vector<std::string>& existing);

// Free space of the file system that holds the folder (or its nearest existing parent), in
// whole megabytes; -1 when it cannot be read.
int64_t FreeMegabytes(const std::string& folder);
// True when both paths (or their nearest existing parents) lie on one file system.
bool SameFileSystem(const std::string& a, const std::string& b);
// The mount point that holds the path, as the space messages name the "drive".
std::string DriveOfPath(const std::string& path);

// What "Create Data Folder" asks for.
struct CreateInstallationRequest {
  std::string name;          // edit 1017
  CreateMode mode = CreateMode::New;
  std::string existing;      // combo 1953 (CopyExisting)
  std::string path;          // edit 1951 (MoveAlternate) or 1952 (CopyAlternate)
};

// What "Create Data Folder" does once its checks pass.
struct CreatePlan {
  std::string source;        // the folder to copy or move ("/"-terminated)
  std::string target;        // base data folder + name + "/"
  bool move = false;         // move (after a backup) instead of copy
  std::string backupFile;    // MoveAlternate: the backup to write first
};

// Free megabytes of a folder; replaced in tests.
using FreeSpaceProbe = std::function<int64_t(const std::string& folder)>;

// "Create Data Folder" OK up to the copy or move: the name, the checks of the mode and the
// space test, in that order. `name` and `path` of the request come back trimmed.
DialogCheck PlanCreateInstallation(const std::string& baseFolder, CreateInstallationRequest& request,
                                   const std::vector<std::string>& existing, CreatePlan* plan,
                                   const FreeSpaceProbe& freeSpace = FreeMegabytes);

// The texts the dialogs show after a copy that found its source incomplete.
extern const char* const kTemplateMissingFilesText;
extern const char* const kAlternateInvalidText;

}  // namespace mv
