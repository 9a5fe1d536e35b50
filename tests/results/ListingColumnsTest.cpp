// The listing's column table against the result column catalogue it is keyed by, and the order
// a click on a column's header gives against the texts its cells show, over a real Results
// Database whose every number field differs from row to row.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "core/AppState.h"
#include "core/Dates.h"
#include "core/LookupCache.h"
#include "db/CacheLoaders.h"
#include "db/ColumnCatalogues.h"
#include "db/DatabaseLock.h"
#include "db/LocalHandle.h"
#include "db/ScopedDatabases.h"
#include "db/SystemRecords.h"
#include "results/ListingColumns.h"
#include "results/ResultsListing.h"
#include "results/SetupIdents.h"

namespace mv {
namespace {

TEST(ListingColumnTable, EveryCatalogueColumnHasExactlyOneRow) {
  std::map<int32_t, int> rowsOf;
  for (const ListingColumnRow& row : ListingColumnRows()) ++rowsOf[row.number];
  for (int32_t number = -1; number <= kLastResultColumn + 1; ++number) {
    const bool inCatalogue = FindResultColumn(number) != nullptr;
    EXPECT_EQ(rowsOf.count(number) ? rowsOf[number] : 0, inCatalogue ? 1 : 0) << "column " << number;
    EXPECT_EQ(FindListingColumnRow(number) != nullptr, inCatalogue) << "column " << number;
  }
  // No row for a number the catalogue lacks, above or below its range either.
  for (const auto& [number, count] : rowsOf) EXPECT_NE(FindResultColumn(number), nullptr) << number;
}

TEST(ListingColumnTable, EveryColumnHasACellAndATopicOfItsOwn) {
  std::map<int, std::string> owners;
  const auto own = [&owners](int topic, const std::string& who) {
    EXPECT_GT(topic, 0) << who;
    const auto [at, added] = owners.emplace(topic, who);
    EXPECT_TRUE(added) << who << " shares topic " << topic << " with " << at->second;
  };
  for (const ListingFixedColumn& fixed : ListingFixedColumns()) {
    EXPECT_NE(fixed.cell, nullptr) << fixed.header;
    own(fixed.helpTopic, fixed.header);
  }
  for (const ListingColumnRow& row : ListingColumnRows()) {
    EXPECT_NE(row.cell, nullptr) << row.number;
    own(row.helpTopic, std::to_string(row.number));
  }
}

// The number a cell shows ("$1,234.50", "-3.00%", "17"), a date as yymmdd, a run time as
// yymmddhhmmss; nothing for a text.
std::optional<double> CellValueOf(const std::string& cell) {
  int a = 0, b = 0, y = 0, h = 0, m = 0, s = 0;
  char end = 0;
  if (std::sscanf(cell.c_str(), "%2d/%2d/%2d %2d:%2d:%2d%c", &a, &b, &y, &h, &m, &s, &end) == 6)
    return ((y * 100.0 + a) * 100 + b) * 1000000.0 + h * 10000 + m * 100 + s;
  if (std::sscanf(cell.c_str(), "%2d/%2d/%2d%c", &a, &b, &y, &end) == 3) return (y * 100.0 + a) * 100 + b;
  std::string plain;
  for (const char c : cell) {
    if (c != '$' && c != ',' && c != '%') plain += c;
  }
  if (plain.empty()) return std::nullopt;
  char* stop = nullptr;
  const double value = std::strtod(plain.c_str(), &stop);
  if (*stop != 0) return std::nullopt;
  return value;
}

TEST(ListingColumnCellValues, ReadNumbersDatesAndRunTimesOnly) {
  const struct {
    const char* cell;
    std::optional<double> value;
  } cases[] = {{"$1,234,567.50", 1234567.5}, {"-3.00%", -3},          {"17", 17},
               {"07/03/22", 220703},         {"12/31/21 23:00:05", 211231230005.0},
               {"AR3:Breakout", std::nullopt}, {"PerTrade", std::nullopt}, {"", std::nullopt},
               {"NA", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(CellValueOf(c.cell), c.value) << c.cell;
}

// A value its itr field holds: a number of two decimals between -99.99 and 99.99, or a whole
// number below 99,999.
template <class T>
T RandomFieldValue(int32_t draw) {
  if constexpr (std::is_same_v<T, double>) {
    return (draw % 19999 - 9999) / 100.0;
  } else {
    return static_cast<T>(draw % 99999);
  }
}

class ListingColumnSortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "America/New_York", 1);
    tzset();
    DayFirstDates = 0;
    test::Create(ResultsDb, TABLE_ITR);
    for (TableType t : {TABLE_CFG, TABLE_VEW, TABLE_STR, TABLE_MUL, TABLE_OCS, TABLE_GRP, TABLE_PGP, TABLE_DBN})
      test::Create(SystemDb, t);
    ResultsPath = databases_.str();
    Database = "results";
    RegisterCacheLoaders();
    auto strategy = std::make_unique<StrategySetup>();
    strategy->ident = kStrategy;
    test::Text(strategy->name, "Breakout");
    test::Put(SystemDb, *strategy);

    uint32_t seed = 4242;
    auto next = [&seed](uint32_t n) {
      seed = seed * 1103515245u + 12345u;
      return static_cast<int32_t>((seed >> 8) % n);
    };
    LocalTableHandle local(&ResultsDb);
    DatabaseLockGuard lock;
    for (int32_t i = 1; i <= kRowCount; ++i) {
      auto row = std::make_unique<CombinationResult>();
      // Every number field at random (within what its itr field holds), then the fields that
      // must name something real.
#define MV_RANDOM_FIELD(type, name) row->name = RandomFieldValue<type>(next(1 << 20));
      MV_LISTING_ROW_NUMBERS(MV_RANDOM_FIELD)
#undef MV_RANDOM_FIELD
      row->ident = i;
      row->str_ident = kStrategy;
      row->pgp_ident = 0;
      row->crt_ident = 0;
      row->first_date = YmdToDayNumber(1 + next(12), 1 + next(28), 2015 + next(5));
      row->last_date = YmdToDayNumber(1 + next(12), 1 + next(28), 2020 + next(5));
      // Summer days, clear of the clock changes.
      row->run_date = YmdToDayNumber(6 + next(2), 1 + next(28), 2022 + next(3));
      row->run_time = next(86400);
      if (row->zratio == 0) row->zratio = 1;
      row->ls[0] = i % 2 ? 'L' : 'S';
      ASSERT_EQ(cbinsert(nullptr, &local.handle, row.get(), nullptr), 0);
    }
  }
  void TearDown() override { ClearAllCaches(); }

