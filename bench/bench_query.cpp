// links: mv_xbase
// A selective query on a large results-like table, walked through a relation twice: once with
// the table's tags (the query's "str_ident = n" is the key of tag key1) and once with the
// table opened without its index (every record is read). Prints the times.
//   bench_query [rows, default 1000000]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <filesystem>
#include <string>

#include "db/xbase/Engine.h"
#include "db/xbase/Relate.h"
#include "SyntheticPrices.h"

using namespace mv::xbase;

namespace {

// Returns the wall seconds elapsed on the steady clock since `since`, so each timing is unaffected
// by changes to the system clock.
double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The outcome of one walk: rows counted, seconds taken, and the relation's statistics, which
// supply the records read and the chosen plan for the printout.
struct Walked {
  long matches = 0;
  double seconds = 0;
  RelateStats stats;
};

// The timer covers building the relation, setting its query and sort, and the whole walk; the
// statistics are read after the timer stops, so they add nothing to the time. An empty sort string
// asks for no ordering.
Walked RunQuery(DATA4* data, const char* query, const char* sort) {
  auto start = std::chrono::steady_clock::now();
  Walked w;
  RELATE4* r = relate4init(data);
  relate4type(r, 108);
  // Because of short-circuiting, a rejected query means the sort is never set; either failure ends
  // the process and leaves the temporary folder behind.
  if (relate4querySet(r, query) != 0 || relate4sortSet(r, sort) != 0) {
    std::fprintf(stderr, "query refused: %s\n", relate4errorText(r).c_str());
    std::exit(1);
  }
  // Counts one match per record reached; the walk ends at the first nonzero return, so a query
  // that matches nothing gives 0.
  for (int rc = relate4top(r); rc == 0; rc = relate4skip(r, 1)) ++w.matches;
  w.seconds = Seconds(start);
  w.stats = relate4stats(r);
  relate4free(r, 0);
  return w;
}

// Any plan value not listed, including none chosen, prints as "none".
const char* PlanName(RelatePlan p) {
  switch (p) {
    case RelatePlan::ScanRecords: return "scan";
    case RelatePlan::WalkTag: return "tag walk";
    case RelatePlan::CollectFromTag: return "tag range";
    case RelatePlan::CollectFromScan: return "scan + sort";
    default: return "none";
  }
}

}  // namespace

