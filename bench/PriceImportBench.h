// What the price import benchmarks share: a job context that reports nothing and is never
// stopped, and one timed import into a fresh data folder. Header-only.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>

#include "SecuritiesUniverse.h"
#include "import/ImportJobContext.h"
#include "import/PriceImportJob.h"

namespace mv::bench {

class QuietImportContext : public ImportJobContext {
 public:
  void Progress(int, const std::string&, int32_t) override {}
  bool StopRequested() override { return false; }
  bool Paused() override { return false; }
  void PauseStep() override {}
};

struct ImportRun {
  double ms = 0;
  size_t priceFiles = 0;  // the price files the import wrote
  bool finished = false;
  double againMs = 0;  // the same import once more into the same data folder (when asked for)
};

// Makes a fresh data folder with the securities tables an import writes, lets `prepare` (given
// the job context) make ready what the import reads and give the import as a callable returning
// its PriceImportOutcome, times that import alone, counts the price files written and removes the
// folder. With `again`, the import is prepared and timed a second time over the first one's
// data folder (the daily update of data that did not change).
template <typename Prepare>
ImportRun TimedImport(const std::string& prefix, Prepare prepare, bool again = false) {
  const std::string folder = MakeSecuritiesUniverse(
      prefix, {TABLE_SYM, TABLE_EXC, TABLE_PGP, TABLE_GRS, TABLE_FND, TABLE_CDN, TABLE_CFG}, 0, {});
  QuietImportContext context;
  auto import = prepare(context);
  ImportRun run;
  const auto began = std::chrono::steady_clock::now();
  run.finished = import() == PriceImportOutcome::Finished;
  run.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
  for (const auto& e : std::filesystem::directory_iterator(PricesPath)) {
    run.priceFiles += e.path().extension() == ".prc";
  }
  if (again) {
    auto second = prepare(context);
    const auto began2 = std::chrono::steady_clock::now();
    run.finished = second() == PriceImportOutcome::Finished && run.finished;
    run.againMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began2).count();
  }
  std::filesystem::remove_all(folder);
  return run;
}

}  // namespace mv::bench
