// Saving, listing and deleting schedules as the Schedules dialogs do, on a real sch table, and
// what closing the listing does to setting 110 and to a real scheduler thread.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "jobs/ScheduleSetup.h"
#include "jobs/SchedulesFixture.h"

namespace mv {
namespace {

class ScheduleSetupTest : public test::SchedulesTest {
 protected:
  static ScheduleSetupFields Fields(const char* name, int32_t type = SCHEDULE_REBUILD_INDEXES) {
    ScheduleSetupFields f;
    f.name = name;
    f.time = 83000;
    f.days = 0x41;
    f.type = type;
    return f;
  }
  static ScheduleSettingsBuilder Page(std::string settings) {
    return [settings](int32_t, std::string* out) {
      *out = settings;
      return DialogCheck{};
    };
  }
  static ScheduleSettingsBuilder RefusingPage() {
    return [](int32_t, std::string*) { return DialogCheck{"A Commandline entry is required.", "Missing Commandline", 1352}; };
  }
  test::RecordingMessageBox boxes_;
};

TEST_F(ScheduleSetupTest, OkChecksNameThenCounterThenPageThenSaves) {
  AddSchedule(MakeRow("Nightly", SCHEDULE_REBUILD_INDEXES, "", 4));
  const std::vector<Schedule> listing = ReadListingSchedules();

  struct Case {
    const char* what;
    const char* name;
    bool refusePage;
    const char* title;
    int32_t countersTaken;
  };
  const Case cases[] = {
      {"empty name", "", false, "Missing Name", 0},
      {"blank name", "    ", false, "Missing Name", 0},
      {"name in another case", "NIGHTLY  ", false, "Name in Use", 0},
      // The number is taken before the page is asked, so a refused page still uses one up.
      {"page refuses", "Morning", true, "Missing Commandline", 1},
      {"saved", "Morning", false, "", 1},
  };
  int32_t counter = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SchedulesChanged = 0;
    const ScheduleSaveOutcome out = SaveScheduleSetup(nullptr, Fields(c.name, SCHEDULE_COMMAND_LINE), nullptr, listing,
                                                      c.refusePage ? RefusingPage() : Page("cmd\t0\t15\t"));
    EXPECT_EQ(out.check.title, c.title);
    EXPECT_EQ(out.saved, !*c.title);
    EXPECT_EQ(SchedulesChanged, *c.title ? 0 : 1);
    counter += c.countersTaken;
    EXPECT_EQ(GetSettingInt(&SystemDb, COUNTER_SCHEDULE, 0), counter);
  }
  std::vector<Schedule> rows = ReadSchedules();
  ASSERT_EQ(rows.size(), 2u);
  const Schedule& added = rows[0];  // key order: "MORNING" before "NIGHTLY"
  EXPECT_STREQ(added.name, "Morning");
  EXPECT_EQ(added.time, 83000);
  EXPECT_EQ(added.days, 0x41);
  EXPECT_EQ(added.type, SCHEDULE_COMMAND_LINE);
  EXPECT_STREQ(added.settings, "cmd\t0\t15\t");
  EXPECT_EQ(added.ident, 2);
  EXPECT_EQ(added.disable, 0);
  EXPECT_TRUE(boxes_.Boxes().empty());  // the checks' boxes are the dialog's to show

  // An update keeps name and ident, never meets "Name in Use", and rewrites the other fields.
  ScheduleSetupFields changed = Fields("Nightly", SCHEDULE_BACKUP);
  changed.disable = true;
  Schedule nightly = rows[1];
  const ScheduleSaveOutcome updated =
      SaveScheduleSetup(nullptr, changed, &nightly, ReadListingSchedules(), Page("/b/x_YYYYMMDD.mvb\t3"));
  ASSERT_TRUE(updated.saved);
  rows = ReadSchedules();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].ident, 4);
  EXPECT_EQ(rows[1].type, SCHEDULE_BACKUP);
  EXPECT_EQ(rows[1].disable, 1);
  EXPECT_STREQ(rows[1].settings, "/b/x_YYYYMMDD.mvb\t3");
  EXPECT_EQ(GetSettingInt(&SystemDb, COUNTER_SCHEDULE, 0), counter);
}

TEST_F(ScheduleSetupTest, FailedInsertIsReportedAndSavesNothing) {
  // The row exists in the table but not in the listing the dialog was given (another copy of the
  // program added it): the unique key refuses the insert.
  AddSchedule(MakeRow("Twin", SCHEDULE_REBUILD_INDEXES, "", 9));
  const ScheduleSaveOutcome out = SaveScheduleSetup(nullptr, Fields("twin"), nullptr, {}, nullptr);
  EXPECT_TRUE(out.check.Passed());
  EXPECT_FALSE(out.saved);
  EXPECT_EQ(SchedulesChanged, 0);
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].title, "Database Error");
  ASSERT_EQ(ReadSchedules().size(), 1u);
  EXPECT_EQ(ReadSchedules()[0].ident, 9);
}

