// Readers and writers of price files. Readers take a file with one read and decode its records
// straight into daily bars or aggregate them (weeks, months, quarters, years, N-day bars);
// writers build the whole new file beside the old one and rename it into place.
#include "prices/PriceFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "core/AppState.h"
#include "core/CpuClones.h"
#include "core/Dates.h"
#include "core/StartThread.h"
#include "prices/BarAggregator.h"
#include "prices/PriceFileIo.h"

namespace mv {
namespace {

constexpr const char* kHeaderReadError = "Error reading header from file %s";
constexpr const char* kCorruptFile = "File is corrupt or not readable: %s";

// One read takes a whole file of up to 37,000 records; longer files are read in blocks of
// this size.
constexpr size_t kReadBytes = size_t{1} << 20;

// Calls `visit(record)` for each record of a block until it returns false; false then.
template <typename Visit>
bool EachRecord(const unsigned char* bytes, size_t count, Visit visit) {
  for (size_t i = 0; i < count; ++i) {
    if (!visit(bytes + i * PRICE_RECORD_SIZE)) return false;
  }
  return true;
}

// Decodes `count` records into daily bars. On x86-64 it is built twice, for processors with
// and without AVX2, and the loader picks one: with AVX2 the four prices of a bar are rounded
// in one register.
MV_CPU_CLONES("avx2", "default")
void DecodeDailyBars(const unsigned char* bytes, size_t count, Prices* out) {
  for (size_t i = 0; i < count; ++i) PriceRecordToDailyBar(DecodePriceRecord(bytes + i * PRICE_RECORD_SIZE), out[i]);
}

// Opens the file, checks its header and hands `visit` its first `maxRecords` records in
// blocks (`visit(bytes, count)`, the records' bytes as on disk) in order until it returns
// false. A file of ordinary length is read with one read, into a buffer that the thread keeps
// from file to file, so nothing is allocated per file. Returns 1 when the file was read, 0
// when it is missing or cannot be opened, -1 after the message of a short or foreign header.
template <typename Visit>
int ReadRecordsOf(WindowHandle window, int32_t ident, PriceFileHeader* header, size_t maxRecords, Visit visit) {
  if (header) *header = PriceFileHeader{};
  std::string path = MakePriceFilePath(ident);
  FileDescriptor file = pricefile::OpenForReading(path);
  if (!file) return 0;
  int fd = file.Get();
  // No size is asked for: the read asks for the records wanted and gets what the file holds.
  size_t records = maxRecords;
  thread_local std::vector<unsigned char> buffer;
  size_t want = records > (kReadBytes - PRICE_HEADER_SIZE) / PRICE_RECORD_SIZE ? kReadBytes
                                                                               : PRICE_HEADER_SIZE + records * PRICE_RECORD_SIZE;
  if (buffer.size() < want) buffer.resize(want);
  size_t got = pricefile::ReadAt(fd, buffer.data(), want, 0);
  if (got < PRICE_HEADER_SIZE) {
    pricefile::ShowFileError(window, kHeaderReadError, path);
    return -1;
  }
  PriceFileHeader read = DecodePriceFileHeader(buffer.data());
  if (read.magic != PRICE_FILE_MAGIC) {
    pricefile::ShowFileError(window, kCorruptFile, path);
    return -1;
  }
  if (header) *header = read;

  size_t done = 0, at = PRICE_HEADER_SIZE;
  for (;;) {
    size_t n = std::min((got - at) / PRICE_RECORD_SIZE, records - done);
    if (n > 0 && !visit(static_cast<const unsigned char*>(buffer.data() + at), n)) return 1;
    done += n;
    if (done >= records || got < want) return 1;  // a short read is the end of the file
    want = std::min(records - done, kReadBytes / PRICE_RECORD_SIZE) * PRICE_RECORD_SIZE;
    got = pricefile::ReadAt(fd, buffer.data(), want,
                            static_cast<int64_t>(PRICE_HEADER_SIZE + done * PRICE_RECORD_SIZE));
    at = 0;
  }
}

// Opens the file and checks its header only: -1 after a message, else 0.
int CheckHeaderOnly(WindowHandle window, int32_t ident, PriceFileHeader* header) {
  return std::min(ReadRecordsOf(window, ident, header, 0, [](const unsigned char*, size_t) { return false; }), 0);
}

int WriteReplacing(WindowHandle window, int32_t ident, const PriceFileHeader& header, const PriceRecord* records,
                   size_t count) {
  std::string path = MakePriceFilePath(ident);
  // Hold the old file exclusively while it is replaced, so that a reader or an update in
  // progress finishes first and no other writer replaces it at the same time.
  bool missing = false;
  pricefile::OpenFile held = pricefile::OpenForUpdate(path, missing);
  if (!held && !missing) return pricefile::ReportWriteResult(window, pricefile::WriteResult::OpenFailed, path);
  return pricefile::ReportWriteResult(window, pricefile::ReplaceFile(path, header, records, count), path);
}

}  // namespace

std::string MakePriceFilePath(int32_t ident) { return PricesPath + std::to_string(ident) + ".prc"; }

int32_t CountPriceBars(int32_t ident) {
  struct stat st {};
  if (::stat(MakePriceFilePath(ident).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  int64_t count = pricefile::RecordCountFromSize(st.st_size);
  return count > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                      : static_cast<int32_t>(count);
}

int ReadPriceFile(WindowHandle window, int32_t ident, PriceFileHeader* header, Prices* bars, int maxBars,
                  int periodicity, LinkList* dates) {
  if (!bars || maxBars <= 0) return CheckHeaderOnly(window, ident, header);
  if (periodicity < PERIOD_WEEKLY || periodicity > PERIOD_LAST_NDAY) {
    // Each record is decoded straight into its bar.
    int count = 0;
    int read = ReadRecordsOf(window, ident, header, static_cast<size_t>(maxBars),
                             [&](const unsigned char* bytes, size_t n) {
                               DecodeDailyBars(bytes, n, bars + count);
                               count += static_cast<int>(n);
                               return true;
                             });
    return read <= 0 ? read : count;
  }

  LinkList ownList;  // N-day bars without a caller's list cut their own
  BarAggregator aggregator(periodicity, bars, maxBars, dates ? dates : &ownList);
  // Aggregated bars take the prices widened from single precision without rounding.
  int read = ReadRecordsOf(window, ident, header, std::numeric_limits<size_t>::max(),
                           [&](const unsigned char* bytes, size_t n) {
                             return EachRecord(bytes, n, [&](const unsigned char* record) {
                               return aggregator.Add(PriceRecordToWideBar(DecodePriceRecord(record)));
                             });
                           });
  return read <= 0 ? read : aggregator.Finish();
}

int ReadPriceBarsInRange(WindowHandle window, int32_t ident, PriceFileHeader* header, Prices* bars, int maxBars,
                         int32_t fromDate, int32_t toDate) {
  if (!bars || maxBars <= 0) return CheckHeaderOnly(window, ident, header);
  int count = 0;
  int read = ReadRecordsOf(window, ident, header, std::numeric_limits<size_t>::max(),
                           [&](const unsigned char* bytes, size_t n) {
                             return EachRecord(bytes, n, [&](const unsigned char* record) {
                               int32_t date = le::GetInt32(record);
                               if (date >= fromDate && date <= toDate) {
                                 PriceRecordToDailyBar(DecodePriceRecord(record), bars[count++]);
                               }
                               return count < maxBars;
                             });
                           });
  return read <= 0 ? read : count;
}

int ReadPriceRecordsInRange(WindowHandle window, int32_t ident, PriceFileHeader* header, int32_t fromDate,
                            int32_t toDate, std::vector<PriceRecord>& result) {
  result.clear();
  int read = 0;
  try {
    read = ReadRecordsOf(window, ident, header, std::numeric_limits<size_t>::max(),
                         [&](const unsigned char* bytes, size_t n) {
                           return EachRecord(bytes, n, [&](const unsigned char* record) {
                             int32_t date = le::GetInt32(record);
                             if (date >= fromDate && date <= toDate) result.push_back(DecodePriceRecord(record));
                             return true;
                           });
                         });
    result.shrink_to_fit();
  } catch (const std::bad_alloc&) {
    result = std::vector<PriceRecord>();
    ShowMessageBox(window, "Memory allocation error.", "Error", MB_OK | MB_ICONWARNING);
    return -1;
  }
  if (read <= 0) return read;
  if (result.size() > static_cast<size_t>(std::numeric_limits<int>::max())) result.resize(std::numeric_limits<int>::max());
  return static_cast<int>(result.size());
}

int WritePriceFile(WindowHandle window, int32_t ident, const std::string& symbol, const Prices* bars, int count,
                   int32_t appended) {
  if (!bars || count < 0) count = 0;
  std::vector<PriceRecord> records(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) records[i] = PriceBarToRecord(bars[i]);
  return WriteReplacing(window, ident, MakePriceFileHeader(ident, symbol, appended < 0 ? 0 : appended),
                        records.data(), records.size());
}

UnnamedPriceFile::UnnamedPriceFile() = default;
UnnamedPriceFile::~UnnamedPriceFile() = default;
UnnamedPriceFile::UnnamedPriceFile(UnnamedPriceFile&&) noexcept = default;
UnnamedPriceFile& UnnamedPriceFile::operator=(UnnamedPriceFile&&) noexcept = default;

bool UnnamedPriceFile::Write(const Prices* bars, int count) {
  staged_.reset();
  records_ = 0;
  if (!bars || count < 0) count = 0;
  std::vector<PriceRecord> records(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) records[static_cast<size_t>(i)] = PriceBarToRecord(bars[i]);
  auto staged = std::make_unique<pricefile::StagedReplacement>();
  // The header's room holds zeros until the batch writes it: a file that never gets it is
  // never put in place.
  const pricefile::WriteResult written = staged->StageInFolder(PricesPath, [&](int fd) {
    return pricefile::WriteHeaderAndRecords(fd, PriceFileHeader{}, records.data(), records.size());
  });
  if (written != pricefile::WriteResult::Done) return false;
  staged_ = std::move(staged);
  records_ = records.size();
  return true;
}

struct PriceFileBatch::Entry {
  int32_t ident = 0;
  std::string path;
  size_t bytes = 0;
  pricefile::OpenFile held;  // the old file, held exclusively until the new one is in place
  std::unique_ptr<pricefile::StagedReplacement> staged;
  // Set by the flushing threads under their mutex.
  bool flushEnded = false;
  bool durable = false;
};

// Threads that flush the batch's files as they come, each waiting for the disk on one file.
struct PriceFileBatch::Flushing {
  static constexpr int kThreads = 16;
  std::mutex mutex;
  std::condition_variable queued, ended;
  std::deque<Entry*> queue;
  bool stopping = false;
  std::vector<std::thread> threads;

  Flushing() {
    for (int t = 0; t < kThreads; ++t) {
      std::thread flusher = StartThread([this] { Run(); });
      if (flusher.joinable()) threads.push_back(std::move(flusher));
    }
  }
  ~Flushing() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
    }
    queued.notify_all();
    for (std::thread& t : threads) t.join();
  }
  void Run() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      queued.wait(lock, [&] { return stopping || !queue.empty(); });
      if (stopping) return;
      Entry* entry = queue.front();
      queue.pop_front();
      lock.unlock();
      const bool durable = entry->staged->Flush();
      lock.lock();
      entry->durable = durable;
      entry->flushEnded = true;
      ended.notify_all();
    }
  }
};

