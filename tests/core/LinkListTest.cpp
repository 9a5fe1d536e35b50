/*
 * Checks the doubly linked list in core/LinkList.h. Each node holds its own copy of a data block,
 * ordered by compareMode over the first keyLength bytes. Operations move list.cursor, which
 * LinkListNext and LinkListPrev walk from. The tests cover walking, sorted and cursor-started
 * inserts, find, remove, take and replace, the recycled spare node, private heaps, out-of-memory
 * reporting, tagging of the calling place, reentrant locking, and the job queue's keys. Returns
 * follow one rule: false (0) means success on inserts and find-type calls, while the RemoveFirst
 * and RemoveLast forms return true when a node went.
 */
#include "core/LinkList.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/JobControl.h"
#include "support/AllocFaults.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

// A record keyed by its leading int; `tag` tells records with equal keys apart.
struct Rec {
  int32_t key;
  int32_t tag;
};

// Key length 4 compares only key, so tag is free to tell records with equal keys apart. The record
// is a local that goes out of scope, so the list must copy it. Returns true on failure.
bool Add(LinkList& list, int32_t key, int32_t tag = 0, int unique = 0) {
  Rec r{key, tag};
  return LinkListInsertSorted(list, &r, sizeof r, sizeof(int32_t), unique);
}

std::vector<int32_t> Keys(LinkList& list) {
  std::vector<int32_t> out;
  // Walking with LinkListNext leaves the cursor on the last node, since LinkListNext does not move
  // past it.
  for (void* p = LinkListFirst(list); p; p = LinkListNext(list)) out.push_back(static_cast<Rec*>(p)->key);
  return out;
}

std::vector<int32_t> Tags(LinkList& list) {
  std::vector<int32_t> out;
  for (void* p = LinkListFirst(list); p; p = LinkListNext(list)) out.push_back(static_cast<Rec*>(p)->tag);
  return out;
}

int32_t CursorKey(LinkList& list) {
  LinkListNode* c = LinkListGetCursor(list);
  // Returns the key under the cursor, or INT32_MIN when there is no cursor.
  return c ? static_cast<Rec*>(c->data)->key : INT32_MIN;
}

class LinkListInts : public ::testing::Test {
 protected:
  LinkListInts() { list.compareMode = LINKLIST_COMPARE_INT32; }
  void Fill(std::initializer_list<int32_t> keys) {
    // ASSERT_FALSE inside this void helper returns only from Fill; the test body goes on.
    for (int32_t k : keys) ASSERT_FALSE(Add(list, k));
  }
  LinkList list;
};

// On an empty list every walk returns null. At the last node, Next returns null but the cursor
// stays there, so Prev then yields 2.
TEST_F(LinkListInts, WalkStopsAtEitherEndAndKeepsTheCursor) {
  EXPECT_EQ(LinkListFirst(list), nullptr);
  EXPECT_EQ(LinkListGetCursor(list), nullptr);
  EXPECT_EQ(LinkListNext(list), nullptr);
  EXPECT_EQ(LinkListLast(list), nullptr);

  Fill({1, 2, 3});
  ASSERT_NE(LinkListLast(list), nullptr);
  EXPECT_EQ(LinkListNext(list), nullptr);  // at the last node
  EXPECT_EQ(CursorKey(list), 3);            // cursor stays there
  EXPECT_EQ(static_cast<Rec*>(LinkListPrev(list))->key, 2);

  LinkListFirst(list);
  EXPECT_EQ(LinkListPrev(list), nullptr);
  EXPECT_EQ(CursorKey(list), 1);

  // Saving and restoring a walk position.
  LinkListNext(list);
  // GetCursor and SetCursor save and restore a walk position: after jumping to the last node,
  // restoring the node with key 2 makes Next yield 3.
  LinkListNode* saved = LinkListGetCursor(list);
  LinkListLast(list);
  LinkListSetCursor(list, saved);
  EXPECT_EQ(static_cast<Rec*>(LinkListNext(list))->key, 3);
}

