#include "import/PriceImportJob.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_set>
#include <utility>

#include "core/AppState.h"
#include "core/DataFolder.h"
#include "core/EventSink.h"
#include "core/FixedText.h"
#include "core/JobControl.h"
#include "core/Numbers.h"
#include "core/Strings.h"
#include "core/ThreadPriority.h"
#include "db/CacheLoaders.h"
#include "db/CombinationCounts.h"
#include "db/DatabaseLock.h"
#include "db/SecuritiesRecords.h"
#include "import/ImportJobBody.h"
#include "import/PriceChecks.h"
#include "import/PriceImportSteps.h"
#include "jobs/JobBodies.h"
#include "prices/ExchangeSetup.h"
#include "prices/PriceValidation.h"
#include "prices/SectorIndexFile.h"
#include "prices/SectorIndexes.h"
#include "prices/SymbolSetup.h"

namespace mv {
namespace {

std::mutex g_rebuildMutex;
IndexRebuild g_rebuild;

void RebuildIndexes() {
  IndexRebuild rebuild;
  {
    std::lock_guard<std::mutex> lock(g_rebuildMutex);
    rebuild = g_rebuild;
  }
  if (rebuild) {
    rebuild();
    return;
  }
  auto indexes = std::make_unique<SectorIndexes>();
  RebuildSectorIndexes(*indexes);
}

class Worker {
 public:
  Worker(const ImportPricesJobRequest& request, PriceSource& source, ImportJobContext& context)
      : request_(request), source_(source), context_(context) {}

  PriceImportOutcome Run() {
    context_.Progress(PROGRESS_STATUS_AREA, "Import Prices", 0);
    IdleThreadPriority idle;
    // The source opens before anything is deleted: a source that cannot be read leaves the
    // prices, symbols and sectors as they were.
    std::string error;
    if (source_.Open(&error) != 0) {
      FailJob(error.empty() ? "Unable to open the price import source." : error);
      return End(PriceImportOutcome::Failed);
    }
    // A source may read for long while it opens; a stop meanwhile ends the job at once.
    if (context_.StopRequested()) return End(PriceImportOutcome::Stopped);
    const PriceSource::UnreadParts unread = source_.Unread();
    // Clearing symbols and sectors removes every stored history at once: not while part of what
    // would replace them cannot be read.
    if (request_.clearPrevious == 2 && (!unread.places.empty() || !unread.symbols.empty())) {
      FailJob(unread.places.empty()
                  ? "Nothing was removed: the prices of " + SecuritiesText(static_cast<int32_t>(unread.symbols.size())) +
                        " listed could not be read (see the event log)."
                  : "Nothing was removed: " + unread.places.front() + " could not be read.");
      return End(PriceImportOutcome::Failed);
    }
    {
      DatabaseLockGuard lock;
      // Best effort: what cannot be deleted now stays until the next clean-up.
      (void)DeleteSectorIndexFiles(SectorIndexFolder());
    }
    // Clearing the prior prices alone waits for the end of the job: a security's stored history
    // goes only when its new one is in place or the source does not list it, so a source that
    // cannot be read, a stop or a crash part way never leaves a security without its history.
    // Clearing symbols and sectors as well cannot wait: the new rows take the old idents.
    if (request_.clearPrevious == 2) {
      RemovePriorPrices(request_, context_);
      FirstPriceDate = 0;
      LastPriceDate = 0;
    }
    exchanges_.Load();
    symbols_.Load();
    clearing_ = request_.clearPrevious == 1;
    for (const std::string& place : unread.places) prior_.UnreadPlace(place);
    for (const std::string& symbol : unread.symbols) {
      SecurityRecord row{};
      prior_.Listed();
      if (symbols_.Find(symbol, row)) prior_.Unread(row.ident);
    }

    const int32_t total = std::max<int32_t>(source_.Count(), 0);
    prior_.Listed(total);
    const int32_t parts = std::max<int32_t>(source_.ProgressParts(), 1);
    context_.Progress(PROGRESS_RANGE, "", total * parts);
    for (int32_t i = 0; i < total; ++i) {
      // A paused job has made the rows of what it has read.
      if (!waiting_.empty() && context_.Paused() && MakeWaitingRows() != 0) return End(PriceImportOutcome::Failed);
      if (WaitOutPause(context_)) return End(PriceImportOutcome::Stopped);
      context_.Progress(PROGRESS_POSITION, "", total * (parts - 1) + i + 1);
      char counter[48];
      std::snprintf(counter, sizeof counter, "%d of %d", static_cast<int>(i + 1), static_cast<int>(total));
      context_.Progress(PROGRESS_DETAIL1, counter, 0);
      if (ImportSecurity(i) != 0) return End(PriceImportOutcome::Failed);
    }
    return End(PriceImportOutcome::Finished);
  }

