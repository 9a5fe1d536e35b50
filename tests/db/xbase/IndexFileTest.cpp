// The index file on its own: inserts, removes and seeks against an ordered model, with keys that
// share long prefixes and differ in the bytes after them, and a node cache small enough that
// nodes are dropped, written and read back all the time.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "db/xbase/Errors.h"
#include "db/xbase/IndexFile.h"
#include "support/KilledChild.h"

namespace mv::xbase {
namespace {

constexpr int kWidth = 40;

class IndexFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("mv_indexfile_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    path_ = (folder_ / "keys.cdx").string();
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Creates the file with one tag of `width`-byte keys.
  void CreateOneTag(IndexFile& index, const char* name, size_t width) {
    TagSpec tag;
    tag.name = name;
    tag.expression = name;
    tag.key_length = static_cast<int>(width);
    ASSERT_EQ(index.Create(path_, {tag}), kDone);
  }

  std::filesystem::path folder_;
  std::string path_;
};

using Model = std::set<std::pair<std::string, uint32_t>>;

// Keys of one width in three runs of bytes: a lead most keys share, eight bytes from a few
// patterns that tie often, and a tail that tells the tied ones apart. A narrower width cuts
// them: the keys then differ in fewer bytes than the eight after the shared ones, or not at all.
std::string MakeKey(std::mt19937& rng, size_t width) {
  static const char* leads[] = {"KKKKKKKKKKKK", "KKKKKKKKKKKK", "KKKKKKKKKKKK", "JJJJ", "LLLLLLLLLLLLLM"};
  static const char* middles[] = {"AAAAAAAA", "AAAAAAAB", "AAAABBBB", "ZZZZZZZZ"};
  std::string key = leads[rng() % 5];
  key += middles[rng() % 4];
  key += std::to_string(rng() % 300);
  key.resize(width, ' ');
  return key;
}

// The first model entry whose key starts at or after `prefix` (what Seek finds).
Model::const_iterator SeekModel(const Model& model, const std::string& prefix) {
  return model.lower_bound({prefix, 0});
}

// Seek by `prefix` and LowerBound by (key, recno) each find what the model finds.
void ExpectSeekAgrees(IndexFile& index, const Model& model, const std::string& prefix) {
  IndexFile::Cursor cursor;
  const int rc = index.Seek(0, prefix, cursor);
  const auto expected = SeekModel(model, prefix);
  ASSERT_EQ(rc, expected == model.end() ? kEof : kDone) << "'" << prefix << "'";
  if (expected == model.end()) return;
  ASSERT_EQ(cursor.key, expected->first) << "'" << prefix << "'";
  ASSERT_EQ(cursor.recno, expected->second) << "'" << prefix << "'";
}

void ExpectLowerBoundAgrees(IndexFile& index, const Model& model, const std::string& key, uint32_t recno) {
  IndexFile::Cursor cursor;
  const int rc = index.LowerBound(0, key, recno, cursor);
  const auto expected = model.lower_bound({key, recno});
  ASSERT_EQ(rc, expected == model.end() ? kEof : kDone) << "'" << key << "' " << recno;
  if (expected == model.end()) return;
  ASSERT_EQ(cursor.key, expected->first) << "'" << key << "' " << recno;
  ASSERT_EQ(cursor.recno, expected->second) << "'" << key << "' " << recno;
}

void ExpectSameWalk(IndexFile& index, const Model& model) {
  std::vector<IndexEntry> walked;
  ASSERT_EQ(index.Walk(0, walked), kDone);
  ASSERT_EQ(walked.size(), model.size());
  size_t i = 0;
  for (const auto& [key, recno] : model) {
    ASSERT_EQ(walked[i].key, key) << "entry " << i;
    ASSERT_EQ(walked[i].recno, recno) << "entry " << i;
    ++i;
  }
}

// Seeks by prefixes of every length that matters (inside the shared lead, inside and past
// the eight bytes after it, the whole key) and lower bounds by key and record number.
void ExpectSameSeeks(IndexFile& index, const Model& model, std::mt19937& rng, size_t width) {
  const size_t lengths[] = {1, 4, 12, 14, 20, 22, width, width + 2};
  for (int probe = 0; probe < 300; ++probe) {
    std::string key = MakeKey(rng, width + 2);
    if (!model.empty() && rng() % 2) {
      auto it = model.begin();
      std::advance(it, static_cast<long>(rng() % model.size()));
      key = it->first;
    }
    for (size_t length : lengths) {
      if (length > width + 2) continue;
      ASSERT_NO_FATAL_FAILURE(ExpectSeekAgrees(index, model, key.substr(0, length)));
    }
    key.resize(width);
    ASSERT_NO_FATAL_FAILURE(ExpectLowerBoundAgrees(index, model, key, static_cast<uint32_t>(rng() % 4000)));
  }
}

TEST_F(IndexFileTest, SeeksAgreeWithAnOrderedModelThroughInsertsRemovesAndEvictions) {
  const size_t previous = SetIndexNodeCacheLimit(16);
  for (const size_t width : {size_t{kWidth}, size_t{14}, size_t{10}}) {
    SCOPED_TRACE("width " + std::to_string(width));
    IndexFile index;
    ASSERT_NO_FATAL_FAILURE(CreateOneTag(index, "WIDE", width));
    std::mt19937 rng(11);
    Model model;
    uint32_t next_recno = 1;
    for (int round = 0; round < 8; ++round) {
      for (int i = 0; i < 500; ++i) {
        if (!model.empty() && rng() % 3 == 0) {
          auto it = model.begin();
          std::advance(it, static_cast<long>(rng() % model.size()));
          ASSERT_EQ(index.Remove(0, it->first, it->second), kDone);
          model.erase(it);
        } else {
          const std::string key = MakeKey(rng, width);
          ASSERT_EQ(index.Insert(0, key, next_recno), kDone);
          model.insert({key, next_recno++});
        }
      }
      ExpectSameSeeks(index, model, rng, width);
    }
    ExpectSameWalk(index, model);
    ASSERT_EQ(index.EndChange(), kDone);
    index.Close();

    // What was written reads back the same, and the searches over nodes read from the file
    // agree too.
    ASSERT_EQ(index.Open(path_, false), kDone);
    ExpectSameWalk(index, model);
    ExpectSameSeeks(index, model, rng, width);
  }
  SetIndexNodeCacheLimit(previous);
}

// n in `width` digits, 0s before it.
std::string ZeroPadded(uint32_t n, size_t width) {
  std::string key = std::to_string(n);
  key.insert(0, width - key.size(), '0');
  return key;
}

// Every seek and lower bound over a sample of keys (entries of the model, keys between them,
// keys past both ends) agrees with the model.
void ExpectSameLookups(IndexFile& index, const Model& model, const std::vector<std::string>& probes) {
  for (const std::string& key : probes) {
    ASSERT_NO_FATAL_FAILURE(ExpectSeekAgrees(index, model, key));
    ASSERT_NO_FATAL_FAILURE(ExpectLowerBoundAgrees(index, model, key, 7));
  }
}

// Thousands of leaves: keys appended in order with seeks between them, then keys in random order
// through the middle (leaves and their fences split everywhere), then every entry removed in
// random order (leaves emptied and dropped) down to an empty tag that takes keys again. The
// lookups after each step go from the top of the tag to its leaves in two searches once the
// tag has been searched, so each change of the leaf level must keep that path right.
TEST_F(IndexFileTest, LookupsStayRightWhileTheLeafLevelGrowsSplitsAndEmpties) {
  constexpr size_t kNarrow = 12;
  IndexFile index;
  ASSERT_NO_FATAL_FAILURE(CreateOneTag(index, "NARROW", kNarrow));
  auto key_of = [](uint32_t n) { return ZeroPadded(n, kNarrow); };
  std::mt19937 rng(5);
  Model model;
  std::vector<std::string> probes;
  auto sample = [&]() {
    probes.clear();
    for (int i = 0; i < 200; ++i) probes.push_back(key_of(static_cast<uint32_t>(rng() % 70000)));
    probes.push_back(key_of(0));
    probes.push_back(std::string(kNarrow, '9'));
    return probes;
  };
  uint32_t recno = 1;
  for (uint32_t n = 2; n < 60000; n += 2, ++recno) {  // ascending, even numbers
    ASSERT_EQ(index.Insert(0, key_of(n), recno), kDone);
    model.insert({key_of(n), recno});
    if (n % 4000 == 0) {
      ASSERT_NO_FATAL_FAILURE(ExpectSameLookups(index, model, sample()));
    }
  }
  for (int i = 0; i < 20000; ++i, ++recno) {  // anywhere, odd numbers and repeated keys
    const std::string key = key_of(static_cast<uint32_t>(rng() % 65000) | (i % 3 ? 1u : 0u));
    ASSERT_EQ(index.Insert(0, key, recno), kDone);
    model.insert({key, recno});
    if (i % 2500 == 0) {
      ASSERT_NO_FATAL_FAILURE(ExpectSameLookups(index, model, sample()));
    }
  }
  ASSERT_NO_FATAL_FAILURE(ExpectSameWalk(index, model));
  std::vector<std::pair<std::string, uint32_t>> order(model.begin(), model.end());
  std::shuffle(order.begin(), order.end(), rng);
  for (size_t i = 0; i < order.size(); ++i) {
    ASSERT_EQ(index.Remove(0, order[i].first, order[i].second), kDone);
    model.erase(order[i]);
    if (i % 5000 == 0 || model.size() < 3) {
      ASSERT_NO_FATAL_FAILURE(ExpectSameLookups(index, model, sample()));
    }
  }
  IndexFile::Cursor cursor;
  EXPECT_EQ(index.Seek(0, key_of(5), cursor), kEof);
  for (uint32_t n : {30u, 10u, 20u}) {
    ASSERT_EQ(index.Insert(0, key_of(n), n), kDone);
    model.insert({key_of(n), n});
  }
  ASSERT_NO_FATAL_FAILURE(ExpectSameLookups(index, model, sample()));
  ASSERT_NO_FATAL_FAILURE(ExpectSameWalk(index, model));
}

// Closes the file and opens it again read-only: the nodes read back from it give what `check`
// expects and every entry of the model in order.
template <typename Check>
void ExpectSameAfterReopen(IndexFile& index, const std::string& path, const Model& model, Check check) {
  index.Close();
  ASSERT_EQ(index.Open(path, false), kDone);
  ASSERT_NO_FATAL_FAILURE(check());
  ASSERT_NO_FATAL_FAILURE(ExpectSameWalk(index, model));
}

// Every entry in order, forwards by Next and backwards by Prev, as the cursor gives it.
void ExpectSameSteps(IndexFile& index, const Model& model) {
  IndexFile::Cursor cursor;
  int rc = index.First(0, cursor);
  for (const auto& [key, recno] : model) {
    ASSERT_EQ(rc, kDone);
    ASSERT_EQ(cursor.key, key);
    ASSERT_EQ(cursor.recno, recno);
    rc = index.Next(0, cursor);
  }
  ASSERT_EQ(rc, kEof);
  rc = index.Last(0, cursor);
  for (auto it = model.rbegin(); it != model.rend(); ++it) {
    ASSERT_EQ(rc, kDone);
    ASSERT_EQ(cursor.key, it->first);
    ASSERT_EQ(cursor.recno, it->second);
    rc = index.Prev(0, cursor);
  }
  ASSERT_EQ(rc, kBof);
}

// Keys laid out by a shape: 'K' a byte every key holds alike, 'v' one that differs from key to
// key. Short keys that differ in few places (as the 8-byte keys of a numeric tag do) let a
// search over a leaf's numbers give the entry's key and record number without reading the
// entry, and must give them whole (the record numbers use all four bytes); keys made of fields
// with bytes alike between them (blanks in padded fields) have their numbers taken from the
// places that differ, and a searched key that differs from every entry at a place they hold
// alike, below or above them, must still find its place. The node cache is tiny, so that leaves
// are dropped, read back and searched again between changes, and the seeks run both over
// leaves being changed and over leaves as written.
TEST_F(IndexFileTest, KeysComeBackWholeAndInOrderWhateverPlacesTheyDifferIn) {
  const size_t previous = SetIndexNodeCacheLimit(8);
  const char* shapes[] = {"KKKKKv", "KKKKvv", "KKKvvv", "KKvvvv", "Kvvvvv",  // short, ending in what differs
                          "KvKKvK", "vKKKKv", "KKvKKKvvKKKKvKKK",              // differing places apart
                          "KvKvKvKvKvKvKvKvKvKvKK"};                         // more than eight of them
  for (const char* shape : shapes) {
    SCOPED_TRACE(std::string("shape ") + shape);
    const size_t width = std::strlen(shape);
    std::filesystem::remove(path_);
    IndexFile index;
    ASSERT_NO_FATAL_FAILURE(CreateOneTag(index, "SHAPED", width));
    std::mt19937 rng(static_cast<unsigned>(17 + width));
    const char bytes[] = {'\0', '\x01', ' ', 'A', 'B', '\x7F', '\x80', '\xFF'};
    auto make_key = [&]() {
      std::string key;
      for (size_t p = 0; p < width; ++p) key += shape[p] == 'K' ? 'K' : bytes[rng() % sizeof bytes];
      return key;
    };
    auto make_recno = [&]() {
      const uint32_t bases[] = {1u, 0x00FFFF00u, 0x7FFFFF00u, 0xFFFFF000u};
      return bases[rng() % 4] + static_cast<uint32_t>(rng() % 0xF00);
    };
    auto alter = [&](std::string& key) {  // a byte no key held so far at a place all held alike
      const size_t p = rng() % width;
      if (shape[p] == 'K') key[p] = rng() % 2 ? 'J' : 'L';
    };
    Model model;
    // From the third round on some keys break what the keys held alike until then, so that
    // nodes searched before must not keep numbers taken over the old places.
    auto insert_some = [&](int count, bool altered) {
      for (int i = 0; i < count; ++i) {
        std::string key = make_key();
        if (altered && rng() % 8 == 0) alter(key);
        const uint32_t recno = make_recno();
        if (!model.insert({key, recno}).second) continue;
        ASSERT_EQ(index.Insert(0, key, recno), kDone);
      }
    };
    auto check = [&]() {
      for (int probe = 0; probe < 200; ++probe) {
        std::string key = make_key();
        if (rng() % 2) {
          auto it = model.begin();
          std::advance(it, static_cast<long>(rng() % model.size()));
          key = it->first;
        }
        if (rng() % 3 == 0) alter(key);  // (no entry may hold it yet)
        ASSERT_NO_FATAL_FAILURE(ExpectSeekAgrees(index, model, key));
        ASSERT_NO_FATAL_FAILURE(ExpectSeekAgrees(index, model, key.substr(0, width - 1)));
        ASSERT_NO_FATAL_FAILURE(ExpectLowerBoundAgrees(index, model, key, make_recno()));
      }
      ASSERT_NO_FATAL_FAILURE(ExpectSameSteps(index, model));
    };
    for (int round = 0; round < 4; ++round) {
      ASSERT_NO_FATAL_FAILURE(insert_some(600, round >= 2));
      ASSERT_NO_FATAL_FAILURE(check());  // leaves being changed
      ASSERT_EQ(index.EndChange(), kDone);
      ASSERT_NO_FATAL_FAILURE(check());  // leaves as written
    }
    ASSERT_NO_FATAL_FAILURE(ExpectSameAfterReopen(index, path_, model, check));
  }
  SetIndexNodeCacheLimit(previous);
}

// Thousands of leaves whose greatest keys tie on the numbers their fence blocks search by: the
// keys share a long lead, then differ in a few places taking few values each (a group, a zone
// of eight bytes from three patterns that differ at its ends, the first bytes of a run of
// letters), so that the eight places a block's numbers take end inside the run of letters and
// neighbouring fences share their numbers by the dozen. The bytes after those places (the
// rest of the letters, a tail of digits) tell them apart, and repeated keys tie all the way to
// the record number. Seeks stop at every length around these places. Keys go in and out in
// random order (fences set, inserted, split and erased), with a node cache small enough that
// leaves are dropped and read back, and the lookups after a reopen go through a map built from
// the file.
TEST_F(IndexFileTest, FencesThatTieOnTheirSearchNumbersAreToldApartByTheBytesAfter) {
  constexpr size_t kLead = 8, kZone = 8, kLetters = 8, kTail = 4;
  constexpr size_t kTied = kLead + 1 + kZone + kLetters + kTail + 1;  // a blank at the end
  const size_t previous = SetIndexNodeCacheLimit(32);
  IndexFile index;
  ASSERT_NO_FATAL_FAILURE(CreateOneTag(index, "TIED", kTied));
  std::mt19937 rng(23);
  auto make_key = [&]() {
    static const char* zones[] = {"AAAAAAAA", "AAAAAAAB", "BAAAAAAB"};
    std::string key(kLead, 'L');
    key += static_cast<char>('P' + rng() % 2);
    key += zones[rng() % 3];
    for (size_t i = 0; i < kLetters; ++i) key += static_cast<char>('a' + rng() % 2);
    const std::string tail = std::to_string(rng() % 100);
    key.append(kTail - tail.size(), '0');
    key += tail;
    key += ' ';
    return key;
  };
  Model model;
  uint32_t recno = 1;
  std::vector<std::string> keys;
  auto insert = [&](const std::string& key) {
    ASSERT_EQ(index.Insert(0, key, recno), kDone);
    model.insert({key, recno++});
  };
  auto check = [&]() {
    const size_t lengths[] = {kLead + 1, kLead + 1 + kZone, kLead + 1 + kZone + 3, kLead + 1 + kZone + 5,
                              kLead + 1 + kZone + 6, kTied - kTail - 1, kTied - 2, kTied - 1, kTied};
    for (int probe = 0; probe < 150; ++probe) {
      std::string key = make_key();
      if (rng() % 2) {
        auto it = model.begin();
        std::advance(it, static_cast<long>(rng() % model.size()));
        key = it->first;
      }
      for (size_t length : lengths) ASSERT_NO_FATAL_FAILURE(ExpectSeekAgrees(index, model, key.substr(0, length)));
      ASSERT_NO_FATAL_FAILURE(ExpectLowerBoundAgrees(index, model, key, recno / 2));
    }
  };
  for (int round = 0; round < 4; ++round) {
    for (int i = 0; i < 15000; ++i) {
      std::string key = make_key();
      if (!keys.empty() && rng() % 10 == 0) key = keys[rng() % keys.size()];  // repeated keys
      keys.push_back(key);
      ASSERT_NO_FATAL_FAILURE(insert(key));
    }
    ASSERT_NO_FATAL_FAILURE(check());
  }
  std::vector<std::pair<std::string, uint32_t>> order(model.begin(), model.end());
  std::shuffle(order.begin(), order.end(), rng);
  for (size_t i = 0; i < order.size() / 3; ++i) {
    ASSERT_EQ(index.Remove(0, order[i].first, order[i].second), kDone);
    model.erase(order[i]);
  }
  ASSERT_NO_FATAL_FAILURE(check());
  ASSERT_EQ(index.EndChange(), kDone);
  ASSERT_NO_FATAL_FAILURE(ExpectSameAfterReopen(index, path_, model, check));
  SetIndexNodeCacheLimit(previous);
}

// Whether a key is there, for keys past the greatest entry (answered from the leaf map alone)
// and at or below it, as the greatest entry moves up with appends, down when it is removed, and
// after a change that failed dropped the map.
TEST_F(IndexFileTest, ContainsFollowsTheGreatestEntryAsItMovesUpAndDown) {
  constexpr size_t kNarrow = 10;
  IndexFile index;
  ASSERT_NO_FATAL_FAILURE(CreateOneTag(index, "UP", kNarrow));
  auto key_of = [](uint32_t n) { return ZeroPadded(n, kNarrow); };
  auto contains = [&](uint32_t n) {
    bool found = true;
    EXPECT_EQ(index.Contains(0, key_of(n), found), kDone) << n;
    return found;
  };
  for (uint32_t n = 10; n <= 30000; n += 10) {
    ASSERT_EQ(index.Insert(0, key_of(n), n), kDone);
    if (n % 3000 == 0) {
      ASSERT_TRUE(contains(n));
      ASSERT_TRUE(contains(n - 10));
      ASSERT_FALSE(contains(n + 10));
      ASSERT_FALSE(contains(n - 5));
    }
  }
  // The greatest entries go (their leaf empties): the ones below them become the greatest.
  for (uint32_t n = 30000; n > 29000; n -= 10) {
    ASSERT_EQ(index.Remove(0, key_of(n), n), kDone);
    ASSERT_FALSE(contains(n));
    ASSERT_TRUE(contains(n - 10));
  }
  ASSERT_EQ(index.Insert(0, key_of(29500), 1), kDone);
  EXPECT_TRUE(contains(29500));
  EXPECT_FALSE(contains(29490));
  EXPECT_TRUE(contains(29000));
  // Writes that fail part way through an insert drop the map; the answers stay those of the
  // nodes in memory, the map built again from them.
  const size_t previous = SetIndexNodeCacheLimit(8);
  uint32_t failed_at = 0;
  {
    WriteFailure failure(1, ".cdx");
    for (uint32_t n = 40000; n < 100000 && failed_at == 0; n += 10)
      if (index.Insert(0, key_of(n), n) != kDone) failed_at = n;
  }
  SetIndexNodeCacheLimit(previous);
  ASSERT_NE(failed_at, 0u);
  EXPECT_TRUE(index.failed());
  EXPECT_TRUE(contains(29500));
  EXPECT_TRUE(contains(failed_at - 10));
  EXPECT_FALSE(contains(failed_at + 10));
  EXPECT_FALSE(contains(failed_at - 5));
}

TEST_F(IndexFileTest, AKeyOfAnotherLengthIsRefusedAndLeavesTheIndexUsable) {
  IndexFile index;
  ASSERT_NO_FATAL_FAILURE(CreateOneTag(index, "WIDE", kWidth));
  const std::string key = std::string("ABC").append(kWidth - 3, ' ');
  ASSERT_EQ(index.Insert(0, key, 1), kDone);
  EXPECT_EQ(index.Insert(0, "ABD", 2), kErrIndex);
  EXPECT_EQ(index.Insert(0, key + " ", 3), kErrIndex);
  EXPECT_FALSE(index.failed());
  EXPECT_EQ(index.EndChange(), kDone);
  std::vector<IndexEntry> walked;
  ASSERT_EQ(index.Walk(0, walked), kDone);
  ASSERT_EQ(walked.size(), 1u);
  EXPECT_EQ(walked[0].key, key);
}

TEST_F(IndexFileTest, ALeafOfLowRecordNumbersTakesAFarHigherOneWhateverNodesItNeeds) {
  // A leaf's items are as wide as its greatest record number needs: a full leaf of record
  // numbers below 256 (two bytes an item) that takes one of a large table (four or five bytes)
  // no longer fits in two nodes. That is a key that sorts among the first records of a table
  // past 65,535 records, as the first row of a new strategy in a large results table.
  constexpr size_t kNarrow = 8;
  struct Case {
    uint32_t late;  // the record number of the late entries
    size_t cache;   // the node cache's limit (small: nodes dropped and read back meanwhile)
  };
  for (const Case& c : {Case{70000, 262144}, Case{20000000, 262144}, Case{0xFFFFFFF0u, 262144}, Case{70000, 8}}) {
    SCOPED_TRACE(c.late);
    SCOPED_TRACE(c.cache);
    struct CacheLimit {
      size_t previous;
      ~CacheLimit() { SetIndexNodeCacheLimit(previous); }
    } limit{SetIndexNodeCacheLimit(c.cache)};
    IndexFile index;
    ASSERT_NO_FATAL_FAILURE(CreateOneTag(index, "GROUP", kNarrow));
    const auto key_of = [](char group) { return std::string(1, group).append(kNarrow - 1, ' '); };
    Model model;
    const auto insert = [&](char group, uint32_t recno) {
      ASSERT_EQ(index.Insert(0, key_of(group), recno), kDone) << group << " " << recno;
      model.insert({key_of(group), recno});
    };
    // One group fills the first leaves in record order; a second one the levels after them.
    for (uint32_t r = 1; r <= 255; ++r) ASSERT_NO_FATAL_FAILURE(insert('M', r));
    for (uint32_t r = 256; r <= 4000; ++r) ASSERT_NO_FATAL_FAILURE(insert('P', r));
    ASSERT_NO_FATAL_FAILURE(ExpectSeekAgrees(index, model, "M"));  // the tag's leaf map is built
    // Late entries that sort before, among and after the first leaf's.
    ASSERT_NO_FATAL_FAILURE(insert('A', c.late));
    ASSERT_NO_FATAL_FAILURE(insert('A', c.late + 1));
    ASSERT_NO_FATAL_FAILURE(insert('M', c.late + 2));
    ASSERT_NO_FATAL_FAILURE(insert('N', c.late + 3));
    EXPECT_FALSE(index.failed());
    ASSERT_NO_FATAL_FAILURE(ExpectSameWalk(index, model));
    for (const char* prefix : {"A", "M", "N", "P", "Z"})
      ASSERT_NO_FATAL_FAILURE(ExpectSeekAgrees(index, model, prefix));
    for (uint32_t r : {1u, 120u, 200u, 255u, c.late + 2})
      ASSERT_NO_FATAL_FAILURE(ExpectLowerBoundAgrees(index, model, key_of('M'), r));
    ASSERT_EQ(index.EndChange(), kDone);
    // Every node as written decodes: the file opens and walks the same.
    index.Close();
    ASSERT_EQ(index.Open(path_, true), kDone);
    ASSERT_NO_FATAL_FAILURE(ExpectSameWalk(index, model));
    index.Close();
  }
}

// A file size limit stands in for a full disk while a change ends: the nodes that go past the
// file's end cannot be written (in runs of neighbours as in single nodes), so the change fails
// and the index stays marked, and the next open refuses it (the table rebuilds it), even once
// there is room again.
TEST_F(IndexFileTest, AChangeWhoseNodesCannotAllBeWrittenLeavesTheIndexMarked) {
  const int status = mv::test::RunInForkedChild([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    IndexFile index;
    TagSpec tag;
    tag.name = "KEYS";
    tag.expression = "KEYS";
    tag.key_length = 10;
    if (index.Create(path_, {tag}) != kDone) return 2;
    uint32_t recno = 1;
    for (uint32_t n = 0; n < 50; ++n)
      if (index.Insert(0, ZeroPadded(n * 1000, 10), recno++) != kDone) return 3;
    if (index.EndChange() != kDone) return 4;
    const rlim_t size = static_cast<rlim_t>(std::filesystem::file_size(path_));
    rlimit limit{size, RLIM_INFINITY};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 5;
    std::mt19937 rng(5);
    for (int i = 0; i < 3000; ++i)
      if (index.Insert(0, ZeroPadded(rng() % 50000, 10), recno++) != kDone) return 6;
    if (index.EndChange() == kDone) return 7;
    limit.rlim_cur = RLIM_INFINITY;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 8;
    if (index.EndChange() == kDone) return 9;
    index.Close();
    return index.Open(path_, false) == kDone ? 10 : 0;
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace mv::xbase
