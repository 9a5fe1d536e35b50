// links: mv_import mv_jobs mv_prices mv_db mv_core
// MetaStock-format folders imported into a fresh data folder: 2,000 securities of 2,520 daily
// bars each (ten years, 7 fields), 250 to a folder (EMASTER and MASTER), the folders below one
// listed folder. Prints the whole import's time (every folder listed, every data file read and
// decoded, its bars checked, its sym row made and its price file written; the sector index
// rebuild is left out, there being no sectors) and the reading alone, each as the least and the
// median of a few runs taken in turns (each import into a fresh data folder), with the load at
// the start and the end. Beside it, the same folders imported again into the data folder the
// import made, nothing in them changed: the daily update that finds nothing new, which is to
// take at most a third of the first import. The import is to take at most 5 s (median). Without
// arguments, 2,000 securities and beside them 400 of the same length: an update that finds
// nothing new is to stay cheap at any size, its fixed costs too.
//   bench_metastock_import [securities] [bars] [runs, default 3]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "Interleaved.h"
#include "PriceImportBench.h"
#include "SyntheticPrices.h"
#include "core/JobControl.h"
#include "core/ThreadPriority.h"
#include "import/MetaStockPriceImport.h"
#include "import/MetaStockReader.h"
#include "jobs/ImportSchedulePages.h"

