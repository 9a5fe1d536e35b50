#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/Files.h"
#include "db/CacheLoaders.h"
#include "exchange/ExchangeTestTools.h"
#include "exchange/ExportFixture.h"
#include "exchange/ExportWriters.h"
#include "support/TestSeams.h"

namespace mv {
namespace {
namespace fs = std::filesystem;
using test::Put;
using test::Zeroed;

// What a record file holds, one entry per line: the kind and its first field ("5:1", "10:Tech").
std::vector<std::string> Summary(const std::string& file) {
  std::vector<std::string> out;
  for (size_t at = 0; at < file.size();) {
    size_t end = file.find("\r\n", at);
    if (end == std::string::npos) end = file.size();
    ExportLine line(std::string_view(file).substr(at, end - at));
    if (line.Kind() != 1) out.push_back(std::string(line.Raw(0)) + ":" + line.Text(1));
    at = end + 2;
  }
  return out;
}

class ExportWriters : public test::ExportFixture {
 protected:
  void Strategy(int32_t ident, const std::string& name, const std::string& entry = "") {
    auto s = Zeroed<StrategySetup>();
    s->ident = ident;
    Put(s->name, name);
    Put(s->entry_str, entry);
    Insert(*s);
  }
  void Rule(int32_t ident, const std::string& name) {
    auto r = Zeroed<TradingRule>();
    r->ident = ident;
    Put(r->name, name);
    Insert(*r);
  }
  void Link(int32_t setup, int32_t rule) {
    AutoSearchRuleLink link{};
    link.grp_ident = setup;
    link.com_ident = rule;
    Insert(link);
  }
  void Search(int32_t ident, const std::string& name) {
    auto a = Zeroed<AutoSearchSetup>();
    a->grp_ident = ident;
    Put(a->grp_name, name);
    Insert(*a);
  }
  void Sector(int32_t ident, const std::string& name) {
    SectorRecord s{};
    s.grp_ident = ident;
    Put(s.grp_name, name);
    Insert(s);
  }
  void Result(int32_t ident, int32_t setup, const std::string& entry = "") {
    auto r = Zeroed<CombinationResult>();
    r->ident = ident;
    r->str_ident = setup;
    Put(r->entry_string, entry);
    InsertResult(*r);
  }
  // Runs an export with the context as the test set it up and returns the record file.
  std::string Export(ExportContext& context, std::vector<std::string>* libraries = nullptr) {
    EXPECT_EQ(LoadExportLookups(context), 0);
    std::vector<std::string> ignored;
    std::string error;
    path = data.Path() + "Morvelandium.dat";
    EXPECT_EQ(WriteExportRecordFile(context, path, "DB", LocalTime{2024, 1, 2, 3, 4, 5, 0, 0},
                                    libraries ? *libraries : ignored, error),
              0)
        << error;
    return test::ReadWhole(path);
  }
  std::string path;
};

// Another program reading the file while the counts are written into its header: the export
// fails with the write's message rather than reporting a file without its counts as made.
TEST_F(ExportWriters, CountsThatCannotBeWrittenFailTheExport) {
  Rule(9, "Rule");
  ExportContext context;
  context.boxes.tradingRules = ExportBox::Checked;
  ASSERT_EQ(LoadExportLookups(context), 0);
  const std::string file = data.Path() + "held.dat";
  test::WriteWhole(file, "");
  FilePtr reader = OpenFileShared(file, "rb", ShareMode::DenyWrite);
  ASSERT_TRUE(reader);
  test::InstantSleep noWait;  // the writer's retries while the reader holds the file
  std::vector<std::string> libraries;
  std::string error;
  EXPECT_EQ(WriteExportRecordFile(context, file, "DB", LocalTime{2024, 1, 2, 3, 4, 5, 0, 0}, libraries, error), 1);
  EXPECT_EQ(error, "Unable to write to file " + file + ".");
  reader.reset();
  // Once the reader is gone the same export writes its counts.
  error.clear();
  EXPECT_EQ(WriteExportRecordFile(context, file, "DB", LocalTime{2024, 1, 2, 3, 4, 5, 0, 0}, libraries, error), 0)
      << error;
}

TEST_F(ExportWriters, AutoSearchSetupsBringTheirRulesAndLinksUnlessRulesAreFiltered) {
  Rule(9, "Linked one");
  Rule(10, "Linked two");
  Rule(11, "Not linked");
  Search(20, "Search");
  Search(21, "Other search");
  Link(20, 9);
  Link(20, 10);
  Link(21, 11);
  Result(100, -20);

  {
    ExportContext context;
    context.boxes.autoSearch = ExportBox::Indeterminate;
    context.autoSearchFilter = {20};
    context.boxes.results = ExportBox::Checked;
    const std::string file = Export(context);
    // Chosen and needed by the result: written once, as chosen; its rules, then its links.
    EXPECT_EQ(Summary(file), (std::vector<std::string>{"7:Search", "2:Linked one", "2:Linked two", "8:20", "8:20",
                                                       "9:100"}));
    EXPECT_EQ(ExportLine(file.substr(file.find("\r\n7\t") + 2)).Raw(21), "1");
    EXPECT_EQ(file.substr(22, 15), "00002     00001");
  }
  {
    // A rule filter in effect: the setup's last field is 0 and none of its rules come along;
    // links are written for the rules the file holds.
    ExportContext context;
    context.boxes.tradingRules = ExportBox::Indeterminate;
    context.ruleFilter = {9};
    context.boxes.autoSearch = ExportBox::Checked;
    const std::string file = Export(context);
    EXPECT_EQ(Summary(file), (std::vector<std::string>{"2:Linked one", "7:Search", "7:Other search", "8:20"}));
    EXPECT_EQ(ExportLine(file.substr(file.find("\r\n7\t") + 2)).Raw(21), "0");
    EXPECT_EQ(ExportLine(file.substr(file.find("\r\n8\t") + 2)).Raw(2), "9");
  }
  {
    // Needed by a result only: kind 14, without rules or links.
    ExportContext context;
    context.boxes.results = ExportBox::Checked;
    const std::string file = Export(context);
    EXPECT_EQ(Summary(file), (std::vector<std::string>{"14:Search", "9:100"}));
    EXPECT_EQ(ExportLine(file.substr(file.find("\r\n14\t") + 2)).Raw(21), "0");
  }
}

TEST_F(ExportWriters, AMultiSystemResultBringsItsSetupMembersAndTheStrategiesOfItsText) {
  Strategy(5, "TM: Temporary");
  Strategy(6, "Member");
  Strategy(7, "Named in text");
  Sector(11, "Tech");
  Sector(12, "Energy");
  MultiSystemSetup multi{};
  multi.ident = 30;
  Put(multi.name, "OC: Multi");
  Insert(multi);
  for (auto [seq, strategy] : {std::pair{1, 6}, std::pair{2, 5}}) {
    MultiSystemMember m{};
    m.ident = 30;
    m.seq = seq;
    m.str_ident = strategy;
    m.pgp_ident = 11;
    Insert(m);
  }
  const std::string entry = "\x0B" "6,11,0,1,1,1,0,5\x0B" "close > 1\x0B" "7,12,0,1,1,1,0,5\x0B" "close < 2";
  Result(100, 1000030, entry);
  Result(101, 5, "");  // a "TM: " strategy's result: written, its strategy never
  Result(102, 3000007, "");

  ExportContext context;
  context.boxes.results = ExportBox::Checked;
  const std::string file = Export(context);
  EXPECT_EQ(Summary(file), (std::vector<std::string>{"17:EX Multi", "5:Member", "10:Tech", "18:30", "18:30",
                                                     "5:Named in text", "10:Energy", "9:100", "9:101"}));
  // The result carries its text as stored: the VT separators stay.
  const ExportLine result(file.substr(file.find("\r\n9\t100\t") + 2));
  EXPECT_EQ(result.Text(65), entry);
  EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(ExportWriters, OneClickResultsBringTheirSetupAndOtherResultsShowTheirRulesByName) {
  auto oneClick = Zeroed<OneClickSetup>();
  oneClick->ident = 40;
  Put(oneClick->name, "Run");
  oneClick->autosearch = 77;  // no such AutoSearch setup: the name stays empty
  Insert(*oneClick);
  auto archived = Zeroed<OneClickSetup>();
  archived->ident = 41;
  Put(archived->name, "Archived");
  Insert(*archived);
  Strategy(6, "Archive member");
  Strategy(8, "Plain");
  MultiSystemSetup temporary{};
  temporary.ident = 31;
  Put(temporary.name, "TM: Temporary system");
  Insert(temporary);
  EmbeddedValue rule{};
  rule.ident = 9;
  Put(rule.text, "Breakout rule");
  std::string inserted;
  ASSERT_EQ(cbinsert(nullptr, &SystemDb, TABLE_EMB, &rule, &inserted), 0) << inserted;
  ASSERT_EQ(LoadEmbeddedValueCache(), 0);
  Result(100, 2000040);
  Result(101, 4000041, "\x0B" "6,11,0,1,1,1,0,5\x0B" "close > 1");
  Result(102, 8, "/#09#/\r\nclose > 1");
  Result(103, 1000031);

  ExportContext context;
  context.boxes.results = ExportBox::Checked;
  const std::string file = Export(context);
  EXPECT_EQ(Summary(file), (std::vector<std::string>{"19:40", "9:100", "19:41", "5:Archive member", "9:101",
                                                     "5:Plain", "9:102", "9:103"}));
  EXPECT_EQ(ExportLine(file.substr(file.find("\r\n19\t40\t") + 2)).Raw(4), "");
  const ExportLine plain(file.substr(file.find("\r\n9\t102\t") + 2));
  EXPECT_EQ(plain.Text(65), "// Breakout rule (Primary)\r\nclose > 1");
  // The slots count what was written: strategies, results and OneClick setups; the Multi-System
  // slot stays blank, as a "TM: " setup is never written.
  EXPECT_EQ(file.substr(22, 60), "     00002     000000004" + std::string(31, ' ') + "00002");

  std::string emptied;
  ASSERT_EQ(cbempty(nullptr, &SystemDb, TABLE_EMB, &emptied), 0) << emptied;
  LoadEmbeddedValueCache();
}

TEST_F(ExportWriters, ResultsSelectionAndFilteredKindsByName) {
  Strategy(1, "One");
  Result(100, 1);
  Result(101, 1);
  auto chart = Zeroed<ChartRecord>();
  Put(chart->name, "Picked");
  Insert(*chart);
  Put(chart->name, "Other");
  Insert(*chart);
  std::set<int32_t> selection{101};

  ExportContext context;
  context.boxes.results = ExportBox::Indeterminate;
  context.resultsSelection = &selection;
  context.boxes.charts = ExportBox::Indeterminate;
  context.chartFilter = {"Picked"};
  const std::string file = Export(context);
  EXPECT_EQ(Summary(file), (std::vector<std::string>{"5:One", "9:101", "11:Picked"}));
  // The strategy a result needs counts, the results and charts their own.
  EXPECT_EQ(file.substr(22, 35), "     00001     000000001 00001     ");
}

TEST_F(ExportWriters, CustomFormulasCalledByExportedStrategiesComeAlongAndLibrariesArePackedOnce) {
  auto script = Zeroed<CustomFormulaRecord>();
  Put(script->name, "Twice");
  script->type = 1;
  Put(script->script, "return close * 2;");
  Insert(*script);
  for (const char* name : {"libone", "libtwo"}) {
    auto library = Zeroed<CustomFormulaRecord>();
    Put(library->name, name);
    Put(library->dll, "shared.so");
    Insert(*library);
  }
  auto missing = Zeroed<CustomFormulaRecord>();
  Put(missing->name, "libgone");
  Put(missing->dll, "gone.so");
  Insert(*missing);
  test::WriteWhole(fs::path(data.Path()) / "shared.so", "library bytes");
  Strategy(1, "Calls", "twice(close) > 1");
  // The program loads the cache of custom formulas at start; the compiler finds them there.
  ASSERT_EQ(LoadCustomFormulaCache(), 0);

  {
    ExportContext context;
    context.boxes.strategies = ExportBox::Checked;
    const std::string file = Export(context);
    EXPECT_EQ(Summary(file), (std::vector<std::string>{"5:Calls", "15:Twice"}));
    EXPECT_EQ(context.customFormulaFlag, 1);
  }
  ExportContext context;
  context.boxes.customFormulas = ExportBox::Checked;
  std::vector<std::string> libraries;
  const std::string file = Export(context, &libraries);
  EXPECT_EQ(Summary(file), (std::vector<std::string>{"15:Twice", "15:libone", "15:libtwo", "15:libgone"}));
  ASSERT_EQ(libraries, (std::vector<std::string>{"shared.so" + std::string(26, ' ')}));
  EXPECT_EQ(context.customFormulaFlag, 0);

  ZipWriter writer;
  std::string error;
  const fs::path zip = fs::path(data.Path()) / "out.mve";
  ASSERT_EQ(WriteExportZip(writer, zip.string(), path, libraries, error), 0) << error;
  const test::CommandResult listing = test::RunCommand("unzip -Z1 " + test::Quoted(zip));
  EXPECT_EQ(listing.output, "Morvelandium.dat\nshared.so\n");
  EXPECT_EQ(test::RunCommand("unzip -p " + test::Quoted(zip) + " shared.so").output, "library bytes");

  // Leave no cached formula behind for the tests that follow in this process.
  std::string emptied;
  ASSERT_EQ(cbempty(nullptr, &SystemDb, TABLE_USR, &emptied), 0) << emptied;
  LoadCustomFormulaCache();
}

}  // namespace
}  // namespace mv
