// Building blocks of the catalogue's family source files: short forms for field and tag
// definitions, the member descriptor macro, and the per-family lists that TableCatalogue.cpp
// assembles into the catalogue. Only the catalogue's own sources include this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "db/TableCatalogue.h"

namespace mv::catalogue_detail {

constexpr FieldDef C(const char* name, int width) { return {name, 'C', width, 0, 0}; }
constexpr FieldDef N(const char* name, int width, int decimals = 0) { return {name, 'N', width, decimals, 0}; }
// Memo fields hold a 10-character block number in the record.
constexpr FieldDef M(const char* name) { return {name, 'M', 10, 0, 0}; }
constexpr FieldDef kEndOfFields{nullptr, 0, 0, 0, 0};

constexpr TagDef Unique(const char* name, const char* expression) {
  return {name, expression, NOT_DELETED_FILTER, UNIQUE_KEY, 0};
}
constexpr TagDef Repeated(const char* name, const char* expression) {
  return {name, expression, NOT_DELETED_FILTER, 0, 0};
}
constexpr TagDef UniqueUnfiltered(const char* name, const char* expression) {
  return {name, expression, nullptr, UNIQUE_KEY, 0};
}
constexpr TagDef RepeatedUnfiltered(const char* name, const char* expression) {
  return {name, expression, nullptr, 0, 0};
}
constexpr TagDef kEndOfTags{nullptr, nullptr, nullptr, 0, 0};

template <class T>
constexpr MemberKind KindOf() {
  using U = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<U, int32_t>) {
    return MemberKind::Int32;
  } else if constexpr (std::is_same_v<U, double>) {
    return MemberKind::Double;
  } else {
    static_assert(std::is_array_v<U> && std::is_same_v<std::remove_extent_t<U>, char>,
                  "a record member is int32_t, double or a char buffer");
    return MemberKind::Text;
  }
}

// A text field that the binder moves through the memo step.
constexpr MemberDesc ThroughMemoStep(MemberDesc member) {
  member.memoStep = true;
  return member;
}

// A long memo with a heap text (its char* member at `heapOffset`) beside its fixed buffer.
constexpr MemberDesc WithHeapText(MemberDesc member, size_t heapOffset) {
  member.heapOffset = static_cast<int32_t>(heapOffset);
  return member;
}

// One table as a family source file states it; the catalogue adds the counts and key lists.
struct FamilyTable {
  TableType type;
  const char* name;
  const FieldDef* fields;
  const TagDef* tags;
  const MemberDesc* members;
  size_t recordSize;
};

struct FamilyTables {
  const FamilyTable* tables;
  int count;
};

FamilyTables SystemFamily();
FamilyTables SecuritiesFamily();
FamilyTables ResultsFamily();
FamilyTables SignalFamily();

}  // namespace mv::catalogue_detail

// Describes member `m` of record structure `S` (an array element such as port[3] is allowed).
#define MV_MEMBER(S, m)                                                                          \
  ::mv::MemberDesc {                                                                             \
    static_cast<uint32_t>(offsetof(S, m)), static_cast<uint32_t>(sizeof(std::declval<S&>().m)), \
        ::mv::catalogue_detail::KindOf<decltype(std::declval<S&>().m)>(), false, -1              \
  }
