#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <random>
#include <cstring>
#include <map>
#include <memory>
#include <filesystem>
#include <sstream>
#include <vector>

#include "core/Clock.h"
#include "core/DataFolder.h"
#include "core/JobControl.h"
#include "core/JobRequests.h"
#include "core/StatusDialog.h"
#include "db/DatabaseLock.h"
#include "db/TableEngine.h"
#include "exchange/BackupFixture.h"
#include "jobs/Controller.h"
#include "jobs/JobBodies.h"
#include "jobs/JobQueue.h"
#include "jobs/SchedulePages.h"
#include "jobs/Schedules.h"
#include "shell/Startup.h"
#include "support/KilledChild.h"

namespace mv {
namespace {

namespace fs = std::filesystem;
using test::BackupInstallation;

std::vector<std::string> ListingLines(const std::string& listing) {
  std::vector<std::string> lines;
  std::istringstream in(listing);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The place of an entry in the order a backup adds its folders.
int BackupGroupOf(const std::string& entry) {
  static const char* const kGroups[] = {"system/", "Morvelandium.ini", "", "oneclick/", "RIVidirav/",
                                        "Symbols/", "Sectors/", "logs/", "results/"};
  for (int i = 0; i < 9; ++i) {
    if (i != 2 && entry.starts_with(kGroups[i])) return i;
  }
  return 2;  // a library, at the top of the data folder
}

TEST_F(BackupInstallation, TheBackupTakesItsFoldersInOrderOnceEachAndLeavesEverythingElseOut) {
  std::string message = "unchanged";
  ASSERT_EQ(RunBackupRequest(data, data + "out/whole.mvb", message), 0);
  EXPECT_EQ(message, "");
  const std::vector<std::string> lines = ListingLines(test::ZipListing(data + "out/whole.mvb"));
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "OK");
  EXPECT_TRUE(lines[1].starts_with("COMMENT Morvelandium Backup File: 9457612")) << lines[1];
  const std::vector<std::string> entries(lines.begin() + 2, lines.end());

  int last = -1;
  for (const std::string& entry : entries) {
    EXPECT_GE(BackupGroupOf(entry), last) << entry << " out of order";
    last = std::max(last, BackupGroupOf(entry));
  }
  auto count = [&](const std::string& name) { return std::count(entries.begin(), entries.end(), name); };
  for (const char* taken : {"system/cfg.dbf", "system/usr.dbf", "Morvelandium.ini", "oneclick/run1/ocr.txt",
                            "RIVidirav/Daily/20240102.csv", "Symbols/list.txt", "Sectors/tech.txt",
                            "logs/Events.txt", "logs/old/2023.txt", "results/Default/itr.dbf",
                            "results/Second/notes.txt"}) {
    EXPECT_EQ(count(taken), 1) << taken;
  }
  // The library two formulas share comes once; a script formula's and a missing one's never.
  EXPECT_EQ(count("shared.so"), 1);
  for (const char* left : {"script.so", "missing.so", "results/Default/DA_Long/trade.txt", "results/stray.txt",
                           "prices/AAA.dat", "Indexes/x.idx", "temp/t.txt", "backups/earlier.mvb"}) {
    EXPECT_EQ(count(left), 0) << left;
  }
  // Nothing of the snapshot the tables were copied into stays behind.
  for (const auto& e : fs::directory_iterator(data + "temp")) EXPECT_FALSE(e.path().filename().string().starts_with("backup_snapshot"));
}

TEST_F(BackupInstallation, TheLockIsHeldWhileTablesAreCopiedAndTheArchiveHoldsTheTablesAsTheyWereThen) {
  // While the archive is compressed the job thread does not hold the lock, and a row written
  // meanwhile is not in the backup: the tables come from the copy made under the lock.
  BackupOrder order;
  order.origin = BackupOrigin::Caller;
  order.path = data + "out/live.mvb";
  order.dataFolder = data;
  const std::string before = Dump();
  bool sawCompression = false;
  bool lockHeld = true;
  order.progress = [&](double) {
    if (sawCompression) return;
    sawCompression = true;
    lockHeld = DatabaseLockHeldByThisThread();
    AddResult(99);
  };
  ASSERT_EQ(RunBackup(order), 0) << order.error;
  ASSERT_TRUE(sawCompression);
  EXPECT_FALSE(lockHeld);
  EXPECT_GE(order.lockedSeconds, 0.0);

  test::TempDir unpacked;
  ASSERT_EQ(test::RunCommand("unzip -q " + test::Quoted(order.path) + " -d " + test::Quoted(unpacked.path())).status, 0);
  EXPECT_TRUE(test::DumpTables(unpacked.str() + "system", unpacked.str() + "results/Default") == before);
  EXPECT_TRUE(Dump() != before);  // the row written during the compression is in the live table
}

TEST_F(BackupInstallation, AJobBackupIsDatedPrunesTheOldestAndReportsAMissingLibrary) {
  test::EventCapture events;
  for (const char* name : {"mv_backup_20240101.mvb", "mv_backup_20240301.mvb", "mv_backup_20240201.mvb",
                           "mv_backup_20231201.mvb", "mv_backup_20240401.mvb", "mv_backup_20241301.mvb",
                           "mv_backup_latest.mvb", "other_20240101.mvb"}) {
    test::WriteWhole(data + "backups/" + name, "old");
  }
  QueuedBackupRequest request{data + "backups/mv_backup_YYYYMMDD.mvb", data, 1, 3};
  ResetJobFlags();
  CurrentJobRequest = &request;
  JobBody body = FindJobBody("BackupThread");
  ASSERT_TRUE(body);
  body();
  CurrentJobRequest = nullptr;
  EXPECT_EQ(JobSucceeded.load(), 1);
  EXPECT_EQ(JobFailed.load(), 0) << JobErrorText.Get();

  const std::string dated = DatedBackupPath("mv_backup_YYYYMMDD.mvb", TodayDate());
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(data + "backups")) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  std::vector<std::string> expected = {"earlier.mvb", "mv_backup_20240301.mvb", "mv_backup_20240401.mvb",
                                       "mv_backup_20241301.mvb", "mv_backup_latest.mvb", "other_20240101.mvb",
                                       dated};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
  EXPECT_TRUE(test::ZipListing(data + "backups/" + dated).starts_with("OK"));

