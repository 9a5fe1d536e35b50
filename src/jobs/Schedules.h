// Schedules: rows of table sch that name one task of the Processor queue together with a time
// of day and a set of weekdays. While scheduling is on, one scheduler thread watches the clock
// once a second and, when a schedule falls due, queues its job through the queue functions like
// any dialog does. It works on the snapshot of sch taken when it starts; the Schedules Listing
// restarts it after a change.
//
// A schedule is due in the 16 seconds from its time on (time to time + 15 s inclusive). A window
// that runs past midnight counts for the weekday on which it opened. It fires once per window
// and there is no catch-up: a window in which no pass of the scheduler falls is missed. While a
// Backup job runs, due schedules wait and are queued in the first pass after it ends.
//
// Daylight-saving days follow the same rule on the local clock: a window that the spring change
// skips is missed, and a window that the autumn change repeats fires again.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/Clock.h"
#include "core/Dates.h"
#include "core/JobRequests.h"
#include "core/MessageBox.h"
#include "db/SettingCatalogue.h"
#include "db/SystemRecords.h"

namespace mv {

// ScheduleType: the kind of task a schedule queues.
constexpr int32_t SCHEDULE_COMMAND_LINE = 1;
constexpr int32_t SCHEDULE_IMPORT_PRICES = 2;
constexpr int32_t SCHEDULE_IMPORT_SECTORS = 3;
constexpr int32_t SCHEDULE_REBUILD_INDEXES = 4;
constexpr int32_t SCHEDULE_DAILY_SIGNAL = 5;
constexpr int32_t SCHEDULE_PROCESSOR_SLEEP = 6;
constexpr int32_t SCHEDULE_DIALUP_CONNECT = 7;
constexpr int32_t SCHEDULE_DIALUP_DISCONNECT = 8;
constexpr int32_t SCHEDULE_IMPORT_FUNDAMENTALS = 9;
constexpr int32_t SCHEDULE_BACKUP = 10;
constexpr int32_t SCHEDULE_SCREEN_SECTOR = 11;

// The label of a schedule type as the Schedules Setup dialog lists it; empty for an unknown type.
std::string_view ScheduleTypeLabel(int32_t type);

// Weekday bits of Schedule::days, by the clock's weekday (0 Sunday ... 6 Saturday).
int32_t ScheduleDayBit(int weekday);

// Set from setting 110 at start-up by the application shell.
extern int32_t SchedulingEnabled;
// Set by the Schedules Listing when a schedule changed, so that it restarts the scheduler.
extern int32_t SchedulesChanged;

// --- Settings texts ----------------------------------------------------------------------------
// A schedule's settings text is its type's fields separated by one TAB. Command Line and Import
// Fundamentals texts end with a closing TAB after their last field.

// The fields of a settings text (a closing TAB adds no field; an empty text has none).
std::vector<std::string> SplitScheduleSettings(std::string_view text);
// The settings text of these fields for a schedule of this type (with its closing TAB where the
// type has one).
std::string JoinScheduleSettings(int32_t type, const std::vector<std::string>& fields);

// The job a schedule queues: the request built from the settings text (none for Rebuild Indexes
// and the dial-up types), and for Daily Signal and Screen Sector the ident whose name is the
// job's name text. `type` is 0 for a type that queues nothing.
struct ScheduledJob {
  int32_t type = 0;
  std::variant<std::monostate, CommandlineJobRequest, ImportPricesJobRequest, ImportSectorsJobRequest,
               SignalsJobRequest, SleepJobRequest, ImportFundamentalsJobRequest, BackupJobRequest,
               ScreenerJobRequest>
      request;
  std::string name;  // Screen Sector: the screener name (Daily Signal: filled by RunSchedule)
};
// Builds the job of a schedule for the given day; texts longer than their request member are cut.
ScheduledJob BuildScheduledJob(const Schedule& schedule, DayNumber today);
// An Import Prices request from the fields of its settings text (as the Import Prices dialog and
// a schedule store it), through the request's parameter text: that text is the settings text
// moved by one place, `scheduleIdent` standing where settings field 5 (always empty) would and the
// three product strings following the volume multiplier. The texts may be changed before they
// are read (a schedule resolves its dates); the parser cuts each text to its member.
std::vector<std::string> ImportPricesParameterTexts(const std::vector<std::string>& fields, int32_t scheduleIdent);
ImportPricesJobRequest ImportPricesRequestOfTexts(const std::vector<std::string>& texts);
// A first or last date of an Import Prices schedule: a non-zero value from -9999 to 9999 is a day
// offset from today; anything else is taken as it stands.
int32_t ResolveScheduleDate(int32_t value, DayNumber today);

// Queues the job of one schedule now, whatever its time, weekdays, disable flag or
// SchedulingEnabled say. Returns 0.
int RunSchedule(const Schedule& schedule);

// --- The firing rule ---------------------------------------------------------------------------

// A loaded schedule with the scheduler's fired flag.
struct ScheduleEntry {
  Schedule schedule{};
  bool fired = false;
};

// The rows of sch that are not disabled, ordered by the bytes of their names, no two equal names.
std::vector<ScheduleEntry> OrderSchedulesForScheduler(const std::vector<Schedule>& rows);

// One pass of the scheduler's clock test: appends to `due` every schedule that is inside its
// window at `now` on a selected weekday and has not fired in that window, and keeps the fired
// flags.
void CollectDueSchedules(std::vector<ScheduleEntry>& entries, const LocalTime& now, std::vector<Schedule>& due);

// --- The scheduler thread ----------------------------------------------------------------------

// What the scheduler thread uses; tests shorten the second and catch the queued schedules.
struct SchedulerOptions {
  uint32_t stepMs = 1000;     // the length of a pass's wait
  int initialSteps = 15;      // passes waited before the first test of the clock
  std::function<void(const Schedule&)> run;  // RunSchedule unless set
  // The rows to schedule; read from sch when not set.
  std::function<std::vector<Schedule>()> load;
};

// Starts the scheduler thread (a scheduler that runs already is stopped first). Returns 0, or 1
// when the thread could not be started.
[[nodiscard]] int StartScheduler();
[[nodiscard]] int StartScheduler(SchedulerOptions options);
// Stops the scheduler thread and waits until it has queued the schedules that fell due in its
// last pass. Returns 0; nothing happens when no scheduler runs.
int StopScheduler();
// True while a scheduler thread runs.
bool SchedulerRunning();

// Every row of sch in key order; an unreadable table gives the rows read before the failure.
std::vector<Schedule> ReadSchedules();

// Appends to `out` a copy of every Daily Signal schedule (in key order of sch) that runs this
// signal, and returns the number of entries in `out`. The signal listing asks before it deletes
// a signal that schedules run.
int FindSchedulesForSignal(int32_t signalIdent, std::vector<Schedule>& out);

// The MetaStock Format folders of an Import Prices or Import Sectors schedule are rows of
// settings 122 and 124, one per folder at seq = ident x 1000 + position (0 to 999).
// The seq range of a schedule's folder rows, computed in 64 bits: from ident x 1000 to ident x
// 1000 + 999. The seq field of cfg holds nine digits, so idents above kLastFolderRowIdent (and
// negative ones) have no room for folder rows: false for them.
constexpr int32_t kLastFolderRowIdent = 999999;
bool ScheduleFolderRowRange(int32_t scheduleIdent, int32_t* first, int32_t* last);
// Deletes the folder rows of a schedule: from the first position on, up to the first missing
// row. Returns 0.
int DeleteScheduleFolderRows(WindowHandle owner, int32_t settingIdent, int32_t scheduleIdent);
// The folders of a schedule's rows in seq order (a missing position is skipped).
std::vector<std::string> ReadScheduleFolderRows(int32_t settingIdent, int32_t scheduleIdent);

// --- Checksum ----------------------------------------------------------------------------------

// Four 8-bit running sums of the bytes; the result is d << 24 | c << 16 | b << 8 | a. Tells
// whether a file's contents changed.
uint32_t ChecksumBuffer(const uint8_t* bytes, int count);
// ChecksumBuffer of a file's bytes (0 for an empty or unreadable file). The file's access and
// modification times are set back afterwards, so that computing it leaves the file as it was.
uint32_t ChecksumFile(const std::string& path);

}  // namespace mv
