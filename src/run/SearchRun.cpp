// The search run. It runs on the job thread and owns, for its whole length, the worker pool,
// the sector items, the symbols and the combination builder; the scope guard at the top of
// RunSearch releases all of them on every path out.
#include "run/SearchRun.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "core/Clock.h"
#include "core/EventSink.h"
#include "core/FixedText.h"
#include "core/Folders.h"
#include "core/JobControl.h"
#include "core/Keywords.h"
#include "core/PerProcess.h"
#include "core/StartThread.h"
#include "core/Strings.h"
#include "db/CombinationCounts.h"
#include "db/DatabaseLock.h"
#include "db/LocalHandle.h"
#include "db/RecordHelpers.h"
#include "db/RecordOps.h"
#include "db/SecuritiesRecords.h"
#include "db/TableOpen.h"
#include "db/Settings.h"
#include "db/SystemRecords.h"
#include "db/TableCatalogue.h"
#include "db/TableEngine.h"
#include "db/TableRows.h"
#include "formula/OptimisationBuilder.h"
#include "formula/StrategyTexts.h"
#include "jobs/JobQueue.h"
#include "run/BackgroundRelease.h"
#include "run/CombinationBuilder.h"
#include "run/DayTradeStore.h"
#include "run/OneClickPeriods.h"
#include "run/OneClickSearchHooks.h"
#include "run/ResultsLoop.h"
#include "run/RunController.h"
#include "run/RunHoldings.h"
#include "run/SymbolLists.h"
#include "run/SymbolEvaluation.h"
#include "run/TradeSettings.h"
#include "run/TradeSettingsForm.h"

namespace mv {
namespace {

constexpr int kStrNameTag = 0;  // "key": UPPER(name)
constexpr int kItrIdentTag = 0;  // "key": ident
constexpr int kOcsIdentTag = 0;  // ocs "key": ident
constexpr int kMulNameTag = 0;   // mul "key": UPPER(name)
constexpr int kGrpIdentTag = 1;  // grp "key1": grp_ident

std::mutex HooksLock;
std::function<void()> FilterNoticeHook;
std::function<void()> RebuildListingsHook;
SearchRunTradeListener TradeListener;

void CallHook(const std::function<void()>& hook) {
  std::function<void()> copy;
  {
    std::lock_guard<std::mutex> lock(HooksLock);
    copy = hook;
  }
  if (copy) copy();
}

bool DebugOn() { return ProgramIniSwitch("Debug"); }

void Report(int kind, const std::string& text, int32_t number = 0) {
  ReportProcessorProgress(kind, text.c_str(), number);
}

std::string Formatted(const char* format, const std::string& value) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, format, value.c_str());
  return buffer;
}
std::string Formatted(const char* format, int32_t value) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

bool UsesCurrentSector(const std::string& text) { return ToLowerAscii(text).find("$cursector") != std::string::npos; }

// A formula as OneClick candidates are told apart: without its comments (each builder marks the
// rules it joins with comments of its own, "// 1) Name" or "/#01#/"), line ends and the blanks
// that do not change it (all but those between two letters, digits, "_", "." or "$");
// quoted texts are kept whole.
std::string FormulaKey(std::string_view text) {
  std::string stripped;
  StripFormulaComments(text, stripped, 1, 0);
  const auto word = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '.' || c == '$';
  };
  std::string key;
  key.reserve(stripped.size());
  bool quoted = false;
  for (size_t i = 0; i < stripped.size(); ++i) {
    const char c = stripped[i];
    if (c == '"') quoted = !quoted;
    if (!quoted && c == ' ' && !(!key.empty() && word(key.back()) && i + 1 < stripped.size() && word(stripped[i + 1]))) {
      continue;
    }
    key += c;
  }
  return key;
}

// The five formula texts of one combination and how they are read.
struct CombinationTexts {
  std::string Entry, Exit, Rank, EntryPrice, ExitPrice;
  std::string RankSource;  // the rank text as the builder gave it (direction character first)
  std::string Conditions;
  int32_t RankDescending = 0;
  int32_t EntryOrderKind = 0, ExitOrderKind = 0;
};

// Replaces "$cursector" in every text by the quoted sector name ('/' read as a blank).
void ApplySector(CombinationTexts& t, const std::string& sectorName) {
  std::string name = sectorName;
  std::replace(name.begin(), name.end(), '/', ' ');
  const std::string quoted = "\"" + name + "\"";
  for (std::string* text : {&t.Entry, &t.Exit, &t.Rank, &t.EntryPrice, &t.ExitPrice}) {
    strmacro(*text, "$cursector", quoted);
  }
}

// The itr handle every row of the run is written through: opened by the results loop at the first
// row and kept open to the end of the run, so that a row costs no open, no path lookup and no
// binding of the table's fields. The loop leaves each row committed (complete on disk, the index
// unmarked), so a run killed between rows leaves a table that opens as it is.
class RowTable {
 public:
  RowTable() = default;
  RowTable(const RowTable&) = delete;
  RowTable& operator=(const RowTable&) = delete;
  ~RowTable() { Close(); }

  TableHandle* get() { return &handle_; }
  void Close() {
    if (!handle_.table) return;
    DatabaseLockGuard lock;
    CloseTable(&handle_);
  }

 private:
  TableHandle handle_;
};

// Rows written at least between two stores of the run's counts, and the time at least between
// them: a run writing rows by the thousand a second stores its counts a few times a second, a
// slow run after every group of rows.
constexpr int32_t kRowGroup = 32;
constexpr auto kCountsInterval = std::chrono::milliseconds(250);
// Idents reserved at a time: one settings write per block. A run that ends early gives the rest
// back; a killed one leaves a gap that no run fills.
constexpr int32_t kIdentBlock = 256;
// A OneClick search whose builder gives this many taken strategies in a row is complete.
constexpr int32_t kTakenInARowLimit = 1000;

// The counts a run raises per combination: the setup's completed count (setting 142 of the
// Results Database) and the combination counter of the securities database. They are raised in
// memory with each row and stored once per group of rows and when the run ends, whatever way
// it ends, instead of two settings writes per row. A killed run loses at most the counts of one
// group or of the last quarter of a second; the idents of its rows are kept apart by
// CombinationIdentBlock, which never lets an ident already written be given again.
class RunCounts {
 public:
  void Start(int32_t setupIdent) {
    setup_ = setupIdent;
    Completed = storedCompleted_ = GetSetupCombinationCount(setupIdent);
    started_ = true;
  }
  // One more combination run: the combination counter as it now stands.
  int32_t CountCombination() {
    if (!counterRead_) {
      counterBase_ = GetSettingInt(&SecuritiesDb, SETTING_COMBINATION_COUNTER, 0);
      counterRead_ = true;
    }
    ++pending_;
    const int32_t value = counterBase_ + pending_;
    if (++rows_ >= kRowGroup && std::chrono::steady_clock::now() - storedAt_ >= kCountsInterval) Store();
    return value;
  }
  void Store() {
    rows_ = 0;
    storedAt_ = std::chrono::steady_clock::now();
    if (started_ && Completed != storedCompleted_) {
      PutSetupCombinationCount(setup_, Completed);
      storedCompleted_ = Completed;
    }
    if (pending_ > 0) {
      // Added to the stored value, so that raises by others since the last store are kept.
      DatabaseLockGuard lock;
      const int32_t stored = GetSettingInt(&SecuritiesDb, SETTING_COMBINATION_COUNTER, 0);
      // Best effort: a setting that cannot be stored reads back as before.
      (void)PutSettingInt(&SecuritiesDb, SETTING_COMBINATION_COUNTER, 0, stored + pending_);
      counterBase_ = stored + pending_;
      pending_ = 0;
    }
  }

  int32_t Completed = 0;

 private:
  bool started_ = false;
  int32_t setup_ = 0;
  int32_t storedCompleted_ = 0;
  bool counterRead_ = false;
  int32_t counterBase_ = 0;
  int32_t pending_ = 0;
  int32_t rows_ = 0;
  std::chrono::steady_clock::time_point storedAt_ = std::chrono::steady_clock::now();
};

// One combination as the builder gave it, its texts prepared.
struct PreparedCombination {
  CombinationTexts Base;  // "$cursector" not yet replaced
  int32_t IsShort = 0;
  bool PerSector = false;  // one pass per sector
  std::unique_ptr<CombinationResult> Row;
};

// The pass state of one combination of a pass that evaluates several.
struct BatchSlot {
  CombinationTexts Texts;
  EvaluationPass Run;
  CombinationWorkList Results;
  DayTradeStore Store;
  // The trades the slot's store held before the batch, freed once the batch's pass runs.
  DayTradeStore Retired;
  PassTotals Totals;
  PassFiling Filing;
};

// At most this many combinations make one batch.
constexpr int32_t kBatchMaxCombinations = 256;

// The batch slots of ended runs, emptied, for the batches of later runs (PerProcess: a forked
// child starts without). A grid's run would otherwise allocate and zero its slots afresh (a few
// megabytes, a page fault every 4 KB here) and its workers a month or year entry for every new
// month of every combination; a slot taken again has them, as it has from batch to batch.
struct SpareBatchSlots {
  std::mutex lock;
  std::vector<std::unique_ptr<BatchSlot>> slots;
};

// Empties the slots of an ended run and keeps them for later runs, up to a batch's worth (the
// rest are freed). Their trades are freed, and the room of their symbols' filed trades unless
// the pass was over one symbol; of their items only the first is kept, reset, without its
// sector's symbols but with the entries of its month and year tables for the next combinations.
// So a kept slot holds a few tens of kilobytes, whatever the sectors and symbols of the run.
void KeepBatchSlots(std::vector<std::unique_ptr<BatchSlot>>& slots) {
  for (auto& slot : slots) {
    for (DayTradeStore* store : {&slot->Store, &slot->Retired}) {
      DayTradeStore gone;
      store->Swap(gone);
    }
    if (slot->Filing.Symbols().size() > 1) slot->Filing.Start(0, 0);
    if (slot->Results.size() > 1) slot->Results.resize(1);
    for (auto& item : slot->Results) {
      std::unordered_set<int32_t>().swap(item->htSymbols);
      std::string().swap(item->SectorName);
    }
    ResetCombinationWork(slot->Results);
  }
  SpareBatchSlots& spare = PerProcess<SpareBatchSlots>::Get();
  std::lock_guard<std::mutex> hold(spare.lock);
  while (!slots.empty() && spare.slots.size() < static_cast<size_t>(kBatchMaxCombinations)) {
    spare.slots.push_back(std::move(slots.back()));
    slots.pop_back();
  }
}

// A slot kept by an ended run, or a new one.
std::unique_ptr<BatchSlot> TakeBatchSlot() {
  {
    SpareBatchSlots& spare = PerProcess<SpareBatchSlots>::Get();
    std::lock_guard<std::mutex> hold(spare.lock);
    if (!spare.slots.empty()) {
      std::unique_ptr<BatchSlot> slot = std::move(spare.slots.back());
      spare.slots.pop_back();
      return slot;
    }
  }
  return std::make_unique<BatchSlot>();
}

// Spins until `ready` or about 100 microseconds have passed; whether it became ready.
template <typename Ready>
bool SpinUntil(const Ready& ready) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(100);
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (ready()) return true;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    if (std::chrono::steady_clock::now() >= until) return ready();
  }
}

// A thread that runs the writes of a row writer, and what passes between them. When its run
// ends the thread waits for the row writer of a later run instead of ending: starting a thread
// costs about 150 microseconds on a virtual machine, and waking a thread so that it ends took
// up to a few milliseconds there, which the run waited for.
struct RowWriterThread {
  std::mutex lock;
  std::condition_variable changed;
  std::deque<std::function<bool()>> tasks;  // under lock
  bool writerAsleep = false;   // under lock
  bool waiterAsleep = false;   // under lock
  bool skipRequested = false;  // under lock
  // Set under lock; read by the thread under lock, by the row writer once the writes are done.
  bool skipping = false;
  // Writes handed to the thread and writes done (run or skipped), since the thread started.
  std::atomic<uint64_t> queued{0};
  std::atomic<uint64_t> done{0};
};