TEST_F(LinkListInts, SortedInsertPlacesEachKeyAndMovesTheCursorToIt) {
  struct Case {
    std::vector<int32_t> before;
    int32_t key;
    std::vector<int32_t> after;
  };
  // Each case starts from a fresh list. Besides order and cursor, it checks count and that first
  // and last are the real ends, with null outer links.
  const Case cases[] = {
      {{}, 5, {5}},
      {{2, 4, 6}, 7, {2, 4, 6, 7}},         // greatest: new last
      {{2, 4, 6}, 1, {1, 2, 4, 6}},         // smallest: new first
      {{2, 4, 6}, 5, {2, 4, 5, 6}},
      {{2, 4, 6}, 3, {2, 3, 4, 6}},
      {{2}, 1, {1, 2}},
      {{2}, 3, {2, 3}},
      {{-5, 0, 5}, INT32_MIN, {INT32_MIN, -5, 0, 5}},  // no overflow in the comparison
      {{-5, 0, 5}, INT32_MAX, {-5, 0, 5, INT32_MAX}},
  };
  for (const Case& c : cases) {
    LinkList l;
    l.compareMode = LINKLIST_COMPARE_INT32;
    for (int32_t k : c.before) Add(l, k);
    ASSERT_FALSE(Add(l, c.key));
    EXPECT_EQ(CursorKey(l), c.key);
    EXPECT_EQ(Keys(l), c.after) << "inserting " << c.key;
    EXPECT_EQ(l.count, static_cast<int32_t>(c.after.size()));
    EXPECT_EQ(static_cast<Rec*>(l.first->data)->key, c.after.front());
    EXPECT_EQ(static_cast<Rec*>(l.last->data)->key, c.after.back());
    EXPECT_EQ(l.first->prev, nullptr);
    EXPECT_EQ(l.last->next, nullptr);
  }
}

// Each equal key goes in before the first equal already there. Inserts tagged 100, 200 and 300
// therefore read back as 300, 200, 100.
TEST_F(LinkListInts, RepeatedKeysGoBeforeTheFirstEqualUnlessUnique) {
  Fill({1, 9});
  Add(list, 5, 100);
  Add(list, 5, 200);
  Add(list, 5, 300);
  EXPECT_EQ(Keys(list), (std::vector<int32_t>{1, 5, 5, 5, 9}));
  EXPECT_EQ(Tags(list), (std::vector<int32_t>{0, 300, 200, 100, 0}));

  // Unique: a present key changes nothing and still reports success.
  EXPECT_FALSE(Add(list, 5, 400, 1));
  EXPECT_FALSE(Add(list, 9, 400, 1));
  EXPECT_EQ(list.count, 5);
  EXPECT_EQ(Tags(list), (std::vector<int32_t>{0, 300, 200, 100, 0}));
  EXPECT_FALSE(Add(list, 7, 400, 1));
  EXPECT_EQ(Keys(list), (std::vector<int32_t>{1, 5, 5, 5, 7, 9}));
}

// Find stops at the first node whose key is not less than the probe, or at the last node. A probe
// of 25 leaves the cursor on 30, and 99 leaves it on 30 as the end.
TEST_F(LinkListInts, FindLeavesTheCursorOnTheLastNodeCompared) {
  Fill({10, 20, 30});
  Rec key{20, 0};
  ASSERT_NE(LinkListFind(list, &key, 4), nullptr);
  EXPECT_EQ(CursorKey(list), 20);
  key.key = 25;
  EXPECT_EQ(LinkListFind(list, &key, 4), nullptr);
  EXPECT_EQ(CursorKey(list), 30);
  key.key = 99;
  EXPECT_EQ(LinkListFind(list, &key, 4), nullptr);
  EXPECT_EQ(CursorKey(list), 30);

  struct Greater {
    int32_t key;
    int32_t expected;  // INT32_MIN: none
  };
  // FindGreater returns the first node strictly greater than the probe. 10 gives 20, and 30 gives
  // none.
  for (Greater g : {Greater{5, 10}, Greater{10, 20}, Greater{25, 30}, Greater{30, INT32_MIN}}) {
    Rec k{g.key, 0};
    void* p = LinkListFindGreater(list, &k, 4);
    EXPECT_EQ(p ? static_cast<Rec*>(p)->key : INT32_MIN, g.expected) << g.key;
  }
  LinkList empty;
  EXPECT_EQ(LinkListFind(empty, &key, 4), nullptr);
  EXPECT_EQ(LinkListFindGreater(empty, &key, 4), nullptr);
}

