// What an expression needs of a table: its fields and the current record's raw bytes. The
// table files implement it; the expression evaluator reads through it, so tag keys, filters,
// queries and sorts all evaluate the same way.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace mv::xbase {

struct FieldInfo {
  std::string name;   // upper case, at most 10 characters
  char type = 'C';    // C, N, M, L, D
  int width = 0;      // bytes in the record
  int decimals = 0;
};

// Whether two field or tag names are the same, ASCII letters compared without case.
inline bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// Index of the field called `name` (any case), -1 when there is none.
inline int FindField(std::span<const FieldInfo> fields, std::string_view name) {
  for (size_t i = 0; i < fields.size(); ++i)
    if (SameName(fields[i].name, name)) return static_cast<int>(i);
  return -1;
}

class RecordSource {
 public:
  virtual ~RecordSource() = default;
  virtual int FieldCount() const = 0;
  // Index of a field by name (case-insensitive), -1 when there is none.
  virtual int FieldIndex(std::string_view name) const = 0;
  virtual const FieldInfo& Field(int index) const = 0;
  // The field's bytes in the current record, exactly as stored (blank padded).
  virtual std::string_view RawField(int index) const = 0;
  // The memo text of a memo field in the current record ("" when none).
  virtual std::string MemoText(int index) const = 0;
  // Whether the current record carries the deletion flag.
  virtual bool Deleted() const = 0;
};

}  // namespace mv::xbase
