#include "import/AsciiPriceImport.h"


#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/EventLog.h"
#include "core/EventSink.h"
#include "core/Folders.h"
#include "core/JobControl.h"
#include "core/StartThread.h"
#include "core/Strings.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/SecuritiesRecords.h"
#include "db/TableRows.h"
#include "import/AsciiPriceFiles.h"
#include "jobs/ImportSchedulePages.h"

namespace fs = std::filesystem;

namespace mv {
namespace {

constexpr int kSymSymbolTag = 1;  // UPPER(symbol)

// The regular files of the folder, sorted by path.
bool ListFolderFiles(const std::string& folder, std::vector<fs::path>& files, std::string* error) {
  std::error_code ec;
  if (folder.empty() || !fs::is_directory(folder, ec)) {
    *error = "The entered directory could not be found or accessed.";
    return false;
  }
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    if (it->is_regular_file(typeError)) files.push_back(it->path());
  }
  if (ec) {
    *error = "The entered directory could not be found or accessed.";
    return false;
  }
  std::sort(files.begin(), files.end());
  return true;
}

std::string Format1(const char* pattern, const std::string& a) {
  char text[1200];
  std::snprintf(text, sizeof text, pattern, a.c_str());
  return text;
}

// The ident of the symbol's sym row; 0 when there is none.
int32_t ExistingIdent(const std::string& symbol) {
  DatabaseLockGuard lock;
  LocalTableHandle local(&SecuritiesDb);
  SecurityRecord row{};
  const std::string upper = ToUpperAscii(symbol);
  std::strncpy(row.symbol, upper.c_str(), sizeof row.symbol - 1);
  std::string ignored;
  return cbchain(nullptr, &local.handle, &row, nullptr, kSymSymbolTag, &ignored) == 0 ? row.ident : 0;
}

// Adds the stored bars of the security that `keep` accepts and the import did not supply, and
// puts the whole in date order.
template <typename Keep>
void KeepStoredBars(const std::string& symbol, std::vector<Prices>& bars, Keep keep) {
  const int32_t ident = ExistingIdent(symbol);
  if (ident == 0) return;
  const int32_t stored = CountPriceBars(ident);
  if (stored <= 0) return;
  std::vector<Prices> old(static_cast<size_t>(stored) + 16);
  const int n = ReadPriceFile(nullptr, ident, nullptr, old.data(), static_cast<int>(old.size()), PERIOD_DAILY, nullptr);
  if (n <= 0) return;
  old.resize(static_cast<size_t>(n));
  std::vector<int32_t> supplied;
  supplied.reserve(bars.size());
  for (const Prices& b : bars) supplied.push_back(b.date);
  std::sort(supplied.begin(), supplied.end());
  bool added = false;
  for (const Prices& b : old) {
    if (keep(b.date) && !std::binary_search(supplied.begin(), supplied.end(), b.date)) {
      bars.push_back(b);
      added = true;
    }
  }
  if (added) std::stable_sort(bars.begin(), bars.end(), [](const Prices& a, const Prices& b) { return a.date < b.date; });
}

class AsciiSourceBase : public PriceSource {
 public:
  AsciiSourceBase(const ImportPricesJobRequest& request, ImportJobContext* context)
      : request_(request), format_(AsciiFormatOf(request)), context_(context ? context : &processor_) {
    existingOnly_ = ReadProgramIniInt(kExistingSymbolsOnlySection, kExistingSymbolsOnlyKey) != 0;
  }
  bool ExistingSymbolsOnly() const override { return existingOnly_; }
  bool RecordsEveryExchange() const override { return true; }
  bool RowsMayWait() const override { return true; }
  // A failed price check is the job's first problem as far as the Event Viewer goes: it opens
  // nothing, and no later problem of the job opens the viewer either.
  void PriceCheckFailed() override { viewerShown_ = true; }

