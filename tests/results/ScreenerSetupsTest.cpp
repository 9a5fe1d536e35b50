// The Screener's stored setups, its column checks, Save Screener Symbols and the scheduled
// Screen Sector job, on real tables and price files in a temporary data folder. The job runs
// as the controller runs it, from a schedule built by the Schedules pages; its sector is
// checked against a plain loop over the same bars and the grs rows read back by python3-dbf.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ExternalTool.h"
#include "core/AppState.h"
#include "core/JobControl.h"
#include "core/JobRequests.h"
#include "db/CacheLoaders.h"
#include "db/Settings.h"
#include "formula/NumSymbolsFixture.h"
#include "jobs/Controller.h"
#include "jobs/JobBodies.h"
#include "jobs/JobQueue.h"
#include "jobs/SchedulePages.h"
#include "jobs/Schedules.h"
#include "prices/SectorSetup.h"
#include "results/ScheduledScreen.h"
#include "results/ScreenerSetups.h"
#include "support/FileSizeLimit.h"

namespace mv::test {
namespace {

// The sector name Tech has a different ident in each of the two databases. The first test uses
// this to show that a saved setup stores the system ident (70) and that opening the setup resolves
// the securities ident (7) by name.
constexpr int32_t kSystemTechIdent = 70;      // "Tech" in the system database
constexpr int32_t kSecuritiesTechIdent = 7;   // "Tech" in the securities database
// This date is the last of the fixture's weekdays, the evaluation date that the job requests use,
// and the date that appears in the names of the dated sectors, for example "Screen 20240105".
constexpr DateInt kScreenDate = 20240105;

// The cases run in a loop, so the trace labels each failure with its description. All three parts
// of a DialogCheck must match: the message, the caption and the field that takes the focus.
void ExpectRefusal(const DialogCheck& check, const char* text, const char* title, int field, const std::string& what) {
  SCOPED_TRACE(what);
  EXPECT_EQ(check.text, text);
  EXPECT_EQ(check.title, title);
  EXPECT_EQ(check.field, field);
}

// Builds on NumSymbolsFixture, which supplies the temporary data folder and the helpers that write
// rows, sectors and price files. It adds the Screener's tables, a fixed run of trading dates, a
// system-database Tech sector and a known database identity for the tests below to read back.
class ScreenerSetupsTest : public NumSymbolsFixture {
 protected:
  void SetUp() override {
    NumSymbolsFixture::SetUp();
    // Every save or open of a setup touches the scr and pgp tables, and RunSchedule in the derived
    // fixture needs sch here and que in the results database.
    for (TableType type : {TABLE_SCR, TABLE_PGP, TABLE_SCH}) Create(SystemDb, type);
    Create(ResultsDb, TABLE_QUE);
    RegisterCacheLoaders();
    // The caches are cleared after the loaders are registered, so lookups load the rows these
    // tests write instead of values left by an earlier test in the same process.
    ClearAllCaches();
    PutExchange(1, "TSX");
    // 30 weekdays up to the screen date.
    for (DayNumber d = DateIntToDayNumber(kScreenDate); dates_.size() < 30; --d) {
      // Day numbers 0 and 6 are skipped as the weekend, so only weekdays are counted toward the
      // 30.
      if (WeekdayOfDayNumber(d) == 0 || WeekdayOfDayNumber(d) == 6) continue;
      // The walk runs backwards from kScreenDate, so inserting at the front keeps dates_ ascending
      // with the screen date last, which the scheduled test checks at its bars' ends.
      dates_.insert(dates_.begin(), DayNumberToDateInt(d));
    }
    SystemSector(kSystemTechIdent, "Tech");
    // The identity is process-wide. It is saved here and restored in TearDown, and 4242 is the
    // value a new sector must carry as src_ctr in the Save Screener Symbols test.
    savedIdentity_ = CurrentDatabaseIdentity.load();
    CurrentDatabaseIdentity = 4242;
  }
  void TearDown() override {
    CurrentDatabaseIdentity = savedIdentity_;
    NumSymbolsFixture::TearDown();
  }

  // Writes the sector to the system database only. Without a matching PutSector the securities
  // database has no row of that name, which is the "Nowhere" case of the failure test.
  void SystemSector(int32_t ident, const char* name) {
    SectorRecord sector{};
    sector.grp_ident = ident;
    Text(sector.grp_name, name);
    Put(SystemDb, sector);
  }

  // Securities 1..n with random bars on the dates; gives the bars of each.
  std::vector<std::vector<Prices>> Securities(int n) {
    std::vector<std::vector<Prices>> all;
    for (int32_t ident = 1; ident <= n; ++ident) {
      // Each security gets its own seed, 500 plus its ident, so its bars differ from the others'
      // and repeat from run to run. The returned copies let a test compute the expected selection
      // without the code under test.
      all.push_back(RandomWalkBarsOn(dates_, 500 + static_cast<unsigned>(ident)));
      PutSymbol(ident, all.back());
    }
    return all;
  }