// The row writer threads whose runs have ended (PerProcess: a forked child has none of them).
// They live as long as the process (waiting, they hold nothing).
struct RowWriterPark {
  std::mutex lock;
  std::vector<RowWriterThread*> idle;
};

// A write that throws (out of memory) counts as failed: the run then ends with its error.
bool RunWrite(const std::function<bool()>& write) {
  try {
    return write();
  } catch (const std::exception& e) {
    LogEvent(EVENT_ERROR, std::string("Writing the results of a combination failed: ") + e.what());
    return false;
  }
}

void RowWriterThreadBody(RowWriterThread* self) {
  uint64_t taken = 0;
  for (;;) {
    auto queued = [&] { return self->queued.load(std::memory_order_acquire) != taken; };
    std::function<bool()> task;
    bool skip = false;
    if (!SpinUntil(queued)) {
      std::unique_lock<std::mutex> hold(self->lock);
      self->writerAsleep = true;
      self->changed.wait(hold, queued);
      self->writerAsleep = false;
    }
    {
      std::lock_guard<std::mutex> hold(self->lock);
      task = std::move(self->tasks.front());
      self->tasks.pop_front();
      skip = self->skipping || self->skipRequested;
    }
    ++taken;
    const bool goOn = skip || RunWrite(task);
    task = nullptr;
    std::lock_guard<std::mutex> hold(self->lock);
    if (!goOn) self->skipping = true;
    self->done.fetch_add(1, std::memory_order_release);
    if (self->waiterAsleep) self->changed.notify_all();
  }
}

// Writes the combinations' rows of a run in the order they are handed over, on a thread of its
// own, so that the job thread goes on preparing the next combinations' rows meanwhile; or on the
// caller's thread (RunHere). The thread is taken with the first write handed over and given back
// when the run ends, after the writes handed over.
//
// A write takes tens of microseconds, so each side first waits for the other by spinning for a
// moment: a sleep and a wake-up of a thread cost about a third of a write here.
class RowWriter {
 public:
  RowWriter() = default;
  RowWriter(const RowWriter&) = delete;
  RowWriter& operator=(const RowWriter&) = delete;
  ~RowWriter() {
    if (!thread_) return;
    WaitForDone(posted_);
    RowWriterPark& park = PerProcess<RowWriterPark>::Get();
    std::lock_guard<std::mutex> hold(park.lock);
    park.idle.push_back(thread_);
  }

  // Whether the writes run on a thread.
  bool Started() const { return thread_ != nullptr; }
  // Hands over a write, run after every write handed over before it. A write gives whether the
  // writes after it are to run: once one gives false (or throws), the rest are skipped, and
  // Done counts them all the same. When no thread can be started the write runs here.
  void Post(std::function<bool()> write) {
    if (!thread_ && !TakeThread()) {
      RunHere(std::move(write));
      return;
    }
    ++posted_;
    std::lock_guard<std::mutex> hold(thread_->lock);
    thread_->tasks.push_back(std::move(write));
    thread_->queued.fetch_add(1, std::memory_order_release);
    if (thread_->writerAsleep) thread_->changed.notify_all();
  }
  // Runs a write on the caller's thread, after the writes handed over before it.
  void RunHere(const std::function<bool()>& write) {
    WaitForDone(posted_);
    bool skip = skipping_;
    if (thread_) {
      std::lock_guard<std::mutex> hold(thread_->lock);
      skip = skip || thread_->skipping || thread_->skipRequested;
    }
    if (!skip && !RunWrite(write)) {
      skipping_ = true;
      if (thread_) {
        std::lock_guard<std::mutex> hold(thread_->lock);
        thread_->skipping = true;
      }
    }
    ++posted_;
    ++doneHere_;
  }
  // Writes handed over and writes done (run or skipped), in the order handed over; what a write
  // did is seen by the caller once Done counts it.
  uint64_t Posted() const { return posted_; }
  uint64_t Done() const {
    return doneHere_ + (thread_ ? thread_->done.load(std::memory_order_acquire) - base_ : 0);
  }
  // Skips every write handed over that has not started.
  void SkipRest() {
    skipping_ = true;
    if (!thread_) return;
    std::lock_guard<std::mutex> hold(thread_->lock);
    thread_->skipRequested = true;
  }
  // Waits until `count` writes are done.
  void WaitForDone(uint64_t count) {
    auto ready = [&] { return Done() >= count; };
    if (!thread_ || SpinUntil(ready)) return;
    std::unique_lock<std::mutex> hold(thread_->lock);
    thread_->waiterAsleep = true;
    thread_->changed.wait(hold, ready);
    thread_->waiterAsleep = false;
  }

 private:
  // Takes a parked thread, or starts one; false when none can be started.
  bool TakeThread() {
    {
      RowWriterPark& park = PerProcess<RowWriterPark>::Get();
      std::lock_guard<std::mutex> hold(park.lock);
      if (!park.idle.empty()) {
        thread_ = park.idle.back();
        park.idle.pop_back();
      }
    }
    if (!thread_) {
      auto* fresh = new RowWriterThread();
      std::thread thread = StartThread(SourcePlace(), RowWriterThreadBody, fresh);
      if (!thread.joinable()) {
        delete fresh;
        return false;
      }
      thread.detach();
      thread_ = fresh;
    }
    // The thread has done every write of its last run.
    std::lock_guard<std::mutex> hold(thread_->lock);
    thread_->skipping = skipping_;
    thread_->skipRequested = false;
    base_ = thread_->done.load(std::memory_order_acquire);
    return true;
  }

  RowWriterThread* thread_ = nullptr;
  uint64_t base_ = 0;       // the thread's done count when it was taken
  uint64_t posted_ = 0;     // writes handed over, to the thread or run here
  uint64_t doneHere_ = 0;   // writes run (or skipped) here
  bool skipping_ = false;   // a write failed or the rest are skipped
};

// Everything the run holds; released by the destructor whatever way the run ends.
struct SearchState : RunHoldings {
  explicit SearchState(SearchRequest& r) : request(r) {}
  ~SearchState() {
    DestroyRunWorkers(controller);
    FreeAlternateDataSymbols(alternates);
    if (runDb.table) {
      DatabaseLockGuard lock;
      CloseTable(&runDb);
    }
    counts.Store();
    idents.Release();
    rowTable.Close();
    // "Freeing Memory..." was always reported here, also for a nested run.
    if (request.NoCompletion) Report(PROGRESS_STATUS_LINE, "Freeing Memory...");
    Release(request.NoCompletion != 0, false, request.Completion);
  }
  SearchState(const SearchState&) = delete;
  SearchState& operator=(const SearchState&) = delete;

  SearchRequest& request;
  RowTable rowTable;
  // The combinations of the row table that the run has read or written.
  KnownCombinations known;
  RunCounts counts;
  CombinationIdentBlock idents{kIdentBlock};
  // A OneClick run: the symbols of the setup's Alternate Data sets and the setup's own database.
  AlternateSymbolLists alternates;
  TableHandle runDb;
};

int Fail(const std::string& text) {
  FailJob(text);
  return 1;
}

// The run dates. 0, or 1 with the job failed.
int FixRunDates(SearchRequest& request, DayNumber& start, DayNumber& end) {
  start = request.StartDay;
  end = request.EndDay;
  if (request.PeriodRun && request.OneClickRecord) {
    // The window before the period that the period's systems are searched over.
    const OneClickSetup& setup = *request.OneClickRecord;
    if (request.Rolling) {
      start = request.StartDay - request.RollDays - request.RollBuff - 1;
      end = request.StartDay - request.RollBuff - 1;
    } else {
      const int32_t length = PeriodLengthDays(setup.freq, setup.freqdays);
      start = setup.begdate - request.RollBuff - length - 1;
      end = request.EndDay - request.RollBuff - length;
    }
  }
  return CheckRunDates(start, end, request.Job.setupKind == RUN_ONECLICK);
}

// A sector row by ident (tag "key1") or by name (tag "key", without regard to case).
bool ReadSector(TableHandle* db, int tag, SectorRecord& row) {
  LockedLocalHandle local(db);
  std::string ignored;
  return cbchain(nullptr, local.get(), &row, nullptr, tag, &ignored) == 0;
}

// A rerun's stored row; 0 when found.
int ReadStoredRow(int32_t ident, CombinationResult& row) {
  std::memset(static_cast<void*>(&row), 0, sizeof row);
  row.ident = ident;
  LockedLocalHandle local(&ResultsDb);
  std::string ignored;
  return cbchain(nullptr, local.get(), &row, nullptr, kItrIdentTag, &ignored) == 0 ? 0 : 1;
}

// Rewrites the grade of stored row `ident`. 0, or 1 when it cannot be read or written.
int WriteStoredGrade(int32_t ident, double grade) {
  auto row = std::make_unique<CombinationResult>();
  if (ReadStoredRow(ident, *row) != 0) return 1;
  row->grade = grade;
  LockedLocalHandle local(&ResultsDb);
  std::string ignored;
  return cbupdate(nullptr, local.get(), row.get(), nullptr, kItrIdentTag, &ignored) == 0 ? 0 : 1;
}

// The builder of a rerun: the stored row's texts, once.
class StoredRowBuilder : public CombinationBuilder {
 public:
  explicit StoredRowBuilder(const CombinationResult& row) : row_(row) {}
  int Start(int32_t, int32_t, int32_t, int32_t, std::string&) override { return 0; }
  int Next(BuilderRequest& request) override {
    if (given_) return BUILDER_NONE_LEFT;
    given_ = true;
    request.Entry = row_.entry_string;
    request.Exit = row_.exit_string;
    request.Rank = row_.rank;
    request.Conditions = row_.conditions;
    request.Variables.clear();
    request.IsShort = row_.ls[0] == 'S' ? 1 : 0;
    if (request.Row) std::memcpy(request.Row->variables, row_.variables, sizeof row_.variables);
    return 0;
  }

 private:
  const CombinationResult& row_;
  bool given_ = false;
};


// One search run, step by step. Run() takes the steps in order; each returns 0 when the run goes
// on, else what RunSearch returns (0 stopped or ended early, 1 failed). The state it holds
// (state_) is declared first, so that everything the later members point into is destroyed
// before the state's destructor ends the workers, the builder and the held prices.
class SearchRun {
 public:
  SearchRun(SearchRequest& request, const std::string (&indexSymbols)[3], RowWriter& rowWriter)
      : request_(request), state_(request), run_(state_.run), controller_(state_.controller),
        completed_(state_.counts.Completed), rerun_(request.RerunIdent != 0), rowWriter_(rowWriter) {
    for (int i = 0; i < 3; ++i) indexSymbols_[i] = indexSymbols[i];
  }
  SearchRun(const SearchRun&) = delete;
  SearchRun& operator=(const SearchRun&) = delete;
  // The builder of an optimisation series reads the series' row, which goes with the run.
  ~SearchRun() {
    if (optRow_) StopStrategyBuilder();
    // A grid's batch slots hold a few hundred thousand small blocks (their trades, month and
    // year tables), which take milliseconds to empty: when the run used more than one processor
    // (its row writer ran), they are emptied and kept on the release thread while the job ends.
    if (!slots_.empty()) {
      auto slots = std::make_shared<std::vector<std::unique_ptr<BatchSlot>>>(std::move(slots_));
      auto keep = [slots] {
        KeepBatchSlots(*slots);
        slots->clear();
      };
      if (rowWriter_.Started()) {
        ReleaseInBackground(keep);
      } else {
        keep();
      }
    }
  }

  int Run() {
    if (const int answer = StartWorkers(); answer != kGoOn) return answer;
    if (const int answer = FixDates(); answer != kGoOn) return answer;
    if (JobStopRequested) return 0;
    LoadCombinationFilters(&ResultsDb, filters_);
    if (const int answer = ReadSetup(); answer != kGoOn) return answer;
    if (RunPausedOrStopped()) return 0;
    if (const int answer = StartBuilder(); answer != kGoOn) return answer;
    if (const int answer = LoadSymbols(); answer != kGoOn) return answer;
    PlanCombinations();
    if (const int answer = RunCombinations(); answer != kGoOn) return answer;
    if (debug_) LogEvent(EVENT_INFO, "Debug: Sectors_Loop_Done reached.");
    Report(PROGRESS_COUNTER, "", completed_);
    request_.Completed = 1;
    return 0;
  }

