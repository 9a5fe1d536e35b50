/*
 * Turns the rows of table sch into queued jobs and runs the scheduler thread that decides when. A
 * row's settings text is split on TABs into fields, BuildScheduledJob reads each type's fields
 * into a job request with day offsets resolved against today, and RunSchedule queues it. The
 * scheduler thread reads the rows once as it starts, keeps the enabled ones ordered by name, and
 * on each step collects those whose window holds the time, running them on the following step.
 * StartScheduler and StopScheduler share the one running thread through a mutex-guarded pointer,
 * and a schedule's folder rows live in table cfg at seq ident*1000 to ident*1000+999.
 */
#include "jobs/Schedules.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>
#include <charconv>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "core/AppState.h"
#include "core/Event.h"
#include "core/Files.h"
#include "core/JobControl.h"
#include "core/StartThread.h"
#include "core/Strings.h"
#include "db/LocalHandle.h"
#include "db/RecordOps.h"
#include "db/SignalRecords.h"
#include "db/TableCatalogue.h"
#include "jobs/JobQueue.h"
#include "jobs/JobRequestText.h"

namespace mv {

// Shared with the setup code: SchedulingEnabled says whether the scheduler is meant to run, and
// SchedulesChanged is set there by every save and delete.
int32_t SchedulingEnabled = 0;
int32_t SchedulesChanged = 0;

std::string_view ScheduleTypeLabel(int32_t type) {
  static constexpr std::string_view kLabels[] = {
      "",                   "Command Line",    "Import Prices",      "Import Sectors",
      "Rebuild Indexes",    "Daily Signal",    "Processor Sleep",    "Dial-up Connect",
      "Dial-up Disconnect", "Import Fundamentals", "Backup Morvelandium", "Screen Sector"};
  // Index 0 is unused so a type indexes its label directly; any type outside 1 to 11 gets an empty
  // label.
  return type >= 1 && type <= 11 ? kLabels[type] : std::string_view();
}

// Weekday counts from Sunday as 0: Wednesday, 3, gives 1 << 2 = 0x04, and a value outside 0 to 6
// gives 0, which no day mask matches.
int32_t ScheduleDayBit(int weekday) {
  // Monday 0x01 ... Saturday 0x20, Sunday 0x40.
  return weekday == 0 ? 0x40 : (weekday >= 1 && weekday <= 6 ? 1 << (weekday - 1) : 0);
}

// --- Settings texts -----------------------------------------------------------------------------

namespace {

// Only these two types end their settings text with a TAB, which the split drops and the join adds
// back.
bool HasClosingTab(int32_t type) { return type == SCHEDULE_COMMAND_LINE || type == SCHEDULE_IMPORT_FUNDAMENTALS; }

// A decimal integer at the start of the field (blanks and a sign allowed); 0 when there is none.
int32_t FieldInt(const std::vector<std::string>& fields, size_t i) {
  // A missing field reads as 0, as does one with no digits at its start.
  if (i >= fields.size()) return 0;
  std::string_view s = fields[i];
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  int64_t value = 0;
  // from_chars stops at the first character that is not part of the number, so "12 min" reads 12;
  // a number beyond 64 bits leaves value at 0, and one beyond 32 bits is clamped, so "3000000000"
  // gives 2147483647.
  std::from_chars(s.data(), s.data() + s.size(), value);
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

std::string FieldText(const std::vector<std::string>& fields, size_t i, size_t width) {
  // A missing field gives an empty text; the others are cut by CutUtf8 to the request's width.
  return i < fields.size() ? std::string(CutUtf8(fields[i], width)) : std::string();
}

}  // namespace

// Tracing a, TAB, TAB, b, TAB gives the fields a, an empty one and b; the closing TAB adds none,
// and an empty text gives no fields.
std::vector<std::string> SplitScheduleSettings(std::string_view text) {
  std::vector<std::string> fields;
  if (text.empty()) return fields;
  size_t start = 0;
  while (true) {
    size_t tab = text.find('\t', start);
    if (tab == std::string_view::npos) {
      if (start < text.size()) fields.emplace_back(text.substr(start));
      // A text that ends in a TAB: the closing TAB adds no field.
      break;
    }
    fields.emplace_back(text.substr(start, tab - start));
    start = tab + 1;
    if (start == text.size()) break;
  }
  return fields;
}

std::string JoinScheduleSettings(int32_t type, const std::vector<std::string>& fields) {
  std::string text;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) text += '\t';
    text += fields[i];
  }
  // With fields a and b, a Command Line gives a, TAB, b, TAB while a Backup gives a, TAB, b; no
  // fields give an empty text for every type.
  if (HasClosingTab(type) && !fields.empty()) text += '\t';
  return text;
}

