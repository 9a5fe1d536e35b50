// Price files rewritten in a batch with one flush for the lot: the old files stay in use until
// the batch is committed, a batch dropped or a process killed before the commit leaves every old
// file as it was, and a write that fails leaves its old file and takes no place in the batch.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "PriceTestSupport.h"
#include "prices/PriceFileIo.h"

namespace mv::test {
namespace {

using PriceFileBatchTest = PriceFolderTest;

std::vector<Prices> BatchBars(int32_t firstDate, int n, double close) {
  std::vector<Prices> bars;
  for (int i = 0; i < n; ++i) bars.push_back(FlatBar(firstDate + i, close + i));
  return bars;
}

// The names in the folder holding ".tmp" (temporaries of unfinished writes).
std::vector<std::string> BatchTemporaries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".tmp") != std::string::npos) names.push_back(name);
  }
  return names;
}

TEST_F(PriceFileBatchTest, OldFilesStayUntilTheCommitThenEveryNewOneIsInPlace) {
  const std::vector<Prices> old1 = BatchBars(20240102, 3, 10), old2 = BatchBars(20240102, 2, 50);
  ASSERT_EQ(RewritePriceFile(nullptr, 1, "ONE", old1.data(), 3), 0);
  ASSERT_EQ(RewritePriceFile(nullptr, 2, "TWO", old2.data(), 2), 0);
  const std::string oldBytes1 = FileBytes(1);

  PriceFileBatch batch;
  const std::vector<Prices> new1 = BatchBars(20240103, 5, 20), new2 = BatchBars(20240104, 1, 60),
                            new3 = BatchBars(20240105, 4, 70);
  ASSERT_EQ(batch.Add(nullptr, 1, "ONE", new1.data(), 5), 0);
  ASSERT_EQ(batch.Add(nullptr, 2, "TWO", new2.data(), 1), 0);
  ASSERT_EQ(batch.Add(nullptr, 3, "THREE", new3.data(), 4), 0);
  // A security already waiting in the batch is refused without a box.
  EXPECT_EQ(batch.Add(nullptr, 1, "ONE", new3.data(), 4), 1);
  EXPECT_TRUE(batch.Holds(1) && batch.Holds(3) && !batch.Holds(4));
  EXPECT_EQ(batch.Count(), 3u);
  EXPECT_EQ(batch.Bytes(), 3 * PRICE_HEADER_SIZE + 10 * PRICE_RECORD_SIZE);

  // Before the commit: the old files, untouched; the new security has none.
  EXPECT_EQ(FileBytes(1), oldBytes1);
  EXPECT_FALSE(std::filesystem::exists(MakePriceFilePath(3)));

  std::vector<std::pair<int32_t, bool>> placed;
  batch.Commit(nullptr, [&](int32_t ident, bool ok) { placed.emplace_back(ident, ok); });
  EXPECT_EQ(placed, (std::vector<std::pair<int32_t, bool>>{{1, true}, {2, true}, {3, true}}));
  EXPECT_EQ(batch.Count(), 0u);
  EXPECT_EQ(batch.Bytes(), 0u);
  EXPECT_EQ(Dates(ReadAll(1)), Dates(new1));
  EXPECT_EQ(ReadAll(1).back().close, 24);
  EXPECT_EQ(Dates(ReadAll(2)), Dates(new2));
  EXPECT_EQ(Dates(ReadAll(3)), Dates(new3));
  // Each file is the one RewritePriceFile writes for the same bars.
  const std::string batched = FileBytes(3);
  ASSERT_EQ(RewritePriceFile(nullptr, 3, "THREE", new3.data(), 4), 0);
  EXPECT_EQ(FileBytes(3), batched);
  EXPECT_TRUE(BatchTemporaries(dir_.str()).empty());
  EXPECT_EQ(boxes_.Count(), 0u);
}

TEST_F(PriceFileBatchTest, AFileWrittenBeforeItsIdentIsKnownGetsItsHeaderInTheBatch) {
  const std::vector<Prices> old = BatchBars(20240102, 3, 10), fresh = BatchBars(20240103, 7, 20);
  ASSERT_EQ(RewritePriceFile(nullptr, 5, "FIVE", old.data(), 3), 0);
  const std::string oldBytes = FileBytes(5);
  UnnamedPriceFile ahead, untaken;
  // Written on another thread, as the readers of an import write them.
  std::thread writer([&] { ASSERT_TRUE(ahead.Write(fresh.data(), 7) && untaken.Write(fresh.data(), 2)); });
  writer.join();
  EXPECT_EQ(ahead.Records(), 7u);
  EXPECT_EQ(BatchTemporaries(dir_.str()).size(), 2u);
  PriceFileBatch batch;
  ASSERT_EQ(batch.Add(nullptr, 5, "FIVE", std::move(ahead)), 0);
  EXPECT_FALSE(ahead.Written());
  EXPECT_EQ(batch.Bytes(), PRICE_HEADER_SIZE + 7 * PRICE_RECORD_SIZE);
  EXPECT_EQ(FileBytes(5), oldBytes);
  std::vector<std::pair<int32_t, bool>> placed;
  batch.Commit(nullptr, [&](int32_t ident, bool ok) { placed.emplace_back(ident, ok); });
  EXPECT_EQ(placed, (std::vector<std::pair<int32_t, bool>>{{5, true}}));
  const std::string batched = FileBytes(5);
  ASSERT_EQ(RewritePriceFile(nullptr, 5, "FIVE", fresh.data(), 7), 0);
  EXPECT_EQ(FileBytes(5), batched);
  // The file no batch took goes with its object.
  { UnnamedPriceFile dropped = std::move(untaken); }
  EXPECT_TRUE(BatchTemporaries(dir_.str()).empty());
  EXPECT_EQ(boxes_.Count(), 0u);
}

