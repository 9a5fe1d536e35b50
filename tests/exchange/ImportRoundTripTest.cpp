// Every kind of setup exported from one installation and imported into another: the tables of
// the two compared row by row by an independent xBase reader, idents mapped through names. And
// export files that are damaged or hostile, which must leave the installation as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "db/Settings.h"
#include "exchange/ExportWriters.h"
#include "exchange/ImportDatabase.h"
#include "exchange/ImportTestSupport.h"
#include "exchange/ZipArchive.h"
#include "run/ResultsLoop.h"

namespace mv::test {
namespace {

// Every character the record file escapes, and both old line-break marks.
const std::string kEveryEscape = "a^b~c\x07" "d\x08" "e\x0C" "f\r\ng\th";

std::string RunComparer(const std::string& first, const std::string& second) {
  const std::string command = "/usr/bin/python3 '" MV_SOURCE_DIR "/tests/exchange/compare_imported_tables.py' '" +
                              first + "' '" + second + "' 2>&1";
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "cannot run python3";
  char buffer[4096];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  EXPECT_EQ(pclose(pipe), 0) << out;
  return out;
}

// Every file below the folder with its bytes.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    files[entry.path().string()] = bytes.str();
  }
  return files;
}

class ImportRoundTrip : public ImportTables {
 protected:
  // Fills installation "one" with every kind of setup and some results.
  void FillFirst() {
    DatabaseIdentity far{};
    SetText(far.dbname, "Far DB");
    far.dbrandom = 4444;
    far.dbidentity = 3;
    Insert(far);
    TradingRuleGroup rules{};
    rules.ident = 5;
    SetText(rules.name, "Momentum rules");
    rules.src_ctr = 3;
    Insert(rules);
    StrategyGroup swing{};
    swing.ident = 6;
    SetText(swing.name, "Swing");
    Insert(swing);
    for (auto [ident, name] : {std::pair{12, "Tech"}, std::pair{13, "Energy"}}) {
      SectorRecord s{};
      s.grp_ident = ident;
      SetText(s.grp_name, name);
      Insert(s);
    }
    CustomColumn edge{};
    edge.ident = 4;
    SetText(edge.name, "Edge");
    SetText(edge.def, "close - open");
    edge.decimals = 2;
    SetText(edge.desc, "The edge");
    Insert(edge);

    auto cross = Cleared<TradingRule>();
    cross->ident = 31;
    SetText(cross->name, "Cross up");
    SetText(cross->entry_str, "close > avg(close, 20)");
    cross->cgr[0] = 5;
    cross->src_ctr = 3;
    cross->src_ident = 9;
    SetText(cross->conditions, kEveryEscape);
    Insert(*cross);
    auto slow = Cleared<TradingRule>();
    slow->ident = 32;
    SetText(slow->name, "Exit slow");
    slow->type = 2;
    slow->objective = 1;
    SetText(slow->exit_str, "close < open");
    Insert(*slow);

    auto trend = Cleared<StrategySetup>();
    trend->ident = 11;
    SetText(trend->name, "Trend");
    SetText(trend->entry_str, "close > 10");
    SetText(trend->variables, kEveryEscape);
    trend->stg[0] = 6;
    trend->src_ctr = 3;
    trend->use_first = 1;
    SetText(trend->rank, "Aclose");
    Insert(*trend);
    auto reversal = Cleared<StrategySetup>();
    reversal->ident = 12;
    SetText(reversal->name, "Reversal");
    SetText(reversal->exit_str, "close < 10");
    Insert(*reversal);

    auto search = Cleared<AutoSearchSetup>();
    search->grp_ident = 21;
    SetText(search->grp_name, "Searcher");
    search->pri_max = 2;
    search->src_ctr = 3;
    SetText(search->idx_symbol, "SPY");
    Insert(*search);
    for (auto [rule, type] : {std::pair{31, 0}, std::pair{32, 2}}) {
      AutoSearchRuleLink link{};
      link.grp_ident = 21;
      link.com_ident = rule;
      link.type = type;
      link.usage = 1;
      Insert(link);
    }

    MultiSystemSetup portfolio{};
    portfolio.ident = 40;
    SetText(portfolio.name, "Portfolio");
    portfolio.grade = 1.5;
    portfolio.maxpos = 7;
    Insert(portfolio);
    for (auto [seq, strategy, sector] : {std::tuple{1, 11, 12}, std::tuple{2, 12, 13}}) {
      MultiSystemMember m{};
      m.ident = 40;
      m.seq = seq;
      m.str_ident = strategy;
      m.pgp_ident = sector;
      m.priority = seq;
      m.ls = seq - 1;
      Insert(m);
    }

    auto daily = Cleared<OneClickSetup>();
    daily->ident = 50;
    SetText(daily->name, "Daily");
    daily->autosearch = 21;
    daily->autoopt2 = 21;
    daily->doopt = 1;
    daily->doopt2 = 1;
    daily->maxpos = 9;
    daily->alt[0].use = 1;
    daily->alt[0].pgp = 13;
    daily->sendemail = 1;
    SetText(daily->address, "me@example.com");
    SetText(daily->benchsym, "QQQ");
    Insert(*daily);
    for (auto [type, name] : {std::pair{1, "Net Profit"}, std::pair{2, "Drawdown"}}) {
      auto f = Cleared<OneClickField>();
      f->ident = 50;
      f->type = type;
      SetText(f->name, name);
      f->bestval = 2.25;
      f->weight = 3;
      Insert(*f);
    }

    auto morning = Cleared<SignalSetup>();
    morning->ident = 60;
    SetText(morning->name, "Morning");
    SetText(morning->buy_sell, "B");
    morning->daystokeep = 5;
    SetText(morning->notes, kEveryEscape);
    Insert(*morning);
    auto system = Cleared<SignalSystem>();
    system->sig_ident = 60;
    system->pgp_ident = 12;
    SetText(system->entry_str, "close > 1");
    SetText(system->name, "System A");
    system->priority = 2;
    Insert(*system);

    auto smooth = Cleared<CustomFormulaRecord>();
    SetText(smooth->name, "Smooth");
    SetText(smooth->script, "x = close;\r\ny = x ^ 2; # ~");
    smooth->type = 1;
    Insert(*smooth);
    auto chart = Cleared<ChartRecord>();
    SetText(chart->name, "Chart A");
    SetText(chart->data, "panel 1");
    SetText(chart->desc, kEveryEscape);
    Insert(*chart);
    ResultView listing{};
    SetText(listing.name, "List view");
    SetText(listing.fields, "1,2,3,");
    Insert(listing);
    ResultView analysis{};
    analysis.type = 1;
    SetText(analysis.name, "DA view");
    SetText(analysis.fields, "3,5004,12,");
    Insert(analysis);
    auto screen = Cleared<ScreenerSetup>();
    SetText(screen->name, "Screen");
    screen->pgp_ident = 13;
    SetText(screen->selection, "close > 5");
    SetText(screen->rank[0], "close");
    SetText(screen->ranktext[0], "Close");
    Insert(*screen);

    struct Made {
      int32_t ident;
      int32_t owner;
      const char* comment;
      std::string entry;
    };
    const Made made[] = {
        {100, 11, "strategy", "close > 10"},
        {101, -21, "search", "close > 2"},
        {102, 1000040, "multi", "\x0B" "11,12,0,1,1,1,0,5\x0B" "close > 1\x0B" "12,13,0,1,1,1,0,5\x0B" "close < 2\x0B"},
        {103, 2000050, "oneclick", "close > 3"},
    };
    for (const Made& m : made) {
      auto r = Cleared<CombinationResult>();
      r->ident = m.ident;
      r->str_ident = m.owner;
      r->pgp_ident = 12;
      r->src_ctr = 3;
      r->crt_ident = 3;
      r->numtrades = 14;
      r->avggain = 1.25;
      r->raw_apr = -3.5;
      SetText(r->entry_string, m.entry);
      SetText(r->exit_string, "close < 1");
      SetText(r->comments, m.comment);
      SetText(r->ls, "L");
      MakeCombinationKeys(*r);
      InsertResult(*r);
    }
  }

