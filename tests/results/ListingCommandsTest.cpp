// The Customize Results Listing dialog's logic, the listing's context menu and its commands, and
// the combination views, over real tables of a temporary data folder: strategies, groups,
// Multi-System and OneClick setups, sectors of both databases, itr rows with their memo lists,
// the queue and the Detailed Analysis folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/AppState.h"
#include "core/Dates.h"
#include "core/FixedText.h"
#include "core/JobControl.h"
#include "core/LookupCache.h"
#include "db/CacheLoaders.h"
#include "db/ColumnCatalogues.h"
#include "db/DatabaseLock.h"
#include "db/LocalHandle.h"
#include "db/ScopedDatabases.h"
#include "db/SecuritiesRecords.h"
#include "db/Settings.h"
#include "db/SignalRecords.h"
#include "db/SystemRecords.h"
#include "jobs/JobQueue.h"
#include "jobs/JobRequestText.h"
#include "results/CombinationViews.h"
#include "results/ListingCommands.h"
#include "results/ListingCustomize.h"
#include "results/SetupIdents.h"
#include "setups/ResultsDeletion.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

// Each test gets fresh tables in a temporary folder: the itr, queue and settings tables on the
// results side, the system tables that listings take names from, and a securities sector table.
// Four strategies are added, one hidden and one named with "TM: ", so the Customize form's
// filtering shows. There is one Multi-System setup, one OneClick setup, and sectors of which only
// Banks is in both databases.
class ListingCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (TableType t : {TABLE_ITR, TABLE_QUE, TABLE_CFG}) test::Create(ResultsDb, t);
    for (TableType t : {TABLE_CFG, TABLE_VEW, TABLE_STR, TABLE_STG, TABLE_MUL, TABLE_OCS, TABLE_GRP,
                        TABLE_PGP, TABLE_DBN, TABLE_DYN, TABLE_COM, TABLE_EMB})
      test::Create(SystemDb, t);
    test::Create(SecuritiesDb, TABLE_PGP);
    // Points the path-based code at the temporary folder; AnalysisFolder builds its paths under
    // the same root.
    ResultsPath = databases_.str();
    Database = "results";
    RegisterCacheLoaders();
    // Month-first dates, which expected texts such as "02/14/2024" assume. The Customize test that
    // switches this resets it.
    DayFirstDates = 0;

    AddStrategy(5, "Zeta Breakout", 0);
    AddStrategy(6, "Alpha Swing", 0);
    AddStrategy(7, "Hidden One", 1);
    AddStrategy(8, "TM: Lesson", 0);
    MultiSystemSetup multi{};
    multi.ident = kMulti;
    test::Text(multi.name, "Mixed Systems");
    test::Put(SystemDb, multi);
    auto oc = std::make_unique<OneClickSetup>();
    oc->ident = kOneClick;
    test::Text(oc->name, "Weekly Swing");
    // These fields reach the dynamic view: maxpos comes back as maxPositions 7, use_first as
    // useFirst, and a symreuse of 0 as noSymbolReuse.
    oc->maxpos = 7;
    oc->use_first = 1;
    oc->symreuse = 0;
    test::Put(SystemDb, *oc);
    // Only Banks is in both sector tables, so it is the one sector the form offers besides its two
    // fixed entries.
    AddSector(SystemDb, "Banks", kSector);
    AddSector(SecuritiesDb, "Banks", 31);
    AddSector(SystemDb, "Only Here", kOtherSector);
    AddSector(SystemDb, "[All Securities]", 99);
  }
  void TearDown() override {
    // The delete test marks combination 4 as the running analysis; left set, it would keep
    // blocking deletes in later tests. Clearing the caches drops names looked up through the
    // loaders registered in SetUp.
    AnalysisCombinationIdent = 0;
    ClearAllCaches();
  }

  void AddStrategy(int32_t ident, const char* name, int32_t hidden) {
    auto s = std::make_unique<StrategySetup>();
    s->ident = ident;
    test::Text(s->name, name);
    s->hidden = hidden;
    test::Put(SystemDb, *s);
  }
  void AddSector(TableHandle& db, const char* name, int32_t ident) {
    SectorRecord sector{};
    test::Text(sector.grp_name, name);
    sector.grp_ident = ident;
    test::Put(db, sector);
  }
  // An itr row; the row of the listing made from it.
  ListingRow& AddResult(int32_t ident, int32_t strIdent, char side = 'L', const char* nondelete = "") {
    auto r = std::make_unique<CombinationResult>();
    r->ident = ident;
    r->str_ident = strIdent;
    r->ls[0] = side;
    // portapr1 and entry_string hold values that the comments test reads back, to show that
    // applying comments leaves other fields as they were.
    r->portapr1 = ident * 1.5;
    test::Text(r->nondelete, nondelete);
    test::Text(r->entry_string, "close > ref(close, 1)");
    test::Put(ResultsDb, *r);
    // rows_ keeps each row behind its own pointer, so the returned reference stays valid as more
    // rows are added. Rows picks rows by the order in which AddResult was called.
    rows_.push_back(std::make_unique<ListingRow>());
    CopyResultToRow(*r, *rows_.back());
    return *rows_.back();
  }
  std::vector<const ListingRow*> Rows(std::initializer_list<size_t> at) const {
    std::vector<const ListingRow*> out;
    for (size_t i : at) out.push_back(rows_[i].get());
    return out;
  }
  // Looks the record up by ident under the database lock; cbchain returning 0 means it was found.
  bool ResultExists(int32_t ident) {
    auto r = std::make_unique<CombinationResult>();
    r->ident = ident;
    DatabaseLockGuard lock;
    LocalTableHandle itr(&ResultsDb);
    return cbchain(nullptr, &itr.handle, r.get(), nullptr, 0, nullptr) == 0;
  }
  std::unique_ptr<CombinationResult> ReadResult(int32_t ident) {
    auto r = std::make_unique<CombinationResult>();
    r->ident = ident;
    DatabaseLockGuard lock;
    LocalTableHandle itr(&ResultsDb);
    EXPECT_EQ(cbchain(nullptr, &itr.handle, r.get(), nullptr, 0, nullptr), 0);
    return r;
  }
  std::string AnalysisFolder(const char* side, int32_t ident) {
    return databases_.str() + "results/" + side + "/" + std::to_string(ident) + "/";
  }
  // The folder gets a file, so deleting it takes a recursive removal and not just the removal of
  // an empty directory.
  void MakeAnalysis(const char* side, int32_t ident) {
    fs::create_directories(AnalysisFolder(side, ident));
    std::ofstream(AnalysisFolder(side, ident) + "dtl.dbf") << "x";
  }
  std::vector<QueueJob> QueuedJobs() {
    std::vector<QueueJob> jobs;
    // ForEachTableRow fills this one buffer for each row; the callback copies it into the vector
    // and returns true every time.
    auto job = std::make_unique<QueueJob>();
    DatabaseLockGuard lock;
    ForEachTableRow(&ResultsDb, TABLE_QUE, job.get(), [&] {
      jobs.push_back(*job);
      return true;
    });
    return jobs;
  }

  test::ScopedDatabases databases_;
  ListingRows rows_;
};

