// The ground of the Multi-System tests: the SetupsFixture's folders with tables mul, pgp and cfg
// in the system database, a securities database with table pgp, and the sector "Tech", ident 7
// in the system database and 3 in the securities database.
#pragma once

#include <cstdio>

#include "SetupsFixture.h"
#include "db/SecuritiesRecords.h"

namespace mv::test {

class MultiSystemFixture : public SetupsFixture {
 protected:
  void SetUp() override {
    SetupsFixture::SetUp();
    for (TableType t : {TABLE_MUL, TABLE_PGP, TABLE_CFG}) ASSERT_EQ(EnsureTable(&SystemDb, t), 0);
    ASSERT_EQ(SetTableDirectory(&SecuritiesDb, data.Path() + "prices"), 0);
    ASSERT_EQ(EnsureTable(&SecuritiesDb, TABLE_PGP), 0);
    AddSector(&SystemDb, "Tech", 7);
    AddSector(&SecuritiesDb, "Tech", 3);
  }
  void TearDown() override {
    ResetTableHandle(&SecuritiesDb);
    SecuritiesDb.folder.clear();
    SetupsFixture::TearDown();
  }

  static void AddSector(TableHandle* db, const char* name, int32_t ident) {
    SectorRecord s{};
    std::snprintf(s.grp_name, sizeof s.grp_name, "%s", name);
    s.grp_ident = ident;
    ASSERT_EQ(cbinsert(nullptr, db, &s, nullptr), 0);
  }
};

}  // namespace mv::test
