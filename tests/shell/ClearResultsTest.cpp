// Clearing results over a real Results Database of generated rows. For each choice the rows
// that must go are worked out here by a plain loop over what was written, then compared with
// what a test counts and with what a clear leaves in the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/AppState.h"
#include "core/JobControl.h"
#include "core/Dates.h"
#include "db/DatabaseLock.h"
#include "db/ScopedDatabases.h"
#include "db/Settings.h"
#include "db/SignalRecords.h"
#include "db/SystemRecords.h"
#include "db/TableOpen.h"
#include "db/TableRows.h"
#include "shell/ClearResults.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

// What the test wrote of one row (the fields the choices look at).
struct Written {
  // Only the fields that the clear choices and protections look at are kept, so MustGo can decide
  // each row without reading the table.
  int32_t ident, setup, sector, numgain, numloss, grade, firstDate;
  double avggain, avgloss;
  char ls;
  bool nondelete;
};

// The setup idents encode each kind of result by range. Small positive values are strategies,
// negatives are AutoSearch, and the 1000000, 2000000, 3000000 and 4000000 offsets mark the other
// kinds. Under MustGo, 3000002 falls in the protected (3000000, 4000000] range while 4000002 does
// not.
constexpr int32_t kStrategy = 5, kOtherStrategy = 7, kAutoSearch = 3, kMulti = 4, kOwnedMulti = 9, kOneClick = 2;
const int32_t kSetups[] = {kStrategy, kOtherStrategy, -kAutoSearch, 1000000 + kMulti, 1000000 + kOwnedMulti,
                           2000000 + kOneClick, 3000000 + kOneClick, 4000000 + kOneClick};
const int32_t kSectors[] = {0, 11, 12};
// The blank side is neither long nor short, so conditions must hold in both views for these rows
// (see `both`).
const char kSides[] = {'L', 'S', ' '};
// Row 17 is the one marked as under analysis in Fresh, so every clear must keep it.
constexpr int32_t kAnalysed = 17;

class ClearResultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fixed clock makes TODAY-based conditions, and the first dates generated from today, repeat
    // from run to run.
    clock_.SetDate(20240315);
    today_ = TodayDayNumber();
    Fresh();
  }
  // New databases holding the setups and a fresh set of generated results.
  void Fresh() {
    // The old set is destroyed before the new one is built, so the two never exist at once.
    databases_.reset();
    databases_ = std::make_unique<test::ScopedDatabases>();
    written_.clear();
    test::Create(ResultsDb, TABLE_ITR);
    test::Create(SystemDb, TABLE_CFG);
    test::Create(SystemDb, TABLE_OCS);
    test::Create(SystemDb, TABLE_MUL);
    OneClickSetup oc{};
    oc.ident = kOneClick;
    test::Text(oc.name, "Weekly Swing");
    test::Put(SystemDb, oc);
    // This multi-system's name ties it to the OneClick setup above, and MustGo protects its rows
    // (1000009). The "Mixed Systems" one gets no such protection.
    MultiSystemSetup owned{};
    owned.ident = kOwnedMulti;
    test::Text(owned.name, "OC: Weekly Swing");
    test::Put(SystemDb, owned);
    MultiSystemSetup plain{};
    plain.ident = kMulti;
    test::Text(plain.name, "Mixed Systems");
    test::Put(SystemDb, plain);

    // A linear congruential step with a fixed seed makes every call to Fresh write the same 480
    // rows. The high bits are taken before reducing modulo n.
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
      seed = seed * 1103515245u + 12345u;
      return (seed >> 16) % n;
    };
    // One handle and one lock serve all 480 inserts.
    LocalTableHandle local(&ResultsDb);
    DatabaseLockGuard lock;
    auto row = std::make_unique<CombinationResult>();
    for (int32_t i = 1; i <= 480; ++i) {
      Written w{};
      w.ident = i;
      w.setup = kSetups[next(std::size(kSetups))];
      w.sector = kSectors[next(3)];
      w.numgain = static_cast<int32_t>(next(11));
      w.numloss = static_cast<int32_t>(next(11));
      w.grade = static_cast<int32_t>(next(3)) * 7;  // 0, 7 or 14
      // First dates fall between 60 days before today and today, so a TODAY-30 limit splits them.
      w.firstDate = today_ - 60 + static_cast<int32_t>(next(61));
      w.avggain = next(100) / 10.0;
      // The average loss is stored as zero or negative, which the AvgLossPct case below depends
      // on.
      w.avgloss = -(next(100) / 10.0);
      w.ls = kSides[next(3)];
      // About one row in 13 is marked non-deletable.
      w.nondelete = next(13) == 0;
      *row = CombinationResult{};
      row->ident = w.ident;
      row->str_ident = w.setup;
      row->pgp_ident = w.sector;
      row->numgain = w.numgain;
      row->numloss = w.numloss;
      // The trade count is kept equal to wins plus losses, the divisor that PctProfitable uses.
      row->numtrades = w.numgain + w.numloss;
      row->grade = w.grade;
      row->first_date = w.firstDate;
      row->avggain = w.avggain;
      row->avgloss = w.avgloss;
      row->ls[0] = w.ls;
      row->nondelete[0] = w.nondelete ? 'Y' : 'N';
      ASSERT_EQ(cbinsert(nullptr, &local.handle, row.get(), nullptr), 0);
      written_.push_back(w);
    }
    // This marks row 17 as the running analysis; TearDown resets the ident to 0 so other tests are
    // not affected.
    AnalysisCombinationIdent = kAnalysed;
  }
  void TearDown() override { AnalysisCombinationIdent = 0; }

  // The idents left in the table (not deleted).
  std::set<int32_t> Remaining() {
    std::set<int32_t> idents;
    auto row = std::make_unique<CombinationResult>();
    // The callback returns true to keep the walk going over every row.
    ForEachTableRow(&ResultsDb, TABLE_ITR, row.get(), [&] {
      idents.insert(row->ident);
      return true;
    });
    return idents;
  }
  std::set<int32_t> All() {
    std::set<int32_t> idents;
    for (const Written& w : written_) idents.insert(w.ident);
    return idents;
  }

  // The plain rule, written out row by row.
  std::set<int32_t> MustGo(const std::function<bool(const Written&)>& chosen) {
    // The protections are applied before `chosen`, so no case's expected set can contain a
    // protected row.
    std::set<int32_t> idents;
    for (const Written& w : written_) {
      if (w.nondelete) continue;
      if (w.setup > 3000000 && w.setup <= 4000000) continue;              // dynamic system
      if (w.setup == 1000000 + kOwnedMulti) continue;                     // owned by a OneClick setup
      if (w.ident == kAnalysed) continue;                                 // its analysis is running
      if (chosen(w)) idents.insert(w.ident);
    }
    return idents;
  }

  // Test, then clear; both must agree with `expected`.
  void CheckTestAndClear(const ClearSelection& selection, const std::set<int32_t>& expected) {
    const auto before = All();
    // Passing true only counts: `count` is the number of rows the selection would delete, and
    // `total` is every row in the table.
    ClearOutcome counted = ClearResults(selection, true, nullptr, nullptr);
    ASSERT_EQ(counted.status, 0);
    EXPECT_EQ(counted.count, static_cast<int32_t>(expected.size()));
    EXPECT_EQ(counted.total, static_cast<int32_t>(written_.size()));
    EXPECT_EQ(Remaining(), before) << "a test deleted rows";
    // Counting records as well as reading idents checks that the test pass left the file
    // unchanged.
    EXPECT_EQ(CountRecords(&ResultsDb, TABLE_ITR), static_cast<int32_t>(written_.size()));

    ClearOutcome cleared = ClearResults(selection, false, nullptr, nullptr);
    ASSERT_EQ(cleared.status, 0);
    EXPECT_EQ(cleared.count, static_cast<int32_t>(expected.size()));
    std::set<int32_t> left;
    // Both inputs are ordered std::sets, which set_difference requires.
    std::set_difference(before.begin(), before.end(), expected.begin(), expected.end(),
                        std::inserter(left, left.end()));
    EXPECT_EQ(Remaining(), left);
    // Packed: the file holds no deleted record.
    EXPECT_EQ(CountRecords(&ResultsDb, TABLE_ITR), static_cast<int32_t>(left.size()));
  }

  test::FakeClock clock_;
  std::unique_ptr<test::ScopedDatabases> databases_;
  std::vector<Written> written_;
  DayNumber today_ = 0;
};