  // Exports everything of the current installation into a file; returns its path.
  std::string ExportAll(const std::string& name) {
    ExportContext context;
    ExportChoices& b = context.boxes;
    for (ExportBox* box : {&b.strategies, &b.tradingRules, &b.autoSearch, &b.multiSystems, &b.oneClick, &b.signals,
                           &b.results, &b.customFormulas, &b.charts, &b.screeners, &b.listingViews, &b.analysisViews}) {
      *box = ExportBox::Checked;
    }
    EXPECT_EQ(LoadExportLookups(context), 0);
    const std::string record = data.Path() + name + ".dat";
    std::vector<std::string> libraries;
    std::string error;
    EXPECT_EQ(WriteExportRecordFile(context, record, "Main DB", LocalTime{2024, 1, 2, 3, 4, 5, 0, 0}, libraries, error),
              0)
        << error;
    const std::string zip = data.Path() + name + ".mve";
    ZipWriter writer;
    EXPECT_EQ(WriteExportZip(writer, zip, record, libraries, error), 0) << error;
    return zip;
  }

  // The command's path without its windows: unpack, list, import every kind.
  int ImportFile(const std::string& zip, int32_t replace, std::string& message) {
    const std::string work = ImportWorkFolder();
    if (UnpackImportFile(zip, work, message) != 0) return 1;
    ImportContext context;
    context.workFolder = work;
    context.replace = replace;
    const std::string path = work + "Morvelandium.dat";
    ListImportItems(context, path);
    return ImportSelectedRecords(context, path, AllBoxes());
  }

  // A zip holding the given record file text.
  std::string ZipOf(const std::string& name, const std::string& text) {
    const std::string record = data.Path() + name + ".dat";
    std::ofstream(record, std::ios::binary) << text;
    const std::string zip = data.Path() + name + ".mve";
    ZipWriter writer;
    std::string error;
    EXPECT_EQ(writer.Create(zip, error), 0) << error;
    EXPECT_EQ(writer.AddFile(record, "Morvelandium.dat", error), 0) << error;
    EXPECT_EQ(writer.CloseWithBackupComment(error), 0) << error;
    return zip;
  }

