// An in-memory current record for binder tests: one fake bound field per catalogue field,
// holding the field's text as a table would (C and N fields blank-padded to their width, memos
// whole), and noting which step touched it.
#pragma once

#include <charconv>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "db/TableCatalogue.h"
#include "db/TableHandle.h"

namespace mv::test {

class FakeField final : public BoundField {
 public:
  explicit FakeField(const FieldDef& def) : def_(def) { stored_ = def.type == 'M' ? "" : std::string(def.width, ' '); }

  std::string Text() const override {
    lastRead = "text";
    return stored_;
  }
  int AssignText(std::string_view text) override {
    lastWrite = "text";
    Store(text);
    return 0;
  }
  std::string MemoText() const override {
    lastRead = "memo";
    return stored_;
  }
  int AssignMemo(std::string_view text) override {
    lastWrite = "memo";
    Store(text);
    return 0;
  }
  int32_t Long() const override {
    lastRead = "long";
    return static_cast<int32_t>(std::strtod(stored_.c_str(), nullptr));
  }
  int AssignLong(int32_t value) override {
    lastWrite = "long";
    StoreNumber(std::to_string(value));
    return 0;
  }
  double Double() const override {
    lastRead = "double";
    return std::strtod(stored_.c_str(), nullptr);
  }
  int AssignDouble(double value) override {
    lastWrite = "double";
    char text[64];
    auto r = std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed, def_.decimals);
    StoreNumber(std::string(text, r.ptr));
    return 0;
  }

  // The stored text without the padding.
  std::string Value() const {
    std::string v = stored_;
    while (!v.empty() && v.back() == ' ') v.pop_back();
    size_t start = v.find_first_not_of(' ');
    return start == std::string::npos ? "" : v.substr(start);
  }
  // Sets the stored text as a table would hold it.
  void Set(std::string_view text) { Store(text); }

  mutable std::string lastRead;
  std::string lastWrite;

 private:
  void Store(std::string_view text) {
    if (def_.type == 'M') {
      stored_ = std::string(text);
    } else {
      stored_ = std::string(text.substr(0, static_cast<size_t>(def_.width)));
      stored_.resize(static_cast<size_t>(def_.width), ' ');
    }
  }
  void StoreNumber(const std::string& text) {
    stored_ = text.size() >= static_cast<size_t>(def_.width)
                  ? text.substr(0, static_cast<size_t>(def_.width))
                  : std::string(static_cast<size_t>(def_.width) - text.size(), ' ') + text;
  }

  FieldDef def_;
  std::string stored_;
};

// The fake fields of one table, bound to a handle as an open would bind them.
class FakeRecord {
 public:
  explicit FakeRecord(TableType type) : def_(*FindTableDefinition(type)) {
    for (int f = 0; f < def_.fieldCount; ++f) {
      fields_.push_back(std::make_unique<FakeField>(def_.fields[f]));
    }
  }
  void Bind(TableHandle* handle) {
    for (size_t f = 0; f < fields_.size(); ++f) {
      handle->fields[f] = fields_[f].get();
    }
    handle->fieldCount = static_cast<int>(fields_.size());
  }
  FakeField& operator[](int field) { return *fields_[static_cast<size_t>(field)]; }
  int Count() const { return static_cast<int>(fields_.size()); }
  const TableDefinition& Definition() const { return def_; }

 private:
  const TableDefinition& def_;
  std::vector<std::unique_ptr<FakeField>> fields_;
};

}  // namespace mv::test