// ---- Customize ----

TEST_F(ListingCommandsTest,
       AFreshListingWithoutDefaultsOffersTheFirstVisibleStrategyAllSecuritiesLongAnd500) {
  // With no saved defaults, the form offers the first strategy by name (Alpha Swing, ident 6,
  // ahead of Zeta Breakout), the first sector entry, the long side, no filters and 500. Applying
  // the form copies exactly those choices into the block.
  ListingState fresh;
  const CustomizeForm form = OpenCustomizeForm(fresh);
  EXPECT_EQ(form.selection, kSelectStrategies);
  // Hidden and "TM: " strategies are not offered; the list is sorted.
  ASSERT_EQ(form.setups, (std::vector<ListingChoice>{{"Alpha Swing", 6}, {"Zeta Breakout", 5}}));
  EXPECT_EQ(form.setupIndex, 0);
  // Only sectors of both databases, after the two fixed entries.
  ASSERT_EQ(form.sectors,
            (std::vector<ListingChoice>{
                {"[All Securities]", 0}, {"[All Securities / All Sectors]", -1}, {"Banks", kSector}}));
  EXPECT_EQ(form.sectorIndex, 0);
  EXPECT_EQ(form.side, 0);
  for (const CustomizeFilterRow& row : form.filters) EXPECT_EQ(row.field, 0);
  EXPECT_EQ(form.maximum, "500");

  ListingState state = fresh;
  ASSERT_TRUE(ApplyCustomizeForm(form, state).Passed());
  EXPECT_EQ(state.selectionKind, 0);
  EXPECT_EQ(state.setupIdent, 6);
  EXPECT_EQ(state.description, "Alpha Swing");
  EXPECT_EQ(state.sector, 0);
  EXPECT_EQ(state.side, 0);
  EXPECT_EQ(state.maximumResults, 500);
}

