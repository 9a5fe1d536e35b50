// The pairs of record structure and table agree with the catalogue, and the typed record
// operations accept exactly the structures that name one table.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>

#include "db/RecordOps.h"
#include "db/RecordTables.h"

namespace mv {
namespace {

// Whether the typed forms accept a pointer to Record (checked without calling them).
template <class Record>
concept TypedInsert = requires(Record* record) {
  cbinsert(WindowHandle{}, static_cast<TableHandle*>(nullptr), record, static_cast<std::string*>(nullptr));
};
template <class Record>
concept TypedUpdate = requires(Record* record) {
  cbupdate(WindowHandle{}, static_cast<TableHandle*>(nullptr), record, static_cast<const int*>(nullptr), 0,
           static_cast<std::string*>(nullptr));
};

static_assert(kRecordTable<SecurityRecord> == TABLE_SYM);
static_assert(kRecordTable<const QueueJob> == TABLE_QUE);
static_assert(kRecordTable<SettingRecord> == TABLE_CFG);
static_assert(TypedInsert<SecurityRecord> && TypedUpdate<CombinationResult>);
// A structure of several tables must be given its table; one of no table is refused.
static_assert(kRecordTable<TradeDetailRecord> == -1 && kRecordTable<EmbeddedValue> == -1);
static_assert(!TypedInsert<TradeDetailRecord> && !TypedUpdate<EmbeddedValue>);
static_assert(!TypedInsert<AltEvaluation> && !TypedInsert<int> && !TypedInsert<void>);

TEST(RecordTables, EveryTableHasOnePairWhoseRecordHasTheCataloguedSize) {
  std::set<TableType> seen;
  std::apply(
      [&](auto... pair) {
        (
            [&] {
              using Pair = decltype(pair);
              SCOPED_TRACE("table type " + std::to_string(Pair::table));
              EXPECT_TRUE(seen.insert(Pair::table).second);
              const TableDefinition* def = FindTableDefinition(Pair::table);
              ASSERT_NE(def, nullptr);
              EXPECT_EQ(def->recordSize, sizeof(typename Pair::RecordType)) << def->name;
              // A structure that names one table names this one.
              if (kRecordTable<typename Pair::RecordType> >= 0) {
                EXPECT_EQ(kRecordTable<typename Pair::RecordType>, Pair::table);
              }
            }(),
            ...);
      },
      RecordTablePairs{});
  EXPECT_EQ(seen.size(), static_cast<size_t>(TABLE_TYPE_COUNT));
}

}  // namespace
}  // namespace mv
