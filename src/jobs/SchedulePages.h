// The settings pages of the Schedules Setup dialog for the Command Line, Daily Signal, Processor
// Sleep, Backup and Screen Sector schedules: what each page shows when it opens, which of its
// controls are enabled, and the checks and settings text of its OK. The pages in jobs/ui only
// show these states and pass them back.
//
// Each page fills itself from the schedule being updated only when the schedule is of the page's
// own type; otherwise it shows its defaults. A check that fails names its message, caption and
// the control (by its dialog number) that takes the focus. No text field may hold a TAB or a line
// break: the settings text separates its fields with TABs, and one in a field would shift every
// field after it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/SystemRecords.h"
#include "prices/DialogCheck.h"

namespace mv {

// The date offsets of the Daily Signal and Screen Sector pages; the offset in days is the
// position minus 3 ("None").
constexpr int kDateOffsetCount = 7;
extern const char* const kScheduleDateOffsets[kDateOffsetCount];
constexpr int kNoDateOffset = 3;

// The refusal of a text that holds a TAB, CR or LF, for the control `field`.
DialogCheck CheckNoFieldBreaks(std::string_view text, int field);

// --- Command Line (type 1) ----------------------------------------------------------------------

constexpr int kCommandLineEdit = 1352;
constexpr int kQueuePriorityEdit = 1353;
constexpr int kReturnCodeEdit = 1508;
constexpr int kAllottedMinutesEdit = 1509;
constexpr int kRetryMinutesEdit = 1510;
constexpr int kMaxRetriesEdit = 1511;

struct CommandPageState {
  std::string command;
  bool wait = false;
  std::string priority = "15";
  bool checkReturnCode = false;
  std::string returnCode = "0";
  bool terminate = false;
  std::string allottedMinutes = "60";
  bool allowRetry = false;
  std::string retryMinutes = "15";
  std::string maxRetries = "10";
};

struct CommandPageEnabling {
  bool checkReturnCode = false;
  bool returnCode = false;
  bool terminate = false;
  bool allottedMinutes = false;
  bool allowRetry = false;
  bool retryEdits = false;
};

CommandPageState LoadCommandPage(const Schedule* record);
// Which controls are enabled for the boxes as they stand. Disabling a box leaves it set.
CommandPageEnabling CommandPageEnabled(const CommandPageState& state);
// The checks of OK in order; when they pass, the settings text (ten fields and a closing TAB).
DialogCheck BuildCommandSettings(const CommandPageState& state, std::string* settings);
// The program and arguments the command will start, one per line as "[n] argument", so that the
// user sees how the text is split (no shell reads it); empty for an empty command.
std::string CommandArgumentsText(std::string_view command);

// --- Daily Signal (type 5) ----------------------------------------------------------------------

constexpr int kSignalList = 1378;

struct NamedIdent {
  std::string name;
  int32_t ident = 0;
};

struct SignalPageState {
  int32_t signalIdent = -1;  // -1: no signal selected
  bool sendEmails = false;
  bool loadWebsites = false;
  int offsetIndex = kNoDateOffset;
};

// The two boxes for a signal: each set and enabled only when the signal uses it and it can be
// carried out (e-mails and uploads configured; a local copy always can).
struct SignalBoxes {
  bool emailsEnabled = false;
  bool emails = false;
  bool websitesEnabled = false;
  bool websites = false;
};

// The signals of table sig, sorted by name as the drop-down list shows them.
std::vector<NamedIdent> ListSignalChoices();
// A stored Daily Signal schedule selects its signal (none when that is gone) and offset; any
// other record selects the first signal. The boxes follow SignalBoxesFor.
SignalPageState LoadSignalPage(const Schedule* record, const std::vector<NamedIdent>& choices);
// The boxes for the signal of this ident (a missing signal, or -1, clears and disables both).
SignalBoxes SignalBoxesFor(int32_t signalIdent);
// Ident, e-mail flag, websites flag and offset in days; there is no check.
std::string BuildSignalSettings(const SignalPageState& state);

// --- Processor Sleep (type 6) -------------------------------------------------------------------

constexpr int kSleepMinutesEdit = 1411;
constexpr int kSleepEndTimeEdit = 1413;

struct SleepPageState {
  bool byMinutes = true;  // "Enter Sleep Minutes" selected, else "Enter Sleep End Time"
  std::string minutes;
  std::string endTime;
  bool returnToQueue = false;
  std::string priority = "5";
};

SleepPageState LoadSleepPage(const Schedule* record);
// Field 0 is the minutes, or the negated end time (00:00:00 is 0; any other text that does not
// read as a time is refused).
DialogCheck BuildSleepSettings(const SleepPageState& state, std::string* settings);

// --- Backup (type 10) ---------------------------------------------------------------------------

constexpr int kBackupPathEdit = 1801;
constexpr int kFilesToKeepEdit = 1802;

struct BackupPageState {
  std::string path;
  std::string filesToKeep = "5";
};

// A new schedule backs up to "backups/mv_backup_YYYYMMDD.mvb" in the data folder.
BackupPageState LoadBackupPage(const Schedule* record);
// The file name (not its folder or extension) must hold "YYYYMMDD", which the backup job
// replaces by the day's date.
DialogCheck BuildBackupSettings(const BackupPageState& state, std::string* settings);

// --- Screen Sector (type 11) --------------------------------------------------------------------

constexpr int kScreenerList = 1086;
constexpr int kExistingSectorList = 1711;
constexpr int kNewSectorEdit = 1712;

// Screener setups evaluate all sectors when their sector ident is this.
constexpr int32_t kAllSectorsIdent = -2;

struct ScreenChoices {
  std::vector<std::string> screeners;  // table scr of the system database, sorted
  std::vector<std::string> sectors;    // table pgp of the securities database, sorted
};

struct ScreenPageState {
  std::string screener;         // empty: the list is empty
  bool newSector = true;        // "Save Symbols to New Sector", else to an existing one
  std::string newSectorName;    // the edit
  std::string existingSector;   // the list's selection; empty when the list is empty
  bool clearSector = false;
  int offsetIndex = kNoDateOffset;
};

ScreenChoices ListScreenChoices();
// A stored Screen Sector schedule selects its screener and offset; its sector is shown as an
// existing one when the sector list holds it (it may have been created since), else in the edit.
ScreenPageState LoadScreenPage(const Schedule* record, const ScreenChoices& choices);
// Refuses a missing screener, one that evaluates all sectors, and a missing sector.
DialogCheck BuildScreenSettings(const ScreenPageState& state, std::string* settings);

}  // namespace mv
