// The results row reader over real tables: display names and missing links, the group filter,
// the bounded sorted list (with and without its skip index), the short-side twin columns, the
// computed column values and the reading of listed rows at their records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "db/DatabaseLock.h"
#include "db/LocalHandle.h"
#include "db/RecordOps.h"
#include "db/ResultReader.h"
#include "db/SecuritiesRecords.h"
#include "db/SignalRecords.h"
#include "db/SystemRecords.h"
#include "db/TableEngine.h"
#include "db/TableRows.h"
#include "ScopedDatabases.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

using test::Create;
using test::Put;
using test::Text;

struct Entry {
  double number;
  std::string text;
  int32_t ident;
};

class ResultReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (TableType t : {TABLE_STR, TABLE_GRP, TABLE_MUL, TABLE_OCS, TABLE_PGP, TABLE_DBN}) Create(SystemDb, t);
    Create(ResultsDb, TABLE_ITR);

    AutoSearchSetup grp{};
    Text(grp.grp_name, "Gap Up");
    grp.grp_ident = 12;
    Put(SystemDb, grp);
    MultiSystemSetup mul{};
    Text(mul.name, "OC: Weekly");
    mul.ident = 7;
    Put(SystemDb, mul);
    auto ocs = std::make_unique<OneClickSetup>();
    Text(ocs->name, "Daily");
    ocs->ident = 3;
    Put(SystemDb, *ocs);
    for (auto [ident, name, group] : {std::tuple{5, "Trend", 4}, {6, "Swing", 9}}) {
      auto str = std::make_unique<StrategySetup>();
      Text(str->name, name);
      str->ident = ident;
      str->stg[1] = group;
      Put(SystemDb, *str);
    }
    SectorRecord pgp{};
    Text(pgp.grp_name, "Tech");
    pgp.grp_ident = 1;
    Put(SystemDb, pgp);
    DatabaseIdentity dbn{};
    Text(dbn.dbname, "Main");
    dbn.dbidentity = 2;
    Put(SystemDb, dbn);
  }
  // Adds a result row; `fill` sets what the case needs.
  template <class F>
  void AddResult(F fill) {
    auto row = std::make_unique<CombinationResult>();
    *row = CombinationResult{};
    row->ident = ++lastIdent_;
    row->str_ident = 5;
    Text(row->ls, "L");
    fill(*row);
    Put(ResultsDb, *row);
  }
  std::vector<Entry> Gather(ResultReader& reader) {
    DatabaseLockGuard lock;
    auto scratch = std::make_unique<CombinationResult>();
    std::string error;
    EXPECT_EQ(cbselectitrfirst(nullptr, reader, *scratch, &error), 1);
    EXPECT_EQ(error, "");
    std::vector<Entry> out;
    for (void* p = LinkListFirst(reader.resultList); p; p = LinkListNext(reader.resultList)) {
      const auto* e = static_cast<const ResultListEntry*>(p);
      double number;
      std::memcpy(&number, e->value, sizeof number);
      out.push_back({number, std::string(e->value, strnlen(e->value, sizeof e->value)), e->ident});
    }
    return out;
  }
  std::vector<Entry> GatherBy(int32_t column, int32_t ascending = 1, int32_t maximum = 100) {
    ResultReader reader;
    reader.sortColumn = column;
    reader.ascending = ascending;
    reader.maximumResults = maximum;
    return Gather(reader);
  }

  test::ScopedDatabases databases_;
  int32_t lastIdent_ = 0;
};