 protected:
  // Logs a problem of a file or symbol; the first of the job opens the Event Viewer.
  void Problem(int32_t flags, const std::string& text) {
    LogEvent(flags, text);
    if (!viewerShown_) {
      viewerShown_ = true;
      ShowEventViewer();
    }
  }
  bool HasRange() const { return format_.firstDate != 0 || format_.lastDate != 0; }
  bool OutsideRange(int32_t date) const {
    return (format_.firstDate != 0 && date < format_.firstDate) || (format_.lastDate != 0 && date > format_.lastDate);
  }

  ImportPricesJobRequest request_;
  AsciiFormat format_;
  ProcessorJobContext processor_;
  ImportJobContext* context_;
  bool existingOnly_ = false;
  bool viewerShown_ = false;
};

// The files of an import with one symbol per file, read, parsed, checked and written ahead into
// their new price files on threads of their own, a bounded number of files ahead of the job
// thread, which takes them in order. Each file is written on the thread that parsed it; the job
// thread only makes the rows and names the files. The readers touch no table.
class AsciiFileReaders {
 public:
  struct Slot {
    bool ready = false;
    bool opened = true;
    AsciiSymbolFile parsed;
    bool checked = false;  // `prices` holds the checked bars, written ahead when they could be
    CheckedPrices prices;
  };

  // `writeAhead`: whether the bars of a file are checked and written where they are read (not
  // when stored bars are to be added to them first).
  AsciiFileReaders(const std::vector<fs::path>& files, const AsciiFormat& format, int threads, bool writeAhead)
      : files_(files), format_(format), writeAhead_(writeAhead), slots_(files.size()),
        ahead_(std::max<size_t>(32, static_cast<size_t>(threads) * 16)) {
    for (int t = 0; t < threads; ++t) {
      std::thread reader = StartThread([this] { Read(); });
      if (reader.joinable()) pool_.push_back(std::move(reader));
    }
  }
  ~AsciiFileReaders() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : pool_) t.join();
  }
  AsciiFileReaders(const AsciiFileReaders&) = delete;
  AsciiFileReaders& operator=(const AsciiFileReaders&) = delete;

  // The slot of file `i` once it is read; the files before it are done with (their slots are
  // freed, and what was written ahead for them and not taken is removed).
  Slot& Take(size_t i) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (size_t k = taken_; k < i && k < slots_.size(); ++k) slots_[k] = Slot{};
    if (i > taken_) {
      taken_ = i;
      wake_.notify_all();
    }
    if (pool_.empty() && !slots_[i].ready) {
      // No reader could be started: the job thread reads the file itself.
      std::string text;
      slots_[i] = ReadOne(i, text);
    }
    wanted_ = i;
    done_.wait(lock, [&] { return slots_[i].ready; });
    wanted_ = kNone;
    return slots_[i];
  }

 private:
  void Read() {
    std::string text;
    for (;;) {
      size_t k = 0;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return stopping_ || next_ >= files_.size() || next_ < taken_ + ahead_; });
        if (stopping_ || next_ >= files_.size()) return;
        k = next_++;
      }
      Slot slot = ReadOne(k, text);
      bool wanted = false;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        slots_[k] = std::move(slot);
        wanted = k == wanted_;
      }
      // Only the file the job thread waits for wakes it.
      if (wanted) done_.notify_one();
    }
  }

  // Reads, parses, checks and writes ahead the file at `k`.
  Slot ReadOne(size_t k, std::string& text) const {
    Slot slot;
    slot.ready = true;
    if (!ReadWholeFile(files_[k], text)) {
      slot.opened = false;
      return slot;
    }
    ParseAsciiSymbolFile(text, files_[k], format_, slot.parsed);
    AsciiSymbolFile& file = slot.parsed;
    if (writeAhead_ && !file.dropped && !file.symbol.empty() && file.category != 0) {
      CheckPrices(std::move(file.bars), slot.prices);
      // Written, the bars are freed here, on the thread that allocated them (`= {}` would keep
      // their memory until the job thread frees it, which then gives this thread's heap back).
      if (slot.prices.file.Write(slot.prices.bars.data(), slot.prices.count)) slot.prices.bars = std::vector<Prices>();
      slot.checked = true;
    }
    return slot;
  }

  const std::vector<fs::path>& files_;
  const AsciiFormat& format_;
  const bool writeAhead_;
  std::vector<Slot> slots_;
  const size_t ahead_;  // how far the readers may run ahead of the job thread
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  size_t next_ = 0;   // the next file a reader takes
  size_t taken_ = 0;  // the file the job thread is at
  static constexpr size_t kNone = static_cast<size_t>(-1);
  size_t wanted_ = kNone;  // the file the job thread waits for
  bool stopping_ = false;
  std::vector<std::thread> pool_;
};