namespace {

using namespace mv;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void PutMbf(std::string& out, float value) {
  unsigned char b[4];
  FloatToMbf(value, b);
  out.append(reinterpret_cast<const char*>(b), 4);
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  FILE* out = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fclose(out);
}

// Folders of up to 250 securities below `top`.
void WriteFolders(const fs::path& top, int securities, const std::vector<int32_t>& dates) {
  const int perFolder = 250;
  for (int first = 0; first < securities; first += perFolder) {
    const fs::path folder = top / ("part" + std::to_string(first / perFolder));
    fs::create_directories(folder);
    const int n = std::min(perFolder, securities - first);
    std::string master(53, '\0'), emaster(192, '\0');
    master[0] = emaster[0] = static_cast<char>(n);
    for (int k = 0; k < n; ++k) {
      const int s = first + k;
      const std::string symbol = "S" + std::to_string(s);
      std::string m(53, '\0');
      m[0] = static_cast<char>(k + 1);
      m[3] = 28;
      m[4] = 7;
      std::memset(&m[7], ' ', 16);
      std::memset(&m[36], ' ', 14);
      std::memcpy(&m[7], symbol.data(), symbol.size());
      std::memcpy(&m[36], symbol.data(), symbol.size());
      m[33] = 'D';
      master += m;
      std::string e(192, '\0');
      e[2] = static_cast<char>(k + 1);
      e[6] = 7;
      std::memcpy(&e[11], symbol.data(), symbol.size());
      std::memcpy(&e[139], symbol.data(), symbol.size());
      e[60] = 'D';
      emaster += e;

      std::mt19937 random(static_cast<uint32_t>(s + 1));
      std::normal_distribution<double> move(0.0, 0.015);
      double close = 20.0 + s % 200;
      std::string data(28, '\0');
      const uint16_t last = static_cast<uint16_t>(dates.size() + 1);
      std::memcpy(&data[2], &last, 2);
      for (int32_t d : dates) {
        const double open = close * (1 + move(random) / 3);
        close = std::max(0.5, close * (1 + move(random)));
        PutMbf(data, static_cast<float>(d - 19000000));
        PutMbf(data, static_cast<float>(open));
        PutMbf(data, static_cast<float>(std::max(open, close) * 1.004));
        PutMbf(data, static_cast<float>(std::min(open, close) * 0.996));
        PutMbf(data, static_cast<float>(close));
        PutMbf(data, static_cast<float>(random() % 5000000));
        PutMbf(data, 0.0f);
      }
      WriteFile(folder / ("F" + std::to_string(k + 1) + ".DAT"), data);
    }
    WriteFile(folder / "MASTER", master);
    WriteFile(folder / "EMASTER", emaster);
  }
}

// Reading alone: every folder below `input` listed and every data file decoded; its
// milliseconds, and the bars read.
double ReadMs(const fs::path& input, size_t* bars) {
  const Clock::time_point began = Clock::now();
  *bars = 0;
  MetaStockFolderReader reader;
  std::vector<PriceRecord> records;
  for (const auto& e : fs::directory_iterator(input)) {
    if (reader.SetFolder(e.path().string()) != 0) continue;
    for (const MetaStockSecurity& s : reader.ListSecurities()) {
      int32_t count = 0;
      reader.LoadSymbol(s, &count, 0, 0, records, 0, 0, nullptr);
      *bars += static_cast<size_t>(count);
    }
  }
  return std::chrono::duration<double, std::milli>(Clock::now() - began).count();
}

// Times the import of `securities` x `bars` (first into a fresh data folder, then again
// unchanged) and prints the figures; true when both goals are met.
bool RunCase(int securities, int barsPerSecurity, int runs) {
  const std::vector<int32_t> dates = bench::WeekdaysFrom(20140101, barsPerSecurity);
  char pattern[] = "/tmp/metastock_import_XXXXXX";
  const fs::path input = fs::path(mkdtemp(pattern)) / "in";
  WriteFolders(input, securities, dates);
  std::printf("%d securities x %d bars in %d folders, %d runs; %s\n", securities, barsPerSecurity,
              (securities + 249) / 250, runs, bench::LoadText().c_str());

  std::vector<double> reads, imports, agains;
  size_t bars = 0, written = 0;
  bool finished = true;
  for (int r = 0; r < runs; ++r) {
    reads.push_back(ReadMs(input, &bars));
    const bench::ImportRun run = bench::TimedImport("metastock_import", [&](ImportJobContext& context) {
      WriteScheduleFolderRows(SETTING_METASTOCK_PRICE_FOLDERS, 0, {input.string()});
      ImportPricesJobRequest request;
      request.source = PRICE_SOURCE_METASTOCK;
      request.indexPrefix = ".^";
      return [request, source = MakeMetaStockPriceSource(request, &context), &context] {
        return RunPriceImportWorker(request, *source, context);
      };
    }, true);
    imports.push_back(run.ms);
    agains.push_back(run.againMs);
    written = run.priceFiles;
    finished = finished && run.finished;
  }
  const bench::Spread whole = bench::SpreadOf(imports), read = bench::SpreadOf(reads), again = bench::SpreadOf(agains);
  std::printf(
      "import min %.2f median %.2f s, %.0f securities/s median (%zu price files%s); "
      "reading only min %.2f median %.2f s, %.1f M bars/s median\n",
      whole.min / 1e3, whole.median / 1e3, securities * 1e3 / whole.median, written,
      finished ? "" : ", NOT FINISHED", read.min / 1e3, read.median / 1e3,
      static_cast<double>(bars) / read.median / 1e3);
  std::printf("again, nothing changed: min %.3f median %.3f s, %.0f%% of the first import (goal: at most 33%%)\n",
              again.min / 1e3, again.median / 1e3, 100.0 * again.median / whole.median);
  std::printf("%s\n", bench::LoadText().c_str());
  fs::remove_all(input.parent_path());
  return whole.median <= 5000.0 && again.median * 3 <= whole.median;
}

}  // namespace

int main(int argc, char** argv) {
  const int barsPerSecurity = argc > 2 ? std::atoi(argv[2]) : 2520;
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  // The job thread's idle priority would time the other work of a busy machine instead.
  SetIdlePriorityEnabled(false);
  SetPriceImportIndexRebuild([] { JobCompleted = 1; });
  if (argc > 1) return RunCase(std::atoi(argv[1]), barsPerSecurity, runs) ? 0 : 1;
  const bool large = RunCase(2000, barsPerSecurity, runs);
  std::printf("\n");
  const bool small = RunCase(400, barsPerSecurity, runs);
  return large && small ? 0 : 1;
}