// Clearing with nothing chosen must delete every row except the protected ones.
TEST_F(ClearResultsTest, AllResultsWithoutConditionsKeepsOnlyTheProtectedRows) {
  ClearSelection all;
  CheckTestAndClear(all, MustGo([](const Written&) { return true; }));
  // Every protected kind was present, so the table still holds some of each.
  const auto left = Remaining();
  EXPECT_TRUE(left.count(kAnalysed));
  // With 480 random rows, each protected kind is present, so this checks that the protections were
  // kept and not merely that no such rows existed.
  bool dynamic = false, owned = false, nondelete = false;
  for (const Written& w : written_) {
    if (!left.count(w.ident)) continue;
    dynamic |= w.setup == 3000000 + kOneClick;
    owned |= w.setup == 1000000 + kOwnedMulti;
    nondelete |= w.nondelete;
  }
  EXPECT_TRUE(dynamic && owned && nondelete);
}

TEST_F(ClearResultsTest, SetupTypeSectorAndConditionsChooseTheRowsAPlainLoopChooses) {
  struct Case {
    const char* name;
    ClearSelection selection;
    std::function<bool(const Written&)> chosen;
  };
  // For example, a row with side 'S' and numloss 6 passes NumWin > 5 through the short view alone.
  const auto both = [](const Written& w, auto test) {
    // A side that is neither L nor S needs the condition in both views.
    if (w.ls == 'L') return test(false);
    if (w.ls == 'S') return test(true);
    return test(false) && test(true);
  };
  std::vector<Case> cases;
  {
    ClearSelection s;
    s.sector = 0;
    cases.push_back({"[All Securities] is sector 0 only", s, [](const Written& w) { return w.sector == 0; }});
  }
  {
    ClearSelection s;
    // Code 5 reads numgain in the long view and numloss in the short view.
    s.conditions = {{5, kGreaterThan, 5}};
    cases.push_back({"NumWin > 5", s, [both](const Written& w) {
                       return both(w, [&](bool sh) { return (sh ? w.numloss : w.numgain) > 5; });
                     }});
  }
  {
    ClearSelection s;
    // Grades 0, 7 and 14 are written. Only 7 is chosen: 14 is too high, and 0 counts as no grade.
    s.conditions = {{85, kLessThan, 10}};
    cases.push_back({"Score < 10 never takes a row without a grade", s,
                     [](const Written& w) { return w.grade != 0 && w.grade < 10; }});
  }
  {
    ClearSelection s;
    std::vector<ClearCondition> read;
    // The row text is turned into today's day number minus 30; an empty refusal means it was
    // accepted.
    ASSERT_FALSE(ReadConditionRows({{61, kGreaterThan, "TODAY-30"}}, &read));
    s.conditions = read;
    const DayNumber limit = today_ - 30;
    cases.push_back({"FirstDate > TODAY-30", s, [limit](const Written& w) { return w.firstDate > limit; }});
  }
  {
    ClearSelection s;
    s.type = ClearSetupType::Strategies;
    s.setupIdent = kStrategy;
    s.setupChosen = true;
    s.sector = 11;
    // Codes 9 and 73 together. In the short view the loss is the negated average gain and the wins
    // are numloss. A long row with 3 wins and 2 losses gives 3 * 100 / 5 = 60, which is above 40.
    s.conditions = {{9, kLessThan, -3}, {73, kGreaterThan, 40}};
    cases.push_back({"one strategy, one sector, AvgLossPct and PctProfitable", s, [both](const Written& w) {
                       if (w.setup != kStrategy || w.sector != 11) return false;
                       const bool loss = both(w, [&](bool sh) { return (sh ? -w.avggain : w.avgloss) < -3; });
                       const int trades = w.numgain + w.numloss;
                       const bool pct = both(w, [&](bool sh) {
                         // A row with no trades counts as 0 percent and so never passes.
                         const double p = trades == 0 ? 0 : (sh ? w.numloss : w.numgain) * 100.0 / trades;
                         return p > 40;
                       });
                       return loss && pct;
                     }});
  }
  {
    ClearSelection s;
    s.type = ClearSetupType::AutoSearch;
    // Each setup type names its ident without the offset; the clear must map AutoSearch 3 to -3,
    // Multi-System 4 to 1000004 and OneClick 2 to 2000002.
    s.setupIdent = kAutoSearch;
    s.setupChosen = true;
    cases.push_back({"AutoSearch", s, [](const Written& w) { return w.setup == -kAutoSearch; }});
  }
  {
    ClearSelection s;
    s.type = ClearSetupType::MultiSystem;
    s.setupIdent = kMulti;
    s.setupChosen = true;
    cases.push_back({"Multi-System", s, [](const Written& w) { return w.setup == 1000000 + kMulti; }});
  }
  {
    ClearSelection s;
    s.type = ClearSetupType::OneClick;
    s.setupIdent = kOneClick;
    s.setupChosen = true;
    cases.push_back({"OneClick", s, [](const Written& w) { return w.setup == 2000000 + kOneClick; }});
  }
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the full table again, since the previous case's clear deleted rows. A
    // non-empty expected set keeps a case from passing vacuously.
    Fresh();
    const auto expected = MustGo(c.chosen);
    EXPECT_FALSE(expected.empty());
    CheckTestAndClear(c.selection, expected);
  }
}