 private:
  static constexpr int kGoOn = -1;  // a step's answer when the run goes on; else RunSearch's result
  static constexpr int kLeaveLoop = -3;  // the combination loop ends as if the builder had no more

  // A OneClick search (not the rerun of a OneClick combination).
  bool oneClickSearch() const { return oneClick_ && !rerun_; }

  // Ends the run with an error: the status line, then the job failed with `text`.
  static int Terminate(const std::string& text, const char* statusLine = "Teriminated due to error.") {
    Report(PROGRESS_STATUS_LINE, statusLine);
    return Fail(text);
  }

  // The trade settings checked, the worker pool started and the itr rows counted.
  int StartWorkers() { return StartRunWorkers(controller_, run_, rowCount_) == 0 ? kGoOn : 1; }

  // The run dates, the load range before them and the day map.
  int FixDates() {
    if (FixRunDates(request_, start_, end_) != 0) return 1;
    loadStart_ = state_.SetRunDays(start_, end_);
    return kGoOn;
  }

  // The setup the run takes its combinations from (or the stored row of a rerun) and the title.
  int ReadSetup() {
    auto& row = *state_.row;
    std::memset(static_cast<void*>(&row), 0, sizeof row);
    runKind_ = request_.Job.setupKind;
    setupIdent_ = request_.Job.setupIdent;
    sectorSelector_ = request_.Job.sectorIdent;
    if (rerun_) return ReadRerunSetup();
    if (runKind_ == RUN_STRATEGY) {
      Report(PROGRESS_STATUS_AREA, "Strategy: " + request_.Job.name);
      auto strategy = std::make_unique<StrategySetup>();
      std::memset(strategy.get(), 0, sizeof *strategy);
      CopyFixedText(strategy->name, request_.Job.name);
      bool found = false;
      {
        LockedLocalHandle local(&SystemDb);
        std::string ignored;
        found = cbchain(nullptr, local.get(), strategy.get(), nullptr, kStrNameTag, &ignored) == 0;
      }
      if (!found) return Terminate(kNoStrategyText);
      setupIdent_ = strategy->ident;
      combinationIdent_ = strategy->ident;
      acceptAtStart_ = strategy->use_first != 0;
      exitAtEnd_ = strategy->use_last != 0;
    } else if (runKind_ == RUN_AUTOSEARCH) {
      Report(PROGRESS_STATUS_AREA, "AutoSearch: " + request_.Job.name);
      CopyFixedText(row.setupName, "[" + request_.Job.name + "]");
      combinationIdent_ = -setupIdent_;
      acceptAtStart_ = 0;
      exitAtEnd_ = 1;
    } else if (runKind_ == RUN_ONECLICK) {
      return ReadOneClickSetup();
    } else {
      return Terminate("Runs of this kind are not available here.");
    }
    return kGoOn;
  }

  // The OneClick setup of the run (table ocs, by ident) into oneClick_; false when missing.
  bool ReadOneClickRecord(int32_t ident) {
    oneClick_ = std::make_unique<OneClickSetup>();
    std::memset(static_cast<void*>(oneClick_.get()), 0, sizeof *oneClick_);
    oneClick_->ident = ident;
    LockedLocalHandle local(&SystemDb);
    std::string ignored;
    return cbchain(nullptr, local.get(), oneClick_.get(), nullptr, kOcsIdentTag, &ignored) == 0;
  }

  // What a OneClick run and a OneClick rerun both need: the hooks and the two field lists.
  int PrepareOneClickScoring() {
    hooks_ = GetOneClickSearchHooks();
    if (!hooks_.Complete()) return Terminate(kOneClickUnavailableText);
    setupName_ = FixedText(oneClick_->name);
    fields_[0].Load(oneClick_->ident, 0);
    fields_[1].Load(oneClick_->ident, 1);
    showGradeProgress_ = ProgramIniSwitch("ShowGradeProgress");
    return kGoOn;
  }

  // A OneClick run: the title, the result setup, the fields, the setup's own database with its
  // search clock, and the rerun of the existing system before a search that is not a period's.
  int ReadOneClickSetup() {
    Report(PROGRESS_STATUS_AREA, "OneClick: " + request_.Job.name);
    periodRun_ = request_.PeriodRun != 0;
    if (!ReadOneClickRecord(setupIdent_)) return Terminate(kNoOneClickSetupText);
    CopyFixedText(state_.row->setupName,
                  std::string(periodRun_ ? "TM: " : "OC: ") + std::string(FixedText(oneClick_->name)));
    combinationIdent_ = setupIdent_ + kOneClickIdentBase;
    acceptAtStart_ = oneClick_->use_first != 0;
    exitAtEnd_ = oneClick_->use_last != 0;
    sectorSelector_ = kSectorListsOrRandom;
    if (const int answer = PrepareOneClickScoring(); answer != kGoOn) return answer;
    // The search clock goes on from where the setup's last search left it; the folder's
    // preparation would start it again, so it is read first.
    const std::string folder = GetOneClickFolder(setupIdent_);
    int32_t elapsedSeconds = 0;
    if (std::filesystem::exists(folder + "cfg.dbf")) {
      TableHandle existing;
      (void)SetTableDirectory(&existing, folder);
      elapsedSeconds = GetSettingInt(&existing, SETTING_ONECLICK_IDLE_SECONDS, setupIdent_);
    }
    if (hooks_.PrepareRunFolder(setupIdent_) != 0) {
      return Terminate("Unable to prepare the OneClick run folder " + folder);
    }
    (void)SetTableDirectory(&state_.runDb, folder);
    (void)PutSettingInt(&state_.runDb, SETTING_ONECLICK_IDLE_SECONDS, setupIdent_, elapsedSeconds);
    {
      std::lock_guard<std::mutex> lock(RunElapsedLock);
      RunElapsedMs = static_cast<int64_t>(elapsedSeconds) * 1000;
    }
    if (!periodRun_) (void)hooks_.Rerun(*oneClick_, start_, end_);
    return kGoOn;
  }

  // ---- The OneClick search's rounds -----------------------------------------------------------

  // At the head of each round: the search clock and its limit, then the optimisation series.
  int OneClickRoundHead() {
    const OneClickSetup& setup = *oneClick_;
    if (setup.useterm && !setup.usedynamic) {
      int64_t elapsedMs = 0;
      {
        std::lock_guard<std::mutex> lock(RunElapsedLock);
        elapsedMs = RunElapsedMs;
      }
      (void)PutSettingInt(&state_.runDb, SETTING_ONECLICK_IDLE_SECONDS, setupIdent_,
                          static_cast<int32_t>(elapsedMs / 1000));
      if (elapsedMs / 3600000 >= setup.termhours) {
        QueueSystemAnalysis();
        return kLeaveLoop;
      }
    }
    if (setup.doopt && (setup.doopt1 || setup.doopt2)) return NextOptimisationSeries();
    return kGoOn;
  }

  // The search has run its time: the Detailed Analysis of the "OC: " system's result, when the
  // system has one, is queued.
  void QueueSystemAnalysis() {
    MultiSystemSetup system{};
    CopyFixedText(system.name, "OC: " + setupName_);
    bool found = false;
    {
      LockedLocalHandle local(&SystemDb);
      std::string ignored;
      found = local.Has(TABLE_MUL) && cbchain(nullptr, local.get(), &system, nullptr, kMulNameTag, &ignored) == 0;
    }
    if (!found) return;
    const int32_t ident = FindResultRowByStrategy(system.ident + kMultiSystemIdentBase);
    if (ident == 0) return;
    AnalysisJobRequest analysis;
    analysis.combinationIdent = ident;
    analysis.oneClickQueued = 1;
    (void)QueueDetailedAnalysisJob(nullptr, analysis);
  }

  // The setup's optimisation: while a series runs, until its slot has tested its combinations;
  // otherwise, once the search has tested `optevery` combinations since the last optimisation,
  // the next slot of series 1 and then of series 2 whose counter is below its limit takes its
  // candidate row (the one after the best j of its kind, j the slot) and the builder starts on
  // it. A slot without a row is marked used up. When every slot is used up the counters and the
  // candidates are cleared and the builder searches as before.
  int NextOptimisationSeries() {
    const OneClickSetup& setup = *oneClick_;
    TableHandle* db = &state_.runDb;
    if (optSeries_ != 0) {
      const bool first = optSeries_ == 1;
      const int32_t used = GetSettingInt(db, first ? SETTING_ONECLICK_SLOT1_COUNTER : SETTING_ONECLICK_SLOT2_COUNTER,
                                         optSlot_);
      if (used < (first ? setup.combopt1 : setup.combopt2)) return kGoOn;
    } else if (GetSettingInt(db, SETTING_ONECLICK_SINCE_OPTIMISATION, 0) < setup.optevery) {
      return kGoOn;
    }
    const std::vector<OneClickResult> rows = ReadCandidateRows();
    if (setup.doopt1) {
      for (int32_t j = 0; j < setup.numopt1; ++j) {
        if (GetSettingInt(db, SETTING_ONECLICK_SLOT1_COUNTER, j) >= setup.combopt1) continue;
        if (const OneClickResult* row = CandidateAfter(rows, 0, 0, j)) return StartSeries(1, j, *row);
        (void)PutSettingInt(db, SETTING_ONECLICK_SLOT1_COUNTER, j, setup.combopt1);
      }
    }
    if (setup.doopt2) {
      for (int32_t j = 0; j < setup.numopt2; ++j) {
        if (GetSettingInt(db, SETTING_ONECLICK_SLOT2_COUNTER, j) >= setup.combopt2) continue;
        if (const OneClickResult* row = CandidateAfter(rows, setup.doopt1 ? 1 : 0, j, j)) return StartSeries(2, j, *row);
        (void)PutSettingInt(db, SETTING_ONECLICK_SLOT2_COUNTER, j, setup.combopt2);
      }
    }
    (void)PutSettingInt(db, SETTING_ONECLICK_SINCE_OPTIMISATION, 0, 0);
    for (int32_t j = 0; j < setup.numopt1; ++j) (void)PutSettingInt(db, SETTING_ONECLICK_SLOT1_COUNTER, j, 0);
    for (int32_t j = 0; j < setup.numopt2; ++j) (void)PutSettingInt(db, SETTING_ONECLICK_SLOT2_COUNTER, j, 0);
    (void)PutSettingInt(db, SETTING_ONECLICK_CANDIDATE_COUNTER, 0, 0);
    {
      LockedLocalHandle local(db);
      std::string ignored;
      (void)cbempty(nullptr, local.get(), TABLE_OCR, &ignored);
    }
    optSeries_ = 0;
    optSlot_ = 0;
    std::string error;
    if (StartStrategyBuilder(runKind_, setupIdent_, request_.ResultSectorIdent, request_.Job.utilization, error) != 0) {
      return Terminate(error);
    }
    return kGoOn;
  }

  // Every row of the setup's ocr table.
  std::vector<OneClickResult> ReadCandidateRows() {
    std::vector<OneClickResult> rows;
    auto row = std::make_unique<OneClickResult>();
    std::memset(static_cast<void*>(row.get()), 0, sizeof *row);
    DatabaseLockGuard lock;
    ForEachTableRow(&state_.runDb, TABLE_OCR, row.get(), [&] {
      rows.push_back(*row);
      return true;
    });
    return rows;
  }

  // Among the rows of `type` and `seq`, by grade from the highest down, the one after the first
  // `skip`; null when there are not that many.
  static const OneClickResult* CandidateAfter(const std::vector<OneClickResult>& rows, int32_t type, int32_t seq,
                                              int32_t skip) {
    std::vector<const OneClickResult*> kind;
    for (const OneClickResult& r : rows) {
      if (r.type == type && r.seq == seq) kind.push_back(&r);
    }
    std::stable_sort(kind.begin(), kind.end(),
                     [](const OneClickResult* a, const OneClickResult* b) { return a->grade > b->grade; });
    return skip >= 0 && static_cast<size_t>(skip) < kind.size() ? kind[static_cast<size_t>(skip)] : nullptr;
  }