// One symbol per file, named by the file.
class AsciiFileSource : public AsciiSourceBase {
 public:
  AsciiFileSource(const ImportPricesJobRequest& request, ImportJobContext* context, int threads)
      : AsciiSourceBase(request, context), threads_(std::max(threads, 1)) {}

  int Open(std::string* error) override {
    if (!ListFolderFiles(request_.folder, files_, error)) return 1;
    context_->Progress(PROGRESS_STATUS_LINE, "Importing Prices...", 0);
    // With a date range the stored bars outside it join the file's before the checks, on the
    // job thread, which reads the table for them.
    readers_ = std::make_unique<AsciiFileReaders>(files_, format_, threads_, !HasRange());
    return 0;
  }
  int32_t Count() override { return static_cast<int32_t>(files_.size()); }

  int ReadSecurity(int32_t index, ImportedSecurity& security) override {
    AsciiFileReaders::Slot& slot = readers_->Take(static_cast<size_t>(index));
    AsciiSymbolFile& file = slot.parsed;
    const std::string path = files_[static_cast<size_t>(index)].string();
    if (!slot.opened) {
      Problem(3, Format1("Unable to open input file: %s. Check your ASCII import settings to ensure the requested file "
                         "exists.",
                         path));
      return 1;
    }
    for (const std::string& m : file.messages) Problem(1, m);
    if (file.dropped) return 1;
    if (file.symbol.empty()) {
      Problem(1, Format1("No Symbol found in import file: %s", path));
      return 1;
    }
    if (file.category == 0 && !FindBadSymbolChar(file.symbol)) {
      Problem(1, Format1("No Product Identification designation for symbol: %s", file.symbol));
      return 1;
    }
    security = ImportedSecurity{};
    security.symbol = file.symbol;
    security.description = file.name;
    security.category = file.category;
    security.exchange = file.exchange;
    return 0;
  }

  bool TakeCheckedPrices(int32_t index, CheckedPrices& prices) override {
    AsciiFileReaders::Slot& slot = readers_->Take(static_cast<size_t>(index));
    if (!slot.checked) return false;
    prices = std::move(slot.prices);
    slot.checked = false;
    return true;
  }

  int LoadPrices(int32_t index, int, std::vector<Prices>& bars) override {
    AsciiSymbolFile& file = readers_->Take(static_cast<size_t>(index)).parsed;
    bars = std::move(file.bars);
    file.bars = {};
    // The file is the security's history inside the range; what lies outside stays as stored.
    if (HasRange()) KeepStoredBars(SymbolOf(index), bars, [this](int32_t date) { return OutsideRange(date); });
    return 0;
  }
  std::string Origin(int32_t index) override { return files_[static_cast<size_t>(index)].string(); }

 private:
  std::string SymbolOf(int32_t index) const { return AsciiSymbolOfFileName(files_[static_cast<size_t>(index)]); }

  int threads_;
  std::vector<fs::path> files_;
  std::unique_ptr<AsciiFileReaders> readers_;
};

