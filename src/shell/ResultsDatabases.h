// The Results Databases of an installation as the "Results Database" dialog shows them: the
// folders directly under the results folder with their sizes, the checks of a typed name, the
// switch of the program to another Results Database and the deletion of one that is not in use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/MessageBox.h"
#include "prices/DialogCheck.h"

namespace mv {

// A Results Database name is a folder name of at most this many characters.
constexpr size_t kResultsDatabaseNameLimit = 25;
constexpr int kResultsDatabaseHelpTopic = 10199;

struct ResultsDatabaseItem {
  std::string name;
  int64_t bytes = 0;  // the whole folder tree
};
// Every folder under the results folder whose name has at most 25 characters (links to folders
// are not followed), sorted by name.
std::vector<ResultsDatabaseItem> ListResultsDatabases();

// The size as the list shows it: bytes / 1,048,576 rounded half up to two decimals, " MB".
std::string FormatDatabaseSize(int64_t bytes);

// The checks of OK for the typed name (trailing blanks already removed): empty ("Missing
// Entry"), the first of \ / : * ? " < > | in the name ("Invalid Character"), and, since the
// name becomes a folder, control characters and a leading or trailing dot or blank (so also "."
// and ".."), both titled "Invalid Character". Field 1 is the name's entry.
DialogCheck CheckResultsDatabaseName(const std::string& name);

// The typed name as OK reads it: trailing blanks removed.
std::string TrimDatabaseName(std::string name);

// Whether `name` is the current Results Database (letter case ignored).
bool IsCurrentResultsDatabase(const std::string& name);

// Makes sure Results Database `name` exists with its tables (a new one is made, its settings
// seeded from the current one). 0 when its tables are there, else 1 (the table layer told why).
int PrepareResultsDatabase(WindowHandle owner, const std::string& name);

// Makes the program work on Results Database `name` (checked, its tables made): the controller
// stopped (unless the start-up is in progress), under the database lock the INI key "Database"
// written and ResultsDb pointed at the folder, then (unless the start-up is in progress) the
// Results Database's values and the result-sector cache loaded, the queue's name field widened
// and the controller started again. 0, or 1 when the controller could not be started.
int SwitchResultsDatabase(const std::string& name);

// The refusals of Delete before anything is asked: no selection ("No Items"), the current
// Results Database ("No Items").
DialogCheck CheckDeleteResultsDatabase(const std::string& selected);
// Deletes the folder of Results Database `name` with everything in it, never following a link
// and never leaving the results folder. 0 when gone, 1 when refused or not wholly deleted.
int DeleteResultsDatabase(const std::string& name);
inline constexpr const char* kDeleteDatabaseFailedText =
    "An error was encountered deleting the selected Results Database.  One or more tables may be in use by another "
    "program.";

}  // namespace mv
