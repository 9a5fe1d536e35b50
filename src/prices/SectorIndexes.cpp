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
#include <span>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/AppState.h"
#include "core/DataFolder.h"
#include "core/DataTableHooks.h"
#include "core/DatabaseLockState.h"
#include "core/EventSink.h"
#include "core/Files.h"
#include "core/JobControl.h"
#include "core/Keywords.h"
#include "core/PopulatedMemory.h"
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
  // Best effort: what cannot be deleted now stays until the next clean-up.
  (void)DeleteFolderAndFiles(folder);
  // A folder that cannot be made fails the first file written into it, which reports it.
  (void)CreateFolderPath(folder);
}

// Waits in 250 ms steps while the Processor is paused (unless told not to); true when a stop
// was requested.
bool PauseOrStop(int32_t noPause) {
  return (noPause ? JobStopRequested.load() : WaitWhileProcessorPaused()) != 0;
}

// Room for the work records of two batches of members and their day slots, kept from one sum
// to the next of a build.
struct BatchRoom {
  PopulatedArray<SectorIndexRecord> records;
  PopulatedArray<int32_t> slots;

  void Reserve(size_t count) {
    if (records.Size() >= count) return;
    records = PopulatedArray<SectorIndexRecord>(count);
    slots = PopulatedArray<int32_t>(count);
  }
};

// The threads of one build: the calling thread and Count() - 1 more, each at idle priority as
// the job is. They end with the object.
class BuildWorkers {
 public:
  using Body = std::function<void(int index, int worker)>;

