/*
 * Runs the daily signal job: RunDailySignals takes the current job request and calls RunSignals,
 * which loads the setup, its systems with their formulas and sectors, and each system's symbols.
 * ReplaySignalSystems replays every (system, symbol) pair on worker threads, each with its own
 * result slot, and then merges the lines and trade day lists in system and symbol order. The day
 * lists feed the position selection in WriteRunSignalFile, which writes the day's signal file; the
 * e-mail and web page come afterwards and only turn a failure into a warning. Pausing and stopping
 * are checked between steps through ProcessorPaused and JobStopRequested, and the outcome is given
 * through FailJob, JobSucceeded and JobWarningText.
 */
#include "signals/SignalRun.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <set>
#include <functional>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "core/AppState.h"
#include "core/EventLog.h"
#include "core/EventSink.h"
#include "core/FixedText.h"
#include "core/Fundamentals.h"
#include "core/JobControl.h"
#include "core/JobRequests.h"
#include "core/Keywords.h"
#include "core/StartThread.h"
#include "core/Strings.h"
#include "core/ThreadPriority.h"
#include "db/CacheLoaders.h"
#include "db/DatabaseLock.h"
#include "db/RecordHelpers.h"
#include "db/SecuritiesRecords.h"
#include "db/Settings.h"
#include "db/TableRows.h"
#include "formula/StrategyTexts.h"
#include "jobs/JobBodies.h"
#include "net/Email.h"
#include "prices/PriceFile.h"
#include "run/FillPrices.h"
#include "run/SymbolLists.h"
#include "signals/SignalDistribution.h"
#include "signals/SignalFile.h"
#include "signals/SignalFolders.h"
#include "signals/SignalSetups.h"