  bool reported = false;
  for (const auto& e : events.Events()) {
    if (e.flags == 128 && e.text == "Unable to locate Custom Formula 'Lost' DLL in the data or program directory: "
                                    "missing.so. File not included in backup.") {
      reported = true;
    }
  }
  EXPECT_TRUE(reported);
}

TEST_F(BackupInstallation, TheBackupSchedulesPageQueuesAJobTheControllerRunsIntoADatedFile) {
  // What the Backup page stores is what the scheduled job runs with.
  BackupPageState page = LoadBackupPage(nullptr);
  EXPECT_EQ(page.path, data + "backups/mv_backup_YYYYMMDD.mvb");
  page.filesToKeep = "2";
  auto schedule = std::make_unique<Schedule>();
  std::memset(schedule.get(), 0, sizeof *schedule);
  std::string settings;
  ASSERT_TRUE(BuildBackupSettings(page, &settings).Passed());
  std::snprintf(schedule->name, sizeof schedule->name, "%s", "Nightly");
  schedule->type = SCHEDULE_BACKUP;
  std::snprintf(schedule->settings, sizeof schedule->settings, "%s", settings.c_str());
  for (const char* old : {"mv_backup_20240101.mvb", "mv_backup_20240102.mvb"}) test::WriteWhole(data + "backups/" + old, "x");
  // The queue's key list lives as long as the program: keys an earlier case left must not be
  // taken for this job's.
  ClearJobQueueKeys();
  ASSERT_EQ(RunSchedule(*schedule), 0);
  LoadQueueKeys();
  const std::string key = FirstJobQueueKey();
  ASSERT_FALSE(key.empty());
  RunQueuedJob(key);
  const std::string dated = data + "backups/" + DatedBackupPath("mv_backup_YYYYMMDD.mvb", TodayDate());
  EXPECT_TRUE(test::ZipListing(dated).starts_with("OK\n"));
  EXPECT_FALSE(fs::exists(data + "backups/mv_backup_20240101.mvb"));
  EXPECT_TRUE(fs::exists(data + "backups/mv_backup_20240102.mvb"));
  EXPECT_TRUE(ListQueueRecords().empty());  // done, and so off the queue
}

TEST(BackupPruning, KeepCountsAndWhatCountsAsADatedBackup) {
  struct Case {
    int32_t keep;
    std::vector<std::string> present;
    std::vector<std::string> remaining;
  };
  const std::vector<Case> cases = {
      {3, {"b_20240101.mvb", "b_20240102.mvb", "b_20240103.mvb", "b_20240104.mvb", "b_20240105.mvb"},
       {"b_20240104.mvb", "b_20240105.mvb"}},
      {1, {"b_20240101.mvb", "b_20240102.mvb"}, {}},
      {0, {"b_20240101.mvb"}, {}},
      {5, {"b_20240101.mvb", "b_20240102.mvb"}, {"b_20240101.mvb", "b_20240102.mvb"}},
      // Month 13, a day 32, letters or another length never count; the rest of the name is not compared.
      {1, {"b_20241301.mvb", "b_20240132.mvb", "b_2024010x.mvb", "b_202401011.mvb", "x_20240101.txt"},
       {"b_20241301.mvb", "b_20240132.mvb", "b_2024010x.mvb", "b_202401011.mvb"}},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    for (const std::string& name : c.present) test::WriteWhole(dir.path() / name, "x");
    ASSERT_EQ(PruneBackups(dir.str() + "b_YYYYMMDD.mvb", c.keep), 0);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected = c.remaining;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected) << "keep " << c.keep;
  }
  // Without the pattern nothing is pruned.
  test::TempDir dir;
  test::WriteWhole(dir.path() / "b_20240101.mvb", "x");
  ASSERT_EQ(PruneBackups(dir.str() + "b_backup.mvb", 0), 0);
  EXPECT_TRUE(fs::exists(dir.path() / "b_20240101.mvb"));
  EXPECT_EQ(DatedBackupPath("/a/YYYYMMDD_YYYYMMDD.mvb", 20240705), "/a/20240705_YYYYMMDD.mvb");
  // The date goes into the file's name, where pruning looks for it, not into a folder's.
  EXPECT_EQ(DatedBackupPath("/a/YYYYMMDD.d/b_YYYYMMDD.mvb", 20240705), "/a/YYYYMMDD.d/b_20240705.mvb");
}

