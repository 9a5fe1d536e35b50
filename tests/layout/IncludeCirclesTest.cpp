// The shell's files form no include circle: a file pair (a header and its .cpp) never includes,
// directly or through other files of the shell, a header whose own pair includes it back. The
// main window's files meet the other windows of the shell through shell/ui/FrameWindow.h and
// the command registry instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/TestSeams.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

// The file pairs under `root` whose path starts with `folder`, each (its path without the
// extension) with the pairs of that folder whose headers it includes.
std::map<std::string, std::set<std::string>> PairIncludes(const fs::path& root, const std::string& folder) {
  static const std::regex include(R"(^\s*#\s*include\s*"([^"]+)\.h")");
  std::map<std::string, std::set<std::string>> edges;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string extension = entry.path().extension().string();
    if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp")) continue;
    std::string pair = fs::relative(entry.path(), root).generic_string();
    pair = pair.substr(0, pair.size() - extension.size());
    if (pair.rfind(folder, 0) != 0) continue;
    std::set<std::string>& targets = edges[pair];
    std::ifstream in(entry.path());
    std::string line;
    std::smatch match;
    while (std::getline(in, line)) {
      if (!std::regex_search(line, match, include)) continue;
      const std::string target = match[1];
      if (target != pair && target.rfind(folder, 0) == 0) targets.insert(target);
    }
  }
  return edges;
}

// The circles among the pairs (at least one through each knot of pairs that include one
// another), each written "a -> b -> a" from its first pair in name order.
std::vector<std::string> IncludeCircles(const fs::path& root, const std::string& folder) {
  const std::map<std::string, std::set<std::string>> edges = PairIncludes(root, folder);
  std::set<std::string> circles;
  std::map<std::string, int> state;  // 1 on the path, 2 done
  std::vector<std::string> path;
  std::function<void(const std::string&)> visit = [&](const std::string& pair) {
    state[pair] = 1;
    path.push_back(pair);
    const auto found = edges.find(pair);
    if (found != edges.end()) {
      for (const std::string& next : found->second) {
        if (state[next] == 1) {
          std::vector<std::string> circle(std::find(path.begin(), path.end(), next), path.end());
          std::rotate(circle.begin(), std::min_element(circle.begin(), circle.end()), circle.end());
          std::string text;
          for (const std::string& step : circle) text += step + " -> ";
          circles.insert(text + circle.front());
        } else if (state[next] == 0) {
          visit(next);
        }
      }
    }
    path.pop_back();
    state[pair] = 2;
  };
  for (const auto& [pair, targets] : edges) {
    if (state[pair] == 0) visit(pair);
  }
  return {circles.begin(), circles.end()};
}

TEST(IncludeCircles, TheShellsFilesFormNoCircle) {
  const std::vector<std::string> circles = IncludeCircles(fs::path(MV_SOURCE_DIR) / "src", "shell/");
  std::string all;
  for (const std::string& circle : circles) all += circle + "\n";
  EXPECT_TRUE(circles.empty()) << all;
}

// The check itself, over a small tree: a circle through a .cpp and one through two headers
// and a third pair are found; includes that only go one way, and a circle outside the folder,
// are not.
TEST(IncludeCircles, CirclesThroughHeadersAndSourcesAreFound) {
  test::TempDir dir;
  const auto write = [&](const std::string& relative, const std::string& text) {
    fs::create_directories((dir.path() / relative).parent_path());
    std::ofstream(dir.path() / relative) << text;
  };
  write("shell/ui/Frame.h", "#include \"shell/ui/Registry.h\"\n");
  write("shell/ui/Frame.cpp", "#include \"shell/ui/Frame.h\"\n#include \"shell/ui/Children.h\"\n");
  write("shell/ui/Children.h", "#include \"core/Strings.h\"\n");
  write("shell/ui/Children.cpp", "#include \"shell/ui/Children.h\"\n#include \"shell/ui/Frame.h\"\n");
  write("shell/ui/Registry.h", "#include <string>\n");
  write("shell/A.h", "#include \"shell/B.h\"\n");
  write("shell/B.h", "#include \"shell/C.h\"\n");
  write("shell/C.cpp", "#include \"shell/A.h\"\n");
  write("shell/One.cpp", "#include \"shell/ui/Registry.h\"\n");
  write("db/X.h", "#include \"db/Y.h\"\n");
  write("db/Y.h", "#include \"db/X.h\"\n");

  EXPECT_EQ(IncludeCircles(dir.path(), "shell/"),
            (std::vector<std::string>{"shell/A -> shell/B -> shell/C -> shell/A",
                                      "shell/ui/Children -> shell/ui/Frame -> shell/ui/Children"}));
}

}  // namespace
}  // namespace mv
