/*
 * Backs the schedule pages for Command Line, Daily Signal, Processor Sleep, Backup and Screen
 * Sector jobs. For each page, a Load function turns a stored Schedule's settings fields into the
 * page's edit state, falling back to defaults when the record is missing or of another type. A
 * Build function trims and validates that state and, only when every check passes, joins it into a
 * new settings text. Validation returns a DialogCheck naming the message, title and control to
 * focus, and the first failing check wins. List functions read the signal and screener tables
 * under the database lock to fill the pages' choice lists, sorted ignoring case.
 */
#include "jobs/SchedulePages.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <optional>

#include "core/Dates.h"
#include "core/Files.h"
#include "core/FixedText.h"
#include "core/Folders.h"
#include "core/Strings.h"
#include "db/DatabaseLock.h"
#include "db/LocalHandle.h"
#include "db/RecordOps.h"
#include "db/SignalRecords.h"
#include "db/TableCatalogue.h"
#include "db/TableRows.h"
#include "jobs/Schedules.h"
#include "jobs/SignalDelivery.h"
#include "prices/SectorSetup.h"

namespace mv {

// Labels for the offset list; entry i stands for i - kNoDateOffset days, which OffsetIndexOf and
// the Build functions convert between.
const char* const kScheduleDateOffsets[kDateOffsetCount] = {"Minus Three", "Minus Two", "Minus One", "None",
                                                            "Plus One",    "Plus Two",  "Plus Three"};

namespace {

DialogCheck Refuse(const char* text, const char* title, int field) { return DialogCheck{text, title, field}; }

std::string TrimTrailing(std::string text) {
  TrimTrailingChar(text, ' ');
  return text;
}

// The whole text as a decimal integer (a leading sign allowed); none for anything else.
std::optional<int64_t> WholeNumber(std::string_view text) {
  // A leading '+' is dropped because from_chars does not take it. Blanks or any trailing character
  // give none: " 5" and "5x" fail, "-7" gives -7, and a value beyond int64 fails.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool InRange(std::string_view text, int64_t low, int64_t high) {
  std::optional<int64_t> value = WholeNumber(text);
  return value && *value >= low && *value <= high;
}

const char* Flag(bool on) { return on ? "1" : "0"; }

// The fields of a record's settings text when the record is of this type; none otherwise.
std::optional<std::vector<std::string>> OwnFields(const Schedule* record, int32_t type) {
  if (!record || record->type != type) return std::nullopt;
  return SplitScheduleSettings(std::string_view(record->settings, strnlen(record->settings, sizeof record->settings)));
}

std::string Field(const std::vector<std::string>& fields, size_t i) { return i < fields.size() ? fields[i] : std::string(); }

// Lenient, unlike WholeNumber: leading blanks and '+' are skipped, parsing stops at the first
// non-digit ("12x" gives 12), text without digits or beyond int64 leaves 0, and the result is
// clamped into int32, so "3000000000" gives INT32_MAX.
int32_t FieldNumber(const std::vector<std::string>& fields, size_t i) {
  std::string_view s = i < fields.size() ? std::string_view(fields[i]) : std::string_view();
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  int64_t value = 0;
  std::from_chars(s.data(), s.data() + s.size(), value);
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

bool FieldFlag(const std::vector<std::string>& fields, size_t i) { return FieldNumber(fields, i) != 0; }

int OffsetIndexOf(int32_t days) {
  // A stored offset outside the list's range falls back to the no-offset entry instead of an index
  // past the list.
  return days >= -kNoDateOffset && days <= kNoDateOffset ? days + kNoDateOffset : kNoDateOffset;
}

// An index the list cannot hold is treated as the no-offset entry, so it is stored as 0 days.
int ClampOffsetIndex(int index) { return index >= 0 && index < kDateOffsetCount ? index : kNoDateOffset; }

// The queue priority checks shared by the Command Line and Processor Sleep pages.
DialogCheck CheckPriority(const std::string& priority) {
  // Empty text is refused first so it gets its own message; anything not a whole number from 1 to
  // 99, such as "0", "100" or "5.5", is refused as invalid.
  if (priority.empty()) return Refuse("A Queue Priority entry is required.", "Missing Queue Priority", kQueuePriorityEdit);
  if (!InRange(priority, 1, 99))
    return Refuse("Queue Priority must be a number from 1 to 99", "Invalid Queue Priority", kQueuePriorityEdit);
  return {};
}

// The first refusal of a TAB or line break among the texts, each with its control.
DialogCheck CheckTexts(std::initializer_list<std::pair<std::string_view, int>> texts) {
  // Checked in list order, so the refusal focuses the first offending control.
  for (const auto& [text, field] : texts) {
    if (DialogCheck check = CheckNoFieldBreaks(text, field); !check.Passed()) return check;
  }
  return {};
}

bool LessNoCase(const std::string& a, const std::string& b) {
  // Case-insensitive ASCII order; with the stable sorts below, names equal ignoring case keep the
  // order in which the table returned them.
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return ToUpperAscii(x) < ToUpperAscii(y);
  });
}

}  // namespace

