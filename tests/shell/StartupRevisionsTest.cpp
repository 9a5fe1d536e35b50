// The one-time revisions of stored values, the temporary-file clearing, the copying of sectors,
// the signal-systems upgrade and the exchange caches, over real tables.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "UpgradeTestSupport.h"
#include "core/AppState.h"
#include "core/LookupCache.h"
#include "db/CacheLoaders.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/ScopedDatabases.h"
#include "db/SecuritiesRecords.h"
#include "db/Settings.h"
#include "db/SignalRecords.h"
#include "db/SystemRecords.h"
#include "db/TableRows.h"
#include "shell/SignalSystems.h"
#include "setups/Groups.h"
#include "shell/StartupRevisions.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

namespace fs = std::filesystem;
using test::Text;

// Fixture over freshly created system and securities tables; the signal-systems table is left out
// here because each signal test builds its own, either in an old layout or the current one.
// CurrentDatabaseIdentity 12 is the value the tests later expect as the source of copied or added
// records, and TearDown sets it back to 0.
class StartupRevisions : public ::testing::Test {
 protected:
  void SetUp() override {
    for (TableType type : {TABLE_CFG, TABLE_COM, TABLE_OCF, TABLE_OCS, TABLE_CGR, TABLE_PGP, TABLE_SIG}) {
      test::Create(SystemDb, type);
    }
    for (TableType type : {TABLE_CFG, TABLE_PGP, TABLE_SYM, TABLE_EXC}) test::Create(SecuritiesDb, type);
    CurrentDatabaseIdentity = 12;
  }
  void TearDown() override { CurrentDatabaseIdentity = 0; }
  // Gathers every row of one table under the database lock. The same buffer is handed to each
  // iteration, so each row is copied out by value, and returning true keeps the walk going to the
  // last row.
  template <class T>
  std::vector<T> Rows(TableHandle& db, TableType type) {
    DatabaseLockGuard lock;
    std::vector<T> rows;
    auto row = std::make_unique<T>();
    ForEachTableRow(&db, type, row.get(), [&] {
      rows.push_back(*row);
      return true;
    });
    return rows;
  }
  test::ScopedDatabases dbs_;
};

// Only a rule whose exit formula matches the stock text exactly is rewritten to
// stopdown(@percent); the second rule differs by "+ 1", so it is kept as the user wrote it. The
// setting at 1 marks the revision as done.
TEST_F(StartupRevisions, TheStopFormulasChangeOnlyWhenTheUserLeftThemAlone) {
  auto rule = std::make_unique<TradingRule>();
  // Zeroing the whole record leaves every field not set below empty or zero before it is stored.
  std::memset(rule.get(), 0, sizeof *rule);
  Text(rule->name, "Long Stop Loss / Short Stop Gain");
  rule->ident = 1;
  Text(rule->exit_str, "(($entryprice - close) / $entryprice) * 100 > @percent");
  test::Put(SystemDb, *rule);
  Text(rule->name, "Long Stop Gain / Short Stop Loss");
  rule->ident = 2;
  Text(rule->exit_str, "((close - $entryprice) / $entryprice) * 100 > @percent + 1");
  test::Put(SystemDb, *rule);

  EXPECT_EQ(EnsureStopFormulas(nullptr), 0);
  const auto rules = Rows<TradingRule>(SystemDb, TABLE_COM);
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_STREQ(rules[0].exit_str, "stopdown(@percent)");
  EXPECT_STREQ(rules[1].exit_str, "((close - $entryprice) / $entryprice) * 100 > @percent + 1");
  EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_STOP_FORMULAS_REVISED, 0), 1);
}

