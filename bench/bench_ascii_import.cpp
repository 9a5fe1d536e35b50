// links: mv_import mv_jobs mv_prices mv_db mv_core
// A folder of price text files imported into a fresh data folder: 5,000 files of 2,520 daily
// bars each (ten years) in the shape of a vendor download ("Date,Open,High,Low,Close,Adj
// Close,Volume", ISO dates), one symbol per file. Prints, for 1 and 8 parsing threads, the
// whole import's time and files per second (every file read, parsed, checked, its sym row
// made and its price file written; the sector index rebuild is left out, there being no
// sectors) and the parse alone. Beside them, pandas' read_csv of the same files (parse only)
// when python3-pandas is installed.
//   bench_ascii_import [files] [bars]      MV_BENCH_NO_PEER=1 leaves pandas out
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "PeerProcess.h"
#include "SecuritiesUniverse.h"
#include "SyntheticPrices.h"
#include "core/JobControl.h"
#include "core/ThreadPriority.h"
#include "import/AsciiPriceFiles.h"
#include "import/AsciiPriceImport.h"
#include "import/ImportJobContext.h"
#include "import/PriceImportJob.h"

namespace {

using namespace mv;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class QuietContext : public ImportJobContext {
 public:
  void Progress(int, const std::string&, int32_t) override {}
  bool StopRequested() override { return false; }
  bool Paused() override { return false; }
  void PauseStep() override {}
};

void WriteFiles(const fs::path& folder, int files, const std::vector<int32_t>& dates) {
  fs::create_directories(folder);
  std::string text;
  for (int f = 0; f < files; ++f) {
    std::mt19937 random(static_cast<uint32_t>(f + 1));
    std::normal_distribution<double> move(0.0, 0.015);
    double close = 20.0 + f % 200;
    text = "Date,Open,High,Low,Close,Adj Close,Volume\n";
    char line[160];
    for (int32_t d : dates) {
      const double open = close * (1 + move(random) / 3);
      close = std::max(0.5, close * (1 + move(random)));
      const double high = std::max(open, close) * 1.004, low = std::min(open, close) * 0.996;
      std::snprintf(line, sizeof line, "%04d-%02d-%02d,%.2f,%.2f,%.2f,%.2f,%.2f,%d\n", d / 10000, d / 100 % 100,
                    d % 100, open, high, low, close, close * 0.98, static_cast<int>(random() % 50000000));
      text += line;
    }
    FILE* out = std::fopen((folder / ("S" + std::to_string(f) + ".csv")).c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
  }
}

ImportPricesJobRequest RequestFor(const fs::path& folder) {
  ImportPricesJobRequest request;
  request.source = 2;
  request.folder = folder.string();
  request.fieldSequence = "1,4,5,6,7,0,8";
  request.skipHeader = 1;
  return request;
}

// Parse only: every file read and parsed, on `threads` threads.
double ParseSeconds(const fs::path& folder, int threads, size_t* bars) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(folder)) files.push_back(e.path());
  const AsciiFormat format = AsciiFormatOf(RequestFor(folder));
  std::vector<size_t> counts(static_cast<size_t>(threads));
  const Clock::time_point began = Clock::now();
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      std::string text;
      AsciiSymbolFile parsed;
      for (size_t i = static_cast<size_t>(t); i < files.size(); i += static_cast<size_t>(threads)) {
        if (!ReadWholeFile(files[i], text)) continue;
        ParseAsciiSymbolFile(text, files[i], format, parsed);
        counts[static_cast<size_t>(t)] += parsed.bars.size();
      }
    });
  }
  for (std::thread& t : pool) t.join();
  *bars = 0;
  for (size_t c : counts) *bars += c;
  return std::chrono::duration<double>(Clock::now() - began).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 5000;
  const int barsPerFile = argc > 2 ? std::atoi(argv[2]) : 2520;
  const std::vector<int32_t> dates = bench::WeekdaysFrom(20140101, barsPerFile);
  char pattern[] = "/tmp/ascii_import_files_XXXXXX";
  const fs::path input = fs::path(mkdtemp(pattern)) / "in";
  WriteFiles(input, files, dates);
  std::printf("%d files x %d bars (%.0f MB)\n", files, barsPerFile,
              static_cast<double>(files) * static_cast<double>(fs::file_size(input / "S0.csv")) / 1e6);

  // The job thread's idle priority would time the other work of a busy machine instead.
  SetIdlePriorityEnabled(false);
  SetPriceImportIndexRebuild([] { JobCompleted = 1; });
  for (int threads : {1, 8}) {
    size_t bars = 0;
    const double parse = ParseSeconds(input, threads, &bars);
    const std::string folder = bench::MakeSecuritiesUniverse(
        "ascii_import", {TABLE_SYM, TABLE_EXC, TABLE_PGP, TABLE_GRS, TABLE_FND, TABLE_CDN, TABLE_CFG}, 0, {});
    QuietContext context;
    const ImportPricesJobRequest request = RequestFor(input);
    std::unique_ptr<PriceSource> source = MakeAsciiPriceSource(request, &context, threads);
    const Clock::time_point began = Clock::now();
    const PriceImportOutcome outcome = RunPriceImportWorker(request, *source, context);
    const double whole = std::chrono::duration<double>(Clock::now() - began).count();
    size_t written = 0;
    for (const auto& e : fs::directory_iterator(PricesPath)) written += e.path().extension() == ".prc";
    std::printf("%d thread%s: import %.2f s, %.0f files/s (%zu price files%s); parse only %.2f s, %.0f files/s, "
                "%.1f M lines/s\n",
                threads, threads == 1 ? " " : "s", whole, files / whole, written,
                outcome == PriceImportOutcome::Finished ? "" : ", NOT FINISHED", parse, files / parse,
                static_cast<double>(bars) / parse / 1e6);
    fs::remove_all(folder);
  }
  const char* noPeer = std::getenv("MV_BENCH_NO_PEER");
  if (!noPeer || std::strcmp(noPeer, "1") != 0) {
    const std::string script =
        "import glob, sys, time\n"
        "try:\n"
        "    import pandas\n"
        "except ImportError:\n"
        "    print('pandas missing (apt-get install python3-pandas)'); sys.exit(0)\n"
        "files = sorted(glob.glob(sys.argv[1] + '/*.csv'))\n"
        "t = time.perf_counter(); n = 0\n"
        "for f in files: n += len(pandas.read_csv(f))\n"
        "s = time.perf_counter() - t\n"
        "print('pandas read_csv, 1 thread: %.2f s, %.0f files/s, %d lines' % (s, len(files) / s, n))\n";
    std::printf("%s\n", bench::RunPeer({"/usr/bin/python3", "-c", script, input.string()}).c_str());
  }
  fs::remove_all(input.parent_path());
  return 0;
}
