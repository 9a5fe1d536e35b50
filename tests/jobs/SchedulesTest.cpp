// Schedules: the settings texts, the jobs built from them, the firing window, the scheduler
// thread on a simulated clock (a whole week in a fraction of a second), the Backup hold and the
// checksum.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/Clock.h"
#include "core/Dates.h"
#include "jobs/JobRequestText.h"
#include "jobs/JobsFixture.h"
#include "db/Settings.h"
#include "jobs/Schedules.h"

namespace mv {
namespace {

// Builds a row from a zeroed Schedule; by default a Rebuild Indexes schedule with ident 7, empty
// settings and enabled.
Schedule MakeSchedule(const char* name, int32_t time, int32_t days, int32_t type = SCHEDULE_REBUILD_INDEXES,
                      const std::string& settings = "", int32_t ident = 7, int32_t disable = 0) {
  Schedule s{};
  // s{} zeroes the array and at most size - 1 bytes are copied, so a long name is cut yet stays
  // terminated; settings below works the same way.
  std::strncpy(s.name, name, sizeof s.name - 1);
  s.time = time;
  s.days = days;
  s.type = type;
  std::strncpy(s.settings, settings.c_str(), sizeof s.settings - 1);
  s.ident = ident;
  s.disable = disable;
  return s;
}

// Monday = weekday 1.
LocalTime At(int weekday, int hour, int minute, int second) {
  LocalTime t;
  t.year = 2026;
  t.month = 12;
  // Maps weekday 1, Monday, to day 14 and weekday 0, Sunday, to day 20, since (0 + 6) % 7 = 6: one
  // week from the 14th to the 20th.
  t.day = 14 + (weekday + 6) % 7;
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  t.weekday = weekday;
  return t;
}

// One bit per weekday: Monday is bit 0, Tuesday bit 1, Sunday bit 6; 0x1F is Monday to Friday and
// 0x7F every day.
constexpr int32_t kMonday = 0x01, kTuesday = 0x02, kSunday = 0x40, kEveryDay = 0x7F, kWeekdays = 0x1F;

TEST(ChecksumBufferTest, KnownValuesAndWrapOfTheSums) {
  EXPECT_EQ(ChecksumBuffer(nullptr, 0), 0u);
  const uint8_t abc[] = {'a', 'b', 'c'};
  EXPECT_EQ(ChecksumBuffer(abc, 3), 0xB5CF4A26u);
  // 1,000 bytes of 0xFF against the sums worked out in wide integers.
  std::vector<uint8_t> bytes(1000, 0xFF);
  // Four running sums, each kept mod 256 and each adding the one before it; 1,000 bytes of 0xFF
  // wrap them many times, and the packing puts d in the top byte and a in the lowest.
  uint64_t a = 0, b = 0, c = 0, d = 0;
  for (uint8_t x : bytes) {
    a = (a + x) % 256;
    b = (b + a) % 256;
    c = (c + b) % 256;
    d = (d + c) % 256;
  }
  EXPECT_EQ(ChecksumBuffer(bytes.data(), 1000), static_cast<uint32_t>(d << 24 | c << 16 | b << 8 | a));
  // One changed byte changes the sum.
  bytes[500] = 0xFE;
  EXPECT_NE(ChecksumBuffer(bytes.data(), 1000), static_cast<uint32_t>(d << 24 | c << 16 | b << 8 | a));
}

TEST(ScheduleSettingsTest, FieldsRoundTripThroughTheText) {
  struct Case {
    int32_t type;
    std::vector<std::string> fields;
    std::string text;
  };
  // Command Line and Import Fundamentals texts end in a TAB after the last field; the others only
  // separate fields, so Backup's empty last field leaves a bare trailing TAB and Rebuild Indexes,
  // with no fields, joins to an empty text.
  const std::vector<Case> cases = {
      {SCHEDULE_COMMAND_LINE, {"run \"a b\"", "1", "50", "1", "0", "0", "10", "1", "5", "3"},
       "run \"a b\"\t1\t50\t1\t0\t0\t10\t1\t5\t3\t"},
      {SCHEDULE_IMPORT_FUNDAMENTALS, {"/data/f", "1", "0", "1", "1", "1,2,3", "2"}, "/data/f\t1\t0\t1\t1\t1,2,3\t2\t"},
      {SCHEDULE_DAILY_SIGNAL, {"12", "1", "0", "-1"}, "12\t1\t0\t-1"},
      {SCHEDULE_IMPORT_SECTORS, {"2", "", "sectors.txt", "0", "1"}, "2\t\tsectors.txt\t0\t1"},
      {SCHEDULE_BACKUP, {"/b/mv_backup_YYYYMMDD.mvb", ""}, "/b/mv_backup_YYYYMMDD.mvb\t"},
      {SCHEDULE_REBUILD_INDEXES, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(JoinScheduleSettings(c.type, c.fields), c.text);
    std::vector<std::string> back = SplitScheduleSettings(c.text);
    // A trailing empty field of a type without a closing TAB reads back as missing: the same.
    std::vector<std::string> expected = c.fields;
    // Among these cases only Backup qualifies: its text splits back to the path alone, so the
    // expected list drops the empty field.
    if (!expected.empty() && expected.back().empty() && c.type != SCHEDULE_COMMAND_LINE &&
        c.type != SCHEDULE_IMPORT_FUNDAMENTALS) {
      expected.pop_back();
    }
    EXPECT_EQ(back, expected);
  }
  // Type 12 has no label and, as the job-building test shows, builds a job of type 0.
  EXPECT_EQ(ScheduleTypeLabel(SCHEDULE_BACKUP), "Backup Morvelandium");
  EXPECT_EQ(ScheduleTypeLabel(12), "");
}

TEST(ScheduledJobTest, ImportPricesFieldsDatesAndIdent) {
  const DayNumber today = DateIntToDayNumber(20261214);
  // 29 fields: source 2 (ASCII), clear, first -5, last 19800101, prefix, (empty), folder, ...
  std::vector<std::string> f(29);
  f[0] = "2";
  f[1] = "1";
  // Small date values count from today: -5 on 20261214 gives 20261209, while 19800101 in field 3
  // is kept as a date.
  f[2] = "-5";
  f[3] = "19800101";
  f[4] = "$";
  f[6] = "/prices";
  f[7] = "1,2,3";
  f[8] = "EQ";
  f[9] = "IX";
  f[10] = "1";
  f[12] = "2";
  f[16] = "US";
  f[17] = "Tech";
  f[18] = "30";
  f[25] = "MF";
  f[26] = "FU";
  f[27] = "FX";
  f[28] = "2.5";
  Schedule s = MakeSchedule("prices", 90000, kEveryDay, SCHEDULE_IMPORT_PRICES,
                            JoinScheduleSettings(SCHEDULE_IMPORT_PRICES, f), 42);
  ScheduledJob job = BuildScheduledJob(s, today);
  ASSERT_EQ(job.type, SCHEDULE_IMPORT_PRICES);
  const auto& r = std::get<ImportPricesJobRequest>(job.request);
  EXPECT_EQ(r.source, 2);
  EXPECT_EQ(r.clearPrevious, 1);
  EXPECT_EQ(r.firstDate, 20261209);
  EXPECT_EQ(r.lastDate, 19800101);
  EXPECT_EQ(r.indexPrefix, "$");
  // The ident comes from the Schedule row, not from the settings text.
  EXPECT_EQ(r.scheduleIdent, 42);
  EXPECT_EQ(r.folder, "/prices");
  EXPECT_EQ(r.fieldSequence, "1,2,3");
  EXPECT_EQ(r.equityId, "EQ");
  EXPECT_EQ(r.indexId, "IX");
  EXPECT_EQ(r.tabSeparated, 1);
  EXPECT_EQ(r.product, 2);
  EXPECT_EQ(r.country, "US");
  EXPECT_EQ(r.sectorName, "Tech");
  EXPECT_EQ(r.timeoutSeconds, 30);
  EXPECT_EQ(r.mutualFundId, "MF");
  EXPECT_EQ(r.futuresId, "FU");
  EXPECT_EQ(r.forexId, "FX");
  EXPECT_DOUBLE_EQ(r.volumeMultiplier, 2.5);

  // Empty dates stay 0; a settings field 5 with text in it does not displace the ident.
  f[2] = "";
  f[3] = "";
  // Empty dates resolve to 0 rather than to today, and 999 in field 5 leaves scheduleIdent at 42.
  f[5] = "999";
  // strncpy pads the rest of the array with zero bytes, so nothing of a longer earlier text is
  // left after the new one.
  std::strncpy(s.settings, JoinScheduleSettings(SCHEDULE_IMPORT_PRICES, f).c_str(), sizeof s.settings - 1);
  const ScheduledJob built = BuildScheduledJob(s, today);
  const auto& r2 = std::get<ImportPricesJobRequest>(built.request);
  EXPECT_EQ(r2.firstDate, 0);
  EXPECT_EQ(r2.lastDate, 0);
  EXPECT_EQ(r2.scheduleIdent, 42);

  // The cutoff: 9999 is still an offset of 9999 days from today, while 10000 comes back unchanged.
  EXPECT_EQ(ResolveScheduleDate(9999, today), DayNumberToDateInt(today + 9999));
  EXPECT_EQ(ResolveScheduleDate(10000, today), 10000);
}

TEST(ScheduledJobTest, OtherTypesTakeTheirFieldsInOrder) {
  const DayNumber today = DateIntToDayNumber(20261214);
  {
    // Ten fields in order: command, wait, priority, check exit code, expected code, time limit on,
    // minutes, retry on, retry wait, attempts; a closing TAB ends the text.
    Schedule s = MakeSchedule("cmd", 0, 1, SCHEDULE_COMMAND_LINE, "job.sh x\t1\t40\t1\t3\t1\t10\t1\t5\t4\t");
    const ScheduledJob built = BuildScheduledJob(s, today);
    const auto& r = std::get<CommandlineJobRequest>(built.request);
    EXPECT_EQ(r.commandLine, "job.sh x");
    EXPECT_EQ(r.wait, 1);
    EXPECT_EQ(r.priority, 40);
    EXPECT_EQ(r.checkExitCode, 1);
    EXPECT_EQ(r.expectedExitCode, 3);
    EXPECT_EQ(r.timeLimitOn, 1);
    EXPECT_EQ(r.timeLimitMinutes, 10);
    EXPECT_EQ(r.retryOn, 1);
    EXPECT_EQ(r.retryWaitMinutes, 5);
    EXPECT_EQ(r.maxAttempts, 4);
  }
  {
    // Ident 12, e-mails on, websites off and date offset -1, giving the day before today;
    // bySchedule is set and showListing cleared by the build itself.
    Schedule s = MakeSchedule("sig", 0, 1, SCHEDULE_DAILY_SIGNAL, "12\t1\t0\t-1");
    const ScheduledJob built = BuildScheduledJob(s, today);
    const auto& r = std::get<SignalsJobRequest>(built.request);
    EXPECT_EQ(r.signalIdent, 12);
    EXPECT_EQ(r.signalsDate, today - 1);
    EXPECT_EQ(r.sendEmails, 1);
    EXPECT_EQ(r.loadWebsites, 0);
    EXPECT_EQ(r.bySchedule, 1);
    EXPECT_EQ(r.showListing, 0);
  }
  {
    // The job takes its name from the first field, not from the row's name "scr", and the last
    // field 2 puts the evaluation date two days after today.
    Schedule s = MakeSchedule("scr", 0, 1, SCHEDULE_SCREEN_SECTOR, "Breakouts\t1\tNew\t1\t2");
    ScheduledJob job = BuildScheduledJob(s, today);
    const auto& r = std::get<ScreenerJobRequest>(job.request);
    EXPECT_EQ(job.name, "Breakouts");
    EXPECT_EQ(r.saveAsSector, 1);
    EXPECT_EQ(r.sectorName, "New");
    EXPECT_EQ(r.clearSector, 1);
    EXPECT_EQ(r.evaluationDate, today + 2);
  }
  {
    // The second field is skipped; the schedule ident comes from the row, here 9.
    Schedule s = MakeSchedule("sec", 0, 1, SCHEDULE_IMPORT_SECTORS, "1\tignored\tlist.txt\t1\t0", 9);
    const ScheduledJob built = BuildScheduledJob(s, today);
    const auto& r = std::get<ImportSectorsJobRequest>(built.request);
    EXPECT_EQ(r.source, 1);
    EXPECT_EQ(r.scheduleIdent, 9);
    EXPECT_EQ(r.sectorFile, "list.txt");
    EXPECT_EQ(r.watchLists, 1);
  }
  {
    // A path longer than its member is cut to it.
    Schedule s = MakeSchedule("bak", 0, 1, SCHEDULE_BACKUP, std::string(400, 'p') + "\t5");
    const ScheduledJob built = BuildScheduledJob(s, today);
    const auto& r = std::get<BackupJobRequest>(built.request);
    EXPECT_EQ(r.path.size(), 259u);
    EXPECT_EQ(r.keepCount, 5);
  }
  // Type 12 builds a job of type 0, while Dial-up Connect keeps its type with empty settings.
  EXPECT_EQ(BuildScheduledJob(MakeSchedule("x", 0, 1, 12), today).type, 0);
  EXPECT_EQ(BuildScheduledJob(MakeSchedule("x", 0, 1, SCHEDULE_DIALUP_CONNECT), today).type, SCHEDULE_DIALUP_CONNECT);
}

// A schedule fires from its time through 15 seconds later: noon fires from 12:00:00 to 12:00:15
// but not at 12:00:16. A window that runs past midnight belongs to the day it started, so 23:59:50
// on Monday also fires on Tuesday from 00:00:00 to 00:00:05, and 23:59:45 ends exactly at
// 00:00:00.
TEST(ScheduleWindowTest, WindowEdgesWrapAndWeekdays) {
  struct Case {
    int32_t time;
    int32_t days;
    LocalTime now;
    bool fires;
  };
  const std::vector<Case> cases = {
      {120000, kMonday, At(1, 11, 59, 59), false},
      {120000, kMonday, At(1, 12, 0, 0), true},
      {120000, kMonday, At(1, 12, 0, 15), true},
      {120000, kMonday, At(1, 12, 0, 16), false},
      {120000, kTuesday, At(1, 12, 0, 5), false},
      {235950, kMonday, At(1, 23, 59, 59), true},
      {235950, kMonday, At(2, 0, 0, 3), true},    // Tuesday 00:00:03 counts as Monday
      {235950, kMonday, At(1, 0, 0, 3), false},   // Monday 00:00:03 counts as Sunday
      {235950, kMonday, At(2, 0, 0, 6), false},
      {235950, kSunday, At(1, 0, 0, 5), true},    // Sunday's window runs into Monday
      {235945, kMonday, At(2, 0, 0, 0), true},    // the window ends at 00:00:00
      {235945, kMonday, At(2, 0, 0, 1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.time << " days " << c.days << " at " << c.now.weekday << " " << c.now.hour
                                    << ":" << c.now.minute << ":" << c.now.second);
    std::vector<ScheduleEntry> entries = OrderSchedulesForScheduler({MakeSchedule("a", c.time, c.days)});
    std::vector<Schedule> due;
    CollectDueSchedules(entries, c.now, due);
    EXPECT_EQ(due.size(), c.fires ? 1u : 0u);
  }
}

TEST(ScheduleWindowTest, FiresOncePerWindowAndOrdersByName) {
  // Names are compared case by case, so B and b are separate entries, while the repeated b is
  // dropped and the disabled row never loaded, leaving three.
  std::vector<ScheduleEntry> entries = OrderSchedulesForScheduler({
      MakeSchedule("b", 120000, kEveryDay),
      MakeSchedule("B", 120000, kEveryDay),
      MakeSchedule("a", 120000, kEveryDay),
      MakeSchedule("b", 130000, kEveryDay),          // a second "b" is not loaded
      MakeSchedule("off", 120000, kEveryDay, 4, "", 1, 1),  // disabled
  });
  ASSERT_EQ(entries.size(), 3u);
  std::vector<Schedule> due;
  // Sixteen readings cover the whole window from 12:00:00 to 12:00:15, yet each entry is collected
  // once.
  for (int s = 0; s <= 15; ++s) CollectDueSchedules(entries, At(3, 12, 0, s), due);
  ASSERT_EQ(due.size(), 3u);
  // The due list follows the byte order of the names, so upper-case B comes before a and b.
  EXPECT_STREQ(due[0].name, "B");
  EXPECT_STREQ(due[1].name, "a");
  EXPECT_STREQ(due[2].name, "b");
  // After leaving the window, the next day's window fires again.
  due.clear();
  // After a reading at 12:00:16, outside the window, Thursday's reading at 12:00:01 collects all
  // three again.
  CollectDueSchedules(entries, At(3, 12, 0, 16), due);
  CollectDueSchedules(entries, At(4, 12, 0, 1), due);
  EXPECT_EQ(due.size(), 3u);
}

// A clock that moves one second each time the scheduler reads it, from Monday 00:00:00, and stops
// at `limit` seconds.
class SteppingClock : public Clock {
 public:
  explicit SteppingClock(int64_t startSeconds, int64_t limit) : seconds_(startSeconds), limit_(limit) {}
  // Returns the time for the current count, then advances the count by one second until it reaches
  // limit, after which every reading returns the limit. Day 0 is Monday: a count of 90061 is day
  // 1, Tuesday, at 01:01:01.
  LocalTime Now() override {
    int64_t s = seconds_.load();
    if (s < limit_) seconds_.store(s + 1);
    const int64_t day = s / 86400;
    const int64_t inDay = s % 86400;
    LocalTime t = At(static_cast<int>((1 + day) % 7), static_cast<int>(inDay / 3600),
                     static_cast<int>(inDay / 60 % 60), static_cast<int>(inDay % 60));
    // Overrides At's day so dates keep counting past Sunday: day 7 is the 21st rather than
    // wrapping back to the 14th.
    t.day = 14 + static_cast<int>(day);
    return t;
  }
  // Milliseconds follow the simulated seconds, 1,000 per second, so elapsed ticks match the
  // stepping clock.
  uint32_t TickMs() override { return static_cast<uint32_t>(seconds_.load() * 1000); }
  int64_t Seconds() const { return seconds_.load(); }

 private:
  std::atomic<int64_t> seconds_;
  int64_t limit_;
};

struct Fired {
  std::string name;
  // The clock's count when run was called, one past the reading that made the entry due, because
  // that reading already advanced it.
  int64_t at;
};

class SchedulerThreadTest : public ::testing::Test {
 protected:
  void TearDown() override {
    StopScheduler();
    SetClock(nullptr);
    CurrentJobType = 0;
  }
  SchedulerOptions Options(std::vector<Schedule> rows, uint32_t stepMs, SteppingClock* clock) {
    SchedulerOptions o;
    o.stepMs = stepMs;
    // Each load returns a copy of the same rows.
    o.load = [rows] { return rows; };
    // Called on the scheduler's thread, so the record is appended under mutex_, the same lock
    // FiredSoFar takes.
    o.run = [this, clock](const Schedule& s) {
      std::lock_guard<std::mutex> lock(mutex_);
      fired_.push_back({s.name, clock->Seconds()});
    };
    return o;
  }
  std::vector<Fired> FiredSoFar() {
    std::lock_guard<std::mutex> lock(mutex_);
    return fired_;
  }
  template <class Pred>
  static bool WaitUntil(Pred pred) {
    // Polls about once a millisecond for up to 5,000 tries, then checks one last time.
    for (int i = 0; i < 5000; ++i) {
      if (pred()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return pred();
  }

  std::mutex mutex_;
  std::vector<Fired> fired_;
};

TEST_F(SchedulerThreadTest, AWeekOfSchedulesOnTheSimulatedClock) {
  const int64_t week = 7 * 86400;
  // Starting at 00:01:00 keeps any window that spans the starting midnight out of the run; the
  // limit, Monday 00:01:00 of the next week, lies past the end of Sunday's late window at
  // 00:00:05.
  SteppingClock clock(60, week + 60);  // from Monday 00:01:00, past Sunday's late window
  SetClock(&clock);
  ASSERT_EQ(StartScheduler(Options({MakeSchedule("weekday open", 93000, kWeekdays),
                                    MakeSchedule("late", 235950, kEveryDay),
                                    MakeSchedule("sunday", 170000, kSunday),
                                    MakeSchedule("never", 120000, kEveryDay, 4, "", 1, 1)},
                                   0, &clock)),
            0);
  ASSERT_TRUE(WaitUntil([&] { return clock.Seconds() >= week + 60; }));
  StopScheduler();
  int weekday = 0, late = 0, sunday = 0;
  for (const Fired& f : FiredSoFar()) {
    const int64_t inDay = (f.at - 1) % 86400;  // the reading that put it on the due list
    if (f.name == "weekday open") {
      ++weekday;
      // The weekday open window runs from 09:30:00 to 09:30:15.
      EXPECT_GE(inDay, 9 * 3600 + 30 * 60);
      EXPECT_LE(inDay, 9 * 3600 + 30 * 60 + 15);
    } else if (f.name == "late") {
      ++late;
    } else if (f.name == "sunday") {
      ++sunday;
      EXPECT_EQ((f.at - 1) / 86400, 6);  // the seventh day from Monday
    } else {
      ADD_FAILURE() << f.name;
    }
  }
  EXPECT_EQ(weekday, 5);
  // Monday to Sunday's windows; Sunday's ends past the end of the week and still fires.
  EXPECT_EQ(late, 7);
  EXPECT_EQ(sunday, 1);
}

TEST_F(SchedulerThreadTest, BackupHoldsDueSchedulesUntilItEnds) {
  SteppingClock clock(12 * 3600, 12 * 3600 + 5);  // Monday 12:00:00, then stands at 12:00:05
  SetClock(&clock);
  // With a backup running, the due noon entry is held back and not passed to run.
  CurrentJobType = JOB_BACKUP;
  ASSERT_EQ(StartScheduler(Options({MakeSchedule("noon", 120000, kMonday)}, 1, &clock)), 0);
  ASSERT_TRUE(WaitUntil([&] { return clock.Seconds() >= 12 * 3600 + 5; }));
  // The clock has stopped inside the window; the extra 20 ms gives the thread more readings, and
  // still nothing may run.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(FiredSoFar().empty());
  CurrentJobType = 0;
  ASSERT_TRUE(WaitUntil([&] { return !FiredSoFar().empty(); }));
  // Another 20 ms shows that the held entry runs only once after the backup ends.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  StopScheduler();
  EXPECT_EQ(FiredSoFar().size(), 1u);
}

TEST_F(SchedulerThreadTest, StopQueuesWhatIsDueAndRestartReplacesTheThread) {
  SteppingClock clock(12 * 3600, 12 * 3600 + 5);
  SetClock(&clock);
  CurrentJobType = JOB_BACKUP;  // stopping queues even while a backup runs
  ASSERT_EQ(StartScheduler(Options({MakeSchedule("noon", 120000, kMonday)}, 1, &clock)), 0);
  ASSERT_TRUE(WaitUntil([&] { return clock.Seconds() >= 12 * 3600 + 5; }));
  // Starting again stops the first scheduler, which queues its due entry.
  ASSERT_EQ(StartScheduler(Options({}, 1, &clock)), 0);
  // The stop ran the due noon entry before StartScheduler returned, even though CurrentJobType
  // still shows a backup.
  EXPECT_EQ(FiredSoFar().size(), 1u);
  EXPECT_TRUE(SchedulerRunning());
  StopScheduler();
  EXPECT_FALSE(SchedulerRunning());
  // Stopping when no scheduler is running returns 0.
  EXPECT_EQ(StopScheduler(), 0);
}

TEST_F(SchedulerThreadTest, NothingIsTestedDuringTheInitialWait) {
  SteppingClock clock(12 * 3600, 13 * 3600);
  SetClock(&clock);
  SchedulerOptions o = Options({MakeSchedule("noon", 120000, kMonday)}, 1, &clock);
  // A 1,000 ms step: in the 50 ms before the stop the thread never reads the clock, so its count
  // stays at noon and nothing is due.
  o.stepMs = 1000;
  ASSERT_EQ(StartScheduler(std::move(o)), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  StopScheduler();
  EXPECT_EQ(clock.Seconds(), 12 * 3600);  // the clock was never read
  EXPECT_TRUE(FiredSoFar().empty());
}

class RunScheduleTest : public test::JobsTest {};

TEST_F(RunScheduleTest, QueuesTheJobOfEachTypeInTheRealQueue) {
  // Disabled by the last argument, yet still queued: RunSchedule queues it regardless of disable.
  RunSchedule(MakeSchedule("bak", 0, 0, SCHEDULE_BACKUP, "/tmp/b_YYYYMMDD.mvb\t3", 5, 1));
  RunSchedule(MakeSchedule("sig", 0, 0, SCHEDULE_DAILY_SIGNAL, "77\t0\t0\t0"));  // no such signal
  RunSchedule(MakeSchedule("rb", 0, 0, SCHEDULE_REBUILD_INDEXES));
  // Type 99 queues nothing, so three records remain.
  RunSchedule(MakeSchedule("odd", 0, 0, 99));
  std::vector<QueueJob> records = Records();
  ASSERT_EQ(records.size(), 3u);
  std::vector<int32_t> types;
  for (const QueueJob& job : records) types.push_back(job.type);
  std::sort(types.begin(), types.end());
  EXPECT_EQ(types, (std::vector<int32_t>{JOB_SIGNALS, JOB_REBUILD_INDEXES, JOB_BACKUP}));
  for (const QueueJob& job : records) {
    if (job.type == JOB_SIGNALS) {
      SignalsJobRequest r;
      ParseSignalsJobParams(job.string, r);
      EXPECT_EQ(r.signalIdent, 77);
      EXPECT_EQ(r.bySchedule, 1);
      // Offset 0 in the fourth field gives today.
      EXPECT_EQ(r.signalsDate, TodayDayNumber());
    }
  }
  EXPECT_EQ(ListJobQueueKeys().size(), 3u);
}


// A system database with the tables sch and cfg, filled through the record layer.
class ScheduleRowsTest : public test::JobsTest {
 protected:
  void SetUp() override {
    test::JobsTest::SetUp();
    std::string path;
    EXPECT_EQ(BuildTablePath(&SystemDb, TABLE_SCH, &path), 0);
    if (!std::filesystem::exists(path)) {
      EXPECT_EQ(CreateCatalogueTable(path, TABLE_SCH), 0);
    }
  }
  // Copies the const row so that cbinsert is given a pointer to a modifiable local.
  void AddSchedule(const Schedule& s) {
    LockedLocalHandle sys(&SystemDb);
    Schedule row = s;
    ASSERT_EQ(cbinsert(nullptr, sys.get(), &row, nullptr), 0);
  }
  // Counts the row as present when cbchain on its ident and seq returns 0.
  bool HasSetting(int32_t ident, int32_t seq) {
    LockedLocalHandle sys(&SystemDb);
    SettingRecord r{};
    r.ident = ident;
    r.seq = seq;
    return cbchain(nullptr, sys.get(), &r, nullptr, 0, nullptr) == 0;
  }
};

TEST_F(ScheduleRowsTest, FindSchedulesForSignalTakesOnlyDailySignalsOfThatIdent) {
  // The first settings field is the signal ident; only Daily Signal rows whose first field is
  // exactly 12 match, so disabled row 2 counts, 120 does not, and the Command Line row starting
  // with 12 is skipped.
  AddSchedule(MakeSchedule("b signal", 0, 1, SCHEDULE_DAILY_SIGNAL, "12\t1\t0\t0", 1));
  AddSchedule(MakeSchedule("a signal", 0, 1, SCHEDULE_DAILY_SIGNAL, "12\t0\t0\t-1", 2, 1));  // disabled counts
  AddSchedule(MakeSchedule("other signal", 0, 1, SCHEDULE_DAILY_SIGNAL, "120\t0\t0\t0", 3));
  AddSchedule(MakeSchedule("command", 0, 1, SCHEDULE_COMMAND_LINE, "12\t0\t1\t0\t0\t0\t0\t0\t0\t0\t", 4));

  std::vector<Schedule> found;
  // Returns the count found and fills the list; the order isn't fixed by the test, so the idents
  // are sorted before comparing.
  EXPECT_EQ(FindSchedulesForSignal(12, found), 2);
  ASSERT_EQ(found.size(), 2u);
  std::vector<int32_t> idents{found[0].ident, found[1].ident};
  std::sort(idents.begin(), idents.end());
  EXPECT_EQ(idents, (std::vector<int32_t>{1, 2}));

  std::vector<Schedule> none;
  // No match returns 0 and leaves the list empty.
  EXPECT_EQ(FindSchedulesForSignal(7, none), 0);
  EXPECT_TRUE(none.empty());
}

TEST_F(ScheduleRowsTest, DeleteScheduleFolderRowsStopsAtTheFirstGap) {
  // Schedule 3 has folders at positions 0, 1, 2 and a stray one at 5 beyond a gap; schedule 4
  // and the Import Sectors rows of schedule 3 must stay.
  for (int32_t seq : {3000, 3001, 3002, 3005, 4000}) {
    // Seq is the schedule ident times 1000 plus the position, so schedule 3's folders are 3000,
    // 3001 and 3002; 3005 lies past the gap at 3003.
    ASSERT_EQ(PutSettingString(&SystemDb, SETTING_SCHEDULE_PRICE_FOLDERS, seq, "/data/ms"), 0);
  }
  ASSERT_EQ(PutSettingString(&SystemDb, SETTING_SCHEDULE_SECTOR_FOLDERS, 3000, "/data/ms"), 0);
  // Seq 999 is below every schedule's range and must survive.
  ASSERT_EQ(PutSettingString(&SystemDb, SETTING_SCHEDULE_PRICE_FOLDERS, 999, "/dialog/folder"), 0);

  // Deletes 3000, 3001 and 3002, then stops at the missing 3003.
  EXPECT_EQ(DeleteScheduleFolderRows(nullptr, SETTING_SCHEDULE_PRICE_FOLDERS, 3), 0);
  for (int32_t seq : {3000, 3001, 3002}) EXPECT_FALSE(HasSetting(SETTING_SCHEDULE_PRICE_FOLDERS, seq)) << seq;
  EXPECT_TRUE(HasSetting(SETTING_SCHEDULE_PRICE_FOLDERS, 3005));
  EXPECT_TRUE(HasSetting(SETTING_SCHEDULE_PRICE_FOLDERS, 4000));
  EXPECT_TRUE(HasSetting(SETTING_SCHEDULE_PRICE_FOLDERS, 999));
  EXPECT_TRUE(HasSetting(SETTING_SCHEDULE_SECTOR_FOLDERS, 3000));

  // An ident whose rows would lie beyond the seq range touches nothing.
  EXPECT_EQ(DeleteScheduleFolderRows(nullptr, SETTING_SCHEDULE_PRICE_FOLDERS, 3000000), 0);
}

}  // namespace
}  // namespace mv