  // The builder on optimisation series `series` (1 or 2) of slot `slot` from candidate `row`.
  int StartSeries(int32_t series, int32_t slot, const OneClickResult& row) {
    // The builder holds the row until it starts again: the row it holds now stays alive until then.
    auto kept = std::make_unique<OneClickResult>(row);
    optSector_ = 0;
    const std::string sectorName(FixedText(row.sect_name));
    if (sectorName != "All Securities" && sectorName != kAllSecuritiesSectorName) {
      SectorRecord sector{};
      CopyFixedText(sector.grp_name, sectorName);
      if (ReadSector(&SecuritiesDb, 0, sector)) optSector_ = sector.grp_ident;
    }
    optSectorListed_ = std::any_of(state_.results.begin(), state_.results.end(),
                                   [this](const auto& item) { return item->SectorIdent == optSector_; });
    std::string error;
    int started = 0;
    if (series == 1) {
      optStrategy_ = BuildOptimisationStrategy(*kept);
      started = RestartStrategyBuilder(BUILDER_MODE_ONECLICK_STRATEGY, setupIdent_, optSector_, 100, kept.get(), 1, error);
    } else {
      started = RestartStrategyBuilder(BUILDER_MODE_ONECLICK_AUTOSEARCH, oneClick_->autoopt2, optSector_, 100,
                                       kept.get(), 2, error);
    }
    optRow_ = std::move(kept);
    optSeries_ = series;
    optSlot_ = slot;
    if (started != 0) return Terminate(Formatted(kBuilderFailedText, error), "Terminated due to error.");
    return kGoOn;
  }

  // The strategy a series 1 optimises: the trading rules behind the candidate joined with all
  // their variables; the candidate's own texts when its rules cannot be listed.
  std::unique_ptr<StrategySetup> BuildOptimisationStrategy(const OneClickResult& row) {
    auto strategy = std::make_unique<StrategySetup>();
    std::memset(static_cast<void*>(strategy.get()), 0, sizeof *strategy);
    strategy->ident = combinationIdent_;
    CopyFixedText(strategy->name, setupName_);
    std::string entry(FixedText(row.entry_str)), exit(FixedText(row.exit_str));
    std::string rank(FixedText(row.rank)), conditions(FixedText(row.conditions)), variables;
    LinkList rules;
    int32_t multiplePrimaries = 0;
    std::string error;
    if (ListResultVariables(entry, exit, rules, multiplePrimaries, error, 1, combinationIdent_) == 0) {
      auto autoSearch = std::make_unique<AutoSearchSetup>();
      std::memset(static_cast<void*>(autoSearch.get()), 0, sizeof *autoSearch);
      autoSearch->grp_ident = oneClick_->autosearch;
      {
        LockedLocalHandle local(&SystemDb);
        std::string ignored;
        if (local.Has(TABLE_GRP)) (void)cbchain(nullptr, local.get(), autoSearch.get(), nullptr, kGrpIdentTag, &ignored);
      }
      if (BuildOptimizationStrategy(rules, entry, exit, rank, conditions, variables, 0, multiplePrimaries, *autoSearch,
                                    error) != 0) {
        // A strategy only partly built is not searched: the candidate's own texts are.
        LogEvent(EVENT_ERROR, error);
        entry = FixedText(row.entry_str);
        exit = FixedText(row.exit_str);
        rank = FixedText(row.rank);
        conditions = FixedText(row.conditions);
        variables.clear();
      }
    }
    LinkListClear(rules);
    CopyFixedText(strategy->entry_str, entry);
    CopyFixedText(strategy->exit_str, exit);
    CopyFixedText(strategy->rank, rank);
    CopyFixedText(strategy->conditions, conditions);
    CopyFixedText(strategy->variables, variables);
    strategy->use_first = oneClick_->use_first;
    strategy->use_last = oneClick_->use_last;
    return strategy;
  }

  // ---- A OneClick candidate after its pass ------------------------------------------------------

  // Scores the candidate (its grade; `accepted` when the fields keep it), counts it, keeps it as
  // an optimisation candidate and offers an accepted one to the setup's Multi-System.
  int ScoreCandidate(const CombinationTexts& texts, int32_t isShort, CombinationResult& passRow,
                     CombinationWorkList& results, CombinationWork* only, bool& accepted) {
    const CombinationWork& first = only ? *only : *results.front();
    const std::string_view days(state_.daysWithData.data(), state_.daysWithData.size());
    passRow.first_date = start_;
    passRow.last_date = end_;
    // The candidate's request, built once: scored by the candidate fields here and, when
    // accepted, offered to the system with the system's fields.
    OneClickRunContext context;
    context.Controller = &controller_;
    context.Pass = &run_;
    context.Symbols = controller_.Symbols;
    context.Alternates = &state_.alternates;
    EnhanceRequest request;
    request.Candidate = &passRow;
    request.Setup = oneClick_.get();
    request.DayFlags = days;
    request.SetupName = setupName_;
    request.SettingsNumber = RunTradeSettings.LeadUpDays;
    request.Context = &context;
    request.ShortSide = isShort;
    request.UseFields(fields_[0]);
    request.RandomSum = first.RandomSum;
    request.RandomSumSquares = first.RandomSumSquares;
    request.RandomCount = first.RandomCount;
    request.Measure2Sum = controller_.Measure2Sum;
    request.MovementSum = controller_.MovementSum;
    request.Term = periodRun_ ? 1 : 0;
    request.RunDb = &state_.runDb;
    request.ShowGradeProgress = showGradeProgress_ ? 1 : 0;
    int error = 0;
    const double score = hooks_.Score(request, error);
    passRow.grade = score;
    if (JobFailed) return 1;
    if (JobStopRequested) return 0;
    accepted = error == 0;
    if (accepted && !rerun_) taken_.insert(CandidateKey(texts, isShort, only));
    if (accepted && showGradeProgress_) LogEvent(EVENT_INFO, Formatted(kOneClickAcceptedText, setupName_));
    if (request_.DatesSet) request_.Score = score;
    if (rerun_) return kGoOn;

    const OneClickSetup& setup = *oneClick_;
    if (optSeries_ == 0) {
      (void)NextIdent(nullptr, SETTING_ONECLICK_SINCE_OPTIMISATION, &state_.runDb);
    } else {
      (void)NextCounter(nullptr, optSeries_ == 1 ? SETTING_ONECLICK_SLOT1_COUNTER : SETTING_ONECLICK_SLOT2_COUNTER,
                        optSlot_, &state_.runDb);
    }
    if (setup.doopt && (accepted || !setup.acconly)) {
      if (optSeries_ == 0 && (setup.doopt1 || setup.doopt2)) {
        if (const int answer = KeepCandidate(texts, passRow, only, 0, 0, score, accepted); answer != kGoOn) return answer;
      } else if (optSeries_ == 1 && setup.doopt2) {
        if (const int answer = KeepCandidate(texts, passRow, only, 1, optSlot_, score, accepted); answer != kGoOn) {
          return answer;
        }
      }
    }
    if (!accepted) return kGoOn;
    request.UseFields(fields_[1]);
    std::string enhanceError;
    const int enhanced = hooks_.Enhance(request, enhanceError);
    if (JobFailed) return 1;
    if (JobStopRequested) return 0;
    if (enhanced != 0) return Fail(enhanceError);
    return kGoOn;
  }

  // The candidate as an ocr row of `type` and `seq` in the setup's own database.
  int KeepCandidate(const CombinationTexts& texts, const CombinationResult& passRow, const CombinationWork* only,
                    int32_t type, int32_t seq, double score, bool accepted) {
    auto row = std::make_unique<OneClickResult>();
    std::memset(static_cast<void*>(row.get()), 0, sizeof *row);
    row->ident = NextIdent(nullptr, SETTING_ONECLICK_CANDIDATE_COUNTER, &state_.runDb);
    row->type = type;
    row->seq = seq;
    // The sector as the texts name it, without the quotes.
    std::string sector = only ? only->SectorName : wholeSector_;
    std::replace(sector.begin(), sector.end(), '/', ' ');
    CopyFixedText(row->sect_name, sector);
    CopyFixedText(row->entry_str, texts.Entry);
    CopyFixedText(row->exit_str, texts.Exit);
    CopyFixedText(row->rank, FixedText(passRow.rank));
    CopyFixedText(row->ls, FixedText(passRow.ls));
    CopyFixedText(row->conditions, FixedText(passRow.conditions));
    row->grade = score + (accepted && oneClick_->accfirst ? 100 : 0);
    LockedLocalHandle local(&state_.runDb);
    std::string error;
    if (cbinsert(nullptr, local.get(), row.get(), &error) != 0) {
      return Fail("Unable to store the OneClick candidate: " + error);
    }
    return kGoOn;
  }

  // A rerun: the stored row, its setup and its sector.
  int ReadRerunSetup() {
    if (ReadStoredRow(request_.RerunIdent, stored_) != 0) {
      return Terminate(Formatted(kNoCombinationText, request_.RerunIdent));
    }
    combinationIdent_ = stored_.str_ident;
    if (IsOneClickIdent(stored_.str_ident)) {
      runKind_ = RUN_ONECLICK;
      setupIdent_ = stored_.str_ident - kOneClickIdentBase;
      if (!ReadOneClickRecord(setupIdent_)) return Terminate(kNoOneClickRerunSetupText);
      if (const int answer = PrepareOneClickScoring(); answer != kGoOn) return answer;
    } else {
      runKind_ = stored_.str_ident < 1 ? RUN_AUTOSEARCH : RUN_STRATEGY;
      setupIdent_ = stored_.str_ident < 1 ? -stored_.str_ident : stored_.str_ident;
    }
    request_.Job.utilization = 100;
    request_.PricesInMemory = 0;
    acceptAtStart_ = stored_.use_first[0] == 'Y';
    exitAtEnd_ = stored_.use_last[0] == 'Y';
    // The stored row's sector: its result group, found again by name among the sectors.
    sectorSelector_ = kSectorAllAsOne;
    if (stored_.pgp_ident > 0) {
      SectorRecord group{};
      group.grp_ident = stored_.pgp_ident;
      if (!ReadSector(&SystemDb, 1, group)) {
        return Terminate(Formatted("Unable to locate necessary Sector for rerunning combination %d", request_.RerunIdent));
      }
      const std::string name(FixedText(group.grp_name));
      SectorRecord sector{};
      CopyFixedText(sector.grp_name, name);
      if (!ReadSector(&SecuritiesDb, 0, sector)) {
        char text[300];
        std::snprintf(text, sizeof text, "Sector %s is no longer available to rerun combination %d", name.c_str(),
                      request_.RerunIdent);
        return Terminate(text);
      }
      sectorSelector_ = sector.grp_ident;
    }
    Report(PROGRESS_STATUS_AREA,
           (runKind_ == RUN_STRATEGY ? "Strategy: " : runKind_ == RUN_ONECLICK ? "OneClick: " : "AutoSearch: ") +
               request_.Job.name);
    return kGoOn;
  }

  // The combination builder (the stored row's texts for a rerun) and the completed count.
  int StartBuilder() {
    if (!rerun_) {
      std::string error;
      if (StartStrategyBuilder(runKind_, setupIdent_, request_.ResultSectorIdent, request_.Job.utilization, error) !=
          0) {
        return Terminate(error);
      }
      state_.builderStarted = true;
    } else {
      storedBuilder_ = std::make_unique<StoredRowBuilder>(stored_);
    }
    Report(PROGRESS_STATUS_LINE, "Initializing...");
    runDates_ = FormatDateInt(0, DayNumberToDateInt(start_)) + " to " + FormatDateInt(0, DayNumberToDateInt(end_));
    Report(PROGRESS_EVALUATION_PERIOD, runDates_);
    ClearDayTradeStore();
    Report(PROGRESS_STATUS_LINE, "Determining combinations completed...");
    state_.counts.Start(combinationIdent_);
    Report(PROGRESS_COUNTER, "", completed_);
    return kGoOn;
  }

