/*
 * Counts, for every day of a fixed range, how many members of a group (all securities, a sector or
 * an exchange) meet a condition, and stores the counts as a pair: a cdn row plus a file of
 * little-endian date and count records. Generation is shared by MemberEvaluator threads, which
 * claim member indexes from it and keep their own day counts until GenerateNumSymbols sums them
 * and StorePair writes them. A run reports either to the Processor's progress lines or, through
 * the dialog hook, from a worker thread whose CountsJob the dialog functions poll and cancel.
 * LoadConditionCounts finds or generates a pair and reads its file.
 */
#include "formula/NumSymbols.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_set>

#include "core/AppState.h"
#include "core/DataFolder.h"
#include "core/DataTableHooks.h"
#include "core/Files.h"
#include "core/Fundamentals.h"
#include "core/JobControl.h"
#include "core/LookupCache.h"
#include "core/Sleep.h"
#include "core/StartThread.h"
#include "core/Strings.h"
#include "core/TrackedAlloc.h"
#include "db/CacheLoaders.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/SecuritiesRecords.h"
#include "db/Settings.h"
#include "db/TableOpen.h"
#include "db/TableRows.h"
#include "formula/Compile.h"
#include "formula/EvalContext.h"
#include "formula/Evaluate.h"
#include "prices/LittleEndian.h"
#include "prices/PriceFileIo.h"
#include "prices/SectorData.h"
#include "prices/SectorIndexes.h"

namespace mv {

// The thread count used when a job names none; 0 or less falls back to one thread per hardware
// thread.
std::atomic<int32_t> NumSymbolsWorkers{0};

namespace {

// Atomic so that installing the hook and reading it may happen on different threads.
std::atomic<NumSymbolsDialogHook> DialogHook{nullptr};

// Field numbers of the sym columns read here.
constexpr int kSymIdent = 0;
constexpr int kSymSymbol = 1;
constexpr int kSymExchange = 5;
constexpr int kSymExclude = 9;

// Lengths the sector and condition texts are cut to for the cdn row and the dialog's job.
constexpr int32_t kSectorTextMax = 50;
constexpr int32_t kConditionTextMax = 4096;

// How many cdn rows, per unit of the NumSymbols limit, the database may hold.
constexpr int64_t kRowsPerLimitUnit = 1000;

// Cuts by bytes; a text no longer than `bytes` is returned unchanged.
std::string Cut(const std::string& text, size_t bytes) {
  std::string out = text;
  if (out.size() > bytes) out.resize(bytes);
  return out;
}

// ---- The members of a group ----

struct Member {
  int32_t ident = 0;
  std::string symbol;
  int32_t exchange = 0;
};

// The rows of sym, in table order, that `take` accepts.
template <class Take>
void ListSymbolRows(std::vector<Member>& members, Take take) {
  // The database lock is held for the whole scan, only the listed fields are read into `row`, and
  // the callback returns true so the scan goes on to the end.
  DatabaseLockGuard lock;
  SecurityRecord row{};
  const int fields[] = {kSymIdent, kSymSymbol, kSymExchange, kSymExclude, -1};
  ForEachTableRow(&SecuritiesDb, TABLE_SYM, &row, [&] {
    if (take(row)) members.push_back({row.ident, row.symbol, row.exchange});
    return true;
  }, fields);
}

// True when the exclude flag is empty or only blanks; any other character excludes the symbol.
bool ExcludeBlank(const SecurityRecord& row) {
  std::string_view flag(row.exclude);
  return flag.find_first_not_of(' ') == std::string_view::npos;
}

// The group's symbols: "All Securities", a sector (its listed members that are not excluded)
// or an exchange (its symbols that are not excluded). False with the text for an unknown name.
bool CollectMembers(const std::string& group, std::vector<Member>& members, std::string& errorText) {
  members.clear();
  // "All Securities" is tested first, then the sector names, then the exchanges, so a sector whose
  // name matches an exchange wins over it.
  if (EqualsNoCase(group, "All Securities")) {
    ListSymbolRows(members, ExcludeBlank);
    return true;
  }
  std::shared_ptr<SectorDataSource> source = GetSectorDataSource();
  SectorGroupRow sector;
  if (source && source->FindSector(group, sector)) {
    LinkList list;
    // Each block of the member list begins with a member's ident; memcpy reads it without relying
    // on the block's alignment.
    ListSectorMembers(list, sector.ident);
    std::unordered_set<int32_t> listed;
    for (void* block = LinkListFirst(list); block; block = LinkListNext(list)) {
      int32_t ident;
      std::memcpy(&ident, block, sizeof ident);
      listed.insert(ident);
    }
    ListSymbolRows(members, [&](const SecurityRecord& row) {
      // Sector members are dropped only when their flag is exactly "Y", unlike the blank test used
      // for the other two groups.
      return listed.count(row.ident) && std::string_view(row.exclude) != "Y";
    });
    return true;
  }
  // 0 means no exchange of that name.
  const int32_t exchange = FindExchangeIdent(group);
  if (exchange != 0) {
    ListSymbolRows(members, [&](const SecurityRecord& row) { return row.exchange == exchange && ExcludeBlank(row); });
    return true;
  }
  errorText = "Sector definitions not found for: " + group;
  return false;
}

// ---- Evaluating the members ----

// What the threads of one generation share.
struct Generation {
  const std::vector<Member>* members = nullptr;
  std::string condition;
  CountsJob* job = nullptr;  // null without the dialog
  // The index of the next member to claim; the threads take indexes from it with fetch_add.
  std::atomic<size_t> next{0};
  // Members finished, including those skipped for having no bars; it feeds the progress reports.
  std::atomic<int32_t> done{0};
  std::atomic<bool> stopped{false};   // a stop or a cancel: nothing is written
  std::atomic<bool> failed{false};    // the condition did not compile
  std::mutex failureLock;
  // The index of the failing member whose text is kept; the maximum means no failure yet.
  size_t failureMember = std::numeric_limits<size_t>::max();
  std::string failureText;
  DayNumber firstDay = 0;
  int32_t days = 0;

