#include "db/xbase/TagKey.h"

#include <cstring>
#include <vector>

#include "db/xbase/DbfFile.h"
#include "db/xbase/Errors.h"

namespace mv::xbase {

namespace {

// The small set of key expressions the table catalogue uses: a field, UPPER(field),
// STR(field, width, decimals), joined with "+"; filters DELETED() and .NOT. DELETED().
struct Part {
  enum Kind { kField, kUpper, kStr } kind = kField;
  int field = -1;
  int width = 0;
  int decimals = 0;
};

std::string Trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return std::string(s.substr(b, e - b + 1));
}

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

bool ParseInt(const std::string& s, int& out) {
  std::string t = Trim(s);
  if (t.empty() || t.size() > 4) return false;
  out = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  return true;
}

// Splits at top-level separators (outside parentheses).
std::vector<std::string> SplitTop(std::string_view s, char sep) {
  std::vector<std::string> parts;
  int depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '(') ++depth;
    if (s[i] == ')') --depth;
    if (s[i] == sep && depth == 0) {
      parts.emplace_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  parts.emplace_back(s.substr(start));
  return parts;
}

}  // namespace

struct TagKey::Impl {
  std::vector<Part> parts;
  bool numeric = false;
  int length = 0;
  int filter = 0;  // 0 none, 1 DELETED(), 2 .NOT. DELETED()
};

TagKey::TagKey() : impl_(std::make_unique<Impl>()) {}
TagKey::~TagKey() = default;
TagKey::TagKey(TagKey&&) noexcept = default;
TagKey& TagKey::operator=(TagKey&&) noexcept = default;

int TagKey::Compile(std::string_view expression, std::string_view filter,
                    const RecordSource& fields) {
  Impl impl;
  std::string f = Upper(Trim(filter));
  std::string compact;
  for (char c : f)
    if (c != ' ') compact.push_back(c);
  if (compact.empty()) impl.filter = 0;
  else if (compact == "DELETED()") impl.filter = 1;
  else if (compact == ".NOT.DELETED()" || compact == "!DELETED()") impl.filter = 2;
  else return kErrTagExpression;

  for (const std::string& raw : SplitTop(expression, '+')) {
    std::string text = Upper(Trim(raw));
    Part part;
    std::string name = text;
    if (text.rfind("UPPER(", 0) == 0 && text.back() == ')') {
      part.kind = Part::kUpper;
      name = Trim(text.substr(6, text.size() - 7));
    } else if (text.rfind("STR(", 0) == 0 && text.back() == ')') {
      part.kind = Part::kStr;
      auto args = SplitTop(std::string_view(text).substr(4, text.size() - 5), ',');
      if (args.empty() || args.size() > 3) return kErrTagExpression;
      name = Trim(args[0]);
      part.width = 10;
      if (args.size() > 1 && !ParseInt(args[1], part.width)) return kErrTagExpression;
      if (args.size() > 2 && !ParseInt(args[2], part.decimals)) return kErrTagExpression;
      if (part.width < 1 || part.width > 20 || part.decimals >= part.width)
        return kErrTagExpression;
    }
    part.field = fields.FieldIndex(name);
    if (part.field < 0) return kErrTagExpression;
    const FieldInfo& info = fields.Field(part.field);
    if (part.kind == Part::kStr) {
      if (info.type != 'N' && info.type != 'F') return kErrTagExpression;
      impl.length += part.width;
    } else {
      if (info.type == 'M') return kErrTagExpression;
      if (part.kind == Part::kUpper && info.type != 'C') return kErrTagExpression;
      impl.length += info.width;
    }
    impl.parts.push_back(part);
  }
  if (impl.parts.size() == 1 && impl.parts[0].kind == Part::kField) {
    char type = fields.Field(impl.parts[0].field).type;
    if (type == 'N' || type == 'F') {
      impl.numeric = true;
      impl.length = 8;
    }
  }
  if (impl.length < 1 || impl.length > 240) return kErrTagExpression;
  *impl_ = std::move(impl);
  return kDone;
}

bool TagKey::numeric() const { return impl_->numeric; }
int TagKey::length() const { return impl_->length; }

void TagKey::Build(const RecordSource& source, std::string& key) const {
  key.clear();
  if (impl_->numeric) {
    key = NumericKey(ParseNumber(source.RawField(impl_->parts[0].field)));
    return;
  }
  std::string number;
  for (const Part& part : impl_->parts) {
    std::string_view raw = source.RawField(part.field);
    switch (part.kind) {
      case Part::kField: key.append(raw); break;
      case Part::kUpper: key.append(Upper(std::string(raw))); break;
      case Part::kStr:
        if (!FormatNumber(ParseNumber(raw), part.width, part.decimals, number) ||
            static_cast<int>(number.size()) != part.width)
          number.assign(static_cast<size_t>(part.width), '*');
        key.append(number);
        break;
    }
  }
}

bool TagKey::Passes(const RecordSource& source) const {
  switch (impl_->filter) {
    case 1: return source.Deleted();
    case 2: return !source.Deleted();
    default: return true;
  }
}

std::string NumericKey(double value) {
  if (value == 0.0) value = 0.0;  // -0 sorts with +0
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  if (bits >> 63) bits = ~bits;
  else bits |= uint64_t{1} << 63;
  std::string key(8, '\0');
  for (int i = 0; i < 8; ++i) key[static_cast<size_t>(i)] = static_cast<char>(bits >> (56 - 8 * i));
  return key;
}

double NumericKeyValue(std::string_view key) {
  if (key.size() != 8) return 0.0;
  uint64_t bits = 0;
  for (char c : key) bits = (bits << 8) | static_cast<unsigned char>(c);
  if (bits >> 63) bits &= ~(uint64_t{1} << 63);
  else bits = ~bits;
  double value = 0.0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace mv::xbase
