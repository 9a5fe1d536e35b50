// links: mv_import mv_jobs mv_prices mv_db mv_core
// A folder of price text files imported into a fresh data folder: 5,000 files of 2,520 daily
// bars each (ten years) in the shape of a vendor download ("Date,Open,High,Low,Close,Adj
// Close,Volume", ISO dates), one symbol per file. Prints, on one processor and on four (the
// process pinned to them; the import takes as many threads as it is given processors), the
// whole import's time and files per second (every file read, parsed, checked, its price file
// written and flushed, its sym row made; the sector index rebuild is left out, there being no
// sectors) and the parse alone, and what four processors gain over one. Beside them, pandas'
// read_csv of the same files (parse only, on the one processor) when python3-pandas is
// installed. The runs are taken in turns (both imports, both parses, pandas; the order of one
// and four processors alternates; pandas takes about a minute a run, so they are few), each
// turn printed with the load at its start, and each figure as the least and the median of its
// runs; the gains and the parse beside pandas as the ratios of each turn's times.
//   bench_ascii_import [files] [bars] [runs, default 3] [processors, default 4]
//   MV_BENCH_NO_PEER=1 leaves pandas out
#include <sched.h>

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
#include "ProcessTime.h"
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

// The processors the process may use, in order.
std::vector<int> AllowedProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (CPU_ISSET(c, &set)) cpus.push_back(c);
  }
  return cpus;
}

// Pins the calling thread, and so every thread and process it starts, to the processors.
void PinTo(const std::vector<int>& cpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int c : cpus) CPU_SET(c, &set);
  sched_setaffinity(0, sizeof set, &set);
}

