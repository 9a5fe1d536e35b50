// links: mv_db sqlite3
// The table engine on a table shaped like the results table (118 fields, four memos, tags
// "key" = ident (unique), "key1" = str_ident, "key2" = STR(str_ident, 9, 0) +
// STR(pgp_ident, 9, 0) + UPPER(entry_key) + UPPER(exit_key)), each figure beside its reference
// in the same run:
// - appends per second up to a million rows (per block of rows, to show the cost stays flat),
//   beside SQLite with the same columns and indexes in one transaction (run first, in a process
//   of its own), and beside a plain fwrite of the same record bytes;
// - the time of an exact seek on every tag at 10,000 rows and at the full count, beside SQLite's
//   seeks through the same indexes (its pages held in memory) at the same two sizes;
// - updates that move keys, and a full walk in tag order;
// - RebuildTable (the table layer's index rebuild through fixtable/) on the catalogue's results
//   table, in rows per second;
// - the time of one dependent random memory read, the floor under a seek's cache misses.
// The machine may be shared with other work: beside each wall-clock figure of the appends and
// seeks the bench gives the same figure per second of this process's CPU time (user and
// system), and the load average before and after, so that a comparison holds within one run.
//   bench_xbase [rows, default 1000000] [folder, default a new folder under /tmp]
#include <sqlite3.h>
#include <time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/Folders.h"
#include "db/DatabaseLock.h"
#include "db/TableEngine.h"
#include "db/TableOpen.h"
#include "db/xbase/Engine.h"
#include "SyntheticPrices.h"

using namespace mv::xbase;

