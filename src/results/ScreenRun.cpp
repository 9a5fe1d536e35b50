/*
 * Gathers the items of a sector text, then screens them on one date. Each thread owns a ScreenRun
 * with its own eval contexts and bars, and takes the next item number from a shared atomic
 * counter. For each item it reads the daily bars, compiles the selection and rank formulas once
 * (for [All Sectors], once per item), and keeps the item when its selection passes at the bar
 * dated on the screen date. RunScreen joins the threads, reports the failure of the
 * lowest-numbered item or else merges the results by item number into the state under its mutex.
 * ScreenerWorker runs posted requests one at a time on its own thread.
 */
#include "results/ScreenRun.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <optional>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string_view>

#include "core/AppState.h"
#include "core/Fundamentals.h"
#include "core/JobControl.h"
#include "core/LookupCache.h"
#include "core/MessageBox.h"
#include "core/StartThread.h"
#include "core/Strings.h"
#include "db/CacheLoaders.h"
#include "db/DatabaseLock.h"
#include "db/SecuritiesRecords.h"
#include "db/TableHandle.h"
#include "db/TableRows.h"
#include "formula/Compile.h"
#include "formula/EvalContext.h"
#include "formula/Evaluate.h"
#include "formula/PriceSwitches.h"
#include "prices/PriceFile.h"
#include "prices/SectorDataTables.h"
#include "prices/SectorIndexes.h"

namespace mv {

namespace {

// Category value that splits the walks: [All Securities] and exchange walks drop rows with it, and
// [All Indexes] keeps only those rows.
constexpr int kIndexCategory = 2;

// A row counts as not excluded when its exclude field starts with a NUL or a space. The
// sector-member walk instead drops only an exclude text equal to "Y".
bool ExcludeBlank(const SecurityRecord& row) { return row.exclude[0] == 0 || row.exclude[0] == ' '; }

ScreenItem ItemOf(const SecurityRecord& row) {
  ScreenItem item;
  item.ident = row.ident;
  item.exchange = row.exchange;
  item.symbol = row.symbol;
  item.description = row.desc;
  return item;
}

}  // namespace

// Appends to `items` without clearing it. The reserved names are tried first, then a sector by
// that name, then an exchange. An exchange ident of 0 means not found. A stop keeps the items
// gathered so far and returns Stopped.
Gathered GatherScreenItems(const std::string& sectorName, const std::function<bool()>& stopping,
                           const std::function<bool()>& exchangeStopping, std::vector<ScreenItem>& items,
                           std::string& sectorText, bool& allSectors) {
  bool stopped = false;
  sectorText = sectorName;
  allSectors = false;
  // Walks sym under the database lock; `keep` decides which rows become items.
  const auto walkSymbols = [&](auto keep, const std::function<bool()>& stop) {
    // The lock is held for the whole walk, not per row.
    DatabaseLockGuard lock;
    SecurityRecord row{};
    ForEachTableRow(&SecuritiesDb, TABLE_SYM, &row, [&] {
      if (stop()) {
        stopped = true;
        return false;
      }
      if (keep(row)) items.push_back(ItemOf(row));
      return true;
    });
  };
  if (sectorName == "[All Securities]") {
    sectorText = "All Securities";
    walkSymbols([](const SecurityRecord& r) { return ExcludeBlank(r) && r.category != kIndexCategory; }, stopping);
  } else if (sectorName == "[All Indexes]") {
    sectorText = "All Indexes";
    walkSymbols([](const SecurityRecord& r) { return ExcludeBlank(r) && r.category == kIndexCategory; }, stopping);
  } else if (sectorName == "[All Sectors]") {
    allSectors = true;
    ScreenItem all;
    // The leading pseudo-item has no ident. ReadBars finds its bars through sectorName, like every
    // other [All Sectors] item.
    all.sectorName = all.description = "All Securities";
    items.push_back(all);
    DatabaseLockGuard lock;
    SectorRecord row{};
    ForEachTableRow(&SecuritiesDb, TABLE_PGP, &row, [&] {
      if (stopping()) {
        stopped = true;
        return false;
      }
      // Sectors without members get no item.
      if (row.sym_count != 0) {
        ScreenItem item;
        item.sectorName = item.description = row.grp_name;
        items.push_back(item);
      }
      return true;
    });
  } else {
    // Member texts are comma-separated identifiers, e.g. "12,7,,30" yields 12, 7 and 30. Empty
    // pieces are skipped, and atoi turns non-numeric text into 0.
    TableSectorDataSource tables;
    SectorGroupRow sector;
    if (tables.FindSector(sectorName, sector)) {
      std::vector<std::string> texts;
      tables.ListSectorMemberTexts(sector.ident, texts);
      std::vector<int32_t> members;
      for (const std::string& text : texts) {
        size_t at = 0;
        while (at < text.size()) {
          size_t end = text.find(',', at);
          if (end == std::string::npos) end = text.size();
          const std::string one = text.substr(at, end - at);
          if (!one.empty()) members.push_back(std::atoi(one.c_str()));
          at = end + 1;
        }
      }
      // Sorted so each row needs one binary search. Duplicates are harmless, and the items still
      // follow table order, not member order.
      std::sort(members.begin(), members.end());
      walkSymbols([&](const SecurityRecord& r) {
        return std::string_view(r.exclude) != "Y" && std::binary_search(members.begin(), members.end(), r.ident);
      }, stopping);
    } else if (const int32_t exchange = FindExchangeIdent(sectorName); exchange != 0) {
      // Only this walk listens to exchangeStopping.
      walkSymbols([&](const SecurityRecord& r) {
        return ExcludeBlank(r) && r.exchange == exchange && r.category != kIndexCategory;
      }, exchangeStopping);
    } else {
      return Gathered::UnknownSector;
    }
  }
  return stopped ? Gathered::Stopped : Gathered::Done;
}

namespace {

// Adds the time since the last lap to one of the run's timings (nothing without timings).
class Clock {
 public:
  explicit Clock(ScreenRunTimings* timings) : timings_(timings) {
    if (timings_) last_ = std::chrono::steady_clock::now();
  }
  // Adds the time since construction or the previous lap to the field the member pointer names,
  // e.g. Lap(&ScreenRunTimings::readSeconds) 0.2 s after construction adds 0.2 to readSeconds.
  void Lap(double ScreenRunTimings::*field) {
    if (!timings_) return;
    const auto now = std::chrono::steady_clock::now();
    timings_->*field += std::chrono::duration<double>(now - last_).count();
    last_ = now;
  }

