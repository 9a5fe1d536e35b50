// Kitloader run as its own process on installations made here; what it leaves in the tables is
// read back by dbfread.
#include <gtest/gtest.h>

#include <sys/file.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/FixedText.h"
#include "core/Folders.h"
#include "kitloader/KitloaderSupport.h"
#include "shell/InstanceLock.h"

namespace mv::test {
namespace {

namespace fs = std::filesystem;

const std::string kCode(kKitloaderLaunchCode);

// An installation holding a trading rule and a Multi-System that a kit brings again under names
// in another letter case.
template <typename Test>
void MakeVendorInstallation(Test& test, const std::string& root) {
  test.MakeInstallation(root, [] {
    TradingRule rule{};
    CopyFixedText(rule.name, "Existing Rule");
    rule.ident = 1;
    CopyFixedText(rule.entry_str, "orig");
    KitloaderTest::InsertRow(rule);
    MultiSystemSetup kept{};
    CopyFixedText(kept.name, "Kept Portfolio");
    kept.ident = 5;
    kept.symreuse = 0;
    KitloaderTest::InsertRow(kept);
    ASSERT_EQ(PutSettingInt(&SystemDb, 21, 0, 1), 0);
  });
}

// A record file with a line of every handled kind, some ignored kinds, texts with the escapes and
// older line breaks, references to map and names that exist already.
std::string VendorRecordFile(const std::string& header) {
  const std::string script = std::string("a~b^c $%(@!*&# (&^*%#!) d") + '\x0C' + "e" + '\x07' + '\x08' + "f";
  std::string text = header;
  text += KitLine({"4", "77", "Vendor DB", "12345"});
  text += KitLine({"3", "Vendor Rules", "31"});
  text += KitLine({"6", "Vendor Strategies", "61"});
  text += KitLine({"10", "Vendor Sector", "101"});
  text += KitLine({"2", "Breakout Rule", "41", "1", "2", "C > H.1", "C < L.1", "", "1", "31", "0", "0", "77", "9",
                   "R1", "COND"});
  text += KitLine({"2", "EXISTING RULE", "42", "3", "0", "new", "", "", "0", "0", "0", "0", "0", "0", "", ""});
  text += KitLine({"5", "Vendor Strategy", "51", std::string("C > O") + '\x07' + '\x08' + "V > 0", "C < O", "", "61",
                   "0", "0", "1", "2", "77", "8", "1", "7", "RK", "CND"});
  text += KitLine({"5", "Member Two", "52", "C > 1", "", "", "0", "0", "0", "0", "0", "0", "0", "0", "0", "", ""});
  text += KitLine({"7", "Vendor Search", "71", "1", "2", "0", "1", "0", "1", "0", "0", "4", "77", "5", "SPX", "3",
                   "RANK", "C", "1", "1", "1", "1"});
  text += KitLine({"8", "71", "41", "1", "2"});
  text += KitLine({"8", "71", "42", "0", "1"});
  text += KitLine({"8", "71", "999", "0", "0"});
  text += KitLine({"16", "Vendor Portfolio", "161", "1", "2.5", "9"});
  text += KitLine({"18", "161", "7", "51", "101", "3", "1"});
  text += KitLine({"18", "161", "9", "52", "0", "4", "2"});
  text += KitLine({"17", "KEPT PORTFOLIO", "162", "1", "0", "0"});
  text += KitLine({"18", "162", "1", "51", "101", "1", "1"});
  text += KitLine({"15", "Vendor Formula", script, "0", "vendor.dll", "3"});
  text += KitLine({"11", "Vendor Chart", "D1", "one~two^three"});
  text += KitLine({"12", "0", "Vendor View", "1,2,3,"});
  text += KitLine({"13", "1", "Vendor Analysis", "5003,4,"});
  text += KitLine({"9", "1", "51", "101", "", "100"});
  text += KitLine({"19", "OC Setup", "1"});
  text += KitLine({"21", "Signal", "1"});
  text += KitLine({"24", "3", "Column", "x"});
  return text;
}

// The first "|"-field of a row, as a number.
int32_t FirstNumber(const std::string& row) { return std::stoi(row.substr(0, row.find('|'))); }

TEST_F(KitloaderTest, InstallsEveryHandledKindWithItsIdentsMappedAndReadsBackIndependently) {
  MakeVendorInstallation(*this, Root());
  // A copy left by a run that was killed: removed, never put in place.
  fs::create_directories(Root() + "kitloader_staging");
  std::ofstream(Root() + "kitloader_staging/str.dbf") << "stale";
  const std::string kit = MakeKit(VendorRecordFile(KitHeader()), {{"vendor.dll", "ELF"}, {"readme.txt", "hi"}});

  const KitRun run = RunKitloader({kCode + "," + kit + "," + Root()});
  ASSERT_EQ(run.exitCode, 0) << run.errorText;
  EXPECT_EQ(run.errorText, "");
  auto t = ReadTables(
      Root(),
      {{"dbn", {"dbname", "dbrandom", "dbidentity"}},
       {"cgr", {"ident", "name", "src_ctr"}},
       {"stg", {"ident", "name", "src_ctr"}},
       {"pgp", {"grp_ident", "grp_name", "src_ctr"}},
       {"com",
        {"name", "ident", "objective", "type", "entry_str", "exit_str", "exit_join", "cgr_1", "src_ctr", "src_ident",
         "rank", "conditions"}},
       {"str",
        {"name", "entry_str", "stg_1", "use_first", "use_last", "src_ctr", "src_ident", "hidden", "runcount", "rank",
         "conditions", "ident"}},
       {"grp",
        {"grp_name", "pri_min", "pri_max", "entry_max", "exit_max", "objective", "src_ctr", "src_ident", "idx_symbol",
         "runcount", "rank", "conditions", "rankuse", "conduse", "unlock", "grp_ident"}},
       {"lnk", {"grp_ident", "com_ident", "type", "usage"}},
       {"mul", {"name", "symreuse", "grade", "maxpos", "ident"}},
       {"mu2", {"ident", "seq", "str_ident", "pgp_ident", "priority", "ls"}},
       {"usr", {"name", "script", "type", "dll", "parms"}},
       {"cht", {"name", "data", "desc"}},
       {"vew", {"type", "name", "fields"}}});

  // References: the database identity, the groups and the sector made here, with origin 0.
  const auto dbn = RowsNamed(t["dbn"], "Vendor DB");
  ASSERT_EQ(dbn.size(), 1u);
  const int32_t identity = std::stoi(dbn[0].substr(dbn[0].rfind('|') + 1));
  EXPECT_GT(identity, 0);
  EXPECT_EQ(dbn[0], "Vendor DB|12345|" + std::to_string(identity));
  const auto& cgr = t["cgr"];
  ASSERT_EQ(cgr.size(), 1u);
  EXPECT_NE(cgr[0].find("|Vendor Rules|0"), std::string::npos) << cgr[0];
  const std::string ruleGroup = std::to_string(FirstNumber(cgr[0]));
  const auto& stg = t["stg"];
  ASSERT_EQ(stg.size(), 1u);
  EXPECT_NE(stg[0].find("|Vendor Strategies|0"), std::string::npos) << stg[0];
  const std::string strategyGroup = std::to_string(FirstNumber(stg[0]));
  const auto& pgp = t["pgp"];
  ASSERT_EQ(pgp.size(), 1u);
  EXPECT_NE(pgp[0].find("|Vendor Sector|0"), std::string::npos) << pgp[0];
  const std::string sector = std::to_string(FirstNumber(pgp[0]));

  // Trading rules: the new one takes counter 21's next ident, its groups and origin mapped and no
  // conditions; the existing one (another letter case) is untouched.
  EXPECT_EQ(t["com"],
            (std::vector<std::string>{"Existing Rule|1|0|0|orig||0|0|0|0||",
                                      "Breakout Rule|2|1|2|C > H.1|C < L.1|1|" + ruleGroup + "|" +
                                          std::to_string(identity) + "|9|R1|"}));

  // Strategies keep `hidden`, lose their run count and conditions; CR LF restored.
  const auto str = RowsNamed(t["str"], "Vendor Strategy");
  ASSERT_EQ(str.size(), 1u);
  EXPECT_EQ(str[0].substr(0, str[0].rfind('|')), "Vendor Strategy|C > O\\r\\nV > 0|" + strategyGroup + "|1|2|" +
                                                      std::to_string(identity) + "|8|1|0|RK|");
  const int32_t strategy = std::stoi(str[0].substr(str[0].rfind('|') + 1));
  const auto second = RowsNamed(t["str"], "Member Two");
  ASSERT_EQ(second.size(), 1u);
  const std::string strategyTwo = second[0].substr(second[0].rfind('|') + 1);

  // AutoSearch: the reduced field list; its links point at the new rule and the existing one.
  const auto& grp = t["grp"];
  ASSERT_EQ(grp.size(), 1u);
  EXPECT_EQ(grp[0].substr(0, grp[0].rfind('|')),
            "Vendor Search|1|2|1|1|4|" + std::to_string(identity) + "|5|SPX|0|||0|0|0");
  const std::string search = grp[0].substr(grp[0].rfind('|') + 1);
  EXPECT_EQ(t["lnk"],
            (std::vector<std::string>{search + "|2|1|2", search + "|1|0|1"}));

  // Multi-Systems: the new one without grade and maxpos, with its two members in order; the kept
  // one brings no members.
  const auto& mul = t["mul"];
  ASSERT_EQ(mul.size(), 2u);
  EXPECT_EQ(mul[0], "Kept Portfolio|0|0|0|5");
  ASSERT_EQ(mul[1].substr(0, mul[1].rfind('|')), "Vendor Portfolio|1|0|0");
  const std::string portfolio = mul[1].substr(mul[1].rfind('|') + 1);
  EXPECT_NE(portfolio, "5");
  EXPECT_EQ(t["mu2"],
            (std::vector<std::string>{portfolio + "|1|" + std::to_string(strategy) + "|" + sector + "|3|1",
                                      portfolio + "|2|" + strategyTwo + "|0|4|2"}));

  // The custom formula: the script's bare "~" and "^" become CR and LF, the markers stay as
  // written, the control characters are restored; type 1, no library named or copied.
  EXPECT_EQ(t["usr"],
            (std::vector<std::string>{"Vendor Formula|a\\rb\\nc $%(@!*&# (&^*%#!) d\\te\\r\\nf|1||0"}));
  EXPECT_EQ(t["cht"],
            (std::vector<std::string>{"Vendor Chart|D1|one\\rtwo\\nthree"}));
  EXPECT_EQ(t["vew"],
            (std::vector<std::string>{"0|Vendor View|1,2,3,", "1|Vendor Analysis|5003,4,"}));

  // Nothing of the zip lands anywhere: the root holds the two databases and the lock file the
  // program shares, the private unpacking folder is gone.
  EXPECT_EQ(KitFolderNames(Root()), (std::vector<std::string>{"Morvelandium.lock", "prices", "system"}));
  EXPECT_FALSE(fs::exists(fs::path(MV_KITLOADER_PROGRAM).parent_path() / "vendor.dll"));
  EXPECT_TRUE(KitFolderNames(tmp_.path()).empty());
}

TEST_F(KitloaderTest, ARunKilledBetweenItsTwoRenamesHasTheLiveFolderPutBackNotReplacedByAnEmptyOne) {
  MakeVendorInstallation(*this, Root());
  // Where folders cannot be exchanged in one step, the live folder is renamed aside before the
  // copy takes its place; a kill in between leaves no system/ at all.
  fs::rename(Root() + "system", Root() + "kitloader_old");
  fs::create_directories(Root() + "kitloader_staging");
  std::ofstream(Root() + "kitloader_staging/com.dbf") << "half made";
  const KitRun run = RunKitloader({kCode + "," + MakeKit(VendorRecordFile(KitHeader())) + "," + Root()});
  ASSERT_EQ(run.exitCode, 0) << run.errorText;
  EXPECT_EQ(KitFolderNames(Root()), (std::vector<std::string>{"Morvelandium.lock", "prices", "system"}));
  const auto rules = Rows(Root(), "com", {"name", "entry_str"});
  EXPECT_EQ(RowsNamed(rules, "Existing Rule"), std::vector<std::string>{"Existing Rule|orig"});
  EXPECT_EQ(RowsNamed(rules, "Breakout Rule").size(), 1u);
}

TEST_F(KitloaderTest, AHeaderOfAnotherVersionOrNoneIsReadTheSame) {
  for (const std::string& header : {KitHeader("Morvelandium123456H"), std::string()}) {
    SCOPED_TRACE(header.substr(0, 22));
    TempDir root;
    MakeVendorInstallation(*this, root.str());
    const KitRun run = RunKitloader({kCode + "," + MakeKit(VendorRecordFile(header)) + "," + root.str()});
    ASSERT_EQ(run.exitCode, 0) << run.errorText;
    auto t = ReadTables(root.str(), {{"str", {"name"}}, {"mu2", {"ident"}}});
    EXPECT_EQ(RowsNamed(t["str"], "Vendor Strategy").size(), 1u);
    EXPECT_EQ(t["mu2"].size(), 2u);
  }
}

TEST_F(KitloaderTest, AStartUpCodeThatIsNotExactlyTheCodeEndsSilentlyTouchingNothing) {
  const std::string kit = MakeKit(VendorRecordFile(KitHeader()));
  const std::vector<std::vector<std::string>> commandLines = {
      {kCode + " ," + kit + "," + Root()},          // a blank before the comma
      {kCode, "," + kit + "," + Root()},            // the same as two arguments
      {kCode + "0," + kit + "," + Root()},          // more digits
      {kCode.substr(0, 8) + "," + kit + "," + Root()},  // a prefix of the code
      {" " + kCode + "," + kit + "," + Root()},
      {},
  };
  for (const auto& arguments : commandLines) {
    SCOPED_TRACE(arguments.empty() ? std::string("(none)") : arguments[0]);
    const KitRun run = RunKitloader(arguments, {std::string("MV_KITLOADER_ROOT=") + Root()});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.errorText, "");
    EXPECT_TRUE(KitFolderNames(Root()).empty());
  }
}

TEST_F(KitloaderTest, AFileThatIsNoComponentFileIsReportedWithExitCode255AndChangesNothing) {
  MakeVendorInstallation(*this, Root());
  const auto before = KitFolderFiles(Root());
  const std::string notZip = work_.str() + "plain.txt";
  std::ofstream(notZip) << "not a zip";
  const std::string outside = work_.str() + "escaped.txt";
  struct Case {
    std::string name;
    std::vector<std::string> arguments;
    std::string text;
  };
  const std::string decompress = "File Error: The selected file could not be decompressed.\n";
  const std::string notComponent = "File Error: The selected file is not a Morvelandium component file.\n";
  const std::vector<Case> cases = {
      {"not a zip", {kCode + "," + notZip + "," + Root()}, decompress},
      {"missing file", {kCode + "," + work_.str() + "none.zip," + Root()}, decompress},
      {"no comma: an empty path", {kCode}, decompress},
      {"no record file", {kCode + "," + MakeKit("", {{"other.txt", "x"}}, "") + "," + Root()}, notComponent},
      {"record file in a subfolder", {kCode + "," + MakeKit(VendorRecordFile(KitHeader()), {}, "sub/Morvelandium.dat") + "," + Root()},
       notComponent},
      {"an entry that leaves the folder",
       {kCode + "," + MakeKit(VendorRecordFile(KitHeader()), {{"../../escaped.txt", "x"}}) + "," + Root()}, decompress},
      {"an absolute entry",
       {kCode + "," + MakeKit(VendorRecordFile(KitHeader()), {{outside, "x"}}) + "," + Root()}, decompress},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const KitRun run = RunKitloader(c.arguments, {std::string("MV_KITLOADER_ROOT=") + Root()});
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_EQ(run.errorText, c.text);
    EXPECT_EQ(KitFolderFiles(Root()), before);
    EXPECT_EQ(KitFolderNames(Root()), (std::vector<std::string>{"system"}));
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_TRUE(KitFolderNames(tmp_.path()).empty());
  }
}

TEST_F(KitloaderTest, AKitThatFailsPartWayLeavesTheInstallationAsItWas) {
  // Counter 21 lags behind the rules: the kit's first rule gets an ident that exists, after its
  // database identity, groups and sector already went in.
  MakeInstallation(Root(), [] {
    TradingRule rule{};
    CopyFixedText(rule.name, "Existing Rule");
    rule.ident = 5;
    KitloaderTest::InsertRow(rule);
    ASSERT_EQ(PutSettingInt(&SystemDb, 21, 0, 4), 0);
  });
  const auto before = KitFolderFiles(Root() + "system");
  const KitRun run = RunKitloader({kCode + "," + MakeKit(VendorRecordFile(KitHeader())) + "," + Root()});
  EXPECT_EQ(run.exitCode, 255);
  EXPECT_NE(run.errorText.find("Attempt to add duplicate key."), std::string::npos) << run.errorText;
  EXPECT_NE(run.errorText.find("Kitloader: Nothing of the component file was installed.\n"), std::string::npos);
  EXPECT_EQ(KitFolderFiles(Root() + "system"), before);
  auto t = ReadTables(Root(), {{"dbn", {"dbname"}}, {"cgr", {"name"}}, {"pgp", {"grp_name"}}, {"com", {"name", "ident"}}});
  EXPECT_EQ(t["dbn"], std::vector<std::string>{});
  EXPECT_EQ(t["cgr"], std::vector<std::string>{});
  EXPECT_EQ(t["pgp"], std::vector<std::string>{});
  EXPECT_EQ(t["com"], std::vector<std::string>{"Existing Rule|5"});
  EXPECT_EQ(KitFolderNames(Root()), (std::vector<std::string>{"Morvelandium.lock", "prices", "system"}));
}

TEST_F(KitloaderTest, TheRootComesFromTheThirdFieldThenTheVariableThenTheProgramFolder) {
  const std::string kit = MakeKit(VendorRecordFile(KitHeader()));
  TempDir other;
  // The third field wins over the variable.
  KitRun run = RunKitloader({kCode + "," + kit + "," + Root()}, {"MV_KITLOADER_ROOT=" + other.str()});
  ASSERT_EQ(run.exitCode, 0) << run.errorText;
  EXPECT_EQ(RowsNamed(Rows(Root(), "str", {"name"}), "Vendor Strategy").size(), 1u);
  EXPECT_TRUE(KitFolderNames(other.path()).empty());
  // The variable, a relative path taken from the working folder being absolute here.
  run = RunKitloader({kCode + "," + kit}, {"MV_KITLOADER_ROOT=" + other.str()});
  ASSERT_EQ(run.exitCode, 0) << run.errorText;
  EXPECT_EQ(RowsNamed(Rows(other.str(), "str", {"name"}), "Vendor Strategy").size(), 1u);
  // Neither: the folder of the program (a copy of it in a folder of the test's own).
  TempDir programFolder;
  const fs::path program = programFolder.path() / "kitloader";
  fs::copy_file(MV_KITLOADER_PROGRAM, program);
  run = RunKitloader({kCode + "," + kit}, {}, program.string());
  ASSERT_EQ(run.exitCode, 0) << run.errorText;
  EXPECT_EQ(RowsNamed(Rows(programFolder.str(), "str", {"name"}), "Vendor Strategy").size(), 1u);
  EXPECT_TRUE(fs::is_directory(programFolder.path() / "prices"));
}

TEST_F(KitloaderTest, ASecondRunOfTheSameKitAddsNothing) {
  MakeVendorInstallation(*this, Root());
  const std::string kit = MakeKit(VendorRecordFile(KitHeader()));
  ASSERT_EQ(RunKitloader({kCode + "," + kit + "," + Root()}).exitCode, 0);
  // Each table with fields that tell its rows apart.
  const KitTableSpecs tables = {
      {"com", {"name", "ident"}}, {"str", {"name", "ident"}}, {"grp", {"grp_name"}}, {"lnk", {"grp_ident", "com_ident"}},
      {"mul", {"name"}},          {"mu2", {"ident", "seq"}},  {"usr", {"name"}},     {"cht", {"name"}},
      {"vew", {"name"}},          {"cgr", {"name"}},          {"stg", {"name"}},     {"pgp", {"grp_name"}},
      {"dbn", {"dbname"}}};
  const auto first = ReadTables(Root(), tables);
  EXPECT_EQ(first.at("mu2").size(), 2u);
  ASSERT_EQ(RunKitloader({kCode + "," + kit + "," + Root()}).exitCode, 0);
  EXPECT_EQ(ReadTables(Root(), tables), first);
}

TEST_F(KitloaderTest, ACutShortOrDamagedRecordFileOrAnOversizedKitInstallsNothing) {
  MakeVendorInstallation(*this, Root());
  const auto before = KitFolderFiles(Root() + "system");
  const std::string whole = VendorRecordFile(KitHeader());
  const std::string rule = KitLine({"2", "Late Rule", "43", "1", "2", "C > H.1", "C < L.1", "", "1", "31", "0", "0",
                                    "77", "9", "R1", "COND"});
  // 100 MB of zeros beside the record file: deflate packs them into a tenth of a megabyte.
  const std::string bomb = work_.str() + "bomb.zip";
  {
    std::ofstream(work_.str() + "bomb.dat", std::ios::binary) << whole;
    std::ofstream script(work_.str() + "bomb.py");
    script << "import sys, zipfile\n"
              "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
              "    z.write(sys.argv[2], 'Morvelandium.dat')\n"
              "    z.writestr('pad.bin', bytes(100 << 20))\n";
  }
  ASSERT_EQ(std::system(("/usr/bin/python3 '" + work_.str() + "bomb.py' '" + bomb + "' '" + work_.str() + "bomb.dat'").c_str()), 0);
  struct Case {
    std::string name;
    std::string kit;
    std::string text;
  };
  const std::string notComponent = "File Error: The selected file is not a Morvelandium component file.\n";
  const std::vector<Case> cases = {
      {"a last line cut inside its exit rule", MakeKit(whole + rule.substr(0, rule.find("C < L.1") + 3)), notComponent},
      {"a last line without its line end", MakeKit(whole + rule.substr(0, rule.size() - 2)), notComponent},
      {"a strategy line with too few fields", MakeKit(whole + KitLine({"5", "", "53"})), notComponent},
      {"a formula line with too few fields", MakeKit(whole + KitLine({"15", "Short"})), notComponent},
      {"a kit that expands past its limit", bomb, "File Error: The selected file could not be decompressed.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const KitRun run = RunKitloader({kCode + "," + c.kit + "," + Root()});
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_EQ(run.errorText, c.text);
    EXPECT_EQ(KitFolderFiles(Root() + "system"), before);
    EXPECT_TRUE(KitFolderNames(tmp_.path()).empty());
  }
}

TEST_F(KitloaderTest, AnInstallationTheProgramHasOpenIsRefusedAndKilledRunsLeaveNoUnpackedKit) {
  // The installation "Main" of the base data folder Kitloader finds through XDG_DATA_HOME, held
  // open as the running program holds it.
  TempDir programFolder;
  std::ofstream(programFolder.path() / "redirect.ini") << "[Morvelandium]\nRedirectPath=" << xdg_.str() << "\n";
  SetProgramFolderForTesting(programFolder.str());
  ResetBaseDataFolderForTesting();
  const std::string root = GetBaseDataFolder() + "Main/";
  MakeVendorInstallation(*this, root);
  const auto before = KitFolderFiles(root + "system");
  const std::string kit = MakeKit(VendorRecordFile(KitHeader()));
  ASSERT_EQ(TakeInstanceLocks("Main"), 0);
  KitRun run = RunKitloader({kCode + "," + kit + "," + root});
  ReleaseInstanceLocks();
  EXPECT_EQ(run.exitCode, 255);
  EXPECT_EQ(run.errorText, "File Error: The installation " + root +
                               " is open in Morvelandium. Close Morvelandium and run Kitloader again.\n");
  EXPECT_EQ(KitFolderFiles(root + "system"), before);

  // The unpacked kits of runs that were killed: one a running Kitloader still holds stays, the
  // others are removed by the next run; so is nothing else of the temporary folder.
  const fs::path killed = tmp_.path() / "kitloader-Ab12Cd";
  const fs::path running = tmp_.path() / "kitloader-Ef34Gh";
  const fs::path other = tmp_.path() / "kitloader-notours";
  for (const fs::path& folder : {killed, running, other}) {
    fs::create_directories(folder);
    std::ofstream(folder / "Morvelandium.dat") << "left";
    fs::last_write_time(folder, fs::file_time_type::clock::now() - std::chrono::hours(1));
  }
  const int held = ::open(running.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  run = RunKitloader({kCode + "," + kit + "," + root});
  ::close(held);
  EXPECT_EQ(run.exitCode, 0) << run.errorText;
  EXPECT_FALSE(fs::exists(killed));
  EXPECT_TRUE(fs::exists(running / "Morvelandium.dat"));
  EXPECT_TRUE(fs::exists(other / "Morvelandium.dat"));
  SetProgramFolderForTesting("");
  ResetBaseDataFolderForTesting();
}

}  // namespace
}  // namespace mv::test
