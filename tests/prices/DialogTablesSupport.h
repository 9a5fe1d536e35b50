// Real securities and system tables in a temporary folder for the tests of the dialogs' logic,
// with rows written through the cb operations.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/AppState.h"
#include "db/ScopedDatabases.h"
#include "db/SecuritiesRecords.h"
#include "support/TestSeams.h"

namespace mv::test {

// A fixture that gives each test real tables: SetUp creates them before the test body runs, and
// the Put helpers write single rows into them through Put.
class DialogTablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The securities database gets all six table types, the system database gets two and the
    // results database gets one.
    for (TableType type : {TABLE_SYM, TABLE_PGP, TABLE_GRS, TABLE_EXC, TABLE_FPM, TABLE_CFG}) {
      Create(SecuritiesDb, type);
    }
    for (TableType type : {TABLE_PGP, TABLE_CFG}) Create(SystemDb, type);
    Create(ResultsDb, TABLE_CFG);
  }

  // The row starts zero-initialised, so any field not set here is written as zero; exchange and
  // category default to 1.
  void PutSymbol(int32_t ident, const char* symbol, int32_t exchange = 1, int32_t category = 1,
                 const char* desc = "") {
    SecurityRecord row{};
    row.ident = ident;
    Text(row.symbol, symbol);
    Text(row.desc, desc);
    row.exchange = exchange;
    row.category = category;
    Put(SecuritiesDb, row);
  }
  // This helper takes the database handle, so a test can write a sector row into either database.
  void PutSector(TableHandle& db, int32_t ident, const char* name, int32_t count = 0) {
    SectorRecord row{};
    row.grp_ident = ident;
    row.sym_count = count;
    Text(row.grp_name, name);
    Put(db, row);
  }
  void PutExchange(int32_t ident, const char* name, const char* external, const char* exclude = "") {
    ExchangeRecord row{};
    row.ident = ident;
    Text(row.name, name);
    Text(row.external, external);
    Text(row.exclude, exclude);
    Put(SecuritiesDb, row);
  }

  // These are held as members so they last the whole test; tests read boxes_ to count the message
  // boxes that were raised.
  ScopedDatabases databases_;
  InstantSleep sleep_;
  RecordingMessageBox boxes_;
  EventCapture events_;
};

}  // namespace mv::test
