// The import's routines on real tables: new idents and references mapped, same-named items kept
// or replaced, the selection that follows what a selected item needs, and the records of the
// OneClick, custom formula and view kinds with their particular rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "db/Settings.h"
#include "exchange/ImportDatabase.h"
#include "exchange/ExchangeTestTools.h"
#include "exchange/ImportTestSupport.h"

namespace mv::test {
namespace {

bool Holds(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

class ImportRecords : public ImportTables {
 protected:
  static TradingRule Rule(int32_t ident, const std::string& name, int32_t type, const std::string& entry) {
    TradingRule r{};
    r.ident = ident;
    SetText(r.name, name);
    r.type = type;
    SetText(r.entry_str, entry);
    return r;
  }
};

TEST(ImportKindTable, LabelsCaptionsAndControlLookups) {
  EXPECT_EQ(PadImportLabel("Charts (3)").size(), 100u);
  EXPECT_EQ(PadImportLabel("Charts (3)").substr(0, 14), "Charts (3) . .");
  // An odd length gets one blank before the pairs.
  EXPECT_EQ(PadImportLabel("Charts (10)").substr(0, 15), "Charts (10)  . ");
  EXPECT_EQ(PadImportLabel(std::string(120, 'x')).size(), 120u);
  std::string caption;
  EXPECT_EQ(GetImportFilterTitle(23, caption), 0);
  EXPECT_EQ(caption, "Filter Import Screener");
  EXPECT_EQ(GetImportFilterTitle(14, caption), 1);
  EXPECT_EQ(MapImportKindControl(ImportKindQuery::CheckBoxToKind, 1404), 7);
  EXPECT_EQ(MapImportKindControl(ImportKindQuery::KindToCheckBox, 13), 1405);
  EXPECT_EQ(MapImportKindControl(ImportKindQuery::FilterToKind, 1020), 9);
  EXPECT_EQ(MapImportKindControl(ImportKindQuery::FilterToCheckBox, 1019), 1086);
  EXPECT_EQ(MapImportKindControl(ImportKindQuery::FilterToKind, 1071), -1);
  EXPECT_EQ(ImportSelectionKey(5, 12), "000000005000000012");
  EXPECT_EQ(ImportSelectionKeyByName(7, "Search"), "000000007Search");
}

TEST_F(ImportRecords, HeaderMagicsCountsAndLocalTime) {
  const std::pair<const char*, bool> magics[] = {{"Morvelandium597128H", true},
                                                  {"Morvelandium597131H", true},
                                                  {"morvelandium597131H", false},
                                                  {"Morvelandium597127H", false}};
  for (const auto& [magic, accepted] : magics) {
    std::string text = RecordFile([](ExportStream&) {});
    text.replace(2, 19, magic);
    ImportContext context;
    const std::string path = Stage(text, context);
    ExportHeader header;
    EXPECT_EQ(ReadImportHeader(path, header), accepted ? 0 : 1) << magic;
    EXPECT_EQ(CheckImportRecordFile(path), accepted ? 0 : 1) << magic;
  }
  std::string counts = BlankExportCounts();
  SetExportCount(counts, COUNT_RESULTS, 1234);
  SetExportCount(counts, COUNT_CHARTS, 7);
  ImportContext context;
  const std::string path = Stage(RecordFile([](ExportStream&) {}, counts), context);
  ExportHeader header;
  ASSERT_EQ(ReadImportHeader(path, header), 0);
  EXPECT_EQ(ImportHeaderCount(header, *FindImportKindRow(EXPORT_RESULT)), 1234);
  EXPECT_EQ(ImportHeaderCount(header, *FindImportKindRow(EXPORT_CHART)), 7);
  EXPECT_EQ(ImportHeaderCount(header, *FindImportKindRow(EXPORT_SCREENER)), 0);  // blanks
  EXPECT_EQ(header.databaseName, "Origin DB");
  // The UTC stamp shown in local time: compared with the C library's own conversion.
  int32_t date = 0;
  std::string time;
  ASSERT_EQ(ImportHeaderLocalTime(header, date, time), 0);
  std::tm utc{};
  utc.tm_year = 124;
  utc.tm_mon = 2;
  utc.tm_mday = 4;
  utc.tm_hour = 5;
  utc.tm_min = 6;
  utc.tm_sec = 7;
  const std::time_t moment = timegm(&utc);
  std::tm local{};
  localtime_r(&moment, &local);
  EXPECT_EQ(date, (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday);
  char expected[16];
  std::snprintf(expected, sizeof expected, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  EXPECT_EQ(time, expected);
}

// A record file is refused whole when a line is cut short, longer than a reader takes, or has
// too few fields; an import file that expands past its limit is never unpacked.
TEST_F(ImportRecords, CutLongAndShortLinesAndArchivesThatExpandTooFarAreRefused) {
  const std::string header = RecordFile([](ExportStream&) {});
  const std::string rule = RecordFile([](ExportStream& out) {
    TradingRule r = Rule(5, "Breakout", 1, "C > H");
    WriteTradingRuleLine(out, r);
  }).substr(header.size());
  ASSERT_FALSE(rule.empty());
  const std::string huge(kMaxExportLineLength + 10, 'x');
  struct Case {
    const char* what;
    std::string text;
    int result;
  };
  const Case cases[] = {
      {"whole", header + rule, 0},
      {"a last line cut inside a field", header + rule.substr(0, rule.size() / 2), 1},
      {"a last line without its line end", header + rule.substr(0, rule.size() - 2), 1},
      {"a line with too few fields", header + "2\t5\tBreakout\t\r\n", 1},
      {"one endless line", huge, 1},
      {"an endless line after the header", header + "2\t" + huge + "\t\r\n", 1},
      {"nothing", "", 1},
  };
  const std::string folder = data.Path() + "tempimp/";
  std::filesystem::create_directories(folder);
  for (const Case& c : cases) {
    const std::string path = folder + "Morvelandium.dat";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
    EXPECT_EQ(CheckImportRecordFile(path), c.result) << c.what;
  }

  // A whole record file beside 100 MB of zeros, which deflate packs into a tenth of a megabyte.
  const std::string zip = data.Path() + "bomb.mve";
  {
    std::ofstream(folder + "Morvelandium.dat", std::ios::binary | std::ios::trunc) << header + rule;
    const CommandResult r = RunCommand(
        "/usr/bin/python3 -c \"import sys, zipfile; z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED); "
        "z.write(sys.argv[2], 'Morvelandium.dat'); z.writestr('pad.bin', bytes(100 << 20)); z.close()\" " +
        Quoted(zip) + " " + Quoted(folder + "Morvelandium.dat") + " 2>&1");
    ASSERT_EQ(r.status, 0) << r.output;
  }
  ASSERT_LT(std::filesystem::file_size(zip), 1u << 20);
  std::string message;
  const std::string work = data.Path() + "unpacked/";
  EXPECT_EQ(UnpackImportFile(zip, work, message), 1);
  EXPECT_EQ(message, "The selected file could not be decompressed.");
  EXPECT_FALSE(std::filesystem::exists(work + "pad.bin"));
}

// The list pass files kinds 14 and 17 under 7 and 16, once per name; results under
// "Combination %d".
TEST_F(ImportRecords, ListPassFillsTheItemTablesOncePerName) {
  AutoSearchSetup a{};
  SetText(a.grp_name, "Search");
  a.grp_ident = 3;
  auto result = Cleared<CombinationResult>();
  result->ident = 812;
  const std::string text = RecordFile([&](ExportStream& out) {
    WriteAutoSearchLine(out, EXPORT_AUTOSEARCH, a, 0);
    WriteAutoSearchLine(out, EXPORT_AUTOSEARCH_NEEDED, a, 0);
    a.grp_ident = 4;
    SetText(a.grp_name, "Other");
    WriteAutoSearchLine(out, EXPORT_AUTOSEARCH_NEEDED, a, 0);
    WriteResultLine(out, *result, ResultTexts{});
    out.Append("99\tunknown\t\r\n");
  });
  ImportContext context;
  Stage(text, context);
  int64_t items = 0;
  int64_t flagged = 0;
  CountImportItems(context, EXPORT_AUTOSEARCH, items, flagged);
  EXPECT_EQ(items, 2);
  EXPECT_EQ(flagged, 2);
  EXPECT_TRUE(context.items[EXPORT_AUTOSEARCH_NEEDED].empty());
  EXPECT_EQ(context.items[EXPORT_RESULT].count("Combination 812"), 1u);
}

// Keep mode maps to the existing item (any letter case) and writes and logs nothing for it;
// replace mode compares and reports a rule that differs only in src_ident as replaced without
// rewriting it, and rewrites one whose text differs.
TEST_F(ImportRecords, SameNamedRulesAreKeptOrReplacedByTheCompareRules) {
  TradingRule same = Rule(4, "ALPHA", 1, "close > open");
  same.counter = 50;
  Insert(same);
  TradingRule other = Rule(5, "Beta", 2, "close < open");
  other.counter = 51;
  Insert(other);
  AutoSearchSetup setup{};
  SetText(setup.grp_name, "Search");
  setup.grp_ident = 70;
  const std::string text = RecordFile([&](ExportStream& out) {
    TradingRule a = Rule(40, "alpha", 1, "close > open");
    a.src_ident = 999;  // only this differs
    WriteTradingRuleLine(out, a);
    WriteTradingRuleLine(out, Rule(41, "beta", 2, "close < open * 2"));
    WriteTradingRuleLine(out, Rule(42, "Gamma", 3, "volume > 0"));
    WriteAutoSearchLine(out, EXPORT_AUTOSEARCH, setup, 1);
    for (int32_t rule : {40, 41, 42}) {
      AutoSearchRuleLink link{};
      link.grp_ident = 70;
      link.com_ident = rule;
      link.type = 1;
      WriteAutoSearchLinkLine(out, link);
    }
  });

  RunImport(text, 0);
  auto rules = Rows<TradingRule>();
  ASSERT_EQ(rules.size(), 3u);
  EXPECT_STREQ(rules[0]->name, "ALPHA");
  EXPECT_STREQ(rules[1]->entry_str, "close < open");  // kept
  EXPECT_STREQ(rules[2]->name, "Gamma");
  const int32_t gamma = rules[2]->ident;
  std::vector<std::string> log = EventTexts();
  EXPECT_TRUE(Holds(log, "Imported new Supporting Entry and Exit Trading Rule: Gamma"));
  EXPECT_FALSE(Holds(log, "Import replaced Supporting Entry Trading Rule: alpha"));
  // The links point at the kept rules.
  auto links = Rows<AutoSearchRuleLink>();
  std::vector<int32_t> linked;
  for (const auto& l : links) linked.push_back(l.get()->com_ident);
  std::sort(linked.begin(), linked.end());
  std::vector<int32_t> expected{4, 5, gamma};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(linked, expected);

  events.Clear();
  RunImport(text, 1);
  rules = Rows<TradingRule>();
  ASSERT_EQ(rules.size(), 3u);
  EXPECT_STREQ(rules[0]->name, "ALPHA");  // not rewritten: same compare fields
  EXPECT_EQ(rules[0]->counter, 50);
  EXPECT_STREQ(rules[1]->entry_str, "close < open * 2");
  EXPECT_EQ(rules[1]->ident, 5);
  EXPECT_NE(rules[1]->counter, 51);
  log = EventTexts();
  EXPECT_TRUE(Holds(log, "Import replaced Supporting Entry Trading Rule: alpha"));
  EXPECT_TRUE(Holds(log, "Import replaced Supporting Exit Trading Rule: beta"));
  // Importing twice made no duplicate link.
  EXPECT_EQ(Rows<AutoSearchRuleLink>().size(), 3u);
}

// A Multi-System kept keeps its members; replaced, its members are exactly the file's, with
// sequence numbers from 1 and a member whose strategy the file lacks left with strategy 0.
TEST_F(ImportRecords, MultiSystemMembersFollowTheReplaceRule) {
  MultiSystemSetup existing{};
  SetText(existing.name, "Portfolio");
  existing.ident = 9;
  Insert(existing);
  MultiSystemMember old{};
  old.ident = 9;
  old.seq = 1;
  old.str_ident = 77;
  Insert(old);
  StrategySetup s{};
  SetText(s.name, "Member");
  s.ident = 3;
  SectorRecord sector{};
  SetText(sector.grp_name, "Tech");
  sector.grp_ident = 12;
  MultiSystemSetup file{};
  SetText(file.name, "portfolio");
  file.ident = 30;
  const std::string text = RecordFile([&](ExportStream& out) {
    WriteMultiSystemLine(out, EXPORT_MULTI_SYSTEM, file);
    WriteStrategyLine(out, s);
    WriteSectorRefLine(out, sector);
    for (auto [seq, strategy] : {std::pair{1, 3}, std::pair{2, 55}}) {
      MultiSystemMember m{};
      m.ident = 30;
      m.seq = seq;
      m.str_ident = strategy;
      m.pgp_ident = 12;
      m.priority = seq;
      WriteMultiSystemMemberLine(out, m);
    }
  });
  RunImport(text, 0);
  auto members = Rows<MultiSystemMember>();
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(members[0]->str_ident, 77);

  RunImport(text, 1);
  members = Rows<MultiSystemMember>();
  ASSERT_EQ(members.size(), 2u);
  const auto strategies = Rows<StrategySetup>();
  ASSERT_EQ(strategies.size(), 1u);
  const auto sectors = Rows<SectorRecord>();
  ASSERT_EQ(sectors.size(), 1u);
  EXPECT_EQ(members[0]->ident, 9);
  EXPECT_EQ(members[0]->seq, 1);
  EXPECT_EQ(members[0]->str_ident, strategies[0]->ident);
  EXPECT_EQ(members[0]->pgp_ident, sectors[0]->grp_ident);
  EXPECT_EQ(members[1]->seq, 2);
  EXPECT_EQ(members[1]->str_ident, 0);  // strategy 55 was not in the file
  EXPECT_EQ(sectors[0]->src_ctr, 1);    // the current database's identity
}

// A OneClick setup: its e-mail pair dropped, its evaluation fields exactly the file's, a missing
// AutoSearch left at 0 with the message; the optimisation message only with doopt and doopt2.
TEST_F(ImportRecords, OneClickWithoutItsAutoSearchKeepsNoneAndSaysSo) {
  AutoSearchSetup present{};
  SetText(present.grp_name, "Present");
  present.grp_ident = 15;
  Insert(present);
  auto existing = Cleared<OneClickSetup>();
  existing->ident = 6;
  SetText(existing->name, "Daily");
  existing->sendemail = 1;
  SetText(existing->address, "me@example.com");
  Insert(*existing);
  auto field = Cleared<OneClickField>();
  field->ident = 6;
  SetText(field->name, "Old field");
  Insert(*field);

  struct Case {
    int32_t doopt;
    int32_t doopt2;
    const char* general;
    const char* optimisation;
    size_t messages;
    bool optimisationShown;
  };
  const Case cases[] = {
      {1, 1, "Missing", "Present", 1, false},
      {1, 1, "Present", "Gone", 1, true},
      {1, 0, "Present", "Gone", 0, false},
      {0, 1, "Missing", "Gone", 1, false},
  };
  for (const Case& k : cases) {
    auto setup = Cleared<OneClickSetup>();
    setup->ident = 60;
    SetText(setup->name, "daily");
    setup->doopt = k.doopt;
    setup->doopt2 = k.doopt2;
    const std::string text = RecordFile([&](ExportStream& out) {
      auto f = Cleared<OneClickField>();
      f->ident = 60;
      f->type = 1;
      SetText(f->name, "Net Profit");
      WriteOneClickFieldLine(out, *f);
      WriteOneClickLine(out, *setup, k.general, k.optimisation);
    });
    const size_t before = boxes.Count();
    RunImport(text, 1);
    const auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size() - before, k.messages) << k.general << k.optimisation;
    if (k.messages > 0) {
      EXPECT_EQ(shown[before].title, "AutoSearch Setup Not Found");
      EXPECT_NE(shown[before].text.find(k.optimisationShown ? "Optimization tab" : "General tab"), std::string::npos);
    }
    const auto setups = Rows<OneClickSetup>();
    ASSERT_EQ(setups.size(), 1u);
    EXPECT_EQ(setups[0]->ident, 6);
    EXPECT_EQ(setups[0]->autosearch, std::string(k.general) == "Present" ? 15 : 0);
    EXPECT_EQ(setups[0]->autoopt2, std::string(k.optimisation) == "Present" ? 15 : 0);
    EXPECT_EQ(setups[0]->sendemail, 0);
    EXPECT_STREQ(setups[0]->address, "");
    const auto fields = Rows<OneClickField>();
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_STREQ(fields[0]->name, "Net Profit");
    EXPECT_EQ(fields[0]->ident, 6);
  }
  const std::string message = boxes.Boxes().front().text;
  EXPECT_EQ(message,
            "The imported OneClick Setup: daily\n\nuses the AutoSearch Setup: Missing\n\nThis AutoSearch Setup is not "
            "currently available and was not included in the Import File.  Enter this OneClick Setup, view the "
            "General tab, and set an appropriate AutoSearch if you wish to use this OneClick Search.");
}

// Detailed Analysis view columns above 5000 follow their custom column; a script written with
// the older "~" and "^" line breaks arrives with CR and LF and makes a script formula.
TEST_F(ImportRecords, ViewColumnsAndOldLineBreaks) {
  CustomColumn taken{};
  taken.ident = 8;
  SetText(taken.name, "Unrelated");
  Insert(taken);
  ASSERT_EQ(PutSettingInt(&SystemDb, 383, 0, 8), 0);
  CustomColumn column{};
  column.ident = 4;
  SetText(column.name, "Edge");
  ResultView withColumn{};
  withColumn.type = 1;
  SetText(withColumn.name, "With");
  SetText(withColumn.fields, "3,5004,12,");
  ResultView withoutColumn = withColumn;
  SetText(withoutColumn.name, "Without");
  SetText(withoutColumn.fields, "3,5006,12,");
  auto formula = Cleared<CustomFormulaRecord>();
  SetText(formula->name, "Old");
  const std::string text = RecordFile([&](ExportStream& out) {
    WriteCustomColumnLine(out, column);
    WriteViewLine(out, withColumn);
    WriteViewLine(out, withoutColumn);
    // Written as an older program did: raw "~" and "^" for the line breaks, and the marker
    // strings for real ones.
    out.Append("15\tOld\ta = 1;~^b = a $%(@!*&# 2;\t0\t\t0\t\r\n");
  });
  RunImport(text, 0);
  auto views = Rows<ResultView>();
  ASSERT_EQ(views.size(), 2u);
  EXPECT_STREQ(views[0]->fields, "3,5009,12,");
  EXPECT_STREQ(views[1]->fields, "3,12,");
  auto formulas = Rows<CustomFormulaRecord>();
  ASSERT_EQ(formulas.size(), 1u);
  EXPECT_STREQ(formulas[0]->script, "a = 1;\r\nb = a ^ 2;");
  EXPECT_EQ(formulas[0]->type, 1);
  EXPECT_TRUE(Holds(EventTexts(), "Imported new Custom Column: Edge"));
}

// Library files of an export are copied only when the user says Yes (No is the default), only
// by bare name, and only into the plug-ins folder.
TEST_F(ImportRecords, LibraryFilesNeedTheUsersYes) {
  auto library = Cleared<CustomFormulaRecord>();
  SetText(library->name, "Native");
  SetText(library->dll, "native.so");
  auto escape = Cleared<CustomFormulaRecord>();
  SetText(escape->name, "Escape");
  SetText(escape->dll, "../evil.so");
  const std::string text = RecordFile([&](ExportStream& out) {
    WriteCustomFormulaLine(out, *library);
    WriteCustomFormulaLine(out, *escape);
  });
  const std::string work = data.Path() + "tempimp/";
  std::filesystem::create_directories(work);
  std::ofstream(work + "native.so") << "code";
  std::ofstream(data.Path() + "evil.so") << "code";

  for (int answer : {IDNO, IDYES}) {
    boxes.Answer(answer);
    RunImport(text, 1);
    const auto shown = boxes.Boxes();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().title, "Import Library Files");
    EXPECT_NE(shown.back().text.find("native.so"), std::string::npos);
    EXPECT_EQ(shown.back().text.find("evil"), std::string::npos);
    EXPECT_EQ(std::filesystem::exists(PluginsFolder() + "native.so"), answer == IDYES);
    EXPECT_FALSE(std::filesystem::exists(data.Path() + "native.so"));
  }
  EXPECT_FALSE(std::filesystem::exists(PluginsFolder() + "evil.so"));
  EXPECT_EQ(Rows<CustomFormulaRecord>().size(), 2u);
}

// A record the tables refuse ends the import as incomplete, never as a success.
TEST_F(ImportRecords, ARecordThatCannotBeWrittenMakesTheImportIncomplete) {
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::function<void(ExportStream&)> lines;
    const char* box;
  };
  const Case cases[] = {
      {"a rule whose new ident is taken (the counter lags behind)",
       [&] {
         TradingRule existing = Rule(5, "Existing", 1, "C > O");
         Insert(existing);
         ASSERT_EQ(PutSettingInt(&SystemDb, 21, 0, 4), 0);
       },
       [](ExportStream& out) { WriteTradingRuleLine(out, Rule(9, "Breakout", 1, "C > H")); },
       "Attempt to add duplicate key."},
      {"a result whose number does not fit its field", [] {},
       [](ExportStream& out) {
         auto r = Cleared<CombinationResult>();
         r->ident = 700;
         r->numtrades = 4;
         r->avggain = 1e30;
         r->ls[0] = 'L';
         WriteResultLine(out, *r, {});
       },
       "Value does not fit the field"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.prepare();
    const size_t shown = boxes.Count();
    ImportContext context;
    const std::string path = Stage(RecordFile(c.lines), context);
    EXPECT_EQ(ImportSelectedRecords(context, path, AllBoxes()), 2);
    EXPECT_GT(context.failedWrites, 0);
    bool named = false;
    for (size_t i = shown; i < boxes.Count(); ++i) named |= boxes.Boxes()[i].text.find(c.box) != std::string::npos;
    EXPECT_TRUE(named);
  }
}

// Checking only Results brings what the results need (strategies, AutoSearch and Multi-System
// setups, sectors, origin databases), but no rule, chart or signal that is not selected itself.
TEST_F(ImportRecords, SelectedResultsBringWhatTheyNeedAndNothingElse) {
  StrategySetup s{};
  SetText(s.name, "Trend");
  s.ident = 11;
  s.src_ctr = 3;
  s.stg[0] = 2;
  StrategyGroup group{};
  SetText(group.name, "Trend group");
  group.ident = 2;
  DatabaseIdentity origin{};
  SetText(origin.dbname, "Far DB");
  origin.dbrandom = 4444;
  origin.dbidentity = 3;
  AutoSearchSetup a{};
  SetText(a.grp_name, "Searcher");
  a.grp_ident = 21;
  ChartRecord chart{};
  SetText(chart.name, "Chart");
  auto r1 = Cleared<CombinationResult>();
  r1->ident = 500;
  r1->str_ident = 11;
  r1->src_ctr = 3;
  auto r2 = Cleared<CombinationResult>();
  r2->ident = 501;
  r2->str_ident = -21;
  const std::string text = RecordFile([&](ExportStream& out) {
    WriteStrategyGroupRefLine(out, group);
    WriteDatabaseRefLine(out, origin);
    WriteStrategyLine(out, s);
    WriteTradingRuleLine(out, Rule(1, "Loose rule", 0, "close > 0"));
    WriteAutoSearchLine(out, EXPORT_AUTOSEARCH_NEEDED, a, 0);
    WriteResultLine(out, *r1, ResultTexts{"close > 1", "close < 1", "", ""});
    WriteResultLine(out, *r2, ResultTexts{"close > 2", "close < 2", "", ""});
    WriteChartLine(out, chart);
  });
  std::array<ImportBox, 12> only{};
  only[0] = ImportBox::Checked;  // Results
  RunImport(text, 0, only);

  const auto strategies = Rows<StrategySetup>();
  ASSERT_EQ(strategies.size(), 1u);
  const auto groups = Rows<StrategyGroup>();
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(strategies[0]->stg[0], groups[0]->ident);
  const auto databases = Rows<DatabaseIdentity>();
  ASSERT_EQ(databases.size(), 1u);
  EXPECT_STREQ(databases[0]->dbname, "Far DB");
  EXPECT_EQ(strategies[0]->src_ctr, databases[0]->dbidentity);
  const auto searches = Rows<AutoSearchSetup>();
  ASSERT_EQ(searches.size(), 1u);
  EXPECT_TRUE(Rows<TradingRule>().empty());
  EXPECT_TRUE(Rows<ChartRecord>().empty());
  const auto results = Rows<CombinationResult>(&ResultsDb);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0]->str_ident, strategies[0]->ident);
  EXPECT_EQ(results[0]->src_ctr, databases[0]->dbidentity);
  EXPECT_EQ(results[1]->str_ident, -searches[0]->grp_ident);  // the sign kept for AutoSearch

