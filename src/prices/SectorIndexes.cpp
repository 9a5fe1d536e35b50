// The table of loaded sector series, the readers, the on-demand build and the rebuild job.
#include "prices/SectorIndexes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>
#include <vector>

#include "core/AppState.h"
#include "core/DataFolder.h"
#include "core/DataTableHooks.h"
#include "core/DatabaseLockState.h"
#include "core/EventSink.h"
#include "core/Files.h"
#include "core/JobControl.h"
#include "core/Keywords.h"
#include "core/StartThread.h"
#include "core/Strings.h"
#include "core/ThreadPriority.h"
#include "core/TrackedAlloc.h"
#include "prices/BarAggregator.h"
#include "prices/PriceFileIo.h"
#include "prices/SectorData.h"

namespace mv {
namespace {

constexpr const char* kAllSecurities = "All Securities";

std::mutex g_sourceMutex;
std::shared_ptr<SectorDataSource> g_source;

// One build at a time uses the work folder.
std::mutex g_workFolderMutex;

std::string CountText(int32_t done, int32_t total) {
  return std::to_string(done) + " of " + std::to_string(total);
}

void ReportStatus(const char* text) { ReportProcessorProgress(PROGRESS_STATUS_LINE, text, 0); }

// The build span from the securities' price dates (worked out again with `refresh`).
SectorIndexSpan CurrentSpan(SectorDataSource* source, bool refresh) {
  DateInt first = 0, last = 0;
  if (source) source->GetPriceDateRange(refresh, first, last);
  return MakeSectorIndexSpan(first, last);
}

void ResetWorkFolder(const std::string& folder) {
  DeleteFolderAndFiles(folder);
  CreateFolderPath(folder);
}

// Waits in 250 ms steps while the Processor is paused (unless told not to); true when a stop
// was requested.
bool PauseOrStop(int32_t noPause) {
  return (noPause ? JobStopRequested.load() : WaitWhileProcessorPaused()) != 0;
}

// The threads of one build: the calling thread and Count() - 1 more, each at idle priority as
// the job is. They end with the object.
class BuildWorkers {
 public:
  using Body = std::function<void(int index, int worker)>;

  explicit BuildWorkers(int count) {
    for (int w = 1; w < count; ++w) {
      std::thread t = StartThread(__FILE__, __LINE__, [this, w] { Loop(w); });
      if (!t.joinable()) break;
      threads_.push_back(std::move(t));
    }
  }
  ~BuildWorkers() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  BuildWorkers(const BuildWorkers&) = delete;
  BuildWorkers& operator=(const BuildWorkers&) = delete;

  int Count() const { return static_cast<int>(threads_.size()) + 1; }

  // Runs body(i, worker) for every i in [0, n) on all the threads and returns when every call
  // has returned. `worker` (0 to Count() - 1) tells the threads apart, for scratch space.
  void Run(int n, const Body& body) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      body_ = &body;
      count_ = n;
      next_ = 0;
      busy_ = static_cast<int>(threads_.size());
      ++round_;
    }
    wake_.notify_all();
    Work(0);
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return busy_ == 0; });
    body_ = nullptr;
  }

 private:
  void Loop(int worker) {
    // An ordinary user cannot raise a thread again once it is idle, so only threads that end
    // with the job are lowered.
    IdleThreadPriority idle;
    int seen = 0;
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return quit_ || round_ != seen; });
        if (quit_) return;
        seen = round_;
      }
      Work(worker);
      std::lock_guard<std::mutex> lock(mutex_);
      if (--busy_ == 0) done_.notify_all();
    }
  }
  void Work(int worker) {
    for (int i = next_++; i < count_; i = next_++) (*body_)(i, worker);
  }

  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  const Body* body_ = nullptr;
  int count_ = 0;
  std::atomic<int> next_{0};
  int busy_ = 0;
  int round_ = 0;
  bool quit_ = false;
};

