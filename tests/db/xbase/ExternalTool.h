// Runs an independent reader or writer (perl, /usr/bin/python3) with an argument vector and
// collects what it prints.
#pragma once

#include <string>
#include <vector>

namespace mv::xbase::test {

struct ToolResult {
  int status = -1;  // exit status, -1 when it could not start
  std::string output;  // standard output and standard error
};

ToolResult RunTool(const std::vector<std::string>& argv);

// The fixture folder of the table engine (tests/fixtures/xbase).
std::string FixturePath(const std::string& name);

}  // namespace mv::xbase::test