TEST(LinkListCompare, EachModeOrdersAndMatchesKeys) {
  // The node holds `stored`; `probe` is looked up. sign: how the probe compares with the node.
  struct Case {
    int32_t mode;
    std::string stored, probe;
    int32_t keyLength;
    int sign;
  };
  // i32 and dbl give the raw bytes of a value; txt keeps the terminating NUL. Mode 1 compares
  // int32, mode 2 doubles, mode 3 text ignoring case, and the others compare bytes over keyLength.
  auto i32 = [](int32_t v) { return std::string(reinterpret_cast<const char*>(&v), sizeof v); };
  auto dbl = [](double v) { return std::string(reinterpret_cast<const char*>(&v), sizeof v); };
  auto txt = [](const char* s) { return std::string(s, std::strlen(s) + 1); };
  const Case cases[] = {
      {1, i32(3), i32(3), 0, 0},
      {1, i32(3), i32(-5), 0, -1},
      {1, i32(-5), i32(3), 0, 1},
      {1, i32(1), i32(INT32_MIN), 0, -1},
      {1, i32(-1), i32(INT32_MAX), 99, 1},     // key length ignored
      {2, dbl(0.25), dbl(-0.5), 0, -1},
      {2, dbl(0.25), dbl(0.25), 0, 0},
      {2, dbl(-1e300), dbl(1e300), 0, 1},
      {3, txt("apple"), txt("APPLE"), 0, 0},   // letter case ignored
      {3, txt("apple"), txt("Banana"), 1, 1},  // compared folded: b > a
      {3, txt("b"), txt("A"), 0, -1},
      {3, txt("ab"), txt("abc"), 0, 1},
      {3, txt("a_"), txt("aA"), 0, 1},         // folded 'a' (97) sorts after '_' (95)
      {0, "abcX", "abcY", 3, 0},               // only the key length counts
      {0, "abcX", "abcY", 4, 1},
      {0, std::string("\x7f", 1), std::string("\x80", 1), 1, 1},  // bytes unsigned
      {7, "zz", "aa", 2, -1},                  // any other mode: bytes
  };
  for (const Case& c : cases) {
    LinkList list;
    list.compareMode = c.mode;
    EXPECT_FALSE(LinkListAppend(list, c.stored.data(), static_cast<int32_t>(c.stored.size())));
    void* found = LinkListFind(list, c.probe.data(), c.keyLength);
    void* greater = LinkListFindGreater(list, c.probe.data(), c.keyLength);
    SCOPED_TRACE("mode " + std::to_string(c.mode) + " case sign " + std::to_string(c.sign));
    // Find succeeds only on equality. FindGreater returns the node only when the node sorts after
    // the probe, that is sign < 0.
    EXPECT_EQ(found != nullptr, c.sign == 0);
    EXPECT_EQ(greater != nullptr, c.sign < 0);
  }
}

// Text mode sorts regardless of case. FindCopy with key length 0 finds "bravo" as the stored
// "BRAVO".
TEST(LinkListCompare, TextModeFindsWhateverTheCase) {
  LinkList list;
  list.compareMode = LINKLIST_COMPARE_TEXT;
  for (const char* s : {"delta", "Alpha", "charlie", "BRAVO"}) {
    char rec[16] = {};
    std::strcpy(rec, s);
    EXPECT_FALSE(LinkListInsertSorted(list, rec, sizeof rec, 1, 1));
  }
  std::vector<std::string> order;
  for (void* p = LinkListFirst(list); p; p = LinkListNext(list)) order.emplace_back(static_cast<char*>(p));
  EXPECT_EQ(order, (std::vector<std::string>{"Alpha", "BRAVO", "charlie", "delta"}));
  char out[16];
  EXPECT_FALSE(LinkListFindCopy(list, "bravo", 0, out, sizeof out));
  EXPECT_STREQ(out, "BRAVO");
  // Unique insert of the same text in another case is a duplicate.
  char dup[16] = "ALPHA";
  EXPECT_FALSE(LinkListInsertSorted(list, dup, sizeof dup, 1, 1));
  EXPECT_EQ(list.count, 4);
}

