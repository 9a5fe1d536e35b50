// Shared fixtures of the table engine tests: a sample table shaped like the program's own
// tables (a unique numeric tag, an upper-cased name tag and a compound STR tag, all filtered
// on deleted records), and helpers that list a tag's keys in order.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "db/xbase/Table.h"

namespace mv::xbase::test {

std::vector<FieldInfo> SampleFields();
std::vector<TagDefinition> SampleTags();

// Creates <folder>/name.dbf with the sample layout.
std::unique_ptr<Table> CreateSample(const std::string& path);
// Appends one record; gives the engine's result.
int AppendSample(Table& table, int ident, const std::string& name, double price,
                 const std::string& note);

// (key text without trailing blanks, or the number for a numeric tag; record number)
std::vector<std::pair<std::string, uint32_t>> WalkTag(Table& table, int tag);

}  // namespace mv::xbase::test
