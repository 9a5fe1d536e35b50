/*
 * Compiles a tag's key expression and optional filter against the table's fields, then builds each
 * record's key bytes and decides whether the record belongs in the tag. Compile must succeed
 * before Build, Passes, numeric or length give meaningful results, since they read the state it
 * stores. NumericKeyValue reverses the byte transform used for numeric and date keys.
 */
#include "db/xbase/TagKey.h"

#include <cstring>

#include "db/xbase/Errors.h"
#include "db/xbase/Expression.h"

namespace mv::xbase {

struct TagKey::Impl {
  Expression key;
  Expression filter;  // invalid = every record
  bool numeric = false;
  int length = 0;
};

TagKey::TagKey() : impl_(std::make_unique<Impl>()) {}
TagKey::~TagKey() = default;
TagKey::TagKey(TagKey&&) noexcept = default;
TagKey& TagKey::operator=(TagKey&&) noexcept = default;

int TagKey::Compile(std::string_view expression, std::string_view filter,
                    std::span<const FieldInfo> fields) {
  // Parsing into a local Impl means a failed compile leaves the previous key and filter untouched.
  Impl impl;
  if (Expression::Parse(expression, fields, impl.key) != 0) return kErrTagExpression;
  // An all-blank filter counts as none, so Passes accepts every record.
  if (filter.find_first_not_of(' ') != std::string_view::npos) {
    if (Expression::Parse(filter, fields, impl.filter) != 0 ||
        impl.filter.type() != ValueType::Logical)
      return kErrTagExpression;
  }
  impl.length = impl.key.KeyLength();
  // Numbers and dates are kept as transformed doubles; their keys are padded with 0 bytes.
  impl.numeric = impl.key.type() == ValueType::Numeric || impl.key.type() == ValueType::Date;
  if (impl.length < 1 || impl.length > 240) return kErrTagExpression;
  *impl_ = std::move(impl);
  return kDone;
}

bool TagKey::numeric() const { return impl_->numeric; }
int TagKey::length() const { return impl_->length; }

void TagKey::Build(const RecordSource& source, std::string& key) const {
  impl_->key.Key(source, key);
}

bool TagKey::Passes(const RecordSource& source) const {
  return !impl_->filter.valid() || impl_->filter.IsTrue(source);
}

double NumericKeyValue(std::string_view key) {
  // Only 8-byte keys decode; any other size yields 0.0.
  if (key.size() != 8) return 0.0;
  uint64_t bits = 0;
  for (char c : key) bits = (bits << 8) | static_cast<unsigned char>(c);
  // A set top bit marks a non-negative value, so clearing it restores the double; otherwise every
  // bit was flipped. Example: bits 0xC000000000000000 become 0x4000000000000000, which is 2.0.
  if (bits >> 63) bits &= ~(uint64_t{1} << 63);
  else bits = ~bits;
  double value = 0.0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace mv::xbase