 private:
  PriceImportOutcome End(PriceImportOutcome outcome) {
    if (MakeWaitingRows() != 0) outcome = PriceImportOutcome::Failed;
    CommitAppends();
    files_.Commit();
    idents_.Release();
    // Each file that could not be written was logged; the job tells how many at once.
    if (const int32_t unwritten = files_.Failed() + appendsFailed_; unwritten > 0) {
      if (outcome != PriceImportOutcome::Failed) {
        FailJob(PendingPriceFiles::FailureText(unwritten));
      }
      outcome = PriceImportOutcome::Failed;
    }
    // A source that failed part way (and passed over the rest), or that could not read some of
    // its securities at all (whose stored histories it cannot name), leaves the prior prices alone.
    if (clearing_ && outcome == PriceImportOutcome::Finished && passedOver_ > 0) {
      LogEvent(1, "The prior prices were not removed: " + SecuritiesText(passedOver_) +
                               " listed could not be read.");
    } else if (clearing_ && outcome == PriceImportOutcome::Finished && JobFailed.load() == 0 &&
               !prior_.Finish(context_)) {
      outcome = PriceImportOutcome::Failed;
    }
    AdjustEvaluationDates();
    ReloadSymbolExchangeTables();
    if (outcome == PriceImportOutcome::Finished) RebuildIndexes();
    return outcome;
  }

  // 1 when the job is to end with an error; 0 otherwise (also for a security passed over).
  int ImportSecurity(int32_t index) {
    ImportedSecurity security;
    if (source_.ReadSecurity(index, security) != 0) {
      // Its symbol is unknown, so no stored history can be kept for it by name.
      ++passedOver_;
      return 0;
    }
    if (char bad = FindBadSymbolChar(security.symbol)) {
      char text[160];
      std::snprintf(text, sizeof text, "Symbol %s contains invalid character: %c.  Unable to import.",
                    security.symbol.c_str(), bad);
      LogEvent(1, text);
      return 0;
    }
    // A control character (from a damaged source) would make a symbol nobody can type or see.
    if (const char* control = FindControlChar(security.symbol)) {
      LogEvent(1, "Symbol " + ShowControlChars(security.symbol) +
                      " contains invalid character: " + ShowControlChars(std::string(1, *control)) +
                      ".  Unable to import.");
      return 0;
    }
    if (source_.RecordsEveryExchange()) exchanges_.Ident(security.exchange);

    SecurityRecord row{};
    // A second file of a symbol whose row waits: the rows waiting are made first, and the symbol
    // is then a stored one.
    if (waitingSymbols_.Find(security.symbol, row) && MakeWaitingRows() != 0) return 1;
    bool exists = symbols_.Find(security.symbol, row);
    // A stored security the source lists keeps its history until its new one replaces it.
    if (exists) prior_.Keep(row.ident);
    // A security whose new file waits in the batch (a second file of one symbol) is read and
    // written again only once that file is in place.
    if (exists && files_.Holds(row.ident)) files_.Commit();
    if (exists && std::any_of(appendedRows_.begin(), appendedRows_.end(),
                              [&](const SecurityRecord& r) { return r.ident == row.ident; }))
      CommitAppends();

    // Prices that are to be cleared are replaced whole, never appended to.
    if (exists && !clearing_ && source_.CanLoadNewest() && CountPriceBars(row.ident) > kQuickAppendBars) {
      if (QuickAppend(index, row)) return 0;
    }
    CheckedPrices prices;
    if (!source_.TakeCheckedPrices(index, prices)) {
      std::vector<Prices> bars;
      if (source_.LoadPrices(index, 0, bars) != 0) {
        if (exists) prior_.Unread(row.ident);
        return 0;
      }
      CheckPrices(std::move(bars), prices);
    }
    if (prices.code != 0) {
      LogEvent(1, PriceCheckMessage(prices.code, prices.errorDate, security.symbol, prices.missingDays));
      source_.PriceCheckFailed();
    }
    if (!exists && source_.ExistingSymbolsOnly()) return 0;
    // A source that gives no bars for a stored security (an empty or damaged file, every line
    // refused) says nothing about its history: the stored prices and row stay as they are.
    if (exists && prices.count == 0) {
      LogNoPrices(index, security.symbol);
      prior_.Unread(row.ident);
      return 0;
    }

    if (!exists) {
      row = SecurityRecord{};
      CopyFixedText(row.symbol, security.symbol);
      CopyFixedText(row.desc, security.description);
      row.category = security.category;
      row.optionable = security.optionable;
      row.exchange = security.exchangeIdent >= 0 ? security.exchangeIdent : exchanges_.Ident(security.exchange);
      if (source_.RowsMayWait()) return WaitForRow(index, row, std::move(prices));
      // A row that someone else made for the symbol since the rows were read is used as it is.
      if (!InsertSymbolRow(row, &exists, &idents_)) return 1;
      symbols_.Remember(row);
    }
    return Written(index, row, std::move(prices));
  }

