// Create Multi-System of the Results Listing over real tables of a temporary data folder: the
// member systems of a Multi-System result become a mul row, one str row per system and its mu2
// row, read back with python3-dbf; the refusals write nothing, and a row that cannot be written
// takes the rows written before it with it.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "ExternalTool.h"
#include "core/AppState.h"
#include "core/FixedText.h"
#include "core/LookupCache.h"
#include "db/CacheLoaders.h"
#include "db/DatabaseLock.h"
#include "db/LocalHandle.h"
#include "db/ScopedDatabases.h"
#include "db/SystemRecords.h"
#include "db/TableRows.h"
#include "results/MultiSystemFromResult.h"
#include "results/ResultTexts.h"
#include "results/SetupIdents.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

std::string Hex(std::string_view text) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : text) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out.empty() ? "-" : out;
}

class MultiSystemFromResultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (TableType t : {TABLE_ITR, TABLE_CFG}) test::Create(ResultsDb, t);
    for (TableType t : {TABLE_CFG, TABLE_STR, TABLE_MUL, TABLE_MU2, TABLE_PGP, TABLE_OCS, TABLE_DYN})
      test::Create(SystemDb, t);
    ResultsPath = databases_.str();
    Database = "results";
    RegisterCacheLoaders();
    MultiSystemSetup multi{};
    multi.ident = kMulti;
    test::Text(multi.name, "Mixed Systems");
    test::Put(SystemDb, multi);
    AddStrategy(1, "Breakout");
  }
  void TearDown() override { ClearAllCaches(); }

  void AddStrategy(int32_t ident, const char* name) {
    auto s = std::make_unique<StrategySetup>();
    s->ident = ident;
    test::Text(s->name, name);
    test::Put(SystemDb, *s);
  }
  // A Multi-System result of three members: the second short with "no symbol reuse" and a
  // limit entry, the third on another sector with use last trade.
  ListingRow& PutResult(int32_t ident, const std::string& secondEntry = "close < 2") {
    auto r = std::make_unique<CombinationResult>();
    r->ident = ident;
    r->str_ident = 1000000 + kMulti;
    r->ls[0] = 'L';
    const std::string entry = "\v1,11,0,10,1,0,0,3\vclose > 1\v1,12,1,20,0,0,1,5\v" + secondEntry +
                              "\v7,0,0,30,0,1,0,2\vvolume > 1000\v";
    test::Text(r->entry_string, entry.c_str());
    test::Text(r->exit_string, "\vclose < 3\vclose > 4\vclose < ref(close, 5)\v");
    test::Text(r->rank, "\v<volume\v\v>roc(close, 5)\v");
    test::Text(r->conditions, "\v00\f0\f0\v00\f1close * 0.99\f0\v\v");
    test::Put(ResultsDb, *r);
    rows_.push_back(std::make_unique<ListingRow>());
    CopyResultToRow(*r, *rows_.back());
    return *rows_.back();
  }
  std::vector<SystemListEntryPtr> Systems(const ListingRow& row) {
    std::vector<SystemListEntryPtr> systems;
    DialogCheck refusal;
    EXPECT_EQ(PrepareMultiSystemFromResult(row, &systems, &refusal), 0) << refusal.text;
    return systems;
  }
  // The rows of a system table as python3-dbf reads them, one line per live row with the named
  // fields (texts in hex), sorted.
  std::vector<std::string> ReadTable(const char* table, const char* fields) {
    const char* script =
        "import sys, dbf\n"
        "t = dbf.Table(sys.argv[1])\n"
        "t.open(dbf.READ_ONLY)\n"
        "lines = []\n"
        "for r in t:\n"
        "    if dbf.is_deleted(r): continue\n"
        "    out = []\n"
        "    for f in sys.argv[2].split(','):\n"
        "        v = r[f]\n"
        "        if isinstance(v, str):\n"
        "            v = v.rstrip(' ')\n"
        "            out.append(v.encode().hex() or '-')\n"
        "        else:\n"
        "            out.append(str(int(v)))\n"
        "    lines.append(' '.join(out))\n"
        "t.close()\n"
        "print('\\n'.join(sorted(lines)))\n";
    const auto result = xbase::test::RunTool(
        {"/usr/bin/python3", "-c", script, databases_.str() + "system/" + table + ".dbf", fields});
    EXPECT_EQ(result.status, 0) << result.output;
    std::vector<std::string> lines;
    std::istringstream in(result.output);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) lines.push_back(line);
    }
    return lines;
  }

  test::ScopedDatabases databases_;
  test::RecordingMessageBox boxes_;
  ListingRows rows_;
};

