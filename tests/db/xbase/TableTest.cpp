// Records, tags and seeks of a table: the B-tree kept in step with the records under churn,
// unique tags, filters, seeks by text and number, the number rules, pack, zap and reindex.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include "TableTestSupport.h"
#include "db/xbase/Errors.h"
#include "db/xbase/PagedFile.h"
#include "support/TestSeams.h"

namespace mv::xbase::test {
namespace {

struct ModelRow {
  int ident;
  std::string name;
  bool deleted = false;
};

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string Str9(int v) {
  std::string s = std::to_string(v);
  return std::string(9 - s.size(), ' ') + s;
}

// The tag walks the model expects: tag 0 by ident (not deleted), tag 1 by upper-cased name
// (not deleted), tag 2 by STR(ident)+UPPER(name) over every record; ties by record number.
std::vector<std::vector<std::pair<std::string, uint32_t>>> Expected(const std::vector<ModelRow>& rows) {
  std::vector<std::vector<std::tuple<std::string, double, uint32_t>>> keyed(3);
  for (uint32_t r = 1; r <= rows.size(); ++r) {
    const ModelRow& row = rows[r - 1];
    std::string padded = Upper(row.name);
    padded.resize(20, ' ');
    if (!row.deleted) {
      keyed[0].emplace_back("", row.ident, r);
      keyed[1].emplace_back(padded, 0, r);
    }
    keyed[2].emplace_back(Str9(row.ident) + padded, 0, r);
  }
  std::vector<std::vector<std::pair<std::string, uint32_t>>> out(3);
  for (int t = 0; t < 3; ++t) {
    auto& list = keyed[static_cast<size_t>(t)];
    std::sort(list.begin(), list.end());
    for (auto& [text, number, r] : list) {
      std::string key = t == 0 ? std::to_string(static_cast<int>(number)) : text;
      while (!key.empty() && key.back() == ' ') key.pop_back();
      out[static_cast<size_t>(t)].emplace_back(key, r);
    }
  }
  return out;
}

void ExpectTagsMatch(Table& table, const std::vector<ModelRow>& rows) {
  auto expected = Expected(rows);
  for (int t = 0; t < 3; ++t) {
    auto walked = WalkTag(table, t);
    const auto& want = expected[static_cast<size_t>(t)];
    size_t first_difference = 0;
    while (first_difference < std::min(walked.size(), want.size()) &&
           walked[first_difference] == want[first_difference])
      ++first_difference;
    ASSERT_TRUE(walked == want) << "tag " << t << ": " << walked.size() << " keys walked, "
                                << want.size() << " expected, first difference at "
                                << first_difference << " walked "
                                << (first_difference < walked.size() ? walked[first_difference].first + "@" + std::to_string(walked[first_difference].second) : "")
                                << " expected "
                                << (first_difference < want.size() ? want[first_difference].first + "@" + std::to_string(want[first_difference].second) : "");
  }
}

// Appends, updates, deletes and recalls against a model, checked through every tag, then after
// a reopen.
void Churn() {
  mv::test::TempDir dir;
  auto table = CreateSample(dir.str() + "churn.dbf");
  ASSERT_TRUE(table);
  std::mt19937 rng(11);
  std::vector<ModelRow> rows;
  std::map<int, bool> live_idents;  // ident -> used by a record that is not deleted
  auto fresh_ident = [&] {
    for (;;) {
      int v = static_cast<int>(rng() % 100000) - 5000;
      if (!live_idents.count(v)) return v;
    }
  };
  for (int round = 0; round < 4; ++round) {
    for (int i = 0; i < 1500; ++i) {
      const int op = static_cast<int>(rng() % 10);
      if (op < 6 || rows.empty()) {
        ModelRow row{fresh_ident(), "n" + std::to_string(rng() % 300)};
        ASSERT_EQ(AppendSample(*table, row.ident, row.name, 0, ""), kDone);
        live_idents[row.ident] = true;
        rows.push_back(row);
      } else {
        const uint32_t r = 1 + static_cast<uint32_t>(rng() % rows.size());
        ModelRow& row = rows[r - 1];
        ASSERT_EQ(table->Go(r), kDone);
        if (op < 8) {
          row.name = "Upd" + std::to_string(rng() % 300);
          EXPECT_EQ(table->AssignText(1, row.name), 0);
        } else if (!row.deleted) {
          EXPECT_EQ(table->Delete(), 0);
          row.deleted = true;
          live_idents.erase(row.ident);
        } else if (!live_idents.count(row.ident)) {
          EXPECT_EQ(table->Recall(), 0);
          row.deleted = false;
          live_idents[row.ident] = true;
        }
        ASSERT_EQ(table->Flush(), kDone);
      }
    }
    ExpectTagsMatch(*table, rows);
  }
  // Deleting nearly everything empties whole leaves; the trees still walk and grow again.
  for (uint32_t r = 1; r <= rows.size(); ++r) {
    if (r % 50 == 0 || rows[r - 1].deleted) continue;
    EXPECT_EQ(table->Go(r), 0);
    EXPECT_EQ(table->Delete(), 0);
    rows[r - 1].deleted = true;
  }
  ASSERT_EQ(table->Flush(), kDone);
  ExpectTagsMatch(*table, rows);
  for (int i = 0; i < 300; ++i) {
    ModelRow row{200000 + i, "again"};
    ASSERT_EQ(AppendSample(*table, row.ident, row.name, 0, ""), kDone);
    rows.push_back(row);
  }
  ExpectTagsMatch(*table, rows);
  // A reopened table reads the same trees from the file.
  ASSERT_EQ(table->Close(), kDone);
  table.reset();
  ASSERT_EQ(Table::Open(dir.str() + "churn.dbf", true, table), kDone);
  ExpectTagsMatch(*table, rows);
}

TEST(TableTest, TagsStayInStepThroughAppendsUpdatesAndDeletes) { Churn(); }

// The same with a node cache of a few dozen nodes: changed nodes are written back when the
// cache drops them, and nodes read again after that must be the changed ones.
TEST(TableTest, TagsStayInStepWhenTheNodeCacheDropsChangedNodes) {
  const size_t previous = SetIndexNodeCacheLimit(24);
  Churn();
  SetIndexNodeCacheLimit(previous);
}

TEST(TableTest, UniqueTagRefusesADuplicateUnlessTheFirstIsDeleted) {
  mv::test::TempDir dir;
  auto table = CreateSample(dir.str() + "u.dbf");
  ASSERT_EQ(AppendSample(*table, 5, "first", 1, "memo"), kDone);
  ASSERT_EQ(AppendSample(*table, 6, "second", 1, ""), kDone);
  const auto size = std::filesystem::file_size(dir.path() / "u.dbf");
  EXPECT_EQ(AppendSample(*table, 5, "again", 1, "memo"), kDuplicate);
  EXPECT_EQ(table->RecordCount(), 2u);
  EXPECT_EQ(std::filesystem::file_size(dir.path() / "u.dbf"), size);
  // An update onto another record's key is refused and leaves the record as it was.
  ASSERT_EQ(table->Go(2), kDone);
  EXPECT_EQ(table->AssignNumber(0, 5), 0);
  EXPECT_EQ(table->Flush(), kDuplicate);
  ASSERT_EQ(table->Go(2), kDone);
  EXPECT_EQ(table->Number(0), 6);
  // The tag's filter hides deleted records, so their key is free again.
  ASSERT_EQ(table->Go(1), kDone);
  EXPECT_EQ(table->Delete(), 0);
  EXPECT_EQ(AppendSample(*table, 5, "again", 1, ""), kDone);
  EXPECT_EQ(table->RecordCount(), 3u);
  EXPECT_EQ(WalkTag(*table, 0), (std::vector<std::pair<std::string, uint32_t>>{{"5", 3}, {"6", 2}}));
  EXPECT_EQ(WalkTag(*table, 2).size(), 3u);  // the unfiltered tag keeps the deleted record
}

TEST(TableTest, SeeksByTextAndNumberWithSeekNext) {
  mv::test::TempDir dir;
  auto table = CreateSample(dir.str() + "s.dbf");
  const std::pair<int, const char*> rows[] = {{30, "Smith"}, {10, "smith"}, {20, "Jones"},
                                              {40, "SMITH"}, {50, "Adams"}};
  for (auto [ident, name] : rows) ASSERT_EQ(AppendSample(*table, ident, name, 0, ""), kDone);

  table->SelectTag(table->TagIndex("KEY1"));
  std::string smith = "SMITH";
  smith.resize(20, ' ');
  std::vector<uint32_t> found;
  for (int rc = table->Seek(smith); rc == kDone; rc = table->SeekNext(smith))
    found.push_back(table->RecordNumber());
  EXPECT_EQ(found, (std::vector<uint32_t>{1, 2, 4}));
  EXPECT_EQ(table->Seek("SM"), kDone);  // a shorter text matches the start of a key
  EXPECT_EQ(table->RecordNumber(), 1u);
  EXPECT_EQ(table->Seek(smith + "    "), kDone);  // a longer text is cut to the key
  EXPECT_EQ(table->Seek("KING"), kAfter);
  EXPECT_EQ(table->RecordNumber(), 1u);  // on the next key, SMITH
  EXPECT_EQ(table->Seek("ZZ"), kEof);
  EXPECT_TRUE(table->Eof());

  table->SelectTag(table->TagIndex("key"));
  EXPECT_EQ(table->SeekNumber(40), kDone);
  EXPECT_EQ(table->RecordNumber(), 4u);
  EXPECT_EQ(table->SeekNumber(35), kAfter);
  EXPECT_EQ(table->RecordNumber(), 4u);
  EXPECT_EQ(table->SeekNextNumber(40), kAfter);  // ident is unique: no second 40
  EXPECT_EQ(table->Seek("20"), kDone);  // text on a numeric tag is read as a number
  EXPECT_EQ(table->RecordNumber(), 3u);

  table->SelectTag(table->TagIndex("KEY2"));
  EXPECT_EQ(table->Seek("       30SMITH"), kDone);
  EXPECT_EQ(table->RecordNumber(), 1u);
  EXPECT_EQ(table->TagIndex("key9"), -1);

  // Walking back and forth in tag order; past the ends.
  table->SelectTag(0);
  EXPECT_EQ(table->Bottom(), kDone);
  EXPECT_EQ(table->RecordNumber(), 5u);
  EXPECT_EQ(table->Skip(-1), kDone);
  EXPECT_EQ(table->RecordNumber(), 4u);
  EXPECT_EQ(table->Skip(1), kDone);
  EXPECT_EQ(table->Skip(1), kEof);
  EXPECT_EQ(table->Top(), kDone);
  EXPECT_EQ(table->RecordNumber(), 2u);
  EXPECT_EQ(table->Skip(-1), kBof);
  EXPECT_EQ(table->RecordNumber(), 2u);
}

// A seek leaves its record unread until something looks at it: a change made then keeps the
// record's other fields, a deletion reaches the tags, and a read that fails is reported by the
// table's next step instead of passing for a blank record.
TEST(TableTest, ARecordFoundBySeekIsReadWhenFirstUsed) {
  mv::test::TempDir dir;
  const std::string path = dir.str() + "lazy.dbf";
  auto table = CreateSample(path);
  for (int i = 1; i <= 30; ++i) ASSERT_EQ(AppendSample(*table, i, "name " + std::to_string(i), i * 1.5, "memo " + std::to_string(i)), kDone);
  table->SelectTag(table->TagIndex("key"));

  ASSERT_EQ(table->SeekNumber(7), kDone);
  ASSERT_EQ(table->AssignText(1, "Renamed"), kDone);
  ASSERT_EQ(table->SeekNumber(8), kDone);
  EXPECT_EQ(table->Number(2), 12.0);
  ASSERT_EQ(table->Delete(), kDone);
  ASSERT_EQ(table->Flush(), kDone);
  ASSERT_EQ(table->Go(7), kDone);
  EXPECT_EQ(table->Number(0), 7.0);
  EXPECT_EQ(table->Number(2), 10.5);
  EXPECT_EQ(table->MemoText(3), "memo 7");
  EXPECT_EQ(std::string(table->RawField(1)).substr(0, 8), "Renamed ");
  EXPECT_EQ(table->SeekNumber(8), kAfter);  // deleted: out of the filtered tag
  EXPECT_EQ(table->RecordNumber(), 9u);
  EXPECT_FALSE(table->Deleted());

  // The data file loses its last records behind the table's back after a seek found one of them.
  ASSERT_EQ(table->SeekNumber(30), kDone);
  const auto header = 32 + 32 * 4 + 1;
  std::filesystem::resize_file(path, static_cast<uintmax_t>(header + 20 * (1 + 9 + 20 + 12 + 10)));
  EXPECT_EQ(table->Number(0), 0.0);  // unreadable: blanks
  EXPECT_EQ(table->Go(1), kErrRead);
  EXPECT_EQ(table->Go(1), kDone);
  EXPECT_EQ(table->Number(0), 1.0);
}

TEST(TableTest, RecordOrderWalkIncludesDeletedRecords) {
  mv::test::TempDir dir;
  auto table = CreateSample(dir.str() + "r.dbf");
  EXPECT_EQ(table->Top(), kEof);
  for (int i = 1; i <= 3; ++i) ASSERT_EQ(AppendSample(*table, i, "x", 0, ""), kDone);
  EXPECT_EQ(table->Go(2), 0);
  EXPECT_EQ(table->Delete(), 0);
  std::vector<std::pair<uint32_t, bool>> seen;
  for (int rc = table->Top(); rc == kDone; rc = table->Skip(1))
    seen.emplace_back(table->RecordNumber(), table->Deleted());
  EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, bool>>{{1, false}, {2, true}, {3, false}}));
  EXPECT_EQ(table->RecordCount(), 3u);
  EXPECT_EQ(table->Skip(-1), kDone);
  EXPECT_EQ(table->RecordNumber(), 3u);
}