TEST_F(ListingCommandsTest, OkRefusesBadEntriesInOrderAndLeavesTheBlockAlone) {
  // Catalogue column 20 is FirstDate and 26 a number field. Their codes are what a filter row
  // stores, and the assertion makes sure the date cases take the date path.
  const int32_t firstDate = FindResultColumn(20)->code;  // FirstDate, a date field
  const int32_t numTrades = FindResultColumn(26)->code;
  ASSERT_TRUE(IsListingDateField(firstDate));
  struct Case {
    int dayFirst;
    int32_t field;
    const char* value;
    const char* maximum;
    const char* text;
    const char* caption;
    int focus;
  };
  // A non-number and an empty value are both refused. For a date field the message follows
  // DayFirstDates: month-first asks for MM/DD/YYYY, day-first for DD/MM/YYYY. The maximum cases
  // use a valid filter so that only the maximum fails: 10001 is over the 10000 cap, and both 0 and
  // "abc" count as not greater than 0.
  const Case cases[] = {
      {0, numTrades, "12abc", "500", "The entered filter value is invalid.", "Error", 1047},
      {0, numTrades, "", "500", "The entered filter value is invalid.", "Error", 1047},
      {0, firstDate, "13/45/2020", "500",
       "The entered filter value is invalid.  Please use format MM/DD/YYYY.", "Error", 1047},
      {1, firstDate, "45/13/2020", "500", "The entered date is invalid.  Please use format DD/MM/YYYY.",
       "Error", 1047},
      {0, numTrades, "12", "10001",
       "The Maximum Results to Display cannot exceed 10000.  Other filters should be used to focus in on the "
       "desired "
       "results when necessary.",
       "Excessive Display Count", 1065},
      {0, numTrades, "12", "0", "The Maximum Results to Display must be greater than 0", "Invalid Entry",
       1065},
      {0, numTrades, "12", "abc", "The Maximum Results to Display must be greater than 0", "Invalid Entry",
       1065},
  };
  for (const Case& c : cases) {
    DayFirstDates = c.dayFirst;
    CustomizeForm form = OpenCustomizeForm(ListingState{});
    form.filters[0] = {c.field, 1, c.value};
    form.maximum = c.maximum;
    ListingState state;
    state.description = "untouched";
    // Each refusal leaves the block's description "untouched", so a refused OK never applies part
    // of the form.
    const DialogCheck check = ApplyCustomizeForm(form, state);
    EXPECT_EQ(check.text, c.text) << c.value << " " << c.maximum;
    EXPECT_EQ(check.title, c.caption);
    EXPECT_EQ(check.field, c.focus);
    EXPECT_EQ(state.description, "untouched");
  }
  // Restores month-first dates for the tests that follow.
  DayFirstDates = 0;
}

TEST_F(ListingCommandsTest, FiltersTakeLocaleFreeNumbersAndTodayFormsAndTheLargestMaximum) {
  // TODAY-30 counts back from the fake 15 March 2024: 15 days reach 29 February in the leap year,
  // and 15 more reach 14 February.
  test::FakeClock clock;  // 15 March 2024
  CustomizeForm form = OpenCustomizeForm(ListingState{});
  const int32_t firstDate = FindResultColumn(20)->code;
  // The value "12.5" is read with a decimal point whatever the locale.
  form.filters[0] = {FindResultColumn(26)->code, 0, "12.5"};
  form.filters[2] = {firstDate, 2, "TODAY-30"};
  form.maximum = "10000";
  ListingState state;
  ASSERT_TRUE(ApplyCustomizeForm(form, state).Passed());
  EXPECT_EQ(state.filters[0].on, 1);
  EXPECT_DOUBLE_EQ(state.filters[0].value, 12.5);
  EXPECT_EQ(state.filters[1].on, 0);
  EXPECT_EQ(state.filters[2].comparison, 2);
  EXPECT_EQ(state.filters[2].value, YmdToDayNumber(2, 14, 2024));
  // 10000 is the cap itself, so it is accepted.
  EXPECT_EQ(state.maximumResults, 10000);
  // Opened again, the block shows its date in the user's order.
  const CustomizeForm again = OpenCustomizeForm(state);
  // The stored day number shows month-first again because DayFirstDates is 0, and the number keeps
  // the text it was entered with.
  EXPECT_EQ(again.filters[2].value, "02/14/2024");
  EXPECT_EQ(again.filters[0].value, "12.5");
}

TEST_F(ListingCommandsTest, MultiSystemAndOneClickStoreEverySectorAndMultiSystemBothSides) {
  CustomizeForm form = OpenCustomizeForm(ListingState{});
  form.sectorIndex = 2;  // Banks
  // Choosing Multi-System sets the side to 2 and disables the sector, so the earlier Banks choice
  // is dropped and the block stores sector -1. The setup ident is stored with 1000000 added.
  ChooseCustomizeSelection(form, kSelectMultiSystem);
  EXPECT_EQ(form.side, 2);
  EXPECT_FALSE(form.SectorEnabled());
  ListingState state;
  ASSERT_TRUE(ApplyCustomizeForm(form, state).Passed());
  EXPECT_EQ(state.setupIdent, 1000000 + kMulti);
  EXPECT_EQ(state.sector, -1);
  EXPECT_EQ(state.side, 2);

  ChooseCustomizeSelection(form, kSelectOneClick);
  form.side = 1;
  // OneClick keeps the side chosen on the form (1) but, like Multi-System, stores every sector;
  // its ident has 2000000 added.
  ASSERT_TRUE(ApplyCustomizeForm(form, state).Passed());
  EXPECT_EQ(state.setupIdent, 2000000 + kOneClick);
  EXPECT_EQ(state.sector, -1);
  EXPECT_EQ(state.side, 1);

  // Nothing to choose: the box names what is missing.
  ChooseCustomizeSelection(form, kSelectStrategyGroups);
  // The fixture adds no strategy groups or AutoSearch groups, so both selections fail at OK. The
  // first check compares the text, the second the title.
  EXPECT_EQ(ApplyCustomizeForm(form, state).text, "There are no Strategy Groups available for display");
  ChooseCustomizeSelection(form, kSelectAutoSearch);
  EXPECT_EQ(ApplyCustomizeForm(form, state).title, "No AutoSearch Groups");
  ChooseCustomizeSelection(form, kSelectAllResults);
  // All Results needs no setup and stores selection kind 2 with a fixed description.
  ASSERT_TRUE(ApplyCustomizeForm(form, state).Passed());
  EXPECT_EQ(state.selectionKind, 2);
  EXPECT_EQ(state.description, "All Results");
}

