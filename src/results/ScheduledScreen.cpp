/*
 * Runs a scheduled Screener job on a worker thread. It reads the named screener setup and its
 * sector under the database lock and gathers that sector's securities. For each security it loads
 * daily prices and fundamentals, compiles the setup's selection formula once with the sector put
 * in, and evaluates it at the bar dated on the evaluation date. The securities that pass become
 * the members of the target sector. ScreenJobState owns the evaluation context and the
 * fundamentals for the whole run, ScreenItemPass carries the compiled tree and the price buffer
 * from one security to the next, and pause and stop are checked between securities.
 */
#include "results/ScheduledScreen.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/AppState.h"
#include "core/Dates.h"
#include "core/Fundamentals.h"
#include "core/JobControl.h"
#include "core/JobRequests.h"
#include "core/LookupCache.h"
#include "core/Strings.h"
#include "core/ThreadPriority.h"
#include "db/CacheLoaders.h"
#include "db/DatabaseLock.h"
#include "db/SecuritiesRecords.h"
#include "db/TableHandle.h"
#include "formula/Compile.h"
#include "formula/EvalContext.h"
#include "formula/Evaluate.h"
#include "jobs/JobBodies.h"
#include "prices/PriceFile.h"
#include "prices/SectorSetup.h"
#include "results/ScreenRun.h"
#include "results/ScreenerSetups.h"