// Each removal puts the cursor on the first node, whatever it was on before.
TEST_F(LinkListInts, RemovingPutsTheCursorOnTheFirstNode) {
  Fill({1, 2, 3, 4});
  LinkListLast(list);
  EXPECT_TRUE(LinkListRemoveLast(list));
  EXPECT_EQ(CursorKey(list), 1);
  EXPECT_EQ(static_cast<Rec*>(list.last->data)->key, 3);

  LinkListLast(list);
  EXPECT_TRUE(LinkListRemoveFirst(list));
  EXPECT_EQ(CursorKey(list), 2);

  Rec key{3, 0};
  LinkListLast(list);
  // LinkListRemove returns false when it removed a node, and true when the key (42 below) is
  // absent.
  EXPECT_FALSE(LinkListRemove(list, &key, 4));
  EXPECT_EQ(CursorKey(list), 2);
  EXPECT_EQ(Keys(list), (std::vector<int32_t>{2}));

  key.key = 42;
  EXPECT_TRUE(LinkListRemove(list, &key, 4));
  EXPECT_EQ(list.count, 1);
}

TEST_F(LinkListInts, RemovingTheOnlyNodeEmptiesEverything) {
  for (int how = 0; how < 3; ++how) {
    Fill({7});
    Rec key{7, 0};
    // LinkListRemove is negated because it returns false on success, unlike the other two.
    bool removed = how == 0   ? LinkListRemoveFirst(list)
                   : how == 1 ? LinkListRemoveLast(list)
                              : !LinkListRemove(list, &key, 4);
    EXPECT_TRUE(removed);
    EXPECT_EQ(list.first, nullptr);
    EXPECT_EQ(list.last, nullptr);
    EXPECT_EQ(list.cursor, nullptr);
    EXPECT_EQ(list.count, 0);
  }
  EXPECT_FALSE(LinkListRemoveFirst(list));
  EXPECT_FALSE(LinkListRemoveLast(list));
}

TEST_F(LinkListInts, MiddleRemovalKeepsBothDirectionsLinked) {
  Fill({1, 2, 3, 4, 5});
  Rec key{3, 0};
  LinkListRemove(list, &key, 4);
  EXPECT_EQ(Keys(list), (std::vector<int32_t>{1, 2, 4, 5}));
  std::vector<int32_t> back;
  for (void* p = LinkListLast(list); p; p = LinkListPrev(list)) back.push_back(static_cast<Rec*>(p)->key);
  EXPECT_EQ(back, (std::vector<int32_t>{5, 4, 2, 1}));
}

// With recycle set, a removed node is kept as list.spare instead of freed.
TEST_F(LinkListInts, RecyclingReusesTheSpareWithoutAllocating) {
  list.recycle = 1;
  Fill({1, 2, 3});
  LinkListNode* removed = list.first;
  void* removedData = removed->data;
  ASSERT_TRUE(LinkListRemoveFirst(list));
  EXPECT_EQ(list.spare, removed);

  // A second remove while the spare is held frees that node; the spare stays.
  ASSERT_TRUE(LinkListRemoveFirst(list));
  EXPECT_EQ(list.spare, removed);

  // Even with every tracked allocation failing, the next insert succeeds by reusing the spare node
  // and its data block. It makes no allocation request at all.
  test::FailingAllocations faults;
  faults.FailAll();
  ASSERT_FALSE(Add(list, 9, 5));  // no allocation needed
  EXPECT_EQ(faults.Requests(), 0u);
  EXPECT_EQ(list.spare, nullptr);
  EXPECT_EQ(list.last, removed);
  EXPECT_EQ(list.last->data, removedData);
  EXPECT_EQ(Keys(list), (std::vector<int32_t>{3, 9}));
  EXPECT_EQ(Tags(list), (std::vector<int32_t>{0, 5}));
}

// The spare holds an 8-byte block, so a 64-byte insert must not copy into it. The spare is dropped
// and a node of the right size is made.
TEST_F(LinkListInts, RecyclingNeverCopiesIntoASpareOfAnotherSize) {
  list.recycle = 1;
  Fill({1});
  LinkListRemoveFirst(list);
  ASSERT_NE(list.spare, nullptr);
  char big[64] = {};
  std::memset(big + 4, 'x', sizeof big - 4);
  ASSERT_FALSE(LinkListInsertSorted(list, big, sizeof big, 4, 0));
  EXPECT_EQ(list.spare, nullptr);
  EXPECT_EQ(list.first->size, 64);
  EXPECT_EQ(static_cast<char*>(list.first->data)[63], 'x');
}