 private:
  ScreenRunTimings* timings_;
  std::chrono::steady_clock::time_point last_{};
};

// The expression of a compiled calculation: the left side of its root.
ExpressionNode* CalculationList(ConditionNode* root) {
  // A null root gives null. A root with no left side falls back to its right side.
  if (!root) return nullptr;
  return root->left ? root->left : root->right;
}

// What the threads of one run share: the next item to take, the count of items begun (reported
// as progress in order, one report at a time) and the flag that ends every thread once one
// failed or stopped.
struct ScreenShared {
  // `begun` changes only under progressMutex, so Progress sees 1, 2, … N in order even from many
  // threads. Each taken item is counted once, including items skipped for lack of bars.
  explicit ScreenShared(ScreenerRunState& s, int32_t n) : state(s), items(n) {}
  ScreenerRunState& state;
  const int32_t items;
  // fetch_add hands each item number to exactly one thread. Numbers at or past the item count end
  // the taking thread's loop.
  std::atomic<size_t> next{0};
  std::atomic<bool> abort{false};
  std::mutex progressMutex;
  int32_t begun = 0;
  // Reports one more item begun.
  void Begin() {
    std::lock_guard lock(progressMutex);
    ++begun;
    if (state.sink) state.sink->Progress(begun, items);
  }
};

// The evaluation state of one run: a context per rank formula (context 0 also holds the
// selection), all reading the same bars of the current item.
class ScreenRun {
 public:
  // rankCount is clamped to 1..20, e.g. 0 gives one context and 25 gives 20. Own timings are kept
  // only when the state asks for timings; RunScreen adds them up after the join.
  ScreenRun(ScreenerRunState& state, const ScreenRequest& request)
      : state_(state),
        request_(request),
        rankCount_(std::clamp(request.rankCount, 1, kScreenRankColumns)),
        timings_(state.timings ? &ownTimings_ : nullptr) {}
  // The contexts freed here are the ones RunItems created.
  ~ScreenRun() {
    FreeHashTableOfLists(fundamentals_);
    for (EvalContext* c : contexts_) FreeEvalContext(c);
  }