namespace {

struct FieldSpec {
  const char* name;
  char type;
  int width, decimals;
};

const FieldSpec kItr[] = {
    {"ident", 'N', 9, 0},       {"str_ident", 'N', 9, 0},   {"pgp_ident", 'N', 9, 0},
    {"variables", 'M', 10, 0},  {"run_pct", 'N', 9, 0},     {"numgain", 'N', 9, 0},
    {"numloss", 'N', 9, 0},     {"numtrades", 'N', 9, 0},   {"avggain", 'N', 12, 6},
    {"avgloss", 'N', 12, 6},    {"avgtrade", 'N', 12, 6},   {"gaindays", 'N', 12, 6},
    {"lossdays", 'N', 12, 6},   {"days", 'N', 12, 6},       {"gainend", 'N', 12, 6},
    {"lossend", 'N', 12, 6},    {"totend", 'N', 12, 6},     {"raw_apr", 'N', 12, 6},
    {"raw_spd", 'N', 12, 6},    {"eff_trd_1", 'N', 9, 0},   {"eff_grs_1", 'N', 12, 6},
    {"eff_spd_1", 'N', 12, 6},  {"eff_avg_1", 'N', 12, 6},  {"eff_trd_5", 'N', 9, 0},
    {"eff_grs_5", 'N', 12, 6},  {"eff_spd_5", 'N', 12, 6},  {"eff_avg_5", 'N', 12, 6},
    {"eff_trd_10", 'N', 9, 0},  {"eff_grs_10", 'N', 12, 6}, {"eff_spd_10", 'N', 12, 6},
    {"eff_avg_10", 'N', 12, 6}, {"eff_trd_15", 'N', 9, 0},  {"eff_grs_15", 'N', 12, 6},
    {"eff_spd_15", 'N', 12, 6}, {"eff_avg_15", 'N', 12, 6}, {"eff_trd_20", 'N', 9, 0},
    {"eff_grs_20", 'N', 12, 6}, {"eff_spd_20", 'N', 12, 6}, {"eff_avg_20", 'N', 12, 6},
    {"use_first", 'C', 1, 0},   {"use_last", 'C', 1, 0},    {"rmv_best", 'N', 7, 0},
    {"rmv_worst", 'N', 7, 0},   {"src_ctr", 'N', 9, 0},     {"src_ident", 'N', 9, 0},
    {"std_trade", 'N', 9, 4},   {"std_month", 'N', 9, 4},   {"std_year", 'N', 9, 4},
    {"sh_raw_apr", 'N', 12, 6}, {"sh_avg_1", 'N', 12, 6},   {"sh_avg_5", 'N', 12, 6},
    {"sh_avg_10", 'N', 12, 6},  {"sh_avg_15", 'N', 12, 6},  {"sh_avg_20", 'N', 12, 6},
    {"sym_count", 'N', 9, 0},   {"crt_ident", 'N', 9, 0},   {"crt_random", 'N', 9, 0},
    {"run_date", 'N', 9, 0},    {"run_time", 'N', 9, 0},    {"best_trd", 'N', 12, 6},
    {"worst_trd", 'N', 12, 6},  {"first_date", 'N', 9, 0},  {"last_date", 'N', 9, 0},
    {"itr_speed", 'N', 9, 0},   {"entry_string", 'M', 10, 0}, {"exit_string", 'M', 10, 0},
    {"entry_key", 'C', 25, 0},  {"exit_key", 'C', 25, 0},   {"havel2", 'C', 1, 0},
    {"user1", 'C', 1, 0},       {"user2", 'C', 1, 0},       {"nondelete", 'C', 1, 0},
    {"comments", 'M', 10, 0},   {"ratio", 'N', 9, 4},       {"sh_trd_1", 'N', 9, 0},
    {"sh_grs_1", 'N', 12, 6},   {"sh_trd_5", 'N', 9, 0},    {"sh_grs_5", 'N', 12, 6},
    {"sh_trd_10", 'N', 9, 0},   {"sh_grs_10", 'N', 12, 6},  {"sh_trd_15", 'N', 9, 0},
    {"sh_grs_15", 'N', 12, 6},  {"sh_trd_20", 'N', 9, 0},   {"sh_grs_20", 'N', 12, 6},
    {"rank", 'M', 10, 0},       {"grade", 'N', 12, 6},      {"ls", 'C', 1, 0},
    {"conditions", 'M', 10, 0}, {"numlimit", 'N', 9, 0},    {"zratio", 'N', 12, 6},
    {"portapr1", 'N', 12, 6},   {"portapr5", 'N', 12, 6},   {"portapr10", 'N', 12, 6},
    {"portapr15", 'N', 12, 6},  {"portapr20", 'N', 12, 6},  {"mainteqty", 'N', 9, 0},
    {"equityamt", 'N', 12, 6},  {"entrycomm", 'N', 12, 6},  {"exitcomm", 'N', 12, 6},
    {"commtype", 'N', 9, 0},    {"spreadsize", 'N', 12, 6}, {"slippage", 'N', 12, 6},
    {"mfencomm", 'N', 12, 6},   {"mfexcomm", 'N', 12, 6},   {"mfcommtype", 'N', 9, 0},
    {"mfspread", 'N', 12, 6},   {"mfslipp", 'N', 12, 6},    {"ftencomm", 'N', 12, 6},
    {"ftexcomm", 'N', 12, 6},   {"ftcommtype", 'N', 9, 0},  {"ftspread", 'N', 12, 6},
    {"ftslipp", 'N', 12, 6},    {"crencomm", 'N', 12, 6},   {"crexcomm", 'N', 12, 6},
    {"crcommtype", 'N', 9, 0},  {"crspread", 'N', 12, 6},   {"crslipp", 'N', 12, 6},
    {"fxmargin", 'N', 12, 6},
};
static_assert(sizeof kItr / sizeof kItr[0] == 118, "the results table has 118 fields");

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// CPU time of this process (user and system), in seconds.
double CpuNow() {
  timespec ts {};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Wall-clock and CPU seconds of one measured stretch.
struct Spent {
  double wall = 0, cpu = 0;
};
struct Stopwatch {
  Clock::time_point wall = Clock::now();
  double cpu = CpuNow();
  Spent Read() const { return {Seconds(wall), CpuNow() - cpu}; }
};

std::string LoadAverage() {
  double one = 0, five = 0, fifteen = 0;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf %lf %lf", &one, &five, &fifteen) != 3) one = five = fifteen = 0;
    std::fclose(f);
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %.2f %.2f", one, five, fifteen);
  return text;
}

// The peak resident memory of this process in MB (VmHWM).
double PeakResidentMb() {
  double kb = 0;
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f))
      if (std::sscanf(line, "VmHWM: %lf", &kb) == 1) break;
    std::fclose(f);
  }
  return kb / 1024;
}