class BackupDialogRun : public BackupInstallation {
 protected:
  // Runs a dialog backup; `cancelAt` names the status line at which Cancel is pressed.
  void Run(const std::string& path, const std::string& cancelAt = "") {
    StatusRequest status;
    StatusDialogHandler previous = SetStatusDialogHandler(
        {[](StatusRequest& request) {
           request.window = std::make_shared<int>(0);
           return 0;
         },
         [&](StatusRequest& request) {
           if (!cancelAt.empty() && request.Line(0) == cancelAt) ConfirmStatusCancel(request);
         },
         [](StatusRequest&) {}});
    BackupOrder order;
    order.origin = BackupOrigin::Dialog;
    order.path = path;
    order.dataFolder = data;
    order.status = &status;
    closed = false;
    BackupThread(order, [&] { closed = true; });
    SetStatusDialogHandler(previous);
    title = status.title;
  }
  bool closed = false;
  std::string title;
};

TEST_F(BackupDialogRun, SuccessCancelAndFailureEachEndAsTheUserIsToldAndNoPartialFileStays) {
  test::EventCapture events;
  // A dialog backup takes the name literally.
  Run(data + "backups/dialog_YYYYMMDD.mvb");
  EXPECT_EQ(title, "Backup Status");
  EXPECT_TRUE(fs::exists(data + "backups/dialog_YYYYMMDD.mvb"));
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, "The backup file has been created successfully.");
  EXPECT_EQ(boxes.Boxes()[0].title, "Complete");
  EXPECT_TRUE(closed);
  bool logged = false;
  for (const auto& e : events.Events()) logged |= e.text == "Backup file created: " + data + "backups/dialog_YYYYMMDD.mvb";
  EXPECT_TRUE(logged);

  // Cancel at each step: the dialog closes without a box and no file is left.
  for (const char* step : {"Backing Up Custom DLLs...", "Backing Up Results..."}) {
    Run(data + "backups/cancelled.mvb", step);
    EXPECT_TRUE(closed) << step;
    EXPECT_EQ(boxes.Count(), 1u) << step;
    EXPECT_FALSE(fs::exists(data + "backups/cancelled.mvb")) << step;
  }

  // A path that cannot be written: the error box, the dialog stays open.
  test::WriteWhole(data + "blocker", "a file where a folder is needed");
  Run(data + "blocker/sub/b.mvb");
  EXPECT_FALSE(closed);
  ASSERT_EQ(boxes.Count(), 2u);
  EXPECT_TRUE(boxes.Boxes()[1].text.starts_with("Backup Failed: ")) << boxes.Boxes()[1].text;
  EXPECT_EQ(boxes.Boxes()[1].title, "Error");
}

