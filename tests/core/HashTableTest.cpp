#include "core/HashTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/AllocFaults.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

using Table = HashTable<Etype>;

// Inserts `key` with an int payload the usual way: tracked copies, freed again when the table
// takes nothing.
int Put(Table& t, const char* key, int32_t value = 0) {
  Etype e;
  EtypeSetKey(e, key);
  EtypeSetPayload(e, &value, sizeof value);
  int inserted = t.HashTableInsert(e);
  if (!inserted) {
    EtypeFreeKey(e);
    EtypeFreePayload(e);
  }
  return inserted;
}

int32_t ValueOf(HashCell<Etype>* cell) {
  int32_t v;
  std::memcpy(&v, cell->payload, sizeof v);
  return v;
}

std::vector<std::string> Walk(Table& t) {
  std::vector<std::string> keys;
  int32_t position = 0, end = 0;
  for (;;) {
    HashCell<Etype>* cell = t.HashTableNext(position, end);
    if (end) break;
    keys.emplace_back(cell->key);
  }
  return keys;
}

int32_t IndexOf(Table& t, const char* key) { return static_cast<int32_t>(t.HashTableFind(key) - t.cells); }

// A table that frees what it holds when the test ends.
struct OwnedTable : Table {
  ~OwnedTable() override { HashTableClear(); }
};

TEST(HashKeyText, BytesCountSignedAndTheSumWraps) {
  struct Case {
    const char* key;
    uint32_t at11, at23, at3203;
  };
  // Reference values from an independent implementation of the hash.
  const Case cases[] = {
      {"", 0, 0, 0},
      {"a", 9, 5, 97},
      {"ab", 2, 7, 484},
      {"\xc3", 9, 20, 475},  // -61, not 195 (which would give cell 8 of 11)
      {"\xc3\xa9", 3, 14, 1395},
      {"zzzzzzzzzzzzzzzzzzzz", 6, 1, 507},  // wraps many times
      {"Abc", 2, 20, 3026},
      {"abc", 8, 13, 1992},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HashKeyText(c.key, 11), c.at11) << c.key;
    EXPECT_EQ(HashKeyText(c.key, 23), c.at23) << c.key;
    EXPECT_EQ(HashKeyText(c.key, 3203), c.at3203) << c.key;
  }
}

TEST(NextPrime, GivesTheGrowthSizes) {
  const int32_t pairs[][2] = {{22, 23}, {46, 47}, {94, 97}, {194, 197}, {394, 397},
                              {794, 797}, {1594, 1597}, {3194, 3203}, {7, 7}, {9, 11}};
  for (auto [n, prime] : pairs) EXPECT_EQ(NextPrime(n), prime) << n;
}

TEST(HashTable, GrowsWhenHalfFullThroughThePrimeSizes) {
  OwnedTable t;
  EXPECT_EQ(t.tableSize, 11);
  EXPECT_TRUE(t.HashTableIsEmpty());
  std::vector<int32_t> sizes{t.tableSize};
  for (int i = 0; i < 1600; ++i) {
    ASSERT_EQ(Put(t, ("K" + std::to_string(i)).c_str(), i), 1);
    if (i == 3) {
      EXPECT_EQ(t.tableSize, 11);
    }
    if (i == 4) {  // the fifth insert: 5 >= 11 / 2
      EXPECT_EQ(t.tableSize, 23);
      EXPECT_EQ(t.count, 5);
    }
    if (i == 9) {
      EXPECT_EQ(t.tableSize, 23);
    }
    if (i == 10) {
      EXPECT_EQ(t.tableSize, 47);
      EXPECT_EQ(t.count, 11);
    }
    if (t.tableSize != sizes.back()) sizes.push_back(t.tableSize);
  }
  EXPECT_EQ(sizes, (std::vector<int32_t>{11, 23, 47, 97, 197, 397, 797, 1597, 3203}));
  for (int i = 0; i < 1600; ++i) {
    HashCell<Etype>* cell = t.HashTableFind(("K" + std::to_string(i)).c_str());
    ASSERT_TRUE(t.HashTableWasFound()) << i;
    EXPECT_EQ(ValueOf(cell), i);
  }
  EXPECT_FALSE(t.HashTableIsFull());
}

TEST(HashTable, PresentKeyIsNotTakenAgain) {
  OwnedTable t;
  ASSERT_EQ(Put(t, "IBM", 1), 1);
  void* payload = t.HashTableFind("IBM")->payload;
  EXPECT_EQ(Put(t, "IBM", 2), 0);
  HashCell<Etype>* cell = t.HashTableFind("IBM");
  EXPECT_EQ(cell->payload, payload);
  EXPECT_EQ(ValueOf(cell), 1);
  EXPECT_EQ(t.count, 1);
}