  // Takes items from `shared` until none is left. 0 finished, 1 stopped, 2 failed (error_ holds
  // the text and failedItem the item).
  int Run(const std::vector<ScreenItem>& items, const std::string& sectorText, bool allSectors, ScreenShared& shared) {
    const int outcome = RunItems(items, sectorText, allSectors, shared);
    // A stop or failure raises abort, and the other threads then end at their next item.
    if (outcome != 0) shared.abort = true;
    return outcome;
  }

  int RunItems(const std::vector<ScreenItem>& items, const std::string& sectorText, bool allSectors,
               ScreenShared& shared) {
    // One context per rank formula. Context 0 also holds the selection.
    for (int i = 0; i < rankCount_; ++i) {
      EvalContext* c = CreateEvalContext();
      if (!c) {
        error_ = "Not enough memory to compile the formula.";
        return 2;
      }
      contexts_.push_back(c);
    }
    // The buffer grows in ReadBars when an item stores more bars and never shrinks.
    bars_.resize(kDefaultBufferBars);
    for (EvalContext* c : contexts_) {
      c->symbol = &symbol_;
      // The sector is set before any compile, because Compile expands "$cursector" from it.
      SetSector(c, sectorText);
    }
    bool compiled = false;
    for (size_t k = shared.next.fetch_add(1); k < items.size(); k = shared.next.fetch_add(1)) {
      const ScreenItem& item = items[k];
      current_ = k;
      // Counted before the stop check, so the progress count includes the item on which a stop is
      // noticed.
      shared.Begin();
      // Stops are checked once per item, so a run ends at the next item, not inside one.
      if (Stopping() || shared.abort.load()) return 1;
      symbol_.ident = item.ident;
      std::snprintf(symbol_.symbolText, sizeof symbol_.symbolText, "%s", item.symbol.c_str());
      symbol_.exchange = item.exchange;
      Clock clock(timings_);
      // No stored bars: the item is skipped without a result and does not count toward hadPrices_.
      const int count = ReadBars(item, allSectors);
      if (count <= 0) continue;
      FreeHashTableOfLists(fundamentals_);
      // Sector items of an [All Sectors] run have ident 0 and get no fundamentals.
      if (!allSectors && item.ident > 0) LoadFundamentalFile(fundamentals_, item.ident);
      clock.Lap(&ScreenRunTimings::readSeconds);
      symbol_.fundamentals = &fundamentals_;
      symbol_.prices = bars_.data();
      symbol_.barCount = count;
      bool workFailed = false;
      for (EvalContext* c : contexts_) {
        c->prices = bars_.data();
        // Each context's work buffers must hold `count` bars. A failure in any of them fails the
        // run.
        if (ResizeWorkGlobal(c, count) != 0) workFailed = true;
      }
      if (workFailed) {
        error_ = "Not enough memory to compile the formula.";
        return 2;
      }
      // Found before compiling because an [All Sectors] compile evaluates the selection at this
      // bar.
      const int32_t bar = ScreenBar(count);
      struct SourcesLap {
        Clock& clock;
        ~SourcesLap() { clock.Lap(&ScreenRunTimings::sourcesSeconds); }
      };
      // The destructor laps sourcesSeconds on every continue or return below. The reset further
      // down laps it before the bar check.
      std::optional<SourcesLap> sourcesLap;
      sourcesLap.emplace(clock);
      // Each thread compiles on its first item with bars; later items only reload the price
      // sources for the new bars. [All Sectors] recompiles for every sector so "$cursector" names
      // that sector.
      if (!compiled || allSectors) {
        if (allSectors) {
          for (EvalContext* c : contexts_) SetSector(c, item.sectorName);
        }
        const int r = Compile(count, bar, allSectors);
        if (r == 1) return 1;
        if (r == 2) return 2;
        // Stays false for [All Sectors] so every item recompiles.
        compiled = !allSectors;
        if (r == 3) continue;  // [All Sectors]: the sector is not selected
      } else {
        bool failed = false;
        for (EvalContext* c : contexts_) {
          c->errorFlag = 0;
          ManagePriceSourceItems(c, kSourcesReload);
          if (c->errorFlag) failed = true;
        }
        // A reload error skips the item without failing the run.
        if (failed) continue;
      }
      sourcesLap.reset();
      // No bar on the screen date: the item is skipped and does not set hadPrices_.
      if (bar < 0) continue;
      hadPrices_ = true;
      struct EvalLap {
        Clock& clock;
        ~EvalLap() { clock.Lap(&ScreenRunTimings::evalSeconds); }
      } evalLap{clock};
      int passed = 1;
      // For [All Sectors] the selection already passed inside Compile, so `passed` stays 1.
      if (!allSectors) {
        passed = Select(bar);
        if (passed < 0) {
          error_ = kScreenEvaluationFailure;
          return 2;
        }
      }
      if (!passed) continue;
      ScreenResult result;
      if (!allSectors) std::snprintf(result.symbol, sizeof result.symbol, "%s", item.symbol.c_str());
      std::snprintf(result.description, sizeof result.description, "%s", item.description.c_str());
      result.close = bars_[static_cast<size_t>(bar)].close;
      result.securityIdent = allSectors ? 0 : item.ident;
      for (int i = 0; i < rankCount_; ++i) {
        EvalContext* c = contexts_[static_cast<size_t>(i)];
        c->currentBar = bar;
        // Each rank value is evaluated in its own context at the screen-date bar.
        result.rankValues[i] = EvaluateParameterAtBar(bar, CalculationList(rankRoots_[i]), c);
      }
      // Paired with the item number so RunScreen can restore list order across threads.
      results_.emplace_back(k, result);
    }
    return 0;
  }

