// links: mv_shell sqlite3
// Test and Clear of Clear Database Results over a Results Database of N itr rows (default
// 1,000,000) with three conditions (NumWin > 5, Score < 10, FirstDate > a day), beside SQLite's
// count and delete of the same rows with the same conditions in the same program. The clear
// includes its pack; SQLite's delete runs in one transaction. Ours and SQLite run in turns (Test,
// count, Clear, delete), a few rounds, each round on fresh copies of both databases (copied back
// between rounds, outside the timing). Prints, for Test and Clear, the least and the median
// time of each side and of the ratios of each round's times (SQLite's over ours: above 1 we are
// faster), by the wall clock and by the process's processor time (which other work on a shared
// machine disturbs less), with the load at the start and the end, and checks that both chose the
// same number of rows.
//   bench_clearresults [rows] [rounds, default 3]
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "Interleaved.h"
#include "ProcessTime.h"
#include "ResultsDatabaseBench.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/TableEngine.h"
#include "db/TableOpen.h"
#include "shell/ClearResults.h"

namespace {

using namespace mv;
using Clock = std::chrono::steady_clock;

namespace fs = std::filesystem;

// The wall and processor milliseconds of one side's step, taken in turns with the other side's.
struct StepRuns {
  bench::InterleavedRuns wall, processor;

  template <typename F>
  auto Time(bool ours, F step) {
    const auto t = Clock::now();
    const double c = bench::ProcessCpuMs();
    const auto result = step();
    (ours ? processor.ours : processor.peer).push_back(bench::ProcessCpuMs() - c);
    (ours ? wall.ours : wall.peer)
        .push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
    return result;
  }
  void Print(const char* name) const {
    std::printf("%-6s wall:      %s\n", name, wall.Text("SQLite").c_str());
    std::printf("%-6s processor: %s\n", name, processor.Text("SQLite").c_str());
  }
};

// Replaces `target` (a file or a folder) by a copy of `source`.
void CopyOver(const fs::path& source, const fs::path& target) {
  fs::remove_all(target);
  fs::copy(source, target, fs::copy_options::recursive);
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
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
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

  // The pristine databases each round starts from.
  sqlite3_close(db);
  const fs::path peerFile = folder / "peer.db", peerCopy = folder / "peer.pristine.db";
  const fs::path ours = folder / "results", oursCopy = folder / "results.pristine";
  CopyOver(peerFile, peerCopy);
  CopyOver(ours, oursCopy);

  std::printf(
      "Clear Database Results over %ld results, three conditions, %d rounds in turns with SQLite; %s\n", rows,
      rounds, bench::LoadText().c_str());
  std::fflush(stdout);
  StepRuns test, clear;
  bool same = true;
  int tested = 0, cleared = 0;
  for (int r = 0; r < rounds; ++r) {
    if (r > 0) {
      CopyOver(peerCopy, peerFile);
      CopyOver(oursCopy, ours);
    }
    sqlite3_open(peerFile.string().c_str(), &db);
    tested = test.Time(true, [&] { return ClearResults(selection, true, nullptr, nullptr).count; });
    const long peerCount = test.Time(false, count);
    cleared = clear.Time(true, [&] { return ClearResults(selection, false, nullptr, nullptr).count; });
    const long peerDeleted = clear.Time(false, [&] {
      sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
      sqlite3_exec(db, (std::string("DELETE FROM itr WHERE ") + where).c_str(), nullptr, nullptr, nullptr);
      const long n = sqlite3_changes(db);
      sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
      return n;
    });
    sqlite3_close(db);
    if (tested != peerCount || cleared != peerDeleted) {
      std::printf(
          "MISMATCH in round %d: we chose %d to test and %d to clear, SQLite %ld to count and %ld to "
          "delete\n",
          r + 1, tested, cleared, peerCount, peerDeleted);
      same = false;
    }
  }
  std::printf("rows chosen: %d by Test, %d by Clear%s\n", tested, cleared,
              same ? ", the same as SQLite's" : "");
  test.Print("Test");
  clear.Print("Clear");
  std::printf("%s\n", bench::LoadText().c_str());
  EndTableEngine();
  fs::remove_all(folder);
  return 0;
}
