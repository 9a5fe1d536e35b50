// The settings pages of the Schedules Setup dialog: what each page loads, its checks in order
// with text, caption and field, and its settings text, which is then queued through RunSchedule
// and read back from table que.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/Dates.h"
#include "jobs/JobRequestText.h"
#include "jobs/SchedulePages.h"
#include "jobs/SchedulesFixture.h"
#include "jobs/SignalDelivery.h"

namespace mv {
namespace {

// A check expected of a page: empty title for one that passes with this settings text.
struct Expect {
  // Empty string when the page should pass; it must not be null, as ExpectOutcome reads its first
  // character.
  const char* title;
  // The control the failing check points at; ignored when the check passes.
  int field;
  // The settings text a passing page must produce; ignored for a failing check.
  std::string settings;
};

// For a failing case the check must name the expected title and field and carry a message; for a
// passing case it must pass and the built settings must match exactly. SCOPED_TRACE tags every
// failure with the case name.
void ExpectOutcome(const DialogCheck& check, const std::string& settings, const Expect& want, const std::string& what) {
  SCOPED_TRACE(what);
  if (*want.title) {
    EXPECT_EQ(check.title, want.title);
    EXPECT_EQ(check.field, want.field);
    EXPECT_FALSE(check.text.empty());
  } else {
    EXPECT_TRUE(check.Passed()) << check.title << ": " << check.text;
    EXPECT_EQ(settings, want.settings);
  }
}

// Adds a helper that queues a schedule through RunSchedule and reads the queue record it made.
class SchedulePagesTest : public test::SchedulesTest {
 protected:
  // Queues the schedule of this type and settings and gives its queue record.
  QueueJob Queue(int32_t type, const std::string& settings, int32_t ident = 31) {
    // Counted first so the helper can check that exactly one record was added.
    const size_t before = Records().size();
    RunSchedule(MakeRow("queued", type, settings, ident));
    std::vector<QueueJob> records = Records();
    EXPECT_EQ(records.size(), before + 1);
    QueueJob last{};
    // Picks the record with the highest ident, taken as the one RunSchedule just added; with no
    // records the zeroed QueueJob is returned.
    for (const QueueJob& job : records) {
      if (job.ident > last.ident) last = job;
    }
    return last;
  }
};

// Each case starts from the default page with a valid command, changes some fields, and names the
// first check it must fail or the exact settings it must build.
TEST_F(SchedulePagesTest, CommandLineChecksInOrderAndTheQueuedRequest) {
  using Change = std::function<void(CommandPageState&)>;
  struct Case {
    const char* what;
    Change change;
    Expect want;
  };
  // Passing settings hold ten fields, each followed by a TAB: command, wait, priority, return-code
  // box, return code, terminate box, allotted minutes, retry box, retry minutes, max retries.
  const std::vector<Case> cases = {
      {"empty command", [](auto& s) { s.command = ""; }, {"Missing Commandline", kCommandLineEdit, ""}},
      {"blank command", [](auto& s) { s.command = "   "; }, {"Missing Commandline", kCommandLineEdit, ""}},
      {"no priority", [](auto& s) { s.priority = " "; }, {"Missing Queue Priority", kQueuePriorityEdit, ""}},
      {"priority 0", [](auto& s) { s.priority = "0"; }, {"Invalid Queue Priority", kQueuePriorityEdit, ""}},
      {"priority 100", [](auto& s) { s.priority = "100"; }, {"Invalid Queue Priority", kQueuePriorityEdit, ""}},
      {"priority text", [](auto& s) { s.priority = "1x"; }, {"Invalid Queue Priority", kQueuePriorityEdit, ""}},
      {"return code missing",
       [](auto& s) {
         s.checkReturnCode = true;
         s.returnCode = "";
       },
       {"Missing Return Code", kReturnCodeEdit, ""}},
      {"allotted missing",
       [](auto& s) {
         s.terminate = true;
         s.allottedMinutes = "";
       },
       {"Missing Allotted Minutes", kAllottedMinutesEdit, ""}},
      {"allotted 0",
       [](auto& s) {
         s.terminate = true;
         s.allottedMinutes = "0";
       },
       {"Invalid Allotted Minutes", kAllottedMinutesEdit, ""}},
      {"retry wait missing",
       [](auto& s) {
         s.allowRetry = true;
         s.retryMinutes = "";
       },
       {"Missing Minutes Before Retry", kRetryMinutesEdit, ""}},
      {"retry wait -1",
       [](auto& s) {
         s.allowRetry = true;
         s.retryMinutes = "-1";
       },
       {"Invalid Minutes Before Retry", kRetryMinutesEdit, ""}},
      {"max retries missing",
       [](auto& s) {
         s.allowRetry = true;
         s.maxRetries = "";
       },
       {"Missing Max Retry Attempts", kMaxRetriesEdit, ""}},
      {"max retries 0",
       [](auto& s) {
         s.allowRetry = true;
         s.maxRetries = "0";
       },
       {"Invalid Max Retry Attempts", kMaxRetriesEdit, ""}},
      // The first failing check wins: the command before the priority.
      {"two faults",
       [](auto& s) {
         s.command = "";
         s.priority = "";
       },
       {"Missing Commandline", kCommandLineEdit, ""}},
      // A TAB or line break in any edit is refused, also in one whose box is clear.
      {"tab in command", [](auto& s) { s.command = "run\tx"; }, {"Invalid Character", kCommandLineEdit, ""}},
      {"line feed in an unused edit", [](auto& s) { s.returnCode = "0\n1"; }, {"Invalid Character", kReturnCodeEdit, ""}},
      // The checks of a box run only while it is set; Wait clear still stores the other boxes.
      {"boxes without wait",
       [](auto& s) {
         s.checkReturnCode = true;
         s.terminate = true;
         s.allottedMinutes = "0";
       },
       {"Invalid Allotted Minutes", kAllottedMinutesEdit, ""}},
      {"clear boxes skip their checks",
       [](auto& s) {
         // The boxes load clear, so out-of-range values in their edits pass unchecked and are
         // stored as typed, which yields "...\t0\t0\t0\t-1\t\t" with an empty max-retries field.
         s.allottedMinutes = "0";
         s.retryMinutes = "-1";
         s.maxRetries = "";
       },
       {"", 0, "/usr/bin/run \"a b\"\t0\t15\t0\t0\t0\t0\t0\t-1\t\t"}},
      {"retry wait 0 accepted, trailing blanks cut",
       [](auto& s) {
         // Trailing blanks are cut from the command and the priority ("42 " becomes 42), and a
         // retry wait of 0 is accepted where -1 is refused.
         s.command = "/usr/bin/run \"a b\"   ";
         s.wait = true;
         s.priority = "42 ";
         s.checkReturnCode = true;
         s.returnCode = "3";
         s.terminate = true;
         s.allottedMinutes = "7";
         s.allowRetry = true;
         s.retryMinutes = "0";
         s.maxRetries = "4";
       },
       {"", 0, "/usr/bin/run \"a b\"\t1\t42\t1\t3\t1\t7\t1\t0\t4\t"}},
  };
  for (const Case& c : cases) {
    // Loading with no record gives the defaults checked in the next test.
    CommandPageState state = LoadCommandPage(nullptr);
    state.command = "/usr/bin/run \"a b\"";
    // Applied after the command is set, so a case can still blank or change the command.
    c.change(state);
    std::string settings;
    ExpectOutcome(BuildCommandSettings(state, &settings), settings, c.want, c.what);
  }

  // The accepted text queues the request it describes.
  const QueueJob job = Queue(SCHEDULE_COMMAND_LINE, "/usr/bin/run \"a b\"\t1\t42\t1\t3\t1\t7\t1\t0\t4\t");
  // The command-line schedule becomes a JOB_COMMANDLINE request whose queue priority is the third
  // field, 42.
  EXPECT_EQ(job.type, JOB_COMMANDLINE);
  EXPECT_EQ(job.priority, 42);
  CommandlineJobRequest r;
  ASSERT_EQ(ParseCommandlineJobParams(job.string, r), 0);
  EXPECT_EQ(r.commandLine, "/usr/bin/run \"a b\"");
  EXPECT_EQ(r.wait, 1);
  EXPECT_EQ(r.checkExitCode, 1);
  EXPECT_EQ(r.expectedExitCode, 3);
  EXPECT_EQ(r.timeLimitOn, 1);
  EXPECT_EQ(r.timeLimitMinutes, 7);
  EXPECT_EQ(r.retryOn, 1);
  EXPECT_EQ(r.retryWaitMinutes, 0);
  EXPECT_EQ(r.maxAttempts, 4);
}

TEST_F(SchedulePagesTest, CommandLineLoadsOnlyItsOwnTypeAndEnablesByItsBoxes) {
  const CommandPageState fresh = LoadCommandPage(nullptr);
  EXPECT_EQ(fresh.command, "");
  // Fresh defaults: priority 15, return code 0, 60 allotted minutes, 15 minutes before retry, 10
  // retries, all boxes clear.
  EXPECT_EQ(fresh.priority, "15");
  EXPECT_EQ(fresh.returnCode, "0");
  EXPECT_EQ(fresh.allottedMinutes, "60");
  EXPECT_EQ(fresh.retryMinutes, "15");
  EXPECT_EQ(fresh.maxRetries, "10");
  EXPECT_FALSE(fresh.wait || fresh.checkReturnCode || fresh.terminate || fresh.allowRetry);

  // A record of another type shows the defaults; one of its own type its fields.
  const Schedule sleep = MakeRow("s", SCHEDULE_PROCESSOR_SLEEP, "5\t0\t5");
  // A sleep record's settings are not read by the command page, so its priority stays at the
  // default 15.
  EXPECT_EQ(LoadCommandPage(&sleep).priority, "15");
  const Schedule stored = MakeRow("c", SCHEDULE_COMMAND_LINE, "tool -x\t1\t7\t0\t2\t1\t9\t1\t3\t4\t");
  const CommandPageState loaded = LoadCommandPage(&stored);
  EXPECT_EQ(loaded.command, "tool -x");
  EXPECT_TRUE(loaded.wait && !loaded.checkReturnCode && loaded.terminate && loaded.allowRetry);
  // The five edits joined in order must read priority 7, return code 2, allotted 9, retry wait 3,
  // max retries 4, as stored in the record.
  EXPECT_EQ(loaded.priority + loaded.returnCode + loaded.allottedMinutes + loaded.retryMinutes + loaded.maxRetries,
            "72934");
  std::string settings;
  // Building from the loaded state reproduces the stored text exactly, trailing TAB included.
  ASSERT_TRUE(BuildCommandSettings(loaded, &settings).Passed());
  EXPECT_EQ(settings, std::string(stored.settings));

  struct Case {
    bool wait, check, terminate, retry;
    // check box, its edit, terminate box, its edit, retry box, retry edits
    std::vector<bool> enabled;
  };
  // With Wait clear everything is off; with Wait set the return-code and terminate boxes are on
  // and each edit follows its own box, the retry box is on only while return code or terminate is
  // set, and the retry edits follow the retry box itself (last row).
  const Case cases[] = {
      {false, true, true, true, {false, false, false, false, false, false}},
      {true, false, false, false, {true, false, true, false, false, false}},
      {true, true, false, false, {true, true, true, false, true, false}},
      {true, false, true, true, {true, false, true, true, true, true}},
      {true, false, false, true, {true, false, true, false, false, true}},
  };
  for (const Case& c : cases) {
    CommandPageState s;
    s.wait = c.wait;
    s.checkReturnCode = c.check;
    s.terminate = c.terminate;
    s.allowRetry = c.retry;
    const CommandPageEnabling on = CommandPageEnabled(s);
    EXPECT_EQ((std::vector<bool>{on.checkReturnCode, on.returnCode, on.terminate, on.allottedMinutes, on.allowRetry,
                                 on.retryEdits}),
              c.enabled)
        << c.wait << c.check << c.terminate << c.retry;
  }

  // The page shows the argument vector the job starts: no shell, quotes group.
  EXPECT_EQ(CommandArgumentsText("/bin/echo \"a b\" c;rm"), "[0] /bin/echo\n[1] a b\n[2] c;rm");
  // The text lists each argument with its index: blanks split, double quotes group "a b", and ";"
  // stays inside an argument because no shell runs; a blank command gives an empty text.
  EXPECT_EQ(CommandArgumentsText("   "), "");
}

TEST_F(SchedulePagesTest, SleepMinutesEndTimeAndPriority) {
  using Change = std::function<void(SleepPageState&)>;
  struct Case {
    const char* what;
    Change change;
    Expect want;
  };
  // Gives a change that switches the page to end-time mode with the given text.
  auto endTime = [](const char* text) {
    return [text](SleepPageState& s) {
      s.byMinutes = false;
      s.endTime = text;
    };
  };
  // Sleep settings are minutes, return-to-queue flag and priority; an end time is stored as its
  // HHMMSS value negated, so 07:30:15 becomes -73015 and midnight becomes 0. Minutes must be 1 to
  // 9999, and the end time must be in full HH:MM:SS form below 24:00:00.
  const std::vector<Case> cases = {
      {"minutes 30", [](auto& s) { s.minutes = "30"; }, {"", 0, "30\t0\t5"}},
      {"minutes 9999", [](auto& s) { s.minutes = "9999 "; }, {"", 0, "9999\t0\t5"}},
      {"minutes empty", [](auto& s) { s.minutes = ""; }, {"Invalid Minutes", kSleepMinutesEdit, ""}},
      {"minutes 0", [](auto& s) { s.minutes = "0"; }, {"Invalid Minutes", kSleepMinutesEdit, ""}},
      {"minutes 10000", [](auto& s) { s.minutes = "10000"; }, {"Invalid Minutes", kSleepMinutesEdit, ""}},
      {"end time", endTime("07:30:15"), {"", 0, "-73015\t0\t5"}},
      {"midnight is 0", endTime("00:00:00"), {"", 0, "0\t0\t5"}},
      {"end time empty", endTime("  "), {"End Time Required", kSleepEndTimeEdit, ""}},
      {"end time out of range", endTime("24:00:00"), {"Invalid End Time", kSleepEndTimeEdit, ""}},
      {"end time short form", endTime("0:00:00"), {"Invalid End Time", kSleepEndTimeEdit, ""}},
      {"end time words", endTime("midnight"), {"Invalid End Time", kSleepEndTimeEdit, ""}},
      {"priority empty",
       [](auto& s) {
         // Minutes set to a valid value so the priority check is the one reached.
         s.minutes = "5";
         s.priority = "";
       },
       {"Missing Queue Priority", kQueuePriorityEdit, ""}},
      {"priority 100",
       [](auto& s) {
         s.minutes = "5";
         s.priority = "100";
       },
       {"Invalid Queue Priority", kQueuePriorityEdit, ""}},
      {"return flag and priority",
       [](auto& s) {
         s.minutes = "5";
         s.returnToQueue = true;
         s.priority = "99";
       },
       {"", 0, "5\t1\t99"}},
  };
  for (const Case& c : cases) {
    SleepPageState state = LoadSleepPage(nullptr);
    c.change(state);
    std::string settings;
    ExpectOutcome(BuildSleepSettings(state, &settings), settings, c.want, c.what);
  }

  // Fresh page: by minutes, priority 5.
  const SleepPageState fresh = LoadSleepPage(nullptr);
  EXPECT_TRUE(fresh.byMinutes);
  EXPECT_EQ(fresh.priority, "5");
  // A stored 0 is read as the end time 00:00:00, not as zero minutes.
  const Schedule midnight = MakeRow("m", SCHEDULE_PROCESSOR_SLEEP, "0\t1\t8");
  const SleepPageState loaded = LoadSleepPage(&midnight);
  EXPECT_FALSE(loaded.byMinutes);
  EXPECT_EQ(loaded.endTime, "00:00:00");
  EXPECT_TRUE(loaded.returnToQueue);
  EXPECT_EQ(loaded.priority, "8");
  const Schedule minutes = MakeRow("m", SCHEDULE_PROCESSOR_SLEEP, "45\t0\t9");
  EXPECT_EQ(LoadSleepPage(&minutes).minutes, "45");

  // The queued request carries the negated end time unchanged in its minutes field.
  const QueueJob job = Queue(SCHEDULE_PROCESSOR_SLEEP, "-73015\t1\t9");
  EXPECT_EQ(job.type, JOB_PROCESSOR_SLEEP);
  EXPECT_EQ(job.priority, 9);
  SleepJobRequest r;
  ASSERT_EQ(ParseSleepJobParams(job.string, r), 0);
  EXPECT_EQ(r.minutes, -73015);
  EXPECT_EQ(r.returnToQueue, 1);
}

TEST_F(SchedulePagesTest, BackupNeedsTheDateInTheFileName) {
  struct Case {
    const char* what;
    const char* path;
    const char* keep;
    Expect want;
  };
  // The capital YYYYMMDD marker must be in the file name before its extension; a folder or the
  // extension holding it does not count, and backslashes divide folders as slashes do. Files to
  // keep must be 1 to 999.
  const Case cases[] = {
      {"default", "/d/backups/mv_backup_YYYYMMDD.mvb", "5", {"", 0, "/d/backups/mv_backup_YYYYMMDD.mvb\t5"}},
      {"no extension", "/d/YYYYMMDD", "999", {"", 0, "/d/YYYYMMDD\t999"}},
      {"empty", " ", "5", {"Missing Path and Filename", kBackupPathEdit, ""}},
      {"only the folder", "/d/YYYYMMDD/backup.mvb", "5", {"Missing YYYYMMDD", kBackupPathEdit, ""}},
      {"only the extension", "/d/backup.YYYYMMDD", "5", {"Missing YYYYMMDD", kBackupPathEdit, ""}},
      {"lower case", "/d/backup_yyyymmdd.mvb", "5", {"Missing YYYYMMDD", kBackupPathEdit, ""}},
      {"windows folder", "C:\\YYYYMMDD\\backup.mvb", "5", {"Missing YYYYMMDD", kBackupPathEdit, ""}},
      {"keep empty", "/d/b_YYYYMMDD.mvb", "", {"Missing Files To Keep", kFilesToKeepEdit, ""}},
      {"keep 0", "/d/b_YYYYMMDD.mvb", "0", {"Invalid Files To Keep", kFilesToKeepEdit, ""}},
      {"keep 1000", "/d/b_YYYYMMDD.mvb", "1000", {"Invalid Files To Keep", kFilesToKeepEdit, ""}},
      {"tab in path", "/d/b_YYYYMMDD\t.mvb", "5", {"Invalid Character", kBackupPathEdit, ""}},
  };
  for (const Case& c : cases) {
    std::string settings;
    // The page state is just path and files to keep, built here from the case.
    ExpectOutcome(BuildBackupSettings({c.path, c.keep}, &settings), settings, c.want, c.what);
  }

  const BackupPageState fresh = LoadBackupPage(nullptr);
  // The default path lies in the data folder's backups directory, keeping 5 files.
  EXPECT_EQ(fresh.path, data_.Path() + "backups/mv_backup_YYYYMMDD.mvb");
  EXPECT_EQ(fresh.filesToKeep, "5");
  const Schedule stored = MakeRow("b", SCHEDULE_BACKUP, "/x/b_YYYYMMDD.mvb\t12");
  EXPECT_EQ(LoadBackupPage(&stored).path, "/x/b_YYYYMMDD.mvb");
  EXPECT_EQ(LoadBackupPage(&stored).filesToKeep, "12");

  const QueueJob job = Queue(SCHEDULE_BACKUP, "/x/b_YYYYMMDD.mvb\t12");
  EXPECT_EQ(job.type, JOB_BACKUP);
  BackupJobRequest r;
  ASSERT_EQ(ParseBackupJobParams(job.string, r), 0);
  EXPECT_EQ(r.path, "/x/b_YYYYMMDD.mvb");
  EXPECT_EQ(r.keepCount, 12);
}

// Stands in for the delivery settings with fixed answers to whether e-mail and uploads are
// configured.
class FixedDelivery : public SignalDeliveryConfig {
 public:
  FixedDelivery(bool email, bool upload) : email_(email), upload_(upload) {}
  bool IsEmailConfigured() override { return email_; }
  bool IsUploadConfigured() override { return upload_; }