PriceFileBatch::PriceFileBatch() = default;
PriceFileBatch::~PriceFileBatch() {
  // The threads end before the files they may be flushing are removed.
  flushing_.reset();
}

bool PriceFileBatch::Holds(int32_t ident) const {
  return std::any_of(entries_.begin(), entries_.end(), [ident](const auto& e) { return e->ident == ident; });
}
size_t PriceFileBatch::Count() const { return entries_.size(); }
size_t PriceFileBatch::Bytes() const { return bytes_; }

namespace {

// The batch entry of a security with its old file held; null when the old file is there but
// cannot be held.
template <typename Entry>
std::unique_ptr<Entry> HoldOldFile(int32_t ident) {
  auto entry = std::make_unique<Entry>();
  entry->ident = ident;
  entry->path = MakePriceFilePath(ident);
  bool missing = false;
  entry->held = pricefile::OpenForUpdate(entry->path, missing);
  if (!entry->held && !missing) return nullptr;
  return entry;
}

}  // namespace

int PriceFileBatch::Queue(std::unique_ptr<Entry> entry, size_t records) {
  entry->bytes = PRICE_HEADER_SIZE + records * PRICE_RECORD_SIZE;
  bytes_ += entry->bytes;
  if (!flushing_) flushing_ = std::make_unique<Flushing>();
  if (flushing_->threads.empty()) {
    // No flushing thread could be started: the file is flushed here.
    entry->durable = entry->staged->Flush();
    entry->flushEnded = true;
    entries_.push_back(std::move(entry));
    return 0;
  }
  {
    std::lock_guard<std::mutex> lock(flushing_->mutex);
    flushing_->queue.push_back(entry.get());
  }
  flushing_->queued.notify_one();
  entries_.push_back(std::move(entry));
  return 0;
}