int32_t ResolveScheduleDate(int32_t value, DayNumber today) {
  // Values from -9999 to 9999 other than 0 are day offsets: -1 gives yesterday as a date number; 0
  // and values outside that range pass through unchanged.
  if (value != 0 && value >= -9999 && value <= 9999) return DayNumberToDateInt(today + value);
  return value;
}

namespace {

// A command line schedule's request from its settings fields.
CommandlineJobRequest CommandLineRequestOf(const std::vector<std::string>& f) {
  // Fields 0 to 9 map in order onto the request; a missing field reads as empty or 0.
  CommandlineJobRequest r;
  r.commandLine = FieldText(f, 0, r.kCommandLineWidth);
  r.wait = FieldInt(f, 1);
  r.priority = FieldInt(f, 2);
  r.checkExitCode = FieldInt(f, 3);
  r.expectedExitCode = FieldInt(f, 4);
  r.timeLimitOn = FieldInt(f, 5);
  r.timeLimitMinutes = FieldInt(f, 6);
  r.retryOn = FieldInt(f, 7);
  r.retryWaitMinutes = FieldInt(f, 8);
  r.maxAttempts = FieldInt(f, 9);
  return r;
}

// An Import Prices schedule's request: its dates resolved against the day it runs.
ImportPricesJobRequest ImportPricesRequestOf(const std::vector<std::string>& f, const Schedule& schedule,
                                             DayNumber today) {
  // The texts are in the job's parameter order; their dates, fields 2 and 3 of the stored text,
  // are replaced by resolved date numbers.
  std::vector<std::string> text = ImportPricesParameterTexts(f, schedule.ident);
  text[2] = std::to_string(ResolveScheduleDate(FieldInt(f, 2), today));
  text[3] = std::to_string(ResolveScheduleDate(FieldInt(f, 3), today));
  return ImportPricesRequestOfTexts(text);
}

}  // namespace

ScheduledJob BuildScheduledJob(const Schedule& schedule, DayNumber today) {
  // strnlen bounds the read by the array, so a settings text that fills it without a terminator is
  // still read.
  const std::vector<std::string> f =
      SplitScheduleSettings(std::string_view(schedule.settings, strnlen(schedule.settings, sizeof schedule.settings)));
  ScheduledJob job;
  job.type = schedule.type;
  switch (schedule.type) {
    case SCHEDULE_COMMAND_LINE:
      job.request = CommandLineRequestOf(f);
      break;
    case SCHEDULE_IMPORT_PRICES:
      job.request = ImportPricesRequestOf(f, schedule, today);
      break;
    case SCHEDULE_IMPORT_SECTORS: {
      ImportSectorsJobRequest r;
      r.source = FieldInt(f, 0);
      r.scheduleIdent = schedule.ident;
      r.sectorFile = FieldText(f, 2, r.kSectorFileWidth);
      r.watchLists = FieldInt(f, 3);
      r.keepExisting = FieldInt(f, 4);
      job.request = r;
      break;
    }
    case SCHEDULE_DAILY_SIGNAL: {
      SignalsJobRequest r;
      r.signalIdent = FieldInt(f, 0);
      // The offset in field 3 is added to today: -1 gives the day before the run.
      r.signalsDate = today + FieldInt(f, 3);
      r.sendEmails = FieldInt(f, 1);
      r.loadWebsites = FieldInt(f, 2);
      r.bySchedule = 1;
      r.showListing = 0;
      job.request = r;
      break;
    }
    case SCHEDULE_PROCESSOR_SLEEP: {
      SleepJobRequest r;
      r.minutes = FieldInt(f, 0);
      r.returnToQueue = FieldInt(f, 1);
      r.priority = FieldInt(f, 2);
      job.request = r;
      break;
    }
    case SCHEDULE_IMPORT_FUNDAMENTALS: {
      ImportFundamentalsJobRequest r;
      r.directory = FieldText(f, 0, r.kDirectoryWidth);
      r.includeSubfolders = FieldInt(f, 1);
      r.delimiter = FieldInt(f, 2);
      r.skipHeader = FieldInt(f, 3);
      r.keep = FieldInt(f, 4);
      r.layout = FieldText(f, 5, r.kLayoutWidth);
      r.fileNameOption = FieldInt(f, 6);
      job.request = r;
      break;
    }
    case SCHEDULE_BACKUP: {
      BackupJobRequest r;
      r.path = FieldText(f, 0, r.kPathWidth);
      r.keepCount = FieldInt(f, 1);
      job.request = r;
      break;
    }
    case SCHEDULE_SCREEN_SECTOR: {
      ScreenerJobRequest r;
      r.setupName = FieldText(f, 0, r.kSetupNameWidth);
      r.saveAsSector = FieldInt(f, 1);
      r.sectorName = FieldText(f, 2, r.kSectorNameWidth);
      r.clearSector = FieldInt(f, 3);
      // Field 4 is likewise an offset in days from today.
      r.evaluationDate = today + FieldInt(f, 4);
      // The setup name also goes on the job, for QueueScreenerJob.
      job.name = r.setupName;
      job.request = r;
      break;
    }
    // These types take nothing from their settings; the job has only its type.
    case SCHEDULE_REBUILD_INDEXES:
    case SCHEDULE_DIALUP_CONNECT:
    case SCHEDULE_DIALUP_DISCONNECT:
      break;
    default:
      // Type 0 makes RunSchedule queue nothing for an unknown type.
      job.type = 0;
      break;
  }
  return job;
}

