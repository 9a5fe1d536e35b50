// links: mv_results_ui mv_results sqlite3
// The Results Listing's fill over Results Databases of N generated itr rows (by default 250,000,
// 1,000,000 and 4,000,000, to show how the time grows): the best 10,000 by 1PortAPR, every row,
// the best 10,000 by NumTrades, and the best 10,000 of long results with NumTrades > 50 and
// PctProfitable > 55. Beside each, SQLite runs the same query over the same rows and columns in
// the same program (ident as its primary key, as itr's key tag, and an index on each column a
// query sorts by, as a user who sorts by them would add) and reads every column of every row it
// returns. Each case runs three times, ours and SQLite's interleaved; prints the least and the
// median seconds of each, the ratio of the medians, the listing's nanoseconds per row, and
// checks that both listed the same rows. Then, for databases of up to a million rows, the window
// (offscreen): opening a listing of the best 10,000 and of every row (query, fill, first paint),
// and the time of one frame after scrolling to the middle and to the end.
//   bench_listing [rows ...]
#include <QApplication>
#include <QPixmap>
#include <QTableView>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/TableEngine.h"
#include "db/SystemRecords.h"
#include "db/TableOpen.h"
#include "ResultsDatabaseBench.h"
#include "results/ResultsListing.h"
#include "results/ui/ResultsListingWindow.h"
#include "SyntheticPrices.h"

namespace {

using namespace mv;
using BenchClock = std::chrono::steady_clock;

double Seconds(BenchClock::time_point since) { return std::chrono::duration<double>(BenchClock::now() - since).count(); }

// The SQLite peer: the listing's query, every column of every row read, the idents kept.
std::vector<int32_t> PeerQuery(sqlite3* db, const std::string& sql) {
  std::vector<int32_t> idents;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    std::printf("SQLite: %s\n", sqlite3_errmsg(db));
    return idents;
  }
  const int columns = sqlite3_column_count(stmt);
  double sink = 0;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    idents.push_back(sqlite3_column_int(stmt, 0));
    for (int c = 1; c < columns; ++c) {
      if (sqlite3_column_type(stmt, c) == SQLITE_TEXT) {
        sink += sqlite3_column_bytes(stmt, c);
      } else {
        sink += sqlite3_column_double(stmt, c);
      }
    }
  }
  sqlite3_finalize(stmt);
  if (sink == -1) std::printf(" ");
  return idents;
}

struct Timings {
  double least = 0, median = 0;
};
Timings TimingsOf(std::vector<double> seconds) {
  std::sort(seconds.begin(), seconds.end());
  return {seconds.front(), seconds[seconds.size() / 2]};
}

// One database of `rows` results: the cases against SQLite, then the window. 1 when the database
// could not be made.
int RunSize(long rows);

// The listing of every row at each size: the medians of ours and SQLite's runs.
struct EveryRow {
  long rows;
  double ours, peer;
};
std::vector<EveryRow> everyRow;

// The goal's figures in one place: every row at 1,000,000 (or the largest size under it) as a
// ratio to SQLite, and the nanoseconds per row at each size with how they grow.
void PrintEveryRowSummary() {
  if (everyRow.empty()) return;
  std::printf("\nEvery row listed (medians): ns per row");
  for (const EveryRow& e : everyRow) std::printf("  %ld: %.0f", e.rows, e.ours * 1e9 / static_cast<double>(e.rows));
  const EveryRow* at = &everyRow.front();
  for (const EveryRow& e : everyRow) {
    if (e.rows <= 1000000 && e.rows >= at->rows) at = &e;
  }
  std::printf("\n  at %ld rows: ours %.3f s, SQLite %.3f s, ratio %.2f (goal at most 2)\n", at->rows, at->ours, at->peer,
              at->ours / at->peer);
  if (everyRow.size() > 1) {
    const EveryRow& small = *std::min_element(everyRow.begin(), everyRow.end(),
                                               [](const EveryRow& a, const EveryRow& b) { return a.rows < b.rows; });
    const EveryRow& large = *std::max_element(everyRow.begin(), everyRow.end(),
                                              [](const EveryRow& a, const EveryRow& b) { return a.rows < b.rows; });
    std::printf("  ns per row at %ld over ns per row at %ld: %.2f (1 is linear)\n", large.rows, small.rows,
                (large.ours / static_cast<double>(large.rows)) / (small.ours / static_cast<double>(small.rows)));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::vector<long> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atol(argv[i]));
  if (sizes.empty()) sizes = {250000, 1000000, 4000000};
  for (const long rows : sizes) {
    if (RunSize(rows) != 0) return 1;
  }
  PrintEveryRowSummary();
  return 0;
}

