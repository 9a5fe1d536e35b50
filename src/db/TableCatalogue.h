// The table catalogue: every table of the program by its number, with its file name, field
// definitions, index tags and the fields of each tag's key, plus the description of its record
// structure that the one generic record binder uses to move fields between the structure and
// the table's current record.
//
// The tables are described as data, one source file per database family (system, securities,
// results and analysis, OneClick/signal/portfolio); this header is what the rest of the program
// sees of them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

namespace mv {

struct TableHandle;

using TableType = int;

// Table numbers.
constexpr TableType TABLE_CFG = 0;
constexpr TableType TABLE_STR = 1;
constexpr TableType TABLE_STG = 2;
constexpr TableType TABLE_ITR = 3;
constexpr TableType TABLE_CLT = 4;
constexpr TableType TABLE_DBN = 5;
constexpr TableType TABLE_GRP = 6;
constexpr TableType TABLE_COM = 7;
constexpr TableType TABLE_LNK = 8;
constexpr TableType TABLE_SYM = 9;
constexpr TableType TABLE_PGP = 10;
constexpr TableType TABLE_GRS = 11;
constexpr TableType TABLE_ENT = 12;
constexpr TableType TABLE_LST = 13;
constexpr TableType TABLE_CGR = 14;
constexpr TableType TABLE_SIG = 15;
constexpr TableType TABLE_EML = 16;
constexpr TableType TABLE_SGE = 17;
constexpr TableType TABLE_SGS = 18;
constexpr TableType TABLE_CHT = 19;
constexpr TableType TABLE_DTL = 20;
constexpr TableType TABLE_DTA = 21;
constexpr TableType TABLE_DTL1 = 22;
constexpr TableType TABLE_DTL5 = 23;
constexpr TableType TABLE_DTL10 = 24;
constexpr TableType TABLE_DTL15 = 25;
constexpr TableType TABLE_DTL20 = 26;
constexpr TableType TABLE_SCH = 27;
constexpr TableType TABLE_QUE = 28;
constexpr TableType TABLE_VEW = 29;
constexpr TableType TABLE_EXC = 30;
constexpr TableType TABLE_SAV = 31;
constexpr TableType TABLE_USR = 32;
constexpr TableType TABLE_EMB = 33;
constexpr TableType TABLE_MUL = 34;
constexpr TableType TABLE_MU2 = 35;
constexpr TableType TABLE_OCF = 36;
constexpr TableType TABLE_OCS = 37;
constexpr TableType TABLE_OCP = 38;
constexpr TableType TABLE_OCR = 39;
constexpr TableType TABLE_DYN = 40;
constexpr TableType TABLE_CDN = 41;
constexpr TableType TABLE_FND = 42;
constexpr TableType TABLE_TAB = 43;
constexpr TableType TABLE_FD1 = 44;
constexpr TableType TABLE_FD2 = 45;
constexpr TableType TABLE_PM1 = 46;
constexpr TableType TABLE_PM2 = 47;
constexpr TableType TABLE_SCR = 48;
constexpr TableType TABLE_PGF = 49;
constexpr TableType TABLE_FPM = 50;
constexpr TableType TABLE_PIP = 51;
constexpr TableType TABLE_VW2 = 52;
constexpr int TABLE_TYPE_COUNT = 53;

// The largest number of fields a table may have (the largest table of the catalogue has 118).
constexpr int MAX_TABLE_FIELDS = 150;

// The filter of almost every tag: deleted records are invisible to it.
constexpr const char* NOT_DELETED_FILTER = ".NOT. DELETED()";
// Unique flag of a tag: a second record with the same key is refused with this result.
constexpr int UNIQUE_KEY = 20;

// One field, in the engine's field-definition form. Types: 'C' text (blank-padded), 'N' number
// as text (right-aligned), 'M' memo. An entry with a null name ends a list.
struct FieldDef {
  const char* name;
  char type;
  int width;
  int decimals;
  int nulls;
};

// One index tag. Filter null = no filter. Unique is UNIQUE_KEY or 0; descending is always 0. An
// entry with a null name ends a list.
struct TagDef {
  const char* name;
  const char* expression;
  const char* filter;
  int unique;
  int descending;
};

// The field numbers that make up a tag's key, in the order of its expression, ended by -1.
using KeyFieldRow = std::array<int, 6>;

// How a record member is held.
enum class MemberKind : uint8_t { Int32, Double, Text };

// Where the member of one field lives in the record structure.
struct MemberDesc {
  uint32_t offset = 0;       // byte offset of the member
  uint32_t size = 0;         // bytes of the member (the buffer size of a text)
  MemberKind kind = MemberKind::Int32;
  bool memoStep = false;     // a text field read and written through the memo step
  int32_t heapOffset = -1;   // offset of the char* heap text of a long memo (table itr), or -1
};

// Everything the catalogue knows of one table.
struct TableDefinition {
  const char* name = nullptr;          // the file name without extension
  const FieldDef* fields = nullptr;    // ended by an entry with no name
  const TagDef* tags = nullptr;        // ended by an entry with no name
  const KeyFieldRow* keyFields = nullptr;  // one row per tag
  const MemberDesc* members = nullptr;     // one per field, in field order
  int fieldCount = 0;
  int tagCount = 0;
  size_t recordSize = 0;               // sizeof the record structure
};

// Gives each non-null output the table's item: 0 for a known type, 1 for any other number
// (outputs untouched).
int GetTableDefinition(TableType type, const char** name, const FieldDef** fields, const TagDef** tags,
                       const KeyFieldRow** keyFields);
// The whole definition of a table, or null for an unknown number.
const TableDefinition* FindTableDefinition(TableType type);
// The number of the table's field called `name`, for the field lists of the cb operations;
// -1 when the table has no such field.
int FindFieldNumber(TableType type, const char* name);

// Binder modes.
constexpr int BINDER_READ = 0;   // current record to structure
constexpr int BINDER_WRITE = 1;  // structure to the current record
constexpr int BINDER_KEY = 2;    // one field rendered as key text

// Moves the listed fields between `record` (the table's record structure) and the current
// record of the table open on `handle`. `fieldList` is a list of field numbers ended by -1, as
// MakeFieldList builds it; null means every field. In mode BINDER_KEY the text of each listed
// field is written to `keyText` (when given); callers pass a list of one field. Gives 0, or in
// mode BINDER_WRITE the engine's code of the first value a field refused (the other fields are
// still written).
using RecordBinder = int (*)(TableHandle* handle, int mode, void* record, const int* fieldList,
                             std::string* keyText);

// The binder of a table; for an unknown number shows "Referencing invalid table function." and
// gives null.
RecordBinder GetTableBinder(TableType type);

// The generic binder behind every table's RecordBinder.
[[nodiscard]] int BindRecord(const TableDefinition& definition, TableHandle* handle, int mode, void* record,
                             const int* fieldList, std::string* keyText);

// Field steps, one per member kind. `size` is the buffer size of a text member; `field` is the
// field number; `keyText` is used in mode BINDER_KEY only. Each gives 0, or when writing the
// engine's code for a refused value.
int AccessCharField(TableHandle* handle, int mode, char* member, size_t size, int field, std::string* keyText);
int AccessMemoField(TableHandle* handle, int mode, char* member, size_t size, int field, std::string* keyText);
int AccessLongField(TableHandle* handle, int mode, int32_t* member, int field, std::string* keyText);
int AccessDoubleField(TableHandle* handle, int mode, double* member, int field, std::string* keyText);

}  // namespace mv
