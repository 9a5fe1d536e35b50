// Tables of older layouts for the upgrade tests, made from the catalogue's first fields (the
// older layouts are the current one cut short), and their contents read back by the
// independent reader (python3-dbfread, tests/fixtures/xbase/read_table.py).
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "ExternalTool.h"
#include "db/TableEngine.h"
#include "db/TableHandle.h"
#include "db/xbase/Engine.h"

namespace mv::test {

// Creates the table of `type` in `folder` with the first `count` catalogue fields (a field
// position in `widths` gets that width instead), with the catalogue's tags when they fit the
// shorter layout, else none. Gives the path of the data file.
inline std::string MakeOldTable(const std::string& folder, TableType type, int count,
                                const std::map<int, int>& widths = {}) {
  const TableDefinition* def = FindTableDefinition(type);
  std::vector<std::string> names;
  std::vector<xbase::FIELD4INFO> fields;
  names.reserve(static_cast<size_t>(count));
  for (int f = 0; f < count && f < def->fieldCount; ++f) {
    const FieldDef& fd = def->fields[f];
    names.push_back(std::string(fd.name).substr(0, 10));
    const auto w = widths.find(f);
    fields.push_back({names.back().c_str(), static_cast<short>(fd.type),
                      static_cast<unsigned short>(w == widths.end() ? fd.width : w->second),
                      static_cast<unsigned short>(fd.decimals), 0});
  }
  fields.push_back({nullptr, 0, 0, 0, 0});
  std::vector<xbase::TAG4INFO> tags;
  for (int t = 0; t < def->tagCount; ++t) {
    const TagDef& td = def->tags[t];
    tags.push_back({td.name, td.expression, td.filter, static_cast<short>(td.unique),
                    static_cast<unsigned short>(td.descending)});
  }
  tags.push_back({nullptr, nullptr, nullptr, 0, 0});
  const std::string path = folder + def->name + ".dbf";
  xbase::CODE4& code = TableEngineContext();
  xbase::DATA4* data = xbase::d4create(&code, path.c_str(), fields.data(), tags.data());
  if (!data) data = xbase::d4create(&code, path.c_str(), fields.data(), nullptr);
  EXPECT_NE(data, nullptr) << path;
  if (data) {
    EXPECT_EQ(xbase::d4close(data), 0);
  }
  return path;
}

// Appends a row to a closed table, each named field given its text (memos too).
inline void AppendRow(const std::string& path, const std::map<std::string, std::string>& values,
                      bool deleted = false) {
  xbase::CODE4& code = TableEngineContext();
  xbase::DATA4* data = xbase::d4open(&code, path.c_str());
  ASSERT_NE(data, nullptr) << path;
  ASSERT_EQ(xbase::d4appendStart(data, 0), 0);
  for (const auto& [name, text] : values) {
    xbase::FIELD4* field = xbase::d4field(data, name.c_str());
    ASSERT_NE(field, nullptr) << name;
    if (xbase::f4type(field) == 'M') {
      EXPECT_EQ(xbase::f4memoAssign(field, text.c_str()), 0);
    } else {
      EXPECT_EQ(xbase::f4assign(field, text.c_str()), 0);
    }
  }
  ASSERT_EQ(xbase::d4append(data), 0);
  if (deleted) {
    EXPECT_EQ(xbase::d4delete(data), 0);
  }
  EXPECT_EQ(xbase::d4close(data), 0);
}

// The bytes of a file ("" when it cannot be read).
inline std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The number of fields of the table at `dbf`, -1 when it does not open.
inline int TableFieldCount(const std::string& dbf) {
  xbase::DATA4* data = xbase::d4open(&TableEngineContext(), dbf.c_str());
  if (!data) return -1;
  const int n = xbase::d4numFields(data);
  EXPECT_EQ(xbase::d4close(data), 0);
  return n;
}

// A table as the independent reader sees it.
struct ReadBack {
  bool ok = false;
  std::string output;
  std::vector<std::string> fields;  // "name:type:width:decimals", names upper case
  // Rows that are not deleted, field name (upper case) to value text; deleted rows counted.
  std::vector<std::map<std::string, std::string>> rows;
  int deleted = 0;
};

inline ReadBack ReadWithPython(const std::string& dbf) {
  ReadBack back;
  const auto result = xbase::test::RunTool({"/usr/bin/python3", xbase::test::FixturePath("read_table.py"), dbf});
  back.output = result.output;
  if (result.status != 0) return back;
  std::vector<std::string> names;
  size_t at = 0;
  while (at < result.output.size()) {
    size_t end = result.output.find('\n', at);
    if (end == std::string::npos) end = result.output.size();
    const std::string line = result.output.substr(at, end - at);
    at = end + 1;
    if (line.rfind("FIELDS ", 0) == 0) {
      size_t p = 7;
      while (p < line.size()) {
        size_t q = line.find(' ', p);
        if (q == std::string::npos) q = line.size();
        back.fields.push_back(line.substr(p, q - p));
        names.push_back(back.fields.back().substr(0, back.fields.back().find(':')));
        p = q + 1;
      }
      continue;
    }
    if (line.empty()) continue;
    if (line[0] == '*') {
      ++back.deleted;
      continue;
    }
    std::map<std::string, std::string> row;
    size_t p = 1;
    for (size_t i = 0; i < names.size(); ++i) {
      size_t q = line.find('|', p);
      if (q == std::string::npos || i + 1 == names.size()) q = line.size();
      row[names[i]] = line.substr(p, q - p);
      p = q + 1;
    }
    back.rows.push_back(std::move(row));
  }
  back.ok = true;
  return back;
}

// The catalogue's first `count` fields of a table in the reader's form.
inline std::vector<std::string> CatalogueLayout(TableType type, int count) {
  const TableDefinition* def = FindTableDefinition(type);
  std::vector<std::string> out;
  for (int f = 0; f < count && f < def->fieldCount; ++f) {
    const FieldDef& fd = def->fields[f];
    std::string name = std::string(fd.name).substr(0, 10);
    for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    out.push_back(name + ":" + fd.type + ":" + std::to_string(fd.width) + ":" + std::to_string(fd.decimals));
  }
  return out;
}

}  // namespace mv::test
