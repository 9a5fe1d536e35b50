// links: mv_prices_ui mv_prices mv_db mv_core
// Opening the Sectors Setup over 2,000, 20,000 and 40,000 securities (real tables in a
// temporary folder, offscreen): reading every sym row into record copies, building the
// filtered and sorted list and showing the dialog with its first rows painted. The aim is
// 20,000 securities in under a second. A second figure times a Filter change (the list rebuilt).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QComboBox>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/SecuritiesRecords.h"
#include "db/TableEngine.h"
#include "db/TableHandle.h"
#include "db/TableRows.h"
#include "prices/ui/SectorDialogs.h"

namespace {

std::string MakeFolder(int symbols) {
  char pattern[] = "/tmp/mvbench-sectors-XXXXXX";
  const std::string root = mkdtemp(pattern);
  mv::StartTableEngine();
  mv::SetTableDirectory(&mv::SecuritiesDb, root + "/prices");
  mv::SetTableDirectory(&mv::SystemDb, root + "/system");
  mv::SetTableDirectory(&mv::ResultsDb, root + "/results");
  for (mv::TableType type : {mv::TABLE_SYM, mv::TABLE_PGP, mv::TABLE_GRS, mv::TABLE_CFG}) {
    std::string path;
    mv::BuildTablePath(&mv::SecuritiesDb, type, &path);
    mv::CreateCatalogueTable(path, type);
  }
  mv::DatabaseLockGuard lock(__FILE__, __LINE__);
  mv::LocalTableHandle local(&mv::SecuritiesDb);
  for (int i = 0; i < symbols; ++i) {
    mv::SecurityRecord row{};
    row.ident = i + 1;
    std::snprintf(row.symbol, sizeof row.symbol, "S%05d", (i * 7919) % symbols);
    std::snprintf(row.desc, sizeof row.desc, "Security number %d", i);
    row.category = 1 + i % 5;
    row.exchange = 1;
    std::string error;
    mv::cbinsert(nullptr, &local.handle, mv::TABLE_SYM, &row, &error);
  }
  return root;
}

void BM_OpenSectorSetup(benchmark::State& state) {
  const std::string root = MakeFolder(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    mv::SectorSetupDialog dialog(nullptr, -1);
    dialog.show();
    QApplication::processEvents();
    benchmark::DoNotOptimize(dialog.model->rowCount());
  }
  state.counters["symbols"] = static_cast<double>(state.range(0));
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_OpenSectorSetup)->Arg(2000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

void BM_ChangeFilter(benchmark::State& state) {
  const std::string root = MakeFolder(static_cast<int>(state.range(0)));
  mv::SectorSetupDialog dialog(nullptr, -1);
  dialog.show();
  int filter = 0;
  for (auto _ : state) {
    dialog.filterCombo->setCurrentIndex(filter = (filter + 1) % 8);
    QApplication::processEvents();
  }
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_ChangeFilter)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
