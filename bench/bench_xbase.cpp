// links: mv_xbase
// The table engine on a table shaped like the results table (118 fields, four memos, tags
// "key" = ident (unique), "key1" = str_ident, "key2" = STR(str_ident, 9, 0) +
// STR(pgp_ident, 9, 0) + UPPER(entry_key) + UPPER(exit_key)): appends per second up to a
// million rows (per block of rows, to show the cost stays flat), exact seeks per second on
// two tags, updates that move keys, and a full walk in tag order.
//   bench_xbase [rows, default 1000000] [folder, default a new folder under /tmp]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "db/xbase/Engine.h"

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

std::string Key25(std::mt19937& rng) {
  static const char* words[] = {"cross", "above", "below", "rsi", "macd", "ma", "volume", "break"};
  std::string s = words[rng() % 8];
  s += "(" + std::to_string(rng() % 200) + ")";
  return s;
}

void Fill(DATA4* data, long ident, std::mt19937& rng) {
  f4assignLong(d4fieldJ(data, 1), ident);
  f4assignLong(d4fieldJ(data, 2), static_cast<long>(1 + rng() % 500));
  f4assignLong(d4fieldJ(data, 3), static_cast<long>(rng() % 50));
  for (int j = 5; j <= 118; ++j) {
    FIELD4* f = d4fieldJ(data, j);
    if (f4type(f) == 'N') f4assignDouble(f, static_cast<double>(rng() % 100000) / 1000.0);
  }
  f4assign(d4fieldJ(data, 67), Key25(rng).c_str());
  f4assign(d4fieldJ(data, 68), Key25(rng).c_str());
  f4assign(d4fieldJ(data, 87), rng() % 2 ? "L" : "S");
  f4memoAssign(d4fieldJ(data, 65), "CROSS(MOV(C,10,S),MOV(C,50,S))");
  f4memoAssign(d4fieldJ(data, 66), "C < MOV(C,20,S)");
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

  CODE4 code;
  code4initLow(&code, nullptr, 6502, 1615, 0);
  DATA4* data = d4create(&code, path.c_str(), fields.data(), tags);
  if (!data) {
    std::printf("cannot create %s: %d\n", path.c_str(), code.errorCode);
    return 1;
  }
  std::mt19937 rng(2024);
  std::printf("results-table shape: 118 fields, 3 tags, %ld rows\n", rows);
  std::printf("%12s %14s %14s\n", "rows", "appends/s", "(this block)");
  const long block = rows >= 10 ? rows / 10 : 1;
  const auto start = Clock::now();
  auto block_start = start;
  for (long i = 1; i <= rows; ++i) {
    d4appendStart(data, 0);
    Fill(data, i, rng);
    if (d4append(data) != 0) {
      std::printf("append %ld failed: %d\n", i, code.errorCode);
      return 1;
    }
    if (i % block == 0) {
      std::printf("%12ld %14.0f %14.0f\n", i, static_cast<double>(i) / Seconds(start),
                  static_cast<double>(block) / Seconds(block_start));
      std::fflush(stdout);
      block_start = Clock::now();
    }
  }

  const long seeks = 200000;
  d4tagSelect(data, d4tag(data, "key"));
  auto t = Clock::now();
  long found = 0;
  for (long i = 0; i < seeks; ++i) found += d4seekDouble(data, static_cast<double>(1 + rng() % rows)) == 0;
  std::printf("exact seeks on key (ident):      %10.0f /s (%ld of %ld found)\n",
              static_cast<double>(seeks) / Seconds(t), found, seeks);

  // Seeks on the compound key: the keys of random existing records.
  std::vector<std::string> keys;
  d4tagSelect(data, nullptr);
  for (long i = 0; i < 20000; ++i) {
    d4go(data, static_cast<long>(1 + rng() % rows));
    keys.push_back(data->table->CurrentKey(2));
  }
  d4tagSelect(data, d4tag(data, "key2"));
  t = Clock::now();
  found = 0;
  for (long i = 0; i < seeks; ++i) found += d4seek(data, keys[static_cast<size_t>(i) % keys.size()].c_str()) == 0;
  std::printf("exact seeks on key2 (68 bytes):  %10.0f /s (%ld of %ld found)\n",
              static_cast<double>(seeks) / Seconds(t), found, seeks);

  const long updates = 100000;
  d4tagSelect(data, nullptr);
  t = Clock::now();
  for (long i = 0; i < updates; ++i) {
    d4go(data, static_cast<long>(1 + rng() % rows));
    f4assignLong(d4fieldJ(data, 2), static_cast<long>(1 + rng() % 500));  // moves key1 and key2
    f4assign(d4fieldJ(data, 67), Key25(rng).c_str());
  }
  d4flush(data);
  std::printf("updates moving two keys:         %10.0f /s\n", static_cast<double>(updates) / Seconds(t));

  d4tagSelect(data, d4tag(data, "key2"));
  t = Clock::now();
  long walked = 0;
  for (int rc = d4top(data); rc == 0; rc = d4skip(data, 1)) ++walked;
  const double walk = Seconds(t);
  std::printf("full walk in key2 order:         %10.2f s (%ld rows, %.0f rows/s)\n", walk, walked,
              static_cast<double>(walked) / walk);
  std::printf("files: dbf %.0f MB, cdx %.0f MB, fpt %.0f MB\n",
              std::filesystem::file_size(path) / 1e6,
              std::filesystem::file_size(folder + "/itr.cdx") / 1e6,
              std::filesystem::file_size(folder + "/itr.fpt") / 1e6);
  d4close(data);
  code4initUndo(&code);
  if (made) std::filesystem::remove_all(folder);
  return walked == rows ? 0 : 1;
}
