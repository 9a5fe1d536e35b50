// The search run. It runs on the job thread and owns, for its whole length, the worker pool,
// the sector items, the symbols and the combination builder; the scope guard at the top of
// RunSearch releases all of them on every path out.
#include "run/SearchRun.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "core/Clock.h"
#include "core/EventSink.h"
#include "core/FixedText.h"
#include "core/Folders.h"
#include "core/JobControl.h"
#include "core/Keywords.h"
#include "core/Strings.h"
#include "db/CombinationCounts.h"
#include "db/DatabaseLock.h"
#include "db/LocalHandle.h"
#include "db/RecordHelpers.h"
#include "db/RecordOps.h"
#include "db/SecuritiesRecords.h"
#include "db/TableOpen.h"
#include "db/Settings.h"
#include "db/SystemRecords.h"
#include "db/TableCatalogue.h"
#include "db/TableEngine.h"
#include "db/TableRows.h"
#include "formula/StrategyTexts.h"
#include "run/CombinationBuilder.h"
#include "run/DayTradeStore.h"
#include "run/ResultsLoop.h"
#include "run/RunController.h"
#include "run/RunSymbols.h"
#include "run/SymbolEvaluation.h"
#include "run/TradeSettings.h"

namespace mv {
namespace {

constexpr int kStrNameTag = 0;  // "key": UPPER(name)
constexpr int kItrIdentTag = 0;  // "key": ident

std::mutex HooksLock;
std::function<void()> FilterNoticeHook;
std::function<void()> RebuildListingsHook;

void CallHook(const std::function<void()>& hook) {
  std::function<void()> copy;
  {
    std::lock_guard<std::mutex> lock(HooksLock);
    copy = hook;
  }
  if (copy) copy();
}

bool DebugOn() { return ProgramIniSwitch("Debug"); }

void Report(int kind, const std::string& text, int32_t number = 0) {
  ReportProcessorProgress(kind, text.c_str(), number);
}

// Waits while the Processor is paused; true when the run is to stop.
bool PausedOrStopped() {
  if (ProcessorPaused) {
    Report(PROGRESS_STATUS_LINE, "Paused.");
    const int stop = WaitWhileProcessorPaused();
    Report(PROGRESS_STATUS_LINE, "Processing.");
    if (stop) {
      Report(PROGRESS_STATUS_LINE, "Stopping...");
      return true;
    }
  }
  if (JobStopRequested) {
    Report(PROGRESS_STATUS_LINE, "Stopping...");
    return true;
  }
  return false;
}

std::string Formatted(const char* format, const std::string& value) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, format, value.c_str());
  return buffer;
}
std::string Formatted(const char* format, int32_t value) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

bool UsesCurrentSector(const std::string& text) { return ToLowerAscii(text).find("$cursector") != std::string::npos; }

// The five formula texts of one combination and how they are read.
struct CombinationTexts {
  std::string Entry, Exit, Rank, EntryPrice, ExitPrice;
  std::string RankSource;  // the rank text as the builder gave it (direction character first)
  std::string Conditions;
  int32_t RankDescending = 0;
  int32_t EntryOrderKind = 0, ExitOrderKind = 0;
};

// Replaces "$cursector" in every text by the quoted sector name ('/' read as a blank).
void ApplySector(CombinationTexts& t, const std::string& sectorName) {
  std::string name = sectorName;
  std::replace(name.begin(), name.end(), '/', ' ');
  const std::string quoted = "\"" + name + "\"";
  for (std::string* text : {&t.Entry, &t.Exit, &t.Rank, &t.EntryPrice, &t.ExitPrice}) {
    strmacro(*text, "$cursector", quoted);
  }
}

// The settings tables the run's counts and idents are written to (of the Results Database and
// of the securities database), held open from the first combination to the end of the run.
// Every open of a table in the process shares one set of files, so while these are held the
// settings writes no longer map and read the files on each open, nor unmap them on each close,
// and the index nodes the writes pass through stay decoded. Nothing is written through the held
// tables: each settings write opens and closes a handle of its own, and that close leaves the
// files in agreement (the index's changing mark cleared). A table that does not open is simply
// not held. The rows themselves go through the run's own itr handle (RowTable below).
class HeldTables {
 public:
  HeldTables() = default;
  HeldTables(const HeldTables&) = delete;
  HeldTables& operator=(const HeldTables&) = delete;
  ~HeldTables() { Release(); }

  void Hold(std::initializer_list<std::pair<TableHandle*, TableType>> tables) {
    DatabaseLockGuard lock(__FILE__, __LINE__);
    for (auto [db, type] : tables) {
      auto held = std::make_unique<LocalTableHandle>(db);
      if (OpenTableOnce(&held->handle, type) == 0) handles_.push_back(std::move(held));
    }
  }
  void Release() {
    if (handles_.empty()) return;
    DatabaseLockGuard lock(__FILE__, __LINE__);
    for (auto& held : handles_) CloseTable(&held->handle);
    handles_.clear();
  }

 private:
  std::vector<std::unique_ptr<LocalTableHandle>> handles_;
};

// The itr handle every row of the run is written through: opened by the results loop at the first
// row and kept open to the end of the run, so that a row costs no open, no path lookup and no
// binding of the table's fields. The loop leaves each row committed (complete on disk, the index
// unmarked), so a run killed between rows leaves a table that opens as it is.
class RowTable {
 public:
  RowTable() = default;
  RowTable(const RowTable&) = delete;
  RowTable& operator=(const RowTable&) = delete;
  ~RowTable() { Close(); }

