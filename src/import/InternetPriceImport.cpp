#include "import/InternetPriceImport.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/AppState.h"
#include "core/DataFolder.h"
#include "core/Dates.h"
#include "core/EventSink.h"
#include "core/Folders.h"
#include "core/JobControl.h"
#include "core/Numbers.h"
#include "core/StartThread.h"
#include "core/Strings.h"
#include "core/ThreadPriority.h"
#include "db/CacheLoaders.h"
#include "db/CombinationCounts.h"
#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/SecuritiesRecords.h"
#include "db/Settings.h"
#include "db/TableRows.h"
#include "import/DownloadTemplate.h"
#include "import/InternetAnswers.h"
#include "import/PriceChecks.h"
#include "import/PriceImportSteps.h"
#include "jobs/JobBodies.h"
#include "net/HttpSession.h"
#include "prices/ExchangeSetup.h"
#include "prices/PriceUpdate.h"
#include "prices/PriceValidation.h"
#include "prices/SectorIndexFile.h"
#include "prices/SymbolSetup.h"

namespace mv {

namespace {

constexpr int32_t kAttempts = 3;
// Download threads wait while the result queue holds more answers than this.
constexpr size_t kResultQueueLimit = 20;
// More failed downloads in a row than this end the job.
constexpr int32_t kFailureLimit = 20;
// How often a waiting thread looks at the job's stop and pause flags.
constexpr auto kPoll = std::chrono::milliseconds(250);
// Days before a symbol's last stored date from which its update is fetched.
constexpr int32_t kOverlapDays = 10;
constexpr int kSymIdentTag = 0;
constexpr int32_t kEventError = 0x81;
constexpr int32_t kEventNote = 1;

template <size_t N>
void CopyText(char (&to)[N], std::string_view from) {
  const size_t n = std::min(N - 1, from.size());
  std::memcpy(to, from.data(), n);
  to[n] = '\0';
}

template <size_t N>
std::string TextOf(const char (&from)[N]) {
  return std::string(from, strnlen(from, N));
}

template <typename... Args>
std::string Format(const char* format, Args... args) {
  char text[1024];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

struct DownloadItem {
  std::string serviceSymbol;
  std::string programSymbol;
  std::string name;
  std::string exchangeName;
  bool fromTable = false;
  int32_t ident = 0;
  int32_t type = SECURITY_STOCK;
  int32_t exchangeIdent = 0;
  bool hasPrices = false;
  DateInt lastPriceDate = 0;
  int32_t attempts = 0;
};

struct DownloadResult {
  DownloadItem item;
  std::string history;
  std::string quote;
  bool quoteFetched = false;
};

class InternetImport {
 public:
  InternetImport(const ImportPricesJobRequest& request, ImportJobContext& context, int32_t threads)
      : request_(request), context_(context), threads_(threads), msn_(request.source == SOURCE_MSN) {}

  PriceImportOutcome Run() {
    context_.Progress(PROGRESS_STATUS_AREA, msn_ ? "Import MSN Money Prices" : "Import Yahoo! Finance Prices", 0);
    context_.Progress(PROGRESS_STATUS_LINE, "Initializing...", 0);
    IdleThreadPriority idle;
    // The lists are read before anything is removed: a list that cannot be opened leaves the
    // prices and symbols as they were.
    // List names come from the settings page or a stored schedule: bare file names only.
    const auto bare = [](const std::string& name) {
      return name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
             name.find("..") == std::string::npos;
    };
    std::vector<IndexesListLine> indexes;
    std::vector<SecuritiesListLine> securities;
    if (!request_.indexListFile.empty()) {
      const std::string path = InternetListPath(request_.source, request_.country, true, request_.indexListFile);
      if (!bare(request_.indexListFile) || ReadIndexesList(path, &indexes) != 0) {
        FailJob("Unable to open specified Indexes File: " + path);
        return Finish(PriceImportOutcome::Failed);
      }
    }
    if (!request_.folder.empty()) {
      const std::string path = InternetListPath(request_.source, request_.country, false, request_.folder);
      if (!bare(request_.folder) || ReadSecuritiesList(path, &securities) != 0) {
        FailJob("Unable to open specified Securities File: " + path);
        return Finish(PriceImportOutcome::Failed);
      }
    }
    {
      DatabaseLockGuard lock;
      // Best effort: what cannot be deleted now stays until the next clean-up.
      (void)DeleteSectorIndexFiles(SectorIndexFolder());
    }
    // Clearing the prior prices alone waits for the end of the run: a security's stored history
    // goes only once its new one is in place (or it is not listed), so a download that fails,
    // a stop or a crash part way never leaves a security without its history. Clearing symbols
    // and sectors as well cannot wait: the new rows take the old idents.
    clearing_ = request_.clearPrevious == 1;
    if (request_.clearPrevious == 2) {
      RemovePriorPrices(request_, context_);
      FirstPriceDate = 0;
      LastPriceDate = 0;
    }
    exchanges_.Load();
    symbols_.Load();
    // Best effort: a setting that cannot be stored reads back as before.
    (void)PutSettingInt(&SecuritiesDb, SETTING_INTERNET_IMPORTED, 0, 1);
    if (WaitOutPause(context_)) return PriceImportOutcome::Stopped;

    firstDate_ = request_.firstDate != 0 ? request_.firstDate : (msn_ ? GetDefaultHistoryStart() : 19800101);
    lastDate_ = request_.lastDate != 0 ? request_.lastDate : DayNumberToDateInt(TodayDayNumber());
    extension_ = request_.symbolExtension;
    if (!request_.sectorName.empty()) {
      SymbolSet sector;
      CollectSectorSymbols(request_.sectorName, sector);
      hasSector_ = true;
      for (const std::string& s : sector) sector_.insert(ToUpperAscii(s));
    }
    LoadDownloadTemplate(GetTemplateNumber(msn_ ? "MSN" : "Yahoo", request_.country), template_);
    QueueItems(indexes, securities);

    total_ = static_cast<int32_t>(work_.size());
    prior_.Listed(total_);
    context_.Progress(PROGRESS_STATUS_LINE, "Import Prices...", 0);
    context_.Progress(PROGRESS_RANGE, "", total_);
    context_.Progress(PROGRESS_DETAIL1, Format("0 of %d", total_), 0);

    int32_t count = threads_ > 0 ? threads_ : ReadSettingInt(&SystemDb, SETTING_IMPORT_THREADS);
    count = std::clamp(count, 1, 20);
    std::vector<std::thread> threads;
    for (int32_t i = 0; i < count; ++i) threads.push_back(StartThread([this, i] { DownloadThread(100 + i); }));
    std::thread parser = StartThread([this] { ParseThread(); });

    const PriceImportOutcome outcome = Watch();
    stop_ = 1;
    changed_.notify_all();
    for (std::thread& t : threads) t.join();
    parser.join();
    return Finish(outcome);
  }

 private:
  PriceImportOutcome Finish(PriceImportOutcome outcome) {
    idents_.Release();
    // Files that could not be written were logged each; the job fails once for them all.
    const int32_t unwritten = files_.Failed() + unwritten_;
    if (unwritten > 0 && JobFailed.load() == 0) FailJob(PendingPriceFiles::FailureText(unwritten));
    if (outcome == PriceImportOutcome::Finished && JobFailed.load() != 0)
      outcome = PriceImportOutcome::Failed;
    // The prior prices go only after a run that went through every symbol it queued.
    if (clearing_ && outcome == PriceImportOutcome::Finished && complete_) {
      for (const auto& [ident, symbol] : unreadSymbols_) {
        SecurityRecord row{};
        if (ident != 0) {
          prior_.Unread(ident);
        } else if (symbols_.Find(symbol, row)) {
          prior_.Unread(row.ident);
        }
      }
      if (!prior_.Finish(context_)) outcome = PriceImportOutcome::Failed;
    }
    AdjustEvaluationDates();
    ReloadSymbolExchangeTables();
    if (outcome == PriceImportOutcome::Finished) {
      QueueRebuildIndexesUnlessQueued();
      JobCompleted = 1;
    }
    return outcome;
  }

  bool Ending() { return stop_.load() != 0 || context_.StopRequested(); }

  // Waits for the parse-and-store thread to end, for a stop, or for too many failures.
  PriceImportOutcome Watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!parseDone_) {
      if (context_.StopRequested()) {
        context_.Progress(PROGRESS_STATUS_LINE, "Stopping...", 0);
        return PriceImportOutcome::Stopped;
      }
      if (failures_.load() > kFailureLimit) {
        FailJob(kExcessiveFailures);
        return PriceImportOutcome::Failed;
      }
      if (ProgramClosing.load() != 0) return PriceImportOutcome::Finished;
      changed_.wait_for(lock, kPoll);
    }
    if (context_.StopRequested()) {
      context_.Progress(PROGRESS_STATUS_LINE, "Stopping...", 0);
      return PriceImportOutcome::Stopped;
    }
    return PriceImportOutcome::Finished;
  }