// A walk record by record reads its records in runs: a change written while it runs, through
// another handle of the same file or through the walking handle itself, is what the walk reads
// when it reaches the record, forward and backward.
TEST(TableTest, AWalkReadsRecordsChangedWhileItRuns) {
  mv::test::TempDir dir;
  const std::string path = dir.str() + "w.dbf";
  auto table = CreateSample(path);
  for (int i = 1; i <= 300; ++i) ASSERT_EQ(AppendSample(*table, i, "x", i, ""), kDone);
  std::unique_ptr<Table> other;
  ASSERT_EQ(Table::Open(path, true, other), kDone);
  const int price = table->FieldIndex("PRICE");
  for (const bool forward : {true, false}) {
    SCOPED_TRACE(forward ? "forward" : "backward");
    const double mark = forward ? 1000 : 2000;
    std::vector<double> seen;
    for (int rc = forward ? table->Top() : table->Bottom(); rc == kDone; rc = table->Skip(forward ? 1 : -1)) {
      const uint32_t r = table->RecordNumber();
      seen.push_back(table->Number(price));
      if (r == (forward ? 5u : 296u)) {
        // Another handle changes a record a few steps ahead.
        const uint32_t ahead = forward ? r + 3 : r - 3;
        ASSERT_EQ(other->Go(ahead), kDone);
        ASSERT_EQ(other->AssignNumber(price, mark + ahead), kDone);
        ASSERT_EQ(other->Commit(), kDone);
      }
      if (r == 150u) {
        // The walking handle changes its own record; the next ones read on as stored.
        ASSERT_EQ(table->AssignNumber(price, mark + r), kDone);
      }
    }
    ASSERT_EQ(seen.size(), 300u);
    for (uint32_t r = 1; r <= 300; ++r) {
      const double got = seen[forward ? r - 1 : 300 - r];
      double want = forward ? r : (r == 8 || r == 150 ? 1000 + r : r);
      if (r == (forward ? 8u : 293u)) want = mark + r;
      if (r == 150) want = forward ? r : 1000 + r;
      EXPECT_EQ(got, want) << "record " << r;
    }
    for (uint32_t r : {forward ? 8u : 293u, 150u}) {
      ASSERT_EQ(other->Go(r), kDone);
      EXPECT_EQ(other->Number(price), mark + r) << "record " << r;
    }
  }
}

