// links: mv_import mv_jobs mv_prices mv_db mv_core
// A folder of price text files imported into a fresh data folder: 5,000 files of 2,520 daily
// bars each (ten years) in the shape of a vendor download ("Date,Open,High,Low,Close,Adj
// Close,Volume", ISO dates), one symbol per file. Prints, for 1 and 8 parsing threads, the
// whole import's time and files per second (every file read, parsed, checked, its sym row
// made and its price file written; the sector index rebuild is left out, there being no
// sectors) and the parse alone. Beside them, pandas' read_csv of the same files (parse only)
// when python3-pandas is installed. The runs are taken in turns (both imports, both parses,
// pandas; pandas takes about a minute a run, so they are few) and each figure is printed as the
// least and the median of its runs, the parse beside pandas as the ratio of each turn's times
// (the same lines, so the ratio of lines per second), with the load at the start and the end.
//   bench_ascii_import [files] [bars] [runs, default 3]      MV_BENCH_NO_PEER=1 leaves pandas out
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Interleaved.h"
#include "PeerProcess.h"
#include "PriceImportBench.h"
#include "SyntheticPrices.h"
#include "core/JobControl.h"
#include "core/ThreadPriority.h"
#include "import/AsciiPriceFiles.h"
#include "import/AsciiPriceImport.h"

namespace {

using namespace mv;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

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

// pandas' read_csv of every file in the folder on one thread: "ms=<time> lines=<rows>".
const char* const kPandasScript =
    "import glob, sys, time\n"
    "try:\n"
    "    import pandas\n"
    "except ImportError:\n"
    "    print('pandas missing (apt-get install python3-pandas)'); sys.exit(0)\n"
    "files = sorted(glob.glob(sys.argv[1] + '/*.csv'))\n"
    "t = time.perf_counter(); n = 0\n"
    "for f in files: n += len(pandas.read_csv(f))\n"
    "print('ms=%.1f lines=%d' % ((time.perf_counter() - t) * 1e3, n))\n";

// The number after `key` in the peer's line, -1 when it has none.
double PeerField(const std::string& line, const char* key) {
  const size_t at = line.find(key);
  return at == std::string::npos ? -1 : std::strtod(line.c_str() + at + std::strlen(key), nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 5000;
  const int barsPerFile = argc > 2 ? std::atoi(argv[2]) : 2520;
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  const char* noPeer = std::getenv("MV_BENCH_NO_PEER");
  bool withPeer = !noPeer || std::strcmp(noPeer, "1") != 0;
  const std::vector<int32_t> dates = bench::WeekdaysFrom(20140101, barsPerFile);
  char pattern[] = "/tmp/ascii_import_files_XXXXXX";
  const fs::path input = fs::path(mkdtemp(pattern)) / "in";
  WriteFiles(input, files, dates);
  std::printf("%d files x %d bars (%.0f MB), %d runs in turns%s; %s\n", files, barsPerFile,
              static_cast<double>(files) * static_cast<double>(fs::file_size(input / "S0.csv")) / 1e6, runs,
              withPeer ? " with pandas" : "", bench::LoadText().c_str());
  std::fflush(stdout);

  // The job thread's idle priority would time the other work of a busy machine instead.
  SetIdlePriorityEnabled(false);
  SetPriceImportIndexRebuild([] { JobCompleted = 1; });
  constexpr int kThreads[] = {1, 8};
  std::vector<double> imports[2];
  bench::InterleavedRuns parses[2];  // each parse beside the pandas run of its turn
  size_t written[2] = {}, bars = 0;
  bool finished[2] = {true, true};
  std::string peerNote;
  double peerLines = -1;
  for (int r = 0; r < runs; ++r) {
    for (int k = 0; k < 2; ++k) {
      const bench::ImportRun run = bench::TimedImport("ascii_import", [&](ImportJobContext& context) {
        const ImportPricesJobRequest request = RequestFor(input);
        return [request, source = MakeAsciiPriceSource(request, &context, kThreads[k]), &context] {
          return RunPriceImportWorker(request, *source, context);
        };
      });
      imports[k].push_back(run.ms);
      written[k] = run.priceFiles;
      finished[k] = finished[k] && run.finished;
    }
    for (int k = 0; k < 2; ++k) parses[k].ours.push_back(ParseSeconds(input, kThreads[k], &bars) * 1e3);
    if (!withPeer) continue;
    const std::string line = bench::RunPeer({"/usr/bin/python3", "-c", kPandasScript, input.string()});
    const double ms = PeerField(line, "ms=");
    if (ms < 0) {
      peerNote = line;
      withPeer = false;
      continue;
    }
    peerLines = PeerField(line, "lines=");
    for (bench::InterleavedRuns& p : parses) p.peer.push_back(ms);
  }

  const double lines = static_cast<double>(bars);
  for (int k = 0; k < 2; ++k) {
    const bench::Spread whole = bench::SpreadOf(imports[k]);
    const bench::Spread parse = bench::SpreadOf(parses[k].ours);
    std::printf(
        "%d thread%s: import min %.2f median %.2f s, %.0f files/s median (%zu price files%s); "
        "parse only min %.2f median %.2f s, %.1f M lines/s median\n",
        kThreads[k], kThreads[k] == 1 ? " " : "s", whole.min / 1e3, whole.median / 1e3,
        files * 1e3 / whole.median, written[k], finished[k] ? "" : ", NOT FINISHED", parse.min / 1e3,
        parse.median / 1e3, lines / parse.median / 1e3);
  }
  if (withPeer) {
    const bench::Spread peer = bench::SpreadOf(parses[0].peer);
    std::printf("pandas read_csv, 1 thread: min %.2f median %.2f s, %.1f M lines/s median%s\n",
                peer.min / 1e3, peer.median / 1e3, peerLines / peer.median / 1e3,
                peerLines == lines ? "" : " (NOT the same number of lines)");
    for (int k = 0; k < 2; ++k) {
      std::printf("parse only on %d thread%s beside pandas (its lines/s over pandas'): %s\n", kThreads[k],
                  kThreads[k] == 1 ? "" : "s", parses[k].Text("pandas").c_str());
    }
  } else if (!peerNote.empty()) {
    std::printf("%s\n", peerNote.c_str());
  }
  std::printf("%s\n", bench::LoadText().c_str());
  fs::remove_all(input.parent_path());
  return 0;
}