namespace {

// The name of a signal, empty when it no longer exists.
std::string SignalName(int32_t ident) {
  auto signal = std::make_unique<SignalSetup>();
  // Zeroed so the look-up has only the ident set.
  std::memset(signal.get(), 0, sizeof *signal);
  signal->ident = ident;
  LockedLocalHandle sys(&SystemDb);
  if (!sys.Has(TABLE_SIG)) return std::string();
  std::string error;
  if (cbchain(nullptr, sys.get(), signal.get(), nullptr, 0, &error) != 0) return std::string();
  return std::string(signal->name, strnlen(signal->name, sizeof signal->name));
}

}  // namespace

int RunSchedule(const Schedule& schedule) {
  // Today is taken when the schedule runs, so offsets resolve against the day it fires.
  ScheduledJob job = BuildScheduledJob(schedule, TodayDayNumber());
  // A job that cannot be queued is logged as such in the event log.
  switch (job.type) {
    case SCHEDULE_COMMAND_LINE:
      (void)QueueCommandlineJob(nullptr, std::get<CommandlineJobRequest>(job.request));
      break;
    case SCHEDULE_IMPORT_PRICES:
      (void)QueueImportPricesJob(nullptr, std::get<ImportPricesJobRequest>(job.request));
      break;
    case SCHEDULE_IMPORT_SECTORS:
      (void)QueueImportSectorsJob(nullptr, std::get<ImportSectorsJobRequest>(job.request));
      break;
    case SCHEDULE_REBUILD_INDEXES:
      (void)QueueRebuildIndexesJob(nullptr);
      break;
    case SCHEDULE_DAILY_SIGNAL: {
      const auto& request = std::get<SignalsJobRequest>(job.request);
      (void)QueueSignalsJob(nullptr, request, SignalName(request.signalIdent));
      break;
    }
    case SCHEDULE_PROCESSOR_SLEEP:
      (void)QueueProcessorSleepJob(nullptr, std::get<SleepJobRequest>(job.request));
      break;
    case SCHEDULE_DIALUP_CONNECT:
      (void)QueueDialupConnectJob(nullptr);
      break;
    case SCHEDULE_DIALUP_DISCONNECT:
      (void)QueueDialupDisconnectJob(nullptr);
      break;
    case SCHEDULE_IMPORT_FUNDAMENTALS:
        (void)QueueImportFundamentalsJob(nullptr, std::get<ImportFundamentalsJobRequest>(job.request));
      break;
    case SCHEDULE_BACKUP:
      (void)QueueBackupJob(nullptr, std::get<BackupJobRequest>(job.request));
      break;
    case SCHEDULE_SCREEN_SECTOR:
      (void)QueueScreenerJob(nullptr, std::get<ScreenerJobRequest>(job.request), job.name);
      break;
    default: break;
  }
  // Returns 0 whatever the queue call returned.
  return 0;
}

// --- The firing rule -----------------------------------------------------------------------------