  // ---- Queueing ----

  bool InSector(const std::string& symbol) const { return !hasSector_ || sector_.count(ToUpperAscii(symbol)) != 0; }

  static bool BadSymbol(const std::string& symbol) {
    if (char bad = FindBadSymbolChar(symbol)) {
      LogEvent(kEventNote, Format("Symbol %s contains invalid character: %c", symbol.c_str(), bad));
      return true;
    }
    if (const char* control = FindControlChar(symbol)) {
      LogEvent(kEventNote, "Symbol " + ShowControlChars(symbol) +
                               " contains invalid character: " + ShowControlChars(std::string(1, *control)));
      return true;
    }
    return false;
  }

  void QueueItems(const std::vector<IndexesListLine>& indexes, const std::vector<SecuritiesListLine>& securities) {
    // The indexes list, by program symbol; the sector does not filter it.
    std::vector<DownloadItem> indexItems;
    std::unordered_map<std::string, size_t> indexSet;
    for (const IndexesListLine& line : indexes) {
      if (line.symbol.empty() || BadSymbol(line.symbol)) continue;
      DownloadItem item;
      item.programSymbol = line.symbol;
      item.serviceSymbol = line.serviceSymbol;
      item.name = line.name;
      item.type = SECURITY_INDEX;
      const std::string key = ToUpperAscii(line.symbol);
      auto found = indexSet.find(key);
      if (found != indexSet.end()) {
        indexItems[found->second] = item;
      } else {
        indexSet.emplace(key, indexItems.size());
        indexItems.push_back(item);
      }
    }
    std::unordered_set<std::string> queued;
    {
      DatabaseLockGuard lock;
      SecurityRecord row{};
      ForEachTableRow(&SecuritiesDb, TABLE_SYM, &row, [&] {
        const std::string symbol = TextOf(row.symbol);
        const std::string key = ToUpperAscii(symbol);
        if (!InSector(symbol) || queued.count(key) != 0) return true;
        DownloadItem item;
        item.serviceSymbol = item.programSymbol = symbol;
        item.name = TextOf(row.desc);
        item.type = row.category;
        item.fromTable = true;
        item.ident = row.ident;
        item.exchangeIdent = row.exchange;
        // Prices that are to be cleared are fetched whole, never extended.
        if (!clearing_ && TextOf(row.exclude) != "Y" && row.lastdate != 0) {
          item.hasPrices = true;
          item.lastPriceDate = row.lastdate;
        }
        if (item.type == SECURITY_INDEX) {
          auto found = indexSet.find(key);
          if (found != indexSet.end()) item.serviceSymbol = indexItems[found->second].serviceSymbol;
        }
        queued.insert(key);
        if (request_.currentPrices != 0 || !item.hasPrices || item.lastPriceDate < lastDate_) work_.push_back(item);
        return true;
      });
    }
    for (const SecuritiesListLine& line : securities) {
      if (line.symbol.empty() || !InSector(line.symbol) || BadSymbol(line.symbol)) continue;
      const std::string key = ToUpperAscii(line.symbol);
      if (queued.count(key) != 0) continue;
      DownloadItem item;
      item.serviceSymbol = item.programSymbol = line.symbol;
      item.name = line.name;
      item.exchangeName = line.exchange;
      item.type = line.type;
      item.exchangeIdent = exchanges_.Ident(line.exchange);
      queued.insert(key);
      work_.push_back(item);
    }
    for (const DownloadItem& item : indexItems) {
      if (queued.count(ToUpperAscii(item.programSymbol)) == 0) work_.push_back(item);
    }
  }