TEST_F(ListingCommandsTest, TheDefaultsWrittenOnCancelOpenTheNextFreshListing) {
  CustomizeForm form = OpenCustomizeForm(ListingState{});
  form.setupIndex = 1;  // Zeta Breakout
  form.sectorIndex = 2;
  form.side = 1;
  form.filters[3] = {FindResultColumn(1)->code, 1, "2.25"};
  form.maximum = "750";
  SaveCustomizeDefaults(form);
  // Saving the defaults writes the form's choices into the results database settings, and the
  // fourth filter row's 2.25 is read back directly.
  EXPECT_EQ(GetSettingDouble(&ResultsDb, 128, 3), 2.25);

  // A fresh block reopens with each saved choice; the strategy and sector are checked by the name
  // found at the restored index.
  const CustomizeForm next = OpenCustomizeForm(ListingState{});
  EXPECT_EQ(next.setups[static_cast<size_t>(next.setupIndex)].name, "Zeta Breakout");
  EXPECT_EQ(next.sectors[static_cast<size_t>(next.sectorIndex)].name, "Banks");
  EXPECT_EQ(next.side, 1);
  EXPECT_EQ(next.filters[3].field, FindResultColumn(1)->code);
  EXPECT_EQ(next.filters[3].comparison, 1);
  EXPECT_EQ(next.filters[3].value, "2.25");
  EXPECT_EQ(next.maximum, "750");

  // A customised block opens as it is, whatever the defaults say.
  ListingState block;
  // A block that already has a setup ignores the saved defaults. Its ident 1000000 + kMulti
  // selects Multi-System, which again forces side 2 though the block holds 0, and no filter rows
  // are taken from the defaults.
  block.selectionKind = 0;
  block.setupIdent = 1000000 + kMulti;
  block.sector = -1;
  block.side = 0;
  block.maximumResults = 42;
  const CustomizeForm mine = OpenCustomizeForm(block);
  EXPECT_EQ(mine.selection, kSelectMultiSystem);
  EXPECT_EQ(mine.setups[static_cast<size_t>(mine.setupIndex)].ident, 1000000 + kMulti);
  EXPECT_EQ(mine.sectors[static_cast<size_t>(mine.sectorIndex)].ident, -1);
  EXPECT_EQ(mine.side, 2);
  EXPECT_EQ(mine.maximum, "42");
  for (const CustomizeFilterRow& row : mine.filters) EXPECT_EQ(row.field, 0);
}

// ---- The menu ----

std::vector<int> EnabledItems(const std::vector<ListingMenuEntry>& menu) {
  std::vector<int> ids;
  // Keeps the ids of enabled entries in menu order and skips entries whose id is 0.
  for (const ListingMenuEntry& e : menu) {
    if (e.id != 0 && e.enabled) ids.push_back(e.id);
  }
  return ids;
}

TEST_F(ListingCommandsTest, TwoRowsLeaveOnlyTheCommandsOfSeveralResults) {
  AddResult(1, 5);
  AddResult(2, 6);
  // Two rows leave only the commands that act on several results. The ids are compared in menu
  // order, and the first entry's text names the column under the point.
  const auto menu = BuildListingMenu(Rows({0, 1}), "1PortAPR");
  EXPECT_EQ(EnabledItems(menu), (std::vector<int>{12, 4, 14, 5, 10, 6, 8, 1}));
  EXPECT_EQ(menu.front().text, "&Help for Column 1PortAPR");
  // Without a column under the point, no help; with a dynamic result, no export.
  AddResult(3, 3000000 + kOneClick);
  const auto other = BuildListingMenu(Rows({0, 2}), "");
  EXPECT_EQ(EnabledItems(other), (std::vector<int>{4, 14, 5, 6, 8, 1}));
}

TEST_F(ListingCommandsTest, OneRowEnablesByItsAnalysisAndItsVariables) {
  ListingRow& plain = AddResult(1, 5);
  auto menu = BuildListingMenu(Rows({0}), "D");
  // A strategy without variables offers no optimisation; no analysis, no analysis items.
  EXPECT_EQ(EnabledItems(menu), (std::vector<int>{12, 9, 11, 19, 2, 17, 18, 3, 4, 14, 5, 10, 6, 1}));
  // The flag is set only on the listing row, not on the stored record, and the menu follows it.
  CopyFixedText(plain.havel2, "Y");
  menu = BuildListingMenu(Rows({0}), "D");
  EXPECT_TRUE(IsListingMenuItemEnabled(menu, kMenuViewAnalysis));
  EXPECT_TRUE(IsListingMenuItemEnabled(menu, kMenuDeleteAnalysis));
}

