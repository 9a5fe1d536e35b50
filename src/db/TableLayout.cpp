/*
 * Reads an existing table's field layout and rewrites tables into a new one, building the field
 * and tag lists from the table catalogue. Every operation that takes a handle closes its table
 * first, because the engine's read and layout change work on the files by path, and the handle has
 * no table open afterwards.
 */
#include "db/TableLayout.h"

#include "core/Strings.h"
#include "db/TableEngine.h"

namespace mv {
namespace {

// Field names are cut to 10 characters, the most a data file keeps: "closingprice" becomes
// "closingpri".
constexpr size_t kLayoutNameLength = 10;

xbase::FieldInfo InfoOf(const FieldDef& f) {
  return xbase::FieldInfo{std::string(f.name).substr(0, kLayoutNameLength), f.type, f.width, f.decimals};
}

std::vector<xbase::FieldInfo> CatalogueFields(const TableDefinition& def) {
  std::vector<xbase::FieldInfo> fields;
  for (int f = 0; f < def.fieldCount; ++f) fields.push_back(InfoOf(def.fields[f]));
  return fields;
}

std::vector<xbase::TagDefinition> CatalogueTags(const TableDefinition& def) {
  std::vector<xbase::TagDefinition> tags;
  for (int t = 0; t < def.tagCount; ++t) {
    const TagDef& td = def.tags[t];
    // A null filter becomes an empty text, and the unique and descending flags become bools.
    tags.push_back(xbase::TagDefinition{td.name, td.expression, td.filter ? td.filter : "", td.unique != 0,
                                        td.descending != 0});
  }
  return tags;
}

// The table in a new layout, with the given tags (null: its own), deleted rows left out.
int Rewrite(TableHandle* handle, TableType type, const std::vector<xbase::FieldInfo>& fields,
            const std::vector<xbase::TagDefinition>* tags) {
  // Closed first, so the handle holds nothing of the file being rewritten.
  CloseTable(handle);
  std::string path;
  if (BuildTablePath(handle, type, &path) != 0) return xbase::kNoOpen;
  return xbase::Table::ChangeLayout(path, fields, tags, true);
}

}  // namespace

int ReadTableFields(TableHandle* handle, TableType type, std::vector<xbase::FieldInfo>* fields) {
  fields->clear();
  CloseTable(handle);
  std::string path;
  if (BuildTablePath(handle, type, &path) != 0) return 1;
  xbase::CODE4& code = TableEngineContext();
  code.errorCode = 0;
  xbase::DATA4* data = xbase::d4open(&code, path.c_str());
  // When the open fails, the list stays empty and the result is 1, not an engine code.
  if (!data) return 1;
  const int n = xbase::d4numFields(data);
  // Engine fields are numbered from 1.
  for (int j = 1; j <= n; ++j) {
    xbase::FIELD4* f = xbase::d4fieldJ(data, j);
    fields->push_back(xbase::FieldInfo{xbase::f4name(f), static_cast<char>(xbase::f4type(f)),
                                       static_cast<int>(xbase::f4len(f)), xbase::f4decimals(f)});
  }
  // Nothing was written through this table, so its close has nothing to lose.
  (void)xbase::d4close(data);
  return 0;
}

int AddTableFields(TableHandle* handle, TableType type, const std::vector<FieldDef>& added) {
  std::vector<xbase::FieldInfo> fields;
  if (ReadTableFields(handle, type, &fields) != 0) return xbase::kNoOpen;
  // Added fields go after the existing ones, and a null tag list keeps the table's own tags.
  for (const FieldDef& f : added) fields.push_back(InfoOf(f));
  return Rewrite(handle, type, fields, nullptr);
}

int RebuildTableLayout(TableHandle* handle, TableType type) {
  const TableDefinition* def = FindTableDefinition(type);
  if (!def) return xbase::kNoOpen;
  const std::vector<xbase::TagDefinition> tags = CatalogueTags(*def);
  return Rewrite(handle, type, CatalogueFields(*def), &tags);
}

int CopyIntoCatalogueLayout(const std::string& fromFolder, const std::string& toFolder, TableType type,
                            const xbase::LayoutCopy& copy, int32_t* copied) {
  if (copied) *copied = 0;
  const TableDefinition* def = FindTableDefinition(type);
  if (!def) return xbase::kNoOpen;
  const std::vector<xbase::TagDefinition> tags = CatalogueTags(*def);
  uint32_t written = 0;
  const std::string name = def->name;
  // Source and target are the folder, the catalogue name and ".dbf" joined as they are, so both
  // folders need their trailing slash.
  const int rc = xbase::Table::CopyIntoLayout(fromFolder + name + ".dbf", toFolder + name + ".dbf",
                                              CatalogueFields(*def), &tags, copy, &written);
  // Copied is set from the engine's count whatever rc is.
  if (copied) *copied = static_cast<int32_t>(written);
  return rc;
}

const FieldDef* FindCatalogueField(TableType type, const std::string& name) {
  const TableDefinition* def = FindTableDefinition(type);
  if (!def) return nullptr;
  for (int f = 0; f < def->fieldCount; ++f) {
    // Matches the full catalogue name, ignoring case, not the 10-character stored form.
    if (EqualsNoCase(def->fields[f].name, name)) return &def->fields[f];
  }
  return nullptr;
}

}  // namespace mv