TEST_F(ScheduleSetupTest, DialUpSchedulesWarnWithoutAConnectionAndStaySaved) {
  const char* const kWarning = "Dial-Up Connection Required";
  EXPECT_EQ(SaveScheduleSetup(nullptr, Fields("up", SCHEDULE_DIALUP_CONNECT), nullptr, {}, nullptr).warning.title,
            kWarning);
  EXPECT_EQ(SaveScheduleSetup(nullptr, Fields("down", SCHEDULE_DIALUP_DISCONNECT), nullptr, {}, nullptr).warning.title,
            kWarning);
  EXPECT_TRUE(SaveScheduleSetup(nullptr, Fields("rebuild"), nullptr, {}, nullptr).warning.Passed());
  EXPECT_EQ(ReadSchedules().size(), 3u);
  ASSERT_EQ(PutSettingString(&SystemDb, SETTING_DIALUP_CONNECTION, 0, "provider"), 0);
  const ScheduleSaveOutcome configured =
      SaveScheduleSetup(nullptr, Fields("up again", SCHEDULE_DIALUP_CONNECT), nullptr, {}, nullptr);
  EXPECT_TRUE(configured.saved);
  EXPECT_TRUE(configured.warning.Passed());
}

TEST_F(ScheduleSetupTest, ListingOrderTypeChoicesAndNewScheduleDefaults) {
  AddSchedule(MakeRow("b late", SCHEDULE_REBUILD_INDEXES, "", 1, 230000));
  AddSchedule(MakeRow("c early", SCHEDULE_REBUILD_INDEXES, "", 2, 500));
  AddSchedule(MakeRow("a late", SCHEDULE_REBUILD_INDEXES, "", 3, 230000));
  std::vector<std::string> names;
  for (const Schedule& s : ReadListingSchedules()) names.push_back(s.name);
  EXPECT_EQ(names, (std::vector<std::string>{"c early", "a late", "b late"}));

  const std::vector<ScheduleTypeChoice> types = ScheduleTypeChoices();
  ASSERT_EQ(types.size(), 11u);
  EXPECT_EQ(types[0].label, "Backup Morvelandium");
  EXPECT_EQ(types[1].label, "Command Line");
  EXPECT_EQ(types[1].type, SCHEDULE_COMMAND_LINE);

  LocalTime now;
  now.hour = 14;
  now.minute = 5;
  now.second = 9;
  const ScheduleSetupFields fresh = NewScheduleFields(now);
  EXPECT_EQ(fresh.time, 140509);
  EXPECT_EQ(fresh.days, 0x1F);
  EXPECT_EQ(fresh.type, SCHEDULE_COMMAND_LINE);
  EXPECT_FALSE(fresh.disable);
}

TEST_F(ScheduleSetupTest, DeleteTakesTheFolderRowsOfBothKinds) {
  AddSchedule(MakeRow("ms", SCHEDULE_IMPORT_PRICES, "1", 3));
  for (int32_t seq : {3000, 3001}) ASSERT_EQ(PutSettingString(&SystemDb, 122, seq, "/ms/a"), 0);
  ASSERT_EQ(PutSettingString(&SystemDb, 124, 3000, "/ms/b"), 0);
  ASSERT_EQ(PutSettingString(&SystemDb, 122, 4000, "/ms/other"), 0);

  const DialogCheck failed = DeleteScheduleRow(nullptr, ReadSchedules().at(0));
  EXPECT_TRUE(failed.Passed()) << failed.text;
  EXPECT_TRUE(ReadSchedules().empty());
  EXPECT_EQ(SchedulesChanged, 1);
  std::string text;
  EXPECT_EQ(GetSettingString(&SystemDb, 122, 3000, &text), 1);
  EXPECT_EQ(GetSettingString(&SystemDb, 122, 3001, &text), 1);
  EXPECT_EQ(GetSettingString(&SystemDb, 124, 3000, &text), 1);
  EXPECT_EQ(GetSettingString(&SystemDb, 122, 4000, &text), 0);
}

TEST_F(ScheduleSetupTest, ClosingTheListingStartsRestartsOrStopsTheScheduler) {
  // A scheduler's options live as long as its thread: the token's count shows whether the
  // scheduler started here still runs.
  auto startOwn = [] {
    auto token = std::make_shared<int>(0);
    auto loaded = std::make_shared<std::atomic<bool>>(false);
    SchedulerOptions options;
    // The thread takes its run function before it loads the schedules.
    options.load = [loaded] {
      *loaded = true;
      return std::vector<Schedule>();
    };
    options.run = [token](const Schedule&) {};
    EXPECT_EQ(StartScheduler(std::move(options)), 0);
    while (!*loaded) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return token;
  };

  // Enabled and unchanged: the running scheduler is left alone.
  SchedulingEnabled = 1;
  auto token = startOwn();
  ApplySchedulingChoice(true);
  EXPECT_EQ(token.use_count(), 2);
  // Enabled after a change: restarted.
  SchedulesChanged = 1;
  ApplySchedulingChoice(true);
  EXPECT_EQ(token.use_count(), 1);
  EXPECT_TRUE(SchedulerRunning());

  // Switched off: "0" stored and the scheduler stopped.
  ApplySchedulingChoice(false);
  EXPECT_EQ(SettingText(SETTING_SCHEDULING_ENABLED), "0");
  EXPECT_EQ(SchedulingEnabled, 0);
  EXPECT_FALSE(SchedulerRunning());
  // Off and left off: nothing.
  ApplySchedulingChoice(false);
  EXPECT_FALSE(SchedulerRunning());
  // Switched on: "1" stored and a scheduler started.
  ApplySchedulingChoice(true);
  EXPECT_EQ(SettingText(SETTING_SCHEDULING_ENABLED), "1");
  EXPECT_EQ(SchedulingEnabled, 1);
  EXPECT_TRUE(SchedulerRunning());
}

}  // namespace
}  // namespace mv