  // The selected items with their numbers in the item list.
  std::vector<std::pair<size_t, ScreenResult>>& Results() { return results_; }
  // The last item taken, which is the failing one when Run returned 2.
  size_t FailedItem() const { return current_; }
  const ScreenRunTimings& Timings() const { return ownTimings_; }
  const std::string& Error() const { return error_; }
  bool HadPrices() const { return hadPrices_; }

 private:
  bool Stopping() const {
    if (ProgramClosing.load() || state_.cancel.load() || state_.stop.load()) return true;
    // A cancelled generation in any context also counts as a stop.
    return std::any_of(contexts_.begin(), contexts_.end(), [](EvalContext* c) { return c->generationCancelled != 0; });
  }

  static void SetSector(EvalContext* c, const std::string& name) {
    std::string quoted = name;
    // Stored quoted and cut to the field's size, so "$cursector" expands to a quoted text.
    QuoteText(quoted);
    std::snprintf(c->currentSector, sizeof c->currentSector, "%s", quoted.c_str());
  }

  int ReadBars(const ScreenItem& item, bool allSectors) {
    // Counting first lets the buffer grow to hold every stored bar before the read. The read's own
    // count is returned.
    const int32_t stored =
        allSectors ? CountSectorIndexRecords(item.sectorName) : CountPriceBars(item.ident);
    if (stored <= 0) return 0;
    if (stored > static_cast<int32_t>(bars_.size())) bars_.resize(static_cast<size_t>(stored));
    if (allSectors) {
      return ReadSectorIndexBars(item.sectorName, bars_.data(), static_cast<int>(bars_.size()), PERIOD_DAILY,
                                 nullptr);
    }
    return ReadPriceFile(nullptr, item.ident, nullptr, bars_.data(), static_cast<int>(bars_.size()), PERIOD_DAILY,
                         nullptr);
  }

  // The bar dated exactly on the screen date, or -1.
  int32_t ScreenBar(int count) const {
    // The binary search assumes bars in ascending date order. E.g. dates 100, 101, 103 with screen
    // date 102: lower_bound lands on 103, which differs, so -1.
    const DateInt date = DayNumberToDateInt(request_.date);
    const Prices* end = bars_.data() + count;
    const Prices* at =
        std::lower_bound(bars_.data(), end, date, [](const Prices& b, DateInt d) { return b.date < d; });
    if (at == end || at->date != date) return -1;
    return static_cast<int32_t>(at - bars_.data());
  }