std::string Key25(std::mt19937& rng) {
  static const char* words[] = {"cross", "above", "below", "rsi", "macd", "ma", "volume", "break"};
  std::string s = words[rng() % 8];
  s += '(';
  s += std::to_string(rng() % 200);
  s += ')';
  return s;
}

// The values of one row, made the same way for every store so that each writes the same data.
struct Row {
  long ident = 0, str_ident = 0, pgp_ident = 0;
  double numbers[119] = {};  // by field number (1-based); only N fields are used
  std::string entry_key, exit_key, ls;
};
const char* kEntryMemo = "CROSS(MOV(C,10,S),MOV(C,50,S))";
const char* kExitMemo = "C < MOV(C,20,S)";

void MakeRow(Row& row, long ident, std::mt19937& rng) {
  row.ident = ident;
  row.str_ident = static_cast<long>(1 + rng() % 500);
  row.pgp_ident = static_cast<long>(rng() % 50);
  for (int j = 5; j <= 118; ++j) {
    if (kItr[j - 1].type == 'N') row.numbers[j] = static_cast<double>(rng() % 100000) / 1000.0;
  }
  row.entry_key = Key25(rng);
  row.exit_key = Key25(rng);
  row.ls.assign(1, rng() % 2 ? 'L' : 'S');
}

void Fill(DATA4* data, const Row& row) {
  mv::bench::RequireDone(f4assignLong(d4fieldJ(data, 1), row.ident), "f4assignLong");
  mv::bench::RequireDone(f4assignLong(d4fieldJ(data, 2), row.str_ident), "f4assignLong");
  mv::bench::RequireDone(f4assignLong(d4fieldJ(data, 3), row.pgp_ident), "f4assignLong");
  for (int j = 5; j <= 118; ++j) {
    if (kItr[j - 1].type == 'N')
      mv::bench::RequireDone(f4assignDouble(d4fieldJ(data, j), row.numbers[j]), "f4assignDouble");
  }
  mv::bench::RequireDone(f4assign(d4fieldJ(data, 67), row.entry_key.c_str()), "f4assign");
  mv::bench::RequireDone(f4assign(d4fieldJ(data, 68), row.exit_key.c_str()), "f4assign");
  mv::bench::RequireDone(f4assign(d4fieldJ(data, 87), row.ls.c_str()), "f4assign");
  mv::bench::RequireDone(f4memoAssign(d4fieldJ(data, 65), kEntryMemo), "f4memoAssign");
  mv::bench::RequireDone(f4memoAssign(d4fieldJ(data, 66), kExitMemo), "f4memoAssign");
}

struct SeekTimes {
  Spent key, key1, key2;  // microseconds per seek
};

// Exact seeks on every tag for the keys of the same 20,000 random existing records (read once
// before, so that every tag's seeks read records the system already holds in memory). Each tag
// is sought once for every key before the timed seeks: the figure is the steady cost of a seek
// (the descent through the tree and the record read), not the first read of each leaf.
SeekTimes MeasureSeeks(DATA4* data, long rows, std::mt19937& rng) {
  const long seeks = 100000;
  std::vector<double> keys0;
  std::vector<std::string> keys1, keys2;
  d4tagSelect(data, nullptr);
  for (long i = 0; i < 20000; ++i) {
    mv::bench::RequireDone(d4go(data, static_cast<long>(1 + rng() % rows)), "d4go");
    keys0.push_back(f4double(d4fieldJ(data, 1)));
    keys1.push_back(f4str(d4fieldJ(data, 2)));
    keys2.push_back(data->table->CurrentKey(2));
  }
  SeekTimes out;
  long found = 0;
  d4tagSelect(data, d4tag(data, "key"));
  for (double key : keys0) d4seekDouble(data, key);
  auto per_seek = [&](const Stopwatch& watch) {
    const Spent spent = watch.Read();
    return Spent{spent.wall * 1e6 / seeks, spent.cpu * 1e6 / seeks};
  };
  Stopwatch t;
  for (long i = 0; i < seeks; ++i) found += d4seekDouble(data, keys0[static_cast<size_t>(i) % keys0.size()]) == 0;
  out.key = per_seek(t);
  d4tagSelect(data, d4tag(data, "key1"));
  for (const std::string& key : keys1) d4seek(data, key.c_str());
  t = Stopwatch();
  for (long i = 0; i < seeks; ++i) found += d4seek(data, keys1[static_cast<size_t>(i) % keys1.size()].c_str()) == 0;
  out.key1 = per_seek(t);
  d4tagSelect(data, d4tag(data, "key2"));
  for (const std::string& key : keys2) d4seek(data, key.c_str());
  t = Stopwatch();
  for (long i = 0; i < seeks; ++i) found += d4seek(data, keys2[static_cast<size_t>(i) % keys2.size()].c_str()) == 0;
  out.key2 = per_seek(t);
  if (found != 3 * seeks) std::printf("  (only %ld of %ld seeks found their key)\n", found, 3 * seeks);
  d4tagSelect(data, nullptr);
  return out;
}