TEST_F(MultiSystemFromResultTest, ThreeSystemsBecomeTheSetupAlphaWithItsStrategiesAndMembers) {
  const std::vector<SystemListEntryPtr> systems = Systems(PutResult(9));
  ASSERT_EQ(systems.size(), 3u);
  int32_t ident = 0;
  const DialogCheck check = CreateMultiSystemFromSystems(nullptr, {"Alpha  ", true}, systems, &ident);
  ASSERT_TRUE(check.Passed()) << check.text;
  // The lowest free Multi-System ident (4 is taken).
  EXPECT_EQ(ident, 1);

  // The first system reuses symbols (flag 0): symreuse 1; its maximum positions.
  EXPECT_EQ(ReadTable("mul", "name,ident,symreuse,grade,maxpos"),
            (std::vector<std::string>{Hex("Alpha") + " 1 1 0 3", Hex("Mixed Systems") + " 4 0 0 0"}));
  // Strategy 1 exists: the new ones take 2, 3 and 4, hidden, with each system's texts and flags.
  EXPECT_EQ(
      ReadTable("str",
                "ident,name,hidden,use_first,use_last,entry_str,exit_str,rank,conditions,stg_1,runcount"),
      (std::vector<std::string>{
          "1 " + Hex("Breakout") + " 0 0 0 - - - - 0 0",
          "2 " + Hex("Alpha #1") + " 1 1 0 " + Hex("close > 1") + " " + Hex("close < 3") + " " +
              Hex("<volume") + " " + Hex("00\f0\f0") + " 0 0",
          "3 " + Hex("Alpha #2") + " 1 0 0 " + Hex("close < 2") + " " + Hex("close > 4") + " - " +
              Hex("00\f1close * 0.99\f0") + " 0 0",
          "4 " + Hex("Alpha #3") + " 1 0 1 " + Hex("volume > 1000") + " " + Hex("close < ref(close, 5)") +
              " " + Hex(">roc(close, 5)") + " - 0 0",
      }));
  EXPECT_EQ(ReadTable("mu2", "ident,seq,str_ident,pgp_ident,priority,ls,locked"),
            (std::vector<std::string>{"1 0 2 11 10 0 0", "1 1 3 12 20 1 0", "1 2 4 0 30 0 0"}));
  EXPECT_EQ(boxes_.Count(), 0u);

  // Unticked, the strategies stay visible; a first system without symbol reuse gives symreuse 0.
  std::vector<SystemListEntryPtr> reordered;
  reordered.push_back(std::make_unique<SystemListEntry>(*systems[1]));
  ASSERT_TRUE(CreateMultiSystemFromSystems(nullptr, {"Beta", false}, reordered, &ident).Passed());
  EXPECT_EQ(ident, 2);
  const std::vector<std::string> mul = ReadTable("mul", "name,symreuse,maxpos");
  EXPECT_NE(std::find(mul.begin(), mul.end(), Hex("Beta") + " 0 5"), mul.end());
  const std::vector<std::string> str = ReadTable("str", "name,hidden");
  EXPECT_NE(std::find(str.begin(), str.end(), Hex("Beta #1") + " 0"), str.end());
}

TEST_F(MultiSystemFromResultTest, TheChecksRefuseInOrderAndWriteNothing) {
  const std::vector<SystemListEntryPtr> systems = Systems(PutResult(9));
  AddStrategy(2, "Alpha #2");
  struct Case {
    const char* name;
    const char* text;
    const char* title;
  } cases[] = {
      {"   ", "A Name entry is required.", "Missing Name"},
      {"mixed systems", "The entered Name is already in use.", "Name in Use"},
      {"oc: Alpha",
       "Multi-System Names cannot begin with \"OC:\".  This prefix is reserved for OneClick processing.",
       "Reserved Prefix"},
      {"Ar:x",
       "Multi-System Names cannot begin with \"AR:\".  This prefix is reserved for OneClick processing.",
       "Reserved Prefix"},
      {"Alpha", "A Strategy with the following name already exists:\nAlpha #2", "Name in Use"},
      {"ALPHA", "A Strategy with the following name already exists:\nALPHA #2", "Name in Use"},
  };
  for (const Case& c : cases) {
    int32_t ident = -1;
    const DialogCheck check = CreateMultiSystemFromSystems(nullptr, {c.name, true}, systems, &ident);
    EXPECT_EQ(check.text, c.text) << c.name;
    EXPECT_EQ(check.title, c.title) << c.name;
    EXPECT_EQ(check.field, kCreateMultiSystemNameItem) << c.name;
    EXPECT_EQ(ident, 0) << c.name;
  }
  EXPECT_EQ(ReadTable("mul", "ident"), (std::vector<std::string>{"4"}));
  EXPECT_EQ(ReadTable("str", "ident"), (std::vector<std::string>{"1", "2"}));
  EXPECT_TRUE(ReadTable("mu2", "ident").empty());
}