// Symbols from a field: every file read first, the lines filed by symbol.
class AsciiRecordSource : public AsciiSourceBase {
 public:
  AsciiRecordSource(const ImportPricesJobRequest& request, ImportJobContext* context)
      : AsciiSourceBase(request, context), collector_(format_) {}

  int Open(std::string* error) override {
    std::vector<fs::path> files;
    if (!ListFolderFiles(request_.folder, files, error)) return 1;
    context_->Progress(PROGRESS_STATUS_LINE, "Importing Prices...", 0);
    const int32_t total = static_cast<int32_t>(files.size());
    context_->Progress(PROGRESS_RANGE, "", total * 2);
    std::string text;
    std::vector<std::string> messages;
    for (int32_t i = 0; i < total; ++i) {
      if (WaitOutPause(*context_)) return 0;  // the worker sees the stop and ends
      context_->Progress(PROGRESS_POSITION, "", i + 1);
      char counter[48];
      std::snprintf(counter, sizeof counter, "%d of %d", static_cast<int>(i + 1), static_cast<int>(total));
      context_->Progress(PROGRESS_DETAIL1, counter, 0);
      const std::string path = files[static_cast<size_t>(i)].string();
      if (!ReadWholeFile(files[static_cast<size_t>(i)], text)) {
        Problem(3, Format1("Unable to open input file: %s. Check your ASCII import settings to ensure the requested "
                           "file exists.",
                           path));
        continue;
      }
      messages.clear();
      collector_.AddFile(text, path, messages);
      for (const std::string& m : messages) Problem(1, m);
    }
    for (auto& [key, block] : collector_.Symbols()) blocks_.push_back(&block);
    return 0;
  }
  int32_t Count() override { return static_cast<int32_t>(blocks_.size()); }
  // The read phase filled the first half of the bar (twice the number of files); the symbols
  // fill a bar of twice their number from its middle.
  int32_t ProgressParts() const override { return 2; }

  int ReadSecurity(int32_t index, ImportedSecurity& security) override {
    const AsciiSymbolBlock& block = *blocks_[static_cast<size_t>(index)];
    if (block.symbol.empty()) {
      Problem(1, Format1("No Symbol found in record in import file: %s", block.firstPath));
      return 1;
    }
    if (block.category == 0 && !FindBadSymbolChar(block.symbol)) {
      Problem(1, Format1("No Product Identification designation for symbol: %s", block.symbol));
      return 1;
    }
    security = ImportedSecurity{};
    security.symbol = block.symbol;
    security.description = block.name;
    security.category = block.category;
    security.exchange = block.exchange;
    return 0;
  }

  int LoadPrices(int32_t index, int, std::vector<Prices>& bars) override {
    AsciiSymbolBlock& block = *blocks_[static_cast<size_t>(index)];
    bars.clear();
    bars.reserve(block.bars.size());
    for (const auto& [date, bar] : block.bars) bars.push_back(bar);
    block.bars.clear();
    KeepStoredBars(block.symbol, bars, [](int32_t) { return true; });
    return 0;
  }
  std::string Origin(int32_t index) override { return blocks_[static_cast<size_t>(index)]->firstPath; }

 private:
  AsciiRecordCollector collector_;
  std::vector<AsciiSymbolBlock*> blocks_;
};

}  // namespace

std::unique_ptr<PriceSource> MakeAsciiPriceSource(const ImportPricesJobRequest& request, ImportJobContext* context,
                                                  int threads) {
  if (threads <= 0) threads = std::clamp(AllowedProcessorCount(), 1, 8);
  if (request.symbolFromField == 1) return std::make_unique<AsciiRecordSource>(request, context);
  return std::make_unique<AsciiFileSource>(request, context, threads);
}

int RegisterAsciiPriceImport() {
  return RegisterPriceImportSource(PRICE_SOURCE_ASCII, [](const ImportPricesJobRequest& request) {
    return MakeAsciiPriceSource(request);
  });
}

}  // namespace mv
