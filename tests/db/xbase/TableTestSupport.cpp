/*
 * Builds the sample table the table engine tests share and lists a tag's keys in order.
 * CreateSample creates the table with the four sample fields and three tags. AppendSample fills
 * one record between AppendStart and Append. WalkTag reads every key of one tag from the top and
 * then puts back whatever tag was selected before.
 */
#include "TableTestSupport.h"

#include <charconv>

#include "db/xbase/Errors.h"

namespace mv::xbase::test {

std::vector<FieldInfo> SampleFields() {
  return {{"IDENT", 'N', 9, 0}, {"NAME", 'C', 20, 0}, {"PRICE", 'N', 12, 6}, {"NOTE", 'M', 10, 0}};
}

std::vector<TagDefinition> SampleTags() {
  return {{"key", "ident", ".NOT. DELETED()", true, false},
          {"key1", "UPPER(name)", ".NOT. DELETED()", false, false},
          {"key2", "STR(ident, 9, 0) + UPPER(name)", "", false, false}};
}

std::unique_ptr<Table> CreateSample(const std::string& path) {
  std::unique_ptr<Table> table;
  // Any result other than kDone gives nullptr, so callers test the pointer rather than an engine
  // code.
  if (Table::Create(path, SampleFields(), SampleTags(), table) != kDone) return nullptr;
  return table;
}

int AppendSample(Table& table, int ident, const std::string& name, double price,
                 const std::string& note) {
  int rc = table.AppendStart();
  // When AppendStart fails, no field is assigned and its code is returned unchanged.
  if (rc != kDone) return rc;
  // A value that does not fit makes the record refuse the append, whose code is returned.
  (void)table.AssignNumber(0, ident);
  (void)table.AssignText(1, name);
  (void)table.AssignNumber(2, price);
  (void)table.AssignMemo(3, note);
  return table.Append();
}

std::vector<std::pair<std::string, uint32_t>> WalkTag(Table& table, int tag) {
  std::vector<std::pair<std::string, uint32_t>> out;
  // The caller's tag is saved here and restored after the walk, so listing keys leaves the table's
  // order as it was.
  const int before = table.SelectedTag();
  table.SelectTag(tag);
  // The walk stops on the first code other than kDone or at Eof; an empty table gives an empty
  // list.
  for (int rc = table.Top(); rc == kDone && !table.Eof(); rc = table.Skip(1)) {
    std::string key = table.CurrentKey(tag);
    if (table.Tag(tag).numeric) {
      // Written as perl writes numbers: integers in full, others shortest.
      const double value = NumericKeyValue(key);
      char buf[64];
      // Whole values take the integer branch, so IDENT 100000000 is written "100000000" where the
      // shortest double form would be "1e+08".
      auto res = value == static_cast<double>(static_cast<long long>(value))
                     ? std::to_chars(buf, buf + sizeof buf, static_cast<long long>(value))
                     : std::to_chars(buf, buf + sizeof buf, value);
      // to_chars writes no terminator: res.ptr marks where the written text ends.
      key.assign(buf, res.ptr);
    } else {
      while (!key.empty() && key.back() == ' ') key.pop_back();
    }
    out.emplace_back(key, table.RecordNumber());
  }
  table.SelectTag(before);
  return out;
}

}  // namespace mv::xbase::test