  TableHandle* get() { return &handle_; }
  void Close() {
    if (!handle_.table) return;
    DatabaseLockGuard lock(__FILE__, __LINE__);
    CloseTable(&handle_);
  }

 private:
  TableHandle handle_;
};

// Rows written between two stores of the run's counts, and idents reserved at a time.
constexpr int32_t kRowGroup = 32;

// The counts a run raises per combination: the setup's completed count (setting 142 of the
// Results Database) and the combination counter of the securities database. They are raised in
// memory with each row and stored once per group of rows and when the run ends, whatever way
// it ends, instead of two settings writes per row. A killed run loses at most one group of
// counts; the idents of its rows are kept apart by CombinationIdentBlock, which never lets an
// ident already written be given again.
class RunCounts {
 public:
  void Start(int32_t setupIdent) {
    setup_ = setupIdent;
    Completed = storedCompleted_ = GetSetupCombinationCount(setupIdent);
    started_ = true;
  }
  // One more combination run: the combination counter as it now stands.
  int32_t CountCombination() {
    if (!counterRead_) {
      counterBase_ = GetSettingInt(&SecuritiesDb, SETTING_COMBINATION_COUNTER, 0);
      counterRead_ = true;
    }
    ++pending_;
    const int32_t value = counterBase_ + pending_;
    if (++rows_ >= kRowGroup) Store();
    return value;
  }
  void Store() {
    rows_ = 0;
    if (started_ && Completed != storedCompleted_) {
      PutSetupCombinationCount(setup_, Completed);
      storedCompleted_ = Completed;
    }
    if (pending_ > 0) {
      // Added to the stored value, so that raises by others since the last store are kept.
      DatabaseLockGuard lock(__FILE__, __LINE__);
      const int32_t stored = GetSettingInt(&SecuritiesDb, SETTING_COMBINATION_COUNTER, 0);
      PutSettingInt(&SecuritiesDb, SETTING_COMBINATION_COUNTER, 0, stored + pending_);
      counterBase_ = stored + pending_;
      pending_ = 0;
    }
  }

  int32_t Completed = 0;

 private:
  bool started_ = false;
  int32_t setup_ = 0;
  int32_t storedCompleted_ = 0;
  bool counterRead_ = false;
  int32_t counterBase_ = 0;
  int32_t pending_ = 0;
  int32_t rows_ = 0;
};

// One combination as the builder gave it, its texts prepared.
struct PreparedCombination {
  CombinationTexts Base;  // "$cursector" not yet replaced
  int32_t IsShort = 0;
  bool PerSector = false;  // one pass per sector
  std::unique_ptr<CombinationResult> Row;
};

// The pass state of one combination of a pass that evaluates several.
struct BatchSlot {
  CombinationTexts Texts;
  SymbolRun Run;
  CombinationWorkList Results;
  DayTradeStore Store;
  PassTotals Totals;
};

// Everything the run holds; released by the destructor whatever way the run ends.
struct SearchState {
  explicit SearchState(SearchRequest& r) : request(r) {}
  ~SearchState() {
    DestroyRunWorkers(controller);
    counts.Store();
    idents.Release();
    rowTable.Close();
    heldTables.Release();
    if (DebugOn()) LogEvent(EVENT_INFO, "Debug: Performing Cleanup.");
    Report(PROGRESS_STATUS_LINE, "Freeing Memory...");
    if (builderStarted) StopStrategyBuilder();
    FreeCombinationWork(results);
    ClearDayTradeStore();
    for (SymbolWork& s : symbols) ReleaseHeldPrices(s);
    symbols.clear();
    table.clear();
    if (!request.NoCompletion) {
      Report(PROGRESS_STATUS_LINE, "Done.");
      if (request.Completion) request.Completion->Set();
    }
    if (DebugOn()) LogEvent(EVENT_INFO, "Debug: Combination Complete");
  }
  SearchState(const SearchState&) = delete;
  SearchState& operator=(const SearchState&) = delete;

  SearchRequest& request;
  RunController controller;
  SymbolRun run;
  CombinationWorkList results;
  std::vector<SymbolWork> symbols;
  RunSymbolTable table;
  std::vector<char> daysWithData;
  std::unique_ptr<CombinationResult> row = std::make_unique<CombinationResult>();
  bool builderStarted = false;
  HeldTables heldTables;
  RowTable rowTable;
  RunCounts counts;
  CombinationIdentBlock idents{kRowGroup};
};

int Fail(const std::string& text) {
  FailJob(text);
  return 1;
}

// Step 3: the run dates. 0, or 1 with the job failed.
int FixRunDates(SearchRequest& request, DayNumber& start, DayNumber& end) {
  const bool oneClick = request.Job.setupKind == RUN_ONECLICK;
  start = request.StartDay;
  end = request.EndDay;
  if (start == 0) {
    const DateInt date = ReadDateSetting(&ResultsDb, SETTING_EVALUATION_START, nullptr);
    start = date ? DateIntToDayNumber(date) : 0;
  }
  if (end == 0) {
    const DateInt date = ReadDateSetting(&ResultsDb, SETTING_EVALUATION_END, nullptr);
    end = date ? DateIntToDayNumber(date) : 0;
  }
  if (start <= 0 || end <= 0) return Fail(kNoRunDatesText);
  const DateInt first = FirstPriceDateAll.load();
  const DateInt last = LastPriceDateAll.load();
  if (first == 0 || last == 0) return Fail(kNoRunDatesText);
  if (start < DateIntToDayNumber(first)) return Fail(oneClick ? kStartBeforePricesOneClickText : kStartBeforePricesText);
  if (end > DateIntToDayNumber(last)) return Fail(oneClick ? kEndAfterPricesOneClickText : kEndAfterPricesText);
  LimitToThirtyYears(start, end);
  if (start > end) return Fail(kRunDatesInvalidText);
  if (end - start + 1 > kDaySlotCount) return Fail(kRunRangeTooLongText);
  return 0;
}