TEST_F(ResultReaderTest, DisplayNamesAndMissingLinks) {
  struct Case {
    int32_t strIdent;
    int32_t sector;
    int32_t database;
    const char* setup;
    const char* sectorName;
    const char* databaseName;
  };
  const Case cases[] = {
      {-12, 1, 2, "[Gap Up]", "Tech", "Main"},
      {-13, 0, 3, "error - autosearch link not found", "[All Securities]", "error - database link not found"},
      {1000007, 57, 2, "MS:Weekly", "error - sector link not found", "Main"},
      {1000008, 1, 2, "error - multi-system link not found", "Tech", "Main"},
      {2000003, 1, 2, "OC:Daily", "Tech", "Main"},
      {3000003, 1, 2, "OC:Daily", "Tech", "Main"},
      {4000003, 1, 2, "AR:Daily", "Tech", "Main"},
      {2000004, 1, 2, "error - OneClick link not found", "Tech", "Main"},
      {5, 1, 2, "Trend", "Tech", "Main"},
      {99, 1, 2, "error - strategy link not found", "Tech", "Main"},
  };
  for (const Case& c : cases) {
    AddResult([&](CombinationResult& r) {
      r.str_ident = c.strIdent;
      r.pgp_ident = c.sector;
      r.crt_ident = c.database;
    });
  }
  ResultReader reader;
  DatabaseLockGuard lock;
  for (size_t i = 0; i < std::size(cases); ++i) {
    auto row = std::make_unique<CombinationResult>();
    row->ident = static_cast<int32_t>(i + 1);
    std::string error;
    // Twice: the second answer comes from the reader's caches.
    for (int pass = 0; pass < 2; ++pass) {
      EXPECT_EQ(ReadResultRow(nullptr, reader, *row, &error), 0);
      EXPECT_STREQ(row->setupName, cases[i].setup);
      EXPECT_STREQ(row->sectorName, cases[i].sectorName);
      EXPECT_STREQ(row->databaseName, cases[i].databaseName);
      EXPECT_EQ(row->str_ident, cases[i].strIdent);
    }
  }
  // A row that does not exist comes back zeroed.
  auto row = std::make_unique<CombinationResult>();
  row->ident = 500;
  row->numgain = 9;
  std::string error;
  ReadResultRow(nullptr, reader, *row, &error);
  EXPECT_EQ(row->ident, 0);
  EXPECT_EQ(row->numgain, 0);
  CloseResultReader(nullptr, reader, &error);
}

TEST_F(ResultReaderTest, GroupFilterKeepsStrategiesOfTheGroup) {
  for (int32_t s : {5, 6, -12, 1000007, 5}) AddResult([&](CombinationResult& r) { r.str_ident = s; });
  ResultReader reader;
  reader.groupFilter = 4;
  reader.sortColumn = 0;
  reader.ascending = 1;
  const std::vector<Entry> list = Gather(reader);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].ident, 1);
  EXPECT_EQ(list[1].ident, 5);

  DatabaseLockGuard lock;
  auto row = std::make_unique<CombinationResult>();
  std::string error;
  row->ident = 2;  // Swing, group 9
  EXPECT_EQ(ReadResultRow(nullptr, reader, *row, &error), 1);
  EXPECT_STREQ(row->setupName, "");
  row->ident = 1;
  EXPECT_EQ(ReadResultRow(nullptr, reader, *row, &error), 0);
  EXPECT_STREQ(row->setupName, "Trend");
  reader.groupFilter = 0;
  row->ident = 3;
  EXPECT_EQ(ReadResultRow(nullptr, reader, *row, &error), 0);
  EXPECT_STREQ(row->setupName, "[Gap Up]");
}

TEST_F(ResultReaderTest, BoundedListKeepsTheBestAndRefusesTies) {
  // Distinct values in a shuffled order, each exact in the table's field.
  std::vector<double> values;
  for (int i = 0; i < 600; ++i) values.push_back(i * 0.25 - 40);
  std::shuffle(values.begin(), values.end(), std::mt19937(3));
  for (double v : values) AddResult([&](CombinationResult& r) { r.avggain = v; });
  // A late row equal to the largest value the ascending list of 100 keeps.
  std::vector<double> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  AddResult([&](CombinationResult& r) { r.avggain = sorted[99]; });
  sorted.push_back(sorted[99]);
  std::sort(sorted.begin(), sorted.end());

  for (int32_t maximum : {100, 250, 600}) {
    SCOPED_TRACE(maximum);
    const std::vector<Entry> up = GatherBy(8, 1, maximum);
    ASSERT_EQ(up.size(), static_cast<size_t>(maximum));
    for (int32_t i = 0; i < maximum; ++i) EXPECT_DOUBLE_EQ(up[static_cast<size_t>(i)].number, sorted[static_cast<size_t>(i)]);
    if (maximum == 100) {
      EXPECT_TRUE(std::none_of(up.begin(), up.end(), [](const Entry& e) { return e.ident == 601; }));
    }
    const std::vector<Entry> down = GatherBy(8, 0, maximum);
    ASSERT_EQ(down.size(), static_cast<size_t>(maximum));
    for (int32_t i = 0; i < maximum; ++i) {
      EXPECT_DOUBLE_EQ(down[static_cast<size_t>(maximum - 1 - i)].number, sorted[sorted.size() - 1 - static_cast<size_t>(i)]);
    }
  }
}

