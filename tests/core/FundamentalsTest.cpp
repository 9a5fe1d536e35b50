/*
 * Tests for fundamental-data files and the name caches. A file at <dir>fund/<n>.fdm holds a
 * 100-byte header, then 16-byte records: date, ident and value, least significant byte first. The
 * tests write expected bytes by hand, load files into per-ident lists that come back sorted by
 * date, and check the case-insensitive maps between idents and names. The fixture seeds idents 5
 * and 12 before each test, then frees the loaded series and clears the names after it, so no cache
 * state carries over.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/Fundamentals.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

// Bytes of a file written by hand, independently of the encoder.
std::string RecordBytes(int32_t date, int32_t ident, double value) {
  // Bytes 0–3 hold the date, 4–7 the ident and 8–15 the IEEE bits of the value.
  std::string bytes(16, '\0');
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put32(0, static_cast<uint32_t>(date));
  put32(4, static_cast<uint32_t>(ident));
  uint64_t bits;
  // memcpy reads the double's bit pattern without breaking aliasing rules.
  std::memcpy(&bits, &value, 8);
  for (int i = 0; i < 8; ++i) bytes[8 + i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
  return bytes;
}

void WriteRaw(const std::string& path, const std::string& body) {
  fs::create_directories(fs::path(path).parent_path());
  // The reader ignores the header's contents. A 100-space header matches what WriteFundamentalFile
  // produces.
  std::ofstream(path, std::ios::binary) << std::string(100, ' ') << body;
}

// Returns the (date, value) pairs of one ident's list in list order, or nothing when the ident has
// no list.
std::vector<std::pair<int32_t, double>> ListOf(FundamentalSeries& series, int32_t ident) {
  std::vector<std::pair<int32_t, double>> out;
  LinkList* list = FindFundamentalList(series, ident);
  if (!list) return out;
  for (void* p = LinkListFirst(*list); p; p = LinkListNext(*list)) {
    const auto* v = static_cast<const FundamentalValue*>(p);
    out.emplace_back(v->date, v->value);
  }
  return out;
}

class FundamentalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearFundamentalNames();
    CacheFundamentalName(5, "Beta");
    CacheFundamentalName(12, "EPS");
  }
  void TearDown() override {
    FreeHashTableOfLists(series);
    ClearFundamentalNames();
  }
  test::TempDir dir;
  FundamentalSeries series;
};

TEST_F(FundamentalsTest, FileLayoutIsHeaderThenSixteenByteRecords) {
  const std::string path = FundamentalFilePath(dir.str(), 77);
  EXPECT_EQ(path, dir.str() + "fund/77.fdm");
  // The second record uses kCurrentFundamentalDate rather than a calendar date, to show it is
  // stored like any other date.
  const FundamentalRecord records[] = {{20240105, 5, 1.25}, {kCurrentFundamentalDate, 12, -3.5}};
  ASSERT_EQ(WriteFundamentalFile(path, records, 2), 0);

  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, std::string(100, ' ') + RecordBytes(20240105, 5, 1.25) +
                       RecordBytes(kCurrentFundamentalDate, 12, -3.5));
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "fund"), fs::directory_iterator()), 1);

  // Writing no records removes the file rather than leave a bare header.
  ASSERT_EQ(WriteFundamentalFile(path, records, 0), 0);
  EXPECT_FALSE(fs::exists(path));
  // Deleting a file that is already gone still reports success.
  EXPECT_EQ(WriteFundamentalFile(path, records, 0), 0);
}

TEST_F(FundamentalsTest, ReadsWholeRecordsAndIgnoresAShortTail) {
  const std::string path = FundamentalFilePath(dir.str(), 1);
  // A file holding only the header yields no records, and loading it succeeds with an empty
  // series.
  WriteRaw(path, "");
  EXPECT_TRUE(ReadFundamentalRecords(path).empty());
  EXPECT_EQ(LoadFundamentalFile(series, dir.str(), 1), 0);
  EXPECT_EQ(series.count, 0);

  WriteRaw(path, RecordBytes(20200101, 5, 1) + RecordBytes(20200102, 5, 2) + RecordBytes(20200103, 12, 3) +
                     std::string(5, 'x'));
  EXPECT_EQ(ReadFundamentalRecords(path).size(), 3u);
  // Shorter than the header: nothing.
  std::ofstream(path, std::ios::binary) << std::string(40, ' ');
  EXPECT_TRUE(ReadFundamentalRecords(path).empty());
}

TEST_F(FundamentalsTest, LoadsInDateOrderKeepingDuplicatesAndDroppingUnnamedFundamentals) {
  const std::string path = FundamentalFilePath(dir.str(), 9);
  // Records are out of order, with two on 20230201 and one for ident 99, which has no cached name.
  WriteRaw(path, RecordBytes(kCurrentFundamentalDate, 5, 9.0) + RecordBytes(20230301, 5, 3.0) +
                     RecordBytes(20230101, 5, 1.0) + RecordBytes(20230201, 5, 2.0) +
                     RecordBytes(20230201, 5, 2.5) + RecordBytes(20230101, 12, 7.0) +
                     RecordBytes(20230101, 99, 4.0));
  EXPECT_EQ(LoadFundamentalFile(series, dir.str(), 9), 0);
  using V = std::vector<std::pair<int32_t, double>>;
  // Records are sorted by ascending date, and kCurrentFundamentalDate sorts after every real date.
  // The two 20230201 values keep their file order (2.0 before 2.5), and ident 99 gets no list.
  EXPECT_EQ(ListOf(series, 5), (V{{20230101, 1.0}, {20230201, 2.0}, {20230201, 2.5}, {20230301, 3.0},
                                  {kCurrentFundamentalDate, 9.0}}));
  EXPECT_EQ(ListOf(series, 12), (V{{20230101, 7.0}}));
  EXPECT_EQ(FindFundamentalList(series, 99), nullptr);
  EXPECT_EQ(FindFundamentalList(series, 5)->compareMode, LINKLIST_COMPARE_INT32);

  // A missing file leaves what the caller has.
  EXPECT_EQ(LoadFundamentalFile(series, dir.str(), 10), 0);
  EXPECT_EQ(ListOf(series, 12).size(), 1u);
}

TEST_F(FundamentalsTest, NameCachesIgnoreCaseAndKeepTheFirstName) {
  std::string name;
  int32_t ident = -1;
  // The name lookup ignores case in every spelling.
  for (const char* asked : {"BETA", "beta", "Beta"}) {
    EXPECT_EQ(GetFundamentalIdent(asked, ident), 0);
    EXPECT_EQ(ident, 5);
  }
  EXPECT_EQ(GetFundamentalName(5, name), 0);
  EXPECT_EQ(name, "Beta");
  // Caching a second name for ident 5, or "BETA" for ident 6, changes neither direction: the first
  // entry stays.
  CacheFundamentalName(5, "Other");
  CacheFundamentalName(6, "BETA");
  GetFundamentalName(5, name);
  EXPECT_EQ(name, "Beta");
  EXPECT_EQ(GetFundamentalIdent("beta", ident), 0);
  EXPECT_EQ(ident, 5);
  // A failed lookup returns 1 and resets its output, to "" for names and 0 for idents.
  EXPECT_EQ(GetFundamentalName(404, name), 1);
  EXPECT_EQ(name, "");
  EXPECT_EQ(GetFundamentalIdent("nope", ident), 1);
  EXPECT_EQ(ident, 0);
}

TEST_F(FundamentalsTest, AddFundamentalValueStoresEachNewNameOnce) {
  std::vector<std::string> stored;
  SetFundamentalNameStore([&](std::string_view name, int32_t& ident) {
    stored.emplace_back(name);
    ident = 300 + static_cast<int32_t>(stored.size());
    return name == "Broken" ? 1 : 0;
  });
  test::EventCapture events;
  HashTable<Etype> names;
  std::vector<FundamentalRecord> records;
  EXPECT_EQ(AddFundamentalValue(20240101, "Sales Growth", 1.5, names, records), 0);
  // The caller's `names` table matches this name regardless of case, so the store is called only
  // once and both records get ident 301.
  EXPECT_EQ(AddFundamentalValue(20240102, "SALES growth", 2.5, names, records), 0);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(stored, std::vector<std::string>{"Sales Growth"});
  EXPECT_EQ(records[0].fundIdent, 301);
  EXPECT_EQ(records[1].fundIdent, 301);
  EXPECT_EQ(records[1].date, 20240102);
  std::string name;
  EXPECT_EQ(GetFundamentalName(301, name), 0);
  EXPECT_EQ(name, "Sales Growth");

  // A name known to the caches but not to the caller is not stored again.
  EXPECT_EQ(AddFundamentalValue(20240104, "eps", 0.5, names, records), 0);
  EXPECT_EQ(records.back().fundIdent, 12);
  EXPECT_EQ(stored.size(), 1u);

  // A failed store returns 1 and adds no record. It raises one event with flags 3 whose text
  // carries the name in upper case.
  EXPECT_EQ(AddFundamentalValue(20240103, "Broken", 1.0, names, records), 1);
  EXPECT_EQ(records.size(), 3u);
  ASSERT_EQ(events.Count(), 1u);
  EXPECT_EQ(events.Events()[0].flags, 3);
  EXPECT_EQ(events.Events()[0].text, "Error storing fundamental name: BROKEN");

  // The global store hook is reset and the caller's table is emptied so that neither outlives the
  // test.
  SetFundamentalNameStore(nullptr);
  names.HashTableClear();
}

}  // namespace
}  // namespace mv