  // The rank text and selection text keep trailing blanks and line endings, so the tests can see
  // them trimmed on reopening. The rank text reappears as column 1's formula, and the other
  // columns' formulas read "close * k".
  static ScreenerPanelView Panel(int position, const std::string& sector, int columns) {
    ScreenerPanelView panel;
    panel.sectorPosition = position;
    panel.sectorName = sector;
    for (int i = 0; i < columns; ++i) panel.columns.push_back({"Col" + std::to_string(i + 1), "close * " + std::to_string(i + 1)});
    panel.rankText = "proc(close, 5)  \n";
    panel.selectionText = "close > open \r\n";
    return panel;
  }

  static SectorRecord SecuritiesSector(const std::string& name) {
    // This is an exact, case-sensitive match on the sector name over the securities listing. When
    // nothing matches, a zeroed record comes back, so a grp_ident of 0 is how the tests check that
    // no sector was created.
    for (const SectorRecord& row : ListSectors()) {
      if (name == row.grp_name) return row;
    }
    return SectorRecord{};
  }

  static std::set<int32_t> Members(const std::string& name) {
    const SectorRecord row = SecuritiesSector(name);
    const std::vector<int32_t> members = ReadSectorMembers(row.grp_ident);
    // Every membership check also checks that the stored sym_count agrees with the number of
    // members read. The set drops order and duplicates, so callers compare contents only.
    EXPECT_EQ(static_cast<size_t>(row.sym_count), members.size());
    return {members.begin(), members.end()};
  }

