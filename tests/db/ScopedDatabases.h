// The three global databases pointed at folders of a fresh temporary folder for one test, and
// the small steps the table-layer tests share: filling a text member, creating a catalogue
// table, inserting a row with the cb operations.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "db/RecordOps.h"
#include "db/TableEngine.h"
#include "db/TableRows.h"
#include "support/TestSeams.h"

namespace mv::test {

template <size_t N>
void Text(char (&to)[N], const char* from) {
  const size_t n = std::min(N - 1, std::strlen(from));
  std::memcpy(to, from, n);
  to[n] = '\0';
}

inline void Create(TableHandle& db, TableType type) {
  std::string path;
  EXPECT_EQ(BuildTablePath(&db, type, &path), 0);
  ASSERT_EQ(CreateCatalogueTable(path, type), 0);
}

// Inserts a record into its own table of `db`; a record structure of several tables names the
// table.
template <TableRecord T>
void Put(TableHandle& db, T& record) {
  LocalTableHandle local(&db);
  std::string error;
  ASSERT_EQ(cbinsert(nullptr, &local.handle, &record, &error), 0) << error;
}
template <class T>
  requires(!TableRecord<T>)
void Put(TableHandle& db, TableType type, T& record) {
  LocalTableHandle local(&db);
  std::string error;
  ASSERT_EQ(cbinsert(nullptr, &local.handle, type, &record, &error), 0) << error;
}
template <TableRecord T>
void Put(TableHandle& db, TableType type, T& record) = delete;

// SystemDb, SecuritiesDb and ResultsDb on "system", "prices" and "results" of a temporary
// folder, with the engine started; their folders are restored afterwards.
class ScopedDatabases {
 public:
  ScopedDatabases() {
    StartTableEngine();
    saved_[0] = SystemDb.folder;
    saved_[1] = SecuritiesDb.folder;
    saved_[2] = ResultsDb.folder;
    EXPECT_EQ(SetTableDirectory(&SystemDb, dir_.str() + "system"), 0);
    EXPECT_EQ(SetTableDirectory(&SecuritiesDb, dir_.str() + "prices"), 0);
    EXPECT_EQ(SetTableDirectory(&ResultsDb, dir_.str() + "results"), 0);
  }
  ~ScopedDatabases() {
    SystemDb.folder = saved_[0];
    SecuritiesDb.folder = saved_[1];
    ResultsDb.folder = saved_[2];
  }
  ScopedDatabases(const ScopedDatabases&) = delete;
  ScopedDatabases& operator=(const ScopedDatabases&) = delete;
  std::string str() const { return dir_.str(); }

 private:
  TempDir dir_;
  std::string saved_[3];
};

}  // namespace mv::test