// The list of a number column against a plain model of its rules, node by node: a value goes
// before those equal to it, a full list refuses a value that does not beat its edge and drops
// the edge for one that does. Many equal values, maxima below, at and above the row count (a
// list that never fills is sorted once at the end; one that fills keeps its bound as it goes).
TEST_F(ResultReaderTest, EqualValuesStandAsTheNodeByNodeListHadThem) {
  constexpr int kRows = 40;
  for (int i = 1; i <= kRows; ++i) AddResult([&](CombinationResult& r) { r.avggain = (i * 7) % 4; });
  for (const int32_t ascending : {1, 0}) {
    for (const int32_t maximum : {1, 5, kRows - 1, kRows, 100}) {
      SCOPED_TRACE(testing::Message() << "ascending " << ascending << " maximum " << maximum);
      std::vector<std::pair<double, int32_t>> model;
      for (int k = 0; k < kRows; ++k) {
        const int32_t ident = ascending ? k + 1 : kRows - k;  // ascending walks from the first row
        const double value = (ident * 7) % 4;
        if (static_cast<int32_t>(model.size()) >= maximum) {
          const auto edge = ascending ? std::prev(model.end()) : model.begin();
          if (ascending ? !(value < edge->first) : !(value > edge->first)) continue;
          model.erase(edge);
        }
        const auto at = std::find_if(model.begin(), model.end(), [&](const auto& e) { return e.first >= value; });
        model.insert(at, {value, ident});
      }
      std::vector<std::pair<double, int32_t>> listed;
      for (const Entry& e : GatherBy(8, ascending, maximum)) listed.emplace_back(e.number, e.ident);
      EXPECT_EQ(listed, model);
    }
  }
}

