/*
 * Builds one fixed set of setups of every exported kind, exports it with strategies Indeterminate
 * and a filter of ident 1, and compares the record file byte for byte with the file that
 * ExpectedFile assembles from the format's rules. The expected file is the header with its count
 * block, then each chosen record, with the records it refers to placed before it, all texts
 * escaped. The record file is then zipped, and unzip and Python's zipfile check the archive, the
 * start of its comment and the entry's bytes. StoreSetups must run before LoadExportLookups, and
 * both must run before the writers.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "exchange/ExchangeTestTools.h"
#include "exchange/ExportFixture.h"
#include "exchange/ExportWriters.h"

namespace mv {
namespace {
namespace fs = std::filesystem;
using test::Put;
using test::Zeroed;

// One record line as the format states it: every field followed by a TAB, then CR LF.
std::string L(const std::vector<std::string>& fields) {
  // Every field, the last one too, ends in a TAB, so L({"6", "Swing", "2"}) gives
  // "6\tSwing\t2\t\r\n" and an empty field is a lone TAB.
  std::string line;
  for (const std::string& field : fields) line += field + "\t";
  return line + "\r\n";
}

class ExportGolden : public test::ExportFixture {
 protected:
  // A fixed set of setups of every kind, with texts that need escapes.
  void StoreSetups() {
    // The identity gives the kind 4 line: identity 3, the name and random 4242, the same pair the
    // first result carries in crt_ident and crt_random.
    DatabaseIdentity db{};
    Put(db.dbname, "Main DB");
    db.dbrandom = 4242;
    db.dbidentity = 3;
    Insert(db);
    StrategyGroup group{};
    Put(group.name, "Swing");
    group.ident = 2;
    Insert(group);
    TradingRuleGroup ruleGroup{};
    Put(ruleGroup.name, "Momentum");
    ruleGroup.ident = 4;
    Insert(ruleGroup);
    // Tech (11) is used by the Multi-System member, the OneClick alternative, the screener and the
    // first result; Energy (12) by the signal system and the second result. In the expected file
    // each sector appears once, before its first user.
    for (auto [name, ident] : {std::pair{"Tech", 11}, std::pair{"Energy", 12}}) {
      SectorRecord sector{};
      Put(sector.grp_name, name);
      sector.grp_ident = ident;
      Insert(sector);
    }

    // Only ident 1 passes the strategy filter, and its name starts with "OC: ", so it is written
    // as "EX Breakout"; the CR LF, TABs and FF in its texts exercise the escapes.
    auto breakout = Zeroed<StrategySetup>();
    Put(breakout->name, "OC: Breakout");
    breakout->ident = 1;
    Put(breakout->entry_str, "close > ref(high, 1)\r\nand volume > 0");
    Put(breakout->exit_str, "close < ref(low, 1)");
    Put(breakout->variables, "a\t1\t9");
    breakout->stg[0] = 2;
    breakout->use_first = 1;
    breakout->src_ctr = 3;
    breakout->src_ident = 77;
    breakout->runcount = 4;
    Put(breakout->rank, ">roc(close, 5)");
    Put(breakout->conditions, "00\x0C" "1ref(close, 1)\x0C" "0ref(open, 1)");
    Insert(*breakout);
    // The filter does not match it and no other setup names it, so it gives no line.
    auto temporary = Zeroed<StrategySetup>();
    Put(temporary->name, "TM: Temporary");
    temporary->ident = 5;
    Insert(*temporary);
    // Outside the filter, but the Multi-System member names ident 6, so it is written after the
    // Multi-System setup, with its "~" turned into a marker.
    auto member = Zeroed<StrategySetup>();
    Put(member->name, "Member ~ strategy");
    member->ident = 6;
    member->hidden = 1;
    Insert(*member);

    // The rule gives no line: the slot at 0 of the count block stays blank and no kind 2 or 3 line
    // is expected, though a link row for group 20 carries com_ident 9.
    auto rule = Zeroed<TradingRule>();
    Put(rule->name, "Rule ^A");
    rule->ident = 9;
    rule->cgr[0] = 4;
    rule->src_ctr = 3;
    Put(rule->entry_str, "x > 1");
    Insert(*rule);

    // The OneClick line writes this group's name in place of its ident 20, and the second result's
    // str_ident -20 brings in its kind 14 line.
    auto search = Zeroed<AutoSearchSetup>();
    Put(search->grp_name, "Search 1");
    search->grp_ident = 20;
    search->pri_min = 1;
    search->pri_max = 2;
    search->src_ctr = 3;
    Put(search->idx_symbol, "SPX");
    Insert(*search);
    AutoSearchRuleLink link{};
    link.grp_ident = 20;
    link.com_ident = 9;
    link.type = 1;
    link.usage = 1;
    Insert(link);

    MultiSystemSetup multi{};
    Put(multi.name, "OC: Multi");
    multi.ident = 30;
    multi.symreuse = 1;
    multi.grade = 0.75;
    multi.maxpos = 5;
    Insert(multi);
    MultiSystemMember m{};
    m.ident = 30;
    m.seq = 1;
    m.str_ident = 6;
    m.pgp_ident = 11;
    m.priority = 2;
    m.locked = 1;
    Insert(m);

    auto oneClick = Zeroed<OneClickSetup>();
    oneClick->ident = 40;
    Put(oneClick->name, "One Click");
    oneClick->ls = 1;
    oneClick->autosearch = 20;
    oneClick->autoopt2 = 99;  // deleted
    oneClick->portsize = 10;
    oneClick->sendemail = 1;
    Put(oneClick->address, "me@example.com");
    oneClick->alt[0].use = 1;
    oneClick->alt[0].pgp = 11;
    oneClick->adjustad = 1;
    Put(oneClick->benchsym, "SPY");
    Insert(*oneClick);
    OneClickField field{};
    field.ident = 40;
    field.type = 2;
    Put(field.name, "APR");
    Put(field.desc, "Annual");
    Put(field.def, "raw_apr");
    field.importance = 3;
    field.bestval = 0.25;
    field.weight = 7;
    Insert(field);

    // The entry text, mail header, FTP path and v2date are filled so that the test can show they
    // do not reach the file; the expected signal line leaves those positions empty.
    auto signal = Zeroed<SignalSetup>();
    signal->ident = 50;
    Put(signal->name, "Daily");
    Put(signal->entry_str, "hidden entry");
    Put(signal->buy_sell, "B");
    signal->use_eml = 1;
    Put(signal->eml_header, "secret header");
    Put(signal->ftp_path, "/secret/path");
    signal->daystokeep = 30;
    signal->portsize = 8;
    Put(signal->notes, "note^1\r\nline 2");
    signal->v2date = 20200101;
    signal->portdate = 20240102;
    Insert(*signal);
    auto system = Zeroed<SignalSystem>();
    system->sig_ident = 50;
    system->pgp_ident = 12;
    Put(system->entry_str, "close > 1");
    Put(system->use_first, "Y");
    system->priority = 1;
    Put(system->name, "Sys A");
    Insert(*system);

    // A library formula whose file is in neither folder: its line is still written, and nothing is
    // added to the libraries list.
    auto library = Zeroed<CustomFormulaRecord>();
    Put(library->name, "libavg");
    Put(library->dll, "absent.so");
    library->parms = 2;
    library->type = 0;
    Insert(*library);
    auto script = Zeroed<CustomFormulaRecord>();
    Put(script->name, "twice");
    script->type = 1;
    Put(script->script, "return close * 2;\r\n");
    Insert(*script);

    auto chart = Zeroed<ChartRecord>();
    Put(chart->name, "Daily chart");
    Put(chart->data, "a#$7$#b");
    Put(chart->desc, "line 1\r\nline 2");
    Insert(*chart);

    auto screener = Zeroed<ScreenerSetup>();
    Put(screener->name, "Scan");
    screener->pgp_ident = 11;
    Put(screener->selection, "close > 5");
    Put(screener->rank[0], "rsi(14)");
    Put(screener->ranktext[0], "RSI");
    Put(screener->rank[19], "roc(close, 1)");
    Put(screener->ranktext[19], "ROC");
    Insert(*screener);

    ResultView listing{};
    listing.type = 0;
    Put(listing.name, "Default");
    Put(listing.fields, "1,2,5001,");
    Insert(listing);
    ResultView analysis{};
    analysis.type = 1;
    Put(analysis.name, "DA");
    Put(analysis.fields, "12,5003,40,");
    Insert(analysis);
    auto column = Zeroed<CustomColumn>();
    column->ident = 3;
    Put(column->name, "Twice");
    Put(column->def, "close*2");
    column->percent = 1;
    column->decimals = 2;
    Put(column->desc, "twice");
    Insert(*column);
    auto unused = Zeroed<CustomColumn>();
    unused->ident = 1;
    Put(unused->name, "Unused");
    Insert(*unused);

    // str_ident 1 is the exported strategy and pgp 11 is already written by then, so no record has
    // to come before this result.
    auto own = Zeroed<CombinationResult>();
    own->ident = 100;
    own->str_ident = 1;
    own->pgp_ident = 11;
    Put(own->variables, "a=1");
    own->numtrades = 12;
    own->avggain = 2.5;
    own->raw_apr = 1.0 / 3.0;  // the table keeps six decimals
    Put(own->use_first, "Y");
    own->src_ctr = 3;
    own->crt_ident = 3;
    own->crt_random = 4242;
    Put(own->entry_string, "close > 1");
    Put(own->exit_string, "close < 1");
    Put(own->nondelete, "N");
    own->ratio = -0.5;
    Put(own->rank, ">roc(close, 5)");
    own->grade = 87.25;
    Put(own->ls, "L");
    own->fxmargin = 50;
    InsertResult(*own);
    // The third result, with str_ident 3500000, gives no line and is not counted; only 100 and 101
    // appear.
    auto searched = Zeroed<CombinationResult>();
    searched->ident = 101;
    searched->str_ident = -20;
    searched->pgp_ident = 12;
    InsertResult(*searched);
    auto dynamic = Zeroed<CombinationResult>();
    dynamic->ident = 102;
    dynamic->str_ident = 3500000;
    InsertResult(*dynamic);
  }

  // Strategies Indeterminate lets the test's strategyFilter pick which strategies go out; every
  // other box is Checked.
  static ExportChoices Choices() {
    ExportChoices boxes;
    boxes.strategies = ExportBox::Indeterminate;
    boxes.multiSystems = ExportBox::Checked;
    boxes.oneClick = ExportBox::Checked;
    boxes.signals = ExportBox::Checked;
    boxes.results = ExportBox::Checked;
    boxes.customFormulas = ExportBox::Checked;
    boxes.charts = ExportBox::Checked;
    boxes.screeners = ExportBox::Checked;
    boxes.listingViews = ExportBox::Checked;
    boxes.analysisViews = ExportBox::Checked;
    return boxes;
  }
};

// The file the fixed set gives, written out from the format's rules.
std::string ExpectedFile() {
  // 100 spaces with fixed slots, five digits wide except the nine-digit results slot at 15; slots
  // of kinds that give no line here, such as the one at 0, stay blank.
  std::string counts(100, ' ');
  counts.replace(5, 5, "00002");       // strategies: the chosen one and the member's
  counts.replace(10, 5, "00001");      // the AutoSearch setup a result needs
  counts.replace(15, 9, "000000002");  // results
  counts.replace(25, 5, "00001");      // charts
  counts.replace(30, 5, "00001");      // Results Listing views
  counts.replace(35, 5, "00001");      // Detailed Analysis views
  counts.replace(40, 5, "00002");      // custom formulas
  counts.replace(45, 5, "00001");      // Multi-System setups
  counts.replace(50, 5, "00001");      // signal setups
  counts.replace(55, 5, "00001");      // OneClick setups
  counts.replace(60, 5, "00001");      // screener setups
  // The database name goes into the header unescaped.
  std::string file = L({"1", "Morvelandium597131H", counts, "Main DB", "20241231", "23:59:59"});

  // Strategies (the filter picks ident 1): its group and database first.
  file += L({"6", "Swing", "2"});
  file += L({"4", "3", "Main DB", "4242"});
  // CR LF becomes BEL BS, each TAB in "a\t1\t9" an FF, and each FF in the conditions the FF
  // marker.
  file += L({"5", "EX Breakout", "1", "close > ref(high, 1)\x07\x08" "and volume > 0", "close < ref(low, 1)",
             "a\x0C" "1\x0C" "9", "2", "0", "0", "1", "0", "3", "77", "0", "4", ">roc(close, 5)",
             "00{&)!>$~}1ref(close, 1){&)!>$~}0ref(open, 1)"});
  // Multi-System: the setup, then its member's strategy, sector and the member.
  file += L({"16", "EX Multi", "30", "1", "0.75", "5"});
  file += L({"5", "Member %)**@&$( strategy", "6", "", "", "", "0", "0", "0", "0", "0", "0", "0", "1", "0", "", ""});
  file += L({"10", "Tech", "11"});
  file += L({"18", "30", "1", "6", "11", "2", "0"});
  // OneClick: its field first; the e-mail pair empty; the AutoSearch names in place of idents.
  file += L({"20", "40", "2", "APR", "Annual", "raw_apr", "3", "0.25", "0", "0", "0", "7", "0"});
  {
    // 93 fields: the kind and 92 values, "0" unless set. Positions 2, 4, 22 and 90 are texts, and
    // 14 and 15 are the e-mail pair, which is always written empty.
    std::vector<std::string> f(93, "0");
    f[0] = "19";
    f[1] = "40";
    f[2] = "One Click";
    f[3] = "1";
    f[4] = "Search 1";
    f[5] = "10";
    f[14] = "";
    f[15] = "";
    // Position 22 is a name slot like position 4; it stays empty, and no stored setup has the
    // ident 99 that autoopt2 holds.
    f[22] = "";
    f[50] = "1";   // alt1use
    f[53] = "11";  // alt1pgp
    f[90] = "SPY";
    f[92] = "1";
    file += L(f);
  }
  // Signal: the system's sector, the system, then the signal without its mail and web settings.
  file += L({"10", "Energy", "12"});
  file += L({"22", "50", "12", "close > 1", "", "", "", "Y", "0", "1", "Sys A"});
  {
    // 32 fields, empty by default because most unset positions are settings left out of the
    // export; the loop writes "0" into the numeric ones, then 23 takes the portsize 8.
    std::vector<std::string> f(32, "");
    f[0] = "21";
    f[1] = "50";
    f[2] = "Daily";
    f[6] = "B";
    f[20] = "30";
    for (int i : {23, 24, 25, 26, 27, 29}) f[i] = "0";
    f[23] = "8";
    // The notes' "^" becomes its marker and CR LF becomes BEL BS.
    f[28] = "note$%(@!*&#1\x07\x08" "line 2";
    f[30] = "20240102";
    f[31] = "0";
    file += L(f);
  }
  // Results: the first needs nothing new; the second its AutoSearch setup (kind 14, no rules).
  auto result = [](const std::vector<std::pair<int, std::string>>& set) {
    // 119 fields, the kind plus 118 values: "0" by default and empty at the fifteen text
    // positions, so a zeroed result such as 101 needs only three fields set.
    std::vector<std::string> f(119, "0");
    f[0] = "9";
    for (int text : {4, 40, 41, 65, 66, 67, 68, 69, 70, 71, 72, 73, 85, 87, 88}) f[text] = "";
    for (const auto& [position, value] : set) f[position] = value;
    return L(f);
  };
  // raw_apr 1/3 shows as 0.333333 rather than FormatExportNumber's ten-decimal 0.3333333333,
  // because the value read back from the table is already rounded.
  file += result({{1, "100"}, {2, "1"}, {3, "11"}, {4, "a=1"}, {8, "12"}, {9, "2.5"}, {18, "0.333333"},
                  {40, "Y"}, {44, "3"}, {56, "3"}, {57, "4242"}, {65, "close > 1"}, {66, "close < 1"},
                  {72, "N"}, {74, "-0.5"}, {85, ">roc(close, 5)"}, {86, "87.25"}, {87, "L"}, {118, "50"}});
  // Kind 14 for group 20 (pri_min 1, pri_max 2, src_ctr 3, SPX), placed right before the result
  // that needs it.
  file += L({"14", "Search 1", "20", "1", "2", "0", "0", "0", "0", "0", "0", "0", "3", "0", "SPX", "0", "", "", "0",
             "0", "0", "0"});
  file += result({{1, "101"}, {2, "-20"}, {3, "12"}});
  // Custom formulas (name, script, type, library, parameters).
  file += L({"15", "libavg", "", "0", "absent.so", "2"});
  file += L({"15", "twice", "return close * 2;\x07\x08", "1", "", "0"});
  file += L({"11", "Daily chart", "a#$7$#b", "line 1\x07\x08" "line 2"});
  {
    // rank[i] and ranktext[i] go to positions 4+2i and 5+2i, so index 19 lands at 42 and 43.
    std::vector<std::string> f(44, "");
    f[0] = "23";
    f[1] = "Scan";
    f[2] = "11";
    f[3] = "close > 5";
    f[4] = "rsi(14)";
    f[5] = "RSI";
    f[42] = "roc(close, 1)";
    f[43] = "ROC";
    file += L(f);
  }
  // The listing view, then custom column 3, then the analysis view; the column with ident 1 gives
  // no line.
  file += L({"12", "0", "Default", "1,2,5001,"});
  file += L({"24", "3", "Twice", "close*2", "1", "0", "0", "2", "twice"});
  file += L({"13", "1", "DA", "12,5003,40,"});
  return file;
}

TEST_F(ExportGolden, AFixedSetOfSetupsGivesTheFileTheFormatPrescribes) {
  StoreSetups();
  ExportContext context;
  context.boxes = Choices();
  context.strategyFilter = {1};
  // Lookups are loaded from the tables StoreSetups just filled, before the writer reads them.
  ASSERT_EQ(LoadExportLookups(context), 0);
  // The first six fields give the header's "20241231" and "23:59:59".
  LocalTime utc{2024, 12, 31, 23, 59, 59, 0, 2};
  std::vector<std::string> libraries;
  std::string error;
  const std::string record = data.Path() + "Morvelandium.dat";
  ASSERT_EQ(WriteExportRecordFile(context, record, "Main DB", utc, libraries, error), 0) << error;

  const std::string written = test::ReadWhole(record);
  const std::string expected = ExpectedFile();
  // Line by line first, so that a difference names its line.
  std::vector<std::string> got;
  std::vector<std::string> want;
  // Splits both files at each CR LF, keeping it on the line, so a stray LF or trailing text
  // without CR LF shows up as a line of its own.
  for (auto [text, lines] : {std::pair{&written, &got}, std::pair{&expected, &want}}) {
    for (size_t at = 0; at < text->size();) {
      const size_t end = text->find("\r\n", at);
      lines->push_back(text->substr(at, end == std::string::npos ? std::string::npos : end + 2 - at));
      at = end == std::string::npos ? text->size() : end + 2;
    }
  }
  for (size_t i = 0; i < std::max(got.size(), want.size()); ++i) {
    EXPECT_EQ(i < got.size() ? got[i] : "<none>", i < want.size() ? want[i] : "<none>") << "line " << i + 1;
  }
  EXPECT_TRUE(written == expected);
  // No message box was recorded during the export.
  EXPECT_TRUE(boxes.Boxes().empty());
  EXPECT_TRUE(libraries.empty()) << "the library is in neither folder";

  // The zip of the export: the record file first, the backup comment; outside readers agree.
  ZipWriter writer;
  const fs::path zip = fs::path(data.Path()) / "dbexport.mve";
  ASSERT_EQ(WriteExportZip(writer, zip.string(), record, libraries, error), 0) << error;
  // unzip -t tests each entry and exits with status 0 only when all of them pass.
  const test::CommandResult check = test::RunCommand("unzip -t " + test::Quoted(zip) + " 2>&1");
  EXPECT_EQ(check.status, 0) << check.output;
  // zipfile lists the entries, prints the first 33 characters of the archive comment, and writes
  // the entry decoded as Latin-1, so each byte becomes one character and the output compares with
  // the expected text.
  const test::CommandResult script = test::RunCommand(
      "python3 -c " +
      test::Quoted("import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\nprint(z.namelist())\n"
                   "print(z.comment.decode()[:33])\nsys.stdout.write(z.read('Morvelandium.dat').decode('latin-1'))\n") +
      " " + test::Quoted(zip));
  // The record file must be the only entry.
  EXPECT_TRUE(script.output == "['Morvelandium.dat']\nMorvelandium Backup File: 9457612\n" + expected)
      << script.output.substr(0, 200);
}

}  // namespace
}  // namespace mv
