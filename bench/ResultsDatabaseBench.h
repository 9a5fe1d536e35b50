// Shared ground of the benchmarks over a Results Database: a temporary data folder with the
// system tables a benchmark names and an empty itr, and an appender that writes itr rows through
// the table engine as fast as a run's results loop does (one handle, no reopen per row).
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>

#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/TableEngine.h"
#include "db/TableOpen.h"
#include "SyntheticPrices.h"

namespace mv::bench {

// Makes /tmp/<name>_XXXXXX, starts the table engine over its system/ and results/ folders and
// creates `systemTables` and itr. An empty path when the folder cannot be made.
inline std::filesystem::path StartResultsDatabase(const std::string& name, std::initializer_list<TableType> systemTables) {
  std::string pattern = "/tmp/" + name + "_XXXXXX";
  if (!mkdtemp(pattern.data())) return {};
  const std::filesystem::path folder = pattern;
  StartTableEngine();
  RequireDone(SetTableDirectory(&SystemDb, (folder / "system").string()), "SetTableDirectory");
  RequireDone(SetTableDirectory(&ResultsDb, (folder / "results").string()), "SetTableDirectory");
  std::string path;
  for (TableType t : systemTables) {
    RequireDone(BuildTablePath(&SystemDb, t, &path), "BuildTablePath");
    RequireDone(CreateCatalogueTable(path, t), "CreateCatalogueTable");
  }
  RequireDone(BuildTablePath(&ResultsDb, TABLE_ITR, &path), "BuildTablePath");
  RequireDone(CreateCatalogueTable(path, TABLE_ITR), "CreateCatalogueTable");
  return folder;
}

// Appends itr rows under the database lock through one open handle.
class ItrAppender {
 public:
  ItrAppender() : binder_(GetTableBinder(TABLE_ITR)) {
    handle_.folder = ResultsDb.folder;
    RequireDone(OpenTableOnce(&handle_, TABLE_ITR), "OpenTableOnce");
  }
  ~ItrAppender() { CloseTable(&handle_); }
  ItrAppender(const ItrAppender&) = delete;
  ItrAppender& operator=(const ItrAppender&) = delete;

  // 0 when the row was appended.
  int Append(CombinationResult& row) {
    RequireDone(xbase::d4appendStart(handle_.table, 0), "d4appendStart");
    binder_(&handle_, BINDER_WRITE, &row, nullptr, nullptr);
    return xbase::d4append(handle_.table);
  }

 private:
  DatabaseLockGuard lock_;
  TableHandle handle_;
  RecordBinder binder_;
};

}  // namespace mv::bench
