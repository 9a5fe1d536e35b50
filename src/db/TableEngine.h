// The table engine's one context of the process and the handle operations that reach it:
// start, restart and end of the engine, opening a table on a handle (with its fields bound),
// opening a second handle on an open table, closing, and the repair of a data file whose index
// file is missing. Every call here is made while the caller holds the database lock.
#pragma once

#include <string>

#include "db/TableHandle.h"
#include "db/xbase/Engine.h"

namespace mv {

// The engine context (one per process).
xbase::CODE4& TableEngineContext();

// Initialises the engine with the settings the table layer relies on: a failed open shows
// nothing, a duplicate key on a unique tag is refused with 20, no engine messages, indexes open
// with their tables; a memo that cannot be read is logged as an event. Called at start-up before
// the first table is opened.
void StartTableEngine();
// Undoes and initialises the context again with the same settings. Tables that handles hold
// stay open (the engine writes their pending changes and keeps them valid).
void RestartTableEngine();
// Shut-down: releases the three global handles (closing their tables and clearing their error
// texts) and undoes the engine context.
void EndTableEngine();

// One open of the handle's table of `type`, no retry. 0 = open with its fields bound; 1 =
// failed, with the handle's error text set ("Unable to open table: %s. Code: %d. %s" with the
// path, the engine's code and the engine's text). A table the handle held before is closed first.
[[nodiscard]] int OpenTableOnce(TableHandle* handle, TableType type);
// Opens on `handle` a second handle on a table that another handle has open. 1 when no table is
// given; 1 with "Unable to open duplicate table." when the engine refuses.
[[nodiscard]] int OpenTableClone(TableHandle* handle, xbase::DATA4* openTable);
// Frees the relation (which closes its table) or closes the table, then clears table, tag,
// relation and fields. Always 0.
int CloseTable(TableHandle* handle);
// Writes what the handle's open table has pending and clears its index's changing mark, as a
// close does, but keeps the table open: 0 (also when no table is open), or the engine's code.
[[nodiscard]] int CommitTable(TableHandle* handle);
// Empty error text, then CloseTable.
void ResetTableHandle(TableHandle* handle);
// Marks the current record of the open table deleted; the engine's result (0 = done).
[[nodiscard]] int DeleteCurrentRecord(TableHandle* handle);

// Creates (replacing) the files of a table of `type` at `dbfPath` from the catalogue and leaves
// nothing open. 0, or the engine's code.
[[nodiscard]] int CreateCatalogueTable(const std::string& dbfPath, TableType type);

// When the data file `dbfPath` exists and its index file does not, builds the index again from
// the data file (the table type comes from the file's name) and logs what was done. The data
// file is never deleted: when the index cannot be built, the data file stays as it is and the
// failure is logged. Always 0.
int RemoveDbfWithoutIndex(const std::string& dbfPath);

}  // namespace mv
