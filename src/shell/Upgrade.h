// mvinstaller: applies the program updates that the update download left in the common folder's
// "Updates/" ("status.ini" [Main] Status 1 and files "mvupdate<version>.zip", each with its
// detached Ed25519 signature "<zip>.sig").
//
// Each update, in the order of the file names: the signature is checked before the zip is
// opened; the zip is unpacked (no entry may leave the folder, nothing is overwritten) into
// "Updates/temp/"; its script "mvscript<version>.dat" runs. The script works on a copy of the
// program folder beside it ("<program folder>.upgrading/"), which takes the program folder's
// place in one atomic exchange only when the script ran without a failure, so an update that
// fails or is killed midway leaves the old program folder whole; what a failed script changed in
// the base data folder is put back. A failed update stops the later ones (they may build on
// it). An update whose version (that of the script the signed zip holds) is not newer than the
// installed one (this program's version, or the last update applied, kept in Common.ini) is
// refused: an old update offered again never takes the program back.
//
// Script lines: macros "[downloaddir]", "[programdir]", "[basedir]", "[commondir]", "##YYMMDD",
// "##HHMMSS"; commands delete, sleep, run, register, replace, copy, mkdir, removedir, ask, msg
// (matched by prefix, letter case ignored, first match in that order). Every path a command
// names must lie inside the program folder or the base data folder (which holds the common
// folder); "run" starts its program with an argument vector, without a shell; "register" records
// the library in the common folder's "plugins.ini". A line naming the Windows folders fails.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/MessageBox.h"

namespace mv {

// The failure text keeps at most this many characters.
inline constexpr size_t kUpgradeFailureLimit = 259;

// The state of one upgrade run.
struct UpgradeRun {
  // Folders, each ending with "/".
  std::string programFolder;
  std::string baseFolder;
  std::string commonFolder;
  // The update signing key, 64 hexadecimal digits.
  std::string publicKeyHex;
  // Owner of the "ask" and "msg" boxes.
  WindowHandle owner = nullptr;

  bool failed = false;
  std::string failureText;
  // The version text of the last script run.
  std::string lastVersion;

  // What a script changed outside the program folder it works on (the base data folder), in
  // order, so that a failed update can put it back: each file as it was before its first change
  // (a copy in UndoFolder(), or none when it did not exist), each folder made, each folder
  // removed (moved into UndoFolder()).
  enum class UndoKind { File, MadeFolder, RemovedFolder };
  struct UndoStep {
    UndoKind kind = UndoKind::File;
    std::string path;
    std::string saved;  // the copy or the moved folder; empty for a file that did not exist
  };
  std::vector<UndoStep> undo;

  std::string UpdateFolder() const { return commonFolder + "Updates/"; }
  std::string TempFolder() const { return UpdateFolder() + "temp/"; }
  std::string UndoFolder() const { return UpdateFolder() + "undo/"; }
  // The copy of the program folder a script works on.
  std::string StagingFolder() const;
  // Records a failure (the text replaces an earlier one).
  void RecordFailure(std::string text);
};

// "0709001" -> "7.9.1": the version text padded on the left with "0" to seven characters, read
// as two, two and three decimal digits.
std::string FormatUpgradeVersion(std::string_view version);

// The update files of the folder: files matching "*.zip" whose names begin with "mvupdate"
// (letter case kept), in ascending order of their names.
std::vector<std::string> ListUpdateFiles(const std::string& updateFolder);

// 0 when the file carries a valid signature "<path>.sig" (64 bytes) by the key; else 1.
int VerifyUpdateFile(const std::string& path, const std::string& publicKeyHex);

// The lines of a script as they are read: at most 1,999 characters each (a longer line is read
// as several), one line feed, then one carriage return, then trailing blanks removed, leading
// blanks removed, empty lines skipped.
std::vector<std::string> ReadScriptLines(const std::string& path);

// Runs one script on the folders of `run`, with "[programdir]" standing for `programFolder`
// (the staging copy). 0 when it ends normally (also on a No to "ask"), 1 when it stops on a
// failure (recorded in `run`). What it changes in the base data folder is recorded in
// `run.undo`. A program started by "run" that ends with a status other than 0 is logged (the
// event log and standard error); it does not fail the script.
int RunUpgradeScript(UpgradeRun& run, const std::string& programFolder, const std::string& updateFileName);

// Puts back what the recorded steps of `run.undo` changed, the last first, and empties it.
void UndoBaseFolderChanges(UpgradeRun& run);
// Forgets the recorded steps and deletes their saved copies.
void KeepBaseFolderChanges(UpgradeRun& run);

// The version text of an update as a number a.b.c = a * 100000 + b * 1000 + c: seven digits
// read as two, two and three (FormatUpgradeVersion), three digits or fewer as one digit each
// (the update download names version 3.2.1 "321"). 0 for a text that is no version.
int32_t UpgradeVersionNumber(std::string_view version);

// Starts the program of a command line ("program params" or "\"program\" params") with the
// parameters split at blanks (double quotes group), without a shell, and waits for its end.
// 0 when it ran (its exit status in `exitStatus` when given: the status, or -1 when it did not
// exit), 1 with the system's text in `error` when it could not be started.
int RunProgramAndWait(std::string_view commandLine, std::string& error, int* exitStatus = nullptr);

// Applies every update file of the run's update folder (the worker's part); the temporary
// folder is removed afterwards.
void ApplyUpdates(UpgradeRun& run);

// Runs ApplyUpdates(run) on a worker thread and returns once it has ended. The window layer
// gives one that shows the progress dialog meanwhile (and sets the run's owner to it).
using UpgradeWorkerRunner = std::function<void(UpgradeRun&)>;

// The program's entry: the command line (its arguments joined with blanks), the signing key, and
// the worker's runner (empty: a plain thread, no window). Always 0.
int RunUpgradeProgram(std::string_view commandLine, const std::string& publicKeyHex,
                      const UpgradeWorkerRunner& runner = {});

}  // namespace mv