  // The run's symbols, its sector items and the look for prices in its dates.
  int LoadSymbols() {
    Report(PROGRESS_STATUS_LINE, "Loading Symbols...");
    SymbolLoadState loadState;
    const int32_t loadSector = sectorSelector_ < 0 ? -1 : sectorSelector_;
    // A OneClick search takes every symbol of the sectors its setup selects.
    const int loaded = oneClickSearch()
                           ? LoadOneClickSymbols(state_.symbols, setupIdent_)
                           : LoadRunSymbols(state_.symbols, loadSector, request_.Job.utilization, nullptr, &loadState);
    if (loaded != 0) return Terminate(kSymbolsFailedText);
    if (JobStopRequested) return 0;
    if (state_.symbols.empty()) return Terminate(kNoSymbolsText);
    symbolCount_ = static_cast<int32_t>(state_.symbols.size());
    Report(PROGRESS_RANGE, "", symbolCount_);
    if (static_cast<int64_t>(end_ - loadStart_ + 1) * symbolCount_ > kPricesInMemoryLimit) request_.PricesInMemory = 0;
    Report(PROGRESS_PERCENT, request_.PricesInMemory ? "from RAM" : "from Drive", request_.Job.utilization);
    filterNoticeDone_ = GetSettingInt(&SystemDb, SETTING_FILTER_NOTICE_DONE, 0);
    for (SymbolWork& s : state_.symbols) state_.table[s.SymbolIdent] = &s;
    BuildSectorSymbolLists(sectorSelector_, state_.results, symbolCount_, state_.table,
                           oneClickSearch() ? setupIdent_ : 0);
    if (state_.results.empty()) return Terminate(kNoSectorItemsText);
    if (oneClick_) {
      (void)LoadAlternateDataSymbols(state_.alternates, *oneClick_, nullptr, RunTradeSettings);
      // The sectors the builder draws the candidates' sectors from.
      for (const auto& item : state_.results) {
        sectors_.push_back({item->SectorIdent, item->SectorIdent == 0 ? 0 : item->ResultGroupIdent, item->SectorName});
      }
    }
    if (sectorSelector_ >= 0 && state_.results.size() == 1) {
      request_.ResultSectorIdent = state_.results.front()->ResultGroupIdent;
    }
    // A run none of whose symbols has a bar in its dates would write rows of nothing. The first
    // symbol with prices ends the look (with prices in memory they stay held for the passes); one
    // whose prices cannot be read fails the first pass with its own message.
    bool anyPrices = false;
    for (SymbolWork& s : state_.symbols) {
      if (SymbolHasPricesInPeriod(run_, s, request_.PricesInMemory) != 0) {
        anyPrices = true;
        break;
      }
      if (JobStopRequested) return 0;
    }
    if (!anyPrices) return Terminate(kNoPricesText);
    Report(PROGRESS_STATUS_LINE, "Processing.");
    return kGoOn;
  }

  // What every combination of the run shares: the side, the program switches, the batch size,
  // the row template and the sector title of a combination that runs as one pass.
  void PlanCombinations() {
    // The Trade Settings' Position Types; a rerun keeps the side of its stored row.
    sideWanted_ = rerun_ ? (stored_.ls[0] == 'S' ? 2 : 1)
                         : BuilderSideOfPositionTypes(GetSettingInt(&ResultsDb, SETTING_POSITION_SIDE, 0));
    // A OneClick setup's side: 0 long only, 1 short only, 2 either.
    if (oneClickSearch()) sideWanted_ = oneClick_->ls == 0 ? 1 : oneClick_->ls == 1 ? 2 : 0;
    debug_ = DebugOn();
    // Read once for the run, not by the results loop for every row.
    showZRatio_ = ProgramIniSwitch("ShowZRatio");

    // A strategy's grid gives its combinations without looking at any result. So when its prices
    // are held in memory, the combinations are taken a batch at a time and one pass evaluates
    // every (combination, symbol) item of the batch, each combination with its own pass state;
    // the rows are written one by one in combination order, exactly as one pass per combination
    // writes them, each as soon as its combination's items are done. The workers neither wait
    // for the rows nor for each other between combinations, and a pass over fewer symbols than
    // workers keeps every worker busy.
    // The symbols' bars are held in memory, loaded before such a pass, so that the workers that
    // evaluate the same symbol for different combinations only read it.
    // The pass stays open from batch to batch (RunTogether): while the workers evaluate one
    // batch's items, the job thread writes the rows of the combinations done and takes the next
    // batch from the builder. About 32 items per worker make a batch, at most 256 combinations;
    // a batch's worth of pass states and four more are held, each taken by the next combination
    // once the rows of the one before are written: the workers have a batch's items in hand while
    // the job thread asks the builder for the next batch, and the four let the next combinations'
    // items be handed out while the rows of the last ones are written.
    constexpr int32_t kBatchItemsPerWorker = 32;
    batchLimit_ = !rerun_ && runKind_ == RUN_STRATEGY && request_.PricesInMemory
                      ? static_cast<size_t>(std::clamp(kBatchItemsPerWorker * controller_.WorkerCount / symbolCount_,
                                                       4, kBatchMaxCombinations))
                      : 1;
    ringSlots_ = batchLimit_ + 4;
    baseRow_ = *state_.row;
    wholeTitle_ = sectorSelector_ == kSectorAllAndEach
                      ? "All Securities / All Sectors"
                      : (state_.results.front()->SectorIdent == 0 ? "All Securities"
                                                                   : state_.results.front()->SectorName);
    wholeSector_ = sectorSelector_ < 0 ? "All Securities" : state_.results.front()->SectorName;
  }

  // Takes the combinations from the builder a batch at a time and runs them in order.
  int RunCombinations() {
    const int answer = RunBatches();
    return ClosePass(answer);
  }

  int RunBatches() {
    std::vector<PreparedCombination> batch;
    for (;;) {
      // The OneClick period loop ends the search through the terminate flag.
      if (SearchTerminated(request_)) return 0;
      if (oneClickSearch()) {
        const int head = OneClickRoundHead();
        if (head == kLeaveLoop) return kGoOn;
        if (head != kGoOn) return head;
      }
      batch.clear();
      int answer = 0;
      std::string builderMessage;
      while (batch.size() < batchLimit_) {
        PreparedCombination p;
        p.Row = std::make_unique<CombinationResult>(baseRow_);
        BuilderRequest ask;
        ask.Row = p.Row.get();
        ask.Results = &state_.results;
        ask.SectorIdent = optSeries_ != 0 ? optSector_ : sectorSelector_;
        ask.SideWanted = optSeries_ != 0 ? (optRow_->ls[0] == 'S' ? 2 : 1) : sideWanted_;
        ask.OneClick = oneClick_ ? 1 : 0;
        ask.Sectors = oneClick_ ? &sectors_ : nullptr;
        ask.Setup = optSeries_ == 1 ? optStrategy_.get() : nullptr;
        ask.RunLabel = request_.Job.name;
        ask.Known = &state_.known;
        ask.RowTable = state_.rowTable.get();
        answer = rerun_ ? storedBuilder_->Next(ask) : SendBuilderRequest(ask);
        if (answer != 0) {
          builderMessage = ask.Message;
          break;
        }
        Prepare(ask, p);
        batch.push_back(std::move(p));
      }
      // Neighbours that each run as one pass go together, into the pass that the batch before
      // left open when there is one; any other combination runs once that pass has ended.
      for (size_t i = 0; i < batch.size();) {
        size_t j = i;
        while (j < batch.size() && !batch[j].PerSector) ++j;
        int result = kGoOn;
        if (j - i >= 2 || (j - i == 1 && passOpen_)) {
          result = RunTogether(batch, i, j - i);
        } else {
          result = ClosePass();
          if (result == kGoOn) result = RunAlone(batch[i]);
        }
        if (result != kGoOn) return result;
        i = std::max(j, i + 1);
      }
      // The builder has no further combination, or the run ends: the open pass ends first.
      if (answer != 0 || rerun_ || skippedInARow_ >= kTakenInARowLimit) {
        const int closed = ClosePass();
        if (closed != kGoOn) return closed;
      }
      if (rerun_ && !batch.empty()) {
        CallHook(RebuildListingsHook);
        request_.Completed = 1;
        return 0;
      }
      // A builder that has nothing left but strategies taken already: the search is complete,
      // as when its own look into the stored rows finds nothing new.
      if (skippedInARow_ >= kTakenInARowLimit) return kGoOn;
      if (answer == BUILDER_END_NOW) return 0;
      if (answer == BUILDER_NONE_LEFT && optSeries_ != 0) {
        // The series has nothing more to give: its slot is used up, the next round moves on.
        (void)PutSettingInt(&state_.runDb, optSeries_ == 1 ? SETTING_ONECLICK_SLOT1_COUNTER : SETTING_ONECLICK_SLOT2_COUNTER,
                            optSlot_, optSeries_ == 1 ? oneClick_->combopt1 : oneClick_->combopt2);
        continue;
      }
      if (answer == BUILDER_NONE_LEFT) return kGoOn;
      if (answer != 0) return Terminate(Formatted(kBuilderFailedText, builderMessage), "Terminated due to error.");
    }
  }

  // The five texts of a builder's answer.
  void Prepare(BuilderRequest& ask, PreparedCombination& p) const {
    CombinationTexts& base = p.Base;
    p.IsShort = ask.IsShort;
    CreateWorkingListbox(ask.Variables, ask.Entry, base.Entry);
    CreateWorkingListbox(ask.Variables, ask.Exit, base.Exit);
    std::string rank;
    CreateWorkingListbox(ask.Variables, ask.Rank, rank);
    std::string conditions;
    CreateWorkingListbox(ask.Variables, ask.Conditions, conditions);
    if (!rank.empty()) {
      base.RankDescending = rank[0] == '>' ? 0 : 1;
      base.Rank = rank.substr(1);
    }
    base.RankSource = rank;
    base.Conditions = conditions;
    ParseOrderTypes(conditions, base.EntryPrice, base.ExitPrice, base.EntryOrderKind, base.ExitOrderKind);
    for (int i = 0; i < 3; ++i) {
      if (indexSymbols_[i].empty()) continue;
      const std::string macro = "$index" + std::to_string(i + 1);
      for (std::string* text : {&base.Entry, &base.Exit, &base.Rank, &base.EntryPrice, &base.ExitPrice}) {
        strmacro(*text, macro, indexSymbols_[i]);
      }
    }
    // A OneClick search runs (and scores) every candidate in each sector of its setup's lists.
    p.PerSector =
        (sectorSelector_ == kSectorAllAndEach && (UsesCurrentSector(base.Entry) || UsesCurrentSector(base.Exit))) ||
        (oneClickSearch() && sectorSelector_ == kSectorListsOrRandom);
  }

  // The pass fields of one combination (or one sector pass of it).
  void FillPass(EvaluationPass& r, const CombinationTexts& texts, int32_t isShort, CombinationResult& passRow,
                CombinationWork* only) {
    CopyFixedText(passRow.entry_string, texts.Entry);
    CopyFixedText(passRow.exit_string, texts.Exit);
    passRow.str_ident = combinationIdent_;
    passRow.sym_count = 0;
    RunDateAndTime(passRow.run_date, passRow.run_time);
    passRow.StartTick = GetTickCount32();
    r.PricesInMemory = request_.PricesInMemory;
    r.FirstEntryDay = request_.FirstEntryDay;
    r.LastEntryDay = request_.LastEntryDay;
    r.EntryOrderKind = texts.EntryOrderKind;
    r.ExitOrderKind = texts.ExitOrderKind;
    r.EntryFormula = texts.Entry;
    r.ExitFormula = texts.Exit;
    r.RankFormula = texts.Rank;
    r.EntryPriceFormula = texts.EntryPrice;
    r.ExitPriceFormula = texts.ExitPrice;
    r.CurrentSector = only ? only->SectorName : wholeSector_;
    r.ResultTemplate = &passRow;
    r.DaysWithData = state_.daysWithData.data();
    r.DaysWithDataLength = static_cast<int32_t>(state_.daysWithData.size());
    r.AcceptSignalAtStart = acceptAtStart_;
    r.ExitAtDataEnd = exitAtEnd_;
    r.IsShort = isShort;
    r.RankDescending = texts.RankDescending;
    r.CombinationIdent = combinationIdent_;
    r.RunLabel = request_.Job.name;
    r.OnlyCombination = only;
    r.CloseAtDay = request_.CloseAtDay;
    r.CloseDay = request_.CloseDay;
    r.DynamicPeriod = request_.DynamicPeriod;
    r.ResultSectorIdent = request_.ResultSectorIdent;
    r.SymbolCount = symbolCount_;
    r.Settings = &RunTradeSettings;
  }

