// Assembles the four families of tables into one catalogue indexed by table number, works out
// each tag's key fields from its expression, and hands out the binders.
#include "db/TableCatalogue.h"

#include <cctype>
#include <cstring>
#include <string_view>
#include <utility>

#include "core/MessageBox.h"
#include "core/Strings.h"
#include "db/CatalogueData.h"

namespace mv {
namespace {

using catalogue_detail::FamilyTables;

// The most tags a table has (the catalogue uses at most three).
constexpr int kMaxTags = 8;

// Every table's definition and key rows, indexed by table number.
struct Catalogue {
  TableDefinition tables[TABLE_TYPE_COUNT];
  // One key row per tag, for up to kMaxTags tags of each table.
  KeyFieldRow keyRows[TABLE_TYPE_COUNT][kMaxTags];
};

// The fields named in a tag expression, in order: every name that is not a function's (not
// followed by "(") and not a number.
KeyFieldRow KeyFieldsOf(const char* expression, const FieldDef* fields, int fieldCount) {
  KeyFieldRow row;
  // Every slot starts at -1, and `used < row.size() - 1` keeps the last slot -1. A row therefore
  // holds at most five fields and always ends with -1.
  row.fill(-1);
  size_t used = 0;
  const std::string_view text(expression);
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // Characters that cannot start a name are skipped one at a time. The digits of a number such
    // as "10" never form a word.
    if (!std::isalpha(c) && c != '_') {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_')) {
      ++end;
    }
    const std::string_view word = text.substr(i, end - i);
    size_t next = end;
    // Spaces between a name and "(" still mark it as a function, as in "STR (".
    while (next < text.size() && text[next] == ' ') {
      ++next;
    }
    const bool isFunction = next < text.size() && text[next] == '(';
    if (!isFunction) {
      for (int f = 0; f < fieldCount; ++f) {
        // Matching ignores case, and words that name no field are dropped. With fields name and
        // ident, "UPPER(NAME)+STR(IDENT,10)" gives {number of name, number of ident, -1, ...}.
        if (EqualsNoCase(word, fields[f].name) && used < row.size() - 1) {
          row[used++] = f;
          break;
        }
      }
    }
    i = end;
  }
  return row;
}

void AddFamily(Catalogue& c, FamilyTables family) {
  for (int i = 0; i < family.count; ++i) {
    const catalogue_detail::FamilyTable& t = family.tables[i];
    // Each table lands in the slot of its own number. Its counts start from 0 because the
    // catalogue is value-initialised.
    TableDefinition& def = c.tables[t.type];
    def.name = t.name;
    def.fields = t.fields;
    def.tags = t.tags;
    def.members = t.members;
    def.recordSize = t.recordSize;
    // Counts entries up to the one with a null name.
    while (t.fields[def.fieldCount].name) {
      ++def.fieldCount;
    }
    // Stops at the null-name tag, or at kMaxTags.
    while (t.tags[def.tagCount].name && def.tagCount < kMaxTags) {
      KeyFieldRow& row = c.keyRows[t.type][def.tagCount];
      row = KeyFieldsOf(t.tags[def.tagCount].expression, t.fields, def.fieldCount);
      ++def.tagCount;
    }
    def.keyFields = c.keyRows[t.type];
  }
}

const Catalogue& TheCatalogue() {
  // The lambda fills the function-local static once, on the first call. C++11 makes that first
  // initialisation thread-safe.
  static const Catalogue catalogue = [] {
    Catalogue c{};
    AddFamily(c, catalogue_detail::SystemFamily());
    AddFamily(c, catalogue_detail::SecuritiesFamily());
    AddFamily(c, catalogue_detail::ResultsFamily());
    AddFamily(c, catalogue_detail::SignalFamily());
    return c;
  }();
  return catalogue;
}

// One instantiation per table number. It looks up its definition in the catalogue on each call.
template <TableType T>
int BindTable(TableHandle* handle, int mode, void* record, const int* fieldList, std::string* keyText) {
  return BindRecord(TheCatalogue().tables[T], handle, mode, record, fieldList, keyText);
}

template <size_t... I>
constexpr std::array<RecordBinder, sizeof...(I)> MakeBinders(std::index_sequence<I...>) {
  return {&BindTable<static_cast<TableType>(I)>...};
}

// Built at compile time; index n holds the binder of table n.
constexpr auto kBinders = MakeBinders(std::make_index_sequence<TABLE_TYPE_COUNT>());

}  // namespace

const TableDefinition* FindTableDefinition(TableType type) {
  // The range is checked before the array is indexed.
  if (type < 0 || type >= TABLE_TYPE_COUNT) {
    return nullptr;
  }
  const TableDefinition& def = TheCatalogue().tables[type];
  // A slot that no family filled keeps its null name and counts as unknown.
  return def.name ? &def : nullptr;
}

int FindFieldNumber(TableType type, const char* name) {
  const TableDefinition* def = FindTableDefinition(type);
  for (int f = 0; def && f < def->fieldCount; ++f) {
    // Field names here are compared exactly, with case, unlike in KeyFieldsOf.
    if (std::strcmp(def->fields[f].name, name) == 0) {
      return f;
    }
  }
  return -1;
}

int GetTableDefinition(TableType type, const char** name, const FieldDef** fields, const TagDef** tags,
                       const KeyFieldRow** keyFields) {
  const TableDefinition* def = FindTableDefinition(type);
  if (!def) {
    return 1;
  }
  // Only the outputs the caller passed are written.
  if (name) {
    *name = def->name;
  }
  if (fields) {
    *fields = def->fields;
  }
  if (tags) {
    *tags = def->tags;
  }
  if (keyFields) {
    *keyFields = def->keyFields;
  }
  return 0;
}

RecordBinder GetTableBinder(TableType type) {
  if (!FindTableDefinition(type)) {
    // Shown with no owner window before giving null.
    ShowMessageBox(nullptr, "Referencing invalid table function.", "Severe Error", MB_OK | MB_ICONWARNING);
    return nullptr;
  }
  return kBinders[static_cast<size_t>(type)];
}

}  // namespace mv