  // 1, 0, or -1 for an evaluation failure.
  int Select(int32_t bar) {
    for (EvalContext* c : contexts_) c->currentBar = bar;
    EvalContext* c = contexts_[0];
    // Restores the conditions saved after the selection compiled, then evaluates them in context
    // 0.
    ManageEvalContext(c, kConditionsRestore);
    c->errorFlag = 0;
    c->currentBar = bar;
    const int passed = EvaluateConditionTree(selectionRoot_, c);
    if (passed < 0) return -1;
    // A true result with errorFlag set counts as not selected.
    return passed && !c->errorFlag ? 1 : 0;
  }

  // Compiles every formula over the current bars. 0 done, 1 stopped, 2 failed, 3 an [All
  // Sectors] item that is not selected.
  int Compile(int count, int32_t bar, bool allSectors) {
    std::string selection = request_.selection;
    // "$cursector" is replaced by context 0's quoted sector text.
    strmacro(selection, "$cursector", contexts_[0]->currentSector);
    for (EvalContext* c : contexts_) {
      // For [All Sectors], each sector starts from cleared sector indexes and series cache.
      if (allSectors) {
        c->errorFlag = 0;
        c->currentBar = 0;
        if (c->sectorIndexes) c->sectorIndexes->ClearSectorIndexes();
        FreeSectorSeriesCache(c);
      }
      // Rewinding the pools lets each recompile reuse the context's memory.
      ManageEvalContext(c, kPoolRewind);
      ManageExpressionNodes(c, kPoolRewind);
      ManagePriceSourceItems(c, kPoolRewind);
    }
    (void)count;
    for (int l = 0; l < rankCount_; ++l) {
      if (Stopping()) return 1;
      EvalContext* c = contexts_[static_cast<size_t>(l)];
      char message[kErrorTextSize] = {};
      // Only context 0 compiles the selection, before its own rank formula.
      if (l == 0) {
        selectionRoot_ = ManageEvalContext(c, kPoolNext);
        c->calculationMode = 0;
        if (!selectionRoot_ || CompileFormula(selection, kCompileRun, message, selectionRoot_, c, 1) != 0) {
          // The compiler's message when it wrote one, else the context's error text.
          error_ = message[0] ? message : c->errorText;
          return 2;
        }
        ManageEvalContext(c, kConditionsSave);
        if (allSectors) {
          // 3 skips the sector before its rank formulas compile: no bar on the screen date, or the
          // selection fails.
          if (bar < 0) return 3;
          hadPrices_ = true;
          const int passed = Select(bar);
          if (passed < 0) {
            error_ = kScreenEvaluationFailure;
            return 2;
          }
          if (!passed) return 3;
        }
      }
      std::string rank = request_.rankFormulas[l];
      strmacro(rank, "$cursector", c->currentSector);
      rankRoots_[l] = ManageEvalContext(c, kPoolNext);
      c->calculationMode = 1;
      // Each rank root comes from its context's pool and is compiled in calculation mode. The mode
      // is put back to 0 on both outcomes.
      if (!rankRoots_[l] || CompileFormula(rank, kCompileRun, message, rankRoots_[l], c, l == 0 ? 0 : 1) != 0) {
        c->calculationMode = 0;
        error_ = message[0] ? message : c->errorText;
        return 2;
      }
      c->calculationMode = 0;
      ManageEvalContext(c, kConditionsSave);
    }
    return 0;
  }