  // ---- Downloads ----

  std::string RetrieveFailure(const DownloadItem& item) const {
    return Format("Unable to retrieve data for symbol %s.", item.programSymbol.c_str());
  }

  // 0 when the history (and the quote, when asked for) arrived; 1 with the error text.
  int DownloadSymbolPrices(int32_t number, DownloadResult& result, HttpSession& session, std::string* error) {
    const DownloadItem& item = result.item;
    const DateInt begin =
        item.hasPrices ? DayNumberToDateInt(DateIntToDayNumber(item.lastPriceDate) - kOverlapDays) : firstDate_;
    const std::string url = BuildRequestUrl(
        template_.url,
        ExpandTemplatePlaceholders(template_.get, item.serviceSymbol, DateIntToDayNumber(begin),
                                   DateIntToDayNumber(lastDate_), extension_, item.type, template_.number),
        false);
    if (url.empty()) {
      *error = RetrieveFailure(item);
      return 1;
    }
    const std::string folder = GetDataFolder() + "temp/";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const std::string local = folder + Format("yahoo%d.txt", number);
    if (HttpSessionGetToMemory(session, url, local, &result.history, error) != 0) {
      if (error->empty()) *error = RetrieveFailure(item);
      return 1;
    }
    if (request_.currentPrices == 0) return 0;
    const std::string quoteUrl = BuildRequestUrl(
        template_.url3,
        ExpandTemplatePlaceholders(template_.get3, item.serviceSymbol, 0, 0, extension_, item.type, template_.number),
        true);
    if (quoteUrl.empty()) {
      *error = RetrieveFailure(item);
      return 1;
    }
    result.quoteFetched = true;
    return HttpSessionGetText(session, quoteUrl, &result.quote, error);
  }

