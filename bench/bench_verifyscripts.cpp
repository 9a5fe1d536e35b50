// links: mv_shell
// A whole Verify Scripts run over 2,000 strategies, 2,000 trading rules and 100,000 results of
// the current Results Database (counts can be given). One formula in fifty uses a sector that
// the securities database no longer has: the first is corrected by a scripted answer, the
// rest by the run's correction list, and every changed row is written back. Prints the
// formulas checked per second.
//   bench_verifyscripts [strategies rules results]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/AppState.h"
#include "core/Folders.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/ResultsRecords.h"
#include "db/SecuritiesRecords.h"
#include "db/SystemRecords.h"
#include "db/TableEngine.h"
#include "db/TableOpen.h"
#include "prices/SectorDataTables.h"
#include "shell/VerifyScripts.h"
#include "SyntheticPrices.h"

namespace {

using namespace mv;
using Clock = std::chrono::steady_clock;

// Answers each sector question by accepting "Tech Leaders" as the replacement, and returns IDOK
// only when that acceptance passes; symbol and text questions are always cancelled.
class Answerer : public CorrectionAnswerer {
 public:
  // Counts every sector question the run asks; printed at the end as the question(s) figure.
  int questions = 0;
  int SectorCorrection(CorrectionRequest& request) override {
    ++questions;
    return AcceptSectorCorrection(request, "Tech Leaders").Passed() ? IDOK : IDCANCEL;
  }
  int SymbolCorrection(CorrectionRequest&) override { return IDCANCEL; }
  int StringCorrection(StringCorrectionRequest&) override { return IDCANCEL; }
};

// Builds the table's path from the handle's folder and the table type, then creates the
// catalogue's table of that type there.
void Create(TableHandle& db, TableType type) {
  std::string path;
  mv::bench::RequireDone(BuildTablePath(&db, type, &path), "BuildTablePath");
  mv::bench::RequireDone(CreateCatalogueTable(path, type), "CreateCatalogueTable");
}

// An entry formula of more than 49 characters (so that the run's cache of short texts does
// not spare its check), the sector one for every fiftieth.
std::string Entry(long i) {
  // Every fiftieth index gets the sector "Old Tech": Entry(50) names it, while Entry(1) gives
  // "close > ref(close, 2) and sector(\"Tech Leaders\", close) > ref(sector(\"Tech Leaders\",
  // close), 2)".
  const std::string sector = i % 50 == 0 ? "Old Tech" : "Tech Leaders";
  return "close > ref(close, " + std::to_string(1 + i % 200) + ") and sector(\"" + sector + "\", close) > ref(sector(\"" +
         sector + "\", close), " + std::to_string(1 + i % 30) + ")";
}
// For example, Exit(7) gives "close < ref(low, 8) or volume > ref(volume, 1) * 3".
std::string Exit(long i) { return "close < ref(low, " + std::to_string(1 + i % 100) + ") or volume > ref(volume, 1) * 3"; }

template <size_t N>
void Put(char (&field)[N], const std::string& text) {
  // Copies at most N-1 characters and ends the field with a terminator, so a longer text is cut
  // rather than overrun; "%s" keeps a '%' in the text from being read as a format.
  std::snprintf(field, N, "%s", text.c_str());
}

template <class Record>
void Append(TableHandle& db, TableType type, Record* record) {
  // The lock covers the open, the append and the write of the fields; the table is opened on the
  // first call only, so one handle stays open across a whole fill loop.
  DatabaseLockGuard lock;
  if (!db.table) mv::bench::RequireDone(OpenTableOnce(&db, type), "OpenTableOnce");
  mv::bench::RequireDone(xbase::d4appendStart(db.table, 0), "d4appendStart");
  // The binder writes the record's fields into the row begun by d4appendStart, before d4append
  // stores it.
  GetTableBinder(type)(&db, BINDER_WRITE, record, nullptr, nullptr);
  mv::bench::RequireDone(xbase::d4append(db.table), "d4append");
}

// Strategies or trading rules (the same fields) of the system database.
template <class Record>
void FillSetups(TableType type, long count, const std::string& prefix, long shift) {
  TableHandle h;
  h.folder = SystemDb.folder;
  auto r = std::make_unique<Record>();
  // The shift moves which formulas a row gets: rules use i + 7, so rule 43 takes Entry(50) and its
  // "Old Tech" sector.
  for (long i = 1; i <= count; ++i) {
    *r = Record{};
    r->ident = static_cast<int32_t>(i);
    Put(r->name, prefix + std::to_string(i));
    Put(r->entry_str, Entry(i + shift));
    Put(r->exit_str, Exit(i + shift));
    Append(h, type, r.get());
  }
  DatabaseLockGuard lock;
  CloseTable(&h);
}

}  // namespace