DialogCheck CheckNoFieldBreaks(std::string_view text, int field) {
  // Passes when the text holds none of tab, carriage return or line feed; otherwise refuses with
  // the given control to focus.
  if (text.find_first_of("\t\r\n") == std::string_view::npos) return {};
  return Refuse("This entry may not contain a tab or a line break.", "Invalid Character", field);
}

// --- Command Line --------------------------------------------------------------------------------

CommandPageState LoadCommandPage(const Schedule* record) {
  // Field positions mirror the order in which BuildCommandSettings joins them; the flags read any
  // nonzero number as on, and a null record or one of another type leaves every default.
  CommandPageState state;
  auto fields = OwnFields(record, SCHEDULE_COMMAND_LINE);
  if (!fields) return state;
  const auto& f = *fields;
  state.command = Field(f, 0);
  state.wait = FieldFlag(f, 1);
  state.priority = Field(f, 2);
  state.checkReturnCode = FieldFlag(f, 3);
  state.returnCode = Field(f, 4);
  state.terminate = FieldFlag(f, 5);
  state.allottedMinutes = Field(f, 6);
  state.allowRetry = FieldFlag(f, 7);
  state.retryMinutes = Field(f, 8);
  state.maxRetries = Field(f, 9);
  return state;
}

CommandPageEnabling CommandPageEnabled(const CommandPageState& state) {
  // Every control below Wait stays disabled unless Wait is on. With Wait on, checkReturnCode off
  // and terminate on, Allow Retry and Allotted Minutes are enabled and Return Code is not.
  CommandPageEnabling on;
  if (state.wait) {
    on.checkReturnCode = true;
    on.terminate = true;
    on.allowRetry = state.checkReturnCode || state.terminate;
    on.returnCode = state.checkReturnCode;
    on.allottedMinutes = state.terminate;
    on.retryEdits = state.allowRetry;
  }
  return on;
}