  explicit BuildWorkers(int count) {
    for (int w = 1; w < count; ++w) {
      std::thread t = StartThread([this, w] { Loop(w); });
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

  BatchRoom room;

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

// Room for the work records of one member on their way into the sums, in a batch's block.
struct LoadedMember {
  SectorIndexRecord* records = nullptr;  // those inside the span, first `count`
  int32_t* slots = nullptr;              // their day slots
  size_t count = 0;
  bool ascending = true;
  std::vector<DayAccumulator*> targets;  // the first day of each sum they go into
};

// Loads member i's work records into `out` (room for `room` records) and returns how many;
// adds the sums they go into to `targets`. `worker` tells the threads apart, for scratch space.
using LoadMember = std::function<size_t(int member, int worker, SectorIndexRecord* out, size_t room,
                                        std::vector<DayAccumulator*>& targets)>;

// The most memory the loaded batches of a sum may take.
constexpr size_t kMaxBatchBytes = size_t{64} << 20;

// Sums the work records of `count` members into their target sums (of `days` day slots from
// startDay) in member order. Members are loaded a batch at a time, each member by any thread;
// a loaded batch is added day range by day range, every range by one thread taking the members
// in order, so that each day's sums are made in the same order as on one thread and the index
// files come out the same byte for byte. The next batch is loaded while the current one is
// added. After each member `after(i)` runs on the calling thread (progress, pause and stop);
// when it returns true the sums stop there. Returns true when stopped.
bool SumMembersInOrder(BuildWorkers& workers, int count, size_t days, DayNumber startDay,
                       const LoadMember& load, const std::function<bool(int member)>& after) {
  if (count <= 0 || days == 0) return false;
  int threads = workers.Count();
  size_t memberBytes = days * (sizeof(SectorIndexRecord) + sizeof(int32_t));
  int batchSize = threads == 1 ? 1
                               : static_cast<int>(std::clamp<size_t>(kMaxBatchBytes / (2 * memberBytes), 1,
                                                                     8 * static_cast<size_t>(threads)));
  batchSize = std::min(batchSize, count);
  // Both batches in blocks whose pages are mapped at once, kept for the build's next sum.
  workers.room.Reserve(2 * static_cast<size_t>(batchSize) * days);
  std::vector<LoadedMember> batches[2];
  for (size_t b = 0; b < 2; ++b) {
    batches[b].resize(static_cast<size_t>(batchSize));
    for (size_t k = 0; k < static_cast<size_t>(batchSize); ++k) {
      size_t at = (b * static_cast<size_t>(batchSize) + k) * days;
      batches[b][k].records = workers.room.records.Data() + at;
      batches[b][k].slots = workers.room.slots.Data() + at;
    }
  }
  // More ranges than threads, so that a thread slowed down by others does not hold up the rest.
  int ranges = threads == 1 ? 1 : static_cast<int>(std::min<size_t>(4 * static_cast<size_t>(threads), days));

  auto loadMember = [&](std::vector<LoadedMember>& batch, int first, int k, int worker) {
    LoadedMember& loaded = batch[static_cast<size_t>(k)];
    loaded.targets.clear();
    size_t n = std::min(load(first + k, worker, loaded.records, days, loaded.targets), days);
    loaded.ascending = true;
    size_t kept = 0;
    // Dates are turned into day numbers once a month: the 1st to the 28th of a month whose
    // date was valid are valid, and follow its day number one by one.
    int32_t month = -1;
    int64_t monthSlot = 0;  // slot of the month's day 0
    for (size_t i = 0; i < n; ++i) {
      int32_t date = loaded.records[i].date;
      int32_t day = date % 100;
      int32_t slot = -1;
      if (date / 100 == month && day >= 1 && day <= 28) {
        int64_t at = monthSlot + day;
        if (at >= 0 && at < static_cast<int64_t>(days)) slot = static_cast<int32_t>(at);
      } else {
        slot = WorkRecordSlot(loaded.records[i], startDay, days);
        if (slot >= 0 && day >= 1 && day <= 28) {
          month = date / 100;
          monthSlot = static_cast<int64_t>(slot) - day;
        }
      }
      if (slot < 0) continue;
      if (kept > 0 && slot < loaded.slots[kept - 1]) loaded.ascending = false;
      loaded.slots[kept] = slot;
      loaded.records[kept++] = loaded.records[i];
    }
    loaded.count = kept;
  };
  auto addRange = [&](const std::vector<LoadedMember>& batch, int members, int range) {
    int32_t low = static_cast<int32_t>(days * static_cast<size_t>(range) / static_cast<size_t>(ranges));
    int32_t high = static_cast<int32_t>(days * static_cast<size_t>(range + 1) / static_cast<size_t>(ranges));
    for (int k = 0; k < members; ++k) {
      const LoadedMember& loaded = batch[static_cast<size_t>(k)];
      const int32_t* slots = loaded.slots;
      const SectorIndexRecord* recs = loaded.records;
      size_t size = loaded.count;
      if (loaded.ascending) {
        size_t begin = static_cast<size_t>(std::lower_bound(slots, slots + size, low) - slots);
        size_t end = static_cast<size_t>(std::lower_bound(slots + begin, slots + size, high) - slots);
        for (DayAccumulator* sums : loaded.targets) {
          for (size_t i = begin; i < end; ++i) AddToDay(sums[slots[i]], recs[i]);
        }
      } else {
        for (DayAccumulator* sums : loaded.targets) {
          for (size_t i = 0; i < size; ++i) {
            if (slots[i] >= low && slots[i] < high) AddToDay(sums[slots[i]], recs[i]);
          }
        }
      }
    }
  };

  int members = batchSize;
  workers.Run(members, [&](int k, int worker) { loadMember(batches[0], 0, k, worker); });
  for (int first = 0, b = 0; first < count; first += batchSize, b ^= 1) {
    int next = first + batchSize;
    int nextMembers = next < count ? std::min(batchSize, count - next) : 0;
    workers.Run(ranges + nextMembers, [&](int task, int worker) {
      if (task < ranges) {
        addRange(batches[b], members, task);
      } else {
        loadMember(batches[b ^ 1], next, task - ranges, worker);
      }
    });
    for (int k = 0; k < members; ++k) {
      if (after(first + k)) return true;
    }
    members = nextMembers;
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
    auto copy = std::make_shared<const DayAccumulators>(sums);
    Start(*copy, copy, name, startDay);
  }
  // Writes the group's file from sums that nothing changes or frees until WaitAll returns.
  void Write(std::span<const DayAccumulator> sums, const std::string& name, DayNumber startDay) {
    Start(sums, nullptr, name, startDay);
  }
  // Returns when every file handed over has been written.
  void WaitAll() {
    for (std::thread& t : running_) t.join();
    running_.clear();
  }

 private:
  // `owner` (may be null) keeps the sums alive until the file is written.
  void Start(std::span<const DayAccumulator> sums, std::shared_ptr<const void> owner, const std::string& name,
             DayNumber startDay) {
    if (running_.size() >= limit_) {
      running_.front().join();
      running_.erase(running_.begin());
    }
    std::thread t = StartThread([sums, owner, name, startDay] {
      IdleThreadPriority idle;
      // A file that cannot be written keeps the group's old one until the next rebuild makes it again.
      (void)WriteSectorIndex(sums, name, startDay);
    });
    if (t.joinable()) {
      running_.push_back(std::move(t));
    } else {
      (void)WriteSectorIndex(sums, name, startDay);
    }
  }

  size_t limit_;
  std::vector<std::thread> running_;
};

// Writes a security's work file; false (and no file) when it cannot be written.
bool WriteWorkFile(const std::string& path, const SectorIndexRecord* records, size_t count) {
  FileDescriptor file = OpenDescriptorShared(path, "wb", ShareMode::DenyAll);
  if (!file) return false;
  if (WriteSectorIndexRecords(file.Get(), records, count)) return true;
  ::unlink(path.c_str());
  return false;
}

// Reads one security's prices into `bars` (daily, at most the span's day count), makes its
// work records into `work` (room for as many) and writes its work file. A security without
// prices gets no file. Returns the number of records made; `written` tells whether the file
// was written.
size_t BuildSymbolWork(int32_t ident, const SectorIndexSpan& span, const std::string& workFolder,
                       Prices* bars, SectorIndexRecord* work, bool& written) {
  written = false;
  if (span.days <= 0) return 0;
  int count = ReadPriceFile(nullptr, ident, nullptr, bars, span.days, PERIOD_DAILY, nullptr);
  if (count <= 0) return 0;
  size_t made = MakeSymbolWorkRecords(bars, count, work);
  written = WriteWorkFile(MakeSectorWorkPath(workFolder, ident), work, made);
  return made;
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
      // Fails only when out of memory, which the program does not survive anyway.
      if (!excluded.count(ident)) (void)LinkListAppend(members, &ident, sizeof ident);
    }
    if (members.count <= MAX_ON_DEMAND_MEMBERS) {
      std::vector<Prices> bars(static_cast<size_t>(std::max(span.days, 0)));
      std::vector<SectorIndexRecord> work(bars.size());
      bool written = false;
      for (int32_t ident : ListIdents(members))
        BuildSymbolWork(ident, span, workFolder, bars.data(), work.data(), written);
      DayAccumulators accumulators;
      ZeroAccumulators(accumulators, span);
      if (AccumulateMemberWork(members, accumulators, workFolder, span.firstDay, noPause) == 0) {
        // A file that cannot be written keeps the group's old one until the next rebuild makes it again.
        (void)WriteSectorIndex(accumulators, sector.name, span.firstDay);  // the job's name for it
      }
    }
  }
  // Best effort: what cannot be deleted now stays until the next clean-up.
  (void)DeleteFolderAndFiles(workFolder);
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
[[nodiscard]] bool EnsureSectorIndexFile(const std::string& name, int32_t noPause) {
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
  // The buffer keeps its size and the build stops at its end.
  (void)GrowDayBuffer(CurrentSpan(source.get(), false).days);
}

void SectorIndexes::SectorIndexesDestroy() {
  ClearSectorIndexes();
  FreeTracked(dayBuffer);
  dayBuffer = nullptr;
  dayBufferDays = 0;
}

void SectorIndexes::ClearSectorIndexes() {
  int32_t position = 0, end = 0;
  for (HashCell<Etype>* cell = HashTableNext(position, end); !end; cell = HashTableNext(position, end)) {
    if (cell->payload) {
      auto* entry = static_cast<SectorSeriesEntry*>(cell->payload);
      FreeTracked(entry->series);
      entry->series = nullptr;
    }
  }
  HashTableClear();
}

bool SectorIndexes::GrowDayBuffer(int32_t days) {
  if (days <= dayBufferDays) return true;
  void* grown = ReallocTracked(dayBuffer, sizeof(SectorIndexRecord) * static_cast<size_t>(days));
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
    // Fails only when out of memory, which the program does not survive anyway.
    if (row.exchange == exchangeIdent) (void)LinkListAppend(list, &row.ident, sizeof row.ident);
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
        // Fails only when out of memory, which the program does not survive anyway.
        (void)LinkListAppend(list, &ident, sizeof ident);
      }
      if (atEnd) break;
    }
  }
}

