// The table sets of the databases: every table a database needs is made before the program uses
// it. One routine per database (system, securities, a Results Database) and one for the
// template tables in the data folder's empty/ from which run folders are made.
#pragma once

#include <cstdint>
#include <string>

#include "core/MessageBox.h"

namespace mv {

// The tables of the system database, in the order they are made.
constexpr int SYSTEM_TABLE_COUNT = 36;
extern const int SystemTableSet[SYSTEM_TABLE_COUNT];
constexpr int SECURITIES_TABLE_COUNT = 9;
extern const int SecuritiesTableSet[SECURITIES_TABLE_COUNT];

// Each always gives 0; EnsureTable reports the tables it could not make.
int EnsureSystemTables();
int EnsureSecuritiesTables();
int EnsureTemplateTables();

// A results table file above this size is archived before the Results Database is used.
constexpr int64_t RESULTS_TABLE_SIZE_LIMIT = 0x60000000;

// A Results Database name names one folder under the results folder: not empty, not "." or
// "..", without "/", "\" or a zero byte.
bool IsSafeDatabaseName(const std::string& name);

// Makes the Results Database `name` (a folder under the results folder) ready: archives an
// oversized itr, seeds a new database from the current one (outside start-up) and makes cfg,
// itr and que. Always 0. A name that would leave the results folder is refused (logged).
int OpenResultsDatabase(WindowHandle owner, const std::string& name);

}  // namespace mv