// Sums the work records of `count` members into `sums` in member order. A batch of members is
// loaded at a time, each member by any thread (`load` gives member i's work records); the
// batch is then added day range by day range, every range by one thread taking the members in
// order, so that each day's sums are made in the same order as on one thread and the index
// files come out the same byte for byte. After each member `after(i)` runs on the calling
// thread (progress, pause and stop); when it returns true the sums stop there. Returns true
// when stopped.
bool SumMembersInOrder(BuildWorkers& workers, int count, DayAccumulators& sums, DayNumber startDay,
                       const std::function<void(int member, int worker, std::vector<SectorIndexRecord>& out)>& load,
                       const std::function<bool(int member)>& after) {
  struct Loaded {
    std::vector<SectorIndexRecord> records;  // only those inside the span
    std::vector<int32_t> slots;              // their day slots
    bool ascending = true;
  };
  int threads = workers.Count();
  int batchSize = threads == 1 ? 1 : 4 * threads;
  std::vector<Loaded> batch(static_cast<size_t>(std::min(batchSize, std::max(count, 1))));
  int ranges = std::max(1, std::min(threads, static_cast<int>(sums.size())));
  for (int first = 0; first < count; first += batchSize) {
    int members = std::min(batchSize, count - first);
    workers.Run(members, [&](int k, int worker) {
      Loaded& loaded = batch[static_cast<size_t>(k)];
      load(first + k, worker, loaded.records);
      loaded.slots.clear();
      loaded.ascending = true;
      size_t kept = 0;
      for (const SectorIndexRecord& r : loaded.records) {
        int32_t slot = WorkRecordSlot(r, startDay, sums.size());
        if (slot < 0) continue;
        if (!loaded.slots.empty() && slot < loaded.slots.back()) loaded.ascending = false;
        loaded.slots.push_back(slot);
        loaded.records[kept++] = r;
      }
      loaded.records.resize(kept);
    });
    workers.Run(ranges, [&](int range, int) {
      int32_t low = static_cast<int32_t>(sums.size() * static_cast<size_t>(range) / static_cast<size_t>(ranges));
      int32_t high = static_cast<int32_t>(sums.size() * static_cast<size_t>(range + 1) / static_cast<size_t>(ranges));
      for (int k = 0; k < members; ++k) {
        const Loaded& loaded = batch[static_cast<size_t>(k)];
        size_t i = loaded.ascending
                       ? static_cast<size_t>(std::lower_bound(loaded.slots.begin(), loaded.slots.end(), low) -
                                             loaded.slots.begin())
                       : 0;
        for (; i < loaded.slots.size(); ++i) {
          int32_t slot = loaded.slots[i];
          if (slot >= high) {
            if (loaded.ascending) break;
            continue;
          }
          if (slot >= low) AddToDay(sums[static_cast<size_t>(slot)], loaded.records[i]);
        }
      }
    });
    for (int k = 0; k < members; ++k) {
      if (after(first + k)) return true;
    }
  }
  return false;
}

// Writes group files on threads of their own, several at once, each at idle priority as the
// job is. A write ends by flushing the file to disk, which takes far longer than summing a
// group; meanwhile the next groups are summed, and flushes made together share the disk.
// Every file comes out as a write on the job's own thread would make it.
class GroupFileWriters {
 public:
  explicit GroupFileWriters(int limit) : limit_(static_cast<size_t>(std::max(limit, 1))) {}
  ~GroupFileWriters() { WaitAll(); }
  GroupFileWriters(const GroupFileWriters&) = delete;
  GroupFileWriters& operator=(const GroupFileWriters&) = delete;

  // Writes the group's file from a copy of its sums.
  void Write(const DayAccumulators& sums, const std::string& name, DayNumber startDay) {
    if (running_.size() >= limit_) {
      running_.front().join();
      running_.erase(running_.begin());
    }
    auto copy = std::make_shared<const DayAccumulators>(sums);
    std::thread t = StartThread(__FILE__, __LINE__, [copy, name, startDay] {
      IdleThreadPriority idle;
      WriteSectorIndex(*copy, name, startDay);
    });
    if (t.joinable()) {
      running_.push_back(std::move(t));
    } else {
      WriteSectorIndex(*copy, name, startDay);
    }
  }
  // Returns when every file handed over has been written.
  void WaitAll() {
    for (std::thread& t : running_) t.join();
    running_.clear();
  }

