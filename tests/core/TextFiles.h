// Whole-file reads and writes for tests.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace mv::test {

// Truncates any existing file; binary mode writes the text byte for byte, with no newline
// translation.
inline void WriteTextFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

inline std::string ReadTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  // Copies the whole file buffer in one step, so binary content comes back as stored.
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace mv::test