// A backup over an earlier one of the same name that does not finish: the earlier file stays
// byte for byte, and nothing of the unfinished one is left once the program starts again.
class BackupInterrupted : public BackupInstallation {
 protected:
  void SetUp() override {
    BackupInstallation::SetUp();
    // Enough data that the compression reports its progress several times.
    std::mt19937 random(7);
    std::string noise(3 << 20, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    test::WriteWhole(data + "Symbols/noise.bin", noise);
    std::string message;
    ASSERT_EQ(RunBackupRequest(data, backup, message), 0);
    ASSERT_EQ(message, "");
    earlier = test::ReadWhole(backup);
    test::WriteWhole(data + "Symbols/later.txt", "written after the earlier backup");
  }
  // The files beside the backup other than the backup itself.
  std::vector<std::string> Leftovers() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(data + "backups")) {
      if (e.path().filename() != "full.mvb" && e.path().filename() != "earlier.mvb") names.push_back(e.path().string());
    }
    if (fs::exists(data + "temp")) {
      for (const auto& e : fs::directory_iterator(data + "temp")) {
        if (e.path().filename().string().starts_with("backup_snapshot_")) names.push_back(e.path().string());
      }
    }
    return names;
  }

  std::string backup = GetDataFolder() + "backups/full.mvb";
  std::string earlier;
};