namespace mv {
namespace {

// The starting size of each worker's bar buffer; it grows to a symbol's bar count when that is
// larger.
constexpr int32_t kFirstPriceBuffer = 10000;
constexpr int32_t kStockCategory = 1;
// System settings of the e-mail retries: 331 turns them on, 332 counts them.
constexpr int32_t kEmailRetrySwitch = 331;
constexpr int32_t kEmailRetryCount = 332;

// Two snprintf passes: the first measures the text, and the second writes it into a buffer one
// byte longer for the terminator, which the resize then drops. All four strings are always passed;
// a pattern with fewer %s ignores the rest. A negative length gives an empty text.
std::string Format(const char* pattern, const std::string& a, const std::string& b = {}, const std::string& c = {},
                   const std::string& d = {}) {
  const int n = std::snprintf(nullptr, 0, pattern, a.c_str(), b.c_str(), c.c_str(), d.c_str());
  std::string text(static_cast<size_t>(std::max(n, 0)) + 1, '\0');
  std::snprintf(text.data(), text.size(), pattern, a.c_str(), b.c_str(), c.c_str(), d.c_str());
  text.resize(static_cast<size_t>(std::max(n, 0)));
  return text;
}

std::string DateText(DateInt date) { return FormatDateInt(DayFirstDates.load() ? 1 : 0, date); }

// What one replay thread owns: its replayer, its price buffer and its fundamentals table.
struct ReplayWorker {
  SignalReplayer replayer;
  std::vector<Prices> bars;
  FundamentalSeries fundamentals;
  // The system the replayer was last started with; it is compared by address, so a worker that
  // moves on to another system's items starts the replayer again.
  const SignalRunSystem* started = nullptr;
  ~ReplayWorker() { FreeHashTableOfLists(fundamentals); }
};

}  // namespace

// The replay uses between 1 and 8 threads, whatever the processor count.
int SignalRunThreads() { return std::clamp(AllowedProcessorCount(), 1, 8); }

ReplayOutcome ReplaySignalSystems(const std::vector<SignalRunSystem>& systems, const SignalReplayDays& days,
                                  const TradeSettings& settings, int threads, SignalRunReplay& out, std::string& error) {
  out = SignalRunReplay{};
  // Every day list exists even when empty, so index checks against kSignalDayListCount hold for
  // the selection.
  out.dayLists.assign(static_cast<size_t>(kSignalDayListCount), {});
  // Every (system, symbol) item in order; each gets its own result slot.
  std::vector<std::pair<const SignalRunSystem*, const SignalRunSymbol*>> items;
  for (const SignalRunSystem& system : systems) {
    for (const SignalRunSymbol& symbol : system.symbols) items.emplace_back(&system, &symbol);
  }
  std::vector<SymbolSignals> results(items.size());
  std::atomic<size_t> next{0};
  std::atomic<int32_t> done{0};
  // Holds a ReplayOutcome as an int; the first thread to change it from Done decides the result.
  std::atomic<int> outcome{static_cast<int>(ReplayOutcome::Done)};
  std::mutex errorLock;
  const DateInt fromDate = DayNumberToDateInt(days.firstDay);
  const DateInt toDate = DayNumberToDateInt(days.runDay);

  auto work = [&] {
    // Each thread owns its worker, so replayer, buffer and fundamentals are never shared.
    ReplayWorker worker;
    worker.bars.resize(static_cast<size_t>(kFirstPriceBuffer));
    for (;;) {
      // A stop or failure on one thread makes the others return before taking another item; items
      // already taken run to their end.
      if (outcome.load() != static_cast<int>(ReplayOutcome::Done)) return;
      const size_t i = next.fetch_add(1);
      if (i >= items.size()) return;
      const SignalRunSystem& system = *items[i].first;
      const SignalRunSymbol& symbol = *items[i].second;
      // Items are ordered by system, so a thread taking consecutive items of one system keeps its
      // compiled formulas.
      if (worker.started != &system) {
        worker.replayer.StartSystem(system.system, settings);
        worker.started = &system;
      }
      const int32_t id = symbol.work.SymbolIdent;
      const int32_t count = CountPriceBars(id);
      if (count > 0) {
        // The buffer grows to the full bar count, and the read is limited to the run's range, from
        // firstDay to runDay, so no bar after the run date reaches the replay.
        if (static_cast<size_t>(count) > worker.bars.size()) worker.bars.resize(static_cast<size_t>(count));
        const int read = ReadPriceBarsInRange(nullptr, id, nullptr, worker.bars.data(),
                                              static_cast<int>(worker.bars.size()), fromDate, toDate);
        // With no bars (count or read 0) the slot keeps its default SymbolSignals and the item
        // still counts as finished.
        if (read > 0) {
          // The table is emptied before each load, so one symbol's fundamentals never leak into
          // the next; the copied SymbolWork points at this worker's table.
          FreeHashTableOfLists(worker.fundamentals);
          LoadFundamentalFile(worker.fundamentals, id);
          SymbolWork security = symbol.work;
          security.Fundamentals = &worker.fundamentals;
          std::string message;
          const ReplayOutcome r = worker.replayer.Replay(security, symbol.description, worker.bars.data(), read, days,
                                                         results[i], message);
          if (r != ReplayOutcome::Done) {
            int expected = static_cast<int>(ReplayOutcome::Done);
            // Only the thread that wins the exchange records its outcome, and only a failure
            // stores its message.
            if (outcome.compare_exchange_strong(expected, static_cast<int>(r)) && r == ReplayOutcome::Failed) {
              std::lock_guard<std::mutex> hold(errorLock);
              error = message;
            }
            return;
          }
        }
      }
      const int32_t finished = done.fetch_add(1) + 1;
      ReportProcessorProgress(PROGRESS_POSITION, nullptr, finished);
      char counted[48];
      std::snprintf(counted, sizeof counted, "%d of %d", finished, static_cast<int>(items.size()));
      ReportProcessorProgress(PROGRESS_DETAIL1, counted, 0);
    }
  };
  // Never more threads than items and never fewer than one: 8 threads with 3 items gives 3, and no
  // items gives 1.
  const int n = std::max(1, std::min<int>(threads, static_cast<int>(std::max<size_t>(items.size(), 1))));
  // Runs part(0) .. part(n - 1), each on a thread of its own when there are several.
  auto onThreads = [n](const std::function<void(int)>& part) {
    if (n == 1) {
      part(0);
      return;
    }
    std::vector<std::thread> pool;
    for (int t = 0; t < n; ++t) pool.emplace_back(part, t);
    for (std::thread& t : pool) t.join();
  };
  onThreads([&](int) { work(); });
  // A stopped or failed replay returns with only the empty day lists; no lines are merged.
  if (outcome.load() != static_cast<int>(ReplayOutcome::Done)) return static_cast<ReplayOutcome>(outcome.load());

  // In system and symbol order, whatever thread replayed what.
  for (size_t i = 0; i < results.size(); ++i) {
    SymbolSignals& r = results[i];
    out.pricesOnRunDate = out.pricesOnRunDate || r.hasRunDateBar;
    // A position still open after a last bar dated before the run date has no price on the run
    // date; it is listed for the event log.
    if (r.heldAtEnd && r.lastDate < toDate) {
      out.heldWithoutPrices.emplace_back(std::string(FixedText(items[i].second->work.Symbol)), r.lastDate);
    }
    for (SignalLine& line : r.lines) out.lines.push_back(std::move(line));
  }
  // The trades go to their day lists, which are then sorted, on the threads too: each thread
  // takes the lists whose index it has (modulo the threads) and walks the results in order, so
  // that each list receives its trades in system and symbol order.
  onThreads([&](int part) {
    for (SymbolSignals& r : results) {
      for (auto& [index, trade] : r.trades) {
        // Each list is filled by one thread only: with 3 threads list 7 goes to part 1. Indexes
        // outside the lists are dropped.
        if (index < 0 || index >= kSignalDayListCount || index % n != part) continue;
        out.dayLists[static_cast<size_t>(index)].push_back(std::move(trade));
      }
    }
    // The same part then sorts its lists, part, part + n, and so on.
    for (int32_t index = part; index < kSignalDayListCount; index += n) {
      std::vector<SignalTrade>& list = out.dayLists[static_cast<size_t>(index)];
      if (!list.empty()) SortSignalDayList(list);
    }
  });
  return ReplayOutcome::Done;
}

namespace {

// The name of a system-database sector, or empty when there is none of that ident.
std::string SystemSectorName(int32_t ident) {
  std::string name;
  DatabaseLockGuard lock;
  SectorRecord row{};
  // Scans the system database's sector rows under the database lock; the callback returns false
  // once the ident matches.
  ForEachTableRow(&SystemDb, TABLE_PGP, &row, [&] {
    if (row.grp_ident != ident) return true;
    name = FixedText(row.grp_name);
    return false;
  });
  return name;
}

std::vector<SecurityRecord> AllSecurities() {
  std::vector<SecurityRecord> rows;
  DatabaseLockGuard lock;
  SecurityRecord record{};
  ForEachTableRow(&SecuritiesDb, TABLE_SYM, &record, [&] {
    rows.push_back(record);
    return true;
  });
  // The stable sort orders by ident and keeps table order between rows with the same ident.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const SecurityRecord& a, const SecurityRecord& b) { return a.ident < b.ident; });
  return rows;
}

// The security as the replay needs it: kind, spread and contract values. False for a future
// without a product setup (logged).
bool MakeRunSymbol(const SecurityRecord& row, const TradeSettings& settings, SignalRunSymbol& out) {
  SymbolWork& w = out.work;
  w.SymbolIdent = row.ident;
  CopyFixedText(w.Symbol, FixedText(row.symbol));
  w.ExchangeIdent = row.exchange;
  const int kind = SecurityKindOfCategory(row.category);
  w.SecurityKind = static_cast<int8_t>(kind);
  // A kind outside the settings' spread table gets a spread of 0.
  w.Spread = kind >= 0 && kind < kSecurityKinds ? settings.SpreadSize[kind] : 0;
  if (kind == SECURITY_KIND_FUTURE) {
    FuturesProduct product{};
    // A non-zero result means no product setup; the symbol is logged and left out of every system.
    if (LookupFuturesProduct(row.exchange, FixedText(row.symbol), product) != 0) {
      LogEvent(kSignalEventFutures, Format(kUndefinedFuturesText, std::string(FixedText(row.symbol))));
      return false;
    }
    w.PointValue = product.pointval;
    w.Margin = product.margin;
    w.MinTick = product.mintick;
    w.LotSize = product.lotsize;
  } else if (kind == SECURITY_KIND_FOREX) {
    // Forex starts from the trade settings; any non-zero value of the cached pair then overrides
    // them, so a pair that is not found keeps the settings.
    w.LotSize = settings.ForexLotSize;
    w.Margin = settings.ForexLeverage;
    CachedForexPair pair{};
    LookupForexPair(FixedText(row.symbol), pair);
    w.MinTick = pair.pip;
    if (pair.leverage != 0) w.Margin = pair.leverage;
    if (pair.spread != 0) w.Spread = pair.spread;
    if (pair.ctc != 0) w.CarryValue = pair.ctc;
  }
  out.description = FixedText(row.desc);
  return true;
}

// A system's formulas with the index symbols and the current sector put in.
void ApplyMacros(std::string& text, const std::string index[3], const std::string& sector) {
  for (int i = 0; i < 3; ++i) {
    // An index macro is replaced only when that index symbol is set; otherwise it stays in the
    // formula.
    if (!index[i].empty()) ReplaceMacroExceptSymbol(text, "$index" + std::to_string(i + 1), index[i]);
  }
  // The sector goes in quoted, with slashes turned into blanks: "Oil/Gas" becomes "Oil Gas" in
  // quotes.
  std::string quoted = "\"" + sector + "\"";
  std::replace(quoted.begin(), quoted.end(), '/', ' ');
  strmacro(text, "$cursector", quoted);
}

// Waits for a lock in one-second steps, telling the Processor; false when a stop came first.
bool TakeLock(std::mutex& lock, const char* waiting) {
  bool told = false;
  // Returns true holding the lock; callers adopt it into a lock_guard. The waiting text is shown
  // once.
  while (!lock.try_lock()) {
    if (JobStopRequested.load()) return false;
    if (!told) {
      ReportProcessorProgress(PROGRESS_STATUS_LINE, waiting, 0);
      told = true;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  return true;
}

// True when the job must end: a pause is waited out first, and a stop is still checked after it.
bool PauseOrStop() {
  if (ProcessorPaused.load()) {
    ReportProcessorProgress(PROGRESS_STATUS_LINE, "Paused.", 0);
    const int stopped = WaitWhileProcessorPaused();
    ReportProcessorProgress(PROGRESS_STATUS_LINE, "Processing.", 0);
    if (stopped) return true;
  }
  if (JobStopRequested.load()) {
    ReportProcessorProgress(PROGRESS_STATUS_LINE, "Stopping...", 0);
    return true;
  }
  return false;
}

// The e-mail of the run; the failure's text (logged already), "" when it went or nothing was to go.
std::string SendEmails(const SignalSetup& setup, const std::string& name, DateInt date) {
  if (!TakeLock(EmailSendMutex, "Waiting for manual send to complete...")) return {};
  // The lock is held until the function returns, so a manual send cannot run alongside.
  std::lock_guard<std::mutex> hold(EmailSendMutex, std::adopt_lock);
  ReportProcessorProgress(PROGRESS_STATUS_LINE, "Sending E-mails...", 0);
  const std::vector<int32_t> linked = LoadSignalRecipients(setup.ident);
  const std::unordered_set<int32_t> wanted(linked.begin(), linked.end());
  std::string recipients;
  {
    DatabaseLockGuard lock;
    EmailRecipient row{};
    ForEachTableRow(&SystemDb, TABLE_EML, &row, [&] {
      // Only recipients linked to the setup and having an address are added.
      if (wanted.count(row.ident) && row.email[0] != '\0') {
        AppendEmailAddress(recipients, FixedText(row.email), row.altfiller != 0, row.use_nbsp != 0);
      }
      return true;
    });
  }
  // With no recipients the run logs it but returns "", so the job gets no warning for it.
  if (recipients.empty()) {
    LogEvent(kSignalEventNoRecipients, Format(kSignalNoRecipientsText, name));
    return {};
  }
  SignalEmailRequest request;
  request.recipients = recipients;
  request.signalName = name;
  request.date = date;
  request.signalIdent = setup.ident;
  // Retries are counted only when switch 331 is on.
  if (GetSettingInt(&SystemDb, kEmailRetrySwitch, 0) != 0) request.retries = GetSettingInt(&SystemDb, kEmailRetryCount, 0);
  std::string message;
  // Without a distributor nothing is sent and "" is returned.
  if (auto distributor = GetSignalDistributor()) {
    message = distributor->SendSignalEmail(request);
    if (!message.empty()) LogEvent(kSignalEventNoPrices, message);
  }
  return message;
}

// The web page of the run; the failure's text (logged already), "" when it was written.
std::string PublishWebpage(const SignalSetup& setup, const std::string& name, DateInt date) {
  if (!TakeLock(SignalUploadMutex, "Waiting for manual upload to complete...")) return {};
  std::lock_guard<std::mutex> hold(SignalUploadMutex, std::adopt_lock);
  ReportProcessorProgress(PROGRESS_STATUS_LINE, "Loading Website...", 0);
  SignalWebpageRequest request;
  // The request gets its own shared copy of the setup.
  request.setup = std::make_shared<const SignalSetup>(setup);
  request.signalName = name;
  request.date = date;
  std::string message;
  if (auto distributor = GetSignalDistributor()) {
    message = distributor->PublishSignalWebpage(request);
    if (!message.empty()) LogEvent(kSignalEventNoPrices, message);
  }
  return message;
}

// The setup's systems as the replay runs them: their formulas with the index symbols and
// sector put in, and the securities-database sector of each (0 for all). False, with the job
// failed, when a system's sector is not in the securities database.
bool LoadRunSystems(int32_t signalIdent, const std::string& name, const std::string index[3],
                    std::vector<SignalRunSystem>& systems, std::vector<int32_t>& sectorIdents) {
  for (const SignalSystem& row : LoadSignalSystems(signalIdent)) {
    SignalRunSystem run;
    int32_t securitiesSector = 0;
    std::string sector = kAllSecuritiesName;
    // A system's sector is looked up by ident in the system database, then by name in the
    // securities database; the replay uses the latter's name and ident.
    if (row.pgp_ident != 0) {
      const std::string groupName = SystemSectorName(row.pgp_ident);
      SectorRecord found{};
      if (groupName.empty() || !FindSecuritiesSectorByName(groupName, found)) {
        FailJob(Format(kSignalSectorMissingText, groupName, name));
        return false;
      }
      sector = FixedText(found.grp_name);
      securitiesSector = found.grp_ident;
    }
    SignalReplaySystem& s = run.system;
    s.name = FixedText(row.name);
    s.sector = sector;
    s.entryFormula = FixedText(row.entry_str);
    s.exitFormula = FixedText(row.exit_str);
    ParseRankText(FixedText(row.rank), s.rankFormula, s.rankDescending);
    ParseOrderTypes(FixedText(row.cond), s.entryPriceFormula, s.exitPriceFormula, s.entryOrder, s.exitOrder);
    // Rank and order types are parsed first, so the macros are applied to all five formula texts.
    for (std::string* text : {&s.entryFormula, &s.exitFormula, &s.rankFormula}) ApplyMacros(*text, index, sector);
    for (std::string* text : {&s.entryPriceFormula, &s.exitPriceFormula}) ApplyMacros(*text, index, sector);
    s.priority = row.priority;
    s.isShort = row.shortpos == 1;
    s.useFirst = row.use_first[0] == '1';
    systems.push_back(std::move(run));
    sectorIdents.push_back(securitiesSector);
  }
  return true;
}

// Each system's symbols: the stocks not excluded (by their flag or their exchange) of its
// sector, or of all securities. The count of all the systems' symbols.
int32_t FillSystemSymbols(std::vector<SignalRunSystem>& systems, const std::vector<int32_t>& sectorIdents,
                          const TradeSettings& settings) {
  const std::vector<SecurityRecord> securities = AllSecurities();
  std::unordered_map<int32_t, const SecurityRecord*> byIdent;
  for (const SecurityRecord& row : securities) byIdent.emplace(row.ident, &row);
  const std::unordered_set<int32_t> excludedExchanges = ExcludedExchangeIdents();
  std::unordered_set<int32_t> excluded;
  // Only stocks can be excluded, by their "Y" flag or by their exchange.
  for (const SecurityRecord& row : securities) {
    if (row.category == kStockCategory &&
        (std::string_view(row.exclude) == "Y" || excludedExchanges.count(row.exchange))) {
      excluded.insert(row.ident);
    }
  }
  int32_t total = 0;
  for (size_t i = 0; i < systems.size(); ++i) {
    std::vector<int32_t> idents;
    // "All Securities" takes only non-excluded stocks; a sector keeps members of any category.
    if (sectorIdents[i] == 0) {
      for (const SecurityRecord& row : securities) {
        if (row.category == kStockCategory && !excluded.count(row.ident)) idents.push_back(row.ident);
      }
    } else {
      // A security listed more than once among the sector's member lists is taken once.
      std::unordered_set<int32_t> seen;
      for (const auto& sector : SectorMemberIdents(sectorIdents[i])) {
        for (int32_t ident : sector.second) {
          if (!excluded.count(ident) && seen.insert(ident).second) idents.push_back(ident);
        }
      }
    }
    for (int32_t ident : idents) {
      auto row = byIdent.find(ident);
      // Idents not in the securities table, and futures without a product setup, are skipped.
      if (row == byIdent.end()) continue;
      SignalRunSymbol symbol;
      if (MakeRunSymbol(*row->second, settings, symbol)) systems[i].symbols.push_back(std::move(symbol));
    }
    // The sum is the progress range of the replay.
    total += static_cast<int32_t>(systems[i].symbols.size());
  }
  return total;
}

// The signal file of the run date: the kinds the setup writes, the selected positions marked
// with the portfolio size, in signal order. False, with the job failed, when it is not written.
bool WriteRunSignalFile(const SignalSetup& setup, const std::string& name, DateInt runDate,
                        const SignalReplayDays& days, SignalRunReplay& replay) {
  SelectionSettings selection;
  selection.firstDay = days.firstDay;
  selection.portfolioSize = setup.portsize;
  selection.noSymbolReuse = setup.symreuse == 0;
  selection.maxPerSystem = setup.maxpos;
  selection.runDay = days.runDay;
  selection.versionDay = setup.v2date;
  // The selection runs over every trade of the day lists, before the lines are filtered by kind.
  const std::set<SelectionKey> selected = SelectSignalPositions(replay.dayLists, selection);

  const int bits = SignalCreationBits(setup.buy_sell);
  std::vector<SignalFileRecord> records;
  std::vector<std::string> sortTexts;
  for (SignalLine& line : replay.lines) {
    // The setup's buy_sell bits decide which kinds reach the file.
    if (!SignalKindWritten(line.record.kind, bits)) continue;
    if (selected.count(line.key)) line.record.portfolio = setup.portsize;
    records.push_back(std::move(line.record));
    // Sort texts stay parallel to the records for OrderSignalRecords.
    sortTexts.push_back(std::move(line.sortText));
  }
  OrderSignalRecords(records, std::move(sortTexts));
  std::filesystem::path file;
  std::string why;
  if (!SignalFilePath(name, runDate, file) || WriteSignalFile(file, records, &why) != 0) {
    FailJob(Format(kSignalFileFailedText, file.empty() ? name : file.string()));
    return false;
  }
  return true;
}

// The body's work; returns when the job has its outcome (or was stopped).
void RunSignals(SignalsJobRequest& request) {
  ReportProcessorProgress(PROGRESS_STATUS_LINE, "Loading Symbols...", 0);
  std::string index[3];
  for (int i = 0; i < 3; ++i) GetIndexSymbol(i + 1, &index[i]);
  // One copy of the trade settings serves the symbol setup and every replay thread.
  const TradeSettings settings = CurrentTradeSettings;

  std::unique_ptr<SignalSetup> setup = LoadSignalSetup(request.signalIdent);
  if (!setup) {
    FailJob(kSignalSetupMissingText);
    return;
  }
  const std::string name(FixedText(setup->name));
  ReportProcessorProgress(PROGRESS_STATUS_AREA, ("Daily Signal: " + name).c_str(), 0);
  ReportProcessorProgress(PROGRESS_PERCENT, "from Drive", 100);

  // The systems and their sectors, then the symbol sets.
  std::vector<SignalRunSystem> systems;
  std::vector<int32_t> sectorIdents;  // the securities-database sector of each system, 0 for all
  if (!LoadRunSystems(request.signalIdent, name, index, systems, sectorIdents)) return;
  if (PauseOrStop()) return;
  const int32_t total = FillSystemSymbols(systems, sectorIdents, settings);

  SignalReplayDays days;
  days.runDay = request.signalsDate;
  days.firstDay = days.runDay - kSignalHistoryDays;
  days.portfolioStartDay = setup->portdate;
  ReportProcessorProgress(PROGRESS_RANGE, nullptr, total);
  ReportProcessorProgress(PROGRESS_STATUS_LINE, "Processing...", 0);
  for (const SignalRunSystem& s : systems) {
    ReportProcessorProgress(PROGRESS_DETAIL2, s.system.sector.c_str(), 0);
    ReportProcessorProgress(PROGRESS_ENTRY_TEXT, s.system.entryFormula.c_str(), 0);
    ReportProcessorProgress(PROGRESS_EXIT_TEXT, s.system.exitFormula.c_str(), 0);
  }
  SignalRunReplay replay;
  std::string error;
  const ReplayOutcome outcome = ReplaySignalSystems(systems, days, settings, SignalRunThreads(), replay, error);
  // A stopped replay writes no file and leaves the job unmarked.
  if (outcome == ReplayOutcome::Stopped) {
    ReportProcessorProgress(PROGRESS_STATUS_LINE, "Stopping...", 0);
    return;
  }
  if (outcome == ReplayOutcome::Failed) {
    FailJob(error);
    return;
  }
  const DateInt runDate = DayNumberToDateInt(days.runDay);
  for (const auto& [symbol, lastDate] : replay.heldWithoutPrices) {
    LogEvent(kSignalEventHeldMissing,
             Format(kSignalHeldMissingPricesText, symbol, name, DateText(runDate), DateText(lastDate)));
  }
  // The event viewer opens once, after all the held-without-prices events are logged.
  if (!replay.heldWithoutPrices.empty()) ShowEventViewer();

  // The folder is created before the price check, and a failure names the day's file where its
  // path is known.
  if (CreateSignalFolder(name) != 0) {
    std::filesystem::path file;
    SignalFilePath(name, runDate, file);
    FailJob(Format(kSignalFileFailedText, file.empty() ? name : file.string()));
    return;
  }
  // When no symbol has a bar dated the run date, no file is written, the listing is turned off,
  // and the job still succeeds.
  if (!replay.pricesOnRunDate) {
    LogEvent(kSignalEventNoPrices, Format(kSignalNoPricesText, DateText(runDate), name));
    request.showListing = 0;
    JobSucceeded = 1;
    return;
  }

  if (!WriteRunSignalFile(*setup, name, runDate, days, replay)) return;

  // A failed e-mail or web page lets the run go on; the job's closing line then says what failed.
  std::string failed;
  // Each message has its newlines turned into "; " and ends with "; ": "a\nb" then "c" gives "a;
  // b; c; ", shown as "a; b; c" after the last two characters are cut.
  auto note = [&failed](const std::string& message) {
    for (char c : message) {
      if (c == '\n') {
        failed += "; ";
      } else {
        failed += c;
      }
    }
    if (!message.empty()) failed += "; ";
  };
  // E-mail goes only when the request asks for it and the setup uses it.
  if (request.sendEmails && setup->use_eml) {
    if (PauseOrStop()) return;
    note(SendEmails(*setup, name, runDate));
  }
  // A pause or stop is honoured here even when no e-mail was sent.
  if (PauseOrStop()) return;
  if (request.loadWebsites && (setup->use_ftp || setup->use_loc)) {
    note(PublishWebpage(*setup, name, runDate));
  }
  // A stop during sending leaves the job unmarked, although the file is written.
  if (JobStopRequested.load()) return;
  if (!failed.empty()) JobWarningText.Set(failed.substr(0, failed.size() - 2));
  JobSucceeded = 1;
  // Best effort: old signal files that stay are pruned on the next run.
  if (request.bySchedule) (void)PruneSignalFiles(name, setup->daystokeep);
}

}  // namespace

void RunDailySignals() {
  // The idle priority lasts for the whole body, since the guard lives until return.
  const IdleThreadPriority idle;  // the replay threads it starts run at idle priority too
  auto* request = static_cast<SignalsJobRequest*>(CurrentJobRequest.load());
  if (request) {
    RunSignals(*request);
  } else {
    FailJob(kSignalSetupMissingText);
  }
  // Runs after success, failure or stop alike, so the waiter on JobDoneEvent is always released.
  ReportProcessorProgress(PROGRESS_STATUS_LINE, "Done.", 0);
  JobDoneEvent.Set();
}

void RegisterDailySignalsJob() { RegisterJobBody("RunDailySignals", RunDailySignals); }

}  // namespace mv