// The same rows into SQLite: the same columns, the three indexes, one transaction. Leaves the
// database open in `db`.
Spent SqliteAppends(const std::string& path, long rows, sqlite3*& db) {
  db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return {};
  std::string create = "CREATE TABLE itr (", insert = "INSERT INTO itr VALUES (";
  for (size_t i = 0; i < sizeof kItr / sizeof kItr[0]; ++i) {
    const FieldSpec& f = kItr[i];
    if (i) create += ", ";
    create += f.name;
    create += f.type == 'N' ? (f.decimals ? " REAL" : " INTEGER") : " TEXT";
    insert += i ? ", ?" : "?";
  }
  create += ")";
  insert += ")";
  sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr);
  sqlite3_exec(db, "CREATE UNIQUE INDEX key ON itr(ident)", nullptr, nullptr, nullptr);
  sqlite3_exec(db, "CREATE INDEX key1 ON itr(str_ident)", nullptr, nullptr, nullptr);
  sqlite3_exec(db, "CREATE INDEX key2 ON itr(str_ident, pgp_ident, upper(entry_key), upper(exit_key))", nullptr,
               nullptr, nullptr);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, insert.c_str(), -1, &stmt, nullptr);
  std::mt19937 rng(2024);
  Row row;
  const Stopwatch t;
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  for (long i = 1; i <= rows; ++i) {
    MakeRow(row, i, rng);
    sqlite3_bind_int64(stmt, 1, row.ident);
    sqlite3_bind_int64(stmt, 2, row.str_ident);
    sqlite3_bind_int64(stmt, 3, row.pgp_ident);
    for (int j = 5; j <= 118; ++j) {
      if (kItr[j - 1].type == 'N') sqlite3_bind_double(stmt, j, row.numbers[j]);
    }
    sqlite3_bind_text(stmt, 65, kEntryMemo, -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt, 66, kExitMemo, -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt, 67, row.entry_key.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt, 68, row.exit_key.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt, 87, row.ls.c_str(), -1, SQLITE_STATIC);
    if (sqlite3_step(stmt) != SQLITE_DONE) {
      std::printf("sqlite insert %ld failed: %s\n", i, sqlite3_errmsg(db));
      break;
    }
    sqlite3_reset(stmt);
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  const Spent spent = t.Read();
  sqlite3_finalize(stmt);
  return spent;
}

