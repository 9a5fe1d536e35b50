// links: mv_exchange
// A backup of a data folder with MB megabytes of price files (default 1,024, which a backup
// leaves out) and ROWS results rows in one Results Database (default 100,000), beside the system
// database. Prints the backup's seconds, how long the database lock was held (the tables copied
// into the snapshot) against the whole, the archive's size, whether `unzip -t` finds it whole,
// and the seconds of `zip -r -6` over the same table folders as a peer.
//   bench_backup [MB] [ROWS] [folder]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/ResultsRecords.h"
#include "db/TableEngine.h"
#include "db/TableOpen.h"
#include "db/TableSets.h"
#include "exchange/Backup.h"
#include "ResultsDatabaseBench.h"
#include "SyntheticPrices.h"

namespace {

using namespace mv;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Price files of fixed-size binary records, partly repetitive as real prices are.
void WritePriceFiles(const std::string& folder, int64_t megabytes) {
  fs::create_directories(folder);
  std::mt19937 random(7);
  std::vector<uint32_t> chunk(4 << 18);  // 4 MB
  const int64_t files = std::max<int64_t>(1, megabytes / 4);
  for (int64_t f = 0; f < files; ++f) {
    for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = (i % 8 < 4) ? static_cast<uint32_t>(i / 8) : random();
    std::ofstream out(folder + "SYM" + std::to_string(f) + ".dat", std::ios::binary);
    out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(chunk.size() * 4));
  }
}

int FillResults(int32_t rows) {
  bench::ItrAppender appender;
  auto row = std::make_unique<CombinationResult>();
  std::mt19937 random(11);
  for (int32_t i = 1; i <= rows; ++i) {
    std::memset(row.get(), 0, sizeof *row);
    row->ident = i;
    row->str_ident = 1 + static_cast<int32_t>(random() % 50);
    row->numgain = static_cast<int32_t>(random() % 40);
    row->numtrades = row->numgain + static_cast<int32_t>(random() % 40);
    std::snprintf(row->variables, sizeof row->variables, "Len=%u;Stop=%u", static_cast<unsigned>(random() % 100),
                  static_cast<unsigned>(random() % 20));
    row->ls[0] = 'L';
    if (appender.Append(*row) != 0) {
      std::fprintf(stderr, "append failed at row %d\n", i);
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t megabytes = argc > 1 ? std::atoll(argv[1]) : 1024;
  const int32_t rows = argc > 2 ? std::atoi(argv[2]) : 100000;
  std::string base = argc > 3 ? argv[3] : (fs::temp_directory_path() / "mv_bench_backup").string();
  base += "/";
  fs::remove_all(base);
  const std::string data = base + "data/";
  fs::create_directories(data + "logs");
  std::ofstream(data + "Morvelandium.ini") << "[Morvelandium]\n";
  std::ofstream(data + "logs/Events.txt") << "events\n";

  StartTableEngine();
  mv::bench::RequireDone(SetTableDirectory(&SystemDb, data + "system"), "SetTableDirectory");
  EnsureSystemTables();
  mv::bench::RequireDone(SetTableDirectory(&ResultsDb, data + "results/Default"), "SetTableDirectory");
  {
    DatabaseLockGuard lock;
    for (TableType t : {TABLE_CFG, TABLE_ITR, TABLE_QUE}) {
      mv::bench::RequireDone(EnsureTable(&ResultsDb, t), "EnsureTable");
    }
  }
  auto start = Clock::now();
  WritePriceFiles(data + "prices/", megabytes);
  const double pricesSeconds = Seconds(start);
  start = Clock::now();
  if (FillResults(rows) != 0) return 1;
  const double rowsSeconds = Seconds(start);
  std::printf("data folder: %lld MB of price files (%.1f s to write), %d results rows (%.1f s to insert), itr.dbf %.1f MB\n",
              static_cast<long long>(megabytes), pricesSeconds, rows, rowsSeconds,
              static_cast<double>(fs::file_size(data + "results/Default/itr.dbf")) / 1e6);

  BackupOrder order;
  order.origin = BackupOrigin::Caller;
  order.path = base + "backup.mvb";
  order.dataFolder = data;
  start = Clock::now();
  const int result = RunBackup(order);
  const double backupSeconds = Seconds(start);
  if (result != 0) {
    std::fprintf(stderr, "backup failed: %s\n", order.error.c_str());
    return 1;
  }
  std::printf("backup: %.2f s, database lock held %.3f s (%.1f %% of the backup), archive %.1f MB\n", backupSeconds,
              order.lockedSeconds, 100.0 * order.lockedSeconds / backupSeconds,
              static_cast<double>(fs::file_size(order.path)) / 1e6);

  start = Clock::now();
  const int tested = std::system(("unzip -tq '" + order.path + "' > /dev/null").c_str());
  std::printf("unzip -t: %s (%.2f s)\n", tested == 0 ? "whole" : "DAMAGED", Seconds(start));

  start = Clock::now();
  const int zipped = std::system(("cd '" + data + "' && zip -q -r -6 '" + base + "peer.zip' system results Morvelandium.ini logs").c_str());
  if (zipped == 0) std::printf("peer zip -r -6 of the same folders: %.2f s\n", Seconds(start));

  ResetTableHandle(&SystemDb);
  ResetTableHandle(&ResultsDb);
  if (argc <= 3) fs::remove_all(base);
  return tested == 0 ? 0 : 1;
}