  bool Cancelled() const { return job && job->cancelled.load(); }
  // Waits while the Processor is paused (without the dialog only); true when the generation is
  // to end: a stop of the running job, a cancel in the dialog, or a failure elsewhere.
  bool ShouldEnd() {
    // Only Processor runs wait out a pause: opening the dialog sets ProcessorPaused itself, so a
    // job-driven run waiting here would not go on until the dialog closed.
    if (!job) {
      while (ProcessorPaused.load() && !JobStopRequested.load()) SleepMs(250);
    }
    if (JobStopRequested.load() || Cancelled()) stopped = true;
    return stopped.load() || failed.load();
  }
  void Fail(size_t member, const std::string& text) {
    std::lock_guard<std::mutex> hold(failureLock);
    // Of several failures, the one at the lowest member index reported so far keeps its text.
    if (member < failureMember) {
      failureMember = member;
      failureText = text;
    }
    failed = true;
  }
};

// One evaluating thread: its own context, price buffer, fundamentals and day counts.
class MemberEvaluator {
 public:
  // One zero count per day of the range.
  explicit MemberEvaluator(Generation& g) : g_(g), counts_(static_cast<size_t>(g.days), 0) {}
  ~MemberEvaluator() {
    FreeHashTableOfLists(fundamentals_);
    FreeEvalContext(context_);
  }
  MemberEvaluator(const MemberEvaluator&) = delete;
  MemberEvaluator& operator=(const MemberEvaluator&) = delete;

  void Run() {
    context_ = CreateEvalContext();
    // Without a context this thread fails the whole generation, charged to member 0.
    if (!context_) {
      g_.Fail(0, "Expression overflow.");
      return;
    }
    context_->symbol = &symbol_;
    bars_.resize(kDefaultBufferBars);
    const std::vector<Member>& members = *g_.members;
    // fetch_add hands each index to exactly one thread, and each thread stops once the counter
    // passes the last member.
    for (size_t k = g_.next.fetch_add(1); k < members.size(); k = g_.next.fetch_add(1)) {
      // Checked before each member, so a stop, a cancel or another thread's failure ends this
      // thread between members.
      if (g_.ShouldEnd()) return;
      if (!Evaluate(k, members[k])) return;
      g_.done.fetch_add(1);
    }
  }