TEST(HashTable, KeysAreExactButFindNoCaseLowersTheProbe) {
  OwnedTable t;
  Put(t, "abc", 1);
  t.HashTableFind("Abc");
  EXPECT_FALSE(t.HashTableWasFound());
  t.HashTableFind("abc");
  EXPECT_TRUE(t.HashTableWasFound());
  HashCell<Etype>* cell = t.HashTableFindNoCase("ABC");
  EXPECT_TRUE(t.HashTableWasFound());
  EXPECT_EQ(ValueOf(cell), 1);

  // Keys lower-cased on insert.
  Etype e;
  EtypeSetKeyLower(e, "MiXeD\xc3\x89");
  EXPECT_STREQ(e.key, "mixed\xc3\x89");  // only ASCII letters change
  ASSERT_EQ(t.HashTableInsert(e), 1);
  t.HashTableFindNoCase("MIXED\xc3\x89");
  EXPECT_TRUE(t.HashTableWasFound());
}

TEST(HashTable, HighBytesPlaceTheKeyWhereTheSignedHashSays) {
  OwnedTable t;
  Put(t, "\xc3", 7);
  EXPECT_EQ(t.cells[9].state, HashCellState::ACTIVE);
  EXPECT_STREQ(t.cells[9].key, "\xc3");
}

// "a" and "l" share home cell 9 of 11: "l" then lives one step on, at 10.
TEST(HashTable, RemovedCellsStayOnTheProbeRun) {
  OwnedTable t;
  Put(t, "a", 1);
  Put(t, "l", 2);
  ASSERT_EQ(IndexOf(t, "a"), 9);
  ASSERT_EQ(IndexOf(t, "l"), 10);

  EXPECT_EQ(t.HashTableRemoveKey("a"), 1);
  EXPECT_EQ(t.HashTableRemoveKey("a"), 0);
  t.HashTableFind("a");
  EXPECT_FALSE(t.HashTableWasFound());
  HashCell<Etype>* l = t.HashTableFind("l");  // passes over the removed cell
  EXPECT_TRUE(t.HashTableWasFound());
  EXPECT_EQ(ValueOf(l), 2);

  // Re-inserting the removed key reuses its cell.
  EXPECT_EQ(Put(t, "a", 3), 1);
  EXPECT_EQ(IndexOf(t, "a"), 9);
  EXPECT_EQ(ValueOf(t.HashTableFind("a")), 3);
  EXPECT_EQ(t.count, 3);  // removal never lowers the count

  // Removing by entry.
  Etype probe;
  EtypeSetKeyPlain(probe, "l");
  EXPECT_TRUE(t.HashTableContains(probe));
  EXPECT_EQ(t.HashTableRemove(probe), 1);
  EXPECT_FALSE(t.HashTableContains(probe));
  t.HashTableFindEntry(probe);
  EXPECT_FALSE(t.HashTableWasFound());
  EtypeFreeKeyPlain(probe);
}

TEST(HashTable, FreedRemovalLeavesACellProbesPassWithoutItsKey) {
  OwnedTable t;
  Put(t, "a", 1);
  Put(t, "l", 2);
  EXPECT_EQ(t.HashTableRemoveKeyFree("a"), 1);
  EXPECT_EQ(t.HashTableRemoveKeyFree("a"), 0);
  EXPECT_EQ(t.cells[9].state, HashCellState::DELETED);
  EXPECT_EQ(t.cells[9].key, nullptr);
  EXPECT_EQ(t.cells[9].payload, nullptr);

  t.HashTableFind("l");
  EXPECT_TRUE(t.HashTableWasFound());
  t.HashTableFind("a");
  EXPECT_FALSE(t.HashTableWasFound());
  // The key is gone, so a new "a" takes the next free cell of its run (9 -> 10 -> 2).
  EXPECT_EQ(Put(t, "a", 3), 1);
  EXPECT_EQ(IndexOf(t, "a"), 2);
  EXPECT_EQ(ValueOf(t.HashTableFind("a")), 3);
}

TEST(HashTable, RemovingEverythingIsNotEmptyButClearIs) {
  OwnedTable t;
  const char* keys[] = {"x", "y", "z", "w", "v", "u"};  // six: grows once, to 23
  for (const char* k : keys) Put(t, k);
  ASSERT_EQ(t.tableSize, 23);
  for (const char* k : keys) EXPECT_EQ(t.HashTableRemoveKey(k), 1);
  EXPECT_FALSE(t.HashTableIsEmpty());
  EXPECT_TRUE(Walk(t).empty());

  t.HashTableClear();  // also frees the removed entries
  EXPECT_TRUE(t.HashTableIsEmpty());
  EXPECT_EQ(t.tableSize, 23);
  for (int32_t i = 0; i < t.tableSize; ++i) EXPECT_EQ(t.cells[i].state, HashCellState::EMPTY);
  EXPECT_EQ(Put(t, "x"), 1);

  Table plain;
  Etype e;
  e.key = strdup("p");
  e.payload = std::malloc(4);
  plain.HashTableInsert(e);
  plain.HashTableClearPlain();
  EXPECT_TRUE(plain.HashTableIsEmpty());
}