// A walk record by record reads the memos of its records in runs as well: every memo read is
// the text the record holds when the walk reaches it, whether it lies in a run already read, is
// longer than a run, is empty, was rewritten by another handle a few records ahead, belongs to a
// record appended while the walk runs, or was moved by a memo compression part way through.
TEST(TableTest, AWalkReadsMemosChangedWhileItRuns) {
  mv::test::TempDir dir;
  const std::string path = dir.str() + "m.dbf";
  auto table = CreateSample(path);
  std::map<uint32_t, std::string> memos;
  for (uint32_t r = 1; r <= 600; ++r) {
    std::string memo = "memo " + std::to_string(r);
    if (r % 50 == 0) memo.clear();
    if (r == 120) memo = std::string(300 * 1024, 'x');  // longer than a run
    memos[r] = memo;
    ASSERT_EQ(AppendSample(*table, static_cast<int>(r), "x", r, memo), kDone);
  }
  // Every memo of the first records rewritten: they move to the end of the memo file, and a
  // compression later moves every memo after them down.
  for (uint32_t r = 1; r <= 40; ++r) {
    ASSERT_EQ(table->Go(r), kDone);
    memos[r] += " v2";
    ASSERT_EQ(table->AssignMemo(3, memos[r]), kDone);
  }
  ASSERT_EQ(table->Flush(), kDone);
  std::unique_ptr<Table> other;
  ASSERT_EQ(Table::Open(path, true, other), kDone);
  std::map<uint32_t, std::string> seen;
  for (int rc = table->Top(); rc == kDone; rc = table->Skip(1)) {
    const uint32_t r = table->RecordNumber();
    seen[r] = table->MemoText(3);
    if (r == 60) {
      // Another handle rewrites a memo a few records ahead and appends a record.
      ASSERT_EQ(other->Go(63), kDone);
      memos[63] = "memo 63 changed ahead";
      ASSERT_EQ(other->AssignMemo(3, memos[63]), kDone);
      ASSERT_EQ(other->Commit(), kDone);
      memos[601] = "memo 601 appended";
      ASSERT_EQ(AppendSample(*other, 601, "x", 601, memos[601]), kDone);
      ASSERT_EQ(other->Commit(), kDone);
    }
    if (r == 300) {
      ASSERT_EQ(other->MemoCompress(), kDone);
    }
  }
  ASSERT_EQ(seen.size(), memos.size());
  for (const auto& [r, memo] : memos) EXPECT_TRUE(seen[r] == memo) << "record " << r;  // texts up to 300 KB
}