  // The second installation with a few rows of its own, so that its idents differ.
  void PrepareSecond() {
    Use("two");
    StrategySetup own{};
    own.ident = 1;
    SetText(own.name, "Own strategy");
    Insert(own);
    SectorRecord sector{};
    sector.grp_ident = 1;
    SetText(sector.grp_name, "Own sector");
    Insert(sector);
    AutoSearchSetup search{};
    search.grp_ident = 1;
    SetText(search.grp_name, "Own search");
    Insert(search);
    ASSERT_EQ(PutSettingInt(&SystemDb, 23, 0, 1), 0);  // the AutoSearch counter
    DatabaseIdentity own_db{};
    SetText(own_db.dbname, "Here");
    own_db.dbrandom = 1;
    own_db.dbidentity = 1;
    Insert(own_db);
    ASSERT_EQ(PutSettingInt(&SystemDb, 19, 0, 1), 0);
  }

  std::string First() const { return data.Path() + "one"; }
  std::string Second() const { return data.Path() + "two"; }
};

TEST_F(ImportRoundTrip, EverySetupArrivesWithItsReferencesAndASecondImportAddsNothing) {
  FillFirst();
  const std::string zip = ExportAll("all");
  PrepareSecond();
  std::string message;
  ASSERT_EQ(ImportFile(zip, 0, message), 0) << message;
  const std::string compared = RunComparer(First(), Second());
  EXPECT_EQ(compared, "rows 30\n");
  EXPECT_EQ(boxes.Count(), 0u);

  // Keep mode a second time: nothing new.
  events.Clear();
  ASSERT_EQ(ImportFile(zip, 0, message), 0) << message;
  EXPECT_EQ(RunComparer(First(), Second()), compared);
  for (const std::string& text : EventTexts()) EXPECT_EQ(text.find("Imported new"), std::string::npos) << text;

  // Replace mode: the same rows again, none doubled (the comparer counts each key's rows).
  ASSERT_EQ(ImportFile(zip, 1, message), 0) << message;
  EXPECT_EQ(RunComparer(First(), Second()), compared);
}

TEST_F(ImportRoundTrip, DamagedFilesGiveTheirMessageAndChangeNothing) {
  FillFirst();
  const std::string zip = ExportAll("all");
  std::ifstream in(zip, std::ios::binary);
  std::ostringstream whole;
  whole << in.rdbuf();
  const std::string bytes = whole.str();
  std::ifstream recordIn(data.Path() + "all.dat", std::ios::binary);
  std::ostringstream recordText;
  recordText << recordIn.rdbuf();
  const std::string record = recordText.str();
  PrepareSecond();

  const std::string cutZip = data.Path() + "cut.mve";
  std::ofstream(cutZip, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  // The record file cut inside a line near its end (a result's line).
  const std::string cutRecord = ZipOf("cutrecord", record.substr(0, record.size() - 40));
  // A line cut just after its kind.
  const std::string shortLine = ZipOf("shortline", record.substr(0, record.find("\r\n") + 2) + "5\tTrend\t\r\n");

  struct Case {
    std::string zip;
    const char* message;
  };
  const Case cases[] = {
      {cutZip, "The selected file could not be decompressed."},
      {cutRecord, "The selected file is not a Morvelandium backup file."},
      {shortLine, "The selected file is not a Morvelandium backup file."},
  };
  const auto before = Snapshot(Second());
  for (const Case& c : cases) {
    std::string message;
    EXPECT_EQ(ImportFile(c.zip, 0, message), 1) << c.message;
    EXPECT_EQ(message, c.message);
    EXPECT_TRUE(Snapshot(Second()) == before) << c.message;
  }
}

// Lines the import does not know, and lines whose references the file does not hold, write
// nothing: an unknown kind is passed over, a link or member without its setup is dropped.
TEST_F(ImportRoundTrip, UnknownKindsAndDanglingReferencesWriteNothing) {
  PrepareSecond();
  const std::string text = RecordFile([](ExportStream& out) {
    out.Append("99\tSomething new\t7\t\r\n");
    AutoSearchRuleLink link{};
    link.grp_ident = 21;
    link.com_ident = 31;
    WriteAutoSearchLinkLine(out, link);
    MultiSystemMember member{};
    member.ident = 40;
    member.seq = 1;
    member.str_ident = 11;
    WriteMultiSystemMemberLine(out, member);
    auto field = Cleared<OneClickField>();
    field->ident = 50;
    SetText(field->name, "Orphan");
    WriteOneClickFieldLine(out, *field);
  });
  const auto before = Snapshot(Second());
  std::string message;
  ASSERT_EQ(ImportFile(ZipOf("dangling", text), 0, message), 0) << message;
  // The zip and its record file are outside the installation's folders.
  EXPECT_TRUE(Snapshot(Second()) == before);
  EXPECT_EQ(boxes.Count(), 0u);
}

}  // namespace
}  // namespace mv::test