// SQLite's exact seeks through the same three indexes, for the keys of 20,000 random rows: each
// query asks for the first row's number only, which the index holds, so that like the engine's
// seek it reads no row. The page cache is made large enough for the whole database first, and
// every key is sought once before the timed seeks, so that the figure is the steady cost of a
// search through pages in memory, as the engine's is through its decoded nodes. The seeks run in
// one read transaction, so that SQLite takes its file locks once, not per query.
SeekTimes SqliteSeeks(sqlite3* db, long rows, std::mt19937& rng) {
  SeekTimes out;
  if (!db) return out;
  sqlite3_exec(db, "PRAGMA cache_size = -4000000", nullptr, nullptr, nullptr);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  struct Keys {
    sqlite3_int64 ident, str_ident, pgp_ident;
    std::string entry, exit;
  };
  std::vector<Keys> keys;
  sqlite3_stmt* read = nullptr;
  sqlite3_prepare_v2(db, "SELECT ident, str_ident, pgp_ident, upper(entry_key), upper(exit_key) FROM itr "
                     "WHERE rowid = ?", -1, &read, nullptr);
  for (long i = 0; i < 20000; ++i) {
    sqlite3_bind_int64(read, 1, static_cast<sqlite3_int64>(1 + rng() % rows));
    if (sqlite3_step(read) == SQLITE_ROW) {
      keys.push_back({sqlite3_column_int64(read, 0), sqlite3_column_int64(read, 1), sqlite3_column_int64(read, 2),
                      reinterpret_cast<const char*>(sqlite3_column_text(read, 3)),
                      reinterpret_cast<const char*>(sqlite3_column_text(read, 4))});
    }
    sqlite3_reset(read);
  }
  sqlite3_finalize(read);
  if (keys.empty()) {
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    return out;
  }
  const char* queries[3] = {
      "SELECT rowid FROM itr WHERE ident = ?1",
      "SELECT rowid FROM itr WHERE str_ident = ?2 LIMIT 1",
      "SELECT rowid FROM itr WHERE str_ident = ?2 AND pgp_ident = ?3 AND upper(entry_key) = ?4 AND "
      "upper(exit_key) = ?5 LIMIT 1"};
  Spent* figures[3] = {&out.key, &out.key1, &out.key2};
  const long seeks = 100000;
  long found = 0;
  for (int q = 0; q < 3; ++q) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, queries[q], -1, &stmt, nullptr);
    auto seek = [&](const Keys& k) {
      sqlite3_bind_int64(stmt, 1, k.ident);
      sqlite3_bind_int64(stmt, 2, k.str_ident);
      sqlite3_bind_int64(stmt, 3, k.pgp_ident);
      sqlite3_bind_text(stmt, 4, k.entry.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(stmt, 5, k.exit.c_str(), -1, SQLITE_STATIC);
      const bool hit = sqlite3_step(stmt) == SQLITE_ROW;
      sqlite3_reset(stmt);
      return hit;
    };
    for (const Keys& k : keys) seek(k);
    const Stopwatch t;
    for (long i = 0; i < seeks; ++i) found += seek(keys[static_cast<size_t>(i) % keys.size()]);
    const Spent spent = t.Read();
    *figures[q] = Spent{spent.wall * 1e6 / seeks, spent.cpu * 1e6 / seeks};
    sqlite3_finalize(stmt);
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  if (found != 3 * seeks) std::printf("  (SQLite: only %ld of %ld seeks found their key)\n", found, 3 * seeks);
  return out;
}

struct SqliteFigures {
  Spent appends;
  SeekTimes full, small;
};

// SQLite's appends and seeks, in a child process started before the engine allocates anything:
// run in this process after the engine, SQLite's figure moved by up to a third with the heap and
// the memory the engine's run had left behind, so that the ratio depended on the engine's build.
SqliteFigures SqliteApart(const std::string& folder, long rows, long small) {
  SqliteFigures out;
  int fds[2];
  if (pipe(fds) != 0) return out;
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    sqlite3* db = nullptr;
    out.appends = SqliteAppends(folder + "/itr.sqlite", rows, db);
    std::mt19937 rng(99);
    out.full = SqliteSeeks(db, rows, rng);
    sqlite3_close(db);
    std::filesystem::remove(folder + "/itr.sqlite");
    // The same seeks on a database of the first `small` rows alone.
    SqliteAppends(folder + "/itr-small.sqlite", small, db);
    out.small = SqliteSeeks(db, small, rng);
    sqlite3_close(db);
    std::filesystem::remove(folder + "/itr-small.sqlite");
    const bool sent = write(fds[1], &out, sizeof out) == static_cast<ssize_t>(sizeof out);
    _exit(sent ? 0 : 1);
  }
  close(fds[1]);
  if (child > 0) {
    if (read(fds[0], &out, sizeof out) != static_cast<ssize_t>(sizeof out)) out = SqliteFigures{};
    waitpid(child, nullptr, 0);
  }
  close(fds[0]);
  return out;
}