// Clear frees every node and the spare but keeps compareMode and recycle, so the list can be
// filled again at once.
TEST_F(LinkListInts, ClearDropsEveryNodeAndTheSpareButKeepsTheSettings) {
  list.recycle = 1;
  Fill({1, 2, 3});
  LinkListRemoveFirst(list);
  LinkListClear(list);
  EXPECT_EQ(list.first, nullptr);
  EXPECT_EQ(list.last, nullptr);
  EXPECT_EQ(list.cursor, nullptr);
  EXPECT_EQ(list.spare, nullptr);
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.compareMode, LINKLIST_COMPARE_INT32);
  EXPECT_EQ(list.recycle, 1);
  Fill({4});
  EXPECT_EQ(Keys(list), (std::vector<int32_t>{4}));
}

TEST_F(LinkListInts, FindCopyAndTake) {
  Fill({1, 2, 3});
  Rec out{-1, -1};
  Rec key{42, 0};
  // A missing key returns true and zero-fills the whole output.
  EXPECT_TRUE(LinkListFindCopy(list, &key, 4, &out, sizeof out));
  EXPECT_EQ(out.key, 0);  // missing: the whole output zero-filled
  EXPECT_EQ(out.tag, 0);

  key.key = 2;
  EXPECT_FALSE(LinkListFindCopy(list, &key, 4, &out, sizeof out));
  EXPECT_EQ(out.key, 2);

  // An output larger than the node gets the node's bytes and zeros after them.
  unsigned char wide[16];
  std::memset(wide, 0xEE, sizeof wide);
  // A 16-byte output gets the node's 8 bytes, then zeros up to its end.
  EXPECT_FALSE(LinkListFindCopy(list, &key, 4, wide, sizeof wide));
  EXPECT_EQ(wide[8], 0);
  EXPECT_EQ(wide[15], 0);

  out = {-1, -1};
  // Take copies the node out and then removes it. A second Take of the same key finds nothing,
  // zero-fills the output, and returns true.
  EXPECT_FALSE(LinkListTake(list, &key, 4, &out, sizeof out));
  EXPECT_EQ(out.key, 2);
  EXPECT_EQ(Keys(list), (std::vector<int32_t>{1, 3}));
  EXPECT_TRUE(LinkListTake(list, &key, 4, &out, sizeof out));
  EXPECT_EQ(out.key, 0);
  EXPECT_EQ(list.count, 2);
}

// The node keeps its place in the list, but its data and size become those of the new 16-byte
// block.
TEST_F(LinkListInts, ReplaceSwapsTheDataOfTheMatchingNode) {
  Fill({1, 2, 3});
  struct Wide {
    int32_t key;
    char text[12];
  } w{2, "replaced"};
  EXPECT_FALSE(LinkListReplace(list, &w, sizeof w, 4));
  Rec key{2, 0};
  auto* got = static_cast<Wide*>(LinkListFind(list, &key, 4));
  ASSERT_NE(got, nullptr);
  EXPECT_STREQ(got->text, "replaced");
  EXPECT_EQ(list.cursor->size, static_cast<int32_t>(sizeof w));

  w.key = 5;
  // A key that no node holds returns true and leaves the list alone.
  EXPECT_TRUE(LinkListReplace(list, &w, sizeof w, 4));
  EXPECT_EQ(Keys(list), (std::vector<int32_t>{1, 2, 3}));
}

