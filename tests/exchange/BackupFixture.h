// A whole installation for the backup and restore tests: the program's databases opened as at
// start, rows in the system and Results Database tables, and files in every folder a backup
// takes or leaves out. Archives and tables are read back with python3 (zipfile, dbfread).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "core/AppState.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/ResultsRecords.h"
#include "db/SystemRecords.h"
#include "exchange/Backup.h"
#include "exchange/ExchangeTestTools.h"
#include "shell/ProgramServices.h"
#include "shell/Startup.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv::test {

// Prints, as one JSON text, every live row of every table in the given folders, each table's
// rows sorted: two installations with the same rows print the same text.
inline constexpr const char* kDumpTablesScript = R"PY(
import sys, os, json
from dbfread import DBF
out = {}
for folder in sys.argv[1:]:
    for name in sorted(os.listdir(folder)):
        if not name.endswith('.dbf'):
            continue
        table = DBF(os.path.join(folder, name), encoding='latin-1', load=True, ignore_missing_memofile=True)
        rows = sorted(json.dumps([str(r[f.name]) for f in table.fields]) for r in table.records)
        out[os.path.basename(os.path.normpath(folder)) + '/' + name] = rows
print(json.dumps(out, sort_keys=True))
)PY";

inline std::string DumpTables(const std::string& system, const std::string& results) {
  TempDir scripts;
  WriteWhole(scripts.path() / "dump.py", kDumpTablesScript);
  CommandResult r = RunCommand("/usr/bin/python3 " + Quoted(scripts.path() / "dump.py") + " " + Quoted(system) + " " +
                               Quoted(results));
  EXPECT_EQ(r.status, 0) << r.output;
  return r.output;
}

// The entry names of a zip in their stored order, one a line, after "OK" when the archive tests
// whole and "COMMENT <comment>".
inline std::string ZipListing(const std::string& zip) {
  return RunCommand("/usr/bin/python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); "
                    "print('OK' if z.testzip() is None else 'BAD'); print('COMMENT ' + z.comment.decode()); "
                    "[print(n) for n in z.namelist()]\" " +
                    Quoted(zip))
      .output;
}

class BackupInstallation : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallProgramServices();
    RegisterBackupServices();
    ASSERT_EQ(OpenProgramDatabases(), 0);
    data = GetDataFolder();
    AddFormula("Alpha", "shared.so", 0);
    AddFormula("Beta", "shared.so", 0);
    AddFormula("Scripted", "script.so", 1);
    AddFormula("Lost", "missing.so", 0);
    for (int32_t i = 1; i <= 12; ++i) AddResult(i);
    for (const char* file : {"shared.so", "script.so", "oneclick/run1/ocr.txt", "RIVidirav/Daily/20240102.csv",
                             "Symbols/list.txt", "Sectors/tech.txt", "logs/Events.txt", "logs/old/2023.txt",
                             "results/Default/DA_Long/trade.txt", "results/stray.txt", "results/Second/notes.txt",
                             "prices/AAA.dat", "Indexes/x.idx", "temp/t.txt", "backups/earlier.mvb"}) {
      WriteWhole(data + file, std::string("content of ") + file);
    }
  }
  void TearDown() override { ShutDownProgram(); }

  void AddFormula(const char* name, const char* library, int32_t type) {
    auto record = std::make_unique<CustomFormulaRecord>();
    std::memset(record.get(), 0, sizeof *record);
    std::snprintf(record->name, sizeof record->name, "%s", name);
    std::snprintf(record->dll, sizeof record->dll, "%s", library);
    record->type = type;
    DatabaseLockGuard lock;
    std::string error;
    ASSERT_EQ(cbinsert(nullptr, &SystemDb, record.get(), &error), 0) << error;
  }
  void AddResult(int32_t ident) {
    auto row = std::make_unique<CombinationResult>();
    std::memset(row.get(), 0, sizeof *row);
    row->ident = ident;
    row->numtrades = ident * 3;
    row->ls[0] = 'L';
    DatabaseLockGuard lock;
    std::string error;
    ASSERT_EQ(cbinsert(nullptr, &ResultsDb, row.get(), &error), 0) << error;
  }
  std::string Dump() { return DumpTables(data + "system", data + "results/Default"); }

  TestDataFolder folder_;
  RecordingMessageBox boxes;
  std::string data;
};

}  // namespace mv::test
