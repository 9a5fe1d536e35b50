// The one record binder of every table. It walks a field list and moves each field between the
// record structure (found through the table's member descriptors) and the field handle bound to
// that field number, or renders the member as key text for a seek or a query.
#include <charconv>
#include <cstring>
#include <string_view>

#include "core/Numbers.h"
#include "core/Strings.h"
#include "core/TrackedAlloc.h"
#include "db/TableCatalogue.h"
#include "db/TableHandle.h"

namespace mv {
namespace {

BoundField* FieldOf(TableHandle* handle, int field) {
  if (!handle || field < 0 || field >= handle->fieldCount) {
    return nullptr;
  }
  return handle->fields[static_cast<size_t>(field)];
}

// Copies at most size - 1 bytes of `text` into `buffer`, drops trailing blanks, ends with NUL.
void CopyTrimmed(char* buffer, size_t size, std::string_view text) {
  if (size == 0) {
    return;
  }
  size_t n = CutUtf8(text, size - 1).size();
  while (n > 0 && text[n - 1] == ' ') {
    --n;
  }
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

std::string_view MemberText(const char* member, size_t size) {
  return std::string_view(member, size == 0 ? 0 : strnlen(member, size - 1));
}

// A text key part: the text blank-padded to size - 1 characters, upper-cased.
std::string TextKey(std::string_view text, size_t size) {
  std::string key(text);
  if (size > 0 && key.size() < size - 1) {
    key.resize(size - 1, ' ');
  }
  for (char& c : key) {
    c = ToUpperAscii(c);
  }
  return key;
}

// A long memo of table itr with a fixed buffer and a heap text.
int AccessHeapMemo(TableHandle* handle, int mode, char* buffer, size_t size, char** heap, int field,
                   std::string* keyText) {
  BoundField* f = FieldOf(handle, field);
  if (handle && handle->dynamicMemos) {
    if (mode == BINDER_WRITE) {
      const int rc = f ? f->AssignMemo(*heap ? std::string_view(*heap) : MemberText(buffer, size)) : 0;
      FreeTracked(*heap);
      *heap = nullptr;
      return rc;
    }
    int rc = 0;
    if (f) {
      std::string memo;
      rc = f->ReadMemo(memo);
      const size_t blockSize = memo.size() + 5;
      if (char* block = static_cast<char*>(AllocTracked(blockSize))) {
        CopyTrimmed(block, blockSize, memo);
        *heap = block;
      } else {
        // Without a heap block the row still arrives, with the memo cut to the fixed buffer.
        CopyTrimmed(buffer, size, memo);
      }
    }
    if (mode == BINDER_KEY && keyText) {
      *keyText = TextKey(*heap ? std::string_view(*heap) : MemberText(buffer, size), size);
    }
    return rc;
  }
  if (mode == BINDER_WRITE && *heap) {
    return f ? f->AssignMemo(*heap) : 0;
  }
  return AccessMemoField(handle, mode, buffer, size, field, keyText);
}

// Every field step renders the key text from the member alone, and reads or writes through the
// field bound to the field number (a field the open table lacks is passed over).
template <class KeyFn, class ReadFn, class WriteFn>
int FieldStep(TableHandle* handle, int mode, int field, std::string* keyText, KeyFn key, ReadFn read, WriteFn write) {
  if (mode == BINDER_KEY) {
    if (keyText) {
      *keyText = key();
    }
    return 0;
  }
  BoundField* f = FieldOf(handle, field);
  if (!f) {
    return 0;
  }
  if (mode == BINDER_READ) return read(*f);
  return mode == BINDER_WRITE ? write(*f) : 0;
}

int AccessTextField(TableHandle* handle, int mode, char* member, size_t size, int field, std::string* keyText,
                    bool memo) {
  return FieldStep(
      handle, mode, field, keyText, [&] { return TextKey(MemberText(member, size), size); },
      [&](BoundField& f) {
        if (!memo) {
          CopyTrimmed(member, size, f.Text());
          return 0;
        }
        std::string text;
        const int rc = f.ReadMemo(text);
        CopyTrimmed(member, size, text);
        return rc;
      },
      [&](BoundField& f) {
        return memo ? f.AssignMemo(MemberText(member, size)) : f.AssignText(MemberText(member, size));
      });
}

std::string NumberKey(int32_t value) {
  char text[16];
  const auto result = std::to_chars(text, text + sizeof(text), value);
  return std::string(text, result.ptr);
}
// Six decimals, trailing zeros and a bare point dropped.
std::string NumberKey(double value) {
  std::string text;
  FormatDecimal(value, text, 1, 6);
  return text;
}

// Number members waiting to be read from one engine table's record.
class NumberBatch {
 public:
  void Add(xbase::FIELD4* field, char* member, bool whole) {
    fields_[count_] = field;
    members_[count_] = member;
    whole_[count_] = whole;
    ++count_;
  }
  void Read() {
    if (count_ == 0) return;
    double values[MAX_TABLE_FIELDS];
    xbase::f4doubles(fields_, count_, values);
    for (int i = 0; i < count_; ++i) {
      if (whole_[i]) {
        const int32_t value = EngineLongOf(values[i]);
        std::memcpy(members_[i], &value, sizeof value);
      } else {
        std::memcpy(members_[i], &values[i], sizeof values[i]);
      }
    }
  }

 private:
  xbase::FIELD4* fields_[MAX_TABLE_FIELDS];
  char* members_[MAX_TABLE_FIELDS];
  bool whole_[MAX_TABLE_FIELDS];
  int count_ = 0;
};

}  // namespace

int AccessCharField(TableHandle* handle, int mode, char* member, size_t size, int field, std::string* keyText) {
  return AccessTextField(handle, mode, member, size, field, keyText, false);
}

int AccessMemoField(TableHandle* handle, int mode, char* member, size_t size, int field, std::string* keyText) {
  return AccessTextField(handle, mode, member, size, field, keyText, true);
}

int AccessLongField(TableHandle* handle, int mode, int32_t* member, int field, std::string* keyText) {
  return FieldStep(
      handle, mode, field, keyText, [&] { return NumberKey(*member); }, [&](BoundField& f) {
        *member = f.Long();
        return 0;
      },
      [&](BoundField& f) { return f.AssignLong(*member); });
}

int AccessDoubleField(TableHandle* handle, int mode, double* member, int field, std::string* keyText) {
  return FieldStep(
      handle, mode, field, keyText, [&] { return NumberKey(*member); }, [&](BoundField& f) {
        *member = f.Double();
        return 0;
      },
      [&](BoundField& f) { return f.AssignDouble(*member); });
}

int BindRecord(const TableDefinition& definition, TableHandle* handle, int mode, void* record,
               const int* fieldList, std::string* keyText) {
  int list[MAX_TABLE_FIELDS + 1];
  MakeFieldList(handle, fieldList, list);
  char* base = static_cast<char*>(record);
  // A read takes the numbers of an engine table's record in one step (a field at a time, each
  // read went through the bound field, the engine's field and the record again).
  NumberBatch numbers;
  const bool batch = mode == BINDER_READ && handle && handle->table;
  int result = 0;
  for (const int* f = list; *f >= 0; ++f) {
    const int field = *f;
    if (field >= definition.fieldCount) {
      continue;
    }
    const MemberDesc& m = definition.members[field];
    char* member = base + m.offset;
    if (batch && (m.kind == MemberKind::Int32 || m.kind == MemberKind::Double) && field < handle->fieldCount &&
        handle->fields[static_cast<size_t>(field)] == &handle->engineFields[static_cast<size_t>(field)]) {
      numbers.Add(handle->engineFields[static_cast<size_t>(field)].field, member, m.kind == MemberKind::Int32);
      continue;
    }
    int rc = 0;
    switch (m.kind) {
      case MemberKind::Int32:
        rc = AccessLongField(handle, mode, reinterpret_cast<int32_t*>(member), field, keyText);
        break;
      case MemberKind::Double:
        rc = AccessDoubleField(handle, mode, reinterpret_cast<double*>(member), field, keyText);
        break;
      case MemberKind::Text:
        if (m.heapOffset >= 0) {
          rc = AccessHeapMemo(handle, mode, member, m.size, reinterpret_cast<char**>(base + m.heapOffset), field,
                              keyText);
        } else if (m.memoStep || definition.fields[field].type == 'M') {
          rc = AccessMemoField(handle, mode, member, m.size, field, keyText);
        } else {
          rc = AccessCharField(handle, mode, member, m.size, field, keyText);
        }
        break;
    }
    if (result == 0) {
      result = rc;
    }
  }
  numbers.Read();
  return result;
}

}  // namespace mv