  static constexpr int32_t kRowCount = 40;
  test::ScopedDatabases databases_;
};

// +1 when the values never rise, -1 when they never fall, 0 when they are all equal, 2 when
// they do both.
int OrderOfValues(const std::vector<double>& values) {
  bool rises = false, falls = false;
  for (size_t i = 1; i < values.size(); ++i) {
    rises = rises || values[i] > values[i - 1];
    falls = falls || values[i] < values[i - 1];
  }
  return rises && falls ? 2 : rises ? -1 : falls ? 1 : 0;
}

// Sorting by a column of numbers or dates lists the rows in the order of the column's cells, and
// the second click in the opposite order: the sort code the catalogue gives the column reads the
// field its cell shows, on short rows its short side's mirror. Both sides run the same way (the
// losses put the smallest loss first, the rest the largest value). Text cells (names, kinds,
// flags, formulas) sort by codes of their own and are left out.
TEST_F(ListingColumnSortTest, ColumnsOfNumbersSortInTheOrderOfTheirCells) {
  std::map<int32_t, std::vector<int>> ordersOf;
  for (const int side : {0, 1}) {
    for (const ListingColumnRow& column : ListingColumnRows()) {
      ListingState state;
      state.selectionKind = 2;
      state.side = side;
      state.sector = -1;
      state.maximumResults = 1000;
      state.columns = {column.number};
      for (const bool reversed : {false, true}) {
        ListingRows rows;
        ASSERT_EQ(BuildResultsListing(state, rows, 4), 0);
        ASSERT_EQ(rows.size(), static_cast<size_t>(kRowCount / 2));
        std::vector<double> values;
        for (const auto& row : rows) {
          const std::optional<double> value = CellValueOf(GetListingCellText(state, *row, 4));
          if (!value) break;
          values.push_back(*value);
        }
        if (values.size() != rows.size()) break;
        const int order = OrderOfValues(values);
        const std::string where =
            "column " + std::to_string(column.number) + (side ? " short" : " long") + (reversed ? " reversed" : "");
        EXPECT_NE(order, 2) << where;
        EXPECT_NE(order, 0) << where << ": every cell the same";
        if (reversed) {
          EXPECT_EQ(order, -ordersOf[column.number].back()) << where;
        } else {
          ordersOf[column.number].push_back(order);
        }
      }
    }
  }
  for (const auto& [number, orders] : ordersOf) {
    ASSERT_EQ(orders.size(), 2u) << number;
    EXPECT_EQ(orders[0], orders[1]) << "column " << number << " runs one way on long rows, the other on short";
  }
  // The comparison reached the plain numbers, the mirrored ones, dates, run times and money.
  for (const int32_t number : {1, 7, 8, 9, 10, 20, 22, 24, 28, 29, 33, 36, 38, 44, 47, 49, 70})
    ASSERT_TRUE(ordersOf.count(number)) << number;
  EXPECT_EQ(ordersOf[1][0], 1);   // the largest first
  EXPECT_EQ(ordersOf[8][0], -1);  // the smallest loss first
}

}  // namespace
}  // namespace mv
