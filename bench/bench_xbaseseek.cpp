// links: mv_db
// Exact seeks on the index file alone, for the three tags of the results table ("key": a
// numeric ident in ascending order, "key1": a numeric str_ident that repeats, "key2": 68-byte
// text keys), at 10,000 entries per tag (nodes still dirty, as while rows are appended) and at
// the full count (after a flush). Each figure is the steady cost of one seek over the keys of
// 20,000 random entries, each sought once before the timed seeks: the least and the median over
// the repeats (the tags in turns), and the cost at the full count over the cost at 10,000 as
// the least and the median of the repeats' ratios (repeat i at the full count over repeat i at
// 10,000), with the load at the start and the end. A fast way to follow the cost of a seek
// without the table around it (bench_xbase gives the figures beside their references).
// With a tag number (0, 1, 2) as third argument the seeks of that tag run thirty times more at
// the full count, for a profiler.
//   bench_xbaseseek [rows, default 1000000] [repeats, default 3] [tag to profile]
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "Interleaved.h"
#include "SyntheticPrices.h"
#include "db/xbase/Errors.h"
#include "db/xbase/Expression.h"
#include "db/xbase/IndexFile.h"

using namespace mv::xbase;

namespace {

using Clock = std::chrono::steady_clock;

std::string Key25(std::mt19937& rng) {
  static const char* words[] = {"CROSS", "ABOVE", "BELOW", "RSI", "MACD", "MA", "VOLUME", "BREAK"};
  std::string s = words[rng() % 8];
  s += '(';
  s += std::to_string(rng() % 200);
  s += ')';
  s.resize(25, ' ');
  return s;
}

std::string Str9(long v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%9ld", v);
  return buf;
}

struct Keys {
  std::vector<std::string> tag[3];
};

void MakeRow(long ident, std::mt19937& rng, std::string out[3]) {
  const long str_ident = static_cast<long>(1 + rng() % 500);
  const long pgp_ident = static_cast<long>(rng() % 50);
  out[0] = EncodeNumericKey(static_cast<double>(ident));
  out[1] = EncodeNumericKey(static_cast<double>(str_ident));
  out[2] = Str9(str_ident);
  out[2] += Str9(pgp_ident);
  out[2] += Key25(rng);
  out[2] += Key25(rng);
}

double SeekUs(IndexFile& index, int tag, const std::vector<std::string>& keys) {
  IndexFile::Cursor c;
  long found = 0;
  for (const std::string& k : keys) found += index.Seek(tag, k, c) == kDone;
  const long seeks = 100000;
  const auto t = Clock::now();
  for (long i = 0; i < seeks; ++i)
    found += index.Seek(tag, keys[static_cast<size_t>(i) % keys.size()], c) == kDone && c.key == keys[static_cast<size_t>(i) % keys.size()];
  const double us = std::chrono::duration<double>(Clock::now() - t).count() * 1e6 / seeks;
  if (found != seeks + static_cast<long>(keys.size())) std::printf("  (tag %d: %ld found)\n", tag, found);
  return us;
}

const char* const kTagNames[3] = {"key", "key1", "key2"};

// Microseconds per seek of each tag, one figure per repeat.
using SeekCosts = std::array<std::vector<double>, 3>;

SeekCosts Measure(IndexFile& index, const std::vector<std::string> rows[3], long count, std::mt19937& rng,
                  int repeats) {
  std::vector<std::string> keys[3];
  for (int i = 0; i < 20000; ++i) {
    const size_t r = rng() % static_cast<size_t>(count);
    for (int t = 0; t < 3; ++t) keys[t].push_back(rows[t][r]);
  }
  SeekCosts us;
  for (int r = 0; r < repeats; ++r) {
    for (int t = 0; t < 3; ++t) us[static_cast<size_t>(t)].push_back(SeekUs(index, t, keys[t]));
  }
  std::printf("%8ld rows: us per seek, min/median of %d:", count, repeats);
  for (size_t t = 0; t < 3; ++t) {
    const mv::bench::Spread s = mv::bench::SpreadOf(us[t]);
    std::printf("  %s %.3f/%.3f", kTagNames[t], s.min, s.median);
  }
  std::printf("\n");
  std::fflush(stdout);
  return us;
}

}  // namespace

int main(int argc, char** argv) {
  const long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  char tmpl[] = "/tmp/bench_xbaseseek_XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string folder = tmpl;
  IndexFile index;
  std::vector<TagSpec> specs(3);
  specs[0] = {"KEY", "ident", "", true, false, 8, true};
  specs[1] = {"KEY1", "str_ident", "", false, false, 8, true};
  specs[2] = {"KEY2", "key2", "", false, false, 68, false};
  if (index.Create(folder + "/itr.cdx", specs) != kDone) return 1;
  index.SetNumeric(0, true);
  index.SetNumeric(1, true);
  std::mt19937 rng(2024), seek_rng(99);
  std::vector<std::string> all[3];
  const long small = std::min(rows, 10000L);
  std::printf("%s\n", mv::bench::LoadText().c_str());
  SeekCosts smallCosts;
  std::string row[3];
  const auto start = Clock::now();
  for (long i = 1; i <= rows; ++i) {
    MakeRow(i, rng, row);
    for (int t = 0; t < 3; ++t) {
      if (index.Insert(t, row[t], static_cast<uint32_t>(i)) != kDone) {
        std::printf("insert %ld failed\n", i);
        return 1;
      }
      all[t].push_back(row[t]);
    }
    if (i == small) smallCosts = Measure(index, all, small, seek_rng, repeats);
  }
  const double insert_s = std::chrono::duration<double>(Clock::now() - start).count();
  mv::bench::RequireDone(index.EndChange(), "EndChange");
  std::printf("inserts: %.0f rows/s (three tags each)\n", static_cast<double>(rows) / insert_s);
  const SeekCosts fullCosts = Measure(index, all, rows, seek_rng, repeats);
  std::printf("%ld rows over %ld rows, min/median of the repeats' ratios:", rows, small);
  for (size_t t = 0; t < 3; ++t) {
    std::vector<double> ratios;
    for (size_t r = 0; r < fullCosts[t].size(); ++r) ratios.push_back(fullCosts[t][r] / smallCosts[t][r]);
    const mv::bench::Spread s = mv::bench::SpreadOf(ratios);
    std::printf("  %s x%.2f/x%.2f", kTagNames[t], s.min, s.median);
  }
  std::printf("\n%s\n", mv::bench::LoadText().c_str());
  const int profiled = argc > 3 ? std::atoi(argv[3]) : -1;
  if (profiled >= 0 && profiled < 3) {
    std::vector<std::string> keys;
    for (int i = 0; i < 20000; ++i) keys.push_back(all[profiled][seek_rng() % static_cast<size_t>(rows)]);
    for (int r = 0; r < 30; ++r) SeekUs(index, profiled, keys);
  }
  index.Close();
  std::filesystem::remove_all(folder);
  return 0;
}
