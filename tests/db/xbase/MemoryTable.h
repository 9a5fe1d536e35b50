// A RelationTable in memory for relation tests: MemoryRecords plus tags whose entries are
// built from the tag expressions (and filters) with the same evaluator the engine uses, kept
// in (key, record number) order. Counts the records made current, so a test sees whether a
// walk read the whole table or only a tag's range.
#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "MemoryRecords.h"
#include "db/xbase/Expression.h"
#include "db/xbase/Relate.h"

namespace mv::xbase::test {

// Keeps records and tags side by side; any change to either sets dirty_, and the next tag call
// rebuilds the entries of every tag before it answers.
class MemoryTable : public RelationTable {
 public:
  explicit MemoryTable(std::vector<FieldInfo> fields) : records_(std::move(fields)) {}

  MemoryRecords& records() { return records_; }
  void Add(const std::vector<std::string>& values, bool deleted = false) {
    records_.Add(values, deleted);
    dirty_ = true;
  }
  void SetDeleted(uint32_t recno, bool deleted) {
    records_.SetDeleted(recno - 1, deleted);
    dirty_ = true;
  }
  void AddTag(std::string expression, std::string filter = ".NOT. DELETED()") {
    tags_.push_back({std::move(expression), std::move(filter), {}, -1});
    dirty_ = true;
  }
  uint64_t reads() const { return reads_; }
  // Record numbers are 1-based, while MemoryRecords counts rows from 0.
  uint32_t recno() const { return static_cast<uint32_t>(records_.current() + 1); }
  bool closed() const { return closed_; }

  const RecordSource& Record() const override { return records_; }
  uint32_t RecordCount() const override { return static_cast<uint32_t>(records_.RowCount()); }
  // An out-of-range number returns 3 and leaves both the current row and reads_ unchanged; with 5
  // rows, Go(6) gives 3.
  int Go(uint32_t recno) override {
    if (recno < 1 || recno > RecordCount()) return 3;
    records_.Go(recno - 1);
    ++reads_;
    return 0;
  }
  int TagCount() const override { return static_cast<int>(tags_.size()); }
  std::string TagExpression(int tag) const override { return tags_[tag].expression; }
  std::string TagFilter(int tag) const override { return tags_[tag].filter; }

  int TagSeek(int tag, std::string_view key, std::string& at, uint32_t& recno) override {
    Tag& t = Entries(tag);
    // Compares only the first k.size() bytes of each entry key, so a short key finds the first
    // entry starting with it. With entries "AA", "ABC", "B", seeking "AB" lands on "ABC"; seeking
    // "Z" lands past the end and reports 3.
    auto it = std::lower_bound(t.entries.begin(), t.entries.end(), key,
                               [&](const Entry& e, std::string_view k) {
                                 return std::string_view(e.first).substr(0, k.size()) < k;
                               });
    t.at = static_cast<long>(it - t.entries.begin());
    return Report(t, at, recno);
  }
  int TagFirst(int tag, std::string& at, uint32_t& recno) override {
    Tag& t = Entries(tag);
    t.at = 0;
    return Report(t, at, recno);
  }
  int TagLast(int tag, std::string& at, uint32_t& recno) override {
    Tag& t = Entries(tag);
    // On an empty tag this sets at to -1, so Report gives 4.
    t.at = static_cast<long>(t.entries.size()) - 1;
    return Report(t, at, recno);
  }
  int TagNext(int tag, std::string& at, uint32_t& recno) override {
    Tag& t = Entries(tag);
    // The position is not clamped: Next past the last entry reports 3, Prev before the first
    // reports 4, and repeated calls keep moving further out.
    ++t.at;
    return Report(t, at, recno);
  }
  int TagPrev(int tag, std::string& at, uint32_t& recno) override {
    Tag& t = Entries(tag);
    --t.at;
    return Report(t, at, recno);
  }
  void Close() override { closed_ = true; }

 private:
  using Entry = std::pair<std::string, uint32_t>;
  struct Tag {
    std::string expression;
    std::string filter;
    std::vector<Entry> entries;
    // -1 means before the first entry; Report answers 4 there.
    long at = -1;
  };

  // Builds the entries from the records (without counting reads).
  Tag& Entries(int tag) {
    // Rebuilding calls records_.Go directly, so reads_ stays untouched, but the current row ends
    // on the last row scanned.
    if (dirty_) {
      for (Tag& t : tags_) {
        Expression key, filter;
        // The tests' tag expressions are fixed in their source.
        (void)Expression::Parse(t.expression, records_, key);
        if (!t.filter.empty()) (void)Expression::Parse(t.filter, records_, filter);
        t.entries.clear();
        for (size_t row = 0; row < records_.RowCount(); ++row) {
          records_.Go(row);
          if (filter.valid() && !filter.IsTrue(records_)) continue;
          t.entries.emplace_back(key.Key(records_), static_cast<uint32_t>(row + 1));
        }
        // Pairs sort by key and then by record number, so equal keys keep record order.
        std::sort(t.entries.begin(), t.entries.end());
      }
      dirty_ = false;
    }
    return tags_[tag];
  }

  // On 3 or 4 the at and recno arguments are left as they were.
  static int Report(const Tag& t, std::string& at, uint32_t& recno) {
    if (t.at < 0) return 4;
    if (t.at >= static_cast<long>(t.entries.size())) return 3;
    at = t.entries[t.at].first;
    recno = t.entries[t.at].second;
    return 0;
  }

  MemoryRecords records_;
  std::vector<Tag> tags_;
  // Starts true so the first tag call builds the entries even when no row has been added.
  bool dirty_ = true;
  uint64_t reads_ = 0;
  bool closed_ = false;
};

}  // namespace mv::xbase::test
