// A table held in memory for tests of expressions and relations: fields, rows stored exactly
// as a .dbf stores them (blank padded, numbers right aligned), memo texts and deletion flags.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "db/xbase/RecordSource.h"

namespace mv::xbase::test {

class MemoryRecords : public RecordSource {
 public:
  explicit MemoryRecords(std::vector<FieldInfo> fields) : fields_(std::move(fields)) {}

  // Appends a row from the display values of its fields: C fields are blank padded, N fields
  // right aligned, M values go to the memo store. Becomes the current row.
  void Add(const std::vector<std::string>& values, bool deleted = false) {
    Row row;
    row.deleted = deleted;
    for (size_t i = 0; i < fields_.size(); ++i) {
      const FieldInfo& f = fields_[i];
      std::string v = i < values.size() ? values[i] : std::string();
      if (f.type == 'M') {
        row.memos.push_back(v);
        row.raw.push_back(std::string(10, ' '));
        continue;
      }
      row.memos.emplace_back();
      auto width = static_cast<size_t>(f.width);
      if (f.type == 'N' || f.type == 'F') {
        if (v.size() < width) v.insert(v.begin(), width - v.size(), ' ');
      } else {
        v.resize(width, ' ');
      }
      row.raw.push_back(v.substr(0, width));
    }
    rows_.push_back(std::move(row));
    current_ = rows_.size() - 1;
  }

  size_t RowCount() const { return rows_.size(); }
  void Go(size_t row) { current_ = row; }
  size_t current() const { return current_; }
  void SetDeleted(size_t row, bool deleted) { rows_[row].deleted = deleted; }
  void SetRaw(size_t row, int field, std::string raw) { rows_[row].raw[field] = std::move(raw); }

  int FieldCount() const override { return static_cast<int>(fields_.size()); }
  int FieldIndex(std::string_view name) const override {
    for (size_t i = 0; i < fields_.size(); ++i) {
      const std::string& f = fields_[i].name;
      if (f.size() == name.size() &&
          std::equal(f.begin(), f.end(), name.begin(), [](char a, char b) {
            return std::toupper(static_cast<unsigned char>(a)) ==
                   std::toupper(static_cast<unsigned char>(b));
          })) {
        return static_cast<int>(i);
      }
    }
    return -1;
  }
  const FieldInfo& Field(int index) const override { return fields_[index]; }
  std::string_view RawField(int index) const override { return rows_[current_].raw[index]; }
  std::string MemoText(int index) const override { return rows_[current_].memos[index]; }
  bool Deleted() const override { return rows_[current_].deleted; }

 private:
  struct Row {
    std::vector<std::string> raw;
    std::vector<std::string> memos;
    bool deleted = false;
  };
  std::vector<FieldInfo> fields_;
  std::vector<Row> rows_;
  size_t current_ = 0;
};

}  // namespace mv::xbase::test