// Each reference is rewritten to its Pct form in one casing, and surrounding spaces are trimmed,
// as with "  $c_avgloss ". A field that is the reference alone has its scores negated (best 5
// becomes -5, worst -3 becomes 3). A field inside an expression keeps its scores and is named in
// the notice for manual scoring. "Mixed" shows that the other average columns are renamed too.
TEST_F(StartupRevisions, TheAvgLossFieldsAreRevisedWithTheirNotice) {
  OneClickSetup setup{};
  setup.ident = 4;
  Text(setup.name, "Weekly");
  test::Put(SystemDb, setup);
  const struct {
    const char* name;
    int32_t type;
    const char* def;
    double best, worst;
  } fields[] = {{"Alone", 0, "  $c_avgloss ", 5, -3},
                {"Double", 1, "$C_AVGLOSS * 2", 5, -3},
                {"Already", 0, "$C_AvgLossPct", 5, -3},
                {"Mixed", 0, "$c_avgwin - $c_AvgTrade", 1, 2}};
  for (const auto& f : fields) {
    OneClickField field{};
    field.ident = 4;
    field.type = f.type;
    Text(field.name, f.name);
    Text(field.def, f.def);
    field.bestval = f.best;
    field.worstval = f.worst;
    test::Put(SystemDb, field);
  }
  // Captures the message boxes so the single notice can be checked without showing it.
  test::RecordingMessageBox boxes;
  EXPECT_EQ(ReviseAvgLossPct(nullptr), 0);
  std::map<std::string, OneClickField> byName;
  for (const OneClickField& f : Rows<OneClickField>(SystemDb, TABLE_OCF)) byName[f.name] = f;
  EXPECT_STREQ(byName["Alone"].def, "$C_AvgLossPct");
  EXPECT_EQ(byName["Alone"].bestval, -5);
  EXPECT_EQ(byName["Alone"].worstval, 3);
  EXPECT_STREQ(byName["Double"].def, "$C_AvgLossPct * 2");
  EXPECT_EQ(byName["Double"].bestval, 5);
  EXPECT_STREQ(byName["Already"].def, "$C_AvgLossPct");
  EXPECT_EQ(byName["Already"].bestval, 5);
  EXPECT_STREQ(byName["Mixed"].def, "$C_AvgWinPct - $C_AvgTradePct");
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].title, "OneClick Field Revision");
  EXPECT_EQ(boxes.Boxes()[0].text,
            "IMPORTANT: The AvgLossPct Column in the Combination Results Listing has been reversed and will now be "
            "carried and scored as a positive value.  Because of this, you will need to manually update the scoring "
            "of the following OneClick Field Setup:\n\nOneClick: Weekly\nTab: Multi-System Performance\nField: Double");
  // Once only.
  EXPECT_EQ(ReviseAvgLossPct(nullptr), 0);
  // The first row is taken to be "Alone"; a second run would have turned its -5 back into 5.
  EXPECT_EQ(Rows<OneClickField>(SystemDb, TABLE_OCF)[0].bestval, -5);
}

// Runs twice, from a counter below and above the default idents. The user's group 37 takes the
// default name but keeps src_ident 99. The counter ends at 43, the highest default ident, when it
// started at 10, and at 61 when it started at 60. New groups carry the database identity 12 and
// src_ctr 0.
TEST_F(StartupRevisions, TheDefaultRuleGroupsAndTheirCounter) {
  for (int32_t start : {10, 60}) {
    SCOPED_TRACE(start);
    // The done marker is cleared on each pass so the defaults are added again over the new
    // counter.
    EXPECT_EQ(PutSettingInt(&SystemDb, SETTING_DEFAULT_RULE_GROUPS_DONE, 0, 0), 0);
    EXPECT_EQ(PutSettingInt(&SystemDb, COUNTER_TRADING_RULE_GROUP, 0, start), 0);
    TradingRuleGroup mine{};
    mine.ident = 37;
    Text(mine.name, "My Group");
    mine.src_ident = 99;
    mine.src_ctr = 3;
    {
      // Stored straight through the upsert so group 37 already exists before the defaults arrive;
      // its error text is not checked.
      LocalTableHandle local(&SystemDb);
      std::string error;
      (void)cbupsert(nullptr, &local.handle, &mine, &error);
    }
    EXPECT_EQ(AddDefaultRuleGroups(nullptr, StartupDatabaseIdentity()), 0);
    EXPECT_EQ(GetSettingInt(&SystemDb, COUNTER_TRADING_RULE_GROUP, 0), start == 10 ? 43 : 61);
    const auto groups = Rows<TradingRuleGroup>(SystemDb, TABLE_CGR);
    ASSERT_EQ(groups.size(), 8u);
    std::map<int32_t, TradingRuleGroup> byIdent;
    for (const auto& g : groups) byIdent[g.ident] = g;
    EXPECT_STREQ(byIdent[36].name, "Index Volatility");
    EXPECT_STREQ(byIdent[37].name, "Index Trading Rules");
    EXPECT_EQ(byIdent[37].src_ident, 99);  // an existing group keeps its other fields
    EXPECT_STREQ(byIdent[41].name, "Index Overbought/Oversold");
    EXPECT_STREQ(byIdent[43].name, "Fundamental Analysis");
    EXPECT_EQ(byIdent[43].src_ident, 12);
    EXPECT_EQ(byIdent[43].src_ctr, 0);
  }
}