  void DownloadThread(int32_t number) {
    HttpSession session;
    // An empty session fails its first request, which reports it.
    (void)HttpSessionOpen(session);
    HttpSessionSetOption(session, 1);
    // The job's time-out bounds every request (the settings page keeps it at 10 seconds or more;
    // none given means 30), with a connect time-out of at most 10 seconds inside it.
    const int32_t timeout = request_.timeoutSeconds > 0 ? std::min(request_.timeoutSeconds, 999) : 30;
    HttpSessionSetTimeouts(session, std::min(timeout, 10), timeout);
    session.Stop = &stop_;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!Ending()) {
      if (context_.Paused() || work_.empty() || results_.size() > kResultQueueLimit) {
        changed_.wait_for(lock, kPoll);
        continue;
      }
      DownloadResult result;
      result.item = std::move(work_.front());
      work_.pop_front();
      ++inFlight_;
      lock.unlock();
      ++result.item.attempts;
      std::string error;
      const int failed = DownloadSymbolPrices(number, result, session, &error);
      if (failed == 0) {
        failures_ = 0;
        lock.lock();
        results_.push_back(std::move(result));
        --inFlight_;
        changed_.notify_all();
        continue;
      }
      if (stop_.load() != 0) {
        // Cut short by the stop: no failure of the server.
        lock.lock();
        --inFlight_;
        break;
      }
      ++failures_;
      LogEvent(kEventError, error);
      if (result.item.attempts >= kAttempts) {
        LogEvent(kEventError, FinalFailure(result.item, 1, {}));
        GiveUp(result.item);
        lock.lock();
      } else {
        lock.lock();
        work_.push_back(std::move(result.item));
      }
      --inFlight_;
      changed_.notify_all();
    }
    lock.unlock();
    changed_.notify_all();
    HttpSessionClose(session);
  }

  // The message that gives up an item: after failed downloads (`step` 1), an answer without its
  // table or an empty one (2).
  std::string FinalFailure(const DownloadItem& item, int step, std::string_view answer) const {
    const char* symbol = item.programSymbol.c_str();
    if (!msn_) return Format("Unable to obtain prices for %s after 3 attempts.", symbol);
    if (step == 1) return Format("Unable to obtain prices for %s after %d attempts. (1).", symbol, item.attempts);
    if (answer.empty()) return Format("Unable to obtain prices for %s after %d attempts. (2).", symbol, item.attempts);
    return Format("Unable to obtain prices for %s after %d attempts: %s", symbol, item.attempts,
                  LastAnswerLine(answer).c_str());
  }