// After an append the appended record is the current one, whatever is done with it next:
// read, changed and written back, appended again with a change, deleted.
TEST(TableTest, TheAppendedRecordStaysCurrentForWhatFollows) {
  mv::test::TempDir dir;
  auto table = CreateSample(dir.str() + "c.dbf");
  ASSERT_EQ(AppendSample(*table, 1, "one", 1.5, "memo one"), kDone);
  ASSERT_EQ(AppendSample(*table, 2, "two", 2.25, "memo two"), kDone);
  EXPECT_EQ(table->RecordNumber(), 2u);
  EXPECT_EQ(table->Number(0), 2);
  EXPECT_EQ(table->RawField(1), std::string("two") + std::string(17, ' '));
  EXPECT_EQ(table->Number(2), 2.25);
  EXPECT_EQ(table->MemoText(3), "memo two");
  EXPECT_FALSE(table->Deleted());
  EXPECT_EQ(table->CurrentKey(1), "TWO" + std::string(17, ' '));

  // One field changed right after the append: the record keeps the others.
  ASSERT_EQ(AppendSample(*table, 3, "three", 3.5, "memo three"), kDone);
  ASSERT_EQ(table->AssignText(1, "third"), kDone);
  ASSERT_EQ(table->Flush(), kDone);
  // Appended again with a new key (no AppendStart): a copy of the current record.
  ASSERT_EQ(AppendSample(*table, 4, "four", 4.5, ""), kDone);
  ASSERT_EQ(table->AssignNumber(0, 40), kDone);
  ASSERT_EQ(table->AssignNumber(1, 0.5), kDone);  // a number in a character field is its text
  ASSERT_EQ(table->Append(), kDone);
  // Deleted right after its append.
  ASSERT_EQ(AppendSample(*table, 6, "six", 6.5, ""), kDone);
  ASSERT_EQ(table->Delete(), kDone);
  ASSERT_EQ(table->Flush(), kDone);

  struct Row {
    uint32_t recno;
    double ident;
    std::string name;
    double price;
    bool deleted;
  } const rows[] = {{3, 3, "third", 3.5, false}, {4, 4, "four", 4.5, false},
                    {5, 40, "0.5", 4.5, false}, {6, 6, "six", 6.5, true}};
  for (const Row& row : rows) {
    ASSERT_EQ(table->Go(row.recno), kDone);
    EXPECT_EQ(table->Number(0), row.ident) << row.recno;
    EXPECT_EQ(table->RawField(1).substr(0, row.name.size()), row.name) << row.recno;
    EXPECT_EQ(table->Number(2), row.price) << row.recno;
    EXPECT_EQ(table->Deleted(), row.deleted) << row.recno;
  }
  EXPECT_EQ(table->RecordCount(), 6u);
  table->SelectTag(0);
  EXPECT_EQ(table->SeekNumber(40), kDone);
  EXPECT_EQ(table->RecordNumber(), 5u);
  EXPECT_EQ(table->SeekNumber(6), kAfter);  // deleted: not in the filtered tag
}

// A number's field text as a string: the `width` bytes FormatNumberInto writes, or false.
bool NumberText(double value, int width, int decimals, std::string& out) {
  out.assign(static_cast<size_t>(std::max(width, 0)), ' ');
  return FormatNumberInto(value, width, decimals, out.data());
}

TEST(TableTest, NumbersNeverOverflowTheirField) {
  struct Case {
    double value;
    int width, decimals;
    const char* text;  // nullptr: refused
  } cases[] = {
      {1.5, 12, 6, "    1.500000"},
      {99999.999999, 12, 6, "99999.999999"},
      {-9999.999999, 12, 6, "-9999.999999"},
      {123456.5, 12, 6, "123456.50000"},     // one decimal dropped
      {-123456789.26, 12, 6, "-123456789.3"},  // five dropped, rounded
      {100000000000.0, 12, 6, "100000000000"},
      {1e12, 12, 6, nullptr},
      {-0.0000001, 12, 6, "    0.000000"},    // no "-0"
      {2147483647, 9, 0, nullptr},
      {-99999999, 9, 0, "-99999999"},
      {12.5, 9, 4, "  12.5000"},
      {0.0078125, 12, 6, "    0.007813"},  // halves round up, as STR() rounds them
      {0.03125, 9, 4, "   0.0313"},
      {-2.5, 4, 0, "  -3"},
      {1.005, 6, 2, "  1.01"},            // rounded as written, not as stored in binary
      {std::numeric_limits<double>::quiet_NaN(), 12, 6, nullptr},
      {std::numeric_limits<double>::infinity(), 12, 6, nullptr},
  };
  for (const Case& c : cases) {
    std::string out;
    const bool ok = NumberText(c.value, c.width, c.decimals, out);
    if (c.text) {
      EXPECT_TRUE(ok) << c.value;
      EXPECT_EQ(out, c.text) << c.value;
    } else {
      EXPECT_FALSE(ok) << c.value;
    }
  }
  // A refused value refuses the whole record: nothing is appended or updated.
  mv::test::TempDir dir;
  auto table = CreateSample(dir.str() + "n.dbf");
  ASSERT_EQ(table->AppendStart(), kDone);
  EXPECT_EQ(table->AssignNumber(0, 1), 0);
  EXPECT_EQ(table->AssignNumber(2, 1e15), kErrFieldValue);
  EXPECT_EQ(table->Append(), kErrFieldValue);
  EXPECT_EQ(table->RecordCount(), 0u);
  ASSERT_EQ(AppendSample(*table, 1, "a", 2.5, ""), kDone);
  EXPECT_EQ(table->Go(1), 0);
  EXPECT_EQ(table->AssignNumber(2, -1e15), kErrFieldValue);
  EXPECT_EQ(table->Go(1), kErrFieldValue);
  EXPECT_EQ(table->Go(1), 0);
  EXPECT_EQ(table->Number(2), 2.5);
  EXPECT_EQ(ParseNumber("   "), 0.0);
  EXPECT_EQ(ParseNumber("  -12.50"), -12.5);
}