// At exactly 1000 numbered files nothing is touched and nothing is logged. At 1001 every TEMP file
// goes, leaving only the STMP and "other" files, with three events whose first carries flag 1.
TEST_F(StartupRevisions, TemporaryFilesAreClearedOnlyAboveAThousand) {
  for (int count : {1000, 1001}) {
    SCOPED_TRACE(count);
    const std::string folder = dbs_.str() + "tmp" + std::to_string(count) + "/";
    fs::create_directories(folder);
    char name[32];
    for (int i = 1; i <= count; ++i) {
      std::snprintf(name, sizeof name, "TEMP%04d.tmp", i);
      std::ofstream(folder + name) << "x";
    }
    std::ofstream(folder + "STMPab12.tmp") << "x";  // not digits: never counted
    std::ofstream(folder + "other.tmp") << "x";
    test::EventCapture events;
    EXPECT_EQ(ClearTemporaryFiles(folder), 0);
    // Counts every entry left in the folder, the two files that are never removed included.
    const auto left = std::distance(fs::directory_iterator(folder), fs::directory_iterator());
    if (count == 1000) {
      EXPECT_EQ(left, 1002);
      EXPECT_EQ(events.Count(), 0u);
    } else {
      EXPECT_EQ(left, 2);
      const auto list = events.Events();
      ASSERT_EQ(list.size(), 3u);
      EXPECT_EQ(list[0].text, "System maintenance: clearing 1001 temporary files.");
      EXPECT_EQ(list[1].text, "Removed 1001 temporary files beginning with TEMP.");
      EXPECT_EQ(list[2].text, "Removed 0 temporary files beginning with STMP.");
      EXPECT_EQ(list[0].flags, 1);
    }
  }
  // The program's temporary folder path holds this fixed name part.
  EXPECT_NE(ProgramTempFolder().find("/morvelandium-"), std::string::npos);
}

// "Tech" already exists in the system database as "TECH", so the name match ignores case and only
// "Energy" is copied. The copy keeps its symbol count, takes src_ctr from the identity 12, and
// gets a new ident. A second call finds both sectors present and adds nothing.
TEST_F(StartupRevisions, MissingSectorsAreCopiedIntoTheSystemDatabase) {
  SectorRecord sector{};
  Text(sector.grp_name, "Tech");
  sector.grp_ident = 5;
  sector.sym_count = 7;
  test::Put(SecuritiesDb, sector);
  Text(sector.grp_name, "Energy");
  sector.grp_ident = 6;
  test::Put(SecuritiesDb, sector);
  Text(sector.grp_name, "TECH");
  sector.grp_ident = 40;
  test::Put(SystemDb, sector);
  EXPECT_EQ(CopyMissingSectors(nullptr), 0);
  const auto rows = Rows<SectorRecord>(SystemDb, TABLE_PGP);
  ASSERT_EQ(rows.size(), 2u);
  // The copied row is picked by name, so the test does not rely on row order.
  const SectorRecord& copied = std::string(rows[0].grp_name) == "Energy" ? rows[0] : rows[1];
  EXPECT_STREQ(copied.grp_name, "Energy");
  EXPECT_EQ(copied.sym_count, 7);
  EXPECT_EQ(copied.src_ctr, 12);
  EXPECT_EQ(copied.grp_ident, 41);  // the system database's next sector ident
  EXPECT_EQ(CopyMissingSectors(nullptr), 0);
  EXPECT_EQ(Rows<SectorRecord>(SystemDb, TABLE_PGP).size(), 2u);
}

// The old two-field table holds rows for setups 3 and 7. Only setup 3 exists, so row 7 is dropped,
// and row 3 gains the setup's formulas, priority 5, the name "System #1" and the 30-character
// market order types in the full 10-field layout.
TEST_F(StartupRevisions, AnOldSignalSystemsTableIsRebuiltWithItsSetupsFormulas) {
  auto setup = std::make_unique<SignalSetup>();
  std::memset(setup.get(), 0, sizeof *setup);
  setup->ident = 3;
  Text(setup->name, "Three");
  Text(setup->entry_str, "close > open");
  Text(setup->exit_str, "close < open");
  Text(setup->rank, "volume");
  Text(setup->use_first, "Y");
  setup->shortpos = 1;
  test::Put(SystemDb, *setup);
  // Builds a signal-systems table with only the first two fields of its layout, then appends a row
  // for each sig_ident below.
  const std::string path = test::MakeOldTable(SystemDb.folder, TABLE_SGS, 2);
  test::AppendRow(path, {{"sig_ident", "3"}, {"pgp_ident", "8"}});
  test::AppendRow(path, {{"sig_ident", "7"}, {"pgp_ident", "9"}});

  EXPECT_EQ(UpgradeSignalSystemsTable(nullptr, &SystemDb), 0);
  const test::ReadBack back = test::ReadWithPython(path);
  ASSERT_TRUE(back.ok) << back.output;
  EXPECT_EQ(back.fields, test::CatalogueLayout(TABLE_SGS, 10));
  ASSERT_EQ(back.rows.size(), 1u);
  const auto& row = back.rows[0];
  EXPECT_EQ(row.at("SIG_IDENT"), "3");
  EXPECT_EQ(row.at("PGP_IDENT"), "8");
  EXPECT_EQ(row.at("ENTRY_STR"), "close > open");
  EXPECT_EQ(row.at("EXIT_STR"), "close < open");
  EXPECT_EQ(row.at("RANK"), "volume");
  EXPECT_EQ(row.at("USE_FIRST"), "Y");
  EXPECT_EQ(row.at("SHORTPOS"), "1");
  EXPECT_EQ(row.at("PRIORITY"), "5");
  EXPECT_EQ(row.at("NAME"), "System #1");
  // The program's own reader must see the same single rebuilt row.
  const auto systems = Rows<SignalSystem>(SystemDb, TABLE_SGS);
  ASSERT_EQ(systems.size(), 1u);
  EXPECT_EQ(std::string(systems[0].cond), kMarketOrderTypes);
  EXPECT_EQ(std::strlen(systems[0].cond), 30u);
  // A table of today's layout is neither packed nor changed.
  std::ifstream in(path, std::ios::binary);
  // Snapshot of the rebuilt file's bytes, compared after a second upgrade call.
  const std::string before((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(UpgradeSignalSystemsTable(nullptr, &SystemDb), 0);
  std::ifstream again(path, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), {}), before);
  // The layout files used while rebuilding must not be left behind.
  for (const char* left : {"sgs.lay", "sgs.lay.dbf", "sgs.lay.fpt", "sgs.lay.cdx"}) {
    EXPECT_FALSE(fs::exists(SystemDb.folder + left)) << left;
  }
}