DialogCheck BuildCommandSettings(const CommandPageState& state, std::string* settings) {
  // Trailing blanks are trimmed first so that the checks and the stored text see the same values;
  // leading blanks are kept.
  const std::string command = TrimTrailing(state.command);
  const std::string priority = TrimTrailing(state.priority);
  const std::string returnCode = TrimTrailing(state.returnCode);
  const std::string allotted = TrimTrailing(state.allottedMinutes);
  const std::string retryMinutes = TrimTrailing(state.retryMinutes);
  const std::string maxRetries = TrimTrailing(state.maxRetries);
  // Every edit is stored, enabled or not: none may break the fields apart.
  if (DialogCheck check = CheckTexts({{command, kCommandLineEdit},
                                      {priority, kQueuePriorityEdit},
                                      {returnCode, kReturnCodeEdit},
                                      {allotted, kAllottedMinutesEdit},
                                      {retryMinutes, kRetryMinutesEdit},
                                      {maxRetries, kMaxRetriesEdit}});
      !check.Passed())
    return check;

  if (command.empty()) return Refuse("A Commandline entry is required.", "Missing Commandline", kCommandLineEdit);
  if (DialogCheck check = CheckPriority(priority); !check.Passed()) return check;
  // Return Code is required only when checked and is not range-checked, so any text without a tab
  // or line break is stored.
  if (state.checkReturnCode && returnCode.empty())
    return Refuse("A Return Code entry is required.", "Missing Return Code", kReturnCodeEdit);
  if (state.terminate) {
    if (allotted.empty())
      return Refuse("An Allotted Minutes entry is required.", "Missing Allotted Minutes", kAllottedMinutesEdit);
    // Zero, negative and non-numeric minutes all get the same refusal.
    if (!InRange(allotted, 1, INT32_MAX))
      return Refuse("The Allotted Minutes must be greater than 0.", "Invalid Allotted Minutes", kAllottedMinutesEdit);
  }
  if (state.allowRetry) {
    if (retryMinutes.empty())
      return Refuse("A Minutes Before Retry entry is required.", "Missing Minutes Before Retry", kRetryMinutesEdit);
    if (!InRange(retryMinutes, 0, INT32_MAX))
      return Refuse("The Minutes Before Retry must be greater than or equal to 0.", "Invalid Minutes Before Retry",
                    kRetryMinutesEdit);
    if (maxRetries.empty())
      return Refuse("A Max Retry Attempts entry is required.", "Missing Max Retry Attempts", kMaxRetriesEdit);
    if (!InRange(maxRetries, 1, INT32_MAX))
      return Refuse("The Max Retry Attempts must be greater than 0.", "Invalid Max Retry Attempts", kMaxRetriesEdit);
  }
  *settings = JoinScheduleSettings(SCHEDULE_COMMAND_LINE,
                                   {command, Flag(state.wait), priority, Flag(state.checkReturnCode), returnCode,
                                    Flag(state.terminate), allotted, Flag(state.allowRetry), retryMinutes, maxRetries});
  // Reached only after every check has passed; a refusal leaves *settings untouched.
  return {};
}

// Numbers each argument that SplitCommandLine yields, one per line: arguments run and -x give "[0]
// run" and "[1] -x" on two lines, and no arguments give an empty text.
std::string CommandArgumentsText(std::string_view command) {
  std::string text;
  int n = 0;
  for (const std::string& argument : SplitCommandLine(command)) {
    if (!text.empty()) text += '\n';
    text += "[" + std::to_string(n++) + "] " + argument;
  }
  return text;
}

// --- Daily Signal --------------------------------------------------------------------------------

std::vector<NamedIdent> ListSignalChoices() {
  // Reads the ident and name of each signal setup into a zeroed row under the database lock, then
  // sorts the list by name ignoring case.
  std::vector<NamedIdent> rows;
  DatabaseLockGuard lock;
  auto row = std::make_unique<SignalSetup>();
  std::memset(row.get(), 0, sizeof *row);
  static const int kIdentAndName[] = {0, 1, -1};
  ForEachTableRow(
      &SystemDb, TABLE_SIG, row.get(),
      [&] {
        rows.push_back({std::string(row->name, strnlen(row->name, sizeof row->name)), row->ident});
        return true;
      },
      kIdentAndName);
  std::stable_sort(rows.begin(), rows.end(),
                   [](const NamedIdent& a, const NamedIdent& b) { return LessNoCase(a.name, b.name); });
  return rows;
}

SignalPageState LoadSignalPage(const Schedule* record, const std::vector<NamedIdent>& choices) {
  // A stored signal ident is kept only while it is still among the choices; otherwise the state's
  // default stays. A page without its own record takes the first choice. The email and website
  // boxes come from the chosen signal's current setup, not from the stored flags.
  SignalPageState state;
  if (auto fields = OwnFields(record, SCHEDULE_DAILY_SIGNAL)) {
    const int32_t ident = FieldNumber(*fields, 0);
    for (const NamedIdent& signal : choices) {
      if (signal.ident == ident) state.signalIdent = ident;
    }
    state.offsetIndex = OffsetIndexOf(FieldNumber(*fields, 3));
  } else if (!choices.empty()) {
    state.signalIdent = choices.front().ident;
  }
  const SignalBoxes boxes = SignalBoxesFor(state.signalIdent);
  state.sendEmails = boxes.emails;
  state.loadWebsites = boxes.websites;
  return state;
}

