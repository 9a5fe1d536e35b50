// The ASCII sector import: the file's cleaning and sector rules, and whole jobs queued as the
// Import Sectors dialog queues them and run by the job controller over real tables in a
// temporary data folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "SectorImportTestSupport.h"
#include "core/EventSink.h"
#include "jobs/JobBodies.h"
#include "prices/PriceFile.h"
#include "prices/SectorIndexFile.h"

namespace mv::test {
namespace {

TEST(SectorAsciiFileLines, CleaningFollowsTheOrderOfTheRules) {
  const struct {
    const char* raw;
    const char* clean;
  } cases[] = {
      {"AA\n", "AA"},
      {"AA\r\n", "AA"},
      {"AA\r\r\n", "AA\r"},                 // one CR only
      {"AA   // the index\r\n", "AA"},      // comment and the blanks before it
      {"A\tB\n", "AB"},                     // tabs go anywhere in the line
      {"x/\t/y\n", "x"},                    // the tab goes first, so "//" then begins there
      {"  MSFT  \n", "  MSFT"},             // leading blanks stay
      {"###Dow  // note\n", "###Dow"},
      {"// only a comment\n", ""},
      {"\t \t\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanSectorFileLine(c.raw), c.clean) << c.raw;
}

TEST(SectorAsciiFileLines, SectorsMembersAndTheHeaderCount) {
  const std::string text =
      "IGNORED\n"          // before the first sector line
      "###Alpha\n"
      "AA\n"
      "  ###Beta\n"        // leading blanks: a member line
      "\n"
      "BB // two\n"
      "###\n"              // an empty name is a sector
      "CC\n"
      "\t###Gamma\n"       // a sector once the tab is gone, but not counted
      "DD";                // no line end at the end of the file
  int32_t headers = 0;
  const std::vector<ImportedSector> sectors = ParseSectorFile(text, &headers);
  EXPECT_EQ(headers, 2);
  ASSERT_EQ(sectors.size(), 3u);
  EXPECT_EQ(sectors[0].name, "Alpha");
  EXPECT_EQ(sectors[0].symbols, (std::vector<std::string>{"AA", "  ###Beta", "BB"}));
  EXPECT_EQ(sectors[1].name, "");
  EXPECT_EQ(sectors[1].symbols, (std::vector<std::string>{"CC"}));
  EXPECT_EQ(sectors[2].name, "Gamma");
  EXPECT_EQ(sectors[2].symbols, (std::vector<std::string>{"DD"}));

  // A line longer than one read is read as several lines.
  const std::string longLine = std::string(kSectorFileReadPiece, 'A') + "BB\n";
  const std::vector<std::string> pieces = SplitSectorFileLines("###X\n" + longLine);
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[1], std::string(kSectorFileReadPiece, 'A'));
  EXPECT_EQ(pieces[2], "BB\n");
  EXPECT_EQ(ParseSectorFile("###X\n" + longLine, nullptr)[0].symbols.size(), 2u);
}

TEST(SectorAsciiFileLines, StoredNamesAreCutThenMadeSafe) {
  AsciiSectorSource source("any.txt");
  EXPECT_EQ(source.StoredName("Tech, Hardware"), "Tech- Hardware");
  EXPECT_EQ(source.StoredName("a/b:c*d?e\"f<g>h|i;j~k^l\\m"), "a-b-c-d-e-f-g-h-i-j-k-l-m");
  // Cut first: the blanks that end up last are then removed.
  EXPECT_EQ(source.StoredName(std::string(48, 'N') + "  XYZ"), std::string(48, 'N'));
  // The other sources make the name safe first, then cut it.
  EXPECT_EQ(SafeSectorName(std::string(60, 'Q') + ","), std::string(50, 'Q'));
}

class SectorAsciiJobTest : public SectorImportTest {
 protected:
  void SetUp() override {
    SectorImportTest::SetUp();
    ASSERT_EQ(RegisterAsciiSectorImport(), 0);
  }

  static std::string Symbol(int i) {
    char symbol[16];
    std::snprintf(symbol, sizeof symbol, "S%04d", i);
    return symbol;
  }

  // The bytes of every sector table file and sector index file.
  std::map<std::string, std::string> SectorSnapshot() const {
    std::map<std::string, std::string> files;
    namespace fs = std::filesystem;
    for (const std::string& folder : {SecuritiesDb.folder, SectorIndexFolder()}) {
      if (!fs::exists(folder)) continue;
      for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file()) continue;
        if (folder == SecuritiesDb.folder && name.rfind("pgp.", 0) != 0 && name.rfind("grs.", 0) != 0) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        files[entry.path().string()] = std::string(std::istreambuf_iterator<char>(in), {});
      }
    }
    return files;
  }
};

TEST_F(SectorAsciiJobTest, AFileOfThreeSectorsIsImportedThroughTheJobAndTheIndexesAreRebuilt) {
  SetSectorImportIndexRebuild({});  // the real rebuild ends this job
  // Securities S0000 to S0249 with idents 1000 to 1249 (sectors share members); a few have
  // prices, so that every sector's index has days.
  const std::vector<Prices> bars = Series(20240102, 20, 50);
  std::vector<std::pair<std::string, int32_t>> symbols;
  for (int i = 0; i < 250; ++i) symbols.emplace_back(Symbol(i), 1000 + i);
  std::map<int32_t, std::pair<DateInt, DateInt>> dates;
  for (int i : {0, 1, 248}) {
    ASSERT_EQ(WritePriceFile(nullptr, 1000 + i, Symbol(i), bars.data(), static_cast<int>(bars.size()), 0), 0);
    dates[1000 + i] = {bars.front().date, bars.back().date};
  }
  PutSectorSymbols(symbols, dates);
  // Sectors already there: a hand-made one stays, an imported one goes, and so does an orphan
  // member block.
  PutSectorRow(7, "Mine", 1, 1);
  PutSectorBlock(7, 0, "1003,");
  PutSectorRow(3, "Old", 0, 2);
  PutSectorBlock(3, 0, "1001,1002,");
  PutSectorBlock(99, 0, "1004,");

  // 600 member lines: "Tech, Hardware" has S0000-S0247, an unknown symbol and S0005 again;
  // "Energy" S0000-S0199 and "Big Caps" S0100-S0249.
  std::string file = "// sectors\n###Tech, Hardware\n";
  std::vector<int32_t> tech, energy, big;
  for (int i = 0; i < 248; ++i) {
    file += Symbol(i) + "\n";
    tech.push_back(1000 + i);
  }
  file += "ZZZZ\n" + Symbol(5) + "  // listed twice\n";
  tech.push_back(1005);
  file += "###Energy\r\n";
  for (int i = 0; i < 200; ++i) {
    file += Symbol(i) + "\r\n";
    energy.push_back(1000 + i);
  }
  file += "###Big Caps\n";
  for (int i = 100; i < 250; ++i) {
    file += "\t" + Symbol(i) + "\n";
    big.push_back(1000 + i);
  }
  WriteSectorFile("mine.txt", file);

  ImportSectorsJobRequest request;
  request.source = SECTOR_SOURCE_ASCII;
  request.sectorFile = "mine.txt";
  RunSectorJob(request);
  EXPECT_EQ(SectorEventCount("Processing completed successfully for Import Sectors"), 1u) << events_.Count();
  EXPECT_EQ(sectorNotices_.load(), 1);

  const std::map<std::string, SectorRecord> sectors = SectorsByName();
  ASSERT_EQ(sectors.size(), 4u);
  EXPECT_EQ(sectors.count("Old"), 0u);
  EXPECT_EQ(sectors.at("Mine").grp_ident, 7);
  const SectorRecord& techRow = sectors.at("Tech- Hardware");
  EXPECT_EQ(techRow.sym_count, 249);  // the unknown symbol left out, the duplicate counted
  EXPECT_EQ(techRow.manual, 0);
  EXPECT_EQ(sectors.at("Energy").sym_count, 200);
  EXPECT_EQ(sectors.at("Big Caps").sym_count, 150);
  EXPECT_EQ(ReadSectorMembers(techRow.grp_ident), tech);
  EXPECT_EQ(ReadSectorMembers(sectors.at("Energy").grp_ident), energy);
  EXPECT_EQ(ReadSectorMembers(sectors.at("Big Caps").grp_ident), big);
  EXPECT_EQ(ReadSectorMembers(7), (std::vector<int32_t>{1003}));

  // The tables as an independent reader sees them: no orphan block, one block per sector.
  std::vector<std::string> grs = SectorReadTableWithPython(SecuritiesDb.folder + "grs.dbf", "IDENT,IDENT_SEQ");
  std::sort(grs.begin(), grs.end());
  std::vector<std::string> expected = {"7|0", std::to_string(techRow.grp_ident) + "|0",
                                       std::to_string(sectors.at("Energy").grp_ident) + "|0",
                                       std::to_string(sectors.at("Big Caps").grp_ident) + "|0"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(grs, expected);

  // The system database has the new sectors, and each sector has its index file again.
  std::vector<std::string> system = SectorReadTableWithPython(SystemDb.folder + "pgp.dbf", "GRP_NAME");
  for (const char* name : {"Tech- Hardware", "Energy", "Big Caps"})
    EXPECT_NE(std::find(system.begin(), system.end(), name), system.end()) << name;
  for (const char* name : {"All Securities", "Tech- Hardware", "Energy", "Big Caps"}) {
    std::vector<SectorIndexRecord> records;
    EXPECT_GT(ReadSectorIndexRecords(MakeSectorIndexPath(name), records, 1000), 0) << name;
    EXPECT_EQ(records.size(), bars.size() - 1) << name;
  }
}

TEST_F(SectorAsciiJobTest, ALargeSectorIsSplitIntoBlocksByTheRule) {
  // Idents of six to eight digits: a block is written once its text passes 4975 characters.
  std::vector<std::pair<std::string, int32_t>> symbols;
  for (int i = 0; i < 60; ++i) symbols.emplace_back("W" + std::to_string(i), i % 3 == 0 ? 10000000 + i : 100000 + i);
  PutSectorSymbols(symbols);
  std::string file = "###Wide\n";
  std::vector<int32_t> members;
  for (int i = 0; i < 2000; ++i) {
    const int k = (i * 7) % 60;
    file += symbols[static_cast<size_t>(k)].first + "\n";
    members.push_back(symbols[static_cast<size_t>(k)].second);
  }
  file += "W7\nW7\n";  // listed again: counted again
  members.push_back(100007);
  members.push_back(100007);
  WriteSectorFile("wide.txt", file);

  ImportSectorsJobRequest request;
  request.source = SECTOR_SOURCE_ASCII;
  request.sectorFile = "wide.txt";
  RunSectorJob(request);
  ASSERT_EQ(JobFailed.load(), 0) << JobErrorText.Get();

  const SectorRecord wide = SectorsByName().at("Wide");
  EXPECT_EQ(wide.grp_ident, 1);  // nothing kept, so idents start again from 1
  EXPECT_EQ(wide.sym_count, 2002);
  const std::vector<std::string> blocks = SectorExpectedBlocks(members);
  ASSERT_GE(blocks.size(), 3u);
  std::vector<std::string> rows =
      SectorReadTableWithPython(SecuritiesDb.folder + "grs.dbf", "IDENT,IDENT_SEQ,SYM_IDENTS");
  std::sort(rows.begin(), rows.end());
  ASSERT_EQ(rows.size(), blocks.size());
  for (size_t seq = 0; seq < blocks.size(); ++seq) {
    EXPECT_EQ(rows[seq], "1|" + std::to_string(seq) + "|" + blocks[seq]) << seq;
    EXPECT_LE(blocks[seq].size(), 4975u + 8u);
  }
  EXPECT_EQ(ReadSectorMembers(1), members);
}

TEST_F(SectorAsciiJobTest, AFileThatCannotBeReadLeavesTheSectorsAsTheyWere) {
  PutSymbol(1001, "AA");
  PutSectorRow(3, "Old", 0, 1);
  PutSectorBlock(3, 0, "1001,");
  std::filesystem::create_directories(SectorIndexFolder());
  std::ofstream(MakeSectorIndexPath("Old"), std::ios::binary) << std::string(48, 'x');
  std::filesystem::create_directories(MakeSectorListPath("folder.txt"));  // opens, but cannot be read
  const std::map<std::string, std::string> before = SectorSnapshot();
  ASSERT_GE(before.size(), 3u);

  for (const char* name : {"missing.txt", "folder.txt", "../escape.txt"}) {
    ResetJobFlags();
    events_.Clear();
    ImportSectorsJobRequest request;
    request.source = SECTOR_SOURCE_ASCII;
    request.sectorFile = name;
    RunSectorJob(request);
    EXPECT_EQ(JobErrorText.Get(), "Unable to open the ascii sector file: " + MakeSectorListPath(name) + ".");
    EXPECT_EQ(SectorEventCount("Error in processing for Import Sectors: Unable to open the ascii sector file: " +
                               MakeSectorListPath(name) + "."),
              1u)
        << events_.Count();
    EXPECT_EQ(SectorSnapshot(), before) << name;
    EXPECT_EQ(sectorRebuilds_.load(), 0);
    EXPECT_EQ(sectorNotices_.load(), 0);
    EXPECT_TRUE(ListQueueRecords().empty());
    ClearJobQueueKeys();
  }
}

// A "###" line without a name, imported again and again: each import ends as it should and
// leaves one sector of each name, the later sectors included.
TEST_F(SectorAsciiJobTest, ASectorLineWithoutANameDoesNotSpoilLaterImports) {
  PutSectorSymbols({{Symbol(0), 1000}, {Symbol(1), 1001}, {Symbol(2), 1002}}, {});
  WriteSectorFile("blank.txt", "###\n" + Symbol(0) + "\n###Tech\n" + Symbol(1) + "\n");
  WriteSectorFile("later.txt", "###Energy\n" + Symbol(2) + "\n");
  struct Run {
    const char* file;
    std::vector<std::string> names;  // of pgp in both databases afterwards
  };
  for (const Run& run : {Run{"blank.txt", {"", "Tech"}}, Run{"blank.txt", {"", "Tech"}},
                         Run{"later.txt", {"Energy"}}}) {
    const char* file = run.file;
    SCOPED_TRACE(file);
    events_.Clear();
    ImportSectorsJobRequest request;
    request.source = SECTOR_SOURCE_ASCII;
    request.sectorFile = file;
    ClearJobQueueKeys();
    RunSectorJob(request);
    EXPECT_EQ(SectorEventCount("Processing completed successfully for Import Sectors"), 1u);
    for (const CapturedEvent& e : events_.Events()) {
      EXPECT_EQ(e.text.find("duplicate"), std::string::npos) << e.text;
    }
    std::vector<std::string> names = SectorReadTableWithPython(SecuritiesDb.folder + "pgp.dbf", "GRP_NAME");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, run.names);
    if (std::string(file) == "blank.txt") {
      const std::map<std::string, SectorRecord> sectors = SectorsByName();
      ASSERT_EQ(sectors.count(""), 1u);
      EXPECT_EQ(ReadSectorMembers(sectors.at("").grp_ident), (std::vector<int32_t>{1000}));
    }
  }
  // The system database holds each name once.
  std::vector<std::string> system = SectorReadTableWithPython(SystemDb.folder + "pgp.dbf", "GRP_NAME");
  std::sort(system.begin(), system.end());
  EXPECT_EQ(system, (std::vector<std::string>{"", "Energy", "Tech"}));
}

}  // namespace
}  // namespace mv::test