// The quick way of writing numbers gives what the rule through the shortest decimal text gives,
// over random values of every magnitude and around every half of the last decimal.
TEST(TableTest, NumberTextsAreTheSameByEitherWay) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int compared = 0;
  auto check = [&](double value, int width, int decimals) {
    std::string fast, exact;
    const bool fits = NumberText(value, width, decimals, fast);
    ASSERT_EQ(fits, FormatNumberByText(value, width, decimals, exact)) << value << " " << width << "," << decimals;
    // Written into a record between guard bytes: exactly the field's bytes change.
    char record[64];
    std::memset(record, '#', sizeof record);
    ASSERT_EQ(FormatNumberInto(value, width, decimals, record + 8), fits) << value << " " << width << "," << decimals;
    if (fits) {
      ASSERT_EQ(fast, exact) << value << " " << width << "," << decimals;
      ASSERT_EQ(std::string(record + 8, static_cast<size_t>(width)), exact);
    }
    ASSERT_EQ(std::string(record, 8), std::string(8, '#'));
    ASSERT_EQ(std::string(record + 8 + width, sizeof record - 8 - static_cast<size_t>(width)),
              std::string(sizeof record - 8 - static_cast<size_t>(width), '#'))
        << value << " " << width << "," << decimals;
    ++compared;
  };
  const std::pair<int, int> layouts[] = {{9, 0}, {12, 6}, {9, 4}, {7, 0}, {20, 9}, {5, 2}, {3, 1}};
  for (int i = 0; i < 200000; ++i) {
    const auto [width, decimals] = layouts[static_cast<size_t>(i) % std::size(layouts)];
    const double magnitude = std::pow(10.0, static_cast<int>(rng() % 14) - 4);
    const double value = (rng() % 2 ? -1 : 1) * unit(rng) * magnitude;
    check(value, width, decimals);
    // Halves of the last decimal and their neighbours, where the two ways could part.
    const double step = std::pow(10.0, -decimals);
    const double half = (std::floor(value / step) + 0.5) * step;
    check(half, width, decimals);
    check(std::nextafter(half, 1e300), width, decimals);
    check(std::nextafter(half, -1e300), width, decimals);
  }
  for (double v : {0.0, -0.0, 1.005, 2.675, 0.0078125, -0.0004, 99999.9995, 2147.4836475, 1e-7, -1e-7}) {
    for (const auto& [width, decimals] : layouts) check(v, width, decimals);
  }
  // Every width a field or STR() may have and every number of decimals, over values beside each
  // power of ten, beside each half of the last decimal, that round to zero and that do not fit,
  // and a little over and under a half below each power, which round to the power (one digit
  // more) or stay below it.
  for (int width = 1; width <= 40; ++width) {
    for (int decimals = 0; decimals <= 9; ++decimals) {
      const double step = std::pow(10.0, -decimals);
      for (int power = -10; power <= 12; ++power) {
        const double p = std::pow(10.0, power);
        for (double v : {p, std::nextafter(p, 0.0), std::nextafter(p, 1e300), p - step / 2, p + step / 2,
                         p * 2.5, p * 9.99999, p * 0.5, p - step * 0.4, p - step * 0.6}) {
          check(v, width, decimals);
          check(-v, width, decimals);
        }
      }
      for (int i = 0; i < 300; ++i) {
        const double magnitude = std::pow(10.0, static_cast<int>(rng() % 22) - 10);
        const double value = (rng() % 2 ? -1 : 1) * unit(rng) * magnitude;
        check(value, width, decimals);
        const double half = (std::floor(value / step) + 0.5) * step;
        check(half, width, decimals);
        check(std::nextafter(half, 1e300), width, decimals);
        check(std::nextafter(half, -1e300), width, decimals);
      }
      check(0.4 * step, width, decimals);   // rounds to zero
      check(-0.4 * step, width, decimals);  // and has no sign
      check(2147483647.0 / std::pow(10.0, decimals), width, decimals);  // the fast way's edge
      check(2147483648.0 / std::pow(10.0, decimals), width, decimals);
    }
  }
  EXPECT_GT(compared, 800000);
}

// Number texts read by the short way for plain decimals and by from_chars for the rest give
// the same doubles, bit for bit.
TEST(TableTest, NumberTextsReadLikeFromChars) {
  auto reference = [](std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '+')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
    double value = 0.0;
    if (text.empty() || std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc())
      return 0.0;
    return value;
  };
  auto same = [&](const std::string& text) {
    const double got = ParseNumber(text), want = reference(text);
    ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0) << "'" << text << "' " << got << " " << want;
  };
  for (const char* text : {"0", "-0", "-0.000", "  12.50", "-12.50 ", "+7", ".5", "-.5", "5.", "-", ".", "-.",
                           "1.2.3", "12abc", "1e5", "-2.5E-3", "inf", "nan", "--1", "1-", " 1 2", "0.1", "0.3",
                           "999999999999999", "9999999999999999", "123456789012345.6", "0.000000000000001",
                           "00000000000000000001", "9007199254740993", "1234567.1234567"}) {
    same(text);
  }
  same(std::string("42\0", 3));
  same(std::string("7\0\0", 3));
  // Random plain decimals around the 15-digit limit of the short way, signs and blanks.
  std::mt19937_64 rng(5);
  for (int i = 0; i < 200000; ++i) {
    const int whole = static_cast<int>(rng() % 12), decimals = static_cast<int>(rng() % 10);
    std::string text(rng() % 3, ' ');
    if (rng() % 3 == 0) text += '-';
    for (int d = 0; d < whole; ++d) text += static_cast<char>('0' + rng() % 10);
    if (decimals > 0 || rng() % 4 == 0) text += '.';
    for (int d = 0; d < decimals; ++d) text += static_cast<char>('0' + rng() % 10);
    text.append(rng() % 3, ' ');
    same(text);
  }
}