  // A symbol given up without new prices: when the prior prices are cleared, a stored one keeps
  // its history. The caller holds the mutex.
  void NotRead(const DownloadItem& item) { unreadSymbols_.emplace_back(item.ident, item.programSymbol); }

  void Processed() {
    const int32_t n = ++processed_;
    context_.Progress(PROGRESS_POSITION, "", n);
    context_.Progress(PROGRESS_DETAIL1, Format("%d of %d", n, total_), 0);
  }

  void Requeue(DownloadItem item) {
    std::lock_guard<std::mutex> lock(mutex_);
    work_.push_back(std::move(item));
    changed_.notify_all();
  }

  // ---- Parse and store ----

  void ParseThread() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!Ending()) {
      if (context_.Paused()) {
        changed_.wait_for(lock, kPoll);
        continue;
      }
      if (processed_.load() >= total_ || (inFlight_ == 0 && work_.empty() && results_.empty())) {
        complete_ = true;
        break;
      }
      if (results_.empty()) {
        changed_.wait_for(lock, kPoll);
        continue;
      }
      DownloadResult result = std::move(results_.front());
      results_.pop_front();
      changed_.notify_all();
      lock.unlock();
      const int end = Store(result);
      lock.lock();
      if (end != 0) break;
    }
    lock.unlock();
    files_.Commit();
    lock.lock();
    parseDone_ = true;
    changed_.notify_all();
  }

  // 1 when the run is to end (a sym row could not be written), else 0.
  int Store(DownloadResult& result) {
    DownloadItem& item = result.item;
    if (result.history.empty()) {
      GiveUpOrRetry(item, {});
      return 0;
    }
    AnswerReading reading;
    reading.source = msn_ ? SOURCE_MSN : SOURCE_YAHOO;
    reading.templateNumber = template_.number;
    reading.serviceSymbol = item.serviceSymbol;
    reading.extension = extension_;
    reading.volumeMultiplier = request_.volumeMultiplier;
    std::vector<Prices> bars;
    std::vector<RefusedAnswerLine> refused;
    const AnswerKind kind = ReadHistoryAnswer(result.history, template_, reading, &bars, &refused);
    // Like a bad line of a price file: named in the event log, the other lines read.
    for (const RefusedAnswerLine& r : refused) {
      LogEvent(kEventNote, Format("Invalid %s found in the answer for symbol %s.  Record not added: %s", r.column,
                                  item.programSymbol.c_str(), r.line.c_str()));
    }
    if (kind == AnswerKind::Error) {
      NoPrices(item);
      return 0;
    }
    if (kind == AnswerKind::Unusable) {
      GiveUpOrRetry(item, result.history);
      return 0;
    }
    Prices current{};
    if (result.quoteFetched) current = ReadQuoteAnswer(result.quote, template_, reading);
    return item.hasPrices ? StoreUpdate(item, bars, current) : StoreWhole(item, bars, current);
  }

  void GiveUpOrRetry(DownloadItem& item, std::string_view answer) {
    if (item.attempts < kAttempts) {
      Requeue(std::move(item));
      return;
    }
    LogEvent(kEventError, FinalFailure(item, 2, answer));
    GiveUp(item);
  }

  // An item finished without new prices (named in the event log by the caller).
  void GiveUp(const DownloadItem& item) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      NotRead(item);
    }
    Processed();
  }

  void NoPrices(const DownloadItem& item) {
    const DateInt begin = item.hasPrices ? item.lastPriceDate : firstDate_;
    const int order = DayFirstDates.load() != 0 ? 1 : 0;
    LogEvent(kEventError,
             Format("No prices available for symbol %s from %s to %s.", item.programSymbol.c_str(),
                    FormatDateInt(order, begin).c_str(), FormatDateInt(order, lastDate_).c_str()));
    GiveUp(item);
  }

  // A price file that could not be written (a full disk): logged, counted, the old file kept.
  void Unwritten(const std::string& text) {
    LogEvent(kEventNote, text);
    ++unwritten_;
    Processed();
  }

  void LogCheck(int32_t code, int32_t errorDate, int32_t gapDays, const DownloadItem& item) {
    if (code != 0) LogEvent(kEventNote, PriceCheckMessage(code, errorDate, item.programSymbol, gapDays));
  }

  // A symbol with stored prices: the download of its last days is spliced into its file.
  int StoreUpdate(DownloadItem& item, std::vector<Prices>& bars, const Prices& current) {
    int32_t count = static_cast<int32_t>(bars.size()), code = 0, errorDate = 0, gapDays = 0;
    ValidatePriceBars(bars.data(), &count, &code, &errorDate, &gapDays);
    if (code != 0) {
      FullFetch(item);
      return 0;
    }
    code = 0;
    const Prices* quote = current.date != 0 ? &current : nullptr;
    int32_t records = 0;
    const int merged =
        MergeDownloadedPrices(item.ident, bars.data(), count, quote, &code, &errorDate, &gapDays, &records);
    if (merged == 2) {
      Unwritten("Unable to write to file " + MakePriceFilePath(item.ident));
      return 0;
    }
    if (merged != 0) {
      LogEvent(kEventNote, Format("Price change detected in last 5 days for symbol %s. Adding to end of queue for "
                                  "full import.",
                                  item.programSymbol.c_str()));
      FullFetch(item);
      return 0;
    }
    DateInt last = count > 0 ? bars[static_cast<size_t>(count) - 1].date : 0;
    if (quote != nullptr && quote->date > last) {
      last = quote->date;
      ++count;
    }
    if (count > 0) {
      LogCheck(code, errorDate, gapDays, item);
      DatabaseLockGuard lock;
      LocalTableHandle local(&SecuritiesDb);
      SecurityRecord row{};
      row.ident = item.ident;
      std::string error;
      if (cbchain(nullptr, &local.handle, &row, nullptr, kSymIdentTag, &error) == 0) {
        row.lastdate = last;
        row.totdays = records;  // the file's records, which the merge grew
        CopyText(row.exclude, code != 0 ? "Y" : "");
        if (cbupdate(nullptr, &local.handle, &row, nullptr, kSymIdentTag, &error) != 0)
          LogEvent(kEventNote, "Error writing to the symbols table: " + error + ".");
      }
    }
    Processed();
    return 0;
  }

  void FullFetch(DownloadItem& item) {
    item.hasPrices = false;
    item.attempts = 0;
    Requeue(std::move(item));
  }

  // A symbol without stored prices to extend: its file is written from the whole download.
  int StoreWhole(DownloadItem& item, std::vector<Prices>& bars, const Prices& current) {
    SecurityRecord row{};
    bool exists = symbols_.Find(item.programSymbol, row);
    if (!exists) row = SecurityRecord{};
    // Nothing newer than the row's last date: the download is passed over. Prices that are to
    // be cleared are replaced by whatever came.
    const auto nothingNewer = [&] {
      return !clearing_ && bars.back().date <= row.lastdate && request_.currentPrices == 0;
    };
    if (bars.empty() && clearing_ && exists) {
      NoPrices(item);
      return 0;
    }
    if (bars.empty() || nothingNewer()) {
      Processed();
      return 0;
    }
    if (!exists) {
      CopyText(row.symbol, item.programSymbol);
      CopyText(row.desc, item.name);
      row.category = item.type;
      row.optionable = 0;
      row.exchange = item.exchangeIdent;
      // A row that someone else made for the symbol since the rows were read is used as it is.
      if (!InsertSymbolRow(row, &exists, &idents_)) return 1;
      symbols_.Remember(row);
      if (exists && nothingNewer()) {
        Processed();
        return 0;
      }
    }
    item.ident = row.ident;
    int32_t code = 0, errorDate = 0, gapDays = 0, newCount = 0;
    const Prices* quote = current.date != 0 ? &current : nullptr;
    if (clearing_ || (quote == nullptr && CountPriceBars(row.ident) == 0)) {
      // A first file with nothing to carry over joins the batch, which reaches the disk with one
      // flush for many files; its row is written once the file is in place. A file whose prior
      // prices are cleared carries nothing over either.
      if (quote != nullptr) (void)AddCurrentBar(bars, *quote);
      newCount = static_cast<int32_t>(bars.size());
      ValidatePriceBars(bars.data(), &newCount, &code, &errorDate, &gapDays);
      // No bar passed the checks: a stored history is not replaced by nothing.
      if (clearing_ && exists && newCount <= 0) {
        NoPrices(item);
        return 0;
      }
      prior_.Keep(row.ident);
      bars.resize(static_cast<size_t>(std::max(newCount, 0)));
      if (files_.Add(row, bars, code != 0)) {
        LogCheck(code, errorDate, gapDays, item);
        symbols_.Remember(row);
      }
      Processed();
      return 0;
    }
    std::string failure;
    if (UpdatePriceFile(nullptr, row.ident, TextOf(row.symbol), bars, quote, &code, &errorDate, &gapDays,
                        &newCount, &failure) != 0) {
      // A file that could not be read is passed over as before; one that could not be written
      // is counted.
      if (failure.empty()) {
        Processed();
      } else {
        Unwritten(failure);
      }
      return 0;
    }
    LogCheck(code, errorDate, gapDays, item);
    CopyText(row.exclude, code != 0 ? "Y" : "");
    row.firstdate = bars.empty() ? 0 : bars.front().date;
    row.lastdate = bars.empty() ? 0 : bars.back().date;
    row.totdays = bars.empty() ? 0 : newCount;
    // Only the fields the import sets: the rest of the row, read at the start of the job, may
    // have been changed by someone else since.
    UpdateSymbolDates({row});
    symbols_.Remember(row);
    Processed();
    return 0;
  }

  const ImportPricesJobRequest& request_;
  ImportJobContext& context_;
  const int32_t threads_;
  const bool msn_;
  DateInt firstDate_ = 0;
  DateInt lastDate_ = 0;
  std::string extension_;
  DownloadTemplate template_;
  bool hasSector_ = false;
  std::unordered_set<std::string> sector_;
  ExchangeCache exchanges_;
  // The sym rows, read once before the downloads start; the parse-and-store thread alone uses
  // them and the block of new idents.
  SymbolRowCache symbols_;
  SymbolIdentBlock idents_;
  // New price files of the parse-and-store thread waiting for one flush, and their rows.
  PendingPriceFiles files_;
  // Price files of the parse-and-store thread that could not be written (logged each).
  int32_t unwritten_ = 0;
  // Clear Previous Prices (without symbols and sectors), done once the run is through: the
  // symbols given up (ident, or 0 for one not in table sym when queued) keep their history.
  bool clearing_ = false;
  PriorPricesClearing prior_;
  std::vector<std::pair<int32_t, std::string>> unreadSymbols_;
  bool complete_ = false;  // the parse-and-store thread went through every symbol queued

  // Shared by the worker and its threads; the queues, in flight and parse done under the mutex.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<DownloadItem> work_;
  std::deque<DownloadResult> results_;
  int32_t inFlight_ = 0;
  bool parseDone_ = false;
  int32_t total_ = 0;
  std::atomic<int32_t> stop_{0};
  std::atomic<int32_t> failures_{0};
  std::atomic<int32_t> processed_{0};
};

}  // namespace

std::string InternetListPath(int32_t source, const std::string& country, bool indexes, const std::string& file) {
  return MakeSymbolListPath(source == SOURCE_MSN ? "MSN" : "Yahoo", country, indexes ? 1 : 0, file);
}

PriceImportOutcome RunInternetPriceImport(const ImportPricesJobRequest& request, ImportJobContext& context,
                                          int32_t threads) {
  return InternetImport(request, context, threads).Run();
}

int RegisterInternetPriceImports() {
  for (int32_t source : {SOURCE_YAHOO, SOURCE_MSN}) {
    ImportPricesJobRequest probe;
    probe.source = source;
    RegisterJobBody(JobBodyName(JOB_IMPORT_PRICES, &probe, nullptr), [] {
      struct Done {
        ~Done() { JobDoneEvent.Set(); }
      } done;
      const auto* request = static_cast<const ImportPricesJobRequest*>(CurrentJobRequest.load());
      if (request == nullptr) {
        FailJob("The price import job has no parameters.");
        return;
      }
      ProcessorJobContext context;
      RunInternetPriceImport(*request, context);
    });
  }
  return 0;
}

}  // namespace mv