// System 7 has no setup 3's counterpart, so it is the orphan removed. Once the marker is 1, a new
// orphan 9 survives a second call, leaving two rows.
TEST_F(StartupRevisions, OrphanSystemsAreRemovedOnce) {
  test::Create(SystemDb, TABLE_SGS);
  auto setup = std::make_unique<SignalSetup>();
  std::memset(setup.get(), 0, sizeof *setup);
  setup->ident = 3;
  test::Put(SystemDb, *setup);
  auto system = std::make_unique<SignalSystem>();
  for (int32_t sig : {3, 7}) {
    std::memset(system.get(), 0, sizeof *system);
    system->sig_ident = sig;
    Text(system->name, "System #1");
    test::Put(SystemDb, *system);
  }
  EXPECT_EQ(RemoveOrphanSignalSystems(nullptr, &SystemDb), 0);
  auto systems = Rows<SignalSystem>(SystemDb, TABLE_SGS);
  ASSERT_EQ(systems.size(), 1u);
  EXPECT_EQ(systems[0].sig_ident, 3);
  EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_ORPHAN_SYSTEMS_REMOVED, 0), 1);
  // Reuses the buffer still filled from system 7, changing only sig_ident.
  system->sig_ident = 9;
  test::Put(SystemDb, *system);
  EXPECT_EQ(RemoveOrphanSignalSystems(nullptr, &SystemDb), 0);
  EXPECT_EQ(Rows<SignalSystem>(SystemDb, TABLE_SGS).size(), 2u);
}

// Only exchanges used by a security enter the caches, so PINK, flagged but unused, has no name and
// counts as not excluded. Ident 0 names all securities, and name lookup ignores case.
TEST_F(StartupRevisions, TheExchangeCachesHoldTheUsedExchangesOnly) {
  const struct {
    int32_t ident;
    const char* name;
    const char* exclude;
  } exchanges[] = {{1, "NYSE", "N"}, {2, "OTC", "Y"}, {3, "PINK", "Y"}};
  for (const auto& e : exchanges) {
    ExchangeRecord record{};
    record.ident = e.ident;
    Text(record.name, e.name);
    Text(record.exclude, e.exclude);
    test::Put(SecuritiesDb, record);
  }
  for (int32_t exchange : {1, 2, -1}) {
    SecurityRecord security{};
    // Gives securities 11, 12 and 9 (S11, S12, S9); the one on exchange -1 matches no stored
    // exchange.
    security.ident = exchange + 10;
    Text(security.symbol, ("S" + std::to_string(exchange + 10)).c_str());
    security.exchange = exchange;
    test::Put(SecuritiesDb, security);
  }
  EXPECT_EQ(ReloadSymbolExchangeTables(), 0);
  std::string name;
  GetExchangeName(2, name);
  EXPECT_EQ(name, "OTC");
  GetExchangeName(3, name);
  EXPECT_EQ(name, "");  // flagged but used by no security: in neither cache
  GetExchangeName(0, name);
  EXPECT_EQ(name, "All Securities");
  EXPECT_TRUE(IsExchangeExcluded(2));
  EXPECT_FALSE(IsExchangeExcluded(3));
  EXPECT_FALSE(IsExchangeExcluded(1));
  EXPECT_EQ(FindExchangeIdent("nyse"), 1);
}

}  // namespace
}  // namespace mv
