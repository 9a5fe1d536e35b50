// links: mv_shell sqlite3
// Test and Clear of Clear Database Results over a Results Database of N itr rows (default
// 1,000,000) with three conditions (NumWin > 5, Score < 10, FirstDate > a day), beside SQLite's
// count and delete of the same rows with the same conditions in the same program. The clear
// includes its pack; SQLite's delete runs in one transaction. Prints the seconds of each and
// the ratios (wall clock, and the process's processor time, which other work on a shared machine
// disturbs less), and checks that both chose the same number of rows.
//   bench_clearresults [rows]
#include <sqlite3.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/TableEngine.h"
#include "db/TableOpen.h"
#include "ResultsDatabaseBench.h"
#include "shell/ClearResults.h"

namespace {

using namespace mv;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

double ProcessorSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Row {
  int32_t ident, setup, sector, numgain, numloss, firstDate;
  double grade;
  char ls;
  bool nondelete;
};

Row MakeRow(int32_t i, std::mt19937& random) {
  Row r{};
  r.ident = i;
  r.setup = 1 + static_cast<int32_t>(random() % 50);
  r.sector = static_cast<int32_t>(random() % 10);
  r.numgain = static_cast<int32_t>(random() % 12);
  r.numloss = static_cast<int32_t>(random() % 12);
  r.firstDate = 740000 + static_cast<int32_t>(random() % 400);
  r.grade = static_cast<double>(random() % 30);
  const char sides[] = {'L', 'S', ' '};
  r.ls = sides[random() % 3];
  r.nondelete = random() % 50 == 0;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
  const std::filesystem::path folder = bench::StartResultsDatabase("bench_clearresults", {TABLE_CFG, TABLE_OCS, TABLE_MUL});
  if (folder.empty()) return 1;

  sqlite3* db = nullptr;
  sqlite3_open((folder / "peer.db").string().c_str(), &db);
  sqlite3_exec(db,
               "CREATE TABLE itr(ident INTEGER PRIMARY KEY, str_ident INTEGER, pgp_ident INTEGER, numgain INTEGER, "
               "numloss INTEGER, numtrades INTEGER, first_date INTEGER, grade REAL, ls TEXT, nondelete TEXT)",
               nullptr, nullptr, nullptr);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO itr VALUES(?,?,?,?,?,?,?,?,?,?)", -1, &insert, nullptr);
  {
    bench::ItrAppender itr;
    auto record = std::make_unique<CombinationResult>();
    std::mt19937 random(7);
    for (long i = 1; i <= rows; ++i) {
      const Row r = MakeRow(static_cast<int32_t>(i), random);
      *record = CombinationResult{};
      record->ident = r.ident;
      record->str_ident = r.setup;
      record->pgp_ident = r.sector;
      record->numgain = r.numgain;
      record->numloss = r.numloss;
      record->numtrades = r.numgain + r.numloss;
      record->first_date = r.firstDate;
      record->grade = r.grade;
      record->ls[0] = r.ls;
      record->nondelete[0] = r.nondelete ? 'Y' : 'N';
      itr.Append(*record);
      sqlite3_bind_int(insert, 1, r.ident);
      sqlite3_bind_int(insert, 2, r.setup);
      sqlite3_bind_int(insert, 3, r.sector);
      sqlite3_bind_int(insert, 4, r.numgain);
      sqlite3_bind_int(insert, 5, r.numloss);
      sqlite3_bind_int(insert, 6, r.numgain + r.numloss);
      sqlite3_bind_int(insert, 7, r.firstDate);
      sqlite3_bind_double(insert, 8, r.grade);
      const char side[2] = {r.ls, 0};
      sqlite3_bind_text(insert, 9, side, 1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 10, r.nondelete ? "Y" : "N", 1, SQLITE_STATIC);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);

  ClearSelection selection;
  selection.conditions = {{5, kGreaterThan, 5}, {85, kLessThan, 10}, {61, kGreaterThan, 740100}};
  // The same choice in SQL: a side that is neither L nor S needs each condition in both views.
  const char* where =
      "nondelete <> 'Y' AND "
      "((ls = 'L' AND numgain > 5) OR (ls = 'S' AND numloss > 5) OR (ls NOT IN ('L','S') AND numgain > 5 AND "
      "numloss > 5)) AND grade <> 0 AND grade < 10 AND first_date > 740100";
  auto count = [&] {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, (std::string("SELECT COUNT(*) FROM itr WHERE ") + where).c_str(), -1, &stmt, nullptr);
    sqlite3_step(stmt);
    const long n = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return n;
  };

  std::printf("Clear Database Results over %ld results, three conditions\n", rows);
  auto t = Clock::now();
  double c = ProcessorSeconds();
  const ClearOutcome tested = ClearResults(selection, true, nullptr, nullptr);
  const double ourTest = Seconds(t), ourTestCpu = ProcessorSeconds() - c;
  t = Clock::now();
  c = ProcessorSeconds();
  const long peerCount = count();
  const double peerTest = Seconds(t), peerTestCpu = ProcessorSeconds() - c;

  t = Clock::now();
  c = ProcessorSeconds();
  const ClearOutcome cleared = ClearResults(selection, false, nullptr, nullptr);
  const double ourClear = Seconds(t), ourClearCpu = ProcessorSeconds() - c;
  t = Clock::now();
  c = ProcessorSeconds();
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_exec(db, (std::string("DELETE FROM itr WHERE ") + where).c_str(), nullptr, nullptr, nullptr);
  const long peerDeleted = sqlite3_changes(db);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  const double peerClear = Seconds(t), peerClearCpu = ProcessorSeconds() - c;

  std::printf("%-8s %10s %10s %8s %10s %10s %8s %10s\n", "", "ours s", "SQLite s", "ratio", "ours cpu", "SQLite cpu",
              "ratio", "rows");
  std::printf("%-8s %10.3f %10.3f %8.2f %10.3f %10.3f %8.2f %10d\n", "Test", ourTest, peerTest, ourTest / peerTest,
              ourTestCpu, peerTestCpu, ourTestCpu / peerTestCpu, tested.count);
  std::printf("%-8s %10.3f %10.3f %8.2f %10.3f %10.3f %8.2f %10d\n", "Clear", ourClear, peerClear,
              ourClear / peerClear, ourClearCpu, peerClearCpu, ourClearCpu / peerClearCpu, cleared.count);
  if (tested.count != peerCount || cleared.count != peerDeleted)
    std::printf("MISMATCH: SQLite chose %ld to count and %ld to delete\n", peerCount, peerDeleted);
  sqlite3_close(db);
  EndTableEngine();
  std::filesystem::remove_all(folder);
  return 0;
}