TEST_F(LinkListInts, InsertFromCursorGoesOnFromTheCursor) {
  // A null cursor appends.
  Rec r{5, 0};
  // Key length 0 is passed here, but the cursor is null, so the record is appended without
  // comparing.
  ASSERT_FALSE(LinkListInsertFromCursor(list, &r, sizeof r, 0, 0));
  // A rising run continues where the last insert ended.
  for (int32_t k : {6, 8, 9}) {
    r.key = k;
    ASSERT_FALSE(LinkListInsertFromCursor(list, &r, sizeof r, 4, 0));
    EXPECT_EQ(CursorKey(list), k);
  }
  EXPECT_EQ(Keys(list), (std::vector<int32_t>{5, 6, 8, 9}));

  // The search starts at the cursor, not at the first node: with the cursor on 9, a 7 goes
  // straight before it; from the first node it walks to its sorted place.
  LinkListLast(list);
  r.key = 7;
  ASSERT_FALSE(LinkListInsertFromCursor(list, &r, sizeof r, 4, 0));
  EXPECT_EQ(Keys(list), (std::vector<int32_t>{5, 6, 8, 7, 9}));
  LinkListClear(list);
  Fill({5, 6, 8, 9});
  LinkListFirst(list);
  ASSERT_FALSE(LinkListInsertFromCursor(list, &r, sizeof r, 4, 0));
  EXPECT_EQ(Keys(list), (std::vector<int32_t>{5, 6, 7, 8, 9}));

  // Key length 0 compares the whole block: same key, other tag is not a duplicate.
  list.compareMode = LINKLIST_COMPARE_BYTES;
  LinkListClear(list);
  Rec a{1, 1}, b{1, 2};
  EXPECT_FALSE(LinkListInsertFromCursor(list, &a, sizeof a, 0, 1));
  LinkListFirst(list);
  EXPECT_FALSE(LinkListInsertFromCursor(list, &b, sizeof b, 0, 1));
  EXPECT_EQ(list.count, 2);
  LinkListFirst(list);
  EXPECT_FALSE(LinkListInsertFromCursor(list, &a, sizeof a, 0, 1));
  EXPECT_EQ(list.count, 2);
}

TEST_F(LinkListInts, OutOfMemoryLeavesTheListUnchangedAndIsReported) {
  Fill({1, 3});
  test::EventCapture events;
  test::FailingAllocations faults;
  // FailAfter(0) makes the node allocation fail. FailAfter(1) lets the node through and fails its
  // data block. Either way, both inserts return true and leave the list as it was.
  for (uint64_t succeed : {0, 1}) {  // the node fails; the node succeeds and its block fails
    events.Clear();
    faults.FailAfter(succeed);
    EXPECT_TRUE(Add(list, 2));
    Rec r{4, 0};
    faults.FailAfter(succeed);
    EXPECT_TRUE(LinkListAppend(list, &r, sizeof r));
    EXPECT_EQ(Keys(list), (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(list.count, 2);
    auto ev = events.Events();
    // One event per failed operation, two per round, each with flags 2 and the same text.
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].flags, 2);
    EXPECT_EQ(ev[0].text, "Memory Allocation (malloc) returned null.");
  }

  // A replacement that cannot be copied keeps the old data.
  faults.FailAll();
  Rec r{3, 77};
  EXPECT_TRUE(LinkListReplace(list, &r, sizeof r, 4));
  EXPECT_EQ(Tags(list), (std::vector<int32_t>{0, 0}));
}

// The Tagged forms record the calling file and line in list.lastFile and list.lastLine; each call
// overwrites the previous record.
TEST_F(LinkListInts, TaggedFormsRecordTheCaller) {
  Rec r{1, 0};
  EXPECT_FALSE(LinkListAppendTagged(list, &r, sizeof r, {"jobs/Queue.cpp", 17}));
  EXPECT_STREQ(list.lastFile, "jobs/Queue.cpp");
  EXPECT_EQ(list.lastLine, 17);
  r.key = 2;
  EXPECT_FALSE(LinkListInsertSortedTagged(list, &r, sizeof r, 4, 0, {"a.cpp", 1}));
  r.key = 3;
  EXPECT_FALSE(LinkListInsertFromCursorTagged(list, &r, sizeof r, 4, 0, {"b.cpp", 2}));
  EXPECT_FALSE(LinkListReplaceTagged(list, &r, sizeof r, 4, {"c.cpp", 3}));
  Rec out;
  EXPECT_FALSE(LinkListTakeTagged(list, &r, 4, &out, sizeof out, {"d.cpp", 4}));
  EXPECT_TRUE(LinkListRemoveTagged(list, &r, 4, {"e.cpp", 5}));
  EXPECT_STREQ(list.lastFile, "e.cpp");
  EXPECT_TRUE(LinkListRemoveLastTagged(list, {"f.cpp", 6}));
  EXPECT_TRUE(LinkListRemoveFirstTagged(list, {"g.cpp", 7}));
  EXPECT_STREQ(list.lastFile, "g.cpp");
  EXPECT_EQ(list.lastLine, 7);
  EXPECT_EQ(list.count, 0);

  std::string longName(400, 'n');
  EXPECT_FALSE(LinkListAppendTagged(list, &r, sizeof r, {longName.c_str(), 9}));
  // A name longer than the buffer is cut to fit, leaving room for the terminator.
  EXPECT_EQ(std::strlen(list.lastFile), sizeof list.lastFile - 1);

  // Without a place given, the caller's own.
  const int line = __LINE__ + 1;
  LinkListRemoveFirstTagged(list);
  EXPECT_STREQ(list.lastFile, __FILE__);
  EXPECT_EQ(list.lastLine, line);
}