// The memo lists of a Multi-System result: a numbers line and an entry per member.
void PutMultiSystemResult(int32_t ident, int32_t strIdent) {
  auto r = std::make_unique<CombinationResult>();
  r->ident = ident;
  r->str_ident = strIdent;
  r->ls[0] = 'L';
  const std::string entry = std::string("\v") + "5," + std::to_string(kSector) +
                            ",0,10,1,0,1,3\vclose > 1\v" + "77,55,1,20,0,1,0,3\vclose < 2";
  test::Text(r->entry_string, entry.c_str());
  test::Text(r->exit_string, "\vclose < 3\vclose > 4");
  // Only member one has a rank ("<volume") and conditions; member two's empty parts give the
  // defaults the pages test shows.
  test::Text(r->rank, "\v<volume\v");
  test::Text(r->conditions, "\v00\f1ref(low, 1)\f2ref(high, 1)\v");
  test::Put(ResultsDb, *r);
}

TEST_F(ListingCommandsTest, AMultiSystemResultOffersOneSubmenuEntryPerMember) {
  PutMultiSystemResult(9, 1000000 + kMulti);
  // The row comes from a record with no memo lists, so the two submenu entries must come from the
  // stored result with the same ident.
  auto r = std::make_unique<CombinationResult>();
  r->ident = 9;
  r->str_ident = 1000000 + kMulti;
  rows_.push_back(std::make_unique<ListingRow>());
  CopyResultToRow(*r, *rows_.back());
  const auto menu = BuildListingMenu(Rows({0}), "");
  EXPECT_TRUE(IsListingMenuItemEnabled(menu, kMenuCreateMultiSystem));
  for (const ListingMenuEntry& e : menu) {
    if (e.id != kMenuCreateStrategy) continue;
    // One entry per member; the "&" marks each label's access key.
    ASSERT_EQ(e.submenu.size(), 2u);
    EXPECT_EQ(e.submenu[1].text, "Strategy #&2");
    EXPECT_EQ(e.submenu[1].id, 202);
  }
  // Neither member has variables: no optimisation.
  EXPECT_FALSE(IsListingMenuItemEnabled(menu, kMenuOptimizationStrategy));
  int item = 0, system = 0;
  // A submenu id carries both the item and the member: the test expects 517 to give
  // kMenuOptimizationRule and member 17, and a plain item id such as 14 to be refused.
  ASSERT_TRUE(ParseListingSubmenuCommand(517, item, system));
  EXPECT_EQ(item, kMenuOptimizationRule);
  EXPECT_EQ(system, 17);
  EXPECT_FALSE(ParseListingSubmenuCommand(14, item, system));
}

TEST_F(ListingCommandsTest, WalkThroughLessonsLetOnlyTheirCommandAct) {
  // With no lesson every command is allowed. Inside a lesson only the command its step calls for
  // passes: in one lesson Run Analysis passes at step 3 but not at step 5, where View Analysis
  // does.
  EXPECT_TRUE(ListingMenuCommandAllowed(0, 0, kMenuDeleteResult));
  EXPECT_TRUE(ListingMenuCommandAllowed(32847, 3, kMenuCreateSignal));
  EXPECT_FALSE(ListingMenuCommandAllowed(32847, 3, kMenuRerun));
  EXPECT_TRUE(ListingMenuCommandAllowed(32846, 3, kMenuRunAnalysis));
  EXPECT_FALSE(ListingMenuCommandAllowed(32846, 5, kMenuRunAnalysis));
  EXPECT_TRUE(ListingMenuCommandAllowed(32846, 5, kMenuViewAnalysis));
  EXPECT_TRUE(ListingMenuCommandAllowed(32843, 3, kMenuHelpForColumn));
}

TEST_F(ListingCommandsTest, ColumnHelpTopicsFollowTheHeaderText) {
  // Short headers and catalogue column names each map to a topic; an unknown or empty header gives
  // 0.
  const std::pair<std::string, int> cases[] = {{"D", 10398},
                                               {"1", 10346},
                                               {"2", 10350},
                                               {"LS", 10580},
                                               {FindResultColumn(1)->name, 10349},
                                               {FindResultColumn(70)->name, 10614},
                                               {"NoSuchColumn", 0},
                                               {"", 0}};
  for (const auto& [title, topic] : cases) EXPECT_EQ(ListingColumnHelpTopic(title), topic) << title;
}

// ---- Commands ----