std::string CpuList(const std::vector<int>& cpus) {
  std::string text;
  for (int c : cpus) text += (text.empty() ? "" : ",") + std::to_string(c);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 5000;
  const int barsPerFile = argc > 2 ? std::atoi(argv[2]) : 2520;
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  const int wanted = argc > 4 ? std::max(2, std::atoi(argv[4])) : 4;
  const char* noPeer = std::getenv("MV_BENCH_NO_PEER");
  bool withPeer = !noPeer || std::strcmp(noPeer, "1") != 0;
  // The last processors the process may use (as scripts/bench picks its one processor).
  const std::vector<int> allowed = AllowedProcessors();
  if (allowed.empty()) {
    std::printf("the processors this process may use cannot be read\n");
    return 1;
  }
  const std::vector<int> one(allowed.end() - 1, allowed.end());
  const std::vector<int> many(allowed.end() - std::min<ptrdiff_t>(wanted, static_cast<ptrdiff_t>(allowed.size())),
                              allowed.end());
  const std::vector<int>* sets[2] = {&one, &many};
  const int counts[2] = {1, static_cast<int>(many.size())};
  char label[2][32];
  std::snprintf(label[0], sizeof label[0], "1 processor ");
  std::snprintf(label[1], sizeof label[1], "%d processors", counts[1]);

  const std::vector<int32_t> dates = bench::WeekdaysFrom(20140101, barsPerFile);
  char pattern[] = "/tmp/ascii_import_files_XXXXXX";
  const fs::path input = fs::path(mkdtemp(pattern)) / "in";
  WriteFiles(input, files, dates);
  std::printf("%d files x %d bars (%.0f MB), %d runs in turns%s, on processor %s and on %s; %s\n", files,
              barsPerFile, static_cast<double>(files) * static_cast<double>(fs::file_size(input / "S0.csv")) / 1e6,
              runs, withPeer ? " with pandas" : "", CpuList(one).c_str(), CpuList(many).c_str(),
              bench::LoadText().c_str());
  std::fflush(stdout);

  // The job thread's idle priority would time the other work of a busy machine instead.
  SetIdlePriorityEnabled(false);
  SetPriceImportIndexRebuild([] { JobCompleted = 1; });
  std::vector<double> imports[2], parsesMs[2];
  bench::InterleavedRuns parses;  // the parse on one processor beside the pandas run of its turn
  size_t written[2] = {}, bars = 0;
  bool finished[2] = {true, true};
  std::string peerNote;
  double peerLines = -1;
  for (int r = 0; r < runs; ++r) {
    const std::string load = bench::LoadText();
    double cpuMs[2] = {};
    for (int i = 0; i < 2; ++i) {
      const int k = (r + i) % 2;  // one processor first in even turns, the many first in odd ones
      PinTo(*sets[k]);
      const double cpu0 = bench::ProcessCpuMs();
      const bench::ImportRun run = bench::TimedImport("ascii_import", [&](ImportJobContext& context) {
        const ImportPricesJobRequest request = RequestFor(input);
        return [request, source = MakeAsciiPriceSource(request, &context), &context] {
          return RunPriceImportWorker(request, *source, context);
        };
      });
      imports[k].push_back(run.ms);
      cpuMs[k] = bench::ProcessCpuMs() - cpu0;
      written[k] = run.priceFiles;
      finished[k] = finished[k] && run.finished;
    }
    for (int i = 0; i < 2; ++i) {
      const int k = (r + i) % 2;
      PinTo(*sets[k]);
      parsesMs[k].push_back(ParseSeconds(input, counts[k], &bars) * 1e3);
    }
    std::printf(
        "turn %d (%s): import %.2f s on 1 (processor time %.2f s), %.2f s on %d (%.2f s); parse %.2f s on 1, "
        "%.2f s on %d\n",
        r + 1, load.c_str(), imports[0].back() / 1e3, cpuMs[0] / 1e3, imports[1].back() / 1e3, counts[1],
        cpuMs[1] / 1e3, parsesMs[0].back() / 1e3, parsesMs[1].back() / 1e3, counts[1]);
    std::fflush(stdout);
    parses.ours.push_back(parsesMs[0].back());
    if (!withPeer) continue;
    PinTo(one);
    const std::string line = bench::RunPeer({"/usr/bin/python3", "-c", kPandasScript, input.string()});
    const double ms = PeerField(line, "ms=");
    if (ms < 0) {
      peerNote = line;
      withPeer = false;
      continue;
    }
    peerLines = PeerField(line, "lines=");
    parses.peer.push_back(ms);
  }
  PinTo(allowed);

  const double lines = static_cast<double>(bars);
  for (int k = 0; k < 2; ++k) {
    const bench::Spread whole = bench::SpreadOf(imports[k]);
    const bench::Spread parse = bench::SpreadOf(parsesMs[k]);
    std::printf(
        "%s: import min %.2f median %.2f s, %.0f files/s median (%zu price files%s); "
        "parse only min %.2f median %.2f s, %.1f M lines/s median\n",
        label[k], whole.min / 1e3, whole.median / 1e3, files * 1e3 / whole.median, written[k],
        finished[k] ? "" : ", NOT FINISHED", parse.min / 1e3, parse.median / 1e3, lines / parse.median / 1e3);
  }
  bench::InterleavedRuns gainImport{imports[1], imports[0]}, gainParse{parsesMs[1], parsesMs[0]};
  std::printf("%d processors over 1, import: %s\n", counts[1], gainImport.Text("1 processor").c_str());
  std::printf("%d processors over 1, parse only: %s\n", counts[1], gainParse.Text("1 processor").c_str());
  if (withPeer) {
    const bench::Spread peer = bench::SpreadOf(parses.peer);
    std::printf("pandas read_csv, 1 processor: min %.2f median %.2f s, %.1f M lines/s median%s\n", peer.min / 1e3,
                peer.median / 1e3, peerLines / peer.median / 1e3,
                peerLines == lines ? "" : " (NOT the same number of lines)");
    std::printf("parse only on 1 processor beside pandas (its lines/s over pandas'): %s\n",
                parses.Text("pandas").c_str());
  } else if (!peerNote.empty()) {
    std::printf("%s\n", peerNote.c_str());
  }
  std::printf("%s\n", bench::LoadText().c_str());
  fs::remove_all(input.parent_path());
  return 0;
}