int main(int argc, char** argv) {
  // atol returns 0 for non-numeric text, so bad, zero or negative arguments fall back to the
  // default on the next line.
  long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
  if (rows < 1) rows = 1000000;
  const long setups = 10000;  // str_ident: this many setups in each of three bands
  char pattern[] = "/tmp/mv_bench_query_XXXXXX";
  // mkdtemp rewrites the Xs in `pattern` in place, so `dir` names the folder that was actually
  // created.
  if (!mkdtemp(pattern)) return 1;
  std::filesystem::path dir(pattern);
  std::string path = (dir / "itr.dbf").string();

  CODE4 code;
  mv::bench::RequireDone(code4initLow(&code, nullptr, 6502, 1615, 0), "code4initLow");
  const FIELD4INFO fields[] = {{"IDENT", 'N', 9, 0, 0},     {"STR_IDENT", 'N', 9, 0, 0},
                               {"PGP_IDENT", 'N', 9, 0, 0}, {"LS", 'C', 1, 0, 0},
                               {"RAW_APR", 'N', 12, 6, 0},  {nullptr, 0, 0, 0, 0}};
  const TAG4INFO tags[] = {{"key", "ident", ".NOT. DELETED()", 20, 0},
                           {"key1", "str_ident", ".NOT. DELETED()", 0, 0},
                           {nullptr, nullptr, nullptr, 0, 0}};
  // The build time printed below covers the create, every append and the close.
  auto start = std::chrono::steady_clock::now();
  DATA4* data = d4create(&code, path.c_str(), fields, tags);
  if (!data) {
    std::fprintf(stderr, "create failed: %d\n", code.errorCode);
    return 1;
  }
  FIELD4* ident = d4field(data, "IDENT");
  FIELD4* strIdent = d4field(data, "STR_IDENT");
  FIELD4* pgp = d4field(data, "PGP_IDENT");
  FIELD4* ls = d4field(data, "LS");
  FIELD4* apr = d4field(data, "RAW_APR");
  for (long i = 1; i <= rows; ++i) {
    // Each row is started, has its fields assigned, and only then is appended.
    mv::bench::RequireDone(d4appendStart(data, 0), "d4appendStart");
    mv::bench::RequireDone(f4assignLong(ident, i), "f4assignLong");
    // Spreads rows over three bands by i % 3. For example, i = 1 gives 7919 + 1000000 = 1007919
    // and i = 3 gives 23757 % 10000 = 3757, so each band holds at most 10000 distinct values.
    mv::bench::RequireDone(f4assignLong(strIdent, (i * 7919) % setups + 1000000 * (i % 3)), "f4assignLong");
    mv::bench::RequireDone(f4assignLong(pgp, i % 37), "f4assignLong");
    // Every fifth row is "S" (e.g. i = 5) and the rest are "L".
    mv::bench::RequireDone(f4assign(ls, i % 5 ? "L" : "S"), "f4assign");
    // Values cycle from 0.0 to 99.9, so `raw_apr < 50` keeps about half of the rows.
    mv::bench::RequireDone(f4assignDouble(apr, static_cast<double>(i % 1000) / 10.0), "f4assignDouble");
    if (d4append(data) != 0) {
      std::fprintf(stderr, "append %ld failed\n", i);
      return 1;
    }
  }
  // Closing flushes the table and its tags before each query reopens the file.
  mv::bench::RequireDone(d4close(data), "d4close");
  std::printf("table of %ld rows with 2 tags built in %.2f s\n", rows, Seconds(start));

  // A listing's filter on one setup, and on a OneClick setup with its dynamic systems and
  // archives (str_ident in three bands: one tag range each).
  const char* queries[] = {
      ".NOT. DELETED() .AND. str_ident = 4242 .AND. (ls = 'L' .OR. ls = ' ') ",
      ".NOT. DELETED() .AND. (str_ident = 4242 .OR. str_ident = 1004242 .OR. "
      "str_ident = 2004242 ) .AND. raw_apr < 50 ",
  };
  // STR gives fixed-width text, so the concatenated key orders rows by pgp_ident and then by
  // ident.
  const char* sort = "STR(pgp_ident, 9, 0) + STR(ident, 9, 0)";
  bool agree = true;
  for (const char* query : queries) {
    data = d4open(&code, path.c_str());
    // Both tag runs share one open handle; the second walk also has to order its matches.
    Walked withTag = RunQuery(data, query, "");
    Walked sorted = RunQuery(data, query, sort);
    mv::bench::RequireDone(d4close(data), "d4close");
    code.autoOpen = 0;  // open without the index: no tag can serve the query
    data = d4open(&code, path.c_str());
    Walked without = RunQuery(data, query, "");
    mv::bench::RequireDone(d4close(data), "d4close");
    // Restored so the next query's first open loads the tags again.
    code.autoOpen = 1;
    std::printf("query: %s\n", query);
    const std::pair<const char*, const Walked*> lines[] = {
        {"with the tag   ", &withTag}, {"and sorted     ", &sorted}, {"without the tag", &without}};
    for (const auto& [label, w] : lines) {
      std::printf("  %s : %9.3f ms, %ld matches, %llu records read (%s)\n", label,
                  w->seconds * 1000, w->matches,
                  static_cast<unsigned long long>(w->stats.records_read), PlanName(w->stats.plan));
    }
    // Exits with 1 if, for any query, the three walks disagree on the match count.
    agree = agree && withTag.matches == without.matches && sorted.matches == without.matches;
  }
  mv::bench::RequireDone(code4initUndo(&code), "code4initUndo");
  std::filesystem::remove_all(dir);
  return agree ? 0 : 1;
}