namespace {

// Sums the work files of the members (in list order) into the accumulators on the given
// threads; 1 when stopped.
int SumMemberWork(BuildWorkers& workers, const std::vector<int32_t>& idents, DayAccumulators& accumulators,
                  const std::string& workFolder, DayNumber startDay, int32_t noPause) {
  int32_t total = static_cast<int32_t>(idents.size());
  // A work file is opened exclusively, so two of our threads loading a member listed twice
  // would shut each other out (and the loser would add nothing): such members' files are read
  // one thread at a time.
  std::unordered_map<int32_t, std::mutex> repeated;
  if (workers.Count() > 1) {
    std::unordered_set<int32_t> seen;
    for (int32_t ident : idents) {
      if (!seen.insert(ident).second) repeated.try_emplace(ident);
    }
  }
  bool stopped = SumMembersInOrder(
      workers, total, accumulators.size(), startDay,
      [&](int i, int, SectorIndexRecord* out, size_t room, std::vector<DayAccumulator*>& targets) {
        targets.push_back(accumulators.data());
        int32_t ident = idents[static_cast<size_t>(i)];
        auto it = repeated.find(ident);
        std::unique_lock<std::mutex> one;
        if (it != repeated.end()) one = std::unique_lock<std::mutex>(it->second);
        int read = ReadSectorIndexRecords(MakeSectorWorkPath(workFolder, ident), out, room, true);
        return static_cast<size_t>(std::max(read, 0));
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
  return SumMemberWork(callingThreadOnly, ListIdents(members), accumulators, workFolder, startDay, noPause);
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

// The memory that group sums made during the scan may take.
constexpr size_t kMaxScanGroupBytes = size_t{256} << 20;

// An exchange or sector as listed before the scan, with its sums when they are made during
// the scan.
struct GroupPlan {
  bool isExchange = false;
  int32_t ident = 0;
  std::vector<int32_t> members;
  DayAccumulator* sums = nullptr;  // null: summed from the work files when written
};

// Group sums made during the scan. A group whose members come in the order of the scan (each
// once) is summed there, as every member's work records pass on their way into "All
// Securities": the records its work file holds, added in member order, as summing the work
// files afterwards would add them, without reading those files again. When the group is
// written, its sums serve only if it is listed with the same members again; otherwise it is
// summed from the work files. Groups with the most members are summed during the scan first,
// as far as kMaxScanGroupBytes allows.
class ScanGroups {
 public:
  // Lists the groups and their members; `rows` are the securities as listed for the scan and
  // `symbols` the idents scanned, in order.
  void Plan(SectorDataSource& source, const std::vector<SectorSymbolRow>& rows,
            const std::vector<int32_t>& symbols, const SectorIndexSpan& span) {
    ofSymbol_.assign(symbols.size(), {});
    if (span.days <= 0) return;
    std::vector<SectorGroupRow> exchanges, sectors;
    source.ListExchanges(exchanges);
    source.ListSectors(sectors);
    std::unordered_map<int32_t, std::vector<int32_t>> exchangeMembers;
    for (const SectorSymbolRow& row : rows) exchangeMembers[row.exchange].push_back(row.ident);
    for (const SectorGroupRow& exchange : exchanges) {
      auto it = exchangeMembers.find(exchange.ident);
      plans_.push_back(
          {true, exchange.ident, it == exchangeMembers.end() ? std::vector<int32_t>{} : it->second, {}});
    }
    for (const SectorGroupRow& sector : sectors) {
      LinkList members;
      ListSectorMembers(members, sector.ident);
      plans_.push_back({false, sector.ident, ListIdents(members), {}});
    }

    // The scan position of every ident; -1 for one scanned twice, whose groups are left out.
    std::unordered_map<int32_t, int32_t> position;
    for (size_t i = 0; i < symbols.size(); ++i) {
      auto [it, added] = position.emplace(symbols[i], static_cast<int32_t>(i));
      if (!added) it->second = -1;
    }
    // The scan positions of each group's members in member order, when they ascend.
    std::vector<std::vector<int32_t>> scanned(plans_.size());
    std::vector<size_t> candidates;
    for (size_t p = 0; p < plans_.size(); ++p) {
      bool inOrder = true;
      for (int32_t ident : plans_[p].members) {
        auto it = position.find(ident);
        if (it == position.end()) continue;  // not scanned: it has no work file
        if (it->second < 0 || (!scanned[p].empty() && it->second <= scanned[p].back())) {
          inOrder = false;
          break;
        }
        scanned[p].push_back(it->second);
      }
      if (inOrder && !scanned[p].empty()) candidates.push_back(p);
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](size_t a, size_t b) { return scanned[a].size() > scanned[b].size(); });
    size_t days = static_cast<size_t>(span.days);
    size_t limit = kMaxScanGroupBytes / (days * sizeof(DayAccumulator));
    if (candidates.size() > limit) candidates.resize(limit);
    sums_ = PopulatedArray<DayAccumulator>(candidates.size() * days);
    for (size_t c = 0; c < candidates.size(); ++c) {
      size_t p = candidates[c];
      plans_[p].sums = sums_.Data() + c * days;
      for (int32_t at : scanned[p]) ofSymbol_[static_cast<size_t>(at)].push_back(static_cast<int32_t>(p));
    }
    days_ = days;
  }

  // Adds the sums that take the records of the scan's `symbol`-th security to `targets`.
  void AddTargets(int symbol, std::vector<DayAccumulator*>& targets) const {
    for (int32_t p : ofSymbol_[static_cast<size_t>(symbol)])
      targets.push_back(plans_[static_cast<size_t>(p)].sums);
  }

  // The sums of the group made during the scan, handed out once (they live as long as this
  // object); empty when the group was not summed there or is now listed with other members.
  std::span<const DayAccumulator> TakeSums(bool isExchange, int32_t ident,
                                           const std::vector<int32_t>& members) {
    for (GroupPlan& plan : plans_) {
      if (plan.sums && plan.isExchange == isExchange && plan.ident == ident && plan.members == members) {
        return {std::exchange(plan.sums, nullptr), days_};
      }
    }
    return {};
  }

 private:
  std::vector<GroupPlan> plans_;
  std::vector<std::vector<int32_t>> ofSymbol_;
  PopulatedArray<DayAccumulator> sums_;
  size_t days_ = 0;
};

// A rebuild not made: sector indexes turned off, or a later rebuild queued. True when bypassed.
bool RebuildBypassed() {
  if (SectorIndexesOff.load()) {
    ReportStatus("Done");
    JobCompleted = 1;
    return true;
  }
  if (IsLaterIndexJobQueued()) {
    LogEvent(EVENT_INFO, "Bypassing Rebuild Sector Indexes due to subsequent rebuild in queued process.");
    ReportStatus("Done");
    JobCompleted = 1;
    return true;
  }
  return false;
}

// Each symbol's work file, summed into `all` and into the groups planned for the scan. True
// when stopped.
bool ScanSymbolData(SectorIndexes& indexes, BuildWorkers& workers, const std::vector<int32_t>& symbols,
                    const SectorIndexSpan& span, const std::string& workFolder, const ScanGroups& scanGroups,
                    PopulatedArray<DayAccumulator>& all) {
  const int32_t symbolCount = static_cast<int32_t>(symbols.size());
  const size_t days = static_cast<size_t>(std::max(span.days, 0));
  PopulatedArray<Prices> bars(static_cast<size_t>(workers.Count()) * days);
  return SumMembersInOrder(
      workers, symbolCount, days, span.firstDay,
      [&](int i, int worker, SectorIndexRecord* out, size_t, std::vector<DayAccumulator*>& targets) {
        bool written = false;
        size_t made = BuildSymbolWork(symbols[static_cast<size_t>(i)], span, workFolder,
                                      bars.Data() + static_cast<size_t>(worker) * days, out, written);
        targets.push_back(all.Data());
        // A group takes what its members' work files hold.
        if (written) scanGroups.AddTargets(i, targets);
        return made;
      },
      [&](int i) {
        ReportProcessorProgress(PROGRESS_DETAIL1, CountText(i + 1, symbolCount).c_str(), 0);
        ReportProcessorProgress(PROGRESS_POSITION, nullptr, i + 1);
        return PauseOrStop(indexes.noPause);
      });
}

// The prior index files removed, then the index of all securities and of each exchange and
// sector written: from the scan's sums when it made them, else from the members' work files.
// True when stopped.
bool WriteGroupIndexes(SectorIndexes& indexes, SectorDataSource* source, BuildWorkers& workers,
                       const SectorIndexSpan& span, const std::string& workFolder, ScanGroups& scanGroups,
                       PopulatedArray<DayAccumulator>& all) {
  const size_t days = static_cast<size_t>(std::max(span.days, 0));
  bool stopped = false;
  ReportStatus("Loading Sectors...");
  std::vector<SectorGroupRow> sectors, exchanges;
  if (source) {
    source->ListSectors(sectors);
    source->ListExchanges(exchanges);
  }

  ReportStatus("Removing Prior Indexes...");
  {
    HookDatabaseLock databaseLock;
    // Best effort: what cannot be deleted now stays until the next clean-up.
    (void)DeleteSectorIndexFiles(SectorIndexFolder());
    // With the files go the temporaries of index writes that never finished.
    pricefile::RemoveStaleTemporaries(SectorIndexFolder());
  }

  ReportStatus("Writing Indexes...");
  int32_t groups = static_cast<int32_t>(sectors.size() + exchanges.size());
  int32_t position = groups;
  ReportProcessorProgress(PROGRESS_RANGE, nullptr, 2 * groups);
  ReportProcessorProgress(PROGRESS_POSITION, nullptr, position);
  GroupFileWriters writers(workers.Count());
  writers.Write(std::span<const DayAccumulator>(all.Data(), days), kAllSecurities, span.firstDay);
  DayAccumulators sums;
  for (int32_t k = 0; k < groups && !stopped; ++k) {
    bool isExchange = k < static_cast<int32_t>(exchanges.size());
    const SectorGroupRow& group =
        isExchange ? exchanges[static_cast<size_t>(k)] : sectors[static_cast<size_t>(k) - exchanges.size()];
    ReportProcessorProgress(PROGRESS_DETAIL2, (CountText(k + 1, groups) + " " + group.name).c_str(), 0);
    LinkList members;
    if (isExchange) {
      ListExchangeMembers(members, group.ident);
    } else {
      ListSectorMembers(members, group.ident);
    }
    std::vector<int32_t> idents = ListIdents(members);
    std::span<const DayAccumulator> made = scanGroups.TakeSums(isExchange, group.ident, idents);
    if (!made.empty()) {
      int32_t total = static_cast<int32_t>(idents.size());
      ReportProcessorProgress(PROGRESS_DETAIL1, CountText(total, total).c_str(), 0);
      stopped = PauseOrStop(indexes.noPause);
      if (!stopped) writers.Write(made, group.name, span.firstDay);
    } else {
      ZeroAccumulators(sums, span);
      stopped = SumMemberWork(workers, idents, sums, workFolder, span.firstDay, indexes.noPause) != 0;
      if (!stopped) writers.Write(sums, group.name, span.firstDay);
    }
    ReportProcessorProgress(PROGRESS_POSITION, nullptr, ++position);
  }
  writers.WaitAll();
  return stopped;
}

void RunRebuild(SectorIndexes& indexes) {
  JobCompleted = 0;
  if (RebuildBypassed()) return;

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

  ReportStatus("Loading Symbols...");
  std::vector<SectorSymbolRow> rows;
  if (source) source->ListSymbols(rows);
  std::vector<int32_t> symbols;
  for (const SectorSymbolRow& row : rows) {
    if (!row.excluded) symbols.push_back(row.ident);
  }
  ScanGroups scanGroups;
  if (source) scanGroups.Plan(*source, rows, symbols, span);

  ReportStatus("Scanning Symbol Data...");
  int32_t symbolCount = static_cast<int32_t>(symbols.size());
  ReportProcessorProgress(PROGRESS_RANGE, nullptr, 2 * symbolCount);
  size_t days = static_cast<size_t>(std::max(span.days, 0));
  PopulatedArray<DayAccumulator> all(days);
  bool stopped = ScanSymbolData(indexes, workers, symbols, span, workFolder, scanGroups, all);
  if (!stopped) stopped = WriteGroupIndexes(indexes, source.get(), workers, span, workFolder, scanGroups, all);

  if (!stopped) JobCompleted = 1;
  ReportStatus("Freeing Resources...");
  // The work files are removed on all the threads; the folder goes after them.
  workers.Run(symbolCount, [&](int i, int) {
    ::unlink(MakeSectorWorkPath(workFolder, symbols[static_cast<size_t>(i)]).c_str());
  });
  // Best effort: what cannot be deleted now stays until the next clean-up.
  (void)DeleteFolderAndFiles(workFolder);
  ReportStatus("Done");
}

}  // namespace

void RebuildSectorIndexes(SectorIndexes& indexes) {
  // The job runs at idle priority, and an ordinary user cannot raise a thread again once it is
  // idle: the job runs on a thread of its own that ends with it, so the caller keeps its
  // priority. A caller that holds the database lock runs it itself, at its own priority: the
  // job's thread would wait for that lock, and an idle holder would hold up every other thread.
  if (!ThreadHoldsDatabaseLock()) {
    std::thread job = StartThread([&indexes] { RunRebuild(indexes); });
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
  // The read that follows tells whether the file is there.
  (void)EnsureSectorIndexFile(fileName, table.noPause);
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
      AllocTracked(sizeof(SectorIndexRecord) * std::max<size_t>(days.size(), 1)));
  if (!series) return nullptr;
  std::copy(days.begin(), days.end(), series);

  std::string key = "d" + name;
  if (SectorSeriesEntry* old = FindEntry(table, key)) {
    FreeTracked(old->series);
    old->series = nullptr;
    table.HashTableRemoveKeyFree(key.c_str());
  }
  SectorSeriesEntry entry{series, static_cast<int32_t>(days.size())};
  Etype e;
  EtypeSetKey(e, key.c_str());
  EtypeSetPayload(e, &entry, sizeof entry);
  if (!e.key || !e.payload || !table.HashTableInsert(e)) {
    EtypeFreeKey(e);
    EtypeFreePayload(e);
    FreeTracked(series);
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
  // The read that follows tells whether the file is there.
  (void)EnsureSectorIndexFile(fileName, 1);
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
  // The read that follows tells whether the file is there.
  (void)EnsureSectorIndexFile(fileName, 1);
  struct stat st {};
  if (::stat(MakeSectorIndexPath(fileName).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  int64_t count = static_cast<int64_t>(st.st_size) / static_cast<int64_t>(SECTOR_INDEX_RECORD_SIZE);
  return static_cast<int>(std::min<int64_t>(count, std::numeric_limits<int>::max()));
}

}  // namespace mv
