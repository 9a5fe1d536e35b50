// A write interrupted at any point: each operation is replayed with the process "dying" after
// its first k writes (creating a file counts as one), for every k. The table must open (its index possibly needing a
// rebuild) with every record that was complete before the operation.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "TableTestSupport.h"
#include "db/xbase/Errors.h"
#include "db/xbase/PagedFile.h"
#include "support/TestSeams.h"

namespace mv::xbase::test {
namespace {

namespace fs = std::filesystem;

using Snapshot = std::map<std::string, std::string>;

Snapshot Take(const fs::path& dir) {
  Snapshot files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    files[entry.path().filename().string()] = bytes.str();
  }
  return files;
}

void Restore(const fs::path& dir, const Snapshot& files) {
  for (const auto& entry : fs::directory_iterator(dir)) fs::remove(entry.path());
  for (const auto& [name, bytes] : files) {
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
}

std::string Name(uint32_t ident) { return "row " + std::to_string(ident); }
std::string Memo(uint32_t ident) { return ident % 4 ? "memo of " + std::to_string(ident) : ""; }

struct Row {
  std::string name, memo;
  bool deleted;
};

std::vector<Row> ReadAll(Table& table) {
  std::vector<Row> rows;
  for (uint32_t r = 1; r <= table.RecordCount(); ++r) {
    EXPECT_EQ(table.Go(r), kDone);
    std::string name(table.RawField(1));
    name.erase(name.find_last_not_of(' ') + 1);
    std::string memo;
    EXPECT_EQ(table.ReadMemo(3, memo), kDone) << "record " << r;
    rows.push_back({name, memo, table.Deleted()});
  }
  return rows;
}

// Runs `operation` once per write boundary on a copy of the table in `dir`; `check` sees
// each result opened without its index. Gives the number of boundaries.
template <typename Operation, typename Check>
int64_t ForEachCut(const fs::path& dir, Operation operation, Check check) {
  const std::string path = (dir / "t.dbf").string();
  const Snapshot before = Take(dir);
  const int64_t start = WriteCount();
  {
    std::unique_ptr<Table> table;
    EXPECT_EQ(Table::Open(path, true, table), kDone);
    operation(*table);
  }
  const int64_t writes = WriteCount() - start;
  for (int64_t k = 0; k <= writes; ++k) {
    Restore(dir, before);
    {
      WriteCutter cut(k);
      std::unique_ptr<Table> table;
      if (Table::Open(path, true, table) == kDone) operation(*table);
    }
    std::unique_ptr<Table> table;
    const int rc = Table::Open(path, false, table);
    EXPECT_EQ(rc, kDone) << "after " << k << " of " << writes << " writes";
    if (rc != kDone) return writes;
    check(k, ReadAll(*table));
    table.reset();
    // With its index the table either opens in step or reports the index as damaged.
    const int indexed = Table::Open(path, true, table);
    EXPECT_TRUE(indexed == kDone || indexed == kErrIndex) << indexed;
    if (indexed == kDone) {
      std::vector<uint32_t> live;
      for (uint32_t r = 1; r <= table->RecordCount(); ++r) {
        EXPECT_EQ(table->Go(r), 0);
        if (!table->Deleted()) live.push_back(r);
      }
      std::vector<uint32_t> walked;
      for (auto& [key, r] : WalkTag(*table, 0)) walked.push_back(r);
      std::sort(walked.begin(), walked.end());
      EXPECT_EQ(walked, live) << "after " << k << " writes";
    }
  }
  return writes;
}

TEST(InterruptedWriteTest, AppendsUpdatesAndDeletesKeepEveryCompleteRecord) {
  mv::test::TempDir dir;
  {
    auto table = CreateSample(dir.str() + "t.dbf");
    for (uint32_t i = 1; i <= 150; ++i) ASSERT_EQ(AppendSample(*table, static_cast<int>(i), Name(i), i, Memo(i)), kDone);
  }
  auto operation = [](Table& table) {
    for (uint32_t i = 151; i <= 180; ++i) AppendSample(table, static_cast<int>(i), Name(i), i, Memo(i));
    for (uint32_t r = 10; r <= 50; r += 10) {
      EXPECT_EQ(table.Go(r), 0);
      EXPECT_EQ(table.AssignText(1, "changed " + std::to_string(r)), 0);
      EXPECT_EQ(table.AssignMemo(3, "changed memo " + std::to_string(r)), 0);
    }
    for (uint32_t r = 5; r <= 25; r += 5) {
      EXPECT_EQ(table.Go(r), 0);
      EXPECT_EQ(table.Delete(), 0);
    }
    EXPECT_EQ(table.Flush(), 0);
  };
  const int64_t writes = ForEachCut(dir.path(), operation, [](int64_t k, const std::vector<Row>& rows) {
    ASSERT_GE(rows.size(), 150u) << k;
    ASSERT_LE(rows.size(), 180u) << k;
    for (uint32_t r = 1; r <= rows.size(); ++r) {
      const Row& row = rows[r - 1];
      if (row.name.rfind("changed ", 0) == 0) {  // an update that landed, memo first
        EXPECT_EQ(row.name, "changed " + std::to_string(r)) << k;
        EXPECT_EQ(row.memo, "changed memo " + std::to_string(r)) << k;
      } else {
        EXPECT_EQ(row.name, Name(r)) << k;
        EXPECT_EQ(row.memo, Memo(r)) << k;
      }
      if (row.deleted) {
        EXPECT_EQ(r % 5, 0u) << k;
      }
    }
  });
  EXPECT_GT(writes, 100);
}

// A pack then a memo compression, and both in one rewrite.
TEST(InterruptedWriteTest, PackAndMemoCompressLoseNothingLive) {
  mv::test::TempDir dir;
  {
    auto table = CreateSample(dir.str() + "t.dbf");
    for (uint32_t i = 1; i <= 40; ++i) ASSERT_EQ(AppendSample(*table, static_cast<int>(i), Name(i), i, Memo(i)), kDone);
    for (uint32_t r = 3; r <= 40; r += 3) {
      EXPECT_EQ(table->Go(r), 0);
      EXPECT_EQ(table->Delete(), 0);
    }
    for (uint32_t r = 1; r <= 40; r += 2) {  // orphan the first copy of these memos
      EXPECT_EQ(table->Go(r), 0);
      EXPECT_EQ(table->AssignMemo(3, Memo(r) + " again"), 0);
    }
    EXPECT_EQ(table->Flush(), 0);
  }
  // A write cut short may fail the step; the check looks at the rows that survive it.
  auto apart = [](Table& table) {
    (void)table.Pack();
    (void)table.MemoCompress();
  };
  auto together = [](Table& table) { (void)table.Pack(true); };
  auto check = [](int64_t k, const std::vector<Row>& rows) {
    std::vector<std::string> live;
    for (const Row& row : rows) {
      if (row.deleted) continue;
      const uint32_t ident = static_cast<uint32_t>(std::stoul(row.name.substr(4)));
      EXPECT_EQ(row.memo, ident % 2 ? Memo(ident) + " again" : Memo(ident)) << k;
      live.push_back(row.name);
    }
    std::vector<std::string> expected;
    for (uint32_t i = 1; i <= 40; ++i)
      if (i % 3) expected.push_back(Name(i));
    EXPECT_EQ(live, expected) << k;
  };
  const Snapshot start = Take(dir.path());
  EXPECT_GT(ForEachCut(dir.path(), apart, check), 50);
  Restore(dir.path(), start);
  EXPECT_GT(ForEachCut(dir.path(), together, check), 10);
}

// A memo compression that fails, or that a crash interrupted before both new files were
// complete, keeps the table: its new files are removed, and leftovers of an interrupted one
// (a new data file without its memo file and without the commit mark) are discarded at the
// next open instead of replacing the table.
TEST(InterruptedWriteTest, AMemoCompressionThatCannotFinishKeepsTheTable) {
  mv::test::TempDir dir;
  const std::string path = dir.str() + "t.dbf";
  {
    auto table = CreateSample(path);
    for (uint32_t i = 1; i <= 3; ++i) ASSERT_EQ(AppendSample(*table, static_cast<int>(i), Name(i), i, "memo " + Name(i)), kDone);
  }
  auto expectThree = [&](const char* what) {
    std::unique_ptr<Table> table;
    ASSERT_EQ(Table::Open(path, true, table), kDone) << what;
    const std::vector<Row> rows = ReadAll(*table);
    ASSERT_EQ(rows.size(), 3u) << what;
    for (uint32_t r = 1; r <= 3; ++r) EXPECT_EQ(rows[r - 1].memo, "memo " + Name(r)) << what;
    EXPECT_EQ(WalkTag(*table, 0).size(), 3u) << what;
  };
  // The memo file's temporary cannot be made (a folder holds its name).
  fs::create_directory(dir.path() / "t.fpt.mcp");
  {
    std::unique_ptr<Table> table;
    ASSERT_EQ(Table::Open(path, true, table), kDone);
    EXPECT_NE(table->MemoCompress(), kDone);
    EXPECT_FALSE(fs::exists(dir.path() / "t.dbf.mcp"));
  }
  fs::remove(dir.path() / "t.fpt.mcp");
  expectThree("after a failed compression");
  // A crash left the new data file (header only) and no memo file, and no mark.
  fs::copy_file(dir.path() / "t.dbf", dir.path() / "t.dbf.mcp");
  std::filesystem::resize_file(dir.path() / "t.dbf.mcp", 32);
  expectThree("after an interrupted compression");
  EXPECT_FALSE(fs::exists(dir.path() / "t.dbf.mcp"));
}

}  // namespace
}  // namespace mv::xbase::test