// Memo texts assigned to a record are written in field order whatever the order of the
// assignments, a memo assigned twice keeps the last text, and what one record was given is
// gone for the next.
TEST(TableTest, MemosAssignedPerRecordAreWrittenInFieldOrder) {
  mv::test::TempDir dir;
  const std::vector<FieldInfo> fields = {
      {"ID", 'N', 5, 0}, {"A", 'M', 10, 0}, {"NAME", 'C', 6, 0}, {"C", 'M', 10, 0}, {"D", 'M', 10, 0}};
  std::unique_ptr<Table> table;
  ASSERT_EQ(Table::Create(dir.str() + "m.dbf", fields, {}, table), kDone);
  const int a = 1, c = 3, d = 4;
  auto block = [&](int field) { return table->Number(field); };
  auto memo = [&](int field) {
    std::string text;
    EXPECT_EQ(table->ReadMemo(field, text), kDone);
    return text;
  };

  ASSERT_EQ(table->AppendStart(), kDone);
  EXPECT_EQ(table->AssignNumber(0, 1), 0);
  EXPECT_EQ(table->AssignMemo(d, "d first"), 0);
  EXPECT_EQ(table->AssignMemo(a, "a one"), 0);
  EXPECT_EQ(table->AssignMemo(d, "d one, a longer text than the first one that needs two blocks of the file"),
            0);
  EXPECT_EQ(memo(a), "a one");  // pending, not yet written
  ASSERT_EQ(table->Append(), kDone);
  EXPECT_EQ(block(a), 8);  // the first block after the 512-byte header
  EXPECT_GT(block(d), block(a));
  EXPECT_EQ(block(c), 0);

  ASSERT_EQ(table->AppendStart(), kDone);
  EXPECT_EQ(table->AssignNumber(0, 2), 0);
  EXPECT_EQ(table->AssignText(2, "two"), 0);
  EXPECT_EQ(table->AssignMemo(c, "c two"), 0);
  ASSERT_EQ(table->Append(), kDone);
  EXPECT_EQ(block(a), 0);
  EXPECT_EQ(block(d), 0);
  EXPECT_EQ(memo(c), "c two");

  // An update rewrites only the memos whose text changed.
  ASSERT_EQ(table->Go(1), kDone);
  const double a_block = block(a);
  EXPECT_EQ(table->AssignMemo(c, "c one"), 0);
  EXPECT_EQ(table->AssignMemo(a, "a one"), 0);
  ASSERT_EQ(table->Go(2), kDone);
  ASSERT_EQ(table->Go(1), kDone);
  EXPECT_EQ(block(a), a_block);
  EXPECT_EQ(memo(a), "a one");
  EXPECT_EQ(memo(c), "c one");
  EXPECT_EQ(memo(d), "d one, a longer text than the first one that needs two blocks of the file");
  ASSERT_EQ(table->Go(2), kDone);
  EXPECT_EQ(memo(a), "");
  EXPECT_EQ(memo(c), "c two");
  EXPECT_EQ(table->RawField(2), "two   ");
}

TEST(TableTest, PackZapReindexAndMemoCompressKeepTagsAndMemos) {
  mv::test::TempDir dir;
  const std::string path = dir.str() + "p.dbf";
  auto table = CreateSample(path);
  std::vector<ModelRow> rows;
  for (int i = 1; i <= 400; ++i) {
    ASSERT_EQ(AppendSample(*table, i, "name" + std::to_string(i % 37), i, "memo " + std::to_string(i)), kDone);
    rows.push_back({i, "name" + std::to_string(i % 37)});
  }
  for (uint32_t r = 1; r <= 400; ++r) {  // rewrite every memo: the memo file doubles
    EXPECT_EQ(table->Go(r), 0);
    EXPECT_EQ(table->AssignMemo(3, "memo " + std::to_string(r) + " v2"), 0);
  }
  for (uint32_t r = 3; r <= 400; r += 3) {
    EXPECT_EQ(table->Go(r), 0);
    EXPECT_EQ(table->Delete(), 0);
  }
  ASSERT_EQ(table->Flush(), kDone);
  ASSERT_EQ(table->Pack(), kDone);
  std::vector<ModelRow> kept;
  std::vector<std::string> memos;
  for (uint32_t r = 1; r <= 400; ++r)
    if (r % 3 != 0) {
      kept.push_back(rows[r - 1]);
      memos.push_back("memo " + std::to_string(r) + " v2");
    }
  ASSERT_EQ(table->RecordCount(), kept.size());
  ExpectTagsMatch(*table, kept);

  const auto before = std::filesystem::file_size(dir.path() / "p.fpt");
  ASSERT_EQ(table->MemoCompress(), kDone);
  EXPECT_LT(std::filesystem::file_size(dir.path() / "p.fpt"), before * 2 / 3);
  for (uint32_t r = 1; r <= kept.size(); ++r) {
    ASSERT_EQ(table->Go(r), kDone);
    ASSERT_EQ(table->MemoText(3), memos[r - 1]);
  }
  ExpectTagsMatch(*table, kept);

  // Reindex rebuilds trees that were emptied behind the table's back.
  std::filesystem::copy_file(dir.path() / "p.cdx", dir.path() / "full.cdx");
  ASSERT_EQ(table->Reindex(), kDone);
  ExpectTagsMatch(*table, kept);

  ASSERT_EQ(table->Zap(1, 10), kDone);
  kept.erase(kept.begin(), kept.begin() + 10);
  ExpectTagsMatch(*table, kept);
  ASSERT_EQ(table->Zap(1, table->RecordCount()), kDone);
  EXPECT_EQ(table->RecordCount(), 0u);
  EXPECT_EQ(table->Top(), kEof);
  ExpectTagsMatch(*table, {});
  ASSERT_EQ(AppendSample(*table, 1, "after zap", 0, "m"), kDone);
  EXPECT_EQ(table->RecordCount(), 1u);
}

// The records not deleted, counted from a tag filtered by .NOT. DELETED() alone (the sample's
// key1), and from the records themselves where no tag holds exactly those (a unique tag, an
// unfiltered one, or the table opened without its index), with a delete still pending.
TEST(TableTest, CountLiveCountsTheRecordsNotDeleted) {
  mv::test::TempDir dir;
  const std::vector<std::vector<TagDefinition>> layouts = {
      SampleTags(),
      {{"key", "ident", ".NOT. DELETED()", true, false}, {"key2", "ident", "", false, false}},
  };
  for (size_t l = 0; l < layouts.size(); ++l) {
    SCOPED_TRACE(l);
    const std::string path = dir.str() + "live" + std::to_string(l) + ".dbf";
    std::unique_ptr<Table> table;
    ASSERT_EQ(Table::Create(path, SampleFields(), layouts[l], table), kDone);
    uint32_t count = 99;
    ASSERT_EQ(table->CountLive(count), kDone);
    EXPECT_EQ(count, 0u);
    for (int i = 1; i <= 3000; ++i) ASSERT_EQ(AppendSample(*table, i, "n" + std::to_string(i % 41), i, ""), kDone);
    uint32_t live = 3000;
    for (uint32_t r = 7; r <= 3000; r += 7) {
      ASSERT_EQ(table->Go(r), kDone);
      ASSERT_EQ(table->Delete(), kDone);
      --live;
    }
    ASSERT_EQ(table->Go(14), kDone);
    ASSERT_EQ(table->Recall(), kDone);
    ++live;
    ASSERT_EQ(table->Go(1), kDone);
    ASSERT_EQ(table->Delete(), kDone);  // pending: written by the count
    --live;
    ASSERT_EQ(table->CountLive(count), kDone);
    EXPECT_EQ(count, live);
    ASSERT_EQ(table->Close(), kDone);
    for (bool indexed : {true, false}) {
      ASSERT_EQ(Table::Open(path, indexed, table), kDone);
      ASSERT_EQ(table->CountLive(count), kDone);
      EXPECT_EQ(count, live) << indexed;
      ASSERT_EQ(table->Close(), kDone);
    }
  }
}