TEST_F(ListingCommandsTest, RerunsAndAnalysesAreQueuedPerRow) {
  // Rows of four setup kinds: a short strategy, a Multi-System, and two OneClick idents offset by
  // 2000000 and 4000000. Their expected setup kinds are 0, 2, 3 and 2.
  AddResult(1, 5, 'S');
  AddResult(2, 1000000 + kMulti);
  AddResult(3, 2000000 + kOneClick);
  AddResult(4, 4000000 + kOneClick);
  EXPECT_EQ(QueueListingReruns(Rows({0, 1, 2, 3})), 4);
  EXPECT_EQ(QueueListingAnalyses(Rows({0, 1})), 2);
  const std::vector<QueueJob> jobs = QueuedJobs();
  // Four reruns plus two analyses. Jobs are matched by name and parameters, not by their order in
  // the queue.
  ASSERT_EQ(jobs.size(), 6u);
  const int32_t kinds[] = {0, 2, 3, 2};
  for (size_t i = 0; i < 4; ++i) {
    StrategyJobRequest expected;
    expected.name = "Rerun Combination " + std::to_string(i + 1);
    expected.setupKind = kinds[i];
    expected.setupIdent = rows_[i]->str_ident;
    // Row i has combination ident i + 1, which both names the job and is its lastField.
    expected.lastField = static_cast<int32_t>(i + 1);
    bool found = false;
    for (const QueueJob& job : jobs) {
      if (job.type == JOB_STRATEGY && std::string(job.name) == expected.name) {
        found = true;
        EXPECT_EQ(std::string(job.string), FormatJobParams(expected));
      }
    }
    EXPECT_TRUE(found) << expected.name;
  }
  int analyses = 0;
  for (const QueueJob& job : jobs) {
    if (job.type != JOB_DETAILED_ANALYSIS) continue;
    ++analyses;
    AnalysisJobRequest shortOne;
    // Row 1 is short, so its analysis carries shortSide 1; row 2 is long and keeps the default.
    shortOne.combinationIdent = 1;
    shortOne.shortSide = 1;
    AnalysisJobRequest longOne;
    longOne.combinationIdent = 2;
    const std::string text(job.string);
    EXPECT_TRUE(text == FormatJobParams(shortOne) || text == FormatJobParams(longOne)) << text;
  }
  EXPECT_EQ(analyses, 2);
}

TEST_F(ListingCommandsTest, CommentsGoToEverySelectedResultInFourFieldsOnly) {
  AddResult(1, 5);
  AddResult(2, 6);
  AddResult(3, 5, 'S', "Y");
  CommentsForm form = OpenCommentsForm(*rows_[0]);
  // Row 1 has no comment yet, so the focus does not start on Cancel, and nondelete can be changed.
  EXPECT_FALSE(form.focusOnCancel);
  EXPECT_TRUE(form.nondeleteEnabled);
  // The confirmation is asked only when several results are selected; for a single result the text
  // is empty.
  EXPECT_EQ(
      CommentsConfirmText(3),
      "All 3 selected results will be set to these settings.  Are you sure this is what you want to do?");
  EXPECT_EQ(CommentsConfirmText(1), "");
  form.comment = "keep an eye on it";
  form.user1 = "A";
  form.user2 = "b";
  form.nondelete = true;
  // The selection includes a row that is already non-deletable; all three are written and counted.
  EXPECT_EQ(ApplyCommentsToResults(form, {rows_[0].get(), rows_[1].get(), rows_[2].get()}), 3);
  for (int32_t ident = 1; ident <= 3; ++ident) {
    const auto r = ReadResult(ident);
    EXPECT_EQ(std::string(FixedText(r->comments)), "keep an eye on it");
    EXPECT_EQ(std::string(FixedText(r->user1)), "A");
    EXPECT_EQ(std::string(FixedText(r->user2)), "b");
    EXPECT_EQ(std::string(FixedText(r->nondelete)), "Y");
    // The other fields stay as they were.
    EXPECT_DOUBLE_EQ(r->portapr1, ident * 1.5);
    EXPECT_EQ(std::string(FixedText(r->entry_string)), "close > ref(close, 1)");
    // The listing rows are updated too, so the listing shows the new flag without a reload.
    EXPECT_EQ(std::string(rows_[static_cast<size_t>(ident - 1)]->nondelete), "Y");
  }
  // A result with a comment opens with the focus on Cancel.
  EXPECT_TRUE(OpenCommentsForm(*rows_[1]).focusOnCancel);
}

TEST_F(ListingCommandsTest, DynamicAndOneClickMultiSystemResultsCannotBeFlaggedNonDeletable) {
  ListingRow& dynamic = AddResult(1, 3000000 + kOneClick, 'L', "Y");
  // A dynamic result shows nondelete unchecked and disabled even though its record holds "Y".
  const CommentsForm a = OpenCommentsForm(dynamic);
  EXPECT_FALSE(a.nondeleteEnabled);
  EXPECT_FALSE(a.nondelete);
  ListingRow& owned = AddResult(2, 1000000 + kMulti);
  // A Multi-System result named "MS: " plus the OneClick setup's name is locked the same way; any
  // other MS name is not.
  owned.setupName = "MS: Weekly Swing";
  EXPECT_FALSE(OpenCommentsForm(owned).nondeleteEnabled);
  owned.setupName = "MS: Something Else";
  EXPECT_TRUE(OpenCommentsForm(owned).nondeleteEnabled);
}

