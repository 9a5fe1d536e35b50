// A process killed while it appends, with its table open: what it was told was written is in
// the files, and the index it kept changing in memory is not trusted afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "TableTestSupport.h"
#include "db/xbase/Errors.h"
#include "support/KilledChild.h"
#include "support/TestSeams.h"

namespace mv::xbase::test {
namespace {

std::string RowName(int64_t ident) { return "row " + std::to_string(ident); }
// Every third memo is empty (no block); the others differ in length so that runs of blocks vary.
std::string RowMemo(int64_t ident) {
  return ident % 3 == 0
             ? ""
             : "memo " + std::to_string(ident) + std::string(static_cast<size_t>(ident % 150), 'm');
}

// The child appends without end, reporting each append once it has returned; the index nodes
// those appends changed stay in its memory. After the kill every reported record is in the data
// file with its memo and counted by the header, and the index carries the changing mark: it is
// reported as damaged (so the table layer rebuilds it) rather than read out of step.
TEST(KilledWriterTest, AppendsThatReturnedSurviveAndTheIndexIsReportedForARebuild) {
  mv::test::TempDir dir;
  const std::string path = dir.str() + "killed.dbf";
  {
    auto table = CreateSample(path);
    ASSERT_TRUE(table);
    ASSERT_EQ(AppendSample(*table, 0, RowName(0), 0, RowMemo(0)), kDone);
    ASSERT_EQ(table->Close(), kDone);  // a table in step on disk before the child starts
  }
  const auto result = mv::test::RunAndKill(
      [&](const mv::test::ReportStep& report) {
        std::unique_ptr<Table> table;
        if (Table::Open(path, true, table) != kDone) return;
        for (int64_t i = 1;; ++i) {
          if (AppendSample(*table, static_cast<int>(i), RowName(i), static_cast<double>(i) / 4, RowMemo(i)) !=
              kDone)
            return;
          report(i);
        }
      },
      5000);
  ASSERT_TRUE(result.killed);
  ASSERT_GE(result.reported, 5000);

  std::unique_ptr<Table> table;
  ASSERT_EQ(Table::Open(path, false, table), kDone);
  // The child may have finished one more append than it could report.
  const uint32_t count = table->RecordCount();
  ASSERT_GE(count, static_cast<uint32_t>(result.reported + 1));
  ASSERT_LE(count, static_cast<uint32_t>(result.reported + 2));
  for (uint32_t r = 1; r <= count; ++r) {
    const int64_t ident = r - 1;
    ASSERT_EQ(table->Go(r), kDone);
    ASSERT_EQ(table->Number(0), static_cast<double>(ident)) << "record " << r;
    std::string name(table->RawField(1));
    name.erase(name.find_last_not_of(' ') + 1);
    ASSERT_EQ(name, RowName(ident)) << "record " << r;
    std::string memo;
    ASSERT_EQ(table->ReadMemo(3, memo), kDone) << "record " << r;
    ASSERT_EQ(memo, RowMemo(ident)) << "record " << r;
  }
  table.reset();
  EXPECT_EQ(Table::Open(path, true, table), kErrIndex);
}

// The child keeps one handle on the table for its whole life (as a run holds its results
// table) and writes each record either through a second handle that it closes, or through the
// held handle itself, committed, before reporting. A kill between those writes leaves files that
// agree: the index opens without a rebuild and finds every reported record by its key.
TEST(KilledWriterTest, WritesClosedOrCommittedLeaveAnIndexThatOpensWhileAHandleHoldsTheFiles) {
  for (const bool commitHeld : {false, true}) {
    SCOPED_TRACE(commitHeld ? "committed through the held handle" : "closed second handle");
    mv::test::TempDir dir;
    const std::string path = dir.str() + "held.dbf";
    {
      auto table = CreateSample(path);
      ASSERT_TRUE(table);
      ASSERT_EQ(table->Close(), kDone);
    }
    const auto result = mv::test::RunAndKill(
        [&](const mv::test::ReportStep& report) {
          std::unique_ptr<Table> holder;
          if (Table::Open(path, true, holder) != kDone) return;
          for (int64_t i = 1;; ++i) {
            if (commitHeld) {
              if (AppendSample(*holder, static_cast<int>(i), RowName(i), 0, RowMemo(i)) != kDone) return;
              if (holder->Commit() != kDone) return;
            } else {
              std::unique_ptr<Table> writer;
              if (Table::Open(path, true, writer) != kDone) return;
              if (AppendSample(*writer, static_cast<int>(i), RowName(i), 0, RowMemo(i)) != kDone) return;
              if (writer->Close() != kDone) return;
            }
            report(i);
            // Past the steps the parent waits for, the child stops between writes.
            if (i >= 300) {
              for (;;) ::pause();
            }
          }
        },
        300);
    ASSERT_TRUE(result.killed);
    ASSERT_EQ(result.reported, 300);

    std::unique_ptr<Table> table;
    ASSERT_EQ(Table::Open(path, true, table), kDone);
    ASSERT_EQ(table->RecordCount(), 300u);
    table->SelectTag(0);
    for (int64_t ident = 1; ident <= 300; ++ident) {
      ASSERT_EQ(table->SeekNumber(static_cast<double>(ident)), kDone) << ident;
      std::string memo;
      ASSERT_EQ(table->ReadMemo(3, memo), kDone) << ident;
      EXPECT_EQ(memo, RowMemo(ident)) << ident;
    }
  }
}

}  // namespace
}  // namespace mv::xbase::test