// A clear reads only a few fields of each row: every column's value, in both views, is the
// value of the whole row.
TEST_F(ClearResultsTest, EveryColumnReadsTheFieldsItsValueComesFrom) {
  // A single row in a fresh database, with no generated rows, so every field can be given a
  // distinct nonzero value.
  databases_.reset();
  databases_ = std::make_unique<test::ScopedDatabases>();
  test::Create(ResultsDb, TABLE_ITR);
  auto full = std::make_unique<CombinationResult>();
  *full = CombinationResult{};
  CombinationResult& r = *full;
  r.ident = 1;
  r.str_ident = 5;
  r.numgain = 3;
  r.numloss = 4;
  r.numtrades = 9;
  r.sym_count = 17;
  r.run_date = 18;
  r.first_date = 21;
  r.last_date = 22;
  int32_t whole = 30;  // a different value in every other field a column can read
  for (int32_t* field : {&r.gaindays, &r.lossdays, &r.days, &r.gainend, &r.lossend, &r.totend}) *field = whole++;
  // The doubles step 1.5, 2.75, 4.0 and so on, so no two fields hold the same value and a column
  // reading the wrong field shows up.
  double next = 1.5;
  for (double* field : {&r.avggain, &r.avgloss, &r.avgtrade, &r.raw_apr, &r.sh_raw_apr, &r.std_trade, &r.std_month, &r.std_year,
                        &r.best_trd, &r.worst_trd, &r.grade, &r.zratio, &r.portapr1, &r.portapr5,
                        &r.portapr10, &r.portapr15, &r.portapr20}) {
    *field = next;
    next += 1.25;
  }
  r.ls[0] = 'L';
  {
    LocalTableHandle local(&ResultsDb);
    DatabaseLockGuard lock;
    ASSERT_EQ(cbinsert(nullptr, &local.handle, full.get(), nullptr), 0);
  }
  std::vector<int32_t> codes;
  for (const ClearResultsColumn& c : ClearResultsColumns()) codes.push_back(c.code);
  // ClearResultsColumns is expected to list 30 columns.
  ASSERT_EQ(codes.size(), 30u);
  for (int32_t code : codes) {
    SCOPED_TRACE(code);
    ClearSelection selection;
    // A single-column selection makes ClearReadFields list only the fields that column needs.
    selection.conditions = {{code, kGreaterThan, 0}};
    const std::vector<int> fields = ClearReadFields(selection);
    auto read = std::make_unique<CombinationResult>();
    *read = CombinationResult{};
    {
      LocalTableHandle local(&ResultsDb);
      DatabaseLockGuard lock;
      // Only the listed fields are read into `read`; every other field stays zero from its reset.
      ASSERT_EQ(cbselectfirstupdateex(nullptr, &local.handle, read.get(), fields.data(), nullptr), 0);
      CloseTable(&local.handle);
    }
    for (bool shortView : {false, true}) {
      // Because the value from `full` is nonzero, a field missed by the read list gives a
      // different value from `read` and fails the comparison.
      EXPECT_NE(GetResultFieldValue(code, *full, shortView), 0);
      EXPECT_EQ(GetResultFieldValue(code, *read, shortView), GetResultFieldValue(code, *full, shortView));
    }
  }
}