  ScreenerRunState& state_;
  const ScreenRequest& request_;
  const int rankCount_;
  std::vector<EvalContext*> contexts_;
  ConditionNode* selectionRoot_ = nullptr;
  ConditionNode* rankRoots_[kScreenRankColumns] = {};
  RunSymbol symbol_;
  std::vector<Prices> bars_;
  FundamentalSeries fundamentals_;
  std::vector<std::pair<size_t, ScreenResult>> results_;
  std::string error_;
  bool hadPrices_ = false;
  size_t current_ = 0;
  ScreenRunTimings ownTimings_;
  ScreenRunTimings* timings_;
};

// The threads of a run: one per processor (at most the number of items), one for an [All
// Sectors] run or a small list. Each has its own contexts and bars; the results come out in
// item order whatever the number of threads.
int ScreenThreads(const ScreenerRunState& state, size_t items, bool allSectors) {
  // [All Sectors] and empty lists use one thread. A set thread count is capped at the item count.
  if (allSectors || items == 0) return 1;
  if (state.threads > 0) return static_cast<int>(std::min<size_t>(items, static_cast<size_t>(state.threads)));
  // Each thread compiles the formulas once; below some 50 items a thread does not repay that.
  const size_t processors = std::max(1u, std::thread::hardware_concurrency());
  // E.g. 430 items on 8 processors give 8 threads, 120 items give 2, and 30 items give 1.
  return static_cast<int>(std::clamp<size_t>(items / 50, 1, processors));
}

// Puts the Processor's pause flag back on every way out of the run.
class PauseProcessor {
 public:
  // Sets the pause flag to 1 and keeps the old value, which the destructor puts back.
  PauseProcessor() : saved_(ProcessorPaused.exchange(1)) {}
  ~PauseProcessor() { ProcessorPaused.store(saved_); }
  PauseProcessor(const PauseProcessor&) = delete;
  PauseProcessor& operator=(const PauseProcessor&) = delete;

 private:
  int32_t saved_;
};

}  // namespace

// Old results are dropped under the mutex before anything else. The sink gets Start(0) for the
// gathering, then Start(n) once the items are known.
int RunScreen(ScreenerRunState& state, const ScreenRequest& request) {
  PauseProcessor pause;
  {
    std::lock_guard lock(state.resultsMutex);
    state.results.clear();
    state.hasResults = false;
  }
  const auto clear = [&] {
    if (state.sink) state.sink->Clear();
  };
  if (state.sink) state.sink->Start(0);
  std::vector<ScreenItem> items;
  std::string sectorText;
  bool allSectors = false;
  // The same predicate serves both walks. state.stop is not checked while gathering.
  const std::function<bool()> stopping = [&] { return ProgramClosing.load() != 0 || state.cancel.load() != 0; };
  switch (GatherScreenItems(request.sector, stopping, stopping, items, sectorText, allSectors)) {
    case Gathered::Stopped:
      clear();
      return 1;
    case Gathered::UnknownSector: {
      char text[160];
      std::snprintf(text, sizeof text, kScreenNoSectorText, request.sector.c_str());
      // Only this case and a gathering stop return 1. A failure or a stop during screening returns
      // 0 with the results empty.
      ShowMessageBox(state.owner, text, "Error", MB_OK | MB_ICONWARNING);
      clear();
      return 1;
    }
    case Gathered::Done:
      break;
  }
  const int32_t n = static_cast<int32_t>(items.size());
  if (state.sink) state.sink->Start(n);
  ScreenShared shared(state, n);
  const int threads = ScreenThreads(state, items.size(), allSectors);
  std::vector<std::unique_ptr<ScreenRun>> runs;
  // Thread 0 is the caller itself, so helpers start at 1.
  for (int t = 0; t < threads; ++t) runs.push_back(std::make_unique<ScreenRun>(state, request));
  std::vector<int> outcomes(static_cast<size_t>(threads), 0);
  {
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads; ++t) {
      // Helpers capture locals by reference. They are all joined inside this block, before runs,
      // items or outcomes can go away.
      helpers.push_back(StartThread(SourcePlace(), [&, t] {
        outcomes[static_cast<size_t>(t)] = runs[static_cast<size_t>(t)]->Run(items, sectorText, allSectors, shared);
      }));
    }
    outcomes[0] = runs[0]->Run(items, sectorText, allSectors, shared);
    for (std::thread& helper : helpers) {
      if (helper.joinable()) helper.join();
    }
  }
  // A failure is the one of the earliest item that failed; else any stop stops the run.
  const ScreenRun* failed = nullptr;
  bool stopped = false;
  for (size_t t = 0; t < runs.size(); ++t) {
    // The failure of the lowest item number wins, whichever thread hit it first.
    if (outcomes[t] == 2 && (!failed || runs[t]->FailedItem() < failed->FailedItem())) failed = runs[t].get();
    if (outcomes[t] == 1) stopped = true;
  }
  if (failed) {
    ShowMessageBox(state.owner, failed->Error(), "Error", MB_OK | MB_ICONWARNING);
    clear();
    return 0;
  }
  if (stopped) {
    clear();
    return 0;
  }
  std::vector<std::pair<size_t, ScreenResult>> selected;
  bool hadPrices = false;
  for (const auto& run : runs) {
    selected.insert(selected.end(), run->Results().begin(), run->Results().end());
    hadPrices = hadPrices || run->HadPrices();
    if (state.timings) {
      state.timings->readSeconds += run->Timings().readSeconds;
      state.timings->sourcesSeconds += run->Timings().sourcesSeconds;
      state.timings->evalSeconds += run->Timings().evalSeconds;
    }
  }
  // Sorting by item number gives the same order for any thread count.
  std::sort(selected.begin(), selected.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  {
    std::lock_guard lock(state.resultsMutex);
    state.results.clear();
    state.results.reserve(selected.size());
    for (auto& [index, result] : selected) state.results.push_back(result);
    state.hasResults = true;
  }
  if (state.sink) {
    // Progress(0, n) ends the finished run's progress after the per-item reports.
    state.sink->Progress(0, n);
    state.sink->ShowResults();
  }
  // Shown only when no thread found a bar dated on the screen date.
  if (!hadPrices) ShowMessageBox(state.owner, kScreenNoPricesText, kScreenNoPricesTitle, MB_OK | MB_ICONINFORMATION);
  return 0;
}

}  // namespace mv