int PriceFileBatch::Failed(WindowHandle window, pricefile::WriteResult result, const std::string& path) {
  if (result == pricefile::WriteResult::Done) return 0;
  if (!report_) return pricefile::ReportWriteResult(window, result, path);
  report_(pricefile::WriteResultText(result, path));
  return 1;
}

int PriceFileBatch::Add(WindowHandle window, int32_t ident, const std::string& symbol, const Prices* bars, int count) {
  if (Holds(ident)) return 1;
  if (!bars || count < 0) count = 0;
  auto entry = HoldOldFile<Entry>(ident);
  if (!entry) return Failed(window, pricefile::WriteResult::OpenFailed, MakePriceFilePath(ident));
  std::vector<PriceRecord> records(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) records[static_cast<size_t>(i)] = PriceBarToRecord(bars[i]);
  const PriceFileHeader header = MakePriceFileHeader(ident, symbol, 0);
  entry->staged = std::make_unique<pricefile::StagedReplacement>();
  const pricefile::WriteResult written = entry->staged->Stage(entry->path, [&](int fd) {
    return pricefile::WriteHeaderAndRecords(fd, header, records.data(), records.size());
  });
  if (written != pricefile::WriteResult::Done) return Failed(window, written, entry->path);
  return Queue(std::move(entry), records.size());
}

