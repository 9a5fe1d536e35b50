// Key and filter of one index tag: turns the current record of a table into the key bytes
// that the tag's B-tree stores, and says whether the record belongs in the tag at all. Both
// are dBASE expressions, parsed once by the engine's expression evaluator (Expression.h).
//
// What this layer guarantees:
// - Every key of a tag has the same length (the tag's key length), so the B-tree compares
//   keys as plain bytes.
// - Character keys are the expression's text, blank padded; a numeric (or date) expression
//   gives a numeric tag: its key is the value as an 8-byte double, transformed so that the
//   byte order is the numeric order (sign bit set for positive values, every bit flipped for
//   negative ones).
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "db/xbase/RecordSource.h"

namespace mv::xbase {

class TagKey {
 public:
  TagKey();
  ~TagKey();
  TagKey(TagKey&&) noexcept;
  TagKey& operator=(TagKey&&) noexcept;

  // Compiles the key expression and the filter (empty = none) against the table's fields.
  // kDone or kErrTagExpression.
  [[nodiscard]] int Compile(std::string_view expression, std::string_view filter,
                            std::span<const FieldInfo> fields);
  bool numeric() const;
  int length() const;
  // The key of the current record of `source` (length() bytes).
  void Build(const RecordSource& source, std::string& key) const;
  // Whether the current record of `source` passes the filter.
  bool Passes(const RecordSource& source) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The number an 8-byte key of a numeric tag holds (the inverse of EncodeNumericKey).
double NumericKeyValue(std::string_view key);

}  // namespace mv::xbase