  // Sets a pass over `items` items going; FinishWorkerPass ends it. A pass over several
  // combinations (perCombination symbols each) reports the progress of each combination's
  // symbols: the bar's range is the symbols of one combination.
  void BeginPass(int32_t items, int32_t perCombination) {
    Report(PROGRESS_EVALUATION_PERIOD, runDates_);
    controller_.ReportsProgress = 1;
    controller_.PassSymbolCount = items;
    controller_.ItemsPerCombination = perCombination;
    controller_.ProgressRange = perCombination > 0 ? perCombination : items;
    controller_.SymbolsTaken = controller_.SymbolsStarted = controller_.SymbolsDone = 0;
    controller_.ReturnSum = controller_.ReturnSquareSum = 0;
    controller_.TradeCount = controller_.TradeCount2 = controller_.BarsHeldSum = 0;
    controller_.ErrorCode = 0;
    controller_.ErrorText.clear();
    StartWorkerPass(controller_);
  }
  void RunPass(int32_t items) {
    BeginPass(items, 0);
    FinishWorkerPass(controller_);
  }

  // After the pass: the row's fields, the results loop over RunDayTradeStore (which holds the
  // combination's trades), the counters and the Database Filter.
  int FinishCombination(const CombinationTexts& texts, int32_t isShort, CombinationResult& passRow,
                        CombinationWorkList& results, CombinationWork* only, const PassTradeSums& sums,
                        bool perSector) {
    SetPassRowFields(texts, isShort, passRow);
    bool accepted = false;
    if (oneClick_) {
      const int answer = ScoreCandidate(texts, isShort, passRow, results, only, accepted);
      if (answer != kGoOn) return answer;
    }
    // A OneClick combination is stored only when the setup keeps its results and, in a search,
    // when it was accepted outside a period run; the others only count as completed.
    const bool keep = !oneClick_ || (oneClick_->keepall != 0 && (rerun_ || (accepted && !periodRun_)));
    if (keep) {
      const int answer = StoreCombination(isShort, passRow, results, only, sums);
      if (answer != kGoOn) return answer;
    } else {
      ++completed_;
    }
    return CountCombination(perSector);
  }

  // The fields of the combination's row that come from its texts and the run.
  void SetPassRowFields(const CombinationTexts& texts, int32_t isShort, CombinationResult& passRow) {
    if (debug_) LogEvent(EVENT_INFO, "Debug: Combination completed.");
    std::strcpy(passRow.use_first, acceptAtStart_ ? "Y" : "N");
    std::strcpy(passRow.use_last, exitAtEnd_ ? "Y" : "N");
    passRow.run_pct = request_.Job.utilization;
    passRow.rmv_best = passRow.rmv_worst = RunTradeSettings.RemoveBestWorstTrades;
    std::string rankText;
    if (!texts.Rank.empty()) rankText = std::string(texts.RankDescending ? "<" : ">") + texts.Rank;
    CopyFixedText(passRow.rank, rankText);
    std::string orderText;
    FormatOrderTypes(orderText, texts.EntryPrice, texts.ExitPrice, texts.EntryOrderKind, texts.ExitOrderKind);
    CopyFixedText(passRow.conditions, orderText);
    // A rerun keeps the stored row's side.
    if (rerun_ && stored_.ls[0] != '\0') {
      std::memcpy(passRow.ls, stored_.ls, sizeof passRow.ls);
    } else {
      std::strcpy(passRow.ls, isShort ? "S" : "L");
    }
  }

  // A combination stored (or only counted): the counters, the progress and the Database Filter.
  int CountCombination(bool perSector) {
    if (JobStopRequested) return 0;
    ++request_.CombinationsRun;

    const int32_t counter = state_.counts.CountCombination();
    Report(PROGRESS_TOTAL, "", counter);
    // "Runs:" follows the combinations completed, one report per row written.
    Report(PROGRESS_COUNTER, "", completed_);

    if (runKind_ == RUN_AUTOSEARCH && !rerun_ && filterNoticeDone_ == 0 && completed_ > kDatabaseFilterAfter) {
      SwitchDatabaseFilterOn(filterNoticeDone_);
    }
    if (perSector && debug_) LogEvent(EVENT_INFO, "Debug: Going to Sectors_Loop");
    return kGoOn;
  }

  // Before the results loop: the trade listener sees the combination's trades, and a short
  // combination's returns are turned over.
  void BeforeResultsLoop(int32_t isShort, CombinationWorkList& results) {
    if (debug_) LogEvent(EVENT_INFO, "Debug: Enter CompleteResultsLinkList");
    {
      std::lock_guard<std::mutex> lock(HooksLock);
      if (TradeListener) TradeListener(RunDayTradeStore, results);
    }
    if (isShort) {
      for (int32_t slot = RunDayTradeStore.NextSlot(0); slot < kDaySlotCount; slot = RunDayTradeStore.NextSlot(slot + 1)) {
        DaySlot* day = RunDayTradeStore.Slot(slot);
        if (!day) continue;
        for (auto& trade : day->trades) trade->TradeReturn = -trade->TradeReturn;
      }
    }
  }

  ResultsLoopArgs ResultsArgs(int32_t isShort, CombinationWork* only, const PassTradeSums& sums) {
    ResultsLoopArgs args;
    args.only = only;
    args.firstDay = start_;
    args.lastDay = end_;
    args.updateIdent = 0;
    args.isShort = isShort;
    args.sums = sums;
    args.rowCount = &rowCount_;
    args.idents = &state_.idents;
    args.deferCompletedCount = 1;
    args.rowTable = state_.rowTable.get();
    args.known = &state_.known;
    args.showZRatio = showZRatio_;
    args.debug = debug_;
    return args;
  }

  static int RowsNotStored() {
    if (!JobFailed) FailJob("Unable to store the results of the combination.");
    return 1;
  }

  // The results loop over the combination's trades: its rows written.
  int StoreCombination(int32_t isShort, CombinationResult& passRow, CombinationWorkList& results,
                       CombinationWork* only, const PassTradeSums& sums) {
    BeforeResultsLoop(isShort, results);
    const int written = CompleteResultsLinkList(results, passRow, filters_, completed_, ResultsArgs(isShort, only, sums));
    if (debug_) LogEvent(EVENT_INFO, "Debug: Exit CompleteResultsLinkList");
    if (written != 0) return RowsNotStored();
    // A OneClick rerun over its setup's dates keeps the score it was given there.
    if (rerun_ && request_.DatesSet && WriteStoredGrade(request_.RerunIdent, request_.Score) != 0) {
      return Fail("Unable to store the score of the combination.");
    }
    return kGoOn;
  }

  // One combination, one pass per sector pass of it.
  int RunAlone(PreparedCombination& p) {
    bool ran = false;
    CombinationResult& passRow = *p.Row;
    CombinationTexts texts = p.Base;
    std::string sectorTitle;
    if (!p.PerSector) {
      ApplySector(texts, wholeSector_);
      Report(PROGRESS_ENTRY_TEXT, texts.Entry);
      Report(PROGRESS_EXIT_TEXT, texts.Exit);
      Report(PROGRESS_DETAIL2, wholeTitle_);
    }
    const int32_t sectorTotal = static_cast<int32_t>(state_.results.size());
    for (int32_t sectorNumber = 0; sectorNumber < (p.PerSector ? sectorTotal : 1); ++sectorNumber) {
      // An optimisation series searches its own sector only, when the run has that sector.
      if (p.PerSector && optSeries_ != 0 && optSectorListed_ &&
          state_.results[static_cast<size_t>(sectorNumber)]->SectorIdent != optSector_) {
        continue;
      }
      CombinationWork* only = nullptr;
      // Each combination (and each sector pass of it) starts from clean totals and store (whose
      // records the pass reuses).
      ResetCombinationWork(state_.results);
      RunDayTradeStore.Clear();
      std::fill(state_.daysWithData.begin(), state_.daysWithData.end(), '0');
      controller_.Symbols.clear();
      if (p.PerSector) {
        only = state_.results[static_cast<size_t>(sectorNumber)].get();
        texts = p.Base;
        ApplySector(texts, only->SectorName);
        sectorTitle = sectorSelector_ == kSectorListsOrRandom
                          ? only->SectorName
                          : Formatted("%d of ", sectorNumber + 1) + Formatted("%d ", sectorTotal) + only->SectorName;
        Report(PROGRESS_DETAIL2, sectorTitle);
        Report(PROGRESS_ENTRY_TEXT, texts.Entry);
        Report(PROGRESS_EXIT_TEXT, texts.Exit);
        if (RunPausedOrStopped()) return 0;
        SectorCursor cursor;
        cursor.Current = only;
        if (only->SectorIdent != 0) {
          cursor.Order.assign(only->htSymbols.begin(), only->htSymbols.end());
          std::sort(cursor.Order.begin(), cursor.Order.end());
        }
        while (NextCursorSymbol(cursor, state_.table) == 0) controller_.Symbols.push_back(cursor.CurrentSymbol);
      } else {
        for (SymbolWork& s : state_.symbols) controller_.Symbols.push_back(&s);
      }
      // A strategy this search has accepted already (or found failing) is not taken again.
      const std::string key = oneClickSearch() ? CandidateKey(texts, p.IsShort, only) : std::string();
      if (oneClickSearch() && taken_.contains(key)) continue;
      ran = true;
      FillPass(run_, texts, p.IsShort, passRow, only);
      run_.Combinations = &state_.results;
      run_.Store = &RunDayTradeStore;
      run_.Totals = nullptr;
      run_.Filing = &filing_;
      filing_.Start(0, static_cast<int32_t>(controller_.Symbols.size()));
      controller_.EvaluateSymbol = [this](RunWorker& w, SymbolWork& s, std::string& e) {
        return EvaluateRunSymbol(w, s, e, run_);
      };
      RunPass(static_cast<int32_t>(controller_.Symbols.size()));
      if (controller_.ErrorCode == -1) {
        if (!oneClickSearch() || !controller_.ErrorInFormulas) return Fail(controller_.ErrorText);
        // One candidate that cannot be evaluated does not end a OneClick search.
        std::vector<char> text(controller_.ErrorText.size() + texts.Entry.size() + texts.Exit.size() +
                               setupName_.size() + std::strlen(kOneClickCandidateFailedText));
        std::snprintf(text.data(), text.size(), kOneClickCandidateFailedText, setupName_.c_str(),
                      controller_.ErrorText.c_str(), texts.Entry.c_str(), texts.Exit.c_str());
        LogEvent(EVENT_INFO | EVENT_ERROR, text.data());
        taken_.insert(key);
        continue;
      }
      if (JobStopRequested) return 0;
      const PassTradeSums sums{controller_.ReturnSum, controller_.ReturnSquareSum, controller_.TradeCount};
      const int answer = FinishCombination(texts, p.IsShort, passRow, state_.results, only, sums, p.PerSector);
      if (answer != kGoOn) return answer;
    }
    skippedInARow_ = ran ? 0 : skippedInARow_ + 1;
    return kGoOn;
  }

