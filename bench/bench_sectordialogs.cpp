// links: mv_prices_ui mv_prices mv_db mv_core
// Opening the Sectors Setup and the Symbols Listing over 2,000, 20,000 and 40,000 securities
// (real tables in a temporary folder, offscreen): reading every sym row into record copies,
// building the filtered and sorted list and showing the dialog with its first rows painted. The
// aim is 20,000 securities in under a second. A second figure times a Filter change (the list
// rebuilt). The Symbol Setup's Prices page is timed over a price file of 10,000 bars: opening
// it, and adding a bar in the middle of the list and repainting.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QComboBox>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "SyntheticPrices.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/SecuritiesRecords.h"
#include "db/TableEngine.h"
#include "db/TableHandle.h"
#include "db/TableRows.h"
#include "core/AppState.h"
#include "core/Dates.h"
#include "prices/PriceFile.h"
#include "prices/ui/SectorDialogs.h"
#include "prices/ui/SymbolDialogs.h"

namespace {

// Makes a fresh folder from the pattern (mkdtemp fills in the X's), points the securities, system
// and results tables at subfolders of it, creates seven empty catalogue tables and inserts
// `symbols` sym rows. It returns the root so the caller can delete everything once its loop ends.
std::string MakeFolder(int symbols) {
  char pattern[] = "/tmp/mvbench-sectors-XXXXXX";
  const std::string root = mkdtemp(pattern);
  mv::StartTableEngine();
  mv::bench::RequireDone(mv::SetTableDirectory(&mv::SecuritiesDb, root + "/prices"), "SetTableDirectory");
  mv::bench::RequireDone(mv::SetTableDirectory(&mv::SystemDb, root + "/system"), "SetTableDirectory");
  mv::bench::RequireDone(mv::SetTableDirectory(&mv::ResultsDb, root + "/results"), "SetTableDirectory");
  // PricesPath is read from the securities folder that SetTableDirectory has just set, so this
  // assignment must stay after that call.
  mv::PricesPath = mv::SecuritiesDb.folder;
  for (mv::TableType type : {mv::TABLE_SYM, mv::TABLE_PGP, mv::TABLE_GRS, mv::TABLE_CFG, mv::TABLE_EXC, mv::TABLE_PIP,
                             mv::TABLE_FND}) {
    std::string path;
    mv::bench::RequireDone(mv::BuildTablePath(&mv::SecuritiesDb, type, &path), "BuildTablePath");
    mv::bench::RequireDone(mv::CreateCatalogueTable(path, type), "CreateCatalogueTable");
  }
  // The database lock and the one local handle are held for the whole insert loop rather than
  // taken again for each row.
  mv::DatabaseLockGuard lock;
  mv::LocalTableHandle local(&mv::SecuritiesDb);
  for (int i = 0; i < symbols; ++i) {
    mv::SecurityRecord row{};
    row.ident = i + 1;
    // The multiplier 7919 is a prime that shares no factor with 2,000, 20,000 or 40,000, so every
    // symbol is distinct but rows arrive out of symbol order. For 2,000 symbols, row 1 gets
    // "S00000" and row 2 gets 7919 % 2000 = 1919, "S01919". With one symbol the only row is
    // "S00000".
    std::snprintf(row.symbol, sizeof row.symbol, "S%05d", (i * 7919) % symbols);
    std::snprintf(row.desc, sizeof row.desc, "Security number %d", i);
    // Categories cycle 1 to 5, so the rows spread evenly over five values.
    row.category = 1 + i % 5;
    row.exchange = 1;
    std::string error;
    mv::bench::RequireDone(mv::cbinsert(nullptr, &local.handle, &row, &error), "symbol row");
  }
  return root;
}

// The folder is built once, outside the timing. Each iteration constructs and shows a new dialog
// and processes events so its first rows paint. The dialog's destruction at the end of the
// iteration is timed too.
void BM_OpenSectorSetup(benchmark::State& state) {
  const std::string root = MakeFolder(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    mv::SectorSetupDialog dialog(nullptr, -1);
    dialog.show();
    QApplication::processEvents();
    // Reading rowCount through DoNotOptimize keeps the model's result in use.
    benchmark::DoNotOptimize(dialog.model->rowCount());
  }
  state.counters["symbols"] = static_cast<double>(state.range(0));
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_OpenSectorSetup)->Arg(2000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

// The dialog is opened once. Only the Filter change and the rebuild and repaint it triggers are
// timed.
void BM_ChangeFilter(benchmark::State& state) {
  const std::string root = MakeFolder(static_cast<int>(state.range(0)));
  mv::SectorSetupDialog dialog(nullptr, -1);
  dialog.show();
  int filter = 0;
  for (auto _ : state) {
    // The index steps 1, 2, … 7, 0, so each call differs from the current index. Qt emits no
    // change when the index is set to its current value.
    dialog.filterCombo->setCurrentIndex(filter = (filter + 1) % 8);
    QApplication::processEvents();
  }
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_ChangeFilter)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_OpenSymbolsListing(benchmark::State& state) {
  const std::string root = MakeFolder(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    mv::SymbolListDialog dialog(nullptr);
    dialog.show();
    QApplication::processEvents();
    benchmark::DoNotOptimize(dialog.model->rowCount());
  }
  state.counters["symbols"] = static_cast<double>(state.range(0));
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_OpenSymbolsListing)->Arg(2000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

// Symbol 1 gets a price file of `bars` bars, one every other calendar day from 1 Jan 1990 on.
mv::SecurityRecord WriteBars(int bars) {
  // Bar i is dated first + 2·i days, so bar 3 falls on 19900107. Closes cycle from 10 to 16 and
  // volumes rise by one per bar.
  std::vector<mv::Prices> series(static_cast<size_t>(bars));
  const mv::DayNumber first = mv::DateIntToDayNumber(19900101);
  for (int i = 0; i < bars; ++i) {
    series[static_cast<size_t>(i)].date = mv::DayNumberToDateInt(first + 2 * i);
    series[static_cast<size_t>(i)].close = 10 + i % 7;
    series[static_cast<size_t>(i)].volume = 1000 + i;
  }
  // The file is written for ident 1, "S00000", which is the one sym row that MakeFolder(1) inserts
  // (i = 0).
  mv::bench::RequireDone(mv::WritePriceFile(nullptr, 1, "S00000", series.data(), bars, 0), "price file");
  // The returned record is filled in by hand with the same ident and symbol; it is not read back
  // from the table.
  mv::SecurityRecord security{};
  security.ident = 1;
  std::snprintf(security.symbol, sizeof security.symbol, "S00000");
  security.category = 1;
  return security;
}

// Each iteration times constructing, showing and painting the Symbol Setup dialog over the same
// 10,000-bar file.
void BM_OpenPricesPage(benchmark::State& state) {
  const std::string root = MakeFolder(1);
  const mv::SecurityRecord security = WriteBars(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    mv::SymbolSetupDialog dialog(nullptr, &security, "");
    dialog.show();
    QApplication::processEvents();
    benchmark::DoNotOptimize(dialog.prices->rowCount());
  }
  state.counters["bars"] = static_cast<double>(state.range(0));
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_OpenPricesPage)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_AddBarToPricesPage(benchmark::State& state) {
  const std::string root = MakeFolder(1);
  const mv::SecurityRecord security = WriteBars(static_cast<int>(state.range(0)));
  mv::SymbolSetupDialog dialog(nullptr, &security, "");
  dialog.show();
  QApplication::processEvents();
  // With 10,000 bars the middle index is 5,000, whose date is 10,000 days after the first bar.
  const int32_t middle = dialog.prices->Bars()[dialog.prices->Bars().size() / 2].date;
  mv::Prices bar;
  // Bars lie two days apart, so the next day holds no bar and the new bar has to go between two
  // existing ones rather than at the end.
  bar.date = mv::DayNumberToDateInt(mv::DateIntToDayNumber(middle) + 1);  // between two bars
  bar.close = 10;
  for (auto _ : state) {
    // Insert returns the bar's position. Removing it at that position inside the loop returns the
    // list to 10,000 bars, so every iteration starts from the same state; the removal is timed as
    // well.
    const size_t at = dialog.prices->Insert(bar);
    QApplication::processEvents();
    dialog.prices->Remove({at});
  }
  state.counters["bars"] = static_cast<double>(state.range(0));
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_AddBarToPricesPage)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // Offscreen is chosen only when the variable is unset or empty, and it must be set before
  // QApplication is constructed.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // QApplication is created before benchmark::Initialize, so Qt takes its own command-line options
  // first and the dialogs have an application to run in.
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