  // Nothing selected at all: the user is told and nothing is written.
  ImportContext context;
  const std::string path = Stage(text, context);
  EXPECT_EQ(ImportSelectedRecords(context, path, std::array<ImportBox, 12>{}), 1);
  EXPECT_EQ(boxes.Boxes().back().text, "An Import Selection is required.");
  EXPECT_EQ(boxes.Boxes().back().title, "Import Selection Required");
}

// A filtered kind (indeterminate box) imports only its marked items; two items of one name
// are one item.
TEST_F(ImportRecords, IndeterminateBoxImportsOnlyMarkedItems) {
  ChartRecord a{};
  SetText(a.name, "Kept out");
  ChartRecord b{};
  SetText(b.name, "Taken");
  const std::string text = RecordFile([&](ExportStream& out) {
    WriteChartLine(out, a);
    WriteChartLine(out, b);
    WriteChartLine(out, b);
  });
  ImportContext context;
  const std::string path = Stage(text, context);
  ASSERT_EQ(context.items[EXPORT_CHART].size(), 2u);
  context.items[EXPORT_CHART]["Kept out"] = "0";
  std::array<ImportBox, 12> filtered{};
  filtered[8] = ImportBox::Indeterminate;  // Charts
  ASSERT_EQ(ImportSelectedRecords(context, path, filtered), 0);
  const auto charts = Rows<ChartRecord>();
  ASSERT_EQ(charts.size(), 1u);
  EXPECT_STREQ(charts[0]->name, "Taken");
}

}  // namespace
}  // namespace mv::test
