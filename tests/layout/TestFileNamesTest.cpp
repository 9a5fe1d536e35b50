// The sanitizer build compiles the files of a test folder together, several to one compiler run
// (scripts/test), so two files of one folder must not declare the same name at file scope: a
// constant, a type, an alias or a free function that another file of the folder also declares
// would be a redefinition there, even though each file builds alone. The check reads the lines
// that begin at the left margin, where this project writes its file-scope declarations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/TestSeams.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

bool IdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// The identifier that ends just before `end` (spaces before `end` skipped), or "".
std::string IdentifierBefore(const std::string& text, size_t end) {
  while (end > 0 && text[end - 1] == ' ') --end;
  size_t begin = end;
  while (begin > 0 && IdentifierChar(text[begin - 1])) --begin;
  if (begin == end || std::isdigit(static_cast<unsigned char>(text[begin]))) return {};
  return text.substr(begin, end - begin);
}

// The identifier that begins at `begin` (spaces skipped), or "".
std::string IdentifierAt(const std::string& text, size_t begin) {
  while (begin < text.size() && text[begin] == ' ') ++begin;
  size_t end = begin;
  while (end < text.size() && IdentifierChar(text[end])) ++end;
  return text.substr(begin, end - begin);
}

// The names one line declares at file scope.
std::vector<std::string> FileScopeNames(const std::string& line) {
  std::vector<std::string> names;
  if (line.empty() || !std::isalpha(static_cast<unsigned char>(line[0]))) return names;
  for (const char* skipped :
       {"TEST", "namespace", "using namespace", "return", "template", "extern", "typedef"}) {
    if (StartsWith(line, skipped)) return names;
  }
  for (const char* kind : {"struct ", "class ", "enum class ", "enum struct ", "enum "}) {
    if (!StartsWith(line, kind)) continue;
    const std::string name = IdentifierAt(line, std::string(kind).size());
    // A definition, not a declaration ahead of one.
    if (!name.empty() && line.find_first_of("{:") != std::string::npos) names.push_back(name);
    return names;
  }
  if (StartsWith(line, "using ")) {
    if (line.find('=') != std::string::npos) names.push_back(IdentifierAt(line, 6));
    return names;
  }
  const size_t paren = line.find('(');
  const size_t equals = line.find('=');
  const size_t brace = line.find('{');
  const bool constant = StartsWith(line, "constexpr ") || StartsWith(line, "const ") ||
                        StartsWith(line, "static constexpr ") || StartsWith(line, "static const ") ||
                        StartsWith(line, "inline constexpr ");
  if (constant && equals != std::string::npos && (paren == std::string::npos || equals < paren)) {
    // One or more constants: "constexpr int32_t kA = 1, kB = 2;". Each name stands before an "="
    // at the outer level (not inside the braces or brackets of a value).
    int depth = 0;
    for (size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      if (c == '{' || c == '(' || c == '[') ++depth;
      if (c == '}' || c == ')' || c == ']') --depth;
      if (c == '=' && depth == 0 && (i + 1 >= line.size() || line[i + 1] != '=')) {
        const std::string name = IdentifierBefore(line, i);
        if (!name.empty()) names.push_back(name);
      }
      if (c == '[' && depth == 1) {
        // An array: "const char* kNames[] = {...}" names kNames, not the text before its "=".
        const std::string name = IdentifierBefore(line, i);
        if (!name.empty()) {
          names.push_back(name);
          break;
        }
      }
    }
    return names;
  }
  if (equals != std::string::npos && (paren == std::string::npos || equals < paren)) {
    // A variable with an initializer.
    const std::string name = IdentifierBefore(line, equals);
    if (!name.empty()) names.push_back(name);
    return names;
  }
  if (paren != std::string::npos && (brace == std::string::npos || paren < brace)) {
    // A function definition begins "type Name(" and does not end in ";" (a declaration does).
    std::string trimmed = line;
    while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\r')) trimmed.pop_back();
    if (!trimmed.empty() && trimmed.back() == ';') return names;
    const std::string name = IdentifierBefore(line, paren);
    if (name.empty() || name == "main" || name == "operator") return names;
    // A return type comes before the name.
    const size_t at = line.rfind(name, paren);
    if (at == 0) return names;
    names.push_back(name);
  }
  return names;
}