  const std::vector<int32_t>& Counts() const { return counts_; }

 private:
  // False when the generation is to end.
  bool Evaluate(size_t k, const Member& member) {
    symbol_.ident = member.ident;
    std::snprintf(symbol_.symbolText, sizeof symbol_.symbolText, "%s", member.symbol.c_str());
    symbol_.exchange = member.exchange;
    // The buffer only grows: it is enlarged to the member's stored bar count so the read can take
    // all of them, and the larger size is kept for later members.
    const int32_t stored = CountPriceBars(member.ident);
    if (stored > static_cast<int32_t>(bars_.size())) bars_.resize(static_cast<size_t>(stored));
    const int count = ReadPriceFile(nullptr, member.ident, nullptr, bars_.data(), static_cast<int>(bars_.size()),
                                    PERIOD_DAILY, nullptr);
    // A member without bars still counts as done but adds no counts.
    if (count <= 0) return true;  // no bars: skipped
    symbol_.prices = bars_.data();
    symbol_.barCount = count;
    context_->prices = bars_.data();
    LoadFundamentalFile(fundamentals_, member.ident);
    symbol_.fundamentals = &fundamentals_;
    // The work series are sized to this member's bar count before any formula is computed.
    if (ResizeWorkGlobal(context_, count) != 0) {
      g_.Fail(k, "WorkGlobal indexing error.  Please let the developers know of this error.");
      return false;
    }
    // The condition is compiled once per thread, with its first member that has bars; later
    // members reuse the tree and only recompute their formula calls.
    if (!root_) {
      if (!Compile(k)) return false;
    } else {
      // The formula calls (those of the sub-conditions too) are computed for this member; one
      // that cannot be leaves no series to read, and the member is skipped.
      context_->errorFlag = 0;
      ManagePriceSourceItems(context_, kSourcesReloadWithSubConditions);
      if (context_->errorFlag) return true;
    }
    const bool honoursPause = !g_.job;
    const DayNumber first = g_.firstDay;
    const int32_t days = g_.days;
    for (int32_t b = 0; b < count; ++b) {
      // A pause is waited out between bars as well, but only in Processor runs.
      if (honoursPause && ProcessorPaused.load() && g_.ShouldEnd()) return false;
      if (JobStopRequested.load()) {
        g_.stopped = true;
        return false;
      }
      // Brings back the condition state saved after compiling, before each bar is evaluated.
      ManageEvalContext(context_, kConditionsRestore);
      context_->errorFlag = 0;
      context_->currentBar = b;
      const int passed = EvaluateConditionTree(root_, context_);
      // A bar where the condition fails or raises an error adds nothing.
      if (!passed || context_->errorFlag) continue;
      // The bar's date becomes an offset from the first day of the range: a bar one day after it
      // lands in slot 1; dates before or after the range fail the test below and are not counted.
      const int64_t day = static_cast<int64_t>(DateIntToDayNumber(bars_[static_cast<size_t>(b)].date)) - first;
      if (day >= 0 && day < days) ++counts_[static_cast<size_t>(day)];
    }
    // Freed after each member so that the next member's load starts from an empty set.
    FreeHashTableOfLists(fundamentals_);
    symbol_.fundamentals = nullptr;
    return true;
  }

  bool Compile(size_t k) {
    // All three pools are rewound so the compile starts from fresh nodes; the first node handed
    // out becomes the root.
    ManageEvalContext(context_, kPoolRewind);
    ManageExpressionNodes(context_, kPoolRewind);
    ManagePriceSourceItems(context_, kPoolRewind);
    ConditionNode* root = ManageEvalContext(context_, kPoolNext);
    char message[kErrorTextSize] = {};
    context_->errorFlag = 0;
    context_->errorText[0] = 0;
    // A compile failure reports the compiler's message; only a missing root reports an overflow.
    if (!root || CompileFormula(g_.condition, kCompileRun, message, root, context_, 1) != 0) {
      g_.Fail(k, root ? message : "Expression overflow.");
      return false;
    }
    // Saves the freshly compiled state that kConditionsRestore brings back before every bar.
    ManageEvalContext(context_, kConditionsSave);
    root_ = root;
    return true;
  }