// With heaps and heapIndex set, nodes and blocks come from PrivateHeap. The tracked allocator sees
// no request for 1000 inserts, all of which fit in heap 0.
TEST(LinkListPrivateHeaps, BlocksComeFromPrivateHeapsThatClearDrops) {
  PrivateHeap* heaps[4] = {};
  int32_t index = 0;
  LinkList list;
  list.compareMode = LINKLIST_COMPARE_INT32;
  list.heaps = heaps;
  list.heapIndex = &index;

  test::FailingAllocations faults;
  faults.FailAll();  // the tracked heap is not used at all
  for (int32_t k = 0; k < 1000; ++k) ASSERT_FALSE(Add(list, 999 - k));
  EXPECT_EQ(faults.Requests(), 0u);
  ASSERT_NE(heaps[0], nullptr);
  EXPECT_EQ(heaps[1], nullptr);
  EXPECT_EQ(Keys(list).front(), 0);
  EXPECT_EQ(list.count, 1000);

  // Removing a node gives nothing back; a block larger than what is left goes to a fresh heap.
  LinkListRemoveFirst(list);
  // Removing a node gives no space back to the heap. A block of 60% of a heap still fits in heap
  // 0, but a second one does not, so it moves to heap 1 and index becomes 1.
  size_t big = kPrivateHeapBytes * 6 / 10;
  auto block = std::make_unique<char[]>(big);
  std::memset(block.get(), 0x7f, 4);
  ASSERT_FALSE(LinkListAppend(list, block.get(), static_cast<int32_t>(big)));
  EXPECT_EQ(index, 0);
  ASSERT_FALSE(LinkListAppend(list, block.get(), static_cast<int32_t>(big)));
  EXPECT_EQ(index, 1);
  ASSERT_NE(heaps[1], nullptr);
  // make_unique zero-fills the block beyond its first 4 bytes, so a 0 at the end shows the whole
  // block was copied.
  EXPECT_EQ(static_cast<unsigned char*>(list.last->data)[big - 1], 0);

  // Clear releases every private heap and sets the index back to 0.
  LinkListClear(list);
  EXPECT_EQ(heaps[0], nullptr);
  EXPECT_EQ(heaps[1], nullptr);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.first, nullptr);

  // Usable again after the clear.
  ASSERT_FALSE(Add(list, 5));
  EXPECT_NE(heaps[0], nullptr);
}

// Without a heap index the list keeps to the newest heap: a heap it moved on to is used until
// it is full in turn, never replaced by another fresh one (which would leak it).
TEST(LinkListPrivateHeaps, WithoutAnIndexTheNewestHeapStaysInUse) {
  PrivateHeap* heaps[4] = {};
  LinkList list;
  list.heaps = heaps;
  // Each block takes 40% of a heap. Two fit in heap 0 and the third starts heap 1. The fourth
  // still fits in heap 1, and the fifth starts heap 2.
  size_t big = kPrivateHeapBytes * 4 / 10;
  auto block = std::make_unique<char[]>(big);
  std::memset(block.get(), 0x5a, big);
  ASSERT_FALSE(LinkListAppend(list, block.get(), static_cast<int32_t>(big)));
  ASSERT_FALSE(LinkListAppend(list, block.get(), static_cast<int32_t>(big)));
  EXPECT_EQ(heaps[1], nullptr);
  ASSERT_FALSE(LinkListAppend(list, block.get(), static_cast<int32_t>(big)));  // heap 0 is full
  PrivateHeap* second = heaps[1];
  ASSERT_NE(second, nullptr);
  ASSERT_FALSE(LinkListAppend(list, block.get(), static_cast<int32_t>(big)));
  EXPECT_EQ(heaps[1], second);
  EXPECT_EQ(heaps[2], nullptr);
  ASSERT_FALSE(LinkListAppend(list, block.get(), static_cast<int32_t>(big)));  // heap 1 is full
  EXPECT_EQ(heaps[1], second);
  EXPECT_NE(heaps[2], nullptr);
  EXPECT_EQ(list.count, 5);
  for (LinkListNode* node = list.first; node; node = node->next) {
    EXPECT_EQ(static_cast<unsigned char*>(node->data)[big - 1], 0x5a);
  }
  LinkListClear(list);
  EXPECT_EQ(heaps[0], nullptr);
  EXPECT_EQ(heaps[2], nullptr);
}