 private:
  size_t limit_;
  std::vector<std::thread> running_;
};

bool WriteWorkFile(const std::string& path, const std::vector<SectorIndexRecord>& records) {
  FilePtr file = OpenFileShared(path, "wb", ShareMode::DenyAll);
  if (!file) return false;
  constexpr size_t kChunk = 1024;
  unsigned char bytes[kChunk * SECTOR_INDEX_RECORD_SIZE];
  for (size_t done = 0; done < records.size();) {
    size_t n = std::min(kChunk, records.size() - done);
    for (size_t i = 0; i < n; ++i) EncodeSectorIndexRecord(records[done + i], bytes + i * SECTOR_INDEX_RECORD_SIZE);
    if (fwrite(bytes, SECTOR_INDEX_RECORD_SIZE, n, file.get()) != n) return false;
    done += n;
  }
  return fflush(file.get()) == 0;
}

// Reads one security's prices (daily, at most the span's day count of bars), makes its work
// records into `work` and writes its work file. A security without prices gets no file.
void BuildSymbolWork(int32_t ident, const SectorIndexSpan& span, const std::string& workFolder,
                     std::vector<Prices>& bars, std::vector<SectorIndexRecord>& work) {
  work.clear();
  if (span.days <= 0) return;
  bars.resize(static_cast<size_t>(span.days));
  int count = ReadPriceFile(nullptr, ident, nullptr, bars.data(), span.days, PERIOD_DAILY, nullptr);
  if (count <= 0) return;
  MakeSymbolWorkRecords(bars.data(), count, work);
  WriteWorkFile(MakeSectorWorkPath(workFolder, ident), work);
}

void ZeroAccumulators(DayAccumulators& accumulators, const SectorIndexSpan& span) {
  accumulators.assign(static_cast<size_t>(std::max(span.days, 0)), DayAccumulator{});
}

std::vector<int32_t> ListIdents(LinkList& list) {
  std::vector<int32_t> idents;
  for (void* p = LinkListFirst(list); p; p = LinkListNext(list)) {
    int32_t ident;
    std::memcpy(&ident, p, sizeof ident);
    idents.push_back(ident);
  }
  return idents;
}

// Builds one sector's file; the caller holds the work folder.
void BuildSectorIndexLocked(const std::string& name, int32_t noPause) {
  if (SectorIndexesOff.load()) return;
  std::string saved = GetProcessorProgress().statusLine;
  ReportStatus("Building Sector Index...");
  std::string workFolder = SectorWorkFolder();
  ResetWorkFolder(workFolder);
  std::shared_ptr<SectorDataSource> source = GetSectorDataSource();
  SectorIndexSpan span = CurrentSpan(source.get(), true);

  SectorGroupRow sector;
  if (source && source->FindSector(name, sector)) {
    std::vector<SectorSymbolRow> symbols;
    source->ListSymbols(symbols);
    std::unordered_set<int32_t> excluded;
    for (const SectorSymbolRow& row : symbols) {
      if (row.excluded) excluded.insert(row.ident);
    }
    LinkList listed, members;
    ListSectorMembers(listed, sector.ident);
    for (int32_t ident : ListIdents(listed)) {
      if (!excluded.count(ident)) LinkListAppend(members, &ident, sizeof ident);
    }
    if (members.count <= MAX_ON_DEMAND_MEMBERS) {
      std::vector<Prices> bars;
      std::vector<SectorIndexRecord> work;
      for (int32_t ident : ListIdents(members)) BuildSymbolWork(ident, span, workFolder, bars, work);
      DayAccumulators accumulators;
      ZeroAccumulators(accumulators, span);
      if (AccumulateMemberWork(members, accumulators, workFolder, span.firstDay, noPause) == 0) {
        WriteSectorIndex(accumulators, sector.name, span.firstDay);  // the job's name for it
      }
    }
  }
  DeleteFolderAndFiles(workFolder);
  ReportStatus(saved.c_str());
}

