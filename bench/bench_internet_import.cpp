// links: mv_import mv_net mv_jobs mv_prices mv_db mv_core
// The internet price import against the scripted HTTP server of tests/support on 127.0.0.1:
// 1,000 new symbols of a securities list, each answered with 2,520 daily bars (ten years, the
// Yahoo! Finance answer shape, newest first) after a delay of 10 ms, fetched by 20 download
// threads (and by 1 and 4 for comparison) and stored by the one parse-and-store thread. Prints
// the whole import's time, symbols per second, the share that the delays alone account for
// (symbols x delay / threads), and the parsing of the same answers alone: each the least and
// the median of a few runs (the thread counts in turns, each import into a fresh data folder; the
// one-thread import, which waits out every delay, in the first turn only), with the load at the
// start and the end.
//   bench_internet_import [symbols] [bars] [delay ms] [runs, default 3]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "Interleaved.h"
#include "PriceImportBench.h"
#include "SyntheticPrices.h"
#include "core/Folders.h"
#include "core/JobControl.h"
#include "core/ThreadPriority.h"
#include "import/DownloadTemplate.h"
#include "import/InternetAnswers.h"
#include "import/InternetPriceImport.h"
#include "support/PeerProcess.h"

namespace {

using namespace mv;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string Answer(const std::vector<int32_t>& dates) {
  std::mt19937 random(7);
  std::normal_distribution<double> move(0.0, 0.015);
  std::string text = "Date,Open,High,Low,Close,Volume,Adj Close\n";
  std::vector<std::string> lines;
  double close = 40;
  char line[160];
  for (int32_t d : dates) {
    const double open = close * (1 + move(random) / 3);
    close = std::max(0.5, close * (1 + move(random)));
    const double high = std::max(open, close) * 1.004, low = std::min(open, close) * 0.996;
    std::snprintf(line, sizeof line, "%04d-%02d-%02d,%.2f,%.2f,%.2f,%.2f,%d,%.2f\n", d / 10000, d / 100 % 100, d % 100,
                  open, high, low, close, static_cast<int>(random() % 50000000), close * 0.98);
    lines.push_back(line);
  }
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) text += *it;
  return text;
}

// One import of `symbols` new symbols from the server on `threads` download threads into a
// fresh data folder.
bench::ImportRun Import(int port, int symbols, int threads) {
  return bench::TimedImport("internet_import", [&](ImportJobContext& context) {
    // The run ends by queueing a Rebuild Indexes job.
    bench::CreateBenchTable(ResultsDb, TABLE_QUE);
    mv::bench::RequireDone(
        WriteCommonIniValue(kDownloadServersSection, kYahooServerKey, "127.0.0.1:" + std::to_string(port)),
        "WriteCommonIniValue");
    const std::string list = InternetListPath(SOURCE_YAHOO, "United States", false, "bench.csv");
    fs::create_directories(fs::path(list).parent_path());
    {
      std::ofstream out(list, std::ios::binary);
      for (int i = 0; i < symbols; ++i) out << "SYM" << i << ",NYSE,Company " << i << "\n";
    }
    ImportPricesJobRequest request;
    request.source = SOURCE_YAHOO;
    request.country = "United States";
    request.folder = "bench.csv";
    request.firstDate = 20140101;
    request.timeoutSeconds = 30;
    ResetJobFlags();
    return [request, &context, threads] { return RunInternetPriceImport(request, context, threads); };
  });
}

}  // namespace

int main(int argc, char** argv) {
  const int symbols = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int bars = argc > 2 ? std::atoi(argv[2]) : 2520;
  const int delayMs = argc > 3 ? std::atoi(argv[3]) : 10;
  const int runs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;
  const std::string answer = Answer(bench::WeekdaysFrom(20140101, bars));

  char pattern[] = "/tmp/internet_import_server_XXXXXX";
  const std::string served = std::string(mkdtemp(pattern)) + "/";
  std::ofstream(served + "history.csv", std::ios::binary) << answer;
  char script[200];
  std::snprintf(script, sizeof script,
                "{\"routes\": {}, \"default\": {\"status\": 200, \"file\": \"history.csv\", \"delay\": %.3f}}",
                delayMs / 1000.0);
  std::ofstream(served + "answers.json", std::ios::binary) << script;
  test::PeerProcess server("http_peer.py", {served});
  if (server.Port() == 0) {
    std::printf("the HTTP server did not start\n");
    return 1;
  }
  std::printf("%d symbols x %d bars (%.0f KB an answer), %d ms delay an answer, %d runs; %s\n", symbols, bars,
              static_cast<double>(answer.size()) / 1e3, delayMs, runs, bench::LoadText().c_str());

  // Parse only, on one thread: each run 200 answers.
  {
    DownloadTemplate tmpl;
    ParseDownloadTemplate(DefaultDownloadTemplateText(1), tmpl);
    tmpl.number = 1;
    AnswerReading reading;
    std::vector<Prices> parsed;
    std::vector<double> msPerAnswer;
    for (int r = 0; r < runs; ++r) {
      const Clock::time_point began = Clock::now();
      for (int i = 0; i < 200; ++i) ReadHistoryAnswer(answer, tmpl, reading, &parsed);
      msPerAnswer.push_back(std::chrono::duration<double, std::milli>(Clock::now() - began).count() / 200);
    }
    const bench::Spread parse = bench::SpreadOf(msPerAnswer);
    std::printf("parse only: min %.2f median %.2f ms an answer, %.1f M lines/s median\n", parse.min,
                parse.median, bars / parse.median / 1e3);
  }

  SetIdlePriorityEnabled(false);
  std::vector<int> threadCounts;
  for (int threads : {1, 4, 20}) {
    if (threads > 1 || symbols * delayMs <= 20000) threadCounts.push_back(threads);
  }
  std::vector<std::vector<double>> imports(threadCounts.size());
  std::vector<size_t> written(threadCounts.size());
  std::vector<char> finished(threadCounts.size(), 1);
  for (int r = 0; r < runs; ++r) {
    for (size_t k = 0; k < threadCounts.size(); ++k) {
      // One thread waits out every delay (10 s of the default's 1,000 symbols): once is enough.
      if (threadCounts[k] == 1 && r > 0) continue;
      const bench::ImportRun run = Import(server.Port(), symbols, threadCounts[k]);
      imports[k].push_back(run.ms);
      written[k] = run.priceFiles;
      finished[k] = finished[k] && run.finished;
    }
  }
  for (size_t k = 0; k < threadCounts.size(); ++k) {
    const int threads = threadCounts[k];
    const bench::Spread whole = bench::SpreadOf(imports[k]);
    const double delays = static_cast<double>(symbols) * delayMs / 1000.0 / threads;
    std::printf(
        "%2d download thread%s: %zu run%s, min %.2f median %.2f s, %.0f symbols/s median (%zu price "
        "files%s); "
        "the delays alone %.2f s\n",
        threads, threads == 1 ? " " : "s", imports[k].size(), imports[k].size() == 1 ? "" : "s",
        whole.min / 1e3, whole.median / 1e3, symbols * 1e3 / whole.median, written[k],
        finished[k] ? "" : ", NOT FINISHED", delays);
  }
  std::printf("%s\n", bench::LoadText().c_str());
  fs::remove_all(served);
  return 0;
}