  // A OneClick candidate as this search tells strategies apart: its side, the sector of its pass
  // and its formulas without comments and blanks that change nothing (FormulaKey), letter case
  // folded: the same strategy built twice with other rule comments is one strategy.
  std::string CandidateKey(const CombinationTexts& texts, int32_t isShort, const CombinationWork* only) const {
    std::string key = std::string(isShort ? "S" : "L");
    key += '\t';
    key += only ? only->SectorName : wholeSector_;
    for (const std::string* formula : {&texts.Entry, &texts.Exit, &texts.Rank, &texts.EntryPrice, &texts.ExitPrice}) {
      key += '\t';
      key += FormulaKey(*formula);
    }
    key += '\t' + std::to_string(texts.RankDescending) + ',' + std::to_string(texts.EntryOrderKind) + ',' +
           std::to_string(texts.ExitOrderKind);
    return ToLowerAscii(key);
  }

  // A combination's rows handed to the row writer, and what counting them takes afterwards.
  struct PendingRows {
    PreparedRows rows;
    ResultsLoopArgs args;
    std::unique_ptr<CombinationResult> row;  // the combination's row, kept until it is counted
    CombinationResult* passRow = nullptr;
    int written = kNotWritten;  // set by the write: 0 written, 1 failed
  };
  static constexpr int kNotWritten = -1;  // skipped: a write before failed or the job stops

  // Writes the rows on the row writer's thread (taken with the first), after the rows handed over
  // before, or writes them here: with one worker, whose evaluation is slower than the writing
  // anyway and which is meant to keep the run to one processor, or when this thread holds the
  // database lock, which the writer would wait for. The writes after a failed one, one that
  // took the Results Database past its row limit, or a stop of the job are skipped.
  void WriteRows(PendingRows& pending) {
    auto write = [&pending] {
      if (JobStopRequested) return false;
      pending.written = WriteResultRows(pending.rows, *pending.passRow, pending.args);
      return pending.written == 0 && !pending.rows.rowLimitPassed;
    };
    if (controller_.WorkerCount < 2 || DatabaseLockHeldByThisThread()) {
      rowWriter_.RunHere(write);
      return;
    }
    rowWriter_.Post(write);
  }

  // Counts, in order, the combinations whose rows the writer has done with (waiting for every
  // one handed over when `wait`): kGoOn, or the run's answer when a write failed or the run is
  // to stop.
  int CountWrittenRows(bool wait, size_t atMost = SIZE_MAX) {
    for (size_t n = 0; n < atMost && !pendingRows_.empty(); ++n) {
      if (rowWriter_.Done() <= firstWrite_) {
        if (!wait) return kGoOn;
        rowWriter_.WaitForDone(firstWrite_ + 1);
      }
      // The writer is done with it: taken out of the list, it goes when counted.
      PendingRows rows = std::move(pendingRows_.front());
      pendingRows_.pop_front();
      ++firstWrite_;
      if (debug_) LogEvent(EVENT_INFO, "Debug: Exit CompleteResultsLinkList");
      if (rows.written == kNotWritten) return 0;
      if (rows.written != 0) {
        ReportRowLimitPassed(rows.rows);
        return RowsNotStored();
      }
      CountCompletedRows(rows.rows, *rows.passRow, completed_, rows.args);
      if (const int answer = CountCombination(false); answer != kGoOn) return answer;
    }
    return kGoOn;
  }

  // Combinations that each run as one pass over every symbol run together in one pass of the
  // workers, which stays open from batch to batch: each combination's items are handed to the
  // workers as soon as a slot is free, and its rows to the row writer as soon as its items are
  // evaluated, in combination order. So the workers never wait for the slowest of them, nor for
  // the rows or the builder's next batch. After a failed pass (or prices that cannot be loaded)
  // the combinations whose rows were not handed over run again one at a time, so that the rows
  // before the failing one are written and the run fails where and as the one-at-a-time run fails.
  int RunTogether(std::vector<PreparedCombination>& batch, size_t first, size_t count) {
    // The item positions of a pass go on from combination to combination: a long run starts a
    // new pass now and then rather than keep a list of every item it has evaluated.
    if (passOpen_ && (passAppended_ + count) * static_cast<size_t>(symbolCount_) > kPassItemsLimit) {
      const int answer = ClosePass();
      if (answer != kGoOn) return answer;
    }
    if (!passOpen_) {
      // Prices not read yet are read by the workers of a first combination run alone, side by
      // side, rather than one symbol after the other before the pass.
      if (count > 1 && symbolCount_ >= controller_.WorkerCount &&
          std::any_of(state_.symbols.begin(), state_.symbols.end(),
                      [](const SymbolWork& s) { return !s.HeldPrices; })) {
        const int answer = RunAlone(batch[first]);
        if (answer != kGoOn) return answer;
        ++first;
        --count;
      }
      bool loaded = true;
      for (SymbolWork& s : state_.symbols) loaded = loaded && LoadHeldPrices(run_, s) == 0;
      if (!loaded) return RunEachAlone(batch, first, count);
      OpenPass();
    }
    for (size_t k = 0; k < count; ++k) {
      // A slot is free once the rows of the combination that had it are written: the oldest
      // combination's rows go to the writer when its items are done, else the oldest rows
      // handed over are waited for, else the oldest combination's items.
      while (inPass_.size() + pendingRows_.size() >= ringSlots_) {
        Oldest outcome = Oldest::Running;
        int answer = inPass_.empty() ? kGoOn : WriteOldest(false, outcome);
        if (answer == kGoOn && outcome == Oldest::Running) {
          answer = pendingRows_.empty() ? WriteOldest(true, outcome) : CountWrittenRows(true, 1);
        }
        if (answer != kGoOn) return ClosePass(answer);
        if (outcome == Oldest::Stalled) {
          const int closed = ClosePass();
          return closed != kGoOn ? closed : RunEachAlone(batch, first + k, count - k);
        }
      }
      HandToPass(batch[first + k]);
    }
    // The rows of the combinations done meanwhile, while the workers go on with the others.
    while (!inPass_.empty()) {
      Oldest outcome = Oldest::Running;
      const int answer = WriteOldest(false, outcome);
      if (answer != kGoOn) return ClosePass(answer);
      if (outcome == Oldest::Stalled) return ClosePass();
      if (outcome == Oldest::Running) break;
    }
    const int answer = CountWrittenRows(false);
    return answer != kGoOn ? ClosePass(answer) : kGoOn;
  }

  int RunEachAlone(std::vector<PreparedCombination>& batch, size_t first, size_t count) {
    for (size_t k = first; k < first + count; ++k) {
      const int answer = RunAlone(batch[k]);
      if (answer != kGoOn) return answer;
    }
    return kGoOn;
  }

  // Starts the open pass, with no items yet. Combination n of the pass has the items
  // n * symbolCount_ .. and the slot n % ringSlots_.
  void OpenPass() {
    while (slots_.size() < ringSlots_) slots_.push_back(TakeBatchSlot());
    std::fill(state_.daysWithData.begin(), state_.daysWithData.end(), '0');
    controller_.Symbols.clear();
    controller_.EvaluateSymbol = [this](RunWorker& w, SymbolWork& s, std::string& e) {
      return EvaluateRunSymbol(w, s, e, slots_[static_cast<size_t>(w.Item / symbolCount_) % ringSlots_]->Run);
    };
    controller_.KeepPassOpen = true;
    BeginPass(0, symbolCount_);
    controller_.KeepPassOpen = false;
    passOpen_ = true;
    passAppended_ = 0;
    firstWrite_ = rowWriter_.Posted();
  }

  // Sets up the next free slot for the combination and hands its items to the workers.
  void HandToPass(PreparedCombination& p) {
    const size_t seq = passAppended_;
    BatchSlot& slot = *slots_[seq % ringSlots_];
    slot.Texts = p.Base;
    ApplySector(slot.Texts, wholeSector_);
    CopyCombinationWorkItems(state_.results, slot.Results);
    // The slot's trades (of the combination it had before) are set aside and freed once the
    // workers have the new items, not while they wait for them.
    slot.Retired.Swap(slot.Store);
    slot.Store.Clear();
    slot.Totals = PassTotals{};
    slot.Run = run_;
    FillPass(slot.Run, slot.Texts, p.IsShort, *p.Row, nullptr);
    slot.Run.Combinations = &slot.Results;
    slot.Run.Store = &slot.Store;
    slot.Run.Totals = &slot.Totals;
    slot.Run.Filing = &slot.Filing;
    slot.Run.Serial = ++passSerial_;
    slot.Filing.Start(static_cast<int32_t>(seq) * symbolCount_, symbolCount_);
    passItems_.clear();
    for (SymbolWork& s : state_.symbols) passItems_.push_back(&s);
    AddPassItems(controller_, passItems_);
    slot.Retired.Clear();
    inPass_.push_back(std::move(p));
    ++passAppended_;
  }

  // The open pass's oldest combination whose rows are not handed over: evaluated and its rows
  // handed to the writer (Written), its items not all evaluated and `wait` false (Running), or
  // the pass failed or the job stops (Stalled).
  enum class Oldest { Written, Running, Stalled };

  // Hands the rows of the pass's oldest combination to the row writer once its items are
  // evaluated (waiting for them when `wait`), and counts the rows the writer is done with.
  int WriteOldest(bool wait, Oldest& outcome) {
    const size_t seq = passAppended_ - inPass_.size();
    const int32_t firstItem = static_cast<int32_t>(seq) * symbolCount_;
    if (!wait && !PassItemsFinished(controller_, firstItem, symbolCount_)) {
      outcome = Oldest::Running;
      return kGoOn;
    }
    // Each wait is a sleep of this thread and a wake-up by a worker, which cost tens of
    // microseconds of processor time on a virtual machine: rather than once per combination of a
    // few symbols, this thread waits for the items of the oldest few combinations at once (half of
    // those in the pass shared among the workers, at most kWaitItemsPerWorker items for each
    // worker, so that the rows of long combinations are not held back), and the workers go on
    // with the rest meanwhile. What that wait gives does not matter: the wait for the oldest
    // combination below tells.
    if (wait) {
      const size_t workers = static_cast<size_t>(std::max(controller_.WorkerCount, 1));
      const size_t items = static_cast<size_t>(std::max(symbolCount_, 1));
      const size_t few =
          std::max<size_t>(1, std::min(inPass_.size() / (2 * workers), kWaitItemsPerWorker * workers / items));
      (void)WaitForPassItems(controller_, firstItem, static_cast<int32_t>(few) * symbolCount_);
    }
    // Its items are done: its slot is no longer touched by any worker.
    if (!WaitForPassItems(controller_, firstItem, symbolCount_) || JobStopRequested) {
      outcome = Oldest::Stalled;
      return kGoOn;
    }
    PreparedCombination p = std::move(inPass_.front());
    inPass_.pop_front();
    BatchSlot& slot = *slots_[seq % ringSlots_];
    Report(PROGRESS_ENTRY_TEXT, slot.Texts.Entry);
    Report(PROGRESS_EXIT_TEXT, slot.Texts.Exit);
    Report(PROGRESS_DETAIL2, wholeTitle_);
    // The store's previous trades go to the slot and are freed when the slot is taken again:
    // not one combination at a time, each time the workers are allocating theirs.
    RunDayTradeStore.Swap(slot.Store);
    const PassTradeSums sums{slot.Totals.ReturnSum, slot.Totals.ReturnSquareSum, slot.Totals.TradeCount};
    SetPassRowFields(slot.Texts, p.IsShort, *p.Row);
    BeforeResultsLoop(p.IsShort, slot.Results);
    PendingRows& next = pendingRows_.emplace_back();
    next.args = ResultsArgs(p.IsShort, nullptr, sums);
    next.row = std::move(p.Row);
    next.passRow = next.row.get();
    PrepareResultRows(slot.Results, *next.passRow, filters_, next.args, next.rows);
    WriteRows(next);
    outcome = Oldest::Written;
    return CountWrittenRows(false);
  }