std::vector<ScheduleEntry> OrderSchedulesForScheduler(const std::vector<Schedule>& rows) {
  // Disabled rows are dropped and the rest kept sorted by the bytes of their name field, each
  // inserted at its place; a name seen again is skipped, so the first row of each name wins.
  std::vector<ScheduleEntry> entries;
  for (const Schedule& row : rows) {
    if (row.disable != 0) continue;
    auto byName = [](const ScheduleEntry& e, const Schedule& s) {
      return std::memcmp(e.schedule.name, s.name, sizeof s.name) < 0;
    };
    auto at = std::lower_bound(entries.begin(), entries.end(), row, byName);
    if (at != entries.end() && std::memcmp(at->schedule.name, row.name, sizeof row.name) == 0) continue;
    ScheduleEntry entry;
    entry.schedule = row;
    entries.insert(at, entry);
  }
  return entries;
}

void CollectDueSchedules(std::vector<ScheduleEntry>& entries, const LocalTime& now, std::vector<Schedule>& due) {
  // Now and each schedule's time, both HHMMSS, are compared as seconds of the day.
  const int32_t seconds = TimeIntToSeconds(now.hour * 10000 + now.minute * 100 + now.second);
  for (ScheduleEntry& entry : entries) {
    const int32_t start = TimeIntToSeconds(entry.schedule.time);
    // The window is the 16 seconds from start to start+15 inclusive; any step that lands in it
    // catches the schedule, and fired keeps it to one run per window.
    int32_t end = start + 15;
    // A window past midnight wraps: a time of 23:59:55 has start 86395 and end 86410 - 86400 = 10.
    if (end > 86399) end -= 86400;
    bool inside = false;
    int weekday = now.weekday;
    if (end > start) {
      inside = start <= seconds && seconds <= end;
    } else if (seconds >= start) {
      inside = true;
    } else if (seconds <= end) {
      inside = true;
      weekday = (weekday + 6) % 7;  // the window opened the day before
    }
    // Outside the window, or on a day not in the mask, fired is cleared so the next window fires
    // again; inside, the schedule is added only on the first step.
    if (!inside || (entry.schedule.days & ScheduleDayBit(weekday)) == 0) {
      entry.fired = false;
    } else if (!entry.fired) {
      due.push_back(entry.schedule);
      entry.fired = true;
    }
  }
}

std::vector<Schedule> ReadSchedules() {
  std::vector<Schedule> rows;
  LockedLocalHandle sys(&SystemDb);
  // Without table sch there are no rows.
  if (!sys.Has(TABLE_SCH)) return rows;
  auto row = std::make_unique<Schedule>();
  std::memset(row.get(), 0, sizeof *row);
  std::string error;
  // Rows come in the table's sort-key order, each a copy of the one reused buffer.
  for (int rc = cbselectfirstsortkey(nullptr, sys.get(), row.get(), 0, nullptr, 1, &error); rc == 0;
       rc = cbselectnextsortkey(nullptr, sys.get(), row.get(), nullptr, 1, &error)) {
    rows.push_back(*row);
  }
  return rows;
}

int FindSchedulesForSignal(int32_t signalIdent, std::vector<Schedule>& out) {
  for (const Schedule& row : ReadSchedules()) {
    if (row.type != SCHEDULE_DAILY_SIGNAL) continue;
    // The settings field 0 is the signal's ident (read as at most 260 characters).
    const std::string_view settings(row.settings, strnlen(row.settings, sizeof row.settings));
    // find gives npos when there is no TAB, so min caps the field at 260 characters, and substr
    // stops at the text's end.
    const std::string_view first = settings.substr(0, std::min(settings.find('\t'), size_t{260}));
    // The text passes as a one-field list so FieldInt reads it as field 0.
    if (FieldInt({std::string(first)}, 0) == signalIdent) out.push_back(row);
  }
  return static_cast<int>(out.size());
}

bool ScheduleFolderRowRange(int32_t scheduleIdent, int32_t* first, int32_t* last) {
  // Ident 7 owns seq 7000 to 7999; a negative ident or one past kLastFolderRowIdent owns none, and
  // callers then do nothing.
  if (scheduleIdent < 0 || scheduleIdent > kLastFolderRowIdent) return false;
  const int64_t start = int64_t{scheduleIdent} * 1000;
  *first = static_cast<int32_t>(start);
  *last = static_cast<int32_t>(start + 999);
  return true;
}