  // Holds the 30 ascending weekday dates ending on kScreenDate, filled in SetUp.
  std::vector<int32_t> dates_;
  int32_t savedIdentity_ = 0;
};

TEST_F(ScreenerSetupsTest, SetupRowsRoundTripWithTheSectorResolvedByName) {
  PutSector(kSecuritiesTechIdent, "Tech", "1,");
  PutSector(8, "OnlySecurities", "1,");
  ScreenerPanelView panel = Panel(5, "Tech", 20);
  panel.columns[0].title = "";  // column 1 reads "Rank"
  panel.columns[7].title = "";  // a column without a title is not stored
  // The name is saved with trailing blanks and opened as "TWENTY", so the saved name is trimmed
  // and the lookup ignores case.
  ASSERT_TRUE(SaveScreenerSetupAs("Twenty  ", panel, nullptr).Passed());

  OpenedScreenerSetup opened;
  ASSERT_TRUE(OpenScreenerSetup("TWENTY", &opened).Passed());
  EXPECT_EQ(opened.name, "Twenty");
  EXPECT_EQ(opened.storedSectorIdent, kSystemTechIdent);
  // A setup saved on a named sector reopens with position -1 and the securities ident found by
  // name. The fixed list entries reopen at their own positions, as in the cases below.
  EXPECT_EQ(opened.sectorPosition, -1);
  EXPECT_EQ(opened.sectorIdent, kSecuritiesTechIdent);
  EXPECT_EQ(opened.selection, "close > open");
  // Twenty columns less the untitled column 8 leaves 19. Column 1 takes the trimmed rank text as
  // its formula, and index 7 now holds Col9.
  ASSERT_EQ(opened.columns.size(), 19u);
  EXPECT_EQ(opened.columns[0].title, "Rank");
  EXPECT_EQ(opened.columns[0].formula, "proc(close, 5)");
  EXPECT_EQ(opened.columns[1].title, "Col2");
  EXPECT_EQ(opened.columns[1].formula, "close * 2");
  EXPECT_EQ(opened.columns[7].title, "Col9");
  EXPECT_EQ(opened.columns[18].formula, "close * 20");

  struct Case {
    int position;
    const char* sector;
    int32_t stored;
    int reopened;
  };
  // The three bracketed entries are stored as 0, -1 and -2 and reopen at positions 0, 1 and 2.
  // OnlySecurities has no system-database row, so it is stored as 0 and reopens as [All
  // Securities].
  for (const Case& c : {Case{0, "[All Securities]", 0, 0}, Case{1, "[All Indexes]", -1, 1},
                        Case{2, "[All Sectors]", -2, 2}, Case{4, "OnlySecurities", 0, 0}}) {
    SCOPED_TRACE(c.sector);
    const std::string name = std::string("setup ") + c.sector;
    ASSERT_TRUE(SaveScreenerSetupAs(name, Panel(c.position, c.sector, 1), nullptr).Passed());
    ASSERT_TRUE(OpenScreenerSetup(name, &opened).Passed());
    EXPECT_EQ(opened.storedSectorIdent, c.stored);
    EXPECT_EQ(opened.sectorPosition, c.reopened);
  }
  // Save rewrites the row of the open name, and inserts it again once it is gone.
  std::unique_ptr<ScreenerSetup> row = BuildScreenerSetup("Twenty", Panel(1, "[All Indexes]", 2));
  // BuildScreenerSetup skips the dialog checks. Saving under the existing name "Twenty" rewrites
  // that row, so it reopens with position 1 and only two columns.
  ASSERT_EQ(SaveScreenerSetup(*row, nullptr), 0);
  ASSERT_TRUE(OpenScreenerSetup("Twenty", &opened).Passed());
  EXPECT_EQ(opened.sectorPosition, 1);
  EXPECT_EQ(opened.columns.size(), 2u);
  std::string open = "twenty";
  bool forgot = false;
  // The open name is given in another case and still counts as the deleted setup. The delete
  // therefore reports it forgotten and clears the caller's open name.
  ASSERT_TRUE(DeleteScreenerSetup("Twenty", &open, &forgot).Passed());
  EXPECT_TRUE(forgot);
  EXPECT_EQ(open, "");
  // With the row gone, the same save inserts it again instead of failing to find a row to rewrite.
  ASSERT_EQ(SaveScreenerSetup(*row, nullptr), 0);
  EXPECT_TRUE(OpenScreenerSetup("Twenty", &opened).Passed());
}

TEST_F(ScreenerSetupsTest, ListingAndTheRefusalsOfItsDialogs) {
  ASSERT_TRUE(SaveScreenerSetupAs("beta", Panel(0, "", 1), nullptr).Passed());
  ASSERT_TRUE(SaveScreenerSetupAs("Alpha", Panel(0, "", 1), nullptr).Passed());
  ASSERT_TRUE(SaveScreenerSetupAs("gamma", Panel(0, "", 1), nullptr).Passed());
  // The names were saved as beta, Alpha, gamma and come back sorted without regard to case.
  EXPECT_EQ(ListScreenerSetupNames(), (std::vector<std::string>{"Alpha", "beta", "gamma"}));

  OpenedScreenerSetup opened;
  std::string open = "Alpha";
  bool forgot = true;
  // Deleting a setup other than the open one leaves the open name alone and sets forgot to false,
  // even though it started true.
  ASSERT_TRUE(DeleteScreenerSetup("beta", &open, &forgot).Passed());
  EXPECT_FALSE(forgot);
  EXPECT_EQ(open, "Alpha");
  EXPECT_EQ(ListScreenerSetupNames(), (std::vector<std::string>{"Alpha", "gamma"}));

  struct Case {
    const char* what;
    DialogCheck check;
    const char* text;
    const char* title;
    int field;
  };
  // Each check runs while the array is built, after beta's deletion above, so "open a deleted
  // setup" sees it gone. "ALPHA " matches Alpha once blanks and case are set aside.
  const Case cases[] = {
      {"empty name", SaveScreenerSetupAs("", Panel(0, "", 1), nullptr), "A Name entry is required.", "Name Required",
       kScreenerNameField},
      {"blank name", SaveScreenerSetupAs("   ", Panel(0, "", 1), nullptr), "A Name entry is required.",
       "Name Required", kScreenerNameField},
      {"name in use", SaveScreenerSetupAs("ALPHA ", Panel(0, "", 1), nullptr), "The entered Name is already in use.",
       "Name In Use", kScreenerNameField},
      {"open a deleted setup", OpenScreenerSetup("beta", &opened), "The selected Screener Setup could not be found.",
       "Error", 0},
      {"nothing selected", CheckScreenerItemSelected(-1), "No items are currently selected.", "No Items", 0},
      {"21st column", CheckAddScreenerColumn(20), "The Screener is limited to a maximum of 20 columns.",
       "Maximum Columns", 0},
      {"last column", CheckDeleteScreenerColumn(1, 0), "At least one Rank Column must remain in the listing.",
       "Column Required", 0},
      {"delete without selection", CheckDeleteScreenerColumn(2, -1), "No items are currently selected.", "No Items",
       0},
      {"column without name", CheckScreenerColumnSetup("", "close"), "A Column Name is required.", "Name Required",
       kScreenerNameField},
      {"column without formula", CheckScreenerColumnSetup("Close", ""), "A Rank Formula is required.",
       "Formula Required", kScreenerFormulaField},
  };
  for (const Case& c : cases) ExpectRefusal(c.check, c.text, c.title, c.field, c.what);
  // The argument is the current column count: 19 may still grow, and 20 is refused as the 21st
  // column.
  EXPECT_TRUE(CheckAddScreenerColumn(19).Passed());
  EXPECT_TRUE(CheckScreenerColumnSetup("Close", "close").Passed());
  // The formula is compiled as well as checked for being empty. A dangling operator fails, and the
  // focus goes to the formula field.
  const DialogCheck bad = CheckScreenerColumnSetup("Close", "close +");
  EXPECT_FALSE(bad.Passed());
  EXPECT_EQ(bad.field, kScreenerFormulaField);
  EXPECT_EQ(ScreenerColumnsSaveQuestion("Alpha"), "Save column changes to 'Alpha'?");
  EXPECT_EQ(ScreenerColumnsSaveQuestion(""), "Save column changes to a Screener Setup?");
}

TEST_F(ScreenerSetupsTest, MovingColumnsReportsANewFirstColumn) {
  std::vector<ScreenerColumn> columns = {{"Rank", "a"}, {"B", "b"}, {"C", "c"}};
  bool first = false;
  // The index returned is where the column now sits. A move past either end leaves the list
  // unchanged and returns the same index.
  EXPECT_EQ(MoveScreenerColumn(columns, 0, -1, &first), 0);  // top end: nothing
  EXPECT_FALSE(first);
  EXPECT_EQ(MoveScreenerColumn(columns, 2, +1, &first), 2);  // bottom end: nothing
  EXPECT_FALSE(first);
  EXPECT_EQ(MoveScreenerColumn(columns, 2, -1, &first), 1);
  EXPECT_FALSE(first);
  EXPECT_EQ(columns[1].formula, "c");
  // Only a move that lands a different column at index 0 sets first, because column 1 is the one
  // whose formula was the rank text in the round-trip test.
  EXPECT_EQ(MoveScreenerColumn(columns, 1, -1, &first), 0);
  EXPECT_TRUE(first);
  EXPECT_EQ(columns[0].formula, "c");
  EXPECT_EQ(columns[1].formula, "a");
}

TEST_F(ScreenerSetupsTest, SaveScreenerSymbolsChecksKeepsOrClearsAndRemembers) {
  PutSector(kSecuritiesTechIdent, "Tech", "1,2,3,");
  struct Case {
    const char* what;
    ScreenerSymbolsTarget target;
    const char* text;
    const char* title;
    int field;
  };
  // Each target either picks an existing sector (first flag set, name in the second field) or
  // names a new one (third field). The last flag is the clear choice, as the kept and cleared
  // saves below show.
  const Case cases[] = {
      {"no existing sector", {true, "", "", false}, "No sector is currently selected.", "No Sector Selection", 0},
      {"empty new name", {false, "", "  ", false}, "A Sector entry is required.", "Missing Field",
       kScreenerNewSectorField},
      {"semicolon", {false, "", "a;b", false}, kInvalidSectorNameText,
       "Invalid Name", kScreenerNewSectorField},
      {"colon", {false, "", "a:b", false}, kInvalidSectorNameText,
       "Invalid Name", kScreenerNewSectorField},
      {"in use", {false, "", "TECH", false}, "The entered Sector is already in use.", "Sector in Use",
       kScreenerNewSectorField},
  };
  // Every refusal comes before any write, so Tech still holds 1, 2 and 3 for the kept save that
  // follows.
  for (const Case& c : cases) ExpectRefusal(SaveScreenerSymbols(c.target, {5}, nullptr), c.text, c.title, c.field, c.what);

  // Kept: the old members stay and each ident appears once.
  ASSERT_TRUE(SaveScreenerSymbols({true, "Tech", "", false}, {3, 4, 5, 4}, nullptr).Passed());
  EXPECT_EQ(Members("Tech"), (std::set<int32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(ReadSectorMembers(kSecuritiesTechIdent).size(), 5u);
  // The clear choice is remembered with each save: 0 after this kept save, 1 after the cleared
  // one.
  EXPECT_EQ(GetSettingInt(&SystemDb, kScreenerClearSectorSetting, 0), 0);
  // Cleared: only the new members.
  ASSERT_TRUE(SaveScreenerSymbols({true, "Tech", "", true}, {9, 8}, nullptr).Passed());
  EXPECT_EQ(Members("Tech"), (std::set<int32_t>{8, 9}));
  EXPECT_EQ(GetSettingInt(&SystemDb, kScreenerClearSectorSetting, 0), 1);

  // A new sector: counter 25, the open Results Database's identity, manual.
  SectorRecord saved{};
  // The new name is trimmed. The saved record is handed back through the last argument, and its
  // src_ctr is the identity set in SetUp, 4242.
  ASSERT_TRUE(SaveScreenerSymbols({false, "", "Picked  ", false}, {11, 12}, &saved).Passed());
  const SectorRecord row = SecuritiesSector("Picked");
  EXPECT_EQ(row.grp_ident, saved.grp_ident);
  EXPECT_NE(row.grp_ident, 0);
  EXPECT_EQ(row.sym_count, 2);
  EXPECT_EQ(row.src_ctr, 4242);
  EXPECT_EQ(row.manual, 1);
  EXPECT_EQ(Members("Picked"), (std::set<int32_t>{11, 12}));
  std::string remembered;
  GetSettingString(&SystemDb, kScreenerSymbolsSectorSetting, 0, &remembered);
  EXPECT_EQ(remembered, "Picked");
  // The next new sector takes the counter's next ident.
  ASSERT_TRUE(SaveScreenerSymbols({false, "", "Picked2", false}, {}, &saved).Passed());
  EXPECT_EQ(saved.grp_ident, row.grp_ident + 1);
  EXPECT_TRUE(Members("Picked2").empty());
}

// A full disk when the dialog's choices are remembered: the symbols are in the sector, and the
// dialog says that its choices were not stored instead of closing as if they had been.
TEST_F(ScreenerSetupsTest, ChoicesThatCannotBeStoredAreSaid) {
  PutSector(kSecuritiesTechIdent, "Tech", "1,");
  PutSector(kSecuritiesTechIdent + 1, "Energy", "");
  // Settings ahead of the remembered ones put those rows past the securities tables' ends, so
  // that only their writes meet the limit.
  for (int32_t i = 0; i < 300; ++i) ASSERT_EQ(PutSettingInt(&SystemDb, 5000 + i, 0, i), 0);
  // The limit equals cfg.dbf's current size, so only a write that grows cfg fails.
  const auto limit = static_cast<rlim_t>(std::filesystem::file_size(SystemDb.folder + "cfg.dbf"));
  // This save, outside the limit, remembers Tech as the sector, so the failed save's choices can
  // be seen as not stored.
  ASSERT_TRUE(SaveScreenerSymbols({true, "Tech", "", false}, {2}, nullptr).Passed());
  DialogCheck check;
  {
    // The limit is held only by this block, around the one save under test.
    FileSizeLimit full(limit);
    check = SaveScreenerSymbols({true, "Energy", "", true}, {7}, nullptr);
  }
  EXPECT_EQ(check.text, kScreenerChoicesNotStoredText);
  EXPECT_EQ(check.title, "Database Error");
  // The members reached Energy, but the remembered sector is still Tech. The failure is confined
  // to storing the dialog's choices.
  EXPECT_EQ(Members("Energy"), (std::set<int32_t>{7}));
  std::string remembered;
  GetSettingString(&SystemDb, kScreenerSymbolsSectorSetting, 0, &remembered);
  EXPECT_EQ(remembered, "Tech");
}

TEST_F(ScreenerSetupsTest, TwoThousandMembersSpreadOverBlocksWithoutASplitIdent) {
  std::vector<int32_t> idents;
  // Each ident has six digits, so each takes 7 characters with its comma, 14000 in all, which is
  // more than one block holds.
  for (int32_t i = 0; i < 2000; ++i) idents.push_back(100000 + i * 7);
  ASSERT_TRUE(SaveScreenerSymbols({false, "", "Big", true}, idents, nullptr).Passed());
  std::string path;
  EXPECT_EQ(BuildTablePath(&SecuritiesDb, TABLE_GRS, &path), 0);
  // python3-dbf reads the grs table without the code under test and prints each row's sector
  // ident, block number and stripped member text.
  const char* script =
      "import sys, dbf\n"
      "t = dbf.Table(sys.argv[1]); t.open()\n"
      "for r in t:\n"
      "    print(r.ident, r.ident_seq, r.sym_idents.strip())\n";
  const auto result = xbase::test::RunTool({"/usr/bin/python3", "-c", script, path});
  ASSERT_EQ(result.status, 0) << result.output;
  std::istringstream lines(result.output);
  int32_t sector = 0, seq = 0;
  std::string text;
  std::vector<int32_t> read;
  int32_t expectSeq = 0;
  const int32_t big = SecuritiesSector("Big").grp_ident;
  // Rows of other sectors are skipped. Blocks must number 0, 1, 2… in order, each must end on a
  // comma so that no ident is split, and a block may exceed kMemberBlockLimit by at most one
  // 7-character item.
  while (lines >> sector >> seq >> text) {
    if (sector != big) continue;
    EXPECT_EQ(seq, expectSeq++);
    ASSERT_EQ(text.back(), ',');
    EXPECT_LE(text.size(), kMemberBlockLimit + 7);
    std::istringstream items(text);
    std::string item;
    while (std::getline(items, item, ',')) read.push_back(std::stoi(item));
  }
  EXPECT_GT(expectSeq, 2);
  // Joining the blocks in order must give back the idents in the order they were saved.
  EXPECT_EQ(read, idents);
}

// The old members are replaced in one lock section: a reader on another thread never finds the
// sector without members while the screened securities are saved over and over.
TEST_F(ScreenerSetupsTest, ReadersNeverSeeTheSectorEmptyWhileItIsRewritten) {
  std::vector<int32_t> idents;
  for (int32_t i = 1; i <= 1500; ++i) idents.push_back(i);
  ASSERT_TRUE(SaveScreenerSymbols({false, "", "Busy", true}, idents, nullptr).Passed());
  const int32_t busy = SecuritiesSector("Busy").grp_ident;
  std::atomic<bool> done{false};
  std::atomic<int> empties{0};
  std::atomic<int> reads{0};
  // The reader runs until done is set and counts every read that finds no members while the main
  // thread rewrites the sector.
  std::thread reader([&] {
    while (!done.load()) {
      if (ReadSectorMembers(busy).empty()) ++empties;
      ++reads;
    }
  });
  for (int round = 0; round < 30; ++round) {
    idents.push_back(5000 + round);
    // Each round clears and rewrites all members with one more ident, so every save replaces the
    // old members.
    EXPECT_TRUE(SaveScreenerSymbols({true, "Busy", "", true}, idents, nullptr).Passed());
  }
  done = true;
  reader.join();
  // A nonzero count shows that the reader actually overlapped the saves. After 30 rounds, Busy
  // holds 1500 + 30 = 1530 members.
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(empties.load(), 0);
  EXPECT_EQ(Members("Busy").size(), idents.size());
}

TEST(ChecksumFileTest, SumsTheBytesAndLeavesTheTimes) {
  TempDir dir;
  const std::string path = dir.str() + "abc.txt";
  { std::ofstream(path, std::ios::binary) << "abc"; }
  // Access and modification times are set in the past so that the checks after the read can show
  // that reading the file left both unchanged.
  const timespec old[2] = {{1000000000, 0}, {1100000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
  EXPECT_EQ(ChecksumFile(path), 3050261030u);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
  EXPECT_EQ(st.st_mtim.tv_sec, 1100000000);
  // A missing file and an empty file both give 0, so a 0 sum does not say which of the two was
  // found.
  EXPECT_EQ(ChecksumFile(dir.str() + "missing"), 0u);
  { std::ofstream(dir.str() + "empty", std::ios::binary); }
  EXPECT_EQ(ChecksumFile(dir.str() + "empty"), 0u);
}

// ---- The scheduled job ----

class ScheduledScreenTest : public ScreenerSetupsTest {
 protected:
  // Adds to the base fixture the registered job body, a fixed clock, an empty job queue and a
  // progress listener that records every report for the tests below.
  void SetUp() override {
    ScreenerSetupsTest::SetUp();
    // Registering an empty body returns the previous one, which TearDown puts back after the
    // scheduled screen job has replaced it.
    previousBody_ = RegisterJobBody("ScheduledScreenThread", {});
    RegisterScheduledScreenJob();
    // The fake clock puts "now" at 18:00 on kScreenDate, and the sectors named "YYYYMMDD" below
    // come out as 20240105.
    clock_ = std::make_unique<FakeClock>(LocalTime{2024, 1, 5, 18, 0, 0, 0, 5});
    SetClock(clock_.get());
    // Queue keys and job flags from another test would otherwise be counted as this test's job or
    // its success or failure.
    ClearJobQueueKeys();
    ResetJobFlags();
    // Reports arrive on the job's thread, so they are appended under the mutex as "kind text
    // number" strings for exact comparison.
    SetProgressListener([this](int kind, const std::string& text, int32_t number) {
      std::lock_guard lock(mutex_);
      reports_.push_back(std::to_string(kind) + " " + text + " " + std::to_string(number));
    });
  }
  void TearDown() override {
    SetProgressListener({});
    RegisterJobBody("ScheduledScreenThread", previousBody_);
    SetClock(nullptr);
    ClearJobQueueKeys();
    ResetJobFlags();
    ScreenerSetupsTest::TearDown();
  }

  // Writes the setup row directly, without the dialog's checks, so setups with broken selections
  // or missing sectors can exist. A sector ident of 0 stores [All Securities].
  void Setup(const char* name, int32_t sectorIdent, const char* selection) {
    auto s = std::make_unique<ScreenerSetup>();
    std::memset(s.get(), 0, sizeof *s);
    Text(s->name, name);
    s->pgp_ident = sectorIdent;
    Text(s->selection, selection);
    Put(SystemDb, *s);
  }

  // A Screen Sector schedule as the Schedules page builds it, queued and run by the controller.
  void RunScheduled(const std::string& screener, const std::string& sector, bool clear) {
    // The page is loaded as the Schedules page loads it, and then only the fields this test varies
    // are set before the settings text is built.
    ScreenPageState page = LoadScreenPage(nullptr, ListScreenChoices());
    page.screener = screener;
    page.newSector = true;
    page.newSectorName = sector;
    page.clearSector = clear;
    page.offsetIndex = kNoDateOffset;
    std::string settings;
    ASSERT_TRUE(BuildScreenSettings(page, &settings).Passed());
    Schedule row{};
    Text(row.name, "screen");
    row.type = SCHEDULE_SCREEN_SECTOR;
    Text(row.settings, settings.c_str());
    row.ident = 1;
    // RunSchedule only queues the job, so exactly one queue key must exist before the controller
    // runs it.
    ASSERT_EQ(RunSchedule(row), 0);
    const std::vector<std::string> keys = ListJobQueueKeys();
    ASSERT_EQ(keys.size(), 1u);
    // The key leaves the list when the job is deleted after its success.
    EXPECT_EQ(RunQueuedJob(keys[0]), 1);
    RemoveJobQueueKey(keys[0]);
  }

  // Returns a copy taken under the lock, so callers can search it while the job thread keeps
  // appending.
  std::vector<std::string> Reports() {
    std::lock_guard lock(mutex_);
    return reports_;
  }

  JobBody previousBody_;
  std::unique_ptr<FakeClock> clock_;
  std::mutex mutex_;
  std::vector<std::string> reports_;
};

TEST_F(ScheduledScreenTest, ScreensFiftySecuritiesIntoTheDatedSector) {
  const std::vector<std::vector<Prices>> bars = Securities(50);
  std::string members;
  for (int32_t i = 1; i <= 50; ++i) members += std::to_string(i) + ",";
  PutSector(kSecuritiesTechIdent, "Tech", members);
  // The setup stores the system ident of Tech, and the job must resolve it by name to securities
  // sector 7, which holds all 50 symbols.
  Setup("Up days", kSystemTechIdent, "close > open");
  std::set<int32_t> expected;
  for (size_t i = 0; i < bars.size(); ++i) {
    const Prices& last = bars[i].back();
    ASSERT_EQ(last.date, kScreenDate);
    // The expected selection is a plain loop over each security's last bar: close above open on
    // the screen date.
    if (last.close > last.open) expected.insert(static_cast<int32_t>(i + 1));
  }
  // The selection must pick some securities and reject others, so that a job that saved all or
  // none of them would fail.
  ASSERT_FALSE(expected.empty());
  ASSERT_LT(expected.size(), 50u);

  // The dated target exists already with two idents outside the screened range. Since the save
  // does not clear, they must survive beside the selection.
  PutSector(90, "Screen 20240105", "1000,1001,");
  RunScheduled("Up days", "Screen YYYYMMDD", false);
  std::set<int32_t> kept = expected;
  kept.insert({1000, 1001});
  EXPECT_EQ(Members("Screen 20240105"), kept);
  const std::vector<std::string> reports = Reports();
  // The first reports must be these, in this order, with "2  50" giving the number of symbols
  // loaded and "6 1 of 50" the first step of processing.
  const std::vector<std::string> head = {"1 Screener: Up days 0", "11 from Drive 100", "4 Loading Symbols... 0",
                                         "7 Tech 0",           "8 close > open 0", "2  50",
                                         "4 Processing... 0",  "6 1 of 50 0",       "3  1"};
  ASSERT_GE(reports.size(), head.size());
  EXPECT_EQ(std::vector<std::string>(reports.begin(), reports.begin() + head.size()), head);
  EXPECT_EQ(reports[reports.size() - 2], "4 Saving Sector... 0");
  EXPECT_EQ(reports.back(), "4 Done. 0");

  // With clear set, the run replaces 1000 and 1001 with the selection alone.
  RunScheduled("Up days", "Screen YYYYMMDD", true);
  EXPECT_EQ(Members("Screen 20240105"), expected);

  // A new sector is created with the manual flag.
  RunScheduled("Up days", "Fresh YYYYMMDD", true);
  EXPECT_EQ(Members("Fresh 20240105"), expected);
  EXPECT_EQ(SecuritiesSector("Fresh 20240105").manual, 1);
}

TEST_F(ScheduledScreenTest, SetupAndSectorFailuresLeaveTheTargetUntouched) {
  Securities(3);
  Setup("Gone sector", 555, "close > 0");
  Setup("Bad formula", 0, "close >");
  struct Case {
    const char* setup;
    int32_t sectorIdent;  // written straight into the row after the page's check
    std::string error;
  };
  // The page refuses [All Sectors]; a row changed afterwards still reaches the job.
  Setup("Later all", 0, "close > 0");
  // Runs the job body directly on its own thread with a hand-built request, so a stored row can
  // hold values that the Schedules page would refuse.
  auto run = [&](const char* setup, int32_t ident) {
    ScreenerJobRequest request;
    request.setupName = setup;
    request.sectorName = "Target";
    request.clearSector = 1;
    request.evaluationDate = DateIntToDayNumber(kScreenDate);
    // The row is looked up by name and rewritten with the given sector ident under the database
    // lock, after Setup has stored it with 0.
    if (ident != 0) {
      auto row = std::make_unique<ScreenerSetup>();
      std::memset(row.get(), 0, sizeof *row);
      Text(row->name, setup);
      DatabaseLockGuard lock;
      LocalTableHandle local(&SystemDb);
      ASSERT_EQ(cbchain(nullptr, &local.handle, row.get(), nullptr, 0, nullptr), 0);
      row->pgp_ident = ident;
      ASSERT_EQ(cbupdate(nullptr, &local.handle, row.get(), nullptr, 0, nullptr), 0);
    }
    ResetJobFlags();
    JobDoneEvent.Reset();
    // The request lives on this lambda's stack. The thread is joined before the pointer is cleared
    // and before the request goes out of scope.
    CurrentJobRequest = &request;
    std::thread job(ScheduledScreenThread);
    job.join();
    CurrentJobRequest = nullptr;
    // The done event is set on failure too, so whoever waits on it is not left waiting for a
    // failed job.
    EXPECT_TRUE(JobDoneEvent.IsSet());
  };
  // Missing names no row. Sector ident -2 is the stored value of [All Sectors]. Ident 555 is in
  // neither database. The compiler's message for the broken selection is not fixed here, only
  // required to be present.
  for (const Case& c : {Case{"Missing", 0, "The scheduled Screener Setup could not be found: Missing"},
                        Case{"Later all", -2,
                             "The scheduled Screener Setup 'Later all' is configured for [All Sectors]. A "
                             "symbol-based Sector is required"},
                        Case{"Gone sector", 0, "The sector for this Screener Setup could not be found: 555"},
                        Case{"Bad formula", 0, ""}}) {
    SCOPED_TRACE(c.setup);
    run(c.setup, c.sectorIdent);
    EXPECT_EQ(JobFailed.load(), 1);
    EXPECT_EQ(JobSucceeded.load(), 0);
    if (!c.error.empty()) {
      EXPECT_EQ(JobErrorText.Get(), c.error);
    }
    EXPECT_FALSE(JobErrorText.Empty());
    // A failure before the save leaves no sector named Target.
    EXPECT_EQ(SecuritiesSector("Target").grp_ident, 0);
  }
  // A sector of the system database that the securities database lacks.
  SystemSector(71, "Nowhere");
  // Sector 71 exists only in the system database, so the job finds the name but not its members.
  Setup("No members", 71, "close > 0");
  run("No members", 0);
  EXPECT_EQ(JobErrorText.Get(), "Sector definitions not found for: Nowhere");
}

// A failing job is logged by the controller under the setup's name and leaves the queue.
TEST_F(ScheduledScreenTest, TheControllerLogsAFailedScreen) {
  Securities(2);
  Setup("Broken", 0, "close >");
  // The capture collects the events logged while it lives, including the controller's log entry
  // for the failed job.
  EventCapture events;
  RunScheduled("Broken", "Never", true);
  bool logged = false;
  for (const CapturedEvent& e : events.Events()) {
    // The logged line joins the setup's name with the formula compiler's own message about the
    // broken selection.
    logged = logged || e.text == "Error in processing for Screener: Broken: Unable to identify second variable in "
                                 "expression: close >";
  }
  std::string all;
  // Every captured event is joined into one text, shown only if the expected line is missing.
  for (const CapturedEvent& e : events.Events()) all += e.text + "\n";
  EXPECT_TRUE(logged) << all;
  EXPECT_EQ(SecuritiesSector("Never").grp_ident, 0);
}

TEST_F(ScheduledScreenTest, PauseHoldsBetweenSecuritiesAndStopSavesNothing) {
  Securities(5);
  Setup("All", 0, "close > 0");
  ScreenerJobRequest request;
  request.setupName = "All";
  request.sectorName = "Paused";
  request.clearSector = 1;
  request.evaluationDate = DateIntToDayNumber(kScreenDate);
  // The pause is set before the thread starts, so the job must hold before its first security.
  ProcessorPaused = 1;
  JobDoneEvent.Reset();
  CurrentJobRequest = &request;
  std::thread job(ScheduledScreenThread);
  auto seen = [&](const std::string& report) {
    const std::vector<std::string> r = Reports();
    return std::find(r.begin(), r.end(), report) != r.end();
  };
  // Polls for up to 400 × 10 ms = 4 s until the job reports that it is paused.
  for (int i = 0; i < 400 && !seen("4 Paused. 0"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(seen("4 Paused. 0"));
  // After 300 ms still paused, no "1 of 5" report may have appeared.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(seen("6 1 of 5 0"));  // held before the first security
  // A stop requested while paused must end the job without saving a sector and without marking it
  // succeeded or failed.
  JobStopRequested = 1;
  job.join();
  CurrentJobRequest = nullptr;
  ProcessorPaused = 0;
  EXPECT_TRUE(seen("4 Stopping... 0"));
  EXPECT_FALSE(seen("4 Saving Sector... 0"));
  EXPECT_TRUE(JobDoneEvent.IsSet());
  EXPECT_EQ(JobFailed.load(), 0);
  EXPECT_EQ(JobSucceeded.load(), 0);
  EXPECT_EQ(SecuritiesSector("Paused").grp_ident, 0);

  // Lifting the pause lets the job go on to the end.
  JobStopRequested = 0;
  ResetJobFlags();
  ProcessorPaused = 1;
  JobDoneEvent.Reset();
  CurrentJobRequest = &request;
  std::thread again(ScheduledScreenThread);
  // Waits until the latest report is the pause. Lifting the pause must then carry the job through
  // all five securities, each of which passes "close > 0".
  for (int i = 0; i < 400 && Reports().back() != "4 Paused. 0"; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ProcessorPaused = 0;
  again.join();
  CurrentJobRequest = nullptr;
  EXPECT_EQ(JobSucceeded.load(), 1);
  EXPECT_EQ(Members("Paused"), (std::set<int32_t>{1, 2, 3, 4, 5}));
}

}  // namespace
}  // namespace mv::test