// A block one byte larger than a whole heap moves to a fresh heap once, then fails. The index ends
// at 1 and the list stays empty.
TEST(LinkListPrivateHeaps, ABlockNoHeapCanHoldFailsAfterOneRetry) {
  PrivateHeap* heaps[4] = {};
  int32_t index = 0;
  LinkList list;
  list.heaps = heaps;
  list.heapIndex = &index;
  size_t huge = kPrivateHeapBytes + 1;
  std::unique_ptr<char[]> block(new char[huge]);  // never read: the allocation fails first
  EXPECT_TRUE(LinkListAppend(list, block.get(), static_cast<int32_t>(huge)));
  EXPECT_EQ(index, 1);
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.first, nullptr);
}

TEST(LinkListLocking, TheLockIsReentrantAndGuardsConcurrentInserts) {
  LinkList list;
  list.compareMode = LINKLIST_COMPARE_INT32;
  // Each list operation takes the lock itself. Calling Add and Take while already holding it on
  // the same thread must not deadlock.
  LinkListLock(list);
  Add(list, 1);  // the operation takes the lock again on the same thread
  Rec out;
  Rec key{1, 0};
  EXPECT_FALSE(LinkListTake(list, &key, 4, &out, sizeof out));
  LinkListUnlock(list);

  std::vector<std::thread> threads;
  for (int32_t t = 0; t < 4; ++t) {
    threads.emplace_back([&list, t] {
      // Four threads insert 500 keys each with unique 0, so repeats are kept and all 2000 nodes
      // must arrive in order. For example, t=1, i=1 gives (7919 + 31) % 2000 = 1950.
      for (int32_t i = 0; i < 500; ++i) Add(list, (i * 7919 + t * 31) % 2000, t);
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(list.count, 2000);
  std::vector<int32_t> keys = Keys(list);
  ASSERT_EQ(keys.size(), 2000u);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
}

TEST(JobQueue, KeysAreKeptLowestFirst) {
  // JobQueueKeys is a shared list, so it is cleared before and after the test.
  LinkList& queue = JobQueueKeys();
  LinkListClear(queue);
  for (auto [priority, ident, type] : {std::tuple{5, 12, 4}, {1, 300, 6}, {5, 2, 5}}) {
    std::string key = MakeJobQueueKey(priority, ident, type);
    // Each key is three 9-digit zero-padded fields: priority, ident, type. Byte order is therefore
    // numeric order, lowest priority first and then lowest ident. The key length leaves out the
    // stored NUL.
    EXPECT_FALSE(LinkListInsertSortedTagged(queue, key.c_str(), static_cast<int32_t>(key.size() + 1),
                                            static_cast<int32_t>(key.size()), 1));
  }
  // The walk is made under the lock because the queue is shared, and walking moves its cursor.
  LinkListLock(queue);
  std::vector<std::string> keys;
  for (void* p = LinkListFirst(queue); p; p = LinkListNext(queue)) keys.emplace_back(static_cast<char*>(p));
  LinkListUnlock(queue);
  EXPECT_EQ(keys, (std::vector<std::string>{"000000001000000300000000006", "000000005000000002000000005",
                                            "000000005000000012000000004"}));
  LinkListClear(queue);
}

}  // namespace
}  // namespace mv
