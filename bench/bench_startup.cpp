// links: mv_shell mv_jobs mv_run mv_prices mv_db mv_core
// The time of each start-up step up to "Ready." (the steps the main window does not own): on a
// small installation (six securities, no results) and on a large one (5,000 securities and
// 100,000 results rows), each started twice: the first start writes the once-only defaults of a
// new data folder, the second is an ordinary start. Goals: under 1 s and under 3 s to "Ready.".
// Prints one line per step with its milliseconds, then the total of each start.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/AppState.h"
#include "core/Folders.h"
#include "core/JobControl.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/ResultsRecords.h"
#include "db/SecuritiesRecords.h"
#include "db/SystemRecords.h"
#include "db/TableCatalogue.h"
#include "db/TableEngine.h"
#include "shell/Startup.h"
#include "SyntheticPrices.h"

namespace {

using namespace mv;
using Clock = std::chrono::steady_clock;

// Records the moment each step is shown.
class TimingSplash : public StartupSplash {
 public:
  void Open() override {}
  void Close() override {}
  void ShowStep(const std::string& text) override { steps.push_back({text, Clock::now()}); }
  struct Mark {
    std::string text;
    Clock::time_point at;
  };
  std::vector<Mark> steps;
};

// Appends `count` rows to a table on one open handle, filled by `fill`.
template <typename Record, typename Fill>
void Append(TableHandle& db, TableType type, int32_t count, Fill fill) {
  DatabaseLockGuard lock;
  TableHandle h;
  h.folder = db.folder;
  if (OpenTableOnce(&h, type) != 0) return;
  RecordBinder binder = GetTableBinder(type);
  auto row = std::make_unique<Record>();
  for (int32_t i = 1; i <= count; ++i) {
    *row = Record{};
    fill(*row, i);
    mv::bench::RequireDone(xbase::d4appendStart(h.table, 0), "d4appendStart");
    binder(&h, BINDER_WRITE, row.get(), nullptr, nullptr);
    mv::bench::RequireDone(xbase::d4append(h.table), "d4append");
  }
  CloseTable(&h);
}

void Fill(int32_t securities, int32_t results) {
  Append<SecurityRecord>(SecuritiesDb, TABLE_SYM, securities, [](SecurityRecord& s, int32_t i) {
    s.ident = i;
    std::snprintf(s.symbol, sizeof s.symbol, "S%05d", static_cast<int>(i));
    s.category = 1;
    s.firstdate = 20150102;
    s.lastdate = 20241231;
    s.totdays = 2500;
  });
  Append<CombinationResult>(ResultsDb, TABLE_ITR, results, [](CombinationResult& r, int32_t i) {
    r.ident = i;
    r.str_ident = 1 + i % 50;
    r.pgp_ident = i % 10;
    r.numtrades = i % 500;
    std::memcpy(r.ls, i % 3 == 0 ? "S" : "L", 2);
  });
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// One start from an empty process state to "Ready.", then its shut-down.
void TimeOneStart(const char* label) {
  TimingSplash splash;
  SetStartupSplash(&splash);
  const Clock::time_point begin = Clock::now();
  if (OpenProgramDatabases() != 0) {
    std::printf("%s: the databases did not open\n", label);
    return;
  }
  OpenProgramLogs();
  const Clock::time_point firstPass = Clock::now();
  if (StartProgramThreads(nullptr) != 0) std::printf("%s: the controller did not start\n", label);
  FinishStartup();
  SetStartupSplash(nullptr);
  std::printf("\n%s\n  %-44s %9.2f ms\n", label, "first pass", Ms(firstPass - begin));
  // Each step from its text to the next text; the marker and the splash before the first text.
  std::printf("  %-44s %9.2f ms\n", "(before the first step)", Ms(splash.steps.front().at - firstPass));
  for (size_t i = 0; i + 1 < splash.steps.size(); ++i) {
    std::printf("  %-44s %9.2f ms\n", splash.steps[i].text.c_str(), Ms(splash.steps[i + 1].at - splash.steps[i].at));
  }
  std::printf("  %-44s %9.2f ms\n", "total to \"Ready.\"", Ms(splash.steps.back().at - begin));
  ShutDownProgram();
  ProgramClosing = 0;
  JobStopRequested = 0;
}

}  // namespace

int main() {
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("bench_startup_" + std::to_string(::getpid()));
  std::filesystem::create_directories(root / "program");
  std::ofstream(root / "program" / "redirect.ini") << "[Morvelandium]\nRedirectPath=" << (root / "base").string()
                                                    << "/\n";
  SetProgramFolderForTesting((root / "program").string() + "/");
  ResetBaseDataFolderForTesting();

  const struct {
    const char* name;
    int32_t securities;
    int32_t results;
  } installations[] = {{"Small", 6, 0}, {"Large", 5000, 100000}};
  for (const auto& inst : installations) {
    InstallationName = inst.name;
    std::filesystem::create_directories(GetDataFolder());
    if (OpenProgramDatabases() != 0) return 1;
    Fill(inst.securities, inst.results);
    CloseProgramDatabases();
    const std::string label = std::string(inst.name) + " installation (" + std::to_string(inst.securities) +
                              " securities, " + std::to_string(inst.results) + " results rows)";
    TimeOneStart((label + ", first start").c_str());
    TimeOneStart((label + ", second start").c_str());
  }
  std::filesystem::remove_all(root);
  return 0;
}