// A sector row by ident (tag "key1") or by name (tag "key", without regard to case).
bool ReadSector(TableHandle* db, int tag, SectorRecord& row) {
  LockedLocalHandle local(db);
  std::string ignored;
  return cbchain(nullptr, local.get(), TABLE_PGP, &row, nullptr, tag, &ignored) == 0;
}

// A rerun's stored row; 0 when found.
int ReadStoredRow(int32_t ident, CombinationResult& row) {
  std::memset(static_cast<void*>(&row), 0, sizeof row);
  row.ident = ident;
  LockedLocalHandle local(&ResultsDb);
  std::string ignored;
  return cbchain(nullptr, local.get(), TABLE_ITR, &row, nullptr, kItrIdentTag, &ignored) == 0 ? 0 : 1;
}

// The builder of a rerun: the stored row's texts, once.
class StoredRowBuilder : public CombinationBuilder {
 public:
  explicit StoredRowBuilder(const CombinationResult& row) : row_(row) {}
  int Start(int32_t, int32_t, int32_t, int32_t, std::string&) override { return 0; }
  int Next(BuilderRequest& request) override {
    if (given_) return BUILDER_NONE_LEFT;
    given_ = true;
    request.Entry = row_.entry_string;
    request.Exit = row_.exit_string;
    request.Rank = row_.rank;
    request.Conditions = row_.conditions;
    request.Variables.clear();
    request.IsShort = row_.ls[0] == 'S' ? 1 : 0;
    if (request.Row) std::memcpy(request.Row->variables, row_.variables, sizeof row_.variables);
    return 0;
  }

 private:
  const CombinationResult& row_;
  bool given_ = false;
};

// Switches the Database Filter on once an AutoSearch has completed enough combinations.
void SwitchDatabaseFilterOn(int32_t& filterNoticeDone) {
  const bool alreadyOn = GetSettingInt(&ResultsDb, SETTING_FILTERS_ENABLED, 0) != 0 ||
                         GetSettingInt(&SystemDb, SETTING_FILTERS_ENABLED, 0) != 0;
  if (!alreadyOn) {
    for (TableHandle* db : {&ResultsDb, &SystemDb}) {
      PutSettingInt(db, SETTING_FILTERS_ENABLED, 0, 1);
      PutSettingInt(db, SETTING_FILTERS_ON_SECTORS, 0, 1);
    }
    PutSettingInt(&ResultsDb, SETTING_FILTER_LINE_ENABLED, 0, 1);
    PutSettingInt(&ResultsDb, SETTING_FILTER_LINE_FIELD, 0, 22);
    PutSettingInt(&ResultsDb, SETTING_FILTER_LINE_COMPARISON, 0, 0);
    PutSettingString(&ResultsDb, SETTING_FILTER_LINE_VALUE, 0, "5.00");
    CallHook(FilterNoticeHook);
  }
  PutSettingInt(&SystemDb, SETTING_FILTER_NOTICE_DONE, 0, 1);
  filterNoticeDone = 1;
}

void TodayUtc(int32_t& day, int32_t& seconds) {
  const auto now = std::chrono::system_clock::now();
  const int64_t secs = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  const int64_t days = secs / 86400;
  seconds = static_cast<int32_t>(secs - days * 86400);
  day = DateIntToDayNumber(19700101) + static_cast<int32_t>(days);
}

}  // namespace

void SetSearchRunWindowHooks(std::function<void()> databaseFilterNotice, std::function<void()> rebuildListings) {
  std::lock_guard<std::mutex> lock(HooksLock);
  FilterNoticeHook = std::move(databaseFilterNotice);
  RebuildListingsHook = std::move(rebuildListings);
}

SearchRequest SearchRequestFromJob(const StrategyJobRequest& job) {
  SearchRequest request;
  request.Job = job;
  // The last field of a run says "from RAM" (1); a larger value names the row to run again.
  request.PricesInMemory = job.lastField == 1 ? 1 : 0;
  request.RerunIdent = job.lastField > 1 ? job.lastField : 0;
  return request;
}