// The name of a group as its file is written: a sector's name as its row spells it, since
// sectors are found whatever the letter case of the name asked for; any other name as it is.
std::string GroupFileName(const std::string& name) {
  std::shared_ptr<SectorDataSource> source = GetSectorDataSource();
  SectorGroupRow sector;
  if (source && source->FindSector(name, sector)) return sector.name;
  return name;
}

// Makes sure the group's file exists, building it when it is missing and a build is allowed
// here. True when the file exists afterwards. `name` is the group's file name (GroupFileName).
bool EnsureSectorIndexFile(const std::string& name, int32_t noPause) {
  std::string path = MakeSectorIndexPath(name);
  if (PathExists(path)) return true;
  int32_t running = RunningJobType.load();
  // An import or rebuild job owns the work folder and is about to write every file.
  if (running == JOB_IMPORT_PRICES || running == JOB_IMPORT_SECTORS || running == JOB_REBUILD_INDEXES) {
    return false;
  }
  // A thread holding the database lock must not wait for a build that may itself be waiting
  // for that lock to read the tables: it goes without the file when the folder is busy.
  std::unique_lock<std::mutex> lock(g_workFolderMutex, std::defer_lock);
  if (ThreadHoldsDatabaseLock()) {
    if (!lock.try_lock()) return PathExists(path);
  } else {
    lock.lock();
  }
  // Another thread may have built it while this one waited.
  if (!PathExists(path)) BuildSectorIndexLocked(name, noPause);
  return PathExists(path);
}

SectorSeriesEntry* FindEntry(SectorIndexes& table, const std::string& key) {
  HashCell<Etype>* cell = table.HashTableFind(key.c_str());
  if (!table.HashTableWasFound() || !cell->payload) return nullptr;
  return static_cast<SectorSeriesEntry*>(cell->payload);
}

}  // namespace

std::shared_ptr<SectorDataSource> SetSectorDataSource(std::shared_ptr<SectorDataSource> source) {
  std::lock_guard<std::mutex> lock(g_sourceMutex);
  std::swap(g_source, source);
  return source;
}

std::shared_ptr<SectorDataSource> GetSectorDataSource() {
  std::lock_guard<std::mutex> lock(g_sourceMutex);
  return g_source;
}

// --- The table ------------------------------------------------------------------------------

void SectorIndexes::SectorIndexesConstruct() {
  noPause = 0;
  std::shared_ptr<SectorDataSource> source = GetSectorDataSource();
  GrowDayBuffer(CurrentSpan(source.get(), false).days);
}

void SectorIndexes::SectorIndexesDestroy() {
  ClearSectorIndexes();
  FreeTracked(__FILE__, __LINE__, dayBuffer);
  dayBuffer = nullptr;
  dayBufferDays = 0;
}

void SectorIndexes::ClearSectorIndexes() {
  int32_t position = 0, end = 0;
  for (HashCell<Etype>* cell = HashTableNext(position, end); !end; cell = HashTableNext(position, end)) {
    if (cell->payload) {
      auto* entry = static_cast<SectorSeriesEntry*>(cell->payload);
      FreeTracked(__FILE__, __LINE__, entry->series);
      entry->series = nullptr;
    }
  }
  HashTableClear(__FILE__, __LINE__);
}

bool SectorIndexes::GrowDayBuffer(int32_t days) {
  if (days <= dayBufferDays) return true;
  void* grown = ReallocTracked(__FILE__, __LINE__, dayBuffer, sizeof(SectorIndexRecord) * static_cast<size_t>(days));
  if (!grown) return false;
  dayBuffer = static_cast<SectorIndexRecord*>(grown);
  std::fill(dayBuffer + dayBufferDays, dayBuffer + days, SectorIndexRecord{});
  dayBufferDays = days;
  return true;
}

