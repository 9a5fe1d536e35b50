// links: mv_shell mv_jobs mv_run mv_prices mv_db mv_core
// The Results Database conversion of a large database: an itr of 1,000,000 rows in the 85-field
// layout (every row with its memos) converted into today's layout, the way the start-up's
// upgrade does it (backup, copy row by row, index, swap). Goal: under 60 s. Prints the time to
// fill the old table, the conversion's time and its rows per second. A smaller count may be given:
//   bench_upgrade [rows]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/AppState.h"
#include "core/DataTableHooks.h"
#include "core/Folders.h"
#include "db/TableCatalogue.h"
#include "db/TableEngine.h"
#include "db/xbase/Engine.h"
#include "shell/ResultsUpgrade.h"
#include "SyntheticPrices.h"

namespace {

using namespace mv;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// A complete Results Database whose itr holds `rows` rows of the first 85 catalogue fields.
bool MakeOldDatabase(const std::string& folder, long rows) {
  std::filesystem::create_directories(folder);
  mv::bench::RequireDone(CreateCatalogueTable(folder + "cfg.dbf", TABLE_CFG), "CreateCatalogueTable");
  mv::bench::RequireDone(CreateCatalogueTable(folder + "que.dbf", TABLE_QUE), "CreateCatalogueTable");
  const TableDefinition* def = FindTableDefinition(TABLE_ITR);
  std::vector<std::string> names;
  std::vector<xbase::FIELD4INFO> fields;
  names.reserve(85);
  for (int f = 0; f < 85; ++f) {
    names.push_back(std::string(def->fields[f].name).substr(0, 10));
    fields.push_back({names.back().c_str(), static_cast<short>(def->fields[f].type),
                      static_cast<unsigned short>(def->fields[f].width),
                      static_cast<unsigned short>(def->fields[f].decimals), 0});
  }
  fields.push_back({nullptr, 0, 0, 0, 0});
  std::vector<xbase::TAG4INFO> tags;
  for (int t = 0; t < def->tagCount; ++t) {
    tags.push_back({def->tags[t].name, def->tags[t].expression, def->tags[t].filter,
                    static_cast<short>(def->tags[t].unique), 0});
  }
  tags.push_back({nullptr, nullptr, nullptr, 0, 0});
  xbase::CODE4& code = TableEngineContext();
  xbase::DATA4* data = xbase::d4create(&code, (folder + "itr.dbf").c_str(), fields.data(), tags.data());
  if (!data) return false;
  xbase::FIELD4* ident = xbase::d4field(data, "ident");
  xbase::FIELD4* strategy = xbase::d4field(data, "str_ident");
  xbase::FIELD4* sector = xbase::d4field(data, "pgp_ident");
  xbase::FIELD4* entry = xbase::d4field(data, "entry_stri");
  xbase::FIELD4* exit = xbase::d4field(data, "exit_strin");
  xbase::FIELD4* average = xbase::d4field(data, "eff_avg_1");
  xbase::FIELD4* trades = xbase::d4field(data, "numtrades");
  char text[64];
  for (long i = 1; i <= rows; ++i) {
    mv::bench::RequireDone(xbase::d4appendStart(data, 0), "d4appendStart");
    mv::bench::RequireDone(xbase::f4assignLong(ident, i), "f4assignLong");
    mv::bench::RequireDone(xbase::f4assignLong(strategy, 1 + i % 500), "f4assignLong");
    mv::bench::RequireDone(xbase::f4assignLong(sector, 1 + i % 7), "f4assignLong");
    std::snprintf(text, sizeof text, "close > mov(close, %ld, simple)", 5 + i % 50);
    mv::bench::RequireDone(xbase::f4memoAssign(entry, text), "f4memoAssign");
    mv::bench::RequireDone(xbase::f4memoAssign(exit, "close < mov(close, 20, simple)"), "f4memoAssign");
    mv::bench::RequireDone(xbase::f4assignDouble(average, (i % 1000) / 10.0), "f4assignDouble");
    mv::bench::RequireDone(xbase::f4assignLong(trades, i % 300), "f4assignLong");
    if (xbase::d4append(data) != 0) return false;
  }
  return xbase::d4close(data) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("bench_upgrade_" + std::to_string(::getpid()));
  std::filesystem::create_directories(root / "program");
  std::ofstream(root / "program" / "redirect.ini") << "[Morvelandium]\nRedirectPath=" << (root / "base").string()
                                                    << "/\n";
  SetProgramFolderForTesting((root / "program").string() + "/");
  ResetBaseDataFolderForTesting();
  InstallationName = "Main";
  std::filesystem::create_directories(GetDataFolder());
  ResultsPath = GetDataFolder() + "results/";
  // The backup of the data folder is another subsystem's work; a file stands for it here.
  DataTableHooks hooks = GetDataTableHooks();
  hooks.backup = [](BackupRequest& request) { std::ofstream(request.backupFile) << "backup"; };
  SetDataTableHooks(hooks);
  StartTableEngine();

  const auto fillStart = Clock::now();
  if (!MakeOldDatabase(ResultsPath + "Default/", rows)) {
    std::fprintf(stderr, "bench_upgrade: the old table could not be made\n");
    return 1;
  }
  std::printf("old itr of %ld rows (85 fields) written in %.2f s\n", rows, Seconds(fillStart));

  ResultsUpgradeJob job;
  job.variant = ResultsUpgradeVariant::V2;
  const auto start = Clock::now();
  UpgradeResultsThread(&job);
  const double seconds = Seconds(start);
  if (job.error) {
    std::fprintf(stderr, "bench_upgrade: %s\n", job.errorText.c_str());
    return 1;
  }
  std::printf("converted to the current layout in %.2f s: %.0f rows per second (goal: 1,000,000 rows under 60 s)\n",
              seconds, rows / seconds);
  EndTableEngine();
  std::filesystem::remove_all(root);
  return 0;
}
