// Temporaries of writes whose process was killed part-way: a real child process starts a
// write, stops inside it holding its temporary, and is killed. The first write into the folder
// in a run and the clean-up of the index files remove such leftovers; the temporary of a
// writer that still runs stays.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "PriceTestSupport.h"
#include "SectorTestSupport.h"
#include "prices/PriceFileIo.h"

namespace mv::test {
namespace {

// A child process that begins replacing `path` and stops after the header, its temporary on
// disk. Returned once the temporary exists.
pid_t StartStalledWriter(const std::string& path) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    // The body never returns: the child waits in it until it is killed.
    (void)pricefile::ReplaceFileWith(path, [&](int fd) {
      unsigned char header[PRICE_HEADER_SIZE] = {};
      if (!pricefile::WriteAll(fd, header, sizeof header)) _exit(1);
      char c = 1;
      if (write(ready[1], &c, 1) != 1) _exit(1);
      for (;;) pause();
      return pricefile::WriteResult::Done;
    });
    _exit(0);
  }
  close(ready[1]);
  char c = 0;
  if (pid < 0 || read(ready[0], &c, 1) != 1) ADD_FAILURE() << "the writer did not start";
  close(ready[0]);
  return pid;
}

void Kill(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// Kills the writer when the test ends early, so that no child outlives it.
struct StalledWriter {
  explicit StalledWriter(const std::string& path) : pid(StartStalledWriter(path)) {}
  ~StalledWriter() { KillNow(); }
  void KillNow() {
    Kill(pid);
    pid = -1;
  }
  pid_t pid;
};

// The names in the folder that contain ".tmp", sorted.
std::vector<std::string> Leftovers(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (name.find(".tmp") != std::string::npos) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

using StaleTemporaries = PriceFolderTest;

TEST_F(StaleTemporaries, FirstWriteOfARunRemovesThoseOfKilledWritersOnly) {
  std::string folder = dir_.str();
  StalledWriter live(MakePriceFilePath(1));
  StalledWriter killed(MakePriceFilePath(2));
  std::string killedTemp = MakePriceFilePath(2).substr(folder.size()) + ".tmp" + std::to_string(killed.pid) + "_";
  std::string liveTemp = MakePriceFilePath(1).substr(folder.size()) + ".tmp" + std::to_string(live.pid) + "_";
  killed.KillNow();
  // Names that only resemble a temporary are not the writers' to remove.
  PutBytes(folder + "notes.tmp", "x");
  PutBytes(folder + "3.prc.tmp12_x", "x");
  ASSERT_EQ(4u, Leftovers(folder).size());

  Prices bar = FlatBar(20240102, 5);
  ASSERT_EQ(0, WritePriceFile(nullptr, 4, "D", &bar, 1, 0));
  std::vector<std::string> left = Leftovers(folder);
  ASSERT_EQ(3u, left.size());
  EXPECT_EQ(0u, left[0].rfind(liveTemp, 0)) << left[0];
  EXPECT_EQ("3.prc.tmp12_x", left[1]);
  EXPECT_EQ("notes.tmp", left[2]);
  for (const std::string& name : left) EXPECT_EQ(std::string::npos, name.find(killedTemp));

  // Once its writer is killed too, the next sweep takes it; later writes of the run do not
  // look at the folder again.
  live.KillNow();
  ASSERT_EQ(0, WritePriceFile(nullptr, 4, "D", &bar, 1, 0));
  EXPECT_EQ(3u, Leftovers(folder).size());
  EXPECT_EQ(1, pricefile::RemoveStaleTemporaries(folder));
  EXPECT_EQ((std::vector<std::string>{"3.prc.tmp12_x", "notes.tmp"}), Leftovers(folder));
  EXPECT_EQ(1, CountPriceBars(4));
  EXPECT_TRUE(boxes_.Boxes().empty());
}

TEST_F(SectorFolderTest, RebuildRemovesTemporariesOfKilledIndexWrites) {
  std::vector<int32_t> dates = WeekdayDates(20230102, 30);
  AddSymbol(1, dates, std::vector<double>(30, 5.0));
  source_->AddSector(10, "Tech", {1});
  SectorIndexes indexes;
  RebuildSectorIndexes(indexes);  // this run has written the index folder now
  ASSERT_TRUE(PathExists(MakeSectorIndexPath("Tech")));

  StalledWriter(MakeSectorIndexPath("Tech")).KillNow();
  ASSERT_EQ(1u, Leftovers(SectorIndexFolder()).size());
  RebuildSectorIndexes(indexes);
  EXPECT_EQ(1, JobCompleted.load());
  EXPECT_TRUE(Leftovers(SectorIndexFolder()).empty());
  EXPECT_TRUE(PathExists(MakeSectorIndexPath("Tech")));
}

}  // namespace
}  // namespace mv::test