TEST_F(ListingCommandsTest, DeleteSkipsTheRunningAnalysisAndNonDeletableRowsAndRemovesAnalysisFolders) {
  AddResult(1, 5);
  AddResult(2, 5, 'L', "Y");
  AddResult(3, 6, 'S');
  AddResult(4, 6);
  // Analysis folders for row 1 (long), row 3 (short) and row 4 (long), each under its own side's
  // folder.
  MakeAnalysis("DA_Long", 1);
  MakeAnalysis("DA_Short", 3);
  MakeAnalysis("DA_Long", 4);
  // A link inside an analysis folder goes as a link; what it points to stays.
  const std::string outside = databases_.str() + "outside/";
  fs::create_directories(outside);
  std::ofstream(outside + "keep.txt") << "keep";
  // The link inside row 1's folder must go as a link; keep.txt outside it shows that the removal
  // did not follow the link.
  fs::create_symlink(outside, AnalysisFolder("DA_Long", 1) + "link");
  std::vector<int32_t> closed;
  // The first hook receives each deleted ident; the saved hooks are put back at the end of the
  // test.
  const ResultDeletionHooks saved =
      SetResultDeletionHooks({[&](int32_t ident) { closed.push_back(ident); }, {}});

  // Row 4 is the running analysis and row 2 is non-deletable, so only rows 1 and 3 go. With both
  // refusals present, the running-analysis message is the one reported, and rebuild is set because
  // something was deleted.
  AnalysisCombinationIdent = 4;
  ListingDeleteOutcome outcome = DeleteListingResults(Rows({0, 1, 2, 3}));
  EXPECT_EQ(outcome.deleted, 2);
  EXPECT_EQ(outcome.nondeletable, 1);
  EXPECT_EQ(outcome.running, 4);
  EXPECT_EQ(outcome.text,
            "Combination 4 cannot be deleted as it is currently being run with a Detailed Analysis.");
  EXPECT_EQ(outcome.caption, "Unable to Delete");
  EXPECT_TRUE(outcome.rebuild);
  EXPECT_FALSE(ResultExists(1));
  EXPECT_TRUE(ResultExists(2));
  EXPECT_FALSE(ResultExists(3));
  EXPECT_TRUE(ResultExists(4));
  EXPECT_FALSE(fs::exists(AnalysisFolder("DA_Long", 1)));
  EXPECT_FALSE(fs::exists(AnalysisFolder("DA_Short", 3)));
  EXPECT_TRUE(fs::exists(AnalysisFolder("DA_Long", 4)));
  EXPECT_TRUE(fs::exists(outside + "keep.txt"));
  EXPECT_EQ(closed, (std::vector<int32_t>{1, 3}));

  AnalysisCombinationIdent = 0;
  // Now row 4 goes, while row 2 still refuses, which gives the plural non-deletable message.
  outcome = DeleteListingResults(Rows({1, 3}));
  EXPECT_EQ(outcome.text, "One or more results were flagged as non-deletable and could not be deleted.");
  EXPECT_EQ(outcome.caption, "Non-Deletable Results");
  EXPECT_FALSE(ResultExists(4));
  // Row 2 alone gives the singular message, and rebuild stays false because nothing was deleted.
  outcome = DeleteListingResults(Rows({1}));
  EXPECT_EQ(outcome.text, "The selected result is flagged as non-deletable and cannot be deleted.");
  EXPECT_EQ(outcome.caption, "Non-Deletable Result");
  EXPECT_FALSE(outcome.rebuild);
  EXPECT_TRUE(ResultExists(2));
  SetResultDeletionHooks(saved);
}

TEST_F(ListingCommandsTest, DeletingAnAnalysisRemovesOnlyTheFolderOfItsSide) {
  AddResult(1, 5, 'S');
  AddResult(2, 1000000 + kMulti, 'S');
  MakeAnalysis("DA_Short", 1);
  MakeAnalysis("DA_Long", 1);
  MakeAnalysis("DA_Long", 2);
  // A short strategy result loses only its DA_Short folder. A Multi-System result's folder sits
  // under DA_Long even when the result is short. Both deletions are counted.
  EXPECT_EQ(DeleteListingAnalyses(Rows({0, 1})), 2);
  EXPECT_FALSE(fs::exists(AnalysisFolder("DA_Short", 1)));
  EXPECT_TRUE(fs::exists(AnalysisFolder("DA_Long", 1)));
  // A combined result keeps its analysis in DA_Long whatever its side.
  EXPECT_FALSE(fs::exists(AnalysisFolder("DA_Long", 2)));
}

// ---- Views ----

TEST_F(ListingCommandsTest, PagesShowRankOrderAndOrderTypes) {
  struct Case {
    const char* rank;
    const char* conditions;
    int order;
    const char* formula;
    int entryKind, exitKind;
    const char* entryPrice;
    const char* exitPrice;
  };
  // A rank starting with "<" gives order 1, with ">" order 0, and an empty rank order 2; the
  // formula is kept without its sign. The conditions text, split at form feeds, gives the entry
  // and exit kinds and prices after its leading field. Without form feeds both kinds are 0 and
  // both prices fall back to ref(open, 1).
  const Case cases[] = {
      {"<volume", "00\f1ref(low, 1)\f2ref(high, 1)\f\f", 1, "volume", 1, 2, "ref(low, 1)", "ref(high, 1)"},
      {">close", "no form feeds", 0, "close", 0, 0, "ref(open, 1)", "ref(open, 1)"},
      {"", "", 2, "", 0, 0, "ref(open, 1)", "ref(open, 1)"},
  };
  for (const Case& c : cases) {
    const CombinationPages pages = CombinationPagesOf("close > 1", "close < 1", c.rank, c.conditions);
    EXPECT_EQ(pages.rankOrder, c.order) << c.rank;
    EXPECT_EQ(pages.rankFormula, c.formula);
    EXPECT_EQ(pages.entryKind, c.entryKind);
    EXPECT_EQ(pages.exitKind, c.exitKind);
    EXPECT_EQ(pages.entryPrice, c.entryPrice);
    EXPECT_EQ(pages.exitPrice, c.exitPrice);
  }
}

