// The signal folders: one per setup, "<data folder>RIVidirav/<setup name>/", holding the daily
// signal files "YYYYMMDD.csv".
//
// A setup name is user or imported text that becomes a path, so every operation here first
// resolves the folder and requires that it is a direct child of the signals folder named by a
// safe name, and that neither the signals folder nor the setup folder is a symbolic link. A link
// is never followed: an operation that meets one leaves it alone and fails.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/Dates.h"
#include "prices/DialogCheck.h"

namespace mv {

// "<data folder>RIVidirav".
std::filesystem::path SignalsRootFolder();

// The folder of a setup, checked as above; false (and `why` filled) when the name is not a safe
// folder name or a link stands in the way. The folder need not exist.
bool ResolveSignalFolder(std::string_view setupName, std::filesystem::path& folder, std::string* why = nullptr);
// The file of one day: "<folder>/YYYYMMDD.csv"; false as ResolveSignalFolder.
bool SignalFilePath(std::string_view setupName, DateInt date, std::filesystem::path& file);

// Creates the signals folder and the setup's folder when missing. 0 when the folder exists as a
// real folder afterwards, 1 otherwise.
int CreateSignalFolder(std::string_view setupName);

// Moves the folder of a renamed setup. Nothing happens when the names are equal or the old
// folder does not exist. The move is refused with a message when something already stands at
// the new name (another setup's folder, a file, a link); only an empty real folder there is
// removed first. Letter case counts: "Alpha" to "ALPHA" moves the folder.
DialogCheck RenameSignalFolder(std::string_view oldName, std::string_view newName);

// Deletes the setup's folder with everything in it. 0 when it is gone or never existed, 1 when
// the name is unsafe, the folder is a link or a file, or a delete failed.
int DeleteSignalFolder(std::string_view setupName);

// A signal file name: eight digits that form a valid date, then ".csv" (any letter case). The
// date, or 0 for any other name.
DateInt SignalFileNameDate(std::string_view fileName);

// Keeps the newest `daysToKeep` signal files of the setup's folder and deletes the older ones.
// Only regular files with signal file names count; other names, links and folders are never
// touched. The names are sorted here, not taken in listing order. A count below 1 keeps 1. Returns the number deleted,
// or -1 when the folder cannot be used (unsafe name, a link) or a delete failed.
[[nodiscard]] int PruneSignalFiles(std::string_view setupName, int32_t daysToKeep);

}  // namespace mv
