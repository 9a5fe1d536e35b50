// The threads of the Rebuild Sector Indexes job: it runs at idle priority on threads of its
// own, so the caller keeps its priority even without the privilege to raise it again, and it
// writes the same files byte for byte on any number of threads.
#include <linux/capability.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "SectorTestSupport.h"

namespace mv::test {
namespace {

// Takes the right to raise scheduling priorities from the calling thread only, as an ordinary
// user lacks it (the capability sets belong to the thread, not the process).
void DropNiceCapability() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (syscall(SYS_capget, &header, data) != 0) return;
  data[CAP_SYS_NICE / 32].effective &= ~(1u << (CAP_SYS_NICE % 32));
  syscall(SYS_capset, &header, data);
}

// The nice limit of an ordinary user (0: no raising), for the life of the object.
class NoNiceRaising {
 public:
  NoNiceRaising() {
    getrlimit(RLIMIT_NICE, &saved_);
    struct rlimit none = saved_;
    none.rlim_cur = 0;
    setrlimit(RLIMIT_NICE, &none);
  }
  ~NoNiceRaising() { setrlimit(RLIMIT_NICE, &saved_); }

 private:
  struct rlimit saved_ {};
};

TEST_F(SectorFolderTest, CallerWithoutPrivilegesKeepsItsPriority) {
  std::vector<int32_t> dates = WeekdayDates(20230102, 40);
  AddSymbol(1, dates, std::vector<double>(40, 5.0));
  source_->AddSector(10, "Tech", {1});
  NoNiceRaising limit;

  // Without the privilege an idle thread cannot come back, which is what the job must not do
  // to its caller.
  int back = 0;
  std::thread probe([&] {
    DropNiceCapability();
    sched_param param{};
    pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
    back = pthread_setschedparam(pthread_self(), SCHED_OTHER, &param);
  });
  probe.join();
  ASSERT_NE(0, back) << "this machine lets an idle thread raise itself";

  std::atomic<int> jobPolicy{-1};
  std::atomic<bool> jobOnOtherThread{false};
  int callerPolicy = -1;
  std::thread caller([&] {
    DropNiceCapability();
    std::thread::id self = std::this_thread::get_id();
    source_->onListSymbols = [&] {
      jobPolicy = sched_getscheduler(0);
      jobOnOtherThread = std::this_thread::get_id() != self;
    };
    SectorIndexes indexes;
    RebuildSectorIndexes(indexes);
    callerPolicy = sched_getscheduler(0);
  });
  caller.join();
  source_->onListSymbols = nullptr;
  EXPECT_EQ(1, JobCompleted.load());
  EXPECT_TRUE(PathExists(MakeSectorIndexPath("Tech")));
  EXPECT_EQ(SCHED_IDLE, jobPolicy.load());
  EXPECT_TRUE(jobOnOtherThread.load());
  EXPECT_EQ(SCHED_OTHER, callerPolicy);
}

// Securities whose daily ratios and offsets span many orders of magnitude, so that sums made
// in another order would come out differently; some bars have a zero close, some securities
// trade on a holiday, and they start and end on different days.
class SectorThreadsTest : public SectorFolderTest {
 protected:
  void AddWildUniverse() {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<int32_t> dates = WeekdayDates(20200102, 420);
  for (int32_t ident = 1; ident <= 90; ++ident) {
    size_t start = random() % 60, end = dates.size() - random() % 60;
    std::vector<Prices> bars;
    double close = 1 + 100 * unit(random);
    for (size_t i = start; i < end; ++i) {
      double u = unit(random);
      // Now and then a jump of a million times up or down, else a small step.
      close *= u < 0.04 ? (close > 1 ? 1e-6 : 1e6) : 1 + (unit(random) - 0.5) * std::pow(10.0, -1 - 6 * unit(random));
      Prices bar;
      bar.date = dates[i];
      bar.close = unit(random) < 0.01 ? 0 : close;
      // Opening offsets of either sign far beyond the others: their sums cancel, and what is
      // left depends on the order in which the small ones came in.
      double v = unit(random);
      bar.open = v < 0.05 ? close * 1e10 : v < 0.1 ? -close * 1e10 : close * (1 + (v - 0.5) * std::pow(10.0, -7 * v));
      bar.high = std::max(bar.open, close) * (1 + std::pow(10.0, -8 * unit(random)));
      bar.low = std::min(bar.open, close) * (1 - std::pow(10.0, -8 * unit(random)));
      bar.volume = static_cast<int32_t>(random() % 5000000);
      bars.push_back(bar);
      if (ident % 7 == 0 && i == 200) {  // a Saturday traded by a few
        Prices saturday = bar;
        saturday.date = DayNumberToDateInt(DateIntToDayNumber(dates[i]) + (6 - WeekdayOfDayNumber(DateIntToDayNumber(dates[i]))));
        if (saturday.date > bar.date && saturday.date < dates[i + 1]) bars.push_back(saturday);
      }
    }
    AddSymbolBars(ident, bars, 1 + ident % 3);
  }
  source_->exchanges = {{1, "One"}, {2, "Two"}, {3, "Three"}};
  for (int32_t s = 0; s < 5; ++s) {
    std::vector<int32_t> members;
    for (int32_t ident = 1 + s; ident <= 90; ident += 1 + s) members.push_back(ident);
    source_->AddSector(100 + s, "Sector " + std::to_string(s), members);
  }
  source_->symbols[10].excluded = true;
  }
};

std::map<std::string, std::string> IndexFiles() {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(SectorIndexFolder())) {
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

TEST_F(SectorThreadsTest, AnyNumberOfThreadsWritesTheSameFiles) {
  AddWildUniverse();
  SectorIndexes indexes;
  indexes.workers = 1;
  RebuildSectorIndexes(indexes);
  ASSERT_EQ(1, JobCompleted.load());
  std::map<std::string, std::string> one = IndexFiles();
  ASSERT_EQ(9u, one.size());  // All Securities, three exchanges, five sectors
  EXPECT_GT(one["All Securities.idx"].size(), 400 * SECTOR_INDEX_RECORD_SIZE);

  for (int32_t workers : {8, 3, 0}) {
    indexes.workers = workers;
    RebuildSectorIndexes(indexes);
    ASSERT_EQ(1, JobCompleted.load()) << workers;
    std::map<std::string, std::string> many = IndexFiles();
    ASSERT_EQ(one.size(), many.size()) << workers;
    for (const auto& [name, bytes] : one) EXPECT_TRUE(bytes == many[name]) << name << " on " << workers << " threads";
  }
}

// The file that an on-demand build of the sector makes: its members' work files summed one
// by one in member order on the calling thread.
std::string OnDemandFile(SectorIndexes& indexes, const std::string& name) {
  std::filesystem::remove(MakeSectorIndexPath(name));
  indexes.BuildSectorIndex(name);
  std::ifstream in(MakeSectorIndexPath(name), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<int32_t> Reversed(std::vector<int32_t> idents) {
  std::reverse(idents.begin(), idents.end());
  return idents;
}

std::vector<int32_t> Idents(int32_t first, int32_t last, int32_t step) {
  std::vector<int32_t> idents;
  for (int32_t i = first; i <= last; i += step) idents.push_back(i);
  return idents;
}

// Groups whose members come in the securities' order are summed while the securities are
// scanned, the others from the work files afterwards; either way each group is the sum of its
// members in its own member order.
TEST_F(SectorThreadsTest, EveryGroupIsSummedInItsOwnMemberOrder) {
  AddWildUniverse();
  // Exchange "One" holds the idents divisible by 3, in table order.
  source_->AddSector(200, "Like One", Idents(3, 90, 3));
  source_->AddSector(201, "Backwards", Reversed(Idents(1, 90, 1)));
  source_->AddSector(202, "Twice", {5, 9, 5, 40, 9});
  source_->AddSector(203, "Unknown And Excluded", {11, 500, 12, 13});
  // Threads loading one member's work file at the same time must each get all of it.
  source_->AddSector(204, "Many Times", std::vector<int32_t>(64, 7));
  for (int32_t workers : {8, 1}) {
    SectorIndexes indexes;
    indexes.workers = workers;
    RebuildSectorIndexes(indexes);
    ASSERT_EQ(1, JobCompleted.load());
    std::map<std::string, std::string> files = IndexFiles();
    ASSERT_EQ(14u, files.size());
    EXPECT_TRUE(files["Like One.idx"] == files["One.idx"]) << workers;
    // The universe is made so that the order of the sums shows in the bytes.
    EXPECT_FALSE(files["Backwards.idx"] == files["Sector 0.idx"]);
    for (const char* name :
         {"Sector 0", "Sector 3", "Like One", "Backwards", "Twice", "Unknown And Excluded", "Many Times"}) {
      EXPECT_TRUE(files[std::string(name) + ".idx"] == OnDemandFile(indexes, name))
          << name << " on " << workers;
    }
  }
}

// A group listed with other members by the time it is written is written with those.
TEST_F(SectorThreadsTest, GroupsChangedDuringTheScanAreWrittenWithTheirNewMembers) {
  AddWildUniverse();
  // After the scan, sector 0 lists its members the other way round and security 6 moves from
  // exchange "One" to "Three"; "Like Three" lists the new members of "Three" from the start.
  std::vector<int32_t> three;
  for (int32_t ident = 1; ident <= 90; ++ident) {
    if (ident % 3 == 2 || ident == 6) three.push_back(ident);
  }
  source_->AddSector(200, "Like Three", three);
  SetProgressListener([&](int kind, const std::string& text, int32_t) {
    if (kind != PROGRESS_STATUS_LINE || text != "Loading Sectors...") return;
    source_->memberTexts[100].clear();
    for (int32_t ident : Reversed(Idents(1, 90, 1)))
      source_->memberTexts[100].push_back(std::to_string(ident) + ",");
    source_->symbols[5].exchange = 3;
  });
  SectorIndexes indexes;
  indexes.workers = 8;
  RebuildSectorIndexes(indexes);
  SetProgressListener({});
  ASSERT_EQ(1, JobCompleted.load());
  std::map<std::string, std::string> files = IndexFiles();
  EXPECT_TRUE(files["Three.idx"] == files["Like Three.idx"]);
  EXPECT_TRUE(files["Sector 0.idx"] == OnDemandFile(indexes, "Sector 0"));
  source_->AddSector(201, "Forward", Idents(1, 90, 1));
  EXPECT_FALSE(files["Sector 0.idx"] == OnDemandFile(indexes, "Forward"));
}

}  // namespace
}  // namespace mv::test