// Each listed entry notes its record, and the row is read there while the record still holds it;
// a record number that no longer fits (another row there, none, past the end) reads the row by
// its ident, and a change made through another handle after the walk is read, not a stale copy.
TEST_F(ResultReaderTest, ListedRowsAreReadAtTheirRecordsOrFoundByIdent) {
  for (int i = 1; i <= 30; ++i) AddResult([&](CombinationResult& r) { r.avggain = i * 1.5; });
  ResultReader reader;
  reader.sortColumn = 8;
  reader.maximumResults = 100;
  Gather(reader);
  DatabaseLockGuard lock;
  auto row = std::make_unique<CombinationResult>();
  int listed = 0;
  for (void* p = LinkListFirst(reader.resultList); p; p = LinkListNext(reader.resultList), ++listed) {
    const auto* e = static_cast<const ResultListEntry*>(p);
    EXPECT_EQ(e->record, static_cast<uint32_t>(e->ident));  // appended in ident order
    *row = CombinationResult{};
    row->ident = e->ident;
    ASSERT_EQ(ReadResultRowAt(nullptr, reader, e->record, *row, nullptr), 0);
    EXPECT_EQ(row->ident, e->ident);
    EXPECT_DOUBLE_EQ(row->avggain, e->ident * 1.5);
    EXPECT_STREQ(row->setupName, "Trend");
  }
  EXPECT_EQ(listed, 30);

  {
    LocalTableHandle other(&ResultsDb);
    auto changed = std::make_unique<CombinationResult>();
    changed->ident = 12;
    ASSERT_EQ(cbchain(nullptr, &other.handle, changed.get(), nullptr, 0, nullptr), 0);
    changed->avggain = 99.25;
    ASSERT_EQ(cbupdate(nullptr, &other.handle, changed.get(), nullptr, 0, nullptr), 0);
  }
  const struct {
    uint32_t record;
    int32_t ident;
    double avggain;
  } cases[] = {{11, 11, 16.5}, {12, 12, 99.25}, {3, 7, 10.5}, {0, 9, 13.5}, {1000, 20, 30.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    *row = CombinationResult{};
    row->ident = c.ident;
    ASSERT_EQ(ReadResultRowAt(nullptr, reader, c.record, *row, nullptr), 0);
    EXPECT_EQ(row->ident, c.ident);
    EXPECT_DOUBLE_EQ(row->avggain, c.avggain);
  }
}

TEST_F(ResultReaderTest, ShortRowsSortByTheirTwinColumns) {
  AddResult([](CombinationResult& r) {
    Text(r.ls, "S");
    r.numgain = 3;
    r.numloss = 8;
    r.avggain = 2.5;
    r.avgloss = -4.0;
    r.avgtrade = 1.5;
    r.raw_apr = 10;
    r.sh_raw_apr = 20;
  });
  // A short Multi-System row keeps its own columns.
  AddResult([](CombinationResult& r) {
    Text(r.ls, "S");
    r.str_ident = 1000007;
    r.numgain = 4;
    r.avggain = 1.0;
  });
  struct Case {
    int32_t column;
    double shortValue;
    double multiValue;
  };
  const Case cases[] = {{5, 8, 4}, {6, 3, 0}, {8, 4.0, 1.0}, {9, -2.5, 0}, {10, -1.5, 0}, {17, 20, 0}, {86, 1, 1}};
  for (const Case& c : cases) {
    const std::vector<Entry> list = GatherBy(c.column);
    ASSERT_EQ(list.size(), 2u);
    for (const Entry& e : list) {
      EXPECT_DOUBLE_EQ(e.number, e.ident == 1 ? c.shortValue : c.multiValue) << "column " << c.column;
    }
  }
}

TEST_F(ResultReaderTest, ComputedColumnValues) {
  AddResult([](CombinationResult& r) {
    r.numgain = 3;
    r.numtrades = 4;
    r.run_date = 20240105;
    r.run_time = 93000;
    r.crt_ident = 2;
    Text(r.use_first, "Y");
    Text(r.entry_string, "close > 5 // rising\r\nand volume > 0");
    Text(r.rank, "-roc(close, 5)");
    Text(r.user1, "B");
  });
  AddResult([](CombinationResult& r) {
    r.str_ident = 1000007;
    r.crt_ident = 3;
    r.pgp_ident = 1;
  });
  auto valueOf = [&](int32_t column, int32_t ident, int32_t ascending = 1) {
    for (const Entry& e : GatherBy(column, ascending)) {
      if (e.ident == ident) return e;
    }
    ADD_FAILURE() << "no entry " << ident << " for column " << column;
    return Entry{};
  };
  EXPECT_DOUBLE_EQ(valueOf(39, 1).number, 0.0);
  EXPECT_DOUBLE_EQ(valueOf(39, 2).number, 1.0);
  EXPECT_DOUBLE_EQ(valueOf(57, 1).number, 20240105.0 * 1000000 + 93000);
  EXPECT_DOUBLE_EQ(valueOf(73, 1).number, 75.0);
  EXPECT_DOUBLE_EQ(valueOf(73, 2).number, 0.0);
  EXPECT_DOUBLE_EQ(valueOf(69, 1).number, 'B');
  EXPECT_EQ(valueOf(69, 2, 1).number, std::numeric_limits<double>::infinity());
  EXPECT_EQ(valueOf(55, 1).text, "Main");
  EXPECT_EQ(valueOf(55, 2).text, "error - database link not found");
  EXPECT_EQ(valueOf(64, 1).text, "close > 5 and volume > 0");
  EXPECT_EQ(valueOf(64, 2).text, "(multiple)");
  EXPECT_EQ(valueOf(84, 1).text, "roc(close, 5)");
  EXPECT_EQ(valueOf(118, 1).text, "Trend");
  EXPECT_EQ(valueOf(118, 2).text, "MS:Weekly");
  EXPECT_EQ(valueOf(121, 1).text, "[All Securities]");
  EXPECT_EQ(valueOf(121, 2).text, "Tech");
  EXPECT_EQ(valueOf(124, 2).text, "(multiple)");

  SetOrderTypeText([](const std::string&, int exitSide) { return std::string(exitSide ? "Stop: low" : "Market: "); });
  EXPECT_EQ(valueOf(124, 1).text, "Market: ");
  EXPECT_EQ(valueOf(125, 1).text, "Stop: low");
  SetOrderTypeText(nullptr);

  SetDetailAnalysisCheck([](const std::string&, int32_t ident, bool) { return ident == 2; });
  EXPECT_DOUBLE_EQ(valueOf(68, 1).number, 0.0);
  EXPECT_DOUBLE_EQ(valueOf(68, 2).number, 1.0);
  SetDetailAnalysisCheck(nullptr);
}

TEST_F(ResultReaderTest, TextColumnsOrderWithoutCaseAndNamesByBytes) {
  for (const char* entry : {"beta", "Alpha", "gamma"}) {
    AddResult([&](CombinationResult& r) { Text(r.entry_string, entry); });
  }
  std::vector<std::string> order;
  for (const Entry& e : GatherBy(64)) order.push_back(e.text);
  EXPECT_EQ(order, (std::vector<std::string>{"Alpha", "beta", "gamma"}));
  for (int32_t s : {6, -12}) AddResult([&](CombinationResult& r) { r.str_ident = s; });
  order.clear();
  for (const Entry& e : GatherBy(118)) order.push_back(e.text);
  EXPECT_EQ(order, (std::vector<std::string>{"Swing", "Trend", "Trend", "Trend", "[Gap Up]"}));
}

// Once the list is full, a formula memo that would not enter when compared without case over its
// own length is passed over before the byte-wise test: a prefix of the kept text, a case variant
// of it and an empty memo never replace it.
TEST_F(ResultReaderTest, AFullListPassesOverMemosThatMatchWithoutCase) {
  for (const char* entry : {"abc", "ab", "ABD", ""}) {
    AddResult([&](CombinationResult& r) { Text(r.entry_string, entry); });
  }
  // Ascending walks from the first row and keeps "abc"; descending walks from the last, lets
  // "ABD" replace "" and then passes over "ab" and "abc".
  struct Case {
    int32_t ascending;
    const char* kept;
  };
  for (const Case& c : {Case{1, "abc"}, Case{0, "ABD"}}) {
    const std::vector<Entry> list = GatherBy(64, c.ascending, 1);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].text, c.kept) << "ascending " << c.ascending;
  }
}