// The record bytes of the engine's data file written again with one fwrite per record.
Spent RawFwrite(const std::string& dbf, const std::string& out_path, long& count) {
  FILE* in = std::fopen(dbf.c_str(), "rb");
  FILE* out = std::fopen(out_path.c_str(), "wb");
  count = 0;
  if (!in || !out) return {};
  unsigned char head[12];
  if (std::fread(head, 1, sizeof head, in) != sizeof head) return {};
  count = head[4] | (head[5] << 8) | (head[6] << 16) | (static_cast<long>(head[7]) << 24);
  const long header = head[8] | (head[9] << 8), length = head[10] | (head[11] << 8);
  std::fseek(in, header, SEEK_SET);
  const long chunk = 10000;
  std::vector<char> records(static_cast<size_t>(chunk * length));
  Spent spent;
  auto add = [&spent](const Stopwatch& t) {
    const Spent part = t.Read();
    spent.wall += part.wall;
    spent.cpu += part.cpu;
  };
  for (long done = 0; done < count; done += chunk) {
    const long n = std::min(chunk, count - done);
    if (std::fread(records.data(), static_cast<size_t>(length), static_cast<size_t>(n), in) != static_cast<size_t>(n)) break;
    const Stopwatch t;
    for (long r = 0; r < n; ++r) std::fwrite(records.data() + r * length, static_cast<size_t>(length), 1, out);
    add(t);
  }
  const Stopwatch t;
  std::fclose(out);
  add(t);
  std::fclose(in);
  return spent;
}

// RebuildTable on the catalogue's results table of `rows` rows, in rows per second.
double RebuildRate(const std::string& folder, long rows) {
  setenv("XDG_DATA_HOME", (folder + "/xdg").c_str(), 1);
  mv::ResetBaseDataFolderForTesting();
  mv::StartTableEngine();
  mv::TableHandle handle;
  mv::bench::RequireDone(mv::SetTableDirectory(&handle, folder + "/rebuild"), "SetTableDirectory");
  std::string path;
  mv::bench::RequireDone(mv::BuildTablePath(&handle, mv::TABLE_ITR, &path), "BuildTablePath");
  if (mv::CreateCatalogueTable(path, mv::TABLE_ITR) != 0) return 0;
  CODE4& code = mv::TableEngineContext();
  DATA4* data = d4open(&code, path.c_str());
  if (!data) return 0;
  std::mt19937 rng(7);
  for (long i = 1; i <= rows; ++i) {
    mv::bench::RequireDone(d4appendStart(data, 0), "d4appendStart");
    for (int j = 1; j <= d4numFields(data); ++j) {
      FIELD4* f = d4fieldJ(data, j);
      if (j == 1)
        mv::bench::RequireDone(f4assignLong(f, i), "f4assignLong");
      else if (f4type(f) == 'N')
        mv::bench::RequireDone(f4assignDouble(f, static_cast<double>(rng() % 1000)), "f4assignDouble");
      else if (f4type(f) == 'M')
        mv::bench::RequireDone(f4memoAssign(f, "CROSS(MOV(C,10,S),MOV(C,50,S))"), "f4memoAssign");
      else
        mv::bench::RequireDone(f4assign(f, Key25(rng).c_str()), "f4assign");
    }
    mv::bench::RequireDone(d4append(data), "d4append");
  }
  mv::bench::RequireDone(d4close(data), "d4close");
  mv::DatabaseLockGuard lock;
  const auto t = Clock::now();
  const int rc = mv::RebuildTable(&handle, mv::TABLE_ITR);
  const double seconds = Seconds(t);
  if (rc != 0 || mv::CountRecords(&handle, mv::TABLE_ITR) != rows) std::printf("rebuild failed\n");
  return static_cast<double>(rows) / seconds;
}

// Nanoseconds of one read in a chain of dependent reads at random places of `bytes` of memory
// (each read gives the place of the next, as a descent's node gives its child): the floor of
// a seek that must reach memory outside the processor's caches a given number of times.
double DependentReadNs(size_t bytes) {
  const size_t slots = bytes / 64;  // one read per cache line
  std::vector<uint64_t> next(slots * 8);
  std::vector<uint32_t> order(slots);
  for (size_t i = 0; i < slots; ++i) order[i] = static_cast<uint32_t>(i);
  std::mt19937 rng(3);
  std::shuffle(order.begin(), order.end(), rng);
  for (size_t i = 0; i < slots; ++i) next[order[i] * 8] = order[(i + 1) % slots] * 8;
  const long reads = 4000000;
  uint64_t at = 0;
  const auto t = Clock::now();
  for (long i = 0; i < reads; ++i) at = next[at];
  const double ns = Seconds(t) * 1e9 / reads;
  return at == 1 ? -ns : ns;  // keeps the chain from being optimised away
}

}  // namespace

