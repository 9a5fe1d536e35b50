// The NumSymbols database: for a pair of a group (a sector, an exchange or "All Securities")
// and a condition, the number of the group's symbols that meet the condition on each day.
//
// A pair is generated once, by evaluating the condition over every member's daily bars, and
// kept: a row of table cdn names the pair and its ident, and the conditions file
// "<ident>.cnd" in the conditions folder (GetConditionsFolder) holds the day counts as 8-byte
// little-endian records in ascending date order, without a header: int32 date (YYYYMMDD),
// int16 count, int16 0. A day on which at least one symbol passed has a record; after each run
// of such days the next day has one record with count 0; other days have none.
//
// A generation runs on the calling thread (mode 0) or on a worker under the progress dialog
// "Generate NumSymbols Database" (modes 1 and 2). The members are evaluated on several
// threads, each with its own evaluation context; the counts are sums, so they do not depend
// on the number of threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Dates.h"
#include "core/Event.h"
#include "prices/PriceFile.h"

namespace mv {

// One record of a conditions file, and of the counts in memory.
struct ConditionCount {
  int32_t date = 0;   // YYYYMMDD
  int16_t count = 0;  // symbols that passed that day
  int16_t unused = 0; // written as 0, ignored when read
};
static_assert(sizeof(ConditionCount) == 8);

constexpr size_t kConditionRecordSize = 8;

// The days a generation counts: from 1 January 1900 to 31 December 2100, the whole range a
// price date may take.
DayNumber ConditionsFirstDay();
int32_t ConditionsDayCount();

// "<conditions folder><ident>.cnd"; the writer and every reader go through it.
std::string MakeConditionsPath(int32_t ident);
// The file's length divided by 8; 0 when it cannot be opened.
int32_t CountConditionRecords(const std::string& path);

// The records of a day table (one count per day from ConditionsFirstDay, 0 = no symbol
// passed): each day with a count, and a 0 record for the day after each run of such days.
// Counts above the file's 16-bit limit are written as 32767.
std::vector<ConditionCount> MakeConditionRecords(const int32_t* dayCounts, int32_t days);
// Writes the records as the file at `path` (beside it first, then renamed over it). 0, or 1
// when the file could not be written.
[[nodiscard]] int WriteConditionsFile(const std::string& path, const std::vector<ConditionCount>& records);
// Every whole record of the file (read with a shared lock). False when it cannot be opened.
bool ReadConditionsFile(const std::string& path, std::vector<ConditionCount>& records);

// One record per bar, aligned by date: a bar takes the record of its date, or of the nearest
// earlier date that has one; bars before the first record get zero records. `out` has room
// for barCount records.
void AlignSymbolCountsToBars(const Prices* prices, int32_t barCount, const ConditionCount* counts,
                             int32_t countRecords, ConditionCount* out);

// The block that the requester, the worker and the progress dialog share.
struct CountsJob {
  std::string sector;    // up to 50 characters
  std::string condition; // up to 4,096 characters
  std::atomic<void*> dialog{nullptr};  // the dialog, once it has opened
  int32_t useDialog = 0;
  Event workerDone;
  Event dialogClosed;
  std::atomic<int32_t> cancelled{0};
  int32_t result = 0;
  int32_t ident = 0;
  std::string errorText;
  int32_t savedPause = 0;  // ProcessorPaused before the dialog opened
  // Progress for the dialog: symbols done of the total.
  std::atomic<int32_t> symbolsDone{0};
  std::atomic<int32_t> symbolsTotal{0};
  // Threads that evaluate the members; 0 gives one per processor.
  int32_t workers = 0;
};

// How the dialog asks to be shown: called on the requesting thread with the job, which the
// dialog must use until it sets dialogClosed. The user interface installs it at start-up; it
// opens the dialog on the GUI thread (at once when called there, else by a queued request).
using NumSymbolsDialogHook = void (*)(CountsJob& job, void* window);
// Installs the hook (null removes it); returns the previous one. Without a hook a request for
// the dialog runs the generation on the calling thread instead.
NumSymbolsDialogHook SetNumSymbolsDialogHook(NumSymbolsDialogHook hook);

// Threads that a generation without a job block uses (0: one per processor).
extern std::atomic<int32_t> NumSymbolsWorkers;

// ---- The dialog's logic (the dialog is a thin view over it) ----

// On opening: stores the dialog in the job, keeps ProcessorPaused and sets it, so that the
// Processor's jobs wait while the dialog is up.
void NumSymbolsDialogOpened(CountsJob& job, void* dialog);
// Cancel: sets `cancelled`, puts ProcessorPaused back and sets dialogClosed.
void NumSymbolsDialogCancel(CountsJob& job);
// A timer tick: when the worker is done, puts ProcessorPaused back, sets dialogClosed and
// returns true (the dialog closes).
bool NumSymbolsDialogTick(CountsJob& job);
// What the dialog shows.
struct NumSymbolsDialogView {
  std::string symbolsText;  // "%ld of %ld"
  std::string percentText;  // done x 100 / total, truncated, then "%"
  int32_t rangeMaximum = 0;
  int32_t position = 0;
};
NumSymbolsDialogView NumSymbolsDialogProgress(const CountsJob& job);

// ---- Generation and loading ----

// The generation itself: collects the group's members, evaluates the condition at every bar of
// each, and stores the pair (cdn row and file). `job` (may be null) carries the dialog's
// cancel and progress. 0 with `ident` set, or 0 with ident 0 when stopped or cancelled
// (nothing written), or 1 with `errorText`.
[[nodiscard]] int GenerateNumSymbols(const std::string& sector, const std::string& condition, int32_t* ident,
                                     std::string& errorText, CountsJob* job);
// Runs GenerateNumSymbols with the job's texts, stores its result and sets workerDone.
void NumSymbolsThread(CountsJob* job);
// Starts one generation and waits for it: mode 0 on this thread, otherwise on a worker under
// the dialog. Wipes the whole NumSymbols database first when it is full (the cdn rows, deleted
// ones included, plus 1 exceed 1,000 times NumSymbolsLimit). Returns the worker's result.
int RunNumSymbolsGeneration(const std::string& sector, const std::string& condition, int32_t* ident,
                            std::string& errorText, int mode, void* window, int32_t* cancelled);
// The pair's records in a new tracked block (`count` records, 16 zero bytes beyond), generated
// first when the pair is unknown. 0 (with `cancelled` 1 and no counts when the user cancelled
// the generation), or 1 with `errorText`.
int LoadConditionCounts(const std::string& sector, const std::string& condition, ConditionCount** counts,
                        int32_t* count, std::string& errorText, int mode, void* window, int32_t* cancelled);

// The ident of the pair's cdn row (sector and condition compared without regard to case), or
// 0 when there is none.
int32_t FindConditionPair(const std::string& sector, const std::string& condition);

}  // namespace mv