TEST_F(ResultReaderTest, AMissingResultsTableIsReported) {
  test::InstantSleep sleep;
  test::EventCapture events;
  std::filesystem::remove(databases_.str() + "results/itr.dbf");
  ResultReader reader;
  auto scratch = std::make_unique<CombinationResult>();
  std::string error;
  DatabaseLockGuard lock;
  EXPECT_EQ(cbselectitrfirst(nullptr, reader, *scratch, &error), 1);
  EXPECT_NE(error.find("cbselectitrfirst-opentable"), std::string::npos) << error;
  EXPECT_EQ(reader.resultList.count, 0);
}

TEST(SkipIndex, PlacesTheCursorBeforeTheFirstGreaterSlot) {
  LinkList list;
  list.compareMode = LINKLIST_COMPARE_DOUBLE;
  for (int i = 0; i < 1000; ++i) {
    ResultListEntry e{};
    const double v = i * 2.0;
    std::memcpy(e.value, &v, sizeof v);
    e.ident = i;
    EXPECT_FALSE(LinkListAppend(list, &e, sizeof e));
  }
  LinkListNode* index[kSkipIndexSlots] = {};
  int32_t n = BuildSkipIndex(list, index, 10);
  ASSERT_EQ(n, 10);
  auto identAt = [](const LinkListNode* node) { return static_cast<const ResultListEntry*>(node->data)->ident; };
  EXPECT_EQ(identAt(index[1]), 100);
  SeekSkipIndexNumber(list, index, n, 250.0, 1);  // slot 2 holds 400
  EXPECT_EQ(identAt(LinkListGetCursor(list)), 100);
  SeekSkipIndexNumber(list, index, n, -5.0, 1);
  EXPECT_EQ(LinkListGetCursor(list), list.first);
  SeekSkipIndexNumber(list, index, n, 5000.0, 1);
  EXPECT_EQ(identAt(LinkListGetCursor(list)), 900);
  // Cleared slots are passed over; clearing the last slot shortens the index.
  RemoveSkipIndexEntry(list, index, n, index[1]);
  SeekSkipIndexNumber(list, index, n, 250.0, 1);
  EXPECT_EQ(identAt(LinkListGetCursor(list)), 0);
  RemoveSkipIndexEntry(list, index, n, index[9]);
  EXPECT_EQ(n, 9);
  LinkListClear(list);
}

}  // namespace
}  // namespace mv