// A file written ahead takes the permissions of the file it replaces; one that replaces nothing
// keeps those it was made with.
TEST_F(PriceFileBatchTest, AFileWrittenAheadTakesThePermissionsOfTheFileItReplaces) {
  const mode_t mask = ::umask(022);
  ::umask(mask);
  const std::vector<Prices> bars = BatchBars(20240102, 3, 10);
  struct Case {
    int32_t ident;
    int oldMode;  // -1: no old file
    unsigned expected;
  };
  const Case cases[] = {{1, 0640, 0640}, {2, 0604, 0604}, {3, -1, 0666u & ~mask}};
  PriceFileBatch batch;
  for (const Case& c : cases) {
    if (c.oldMode >= 0) {
      ASSERT_EQ(RewritePriceFile(nullptr, c.ident, "OLD", bars.data(), 3), 0);
      ASSERT_EQ(::chmod(MakePriceFilePath(c.ident).c_str(), static_cast<mode_t>(c.oldMode)), 0);
    }
    UnnamedPriceFile ahead;
    ASSERT_TRUE(ahead.Write(bars.data(), 3));
    ASSERT_EQ(batch.Add(nullptr, c.ident, "NEW", std::move(ahead)), 0);
  }
  batch.Commit(nullptr, {});
  for (const Case& c : cases) {
    struct stat st {};
    ASSERT_EQ(::stat(MakePriceFilePath(c.ident).c_str(), &st), 0) << c.ident;
    EXPECT_EQ(st.st_mode & 07777, c.expected) << c.ident;
  }
}

TEST_F(PriceFileBatchTest, ADroppedBatchOrAKilledProcessLeavesEveryOldFile) {
  const std::vector<Prices> old = BatchBars(20240102, 3, 10), fresh = BatchBars(20240201, 6, 30);
  ASSERT_EQ(RewritePriceFile(nullptr, 1, "ONE", old.data(), 3), 0);
  const std::string oldBytes = FileBytes(1);

  {
    PriceFileBatch dropped;
    ASSERT_EQ(dropped.Add(nullptr, 1, "ONE", fresh.data(), 6), 0);
    ASSERT_EQ(dropped.Add(nullptr, 2, "TWO", fresh.data(), 6), 0);
  }
  EXPECT_EQ(FileBytes(1), oldBytes);
  EXPECT_FALSE(std::filesystem::exists(MakePriceFilePath(2)));
  EXPECT_TRUE(BatchTemporaries(dir_.str()).empty());

  // A process killed with its batch written but not committed.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(ready[0]);
    PriceFileBatch batch;
    UnnamedPriceFile ahead;
    if (batch.Add(nullptr, 1, "ONE", fresh.data(), 6) != 0 || !ahead.Write(fresh.data(), 6) ||
        batch.Add(nullptr, 2, "TWO", std::move(ahead)) != 0)
      _exit(1);
    char c = 1;
    if (write(ready[1], &c, 1) != 1) _exit(1);
    for (;;) pause();
  }
  close(ready[1]);
  char c = 0;
  const bool started = read(ready[0], &c, 1) == 1;
  close(ready[0]);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  ASSERT_TRUE(started);

  EXPECT_EQ(BatchTemporaries(dir_.str()).size(), 2u);
  EXPECT_EQ(FileBytes(1), oldBytes);
  EXPECT_FALSE(std::filesystem::exists(MakePriceFilePath(2)));
  // The killed writer's temporaries are removed as stale.
  EXPECT_EQ(pricefile::RemoveStaleTemporaries(dir_.str()), 2);
  EXPECT_EQ(Dates(ReadAll(1)), Dates(old));
}

TEST_F(PriceFileBatchTest, AWriteThatFailsKeepsItsOldFileAndTheRestGoIn) {
  const std::vector<Prices> old = BatchBars(20240102, 3, 10), big = BatchBars(20240301, 200, 40),
                            small = BatchBars(20240301, 2, 40);
  ASSERT_EQ(RewritePriceFile(nullptr, 1, "ONE", old.data(), 3), 0);
  const std::string oldBytes = FileBytes(1);
  PriceFileBatch batch;
  {
    // The disk is full for a file of 200 records but not for one of 2.
    FileSizeLimit limit(1000);
    EXPECT_EQ(batch.Add(nullptr, 1, "ONE", big.data(), 200), 1);
    EXPECT_EQ(batch.Add(nullptr, 2, "TWO", small.data(), 2), 0);
  }
  EXPECT_FALSE(batch.Holds(1));
  EXPECT_EQ(boxes_.Count(), 1u);
  std::vector<int32_t> placed;
  batch.Commit(nullptr, [&](int32_t ident, bool ok) {
    if (ok) placed.push_back(ident);
  });
  EXPECT_EQ(placed, std::vector<int32_t>{2});
  EXPECT_EQ(FileBytes(1), oldBytes);
  EXPECT_EQ(Dates(ReadAll(2)), Dates(small));
  EXPECT_TRUE(BatchTemporaries(dir_.str()).empty());
}

}  // namespace
}  // namespace mv::test
