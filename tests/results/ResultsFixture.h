// A data folder with a system database holding the tables of views and custom columns (vew, vw2)
// and the settings (cfg), with the table layer's caches installed: the ground of the view and
// custom column tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/AppState.h"
#include "core/LookupCache.h"
#include "db/CacheLoaders.h"
#include "core/FixedText.h"
#include "db/RecordOps.h"
#include "db/SystemRecords.h"
#include "db/TableEngine.h"
#include "db/TableOpen.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv::test {

class ResultsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    StartTableEngine();
    ASSERT_EQ(SetTableDirectory(&SystemDb, data.Path() + "system"), 0);
    for (TableType t : {TABLE_CFG, TABLE_VEW, TABLE_VW2}) ASSERT_EQ(EnsureTable(&SystemDb, t), 0);
    RegisterCacheLoaders();
    ASSERT_EQ(LoadCustomColumnCache(), 0);
  }
  void TearDown() override {
    ResetTableHandle(&SystemDb);
    SystemDb.folder.clear();
    ClearAllCaches();
  }

  void AddViewRow(int32_t type, const char* name, const char* fields) {
    ResultView row{};
    row.type = type;
    CopyFixedText(row.name, name);
    CopyFixedText(row.fields, fields);
    ASSERT_EQ(cbinsert(nullptr, &SystemDb, &row, nullptr), 0);
  }
  // The fields of a vew row, or "(none)".
  std::string ViewRow(int32_t type, const char* name) {
    ResultView row{};
    row.type = type;
    CopyFixedText(row.name, name);
    std::string error;
    if (cbchain(nullptr, &SystemDb, &row, nullptr, 0, &error) != 0) return "(none)";
    return std::string(FixedText(row.fields));
  }
  void AddCustomColumnRow(int32_t ident, const char* name, const char* desc, const char* def) {
    CustomColumn row{};
    row.ident = ident;
    CopyFixedText(row.name, name);
    CopyFixedText(row.desc, desc);
    CopyFixedText(row.def, def);
    ASSERT_EQ(cbinsert(nullptr, &SystemDb, &row, nullptr), 0);
    ASSERT_EQ(LoadCustomColumnCache(), 0);
  }

  TestDataFolder data;
};

}  // namespace mv::test