int main(int argc, char** argv) {
  const long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
  std::string folder;
  bool made = false;
  if (argc > 2) {
    folder = argv[2];
  } else {
    char tmpl[] = "/tmp/bench_xbase_XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    folder = tmpl;
    made = true;
  }
  const std::string path = folder + "/itr.dbf";
  std::vector<FIELD4INFO> fields;
  for (const FieldSpec& f : kItr)
    fields.push_back({f.name, f.type, static_cast<unsigned short>(f.width),
                      static_cast<unsigned short>(f.decimals), 0});
  fields.push_back({nullptr, 0, 0, 0, 0});
  const TAG4INFO tags[] = {
      {"key", "ident", ".NOT. DELETED()", 20, 0},
      {"key1", "str_ident", ".NOT. DELETED()", 0, 0},
      {"key2", "STR(str_ident, 9, 0) + STR(pgp_ident, 9, 0) + UPPER(entry_key) + UPPER(exit_key)",
       ".NOT. DELETED()", 0, 0},
      {nullptr, nullptr, nullptr, 0, 0}};

  const SqliteFigures sqlite_figures = SqliteApart(folder, rows, std::min(rows, 10000L));

  CODE4 code;
  mv::bench::RequireDone(code4initLow(&code, nullptr, 6502, 1615, 0), "code4initLow");
  DATA4* data = d4create(&code, path.c_str(), fields.data(), tags);
  if (!data) {
    std::printf("cannot create %s: %d\n", path.c_str(), code.errorCode);
    return 1;
  }
  std::mt19937 rng(2024), seek_rng(99);
  const std::string load_before = LoadAverage();
  std::printf("results-table shape: 118 fields, 3 tags, 4 memo fields (2 filled), %ld rows\n", rows);
  std::printf("%12s %14s %14s\n", "rows", "appends/s", "(this block)");
  const long block = rows >= 10 ? rows / 10 : 1;
  const long small = std::min(rows, 10000L);
  double appending = 0;
  double appending_cpu = -CpuNow();  // the append loop's CPU time, the seeks at `small` left out
  SeekTimes at_small;
  Row row;
  double block_time = 0;
  for (long i = 1; i <= rows; ++i) {
    const auto t = Clock::now();
    MakeRow(row, i, rng);
    mv::bench::RequireDone(d4appendStart(data, 0), "d4appendStart");
    Fill(data, row);
    if (d4append(data) != 0) {
      std::printf("append %ld failed: %d\n", i, code.errorCode);
      return 1;
    }
    const double spent = Seconds(t);
    appending += spent;
    block_time += spent;
    if (i == small) {
      const double before = CpuNow();
      at_small = MeasureSeeks(data, small, seek_rng);
      appending_cpu -= CpuNow() - before;
    }
    if (i % block == 0) {
      std::printf("%12ld %14.0f %14.0f\n", i, static_cast<double>(i) / appending,
                  static_cast<double>(block) / block_time);
      std::fflush(stdout);
      block_time = 0;
    }
  }
  appending_cpu += CpuNow();
  if (d4flush(data) != 0) std::printf("flush failed: %d\n", code.errorCode);
  const Spent ours{appending, appending_cpu};
  const SeekTimes at_full = MeasureSeeks(data, rows, seek_rng);

  const long updates = 100000;
  auto t = Clock::now();
  for (long i = 0; i < updates; ++i) {
    mv::bench::RequireDone(d4go(data, static_cast<long>(1 + rng() % rows)), "d4go");
    mv::bench::RequireDone(f4assignLong(d4fieldJ(data, 2), static_cast<long>(1 + rng() % 500)),
                           "f4assignLong");  // moves key1 and key2
    mv::bench::RequireDone(f4assign(d4fieldJ(data, 67), Key25(rng).c_str()), "f4assign");
  }
  mv::bench::RequireDone(d4flush(data), "d4flush");
  const double update_rate = static_cast<double>(updates) / Seconds(t);

  d4tagSelect(data, d4tag(data, "key2"));
  t = Clock::now();
  long walked = 0;
  for (int rc = d4top(data); rc == 0; rc = d4skip(data, 1)) ++walked;
  const double walk = Seconds(t);
  const double peak_mb = PeakResidentMb();  // the engine's table with its node cache, before SQLite
  mv::bench::RequireDone(d4close(data), "d4close");
  // Closed: an open data file is longer by the room reserved ahead of its appends.
  const double dbf_mb = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
  const double cdx_mb = static_cast<double>(std::filesystem::file_size(folder + "/itr.cdx")) / 1e6;
  const double fpt_mb = static_cast<double>(std::filesystem::file_size(folder + "/itr.fpt")) / 1e6;
  mv::bench::RequireDone(code4initUndo(&code), "code4initUndo");

  long fwritten = 0;
  const Spent fwrite_spent = RawFwrite(path, folder + "/raw.bin", fwritten);
  std::filesystem::remove(folder + "/raw.bin");
  const Spent& sqlite_spent = sqlite_figures.appends;
  const SeekTimes& sqlite_full = sqlite_figures.full;
  const SeekTimes& sqlite_small = sqlite_figures.small;

  // Rows per wall-clock second and per CPU second, and the engine's figures as a multiple.
  auto rate_line = [&](const char* what, const Spent& spent, long count) {
    const double wall = static_cast<double>(count) / spent.wall, cpu = static_cast<double>(count) / spent.cpu;
    const double ours_wall = static_cast<double>(rows) / ours.wall, ours_cpu = static_cast<double>(rows) / ours.cpu;
    std::printf("  %-31s %12.0f %12.0f", what, wall, cpu);
    if (&spent != &ours) std::printf("  (engine %.2fx, %.2fx)", ours_wall / wall, ours_cpu / cpu);
    std::printf("\n");
  };
  std::printf("\nappends at %ld rows:              %12s %12s\n", rows, "rows/s", "rows/cpu-s");
  rate_line("this engine:", ours, rows);
  rate_line("SQLite, one transaction:", sqlite_spent, rows);
  rate_line("fwrite of the record bytes:", fwrite_spent, fwritten);
  std::printf("exact seek, microseconds:  %10s %10s %10s   (CPU: %6s %6s %6s)\n", "key", "key1", "key2", "key",
              "key1", "key2");
  auto seek_line = [](const char* what, long count, const SeekTimes& s) {
    std::printf("  %s %7ld rows:          %10.2f %10.2f %10.2f   (     %6.2f %6.2f %6.2f)\n", what, count, s.key.wall,
                s.key1.wall, s.key2.wall, s.key.cpu, s.key1.cpu, s.key2.cpu);
  };
  seek_line("at", small, at_small);
  seek_line("at", rows, at_full);
  auto ratio_line = [](const SeekTimes& full, const SeekTimes& part) {
    std::printf("  ratio:                   %10.2f %10.2f %10.2f   (     %6.2f %6.2f %6.2f)\n",
                full.key.wall / part.key.wall, full.key1.wall / part.key1.wall, full.key2.wall / part.key2.wall,
                full.key.cpu / part.key.cpu, full.key1.cpu / part.key1.cpu, full.key2.cpu / part.key2.cpu);
  };
  ratio_line(at_full, at_small);
  std::printf("SQLite's, pages in memory:\n");
  seek_line("at", small, sqlite_small);
  seek_line("at", rows, sqlite_full);
  ratio_line(sqlite_full, sqlite_small);
  std::printf("updates moving two keys:         %10.0f /s\n", update_rate);
  std::printf("full walk in key2 order:         %10.2f s (%ld rows, %.0f rows/s)\n", walk, walked,
              static_cast<double>(walked) / walk);
  std::printf("files: dbf %.0f MB, cdx %.0f MB, fpt %.0f MB; peak resident memory %.0f MB\n", dbf_mb, cdx_mb,
              fpt_mb, peak_mb);

  std::printf("one dependent random read:  %.0f ns over 1 MB, %.0f ns over 256 MB (the memory a million-row\n"
              "  index holds decoded; a seek that misses the caches k times costs at least k of these)\n",
              DependentReadNs(size_t{1} << 20), DependentReadNs(size_t{256} << 20));
  const long rebuild_rows = std::min(rows, 100000L);
  std::printf("RebuildTable of a %ld-row results table: %.0f rows/s\n", rebuild_rows,
              RebuildRate(folder, rebuild_rows));
  std::printf("load average before: %s, after: %s\n", load_before.c_str(), LoadAverage().c_str());
  if (made) std::filesystem::remove_all(folder);
  return walked == rows ? 0 : 1;
}