  // Ends the open pass: the rows of every combination handed to it are written, in order, and
  // counted, unless the run ends with `answer` (kGoOn: it goes on) or a write fails; then the
  // workers stop. The combinations of a failed pass whose rows were not handed over run again
  // one at a time. kGoOn, or the run's answer.
  int ClosePass(int answer = kGoOn) {
    if (!passOpen_) return answer;
    Oldest outcome = Oldest::Written;
    while (answer == kGoOn && !inPass_.empty() && outcome == Oldest::Written) answer = WriteOldest(true, outcome);
    // Every write handed over is done (the rest skipped once the run ends) and the rows written
    // are counted, or their failure ends the run, before the pass ends.
    if (answer != kGoOn || JobStopRequested) rowWriter_.SkipRest();
    rowWriter_.WaitForDone(rowWriter_.Posted());
    if (answer == kGoOn) answer = CountWrittenRows(true);
    // The pass ends before anything it may touch is left behind.
    if (answer != kGoOn || JobStopRequested) AbortWorkerPass(controller_);
    FinishWorkerPass(controller_);
    passOpen_ = false;
    pendingRows_.clear();
    std::deque<PreparedCombination> left;
    left.swap(inPass_);
    if (answer != kGoOn) return answer;
    if (JobStopRequested) return 0;
    for (PreparedCombination& p : left) {
      answer = RunAlone(p);
      if (answer != kGoOn) return answer;
    }
    return kGoOn;
  }

  // An open pass's list of items stays below this many (a few megabytes).
  static constexpr size_t kPassItemsLimit = size_t{1} << 20;
  // The job thread waits for at most this many items per worker at once (WriteOldest).
  static constexpr size_t kWaitItemsPerWorker = 16;

  SearchRequest& request_;
  std::string indexSymbols_[3];
  // Declared before everything below: see the class comment.
  SearchState state_;
  EvaluationPass& run_;
  RunController& controller_;
  int32_t& completed_;  // the setup's completed count, raised by the results loop
  const bool rerun_;
  int32_t rowCount_ = -1;
  DayNumber start_ = 0, end_ = 0, loadStart_ = 0;
  CombinationFilters filters_;
  int32_t runKind_ = 0;
  int32_t setupIdent_ = 0;
  int32_t combinationIdent_ = 0;
  int32_t acceptAtStart_ = 0, exitAtEnd_ = 0;
  CombinationResult stored_{};
  int32_t sectorSelector_ = 0;
  std::unique_ptr<StoredRowBuilder> storedBuilder_;
  std::string runDates_;
  int32_t symbolCount_ = 0;
  int32_t filterNoticeDone_ = 0;
  int32_t sideWanted_ = 0;
  bool debug_ = false;
  bool showZRatio_ = false;
  size_t batchLimit_ = 1;
  CombinationResult baseRow_{};
  std::string wholeTitle_;
  std::string wholeSector_;
  std::vector<std::unique_ptr<BatchSlot>> slots_;
  // The open pass over the combinations that run together (RunTogether).
  size_t ringSlots_ = 1;     // slots of the pass: a batch's worth and four
  bool passOpen_ = false;
  size_t passAppended_ = 0;  // combinations handed to the pass
  std::deque<PreparedCombination> inPass_;  // handed to it, rows not handed over, oldest first
  std::deque<PendingRows> pendingRows_;     // rows handed to the writer, not counted yet
  uint64_t firstWrite_ = 0;  // the writer's count of writes handed over before pendingRows_'s first
  uint64_t passSerial_ = 0;
  std::vector<SymbolWork*> passItems_;
  // Writes a batch's rows beside the job thread; it outlives the run (RunSearch holds it).
  RowWriter& rowWriter_;
  PassFiling filing_;  // the trades of a combination's pass run alone
  // A OneClick run: its setup, hooks and field lists (0 the candidates', 1 the system's).
  std::unique_ptr<OneClickSetup> oneClick_;
  OneClickSearchHooks hooks_;
  OneClickFieldList fields_[2];
  std::string setupName_;
  bool periodRun_ = false;
  bool showGradeProgress_ = false;
  std::vector<BuilderSectorEntry> sectors_;
  // The strategies this OneClick search has accepted or found failing (CandidateKey): one
  // search is one period of a Dynamic System, whose system takes no strategy twice although the
  // period stores no result rows the builder could find them by.
  std::unordered_set<std::string> taken_;
  int32_t skippedInARow_ = 0;  // candidates in a row that were all taken already
  // The optimisation series running (0 none, 1 or 2), its slot, candidate row, sector and, in
  // series 1, the strategy it optimises.
  int32_t optSeries_ = 0;
  int32_t optSlot_ = 0;
  std::unique_ptr<OneClickResult> optRow_;
  int32_t optSector_ = 0;
  bool optSectorListed_ = false;
  std::unique_ptr<StrategySetup> optStrategy_;
};

}  // namespace

static_assert(SETTING_POSITION_SIDE == SETTING_POSITION_TYPES);

int32_t BuilderSideOfPositionTypes(int32_t positionTypes) {
  switch (positionTypes) {
    case POSITION_TYPES_LONG: return 1;
    case POSITION_TYPES_SHORT: return 2;
    default: return 0;
  }
}

bool RunPausedOrStopped() {
  if (ProcessorPaused) {
    Report(PROGRESS_STATUS_LINE, "Paused.");
    const int stop = WaitWhileProcessorPaused();
    Report(PROGRESS_STATUS_LINE, "Processing.");
    if (stop) {
      Report(PROGRESS_STATUS_LINE, "Stopping...");
      return true;
    }
  }
  if (JobStopRequested) {
    Report(PROGRESS_STATUS_LINE, "Stopping...");
    return true;
  }
  return false;
}

void RunDateAndTime(int32_t& day, int32_t& seconds) {
  const auto now = std::chrono::system_clock::now();
  const int64_t secs = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  const int64_t days = secs / 86400;
  seconds = static_cast<int32_t>(secs - days * 86400);
  day = DateIntToDayNumber(19700101) + static_cast<int32_t>(days);
}

int CheckRunDates(DayNumber& start, DayNumber& end, bool oneClick) {
  if (start == 0) {
    const DateInt date = ReadDateSetting(&ResultsDb, SETTING_EVALUATION_START, nullptr);
    start = date ? DateIntToDayNumber(date) : 0;
  }
  if (end == 0) {
    const DateInt date = ReadDateSetting(&ResultsDb, SETTING_EVALUATION_END, nullptr);
    end = date ? DateIntToDayNumber(date) : 0;
  }
  if (start <= 0 || end <= 0) return Fail(kNoRunDatesText);
  const DateInt first = FirstPriceDateAll.load();
  const DateInt last = LastPriceDateAll.load();
  if (first == 0 || last == 0) return Fail(kNoRunDatesText);
  if (start < DateIntToDayNumber(first)) return Fail(oneClick ? kStartBeforePricesOneClickText : kStartBeforePricesText);
  if (end > DateIntToDayNumber(last)) return Fail(oneClick ? kEndAfterPricesOneClickText : kEndAfterPricesText);
  LimitToThirtyYears(start, end);
  if (start > end) return Fail(kRunDatesInvalidText);
  if (end - start + 1 > kDaySlotCount) return Fail(kRunRangeTooLongText);
  return 0;
}

int StartRunWorkers(RunController& controller, EvaluationPass& run, int32_t& rowCount) {
  // Trades measured on no money all return 0: such a run would only write rows of zeros.
  std::string settingsError;
  if (CheckRunTradeSettings(RunTradeSettings, settingsError) != 0) return Fail(settingsError);
  controller.RequestedWorkers = std::max(1, GetSettingInt(&SystemDb, SETTING_EVALUATION_THREADS, 0));
  controller.IdlePriority = 1;
  LoadEvaluationPassSettings(run);
  AttachSymbolEvaluation(controller, run);
  if (CreateRunWorkers(controller) != 0) return Fail(controller.ErrorText);
  LockedLocalHandle local(&ResultsDb);
  rowCount = static_cast<int32_t>(CountRecords(local.get(), TABLE_ITR));
  return 0;
}

void RebuildResultListings() { CallHook(RebuildListingsHook); }

void SetSearchRunWindowHooks(std::function<void()> databaseFilterNotice, std::function<void()> rebuildListings) {
  std::lock_guard<std::mutex> lock(HooksLock);
  FilterNoticeHook = std::move(databaseFilterNotice);
  RebuildListingsHook = std::move(rebuildListings);
}

void SwitchDatabaseFilterOn(int32_t& filterNoticeDone) {
  const bool alreadyOn = GetSettingInt(&ResultsDb, SETTING_FILTERS_ENABLED, 0) != 0 ||
                         GetSettingInt(&SystemDb, SETTING_FILTERS_ENABLED, 0) != 0;
  if (!alreadyOn) {
    for (TableHandle* db : {&ResultsDb, &SystemDb}) {
      // Best effort: a setting that cannot be stored reads back as before.
      (void)PutSettingInt(db, SETTING_FILTERS_ENABLED, 0, 1);
      (void)PutSettingInt(db, SETTING_FILTERS_ON_SECTORS, 0, 1);
    }
    // Best effort: a setting that cannot be stored reads back as before.
    (void)PutSettingInt(&ResultsDb, SETTING_FILTER_LINE_ENABLED, 0, 1);
    (void)PutSettingInt(&ResultsDb, SETTING_FILTER_LINE_FIELD, 0, 22);
    (void)PutSettingInt(&ResultsDb, SETTING_FILTER_LINE_COMPARISON, 0, 0);
    (void)PutSettingString(&ResultsDb, SETTING_FILTER_LINE_VALUE, 0, "5.00");
    CallHook(FilterNoticeHook);
  }
  // Best effort: a setting that cannot be stored reads back as before.
  (void)PutSettingInt(&SystemDb, SETTING_FILTER_NOTICE_DONE, 0, 1);
  filterNoticeDone = 1;
}

void SetSearchRunTradeListener(SearchRunTradeListener listener) {
  std::lock_guard<std::mutex> lock(HooksLock);
  TradeListener = std::move(listener);
}

SearchRequest SearchRequestFromJob(const StrategyJobRequest& job) {
  SearchRequest request;
  request.Job = job;
  // The last field of a run says "from RAM" (1); a larger value names the row to run again.
  request.PricesInMemory = job.lastField == 1 ? 1 : 0;
  request.RerunIdent = job.lastField > 1 ? job.lastField : 0;
  return request;
}

int LoadOneClickRunDates(SearchRequest& request) {
  if (!IsOneClickIdent(request.Job.setupIdent)) return 1;
  auto setup = std::make_unique<OneClickSetup>();
  std::memset(static_cast<void*>(setup.get()), 0, sizeof *setup);
  setup->ident = request.Job.setupIdent - kOneClickIdentBase;
  {
    LockedLocalHandle local(&SystemDb);
    std::string ignored;
    if (!local.Has(TABLE_OCS) || cbchain(nullptr, local.get(), setup.get(), nullptr, kOcsIdentTag, &ignored) != 0) {
      return 1;
    }
  }
  request.StartDay = setup->begdate;
  request.EndDay = setup->enddate;
  request.DatesSet = 1;
  return 0;
}

int RunSearch(SearchRequest& request) {
  // The run reads many settings of the three databases from its start to its end (its dates,
  // filters, counters and idents): each read seeks in the cfg table held open for the run.
  const HeldSettingsTables settings({&ResultsDb, &SystemDb, &SecuritiesDb});
  request.Completed = 0;
  request.CombinationsRun = 0;
  RunTradeSettings = CurrentTradeSettings;
  std::string indexSymbols[3];
  for (int i = 0; i < 3; ++i) GetIndexSymbol(i + 1, &indexSymbols[i]);
  // A run stopped before it starts holds nothing and writes nothing.
  if (JobStopRequested || SearchTerminated(request)) {
    if (request.Completion && !request.NoCompletion) request.Completion->Set();
    return 0;
  }
  // The rerun of a OneClick combination runs over its setup's evaluation period.
  if (request.RerunIdent != 0) (void)LoadOneClickRunDates(request);
  // On the heap: the run holds two full result rows besides its state.
  // Declared before the run, so that it ends after the run's state.
  RowWriter rowWriter;
  auto run = std::make_unique<SearchRun>(request, indexSymbols, rowWriter);
  return run->Run();
}

}  // namespace mv