namespace mv {

// `pending` holds at most one request. A newer Post replaces a waiting one.
struct ScreenerWorker::Shared {
  std::shared_ptr<ScreenerRunState> state;
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable ended;
  std::optional<ScreenRequest> pending;
  bool quit = false;
  bool done = false;
  int runs = 0;
};

ScreenerWorker::ScreenerWorker(std::shared_ptr<ScreenerRunState> state) : shared_(std::make_shared<Shared>()) {
  shared_->state = std::move(state);
  // The thread holds the shared block (and through it the state) for as long as it runs.
  thread_ = StartThread(SourcePlace(), [](std::shared_ptr<Shared> s) {
    std::unique_lock lock(s->mutex);
    for (;;) {
      s->wake.wait(lock, [&] { return s->quit || s->pending.has_value(); });
      // The stop flag is also checked here, so a request waiting when Stop is called never runs.
      if (s->quit || s->state->stop.load()) break;
      ScreenRequest request = std::move(*s->pending);
      s->pending.reset();
      ++s->runs;
      // Unlocked during the run so Post, Stop and RunsStarted need not wait for it.
      lock.unlock();
      // A stop or an unknown sector leaves the results empty.
      (void)RunScreen(*s->state, request);
      lock.lock();
    }
    s->done = true;
    s->ended.notify_all();
  }, shared_);
}

ScreenerWorker::~ScreenerWorker() {
  if (Stop() && thread_.joinable()) {
    thread_.join();
  } else if (thread_.joinable()) {
    // Detached when the thread did not end within Stop's wait.
    thread_.detach();
  }
}

void ScreenerWorker::Post(const ScreenRequest& request) {
  std::lock_guard lock(shared_->mutex);
  // Overwrites any request still waiting.
  shared_->pending = request;
  shared_->wake.notify_all();
}

bool ScreenerWorker::Stop(int waitMs) {
  // Flags are set before taking the mutex so a running RunScreen, which holds no lock, sees them.
  // quit stays set, so a stopped worker does not run further posts.
  shared_->state->stop = 1;
  shared_->state->cancel = 1;
  std::unique_lock lock(shared_->mutex);
  shared_->quit = true;
  shared_->pending.reset();
  shared_->wake.notify_all();
  return shared_->ended.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return shared_->done; });
}

int ScreenerWorker::RunsStarted() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->runs;
}

}  // namespace mv