namespace {

int RunSize(long rows) {
  const std::filesystem::path folder = bench::StartResultsDatabase("bench_listing", {TABLE_CFG, TABLE_OCS, TABLE_MUL, TABLE_STR, TABLE_GRP, TABLE_PGP, TABLE_DBN, TABLE_VEW});
  if (folder.empty()) return 1;

  sqlite3* db = nullptr;
  sqlite3_open((folder / "peer.db").string().c_str(), &db);
  sqlite3_exec(db,
               "CREATE TABLE itr(ident INTEGER PRIMARY KEY, str_ident INTEGER, pgp_ident INTEGER, numgain INTEGER, "
               "numloss INTEGER, numtrades INTEGER, avggain REAL, avgloss REAL, avgtrade REAL, raw_apr REAL, "
               "portapr1 REAL, portapr5 REAL, first_date INTEGER, last_date INTEGER, ls TEXT, entry_string TEXT, "
               "exit_string TEXT)",
               nullptr, nullptr, nullptr);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO itr VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)", -1, &insert, nullptr);
  {
    bench::ItrAppender itr;
    auto r = std::make_unique<CombinationResult>();
    std::mt19937 random(11);
    const char sides[] = {'L', 'S', ' '};
    for (long i = 1; i <= rows; ++i) {
      *r = CombinationResult{};
      r->ident = static_cast<int32_t>(i);
      r->str_ident = 1 + static_cast<int32_t>(random() % 50);
      r->pgp_ident = static_cast<int32_t>(random() % 10);
      r->numgain = static_cast<int32_t>(random() % 80);
      r->numloss = static_cast<int32_t>(random() % 80);
      r->numtrades = r->numgain + r->numloss;
      r->avggain = (random() % 2000) / 100.0;
      r->avgloss = -((random() % 2000) / 100.0);
      r->avgtrade = (static_cast<int>(random() % 2000) - 1000) / 100.0;
      r->raw_apr = (random() % 100000) / 100000.0;
      // Distinct values, so both list the same rows in the same order.
      r->portapr1 = static_cast<double>((i * 7919) % rows) / 1000.0 - 100;
      r->portapr5 = (random() % 100000) / 1000.0;
      r->first_date = 2457000 + static_cast<int32_t>(random() % 400);
      r->last_date = r->first_date + 300;
      r->ls[0] = sides[random() % 3];
      std::snprintf(r->entry_string, sizeof r->entry_string, "mov(close,%d,s) > mov(close,20,s)", 3 + static_cast<int>(i % 9));
      std::snprintf(r->exit_string, sizeof r->exit_string, "mov(close,%d,s) < mov(close,20,s)", 3 + static_cast<int>(i % 9));
      if (itr.Append(*r) != 0) {
        std::printf("row %ld could not be written\n", i);
        return 1;
      }

      sqlite3_bind_int(insert, 1, r->ident);
      sqlite3_bind_int(insert, 2, r->str_ident);
      sqlite3_bind_int(insert, 3, r->pgp_ident);
      sqlite3_bind_int(insert, 4, r->numgain);
      sqlite3_bind_int(insert, 5, r->numloss);
      sqlite3_bind_int(insert, 6, r->numtrades);
      sqlite3_bind_double(insert, 7, r->avggain);
      sqlite3_bind_double(insert, 8, r->avgloss);
      sqlite3_bind_double(insert, 9, r->avgtrade);
      sqlite3_bind_double(insert, 10, r->raw_apr);
      sqlite3_bind_double(insert, 11, r->portapr1);
      sqlite3_bind_double(insert, 12, r->portapr5);
      sqlite3_bind_int(insert, 13, r->first_date);
      sqlite3_bind_int(insert, 14, r->last_date);
      sqlite3_bind_text(insert, 15, r->ls, 1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 16, r->entry_string, -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 17, r->exit_string, -1, SQLITE_TRANSIENT);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  // The indexes a user who sorts by these columns adds.
  sqlite3_exec(db, "CREATE INDEX itr_portapr1 ON itr(portapr1); CREATE INDEX itr_numtrades ON itr(numtrades)",
               nullptr, nullptr, nullptr);

  struct Case {
    const char* name;
    int32_t maximum;
    int32_t sortCode;
    bool filtered;
    std::string sql;
  };
  const std::string longFilter =
      " WHERE (ls = 'L' OR ls = ' ') AND numtrades > 50 AND ((ls <> 'S' AND numgain * 1.0 / numtrades * 100 > 55) OR "
      "(ls = 'S' AND numloss * 1.0 / numtrades * 100 > 55))";
  const Case cases[] = {
      {"best 10,000", 10000, 90, false, "SELECT * FROM itr ORDER BY portapr1 DESC LIMIT 10000"},
      {"all rows", static_cast<int32_t>(rows), 90, false, "SELECT * FROM itr ORDER BY portapr1 DESC"},
      {"by NumTrades", 10000, 7, false, "SELECT * FROM itr ORDER BY numtrades DESC, ident LIMIT 10000"},
      {"filtered", 10000, 90, true, "SELECT * FROM itr" + longFilter + " ORDER BY portapr1 DESC LIMIT 10000"},
  };
  std::printf("Results Listing over %ld results\n", rows);
  std::printf("%-14s %17s %17s %8s %9s %8s\n", "", "ours s least/med", "SQLite s least/med", "ratio", "ns/row", "rows");
  constexpr int kRuns = 3;
  for (const Case& c : cases) {
    ListingState state;
    state.selectionKind = 2;
    state.side = c.filtered ? 0 : 2;
    state.sector = -1;
    state.maximumResults = c.maximum;
    state.sortCode = c.sortCode;
    if (c.filtered) {
      state.filters[0] = {1, 7, 0, 50};
      state.filters[1] = {1, 73, 0, 55};
    }
    std::vector<double> ours, theirs;
    size_t listedCount = 0;
    bool same = true;
    std::string error;
    for (int run = 0; run < kRuns; ++run) {
      ListingRows listed;
      auto t = BenchClock::now();
      mv::bench::RequireDone(BuildResultsListing(state, listed, -1, &error), "BuildResultsListing");
      ours.push_back(Seconds(t));
      t = BenchClock::now();
      const std::vector<int32_t> peer = PeerQuery(db, c.sql);
      theirs.push_back(Seconds(t));
      listedCount = listed.size();
      same = same && listed.size() == peer.size();
      // Rows of equal NumTrades may stand in another order: only the counts are compared there.
      for (size_t i = 0; same && c.sortCode == 90 && i < peer.size(); ++i) same = listed[i]->ident == peer[i];
    }
    const Timings o = TimingsOf(ours), p = TimingsOf(theirs);
    std::printf("%-14s %8.3f/%8.3f %8.3f/%8.3f %8.2f %9.0f %8zu\n", c.name, o.least, o.median, p.least, p.median,
                o.median / p.median, o.median * 1e9 / static_cast<double>(rows), listedCount);
    if (c.maximum == rows) everyRow.push_back({rows, o.median, p.median});
    if (!error.empty()) std::printf("  error: %s\n", error.c_str());
    if (!same) std::printf("  MISMATCH between our rows and SQLite's\n");
  }
  sqlite3_close(db);

  // The window: a view of a few columns, opened, painted and scrolled.
  if (rows > 1000000) {
    EndTableEngine();
    std::filesystem::remove_all(folder);
    return 0;
  }
  {
    DatabaseLockGuard lock;
    ResultView view{};
    view.type = 0;
    std::snprintf(view.name, sizeof view.name, "Bench");
    std::snprintf(view.fields, sizeof view.fields, "38,1,2,26,24,25,33,28,9,18");
    TableHandle system;
    system.folder = SystemDb.folder;
    (void)cbinsert(nullptr, &system, &view, nullptr);
  }
  std::printf("%-14s %10s %14s %14s\n", "window", "open s", "middle frame ms", "end frame ms");
  for (const int32_t maximum : {10000, static_cast<int32_t>(rows)}) {
    ListingState state;
    state.selectionKind = 2;
    state.side = 2;
    state.sector = -1;
    state.maximumResults = maximum;
    state.viewName = "Bench";
    auto t = BenchClock::now();
    auto window = std::make_unique<ResultsListingWindow>(state);
    window->resize(1280, 800);
    window->show();
    QApplication::processEvents();
    (void)window->grab();
    const double open = Seconds(t);
    QTableView* table = window->Table();
    double frames[2] = {};
    for (int at = 0; at < 2; ++at) {
      const int row = at == 0 ? table->model()->rowCount() / 2 : table->model()->rowCount() - 1;
      table->scrollTo(table->model()->index(row, 0));
      QApplication::processEvents();
      t = BenchClock::now();
      (void)table->viewport()->grab();
      frames[at] = Seconds(t) * 1000;
    }
    std::printf("%-14s %10.3f %14.2f %14.2f\n", maximum == 10000 ? "best 10,000" : "all rows", open, frames[0], frames[1]);
  }
  EndTableEngine();
  std::filesystem::remove_all(folder);
  return 0;
}

}  // namespace