TEST(TableTest, DamagedIndexNodesAreReportedNotFollowed) {
  mv::test::TempDir dir;
  const std::string path = dir.str() + "d.dbf";
  {
    auto table = CreateSample(path);
    for (int i = 1; i <= 1500; ++i)
      ASSERT_EQ(AppendSample(*table, (i * 7919) % 100003, "name " + std::to_string(i % 97), 0, ""), kDone);
  }
  const auto cdx = dir.path() / "d.cdx";
  const auto pages = std::filesystem::file_size(cdx) / 512;
  std::string good(pages * 512, '\0');
  {
    std::FILE* f = std::fopen(cdx.c_str(), "rb");
    ASSERT_EQ(std::fread(good.data(), 1, good.size(), f), good.size());
    std::fclose(f);
  }
  std::mt19937 rng(3);
  for (size_t page = 0; page < pages; page += 1 + pages / 60) {
    std::string bad = good;
    for (size_t i = 0; i < 512; i += 1 + rng() % 7) bad[page * 512 + i] = static_cast<char>(rng());
    std::FILE* f = std::fopen(cdx.c_str(), "wb");
    std::fwrite(bad.data(), 1, bad.size(), f);
    std::fclose(f);
    std::unique_ptr<Table> table;
    const int rc = Table::Open(path, true, table);
    ASSERT_TRUE(rc == kDone || rc == kErrIndex) << rc;
    if (rc != kDone) continue;
    for (int t = 0; t < table->TagCount(); ++t) {
      table->SelectTag(t);
      int steps = 0;
      for (int r = table->Top(); r == kDone && steps < 5000; r = table->Skip(1)) ++steps;
      for (int r = table->Bottom(); r == kDone && steps < 10000; r = table->Skip(-1)) ++steps;
      const int seek = table->Seek("NAME 5");
      EXPECT_TRUE(seek == kDone || seek == kAfter || seek == kEof || seek == kErrIndex) << seek;
    }
    const int append = AppendSample(*table, 200000, "new", 0, "");
    EXPECT_TRUE(append == kDone || append == kErrIndex || append == kDuplicate) << append;
  }
}

TEST(TableTest, FilesCutAtEveryLengthOpenOrReportDamage) {
  mv::test::TempDir dir;
  const std::string path = dir.str() + "cut.dbf";
  {
    auto table = CreateSample(path);
    for (int i = 1; i <= 60; ++i)
      ASSERT_EQ(AppendSample(*table, i, "n" + std::to_string(i), i, "memo " + std::to_string(i)), kDone);
  }
  auto read = [](const std::filesystem::path& p) {
    std::string bytes(std::filesystem::file_size(p), '\0');
    std::FILE* f = std::fopen(p.c_str(), "rb");
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
    return bytes;
  };
  auto write = [](const std::filesystem::path& p, std::string_view bytes) {
    std::FILE* f = std::fopen(p.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  };
  const std::string dbf = read(dir.path() / "cut.dbf"), cdx = read(dir.path() / "cut.cdx"),
                    fpt = read(dir.path() / "cut.fpt");
  // The data file: a header count the file cannot hold is damage; a cut inside the
  // end marker is not.
  for (size_t len = 0; len <= dbf.size(); len += (len < 400 ? 1 : 37)) {
    write(dir.path() / "cut.dbf", std::string_view(dbf).substr(0, len));
    std::unique_ptr<Table> table;
    const int rc = Table::Open(path, false, table);
    if (len + 1 >= dbf.size()) {
      ASSERT_EQ(rc, kDone) << len;
      EXPECT_EQ(table->RecordCount(), 60u);
    } else {
      ASSERT_EQ(rc, kErrData) << len;
    }
  }
  write(dir.path() / "cut.dbf", dbf);
  // The index, cut at every node boundary and inside nodes.
  for (size_t len = 0; len < cdx.size(); len += 256) {
    write(dir.path() / "cut.cdx", std::string_view(cdx).substr(0, len));
    std::unique_ptr<Table> table;
    const int rc = Table::Open(path, true, table);
    EXPECT_EQ(rc, kErrIndex) << len;
  }
  write(dir.path() / "cut.cdx", cdx);
  // The memo file: memos past the cut read as damaged, the ones before it still read.
  for (size_t len = 512; len <= fpt.size(); len += 64) {
    write(dir.path() / "cut.fpt", std::string_view(fpt).substr(0, len));
    std::unique_ptr<Table> table;
    ASSERT_EQ(Table::Open(path, true, table), kDone) << len;
    for (uint32_t r = 1; r <= 60; ++r) {
      EXPECT_EQ(table->Go(r), 0);
      std::string text;
      const int memo = table->ReadMemo(3, text);
      if (memo == kDone) {
        EXPECT_EQ(text, "memo " + std::to_string(r)) << len;
      } else {
        EXPECT_EQ(memo, kErrData);
      }
    }
  }
}

TEST(TableTest, WritesWithoutTheIndexLeaveItMarkedStale) {
  mv::test::TempDir dir;
  const std::string path = dir.str() + "w.dbf";
  {
    auto table = CreateSample(path);
    ASSERT_EQ(AppendSample(*table, 1, "one", 0, ""), kDone);
  }
  std::unique_ptr<Table> table;
  ASSERT_EQ(Table::Open(path, true, table), kDone);  // read-only use keeps the index good
  table.reset();
  ASSERT_EQ(Table::Open(path, false, table), kDone);
  EXPECT_EQ(table->TagCount(), 0);
  EXPECT_EQ(table->Top(), kDone);
  table.reset();
  ASSERT_EQ(Table::Open(path, true, table), kDone);
  table.reset();
  ASSERT_EQ(Table::Open(path, false, table), kDone);
  ASSERT_EQ(AppendSample(*table, 2, "two", 0, ""), kDone);
  table.reset();
  EXPECT_EQ(Table::Open(path, true, table), kErrIndex);
}

// A memo whose block lies past the end of the memo file reads as empty and is reported with its
// table, record and field; a memo compression that leaves it out says so too.
TEST(TableTest, DamagedMemosAreReportedWhenReadAndWhenCompressionDropsThem) {
  mv::test::TempDir dir;
  const std::string path = dir.str() + "m.dbf";
  struct Report {
    std::string table, field;
    uint32_t recno;
    bool dropped;
  };
  std::vector<Report> reports;
  const MemoDamageReporter previous = SetMemoDamageReporter(
      [&](const std::string& table, uint32_t recno, const std::string& field, bool dropped) {
        reports.push_back({table, field, recno, dropped});
      });
  {
    auto table = CreateSample(path);
    for (int i = 1; i <= 3; ++i) ASSERT_EQ(AppendSample(*table, i, "n" + std::to_string(i), i, "memo " + std::to_string(i)), kDone);
  }
  {
    // Record 2's memo field (the last 10 bytes of the record) names a block far past the end.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    const long header = 32 + 32 * 4 + 1, length = 1 + 9 + 20 + 12 + 10;
    f.seekp(header + length * 1 + (length - 10));
    f.write("    999999", 10);
  }
  std::unique_ptr<Table> table;
  ASSERT_EQ(Table::Open(path, true, table), kDone);
  ASSERT_EQ(table->Go(2), kDone);
  std::string text = "stale";
  EXPECT_EQ(table->ReadMemo(3, text), kErrData);
  EXPECT_EQ(text, "");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].table, path);
  EXPECT_EQ(reports[0].field, "NOTE");
  EXPECT_EQ(reports[0].recno, 2u);
  EXPECT_FALSE(reports[0].dropped);
  reports.clear();
  EXPECT_EQ(table->MemoCompress(), kDone);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].recno, 2u);
  EXPECT_EQ(reports[0].field, "NOTE");
  EXPECT_TRUE(reports[0].dropped);
  ASSERT_EQ(table->Go(3), kDone);
  EXPECT_EQ(table->MemoText(3), "memo 3");
  SetMemoDamageReporter(previous);
}