TEST_F(MultiSystemFromResultTest, AFailedInsertTakesTheRowsWrittenBeforeItWithIt) {
  const std::vector<SystemListEntryPtr> systems = Systems(PutResult(9));
  // A member row left behind by a setup of ident 1 that is gone: the new setup takes ident 1,
  // and its second member row collides with the old one.
  MultiSystemMember stale{};
  stale.ident = 1;
  stale.seq = 1;
  stale.str_ident = 99;
  test::Put(SystemDb, stale);
  int32_t ident = -1;
  const DialogCheck check = CreateMultiSystemFromSystems(nullptr, {"Alpha", true}, systems, &ident);
  EXPECT_EQ(check.text, "Error adding the Multi-System Setup");
  EXPECT_EQ(check.title, "Error");
  EXPECT_EQ(ident, 0);
  // Only what was there before.
  EXPECT_EQ(ReadTable("mul", "ident"), (std::vector<std::string>{"4"}));
  EXPECT_EQ(ReadTable("str", "ident"), (std::vector<std::string>{"1"}));
  EXPECT_EQ(ReadTable("mu2", "ident,seq,str_ident"), (std::vector<std::string>{"1 1 99"}));
}

TEST_F(MultiSystemFromResultTest, AResultWhoseFormulasDoNotCompileIsRefused) {
  ListingRow& bad = PutResult(9, "close >> (");
  std::vector<SystemListEntryPtr> systems;
  DialogCheck refusal;
  EXPECT_EQ(PrepareMultiSystemFromResult(bad, &systems, &refusal), 1);
  EXPECT_EQ(
      refusal.text,
      "The Entry and Exit Strings of the selected result contain one or more errors.  A Multi-System cannot "
      "be created from this result.");
  EXPECT_EQ(refusal.title, "Invalid Formula");
  EXPECT_TRUE(systems.empty());

  // A result whose row is gone ends the command without a box.
  ListingRow gone = PutResult(10);
  gone.ident = 77;
  refusal = {};
  EXPECT_EQ(PrepareMultiSystemFromResult(gone, &systems, &refusal), 2);
  EXPECT_TRUE(refusal.Passed());
}

// The steps the commands that build work from a result share.
TEST_F(MultiSystemFromResultTest, AResultsTextsAreReadAgainOrTakenFromTheRowAndItsFormulasChecked) {
  auto r = std::make_unique<CombinationResult>();
  r->ident = 20;
  r->str_ident = 1;
  test::Text(r->entry_string, "close > 1 // up");
  test::Text(r->exit_string, "close < 1");
  test::Text(r->rank, "<volume");
  test::Text(r->conditions, "00\f1close * 0.99\f0");
  test::Put(ResultsDb, *r);
  ListingRow row;
  CopyResultToRow(*r, row);
  row.entry_string = "stale";
  const ResultTexts texts = ReadResultTexts(row);
  EXPECT_TRUE(texts.fromTable);
  EXPECT_EQ(std::make_tuple(texts.entry, texts.exit, texts.rank, texts.conditions),
            std::make_tuple(std::string("close > 1 // up"), std::string("close < 1"), std::string("<volume"),
                            std::string("00\f1close * 0.99\f0")));
  EXPECT_TRUE(ResultFormulasCompile(row));

  // A row whose result is gone keeps its own copies.
  row.ident = 21;
  row.exit_string = "close <";
  const ResultTexts copies = ReadResultTexts(row);
  EXPECT_FALSE(copies.fromTable);
  EXPECT_EQ(copies.entry, "stale");
  EXPECT_FALSE(ResultFormulasCompile(row));
  EXPECT_EQ(
      InvalidFormulaText(kMenuCreateSignal),
      "The Entry and Exit Strings of the selected result contain one or more errors.  A Signal cannot be "
      "created from this result.");
  EXPECT_EQ(InvalidFormulaText(kMenuChartWithCalculations), "");
}

}  // namespace
}  // namespace mv