int PriceFileBatch::Add(WindowHandle window, int32_t ident, const std::string& symbol, UnnamedPriceFile&& file) {
  std::unique_ptr<pricefile::StagedReplacement> staged = std::move(file.staged_);
  const size_t records = file.records_;
  file.records_ = 0;
  if (!staged || Holds(ident)) return 1;
  auto entry = HoldOldFile<Entry>(ident);
  if (!entry) return Failed(window, pricefile::WriteResult::OpenFailed, MakePriceFilePath(ident));
  unsigned char head[PRICE_HEADER_SIZE];
  EncodePriceFileHeader(MakePriceFileHeader(ident, symbol, 0), head);
  if (!pricefile::WriteAllAt(staged->Descriptor(), head, sizeof head, 0))
    return Failed(window, pricefile::WriteResult::HeaderFailed, entry->path);
  staged->Target(entry->path, entry->held.get());
  entry->staged = std::move(staged);
  return Queue(std::move(entry), records);
}

void PriceFileBatch::Commit(WindowHandle window, const std::function<void(int32_t ident, bool placed)>& placed) {
  Place(window, true, placed);
}

void PriceFileBatch::CommitFlushed(WindowHandle window,
                                   const std::function<void(int32_t ident, bool placed)>& placed) {
  Place(window, false, placed);
}

void PriceFileBatch::Place(WindowHandle window, bool wait,
                           const std::function<void(int32_t ident, bool placed)>& placed) {
  if (entries_.empty()) return;
  std::vector<std::unique_ptr<Entry>> ready, waiting;
  {
    std::unique_lock<std::mutex> lock(flushing_->mutex);
    if (wait) {
      flushing_->ended.wait(lock, [&] {
        return std::all_of(entries_.begin(), entries_.end(), [](const auto& e) { return e->flushEnded; });
      });
    }
    for (auto& entry : entries_) (entry->flushEnded ? ready : waiting).push_back(std::move(entry));
  }
  entries_ = std::move(waiting);
  for (auto& entry : ready) {
    bytes_ -= entry->bytes;
    const pricefile::WriteResult result =
        entry->durable ? entry->staged->Finish() : pricefile::WriteResult::RecordsFailed;
    entry->held.reset();
    const bool ok = Failed(window, result, entry->path) == 0;
    if (placed) placed(entry->ident, ok);
  }
}

int RewritePriceFile(WindowHandle window, int32_t ident, const std::string& symbol, const Prices* bars, int count) {
  return WritePriceFile(window, ident, symbol, bars, count, 0);
}

int WritePriceRecords(WindowHandle window, int32_t ident, const std::string& symbol, const PriceRecord* records,
                      int count) {
  if (!records || count < 0) count = 0;
  return WriteReplacing(window, ident, MakePriceFileHeader(ident, symbol, -1), records,
                        static_cast<size_t>(count));
}

}  // namespace mv