TEST(HashTable, NextWalksCellOrderThenSetsTheEndFlag) {
  OwnedTable t;
  Put(t, "b");  // cell 10
  Put(t, "ab");  // cell 2
  Put(t, "a");  // cell 9
  int32_t position = 0, end = 0;
  std::vector<std::string> seen;
  for (int i = 0; i < 3; ++i) {
    HashCell<Etype>* cell = t.HashTableNext(position, end);
    ASSERT_EQ(end, 0);
    seen.emplace_back(cell->key);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"ab", "a", "b"}));
  EXPECT_EQ(position, 11);
  t.HashTableNext(position, end);
  EXPECT_EQ(end, 1);
}

TEST(HashTable, WalkOrderMatchesTheReferencePlacement) {
  // Thirty inserts (three growths), every third removed, five more inserts (one of them a
  // removed key, two with high bytes). The walk order comes from an independent implementation
  // of hash, probe and growth; any change to them changes it.
  OwnedTable t;
  for (int i = 0; i < 30; ++i) Put(t, ("SYM" + std::to_string(i)).c_str());
  for (int i = 0; i < 30; i += 3) t.HashTableRemoveKey(("SYM" + std::to_string(i)).c_str());
  for (const char* k : {"caf\xc3\xa9", "\xff\xfe", "MSFT", "msft", "SYM0"}) Put(t, k);
  EXPECT_EQ(t.tableSize, 97);
  EXPECT_EQ(t.count, 35);
  EXPECT_EQ(Walk(t), (std::vector<std::string>{
                         "\xff\xfe", "MSFT",  "SYM0",  "SYM1",  "SYM2",  "SYM4",  "SYM5",  "SYM7",  "SYM8",
                         "SYM22",    "SYM23", "SYM20", "SYM26", "SYM28", "SYM29", "SYM25", "msft",  "SYM10",
                         "SYM11",    "SYM13", "SYM14", "SYM16", "SYM17", "SYM19", "caf\xc3\xa9"}));
}

TEST(HashTable, GrowthDropsRemovedEntriesAndKeepsLiveOnes) {
  OwnedTable t;
  for (const char* k : {"r1", "r2", "r3", "r4"}) Put(t, k);
  t.HashTableRemoveKey("r1");
  t.HashTableRemoveKey("r3");
  Put(t, "r5");  // fifth insert: grows; the removed entries are freed, not moved
  ASSERT_EQ(t.tableSize, 23);
  EXPECT_EQ(t.count, 3);
  EXPECT_EQ(Walk(t).size(), 3u);
  int deleted = 0;
  for (int32_t i = 0; i < t.tableSize; ++i) deleted += t.cells[i].state == HashCellState::DELETED;
  EXPECT_EQ(deleted, 0);
}

TEST(HashTable, FailedGrowthKeepsTheTableWorking) {
  OwnedTable t;
  for (const char* k : {"g1", "g2", "g3", "g4"}) Put(t, k);
  test::EventCapture events;
  {
    Etype e;
    EtypeSetKey(e, "g5");
    test::FailingAllocations faults;
    faults.FailAll();
    EXPECT_EQ(t.HashTableInsert(e), 1);  // inserted; the bigger cell array could not be had
  }
  EXPECT_EQ(t.tableSize, 11);
  ASSERT_EQ(events.Count(), 1u);
  EXPECT_EQ(events.Events()[0].text, "Memory Allocation (malloc) returned null.");
  Put(t, "g6");  // tries again and grows
  EXPECT_EQ(t.tableSize, 23);
  for (const char* k : {"g1", "g2", "g3", "g4", "g5", "g6"}) {
    t.HashTableFind(k);
    EXPECT_TRUE(t.HashTableWasFound()) << k;
  }
}

TEST(HashTable, WorksThroughTheAbstractBase) {
  std::unique_ptr<AbsHTable<Etype>> t(new HashTable<Etype>);
  Etype e;
  EtypeSetKey(e, "base");
  EXPECT_EQ(t->HashTableInsert(e), 1);
  EXPECT_EQ(t->HashTableFind("base")->key, e.key);
  EXPECT_TRUE(t->HashTableWasFound());
  t->HashTableClear();
}

TEST(Etype, KeysDifferByteByByte) {
  Etype a, b, none;
  EtypeSetKey(a, "key");
  EtypeSetKey(b, "key");
  EXPECT_FALSE(EtypeKeysDiffer(a, b));
  EtypeFreeKey(b);
  EXPECT_EQ(b.key, nullptr);
  EtypeSetKey(b, "Key");
  EXPECT_TRUE(EtypeKeysDiffer(a, b));
  EXPECT_TRUE(EtypeKeysDiffer(a, none));
  EtypeFreeKey(a);
  EtypeFreeKey(b);
  EtypeFreePayload(a);
}

}  // namespace
}  // namespace mv