namespace {

// Walks the folder rows of a schedule in seq order on one handle of the system database:
// `visit` gets each row there is and returns false to stop; a missing row ends the walk when
// `stopAtGap` is set and is skipped otherwise.
void WalkScheduleFolderRows(int32_t settingIdent, int32_t scheduleIdent, bool stopAtGap,
                            const std::function<bool(TableHandle*, SettingRecord&)>& visit) {
  int32_t first = 0, last = 0;
  if (!ScheduleFolderRowRange(scheduleIdent, &first, &last)) return;
  LockedLocalHandle sys(&SystemDb);
  if (!sys.Has(TABLE_CFG)) return;
  // seq is 64-bit so seq <= last cannot wrap at the top of the int32 range.
  for (int64_t seq = first; seq <= last; ++seq) {
    SettingRecord row{};
    row.ident = settingIdent;
    row.seq = static_cast<int32_t>(seq);
    std::string error;
    if (cbchain(nullptr, sys.get(), &row, nullptr, 0, &error) != 0) {
      if (stopAtGap) return;
      continue;
    }
    // visit returning false, as on a failed delete, stops the walk.
    if (!visit(sys.get(), row)) return;
  }
}

}  // namespace

int DeleteScheduleFolderRows(WindowHandle owner, int32_t settingIdent, int32_t scheduleIdent) {
  // The walk stops at the first missing seq, leaving any rows after a gap, and at the first failed
  // delete.
  WalkScheduleFolderRows(settingIdent, scheduleIdent, true, [owner](TableHandle* sys, SettingRecord& row) {
    std::string error;
    return cbdelete(owner, sys, &row, 0, &error) == 0;
  });
  // Returns 0 whether or not rows were deleted.
  return 0;
}

std::vector<std::string> ReadScheduleFolderRows(int32_t settingIdent, int32_t scheduleIdent) {
  std::vector<std::string> folders;
  int32_t first = 0, last = 0;
  if (!ScheduleFolderRowRange(scheduleIdent, &first, &last)) return folders;
  // One walk over the setting's rows, put in seq order here, instead of a keyed look-up of each
  // of the thousand places a schedule's folders may take: every MetaStock import reads them as
  // it starts, and the look-ups cost more than a daily update that finds nothing new.
  std::vector<std::pair<int32_t, std::string>> rows;
  {
    LockedLocalHandle sys(&SystemDb);
    if (!sys.Has(TABLE_CFG)) return folders;
    SettingRecord row{};
    row.ident = settingIdent;
    const int byIdent[] = {0, -1};
    std::string error;
    for (int r = cbselectfirstfields(nullptr, sys.get(), &row, byIdent, nullptr, nullptr, &error); r == 0;
         r = cbselectnextfields(nullptr, sys.get(), &row, nullptr, &error)) {
      // The read passes rows of other settings and other schedules too; only this setting's rows
      // in this schedule's seq range are kept, and a gap does not end the read, unlike the delete
      // walk.
      if (row.ident == settingIdent && row.seq >= first && row.seq <= last)
        rows.emplace_back(row.seq, std::string(row.svalue, strnlen(row.svalue, sizeof row.svalue)));
    }
  }
  // The read's order is not relied on; sorting by seq gives the folders in their stored order.
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [seq, folder] : rows) folders.push_back(std::move(folder));
  return folders;
}

// --- The scheduler thread ------------------------------------------------------------------------

namespace {

struct SchedulerControl {
  Event stop;
  Event done;
  std::thread thread;
};

// Only the pointer is guarded; the thread and its starter otherwise talk through the stop and done
// events.
std::mutex schedulerMutex;  // guards `running`
std::unique_ptr<SchedulerControl> running;

// Waits one step on the stop event; true when it is set. A step of 0 only tests it.
bool WaitStep(Event& stop, uint32_t ms) { return ms == 0 ? stop.IsSet() : stop.WaitFor(ms); }

void SchedulerThread(SchedulerControl* control, SchedulerOptions options) {
  // Moved, not copied: what the caller's function holds is held once, for the thread's life.
  std::function<void(const Schedule&)> run = std::move(options.run);
  // Without a run function each due schedule goes through RunSchedule; without a load function
  // table sch is read, once, as the thread starts.
  if (!run) run = [](const Schedule& s) { RunSchedule(s); };
  std::vector<ScheduleEntry> entries = OrderSchedulesForScheduler(options.load ? options.load() : ReadSchedules());
  std::vector<Schedule> due;

  // Before the first look at the clock the thread waits initialSteps steps; a stop or program
  // close here ends it without collecting.
  for (int i = 0; i < options.initialSteps; ++i) {
    if (ProgramClosing || control->stop.IsSet()) break;
    if (WaitStep(control->stop, options.stepMs)) break;
  }
  while (!ProgramClosing) {
    if (WaitStep(control->stop, options.stepMs)) break;
    // Schedules collected on one step run on the next; while a backup job runs they wait, and
    // collection goes on meanwhile.
    if (!due.empty() && CurrentJobType != JOB_BACKUP) {
      for (const Schedule& s : due) run(s);
      due.clear();
    }
    CollectDueSchedules(entries, GetClock().Now(), due);
  }
  // On a stop, schedules already due still run before done is set, so StopScheduler returns only
  // after they are handed over.
  for (const Schedule& s : due) run(s);
  due.clear();
  control->done.Set();
}

}  // namespace