TEST_F(BackupInterrupted, ACancelOrAFailureDuringTheCompressionKeepsTheEarlierBackup) {
  // Cancel (a job's stop) while the archive is being written.
  std::atomic<int32_t> stop{0};
  BackupOrder order;
  order.origin = BackupOrigin::Caller;
  order.path = backup;
  order.dataFolder = data;
  order.stopFlag = &stop;
  bool sawProgress = false;
  order.progress = [&](double done) {
    if (done > 0.2 && done < 0.9) {
      sawProgress = true;
      stop = 1;
    }
  };
  EXPECT_EQ(RunBackup(order), 1);
  EXPECT_TRUE(sawProgress);
  EXPECT_TRUE(order.cancelled);
  EXPECT_TRUE(test::ReadWhole(backup) == earlier);
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});

  // A full disk (a file size limit below the archive's size) fails the compression.
  const int status = test::RunInForkedChild([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{1 << 20, 1 << 20};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
    BackupOrder failing;
    failing.origin = BackupOrigin::Caller;
    failing.path = backup;
    failing.dataFolder = data;
    if (RunBackup(failing) != 1) return 4;
    return failing.error.starts_with("Backup Failed: ") ? 0 : 5;
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(test::ReadWhole(backup) == earlier);
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

TEST_F(BackupInterrupted, ABackupLeavesAloneTheFileAnotherBackupIsWritingBesideIt) {
  // The temporary file of a backup under another name, still being written by this process.
  const std::string other = data + "backups/dated.mvb.Ab12Cd";
  test::WriteWhole(other, "being written");
  std::string message;
  ASSERT_EQ(RunBackupRequest(data, backup, message), 0);
  EXPECT_EQ(test::ReadWhole(other), "being written");
}

constexpr const char* kBackupChildFolder = "MV_TEST_BACKUP_FOLDER";
constexpr const char* kBackupChildFile = "MV_TEST_BACKUP_FILE";
constexpr const char* kBackupChildShare = "MV_TEST_BACKUP_SHARE";
// Set: the backup runs as a scheduled one keeping one file (the path holds the date pattern).
constexpr const char* kBackupChildJob = "MV_TEST_BACKUP_JOB";

// Run by the kill tests in a process of its own: backs the folder up and stops (reports, then
// waits to be killed) once the compression has done the given share of its work.
TEST(BackupChild, DISABLED_BackupStoppedPartWay) {
  test::ReportStep report;
  if (!test::SpawnedChildReport(report)) GTEST_SKIP() << "only run by the kill test";
  const double share = std::atof(std::getenv(kBackupChildShare));
  StartTableEngine();
  BackupOrder order;
  order.origin = std::getenv(kBackupChildJob) ? BackupOrigin::Job : BackupOrigin::Caller;
  order.keepCount = 1;
  order.path = std::getenv(kBackupChildFile);
  order.dataFolder = std::getenv(kBackupChildFolder);
  order.progress = [&](double done) {
    if (done < share) return;
    report(1);
    for (;;) ::pause();
  };
  BackupThread(order);
}

TEST_F(BackupInterrupted, ABackupKilledPartWayKeepsTheEarlierOneAndTheNextStartRemovesWhatItLeft) {
  ShutDownProgram();
  for (const char* share : {"0", "0.3", "0.7", "0.9"}) {
    const test::KilledChildResult killed = test::SpawnAndKill(
        "BackupChild.DISABLED_BackupStoppedPartWay",
        {{kBackupChildFolder, data}, {kBackupChildFile, backup}, {kBackupChildShare, share}}, 1, 60000);
    ASSERT_TRUE(killed.killed) << share;
    EXPECT_TRUE(test::ReadWhole(backup) == earlier) << share;
    EXPECT_NE(Leftovers(), std::vector<std::string>{}) << share;  // the kill left its temporary files
    ASSERT_EQ(OpenProgramDatabases(), 0);
    EXPECT_EQ(Leftovers(), std::vector<std::string>{}) << share;
    ShutDownProgram();
  }
  // The next backup of that name replaces the earlier one whole.
  ASSERT_EQ(OpenProgramDatabases(), 0);
  std::string message;
  ASSERT_EQ(RunBackupRequest(data, backup, message), 0);
  const std::string listing = test::ZipListing(backup);
  EXPECT_TRUE(listing.starts_with("OK\n")) << listing;
  EXPECT_NE(listing.find("Symbols/later.txt"), std::string::npos);
}


// Scheduled backups keeping one file, with earlier dated backups (one of them today's) beside
// the pattern: whatever stops the new one, every earlier file stays byte for byte.
class ScheduledBackupStopped : public BackupInterrupted {
 protected:
  void SetUp() override {
    BackupInterrupted::SetUp();
    pattern = data + "backups/mv_backup_YYYYMMDD.mvb";
    today = DatedBackupPath(pattern, TodayDate());
    for (const std::string& file : {data + "backups/mv_backup_20240101.mvb", today}) {
      fs::copy_file(backup, file, fs::copy_options::overwrite_existing);
      before[file] = test::ReadWhole(file);
    }
  }
  void ExpectEarlierBackupsUnchanged(const std::string& when) {
    for (const auto& [file, bytes] : before) {
      ASSERT_TRUE(fs::exists(file)) << file << " " << when;
      EXPECT_TRUE(test::ReadWhole(file) == bytes) << file << " " << when;
    }
  }
  std::string pattern;
  std::string today;
  std::map<std::string, std::string> before;
};

TEST_F(ScheduledBackupStopped, AFullDiskOrAKillLeavesEveryEarlierBackupAndOnlyASuccessPrunes) {
  // The job as the controller runs it, in a child whose files may not grow past 64 KB.
  for (const rlim_t size : {rlim_t{64} << 10, rlim_t{1} << 20}) {
    const int status = test::RunInForkedChild([&] {
      ::signal(SIGXFSZ, SIG_IGN);
      rlimit limit{size, size};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
      QueuedBackupRequest request{pattern, data, 1, 1};
      ResetJobFlags();
      CurrentJobRequest = &request;
      FindJobBody("BackupThread")();
      CurrentJobRequest = nullptr;
      if (JobFailed.load() != 1 || JobSucceeded.load() != 0) return 4;
      return JobErrorText.Get().starts_with("Backup Failed: ") ? 0 : 5;
    });
    EXPECT_EQ(status, 0) << size;
    ExpectEarlierBackupsUnchanged("after a full disk of " + std::to_string(size));
  }

  ShutDownProgram();
  for (const char* share : {"0", "0.5", "0.9"}) {
    const test::KilledChildResult killed = test::SpawnAndKill(
        "BackupChild.DISABLED_BackupStoppedPartWay",
        {{kBackupChildFolder, data}, {kBackupChildFile, pattern}, {kBackupChildShare, share}, {kBackupChildJob, "1"}},
        1, 60000);
    ASSERT_TRUE(killed.killed) << share;
    ExpectEarlierBackupsUnchanged(std::string("after a kill at ") + share);
  }
  ASSERT_EQ(OpenProgramDatabases(), 0);

  // A whole backup replaces today's file and only then removes the older one; with a keep of 0
  // the file just written stays.
  for (const int32_t keep : {1, 0}) {
    QueuedBackupRequest request{pattern, data, 1, keep};
    ResetJobFlags();
    CurrentJobRequest = &request;
    FindJobBody("BackupThread")();
    CurrentJobRequest = nullptr;
    EXPECT_EQ(JobSucceeded.load(), 1) << JobErrorText.Get();
    EXPECT_FALSE(fs::exists(data + "backups/mv_backup_20240101.mvb")) << keep;
    const std::string listing = test::ZipListing(today);
    EXPECT_TRUE(listing.starts_with("OK\n")) << listing;
    EXPECT_NE(listing.find("Symbols/later.txt"), std::string::npos) << keep;
  }
}

}  // namespace
}  // namespace mv