int main(int argc, char** argv) {
  // Counts are read only when all three are given; with one or two arguments the defaults hold.
  const long strategies = argc > 3 ? std::atol(argv[1]) : 2000;
  const long rules = argc > 3 ? std::atol(argv[2]) : 2000;
  const long results = argc > 3 ? std::atol(argv[3]) : 100000;
  char tmpl[] = "/tmp/bench_verifyscripts_XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::filesystem::path folder = tmpl;
  // The data folder (whose oneclick/ the run walks) inside the temporary folder.
  std::filesystem::create_directories(folder / "program");
  // The redirect file points the data folder at base/ inside the temporary folder.
  std::ofstream(folder / "program" / "redirect.ini") << "[Morvelandium]\nRedirectPath=" << folder.string() << "/base\n";
  SetProgramFolderForTesting((folder / "program").string());
  ResetBaseDataFolderForTesting();
  StartTableEngine();
  InstallTableSectorDataSource();
  mv::bench::RequireDone(SetTableDirectory(&SystemDb, (folder / "system").string()), "SetTableDirectory");
  mv::bench::RequireDone(SetTableDirectory(&SecuritiesDb, (folder / "prices").string()), "SetTableDirectory");
  mv::bench::RequireDone(SetTableDirectory(&ResultsDb, (folder / "results").string()), "SetTableDirectory");
  ResultsPath = folder.string();
  for (TableType t : {TABLE_PGP, TABLE_SYM, TABLE_EXC}) Create(SecuritiesDb, t);
  for (TableType t : {TABLE_CFG, TABLE_PGP, TABLE_STR, TABLE_COM, TABLE_OCS, TABLE_MUL, TABLE_SIG}) Create(SystemDb, t);
  Create(ResultsDb, TABLE_ITR);
  {
    DatabaseLockGuard lock;
    // "Tech Leaders" (11) goes into both databases, but "Old Tech" (12) only into the system
    // database, so the securities database lacks it.
    SectorRecord tech{};
    tech.grp_ident = 11;
    Put(tech.grp_name, "Tech Leaders");
    SectorRecord old{};
    old.grp_ident = 12;
    Put(old.grp_name, "Old Tech");
    if (cbinsert(nullptr, &SecuritiesDb, &tech, nullptr) != 0 || cbinsert(nullptr, &SystemDb, &tech, nullptr) != 0 ||
        cbinsert(nullptr, &SystemDb, &old, nullptr) != 0) {
      // A failed insert ends the run here, leaving the temporary folder in place.
      return 1;
    }
  }
  const auto filled = Clock::now();
  FillSetups<StrategySetup>(TABLE_STR, strategies, "Strategy ", 0);
  FillSetups<TradingRule>(TABLE_COM, rules, "Rule ", 7);
  {
    TableHandle h;
    h.folder = ResultsDb.folder;
    auto r = std::make_unique<CombinationResult>();
    for (long i = 1; i <= results; ++i) {
      *r = CombinationResult{};
      r->ident = static_cast<int32_t>(i);
      // Strategy identifiers cycle through 1 to the strategy count: with 2,000 strategies, row
      // 2,001 points at strategy 2.
      r->str_ident = static_cast<int32_t>(1 + i % strategies);
      // Rows 50, 100, ... get sector 12, while their formulas are shifted by 13 (row 37 takes
      // Entry(50)).
      r->pgp_ident = i % 50 == 0 ? 12 : 11;
      Put(r->entry_string, Entry(i + 13));
      Put(r->exit_string, Exit(i + 13));
      Append(h, TABLE_ITR, r.get());
    }
    DatabaseLockGuard lock;
    CloseTable(&h);
  }
  std::printf("tables filled in %.2f s\n", std::chrono::duration<double>(Clock::now() - filled).count());

  // The item counts are taken after all tables are filled and before the timed run.
  const VerifyScriptsCounts counts = CountVerifyScriptsItems();
  Answerer answerer;
  VerifyScriptsOutcome outcome;
  const auto start = Clock::now();
  const int rc = RunVerifyScripts(&answerer, nullptr, counts, {true, false}, outcome);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // Each strategy, rule and result carries one entry and one exit formula: the defaults give 2 ×
  // 104,000 = 208,000.
  const long formulas = 2 * (strategies + rules + results);
  std::printf("Verify Scripts: %ld strategies, %ld trading rules, %ld results: %s in %.2f s\n", strategies, rules,
              results, rc == 0 ? "complete" : "stopped", seconds);
  std::printf("  %ld formulas, %.0f formulas per second; %d question(s), %d rows written\n", formulas,
              static_cast<double>(formulas) / seconds, answerer.questions, outcome.rowsWritten);
  std::printf("  goal: under 10 s: %s\n", seconds < 10.0 ? "met" : "missed");
  std::filesystem::remove_all(folder);
  // The run's code becomes the exit status, so a stopped run exits non-zero; the temporary folder
  // is removed either way.
  return rc;
}