  // The security's new file into the batch, once its row is there. The file is written outside
  // the lock; its row changes once the file is in place. A failed write leaves the old file and
  // the row as they were.
  int Written(int32_t index, SecurityRecord& row, CheckedPrices&& prices) {
    prior_.Keep(row.ident);
    files_.Add(row, std::move(prices));
    if (std::string error; source_.SecurityWritten(index, row.ident, &error) != 0) {
      FailJob(error);
      return 1;
    }
    return 0;
  }

  // A new security waits with its checked bars (its file written ahead but not yet named) until
  // the rows of several are made at once. The job's first new row is made at once, so that a
  // table that cannot be written ends the job before anything more is read.
  int WaitForRow(int32_t index, const SecurityRecord& row, CheckedPrices&& prices) {
    waiting_.push_back({index, row, std::move(prices)});
    waitingSymbols_.Remember(row);
    return waiting_.size() >= (rowsMade_ ? kRowBatch : 1) ? MakeWaitingRows() : 0;
  }

  // Makes the rows of the securities waiting, in their order, and adds their files to the batch.
  // A row that someone else made for a symbol meanwhile is used as it is. 1 when a row could not
  // be made (the job fails; the securities from there on are dropped, their files unnamed).
  int MakeWaitingRows() {
    if (waiting_.empty()) return 0;
    rowsMade_ = true;
    std::vector<WaitingSecurity> waiting = std::move(waiting_);
    waiting_.clear();
    waitingSymbols_.Clear();
    std::vector<SecurityRecord> rows;
    rows.reserve(waiting.size());
    for (const WaitingSecurity& w : waiting) rows.push_back(w.row);
    const size_t made = InsertSymbolRows(rows.data(), rows.size(), &idents_);
    for (size_t i = 0; i < made; ++i) {
      symbols_.Remember(rows[i]);
      if (Written(waiting[i].index, rows[i], std::move(waiting[i].prices)) != 0) return 1;
    }
    return made == rows.size() ? 0 : 1;
  }

  void LogNoPrices(int32_t index, const std::string& symbol) {
    const std::string origin = source_.Origin(index);
    std::string text = "No prices found for symbol " + symbol;
    if (!origin.empty()) text += " in " + origin;
    LogEvent(1, text + ".  The stored prices are kept.");
  }