SignalBoxes SignalBoxesFor(int32_t signalIdent) {
  // A negative ident, a missing signal table or a failed read of the row returns the boxes as
  // default-constructed.
  SignalBoxes boxes;
  if (signalIdent < 0) return boxes;
  auto row = std::make_unique<SignalSetup>();
  std::memset(row.get(), 0, sizeof *row);
  row->ident = signalIdent;
  static const int kUses[] = {0, 6, 11, 13, -1};  // ident, use_eml, use_ftp, use_loc
  {
    LockedLocalHandle sys(&SystemDb);
    if (!sys.Has(TABLE_SIG)) return boxes;
    std::string error;
    if (cbchain(nullptr, sys.get(), row.get(), kUses, 0, &error) != 0) return boxes;
  }
  // Each box is checked and enabled together: emails need the signal's email use and a configured
  // email setup; websites need local output, or upload use with a configured upload.
  boxes.emails = boxes.emailsEnabled = row->use_eml != 0 && IsEmailConfigured();
  boxes.websites = boxes.websitesEnabled = row->use_loc != 0 || (row->use_ftp != 0 && IsUploadConfigured());
  return boxes;
}

std::string BuildSignalSettings(const SignalPageState& state) {
  // The offset index is stored as days, index minus kNoDateOffset, and an index outside the list
  // is stored as 0 days.
  return JoinScheduleSettings(SCHEDULE_DAILY_SIGNAL,
                              {std::to_string(state.signalIdent), Flag(state.sendEmails), Flag(state.loadWebsites),
                               std::to_string(ClampOffsetIndex(state.offsetIndex) - kNoDateOffset)});
}

// --- Processor Sleep -----------------------------------------------------------------------------

SleepPageState LoadSleepPage(const Schedule* record) {
  SleepPageState state;
  auto fields = OwnFields(record, SCHEDULE_PROCESSOR_SLEEP);
  if (!fields) return state;
  // A positive first field is sleep minutes; zero or negative is an end time stored negated, so
  // "30" gives 30 minutes and "0" shows the end time FormatTimeInt(0).
  const int32_t first = FieldNumber(*fields, 0);
  state.byMinutes = first > 0;
  if (first > 0) {
    state.minutes = std::to_string(first);
  } else {
    state.endTime = FormatTimeInt(-first);
  }
  state.returnToQueue = FieldFlag(*fields, 1);
  state.priority = Field(*fields, 2);
  return state;
}

DialogCheck BuildSleepSettings(const SleepPageState& state, std::string* settings) {
  const std::string minutes = TrimTrailing(state.minutes);
  const std::string endTime = TrimTrailing(state.endTime);
  const std::string priority = TrimTrailing(state.priority);
  std::string first;
  if (state.byMinutes) {
    // Non-numeric minutes and values outside 1 to 9999 get the same refusal; in end-time mode the
    // minutes edit is not checked.
    if (!InRange(minutes, 1, 9999))
      return Refuse("The Sleep Minutes entry must be between 1 and 9999.", "Invalid Minutes", kSleepMinutesEdit);
    first = minutes;
  } else {
    if (endTime.empty())
      return Refuse("An entry is required in the Sleep End Time.", "End Time Required", kSleepEndTimeEdit);
    const TimeInt time = ParseTimeText(endTime);
    // A 0 from ParseTimeText is taken as a refusal unless the text is exactly "00:00:00", the one
    // spelling accepted for 0.
    if (time == 0 && endTime != "00:00:00")
      return Refuse("The Sleep End Time is invalid.", "Invalid End Time", kSleepEndTimeEdit);
    // Negated so that LoadSleepPage can tell an end time from minutes; midnight is stored as 0,
    // which LoadSleepPage also reads as an end time.
    first = std::to_string(-time);
  }
  // Only the priority needs a break check here: by now the first field is a number or a negated
  // time.
  if (DialogCheck check = CheckNoFieldBreaks(priority, kQueuePriorityEdit); !check.Passed()) return check;
  if (DialogCheck check = CheckPriority(priority); !check.Passed()) return check;
  *settings = JoinScheduleSettings(SCHEDULE_PROCESSOR_SLEEP, {first, Flag(state.returnToQueue), priority});
  return {};
}

