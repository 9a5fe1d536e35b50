// A whole installation for the backup and restore tests: the program's databases opened as at
// start, rows in the system and Results Database tables, and files in every folder a backup
// takes or leaves out. Archives and tables are read back with python3 (zipfile, dbfread).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <vector>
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

// Prints every live row of every table in the given folders, one line each: the folder's
// name and the table's file, a tab, the row's field values as JSON; the lines sorted, so two
// installations with the same rows print the same text.
inline constexpr const char* kDumpTablesScript = R"PY(
import sys, os, json
from dbfread import DBF
lines = []
for folder in sys.argv[1:]:
    for name in sorted(os.listdir(folder)):
        if not name.endswith('.dbf'):
            continue
        table = DBF(os.path.join(folder, name), encoding='latin-1', load=True, ignore_missing_memofile=True)
        key = os.path.basename(os.path.normpath(folder)) + '/' + name
        lines += [key + '\t' + json.dumps([str(r[f.name]) for f in table.fields]) for r in table.records]
print('\n'.join(sorted(lines)))
)PY";

inline std::string DumpTables(const std::string& system, const std::string& results) {
  TempDir scripts;
  WriteWhole(scripts.path() / "dump.py", kDumpTablesScript);
  CommandResult r = RunCommand("/usr/bin/python3 " + Quoted(scripts.path() / "dump.py") + " " + Quoted(system) + " " +
                               Quoted(results));
  EXPECT_EQ(r.status, 0) << r.output;
  return r.output;
}

inline std::multiset<std::string> DumpLines(const std::string& dump, const std::string& table = "") {
  std::multiset<std::string> lines;
  std::istringstream in(dump);
  for (std::string line; std::getline(in, line);) {
    if (table.empty() || line.starts_with(table + "\t")) lines.insert(line);
  }
  return lines;
}

// The rows of `expected` (a DumpTables text) that `actual` lacks, one a line.
inline std::string MissingRows(const std::string& expected, const std::string& actual) {
  std::multiset<std::string> left = DumpLines(actual);
  std::string missing;
  for (const std::string& line : DumpLines(expected)) {
    auto it = left.find(line);
    if (it == left.end()) missing += line + "\n";
    else left.erase(it);
  }
  return missing;
}

// Every file below the folders with its contents, for a check that nothing changed.
inline std::map<std::string, std::string> FolderContents(const std::vector<std::string>& folders) {
  std::map<std::string, std::string> contents;
  for (const std::string& folder : folders) {
    if (!std::filesystem::exists(folder)) continue;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
      if (e.is_regular_file()) contents[e.path().string()] = ReadWhole(e.path());
    }
  }
  return contents;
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