int RunSearch(SearchRequest& request) {
  request.Completed = 0;
  request.CombinationsRun = 0;
  // Step 1.
  RunTradeSettings = CurrentTradeSettings;
  std::string indexSymbols[3];
  for (int i = 0; i < 3; ++i) GetIndexSymbol(i + 1, &indexSymbols[i]);
  if (JobStopRequested || request.Terminate) {
    if (request.Completion && !request.NoCompletion) request.Completion->Set();
    return 0;
  }

  SearchState state(request);
  SymbolRun& run = state.run;
  RunController& controller = state.controller;
  const bool rerun = request.RerunIdent != 0;
  // Trades measured on no money all return 0: such a run would only write rows of zeros.
  std::string settingsError;
  if (CheckRunTradeSettings(RunTradeSettings, settingsError) != 0) return Fail(settingsError);

  // Step 2.
  controller.RequestedWorkers = std::max(1, GetSettingInt(&SystemDb, SETTING_EVALUATION_THREADS, 0));
  controller.IdlePriority = 1;
  LoadSymbolRunSettings(run);
  AttachSymbolEvaluation(controller, run);
  if (CreateRunWorkers(controller) != 0) return Fail(controller.ErrorText);
  int32_t rowCount = -1;
  {
    LockedLocalHandle local(&ResultsDb);
    rowCount = static_cast<int32_t>(CountRecords(local.get(), TABLE_ITR));
  }

  // Step 3.
  DayNumber start = 0, end = 0;
  if (FixRunDates(request, start, end) != 0) return 1;
  const DayNumber loadStart = start - (RunTradeSettings.LeadUpDays * 7) / 5;
  run.EvaluationStartDate = DayNumberToDateInt(start);
  run.LoadEndDate = DayNumberToDateInt(end);
  run.LoadStartDate = DayNumberToDateInt(loadStart);
  run.FirstDay = start;
  // The day map covers every day of the run (the store holds kDaySlotCount days and longer
  // ranges were refused above), so no bar of the range goes unmarked.
  state.daysWithData.assign(static_cast<size_t>(end - start + 1), '0');

  // Step 4.
  if (JobStopRequested) return 0;
  CombinationFilters filters;
  LoadCombinationFilters(&ResultsDb, filters);

  // Step 5: setup and title.
  auto& row = *state.row;
  std::memset(static_cast<void*>(&row), 0, sizeof row);
  int32_t runKind = request.Job.setupKind;
  int32_t setupIdent = request.Job.setupIdent;
  int32_t combinationIdent = 0;
  int32_t acceptAtStart = 0, exitAtEnd = 0;
  CombinationResult stored{};
  int32_t sectorSelector = request.Job.sectorIdent;
  if (rerun) {
    if (ReadStoredRow(request.RerunIdent, stored) != 0) {
      Report(PROGRESS_STATUS_LINE, "Teriminated due to error.");
      return Fail(Formatted(kNoCombinationText, request.RerunIdent));
    }
    combinationIdent = stored.str_ident;
    if (IsOneClickIdent(stored.str_ident)) {
      Report(PROGRESS_STATUS_LINE, "Teriminated due to error.");
      return Fail("Unable to locate requested OneClick setups.");
    }
    runKind = stored.str_ident < 1 ? RUN_AUTOSEARCH : RUN_STRATEGY;
    setupIdent = stored.str_ident < 1 ? -stored.str_ident : stored.str_ident;
    request.Job.utilization = 100;
    request.PricesInMemory = 0;
    acceptAtStart = stored.use_first[0] == 'Y';
    exitAtEnd = stored.use_last[0] == 'Y';
    // The stored row's sector: its result group, found again by name among the sectors.
    sectorSelector = kSectorAllAsOne;
    if (stored.pgp_ident > 0) {
      SectorRecord group{};
      group.grp_ident = stored.pgp_ident;
      if (!ReadSector(&SystemDb, 1, group)) {
        Report(PROGRESS_STATUS_LINE, "Teriminated due to error.");
        return Fail(Formatted("Unable to locate necessary Sector for rerunning combination %d", request.RerunIdent));
      }
      const std::string name(FixedText(group.grp_name));
      SectorRecord sector{};
      CopyFixedText(sector.grp_name, name);
      if (!ReadSector(&SecuritiesDb, 0, sector)) {
        char text[300];
        std::snprintf(text, sizeof text, "Sector %s is no longer available to rerun combination %d", name.c_str(),
                      request.RerunIdent);
        Report(PROGRESS_STATUS_LINE, "Teriminated due to error.");
        return Fail(text);
      }
      sectorSelector = sector.grp_ident;
    }
    Report(PROGRESS_STATUS_AREA, (runKind == RUN_STRATEGY ? "Strategy: " : "AutoSearch: ") + request.Job.name);
  } else if (runKind == RUN_STRATEGY) {
    Report(PROGRESS_STATUS_AREA, "Strategy: " + request.Job.name);
    auto strategy = std::make_unique<StrategySetup>();
    std::memset(strategy.get(), 0, sizeof *strategy);
    CopyFixedText(strategy->name, request.Job.name);
    bool found = false;
    {
      LockedLocalHandle local(&SystemDb);
      std::string ignored;
      found = cbchain(nullptr, local.get(), TABLE_STR, strategy.get(), nullptr, kStrNameTag, &ignored) == 0;
    }
    if (!found) {
      Report(PROGRESS_STATUS_LINE, "Teriminated due to error.");
      return Fail(kNoStrategyText);
    }
    setupIdent = strategy->ident;
    combinationIdent = strategy->ident;
    acceptAtStart = strategy->use_first != 0;
    exitAtEnd = strategy->use_last != 0;
  } else if (runKind == RUN_AUTOSEARCH) {
    Report(PROGRESS_STATUS_AREA, "AutoSearch: " + request.Job.name);
    CopyFixedText(row.setupName, "[" + request.Job.name + "]");
    combinationIdent = -setupIdent;
    acceptAtStart = 0;
    exitAtEnd = 1;
  } else {
    Report(PROGRESS_STATUS_LINE, "Teriminated due to error.");
    return Fail("OneClick runs are not available.");
  }
  if (PausedOrStopped()) return 0;

  // Step 6: builder.
  std::unique_ptr<StoredRowBuilder> storedBuilder;
  if (!rerun) {
    std::string error;
    if (StartStrategyBuilder(runKind, setupIdent, request.ResultSectorIdent, request.Job.utilization, error) != 0) {
      Report(PROGRESS_STATUS_LINE, "Teriminated due to error.");
      return Fail(error);
    }
    state.builderStarted = true;
  } else {
    storedBuilder = std::make_unique<StoredRowBuilder>(stored);
  }
  Report(PROGRESS_STATUS_LINE, "Initializing...");
  const std::string runDates =
      FormatDateInt(0, DayNumberToDateInt(start)) + " to " + FormatDateInt(0, DayNumberToDateInt(end));
  Report(PROGRESS_EVALUATION_PERIOD, runDates);
  ClearDayTradeStore();
  Report(PROGRESS_STATUS_LINE, "Determining combinations completed...");
  state.counts.Start(combinationIdent);
  int32_t& completed = state.counts.Completed;
  Report(PROGRESS_COUNTER, "", completed);

  // Step 7: symbols.
  Report(PROGRESS_STATUS_LINE, "Loading Symbols...");
  SymbolLoadState loadState;
  const int32_t loadSector = sectorSelector < 0 ? -1 : sectorSelector;
  if (LoadRunSymbols(state.symbols, loadSector, request.Job.utilization, nullptr, &loadState) != 0) {
    Report(PROGRESS_STATUS_LINE, "Teriminated due to error.");
    return Fail(kSymbolsFailedText);
  }
  if (JobStopRequested) return 0;
  if (state.symbols.empty()) {
    Report(PROGRESS_STATUS_LINE, "Teriminated due to error.");
    return Fail(kNoSymbolsText);
  }
  const int32_t symbolCount = static_cast<int32_t>(state.symbols.size());
  Report(PROGRESS_RANGE, "", symbolCount);
  if (static_cast<int64_t>(end - loadStart + 1) * symbolCount > kPricesInMemoryLimit) request.PricesInMemory = 0;
  Report(PROGRESS_PERCENT, request.PricesInMemory ? "from RAM" : "from Drive", request.Job.utilization);
  int32_t filterNoticeDone = GetSettingInt(&SystemDb, SETTING_FILTER_NOTICE_DONE, 0);
  for (SymbolWork& s : state.symbols) state.table[s.SymbolIdent] = &s;
  BuildSectorSymbolLists(sectorSelector, state.results, symbolCount, state.table, 0);
  if (state.results.empty()) {
    Report(PROGRESS_STATUS_LINE, "Teriminated due to error.");
    return Fail(kNoSectorItemsText);
  }
  if (sectorSelector >= 0 && state.results.size() == 1) request.ResultSectorIdent = state.results.front()->ResultGroupIdent;
  // A run none of whose symbols has a bar in its dates would write rows of nothing. The first
  // symbol with prices ends the look (with prices in memory they stay held for the passes); one
  // whose prices cannot be read fails the first pass with its own message.
  bool anyPrices = false;
  for (SymbolWork& s : state.symbols) {
    if (SymbolHasPricesInPeriod(run, s, request.PricesInMemory) != 0) {
      anyPrices = true;
      break;
    }
    if (JobStopRequested) return 0;
  }
  if (!anyPrices) {
    Report(PROGRESS_STATUS_LINE, "Teriminated due to error.");
    return Fail(kNoPricesText);
  }
  Report(PROGRESS_STATUS_LINE, "Processing.");

  const int32_t sideSetting = GetSettingInt(&ResultsDb, SETTING_POSITION_SIDE, 0);
  const int32_t sideWanted = rerun ? (stored.ls[0] == 'S' ? 2 : 1) : (sideSetting == 1 || sideSetting == 2 ? sideSetting : 0);
  const bool debug = DebugOn();
  // Read once for the run, not by the results loop for every row.
  const bool showZRatio = ProgramIniSwitch("ShowZRatio");
  state.heldTables.Hold({{&ResultsDb, TABLE_CFG}, {&SecuritiesDb, TABLE_CFG}});

  // Step 8: combinations.
  // A strategy's grid gives its combinations without looking at any result. So when its prices
  // are held in memory, the combinations are taken a batch at a time and one pass evaluates
  // every (combination, symbol) item of the batch, each combination with its own pass state;
  // the rows are written one by one in combination order, exactly as one pass per combination
  // writes them, each as soon as its combination's items are done. The workers neither wait
  // for the rows nor for each other between combinations, and a pass over fewer symbols than
  // workers keeps every worker busy.
  // The symbols' bars are held in memory, loaded before such a pass, so that the workers that
  // evaluate the same symbol for different combinations only read it.
  // Each batch ends with the workers idle while the job thread writes its last rows and sets up
  // the next one: about 16 items per worker keep those pauses few, and at most 256 combinations
  // keep the pass states held at once small.
  constexpr int32_t kBatchItemsPerWorker = 16;
  constexpr int32_t kBatchMaxCombinations = 256;
  const size_t batchLimit =
      !rerun && runKind == RUN_STRATEGY && request.PricesInMemory
          ? static_cast<size_t>(std::clamp(kBatchItemsPerWorker * controller.WorkerCount / symbolCount, 4,
                                           kBatchMaxCombinations))
          : 1;
  const CombinationResult baseRow = row;
  constexpr int kGoOn = -1;  // a step's answer when the run goes on; else RunSearch's result

  // Step 8, per combination: the five texts of a builder's answer.
  auto prepare = [&](BuilderRequest& ask, PreparedCombination& p) {
    CombinationTexts& base = p.Base;
    p.IsShort = ask.IsShort;
    CreateWorkingListbox(ask.Variables, ask.Entry, base.Entry);
    CreateWorkingListbox(ask.Variables, ask.Exit, base.Exit);
    std::string rank;
    CreateWorkingListbox(ask.Variables, ask.Rank, rank);
    std::string conditions;
    CreateWorkingListbox(ask.Variables, ask.Conditions, conditions);
    if (!rank.empty()) {
      base.RankDescending = rank[0] == '>' ? 0 : 1;
      base.Rank = rank.substr(1);
    }
    base.RankSource = rank;
    base.Conditions = conditions;
    ParseOrderTypes(conditions, base.EntryPrice, base.ExitPrice, base.EntryOrderKind, base.ExitOrderKind);
    for (int i = 0; i < 3; ++i) {
      if (indexSymbols[i].empty()) continue;
      const std::string macro = "$index" + std::to_string(i + 1);
      for (std::string* text : {&base.Entry, &base.Exit, &base.Rank, &base.EntryPrice, &base.ExitPrice}) {
        strmacro(*text, macro, indexSymbols[i]);
      }
    }
    p.PerSector = sectorSelector == kSectorAllAndEach && (UsesCurrentSector(base.Entry) || UsesCurrentSector(base.Exit));
  };
  // The sector title and "$cursector" text of a combination that runs as one pass.
  const std::string wholeTitle = sectorSelector == kSectorAllAndEach
                                     ? "All Securities / All Sectors"
                                     : (state.results.front()->SectorIdent == 0 ? "All Securities"
                                                                                 : state.results.front()->SectorName);
  const std::string wholeSector = sectorSelector < 0 ? "All Securities" : state.results.front()->SectorName;

  // Step 9, the pass fields of one combination (or one sector pass of it).
  auto fillPass = [&](SymbolRun& r, const CombinationTexts& texts, int32_t isShort, CombinationResult& passRow,
                      CombinationWork* only) {
    CopyFixedText(passRow.entry_string, texts.Entry);
    CopyFixedText(passRow.exit_string, texts.Exit);
    passRow.str_ident = combinationIdent;
    passRow.sym_count = 0;
    TodayUtc(passRow.run_date, passRow.run_time);
    passRow.StartTick = GetTickCount32();
    r.PricesInMemory = request.PricesInMemory;
    r.FirstEntryDay = request.FirstEntryDay;
    r.LastEntryDay = request.LastEntryDay;
    r.EntryOrderKind = texts.EntryOrderKind;
    r.ExitOrderKind = texts.ExitOrderKind;
    r.EntryFormula = texts.Entry;
    r.ExitFormula = texts.Exit;
    r.RankFormula = texts.Rank;
    r.EntryPriceFormula = texts.EntryPrice;
    r.ExitPriceFormula = texts.ExitPrice;
    r.CurrentSector = only ? only->SectorName : wholeSector;
    r.ResultTemplate = &passRow;
    r.DaysWithData = state.daysWithData.data();
    r.DaysWithDataLength = static_cast<int32_t>(state.daysWithData.size());
    r.AcceptSignalAtStart = acceptAtStart;
    r.ExitAtDataEnd = exitAtEnd;
    r.IsShort = isShort;
    r.RankDescending = texts.RankDescending;
    r.CombinationIdent = combinationIdent;
    r.RunLabel = request.Job.name;
    r.OnlyCombination = only;
    r.CloseAtDay = request.CloseAtDay;
    r.CloseDay = request.CloseDay;
    r.DynamicPeriod = request.DynamicPeriod;
    r.ResultSectorIdent = request.ResultSectorIdent;
    r.SymbolCount = symbolCount;
    r.Settings = &RunTradeSettings;
  };
  // Sets a pass over `items` items going; FinishWorkerPass ends it. A pass over several
  // combinations (perCombination symbols each) reports the progress of each combination's
  // symbols: the bar's range is the symbols of one combination.
  auto beginPass = [&](int32_t items, int32_t perCombination) {
    Report(PROGRESS_EVALUATION_PERIOD, runDates);
    controller.ReportsProgress = 1;
    controller.PassSymbolCount = items;
    controller.ItemsPerCombination = perCombination;
    controller.ProgressRange = perCombination > 0 ? perCombination : items;
    controller.SymbolsTaken = controller.SymbolsStarted = controller.SymbolsDone = 0;
    controller.ReturnSum = controller.ReturnSquareSum = 0;
    controller.TradeCount = controller.TradeCount2 = controller.BarsHeldSum = 0;
    controller.ErrorCode = 0;
    controller.ErrorText.clear();
    StartWorkerPass(controller);
  };
  auto startPass = [&](int32_t items) {
    beginPass(items, 0);
    FinishWorkerPass(controller);
  };

  // Step 9, after the pass: the row's fields, the results loop over RunDayTradeStore (which holds
  // the combination's trades), the counters and the Database Filter.
  auto finish = [&](const CombinationTexts& texts, int32_t isShort, CombinationResult& passRow,
                    CombinationWorkList& results, CombinationWork* only, const PassTradeSums& sums,
                    bool perSector) -> int {
    if (debug) LogEvent(EVENT_INFO, "Debug: Combination completed.");
    std::strcpy(passRow.use_first, acceptAtStart ? "Y" : "N");
    std::strcpy(passRow.use_last, exitAtEnd ? "Y" : "N");
    passRow.run_pct = request.Job.utilization;
    passRow.rmv_best = passRow.rmv_worst = RunTradeSettings.RemoveBestWorstTrades;
    std::string rankText;
    if (!texts.Rank.empty()) rankText = std::string(texts.RankDescending ? "<" : ">") + texts.Rank;
    CopyFixedText(passRow.rank, rankText);
    std::string orderText;
    FormatOrderTypes(orderText, texts.EntryPrice, texts.ExitPrice, texts.EntryOrderKind, texts.ExitOrderKind);
    CopyFixedText(passRow.conditions, orderText);
    // A rerun keeps the stored row's side.
    if (rerun && stored.ls[0] != '\0') {
      std::memcpy(passRow.ls, stored.ls, sizeof passRow.ls);
    } else {
      std::strcpy(passRow.ls, isShort ? "S" : "L");
    }

    if (debug) LogEvent(EVENT_INFO, "Debug: Enter CompleteResultsLinkList");
    if (isShort) {
      for (int32_t slot = RunDayTradeStore.NextSlot(0); slot < kDaySlotCount; slot = RunDayTradeStore.NextSlot(slot + 1)) {
        DaySlot* day = RunDayTradeStore.Slot(slot);
        if (!day) continue;
        for (auto& trade : day->trades) trade->TradeReturn = -trade->TradeReturn;
      }
    }
    ResultsLoopArgs args;
    args.only = only;
    args.firstDay = start;
    args.lastDay = end;
    args.updateIdent = 0;
    args.isShort = isShort;
    args.sums = sums;
    args.rowCount = &rowCount;
    args.idents = &state.idents;
    args.deferCompletedCount = 1;
    args.rowTable = state.rowTable.get();
    args.showZRatio = showZRatio;
    args.debug = debug;
    const int written = CompleteResultsLinkList(results, passRow, filters, completed, args);
    if (debug) LogEvent(EVENT_INFO, "Debug: Exit CompleteResultsLinkList");
    if (written != 0) {
      if (!JobFailed) FailJob("Unable to store the results of the combination.");
      return 1;
    }
    if (JobStopRequested) return 0;
    ++request.CombinationsRun;

    const int32_t counter = state.counts.CountCombination();
    Report(PROGRESS_TOTAL, "", counter);
    // "Runs:" follows the combinations completed, one report per row written.
    Report(PROGRESS_COUNTER, "", completed);

    if (runKind == RUN_AUTOSEARCH && !rerun && filterNoticeDone == 0 && completed > kDatabaseFilterAfter) {
      SwitchDatabaseFilterOn(filterNoticeDone);
    }
    if (perSector && debug) LogEvent(EVENT_INFO, "Debug: Going to Sectors_Loop");
    return kGoOn;
  };

  // One combination, one pass per sector pass of it.
  auto runAlone = [&](PreparedCombination& p) -> int {
    CombinationResult& passRow = *p.Row;
    CombinationTexts texts = p.Base;
    std::string sectorTitle;
    if (!p.PerSector) {
      ApplySector(texts, wholeSector);
      Report(PROGRESS_ENTRY_TEXT, texts.Entry);
      Report(PROGRESS_EXIT_TEXT, texts.Exit);
      Report(PROGRESS_DETAIL2, wholeTitle);
    }
    const int32_t sectorTotal = static_cast<int32_t>(state.results.size());
    for (int32_t sectorNumber = 0; sectorNumber < (p.PerSector ? sectorTotal : 1); ++sectorNumber) {
      CombinationWork* only = nullptr;
      // Each combination (and each sector pass of it) starts from clean totals and store.
      ResetCombinationWork(state.results);
      ClearDayTradeStore();
      std::fill(state.daysWithData.begin(), state.daysWithData.end(), '0');
      controller.Symbols.clear();
      if (p.PerSector) {
        only = state.results[static_cast<size_t>(sectorNumber)].get();
        texts = p.Base;
        ApplySector(texts, only->SectorName);
        sectorTitle = Formatted("%d of ", sectorNumber + 1) + Formatted("%d ", sectorTotal) + only->SectorName;
        Report(PROGRESS_DETAIL2, sectorTitle);
        Report(PROGRESS_ENTRY_TEXT, texts.Entry);
        Report(PROGRESS_EXIT_TEXT, texts.Exit);
        if (PausedOrStopped()) return 0;
        SectorCursor cursor;
        cursor.Current = only;
        if (only->SectorIdent != 0) {
          cursor.Order.assign(only->htSymbols.begin(), only->htSymbols.end());
          std::sort(cursor.Order.begin(), cursor.Order.end());
        }
        while (NextCursorSymbol(cursor, state.table) == 0) controller.Symbols.push_back(cursor.CurrentSymbol);
      } else {
        for (SymbolWork& s : state.symbols) controller.Symbols.push_back(&s);
      }
      fillPass(run, texts, p.IsShort, passRow, only);
      run.Combinations = &state.results;
      run.Store = &RunDayTradeStore;
      run.Totals = nullptr;
      controller.EvaluateSymbol = [&](RunWorker& w, SymbolWork& s, std::string& e) {
        return EvaluateRunSymbol(w, s, e, run);
      };
      startPass(static_cast<int32_t>(controller.Symbols.size()));
      if (controller.ErrorCode == -1) return Fail(controller.ErrorText);
      if (JobStopRequested) return 0;
      const PassTradeSums sums{controller.ReturnSum, controller.ReturnSquareSum, controller.TradeCount};
      const int answer = finish(texts, p.IsShort, passRow, state.results, only, sums, p.PerSector);
      if (answer != kGoOn) return answer;
    }
    return kGoOn;
  };

  // Several combinations that each run as one pass over every symbol: one pass for all of them.
  // The row of a combination is written as soon as its items are evaluated, in combination order,
  // while the workers go on with the items of the next combinations. After a failed pass (or
  // prices that cannot be loaded) the combinations whose rows are not written yet run again one
  // at a time, so that the rows before the failing one are written and the run fails where and
  // as the one-at-a-time run fails.
  std::vector<std::unique_ptr<BatchSlot>> slots;
  auto runTogether = [&](std::vector<PreparedCombination>& batch, size_t first, size_t count) -> int {
    // Prices not read yet are read by the workers of a first combination run alone, side by side,
    // rather than one symbol after the other before the pass.
    if (count > 1 && symbolCount >= controller.WorkerCount &&
        std::any_of(state.symbols.begin(), state.symbols.end(), [](const SymbolWork& s) { return !s.HeldPrices; })) {
      const int answer = runAlone(batch[first]);
      if (answer != kGoOn) return answer;
      ++first;
      --count;
    }
    while (slots.size() < count) slots.push_back(std::make_unique<BatchSlot>());
    std::fill(state.daysWithData.begin(), state.daysWithData.end(), '0');
    controller.Symbols.clear();
    for (size_t k = 0; k < count; ++k) {
      PreparedCombination& p = batch[first + k];
      BatchSlot& slot = *slots[k];
      slot.Texts = p.Base;
      ApplySector(slot.Texts, wholeSector);
      CopyCombinationWorkItems(state.results, slot.Results);
      slot.Store.Clear();
      slot.Totals = PassTotals{};
      slot.Run = run;
      fillPass(slot.Run, slot.Texts, p.IsShort, *p.Row, nullptr);
      slot.Run.Combinations = &slot.Results;
      slot.Run.Store = &slot.Store;
      slot.Run.Totals = &slot.Totals;
      for (SymbolWork& s : state.symbols) controller.Symbols.push_back(&s);
    }
    bool loaded = true;
    for (SymbolWork& s : state.symbols) loaded = loaded && LoadHeldPrices(run, s) == 0;
    size_t written = 0;
    if (loaded) {
      controller.EvaluateSymbol = [&](RunWorker& w, SymbolWork& s, std::string& e) {
        return EvaluateRunSymbol(w, s, e, slots[static_cast<size_t>(w.Item / symbolCount)]->Run);
      };
      beginPass(static_cast<int32_t>(controller.Symbols.size()), symbolCount);
      int answer = kGoOn;
      // A combination's items are done: its slot is no longer touched by any worker.
      while (written < count && WaitForPassItems(controller, static_cast<int32_t>(written) * symbolCount, symbolCount)) {
        if (JobStopRequested) break;
        PreparedCombination& p = batch[first + written];
        BatchSlot& slot = *slots[written];
        Report(PROGRESS_ENTRY_TEXT, slot.Texts.Entry);
        Report(PROGRESS_EXIT_TEXT, slot.Texts.Exit);
        Report(PROGRESS_DETAIL2, wholeTitle);
        // The store's previous trades go to the slot and are freed when the next batch is set
        // up: not now, while the workers are allocating theirs.
        RunDayTradeStore.Swap(slot.Store);
        const PassTradeSums sums{slot.Totals.ReturnSum, slot.Totals.ReturnSquareSum, slot.Totals.TradeCount};
        answer = finish(slot.Texts, p.IsShort, *p.Row, slot.Results, nullptr, sums, false);
        if (answer != kGoOn) break;
        ++written;
      }
      // The pass ends before anything it may touch is left behind.
      if (answer != kGoOn || JobStopRequested) AbortWorkerPass(controller);
      FinishWorkerPass(controller);
      if (answer != kGoOn) return answer;
      if (JobStopRequested) return 0;
    }
    for (size_t k = written; k < count; ++k) {
      const int answer = runAlone(batch[first + k]);
      if (answer != kGoOn) return answer;
    }
    return kGoOn;
  };

  std::vector<PreparedCombination> batch;
  for (;;) {
    // Take up to batchLimit combinations from the builder.
    batch.clear();
    int answer = 0;
    std::string builderMessage;
    while (batch.size() < batchLimit) {
      PreparedCombination p;
      p.Row = std::make_unique<CombinationResult>(baseRow);
      BuilderRequest ask;
      ask.Row = p.Row.get();
      ask.Results = &state.results;
      ask.SectorIdent = sectorSelector;
      ask.SideWanted = sideWanted;
      ask.RunLabel = request.Job.name;
      answer = rerun ? storedBuilder->Next(ask) : SendBuilderRequest(ask);
      if (answer != 0) {
        builderMessage = ask.Message;
        break;
      }
      prepare(ask, p);
      batch.push_back(std::move(p));
    }
    // Run them in order: neighbours that each run as one pass go together.
    for (size_t i = 0; i < batch.size();) {
      size_t j = i;
      while (j < batch.size() && !batch[j].PerSector) ++j;
      const int result = j - i >= 2 ? runTogether(batch, i, j - i) : runAlone(batch[i]);
      if (result != kGoOn) return result;
      i = std::max(j, i + 1);
    }
    if (rerun && !batch.empty()) {
      CallHook(RebuildListingsHook);
      request.Completed = 1;
      return 0;
    }
    if (answer == BUILDER_END_NOW) return 0;
    if (answer == BUILDER_NONE_LEFT) break;
    if (answer != 0) {
      Report(PROGRESS_STATUS_LINE, "Terminated due to error.");
      return Fail(Formatted(kBuilderFailedText, builderMessage));
    }
  }

  // Step 10.
  if (debug) LogEvent(EVENT_INFO, "Debug: Sectors_Loop_Done reached.");
  Report(PROGRESS_COUNTER, "", completed);
  request.Completed = 1;
  return 0;
}

}  // namespace mv