TEST_F(ClearResultsTest, AClearRemovesTheDetailedAnalysisFoldersOfDeletedRowsOnly) {
  const std::string base = GetTableDirectory(&ResultsDb);
  // Each folder gets a file, so a clear must remove non-empty folders. Row 17 is protected, so its
  // folders must stay.
  for (int32_t ident : {1, 2, 3, kAnalysed}) {
    for (const char* side : {"DA_Long/", "DA_Short/"}) {
      fs::create_directories(base + side + std::to_string(ident));
      std::ofstream(base + side + std::to_string(ident) + "/dtl.dbf") << "x";
    }
  }
  ClearSelection s;
  s.sector = written_[0].sector;  // row 1 goes unless protected
  std::vector<int32_t> closed;
  // The callback receives the ident of each deleted row; its calls must match exactly the set that
  // MustGo deletes.
  ASSERT_EQ(ClearResults(s, false, nullptr, nullptr, [&](int32_t id) { closed.push_back(id); }).status, 0);
  const auto gone = MustGo([&](const Written& w) { return w.sector == s.sector; });
  for (int32_t ident : {1, 2, 3, kAnalysed}) {
    const bool removed = gone.count(ident) != 0;
    EXPECT_EQ(fs::exists(base + "DA_Long/" + std::to_string(ident)), !removed) << ident;
    EXPECT_EQ(fs::exists(base + "DA_Short/" + std::to_string(ident)), !removed) << ident;
  }
  EXPECT_EQ(std::set<int32_t>(closed.begin(), closed.end()), gone);
}

// A request already cancelled deletes nothing, yet the status still reports the packing step and
// the call returns status 0.
TEST_F(ClearResultsTest, ACancelledClearStopsAtOnceAndStillPacks) {
  StatusRequest status;
  status.cancelled = 1;
  ClearOutcome outcome = ClearResults(ClearSelection{}, false, &status, nullptr);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_TRUE(outcome.cancelled);
  EXPECT_EQ(outcome.count, 0);
  EXPECT_EQ(status.Line(1), "Packing Results Database...");
  EXPECT_EQ(Remaining(), All());
}

// The Strategies type without a chosen setup is refused with status 1 and a "Missing Setup"
// refusal, before any row is read or packed.
TEST_F(ClearResultsTest, RefusedChoicesTouchNothing) {
  ClearSelection noSetup;
  noSetup.type = ClearSetupType::Strategies;
  ClearOutcome outcome = ClearResults(noSetup, false, nullptr, nullptr);
  EXPECT_EQ(outcome.status, 1);
  ASSERT_TRUE(outcome.refusal);
  EXPECT_EQ(outcome.refusal->title, "Missing Setup");
  EXPECT_EQ(Remaining(), All());
  EXPECT_EQ(CountRecords(&ResultsDb, TABLE_ITR), static_cast<int32_t>(written_.size()));
}