namespace mv {

namespace {

void Report(int kind, const std::string& text, int32_t number = 0) {
  ReportProcessorProgress(kind, text.c_str(), number);
}

template <class... Args>
std::string Format(const char* format, Args... args) {
  // The formatted text is cut at 399 characters by snprintf, so a longer message is truncated
  // rather than overflowing.
  char text[400];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

// What the job holds while it evaluates; freed on every way out.
struct ScreenJobState {
  EvalContext* context = nullptr;
  FundamentalSeries fundamentals;
  // Because RunScreenJob holds this as a local, the fundamentals and then the context are freed on
  // each of its returns, whether early, failed or saved.
  ~ScreenJobState() {
    FreeHashTableOfLists(fundamentals);
    if (context) FreeEvalContext(context);
  }
};

// The bar dated on the screen date, or -1 when the first bar on or after it has another date.
int32_t ScreenDateBar(const std::vector<Prices>& bars, int count, DateInt date) {
  const Prices* end = bars.data() + count;
  // This needs the first `count` bars in ascending date order. A screen date falling between two
  // bars' dates lands on the later bar, whose date differs, so it gives -1 rather than that bar.
  const Prices* at = std::lower_bound(bars.data(), end, date, [](const Prices& b, DateInt d) { return b.date < d; });
  if (at == end || at->date != date) return -1;
  return static_cast<int32_t>(at - bars.data());
}

// The setup and the sector it screens, read under the lock; false, with the job failed, when
// the setup is missing or its sector is all sectors or unknown.
bool ReadScreenSetup(const ScreenerJobRequest& request, OpenedScreenerSetup& setup, std::string& sectorName) {
  DatabaseLockGuard lock;
  if (!OpenScreenerSetup(request.setupName, &setup).Passed()) {
    FailJob(Format(kScreenJobSetupMissing, request.setupName.c_str()));
    return false;
  }
  const int32_t ident = setup.storedSectorIdent;
  // All sectors is refused here, while all indexes and all securities get the bracketed names that
  // are passed on as the sector name to gather from.
  if (ident == kScreenAllSectors) {
    FailJob(Format(kScreenJobAllSectors, request.setupName.c_str()));
    return false;
  }
  if (ident == kScreenAllIndexes) {
    sectorName = "[All Indexes]";
  } else if (ident == kScreenAllSecurities) {
    sectorName = "[All Securities]";
  } else if (setup.systemSectorName.empty()) {
    FailJob(Format(kScreenJobSectorMissing, ident));
    return false;
  } else {
    sectorName = setup.systemSectorName;
  }
  return true;
}

// What screening one security gives.
enum class ScreenItemAnswer { Skipped, Selected, Failed, Stopped };

// The screening of the items one by one: the security's prices and fundamentals loaded, the
// selection compiled for the first security with prices (its sources reloaded for the next
// ones) and asked at the bar of the screen's date.
struct ScreenItemPass {
  ScreenJobState& state;
  const std::string& selectionText;
  const DateInt date;
  RunSymbol symbol;
  // This is one buffer for every security: it starts at kDefaultBufferBars and only ever grows.
  std::vector<Prices> bars = std::vector<Prices>(kDefaultBufferBars);
  ConditionNode* root = nullptr;
  bool compiled = false;

  ScreenItemPass(ScreenJobState& jobState, const std::string& selection, DateInt screenDate)
      : state(jobState), selectionText(selection), date(screenDate) {}

  ScreenItemAnswer Screen(const ScreenItem& item) {
    EvalContext* c = state.context;
    symbol.ident = item.ident;
    std::snprintf(symbol.symbolText, sizeof symbol.symbolText, "%s", item.symbol.c_str());
    symbol.exchange = item.exchange;
    const int32_t stored = CountPriceBars(item.ident);
    if (stored <= 0) return ScreenItemAnswer::Skipped;
    // The buffer is grown to the stored count so that the read below can take every bar; it never
    // shrinks for a shorter security.
    if (stored > static_cast<int32_t>(bars.size())) bars.resize(static_cast<size_t>(stored));
    const int count =
        ReadPriceFile(nullptr, item.ident, nullptr, bars.data(), static_cast<int>(bars.size()), PERIOD_DAILY, nullptr);
    if (count <= 0) return ScreenItemAnswer::Skipped;
    // Each security's fundamentals are freed before the next one's are loaded, matched or not.
    FreeHashTableOfLists(state.fundamentals);
    LoadFundamentalFile(state.fundamentals, item.ident);
    symbol.fundamentals = &state.fundamentals;
    symbol.prices = bars.data();
    symbol.barCount = count;
    c->prices = bars.data();
    // The work area is sized to this security's bar count before either compiling or evaluating.
    if (ResizeWorkGlobal(c, count) != 0) {
      FailJob("Not enough memory to compile the formula.");
      return ScreenItemAnswer::Failed;
    }
    // Only the first security that reaches here compiles. Later ones only reload their price
    // sources, and a reload error skips that security without failing the job.
    if (!compiled) {
      if (const ScreenItemAnswer answer = Compile(); answer != ScreenItemAnswer::Selected) return answer;
    } else {
      c->errorFlag = 0;
      ManagePriceSourceItems(c, kSourcesReload);
      if (c->errorFlag) return ScreenItemAnswer::Skipped;
    }
    const int32_t bar = ScreenDateBar(bars, count, date);
    if (bar < 0) return ScreenItemAnswer::Skipped;
    // This restores the state saved right after compiling (kConditionsSave), so each security is
    // evaluated from the same starting point.
    ManageEvalContext(c, kConditionsRestore);
    c->errorFlag = 0;
    c->currentBar = bar;
    const int passed = EvaluateConditionTree(root, c);
    // A negative result ends the whole job. A zero result, or an error flag raised during
    // evaluation, only skips this security.
    if (passed < 0) {
      FailJob(kScreenEvaluationFailure);
      return ScreenItemAnswer::Failed;
    }
    return passed && !c->errorFlag ? ScreenItemAnswer::Selected : ScreenItemAnswer::Skipped;
  }

  // The selection compiled with the sector put in; Selected to go on.
  ScreenItemAnswer Compile() {
    EvalContext* c = state.context;
    std::string selection = selectionText;
    // $cursector becomes the quoted sector text that RunScreenJob wrote into currentSector.
    strmacro(selection, "$cursector", c->currentSector);
    // The pools are rewound so that compiling starts from empty pools.
    ManageEvalContext(c, kPoolRewind);
    ManageExpressionNodes(c, kPoolRewind);
    ManagePriceSourceItems(c, kPoolRewind);
    // A stop here returns Stopped without failing the job.
    if (ProgramClosing.load() || c->generationCancelled) return ScreenItemAnswer::Stopped;
    root = ManageEvalContext(c, kPoolNext);
    char message[kErrorTextSize] = {};
    c->calculationMode = 0;
    if (!root || CompileFormula(selection, kCompileRun, message, root, c, 1) != 0) {
      // The compiler's own message is preferred; when it is empty, the context's error text is
      // used.
      FailJob(message[0] ? message : c->errorText);
      return ScreenItemAnswer::Failed;
    }
    ManageEvalContext(c, kConditionsSave);
    compiled = true;
    return ScreenItemAnswer::Selected;
  }
};

// The selected securities saved as the target sector; the job succeeds when they are.
void SaveScreenSector(const ScreenerJobRequest& request, const std::string& target,
                      const std::vector<int32_t>& selected) {
  Report(PROGRESS_STATUS_LINE, "Saving Sector...");
  std::string error;
  const int saved = SaveSectorMembersByName(target, selected, request.clearSector != 0,
                                            static_cast<int32_t>(selected.size()), nullptr, &error);
  // A result of 1 reports the insert failure text; any other nonzero result reports the text
  // SaveSectorMembersByName left in `error`.
  if (saved == 1) {
    FailJob(kScreenJobSectorInsertFailed);
    return;
  }
  if (saved != 0) {
    FailJob(error);
    return;
  }
  // The job is marked as succeeded only here, after a save that returned 0.
  JobSucceeded = 1;
}

// The evaluation and the save. Ends early by returning; the caller reports "Done." only when
// `evaluated` was reached.
void RunScreenJob(const ScreenerJobRequest& request, bool& evaluated) {
  Report(PROGRESS_STATUS_AREA, "Screener: " + request.setupName);
  Report(PROGRESS_PERCENT, "from Drive", 100);
  const DateInt date = DayNumberToDateInt(request.evaluationDate);
  std::string target = request.sectorName;
  // Each YYYYMMDD in the target name is replaced by the eight-digit evaluation date.
  strmacro(target, "YYYYMMDD", Format("%08d", date));

  Report(PROGRESS_STATUS_LINE, "Loading Symbols...");
  OpenedScreenerSetup setup;
  std::string sectorName;
  if (!ReadScreenSetup(request, setup, sectorName)) return;
  Report(PROGRESS_DETAIL2, sectorName);
  Report(PROGRESS_ENTRY_TEXT, setup.selection);

  std::vector<ScreenItem> items;
  std::string sectorText;
  bool allSectors = false;
  // Gathering can end early when the program is closing or a stop is requested; a stop ends the
  // job quietly, while an unknown sector fails it.
  switch (GatherScreenItems(
      sectorName, [] { return ProgramClosing.load() != 0; }, [] { return JobStopRequested.load() != 0; }, items,
      sectorText, allSectors)) {
    case Gathered::Stopped: return;
    case Gathered::UnknownSector:
      FailJob(Format(kScreenNoSectorText, sectorName.c_str()));
      return;
    case Gathered::Done: break;
  }
  // From here on, every way out, including a stop, a failure or a memory shortage, leads the
  // thread to report "Done.".
  evaluated = true;

  ScreenJobState state;
  state.context = CreateEvalContext();
  if (!state.context) {
    FailJob("Not enough memory to compile the formula.");
    return;
  }
  EvalContext* c = state.context;
  ScreenItemPass pass(state, setup.selection, date);
  // The context keeps pointing at the pass's one symbol, which Screen refills for each security.
  c->symbol = &pass.symbol;
  {
    std::string quoted = sectorText;
    QuoteText(quoted);
    std::snprintf(c->currentSector, sizeof c->currentSector, "%s", quoted.c_str());
  }
  const int32_t n = static_cast<int32_t>(items.size());
  Report(PROGRESS_RANGE, "", n);
  Report(PROGRESS_STATUS_LINE, "Processing...");
  std::vector<int32_t> selected;
  // k counts from 1 so that the progress reads "k of n" and the position ends at n.
  for (int32_t k = 1; k <= n; ++k) {
    const ScreenItem& item = items[static_cast<size_t>(k - 1)];
    // A pause waits in steps of 250 ms, and a stop request ends the wait at once.
    if (ProcessorPaused.load() && !JobStopRequested.load()) {
      Report(PROGRESS_STATUS_LINE, "Paused.");
      while (ProcessorPaused.load() && !JobStopRequested.load()) std::this_thread::sleep_for(std::chrono::milliseconds(250));
      Report(PROGRESS_STATUS_LINE, "Processing...");
    }
    // A stop returns before the save, so the securities selected so far are not written.
    if (JobStopRequested.load()) {
      Report(PROGRESS_STATUS_LINE, "Stopping...");
      return;
    }
    Report(PROGRESS_DETAIL1, Format("%d of %d", k, n));
    Report(PROGRESS_POSITION, "", k);
    const ScreenItemAnswer answer = pass.Screen(item);
    if (answer == ScreenItemAnswer::Failed || answer == ScreenItemAnswer::Stopped) return;
    if (answer == ScreenItemAnswer::Selected) selected.push_back(item.ident);
  }
  SaveScreenSector(request, target, selected);
}

}  // namespace

void ScheduledScreenThread() {
  IdleThreadPriority idle;
  bool evaluated = false;
  // With no request nothing runs and "Done." is not shown, but JobDoneEvent is still set.
  const auto* request = static_cast<const ScreenerJobRequest*>(CurrentJobRequest.load());
  if (request) RunScreenJob(*request, evaluated);
  if (evaluated) Report(PROGRESS_STATUS_LINE, "Done.");
  // This is set on every path, including a failed or stopped job.
  JobDoneEvent.Set();
}

void RegisterScheduledScreenJob() { RegisterJobBody("ScheduledScreenThread", ScheduledScreenThread); }

}  // namespace mv