void SectorIndexes::BuildSectorIndex(const std::string& name) {
  std::lock_guard<std::mutex> lock(g_workFolderMutex);
  BuildSectorIndexLocked(name, noPause);
}

// --- Members and sums -----------------------------------------------------------------------

void ListExchangeMembers(LinkList& list, int32_t exchangeIdent) {
  std::shared_ptr<SectorDataSource> source = GetSectorDataSource();
  if (!source) return;
  std::vector<SectorSymbolRow> rows;
  source->ListSymbols(rows);
  for (const SectorSymbolRow& row : rows) {
    if (row.exchange == exchangeIdent) LinkListAppend(list, &row.ident, sizeof row.ident);
  }
}

void ListSectorMembers(LinkList& list, int32_t sectorIdent) {
  std::shared_ptr<SectorDataSource> source = GetSectorDataSource();
  if (!source) return;
  std::vector<std::string> texts;
  source->ListSectorMemberTexts(sectorIdent, texts);
  for (const std::string& text : texts) {
    FieldCursor cursor = -1;
    std::string field;
    for (size_t guard = 0; guard <= text.size(); ++guard) {
      int atEnd = NextField(text, field, cursor, ',');
      TrimLeadingChar(field, ' ');
      TrimTrailingChar(field, ' ');
      std::string_view digits = field;
      int32_t ident = 0;
      auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), ident);
      if (!digits.empty() && ec == std::errc() && ptr == digits.data() + digits.size()) {
        LinkListAppend(list, &ident, sizeof ident);
      }
      if (atEnd) break;
    }
  }
}

namespace {

// AccumulateMemberWork on the given threads.
int SumMemberWork(BuildWorkers& workers, LinkList& members, DayAccumulators& accumulators,
                  const std::string& workFolder, DayNumber startDay, int32_t noPause) {
  std::vector<int32_t> idents = ListIdents(members);
  int32_t total = static_cast<int32_t>(idents.size());
  bool stopped = SumMembersInOrder(
      workers, total, accumulators, startDay,
      [&](int i, int, std::vector<SectorIndexRecord>& out) {
        std::string path = MakeSectorWorkPath(workFolder, idents[static_cast<size_t>(i)]);
        if (ReadSectorIndexRecords(path, out, accumulators.size(), true) < 0) out.clear();
      },
      [&](int i) {
        ReportProcessorProgress(PROGRESS_DETAIL1, CountText(i + 1, total).c_str(), 0);
        return PauseOrStop(noPause);
      });
  return stopped ? 1 : 0;
}

}  // namespace

int AccumulateMemberWork(LinkList& members, DayAccumulators& accumulators, const std::string& workFolder,
                         DayNumber startDay, int32_t noPause) {
  BuildWorkers callingThreadOnly(1);
  return SumMemberWork(callingThreadOnly, members, accumulators, workFolder, startDay, noPause);
}

bool IsLaterIndexJobQueued() {
  LinkList& keys = JobQueueKeys();
  LinkListLock(keys);
  LinkListNode* saved = LinkListGetCursor(keys);
  bool found = false;
  if (LinkListFirst(keys)) {
    for (void* p = LinkListNext(keys); p && !found; p = LinkListNext(keys)) {
      LinkListNode* node = LinkListGetCursor(keys);
      std::string_view key(static_cast<const char*>(p), strnlen(static_cast<const char*>(p), node->size));
      if (key.size() < 27) continue;
      int32_t type = 0;
      std::string_view digits = key.substr(18, 9);
      auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), type);
      if (ec != std::errc()) continue;
      found = type == JOB_IMPORT_PRICES || type == JOB_IMPORT_SECTORS || type == JOB_REBUILD_INDEXES;
    }
  }
  LinkListSetCursor(keys, saved);
  LinkListUnlock(keys);
  return found;
}

// --- The job ------------------------------------------------------------------------------