int StartScheduler() { return StartScheduler(SchedulerOptions{}); }

int StartScheduler(SchedulerOptions options) {
  // Stopping first keeps at most one thread; the thread gets a raw pointer to its control, owned
  // here and then by running until StopScheduler has waited for done and joined.
  StopScheduler();
  auto control = std::make_unique<SchedulerControl>();
  control->thread = StartThread(SourcePlace(), SchedulerThread, control.get(), std::move(options));
  // A thread that did not start returns 1 and leaves running empty.
  if (!control->thread.joinable()) return 1;
  std::lock_guard<std::mutex> lock(schedulerMutex);
  running = std::move(control);
  return 0;
}

int StopScheduler() {
  std::unique_ptr<SchedulerControl> control;
  {
    std::lock_guard<std::mutex> lock(schedulerMutex);
    // Moving the control out under the lock makes a second StopScheduler return at once; the waits
    // happen outside the lock so SchedulerRunning does not block on them.
    control = std::move(running);
  }
  if (!control) return 0;
  control->stop.Set();
  control->done.Wait();
  control->thread.join();
  return 0;
}

bool SchedulerRunning() {
  std::lock_guard<std::mutex> lock(schedulerMutex);
  return running != nullptr;
}

// --- Checksum ------------------------------------------------------------------------------------

uint32_t ChecksumBuffer(const uint8_t* bytes, int count) {
  // Four chained byte sums, each wrapping at 256: bytes 1, 2 give a=3, b=4, c=5, d=6 and the
  // result 0x06050403; no bytes give 0.
  uint8_t a = 0, b = 0, c = 0, d = 0;
  for (int i = 0; i < count; ++i) {
    a = static_cast<uint8_t>(a + bytes[i]);
    b = static_cast<uint8_t>(b + a);
    c = static_cast<uint8_t>(c + b);
    d = static_cast<uint8_t>(d + c);
  }
  return static_cast<uint32_t>(d) << 24 | static_cast<uint32_t>(c) << 16 | static_cast<uint32_t>(b) << 8 | a;
}

uint32_t ChecksumFile(const std::string& path) {
  FileTimes times;
  // The times are read before the file is read so the access time the read changes can be put
  // back.
  GetFileTimes(path, times);
  std::vector<uint8_t> bytes;
  {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives 0, the same as an empty one.
    if (!in) return 0;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Times are restored only when a creation time was read.
  if (times.creation.tv_sec != 0 || times.creation.tv_nsec != 0) {
    const timespec restore[2] = {times.lastAccess, times.lastWrite};
    utimensat(AT_FDCWD, path.c_str(), restore, 0);
  }
  return ChecksumBuffer(bytes.data(), static_cast<int>(bytes.size()));
}

std::vector<std::string> ImportPricesParameterTexts(const std::vector<std::string>& f, int32_t scheduleIdent) {
  // 29 texts: stored fields 0 to 24 keep their places except 5, which becomes the schedule's
  // ident; stored field 28 moves to 25 and stored fields 25 to 27 move to 26 to 28.
  std::vector<std::string> text(29);
  for (size_t k = 0; k <= 24; ++k) {
    if (k != 5 && k < f.size()) text[k] = f[k];
  }
  text[5] = std::to_string(scheduleIdent);
  text[25] = f.size() > 28 ? f[28] : std::string();
  for (size_t k = 25; k <= 27; ++k) text[k + 1] = k < f.size() ? f[k] : std::string();
  return text;
}

ImportPricesJobRequest ImportPricesRequestOfTexts(const std::vector<std::string>& texts) {
  std::string joined;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i) joined += '\t';
    // A field that held a TAB could not have come from the split; line breaks are kept out.
    for (char c : texts[i]) joined += (c == '\r' || c == '\n') ? ' ' : c;
  }
  ImportPricesJobRequest request;
  ParseImportPricesJobParams(joined, request);
  return request;
}

}  // namespace mv