  // The newest bars appended to the price file; true when the security is done.
  bool QuickAppend(int32_t index, SecurityRecord& row) {
    std::vector<Prices> newest;
    if (source_.LoadPrices(index, kQuickAppendBars, newest) != 0 || newest.size() != kQuickAppendBars)
      return false;
    int32_t count = kQuickAppendBars, code = 0, errorDate = 0, missingDays = 0;
    ValidatePriceBars(newest.data(), &count, &code, &errorDate, &missingDays);
    if (code != 0 || count != kQuickAppendBars) return false;
    const size_t waiting = appends_.Count();
    int32_t records = 0;
    if (TryAppendPriceBars(row.ident, newest.data(), &records, &appends_) != 0) return false;
    // The row follows the file: its last date, and its count of records, which an append grows.
    const int32_t last = newest.back().date;
    if (row.lastdate == last && row.totdays == records) return true;  // nothing new, nothing written
    row.lastdate = last;
    row.totdays = records;
    symbols_.Remember(row);
    if (appends_.Count() == waiting) {
      UpdateSymbolAppendDates({row});  // the file was not written: the row alone was behind
      return true;
    }
    // The row is written once the appended records are on the disk.
    appendedRows_.push_back(row);
    if (appendedRows_.size() >= kAppendBatch) CommitAppends();
    return true;
  }

  // Makes the files appended to durable with one sync, then writes their rows.
  void CommitAppends() {
    if (appendedRows_.empty()) return;
    if (appends_.Sync()) {
      UpdateSymbolAppendDates(appendedRows_);
    } else {
      for (const SecurityRecord& r : appendedRows_) {
        LogEvent(1, "Unable to write to file " + MakePriceFilePath(r.ident));
      }
      appendsFailed_ += static_cast<int32_t>(appendedRows_.size());
    }
    appendedRows_.clear();
  }

  static constexpr size_t kAppendBatch = 256;
  // New securities whose rows are made together.
  static constexpr size_t kRowBatch = 32;

  struct WaitingSecurity {
    int32_t index;
    SecurityRecord row;
    CheckedPrices prices;
  };

  const ImportPricesJobRequest& request_;
  PriceSource& source_;
  ImportJobContext& context_;
  ExchangeCache exchanges_;
  SymbolRowCache symbols_;
  SymbolIdentBlock idents_;
  PendingPriceFiles files_;
  // Price files appended to by quick appends and their rows, waiting for one sync.
  PriceAppendBatch appends_;
  std::vector<SecurityRecord> appendedRows_;
  // New securities waiting for their rows, and their symbols.
  std::vector<WaitingSecurity> waiting_;
  SymbolRowCache waitingSymbols_;
  bool rowsMade_ = false;  // once the job has made its first new row
  int32_t appendsFailed_ = 0;  // files appended to that did not reach the disk
  int32_t passedOver_ = 0;     // securities the source could not read at all
  // An import that clears the prior prices (option 1) does it at its end: the stored securities
  // the source lists (written anew or not read) are kept.
  bool clearing_ = false;
  PriorPricesClearing prior_;
};

// The body names the controller uses, by source number.
std::string BodyName(int32_t sourceNumber) {
  ImportPricesJobRequest probe;
  probe.source = sourceNumber;
  return JobBodyName(JOB_IMPORT_PRICES, &probe, nullptr);
}

}  // namespace

void SetPriceImportIndexRebuild(IndexRebuild rebuild) {
  std::lock_guard<std::mutex> lock(g_rebuildMutex);
  g_rebuild = std::move(rebuild);
}

PriceImportOutcome RunPriceImportWorker(const ImportPricesJobRequest& request, PriceSource& source,
                                        ImportJobContext& context) {
  return Worker(request, source, context).Run();
}

int RegisterPriceImportSource(int32_t sourceNumber, PriceSourceFactory factory) {
  if (sourceNumber < 0 || sourceNumber > 5) return 1;
  if (!factory) {
    RegisterJobBody(BodyName(sourceNumber), {});
    return 0;
  }
  RegisterJobBody(BodyName(sourceNumber), MakeImportJobBody<ImportPricesJobRequest, PriceSource>(
                                              std::move(factory), "price", RunPriceImportWorker));
  return 0;
}

}  // namespace mv
