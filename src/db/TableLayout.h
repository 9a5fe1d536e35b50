// Changing the layout of a table that holds rows: appending fields, and rebuilding it in the
// catalogue's layout (a wider field). The new table is written beside the old one (records,
// memos, tags) and renamed over it once complete, so a crash leaves the old table or the new
// one, never a mix (xbase::Table::ChangeLayout). The caller holds the database lock; the
// handle holds no table afterwards.
#pragma once

#include <string>
#include <vector>

#include "db/TableHandle.h"

namespace mv {

// The field definitions of the table's data file as it stands (name, type, width, decimals),
// read without binding it to today's record. 0, or 1 when it does not open.
int ReadTableFields(TableHandle* handle, TableType type, std::vector<xbase::FieldInfo>* fields);

// Packs the table (deleted rows go for good) and appends `added` behind its fields, with every
// row kept. 0, or the engine's code (the table then stays as it was).
[[nodiscard]] int AddTableFields(TableHandle* handle, TableType type, const std::vector<FieldDef>& added);

// Recreates the table in the catalogue's layout with the catalogue's tags and copies every row
// that is not deleted into it, each field taking the value of the field of the same name. 0,
// or the engine's code (the table then stays as it was).
[[nodiscard]] int RebuildTableLayout(TableHandle* handle, TableType type);

// Writes the table `type` of `fromFolder` anew in `toFolder`, in the catalogue's layout with the
// catalogue's tags: every record that is not deleted, each field taking the value of the old
// field of the same name, memos whole, `copy.fill` completing each record, the index built once
// at the end. `copy.proceed` is asked before each record; when it says no the copy stops with
// xbase::kStopped. The old table is never changed; a failure or a stop leaves no new files.
// `copied` gets the number of records written. 0, or the engine's code.
[[nodiscard]] int CopyIntoCatalogueLayout(const std::string& fromFolder, const std::string& toFolder,
                                          TableType type, const xbase::LayoutCopy& copy, int32_t* copied);

// The catalogue's definition of the field called `name` of a table, or null.
const FieldDef* FindCatalogueField(TableType type, const std::string& name);

}  // namespace mv