// --- Backup --------------------------------------------------------------------------------------

BackupPageState LoadBackupPage(const Schedule* record) {
  BackupPageState state;
  if (auto fields = OwnFields(record, SCHEDULE_BACKUP)) {
    state.path = Field(*fields, 0);
    state.filesToKeep = Field(*fields, 1);
  } else {
    // A new backup page proposes a file in the data folder's backups folder, its name already
    // holding the YYYYMMDD placeholder that the check below requires.
    state.path = GetDataFolder() + "backups/mv_backup_YYYYMMDD.mvb";
  }
  return state;
}

DialogCheck BuildBackupSettings(const BackupPageState& state, std::string* settings) {
  const std::string path = TrimTrailing(state.path);
  const std::string keep = TrimTrailing(state.filesToKeep);
  if (DialogCheck check = CheckTexts({{path, kBackupPathEdit}, {keep, kFilesToKeepEdit}}); !check.Passed()) return check;
  if (path.empty())
    return Refuse("A Path and Filename entry is required.", "Missing Path and Filename", kBackupPathEdit);
  // The file name without its folder (either separator: stored paths may come from Windows)
  // and without its extension.
  std::string_view name = path;
  // Example: "/data/mv_YYYYMMDD.mvb" leaves "mv_YYYYMMDD" and passes, while "/YYYYMMDD/a.mvb"
  // leaves "a" and a name "mv.YYYYMMDD" leaves "mv", so both are refused: the placeholder must be
  // in the name before its last dot.
  if (size_t slash = name.find_last_of("/\\"); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  if (size_t dot = name.rfind('.'); dot != std::string_view::npos) name = name.substr(0, dot);
  if (name.find("YYYYMMDD") == std::string_view::npos)
    return Refuse("The Filename must contain the string YYYYMMDD to contain the date.", "Missing YYYYMMDD",
                  kBackupPathEdit);
  if (keep.empty()) return Refuse("A Files To Keep entry is required.", "Missing Files To Keep", kFilesToKeepEdit);
  if (!InRange(keep, 1, 999))
    return Refuse("Files To Keep must be a number from 1 to 999.", "Invalid Files To Keep", kFilesToKeepEdit);
  *settings = JoinScheduleSettings(SCHEDULE_BACKUP, {path, keep});
  return {};
}

// --- Screen Sector -------------------------------------------------------------------------------

ScreenChoices ListScreenChoices() {
  ScreenChoices choices;
  {
    // Screener names are read under the database lock, which the enclosing block releases before
    // ListSectors runs; both lists are then sorted ignoring case.
    DatabaseLockGuard lock;
    auto screener = std::make_unique<ScreenerSetup>();
    std::memset(screener.get(), 0, sizeof *screener);
    static const int kName[] = {0, -1};
    ForEachTableRow(
        &SystemDb, TABLE_SCR, screener.get(),
        [&] {
          choices.screeners.emplace_back(screener->name, strnlen(screener->name, sizeof screener->name));
          return true;
        },
        kName);
  }
  for (const SectorRecord& sector : ListSectors())
    choices.sectors.emplace_back(sector.grp_name, strnlen(sector.grp_name, sizeof sector.grp_name));
  std::stable_sort(choices.screeners.begin(), choices.screeners.end(), LessNoCase);
  std::stable_sort(choices.sectors.begin(), choices.sectors.end(), LessNoCase);
  return choices;
}

ScreenPageState LoadScreenPage(const Schedule* record, const ScreenChoices& choices) {
  ScreenPageState state;
  // Defaults come first, so a page with no own record, or a stored screener no longer listed,
  // shows the first choice.
  if (!choices.screeners.empty()) state.screener = choices.screeners.front();
  if (!choices.sectors.empty()) state.existingSector = choices.sectors.front();
  auto fields = OwnFields(record, SCHEDULE_SCREEN_SECTOR);
  if (!fields) return state;
  const std::string screener = Field(*fields, 0);
  for (const std::string& name : choices.screeners) {
    // A stored name is matched ignoring case and replaced by the listed spelling; when several
    // match, the last one wins.
    if (EqualsNoCase(name, screener)) state.screener = name;
  }
  const std::string sector = Field(*fields, 2);
  auto existing = std::find_if(choices.sectors.begin(), choices.sectors.end(),
                               [&](const std::string& name) { return EqualsNoCase(name, sector); });
  // Whether the sector is new is decided by the list, not by the stored flag: a stored sector that
  // no longer exists comes back as a new sector name.
  if (existing != choices.sectors.end()) {
    state.newSector = false;
    state.existingSector = *existing;
  } else {
    state.newSector = true;
    state.newSectorName = sector;
  }
  state.clearSector = FieldFlag(*fields, 3);
  state.offsetIndex = OffsetIndexOf(FieldNumber(*fields, 4));
  return state;
}

namespace {

// The sector ident of the screener setup of this name; none when it cannot be read.
std::optional<int32_t> ScreenerSectorIdent(const std::string& name) {
  auto row = std::make_unique<ScreenerSetup>();
  std::memset(row.get(), 0, sizeof *row);
  CopyFixedText(row->name, name);
  static const int kNameAndSector[] = {0, 1, -1};
  LockedLocalHandle sys(&SystemDb);
  if (!sys.Has(TABLE_SCR)) return std::nullopt;
  std::string error;
  // Reads the row keyed by the name; a missing table or a failed read gives none.
  if (cbchain(nullptr, sys.get(), row.get(), kNameAndSector, 0, &error) != 0) return std::nullopt;
  return row->pgp_ident;
}

}  // namespace

DialogCheck BuildScreenSettings(const ScreenPageState& state, std::string* settings) {
  // A typed new sector name is trimmed; a listed one is used as it stands.
  const std::string sector = state.newSector ? TrimTrailing(state.newSectorName) : state.existingSector;
  if (state.screener.empty())
    return Refuse("No Screener Setups are currently available.", "Missing Screener Setup", kScreenerList);
  if (DialogCheck check = CheckNoFieldBreaks(state.screener, kScreenerList); !check.Passed()) return check;
  // An empty optional never equals kAllSectorsIdent, so a screener whose setup cannot be read
  // passes this check.
  if (ScreenerSectorIdent(state.screener) == kAllSectorsIdent)
    return Refuse(
        "The selected Screener Setup evaluates [All Sectors].  An evaluation of standard symbols is required.",
        "Invalid Evaluation Type", kScreenerList);
  const int sectorField = state.newSector ? kNewSectorEdit : kExistingSectorList;
  if (state.newSector && sector.empty())
    return Refuse("A Sector Name is required.", "Missing Sector Name", kNewSectorEdit);
  if (!state.newSector && sector.empty())
    return Refuse("No Sector Setups are currently available.", "Missing Sector Setup", kExistingSectorList);
  if (DialogCheck check = CheckNoFieldBreaks(sector, sectorField); !check.Passed()) return check;
  *settings = JoinScheduleSettings(SCHEDULE_SCREEN_SECTOR,
                                   {state.screener, Flag(state.newSector), sector, Flag(state.clearSector),
                                    std::to_string(ClampOffsetIndex(state.offsetIndex) - kNoDateOffset)});
  return {};
}

}  // namespace mv