  Generation& g_;
  EvalContext* context_ = nullptr;
  ConditionNode* root_ = nullptr;
  RunSymbol symbol_;
  std::vector<Prices> bars_;
  FundamentalSeries fundamentals_;
  std::vector<int32_t> counts_;
};

// ---- Progress ----

std::string SymbolsText(int32_t done, int32_t total) {
  return std::to_string(done) + " of " + std::to_string(total);
}

// Reports the generation's progress to the Processor while its threads work, and the pause and
// stop states as they change. Returns when every thread has ended.
void ReportWhileRunning(Generation& g, Event& finished, int32_t total) {
  // -1 forces a report on the first pass, even when no member is done yet.
  int32_t shown = -1;
  bool pausedShown = false;
  bool stoppingShown = false;
  for (;;) {
    // Waits at most 100 ms per pass, so the lines refresh about ten times a second; the pass in
    // which the threads finish still reports the final count before returning.
    const bool over = finished.WaitFor(100);
    const int32_t done = g.done.load();
    if (done != shown) {
      shown = done;
      ReportProcessorProgress(PROGRESS_DETAIL1, SymbolsText(done, total).c_str(), 0);
      ReportProcessorProgress(PROGRESS_POSITION, nullptr, done);
    }
    // Paused is shown only while no stop is requested, so a stop during a pause replaces "Paused."
    // with "Stopping...".
    const bool paused = ProcessorPaused.load() && !JobStopRequested.load();
    if (paused != pausedShown) {
      pausedShown = paused;
      ReportProcessorProgress(PROGRESS_STATUS_LINE, paused ? "Paused." : "Processing.", 0);
    }
    if (JobStopRequested.load() && !stoppingShown) {
      stoppingShown = true;
      ReportProcessorProgress(PROGRESS_STATUS_LINE, "Stopping...", 0);
    }
    if (over) return;
  }
}

// Adds the pair's cdn row and writes its file. 0 with the ident, or 1 with the text (the row is
// removed again when the file could not be written, so that the pair is generated anew later).
int StorePair(const std::string& sector, const std::string& condition, const std::vector<int32_t>& counts,
              int32_t* ident, std::string& errorText) {
  // The lock is held over the row insert, the file write and any removal of the row.
  DatabaseLockGuard lock;
  auto row = std::make_unique<SectorCondition>();
  std::memset(row.get(), 0, sizeof *row);
  std::snprintf(row->sector, sizeof row->sector, "%s", Cut(sector, kSectorTextMax).c_str());
  std::snprintf(row->condition, sizeof row->condition, "%s", Cut(condition, kConditionTextMax).c_str());
  // A new ident from the conditions counter; 0 or less means none could be had and the pair is not
  // added.
  row->ident = NextSecuritiesCounter(nullptr, SETTING_CONDITIONS_COUNTER);
  {
    LocalTableHandle local(&SecuritiesDb);
    if (row->ident <= 0 || cbinsert(nullptr, &local.handle, row.get(), &errorText) != 0) {
      if (errorText.empty()) errorText = "Unable to add the NumSymbols pair for: " + sector;
      return 1;
    }
  }
  const std::string path = MakeConditionsPath(row->ident);
  const std::vector<ConditionCount> records = MakeConditionRecords(counts.data(), static_cast<int32_t>(counts.size()));
  // The row is removed again when the file cannot be written, so a later lookup does not find a
  // pair without counts.
  if (CreateFolderPath(GetConditionsFolder()) != 0 || WriteConditionsFile(path, records) != 0) {
    errorText = "Unable to create conditions table: " + path;
    LocalTableHandle local(&SecuritiesDb);
    std::string ignored;
    // The pair fails either way; the error above says why, not this clean-up's.
    (void)cbdelete(nullptr, &local.handle, row.get(), 0, &ignored);
    return 1;
  }
  *ident = row->ident;
  return 0;
}

}  // namespace

// ---- Files ----

DayNumber ConditionsFirstDay() { return YmdToDayNumber(1, 1, 1900); }

// An inclusive count of calendar days, one slot in the count arrays for each.
int32_t ConditionsDayCount() { return YmdToDayNumber(12, 31, 2100) - ConditionsFirstDay() + 1; }

std::string MakeConditionsPath(int32_t ident) { return GetConditionsFolder() + std::to_string(ident) + ".cnd"; }

// Counts whole records from the file's size; a trailing partial record does not count, and a file
// that does not open or cannot be examined gives 0.
int32_t CountConditionRecords(const std::string& path) {
  FilePtr file = OpenFileShared(path, "rb", ShareMode::DenyWrite);
  if (!file) return 0;
  struct stat st {};
  if (::fstat(fileno(file.get()), &st) != 0) return 0;
  return static_cast<int32_t>(std::min<int64_t>(st.st_size / static_cast<int64_t>(kConditionRecordSize),
                                                std::numeric_limits<int32_t>::max()));
}

// Days with a count each get a record, with the count capped at the int16 maximum (40000 is stored
// as 32767); the first empty day after such a run gets one closing record, and other empty days
// get none.
std::vector<ConditionCount> MakeConditionRecords(const int32_t* dayCounts, int32_t days) {
  std::vector<ConditionCount> records;
  const DayNumber first = ConditionsFirstDay();
  bool inRun = false;
  for (int32_t d = 0; d < days; ++d) {
    if (dayCounts[d] > 0) {
      ConditionCount r;
      r.date = DayNumberToDateInt(first + d);
      r.count = static_cast<int16_t>(std::min<int32_t>(dayCounts[d], std::numeric_limits<int16_t>::max()));
      records.push_back(r);
      inRun = true;
    } else if (inRun) {
      ConditionCount r;
      r.date = DayNumberToDateInt(first + d);
      records.push_back(r);
      inRun = false;
    }
  }
  return records;
}

int WriteConditionsFile(const std::string& path, const std::vector<ConditionCount>& records) {
  bool missing = false;
  pricefile::OpenFile held = pricefile::OpenForUpdate(path, missing);
  // A file that exists but cannot be opened for update fails the write; a missing file goes on
  // without a held handle.
  if (!held && !missing) return 1;
  const pricefile::WriteResult result = pricefile::ReplaceFileWith(path, [&](int fd) {
    // Records are packed 1024 at a time into a stack buffer, so a large list takes few writes.
    constexpr size_t kChunk = 1024;
    unsigned char bytes[kChunk * kConditionRecordSize];
    for (size_t done = 0; done < records.size();) {
      const size_t n = std::min(kChunk, records.size() - done);
      for (size_t i = 0; i < n; ++i) {
        unsigned char* at = bytes + i * kConditionRecordSize;
        // Each record is the date in 4 bytes, then the count in 2 bytes and 2 zero bytes, all
        // little-endian.
        le::PutInt32(at, records[done + i].date);
        le::PutInt16(at + 4, records[done + i].count);
        le::PutInt16(at + 6, 0);
      }
      if (!pricefile::WriteAll(fd, bytes, n * kConditionRecordSize)) return pricefile::WriteResult::RecordsFailed;
      done += n;
    }
    return pricefile::WriteResult::Done;
  });
  return result == pricefile::WriteResult::Done ? 0 : 1;
}

[[nodiscard]] bool ReadConditionsFile(const std::string& path, std::vector<ConditionCount>& records) {
  records.clear();
  FilePtr file = OpenFileShared(path, "rb", ShareMode::DenyWrite);
  if (!file) return false;
  unsigned char bytes[kConditionRecordSize];
  // Reads until a short read, so a trailing partial record is dropped; the 2 padding bytes are not
  // read.
  while (std::fread(bytes, 1, sizeof bytes, file.get()) == sizeof bytes) {
    ConditionCount r;
    r.date = le::GetInt32(bytes);
    r.count = le::GetInt16(bytes + 4);
    records.push_back(r);
  }
  return true;
}

// Walks bars and records together from the end: each bar takes the latest record dated on or
// before its date, stamped with the bar's date, and bars before the first record get 0. Both
// inputs must be in ascending date order. For records on days 5 and 8, a bar on day 6 takes day
// 5's count and a bar on day 9 takes day 8's.
void AlignSymbolCountsToBars(const Prices* prices, int32_t barCount, const ConditionCount* counts,
                             int32_t countRecords, ConditionCount* out) {
  // Null counts leave every bar at 0.
  if (!counts) countRecords = 0;
  int32_t r = countRecords - 1;
  for (int32_t b = barCount - 1; b >= 0; --b) {
    const int32_t date = prices[b].date;
    while (r >= 0 && counts[r].date > date) --r;
    if (r >= 0) {
      out[b] = counts[r];
      out[b].date = date;
    } else {
      out[b] = ConditionCount{date, 0, 0};
    }
  }
}

// ---- The dialog's logic ----

NumSymbolsDialogHook SetNumSymbolsDialogHook(NumSymbolsDialogHook hook) { return DialogHook.exchange(hook); }

// Pauses the Processor while the dialog is open; the earlier pause state is kept so a cancel or
// the finish can restore it.
void NumSymbolsDialogOpened(CountsJob& job, void* dialog) {
  job.savedPause = ProcessorPaused.load();
  ProcessorPaused = 1;
  job.dialog = dialog;
}

// Does nothing once the dialog is closed; otherwise it marks the cancel, restores the pause state
// and sets dialogClosed, which ends RunNumSymbolsGeneration's wait for it.
void NumSymbolsDialogCancel(CountsJob& job) {
  if (job.dialogClosed.IsSet()) return;
  job.cancelled = 1;
  ProcessorPaused = job.savedPause;
  job.dialogClosed.Set();
}

// True once the worker is done; the first such tick also restores the pause state and marks the
// dialog closed.
bool NumSymbolsDialogTick(CountsJob& job) {
  if (!job.workerDone.IsSet()) return false;
  if (!job.dialogClosed.IsSet()) {
    ProcessorPaused = job.savedPause;
    job.dialogClosed.Set();
  }
  return true;
}

// Done is clamped to the total, and the percent is 0 for an empty group: 37 of 150 shows 24%.
NumSymbolsDialogView NumSymbolsDialogProgress(const CountsJob& job) {
  NumSymbolsDialogView view;
  const int32_t total = job.symbolsTotal.load();
  const int32_t done = std::min(job.symbolsDone.load(), total);
  view.symbolsText = SymbolsText(done, total);
  const int64_t percent = total > 0 ? static_cast<int64_t>(done) * 100 / total : 0;
  view.percentText = std::to_string(percent) + "%";
  view.rangeMaximum = total;
  view.position = done;
  return view;
}

// ---- Generation ----

int GenerateNumSymbols(const std::string& sector, const std::string& condition, int32_t* ident,
                       std::string& errorText, CountsJob* job) {
  *ident = 0;
  errorText.clear();
  const bool processor = !job;
  // The Processor's lines are saved so the restore lambda can put them back on every return.
  ProcessorProgressState kept;
  if (processor) {
    kept = GetProcessorProgress();
    ReportProcessorProgress(PROGRESS_STATUS_LINE, "Processing Number of Symbols.", 0);
    ReportProcessorProgress(PROGRESS_DETAIL2, sector.c_str(), 0);
  }
  auto restore = [&] {
    if (!processor) return;
    ReportProcessorProgress(PROGRESS_STATUS_LINE, kept.statusLine.c_str(), 0);
    ReportProcessorProgress(PROGRESS_DETAIL1, kept.detail1.c_str(), 0);
    ReportProcessorProgress(PROGRESS_DETAIL2, kept.detail2.c_str(), 0);
    ReportProcessorProgress(PROGRESS_RANGE, nullptr, kept.range);
    ReportProcessorProgress(PROGRESS_POSITION, nullptr, kept.position);
  };

  std::vector<Member> members;
  if (!CollectMembers(sector, members, errorText)) {
    restore();
    return 1;
  }
  const int32_t total = static_cast<int32_t>(members.size());
  if (job) {
    job->symbolsTotal = total;
    job->symbolsDone = 0;
  } else {
    ReportProcessorProgress(PROGRESS_DETAIL1, SymbolsText(0, total).c_str(), 0);
    ReportProcessorProgress(PROGRESS_RANGE, nullptr, total);
  }

  Generation g;
  g.members = &members;
  g.condition = condition;
  g.job = job;
  g.firstDay = ConditionsFirstDay();
  g.days = ConditionsDayCount();

  // A job's own count comes first, then NumSymbolsWorkers, then the hardware thread count (at
  // least 1); the result is capped at the member count, so 8 hardware threads with 3 members give
  // 3 threads, and 0 members still give 1.
  int32_t threads = job && job->workers > 0 ? job->workers : NumSymbolsWorkers.load();
  if (threads <= 0) threads = static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
  threads = std::max<int32_t>(1, std::min<int32_t>(threads, std::max<int32_t>(total, 1)));

  std::vector<std::unique_ptr<MemberEvaluator>> evaluators;
  // Every evaluator is made before any thread starts and outlives them all, so its counts can be
  // summed after the joins.
  for (int32_t t = 0; t < threads; ++t) evaluators.push_back(std::make_unique<MemberEvaluator>(g));
  Event finished;
  // Threads still running; the one that brings it to zero sets `finished`.
  std::atomic<int32_t> running{threads};
  std::vector<std::thread> workers;
  for (int32_t t = 1; t < threads; ++t) {
    MemberEvaluator* evaluator = evaluators[static_cast<size_t>(t)].get();
    std::thread worker = StartThread([evaluator, &running, &finished] {
      evaluator->Run();
      if (running.fetch_sub(1) == 1) finished.Set();
    });
    // A thread that did not start is counted out at once; its members are claimed by the other
    // threads through the shared counter.
    if (worker.joinable()) {
      workers.push_back(std::move(worker));
    } else if (running.fetch_sub(1) == 1) {
      finished.Set();  // the others do its share
    }
  }
  // The first evaluator works on a thread of its own as well, so that this thread can report
  // the progress meanwhile.
  std::thread first = StartThread([&] {
    evaluators[0]->Run();
    if (running.fetch_sub(1) == 1) finished.Set();
  });
  if (!first.joinable()) {
    // If that thread cannot start either, the first evaluator runs here, and progress is reported
    // only after it returns.
    evaluators[0]->Run();
    if (running.fetch_sub(1) == 1) finished.Set();
  }
  if (job) {
    while (!finished.WaitFor(100)) job->symbolsDone = g.done.load();
    job->symbolsDone = g.done.load();
  } else {
    ReportWhileRunning(g, finished, total);
  }
  if (first.joinable()) first.join();
  for (std::thread& worker : workers) worker.join();

  int result = 0;
  // A failure wins over a stop or cancel; in every one of these cases nothing is stored.
  if (g.failed.load()) {
    errorText = g.failureText;
    result = 1;
  } else if (!g.stopped.load() && !g.Cancelled()) {
    std::vector<int32_t> counts(static_cast<size_t>(g.days), 0);
    for (const auto& evaluator : evaluators) {
      const std::vector<int32_t>& part = evaluator->Counts();
      // Sums the threads' counts day by day.
      for (size_t d = 0; d < counts.size(); ++d) counts[d] += part[d];
    }
    result = StorePair(sector, condition, counts, ident, errorText);
  }
  restore();
  return result;
}

// The dialog run's worker: its results are put into the job before workerDone is set, so the
// dialog tick and the waiting caller find them in place.
void NumSymbolsThread(CountsJob* job) {
  int32_t ident = 0;
  std::string errorText;
  job->result = GenerateNumSymbols(job->sector, job->condition, &ident, errorText, job);
  job->ident = ident;
  job->errorText = errorText;
  job->workerDone.Set();
}

int RunNumSymbolsGeneration(const std::string& sector, const std::string& condition, int32_t* ident,
                            std::string& errorText, int mode, void* window, int32_t* cancelled) {
  *ident = 0;
  if (cancelled) *cancelled = 0;
  {
    DatabaseLockGuard lock;
    int32_t rows = 0;
    {
      LocalTableHandle local(&SecuritiesDb);
      // The cdn table's row count decides whether stored pairs are cleaned first.
      rows = CountRecords(&local.handle, TABLE_CDN);
    }
    // Best effort: what cannot be deleted now stays until the next clean-up.
    if (static_cast<int64_t>(rows) + 1 > kRowsPerLimitUnit * NumSymbolsLimit.load())
      (void)DeleteConditionFiles();
  }
  const NumSymbolsDialogHook hook = DialogHook.load();
  // Mode 0, or no dialog installed, runs the generation on this thread and reports to the
  // Processor.
  if (mode == 0 || !hook) return GenerateNumSymbols(sector, condition, ident, errorText, nullptr);

  CountsJob job;
  job.sector = Cut(sector, kSectorTextMax);
  job.condition = Cut(condition, kConditionTextMax);
  job.useDialog = 1;
  std::thread worker = StartThread(SourcePlace(), NumSymbolsThread, &job);
  if (!worker.joinable()) {
    errorText = "Unable to start the NumSymbols generation.";
    return 1;
  }
  // The hook shows the dialog; both events are waited for since the dialog may close before the
  // worker is done.
  hook(job, window);
  job.workerDone.Wait();
  job.dialogClosed.Wait();
  worker.join();
  // A cancel that came after the worker had stored the pair cancelled nothing: the pair is
  // there and is read like any other.
  if (cancelled) *cancelled = job.cancelled.load() && job.ident == 0;
  *ident = job.ident;
  errorText = job.errorText;
  return job.result;
}

// The first row in table order whose sector and condition both match without regard to case; 0
// when none does.
int32_t FindConditionPair(const std::string& sector, const std::string& condition) {
  DatabaseLockGuard lock;
  auto row = std::make_unique<SectorCondition>();
  std::memset(row.get(), 0, sizeof *row);
  int32_t found = 0;
  ForEachTableRow(&SecuritiesDb, TABLE_CDN, row.get(), [&] {
    if (EqualsNoCase(row->sector, sector) && EqualsNoCase(row->condition, condition)) {
      found = row->ident;
      return false;
    }
    return true;
  });
  return found;
}

int LoadConditionCounts(const std::string& sector, const std::string& condition, ConditionCount** counts,
                        int32_t* count, std::string& errorText, int mode, void* window, int32_t* cancelled) {
  *counts = nullptr;
  *count = 0;
  if (cancelled) *cancelled = 0;
  int32_t ident = FindConditionPair(sector, condition);
  if (ident == 0) {
    int32_t wasCancelled = 0;
    // A generation failure is returned as is; a cancel returns 0 with `cancelled` set and no
    // counts.
    if (RunNumSymbolsGeneration(sector, condition, &ident, errorText, mode, window, &wasCancelled) != 0) return 1;
    if (wasCancelled) {
      if (cancelled) *cancelled = 1;
      return 0;
    }
    if (ident == 0) return 0;  // stopped: no counts
  }
  DatabaseLockGuard lock;
  std::vector<ConditionCount> records;
  // A missing file leaves the list empty.
  (void)ReadConditionsFile(MakeConditionsPath(ident), records);
  // The records are followed by 16 zero bytes: 3 records take three record sizes plus 16 bytes.
  const size_t bytes = records.size() * sizeof(ConditionCount) + 16;
  auto* block = static_cast<ConditionCount*>(AllocTracked(bytes));
  if (!block) {
    errorText = "Unable to allocate memory for the NumSymbols counts.";
    return 1;
  }
  std::memset(static_cast<void*>(block), 0, bytes);
  std::copy(records.begin(), records.end(), block);
  *counts = block;
  *count = static_cast<int32_t>(records.size());
  return 0;
}

}  // namespace mv