TEST_F(ListingCommandsTest, TheMultiSystemViewNamesMembersAndMarksWhatIsGone) {
  PutMultiSystemResult(9, 1000000 + kMulti);
  MultiSystemView view;
  ASSERT_EQ(LoadMultiSystemView(9, view), 0);
  ASSERT_EQ(view.systems.size(), 2u);
  EXPECT_EQ(view.systems[0].name, "Zeta Breakout");
  EXPECT_EQ(view.systems[0].sectorName, "Banks");
  EXPECT_EQ(view.systems[0].priority, 10);
  EXPECT_FALSE(view.systems[0].shortSide);
  // The numbers line: use first trade, use last trade, no symbol reuse, maximum positions.
  EXPECT_TRUE(view.systems[0].useFirst);
  EXPECT_FALSE(view.systems[0].useLast);
  EXPECT_TRUE(view.systems[0].noSymbolReuse);
  EXPECT_FALSE(view.systems[1].useFirst);
  EXPECT_TRUE(view.systems[1].useLast);
  EXPECT_FALSE(view.systems[1].noSymbolReuse);
  EXPECT_EQ(view.systems[0].pages.entry, "close > 1");
  EXPECT_EQ(view.systems[0].pages.rankOrder, 1);
  EXPECT_EQ(view.systems[0].pages.entryKind, 1);
  EXPECT_EQ(view.systems[1].name, "(deleted)");
  EXPECT_EQ(view.systems[1].sectorName, "(not found)");
  EXPECT_TRUE(view.systems[1].shortSide);
  EXPECT_EQ(view.systems[1].pages.rankOrder, 2);
  // Both members' numbers lines end in 3, the maximum positions the view reports.
  EXPECT_EQ(view.maxPositions, 3);
  // An ident with no stored result gives 1.
  EXPECT_EQ(LoadMultiSystemView(404, view), 1);
}

TEST_F(ListingCommandsTest, TheDynamicViewListsEachPeriodOnceAndNamesItsSystems) {
  // The OneClick run stores a period's dates as day numbers.
  auto add = [](int32_t ident, int32_t begin, int32_t end, int32_t sector, int32_t ls) {
    auto d = std::make_unique<DynamicStrategy>();
    d->ocs_ident = kOneClick;
    d->ident = ident;
    d->begdate = DateIntToDayNumber(begin);
    d->enddate = DateIntToDayNumber(end);
    d->pgp_ident = sector;
    d->ls = ls;
    test::Text(d->entry_str, "close > 9");
    test::Text(d->rank, "<roc(close, 5)");
    test::Put(SystemDb, *d);
  };
  // Rows 4 and 2 share March and row 3 is February. Each period comes back once, sorted by begin
  // date even though February was added last.
  add(4, 20240301, 20240331, 0, 0);
  add(2, 20240301, 20240331, kSector, 1);
  add(3, 20240201, 20240229, 55, 0);
  DynamicView view;
  ASSERT_EQ(LoadDynamicView(5, 3000000 + kOneClick, view), 0);
  ASSERT_EQ(view.periods.size(), 2u);
  EXPECT_EQ(view.periods[0].begin, DateIntToDayNumber(20240201));
  EXPECT_EQ(view.periods[1].end, DateIntToDayNumber(20240331));
  EXPECT_EQ(DynamicPeriodText(view.periods[0].begin), "02/01/2024");
  EXPECT_EQ(DynamicPeriodText(view.periods[1].end), "03/31/2024");
  EXPECT_EQ(view.maxPositions, 7);
  // March's systems come in ident order (2 before 4). Each is named "OC: ", the setup name, the
  // period's begin as yyyymmdd, then "#" and its ident. Sector 0 reads "All Securities", and
  // useFirst and noSymbolReuse come from the OneClick setup's use_first 1 and symreuse 0.
  const std::vector<CombinationSystem> systems = DynamicPeriodSystems(view, view.periods[1].begin);
  ASSERT_EQ(systems.size(), 2u);
  EXPECT_EQ(systems[0].name, "OC: Weekly Swing 20240301 #2");
  EXPECT_EQ(systems[0].sectorName, "Banks");
  EXPECT_TRUE(systems[0].shortSide);
  EXPECT_EQ(systems[0].priority, 10);
  EXPECT_TRUE(systems[0].useFirst);
  EXPECT_TRUE(systems[0].noSymbolReuse);
  EXPECT_EQ(systems[1].name, "OC: Weekly Swing 20240301 #4");
  EXPECT_EQ(systems[1].sectorName, "All Securities");
  EXPECT_EQ(systems[1].pages.rankFormula, "roc(close, 5)");
  // February's system has sector 55, which is not in the sector table.
  EXPECT_EQ(DynamicPeriodSystems(view, view.periods[0].begin)[0].sectorName, "(not found)");
  // With 77 in place of kOneClick, the test expects loading to fail with 1.
  EXPECT_EQ(LoadDynamicView(5, 3000000 + 77, view), 1);
}

}  // namespace
}  // namespace mv
