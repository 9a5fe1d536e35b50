// A data folder with the system database (tables cht and cfg) and the securities database (sym,
// pgp, grs), recorded message boxes, and helpers that write securities, sectors and members.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "charts/ChartSymbolLists.h"
#include "core/FixedText.h"
#include "core/LookupCache.h"
#include "db/RecordOps.h"
#include "db/SecuritiesRecords.h"
#include "db/TableEngine.h"
#include "db/TableOpen.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv::test {

class ChartsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    StartTableEngine();
    ASSERT_EQ(SetTableDirectory(&SystemDb, data.Path() + "system"), 0);
    ASSERT_EQ(SetTableDirectory(&SecuritiesDb, data.Path() + "prices"), 0);
    for (TableType t : {TABLE_CHT, TABLE_CFG}) ASSERT_EQ(EnsureTable(&SystemDb, t), 0);
    for (TableType t : {TABLE_SYM, TABLE_PGP, TABLE_GRS}) ASSERT_EQ(EnsureTable(&SecuritiesDb, t), 0);
  }
  void TearDown() override {
    while (ChartSymbolListsUseCount() > 0) FreeChartSymbolLists();
    CacheClear(ExchangeNameCache);
    ResetTableHandle(&SystemDb);
    ResetTableHandle(&SecuritiesDb);
    SystemDb.folder.clear();
    SecuritiesDb.folder.clear();
  }

  static void AddSecurity(int32_t ident, const char* symbol, int32_t category, const char* desc = "") {
    SecurityRecord s{};
    s.ident = ident;
    CopyFixedText(s.symbol, symbol);
    CopyFixedText(s.desc, desc);
    s.category = category;
    ASSERT_EQ(cbinsert(nullptr, &SecuritiesDb, &s, nullptr), 0);
  }
  static void AddSector(int32_t ident, const char* name) {
    SectorRecord s{};
    s.grp_ident = ident;
    CopyFixedText(s.grp_name, name);
    ASSERT_EQ(cbinsert(nullptr, &SecuritiesDb, &s, nullptr), 0);
  }
  static void AddMembers(int32_t sector, int32_t seq, const char* idents) {
    auto block = std::make_unique<SectorMemberBlock>();
    std::memset(block.get(), 0, sizeof *block);
    block->ident = sector;
    block->ident_seq = seq;
    CopyFixedText(block->sym_idents, idents);
    ASSERT_EQ(cbinsert(nullptr, &SecuritiesDb, block.get(), nullptr), 0);
  }
  // Selects the sector row of that text in the view (which must hold it) and fills the symbols.
  static void ChooseSector(ChartViewCombos& view, const std::string& name) {
    view.sectorIndex = -1;
    for (size_t i = 0; i < view.sectors.size(); ++i) {
      if (view.sectors[i].name == name) view.sectorIndex = static_cast<int>(i);
    }
    ASSERT_GE(view.sectorIndex, 0) << name;
    ASSERT_EQ(FillChartSymbolCombo(nullptr, view), 0);
  }
  // The texts of the view's symbol rows (symbol or name).
  static std::vector<std::string> SymbolRows(const ChartViewCombos& view) {
    std::vector<std::string> rows;
    for (size_t i = 0; i < view.symbols.size(); ++i) {
      std::string first, second;
      SymbolComboRowTexts(view, static_cast<int>(i), first, second);
      rows.push_back(first);
    }
    return rows;
  }

  TestDataFolder data;
  RecordingMessageBox boxes;
};

}  // namespace mv::test