// Every row is checked before any condition runs. The refusal points at the first bad row: "5"
// passes and "  " fails at row 1. A trailing space after a number is accepted while "12abc" is
// not. A row with column 0 and an empty value raises nothing.
TEST(ClearConditionRows, EachRowIsCheckedBeforeAnythingRuns) {
  test::FakeClock clock;
  struct Case {
    std::vector<ConditionRowText> rows;
    int row;
    const char* text;
  } cases[] = {
      {{{5, kGreaterThan, "5"}, {7, kLessThan, "  "}}, 1, "An entry is required in the value field."},
      {{{7, kGreaterThan, "12abc"}}, 0, "The entered number is invalid."},
      {{{7, kGreaterThan, "abc"}}, 0, "The entered number is invalid."},
      {{{0, kGreaterThan, ""}, {61, kGreaterThan, "13/45/2024"}}, 1, "The entered date is invalid."},
      {{{57, kEqualTo, "TOMORROW"}}, 0, "The entered date is invalid."},
      {{{5, kGreaterThan, "5 "}, {61, kLessThan, "TODAY+3"}, {89, kEqualTo, "-1.5e1"}}, -1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows.back().value);
    std::vector<ClearCondition> read;
    auto refusal = ReadConditionRows(c.rows, &read);
    if (!c.text) {
      ASSERT_FALSE(refusal);
      ASSERT_EQ(read.size(), 3u);
      EXPECT_EQ(read[0].value, 5);
      EXPECT_EQ(read[1].value, TodayDayNumber() + 3);
      // "-1.5e1" is read as a number in exponent form: -15.
      EXPECT_EQ(read[2].value, -15);
      continue;
    }
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->row, c.row);
    EXPECT_EQ(refusal->text, c.text);
    EXPECT_EQ(refusal->title, "Field Validation");
  }
}

TEST(ClearResultsTexts, TheCompleteBoxes) {
  ClearOutcome o;
  o.count = 3;
  o.total = 10;
  EXPECT_EQ(ClearOutcomeText(o, true), "3 of 10 results will be deleted from the database with the current settings.");
  // Remaining is total minus count: 10 - 3 = 7.
  EXPECT_EQ(ClearOutcomeText(o, false), "3 results deleted from the database successfully.\n7 results remaining.");
}

TEST(ClearResultsChoices, TheChoicesSurviveAStoreAndAReload) {
  test::ScopedDatabases databases;
  test::FakeClock clock;
  test::Create(SystemDb, TABLE_CFG);
  ClearChoices c;
  c.type = 4;
  c.setupText = "Breakout";
  c.sectorText = "[All Securities]";
  // The value is the day thirty days before the fake clock's date; it reads back with the same
  // date text.
  c.rows[0] = {ClearColumnItemText(*FindClearResultsColumn(61)), kGreaterThan,
               static_cast<double>(TodayDayNumber() - 30)};
  c.rows[2] = {ClearColumnItemText(*FindClearResultsColumn(9)), kLessThan, -2.25};
  ASSERT_EQ(SaveClearChoices(c), 0);
  ClearChoices back = LoadClearChoices();
  EXPECT_EQ(back.type, 4);
  EXPECT_EQ(back.setupText, "Breakout");
  EXPECT_EQ(back.sectorText, "[All Securities]");
  EXPECT_EQ(back.rows[0].fieldText, "FirstDate\tFirst Date in Run");
  EXPECT_EQ(ClearValueText(61, back.rows[0].value), "02/14/2024");
  // The unset middle row loads with empty field text, so rows keep their positions.
  EXPECT_EQ(back.rows[1].fieldText, "");
  EXPECT_EQ(ClearValueText(9, back.rows[2].value), "-2.25");
  EXPECT_EQ(back.rows[2].op, kLessThan);
}

}  // namespace
}  // namespace mv
