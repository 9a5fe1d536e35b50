// links: mv_run mv_formula mv_prices mv_db mv_core
// The four price-size estimates of the Run Combinations dialog over real tables in a temporary
// folder: 10,000 securities (ten to twenty-five years of data, some starting or ending inside the
// evaluation period, a few indexes and excluded ones) and 100 sectors of 150 to 350 members each,
// overlapping. The dialog runs one estimate on each change of type, setup or sector, so each
// must stay well under 200 ms. Figures: milliseconds per estimate, the bytes it gives and the
// securities it takes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "SyntheticPrices.h"
#include "core/Dates.h"
#include "core/FixedText.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/SecuritiesRecords.h"
#include "db/Settings.h"
#include "db/SignalRecords.h"
#include "db/SystemRecords.h"
#include "db/TableEngine.h"
#include "db/TableRows.h"
#include "prices/SectorSetup.h"
#include "run/PriceMemoryEstimate.h"

namespace {

constexpr int kSecurities = 10000;
constexpr int kSectors = 100;
constexpr int32_t kMultiSystem = 1;
constexpr int32_t kOneClick = 1;

// Builds the table's file path inside the database's directory first, then creates the empty
// catalogue table at that path.
void CreateTable(mv::TableHandle& db, mv::TableType type) {
  std::string path;
  mv::bench::RequireDone(mv::BuildTablePath(&db, type, &path), "BuildTablePath");
  mv::bench::RequireDone(mv::CreateCatalogueTable(path, type), "CreateCatalogueTable");
}

// Each row opens its own local handle on the given database, so rows can go to the securities or
// the system tables alike.
template <class Record>
void Insert(mv::TableHandle& db, Record& record) {
  mv::LocalTableHandle local(&db);
  std::string error;
  mv::bench::RequireDone(mv::cbinsert(nullptr, &local.handle, &record, &error), "row");
}

// The table engine must be started and the three directories set before any table is created; the
// returned folder holds all three databases.
std::string MakeUniverse() {
  // mkdtemp rewrites the XXXXXX in this array in place, so it has to be a writable array and not a
  // string literal.
  char pattern[] = "/tmp/mvbench-estimates-XXXXXX";
  const std::string root = mkdtemp(pattern);
  mv::StartTableEngine();
  mv::bench::RequireDone(mv::SetTableDirectory(&mv::SecuritiesDb, root + "/prices"), "SetTableDirectory");
  mv::bench::RequireDone(mv::SetTableDirectory(&mv::SystemDb, root + "/system"), "SetTableDirectory");
  mv::bench::RequireDone(mv::SetTableDirectory(&mv::ResultsDb, root + "/results"), "SetTableDirectory");
  for (mv::TableType t : {mv::TABLE_SYM, mv::TABLE_PGP, mv::TABLE_GRS, mv::TABLE_EXC, mv::TABLE_CFG})
    CreateTable(mv::SecuritiesDb, t);
  for (mv::TableType t : {mv::TABLE_CFG, mv::TABLE_PGP, mv::TABLE_MUL, mv::TABLE_MU2, mv::TABLE_OCS, mv::TABLE_OCP})
    CreateTable(mv::SystemDb, t);
  CreateTable(mv::ResultsDb, mv::TABLE_CFG);
  mv::bench::RequireDone(mv::PutSettingInt(&mv::ResultsDb, 32, 0, 20100104), "PutSettingInt");
  mv::bench::RequireDone(mv::PutSettingInt(&mv::ResultsDb, 39, 0, 20241231), "PutSettingInt");
  mv::bench::RequireDone(mv::PutSettingInt(&mv::ResultsDb, 115, 0, 60), "PutSettingInt");
  mv::bench::RequireDone(mv::PutSettingInt(&mv::ResultsDb, 117, 0, 200), "PutSettingInt");

  std::mt19937 random(20240607);
  // The lock is held from here to the end of the function, over every insert below.
  mv::DatabaseLockGuard lock;
  {
    mv::LocalTableHandle local(&mv::SecuritiesDb);
    const mv::DayNumber last = mv::DateIntToDayNumber(20241231);
    for (int i = 1; i <= kSecurities; ++i) {
      mv::SecurityRecord row{};
      row.ident = i;
      std::snprintf(row.symbol, sizeof row.symbol, "SYM%d", i);
      // Every 97th security (97, 194, …) gets category 2, and all the others get 1.
      row.category = i % 97 == 0 ? 2 : 1;
      row.exchange = 1;
      // years runs from 10 to 25, and end lies 0 to 799 days before the last date. For example,
      // years 12 with an offset of 100 ends 100 days early and starts 4,380 days before that.
      const int years = 10 + static_cast<int>(random() % 16);
      const mv::DayNumber end = last - static_cast<int>(random() % 800);
      row.firstdate = mv::DayNumberToDateInt(end - years * 365);
      row.lastdate = mv::DayNumberToDateInt(end);
      // The day count assumes 252 trading days a year, so 12 years gives 3,024.
      row.totdays = years * 252;
      // Every 101st security is marked excluded.
      mv::CopyFixedText(row.exclude, i % 101 == 0 ? "Y" : "N");
      std::string error;
      mv::bench::RequireDone(mv::cbinsert(nullptr, &local.handle, &row, &error), "symbol row");
    }
  }
  for (int s = 1; s <= kSectors; ++s) {
    mv::SectorRecord sector{};
    sector.grp_ident = s;
    std::snprintf(sector.grp_name, sizeof sector.grp_name, "Sector %d", s);
    Insert(mv::SecuritiesDb, sector);
    // The same sector is also written to the system database under ident 1000 + s. The
    // Multi-System members below point at these idents.
    sector.grp_ident = 1000 + s;
    Insert(mv::SystemDb, sector);
    std::vector<int32_t> members;
    // Sizes run from 150 to 350. Members are drawn with replacement, so a sector may list a
    // security twice, and sectors overlap.
    const int size = 150 + static_cast<int>(random() % 201);
    for (int m = 0; m < size; ++m) members.push_back(1 + static_cast<int32_t>(random() % kSecurities));
    int32_t seq = 0;
    // The member list becomes one or more texts, stored as blocks numbered 0, 1, … under the
    // sector's ident.
    for (const std::string& text : mv::BuildSectorMemberTexts(members)) {
      auto block = std::make_unique<mv::SectorMemberBlock>();
      std::memset(block.get(), 0, sizeof *block);
      block->ident = s;
      block->ident_seq = seq++;
      mv::CopyFixedText(block->sym_idents, text);
      Insert(mv::SecuritiesDb, *block);
    }
  }
  // A Multi-System of 30 members on 30 sectors; a OneClick setup choosing 30 sectors.
  mv::MultiSystemSetup multi{};
  multi.ident = kMultiSystem;
  mv::CopyFixedText(multi.name, "Blend");
  Insert(mv::SystemDb, multi);
  auto oneClick = std::make_unique<mv::OneClickSetup>();
  std::memset(oneClick.get(), 0, sizeof *oneClick);
  oneClick->ident = kOneClick;
  mv::CopyFixedText(oneClick->name, "Weekly");
  oneClick->selsect = 1;
  oneClick->begdate = mv::DateIntToDayNumber(20150101);
  oneClick->enddate = mv::DateIntToDayNumber(20231231);
  Insert(mv::SystemDb, *oneClick);
  for (int m = 0; m < 30; ++m) {
    mv::MultiSystemMember member{};
    member.ident = kMultiSystem;
    member.seq = m;
    member.str_ident = 1;
    // This picks every third system-side sector: 1001, 1004, …, 1088.
    member.pgp_ident = 1000 + 1 + 3 * m;
    Insert(mv::SystemDb, member);
    mv::OneClickSector row{};
    row.ident = kOneClick;
    // OneClick sectors are named by text, and pick sectors 2, 5, …, 89.
    std::snprintf(row.text, sizeof row.text, "Sector %d", 2 + 3 * m);
    mv::LocalTableHandle local(&mv::SystemDb);
    std::string error;
    // This call passes TABLE_OCP explicitly, unlike the typed Insert helper.
    mv::bench::RequireDone(mv::cbinsert(nullptr, &local.handle, mv::TABLE_OCP, &row, &error), "ocp row");
  }
  return root;
}

std::string g_root;  // the temporary folder, once made

void Universe() {
  // The universe is built on the first benchmark to run and shared by the rest; main deletes it at
  // exit.
  if (g_root.empty()) g_root = MakeUniverse();
}

template <class Estimate>
void Run(benchmark::State& state, Estimate estimate) {
  Universe();
  int64_t bytes = 0;
  int32_t count = 0;
  for (auto _ : state) {
    // count is reset before each call, so the reported count comes from one call even if the
    // estimate adds to it.
    count = 0;
    bytes = estimate(&count);
    benchmark::DoNotOptimize(bytes);
  }
  // Integer division truncates to whole MiB, so 3,000,000 bytes reports 2.
  state.counters["MiB"] = static_cast<double>(bytes / 1024 / 1024);
  state.counters["securities"] = count;
}

void BM_AllSecurities(benchmark::State& state) {
  // Arg(0) and Arg(1) run the estimate with the flag false and then true.
  Run(state, [&](int32_t* count) { return mv::EstimateAllSecuritiesPriceMemory(state.range(0) != 0, count); });
}
BENCHMARK(BM_AllSecurities)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_EverySector(benchmark::State& state) {
  // This asks for sector -1 with the flag false, whereas BM_OneSector below asks for sector 42
  // with the flag true.
  Run(state, [](int32_t* count) { return mv::EstimateSectorsPriceMemory(-1, false, count); });
}
BENCHMARK(BM_EverySector)->Unit(benchmark::kMillisecond);

void BM_OneSector(benchmark::State& state) {
  Run(state, [](int32_t* count) { return mv::EstimateSectorsPriceMemory(42, true, count); });
}
BENCHMARK(BM_OneSector)->Unit(benchmark::kMillisecond);

void BM_MultiSystem(benchmark::State& state) {
  Run(state, [](int32_t* count) { return mv::EstimateMultiSystemPriceMemory(kMultiSystem, count); });
}
BENCHMARK(BM_MultiSystem)->Unit(benchmark::kMillisecond);

void BM_OneClick(benchmark::State& state) {
  Run(state, [](int32_t* count) { return mv::EstimateOneClickPriceMemory(kOneClick, count); });
}
BENCHMARK(BM_OneClick)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The folder is removed only if some benchmark built it.
  if (!g_root.empty()) std::filesystem::remove_all(g_root);
  return 0;
}