 private:
  bool email_, upload_;
};

TEST_F(SchedulePagesTest, DailySignalBoxesFollowTheSignalAndWhatIsConfigured) {
  AddSignal(7, "mail and upload", 1, 1, 0);
  AddSignal(8, "Copy to a folder", 0, 0, 1);
  AddSignal(9, "nothing", 0, 0, 0);

  // The list holds every signal, sorted by name without regard to case.
  const std::vector<NamedIdent> choices = ListSignalChoices();
  ASSERT_EQ(choices.size(), 3u);
  EXPECT_EQ(choices[0].name, "Copy to a folder");  // sorted without regard to case
  EXPECT_EQ(choices[1].ident, 7);

  struct Case {
    int32_t ident;
    bool email, upload;  // configured
    SignalBoxes want;
  };
  // Signal 7's boxes depend on what is configured, signal 8 enables the website box with no upload
  // configured, and signal 9, an unknown ident or -1 leave all four clear.
  const Case cases[] = {
      {7, false, false, {false, false, false, false}},  // nothing configured yet: both clear
      {7, true, false, {true, true, false, false}},
      {7, true, true, {true, true, true, true}},
      {8, false, false, {false, false, true, true}},  // a local copy needs no upload
      {9, true, true, {false, false, false, false}},
      {77, true, true, {false, false, false, false}},  // gone
      {-1, true, true, {false, false, false, false}},  // none selected
  };
  for (const Case& c : cases) {
    // Replaced for each case and cleared afterwards so later page loads use no stub.
    SetSignalDeliveryConfig(std::make_shared<FixedDelivery>(c.email, c.upload));
    const SignalBoxes b = SignalBoxesFor(c.ident);
    EXPECT_EQ((std::vector<bool>{b.emailsEnabled, b.emails, b.websitesEnabled, b.websites}),
              (std::vector<bool>{c.want.emailsEnabled, c.want.emails, c.want.websitesEnabled, c.want.websites}))
        << c.ident << c.email << c.upload;
  }
  SetSignalDeliveryConfig(nullptr);

  // A new schedule takes the first signal; a stored one its own signal and offset, with the boxes
  // as the signal gives them now (the stored flags are not shown).
  const SignalPageState fresh = LoadSignalPage(nullptr, choices);
  // A new schedule takes the first signal in the sorted list, ident 8, with the website box set as
  // that signal gives it.
  EXPECT_EQ(fresh.signalIdent, 8);
  EXPECT_EQ(fresh.offsetIndex, kNoDateOffset);
  EXPECT_TRUE(fresh.loadWebsites);
  // The stored offset -1 is shown as index 2, as index and offset differ by 3.
  const Schedule stored = MakeRow("s", SCHEDULE_DAILY_SIGNAL, "9\t1\t1\t-1");
  const SignalPageState loaded = LoadSignalPage(&stored, choices);
  EXPECT_EQ(loaded.signalIdent, 9);
  EXPECT_EQ(loaded.offsetIndex, 2);
  EXPECT_FALSE(loaded.sendEmails || loaded.loadWebsites);
  // A signal ident not among the choices, or an empty choice list, loads as -1 (none selected).
  const Schedule gone = MakeRow("s", SCHEDULE_DAILY_SIGNAL, "70\t0\t0\t0");
  EXPECT_EQ(LoadSignalPage(&gone, choices).signalIdent, -1);
  EXPECT_EQ(LoadSignalPage(&gone, {}).signalIdent, -1);

  SignalPageState state = loaded;
  state.loadWebsites = true;
  // Settings are ident, send-emails flag, load-websites flag and date offset; index 2 is written
  // back as offset -1.
  EXPECT_EQ(BuildSignalSettings(state), "9\t0\t1\t-1");
  state.signalIdent = -1;
  state.offsetIndex = 6;
  // No check runs here: ident -1 is written as is, and index 6 becomes offset 3.
  EXPECT_EQ(BuildSignalSettings(state), "-1\t0\t1\t3");

  const QueueJob job = Queue(SCHEDULE_DAILY_SIGNAL, "9\t0\t1\t-1");
  EXPECT_EQ(job.type, JOB_SIGNALS);
  // The job is named after the signal it runs.
  EXPECT_EQ(std::string(job.name), "Signals: nothing");
  SignalsJobRequest r;
  ASSERT_EQ(ParseSignalsJobParams(job.string, r), 0);
  EXPECT_EQ(r.signalIdent, 9);
  EXPECT_EQ(r.loadWebsites, 1);
  EXPECT_EQ(r.sendEmails, 0);
  // The request's date is today plus the stored offset, here one day back.
  EXPECT_EQ(r.signalsDate, TodayDayNumber() - 1);
}

TEST_F(SchedulePagesTest, ScreenSectorRefusesAllSectorsAndMissingSectors) {
  // Without any screener setup.
  ScreenPageState empty = LoadScreenPage(nullptr, ListScreenChoices());
  std::string settings;
  // With no screener setups at all, the page fails on the screener list first.
  ExpectOutcome(BuildScreenSettings(empty, &settings), settings, {"Missing Screener Setup", kScreenerList, ""},
                "no screeners");

  AddScreener("Momentum", 4);
  // Uses kAllSectorsIdent, which the page refuses as an evaluation type.
  AddScreener("all of them", kAllSectorsIdent);
  AddSector("Tech", 4);
  AddSector("banks", 5);
  const ScreenChoices choices = ListScreenChoices();
  // Both lists are sorted without regard to case.
  EXPECT_EQ(choices.screeners, (std::vector<std::string>{"all of them", "Momentum"}));
  EXPECT_EQ(choices.sectors, (std::vector<std::string>{"banks", "Tech"}));

  using Change = std::function<void(ScreenPageState&)>;
  struct Case {
    const char* what;
    Change change;
    Expect want;
  };
  // Screen settings are screener, save-as-new-sector flag, sector name, clear flag and date
  // offset; the default offset index yields offset 0, and offset index 0 yields -3.
  const std::vector<Case> cases = {
      {"all sectors", [](auto& s) { s.screener = "all of them"; }, {"Invalid Evaluation Type", kScreenerList, ""}},
      {"new sector blank", [](auto& s) { s.newSectorName = "  "; }, {"Missing Sector Name", kNewSectorEdit, ""}},
      {"new sector", [](auto& s) { s.newSectorName = "Picks "; }, {"", 0, "Momentum\t1\tPicks\t0\t0"}},
      {"tab in the sector", [](auto& s) { s.newSectorName = "a\tb"; }, {"Invalid Character", kNewSectorEdit, ""}},
      {"existing sector",
       [](auto& s) {
         // Switching to an existing sector uses the first sector in the list, "banks".
         s.newSector = false;
         s.clearSector = true;
         s.offsetIndex = 0;
       },
       {"", 0, "Momentum\t0\tbanks\t1\t-3"}},
      {"no sectors",
       [](auto& s) {
         // An empty existing-sector choice is refused once the new-sector box is clear.
         s.newSector = false;
         s.existingSector = "";
       },
       {"Missing Sector Setup", kExistingSectorList, ""}},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh page with the valid screener "Momentum".
    ScreenPageState state = LoadScreenPage(nullptr, choices);
    state.screener = "Momentum";
    c.change(state);
    ExpectOutcome(BuildScreenSettings(state, &settings), settings, c.want, c.what);
  }

  // A new schedule saves to a new sector; a stored one whose sector has since been created shows
  // it as an existing sector.
  EXPECT_TRUE(LoadScreenPage(nullptr, choices).newSector);
  // Offset 2 loads as index 5, and the sector "later", absent from the choices, stays a new sector
  // name.
  const Schedule stored = MakeRow("scr", SCHEDULE_SCREEN_SECTOR, "Momentum\t1\tlater\t1\t2");
  ScreenPageState loaded = LoadScreenPage(&stored, choices);
  EXPECT_TRUE(loaded.newSector);
  EXPECT_EQ(loaded.newSectorName, "later");
  EXPECT_EQ(loaded.screener, "Momentum");
  EXPECT_TRUE(loaded.clearSector);
  EXPECT_EQ(loaded.offsetIndex, 5);
  // Once a sector of that name exists, in any case, the stored schedule loads it as an existing
  // sector, shown with the sector's own spelling.
  AddSector("Later", 6);
  loaded = LoadScreenPage(&stored, ListScreenChoices());
  EXPECT_FALSE(loaded.newSector);
  EXPECT_EQ(loaded.existingSector, "Later");

  // The request keeps the flag and sector, and its evaluation date is today minus 3.
  const QueueJob job = Queue(SCHEDULE_SCREEN_SECTOR, "Momentum\t0\tbanks\t1\t-3");
  EXPECT_EQ(job.type, JOB_SCREENER);
  EXPECT_EQ(std::string(job.name), "Screener: Momentum");
  ScreenerJobRequest r;
  ASSERT_EQ(ParseScreenerJobParams(job.string, r), 0);
  EXPECT_EQ(r.setupName, "Momentum");
  EXPECT_EQ(r.saveAsSector, 0);
  EXPECT_EQ(r.sectorName, "banks");
  EXPECT_EQ(r.clearSector, 1);
  EXPECT_EQ(r.evaluationDate, TodayDayNumber() - 3);
}

}  // namespace
}  // namespace mv