namespace {

void RunRebuild(SectorIndexes& indexes) {
  JobCompleted = 0;
  if (SectorIndexesOff.load()) {
    ReportStatus("Done");
    JobCompleted = 1;
    return;
  }
  if (IsLaterIndexJobQueued()) {
    LogEvent(EVENT_INFO, "Bypassing Rebuild Sector Indexes due to subsequent rebuild in queued process.");
    ReportStatus("Done");
    JobCompleted = 1;
    return;
  }

  ReportProcessorProgress(PROGRESS_STATUS_AREA, "Rebuild Sector Indexes", 0);
  ReportProcessorProgress(PROGRESS_COUNTER, nullptr, 0);
  ReportProcessorProgress(PROGRESS_DETAIL1, "", 0);
  ReportProcessorProgress(PROGRESS_DETAIL2, "", 0);
  ReportStatus("Initializing...");
  std::optional<IdleThreadPriority> idle;
  if (!ThreadHoldsDatabaseLock()) idle.emplace();
  std::lock_guard<std::mutex> lock(g_workFolderMutex);
  std::string workFolder = SectorWorkFolder();
  ResetWorkFolder(workFolder);
  std::shared_ptr<SectorDataSource> source = GetSectorDataSource();
  SectorIndexSpan span = CurrentSpan(source.get(), true);
  int threads = indexes.workers > 0 ? indexes.workers : static_cast<int>(std::thread::hardware_concurrency());
  BuildWorkers workers(std::max(threads, 1));

  bool stopped = false;
  ReportStatus("Loading Symbols...");
  std::vector<SectorSymbolRow> rows;
  if (source) source->ListSymbols(rows);
  std::vector<int32_t> symbols;
  for (const SectorSymbolRow& row : rows) {
    if (!row.excluded) symbols.push_back(row.ident);
  }

  ReportStatus("Scanning Symbol Data...");
  int32_t symbolCount = static_cast<int32_t>(symbols.size());
  ReportProcessorProgress(PROGRESS_RANGE, nullptr, 2 * symbolCount);
  DayAccumulators all;
  ZeroAccumulators(all, span);
  {
    std::vector<std::vector<Prices>> bars(static_cast<size_t>(workers.Count()));
    stopped = SumMembersInOrder(
        workers, symbolCount, all, span.firstDay,
        [&](int i, int worker, std::vector<SectorIndexRecord>& out) {
          BuildSymbolWork(symbols[static_cast<size_t>(i)], span, workFolder, bars[static_cast<size_t>(worker)], out);
        },
        [&](int i) {
          ReportProcessorProgress(PROGRESS_DETAIL1, CountText(i + 1, symbolCount).c_str(), 0);
          ReportProcessorProgress(PROGRESS_POSITION, nullptr, i + 1);
          return PauseOrStop(indexes.noPause);
        });
  }

  if (!stopped) {
    ReportStatus("Loading Sectors...");
    std::vector<SectorGroupRow> sectors, exchanges;
    if (source) {
      source->ListSectors(sectors);
      source->ListExchanges(exchanges);
    }

    ReportStatus("Removing Prior Indexes...");
    {
      HookDatabaseLock databaseLock;
      DeleteSectorIndexFiles(SectorIndexFolder());
      // With the files go the temporaries of index writes that never finished.
      pricefile::RemoveStaleTemporaries(SectorIndexFolder());
    }

    ReportStatus("Writing Indexes...");
    int32_t groups = static_cast<int32_t>(sectors.size() + exchanges.size());
    int32_t position = groups;
    ReportProcessorProgress(PROGRESS_RANGE, nullptr, 2 * groups);
    ReportProcessorProgress(PROGRESS_POSITION, nullptr, position);
    GroupFileWriters writers(workers.Count());
    writers.Write(all, kAllSecurities, span.firstDay);
    DayAccumulators sums;
    for (int32_t k = 0; k < groups && !stopped; ++k) {
      bool isExchange = k < static_cast<int32_t>(exchanges.size());
      const SectorGroupRow& group =
          isExchange ? exchanges[static_cast<size_t>(k)] : sectors[static_cast<size_t>(k) - exchanges.size()];
      ReportProcessorProgress(PROGRESS_DETAIL2, (CountText(k + 1, groups) + " " + group.name).c_str(), 0);
      ZeroAccumulators(sums, span);
      LinkList members;
      if (isExchange) {
        ListExchangeMembers(members, group.ident);
      } else {
        ListSectorMembers(members, group.ident);
      }
      stopped = SumMemberWork(workers, members, sums, workFolder, span.firstDay, indexes.noPause) != 0;
      if (!stopped) writers.Write(sums, group.name, span.firstDay);
      ReportProcessorProgress(PROGRESS_POSITION, nullptr, ++position);
    }
    writers.WaitAll();
  }

  if (!stopped) JobCompleted = 1;
  ReportStatus("Freeing Resources...");
  // The work files are removed on all the threads; the folder goes after them.
  workers.Run(symbolCount, [&](int i, int) {
    ::unlink(MakeSectorWorkPath(workFolder, symbols[static_cast<size_t>(i)]).c_str());
  });
  DeleteFolderAndFiles(workFolder);
  ReportStatus("Done");
}

}  // namespace

