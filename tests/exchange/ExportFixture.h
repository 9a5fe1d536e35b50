// A data folder with every table the export reads: the system database's setup tables and one
// Results Database, both opened through the program's global handles. Rows go in through the
// table layer, as the setup windows store them.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "core/AppState.h"
#include "db/RecordOps.h"
#include "db/SignalRecords.h"
#include "db/TableEngine.h"
#include "db/TableOpen.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv::test {

// A zeroed record on the heap.
template <typename Record>
std::unique_ptr<Record> Zeroed() {
  auto record = std::make_unique<Record>();
  std::memset(static_cast<void*>(record.get()), 0, sizeof(Record));
  return record;
}

template <size_t N>
void Put(char (&field)[N], const std::string& text) {
  std::snprintf(field, N, "%s", text.c_str());
}

class ExportFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    StartTableEngine();
    ASSERT_EQ(SetTableDirectory(&SystemDb, data.Path() + "system"), 0);
    for (TableType t : {TABLE_STR, TABLE_STG, TABLE_COM, TABLE_CGR, TABLE_DBN, TABLE_GRP, TABLE_LNK, TABLE_PGP,
                        TABLE_CHT, TABLE_VEW, TABLE_USR, TABLE_MUL, TABLE_MU2, TABLE_OCS, TABLE_OCF, TABLE_SIG,
                        TABLE_SGS, TABLE_SCR, TABLE_VW2, TABLE_EMB}) {
      ASSERT_EQ(EnsureTable(&SystemDb, t), 0) << t;
    }
    ASSERT_EQ(SetTableDirectory(&ResultsDb, data.Path() + "results/Main DB"), 0);
    ASSERT_EQ(EnsureTable(&ResultsDb, TABLE_ITR), 0);
  }
  void TearDown() override {
    ResetTableHandle(&SystemDb);
    SystemDb.folder.clear();
    ResetTableHandle(&ResultsDb);
    ResultsDb.folder.clear();
  }

  template <typename Record>
  void Insert(Record& record) {
    std::string error;
    ASSERT_EQ(cbinsert(nullptr, &SystemDb, &record, &error), 0) << error;
  }
  void InsertResult(CombinationResult& result) {
    std::string error;
    ASSERT_EQ(cbinsert(nullptr, &ResultsDb, &result, &error), 0) << error;
  }

  TestDataFolder data;
  RecordingMessageBox boxes;
};

}  // namespace mv::test
