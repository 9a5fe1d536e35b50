// The floors of src/ hold: a folder includes headers of its own folder and of lower floors only,
// code outside a ui/ folder includes no ui/ header, and only ui/ folders include Qt. The table
// engine (db/xbase) includes nothing of the project but itself. A new folder fails the check
// until it is given its floor in kFloors.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/TestSeams.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

// The floor of each folder of src/. Folders on the same floor do not include one another: the
// job controller (jobs) needs the core, the tables and the price files, never the formulas; the
// run engine (run) is one of its job bodies and sits above it. OneClick (oneclick) stands on the
// setups, the analysis reports and the run engine, which reach it only through hooks it installs.
const std::map<std::string, int> kFloors = {
    {"core", 1}, {"db", 2},       {"prices", 3},   {"net", 3},      {"formula", 4},
    {"jobs", 4}, {"run", 5},      {"analysis", 6}, {"setups", 7}, {"oneclick", 8}, {"shell", 9},
    {"import", 5},   {"charts", 10}, {"results", 11}, {"viewer", 12}, {"signals", 12}, {"exchange", 13},
    {"program", 14},
};

struct SourceFile {
  std::string path;    // relative to src/, "db/TableOpen.cpp"
  std::string folder;  // its first folder, "db"
  bool ui = false;     // inside a ui/ folder
  bool xbase = false;  // inside db/xbase/
};

SourceFile Describe(const std::string& relative) {
  SourceFile file;
  file.path = relative;
  file.folder = relative.substr(0, relative.find('/'));
  file.ui = relative.find("/ui/") != std::string::npos;
  file.xbase = relative.rfind("db/xbase/", 0) == 0;
  return file;
}

// Every rule one include line breaks, as texts naming the file and the header.
std::vector<std::string> CheckInclude(const SourceFile& file, const std::string& header, bool angled) {
  std::vector<std::string> faults;
  const std::string where = file.path + " includes " + header + ": ";
  if (angled) {
    static const std::regex qt(R"(^(Q[A-Za-z0-9]*|Qt[A-Za-z0-9]*/.*)$)");
    if (!file.ui && std::regex_match(header, qt)) faults.push_back(where + "Qt outside a ui/ folder");
    return faults;
  }
  const size_t slash = header.find('/');
  if (slash == std::string::npos) return faults;  // a header beside the file (tests only)
  const SourceFile target = Describe(header);
  if (!file.ui && target.ui) faults.push_back(where + "a ui/ header outside a ui/ folder");
  if (file.xbase && !target.xbase) faults.push_back(where + "the table engine includes only itself");
  const auto from = kFloors.find(file.folder);
  const auto to = kFloors.find(target.folder);
  if (from == kFloors.end() || to == kFloors.end()) {
    faults.push_back(where + "a folder without a floor");
  } else if (from->first != to->first && to->second >= from->second) {
    faults.push_back(where + "a header of floor " + std::to_string(to->second) + " from floor " +
                     std::to_string(from->second));
  }
  return faults;
}

// The faults of every .h and .cpp under `root` (a src/ folder).
std::vector<std::string> CheckTree(const fs::path& root) {
  static const std::regex include(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  std::vector<std::string> faults;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string extension = entry.path().extension().string();
    if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp")) continue;
    const SourceFile file = Describe(fs::relative(entry.path(), root).generic_string());
    std::ifstream in(entry.path());
    std::string line;
    std::smatch match;
    while (std::getline(in, line)) {
      if (!std::regex_search(line, match, include)) continue;
      for (std::string& fault : CheckInclude(file, match[2], match[1] == "<"))
        faults.push_back(std::move(fault));
    }
  }
  return faults;
}

TEST(IncludeFloors, TheSourceTreeKeepsItsFloors) {
  const std::vector<std::string> faults = CheckTree(fs::path(MV_SOURCE_DIR) / "src");
  std::string all;
  for (const std::string& fault : faults) all += fault + "\n";
  EXPECT_TRUE(faults.empty()) << all;
}

// The check itself, over a small tree with one fault of each kind beside lines that are fine.
TEST(IncludeFloors, EachKindOfFaultIsFound) {
  test::TempDir dir;
  const auto write = [&](const std::string& relative, const std::string& text) {
    fs::create_directories((dir.path() / relative).parent_path());
    std::ofstream(dir.path() / relative) << text;
  };
  write("core/Fine.h", "#include <string>\n#include \"core/Other.h\"\n");
  write("db/Fine.cpp", "#include \"core/Fine.h\"\n#include \"db/xbase/Table.h\"\n");
  write("prices/ui/Fine.cpp", "#include <QWidget>\n#include \"core/ui/Box.h\"\n#include \"prices/Fine.h\"\n");
  write("shell/Fine.cpp", "#include \"run/Job.h\"\n#include \"jobs/Queue.h\"\n");
  write("db/Up.cpp", "#include \"prices/PriceFile.h\"\n");
  write("formula/Side.h", "  #  include \"jobs/JobQueue.h\"\n");
  write("jobs/Window.cpp", "#include \"jobs/ui/ProcessorWindow.h\"\n");
  write("run/Qt.cpp", "#include <QString>\n#include <QtCore/QObject>\n");
  write("db/xbase/Table.cpp", "#include \"core/Strings.h\"\n");
  write("apps/Chart.cpp", "#include \"core/Strings.h\"\n");

  std::vector<std::string> faults = CheckTree(dir.path());
  std::sort(faults.begin(), faults.end());
  EXPECT_EQ(faults,
            (std::vector<std::string>{
                "apps/Chart.cpp includes core/Strings.h: a folder without a floor",
                "db/Up.cpp includes prices/PriceFile.h: a header of floor 3 from floor 2",
                "db/xbase/Table.cpp includes core/Strings.h: the table engine includes only itself",
                "formula/Side.h includes jobs/JobQueue.h: a header of floor 4 from floor 4",
                "jobs/Window.cpp includes jobs/ui/ProcessorWindow.h: a ui/ header outside a ui/ folder",
                "run/Qt.cpp includes QString: Qt outside a ui/ folder",
                "run/Qt.cpp includes QtCore/QObject: Qt outside a ui/ folder",
            }));
}

}  // namespace
}  // namespace mv