// The names that more than one .cpp directly in a folder declares at file scope, as texts
// "folder: name in A.cpp, B.cpp".
std::vector<std::string> CheckTests(const fs::path& root) {
  std::vector<std::string> faults;
  std::vector<fs::path> folders;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_directory()) continue;
    // Each fuzz target is a program of its own; the support library and the fixtures' makers
    // are not test programs.
    const std::string top = *fs::relative(entry.path(), root).begin();
    if (top == "fuzz" || top == "support" || top == "fixtures") continue;
    folders.push_back(entry.path());
  }
  std::sort(folders.begin(), folders.end());
  for (const fs::path& folder : folders) {
    std::map<std::string, std::set<std::string>> where;
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (!entry.is_regular_file() || entry.path().extension() != ".cpp") continue;
      std::ifstream in(entry.path());
      std::string line;
      while (std::getline(in, line)) {
        for (const std::string& name : FileScopeNames(line))
          where[name].insert(entry.path().filename().string());
      }
    }
    for (const auto& [name, files] : where) {
      if (files.size() < 2) continue;
      std::string text = fs::relative(folder, root).generic_string() + ": " + name + " in ";
      for (const std::string& file : files) text += (file == *files.begin() ? "" : ", ") + file;
      faults.push_back(text);
    }
  }
  return faults;
}

TEST(TestFileNames, NoTwoFilesOfATestFolderDeclareOneNameAtFileScope) {
  const std::vector<std::string> faults = CheckTests(fs::path(MV_SOURCE_DIR) / "tests");
  std::string all;
  for (const std::string& fault : faults) all += fault + "\n";
  EXPECT_TRUE(faults.empty())
      << "Give these names to one file only (the sanitizer build compiles a folder's files "
         "together):\n"
      << all;
}

TEST(TestFileNames, TheDeclarationsOfEachKindAreRead) {
  struct Case {
    const char* line;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"constexpr int32_t kFirstDate = 20150102;", {"kFirstDate"}},
      {"constexpr int32_t kStrategy = 5, kMulti = 4;", {"kStrategy", "kMulti"}},
      {"const std::map<std::string, int> kFloors = {", {"kFloors"}},
      {"constexpr std::array<int, 2> kPair = {1, 2}, kOther = {3, 4};", {"kPair", "kOther"}},
      {"const char* kNames[] = {\"a\", \"b\"};", {"kNames"}},
      {"static const int kLimit = 3;", {"kLimit"}},
      {"struct Bar {", {"Bar"}},
      {"class ListingTest : public ::testing::Test {", {"ListingTest"}},
      {"enum class Side { kLong, kShort };", {"Side"}},
      {"using Rows = std::vector<int>;", {"Rows"}},
      {"DayNumber Day(int32_t date) { return DateIntToDayNumber(date); }", {"Day"}},
      {"std::vector<Prices> Bars(int count,", {"Bars"}},
      {"std::atomic<int> g_calls{0};", {}},
      {"std::mutex g_mutex;", {}},
      {"int g_count = 0;", {"g_count"}},
      // Not declarations of a file-scope name, or not at the left margin.
      {"  constexpr int kInside = 1;", {}},
      {"struct Ahead;", {}},
      {"void Declared(int value);", {}},
      {"TEST_F(ListingTest, Opens) {", {}},
      {"namespace fs = std::filesystem;", {}},
      {"using namespace std::chrono_literals;", {}},
      {"int main(int argc, char** argv) {", {}},
      {"// constexpr int kComment = 1;", {}},
      {"}  // namespace", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(FileScopeNames(c.line), c.names) << c.line;
}

TEST(TestFileNames, ANameOfTwoFilesOfOneFolderIsFoundAndOtherFoldersAreApart) {
  test::TempDir dir;
  const auto write = [&](const std::string& relative, const std::string& text) {
    fs::create_directories((dir.path() / relative).parent_path());
    std::ofstream(dir.path() / relative) << text;
  };
  write("run/A.cpp", "namespace mv {\nnamespace {\nconstexpr int kBars = 400;\nint Shared(int x) {\n");
  write("run/B.cpp", "constexpr int kBars = 750;\nint Own(int x) {\nint Shared(int x) {\n");
  write("run/C.h", "constexpr int kBars = 1;\n");              // headers are included, not batched
  write("setups/D.cpp", "constexpr int kBars = 500;\n");       // another folder: another program
  write("setups/deep/E.cpp", "constexpr int kBars = 500;\n");  // a folder of its own
  write("setups/deep/F.cpp", "struct Fixture {\n  int kBars = 1;\n};\n");
  write("fuzz/fuzz_a.cpp", "void Check(int x) {\n");  // every fuzz target is its own program
  write("fuzz/fuzz_b.cpp", "void Check(int x) {\n");
  EXPECT_EQ(CheckTests(dir.path()),
            (std::vector<std::string>{"run: Shared in A.cpp, B.cpp", "run: kBars in A.cpp, B.cpp"}));
}

}  // namespace
}  // namespace mv
