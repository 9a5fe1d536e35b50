// The program's folders, its two settings files, the names derived from the installation and
// the program version.
//
// - Program folder: the folder of the running executable (/proc/self/exe), ending with "/".
// - Base data folder: when the program folder holds redirect.ini with a non-empty
//   [Morvelandium] RedirectPath, that folder + "Morvelandium Data/" (not created); otherwise
//   $XDG_DATA_HOME (default ~/.local/share) + "/Morvelandium Data/", created when missing.
//   Computed on first use and kept for the rest of the run.
// - Data folder: base data folder + InstallationName + "/".
// - Common folder: base data folder + "Common/" (created when missing), holding Common.ini.
// Morvelandium.ini lies in the data folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mv {

std::string GetProgramFolder();
std::string GetBaseDataFolder();
std::string GetDataFolder();
std::string GetCommonFolder();

// Test hooks: replace the program folder (empty restores the executable's) and forget the
// computed base data folder.
void SetProgramFolderForTesting(const std::string& folder);
void ResetBaseDataFolderForTesting();

// Common.ini: values with trailing blanks removed; empty when missing. Writers return 0 when
// written, 1 when not.
std::string ReadCommonIniValue(std::string_view section, std::string_view key);
[[nodiscard]] int WriteCommonIniValue(std::string_view section, std::string_view key, std::string_view text);

// Morvelandium.ini.
std::string ReadProgramIniValue(std::string_view section, std::string_view key);
[[nodiscard]] int WriteProgramIniValue(std::string_view section, std::string_view key, std::string_view text);
// The value as a decimal integer (an optional sign and digits, after leading blanks); 0 when
// missing or not a number.
int32_t ReadProgramIniInt(std::string_view section, std::string_view key);
[[nodiscard]] int WriteProgramIniInt(std::string_view section, std::string_view key, int32_t number);
// Section "Morvelandium"; the value with trailing blanks removed.
std::string ReadProgramIniKey(std::string_view key);
[[nodiscard]] int WriteProgramIniKey(std::string_view key, std::string_view text);

// 1 when the folder (ending with "/") holds both "system/cfg.dbf" and "Morvelandium.ini".
int IsDataFolder(const std::string& folder);
// 1 when the common folder holds "BaseData/system/cfg.dbf".
int HasBaseData();
// The data folder's file when it exists (0), else the program folder's (0), else the name
// unchanged (1).
int LocateDataFile(const std::string& fileName, std::string& path);

// Window title "Morvelandium", with " - <installation>" when Common.ini's MultipleInstances
// begins with "1"; instance lock name "MVInstance_<installation>".
void MakeInstanceNames(const std::string& installation, std::string* title, std::string* mutexName);

// This program's version as "a.b.c" (with " BETA" when beta is asked and IsBetaVersion), and
// its number by ParseVersionNumber.
int32_t GetProgramVersion(std::string* text, int beta);
// "," becomes "." and blanks go; "a.b.c" gives a x 100,000 + b x 1,000 + c; a text with one
// point gives a x 100,000; no point gives 0.
int32_t ParseVersionNumber(std::string_view text);
// 1 when the third part of the program's version is 900 or more.
int IsBetaVersion();
// The program folder's upgrade program with the highest number: among the files
// "mvinstaller*" the one whose name read as a number from its twelfth character is highest
// (the later name wins a tie); "mvinstaller" when there is none.
std::string FindInstallerProgram();

// Detail Analysis folders: ResultsPath + database + "/DA_Short/" or "/DA_Long/" + id + "/".
std::string GetDetailFolder(int32_t resultId, int shortFlag);
std::string GetDetailFolderIn(int32_t resultId, int shortFlag, const std::string& database);
// 1 when folder + id + "/dtl.dbf" exists and folder + id + "/working" does not.
int HasDetailAnalysis(const std::string& folder, int32_t resultId);
// Data folder + "oneclick/" + id + "/".
std::string GetOneClickFolder(int32_t setupId);
// Data folder + "Symbols/" + region + ("/Index/" + group + "/" | "/Stock/") + file name.
std::string MakeSymbolListPath(const std::string& group, const std::string& region, int indexFlag,
                               const std::string& fileName);
// Data folder + "Sectors/" + file name.
std::string MakeSectorListPath(const std::string& fileName);

}  // namespace mv