// The index file's disk fails (every write to it fails) while the data file's does not: the
// records appended meanwhile are in the data file, and the index, which lacks them, stays marked
// as being changed, so that no later write trusts it and the next open reports it as damaged
// (to be rebuilt) instead of serving tags that lack those records.
TEST(TableTest, AnIndexWriteThatFailsLeavesTheIndexMarkedDamaged) {
  mv::test::TempDir dir;
  const std::string path = dir.str() + "f.dbf";
  auto table = CreateSample(path);
  for (int i = 1; i <= 30; ++i) ASSERT_EQ(AppendSample(*table, i, "name " + std::to_string(i), i, ""), kDone);
  ASSERT_EQ(table->Flush(), kDone);
  int failedIdent = 0;
  bool duplicateStored = false;
  int closed = kDone;
  {
    WriteFailure failing(0, ".cdx");
    for (int i = 31; i <= 80 && failedIdent == 0; ++i) {
      if (AppendSample(*table, i, "name " + std::to_string(i), i, "") != kDone) failedIdent = i;
    }
    // A second record with a unique key already appended is refused, not let in beside it.
    duplicateStored = AppendSample(*table, failedIdent ? failedIdent : 31, "again", 0, "") == kDone;
    closed = table->Close();
    table.reset();
  }
  EXPECT_TRUE(failedIdent != 0 || closed != kDone) << "the failed index write was not reported";
  EXPECT_FALSE(duplicateStored);
  std::unique_ptr<Table> reopened;
  EXPECT_EQ(Table::Open(path, true, reopened), kErrIndex);
  ASSERT_EQ(Table::Open(path, false, reopened), kDone);
  // Every record whose append wrote it is there, the one whose index step failed included.
  EXPECT_EQ(reopened->RecordCount(), static_cast<uint32_t>(failedIdent ? failedIdent : 80));
}

// A committed table stays open and goes on: the next write marks the index again, and a
// failing commit is reported, not taken for success.
TEST(TableTest, ACommitKeepsTheTableOpenAndReportsAFailedIndexWrite) {
  mv::test::TempDir dir;
  const std::string path = dir.str() + "commit.dbf";
  auto table = CreateSample(path);
  ASSERT_TRUE(table);
  ASSERT_EQ(AppendSample(*table, 1, "name 1", 0, "memo 1"), kDone);
  ASSERT_EQ(table->Commit(), kDone);
  ASSERT_EQ(AppendSample(*table, 2, "name 2", 0, "memo 2"), kDone);
  table->SelectTag(0);
  EXPECT_EQ(table->SeekNumber(1), kDone);
  EXPECT_EQ(table->SeekNumber(2), kDone);
  {
    WriteFailure failing(0, ".cdx");
    ASSERT_EQ(AppendSample(*table, 3, "name 3", 0, "memo 3"), kDone);  // its index nodes wait in memory
    EXPECT_NE(table->Commit(), kDone);
  }
  table.reset();
  std::unique_ptr<Table> reopened;
  EXPECT_EQ(Table::Open(path, true, reopened), kErrIndex);
}

TEST(TableTest, ClonesShareChanges) {
  mv::test::TempDir dir;
  auto table = CreateSample(dir.str() + "c.dbf");
  auto clone = table->Clone();
  std::unique_ptr<Table> second;
  ASSERT_EQ(Table::Open(dir.str() + "c.dbf", true, second), kDone);
  ASSERT_EQ(AppendSample(*table, 1, "one", 0, ""), kDone);
  ASSERT_EQ(AppendSample(*clone, 2, "two", 0, ""), kDone);
  EXPECT_EQ(AppendSample(*second, 2, "dup", 0, ""), kDuplicate);
  EXPECT_EQ(second->RecordCount(), 2u);
  second->SelectTag(0);
  EXPECT_EQ(second->SeekNumber(2), kDone);
  EXPECT_EQ(second->RecordNumber(), 2u);
}

}  // namespace
}  // namespace mv::xbase::test