void RebuildSectorIndexes(SectorIndexes& indexes) {
  // The job runs at idle priority, and an ordinary user cannot raise a thread again once it is
  // idle: the job runs on a thread of its own that ends with it, so the caller keeps its
  // priority. A caller that holds the database lock runs it itself, at its own priority: the
  // job's thread would wait for that lock, and an idle holder would hold up every other thread.
  if (!ThreadHoldsDatabaseLock()) {
    std::thread job = StartThread(__FILE__, __LINE__, [&indexes] { RunRebuild(indexes); });
    if (job.joinable()) {
      job.join();
      return;
    }
  }
  RunRebuild(indexes);
}

// --- Readers ------------------------------------------------------------------------------

const SectorIndexRecord* ReadSectorIndex(SectorSeriesContext& context, const std::string& name) {
  if (!context.indexes || context.periodicity != PERIOD_DAILY || SectorIndexesOff.load()) return nullptr;
  SectorIndexes& table = *context.indexes;
  std::string fileName = GroupFileName(name);
  EnsureSectorIndexFile(fileName, table.noPause);
  std::vector<SectorIndexRecord> records;
  if (ReadSectorIndexRecords(MakeSectorIndexPath(fileName), records, std::numeric_limits<size_t>::max()) < 0) {
    return nullptr;
  }

  // One record per day in day order (the last of a repeated day wins), none before the span's
  // first day, and only days with data.
  std::shared_ptr<SectorDataSource> source = GetSectorDataSource();
  SectorIndexSpan span = CurrentSpan(source.get(), false);
  std::stable_sort(records.begin(), records.end(),
                   [](const SectorIndexRecord& a, const SectorIndexRecord& b) { return a.date < b.date; });
  std::vector<SectorIndexRecord> days;
  for (size_t i = 0; i < records.size(); ++i) {
    const SectorIndexRecord& r = records[i];
    DayNumber day = DateIntToDayNumber(r.date);
    if (day <= 0 || (span.days > 0 && day < span.firstDay)) continue;
    if (i + 1 < records.size() && records[i + 1].date == r.date) continue;
    if (r.advances == 0 && r.declines == 0 && r.upVolume == 0 && r.downVolume == 0 && r.closeRatio == 0 &&
        r.newHighs == 0 && r.newLows == 0) {
      continue;
    }
    days.push_back(r);
  }

  auto* series = static_cast<SectorIndexRecord*>(
      AllocTracked(__FILE__, __LINE__, sizeof(SectorIndexRecord) * std::max<size_t>(days.size(), 1)));
  if (!series) return nullptr;
  std::copy(days.begin(), days.end(), series);

  std::string key = "d" + name;
  if (SectorSeriesEntry* old = FindEntry(table, key)) {
    FreeTracked(__FILE__, __LINE__, old->series);
    old->series = nullptr;
    table.HashTableRemoveKeyFree(__FILE__, __LINE__, key.c_str());
  }
  SectorSeriesEntry entry{series, static_cast<int32_t>(days.size())};
  Etype e;
  EtypeSetKey(e, __FILE__, __LINE__, key.c_str());
  EtypeSetPayload(e, __FILE__, __LINE__, &entry, sizeof entry);
  if (!e.key || !e.payload || !table.HashTableInsert(e)) {
    EtypeFreeKey(e, __FILE__, __LINE__);
    EtypeFreePayload(e, __FILE__, __LINE__);
    FreeTracked(__FILE__, __LINE__, series);
    return nullptr;
  }
  return series;
}

