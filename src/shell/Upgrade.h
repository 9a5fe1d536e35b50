// mvinstaller: applies the program updates that the update download left in the common folder's
// "Updates/" ("status.ini" [Main] Status 1 and files "mvupdate<version>.zip", each with its
// detached Ed25519 signature "<zip>.sig").
//
// Each update, in the order of the file names: the signature is checked before the zip is
// opened; the zip is unpacked (no entry may leave the folder, nothing is overwritten) into
// "Updates/temp/"; its script "mvscript<version>.dat" runs. The script works on a copy of the
// program folder beside it ("<program folder>.upgrading/"), which takes the program folder's
// place in one atomic exchange only when the script ran without a failure, so an update that
// fails or is killed midway leaves the old program folder whole. A failed update stops the
// later ones (they may build on it).
//
// Script lines: macros "[downloaddir]", "[programdir]", "[basedir]", "[commondir]", "##YYMMDD",
// "##HHMMSS"; commands delete, sleep, run, register, replace, copy, mkdir, removedir, ask, msg
// (matched by prefix, letter case ignored, first match in that order). Every path a command
// names must lie inside the program folder or the base data folder (which holds the common
// folder); "run" starts its program with an argument vector, without a shell; "register" records
// the library in the common folder's "plugins.ini". A line naming the Windows folders fails.
#pragma once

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

  std::string UpdateFolder() const { return commonFolder + "Updates/"; }
  std::string TempFolder() const { return UpdateFolder() + "temp/"; }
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
// failure (recorded in `run`).
int RunUpgradeScript(UpgradeRun& run, const std::string& programFolder, const std::string& updateFileName);

// Starts the program of a command line ("program params" or "\"program\" params") with the
// parameters split at blanks (double quotes group), without a shell, and waits for its end.
// 0 when it ran, 1 with the system's text in `error` when it could not be started.
int RunProgramAndWait(std::string_view commandLine, std::string& error);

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