const SectorIndexRecord* GetSectorSeries(SectorSeriesContext& context, std::string name, const Prices* bars,
                                         int barCount, int* matched) {
  if (matched) *matched = 0;
  ResolveSectorPlaceholders(context.exchangeIdent, name, nullptr, context.currentSector, nullptr);
  if (!context.indexes || SectorIndexesOff.load()) return nullptr;
  SectorIndexes& table = *context.indexes;
  std::string key = "d" + name;
  SectorSeriesEntry* entry = FindEntry(table, key);
  if (!entry) {
    ReadSectorIndex(context, name);
    entry = FindEntry(table, key);
  }
  if (!entry) return nullptr;
  if (barCount < 0) barCount = 0;
  if (barCount > std::numeric_limits<int32_t>::max() - 10 || !table.GrowDayBuffer(barCount + 10)) return nullptr;
  return AlignIndexRecordsToDates(bars, barCount, entry->series, entry->count, table.dayBuffer, matched);
}

int ReadSectorIndexBars(const std::string& name, Prices* bars, int maxBars, int periodicity, LinkList* dates) {
  if (bars && maxBars > 0) std::fill(bars, bars + maxBars, Prices{});
  std::string fileName = GroupFileName(name);
  EnsureSectorIndexFile(fileName, 1);
  std::vector<SectorIndexRecord> records;
  if (ReadSectorIndexRecords(MakeSectorIndexPath(fileName), records,
                             bars && maxBars > 0 ? static_cast<size_t>(maxBars) : 0) < 0) {
    return -1;
  }
  std::vector<Prices> days(records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    const SectorIndexRecord& r = records[i];
    Prices& bar = days[i];
    bar.date = r.date;
    int64_t volume = static_cast<int64_t>(r.upVolume) + r.downVolume + r.unchangedVolume;
    bar.volume = static_cast<int32_t>(
        std::clamp<int64_t>(volume, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    bar.close = static_cast<double>(r.closeRatio) * (i == 0 ? 10.0 : days[i - 1].close);
    bar.open = bar.close + bar.close * r.openOffset / 100;
    bar.high = bar.close + bar.close * r.highOffset / 100;
    bar.low = bar.close + bar.close * r.lowOffset / 100;
  }
  if (periodicity < PERIOD_WEEKLY || periodicity > PERIOD_LAST_NDAY) {
    std::copy(days.begin(), days.end(), bars);
    return static_cast<int>(days.size());
  }
  LinkList ownList;  // N-day bars without a caller's list cut their own
  BarAggregator aggregator(periodicity, bars, maxBars, dates ? dates : &ownList);
  for (const Prices& day : days) {
    if (!aggregator.Add(day)) break;
  }
  return aggregator.Finish();
}

int CountSectorIndexRecords(const std::string& name) {
  std::string fileName = GroupFileName(name);
  EnsureSectorIndexFile(fileName, 1);
  struct stat st {};
  if (::stat(MakeSectorIndexPath(fileName).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  int64_t count = static_cast<int64_t>(st.st_size) / static_cast<int64_t>(SECTOR_INDEX_RECORD_SIZE);
  return static_cast<int>(std::min<int64_t>(count, std::numeric_limits<int>::max()));
}

}  // namespace mv
